#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/project_paths.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text passes through c_str(), so it ends at the first NUL byte.
String S(const std::string &p_str) {
	return String::utf8(p_str.c_str());
}

// The returned std::string copies the bytes while the temporary from utf8() is still alive;
// returning the pointer itself would leave it dangling.
std::string to_std(const String &p_str) {
	return p_str.utf8().get_data();
}

// Ordering looks at the name alone, which is enough because names are unique within a directory;
// equality also compares both flags.
struct Entry {
	std::string name;
	bool dir;
	bool hidden;
	bool operator<(const Entry &p_o) const { return name < p_o.name; }
	bool operator==(const Entry &p_o) const { return name == p_o.name && dir == p_o.dir && hidden == p_o.hidden; }
};

// Reads a whole listing and sorts it, because the file system promises no order. The flags
// describe the entry returned last, so they are read before the next get_next(). An empty name
// ends the loop. EXPECT is used because gtest's fatal ASSERT macros work only in functions
// returning void.
std::vector<Entry> list(DirAccess *p_da) {
	std::vector<Entry> out;
	EXPECT_EQ(p_da->list_dir_begin(), OK);
	String n = p_da->get_next();
	while (n != "") {
		out.push_back({ to_std(n), p_da->current_is_dir(), p_da->current_is_hidden() });
		n = p_da->get_next();
	}
	std::sort(out.begin(), out.end());
	return out;
}

} // namespace

TEST(DirAccess, ListingReportsDirectoriesAndHiddenEntries) {
	TempDir dir;
	dir.write("file.txt", "x");
	dir.write(".hidden", "x");
	dir.mkdir("sub");
	// The relative target is resolved from the directory holding the link, so it names the sub
	// created above.
	ASSERT_EQ(symlink("sub", (dir / "link").c_str()), 0);

	DirAccessRef da = DirAccess::open(S(dir.get()));
	ASSERT_TRUE(bool(da));
	std::vector<Entry> expected = {
		{ ".", true, false },
		{ "..", true, false },
		{ ".hidden", false, true },
		{ "file.txt", false, false },
		{ "link", true, false }, // links are followed for the directory flag
		{ "sub", true, false },
	};
	EXPECT_EQ(list(da.get()), expected);

	// The listing ends itself when exhausted; a new one starts over.
	EXPECT_EQ(da->get_next(), "");
	EXPECT_EQ(list(da.get()).size(), expected.size());

	// A name that is not UTF-8 is listed too, and the entries after it still come.
	{
		TempDir odd;
		odd.write("a.txt", "");
		odd.write("\xff\xfe.bin", "");
		odd.write("z.txt", "");
		DirAccessRef oda = DirAccess::open(S(odd.get()));
		ErrorCapture cap;
		std::vector<Entry> got = list(oda.get());
		// ".", ".." and the three files. The odd name sorts last: its first byte is 0xc3 after
		// conversion, and std::string compares bytes as unsigned, so it follows 'z' (0x7a).
		ASSERT_EQ(got.size(), 5u);
		EXPECT_EQ(got[2].name, "a.txt");
		EXPECT_EQ(got[3].name, "z.txt");
		EXPECT_EQ(got[4].name, "\xc3\xbf\xc3\xbe.bin"); // each byte one code point
	}

	// Starts as true so that the final check proves get_next() wrote false. Ending the listing
	// early must leave nothing to return.
	bool is_dir = true;
	da->list_dir_begin();
	da->list_dir_end();
	EXPECT_EQ(da->get_next(&is_dir), "");
	EXPECT_FALSE(is_dir);
}

