// The binary form of values, as sent to peers and stored in binary settings,
// and the little-endian scalar helpers it is built from.
//
// Every value starts with a 32-bit header and is padded to a multiple of 4:
//
//   31        17  16   15       8 7          0
//   +-----------+----+----------+------------+
//   |  zero     |flag|  zero    | type number|   flag: ENCODE_FLAG_WIDE (INT, REAL)
//   +-----------+----+----------+------------+         ENCODE_FLAG_OBJECT_ID (OBJECT)
//
// The decoder trusts nothing: every count and length is checked against the
// bytes that remain before it is used, nesting is bounded, and objects are
// refused unless the caller asks for them.
#pragma once

#include "core/reference.h"
#include "core/variant.h"

#include <cstring>

enum {
	ENCODE_MASK = 0xFF,
	ENCODE_FLAG_WIDE = 1 << 16, // INT as int64, REAL as double
	ENCODE_FLAG_OBJECT_ID = 1 << 16, // OBJECT as a bare instance id
};

// --- stores: each returns the number of bytes written ------------------------------

static inline unsigned int encode_uint16(uint16_t p_uint, uint8_t *p_arr) {
	p_arr[0] = uint8_t(p_uint);
	p_arr[1] = uint8_t(p_uint >> 8);
	return sizeof(uint16_t);
}

static inline unsigned int encode_uint32(uint32_t p_uint, uint8_t *p_arr) {
	for (int i = 0; i < 4; i++) {
		p_arr[i] = uint8_t(p_uint >> (8 * i));
	}
	return sizeof(uint32_t);
}

static inline unsigned int encode_uint64(uint64_t p_uint, uint8_t *p_arr) {
	for (int i = 0; i < 8; i++) {
		p_arr[i] = uint8_t(p_uint >> (8 * i));
	}
	return sizeof(uint64_t);
}

static inline unsigned int encode_float(float p_float, uint8_t *p_arr) {
	uint32_t bits;
	memcpy(&bits, &p_float, sizeof(bits));
	return encode_uint32(bits, p_arr);
}

static inline unsigned int encode_double(double p_double, uint8_t *p_arr) {
	uint64_t bits;
	memcpy(&bits, &p_double, sizeof(bits));
	return encode_uint64(bits, p_arr);
}

// The bytes and their terminating zero; with a null p_data only the size.
static inline int encode_cstring(const char *p_string, uint8_t *p_data) {
	int len = p_string ? int(strlen(p_string)) : 0;
	if (p_data) {
		if (len) {
			memcpy(p_data, p_string, size_t(len));
		}
		p_data[len] = 0;
	}
	return len + 1;
}

// --- loads -------------------------------------------------------------------------

static inline uint16_t decode_uint16(const uint8_t *p_arr) {
	return uint16_t(p_arr[0] | (uint16_t(p_arr[1]) << 8));
}

static inline uint32_t decode_uint32(const uint8_t *p_arr) {
	return uint32_t(p_arr[0]) | (uint32_t(p_arr[1]) << 8) | (uint32_t(p_arr[2]) << 16) | (uint32_t(p_arr[3]) << 24);
}

static inline uint64_t decode_uint64(const uint8_t *p_arr) {
	return uint64_t(decode_uint32(p_arr)) | (uint64_t(decode_uint32(p_arr + 4)) << 32);
}

static inline float decode_float(const uint8_t *p_arr) {
	uint32_t bits = decode_uint32(p_arr);
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

static inline double decode_double(const uint8_t *p_arr) {
	uint64_t bits = decode_uint64(p_arr);
	double d;
	memcpy(&d, &bits, sizeof(d));
	return d;
}

// Reads up to the terminating zero (one character per byte); ERR_INVALID_DATA
// when there is none within p_len bytes. r_used counts the zero.
Error decode_cstring(const uint8_t *p_data, int p_len, String &r_string, int *r_used = nullptr);

// What an object sent as an id decodes to: the id, never the object.
class EncodedObjectAsID : public Reference {
	ZCLASS(EncodedObjectAsID, Reference);

	ObjectID id = 0;

protected:
	static void _bind_methods();

public:
	void set_object_id(ObjectID p_id) { id = p_id; }
	ObjectID get_object_id() const { return id; }
};

// Containers nested deeper than this are refused by both directions (a cycle
// when encoding, a hostile buffer when decoding).
static constexpr int ENCODE_MAX_DEPTH = Variant::MAX_RECURSION_DEPTH;

// With a null r_buffer only r_len is computed; otherwise exactly r_len bytes are
// written. p_object_as_id sends every object as its instance id.
Error encode_variant(const Variant &p_variant, uint8_t *r_buffer, int &r_len, bool p_object_as_id = false);
// r_len (optional) receives the bytes consumed. Objects in full form are refused
// with ERR_UNAUTHORIZED unless p_allow_objects: only trusted data may create
// them, and even then no script is built or attached from the data.
Error decode_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len = nullptr, bool p_allow_objects = false);
