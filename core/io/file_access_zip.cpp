// ZipArchive and FileAccessZip over minizip. minizip reads through callbacks on a
// FileAccess, and every handle bundles the archive with the reader it owns, so
// closing one releases both. Seeks past the end of the archive are refused in the
// callbacks, so a lying central directory cannot send reads elsewhere.
#include "core/io/file_access_zip.h"

#include "core/error_macros.h"

#include <minizip/unzip.h>

// Mounts zip archives as packs and serves their entries as read-only files. try_open_pack walks an
// archive's directory once and notes where each accepted name lies. Opening an entry later goes
// through get_file_handle, which opens the archive anew and jumps to that place, so each open file
// has a minizip state and a reader of its own. _open_entry then checks the entry's sizes before
// any read. Stored entries are read straight from the archive's reader, the others through
// minizip's decompression.
ZipArchive *ZipArchive::instance = nullptr;

namespace {

constexpr uint64_t MAX_DEFLATE_RATIO = 1032;

// minizip carries this as its opaque pointer and, once opened, as its stream. len is taken once in
// open_zip and bounds every seek made through the callbacks; f turns null when zipio_close deletes
// the reader.
struct ZipIO {
	FileAccess *f = nullptr;
	uint64_t len = 0;
};

struct ZipHandle {
	unzFile uf = nullptr;
	ZipIO *io = nullptr;
};

// The stream handed back is the ZipIO itself, which is how the other callbacks find the reader in
// p_stream. The file name is ignored because open_zip has already opened the reader.
voidpf ZCALLBACK zipio_open(voidpf p_opaque, const void *p_filename, int p_mode) {
	ZipIO *io = static_cast<ZipIO *>(p_opaque);
	// Archives are only ever read.
	if (p_mode & ZLIB_FILEFUNC_MODE_WRITE) {
		return nullptr;
	}
	return io->f ? io : nullptr;
}

uLong ZCALLBACK zipio_read(voidpf p_opaque, voidpf p_stream, void *p_buf, uLong p_size) {
	ZipIO *io = static_cast<ZipIO *>(p_stream);
	int64_t got = io->f->get_buffer(static_cast<uint8_t *>(p_buf), int64_t(p_size));
	// A negative result must become 0 here: uLong has no sign, so -1 would reach minizip as a huge
	// byte count.
	return got > 0 ? uLong(got) : 0;
}

uLong ZCALLBACK zipio_write(voidpf p_opaque, voidpf p_stream, const void *p_buf, uLong p_size) {
	return 0;
}

ZPOS64_T ZCALLBACK zipio_tell(voidpf p_opaque, voidpf p_stream) {
	ZipIO *io = static_cast<ZipIO *>(p_stream);
	return io->f->get_position();
}

long ZCALLBACK zipio_seek(voidpf p_opaque, voidpf p_stream, ZPOS64_T p_offset, int p_origin) {
	ZipIO *io = static_cast<ZipIO *>(p_stream);
	uint64_t base = 0;
	switch (p_origin) {
		case ZLIB_FILEFUNC_SEEK_SET:
			base = 0;
			break;
		case ZLIB_FILEFUNC_SEEK_CUR:
			base = io->f->get_position();
			break;
		case ZLIB_FILEFUNC_SEEK_END:
			base = io->len;
			break;
		default:
			return -1;
	}
	// The first test keeps the subtraction from wrapping, and comparing with the remainder avoids
	// overflow in base + p_offset. With len 100 and the reader at 60, an offset of 40 lands on 100
	// and is allowed, while 41 is refused. From the end only offset 0 passes.
	if (base > io->len || p_offset > io->len - base) {
		return -1;
	}
	io->f->seek(base + p_offset);
	return 0;
}

int ZCALLBACK zipio_close(voidpf p_opaque, voidpf p_stream) {
	ZipIO *io = static_cast<ZipIO *>(p_stream);
	if (io->f) {
		memdelete(io->f);
		// Null marks the reader as gone, so free_handle does not delete it a second time after
		// unzClose.
		io->f = nullptr;
	}
	return 0;
}

int ZCALLBACK zipio_testerror(voidpf p_opaque, voidpf p_stream) {
	ZipIO *io = static_cast<ZipIO *>(p_stream);
	Error err = io->f ? io->f->get_error() : ERR_FILE_CANT_READ;
	// Reaching the end of the archive does not count as an error for minizip; other errors, or a
	// reader already closed, do.
	return err != OK && err != ERR_FILE_EOF ? 1 : 0;
}

// unzClose has to come first, since it calls zipio_close, which still needs the ZipIO. Accepts a
// handle whose uf is null, as open_zip leaves it when minizip refuses the archive.
void free_handle(ZipHandle *p_handle) {
	if (p_handle->uf) {
		unzClose(p_handle->uf);
	}
	// minizip closes the stream itself, except when it never opened it.
	if (p_handle->io->f) {
		memdelete(p_handle->io->f);
	}
	memdelete(p_handle->io);
	memdelete(p_handle);
}

// The caller owns the handle and releases it with free_handle. On failure the result is null and
// nothing stays open.
ZipHandle *open_zip(const String &p_path) {
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return nullptr;
	}
	ZipHandle *h = memnew(ZipHandle);
	h->io = memnew(ZipIO);
	h->io->f = f;
	h->io->len = f->get_len();

