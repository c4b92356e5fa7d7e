// Thread over pthread_create/pthread_join; ids come from one process-wide counter.
#include "core/os/thread.h"

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/ustring.h"

#include <atomic>
#include <csignal>
#include <cstring>

Thread::ID Thread::main_thread_id = 0;
std::atomic<Thread::HookFunc> Thread::enter_hook{ nullptr };
std::atomic<Thread::HookFunc> Thread::exit_hook{ nullptr };

static std::atomic<Thread::ID> id_counter{ 0 };
static thread_local Thread::ID caller_id = 0;

Thread::ID Thread::get_caller_id() {
	if (caller_id == 0) {
		caller_id = ++id_counter;
	}
	return caller_id;
}

void Thread::set_thread_hooks(HookFunc p_enter, HookFunc p_exit) {
	enter_hook = p_enter;
	exit_hook = p_exit;
}

void Thread::get_thread_hooks(HookFunc &r_enter, HookFunc &r_exit) {
	r_enter = enter_hook;
	r_exit = exit_hook;
}

void *Thread::_thread_entry(void *p_self) {
	Thread *t = static_cast<Thread *>(p_self);
	caller_id = t->id;
	if (HookFunc enter = enter_hook.load()) {
		enter();
	}
	t->callback(t->userdata);
	if (HookFunc leave = exit_hook.load()) {
		leave();
	}
	return nullptr;
}

Thread *Thread::create(Callback p_callback, void *p_userdata, const Settings &p_settings) {
	ERR_FAIL_NULL_V(p_callback, nullptr);
	Thread *t = memnew(Thread);
	t->callback = p_callback;
	t->userdata = p_userdata;
	t->settings = p_settings;
	// The id exists before the thread runs, so the creator and the thread agree on it.
	t->id = ++id_counter;
	// The new thread starts with every signal blocked, so process signals (SIGCHLD's
	// reaper, SIGTERM's quit request) run on the main thread only: a reaper running
	// on a worker would steal the exit status of a child that system() waits for.
	sigset_t all, previous;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &previous);
	const int created = pthread_create(&t->pthread, nullptr, &Thread::_thread_entry, t);
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	if (created != 0) {
		t->joined = true;
		memdelete(t);
		return nullptr;
	}
	return t;
}

void Thread::wait_to_finish(Thread *p_thread) {
	ERR_FAIL_NULL(p_thread);
	ERR_FAIL_COND(p_thread->id == get_caller_id());
	if (p_thread->joined) {
		return;
	}
	pthread_join(p_thread->pthread, nullptr);
	p_thread->joined = true;
}

Error Thread::set_name(const String &p_name) {
	char name[16];
	CharString cs = p_name.utf8();
	strncpy(name, cs.get_data(), sizeof(name) - 1);
	name[sizeof(name) - 1] = 0;
	return pthread_setname_np(pthread_self(), name) == 0 ? OK : ERR_INVALID_PARAMETER;
}

Thread::~Thread() {
	if (joined) {
		return;
	}
	// A thread deleting its own handle (its last owner let go while it ran) cannot
	// wait for itself: it is detached and its resources go when it returns.
	if (pthread_equal(pthread, pthread_self())) {
		pthread_detach(pthread);
		return;
	}
	// The running thread still reads this object: wait for it rather than leave it dangling.
	pthread_join(pthread, nullptr);
}
