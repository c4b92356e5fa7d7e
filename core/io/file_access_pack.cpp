// PackedData, the "ZADA" pack reader, and the file and directory accessors over
// mounted packs. The pack directory is read whole and checked before any entry is
// registered, so a truncated or lying pack leaves the registry as it was.
#include "core/io/file_access_pack.h"

#include "core/crypto_core.h"
#include "core/error_macros.h"

#include <cstring>

// Mounts packs by reading their directories into one registry, then serves file reads and
// directory listings from it. add_pack offers a file to the sources in order; the one that
// recognises it calls add_path for its entries, which fills a map keyed by path hash and, for new
// paths, a directory tree. try_open_path looks up the hash and asks the entry's source for a
// reader. Directory access keeps plain pointers into the same tree, so the registry must outlive
// it.
PackedData *PackedData::singleton = nullptr;

namespace {

// "ZADA" read as a little-endian u32.
constexpr uint32_t PACK_MAGIC = 0x4144415A;
// Magic, four version words, sixteen reserved words, the file count.
constexpr uint64_t PACK_HEADER_SIZE = 4 + 16 + 64 + 4;
// u64 size, then the magic.
constexpr uint64_t PACK_TRAILER_SIZE = 12;
// An entry with an empty path: length, offset, size, MD5.
constexpr uint64_t PACK_ENTRY_MIN_SIZE = 4 + 8 + 8 + 16;

// The casts come before the shifts because a byte would otherwise be promoted to signed int, and
// 0x80 or more shifted by 24 would reach the sign bit.
uint32_t decode_u32(const uint8_t *p_buf) {
	return uint32_t(p_buf[0]) | (uint32_t(p_buf[1]) << 8) | (uint32_t(p_buf[2]) << 16) | (uint32_t(p_buf[3]) << 24);
}

uint64_t decode_u64(const uint8_t *p_buf) {
	return uint64_t(decode_u32(p_buf)) | (uint64_t(decode_u32(p_buf + 4)) << 32);
}

// Reads the pack directory within [pos, end): nothing is read past the pack, and a
// read that comes up short (the file changed under us) fails like a truncation.
struct PackDirectoryReader {
	FileAccess *f;
	uint64_t pos;
	uint64_t end;

	// Relies on pos <= end, which read() preserves; otherwise the unsigned subtraction would wrap
	// to a huge count.
	uint64_t remaining() const { return end - pos; }

	// Does not seek: f must already stand at pos when the reader is made, and both then advance
	// together.
	bool read(uint8_t *r_dst, uint64_t p_count) {
		if (p_count > remaining()) {
			return false;
		}
		if (p_count > 0 && f->get_buffer(r_dst, int64_t(p_count)) != int64_t(p_count)) {
			return false;
		}
		pos += p_count;
		return true;
	}

	bool read_u32(uint32_t &r_value) {
		uint8_t buf[4];
		if (!read(buf, 4)) {
			return false;
		}
		r_value = decode_u32(buf);
		return true;
	}

	bool read_u64(uint64_t &r_value) {
		uint8_t buf[8];
		if (!read(buf, 8)) {
			return false;
		}
		r_value = decode_u64(buf);
		return true;
	}
};

// Returns false so that a caller can report and fail in one statement.
bool pack_corrupt(const String &p_path, const String &p_what) {
	ERR_EXPLAIN("Pack '" + p_path + "' is corrupt: " + p_what + ".");
	ERR_FAIL_V(false);
}

struct PackEntry {
	String path;
	uint64_t offset = 0;
	uint64_t size = 0;
	uint8_t md5[16] = {};
};

} // namespace

// --- PackedData ------------------------------------------------------------------

PackedData::PathMD5::PathMD5(const String &p_path) {
	// The path is hashed exactly as given, so a lookup must use the same spelling and case as the
	// registration.
	CharString cs = p_path.utf8();
	uint8_t hash[16];
	CryptoCore::md5(reinterpret_cast<const uint8_t *>(cs.get_data()), size_t(cs.length()), hash);
	a = decode_u64(hash);
	b = decode_u64(hash + 8);
}

PackedData::PackedData() {
	singleton = this;
	root = memnew(PackedDir);
	add_pack_source(memnew(PackedSourcePCK));
}

