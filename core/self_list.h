// SelfList: intrusive doubly linked list. An object embeds a SelfList<T> member
// pointing back at itself and links that member into a SelfList<T>::List, so
// adding and removing never allocate. A member that dies while linked unlinks itself.
#pragma once

#include "core/error_macros.h"

template <class T>
class SelfList {
public:
	class List {
		SelfList<T> *_first = nullptr;
		SelfList<T> *_last = nullptr;

	public:
		void add(SelfList<T> *p_elem) {
			ERR_FAIL_COND(p_elem->_root);
			p_elem->_root = this;
			p_elem->_next = _first;
			p_elem->_prev = nullptr;
			if (_first) {
				_first->_prev = p_elem;
			} else {
				_last = p_elem;
			}
			_first = p_elem;
		}

		void add_last(SelfList<T> *p_elem) {
			ERR_FAIL_COND(p_elem->_root);
			p_elem->_root = this;
			p_elem->_next = nullptr;
			p_elem->_prev = _last;
			if (_last) {
				_last->_next = p_elem;
			} else {
				_first = p_elem;
			}
			_last = p_elem;
		}

		void remove(SelfList<T> *p_elem) {
			ERR_FAIL_COND(p_elem->_root != this);
			if (p_elem->_next) {
				p_elem->_next->_prev = p_elem->_prev;
			}
			if (p_elem->_prev) {
				p_elem->_prev->_next = p_elem->_next;
			}
			if (_first == p_elem) {
				_first = p_elem->_next;
			}
			if (_last == p_elem) {
				_last = p_elem->_prev;
			}
			p_elem->_next = nullptr;
			p_elem->_prev = nullptr;
			p_elem->_root = nullptr;
		}

		SelfList<T> *first() { return _first; }
		const SelfList<T> *first() const { return _first; }
		SelfList<T> *last() { return _last; }
		const SelfList<T> *last() const { return _last; }
		bool empty() const { return _first == nullptr; }

		List() = default;
		List(const List &) = delete;
		List &operator=(const List &) = delete;
		// Members still linked are released, not destroyed: their owners hold them.
		~List() {
			while (_first) {
				remove(_first);
			}
		}
	};

private:
	List *_root = nullptr;
	T *_self;
	SelfList<T> *_next = nullptr;
	SelfList<T> *_prev = nullptr;

public:
	bool in_list() const { return _root != nullptr; }
	void remove_from_list() {
		if (_root) {
			_root->remove(this);
		}
	}
	SelfList<T> *next() { return _next; }
	const SelfList<T> *next() const { return _next; }
	SelfList<T> *prev() { return _prev; }
	const SelfList<T> *prev() const { return _prev; }
	T *self() const { return _self; }

	explicit SelfList(T *p_self) :
			_self(p_self) {}
	SelfList(const SelfList &) = delete;
	SelfList &operator=(const SelfList &) = delete;
	~SelfList() { remove_from_list(); }
};
