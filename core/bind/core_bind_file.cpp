// _File: opening through the file layer and its compressed and encrypted
// wrappers, the checked reads of stored values, and the registration.
#include "core/bind/core_bind_file.h"

#include "core/class_db.h"
#include "core/io/compression.h"
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/marshalls.h"
#include "core/os/file_access.h"

// Gives scripts a single open file, f, which is null when nothing is open. The open methods close
// the previous file, then pass the new one, plain or wrapped for compression or encryption, to
// _adopt(), which also applies the byte order kept in eswap. Reads and writes then go through f,
// and without a file they report an error and return an empty or zero value. get_var() and
// store_var() build on the smaller calls, storing a 32-bit length and then the encoded bytes.
// Methods that take a path of their own, such as file_exists(), don't touch f.
#define FILE_MODE_CHECK(m_name) static_assert(int(_File::m_name) == int(FileAccess::m_name), "file modes are numbered alike");
// Mode values go to FileAccess as plain integers, with no translation table. A renumbered mode on
// either side stops the build here instead of opening files in the wrong mode.
FILE_MODE_CHECK(READ)
FILE_MODE_CHECK(WRITE)
FILE_MODE_CHECK(READ_WRITE)
FILE_MODE_CHECK(WRITE_READ)
#undef FILE_MODE_CHECK
#define FILE_COMPRESSION_CHECK(m_name, m_value) static_assert(int(_File::m_name) == m_value, "compression modes are numbered alike");
COMPRESSION_MODE_LIST(FILE_COMPRESSION_CHECK)
#undef FILE_COMPRESSION_CHECK

// Bytes between the position and the end; 0 past the end.
static uint64_t bytes_left(const FileAccess *p_file) {
	const uint64_t pos = p_file->get_position();
	const uint64_t len = p_file->get_len();
	// Both values are unsigned, so the comparison must come first: position 12 in a 10-byte file
	// would otherwise wrap to a huge count instead of giving 0.
	return pos < len ? len - pos : 0;
}

// Takes ownership of p_file and gives it the chosen byte order. The previous f is overwritten, not
// freed, so the caller must have closed it or handed it to a wrapper.
void _File::_adopt(FileAccess *p_file) {
	f = p_file;
	f->set_endian_swap(eswap);
}

// Writing modes empty the file on opening, so a key the wrapper would refuse is
// refused first, and WRITE_READ writes (reading would find the file just emptied).
static FileAccessEncrypted::Mode encrypted_mode(int p_mode_flags) {
	return (p_mode_flags == FileAccess::WRITE || p_mode_flags == FileAccess::WRITE_READ) ? FileAccessEncrypted::MODE_WRITE_AES256 : FileAccessEncrypted::MODE_READ;
}

Error _File::open_encrypted(const String &p_path, ModeFlags p_mode_flags, const PoolByteArray &p_key) {
	// AES-256 needs a 256-bit key, which is 32 bytes. As the check comes before open(), a wrong
	// size also leaves the file already open in place.
	ERR_FAIL_COND_V(p_key.size() != 32, ERR_INVALID_PARAMETER);
	Error err = open(p_path, p_mode_flags);
	if (err != OK) {
		return err;
	}
	// The wrapper takes a Vector, so the pool array is copied byte by byte. The inner block ends
	// the read access as soon as the copy is done.
	Vector<uint8_t> key;
	key.resize(p_key.size());
	{
		PoolByteArray::Read r = p_key.read();
		for (int i = 0; i < p_key.size(); i++) {
			key.ptrw()[i] = r[i];
		}
	}
	f->set_endian_swap(false); // the container's own fields are little-endian
	FileAccessEncrypted *fae = memnew(FileAccessEncrypted);
	err = fae->open_and_parse(f, key, encrypted_mode(p_mode_flags));
	// On failure f is still the plain file. The wrapper is deleted first, then close() frees the
	// plain file and nulls f, so is_open() is false afterwards.
	if (err != OK) {
		memdelete(fae);
		close();
		return err;
	}
	_adopt(fae); // which owns the plain file now
	return OK;
}