PackedData::~PackedData() {
	// Iteratively: a hostile pack can nest directories far deeper than the stack.
	Vector<PackedDir *> pending;
	pending.push_back(root);
	while (!pending.empty()) {
		PackedDir *d = pending[pending.size() - 1];
		pending.resize(pending.size() - 1);
		// The children are queued before d is deleted, because the map that lists them is part of
		// d.
		for (const auto &E : d->subdirs) {
			pending.push_back(E.value());
		}
		memdelete(d);
	}
	root = nullptr;
	for (int i = 0; i < sources.size(); i++) {
		memdelete(sources[i]);
	}
	if (singleton == this) {
		singleton = nullptr;
	}
}

void PackedData::add_pack_source(PackSource *p_source) {
	if (p_source) {
		sources.push_back(p_source);
	}
}

Error PackedData::add_pack(const String &p_path) {
	for (int i = 0; i < sources.size(); i++) {
		if (sources[i]->try_open_pack(p_path)) {
			return OK;
		}
	}
	return ERR_FILE_UNRECOGNIZED;
}

bool PackedData::is_path_safe(const String &p_path) {
	if (!p_path.begins_with("res://")) {
		return false;
	}
	const int start = 6;
	const int len = p_path.length();
	if (len == start) {
		return false;
	}
	// Parts between "/" must be real names, so that what the directory tree lists
	// is exactly what was registered; only a trailing "/" (a zip's directory entry)
	// may leave the last part empty. Backslashes are refused: path mapping turns
	// them into separators, which would hide a ".." part.
	int part = start;
	for (int i = start; i <= len; i++) {
		if (i < len && p_path[i] == '\\') {
			return false;
		}
		if (i < len && p_path[i] != '/') {
			continue;
		}
		const int plen = i - part;
		if ((plen == 0 && i < len) || (plen == 1 && p_path[part] == '.') ||
				(plen == 2 && p_path[part] == '.' && p_path[part + 1] == '.')) {
			return false;
		}
		part = i + 1;
	}
	return true;
}

bool PackedData::add_path(const String &p_pack_path, const String &p_path, uint64_t p_offset, uint64_t p_size, const uint8_t *p_md5, PackSource *p_src) {
	if (!is_path_safe(p_path)) {
		ERR_EXPLAIN("Refusing the path '" + p_path + "' of pack '" + p_pack_path + "': a pack may only hold paths inside res://.");
		ERR_FAIL_V(false);
	}
	PathMD5 key(p_path);
	// Must be asked before files[key] below, which creates the record.
	bool exists = files.has(key);

	PackedFile pf;
	pf.pack = p_pack_path;
	pf.offset = p_offset;
	pf.size = p_size;
	// Without a digest the field keeps its zero bytes.
	if (p_md5) {
		memcpy(pf.md5, p_md5, 16);
	}
	pf.src = p_src;
	files[key] = pf;

	if (!exists) {
		_add_to_tree(p_path);
	}
	return true;
}

void PackedData::_add_to_tree(const String &p_path) {
	String p = p_path.substr(6);
	int sep = p.rfind("/");
	PackedDir *cd = root;
	if (sep != -1) {
		Vector<String> parts = p.substr(0, sep).split("/");
		for (int j = 0; j < parts.size(); j++) {
			const String &name = parts[j];
			PackedDir **sub = cd->subdirs.getptr(name);
			if (sub) {
				cd = *sub;
				continue;
			}
			PackedDir *pd = memnew(PackedDir);
			pd->name = name;
			pd->parent = cd;
			cd->subdirs[name] = pd;
			cd = pd;
		}
	}
	String filename = p.substr(sep + 1);
	if (filename != "") {
		cd->files.insert(filename);
	}
}

bool PackedData::has_path(const String &p_path) const {
	return files.has(PathMD5(p_path));
}

const PackedData::PackedFile *PackedData::get_packed_file(const String &p_path) const {
	return files.getptr(PathMD5(p_path));
}

// Null covers an unregistered path, an entry with offset 0 and an entry without a source, besides
// a source that cannot open it.
FileAccess *PackedData::try_open_path(const String &p_path) {
	const PackedFile *pf = files.getptr(PathMD5(p_path));
	if (!pf || pf->offset == 0 || !pf->src) {
		return nullptr;
	}
	return pf->src->get_file(p_path, pf);
}

// --- the "ZADA" reader ---------------------------------------------------------------

