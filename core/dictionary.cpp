// Dictionary storage and operations over an insertion-ordered hash map.
#include "core/dictionary.h"

#include "core/hashfuncs.h"
#include "core/list.h"
#include "core/ordered_hash_map.h"
#include "core/safe_refcount.h"
#include "core/variant.h"

// Each handle points to a heap block that pairs a reference count with an insertion-ordered map.
// Copying or assigning a handle goes through _ref, which counts the block again, and the _unref
// that drops the last count deletes it. A write through one handle is therefore seen by every
// other handle on the same block, and only _duplicate builds a separate map. Listings, hashing and
// next walk the map from the front, so they follow insertion order.
class DictionaryPrivate {
public:
	SafeRefCount refcount;
	OrderedHashMap<Variant, Variant, VariantHasher, VariantComparator> variant_map;
};

void Dictionary::get_key_list(List<Variant> *p_keys) const {
	for (auto E = _p->variant_map.front(); E; E = E.next()) {
		p_keys->push_back(E.key());
	}
}

// Walks from the front, so the cost grows with p_index. A negative index or one past the end gives
// nil: with 3 entries, 2 is the last valid index.
Variant Dictionary::get_key_at_index(int p_index) const {
	int index = 0;
	for (auto E = _p->variant_map.front(); E; E = E.next()) {
		if (index == p_index) {
			return E.key();
		}
		index++;
	}
	return Variant();
}

Variant Dictionary::get_value_at_index(int p_index) const {
	int index = 0;
	for (auto E = _p->variant_map.front(); E; E = E.next()) {
		if (index == p_index) {
			return E.value();
		}
		index++;
	}
	return Variant();
}

Variant &Dictionary::operator[](const Variant &p_key) {
	return _p->variant_map[p_key];
}

const Variant &Dictionary::operator[](const Variant &p_key) const {
	// A missing key yields this shared nil, so a const read never inserts.
	static const Variant nil;
	auto E = _p->variant_map.find(p_key);
	return E ? E.value() : nil;
}

const Variant *Dictionary::getptr(const Variant &p_key) const {
	auto E = _p->variant_map.find(p_key);
	// The pointer leads into the map's entry, so it must not be used after that entry is erased.
	return E ? &E.value() : nullptr;
}

Variant *Dictionary::getptr(const Variant &p_key) {
	auto E = _p->variant_map.find(p_key);
	return E ? &E.value() : nullptr;
}

Variant Dictionary::get_valid(const Variant &p_key) const {
	const Variant *v = getptr(p_key);
	return v ? *v : Variant();
}

Variant Dictionary::get(const Variant &p_key, const Variant &p_default) const {
	const Variant *v = getptr(p_key);
	// The default stands in only for an absent key; a key stored with nil returns nil.
	return v ? *v : p_default;
}

int Dictionary::size() const {
	return _p->variant_map.size();
}

bool Dictionary::empty() const {
	return !_p->variant_map.size();
}

bool Dictionary::has(const Variant &p_key) const {
	return _p->variant_map.has(p_key);
}

// An empty p_keys gives true.
bool Dictionary::has_all(const Array &p_keys) const {
	for (int i = 0; i < p_keys.size(); i++) {
		if (!has(p_keys[i])) {
			return false;
		}
	}
	return true;
}

bool Dictionary::erase(const Variant &p_key) {
	return _p->variant_map.erase(p_key);
}

bool Dictionary::operator==(const Dictionary &p_dictionary) const {
	return _p == p_dictionary._p;
}

void Dictionary::_ref(const Dictionary &p_from) const {
	DictionaryPrivate *from = p_from._p;
	// Both handles already share the block, so the count must stay as it is.
	if (from == _p) {
		return;
	}
	// Take the new reference before dropping ours: p_from may live inside our
	// map. p_from holds a count, so this one cannot be the first.
	from->refcount.ref_held();
	_unref();
	_p = from;
}

void Dictionary::clear() {
	_p->variant_map.clear();
}

// A null _p is accepted: the copy constructor starts from it, and the Steal constructor leaves it
// behind.
void Dictionary::_unref() const {
	// Only holders of a dictionary can count it, so the last one needs no atomic write.
	if (_p && _p->refcount.unref_last_held()) {
		delete _p;
	}
	_p = nullptr;
}

uint32_t Dictionary::_hash(int p_depth) const {
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		ERR_PRINT("Max recursion reached");
		return 0;
	}
	uint32_t h = hash_djb2_one_32(Variant::DICTIONARY);
	for (auto E = _p->variant_map.front(); E; E = E.next()) {
		// Key and value are folded into the running hash in map order, so the same pairs inserted
		// in another order normally hash differently.
		h = hash_djb2_one_32(E.key()._hash(p_depth + 1), h);
		h = hash_djb2_one_32(E.value()._hash(p_depth + 1), h);
	}
	return h;
}

uint32_t Dictionary::hash() const {
	return _hash(0);
}

Array Dictionary::keys() const {
	Array varr;
	// Sized first because the loop assigns by index.
	varr.resize(size());
	int i = 0;
	for (auto E = _p->variant_map.front(); E; E = E.next()) {
		varr[i++] = E.key();
	}
	return varr;
}

Array Dictionary::values() const {
	Array varr;
	varr.resize(size());
	int i = 0;
	for (auto E = _p->variant_map.front(); E; E = E.next()) {
		varr[i++] = E.value();
	}
	return varr;
}

const Variant *Dictionary::next(const Variant *p_key) const {
	if (p_key == nullptr) {
		auto E = _p->variant_map.front();
		return E ? &E.key() : nullptr;
	}
	// Each step looks the key up again, so a key that has been erased ends the iteration with
	// null. For keys a, b, c: null gives a, a gives b, c gives null.
	auto E = _p->variant_map.find(*p_key);
	if (E && E.next()) {
		return &E.next().key();
	}
	return nullptr;
}

Dictionary Dictionary::_duplicate(bool p_deep, int p_depth) const {
	Dictionary n;
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		ERR_PRINT("Max recursion reached");
		return n;
	}
	for (auto E = _p->variant_map.front(); E; E = E.next()) {
		// Only values are copied deeply; keys go in as they are. Past the depth limit a nested
		// dictionary comes back empty.
		n[E.key()] = p_deep ? E.value()._duplicate(true, p_depth + 1) : E.value();
	}
	return n;
}

Dictionary Dictionary::duplicate(bool p_deep) const {
	return _duplicate(p_deep, 0);
}

void Dictionary::operator=(const Dictionary &p_dictionary) {
	_ref(p_dictionary);
}

const void *Dictionary::id() const {
	return _p;
}

Dictionary::Dictionary(const Dictionary &p_from) {
	// _ref compares and releases the old _p, so it must be null before that call.
	_p = nullptr;
	_ref(p_from);
}

Dictionary::Dictionary() {
	_p = new DictionaryPrivate;
	_p->refcount.init();
}

Dictionary::~Dictionary() {
	_unref();
}
