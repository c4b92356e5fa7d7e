// Compression::decompress in every mode on hostile data.
// Input: mode (low two bits of byte 0), output capacity (u16 little-endian), then the data.
#include "core/io/compression.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_quiet();
	if (size < 3) {
		return 0;
	}
	const Compression::Mode mode = Compression::Mode(data[0] & 3);
	const int capacity = data[1] | data[2] << 8;
	std::vector<uint8_t> out(capacity);
	int n = Compression::decompress(out.data(), capacity, data + 3, int(size - 3), mode);
	if (n < -1 || n > capacity) {
		abort();
	}
	if (n >= 0 && mode == Compression::COMPRESSION_FASTLZ) {
		// What decoded must come back through the encoder, padding and all.
		std::vector<uint8_t> packed(Compression::get_max_compressed_buffer_size(n, mode));
		int m = Compression::compress(packed.data(), out.data(), n, mode);
		if (m <= 0) {
			abort();
		}
		std::vector<uint8_t> back(n);
		if (Compression::decompress(back.data(), n, packed.data(), m, mode) != n || (n > 0 && memcmp(back.data(), out.data(), n) != 0)) {
			abort();
		}
	}
	return 0;
}
