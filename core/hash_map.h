// HashMap: the engine's general hash map. It is the insertion-ordered table under
// a plain map interface, so iteration order is reproducible from run to run.
// Iterate keys with next(), or with range-for over elements (key(), value()).
#pragma once

#include "core/hashfuncs.h"
#include "core/list.h"
#include "core/ordered_hash_map.h"

template <class K, class V, class Hasher = HashMapHasherDefault, class Comparator = HashMapComparatorDefault<K>>
class HashMap {
	typedef OrderedHashMap<K, V, Hasher, Comparator> Table;
	Table table;

public:
	typedef typename Table::Element Element;
	typedef typename Table::ConstElement ConstElement;

	void set(const K &p_key, const V &p_value) { table.insert(p_key, p_value); }
	// Inserts or replaces; returns the stored value.
	V &insert(const K &p_key, const V &p_value) { return table.insert(p_key, p_value).value(); }

	// A missing key reports and gives a default value.
	const V &get(const K &p_key) const { return table[p_key]; }
	V *getptr(const K &p_key) { return table.getptr(p_key); }
	const V *getptr(const K &p_key) const { return table.getptr(p_key); }
	bool has(const K &p_key) const { return table.has(p_key); }
	bool erase(const K &p_key) { return table.erase(p_key); }

	V &operator[](const K &p_key) { return table[p_key]; }
	const V &operator[](const K &p_key) const { return table[p_key]; }

	// The key after p_key (the first for null); null at the end. Valid across
	// erasures of other keys, not across insertions.
	const K *next(const K *p_key) const { return table.next(p_key); }

	int size() const { return table.size(); }
	bool empty() const { return table.empty(); }
	void clear() { table.clear(); }
	void reserve(int p_size) { table.reserve(p_size); }

	void get_key_list(List<K> *r_keys) const {
		for (const K *k = next(nullptr); k; k = next(k)) {
			r_keys->push_back(*k);
		}
	}

	typename Table::Iterator begin() { return table.begin(); }
	typename Table::Iterator end() { return table.end(); }
	typename Table::ConstIterator begin() const { return table.begin(); }
	typename Table::ConstIterator end() const { return table.end(); }
};
