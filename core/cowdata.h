// Copy-on-write storage behind String, Vector and friends.
//
//   block: [ refcount : atomic u32 ][ size : u32 ][ elements ... ]
//                                                  ^ _ptr points here
//
// A handle without a block is empty. Any write through a handle whose block is
// shared first copies the block, so copies are cheap and values stay values.
#pragma once

#include "core/error_list.h"
#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/safe_refcount.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class CowData {
	static constexpr size_t HEADER = 8;
	static_assert(sizeof(SafeRefCount) == 4, "refcount must be 32-bit");

	mutable T *_ptr = nullptr;

	SafeRefCount *_get_refcount() const { return reinterpret_cast<SafeRefCount *>(reinterpret_cast<uint8_t *>(_ptr) - HEADER); }
	uint32_t *_get_size_ptr() const { return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(_ptr) - 4); }

	static size_t _alloc_bytes(size_t p_elements) {
		size_t bytes = p_elements * sizeof(T);
		// Round up to a power of two so that repeated push_back is amortised O(1).
		if (bytes <= 16) {
			return 16;
		}
		return size_t(1) << (64 - __builtin_clzll((unsigned long long)(bytes - 1)));
	}

	static T *_alloc(size_t p_elements) {
		uint8_t *mem = static_cast<uint8_t *>(Memory::alloc_static(HEADER + _alloc_bytes(p_elements)));
		if (!mem) {
			return nullptr;
		}
		new (mem) SafeRefCount();
		reinterpret_cast<SafeRefCount *>(mem)->init(1);
		*reinterpret_cast<uint32_t *>(mem + 4) = 0;
		return reinterpret_cast<T *>(mem + HEADER);
	}

	void _unref(T *p_data) {
		if (!p_data) {
			return;
		}
		SafeRefCount *rc = reinterpret_cast<SafeRefCount *>(reinterpret_cast<uint8_t *>(p_data) - HEADER);
		if (!rc->unref()) {
			return;
		}
		uint32_t count = *reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(p_data) - 4);
		if constexpr (!std::is_trivially_destructible_v<T>) {
			for (uint32_t i = 0; i < count; i++) {
				p_data[i].~T();
			}
		}
		Memory::free_static(reinterpret_cast<uint8_t *>(p_data) - HEADER);
	}

	void _ref(const CowData &p_from) {
		if (_ptr == p_from._ptr) {
			return;
		}
		_unref(_ptr);
		_ptr = nullptr;
		if (!p_from._ptr) {
			return;
		}
		if (p_from._get_refcount()->ref()) {
			_ptr = p_from._ptr;
		}
	}

	// Ensure this handle holds the only reference to its block.
	void _copy_on_write() {
		if (!_ptr) {
			return;
		}
		if (_get_refcount()->get() > 1) {
			uint32_t count = *_get_size_ptr();
			T *mem = _alloc(count);
			if constexpr (std::is_trivially_copyable_v<T>) {
				memcpy(static_cast<void *>(mem), _ptr, count * sizeof(T));
			} else {
				for (uint32_t i = 0; i < count; i++) {
					new (&mem[i]) T(_ptr[i]);
				}
			}
			*reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(mem) - 4) = count;
			_unref(_ptr);
			_ptr = mem;
		}
	}