bool PackedSourcePCK::try_open_pack(const String &p_path) {
	FileAccessRef f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return false;
	}
	const uint64_t file_len = f->get_len();
	uint8_t word[8];

	// The pack is either the whole file or sits before a trailer at its end.
	uint64_t pack_start = 0;
	uint64_t pack_end = file_len;
	if (file_len < 4) {
		return false;
	}
	if (f->get_buffer(word, 4) != 4) {
		return false;
	}
	// No magic at the start: look for a trailer, whose last four bytes repeat the magic. A file
	// without one is simply not a pack and is turned down without an error message.
	if (decode_u32(word) != PACK_MAGIC) {
		if (file_len < PACK_TRAILER_SIZE + 4) {
			return false;
		}
		f->seek(file_len - 4);
		if (f->get_buffer(word, 4) != 4 || decode_u32(word) != PACK_MAGIC) {
			return false;
		}
		f->seek(file_len - PACK_TRAILER_SIZE);
		if (f->get_buffer(word, 8) != 8) {
			return false;
		}
		const uint64_t ds = decode_u64(word);
		// Checked before the subtraction below, which would otherwise wrap. In a 1000-byte file
		// with ds = 300, the pack spans 688 to 988.
		if (ds > file_len - PACK_TRAILER_SIZE) {
			return pack_corrupt(p_path, "the trailer names a pack larger than the file");
		}
		pack_start = file_len - PACK_TRAILER_SIZE - ds;
		pack_end = file_len - PACK_TRAILER_SIZE;
		if (pack_end - pack_start < 4) {
			return false;
		}
		f->seek(pack_start);
		if (f->get_buffer(word, 4) != 4 || decode_u32(word) != PACK_MAGIC) {
			return false;
		}
	}

	// On both ways here the magic was the last thing read, so f stands at pack_start + 4 as the
	// reader requires.
	PackDirectoryReader r{ f.get(), pack_start + 4, pack_end };
	if (r.remaining() < PACK_HEADER_SIZE - 4) {
		return pack_corrupt(p_path, "the header is truncated");
	}
	uint32_t version = 0, ver_major = 0, ver_minor = 0, ver_patch = 0;
	r.read_u32(version);
	r.read_u32(ver_major);
	r.read_u32(ver_minor);
	r.read_u32(ver_patch);
	ERR_FAIL_COND_V(version != 1, false);
	// Accepts writers up to 3.1 with any patch number; 3.2 and 4.0 are refused.
	ERR_FAIL_COND_V(ver_major > 3 || (ver_major == 3 && ver_minor > 1), false);
	uint8_t reserved[64];
	uint32_t count_word = 0;
	if (!r.read(reserved, sizeof(reserved)) || !r.read_u32(count_word)) {
		return pack_corrupt(p_path, "the header is truncated");
	}
	// The count is signed: zero or a negative value, such as 0xFFFFFFFF read as -1, counts as a
	// recognised pack with no files.
	const int32_t file_count = int32_t(count_word);
	if (file_count <= 0) {
		return true;
	}
	// Every entry takes at least PACK_ENTRY_MIN_SIZE bytes: a count the pack cannot
	// hold is refused before anything is allocated for it.
	if (uint64_t(file_count) > r.remaining() / PACK_ENTRY_MIN_SIZE) {
		// With 3600 bytes left and 36 per entry at most 100 files fit, so a count of 101 ends
		// here.
		return pack_corrupt(p_path, "it claims " + itos(file_count) + " files, more than its directory can hold");
	}

	Vector<PackEntry> entries;
	if (entries.resize(file_count) != OK) {
		return pack_corrupt(p_path, "its directory does not fit in memory");
	}
	CharString name;
	for (int i = 0; i < file_count; i++) {
		PackEntry &e = entries.write(i);
		uint32_t sl = 0;
		// The last limit keeps sl + 1, the size with the terminator, within an int.
		if (!r.read_u32(sl) || sl > r.remaining() || sl > uint32_t(INT32_MAX - 1)) {
			return pack_corrupt(p_path, "entry " + itos(i) + " runs past the end of the pack");
		}
		if (name.resize(int(sl) + 1) != OK || !r.read(reinterpret_cast<uint8_t *>(name.ptrw()), sl)) {
			return pack_corrupt(p_path, "entry " + itos(i) + " runs past the end of the pack");
		}
		name.ptrw()[sl] = 0;
		if (!r.read_u64(e.offset) || !r.read_u64(e.size) || !r.read(e.md5, 16)) {
			return pack_corrupt(p_path, "entry " + itos(i) + " runs past the end of the pack");
		}
		// Offsets count from the start of the file, hence the comparison with pack_end. Testing
		// the offset first keeps the subtraction from wrapping: with pack_end 988 and offset 900,
		// a size of 88 passes and 89 fails.
		if (e.offset > pack_end || e.size > pack_end - e.offset) {
			return pack_corrupt(p_path, "the data of entry " + itos(i) + " lies past the end of the pack");
		}
		// A true result means that the decoding failed.
		if (e.path.parse_utf8(name.get_data(), int(sl))) {
			return pack_corrupt(p_path, "the path of entry " + itos(i) + " is not UTF-8");
		}
	}

	PackedData *pd = PackedData::get_singleton();
	ERR_FAIL_NULL_V(pd, false);
	for (int i = 0; i < entries.size(); i++) {
		const PackEntry &e = entries[i];
		// A path refused by add_path is reported there and skipped; the other entries are still
		// registered. The record keeps a pointer to this source, which later opens the entry.
		pd->add_path(p_path, e.path, e.offset, e.size, e.md5, this);
	}
	return true;
}

