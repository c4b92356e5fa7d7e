// FileAccessCompressed. Reading keeps an absolute position and loads the block it
// falls in on demand; the block table gives every block's offset, so a seek costs
// one block's decompression at most. Every block must decompress to exactly its
// size, or the file is corrupt.
#include "core/io/file_access_compressed.h"

#include "core/error_macros.h"

#include <cstring>

namespace {

// Builds the value byte by byte, so the result does not depend on the host's byte order: 00 10 00
// 00 reads as 0x1000 = 4096.
uint32_t decode_u32(const uint8_t *p_buf) {
	return uint32_t(p_buf[0]) | (uint32_t(p_buf[1]) << 8) | (uint32_t(p_buf[2]) << 16) | (uint32_t(p_buf[3]) << 24);
}

// The list macro expands to one case label per listed mode, so a mode added to
// COMPRESSION_MODE_LIST is accepted here without further change. It takes the raw number because
// open_after_magic must test the header field before casting it to the enum.
bool is_valid_mode(uint32_t p_mode) {
	switch (p_mode) {
#define COMPRESSED_MODE_CASE(m_name, m_value) case m_value:
		COMPRESSION_MODE_LIST(COMPRESSED_MODE_CASE)
#undef COMPRESSED_MODE_CASE
		return true;
		default:
			return false;
	}
}

// The size table is read in pieces of this many entries.
constexpr int TABLE_CHUNK = 1024;

// No codec here expands a block more than this (Zstandard's run-length blocks come
// closest, near 32768 to 1), so a block whose compressed size cannot hold its
// uncompressed size is refused before its buffer is allocated.
constexpr uint64_t MAX_EXPANSION = 65536;
// Lets tiny blocks through the ratio test: a 1-byte block may claim up to 65536 + 64 = 65600
// bytes. A block of size 0 with up to 64 bytes to hold also passes, and is then refused by
// _load_block.
constexpr uint64_t MAX_EXPANSION_SLACK = 64;

} // namespace

// The mode and block size chosen here matter for writing; opening for reading replaces both with
// the header's values, while the magic is what _open compares. A block size of 0 is accepted here
// but makes _open refuse to write.
void FileAccessCompressed::configure(const String &p_magic, Compression::Mode p_mode, uint32_t p_block_size) {
	CharString cs = p_magic.ascii();
	for (int i = 0; i < 4; i++) {
		magic[i] = i < cs.length() ? uint8_t(cs.get_data()[i]) : uint8_t(' ');
	}
	ERR_FAIL_COND(!is_valid_mode(uint32_t(p_mode)));
	cmode = p_mode;
	ERR_FAIL_COND(p_block_size > MAX_BLOCK_SIZE);
	block_size = p_block_size;
}

// Writing only sets up the memory buffer, since the container is produced by close(). Reading
// checks the magic and hands the file on to open_after_magic.
Error FileAccessCompressed::_open(const String &p_path, int p_mode_flags) {
	ERR_FAIL_COND_V(p_mode_flags == READ_WRITE, ERR_UNAVAILABLE);
	if (f) {
		close();
	}
	if ((p_mode_flags & WRITE) && block_size == 0) {
		// Checked before opening: opening for writing would already empty the file.
		ERR_EXPLAIN("A compressed file must be configured with a block size before it is written.");
		ERR_FAIL_V(ERR_UNCONFIGURED);
	}

	Error err = OK;
	FileAccess *base = FileAccess::open(p_path, p_mode_flags, &err);
	if (!base) {
		return err;
	}
	path = p_path;

	if (p_mode_flags & WRITE) {
		f = base;
		f->set_endian_swap(false);
		writing = true;
		write_pos = 0;
		write_max = 0;
		write_failed = false;
		// Allocated at once, so that even an empty file has a non-null buffer for _write_container
		// to pass to the compressor.
		if (!_grow_write_buffer(256)) {
			close();
			return ERR_OUT_OF_MEMORY;
		}
		return OK;
	}

	uint8_t rmagic[4];
	// The wrapped file is not yet held in f, so close() would not free it and it is deleted
	// directly.
	if (base->get_buffer(rmagic, 4) != 4 || memcmp(rmagic, magic, 4) != 0) {
		memdelete(base);
		path = String();
		return ERR_FILE_UNRECOGNIZED;
	}
	return open_after_magic(base);
}

