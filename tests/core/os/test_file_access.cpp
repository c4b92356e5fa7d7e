#include "core/crypto_core.h"
#include "core/os/file_access.h"
#include "core/os/packed_file_index.h"
#include "core/os/project_paths.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

String path_of(const TempDir &p_dir, const char *p_name) {
	return String::utf8((p_dir / p_name).c_str());
}

// The std::string is built from a C string, so text after an embedded NUL byte would be lost. The
// copy is made before the temporary UTF-8 buffer dies.
std::string to_std(const String &p_str) {
	return p_str.utf8().get_data();
}

// Writes through a callback and returns the file's bytes.
template <class F>
std::string written_bytes(const TempDir &p_dir, bool p_swap, F p_write) {
	// Each call starts out.bin afresh, so the bytes returned belong to this call alone. The file
	// stays behind, and a test may reopen it to read back what it wrote.
	FileAccessRef f = FileAccess::open(path_of(p_dir, "out.bin"), FileAccess::WRITE);
	EXPECT_TRUE(bool(f));
	f->set_endian_swap(p_swap);
	p_write(f.get());
	// Output may still sit in a buffer; closing gets it to disk before the file is read back.
	f->close();
	return p_dir.read("out.bin");
}

// The caller owns the returned object. A second call in the same test rewrites in.bin, so be done
// with the earlier reader first.
FileAccess *open_bytes(const TempDir &p_dir, const std::string &p_bytes) {
	p_dir.write("in.bin", p_bytes);
	return FileAccess::open(path_of(p_dir, "in.bin"), FileAccess::READ);
}

} // namespace

// Without the swap flag the least significant byte comes first: 0x0102 is stored as 02 01. Floats
// follow the same rule through their bit pattern: 1.0f is 0x3f800000, stored as 00 00 80 3f, or as
// 3f 80 00 00 when swapped.
TEST(FileAccess, MultiByteValuesFollowTheEndianSwapFlag) {
	TempDir dir;
	struct Case {
		const char *name;
		bool swap;
		void (*store)(FileAccess *);
		// Built with an explicit length, because several expected values contain NUL bytes that
		// would end a C string early.
		std::string bytes;
	} cases[] = {
		{ "16 little", false, [](FileAccess *f) { f->store_16(0x0102); }, std::string("\x02\x01", 2) },
		{ "16 big", true, [](FileAccess *f) { f->store_16(0x0102); }, std::string("\x01\x02", 2) },
		{ "32 little", false, [](FileAccess *f) { f->store_32(0x01020304); }, std::string("\x04\x03\x02\x01", 4) },
		{ "32 big", true, [](FileAccess *f) { f->store_32(0x01020304); }, std::string("\x01\x02\x03\x04", 4) },
		{ "64 little", false, [](FileAccess *f) { f->store_64(0x0102030405060708ull); }, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) },
		{ "64 big", true, [](FileAccess *f) { f->store_64(0x0102030405060708ull); }, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) },
		{ "float", false, [](FileAccess *f) { f->store_float(1.0f); }, std::string("\x00\x00\x80\x3f", 4) },
		{ "float big", true, [](FileAccess *f) { f->store_float(1.0f); }, std::string("\x3f\x80\x00\x00", 4) },
		{ "double", false, [](FileAccess *f) { f->store_double(-2.0); }, std::string("\x00\x00\x00\x00\x00\x00\x00\xc0", 8) },
		{ "real is 32-bit", false, [](FileAccess *f) { f->store_real(0.5f); }, std::string("\x00\x00\x00\x3f", 4) },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(written_bytes(dir, c.swap, c.store), c.bytes) << c.name;
	}

	// Reading back in both byte orders.
	for (bool swap : { false, true }) {
		FileAccessRef w = FileAccess::open(path_of(dir, "rt.bin"), FileAccess::WRITE);
		w->set_endian_swap(swap);
		// One leading byte pushes the wider values to the odd offsets 1, 3, 7, 15 and 19, so none
		// of them is aligned.
		w->store_8(0xAB);
		w->store_16(0xBEEF);
		w->store_32(0xDEADBEEF);
		w->store_64(0x0123456789ABCDEFull);
		w->store_float(-3.25f);
		w->store_double(1e300);
		w->close();

		FileAccessRef r = FileAccess::open(path_of(dir, "rt.bin"), FileAccess::READ);
		r->set_endian_swap(swap);
		EXPECT_EQ(r->get_8(), 0xAB);
		EXPECT_EQ(r->get_16(), 0xBEEF);
		EXPECT_EQ(r->get_32(), 0xDEADBEEFu);
		EXPECT_EQ(r->get_64(), 0x0123456789ABCDEFull);
		EXPECT_EQ(r->get_float(), -3.25f);
		EXPECT_EQ(r->get_double(), 1e300);
		// All the bytes have been consumed, but the flag is raised only by a read that goes past
		// the last one.
		EXPECT_FALSE(r->eof_reached());
		// 1 + 2 + 4 + 8 + 4 + 8 = 27, so no padding was written between the values.
		EXPECT_EQ(r->get_len(), 27u);
	}
}

