// Map: ordered associative container (a red-black tree) with stable Element
// handles: an Element stays valid until its own key is erased, whatever else is
// inserted or erased, and next()/prev() walk the keys in order.
#pragma once

#include "core/comparator.h"
#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/red_black_tree.h"

template <class K, class V, class C = Comparator<K>>
class Map {
public:
	class Element : public RBNode<Element> {
		friend class Map<K, V, C>;
		K _key;
		V _value;

	public:
		const K &key() const { return _key; }
		V &value() { return _value; }
		const V &value() const { return _value; }
		V &get() { return _value; }
		const V &get() const { return _value; }

		Element(const K &p_key, const V &p_value) :
				_key(p_key), _value(p_value) {}
	};

private:
	typedef RBTree<Element> Tree;
	Tree _tree;
	C _compare;

	// The node with the key, or the node under which it would be attached.
	Element *_descend(const K &p_key, Element *&r_parent, bool &r_left) const {
		Element *n = _tree.root;
		r_parent = nullptr;
		r_left = false;
		while (n) {
			if (_compare(p_key, n->_key)) {
				r_parent = n;
				r_left = true;
				n = Tree::left_of(n);
			} else if (_compare(n->_key, p_key)) {
				r_parent = n;
				r_left = false;
				n = Tree::right_of(n);
			} else {
				return n;
			}
		}
		return nullptr;
	}

	void _copy_from(const Map &p_map) {
		for (const Element *E = p_map.front(); E; E = E->next()) {
			insert(E->_key, E->_value);
		}
	}

	static const V &_default_value() {
		static const V empty{};
		return empty;
	}

public:
	const Element *find(const K &p_key) const {
		Element *parent;
		bool left;
		return _descend(p_key, parent, left);
	}

	Element *find(const K &p_key) {
		Element *parent;
		bool left;
		return _descend(p_key, parent, left);
	}

	// The first element whose key is not less than p_key.
	const Element *lower_bound(const K &p_key) const {
		Element *n = _tree.root;
		Element *best = nullptr;
		while (n) {
			if (_compare(n->_key, p_key)) {
				n = Tree::right_of(n);
			} else {
				best = n;
				n = Tree::left_of(n);
			}
		}
		return best;
	}

	Element *lower_bound(const K &p_key) { return const_cast<Element *>(static_cast<const Map *>(this)->lower_bound(p_key)); }

	// The last element whose key is not greater than p_key.
	const Element *find_closest(const K &p_key) const {
		Element *n = _tree.root;
		Element *best = nullptr;
		while (n) {
			if (_compare(p_key, n->_key)) {
				n = Tree::left_of(n);
			} else {
				best = n;
				n = Tree::right_of(n);
			}
		}
		return best;
	}

	Element *find_closest(const K &p_key) { return const_cast<Element *>(static_cast<const Map *>(this)->find_closest(p_key)); }

	bool has(const K &p_key) const { return find(p_key) != nullptr; }

	// Inserts, or replaces the value of an existing key (its Element is kept).
	Element *insert(const K &p_key, const V &p_value) {
		Element *parent;
		bool left;
		Element *e = _descend(p_key, parent, left);
		if (e) {
			e->_value = p_value;
			return e;
		}
		e = memnew(Element(p_key, p_value));
		_tree.link(e, parent, left);
		return e;
	}

	bool erase(const K &p_key) {
		Element *e = find(p_key);
		if (!e) {
			return false;
		}
		_tree.unlink(e);
		memdelete(e);
		return true;
	}

	// p_element must belong to this map.
	bool erase(Element *p_element) {
		ERR_FAIL_NULL_V(p_element, false);
		_tree.unlink(p_element);
		memdelete(p_element);
		return true;
	}

	V *getptr(const K &p_key) {
		Element *e = find(p_key);
		return e ? &e->_value : nullptr;
	}

	const V *getptr(const K &p_key) const {
		const Element *e = find(p_key);
		return e ? &e->_value : nullptr;
	}

	// A missing key reports and gives a default value.
	const V &operator[](const K &p_key) const {
		const Element *e = find(p_key);
		ERR_FAIL_COND_V(!e, _default_value());
		return e->_value;
	}

	// Inserts a default value for a missing key.
	V &operator[](const K &p_key) {
		Element *e = find(p_key);
		if (!e) {
			e = insert(p_key, V());
		}
		return e->_value;
	}

	Element *front() { return _tree.first; }
	const Element *front() const { return _tree.first; }
	Element *back() { return _tree.last; }
	const Element *back() const { return _tree.last; }

	bool empty() const { return _tree.size == 0; }
	int size() const { return _tree.size; }

	void clear() {
		Element *e = _tree.first;
		while (e) {
			Element *n = e->next();
			memdelete(e);
			e = n;
		}
		_tree = Tree();
	}

	// Red-black invariants hold (tests only).
	bool is_valid_tree() const { return _tree.validate() >= 0; }

	template <class E>
	class IteratorBase {
		E *e;

	public:
		E &operator*() const { return *e; }
		E *operator->() const { return e; }
		IteratorBase &operator++() {
			e = e->next();
			return *this;
		}
		bool operator!=(const IteratorBase &p_other) const { return e != p_other.e; }
		bool operator==(const IteratorBase &p_other) const { return e == p_other.e; }
		explicit IteratorBase(E *p_e) :
				e(p_e) {}
	};
	IteratorBase<Element> begin() { return IteratorBase<Element>(front()); }
	IteratorBase<Element> end() { return IteratorBase<Element>(nullptr); }
	IteratorBase<const Element> begin() const { return IteratorBase<const Element>(front()); }
	IteratorBase<const Element> end() const { return IteratorBase<const Element>(nullptr); }

	Map &operator=(const Map &p_map) {
		if (this != &p_map) {
			clear();
			_compare = p_map._compare;
			_copy_from(p_map);
		}
		return *this;
	}

	Map(const Map &p_map) :
			_compare(p_map._compare) { _copy_from(p_map); }
	Map(Map &&p_map) noexcept :
			_tree(p_map._tree), _compare(p_map._compare) { p_map._tree = Tree(); }
	Map &operator=(Map &&p_map) noexcept {
		if (this != &p_map) {
			clear();
			_tree = p_map._tree;
			_compare = p_map._compare;
			p_map._tree = Tree();
		}
		return *this;
	}
	explicit Map(const C &p_compare) :
			_compare(p_compare) {}
	Map() = default;
	~Map() { clear(); }
};
