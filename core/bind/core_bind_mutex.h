// _Mutex: a recursive mutex for scripts ("Mutex").
#pragma once

#include "core/os/mutex.h"
#include "core/reference.h"

class _Mutex : public Reference {
	ZCLASS(_Mutex, Reference);

	Mutex mutex;

protected:
	static void _bind_methods();

public:
	void lock();
	// OK, or ERR_BUSY when another thread holds it.
	Error try_lock();
	void unlock();
};
