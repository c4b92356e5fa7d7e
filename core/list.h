// List: doubly linked list whose elements are stable handles. An Element stays
// valid, and keeps its value, until it is erased; sorting relinks elements rather
// than moving values. The list header lives on the heap with the elements, so an
// element can always tell which list it belongs to.
#pragma once

#include "core/comparator.h"
#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/sort_array.h"

// An unused list has no header: _data stays null until the first insertion. Erasing the last
// element through the list frees the header again, while an element erasing itself leaves an empty
// one behind, so the methods have to cope with both a null header and a header of size 0.
template <class T>
class List {
	// Declared ahead because Element holds a pointer to it before its definition.
	struct _Data;

public:
	class Element {
		friend class List<T>;

		T value;
		Element *next_ptr = nullptr;
		Element *prev_ptr = nullptr;
		_Data *data = nullptr;

	public:
		const Element *next() const { return next_ptr; }
		Element *next() { return next_ptr; }
		const Element *prev() const { return prev_ptr; }
		Element *prev() { return prev_ptr; }

		const T &operator*() const { return value; }
		const T *operator->() const { return &value; }
		T &operator*() { return value; }
		T *operator->() { return &value; }

		T &get() { return value; }
		const T &get() const { return value; }
		void set(const T &p_value) { value = p_value; }
		T &deref() { return value; }
		const T &deref() const { return value; }

		// Removes this element from its list; the handle is gone afterwards.
		void erase() { data->erase(this); }

		// Insertion default-constructs an element and then assigns its value, so T needs a default
		// constructor and assignment.
		Element() = default;
	};

	// One template serves both iterators: E is the element type and V the value type, each const
	// for ConstIterator.
	template <class E, class V>
	class IteratorBase {
		E *e;

	public:
		V &operator*() const { return e->get(); }
		V *operator->() const { return &e->get(); }
		// Reads the link out of the current element, so that element must still exist. A loop that
		// erases as it goes has to fetch next() beforehand.
		IteratorBase &operator++() {
			e = e->next();
			return *this;
		}
		bool operator==(const IteratorBase &p_other) const { return e == p_other.e; }
		bool operator!=(const IteratorBase &p_other) const { return e != p_other.e; }
		explicit IteratorBase(E *p_e) :
				e(p_e) {}
	};
	typedef IteratorBase<Element, T> Iterator;
	typedef IteratorBase<const Element, const T> ConstIterator;

private:
	struct _Data {
		Element *first = nullptr;
		Element *last = nullptr;
		int size_cache = 0;

		// Unlinks and frees one element. It is reached from List::erase and from Element::erase,
		// and it cannot free the header itself, since the owning list still points to it.
		bool erase(const Element *p_I) {
			ERR_FAIL_NULL_V(p_I, false);
			// Rejects an element of another list, whose removal would corrupt this list's ends and
			// count.
			ERR_FAIL_COND_V(p_I->data != this, false);
			if (first == p_I) {
				first = p_I->next_ptr;
			}
			if (last == p_I) {
				last = p_I->prev_ptr;
			}
			if (p_I->prev_ptr) {
				p_I->prev_ptr->next_ptr = p_I->next_ptr;
			}
			if (p_I->next_ptr) {
				p_I->next_ptr->prev_ptr = p_I->prev_ptr;
			}
			memdelete(const_cast<Element *>(p_I));
			size_cache--;
			return true;
		}
	};

	_Data *_data = nullptr;

	// Creates the header on first use, so a list that is never filled allocates nothing.
	_Data *_ensure_data() {
		if (!_data) {
			_data = memnew(_Data);
		}
		return _data;
	}

	// Unlinks p_I without freeing it.
	void _unlink(Element *p_I) {
		// size_cache and the element's owner stay as they are, because the element remains in this
		// list. Callers must link it back in straight away.
		if (_data->first == p_I) {
			_data->first = p_I->next_ptr;
		}
		if (_data->last == p_I) {
			_data->last = p_I->prev_ptr;
		}
		if (p_I->prev_ptr) {
			p_I->prev_ptr->next_ptr = p_I->next_ptr;
		}
		if (p_I->next_ptr) {
			p_I->next_ptr->prev_ptr = p_I->prev_ptr;
		}
		p_I->next_ptr = nullptr;
		p_I->prev_ptr = nullptr;
	}

	// Lets the sorter order element pointers by the values they point to.
	template <class C>
	struct AuxiliaryComparator {
		C compare;
		bool operator()(const Element *p_a, const Element *p_b) const { return compare(p_a->value, p_b->value); }
	};

public:
	const Element *front() const { return _data ? _data->first : nullptr; }
	Element *front() { return _data ? _data->first : nullptr; }
	const Element *back() const { return _data ? _data->last : nullptr; }
	Element *back() { return _data ? _data->last : nullptr; }

