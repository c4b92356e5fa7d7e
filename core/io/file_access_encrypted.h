// FileAccessEncrypted: a whole file encrypted with AES-256 in ECB mode and checked
// by an MD5 of its plain content stored in clear. This is the format stored files
// use, kept for them; it hides content from a casual look and nothing more (ECB
// shows repeated blocks, the digest is unkeyed), so it is no protection.
//
//   offset  size  field (little-endian)
//   0       4     "ZVEC"
//   4       4     mode (1)
//   8       16    MD5 of the plain data
//   24      8     plain length L
//   32      ...   the data zero-padded to a multiple of 16, encrypted block by block
#pragma once

#include "core/os/file_access.h"
#include "core/vector.h"

class FileAccessEncrypted : public FileAccess {
public:
	enum Mode {
		MODE_READ,
		MODE_WRITE_AES256,
		MODE_MAX
	};

private:
	FileAccess *file = nullptr;
	Vector<uint8_t> key;
	Mode file_mode = MODE_READ;
	bool writing = false;
	Vector<uint8_t> data; // the whole plain content
	uint64_t pos = 0;
	bool eof = false;

	void _release();

protected:
	// Does nothing: the wrapper is opened around a file through open_and_parse.
	Error _open(const String &p_path, int p_mode_flags) override { return OK; }
	uint64_t _get_modified_time(const String &p_file) override { return 0; }

public:
	// Takes ownership of p_base on success only; on failure the caller still owns it.
	Error open_and_parse(FileAccess *p_base, const Vector<uint8_t> &p_key, Mode p_mode);
	// The key is the 32 characters of the password's MD5 in lower-case hex.
	Error open_and_parse_password(FileAccess *p_base, const String &p_key, Mode p_mode);

	void close() override;
	bool is_open() const override { return file != nullptr; }
	String get_path() const override;

	// Positions past the end are placed at the end.
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return uint64_t(data.size()); }
	bool eof_reached() const override { return eof; }

	uint8_t get_8() override;
	int64_t get_buffer(uint8_t *p_dst, int64_t p_length) override;

	Error get_error() const override { return eof ? ERR_FILE_EOF : OK; }
	void flush() override;
	void store_8(uint8_t p_dest) override;
	void store_buffer(const uint8_t *p_src, int64_t p_length) override;

	bool file_exists(const String &p_name) override;

	FileAccessEncrypted() = default;
	~FileAccessEncrypted() override;
};
