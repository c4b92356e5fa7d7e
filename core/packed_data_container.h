// PackedDataContainer: a tree of arrays, dictionaries and plain values frozen
// into one byte buffer and read back lazily; nested containers come back as
// PackedDataContainerRef views into the same buffer. Layout (little-endian u32):
//
//   dictionary: 0xFFFFFFFF, n, n x { key hash, key offset, value offset }   (by hash)
//   array:      0xFFFFFFFE, n, n x element offset
//   plain:      the value's binary encoding (its first word is its type header)
//
// The buffer may come from a file, so every offset and count read from it is
// checked against its length before use.
#pragma once

#include "core/reference.h"
#include "core/variant.h"

class PackedDataContainer : public Reference {
	ZCLASS(PackedDataContainer, Reference);

	enum : uint32_t {
		TYPE_DICT = 0xFFFFFFFF,
		TYPE_ARRAY = 0xFFFFFFFE,
	};

	PoolByteArray data;
	int datalen = 0;

	friend class PackedDataContainerRef;

	// Reading at offsets; each validates the offset and what it points to.
	bool _read_u32(uint32_t p_ofs, uint32_t &r_value) const;
	bool _is_container_at(uint32_t p_ofs, uint32_t &r_type, uint32_t &r_count) const;
	Variant _get_at_ofs(uint32_t p_ofs, bool &r_err) const;
	Variant _key_at_ofs(uint32_t p_ofs, const Variant &p_key, bool &r_err) const;
	int _size(uint32_t p_ofs) const;
	Variant _iter_init_ofs(const Array &p_iter, uint32_t p_ofs);
	Variant _iter_next_ofs(const Array &p_iter, uint32_t p_ofs);
	Variant _iter_get_ofs(const Variant &p_iter, uint32_t p_ofs);

protected:
	static void _bind_methods();

public:
	// Replaces the buffer with the packed form of p_data. A value nested deeper
	// than values may nest (a cycle) is refused and the buffer kept.
	Error pack(const Variant &p_data);
	// Entries of the root container; -1 for a plain value or when nothing is packed.
	int size() const;

	// Keyed reading: an index into an array, a key of a dictionary.
	Variant getvar(const Variant &p_key, bool *r_valid = nullptr) const override;

	// The iteration protocol (the iterator is a one-element array with the index).
	Variant _iter_init(const Array &p_iter);
	Variant _iter_next(const Array &p_iter);
	Variant _iter_get(const Variant &p_iter);

	// The "__data__" property, as resource files store it.
	void _set_data(const PoolByteArray &p_data);
	PoolByteArray _get_data() const { return data; }
};

// A view of one nested container; keeps its PackedDataContainer alive.
class PackedDataContainerRef : public Reference {
	ZCLASS(PackedDataContainerRef, Reference);

	friend class PackedDataContainer;
	Ref<PackedDataContainer> from;
	uint32_t offset = 0;

protected:
	static void _bind_methods();

public:
	int size() const;
	bool _is_dictionary() const;
	Variant getvar(const Variant &p_key, bool *r_valid = nullptr) const override;

	Variant _iter_init(const Array &p_iter);
	Variant _iter_next(const Array &p_iter);
	Variant _iter_get(const Variant &p_iter);
};
