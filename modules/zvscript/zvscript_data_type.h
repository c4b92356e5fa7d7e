// ZVScriptDataType: the run-time form of a static type, attached to members,
// arguments and return values of compiled scripts. The machine checks typed
// arguments and member sets against it; nothing else is typed at run time.
#pragma once

#include "core/object.h"
#include "core/script_language.h"

// Usage bit of a property whose nil type means "any value" rather than "no
// value" (untyped script members).
static constexpr uint32_t ZVSCRIPT_PROPERTY_USAGE_NIL_IS_VARIANT = 1u << 17;

struct ZVScriptDataType {
	// In this order.
	enum Kind {
		UNINITIALIZED,
		BUILTIN,
		NATIVE,
		SCRIPT,
		ZVSCRIPT,
	};

	bool has_type = false;
	Kind kind = UNINITIALIZED;
	Variant::Type builtin_type = Variant::NIL;
	// NATIVE: the engine class; SCRIPT, ZVSCRIPT: the script's instance base class.
	StringName native_type;
	// SCRIPT, ZVSCRIPT: the script, always known by id. A script of another
	// file is also held by a count; the scripts of one file refer to each other
	// by id only, since counted links among them would be cycles that keep the
	// whole file alive for ever.
	ObjectID script_id = 0;
	Ref<Script> script_ref;

	void set_script(Script *p_script, bool p_counted);
	// Null when the script is gone.
	Script *get_script() const;

	// Whether p_value may be stored under this type; with p_allow_implicit_conversion
	// a built-in type also takes values it converts from strictly.
	bool is_type(const Variant &p_value, bool p_allow_implicit_conversion = false) const;

	bool operator==(const ZVScriptDataType &p_other) const;
	bool operator!=(const ZVScriptDataType &p_other) const { return !(*this == p_other); }
};
