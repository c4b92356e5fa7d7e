#include "core/io/file_access_pack.h"
#include "core/io/pck_packer.h"
#include "core/reference.h"
#include "tests/core/io/pack_fixture.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Decodes as UTF-8, so names such as "\xc3\xa9t\xc3\xa9.txt" reach the engine intact. c_str() ends
// the text at the first NUL, so this is for paths and not for file contents.
String str(const std::string &p_s) {
	return String::utf8(p_s.c_str());
}

std::string to_std(const String &p_s) {
	return p_s.utf8().get_data();
}

// Reads a whole file in one get_buffer() call sized by get_len(). A failed open gives "<missing>",
// which keeps it apart from an empty file, which gives "".
std::string read_all(const String &p_path) {
	FileAccessRef f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return "<missing>";
	}
	std::string out(size_t(f->get_len()), '\0');
	int64_t got = f->get_buffer(reinterpret_cast<uint8_t *>(out.data()), int64_t(out.size()));
	// Cut to the count really read, so a short read shows up as a shorter string. A negative count
	// becomes 0 first, since as a size_t it would ask for a huge string.
	out.resize(size_t(got < 0 ? 0 : got));
	return out;
}

// The names of a res:// directory as listed: directories get a trailing "/".
std::vector<std::string> listing(const String &p_dir) {
	std::vector<std::string> names;
	DirAccessRef da = DirAccess::open(p_dir);
	if (!da) {
		// Marks a directory that can't be opened; an empty one gives an empty list.
		names.push_back("<cannot open>");
		return names;
	}
	da->list_dir_begin();
	bool is_dir = false;
	// The empty name ends the listing. Names are kept in the order get_next() gives them, so the
	// expectations below check the order as well as the contents.
	for (String n = da->get_next(&is_dir); n != ""; n = da->get_next(&is_dir)) {
		names.push_back(to_std(n) + (is_dir ? "/" : ""));
	}
	da->list_dir_end();
	return names;
}

using Names = std::vector<std::string>;

} // namespace

