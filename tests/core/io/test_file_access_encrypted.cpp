/*
 * Checks the encrypted container byte for byte, through round trips and with damaged input. A
 * FileAccess is opened first and handed to FileAccessEncrypted: once open_and_parse or
 * open_and_parse_password succeeds the wrapper looks after it, while after a failure the caller
 * still has to delete it. The file holds a 32-byte header, made of magic, mode, MD5 of the plain
 * text and plain length, followed by the ciphertext padded to 16-byte blocks. A written file may
 * be read only after close or after the wrapper has been destroyed.
 */
#include "core/crypto_core.h"
#include "core/io/file_access_encrypted.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

String str(const std::string &p_s) {
	return String::utf8(p_s.c_str());
}

// Gives 32 consecutive byte values, wrapping at 256. Keys with different first values differ in
// every byte.
Vector<uint8_t> key_from(uint8_t p_first) {
	Vector<uint8_t> k;
	k.resize(32);
	for (int i = 0; i < 32; i++) {
		k.write(i) = uint8_t(p_first + i);
	}
	return k;
}

// Lowest byte first, as the header stores its numbers: le(16, 8) is 10 followed by seven zero
// bytes.
std::string le(uint64_t p_v, int p_bytes) {
	std::string s;
	for (int i = 0; i < p_bytes; i++) {
		s += char((p_v >> (8 * i)) & 0xFF);
	}
	return s;
}

// Returns the 16 raw digest bytes, not hex text. The length is passed explicitly because a digest
// may contain zeros.
std::string md5_of(const std::string &p_s) {
	uint8_t h[16];
	CryptoCore::md5(reinterpret_cast<const uint8_t *>(p_s.data()), p_s.size(), h);
	return std::string(reinterpret_cast<char *>(h), 16);
}

// Writes p_plain encrypted to p_path, with the key or, when p_password is set, the password.
void write_encrypted(const String &p_path, const std::string &p_plain, const Vector<uint8_t> &p_key, const char *p_password = nullptr) {
	// A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
	// and fails at its own checks.
	FileAccess *f = FileAccess::open(p_path, FileAccess::WRITE);
	ASSERT_TRUE(f);
	FileAccessEncrypted fae;
	// Only a null pointer selects the key. An empty password is still a password, and p_key is
	// then ignored.
	Error err = p_password ? fae.open_and_parse_password(f, p_password, FileAccessEncrypted::MODE_WRITE_AES256)
						   : fae.open_and_parse(f, p_key, FileAccessEncrypted::MODE_WRITE_AES256);
	ASSERT_EQ(err, OK);
	fae.store_buffer(reinterpret_cast<const uint8_t *>(p_plain.data()), int64_t(p_plain.size()));
	fae.close();
}

// Opens p_path for reading; on failure the wrapped file is deleted here, as a caller would.
Error open_encrypted(FileAccessEncrypted &r_fae, const String &p_path, const Vector<uint8_t> &p_key, const char *p_password = nullptr) {
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return ERR_FILE_CANT_OPEN;
	}
	Error err = p_password ? r_fae.open_and_parse_password(f, p_password, FileAccessEncrypted::MODE_READ)
						   : r_fae.open_and_parse(f, p_key, FileAccessEncrypted::MODE_READ);
	// The wrapper does not keep the file after a failed open, so deleting it here frees it exactly
	// once.
	if (err != OK) {
		memdelete(f);
	}
	return err;
}

// Works from any position, since it rewinds first and takes the size from get_len. The file must
// be open for reading.
std::string read_all(FileAccessEncrypted &p_fae) {
	std::string out(size_t(p_fae.get_len()), '\0');
	p_fae.seek(0);
	p_fae.get_buffer(reinterpret_cast<uint8_t *>(out.data()), int64_t(out.size()));
	return out;
}

} // namespace

