// Engine classes as script values.
#include "modules/zvscript/zvscript_native_class.h"

#include "core/class_db.h"

// Wraps the name of an engine class and asks ClassDB for its constants and new objects, so it
// holds no class data itself.
ZVScriptNativeClass::ZVScriptNativeClass(const StringName &p_name) :
		name(p_name) {
}

void ZVScriptNativeClass::_bind_methods() {
	ClassDB::bind_method(D_METHOD("new"), &ZVScriptNativeClass::_new);
}

bool ZVScriptNativeClass::_get(const StringName &p_name, Variant &r_ret) const {
	bool ok = false;
	const int value = ClassDB::get_integer_constant(name, p_name, &ok);
	if (ok) {
		r_ret = value;
	}
	return ok;
}

Object *ZVScriptNativeClass::instance() {
	return ClassDB::instance(name);
}

Variant ZVScriptNativeClass::_new() {
	Object *o = instance();
	ERR_FAIL_COND_V(!o, Variant());
	// A Reference must leave inside a Ref, which counts it; other objects go out as plain object
	// values.
	Reference *ref = Object::cast_to<Reference>(o);
	if (ref) {
		return Ref<Reference>(ref);
	}
	return o;
}