TEST(FileAccessPack, PackWrittenByThePackerReadsBack) {
	TempDir dir;
	std::string binary;
	// 7 is odd, so the low byte of i * 7 runs through all 256 values, NUL included (i = 0, 256,
	// ...). At 5000 bytes the entry is also longer than one 4096-byte alignment step.
	for (int i = 0; i < 5000; i++) {
		binary += char(i * 7);
	}
	const struct {
		const char *pack_path;
		std::string data;
	} files[] = {
		{ "res://a.txt", "alpha\n" },
		{ "res://dir/sub/b.bin", binary },
		{ "res://dir/c.txt", "gamma" },
		{ "res://empty.txt", "" },
		{ "res://dossier/\xc3\xa9t\xc3\xa9.txt", "summer" },
	};
	// 0 asks for no padding, 4096 for data aligned to that boundary; the two layouts are checked
	// differently further down.
	for (int alignment : { 0, 4096 }) {
		SCOPED_TRACE(alignment);
		PackedDataScope packs;
		String pck = str(dir / ("game" + std::to_string(alignment) + ".pck"));
		{
			// The inner block drops the packer's reference before the pack is mounted and
			// measured.
			Ref<PCKPacker> packer;
			packer.instance();
			ASSERT_EQ(packer->pck_start(pck, alignment), OK);
			int n = 0;
			for (const auto &f : files) {
				std::string src = "src" + std::to_string(n++);
				dir.write(src, f.data);
				ASSERT_EQ(packer->add_file(str(f.pack_path), str(dir / src)), OK);
			}
			ASSERT_EQ(packer->flush(), OK);
		}
		ASSERT_EQ(packs.pd->add_pack(pck), OK);
		EXPECT_EQ(packs.pd->get_file_count(), 5);

		uint64_t end_of_data = 0;
		for (const auto &f : files) {
			EXPECT_EQ(read_all(str(f.pack_path)), f.data) << f.pack_path;
			EXPECT_TRUE(FileAccess::exists(str(f.pack_path)));
			const PackedData::PackedFile *pf = packs.pd->get_packed_file(str(f.pack_path));
			ASSERT_TRUE(pf);
			EXPECT_EQ(pf->size, f.data.size());
			// The packer's entries are expected to carry 16 zero bytes as their MD5, so the digest
			// says nothing about the data.
			EXPECT_EQ(std::string(reinterpret_cast<const char *>(pf->md5), 16), std::string(16, '\0'));
			if (alignment) {
				EXPECT_EQ(pf->offset % alignment, 0u) << f.pack_path;
			}
			// Tracks where the last byte of data ends, for comparison with the file length in the
			// unpadded case.
			end_of_data = std::max(end_of_data, pf->offset + pf->size);
		}
		const uint64_t pack_len = dir.read("game" + std::to_string(alignment) + ".pck").size();
		if (alignment) {
			EXPECT_EQ(pack_len % alignment, 0u);
		} else {
			// No padding: the data follows the directory and ends the file.
			uint64_t directory_end = 88;
			// An entry is a 4-byte path length, the path, an 8-byte offset, an 8-byte size and a
			// 16-byte MD5. strlen() counts bytes, not characters, and the path is not padded: the
			// five paths take 83 bytes, so the directory ends at 88 + 5 * 36 + 83 = 351. The first
			// file added has its data there.
			for (const auto &f : files) {
				directory_end += 4 + strlen(f.pack_path) + 8 + 8 + 16;
			}
			EXPECT_EQ(packs.pd->get_packed_file("res://a.txt")->offset, directory_end);
			EXPECT_EQ(pack_len, end_of_data);
		}

		// Lookup is by the exact string the pack stored.
		EXPECT_FALSE(packs.pd->has_path("res://./a.txt"));
		EXPECT_FALSE(packs.pd->has_path("res://dir/../a.txt"));

		// Directories come before files, and a directory exists just because some entry's path
		// passes through it.
		EXPECT_EQ(listing("res://"), (Names{ "dir/", "dossier/", "a.txt", "empty.txt" }));
		EXPECT_EQ(listing("res://dir"), (Names{ "sub/", "c.txt" }));
		EXPECT_EQ(listing("res://dossier"), (Names{ "\xc3\xa9t\xc3\xa9.txt" }));
	}
}

// Follows one DirAccess through a series of moves in the tree that the pack's paths imply, then
// checks what it says about names in the directory where it stands.
TEST(FileAccessPack, DirectoriesWalkTheTree) {
	TempDir dir;
	dir.write("p.pck", RawPack::build({ { "res://a/b/f.txt", "f" }, { "res://a/g.txt", "g" }, { "res://c/h.txt", "h" } }));
	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "p.pck")), OK);

	DirAccessRef da = DirAccess::create(DirAccess::ACCESS_RESOURCES);
	ASSERT_TRUE(bool(da));
	EXPECT_EQ(da->get_filesystem_type(), "PCK");
	// The rows depend on each other: every move starts where the row before ended. After an error,
	// the expected directory is the previous row's, as a failed change_dir() must leave the
	// position alone.
	struct Step {
		const char *to;
		Error result;
		const char *now;
	} steps[] = {
		{ "..", OK, "res://" }, // the root is its own parent
		{ "a/b", OK, "res://a/b" },
		{ "../../c", OK, "res://c" }, // leading ".." parts are walked, not dropped
		{ "missing", ERR_INVALID_PARAMETER, "res://c" },
		{ "res://a//b/.", OK, "res://a/b" },
		{ "/c", OK, "res://c" },
		{ "..\\a\\b", OK, "res://a/b" },
		{ "", OK, "res://a/b" },
		{ "f.txt", ERR_INVALID_PARAMETER, "res://a/b" }, // a file is not a directory
	};
	for (const Step &s : steps) {
		EXPECT_EQ(da->change_dir(s.to), s.result) << s.to;
		EXPECT_EQ(to_std(da->get_current_dir()), s.now) << s.to;
	}
	EXPECT_TRUE(da->file_exists("f.txt"));
	EXPECT_FALSE(da->file_exists("res://a/b/f.txt")); // names, not paths
	da->change_dir("..");
	EXPECT_TRUE(da->dir_exists("b"));
	EXPECT_FALSE(da->dir_exists("g.txt"));
	// A mounted pack is read-only. "g.txt" does exist here, so the errors below come from that and
	// not from a missing file.
	EXPECT_EQ(da->make_dir("new"), ERR_UNAVAILABLE);
	EXPECT_EQ(da->remove("g.txt"), ERR_UNAVAILABLE);
	EXPECT_EQ(da->rename("g.txt", "h.txt"), ERR_UNAVAILABLE);
	EXPECT_TRUE(DirAccess::exists("res://a/b"));
	EXPECT_FALSE(DirAccess::exists("res://a/x"));
}

