// String searching, slicing, splitting, replacing and padding. Every method
// returns a new string (or edits only its own copy-on-write block) and treats
// out-of-range positions as clamps or empty results, never as reads past the end.
#include "core/ustring.h"

// Adds exactly p_len characters, so p_str needs no terminator but must hold that many. A zero or
// negative p_len returns before anything is allocated, which lets callers pass empty pieces
// freely.
String &String::append(const CharType *p_str, int p_len) {
	if (p_len <= 0) {
		return *this;
	}
	// Appending a piece of this string: the copy keeps the old block alive while
	// resize() moves the text to a new one.
	String keep;
	// The range tested is size(), which also counts the terminator, so a pointer to the very end
	// of the text is still recognised as pointing into this block.
	if (size() && p_str >= ptr() && p_str < ptr() + size()) {
		keep = *this;
	}
	int from = length();
	// The extra element is the terminator. The resize leaves the new tail unset, so both the copy
	// and the closing zero below are required.
	resize_uninitialized(from + p_len + 1);
	CharType *dst = ptrw();
	memcpy(dst + from, p_str, size_t(p_len) * sizeof(CharType));
	dst[from + p_len] = 0;
	return *this;
}

// --- searching -------------------------------------------------------------------

int String::findmk(const Vector<String> &p_keys, int p_from, int *r_key) const {
	if (p_from < 0 || p_keys.size() == 0) {
		return -1;
	}
	int len = length();
	const CharType *src = c_str();
	for (int i = p_from; i < len; i++) {
		for (int k = 0; k < p_keys.size(); k++) {
			const String &key = p_keys[k];
			int key_len = key.length();
			// Empty keys are skipped because they would match everywhere; for_each_piece() relies
			// on this to move forward after each hit. The length test keeps memcmp() inside the
			// text.
			if (key_len == 0 || i + key_len > len) {
				continue;
			}
			if (memcmp(src + i, key.ptr(), size_t(key_len) * sizeof(CharType)) == 0) {
				if (r_key) {
					*r_key = k;
				}
				return i;
			}
		}
	}
	return -1;
}

// "*" matches any run (also empty), "?" one character other than ".". Iterative,
// remembering only the last star: linear stack use and O(n*m) time in the worst
// case, whatever pattern a script passes.
static bool wildcard_match(const CharType *p_string, const CharType *p_pattern, bool p_case_sensitive) {
	const CharType *star = nullptr;
	const CharType *star_string = nullptr;
	while (*p_string) {
		CharType p = *p_pattern;
		if (p == '*') {
			// Step past the star and first let it match nothing. The saved pair is the point to
			// return to when a later character fails.
			star = ++p_pattern;
			star_string = p_string;
			continue;
		}
		bool one = false;
		if (p == '?') {
			one = *p_string != '.';
		} else if (p != 0) {
			one = p_case_sensitive ? (p == *p_string) : (String::char_uppercase(p) == String::char_uppercase(*p_string));
		}
		if (one) {
			p_pattern++;
			p_string++;
		} else if (star) {
			// Let the last star swallow one more character and retry the pattern behind it. For
			// "*b" on "abcb", the first "b" leaves "c" unmatched, so matching resumes from there
			// and succeeds on the final "b". Earlier stars need no retry, since the last one can
			// absorb whatever they could.
			p_pattern = star;
			p_string = ++star_string;
		} else {
			return false;
		}
	}
	// The text is used up, so what is left of the pattern may only be stars, which match the empty
	// run.
	while (*p_pattern == '*') {
		p_pattern++;
	}
	return *p_pattern == 0;
}

// An empty text or an empty pattern never matches, so even "*" is false for an empty string.
bool String::match(const String &p_wildcard) const {
	if (!p_wildcard.length() || !length()) {
		return false;
	}
	return wildcard_match(c_str(), p_wildcard.c_str(), true);
}

bool String::matchn(const String &p_wildcard) const {
	if (!p_wildcard.length() || !length()) {
		return false;
	}
	return wildcard_match(c_str(), p_wildcard.c_str(), false);
}

bool String::is_enclosed_in(const String &p_string) const {
	return begins_with(p_string) && ends_with(p_string);
}

