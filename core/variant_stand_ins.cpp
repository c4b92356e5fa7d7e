// Weak stand-ins for Variant entry points whose real definitions come with the
// operator and built-in method tables; a strong definition there replaces these
// at link time. They cover what the object model needs meanwhile: the call
// error text, and named access through objects. Delete this file once the
// tables are in.
#include "core/object.h"

__attribute__((weak)) String Variant::get_call_error_text(Object *p_base, const StringName &p_method, const Variant **p_argptrs, int p_argcount, const Variant::CallError &ce) {
	String err_text;
	switch (ce.error) {
		case Variant::CallError::CALL_OK:
			err_text = "Call OK";
			break;
		case Variant::CallError::CALL_INVALID_METHOD:
			err_text = "Method not found.";
			break;
		case Variant::CallError::CALL_INVALID_ARGUMENT: {
			int errorarg = ce.argument;
			String from = (p_argptrs && errorarg >= 0 && errorarg < p_argcount) ? Variant::get_type_name(p_argptrs[errorarg]->get_type()) : String("[missing argptr, type unknown]");
			err_text = "Cannot convert argument " + itos(errorarg + 1) + " from " + from + " to " + Variant::get_type_name(ce.expected) + ".";
		} break;
		case Variant::CallError::CALL_TOO_MANY_ARGUMENTS:
		case Variant::CallError::CALL_TOO_FEW_ARGUMENTS:
			err_text = "Method expected " + itos(ce.argument) + " arguments, but called with " + itos(p_argcount) + ".";
			break;
		case Variant::CallError::CALL_INSTANCE_IS_NULL:
			err_text = "Instance is null";
			break;
	}
	String class_name = p_base ? p_base->get_class() : String("null instance");
	return "'" + class_name + "::" + String(p_method) + "': " + err_text;
}

__attribute__((weak)) void Variant::set_named(const StringName &p_index, const Variant &p_value, bool *r_valid) {
	Object *obj = get_validated_object();
	if (obj) {
		obj->set(p_index, p_value, r_valid);
	} else if (r_valid) {
		*r_valid = false;
	}
}

__attribute__((weak)) Variant Variant::get_named(const StringName &p_index, bool *r_valid) const {
	Object *obj = get_validated_object();
	if (obj) {
		return obj->get(p_index, r_valid);
	}
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}
