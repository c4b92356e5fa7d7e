// DirAccessUnix over opendir/readdir, stat, mkdir, rename, unlink and statvfs.
#include "drivers/unix/dir_access_unix.h"

#include "core/error_macros.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/os/project_paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Working-directory queries read into a buffer of this size.
static const int CWD_BUFFER_SIZE = 2048;

// The working directory as a String; names that are not valid UTF-8 are taken
// byte for byte. False when the system cannot tell.
static bool _get_cwd(String &r_dir) {
	char buf[CWD_BUFFER_SIZE];
	if (getcwd(buf, CWD_BUFFER_SIZE) == nullptr) {
		return false;
	}
	String dir;
	if (dir.parse_utf8(buf)) {
		dir = buf;
	}
	r_dir = dir;
	return true;
}

String DirAccessUnix::_absolute(const String &p_path) const {
	String path = p_path;
	if (path.is_rel_path()) {
		path = current_dir.plus_file(path);
	}
	return fix_path(path);
}

// A name that is not valid UTF-8 is taken byte for byte, like the working
// directory: an empty name would end the listing early and hide what follows.
String DirAccessUnix::fix_unicode_name(const char *p_name) const {
	String fname;
	if (fname.parse_utf8(p_name)) {
		fname = p_name;
	}
	return fname;
}

// --- listing -----------------------------------------------------------------------

Error DirAccessUnix::list_dir_begin() {
	list_dir_end();
	dir_stream = opendir(current_dir.utf8().get_data());
	if (!dir_stream) {
		return ERR_CANT_OPEN;
	}
	return OK;
}

String DirAccessUnix::get_next() {
	if (!dir_stream) {
		return "";
	}
	dirent *entry = readdir(dir_stream);
	if (entry == nullptr) {
		list_dir_end();
		return "";
	}

	String fname = fix_unicode_name(entry->d_name);
	CharString full = current_dir.plus_file(fname).utf8();

	struct stat st;
	_cisdir = stat(full.get_data(), &st) == 0 && S_ISDIR(st.st_mode);
	_cislink = lstat(full.get_data(), &st) == 0 && S_ISLNK(st.st_mode);
	_cishidden = fname != "." && fname != ".." && fname.begins_with(".");
	return fname;
}

bool DirAccessUnix::current_is_dir() const {
	return _cisdir;
}

bool DirAccessUnix::current_is_hidden() const {
	return _cishidden;
}

bool DirAccessUnix::current_is_link() const {
	return _cislink;
}

void DirAccessUnix::list_dir_end() {
	if (dir_stream) {
		closedir(dir_stream);
	}
	dir_stream = nullptr;
	_cisdir = false;
	_cislink = false;
}

// --- drives ------------------------------------------------------------------------
// The home directory and the file manager's bookmarks stand in for drives.

Vector<String> DirAccessUnix::_get_drives() {
	Vector<String> list;
	const char *home = getenv("HOME");
	if (home) {
		list.push_back(String::utf8(home));

		String bookmarks = String::utf8(home) + "/.config/gtk-3.0/bookmarks";
		FileAccess *f = FileAccess::open(bookmarks, FileAccess::READ);
		if (f) {
			while (true) {
				String line = f->get_line();
				if (line.begins_with("file://")) {
					String entry = line.substr(7).strip_edges();
					int space = entry.find(" ");
					if (space != -1) {
						entry = entry.substr(0, space);
					}
					String dir = entry.percent_decode();
					if (!list.has(dir)) {
						list.push_back(dir);
					}
				}
				if (f->eof_reached()) {
					break;
				}
			}
			memdelete(f);
		}
	}

	// Few entries: a plain insertion sort keeps this free of other headers.
	String *w = list.ptrw();
	for (int i = 1; i < list.size(); i++) {
		String v = w[i];
		int j = i - 1;
		while (j >= 0 && v < w[j]) {
			w[j + 1] = w[j];
			j--;
		}
		w[j + 1] = v;
	}
	return list;
}

int DirAccessUnix::get_drive_count() {
	return _get_drives().size();
}

String DirAccessUnix::get_drive(int p_drive) {
	Vector<String> list = _get_drives();
	ERR_FAIL_INDEX_V(p_drive, list.size(), "");
	return list[p_drive];
}

// --- navigation ----------------------------------------------------------------------

