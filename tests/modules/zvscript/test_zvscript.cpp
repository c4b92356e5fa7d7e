// ZVScript files: tokenised and encrypted scripts, with the right key, a wrong one and none;
// damaged files, which are errors naming the file; templates; the source as a property;
// saving a script as source and loading it back.
#include "core/io/file_access_encrypted.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/file_access.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_resource_loader.h"
#include "modules/zvscript/zvscript_resource_saver.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;

namespace {

// The tests below rely on what this text holds: the constant ANSWER with value 42, the method f,
// and the exact characters, which a saved file must give back unchanged.
const char *const SOURCE = "extends Reference\nconst ANSWER = 42\nfunc f(x):\n\treturn x + 1\n";

// Byte i is the seed plus 7 * i, cut to eight bits: key_of(3) runs 3, 10, 17 up to 220. Keys from
// seeds 3 and 4 differ in every byte, so one serves as the wrong key for the other. 32 bytes is
// the AES-256 key length.
Vector<uint8_t> key_of(uint8_t p_seed) {
	Vector<uint8_t> key;
	key.resize(32);
	for (int i = 0; i < 32; i++) {
		key.write(i) = uint8_t(p_seed + i * 7);
	}
	return key;
}

class ZVScriptFiles : public ::testing::Test {
protected:
	TempDir dir;
	ResourcePathScope *res_scope = nullptr;

	void SetUp() override {
		setup();
		res_scope = new ResourcePathScope(String::utf8(dir.get().c_str()));
	}
	// TearDown runs before the members are destroyed, so the path scope ends while its directory
	// still exists.
	void TearDown() override { delete res_scope; }

	// A failed ASSERT here returns from this helper only; the calling test carries on. An empty
	// vector makes an empty file.
	void write_bytes(const char *p_path, const Vector<uint8_t> &p_bytes) {
		FileAccess *f = FileAccess::open(p_path, FileAccess::WRITE);
		ASSERT_TRUE(f);
		f->store_buffer(p_bytes.ptr(), p_bytes.size());
		memdelete(f);
	}

	// The wrapper takes f over in open_and_parse, so f is not deleted here. It is closed before
	// the delete, so the file is complete when a test opens it.
	void write_encrypted(const char *p_path, const Vector<uint8_t> &p_bytes, const Vector<uint8_t> &p_key) {
		FileAccess *f = FileAccess::open(p_path, FileAccess::WRITE);
		ASSERT_TRUE(f);
		FileAccessEncrypted *fae = memnew(FileAccessEncrypted);
		ASSERT_EQ(fae->open_and_parse(f, p_key, FileAccessEncrypted::MODE_WRITE_AES256), OK);
		fae->store_buffer(p_bytes.ptr(), p_bytes.size());
		fae->close();
		memdelete(fae);
	}

	// Takes the tokens straight from the source text; the script is not reloaded first.
	static Vector<uint8_t> tokenised(const char *p_source) {
		Ref<ZVScript> s;
		s.instance();
		s->set_source_code(from_utf8(p_source));
		return s->get_as_byte_code();
	}
};

} // namespace

TEST_F(ZVScriptFiles, TokenisedAndEncrypted) {
	// Both files carry the same tokens, so both loads must end in the same script. The plain file
	// is loaded with a key as well, which must make no difference.
	write_bytes("res://plain.zvc", tokenised(SOURCE));
	write_encrypted("res://secret.zve", tokenised(SOURCE), key_of(3));

	for (const char *path : { "res://plain.zvc", "res://secret.zve" }) {
		Ref<ZVScript> s;
		s.instance();
		ErrorCapture cap;
		ASSERT_EQ(s->load_byte_code_with_key(path, key_of(3)), OK) << path << ": " << cap.message();
		EXPECT_TRUE(s->is_valid());
		EXPECT_EQ(str(s->get_script_path()), path);
		EXPECT_TRUE(s->has_method("f"));
		EXPECT_EQ(s->get_constants_map().get("ANSWER"), Variant(42));
		EXPECT_EQ(cap.count(), 0u) << cap.message();
	}
}

