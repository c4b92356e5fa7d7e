// The engine's hash steps and the default hasher and equality used by the hash
// containers. Every hash is unsigned 32-bit with wrap-around; the steps are djb2
// (h * 33 + x) so that hashes of values, strings and arrays chain the same way.
#pragma once

#include "core/string_name.h"
#include "core/typedefs.h"
#include "core/ustring.h"

#include <cmath>
#include <cstring>

// djb2 over a 0-terminated byte string.
static inline uint32_t hash_djb2(const char *p_cstr) {
	const unsigned char *chr = reinterpret_cast<const unsigned char *>(p_cstr);
	uint32_t hash = 5381;
	uint32_t c;
	while ((c = *chr++)) {
		hash = ((hash << 5) + hash) + c;
	}
	return hash;
}

static inline uint32_t hash_djb2_buffer(const uint8_t *p_buff, int p_len, uint32_t p_prev = 5381) {
	uint32_t hash = p_prev;
	for (int i = 0; i < p_len; i++) {
		hash = ((hash << 5) + hash) + p_buff[i];
	}
	return hash;
}

// Integer step: prev * 33 + x.
static inline uint32_t hash_djb2_one_32(uint32_t p_in, uint32_t p_prev = 5381) {
	return ((p_prev << 5) + p_prev) + p_in;
}

static inline uint64_t hash_djb2_one_64(uint64_t p_in, uint64_t p_prev = 5381) {
	return ((p_prev << 5) + p_prev) + p_in;
}

// 64-bit integer mix; the low 32 bits are the hash.
static inline uint32_t hash_one_uint64(uint64_t p_int) {
	uint64_t v = p_int;
	v = (~v) + (v << 18);
	v = v ^ (v >> 31);
	v = v * 21;
	v = v ^ (v >> 11);
	v = v + (v << 6);
	v = v ^ (v >> 22);
	return uint32_t(v);
}

// The bits a double hashes by: -0 hashes as +0 and every NaN as the one quiet NaN,
// so values that compare equal as keys (including NaN with NaN) hash equally.
static inline uint64_t hash_double_bits(double p_in) {
	if (p_in == 0.0) {
		p_in = 0.0;
	}
	if (std::isnan(p_in)) {
		return 0x7FF8000000000000ULL;
	}
	uint64_t bits;
	memcpy(&bits, &p_in, sizeof(bits));
	return bits;
}

// Float step: prev * 33 + mix(bits).
static inline uint32_t hash_djb2_one_float(double p_in, uint32_t p_prev = 5381) {
	return ((p_prev << 5) + p_prev) + hash_one_uint64(hash_double_bits(p_in));
}

static inline uint64_t hash_djb2_one_float_64(double p_in, uint64_t p_prev = 5381) {
	return ((p_prev << 5) + p_prev) + hash_double_bits(p_in);
}

// The bytes of a small value as an integer (unused high bytes are zero).
template <class T>
static inline uint32_t make_uint32_t(T p_in) {
	static_assert(sizeof(T) <= 4, "value wider than 32 bits");
	uint32_t u = 0;
	memcpy(&u, &p_in, sizeof(T));
	return u;
}

template <class T>
static inline uint64_t make_uint64_t(T p_in) {
	static_assert(sizeof(T) <= 8, "value wider than 64 bits");
	uint64_t u = 0;
	memcpy(&u, &p_in, sizeof(T));
	return u;
}

// Hasher for the common key types. Integers hash by value (the table scrambles the
// bits itself), floats through the float step, pointers by address.
struct HashMapHasherDefault {
	static inline uint32_t hash(const String &p_string) { return p_string.hash(); }
	static inline uint32_t hash(const char *p_cstr) { return hash_djb2(p_cstr); }
	static inline uint32_t hash(const StringName &p_name) { return p_name.hash(); }
	static inline uint32_t hash(const uint64_t p_int) { return hash_one_uint64(p_int); }
	static inline uint32_t hash(const int64_t p_int) { return hash_one_uint64(uint64_t(p_int)); }
	static inline uint32_t hash(const unsigned long long p_int) { return hash_one_uint64(uint64_t(p_int)); }
	static inline uint32_t hash(const long long p_int) { return hash_one_uint64(uint64_t(p_int)); }
	static inline uint32_t hash(const float p_float) { return hash_djb2_one_float(p_float); }
	static inline uint32_t hash(const double p_double) { return hash_djb2_one_float(p_double); }
	static inline uint32_t hash(const uint32_t p_int) { return p_int; }
	static inline uint32_t hash(const int32_t p_int) { return uint32_t(p_int); }
	static inline uint32_t hash(const uint16_t p_int) { return p_int; }
	static inline uint32_t hash(const int16_t p_int) { return uint32_t(p_int); }
	static inline uint32_t hash(const uint8_t p_int) { return p_int; }
	static inline uint32_t hash(const int8_t p_int) { return uint32_t(p_int); }
	static inline uint32_t hash(const char32_t p_char) { return uint32_t(p_char); }
	static inline uint32_t hash(const bool p_bool) { return p_bool ? 1 : 0; }
	template <class T>
	static inline uint32_t hash(const T *p_pointer) { return hash_one_uint64(uint64_t(uintptr_t(p_pointer))); }
};

// Key equality. Floats treat NaN as equal to NaN so that a NaN key can be found again.
template <class T>
struct HashMapComparatorDefault {
	static inline bool compare(const T &p_lhs, const T &p_rhs) { return p_lhs == p_rhs; }
};

template <>
struct HashMapComparatorDefault<float> {
	static inline bool compare(float p_lhs, float p_rhs) { return (p_lhs == p_rhs) || (std::isnan(p_lhs) && std::isnan(p_rhs)); }
};

template <>
struct HashMapComparatorDefault<double> {
	static inline bool compare(double p_lhs, double p_rhs) { return (p_lhs == p_rhs) || (std::isnan(p_lhs) && std::isnan(p_rhs)); }
};
