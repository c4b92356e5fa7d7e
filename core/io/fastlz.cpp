// FastLZ encoder and bounds-checked decoder. The encoder's match finder is kept exactly
// as it is (hash, limits, where matches may start and end) so that its output is the
// same byte string other FastLZ encoders of this generation write for the same input.
#include "core/io/fastlz.h"

#include "core/error_macros.h"

#include <cstring>

// Instruction opcodes, T = op >> 5, H = op & 0x1F:
//
//   T = 0      literal run        op | count-1 bytes ...          (1..32 bytes)
//   T = 1..6   short match        op | D                          length T+2, distance (H<<8 | D) + 1
//   T = 7      long match, lvl 1  op | E | D                      length 9+E
//   T = 7      long match, lvl 2  op | E... | D                   length 9 + sum of E bytes up to the first below 255
//   level 2, H = 31 and D = 255:  ... | X1 | X2                   distance (X1<<8 | X2) + 8192 (big-endian)
//
// The first opcode is always a literal run; its top three bits hold the level tag
// (0 = level 1, 1 = level 2), so only its low five bits count.

namespace {

constexpr int HASH_LOG = 13;
constexpr int HASH_SIZE = 1 << HASH_LOG;
constexpr int MAX_LITERAL_RUN = 32;
// A candidate must be closer than this to be used.
constexpr int LEVEL1_MAX_DISTANCE = 8192;
constexpr int LEVEL2_MAX_DISTANCE = 73725;
// Level 2 codes (distance - 1) below this as a near match; 0x1FFF is the far escape.
constexpr int LEVEL2_NEAR_LIMIT = 8191;
constexpr int FAR_DISTANCE_BASE = 8192;
// Longest piece of a level-1 match the encoder writes before starting another.
constexpr int LEVEL1_MATCH_PIECE = 262;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the hash and the match compares load little-endian words");

// The three bytes at p as a little-endian number. Callers keep p + 3 inside the input.
_FORCE_INLINE_ uint32_t read3(const uint8_t *p) {
	uint32_t v;
	memcpy(&v, p, 4);
	return v & 0xFFFFFF;
}

_FORCE_INLINE_ uint32_t hash3(const uint8_t *p) {
	return (read3(p) * 2654435769u) >> (32 - HASH_LOG);
}

uint8_t *emit_literals(const uint8_t *p_src, int p_count, uint8_t *p_op) {
	while (p_count >= MAX_LITERAL_RUN) {
		*p_op++ = MAX_LITERAL_RUN - 1;
		memcpy(p_op, p_src, MAX_LITERAL_RUN);
		p_op += MAX_LITERAL_RUN;
		p_src += MAX_LITERAL_RUN;
		p_count -= MAX_LITERAL_RUN;
	}
	if (p_count > 0) {
		*p_op++ = uint8_t(p_count - 1);
		memcpy(p_op, p_src, p_count);
		p_op += p_count;
	}
	return p_op;
}

uint8_t *emit_match_level1(int p_length, int p_distance, uint8_t *p_op) {
	int l = p_length - 2;
	int d = p_distance - 1;
	while (l > LEVEL1_MATCH_PIECE) {
		*p_op++ = uint8_t(0xE0 | (d >> 8));
		*p_op++ = uint8_t(LEVEL1_MATCH_PIECE - 9);
		*p_op++ = uint8_t(d & 0xFF);
		l -= LEVEL1_MATCH_PIECE;
	}
	if (l < 7) {
		*p_op++ = uint8_t((l << 5) | (d >> 8));
		*p_op++ = uint8_t(d & 0xFF);
	} else {
		*p_op++ = uint8_t(0xE0 | (d >> 8));
		*p_op++ = uint8_t(l - 7);
		*p_op++ = uint8_t(d & 0xFF);
	}
	return p_op;
}

uint8_t *emit_length_chain(int p_extra, uint8_t *p_op) {
	while (p_extra >= 255) {
		*p_op++ = 255;
		p_extra -= 255;
	}
	*p_op++ = uint8_t(p_extra);
	return p_op;
}

uint8_t *emit_match_level2(int p_length, int p_distance, uint8_t *p_op) {
	int l = p_length - 2;
	int d = p_distance - 1;
	if (d < LEVEL2_NEAR_LIMIT) {
		if (l < 7) {
			*p_op++ = uint8_t((l << 5) | (d >> 8));
		} else {
			*p_op++ = uint8_t(0xE0 | (d >> 8));
			p_op = emit_length_chain(l - 7, p_op);
		}
		*p_op++ = uint8_t(d & 0xFF);
		return p_op;
	}
	d -= LEVEL2_NEAR_LIMIT;
	if (l < 7) {
		*p_op++ = uint8_t((l << 5) | 0x1F);
	} else {
		*p_op++ = 0xFF;
		p_op = emit_length_chain(l - 7, p_op);
	}
	*p_op++ = 0xFF;
	*p_op++ = uint8_t(d >> 8);
	*p_op++ = uint8_t(d & 0xFF);
	return p_op;
}

} // namespace

