// FileAccessEncrypted: the plain content lives in memory; it is decrypted and
// checked whole at open and encrypted whole at close. The length field comes from
// the file and is checked against the bytes that follow before anything is
// allocated for it.
#include "core/io/file_access_encrypted.h"

#include "core/crypto_core.h"
#include "core/error_macros.h"

#include <cstring>

namespace {

constexpr uint32_t ENCRYPTED_MAGIC = 0x4345565A; // "ZVEC"
constexpr int AES_BLOCK = 16;

// Rounds up to whole cipher blocks: 0 stays 0, 1 and 16 give 16, 17 gives 32.
uint64_t round_to_block(uint64_t p_size) {
	return (p_size + AES_BLOCK - 1) / AES_BLOCK * AES_BLOCK;
}

// Clears the content on every early return of a failed open.
struct ContentDropper {
	// A reference to the object's own buffer, so clearing it here empties the file object rather
	// than a copy.
	Vector<uint8_t> &data;
	bool keep = false;
	~ContentDropper() {
		if (!keep) {
			data.clear();
		}
	}
};

} // namespace

// Takes ownership of p_base only on success, because `file` is assigned last; after an error the
// caller still has to delete it. Writing stores nothing yet, while reading decrypts and verifies
// the whole content before returning.
Error FileAccessEncrypted::open_and_parse(FileAccess *p_base, const Vector<uint8_t> &p_key, Mode p_mode) {
	ERR_FAIL_COND_V(file != NULL, ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(p_key.size() != 32, ERR_INVALID_PARAMETER);
	ERR_FAIL_NULL_V(p_base, ERR_INVALID_PARAMETER);
	ERR_FAIL_INDEX_V(p_mode, MODE_MAX, ERR_INVALID_PARAMETER);
	pos = 0;
	eof = false;

	if (p_mode == MODE_WRITE_AES256) {
		data.clear();
		writing = true;
		file = p_base;
		file_mode = p_mode;
		key = p_key;
		return OK;
	}

	writing = false;
	key = p_key;
	ContentDropper dropper{ data };

	uint32_t magic = p_base->get_32();
	ERR_FAIL_COND_V(magic != 0x4345565A, ERR_FILE_UNRECOGNIZED);
	uint32_t mode = p_base->get_32();
	ERR_FAIL_UNSIGNED_INDEX_V(mode, MODE_MAX, ERR_FILE_CORRUPT);
	ERR_FAIL_COND_V(mode == 0, ERR_FILE_CORRUPT);

	uint8_t md5d[16];
	ERR_FAIL_COND_V(p_base->get_buffer(md5d, 16) != 16, ERR_FILE_CORRUPT);
	uint64_t length = p_base->get_64();
	uint64_t base = p_base->get_position();
	// A hostile length could wrap the sum around: a length beyond the whole file is
	// refused first, with the same report as a short file.
	if (length > p_base->get_len()) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' p_base->get_len() < base + length ' is true. returned: ERR_FILE_CORRUPT");
		return ERR_FILE_CORRUPT;
	}
	// This compares the plain length, without the padding. A length of 20 occupies 32 bytes, so a
	// file with only 25 left passes here and is refused by the short read below.
	ERR_FAIL_COND_V(p_base->get_len() < base + length, ERR_FILE_CORRUPT);
	// The content is held in one buffer.
	ERR_FAIL_COND_V(length > uint64_t(INT32_MAX - AES_BLOCK), ERR_OUT_OF_MEMORY);

	const int64_t ds = int64_t(round_to_block(length));
	ERR_FAIL_COND_V(data.resize(int(ds)) != OK, ERR_OUT_OF_MEMORY);
	int64_t blen = ds > 0 ? p_base->get_buffer(data.ptrw(), ds) : 0;
	ERR_FAIL_COND_V(blen != ds, ERR_FILE_CORRUPT);

	{
		CryptoCore::AESContext ctx;
		ERR_FAIL_COND_V(ctx.set_decode_key(key.ptr(), 256) != OK, ERR_BUG);
		uint8_t *w = data.ptrw();
		// Each 16-byte block is decrypted on its own and in place, which is why the buffer has the
		// rounded size.
		for (int64_t i = 0; i < ds; i += AES_BLOCK) {
			ctx.decrypt_ecb(w + i, w + i);
		}
	}
	// Drops the padding, as the digest was taken over the plain content only.
	data.resize(int(length));

	struct {
		uint8_t digest[16];
	} md5;
	CryptoCore::md5(data.ptr(), size_t(length), md5.digest);
	// A wrong key decrypts to different bytes and shows up here, so it is reported as
	// ERR_FILE_CORRUPT just like damaged data.
	ERR_FAIL_COND_V(String::md5(md5.digest) != String::md5(md5d), ERR_FILE_CORRUPT);

	dropper.keep = true;
	file = p_base;
	file_mode = MODE_READ;
	return OK;
}

// The key is the text of the password's MD5: its 32 characters are used directly as 32 key bytes
// and are not decoded into 16. Changing this would make existing files unreadable.
Error FileAccessEncrypted::open_and_parse_password(FileAccess *p_base, const String &p_key, Mode p_mode) {
	String cs = p_key.md5_text();
	ERR_FAIL_COND_V(cs.length() != 32, ERR_INVALID_PARAMETER);
	Vector<uint8_t> key_bytes;
	key_bytes.resize(32);
	for (int i = 0; i < 32; i++) {
		key_bytes.write(i) = uint8_t(cs[i]);
	}
	return open_and_parse(p_base, key_bytes, p_mode);
}

