// The global name table: singly linked buckets indexed by the texts' keyed hashes,
// grown (doubled) when it holds more names than buckets.
//
// Looking up an existing name takes no lock: a reader walks a bucket, takes a
// count on an entry whose keyed hash matches (never reviving one whose count fell
// to zero) and only then compares the text, which the count keeps alive. Making
// and freeing entries, and growing, happen under one recursive mutex. A reader may
// be looking at an entry while it is freed or reused, so entries live in blocks
// that are never returned to the allocator; a reader that meets a reused entry
// sees another text (or no count) and moves on, and a walk that misses for any
// reason is repeated under the mutex before a new entry is made. Old bucket
// arrays stay allocated for readers still walking them.
#include "core/string_name.h"

#include "core/hashfuncs.h"
#include "core/os/memory.h"

#include <cstring>
#include <mutex>
#include <new>

std::atomic<bool> StringName::configured{ false };

namespace {

constexpr uint32_t INITIAL_BUCKETS = 4096;
// A lock-free walk longer than this gives up and takes the lock: with keyed
// hashes and at most one name per bucket on average, only a walk disturbed by
// writers gets there.
constexpr int MAX_UNLOCKED_STEPS = 64;
constexpr int ENTRIES_PER_BLOCK = 64;

template <class D>
struct Table {
	uint32_t mask;
	Table *older; // kept for readers that loaded it before a resize
	std::atomic<D *> buckets[1];
};

// Built by the first setup() and never destroyed: names held by function-local
// statics are dropped during exit, after every other teardown has run.
alignas(std::recursive_mutex) unsigned char mutex_storage[sizeof(std::recursive_mutex)];
std::recursive_mutex *table_mutex = nullptr;

inline uint32_t code_of(char p_c) {
	return uint8_t(p_c);
}
inline uint32_t code_of(CharType p_c) {
	return uint32_t(p_c);
}

template <class C>
uint32_t text_hash(const C *p_text, int p_len) {
	uint32_t h = 5381;
	for (int i = 0; i < p_len; i++) {
		h = ((h << 5) + h) + code_of(p_text[i]);
	}
	return h;
}

template <class C>
bool same_text(const String &p_stored, const C *p_text, int p_len) {
	if (p_stored.length() != p_len) {
		return false;
	}
	const CharType *stored = p_stored.c_str();
	for (int i = 0; i < p_len; i++) {
		if (code_of(stored[i]) != code_of(p_text[i])) {
			return false;
		}
	}
	return true;
}

template <class C>
int text_length(const C *p_text) {
	int len = 0;
	if (p_text) {
		while (p_text[len]) {
			len++;
		}
	}
	return len;
}

} // namespace

// The table, its free entries and its counts. Everything but `current` is touched
// only under the mutex.
struct StringNameTable {
	typedef Table<StringName::_Data> T;
	static std::atomic<T *> current;
	static StringName::_Data *free_entries;
	static uint32_t count;

	static T *make(uint32_t p_buckets, T *p_older) {
		size_t bytes = sizeof(T) + sizeof(std::atomic<StringName::_Data *>) * (p_buckets - 1);
		void *mem = Memory::alloc_static(bytes);
		CRASH_COND(!mem);
		T *t = static_cast<T *>(mem);
		t->mask = p_buckets - 1;
		t->older = p_older;
		for (uint32_t i = 0; i < p_buckets; i++) {
			new (&t->buckets[i]) std::atomic<StringName::_Data *>(nullptr);
		}
		return t;
	}

	static StringName::_Data *take_entry() {
		if (!free_entries) {
			// Never freed: see the top of the file.
			void *mem = Memory::alloc_static(sizeof(StringName::_Data) * ENTRIES_PER_BLOCK);
			CRASH_COND(!mem);
			StringName::_Data *block = static_cast<StringName::_Data *>(mem);
			for (int i = 0; i < ENTRIES_PER_BLOCK; i++) {
				StringName::_Data *d = new (&block[i]) StringName::_Data;
				d->next.store(free_entries, std::memory_order_relaxed);
				free_entries = d;
			}
		}
		StringName::_Data *d = free_entries;
		free_entries = d->next.load(std::memory_order_relaxed);
		return d;
	}

	// Doubles the buckets; entries move while lock-free readers may walk them,
	// which at worst makes a reader miss and retry under the lock.
	static void grow() {
		T *old = current.load(std::memory_order_relaxed);
		T *t = make((old->mask + 1) * 2, old);
		for (uint32_t i = 0; i <= old->mask; i++) {
			StringName::_Data *d = old->buckets[i].load(std::memory_order_relaxed);
			while (d) {
				StringName::_Data *next = d->next.load(std::memory_order_relaxed);
				std::atomic<StringName::_Data *> &head = t->buckets[d->keyed.load(std::memory_order_relaxed) & t->mask];
				d->next.store(head.load(std::memory_order_relaxed), std::memory_order_relaxed);
				head.store(d, std::memory_order_relaxed);
				d = next;
			}
		}
		current.store(t, std::memory_order_release);
	}
};

