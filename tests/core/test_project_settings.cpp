/*
 * Exercises ProjectSettings from key storage to files on disk: ordering, feature overrides,
 * defaults, property hints, and saving and loading in the text and binary forms. The fixture
 * builds a new instance for each test, and tests that construct further instances rebuild the
 * fixture's one before they end. Loading also goes through the static resource path in
 * ProjectPaths, which the file tests clear before their first setup so that an earlier project
 * cannot influence the search. File tests work in a TempDir, and ErrorCapture lets the failure
 * cases check the report as well as the returned code.
 */
#include "core/array.h"
#include "core/dictionary.h"
#include "core/io/compression.h"
#include "core/os/memory.h"
#include "core/os/project_paths.h"
#include "core/project_settings.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string to_std(const String &p_str) {
	// The std::string is built before the temporary UTF-8 buffer dies at the end of this
	// statement. It is built from a C string, so it would stop at an embedded zero.
	return p_str.utf8().get_data();
}

// A fresh settings singleton per test; the constructor defines the built-in keys.
class ProjectSettingsTest : public ::testing::Test {
protected:
	// Owned by the fixture. TearDown deletes it, so a test that deletes it must assign a new
	// instance.
	ProjectSettings *ps = nullptr;
	void SetUp() override {
		TestEnvironment::install();
		ps = new ProjectSettings();
	}
	void TearDown() override { delete ps; }

	// Keeps the order of the property list, so the result can also be used to check sorting.
	std::vector<std::string> listed_names(const char *p_prefix) const {
		List<PropertyInfo> list;
		ps->get_property_list(&list);
		std::vector<std::string> names;
		for (const List<PropertyInfo>::Element *E = list.front(); E; E = E->next()) {
			if (E->get().name.begins_with(p_prefix)) {
				names.push_back(to_std(E->get().name));
			}
		}
		return names;
	}
	// The result points into p_list and is valid only while that list keeps the element. It is
	// null when the name is not listed.
	const PropertyInfo *find_listed(List<PropertyInfo> &p_list, const char *p_name) const {
		for (List<PropertyInfo>::Element *E = p_list.front(); E; E = E->next()) {
			if (E->get().name == p_name) {
				return &E->get();
			}
		}
		return nullptr;
	}
};

} // namespace

TEST_F(ProjectSettingsTest, BuiltInsComeFirstInTheirDefinitionOrder) {
	// These numbers count definitions from 0, so a built-in defined ahead of one of these keys
	// shifts its number and the expectation has to follow.
	EXPECT_EQ(ps->get_order("application/config/name"), 0);
	EXPECT_EQ(ps->get_order("application/run/main_scene"), 1);
	EXPECT_EQ(ps->get_order("application/config/project_settings_override"), 6);
	EXPECT_EQ(ps->get_order("input/ui_accept"), 7);
	EXPECT_EQ(ps->get_order("input/ui_end"), 19);
	EXPECT_EQ(ps->get_order("compression/formats/gzip/compression_level"), 25);

	Dictionary accept = ps->get_setting("input/ui_accept");
	EXPECT_EQ(double(accept["deadzone"]), 0.5);
	EXPECT_EQ(accept["events"].get_type(), Variant::ARRAY);
}

TEST_F(ProjectSettingsTest, NewKeysTakeRisingOrdersAndNilErases) {
	ps->set_setting("game/b", 1);
	ps->set_setting("game/a", 2);
	// Every new record draws from the project range, built-ins included, before
	// a definition moves it into the built-in range.
	const int b = ps->get_order("game/b");
	EXPECT_GE(b, ProjectSettings::NO_BUILTIN_ORDER_BASE);
	EXPECT_EQ(ps->get_order("game/a"), b + 1);

	ps->set_setting("game/b", 5); // Replacing keeps the order.
	EXPECT_EQ(ps->get_order("game/b"), b);
	EXPECT_EQ(int(ps->get_setting("game/b")), 5);

	// Storing a Nil Variant removes the key rather than keeping an empty value.
	ps->set_setting("game/b", Variant());
	EXPECT_FALSE(ps->has_setting("game/b"));

	ErrorCapture errors;
	// Reading a missing key gives Nil with a warning. Asking for its order gives -1 and a second
	// report, which is why message(1) is checked further down.
	EXPECT_EQ(ps->get_setting("game/b").get_type(), Variant::NIL);
	EXPECT_EQ(errors.message(), "Property not found: game/b");
	EXPECT_EQ(errors.reports[0].type, ERR_HANDLER_WARNING);
	EXPECT_EQ(ps->get_order("game/b"), -1);
	EXPECT_EQ(errors.message(1), "Condition ' !props.has(p_name) ' is true. returned: -1");
}

