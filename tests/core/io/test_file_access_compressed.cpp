/*
 * Writes block-compressed containers with FileAccessCompressed, inspects their raw bytes, and
 * reads them back whole, in pieces and after deliberate damage. An instance has to be given its
 * magic through configure before reopen; when reading, the compression mode is taken from the
 * file's header. Most tests produce their files with write_compressed and get the expected plain
 * bytes from content, which must return the same data for the same size and seed. Damage is done
 * by patching 32-bit fields at fixed offsets: mode at 4, block size at 8, total length at 12, and
 * the block size table from 16.
 */
#include "core/io/file_access_compressed.h"
#include "tests/core/io/sample_data.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

String str(const std::string &p_s) {
	return String::utf8(p_s.c_str());
}

// Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise be
// sign-extended and set the higher bytes. The caller makes sure four bytes exist at p_at.
uint32_t le32(const std::string &p_s, size_t p_at) {
	return uint32_t(uint8_t(p_s[p_at])) | uint32_t(uint8_t(p_s[p_at + 1])) << 8 | uint32_t(uint8_t(p_s[p_at + 2])) << 16 |
			uint32_t(uint8_t(p_s[p_at + 3])) << 24;
}

// Overwrites four existing bytes, lowest first, and never grows the string: 4096 becomes 00 10 00
// 00.
void put32(std::string &r_s, size_t p_at, uint32_t p_v) {
	for (int i = 0; i < 4; i++) {
		r_s[p_at + i] = char((p_v >> (8 * i)) & 0xFF);
	}
}

const Compression::Mode all_modes[] = { Compression::COMPRESSION_FASTLZ, Compression::COMPRESSION_DEFLATE,
	Compression::COMPRESSION_ZSTD, Compression::COMPRESSION_GZIP };

// Mostly text with stretches of noise, so blocks compress unevenly.
std::vector<uint8_t> content(size_t p_size, uint64_t p_seed) {
	std::vector<uint8_t> v = SampleData::text(p_size, p_seed);
	std::vector<uint8_t> noise = SampleData::random_bytes(p_size / 3, p_seed);
	// There are p_size / 3 noise bytes and they land on offsets 0, 3, 6 and so on, so 10 bytes get
	// noise at 0, 3 and 6. Below 3 bytes the loop does not run, which also keeps the modulo away
	// from a size of zero.
	for (size_t i = 0; i < noise.size(); i++) {
		v[(i * 3) % p_size] = noise[i];
	}
	return v;
}

// Returns only the error of reopen; a wrong length afterwards is recorded as a test failure
// instead.
Error write_compressed(const String &p_path, Compression::Mode p_mode, const std::vector<uint8_t> &p_data, uint32_t p_block = 4096) {
	FileAccessCompressed fac;
	fac.configure("ZCPF", p_mode, p_block);
	Error err = fac.reopen(p_path, FileAccess::WRITE);
	if (err != OK) {
		return err;
	}
	// Both store paths, and an overwrite below the maximum.
	size_t half = p_data.size() / 2;
	// The first half goes in byte by byte and the rest in one call. With a single byte, half is 0
	// and everything takes the second path.
	for (size_t i = 0; i < half; i++) {
		fac.store_8(p_data[i]);
	}
	fac.store_buffer(p_data.data() + half, int64_t(p_data.size() - half));
	if (!p_data.empty()) {
		fac.seek(0);
		// The first byte is inverted and then restored, so the final content equals p_data.
		// Writing below the maximum must not shorten the file, which the length check after it
		// confirms.
		fac.store_8(uint8_t(p_data[0] ^ 0xFF));
		fac.seek(0);
		fac.store_8(p_data[0]);
		fac.seek_end();
	}
	EXPECT_EQ(fac.get_len(), p_data.size());
	fac.close();
	return OK;
}

} // namespace

