/*
 * Checks threads, locks and semaphores by running small functions on real threads and inspecting
 * what they recorded. Each function gets a pointer to a struct on its starter's stack, so
 * wait_to_finish must come before that struct goes out of scope. The thread hooks take no
 * argument, so their log is reached through globals.
 */
#include "core/os/mutex.h"
#include "core/os/rw_lock.h"
#include "core/os/semaphore.h"
#include "core/os/thread.h"
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// Both pointers refer to locals of the hook test, so its hooks must be uninstalled before it
// returns.
std::vector<std::string> *hook_log = nullptr;
Mutex *hook_mutex = nullptr;

void log_event(const std::string &p_event) {
	// Other engine threads may run the hooks at the same moment.
	MutexLock lock(*hook_mutex);
	hook_log->push_back(p_event);
}

void on_enter() {
	log_event("enter " + std::to_string(Thread::get_caller_id()));
}

void on_exit() {
	log_event("exit " + std::to_string(Thread::get_caller_id()));
}

struct Work {
	Thread::ID seen_id = 0;
	char name[32] = {};
};

void body(void *p_ud) {
	Work *w = static_cast<Work *>(p_ud);
	w->seen_id = Thread::get_caller_id();
	// Linux keeps 15 bytes of a thread name plus the terminator, so these 23 characters come back
	// cut.
	Thread::set_name("worker-with-a-long-name");
	pthread_getname_np(pthread_self(), w->name, sizeof(w->name));
	log_event("run " + std::to_string(w->seen_id));
}

} // namespace

TEST(Thread, IdsAndHooksBracketTheFunction) {
	std::vector<std::string> log;
	Mutex m;
	hook_log = &log;
	hook_mutex = &m;
	Thread::HookFunc installed_enter, installed_exit;
	Thread::get_thread_hooks(installed_enter, installed_exit);
	Thread::set_thread_hooks(on_enter, on_exit);

	Work w;
	Thread *t = Thread::create(body, &w);
	ASSERT_NE(t, nullptr);
	Thread::wait_to_finish(t);
	Thread::wait_to_finish(t); // a second wait does nothing
	Thread::ID id = t->get_id();
	memdelete(t);
	Thread::set_thread_hooks(installed_enter, installed_exit);

	EXPECT_NE(id, 0u);
	EXPECT_EQ(w.seen_id, id); // the thread has its id before its function runs
	EXPECT_NE(id, Thread::get_caller_id());
	EXPECT_STREQ(w.name, "worker-with-a-l"); // 15 bytes
	std::string s = std::to_string(id);
	// Engine threads started earlier (the resolver's) may pass the hooks meanwhile: only this one counts.
	std::vector<std::string> mine;
	for (const std::string &e : log) {
		// Compares everything after the space, so that id 7 does not match an entry for 17.
		if (e.substr(e.find(' ') + 1) == s) {
			mine.push_back(e);
		}
	}
	EXPECT_EQ(mine, (std::vector<std::string>{ "enter " + s, "run " + s, "exit " + s }));

	Thread::ID main = Thread::get_caller_id();
	EXPECT_EQ(main, Thread::get_caller_id()); // stable per thread
	Thread::set_main_thread_id(main);
	EXPECT_EQ(Thread::get_main_id(), main);
}

namespace {

struct LockProbe {
	Mutex *mutex = nullptr;
	RWLock *rw = nullptr;
	Error mutex_try = OK;
	Error read_try = OK;
	Error write_try = OK;
};

void try_locks(void *p_ud) {
	LockProbe *p = static_cast<LockProbe *>(p_ud);
	p->mutex_try = p->mutex->try_lock();
	if (p->mutex_try == OK) {
		p->mutex->unlock();
	}
	p->read_try = p->rw->read_try_lock();
	if (p->read_try == OK) {
		// Must come before the write attempt, which this thread's own read lock would block.
		p->rw->read_unlock();
	}
	p->write_try = p->rw->write_try_lock();
	if (p->write_try == OK) {
		p->rw->write_unlock();
	}
}

// The probe needs a second thread: the mutex is recursive, so its owner's try_lock would succeed.
LockProbe probe_from_other_thread(Mutex &p_mutex, RWLock &p_rw) {
	LockProbe p;
	p.mutex = &p_mutex;
	p.rw = &p_rw;
	Thread *t = Thread::create(try_locks, &p);
	Thread::wait_to_finish(t);
	memdelete(t);
	return p;
}

} // namespace

TEST(Thread, LocksSeenFromAnotherThread) {
	Mutex m;
	RWLock rw;

	LockProbe free_locks = probe_from_other_thread(m, rw);
	EXPECT_EQ(free_locks.mutex_try, OK);
	EXPECT_EQ(free_locks.write_try, OK);

	m.lock();
	m.lock(); // recursive
	EXPECT_EQ(m.try_lock(), OK);
	rw.read_lock();
	LockProbe held = probe_from_other_thread(m, rw);
	EXPECT_EQ(held.mutex_try, ERR_BUSY);
	EXPECT_EQ(held.read_try, OK); // readers share
	EXPECT_EQ(held.write_try, ERR_BUSY);
	// Three unlocks match two lock calls and one successful try_lock; with fewer, the next probe
	// would find the mutex busy.
	m.unlock();
	m.unlock();
	m.unlock();
	rw.read_unlock();

	{
		RWLockWrite w(rw);
		LockProbe writing = probe_from_other_thread(m, rw);
		EXPECT_EQ(writing.mutex_try, OK);
		EXPECT_EQ(writing.read_try, ERR_BUSY);
	}
	EXPECT_EQ(probe_from_other_thread(m, rw).read_try, OK);
}

namespace {

struct PingPong {
	Semaphore to_worker;
	Semaphore to_main;
	std::atomic<int> rounds{ 0 };
};

void pong(void *p_ud) {
	PingPong *p = static_cast<PingPong *>(p_ud);
	// The number of rounds must equal that in the test, or one side would wait forever.
	for (int i = 0; i < 100; i++) {
		p->to_worker.wait();
		p->rounds++;
		p->to_main.post();
	}
}

} // namespace

TEST(Thread, SemaphoresCountPosts) {
	PingPong p;
	EXPECT_EQ(p.to_worker.get(), 0);
	Thread *t = Thread::create(pong, &p);
	for (int i = 0; i < 100; i++) {
		EXPECT_EQ(p.to_worker.post(), OK);
		EXPECT_EQ(p.to_main.wait(), OK);
		// The worker posts after counting and then blocks until the next post, so the value is
		// exact here.
		EXPECT_EQ(p.rounds.load(), i + 1);
	}
	Thread::wait_to_finish(t);
	memdelete(t);

	Semaphore s;
	s.post();
	s.post();
	EXPECT_EQ(s.get(), 2);
	s.wait();
	EXPECT_EQ(s.get(), 1);
}
