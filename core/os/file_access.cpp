// FileAccess: the factory table, path mapping, and every operation built on the
// byte primitives (multi-byte values in either byte order, text, CSV, hashes).
#include "core/os/file_access.h"

#include "core/crypto_core.h"
#include "core/error_macros.h"
#include "core/os/os.h"
#include "core/os/packed_file_index.h"
#include "core/os/project_paths.h"

#include <cstring>

// Picks an implementation for a path, opens it, and builds typed values, text, CSV and hashes on
// the byte primitives of its subclasses. For plain reads open() asks the mounted pack index first;
// otherwise it chooses a factory by path prefix, tags the new object with its access type and
// calls its _open(). That tag later decides which root fix_path() applies. The base reads and
// writes go down to get_8() and store_8(), so they share one position, one end-of-file state and
// one endian flag. An access type needs a factory registered through make_default() before it can
// be created.
FileAccess::CreateFunc FileAccess::create_func[ACCESS_MAX] = {};
bool FileAccess::backup_save = false;

PackedFileIndex *PackedFileIndex::singleton = nullptr;

PackedFileIndex::PackedFileIndex() {
	singleton = this;
}

PackedFileIndex::~PackedFileIndex() {
	// An index that has been superseded must not clear its successor: with A built and then B,
	// deleting A leaves B current, while deleting B leaves null, not A.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// --- creation ------------------------------------------------------------------

FileAccess *FileAccess::create(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	// A slot is null until make_default() fills it, so an unregistered access type fails here
	// instead of calling through a null pointer.
	ERR_FAIL_COND_V(!create_func[p_access], nullptr);
	FileAccess *ret = create_func[p_access]();
	// Set before the object is handed out, so path mapping knows its root by the time _open()
	// runs.
	ret->_set_access_type(p_access);
	return ret;
}

FileAccess *FileAccess::create_for_path(const String &p_path) {
	if (p_path.begins_with("res://")) {
		return create(ACCESS_RESOURCES);
	}
	if (p_path.begins_with("user://")) {
		return create(ACCESS_USERDATA);
	}
	return create(ACCESS_FILESYSTEM);
}

FileAccess::CreateFunc FileAccess::get_create_func(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	return create_func[p_access];
}

void FileAccess::_set_access_type(AccessType p_access) {
	_access_type = p_access;
}

FileAccess *FileAccess::open(const String &p_path, int p_mode_flags, Error *r_error) {
	PackedFileIndex *packs = PackedFileIndex::get_singleton();
	// READ is 1 and WRITE is 2, so only a pure read passes: READ_WRITE (3) and WRITE_READ (7) both
	// carry the write bit. A path that the packs do not yield falls through to the factories.
	if (!(p_mode_flags & WRITE) && packs && !packs->is_disabled()) {
		FileAccess *packed = packs->try_open_path(p_path);
		if (packed) {
			if (r_error) {
				*r_error = OK;
			}
			return packed;
		}
	}

	FileAccess *ret = create_for_path(p_path);
	if (!ret) {
		if (r_error) {
			*r_error = ERR_CANT_CREATE;
		}
		return nullptr;
	}
	Error err = ret->_open(p_path, p_mode_flags);
	if (r_error) {
		*r_error = err;
	}
	// The caller gets either an open file or null; the failed object is freed here and the reason
	// survives only in r_error.
	if (err != OK) {
		memdelete(ret);
		return nullptr;
	}
	return ret;
}

Error FileAccess::reopen(const String &p_path, int p_mode_flags) {
	return _open(p_path, p_mode_flags);
}

String FileAccess::fix_path(const String &p_path) const {
	// Slashes are unified first so that the prefix tests below also match paths written with
	// backslashes.
	String r_path = p_path.replace("\\", "/");

	switch (_access_type) {
		case ACCESS_RESOURCES: {
			// Only the leading prefix is a root: "res:/" inside a file name stays as it is.
			if (ProjectPaths::has_resource_path() && r_path.begins_with("res://")) {
				String resource_path = ProjectPaths::get_resource_path();
				if (resource_path != "") {
					return resource_path + r_path.substr(5);
				}
				return r_path.substr(6);
			}
		} break;
		case ACCESS_USERDATA: {
			if (r_path.begins_with("user://")) {
				String data_dir = OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
				if (data_dir != "") {
					return data_dir + r_path.substr(6);
				}
				return r_path.substr(7);
			}
		} break;
		case ACCESS_FILESYSTEM:
		case ACCESS_MAX:
			break;
	}
	return r_path;
}

// --- existence and times ---------------------------------------------------------

bool FileAccess::exists(const String &p_name) {
	PackedFileIndex *packs = PackedFileIndex::get_singleton();
	if (packs && packs->has_path(p_name)) {
		return true;
	}
	// Outside the packs, existing means readable: a file that cannot be opened for reading counts
	// as absent.
	FileAccess *f = open(p_name, READ);
	if (!f) {
		return false;
	}
	memdelete(f);
	return true;
}

uint64_t FileAccess::get_modified_time(const String &p_file) {
	PackedFileIndex *packs = PackedFileIndex::get_singleton();
	if (packs && !packs->is_disabled() && packs->has_path(p_file)) {
		return 0;
	}
	FileAccess *fa = create_for_path(p_file);
	ERR_FAIL_COND_V(!fa, 0);
	// The accessor is not opened; it is created only to reach the implementation's time query.
	uint64_t mt = fa->_get_modified_time(p_file);
	memdelete(fa);
	return mt;
}

// --- multi-byte values -------------------------------------------------------------
// Little-endian unless endian_swap: each width is two halves of the next smaller one.

uint16_t FileAccess::get_16() {
	// Two statements, because C++ does not fix the order in which the operands of one expression
	// would call get_8().
	uint8_t a = get_8();
	uint8_t b = get_8();
	if (endian_swap) {
		SWAP(a, b);
	}
	return uint16_t(a) | uint16_t(uint16_t(b) << 8);
}

// For bytes 12 34 56 78 (hex), the halves are 0x3412 and 0x7856, giving 0x78563412. With
// endian_swap get_16() returns 0x1234 and 0x5678, and swapping those gives 0x12345678, so both
// levels must swap.
uint32_t FileAccess::get_32() {
	uint16_t a = get_16();
	uint16_t b = get_16();
	if (endian_swap) {
		SWAP(a, b);
	}
	return uint32_t(a) | (uint32_t(b) << 16);
}

uint64_t FileAccess::get_64() {
	uint32_t a = get_32();
	uint32_t b = get_32();
	if (endian_swap) {
		SWAP(a, b);
	}
	return uint64_t(a) | (uint64_t(b) << 32);
}

float FileAccess::get_float() {
	uint32_t bits = get_32();
	float v;
	// Copies the bit pattern; a cast would convert the integer's numeric value instead.
	memcpy(&v, &bits, sizeof(v));
	return v;
}

double FileAccess::get_double() {
	uint64_t bits = get_64();
	double v;
	memcpy(&v, &bits, sizeof(v));
	return v;
}

real_t FileAccess::get_real() {
	// Uses the 32-bit form whatever the width of real_t, and must stay paired with store_real().
	return get_float();
}

void FileAccess::store_16(uint16_t p_dest) {
	uint8_t a = uint8_t(p_dest & 0xFF);
	uint8_t b = uint8_t(p_dest >> 8);
	if (endian_swap) {
		SWAP(a, b);
	}
	store_8(a);
	store_8(b);
}

void FileAccess::store_32(uint32_t p_dest) {
	uint16_t a = uint16_t(p_dest & 0xFFFF);
	uint16_t b = uint16_t(p_dest >> 16);
	if (endian_swap) {
		SWAP(a, b);
	}
	store_16(a);
	store_16(b);
}

// Mirrors get_64(): the swap at each width together reverses all eight bytes.
void FileAccess::store_64(uint64_t p_dest) {
	uint32_t a = uint32_t(p_dest & 0xFFFFFFFFu);
	uint32_t b = uint32_t(p_dest >> 32);
	if (endian_swap) {
		SWAP(a, b);
	}
	store_32(a);
	store_32(b);
}

void FileAccess::store_float(float p_dest) {
	uint32_t bits;
	memcpy(&bits, &p_dest, sizeof(bits));
	store_32(bits);
}

void FileAccess::store_double(double p_dest) {
	uint64_t bits;
	memcpy(&bits, &p_dest, sizeof(bits));
	store_64(bits);
}

void FileAccess::store_real(real_t p_real) {
	store_float(p_real);
}

// --- buffers -------------------------------------------------------------------------

int64_t FileAccess::get_buffer(uint8_t *p_dst, int64_t p_length) {
	ERR_FAIL_COND_V(p_length < 0, -1);
	int64_t i = 0;
	while (i < p_length && !eof_reached()) {
		uint8_t b = get_8();
		// The read that hits the end yields no byte: it must not be counted.
		if (eof_reached()) {
			break;
		}
		p_dst[i++] = b;
	}
	return i;
}

void FileAccess::store_buffer(const uint8_t *p_src, int64_t p_length) {
	ERR_FAIL_COND(p_length < 0);
	for (int64_t i = 0; i < p_length; i++) {
		store_8(p_src[i]);
	}
}

// --- text ------------------------------------------------------------------------------

String FileAccess::get_line() {
	CharString line;
	uint8_t c = get_8();
	while (!eof_reached()) {
		if (c == '\n' || c == '\0') {
			break;
		}
		// Carriage returns are dropped wherever they occur, so CRLF files read like LF ones.
		if (c != '\r') {
			line += char(c);
		}
		c = get_8();
	}
	return String::utf8(line.get_data(), line.length());
}

String FileAccess::get_token() {
	CharString token;
	uint8_t c = get_8();
	while (!eof_reached()) {
		// Space and all control bytes separate tokens. Leading ones are skipped, and the one that
		// ends a token is consumed: "  ab cd" yields "ab" and leaves the position at "c".
		if (c <= ' ') {
			if (token.length()) {
				break;
			}
		} else {
			token += char(c);
		}
		c = get_8();
	}
	return String::utf8(token.get_data(), token.length());
}

Vector<String> FileAccess::get_csv_line(const String &p_delim) {
	ERR_FAIL_COND_V(p_delim.length() != 1, Vector<String>());

	// A quoted field may hold line feeds: keep reading lines until the quotes balance.
	String line;
	// Counts quotes over all lines read so far. A doubled quote adds two and leaves the parity
	// alone, so an odd count means a field is still open.
	int qc = 0;
	do {
		if (eof_reached()) {
			break;
		}
		String l = get_line();
		for (int i = 0; i < l.length(); i++) {
			if (l[i] == '"') {
				qc++;
			}
		}
		line += l + "\n";
	} while (qc % 2);

	// Removes the line feed added after the last line; those between joined lines belong to the
	// quoted field.
	if (line.length()) {
		line = line.substr(0, line.length() - 1);
	}

	Vector<String> strings;
	const CharType delim = p_delim[0];
	bool in_quote = false;
	String current;
	for (int i = 0; i < line.length(); i++) {
		CharType c = line[i];
		if (!in_quote && c == delim) {
			strings.push_back(current);
			current = String();
		} else if (c == '"') {
			if (line[i + 1] == '"') {
				current += '"';
				i++;
			} else {
				in_quote = !in_quote;
			}
		} else {
			current += c;
		}
	}
	// The last field has no delimiter after it. A blank line therefore gives one empty field, not
	// an empty vector.
	strings.push_back(current);
	return strings;
}

String FileAccess::get_as_utf8_string() {
	uint64_t pos = get_position();
	uint64_t len = get_len();
	uint64_t remaining = pos < len ? len - pos : 0;
	// More than a String can index cannot be decoded in one piece.
	ERR_FAIL_COND_V(remaining > uint64_t(INT32_MAX - 1), String());
	Vector<uint8_t> source;
	if (source.resize(int(remaining) + 1) != OK) {
		return String();
	}
	uint8_t *w = source.ptrw();
	int64_t r = get_buffer(w, int64_t(remaining));
	ERR_FAIL_COND_V(r != int64_t(remaining), String());
	w[remaining] = 0;

	String s;
	if (s.parse_utf8(reinterpret_cast<const char *>(w))) {
		return String();
	}
	return s;
}

void FileAccess::store_string(const String &p_string) {
	if (p_string.length() == 0) {
		return;
	}
	CharString cs = p_string.utf8();
	store_buffer(reinterpret_cast<const uint8_t *>(cs.get_data()), cs.length());
}

void FileAccess::store_line(const String &p_line) {
	store_string(p_line);
	store_8('\n');
}

void FileAccess::store_csv_line(const Vector<String> &p_values, const String &p_delim) {
	ERR_FAIL_COND(p_delim.length() != 1);

	String line = "";
	for (int i = 0; i < p_values.size(); ++i) {
		String value = p_values[i];
		// These characters would otherwise split or end the field. For example, a"b is written as
		// "a""b", which get_csv_line() turns back into a"b.
		if (value.find("\"") != -1 || value.find(p_delim) != -1 || value.find("\n") != -1) {
			value = "\"" + value.replace("\"", "\"\"") + "\"";
		}
		if (i > 0) {
			line += p_delim;
		}
		line += value;
	}
	store_line(line);
}

void FileAccess::store_pascal_string(const String &p_string) {
	CharString cs = p_string.utf8();
	// The length counts UTF-8 bytes, not characters: "é" is stored as 2 followed by two bytes.
	store_32(uint32_t(cs.length()));
	store_buffer(reinterpret_cast<const uint8_t *>(cs.get_data()), cs.length());
}

String FileAccess::get_pascal_string() {
	uint32_t sl = get_32();
	// The length comes from the file: it must fit in what is left of it.
	uint64_t pos = get_position();
	uint64_t len = get_len();
	// pos is tested first because len - pos would wrap around if the position lay past the end.
	ERR_FAIL_COND_V(pos > len || sl > len - pos || sl > uint32_t(INT32_MAX - 1), String());
	CharString cs;
	if (cs.resize(int(sl) + 1) != OK) {
		return String();
	}
	int64_t r = get_buffer(reinterpret_cast<uint8_t *>(cs.ptrw()), sl);
	ERR_FAIL_COND_V(r != int64_t(sl), String());
	cs.ptrw()[sl] = 0;
	return String::utf8(cs.get_data(), int(sl));
}

// --- whole files -------------------------------------------------------------------------

// Hashing reads in large blocks; a read shorter than this ends the file.
static const int HASH_READ_SIZE = 32768;
static const int HASH_SHORT_READ = 4096;

// Feeds everything from the current position into a started context; finishing the context and
// deleting the file stay with the caller.
template <class Context>
static void hash_file(FileAccess *p_file, Context &r_ctx) {
	uint8_t step[HASH_READ_SIZE];
	while (true) {
		int64_t br = p_file->get_buffer(step, HASH_READ_SIZE);
		// A 40000-byte file reads as 32768, then 7232, then 0; the last read adds nothing and ends
		// the loop. A negative count must not reach the size_t cast.
		if (br > 0) {
			r_ctx.update(step, size_t(br));
		}
		if (br < HASH_SHORT_READ) {
			break;
		}
	}
}

String FileAccess::get_md5(const String &p_file) {
	FileAccess *f = open(p_file, READ);
	if (!f) {
		return String();
	}
	CryptoCore::MD5Context ctx;
	ctx.start();
	hash_file(f, ctx);
	uint8_t hash[16];
	ctx.finish(hash);
	memdelete(f);
	return String::hex_encode_buffer(hash, 16);
}

// One context runs through all files in order, so the result is the hash of their concatenated
// contents. A file that cannot be opened is skipped.
String FileAccess::get_multiple_md5(const Vector<String> &p_file) {
	CryptoCore::MD5Context ctx;
	ctx.start();
	for (int i = 0; i < p_file.size(); i++) {
		FileAccess *f = open(p_file[i], READ);
		ERR_CONTINUE(!f);
		hash_file(f, ctx);
		memdelete(f);
	}
	uint8_t hash[16];
	ctx.finish(hash);
	return String::hex_encode_buffer(hash, 16);
}

String FileAccess::get_sha256(const String &p_file) {
	FileAccess *f = open(p_file, READ);
	if (!f) {
		return String();
	}
	CryptoCore::SHA256Context ctx;
	ctx.start();
	hash_file(f, ctx);
	uint8_t hash[32];
	ctx.finish(hash);
	memdelete(f);
	return String::hex_encode_buffer(hash, 32);
}

Vector<uint8_t> FileAccess::get_file_as_array(const String &p_path, Error *r_error) {
	FileAccess *f = open(p_path, READ, r_error);
	if (!f) {
		if (r_error) {
			return Vector<uint8_t>();
		}
		ERR_EXPLAIN("Can't open file from path '" + p_path + "'.");
		ERR_FAIL_V(Vector<uint8_t>());
	}
	Vector<uint8_t> data;
	uint64_t len = f->get_len();
	// Vector sizes are int, so a longer file is refused before the cast could truncate its length.
	if (len > uint64_t(INT32_MAX) || data.resize(int(len)) != OK) {
		memdelete(f);
		if (r_error) {
			*r_error = ERR_OUT_OF_MEMORY;
		}
		ERR_FAIL_V(Vector<uint8_t>());
	}
	int64_t r = f->get_buffer(data.ptrw(), int64_t(len));
	memdelete(f);
	if (r < int64_t(len)) {
		// The file shrank while being read: keep what was there.
		data.resize(int(MAX(r, int64_t(0))));
	}
	return data;
}

String FileAccess::get_file_as_string(const String &p_path, Error *r_error) {
	Error err = OK;
	// Always passes its own error slot, so a failed open is not reported there and is reported
	// below only if the caller gave no r_error.
	Vector<uint8_t> array = get_file_as_array(p_path, &err);
	if (r_error) {
		*r_error = err;
	}
	if (err != OK) {
		if (r_error) {
			return String();
		}
		ERR_EXPLAIN("Can't get file as string from path '" + p_path + "'.");
		ERR_FAIL_V(String());
	}
	String ret;
	ret.parse_utf8(reinterpret_cast<const char *>(array.ptr()), array.size());
	return ret;
}
