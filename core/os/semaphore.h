// Semaphore: a POSIX counting semaphore, starting at 0.
#pragma once

#include "core/error_list.h"

#include <semaphore.h>

class Semaphore {
	sem_t sem;

public:
	// Blocks until the count is above 0, then takes one. Signals do not end the wait.
	Error wait();
	Error post();
	// The current count, or -1 when it cannot be read.
	int get() const;

	Semaphore();
	~Semaphore();
	Semaphore(const Semaphore &) = delete;
	Semaphore &operator=(const Semaphore &) = delete;
};
