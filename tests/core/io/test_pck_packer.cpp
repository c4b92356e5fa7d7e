#include "core/class_db.h"
#include "core/io/pck_packer.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/core/io/pack_fixture.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

String str(const std::string &p_s) {
	return String::utf8(p_s.c_str());
}

// Reads eight little-endian bytes, highest first, so that each shift makes room for the next lower
// one: 03 00 00 80 00 00 00 00 gives 0x80000003. The cast to uint8_t keeps a byte such as 0x80
// from being sign-extended where char is signed.
uint64_t le64(const std::string &p_s, size_t p_at) {
	uint64_t v = 0;
	for (int i = 7; i >= 0; i--) {
		v = (v << 8) | uint8_t(p_s[p_at + i]);
	}
	return v;
}

// user:// files for the large-file test, without the disk: "user://big.bin" reads
// as `big_len` zero bytes, and a file opened for writing keeps its first 4 KiB and
// its length.
class FileAccessVirtual : public FileAccess {
	bool writer = false;
	uint64_t pos = 0;
	uint64_t len = 0;
	bool eof = false;

public:
	// Static because the files are opened inside the packer, where the test has no hold on the
	// instances. big_len is set before packing; head and written_len are read afterwards and start
	// over whenever a file is opened for writing.
	static uint64_t big_len;
	static std::string head;
	static uint64_t written_len;

protected:
	Error _open(const String &p_path, int p_mode_flags) override {
		writer = p_mode_flags & WRITE;
		pos = 0;
		if (writer) {
			head.clear();
			written_len = 0;
			len = 0;
			return OK;
		}
		// Just one name can be read, so a wrong source path fails to open instead of yielding
		// zeros.
		if (p_path != "user://big.bin") {
			return ERR_FILE_CANT_OPEN;
		}
		len = big_len;
		return OK;
	}
	uint64_t _get_modified_time(const String &) override { return 0; }

public:
	void close() override {}
	bool is_open() const override { return true; }
	void seek(uint64_t p_position) override { pos = p_position; }
	void seek_end(int64_t p_position) override { pos = uint64_t(int64_t(len) + p_position); }
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return len; }
	bool eof_reached() const override { return eof; }
	uint8_t get_8() override {
		uint8_t b = 0;
		get_buffer(&b, 1);
		return b;
	}
	// Gives as many zeros as are left and moves on. The end flag is set by a short read alone:
	// reading exactly the remaining bytes leaves it false, and the next read of one byte sets it.
	int64_t get_buffer(uint8_t *p_dst, int64_t p_length) override {
		uint64_t n = MIN(uint64_t(p_length), len - pos);
		memset(p_dst, 0, size_t(n));
		pos += n;
		eof = n < uint64_t(p_length);
		return int64_t(n);
	}
	Error get_error() const override { return OK; }
	void flush() override {}
	void store_8(uint8_t p_dest) override { store_buffer(&p_dest, 1); }
	// Bytes past the first 4096 are counted but not kept, so gigabytes can be written without
	// storing them. The length is the furthest position reached, so seeking back to overwrite
	// earlier bytes does not shrink it.
	void store_buffer(const uint8_t *p_src, int64_t p_length) override {
		for (int64_t i = 0; i < p_length && pos + i < 4096; i++) {
			if (head.size() <= pos + i) {
				head.resize(pos + i + 1);
			}
			head[pos + i] = char(p_src[i]);
		}
		pos += uint64_t(p_length);
		len = MAX(len, pos);
		written_len = len;
	}
	bool file_exists(const String &) override { return false; }
};

uint64_t FileAccessVirtual::big_len = 0;
std::string FileAccessVirtual::head;
uint64_t FileAccessVirtual::written_len = 0;

} // namespace

TEST(PCKPacker, HeaderAndDirectoryLayout) {
	TempDir dir;
	dir.write("a", "AAA");
	dir.write("b", "BB");
	Ref<PCKPacker> packer;
	packer.instance();
	ASSERT_EQ(packer->pck_start(str(dir / "out.pck")), OK);
	ASSERT_EQ(packer->add_file("res://a.txt", str(dir / "a")), OK);
	ASSERT_EQ(packer->add_file("res://d/b.txt", str(dir / "b")), OK);
	ASSERT_EQ(packer->flush(), OK);

	std::string expected = "ZADA";
	for (uint32_t w : { 1u, 3u, 1u, 0u }) {
		RawPack::put32(expected, w);
	}
	expected += std::string(64, '\0');
	RawPack::put32(expected, 2);
	// The part before the entries takes 4 + 4 * 4 + 64 + 4 = 88 bytes. An entry is a 4-byte path
	// length, the path, and 32 bytes for offset, size and sixteen zeros. Data thus starts at 88 +
	// 47 + 49 = 184, and the second file, after the three bytes of the first, at 187.
	const uint64_t data = 88 + (4 + 11 + 32) + (4 + 13 + 32);
	RawPack::put32(expected, 11);
	expected += "res://a.txt";
	RawPack::put64(expected, data);
	RawPack::put64(expected, 3);
	expected += std::string(16, '\0');
	RawPack::put32(expected, 13);
	expected += "res://d/b.txt";
	RawPack::put64(expected, data + 3);
	RawPack::put64(expected, 2);
	expected += std::string(16, '\0');
	expected += "AAABB";
	EXPECT_EQ(dir.read("out.pck"), expected);
}

