/*
 * Checks a compressor for short text that replaces common substrings with one-byte codes and
 * stores the rest verbatim. In its stream, values below FE are codebook codes, FE precedes one
 * literal byte, and FF is followed by a length minus one and then that many literals. Two local
 * wrappers size the buffers and trim them to the returned count, so tests can compare whole
 * vectors. The tests pin encoder output, walk the codebook, probe decoder limits and finally run
 * both directions together.
 */
#include "core/io/smaz.h"
#include "tests/core/io/sample_data.h"

#include <gtest/gtest.h>

using SampleData::bytes;
using SampleData::hex;

namespace {

std::vector<uint8_t> compress(const std::vector<uint8_t> &p_src) {
	// Twice the input is the worst case: a lone unmatched byte costs two bytes, and a run of two
	// costs four.
	std::vector<uint8_t> out(p_src.size() * 2);
	int n = Smaz::compress(p_src.data(), int(p_src.size()), out.data(), int(out.size()));
	EXPECT_GE(n, 0);
	out.resize(n < 0 ? 0 : n);
	return out;
}

// r_result receives the raw return value, a byte count or a negative error code; on an error the
// returned vector is empty.
std::vector<uint8_t> decompress(const std::vector<uint8_t> &p_src, int p_capacity, int &r_result) {
	std::vector<uint8_t> out(p_capacity);
	r_result = Smaz::decompress(p_src.data(), int(p_src.size()), out.data(), p_capacity);
	out.resize(r_result < 0 ? 0 : r_result);
	return out;
}

} // namespace

TEST(Smaz, EncoderOutputIsPinned) {
	// 300 splits into 256 + 44, and the second length byte is 44 - 1 = 43. 257 leaves a single
	// byte over, which takes the FE form instead of a run.
	std::vector<uint8_t> run300(300, 'Q'), run257(257, 'Q');
	std::vector<uint8_t> run300_packed = hex("FF FF");
	run300_packed.insert(run300_packed.end(), 256, 'Q');
	run300_packed.push_back(0xFF);
	run300_packed.push_back(43);
	run300_packed.insert(run300_packed.end(), 44, 'Q');
	std::vector<uint8_t> run257_packed = hex("FF FF");
	run257_packed.insert(run257_packed.end(), 256, 'Q');
	run257_packed.push_back(0xFE);
	run257_packed.push_back('Q');

	struct Case {
		std::vector<uint8_t> input;
		std::vector<uint8_t> expected;
	} cases[] = {
		{ bytes(""), {} },
		// No "the " entry, so "the" then " e" then "nd".
		{ bytes("the end"), hex("01 AB 3D") },
		// Single unmatched bytes use the one-byte form, flushed before the next code.
		{ bytes("Hello, World!"), hex("FE 48 B2 16 06 24 FE 57 2A 16 18 FE 21") },
		{ bytes("C++ 2024"), hex("FF 02 43 2B 2B 00 FF 03 32 30 32 34") },
		{ bytes("foobar"), hex("DC 06 5A 4F") },
		{ bytes("http://google.com"), hex("43 3B 06 06 3B 57 FD") },
		// Verbatim runs are flushed at 256 bytes.
		{ run300, run300_packed },
		{ run257, run257_packed },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(compress(c.input), c.expected) << std::string(c.input.begin(), c.input.end());
	}
}

TEST(Smaz, EveryCodebookEntryEncodesAsItsOwnCode) {
	// Decoding code i gives entry i; encoding that entry must give code i back, which
	// checks the longest-first search over the whole codebook.
	for (int code = 0; code < 254; code++) {
		int n;
		// Codes stop at 253 because FE and FF are the literal markers. A capacity of 8 leaves one
		// byte beyond the longest entry, so the upper bound below can actually fail.
		std::vector<uint8_t> entry = decompress({ uint8_t(code) }, 8, n);
		ASSERT_GE(n, 1) << code;
		ASSERT_LE(n, 7) << code;
		EXPECT_EQ(compress(entry), std::vector<uint8_t>{ uint8_t(code) }) << code;
	}
}

TEST(Smaz, DecoderChecksTokensAndCapacity) {
	struct Case {
		const char *stream;
		int capacity;
		int expected;
	} cases[] = {
		{ "", 4, 0 },
		{ "FF 00 41", 4, 1 }, // a one-byte run is legal though never written
		{ "01 AB 3D", 7, 7 }, // exact fill
		{ "FE", 4, Smaz::RESULT_CORRUPT },
		{ "FF", 4, Smaz::RESULT_CORRUPT },
		{ "FF 03 41 42", 8, Smaz::RESULT_CORRUPT },
		{ "41 FF 01 41", 8, Smaz::RESULT_CORRUPT },
		{ "01 AB 3D", 6, Smaz::RESULT_OUTPUT_FULL },
		{ "FE 41", 0, Smaz::RESULT_OUTPUT_FULL },
		{ "FF 02 41 42 43", 2, Smaz::RESULT_OUTPUT_FULL },
		{ "43", 6, Smaz::RESULT_OUTPUT_FULL }, // "http://" is 7 bytes
	};
	for (const Case &c : cases) {
		std::vector<uint8_t> stream = hex(c.stream);
		// One extra byte past the stated capacity acts as a guard; it must still hold 0xEE after
		// the call, even when decoding fails.
		std::vector<uint8_t> out(c.capacity + 1, 0xEE);
		EXPECT_EQ(Smaz::decompress(stream.data(), int(stream.size()), out.data(), c.capacity), c.expected) << c.stream;
		EXPECT_EQ(out[c.capacity], 0xEE) << "wrote past the capacity: " << c.stream;
	}
}

TEST(Smaz, RoundTripsWithinTwiceTheInput) {
	std::vector<std::vector<uint8_t>> inputs = { SampleData::text(5000), SampleData::random_bytes(70000),
		bytes("a!a!a!a!a!a!a!a!a!"), bytes("aZZaZZaZZaZZ"), bytes("The quick brown fox\r\n\r\n\"quoted\"") };
	std::vector<uint8_t> all_bytes;
	// Puts all 256 byte values next to the same letter, 512 bytes in total, instead of in one
	// ascending sequence.
	for (int i = 0; i < 256; i++) {
		all_bytes.push_back(uint8_t(i));
		all_bytes.push_back('e');
	}
	inputs.push_back(all_bytes);
	for (const std::vector<uint8_t> &input : inputs) {
		std::vector<uint8_t> packed = compress(input);
		int n;
		// The capacity is exactly the original size, so the decoder has no slack.
		std::vector<uint8_t> out = decompress(packed, int(input.size()), n);
		ASSERT_EQ(n, int(input.size()));
		EXPECT_EQ(out, input);
		// An output buffer one byte short is refused, not overrun.
		if (!packed.empty()) {
			// The size is unsigned, so subtracting one is only valid for non-empty output.
			std::vector<uint8_t> small(packed.size() - 1);
			EXPECT_EQ(Smaz::compress(input.data(), int(input.size()), small.data(), int(small.size())), Smaz::RESULT_OUTPUT_FULL);
		}
	}
	// Text shrinks.
	EXPECT_LT(compress(SampleData::text(5000)).size(), 4000u);
}
