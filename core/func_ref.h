// FuncRef: a method of an object named for a later call. It names its target
// by instance id and does not keep it alive: a call after the target is gone
// fails with CALL_INSTANCE_IS_NULL.
#pragma once

#include "core/reference.h"

class FuncRef : public Reference {
	ZCLASS(FuncRef, Reference);

	ObjectID id = 0;
	StringName function;

protected:
	static void _bind_methods();

public:
	Variant call_func(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	void set_instance(Object *p_obj);
	void set_function(const StringName &p_func);
};
