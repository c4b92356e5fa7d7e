// _ClassDB: the class registry as scripts see it ("ClassDB"): queries by class
// name, description dictionaries, and creation by name.
#pragma once

#include "core/object.h"

class _ClassDB : public Object {
	ZCLASS(_ClassDB, Object);

	static _ClassDB *singleton;

protected:
	static void _bind_methods();

public:
	static _ClassDB *get_singleton() { return singleton; }

	PoolStringArray get_class_list() const;
	PoolStringArray get_inheriters_from_class(const StringName &p_class) const;
	StringName get_parent_class(const StringName &p_class) const;
	bool class_exists(const StringName &p_class) const;
	bool is_parent_class(const StringName &p_class, const StringName &p_inherits) const;
	bool can_instance(const StringName &p_class) const;
	// A counted reference for a Reference, the plain object otherwise, NIL when
	// the class cannot be made.
	Variant instance(const StringName &p_class) const;

	bool has_signal(const StringName &p_class, const StringName &p_signal) const;
	Dictionary get_signal(const StringName &p_class, const StringName &p_signal) const;
	Array get_signal_list(const StringName &p_class, bool p_no_inheritance = false) const;
	Array get_property_list(const StringName &p_class, bool p_no_inheritance = false) const;
	Variant get_property(Object *p_object, const StringName &p_property) const;
	// OK, ERR_INVALID_DATA when the setter refused the value, ERR_UNAVAILABLE
	// when the class has no such property.
	Error set_property(Object *p_object, const StringName &p_property, const Variant &p_value) const;
	bool has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false) const;
	Array get_method_list(const StringName &p_class, bool p_no_inheritance = false) const;
	PoolStringArray get_integer_constant_list(const StringName &p_class, bool p_no_inheritance = false) const;
	bool has_integer_constant(const StringName &p_class, const StringName &p_name) const;
	int get_integer_constant(const StringName &p_class, const StringName &p_name) const;
	StringName get_category(const StringName &p_node) const;
	bool is_class_enabled(const StringName &p_class) const;

	_ClassDB();
	~_ClassDB() override;
};