// Follows the steps of open_encrypted(), with the wrapper given the password in place of a key.
Error _File::open_encrypted_pass(const String &p_path, ModeFlags p_mode_flags, const String &p_pass) {
	Error err = open(p_path, p_mode_flags);
	if (err != OK) {
		return err;
	}
	// Off for the same reason as with a key. _adopt() later sets the script's choice on the
	// wrapper, so stored values are swapped but the container's fields are not.
	f->set_endian_swap(false);
	FileAccessEncrypted *fae = memnew(FileAccessEncrypted);
	err = fae->open_and_parse_password(f, p_pass, encrypted_mode(p_mode_flags));
	if (err != OK) {
		memdelete(fae);
		close();
		return err;
	}
	_adopt(fae);
	return OK;
}

Error _File::open_compressed(const String &p_path, ModeFlags p_mode_flags, CompressionMode p_compress_mode) {
	// Closing comes first, so even a refused compression mode leaves no file open.
	close();
	// Scripts can pass any integer as the mode. The bound relies on COMPRESSION_GZIP being the
	// highest one, so a mode added after it needs this line changed.
	ERR_FAIL_INDEX_V(int(p_compress_mode), int(COMPRESSION_GZIP) + 1, ERR_INVALID_PARAMETER);
	FileAccessCompressed *fac = memnew(FileAccessCompressed);
	fac->configure("ZCPF", Compression::Mode(p_compress_mode), 4096);
	// The wrapper opens the path itself, so no plain file passes through f. After a failure only
	// the wrapper has to be deleted, and f is still null from close().
	Error err = fac->reopen(p_path, p_mode_flags);
	if (err != OK) {
		memdelete(fac);
		return err;
	}
	_adopt(fac);
	return OK;
}

// The old file is closed before the new one is tried, so a failed open leaves nothing open.
// _Directory::open() differs here and keeps its old cursor.
Error _File::open(const String &p_path, ModeFlags p_mode_flags) {
	close();
	Error err = OK;
	FileAccess *opened = FileAccess::open(p_path, p_mode_flags, &err);
	if (opened) {
		_adopt(opened);
	}
	return err;
}

void _File::close() {
	if (f) {
		memdelete(f);
	}
	// Nulling f lets close() run again without a second delete, as happens when the destructor
	// follows an explicit close.
	f = nullptr;
}

bool _File::is_open() const {
	return f != nullptr;
}

String _File::get_path() const {
	ERR_FAIL_COND_V(!f, "");
	return f->get_path();
}

String _File::get_path_absolute() const {
	ERR_FAIL_COND_V(!f, "");
	return f->get_path_absolute();
}

void _File::seek(int64_t p_position) {
	ERR_FAIL_COND(!f);
	// Rejected before the cast, which would turn -1 into 18446744073709551615.
	ERR_FAIL_COND(p_position < 0);
	f->seek(uint64_t(p_position));
}

// Negative offsets are allowed here, since they count back from the end: -4 in a 10-byte file
// means position 6.
void _File::seek_end(int64_t p_position) {
	ERR_FAIL_COND(!f);
	f->seek_end(p_position);
}

int64_t _File::get_position() const {
	ERR_FAIL_COND_V(!f, 0);
	return int64_t(f->get_position());
}

int64_t _File::get_len() const {
	ERR_FAIL_COND_V(!f, 0);
	return int64_t(f->get_len());
}

bool _File::eof_reached() const {
	// Without a file the answer is false, so a script loop that waits for true needs a successful
	// open first.
	ERR_FAIL_COND_V(!f, false);
	return f->eof_reached();
}

// The 0 returned without a file looks the same as a stored 0. get_error() tells them apart, giving
// ERR_UNCONFIGURED when no file is open. The other numeric reads behave alike.
uint8_t _File::get_8() const {
	ERR_FAIL_COND_V(!f, 0);
	return f->get_8();
}

uint16_t _File::get_16() const {
	ERR_FAIL_COND_V(!f, 0);
	return f->get_16();
}

uint32_t _File::get_32() const {
	ERR_FAIL_COND_V(!f, 0);
	return f->get_32();
}

int64_t _File::get_64() const {
	ERR_FAIL_COND_V(!f, 0);
	// Keeps the bit pattern: eight 0xFF bytes come back as -1, which matches the cast in
	// store_64().
	return int64_t(f->get_64());
}

float _File::get_float() const {
	ERR_FAIL_COND_V(!f, 0);
	return f->get_float();
}

double _File::get_double() const {
	ERR_FAIL_COND_V(!f, 0);
	return f->get_double();
}

