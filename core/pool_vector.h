// PoolVector: copy-on-write array of one element type, shared by handle and
// accessed through scoped Read and Write accessors. An accessor keeps the block
// alive and locked; a block cannot be resized while locked, and taking a Write
// on a shared block copies it first.
#pragma once

#include "core/error_list.h"
#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/safe_refcount.h"

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

class String;

template <class T>
class PoolVector {
	struct Alloc {
		SafeRefCount refcount;
		std::atomic<uint32_t> lock{ 0 };
		uint32_t size = 0; // elements
		uint32_t capacity = 0; // elements
		T *mem = nullptr;
	};

	Alloc *alloc = nullptr;

	static void _destroy(Alloc *p_alloc) {
		if constexpr (!std::is_trivially_destructible_v<T>) {
			for (uint32_t i = 0; i < p_alloc->size; i++) {
				p_alloc->mem[i].~T();
			}
		}
		Memory::free_static(p_alloc->mem);
		delete p_alloc;
	}

	void _unreference() {
		if (alloc && alloc->refcount.unref()) {
			_destroy(alloc);
		}
		alloc = nullptr;
	}

	void _reference(const PoolVector &p_from) {
		if (alloc == p_from.alloc) {
			return;
		}
		_unreference();
		if (p_from.alloc && p_from.alloc->refcount.ref()) {
			alloc = p_from.alloc;
		}
	}

	static Alloc *_make(uint32_t p_capacity) {
		Alloc *a = new Alloc;
		a->refcount.init(1);
		a->capacity = p_capacity;
		a->mem = p_capacity ? static_cast<T *>(Memory::alloc_static(size_t(p_capacity) * sizeof(T))) : nullptr;
		return a;
	}

	void _copy_on_write() {
		if (!alloc || alloc->refcount.get() == 1) {
			return;
		}
		Alloc *a = _make(alloc->size);
		if constexpr (std::is_trivially_copyable_v<T>) {
			if (alloc->size) {
				memcpy(static_cast<void *>(a->mem), alloc->mem, size_t(alloc->size) * sizeof(T));
			}
		} else {
			for (uint32_t i = 0; i < alloc->size; i++) {
				new (&a->mem[i]) T(alloc->mem[i]);
			}
		}
		a->size = alloc->size;
		_unreference();
		alloc = a;
	}

public:
	class Access {
		friend class PoolVector;

	protected:
		Alloc *alloc = nullptr;
		T *mem = nullptr;

		void _ref(Alloc *p_alloc) {
			alloc = p_alloc;
			if (alloc) {
				alloc->refcount.ref();
				alloc->lock++;
				mem = alloc->mem;
			}
		}
		void _unref() {
			if (alloc) {
				alloc->lock--;
				if (alloc->refcount.unref()) {
					_destroy(alloc);
				}
				alloc = nullptr;
				mem = nullptr;
			}
		}

	public:
		Access() = default;
		Access(const Access &) = delete;
		Access &operator=(const Access &) = delete;
		Access(Access &&p_other) noexcept {
			alloc = p_other.alloc;
			mem = p_other.mem;
			p_other.alloc = nullptr;
			p_other.mem = nullptr;
		}
		void release() { _unref(); }
		~Access() { _unref(); }
	};

	class Read : public Access {
	public:
		_FORCE_INLINE_ const T &operator[](int p_index) const { return this->mem[p_index]; }
		_FORCE_INLINE_ const T *ptr() const { return this->mem; }
		Read() = default;
		Read(Read &&) noexcept = default;
	};

	class Write : public Access {
	public:
		_FORCE_INLINE_ T &operator[](int p_index) const { return this->mem[p_index]; }
		_FORCE_INLINE_ T *ptr() const { return this->mem; }
		Write() = default;
		Write(Write &&) noexcept = default;
	};

	Read read() const {
		Read r;
		r._ref(alloc);
		return r;
	}
	Write write() {
		Write w;
		_copy_on_write();
		w._ref(alloc);
		return w;
	}

	int size() const { return alloc ? int(alloc->size) : 0; }
	bool empty() const { return size() == 0; }
	// True while a Read or Write accessor lives; resizing is refused then.
	bool is_locked() const { return alloc && alloc->lock.load() > 0; }
	uint32_t refcount() const { return alloc ? alloc->refcount.get() : 0; }

	T get(int p_index) const {
		ERR_FAIL_INDEX_V(p_index, size(), T());
		return alloc->mem[p_index];
	}
	T operator[](int p_index) const { return get(p_index); }

	void set(int p_index, const T &p_val) {
		ERR_FAIL_INDEX(p_index, size());
		_copy_on_write();
		alloc->mem[p_index] = p_val;
	}

