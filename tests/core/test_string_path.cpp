#include "core/ustring.h"

#include <gtest/gtest.h>

TEST(StringPath, SimplifyPath) {
	struct Case {
		const char *path, *simplified;
	} cases[] = {
		{ "res://a/./b/../c", "res://a/c" },
		{ "C:\\x\\..\\y", "C:/y" },
		{ "C:/x/../y", "C:/y" },
		{ "a/./b/../../c", "c" },
		{ "../a", "a" },
		{ "a/../../b", "b" },
		{ "/a//b/", "/a/b" },
		{ "/a////b", "/a/b" },
		{ "res://../a", "res://a" },
		{ "user://a/b/..", "user://a" },
		{ "local://x/./y", "local://x/y" },
		{ "\\a\\b", "\\a/b" },
		{ "./", "" },
		{ "", "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.path).simplify_path(), c.simplified) << c.path;
	}
}

TEST(StringPath, Pieces) {
	struct Case {
		const char *path, *base_dir, *file, *extension, *basename;
	} cases[] = {
		{ "res://a/b.png", "res://a", "b.png", "png", "res://a/b" },
		{ "res://b.png", "res://", "b.png", "png", "res://b" },
		{ "/a/b", "/a", "b", "", "/a/b" },
		{ "/b", "/", "b", "", "/b" },
		{ "a/b/c.tar.gz", "a/b", "c.tar.gz", "gz", "a/b/c.tar" },
		{ "b", "", "b", "", "b" },
		{ "dir.d/file", "dir.d", "file", "", "dir.d/file" },
		{ "C:\\a\\b.txt", "C:\\a", "b.txt", "txt", "C:\\a\\b" },
		{ "a/", "a", "", "", "a/" },
		{ ".hidden", "", ".hidden", "hidden", "" },
	};
	// The extension starts after the last dot of the file part, so "c.tar.gz" yields "gz" while
	// the dot in "dir.d/file" does not count.
	for (const Case &c : cases) {
		String p = c.path;
		EXPECT_EQ(p.get_base_dir(), c.base_dir) << c.path;
		EXPECT_EQ(p.get_file(), c.file) << c.path;
		EXPECT_EQ(p.get_extension(), c.extension) << c.path;
		EXPECT_EQ(p.get_basename(), c.basename) << c.path;
	}
}

TEST(StringPath, PlusFileAndKinds) {
	EXPECT_EQ(String("res://a").plus_file("b"), "res://a/b");
	EXPECT_EQ(String("res://a/").plus_file("b"), "res://a/b");
	EXPECT_EQ(String("").plus_file("b"), "b");
	EXPECT_EQ(String("a").plus_file("/b"), "a/b");

	struct Case {
		const char *path;
		bool abs, resource;
	} cases[] = {
		{ "/a", true, false },
		{ "\\", true, false },
		{ "res://a.tres", true, true },
		{ "res://a.tscn::1", true, false },
		{ "user://a", true, false },
		{ "C:\\a", true, false },
		{ "a/b", false, false },
		{ "", false, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.path).is_abs_path(), c.abs) << c.path;
		EXPECT_EQ(String(c.path).is_rel_path(), !c.abs) << c.path;
		EXPECT_EQ(String(c.path).is_resource_file(), c.resource) << c.path;
	}
}

TEST(StringPath, RelativePaths) {
	struct Case {
		const char *from, *to, *rel;
	} cases[] = {
		{ "res://a/b", "res://a/c", "../c/" },
		{ "/a/b/", "/a/b/c/d", "c/d/" },
		{ "/a", "/a", "./" },
		{ "/", "/a", "a/" },
		{ "/a/b", "/", "../../" },
		{ "user://x", "user://y/z", "../y/z/" },
		{ "C:/a/b", "C:/c", "../../c/" },
		{ "C:/a", "D:/b", "D:/b" }, // no common drive: unchanged
	};
	// Both sides are taken as directories: from "/a/b" to "/" climbs twice, and a relative result
	// ends in a slash.
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.from).path_to(c.to), c.rel) << c.from << " -> " << c.to;
	}
	EXPECT_EQ(String("res://a/x.gd").path_to_file("res://b/y.gd"), "../b/y.gd");
	EXPECT_EQ(String("res://a/x.gd").path_to_file("res://a/y.gd"), "./y.gd");
}
