#include "core/io/fastlz.h"
#include "tests/core/io/sample_data.h"

#include <gtest/gtest.h>

using SampleData::bytes;
using SampleData::hex;

namespace {

std::vector<uint8_t> compress(const std::vector<uint8_t> &p_src, int p_level) {
	std::vector<uint8_t> out(FastLZ::get_max_compressed_size(int(p_src.size())));
	int n = FastLZ::compress(p_src.data(), int(p_src.size()), out.data(), int(out.size()), p_level);
	EXPECT_GE(n, 0);
	out.resize(n < 0 ? 0 : n);
	return out;
}

std::vector<uint8_t> repeat(const std::string &p_text, int p_times) {
	std::string s;
	for (int i = 0; i < p_times; i++) {
		s += p_text;
	}
	return bytes(s);
}

// The level-2 far-distance decoder case: 8192 literal bytes (256 runs of 32), then
// a match of 3 at distance 8192, then whatever `p_tail` adds.
std::vector<uint8_t> far_block(int p_level, const std::string &p_match, const std::string &p_tail, std::vector<uint8_t> &r_data) {
	r_data = SampleData::random_bytes(8192, 7);
	std::vector<uint8_t> block;
	for (int run = 0; run < 256; run++) {
		block.push_back(run == 0 && p_level == 2 ? 0x3F : 0x1F);
		block.insert(block.end(), r_data.begin() + run * 32, r_data.begin() + run * 32 + 32);
	}
	std::vector<uint8_t> m = hex(p_match), t = hex(p_tail);
	block.insert(block.end(), m.begin(), m.end());
	block.insert(block.end(), t.begin(), t.end());
	return block;
}

} // namespace

// Outputs worked out by hand from the match finder's rules; pinned so the encoder
// cannot drift from other encoders of the same generation.
TEST(FastLZ, EncoderOutputIsPinned) {
	struct Case {
		std::vector<uint8_t> input;
		int level;
		const char *expected;
	} cases[] = {
		{ bytes("abc"), 1, "02 61 62 63" },
		{ bytes("abc"), 2, "22 61 62 63" },
		// A 4-byte match, and a later one dropped because it starts at the last probe position.
		{ bytes("the cat and the hat and the bat"), 1,
				"0B 74 68 65 20 63 61 74 20 61 6E 64 20 40 0B 0E 68 61 74 20 61 6E 64 20 74 68 65 20 62 61 74" },
		{ bytes("the cat and the hat and the bat"), 2,
				"2B 74 68 65 20 63 61 74 20 61 6E 64 20 40 0B 0E 68 61 74 20 61 6E 64 20 74 68 65 20 62 61 74" },
		// Overlapping long match, cut five bytes before the end.
		{ repeat("abc", 7), 1, "02 61 62 63 E0 04 02 04 62 63 61 62 63" },
		{ repeat("abc", 7), 2, "22 61 62 63 E0 04 02 04 62 63 61 62 63" },
		// Level 1 splits a long match into 262-byte pieces; level 2 chains length bytes.
		{ repeat("x", 300), 1, "01 78 78 E0 FD 01 E0 16 01 04 78 78 78 78 78" },
		{ repeat("x", 300), 2, "21 78 78 E0 FF 1D 01 04 78 78 78 78 78" },
		// 16 bytes is too short for any match.
		{ repeat("x", 16), 1, "0F 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78" },
		{ {}, 1, "" },
		{ {}, 2, "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(compress(c.input, c.level), hex(c.expected)) << c.expected;
	}
}

TEST(FastLZ, DecodesHandMadeBlocks) {
	struct Case {
		const char *block;
		std::vector<uint8_t> expected;
	} cases[] = {
		{ "00 61", bytes("a") },
		{ "02 61 62 63 E0 04 02 04 62 63 61 62 63", repeat("abc", 7) },
		{ "21 78 78 E0 FF 1D 01 04 78 78 78 78 78", repeat("x", 300) },
		// Level-2 chain where the extra length is exactly 255: "FF 00".
		{ "20 78 E0 FF 00 00", repeat("x", 1 + 9 + 255) },
		// Level-1 long match with no extra length: 9 bytes.
		{ "01 61 62 E0 00 01", bytes("abababababa") },
		// Distance 1 with a length far above it repeats one byte.
		{ "00 7A E0 0B 00", repeat("z", 1 + 20) },
	};
	for (const Case &c : cases) {
		std::vector<uint8_t> block = hex(c.block);
		std::vector<uint8_t> out(c.expected.size());
		// Exact fill of the output is allowed.
		int n = FastLZ::decompress(block.data(), int(block.size()), out.data(), int(out.size()));
		ASSERT_EQ(n, int(c.expected.size())) << c.block;
		EXPECT_EQ(out, c.expected) << c.block;
	}
}

TEST(FastLZ, FarMatchesAndTheLevel1MeaningOfTheEscape) {
	std::vector<uint8_t> data;
	std::vector<uint8_t> out(9000);
	std::vector<uint8_t> expected;

	// Level 2: H = 31, D = 255 escapes to a 16-bit far distance, here 0 + 8192.
	std::vector<uint8_t> block = far_block(2, "3F FF 00 00", "00 41", data);
	expected = data;
	expected.insert(expected.end(), data.begin(), data.begin() + 3);
	expected.push_back('A');
	ASSERT_EQ(FastLZ::decompress(block.data(), int(block.size()), out.data(), int(out.size())), 8196);
	EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));

	// A far match as the very last instruction is still a valid block.
	block = far_block(2, "3F FF 00 00", "", data);
	EXPECT_EQ(FastLZ::decompress(block.data(), int(block.size()), out.data(), int(out.size())), 8195);

	// Level 1 has no escape: the same two bytes are a plain match at distance 8192,
	// and the next two bytes are the next instruction.
	block = far_block(1, "3F FF", "00 41", data);
	ASSERT_EQ(FastLZ::decompress(block.data(), int(block.size()), out.data(), int(out.size())), 8196);
	EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));

	// A far distance beyond what has been written points before the output.
	block = far_block(2, "3F FF 00 01", "00 41", data);
	EXPECT_EQ(FastLZ::decompress(block.data(), int(block.size()), out.data(), int(out.size())), FastLZ::RESULT_CORRUPT);
}

