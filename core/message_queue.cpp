// The deferred queue. The read position is advanced and the mutex released
// before each message runs, so the running code may push again (from any
// thread) and its messages run later in the same flush.
#include "core/message_queue.h"

#include "core/map.h"
#include "core/object.h"
#include "core/print_string.h"

#include <new>

// Queues calls, property sets and notifications as variable-sized records in one byte buffer and
// runs them in push order at the next flush. Each push takes the mutex, checks the room, then
// constructs a header and its values at buffer_end. A flush walks the same records from the start,
// releasing the mutex while each one runs and destroying it afterwards. Space is reclaimed only
// when the whole flush ends. The walks in flush, statistics and the destructor all step by
// _message_size, so it must agree exactly with what the pushes write.
MessageQueue *MessageQueue::singleton = nullptr;

static_assert(sizeof(Variant) % 8 == 0, "value records must keep the headers aligned");

uint32_t MessageQueue::_message_size(const Message *p_message) {
	uint32_t size = sizeof(Message);
	// A notification keeps its number in the same union slot as args, so that slot must not be
	// read as a count. A call with 3 arguments spans the header plus 3 Variants, while
	// notification number 3 spans the header alone.
	if ((p_message->type & FLAG_MASK) != TYPE_NOTIFICATION) {
		size += sizeof(Variant) * uint32_t(p_message->args);
	}
	return size;
}

void MessageQueue::_print_refusal(const String &p_line) {
	print_line(p_line);
	// The pushes call this with the mutex held and statistics locks it again, so the mutex must
	// allow a second lock by the same thread.
	statistics();
}

// The target's class for a refusal line; empty when it no longer exists.
static String _class_of(ObjectID p_id) {
	Object *obj = ObjectDB::get_instance(p_id);
	return obj ? obj->get_class() : String();
}

Error MessageQueue::push_call(ObjectID p_id, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error) {
	// The count travels in 16 bits; a larger one would corrupt the walk of the buffer.
	ERR_FAIL_COND_V(p_argcount < 0 || p_argcount > INT16_MAX, ERR_INVALID_PARAMETER);
	MutexLock lock(mutex);

	uint64_t room_needed = sizeof(Message) + sizeof(Variant) * uint64_t(p_argcount);
	// The test is >=, so a message that would end exactly at buffer_size is refused too. With a
	// buffer_size of 0 nothing is accepted.
	if (buffer_end + room_needed >= buffer_size) {
		_print_refusal("Failed method: " + _class_of(p_id) + ":" + String(p_method) + " target ID: " + itos(p_id));
		ERR_FAIL_V(ERR_OUT_OF_MEMORY); // reported by the push itself, which names the caller
	}

	// The buffer is raw bytes, so header and values are built in place with placement new. Nothing
	// destroys them automatically: flush or the destructor must do it by hand.
	Message *msg = new (&buffer[buffer_end]) Message;
	msg->args = int16_t(p_argcount);
	msg->instance_id = p_id;
	msg->target = p_method;
	msg->type = int16_t(TYPE_CALL | (p_show_error ? FLAG_SHOW_ERROR : 0));
	buffer_end += sizeof(Message);

	for (int i = 0; i < p_argcount; i++) {
		new (&buffer[buffer_end]) Variant(*p_args[i]);
		buffer_end += sizeof(Variant);
	}
	return OK;
}

