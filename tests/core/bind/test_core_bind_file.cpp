// File as a script sees it: round trips of every kind of value in every way of
// opening and both byte orders, damaged files read back with errors and no
// large allocation, and the reports of a file that is not open.
#include "core/os/memory.h"
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using BindTest::call;

namespace {

// The order matters. open_as derives the compression mode from the distance to FASTLZ, kind_names
// is indexed by these values, and the round-trip test treats everything after PLAIN up to GZIP as
// compressed.
enum OpenKind {
	PLAIN,
	FASTLZ,
	DEFLATE,
	ZSTD,
	GZIP,
	ENCRYPTED_KEY,
	ENCRYPTED_PASS,
};

// One name for each OpenKind, in the same order; a new kind needs its name at the same position.
const char *const kind_names[] = { "plain", "fastlz", "deflate", "zstd", "gzip", "encrypted key", "encrypted pass" };

constexpr int READ = 1;
constexpr int WRITE = 2;

// Builds the same 32-byte key on every call, so that a file written with it can be opened again.
// The values run from 3 to 220 (31 * 7 + 3), so none is cut by the cast.
PoolByteArray key_bytes() {
	PoolByteArray key;
	for (int i = 0; i < 32; i++) {
		key.push_back(uint8_t(i * 7 + 3));
	}
	return key;
}

String path_of(const TempDir &p_dir, const char *p_name) {
	return String::utf8((p_dir / p_name).c_str());
}

// Opens p_path through the script method that suits the kind and returns its error code. Writing
// and reading both go through here, so the key, password or mode is the same on both sides.
int open_as(const REF &p_file, OpenKind p_kind, const String &p_path, int p_mode) {
	switch (p_kind) {
		case PLAIN:
			return call(p_file, "open", { p_path, p_mode });
		case FASTLZ:
		case DEFLATE:
		case ZSTD:
		case GZIP:
			// FASTLZ gives 0, DEFLATE 1, ZSTD 2 and GZIP 3.
			return call(p_file, "open_compressed", { p_path, p_mode, int(p_kind) - int(FASTLZ) });
		case ENCRYPTED_KEY:
			return call(p_file, "open_encrypted", { p_path, p_mode, key_bytes() });
		case ENCRYPTED_PASS:
			return call(p_file, "open_encrypted_with_pass", { p_path, p_mode, "correct horse" });
	}
	// Reached only by a value outside the enum; it differs from OK, so the caller's assertion
	// fails.
	return -1;
}

// A nested value with non-ASCII text, a null inside an array and a packed array. It is built anew
// on each call, so the copy compared after reading shares nothing with the one stored. The
// fractions are exact in binary.
Variant sample_value() {
	Dictionary d;
	d["name"] = String::utf8("h\xc3\xa9ros");
	d["level"] = 12;
	d["ratio"] = 0.25;
	Array items;
	items.push_back(Vector2(1, 2));
	items.push_back(Color(0.5, 0.25, 1, 1));
	items.push_back(Variant());
	d["items"] = items;
	PoolIntArray ints;
	ints.push_back(-7);
	d["ints"] = ints;
	return d;
}

PoolByteArray bytes_of(std::initializer_list<int> p_bytes) {
	PoolByteArray b;
	for (int v : p_bytes) {
		b.push_back(uint8_t(v));
	}
	return b;
}

// Stores one value of each kind in a fixed order. The file holds no marks between them, so
// read_everything has to ask for the same kinds in the same order; change both together.
void write_everything(const REF &p_file) {
	call(p_file, "store_8", { 0xAB });
	call(p_file, "store_16", { 0xBEEF });
	// The value is above the largest signed 32-bit integer, so it is passed as 64 bits to stay
	// positive.
	call(p_file, "store_32", { int64_t(0xDEADBEEF) });
	call(p_file, "store_64", { int64_t(-2) });
	// 1.5, -2.25 and 3.5 are exact even in single precision, so the reader can compare for
	// equality.
	call(p_file, "store_float", { 1.5 });
	call(p_file, "store_double", { -2.25 });
	call(p_file, "store_real", { 3.5 });
	// store_string adds no line end. The next store_line continues the same line, and one get_line
	// later returns both as "h\xc3\xa9llo line".
	call(p_file, "store_string", { String::utf8("h\xc3\xa9llo") });
	call(p_file, "store_line", { " line" });
	PoolStringArray csv;
	csv.push_back("a");
	// The fields cover a plain word, one holding the default delimiter and one holding a quote.
	csv.push_back("b,c");
	csv.push_back("q\"d");
	call(p_file, "store_csv_line", { csv });
	// The same fields with another delimiter: here the comma in "b,c" is ordinary text, and the
	// reader has to name ";" too.
	call(p_file, "store_csv_line", { csv, ";" });
	call(p_file, "store_pascal_string", { String::utf8("pascal \xe2\x9c\x93") });
	call(p_file, "store_buffer", { bytes_of({ 1, 2, 3 }) });
	call(p_file, "store_var", { sample_value() });
	call(p_file, "store_line", { "last" });
}

// Reads back what write_everything stored and leaves the position past the end. An ASSERT that
// fails here leaves only this function; the calling test goes on.
void read_everything(const REF &p_file) {
	EXPECT_EQ(int(call(p_file, "get_8")), 0xAB);
	EXPECT_EQ(int(call(p_file, "get_16")), 0xBEEF);
	// Read as 64 bits, since 0xDEADBEEF would turn negative in an int.
	EXPECT_EQ(int64_t(call(p_file, "get_32")), int64_t(0xDEADBEEF));
	EXPECT_EQ(int64_t(call(p_file, "get_64")), -2);
	EXPECT_EQ(double(call(p_file, "get_float")), 1.5);
	EXPECT_EQ(double(call(p_file, "get_double")), -2.25);
	EXPECT_EQ(double(call(p_file, "get_real")), 3.5);
	EXPECT_EQ(BindTest::text(call(p_file, "get_line")), "h\xc3\xa9llo line");
	PoolStringArray csv = call(p_file, "get_csv_line");
	ASSERT_EQ(csv.size(), 3);
	EXPECT_EQ(csv[1], "b,c");
	EXPECT_EQ(csv[2], "q\"d");
	csv = call(p_file, "get_csv_line", { ";" });
	ASSERT_EQ(csv.size(), 3);
	EXPECT_EQ(csv[1], "b,c");
	EXPECT_EQ(BindTest::text(call(p_file, "get_pascal_string")), "pascal \xe2\x9c\x93");
	PoolByteArray buf = call(p_file, "get_buffer", { 3 });
	ASSERT_EQ(buf.size(), 3);
	EXPECT_EQ(buf[2], 3);
	Variant v = call(p_file, "get_var");
	EXPECT_TRUE(variant_same(v, sample_value(), true)) << BindTest::text(v);
	EXPECT_EQ(BindTest::text(call(p_file, "get_line")), "last");
	// Having read the last byte is not yet the end of the file. The flag is set by the next read,
	// which finds nothing.
	EXPECT_FALSE(bool(call(p_file, "eof_reached")));
	call(p_file, "get_8");
	EXPECT_TRUE(bool(call(p_file, "eof_reached")));
}

// The first seven logical bytes: store_8, then store_16 and store_32 in the file's byte order.
std::string leading_bytes(bool p_swap) {
	// 0xBEEF is EF BE in little-endian order and BE EF when swapped; 0xDEADBEEF is EF BE AD DE or
	// DE AD BE EF. The single byte AB is the same in both.
	return p_swap ? std::string("\xAB\xBE\xEF\xDE\xAD\xBE\xEF", 7) : std::string("\xAB\xEF\xBE\xEF\xBE\xAD\xDE", 7);
}

} // namespace