TEST(FileAccessCompressed, RoundTripInEveryModeAndSize) {
	TempDir dir;
	const String path = str(dir / "c.bin");
	const uint32_t B = 4096;
	// The sizes sit on and around multiples of the block size, where the last block changes
	// between full, partial and empty.
	const size_t sizes[] = { 0, 1, 15, 16, B - 1, B, B + 1, 2 * B, 10000, 5 * B + 77 };
	for (Compression::Mode mode : all_modes) {
		for (size_t size : sizes) {
			SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
			const std::vector<uint8_t> data = content(size, size + mode);
			ASSERT_EQ(write_compressed(path, mode, data), OK);

			// The container: header, one size per block (the last holds T mod B
			// bytes and may be empty), the blocks, the magic again.
			const std::string file = dir.read("c.bin");
			// A length that is an exact multiple still gets one more, empty block: 0 gives 1
			// block, 4095 gives 1, 4096 gives 2 and 20557 gives 6.
			const uint32_t blocks = uint32_t(size / B + 1);
			// Stops the test before le32 could read outside a file that is too short for its
			// header and table.
			ASSERT_GE(file.size(), 20u + 4 * blocks);
			EXPECT_EQ(file.substr(0, 4), "ZCPF");
			EXPECT_EQ(le32(file, 4), uint32_t(mode));
			EXPECT_EQ(le32(file, 8), B);
			EXPECT_EQ(le32(file, 12), uint32_t(size));
			// 16 header bytes, the table and the closing magic. For two blocks that is 16 + 8 + 4
			// = 28, to which the stored block sizes are added.
			uint64_t total = 16 + 4 * blocks + 4;
			for (uint32_t i = 0; i < blocks; i++) {
				total += le32(file, 16 + 4 * i);
			}
			EXPECT_EQ(file.size(), total);
			EXPECT_EQ(file.substr(file.size() - 4), "ZCPF");

			FileAccessCompressed fac;
			// Only the magic is given, yet files of four modes are read this way, so the mode must
			// come from the header.
			fac.configure("ZCPF");
			ASSERT_EQ(fac.reopen(path, FileAccess::READ), OK);
			EXPECT_EQ(fac.get_len(), size);
			// The 8 spare bytes give the read past the end somewhere to write.
			std::vector<uint8_t> back(size + 8);
			EXPECT_EQ(fac.get_buffer(back.data(), int64_t(size)), int64_t(size));
			// Reading exactly up to the end does not count as end of file; only asking for more
			// does.
			EXPECT_FALSE(fac.eof_reached());
			EXPECT_EQ(fac.get_buffer(back.data() + size, 8), 0);
			EXPECT_TRUE(fac.eof_reached());
			back.resize(size);
			EXPECT_TRUE(back == data);

			// Random seeks land anywhere, and a read may cross blocks.
			uint64_t seed = 99 + size;
			for (int k = 0; k < 40 && size > 0; k++) {
				// The + 1 lets the position equal the length, which is a valid place to seek to.
				uint64_t at = SampleData::next_random(seed) % (size + 1);
				int64_t want = int64_t(SampleData::next_random(seed) % (2 * B));
				fac.seek(at);
				EXPECT_FALSE(fac.eof_reached());
				EXPECT_EQ(fac.get_position(), at);
				// One extra element keeps data() usable when want is 0.
				std::vector<uint8_t> got(size_t(want) + 1);
				int64_t n = fac.get_buffer(got.data(), want);
				// A read is cut at the end of the data: with 10000 bytes, 3000 wanted at 9000 give
				// 1000 and set end of file.
				int64_t expect_n = MIN(want, int64_t(size - at));
				ASSERT_EQ(n, expect_n) << "at " << at;
				EXPECT_EQ(memcmp(got.data(), data.data() + at, size_t(n)), 0) << "at " << at;
				EXPECT_EQ(fac.eof_reached(), n < want);
				// At the very end there is no byte to compare with.
				if (at < size) {
					fac.seek(at);
					EXPECT_EQ(fac.get_8(), data[at]);
				}
			}
			fac.seek(0);
			EXPECT_EQ(fac.get_buffer(back.data(), int64_t(size)), int64_t(size));
			EXPECT_TRUE(back == data);
		}
	}
}

TEST(FileAccessCompressed, EndOfFileOnShortAndExactReads) {
	TempDir dir;
	const String path = str(dir / "five.bin");
	ASSERT_EQ(write_compressed(path, Compression::COMPRESSION_DEFLATE, { 'h', 'e', 'l', 'l', 'o' }), OK);
	uint8_t buf[10];
	FileAccessCompressed fac;
	fac.configure("ZCPF");
	ASSERT_EQ(fac.reopen(path, FileAccess::READ), OK);
	EXPECT_EQ(fac.get_buffer(buf, 5), 5);
	EXPECT_FALSE(fac.eof_reached());
	EXPECT_EQ(fac.get_error(), OK);
	fac.seek(0);
	EXPECT_EQ(fac.get_buffer(buf, 10), 5);
	EXPECT_TRUE(fac.eof_reached());
	EXPECT_EQ(fac.get_error(), ERR_FILE_EOF);
	EXPECT_EQ(fac.get_8(), 0);
	// Seeking back leaves the end-of-file state behind, so the next read delivers data again.
	fac.seek(4);
	EXPECT_EQ(fac.get_8(), 'o');
	// Offsets from the end are negative: 5 - 2 is index 3, the second "l".
	fac.seek_end(-2);
	EXPECT_EQ(fac.get_8(), 'l');
}

