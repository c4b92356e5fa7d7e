// The red-black tree under Map and Set. Nodes are linked, never copied: erasing
// relinks the neighbours, so every other node (and any handle to it) stays where
// it is. Nodes are also threaded in key order (prev/next), making iteration O(1)
// per step. The tree knows nothing of keys: the containers descend and pick the
// attachment point, then call link().
#pragma once

template <class N>
struct RBTree;

template <class N>
class RBNode {
	template <class>
	friend struct RBTree;

	N *left = nullptr;
	N *right = nullptr;
	N *parent = nullptr;
	N *next_ptr = nullptr;
	N *prev_ptr = nullptr;
	bool red = true;

public:
	N *next() { return next_ptr; }
	const N *next() const { return next_ptr; }
	N *prev() { return prev_ptr; }
	const N *prev() const { return prev_ptr; }
};

template <class N>
struct RBTree {
	N *root = nullptr;
	N *first = nullptr;
	N *last = nullptr;
	int size = 0;

	// For the containers' descents by key.
	static N *left_of(const N *p_n) { return p_n->left; }
	static N *right_of(const N *p_n) { return p_n->right; }

	void rotate_left(N *p_x) {
		N *y = p_x->right;
		p_x->right = y->left;
		if (y->left) {
			y->left->parent = p_x;
		}
		y->parent = p_x->parent;
		if (!p_x->parent) {
			root = y;
		} else if (p_x == p_x->parent->left) {
			p_x->parent->left = y;
		} else {
			p_x->parent->right = y;
		}
		y->left = p_x;
		p_x->parent = y;
	}

	void rotate_right(N *p_x) {
		N *y = p_x->left;
		p_x->left = y->right;
		if (y->right) {
			y->right->parent = p_x;
		}
		y->parent = p_x->parent;
		if (!p_x->parent) {
			root = y;
		} else if (p_x == p_x->parent->right) {
			p_x->parent->right = y;
		} else {
			p_x->parent->left = y;
		}
		y->right = p_x;
		p_x->parent = y;
	}

	// Attaches a new node as the left or right child of p_parent (the root when
	// p_parent is null), where a descent by key ended.
	void link(N *p_z, N *p_parent, bool p_as_left) {
		p_z->parent = p_parent;
		p_z->left = nullptr;
		p_z->right = nullptr;
		p_z->red = true;
		if (!p_parent) {
			root = p_z;
			first = p_z;
			last = p_z;
			p_z->prev_ptr = nullptr;
			p_z->next_ptr = nullptr;
		} else if (p_as_left) {
			p_parent->left = p_z;
			p_z->next_ptr = p_parent;
			p_z->prev_ptr = p_parent->prev_ptr;
			if (p_parent->prev_ptr) {
				p_parent->prev_ptr->next_ptr = p_z;
			} else {
				first = p_z;
			}
			p_parent->prev_ptr = p_z;
		} else {
			p_parent->right = p_z;
			p_z->prev_ptr = p_parent;
			p_z->next_ptr = p_parent->next_ptr;
			if (p_parent->next_ptr) {
				p_parent->next_ptr->prev_ptr = p_z;
			} else {
				last = p_z;
			}
			p_parent->next_ptr = p_z;
		}
		size++;
		insert_fixup(p_z);
	}

	void insert_fixup(N *p_z) {
		while (p_z->parent && p_z->parent->red) {
			N *p = p_z->parent;
			N *g = p->parent; // Exists: a red node is never the root.
			if (p == g->left) {
				N *u = g->right;
				if (u && u->red) {
					p->red = false;
					u->red = false;
					g->red = true;
					p_z = g;
				} else {
					if (p_z == p->right) {
						p_z = p;
						rotate_left(p_z);
						p = p_z->parent;
					}
					p->red = false;
					g->red = true;
					rotate_right(g);
				}
			} else {
				N *u = g->left;
				if (u && u->red) {
					p->red = false;
					u->red = false;
					g->red = true;
					p_z = g;
				} else {
					if (p_z == p->left) {
						p_z = p;
						rotate_right(p_z);
						p = p_z->parent;
					}
					p->red = false;
					g->red = true;
					rotate_left(g);
				}
			}
		}
		root->red = false;
	}

