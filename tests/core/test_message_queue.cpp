// MessageQueue: deferred calls, sets and notifications in order, targets freed
// before the flush, the refusal of a full buffer with its printed report, the
// re-entrancy rule, and a buffer that allocates nothing per message.
#include "core/message_queue.h"

#include "core/class_db.h"
#include "core/os/memory.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each bound method leaves its trace in a public field, so a test can tell a message that ran from
// one still waiting. The object is not reference counted, so every test that makes one frees it
// with memdelete.
class MqTarget : public Object {
	ZCLASS(MqTarget, Object);

public:
	Array received;
	int counted = 0;
	int value = 0;
	int notified = -1;
	bool saw_flushing = false;
	Object *next = nullptr;

	// One run appends two entries, so a size of 2 means exactly one call. Variant parameters
	// accept a Ref too, which lets a message carry a counted payload.
	void record(const Variant &p_a, const Variant &p_b) {
		received.push_back(p_a);
		received.push_back(p_b);
	}
	void count(int p_amount) { counted += p_amount; }
	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
	void check_flushing() { saw_flushing = MessageQueue::get_singleton()->is_flushing(); }
	// Run as a message, this asks for a flush inside a flush. The queue refuses it with an error
	// and the outer flush goes on.
	void flush_again() { MessageQueue::get_singleton()->flush(); }
	void chain() { MessageQueue::get_singleton()->push_call(next, "count", 10); }
	int flooded = 0;
	std::vector<std::string> flood_report;
	// Fills the queue from inside a flush; the refusal prints the statistics then.
	void flood() {
		// Both captures must exist before the loop, because the refused push that ends the loop is
		// the one that prints.
		PrintCapture printed;
		ErrorCapture errors;
		// Each accepted push lands behind the message now running and takes buffer space, so the
		// loop ends once there is no room left.
		while (MessageQueue::get_singleton()->push_call(this, "count", 1) == OK) {
			flooded++;
		}
		// Copied to a field because printed ends with this method, before the test can look at it.
		flood_report = printed.lines;
	}

protected:
	// memnew itself delivers notification 0, so the test looks for another number, 77, to prove
	// that the queued one arrived.
	void _notification(int p_what) { notified = p_what; }

	static void _bind_methods() {
		// The default belongs to the last parameter, b: a call with one argument is valid and b
		// arrives as NIL.
		ClassDB::bind_method(D_METHOD("record", "a", "b"), &MqTarget::record, DEFVAL(Variant()));
		ClassDB::bind_method(D_METHOD("count", "amount"), &MqTarget::count);
		ClassDB::bind_method(D_METHOD("set_value", "value"), &MqTarget::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &MqTarget::get_value);
		ClassDB::bind_method(D_METHOD("check_flushing"), &MqTarget::check_flushing);
		ClassDB::bind_method(D_METHOD("flush_again"), &MqTarget::flush_again);
		ClassDB::bind_method(D_METHOD("chain"), &MqTarget::chain);
		ClassDB::bind_method(D_METHOD("flood"), &MqTarget::flood);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
};

// A payload whose destructor reports itself. Tests reset destroyed and read it later to learn when
// the last reference, including one held by a queued message, was dropped.
class MqCounted : public Reference {
	ZCLASS(MqCounted, Reference);

public:
	static int destroyed;
	~MqCounted() override { destroyed++; }
};
int MqCounted::destroyed = 0;

class MessageQueueTest : public ::testing::Test {
protected:
	// gtest runs this before each test, so a full run registers the same classes repeatedly. The
	// bindings must exist before a message names a method.
	void SetUp() override {
		ClassDB::register_class<MqTarget>();
		ClassDB::register_class<MqCounted>();
	}
};

} // namespace

TEST_F(MessageQueueTest, MessagesRunAtTheFlushInOrder) {
	// Construction makes this local object the singleton, which MqTarget's own methods and
	// call_deferred go through.
	MessageQueue queue;
	EXPECT_EQ(MessageQueue::get_singleton(), &queue);
	MqTarget *t = memnew(MqTarget);

	EXPECT_EQ(queue.push_call(t, "record", 1, "two"), OK);
	EXPECT_EQ(queue.push_set(t, "value", 5), OK);
	EXPECT_EQ(queue.push_notification(t, 77), OK);
	// Pushed by instance id instead of by pointer; both forms must reach the same target.
	EXPECT_EQ(queue.push_call(t->get_instance_id(), "check_flushing"), OK);
	EXPECT_TRUE(t->received.empty());
	EXPECT_EQ(t->value, 0);

	queue.flush();
	ASSERT_EQ(t->received.size(), 2);
	EXPECT_EQ(t->received[1], Variant("two"));
	EXPECT_EQ(t->value, 5);
	EXPECT_EQ(t->notified, 77);
	EXPECT_TRUE(t->saw_flushing);
	// The flag has to fall again, or the next flush would be refused as re-entrant.
	EXPECT_FALSE(queue.is_flushing());
	EXPECT_GT(queue.get_max_buffer_usage(), 0);

	// The short form stops at the first NIL value.
	t->received.clear();
	// The NIL in the middle ends the list, so record gets the single argument 1 and the 2 is
	// dropped.
	queue.push_call(t, "record", 1, Variant(), 2);
	queue.flush();
	ASSERT_EQ(t->received.size(), 2);
	EXPECT_EQ(t->received[0], Variant(1));
	EXPECT_EQ(t->received[1], Variant()); // the second parameter's default

	// The script forms.
	t->call("call_deferred", "count", 3);
	t->call("set_deferred", "value", 9);
	EXPECT_EQ(t->counted, 0);
	queue.flush();
	EXPECT_EQ(t->counted, 3);
	EXPECT_EQ(t->value, 9);
	memdelete(t);
}

