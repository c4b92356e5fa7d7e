// _Directory: a directory cursor as scripts see it ("Directory"), with the
// listing filters. Operations on an absolute path need no open cursor: they go
// through a cursor made for that path, so `Directory.new().make_dir_recursive()`
// works as scripts expect; relative paths need the cursor open() made.
#pragma once

#include "core/reference.h"

class DirAccess;

class _Directory : public Reference {
	ZCLASS(_Directory, Reference);

	DirAccess *d = nullptr;
	bool _list_skip_navigational = false;
	bool _list_skip_hidden = false;

protected:
	static void _bind_methods();

public:
	Error open(const String &p_path);

	Error list_dir_begin(bool p_skip_navigational = false, bool p_skip_hidden = false);
	// The next entry the filters let through; "" at the end.
	String get_next();
	bool current_is_dir() const;
	void list_dir_end();

	int get_drive_count();
	String get_drive(int p_drive);
	int get_current_drive();

	Error change_dir(const String &p_dir);
	String get_current_dir();
	Error make_dir(const String &p_dir);
	Error make_dir_recursive(const String &p_dir);
	bool file_exists(const String &p_file);
	bool dir_exists(const String &p_dir);
	// Bytes, rounded down to a multiple of 1024.
	int64_t get_space_left();
	Error copy(const String &p_from, const String &p_to);
	Error rename(const String &p_from, const String &p_to);
	Error remove(const String &p_name);

	_Directory() = default;
	~_Directory() override;
};
