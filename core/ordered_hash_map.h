// OrderedHashMap: a hash map that iterates in insertion order (what Dictionary
// stands on). Entries live densely in insertion order; an open-addressing index
// (linear probing, Fibonacci-scrambled hashes, backward-shift deletion) maps keys
// to them:
//
//   slots:   [ hash | entry index ] ...      hash 0 = empty slot
//   hashes:  [ h0 ][ h1 ][ 0 ][ h3 ] ...     0 = erased entry (a hole)
//   entries: [ k0 v0 ][ k1 v1 ][ -- ][ k3 v3 ] ...
//
// Erasing leaves a hole, so the order of the rest and every other Element stay
// put; holes are squeezed out when an insertion needs room. So an Element (or a
// key pointer from next()) stays valid across erasures of other keys, and until
// the next insertion of a new key.
#pragma once

#include "core/error_macros.h"
#include "core/hashfuncs.h"
#include "core/os/memory.h"

#include <new>
#include <utility>

template <class K, class V, class Hasher = HashMapHasherDefault, class Comparator = HashMapComparatorDefault<K>>
class OrderedHashMap {
	struct Entry {
		K key;
		V value;
		template <class KK, class VV>
		Entry(KK &&p_key, VV &&p_value) :
				key(std::forward<KK>(p_key)), value(std::forward<VV>(p_value)) {}
		Entry(Entry &&p_other) = default;
	};
	struct Slot {
		uint32_t hash;
		uint32_t index;
	};

	static constexpr uint32_t EMPTY = 0;
	static constexpr uint32_t MIN_SLOTS = 8;

	Entry *entries = nullptr;
	uint32_t *hashes = nullptr;
	uint32_t entry_capacity = 0;
	uint32_t used = 0; // Entries in use, holes included: the live ones lie in [head, used).
	uint32_t head = 0;
	uint32_t live = 0;

	Slot *slots = nullptr;
	uint32_t slot_mask = 0; // Slot count - 1 (a power of two), or 0 with no slots.
	uint32_t slot_shift = 32;

	static uint32_t _hash(const K &p_key) {
		uint32_t h = Hasher::hash(p_key);
		return h == EMPTY ? 1 : h;
	}

	// Fibonacci hashing spreads hashes that differ only in high or only in low bits
	// (sequential integers, pointers) over the whole table.
	uint32_t _ideal(uint32_t p_hash) const { return uint32_t(p_hash * 2654435769u) >> slot_shift; }

	// Slot position of the key, or -1.
	int64_t _find_slot(const K &p_key, uint32_t p_hash) const {
		if (!slots) {
			return -1;
		}
		uint32_t pos = _ideal(p_hash);
		// Most keys sit in their ideal slot or the next one. Picking the candidate of
		// the two without a branch keeps the one branch below predictable, so a run of
		// lookups in a large map overlaps its cache misses instead of stalling on a
		// mispredicted probe after each.
		{
			const uint32_t next = (pos + 1) & slot_mask;
			const uint32_t in_first = uint32_t(slots[pos].hash == p_hash);
			const uint32_t candidate = next ^ ((pos ^ next) & (0u - in_first));
			const Slot &c = slots[candidate];
			if (likely(c.hash == p_hash && Comparator::compare(entries[c.index].key, p_key))) {
				return candidate;
			}
		}
		while (true) {
			const Slot &s = slots[pos];
			if (s.hash == EMPTY) {
				return -1;
			}
			if (s.hash == p_hash && Comparator::compare(entries[s.index].key, p_key)) {
				return pos;
			}
			pos = (pos + 1) & slot_mask;
		}
	}

	void _place(uint32_t p_hash, uint32_t p_index) {
		uint32_t pos = _ideal(p_hash);
		while (slots[pos].hash != EMPTY) {
			pos = (pos + 1) & slot_mask;
		}
		slots[pos].hash = p_hash;
		slots[pos].index = p_index;
	}

	void _rebuild_slots(uint32_t p_slot_count) {
		if (p_slot_count != slot_mask + 1 || !slots) {
			Memory::free_static(slots);
			slots = static_cast<Slot *>(Memory::alloc_static(sizeof(Slot) * p_slot_count));
			CRASH_COND(!slots);
			slot_mask = p_slot_count - 1;
			slot_shift = 32;
			for (uint32_t c = p_slot_count; c > 1; c >>= 1) {
				slot_shift--;
			}
		}
		memset(static_cast<void *>(slots), 0, sizeof(Slot) * p_slot_count);
		for (uint32_t i = head; i < used; i++) {
			if (hashes[i] != EMPTY) {
				_place(hashes[i], i);
			}
		}
	}