TEST_F(MessageQueueTest, AFreedTargetIsSkippedAndItsValuesReleased) {
	MessageQueue queue;
	MqTarget *t = memnew(MqTarget);
	MqCounted::destroyed = 0;
	{
		Ref<MqCounted> payload = memnew(MqCounted);
		queue.push_call(t, "record", payload, 1);
	}
	EXPECT_EQ(MqCounted::destroyed, 0); // the queue holds it
	// The queued message still names t. The flush must find the target gone, skip the call without
	// an error and still destroy the stored arguments, which frees the payload.
	memdelete(t);
	ErrorCapture errors;
	queue.flush();
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(MqCounted::destroyed, 1);
}

TEST_F(MessageQueueTest, UnflushedMessagesAreReleasedWithTheQueue) {
	MqCounted::destroyed = 0;
	MqTarget *t = memnew(MqTarget);
	{
		MessageQueue queue;
		// Declared after queue, so it is destroyed first. The queue then holds the last
		// references, one in each message, and its destructor must drop both for the count to
		// reach 1.
		Ref<MqCounted> payload = memnew(MqCounted);
		queue.push_call(t, "record", payload, 1);
		queue.push_set(t, "value", payload);
	}
	EXPECT_EQ(MqCounted::destroyed, 1);
	EXPECT_EQ(t->value, 0);
	memdelete(t);
}

TEST_F(MessageQueueTest, AFullBufferRefusesWithItsReport) {
	MessageQueue queue(1);
	MqTarget *t = memnew(MqTarget);
	ObjectID id = t->get_instance_id();
	std::string sid = std::to_string(id);

	int accepted = 0;
	while (queue.push_call(id, "count", 1) == OK) {
		accepted++;
		// Bounds the loop, which would spin forever if the queue never refused.
		ASSERT_LT(accepted, 1024);
	}
	EXPECT_GT(accepted, 0);
	{
		ErrorCapture errors;
		PrintCapture printed;
		// The loop already met one refusal, outside any capture. That left the buffer full, so the
		// same push fails again, now with its report recorded.
		EXPECT_EQ(queue.push_call(id, "count", 1), ERR_OUT_OF_MEMORY);
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), "Method/Function Failed, returning: ERR_OUT_OF_MEMORY");
		EXPECT_EQ(errors.reports[0].function, "push_call");
		ASSERT_GE(printed.lines.size(), 4u);
		EXPECT_EQ(printed.lines[0], "Failed method: MqTarget:count target ID: " + sid);
		// rfind with position 0 can match only at the start, so this checks the prefix and leaves
		// the number of bytes open.
		EXPECT_EQ(printed.lines[1].rfind("TOTAL BYTES: ", 0), 0u);
		EXPECT_EQ(printed.lines[2], "NULL count: 0");
		EXPECT_EQ(printed.lines[3], "CALL count: " + std::to_string(accepted));
	}
	{
		PrintCapture printed;
		ErrorCapture errors;
		EXPECT_EQ(queue.push_notification(id, 5), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(printed.lines[0], "Failed notification: 5 target ID: " + sid);
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.reports[0].function, "push_notification");
	}

	// The statistics count per kind and name, and name the dead targets.
	queue.flush();
	MqTarget *dead = memnew(MqTarget);
	ObjectID dead_id = dead->get_instance_id();
	memdelete(dead);
	queue.push_set(id, "value", 1);
	queue.push_set(id, "value", 2);
	queue.push_notification(id, 3);
	queue.push_call(dead_id, "count", 1);
	while (queue.push_call(id, "count", 1) == OK) {
	}
	{
		PrintCapture printed;
		ErrorCapture errors;
		// The refused set is not counted itself: SET value: 2 stands for the two sets queued
		// earlier, and NULL count: 1 for the call to the dead target.
		EXPECT_EQ(queue.push_set(dead_id, "value", 1), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(printed.lines[0], "Failed set: :value target ID: " + std::to_string(dead_id)); // no class: gone
		EXPECT_EQ(errors.reports[0].function, "push_set");
		EXPECT_TRUE(printed.has("Object was deleted while awaiting a callback"));
		EXPECT_TRUE(printed.has("NULL count: 1"));
		EXPECT_TRUE(printed.has("SET value: 2"));
		EXPECT_TRUE(printed.has("NOTIFY 3: 1"));
	}

	// Once flushed, the queue takes messages again.
	queue.flush();
	EXPECT_EQ(queue.push_call(id, "count", 1), OK);
	memdelete(t);
}

