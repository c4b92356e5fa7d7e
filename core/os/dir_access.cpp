// DirAccess: the factory table, path mapping, and the recursive operations
// (create, copy, erase) built on the per-directory primitives.
#include "core/os/dir_access.h"

#include "core/error_macros.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/os/project_paths.h"

// Gives out directory accessors and builds whole-tree work on what a concrete class supplies. A
// factory table indexed by access type makes the accessor, and the path prefix picks the type.
// Recursive erase and copy walk a tree by moving the accessor's own current directory down and
// back up, so that directory is state shared by each level of recursion. Names are therefore
// collected and the listing closed before the accessor enters a subdirectory.
DirAccess::CreateFunc DirAccess::create_func[ACCESS_MAX] = {};

// --- creation ------------------------------------------------------------------

DirAccess *DirAccess::create(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	if (!create_func[p_access]) {
		return nullptr;
	}
	DirAccess *da = create_func[p_access]();
	// Set only after construction, so a concrete class's constructor still sees the default
	// ACCESS_FILESYSTEM.
	da->_access_type = p_access;
	return da;
}

DirAccess *DirAccess::create_for_path(const String &p_path) {
	if (p_path.begins_with("res://")) {
		return create(ACCESS_RESOURCES);
	}
	if (p_path.begins_with("user://")) {
		return create(ACCESS_USERDATA);
	}
	return create(ACCESS_FILESYSTEM);
}

DirAccess::CreateFunc DirAccess::get_create_func(AccessType p_access) {
	ERR_FAIL_INDEX_V(p_access, ACCESS_MAX, nullptr);
	return create_func[p_access];
}

DirAccess *DirAccess::open(const String &p_path, Error *r_error) {
	DirAccess *da = create_for_path(p_path);
	ERR_FAIL_COND_V(!da, NULL);
	Error err = da->change_dir(p_path);
	if (r_error) {
		*r_error = err;
	}
	// An accessor that could not enter the directory is deleted here, so a non-null result is
	// positioned at p_path.
	if (err != OK) {
		memdelete(da);
		return nullptr;
	}
	return da;
}

bool DirAccess::exists(const String &p_dir) {
	DirAccess *da = create_for_path(p_dir);
	if (!da) {
		return false;
	}
	// Existence is tested by entering the directory with a throwaway accessor, which leaves other
	// accessors where they are.
	bool valid = da->change_dir(p_dir) == OK;
	memdelete(da);
	return valid;
}

// Enters the path with a temporary accessor and reads back where it ended up. With no factory for
// the access type, the path comes back unchanged.
String DirAccess::get_full_path(const String &p_path, AccessType p_access) {
	DirAccess *d = create(p_access);
	if (!d) {
		return p_path;
	}
	d->change_dir(p_path);
	String full = d->get_current_dir();
	memdelete(d);
	return full;
}

// --- paths -----------------------------------------------------------------------

String DirAccess::_get_root_path() const {
	switch (_access_type) {
		case ACCESS_RESOURCES:
			return ProjectPaths::get_resource_path();
		case ACCESS_USERDATA:
			return OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
		default:
			return "";
	}
}

String DirAccess::_get_root_string() const {
	switch (_access_type) {
		case ACCESS_RESOURCES:
			return "res://";
		case ACCESS_USERDATA:
			return "user://";
		default:
			return "";
	}
}

String DirAccess::fix_path(const String &p_path) const {
	switch (_access_type) {
		case ACCESS_RESOURCES: {
			if (ProjectPaths::has_resource_path() && p_path.begins_with("res://")) {
				String resource_path = ProjectPaths::get_resource_path();
				if (resource_path != "") {
					return resource_path + p_path.substr(5);
				}
				return p_path.substr(6);
			}
		} break;
		case ACCESS_USERDATA: {
			if (p_path.begins_with("user://")) {
				String data_dir = OS::get_singleton() ? OS::get_singleton()->get_user_data_dir() : String();
				if (data_dir != "") {
					return data_dir + p_path.substr(6);
				}
				return p_path.substr(7);
			}
		} break;
		default:
			break;
	}
	return p_path;
}

// --- listing helpers ---------------------------------------------------------------

String DirAccess::get_next(bool *p_is_dir) {
	// The name must be fetched first, since current_is_dir() describes the entry that was just
	// returned.
	String next = get_next();
	if (p_is_dir) {
		*p_is_dir = current_is_dir();
	}
	return next;
}

