// The language's global table.
#include "modules/zvscript/zvscript_language.h"

#include "core/class_db.h"
#include "core/engine.h"
#include "core/global_constants.h"
#include "core/math/math_defs.h"
#include "core/os/file_access.h"
#include "core/os/thread.h"
#include "core/project_settings.h"
#include "core/script_debugger.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_functions.h"
#include "modules/zvscript/zvscript_native_class.h"
#include "modules/zvscript/zvscript_parser.h"

// Keeps the table of global names that compiled code reads by index, and answers the script
// server's questions about words, files and scripts. The constructor interns the special method
// names and registers the call depth setting; init then rebuilds the table, and finish empties it
// together with the named globals. A name maps to a position in global_array, and _add_global is
// the one place here that extends both containers, which keeps them in step. Questions about
// script text go through a local ZVScriptParser, whose result is read before it is destroyed.
ZVScriptLanguage *ZVScriptLanguage::singleton = nullptr;

ZVScriptLanguage::ZVScriptLanguage() {
	// A second instance reports an error and leaves before it sets anything, so the first stays
	// the singleton. The destructor makes the same distinction and clears the pointer only when it
	// points to the object being destroyed.
	ERR_FAIL_COND(singleton);
	singleton = this;
	strings._init = StaticCString::create("_init");
	strings._notification = StaticCString::create("_notification");
	strings._set = StaticCString::create("_set");
	strings._get = StaticCString::create("_get");
	strings._get_property_list = StaticCString::create("_get_property_list");
	strings._script_source = StaticCString::create("script/source");

	if (ProjectSettings::get_singleton()) {
		// A project without the setting gets 1024, and the setter raises anything below 1 to 1.
		// The settings object may be missing here; then the member's initial value stands until
		// init reads the setting.
		set_max_call_stack(GLOBAL_DEF("debug/settings/zvscript/max_call_stack", 1024));
		ProjectSettings::get_singleton()->set_custom_property_info("debug/settings/zvscript/max_call_stack",
				PropertyInfo(Variant::INT, "debug/settings/zvscript/max_call_stack", PROPERTY_HINT_RANGE, "1024,4096,1,or_greater"));
	}
}

bool ZVScriptLanguage::debug_break(const String &p_error, bool p_allow_continue) {
	ScriptDebugger *debugger = ScriptDebugger::get_singleton();
	// Nothing is recorded unless a debugger exists and the main thread asks, so after false
	// debug_error still holds the previous message. On success the text is stored before the
	// debugger is told, so that debug_get_error already returns it.
	if (!debugger || Thread::get_caller_id() != Thread::get_main_id()) {
		return false;
	}
	debug_error = p_error;
	debugger->set_break_language(this);
	return true;
}

bool ZVScriptLanguage::debug_break_parse(const String &p_file, int p_line, const String &p_error) {
	ScriptDebugger *debugger = ScriptDebugger::get_singleton();
	if (!debugger || Thread::get_caller_id() != Thread::get_main_id()) {
		return false;
	}
	debug_parse_error_file = p_file;
	debug_parse_error_line = p_line;
	debug_error = p_error;
	debugger->set_break_language(this);
	return true;
}

ZVScriptLanguage::~ZVScriptLanguage() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void ZVScriptLanguage::_add_global(const StringName &p_name, const Variant &p_value) {
	const int *idx = globals.getptr(p_name);
	if (idx) {
		global_array.write(*idx) = p_value;
		return;
	}
	// The size before the push is the index the value will get: with three entries the name maps
	// to 3 and the value lands in global_array[3]. With the two statements swapped the index would
	// be one too high.
	globals.insert(p_name, global_array.size());
	global_array.push_back(p_value);
}

void ZVScriptLanguage::add_global_constant(const StringName &p_name, const Variant &p_value) {
	_add_global(p_name, p_value);
}

void ZVScriptLanguage::add_named_global_constant(const StringName &p_name, const Variant &p_value) {
	// Named globals live in a map of their own: they get no index, get_global does not find them,
	// and init leaves them alone.
	named_globals.insert(p_name, p_value);
}

void ZVScriptLanguage::remove_named_global_constant(const StringName &p_name) {
	ERR_FAIL_COND(!named_globals.has(p_name));
	named_globals.erase(p_name);
}

bool ZVScriptLanguage::get_global(const StringName &p_name, Variant &r_value) const {
	const int *idx = globals.getptr(p_name);
	if (!idx) {
		return false;
	}
	r_value = global_array[*idx];
	return true;
}

void ZVScriptLanguage::init() {
	if (ProjectSettings::get_singleton()) {
		set_max_call_stack(int(GLOBAL_GET("debug/settings/zvscript/max_call_stack")));
	}
	globals.clear();
	global_array.clear();

	for (int i = 0; i < GlobalConstants::get_global_constant_count(); i++) {
		_add_global(StaticCString::create(GlobalConstants::get_global_constant_name(i)), GlobalConstants::get_global_constant_value(i));
	}

	_add_global("PI", Math_PI);
	_add_global("TAU", Math_TAU);
	_add_global("INF", Math_INF);
	_add_global("NAN", Math_NAN);

	List<StringName> classes;
	ClassDB::get_class_list(&classes);
	for (const List<StringName>::Element *E = classes.front(); E; E = E->next()) {
		const StringName &cls = E->get();
		String visible = cls;
		if (visible.begins_with("_")) {
			visible = visible.substr(1, visible.length() - 1);
		}
		const StringName name = visible;
		// A name already taken by a constant stays with it. The singletons below have no such
		// test: one that shares its name with a class overwrites the handle in the same slot, so
		// the name then yields the singleton.
		if (globals.has(name)) {
			continue;
		}
		// The handle keeps cls, the registered name, because ClassDB looks the class up by it;
		// only the key in the table loses its underscore.
		Ref<ZVScriptNativeClass> nc = memnew(ZVScriptNativeClass(cls));
		_add_global(name, nc);
	}

	if (Engine::get_singleton()) {
		const Vector<Engine::Singleton> &singletons = Engine::get_singleton()->get_singletons();
		for (int i = 0; i < singletons.size(); i++) {
			_add_global(singletons[i].name, singletons[i].ptr);
		}
	}
}