TEST(FileAccessPack, ReadingAtTheEndAndSeekingBack) {
	TempDir dir;
	// The entry under test lies between two others, so a read that overran it on either side would
	// bring in an "x" or a "y".
	dir.write("p.pck", RawPack::build({ { "res://before.txt", "xxxx" }, { "res://ten.bin", "0123456789" }, { "res://after.txt", "yyyy" } }));
	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "p.pck")), OK);

	FileAccessRef f = FileAccess::open("res://ten.bin", FileAccess::READ);
	ASSERT_TRUE(bool(f));
	EXPECT_EQ(f->get_len(), 10u);
	EXPECT_EQ(to_std(f->get_path()), "res://ten.bin");
	uint8_t buf[16];
	// 16 bytes are asked for and 10 exist: the read is cut at the end of the entry, not of the
	// pack, and falling short is what raises the end-of-file state.
	EXPECT_EQ(f->get_buffer(buf, 16), 10);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), "0123456789");
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
	EXPECT_EQ(f->get_buffer(buf, 16), 0);

	// Back inside the entry, reading works again.
	f->seek(8);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_8(), '8');
	EXPECT_EQ(f->get_8(), '9');
	// Taking the last byte doesn't raise end of file; the attempt to read beyond it does.
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_8(), 0); // never the next entry's bytes
	EXPECT_TRUE(f->eof_reached());

	// Three before the end of 10 is position 7, so "789" is left.
	f->seek_end(-3);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_buffer(buf, 3), 3);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "789");

	// Seeking past the end raises end of file at once, before any read.
	f->seek(11);
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_position(), 11u); // kept as given, like a plain file's
	EXPECT_EQ(f->get_8(), 0);
	EXPECT_EQ(f->get_buffer(buf, 4), 0);
	f->seek(0);
	// The bytes '0' '1' '2' '3' are 0x30 to 0x33, and the first one read is the lowest:
	// 0x33323130.
	EXPECT_EQ(f->get_32(), 0x33323130u); // the value helpers run over the window too

	ErrorCapture cap;
	f->store_8(1);
	EXPECT_EQ(cap.message(), "Method/Function Failed.");
}

// Mounting order decides: the second pack's "same.txt" replaces the first one's, while "only1.txt"
// stays reachable.
TEST(FileAccessPack, LaterPackWinsAndIsListedOnce) {
	TempDir dir;
	dir.write("one.pck", RawPack::build({ { "res://same.txt", "one" }, { "res://only1.txt", "1" } }));
	dir.write("two.pck", RawPack::build({ { "res://same.txt", "two" } }));
	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "one.pck")), OK);
	ASSERT_EQ(packs.pd->add_pack(str(dir / "two.pck")), OK);
	EXPECT_EQ(read_all("res://same.txt"), "two");
	EXPECT_EQ(read_all("res://only1.txt"), "1");
	// "same.txt" was stored first but is listed second, so the files are sorted by name.
	EXPECT_EQ(listing("res://"), (Names{ "only1.txt", "same.txt" }));
}

