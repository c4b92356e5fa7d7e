/*
 * Checks the Compression class by round trips, exact stream bytes, damaged input and exchanges
 * with the gzip and zstd command-line tools. In most tests, sample data goes through the local
 * compress helper, which sizes its buffer to the promised bound and trims it to the result, then
 * through Compression::decompress and a comparison with the input. The compression levels and
 * Zstandard window settings are static and shared by the whole process, so tests that change them
 * run on a fixture that puts them back. Where a failure is expected, an ErrorCapture created
 * beforehand lets the test count the reports and compare their text.
 */
#include "core/io/compression.h"
#include "core/os/memory.h"
#include "tests/core/io/sample_data.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using SampleData::bytes;
using SampleData::hex;

namespace {

// Loops over this array are what give a mode its general coverage. A mode missing here is skipped
// without any test failing.
const Compression::Mode all_modes[] = { Compression::COMPRESSION_FASTLZ, Compression::COMPRESSION_DEFLATE,
	Compression::COMPRESSION_ZSTD, Compression::COMPRESSION_GZIP };

// Supplies labels for traces and failure messages only; no check depends on the text. A value
// outside the four cases falls through to the question mark.
const char *mode_name(Compression::Mode p_mode) {
	switch (p_mode) {
		case Compression::COMPRESSION_FASTLZ:
			return "fastlz";
		case Compression::COMPRESSION_DEFLATE:
			return "deflate";
		case Compression::COMPRESSION_ZSTD:
			return "zstd";
		case Compression::COMPRESSION_GZIP:
			return "gzip";
	}
	return "?";
}

// Uses EXPECT rather than ASSERT because a fatal GoogleTest assertion can't be used in a function
// that returns a value. A failure is therefore recorded, the test carries on, and the caller gets
// an empty vector.
std::vector<uint8_t> compress(const std::vector<uint8_t> &p_src, Compression::Mode p_mode) {
	int bound = Compression::get_max_compressed_buffer_size(int(p_src.size()), p_mode);
	EXPECT_GT(bound, 0);
	// Exactly the bound: AddressSanitizer catches a write past it.
	std::vector<uint8_t> out(bound > 0 ? bound : 0);
	int n = Compression::compress(out.data(), p_src.data(), int(p_src.size()), p_mode);
	EXPECT_GE(n, 0) << mode_name(p_mode) << " size " << p_src.size();
	// Drops the unused tail, so that size() is the compressed length that callers compare and pass
	// on. A negative result is clamped to 0, since resize would turn it into a huge unsigned size.
	out.resize(n < 0 ? 0 : n);
	return out;
}

// Saves and restores the class-wide parameters around a test that changes them.
class CompressionSettings : public ::testing::Test {
	// GoogleTest builds a new fixture object for each test, so these initialisers read the
	// settings before the test body can change them. A setting that a test starts to change needs
	// both a field here and a line in TearDown.
	int zlib_level = Compression::zlib_level;
	int gzip_level = Compression::gzip_level;
	int zstd_level = Compression::zstd_level;
	bool zstd_ldm = Compression::zstd_long_distance_matching;
	int zstd_window_log = Compression::zstd_window_log_size;

protected:
	// Runs even when the body stops at a failed ASSERT, so a failing test doesn't pass its levels
	// on to later ones.
	void TearDown() override {
		Compression::zlib_level = zlib_level;
		Compression::gzip_level = gzip_level;
		Compression::zstd_level = zstd_level;
		Compression::zstd_long_distance_matching = zstd_ldm;
		Compression::zstd_window_log_size = zstd_window_log;
	}
};

// A scratch directory for the command-line tools, removed afterwards.
class ToolDir {
public:
	std::string path;

