// Script files through the engine's own resource loader: base scripts by path,
// preloads, global classes, cycles, tokenised files, and scripts that fail to
// compile (they load, invalid, with a script error).
#include "core/io/resource_loader.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_parser.h"
#include "modules/zvscript/zvscript_resource_loader.h"
#include "modules/zvscript/zvscript_tokenizer_buffer.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;

namespace {

class ZVScriptLoading : public ::testing::Test {
protected:
	TempDir dir;
	ResourcePathScope *res_scope = nullptr;
	Ref<ResourceFormatLoaderZVScript> loader;

	void SetUp() override {
		setup();
		res_scope = new ResourcePathScope(String::utf8(dir.get().c_str()));
		loader.instance();
		ResourceLoader::add_resource_format_loader(loader);
	}
	// Global classes and registered loaders belong to the engine, not to the fixture. If they
	// stayed, Lib or Self would still resolve in a later test, to a path that test never wrote.
	void TearDown() override {
		ScriptServer::global_classes_clear();
		ResourceLoader::remove_resource_format_loader(loader);
		loader.unref();
		delete res_scope;
	}

	// Null and invalid are different results. Source with errors still comes back as a script
	// whose own is_valid() is false, while the empty .zvc file below gives a null Ref, so the
	// tests check the Ref before they follow it.
	Ref<ZVScript> load(const char *p_path) { return ResourceLoader::load(p_path); }
};

} // namespace

TEST_F(ZVScriptLoading, BaseScriptsAndPreloads) {
	dir.write("base.zv", "var hp = 3\nconst KIND = 2\nclass Part:\n\tvar size = 1\n");
	dir.write("sub/derived.zv", "extends \"../base.zv\"\nvar own = 1\nconst B = preload(\"res://base.zv\")\n");
	dir.write("sub/part.zv", "extends \"res://base.zv\".Part\n");
	ErrorCapture cap;
	const Ref<ZVScript> derived = load("res://sub/derived.zv");
	ASSERT_TRUE(derived.is_valid());
	EXPECT_TRUE(derived->is_valid());
	EXPECT_EQ(str(derived->get_path()), "res://sub/derived.zv");
	EXPECT_EQ(str(derived->get_script_path()), "res://sub/derived.zv");
	const Ref<ZVScript> base = load("res://base.zv");
	ASSERT_TRUE(base.is_valid());
	EXPECT_EQ(derived->get_base(), base.ptr()); // one object, from the cache
	EXPECT_EQ(Ref<ZVScript>(derived->get_constants_map().get("B")), base);
	// The inherited hp takes slot 0, so the first member declared in derived.zv gets index 1.
	EXPECT_EQ(derived->get_member_indices().get("own").index, 1);

	const Ref<ZVScript> part = load("res://sub/part.zv");
	ASSERT_TRUE(part.is_valid() && part->is_valid());
	// Extending an inner class must link to the very object in the base script's subclass table,
	// hence the pointer comparison.
	EXPECT_EQ(part->get_base(), base->get_subclasses().get("Part").ptr());
	EXPECT_EQ(str(base->get_subclasses().get("Part")->get_script_path()), "res://base.zv");
	EXPECT_EQ(cap.count(), 0u) << cap.message();
}

TEST_F(ZVScriptLoading, GlobalClasses) {
	dir.write("lib.zv", "class_name Lib\nclass Widget:\n\tvar w = 1\nstatic func make():\n\treturn 1\n");
	dir.write("user.zv", "extends Lib.Widget\nvar l: Lib\nfunc f():\n\treturn Lib.make()\n");
	dir.write("self_named.zv", "class_name Self\nfunc f():\n\treturn Self\n");
	ScriptServer::add_global_class("Lib", "Reference", "ZVScript", "res://lib.zv");
	ScriptServer::add_global_class("Self", "Reference", "ZVScript", "res://self_named.zv");
	ErrorCapture cap;
	const Ref<ZVScript> user = load("res://user.zv");
	ASSERT_TRUE(user.is_valid());
	EXPECT_TRUE(user->is_valid());
	const Ref<ZVScript> lib = load("res://lib.zv");
	EXPECT_EQ(user->get_base(), lib->get_subclasses().get("Widget").ptr());
	const ZVScriptFunction *f = user->get_function("f");
	ASSERT_TRUE(f);
	bool holds_lib = false;
	// Where the constant lands in the table of f is not fixed by the test, so a match at any index
	// counts.
	for (int i = 0; i < f->get_constant_count(); i++) {
		holds_lib = holds_lib || Ref<ZVScript>(f->get_constant(i)) == lib;
	}
	EXPECT_TRUE(holds_lib); // a global class is a constant of the code that names it

	// Naming one's own global class is refused by the compiler.
	const Ref<ZVScript> self = load("res://self_named.zv");
	ASSERT_TRUE(self.is_valid());
	EXPECT_FALSE(self->is_valid());
	EXPECT_TRUE(cap.has("Compile Error: Using own name in class file is not allowed (creates a cyclic reference)")) << cap.message();
}

