// FileAccessCompressed: a file stored as independently compressed blocks, so it
// reads sequentially and seeks block by block: a seek decompresses only the block
// that holds the target. A writer keeps the whole content in memory and writes the
// container on close.
//
//   offset  size  field (u32 little-endian)
//   0       4     magic (four characters chosen by the creator)
//   4       4     compression mode
//   8       4     block size B
//   12      4     total size T
//   16      4N    compressed size of each block, N = T / B + 1
//   16+4N   ...   the compressed blocks back to back, then the magic again
//
// Block i holds bytes [i*B, min((i+1)*B, T)); the last one holds T mod B bytes and
// may be empty. Every field is checked against the bytes the file has.
#pragma once

#include "core/io/compression.h"
#include "core/os/file_access.h"

class FileAccessCompressed : public FileAccess {
public:
	// Larger blocks are refused when reading and writing alike: a block buffer is
	// allocated whole, and a few header bytes must not make it arbitrarily large.
	static constexpr uint32_t MAX_BLOCK_SIZE = 16 << 20;

private:
	struct ReadBlock {
		uint64_t offset; // in the wrapped file
		uint32_t csize;
	};

	uint8_t magic[4] = { 'Z', 'C', 'M', 'P' };
	Compression::Mode cmode = Compression::COMPRESSION_ZSTD;
	uint32_t block_size = 0;

	FileAccess *f = nullptr;
	String path;
	bool writing = false;

	// Writing: the whole content.
	uint8_t *write_buffer = nullptr;
	uint64_t write_capacity = 0;
	uint64_t write_pos = 0;
	uint64_t write_max = 0;
	bool write_failed = false;

	// Reading: one compressed and one uncompressed block at a time.
	uint64_t read_total = 0;
	Vector<ReadBlock> read_blocks;
	Vector<uint8_t> comp_buffer;
	Vector<uint8_t> read_buffer;
	int loaded_block = -1;
	uint64_t read_pos = 0;
	bool read_eof = false;
	// A block that does not decompress to its size ends reading for good.
	bool read_corrupt = false;

	uint64_t _block_valid_size(int p_block) const;
	Error _load_block(int p_block);
	bool _grow_write_buffer(uint64_t p_size);
	void _write_container();

protected:
	Error _open(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &p_file) override;

public:
	// The magic keeps its first four characters and is padded with spaces.
	void configure(const String &p_magic, Compression::Mode p_mode = Compression::COMPRESSION_ZSTD, uint32_t p_block_size = 4096);
	// Takes ownership of p_base, positioned right after a magic the caller checked.
	Error open_after_magic(FileAccess *p_base);

	void close() override;
	bool is_open() const override;
	String get_path() const override { return path; }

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

	bool file_exists(const String &p_name) override;

	FileAccessCompressed() = default;
	~FileAccessCompressed() override;
};