TEST(FileAccessPack, PackAppendedToAnotherFile) {
	TempDir dir;
	// The literal is split because "\x7fE" would read the E as another hex digit.
	const std::string exe = "\x7f" "ELF" + std::string(1000, 'e');
	const std::vector<RawPack::Entry> entries = { { "res://project.zavel", "config_version=4\n" }, { "res://x/y.txt", "why" } };
	dir.write("game", RawPack::appended(exe, entries));
	std::string bad_trailer = exe;
	// A trailer is an 8-byte pack length followed by the magic, at the very end of the file.
	RawPack::put64(bad_trailer, 10); // points inside the executable, where no pack starts
	bad_trailer += "ZADA";
	dir.write("bad_trailer", bad_trailer);
	std::string huge_trailer = exe;
	RawPack::put64(huge_trailer, 1u << 30);
	huge_trailer += "ZADA";
	dir.write("huge_trailer", huge_trailer);
	// A complete pack sits inside this file, but what ends the file is "tail" and not a trailer,
	// so it must not be found.
	dir.write("no_magic", exe + RawPack::build(entries) + "tail");

	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "game")), OK);
	EXPECT_EQ(read_all("res://project.zavel"), "config_version=4\n");
	EXPECT_EQ(read_all("res://x/y.txt"), "why");

	ErrorCapture cap;
	EXPECT_EQ(packs.pd->add_pack(str(dir / "no_magic")), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(packs.pd->add_pack(str(dir / "bad_trailer")), ERR_FILE_UNRECOGNIZED);
	// Both files were refused by return value alone. A report is expected just for the trailer
	// whose length can't be true.
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(packs.pd->add_pack(str(dir / "huge_trailer")), ERR_FILE_UNRECOGNIZED);
	EXPECT_TRUE(cap.has("is corrupt: the trailer names a pack larger than the file"));
	EXPECT_EQ(packs.pd->add_pack(str(dir / "missing")), ERR_FILE_UNRECOGNIZED);
	// The refused files leave the first mount as it was.
	EXPECT_EQ(packs.pd->get_file_count(), 2);
}

// Format version 1 is required, and the writing engine may be at most 3.1. The minor number
// matters only for major 3: 2.1 passes and 4.0 is refused in spite of its lower minor.
TEST(FileAccessPack, EngineVersionOfTheWriter) {
	TempDir dir;
	const struct {
		// Unsigned on purpose for the 0xFFFFFFFF row: read as a signed number, that major would be
		// -1 and pass as an old engine.
		uint32_t version, major, minor;
		const char *report; // "" when accepted
	} cases[] = {
		{ 1, 3, 1, "" },
		{ 1, 3, 0, "" },
		{ 1, 2, 1, "" },
		{ 1, 3, 2, "Condition ' ver_major > 3 || (ver_major == 3 && ver_minor > 1) ' is true. returned: false" },
		{ 1, 4, 0, "Condition ' ver_major > 3 || (ver_major == 3 && ver_minor > 1) ' is true. returned: false" },
		{ 1, 0xFFFFFFFF, 0, "Condition ' ver_major > 3 || (ver_major == 3 && ver_minor > 1) ' is true. returned: false" },
		{ 2, 3, 1, "Condition ' version != 1 ' is true. returned: false" },
		{ 0, 3, 1, "Condition ' version != 1 ' is true. returned: false" },
	};
	for (const auto &c : cases) {
		PackedDataScope packs;
		dir.write("v.pck", RawPack::build({ { "res://f", "data" } }, 0, c.version, c.major, c.minor));
		ErrorCapture cap;
		Error err = packs.pd->add_pack(str(dir / "v.pck"));
		std::string what = std::to_string(c.version) + " " + std::to_string(c.major) + "." + std::to_string(c.minor);
		if (*c.report) {
			EXPECT_EQ(err, ERR_FILE_UNRECOGNIZED) << what;
			// The report quotes the source text of the failed condition, so rewording the
			// condition in the reader means changing the table too.
			EXPECT_EQ(cap.message(), c.report) << what;
			EXPECT_EQ(packs.pd->get_file_count(), 0) << what;
		} else {
			EXPECT_EQ(err, OK) << what;
			EXPECT_EQ(read_all("res://f"), "data") << what;
		}
	}
}

