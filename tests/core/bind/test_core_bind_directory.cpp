// Directory as a script sees it: listings with their filters, the operations
// through the cursor and through absolute paths, and the reports of a
// Directory that has no cursor yet.
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using BindTest::call;

namespace {

String path_of(const TempDir &p_dir, const std::string &p_name) {
	return String::utf8((p_dir / p_name).c_str());
}

// Runs one complete listing, from list_dir_begin to list_dir_end, and returns the names sorted. An
// empty name from get_next marks the end. r_dirs, when given, also receives the names that are
// folders; it is appended to, not cleared, so pass an empty vector.
std::vector<std::string> list(const REF &p_dir, bool p_skip_navigational, bool p_skip_hidden, std::vector<std::string> *r_dirs = nullptr) {
	std::vector<std::string> names;
	EXPECT_EQ(int(call(p_dir, "list_dir_begin", { p_skip_navigational, p_skip_hidden })), int(OK));
	for (String next = call(p_dir, "get_next"); !next.empty(); next = call(p_dir, "get_next")) {
		names.push_back(next.utf8().get_data());
		// current_is_dir speaks of the entry get_next returned last, so it has to be asked before
		// the loop moves on.
		if (r_dirs && bool(call(p_dir, "current_is_dir"))) {
			r_dirs->push_back(names.back());
		}
	}
	call(p_dir, "list_dir_end");
	// A file system promises no order for its entries; sorting makes the result comparable with a
	// fixed list.
	std::sort(names.begin(), names.end());
	if (r_dirs) {
		std::sort(r_dirs->begin(), r_dirs->end());
	}
	return names;
}

} // namespace

TEST(DirectoryBind, ListingFilters) {
	TempDir tmp;
	// One file and one folder of each sort, plain and dotted, so that each filter has something to
	// keep and something to drop.
	tmp.write("a.txt", "a");
	tmp.write(".hidden", "h");
	tmp.mkdir("sub");
	tmp.mkdir(".cache");
	REF d = BindTest::make("_Directory");
	ASSERT_EQ(int(call(d, "open", { String::utf8(tmp.get().c_str()) })), int(OK));

	// The two flags work separately. "." and ".." begin with a dot but follow skip_navigational
	// alone: with only skip_hidden set they stay, while .cache and .hidden go.
	struct Case {
		bool skip_navigational, skip_hidden;
		std::vector<std::string> expected;
	} cases[] = {
		{ false, false, { ".", "..", ".cache", ".hidden", "a.txt", "sub" } },
		{ true, false, { ".cache", ".hidden", "a.txt", "sub" } },
		{ false, true, { ".", "..", "a.txt", "sub" } },
		{ true, true, { "a.txt", "sub" } },
	};
	for (const Case &c : cases) {
		// The two flags are printed after a failure, so "01" means that only hidden entries were
		// skipped.
		EXPECT_EQ(list(d, c.skip_navigational, c.skip_hidden), c.expected) << c.skip_navigational << c.skip_hidden;
	}
	std::vector<std::string> dirs;
	// The returned names are not needed here; only the folders gathered in dirs are checked, and
	// a.txt must not be among them.
	list(d, true, true, &dirs);
	EXPECT_EQ(dirs, std::vector<std::string>({ "sub" }));
	// The defaults filter nothing.
	ASSERT_EQ(int(call(d, "list_dir_begin")), int(OK));
	int count = 0;
	while (!String(call(d, "get_next")).empty()) {
		count++;
	}
	// The four entries made above plus "." and "..".
	EXPECT_EQ(count, 6);
}

TEST(DirectoryBind, OperationsThroughTheCursor) {
	TempDir tmp;
	tmp.write("f.txt", "content");
	REF d = BindTest::make("_Directory");
	// Relative names from here on are resolved against this folder, which is why the tmp checks
	// can use the same names.
	ASSERT_EQ(int(call(d, "open", { String::utf8(tmp.get().c_str()) })), int(OK));
	EXPECT_EQ(BindTest::text(call(d, "get_current_dir")), tmp.get());

	EXPECT_EQ(int(call(d, "make_dir", { "made" })), int(OK));
	// Making a folder that exists is an error with its own code, not a silent success.
	EXPECT_EQ(int(call(d, "make_dir", { "made" })), int(ERR_ALREADY_EXISTS));
	// None of the three levels exists yet, so each has to be created in turn.
	EXPECT_EQ(int(call(d, "make_dir_recursive", { "deep/er/still" })), int(OK));
	EXPECT_TRUE(tmp.exists("deep/er/still"));
	EXPECT_TRUE(bool(call(d, "dir_exists", { "made" })));
	// The two queries tell the kinds apart: a file is not a folder that exists, nor a folder a
	// file.
	EXPECT_FALSE(bool(call(d, "dir_exists", { "f.txt" })));
	EXPECT_TRUE(bool(call(d, "file_exists", { "f.txt" })));
	EXPECT_FALSE(bool(call(d, "file_exists", { "made" })));

	EXPECT_EQ(int(call(d, "copy", { "f.txt", "g.txt" })), int(OK));
	EXPECT_EQ(tmp.read("g.txt"), "content");
	EXPECT_EQ(int(call(d, "rename", { "g.txt", "h.txt" })), int(OK));
	// Checked together with the content of h.txt, this tells a move from a second copy.
	EXPECT_FALSE(tmp.exists("g.txt"));
	EXPECT_EQ(tmp.read("h.txt"), "content");
	EXPECT_EQ(int(call(d, "remove", { "h.txt" })), int(OK));
	// remove takes files and folders alike; "made" is still empty at this point.
	EXPECT_EQ(int(call(d, "remove", { "made" })), int(OK));
	EXPECT_EQ(int(call(d, "remove", { "missing" })), int(FAILED));
	EXPECT_FALSE(tmp.exists("made"));

	// Moves the cursor from the temporary folder to "deep" inside it. The last check of this test
	// relies on that position.
	EXPECT_EQ(int(call(d, "change_dir", { "deep" })), int(OK));
	EXPECT_EQ(BindTest::text(call(d, "get_current_dir")), tmp / "deep");

	const int64_t space = call(d, "get_space_left");
	EXPECT_GT(space, 0);
	// The free space is given in whole multiples of 1024 bytes.
	EXPECT_EQ(space % 1024, 0);
	EXPECT_GE(int(call(d, "get_drive_count")), 0);

	// A failed open keeps the cursor it had.
	EXPECT_NE(int(call(d, "open", { path_of(tmp, "no/such/dir") })), int(OK));
	EXPECT_EQ(BindTest::text(call(d, "get_current_dir")), tmp / "deep");
}

