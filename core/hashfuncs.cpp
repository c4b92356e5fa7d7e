// The process key of the keyed hashes and the keyed hashes of texts and bytes.
// The key is drawn by a constructor that runs before every ordinary static
// constructor, so no container can hash a key before it exists.
#include "core/hashfuncs.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

uint64_t _hash_keys[4];

namespace {

uint64_t splitmix(uint64_t &r_state) {
	uint64_t z = (r_state += 0x9E3779B97F4A7C15ULL);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
	return z ^ (z >> 31);
}

__attribute__((constructor(101))) void draw_hash_keys() {
	if (getentropy(_hash_keys, sizeof(_hash_keys)) == 0) {
		return;
	}
	// No entropy source: the clock, the process id and where the loader placed us
	// still differ from run to run.
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	uint64_t state = uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 32) ^ uint64_t(getpid()) ^ uint64_t(uintptr_t(&ts)) ^
			uint64_t(uintptr_t(&draw_hash_keys));
	for (uint64_t &k : _hash_keys) {
		k = splitmix(state);
	}
}

inline uint64_t code_of(char p_c) {
	return uint8_t(p_c);
}
inline uint64_t code_of(CharType p_c) {
	return uint32_t(p_c);
}

// Two code points to a word; the last word holds the odd one out and the length,
// so texts of different lengths never feed the same words.
template <class C>
uint64_t keyed_text(const C *p_text, int p_len) {
	KeyedHasher s;
	if (!p_text || p_len < 0) {
		p_len = 0;
	}
	int i = 0;
	for (; i + 1 < p_len; i += 2) {
		s.add(code_of(p_text[i]) | (code_of(p_text[i + 1]) << 32));
	}
	uint64_t last = uint64_t(uint32_t(p_len)) << 32;
	if (i < p_len) {
		last |= code_of(p_text[i]);
	}
	return s.finish(last);
}

} // namespace

uint64_t hash_keyed_text(const CharType *p_text, int p_len) {
	return keyed_text(p_text, p_len);
}

uint64_t hash_keyed_text(const char *p_text, int p_len) {
	return keyed_text(p_text, p_len);
}

uint64_t hash_keyed_bytes(const uint8_t *p_bytes, size_t p_len) {
	KeyedHasher s;
	size_t i = 0;
	for (; i + 8 <= p_len; i += 8) {
		uint64_t m;
		memcpy(&m, p_bytes + i, 8);
		s.add(m);
	}
	uint64_t last = uint64_t(p_len & 0xFF) << 56;
	for (size_t j = 0; i + j < p_len; j++) {
		last |= uint64_t(p_bytes[i + j]) << (8 * j);
	}
	return s.finish(last);
}