TEST(FileBind, RoundTripsInEveryModeAndByteOrder) {
	TempDir dir;
	const String path = path_of(dir, "data.bin");
	// Seven kinds in two byte orders make 14 round trips, all over the same path.
	for (int kind = PLAIN; kind <= ENCRYPTED_PASS; kind++) {
		for (bool swap : { false, true }) {
			SCOPED_TRACE(std::string(kind_names[kind]) + (swap ? ", big-endian" : ", little-endian"));
			REF f = BindTest::make("_File");
			f->set("endian_swap", swap); // set before opening: applies to the file opened
			ASSERT_EQ(open_as(f, OpenKind(kind), path, WRITE), int(OK));
			EXPECT_TRUE(bool(call(f, "is_open")));
			write_everything(f);
			// The file has to be closed before it is opened for reading, so that everything stored
			// has reached it.
			call(f, "close");
			EXPECT_FALSE(bool(call(f, "is_open")));

			// The same object is opened again, and its swap flag is not set a second time.
			ASSERT_EQ(open_as(f, OpenKind(kind), path, READ), int(OK));
			read_everything(f);

			// The byte order reached the bytes themselves, whatever wraps them.
			call(f, "seek", { 0 });
			std::string lead;
			for (int i = 0; i < 7; i++) {
				// get_8 returns the logical bytes, after any decompression or decryption, so the
				// same seven are expected for every kind.
				lead += char(int(call(f, "get_8")));
			}
			EXPECT_EQ(lead, leading_bytes(swap));
			call(f, "close");

			// The containers keep their own little-endian headers.
			const std::string raw = dir.read("data.bin");
			if (kind == PLAIN) {
				EXPECT_EQ(raw.substr(0, 7), leading_bytes(swap));
			} else if (kind <= GZIP) {
				// The magic is followed by the mode in four little-endian bytes, so ZSTD gives 02
				// 00 00 00 whether or not swapping is on.
				EXPECT_EQ(raw.substr(0, 8), std::string("ZCPF", 4) + char(kind - FASTLZ) + std::string(3, '\0'));
			} else {
				// The length is given because the text holds zero bytes; without it the string
				// would end after \x01.
				EXPECT_EQ(raw.substr(0, 8), std::string("ZVEC\x01\x00\x00\x00", 8));
			}
		}
	}
}

