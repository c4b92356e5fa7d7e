#include "core/os/project_paths.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string to_std(const String &p_str) {
	return p_str.utf8().get_data();
}

} // namespace

// Sharing leading characters is not enough: "/game2" starts with "/game", but no slash follows. An
// empty root contains nothing.
TEST(ProjectPaths, InsideChecksStopAtASlash) {
	struct Case {
		const char *path, *root;
		bool inside;
	} cases[] = {
		{ "/game", "/game", true },
		{ "/game/a", "/game", true },
		{ "/game2", "/game", false },
		{ "/game2/a", "/game", false },
		{ "/gam", "/game", false },
		{ "/anything", "/", true },
		{ "/x/y", "/x/", true },
		{ "/x", "", false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(ProjectPaths::is_path_inside(c.path, c.root), c.inside) << c.path << " in " << c.root;
	}
}

TEST(ProjectPaths, GlobalizeMapsTheLeadingPrefixOnly) {
	ResourcePathScope scope("/proj");
	struct Case {
		const char *in, *out;
	} cases[] = {
		{ "res://a/b.txt", "/proj/a/b.txt" },
		{ "res://", "/proj/" },
		{ "res://dir/res://x", "/proj/dir/res://x" },
		{ "/abs/res://x", "/abs/res://x" },
		{ "relative.txt", "relative.txt" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_std(ProjectPaths::globalize_path(c.in)), c.out) << c.in;
	}
	ResourcePathScope empty("");
	// With an empty root the prefix is just removed, which leaves a relative path.
	EXPECT_EQ(to_std(ProjectPaths::globalize_path("res://a/res://b")), "a/res://b");
}

TEST(ProjectPaths, LocalizeTurnsProjectPathsIntoResourcePaths) {
	TempDir dir;
	dir.mkdir("game/sub");
	dir.mkdir("game2");
	dir.write("game/sub/f.txt", "");
	ResourcePathScope scope(String::utf8((dir / "game").c_str()));

	struct Case {
		// Dots are resolved in the text: new.txt is never created, yet its path is localized.
		// Paths outside the project stay absolute but are still simplified.
		std::string in, out;
	} cases[] = {
		{ dir / "game", "res://" },
		{ dir / "game/sub", "res://sub" },
		{ dir / "game/sub/f.txt", "res://sub/f.txt" },
		{ dir / "game/sub/../sub/new.txt", "res://sub/new.txt" },
		{ dir / "game2/x.txt", dir / "game2/x.txt" }, // beside the project, not in it
		{ "res://a/./b/../c", "res://a/c" },
		{ "user://x/../y", "user://y" },
		{ "/elsewhere/a/../b", "/elsewhere/b" },
		{ "plain.txt", "res://plain.txt" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_std(ProjectPaths::localize_path(String::utf8(c.in.c_str()))), c.out) << c.in;
	}

	ResourcePathScope none("");
	EXPECT_EQ(to_std(ProjectPaths::localize_path("/x/../y")), "/x/../y"); // no project: unchanged
}
