// _Thread: start-up checks, the thread body and the join.
#include "core/bind/core_bind_thread.h"

#include "core/class_db.h"
#include "core/os/thread.h"

void _Thread::_run() {
	Thread::set_name(target_method);
	Object *target = target_ref.is_valid() ? target_ref.ptr() : ObjectDB::get_instance(target_id);
	ERR_FAIL_NULL(target); // freed while the thread was starting
	const Variant *args[1] = { &userdata };
	Variant::CallError ce;
	ret = target->call(target_method, args, 1, ce);
	if (ce.error != Variant::CallError::CALL_OK) {
		ERR_FAIL();
	}
}

void _Thread::_start_func(void *p_userdata) {
	// The reference the starter made for this thread; the thread lets go of it
	// last, so it may be the one that frees the object (and detaches itself).
	Ref<_Thread> *held = static_cast<Ref<_Thread> *>(p_userdata);
	Ref<_Thread> self = *held;
	memdelete(held);
	self->handle_stored.wait();
	self->_run();
}

Error _Thread::start(Object *p_instance, const StringName &p_method, const Variant &p_userdata, Priority p_priority) {
	ERR_FAIL_COND_V(active, ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(!p_instance, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_method == StringName(), ERR_INVALID_PARAMETER);
	ERR_FAIL_INDEX_V(p_priority, 3, ERR_INVALID_PARAMETER);

	ret = Variant();
	target_method = p_method;
	target_id = p_instance->get_instance_id();
	target_ref = REF(Object::cast_to<Reference>(p_instance));
	userdata = p_userdata;
	active = true;

	Ref<_Thread> *held = memnew(Ref<_Thread>(this));
	Thread::Settings s;
	s.priority = Thread::Priority(p_priority);
	thread = Thread::create(_start_func, held, s);
	if (!thread) {
		active = false;
		target_method = StringName();
		target_id = 0;
		target_ref = REF();
		userdata = Variant();
		memdelete(held);
		return ERR_CANT_CREATE;
	}
	handle_stored.post();
	return OK;
}

String _Thread::get_id() const {
	if (!thread) {
		return String();
	}
	return itos(int64_t(thread->get_id()));
}

bool _Thread::is_active() const {
	return active;
}

Variant _Thread::wait_to_finish() {
	ERR_FAIL_COND_V(!thread, Variant());
	ERR_FAIL_COND_V(!active, Variant());
	// Joining itself would never return.
	ERR_FAIL_COND_V(thread->get_id() == Thread::get_caller_id(), Variant());
	Thread::wait_to_finish(thread);
	Variant r = ret;
	active = false;
	target_method = StringName();
	target_id = 0;
	target_ref = REF();
	userdata = Variant();
	ret = Variant();
	memdelete(thread);
	thread = nullptr;
	return r;
}

_Thread::~_Thread() {
	// Deleting the handle joins a thread that ended unjoined; on the thread
	// itself (its reference was the last) it detaches instead.
	if (thread) {
		memdelete(thread);
	}
}

void _Thread::_bind_methods() {
	ClassDB::bind_method(D_METHOD("start", "instance", "method", "userdata", "priority"), &_Thread::start, DEFVAL(Variant()), DEFVAL(PRIORITY_NORMAL));
	ClassDB::bind_method(D_METHOD("get_id"), &_Thread::get_id);
	ClassDB::bind_method(D_METHOD("is_active"), &_Thread::is_active);
	ClassDB::bind_method(D_METHOD("wait_to_finish"), &_Thread::wait_to_finish);

	BIND_ENUM_CONSTANT(PRIORITY_LOW);
	BIND_ENUM_CONSTANT(PRIORITY_NORMAL);
	BIND_ENUM_CONSTANT(PRIORITY_HIGH);
}
