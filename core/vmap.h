// VMap: a sorted map kept in one copy-on-write array of key/value pairs.
// Copying a VMap shares the array, so a copy taken before a loop is a free
// snapshot: writes during the loop copy the array instead of disturbing it.
#pragma once

#include "core/vector.h"

template <class K, class V>
class VMap {
public:
	struct Pair {
		K key;
		V value;

		Pair() = default;
		Pair(const K &p_key, const V &p_value) :
				key(p_key), value(p_value) {}
	};

private:
	Vector<Pair> _data;

	// Position of the key, or of the first greater key when absent (r_found tells).
	int _bound(const K &p_key, bool &r_found) const {
		const Pair *a = _data.ptr();
		int low = 0;
		int high = _data.size();
		while (low < high) {
			int middle = low + (high - low) / 2;
			if (a[middle].key < p_key) {
				low = middle + 1;
			} else {
				high = middle;
			}
		}
		r_found = low < _data.size() && !(p_key < a[low].key);
		return low;
	}

public:
	// Index of the key, or -1.
	int find(const K &p_key) const {
		bool found;
		int pos = _bound(p_key, found);
		return found ? pos : -1;
	}

	bool has(const K &p_key) const { return find(p_key) != -1; }

	// Inserts or replaces; returns the index.
	int insert(const K &p_key, const V &p_value) {
		bool found;
		int pos = _bound(p_key, found);
		if (found) {
			_data.write(pos).value = p_value;
		} else {
			_data.insert(pos, Pair(p_key, p_value));
		}
		return pos;
	}

	void erase(const K &p_key) {
		int pos = find(p_key);
		if (pos >= 0) {
			_data.remove(pos);
		}
	}

	int size() const { return _data.size(); }
	bool empty() const { return _data.empty(); }
	void clear() { _data.clear(); }

	const K &getk(int p_index) const { return _data[p_index].key; }
	const V &getv(int p_index) const { return _data[p_index].value; }
	V &getv_w(int p_index) { return _data.write(p_index).value; }
	const Pair *get_array() const { return _data.ptr(); }

	// The value for the key, inserted with its default when missing.
	V &operator[](const K &p_key) {
		bool found;
		int pos = _bound(p_key, found);
		if (!found) {
			_data.insert(pos, Pair(p_key, V()));
		}
		return _data.write(pos).value;
	}
};
