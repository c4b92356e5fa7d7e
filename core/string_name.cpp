// The global name table: 4096 buckets of doubly linked entries, indexed by the
// texts' keyed hashes and guarded by one recursive mutex. An entry is unlinked by
// whoever drops its last reference; a lookup that meets an entry whose count
// already reached zero makes a new one.
#include "core/string_name.h"

#include "core/hashfuncs.h"
#include "core/os/memory.h"

#include <cstring>
#include <mutex>
#include <new>

StringName::_Data *StringName::_table[StringName::STRING_TABLE_LEN];
bool StringName::configured = false;

namespace {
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

// A static C string: 0-terminated. p_text has p_len code units.
template <class C>
bool same_cname(const char *p_cname, const C *p_text, int p_len) {
	for (int i = 0; i < p_len; i++) {
		if (p_cname[i] == 0 || code_of(p_cname[i]) != code_of(p_text[i])) {
			return false;
		}
	}
	return p_cname[p_len] == 0;
}

// A stored String of the same length; it may hold 0 code points like any other.
template <class C>
bool same_units(const CharType *p_stored, const C *p_text, int p_len) {
	for (int i = 0; i < p_len; i++) {
		if (code_of(p_stored[i]) != code_of(p_text[i])) {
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

// Called with the table mutex held. Returns the entry with one more reference.
template <class C>
StringName::_Data *StringName::_find(const C *p_text, int p_len, uint64_t p_keyed) {
	for (_Data *d = _table[p_keyed & STRING_TABLE_MASK]; d; d = d->next) {
		if (d->keyed != p_keyed) {
			continue;
		}
		bool same = d->cname ? same_cname(d->cname, p_text, p_len) : (d->name.length() == p_len && same_units(d->name.c_str(), p_text, p_len));
		if (same && _ref_if_alive(d)) {
			return d;
		}
	}
	return nullptr;
}

template <class C>
void StringName::_intern(const C *p_text, int p_len, const char *p_static) {
	_data = nullptr;
	if (p_len == 0) {
		return;
	}
	ERR_FAIL_COND(!configured);

	const uint64_t keyed = hash_keyed_text(p_text, p_len);
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	_data = _find(p_text, p_len, keyed);
	if (_data) {
		return;
	}
	_Data *d = memnew(_Data);
	d->refcount.store(1, std::memory_order_relaxed);
	if (p_static) {
		d->cname = p_static;
	} else if constexpr (sizeof(C) == 1) {
		d->name = String(reinterpret_cast<const char *>(p_text), p_len);
	} else {
		d->name.append(reinterpret_cast<const CharType *>(p_text), p_len);
	}
	d->hash = text_hash(p_text, p_len);
	d->keyed = keyed;
	d->idx = uint32_t(keyed & STRING_TABLE_MASK);
	d->next = _table[d->idx];
	d->prev = nullptr;
	if (d->next) {
		d->next->prev = d;
	}
	_table[d->idx] = d;
	_data = d;
}

bool StringName::_ref_if_alive(_Data *p_data) {
	uint32_t c = p_data->refcount.load(std::memory_order_relaxed);
	while (c != 0) {
		if (p_data->refcount.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
			return true;
		}
	}
	return false;
}

void StringName::_release(_Data *p_data) {
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	if (p_data->prev) {
		p_data->prev->next = p_data->next;
	} else {
		_table[p_data->idx] = p_data->next;
	}
	if (p_data->next) {
		p_data->next->prev = p_data->prev;
	}
	memdelete(p_data);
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
	_intern(p_name.c_str(), p_name.length(), nullptr);
}

StringName::StringName(const char *p_name) {
	_intern(p_name, text_length(p_name), nullptr);
}

StringName::StringName(const StaticCString &p_static_string) {
	_intern(p_static_string.ptr, text_length(p_static_string.ptr), p_static_string.ptr);
}

template <class C>
StringName StringName::_search(const C *p_text, int p_len) {
	if (p_len == 0) {
		return StringName();
	}
	ERR_FAIL_COND_V(!configured, StringName());
	const uint64_t keyed = hash_keyed_text(p_text, p_len);
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	_Data *d = _find(p_text, p_len, keyed);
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
	if (!_data) {
		return String();
	}
	return _data->get_name();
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
		// The buckets start empty (static storage). A later setup() after cleanup()
		// keeps the entries that outlived it: they are valid names still held.
		memset(_table, 0, sizeof(_table));
	}
	configured = true;
}

void StringName::cleanup() {
	ERR_FAIL_COND(!configured);
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	configured = false;
	// Entries still in the table are held by live handles (static ones among
	// them) and go when those do; that is no fault, so nothing is printed.
}

int StringName::get_entry_count() {
	if (!table_mutex) {
		return 0;
	}
	std::lock_guard<std::recursive_mutex> lock(*table_mutex);
	int count = 0;
	for (int i = 0; i < STRING_TABLE_LEN; i++) {
		for (_Data *d = _table[i]; d; d = d->next) {
			count++;
		}
	}
	return count;
}