	Error resize(int p_size) {
		ERR_FAIL_COND_V(p_size < 0, ERR_INVALID_PARAMETER);
		if (p_size == size()) {
			return OK;
		}
		ERR_FAIL_COND_V(is_locked(), ERR_LOCKED);
		if (p_size == 0) {
			_unreference();
			return OK;
		}
		if (!alloc) {
			// An empty block: the growth below allocates, and checks that it could.
			alloc = _make(0);
		} else {
			_copy_on_write();
		}
		uint32_t ns = uint32_t(p_size);
		if (ns > alloc->capacity) {
			uint32_t cap = alloc->capacity ? alloc->capacity : ns;
			while (cap < ns) {
				cap = cap > 0x40000000u ? ns : cap * 2;
			}
			T *mem = static_cast<T *>(Memory::alloc_static(size_t(cap) * sizeof(T)));
			ERR_FAIL_COND_V(!mem, ERR_OUT_OF_MEMORY);
			if constexpr (std::is_trivially_copyable_v<T>) {
				if (alloc->size) {
					memcpy(static_cast<void *>(mem), alloc->mem, size_t(alloc->size) * sizeof(T));
				}
			} else {
				for (uint32_t i = 0; i < alloc->size; i++) {
					new (&mem[i]) T(std::move(alloc->mem[i]));
					alloc->mem[i].~T();
				}
			}
			Memory::free_static(alloc->mem);
			alloc->mem = mem;
			alloc->capacity = cap;
		}
		if (ns > alloc->size) {
			// Through a local pointer: byte stores could otherwise alias the block
			// header and force a reload of mem on every element.
			T *mem = alloc->mem;
			for (uint32_t i = alloc->size; i < ns; i++) {
				new (&mem[i]) T();
			}
		} else if constexpr (!std::is_trivially_destructible_v<T>) {
			for (uint32_t i = ns; i < alloc->size; i++) {
				alloc->mem[i].~T();
			}
		}
		alloc->size = ns;
		return OK;
	}

	bool push_back(const T &p_val) {
		T copy = p_val; // p_val may live inside this pool.
		if (resize(size() + 1) != OK) {
			return true;
		}
		alloc->mem[alloc->size - 1] = std::move(copy);
		return false;
	}
	bool append(const T &p_val) { return push_back(p_val); }

	void append_array(const PoolVector<T> &p_arr) {
		int ds = p_arr.size();
		if (ds == 0) {
			return;
		}
		PoolVector<T> keep = p_arr;
		int bs = size();
		if (resize(bs + ds) != OK) {
			return;
		}
		for (int i = 0; i < ds; i++) {
			alloc->mem[bs + i] = keep.alloc->mem[i];
		}
	}

	Error insert(int p_pos, const T &p_val) {
		int s = size();
		ERR_FAIL_INDEX_V(p_pos, s + 1, ERR_INVALID_PARAMETER);
		T copy = p_val;
		Error err = resize(s + 1);
		if (err != OK) {
			return err;
		}
		for (int i = s; i > p_pos; i--) {
			alloc->mem[i] = std::move(alloc->mem[i - 1]);
		}
		alloc->mem[p_pos] = std::move(copy);
		return OK;
	}

	void remove(int p_index) {
		int s = size();
		ERR_FAIL_INDEX(p_index, s);
		_copy_on_write();
		for (int i = p_index; i < s - 1; i++) {
			alloc->mem[i] = std::move(alloc->mem[i + 1]);
		}
		resize(s - 1);
	}

	void invert() {
		int s = size();
		if (s < 2) {
			return;
		}
		_copy_on_write();
		for (int i = 0; i < s / 2; i++) {
			std::swap(alloc->mem[i], alloc->mem[s - i - 1]);
		}
	}

	// Elements from p_from to p_to inclusive; negative indices count from the end.
	PoolVector<T> subarray(int p_from, int p_to) const {
		int s = size();
		if (p_from < 0) {
			p_from = s + p_from;
		}
		if (p_to < 0) {
			p_to = s + p_to;
		}
		ERR_FAIL_INDEX_V(p_from, s, PoolVector<T>());
		ERR_FAIL_INDEX_V(p_to, s, PoolVector<T>());
		PoolVector<T> slice;
		int span = 1 + p_to - p_from;
		if (span <= 0) {
			return slice;
		}
		slice.resize(span);
		for (int i = 0; i < span; i++) {
			slice.alloc->mem[i] = alloc->mem[p_from + i];
		}
		return slice;
	}

	int find(const T &p_val, int p_from = 0) const {
		for (int i = MAX(p_from, 0); i < size(); i++) {
			if (alloc->mem[i] == p_val) {
				return i;
			}
		}
		return -1;
	}
	bool has(const T &p_val) const { return find(p_val) != -1; }

	void clear() { resize(0); }

	// Byte pools only: a copy compressed or decompressed in a Compression mode (empty,
	// with a report, on failure), and the bytes read as ASCII (up to the first 0) or UTF-8.
	PoolVector<uint8_t> compress(int p_mode = 0) const;
	PoolVector<uint8_t> decompress(int p_buffer_size, int p_mode = 0) const;
	String get_string_from_ascii() const;
	String get_string_from_utf8() const;
	// String pools only: the elements joined by the delimiter.
	String join(const String &p_delimiter) const;

	// Identity of the shared block, for tests and diagnostics.
	const void *id() const { return alloc; }

	PoolVector() = default;
	PoolVector(const PoolVector &p_from) { _reference(p_from); }
	PoolVector(PoolVector &&p_from) noexcept {
		alloc = p_from.alloc;
		p_from.alloc = nullptr;
	}
	PoolVector &operator=(const PoolVector &p_from) {
		_reference(p_from);
		return *this;
	}
	PoolVector &operator=(PoolVector &&p_from) noexcept {
		if (this != &p_from) {
			_unreference();
			alloc = p_from.alloc;
			p_from.alloc = nullptr;
		}
		return *this;
	}
	~PoolVector() { _unreference(); }
};

// Defined in pool_vector.cpp for the element types they make sense for.
template <>
PoolVector<uint8_t> PoolVector<uint8_t>::compress(int p_mode) const;
template <>
PoolVector<uint8_t> PoolVector<uint8_t>::decompress(int p_buffer_size, int p_mode) const;
template <>
String PoolVector<uint8_t>::get_string_from_ascii() const;
template <>
String PoolVector<uint8_t>::get_string_from_utf8() const;
template <>
String PoolVector<String>::join(const String &p_delimiter) const;
