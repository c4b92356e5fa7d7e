// The language as the engine sees it: the global table (engine constants, the float
// constants, engine classes without their leading "_", singletons; a name keeps its index
// when its value is replaced), named globals, the fixed word lists, the built-in function
// list, the call-stack setting and the debugger hooks without a debugger.
#include "core/class_db.h"
#include "core/engine.h"
#include "core/global_constants.h"
#include "core/project_settings.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_native_class.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;

namespace {

std::vector<std::string> strings_of(const List<String> &p_list) {
	std::vector<std::string> out;
	for (const List<String>::Element *E = p_list.front(); E; E = E->next()) {
		out.push_back(str(E->get()));
	}
	return out;
}

} // namespace

TEST(ZVScriptLanguage, GlobalTable) {
	setup();
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	ASSERT_TRUE(lang);
	const HashMap<StringName, int> &globals = lang->get_global_map();

	// Engine constants first, in their table's order, then the four float constants.
	ASSERT_GT(GlobalConstants::get_global_constant_count(), 0);
	const StringName first = GlobalConstants::get_global_constant_name(0);
	ASSERT_TRUE(globals.has(first));
	EXPECT_EQ(globals.get(first), 0);
	Variant v;
	ASSERT_TRUE(lang->get_global("PI", v));
	EXPECT_EQ(v, Variant(3.141592653589793));
	ASSERT_TRUE(lang->get_global("TAU", v));
	EXPECT_EQ(v, Variant(6.283185307179586));
	EXPECT_GT(globals.get("PI"), globals.get(first));
	EXPECT_EQ(globals.get("TAU"), globals.get("PI") + 1);

	// Classes are native class handles, seen without a leading "_".
	ASSERT_TRUE(lang->get_global("TestNode", v));
	const Ref<ZVScriptNativeClass> handle = v;
	ASSERT_TRUE(handle.is_valid());
	EXPECT_EQ(handle->get_name(), StringName("TestNode"));
	ASSERT_TRUE(lang->get_global("File", v));
	EXPECT_EQ(Ref<ZVScriptNativeClass>(v)->get_name(), StringName("_File"));
	EXPECT_FALSE(globals.has("_File"));

	// A replaced value keeps its index (compiled code addresses it there); a new name takes the next.
	const int size = lang->get_global_array_size();
	lang->add_global_constant("LanguageTestGlobal", 1);
	const int index = globals.get("LanguageTestGlobal");
	EXPECT_EQ(index, size);
	lang->add_global_constant("LanguageTestGlobal", "two");
	EXPECT_EQ(globals.get("LanguageTestGlobal"), index);
	EXPECT_EQ(lang->get_global_array()[index], Variant("two"));
	EXPECT_EQ(lang->get_global_array_size(), size + 1);
}

TEST(ZVScriptLanguage, NamedGlobals) {
	setup();
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	lang->add_named_global_constant("Named", 5);
	EXPECT_EQ(lang->get_named_globals().get("Named"), Variant(5));
	lang->remove_named_global_constant("Named");
	EXPECT_FALSE(lang->get_named_globals().has("Named"));
	ErrorCapture cap;
	lang->remove_named_global_constant("Named");
	EXPECT_TRUE(cap.has("Condition ' !named_globals.has(p_name) ' is true."));
}

TEST(ZVScriptLanguage, WordsAndFunctions) {
	setup();
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	EXPECT_EQ(str(lang->get_name()), "ZVScript");
	EXPECT_EQ(str(lang->get_type()), "ZVScript");
	EXPECT_EQ(str(lang->get_extension()), "zv");
	List<String> words;
	lang->get_reserved_words(&words);
	const std::vector<std::string> w = strings_of(words);
	ASSERT_EQ(w.size(), 53u);
	EXPECT_EQ(w.front(), "and");
	EXPECT_EQ(w.back(), "puppetsync");
	List<String> delimiters;
	lang->get_string_delimiters(&delimiters);
	EXPECT_EQ(strings_of(delimiters), (std::vector<std::string>{ "\" \"", "' '", "\"\"\" \"\"\"" }));
	List<String> comments;
	lang->get_comment_delimiters(&comments);
	EXPECT_EQ(strings_of(comments), (std::vector<std::string>{ "#" }));
	List<String> extensions;
	lang->get_recognized_extensions(&extensions);
	EXPECT_EQ(strings_of(extensions), (std::vector<std::string>{ "zv" }));
	EXPECT_TRUE(lang->handles_global_class_type("ZVScript"));
	EXPECT_FALSE(lang->handles_global_class_type("Script"));

	List<MethodInfo> functions;
	lang->get_public_functions(&functions);
	ASSERT_EQ(functions.size(), 82);
	EXPECT_EQ(str(functions.front()->get().name), "sin");
	EXPECT_EQ(str(functions.back()->get().name), "is_instance_valid");
}

TEST(ZVScriptLanguage, CallStackSettingAndDebuggerHooks) {
	setup();
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	EXPECT_GE(lang->get_max_call_stack(), 1);
	// No debugger here: the hooks record nothing and say so.
	EXPECT_FALSE(lang->debug_break("an error"));
	EXPECT_FALSE(lang->debug_break_parse("res://x.zv", 3, "Parser Error: x"));
	EXPECT_EQ(str(lang->debug_get_error()), "");
	EXPECT_EQ(lang->debug_get_stack_level_count(), 0);
	const uint64_t frames = lang->get_frame_count();
	lang->frame();
	EXPECT_EQ(lang->get_frame_count(), frames + 1);
}