FileAccess *PackedSourcePCK::get_file(const String &p_path, const PackedData::PackedFile *p_file) {
	ERR_FAIL_NULL_V(p_file, nullptr);
	// The reader copies the record, so it stays usable if a later pack replaces the entry. A
	// constructor cannot return an error, so is_open() tells whether it worked.
	FileAccessPack *fa = memnew(FileAccessPack(p_path, *p_file));
	if (!fa->is_open()) {
		memdelete(fa);
		return nullptr;
	}
	return fa;
}

// --- FileAccessPack ------------------------------------------------------------------

FileAccessPack::FileAccessPack(const String &p_path, const PackedData::PackedFile &p_file) :
		pf(p_file), path(p_path) {
	f = FileAccess::open(pf.pack, FileAccess::READ);
	ERR_FAIL_COND(!f);
	// The pack may have been replaced or cut short since it was mounted.
	uint64_t len = f->get_len();
	// Written as two comparisons because offset + size could overflow.
	if (pf.offset > len || pf.size > len - pf.offset) {
		memdelete(f);
		f = nullptr;
		ERR_EXPLAIN("Pack '" + pf.pack + "' no longer holds the data of '" + path + "'.");
		ERR_FAIL();
	}
	// Puts the handle at the entry's first byte, matching pos = 0.
	f->seek(pf.offset);
}

FileAccessPack::~FileAccessPack() {
	close();
}

Error FileAccessPack::_open(const String &p_path, int p_mode_flags) {
	ERR_FAIL_V(ERR_UNAVAILABLE);
}

void FileAccessPack::close() {
	if (f) {
		memdelete(f);
		f = nullptr;
	}
}

bool FileAccessPack::is_open() const {
	return f != nullptr;
}

void FileAccessPack::seek(uint64_t p_position) {
	ERR_FAIL_COND(!f);
	// The position may lie past the end; reads there see the end, never the next entry.
	eof = p_position > pf.size;
	pos = p_position;
	// The handle is held within the entry while pos keeps the requested value. Seeking to exactly
	// the size does not set eof; the next read does.
	f->seek(pf.offset + MIN(p_position, pf.size));
}

void FileAccessPack::seek_end(int64_t p_position) {
	ERR_FAIL_COND(!f);
	if (p_position >= 0) {
		uint64_t add = uint64_t(p_position);
		// Saturates instead of wrapping round to a small position inside the entry.
		seek(add > UINT64_MAX - pf.size ? UINT64_MAX : pf.size + add);
		return;
	}
	// Negating as unsigned also works for INT64_MIN. With size 100 and p_position -10, back is 10
	// and the target is 90.
	uint64_t back = uint64_t(0) - uint64_t(p_position);
	// A target before the start is refused and the position stays as it was.
	ERR_FAIL_COND(back > pf.size);
	seek(pf.size - back);
}

uint8_t FileAccessPack::get_8() {
	ERR_FAIL_COND_V(!f, 0);
	if (pos >= pf.size) {
		eof = true;
		return 0;
	}
	uint8_t b = f->get_8();
	// The pack ended early, so pos is not advanced for a byte that was not read.
	if (f->eof_reached()) {
		eof = true;
		return 0;
	}
	pos++;
	return b;
}