TEST(FileAccessEncrypted, LayoutMatchesThePublishedCipher) {
	// FIPS-197 C.3: AES-256 with the key 00 01 .. 1f.
	TempDir dir;
	// The length is given because the first byte is zero, where a plain C string would end at
	// once.
	const std::string plain("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
	write_encrypted(str(dir / "e.bin"), plain, key_from(0));
	// 4 + 4 + 16 + 8 header bytes, then one cipher block. A text of exactly 16 bytes gets no
	// padding block.
	const std::string expected = "ZVEC" + le(1, 4) + md5_of(plain) + le(16, 8) +
			std::string("\x8e\xa2\xb7\xca\x51\x67\x45\xbf\xea\xfc\x49\x90\x4b\x49\x60\x89", 16);
	EXPECT_EQ(dir.read("e.bin"), expected);
}

TEST(FileAccessEncrypted, RoundTrips) {
	TempDir dir;
	std::string big;
	for (int i = 0; i < 5000; i++) {
		big += char('a' + i % 26);
	}
	// The data part is the length rounded up to 16: 0 stays 0, 20 becomes 32, 16 stays 16 and 5000
	// becomes 5008.
	const struct {
		std::string plain;
		size_t file_size;
	} cases[] = { { "", 32 }, { "twenty bytes of text", 32 + 32 }, { std::string(16, 'z'), 32 + 16 }, { big, 32 + 5008 } };
	for (const auto &c : cases) {
		// The cast is needed because all elements of the list must have one type, and a bare
		// nullptr has its own.
		for (const char *password : { (const char *)nullptr, "hunter2", "" }) {
			SCOPED_TRACE(testing::Message() << c.plain.size() << " bytes, password " << (password ? password : "<none>"));
			write_encrypted(str(dir / "e.bin"), c.plain, key_from(7), password);
			EXPECT_EQ(dir.read("e.bin").size(), c.file_size);
			FileAccessEncrypted fae;
			ASSERT_EQ(open_encrypted(fae, str(dir / "e.bin"), key_from(7), password), OK);
			EXPECT_EQ(fae.get_len(), c.plain.size());
			EXPECT_EQ(read_all(fae), c.plain);
		}
	}

	// Reading at the end, seeking past it, and overwriting while writing.
	{
		FileAccess *f = FileAccess::open(str(dir / "w.bin"), FileAccess::WRITE);
		FileAccessEncrypted fae;
		ASSERT_EQ(fae.open_and_parse(f, key_from(1), FileAccessEncrypted::MODE_WRITE_AES256), OK);
		fae.store_string("abcdef");
		// The five bytes replace "cdef" and add one, giving "abXYZWV", and the next byte makes the
		// length 8. There is no close; leaving the scope finishes the file before it is opened
		// again.
		fae.seek(2);
		fae.store_buffer(reinterpret_cast<const uint8_t *>("XYZWV"), 5); // runs past the end
		fae.store_8('!');
	}
	FileAccessEncrypted fae;
	ASSERT_EQ(open_encrypted(fae, str(dir / "w.bin"), key_from(1)), OK);
	EXPECT_EQ(read_all(fae), "abXYZWV!");
	fae.seek(100);
	// A seek past the end is cut to the length, without an error.
	EXPECT_EQ(fae.get_position(), 8u);
	EXPECT_EQ(fae.get_8(), 0);
	EXPECT_TRUE(fae.eof_reached());
	// Position 7, one byte before the end, so the read of 4 below yields 1 and sets end of file
	// again.
	fae.seek_end(-1);
	EXPECT_FALSE(fae.eof_reached());
	uint8_t buf[4];
	EXPECT_EQ(fae.get_buffer(buf, 4), 1);
	EXPECT_EQ(buf[0], '!');
	EXPECT_EQ(fae.get_error(), ERR_FILE_EOF);
}

TEST(FileAccessEncrypted, DamagedOrForeignFilesAreRejected) {
	TempDir dir;
	write_encrypted(str(dir / "good.bin"), "twenty bytes of text", key_from(3));
	const std::string good = dir.read("good.bin");
	// Replaces as many bytes as it is given, so the file keeps its 64 bytes: 32 of header and 32
	// of ciphertext for the 20 plain ones.
	auto with = [&](size_t p_at, const std::string &p_bytes) {
		std::string s = good;
		s.replace(p_at, p_bytes.size(), p_bytes);
		return s;
	};
	// Has to outlive the table below, which keeps only pointers into it.
	const std::string digest_mismatch = "Condition ' String::md5(md5.digest) != String::md5(md5d) ' is true. returned: ERR_FILE_CORRUPT";
	// A wrong key has no check of its own; it shows when the decrypted bytes miss the digest. The
	// wrapping length plus the 32 header bytes would come to 23, which fits the file, so the sum
	// must not be trusted after overflow. In "padding cut" the 20 data bytes cover the stated
	// length but not the 32 bytes of whole blocks.
	const struct {
		const char *name;
		std::string bytes;
		Vector<uint8_t> key;
		Error err;
		const char *report;
	} cases[] = {
		{ "tampered data", with(40, "\x01"), key_from(3), ERR_FILE_CORRUPT, digest_mismatch.c_str() },
		{ "tampered digest", with(8, "\x01"), key_from(3), ERR_FILE_CORRUPT, digest_mismatch.c_str() },
		{ "wrong key", good, key_from(4), ERR_FILE_CORRUPT, digest_mismatch.c_str() },
		{ "wrong magic", with(0, "ZVED"), key_from(3), ERR_FILE_UNRECOGNIZED, "Condition ' magic != 0x4345565A ' is true. returned: ERR_FILE_UNRECOGNIZED" },
		{ "mode 0", with(4, le(0, 4)), key_from(3), ERR_FILE_CORRUPT, "Condition ' mode == 0 ' is true. returned: ERR_FILE_CORRUPT" },
		{ "mode 2", with(4, le(2, 4)), key_from(3), ERR_FILE_CORRUPT, "Index mode=2 out of size (MODE_MAX=2)" },
		{ "length past the end", with(24, le(21 + 16, 8)), key_from(3), ERR_FILE_CORRUPT,
				"Condition ' p_base->get_len() < base + length ' is true. returned: ERR_FILE_CORRUPT" },
		{ "length that wraps", with(24, le(UINT64_MAX - 8, 8)), key_from(3), ERR_FILE_CORRUPT,
				"Condition ' p_base->get_len() < base + length ' is true. returned: ERR_FILE_CORRUPT" },
		{ "padding cut", good.substr(0, 32 + 20), key_from(3), ERR_FILE_CORRUPT, "Condition ' blen != ds ' is true. returned: ERR_FILE_CORRUPT" },
		{ "empty file", "", key_from(3), ERR_FILE_UNRECOGNIZED, "Condition ' magic != 0x4345565A ' is true. returned: ERR_FILE_UNRECOGNIZED" },
	};
	for (const auto &c : cases) {
		dir.write("bad.bin", c.bytes);
		ErrorCapture cap;
		FileAccessEncrypted fae;
		EXPECT_EQ(open_encrypted(fae, str(dir / "bad.bin"), c.key), c.err) << c.name;
		// After a refused open the wrapper must be closed and empty, as its file has already been
		// deleted by the helper.
		EXPECT_FALSE(fae.is_open()) << c.name;
		EXPECT_EQ(fae.get_len(), 0u) << c.name;
		EXPECT_TRUE(cap.has(c.report)) << c.name << ": " << cap.message();
	}
}

TEST(FileAccessEncrypted, BadParameters) {
	TempDir dir;
	dir.write("x", "x");
	FileAccess *f = FileAccess::open(str(dir / "x"), FileAccess::READ);
	FileAccessEncrypted fae;
	ErrorCapture cap;
	Vector<uint8_t> short_key = key_from(0);
	short_key.resize(31);
	// f stays with the test after this failure, which is why it can be offered again further down.
	EXPECT_EQ(fae.open_and_parse(f, short_key, FileAccessEncrypted::MODE_READ), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.message(), "Condition ' p_key.size() != 32 ' is true. returned: ERR_INVALID_PARAMETER");

	FileAccess *w = FileAccess::open(str(dir / "y"), FileAccess::WRITE);
	ASSERT_EQ(fae.open_and_parse(w, key_from(0), FileAccessEncrypted::MODE_WRITE_AES256), OK);
	cap.clear();
	// The wrapper already holds w, so a second file is refused and f is still the test's to
	// delete.
	EXPECT_EQ(fae.open_and_parse(f, key_from(0), FileAccessEncrypted::MODE_READ), ERR_ALREADY_IN_USE);
	// The condition is quoted after macro expansion, so NULL appears as __null, the way GCC and
	// Clang headers define it.
	EXPECT_EQ(cap.message(), "Condition ' file != __null ' is true. returned: ERR_ALREADY_IN_USE");
	cap.clear();
	// The refused open has not disturbed the first one: the wrapper is still writing, so reading
	// is rejected.
	EXPECT_EQ(fae.get_8(), 0);
	EXPECT_EQ(cap.message(), "Condition ' writing ' is true. returned: 0");
	// Only f is deleted; w went to the wrapper when its open succeeded.
	memdelete(f);
}
