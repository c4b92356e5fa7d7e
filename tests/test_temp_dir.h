// A scratch directory for file-system tests, removed with everything in it when
// the test ends, plus small helpers to make and read files there directly, and
// scoped settings of the environment and of the resource root.
#pragma once

#include "core/os/project_paths.h"

#include <string>

class TempDir {
	std::string path;

public:
	const std::string &get() const { return path; }
	// path + "/" + p_name
	std::string operator/(const std::string &p_name) const { return path + "/" + p_name; }

	// Writes p_bytes to p_name (relative to the directory), creating parents.
	void write(const std::string &p_name, const std::string &p_bytes) const;
	// The whole file, or "<missing>" when it is not a readable regular file.
	std::string read(const std::string &p_name) const;
	bool exists(const std::string &p_name) const;
	void mkdir(const std::string &p_name) const;

	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
};

// Sets an environment variable (or unsets it, for nullptr) for one scope.
class ScopedEnv {
	std::string name;
	bool had = false;
	std::string old;

public:
	ScopedEnv(const char *p_name, const char *p_value);
	~ScopedEnv();
	ScopedEnv(const ScopedEnv &) = delete;
	ScopedEnv &operator=(const ScopedEnv &) = delete;
};

// Points "res://" at a directory for one scope, then restores what was there.
class ResourcePathScope {
	bool had;
	String old;

public:
	explicit ResourcePathScope(const String &p_path) :
			had(ProjectPaths::has_resource_path()), old(ProjectPaths::get_resource_path()) {
		ProjectPaths::set_resource_path(p_path);
	}
	~ResourcePathScope() {
		if (had) {
			ProjectPaths::set_resource_path(old);
		} else {
			ProjectPaths::clear_resource_path();
		}
	}
	ResourcePathScope(const ResourcePathScope &) = delete;
	ResourcePathScope &operator=(const ResourcePathScope &) = delete;
};
