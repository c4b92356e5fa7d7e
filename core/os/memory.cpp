// Counting front of the C allocator. The counters use the usable size the C
// allocator reports, so no header is needed in front of each block.
//
// Each thread counts into a block of its own (its allocations, and the bytes it has
// not yet added to the shared total), so an allocation touches no shared cache line
// and no atomic read-modify-write; readers sum the blocks. A thread's byte count
// joins the shared total (and the peak) once it has moved FLUSH_BYTES, or at once
// for a large block, so the peak may miss up to FLUSH_BYTES per thread. Blocks are
// never freed: a thread that ends hands its block, counts and all, to the next
// thread that starts, so the sums stay whole.
#include "core/os/memory.h"

#include "core/typedefs.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int64_t FLUSH_BYTES = 8192;

struct ThreadCounters {
	// Written by the owning thread only (a load and a store, no lock prefix); read by anyone.
	std::atomic<uint64_t> allocs{ 0 };
	std::atomic<int64_t> pending{ 0 };
	ThreadCounters *next = nullptr;
	bool taken = false; // guarded by blocks_mutex
};

std::atomic<ThreadCounters *> all_blocks{ nullptr }; // only ever pushed to
std::mutex blocks_mutex;
std::atomic<int64_t> flushed_usage{ 0 };
std::atomic<uint64_t> max_usage{ 0 };
// Allocations of a thread whose block is already handed back (its thread-local
// destructors are running).
std::atomic<uint64_t> late_allocs{ 0 };

thread_local ThreadCounters *thread_block = nullptr;
thread_local bool thread_block_gone = false;

void note_usage(int64_t p_now) {
	if (p_now <= 0) {
		return;
	}
	uint64_t now = uint64_t(p_now);
	uint64_t max = max_usage.load(std::memory_order_relaxed);
	while (now > max && !max_usage.compare_exchange_weak(max, now, std::memory_order_relaxed)) {
	}
}

void flush_bytes(int64_t p_bytes) {
	int64_t now = flushed_usage.fetch_add(p_bytes, std::memory_order_relaxed) + p_bytes;
	if (p_bytes > 0) {
		note_usage(now);
	}
}

struct ThreadBlockRelease {
	~ThreadBlockRelease() {
		ThreadCounters *b = thread_block;
		if (!b) {
			return;
		}
		flush_bytes(b->pending.load(std::memory_order_relaxed));
		b->pending.store(0, std::memory_order_relaxed);
		thread_block = nullptr;
		thread_block_gone = true;
		std::lock_guard<std::mutex> lock(blocks_mutex);
		b->taken = false;
	}
};

__attribute__((noinline)) ThreadCounters *take_thread_block() {
	if (thread_block_gone) {
		return nullptr;
	}
	ThreadCounters *b = nullptr;
	{
		std::lock_guard<std::mutex> lock(blocks_mutex);
		for (ThreadCounters *c = all_blocks.load(std::memory_order_relaxed); c; c = c->next) {
			if (!c->taken) {
				b = c;
				break;
			}
		}
		if (!b) {
			// From the C allocator directly: this is the counting itself.
			void *mem = calloc(1, sizeof(ThreadCounters));
			if (!mem) {
				return nullptr;
			}
			b = new (mem) ThreadCounters;
			b->next = all_blocks.load(std::memory_order_relaxed);
			all_blocks.store(b, std::memory_order_release);
		}
		b->taken = true;
	}
	thread_block = b;
	// Registers the hand-back for this thread's exit (the C library's own bookkeeping
	// for that does not come through here).
	static thread_local ThreadBlockRelease release;
	(void)&release;
	return b;
}

inline void count_bytes(ThreadCounters *p_block, int64_t p_bytes) {
	int64_t pending = p_block->pending.load(std::memory_order_relaxed) + p_bytes;
	if (pending >= FLUSH_BYTES || pending <= -FLUSH_BYTES) {
		p_block->pending.store(0, std::memory_order_relaxed);
		flush_bytes(pending);
	} else {
		p_block->pending.store(pending, std::memory_order_relaxed);
	}
}