bool String::is_quoted() const {
	// A lone quote character both begins and ends with itself. The length test rejects it, so
	// unquote() never asks for a length of -1.
	return length() >= 2 && (is_enclosed_in("\"") || is_enclosed_in("'"));
}

// Overlapping pairs of neighbours, in order: "abc" gives "ab" and "bc". Fewer than two characters
// give an empty vector.
Vector<String> String::bigrams() const {
	Vector<String> b;
	int n_pairs = length() - 1;
	if (n_pairs <= 0) {
		return b;
	}
	b.resize(n_pairs);
	String *w = b.ptrw();
	for (int i = 0; i < n_pairs; i++) {
		w[i] = substr(i, 2);
	}
	return b;
}

// Sorensen-Dice coefficient over character pairs: each pair of the other string
// is matched at most once, so the result stays within 0..1.
float String::similarity(const String &p_string) const {
	if (*this == p_string) {
		return 1.0f;
	}
	if (length() < 2 || p_string.length() < 2) {
		return 0.0f;
	}
	Vector<String> src = bigrams();
	Vector<String> tgt = p_string.bigrams();
	int src_size = src.size();
	int tgt_size = tgt.size();
	Vector<uint8_t> used;
	used.resize(tgt_size);
	uint8_t *u = used.ptrw();
	int inter = 0;
	for (int i = 0; i < src_size; i++) {
		for (int j = 0; j < tgt_size; j++) {
			if (!u[j] && src[i] == tgt[j]) {
				u[j] = 1;
				inter++;
				break;
			}
		}
	}
	// "night" and "nacht" have four pairs each and share only "ht", giving 2 * 1 / 8 = 0.25. The
	// length check above guarantees at least one pair per side, so the divisor is never zero.
	return (2.0f * float(inter)) / float(src_size + tgt_size);
}

static int count_occurrences(const String &p_in, const String &p_what, int p_from, int p_to, bool p_case_insensitive) {
	int len = p_in.length();
	int what_len = p_what.length();
	if (what_len == 0 || len < what_len || p_from < 0 || p_to < 0) {
		return 0;
	}
	// A p_to of 0 means up to the end, and larger values are clamped. This has to come before the
	// comparison with p_from, or the default-style 0 would look like an empty range.
	if (p_to == 0 || p_to > len) {
		p_to = len;
	}
	if (p_from >= p_to) {
		return 0;
	}
	// Searching a cut-out copy means that an occurrence reaching past p_to is not counted.
	String range = (p_from == 0 && p_to == len) ? p_in : p_in.substr(p_from, p_to - p_from);
	int c = 0;
	int pos = 0;
	while (true) {
		pos = p_case_insensitive ? range.findn(p_what, pos) : range.find(p_what, pos);
		if (pos < 0) {
			break;
		}
		c++;
		// Continue behind the whole match, so occurrences do not overlap: "aa" is counted twice in
		// "aaaa", not three times.
		pos += what_len;
	}
	return c;
}

int String::count(const String &p_string, int p_from, int p_to) const {
	return count_occurrences(*this, p_string, p_from, p_to, false);
}

int String::countn(const String &p_string, int p_from, int p_to) const {
	return count_occurrences(*this, p_string, p_from, p_to, true);
}

CharType String::ord_at(int p_idx) const {
	// The bound is length(), not size(), so the index of the terminator is rejected too and yields
	// 0.
	ERR_FAIL_INDEX_V(p_idx, length(), 0);
	return operator[](p_idx);
}

// --- replacing -------------------------------------------------------------------

static String replace_all(const String &p_in, const String &p_key, const String &p_with, bool p_case_insensitive, bool p_first_only) {
	int key_len = p_key.length();
	if (key_len == 0) {
		return p_in;
	}
	int pos = p_case_insensitive ? p_in.findn(p_key) : p_in.find(p_key);
	if (pos < 0) {
		return p_in;
	}
	String out;
	const CharType *src = p_in.c_str();
	int from = 0;
	while (pos >= 0) {
		// Copy the untouched text between the previous match and this one, then the replacement.
		// For "a-b" with "-" as key, this appends "a", moves from to 2, and the append after the
		// loop adds "b".
		out.append(src + from, pos - from);
		out += p_with;
		from = pos + key_len;
		if (p_first_only) {
			break;
		}
		pos = p_case_insensitive ? p_in.findn(p_key, from) : p_in.find(p_key, from);
	}
	out.append(src + from, p_in.length() - from);
	return out;
}