float _File::get_real() const {
	ERR_FAIL_COND_V(!f, 0);
	return f->get_real();
}

PoolByteArray _File::get_buffer(int p_length) const {
	PoolByteArray data;
	ERR_FAIL_COND_V(!f, data);
	ERR_FAIL_COND_V(p_length < 0, data);
	// No more than the file still holds: the result is cut to what was read anyway.
	const int64_t wanted = int64_t(p_length) < int64_t(bytes_left(f)) ? int64_t(p_length) : int64_t(bytes_left(f));
	// Covers a zero request as well as a position at or past the end, and returns before any
	// memory is asked for.
	if (wanted == 0) {
		return data;
	}
	// Asking for 100 bytes with 10 left allocates 10, so a huge request can't allocate more than
	// the file could fill.
	Error err = data.resize(int(wanted));
	ERR_FAIL_COND_V(err != OK, data);
	int64_t got;
	{
		PoolByteArray::Write w = data.write();
		got = f->get_buffer(w.ptr(), wanted);
	}
	// A short read trims the array to the bytes received, and a negative count gives an empty one.
	// The write access ended with the block above, because a pool array can't be resized while it
	// is held.
	if (got < wanted) {
		data.resize(got > 0 ? int(got) : 0);
	}
	return data;
}

String _File::get_line() const {
	ERR_FAIL_COND_V(!f, String());
	return f->get_line();
}

PoolStringArray _File::get_csv_line(const String &p_delim) const {
	ERR_FAIL_COND_V(!f, PoolStringArray());
	Vector<String> fields = f->get_csv_line(p_delim);
	PoolStringArray result;
	result.resize(fields.size());
	PoolStringArray::Write w = result.write();
	for (int i = 0; i < fields.size(); i++) {
		w[i] = fields[i];
	}
	return result;
}

String _File::get_as_text() const {
	ERR_FAIL_COND_V(!f, String());
	String text;
	// Reading starts at 0 wherever the position is, and the position is put back at the end, so
	// the call doesn't disturb a read in progress.
	const uint64_t original_pos = f->get_position();
	f->seek(0);
	String l = get_line();
	// Reaching the end means l already holds the last line, which is added after the loop without
	// a newline. "a\nb" adds "a\n" in the loop and then "b"; "a\n" adds "a\n" and then an empty
	// line, so no extra newline appears.
	while (!eof_reached()) {
		text += l + "\n";
		l = get_line();
	}
	text += l;
	f->seek(original_pos);
	return text;
}

String _File::get_md5(const String &p_path) const {
	return FileAccess::get_md5(p_path);
}

String _File::get_sha256(const String &p_path) const {
	return FileAccess::get_sha256(p_path);
}

bool _File::get_endian_swap() {
	return eswap;
}

void _File::set_endian_swap(bool p_swap) {
	// Remembered even with no file open, so it can be set before or after opening: _adopt()
	// applies it to each new file.
	eswap = p_swap;
	if (f) {
		f->set_endian_swap(p_swap);
	}
}

Error _File::get_error() const {
	// Having no file is an ordinary answer here, so it is returned without the error report the
	// other methods make.
	if (!f) {
		return ERR_UNCONFIGURED;
	}
	return f->get_error();
}

Variant _File::get_var(bool p_allow_objects) const {
	ERR_FAIL_COND_V(!f, Variant());
	// The length goes through the byte order setting, so read with the same endian_swap that
	// store_var() wrote with.
	uint32_t len = get_32();
	// A damaged length asks for at most what the file has left.
	const uint64_t left = bytes_left(f);
	const uint64_t readable = len < left ? len : left;
	// get_buffer() takes an int, hence the cap.
	PoolByteArray buff = get_buffer(readable > uint64_t(INT32_MAX) ? INT32_MAX : int(readable));
	// If the length says 4000000000 and 20 bytes are left, 20 are read, the sizes differ and the
	// result is NIL. Passing this test also proves that len fits the int cast below. The position
	// stays after the bytes read, even on failure.
	ERR_FAIL_COND_V((uint32_t)buff.size() != len, Variant());

	PoolByteArray::Read r = buff.read();
	Variant v;
	Error err = decode_variant(v, r.ptr(), int(len), nullptr, p_allow_objects);
	ERR_FAIL_COND_V(err != OK, Variant());
	return v;
}