	zlib_filefunc64_def io_def;
	io_def.zopen64_file = zipio_open;
	io_def.zread_file = zipio_read;
	io_def.zwrite_file = zipio_write;
	io_def.ztell64_file = zipio_tell;
	io_def.zseek64_file = zipio_seek;
	io_def.zclose_file = zipio_close;
	io_def.zerror_file = zipio_testerror;
	io_def.opaque = h->io;

	// The path is only passed along for form: minizip reaches the data through the callbacks and
	// h->io.
	h->uf = unzOpen2_64(p_path.utf8().get_data(), &io_def);
	if (!h->uf) {
		free_handle(h);
		return nullptr;
	}
	return h;
}

// Zip names carry no reliable encoding mark: tools on this platform write UTF-8
// (flagged or not), older ones a code page. Valid UTF-8 is taken as such, anything
// else byte for byte.
bool is_utf8(const uint8_t *p_s, int p_len) {
	int i = 0;
	while (i < p_len) {
		uint8_t c = p_s[i];
		// The lead byte's high bits give the number of continuation bytes: 0x41 has none, 0xC3
		// one, 0xE2 two, 0xF0 three. A stray continuation byte such as 0x80 gives -1.
		int follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1
				: (c & 0xF0) == 0xE0					 ? 2
				: (c & 0xF8) == 0xF0					 ? 3
														 : -1;
		// Two-byte leads below 0xC2 could only spell ASCII in an overlong form. The length test
		// keeps the loop below inside the buffer: with p_len 3, a lead 0xE2 at index 1 needs two
		// more bytes, but 3 - 1 - 1 leaves one.
		if (follow < 0 || (follow == 1 && c < 0xC2) || p_len - i - 1 < follow) {
			return false;
		}
		for (int j = 1; j <= follow; j++) {
			if ((p_s[i + j] & 0xC0) != 0x80) {
				return false;
			}
		}
		i += follow + 1;
	}
	return true;
}

String decode_name(const CharString &p_name, int p_len) {
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(p_name.get_data());
	String name;
	if (is_utf8(bytes, p_len) && !name.parse_utf8(p_name.get_data(), p_len)) {
		return name;
	}
	// Drops whatever a failed parse may have left. Each byte then becomes the character of the
	// same number, so a lone 0xE9 gives U+00E9 and no name is lost for its encoding.
	name = String();
	for (int i = 0; i < p_len; i++) {
		name += CharType(bytes[i]);
	}
	return name;
}

} // namespace

// --- ZipArchive ----------------------------------------------------------------------