String String::replace_first(const String &p_key, const String &p_with) const {
	return replace_all(*this, p_key, p_with, false, true);
}

String String::replace(const String &p_key, const String &p_with) const {
	return replace_all(*this, p_key, p_with, false, false);
}

String String::replace(const char *p_key, const char *p_with) const {
	return replace_all(*this, String(p_key), String(p_with), false, false);
}

String String::replacen(const String &p_key, const String &p_with) const {
	return replace_all(*this, p_key, p_with, true, false);
}

// A negative position returns the text unchanged, while one past the end is clamped and so
// appends.
String String::insert(int p_at_pos, const String &p_string) const {
	if (p_at_pos < 0) {
		return *this;
	}
	if (p_at_pos > length()) {
		p_at_pos = length();
	}
	String out = left(p_at_pos);
	out += p_string;
	out.append(c_str() + p_at_pos, length() - p_at_pos);
	return out;
}

void String::erase(int p_pos, int p_chars) {
	int len = length();
	if (p_pos < 0 || p_pos >= len || p_chars <= 0) {
		return;
	}
	// Written as a subtraction because p_pos + p_chars could overflow when a caller passes a huge
	// count to mean "the rest".
	if (p_chars > len - p_pos) {
		p_chars = len - p_pos;
	}
	CharType *w = ptrw();
	// The ranges can overlap, hence memmove(). The + 1 carries the terminator along: erasing 2
	// characters at 1 in "abcd" moves "d" and the zero, leaving "ad".
	memmove(w + p_pos, w + p_pos + p_chars, size_t(len - p_pos - p_chars + 1) * sizeof(CharType));
	resize(len - p_chars + 1);
	// When no text is left, drop the contents through clear() instead of keeping a block that
	// holds just a terminator.
	if (length() == 0) {
		clear();
	}
}

// --- padding and trimming --------------------------------------------------------

String String::pad_decimals(int p_digits) const {
	String s = *this;
	int c = s.find_char('.');
	if (c == -1) {
		if (p_digits <= 0) {
			return s;
		}
		s += '.';
		c = s.length() - 1;
	} else if (p_digits <= 0) {
		return s.substr(0, c);
	}
	int have = s.length() - (c + 1);
	if (have > p_digits) {
		return s.substr(0, c + p_digits + 1);
	}
	for (; have < p_digits; have++) {
		s += '0';
	}
	return s;
}

// Pads the integer part only. Zeros go in before the first digit, which keeps a sign in front:
// "-7.5" with three digits has begin 1 and end 2, so two zeros are inserted, giving "-007.5". Text
// without a digit before the point is returned unchanged.
String String::pad_zeros(int p_digits) const {
	String s = *this;
	int end = s.find_char('.');
	if (end == -1) {
		end = s.length();
	}
	if (end == 0) {
		return s;
	}
	int begin = 0;
	while (begin < end && (s[begin] < '0' || s[begin] > '9')) {
		begin++;
	}
	if (begin >= end || end - begin >= p_digits) {
		return s;
	}
	String zeros;
	zeros.resize(p_digits - (end - begin) + 1);
	CharType *z = zeros.ptrw();
	for (int i = 0; i < p_digits - (end - begin); i++) {
		z[i] = '0';
	}
	z[p_digits - (end - begin)] = 0;
	return s.insert(begin, zeros);
}

// Removes the prefix once at most, even if the rest starts with it again; trim_suffix() does the
// same at the other end.
String String::trim_prefix(const String &p_prefix) const {
	if (!p_prefix.empty() && begins_with(p_prefix)) {
		return substr(p_prefix.length(), length() - p_prefix.length());
	}
	return *this;
}

String String::trim_suffix(const String &p_suffix) const {
	if (!p_suffix.empty() && ends_with(p_suffix)) {
		return substr(0, length() - p_suffix.length());
	}
	return *this;
}