void _File::store_8(uint8_t p_dest) {
	ERR_FAIL_COND(!f);
	f->store_8(p_dest);
}

void _File::store_16(uint16_t p_dest) {
	ERR_FAIL_COND(!f);
	f->store_16(p_dest);
}

void _File::store_32(uint32_t p_dest) {
	ERR_FAIL_COND(!f);
	f->store_32(p_dest);
}

void _File::store_64(int64_t p_dest) {
	ERR_FAIL_COND(!f);
	f->store_64(uint64_t(p_dest));
}

void _File::store_float(float p_dest) {
	ERR_FAIL_COND(!f);
	f->store_float(p_dest);
}

void _File::store_double(double p_dest) {
	ERR_FAIL_COND(!f);
	f->store_double(p_dest);
}

void _File::store_real(float p_real) {
	ERR_FAIL_COND(!f);
	f->store_real(p_real);
}

void _File::store_string(const String &p_string) {
	ERR_FAIL_COND(!f);
	f->store_string(p_string);
}

void _File::store_line(const String &p_string) {
	ERR_FAIL_COND(!f);
	f->store_line(p_string);
}

void _File::store_csv_line(const PoolStringArray &p_values, const String &p_delim) {
	ERR_FAIL_COND(!f);
	// The file layer wants a Vector, so the pool array is copied over; get_csv_line() does the
	// reverse.
	Vector<String> values;
	PoolStringArray::Read r = p_values.read();
	for (int i = 0; i < p_values.size(); i++) {
		values.push_back(r[i]);
	}
	f->store_csv_line(values, p_delim);
}

void _File::store_pascal_string(const String &p_string) {
	ERR_FAIL_COND(!f);
	f->store_pascal_string(p_string);
}

String _File::get_pascal_string() {
	ERR_FAIL_COND_V(!f, "");
	return f->get_pascal_string();
}

void _File::store_buffer(const PoolByteArray &p_buffer) {
	ERR_FAIL_COND(!f);
	const int len = p_buffer.size();
	if (len == 0) {
		return;
	}
	PoolByteArray::Read r = p_buffer.read();
	f->store_buffer(r.ptr(), len);
}

void _File::store_var(const Variant &p_var) {
	ERR_FAIL_COND(!f);
	int len = 0;
	// With no buffer, encode_variant() only measures, and len receives the size to allocate. The
	// second call fills the buffer.
	Error err = encode_variant(p_var, nullptr, len);
	ERR_FAIL_COND(err != OK);

	PoolByteArray buff;
	err = buff.resize(len);
	ERR_FAIL_COND(err != OK);
	{
		PoolByteArray::Write w = buff.write();
		err = encode_variant(p_var, w.ptr(), len);
	}
	// Checked before anything is written, so a failed encoding can't leave a length without its
	// bytes. A 12-byte encoding takes 16 bytes in the file, 4 of them for the length.
	ERR_FAIL_COND(err != OK);
	store_32(uint32_t(len));
	store_buffer(buff);
}

bool _File::file_exists(const String &p_name) const {
	return FileAccess::exists(p_name);
}

int64_t _File::get_modified_time(const String &p_file) const {
	return int64_t(FileAccess::get_modified_time(p_file));
}

_File::~_File() {
	close();
}