// Validates the header and block table, turns the stored sizes into absolute offsets, and loads
// the first block. Once p_base is held in f, every failure goes through close(), which deletes it,
// so the caller must not use p_base after an error. Failures are gathered in `why`, so that one
// place cleans up and reports.
Error FileAccessCompressed::open_after_magic(FileAccess *p_base) {
	ERR_FAIL_NULL_V(p_base, ERR_INVALID_PARAMETER);
	if (f && f != p_base) {
		close();
	}
	f = p_base;
	writing = false;
	if (path == "") {
		path = f->get_path();
	}

	// Sizes come from the file: each one is checked against the bytes that follow
	// before anything is divided by it or allocated for it.
	const uint64_t file_len = f->get_len();
	uint64_t pos = f->get_position();
	uint8_t header[12];
	String why;
	uint32_t mode = 0, bsize = 0, total = 0;
	uint64_t count = 0;
	if (pos > file_len || file_len - pos < 12 || f->get_buffer(header, 12) != 12) {
		why = "its header is incomplete";
	} else {
		mode = decode_u32(header);
		bsize = decode_u32(header + 4);
		total = decode_u32(header + 8);
		pos += 12;
		// The +1 is always there, so a total that is an exact multiple gets an empty last block:
		// 8192 bytes in blocks of 4096 give 3 entries, and 10000 bytes also give 3, the last
		// holding 1808. A zero block size divides by 1 here and is refused just below.
		count = uint64_t(total) / (bsize ? bsize : 1) + 1;
		if (!is_valid_mode(mode)) {
			why = "it names the unknown compression mode " + itos(mode);
		} else if (bsize == 0 || bsize > MAX_BLOCK_SIZE) {
			why = "it has the invalid block size " + itos(bsize);
		} else if (count > (file_len - pos) / 4) {
			why = "its " + itos(count) + " block sizes do not fit in it";
		} else if (read_blocks.resize(int(count)) != OK) {
			why = "its block table does not fit in memory";
		}
	}

	uint64_t max_csize = 0;
	if (why == "") {
		// Blocks follow the table back to back, so each offset is the sum of the sizes before it.
		// The earlier count check keeps this start within the file, and the csize check in the
		// loop keeps every later offset there, so file_len - offset cannot wrap.
		uint64_t offset = pos + 4 * count;
		uint8_t table[4 * TABLE_CHUNK];
		for (uint64_t i = 0; i < count && why == ""; i += TABLE_CHUNK) {
			int n = int(MIN(count - i, uint64_t(TABLE_CHUNK)));
			if (f->get_buffer(table, 4 * n) != 4 * n) {
				why = "its block table is truncated";
				break;
			}
			for (int j = 0; j < n; j++) {
				uint32_t csize = decode_u32(table + 4 * j);
				const uint64_t index = i + uint64_t(j);
				if (csize > file_len - offset || csize > uint32_t(INT32_MAX)) {
					why = "block " + itos(int64_t(index)) + " lies past its end";
					break;
				}
				// This is the same rule as _block_valid_size, which cannot be used yet because
				// block_size and read_total are set only after the whole table has passed.
				const uint64_t valid = index + 1 < count ? bsize : total % bsize;
				if (valid > uint64_t(csize) * MAX_EXPANSION + MAX_EXPANSION_SLACK) {
					why = "block " + itos(int64_t(index)) + " is too small to hold its " + itos(int64_t(valid)) + " bytes";
					break;
				}
				ReadBlock &rb = read_blocks.write(int(index));
				rb.offset = offset;
				rb.csize = csize;
				offset += csize;
				max_csize = MAX(max_csize, uint64_t(csize));
			}
		}
	}
	if (why == "") {
		cmode = Compression::Mode(mode);
		block_size = bsize;
		read_total = total;
		// A single block is the whole (shorter) file; otherwise blocks are B bytes.
		uint64_t block_bytes = count == 1 ? uint64_t(total) : uint64_t(bsize);
		// Both buffers are sized once for the largest block, so _load_block never has to allocate.
		// The cast of max_csize holds because each csize was limited to INT32_MAX.
		if (comp_buffer.resize(int(max_csize)) != OK || read_buffer.resize(int(block_bytes)) != OK) {
			why = "its buffers do not fit in memory";
		}
	}
	if (why != "") {
		String what = "Compressed file '" + path + "' is corrupt: " + why + ".";
		close();
		ERR_EXPLAIN(what);
		ERR_FAIL_V(ERR_FILE_CORRUPT);
	}

	loaded_block = -1;
	read_pos = 0;
	read_eof = false;
	read_corrupt = false;
	// Loading the first block now makes damage in it, or a wrong mode, fail the open instead of
	// the first read. With a total of 0 there is nothing to load.
	if (total > 0 && _load_block(0) != OK) {
		// Reported by _load_block.
		close();
		return ERR_FILE_CORRUPT;
	}
	return OK;
}