TEST(FileBind, EndianSwapOnAnOpenFileAndReopening) {
	TempDir dir;
	REF f = BindTest::make("_File");
	ASSERT_EQ(int(call(f, "open", { path_of(dir, "a.bin"), WRITE })), int(OK));
	call(f, "store_16", { 0x0102 });
	// Changes the order in the middle of the file. Bytes already stored stay as they are, so a.bin
	// holds 02 01 from the first call and 01 02 from the second.
	call(f, "set_endian_swap", { true });
	EXPECT_TRUE(bool(f->get("endian_swap")));
	call(f, "store_16", { 0x0102 });
	// Opening another file closes (and so completes) the first.
	ASSERT_EQ(int(call(f, "open", { path_of(dir, "b.bin"), WRITE })), int(OK));
	// Read while f is already on b.bin; all four bytes being there shows that the first file was
	// completed.
	EXPECT_EQ(dir.read("a.bin"), std::string("\x02\x01\x01\x02", 4));
	call(f, "store_16", { 0x0102 }); // the flag stays with the object
	call(f, "close");
	EXPECT_EQ(dir.read("b.bin"), std::string("\x01\x02", 2));

	// A mode that is not accepted is told apart from a file that is missing, and neither failure
	// leaves the object open.
	EXPECT_EQ(int(call(f, "open", { path_of(dir, "a.bin"), 5 })), int(ERR_INVALID_PARAMETER));
	EXPECT_EQ(int(call(f, "open", { path_of(dir, "missing.bin"), READ })), int(ERR_FILE_CANT_OPEN));
	EXPECT_FALSE(bool(call(f, "is_open")));
	{
		ErrorCapture errors;
		// 9 is not a compression mode. It is refused before anything is created, which the check
		// for c.bin below confirms.
		EXPECT_EQ(int(call(f, "open_compressed", { path_of(dir, "c.bin"), WRITE, 9 })), int(ERR_INVALID_PARAMETER));
		EXPECT_EQ(errors.count(), 1u);
	}
	EXPECT_FALSE(dir.exists("c.bin"));
}