	// Moves the live entries to a block of p_capacity, in order, without holes.
	void _repack(uint32_t p_capacity) {
		Entry *new_entries = static_cast<Entry *>(Memory::alloc_static(sizeof(Entry) * p_capacity));
		uint32_t *new_hashes = static_cast<uint32_t *>(Memory::alloc_static(sizeof(uint32_t) * p_capacity));
		CRASH_COND(!new_entries || !new_hashes);
		uint32_t n = 0;
		for (uint32_t i = head; i < used; i++) {
			if (hashes[i] == EMPTY) {
				continue;
			}
			new (&new_entries[n]) Entry(std::move(entries[i]));
			entries[i].~Entry();
			new_hashes[n] = hashes[i];
			n++;
		}
		bool moved = n != used || head != 0;
		Memory::free_static(entries);
		Memory::free_static(hashes);
		entries = new_entries;
		hashes = new_hashes;
		entry_capacity = p_capacity;
		used = n;
		head = 0;
		if (moved && slots) {
			_rebuild_slots(slot_mask + 1); // Indices changed.
		}
	}

	// Room for one more new key.
	void _reserve_one() {
		if (slot_mask == 0 || (live + 1) * 4 > (slot_mask + 1) * 3) {
			uint32_t count = slots ? (slot_mask + 1) * 2 : MIN_SLOTS;
			while ((live + 1) * 4 > count * 3) {
				count *= 2;
			}
			_rebuild_slots(count);
		}
		if (used == entry_capacity) {
			// Mostly holes: squeeze them out in place of growing.
			uint32_t capacity = (live * 2 <= entry_capacity && entry_capacity > 0) ? entry_capacity : (entry_capacity ? entry_capacity * 2 : MIN_SLOTS);
			_repack(capacity);
		}
	}

	// Removes slot p_pos by shifting back the entries of its probe run.
	void _remove_slot(uint32_t p_pos) {
		uint32_t i = p_pos;
		uint32_t j = p_pos;
		while (true) {
			j = (j + 1) & slot_mask;
			if (slots[j].hash == EMPTY) {
				break;
			}
			uint32_t ideal = _ideal(slots[j].hash);
			// Stays unless its ideal slot lies outside (i, j].
			if (((j - ideal) & slot_mask) >= ((j - i) & slot_mask)) {
				slots[i] = slots[j];
				i = j;
			}
		}
		slots[i].hash = EMPTY;
	}

	void _erase_index(uint32_t p_index) {
		entries[p_index].~Entry();
		hashes[p_index] = EMPTY;
		live--;
		if (live == 0) {
			used = 0;
			head = 0;
			return;
		}
		while (head < used && hashes[head] == EMPTY) {
			head++;
		}
		while (used > head && hashes[used - 1] == EMPTY) {
			used--;
		}
	}

	// Whether p_key points at the key of one of our entry slots (live or erased).
	bool _index_of_key(const K *p_key, uint32_t &r_index) const {
		if (!entries) {
			return false;
		}
		uintptr_t p = uintptr_t(p_key);
		uintptr_t base = uintptr_t(&entries[0].key);
		if (p < base || p >= base + uintptr_t(sizeof(Entry)) * entry_capacity || (p - base) % sizeof(Entry) != 0) {
			return false;
		}
		r_index = uint32_t((p - base) / sizeof(Entry));
		return true;
	}

	uint32_t _next_live(uint32_t p_from) const {
		while (p_from < used && hashes[p_from] == EMPTY) {
			p_from++;
		}
		return p_from;
	}

	void _copy_from(const OrderedHashMap &p_other) {
		if (p_other.live == 0) {
			return;
		}
		uint32_t capacity = MIN_SLOTS;
		while (capacity < p_other.live) {
			capacity *= 2;
		}
		entries = static_cast<Entry *>(Memory::alloc_static(sizeof(Entry) * capacity));
		hashes = static_cast<uint32_t *>(Memory::alloc_static(sizeof(uint32_t) * capacity));
		CRASH_COND(!entries || !hashes);
		entry_capacity = capacity;
		for (uint32_t i = p_other.head; i < p_other.used; i++) {
			if (p_other.hashes[i] != EMPTY) {
				new (&entries[used]) Entry(p_other.entries[i].key, p_other.entries[i].value);
				hashes[used] = p_other.hashes[i];
				used++;
			}
		}
		live = used;
		uint32_t count = MIN_SLOTS;
		while (live * 4 > count * 3) {
			count *= 2;
		}
		_rebuild_slots(count);
	}

