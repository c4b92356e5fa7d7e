// Semaphore over sem_t.
#include "core/os/semaphore.h"

#include "core/error_macros.h"

#include <cerrno>

// Counts posts for waiters through one sem_t, private to this process; wait() retries when a
// signal interrupts it and returns FAILED on other errors.
Semaphore::Semaphore() {
	int err = sem_init(&sem, 0, 0);
	ERR_FAIL_COND(err != 0);
}

Semaphore::~Semaphore() {
	sem_destroy(&sem);
}

Error Semaphore::wait() {
	while (sem_wait(&sem) != 0) {
		if (errno != EINTR) {
			return FAILED;
		}
	}
	return OK;
}

Error Semaphore::post() {
	return sem_post(&sem) == 0 ? OK : FAILED;
}

int Semaphore::get() const {
	int val;
	if (sem_getvalue(const_cast<sem_t *>(&sem), &val) != 0) {
		return -1;
	}
	return val;
}