TEST(PCKPacker, Errors) {
	TempDir dir;
	dir.write("src", "data");
	Ref<PCKPacker> packer;
	packer.instance();
	ErrorCapture cap;
	EXPECT_EQ(packer->flush(), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.message(), "Condition ' !file ' is true. returned: ERR_INVALID_PARAMETER");
	EXPECT_EQ(packer->pck_start(str(dir / "no/such/dir.pck")), ERR_CANT_CREATE);
	// The same packer starts properly after the failed attempt above, so a failed pck_start leaves
	// it usable.
	ASSERT_EQ(packer->pck_start(str(dir / "p.pck")), OK);
	EXPECT_EQ(packer->add_file("res://x", str(dir / "missing")), ERR_FILE_CANT_OPEN);
	// The reader would refuse these: the packer does not write them.
	for (const char *bad : { "res://../x", "x.txt", "/abs", "res:///abs" }) {
		cap.clear();
		EXPECT_EQ(packer->add_file(bad, str(dir / "src")), ERR_INVALID_PARAMETER) << bad;
		EXPECT_TRUE(cap.has("packed paths must lie inside res://")) << bad;
	}
	// The refused entries do not spoil the pack: it can still be finished, here with no files in
	// it.
	EXPECT_EQ(packer->flush(), OK);
	EXPECT_EQ(packer->flush(), ERR_INVALID_PARAMETER); // used once
}

TEST(PCKPacker, SourceThatShrankKeepsThePackReadable) {
	TempDir dir;
	dir.write("first", "1234567890");
	dir.write("second", "second file");
	Ref<PCKPacker> packer;
	packer.instance();
	ASSERT_EQ(packer->pck_start(str(dir / "p.pck"), 16), OK);
	ASSERT_EQ(packer->add_file("res://first", str(dir / "first")), OK);
	ASSERT_EQ(packer->add_file("res://second", str(dir / "second")), OK);
	// The source shrinks between add_file, which took its size as 10, and flush, which copies it.
	dir.write("first", "1234");
	ErrorCapture cap;
	EXPECT_EQ(packer->flush(), ERR_FILE_CANT_READ);
	EXPECT_TRUE(cap.has("no longer has the 10 bytes it had when added"));

	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "p.pck")), OK);
	FileAccessRef f = FileAccess::open("res://first", FileAccess::READ);
	ASSERT_TRUE(bool(f));
	// The directory still promises 10 bytes, so the six missing ones are filled with zeros.
	// Without them the data of the second file would lie before its recorded offset. The flush
	// reports the failure all the same.
	EXPECT_EQ(f->get_len(), 10u);
	uint8_t buf[10];
	EXPECT_EQ(f->get_buffer(buf, 10), 10);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), std::string("1234") + std::string(6, '\0'));
	FileAccessRef s = FileAccess::open("res://second", FileAccess::READ);
	EXPECT_EQ(s->get_line(), "second file");
}

TEST(PCKPacker, FilesOfTwoGibibytesAndMore) {
	// Sizes past 2^31 must not wrap or be sign-extended anywhere on the way.
	struct VirtualUserFiles {
		VirtualUserFiles() { FileAccess::make_default<FileAccessVirtual>(FileAccess::ACCESS_USERDATA); }
		~VirtualUserFiles() { FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_USERDATA); }
	} virtual_user_files;
	// 2147483651, three more than 2^31, so it does not fit a signed 32-bit int.
	FileAccessVirtual::big_len = (uint64_t(1) << 31) + 3;
	TempDir dir;
	dir.write("small", "xyz");
	{
		Ref<PCKPacker> packer;
		packer.instance();
		ASSERT_EQ(packer->pck_start("user://out.pck"), OK);
		ASSERT_EQ(packer->add_file("res://big.bin", "user://big.bin"), OK);
		ASSERT_EQ(packer->add_file("res://small.txt", str(dir / "small")), OK);
		EXPECT_EQ(packer->flush(), OK);
	}

	const std::string &h = FileAccessVirtual::head;
	const size_t first = 88 + 4 + 13;
	const size_t second = first + 32 + 4 + 15;
	// Both fields of the second entry, 16 bytes, must lie within the kept head before le64 indexes
	// into it.
	ASSERT_GT(h.size(), second + 16);
	const uint64_t data = second + 32;
	EXPECT_EQ(le64(h, first), data);
	EXPECT_EQ(le64(h, first + 8), FileAccessVirtual::big_len);
	// The small file follows the big one, at 188 + 2147483651 = 2147483839, so an offset that was
	// cut or sign-extended would show here.
	EXPECT_EQ(le64(h, second), data + FileAccessVirtual::big_len);
	EXPECT_EQ(le64(h, second + 8), 3u);
	EXPECT_EQ(FileAccessVirtual::written_len, data + FileAccessVirtual::big_len + 3);
}

TEST(PCKPacker, ScriptsReachItByName) {
	TempDir dir;
	dir.write("a", "AAA");
	Object *obj = ClassDB::instance("PCKPacker");
	ASSERT_NE(obj, nullptr);
	// Takes ownership of the raw pointer: the reference count frees the packer at the end of the
	// test, also when an assertion fails.
	Ref<Reference> keep = Object::cast_to<Reference>(obj);
	EXPECT_EQ(int(obj->call("pck_start", str(dir / "by_name.pck"))), int(OK));
	EXPECT_EQ(int(obj->call("add_file", "res://a.txt", str(dir / "a"))), int(OK));
	EXPECT_EQ(int(obj->call("flush")), int(OK));
	EXPECT_EQ(dir.read("by_name.pck").substr(0, 4), "ZADA");
	ErrorCapture cap;
	EXPECT_EQ(int(obj->call("flush")), int(ERR_INVALID_PARAMETER)); // no pck_start since the last flush
}
