/*
 * Gives tests a scratch directory and a temporary change to an environment variable, each tied to
 * the lifetime of an object. The TempDir methods take names relative to the directory its
 * constructor sets up. ScopedEnv remembers the earlier value, or that there was none, so nested
 * changes to one variable must end in reverse order, as locals do.
 */
#include "tests/test_temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
	char tmpl[] = "/tmp/zavel-test-XXXXXX";
	// mkdtemp replaces the X characters in place, so tmpl must be a writable array.
	const char *made = mkdtemp(tmpl);
	path = made ? made : "/tmp";
	// Resolve links (/tmp may be one) so paths compare equal to what getcwd reports.
	std::error_code ec;
	std::filesystem::path canonical = std::filesystem::canonical(path, ec);
	if (!ec) {
		path = canonical.string();
	}
}

TempDir::~TempDir() {
	std::error_code ec;
	if (path != "/tmp") {
		std::filesystem::remove_all(path, ec);
	}
}

void TempDir::write(const std::string &p_name, const std::string &p_bytes) const {
	std::filesystem::path full = std::filesystem::path(path) / p_name;
	std::error_code ec;
	std::filesystem::create_directories(full.parent_path(), ec);
	std::ofstream out(full, std::ios::binary | std::ios::trunc);
	out << p_bytes;
}

std::string TempDir::read(const std::string &p_name) const {
	// Devices (a link to /dev/full, say) may never end: only regular files are read.
	std::error_code ec;
	if (!std::filesystem::is_regular_file(std::filesystem::path(path) / p_name, ec)) {
		return "<missing>";
	}
	std::ifstream in(std::filesystem::path(path) / p_name, std::ios::binary);
	if (!in) {
		return "<missing>";
	}
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

bool TempDir::exists(const std::string &p_name) const {
	std::error_code ec;
	// symlink_status does not follow links, so a dangling link still counts as existing.
	return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path) / p_name, ec));
}

void TempDir::mkdir(const std::string &p_name) const {
	std::error_code ec;
	std::filesystem::create_directories(std::filesystem::path(path) / p_name, ec);
}

ScopedEnv::ScopedEnv(const char *p_name, const char *p_value) :
		name(p_name) {
	const char *current = getenv(p_name);
	had = current != nullptr;
	if (had) {
		// Copied before setenv runs, which may invalidate the pointer from getenv.
		old = current;
	}
	if (p_value) {
		setenv(p_name, p_value, 1);
	} else {
		unsetenv(p_name);
	}
}

ScopedEnv::~ScopedEnv() {
	if (had) {
		setenv(name.c_str(), old.c_str(), 1);
	} else {
		unsetenv(name.c_str());
	}
}
