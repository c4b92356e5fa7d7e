// ZVScript: one compiled ZVScript class, the main class of a file or one of
// its inner classes. The compiler fills it: the member index table (inherited
// members keep their base's numbers, so an instance's member array is indexed
// the same way by every level of the chain), constants, signals, functions
// and the initializer. A file's inner classes hang below its main script as
// subclasses and as constants of their enclosing class.
#pragma once

#include "core/hash_map.h"
#include "core/script_language.h"
#include "core/set.h"
#include "modules/zvscript/zvscript_data_type.h"
#include "modules/zvscript/zvscript_native_class.h"

class ZVScriptFunction;
class ZVScriptInstance;

class ZVScript : public Script {
	ZCLASS(ZVScript, Script);

public:
	struct MemberInfo {
		int index = 0;
		StringName setter;
		StringName getter;
		int rpc_mode = 0; // the multiplayer layer's values
		ZVScriptDataType data_type;
	};

private:
	friend class ZVScriptCompiler;

	bool tool = false;
	bool valid = false;

	// Only on the script that extends an engine class directly.
	Ref<ZVScriptNativeClass> native;
	Ref<ZVScript> base;
	ZVScript *_base = nullptr;
	// The enclosing script of an inner class. It holds this one, not the
	// other way round (a counted link both ways would never be freed), so it
	// is known by id too: one that is gone is never followed.
	ZVScript *_owner = nullptr;
	ObjectID owner_id = 0;
	// When the base is an inner class of another file: that file's main
	// script, which the base's code reaches for its outer constants.
	Ref<ZVScript> base_root;
	StringName script_class_name; // the inner class's name; the class_name of a main script, if any

	HashMap<StringName, MemberInfo> member_indices; // inherited members included
	Set<StringName> members; // declared in this class
	HashMap<StringName, PropertyInfo> member_info; // declared in this class, in declaration order
	HashMap<StringName, Variant> member_default_values;
	HashMap<StringName, Variant> constants;
	HashMap<StringName, ZVScriptFunction *> member_functions;
	HashMap<StringName, Vector<StringName>> _signals;
	HashMap<StringName, Ref<ZVScript>> subclasses;
	ZVScriptFunction *initializer = nullptr;

	String source;
	String path; // the file the script came from, used in messages

	// The objects that have an instance of this script, under the language lock.
	Set<Object *> instances;
	friend class ZVScriptInstance;

	// Drops everything the compiler made, keeping the object; the compiler
	// keeps the inner scripts it has just made or reused.
	void _clear_compiled(bool p_keep_subclasses = false);
	void _set_subclass_path(const String &p_path);

protected:
	static void _bind_methods();
	bool _get(const StringName &p_name, Variant &r_ret) const;

public:
	// --- Script ------------------------------------------------------------------
	bool can_instance() const override { return valid; }
	Ref<Script> get_base_script() const override;
	StringName get_instance_base_type() const override;
	// The object's class must be the engine class at the root of the chain (or
	// inherit it); the initializer runs with no arguments.
	ScriptInstance *instance_create(Object *p_this) override;
	bool instance_has(const Object *p_this) const override;
	// Attaches a new instance to p_owner and runs the initializer with the
	// arguments; on a call error the instance is detached again and null returned.
	ZVScriptInstance *_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, Variant::CallError &r_error);
	// Script.new(...): an object of the root engine class with an instance attached.
	Variant _new(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	// Static functions of the chain by name; other names are the object's own methods.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	using Object::call;

	bool has_source_code() const override { return !source.empty(); }
	String get_source_code() const override { return source; }
	void set_source_code(const String &p_code) override { source = p_code; }
	// Parses and compiles the source; a failure is reported as a script error
	// and leaves the script invalid.
	Error reload(bool p_keep_state = false) override;

	bool has_method(const StringName &p_method) const override;
	MethodInfo get_method_info(const StringName &p_method) const override;
	bool is_tool() const override { return tool; }
	bool is_valid() const override { return valid; }
	ScriptLanguage *get_language() const override;

	bool has_script_signal(const StringName &p_signal) const override;
	void get_script_signal_list(List<MethodInfo> *r_signals) const override;
	bool get_property_default_value(const StringName &p_property, Variant &r_value) const override;
	void get_script_method_list(List<MethodInfo> *p_list) const override;
	void get_script_property_list(List<PropertyInfo> *p_list) const override;
	void get_constants(Map<StringName, Variant> *p_constants) override;
	void get_members(Set<StringName> *p_members) override;

	// --- loading -----------------------------------------------------------------
	// Reads a source file (UTF-8) and keeps it as the source and path.
	Error load_source_code(const String &p_path);
	// Parses and compiles a tokenised file.
	Error load_byte_code(const String &p_path);
	void set_script_path(const String &p_path) { path = p_path; }
	const String &get_script_path() const { return path; }

	// --- the compiled class ----------------------------------------------------------
	const Ref<ZVScriptNativeClass> &get_native() const { return native; }
	ZVScript *get_base() const { return _base; }
	// Null for a main script, and when the enclosing script is gone.
	ZVScript *get_owner_script() const;
	void set_owner_script(ZVScript *p_owner);
	const StringName &get_script_class_name() const { return script_class_name; }
	const HashMap<StringName, MemberInfo> &get_member_indices() const { return member_indices; }
	const HashMap<StringName, PropertyInfo> &get_member_info() const { return member_info; }
	const HashMap<StringName, Variant> &get_constants_map() const { return constants; }
	const HashMap<StringName, ZVScriptFunction *> &get_member_functions() const { return member_functions; }
	ZVScriptFunction *get_function(const StringName &p_name) const;
	const HashMap<StringName, Vector<StringName>> &get_signals() const { return _signals; }
	const HashMap<StringName, Ref<ZVScript>> &get_subclasses() const { return subclasses; }
	ZVScriptFunction *get_initializer() const { return initializer; }

	ZVScript();
	~ZVScript() override;
};
