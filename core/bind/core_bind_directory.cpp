// _Directory: the cursor, the listing filters and the absolute-path detours.
#include "core/bind/core_bind_directory.h"

#include "core/class_db.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"

// Gives scripts one directory cursor, d, which open() creates or replaces and the destructor
// frees. A listing runs as list_dir_begin(), then get_next() until it returns "", then
// list_dir_end(), with the two filter flags kept between calls. The path operations first test
// whether the path is relative: relative ones use d and fail with an error while it is null,
// absolute ones go through a static call or a temporary cursor and leave d alone.
Error _Directory::open(const String &p_path) {
	Error err = OK;
	DirAccess *alt = DirAccess::open(p_path, &err);
	if (!alt) {
		return err; // the old cursor stays
	}
	// The new cursor already exists at this point, so the old one can go. A listing in progress on
	// it ends here, while the filter flags keep their values.
	if (d) {
		memdelete(d);
	}
	d = alt;
	return OK;
}

// Both flags are overwritten on each call, so filters from an earlier listing don't carry over
// into one begun without arguments.
Error _Directory::list_dir_begin(bool p_skip_navigational, bool p_skip_hidden) {
	ERR_FAIL_COND_V(!d, ERR_UNCONFIGURED);
	_list_skip_navigational = p_skip_navigational;
	_list_skip_hidden = p_skip_hidden;
	return d->list_dir_begin();
}

String _Directory::get_next() {
	ERR_FAIL_COND_V(!d, "");
	String next = d->get_next();
	// The test for "" comes first because it marks the end and must stop the loop.
	// current_is_hidden() speaks of the entry fetched last, so it has to be asked before the next
	// fetch. With skip_navigational set, the entries ".", "..", "a" give "a" on the first call.
	while (next != "" && ((_list_skip_navigational && (next == "." || next == "..")) || (_list_skip_hidden && d->current_is_hidden()))) {
		next = d->get_next();
	}
	return next;
}

// Describes the entry the cursor fetched last, which is the one get_next() just returned, so call
// it between two get_next() calls.
bool _Directory::current_is_dir() const {
	ERR_FAIL_COND_V(!d, false);
	return d->current_is_dir();
}

void _Directory::list_dir_end() {
	ERR_FAIL_COND(!d);
	d->list_dir_end();
}

int _Directory::get_drive_count() {
	ERR_FAIL_COND_V(!d, 0);
	return d->get_drive_count();
}

String _Directory::get_drive(int p_drive) {
	ERR_FAIL_COND_V(!d, "");
	return d->get_drive(p_drive);
}

int _Directory::get_current_drive() {
	ERR_FAIL_COND_V(!d, 0);
	return d->get_current_drive();
}

Error _Directory::change_dir(const String &p_dir) {
	ERR_FAIL_COND_V(!d, ERR_UNCONFIGURED);
	return d->change_dir(p_dir);
}

String _Directory::get_current_dir() {
	ERR_FAIL_COND_V(!d, "");
	return d->get_current_dir();
}

Error _Directory::make_dir(const String &p_dir) {
	// The path is tested before d, which is what lets an absolute path work with no cursor open.
	// The same order holds in the methods below.
	if (!p_dir.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_dir);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->make_dir(p_dir);
	}
	ERR_FAIL_COND_V(!d, ERR_UNCONFIGURED);
	return d->make_dir(p_dir);
}

Error _Directory::make_dir_recursive(const String &p_dir) {
	if (!p_dir.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_dir);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->make_dir_recursive(p_dir);
	}
	ERR_FAIL_COND_V(!d, ERR_UNCONFIGURED);
	return d->make_dir_recursive(p_dir);
}

bool _Directory::file_exists(const String &p_file) {
	if (!p_file.is_rel_path()) {
		return FileAccess::exists(p_file);
	}
	ERR_FAIL_COND_V(!d, false);
	return d->file_exists(p_file);
}