void FileAccessEncrypted::_release() {
	memdelete(file);
	file = nullptr;
	data.clear();
	writing = false;
	pos = 0;
	eof = false;
}

// For a writer, encrypts the content and stores magic, mode, digest, plain length and data, in the
// order open_and_parse reads them. The fields take 4 + 4 + 16 + 8 = 32 bytes, so 20 bytes of
// content make a 64-byte file.
void FileAccessEncrypted::close() {
	if (!file) {
		return;
	}
	if (!writing) {
		_release();
		return;
	}

	const uint64_t length = uint64_t(data.size());
	const uint64_t ds = round_to_block(length);
	uint8_t digest[16];
	CryptoCore::md5(data.ptr(), size_t(length), digest);

	Vector<uint8_t> enc;
	if (enc.resize(int(ds)) != OK) {
		_release();
		ERR_EXPLAIN("Out of memory encrypting a file; nothing was written.");
		ERR_FAIL();
	}
	uint8_t *w = enc.ptrw();
	if (ds > 0) {
		// Fills the tail of the last block with zeros; 20 bytes of content leave 12 of them.
		memset(w, 0, size_t(ds));
		memcpy(w, data.ptr(), size_t(length));
	}
	CryptoCore::AESContext ctx;
	ctx.set_encode_key(key.ptr(), 256);
	for (uint64_t i = 0; i < ds; i += AES_BLOCK) {
		ctx.encrypt_ecb(w + i, w + i);
	}

	file->store_32(ENCRYPTED_MAGIC);
	file->store_32(MODE_WRITE_AES256);
	file->store_buffer(digest, 16);
	file->store_64(length);
	if (ds > 0) {
		file->store_buffer(w, int64_t(ds));
	}
	_release();
}

String FileAccessEncrypted::get_path() const {
	return file ? file->get_path() : String();
}

// Clamps to the end instead of failing, so pos never exceeds the content size and a write always
// overwrites or appends without a gap.
void FileAccessEncrypted::seek(uint64_t p_position) {
	pos = MIN(p_position, uint64_t(data.size()));
	eof = false;
}

void FileAccessEncrypted::seek_end(int64_t p_position) {
	const uint64_t len = uint64_t(data.size());
	if (p_position < 0) {
		uint64_t back = uint64_t(0) - uint64_t(p_position);
		// Going back beyond the start is refused, while a positive offset is clamped to the end by
		// seek().
		ERR_FAIL_COND(back > len);
		seek(len - back);
	} else {
		seek(len + uint64_t(p_position));
	}
}

uint8_t FileAccessEncrypted::get_8() {
	ERR_FAIL_COND_V(writing, 0);
	if (pos >= uint64_t(data.size())) {
		eof = true;
		return 0;
	}
	return data[int(pos++)];
}

// Returns what is left when less than p_length remains, and only such a short read sets eof;
// reading exactly up to the end does not.
int64_t FileAccessEncrypted::get_buffer(uint8_t *p_dst, int64_t p_length) {
	ERR_FAIL_COND_V(writing, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	const uint64_t remaining = uint64_t(data.size()) - MIN(pos, uint64_t(data.size()));
	const uint64_t n = MIN(uint64_t(p_length), remaining);
	if (n > 0) {
		memcpy(p_dst, data.ptr() + pos, size_t(n));
	}
	pos += n;
	if (n < uint64_t(p_length)) {
		eof = true;
	}
	return int64_t(n);
}

void FileAccessEncrypted::flush() {
	ERR_FAIL_COND(!writing);
}

void FileAccessEncrypted::store_8(uint8_t p_dest) {
	ERR_FAIL_COND(!writing);
	if (pos < uint64_t(data.size())) {
		data.write(int(pos)) = p_dest;
	} else {
		// Stopping 16 bytes below INT32_MAX lets close() round the size up to a whole block and
		// still fit it in an int.
		ERR_FAIL_COND(data.size() >= INT32_MAX - AES_BLOCK);
		data.push_back(p_dest);
	}
	pos++;
}

void FileAccessEncrypted::store_buffer(const uint8_t *p_src, int64_t p_length) {
	ERR_FAIL_COND(!writing);
	ERR_FAIL_COND(p_length < 0);
	// Data written inside the content may run over its end, so store_8 decides for each byte: with
	// 10 bytes held, 5 written at position 8 overwrite 2 and append 3, giving 13.
	if (pos < uint64_t(data.size())) {
		for (int64_t i = 0; i < p_length; i++) {
			store_8(p_src[i]);
		}
		return;
	}
	ERR_FAIL_COND(p_length > int64_t(INT32_MAX - AES_BLOCK) - data.size());
	// From here pos equals the content size, so the data is appended in one copy.
	int old = data.size();
	ERR_FAIL_COND(data.resize(old + int(p_length)) != OK);
	if (p_length > 0) {
		memcpy(data.ptrw() + old, p_src, size_t(p_length));
	}
	pos += uint64_t(p_length);
}

bool FileAccessEncrypted::file_exists(const String &p_name) {
	FileAccess *fa = FileAccess::open(p_name, FileAccess::READ);
	if (!fa) {
		return false;
	}
	memdelete(fa);
	return true;
}

// Closing here means a writer that is simply deleted still encrypts and stores its content.
FileAccessEncrypted::~FileAccessEncrypted() {
	close();
}