TEST_F(ProjectSettingsTest, FeatureOverridesApplyOnlyForActiveFeatures) {
	struct Case {
		const char *key;
		bool applies;
	} cases[] = {
		{ "display/window/size/width.pc", true },
		{ "display/window/size/width.Server", true },
		{ "display/window/size/width.64", true },
		{ "display/window/size/width.mobile", false },
		{ "display/window/size/width.mobile. pc ", true }, // any later piece, blanks trimmed
		{ "display/window/size/width.custom_thing", false },
	};
	for (const Case &c : cases) {
		// A new instance for each case keeps an override that applied earlier from deciding a
		// later one.
		ProjectSettings fresh;
		fresh.set_setting("display/window/size/width", 1024);
		fresh.set_setting(c.key, 800);
		// The table relies on pc, Server and 64 being active where the tests run. For
		// "width.mobile. pc " the pieces are "mobile", which is inactive, and " pc ", which
		// matches once trimmed, so the lookup gives 800.
		EXPECT_EQ(int(fresh.get_setting("display/window/size/width")), c.applies ? 800 : 1024) << c.key;
		EXPECT_EQ(int(fresh.get_setting(c.key)), 800) << c.key; // the override key itself is a plain key
	}
	// TearDown deletes ps, and other code may reach the settings through the singleton, so both
	// must refer to a live object again.
	delete ps;
	ps = new ProjectSettings(); // the loop replaced the singleton
}

TEST_F(ProjectSettingsTest, CustomFeaturesAndDisabledOverrides) {
	// This key is consumed on assignment: its comma-separated names become custom features and no
	// setting is stored under it.
	ps->set_setting("_custom_features", "demo,arena");
	EXPECT_FALSE(ps->has_setting("_custom_features"));
	EXPECT_TRUE(ps->has_custom_feature("arena"));

	ps->set_setting("game/mode", "full");
	ps->set_setting("game/mode.arena", "pvp");
	EXPECT_EQ(to_std(ps->get_setting("game/mode")), "pvp");

	// The switch acts on lookup and leaves both stored values alone, so "full" shows through while
	// "pvp" remains under its own key.
	ps->set_disable_feature_overrides(true);
	EXPECT_EQ(to_std(ps->get_setting("game/mode")), "full");
	// Overrides are switched on again first. Otherwise the last check would see "full" even if
	// erasing the variant had no effect.
	ps->set_disable_feature_overrides(false);

	// Erasing the overriding key makes the plain key visible again.
	ps->set_setting("game/mode.arena", Variant());
	EXPECT_EQ(to_std(ps->get_setting("game/mode")), "full");
}

TEST_F(ProjectSettingsTest, GlobalDefKeepsProjectValuesAndRecordsTheDefault) {
	ps->set_setting("game/speed", 7); // as if read from the project file
	ps->set_setting("game/other", 1);
	// A definition does not replace a value that is already present: 7 is returned and kept, while
	// 3 is recorded as the value to revert to.
	EXPECT_EQ(int(_GLOBAL_DEF("game/speed", 3)), 7);
	EXPECT_TRUE(ps->property_can_revert("game/speed"));
	EXPECT_EQ(int(ps->property_get_revert("game/speed")), 3);

	// The stored value equals the default here, so there is nothing to revert.
	EXPECT_EQ(int(_GLOBAL_DEF("game/other", 1)), 1);
	EXPECT_FALSE(ps->property_can_revert("game/other"));

	// With no project value present, the default itself becomes the value.
	EXPECT_EQ(int(_GLOBAL_DEF("game/fresh", 9)), 9);
	EXPECT_EQ(ps->property_get_revert("game/missing").get_type(), Variant::NIL);
	EXPECT_FALSE(ps->property_can_revert("game/missing"));

	// A project key becomes built-in at its first definition and keeps that number.
	int first = ps->get_order("game/speed");
	EXPECT_LT(first, ProjectSettings::NO_BUILTIN_ORDER_BASE);
	_GLOBAL_DEF("game/speed", 3);
	EXPECT_EQ(ps->get_order("game/speed"), first);
	// "game/other" was the second of these keys to be defined, so it took the number after
	// "game/speed". Defining "game/speed" again used up no number.
	EXPECT_EQ(ps->get_order("game/other"), first + 1);
}