void _File::_bind_methods() {
	ClassDB::bind_method(D_METHOD("open_encrypted", "path", "mode_flags", "key"), &_File::open_encrypted);
	// Scripts use the longer name "open_encrypted_with_pass".
	ClassDB::bind_method(D_METHOD("open_encrypted_with_pass", "path", "mode_flags", "pass"), &_File::open_encrypted_pass);
	// The default is a bare 0, so it selects whichever compression mode has that value.
	ClassDB::bind_method(D_METHOD("open_compressed", "path", "mode_flags", "compression_mode"), &_File::open_compressed, DEFVAL(0));
	ClassDB::bind_method(D_METHOD("open", "path", "flags"), &_File::open);
	ClassDB::bind_method(D_METHOD("close"), &_File::close);
	ClassDB::bind_method(D_METHOD("get_path"), &_File::get_path);
	ClassDB::bind_method(D_METHOD("get_path_absolute"), &_File::get_path_absolute);
	ClassDB::bind_method(D_METHOD("is_open"), &_File::is_open);
	ClassDB::bind_method(D_METHOD("seek", "position"), &_File::seek);
	ClassDB::bind_method(D_METHOD("seek_end", "position"), &_File::seek_end, DEFVAL(0));
	ClassDB::bind_method(D_METHOD("get_position"), &_File::get_position);
	ClassDB::bind_method(D_METHOD("get_len"), &_File::get_len);
	ClassDB::bind_method(D_METHOD("eof_reached"), &_File::eof_reached);
	ClassDB::bind_method(D_METHOD("get_8"), &_File::get_8);
	ClassDB::bind_method(D_METHOD("get_16"), &_File::get_16);
	ClassDB::bind_method(D_METHOD("get_32"), &_File::get_32);
	ClassDB::bind_method(D_METHOD("get_64"), &_File::get_64);
	ClassDB::bind_method(D_METHOD("get_float"), &_File::get_float);
	ClassDB::bind_method(D_METHOD("get_double"), &_File::get_double);
	ClassDB::bind_method(D_METHOD("get_real"), &_File::get_real);
	ClassDB::bind_method(D_METHOD("get_buffer", "len"), &_File::get_buffer);
	ClassDB::bind_method(D_METHOD("get_line"), &_File::get_line);
	ClassDB::bind_method(D_METHOD("get_csv_line", "delim"), &_File::get_csv_line, DEFVAL(","));
	ClassDB::bind_method(D_METHOD("get_as_text"), &_File::get_as_text);
	ClassDB::bind_method(D_METHOD("get_md5", "path"), &_File::get_md5);
	ClassDB::bind_method(D_METHOD("get_sha256", "path"), &_File::get_sha256);
	ClassDB::bind_method(D_METHOD("get_endian_swap"), &_File::get_endian_swap);
	ClassDB::bind_method(D_METHOD("set_endian_swap", "enable"), &_File::set_endian_swap);
	ClassDB::bind_method(D_METHOD("get_error"), &_File::get_error);
	ClassDB::bind_method(D_METHOD("get_var", "allow_objects"), &_File::get_var, DEFVAL(false));

	ClassDB::bind_method(D_METHOD("store_8", "value"), &_File::store_8);
	ClassDB::bind_method(D_METHOD("store_16", "value"), &_File::store_16);
	ClassDB::bind_method(D_METHOD("store_32", "value"), &_File::store_32);
	ClassDB::bind_method(D_METHOD("store_64", "value"), &_File::store_64);
	ClassDB::bind_method(D_METHOD("store_float", "value"), &_File::store_float);
	ClassDB::bind_method(D_METHOD("store_double", "value"), &_File::store_double);
	ClassDB::bind_method(D_METHOD("store_real", "value"), &_File::store_real);
	ClassDB::bind_method(D_METHOD("store_buffer", "buffer"), &_File::store_buffer);
	ClassDB::bind_method(D_METHOD("store_line", "line"), &_File::store_line);
	ClassDB::bind_method(D_METHOD("store_csv_line", "values", "delim"), &_File::store_csv_line, DEFVAL(","));
	ClassDB::bind_method(D_METHOD("store_string", "string"), &_File::store_string);
	ClassDB::bind_method(D_METHOD("store_var", "value"), &_File::store_var);
	ClassDB::bind_method(D_METHOD("store_pascal_string", "string"), &_File::store_pascal_string);
	ClassDB::bind_method(D_METHOD("get_pascal_string"), &_File::get_pascal_string);

	ClassDB::bind_method(D_METHOD("file_exists", "path"), &_File::file_exists);
	ClassDB::bind_method(D_METHOD("get_modified_time", "file"), &_File::get_modified_time);

	// Bound after its setter and getter, which it finds by name.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "endian_swap"), "set_endian_swap", "get_endian_swap");

	// Makes the enum values available to scripts by name, for the flags and compression_mode
	// arguments above.
	BIND_ENUM_CONSTANT(READ);
	BIND_ENUM_CONSTANT(WRITE);
	BIND_ENUM_CONSTANT(READ_WRITE);
	BIND_ENUM_CONSTANT(WRITE_READ);

	BIND_ENUM_CONSTANT(COMPRESSION_FASTLZ);
	BIND_ENUM_CONSTANT(COMPRESSION_DEFLATE);
	BIND_ENUM_CONSTANT(COMPRESSION_ZSTD);
	BIND_ENUM_CONSTANT(COMPRESSION_GZIP);
}
