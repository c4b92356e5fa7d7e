// Zips made by the real tools (Info-ZIP `zip` and Python's zipfile) at test time.
#include "core/io/file_access_zip.h"
#include "tests/core/io/pack_fixture.h"
#include "tests/core/io/sample_data.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

String str(const std::string &p_s) {
	return String::utf8(p_s.c_str());
}

std::string to_std(const String &p_s) {
	return p_s.utf8().get_data();
}

// Since the result is cut to the bytes really read, an entry that unpacks short can't compare
// equal to its source.
std::string read_all(const String &p_path) {
	FileAccessRef f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return "<missing>";
	}
	std::string out(size_t(f->get_len()), '\0');
	int64_t got = f->get_buffer(reinterpret_cast<uint8_t *>(out.data()), int64_t(out.size()));
	out.resize(size_t(got < 0 ? 0 : got));
	return out;
}

std::vector<std::string> listing(const String &p_dir) {
	std::vector<std::string> names;
	DirAccessRef da = DirAccess::open(p_dir);
	if (!da) {
		return { "<cannot open>" };
	}
	da->list_dir_begin();
	bool is_dir = false;
	for (String n = da->get_next(&is_dir); n != ""; n = da->get_next(&is_dir)) {
		names.push_back(to_std(n) + (is_dir ? "/" : ""));
	}
	return names;
}

using Names = std::vector<std::string>;

const std::string unicode_dir = "\xc3\xbcn\xc3\xaf"; // "ünï"
const std::string unicode_file = "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt"; // "ファイル.txt"

// Called again for each comparison, so the same arguments must give the same bytes each time.
std::string big_text() {
	std::vector<uint8_t> t = SampleData::text(70000, 11);
	return std::string(t.begin(), t.end());
}

// The same tree in every archive.
struct Tree {
	std::string path;
	std::string data;
};

// The order matters to the Python script, which deflates the entries at odd positions: "inner.bin"
// and the non-ASCII name are deflated, "top.txt" and "stored.txt" are stored.
std::vector<Tree> tree() {
	return {
		{ "top.txt", "top level\n" },
		{ "nested/deep/inner.bin", big_text() },
		{ "nested/stored.txt", "short" },
		{ unicode_dir + "/" + unicode_file, "non-ASCII names" },
	};
}

// ASSERT_EQ needs a function returning void and leaves just this one; the calling test carries on
// after the failure is recorded.
void run(const std::string &p_cmd) {
	ASSERT_EQ(system(p_cmd.c_str()), 0) << p_cmd << " (tools/setup.sh installs zip and python3)";
}

// Python's zipfile, with stored and deflated entries chosen per entry, a directory
// entry, and two entries that point outside the project.
const char *python_script = R"PY(
import sys, zipfile
tree = [l.split("\t", 1) for l in open(sys.argv[2], encoding="utf-8").read().split("\n") if l]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i, (name, src) in enumerate(tree):
        z.write(src, name, compress_type=zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
    z.writestr("empty_dir/", "")
    z.writestr(zipfile.ZipInfo("../evil.txt"), "evil")
    z.writestr(zipfile.ZipInfo("/abs.txt"), "abs")
)PY";

