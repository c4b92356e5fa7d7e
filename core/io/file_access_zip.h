// Zip archives (".zip", ".pcz") mounted as packs, read through minizip whose file
// input goes through FileAccess, so an archive may itself lie inside a pack.
// minizip stays inside file_access_zip.cpp: handles are opaque pointers here.
#pragma once

#include "core/io/file_access_pack.h"

class ZipArchive : public PackSource {
public:
	// Where an entry lies: its archive, and its place in that archive's directory.
	struct File {
		int package = -1;
		uint64_t pos_in_zip_directory = 0;
		uint64_t num_of_file = 0;
	};

private:
	struct Package {
		String filename;
		void *zfile = nullptr; // kept open for the archive's lifetime
	};

	Vector<Package> packages;
	Map<String, File> files;

	static ZipArchive *instance;

public:
	// Created on first use; the pack registry owns it once it is added as a source.
	static ZipArchive *get_singleton();
	// The existing instance, null when none was created.
	static ZipArchive *get_existing() { return instance; }

	// A fresh handle on the archive of p_file, positioned at that entry (not yet
	// opened for reading); null when the path is not a zip entry.
	void *get_file_handle(const String &p_file) const;
	// Closes a handle from get_file_handle together with its reader.
	static void close_handle(void *p_handle);
	bool file_exists(const String &p_name) const { return files.has(p_name); }

	bool try_open_pack(const String &p_path) override;
	FileAccess *get_file(const String &p_path, const PackedData::PackedFile *p_file) override;

	ZipArchive();
	~ZipArchive() override;
};

// One entry of a mounted zip. Stored entries are read straight from the archive
// with any seek; deflated ones are decompressed forward, and a backward seek starts
// over from the beginning of the entry.
class FileAccessZip : public FileAccess {
	void *zfile = nullptr;
	String path;
	uint64_t length = 0;
	uint64_t pos = 0;
	bool stored = false;
	uint64_t data_start = 0; // of the entry's data, in the archive
	bool eof = false;

	bool _open_entry();

protected:
	Error _open(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &p_file) override { return 0; }

public:
	void close() override;
	bool is_open() const override { return zfile != nullptr; }
	String get_path() const override { return path; }

	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return length; }
	bool eof_reached() const override { return eof; }

	uint8_t get_8() override;
	int64_t get_buffer(uint8_t *p_dst, int64_t p_length) override;

	Error get_error() const override;
	void flush() override;
	void store_8(uint8_t p_dest) override;
	void store_buffer(const uint8_t *p_src, int64_t p_length) override;
	bool file_exists(const String &p_name) override { return false; }

	FileAccessZip() = default;
	~FileAccessZip() override;
};
