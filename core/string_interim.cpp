// Interim definitions of the String path and text helpers the file layer uses.
// They are weak: the String library's own definitions replace them at link time
// as soon as they exist, and this file is then deleted.
#include "core/ustring.h"

#include <cwctype>

// Supplies text helpers (replace, trim, split, decode) and path helpers that work on the
// characters alone and never consult the file system. The path methods that cut at a separator
// share _last_separator(), and simplify_path() is built on replace() and split(). Where
// string_escape.cpp is linked in as well, its percent_decode() and hex_encode_buffer() win over
// the weak ones here.
#define INTERIM __attribute__((weak))

INTERIM String String::replace(const String &p_key, const String &p_with) const {
	int key_len = p_key.length();
	if (key_len == 0) {
		return *this;
	}
	String out;
	int from = 0;
	while (true) {
		int at = find(p_key, from);
		if (at < 0) {
			break;
		}
		out += substr(from, at - from);
		out += p_with;
		// Searching goes on after the match in the source text, so inserted text is not searched:
		// replacing "aa" by "b" in "aaa" gives "ba".
		from = at + key_len;
	}
	if (from == 0) {
		return *this;
	}
	out += substr(from);
	return out;
}

INTERIM String String::replace(const char *p_key, const char *p_with) const {
	return replace(String(p_key), String(p_with));
}

INTERIM String String::replace_first(const String &p_key, const String &p_with) const {
	int at = find(p_key);
	if (at < 0) {
		return *this;
	}
	return substr(0, at) + p_with + substr(at + p_key.length());
}

INTERIM String String::strip_edges(bool p_left, bool p_right) const {
	int len = length();
	int beg = 0;
	int end = len;
	if (p_left) {
		// Codes up to 32 cover the space and the control characters, tab and line feed among them.
		while (beg < len && operator[](beg) <= 32) {
			beg++;
		}
	}
	if (p_right) {
		while (end > beg && operator[](end - 1) <= 32) {
			end--;
		}
	}
	return substr(beg, end - beg);
}

INTERIM Vector<String> String::split(const String &p_splitter, bool p_allow_empty, int p_maxsplit) const {
	Vector<String> ret;
	int from = 0;
	int len = length();
	while (true) {
		int end = find(p_splitter, from);
		if (end < 0) {
			end = len;
		}
		// `p_maxsplit` counts pieces before the remainder: "a,b,c,d" with 2 gives "a", "b" and
		// "c,d".
		if (p_maxsplit > 0 && ret.size() == p_maxsplit) {
			ret.push_back(substr(from, len - from));
			break;
		}
		if (p_allow_empty || end > from) {
			ret.push_back(substr(from, end - from));
		}
		if (end == len) {
			break;
		}
		from = end + p_splitter.length();
	}
	return ret;
}

INTERIM String String::to_lower() const {
	String out = *this;
	for (int i = 0; i < out.length(); i++) {
		// towlower() follows the C locale and maps one character to one, so the length stays the
		// same.
		out.write(i) = CharType(towlower(wint_t(out[i])));
	}
	return out;
}

INTERIM String String::percent_decode() const {
	CharString src = utf8();
	CharString out;
	int len = src.length();
	const char *s = src.get_data();
	auto hex = [](char c) -> int {
		if (c >= '0' && c <= '9') {
			return c - '0';
		}
		if (c >= 'a' && c <= 'f') {
			return c - 'a' + 10;
		}
		if (c >= 'A' && c <= 'F') {
			return c - 'A' + 10;
		}
		return -1;
	};
	for (int i = 0; i < len; i++) {
		if (s[i] == '%' && i + 2 < len && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
			// Bytes are gathered first and read as UTF-8 at the end, so a character spread over
			// several groups is joined again.
			out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
			i += 2;
		} else {
			out += s[i];
		}
	}
	return String::utf8(out.get_data(), out.length());
}