Error DirAccessUnix::change_dir(String p_dir) {
	GlobalLock lock;

	p_dir = fix_path(p_dir);

	String prev_dir;
	ERR_FAIL_COND_V(!_get_cwd(prev_dir), ERR_BUG);

	// Absolute targets are simplified too: a mapped "res://../x" must not pass
	// the root check below by its spelling alone.
	String try_dir;
	if (p_dir.is_rel_path()) {
		try_dir = current_dir.plus_file(p_dir).simplify_path();
	} else {
		try_dir = p_dir.simplify_path();
	}

	if (chdir(try_dir.utf8().get_data()) != 0) {
		return ERR_INVALID_PARAMETER;
	}

	// A rooted cursor never leaves its root; the real directory settles links.
	String base = _get_root_path();
	if (base != String() && !ProjectPaths::is_path_inside(try_dir, base)) {
		String new_dir;
		if (!_get_cwd(new_dir)) {
			if (chdir(prev_dir.utf8().get_data()) != 0) {
				// Nothing more to restore; the report below covers both failures.
			}
			ERR_FAIL_V(ERR_BUG);
		}
		if (!ProjectPaths::is_path_inside(new_dir, base)) {
			try_dir = current_dir;
		}
	}

	current_dir = try_dir;
	ERR_FAIL_COND_V(chdir(prev_dir.utf8().get_data()) != 0, ERR_BUG);
	return OK;
}

String DirAccessUnix::get_current_dir() {
	String base = _get_root_path();
	if (base != "" && ProjectPaths::is_path_inside(current_dir, base)) {
		String rest = current_dir.substr(base.length());
		if (rest.begins_with("/")) {
			rest = rest.substr(1);
		}
		return _get_root_string() + rest;
	}
	return current_dir;
}

Error DirAccessUnix::make_dir(String p_dir) {
	GlobalLock lock;

	p_dir = _absolute(p_dir);
	if (mkdir(p_dir.utf8().get_data(), S_IRWXU | S_IRWXG | S_IROTH | S_IXOTH) == 0) {
		return OK;
	}
	if (errno == EEXIST) {
		return ERR_ALREADY_EXISTS;
	}
	return ERR_CANT_CREATE;
}

bool DirAccessUnix::file_exists(String p_file) {
	GlobalLock lock;

	p_file = _absolute(p_file);
	struct stat st;
	return stat(p_file.utf8().get_data(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirAccessUnix::dir_exists(String p_dir) {
	GlobalLock lock;

	p_dir = _absolute(p_dir);
	struct stat st;
	return stat(p_dir.utf8().get_data(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t DirAccessUnix::get_modified_time(String p_file) {
	p_file = _absolute(p_file);
	struct stat st;
	if (stat(p_file.utf8().get_data(), &st) == 0) {
		return uint64_t(st.st_mtime);
	}
	ERR_EXPLAIN("Failed to get modified time for: " + p_file);
	ERR_FAIL_V(0);
}

Error DirAccessUnix::rename(String p_path, String p_new_path) {
	p_path = _absolute(p_path);
	p_new_path = _absolute(p_new_path);
	return ::rename(p_path.utf8().get_data(), p_new_path.utf8().get_data()) == 0 ? OK : FAILED;
}

Error DirAccessUnix::remove(String p_path) {
	p_path = _absolute(p_path);
	CharString cs = p_path.utf8();

	// lstat: a link is removed itself, never what it points to.
	struct stat st;
	if (lstat(cs.get_data(), &st) != 0) {
		return FAILED;
	}
	if (S_ISDIR(st.st_mode)) {
		return ::rmdir(cs.get_data()) == 0 ? OK : FAILED;
	}
	return ::unlink(cs.get_data()) == 0 ? OK : FAILED;
}

uint64_t DirAccessUnix::get_space_left() {
	struct statvfs vfs;
	if (statvfs(current_dir.utf8().get_data(), &vfs) != 0) {
		return 0;
	}
	return uint64_t(vfs.f_bfree) * uint64_t(vfs.f_bsize);
}

String DirAccessUnix::get_filesystem_type() const {
	return "";
}

DirAccessUnix::DirAccessUnix() {
	if (!_get_cwd(current_dir)) {
		ERR_PRINT("Cannot read the working directory.");
		current_dir = "/";
	}
	change_dir(current_dir);
}

DirAccessUnix::~DirAccessUnix() {
	list_dir_end();
}
