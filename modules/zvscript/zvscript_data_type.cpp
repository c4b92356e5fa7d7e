// Type tests of typed arguments and members. Objects are matched by class or
// by script identity; a freed object is no value of any class type.
#include "modules/zvscript/zvscript_data_type.h"

#include "core/class_db.h"
#include "core/script_language.h"

// Ties a type to a script and tests values against types. set_script records the script's instance
// id, and a reference as well when a counted link is asked for; a null script clears both.
// get_script follows the reference or looks up the id, while is_type compares ids only, so
// matching works the same for counted and uncounted links.
void ZVScriptDataType::set_script(Script *p_script, bool p_counted) {
	script_id = p_script ? p_script->get_instance_id() : 0;
	script_ref = p_counted ? Ref<Script>(p_script) : Ref<Script>();
}

Script *ZVScriptDataType::get_script() const {
	if (script_ref.is_valid()) {
		return script_ref.ptr();
	}
	return script_id ? Object::cast_to<Script>(ObjectDB::get_instance(script_id)) : nullptr;
}

// A class registered as "_Name" is known to scripts as Name.
static bool _inherits(const StringName &p_class, const StringName &p_base) {
	if (ClassDB::is_parent_class(p_class, p_base)) {
		return true;
	}
	// A base "Foo" is also tried as "_Foo"; a base that already starts with an underscore gets no
	// second try.
	const String base = p_base;
	return !base.begins_with("_") && ClassDB::is_parent_class(p_class, "_" + base);
}

bool ZVScriptDataType::is_type(const Variant &p_value, bool p_allow_implicit_conversion) const {
	if (!has_type) {
		return true;
	}
	switch (kind) {
		case UNINITIALIZED:
			return true;
		case BUILTIN: {
			const Variant::Type t = p_value.get_type();
			if (t == builtin_type) {
				return true;
			}
			return p_allow_implicit_conversion && Variant::can_convert_strict(t, builtin_type);
		}
		case NATIVE: {
			if (p_value.get_type() == Variant::NIL) {
				return true;
			}
			if (p_value.get_type() != Variant::OBJECT) {
				return false;
			}
			Object *obj = p_value.get_validated_object();
			if (!obj) {
				return p_value.get_object_instance_id() == 0; // a null object, not a freed one
			}
			return _inherits(obj->get_class_name(), native_type);
		}
		case SCRIPT:
		case ZVSCRIPT: {
			if (p_value.get_type() == Variant::NIL) {
				return true;
			}
			if (p_value.get_type() != Variant::OBJECT) {
				return false;
			}
			Object *obj = p_value.get_validated_object();
			if (!obj) {
				return p_value.get_object_instance_id() == 0;
			}
			Ref<Script> script = obj->get_script();
			// Climbs from the object's own script through its base scripts until an id matches.
			// The 1024-step limit ends the walk even if the chain loops.
			for (int depth = 0; script.is_valid() && depth < 1024; depth++) {
				if (script->get_instance_id() == script_id) {
					return true;
				}
				script = script->get_base_script();
			}
			return false;
		}
	}
	return false;
}

bool ZVScriptDataType::operator==(const ZVScriptDataType &p_other) const {
	// script_ref is left out, so a counted and an uncounted link to the same script compare equal.
	return has_type == p_other.has_type && kind == p_other.kind && builtin_type == p_other.builtin_type &&
			native_type == p_other.native_type && script_id == p_other.script_id;
}
