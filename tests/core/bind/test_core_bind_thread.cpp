// Thread, Mutex and Semaphore as scripts use them: script methods started on
// threads by name, guarded counters, producer and consumer, the start checks
// and their reports, and the waits that must not hang.
#include "core/class_db.h"
#include "core/os/os.h"
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <pthread.h>

using BindTest::call;

namespace {

// What a script object started on threads does: its methods take the one
// argument a thread passes and use the script-level locks by name.
class BindWorker : public Reference {
	ZCLASS(BindWorker, Reference);

public:
	REF mutex;
	REF semaphore;
	int counter = 0;
	Variant seen_join;

	Variant double_it(const Variant &p_value) { return int(p_value) * 2; }

	Variant count(const Variant &p_times) {
		for (int i = 0; i < int(p_times); i++) {
			BindTest::call(mutex, "lock");
			counter++;
			BindTest::call(mutex, "unlock");
		}
		return p_times;
	}

	Variant consume(const Variant &p_unused) {
		BindTest::call(semaphore, "wait");
		BindTest::call(mutex, "lock");
		counter++;
		BindTest::call(mutex, "unlock");
		return true;
	}

	// Lets go again of a lock it got.
	Variant try_lock(const Variant &p_unused) {
		Variant got = BindTest::call(mutex, "try_lock");
		if (int(got) == OK) {
			BindTest::call(mutex, "unlock");
		}
		return got;
	}

	// Waits on the semaphore first, so the starter can act while this runs.
	Variant blocked(const Variant &p_value) {
		BindTest::call(semaphore, "wait");
		return p_value;
	}

	Variant join_self(const Variant &p_thread) {
		REF thread = p_thread;
		seen_join = BindTest::call(thread, "wait_to_finish");
		return "returned";
	}

	Variant thread_name(const Variant &p_unused) {
		char name[32] = {};
		pthread_getname_np(pthread_self(), name, sizeof(name));
		return String(name);
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("double_it", "value"), &BindWorker::double_it);
		ClassDB::bind_method(D_METHOD("count", "times"), &BindWorker::count);
		ClassDB::bind_method(D_METHOD("consume", "unused"), &BindWorker::consume);
		ClassDB::bind_method(D_METHOD("try_lock", "unused"), &BindWorker::try_lock);
		ClassDB::bind_method(D_METHOD("blocked", "value"), &BindWorker::blocked);
		ClassDB::bind_method(D_METHOD("join_self", "thread"), &BindWorker::join_self);
		ClassDB::bind_method(D_METHOD("thread_name_of_a_long_method", "unused"), &BindWorker::thread_name);
	}
};

class ThreadBind : public ::testing::Test {
protected:
	Ref<BindWorker> worker;

	static void SetUpTestSuite() { ClassDB::register_class<BindWorker>(); }

	void SetUp() override {
		worker.instance();
		worker->mutex = BindTest::make("_Mutex");
		worker->semaphore = BindTest::make("_Semaphore");
	}

	REF start(const char *p_method, const Variant &p_userdata = Variant()) {
		REF t = BindTest::make("_Thread");
		EXPECT_EQ(int(call(t, "start", { worker, p_method, p_userdata })), int(OK)) << p_method;
		return t;
	}
};

} // namespace

TEST_F(ThreadBind, StartRunsTheMethodAndWaitReturnsItsValueOnce) {
	REF t = BindTest::make("_Thread");
	EXPECT_EQ(BindTest::text(call(t, "get_id")), "");
	EXPECT_FALSE(bool(call(t, "is_active")));
	ASSERT_EQ(int(call(t, "start", { worker, "double_it", 21, 2 })), int(OK));
	EXPECT_TRUE(bool(call(t, "is_active")));
	const String id = call(t, "get_id");
	EXPECT_TRUE(id.is_valid_integer()) << id.utf8().get_data();
	EXPECT_EQ(int(call(t, "wait_to_finish")), 42);
	EXPECT_FALSE(bool(call(t, "is_active")));

	ErrorCapture errors;
	EXPECT_EQ(call(t, "wait_to_finish").get_type(), Variant::NIL);
	EXPECT_EQ(errors.message(), "Condition ' !thread ' is true. returned: Variant()");

	// Finished and waited for, it starts again.
	ASSERT_EQ(int(call(t, "start", { worker, "double_it", 5 })), int(OK));
	EXPECT_EQ(int(call(t, "wait_to_finish")), 10);
}

