// Packing into, and lazy reading from, the flat buffer of a PackedDataContainer.
// Nothing is decoded until asked for; every word read is bounds-checked first.
#include "core/packed_data_container.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/ordered_hash_map.h"
#include "core/sort_array.h"

// --- packing ---------------------------------------------------------------------

namespace {

// Turns a Variant tree into one byte buffer and answers lookups, sizes and iteration straight from
// it. Packer appends depth first, each container's table ahead of its children, so the root sits
// at offset 0 and entries name children by their offset from the buffer's start. The result is
// installed through _set_data(), which the stored property uses too. Reads begin at offset 0, or
// at a view's own offset, and share the same helpers taking an offset; a nested container comes
// back as a view that holds a reference to its owner.
struct Packer {
	Vector<uint8_t> &buf;
	OrderedHashMap<String, uint32_t> string_cache; // text -> offset of its one stored copy
	bool too_deep = false;

	explicit Packer(Vector<uint8_t> &p_buf) :
			buf(p_buf) {}

	uint32_t append(int p_bytes) {
		uint32_t ofs = uint32_t(buf.size());
		buf.resize(buf.size() + p_bytes);
		return ofs;
	}

	// Takes an offset rather than a pointer because append() may move the buffer while children
	// are being packed.
	void put_u32(uint32_t p_ofs, uint32_t p_value) { encode_uint32(p_value, buf.ptrw() + p_ofs); }

	// Encodes twice: the first call has no target and only measures len, the second writes into
	// the space reserved for it.
	uint32_t put_plain(const Variant &p_value) {
		int len = 0;
		encode_variant(p_value, nullptr, len);
		uint32_t ofs = append(len);
		encode_variant(p_value, buf.ptrw() + ofs, len);
		return ofs;
	}

	// Orders by hash alone, so keys with equal hashes end up adjacent but in no set order; the
	// reader has to compare the keys themselves within such a run.
	struct HashedKey {
		uint32_t hash;
		Variant key;
		bool operator<(const HashedKey &p_other) const { return hash < p_other.hash; }
	};

	uint32_t pack(const Variant &p_data, int p_depth) {
		if (p_depth > Variant::MAX_RECURSION_DEPTH) {
			// The 0 is only a placeholder: the flag makes the caller drop the whole buffer.
			too_deep = true;
			return 0;
		}
		switch (p_data.get_type()) {
			case Variant::STRING: {
				String s = p_data;
				// A repeated string costs only its table entry. For ["a", "a"] the array takes 8 +
				// 4 * 2 = 16 bytes, the text lands at offset 16, and both entries hold 16.
				const uint32_t *cached = string_cache.getptr(s);
				if (cached) {
					return *cached;
				}
				uint32_t ofs = put_plain(p_data);
				string_cache.insert(s, ofs);
				return ofs;
			}
			case Variant::_RID:
			case Variant::OBJECT:
				// RIDs and objects are stored as nil, so they read back as an empty Variant.
				return put_plain(Variant());
			case Variant::DICTIONARY: {
				const Dictionary d = p_data;
				int count = d.size();
				uint32_t ofs = append(8 + 12 * count);
				put_u32(ofs, 0xFFFFFFFF);
				put_u32(ofs + 4, uint32_t(count));
				memset(buf.ptrw() + ofs + 8, 0, size_t(12) * size_t(count));
				Vector<HashedKey> keys;
				keys.resize(count);
				int i = 0;
				for (const Variant *key = d.next(nullptr); key; key = d.next(key)) {
					keys.write(i++) = HashedKey{ key->hash(), *key };
				}
				keys.sort();
				for (i = 0; i < count; i++) {
					const HashedKey &hk = keys[i];
					uint32_t entry = ofs + 8 + 12 * uint32_t(i);
					put_u32(entry, hk.hash);
					uint32_t key_ofs = pack(hk.key, p_depth + 1);
					put_u32(entry + 4, key_ofs);
					// Sorting moved only the keys, so each value is looked up again by its key.
					uint32_t value_ofs = pack(d[hk.key], p_depth + 1);
					put_u32(entry + 8, value_ofs);
				}
				return ofs;
			}
			case Variant::ARRAY: {
				const Array a = p_data;
				int count = a.size();
				uint32_t ofs = append(8 + 4 * count);
				put_u32(ofs, 0xFFFFFFFE);
				put_u32(ofs + 4, uint32_t(count));
				for (int i = 0; i < count; i++) {
					uint32_t element_ofs = pack(a[i], p_depth + 1);
					put_u32(ofs + 8 + 4 * uint32_t(i), element_ofs);
				}
				return ofs;
			}
			default:
				return put_plain(p_data);
		}
	}
};

} // namespace