	ToolDir() {
		// mkdtemp overwrites the six X characters in place, so this has to be a writable array and
		// not a pointer to a literal.
		char templ[] = "/tmp/zavel_compression_XXXXXX";
		const char *dir = mkdtemp(templ);
		// On failure the path stays empty. Tests assert that it isn't before they build file
		// names, since file("ours") would otherwise give "/ours" in the root directory.
		path = dir ? dir : "";
	}
	~ToolDir() {
		// An empty path means that no directory was created, so there is nothing to remove.
		if (!path.empty()) {
			std::system(("rm -rf '" + path + "'").c_str());
		}
	}
	std::string file(const char *p_name) const { return path + "/" + p_name; }

	// Opening with "wb" truncates, so the interoperability loop can reuse the same names for each
	// input. A failed ASSERT leaves only this function: the calling test goes on, and shows the
	// failure again when the tool or the comparison meets the wrong content.
	static void write(const std::string &p_path, const std::vector<uint8_t> &p_data) {
		FILE *f = fopen(p_path.c_str(), "wb");
		ASSERT_NE(f, nullptr);
		if (!p_data.empty()) {
			ASSERT_EQ(fwrite(p_data.data(), 1, p_data.size(), f), p_data.size());
		}
		fclose(f);
	}
	// A file that can't be opened gives the same empty vector as an empty file. Callers therefore
	// assert the exit status of the command that produced the file before they read it.
	static std::vector<uint8_t> read(const std::string &p_path) {
		std::vector<uint8_t> data;
		FILE *f = fopen(p_path.c_str(), "rb");
		if (!f) {
			return data;
		}
		uint8_t buf[65536];
		size_t n;
		// fread returns a short count for the last piece and 0 at the end. A file of 500000 bytes
		// arrives as seven pieces of 65536 and one of 41248.
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
			data.insert(data.end(), buf, buf + n);
		}
		fclose(f);
		return data;
	}
	// The command goes through the shell, so callers can redirect output with ">". Zero means
	// success; a tool that isn't installed gives a nonzero status and fails the caller's
	// assertion. The tool's own error text is discarded, so rerun the command by hand to see it.
	static int run(const std::string &p_command) { return std::system((p_command + " 2>/dev/null").c_str()); }
};

// Joins 300000 bytes of text, 100000 of noise and 100000 of repeated pattern. A single stream of
// 500000 bytes thus has to cope with data that compresses well and data that doesn't.
std::vector<uint8_t> mixed_sample() {
	std::vector<uint8_t> data = SampleData::text(300000);
	std::vector<uint8_t> noise = SampleData::random_bytes(100000);
	data.insert(data.end(), noise.begin(), noise.end());
	std::vector<uint8_t> rep = SampleData::repetitive(100000);
	data.insert(data.end(), rep.begin(), rep.end());
	return data;
}

} // namespace

// Pins the numeric values, so that reordering the enumerators or inserting one before the end
// fails here.
TEST(Compression, ModesKeepTheirNumbers) {
	EXPECT_EQ(int(Compression::COMPRESSION_FASTLZ), 0);
	EXPECT_EQ(int(Compression::COMPRESSION_DEFLATE), 1);
	EXPECT_EQ(int(Compression::COMPRESSION_ZSTD), 2);
	EXPECT_EQ(int(Compression::COMPRESSION_GZIP), 3);
}

// The inputs of 15 and 16 bytes sit on either side of the length below which FastLZ blocks are
// padded. The empty input must still produce a nonempty stream, and must decode to a size of 0
// rather than an error.
TEST(Compression, RoundTripsInEveryMode) {
	struct Input {
		std::vector<uint8_t> data;
		bool compressible;
	} inputs[] = {
		{ {}, false },
		{ bytes("A"), false },
		{ bytes("fifteen bytes!!"), false },
		{ bytes("sixteen bytes!!!"), false },
		{ SampleData::text(4000), true },
		{ SampleData::random_bytes(1 << 20), false },
		{ SampleData::repetitive(1 << 20), true },
	};
	for (Compression::Mode mode : all_modes) {
		for (const Input &input : inputs) {
			SCOPED_TRACE(std::string(mode_name(mode)) + " size " + std::to_string(input.data.size()));
			// Incompressible data must still fit in the bound, which `compress` sizes its buffer to.
			std::vector<uint8_t> packed = compress(input.data, mode);
			ASSERT_FALSE(packed.empty());
			std::vector<uint8_t> out(input.data.size());
			// The destination has exactly the original size, so this also shows that no decoder
			// needs spare room.
			ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), mode),
					int(input.data.size()));
			EXPECT_EQ(out, input.data);
			if (input.compressible) {
				EXPECT_LT(packed.size(), input.data.size() / 2);
			}
		}
	}
}