TEST_F(ThreadBind, StartChecksItsArgumentsInOrder) {
	REF t = BindTest::make("_Thread");
	struct Case {
		std::vector<Variant> args;
		Error expected;
		const char *message;
	} cases[] = {
		{ { Variant(), "double_it" }, ERR_INVALID_PARAMETER, "Condition ' !p_instance ' is true. returned: ERR_INVALID_PARAMETER" },
		{ { worker, "" }, ERR_INVALID_PARAMETER, "Condition ' p_method == StringName() ' is true. returned: ERR_INVALID_PARAMETER" },
		{ { worker, "double_it", 1, 3 }, ERR_INVALID_PARAMETER, "Index p_priority=3 out of size (3=3)" },
		{ { worker, "double_it", 1, -1 }, ERR_INVALID_PARAMETER, "Index p_priority=-1 out of size (3=3)" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		ErrorCapture errors;
		EXPECT_EQ(int(call(t.ptr(), "start", c.args)), int(c.expected));
		EXPECT_EQ(errors.message(), c.message);
		EXPECT_FALSE(bool(call(t, "is_active")));
	}

	// Already running: refused, and the running thread is untouched.
	REF running = start("blocked", "kept");
	{
		ErrorCapture errors;
		EXPECT_EQ(int(call(running, "start", { worker, "double_it", 1 })), int(ERR_ALREADY_IN_USE));
		EXPECT_EQ(errors.message(), "Condition ' active ' is true. returned: ERR_ALREADY_IN_USE");
	}
	call(worker->semaphore, "post");
	EXPECT_EQ(BindTest::text(call(running, "wait_to_finish")), "kept");
}

TEST_F(ThreadBind, WaitsThatCouldNeverReturnReportInstead) {
	// Never started.
	REF idle = BindTest::make("_Thread");
	{
		ErrorCapture errors;
		EXPECT_EQ(call(idle, "wait_to_finish").get_type(), Variant::NIL);
		EXPECT_EQ(errors.message(), "Condition ' !thread ' is true. returned: Variant()");
	}

	// From the thread itself: the thread's own wait reports and returns, and the
	// thread then ends normally for the real wait.
	ErrorCapture errors;
	REF t = BindTest::make("_Thread");
	ASSERT_EQ(int(call(t, "start", { worker, "join_self", t })), int(OK));
	EXPECT_EQ(BindTest::text(call(t, "wait_to_finish")), "returned");
	EXPECT_EQ(worker->seen_join.get_type(), Variant::NIL);
	EXPECT_TRUE(errors.has("Condition ' thread->get_id() == Thread::get_caller_id() ' is true. returned: Variant()"));
}

TEST_F(ThreadBind, AMethodThatCannotBeCalledIsReported) {
	ErrorCapture errors;
	REF t = start("no_such_method", 1);
	EXPECT_EQ(call(t, "wait_to_finish").get_type(), Variant::NIL);
	EXPECT_TRUE(errors.has("Method/Function Failed."));
}

TEST_F(ThreadBind, TheThreadIsNamedAfterItsMethod) {
	REF t = start("thread_name_of_a_long_method");
	EXPECT_EQ(BindTest::text(call(t, "wait_to_finish")), "thread_name_of_"); // the system keeps 15 bytes
}

TEST_F(ThreadBind, ARunningThreadKeepsItsObjectAlive) {
	// The script lets go of the Thread while it runs; the thread ends, frees the
	// object from itself and detaches. Nothing is read after it is freed.
	ObjectID id = 0;
	{
		REF t = start("blocked", 1);
		id = t->get_instance_id();
	}
	EXPECT_NE(ObjectDB::get_instance(id), nullptr);
	call(worker->semaphore, "post");
	bool gone = false;
	for (int i = 0; i < 1000 && !gone; i++) {
		gone = ObjectDB::get_instance(id) == nullptr;
		if (!gone) {
			OS::get_singleton()->delay_usec(2000);
		}
	}
	EXPECT_TRUE(gone);
}

TEST_F(ThreadBind, AMutexGuardsACounterAcrossThreads) {
	const int threads = 4;
	const int times = 2000;
	std::vector<REF> started;
	for (int i = 0; i < threads; i++) {
		started.push_back(start("count", times));
	}
	for (REF &t : started) {
		EXPECT_EQ(int(call(t, "wait_to_finish")), times);
	}
	EXPECT_EQ(worker->counter, threads * times);

	// try_lock sees a lock held elsewhere; the mutex is recursive for its holder.
	call(worker->mutex, "lock");
	EXPECT_EQ(int(call(worker->mutex, "try_lock")), int(OK));
	call(worker->mutex, "unlock");
	REF busy = start("try_lock");
	EXPECT_EQ(int(call(busy, "wait_to_finish")), int(ERR_BUSY));
	call(worker->mutex, "unlock");
	REF free_now = start("try_lock");
	EXPECT_EQ(int(call(free_now, "wait_to_finish")), int(OK));
}

TEST_F(ThreadBind, ASemaphoreReleasesOneConsumerPerPost) {
	const int consumers = 5;
	std::vector<REF> started;
	for (int i = 0; i < consumers; i++) {
		started.push_back(start("consume"));
	}
	for (int i = 0; i < consumers; i++) {
		EXPECT_EQ(int(call(worker->semaphore, "post")), int(OK));
	}
	for (REF &t : started) {
		EXPECT_TRUE(bool(call(t, "wait_to_finish")));
	}
	EXPECT_EQ(worker->counter, consumers);
	// Posted once more, the next wait returns at once.
	call(worker->semaphore, "post");
	EXPECT_EQ(int(call(worker->semaphore, "wait")), int(OK));
}