TEST(FileAccess, EndOfFileAndSeeking) {
	TempDir dir;
	FileAccessRef f = open_bytes(dir, "xy");
	ASSERT_TRUE(bool(f));
	EXPECT_EQ(f->get_8(), 'x');
	EXPECT_EQ(f->get_8(), 'y');
	EXPECT_FALSE(f->eof_reached());
	// The 0 returned here looks like a genuine zero byte; only eof_reached or get_error tells the
	// two apart.
	EXPECT_EQ(f->get_8(), 0);
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);

	f->seek_end(-1); // does not reset the error
	EXPECT_TRUE(f->eof_reached());
	// The flag that is still set does not block reading: offset 2 - 1 = 1 delivers the second
	// byte.
	EXPECT_EQ(f->get_8(), 'y');

	f->seek(0); // does
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_position(), 0u);

	uint8_t buf[8];
	// A short read returns the number of bytes obtained, 2 of the 8 requested, and the shortfall
	// sets the end-of-file flag.
	EXPECT_EQ(f->get_buffer(buf, 8), 2);
	EXPECT_TRUE(f->eof_reached());
	// Only two bytes are compared, since the rest of buf was never given a value.
	EXPECT_EQ(memcmp(buf, "xy", 2), 0);
}

// Directories are refused for reading and for writing, READ_WRITE does not create a missing file,
// and WRITE does not create missing parent directories. Flag values that are no valid mode get an
// error code of their own, even though the file exists.
TEST(FileAccess, OpenErrors) {
	TempDir dir;
	dir.write("a.txt", "a");
	dir.mkdir("sub");
	struct Case {
		const char *name;
		// A plain int, so that values such as 0 and 5 can be passed.
		int flags;
		Error expected;
	} cases[] = {
		{ "sub", FileAccess::READ, ERR_FILE_CANT_OPEN },
		{ "sub", FileAccess::WRITE, ERR_FILE_CANT_OPEN },
		{ "a.txt", 5, ERR_INVALID_PARAMETER },
		{ "a.txt", 0, ERR_INVALID_PARAMETER },
		{ "missing.txt", FileAccess::READ, ERR_FILE_CANT_OPEN },
		{ "missing.txt", FileAccess::READ_WRITE, ERR_FILE_CANT_OPEN },
		{ "no/such/dir.txt", FileAccess::WRITE, ERR_FILE_CANT_OPEN },
		{ "a.txt", FileAccess::READ_WRITE, OK },
	};
	for (const Case &c : cases) {
		// FAILED appears in no expected column, so an open that left err untouched would be
		// noticed, in the OK case as well.
		Error err = FAILED;
		FileAccess *f = FileAccess::open(path_of(dir, c.name), c.flags, &err);
		EXPECT_EQ(err, c.expected) << c.name << " " << c.flags;
		EXPECT_EQ(f != nullptr, c.expected == OK) << c.name;
		if (f) {
			// open hands over ownership, and this raw pointer has no FileAccessRef to release it.
			memdelete(f);
		}
	}
	EXPECT_EQ(dir.read("a.txt"), "a"); // READ_WRITE does not truncate
}

