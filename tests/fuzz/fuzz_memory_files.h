// An in-memory file system for fuzz targets whose readers open files by path:
// plain paths are served from a table of byte strings, so an input can be mounted,
// written and read back without touching the disk. Reads never leave the string.
#pragma once

#include "core/os/file_access.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace fuzz_support {

class FileAccessMemory : public FileAccess {
	std::string *data = nullptr;
	uint64_t pos = 0;
	bool eof = false;

public:
	static std::map<std::string, std::string> &files() {
		static std::map<std::string, std::string> table;
		return table;
	}

protected:
	Error _open(const String &p_path, int p_mode_flags) override {
		std::string name = p_path.utf8().get_data();
		auto it = files().find(name);
		if (p_mode_flags & WRITE) {
			data = &files()[name];
			if (p_mode_flags != READ_WRITE) {
				data->clear();
			}
		} else if (it == files().end()) {
			return ERR_FILE_CANT_OPEN;
		} else {
			data = &it->second;
		}
		pos = 0;
		eof = false;
		return OK;
	}
	uint64_t _get_modified_time(const String &) override { return 0; }

public:
	void close() override { data = nullptr; }
	bool is_open() const override { return data != nullptr; }
	void seek(uint64_t p_position) override {
		pos = p_position;
		eof = false;
	}
	void seek_end(int64_t p_position) override { pos = uint64_t(int64_t(data->size()) + p_position); }
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return data ? data->size() : 0; }
	bool eof_reached() const override { return eof; }
	uint8_t get_8() override {
		uint8_t b = 0;
		get_buffer(&b, 1);
		return b;
	}
	int64_t get_buffer(uint8_t *p_dst, int64_t p_length) override {
		if (!data || p_length < 0) {
			return -1;
		}
		uint64_t avail = pos < data->size() ? data->size() - pos : 0;
		uint64_t n = std::min(uint64_t(p_length), avail);
		if (n) {
			memcpy(p_dst, data->data() + pos, size_t(n));
		}
		pos += n;
		eof = n < uint64_t(p_length);
		return int64_t(n);
	}
	Error get_error() const override { return eof ? ERR_FILE_EOF : OK; }
	void flush() override {}
	void store_8(uint8_t p_dest) override { store_buffer(&p_dest, 1); }
	void store_buffer(const uint8_t *p_src, int64_t p_length) override {
		if (!data || p_length <= 0) {
			return;
		}
		if (data->size() < pos + uint64_t(p_length)) {
			data->resize(size_t(pos + uint64_t(p_length)));
		}
		memcpy(data->data() + pos, p_src, size_t(p_length));
		pos += uint64_t(p_length);
	}
	bool file_exists(const String &p_path) override { return files().count(p_path.utf8().get_data()) > 0; }
};

// Plain paths go to the table from now on.
inline void use_memory_files() {
	FileAccess::make_default<FileAccessMemory>(FileAccess::ACCESS_FILESYSTEM);
}

} // namespace fuzz_support
