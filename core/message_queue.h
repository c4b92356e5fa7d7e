// MessageQueue: calls, property sets and notifications postponed to the next
// flush. Messages name their target by instance id, so a target freed in the
// meantime is skipped. Everything lives in one buffer allocated at creation:
//
//   [ Message header | Variant x args ][ Message header ][ header | Variant ] ...
//
// so pushing never allocates; a message that does not fit is refused.
#pragma once

#include "core/os/mutex.h"
#include "core/variant.h"

class Object;

class MessageQueue {
	enum {
		TYPE_CALL,
		TYPE_NOTIFICATION,
		TYPE_SET,
		FLAG_SHOW_ERROR = 1 << 14,
		FLAG_MASK = FLAG_SHOW_ERROR - 1,
	};

	struct Message {
		ObjectID instance_id;
		StringName target; // the method or property; empty for notifications
		int16_t type; // bits 0..13 the kind, bit 14 FLAG_SHOW_ERROR
		union {
			int16_t notification;
			int16_t args; // a set carries exactly one
		};
	};

	static MessageQueue *singleton;

	uint8_t *buffer = nullptr;
	uint32_t buffer_end = 0;
	uint32_t buffer_max_used = 0;
	uint32_t buffer_size = 0;
	// Start of the messages not yet run: during a flush the ones before it are
	// already released, so a walk of the queue must not read them.
	uint32_t unread_start = 0;
	bool flushing = false;
	Mutex mutex;

	// Header plus its value records.
	static uint32_t _message_size(const Message *p_message);
	void _call_function(Object *p_target, const StringName &p_func, const Variant *p_args, int p_argcount, bool p_show_error);
	// Prints the refusal line and the statistics; the push then reports the failure.
	void _print_refusal(const String &p_line);

public:
	enum {
		DEFAULT_QUEUE_SIZE_KB = 1024
	};

	static MessageQueue *get_singleton() { return singleton; }

	Error push_call(ObjectID p_id, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_show_error = false);
	// The leading values up to the first NIL one, with error display off.
	Error push_call(ObjectID p_id, const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	Error push_notification(ObjectID p_id, int p_notification);
	Error push_set(ObjectID p_id, const StringName &p_prop, const Variant &p_value);

	Error push_call(Object *p_object, const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	Error push_notification(Object *p_object, int p_notification);
	Error push_set(Object *p_object, const StringName &p_prop, const Variant &p_value);

	// Prints the queued messages counted by kind and name, without running them.
	void statistics();
	// Runs every queued message, including those pushed while it runs, then empties the buffer.
	void flush();
	bool is_flushing() const;
	int get_max_buffer_usage() const;

	// Start-up passes the setting "memory/limits/message_queue/max_size_kb";
	// a second queue reports and stays inert.
	explicit MessageQueue(int p_size_kb = DEFAULT_QUEUE_SIZE_KB);
	~MessageQueue();
	MessageQueue(const MessageQueue &) = delete;
	MessageQueue &operator=(const MessageQueue &) = delete;
};