TEST(FastLZ, RejectsMalformedBlocks) {
	struct Case {
		const char *block;
		int capacity;
		int expected;
	} cases[] = {
		{ "", 16, FastLZ::RESULT_CORRUPT },
		{ "40 61", 16, FastLZ::RESULT_CORRUPT }, // level tag 3
		{ "E0 61", 16, FastLZ::RESULT_CORRUPT }, // level tag 8
		{ "05 61 62", 16, FastLZ::RESULT_CORRUPT }, // literal run past the input
		{ "00 61 05", 16, FastLZ::RESULT_CORRUPT }, // stray trailing opcode
		{ "00 61 20 05", 16, FastLZ::RESULT_CORRUPT }, // distance 6 with one byte written
		{ "00 61 20 01", 16, FastLZ::RESULT_CORRUPT }, // distance 2 with one byte written
		{ "00 61 20", 16, FastLZ::RESULT_CORRUPT }, // level 1: distance byte missing
		{ "20 61 20", 16, FastLZ::RESULT_CORRUPT }, // level 2: distance byte missing
		{ "00 61 E0", 16, FastLZ::RESULT_CORRUPT }, // level 1: length byte missing
		{ "00 61 E0 00", 16, FastLZ::RESULT_CORRUPT }, // level 1: distance byte missing after length
		{ "20 61 E0 FF FF", 16, FastLZ::RESULT_CORRUPT }, // level 2: unterminated length chain
		{ "20 61 3F FF 00", 16, FastLZ::RESULT_CORRUPT }, // level 2: one far byte missing
		{ "00 61", 0, FastLZ::RESULT_OUTPUT_FULL },
		{ "01 61 62", 1, FastLZ::RESULT_OUTPUT_FULL },
		{ "00 61 20 00", 3, FastLZ::RESULT_OUTPUT_FULL }, // match of 3 after 1 byte needs 4
		{ "20 78 E0 FF FF FF FF 00 00", 100, FastLZ::RESULT_OUTPUT_FULL },
	};
	for (const Case &c : cases) {
		std::vector<uint8_t> block = hex(c.block);
		std::vector<uint8_t> out(c.capacity + 1, 0xEE);
		EXPECT_EQ(FastLZ::decompress(block.data(), int(block.size()), out.data(), c.capacity), c.expected) << c.block;
		EXPECT_EQ(out[c.capacity], 0xEE) << "wrote past the capacity: " << c.block;
	}
}

