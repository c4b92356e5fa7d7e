// Array storage and operations.
#include "core/array.h"

#include "core/hashfuncs.h"
#include "core/math/math_funcs.h"
#include "core/object.h"
#include "core/sort_array.h"
#include "core/variant.h"
#include "core/vector.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(m_addr, m_size) ((void)(m_addr), (void)(m_size))
#define ASAN_UNPOISON_MEMORY_REGION(m_addr, m_size) ((void)(m_addr), (void)(m_size))
#endif

class ArrayPrivate {
public:
	SafeRefCount refcount;
	Vector<Variant> array;
};

// Array blocks come from a per-thread cache: scripts make and drop small arrays
// at a high rate (a tree of them is built and freed at once), and a trip to the
// allocator, with its accounting, cost more than the rest of making one. A
// block freed on another thread joins that thread's cache.
namespace {

constexpr uint32_t BLOCK_CACHE_LIMIT = 4096; // blocks kept per thread (64 KiB)

struct BlockFree {
	BlockFree *next;
};
static_assert(sizeof(ArrayPrivate) >= sizeof(BlockFree), "a free block holds its link");

// Trivial, so reaching it costs no guard: the cleaner below is made on first use.
struct BlockCache {
	BlockFree *head;
	uint32_t count;
	bool registered;
	bool gone; // the thread is exiting: blocks go straight back
};
thread_local BlockCache block_cache;

struct BlockCacheCleaner {
	~BlockCacheCleaner() {
		block_cache.gone = true;
		BlockFree *b = block_cache.head;
		while (b) {
			ASAN_UNPOISON_MEMORY_REGION(b, sizeof(ArrayPrivate));
			BlockFree *next = b->next;
			Memory::free_static(b);
			b = next;
		}
		block_cache.head = nullptr;
		block_cache.count = 0;
	}
};

__attribute__((noinline)) void register_block_cache() {
	static thread_local BlockCacheCleaner cleaner;
	(void)&cleaner;
	block_cache.registered = true;
}

ArrayPrivate *block_new() {
	// The cleaner is made here too, not only on the first release: one made
	// during the thread's exit (a static freed at the end) would never run.
	if (unlikely(!block_cache.registered)) {
		register_block_cache();
	}
	BlockFree *b = block_cache.head;
	void *mem;
	if (likely(b)) {
		ASAN_UNPOISON_MEMORY_REGION(b, sizeof(ArrayPrivate));
		block_cache.head = b->next;
		block_cache.count--;
		mem = b;
	} else {
		mem = Memory::alloc_static(sizeof(ArrayPrivate));
		CRASH_COND(!mem);
	}
	ArrayPrivate *p = new (mem) ArrayPrivate;
	p->refcount.init();
	return p;
}

void block_delete(ArrayPrivate *p_block) {
	p_block->~ArrayPrivate();
	if (unlikely(!block_cache.registered)) {
		register_block_cache();
	}
	if (unlikely(block_cache.count >= BLOCK_CACHE_LIMIT || block_cache.gone)) {
		Memory::free_static(p_block);
		return;
	}
	BlockFree *b = reinterpret_cast<BlockFree *>(p_block);
	b->next = block_cache.head;
	block_cache.head = b;
	block_cache.count++;
	ASAN_POISON_MEMORY_REGION(b, sizeof(ArrayPrivate)); // a stale array handle is still caught
}

} // namespace

void Array::_ref(const Array &p_from) const {
	ArrayPrivate *from = p_from._p;
	ERR_FAIL_COND(!from);
	if (from == _p) {
		return;
	}
	// Take the new reference before dropping ours: p_from may be held inside our
	// array. p_from holds a count, so this one cannot be the first.
	from->refcount.ref_held();
	_unref();
	_p = from;
}

void Array::_unref() const {
	if (!_p) {
		return;
	}
	// Only holders of an array can count it, so the last one needs no atomic write.
	if (_p->refcount.unref_last_held()) {
		block_delete(_p);
	}
	_p = nullptr;
}