	void _free_all() {
		clear();
		Memory::free_static(entries);
		Memory::free_static(hashes);
		Memory::free_static(slots);
		entries = nullptr;
		hashes = nullptr;
		slots = nullptr;
		entry_capacity = 0;
		slot_mask = 0;
		slot_shift = 32;
	}

	template <class M, class VV>
	class ElementBase {
		friend class OrderedHashMap;
		template <class, class>
		friend class ElementBase;
		M *map = nullptr;
		uint32_t index = 0;

		ElementBase(M *p_map, uint32_t p_index) :
				map(p_map), index(p_index) {}

	public:
		ElementBase() = default;
		template <class M2, class V2>
		ElementBase(const ElementBase<M2, V2> &p_other) :
				map(p_other.map), index(p_other.index) {}

		explicit operator bool() const { return map != nullptr; }
		bool operator==(const ElementBase &p_other) const { return map == p_other.map && index == p_other.index; }
		bool operator!=(const ElementBase &p_other) const { return !(*this == p_other); }

		ElementBase next() const {
			uint32_t i = map->_next_live(index + 1);
			return i < map->used ? ElementBase(map, i) : ElementBase();
		}
		ElementBase prev() const {
			uint32_t i = index;
			while (i > map->head) {
				i--;
				if (map->hashes[i] != EMPTY) {
					return ElementBase(map, i);
				}
			}
			return ElementBase();
		}

		const K &key() const { return map->entries[index].key; }
		VV &value() const { return map->entries[index].value; }
		VV &get() const { return map->entries[index].value; }
	};

public:
	typedef ElementBase<OrderedHashMap, V> Element;
	typedef ElementBase<const OrderedHashMap, const V> ConstElement;

	Element find(const K &p_key) {
		int64_t pos = _find_slot(p_key, _hash(p_key));
		return pos < 0 ? Element() : Element(this, slots[pos].index);
	}

	ConstElement find(const K &p_key) const {
		int64_t pos = _find_slot(p_key, _hash(p_key));
		return pos < 0 ? ConstElement() : ConstElement(this, slots[pos].index);
	}

	bool has(const K &p_key) const { return _find_slot(p_key, _hash(p_key)) >= 0; }

	V *getptr(const K &p_key) {
		int64_t pos = _find_slot(p_key, _hash(p_key));
		return pos < 0 ? nullptr : &entries[slots[pos].index].value;
	}

	const V *getptr(const K &p_key) const {
		int64_t pos = _find_slot(p_key, _hash(p_key));
		return pos < 0 ? nullptr : &entries[slots[pos].index].value;
	}

	// A new key goes to the end; an existing one keeps its place and takes the value.
	Element insert(const K &p_key, const V &p_value) {
		uint32_t h = _hash(p_key);
		int64_t pos = _find_slot(p_key, h);
		if (pos >= 0) {
			uint32_t index = slots[pos].index;
			entries[index].value = p_value;
			return Element(this, index);
		}
		// Copies first: the arguments may live in this map, which may move now.
		K key = p_key;
		V value = p_value;
		_reserve_one();
		uint32_t index = used++;
		new (&entries[index]) Entry(std::move(key), std::move(value));
		hashes[index] = h;
		live++;
		_place(h, index);
		return Element(this, index);
	}

	bool erase(const K &p_key) {
		int64_t pos = _find_slot(p_key, _hash(p_key));
		if (pos < 0) {
			return false;
		}
		uint32_t index = slots[pos].index;
		_remove_slot(uint32_t(pos));
		_erase_index(index); // p_key may be the stored key: not used from here on.
		return true;
	}

	void erase(Element &p_element) {
		ERR_FAIL_COND(!p_element || p_element.map != this);
		erase(K(p_element.key()));
		p_element = Element();
	}

	// A missing key reports and gives a default value.
	const V &operator[](const K &p_key) const {
		const V *v = getptr(p_key);
		ERR_FAIL_NULL_V(v, _default_value());
		return *v;
	}

	// A missing key is inserted with a default value.
	V &operator[](const K &p_key) {
		V *v = getptr(p_key);
		if (v) {
			return *v;
		}
		return insert(p_key, V()).value();
	}

