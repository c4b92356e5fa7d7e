// PCKPacker writes "ZADA" packs: pck_start, any number of add_file, then flush.
// Sizes and offsets are 64-bit throughout, so files of 2 GiB and more pack intact.
// Scripts reach the same three calls; this class is their whole implementation.
#pragma once

#include "core/reference.h"

class FileAccess;

class PCKPacker : public Reference {
	ZCLASS(PCKPacker, Reference);

	struct File {
		String path; // inside the pack
		String src_path;
		uint64_t size = 0;
		uint64_t offset_offset = 0; // where flush writes the data offset
	};

	FileAccess *file = nullptr;
	int alignment = 0;
	Vector<File> files;

	Error _pad_to_alignment(uint64_t p_position);

protected:
	static void _bind_methods();

public:
	// Creates the pack and writes its header; ERR_CANT_CREATE when the file can't be
	// written. With an alignment, every file's data starts on a multiple of it.
	Error pck_start(const String &p_file, int p_alignment = 0);
	// Records a file to pack, by its length now. p_file is its path inside the pack
	// ("res://..." and nothing that leads outside it); ERR_FILE_CANT_OPEN when
	// p_src can't be read.
	Error add_file(const String &p_file, const String &p_src);
	// Writes the directory and the data and closes the pack. A source that became
	// shorter than recorded is padded with zeros (the pack stays readable) and the
	// result is ERR_FILE_CANT_READ.
	Error flush(bool p_verbose = false);

	PCKPacker() = default;
	~PCKPacker() override;
};