TEST(Compression, ShortFastLZBlocksArePaddedToSixteenBytes) {
	std::vector<uint8_t> input = bytes("abc");
	std::vector<uint8_t> packed = compress(input, Compression::COMPRESSION_FASTLZ);
	// The first byte is a FastLZ literal run, stored as its length minus one: 0x0F announces 16
	// literals. Those are the three letters and 13 zeros, which makes 17 bytes in all.
	EXPECT_EQ(packed, hex("0F 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00 00"));
	// Decompressing to the block's own size cuts the padding off again.
	std::vector<uint8_t> out(3);
	ASSERT_EQ(Compression::decompress(out.data(), 3, packed.data(), int(packed.size()), Compression::COMPRESSION_FASTLZ), 3);
	EXPECT_EQ(out, input);
	// A larger buffer sees the whole padded block.
	std::vector<uint8_t> big(64);
	// The stream doesn't record that only 3 bytes were real, so the caller has to keep the
	// original size of a short block and pass it as the capacity.
	EXPECT_EQ(Compression::decompress(big.data(), 64, packed.data(), int(packed.size()), Compression::COMPRESSION_FASTLZ), 16);
	// The empty block is 16 zeros too, and decompresses to nothing.
	packed = compress({}, Compression::COMPRESSION_FASTLZ);
	EXPECT_EQ(packed.size(), 17u);
	EXPECT_EQ(Compression::decompress(nullptr, 0, packed.data(), int(packed.size()), Compression::COMPRESSION_FASTLZ), 0);
}

TEST(Compression, StreamsCarryTheirWrappers) {
	std::vector<uint8_t> input = SampleData::text(1000);
	std::vector<uint8_t> zlib = compress(input, Compression::COMPRESSION_DEFLATE);
	ASSERT_GE(zlib.size(), 2u);
	// zlib header: DEFLATE with a 32 KiB window, header check bits valid.
	EXPECT_EQ(zlib[0], 0x78);
	// The two header bytes, read as one big-endian number, must be a multiple of 31. For example,
	// 0x78 0x9C is 30876, which is 31 times 996. The second byte varies with the level, so only
	// the rule is checked.
	EXPECT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
	std::vector<uint8_t> gz = compress(input, Compression::COMPRESSION_GZIP);
	ASSERT_GE(gz.size(), 3u);
	EXPECT_EQ(gz[0], 0x1F);
	EXPECT_EQ(gz[1], 0x8B);
	// Method 8 is DEFLATE, the same algorithm as in the zlib stream; the two differ in their
	// header and checksum.
	EXPECT_EQ(gz[2], 8);
	std::vector<uint8_t> zst = compress(input, Compression::COMPRESSION_ZSTD);
	EXPECT_EQ(std::vector<uint8_t>(zst.begin(), zst.begin() + 4), hex("28 B5 2F FD"));
	// Each decoder refuses the other wrappers.
	std::vector<uint8_t> out(input.size());
	ErrorCapture cap;
	EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), gz.data(), int(gz.size()), Compression::COMPRESSION_DEFLATE), -1);
	EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), zlib.data(), int(zlib.size()), Compression::COMPRESSION_GZIP), -1);
	EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), zlib.data(), int(zlib.size()), Compression::COMPRESSION_ZSTD), -1);
}

