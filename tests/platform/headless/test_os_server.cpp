#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/project_paths.h"
#include "platform/headless/os_server.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string to_std(const String &p_str) {
	return p_str.utf8().get_data();
}

// The test environment's platform singleton is an OS_Server.
OS &os() {
	return *OS::get_singleton();
}

// Swaps in user directory settings and a resource path for one scope. The initialisers copy the
// current values before the constructor body overwrites them, so the destructor can put them back
// and one table row cannot leak into the next.
class UserDirScope {
	String name;
	bool custom;
	String custom_name;
	bool had_res;
	String res;

public:
	UserDirScope(const char *p_name, bool p_custom, const char *p_custom_name, const char *p_resource_path = "/project") :
			name(ProjectPaths::get_app_name()), custom(ProjectPaths::get_use_custom_user_dir()), custom_name(ProjectPaths::get_custom_user_dir_name()), had_res(ProjectPaths::has_resource_path()), res(ProjectPaths::get_resource_path()) {
		ProjectPaths::set_user_dir_settings(String::utf8(p_name), p_custom, String::utf8(p_custom_name));
		ProjectPaths::set_resource_path(p_resource_path);
	}
	~UserDirScope() {
		ProjectPaths::set_user_dir_settings(name, custom, custom_name);
		// Having no resource path is a state of its own, so it is restored by clearing, not by
		// setting the saved text.
		if (had_res) {
			ProjectPaths::set_resource_path(res);
		} else {
			ProjectPaths::clear_resource_path();
		}
	}
};

} // namespace

TEST(OS_Server, FixedAnswers) {
	EXPECT_EQ(to_std(os().get_name()), "Server");
	EXPECT_EQ(os().get_video_driver_count(), 1);
	EXPECT_STREQ(os().get_video_driver_name(0), "Dummy");
	EXPECT_FALSE(os().can_draw());

	struct Case {
		const char *feature;
		bool has;
	} cases[] = {
		{ "Server", true }, { "pc", true }, { "release", true }, { "standalone", true },
		{ "64", true }, { "x86_64", true }, { "debug", false }, { "mobile", false }, { "editor", false },
		{ "32", false }, { "", false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(os().has_feature(c.feature), c.has) << c.feature;
	}
}

TEST(OS_Server, StandardDirectoriesFollowTheXdgRules) {
	// A null variable stands for unset. A directory without its own variable falls back to a place
	// below HOME. Without HOME the config directory stands in, so the third row gives /xc three
	// times; with nothing set the answer is ".".
	struct Case {
		const char *data_home, *config_home, *cache_home, *home;
		const char *data, *config, *cache;
	} cases[] = {
		{ "/xd", "/xc", "/xk", "/h", "/xd", "/xc", "/xk" },
		{ nullptr, nullptr, nullptr, "/h", "/h/.local/share", "/h/.config", "/h/.cache" },
		{ nullptr, "/xc", nullptr, nullptr, "/xc", "/xc", "/xc" },
		{ nullptr, nullptr, nullptr, nullptr, ".", ".", "." },
		// Empty or relative values are not directories: they count as unset.
		{ "", "rel/dir", "", "/h", "/h/.local/share", "/h/.config", "/h/.cache" },
		{ nullptr, nullptr, nullptr, "", ".", ".", "." },
		{ "/xd/", nullptr, nullptr, "/h/", "/xd/", "/h/.config", "/h/.cache" },
	};
	for (const Case &c : cases) {
		ScopedEnv d("XDG_DATA_HOME", c.data_home);
		ScopedEnv f("XDG_CONFIG_HOME", c.config_home);
		ScopedEnv k("XDG_CACHE_HOME", c.cache_home);
		ScopedEnv h("HOME", c.home);
		std::string label = std::string(c.data_home ? c.data_home : "-") + " " + (c.home ? c.home : "-");
		EXPECT_EQ(to_std(os().get_data_path()), c.data) << label;
		EXPECT_EQ(to_std(os().get_config_path()), c.config) << label;
		EXPECT_EQ(to_std(os().get_cache_path()), c.cache) << label;
	}
}

TEST(OS_Server, UserDataDirectory) {
	ScopedEnv d("XDG_DATA_HOME", "/data");
	// The seven forbidden characters between Name and x become seven dashes. In a custom name a
	// backslash turns into a slash and ".." into a dash, so ../../etc stays below /data. A blank
	// app name wins over a custom one.
	struct Case {
		const char *app_name;
		bool custom;
		const char *custom_name;
		const char *expected;
	} cases[] = {
		{ "My Game", false, "", "/data/zavel/app_userdata/My Game" },
		{ "  Odd:Name*?<>|\"/x\\y  ", false, "", "/data/zavel/app_userdata/Odd-Name-------x-y" },
		{ "My Game", true, "", "/data/My Game" },
		{ "My Game", true, "studio/game", "/data/studio/game" },
		{ "My Game", true, "../../etc", "/data/-/-/etc" },
		{ "My Game", true, "a\\b:c", "/data/a/b-c" },
		{ "", false, "", "/project" }, // no name: the project directory itself
		{ "  ", true, "custom", "/project" },
	};
	for (const Case &c : cases) {
		UserDirScope scope(c.app_name, c.custom, c.custom_name);
		EXPECT_EQ(to_std(os().get_user_data_dir()), c.expected) << c.app_name << " / " << c.custom_name;
	}
}

TEST(OS_Server, UserPathsMapIntoTheUserDataDirectory) {
	TempDir dir;
	ScopedEnv d("XDG_DATA_HOME", dir.get().c_str());
	UserDirScope scope("Game", false, "");

	os().ensure_user_data_dir();
	EXPECT_TRUE(dir.exists("zavel/app_userdata/Game"));
	DirAccessRef da = DirAccess::create(DirAccess::ACCESS_USERDATA);
	ASSERT_EQ(da->make_dir_recursive("user://saves/slot1"), OK);
	EXPECT_TRUE(dir.exists("zavel/app_userdata/Game/saves/slot1"));
	{
		FileAccessRef f = FileAccess::open("user://saves/slot1/state.txt", FileAccess::WRITE);
		ASSERT_TRUE(bool(f));
		f->store_string("saved");
	}
	EXPECT_EQ(dir.read("zavel/app_userdata/Game/saves/slot1/state.txt"), "saved");

	// Only the leading prefix is a root.
	dir.write("zavel/app_userdata/Game/x user:/y.txt", "inner");
	EXPECT_EQ(to_std(FileAccess::get_file_as_string("user://x user://y.txt")), "inner");
	EXPECT_EQ(to_std(ProjectPaths::globalize_path("user://a/user://b")), dir.get() + "/zavel/app_userdata/Game/a/user://b");

	EXPECT_EQ(da->change_dir("user://saves"), OK);
	EXPECT_EQ(to_std(da->get_current_dir()), "user://saves");
	// Three steps up from saves would end above Game. The call still answers OK, so the refusal
	// shows only in the unchanged directory.
	EXPECT_EQ(da->change_dir("../../.."), OK);
	EXPECT_EQ(to_std(da->get_current_dir()), "user://saves"); // outside the root: refused
}