TEST_F(ProjectSettingsTest, PropertyListIsSortedWithUsageAndHints) {
	ps->set_setting("zeta/x", 1);
	ps->set_setting("alpha/y", 1);
	ps->set_setting("alpha/x", 1);
	// The check below looks at the last three settings in the list, so these orders must be higher
	// than that of any other key.
	ps->set_order("zeta/x", 70000);
	ps->set_order("alpha/y", 69999);
	ps->set_order("alpha/x", 69999); // equal orders sort by key
	EXPECT_EQ(listed_names("zeta/").size(), 1u);

	List<PropertyInfo> list;
	ps->get_property_list(&list);
	std::vector<std::string> tail;
	for (const List<PropertyInfo>::Element *E = list.front(); E; E = E->next()) {
		if (E->get().name.find("/") != -1) { // settings, not the object's own properties
			tail.push_back(to_std(E->get().name));
		}
	}
	ASSERT_GE(tail.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()), (std::vector<std::string>{ "alpha/x", "alpha/y", "zeta/x" }));

	// Built-in input actions are stored but not flagged for the editor, unlike an ordinary project
	// key.
	EXPECT_EQ(find_listed(list, "input/ui_up")->usage, uint32_t(PROPERTY_USAGE_STORAGE));
	EXPECT_EQ(find_listed(list, "zeta/x")->usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR));

	// A hint registered for the plain key also describes its feature variants.
	ps->set_setting("application/run/main_scene.pc", "res://pc.tscn");
	// Clearing the list frees its elements, so pointers returned by find_listed before this point
	// must not be used afterwards.
	list.clear();
	ps->get_property_list(&list);
	const PropertyInfo *variant = find_listed(list, "application/run/main_scene.pc");
	ASSERT_TRUE(variant);
	EXPECT_EQ(variant->hint, PROPERTY_HINT_FILE);
	EXPECT_EQ(to_std(variant->hint_string), "*.tscn,*.scn,*.res");
	EXPECT_EQ(variant->usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR));
}

TEST_F(ProjectSettingsTest, PropertyInfoNeedsAnExistingKeyAndAValidType) {
	ErrorCapture errors;
	// Property info can only be attached to a key that already exists.
	ps->set_custom_property_info("nowhere/key", PropertyInfo(Variant::INT, "x"));
	EXPECT_EQ(errors.message(), "Condition ' !props.has(p_prop) ' is true.");

	// Each row breaks one requirement: a name, a type, a type below VARIANT_MAX, or an existing
	// key. The expected text for type 99 contains the limit 27, so adding a Variant type changes
	// that message.
	struct Case {
		const char *what;
		bool name, type;
		int type_value;
		const char *key;
		const char *message;
	} cases[] = {
		{ "no name", false, true, Variant::INT, "game/k", "Condition ' !p_info.has(\"name\") ' is true." },
		{ "no type", true, false, Variant::INT, "game/k", "Condition ' !p_info.has(\"type\") ' is true." },
		{ "bad type", true, true, 99, "game/k", "Index type=99 out of size (int(Variant::VARIANT_MAX)=27)" },
		{ "missing key", true, true, Variant::INT, "game/none", "Condition ' !props.has(pinfo.name) ' is true." },
	};
	// The key must exist for the valid dictionary at the end to be accepted. It also means that
	// the "bad type" row fails on its type alone.
	ps->set_setting("game/k", 1);
	for (const Case &c : cases) {
		errors.clear();
		Dictionary d;
		if (c.name) {
			d["name"] = c.key;
		}
		if (c.type) {
			d["type"] = c.type_value;
		}
		ps->add_property_info(d);
		EXPECT_EQ(errors.message(), c.message) << c.what;
	}

	// Drops the report of the last bad row, so that the count of 0 below speaks only for the valid
	// dictionary.
	errors.clear();
	Dictionary good;
	good["name"] = "game/k";
	good["type"] = int(Variant::INT);
	good["hint"] = int(PROPERTY_HINT_RANGE);
	good["hint_string"] = "0,10";
	ps->add_property_info(good);
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(to_std(ps->get_custom_property_info()["game/k"].hint_string), "0,10");
}