bool _Directory::dir_exists(const String &p_dir) {
	if (!p_dir.is_rel_path()) {
		return DirAccess::exists(p_dir);
	}
	ERR_FAIL_COND_V(!d, false);
	return d->dir_exists(p_dir);
}

int64_t _Directory::get_space_left() {
	ERR_FAIL_COND_V(!d, 0);
	// Integer division drops the remainder before multiplying back: 5000 bytes become 4 * 1024 =
	// 4096.
	return int64_t(d->get_space_left() / 1024 * 1024);
}

Error _Directory::copy(const String &p_from, const String &p_to) {
	// One relative path is enough to need the cursor. With the cursor in "/a", copying "x" to
	// "/b/y" passes "/a/x" and "/b/y".
	if (p_from.is_rel_path() || p_to.is_rel_path()) {
		ERR_FAIL_COND_V(!d, ERR_UNCONFIGURED);
		// The copy opens both files by path: relative ones are the cursor's, not
		// the process's working directory's.
		const String here = d->get_current_dir();
		return d->copy(p_from.is_rel_path() ? here.plus_file(p_from) : p_from, p_to.is_rel_path() ? here.plus_file(p_to) : p_to);
	}
	DirAccessRef da = DirAccess::create_for_path(p_to);
	ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
	return da->copy(p_from, p_to);
}

Error _Directory::rename(const String &p_from, const String &p_to) {
	// The source path alone decides which cursor does the renaming.
	if (!p_from.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_from);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->rename(p_from, p_to);
	}
	ERR_FAIL_COND_V(!d, ERR_UNCONFIGURED);
	return d->rename(p_from, p_to);
}

Error _Directory::remove(const String &p_name) {
	if (!p_name.is_rel_path()) {
		DirAccessRef da = DirAccess::create_for_path(p_name);
		ERR_FAIL_COND_V(!da, ERR_CANT_CREATE);
		return da->remove(p_name);
	}
	ERR_FAIL_COND_V(!d, ERR_UNCONFIGURED);
	return d->remove(p_name);
}

// d is null if open() never succeeded.
_Directory::~_Directory() {
	if (d) {
		memdelete(d);
	}
}

void _Directory::_bind_methods() {
	ClassDB::bind_method(D_METHOD("open", "path"), &_Directory::open);
	// The defaults are repeated here because scripts get theirs from the binding, not from the
	// header. Keep the two in step.
	ClassDB::bind_method(D_METHOD("list_dir_begin", "skip_navigational", "skip_hidden"), &_Directory::list_dir_begin, DEFVAL(false), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_next"), &_Directory::get_next);
	ClassDB::bind_method(D_METHOD("current_is_dir"), &_Directory::current_is_dir);
	ClassDB::bind_method(D_METHOD("list_dir_end"), &_Directory::list_dir_end);
	ClassDB::bind_method(D_METHOD("get_drive_count"), &_Directory::get_drive_count);
	ClassDB::bind_method(D_METHOD("get_drive", "idx"), &_Directory::get_drive);
	ClassDB::bind_method(D_METHOD("get_current_drive"), &_Directory::get_current_drive);
	ClassDB::bind_method(D_METHOD("change_dir", "dir"), &_Directory::change_dir);
	ClassDB::bind_method(D_METHOD("get_current_dir"), &_Directory::get_current_dir);
	ClassDB::bind_method(D_METHOD("make_dir", "path"), &_Directory::make_dir);
	ClassDB::bind_method(D_METHOD("make_dir_recursive", "path"), &_Directory::make_dir_recursive);
	ClassDB::bind_method(D_METHOD("file_exists", "path"), &_Directory::file_exists);
	ClassDB::bind_method(D_METHOD("dir_exists", "path"), &_Directory::dir_exists);
	ClassDB::bind_method(D_METHOD("get_space_left"), &_Directory::get_space_left);
	ClassDB::bind_method(D_METHOD("copy", "from", "to"), &_Directory::copy);
	ClassDB::bind_method(D_METHOD("rename", "from", "to"), &_Directory::rename);
	ClassDB::bind_method(D_METHOD("remove", "path"), &_Directory::remove);
}
