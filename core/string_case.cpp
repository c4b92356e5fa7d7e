// Case mapping and the case-insensitive operations of String. Mappings come from
// a generated table of one-to-one Unicode mappings, searched by bisection; ASCII
// takes a fast path because it is nearly all that game text and names contain.
#include "core/ustring.h"

namespace {
struct CaseMapping {
	uint32_t from;
	uint32_t to;
};
#include "core/string_case_table.inc"

template <size_t N>
CharType map_case(const CaseMapping (&p_table)[N], CharType p_char) {
	uint32_t c = uint32_t(p_char);
	int low = 0;
	int high = int(N) - 1;
	while (low <= high) {
		int middle = (low + high) / 2;
		if (c < p_table[middle].from) {
			high = middle - 1;
		} else if (c > p_table[middle].from) {
			low = middle + 1;
		} else {
			return CharType(p_table[middle].to);
		}
	}
	return p_char;
}

inline bool is_digit(CharType c) {
	return c >= '0' && c <= '9';
}
} // namespace

CharType String::char_uppercase(CharType p_char) {
	if (p_char < 0x80) {
		return (p_char >= 'a' && p_char <= 'z') ? CharType(p_char - ('a' - 'A')) : p_char;
	}
	return map_case(upper_case_table, p_char);
}

CharType String::char_lowercase(CharType p_char) {
	if (p_char < 0x80) {
		return (p_char >= 'A' && p_char <= 'Z') ? CharType(p_char + ('a' - 'A')) : p_char;
	}
	return map_case(lower_case_table, p_char);
}

String String::to_upper() const {
	String upper = *this;
	int len = length();
	for (int i = 0; i < len; i++) {
		CharType c = upper[i];
		CharType u = char_uppercase(c);
		if (u != c) {
			upper.ptrw()[i] = u;
		}
	}
	return upper;
}

String String::to_lower() const {
	String lower = *this;
	int len = length();
	for (int i = 0; i < len; i++) {
		CharType c = lower[i];
		CharType l = char_lowercase(c);
		if (l != c) {
			lower.ptrw()[i] = l;
		}
	}
	return lower;
}

signed char String::nocasecmp_to(const String &p_str) const {
	const CharType *a = c_str();
	const CharType *b = p_str.c_str();
	while (true) {
		if (*a == 0 && *b == 0) {
			return 0;
		} else if (*a == 0) {
			return -1;
		} else if (*b == 0) {
			return 1;
		}
		int32_t ua = int32_t(char_uppercase(*a));
		int32_t ub = int32_t(char_uppercase(*b));
		if (ua < ub) {
			return -1;
		} else if (ua > ub) {
			return 1;
		}
		a++;
		b++;
	}
}

// Compares two runs of decimal digits by value without converting them, so runs of
// any length compare right; equal values (as "01" and "1") count as equal.
static int compare_digit_runs(const CharType *&r_a, const CharType *&r_b) {
	while (*r_a == '0' && is_digit(r_a[1])) {
		r_a++;
	}
	while (*r_b == '0' && is_digit(r_b[1])) {
		r_b++;
	}
	const CharType *a_end = r_a;
	const CharType *b_end = r_b;
	while (is_digit(*a_end)) {
		a_end++;
	}
	while (is_digit(*b_end)) {
		b_end++;
	}
	int result = 0;
	if (a_end - r_a != b_end - r_b) {
		result = (a_end - r_a) < (b_end - r_b) ? -1 : 1;
	} else {
		for (const CharType *a = r_a, *b = r_b; a < a_end; a++, b++) {
			if (*a != *b) {
				result = *a < *b ? -1 : 1;
				break;
			}
		}
	}
	r_a = a_end;
	r_b = b_end;
	return result;
}

signed char String::naturalnocasecmp_to(const String &p_str) const {
	const CharType *a = c_str();
	const CharType *b = p_str.c_str();

	// Hidden names (leading dots) first; dots are consumed in pairs.
	while ((*a == '.' || *b == '.') && *a && *b) {
		if (*a != '.') {
			return 1;
		}
		if (*b != '.') {
			return -1;
		}
		a++;
		b++;
	}

	while (*a) {
		if (!*b) {
			return 1;
		}
		if (is_digit(*a)) {
			if (!is_digit(*b)) {
				return -1;
			}
			int c = compare_digit_runs(a, b);
			if (c != 0) {
				return c;
			}
		} else if (is_digit(*b)) {
			return 1;
		} else {
			int32_t ua = int32_t(char_uppercase(*a));
			int32_t ub = int32_t(char_uppercase(*b));
			if (ua < ub) {
				return -1;
			} else if (ua > ub) {
				return 1;
			}
			a++;
			b++;
		}
	}
	return *b ? -1 : 0;
}

