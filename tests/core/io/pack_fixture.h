// Helpers for tests of mounted packs: a pack registry for one scope, and raw
// "ZADA" pack bytes built field by field, so tests can write packs that lie.
#pragma once

#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "drivers/unix/dir_access_unix.h"

#include <cstdint>
#include <string>
#include <vector>

// A fresh registry (with the zip source) that is gone when the scope ends, and
// res:// directories served from it meanwhile.
class PackedDataScope {
public:
	PackedData *pd;

	PackedDataScope() {
		pd = memnew(PackedData);
		pd->add_pack_source(ZipArchive::get_singleton());
		DirAccess::make_default<DirAccessPack>(DirAccess::ACCESS_RESOURCES);
	}
	~PackedDataScope() {
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
		memdelete(pd);
	}
	PackedDataScope(const PackedDataScope &) = delete;
	PackedDataScope &operator=(const PackedDataScope &) = delete;
};

namespace RawPack {

inline void put32(std::string &r_out, uint32_t p_v) {
	for (int i = 0; i < 4; i++) {
		r_out += char((p_v >> (8 * i)) & 0xFF);
	}
}

inline void put64(std::string &r_out, uint64_t p_v) {
	put32(r_out, uint32_t(p_v));
	put32(r_out, uint32_t(p_v >> 32));
}

struct Entry {
	std::string path;
	std::string data;
};

// A well-formed pack whose data offsets count from p_base (where the pack will sit
// in the file that holds it).
inline std::string build(const std::vector<Entry> &p_entries, uint64_t p_base = 0, uint32_t p_version = 1,
		uint32_t p_major = 3, uint32_t p_minor = 1) {
	std::string out = "ZADA";
	put32(out, p_version);
	put32(out, p_major);
	put32(out, p_minor);
	put32(out, 0);
	out += std::string(64, '\0');
	put32(out, uint32_t(p_entries.size()));
	uint64_t dir_size = 0;
	for (const Entry &e : p_entries) {
		dir_size += 4 + e.path.size() + 8 + 8 + 16;
	}
	uint64_t ofs = p_base + out.size() + dir_size;
	for (const Entry &e : p_entries) {
		put32(out, uint32_t(e.path.size()));
		out += e.path;
		put64(out, ofs);
		put64(out, e.data.size());
		out += std::string(16, '\0');
		ofs += e.data.size();
	}
	for (const Entry &e : p_entries) {
		out += e.data;
	}
	return out;
}

// p_prefix followed by the pack and the trailer that finds it from the end.
inline std::string appended(const std::string &p_prefix, const std::vector<Entry> &p_entries) {
	std::string pack = build(p_entries, p_prefix.size());
	std::string out = p_prefix + pack;
	put64(out, pack.size());
	out += "ZADA";
	return out;
}

} // namespace RawPack
