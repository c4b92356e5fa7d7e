// The registry of mounted packs and the readers behind it. Every res:// path of a
// mounted pack maps to where its bytes lie, and FileAccess::open asks here before
// the file system. Pack directories come from outside: the "ZADA" reader checks
// every count, length, offset and size against the bytes the pack really has, and
// a path that could reach outside res:// is never registered.
#pragma once

#include "core/list.h"
#include "core/map.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/packed_file_index.h"
#include "core/set.h"

class PackSource;

class PackedData : public PackedFileIndex {
	friend class DirAccessPack;

public:
	struct PackedFile {
		String pack; // the file that holds the pack
		uint64_t offset = 0; // from the start of that file; 0 marks an entry removed by a later pack
		uint64_t size = 0;
		uint8_t md5[16] = {}; // as the pack stores it; never verified
		PackSource *src = nullptr;
	};

private:
	// Files are keyed by the MD5 of their path: two 64-bit halves, bytes 0-7 and
	// 8-15 little-endian, ordered by the first half, then the second.
	struct PathMD5 {
		uint64_t a = 0;
		uint64_t b = 0;

		bool operator<(const PathMD5 &p_md5) const {
			return a != p_md5.a ? a < p_md5.a : b < p_md5.b;
		}
		explicit PathMD5(const String &p_path);
		PathMD5() = default;
	};

	struct PackedDir {
		PackedDir *parent = nullptr;
		String name;
		Map<String, PackedDir *> subdirs; // owned
		Set<String> files;
	};

	Map<PathMD5, PackedFile> files;
	Vector<PackSource *> sources; // owned, tried in this order
	PackedDir *root = nullptr;
	bool disabled = false;

	static PackedData *singleton;

	void _add_to_tree(const String &p_path);

public:
	static PackedData *get_singleton() { return singleton; }

	// Takes ownership; a null source is ignored.
	void add_pack_source(PackSource *p_source);
	// Asks each source in turn; ERR_FILE_UNRECOGNIZED when none takes the file.
	Error add_pack(const String &p_path);
	// Registers one file; a later registration of the same path replaces the record,
	// so the pack mounted last wins. A path refused by is_path_safe is reported and
	// not registered (returns false).
	bool add_path(const String &p_pack_path, const String &p_path, uint64_t p_offset, uint64_t p_size, const uint8_t *p_md5, PackSource *p_src);
	// A pack may only name paths inside res://: "res://" followed by "/"-separated
	// names, none of them empty, "." or "..", and no backslash. Anything else could
	// shadow reads of files outside the project.
	static bool is_path_safe(const String &p_path);

	void set_disabled(bool p_disabled) { disabled = p_disabled; }
	bool is_disabled() const override { return disabled; }
	bool has_path(const String &p_path) const override;
	FileAccess *try_open_path(const String &p_path) override;
	// The record of a registered path, null when there is none.
	const PackedFile *get_packed_file(const String &p_path) const;
	int get_file_count() const { return files.size(); }

	PackedData();
	~PackedData() override;
};

class PackSource {
public:
	// True when this source recognised the pack and registered its files.
	virtual bool try_open_pack(const String &p_path) = 0;
	// A new reader of the entry, owned by the caller; null when it cannot be read.
	virtual FileAccess *get_file(const String &p_path, const PackedData::PackedFile *p_file) = 0;
	virtual ~PackSource() {}
};

// The engine's own pack format, at the start of a file or appended to another one.
//
//   offset  size  field (little-endian)
//   0       4     "ZADA"
//   4       4     pack format version (1)
//   8       12    engine major, minor, patch of the writer
//   20      64    reserved
//   84      4     file count N (signed)
//   88      ...   N entries: u32 path length L, L bytes of UTF-8 path,
//                 u64 offset, u64 size, 16 bytes MD5
//
// Appended to another file, the pack is followed by a trailer of a u64 size S and
// "ZADA"; the pack starts S + 12 bytes before the end. Offsets always count from
// the start of the whole file.
class PackedSourcePCK : public PackSource {
public:
	bool try_open_pack(const String &p_path) override;
	FileAccess *get_file(const String &p_path, const PackedData::PackedFile *p_file) override;
};

// A read-only window onto one entry of a pack file, with its own handle on the
// pack so that readers never share a position.
class FileAccessPack : public FileAccess {
	PackedData::PackedFile pf;
	String path;
	uint64_t pos = 0;
	bool eof = false;
	FileAccess *f = nullptr;

protected:
	Error _open(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &p_file) override { return 0; }

public:
	void close() override;
	bool is_open() const override;
	String get_path() const override { return path; }

	// A position past the end sets end-of-file and is kept as given; any position
	// inside the entry clears it again.
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return pf.size; }
	bool eof_reached() const override { return eof; }

	uint8_t get_8() override;
	int64_t get_buffer(uint8_t *p_dst, int64_t p_length) override;
	void set_endian_swap(bool p_swap) override;

	Error get_error() const override { return eof ? ERR_FILE_EOF : OK; }
	void flush() override;
	void store_8(uint8_t p_dest) override;
	void store_buffer(const uint8_t *p_src, int64_t p_length) override;
	bool file_exists(const String &p_name) override { return false; }

	FileAccessPack(const String &p_path, const PackedData::PackedFile &p_file);
	~FileAccessPack() override;
};

// Directories of the mounted packs: what res:// directory access becomes once the
// project runs from packs.
class DirAccessPack : public DirAccess {
	PackedData::PackedDir *current = nullptr;
	List<String> list_dirs;
	List<String> list_files;
	bool cdir = false;

public:
	Error list_dir_begin() override;
	String get_next() override;
	using DirAccess::get_next;
	bool current_is_dir() const override { return cdir; }
	bool current_is_hidden() const override { return false; }
	void list_dir_end() override;

	int get_drive_count() override { return 0; }
	String get_drive(int p_drive) override { return ""; }

	// "." and ".." are walked step by step, so "../x" from a/b reaches a/x.
	Error change_dir(String p_dir) override;
	String get_current_dir() override;

	// Plain names of the current directory, not paths.
	bool file_exists(String p_file) override;
	bool dir_exists(String p_dir) override;

	Error make_dir(String p_dir) override { return ERR_UNAVAILABLE; }
	Error rename(String p_from, String p_to) override { return ERR_UNAVAILABLE; }
	Error remove(String p_name) override { return ERR_UNAVAILABLE; }

	uint64_t get_space_left() override { return 0; }
	String get_filesystem_type() const override { return "PCK"; }

	DirAccessPack();
};