// Compares in lower case and takes the first drive that is a prefix of the current directory. 0
// also stands for no match.
int DirAccess::get_current_drive() {
	String path = get_current_dir().to_lower();
	for (int i = 0; i < get_drive_count(); i++) {
		String d = get_drive(i).to_lower();
		if (path.begins_with(d)) {
			return i;
		}
	}
	return 0;
}

// --- recursive operations ------------------------------------------------------------

Error DirAccess::make_dir_recursive(String p_dir) {
	if (p_dir.length() < 1) {
		return OK;
	}

	String full_dir;
	if (p_dir.is_rel_path()) {
		full_dir = get_current_dir().plus_file(p_dir);
	} else {
		full_dir = p_dir;
	}
	// The prefix tests and the split below look only for "/".
	full_dir = full_dir.replace("\\", "/");

	String base;
	if (full_dir.begins_with("res://")) {
		base = "res://";
	} else if (full_dir.begins_with("user://")) {
		base = "user://";
	} else if (full_dir.begins_with("/")) {
		base = "/";
	} else {
		int drive_end = full_dir.find(":/");
		if (drive_end == -1) {
			ERR_EXPLAIN("Invalid directory path: " + p_dir);
			ERR_FAIL_V(ERR_INVALID_PARAMETER);
		}
		base = full_dir.substr(0, drive_end + 2);
	}

	// The base is taken off before splitting, so the loop creates only what lies below it:
	// "C:/a/b" makes "C:/a", then "C:/a/b".
	full_dir = full_dir.replace_first(base, "").simplify_path();
	Vector<String> subdirs = full_dir.split("/");

	String curpath = base;
	for (int i = 0; i < subdirs.size(); i++) {
		curpath = curpath.plus_file(subdirs[i]);
		Error err = make_dir(curpath);
		// Parents that already exist are expected, so repeating the call succeeds.
		if (err != OK && err != ERR_ALREADY_EXISTS) {
			ERR_EXPLAIN("Could not create directory: " + curpath);
			ERR_FAIL_V(err);
		}
	}
	return OK;
}

