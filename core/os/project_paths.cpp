// The roots behind "res://" and "user://", and the conversions between them and
// native paths.
#include "core/os/project_paths.h"

#include "core/os/dir_access.h"
#include "core/os/os.h"

// Translates paths between the two prefixes and native directories, using the published resource
// root and the user data directory of the OS. globalize_path only swaps text, while localize_path
// asks the file system to resolve directories and climbs to the parent when it cannot enter the
// path itself.
bool ProjectPaths::resource_path_set = false;
String ProjectPaths::resource_path;
String ProjectPaths::app_name;
bool ProjectPaths::use_custom_user_dir = false;
String ProjectPaths::custom_user_dir_name;

void ProjectPaths::set_resource_path(const String &p_path) {
	resource_path = p_path;
	resource_path_set = true;
}

void ProjectPaths::clear_resource_path() {
	resource_path = String();
	resource_path_set = false;
}

void ProjectPaths::set_user_dir_settings(const String &p_app_name, bool p_use_custom_dir, const String &p_custom_dir_name) {
	app_name = p_app_name;
	use_custom_user_dir = p_use_custom_dir;
	custom_user_dir_name = p_custom_dir_name;
}

bool ProjectPaths::is_path_inside(const String &p_path, const String &p_root) {
	if (p_root.empty() || !p_path.begins_with(p_root)) {
		return false;
	}
	// A root ending in a slash already stops at a boundary: for root "/" and path "/etc" the check
	// below would see "e" and fail.
	if (p_path.length() == p_root.length() || p_root.ends_with("/")) {
		return true;
	}
	return p_path[p_root.length()] == '/';
}

String ProjectPaths::globalize_path(const String &p_path) {
	if (p_path.begins_with("res://")) {
		if (resource_path != "") {
			// "res:/" goes, so the second slash separates the root from the rest.
			return resource_path + p_path.substr(5);
		}
		return p_path.substr(6);
	}
	if (p_path.begins_with("user://")) {
		String data_dir = OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
		if (data_dir != "") {
			return data_dir + p_path.substr(6);
		}
		return p_path.substr(7);
	}
	return p_path;
}

String ProjectPaths::localize_path(const String &p_path) {
	if (resource_path == "") {
		return p_path;
	}
	if (p_path.begins_with("res://") || p_path.begins_with("user://") ||
			(p_path.is_abs_path() && !is_path_inside(p_path, resource_path))) {
		return p_path.simplify_path();
	}

	DirAccess *dir = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	String path = p_path.replace("\\", "/").simplify_path();

	if (dir && dir->change_dir(path) == OK) {
		String cwd = dir->get_current_dir().replace("\\", "/");
		memdelete(dir);
		if (is_path_inside(cwd, resource_path)) {
			String rest = cwd.substr(resource_path.length());
			if (rest.begins_with("/")) {
				rest = rest.substr(1);
			}
			return "res://" + rest;
		}
		// An existing directory outside the project comes back as it was given.
		return p_path;
	}
	if (dir) {
		memdelete(dir);
	}

	int sep = path.rfind("/");
	if (sep == -1) {
		return "res://" + path;
	}
	String parent = localize_path(path.substr(0, sep));
	if (parent == "") {
		return "";
	}
	return parent.plus_file(path.substr(sep + 1));
}
