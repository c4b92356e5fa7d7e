// The script plug-in interfaces: a ScriptLanguage per language, a Script per
// script resource, a ScriptInstance per object with a script attached. Object
// routes dynamic calls, properties, notifications and reference-count events
// through its ScriptInstance; the core knows languages only through these and
// through ScriptServer, the table of languages and of global script classes.
#pragma once

#include "core/io/rpc_mode.h"
#include "core/resource.h"

#include <atomic>
#include <utility>

class PlaceHolderScriptInstance;
class ScriptInstance;
class ScriptLanguage;

// Static state only. The language table is written at start-up and shutdown on
// the main thread and read from any thread (engine threads that start while the
// modules register languages run the per-thread hooks), so its slots are
// atomic. The global class table is written at start-up and shutdown too and
// read by loading threads while they compile. Neither takes a lock.
class ScriptServer {
	enum {
		MAX_LANGUAGES = 16
	};

	struct GlobalScriptClass {
		StringName language;
		String path;
		StringName base;
	};

	static std::atomic<ScriptLanguage *> _languages[MAX_LANGUAGES];
	static std::atomic<int> _language_count;
	static bool scripting_enabled;
	static bool reload_scripts_on_save;
	static bool languages_finished;
	static HashMap<StringName, GlobalScriptClass> global_classes;

public:
	static void register_language(ScriptLanguage *p_language);
	// The last language takes the removed one's index.
	static void unregister_language(ScriptLanguage *p_language);
	static ScriptLanguage *get_language(int p_idx);
	static int get_language_count() { return _language_count.load(std::memory_order_acquire); }

	static void set_scripting_enabled(bool p_enabled) { scripting_enabled = p_enabled; }
	static bool is_scripting_enabled() { return scripting_enabled; }
	static void set_reload_scripts_on_save(bool p_enable) { reload_scripts_on_save = p_enable; }
	static bool is_reload_scripts_on_save_enabled() { return reload_scripts_on_save; }

	// Every engine thread calls these around its function (the thread layer's hooks).
	static void thread_enter();
	static void thread_exit();

	// Reads the global classes from the project settings, then calls init() on
	// every language, in registration order.
	static void init_languages();
	// Calls finish() on every language and forgets the global classes; from then
	// on dying objects no longer ask languages to free their bindings.
	static void finish_languages();
	static bool are_languages_finished() { return languages_finished; }

	// --- global script classes: script classes known by a name of their own --------
	static void global_classes_clear();
	// Inserts or replaces.
	static void add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path);
	static void remove_global_class(const StringName &p_class);
	static bool is_global_class(const StringName &p_class);
	static StringName get_global_class_language(const StringName &p_class);
	static String get_global_class_path(const String &p_class);
	static StringName get_global_class_base(const String &p_class);
	// Appends every name, sorted by its text.
	static void get_global_class_list(List<StringName> *r_global_classes);
	// Into "_global_script_classes" (an Array of Dictionary with the keys "class",
	// "language", "path", "base", in list order), then saves the project settings.
	static void save_global_classes();
};

class Script : public Resource {
	ZCLASS(Script, Resource);

	bool _instance_has_bind(Object *p_object) const { return p_object && instance_has(p_object); }

protected:
	// The debugger breaks in the language of the newest script.
	void _notification(int p_what);
	static void _bind_methods();

public:
	// Saved as "Script" whatever its language.
	String get_save_class() const override { return "Script"; }
	// A script file is compiled, not re-read property by property.
	bool editor_can_reload_from_file() override { return false; }

	virtual void _placeholder_erased(PlaceHolderScriptInstance *p_placeholder) {}

	virtual bool can_instance() const = 0;
	virtual Ref<Script> get_base_script() const = 0;
	// The engine class the script extends at its root.
	virtual StringName get_instance_base_type() const = 0;
	virtual ScriptInstance *instance_create(Object *p_this) = 0;
	virtual ScriptInstance *placeholder_instance_create(Object *p_this) { return nullptr; }
	virtual bool instance_has(const Object *p_this) const = 0;

	virtual bool has_source_code() const = 0;
	virtual String get_source_code() const = 0;
	virtual void set_source_code(const String &p_code) = 0;
	virtual Error reload(bool p_keep_state = false) = 0;

	virtual bool has_method(const StringName &p_method) const = 0;
	virtual MethodInfo get_method_info(const StringName &p_method) const = 0;
	virtual bool is_tool() const = 0;
	virtual bool is_valid() const = 0;
	virtual ScriptLanguage *get_language() const = 0;

	virtual bool has_script_signal(const StringName &p_signal) const = 0;
	virtual void get_script_signal_list(List<MethodInfo> *r_signals) const = 0;
	virtual bool get_property_default_value(const StringName &p_property, Variant &r_value) const = 0;
	virtual void update_exports() {}
	virtual void get_script_method_list(List<MethodInfo> *p_list) const = 0;
	virtual void get_script_property_list(List<PropertyInfo> *p_list) const = 0;
	virtual int get_member_line(const StringName &p_member) const { return -1; }
	virtual void get_constants(Map<StringName, Variant> *p_constants) {}
	virtual void get_members(Set<StringName> *p_members) {}
	virtual bool is_placeholder_fallback_enabled() const { return false; }
};