Variant &Array::operator[](int p_idx) {
	return _p->array.write(p_idx);
}

const Variant &Array::operator[](int p_idx) const {
	return _p->array[p_idx];
}

int Array::size() const {
	return _p->array.size();
}

bool Array::empty() const {
	return _p->array.empty();
}

void Array::clear() {
	_p->array.clear();
}

bool Array::operator==(const Array &p_array) const {
	return _p == p_array._p;
}

uint32_t Array::_hash(int p_depth) const {
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		ERR_PRINT("Max recursion reached");
		return 0;
	}
	uint32_t h = 177573;
	for (int i = 0; i < _p->array.size(); i++) {
		h = hash_djb2_one_32(_p->array[i]._hash(p_depth + 1), h);
	}
	return h;
}

uint32_t Array::hash() const {
	return _hash(0);
}

void Array::operator=(const Array &p_array) {
	_ref(p_array);
}

void Array::push_back(const Variant &p_value) {
	_p->array.push_back(p_value);
}

Error Array::resize(int p_new_size) {
	return _p->array.resize(p_new_size);
}

void Array::insert(int p_pos, const Variant &p_value) {
	_p->array.insert(p_pos, p_value);
}

void Array::erase(const Variant &p_value) {
	_p->array.erase(p_value);
}

Variant Array::front() const {
	ERR_FAIL_COND_V(_p->array.size() == 0, Variant());
	return operator[](0);
}

Variant Array::back() const {
	ERR_FAIL_COND_V(_p->array.size() == 0, Variant());
	return operator[](_p->array.size() - 1);
}

int Array::find(const Variant &p_value, int p_from) const {
	return _p->array.find(p_value, p_from);
}

int Array::rfind(const Variant &p_value, int p_from) const {
	if (_p->array.size() == 0) {
		return -1;
	}
	if (p_from < 0) {
		p_from = _p->array.size() + p_from; // counted from the end
	}
	if (p_from < 0 || p_from >= _p->array.size()) {
		p_from = _p->array.size() - 1;
	}
	for (int i = p_from; i >= 0; i--) {
		if (_p->array[i] == p_value) {
			return i;
		}
	}
	return -1;
}

int Array::find_last(const Variant &p_value) const {
	return rfind(p_value);
}

int Array::count(const Variant &p_value) const {
	int amount = 0;
	for (int i = 0; i < _p->array.size(); i++) {
		if (_p->array[i] == p_value) {
			amount++;
		}
	}
	return amount;
}

bool Array::has(const Variant &p_value) const {
	return _p->array.find(p_value, 0) != -1;
}

void Array::remove(int p_pos) {
	_p->array.remove(p_pos);
}

void Array::set(int p_idx, const Variant &p_value) {
	operator[](p_idx) = p_value;
}

const Variant &Array::get(int p_idx) const {
	return operator[](p_idx);
}

Array Array::_duplicate(bool p_deep, int p_depth) const {
	Array new_arr;
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		ERR_PRINT("Max recursion reached");
		return new_arr;
	}
	int element_count = size();
	new_arr.resize(element_count);
	for (int i = 0; i < element_count; i++) {
		new_arr[i] = p_deep ? get(i)._duplicate(true, p_depth + 1) : get(i);
	}
	return new_arr;
}

Array Array::duplicate(bool p_deep) const {
	return _duplicate(p_deep, 0);
}

// An invalid comparison counts as "not less", so sorting never fails.
struct _ArrayVariantSort {
	_FORCE_INLINE_ bool operator()(const Variant &p_l, const Variant &p_r) const {
		bool valid = false;
		Variant res;
		Variant::evaluate(Variant::OP_LESS, p_l, p_r, res, valid);
		if (!valid) {
			res = false;
		}
		return res;
	}
};

Array &Array::sort() {
	SortArray<Variant, _ArrayVariantSort> sorter;
	sorter.sort(_p->array.ptrw(), _p->array.size());
	return *this;
}

// The comparator object is looked up by id on every comparison: the script may free it mid-sort.
struct _ArrayVariantSortCustom {
	ObjectID obj_id = 0;
	StringName func;