static String repeat(const String &p_what, int p_times) {
	String out;
	for (int i = 0; i < p_times; i++) {
		out += p_what;
	}
	return out;
}

// The gap is filled with one copy of p_character per missing character, so the result has exactly
// p_min_length characters only when p_character is a single one. Longer text is never cut.
String String::lpad(int p_min_length, const String &p_character) const {
	if (p_min_length <= length()) {
		return *this;
	}
	int padding = p_min_length - length();
	return repeat(p_character, padding) + *this;
}

String String::rpad(int p_min_length, const String &p_character) const {
	if (p_min_length <= length()) {
		return *this;
	}
	int padding = p_min_length - length();
	return *this + repeat(p_character, padding);
}

String String::quote(String p_quotechar) const {
	return p_quotechar + *this + p_quotechar;
}

String String::unquote() const {
	if (!is_quoted()) {
		return *this;
	}
	return substr(1, length() - 2);
}

// Blanks are the code points up to 32 (space and the control characters).
static inline bool is_blank(CharType c) {
	// The cast matters where CharType is signed: a negative value becomes a large one instead of
	// passing as blank.
	return uint32_t(c) <= 32;
}

String String::strip_edges(bool p_left, bool p_right) const {
	int len = length();
	int beg = 0;
	int end = len;
	if (p_left) {
		while (beg < len && is_blank(operator[](beg))) {
			beg++;
		}
	}
	if (p_right) {
		// Stopping at beg, not at 0, keeps the length passed to substr() from going negative when
		// the whole text is blank.
		while (end > beg && is_blank(operator[](end - 1))) {
			end--;
		}
	}
	if (beg == 0 && end == len) {
		return *this;
	}
	return substr(beg, end - beg);
}

String String::strip_escapes() const {
	String out;
	int len = length();
	const CharType *s = c_str();
	int from = 0;
	for (int i = 0; i < len; i++) {
		if (uint32_t(s[i]) < 32) {
			out.append(s + from, i - from);
			from = i + 1;
		}
	}
	// Each removed character sets from to at least 1, so 0 means that nothing was removed and the
	// original can be returned.
	if (from == 0) {
		return *this;
	}
	out.append(s + from, len - from);
	return out;
}

// Removes from every line the indentation of the first line that holds text;
// lines of blanks only become empty.
String String::dedent() const {
	String out;
	String indent;
	bool has_indent = false;
	int len = length();
	const CharType *s = c_str();
	int line_start = 0;
	// The bound is inclusive so that the last line is handled even when it is empty. Its line_end
	// is len, so line_start becomes len + 1 and the loop ends.
	while (line_start <= len) {
		int line_end = line_start;
		while (line_end < len && s[line_end] != '\n') {
			line_end++;
		}
		int text = line_start;
		while (text < line_end && is_blank(s[text])) {
			text++;
		}
		if (text < line_end) {
			if (!has_indent) {
				has_indent = true;
				indent = substr(line_start, text - line_start);
			}
			int k = 0;
			// Only the part of the indentation that agrees with the reference is removed. With a
			// reference of one tab, a line with two keeps one; a less indented line loses what it
			// has and never any text.
			while (k < indent.length() && line_start + k < text && s[line_start + k] == indent[k]) {
				k++;
			}
			out.append(s + line_start + k, line_end - line_start - k);
		}
		if (line_end < len) {
			out += '\n';
		}
		line_start = line_end + 1;
	}
	return out;
}

// p_chars is a set of characters, not a prefix: each leading character found in it is removed, in
// whatever order they come.
String String::lstrip(const String &p_chars) const {
	int len = length();
	int beg = 0;
	while (beg < len && p_chars.find_char(operator[](beg)) != -1) {
		beg++;
	}
	return beg == 0 ? *this : substr(beg, len - beg);
}

String String::rstrip(const String &p_chars) const {
	int len = length();
	int end = len;
	while (end > 0 && p_chars.find_char(operator[](end - 1)) != -1) {
		end--;
	}
	return end == len ? *this : substr(0, end);
}