TEST(FileBind, EncryptedFilesRefuseWrongKeysAndTamperedBytes) {
	TempDir dir;
	const String path = path_of(dir, "secret.bin");
	REF f = BindTest::make("_File");
	ASSERT_EQ(open_as(f, ENCRYPTED_PASS, path, WRITE), int(OK));
	call(f, "store_string", { "the treasure is under the tree" });
	call(f, "close");

	ErrorCapture errors;
	// A wrong password is noticed while opening, so the script never gets to read wrongly
	// decrypted data.
	EXPECT_EQ(int(call(f, "open_encrypted_with_pass", { path, READ, "wrong" })), int(ERR_FILE_CORRUPT));
	EXPECT_FALSE(bool(call(f, "is_open")));
	// A key of three bytes is a bad argument, reported differently from a key that does not fit
	// the file.
	EXPECT_EQ(int(call(f, "open_encrypted", { path, READ, bytes_of({ 1, 2, 3 }) })), int(ERR_INVALID_PARAMETER));
	EXPECT_FALSE(bool(call(f, "is_open")));

	std::string raw = dir.read("secret.bin");
	// Flips one bit of the last byte. The password used next is the right one, so the refusal
	// comes from the changed content.
	raw[raw.size() - 1] ^= 1;
	dir.write("secret.bin", raw);
	EXPECT_EQ(open_as(f, ENCRYPTED_PASS, path, READ), int(ERR_FILE_CORRUPT));
	EXPECT_FALSE(bool(call(f, "is_open")));
}

