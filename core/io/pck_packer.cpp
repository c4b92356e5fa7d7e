// PCKPacker: the header at pck_start, then at flush the directory with placeholder
// offsets, the data of every file, and each offset patched in once it is known.
#include "core/io/pck_packer.h"

#include "core/class_db.h"

#include "core/error_macros.h"
#include "core/io/file_access_pack.h"
#include "core/os/file_access.h"
#include "core/os/os.h"

#include <cstdio>

namespace {

constexpr uint32_t PACK_MAGIC = 0x4144415A; // "ZADA"
constexpr int COPY_CHUNK = 65536;

// Rounds up to the next multiple: 100 with an alignment of 64 leaves a remainder of 36, so the
// result is 100 + 64 - 36 = 128. An alignment of 0 means none and returns the position unchanged.
uint64_t align_up(uint64_t p_n, int p_alignment) {
	if (p_alignment <= 0 || p_n % uint64_t(p_alignment) == 0) {
		return p_n;
	}
	return p_n + uint64_t(p_alignment) - p_n % uint64_t(p_alignment);
}

void store_zeros(FileAccess *p_file, uint64_t p_count) {
	static const uint8_t zeros[4096] = {};
	while (p_count > 0) {
		uint64_t step = MIN(p_count, uint64_t(sizeof(zeros)));
		p_file->store_buffer(zeros, int64_t(step));
		p_count -= step;
	}
}

} // namespace

// Reached with the file still open when a pack was started but not flushed; what remains on disk
// has a header but no directory.
PCKPacker::~PCKPacker() {
	if (file) {
		memdelete(file);
	}
}

// Starting again abandons a pack still in progress. The header is 21 values of 32 bits, 84 bytes,
// and the directory follows directly. The file list is cleared at the end, so add_file has to come
// after this call.
Error PCKPacker::pck_start(const String &p_file, int p_alignment) {
	ERR_FAIL_COND_V(p_alignment < 0, ERR_INVALID_PARAMETER);
	if (file) {
		memdelete(file);
		file = nullptr;
	}
	file = FileAccess::open(p_file, FileAccess::WRITE);
	ERR_FAIL_COND_V(!file, ERR_CANT_CREATE);
	alignment = p_alignment;

	file->store_32(PACK_MAGIC);
	file->store_32(1); // pack format version
	file->store_32(3); // engine version of the writer: major, minor, patch
	file->store_32(1);
	file->store_32(0);
	for (int i = 0; i < 16; i++) {
		file->store_32(0); // reserved
	}
	files.clear();
	return OK;
}

Error PCKPacker::add_file(const String &p_file, const String &p_src) {
	if (!PackedData::is_path_safe(p_file)) {
		ERR_EXPLAIN("Can't pack '" + p_src + "' as '" + p_file + "': packed paths must lie inside res://.");
		ERR_FAIL_V(ERR_INVALID_PARAMETER);
	}
	FileAccess *f = FileAccess::open(p_src, FileAccess::READ);
	if (!f) {
		return ERR_FILE_CANT_OPEN;
	}
	File pf;
	pf.path = p_file;
	pf.src_path = p_src;
	// Only the length is taken now and the contents are read in flush, so the source must stay in
	// place until then. The same pack path added twice gives two entries.
	pf.size = f->get_len();
	memdelete(f);
	files.push_back(pf);
	return OK;
}

Error PCKPacker::_pad_to_alignment(uint64_t p_position) {
	uint64_t target = align_up(p_position, alignment);
	store_zeros(file, target - p_position);
	return OK;
}

Error PCKPacker::flush(bool p_verbose) {
	ERR_FAIL_COND_V(!file, ERR_INVALID_PARAMETER);

	file->store_32(uint32_t(files.size()));
	for (int i = 0; i < files.size(); i++) {
		File &pf = files.write(i);
		file->store_pascal_string(pf.path);
		// The entry's position is kept so that the loop below can come back and fill in the
		// offset.
		pf.offset_offset = file->get_position();
		file->store_64(0); // data offset, patched below
		file->store_64(pf.size);
		for (int j = 0; j < 4; j++) {
			file->store_32(0); // MD5, not computed
		}
	}
	_pad_to_alignment(file->get_position());
	uint64_t ofs = align_up(file->get_position(), alignment);

	Error result = OK;
	Vector<uint8_t> chunk;
	ERR_FAIL_COND_V(chunk.resize(COPY_CHUNK) != OK, ERR_OUT_OF_MEMORY);
	uint8_t *buf = chunk.ptrw();
	const int count = files.size();
	// ofs tracks where each file's data begins and must stay equal to the write position. With an
	// alignment of 64, 100 bytes at 256 end at 356; the next offset is 384, and 28 zeros are
	// written to reach it.
	for (int i = 0; i < count; i++) {
		const File &pf = files[i];
		uint64_t to_write = pf.size;
		FileAccess *src = FileAccess::open(pf.src_path, FileAccess::READ);
		if (src) {
			while (to_write > 0) {
				// Reading stops at the recorded size, so a source that has grown since add_file is
				// cut there and still matches its directory entry.
				int64_t got = src->get_buffer(buf, int64_t(MIN(to_write, uint64_t(COPY_CHUNK))));
				if (got <= 0) {
					break;
				}
				file->store_buffer(buf, got);
				to_write -= uint64_t(got);
			}
			memdelete(src);
		}
		if (to_write > 0) {
			// Keep every later offset right: the pack stays readable, this file is cut.
			store_zeros(file, to_write);
			result = ERR_FILE_CANT_READ;
			ERR_PRINTS("'" + pf.src_path + "' no longer has the " + String::num_uint64(pf.size) + " bytes it had when added; packed as '" + pf.path + "' padded with zeros.");
		}

		uint64_t end = file->get_position();
		file->seek(pf.offset_offset);
		file->store_64(ofs);
		// Without going back to the end, the next file's data would overwrite the directory.
		file->seek(end);

		ofs = align_up(ofs + pf.size, alignment);
		_pad_to_alignment(end);

		if (p_verbose && (i + 1) % 100 == 0 && OS::get_singleton()) {
			OS::get_singleton()->print("%i/%i (%.2f)\r", i + 1, count, double(i + 1) / double(count) * 100.0);
			// The progress line ends in a carriage return, not a newline, so it needs an explicit
			// flush to show up.
			fflush(stdout);
		}
	}
	if (p_verbose && OS::get_singleton()) {
		OS::get_singleton()->print("\n");
	}

	file->close();
	// Failed writes are looked for once, here, instead of after each store. ERR_FILE_CANT_WRITE
	// takes precedence over the ERR_FILE_CANT_READ of a short source. With file reset, another
	// flush is refused until pck_start runs again.
	Error werr = file->get_error();
	memdelete(file);
	file = nullptr;
	if (werr == ERR_FILE_CANT_WRITE) {
		return werr;
	}
	return result;
}

void PCKPacker::_bind_methods() {
	ClassDB::bind_method(D_METHOD("pck_start", "pck_name", "alignment"), &PCKPacker::pck_start, DEFVAL(0));
	ClassDB::bind_method(D_METHOD("add_file", "pck_path", "source_path"), &PCKPacker::add_file);
	ClassDB::bind_method(D_METHOD("flush", "verbose"), &PCKPacker::flush, DEFVAL(false));
}