	Element front() { return live ? Element(this, head) : Element(); }
	ConstElement front() const { return live ? ConstElement(this, head) : ConstElement(); }
	Element back() { return live ? Element(this, used - 1) : Element(); }
	ConstElement back() const { return live ? ConstElement(this, used - 1) : ConstElement(); }

	// The key after p_key in insertion order; the first key for null; null after the
	// last key or for a key not in the map. A pointer from an earlier call works
	// even when its key has since been erased.
	const K *next(const K *p_key) const {
		uint32_t from = head;
		if (p_key) {
			uint32_t index;
			if (_index_of_key(p_key, index)) {
				from = index + 1;
			} else {
				int64_t pos = _find_slot(*p_key, _hash(*p_key));
				if (pos < 0) {
					return nullptr;
				}
				from = slots[pos].index + 1;
			}
		}
		from = _next_live(from);
		return from < used ? &entries[from].key : nullptr;
	}

	bool empty() const { return live == 0; }
	int size() const { return int(live); }

	void clear() {
		for (uint32_t i = head; i < used; i++) {
			if (hashes[i] != EMPTY) {
				entries[i].~Entry();
			}
		}
		used = 0;
		head = 0;
		live = 0;
		if (slots) {
			memset(static_cast<void *>(slots), 0, sizeof(Slot) * (slot_mask + 1));
		}
	}

	void reserve(int p_size) {
		if (p_size <= 0 || uint32_t(p_size) <= live) {
			return;
		}
		uint32_t count = slots ? slot_mask + 1 : MIN_SLOTS;
		while (uint32_t(p_size) * 4 > count * 3) {
			count *= 2;
		}
		if (count != slot_mask + 1 || !slots) {
			_rebuild_slots(count);
		}
		if (uint32_t(p_size) > entry_capacity) {
			_repack(uint32_t(p_size));
		}
	}

	const void *id() const { return this; }

	class Iterator {
		Element e;

	public:
		Element operator*() const { return e; }
		Iterator &operator++() {
			e = e.next();
			return *this;
		}
		bool operator!=(const Iterator &p_other) const { return e != p_other.e; }
		bool operator==(const Iterator &p_other) const { return e == p_other.e; }
		explicit Iterator(Element p_e) :
				e(p_e) {}
	};
	class ConstIterator {
		ConstElement e;

	public:
		ConstElement operator*() const { return e; }
		ConstIterator &operator++() {
			e = e.next();
			return *this;
		}
		bool operator!=(const ConstIterator &p_other) const { return e != p_other.e; }
		bool operator==(const ConstIterator &p_other) const { return e == p_other.e; }
		explicit ConstIterator(ConstElement p_e) :
				e(p_e) {}
	};
	Iterator begin() { return Iterator(front()); }
	Iterator end() { return Iterator(Element()); }
	ConstIterator begin() const { return ConstIterator(front()); }
	ConstIterator end() const { return ConstIterator(ConstElement()); }

	OrderedHashMap &operator=(const OrderedHashMap &p_other) {
		if (this != &p_other) {
			_free_all();
			_copy_from(p_other);
		}
		return *this;
	}

	OrderedHashMap &operator=(OrderedHashMap &&p_other) noexcept {
		if (this != &p_other) {
			_free_all();
			_steal(p_other);
		}
		return *this;
	}

	OrderedHashMap(const OrderedHashMap &p_other) { _copy_from(p_other); }
	OrderedHashMap(OrderedHashMap &&p_other) noexcept { _steal(p_other); }
	OrderedHashMap() = default;
	~OrderedHashMap() { _free_all(); }

private:
	static const V &_default_value() {
		static const V empty{};
		return empty;
	}

	void _steal(OrderedHashMap &p_other) {
		entries = p_other.entries;
		hashes = p_other.hashes;
		entry_capacity = p_other.entry_capacity;
		used = p_other.used;
		head = p_other.head;
		live = p_other.live;
		slots = p_other.slots;
		slot_mask = p_other.slot_mask;
		slot_shift = p_other.slot_shift;
		p_other.entries = nullptr;
		p_other.hashes = nullptr;
		p_other.slots = nullptr;
		p_other.entry_capacity = 0;
		p_other.used = 0;
		p_other.head = 0;
		p_other.live = 0;
		p_other.slot_mask = 0;
		p_other.slot_shift = 32;
	}
};
