// ZVScriptLanguage: the language as the script server sees it, and the owner
// of the globals compiled code addresses directly: every global constant, the
// float constants, every engine class (as a ZVScriptNativeClass) and every
// engine singleton, each at a fixed index of one array, so that reading a
// global at run time is an array access.
#pragma once

#include "core/hash_map.h"
#include "core/script_language.h"
#include "core/vector.h"

class ZVScriptLanguage : public ScriptLanguage {
	static ZVScriptLanguage *singleton;

	HashMap<StringName, int> globals; // name -> index in global_array
	Vector<Variant> global_array;
	HashMap<StringName, Variant> named_globals;

	void _add_global(const StringName &p_name, const Variant &p_value);

public:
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
	String get_type() const { return "ZVScript"; }
	String get_extension() const { return "zv"; }

	// Fills the globals: engine constants, PI / TAU / INF / NAN, the engine
	// classes (a class registered as "_Name" is seen as Name), then the
	// engine singletons. Safe to call again: the table is rebuilt.
	void init() override;
	void finish() override;

	// A new name takes the next index; an existing one keeps its index and
	// gets the new value.
	void add_global_constant(const StringName &p_name, const Variant &p_value);
	void add_named_global_constant(const StringName &p_name, const Variant &p_value);
	void remove_named_global_constant(const StringName &p_name);

	const HashMap<StringName, int> &get_global_map() const { return globals; }
	const Variant *get_global_array() const { return global_array.ptr(); }
	int get_global_array_size() const { return global_array.size(); }
	// The global named p_name; false when there is none.
	bool get_global(const StringName &p_name, Variant &r_value) const;
	const HashMap<StringName, Variant> &get_named_globals() const { return named_globals; }

	ZVScriptLanguage();
	~ZVScriptLanguage() override;
	ZVScriptLanguage(const ZVScriptLanguage &) = delete;
	ZVScriptLanguage &operator=(const ZVScriptLanguage &) = delete;
};