TEST_F(ZVScriptFiles, FailuresNameTheFile) {
	write_encrypted("res://secret.zve", tokenised(SOURCE), key_of(3));
	Vector<uint8_t> damaged = tokenised(SOURCE);
	damaged.resize(damaged.size() / 2);
	write_bytes("res://damaged.zvc", damaged);
	Vector<uint8_t> garbage;
	for (int i = 0; i < 64; i++) {
		// A fixed pattern wrapping at 256 (0, 37, 74, ... then 3 at i = 7), the same on every run.
		garbage.push_back(uint8_t(i * 37));
	}
	write_bytes("res://garbage.zve", garbage);
	write_bytes("res://empty.zvc", Vector<uint8_t>());

	struct Case {
		const char *path;
		Vector<uint8_t> key;
		Error err;
		const char *text; // the start of the report naming the file; null for none
	};
	// A wrong key on a well-formed file and bytes that are no encrypted file give different
	// errors, the second even with the key used elsewhere for writing. The halved file needs no
	// decryption and fails in the parser, so only the start of its message is fixed.
	const Case cases[] = {
		{ "res://secret.zve", key_of(4), ERR_FILE_CORRUPT, "Can't decrypt the script: ERR_FILE_CORRUPT" },
		{ "res://secret.zve", Vector<uint8_t>(), ERR_UNAVAILABLE, "Can't decrypt the script: this build has no script encryption key." },
		{ "res://garbage.zve", key_of(3), ERR_FILE_UNRECOGNIZED, "Can't decrypt the script: ERR_FILE_UNRECOGNIZED" },
		{ "res://damaged.zvc", key_of(3), ERR_PARSE_ERROR, "Parse Error: " },
		{ "res://empty.zvc", key_of(3), ERR_PARSE_ERROR, nullptr },
		{ "res://missing.zve", key_of(3), ERR_CANT_OPEN, nullptr },
	};
	for (const Case &c : cases) {
		Ref<ZVScript> s;
		s.instance();
		ErrorCapture cap;
		EXPECT_EQ(s->load_byte_code_with_key(c.path, c.key), c.err) << c.path;
		EXPECT_FALSE(s->is_valid());
		if (!c.text) {
			continue;
		}
		bool named = false;
		for (const ErrorCapture::Report &r : cap.reports) {
			// One report must match in function, file and text together. rfind with position 0 can
			// match only at the start, which makes it a prefix test.
			if (r.function == "ZVScript::load_byte_code" && r.file == c.path && r.code.rfind(c.text, 0) == 0) {
				named = true;
			}
		}
		EXPECT_TRUE(named) << c.path << ": " << cap.message(cap.count() - 1);
	}
}

TEST_F(ZVScriptFiles, LoaderTakesEveryKind) {
	Ref<ResourceFormatLoaderZVScript> loader;
	loader.instance();
	ResourceLoader::add_resource_format_loader(loader);
	write_bytes("res://t.zvc", tokenised(SOURCE));
	write_bytes("res://bad.zve", tokenised(SOURCE)); // not encrypted at all
	{
		// The inner block releases t before the loader is removed.
		const Ref<ZVScript> t = ResourceLoader::load("res://t.zvc");
		ASSERT_TRUE(t.is_valid());
		EXPECT_TRUE(t->is_valid());
		EXPECT_EQ(str(t->get_path()), "res://t.zvc");
		// No such file exists: the type comes from the extension alone, in either case.
		EXPECT_EQ(str(loader->get_resource_type("res://x.ZVE")), "ZVScript");
		ErrorCapture cap;
		Error err = OK;
		EXPECT_TRUE(ResourceLoader::load("res://bad.zve", "", false, &err).is_null());
		// err starts as OK, so this shows that the failed load wrote to it.
		EXPECT_NE(err, OK);
		EXPECT_TRUE(cap.has("Condition ' err != OK ' is true. returned: RES()"));
	}
	ResourceLoader::remove_resource_format_loader(loader);
}

TEST_F(ZVScriptFiles, TemplatesAndTheSourceProperty) {
	Ref<ZVScript> s;
	s.instance();
	s->set_source_code(from_utf8("extends %BASE%\nfunc _ready():\n\tpass\n"));
	EXPECT_EQ(s->reload(), OK);
	EXPECT_FALSE(s->is_valid()); // a template is not compiled

	ErrorCapture cap;
	bool valid = false;
	// No reload follows: setting the property must itself compile the new source, replacing the
	// template.
	s->set("script/source", from_utf8(SOURCE), &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(s->is_valid());
	EXPECT_EQ(s->get("script/source"), Variant(from_utf8(SOURCE)));
	EXPECT_EQ(s->get("ANSWER"), Variant(42));
	List<PropertyInfo> props;
	s->get_property_list(&props);
	bool listed = false;
	for (const List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		// The property has to be listed, but without the editor usage flag.
		listed = listed || (E->get().name == "script/source" && !(E->get().usage & PROPERTY_USAGE_EDITOR));
	}
	EXPECT_TRUE(listed);
	EXPECT_EQ(cap.count(), 0u) << cap.message();
}

TEST_F(ZVScriptFiles, SavedAsSource) {
	Ref<ResourceFormatSaverZVScript> saver;
	saver.instance();
	Ref<ZVScript> s;
	s.instance();
	s->set_source_code(from_utf8(SOURCE));
	List<String> extensions;
	saver->get_recognized_extensions(s, &extensions);
	ASSERT_EQ(extensions.size(), 1);
	EXPECT_EQ(str(extensions.front()->get()), "zv");
	EXPECT_TRUE(saver->recognize(s));
	// A null resource must be turned down, not dereferenced.
	EXPECT_FALSE(saver->recognize(RES()));

	ASSERT_EQ(saver->save("res://saved.zv", s), OK);
	EXPECT_EQ(str(FileAccess::get_file_as_string("res://saved.zv")), SOURCE);
	Ref<ZVScript> back;
	back.instance();
	// This reads the text back without compiling it, so only the sources are compared.
	ASSERT_EQ(back->load_source_code("res://saved.zv"), OK);
	EXPECT_EQ(back->get_source_code(), s->get_source_code());

	ErrorCapture cap;
	// A plain Resource is not a script, so the saver must refuse it by its type.
	Ref<Resource> other;
	other.instance();
	EXPECT_EQ(saver->save("res://other.zv", other), ERR_INVALID_PARAMETER);
	// The directory does not exist; any error will do here, since the test fixes no particular
	// code.
	EXPECT_NE(saver->save("res://no/such/dir/x.zv", s), OK);
}
