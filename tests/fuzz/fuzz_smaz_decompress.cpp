// Smaz decoder on hostile streams. Input: output capacity (u16 little-endian), then the stream.
// A decoded result must also survive a round trip through the encoder.
#include "core/io/smaz.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2) {
		return 0;
	}
	const int capacity = data[0] | data[1] << 8;
	std::vector<uint8_t> out(capacity);
	int n = Smaz::decompress(data + 2, int(size - 2), out.data(), capacity);
	if (n < 0) {
		if (n != Smaz::RESULT_CORRUPT && n != Smaz::RESULT_OUTPUT_FULL) {
			abort();
		}
		return 0;
	}
	if (n > capacity) {
		abort();
	}
	std::vector<uint8_t> packed(size_t(n) * 2);
	int m = Smaz::compress(out.data(), n, packed.data(), int(packed.size()));
	if (m < 0) {
		abort();
	}
	std::vector<uint8_t> back(n);
	if (Smaz::decompress(packed.data(), m, back.data(), n) != n || (n > 0 && memcmp(back.data(), out.data(), n) != 0)) {
		abort();
	}
	return 0;
}