// Owned by the object it is attached to, which deletes it.
class ScriptInstance {
public:
	virtual bool set(const StringName &p_name, const Variant &p_value) = 0;
	virtual bool get(const StringName &p_name, Variant &r_ret) const = 0;
	virtual void get_property_list(List<PropertyInfo> *p_properties) const = 0;
	virtual Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const = 0;
	virtual Object *get_owner() { return nullptr; }
	// (name, value) of every stored property whose get succeeds, in property-list order.
	virtual void get_property_state(List<std::pair<StringName, Variant>> &r_state);

	virtual void get_method_list(List<MethodInfo> *p_list) const = 0;
	virtual bool has_method(const StringName &p_method) const = 0;
	// The leading values up to the first NIL one; the call error is dropped.
	virtual Variant call(const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	virtual Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) = 0;
	virtual void call_multilevel(const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	// From the most-derived script level towards its bases; one level by default.
	virtual void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount);
	// From the root base script towards the most-derived one; one level by default.
	virtual void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount);
	virtual void notification(int p_notification) = 0;

	virtual void refcount_incremented() {}
	// False keeps the object alive.
	virtual bool refcount_decremented() { return true; }
	// False when neither hook above is overridden: counting the owner then
	// skips the calls, which sit on the path of every copy of its value.
	bool wants_refcount_hooks() const { return refcount_hooks; }

	virtual Ref<Script> get_script() const = 0;
	virtual bool is_placeholder() const { return false; }
	// Tried by Object::set and Object::get when nothing else took the name.
	virtual void property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid);
	virtual Variant property_get_fallback(const StringName &p_name, bool *r_valid);

	virtual RPCMode get_rpc_mode(const StringName &p_method) const = 0;
	virtual RPCMode get_rset_mode(const StringName &p_variable) const = 0;

	virtual ScriptLanguage *get_language() = 0;
	virtual ~ScriptInstance() {}

protected:
	// Cleared by an instance that keeps the default refcount hooks.
	bool refcount_hooks = true;
};

// One object per language, registered with the ScriptServer at start-up; a
// plain class, not an Object. Operations without a body are what every
// language must provide; the others have the defaults given here.
class ScriptLanguage {
public:
	struct StackInfo {
		String file;
		String func;
		int line = 0;
	};

	// One function's figures, in microseconds.
	struct ProfilingInfo {
		StringName signature;
		uint64_t call_count = 0;
		uint64_t total_time = 0;
		uint64_t self_time = 0;
	};

	struct Warning {
		int line = 0;
		int code = 0;
		String string_code;
		String message;
	};

	enum LookupResultType {
		LOOKUP_RESULT_SCRIPT_LOCATION,
		LOOKUP_RESULT_CLASS,
		LOOKUP_RESULT_CLASS_CONSTANT,
		LOOKUP_RESULT_CLASS_PROPERTY,
		LOOKUP_RESULT_CLASS_METHOD,
		LOOKUP_RESULT_CLASS_ENUM,
		LOOKUP_RESULT_CLASS_TBD_GLOBALSCOPE,
		LOOKUP_RESULT_MAX
	};

	struct LookupResult {
		LookupResultType type = LOOKUP_RESULT_SCRIPT_LOCATION;
		Ref<Script> script;
		String class_name;
		String class_member;
		String class_path;
		int location = -1;
	};

	// The name GlobalScriptClass records carry.
	virtual String get_name() const = 0;
	// After every language is registered and the global classes are read.
	virtual void init() = 0;
	// The class name of this language's script resources.
	virtual String get_type() const = 0;
	virtual String get_extension() const = 0;
	virtual Error execute_file(const String &p_path) = 0;
	virtual void finish() = 0;

	// --- editing ------------------------------------------------------------------
	virtual void get_reserved_words(List<String> *p_words) const = 0;
	virtual void get_comment_delimiters(List<String> *p_delimiters) const = 0;
	// Each entry an opening and a closing delimiter separated by a space.
	virtual void get_string_delimiters(List<String> *p_delimiters) const = 0;
	virtual Ref<Script> get_template(const String &p_class_name, const String &p_base_class_name) const = 0;
	virtual void make_template(const String &p_class_name, const String &p_base_class_name, Ref<Script> &p_script) {}
	virtual bool is_using_templates() { return false; }
	// Checks source without making a script of it.
	virtual bool validate(const String &p_script, int &r_line_error, int &r_col_error, String &r_test_error,
			const String &p_path = "", List<String> *r_functions = nullptr, List<Warning> *r_warnings = nullptr,
			Set<int> *r_safe_lines = nullptr) const = 0;
	// The error text for an unusable script path; empty when it is fine.
	virtual String validate_path(const String &p_path) const { return String(); }
	virtual Script *create_script() const = 0;
	virtual bool has_named_classes() const = 0;
	// Scripts may live inside another resource file.
	virtual bool supports_builtin_mode() const = 0;
	virtual bool can_inherit_from_file() { return false; }
	virtual int find_function(const String &p_function, const String &p_code) const = 0;
	virtual String make_function(const String &p_class, const String &p_name, const PoolStringArray &p_args) const = 0;
	virtual Error open_in_external_editor(const Ref<Script> &p_script, int p_line, int p_col) { return ERR_UNAVAILABLE; }
	virtual bool overrides_external_editor() { return false; }
	virtual Error complete_code(const String &p_code, const String &p_path, Object *p_owner, List<String> *r_options,
			bool &r_force, String &r_call_hint) { return ERR_UNAVAILABLE; }
	virtual Error lookup_code(const String &p_code, const String &p_symbol, const String &p_path, Object *p_owner,
			LookupResult &r_result) { return ERR_UNAVAILABLE; }
	virtual void auto_indent_code(String &p_code, int p_from_line, int p_to_line) const = 0;

