// RID: handle of a record owned by a server. A handle carries the record's
// address and its id; ids come from one process-wide counter and are never
// reused, so a handle to a freed record fails validation even when the
// allocator hands the same address to a new record.
#pragma once

#include "core/error_macros.h"
#include "core/safe_refcount.h"
#include "core/typedefs.h"

#include <atomic>
#include <unordered_set>

class RID_OwnerBase;

class RID_Data {
	friend class RID_OwnerBase;
	uint32_t _id = 0;

public:
	uint32_t get_id() const { return _id; }
	virtual ~RID_Data();
};

class RID {
	friend class RID_OwnerBase;
	RID_Data *_data = nullptr;
	uint32_t _id = 0;

public:
	_FORCE_INLINE_ RID_Data *get_data() const { return _data; }
	_FORCE_INLINE_ bool operator==(const RID &p_rid) const { return _data == p_rid._data && _id == p_rid._id; }
	_FORCE_INLINE_ bool operator!=(const RID &p_rid) const { return !(*this == p_rid); }
	_FORCE_INLINE_ bool operator<(const RID &p_rid) const { return _data < p_rid._data || (_data == p_rid._data && _id < p_rid._id); }
	_FORCE_INLINE_ bool operator<=(const RID &p_rid) const { return !(p_rid < *this); }
	_FORCE_INLINE_ bool operator>(const RID &p_rid) const { return p_rid < *this; }
	_FORCE_INLINE_ bool operator>=(const RID &p_rid) const { return !(*this < p_rid); }
	_FORCE_INLINE_ bool is_valid() const { return _data != nullptr; }
	_FORCE_INLINE_ uint32_t get_id() const { return _id; }
};

class RID_OwnerBase {
	static std::atomic<uint32_t> counter;

protected:
	void _set_data(RID &p_rid, RID_Data *p_data) {
		p_data->_id = counter.fetch_add(1) + 1;
		p_rid._data = p_data;
		p_rid._id = p_data->_id;
	}
	static bool _matches(const RID &p_rid) { return p_rid._data && p_rid._data->_id == p_rid._id; }

public:
	// Resets the shared id counter; the first id issued afterwards is 2.
	static void init_rid();
	virtual ~RID_OwnerBase() {}
};

// Owner of records of one kind. Validation looks the address up in the owned
// set before touching the record, then compares the id.
template <class T>
class RID_Owner : public RID_OwnerBase {
	std::unordered_set<const RID_Data *> owned;

public:
	RID make_rid(T *p_data) {
		RID rid;
		_set_data(rid, p_data);
		owned.insert(p_data);
		return rid;
	}

	bool owns(const RID &p_rid) const {
		if (!p_rid.get_data() || !owned.count(p_rid.get_data())) {
			return false;
		}
		return _matches(p_rid);
	}

	// Null for a null, foreign or stale handle.
	T *getornull(const RID &p_rid) const { return owns(p_rid) ? static_cast<T *>(p_rid.get_data()) : nullptr; }
	T *get(const RID &p_rid) const { return getornull(p_rid); }

	void free(const RID &p_rid) {
		ERR_FAIL_COND(!owns(p_rid));
		owned.erase(p_rid.get_data());
	}

	template <class F>
	void for_each(F p_func) const {
		for (const RID_Data *d : owned) {
			p_func(static_cast<T *>(const_cast<RID_Data *>(d)));
		}
	}
	int get_rid_count() const { return int(owned.size()); }
};