TEST(FileAccessCompressed, MagicIsFourCharacters) {
	TempDir dir;
	const struct {
		const char *configured;
		const char *written;
	} cases[] = { { "AB", "AB  " }, { "SIXSIX", "SIXS" }, { "", "    " } };
	// The magic is padded with spaces or cut to four characters. The reader treats its configured
	// text the same way, so "SIXSIX" opens a file that starts with "SIXS".
	for (const auto &c : cases) {
		FileAccessCompressed fac;
		fac.configure(c.configured, Compression::COMPRESSION_ZSTD, 4096);
		ASSERT_EQ(fac.reopen(str(dir / "m.bin"), FileAccess::WRITE), OK);
		fac.store_8('x');
		fac.close();
		EXPECT_EQ(dir.read("m.bin").substr(0, 4), c.written);

		FileAccessCompressed other;
		other.configure("ZCMP");
		EXPECT_EQ(other.reopen(str(dir / "m.bin"), FileAccess::READ), ERR_FILE_UNRECOGNIZED);
		EXPECT_FALSE(other.is_open());
		FileAccessCompressed same;
		same.configure(c.configured);
		ASSERT_EQ(same.reopen(str(dir / "m.bin"), FileAccess::READ), OK);
		EXPECT_EQ(same.get_8(), 'x');
	}
}

TEST(FileAccessCompressed, RefusedOperations) {
	TempDir dir;
	dir.write("orig", "keep me");
	ErrorCapture cap;
	FileAccessCompressed fac;
	EXPECT_EQ(fac.reopen(str(dir / "orig"), FileAccess::READ_WRITE), ERR_UNAVAILABLE);
	EXPECT_EQ(cap.message(), "Condition ' p_mode_flags == READ_WRITE ' is true. returned: ERR_UNAVAILABLE");
	// Never configured: refused before the file is emptied.
	EXPECT_EQ(fac.reopen(str(dir / "orig"), FileAccess::WRITE), ERR_UNCONFIGURED);
	EXPECT_EQ(dir.read("orig"), "keep me");

	// Drops the earlier reports, so that index 0 below is the one from get_8 and not one from
	// get_len.
	cap.clear();
	EXPECT_EQ(fac.get_8(), 0);
	EXPECT_EQ(fac.get_len(), 0u);
	EXPECT_EQ(cap.message(0), "Condition ' !f ' is true. returned: 0");

	fac.configure("ZCPF", Compression::COMPRESSION_FASTLZ, 4096);
	ASSERT_EQ(fac.reopen(str(dir / "w.bin"), FileAccess::WRITE), OK);
	cap.clear();
	EXPECT_EQ(fac.get_8(), 0);
	EXPECT_EQ(cap.message(), "Condition ' writing ' is true. returned: 0");
	fac.store_8(1);
	cap.clear();
	// One byte has been written, so write_max is 1 and position 2 is the first one refused.
	fac.seek(2);
	EXPECT_EQ(cap.message(), "Condition ' p_position > write_max ' is true.");
	fac.close();

	// The configuration outlives close, so the same object can reopen without another configure.
	ASSERT_EQ(fac.reopen(str(dir / "w.bin"), FileAccess::READ), OK);
	cap.clear();
	fac.store_8(1);
	EXPECT_EQ(cap.message(), "Condition ' !writing ' is true.");
	cap.clear();
	fac.seek(2);
	EXPECT_EQ(cap.message(), "Condition ' p_position > read_total ' is true.");
}