public:
	int size() const { return _ptr ? int(*_get_size_ptr()) : 0; }
	bool empty() const { return _ptr == nullptr || *_get_size_ptr() == 0; }
	void clear() { resize(0); }

	const T *ptr() const { return _ptr; }
	T *ptrw() {
		_copy_on_write();
		return _ptr;
	}

	// Unchecked: callers check bounds first.
	const T &operator[](int p_index) const { return _ptr[p_index]; }
	const T &get(int p_index) const {
		CRASH_BAD_INDEX(p_index, size());
		return _ptr[p_index];
	}
	void set(int p_index, const T &p_elem) {
		ERR_FAIL_INDEX(p_index, size());
		_copy_on_write();
		_ptr[p_index] = p_elem;
	}
	T &get_m(int p_index) {
		CRASH_BAD_INDEX(p_index, size());
		_copy_on_write();
		return _ptr[p_index];
	}

	// With p_init false, new trivially constructible elements are left as they
	// are, for callers that write every one of them straight away.
	template <bool p_init = true>
	Error resize(int p_size) {
		ERR_FAIL_COND_V(p_size < 0, ERR_INVALID_PARAMETER);
		int current = size();
		if (p_size == current) {
			return OK;
		}
		if (p_size == 0) {
			_unref(_ptr);
			_ptr = nullptr;
			return OK;
		}
		_copy_on_write();
		size_t need = _alloc_bytes(size_t(p_size));
		if (!_ptr) {
			_ptr = _alloc(size_t(p_size));
			ERR_FAIL_COND_V(!_ptr, ERR_OUT_OF_MEMORY);
		} else if (need != _alloc_bytes(size_t(current))) {
			if (p_size < current) {
				if constexpr (!std::is_trivially_destructible_v<T>) {
					for (int i = p_size; i < current; i++) {
						_ptr[i].~T();
					}
				}
				*_get_size_ptr() = uint32_t(p_size);
				current = p_size;
			}
			if constexpr (std::is_trivially_copyable_v<T>) {
				uint8_t *mem = static_cast<uint8_t *>(Memory::realloc_static(reinterpret_cast<uint8_t *>(_ptr) - HEADER, HEADER + need));
				ERR_FAIL_COND_V(!mem, ERR_OUT_OF_MEMORY);
				_ptr = reinterpret_cast<T *>(mem + HEADER);
			} else {
				// Elements may hold pointers into themselves: move them one by one.
				T *mem = _alloc(size_t(p_size));
				ERR_FAIL_COND_V(!mem, ERR_OUT_OF_MEMORY);
				for (int i = 0; i < current; i++) {
					new (&mem[i]) T(std::move(_ptr[i]));
					_ptr[i].~T();
				}
				Memory::free_static(reinterpret_cast<uint8_t *>(_ptr) - HEADER);
				_ptr = mem;
			}
		}
		if (p_size > current) {
			if constexpr (std::is_trivially_constructible_v<T>) {
				if constexpr (p_init) {
					memset(static_cast<void *>(_ptr + current), 0, size_t(p_size - current) * sizeof(T));
				}
			} else {
				for (int i = current; i < p_size; i++) {
					new (&_ptr[i]) T();
				}
			}
		} else {
			if constexpr (!std::is_trivially_destructible_v<T>) {
				for (int i = p_size; i < current; i++) {
					_ptr[i].~T();
				}
			}
		}
		*_get_size_ptr() = uint32_t(p_size);
		return OK;
	}

	Error insert(int p_pos, const T &p_val) {
		ERR_FAIL_INDEX_V(p_pos, size() + 1, ERR_INVALID_PARAMETER);
		T copy = p_val; // p_val may live inside this block.
		resize(size() + 1);
		for (int i = size() - 1; i > p_pos; i--) {
			_ptr[i] = std::move(_ptr[i - 1]);
		}
		_ptr[p_pos] = std::move(copy);
		return OK;
	}

	void remove(int p_index) {
		ERR_FAIL_INDEX(p_index, size());
		_copy_on_write();
		int len = size();
		for (int i = p_index; i < len - 1; i++) {
			_ptr[i] = std::move(_ptr[i + 1]);
		}
		resize(len - 1);
	}

	int find(const T &p_val, int p_from = 0) const {
		if (p_from < 0) {
			return -1;
		}
		for (int i = p_from; i < size(); i++) {
			if (_ptr[i] == p_val) {
				return i;
			}
		}
		return -1;
	}

	// Number of handles sharing this block (0 when empty); for tests and diagnostics.
	uint32_t refcount() const { return _ptr ? _get_refcount()->get() : 0; }

	CowData() = default;
	CowData(const CowData &p_from) { _ref(p_from); }
	CowData(CowData &&p_from) noexcept {
		_ptr = p_from._ptr;
		p_from._ptr = nullptr;
	}
	CowData &operator=(const CowData &p_from) {
		_ref(p_from);
		return *this;
	}
	CowData &operator=(CowData &&p_from) noexcept {
		if (this != &p_from) {
			_unref(_ptr);
			_ptr = p_from._ptr;
			p_from._ptr = nullptr;
		}
		return *this;
	}
	~CowData() { _unref(_ptr); }
};