INTERIM String String::hex_encode_buffer(const uint8_t *p_buffer, int p_len) {
	static const char digits[] = "0123456789abcdef";
	String out;
	out.resize(p_len * 2 + 1);
	CharType *w = out.ptrw();
	for (int i = 0; i < p_len; i++) {
		w[i * 2] = CharType(digits[p_buffer[i] >> 4]);
		w[i * 2 + 1] = CharType(digits[p_buffer[i] & 0xF]);
	}
	w[p_len * 2] = 0;
	return out;
}

INTERIM bool String::is_abs_path() const {
	if (length() > 1) {
		return operator[](0) == '/' || operator[](0) == '\\' || find(":/") != -1 || find(":\\") != -1;
	}
	if (length() == 1) {
		return operator[](0) == '/' || operator[](0) == '\\';
	}
	return false;
}

INTERIM bool String::is_rel_path() const {
	return !is_abs_path();
}

static int _last_separator(const String &p_path) {
	// rfind() gives -1 for a missing separator, so the result is -1 only when both are missing.
	return MAX(p_path.rfind("/"), p_path.rfind("\\"));
}

INTERIM String String::get_base_dir() const {
	int basepos = find("://");
	String rs;
	String base;
	if (basepos != -1) {
		int end = basepos + 3;
		rs = substr(end);
		base = substr(0, end);
	} else if (begins_with("/")) {
		rs = substr(1);
		base = "/";
	} else {
		rs = *this;
	}
	int sep = _last_separator(rs);
	if (sep == -1) {
		return base;
	}
	return base + rs.substr(0, sep);
}

INTERIM String String::get_file() const {
	int sep = _last_separator(*this);
	if (sep == -1) {
		return *this;
	}
	return substr(sep + 1);
}

INTERIM String String::get_extension() const {
	int pos = rfind(".");
	// A dot before the last separator belongs to a directory: "a.b/c" has no extension.
	if (pos < 0 || pos < _last_separator(*this)) {
		return "";
	}
	return substr(pos + 1);
}

INTERIM String String::get_basename() const {
	int pos = rfind(".");
	if (pos < 0 || pos < _last_separator(*this)) {
		return *this;
	}
	return substr(0, pos);
}

INTERIM String String::plus_file(const String &p_file) const {
	// Without this an empty base would turn a relative file into an absolute path.
	if (empty()) {
		return p_file;
	}
	if (operator[](length() - 1) == '/' || (p_file.length() > 0 && p_file[0] == '/')) {
		return *this + p_file;
	}
	return *this + "/" + p_file;
}

INTERIM String String::simplify_path() const {
	String s = *this;
	String drive;
	// The prefix is kept out of the clean-up below. Named schemes come before the general ":/"
	// case, which would cut after their first slash.
	if (s.begins_with("local://")) {
		drive = "local://";
		s = s.substr(8);
	} else if (s.begins_with("res://")) {
		drive = "res://";
		s = s.substr(6);
	} else if (s.begins_with("user://")) {
		drive = "user://";
		s = s.substr(7);
	} else if (s.begins_with("/") || s.begins_with("\\")) {
		drive = s.substr(0, 1);
		s = s.substr(1);
	} else {
		int p = s.find(":/");
		if (p == -1) {
			p = s.find(":\\");
		}
		// The colon must precede the first slash. In "C:/a/../b" p is 1 and the slash is at 2, so
		// "C:/" is set aside and the result is "C:/b".
		if (p != -1 && p < s.find("/")) {
			drive = s.substr(0, p + 2);
			s = s.substr(p + 2);
		}
	}
	s = s.replace("\\", "/");
	// One pass only halves a run ("////" becomes "//"), hence the loop.
	while (s.find("//") != -1) {
		s = s.replace("//", "/");
	}
	Vector<String> parts = s.split("/", false);
	Vector<String> kept;
	for (int i = 0; i < parts.size(); i++) {
		if (parts[i] == ".") {
			continue;
		}
		if (parts[i] == "..") {
			if (kept.size()) {
				kept.remove(kept.size() - 1);
			}
			continue;
		}
		kept.push_back(parts[i]);
	}
	String out;
	for (int i = 0; i < kept.size(); i++) {
		if (i > 0) {
			out += "/";
		}
		out += kept[i];
	}
	return drive + out;
}