Error PackedDataContainer::pack(const Variant &p_data) {
	Vector<uint8_t> tmpdata;
	Packer packer(tmpdata);
	packer.pack(p_data, 0);
	// Packing went into tmpdata, so returning here leaves data and datalen as they were.
	ERR_FAIL_COND_V(packer.too_deep, ERR_INVALID_DATA);
	PoolByteArray packed;
	packed.resize(tmpdata.size());
	{
		// The accessor's scope ends before the block is shared with data, which releases its lock.
		PoolByteArray::Write w = packed.write();
		memcpy(w.ptr(), tmpdata.ptr(), size_t(tmpdata.size()));
	}
	_set_data(packed);
	return OK;
}

// Every bounds check compares against datalen, so it must change together with data.
void PackedDataContainer::_set_data(const PoolByteArray &p_data) {
	data = p_data;
	datalen = data.size();
}

// --- reading ---------------------------------------------------------------------

bool PackedDataContainer::_read_u32(uint32_t p_ofs, uint32_t &r_value) const {
	// Widened to 64 bits so that an offset near the top of the range cannot wrap: 0xFFFFFFFE + 4
	// would be 2 in 32 bits. With datalen 16, offset 12 passes and 13 fails.
	if (uint64_t(p_ofs) + 4 > uint64_t(datalen)) {
		return false;
	}
	PoolByteArray::Read r = data.read();
	r_value = decode_uint32(r.ptr() + p_ofs);
	return true;
}

// A container header whose table lies inside the buffer.
bool PackedDataContainer::_is_container_at(uint32_t p_ofs, uint32_t &r_type, uint32_t &r_count) const {
	// A plain value is an ordinary outcome and fails silently; a container marker with a broken
	// table is reported below.
	if (!_read_u32(p_ofs, r_type) || (r_type != TYPE_DICT && r_type != TYPE_ARRAY)) {
		return false;
	}
	ERR_FAIL_COND_V(!_read_u32(p_ofs + 4, r_count), false);
	uint64_t entry = r_type == TYPE_DICT ? 12 : 4;
	// Checking the whole table once lets callers ignore the result of _read_u32 for entries below
	// r_count. A dictionary of 2 at offset 0 needs 8 + 12 * 2 = 32 bytes.
	ERR_FAIL_COND_V(uint64_t(p_ofs) + 8 + entry * r_count > uint64_t(datalen), false);
	return true;
}

// Decodes a plain value, but only wraps a container in a view without visiting its children, so
// offsets that form a loop cannot cause endless recursion here.
Variant PackedDataContainer::_get_at_ofs(uint32_t p_ofs, bool &r_err) const {
	uint32_t type = 0;
	if (!_read_u32(p_ofs, type)) {
		r_err = true;
		ERR_FAIL_V(Variant());
	}
	if (type == TYPE_ARRAY || type == TYPE_DICT) {
		Ref<PackedDataContainerRef> view;
		view.instance();
		view->from = Ref<PackedDataContainer>(const_cast<PackedDataContainer *>(this));
		view->offset = p_ofs;
		return view;
	}
	Variant v;
	PoolByteArray::Read r = data.read();
	// The successful read above proved p_ofs + 4 <= datalen, so the cast fits and the remaining
	// length is at least 4.
	Error err = decode_variant(v, r.ptr() + p_ofs, datalen - int(p_ofs), nullptr, false);
	if (err != OK) {
		r_err = true;
	}
	ERR_FAIL_COND_V(err != OK, Variant());
	return v;
}