	// --- globals (autoloads, engine singletons) -----------------------------------
	virtual void add_global_constant(const StringName &p_variable, const Variant &p_value) = 0;
	virtual void add_named_global_constant(const StringName &p_name, const Variant &p_value) {}
	virtual void remove_named_global_constant(const StringName &p_name) {}

	// --- per thread ---------------------------------------------------------------
	virtual void thread_enter() {}
	virtual void thread_exit() {}

	// --- debugging ----------------------------------------------------------------
	virtual String debug_get_error() const = 0;
	virtual int debug_get_stack_level_count() const = 0;
	virtual int debug_get_stack_level_line(int p_level) const = 0;
	virtual String debug_get_stack_level_function(int p_level) const = 0;
	virtual String debug_get_stack_level_source(int p_level) const = 0;
	virtual void debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values,
			int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual void debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values,
			int p_max_subitems = -1, int p_max_depth = -1) = 0;
	virtual ScriptInstance *debug_get_stack_level_instance(int p_level) { return nullptr; }
	virtual void debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems = -1,
			int p_max_depth = -1) = 0;
	virtual String debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems = -1,
			int p_max_depth = -1) = 0;
	// The calling thread's script call stack, innermost first.
	virtual Vector<StackInfo> debug_get_current_stack_info() { return Vector<StackInfo>(); }

	virtual void reload_all_scripts() = 0;
	virtual void reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) = 0;

	// --- what the language offers -------------------------------------------------
	virtual void get_recognized_extensions(List<String> *p_extensions) const = 0;
	virtual void get_public_functions(List<MethodInfo> *p_functions) const = 0;
	virtual void get_public_constants(List<std::pair<String, Variant>> *p_constants) const = 0;

	// --- profiling ----------------------------------------------------------------
	virtual void profiling_start() = 0;
	virtual void profiling_stop() = 0;
	// The number of records written.
	virtual int profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) = 0;
	// The number of records written, for the last frame.
	virtual int profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) = 0;

	// --- per-object bindings ------------------------------------------------------
	// Made on first request; null means no binding.
	virtual void *alloc_instance_binding_data(Object *p_object) { return nullptr; }
	virtual void free_instance_binding_data(void *p_data) {}
	virtual void refcount_incremented_instance_binding(Object *p_object) {}
	// False keeps the object alive.
	virtual bool refcount_decremented_instance_binding(Object *p_object) { return true; }

	// Once per frame.
	virtual void frame() {}

	virtual bool handles_global_class_type(const String &p_type) const { return false; }
	// The global class the script file at p_path declares; empty when none.
	virtual String get_global_class_name(const String &p_path, String *r_base_type = nullptr, String *r_icon_path = nullptr) const {
		return String();
	}

	virtual ~ScriptLanguage() {}
};

// Stands in for a script that cannot run here: keeps the script's property
// values so they survive until it can, and answers no calls.
class PlaceHolderScriptInstance : public ScriptInstance {
	Object *owner;
	List<PropertyInfo> properties;
	Map<StringName, Variant> values;
	Map<StringName, Variant> constants;
	ScriptLanguage *language;
	Ref<Script> script;

public:
	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override;
	Object *get_owner() override { return owner; }

	void get_method_list(List<MethodInfo> *p_list) const override;
	bool has_method(const StringName &p_method) const override;
	using ScriptInstance::call;
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	void notification(int p_notification) override {}

	Ref<Script> get_script() const override { return script; }
	bool is_placeholder() const override { return true; }
	// With the script's fallback on, unknown names are kept (and listed) all the same.
	void property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid) override;
	Variant property_get_fallback(const StringName &p_name, bool *r_valid) override;

	RPCMode get_rpc_mode(const StringName &p_method) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &p_variable) const override { return RPC_MODE_DISABLED; }
	ScriptLanguage *get_language() override { return language; }

	// The script's current properties and their values; values of properties
	// that kept their type are kept.
	void update(const List<PropertyInfo> &p_properties, const Map<StringName, Variant> &p_values);

	PlaceHolderScriptInstance(ScriptLanguage *p_language, Ref<Script> p_script, Object *p_owner);
	~PlaceHolderScriptInstance() override;
};
