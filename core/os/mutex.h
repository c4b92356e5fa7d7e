// Mutex: a recursive POSIX mutex, so code holding it may call back into code
// that takes it again. MutexLock holds one for a scope.
#pragma once

#include "core/error_list.h"

#include <pthread.h>

class Mutex {
	pthread_mutex_t mutex;

public:
	void lock();
	// OK, or ERR_BUSY when another thread holds it.
	Error try_lock();
	void unlock();

	Mutex();
	~Mutex();
	Mutex(const Mutex &) = delete;
	Mutex &operator=(const Mutex &) = delete;
};

class MutexLock {
	Mutex &mutex;

public:
	explicit MutexLock(Mutex &p_mutex) :
			mutex(p_mutex) { mutex.lock(); }
	~MutexLock() { mutex.unlock(); }
	MutexLock(const MutexLock &) = delete;
	MutexLock &operator=(const MutexLock &) = delete;
};
