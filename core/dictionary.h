// Dictionary: a shared, reference-counted, insertion-ordered map from Variant
// keys to Variant values. Keys are indexed by Variant::keyed_hash and compare by
// Variant::hash_compare. Copies alias; `==` on handles is identity.
#pragma once

#include "core/typedefs.h"

class Variant;
class Array;
class DictionaryPrivate;
template <class T>
class List;

class Dictionary {
	mutable DictionaryPrivate *_p;

	void _ref(const Dictionary &p_from) const;
	void _unref() const;

	friend class Variant;
	uint32_t _hash(int p_depth) const;
	Dictionary _duplicate(bool p_deep, int p_depth) const;
	// Takes p_from's block without counting; p_from is left fit only for its
	// destructor. For Variant's construction from a temporary.
	struct Steal {};
	Dictionary(Dictionary &p_from, Steal) :
			_p(p_from._p) { p_from._p = nullptr; }

public:
	void get_key_list(List<Variant> *p_keys) const;
	Variant get_key_at_index(int p_index) const;
	Variant get_value_at_index(int p_index) const;

	// Writing inserts a NIL value for a missing key.
	Variant &operator[](const Variant &p_key);
	const Variant &operator[](const Variant &p_key) const;

	const Variant *getptr(const Variant &p_key) const;
	Variant *getptr(const Variant &p_key);

	Variant get_valid(const Variant &p_key) const;
	Variant get(const Variant &p_key, const Variant &p_default) const;

	int size() const;
	bool empty() const;
	void clear();

	bool has(const Variant &p_key) const;
	bool has_all(const Array &p_keys) const;

	bool erase(const Variant &p_key);

	bool operator==(const Dictionary &p_dictionary) const;

	uint32_t hash() const;
	void operator=(const Dictionary &p_dictionary);

	// The key after p_key in insertion order: the first key for null, null after the last.
	const Variant *next(const Variant *p_key = nullptr) const;

	Array keys() const;
	Array values() const;

	Dictionary duplicate(bool p_deep = false) const;

	// Identity of the shared block.
	const void *id() const;

	Dictionary(const Dictionary &p_from);
	Dictionary();
	~Dictionary();
};
