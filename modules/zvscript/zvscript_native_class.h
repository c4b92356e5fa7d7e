// ZVScriptNativeClass: an engine class as a script value, so that scripts can
// write `Node.new()`, `x is Node` and `Node.NOTIFICATION_READY`. The language
// makes one per registered class at start-up; compiled code addresses them
// through the language's global array.
#pragma once

#include "core/reference.h"

class ZVScriptNativeClass : public Reference {
	ZCLASS(ZVScriptNativeClass, Reference);

	StringName name;

protected:
	static void _bind_methods();
	// The class's integer constants, read only.
	bool _get(const StringName &p_name, Variant &r_ret) const;

public:
	const StringName &get_name() const { return name; }
	// A new object of the class: a counted value for a Reference, a plain
	// object value otherwise; nil when the class cannot be instanced.
	Variant _new();
	Object *instance();

	explicit ZVScriptNativeClass(const StringName &p_name = StringName());
};