	Iterator begin() { return Iterator(front()); }
	Iterator end() { return Iterator(nullptr); }
	ConstIterator begin() const { return ConstIterator(front()); }
	ConstIterator end() const { return ConstIterator(nullptr); }

	// Handles the empty list as well: with no last element, the new one becomes both first and
	// last.
	Element *push_back(const T &value) {
		_Data *d = _ensure_data();
		Element *n = memnew(Element);
		n->value = value;
		n->prev_ptr = d->last;
		n->data = d;
		if (d->last) {
			d->last->next_ptr = n;
		}
		d->last = n;
		if (!d->first) {
			d->first = n;
		}
		d->size_cache++;
		return n;
	}

	void pop_back() {
		if (_data && _data->last) {
			erase(_data->last);
		}
	}

	Element *push_front(const T &value) {
		_Data *d = _ensure_data();
		Element *n = memnew(Element);
		n->value = value;
		n->next_ptr = d->first;
		n->data = d;
		if (d->first) {
			d->first->prev_ptr = n;
		}
		d->first = n;
		if (!d->last) {
			d->last = n;
		}
		d->size_cache++;
		return n;
	}

	void pop_front() {
		if (_data && _data->first) {
			erase(_data->first);
		}
	}

	// Inserts after p_element, or at the back when p_element is null.
	Element *insert_after(Element *p_element, const T &p_value) {
		if (!p_element) {
			return push_back(p_value);
		}
		// Elements carry their header's address, so a handle from another list is caught here
		// before any link changes.
		ERR_FAIL_COND_V(p_element->data != _data, nullptr);
		Element *n = memnew(Element);
		n->value = p_value;
		n->data = _data;
		n->prev_ptr = p_element;
		n->next_ptr = p_element->next_ptr;
		if (p_element->next_ptr) {
			p_element->next_ptr->prev_ptr = n;
		} else {
			// No successor means p_element was last, so the new element takes over as the back.
			_data->last = n;
		}
		p_element->next_ptr = n;
		_data->size_cache++;
		return n;
	}

	// Inserts before p_element, or at the front when p_element is null.
	Element *insert_before(Element *p_element, const T &p_value) {
		if (!p_element) {
			return push_front(p_value);
		}
		ERR_FAIL_COND_V(p_element->data != _data, nullptr);
		Element *n = memnew(Element);
		n->value = p_value;
		n->data = _data;
		n->next_ptr = p_element;
		n->prev_ptr = p_element->prev_ptr;
		if (p_element->prev_ptr) {
			p_element->prev_ptr->next_ptr = n;
		} else {
			// No predecessor means p_element was first, so the new element becomes the front.
			_data->first = n;
		}
		p_element->prev_ptr = n;
		_data->size_cache++;
		return n;
	}

	// Linear search from the front for the first match. V may differ from T as long as the two
	// compare with ==, which avoids building a T just to search.
	template <class V>
	Element *find(const V &p_val) {
		for (Element *it = front(); it; it = it->next()) {
			if (it->value == p_val) {
				return it;
			}
		}
		return nullptr;
	}

	template <class V>
	const Element *find(const V &p_val) const {
		for (const Element *it = front(); it; it = it->next()) {
			if (it->value == p_val) {
				return it;
			}
		}
		return nullptr;
	}

	// False (with an error) when the element is null or belongs to another list.
	bool erase(const Element *p_I) {
		ERR_FAIL_NULL_V(_data, false);
		bool ret = _data->erase(p_I);
		// Frees the header with the last element, so id() becomes null and a later insertion
		// allocates a new header.
		if (_data->size_cache == 0) {
			memdelete(_data);
			_data = nullptr;
		}
		return ret;
	}

	// Erases the first element equal to p_value.
	bool erase(const T &p_value) {
		Element *I = find(p_value);
		return I ? erase(I) : false;
	}

	// Checks the count as well as the pointer, since an empty header can remain after an element
	// erased itself.
	bool empty() const { return !_data || !_data->size_cache; }
	int size() const { return _data ? _data->size_cache : 0; }

	void clear() {
		while (front()) {
			erase(front());
		}
	}

	void push_back(const List &p_list) {
		for (const Element *it = p_list.front(); it; it = it->next()) {
			push_back(it->value);
		}
	}

	// Walks from the front, so the cost grows with the index: [3] follows three links. Prefer
	// next() over an index loop. An index outside 0 to size() - 1 crashes on purpose.
	T &operator[](int p_index) {
		CRASH_BAD_INDEX(p_index, size());
		Element *I = front();
		for (int c = 0; c < p_index; c++) {
			I = I->next_ptr;
		}
		return I->value;
	}

	const T &operator[](int p_index) const {
		CRASH_BAD_INDEX(p_index, size());
		const Element *I = front();
		for (int c = 0; c < p_index; c++) {
			I = I->next_ptr;
		}
		return I->value;
	}

