// OS_Server: fixed display answers and the XDG directories.
#include "platform/headless/os_server.h"

OS_Server::OS_Server() {
}

String OS_Server::get_name() const {
	return "Server";
}

int OS_Server::get_video_driver_count() const {
	return 1;
}

const char *OS_Server::get_video_driver_name(int p_driver) const {
	return "Dummy";
}

bool OS_Server::can_draw() const {
	return false;
}

bool OS_Server::_check_internal_feature_support(const String &p_feature) {
	return p_feature == "pc";
}

void OS_Server::initialize_core() {
	OS_Unix::initialize_core();
}

bool OS_Server::_get_xdg_dir(const char *p_var, String &r_dir) const {
	String value = get_environment(p_var);
	if (value.empty() || !value.begins_with("/")) {
		return false;
	}
	r_dir = value;
	return true;
}

// The fallbacks below need a home directory; an empty HOME counts as none.
String OS_Server::get_config_path() const {
	String dir;
	if (_get_xdg_dir("XDG_CONFIG_HOME", dir)) {
		return dir;
	}
	String home = get_environment("HOME");
	if (!home.empty()) {
		return home.plus_file(".config");
	}
	return ".";
}

String OS_Server::get_data_path() const {
	String dir;
	if (_get_xdg_dir("XDG_DATA_HOME", dir)) {
		return dir;
	}
	String home = get_environment("HOME");
	if (!home.empty()) {
		return home.plus_file(".local/share");
	}
	return get_config_path();
}

String OS_Server::get_cache_path() const {
	String dir;
	if (_get_xdg_dir("XDG_CACHE_HOME", dir)) {
		return dir;
	}
	String home = get_environment("HOME");
	if (!home.empty()) {
		return home.plus_file(".cache");
	}
	return get_config_path();
}