TEST(FileAccess, ClosedFileReportsAndReturnsFallbacks) {
	TempDir dir;
	FileAccessRef f = open_bytes(dir, "abc");
	f->close();
	EXPECT_FALSE(f->is_open());
	ErrorCapture cap;
	uint8_t b;
	EXPECT_EQ(f->get_8(), 0);
	// A closed file gives -1, which differs from the count of zero or more that a read at the end
	// of an open file gives.
	EXPECT_EQ(f->get_buffer(&b, 1), -1);
	EXPECT_EQ(f->get_len(), 0u);
	f->store_8(1);
	// One report for each of the four calls, in call order. Index 0 therefore belongs to get_8,
	// whose report names the fallback value, and index 3 to store_8, which has no value to return.
	EXPECT_EQ(cap.count(), 4u);
	EXPECT_EQ(cap.reports[0].code, "Condition ' !f ' is true. returned: 0");
	EXPECT_EQ(cap.reports[3].code, "Condition ' !f ' is true.");
}

TEST(FileAccess, LinesAndTokens) {
	TempDir dir;
	// The length 25 is spelled out because the embedded NUL would otherwise end the text after
	// "nul".
	FileAccessRef f = open_bytes(dir, std::string("a\r\nb\n\xc3\xa9t\xc3\xa9\nnul\0after\nlast", 25));
	// The carriage return is removed together with the line feed.
	EXPECT_EQ(to_std(f->get_line()), "a");
	EXPECT_EQ(to_std(f->get_line()), "b");
	EXPECT_EQ(f->get_line(), String::utf8("\xc3\xa9t\xc3\xa9"));
	EXPECT_EQ(to_std(f->get_line()), "nul"); // a NUL byte ends a line too
	EXPECT_EQ(to_std(f->get_line()), "after");
	EXPECT_EQ(to_std(f->get_line()), "last"); // no line feed: returned whole
	EXPECT_TRUE(f->eof_reached());
	// An empty result is also what a blank line would give, so a reading loop has to test
	// eof_reached and not the text.
	EXPECT_EQ(to_std(f->get_line()), "");

	// Leading blanks are skipped and a run of separators counts as one, so the two line feeds and
	// the space before "three" yield no empty token. An empty token appears only once the input is
	// used up.
	FileAccessRef t = open_bytes(dir, "  one\ttwo\n\n three");
	EXPECT_EQ(to_std(t->get_token()), "one");
	EXPECT_EQ(to_std(t->get_token()), "two");
	EXPECT_EQ(to_std(t->get_token()), "three");
	EXPECT_EQ(to_std(t->get_token()), "");
}

// Inside quotes a delimiter or line feed is data, and a doubled quote stands for one quote. The
// doubling is also undone in an unquoted field: q""q is read as q"q. An empty file still gives one
// empty field, and a delimiter before the line end adds a last empty one.
TEST(FileAccess, CsvLinesAreSplitWithTheirQuotingRules) {
	TempDir dir;
	struct Case {
		const char *text;
		// The fields of the first record only; the "next" line in the fourth case stays unread.
		std::vector<std::string> fields;
	} cases[] = {
		{ "\"x,y\",z\n", { "x,y", "z" } },
		{ "a,b,,c\n", { "a", "b", "", "c" } },
		{ "\"say \"\"hi\"\"\",q\"\"q\n", { "say \"hi\"", "q\"q" } },
		{ "\"two\nlines\",end\nnext\n", { "two\nlines", "end" } },
		{ "", { "" } },
		{ "trailing,\n", { "trailing", "" } },
	};
	for (const Case &c : cases) {
		FileAccessRef f = open_bytes(dir, c.text);
		Vector<String> got = f->get_csv_line();
		// Has to stop the test on a mismatch, because the loop below indexes c.fields by the size
		// of got.
		ASSERT_EQ(got.size(), int(c.fields.size())) << c.text;
		for (int i = 0; i < got.size(); i++) {
			EXPECT_EQ(to_std(got[i]), c.fields[i]) << c.text << " field " << i;
		}
	}

	// Lines keep coming one record at a time; other delimiters work the same.
	FileAccessRef f = open_bytes(dir, "1;\"a;b\"\n2;c\n");
	// The quoted semicolon does not split, so 1;"a;b" has two fields. The call leaves the position
	// at the start of the second record.
	EXPECT_EQ(f->get_csv_line(";").size(), 2);
	Vector<String> second = f->get_csv_line(";");
	ASSERT_EQ(second.size(), 2);
	EXPECT_EQ(to_std(second[1]), "c");

	ErrorCapture cap;
	// A delimiter of any length but one is refused, and the result then has no fields at all,
	// unlike the single empty field of an empty file.
	EXPECT_EQ(f->get_csv_line(";;").size(), 0);
	EXPECT_TRUE(cap.has("Condition ' p_delim.length() != 1 ' is true."));
}

