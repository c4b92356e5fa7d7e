// The one allocator. Global operator new/delete route here too, so every heap
// byte of the process is counted: monitors read the totals and tests can assert
// that a code path allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

class Object;

class Memory {
public:
	static void *alloc_static(size_t p_bytes);
	static void *realloc_static(void *p_memory, size_t p_bytes);
	static void free_static(void *p_ptr);

	static uint64_t get_mem_available();
	static uint64_t get_mem_usage();
	static uint64_t get_mem_max_usage();
	// Number of allocations made so far (grows monotonically; tests compare deltas).
	static uint64_t get_alloc_count();
};

// Hooks run by memnew / memdelete for objects (defined with Object).
void postinitialize_handler(Object *p_object);
bool predelete_handler(Object *p_object);

inline void postinitialize_handler(void *) {}
inline bool predelete_handler(void *) { return true; }

template <class T>
inline T *_post_initialize(T *p_obj) {
	postinitialize_handler(p_obj);
	return p_obj;
}

#define memnew(m_class) _post_initialize(new m_class)
#define memalloc(m_size) Memory::alloc_static(m_size)
#define memrealloc(m_mem, m_size) Memory::realloc_static(m_mem, m_size)
#define memfree(m_mem) Memory::free_static(m_mem)

template <class T>
void memdelete(T *p_class) {
	if (!predelete_handler(p_class)) {
		return; // A handler cancelled the deletion.
	}
	delete p_class;
}

template <class T>
void memdelete_notnull(T *p_class) {
	if (p_class) {
		memdelete(p_class);
	}
}

#define memnew_arr(m_class, m_count) (new m_class[m_count])
template <class T>
void memdelete_arr(T *p_class) {
	delete[] p_class;
}
