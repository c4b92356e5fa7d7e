// The machine's native entry: a call from engine code (an instance's method,
// a static call, a resumption) sets up the first frame and runs the loop.
// Calls the loop makes between script functions never come back through here.
#include "modules/zvscript/zvscript_vm.h"

#include "core/reference.h"
#include "core/variant_internal.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"

using namespace ZVScriptVM;

// The owner as a frame's self: counted for a Reference somebody holds; a
// Reference nobody holds yet (its creator takes the first count) and any other
// object by pointer and id.
static void set_owner_self(Frame *p_frame, ZVScriptInstance *p_instance) {
	Object *owner = p_instance->get_owner();
	Variant *self = p_frame->own_self();
	if (owner && owner->is_reference() && !static_cast<Reference *>(owner)->is_referenced()) {
		VariantInternal::set_object_unheld(*self, owner);
	} else {
		*self = Variant(owner);
	}
	p_frame->flags |= FRAME_HELD;
	p_frame->block->reference();
}

// Native code between script levels (signals, calls by name) recurses on the
// thread's own stack: stop before it runs out, as the depth limit would.
static bool native_stack_low(Thread *p_thread) {
	char probe;
	return p_thread->native_limit && &probe < p_thread->native_limit;
}

static Variant finish(Thread *p_thread, Frame *p_frame) {
	Variant ret;
	execute(p_thread, p_frame, ret);
	if (p_thread->depth == 0) {
		p_thread->unwinding = false; // the chain that went too deep has ended
	}
	return ret;
}

// A frame for a state: its slots come back from the state, no argument is checked.
static Frame *resume_frame(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptFunction::CallState *p_state) {
	Frame *f = enter_frame(p_thread, p_function, p_prepared, p_state->instance, nullptr, 0);
	if (!f) {
		return nullptr;
	}
	Variant *slots = f->stack();
	Variant *from = p_state->stack.ptrw();
	const int n = MIN(p_prepared->stack_size, p_state->stack.size());
	for (int i = 0; i < n; i++) {
		slots[i] = std::move(from[i]);
	}
	p_state->stack.clear();
	f->defarg = p_state->defarg;
	f->ip = p_state->ip;
	return f;
}

Variant ZVScriptFunction::call(ZVScriptInstance *p_instance, const Variant **p_args, int p_argcount, Variant::CallError &r_error,
		CallState *p_state) {
	r_error.error = Variant::CallError::CALL_OK;
	Thread *t = get_thread();
	if (t->depth == 0) {
		ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
		t->max_depth = lang ? lang->get_max_call_stack() : 1024;
	}
	if (unlikely(native_stack_low(t))) {
		if (!t->unwinding) {
			t->unwinding = true;
			report_overflow(t, nullptr, 0, this);
		}
		if (t->depth == 0) {
			t->unwinding = false;
		}
		return Variant();
	}
	const Prepared *p = prepare(this);

	if (!p_state) {
		Frame *f = push_frame(t, this, p, p_instance, p_args, p_argcount, r_error);
		if (!f) {
			if (t->overflow_pending) {
				report_overflow(t, nullptr, 0, this);
			}
			if (t->depth == 0) {
				t->unwinding = false;
			}
			return Variant();
		}
		if (p_instance) {
			set_owner_self(f, p_instance);
		}
		return finish(t, f);
	}

	// Resuming: the owner must still be there, with the instance that yielded.
	if (p_state->instance_owner_id) {
		Object *owner = ObjectDB::get_instance(p_state->instance_owner_id);
		if (!owner || owner->get_script_instance() != p_state->instance || p_state->instance != p_instance ||
				p_instance->get_serial() != p_state->instance_serial) {
			return Variant();
		}
	}
	if (p_state->script_id && ObjectDB::get_instance(p_state->script_id) != static_cast<Object *>(p_state->script)) {
		return Variant();
	}
	Frame *f = resume_frame(t, this, p, p_state);
	if (!f) {
		if (t->overflow_pending) {
			report_overflow(t, nullptr, 0, this);
		}
		if (t->depth == 0) {
			t->unwinding = false;
		}
		return Variant();
	}
	if (p_instance) {
		f->flags |= FRAME_HELD;
		f->block->reference();
	}
	*f->own_self() = std::move(p_state->self);
	// The instruction resumed at takes the value passed in.
	if (f->ip >= 0 && f->ip + 1 < p->code_size && p->code[f->ip] == VM_YIELD_RESUME) {
		Variant *dst = reinterpret_cast<Variant *>(reinterpret_cast<char *>(f->bases[p->code[f->ip + 1] & 7]) + (p->code[f->ip + 1] >> 3));
		*dst = p_state->result;
		f->ip += 2;
	} else if (f->ip < 0 || f->ip > p->code_size) {
		f->ip = p->code_size;
	}
	return finish(t, f);
}
