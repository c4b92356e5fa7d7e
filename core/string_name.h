// StringName: a handle to an interned entry of the one global name table, so that
// equality is a pointer comparison and the hash is stored. The empty name is the
// null handle and never touches the table.
//
//   entry: [ refcount ][ hash ][ keyed ][ name ][ cname ][ next ]
//
// `hash` is the text's fixed hash (what hash() answers); the table and every hash
// container index names by `keyed`, the text's keyed hash, so names a peer sends
// cannot be chosen to collide. `name` is the text as a String, built once when the
// name is interned, so turning a name into a String or a Variant only copies a
// handle; `cname` keeps the caller's pointer for names made from a static C string.
//
// Copying a handle only increments the entry's atomic count. Looking up a name
// that exists takes no lock (see string_name.cpp); only making or freeing an entry
// takes the table mutex. Hot code names its constant strings once with
// SNAME("literal") instead of re-interning them on every call.
#pragma once

#include "core/ustring.h"

#include <atomic>

// A C string that lives for the whole run; a name made from it keeps the pointer.
struct StaticCString {
	const char *ptr;
	static StaticCString create(const char *p_ptr) {
		StaticCString scs;
		scs.ptr = p_ptr;
		return scs;
	}
};

class StringName {
	friend struct StringNameTable;

	struct _Data {
		// A copy of a live handle only increments (one atomic add); a table lookup
		// must not revive an entry whose count already fell to zero.
		std::atomic<uint32_t> refcount{ 0 };
		uint32_t hash = 0;
		// Read by lock-free lookups even while the entry is being reused, hence atomic.
		std::atomic<uint64_t> keyed{ 0 };
		String name;
		const char *cname = nullptr;
		std::atomic<_Data *> next{ nullptr };
	};

	static std::atomic<bool> configured;

	_Data *_data = nullptr;

	static void _release(_Data *p_data);
	void unref() {
		if (_data->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			_release(_data);
		}
		_data = nullptr;
	}
	void _assign(_Data *p_data);
	static bool _ref_if_alive(_Data *p_data);
	explicit StringName(_Data *p_data) :
			_data(p_data) {}

	template <class C>
	static _Data *_find_unlocked(const C *p_text, int p_len, uint64_t p_keyed);
	template <class C>
	static _Data *_find_locked(const C *p_text, int p_len, uint64_t p_keyed);
	template <class C>
	void _intern(const C *p_text, int p_len, const char *p_static, const String *p_source);
	template <class C>
	static StringName _search(const C *p_text, int p_len);

public:
	// Comparison by the texts' code points, for listings sorted by name.
	struct AlphCompare {
		bool operator()(const StringName &p_l, const StringName &p_r) const;
	};

	bool operator==(const StringName &p_name) const { return _data == p_name._data; }
	bool operator!=(const StringName &p_name) const { return _data != p_name._data; }
	// By entry address: stable within a run, not alphabetical.
	bool operator<(const StringName &p_name) const { return _data < p_name._data; }
	bool operator==(const String &p_name) const;
	bool operator==(const char *p_name) const;
	bool operator!=(const String &p_name) const { return !(*this == p_name); }
	bool operator!=(const char *p_name) const { return !(*this == p_name); }

	bool empty() const { return _data == nullptr; }
	explicit operator bool() const { return _data != nullptr; }
	uint32_t hash() const { return _data ? _data->hash : 0; }
	// The index hash of hash containers keyed by names (changes from run to run).
	uint32_t keyed_hash() const { return _data ? uint32_t(_data->keyed ^ (_data->keyed >> 32)) : 0; }
	const void *data_unique_pointer() const { return _data; }
	operator String() const;
	String get_string() const { return operator String(); }
	// Handles sharing the entry (0 for the null name); for tests and diagnostics.
	uint32_t refcount() const { return _data ? _data->refcount.load(std::memory_order_acquire) : 0; }

	// The existing name for the text, or the null name; never creates an entry.
	static StringName search(const char *p_name);
	static StringName search(const CharType *p_name);
	static StringName search(const String &p_name);

	StringName &operator=(const StringName &p_name);
	StringName &operator=(StringName &&p_name) noexcept;

	StringName() = default;
	StringName(const StringName &p_name) :
			_data(p_name._data) {
		if (_data) {
			_data->refcount.fetch_add(1, std::memory_order_relaxed);
		}
	}
	StringName(StringName &&p_name) noexcept :
			_data(p_name._data) { p_name._data = nullptr; }
	StringName(const String &p_name);
	StringName(const char *p_name);
	StringName(const StaticCString &p_static_string);
	~StringName() {
		if (_data) {
			unref();
		}
	}

	// Before setup() no name can be made; after cleanup() neither. Names still held
	// at cleanup (function-local statics, say) stay valid until they are dropped.
	static void setup();
	static void cleanup();
	static bool is_configured() { return configured.load(std::memory_order_relaxed); }
	// Entries in the table; for tests and diagnostics.
	static int get_entry_count();
};

bool operator==(const String &p_str, const StringName &p_name);
bool operator!=(const String &p_str, const StringName &p_name);

// The interned name of a string literal, created on first use; later uses read a
// static reference (copying it costs one atomic increment, never a table lookup).
#define SNAME(m_literal) ([]() -> const StringName & { static const StringName _sname(StaticCString::create(m_literal)); return _sname; }())