TEST(FileAccess, CsvLinesAreWrittenQuotedWhereNeeded) {
	TempDir dir;
	struct Case {
		Vector<String> values;
		// Whether a value gets quotes depends on the delimiter in use: with ";" the value a,b is
		// written bare while c;d is quoted. An empty list still writes its line feed.
		const char *delim;
		const char *text;
	} cases[] = {
		{ { "a", "b,c" }, ",", "a,\"b,c\"\n" },
		{ { "q\"q", "plain" }, ",", "\"q\"\"q\",plain\n" },
		{ { "two\nlines" }, ",", "\"two\nlines\"\n" },
		{ { "a,b", "c;d" }, ";", "a,b;\"c;d\"\n" },
		{ {}, ",", "\n" },
	};
	for (const Case &c : cases) {
		std::string bytes = written_bytes(dir, false, [&](FileAccess *f) { f->store_csv_line(c.values, c.delim); });
		EXPECT_EQ(bytes, c.text);
	}

	ErrorCapture cap;
	std::string bytes = written_bytes(dir, false, [](FileAccess *f) { f->store_csv_line({ "a" }, ""); });
	// The delimiter is checked before anything is written, so not even the line feed reaches the
	// file.
	EXPECT_EQ(bytes, "");
	EXPECT_TRUE(cap.has("Condition ' p_delim.length() != 1 ' is true."));

	// What store writes, get reads back.
	Vector<String> values = { "x", "\"quoted, with\nline\"", "", "end" };
	// The second value holds quotes, the default delimiter and a line feed all at once, and the
	// third is empty; both have to survive the round trip.
	written_bytes(dir, false, [&](FileAccess *f) { f->store_csv_line(values); });
	FileAccessRef f = FileAccess::open(path_of(dir, "out.bin"), FileAccess::READ);
	EXPECT_EQ(f->get_csv_line(), values);
}

TEST(FileAccess, StringsAndPascalStrings) {
	TempDir dir;
	// The euro sign takes three bytes in UTF-8, so these 5 characters make 7 bytes. The stored
	// length prefix counts bytes, hence the 07 below.
	String text = String::utf8("\xe2\x82\xac uro");
	std::string bytes = written_bytes(dir, false, [&](FileAccess *f) {
		f->store_string("");
		f->store_line("one");
		f->store_pascal_string(text);
	});
	// 4 bytes for the line, 4 for the length and 7 for the text make 15. The empty string adds
	// nothing, and only store_line appends a line feed.
	EXPECT_EQ(bytes, std::string("one\n\x07\x00\x00\x00\xe2\x82\xac uro", 15));

	std::string big = written_bytes(dir, true, [&](FileAccess *f) { f->store_pascal_string("ab"); });
	// The length follows the swap flag, the text does not. The literal is split in two because
	// "\x02ab" would be taken as one long hex escape.
	EXPECT_EQ(big, std::string("\x00\x00\x00\x02" "ab", 6));

	FileAccessRef f = FileAccess::open(path_of(dir, "out.bin"), FileAccess::READ);
	// Has to match the writer's setting; otherwise the length 00 00 00 02 would be read as
	// 0x02000000.
	f->set_endian_swap(true);
	EXPECT_EQ(to_std(f->get_pascal_string()), "ab");

	// A length that the file cannot hold is refused before anything is allocated for it.
	for (const char *length : { "\xf0\xff\xff\x7f", "\xf0\xff\xff\xff", "\x04\x00\x00\x00" }) {
		// Read low byte first, the lengths are 0x7ffffff0, 0xfffffff0 and 4. Only three bytes
		// follow, so the last one is too long by a single byte.
		FileAccessRef bad = open_bytes(dir, std::string(length, 4) + "abc");
		ErrorCapture cap;
		uint64_t peak = Memory::get_mem_max_usage();
		EXPECT_EQ(to_std(bad->get_pascal_string()), "");
		// The peak keeps the highest usage seen, so a big buffer that was allocated and released
		// inside the call would still show. The 65536 bytes leave room for small allocations.
		EXPECT_LT(Memory::get_mem_max_usage(), peak + 65536);
		EXPECT_EQ(cap.count(), 1u);
	}
}

