// Set: ordered set (a red-black tree) with stable Element handles, as Map without
// values: an Element stays valid until its own value is erased.
#pragma once

#include "core/comparator.h"
#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/red_black_tree.h"

// Lookup by value, insertion and erasure by value share one descent, _descend, which finds the
// matching node or the spot where a new one belongs. Two values count as equal when _compare
// orders neither before the other, so the comparator must be a strict ordering. RBTree links and
// unlinks the nodes, while Set allocates and frees them.
template <class T, class C = Comparator<T>>
class Set {
public:
	// The value is exposed only as const, since changing it in place could break the tree's order.
	class Element : public RBNode<Element> {
		friend class Set<T, C>;
		T value;

	public:
		const T &get() const { return value; }
		const T &operator*() const { return value; }
		const T *operator->() const { return &value; }

		explicit Element(const T &p_value) :
				value(p_value) {}
	};

private:
	typedef RBTree<Element> Tree;
	Tree _tree;
	C _compare;

	// On a miss, r_parent and r_left say where to link: with 20 at the root over 10 and 30,
	// searching 25 ends at parent 30, left side. An empty tree gives a null parent.
	Element *_descend(const T &p_value, Element *&r_parent, bool &r_left) const {
		Element *n = _tree.root;
		r_parent = nullptr;
		r_left = false;
		while (n) {
			if (_compare(p_value, n->value)) {
				r_parent = n;
				r_left = true;
				n = Tree::left_of(n);
			} else if (_compare(n->value, p_value)) {
				r_parent = n;
				r_left = false;
				n = Tree::right_of(n);
			} else {
				return n;
			}
		}
		return nullptr;
	}

	void _copy_from(const Set &p_set) {
		for (const Element *E = p_set.front(); E; E = E->next()) {
			insert(E->value);
		}
	}

public:
	const Element *find(const T &p_value) const {
		Element *parent;
		bool left;
		return _descend(p_value, parent, left);
	}

	Element *find(const T &p_value) {
		Element *parent;
		bool left;
		return _descend(p_value, parent, left);
	}

	bool has(const T &p_value) const { return find(p_value) != nullptr; }

	// The first element not less than p_value.
	Element *lower_bound(const T &p_value) const {
		// best is the last node where the walk turned left: with 20 over 10 and 30, 15 yields 20
		// and 31 yields null.
		Element *n = _tree.root;
		Element *best = nullptr;
		while (n) {
			if (_compare(n->value, p_value)) {
				n = Tree::right_of(n);
			} else {
				best = n;
				n = Tree::left_of(n);
			}
		}
		return best;
	}

	// Returns the element holding p_value, new or already there.
	Element *insert(const T &p_value) {
		Element *parent;
		bool left;
		Element *e = _descend(p_value, parent, left);
		if (e) {
			return e;
		}
		e = memnew(Element(p_value));
		_tree.link(e, parent, left);
		return e;
	}

	bool erase(const T &p_value) {
		Element *e = find(p_value);
		if (!e) {
			return false;
		}
		_tree.unlink(e);
		memdelete(e);
		return true;
	}

	// p_element must belong to this set.
	bool erase(Element *p_element) {
		ERR_FAIL_NULL_V(p_element, false);
		_tree.unlink(p_element);
		memdelete(p_element);
		return true;
	}

	Element *front() const { return _tree.first; }
	Element *back() const { return _tree.last; }

	bool empty() const { return _tree.size == 0; }
	int size() const { return _tree.size; }

	void clear() {
		Element *e = _tree.first;
		while (e) {
			Element *n = e->next();
			memdelete(e);
			e = n;
		}
		// The loop frees nodes without unlinking them, so the old root, first, last and size must
		// be dropped here.
		_tree = Tree();
	}

	// Red-black invariants hold (tests only).
	bool is_valid_tree() const { return _tree.validate() >= 0; }

	class Iterator {
		const Element *e;

	public:
		const T &operator*() const { return e->get(); }
		const T *operator->() const { return &e->get(); }
		Iterator &operator++() {
			e = e->next();
			return *this;
		}
		bool operator!=(const Iterator &p_other) const { return e != p_other.e; }
		bool operator==(const Iterator &p_other) const { return e == p_other.e; }
		explicit Iterator(const Element *p_e) :
				e(p_e) {}
	};
	Iterator begin() const { return Iterator(front()); }
	Iterator end() const { return Iterator(nullptr); }

	Set &operator=(const Set &p_set) {
		if (this != &p_set) {
			clear();
			// Must precede the copy, because insert orders by _compare.
			_compare = p_set._compare;
			_copy_from(p_set);
		}
		return *this;
	}

	Set(const Set &p_set) :
			_compare(p_set._compare) { _copy_from(p_set); }
	// Takes over the nodes themselves, so Element handles now belong to this set; the source is
	// emptied, or both destructors would free them.
	Set(Set &&p_set) noexcept :
			_tree(p_set._tree), _compare(p_set._compare) { p_set._tree = Tree(); }
	Set &operator=(Set &&p_set) noexcept {
		if (this != &p_set) {
			clear();
			_tree = p_set._tree;
			_compare = p_set._compare;
			p_set._tree = Tree();
		}
		return *this;
	}
	explicit Set(const C &p_compare) :
			_compare(p_compare) {}
	Set() = default;
	~Set() { clear(); }
};