// Uncompressed size of a block. With 10000 bytes in blocks of 4096, blocks 0 and 1 give 4096 and
// block 2 gives 10000 % 4096 = 1808.
uint64_t FileAccessCompressed::_block_valid_size(int p_block) const {
	if (p_block < read_blocks.size() - 1) {
		return block_size;
	}
	return read_total % block_size;
}

// Replaces the contents of read_buffer with the given block. Only one block is cached, so callers
// compare with loaded_block first to avoid decompressing again.
Error FileAccessCompressed::_load_block(int p_block) {
	ERR_FAIL_INDEX_V(p_block, read_blocks.size(), ERR_BUG);
	const ReadBlock &rb = read_blocks[p_block];
	const uint64_t valid = _block_valid_size(p_block);
	if (valid > 0) {
		f->seek(rb.offset);
		int ret = -1;
		if (rb.csize > 0 && f->get_buffer(comp_buffer.ptrw(), rb.csize) == int64_t(rb.csize)) {
			ret = Compression::decompress(read_buffer.ptrw(), int(valid), comp_buffer.ptr(), int(rb.csize), cmode);
		}
		if (ret != int(valid)) {
			// The failed attempt may have overwritten part of read_buffer, so the previously
			// loaded block no longer counts as present. The flag survives seek() and is reset only
			// by closing or opening.
			read_corrupt = true;
			loaded_block = -1;
			ERR_EXPLAIN("Compressed file '" + path + "' is corrupt: block " + itos(p_block) + " does not decompress to its " + itos(valid) + " bytes.");
			ERR_FAIL_V(ERR_FILE_CORRUPT);
		}
	}
	loaded_block = p_block;
	return OK;
}

// Doubles the capacity until p_size fits, so many small writes cost few reallocations: from 256, a
// request for 1000 gives 1024. The pointer and capacity change only on success, and a failure is
// remembered in write_failed.
bool FileAccessCompressed::_grow_write_buffer(uint64_t p_size) {
	if (p_size <= write_capacity) {
		return true;
	}
	uint64_t cap = write_capacity ? write_capacity : 256;
	while (cap < p_size) {
		cap <<= 1;
	}
	void *mem = memrealloc(write_buffer, size_t(cap));
	if (!mem) {
		write_failed = true;
		return false;
	}
	write_buffer = static_cast<uint8_t *>(mem);
	write_capacity = cap;
	return true;
}