int PackedDataContainer::_size(uint32_t p_ofs) const {
	uint32_t type = 0;
	uint32_t count = 0;
	if (!_is_container_at(p_ofs, type, count)) {
		return -1;
	}
	return int(count);
}

// Arrays are indexed directly, dictionaries scanned by hash. A missing key or bad index sets r_err
// without a report, which getvar() passes on as r_valid = false.
Variant PackedDataContainer::_key_at_ofs(uint32_t p_ofs, const Variant &p_key, bool &r_err) const {
	uint32_t type = 0;
	uint32_t count = 0;
	if (!_is_container_at(p_ofs, type, count)) {
		r_err = true;
		return Variant();
	}
	if (type == TYPE_ARRAY) {
		if (p_key.get_type() != Variant::INT && p_key.get_type() != Variant::REAL) {
			r_err = true;
			return Variant();
		}
		int64_t idx = p_key;
		if (idx < 0 || idx >= int64_t(count)) {
			r_err = true;
			return Variant();
		}
		uint32_t element_ofs = 0;
		_read_u32(p_ofs + 8 + 4 * uint32_t(idx), element_ofs);
		return _get_at_ofs(element_ofs, r_err);
	}
	uint32_t hash = p_key.hash();
	bool in_run = false;
	for (uint32_t i = 0; i < count; i++) {
		uint32_t entry = p_ofs + 8 + 12 * i;
		uint32_t h = 0;
		_read_u32(entry, h);
		// Only keys with a matching hash are decoded. With stored hashes 5, 9, 9, 12 and a search
		// for 9, the 5 is skipped, both 9s are compared, and 12 ends the scan.
		if (h != hash) {
			if (in_run) {
				break; // the entries of this hash are behind us
			}
			continue;
		}
		in_run = true;
		uint32_t key_ofs = 0;
		_read_u32(entry + 4, key_ofs);
		bool key_err = false;
		Variant key = _get_at_ofs(key_ofs, key_err);
		if (key_err) {
			r_err = true;
			return Variant();
		}
		if (key == p_key) {
			uint32_t value_ofs = 0;
			_read_u32(entry + 8, value_ofs);
			return _get_at_ofs(value_ofs, r_err);
		}
	}
	r_err = true;
	return Variant();
}

Variant PackedDataContainer::getvar(const Variant &p_key, bool *r_valid) const {
	bool err = false;
	Variant ret = _key_at_ofs(0, p_key, err);
	if (r_valid) {
		*r_valid = !err;
	}
	return ret;
}

int PackedDataContainer::size() const {
	return _size(0);
}

Variant PackedDataContainer::_iter_init_ofs(const Array &p_iter, uint32_t p_ofs) {
	ERR_FAIL_COND_V(p_iter.size() != 1, false);
	Array ref = p_iter;
	ref[0] = 0;
	// _size() gives -1 for anything but a container, so iterating a plain value ends at once, just
	// like an empty container.
	return _size(p_ofs) > 0;
}

Variant PackedDataContainer::_iter_next_ofs(const Array &p_iter, uint32_t p_ofs) {
	ERR_FAIL_COND_V(p_iter.size() != 1, false);
	Array ref = p_iter;
	int64_t idx = ref[0];
	int64_t size = _size(p_ofs);
	// The stored index comes from the caller, so it is checked before being advanced. With 3
	// entries, index 1 becomes 2 and continues; index 2 becomes 3 and stops.
	if (idx < 0 || idx >= size) {
		return false;
	}
	idx++;
	ref[0] = idx;
	return idx < size;
}

