// FastLZ decoder on hostile blocks. Input: output capacity (u16 little-endian), then the block.
// A decoded result must also survive a round trip through the encoder at both levels.
#include "core/io/fastlz.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2) {
		return 0;
	}
	const int capacity = data[0] | data[1] << 8;
	const uint8_t *block = data + 2;
	const int block_size = int(size - 2);

	// Exactly `capacity` bytes, so any write past it is caught by the sanitizer.
	std::vector<uint8_t> out(capacity);
	int n = FastLZ::decompress(block, block_size, out.data(), capacity);
	if (n < 0) {
		if (n != FastLZ::RESULT_CORRUPT && n != FastLZ::RESULT_OUTPUT_FULL) {
			abort();
		}
		return 0;
	}
	if (n > capacity) {
		abort();
	}
	for (int level = 1; level <= 2; level++) {
		std::vector<uint8_t> packed(FastLZ::get_max_compressed_size(n));
		int m = FastLZ::compress(out.data(), n, packed.data(), int(packed.size()), level);
		if (m < 0 || (n > 0 && m == 0)) {
			abort();
		}
		if (n == 0) {
			continue;
		}
		std::vector<uint8_t> back(n);
		if (FastLZ::decompress(packed.data(), m, back.data(), n) != n || memcmp(back.data(), out.data(), n) != 0) {
			abort();
		}
	}
	return 0;
}