std::atomic<StringNameTable::T *> StringNameTable::current{ nullptr };
StringName::_Data *StringNameTable::free_entries = nullptr;
uint32_t StringNameTable::count = 0;

bool StringName::_ref_if_alive(_Data *p_data) {
	uint32_t c = p_data->refcount.load(std::memory_order_relaxed);
	while (c != 0) {
		if (p_data->refcount.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
			return true;
		}
	}
	return false;
}

// Returns the entry with one more reference, or null: absent, or not found
// without the lock.
template <class C>
StringName::_Data *StringName::_find_unlocked(const C *p_text, int p_len, uint64_t p_keyed) {
	StringNameTable::T *t = StringNameTable::current.load(std::memory_order_acquire);
	if (!t) {
		return nullptr;
	}
	_Data *d = t->buckets[p_keyed & t->mask].load(std::memory_order_acquire);
	for (int steps = 0; d && steps < MAX_UNLOCKED_STEPS; steps++) {
		if (d->keyed.load(std::memory_order_relaxed) == p_keyed && _ref_if_alive(d)) {
			// Counted: the entry cannot be freed or reused now, so its text is stable.
			if (d->keyed.load(std::memory_order_relaxed) == p_keyed && same_text(d->name, p_text, p_len)) {
				return d;
			}
			StringName drop(d); // someone else's text after all
		}
		d = d->next.load(std::memory_order_acquire);
	}
	return nullptr;
}

// Called with the table mutex held. Returns the entry with one more reference.
template <class C>
StringName::_Data *StringName::_find_locked(const C *p_text, int p_len, uint64_t p_keyed) {
	StringNameTable::T *t = StringNameTable::current.load(std::memory_order_relaxed);
	for (_Data *d = t->buckets[p_keyed & t->mask].load(std::memory_order_relaxed); d; d = d->next.load(std::memory_order_relaxed)) {
		if (d->keyed.load(std::memory_order_relaxed) == p_keyed && same_text(d->name, p_text, p_len) && _ref_if_alive(d)) {
			return d;
		}
	}
	return nullptr;
}

// p_source, when given, holds the same text: the entry shares its block.
template <class C>
void StringName::_intern(const C *p_text, int p_len, const char *p_static, const String *p_source) {
	_data = nullptr;
	if (p_len == 0) {
		return;
	}
	ERR_FAIL_COND(!configured);

	const uint64_t keyed = hash_keyed_text(p_text, p_len);
	_data = _find_unlocked(p_text, p_len, keyed);
	if (_data) {
		return;
	}
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	_data = _find_locked(p_text, p_len, keyed);
	if (_data) {
		return;
	}
	_Data *d = StringNameTable::take_entry();
	if (p_source) {
		d->name = *p_source;
	} else if constexpr (sizeof(C) == 1) {
		d->name = String(reinterpret_cast<const char *>(p_text), p_len);
	} else {
		d->name = String();
		d->name.append(reinterpret_cast<const CharType *>(p_text), p_len);
	}
	d->cname = p_static;
	d->hash = text_hash(p_text, p_len);
	d->keyed.store(keyed, std::memory_order_relaxed);
	d->refcount.store(1, std::memory_order_release);
	StringNameTable::T *t = StringNameTable::current.load(std::memory_order_relaxed);
	std::atomic<_Data *> &head = t->buckets[keyed & t->mask];
	d->next.store(head.load(std::memory_order_relaxed), std::memory_order_relaxed);
	head.store(d, std::memory_order_release);
	_data = d;
	if (++StringNameTable::count > t->mask + 1) {
		StringNameTable::grow();
	}
}

void StringName::_release(_Data *p_data) {
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	StringNameTable::T *t = StringNameTable::current.load(std::memory_order_relaxed);
	std::atomic<_Data *> *link = &t->buckets[p_data->keyed.load(std::memory_order_relaxed) & t->mask];
	while (link->load(std::memory_order_relaxed) != p_data) {
		link = &link->load(std::memory_order_relaxed)->next;
	}
	link->store(p_data->next.load(std::memory_order_relaxed), std::memory_order_release);
	StringNameTable::count--;
	p_data->name = String();
	p_data->cname = nullptr;
	p_data->keyed.store(0, std::memory_order_relaxed);
	// Its link now joins the free list: a reader standing on it walks through free
	// entries (no keyed hash, no count) to the end, and retries under the lock.
	p_data->next.store(StringNameTable::free_entries, std::memory_order_release);
	StringNameTable::free_entries = p_data;
}

