// Yielded calls: freezing a frame, resuming it by hand or from a signal, and
// the checks that keep a resumption from running on what is gone.
#include "modules/zvscript/zvscript_function_state.h"

#include "core/class_db.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_vm.h"

// Freezes a yielding frame into a reference-counted state and runs the function on from it once.
// make records ids and serials beside the raw pointers; resume has _live_function and _owner_valid
// check them before it calls the function, then empties the state. If the function yields again,
// the new state is linked to the first one, which later emits completed. _signal_callback turns
// signal arguments into the one value that resume takes.
void ZVScriptFunctionState::_bind_methods() {
	ClassDB::bind_method(D_METHOD("resume", "arg"), &ZVScriptFunctionState::resume, DEFVAL(Variant()));
	ClassDB::bind_method(D_METHOD("is_valid", "extended_check"), &ZVScriptFunctionState::is_valid, DEFVAL(false));
	ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "_signal_callback", &ZVScriptFunctionState::_signal_callback,
			MethodInfo("_signal_callback"));
	ADD_SIGNAL(MethodInfo("completed", PropertyInfo(Variant::NIL, "result", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | ZVSCRIPT_PROPERTY_USAGE_NIL_IS_VARIANT)));
}

Ref<ZVScriptFunctionState> ZVScriptFunctionState::make(ZVScriptVM::Frame *p_frame, int p_resume_ip) {
	Ref<ZVScriptFunctionState> st;
	st.instance();
	ZVScriptFunction *f = p_frame->function;
	st->function = f;
	st->function_name = f->get_name();
	st->function_serial = f->get_serial();
	st->function_script_id = f->get_script() ? f->get_script()->get_instance_id() : 0;

	ZVScriptFunction::CallState &cs = st->state;
	const int stack_size = p_frame->prepared->stack_size;
	cs.stack.resize(stack_size);
	Variant *slots = p_frame->stack();
	Variant *to = cs.stack.ptrw();
	for (int i = 0; i < stack_size; i++) {
		// Moved rather than copied, so the state takes over the values and the frame must not
		// count on them afterwards.
		to[i] = std::move(slots[i]);
	}
	cs.self = *p_frame->bases[ZVScriptVM::BASE_SELF];
	cs.script = p_frame->script();
	cs.script_id = cs.script ? cs.script->get_instance_id() : 0;
	cs.instance = p_frame->instance;
	if (p_frame->instance) {
		// An instance already gone leaves a state that can never resume.
		ZVScriptInstance *live = p_frame->live_instance();
		cs.instance_serial = live ? live->get_serial() : 0;
		cs.instance_owner_id = p_frame->bases[ZVScriptVM::BASE_SELF]->get_object_instance_id();
	}
	cs.ip = p_resume_ip;
	// The line comes from the word before the resume point, word 11 for a resume at 12, with 0 as
	// the floor.
	cs.line = ZVScriptVM::get_line(p_frame, p_resume_ip > 0 ? p_resume_ip - 1 : 0);
	cs.defarg = p_frame->defarg;
	return st;
}

ZVScriptFunction *ZVScriptFunctionState::_live_function() const {
	if (!function) {
		return nullptr;
	}
	ZVScript *owner_script = Object::cast_to<ZVScript>(ObjectDB::get_instance(function_script_id));
	if (!owner_script) {
		return nullptr;
	}
	// Looking up by name gives what the script holds now. After a recompile that may be another
	// function, which fails the pointer test, or the serial test if it sits at the old address.
	ZVScriptFunction *f = owner_script->get_function(function_name);
	// Only now that the script still holds it may the pointer be followed.
	return f == function && f->get_serial() == function_serial ? f : nullptr;
}

bool ZVScriptFunctionState::_owner_valid() const {
	// No owner id means the call ran without an instance, so there is nothing to check.
	if (!state.instance_owner_id) {
		return true;
	}
	Object *owner = ObjectDB::get_instance(state.instance_owner_id);
	if (!owner) {
		return false;
	}
	// The owner lives on, but its script may have been replaced or detached:
	// only the very instance that yielded may resume.
	ScriptInstance *current = owner->get_script_instance();
	return current && current == state.instance && static_cast<ZVScriptInstance *>(current)->get_serial() == state.instance_serial;
}

Variant ZVScriptFunctionState::resume(const Variant &p_arg) {
	// function is cleared at the end of a resumption, so a second resume reports an error and
	// returns nil.
	ERR_FAIL_COND_V(!function, Variant());
	Ref<ZVScriptFunctionState> self_ref(this); // a completion may drop the last outside reference
	state.result = p_arg;
	Variant ret;
	ZVScriptFunction *f = _live_function();
	// If either check fails, nothing runs and ret stays nil; the state is spent all the same, and
	// the nil result is passed on below.
	if (f && _owner_valid()) {
		Variant::CallError err;
		ret = f->call(state.instance, nullptr, 0, err, &state);
	}

	bool completed = true;
	ZVScriptFunctionState *again = Object::cast_to<ZVScriptFunctionState>(ret.get_validated_object());
	// A returned state counts as a further yield only when it is a new state of this same
	// function; a state of some other function is an ordinary result. The test needs function, so
	// it must come before function is cleared.
	if (again && again->function == function && again != this) {
		// Passing the first state along keeps chains flat: a third state points to the first, not
		// to the second.
		again->first_state = first_state.is_valid() ? first_state : Ref<ZVScriptFunctionState>(this);
		completed = false;
	}

	// Emptied before the signal goes out, so handlers already see a spent state and the frozen
	// values are released.
	function = nullptr;
	state.result = Variant();
	state.stack.clear();
	state.self = Variant();
	if (completed) {
		if (first_state.is_valid()) {
			first_state->emit_signal("completed", ret);
		} else {
			emit_signal("completed", ret);
		}
	}
	return ret;
}

bool ZVScriptFunctionState::is_valid(bool p_extended_check) const {
	if (!function) {
		return false;
	}
	if (!p_extended_check) {
		return true;
	}
	// The cheap test above only tells whether the state is spent; this one also tells whether a
	// resumption would run the function.
	return _owner_valid() && _live_function();
}

Variant ZVScriptFunctionState::_signal_callback(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	// The state itself is expected as the last argument, after whatever the signal sent, so an
	// empty list is an error.
	if (p_argcount == 0) {
		r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = 1;
		return Variant();
	}
	ZVScriptFunctionState *bound = Object::cast_to<ZVScriptFunctionState>(p_args[p_argcount - 1]->get_validated_object());
	if (!bound) {
		r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
		r_error.argument = p_argcount - 1;
		r_error.expected = Variant::OBJECT;
		return Variant();
	}
	r_error.error = Variant::CallError::CALL_OK;
	Variant value;
	// The signal's own arguments, without the trailing state: none gives nil, (5, state) gives 5,
	// and (5, 6, state) gives the array [5, 6].
	if (p_argcount == 2) {
		value = *p_args[0];
	} else if (p_argcount > 2) {
		Array all;
		for (int i = 0; i < p_argcount - 1; i++) {
			all.push_back(*p_args[i]);
		}
		value = all;
	}
	return bound->resume(value);
}
