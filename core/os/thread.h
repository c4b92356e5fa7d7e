// Thread: engine threads over POSIX threads. Every thread started here gets an
// engine id before its function runs and passes through the enter and exit
// hooks (the script server installs them so languages can set up per thread).
#pragma once

#include "core/error_list.h"
#include "core/typedefs.h"

#include <atomic>
#include <pthread.h>

class String;

class Thread {
public:
	enum Priority {
		PRIORITY_LOW,
		PRIORITY_NORMAL,
		PRIORITY_HIGH
	};

	struct Settings {
		// Recorded only: raising a thread's priority needs privileges a server lacks.
		Priority priority;
		Settings() :
				priority(PRIORITY_NORMAL) {}
	};

	// 0 is never a valid id.
	typedef uint64_t ID;
	typedef void (*Callback)(void *p_userdata);
	typedef void (*HookFunc)();

private:
	pthread_t pthread;
	ID id = 0;
	Callback callback = nullptr;
	void *userdata = nullptr;
	Settings settings;
	bool joined = false;

	static ID main_thread_id;
	// Read by threads as they start and end, whenever that is.
	static std::atomic<HookFunc> enter_hook;
	static std::atomic<HookFunc> exit_hook;

	static void *_thread_entry(void *p_self);

	Thread() = default;

public:
	ID get_id() const { return id; }
	Priority get_priority() const { return settings.priority; }

	// Null when the system cannot start another thread.
	static Thread *create(Callback p_callback, void *p_userdata, const Settings &p_settings = Settings());
	// Joins the thread; the caller then deletes it (deleting also joins, except on
	// the thread itself, which is detached instead). Joining twice does nothing.
	static void wait_to_finish(Thread *p_thread);

	// The id of the calling thread; threads not started here get one on first use.
	static ID get_caller_id();
	static ID get_main_id() { return main_thread_id; }
	static void set_main_thread_id(ID p_id) { main_thread_id = p_id; }
	// Names the calling thread (the system keeps the first 15 bytes).
	static Error set_name(const String &p_name);

	// Run by every thread started here, before and after its function (start-up
	// installs the script server's).
	static void set_thread_hooks(HookFunc p_enter, HookFunc p_exit);
	static void get_thread_hooks(HookFunc &r_enter, HookFunc &r_exit);

	~Thread();
	Thread(const Thread &) = delete;
	Thread &operator=(const Thread &) = delete;
};