void StringName::_assign(_Data *p_data) {
	if (_data == p_data) {
		return;
	}
	if (_data) {
		unref();
	}
	if (p_data) {
		p_data->refcount.fetch_add(1, std::memory_order_relaxed); // held by the source handle
		_data = p_data;
	}
}

StringName &StringName::operator=(const StringName &p_name) {
	_assign(p_name._data);
	return *this;
}

StringName &StringName::operator=(StringName &&p_name) noexcept {
	if (this != &p_name) {
		if (_data) {
			unref();
		}
		_data = p_name._data;
		p_name._data = nullptr;
	}
	return *this;
}

StringName::StringName(const String &p_name) {
	_intern(p_name.c_str(), p_name.length(), nullptr, &p_name);
}

StringName::StringName(const char *p_name) {
	_intern(p_name, text_length(p_name), nullptr, nullptr);
}

StringName::StringName(const StaticCString &p_static_string) {
	_intern(p_static_string.ptr, text_length(p_static_string.ptr), p_static_string.ptr, nullptr);
}

template <class C>
StringName StringName::_search(const C *p_text, int p_len) {
	if (p_len == 0) {
		return StringName();
	}
	ERR_FAIL_COND_V(!configured, StringName());
	const uint64_t keyed = hash_keyed_text(p_text, p_len);
	_Data *d = _find_unlocked(p_text, p_len, keyed);
	if (!d) {
		std::lock_guard<std::recursive_mutex> lock(*table_mutex);
		d = _find_locked(p_text, p_len, keyed);
	}
	return d ? StringName(d) : StringName();
}

StringName StringName::search(const char *p_name) {
	return _search(p_name, text_length(p_name));
}

StringName StringName::search(const CharType *p_name) {
	return _search(p_name, text_length(p_name));
}

StringName StringName::search(const String &p_name) {
	return _search(p_name.c_str(), p_name.length());
}

bool StringName::operator==(const String &p_name) const {
	if (!_data) {
		return p_name.empty();
	}
	if (_data->cname) {
		return p_name == _data->cname;
	}
	return _data->name == p_name;
}

bool StringName::operator==(const char *p_name) const {
	if (!_data) {
		return !p_name || !p_name[0];
	}
	if (!p_name) {
		return false;
	}
	if (_data->cname) {
		return strcmp(_data->cname, p_name) == 0;
	}
	return _data->name == p_name;
}

bool operator==(const String &p_str, const StringName &p_name) {
	return p_name == p_str;
}

bool operator!=(const String &p_str, const StringName &p_name) {
	return !(p_name == p_str);
}

StringName::operator String() const {
	return _data ? _data->name : String();
}

bool StringName::AlphCompare::operator()(const StringName &p_l, const StringName &p_r) const {
	// Code i of a name; the terminator (0) past the end, so a proper prefix is smaller.
	auto code_at = [](const _Data *d, int i) -> int64_t {
		if (!d) {
			return 0;
		}
		return d->cname ? int64_t(uint8_t(d->cname[i])) : int64_t(int32_t(d->name.c_str()[i]));
	};
	const _Data *l = p_l._data;
	const _Data *r = p_r._data;
	if (l == r) {
		return false;
	}
	for (int i = 0;; i++) {
		int64_t a = code_at(l, i);
		int64_t b = code_at(r, i);
		if (a == 0 || b == 0 || a != b) {
			// A terminator sorts first; otherwise by code.
			if (a == 0) {
				return b != 0;
			}
			if (b == 0) {
				return false;
			}
			return a < b;
		}
	}
}

void StringName::setup() {
	ERR_FAIL_COND(configured);
	if (!table_mutex) {
		table_mutex = new (mutex_storage) std::recursive_mutex();
		// A later setup() after cleanup() keeps the entries that outlived it: they
		// are valid names still held.
		StringNameTable::current.store(StringNameTable::make(INITIAL_BUCKETS, nullptr), std::memory_order_release);
	}
	configured.store(true, std::memory_order_relaxed);
}

void StringName::cleanup() {
	ERR_FAIL_COND(!configured);
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	configured.store(false, std::memory_order_relaxed);
	// Entries still in the table are held by live handles (static ones among
	// them) and go when those do; that is no fault, so nothing is printed.
}

int StringName::get_entry_count() {
	if (!table_mutex) {
		return 0;
	}
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	return int(StringNameTable::count);
}
