/*
 * Checks how ConfigFile stores, writes and reads back settings, by exact text as well as by value.
 * A test fills one instance with set_value, turns it into text through save or encode_to_text, and
 * feeds that to a second instance through load or parse, so nothing left in memory can hide a
 * writing error. Values are compared through variant_same, and expected errors are caught by an
 * ErrorCapture that has to exist before the failing call. Because whole error messages are
 * compared, rewording one in ConfigFile breaks these tests.
 */
#include "core/class_db.h"
#include "core/io/config_file.h"
#include "tests/encoding_fixtures.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stops at the first zero character, since std::string is built from a bare char pointer. The name
// "nul", zero, "x" used below therefore lists as "nul".
std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

String path_in(const TempDir &p_dir, const char *p_name) {
	return String::utf8((p_dir / p_name).c_str());
}

// Keeps the order of the names, so comparing two results checks order as well as content.
std::vector<std::string> listed(const PoolStringArray &p_names) {
	std::vector<std::string> out;
	for (int i = 0; i < p_names.size(); i++) {
		out.push_back(str(p_names[i]));
	}
	return out;
}

} // namespace

TEST(ConfigFile, SavesSectionsAndKeysInOrder) {
	TempDir dir;
	Ref<ConfigFile> cf;
	cf.instance();
	// "b" goes in before "a" so that insertion order can be told from alphabetical order.
	cf->set_value("first", "b", 1);
	cf->set_value("first", "a", Vector2(1, 2));
	cf->set_value("second", "k", "text");
	cf->set_value("first", "b", 2); // an existing key keeps its place
	ASSERT_EQ(cf->save(path_in(dir, "a.cfg")), OK);
	EXPECT_EQ(dir.read("a.cfg"), "[first]\n\nb=2\na=Vector2( 1, 2 )\n\n[second]\n\nk=\"text\"\n");
	EXPECT_EQ(listed(cf->_get_sections()), (std::vector<std::string>{ "first", "second" }));
	EXPECT_EQ(listed(cf->_get_section_keys("first")), (std::vector<std::string>{ "b", "a" }));

	// A space in a key is written as it is and is gone when the file is read.
	Ref<ConfigFile> spaced;
	spaced.instance();
	spaced->set_value("s", "a b", 1);
	EXPECT_EQ(str(spaced->encode_to_text()), "[s]\n\na b=1\n");
	Ref<ConfigFile> back;
	back.instance();
	ASSERT_EQ(back->parse(spaced->encode_to_text()), OK);
	EXPECT_EQ(listed(back->_get_section_keys("s")), (std::vector<std::string>{ "ab" }));
}

TEST(ConfigFile, SetGetAndErase) {
	Ref<ConfigFile> cf;
	cf.instance();
	cf->set_value("s", "k", 1);
	cf->set_value("s", "j", 2);
	EXPECT_TRUE(cf->has_section_key("s", "k"));
	// Storing a nil Variant erases the key. "j" is still there, so the section survives this first
	// erase.
	cf->set_value("s", "k", Variant());
	EXPECT_FALSE(cf->has_section_key("s", "k"));
	EXPECT_TRUE(cf->has_section("s"));
	cf->set_value("s", "j", Variant()); // the last key: the section goes too
	EXPECT_FALSE(cf->has_section("s"));
	cf->set_value("missing", "k", Variant()); // nothing to erase, nothing created
	EXPECT_FALSE(cf->has_section("missing"));

	cf->set_value("t", "k", 5);
	{
		ErrorCapture cap;
		EXPECT_TRUE(variant_same(cf->get_value("t", "k"), 5));
		// A default that is not nil makes a missing key an ordinary result, with no error
		// reported.
		EXPECT_TRUE(variant_same(cf->get_value("t", "nope", "fallback"), "fallback"));
		EXPECT_EQ(cap.count(), 0u);
	}
	{
		ErrorCapture cap;
		// Without a default the same lookup still returns nil but also reports an error. The
		// message quotes the returned expression as source text, hence "p_default".
		EXPECT_EQ(cf->get_value("nope", "k").get_type(), Variant::NIL);
		EXPECT_EQ(cap.message(), "Method/Function Failed, returning: p_default");
	}
	{
		ErrorCapture cap;
		EXPECT_TRUE(cf->_get_section_keys("nope").empty());
		EXPECT_EQ(cap.message(), "Condition ' !values.has(p_section) ' is true.");
	}
	cf->erase_section("t");
	EXPECT_FALSE(cf->has_section("t"));
}

TEST(ConfigFile, HostileNamesRoundTrip) {
	String with_zero = "nul";
	// The zero has to be appended as a character, because a literal containing it would end there.
	with_zero += CharType(0);
	with_zero += "x";
	const char *keys[] = { "plain", "a=b", "a;b", "\"quoted\"", "[bracket", "mid[dle", "", "tab\there",
		"line\nbreak", "back\\slash", "caf\xc3\xa9", "]" };
	const char *sections[] = { "plain", "a]b", " edge ", "\"q", "x=y;z[", "caf\xc3\xa9", "", "multi\nline", "tab\t" };
	TempDir dir;
	Ref<ConfigFile> cf;
	cf.instance();
	int n = 0;
	// Each pair gets its own number: 9 sections of 12 keys give 0 to 107, so "a]b" / "a=b" holds
	// 12 + 1 = 13. A value filed under the wrong name then shows up as a mismatch.
	for (const char *section : sections) {
		for (const char *key : keys) {
			cf->set_value(String::utf8(section), String::utf8(key), n++);
		}
		cf->set_value(String::utf8(section), with_zero, 123456789.0);
	}
	ASSERT_EQ(cf->save(path_in(dir, "h.cfg")), OK);

	Ref<ConfigFile> back;
	back.instance();
	ASSERT_EQ(back->load(path_in(dir, "h.cfg")), OK);
	EXPECT_EQ(listed(back->_get_sections()), listed(cf->_get_sections()));
	// The count restarts and the loops below nest in the same order as the writing loops, which is
	// what makes n++ yield the stored number again.
	n = 0;
	for (const char *section : sections) {
		String s = String::utf8(section);
		EXPECT_EQ(listed(back->_get_section_keys(s)), listed(cf->_get_section_keys(s))) << section;
		for (const char *key : keys) {
			// The string default can never equal a stored integer, so a lost key fails here.
			EXPECT_TRUE(variant_same(back->get_value(s, String::utf8(key), "missing"), n++)) << section << " / " << key;
		}
		// The writer no longer narrows reals to six digits.
		EXPECT_TRUE(variant_same(back->get_value(s, with_zero, "missing"), 123456789.0)) << section;
	}
}