inline void account_alloc(void *p) {
	if (!p) {
		return;
	}
	const int64_t size = int64_t(malloc_usable_size(p));
	ThreadCounters *b = thread_block;
	if (unlikely(!b)) {
		b = take_thread_block();
		if (!b) {
			late_allocs.fetch_add(1, std::memory_order_relaxed);
			flush_bytes(size);
			return;
		}
	}
	b->allocs.store(b->allocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
	count_bytes(b, size);
}

inline void account_free(void *p) {
	if (!p) {
		return;
	}
	const int64_t size = int64_t(malloc_usable_size(p));
	ThreadCounters *b = thread_block;
	if (unlikely(!b)) {
		b = take_thread_block();
		if (!b) {
			flush_bytes(-size);
			return;
		}
	}
	count_bytes(b, -size);
}

} // namespace

void *Memory::alloc_static(size_t p_bytes) {
	void *p = malloc(p_bytes ? p_bytes : 1);
	account_alloc(p);
	return p;
}

void *Memory::realloc_static(void *p_memory, size_t p_bytes) {
	if (!p_memory) {
		return alloc_static(p_bytes);
	}
	if (p_bytes == 0) {
		free_static(p_memory);
		return nullptr;
	}
	account_free(p_memory);
	void *p = realloc(p_memory, p_bytes);
	if (!p) {
		account_alloc(p_memory); // The old block is still ours.
		return nullptr;
	}
	account_alloc(p);
	return p;
}

void Memory::free_static(void *p_ptr) {
	account_free(p_ptr);
	free(p_ptr);
}

uint64_t Memory::get_mem_available() {
	long pages = sysconf(_SC_AVPHYS_PAGES);
	long page = sysconf(_SC_PAGESIZE);
	return (pages > 0 && page > 0) ? uint64_t(pages) * uint64_t(page) : UINT64_MAX;
}

uint64_t Memory::get_mem_usage() {
	int64_t total = flushed_usage.load(std::memory_order_relaxed);
	for (ThreadCounters *c = all_blocks.load(std::memory_order_acquire); c; c = c->next) {
		total += c->pending.load(std::memory_order_relaxed);
	}
	return total > 0 ? uint64_t(total) : 0;
}

uint64_t Memory::get_mem_max_usage() {
	const uint64_t now = get_mem_usage();
	const uint64_t max = max_usage.load(std::memory_order_relaxed);
	return now > max ? now : max;
}

uint64_t Memory::get_alloc_count() {
	uint64_t total = late_allocs.load(std::memory_order_relaxed);
	for (ThreadCounters *c = all_blocks.load(std::memory_order_acquire); c; c = c->next) {
		total += c->allocs.load(std::memory_order_relaxed);
	}
	return total;
}

// Route C++ allocation through the same counters.
void *operator new(size_t p_size) {
	void *p = Memory::alloc_static(p_size);
	if (!p) {
		throw std::bad_alloc();
	}
	return p;
}
void *operator new[](size_t p_size) {
	return operator new(p_size);
}
void *operator new(size_t p_size, const std::nothrow_t &) noexcept {
	return Memory::alloc_static(p_size);
}
void *operator new[](size_t p_size, const std::nothrow_t &) noexcept {
	return Memory::alloc_static(p_size);
}
void operator delete(void *p) noexcept {
	Memory::free_static(p);
}
void operator delete[](void *p) noexcept {
	Memory::free_static(p);
}
void operator delete(void *p, size_t) noexcept {
	Memory::free_static(p);
}
void operator delete[](void *p, size_t) noexcept {
	Memory::free_static(p);
}

void *operator new(size_t p_size, std::align_val_t p_align) {
	void *p = nullptr;
	if (posix_memalign(&p, size_t(p_align) < sizeof(void *) ? sizeof(void *) : size_t(p_align), p_size ? p_size : 1) != 0) {
		throw std::bad_alloc();
	}
	account_alloc(p);
	return p;
}
void *operator new[](size_t p_size, std::align_val_t p_align) {
	return operator new(p_size, p_align);
}
void operator delete(void *p, std::align_val_t) noexcept {
	Memory::free_static(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
	Memory::free_static(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept {
	Memory::free_static(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept {
	Memory::free_static(p);
}
