// Counting front of the C allocator. The counters use the usable size the C
// allocator reports, so no header is needed in front of each block.
#include "core/os/memory.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

static std::atomic<uint64_t> mem_usage{ 0 };
static std::atomic<uint64_t> mem_max_usage{ 0 };
static std::atomic<uint64_t> alloc_count{ 0 };

static inline void account_alloc(void *p) {
	if (!p) {
		return;
	}
	uint64_t now = mem_usage.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
	uint64_t max = mem_max_usage.load(std::memory_order_relaxed);
	while (now > max && !mem_max_usage.compare_exchange_weak(max, now, std::memory_order_relaxed)) {
	}
	alloc_count.fetch_add(1, std::memory_order_relaxed);
}

static inline void account_free(void *p) {
	if (p) {
		mem_usage.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
	}
}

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
	return mem_usage.load(std::memory_order_relaxed);
}

uint64_t Memory::get_mem_max_usage() {
	return mem_max_usage.load(std::memory_order_relaxed);
}

uint64_t Memory::get_alloc_count() {
	return alloc_count.load(std::memory_order_relaxed);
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