TEST_F(CompressionSettings, EveryLevelFitsTheBound) {
	// Incompressible data is where a bound is tight; the stored level 0 too.
	std::vector<uint8_t> inputs[] = { SampleData::random_bytes(1), SampleData::random_bytes(1000),
		SampleData::random_bytes(300000), SampleData::text(50000) };
	// Level -1 asks zlib for its default and 0 stores without compressing. Both settings move
	// together, but each mode reads its own.
	for (int level = -1; level <= 9; level++) {
		Compression::zlib_level = level;
		Compression::gzip_level = level;
		for (const std::vector<uint8_t> &input : inputs) {
			for (Compression::Mode mode : { Compression::COMPRESSION_DEFLATE, Compression::COMPRESSION_GZIP }) {
				SCOPED_TRACE(std::string(mode_name(mode)) + " level " + std::to_string(level));
				std::vector<uint8_t> packed = compress(input, mode);
				std::vector<uint8_t> out(input.size());
				ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), mode), int(input.size()));
				ASSERT_EQ(out, input);
			}
		}
	}
	// Zstandard accepts negative levels, which trade size for speed, so the list covers both ends
	// of the range.
	for (int level : { -5, 1, 3, 19 }) {
		Compression::zstd_level = level;
		for (const std::vector<uint8_t> &input : inputs) {
			SCOPED_TRACE("zstd level " + std::to_string(level));
			std::vector<uint8_t> packed = compress(input, Compression::COMPRESSION_ZSTD);
			std::vector<uint8_t> out(input.size());
			ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), Compression::COMPRESSION_ZSTD),
					int(input.size()));
			ASSERT_EQ(out, input);
		}
	}
}

TEST_F(CompressionSettings, LevelsAreApplied) {
	std::vector<uint8_t> input = SampleData::text(100000);
	Compression::zlib_level = 0;
	size_t stored = compress(input, Compression::COMPRESSION_DEFLATE).size();
	Compression::zlib_level = 9;
	size_t best = compress(input, Compression::COMPRESSION_DEFLATE).size();
	// Stored data can't shrink, and the header, block headers and checksum come on top, so the
	// stream must be larger than its input. If the level were ignored, this text would compress
	// and the check would fail.
	EXPECT_GT(stored, input.size());
	EXPECT_LT(best * 2, input.size());
	Compression::gzip_level = 0;
	EXPECT_GT(compress(input, Compression::COMPRESSION_GZIP).size(), input.size());
	Compression::zstd_level = 1;
	size_t fast = compress(input, Compression::COMPRESSION_ZSTD).size();
	Compression::zstd_level = 19;
	EXPECT_LT(compress(input, Compression::COMPRESSION_ZSTD).size(), fast);

	// An invalid zlib level fails the stream set-up.
	Compression::zlib_level = 42;
	std::vector<uint8_t> out(Compression::get_max_compressed_buffer_size(int(input.size()), Compression::COMPRESSION_DEFLATE));
	ErrorCapture cap;
	// The buffer is large enough and the arguments are valid, which leaves the level as the only
	// cause of the -1.
	EXPECT_EQ(Compression::compress(out.data(), input.data(), int(input.size()), Compression::COMPRESSION_DEFLATE), -1);
	EXPECT_EQ(cap.count(), 1u);
}

