// _Mutex registration.
#include "core/bind/core_bind_mutex.h"

#include "core/class_db.h"

// Forwards lock, try_lock and unlock to the mutex the object owns; a successful lock or try_lock
// needs its own unlock from the same thread.
void _Mutex::lock() {
	mutex.lock();
}

Error _Mutex::try_lock() {
	return mutex.try_lock();
}

void _Mutex::unlock() {
	mutex.unlock();
}

void _Mutex::_bind_methods() {
	ClassDB::bind_method(D_METHOD("lock"), &_Mutex::lock);
	ClassDB::bind_method(D_METHOD("try_lock"), &_Mutex::try_lock);
	ClassDB::bind_method(D_METHOD("unlock"), &_Mutex::unlock);
}
