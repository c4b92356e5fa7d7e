// Smaz: a fixed-codebook compressor for short English-like strings (translation texts).
// A stream has no header or length, so the decoder checks every token against the
// input it was given and every write against the caller's capacity.
#pragma once

#include "core/typedefs.h"

class Smaz {
public:
	// Negative results of the codec; a valid result is a byte count.
	enum Result : int {
		RESULT_CORRUPT = -1, // a verbatim token runs past the end of the input
		RESULT_OUTPUT_FULL = -2, // the result does not fit in the output capacity
	};

	// Greedy longest codebook match at each position; bytes no entry covers are grouped
	// into verbatim runs of up to 256. Never more than twice the input.
	static int compress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity);
	// The empty stream decodes to nothing. No terminating zero is written.
	static int decompress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity);
};