TEST_F(CompressionSettings, LongDistanceMatchingFindsFarRepeats) {
	// 1 MiB of noise repeated after 4 MiB more: beyond the default window of level 1, within 2^27.
	std::vector<uint8_t> block = SampleData::random_bytes(1 << 20, 5);
	std::vector<uint8_t> input = block;
	std::vector<uint8_t> filler = SampleData::random_bytes(4 << 20, 6);
	input.insert(input.end(), filler.begin(), filler.end());
	input.insert(input.end(), block.begin(), block.end());
	Compression::zstd_level = 1;
	size_t plain = compress(input, Compression::COMPRESSION_ZSTD).size();
	Compression::zstd_long_distance_matching = true;
	Compression::zstd_window_log_size = 27;
	std::vector<uint8_t> packed = compress(input, Compression::COMPRESSION_ZSTD);
	// The repeated block is 1048576 bytes and the saving must exceed 900 << 10, or 921600. That
	// leaves about 124 KiB for imperfect matching, while noise offers no other saving of that
	// size.
	EXPECT_LT(packed.size() + (900 << 10), plain);
	std::vector<uint8_t> out(input.size());
	ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), Compression::COMPRESSION_ZSTD),
			int(input.size()));
	EXPECT_EQ(out, input);
	// An invalid window log is refused, not passed on.
	Compression::zstd_window_log_size = 99;
	ErrorCapture cap;
	std::vector<uint8_t> small = bytes("abc");
	std::vector<uint8_t> dst(Compression::get_max_compressed_buffer_size(3, Compression::COMPRESSION_ZSTD));
	// Long-distance matching is still on from above, so the window log of 99 is in use for this
	// call. TearDown restores both settings.
	EXPECT_EQ(Compression::compress(dst.data(), small.data(), 3, Compression::COMPRESSION_ZSTD), -1);
}

TEST(Compression, BoundsAndBadArguments) {
	// An empty input still needs room for its padded block, so the bound has a floor of 66 bytes.
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(0, Compression::COMPRESSION_FASTLZ), 66);
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(1000, Compression::COMPRESSION_FASTLZ), 1060);
	// The expected values fit the size plus 6 percent in integer division: 1000 + 60 is 1060, and
	// 1099 * 6 / 100 rounds down to 65, giving 1164.
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(1099, Compression::COMPRESSION_FASTLZ), 1164);
	// A bound past int is refused rather than wrapped.
	{
		ErrorCapture cap;
		// Six percent more than 2100000000 is 2226000000, above the int maximum of 2147483647,
		// although the size itself fits.
		EXPECT_EQ(Compression::get_max_compressed_buffer_size(2100000000, Compression::COMPRESSION_FASTLZ), -1);
		EXPECT_EQ(Compression::get_max_compressed_buffer_size(2147483000, Compression::COMPRESSION_ZSTD), -1);
		EXPECT_EQ(Compression::get_max_compressed_buffer_size(-1, Compression::COMPRESSION_GZIP), -1);
		EXPECT_EQ(cap.count(), 3u);
	}

	ErrorCapture cap;
	uint8_t buf[128] = {};
	// The modes end at 3, so 4 is the first number that names none of them.
	Compression::Mode bad = Compression::Mode(4);
	EXPECT_EQ(Compression::get_max_compressed_buffer_size(10, bad), -1);
	EXPECT_EQ(Compression::compress(buf, buf, 10, bad), -1);
	EXPECT_EQ(Compression::decompress(buf, 10, buf, 10, bad), -1);
	ASSERT_EQ(cap.count(), 3u);
	for (size_t i = 0; i < cap.count(); i++) {
		EXPECT_EQ(cap.reports[i].code, "Method/Function Failed, returning: -1");
	}
	// Clears the three reports above, so that the count of four below belongs to the negative
	// sizes and null pointers alone.
	cap.clear();
	EXPECT_EQ(Compression::decompress(buf, -1, buf, 10, Compression::COMPRESSION_ZSTD), -1);
	EXPECT_EQ(Compression::decompress(buf, 10, buf, -3, Compression::COMPRESSION_ZSTD), -1);
	EXPECT_EQ(Compression::decompress(nullptr, 10, buf, 10, Compression::COMPRESSION_DEFLATE), -1);
	EXPECT_EQ(Compression::compress(buf, nullptr, 10, Compression::COMPRESSION_GZIP), -1);
	EXPECT_EQ(cap.count(), 4u);
}