// Expects an archive of tree() to be mounted already. It leaves out the root listing, which
// differs between the archives, so each test checks that itself.
void check_archive(const std::vector<Tree> &p_tree) {
	for (const Tree &t : p_tree) {
		EXPECT_EQ(read_all(str("res://" + t.path)), t.data) << t.path;
	}
	EXPECT_EQ(listing(str("res://" + unicode_dir)), (Names{ unicode_file }));
	EXPECT_EQ(listing("res://nested"), (Names{ "deep/", "stored.txt" }));

	// Seeks on a deflated or stored entry, forwards and back.
	const std::string big = big_text();
	FileAccessRef f = FileAccess::open("res://nested/deep/inner.bin", FileAccess::READ);
	ASSERT_TRUE(bool(f));
	EXPECT_EQ(f->get_len(), big.size());
	// A deflate stream is decoded from its start, so every step back is the hard case. 4095 after
	// 4096 is one of them, since the read in between moved the position to 4160.
	const uint64_t at[] = { 50000, 10, 69990, 0, 4096, 4095 };
	for (uint64_t p : at) {
		f->seek(p);
		EXPECT_EQ(f->get_position(), p);
		uint8_t buf[64];
		int64_t n = f->get_buffer(buf, 64);
		// At 69990 there are 10 of the 70000 bytes left, so that read comes back short and is the
		// one that must raise end of file.
		int64_t expect = std::min<int64_t>(64, int64_t(big.size() - p));
		ASSERT_EQ(n, expect) << p;
		EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size_t(n)), big.substr(p, size_t(n))) << p;
		EXPECT_EQ(f->eof_reached(), n < 64) << p;
	}
	f->seek_end(-1);
	// char may be signed, and without the cast a byte above 127 would compare as a negative
	// number.
	EXPECT_EQ(f->get_8(), uint8_t(big.back()));
	EXPECT_EQ(f->get_8(), 0);
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
	// Seeking back clears the end-of-file state, and on a deflated entry it has to start decoding
	// again.
	f->seek(1);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_8(), uint8_t(big[1]));
}

} // namespace

TEST(FileAccessZip, ArchivesOfTheZipTool) {
	TempDir dir;
	for (const Tree &t : tree()) {
		dir.write("tree/" + t.path, t.data);
	}
	// The archives are written one level above the tree, so that zip doesn't pack its own output.
	// -r also adds entries for the directories, -X leaves out extra file attributes and -0 stores
	// without compressing.
	run("cd '" + dir.get() + "/tree' && zip -q -r -X ../deflated.zip . && zip -q -r -X -0 ../stored.zip .");
	// A copy whose extension is in capitals must be accepted too.
	run("cp '" + dir.get() + "/stored.zip' '" + dir.get() + "/upper.PCZ'");
	for (const char *name : { "deflated.zip", "stored.zip", "upper.PCZ" }) {
		SCOPED_TRACE(name);
		PackedDataScope packs;
		ASSERT_EQ(packs.pd->add_pack(str(dir / name)), OK);
		check_archive(tree());
		EXPECT_EQ(listing("res://"), (Names{ "nested/", unicode_dir + "/", "top.txt" }));
	}

	// Only the zip extensions are tried, and a broken archive is reported.
	run("cp '" + dir.get() + "/deflated.zip' '" + dir.get() + "/deflated.bin'");
	const std::string whole = dir.read("deflated.zip");
	// A zip keeps its central directory at the end, so the first half has entries but no index to
	// find them by.
	dir.write("cut.zip", whole.substr(0, whole.size() / 2));
	dir.write("garbage.zip", "PK\x03\x04 this is not an archive");
	PackedDataScope packs;
	ErrorCapture cap;
	EXPECT_EQ(packs.pd->add_pack(str(dir / "deflated.bin")), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(packs.pd->add_pack(str(dir / "cut.zip")), ERR_FILE_UNRECOGNIZED);
	EXPECT_TRUE(cap.has("Can't open '" + dir.get() + "/cut.zip' as a zip archive."));
	EXPECT_EQ(packs.pd->add_pack(str(dir / "garbage.zip")), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(packs.pd->get_file_count(), 0);
}

TEST(FileAccessZip, ArchivesOfPythonZipfile) {
	TempDir dir;
	std::string list;
	for (const Tree &t : tree()) {
		dir.write("src/" + t.path, t.data);
		// One line per entry, with the name in the archive and the source file separated by a tab,
		// which is where the script splits it.
		list += t.path + "\t" + dir.get() + "/src/" + t.path + "\n";
	}
	dir.write("list.txt", list);
	dir.write("make.py", python_script);
	run("cd '" + dir.get() + "' && python3 make.py py.zip list.txt");

	PackedDataScope packs;
	// In place before mounting, because the refused entries are reported during add_pack().
	ErrorCapture cap;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "py.zip")), OK);
	check_archive(tree());
	// "empty_dir/" holds no files and is listed because of its own directory entry.
	EXPECT_EQ(listing("res://"), (Names{ "empty_dir/", "nested/", unicode_dir + "/", "top.txt" }));
	EXPECT_TRUE(cap.has("Refusing the path 'res://../evil.txt'"));
	EXPECT_TRUE(cap.has("Refusing the path 'res:///abs.txt'"));
	EXPECT_FALSE(packs.pd->has_path("res://../evil.txt"));

	// Writing is refused; a write through FileAccess goes to the file system instead.
	FileAccessZip z;
	// Drops the reports from mounting, so that message() speaks of the reopen() alone.
	cap.clear();
	EXPECT_EQ(z.reopen("res://top.txt", FileAccess::WRITE), FAILED);
	EXPECT_EQ(cap.message(), "Condition ' p_mode_flags & FileAccess::WRITE ' is true. returned: FAILED");
	EXPECT_EQ(z.get_error(), ERR_UNCONFIGURED);
	EXPECT_EQ(z.reopen("res://not/in/the/zip", FileAccess::READ), FAILED);
	// "__null" is what NULL expands to in GCC and Clang, and the report quotes it.
	EXPECT_TRUE(cap.has("Condition ' !file_exists(p_file) ' is true. returned: __null"));
}