	_FORCE_INLINE_ bool operator()(const Variant &p_l, const Variant &p_r) const {
		Object *obj = ObjectDB::get_instance(obj_id);
		if (!obj) {
			return false;
		}
		const Variant *args[2] = { &p_l, &p_r };
		Variant::CallError err;
		bool res = obj->call(func, args, 2, err);
		if (err.error != Variant::CallError::CALL_OK) {
			res = false;
		}
		return res;
	}
};

Array &Array::sort_custom(Object *p_obj, const StringName &p_function) {
	ERR_FAIL_NULL_V(p_obj, *this);
	SortArray<Variant, _ArrayVariantSortCustom> avs;
	avs.compare.obj_id = p_obj->get_instance_id();
	avs.compare.func = p_function;
	avs.sort(_p->array.ptrw(), _p->array.size());
	return *this;
}

void Array::shuffle() {
	const int n = _p->array.size();
	if (n < 2) {
		return;
	}
	Variant *data = _p->array.ptrw();
	for (int i = n - 1; i >= 1; i--) {
		const int j = int(Math::rand() % uint32_t(i + 1));
		SWAP(data[j], data[i]);
	}
}

template <class Less>
static int _bisect(const Vector<Variant> &p_array, const Variant &p_value, bool p_before, const Less &p_less) {
	int lo = 0;
	int hi = p_array.size();
	if (p_before) {
		while (lo < hi) {
			const int mid = (lo + hi) / 2;
			if (p_less(p_array[mid], p_value)) {
				lo = mid + 1;
			} else {
				hi = mid;
			}
		}
	} else {
		while (lo < hi) {
			const int mid = (lo + hi) / 2;
			if (p_less(p_value, p_array[mid])) {
				hi = mid;
			} else {
				lo = mid + 1;
			}
		}
	}
	return lo;
}

int Array::bsearch(const Variant &p_value, bool p_before) {
	return _bisect(_p->array, p_value, p_before, _ArrayVariantSort());
}

int Array::bsearch_custom(const Variant &p_value, Object *p_obj, const StringName &p_function, bool p_before) {
	ERR_FAIL_NULL_V(p_obj, 0);
	_ArrayVariantSortCustom less;
	less.obj_id = p_obj->get_instance_id();
	less.func = p_function;
	return _bisect(_p->array, p_value, p_before, less);
}

Array &Array::invert() {
	_p->array.invert();
	return *this;
}

void Array::push_front(const Variant &p_value) {
	_p->array.insert(0, p_value);
}

Variant Array::pop_back() {
	if (!_p->array.empty()) {
		int n = _p->array.size() - 1;
		Variant ret = _p->array[n];
		_p->array.resize(n);
		return ret;
	}
	return Variant();
}

Variant Array::pop_front() {
	if (!_p->array.empty()) {
		Variant ret = _p->array[0];
		_p->array.remove(0);
		return ret;
	}
	return Variant();
}

Variant Array::min() const {
	Variant minval;
	for (int i = 0; i < size(); i++) {
		if (i == 0) {
			minval = get(i);
		} else {
			bool valid;
			Variant ret;
			Variant::evaluate(Variant::OP_LESS, get(i), minval, ret, valid);
			if (!valid) {
				return Variant();
			}
			if (bool(ret)) {
				minval = get(i);
			}
		}
	}
	return minval;
}

Variant Array::max() const {
	Variant maxval;
	for (int i = 0; i < size(); i++) {
		if (i == 0) {
			maxval = get(i);
		} else {
			bool valid;
			Variant ret;
			Variant::evaluate(Variant::OP_GREATER, get(i), maxval, ret, valid);
			if (!valid) {
				return Variant();
			}
			if (bool(ret)) {
				maxval = get(i);
			}
		}
	}
	return maxval;
}

const void *Array::id() const {
	return _p;
}

Array::Array(const Array &p_from) {
	_p = nullptr;
	_ref(p_from);
}

Array::Array() {
	_p = block_new();
}

Array::~Array() {
	_unref();
}