ZipArchive *ZipArchive::get_singleton() {
	if (!instance) {
		// The result can be dropped because the constructor stores itself in instance.
		memnew(ZipArchive);
	}
	return instance;
}

ZipArchive::ZipArchive() {
	instance = this;
}

// Frees the handles made by try_open_pack. Handles given out by get_file_handle are not tracked
// here; their holders close them.
ZipArchive::~ZipArchive() {
	for (int i = 0; i < packages.size(); i++) {
		free_handle(static_cast<ZipHandle *>(packages[i].zfile));
	}
	packages.clear();
	if (instance == this) {
		instance = nullptr;
	}
}

void ZipArchive::close_handle(void *p_handle) {
	ERR_FAIL_NULL(p_handle);
	ZipHandle *h = static_cast<ZipHandle *>(p_handle);
	unzCloseCurrentFile(h->uf);
	free_handle(h);
}

void *ZipArchive::get_file_handle(const String &p_file) const {
	ERR_FAIL_COND_V(!file_exists(p_file), NULL);
	const File &file = files[p_file];
	ERR_FAIL_INDEX_V(file.package, packages.size(), NULL);

	// A new handle rather than the package's own zfile, because a minizip handle has one current
	// entry and one read position; sharing it would let two open files disturb each other.
	ZipHandle *h = open_zip(packages[file.package].filename);
	ERR_FAIL_COND_V(!h, NULL);
	unz64_file_pos pos;
	pos.pos_in_zip_directory = file.pos_in_zip_directory;
	pos.num_of_file = file.num_of_file;
	// Jumps to the directory place saved at mounting instead of searching by name. It fails if the
	// archive can no longer be read there.
	if (unzGoToFilePos64(h->uf, &pos) != UNZ_OK) {
		free_handle(h);
		ERR_EXPLAIN("Can't find '" + p_file + "' in its zip archive any more.");
		ERR_FAIL_V(NULL);
	}
	return h;
}