TEST_F(MessageQueueTest, StatisticsDuringAFlushSeeOnlyTheMessagesNotYetRun) {
	MessageQueue queue(1);
	MqTarget *t = memnew(MqTarget);
	queue.push_call(t, "count", 1); // runs, and is released, before the flood
	queue.push_call(t, "flood");
	queue.flush();
	ASSERT_GT(t->flooded, 0);
	// Four lines are the failed method, the byte total, the NULL count and one CALL line. A fifth
	// would mean that the running flood message had been counted too.
	ASSERT_EQ(t->flood_report.size(), 4u);
	EXPECT_EQ(t->flood_report[2], "NULL count: 0");
	EXPECT_EQ(t->flood_report[3], "CALL count: " + std::to_string(t->flooded));
	EXPECT_EQ(t->counted, 1 + t->flooded); // and the flooded calls ran in the same flush
	memdelete(t);
}

TEST_F(MessageQueueTest, RefusedArguments) {
	MessageQueue queue;
	MqTarget *t = memnew(MqTarget);
	ErrorCapture errors;
	EXPECT_EQ(queue.push_notification(t, -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.message(0), "Condition ' p_notification < 0 ' is true. returned: ERR_INVALID_PARAMETER");

	// The count and the number travel in 16 bits: larger ones would corrupt the buffer walk.
	std::vector<Variant> values(40000, Variant(1));
	std::vector<const Variant *> ptrs;
	for (const Variant &v : values) {
		ptrs.push_back(&v);
	}
	EXPECT_EQ(queue.push_call(t->get_instance_id(), "count", ptrs.data(), int(ptrs.size())), ERR_INVALID_PARAMETER);
	EXPECT_EQ(queue.push_notification(t, 40000), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.count(), 3u);
	queue.flush();
	EXPECT_EQ(t->counted, 0);
	memdelete(t);
}

TEST_F(MessageQueueTest, FlushingIsNotReentrantButPushingIs) {
	MessageQueue queue;
	MqTarget *first = memnew(MqTarget);
	MqTarget *second = memnew(MqTarget);
	first->next = second;

	// The chained call joins the end of the queue while the first message runs, so the order is
	// chain, flush_again, count on first and then count(10) on second.
	queue.push_call(first, "chain");
	queue.push_call(first, "flush_again");
	queue.push_call(first, "count", 1);
	ErrorCapture errors;
	queue.flush();
	// The inner flush was refused; the outer one ran everything, the chained call too.
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Condition ' flushing ' is true.");
	EXPECT_EQ(first->counted, 1);
	EXPECT_EQ(second->counted, 10);
	memdelete(second);
	memdelete(first);
}

TEST_F(MessageQueueTest, OnlyOneQueue) {
	MessageQueue queue;
	ErrorCapture errors;
	MessageQueue *second = new MessageQueue(4);
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Condition ' singleton != __null ' is true.");
	EXPECT_EQ(MessageQueue::get_singleton(), &queue);
	// The refused queue is still a complete object to delete, but its destructor must not clear a
	// singleton that belongs to queue.
	delete second;
	EXPECT_EQ(MessageQueue::get_singleton(), &queue);
}

TEST_F(MessageQueueTest, PushingAndFlushingAllocateNothing) {
	MessageQueue queue;
	MqTarget *t = memnew(MqTarget);
	const StringName count_name = "count";
	queue.push_call(t->get_instance_id(), count_name, 1); // warm the lookups once
	queue.flush();

	uint64_t before = Memory::get_alloc_count();
	for (int i = 0; i < 100; i++) {
		queue.push_call(t->get_instance_id(), count_name, i);
		queue.push_notification(t->get_instance_id(), 9);
	}
	queue.flush();
	EXPECT_EQ(Memory::get_alloc_count(), before);
	// 0 + 1 + ... + 99 is 4950, and the extra 1 comes from the warm-up call.
	EXPECT_EQ(t->counted, 1 + 4950);
	memdelete(t);
}
