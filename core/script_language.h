// The script plug-in interfaces: a ScriptLanguage per language, a Script per
// script resource, a ScriptInstance per object with a script attached. Object
// routes dynamic calls, properties, notifications and reference-count events
// through its ScriptInstance; the core knows languages only through these.
#pragma once

#include "core/map.h"
#include "core/reference.h"
#include "core/set.h"

#include <utility>

class ScriptInstance;
class ScriptLanguage;

// The table of registered languages. A language's position is its index, which
// also selects its slot in every object's instance bindings.
class ScriptServer {
	enum {
		MAX_LANGUAGES = 16
	};

	static ScriptLanguage *_languages[MAX_LANGUAGES];
	static int _language_count;
	static bool scripting_enabled;
	static bool languages_finished;

public:
	static void register_language(ScriptLanguage *p_language);
	// The last language takes the removed one's index.
	static void unregister_language(ScriptLanguage *p_language);
	static ScriptLanguage *get_language(int p_idx);
	static int get_language_count() { return _language_count; }

	static void set_scripting_enabled(bool p_enabled) { scripting_enabled = p_enabled; }
	static bool is_scripting_enabled() { return scripting_enabled; }

	// Calls init() on every language, in registration order (start-up, once the modules registered theirs).
	static void init_languages();
	// Calls finish() on every language; from then on dying objects no longer ask
	// languages to free their bindings.
	static void finish_languages();
	static bool are_languages_finished() { return languages_finished; }
};

class Script : public Reference {
	ZCLASS(Script, Reference);

	bool _instance_has_bind(Object *p_object) const { return p_object && instance_has(p_object); }

protected:
	static void _bind_methods();

public:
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
	virtual void _placeholder_erased(ScriptInstance *p_placeholder) {}
};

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

	virtual Ref<Script> get_script() const = 0;
	virtual bool is_placeholder() const { return false; }
	virtual void property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid);
	virtual Variant property_get_fallback(const StringName &p_name, bool *r_valid);
	virtual ScriptLanguage *get_language() = 0;

	virtual ~ScriptInstance() {}
};

// A language as the object model sees it; compilation, debugging and profiling
// hooks join this interface with the script server.
class ScriptLanguage {
public:
	virtual String get_name() const = 0;
	virtual void init() = 0;
	virtual void finish() = 0;

	// Per-object data a language keeps beside an object, made on first request.
	virtual void *alloc_instance_binding_data(Object *p_object) { return nullptr; }
	virtual void free_instance_binding_data(void *p_data) {}
	virtual void refcount_incremented_instance_binding(Object *p_object) {}
	// False keeps the object alive.
	virtual bool refcount_decremented_instance_binding(Object *p_object) { return true; }

	virtual void thread_enter() {}
	virtual void thread_exit() {}
	virtual void frame() {}

	virtual ~ScriptLanguage() {}
};
