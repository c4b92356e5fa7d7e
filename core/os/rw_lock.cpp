// RWLock over pthread_rwlock_t.
#include "core/os/rw_lock.h"

#include "core/error_macros.h"

// Each method maps to one pthread call on the shared rwlock: the blocking locks report a nonzero
// result, the try variants turn any failure into ERR_BUSY, and both unlocks make the same call.
RWLock::RWLock() {
	pthread_rwlock_init(&rwlock, nullptr);
}

RWLock::~RWLock() {
	pthread_rwlock_destroy(&rwlock);
}

void RWLock::read_lock() {
	int err = pthread_rwlock_rdlock(&rwlock);
	ERR_FAIL_COND(err != 0);
}

void RWLock::read_unlock() {
	pthread_rwlock_unlock(&rwlock);
}

Error RWLock::read_try_lock() {
	return pthread_rwlock_tryrdlock(&rwlock) == 0 ? OK : ERR_BUSY;
}

void RWLock::write_lock() {
	int err = pthread_rwlock_wrlock(&rwlock);
	ERR_FAIL_COND(err != 0);
}

void RWLock::write_unlock() {
	pthread_rwlock_unlock(&rwlock);
}

Error RWLock::write_try_lock() {
	return pthread_rwlock_trywrlock(&rwlock) == 0 ? OK : ERR_BUSY;
}