// A damaged directory must leave nothing registered, not even the intact entries before the
// damage: with "data cut" entry 0 is fine and the file count is still 0.
TEST(FileAccessPack, HostileDirectoriesAreRefusedWhole) {
	TempDir dir;
	const std::string good = RawPack::build({ { "res://a.txt", "aaaa" }, { "res://b.txt", "bbbb" } });
	// Offsets of the fields of the first entry in `good`.
	// One entry whose path is long enough to pass the count check when cut in its MD5.
	const std::string long_path = RawPack::build({ { "res://" + std::string(100, 'p'), "d" } });
	const size_t count_at = 84, len_at = 88, ofs_at = 88 + 4 + 11, size_at = ofs_at + 8;
	// Works on a fresh copy of `good`, so the cases don't add up, and overwrites in place, so the
	// length and the other fields stay the same.
	auto patch32 = [&](size_t p_at, uint32_t p_v) {
		std::string s = good;
		std::string w;
		RawPack::put32(w, p_v);
		s.replace(p_at, 4, w);
		return s;
	};
	auto patch64 = [&](size_t p_at, uint64_t p_v) {
		std::string s = good;
		std::string w;
		RawPack::put64(w, p_v);
		s.replace(p_at, 8, w);
		return s;
	};
	// An entry takes at least 36 bytes even without a path, which limits a believable count. In
	// "offset and size wrap" the data starts at 182 or later, so offset plus size overflows 64
	// bits to a small number that a plain comparison would accept. "data in the trailer" raises a
	// size from 4 to 16: the 4 data bytes plus the 12-byte trailer end exactly at the end of the
	// file, so the limit must be the end of the pack.
	const struct {
		const char *name;
		std::string bytes;
		const char *report;
	} cases[] = {
		{ "magic only", "ZADA", "the header is truncated" },
		{ "header cut", good.substr(0, 60), "the header is truncated" },
		{ "no count", good.substr(0, 84), "the header is truncated" },
		{ "huge count", patch32(count_at, 0x7FFFFFFF), "it claims 2147483647 files, more than its directory can hold" },
		{ "count past the directory", patch32(count_at, 3), "it claims 3 files, more than its directory can hold" },
		{ "path length past the end", patch32(len_at, 0xFFFFFFF0), "entry 0 runs past the end of the pack" },
		{ "entry cut", long_path.substr(0, long_path.size() - 20), "entry 0 runs past the end of the pack" },
		{ "data past the end", patch64(size_at, 5000), "the data of entry 0 lies past the end of the pack" },
		{ "offset past the end", patch64(ofs_at, good.size()), "the data of entry 0 lies past the end of the pack" },
		{ "offset and size wrap", patch64(size_at, UINT64_MAX - 100), "the data of entry 0 lies past the end of the pack" },
		{ "data cut", good.substr(0, good.size() - 1), "the data of entry 1 lies past the end of the pack" },
		{ "data in the trailer", RawPack::appended("exe", { { "res://a.txt", "aaaa" } }).replace(3 + ofs_at + 8, 1, "\x10"),
				"the data of entry 0 lies past the end of the pack" },
		{ "not UTF-8", [&] { std::string s = good; s[len_at + 4 + 6] = char(0xFF); return s; }(), "the path of entry 0 is not UTF-8" },
	};
	for (const auto &c : cases) {
		PackedDataScope packs;
		dir.write("h.pck", c.bytes);
		ErrorCapture cap;
		EXPECT_EQ(packs.pd->add_pack(str(dir / "h.pck")), ERR_FILE_UNRECOGNIZED) << c.name;
		EXPECT_TRUE(cap.has(c.report)) << c.name << ": " << cap.message();
		EXPECT_EQ(packs.pd->get_file_count(), 0) << c.name;
	}

	// A negative or zero count is an empty pack.
	for (uint32_t count : { 0u, 0x80000000u, 0xFFFFFFFFu }) {
		PackedDataScope packs;
		// As signed 32-bit counts the last two values are -2147483648 and -1. The two entries
		// still present in the bytes are then ignored.
		dir.write("e.pck", patch32(count_at, count));
		EXPECT_EQ(packs.pd->add_pack(str(dir / "e.pck")), OK) << count;
		EXPECT_EQ(packs.pd->get_file_count(), 0) << count;
	}
}