int FastLZ::get_default_level(int p_src_size) {
	return p_src_size < 65536 ? 1 : 2;
}

int FastLZ::get_max_compressed_size(int p_src_size) {
	ERR_FAIL_COND_V(p_src_size < 0, -1);
	int64_t bound = int64_t(p_src_size) + (int64_t(p_src_size) + MAX_LITERAL_RUN - 1) / MAX_LITERAL_RUN;
	ERR_FAIL_COND_V(bound > INT32_MAX, -1);
	return int(bound);
}

int FastLZ::compress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity, int p_level) {
	ERR_FAIL_COND_V(p_level != 1 && p_level != 2, RESULT_CORRUPT);
	ERR_FAIL_COND_V(p_src_size < 0, RESULT_CORRUPT);
	int bound = get_max_compressed_size(p_src_size);
	ERR_FAIL_COND_V(bound < 0, RESULT_OUTPUT_FULL);
	ERR_FAIL_COND_V(p_dst_capacity < bound, RESULT_OUTPUT_FULL);
	if (p_src_size == 0) {
		return 0;
	}
	ERR_FAIL_COND_V(!p_src || !p_dst, RESULT_CORRUPT);

	const int n = p_src_size;
	const int max_distance = p_level == 1 ? LEVEL1_MAX_DISTANCE : LEVEL2_MAX_DISTANCE;
	// Positions from here on are hashed but never start a match, and the last five
	// bytes always go out as literals: a block must end with a literal run.
	const int limit = n - 13;
	const int extend_cap = n - 5;

	// Empty slots read as position 0, which can therefore match without being inserted.
	uint32_t table[HASH_SIZE];
	memset(table, 0, sizeof(table));

	uint8_t *op = p_dst;
	int anchor = 0;
	int p = 2;
	while (p < limit) {
		int cand = 0;
		int distance = 0;
		bool stop = false;
		for (;;) {
			uint32_t h = hash3(p_src + p);
			cand = int(table[h]);
			table[h] = uint32_t(p);
			distance = p - cand;
			bool found = distance < max_distance && read3(p_src + cand) == read3(p_src + p);
			if (p >= limit) {
				stop = true;
				break;
			}
			p++;
			if (found) {
				break;
			}
		}
		// A match found at the last probe position is dropped: other encoders of this format do the same.
		if (stop || p >= limit) {
			break;
		}
		p--;
		// Far matches cost four bytes, so they must cover at least five.
		if (p_level == 2 && distance >= LEVEL2_NEAR_LIMIT &&
				(p_src[cand + 3] != p_src[p + 3] || p_src[cand + 4] != p_src[p + 4])) {
			p++;
			continue;
		}
		op = emit_literals(p_src + anchor, p - anchor, op);

		// The match runs to the first differing byte, but never past extend_cap.
		int k = p + 3;
		while (k + 8 <= extend_cap + 1) {
			uint64_t a, b;
			memcpy(&a, p_src + k, 8);
			memcpy(&b, p_src + cand + (k - p), 8);
			if (a != b) {
				k += __builtin_ctzll(a ^ b) >> 3;
				break;
			}
			k += 8;
		}
		while (k <= extend_cap && p_src[k] == p_src[cand + (k - p)]) {
			k++;
		}
		int end = MIN(k, extend_cap);
		op = p_level == 1 ? emit_match_level1(end - p, distance, op) : emit_match_level2(end - p, distance, op);

		// Only the last two positions of a match are remembered.
		table[hash3(p_src + end - 2)] = uint32_t(end - 2);
		table[hash3(p_src + end - 1)] = uint32_t(end - 1);
		p = anchor = end;
	}
	op = emit_literals(p_src + anchor, n - anchor, op);
	if (p_level == 2) {
		p_dst[0] |= 0x20;
	}
	return int(op - p_dst);
}

