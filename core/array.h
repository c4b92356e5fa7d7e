// Array: a shared, reference-counted vector of Variants. Copies alias; use
// duplicate() for a new array. `==` on handles is identity; element-wise
// equality is the Variant operator.
#pragma once

#include "core/error_list.h"
#include "core/typedefs.h"

class Variant;
class ArrayPrivate;
class Object;
class StringName;
class String;

class Array {
	mutable ArrayPrivate *_p;
	void _ref(const Array &p_from) const;
	void _unref() const;

	friend class Variant;
	uint32_t _hash(int p_depth) const;
	Array _duplicate(bool p_deep, int p_depth) const;
	// Takes p_from's block without counting; p_from is left fit only for its
	// destructor. For Variant's construction from a temporary.
	struct Steal {};
	Array(Array &p_from, Steal) :
			_p(p_from._p) { p_from._p = nullptr; }

public:
	// Unchecked: callers check the index first.
	Variant &operator[](int p_idx);
	const Variant &operator[](int p_idx) const;

	void set(int p_idx, const Variant &p_value);
	const Variant &get(int p_idx) const;

	int size() const;
	bool empty() const;
	void clear();

	bool operator==(const Array &p_array) const;

	uint32_t hash() const;
	void operator=(const Array &p_array);

	void push_back(const Variant &p_value);
	void append(const Variant &p_value) { push_back(p_value); }
	Error resize(int p_new_size);

	void insert(int p_pos, const Variant &p_value);
	void remove(int p_pos);

	Variant front() const;
	Variant back() const;

	Array &sort();
	Array &sort_custom(Object *p_obj, const StringName &p_function);
	void shuffle();
	int bsearch(const Variant &p_value, bool p_before = true);
	int bsearch_custom(const Variant &p_value, Object *p_obj, const StringName &p_function, bool p_before = true);
	Array &invert();

	int find(const Variant &p_value, int p_from = 0) const;
	int rfind(const Variant &p_value, int p_from = -1) const;
	int find_last(const Variant &p_value) const;
	int count(const Variant &p_value) const;
	bool has(const Variant &p_value) const;

	void erase(const Variant &p_value);

	void push_front(const Variant &p_value);
	Variant pop_back();
	Variant pop_front();

	Array duplicate(bool p_deep = false) const;

	Variant min() const;
	Variant max() const;

	// Identity of the shared block.
	const void *id() const;

	Array(const Array &p_from);
	Array();
	~Array();
};