Variant PackedDataContainer::_iter_get_ofs(const Variant &p_iter, uint32_t p_ofs) {
	uint32_t type = 0;
	uint32_t count = 0;
	if (!_is_container_at(p_ofs, type, count)) {
		ERR_FAIL_V(Variant());
	}
	int64_t index = p_iter;
	if (index < 0 || index >= int64_t(count)) {
		return Variant();
	}
	bool err = false;
	if (type == TYPE_ARRAY) {
		uint32_t element_ofs = 0;
		_read_u32(p_ofs + 8 + 4 * uint32_t(index), element_ofs);
		return _get_at_ofs(element_ofs, err);
	}
	uint32_t key_ofs = 0;
	// Iterating a dictionary yields keys, not values; the final + 4 skips the hash. Entry 1 of a
	// root dictionary has its key offset at 8 + 12 + 4 = 24.
	_read_u32(p_ofs + 8 + 12 * uint32_t(index) + 4, key_ofs);
	return _get_at_ofs(key_ofs, err);
}

Variant PackedDataContainer::_iter_init(const Array &p_iter) {
	return _iter_init_ofs(p_iter, 0);
}

Variant PackedDataContainer::_iter_next(const Array &p_iter) {
	return _iter_next_ofs(p_iter, 0);
}

Variant PackedDataContainer::_iter_get(const Variant &p_iter) {
	return _iter_get_ofs(p_iter, 0);
}

// --- views -------------------------------------------------------------------------

int PackedDataContainerRef::size() const {
	return from.is_valid() ? from->_size(offset) : -1;
}

// Looks at the marker word only; the table behind it is checked when entries are read.
bool PackedDataContainerRef::_is_dictionary() const {
	uint32_t type = 0;
	return from.is_valid() && from->_read_u32(offset, type) && type == PackedDataContainer::TYPE_DICT;
}

Variant PackedDataContainerRef::getvar(const Variant &p_key, bool *r_valid) const {
	// Starts as true so that a view without an owner reports the key as invalid.
	bool err = true;
	Variant ret;
	if (from.is_valid()) {
		err = false;
		ret = from->_key_at_ofs(offset, p_key, err);
	}
	if (r_valid) {
		*r_valid = !err;
	}
	return ret;
}

Variant PackedDataContainerRef::_iter_init(const Array &p_iter) {
	ERR_FAIL_COND_V(from.is_null(), false);
	return from->_iter_init_ofs(p_iter, offset);
}

Variant PackedDataContainerRef::_iter_next(const Array &p_iter) {
	ERR_FAIL_COND_V(from.is_null(), false);
	return from->_iter_next_ofs(p_iter, offset);
}

Variant PackedDataContainerRef::_iter_get(const Variant &p_iter) {
	ERR_FAIL_COND_V(from.is_null(), Variant());
	return from->_iter_get_ofs(p_iter, offset);
}

// --- registration ----------------------------------------------------------------

void PackedDataContainer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("_set_data", "data"), &PackedDataContainer::_set_data);
	ClassDB::bind_method(D_METHOD("_get_data"), &PackedDataContainer::_get_data);
	ClassDB::bind_method(D_METHOD("_iter_init", "iter"), &PackedDataContainer::_iter_init);
	ClassDB::bind_method(D_METHOD("_iter_next", "iter"), &PackedDataContainer::_iter_next);
	ClassDB::bind_method(D_METHOD("_iter_get", "iter"), &PackedDataContainer::_iter_get);
	ClassDB::bind_method(D_METHOD("pack", "value"), &PackedDataContainer::pack);
	ClassDB::bind_method(D_METHOD("size"), &PackedDataContainer::size);
	// Loading through _set_data also restores datalen; the stored offsets need no adjustment,
	// being relative to the buffer.
	ADD_PROPERTY(PropertyInfo(Variant::POOL_BYTE_ARRAY, "__data__"), "_set_data", "_get_data");
}

void PackedDataContainerRef::_bind_methods() {
	ClassDB::bind_method(D_METHOD("size"), &PackedDataContainerRef::size);
	ClassDB::bind_method(D_METHOD("_iter_init", "iter"), &PackedDataContainerRef::_iter_init);
	ClassDB::bind_method(D_METHOD("_iter_next", "iter"), &PackedDataContainerRef::_iter_next);
	ClassDB::bind_method(D_METHOD("_iter_get", "iter"), &PackedDataContainerRef::_iter_get);
	ClassDB::bind_method(D_METHOD("_is_dictionary"), &PackedDataContainerRef::_is_dictionary);
}
