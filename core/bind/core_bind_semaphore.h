// _Semaphore: a counting semaphore for scripts ("Semaphore"), starting at 0.
#pragma once

#include "core/os/semaphore.h"
#include "core/reference.h"

class _Semaphore : public Reference {
	ZCLASS(_Semaphore, Reference);

	Semaphore semaphore;

protected:
	static void _bind_methods();

public:
	Error wait();
	Error post();
};