TEST_F(ZVScriptLoading, CyclesAreReportedAsUnfinishedScripts) {
	dir.write("a.zv", "extends \"b.zv\"\n");
	dir.write("b.zv", "extends \"a.zv\"\n");
	dir.write("p.zv", "const Q = preload(\"q.zv\")\n");
	dir.write("q.zv", "const P = preload(\"p.zv\")\n");
	ErrorCapture cap;
	// Loading a.zv needs b.zv, and b.zv needs a.zv, which is still being loaded. The report
	// therefore names a.zv, the script the load began with, and the failure of b.zv makes a.zv
	// invalid too.
	const Ref<ZVScript> a = load("res://a.zv");
	ASSERT_TRUE(a.is_valid());
	EXPECT_FALSE(a->is_valid());
	EXPECT_TRUE(cap.has("Parse Error: Script not fully loaded (cyclic preload?): res://a.zv")) << cap.message();
	const Ref<ZVScript> p = load("res://p.zv");
	ASSERT_TRUE(p.is_valid());
	EXPECT_FALSE(p->is_valid());
	EXPECT_TRUE(cap.has("Parse Error: Could not fully preload the script, possible cyclic reference or compilation error. Use 'load()' instead if a cyclic reference is intended."))
			<< cap.message();
}

TEST_F(ZVScriptLoading, BrokenScriptsLoadInvalid) {
	dir.write("syntax.zv", "func f(:\n");
	dir.write("compile.zv", "func f():\n\tbreak\n");
	dir.write("uses.zv", "extends \"compile.zv\"\n");
	ErrorCapture cap;
	const Ref<ZVScript> syntax = load("res://syntax.zv");
	ASSERT_TRUE(syntax.is_valid());
	EXPECT_FALSE(syntax->is_valid());
	ASSERT_GE(cap.count(), 1u);
	EXPECT_EQ(cap.reports[0].function, "ZVScript::reload");
	EXPECT_EQ(cap.reports[0].type, ERR_HANDLER_SCRIPT);
	EXPECT_EQ(cap.message(0), "Parse Error: Expected identifier for argument.");
	cap.clear();
	const Ref<ZVScript> compile = load("res://compile.zv");
	ASSERT_TRUE(compile.is_valid());
	EXPECT_FALSE(compile->is_valid());
	EXPECT_EQ(cap.message(0), "Compile Error: 'break'' not within loop");
	cap.clear();
	// A base that parses but does not compile gives the same message as a cycle, so that text
	// alone does not tell a maintainer which of the two happened.
	const Ref<ZVScript> uses = load("res://uses.zv");
	ASSERT_TRUE(uses.is_valid());
	EXPECT_FALSE(uses->is_valid());
	EXPECT_TRUE(cap.has("Parse Error: Script not fully loaded (cyclic preload?): res://compile.zv")) << cap.message();
}

TEST_F(ZVScriptLoading, TokenisedFiles) {
	const String source = "extends Reference\nvar x = 1\nfunc f(a):\n\treturn a + x\n";
	const Vector<uint8_t> bytes = ZVScriptTokenizerBuffer::parse_code_string(source);
	ASSERT_FALSE(bytes.empty());
	// The size is passed explicitly because the tokenised form contains zero bytes, the first of
	// them in its version field; a plain C string would end there.
	dir.write("t.zvc", std::string(reinterpret_cast<const char *>(bytes.ptr()), size_t(bytes.size())));
	dir.write("t.zv", str(source));
	dir.write("empty.zvc", "");
	const Ref<ZVScript> from_bytes = load("res://t.zvc");
	const Ref<ZVScript> from_text = load("res://t.zv");
	ASSERT_TRUE(from_bytes.is_valid() && from_text.is_valid());
	EXPECT_TRUE(from_bytes->is_valid());
	const ZVScriptFunction *a = from_bytes->get_function("f");
	const ZVScriptFunction *b = from_text->get_function("f");
	ASSERT_TRUE(a && b);
	// Equal sizes are asserted first, because the loop indexes both code arrays with the size of
	// one.
	ASSERT_EQ(a->get_code_size(), b->get_code_size());
	for (int i = 0; i < a->get_code_size(); i++) {
		EXPECT_EQ(a->get_code()[i], b->get_code()[i]);
	}
	ErrorCapture cap;
	EXPECT_TRUE(load("res://empty.zvc").is_null());
	EXPECT_EQ(loader->get_resource_type("res://x.ZV"), "ZVScript");
	EXPECT_EQ(loader->get_resource_type("res://x.gd"), "");
	EXPECT_TRUE(loader->handles_type("Script"));
}

TEST_F(ZVScriptLoading, GlobalClassNameOfAFile) {
	dir.write("named.zv", "class_name Named, \"icons/n.png\"\nextends TestNode\nvar broken = undefined_name\n");
	dir.write("plain.zv", "var x\n");
	String base, icon;
	const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
	// Read from the syntax alone: the undeclared name does not matter here.
	EXPECT_EQ(language->get_global_class_name("res://named.zv", &base, &icon), "Named");
	EXPECT_EQ(base, "TestNode");
	EXPECT_EQ(icon, "res://icons/n.png");
	// A file without class_name gives an empty name but still sets the base: Reference, the
	// default, replaces the TestNode left by the previous call.
	EXPECT_EQ(language->get_global_class_name("res://plain.zv", &base, &icon), "");
	EXPECT_EQ(base, "Reference");
}