TEST(Compression, CorruptAndTruncatedInputAreErrors) {
	std::vector<uint8_t> input = SampleData::text(3000);
	// The 100 spare bytes rule out a full buffer as the reason for a failure in this test.
	std::vector<uint8_t> out(input.size() + 100, 0);
	ErrorCapture cap;
	for (Compression::Mode mode : all_modes) {
		SCOPED_TRACE(mode_name(mode));
		std::vector<uint8_t> packed = compress(input, mode);
		// Empty input.
		EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), 0, mode), -1);
		// Every cut of the stream. FastLZ has no end marker, so a cut between two
		// instructions decodes, to a shorter size the caller can see; the others must fail.
		for (size_t cut = 1; cut < packed.size(); cut++) {
			int n = Compression::decompress(out.data(), int(out.size()), packed.data(), int(cut), mode);
			if (mode == Compression::COMPRESSION_FASTLZ) {
				// Both permitted outcomes pass: -1 for a cut inside an instruction, or a size
				// below 3000 for one between two.
				EXPECT_LT(n, int(input.size())) << "cut " << cut;
			} else {
				ASSERT_EQ(n, -1) << "cut " << cut;
			}
		}
		// A damaged header.
		std::vector<uint8_t> bad = packed;
		// Flipping the top two bits spoils the first byte of each format: the level field in
		// FastLZ, the window size in zlib (0x78 becomes 0xB8), and the magic number in gzip and
		// Zstandard.
		bad[0] ^= 0xC0;
		EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), bad.data(), int(bad.size()), mode), -1);
	}
	// zlib and gzip carry checksums: any flipped payload byte is caught.
	for (Compression::Mode mode : { Compression::COMPRESSION_DEFLATE, Compression::COMPRESSION_GZIP }) {
		std::vector<uint8_t> packed = compress(input, mode);
		// Starting at 10 skips the 2-byte zlib header and the basic 10-byte gzip header. Some gzip
		// header fields, such as the timestamp, could change without any decoding error.
		for (size_t i = 10; i < packed.size(); i += 97) {
			std::vector<uint8_t> bad = packed;
			bad[i] ^= 0x01;
			EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), bad.data(), int(bad.size()), mode), -1) << i;
		}
	}
	cap.clear();
	std::vector<uint8_t> garbage = SampleData::random_bytes(500, 9);
	EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), garbage.data(), int(garbage.size()), Compression::COMPRESSION_DEFLATE), -1);
	ASSERT_EQ(cap.count(), 1u);
	// The text contains the stringified condition, so rewording that check in the implementation
	// also means changing this test. The 1 is zlib's Z_STREAM_END.
	EXPECT_EQ(cap.reports[0].code, "Condition ' err != 1 ' is true. returned: -1");
}

TEST(Compression, FailuresOfTheDataCanGoUnreported) {
	// A network peer decompresses what anyone sends it and reports bad data once
	// itself; each failure here would be a report per datagram.
	std::vector<uint8_t> input = SampleData::text(3000);
	std::vector<uint8_t> garbage = SampleData::random_bytes(500, 9);
	for (Compression::Mode mode : all_modes) {
		SCOPED_TRACE(mode_name(mode));
		std::vector<uint8_t> packed = compress(input, mode);
		std::vector<uint8_t> out(input.size() + 100, 0);
		// A new capture for each mode makes the counts below start from zero.
		ErrorCapture cap;
		// The last argument, false, silences failures caused by the data. The return value doesn't
		// change, so the caller must still test for -1.
		EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), mode, false), int(input.size()));
		EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + input.size()), input);
		if (mode != Compression::COMPRESSION_FASTLZ) { // without an end marker, a cut FastLZ stream can decode
			EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()) / 2, mode, false), -1);
			EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), garbage.data(), int(garbage.size()), mode, false), -1);
			EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), 0, mode, false), -1);
		}
		EXPECT_EQ(Compression::decompress(out.data(), 100, packed.data(), int(packed.size()), mode, false), -1); // does not fit
		EXPECT_EQ(cap.count(), 0u);
		// No explanation is left behind for the next report, which comes as usual.
		EXPECT_EQ(Compression::decompress(out.data(), 100, packed.data(), int(packed.size()), mode), -1);
		// Exactly one report shows that the silent calls neither queued theirs nor switched
		// reporting off for good.
		ASSERT_EQ(cap.count(), 1u);
		if (mode == Compression::COMPRESSION_FASTLZ || mode == Compression::COMPRESSION_ZSTD) {
			EXPECT_EQ(cap.reports[0].rationale, "Decompressed data does not fit in the destination buffer (100 bytes).");
		}
		// Bad arguments are the caller's fault and still reported.
		cap.clear();
		EXPECT_EQ(Compression::decompress(out.data(), -1, packed.data(), int(packed.size()), mode, false), -1);
		EXPECT_EQ(cap.count(), 1u);
	}
}