TEST(FastLZ, RoundTripsAtEverySmallSizeAndOnLargeInputs) {
	std::vector<std::vector<uint8_t>> inputs;
	// Every size around the finder's limits (n - 13, n - 15, n - 5) for several contents.
	for (int size = 0; size <= 300; size++) {
		inputs.push_back(SampleData::random_bytes(size, size));
		inputs.push_back(SampleData::repetitive(size, size));
		inputs.push_back(std::vector<uint8_t>(size, 0));
	}
	inputs.push_back(SampleData::text(4000));
	inputs.push_back(SampleData::text(200000));
	inputs.push_back(SampleData::random_bytes(1 << 20));
	inputs.push_back(SampleData::repetitive(1 << 20));
	inputs.push_back(std::vector<uint8_t>(100000, 'q')); // long level-1 piece chains, long level-2 length chains

	for (int level = 1; level <= 2; level++) {
		for (const std::vector<uint8_t> &input : inputs) {
			// Exact-size buffers: AddressSanitizer catches any write past the bound.
			std::vector<uint8_t> packed = compress(input, level);
			ASSERT_LE(int(packed.size()), FastLZ::get_max_compressed_size(int(input.size())));
			if (input.empty()) {
				EXPECT_TRUE(packed.empty());
				continue;
			}
			EXPECT_EQ(packed[0] >> 5, level - 1);
			std::vector<uint8_t> out(input.size());
			ASSERT_EQ(FastLZ::decompress(packed.data(), int(packed.size()), out.data(), int(out.size())), int(input.size()))
					<< "level " << level << " size " << input.size();
			ASSERT_EQ(out, input) << "level " << level << " size " << input.size();
			// One byte less room must be refused, never overrun.
			ASSERT_EQ(FastLZ::decompress(packed.data(), int(packed.size()), out.data(), int(out.size()) - 1),
					FastLZ::RESULT_OUTPUT_FULL);
		}
	}
}

TEST(FastLZ, Level2ReachesPastTheLevel1Window) {
	// A 2000-byte repeat at distance 9900: only the level-2 window can see it.
	std::vector<uint8_t> input = SampleData::random_bytes(10000, 11);
	input.insert(input.end(), input.begin() + 100, input.begin() + 2100);
	input.push_back('!');
	std::vector<uint8_t> level1 = compress(input, 1);
	std::vector<uint8_t> level2 = compress(input, 2);
	EXPECT_GT(level1.size(), input.size());
	EXPECT_LT(level2.size() + 1900, level1.size());
	std::vector<uint8_t> out(input.size());
	ASSERT_EQ(FastLZ::decompress(level2.data(), int(level2.size()), out.data(), int(out.size())), int(input.size()));
	EXPECT_EQ(out, input);
}

TEST(FastLZ, RefusesAnOutputBufferBelowTheBound) {
	std::vector<uint8_t> input = SampleData::text(1000);
	std::vector<uint8_t> out(FastLZ::get_max_compressed_size(1000) - 1);
	EXPECT_EQ(FastLZ::compress(input.data(), 1000, out.data(), int(out.size()), 1), FastLZ::RESULT_OUTPUT_FULL);
	EXPECT_EQ(FastLZ::get_max_compressed_size(64), 66);
	EXPECT_EQ(FastLZ::get_max_compressed_size(65), 68);
}
