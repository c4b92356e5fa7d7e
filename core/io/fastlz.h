// FastLZ block codec, levels 1 (8 KiB window) and 2 (about 72 KiB window, far matches).
// A block carries no sizes of its own, so the decoder takes its limits from the caller
// and checks every read, every write and every back-reference against them.
#pragma once

#include "core/typedefs.h"

class FastLZ {
public:
	// Negative results of the codec; a valid result is a byte count.
	enum Result : int {
		RESULT_CORRUPT = -1, // malformed, truncated or wrong level tag
		RESULT_OUTPUT_FULL = -2, // the data does not fit in the output capacity
	};

	// Level 1 below 64 KiB, level 2 from there on: the larger window pays off only on large inputs.
	static int get_default_level(int p_src_size);
	// Worst case of the encoder: every byte a literal, one opcode per 32 of them. -1 when it overflows int.
	static int get_max_compressed_size(int p_src_size);

	// Returns the block size, or RESULT_OUTPUT_FULL when p_dst_capacity is below
	// get_max_compressed_size (checked once up front, so the encoder itself needs no checks).
	// An empty input gives an empty block.
	static int compress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity, int p_level);
	// Returns the decoded size, RESULT_CORRUPT or RESULT_OUTPUT_FULL. An empty block is corrupt:
	// every block an encoder writes starts with a literal.
	static int decompress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity);
};