TEST(DirAccess, MakeDirAndMakeDirRecursive) {
	TempDir dir;
	DirAccessRef da = DirAccess::open(S(dir.get()));

	EXPECT_EQ(da->make_dir("one"), OK);
	EXPECT_EQ(da->make_dir("one"), ERR_ALREADY_EXISTS);
	// make_dir() creates just the last component, so a missing parent is an error.
	EXPECT_EQ(da->make_dir("no/parent"), ERR_CANT_CREATE);

	// umask() can be read only by setting it, so it is set to 0 and put back at once. The expected
	// mode follows the user's mask: with 022, 0775 becomes 0755.
	mode_t mask = umask(0);
	umask(mask);
	struct stat st;
	ASSERT_EQ(stat((dir / "one").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0775 & ~mask);

	// "b/.." cancels out before anything is created, so a/b must not appear, while a, a/c and
	// a/c/d do.
	EXPECT_EQ(da->make_dir_recursive("a/b/../c/./d"), OK); // relative to the current directory
	EXPECT_TRUE(da->dir_exists("a/c/d"));
	EXPECT_FALSE(da->dir_exists("a/b"));
	EXPECT_EQ(da->make_dir_recursive(S(dir / "a/c/d")), OK); // already there
	EXPECT_EQ(da->make_dir_recursive(""), OK);

	// A regular file stands where a parent directory is needed.
	dir.write("blocker", "file");
	ErrorCapture cap;
	EXPECT_EQ(da->make_dir_recursive("blocker/inside"), ERR_CANT_CREATE);
	EXPECT_TRUE(cap.has("Could not create directory: "));
}

TEST(DirAccess, ChangeDirAndExistence) {
	TempDir dir;
	dir.mkdir("x/y");
	dir.write("x/f.txt", "");
	DirAccessRef da = DirAccess::open(S(dir.get()));

	EXPECT_EQ(da->change_dir("x"), OK);
	EXPECT_EQ(to_std(da->get_current_dir()), dir / "x");
	EXPECT_TRUE(da->file_exists("f.txt"));
	EXPECT_FALSE(da->file_exists("y"));
	EXPECT_TRUE(da->dir_exists("y"));
	EXPECT_FALSE(da->dir_exists("f.txt"));
	// A failed change keeps the previous directory, so later relative names still resolve from x.
	EXPECT_EQ(da->change_dir("missing"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(to_std(da->get_current_dir()), dir / "x");
	EXPECT_EQ(da->change_dir("y/.."), OK);
	EXPECT_EQ(to_std(da->get_current_dir()), dir / "x");

	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	da->change_dir("y");
	char after[4096];
	ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
	EXPECT_STREQ(cwd, after); // the process's working directory is left alone

	EXPECT_TRUE(DirAccess::exists(S(dir / "x/y")));
	EXPECT_FALSE(DirAccess::exists(S(dir / "x/f.txt")));
	Error err = OK;
	// Failure shows in two ways: a null result and the code written through the second argument.
	EXPECT_EQ(DirAccess::open(S(dir / "nope"), &err), nullptr);
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
	EXPECT_EQ(to_std(DirAccess::get_full_path(S(dir / "x/y/.."), DirAccess::ACCESS_FILESYSTEM)), dir / "x");
	EXPECT_GT(da->get_space_left(), 0u);
	EXPECT_EQ(da->get_filesystem_type(), "");
}

TEST(DirAccess, ResourceAccessorsStayInsideTheirRoot) {
	TempDir dir;
	dir.mkdir("game/sub");
	dir.mkdir("game2"); // shares the root's name as a prefix
	ResourcePathScope scope(S(dir / "game"));

	DirAccessRef da = DirAccess::open("res://");
	ASSERT_TRUE(bool(da));
	EXPECT_EQ(to_std(da->get_current_dir()), "res://");

	struct Case {
		const char *target;
		const char *current_after;
	} cases[] = {
		{ "..", "res://" },
		{ "sub", "res://sub" },
		{ "..", "res://" },
		{ "../game2", "res://" },
		{ "res://../game2", "res://" },
		{ "res://sub/../..", "res://" },
		{ "res://sub", "res://sub" },
		{ "res://", "res://" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(da->change_dir(c.target), OK) << c.target;
		EXPECT_EQ(to_std(da->get_current_dir()), c.current_after) << c.target;
	}
	// A native path next to the root is outside it too.
	EXPECT_EQ(da->change_dir(S(dir / "game2")), OK);
	EXPECT_EQ(to_std(da->get_current_dir()), "res://");

	EXPECT_EQ(da->make_dir("res://made"), OK);
	EXPECT_TRUE(dir.exists("game/made"));
	EXPECT_TRUE(da->dir_exists("res://made"));
	EXPECT_EQ(to_std(DirAccess::get_full_path("res://sub/..", DirAccess::ACCESS_RESOURCES)), "res://");
}

TEST(DirAccess, RenameAndRemove) {
	TempDir dir;
	dir.write("a.txt", "a");
	dir.write("full/inner.txt", "i");
	dir.mkdir("empty");
	dir.mkdir("target");
	ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
	DirAccessRef da = DirAccess::open(S(dir.get()));

	EXPECT_EQ(da->rename("a.txt", "b.txt"), OK);
	EXPECT_EQ(dir.read("b.txt"), "a");
	EXPECT_EQ(da->rename("missing", "c.txt"), FAILED);

	EXPECT_EQ(da->remove("b.txt"), OK);
	EXPECT_FALSE(dir.exists("b.txt"));
	EXPECT_EQ(da->remove("b.txt"), FAILED);
	EXPECT_EQ(da->remove("full"), FAILED); // not empty
	EXPECT_EQ(da->remove("empty"), OK);
	EXPECT_EQ(da->remove("link"), OK); // the link goes, not its target
	EXPECT_FALSE(dir.exists("link"));
	EXPECT_TRUE(dir.exists("target"));
}

TEST(DirAccess, EraseContentsRecursiveEmptiesButKeepsTheDirectory) {
	TempDir dir;
	dir.write("tree/a.txt", "");
	dir.write("tree/.hidden", "");
	dir.write("tree/d1/b.txt", "");
	dir.write("tree/d1/d2/c.txt", "");
	dir.mkdir("tree/empty");
	dir.write("outside/keep.txt", "keep");
	// The link leads out of the tree being erased. Following it would delete keep.txt, so the link
	// itself must be removed instead.
	ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tree/escape").c_str()), 0);

	DirAccessRef da = DirAccess::open(S(dir / "tree"));
	EXPECT_EQ(da->erase_contents_recursive(), OK);
	EXPECT_TRUE(dir.exists("tree"));
	EXPECT_EQ(list(da.get()).size(), 2u); // "." and ".."
	EXPECT_EQ(dir.read("outside/keep.txt"), "keep"); // a link is never followed
	// The accessor must end in the directory it started from, even after clearing nested ones.
	EXPECT_EQ(to_std(da->get_current_dir()), dir / "tree");
}

TEST(DirAccess, CopyFilesAndTrees) {
	TempDir dir;
	// 70000 bytes is more than 64 KiB, so a copy through a buffer of that size or less needs
	// several passes. The different last byte exposes a lost or repeated tail.
	std::string big(70000, 'q');
	big[69999] = 'e';
	dir.write("src/big.bin", big);
	dir.write("src/s/one.txt", "1");
	dir.write("src/s/t/two.txt", "2");
	dir.mkdir("src/empty");

	DirAccessRef da = DirAccess::open(S(dir.get()));
	EXPECT_EQ(da->copy(S(dir / "src/big.bin"), S(dir / "copy.bin")), OK);
	EXPECT_EQ(dir.read("copy.bin"), big);
	EXPECT_EQ(da->copy(S(dir / "src/big.bin"), S(dir / "ro.bin"), 0600), OK);
	struct stat st;
	ASSERT_EQ(stat((dir / "ro.bin").c_str(), &st), 0);
	// Masking with 0777 drops the file type bits that st_mode also holds.
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	{
		ErrorCapture cap;
		EXPECT_EQ(da->copy(S(dir / "nothing"), S(dir / "x")), ERR_FILE_CANT_OPEN);
		EXPECT_TRUE(cap.has("Failed to open "));
		// The source is fine here, but copy() does not create the missing no/dir.
		EXPECT_EQ(da->copy(S(dir / "src/big.bin"), S(dir / "no/dir/x")), ERR_FILE_CANT_OPEN);
	}

	// Neither dst nor dst/deeper exists yet; copy_dir() creates both, and the empty folder is
	// copied too.
	EXPECT_EQ(da->copy_dir(S(dir / "src"), S(dir / "dst/deeper")), OK);
	EXPECT_EQ(dir.read("dst/deeper/big.bin"), big);
	EXPECT_EQ(dir.read("dst/deeper/s/one.txt"), "1");
	EXPECT_EQ(dir.read("dst/deeper/s/t/two.txt"), "2");
	EXPECT_TRUE(dir.exists("dst/deeper/empty"));
	EXPECT_EQ(to_std(da->get_current_dir()), dir.get()); // back where it started

	ErrorCapture cap;
	EXPECT_EQ(da->copy_dir(S(dir / "none"), S(dir / "x")), ERR_FILE_NOT_FOUND);
}

TEST(DirAccess, DrivesAreHomeAndBookmarks) {
	TempDir dir;
	// Three bookmarks survive. The sftp line and the indented line are dropped, the label after
	// the space and the trailing blanks are cut, %20 becomes a space, and the repeated path counts
	// once. The last line has no newline and must still be read. With the home directory that
	// makes four drives.
	dir.write(".config/gtk-3.0/bookmarks",
			"file:///srv/data%20set Data\n"
			"sftp://elsewhere/x\n"
			"  file:///indented\n"
			"file:///srv/b   \n"
			"file:///srv/data%20set\n"
			"file:///aaa");
	// Set before the accessor is created, so that the drives come from the temporary directory and
	// not from the user's own bookmarks.
	ScopedEnv home("HOME", dir.get().c_str());

	DirAccessRef da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	ASSERT_EQ(da->get_drive_count(), 4);
	std::vector<std::string> drives;
	for (int i = 0; i < 4; i++) {
		drives.push_back(to_std(da->get_drive(i)));
	}
	std::vector<std::string> expected = { "/aaa", "/srv/b", "/srv/data set", dir.get() };
	// Only the expected list is sorted, because the temporary path may fall anywhere among the
	// others. The drives are compared as returned, so their sorted order is checked too.
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(drives, expected);

	ErrorCapture cap;
	// Valid indices are 0 to 3; one past the end gives an empty string and an error.
	EXPECT_EQ(da->get_drive(4), "");
	EXPECT_TRUE(cap.has("Index p_drive=4 out of size"));
	da->change_dir(S(dir.get()));
	// The current drive is the entry matching the current directory, so moving to the home
	// directory must select it.
	EXPECT_EQ(to_std(da->get_drive(da->get_current_drive())), dir.get());
}

TEST(DirAccess, CreateRejectsUnknownAccessTypes) {
	ErrorCapture cap;
	// 7 lies beyond ACCESS_MAX, which is 3, so an error is reported and no accessor is made.
	EXPECT_EQ(DirAccess::create(DirAccess::AccessType(7)), nullptr);
	EXPECT_TRUE(cap.has("Index p_access=7 out of size (ACCESS_MAX=3)"));
}