void ZVScriptLanguage::finish() {
	// The native class handles and singleton values go before the class registry does.
	globals.clear();
	global_array.clear();
	named_globals.clear();
}

// --- words and files -------------------------------------------------------------------

void ZVScriptLanguage::get_reserved_words(List<String> *p_words) const {
	static const char *const words[] = {
		"and", "in", "not", "or", "false", "float", "int", "bool", "null", "PI", "TAU", "INF", "NAN", "self", "true", "void",
		"as", "assert", "breakpoint", "class", "class_name", "extends", "is", "func", "preload", "setget", "signal", "tool",
		"yield", "const", "enum", "export", "onready", "static", "var", "break", "continue", "if", "elif", "else", "for",
		"pass", "return", "match", "while", "remote", "sync", "master", "puppet", "slave", "remotesync", "mastersync",
		"puppetsync"
	};
	for (const char *w : words) {
		p_words->push_back(w);
	}
}

void ZVScriptLanguage::get_comment_delimiters(List<String> *p_delimiters) const {
	p_delimiters->push_back("#");
}

void ZVScriptLanguage::get_string_delimiters(List<String> *p_delimiters) const {
	// The opening and closing marks share one entry, separated by a space.
	p_delimiters->push_back("\" \"");
	p_delimiters->push_back("' '");
	p_delimiters->push_back("\"\"\" \"\"\"");
}

void ZVScriptLanguage::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("zv");
}

Ref<Script> ZVScriptLanguage::get_template(const String &p_class_name, const String &p_base_class_name) const {
	Ref<ZVScript> script;
	script.instance();
	script->set_source_code("extends " + p_base_class_name + "\n\nfunc _ready():\n\tpass\n");
	return script;
}

Script *ZVScriptLanguage::create_script() const {
	return memnew(ZVScript);
}

bool ZVScriptLanguage::validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error, const String &p_path,
		List<String> *r_functions, List<Warning> *r_warnings, Set<int> *r_safe_lines) const {
	ZVScriptParser parser;
	// The error outputs are written on failure only, so a caller must look at the return value
	// first.
	if (parser.parse(p_script, p_path.get_base_dir(), true, p_path) != OK) {
		r_line_error = parser.get_error_line();
		r_col_error = parser.get_error_column();
		r_test_error = parser.get_error();
		return false;
	}
	return true;
}

void ZVScriptLanguage::get_public_functions(List<MethodInfo> *p_functions) const {
	for (int i = 0; i < ZVScriptFunctions::FUNC_MAX; i++) {
		MethodInfo mi;
		mi.name = ZVScriptFunctions::get_func_name(ZVScriptFunctions::Function(i));
		p_functions->push_back(mi);
	}
}

void ZVScriptLanguage::get_public_constants(List<std::pair<String, Variant>> *p_constants) const {
	p_constants->push_back({ "PI", Math_PI });
	p_constants->push_back({ "TAU", Math_TAU });
	p_constants->push_back({ "INF", Math_INF });
	p_constants->push_back({ "NAN", Math_NAN });
}

String ZVScriptLanguage::get_global_class_name(const String &p_path, String *r_base_type, String *r_icon_path) const {
	Error err = OK;
	const String source = FileAccess::get_file_as_string(p_path, &err);
	if (err != OK) {
		return String();
	}
	ZVScriptParser parser;
	// The last argument asks for syntax only, so the parser skips its checks: a class name needs
	// no more than the tree.
	if (parser.parse(source, p_path.get_base_dir(), true, p_path, false, true) != OK) {
		return String();
	}
	const ZVScriptParser::Node *root = parser.get_parse_tree();
	if (!root || root->type != ZVScriptParser::Node::TYPE_CLASS) {
		return String();
	}
	const ZVScriptParser::ClassNode *c = static_cast<const ZVScriptParser::ClassNode *>(root);
	// Without extends the base is Reference, `extends Node` gives Node, and a path or a dotted
	// name such as A.B gives an empty string, since neither is a single class name.
	if (r_base_type) {
		*r_base_type = !c->extends_used ? String("Reference") : (c->extends_file.empty() && c->extends_class.size() == 1 ? String(c->extends_class[0]) : String());
	}
	// A relative icon path starts from the script's folder: for a script in a/b the icon ../i.png
	// becomes a/i.png. Both outputs are filled even when the file declares no class_name and the
	// returned name is empty.
	if (r_icon_path) {
		*r_icon_path = c->icon_path.empty() || c->icon_path.is_abs_path() ? c->icon_path : p_path.get_base_dir().plus_file(c->icon_path).simplify_path();
	}
	return c->classname_used ? String(c->name) : String();
}
