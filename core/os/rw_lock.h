// RWLock: many readers or one writer, over pthread_rwlock_t. Not recursive for
// writers: a thread must not take the write lock twice.
#pragma once

#include "core/error_list.h"

#include <pthread.h>

class RWLock {
	pthread_rwlock_t rwlock;

public:
	void read_lock();
	void read_unlock();
	// OK, or ERR_BUSY when a writer holds it.
	Error read_try_lock();

	void write_lock();
	void write_unlock();
	Error write_try_lock();

	RWLock();
	~RWLock();
	RWLock(const RWLock &) = delete;
	RWLock &operator=(const RWLock &) = delete;
};

class RWLockRead {
	RWLock &lock;

public:
	explicit RWLockRead(RWLock &p_lock) :
			lock(p_lock) { lock.read_lock(); }
	~RWLockRead() { lock.read_unlock(); }
	RWLockRead(const RWLockRead &) = delete;
	RWLockRead &operator=(const RWLockRead &) = delete;
};

class RWLockWrite {
	RWLock &lock;

public:
	explicit RWLockWrite(RWLock &p_lock) :
			lock(p_lock) { lock.write_lock(); }
	~RWLockWrite() { lock.write_unlock(); }
	RWLockWrite(const RWLockWrite &) = delete;
	RWLockWrite &operator=(const RWLockWrite &) = delete;
};