TEST(FileBind, DamagedLengthsCostAReportNotAnAllocation) {
	TempDir dir;
	// The first four bytes of each row are a little-endian length. 40 00 00 00 asks for 64 bytes
	// where 16 follow, so the length check stops it. 08 00 00 00 matches the 8 bytes that follow,
	// so reading succeeds and decoding fails. A null message means that any report will do.
	struct Case {
		const char *what;
		std::string bytes;
		const char *method;
		const char *message;
	} cases[] = {
		{ "value length near 4 GiB", std::string("\xFF\xFF\xFF\xFF", 4) + std::string(8, 'x'), "get_var",
				"Condition ' (uint32_t)buff.size() != len ' is true. returned: Variant()" },
		{ "value length past the end", std::string("\x40\x00\x00\x00", 4) + std::string(16, '\0'), "get_var",
				"Condition ' (uint32_t)buff.size() != len ' is true. returned: Variant()" },
		{ "value bytes that decode to nothing", std::string("\x08\x00\x00\x00", 4) + std::string("\xEE\x00\x00\x00\x00\x00\x00\x00", 8),
				"get_var", "Condition ' err != OK ' is true. returned: Variant()" },
		{ "empty value", std::string("\x00\x00\x00\x00", 4), "get_var", "Condition ' err != OK ' is true. returned: Variant()" },
		{ "string length near 4 GiB", std::string("\xF0\xFF\xFF\xFF", 4) + "abcd", "get_pascal_string", nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		dir.write("bad.bin", c.bytes);
		REF f = BindTest::make("_File");
		ASSERT_EQ(int(call(f, "open", { path_of(dir, "bad.bin"), READ })), int(OK));
		// Taken after opening, so the file's own buffers are not counted. The peak never falls, so
		// a large buffer that was freed again would still show.
		const uint64_t peak_before = Memory::get_mem_max_usage();
		ErrorCapture errors;
		Variant v = call(f, c.method);
		// The limit is 1 MiB, far below the near 4 GiB that the damaged lengths ask for.
		EXPECT_LT(Memory::get_mem_max_usage() - peak_before, uint64_t(1) << 20);
		// get_var fails with a null value, get_pascal_string with an empty string.
		EXPECT_TRUE(v.get_type() == Variant::NIL || v == Variant(String())) << BindTest::text(v);
		ASSERT_GE(errors.count(), 1u);
		if (c.message) {
			EXPECT_TRUE(errors.has(c.message)) << errors.message();
		}
	}

	// A length asked of get_buffer is cut to what the file holds, before allocating.
	dir.write("short.bin", "0123456789");
	REF f = BindTest::make("_File");
	ASSERT_EQ(int(call(f, "open", { path_of(dir, "short.bin"), READ })), int(OK));
	const uint64_t peak_before = Memory::get_mem_max_usage();
	// Asks for almost 2 GiB from a file of 10 bytes.
	PoolByteArray all = call(f, "get_buffer", { 0x7FFFFFFF });
	EXPECT_LT(Memory::get_mem_max_usage() - peak_before, uint64_t(1) << 20);
	EXPECT_EQ(all.size(), 10);
	// The read above left the position at the end, so nothing remains to be returned.
	EXPECT_EQ(PoolByteArray(call(f, "get_buffer", { 4 })).size(), 0);
}

TEST(FileBind, DamagedValuesInsideCompressedFiles) {
	// The bound holds for the logical length of a wrapped file too.
	TempDir dir;
	const String path = path_of(dir, "packed.bin");
	REF f = BindTest::make("_File");
	// Mode 2 is ZSTD, the same number open_as derives for it.
	ASSERT_EQ(int(call(f, "open_compressed", { path, WRITE, 2 })), int(OK));
	// Stands where get_var expects its length: it claims nearly 4 GiB, while only the four bytes
	// of "tail" follow.
	call(f, "store_32", { int64_t(0xFFFFFF00) });
	call(f, "store_string", { "tail" });
	call(f, "close");
	ASSERT_EQ(int(call(f, "open_compressed", { path, READ, 2 })), int(OK));
	const uint64_t peak_before = Memory::get_mem_max_usage();
	ErrorCapture errors;
	// The length has to be compared with the unpacked size, since the size on disk says nothing
	// about how much can be read.
	EXPECT_EQ(call(f, "get_var").get_type(), Variant::NIL);
	EXPECT_LT(Memory::get_mem_max_usage() - peak_before, uint64_t(1) << 20);
	EXPECT_TRUE(errors.has("Condition ' (uint32_t)buff.size() != len ' is true. returned: Variant()"));
}

TEST(FileBind, StoredObjectsDecodeOnlyWhenAsked) {
	TempDir dir;
	const String path = path_of(dir, "object.bin");
	REF result = BindTest::make("JSONParseResult");
	result->set("error_line", 77);
	result->set("error_string", "kept");
	REF f = BindTest::make("_File");
	ASSERT_EQ(int(call(f, "open", { path, WRITE })), int(OK));
	call(f, "store_var", { result });
	// Stored twice because a refused get_var still moves past its value; the second read needs a
	// copy of its own.
	call(f, "store_var", { result });
	call(f, "close");

	ASSERT_EQ(int(call(f, "open", { path, READ })), int(OK));
	{
		ErrorCapture errors;
		// Without the argument an object is refused as a value that cannot be decoded, and the
		// script gets null.
		EXPECT_EQ(call(f, "get_var").get_type(), Variant::NIL);
		EXPECT_TRUE(errors.has("Condition ' err != OK ' is true. returned: Variant()"));
	}
	// Starts at the second copy. Passing true allows objects, and this one comes back with its
	// class and properties.
	Variant obj = call(f, "get_var", { true });
	ASSERT_EQ(obj.get_type(), Variant::OBJECT);
	// Borrowed from obj, which has to stay alive while o is used.
	Object *o = obj;
	ASSERT_NE(o, nullptr);
	EXPECT_EQ(o->get_class(), "JSONParseResult");
	EXPECT_EQ(int(o->get("error_line")), 77);
	EXPECT_EQ(BindTest::text(o->get("error_string")), "kept");
}

TEST(FileBind, TextHelpersAndWholeFileQueries) {
	TempDir dir;
	// Mixes both line endings and leaves the last line without one. The size is 6 + 8 + 5 = 19
	// bytes, as get_len reports below.
	dir.write("text.txt", "first\nsecond\r\nthird");
	const String path = path_of(dir, "text.txt");
	REF f = BindTest::make("_File");
	ASSERT_EQ(int(call(f, "open", { path, READ })), int(OK));
	// A position inside the first line shows two things at once: get_as_text still starts from the
	// beginning, and it puts the position back.
	call(f, "seek", { 3 });
	EXPECT_EQ(BindTest::text(call(f, "get_as_text")), "first\nsecond\nthird");
	EXPECT_EQ(int64_t(call(f, "get_position")), 3); // kept
	EXPECT_EQ(int64_t(call(f, "get_len")), 19);
	// 19 - 5 = 14, where "third" begins. get_line returns it although no line end follows.
	call(f, "seek_end", { -5 });
	EXPECT_EQ(BindTest::text(call(f, "get_line")), "third");
	EXPECT_EQ(BindTest::text(call(f, "get_path")), BindTest::text(path));
	{
		ErrorCapture errors;
		// A negative length is refused with a report and an empty array, unlike one that is too
		// large, which is cut to fit.
		EXPECT_EQ(PoolByteArray(call(f, "get_buffer", { -1 })).size(), 0);
		EXPECT_EQ(errors.message(), "Condition ' p_length < 0 ' is true. returned: data");
	}
	// Closed first, so the queries below can rely only on the path they are given.
	call(f, "close");

	dir.write("abc.txt", "abc");
	const String abc = path_of(dir, "abc.txt");
	// Whole-file queries need no open file.
	EXPECT_EQ(BindTest::text(call(f, "get_md5", { abc })), "900150983cd24fb0d6963f7d28e17f72");
	// This digest and the MD5 above are the well-known results for the text "abc".
	EXPECT_EQ(BindTest::text(call(f, "get_sha256", { abc })), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	EXPECT_TRUE(bool(call(f, "file_exists", { abc })));
	EXPECT_FALSE(bool(call(f, "file_exists", { path_of(dir, "nope") })));
	EXPECT_GT(int64_t(call(f, "get_modified_time", { abc })), 1500000000);
}

TEST(FileBind, AClosedFileReportsAndReturnsNeutralValues) {
	// The expected value has the type the method normally returns, so a script that ignores the
	// report still gets something it can use. Methods that return nothing give a null Variant.
	struct Case {
		const char *method;
		std::vector<Variant> args;
		const char *message;
		Variant expected;
	} cases[] = {
		{ "get_8", {}, "Condition ' !f ' is true. returned: 0", 0 },
		{ "get_32", {}, "Condition ' !f ' is true. returned: 0", 0 },
		{ "get_double", {}, "Condition ' !f ' is true. returned: 0", 0.0 },
		{ "get_position", {}, "Condition ' !f ' is true. returned: 0", 0 },
		{ "get_len", {}, "Condition ' !f ' is true. returned: 0", 0 },
		{ "eof_reached", {}, "Condition ' !f ' is true. returned: false", false },
		{ "get_line", {}, "Condition ' !f ' is true. returned: String()", String() },
		{ "get_as_text", {}, "Condition ' !f ' is true. returned: String()", String() },
		{ "get_path", {}, "Condition ' !f ' is true. returned: \"\"", String() },
		{ "get_pascal_string", {}, "Condition ' !f ' is true. returned: \"\"", String() },
		{ "get_buffer", { 4 }, "Condition ' !f ' is true. returned: data", PoolByteArray() },
		{ "get_csv_line", {}, "Condition ' !f ' is true. returned: PoolStringArray()", PoolStringArray() },
		{ "get_var", {}, "Condition ' !f ' is true. returned: Variant()", Variant() },
		{ "store_8", { 1 }, "Condition ' !f ' is true.", Variant() },
		{ "store_line", { "x" }, "Condition ' !f ' is true.", Variant() },
		{ "store_var", { 1 }, "Condition ' !f ' is true.", Variant() },
		{ "seek", { 0 }, "Condition ' !f ' is true.", Variant() },
	};
	// Never opened, and no row opens it, so the rows do not depend on their order.
	REF f = BindTest::make("_File");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		// Ends with the row, so each count starts from zero.
		ErrorCapture errors;
		Variant v = call(f.ptr(), c.method, c.args);
		EXPECT_TRUE(variant_same(v, c.expected)) << BindTest::text(v);
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), c.message);
	}
	// These two queries are meant for a closed file as well: they answer with the state and report
	// nothing.
	ErrorCapture none;
	EXPECT_EQ(int(call(f, "get_error")), int(ERR_UNCONFIGURED));
	EXPECT_FALSE(bool(call(f, "is_open")));
	EXPECT_EQ(none.count(), 0u);
}
