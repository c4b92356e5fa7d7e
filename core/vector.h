// Copy-on-write array. Copies share storage until one of them is written.
#pragma once

#include "core/cowdata.h"
#include "core/sort_array.h"

#include <initializer_list>

// Wraps a CowData buffer as a growable array that is cheap to pass by value. Reads through ptr(),
// operator[] and the const iterators leave the buffer shared, while ptrw(), write() and set()
// first give this vector its own. A pointer from ptrw() must be fetched again after a resize, and
// after a copy is taken, since writing through the old one would show in the copy.
template <class T>
class Vector {
	CowData<T> _cowdata;

public:
	// Returns true on failure and false on success, the reverse of what a caller may expect.
	bool push_back(const T &p_elem) {
		int s = _cowdata.size();
		if (s == 0) {
			if (_cowdata.resize(1) != OK) {
				return true;
			}
			_cowdata.ptrw()[0] = p_elem;
			return false;
		}
		// The resize can move the buffer and leave p_elem dangling. An empty vector holds no
		// elements to alias, so the branch above skips this copy.
		T copy = p_elem; // p_elem may live inside this vector.
		if (_cowdata.resize(s + 1) != OK) {
			return true;
		}
		_cowdata.ptrw()[s] = std::move(copy);
		return false;
	}
	bool append(const T &p_elem) { return push_back(p_elem); }
	void remove(int p_index) { _cowdata.remove(p_index); }
	// Removes at most one match: erasing 4 from [4, 7, 4] still leaves a 4. An absent value
	// changes nothing.
	void erase(const T &p_val) {
		int idx = find(p_val);
		if (idx >= 0) {
			remove(idx);
		}
	}
	void invert() {
		T *p = ptrw();
		// Half the length is enough because each swap places two elements; with five, 0 and 4 then
		// 1 and 3 trade places and 2 stays.
		for (int i = 0; i < size() / 2; i++) {
			SWAP(p[i], p[size() - i - 1]);
		}
	}
	void append_array(const Vector<T> &p_other) {
		int os = p_other.size();
		if (os == 0) {
			return;
		}
		Vector<T> keep = p_other; // Appending a vector to itself.
		int bs = size();
		resize(bs + os);
		T *p = ptrw();
		for (int i = 0; i < os; i++) {
			p[bs + i] = keep[i];
		}
	}

	T *ptrw() { return _cowdata.ptrw(); }
	const T *ptr() const { return _cowdata.ptr(); }
	void clear() { _cowdata.resize(0); }
	bool empty() const { return _cowdata.empty(); }
	int size() const { return _cowdata.size(); }
	Error resize(int p_size) { return _cowdata.resize(p_size); }
	Error insert(int p_pos, const T &p_val) { return _cowdata.insert(p_pos, p_val); }
	int find(const T &p_val, int p_from = 0) const { return _cowdata.find(p_val, p_from); }
	bool has(const T &p_val) const { return find(p_val) != -1; }

	T get(int p_index) const { return _cowdata.get(p_index); }
	void set(int p_index, const T &p_elem) { _cowdata.set(p_index, p_elem); }
	const T &operator[](int p_index) const { return _cowdata.get(p_index); }
	// Writable element access; copies a shared buffer first.
	T &write(int p_index) { return _cowdata.get_m(p_index); }

	uint32_t refcount() const { return _cowdata.refcount(); }

	template <class C>
	void sort_custom(const C &p_compare = C()) {
		int len = size();
		// Returning before ptrw() keeps a shared buffer shared when there is nothing to order.
		if (len < 2) {
			return;
		}
		SortArray<T, C> sorter(p_compare);
		sorter.sort(ptrw(), len);
	}
	void sort() { sort_custom<Comparator<T>>(); }

	const T *begin() const { return ptr(); }
	const T *end() const { return ptr() + size(); }

	bool operator==(const Vector<T> &p_other) const {
		if (size() != p_other.size()) {
			return false;
		}
		for (int i = 0; i < size(); i++) {
			if (!(ptr()[i] == p_other.ptr()[i])) {
				return false;
			}
		}
		return true;
	}
	bool operator!=(const Vector<T> &p_other) const { return !(*this == p_other); }

	Vector() = default;
	Vector(std::initializer_list<T> p_init) {
		resize(int(p_init.size()));
		int i = 0;
		for (const T &e : p_init) {
			ptrw()[i++] = e;
		}
	}
	Vector(const Vector &p_from) = default;
	Vector(Vector &&p_from) noexcept = default;
	Vector &operator=(const Vector &p_from) = default;
	Vector &operator=(Vector &&p_from) noexcept = default;
};