TEST(FileAccessCompressed, HostileContainers) {
	TempDir dir;
	const String path = str(dir / "good.bin");
	const uint32_t B = 4096;
	ASSERT_EQ(write_compressed(path, Compression::COMPRESSION_ZSTD, content(3 * B + 500, 5)), OK);
	const std::string good = dir.read("good.bin");
	// The plain length of 12788 makes four blocks, so the table fills bytes 16 to 31 and block 0
	// starts at 32.
	const uint32_t size0 = le32(good, 16);

	auto with32 = [&](size_t p_at, uint32_t p_v) {
		std::string s = good;
		put32(s, p_at, p_v);
		return s;
	};
	// One block of 100 bytes, relabelled with another size.
	ASSERT_EQ(write_compressed(str(dir / "small.bin"), Compression::COMPRESSION_ZSTD, content(100, 6)), OK);
	// 101 or 99 still means a single block, so only the expected size of block 0 changes. A block
	// has to decompress to exactly that size, neither less nor more.
	auto small_with_total = [&](uint32_t p_total) {
		std::string s = dir.read("small.bin");
		put32(s, 12, p_total);
		return s;
	};
	const struct {
		const char *name;
		std::string bytes;
		const char *report;
	} cases[] = {
		{ "header cut", good.substr(0, 10), "its header is incomplete" },
		{ "unknown mode", with32(4, 9), "unknown compression mode 9" },
		{ "block size 0", with32(8, 0), "invalid block size 0" },
		{ "block size too large", with32(8, 0x7FFFFFFF), "invalid block size 2147483647" },
		{ "count beyond the file", with32(12, 0xFFFFFFFF), "block sizes do not fit in it" },
		{ "count beyond the file with one-byte blocks", with32(8, 1), "block sizes do not fit in it" },
		{ "block past the end", with32(16 + 8, 0xFFFFFF00), "block 2 lies past its end" },
		{ "huge blocks in a tiny file", [&] {
			 std::string s = good.substr(0, 32);
			 put32(s, 8, FileAccessCompressed::MAX_BLOCK_SIZE);
			 put32(s, 12, FileAccessCompressed::MAX_BLOCK_SIZE + 1); // two blocks: 16 MiB and 1 byte
			 // With two blocks the table ends at 24, and the two 4-byte blocks take bytes 24 to 31
			 // of a 40-byte file. They lie inside it, so the case gets as far as the check that 4
			 // bytes cannot hold 16 MiB.
			 put32(s, 16, 4);
			 put32(s, 20, 4);
			 return s + "abcdabcd";
		 }(),
				"block 0 is too small to hold its 16777216 bytes" },
		{ "block shorter than its size", small_with_total(101), "block 0 does not decompress to its 101 bytes" },
		{ "block longer than its size", small_with_total(99), "block 0 does not decompress to its 99 bytes" },
		{ "first block garbage", [&] { std::string s = good; s[16 + 16 + 5] ^= 0x55; return s; }(), "block 0 does not decompress" },
		{ "mode of the wrong codec", with32(4, Compression::COMPRESSION_DEFLATE), "block 0 does not decompress" },
	};
	for (const auto &c : cases) {
		dir.write("h.bin", c.bytes);
		ErrorCapture cap;
		FileAccessCompressed fac;
		fac.configure("ZCPF");
		// Damage to block 0 already shows here, because opening for reading decompresses the first
		// block.
		EXPECT_EQ(fac.reopen(str(dir / "h.bin"), FileAccess::READ), ERR_FILE_CORRUPT) << c.name;
		EXPECT_FALSE(fac.is_open()) << c.name;
		EXPECT_TRUE(cap.has(c.report)) << c.name << ": " << cap.message();
	}

	// A bad block further on: blocks before it read; reaching it ends reading with
	// ERR_FILE_CORRUPT rather than handing out stale bytes. A seek straight past it
	// works because nothing before the target is decompressed.
	std::string s = good;
	// Skips the header, the four table entries and all of block 0, then goes 3 bytes into the next
	// block.
	s[16 + 16 + size0 + 3] ^= 0x5A; // inside block 1
	dir.write("bad1.bin", s);
	const std::vector<uint8_t> data = content(3 * B + 500, 5);
	FileAccessCompressed fac;
	fac.configure("ZCPF");
	ASSERT_EQ(fac.reopen(str(dir / "bad1.bin"), FileAccess::READ), OK);
	fac.seek(2 * B + 10);
	EXPECT_EQ(fac.get_8(), data[2 * B + 10]);
	fac.seek(B - 2);
	ErrorCapture cap;
	std::vector<uint8_t> buf(16);
	// Position 4094 leaves two bytes in block 0; the following ones need the damaged block, so 2
	// of 16 are delivered.
	EXPECT_EQ(fac.get_buffer(buf.data(), 16), 2);
	EXPECT_EQ(fac.get_error(), ERR_FILE_CORRUPT);
	EXPECT_TRUE(cap.has("block 1 does not decompress to its 4096 bytes"));
}