TEST(Compression, DataLargerThanTheBufferIsReportedAsSuch) {
	std::vector<uint8_t> input = SampleData::text(3000);
	for (Compression::Mode mode : all_modes) {
		SCOPED_TRACE(mode_name(mode));
		std::vector<uint8_t> packed = compress(input, mode);
		for (int capacity : { int(input.size()) - 1, 100, 5, 0 }) {
			// The extra byte is a guard at the first position past the capacity. It lies inside
			// the allocation, so AddressSanitizer wouldn't notice a write there and the test
			// compares it itself. It also gives capacity 0 a real pointer.
			std::vector<uint8_t> out(capacity + 1, 0xEE);
			ErrorCapture cap;
			EXPECT_EQ(Compression::decompress(out.data(), capacity, packed.data(), int(packed.size()), mode), -1);
			EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
			ASSERT_EQ(cap.count(), 1u);
			if (mode == Compression::COMPRESSION_DEFLATE || mode == Compression::COMPRESSION_GZIP) {
				// zlib streams report any unfinished inflation alike.
				EXPECT_EQ(cap.message(), "Condition ' err != 1 ' is true. returned: -1");
			} else {
				EXPECT_EQ(cap.reports[0].rationale,
						"Decompressed data does not fit in the destination buffer (" + std::to_string(capacity) + " bytes).");
			}
		}
		// A larger buffer is fine: the result is the real size.
		std::vector<uint8_t> out(input.size() + 1000);
		EXPECT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), mode), int(input.size()));
	}
	// A short FastLZ block is padded, but only the padding may be cut: 10 real bytes do not fit in 5.
	std::vector<uint8_t> ten = bytes("0123456789");
	std::vector<uint8_t> packed = compress(ten, Compression::COMPRESSION_FASTLZ);
	uint8_t five[5];
	ErrorCapture cap;
	// The padded block holds ten digits and six zeros. Cutting it to 5 would lose the digits 5 to
	// 9 along with the zeros, so it must fail, unlike the 3-byte case that loses only zeros.
	EXPECT_EQ(Compression::decompress(five, 5, packed.data(), int(packed.size()), Compression::COMPRESSION_FASTLZ), -1);
	EXPECT_EQ(cap.count(), 1u);
}

TEST(Compression, LibrariesAllocateThroughTheEngineAllocator) {
	std::vector<uint8_t> input = SampleData::text(10000);
	std::vector<uint8_t> packed(Compression::get_max_compressed_buffer_size(10000, Compression::COMPRESSION_ZSTD));
	for (Compression::Mode mode : { Compression::COMPRESSION_DEFLATE, Compression::COMPRESSION_ZSTD }) {
		uint64_t before = Memory::get_alloc_count();
		int n = Compression::compress(packed.data(), input.data(), int(input.size()), mode);
		ASSERT_GT(n, 0);
		EXPECT_GT(Memory::get_alloc_count(), before) << mode_name(mode);
		std::vector<uint8_t> out(input.size());
		// The count is read again so that the comparison covers the decompression call alone.
		before = Memory::get_alloc_count();
		ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), n, mode), int(input.size()));
		// Zstandard keeps one decompression context per thread, made by whichever call came first.
		if (mode == Compression::COMPRESSION_DEFLATE) {
			EXPECT_GT(Memory::get_alloc_count(), before) << mode_name(mode);
		}
	}
	// FastLZ needs no heap at all.
	uint64_t before = Memory::get_alloc_count();
	int n = Compression::compress(packed.data(), input.data(), int(input.size()), Compression::COMPRESSION_FASTLZ);
	ASSERT_GT(n, 0);
	std::vector<uint8_t> out(input.size());
	before = Memory::get_alloc_count();
	ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), n, Compression::COMPRESSION_FASTLZ), int(input.size()));
	// Strict equality: a single engine allocation during the decompression fails the test.
	EXPECT_EQ(Memory::get_alloc_count(), before);
}