TEST(ConfigFile, LoadsMergingAndReportsErrors) {
	TempDir dir;
	dir.write("a.cfg", "; leading comment\n"
					   "top=1\n"
					   "[ s ]\n"
					   "k e y = [1, 2]\n"
					   "; a comment line does not disturb line numbers\n"
					   "\n"
					   "bad = Vector2(1)\n"
					   "after = 1\n");
	Ref<ConfigFile> cf;
	cf.instance();
	cf->set_value("kept", "x", true);
	ErrorCapture cap;
	EXPECT_EQ(cf->load(path_in(dir, "a.cfg")), ERR_PARSE_ERROR);
	// The failing line is the seventh: comment, top, header, "k e y", comment and blank line come
	// before it, and all of them count.
	EXPECT_EQ(cap.message(), "ConfgFile::load - " + (dir / "a.cfg") + ":7 error: Expected 2 arguments for constructor");
	// What was read before the error stays, merged into what was there.
	EXPECT_TRUE(variant_same(cf->get_value("kept", "x"), true));
	// Keys that stand before any header belong to the section with the empty name.
	EXPECT_TRUE(variant_same(cf->get_value("", "top"), int64_t(1)));
	// "[ s ]" and "k e y" are found as "s" and "key" because the spaces in both are dropped on
	// reading.
	EXPECT_TRUE(cf->has_section_key("s", "key"));
	// Reading stops at the first error, so the valid line after it is never stored.
	EXPECT_FALSE(cf->has_section_key("s", "after"));

	EXPECT_EQ(cf->load(path_in(dir, "missing.cfg")), ERR_CANT_OPEN);
}

TEST(ConfigFile, RoundTripsEveryValueKind) {
	Ref<ConfigFile> cf;
	cf.instance();
	Dictionary d;
	d["nested"] = Vector3(1, 2, 3);
	// NAN is in the list, so variant_same has to accept NaN against NaN, which a plain == would
	// refuse.
	Variant values[] = { true, int64_t(-5), 0.1, double(INFINITY), double(-INFINITY), double(NAN), String("a\"b\n"), Color(1, 0, 0, 1),
		NodePath("a/b:c"), RID(), d, PoolByteArray(), Transform() };
	for (int i = 0; i < int(sizeof(values) / sizeof(values[0])); i++) {
		cf->set_value("v", itos(i), values[i]);
	}
	Ref<ConfigFile> back;
	back.instance();
	ASSERT_EQ(back->parse(cf->encode_to_text()), OK) << str(cf->encode_to_text());
	for (int i = 0; i < int(sizeof(values) / sizeof(values[0])); i++) {
		EXPECT_TRUE(variant_same(back->get_value("v", itos(i), "missing"), values[i])) << variant_text(values[i]);
	}
}

TEST(ConfigFile, ReadsReferencesOnlyAndIsScriptVisible) {
	// Has to come before the parse calls, whose text names ProbeStore and ProbeNode by class.
	register_encoding_fixtures();
	Ref<ConfigFile> cf;
	cf.instance();
	ASSERT_EQ(cf->parse("[s]\nstore=Object(ProbeStore,\"level\":4)\n"), OK);
	Ref<ProbeStore> store = cf->get_value("s", "store");
	ASSERT_TRUE(store.is_valid());
	EXPECT_EQ(store->level, 4);

	ErrorCapture cap;
	EXPECT_EQ(cf->parse("[s]\n\nnode=Object(ProbeNode,\"level\":1)\n"), ERR_PARSE_ERROR);
	// parse shares the message prefix of load but has no path, so nothing stands between "- " and
	// ":3".
	EXPECT_EQ(cap.message(), "ConfgFile::load - :3 error: Can't instance Object() of type: ProbeNode");
	EXPECT_EQ(ProbeNode::alive, 0);

	// Scripts reach it through the class registry.
	Object *obj = ClassDB::instance("ConfigFile");
	ASSERT_TRUE(obj);
	// Takes the raw pointer into a reference at once, so that counting governs the object's
	// lifetime from here on.
	Ref<ConfigFile> by_name = REF(Object::cast_to<Reference>(obj));
	Variant handle = by_name;
	handle.call("set_value", "sec", "key", 5);
	EXPECT_TRUE(variant_same(handle.call("get_value", "sec", "key"), 5));
	EXPECT_TRUE(variant_same(handle.call("get_value", "sec", "nope", "dflt"), "dflt"));
	EXPECT_TRUE(bool(handle.call("has_section_key", "sec", "key")));
	// The name bound for scripts has no leading underscore, unlike the _get_sections called from
	// C++ above.
	EXPECT_EQ(PoolStringArray(handle.call("get_sections")).size(), 1);
}