Error MessageQueue::push_call(ObjectID p_id, const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2,
		const Variant &p_arg3, const Variant &p_arg4, const Variant &p_arg5) {
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = 0;
	// Stops at the first NIL, so the values 5, NIL, 7 queue a single argument and the 7 is
	// dropped. To pass a NIL on purpose, use the overload that takes an array and a count.
	while (argc < 5 && argptr[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	return push_call(p_id, p_method, argptr, argc, false);
}

Error MessageQueue::push_set(ObjectID p_id, const StringName &p_prop, const Variant &p_value) {
	MutexLock lock(mutex);

	uint32_t room_needed = sizeof(Message) + sizeof(Variant);
	if (buffer_end + room_needed >= buffer_size) {
		_print_refusal("Failed set: " + _class_of(p_id) + ":" + String(p_prop) + " target ID: " + itos(p_id));
		ERR_FAIL_V(ERR_OUT_OF_MEMORY);
	}

	Message *msg = new (&buffer[buffer_end]) Message;
	// Must match the one Variant written below, since the walks and the release loops rely on this
	// count.
	msg->args = 1;
	msg->instance_id = p_id;
	msg->target = p_prop;
	msg->type = TYPE_SET;
	buffer_end += sizeof(Message);

	new (&buffer[buffer_end]) Variant(p_value);
	buffer_end += sizeof(Variant);
	return OK;
}

Error MessageQueue::push_notification(ObjectID p_id, int p_notification) {
	ERR_FAIL_COND_V(p_notification < 0, ERR_INVALID_PARAMETER);
	// The number travels in 16 bits.
	ERR_FAIL_COND_V(p_notification > INT16_MAX, ERR_INVALID_PARAMETER);
	MutexLock lock(mutex);

	uint32_t room_needed = sizeof(Message);
	if (buffer_end + room_needed >= buffer_size) {
		_print_refusal("Failed notification: " + itos(p_notification) + " target ID: " + itos(p_id));
		ERR_FAIL_V(ERR_OUT_OF_MEMORY);
	}

	Message *msg = new (&buffer[buffer_end]) Message;
	msg->type = TYPE_NOTIFICATION;
	msg->instance_id = p_id;
	msg->notification = int16_t(p_notification);
	buffer_end += sizeof(Message);
	return OK;
}

Error MessageQueue::push_call(Object *p_object, const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2,
		const Variant &p_arg3, const Variant &p_arg4, const Variant &p_arg5) {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_call(p_object->get_instance_id(), p_method, p_arg1, p_arg2, p_arg3, p_arg4, p_arg5);
}

Error MessageQueue::push_notification(Object *p_object, int p_notification) {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_notification(p_object->get_instance_id(), p_notification);
}

Error MessageQueue::push_set(Object *p_object, const StringName &p_prop, const Variant &p_value) {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_set(p_object->get_instance_id(), p_prop, p_value);
}

void MessageQueue::statistics() {
	Map<StringName, int, StringName::AlphCompare> set_count;
	Map<int, int> notify_count;
	Map<StringName, int, StringName::AlphCompare> call_count;
	int null_count = 0;

	MutexLock lock(mutex);
	// This is 0 outside a flush. When a running message calls in here, it points past that
	// message, so only those still waiting are counted.
	uint32_t read_pos = unread_start;
	while (read_pos < buffer_end) {
		const Message *message = reinterpret_cast<const Message *>(&buffer[read_pos]);
		if (ObjectDB::get_instance(message->instance_id)) {
			switch (message->type & FLAG_MASK) {
				case TYPE_CALL:
					call_count[message->target]++;
					break;
				case TYPE_NOTIFICATION:
					notify_count[message->notification]++;
					break;
				case TYPE_SET:
					set_count[message->target]++;
					break;
			}
		} else {
			print_line("Object was deleted while awaiting a callback");
			null_count++;
		}
		read_pos += _message_size(message);
	}

	// This is the write position, so during a flush it still includes the messages that have
	// already run.
	print_line("TOTAL BYTES: " + itos(buffer_end));
	print_line("NULL count: " + itos(null_count));
	for (const auto &E : set_count) {
		print_line("SET " + String(E.key()) + ": " + itos(E.value()));
	}
	for (const auto &E : call_count) {
		print_line("CALL " + String(E.key()) + ": " + itos(E.value()));
	}
	for (const auto &E : notify_count) {
		print_line("NOTIFY " + itos(E.key()) + ": " + itos(E.value()));
	}
}

bool MessageQueue::is_flushing() const {
	return flushing;
}

int MessageQueue::get_max_buffer_usage() const {
	return int(buffer_max_used);
}

// Argument pointers for one deferred call: on the stack unless there are many.
void MessageQueue::_call_function(Object *p_target, const StringName &p_func, const Variant *p_args, int p_argcount, bool p_show_error) {
	static constexpr int INLINE_COUNT = 16;
	const Variant *inline_ptrs[INLINE_COUNT];
	Vector<const Variant *> heap_ptrs;
	const Variant **argptrs = inline_ptrs;
	// Up to 16 arguments use the stack array; a 17th moves all the pointers to heap_ptrs, which
	// lives until the error text below has been built.
	if (p_argcount > INLINE_COUNT) {
		heap_ptrs.resize(p_argcount);
		argptrs = heap_ptrs.ptrw();
	}
	for (int i = 0; i < p_argcount; i++) {
		argptrs[i] = &p_args[i];
	}

	// Read before the call, because p_target may no longer be valid afterwards.
	ObjectID id = p_target->get_instance_id();
	Variant::CallError ce;
	p_target->call(p_func, p_argcount ? argptrs : nullptr, p_argcount, ce);
	if (p_show_error && ce.error != Variant::CallError::CALL_OK) {
		// Looked up again: the call may have freed its own target.
		ERR_PRINTS("Error calling deferred method: " + Variant::get_call_error_text(ObjectDB::get_instance(id), p_func, argptrs, p_argcount, ce));
	}
}

void MessageQueue::flush() {
	mutex.lock();
	// Sampled before the check for a running flush, so a flush refused from inside a message still
	// records the peak reached so far.
	if (buffer_end > buffer_max_used) {
		buffer_max_used = buffer_end;
	}
	if (flushing) {
		mutex.unlock();
		ERR_FAIL_COND(flushing);
	}
	flushing = true;

	uint32_t read_pos = 0;
	// buffer_end is re-read each round: messages pushed by the flushed calls run too.
	while (read_pos < buffer_end) {
		Message *message = reinterpret_cast<Message *>(&buffer[read_pos]);
		// Size and position are settled while the header is still alive and the mutex held. Once
		// unlocked, message stays valid because the buffer never moves and pushes write only at
		// buffer_end, beyond it.
		uint32_t advance = _message_size(message);
		read_pos += advance;
		unread_start = read_pos;
		mutex.unlock();

		Object *target = ObjectDB::get_instance(message->instance_id);
		// The values start directly behind the header, where the push placed them.
		Variant *args = reinterpret_cast<Variant *>(message + 1);
		if (target) {
			switch (message->type & FLAG_MASK) {
				case TYPE_CALL:
					_call_function(target, message->target, args, message->args, message->type & FLAG_SHOW_ERROR);
					break;
				case TYPE_NOTIFICATION:
					target->notification(message->notification);
					break;
				case TYPE_SET:
					target->set(message->target, *args);
					break;
			}
		}
		// Runs even when the target is gone, since the values still own their contents.
		// Notifications are left out because their union slot holds a number, not a count.
		if ((message->type & FLAG_MASK) != TYPE_NOTIFICATION) {
			for (int i = 0; i < message->args; i++) {
				args[i].~Variant();
			}
		}
		message->~Message();

		mutex.lock();
	}

	// The loop ended with the mutex held, so no push can slip in between the last check and this
	// reset. Until here the buffer only grows: a message that keeps pushing itself is stopped once
	// the room runs out.
	buffer_end = 0;
	unread_start = 0;
	flushing = false;
	mutex.unlock();
}

MessageQueue::MessageQueue(int p_size_kb) {
	// Returning here leaves the buffer null and its size 0, so a second queue refuses every push.
	ERR_FAIL_COND(singleton != NULL);
	singleton = this;
	// Write positions are 32-bit: a larger setting is held to what they can address.
	uint64_t bytes = uint64_t(p_size_kb > 0 ? p_size_kb : 0) * 1024;
	// For example, 4194304 KB is 4294967296 bytes, one more than fits, and is held to 4294967295.
	buffer_size = uint32_t(MIN(bytes, uint64_t(UINT32_MAX)));
	buffer = static_cast<uint8_t *>(memalloc(buffer_size));
	if (!buffer) {
		buffer_size = 0; // refuses every message instead of writing through null
		ERR_PRINTS("Can't allocate the deferred call queue of " + itos(int64_t(bytes)) + " bytes.");
	}
}

MessageQueue::~MessageQueue() {
	if (singleton != this) {
		return; // an inert second queue holds nothing
	}
	// Messages still waiting are released without being run. The walk starts at 0, so the queue
	// must not be destroyed during a flush, when the earlier records are already gone.
	uint32_t read_pos = 0;
	while (read_pos < buffer_end) {
		Message *message = reinterpret_cast<Message *>(&buffer[read_pos]);
		Variant *args = reinterpret_cast<Variant *>(message + 1);
		read_pos += _message_size(message);
		if ((message->type & FLAG_MASK) != TYPE_NOTIFICATION) {
			for (int i = 0; i < message->args; i++) {
				args[i].~Variant();
			}
		}
		message->~Message();
	}
	if (buffer) {
		memfree(buffer);
	}
	singleton = nullptr;
}
