// DirAccessUnix: directories over POSIX. The cursor keeps an absolute path and
// moves the process's working directory only inside change_dir, under the
// global lock, to let the system resolve the target.
#pragma once

#include "core/os/dir_access.h"

#include <dirent.h>

class DirAccessUnix : public DirAccess {
	DIR *dir_stream = nullptr;
	String current_dir;
	bool _cisdir = false;
	bool _cishidden = false;
	bool _cislink = false;

	Vector<String> _get_drives();
	String _absolute(const String &p_path) const;

protected:
	// Entry names from the platform are UTF-8 (bytes as Latin-1 when they are not).
	virtual String fix_unicode_name(const char *p_name) const;

public:
	Error list_dir_begin() override;
	String get_next() override;
	using DirAccess::get_next;
	bool current_is_dir() const override;
	bool current_is_hidden() const override;
	bool current_is_link() const override;
	void list_dir_end() override;

	int get_drive_count() override;
	String get_drive(int p_drive) override;

	Error change_dir(String p_dir) override;
	String get_current_dir() override;
	Error make_dir(String p_dir) override;

	bool file_exists(String p_file) override;
	bool dir_exists(String p_dir) override;

	virtual uint64_t get_modified_time(String p_file);

	Error rename(String p_path, String p_new_path) override;
	Error remove(String p_path) override;

	uint64_t get_space_left() override;
	String get_filesystem_type() const override;

	DirAccessUnix();
	~DirAccessUnix() override;
};
