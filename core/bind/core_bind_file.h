// _File: one file as scripts see it ("File"), plain, compressed or encrypted.
// Lengths read from a file (of a stored value, of a Pascal string) are bounded
// by the bytes the file still has, so a damaged file costs a report, never a
// huge allocation; stored values decode without objects unless asked.
#pragma once

#include "core/reference.h"

class FileAccess;

class _File : public Reference {
	ZCLASS(_File, Reference);

	FileAccess *f = nullptr;
	bool eswap = false;

	// Makes p_file the open file, with this object's byte order.
	void _adopt(FileAccess *p_file);

protected:
	static void _bind_methods();

public:
	// Numbered as FileAccess::ModeFlags.
	enum ModeFlags : int {
		READ = 1,
		WRITE = 2,
		READ_WRITE = 3,
		WRITE_READ = 7,
	};

	// Numbered as Compression::Mode.
	enum CompressionMode : int {
		COMPRESSION_FASTLZ,
		COMPRESSION_DEFLATE,
		COMPRESSION_ZSTD,
		COMPRESSION_GZIP
	};

	Error open_encrypted(const String &p_path, ModeFlags p_mode_flags, const PoolByteArray &p_key);
	Error open_encrypted_pass(const String &p_path, ModeFlags p_mode_flags, const String &p_pass);
	Error open_compressed(const String &p_path, ModeFlags p_mode_flags, CompressionMode p_compress_mode = COMPRESSION_FASTLZ);
	Error open(const String &p_path, ModeFlags p_mode_flags);
	void close();
	bool is_open() const;
	String get_path() const;
	String get_path_absolute() const;

	void seek(int64_t p_position);
	void seek_end(int64_t p_position = 0);
	int64_t get_position() const;
	int64_t get_len() const;
	bool eof_reached() const;

	uint8_t get_8() const;
	uint16_t get_16() const;
	uint32_t get_32() const;
	int64_t get_64() const;
	float get_float() const;
	double get_double() const;
	float get_real() const;
	PoolByteArray get_buffer(int p_length) const;
	String get_line() const;
	PoolStringArray get_csv_line(const String &p_delim = ",") const;
	// The whole file, lines joined by "\n"; the position is kept.
	String get_as_text() const;
	String get_md5(const String &p_path) const;
	String get_sha256(const String &p_path) const;

	bool get_endian_swap();
	void set_endian_swap(bool p_swap);
	Error get_error() const;
	Variant get_var(bool p_allow_objects = false) const;

	void store_8(uint8_t p_dest);
	void store_16(uint16_t p_dest);
	void store_32(uint32_t p_dest);
	void store_64(int64_t p_dest);
	void store_float(float p_dest);
	void store_double(double p_dest);
	void store_real(float p_real);
	void store_string(const String &p_string);
	void store_line(const String &p_string);
	void store_csv_line(const PoolStringArray &p_values, const String &p_delim = ",");
	void store_pascal_string(const String &p_string);
	String get_pascal_string();
	void store_buffer(const PoolByteArray &p_buffer);
	// A 32-bit length, then the value's binary form, objects in full.
	void store_var(const Variant &p_var);

	bool file_exists(const String &p_name) const;
	int64_t get_modified_time(const String &p_file) const;

	_File() = default;
	~_File() override;
};
