// A script language that answers every required operation with nothing, so a
// test language overrides only what it examines.
#pragma once

#include "core/script_language.h"

// Holds no state, so instances share nothing and a derived language starts from the same fixed
// answers. Each method is marked override, so a changed signature in ScriptLanguage stops the
// build here instead of leaving a stub that is no longer called.
class StubScriptLanguage : public ScriptLanguage {
public:
	// Name, type and extension are the same for every derived class that keeps them, so a test
	// that must tell two languages apart has to override these.
	String get_name() const override { return "Stub"; }
	void init() override {}
	String get_type() const override { return "StubScript"; }
	String get_extension() const override { return "stub"; }
	Error execute_file(const String &p_path) override { return ERR_UNAVAILABLE; }
	void finish() override {}
	// Here and in the other list getters the caller's list is left as it was, not cleared, so
	// entries already in it stay.
	void get_reserved_words(List<String> *p_words) const override {}
	void get_comment_delimiters(List<String> *p_delimiters) const override {}
	void get_string_delimiters(List<String> *p_delimiters) const override {}
	Ref<Script> get_template(const String &p_class_name, const String &p_base_class_name) const override { return Ref<Script>(); }
	// Accepts any source. The error position, message and lists are not written, so a caller sees
	// in them only what it put there before the call.
	bool validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error, const String &p_path,
			List<String> *r_functions, List<Warning> *r_warnings, Set<int> *r_safe_lines) const override { return true; }
	// Creates nothing; a test that needs a script object has to override this, and get_template
	// likewise returns a null Ref.
	Script *create_script() const override { return nullptr; }
	bool has_named_classes() const override { return false; }
	bool supports_builtin_mode() const override { return false; }
	int find_function(const String &p_function, const String &p_code) const override { return -1; }
	String make_function(const String &p_class, const String &p_name, const PoolStringArray &p_args) const override { return String(); }
	void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const override {}
	void add_global_constant(const StringName &p_variable, const Variant &p_value) override {}
	String debug_get_error() const override { return String(); }
	// No stack levels, so no level is valid to ask about; the getters below still answer any
	// level, with -1 for the line.
	int debug_get_stack_level_count() const override { return 0; }
	int debug_get_stack_level_line(int p_level) const override { return -1; }
	String debug_get_stack_level_function(int p_level) const override { return String(); }
	String debug_get_stack_level_source(int p_level) const override { return String(); }
	void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems,
			int p_max_depth) override {}
	void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems,
			int p_max_depth) override {}
	void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems, int p_max_depth) override {}
	String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems, int p_max_depth) override {
		return String();
	}
	void reload_all_scripts() override {}
	void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) override {}
	void get_recognized_extensions(List<String> *p_extensions) const override {}
	void get_public_functions(List<MethodInfo> *p_functions) const override {}
	void get_public_constants(List<std::pair<String, Variant>> *p_constants) const override {}
	void profiling_start() override {}
	void profiling_stop() override {}
	// Zero entries filled: p_info_arr is left untouched, so its contents must not be read.
	int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }
	int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) override { return 0; }
};
