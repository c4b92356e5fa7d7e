// The engine's hash steps and the default hasher and equality used by the hash
// containers. The djb2 steps (h * 33 + x, unsigned 32-bit with wrap-around) give
// the fixed hashes that files store and scripts read; anyone can build keys that
// collide under them. So no container indexes by them: every hash table keys its
// index with a secret drawn once per process (the keyed hashes below), and a
// flood of chosen keys costs what ordinary keys cost.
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

// --- keyed hashes, for container indexes only -------------------------------------
//
// Values change from process to process: never store them or let scripts see them.

// The process's secret: drawn from the system's entropy source before any other
// static initialisation of ours runs, never changed afterwards.
extern uint64_t _hash_keys[4];

static inline uint64_t hash_fold_multiply(uint64_t p_a, uint64_t p_b) {
	unsigned __int128 m = (unsigned __int128)p_a * p_b;
	return uint64_t(m) ^ uint64_t(m >> 64);
}

// All 64 bits of an integer, keyed: one folded multiply of the value and its halves
// swapped, each under its own secret, so that inputs differing only in their high
// (or only in their low) bits spread over every output bit. One multiply because
// the table lookup waits for it: a second one cost a tenth more per find of a
// large map and bought nothing the secret does not already give.
static inline uint64_t hash_keyed_u64(uint64_t p_value) {
	return hash_fold_multiply(p_value ^ _hash_keys[0], ((p_value << 32) | (p_value >> 32)) ^ _hash_keys[1]);
}

// The 32 bits a hash table's index takes from a keyed hash.
static inline uint32_t hash_keyed_fold(uint64_t p_hash) {
	return uint32_t(p_hash ^ (p_hash >> 32));
}

// A text by its code points (SipHash-1-3 under the process key): the same text gives
// the same hash whether it is held as 8-bit code units or as 32-bit code points.
uint64_t hash_keyed_text(const CharType *p_text, int p_len);
uint64_t hash_keyed_text(const char *p_text, int p_len);
uint64_t hash_keyed_bytes(const uint8_t *p_bytes, size_t p_len);

// SipHash-1-3 under the process key, over a stream of 64-bit words: for values
// made of several parts. The last word should carry the stream's length (and a
// value's type), so that different streams do not end alike.
class KeyedHasher {
	uint64_t v0 = _hash_keys[0] ^ 0x736f6d6570736575ULL;
	uint64_t v1 = _hash_keys[1] ^ 0x646f72616e646f6dULL;
	uint64_t v2 = _hash_keys[0] ^ 0x6c7967656e657261ULL;
	uint64_t v3 = _hash_keys[1] ^ 0x7465646279746573ULL;

	static inline uint64_t _rotl(uint64_t p_x, int p_b) { return (p_x << p_b) | (p_x >> (64 - p_b)); }
	inline void _round() {
		v0 += v1;
		v1 = _rotl(v1, 13);
		v1 ^= v0;
		v0 = _rotl(v0, 32);
		v2 += v3;
		v3 = _rotl(v3, 16);
		v3 ^= v2;
		v0 += v3;
		v3 = _rotl(v3, 21);
		v3 ^= v0;
		v2 += v1;
		v1 = _rotl(v1, 17);
		v1 ^= v2;
		v2 = _rotl(v2, 32);
	}

public:
	inline void add(uint64_t p_word) {
		v3 ^= p_word;
		_round();
		v0 ^= p_word;
	}
	// Floats by the bits they hash by, so 0 and -0 (and every NaN) meet.
	inline void add_double(double p_value) { add(hash_double_bits(p_value)); }
	inline uint64_t finish(uint64_t p_last) {
		add(p_last);
		v2 ^= 0xff;
		_round();
		_round();
		_round();
		return v0 ^ v1 ^ v2 ^ v3;
	}
};

// Hasher for the common key types: every one keyed, so that keys a peer or a file
// chooses cannot pile up in one place of the index.
struct HashMapHasherDefault {
	static inline uint32_t hash(const String &p_string) { return hash_keyed_fold(hash_keyed_text(p_string.c_str(), p_string.length())); }
	static inline uint32_t hash(const char *p_cstr) { return hash_keyed_fold(hash_keyed_text(p_cstr, p_cstr ? int(strlen(p_cstr)) : 0)); }
	static inline uint32_t hash(const StringName &p_name) { return p_name.keyed_hash(); }
	static inline uint32_t hash(const uint64_t p_int) { return hash_keyed_fold(hash_keyed_u64(p_int)); }
	static inline uint32_t hash(const int64_t p_int) { return hash(uint64_t(p_int)); }
	static inline uint32_t hash(const unsigned long long p_int) { return hash(uint64_t(p_int)); }
	static inline uint32_t hash(const long long p_int) { return hash(uint64_t(p_int)); }
	static inline uint32_t hash(const float p_float) { return hash(hash_double_bits(p_float)); }
	static inline uint32_t hash(const double p_double) { return hash(hash_double_bits(p_double)); }
	static inline uint32_t hash(const uint32_t p_int) { return hash(uint64_t(p_int)); }
	static inline uint32_t hash(const int32_t p_int) { return hash(uint64_t(int64_t(p_int))); }
	static inline uint32_t hash(const uint16_t p_int) { return hash(uint64_t(p_int)); }
	static inline uint32_t hash(const int16_t p_int) { return hash(uint64_t(int64_t(p_int))); }
	static inline uint32_t hash(const uint8_t p_int) { return hash(uint64_t(p_int)); }
	static inline uint32_t hash(const int8_t p_int) { return hash(uint64_t(int64_t(p_int))); }
	static inline uint32_t hash(const char32_t p_char) { return hash(uint64_t(p_char)); }
	static inline uint32_t hash(const bool p_bool) { return hash(uint64_t(p_bool ? 1 : 0)); }
	template <class T>
	static inline uint32_t hash(const T *p_pointer) { return hash(uint64_t(uintptr_t(p_pointer))); }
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