// Works depth first on the current directory: each subdirectory is emptied, left and then removed,
// and the plain files go last. The first error stops everything, and what was already removed
// stays removed.
Error DirAccess::_erase_recursive() {
	Vector<String> dirs;
	Vector<String> files;

	Error err = list_dir_begin();
	if (err != OK) {
		return err;
	}
	String n = get_next();
	while (n != String()) {
		if (n != "." && n != "..") {
			// A link is removed as itself, so erasing never reaches outside the tree.
			if (current_is_dir() && !current_is_link()) {
				dirs.push_back(n);
			} else {
				files.push_back(n);
			}
		}
		n = get_next();
	}
	list_dir_end();

	for (int i = 0; i < dirs.size(); i++) {
		err = change_dir(dirs[i]);
		if (err != OK) {
			return err;
		}
		err = _erase_recursive();
		if (err != OK) {
			// Steps back up so that each level of the recursion unwinds to its own directory.
			change_dir("..");
			return err;
		}
		err = change_dir("..");
		if (err != OK) {
			return err;
		}
		err = remove(get_current_dir().plus_file(dirs[i]));
		if (err != OK) {
			return err;
		}
	}

	for (int i = 0; i < files.size(); i++) {
		err = remove(get_current_dir().plus_file(files[i]));
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

Error DirAccess::erase_contents_recursive() {
	return _erase_recursive();
}

Error DirAccess::copy(String p_from, String p_to, int p_chmod_flags) {
	Error err;
	FileAccess *fsrc = FileAccess::open(p_from, FileAccess::READ, &err);
	if (err != OK) {
		ERR_PRINTS("Failed to open " + p_from);
		return err;
	}

	FileAccess *fdst = FileAccess::open(p_to, FileAccess::WRITE, &err);
	if (err != OK) {
		fsrc->close();
		memdelete(fsrc);
		ERR_PRINTS("Failed to open " + p_to);
		return err;
	}

	// The size is measured once, up front, and sets how much is copied.
	fsrc->seek_end(0);
	uint64_t size = fsrc->get_position();
	fsrc->seek(0);
	err = OK;

	// Blocks instead of bytes; the first error of either file still ends the copy.
	uint8_t buffer[16384];
	while (size > 0) {
		if (fsrc->get_error() != OK) {
			err = fsrc->get_error();
			break;
		}
		if (fdst->get_error() != OK) {
			err = fdst->get_error();
			break;
		}
		// A 40000-byte file goes in blocks of 16384, 16384 and 7232.
		int64_t want = int64_t(MIN(size, uint64_t(sizeof(buffer))));
		int64_t got = fsrc->get_buffer(buffer, want);
		if (got > 0) {
			fdst->store_buffer(buffer, got);
		}
		// A short read ends the copy with an error even if the source reports none; otherwise a
		// truncated copy would pass as complete.
		if (got < want) {
			err = fsrc->get_error() != OK ? fsrc->get_error() : ERR_FILE_CANT_READ;
			break;
		}
		size -= uint64_t(got);
	}
	// Catches a failed write of the last block, after which the loop does not run again.
	if (err == OK && fdst->get_error() != OK) {
		err = fdst->get_error();
	}

	if (err == OK && p_chmod_flags != -1) {
		// Closed first, so the permissions are applied by path to a finished file. Flags of -1
		// skip this step.
		fdst->close();
		err = fdst->_chmod(p_to, p_chmod_flags);
		// Not every platform has permission bits.
		if (err == ERR_UNAVAILABLE) {
			err = OK;
		}
	}

	memdelete(fsrc);
	memdelete(fdst);
	return err;
}

// Enters a directory for the length of a scope and goes back afterwards.
class DirChanger {
	DirAccess *da;
	String original_dir;

public:
	DirChanger(DirAccess *p_da, const String &p_dir) :
			da(p_da), original_dir(p_da->get_current_dir()) {
		p_da->change_dir(p_dir);
	}
	~DirChanger() {
		da->change_dir(original_dir);
	}
};

Error DirAccess::_copy_dir(DirAccess *p_target_da, const String &p_to, int p_chmod_flags) {
	Vector<String> dirs;

	Error err = list_dir_begin();
	if (err != OK) {
		return err;
	}
	String n = get_next();
	while (n != String()) {
		if (n != "." && n != "..") {
			if (current_is_dir()) {
				dirs.push_back(n);
			} else {
				if (!n.is_rel_path()) {
					list_dir_end();
					return ERR_BUG;
				}
				err = copy(get_current_dir().plus_file(n), p_to + n, p_chmod_flags);
				if (err != OK) {
					list_dir_end();
					return err;
				}
			}
		}
		n = get_next();
	}
	list_dir_end();

	for (int i = 0; i < dirs.size(); i++) {
		const String &rel_path = dirs[i];
		String target_dir = p_to + rel_path;
		// An existing target directory is kept and merged into.
		if (!p_target_da->dir_exists(target_dir)) {
			err = p_target_da->make_dir(target_dir);
			ERR_FAIL_COND_V(err != OK, err);
		}

		err = change_dir(rel_path);
		ERR_FAIL_COND_V(err != OK, err);

		err = _copy_dir(p_target_da, p_to + rel_path + "/", p_chmod_flags);
		if (err != OK) {
			change_dir("..");
			ERR_PRINT("Failed to copy recursively");
			return err;
		}
		err = change_dir("..");
		if (err != OK) {
			ERR_PRINT("Failed to go back");
			return err;
		}
	}
	return OK;
}

Error DirAccess::copy_dir(String p_from, String p_to, int p_chmod_flags) {
	ERR_FAIL_COND_V(!dir_exists(p_from), ERR_FILE_NOT_FOUND);

	// The target gets its own accessor, as it may have another access type and this one moves
	// through the source.
	DirAccess *target_da = DirAccess::create_for_path(p_to);
	ERR_FAIL_COND_V(!target_da, ERR_CANT_CREATE);

	if (!target_da->dir_exists(p_to)) {
		Error err = target_da->make_dir_recursive(p_to);
		if (err != OK) {
			// Deleted before the macro below, which returns from the function.
			memdelete(target_da);
		}
		ERR_FAIL_COND_V(err != OK, err);
	}

	if (!p_to.ends_with("/")) {
		p_to = p_to + "/";
	}

	Error err;
	{
		// _copy_dir() starts from the current directory. The scope restores the caller's directory
		// however the copy ends.
		DirChanger dir_changer(this, p_from);
		err = _copy_dir(target_da, p_to, p_chmod_flags);
	}
	memdelete(target_da);
	return err;
}
