// _Thread: a script method run on a thread of its own ("Thread"). While the
// thread runs it holds a reference to this object, so a script that drops its
// last reference early cannot free the state the thread writes; a target that
// is a Reference is held the same way, any other target is looked up by id.
#pragma once

#include "core/os/semaphore.h"
#include "core/reference.h"

class Thread;

class _Thread : public Reference {
	ZCLASS(_Thread, Reference);

	Thread *thread = nullptr;
	bool active = false;
	ObjectID target_id = 0;
	REF target_ref;
	StringName target_method;
	Variant userdata;
	Variant ret; // written by the thread, read after the join
	// Posted once the starter has stored the handle, which the thread's method
	// may read (a wait from the thread itself is told apart by it).
	Semaphore handle_stored;

	static void _start_func(void *p_userdata);
	void _run();

protected:
	static void _bind_methods();

public:
	enum Priority : int {
		PRIORITY_LOW,
		PRIORITY_NORMAL,
		PRIORITY_HIGH
	};

	// Calls p_method on p_instance with the one argument p_userdata.
	Error start(Object *p_instance, const StringName &p_method, const Variant &p_userdata = Variant(), Priority p_priority = PRIORITY_NORMAL);
	// Decimal text; empty without a thread.
	String get_id() const;
	bool is_active() const;
	// The method's return value, once; a thread cannot wait for itself.
	Variant wait_to_finish();

	_Thread() = default;
	~_Thread() override;
};