	void transplant(N *p_u, N *p_v) {
		if (!p_u->parent) {
			root = p_v;
		} else if (p_u == p_u->parent->left) {
			p_u->parent->left = p_v;
		} else {
			p_u->parent->right = p_v;
		}
		if (p_v) {
			p_v->parent = p_u->parent;
		}
	}

	// Unlinks p_z from the tree and the thread; the caller frees it.
	void unlink(N *p_z) {
		if (p_z->prev_ptr) {
			p_z->prev_ptr->next_ptr = p_z->next_ptr;
		} else {
			first = p_z->next_ptr;
		}
		if (p_z->next_ptr) {
			p_z->next_ptr->prev_ptr = p_z->prev_ptr;
		} else {
			last = p_z->prev_ptr;
		}

		bool removed_red = p_z->red;
		N *x;
		N *x_parent;
		if (!p_z->left) {
			x = p_z->right;
			x_parent = p_z->parent;
			transplant(p_z, p_z->right);
		} else if (!p_z->right) {
			x = p_z->left;
			x_parent = p_z->parent;
			transplant(p_z, p_z->left);
		} else {
			// Two children: the in-order successor takes p_z's place in the tree.
			N *y = p_z->right;
			while (y->left) {
				y = y->left;
			}
			removed_red = y->red;
			x = y->right;
			if (y->parent == p_z) {
				x_parent = y;
			} else {
				x_parent = y->parent;
				transplant(y, y->right);
				y->right = p_z->right;
				y->right->parent = y;
			}
			transplant(p_z, y);
			y->left = p_z->left;
			y->left->parent = y;
			y->red = p_z->red;
		}
		size--;
		if (!removed_red) {
			erase_fixup(x, x_parent);
		}
	}

	void erase_fixup(N *p_x, N *p_parent) {
		while (p_x != root && (!p_x || !p_x->red)) {
			if (p_x == p_parent->left) {
				N *w = p_parent->right;
				if (w->red) {
					w->red = false;
					p_parent->red = true;
					rotate_left(p_parent);
					w = p_parent->right;
				}
				if ((!w->left || !w->left->red) && (!w->right || !w->right->red)) {
					w->red = true;
					p_x = p_parent;
					p_parent = p_x->parent;
				} else {
					if (!w->right || !w->right->red) {
						w->left->red = false;
						w->red = true;
						rotate_right(w);
						w = p_parent->right;
					}
					w->red = p_parent->red;
					p_parent->red = false;
					if (w->right) {
						w->right->red = false;
					}
					rotate_left(p_parent);
					p_x = root;
					break;
				}
			} else {
				N *w = p_parent->left;
				if (w->red) {
					w->red = false;
					p_parent->red = true;
					rotate_right(p_parent);
					w = p_parent->left;
				}
				if ((!w->right || !w->right->red) && (!w->left || !w->left->red)) {
					w->red = true;
					p_x = p_parent;
					p_parent = p_x->parent;
				} else {
					if (!w->left || !w->left->red) {
						w->right->red = false;
						w->red = true;
						rotate_left(w);
						w = p_parent->left;
					}
					w->red = p_parent->red;
					p_parent->red = false;
					if (w->left) {
						w->left->red = false;
					}
					rotate_right(p_parent);
					p_x = root;
					break;
				}
			}
		}
		if (p_x) {
			p_x->red = false;
		}
	}

	// Checks the red-black rules; returns the black height, or -1 when broken.
	// For tests.
	int validate(const N *p_n = nullptr, bool p_top = true) const {
		if (p_top) {
			if (!root) {
				return size == 0 ? 0 : -1;
			}
			if (root->red || root->parent) {
				return -1;
			}
			p_n = root;
		}
		if (!p_n) {
			return 1;
		}
		if (p_n->red && ((p_n->left && p_n->left->red) || (p_n->right && p_n->right->red))) {
			return -1;
		}
		if ((p_n->left && p_n->left->parent != p_n) || (p_n->right && p_n->right->parent != p_n)) {
			return -1;
		}
		int l = validate(p_n->left, false);
		int r = validate(p_n->right, false);
		if (l < 0 || r < 0 || l != r) {
			return -1;
		}
		return l + (p_n->red ? 0 : 1);
	}
};