String String::get_with_code_lines() const {
	Vector<String> lines = split("\n");
	String out;
	for (int i = 0; i < lines.size(); i++) {
		if (i > 0) {
			out += "\n";
		}
		// Numbers start at 1 and are padded to four characters; from 10000 on they are wider and
		// push the bar to the right.
		out += itos(i + 1).lpad(4) + " | " + lines[i];
	}
	return out;
}

String String::word_wrap(int p_chars_per_line) const {
	if (p_chars_per_line <= 0) {
		return *this;
	}
	String out;
	int len = length();
	const CharType *s = c_str();
	int from = 0;
	int last_space = -1;
	for (int i = 0; i < len; i++) {
		CharType c = s[i];
		if (c == '\n') {
			out.append(s + from, i - from);
			out += '\n';
			// A line break already in the text starts a new line, so the width is counted afresh
			// and older blanks are no longer candidates.
			from = i + 1;
			last_space = -1;
			continue;
		}
		bool space = c == ' ' || c == '\t';
		// With width 5, "aaa bbb" reaches the limit at index 5; the blank at 3 is the break, so
		// "aaa" is written and from becomes 4. The blank itself is replaced by the line break.
		if (i - from >= p_chars_per_line) {
			// Break at this blank, else at the last one, else inside the word.
			if (space) {
				out.append(s + from, i - from);
				from = i + 1;
			} else if (last_space > from) {
				out.append(s + from, last_space - from);
				from = last_space + 1;
			} else {
				out.append(s + from, i - from);
				from = i;
			}
			out += '\n';
			last_space = -1;
			if (space) {
				continue;
			}
		}
		if (space) {
			last_space = i;
		}
	}
	out.append(s + from, len - from);
	return out;
}

// --- slicing and splitting -------------------------------------------------------

int String::get_slice_count(String p_splitter) const {
	if (empty() || p_splitter.empty()) {
		return 0;
	}
	int pos = 0;
	int slices = 1;
	while ((pos = find(p_splitter, pos)) >= 0) {
		slices++;
		pos += p_splitter.length();
	}
	return slices;
}

String String::get_slice(String p_splitter, int p_slice) const {
	if (empty() || p_splitter.empty() || p_slice < 0) {
		return String();
	}
	int from = 0;
	for (int i = 0;; i++) {
		int pos = find(p_splitter, from);
		if (pos < 0) {
			// No splitter is left, so this is the last slice; any higher index gives an empty
			// string, which looks the same as an empty slice.
			return i == p_slice ? substr(from, length() - from) : String();
		}
		if (i == p_slice) {
			return substr(from, pos - from);
		}
		from = pos + p_splitter.length();
	}
}

String String::get_slicec(CharType p_splitter, int p_slice) const {
	if (empty() || p_slice < 0) {
		return String();
	}
	const CharType *c = c_str();
	int prev = 0;
	int count = 0;
	for (int i = 0;; i++) {
		if (c[i] == 0 || c[i] == p_splitter) {
			// The index is checked before the terminator, so the last slice, which ends at the
			// terminator, is still returned.
			if (p_slice == count) {
				return substr(prev, i - prev);
			} else if (c[i] == 0) {
				return String();
			}
			count++;
			prev = i + 1;
		}
	}
}

Vector<String> String::split(const String &p_splitter, bool p_allow_empty, int p_maxsplit) const {
	Vector<String> ret;
	int len = length();
	int from = 0;
	while (true) {
		int end = find(p_splitter, from);
		if (end < 0) {
			end = len;
		}
		if (p_allow_empty || end > from) {
			// Once p_maxsplit pieces are stored, the rest goes in whole: "a,b,c" with a limit of 1
			// gives "a" and "b,c". Skipped empty pieces do not count towards the limit.
			if (p_maxsplit > 0 && ret.size() == p_maxsplit) {
				ret.push_back(substr(from, len - from));
				break;
			}
			ret.push_back(substr(from, end - from));
		}
		if (end == len) {
			break;
		}
		from = end + p_splitter.length();
	}
	return ret;
}