// Writes the header, a table of zeros, the compressed blocks and the closing magic, then fills the
// table in. The sizes are known only after compression, but the table stands before the blocks, so
// its room has to be reserved first.
void FileAccessCompressed::_write_container() {
	const uint32_t total = uint32_t(write_max);
	const uint64_t count = uint64_t(total) / block_size + 1;
	if (count > uint64_t(INT32_MAX)) {
		write_failed = true;
		ERR_EXPLAIN("'" + path + "' needs more blocks than a compressed file can list; use a larger block size.");
		ERR_FAIL();
	}

	f->store_buffer(magic, 4);
	f->store_32(uint32_t(cmode));
	f->store_32(block_size);
	f->store_32(total);
	for (uint64_t i = 0; i < count; i++) {
		f->store_32(0); // block sizes, written once known
	}

	Vector<uint32_t> sizes;
	Vector<uint8_t> cbuf;
	int bound = Compression::get_max_compressed_buffer_size(int(block_size), cmode);
	if (bound < 0 || sizes.resize(int(count)) != OK || cbuf.resize(bound) != OK) {
		write_failed = true;
		ERR_FAIL();
	}
	for (uint64_t i = 0; i < count; i++) {
		uint64_t start = i * block_size;
		int bs = int(i + 1 < count ? block_size : total % block_size);
		int ret = Compression::compress(cbuf.ptrw(), write_buffer + start, bs, cmode);
		if (ret < 0) {
			write_failed = true;
			ERR_EXPLAIN("Compressing block " + itos(i) + " of '" + path + "' failed; the file is left incomplete.");
			ERR_FAIL();
		}
		f->store_buffer(cbuf.ptr(), ret);
		sizes.write(int(i)) = uint32_t(ret);
	}

	// The table starts after the magic and three 32-bit fields: 4 + 3 * 4 = 16.
	f->seek(16);
	for (uint64_t i = 0; i < count; i++) {
		f->store_32(sizes[int(i)]);
	}
	// Goes back behind the last block, as the magic would otherwise overwrite the first compressed
	// bytes. The reader above does not look at this second magic.
	f->seek_end(0);
	f->store_buffer(magic, 4);
}

// For a writer this is the step that creates the file's content, so it must run before the wrapped
// file is deleted. Calling it again does nothing, because f is null by then.
void FileAccessCompressed::close() {
	if (!f) {
		return;
	}
	if (writing) {
		_write_container();
		memfree(write_buffer);
		write_buffer = nullptr;
		write_capacity = 0;
		write_pos = 0;
		write_max = 0;
	} else {
		read_blocks.clear();
		comp_buffer.clear();
		read_buffer.clear();
		loaded_block = -1;
		read_total = 0;
		read_pos = 0;
		read_eof = false;
		read_corrupt = false;
	}
	memdelete(f);
	f = nullptr;
	writing = false;
}

bool FileAccessCompressed::is_open() const {
	return f != nullptr;
}

// A writer cannot move past what it has written, so the buffer never has an unwritten gap. A
// reader may go exactly to the end, where the next read reports the end of the file.
void FileAccessCompressed::seek(uint64_t p_position) {
	ERR_FAIL_COND(!f);
	if (writing) {
		ERR_FAIL_COND(p_position > write_max);
		write_pos = p_position;
		return;
	}
	ERR_FAIL_COND(p_position > read_total);
	// The block is loaded by the next read, if any.
	read_pos = p_position;
	read_eof = false;
}

void FileAccessCompressed::seek_end(int64_t p_position) {
	ERR_FAIL_COND(!f);
	const uint64_t end = writing ? write_max : read_total;
	if (p_position < 0) {
		// Negating in unsigned arithmetic also works for the lowest int64_t, whose negation does
		// not fit in the signed type. With 100 bytes, -10 leads to position 90.
		uint64_t back = uint64_t(0) - uint64_t(p_position);
		ERR_FAIL_COND(back > end);
		seek(end - back);
	} else {
		seek(end + uint64_t(p_position));
	}
}

uint64_t FileAccessCompressed::get_position() const {
	ERR_FAIL_COND_V(!f, 0);
	return writing ? write_pos : read_pos;
}

uint64_t FileAccessCompressed::get_len() const {
	ERR_FAIL_COND_V(!f, 0);
	return writing ? write_max : read_total;
}

