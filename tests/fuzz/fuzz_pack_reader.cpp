// Mounts arbitrary bytes as a pack: a "ZADA" pack (also in its appended form) or,
// when the input starts like one, a zip archive. Whatever mounts is walked through
// the directory accessor and every file is read, sought and read again; a read
// must never return more than the entry's length or differ after a seek.
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "tests/fuzz/fuzz_memory_files.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bounds the work one input can cause: a mounted pack may hold very many files.
constexpr int MAX_ENTRIES = 2000;
constexpr uint64_t MAX_BYTES_PER_FILE = 1 << 20;

void read_file(const String &p_path) {
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return;
	}
	const uint64_t len = f->get_len();
	const uint64_t limit = len < MAX_BYTES_PER_FILE ? len : MAX_BYTES_PER_FILE;
	std::vector<uint8_t> first(size_t(limit) + 16);
	int64_t n = f->get_buffer(first.data(), int64_t(limit));
	if (n > int64_t(limit) || f->get_position() > len) {
		abort();
	}
	if (n > 0) {
		uint64_t at = uint64_t(n) / 2;
		f->seek(at);
		uint8_t again[16];
		int64_t m = f->get_buffer(again, 16);
		if (m < 0 || m > 16 || (at + uint64_t(m) <= uint64_t(n) && memcmp(again, first.data() + at, size_t(m)) != 0)) {
			abort();
		}
	}
	f->seek_end(0);
	if (f->get_8() != 0 || !f->eof_reached()) {
		abort();
	}
	memdelete(f);
}

// Depth-first through the tree with one accessor, stepping in and out by name, so
// deep trees cost no more than wide ones.
void walk() {
	DirAccessPack da;
	struct Level {
		std::vector<String> subdirs;
		size_t next = 0;
	};
	std::vector<Level> stack;
	std::vector<String> parts;
	int budget = MAX_ENTRIES;

	auto list = [&]() {
		Level level;
		da.list_dir_begin();
		bool is_dir = false;
		String prefix = "res://";
		for (const String &p : parts) {
			prefix += p + "/";
		}
		for (String n = da.get_next(&is_dir); n != "" && budget > 0; n = da.get_next(&is_dir), budget--) {
			if (is_dir) {
				level.subdirs.push_back(n);
			} else {
				read_file(prefix + n);
			}
		}
		da.list_dir_end();
		return level;
	};

	stack.push_back(list());
	while (!stack.empty() && budget > 0) {
		Level &top = stack.back();
		if (top.next < top.subdirs.size()) {
			String name = top.subdirs[top.next++];
			if (da.change_dir(name) != OK) {
				abort(); // listed, so it must be enterable
			}
			parts.push_back(name);
			stack.push_back(list());
		} else {
			stack.pop_back();
			if (!parts.empty()) {
				da.change_dir("..");
				parts.pop_back();
			}
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_quiet();
	fuzz_support::use_memory_files();

	const bool zip = size >= 4 && memcmp(data, "PK\x03\x04", 4) == 0;
	const std::string path = zip ? "/fuzz/input.zip" : "/fuzz/input.pck";
	auto &files = fuzz_support::FileAccessMemory::files();
	files.clear();
	files[path] = std::string(reinterpret_cast<const char *>(data), size);

	PackedData *pd = memnew(PackedData);
	pd->add_pack_source(ZipArchive::get_singleton());
	if (pd->add_pack(String(path.c_str())) == OK) {
		walk();
	}
	memdelete(pd);
	return 0;
}
