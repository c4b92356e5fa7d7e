// _Semaphore registration.
#include "core/bind/core_bind_semaphore.h"

#include "core/class_db.h"

Error _Semaphore::wait() {
	return semaphore.wait();
}

Error _Semaphore::post() {
	return semaphore.post();
}

void _Semaphore::_bind_methods() {
	ClassDB::bind_method(D_METHOD("wait"), &_Semaphore::wait);
	ClassDB::bind_method(D_METHOD("post"), &_Semaphore::post);
}