// The stream formats must be the real ones: the command-line tools read what we write,
// and we read what they write.
TEST(Compression, InteroperatesWithGzipAndZstdTools) {
	ToolDir dir;
	ASSERT_FALSE(dir.path.empty());
	const std::vector<uint8_t> inputs[] = { {}, bytes("x"), SampleData::text(5000), mixed_sample() };
	struct Tool {
		Compression::Mode mode;
		const char *decompress;
		const char *compress;
	} tools[] = {
		{ Compression::COMPRESSION_GZIP, "gzip -d -c", "gzip -c -9" },
		{ Compression::COMPRESSION_ZSTD, "zstd -q -d -c", "zstd -q -c -19" },
	};
	// Each input crosses over in both directions: our stream through the tool's decoder, then the
	// tool's stream through ours. Checking both catches a mistake that our encoder and decoder
	// share, which a round trip can't see.
	for (const Tool &tool : tools) {
		for (const std::vector<uint8_t> &input : inputs) {
			SCOPED_TRACE(std::string(mode_name(tool.mode)) + " size " + std::to_string(input.size()));
			std::string ours = dir.file("ours"), theirs = dir.file("theirs"), plain = dir.file("plain"), back = dir.file("back");

			ToolDir::write(ours, compress(input, tool.mode));
			ASSERT_EQ(ToolDir::run(std::string(tool.decompress) + " " + ours + " > " + back), 0);
			EXPECT_EQ(ToolDir::read(back), input);

			ToolDir::write(plain, input);
			ASSERT_EQ(ToolDir::run(std::string(tool.compress) + " " + plain + " > " + theirs), 0);
			std::vector<uint8_t> packed = ToolDir::read(theirs);
			// Even the empty input must give a nonempty file, because both formats write at least
			// a header.
			ASSERT_FALSE(packed.empty());
			std::vector<uint8_t> out(input.size());
			ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), tool.mode), int(input.size()));
			EXPECT_EQ(out, input);
		}
	}
}

TEST_F(CompressionSettings, LongDistanceFramesInteroperateWithZstd) {
	ToolDir dir;
	ASSERT_FALSE(dir.path.empty());
	Compression::zstd_long_distance_matching = true;
	Compression::zstd_window_log_size = 27;
	std::vector<uint8_t> input = mixed_sample();
	ToolDir::write(dir.file("ours"), compress(input, Compression::COMPRESSION_ZSTD));
	// The option gives the tool the same window log of 27, or 128 MiB, as the setting above, so
	// that it accepts a frame declaring a window of that size.
	ASSERT_EQ(ToolDir::run("zstd -q -d -c --long=27 " + dir.file("ours") + " > " + dir.file("back")), 0);
	EXPECT_EQ(ToolDir::read(dir.file("back")), input);
	ToolDir::write(dir.file("plain"), input);
	ASSERT_EQ(ToolDir::run("zstd -q -c --long=27 " + dir.file("plain") + " > " + dir.file("theirs")), 0);
	std::vector<uint8_t> packed = ToolDir::read(dir.file("theirs"));
	std::vector<uint8_t> out(input.size());
	ASSERT_EQ(Compression::decompress(out.data(), int(out.size()), packed.data(), int(packed.size()), Compression::COMPRESSION_ZSTD),
			int(input.size()));
	EXPECT_EQ(out, input);
}