	void move_to_back(Element *p_I) {
		ERR_FAIL_NULL(p_I);
		ERR_FAIL_COND(p_I->data != _data);
		// More than a shortcut: unlinking a sole element would set last to null, and the relinking
		// below dereferences last.
		if (_data->last == p_I) {
			return;
		}
		_unlink(p_I);
		p_I->prev_ptr = _data->last;
		_data->last->next_ptr = p_I;
		_data->last = p_I;
	}

	void move_to_front(Element *p_I) {
		ERR_FAIL_NULL(p_I);
		ERR_FAIL_COND(p_I->data != _data);
		// Needed for the same reason as in move_to_back: with one element, first would be null
		// after the unlink.
		if (_data->first == p_I) {
			return;
		}
		_unlink(p_I);
		p_I->next_ptr = _data->first;
		_data->first->prev_ptr = p_I;
		_data->first = p_I;
	}

	// Moves p_value to just before p_where (to the back when p_where is null).
	void move_before(Element *p_value, Element *p_where) {
		ERR_FAIL_NULL(p_value);
		ERR_FAIL_COND(p_value->data != _data);
		if (!p_where) {
			move_to_back(p_value);
			return;
		}
		ERR_FAIL_COND(p_where->data != _data);
		// An element cannot precede itself; going on would link it to itself.
		if (p_value == p_where) {
			return;
		}
		// Must happen before p_where->prev_ptr is read. In A B C, moving B before C first makes A
		// the predecessor of C, so B is linked back between A and C; read earlier, the predecessor
		// would be B itself.
		_unlink(p_value);
		p_value->next_ptr = p_where;
		p_value->prev_ptr = p_where->prev_ptr;
		if (p_where->prev_ptr) {
			p_where->prev_ptr->next_ptr = p_value;
		} else {
			_data->first = p_value;
		}
		p_where->prev_ptr = p_value;
	}

	// Swaps both links of each element, then the two ends. No value moves, so handles stay valid
	// and merely see next() and prev() exchanged.
	void invert() {
		if (!_data) {
			return;
		}
		Element *it = _data->first;
		while (it) {
			// Saved before the swap overwrites it, as it is the way on in the old order.
			Element *n = it->next_ptr;
			it->next_ptr = it->prev_ptr;
			it->prev_ptr = n;
			it = n;
		}
		Element *f = _data->first;
		_data->first = _data->last;
		_data->last = f;
	}

	void sort() { sort_custom<Comparator<T>>(); }

	// Sorts by relinking: every Element keeps its value, so handles stay valid.
	template <class C>
	void sort_custom(const C &p_compare = C()) {
		int s = size();
		// Guarantees at least two entries, which the use of aux[1] and aux[s - 2] below relies on.
		if (s < 2) {
			return;
		}
		Element **aux = static_cast<Element **>(memalloc(sizeof(Element *) * size_t(s)));
		// If the array cannot be allocated, the list keeps its old order.
		ERR_FAIL_NULL(aux);
		int idx = 0;
		for (Element *E = front(); E; E = E->next_ptr) {
			aux[idx++] = E;
		}
		SortArray<Element *, AuxiliaryComparator<C>> sorter(AuxiliaryComparator<C>{ p_compare });
		sorter.sort(aux, s);
		// Rebuilds every link from the sorted array. The ends are set apart from the loop because
		// each lacks one neighbour; with two elements the loop does not run and the ends alone
		// link aux[0] and aux[1].
		_data->first = aux[0];
		aux[0]->prev_ptr = nullptr;
		aux[0]->next_ptr = aux[1];
		for (int i = 1; i < s - 1; i++) {
			aux[i]->prev_ptr = aux[i - 1];
			aux[i]->next_ptr = aux[i + 1];
		}
		aux[s - 1]->prev_ptr = aux[s - 2];
		aux[s - 1]->next_ptr = nullptr;
		_data->last = aux[s - 1];
		memfree(aux);
	}

	// The header's address serves as the list's identity. It is null before the first insertion
	// and is not permanent, as the header is replaced when the list is emptied through erase and
	// refilled.
	const void *id() const { return _data; }

	void operator=(const List &p_list) {
		// Clearing first would destroy the source when a list is assigned to itself.
		if (this == &p_list) {
			return;
		}
		clear();
		push_back(p_list);
	}

	// Copies values into new elements, so handles into the source do not refer to the copy.
	List(const List &p_list) { push_back(p_list); }
	// Takes over the header whole. Elements point to the header and not to the List object, so
	// existing handles now belong to the new list. Assignment has no such form: assigning from a
	// temporary still copies each value.
	List(List &&p_list) noexcept :
			_data(p_list._data) { p_list._data = nullptr; }
	List() = default;
	~List() {
		clear();
		if (_data) {
			memdelete(_data); // Left behind when the last element erased itself.
		}
	}
};