TEST(DirectoryBind, AbsolutePathsNeedNoCursor) {
	TempDir tmp;
	tmp.write("f.txt", "x");
	REF d = BindTest::make("_Directory");
	// Covers every call below. The final count of 0 shows that none of them took the path that
	// reports a missing cursor.
	ErrorCapture errors;
	// Both saves and slot1 are missing, so the recursive form also has to work from an absolute
	// path alone.
	EXPECT_EQ(int(call(d, "make_dir_recursive", { path_of(tmp, "saves/slot1") })), int(OK));
	EXPECT_TRUE(tmp.exists("saves/slot1"));
	EXPECT_EQ(int(call(d, "make_dir", { path_of(tmp, "other") })), int(OK));
	EXPECT_TRUE(bool(call(d, "dir_exists", { path_of(tmp, "saves") })));
	EXPECT_TRUE(bool(call(d, "file_exists", { path_of(tmp, "f.txt") })));
	EXPECT_FALSE(bool(call(d, "file_exists", { path_of(tmp, "saves") })));
	// Both paths have to be absolute here, since there is no folder to resolve a relative one
	// against.
	EXPECT_EQ(int(call(d, "copy", { path_of(tmp, "f.txt"), path_of(tmp, "saves/f.txt") })), int(OK));
	EXPECT_EQ(int(call(d, "rename", { path_of(tmp, "saves/f.txt"), path_of(tmp, "saves/g.txt") })), int(OK));
	EXPECT_EQ(tmp.read("saves/g.txt"), "x");
	EXPECT_EQ(int(call(d, "remove", { path_of(tmp, "saves/g.txt") })), int(OK));
	EXPECT_FALSE(tmp.exists("saves/g.txt"));
	EXPECT_EQ(errors.count(), 0u);
}

// Each row gives a method, its arguments, the exact report and the neutral value returned. The
// call itself succeeds, so a script sees the failure only through the returned value and the log.
TEST(DirectoryBind, WithoutACursorRelativeOperationsReport) {
	struct Case {
		const char *method;
		std::vector<Variant> args;
		const char *message;
		Variant expected;
	} cases[] = {
		{ "list_dir_begin", {}, "Condition ' !d ' is true. returned: ERR_UNCONFIGURED", int(ERR_UNCONFIGURED) },
		{ "get_next", {}, "Condition ' !d ' is true. returned: \"\"", String() },
		{ "current_is_dir", {}, "Condition ' !d ' is true. returned: false", false },
		{ "list_dir_end", {}, "Condition ' !d ' is true.", Variant() },
		{ "get_drive_count", {}, "Condition ' !d ' is true. returned: 0", 0 },
		{ "get_drive", { 0 }, "Condition ' !d ' is true. returned: \"\"", String() },
		{ "get_current_drive", {}, "Condition ' !d ' is true. returned: 0", 0 },
		{ "change_dir", { "x" }, "Condition ' !d ' is true. returned: ERR_UNCONFIGURED", int(ERR_UNCONFIGURED) },
		{ "get_current_dir", {}, "Condition ' !d ' is true. returned: \"\"", String() },
		{ "make_dir", { "x" }, "Condition ' !d ' is true. returned: ERR_UNCONFIGURED", int(ERR_UNCONFIGURED) },
		{ "make_dir_recursive", { "x/y" }, "Condition ' !d ' is true. returned: ERR_UNCONFIGURED", int(ERR_UNCONFIGURED) },
		{ "file_exists", { "x" }, "Condition ' !d ' is true. returned: false", false },
		{ "dir_exists", { "x" }, "Condition ' !d ' is true. returned: false", false },
		{ "get_space_left", {}, "Condition ' !d ' is true. returned: 0", 0 },
		{ "rename", { "a", "b" }, "Condition ' !d ' is true. returned: ERR_UNCONFIGURED", int(ERR_UNCONFIGURED) },
		{ "remove", { "a" }, "Condition ' !d ' is true. returned: ERR_UNCONFIGURED", int(ERR_UNCONFIGURED) },
	};
	// One object serves all rows, because none of them can give it a cursor: even change_dir fails
	// without one.
	REF d = BindTest::make("_Directory");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		// A new capture for each row, so the count of 1 belongs to this call alone.
		ErrorCapture errors;
		Variant v = call(d.ptr(), c.method, c.args);
		EXPECT_TRUE(v == c.expected) << BindTest::text(v);
		// Fatal, so message() is read only when there is exactly one report; a wrong count ends
		// the whole test at that row.
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), c.message);
	}
}
