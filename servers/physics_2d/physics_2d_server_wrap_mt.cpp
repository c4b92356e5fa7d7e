// Physics2DServerWrapMT: the command queue, the physics thread and the sync window.
#include "servers/physics_2d/physics_2d_server_wrap_mt.h"

#include "core/project_settings.h"
#include "servers/physics_2d/physics_2d_server_sw.h"

// Chooses the server for the project setting and runs the wrapper's queue. Model 0 returns the
// bare server; other values wrap it, and only 2 asks for a thread. Commands enter at the back of
// one deque and leave at the front, either in the physics thread's loop or in a flush by the
// thread that owns the server. A threaded frame calls step, which only queues, then sync, which
// waits and takes the server mutex, and end_sync, which gives it back.
Physics2DServer *Physics2DServerWrapMT::create_for_thread_model() {
	int thread_model = GLOBAL_DEF("physics/2d/thread_model", 1);
	Physics2DServerSW *server = memnew(Physics2DServerSW);
	if (thread_model == 0) {
		return server;
	}
	return memnew(Physics2DServerWrapMT(server, thread_model == 2));
}

bool Physics2DServerWrapMT::_is_direct() const {
	Thread::ID caller = Thread::get_caller_id();
	if (!thread) {
		return caller == main_thread;
	}
	if (caller == server_thread.load()) {
		return true;
	}
	return caller == main_thread && in_sync_window;
}

void Physics2DServerWrapMT::_push(std::function<void()> p_command) const {
	{
		MutexLock lock(queue_mutex);
		commands.push_back(std::move(p_command));
	}
	if (thread) {
		command_sem.post();
	}
}

void Physics2DServerWrapMT::_flush_queue() {
	while (true) {
		std::function<void()> cmd;
		{
			MutexLock lock(queue_mutex);
			if (commands.empty()) {
				return;
			}
			cmd = std::move(commands.front());
			commands.pop_front();
		}
		// Runs with the queue mutex released, so a command may itself queue more; the loop picks
		// those up in the same flush.
		cmd();
	}
}

void Physics2DServerWrapMT::_thread_callback(void *p_instance) {
	static_cast<Physics2DServerWrapMT *>(p_instance)->_thread_loop();
}

void Physics2DServerWrapMT::_thread_loop() {
	server_thread = Thread::get_caller_id();
	physics_2d_server->init();
	init_done.post();

	while (!exit_requested) {
		command_sem.wait();
		std::function<void()> cmd;
		{
			MutexLock lock(queue_mutex);
			if (commands.empty()) {
				continue;
			}
			cmd = std::move(commands.front());
			commands.pop_front();
		}
		// Taken after the queue mutex is released: while the main thread holds the server, other
		// threads can still queue, and one command already removed may wait here.
		MutexLock lock(server_mutex);
		cmd();
	}
}

RID Physics2DServerWrapMT::_create_pooled(Pool p_pool, RID (Physics2DServer::*p_create)()) {
	if (!thread || _is_direct()) {
		return (physics_2d_server->*p_create)();
	}
	MutexLock lock(pool_mutex);
	std::vector<RID> &pool = pools[p_pool];
	if (pool.empty()) {
		// One round trip makes a batch; the next creations take from it at once.
		std::vector<RID> fresh;
		// At least one, so a setting of 0 still leaves something for back() below.
		const int count = MAX(pool_prealloc, 1);
		Semaphore done;
		_push([&]() {
			for (int i = 0; i < count; i++) {
				fresh.push_back((physics_2d_server->*p_create)());
			}
			done.post();
		});
		done.wait();
		// Handed out in creation order.
		pool.assign(fresh.rbegin(), fresh.rend());
	}
	// The pool is stored reversed: if A, B and C were created in that order it holds C, B, A, and
	// the back is A.
	RID rid = pool.back();
	pool.pop_back();
	return rid;
}

void Physics2DServerWrapMT::_free_pools() {
	MutexLock lock(pool_mutex);
	for (std::vector<RID> &pool : pools) {
		for (const RID &rid : pool) {
			physics_2d_server->free(rid);
		}
		pool.clear();
	}
}

void Physics2DServerWrapMT::init() {
	main_thread = Thread::get_caller_id();
	pool_prealloc = GLOBAL_DEF("memory/limits/multithreaded_server/rid_pool_prealloc", 60);
	if (create_thread) {
		server_sw->set_using_threads(true);
		thread = Thread::create(&Physics2DServerWrapMT::_thread_callback, this);
		if (thread) {
			init_done.wait();
			return;
		}
		ERR_PRINT("The 2D physics thread could not be started; stepping on the main thread.");
		server_sw->set_using_threads(false);
	}
	physics_2d_server->init();
}

void Physics2DServerWrapMT::step(real_t p_step) {
	if (!thread) {
		// Calls other threads queued since the last step run first.
		_flush_queue();
		physics_2d_server->step(p_step);
		return;
	}
	pending_steps++;
	_push([this, p_step]() {
		physics_2d_server->step(p_step);
		step_sem.post();
	});
}

void Physics2DServerWrapMT::sync() {
	if (!thread) {
		physics_2d_server->sync();
		return;
	}
	// The previous step must be over, and everything queued after it run, before
	// the main thread may read the server.
	while (pending_steps > 0) {
		step_sem.wait();
		pending_steps--;
	}
	Semaphore drained;
	// The queue is first in, first out, so when this marker runs, everything queued before it has
	// run too.
	_push([&drained]() { drained.post(); });
	drained.wait();
	server_mutex.lock();
	in_sync_window = true;
	physics_2d_server->sync();
}

void Physics2DServerWrapMT::flush_queries() {
	if (!thread || in_sync_window) {
		physics_2d_server->flush_queries();
		return;
	}
	_call(&Physics2DServer::flush_queries);
}

void Physics2DServerWrapMT::end_sync() {
	if (!thread) {
		physics_2d_server->end_sync();
		return;
	}
	if (!in_sync_window) {
		_call(&Physics2DServer::end_sync);
		return;
	}
	physics_2d_server->end_sync();
	in_sync_window = false;
	server_mutex.unlock();
}

void Physics2DServerWrapMT::finish() {
	if (thread) {
		if (in_sync_window) {
			in_sync_window = false;
			// Without this the physics thread could never run the final command, and the wait
			// below would not end.
			server_mutex.unlock();
		}
		_push([this]() {
			_free_pools();
			physics_2d_server->finish();
			exit_requested = true;
		});
		Thread::wait_to_finish(thread);
		delete thread;
		thread = nullptr;
		server_thread = 0;
		server_sw->set_using_threads(false);
		return;
	}
	_flush_queue();
	_free_pools();
	physics_2d_server->finish();
}

Physics2DServerWrapMT::Physics2DServerWrapMT(Physics2DServerSW *p_server, bool p_create_thread) :
		physics_2d_server(p_server),
		server_sw(p_server),
		create_thread(p_create_thread) {
	main_thread = Thread::get_caller_id();
}

Physics2DServerWrapMT::~Physics2DServerWrapMT() {
	if (thread) {
		finish();
	}
	// Commands left behind hold a pointer to the server, so they must run before it is deleted.
	_flush_queue();
	memdelete(physics_2d_server);
}