TEST(FileAccess, WholeFileHashes) {
	TempDir dir;
	dir.write("abc.txt", "abc");
	dir.write("empty.txt", "");
	// Larger than one hashing block, and not a multiple of it.
	std::string big;
	for (int i = 0; i < 100000; i++) {
		// A period of 23 shares no factor with a power of two, so neighbouring blocks of such a
		// size begin with different letters, and a repeated or swapped block would change the
		// digest.
		big += char('a' + i % 23);
	}
	dir.write("big.txt", big);

	EXPECT_EQ(to_std(FileAccess::get_md5(path_of(dir, "abc.txt"))), "900150983cd24fb0d6963f7d28e17f72");
	EXPECT_EQ(to_std(FileAccess::get_md5(path_of(dir, "empty.txt"))), "d41d8cd98f00b204e9800998ecf8427e");
	EXPECT_EQ(to_std(FileAccess::get_sha256(path_of(dir, "abc.txt"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	// A file that cannot be opened gives an empty string, not the digest of empty input checked
	// above.
	EXPECT_EQ(to_std(FileAccess::get_md5(path_of(dir, "missing"))), "");

	uint8_t digest[16];
	// The expected digest comes from a single pass over memory, independent of how the file is
	// read in pieces.
	CryptoCore::md5(reinterpret_cast<const uint8_t *>(big.data()), big.size(), digest);
	EXPECT_EQ(FileAccess::get_md5(path_of(dir, "big.txt")), String::hex_encode_buffer(digest, 16));

	// One digest over several files; a missing one is skipped and reported.
	ErrorCapture cap;
	dir.write("def.txt", "def");
	String multi = FileAccess::get_multiple_md5({ path_of(dir, "abc.txt"), path_of(dir, "missing"), path_of(dir, "def.txt") });
	// The contents are simply joined, without separators or names: "abc" and "def" give the same
	// digest as one file holding "abcdef".
	CryptoCore::md5(reinterpret_cast<const uint8_t *>("abcdef"), 6, digest);
	EXPECT_EQ(multi, String::hex_encode_buffer(digest, 16));
	EXPECT_TRUE(cap.has("Condition ' !f ' is true. Continuing..:"));
}

TEST(FileAccess, WholeFileContents) {
	TempDir dir;
	dir.write("t.txt", "h\xc3\xa9llo");
	Vector<uint8_t> bytes = FileAccess::get_file_as_array(path_of(dir, "t.txt"));
	// Five characters, but the accented one takes two bytes.
	EXPECT_EQ(bytes.size(), 6);
	EXPECT_EQ(FileAccess::get_file_as_string(path_of(dir, "t.txt")), String::utf8("h\xc3\xa9llo"));

	FileAccessRef f = FileAccess::open(path_of(dir, "t.txt"), FileAccess::READ);
	// Consumes the one-byte "h", which leaves the position at the start of a character.
	f->get_8();
	EXPECT_EQ(f->get_as_utf8_string(), String::utf8("\xc3\xa9llo")); // from the current position

	ErrorCapture cap;
	Error err = OK;
	EXPECT_EQ(FileAccess::get_file_as_array(path_of(dir, "missing"), &err).size(), 0);
	EXPECT_EQ(err, ERR_FILE_CANT_OPEN);
	EXPECT_EQ(cap.count(), 0u); // the caller asked for the error instead
	// No error pointer is passed here, so the failure is reported, and the count rises from 0 to
	// 1.
	EXPECT_EQ(FileAccess::get_file_as_string(path_of(dir, "missing")), "");
	EXPECT_EQ(cap.count(), 1u);
	EXPECT_TRUE(cap.has("Can't get file as string from path"));
}

TEST(FileAccess, ExistenceAndModificationTime) {
	TempDir dir;
	dir.write("f.txt", "x");
	dir.mkdir("d");
	EXPECT_TRUE(FileAccess::exists(path_of(dir, "f.txt")));
	EXPECT_FALSE(FileAccess::exists(path_of(dir, "d")));
	EXPECT_FALSE(FileAccess::exists(path_of(dir, "nope")));

	// create gives an object of the requested access type with no file open, which is enough for
	// file_exists.
	FileAccessRef f = FileAccess::create(FileAccess::ACCESS_FILESYSTEM);
	EXPECT_TRUE(f->file_exists(path_of(dir, "f.txt")));
	EXPECT_FALSE(f->file_exists(path_of(dir, "d")));

	uint64_t mt = FileAccess::get_modified_time(path_of(dir, "f.txt"));
	// The bound has to exclude 0, the value returned on failure.
	EXPECT_GT(mt, 1500000000u);
	ErrorCapture cap;
	EXPECT_EQ(FileAccess::get_modified_time(path_of(dir, "nope")), 0u);
	EXPECT_EQ(cap.count(), 1u);

	// The valid types are 0 to 2, so 3 is the first value that the range check turns away with a
	// null result.
	EXPECT_EQ(FileAccess::create(FileAccess::AccessType(3)), nullptr);
	EXPECT_TRUE(cap.has("Index p_access=3 out of size (ACCESS_MAX=3)"));
}

TEST(FileAccess, BackupSaveReplacesTheFileOnlyOnClose) {
	TempDir dir;
	dir.write("save.txt", "old");
	// The flag is static and outlasts this test, hence the reset on the last line; left on, it
	// would send WRITE opens in later tests through a temporary file.
	FileAccess::set_backup_save(true);

	FileAccess *f = FileAccess::open(path_of(dir, "save.txt"), FileAccess::WRITE);
	ASSERT_NE(f, nullptr);
	f->store_string("new");
	// Gets the text to disk without completing the save: it shows in save.txt.tmp while save.txt
	// keeps its old content.
	f->flush();
	EXPECT_EQ(dir.read("save.txt"), "old");
	EXPECT_EQ(dir.read("save.txt.tmp"), "new");
	// The object keeps naming the final file, not the temporary one that it is writing to.
	EXPECT_EQ(to_std(f->get_path_absolute()), dir / "save.txt");
	memdelete(f); // deleting closes
	EXPECT_EQ(dir.read("save.txt"), "new");
	EXPECT_FALSE(dir.exists("save.txt.tmp"));

	// Only plain WRITE goes through the temporary file.
	FileAccess *rw = FileAccess::open(path_of(dir, "save.txt"), FileAccess::WRITE_READ);
	rw->store_string("direct");
	rw->flush();
	// The new text is visible under the final name before the close, so in this mode the old
	// content is already gone.
	EXPECT_EQ(dir.read("save.txt"), "direct");
	EXPECT_FALSE(dir.exists("save.txt.tmp"));
	memdelete(rw);

	FileAccess::set_backup_save(false);
}

TEST(FileAccess, FailedBackupSaveKeepsTheOriginal) {
	// Linux provides /dev/full, where every write fails as if the disk were full. That makes a
	// failing save repeatable without filling a real disk.
	if (access("/dev/full", W_OK) != 0) {
		GTEST_SKIP() << "needs /dev/full";
	}
	TempDir dir;
	dir.write("save.txt", "precious");
	// The temporary file is a device that refuses every write.
	ASSERT_EQ(symlink("/dev/full", (dir / "save.txt.tmp").c_str()), 0);
	FileAccess::set_backup_save(true);

	FileAccess *f = FileAccess::open(path_of(dir, "save.txt"), FileAccess::WRITE);
	ASSERT_NE(f, nullptr);
	std::string chunk(10000, 'z'); // more than the stream buffers, so writing itself fails
	{
		ErrorCapture cap;
		f->store_buffer(reinterpret_cast<const uint8_t *>(chunk.data()), int64_t(chunk.size()));
		// The earlier write failure decides what happens here: close reports it and does not put
		// the temporary file in place of save.txt.
		f->close();
		EXPECT_TRUE(cap.has("Saving '"));
	}
	// close returns nothing, so besides the report this is where a caller learns that the save
	// failed; the error stays readable after closing.
	EXPECT_EQ(f->get_error(), ERR_FILE_CANT_WRITE);
	memdelete(f);
	FileAccess::set_backup_save(false);

	EXPECT_EQ(dir.read("save.txt"), "precious");
	// A failed save leaves its temporary file behind.
	EXPECT_TRUE(dir.exists("save.txt.tmp"));
}

TEST(FileAccess, DevicesAreNotFiles) {
	if (access("/dev/full", W_OK) != 0) {
		GTEST_SKIP() << "needs /dev/full";
	}
	TempDir dir;
	// The device is the requested path itself here, whereas the previous test meets it only as the
	// temporary file of an ordinary path.
	ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
	// A device is not a regular file, so it cannot even be opened.
	Error err;
	EXPECT_EQ(FileAccess::open(path_of(dir, "full"), FileAccess::WRITE, &err), nullptr);
	EXPECT_EQ(err, ERR_FILE_CANT_OPEN);
}

// --- res:// and user:// -------------------------------------------------------------

TEST(FileAccess, ResourcePathsMapOnlyTheirLeadingPrefix) {
	TempDir dir;
	ResourcePathScope scope(String::utf8(dir.get().c_str()));

	FileAccessRef w = FileAccess::open("res://data.txt", FileAccess::WRITE);
	ASSERT_TRUE(bool(w));
	w->store_string("r");
	w->close();
	EXPECT_EQ(dir.read("data.txt"), "r");
	// Both names remain available after close: the path as it was given and the file it was mapped
	// to.
	EXPECT_EQ(to_std(w->get_path()), "res://data.txt");
	EXPECT_EQ(to_std(w->get_path_absolute()), dir / "data.txt");

	// "res:/" inside a path is a name, not a root.
	dir.write("odd res:/x.txt", "inner");
	EXPECT_EQ(to_std(FileAccess::get_file_as_string("res://odd res://x.txt")), "inner");

	// A plain path is never mapped, even when it mentions res://.
	dir.write("res:/plain.txt", "p");
	EXPECT_EQ(to_std(FileAccess::get_file_as_string(path_of(dir, "res://plain.txt"))), "p");
}

TEST(FileAccess, ResourcePathsBeforeAndWithoutAProject) {
	TempDir dir;
	// The working directory belongs to the whole process, so it is saved here and restored at the
	// end.
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(dir.get().c_str()), 0);
	dir.write("rel.txt", "relative");
	{
		// An empty resource path makes res:// paths relative to the working directory.
		ResourcePathScope scope("");
		EXPECT_EQ(to_std(FileAccess::get_file_as_string("res://rel.txt")), "relative");
	}
	{
		// No project yet: nothing is mapped, so res://rel.txt names no file.
		bool had = ProjectPaths::has_resource_path();
		String old = ProjectPaths::get_resource_path();
		ProjectPaths::clear_resource_path();
		EXPECT_FALSE(FileAccess::exists("res://rel.txt"));
		// Set the old value back only if there was one. Setting an empty string would turn "no
		// project" into "relative to the working directory".
		if (had) {
			ProjectPaths::set_resource_path(old);
		}
	}
	ASSERT_EQ(chdir(cwd), 0);
}

// --- the pack hook ----------------------------------------------------------------

namespace {

// A read-only file held in memory, standing in for a packed file.
class FileAccessMemory : public FileAccess {
	std::string data;
	uint64_t pos = 0;
	bool eof = false;

protected:
	Error _open(const String &p_path, int p_mode_flags) override { return ERR_UNAVAILABLE; }
	uint64_t _get_modified_time(const String &p_file) override { return 0; }

public:
	void close() override {}
	bool is_open() const override { return true; }
	void seek(uint64_t p_position) override {
		// Seeking exactly to the end is not end of file; going beyond it is. The position is
		// clamped either way: with 14 bytes, seek(20) sets eof and leaves pos at 14.
		eof = p_position > data.size();
		pos = MIN(p_position, uint64_t(data.size()));
	}
	// An offset that reaches before the start wraps to a huge unsigned value, which seek clamps to
	// the end and flags as eof.
	void seek_end(int64_t p_position) override { seek(uint64_t(int64_t(data.size()) + p_position)); }
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return data.size(); }
	bool eof_reached() const override { return eof; }
	// The only method here that hands out content, so the inherited line, integer and buffer
	// readers all depend on it, including on its setting eof.
	uint8_t get_8() override {
		if (pos >= data.size()) {
			eof = true;
			return 0;
		}
		return uint8_t(data[pos++]);
	}
	Error get_error() const override { return eof ? ERR_FILE_EOF : OK; }
	void flush() override {}
	void store_8(uint8_t) override { ERR_FAIL(); }
	bool file_exists(const String &) override { return false; }

	explicit FileAccessMemory(const std::string &p_data) :
			data(p_data) {}
};

// Claims two paths but can open only one; the other stands for a removed entry. Note that has_path
// ignores the disabled flag, which the existence check at the end of the test relies on.
class FakePackIndex : public PackedFileIndex {
public:
	bool disabled = false;
	int opened = 0;

	bool is_disabled() const override { return disabled; }
	bool has_path(const String &p_path) const override { return p_path == "res://packed.txt" || p_path == "res://removed.txt"; }
	FileAccess *try_open_path(const String &p_path) override {
		if (p_path != "res://packed.txt") {
			return nullptr; // "removed.txt" is registered with offset 0
		}
		opened++;
		// A new object for each call, so a reader starts at position 0, and the caller has to
		// release it. The data is a 10-byte line followed by four bytes for an integer.
		return memnew(FileAccessMemory(std::string("from pack\n\x01\x02\x03\x04", 14)));
	}
};

} // namespace

TEST(FileAccess, ResourceReadsAreOfferedToThePacksFirst) {
	TempDir dir;
	ResourcePathScope scope(String::utf8(dir.get().c_str()));
	dir.write("packed.txt", "from directory\n");
	dir.write("removed.txt", "directory copy\n");

	// Constructing the index is enough for it to be consulted; nothing passes it to FileAccess.
	FakePackIndex packs;
	{
		Error err = FAILED;
		FileAccessRef f = FileAccess::open("res://packed.txt", FileAccess::READ, &err);
		EXPECT_EQ(err, OK);
		EXPECT_EQ(to_std(f->get_line()), "from pack");
		EXPECT_EQ(f->get_32(), 0x04030201u); // the value helpers work on any implementation
		uint8_t buf[4];
		// The line took 10 bytes and the integer 4, so all 14 are used up.
		EXPECT_EQ(f->get_buffer(buf, 4), 0);
		EXPECT_TRUE(f->eof_reached());
	}
	// Paths are matched exactly as given; a removed entry falls through to the directory.
	EXPECT_EQ(to_std(FileAccess::get_file_as_string("res://./packed.txt")), "from directory\n");
	EXPECT_EQ(to_std(FileAccess::get_file_as_string("res://removed.txt")), "directory copy\n");

	// Writes always reach the real file.
	{
		// The file is closed when this reference goes out of scope, before the directory copy is
		// read below.
		FileAccessRef w = FileAccess::open("res://packed.txt", FileAccess::WRITE);
		w->store_string("rewritten");
	}
	EXPECT_EQ(dir.read("packed.txt"), "rewritten");
	// Only the first open got a file from the pack: the "./" form does not match, the removed
	// entry returns null before counting, and the write did not add to the count.
	EXPECT_EQ(packs.opened, 1);

	// While the pack is enabled its claim on the path decides the time, even though a real file
	// exists. The final count shows that no packed file was opened to find out.
	EXPECT_EQ(FileAccess::get_modified_time("res://packed.txt"), 0u);
	packs.disabled = true;
	EXPECT_EQ(to_std(FileAccess::get_file_as_string("res://packed.txt")), "rewritten");
	EXPECT_GT(FileAccess::get_modified_time("res://packed.txt"), 0u);
	// With the directory copy gone, a positive answer can come only from the pack index.
	unlink((dir / "packed.txt").c_str());
	EXPECT_TRUE(FileAccess::exists("res://packed.txt")); // a registered path exists even when disabled
	EXPECT_EQ(packs.opened, 1);
}