int String::findn(const String &p_str, int p_from) const {
	if (p_from < 0) {
		return -1;
	}
	int src_len = p_str.length();
	int len = length();
	if (src_len == 0 || len == 0) {
		return -1;
	}
	const CharType *src = c_str();
	const CharType *what = p_str.c_str();
	for (int i = p_from; i <= len - src_len; i++) {
		bool found = true;
		for (int j = 0; j < src_len; j++) {
			if (char_uppercase(src[i + j]) != char_uppercase(what[j])) {
				found = false;
				break;
			}
		}
		if (found) {
			return i;
		}
	}
	return -1;
}

int String::rfindn(const String &p_str, int p_from) const {
	int len = length();
	int src_len = p_str.length();
	if (src_len == 0 || len == 0) {
		return -1;
	}
	if (p_from < 0 || p_from > len - src_len) {
		p_from = len - src_len;
	}
	const CharType *src = c_str();
	const CharType *what = p_str.c_str();
	for (int i = p_from; i >= 0; i--) {
		bool found = true;
		for (int j = 0; j < src_len; j++) {
			if (char_uppercase(src[i + j]) != char_uppercase(what[j])) {
				found = false;
				break;
			}
		}
		if (found) {
			return i;
		}
	}
	return -1;
}

bool String::_base_is_subsequence_of(const String &p_string, bool p_case_insensitive) const {
	int len = length();
	if (len == 0) {
		return true;
	}
	if (len > p_string.length()) {
		return false;
	}
	const CharType *src = c_str();
	const CharType *tgt = p_string.c_str();
	for (; *src && *tgt; tgt++) {
		bool match = p_case_insensitive ? char_lowercase(*src) == char_lowercase(*tgt) : *src == *tgt;
		if (match) {
			src++;
		}
	}
	return *src == 0;
}

bool String::is_subsequence_of(const String &p_string) const {
	return _base_is_subsequence_of(p_string, false);
}

bool String::is_subsequence_ofi(const String &p_string) const {
	return _base_is_subsequence_of(p_string, true);
}

static inline bool is_ascii_upper(CharType c) {
	return c >= 'A' && c <= 'Z';
}

static inline bool is_ascii_lower(CharType c) {
	return c >= 'a' && c <= 'z';
}

// Word breaks: before a capital that does not follow a capital, a digit or "_"
// ("fooBar", "a_B" stays "a_B"); before the last capital of an acronym when two lower-case
// letters follow ("HTTPRequest" -> "HTTP", "Request", but "IDs" stays one word); and
// before a digit run after a letter ("Node2D" -> "Node", "2D": a suffix like "2D" stays one word).
String String::camelcase_to_underscore(bool p_lowercase) const {
	String out;
	int len = length();
	const CharType *s = c_str();
	int start = 0;
	for (int i = 1; i < len; i++) {
		CharType prev = s[i - 1];
		CharType c = s[i];
		// Both may be the terminator near the end, which is not lower case.
		bool next_two_lower = is_ascii_lower(s[i + 1]) && i + 2 <= len && is_ascii_lower(s[i + 2]);
		bool split = false;
		if (is_ascii_upper(c) && !is_ascii_upper(prev) && !is_digit(prev) && prev != '_') {
			split = true;
		} else if (is_ascii_upper(c) && is_ascii_upper(prev) && next_two_lower) {
			split = true;
		} else if (is_digit(c) && (is_ascii_lower(prev) || is_ascii_upper(prev))) {
			split = true;
		}
		if (split) {
			out += substr(start, i - start) + "_";
			start = i;
		}
	}
	out += substr(start, len - start);
	return p_lowercase ? out.to_lower() : out;
}

String String::capitalize() const {
	String words = camelcase_to_underscore(true).replace("_", " ").strip_edges();
	String cap;
	int len = words.length();
	int i = 0;
	while (i < len) {
		while (i < len && words[i] == ' ') {
			i++;
		}
		int start = i;
		while (i < len && words[i] != ' ') {
			i++;
		}
		if (i > start) {
			if (!cap.empty()) {
				cap += " ";
			}
			String word = words.substr(start, i - start);
			word.ptrw()[0] = char_uppercase(word[0]);
			cap += word;
		}
	}
	return cap;
}
