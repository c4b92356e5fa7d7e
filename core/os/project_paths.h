// Where "res://" and "user://" point. The project settings own these values and
// publish them here once they know them, so the file layer needs nothing above
// core/os. Until a resource path is published, "res://" paths are left untouched.
#pragma once

#include "core/ustring.h"

class ProjectPaths {
	static bool resource_path_set;
	static String resource_path;
	static String app_name;
	static bool use_custom_user_dir;
	static String custom_user_dir_name;

public:
	// The native directory "res://" stands for; "" is a valid value (paths then
	// lose their "res://" and become relative to the working directory).
	static void set_resource_path(const String &p_path);
	static void clear_resource_path();
	static bool has_resource_path() { return resource_path_set; }
	static String get_resource_path() { return resource_path; }

	// The three settings that name the user data directory.
	static void set_user_dir_settings(const String &p_app_name, bool p_use_custom_dir, const String &p_custom_dir_name);
	static String get_app_name() { return app_name; }
	static bool get_use_custom_user_dir() { return use_custom_user_dir; }
	static String get_custom_user_dir_name() { return custom_user_dir_name; }

	// True when p_path is p_root itself or lies below it. The match stops at a "/"
	// so "/game2" is not inside "/game".
	static bool is_path_inside(const String &p_path, const String &p_root);

	// "res://" or "user://" to a native path; the prefix is mapped only at the start.
	static String globalize_path(const String &p_path);
	// A native or relative path to a "res://" path when it lies inside the project.
	static String localize_path(const String &p_path);
};