bool ZipArchive::try_open_pack(const String &p_path) {
	String ext = p_path.get_extension().to_lower();
	if (ext != "zip" && ext != "pcz") {
		return false;
	}
	ZipHandle *h = open_zip(p_path);
	if (!h) {
		ERR_EXPLAIN("Can't open '" + p_path + "' as a zip archive.");
		ERR_FAIL_V(false);
	}
	unz_global_info64 gi;
	if (unzGetGlobalInfo64(h->uf, &gi) != UNZ_OK) {
		free_handle(h);
		ERR_EXPLAIN("Can't read the directory of the zip archive '" + p_path + "'.");
		ERR_FAIL_V(false);
	}
	PackedData *pd = PackedData::get_singleton();
	if (!pd) {
		free_handle(h);
		ERR_FAIL_NULL_V(pd, false);
	}

	// From here on the handle belongs to packages and the destructor frees it; the failures above
	// had to free it themselves.
	Package pkg;
	pkg.filename = p_path;
	pkg.zfile = h;
	packages.push_back(pkg);
	const int pkg_num = packages.size() - 1;

	static const uint8_t no_md5[16] = {};
	CharString name;
	// Walk by the library's answers, never by the entry count the archive claims.
	for (int walk = unzGoToFirstFile(h->uf); walk == UNZ_OK; walk = unzGoToNextFile(h->uf)) {
		unz_file_info64 info;
		// The first call fetches only the sizes, so that the name buffer can be made to fit before
		// the second call fills it. An entry that fails at any step is skipped and the walk goes
		// on.
		int err = unzGetCurrentFileInfo64(h->uf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
		ERR_CONTINUE(err != UNZ_OK);
		// Names are at most 65535 bytes (a 16-bit field); all of it is read.
		int name_len = int(info.size_filename);
		if (name.resize(name_len + 1) != OK) {
			continue;
		}
		err = unzGetCurrentFileInfo64(h->uf, nullptr, name.ptrw(), uLong(name_len + 1), nullptr, 0, nullptr, 0);
		ERR_CONTINUE(err != UNZ_OK);
		name.ptrw()[name_len] = 0;

		unz64_file_pos fpos;
		err = unzGetFilePos64(h->uf, &fpos);
		ERR_CONTINUE(err != UNZ_OK);

		String fname = "res://" + decode_name(name, name_len);
		// The place is recorded only when add_path returns true. If it does so twice for one name,
		// the later entry replaces the earlier in files.
		if (pd->add_path(p_path, fname, 1, 0, no_md5, this)) {
			File f;
			f.package = pkg_num;
			f.pos_in_zip_directory = fpos.pos_in_zip_directory;
			f.num_of_file = fpos.num_of_file;
			files[fname] = f;
		}
	}
	return true;
}

FileAccess *ZipArchive::get_file(const String &p_path, const PackedData::PackedFile *p_file) {
	FileAccessZip *f = memnew(FileAccessZip);
	if (f->reopen(p_path, FileAccess::READ) != OK) {
		memdelete(f);
		return nullptr;
	}
	return f;
}

// --- FileAccessZip -------------------------------------------------------------------

Error FileAccessZip::_open(const String &p_path, int p_mode_flags) {
	// Closes what was open before, so an object used again does not leak its handle.
	close();
	ERR_FAIL_COND_V(p_mode_flags & FileAccess::WRITE, FAILED);
	ZipArchive *arch = ZipArchive::get_existing();
	ERR_FAIL_COND_V(!arch, FAILED);
	zfile = arch->get_file_handle(p_path);
	if (!zfile) {
		return FAILED;
	}
	// Set before _open_entry, whose error messages name the path.
	path = p_path;
	if (!_open_entry()) {
		close();
		return FAILED;
	}
	return OK;
}

bool FileAccessZip::_open_entry() {
	ZipHandle *h = static_cast<ZipHandle *>(zfile);
	unz_file_info64 info;
	ERR_FAIL_COND_V(unzGetCurrentFileInfo64(h->uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK, false);
	if (info.flag & 1) {
		ERR_EXPLAIN("'" + path + "' is encrypted inside its zip archive; encrypted entries can't be read.");
		ERR_FAIL_V(false);
	}
	int err = unzOpenCurrentFile(h->uf);
	if (err != UNZ_OK) {
		ERR_EXPLAIN("Can't open '" + path + "' inside its zip archive (error " + itos(err) + ").");
		ERR_FAIL_V(false);
	}
	length = info.uncompressed_size;
	stored = info.compression_method == 0;
	data_start = unzGetCurrentFileZStreamPos64(h->uf);
	// Stored reads seek the archive's reader directly and so bypass zipio_seek; this test is what
	// keeps them inside the archive. Subtracting after the first comparison cannot wrap.
	if (data_start > h->io->len || info.compressed_size > h->io->len - data_start) {
		ERR_EXPLAIN("The data of '" + path + "' lies past the end of its zip archive.");
		ERR_FAIL_V(false);
	}
	// The length is what readers allocate for: it must be one the data can hold.
	// Stored data is its own length; DEFLATE expands at most 1032 to 1.
	const uint64_t most = stored ? info.compressed_size : info.compressed_size * MAX_DEFLATE_RATIO + 1024;
	if (length > most) {
		ERR_EXPLAIN("'" + path + "' claims " + String::num_uint64(length) + " bytes, more than its " +
				String::num_uint64(info.compressed_size) + " bytes in its zip archive can hold.");
		ERR_FAIL_V(false);
	}
	pos = 0;
	eof = false;
	return true;
}

void FileAccessZip::close() {
	if (zfile) {
		ZipArchive::close_handle(zfile);
		zfile = nullptr;
	}
}

FileAccessZip::~FileAccessZip() {
	close();
}

// A target past the end is cut to length and sets eof; landing exactly on length leaves eof clear
// until a read is tried.
void FileAccessZip::seek(uint64_t p_position) {
	ERR_FAIL_COND(!zfile);
	eof = p_position > length;
	uint64_t target = MIN(p_position, length);
	if (stored) {
		// Moving pos is enough, since get_buffer positions the reader before each stored read.
		pos = target;
		return;
	}
	ZipHandle *h = static_cast<ZipHandle *>(zfile);
	if (target < pos) {
		// Deflate streams only run forward: start the entry over.
		unzCloseCurrentFile(h->uf);
		if (unzOpenCurrentFile(h->uf) != UNZ_OK) {
			ERR_EXPLAIN("Can't reopen '" + path + "' inside its zip archive.");
			ERR_FAIL();
		}
		pos = 0;
	}
	// Going forward means decompressing and throwing away. From pos 5000 to 12000 this reads 4096
	// bytes and then 2904, provided minizip fills each request.
	uint8_t skip[4096];
	while (pos < target) {
		unsigned step = unsigned(MIN(target - pos, uint64_t(sizeof(skip))));
		int r = unzReadCurrentFile(h->uf, skip, step);
		if (r <= 0) {
			eof = true;
			break;
		}
		pos += uint64_t(r);
	}
}

void FileAccessZip::seek_end(int64_t p_position) {
	ERR_FAIL_COND(!zfile);
	if (p_position >= 0) {
		uint64_t add = uint64_t(p_position);
		// Saturates instead of wrapping to a small position; seek then cuts it to length and sets
		// eof.
		seek(add > UINT64_MAX - length ? UINT64_MAX : length + add);
		return;
	}
	// Negating in unsigned arithmetic also works for the lowest int64_t, whose negative does not
	// fit the signed type. With length 100, -10 gives back = 10 and a seek to 90.
	uint64_t back = uint64_t(0) - uint64_t(p_position);
	ERR_FAIL_COND(back > length);
	seek(length - back);
}

// Gives 0 when nothing could be read, so only eof_reached or get_error tells that from a real zero
// byte.
uint8_t FileAccessZip::get_8() {
	uint8_t b = 0;
	get_buffer(&b, 1);
	return b;
}

int64_t FileAccessZip::get_buffer(uint8_t *p_dst, int64_t p_length) {
	ERR_FAIL_COND_V(!zfile, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	if (pos >= length) {
		eof = true;
		return 0;
	}
	ZipHandle *h = static_cast<ZipHandle *>(zfile);
	// Clipping to what is left keeps the read inside this entry: at pos 90 of 100, a request for
	// 50 wants 10, and the shortfall sets eof below.
	const uint64_t want = MIN(uint64_t(p_length), length - pos);
	uint64_t done = 0;
	if (stored) {
		h->io->f->seek(data_start + pos);
		int64_t got = h->io->f->get_buffer(p_dst, int64_t(want));
		done = got > 0 ? uint64_t(got) : 0;
	} else {
		while (done < want) {
			// minizip takes an unsigned size but returns an int, so steps stop at 2^30, a count
			// that still fits.
			unsigned step = unsigned(MIN(want - done, uint64_t(1) << 30));
			int r = unzReadCurrentFile(h->uf, p_dst + done, step);
			if (r < 0) {
				ERR_EXPLAIN("Can't read '" + path + "' from its zip archive (error " + itos(r) + ").");
				ERR_FAIL_V(r);
			}
			if (r == 0) {
				break;
			}
			done += uint64_t(r);
		}
	}
	pos += done;
	if (done < uint64_t(p_length)) {
		eof = true;
	}
	return int64_t(done);
}

// Reports only a closed file or the end; a failed read shows in get_buffer's negative result
// instead.
Error FileAccessZip::get_error() const {
	if (!zfile) {
		return ERR_UNCONFIGURED;
	}
	return eof ? ERR_FILE_EOF : OK;
}

void FileAccessZip::flush() {
	ERR_FAIL();
}

void FileAccessZip::store_8(uint8_t p_dest) {
	ERR_FAIL();
}

void FileAccessZip::store_buffer(const uint8_t *p_src, int64_t p_length) {
	ERR_FAIL();
}
