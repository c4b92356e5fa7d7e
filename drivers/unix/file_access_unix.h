// FileAccessUnix: files over C standard streams. A backup save writes to
// path + ".tmp" and moves it over the real file on close, and only when every
// write succeeded, so a failed save never destroys the previous file.
#pragma once

#include "core/os/file_access.h"

#include <cstdio>

class FileAccessUnix : public FileAccess {
	FILE *f = nullptr;
	int flags = 0;
	mutable Error last_error = OK;
	// Sticky: any failed write since the open.
	bool write_failed = false;
	String path; // As mapped to the platform.
	String path_src; // As the caller gave it.
	String save_path; // Final path of a pending backup save, "" when none.

	void check_errors() const;
	void _mark_write_failed();

protected:
	Error _open(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &p_file) override;

public:
	void close() override;
	bool is_open() const override;

	String get_path() const override;
	String get_path_absolute() const override;

	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_len() const override;

	bool eof_reached() const override;

	uint8_t get_8() override;
	int64_t get_buffer(uint8_t *p_dst, int64_t p_length) override;

	Error get_error() const override;
	void flush() override;

	void store_8(uint8_t p_dest) override;
	void store_buffer(const uint8_t *p_src, int64_t p_length) override;

	bool file_exists(const String &p_path) override;
	Error _chmod(const String &p_path, int p_mod) override;

	FileAccessUnix() = default;
	~FileAccessUnix() override;
};
