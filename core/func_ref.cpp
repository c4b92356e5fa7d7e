// FuncRef: the lookup by id at every call.
#include "core/func_ref.h"

#include "core/class_db.h"

// Looks the target up by id on each call and forwards the arguments and r_error to it. An id of 0,
// as before set_instance, or one that no longer resolves gives CALL_INSTANCE_IS_NULL and an empty
// Variant.
Variant FuncRef::call_func(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	Object *obj = id ? ObjectDB::get_instance(id) : nullptr;
	if (!obj) {
		r_error.error = Variant::CallError::CALL_INSTANCE_IS_NULL;
		return Variant();
	}
	return obj->call(function, p_args, p_argcount, r_error);
}

void FuncRef::set_instance(Object *p_obj) {
	// A null object is refused and the previous target stays.
	ERR_FAIL_NULL(p_obj);
	id = p_obj->get_instance_id();
}

void FuncRef::set_function(const StringName &p_func) {
	function = p_func;
}

void FuncRef::_bind_methods() {
	ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call_func", &FuncRef::call_func, MethodInfo("call_func"));
	ClassDB::bind_method(D_METHOD("set_instance", "instance"), &FuncRef::set_instance);
	ClassDB::bind_method(D_METHOD("set_function", "name"), &FuncRef::set_function);
}