int FastLZ::decompress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity) {
	if (p_src_size <= 0 || !p_src || p_dst_capacity < 0 || (!p_dst && p_dst_capacity > 0)) {
		return RESULT_CORRUPT;
	}
	const int level = (p_src[0] >> 5) + 1;
	if (level > 2) {
		return RESULT_CORRUPT;
	}
	const uint8_t *ip = p_src;
	const uint8_t *ip_end = p_src + p_src_size;
	int out = 0;
	bool first = true;
	while (ip < ip_end) {
		uint32_t op = *ip++;
		if (first) {
			op &= 0x1F;
			first = false;
		}
		uint32_t t = op >> 5;
		uint32_t h = op & 0x1F;
		if (t == 0) {
			int count = int(h) + 1;
			if (ip_end - ip < count) {
				return RESULT_CORRUPT;
			}
			if (p_dst_capacity - out < count) {
				return RESULT_OUTPUT_FULL;
			}
			// A fixed-size copy is much faster; the extra bytes land inside the
			// capacity and are overwritten by what follows.
			if (ip_end - ip >= MAX_LITERAL_RUN && p_dst_capacity - out >= MAX_LITERAL_RUN) {
				memcpy(p_dst + out, ip, MAX_LITERAL_RUN);
			} else {
				memcpy(p_dst + out, ip, count);
			}
			ip += count;
			out += count;
			continue;
		}

		// Lengths are summed in 64 bits: a level-2 chain of 255s may be as long as the input.
		int64_t length = int64_t(t) + 2;
		if (t == 7) {
			if (level == 1) {
				if (ip >= ip_end) {
					return RESULT_CORRUPT;
				}
				length += *ip++;
			} else {
				uint8_t b;
				do {
					if (ip >= ip_end) {
						return RESULT_CORRUPT;
					}
					b = *ip++;
					length += b;
				} while (b == 255);
			}
		}
		if (ip >= ip_end) {
			return RESULT_CORRUPT;
		}
		uint32_t d = *ip++;
		int distance = int((h << 8) | d) + 1;
		if (level == 2 && h == 31 && d == 255) {
			if (ip_end - ip < 2) {
				return RESULT_CORRUPT;
			}
			distance = int((uint32_t(ip[0]) << 8) | ip[1]) + FAR_DISTANCE_BASE;
			ip += 2;
		}
		if (distance > out) {
			return RESULT_CORRUPT; // points before the start of the output
		}
		if (int64_t(p_dst_capacity) - out < length) {
			return RESULT_OUTPUT_FULL;
		}
		uint8_t *dst = p_dst + out;
		const uint8_t *ref = dst - distance;
		if (distance >= 8 && int64_t(p_dst_capacity) - out >= length + 8) {
			// Eight bytes at a time: each step reads only bytes already written, and
			// the overshoot stays inside the capacity.
			for (int64_t i = 0; i < length; i += 8) {
				memcpy(dst + i, ref + i, 8);
			}
		} else if (distance == 1) {
			memset(dst, ref[0], size_t(length));
		} else {
			// Overlapping: the copy must see the bytes it has just written.
			for (int64_t i = 0; i < length; i++) {
				dst[i] = ref[i];
			}
		}
		out += int(length);
	}
	return out;
}