TEST(FileAccessPack, PathsOutsideTheProjectAreNeverRegistered) {
	TempDir dir;
	const struct {
		const char *path;
		bool registered;
	} cases[] = {
		{ "res://ok.txt", true },
		{ "res://a/x..y/..hidden", true },
		{ "res://../x", false },
		{ "res://a/../../x", false },
		{ "res://a/..", false },
		{ "res://a\\..\\..\\x", false },
		{ "res://a\\b", false },
		{ "res://a/./b", false },
		{ "res://a//b", false },
		{ "res://dir/", true }, // a directory entry, as zips have them
		{ "res:///etc/passwd", false },
		{ "/etc/passwd", false },
		{ "user://save.dat", false },
		{ "relative.txt", false },
		{ "res://", false },
	};
	std::vector<RawPack::Entry> entries;
	for (const auto &c : cases) {
		entries.push_back({ c.path, "data" });
	}
	dir.write("p.pck", RawPack::build(entries));
	PackedDataScope packs;
	ErrorCapture cap;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "p.pck")), OK);
	for (const auto &c : cases) {
		// The same flag drives both checks: an entry is either registered without a report or
		// reported and absent.
		EXPECT_EQ(packs.pd->has_path(c.path), c.registered) << c.path;
		EXPECT_EQ(cap.has(std::string("Refusing the path '") + c.path + "'"), !c.registered) << c.path;
	}
	EXPECT_EQ(listing("res://"), (Names{ "a/", "dir/", "ok.txt" }));
}

// With 20000 levels, code that recursed once per directory would risk running out of stack, both
// when adding the entry and when the scope takes the tree down at the end of the test.
TEST(FileAccessPack, DeeplyNestedPathsMountAndUnmount) {
	TempDir dir;
	std::string deep = "res://";
	for (int i = 0; i < 20000; i++) {
		deep += "d/";
	}
	dir.write("deep.pck", RawPack::build({ { deep + "leaf.txt", "leaf" } }));
	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "deep.pck")), OK);
	EXPECT_EQ(read_all(str(deep + "leaf.txt")), "leaf");
	DirAccessRef da = DirAccess::open(str(deep));
	ASSERT_TRUE(bool(da));
	// One shorter than `deep`, as the current directory is given without the trailing slash.
	EXPECT_EQ(da->get_current_dir().length(), int(deep.size() - 1));
}

TEST(FileAccessPack, PackChangedAfterMounting) {
	TempDir dir;
	const std::string pack = RawPack::build({ { "res://a.txt", "aaaa" }, { "res://b.txt", "bbbb" } });
	dir.write("p.pck", pack);
	PackedDataScope packs;
	ASSERT_EQ(packs.pd->add_pack(str(dir / "p.pck")), OK);
	// Two bytes less cuts into "bbbb", the last data in the pack, and leaves "aaaa" whole.
	dir.write("p.pck", pack.substr(0, pack.size() - 2));

	ErrorCapture cap;
	EXPECT_EQ(read_all("res://a.txt"), "aaaa");
	// The mount took offsets and sizes from the old file, so opening has to compare them with the
	// file as it is now.
	EXPECT_FALSE(FileAccess::open("res://b.txt", FileAccess::READ));
	EXPECT_TRUE(cap.has("no longer holds the data of 'res://b.txt'"));
	// With packs disabled, the path that was readable a moment ago can't be opened.
	packs.pd->set_disabled(true);
	EXPECT_EQ(read_all("res://a.txt"), "<missing>");
}
