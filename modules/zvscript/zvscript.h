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

	// Functions of earlier compiles: a function may still be running when its
	// script is reloaded, so the code is kept until the script itself goes.
	Vector<ZVScriptFunction *> retired_functions;

	// The objects that have an instance of this script, under the language lock.
	Set<Object *> instances;

	String source;
	String path; // the file the script came from, used in messages

	// Drops everything the compiler made, keeping the object; the compiler
	// keeps the inner scripts it has just made or reused.
	void _clear_compiled(bool p_keep_subclasses = false);
	void _set_subclass_path(const String &p_path);
	// Parses and compiles the tokenised bytes of p_path (already read or decrypted).
	Error _load_tokenised(const String &p_path, const Vector<uint8_t> &p_bytes);
	// Before a reload that keeps state: the member numbers of this script and
	// its inner scripts that have instances.
	void _collect_member_indices(HashMap<ZVScript *, HashMap<StringName, int>> &r_indices);
	// After it: every instance's slots follow the new member table.
	void _update_instances(const HashMap<StringName, int> &p_old_indices);

	friend class ZVScriptInstance;
	// Attaches a new instance to p_owner, records it and runs the initializer
	// with the arguments; null (the owner without an instance) when the
	// initializer cannot be called with them, and null too when the initializer
	// detached the instance itself or freed the owner (r_owner_gone).
	ZVScriptInstance *_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, Variant::CallError &r_error,
			bool *r_owner_gone = nullptr);
	void _remove_instance(Object *p_owner);

	Variant _get_as_byte_code_bind() const;

protected:
	static void _bind_methods();
	// Constants and inner classes by name, and "script/source".
	bool _get(const StringName &p_name, Variant &r_ret) const;
	// "script/source": the source, reloaded without keeping state.
	bool _set(const StringName &p_name, const Variant &p_value);
	void _get_property_list(List<PropertyInfo> *p_properties) const;

public:
	// --- Script ------------------------------------------------------------------
	bool can_instance() const override { return valid; }
	Ref<Script> get_base_script() const override;
	StringName get_instance_base_type() const override;
	// For an existing object, whose class must be the root engine class or
	// one derived from it; the initializer runs without arguments.
	ScriptInstance *instance_create(Object *p_this) override;
	bool instance_has(const Object *p_this) const override;
	int get_instance_count() const;
	// Bound as "new": an object of the root engine class with this script's
	// instance, made with the arguments; nil when the initializer refuses them.
	Variant _new(const Variant **p_args, int p_argcount, Variant::CallError &r_error);

	bool has_source_code() const override { return !source.empty(); }
	String get_source_code() const override { return source; }
	void set_source_code(const String &p_code) override { source = p_code; }
	// Parses and compiles the source; a failure is reported as a script error
	// and leaves the script invalid. With instances alive only p_keep_state
	// may reload, and their members are carried over by name.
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

	// Static functions run without an instance; other names go to the object.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	using Object::call;

	// --- loading -----------------------------------------------------------------
	// Reads a source file (UTF-8) and keeps it as the source and path.
	Error load_source_code(const String &p_path);
	// Parses and compiles a tokenised file; one whose path ends "zve" is
	// decrypted with the build's script key first.
	Error load_byte_code(const String &p_path);
	// The same with the key an encrypted file was made with.
	Error load_byte_code_with_key(const String &p_path, const Vector<uint8_t> &p_key);
	// The source as a tokenised file.
	Vector<uint8_t> get_as_byte_code() const;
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
