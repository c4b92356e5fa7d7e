// ZVScriptLanguage: the language as the script server sees it, and the owner
// of the globals compiled code addresses directly: every global constant, the
// float constants, every engine class (as a ZVScriptNativeClass) and every
// engine singleton, each at a fixed index of one array, so that reading a
// global at run time is an array access.
#pragma once

#include "core/hash_map.h"
#include "core/os/mutex.h"
#include "core/script_language.h"
#include "core/vector.h"

class ZVScriptLanguage : public ScriptLanguage {
	static ZVScriptLanguage *singleton;

	HashMap<StringName, int> globals; // name -> index in global_array
	Vector<Variant> global_array;
	HashMap<StringName, Variant> named_globals;
	// "debug/settings/zvscript/max_call_stack", read at construction and by init.
	int max_call_stack = 1024;
	// The last break into a debugger.
	String debug_error;
	String debug_parse_error_file;
	int debug_parse_error_line = -1;
	uint64_t frame_count = 0;

	void _add_global(const StringName &p_name, const Variant &p_value);

public:
	// Guards the instance set of every script (insertions, removals, counts).
	Mutex lock;

	// Names the compiler and the machine look for, interned once.
	struct {
		StringName _init;
		StringName _notification;
		StringName _set;
		StringName _get;
		StringName _get_property_list;
		StringName _script_source;
	} strings;

	static ZVScriptLanguage *get_singleton() { return singleton; }

	String get_name() const override { return "ZVScript"; }
	String get_type() const override { return "ZVScript"; }
	String get_extension() const override { return "zv"; }

	// Fills the globals: engine constants, PI / TAU / INF / NAN, the engine
	// classes (a class registered as "_Name" is seen as Name), then the
	// engine singletons. Safe to call again: the table is rebuilt.
	void init() override;
	void finish() override;
	Error execute_file(const String &p_path) override { return OK; }

	// A new name takes the next index; an existing one keeps its index and
	// gets the new value.
	void add_global_constant(const StringName &p_name, const Variant &p_value) override;
	void add_named_global_constant(const StringName &p_name, const Variant &p_value) override;
	void remove_named_global_constant(const StringName &p_name) override;

	// --- the language's words and files --------------------------------------------
	void get_reserved_words(List<String> *p_words) const override;
	void get_comment_delimiters(List<String> *p_delimiters) const override;
	void get_string_delimiters(List<String> *p_delimiters) const override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	Ref<Script> get_template(const String &p_class_name, const String &p_base_class_name) const override;
	// Parses and checks without compiling.
	bool validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error, const String &p_path = "",
			List<String> *r_functions = nullptr, List<Warning> *r_warnings = nullptr, Set<int> *r_safe_lines = nullptr) const override;
	Script *create_script() const override;
	bool has_named_classes() const override { return false; }
	bool supports_builtin_mode() const override { return true; }
	bool can_inherit_from_file() override { return true; }
	int find_function(const String &p_function, const String &p_code) const override { return -1; }
	String make_function(const String &p_class, const String &p_name, const PoolStringArray &p_args) const override { return String(); }
	void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const override {}
	bool handles_global_class_type(const String &p_type) const override { return p_type == "ZVScript"; }
	// The class_name the file declares, with its base ("Reference" without
	// extends) and its icon made absolute.
	String get_global_class_name(const String &p_path, String *r_base_type = nullptr, String *r_icon_path = nullptr) const override;
	// The built-in functions, by name.
	void get_public_functions(List<MethodInfo> *p_functions) const override;
	void get_public_constants(List<std::pair<String, Variant>> *p_constants) const override;

	// The deepest chain of script calls on one thread: beyond it a call is a
	// script error that ends the chain (the native stack is never the limit).
	int get_max_call_stack() const { return max_call_stack; }
	// Once per frame: only counts.
	void frame() override { frame_count++; }
	uint64_t get_frame_count() const { return frame_count; }

	// --- debugging: no call levels are recorded in this configuration -----------------
	// Both record the error and break only when a script debugger exists and
	// the caller is the main thread; false otherwise.
	bool debug_break(const String &p_error, bool p_allow_continue = true);
	bool debug_break_parse(const String &p_file, int p_line, const String &p_error);
	String debug_get_error() const override { return debug_error; }
	int debug_get_stack_level_count() const override { return 0; }
	int debug_get_stack_level_line(int p_level) const override { return -1; }
	String debug_get_stack_level_function(int p_level) const override { return String(); }
	String debug_get_stack_level_source(int p_level) const override { return String(); }
	void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems = -1,
			int p_max_depth = -1) override {}
	void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems = -1,
			int p_max_depth = -1) override {}
	void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems = -1, int p_max_depth = -1) override {}
	String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems = -1, int p_max_depth = -1) override {
		return String();
	}

	void reload_all_scripts() override {}
	void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) override {}
	void profiling_start() override {}
	void profiling_stop() override {}
	int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }
	int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }

	const HashMap<StringName, int> &get_global_map() const { return globals; }
	const Variant *get_global_array() const { return global_array.ptr(); }
	int get_global_array_size() const { return global_array.size(); }
	// The global named p_name; false when there is none.
	bool get_global(const StringName &p_name, Variant &r_value) const;
	const HashMap<StringName, Variant> &get_named_globals() const { return named_globals; }
	void set_max_call_stack(int p_depth) { max_call_stack = MAX(p_depth, 1); }

	ZVScriptLanguage();
	~ZVScriptLanguage() override;
	ZVScriptLanguage(const ZVScriptLanguage &) = delete;
	ZVScriptLanguage &operator=(const ZVScriptLanguage &) = delete;
};