TEST_F(ProjectSettingsTest, SaveRefusesEmptyPathsAndUnknownForms) {
	ErrorCapture errors;
	EXPECT_EQ(ps->save_custom(""), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.message(), "Condition ' p_path == \"\" ' is true. returned: ERR_INVALID_PARAMETER");
	errors.clear();
	// The later tests save to project.zavel and project.binary. This name has neither ending, so
	// no form is chosen and the call fails.
	EXPECT_EQ(ps->save_custom("/tmp/project.cfg"), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(errors.message(), "Method/Function Failed, returning: ERR_FILE_UNRECOGNIZED");
}

TEST_F(ProjectSettingsTest, CompressionDefaultsReachTheCompressor) {
	// The test assigns nothing itself. It reads the static Compression fields as they stand once
	// the fixture has constructed its ProjectSettings.
	EXPECT_EQ(Compression::zstd_level, 3);
	EXPECT_EQ(Compression::zstd_window_log_size, 27);
	EXPECT_FALSE(Compression::zstd_long_distance_matching);
	EXPECT_EQ(Compression::zlib_level, -1);
	EXPECT_EQ(Compression::gzip_level, -1);
}

// --- files ------------------------------------------------------------------------

namespace {

String native(const TempDir &p_dir, const char *p_name) {
	// Decodes the joined path as UTF-8, so a temporary directory with non-ASCII characters in its
	// name still works.
	return String::utf8((p_dir / p_name).c_str());
}

// Encodes a value as four bytes, lowest first: 0x01020304 becomes 04 03 02 01. Small values
// contain zero bytes, so the result has to be handled by length and not as a C string.
std::string le32(uint32_t p_value) {
	std::string s(4, '\0');
	for (int i = 0; i < 4; i++) {
		s[i] = char((p_value >> (8 * i)) & 0xFF);
	}
	return s;
}

// One "project.binary" entry holding an INT (type 2) value.
std::string binary_int_entry(const std::string &p_key, int32_t p_value) {
	// The value length of 8 covers the 4-byte type and the 4-byte number. For "a/b" the entry
	// takes 4 + 3 + 4 + 8 = 19 bytes.
	return le32(uint32_t(p_key.size())) + p_key + le32(8) + le32(2) + le32(uint32_t(p_value));
}

} // namespace

TEST_F(ProjectSettingsTest, SetupFindsTheProjectAndItsOverrideFile) {
	TempDir dir;
	dir.write("game/project.zavel",
			"; comment\n"
			"top_level=1\n"
			"config_version=4\n"
			"[application]\n"
			"config/name=\"Search\"\n"
			"run/main_scene=\"res://a.tscn\"\n"
			"[display]\n"
			"window/size/width=640\n");
	dir.write("game/override.cfg", "[application]\nrun/main_scene=\"res://b.tscn\"\n");
	dir.mkdir("game/sub/deeper");
	ProjectPaths::clear_resource_path();

	// The last argument, true, lets setup climb parent directories: it starts in game/sub/deeper
	// and finds the project file two levels up, in game.
	ASSERT_EQ(ps->setup(native(dir, "game/sub/deeper"), "", true), OK);
	EXPECT_EQ(to_std(ps->get_resource_path()), dir / "game"); // no trailing "/"
	EXPECT_EQ(to_std(ProjectPaths::get_resource_path()), dir / "game");
	// A key ahead of the first section keeps its bare name, while keys inside a section get the
	// section name and a slash in front.
	EXPECT_EQ(int(ps->get_setting("top_level")), 1);
	// The version line is used by the loader and does not become a setting.
	EXPECT_FALSE(ps->has_setting("config_version"));
	EXPECT_EQ(to_std(ps->get_setting("application/config/name")), "Search");
	// override.cfg wins over the project file for the key it names. The name "Search", which it
	// does not mention, is left as it was.
	EXPECT_EQ(to_std(ps->get_setting("application/run/main_scene")), "res://b.tscn");
	EXPECT_EQ(int(ps->get_setting("display/window/size/width")), 640);

	// Paths inside the project become res:// paths, a sibling with a longer name does not.
	dir.mkdir("game2");
	// No x.png is written anywhere in this test, so these conversions must work on the path text
	// without needing the file.
	EXPECT_EQ(to_std(ps->localize_path(native(dir, "game/sub/x.png"))), "res://sub/x.png");
	EXPECT_EQ(to_std(ps->localize_path(native(dir, "game2/x.png"))), dir / "game2/x.png");
	EXPECT_EQ(to_std(ps->globalize_path("res://sub/x.png")), dir / "game/sub/x.png");
}

TEST_F(ProjectSettingsTest, SetupWithoutAProjectFails) {
	TempDir dir;
	dir.mkdir("empty/sub");
	ProjectPaths::clear_resource_path();
	// The error of the last file tried: the binary form, which cannot be opened.
	EXPECT_EQ(ps->setup(native(dir, "empty/sub"), "", false), ERR_FILE_CANT_OPEN);
	// A directory that does not exist is not replaced by the working directory.
	EXPECT_EQ(ps->setup(native(dir, "missing"), "", true), ERR_FILE_NOT_FOUND);
	// Neither failed attempt may leave a resource path behind.
	EXPECT_FALSE(ProjectPaths::has_resource_path());
}

TEST_F(ProjectSettingsTest, TextFormErrorsAndOldVersions) {
	TempDir dir;
	ErrorCapture errors;
	ProjectPaths::clear_resource_path();

	dir.write("v5/project.zavel", "config_version=5\n[application]\nconfig/name=\"x\"\n");
	EXPECT_EQ(ps->setup(native(dir, "v5"), "", false), ERR_FILE_CANT_OPEN);
	// The loader refuses a version above its own CONFIG_VERSION instead of trying to read the
	// rest.
	EXPECT_TRUE(errors.has("Condition ' config_version > CONFIG_VERSION ' is true. returned: ERR_FILE_CANT_OPEN"));
	EXPECT_TRUE(errors.has("Couldn't load file '" + dir / "v5/project.zavel" + "', error code 12."));

	// Version 3 stored input actions as bare event arrays.
	errors.clear();
	dir.write("v3/project.zavel", "config_version=3\n[input]\njump=[  ]\nwalk={\"deadzone\": 0.25, \"events\": [  ]}\n");
	ASSERT_EQ(ps->setup(native(dir, "v3"), "", false), OK);
	// The bare array for "jump" is wrapped in a dictionary with the default deadzone of 0.5.
	// "walk" already has the dictionary form, so its 0.25 must survive the conversion.
	Dictionary jump = ps->get_setting("input/jump");
	EXPECT_EQ(double(jump["deadzone"]), 0.5);
	EXPECT_EQ(jump["events"].get_type(), Variant::ARRAY);
	EXPECT_EQ(double(Dictionary(ps->get_setting("input/walk"))["deadzone"]), 0.25);

	// A parse error stops loading; what was read before it stays.
	errors.clear();
	// A separate instance is used because ps already holds values from the version 3 file.
	ProjectSettings broken;
	dir.write("bad/project.zavel", "config_version=4\n[a]\nfirst=1\nsecond=(\n");
	ProjectPaths::clear_resource_path();
	EXPECT_NE(broken.setup(native(dir, "bad"), "", false), OK);
	EXPECT_TRUE(errors.has("Error parsing " + dir / "bad/project.zavel" + " at line 4"));
	EXPECT_EQ(int(broken.get_setting("a/first")), 1);
	delete ps;
	ps = new ProjectSettings();
}

TEST_F(ProjectSettingsTest, TextSaveWritesTheFixedLayoutAndReadsBack) {
	TempDir dir;
	ps->set_setting("application/config/name", "Saved");
	ps->set_setting("zz/with space", 2);
	ps->set_setting("bare", true);
	// Values in this map go into the saved file without being set on ps first. It is how
	// main_scene gets its line in the expected text.
	Map<String, Variant> custom;
	custom["application/run/main_scene"] = "res://m.tscn";
	dir.mkdir("out");
	Vector<String> features;
	// Feature names are cleaned before writing: the outer blanks and the inner quote go, so this
	// one appears as demox.
	features.push_back(" demo\"x ");
	features.push_back("arena");
	ASSERT_EQ(ps->save_custom(native(dir, "out/project.zavel"), custom, features), OK);

	const std::string expected =
			"; Engine configuration file.\n"
			"; It's best edited using the editor UI and not directly,\n"
			"; since the parameters that go here are not all obvious.\n"
			";\n"
			"; Format:\n"
			";   [section] ; section goes between []\n"
			";   param=value ; assign values to parameters\n"
			"\n"
			"config_version=4\n"
			"custom_features=\"demox,arena\"\n"
			"\n"
			"bare=true\n"
			"\n"
			"[application]\n"
			"\n"
			"config/name=\"Saved\"\n"
			"run/main_scene=\"res://m.tscn\"\n"
			"\n"
			"[zz]\n"
			"\n"
			"\"with space\"=2\n";
	// The whole file is compared, which also shows what is left out: built-in keys still at their
	// defaults get no line. Keys without a section come first, and a key containing a space is
	// quoted.
	EXPECT_EQ(dir.read("out/project.zavel"), expected);

	// Reading back needs another instance, since ps still holds the saved values and would pass
	// these checks without any loading.
	ProjectSettings loaded;
	ProjectPaths::clear_resource_path();
	ASSERT_EQ(loaded.setup(native(dir, "out"), "", false), OK);
	EXPECT_EQ(to_std(loaded.get_setting("application/config/name")), "Saved");
	EXPECT_EQ(int(loaded.get_setting("zz/with space")), 2);
	EXPECT_EQ(bool(loaded.get_setting("bare")), true);
	delete ps;
	ps = new ProjectSettings();
}

TEST_F(ProjectSettingsTest, BinaryFormRoundTripsWithFeaturesFirst) {
	TempDir dir;
	ps->set_setting("application/config/name", "Bin");
	ps->set_setting("game/level", 3);
	dir.mkdir("out");
	Vector<String> features;
	features.push_back("arena");
	ASSERT_EQ(ps->save_custom(native(dir, "out/project.binary"), Map<String, Variant>(), features), OK);

	std::string bytes = dir.read("out/project.binary");
	// Stops the test before the slices below if the file cannot hold the 8-byte header, a 4-byte
	// key length and the 16 characters of the first key.
	ASSERT_GT(bytes.size(), 8u + 4 + 16);
	EXPECT_EQ(bytes.substr(0, 4), "ECFG");
	// The entry count follows the 4-byte magic. Built-in keys at their defaults are not counted.
	EXPECT_EQ(bytes.substr(4, 4), le32(3)); // two keys plus the feature entry
	EXPECT_EQ(bytes.substr(8, 4 + 16), le32(16) + "_custom_features");

	ProjectSettings loaded;
	ProjectPaths::clear_resource_path();
	ASSERT_EQ(loaded.setup(native(dir, "out"), "", false), OK);
	EXPECT_TRUE(loaded.has_custom_feature("arena"));
	EXPECT_EQ(to_std(loaded.get_setting("application/config/name")), "Bin");
	EXPECT_EQ(int(loaded.get_setting("game/level")), 3);
	delete ps;
	ps = new ProjectSettings();
}

TEST_F(ProjectSettingsTest, HostileBinaryFilesAreRefusedWithoutLargeAllocations) {
	struct Case {
		const char *what;
		std::string bytes;
		Error err;
		const char *report;
	} cases[] = {
		{ "wrong magic", "ECFX" + le32(0), ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT;" },
		{ "short file", "EC", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT;" },
		{ "count past the end", "ECFG" + le32(0xFFFFFFFFu) + binary_int_entry("a/b", 1), ERR_FILE_CORRUPT, "Truncated or corrupt" },
		{ "key length past the end", "ECFG" + le32(1) + le32(0x7FFFFFF0u) + "abc", ERR_FILE_CORRUPT, "Truncated or corrupt" },
		{ "value length past the end", "ECFG" + le32(1) + le32(3) + "a/b" + le32(0xFFFFFFF0u) + le32(2), ERR_FILE_CORRUPT, "Truncated or corrupt" },
		{ "undecodable value skipped", "ECFG" + le32(2) + le32(3) + "a/x" + le32(4) + le32(200) + binary_int_entry("a/b", 7), OK, "Condition ' err != OK ' is true. Continuing..:" },
	};
	// Most rows claim more data than the file has, such as a key of 0x7FFFFFF0 bytes followed by
	// only three. The last row is well formed but has a type that cannot be decoded. The reader
	// must skip exactly its 4 value bytes to find "a/b" next.
	for (const Case &c : cases) {
		TempDir dir;
		dir.write("p/project.binary", c.bytes);
		ProjectSettings fresh;
		ErrorCapture errors;
		ProjectPaths::clear_resource_path();
		// The peak only grows if this read allocates more than any earlier test did.
		uint64_t peak_before = std::max(Memory::get_mem_max_usage(), Memory::get_mem_usage() + (64 << 20));
		EXPECT_EQ(fresh.setup(native(dir, "p"), "", false), c.err) << c.what;
		// The limit is the earlier peak or current use plus 64 MiB, whichever is larger.
		// Allocating the claimed key length, almost 2 GiB, would pass it unless an earlier test
		// had already used that much.
		EXPECT_LE(Memory::get_mem_max_usage(), peak_before) << c.what;
		EXPECT_TRUE(errors.has(c.report)) << c.what;
		if (c.err == OK) {
			EXPECT_EQ(int(fresh.get_setting("a/b")), 7);
			EXPECT_FALSE(fresh.has_setting("a/x"));
		}
	}
	delete ps;
	ps = new ProjectSettings();
}

TEST_F(ProjectSettingsTest, SavingKeepsTheValuesUnderFeatureOverrides) {
	ps->set_setting("game/width", 1);
	ps->set_setting("game/width.pc", 800);
	// Confirms that lookup and storage differ: the getter answers 800 while the stored value is 1.
	// A save that went through the getter would write 800 for both keys.
	ASSERT_EQ(int(ps->get_setting("game/width")), 800); // the override is active here
	for (const char *name : { "project.zavel", "project.binary" }) {
		// A new directory for each form ensures that setup can only load the file just saved.
		TempDir dir;
		dir.mkdir("out");
		ASSERT_EQ(ps->save_custom(native(dir, (std::string("out/") + name).c_str())), OK) << name;
		if (std::string(name) == "project.zavel") {
			std::string text = dir.read("out/project.zavel");
			// The newlines on both sides make this match a complete line, so "width=1" cannot
			// match the start of a longer value such as "width=10".
			EXPECT_NE(text.find("\nwidth=1\n"), std::string::npos) << text;
			EXPECT_NE(text.find("\nwidth.pc=800\n"), std::string::npos) << text;
		}
		ProjectSettings loaded;
		// With overrides active, the loaded instance would answer 800 for the plain key and hide
		// whether 1 had been saved.
		loaded.set_disable_feature_overrides(true);
		ProjectPaths::clear_resource_path();
		ASSERT_EQ(loaded.setup(native(dir, "out"), "", false), OK) << name;
		EXPECT_EQ(int(loaded.get_setting("game/width")), 1) << name;
		EXPECT_EQ(int(loaded.get_setting("game/width.pc")), 800) << name;
	}
	delete ps;
	ps = new ProjectSettings();
}
