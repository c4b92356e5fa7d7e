// Mutex over pthread_mutex_t with the recursive attribute.
#include "core/os/mutex.h"

// Locking is handed to a recursive pthread mutex, so the owning thread may lock or try_lock again
// and must unlock once for every successful lock.
Mutex::Mutex() {
	pthread_mutexattr_t attr;
	pthread_mutexattr_init(&attr);
	pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
	pthread_mutex_init(&mutex, &attr);
	pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() {
	pthread_mutex_destroy(&mutex);
}

void Mutex::lock() {
	pthread_mutex_lock(&mutex);
}

Error Mutex::try_lock() {
	return pthread_mutex_trylock(&mutex) == 0 ? OK : ERR_BUSY;
}

void Mutex::unlock() {
	pthread_mutex_unlock(&mutex);
}