int64_t FileAccessPack::get_buffer(uint8_t *p_dst, int64_t p_length) {
	ERR_FAIL_COND_V(!f, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	// Once set, eof stops further block reads until a seek clears it.
	if (eof) {
		return 0;
	}
	uint64_t to_read = uint64_t(p_length);
	if (pos >= pf.size) {
		// A zero-length read at the end does not count as hitting it.
		eof = to_read > 0;
		return 0;
	}
	// With size 10 and pos 8, asking for 5 bytes returns 2 and sets eof; asking for exactly 2
	// leaves it clear.
	if (to_read > pf.size - pos) {
		eof = true;
		to_read = pf.size - pos;
	}
	if (to_read == 0) {
		return 0;
	}
	int64_t got = f->get_buffer(p_dst, int64_t(to_read));
	if (got < int64_t(to_read)) {
		// The pack file ended early: it changed after mounting.
		eof = true;
		// A negative result must not reach the unsigned addition to pos.
		got = MAX(got, int64_t(0));
	}
	pos += uint64_t(got);
	return got;
}

// The setting goes to the base class and also to the inner handle, if it is still open.
void FileAccessPack::set_endian_swap(bool p_swap) {
	FileAccess::set_endian_swap(p_swap);
	if (f) {
		f->set_endian_swap(p_swap);
	}
}

void FileAccessPack::flush() {
	ERR_FAIL();
}

void FileAccessPack::store_8(uint8_t p_dest) {
	ERR_FAIL();
}

void FileAccessPack::store_buffer(const uint8_t *p_src, int64_t p_length) {
	ERR_FAIL();
}

// --- DirAccessPack -------------------------------------------------------------------

DirAccessPack::DirAccessPack() {
	PackedData *pd = PackedData::get_singleton();
	// Without a registry current stays null, which the methods that use it check for.
	current = pd ? pd->root : nullptr;
}

Error DirAccessPack::list_dir_begin() {
	list_dirs.clear();
	list_files.clear();
	ERR_FAIL_COND_V(!current, ERR_UNCONFIGURED);
	// Takes a snapshot of the names, so packs mounted during a listing do not change it.
	for (const auto &E : current->subdirs) {
		list_dirs.push_back(E.key());
	}
	for (const String &name : current->files) {
		list_files.push_back(name);
	}
	return OK;
}

// Directories come first, then files, and an empty string ends the listing. cdir describes the
// name just returned, so current_is_dir() is meaningful only after this call.
String DirAccessPack::get_next() {
	if (list_dirs.front()) {
		cdir = true;
		String name = list_dirs.front()->get();
		list_dirs.pop_front();
		return name;
	}
	cdir = false;
	if (list_files.front()) {
		String name = list_files.front()->get();
		list_files.pop_front();
		return name;
	}
	return String();
}

void DirAccessPack::list_dir_end() {
	list_dirs.clear();
	list_files.clear();
}

Error DirAccessPack::change_dir(String p_dir) {
	ERR_FAIL_COND_V(!current, ERR_UNCONFIGURED);
	String nd = p_dir.replace("\\", "/");
	bool absolute = false;
	if (nd.begins_with("res://")) {
		nd = nd.substr(6);
		absolute = true;
	}
	if (nd.begins_with("/")) {
		nd = nd.substr(1);
		absolute = true;
	}

	PackedData::PackedDir *pd = current;
	if (absolute) {
		// The root is the one directory without a parent.
		while (pd->parent) {
			pd = pd->parent;
		}
	}
	Vector<String> parts = nd.split("/", false);
	for (int i = 0; i < parts.size(); i++) {
		const String &p = parts[i];
		if (p == ".") {
			continue;
		}
		if (p == "..") {
			// At the root ".." stays where it is, so no path climbs out of the tree.
			if (pd->parent) {
				pd = pd->parent;
			}
			continue;
		}
		PackedData::PackedDir **sub = pd->subdirs.getptr(p);
		if (!sub) {
			return ERR_INVALID_PARAMETER;
		}
		pd = *sub;
	}
	// Assigned only after every part was found, so a failed call leaves the current directory
	// unchanged.
	current = pd;
	return OK;
}

String DirAccessPack::get_current_dir() {
	Vector<String> names;
	for (PackedData::PackedDir *pd = current; pd && pd->parent; pd = pd->parent) {
		names.push_back(pd->name);
	}
	names.invert();
	return "res://" + String("/").join(names);
}

bool DirAccessPack::file_exists(String p_file) {
	return current && current->files.has(p_file);
}

bool DirAccessPack::dir_exists(String p_dir) {
	return current && current->subdirs.has(p_dir);
}
