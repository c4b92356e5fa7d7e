// Atomic reference counts. A count that reached zero is never revived:
// `ref()` fails on a dying object, which is what weak references rely on.
#pragma once

#include <atomic>
#include <cstdint>

class SafeRefCount {
	std::atomic<uint32_t> count{ 0 };

public:
	// Increments unless the count is already zero; true when it did.
	bool ref() {
		uint32_t c = count.load(std::memory_order_relaxed);
		while (c != 0) {
			if (count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
				return true;
			}
		}
		return false;
	}
	// Like ref(), but returns the new count (0 when the object is dying).
	uint32_t refval() {
		uint32_t c = count.load(std::memory_order_relaxed);
		while (c != 0) {
			if (count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
				return c + 1;
			}
		}
		return 0;
	}
	// For a caller that already holds a count, so the count cannot be zero: a
	// plain increment, with no loop. Returns the new count.
	uint32_t ref_held() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
	// True when this drop released the last reference.
	bool unref() { return count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
	// unref() for a count that only its holders can raise (no weak handle can
	// take one): a holder that sees 1 is the only one left, and drops it with no
	// atomic write (the count is left as it is, for the object to be freed).
	bool unref_last_held() {
		return count.load(std::memory_order_acquire) == 1 || unref();
	}
	uint32_t unrefval() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
	uint32_t get() const { return count.load(std::memory_order_acquire); }
	void init(uint32_t p_value = 1) { count.store(p_value, std::memory_order_release); }
};