bool FileAccessCompressed::eof_reached() const {
	return f && !writing && read_eof;
}

uint8_t FileAccessCompressed::get_8() {
	ERR_FAIL_COND_V(writing, 0);
	ERR_FAIL_COND_V(!f, 0);
	if (read_pos >= read_total || read_corrupt) {
		// The end is flagged by a read that finds nothing, not by the one that returns the last
		// byte.
		read_eof = true;
		return 0;
	}
	int block = int(read_pos / block_size);
	if (block != loaded_block && _load_block(block) != OK) {
		read_eof = true;
		return 0;
	}
	uint8_t b = read_buffer[int(read_pos - uint64_t(block) * block_size)];
	read_pos++;
	return b;
}

// Copies block by block and returns a short count at the end or at a damaged block. With 4096-byte
// blocks, 200 bytes from position 4000 are taken as 96 from block 0 and 104 from block 1.
int64_t FileAccessCompressed::get_buffer(uint8_t *p_dst, int64_t p_length) {
	ERR_FAIL_COND_V(writing, -1);
	ERR_FAIL_COND_V(!f, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	int64_t done = 0;
	while (done < p_length) {
		if (read_pos >= read_total || read_corrupt) {
			read_eof = true;
			break;
		}
		int block = int(read_pos / block_size);
		if (block != loaded_block && _load_block(block) != OK) {
			read_eof = true;
			break;
		}
		uint64_t in_block = read_pos - uint64_t(block) * block_size;
		uint64_t step = MIN(uint64_t(p_length - done), _block_valid_size(block) - in_block);
		memcpy(p_dst + done, read_buffer.ptr() + in_block, size_t(step));
		done += int64_t(step);
		read_pos += step;
	}
	return done;
}

// Corruption is tested before the end of the file, since a failed block load sets both flags.
Error FileAccessCompressed::get_error() const {
	if (writing && write_failed) {
		return ERR_FILE_CANT_WRITE;
	}
	if (read_corrupt) {
		return ERR_FILE_CORRUPT;
	}
	return eof_reached() ? ERR_FILE_EOF : OK;
}

// Nothing is written out here: the container needs the complete content and is produced by
// close().
void FileAccessCompressed::flush() {
	ERR_FAIL_COND(!f);
	ERR_FAIL_COND(!writing);
}

void FileAccessCompressed::store_8(uint8_t p_dest) {
	store_buffer(&p_dest, 1);
}

// Overwrites from write_pos and extends the content when the data runs past its end. write_pos
// never exceeds UINT32_MAX, so the subtraction in the limit check cannot wrap.
void FileAccessCompressed::store_buffer(const uint8_t *p_src, int64_t p_length) {
	ERR_FAIL_COND(!f);
	ERR_FAIL_COND(!writing);
	ERR_FAIL_COND(p_length < 0);
	// The header stores the total size in 32 bits.
	if (uint64_t(p_length) > uint64_t(UINT32_MAX) - write_pos) {
		write_failed = true;
		ERR_EXPLAIN("A compressed file holds at most 4 GiB - 1 bytes.");
		ERR_FAIL();
	}
	uint64_t end = write_pos + uint64_t(p_length);
	if (!_grow_write_buffer(end)) {
		ERR_FAIL();
	}
	if (p_length > 0) {
		memcpy(write_buffer + write_pos, p_src, size_t(p_length));
	}
	write_pos = end;
	// Writing inside existing content must not shorten it, so the length only grows.
	write_max = MAX(write_max, write_pos);
}

bool FileAccessCompressed::file_exists(const String &p_name) {
	FileAccess *fa = FileAccess::open(p_name, FileAccess::READ);
	if (!fa) {
		return false;
	}
	memdelete(fa);
	return true;
}

uint64_t FileAccessCompressed::_get_modified_time(const String &p_file) {
	return f ? FileAccess::get_modified_time(path) : 0;
}

// A writer that is deleted without being closed still writes its container here.
FileAccessCompressed::~FileAccessCompressed() {
	close();
}