TEST(FileAccessZip, ArchiveInsideAPackAndDamagedEntries) {
	TempDir dir;
	dir.write("tree/inner.txt", big_text());
	run("cd '" + dir.get() + "/tree' && zip -q -X ../inner.zip inner.txt");
	const std::string zip = dir.read("inner.zip");
	dir.write("outer.pck", RawPack::build({ { "res://packs/inner.zip", zip } }));

	{
		PackedDataScope packs;
		ASSERT_EQ(packs.pd->add_pack(str(dir / "outer.pck")), OK);
		// The zip is opened through the pack mounted just before, so the two calls can't be
		// swapped.
		ASSERT_EQ(packs.pd->add_pack("res://packs/inner.zip"), OK);
		EXPECT_EQ(read_all("res://inner.txt"), big_text());
	}

	// A length the compressed data cannot hold is refused before anyone allocates it.
	std::string lying = zip;
	// Finds the central directory header by its signature. The uncompressed size is 24 bytes into
	// that header and 22 into the local one, which starts the file. The new bytes, lowest first,
	// are 0x7FFFFFFF, or 2147483647.
	size_t central = lying.find("PK\x01\x02");
	ASSERT_NE(central, std::string::npos);
	lying.replace(central + 24, 4, "\xff\xff\xff\x7f"); // uncompressed size, in both headers
	lying.replace(22, 4, "\xff\xff\xff\x7f");
	dir.write("lying.zip", lying);
	{
		PackedDataScope packs;
		// Mounting succeeds; the claimed length is checked when the entry is opened.
		ASSERT_EQ(packs.pd->add_pack(str(dir / "lying.zip")), OK);
		ErrorCapture cap;
		EXPECT_FALSE(FileAccess::open("res://inner.txt", FileAccess::READ));
		EXPECT_TRUE(cap.has("'res://inner.txt' claims 2147483647 bytes, more than its"));
	}

	// Deflated data damaged in the middle: reading reports, never hands out more
	// than the entry holds, and never crashes.
	std::string damaged = zip;
	// The local header and the name "inner.txt" take 30 + 9 = 39 bytes, so byte 200 lies well past
	// them. With the headers untouched the archive still mounts and the entry opens; the damage
	// shows on reading.
	for (size_t i = 200; i < 260; i++) {
		damaged[i] = char(damaged[i] ^ 0xA5);
	}
	dir.write("damaged.zip", damaged);
	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "damaged.zip")), OK);
	FileAccessRef f = FileAccess::open("res://inner.txt", FileAccess::READ);
	ASSERT_TRUE(bool(f));
	ErrorCapture cap;
	std::string out(80000, '\0');
	int64_t n = f->get_buffer(reinterpret_cast<uint8_t *>(out.data()), int64_t(out.size()));
	// How much comes out before the damage is noticed isn't fixed, so the test asks just for less
	// than the full 70000.
	EXPECT_LT(n, 70000);
	EXPECT_TRUE(cap.has("Can't read 'res://inner.txt' from its zip archive"));
}
