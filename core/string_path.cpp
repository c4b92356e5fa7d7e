// Path text operations on String: both "/" and "\\" separate, and a scheme prefix
// ("res://", "user://", "C:/") is a drive that the operations keep intact.
#include "core/ustring.h"

// Splits, joins, normalises and relates path texts by searching for separators, without touching
// the file system. The splitting methods cut at the last "/" or "\\", whichever comes later, while
// path_to and path_to_file first turn "\\" into "/" so that pieces compare equal. path_to_file
// reduces both files to their directories with get_base_dir, lets path_to compare the leading
// pieces, then puts the file name back. Results are new texts; this string stays unchanged.
bool String::is_abs_path() const {
	if (length() > 1) {
		return operator[](0) == '/' || operator[](0) == '\\' || find(":/") != -1 || find(":\\") != -1;
	} else if (length() == 1) {
		return operator[](0) == '/' || operator[](0) == '\\';
	}
	return false;
}

bool String::is_rel_path() const {
	return !is_abs_path();
}

bool String::is_resource_file() const {
	return begins_with("res://") && find("::") == -1;
}

String String::get_base_dir() const {
	int basepos = find("://");
	String rs;
	String base;
	if (basepos != -1) {
		int end = basepos + 3;
		rs = substr(end, length() - end);
		base = substr(0, end);
	} else if (begins_with("/")) {
		rs = substr(1, length() - 1);
		base = "/";
	} else {
		rs = *this;
	}
	int sep = MAX(rs.find_last("/"), rs.find_last("\\"));
	if (sep == -1) {
		return base;
	}
	return base + rs.substr(0, sep);
}

String String::get_file() const {
	int sep = MAX(find_last("/"), find_last("\\"));
	if (sep == -1) {
		return *this;
	}
	return substr(sep + 1, length() - sep - 1);
}

String String::get_extension() const {
	int pos = find_last(".");
	// A dot before the last separator belongs to a directory, so "a.b/c" has no extension.
	// get_basename uses the same test and must stay in step with this one.
	if (pos < 0 || pos < MAX(find_last("/"), find_last("\\"))) {
		return String();
	}
	return substr(pos + 1, length() - pos - 1);
}

String String::get_basename() const {
	int pos = find_last(".");
	if (pos < 0 || pos < MAX(find_last("/"), find_last("\\"))) {
		return *this;
	}
	return substr(0, pos);
}

String String::plus_file(const String &p_file) const {
	if (empty()) {
		return p_file;
	}
	if (operator[](length() - 1) == '/' || (p_file.length() > 0 && p_file[0] == '/')) {
		return *this + p_file;
	}
	return *this + "/" + p_file;
}

String String::simplify_path() const {
	String s = *this;
	String drive;
	static const char *schemes[] = { "local://", "res://", "user://" };
	bool found = false;
	for (const char *scheme : schemes) {
		if (s.begins_with(scheme)) {
			int l = int(strlen(scheme));
			drive = s.substr(0, l);
			s = s.substr(l, s.length() - l);
			found = true;
			break;
		}
	}
	if (!found) {
		if (s.begins_with("/") || s.begins_with("\\")) {
			drive = s.substr(0, 1);
			s = s.substr(1, s.length() - 1);
		} else {
			int p = s.find(":/");
			if (p == -1) {
				p = s.find(":\\");
			}
			// Only a drive when it comes before the first "/" (and there is one).
			if (p != -1 && p < s.find("/")) {
				drive = s.substr(0, p + 2);
				s = s.substr(p + 2, s.length() - p - 2);
			}
		}
	}

	// Empty pieces are dropped, which also collapses any run of separators.
	Vector<String> dirs = s.replace("\\", "/").split("/", false);
	Vector<String> kept;
	for (int i = 0; i < dirs.size(); i++) {
		const String &d = dirs[i];
		if (d == ".") {
			continue;
		} else if (d == "..") {
			if (kept.size() > 0) {
				kept.resize(kept.size() - 1);
			}
			continue;
		}
		kept.push_back(d);
	}
	return drive + String("/").join(kept);
}

String String::path_to_file(const String &p_path) const {
	String src = replace("\\", "/").get_base_dir();
	String dst = p_path.replace("\\", "/").get_base_dir();
	String rel = src.path_to(dst);
	if (rel == dst) {
		return p_path; // No relative form exists (different drives).
	}
	return rel + p_path.get_file();
}

// The relative path from this directory to p_path (both directories), ending in
// "/"; p_path itself when the two share no drive.
String String::path_to(const String &p_path) const {
	String src = replace("\\", "/");
	String dst = p_path.replace("\\", "/");
	if (!src.ends_with("/")) {
		src += "/";
	}
	if (!dst.ends_with("/")) {
		dst += "/";
	}

	if (src.begins_with("res://") && dst.begins_with("res://")) {
		src = src.replace("res://", "/");
		dst = dst.replace("res://", "/");
	} else if (src.begins_with("user://") && dst.begins_with("user://")) {
		src = src.replace("user://", "/");
		dst = dst.replace("user://", "/");
	} else if (src.begins_with("/") && dst.begins_with("/")) {
		// Both rooted already.
	} else {
		// The first piece must match on both sides: "C:/a/" and "C:/b/" both lose "C:" and go on
		// as "/a/" and "/b/".
		String src_begin = src.get_slicec('/', 0);
		String dst_begin = dst.get_slicec('/', 0);
		if (src_begin != dst_begin) {
			return p_path;
		}
		src = src.substr(src_begin.length(), src.length() - src_begin.length());
		dst = dst.substr(dst_begin.length(), dst.length() - dst_begin.length());
	}

	// Both now start and end with "/": compare the pieces between.
	Vector<String> src_dirs = src.substr(1, src.length() - 2).split("/");
	Vector<String> dst_dirs = dst.substr(1, dst.length() - 2).split("/");

	// From "/a/b/" to "/a/c/d/" the shared piece is "a", so common is 1; "b" costs one "../" and
	// the result is "../c/d/".
	int common = 0;
	while (common < src_dirs.size() && common < dst_dirs.size() && src_dirs[common] == dst_dirs[common]) {
		common++;
	}

	String dir;
	for (int i = src_dirs.size() - 1; i >= common; i--) {
		// An empty piece, as a doubled "/" may leave, is no directory level and earns no "../".
		if (!src_dirs[i].empty()) {
			dir += "../";
		}
	}
	for (int i = common; i < dst_dirs.size(); i++) {
		if (!dst_dirs[i].empty()) {
			dir += dst_dirs[i] + "/";
		}
	}
	// Both directories are the same; "./" keeps the promise of a trailing "/".
	if (dir.length() == 0) {
		dir = "./";
	}
	return dir;
}