// Splits from the right, so a limit leaves the unsplit rest at the front: "a,b,c" with a limit of
// 1 gives "a,b" and "c".
Vector<String> String::rsplit(const String &p_splitter, bool p_allow_empty, int p_maxsplit) const {
	Vector<String> ret;
	int splitter_len = p_splitter.length();
	int remaining = length();
	while (true) {
		int edge = -1;
		// The length test keeps the start position below from going negative, a value that
		// rfindn() takes as a request to search from the end.
		if (splitter_len > 0 && remaining >= splitter_len && !(p_maxsplit > 0 && ret.size() == p_maxsplit)) {
			edge = rfind(p_splitter, remaining - splitter_len);
		}
		if (edge < 0) {
			// Nothing more to split off: the rest is the first piece.
			if (p_allow_empty || remaining > 0) {
				ret.push_back(substr(0, remaining));
			}
			break;
		}
		int piece = edge + splitter_len;
		if (p_allow_empty || piece < remaining) {
			ret.push_back(substr(piece, remaining - piece));
		}
		// Everything from the splitter onwards is done. The next search starts low enough that a
		// match must end within the remaining text, so matches never overlap.
		remaining = edge;
	}
	// Pieces were collected last to first; turn them back into text order.
	ret.invert();
	return ret;
}

// Runs of blanks, including tabs and line breaks, act as one separator, and blanks at the ends add
// no empty pieces.
Vector<String> String::split_spaces() const {
	Vector<String> ret;
	int len = length();
	const CharType *s = c_str();
	int i = 0;
	while (i < len) {
		while (i < len && is_blank(s[i])) {
			i++;
		}
		int from = i;
		while (i < len && !is_blank(s[i])) {
			i++;
		}
		if (i > from) {
			ret.push_back(substr(from, i - from));
		}
	}
	return ret;
}

// Walks the pieces between any of the splitters; p_piece(from, to) gets each one.
template <class F>
static void for_each_piece(const String &p_in, const Vector<String> &p_splitters, bool p_allow_empty, F p_piece) {
	int len = p_in.length();
	int from = 0;
	while (true) {
		int key = 0;
		int end = p_in.findmk(p_splitters, from, &key);
		int splitter_len = 0;
		if (end < 0) {
			end = len;
		} else {
			splitter_len = p_splitters[key].length();
		}
		if (p_allow_empty || end > from) {
			p_piece(from, end);
		}
		// A hit lies before len, so end equals len only for the final piece. A trailing splitter
		// therefore still yields one empty last piece when those are allowed.
		if (end == len) {
			break;
		}
		from = end + splitter_len;
	}
}

Vector<float> String::split_floats(const String &p_splitter, bool p_allow_empty) const {
	Vector<String> splitters;
	splitters.push_back(p_splitter);
	return split_floats_mk(splitters, p_allow_empty);
}

Vector<float> String::split_floats_mk(const Vector<String> &p_splitters, bool p_allow_empty) const {
	Vector<float> ret;
	for_each_piece(*this, p_splitters, p_allow_empty, [&](int p_from, int p_to) {
		// The piece is parsed as a double and then narrowed to float.
		ret.push_back(float(substr(p_from, p_to - p_from).to_double()));
	});
	return ret;
}

Vector<int> String::split_ints(const String &p_splitter, bool p_allow_empty) const {
	Vector<String> splitters;
	splitters.push_back(p_splitter);
	return split_ints_mk(splitters, p_allow_empty);
}

Vector<int> String::split_ints_mk(const Vector<String> &p_splitters, bool p_allow_empty) const {
	Vector<int> ret;
	const CharType *s = c_str();
	for_each_piece(*this, p_splitters, p_allow_empty, [&](int p_from, int p_to) {
		// The number is parsed in place, limited by its length, without building a string per
		// piece.
		ret.push_back(int(String::to_int(s + p_from, p_to - p_from)));
	});
	return ret;
}

// This string is the separator, placed between parts only: ", " joining "a" and "b" gives "a, b".
// No parts give an empty string.
String String::join(const Vector<String> &p_parts) const {
	String out;
	for (int i = 0; i < p_parts.size(); i++) {
		if (i > 0) {
			out += *this;
		}
		out += p_parts[i];
	}
	return out;
}
