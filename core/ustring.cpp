// String storage, comparison, UTF-8 and number conversion. The rest of the
// string library (case tables, escapes, paths, formatting) lives in the
// string_*.cpp files beside this one.
#include "core/ustring.h"

#include "core/color.h"
#include "core/hashfuncs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

// Builds, compares, searches, converts and checks text held in 0-terminated buffers, with
// CharString for bytes and String for code points. A non-empty buffer holds one element more than
// its text, so code that writes resizes first, then takes ptrw(), then places the closing 0. The
// copy_from overloads serve the constructors and assignments from raw pointers. UTF-8 enters
// through parse_utf8 and leaves through utf8(), and the number conversions funnel into a few
// shared readers and writers.
const CharType String::_null = 0;

// --- CharString --------------------------------------------------------------

bool CharString::operator<(const CharString &p_right) const {
	if (length() == 0) {
		return p_right.length() != 0;
	}
	// strcmp stops at the first 0, while == below covers the whole length, embedded zeros
	// included.
	return strcmp(get_data(), p_right.get_data()) < 0;
}

bool CharString::operator==(const CharString &p_right) const {
	if (length() != p_right.length()) {
		return false;
	}
	return memcmp(get_data(), p_right.get_data(), size_t(length())) == 0;
}

CharString &CharString::operator+=(char p_char) {
	int len = length();
	// One slot for the new character and one for the 0: "ab" has len 2 and grows to 4 elements,
	// the old 0 being overwritten.
	resize(len + 2);
	ptrw()[len] = p_char;
	ptrw()[len + 1] = 0;
	return *this;
}

CharString &CharString::operator=(const char *p_cstr) {
	// Null and "" both end as a buffer of size 0, with no lone terminator kept.
	if (!p_cstr || !p_cstr[0]) {
		resize(0);
		return *this;
	}
	size_t len = strlen(p_cstr);
	resize(int(len + 1));
	memcpy(ptrw(), p_cstr, len + 1);
	return *this;
}

// Takes exactly p_len bytes, zeros included, so p_cstr needs no terminator but must have that many
// readable bytes.
CharString::CharString(const char *p_cstr, int p_len) {
	if (!p_cstr || p_len <= 0) {
		return;
	}
	resize(p_len + 1);
	memcpy(ptrw(), p_cstr, size_t(p_len));
	ptrw()[p_len] = 0;
}

// --- construction --------------------------------------------------------------

void String::copy_from(const char *p_cstr) {
	if (!p_cstr) {
		resize(0);
		return;
	}
	copy_from(p_cstr, int(strlen(p_cstr)));
}

void String::copy_from(const char *p_cstr, int p_len) {
	if (!p_cstr || p_len <= 0) {
		resize(0);
		return;
	}
	resize_uninitialized(p_len + 1);
	CharType *dst = ptrw();
	for (int i = 0; i < p_len; i++) {
		// The uint8_t step prevents sign extension: byte 0xE9 becomes code point 0xE9, not
		// 0xFFFFFFE9 where char is signed. Bytes are widened one by one, not decoded; UTF-8 input
		// has to go through parse_utf8.
		dst[i] = CharType(uint8_t(p_cstr[i]));
	}
	dst[p_len] = 0;
}

// Reads up to the first 0 or p_clip_to code points, whichever comes first; a negative p_clip_to
// sets no limit. Unlike in the byte overload with a length, an embedded 0 ends the text.
void String::copy_from(const CharType *p_cstr, int p_clip_to) {
	if (!p_cstr) {
		resize(0);
		return;
	}
	int len = 0;
	while ((p_clip_to < 0 || len < p_clip_to) && p_cstr[len]) {
		len++;
	}
	if (len == 0) {
		resize(0);
		return;
	}
	resize_uninitialized(len + 1);
	memcpy(ptrw(), p_cstr, size_t(len) * sizeof(CharType));
	ptrw()[len] = 0;
}

String::String(const char *p_str) {
	copy_from(p_str);
}

String::String(const char *p_str, int p_len) {
	copy_from(p_str, p_len);
}

String::String(const CharType *p_str, int p_clip_to_len) {
	copy_from(p_str, p_clip_to_len);
}

String::String(const StrRange &p_range) {
	if (!p_range.c_str) {
		return;
	}
	copy_from(p_range.c_str, p_range.len);
}

void String::operator=(const char *p_str) {
	copy_from(p_str);
}

void String::operator=(const CharType *p_str) {
	copy_from(p_str);
}

// Never null: a string of size 0 lends out the shared _null, so callers can read the terminator
// without a check.
const CharType *String::c_str() const {
	return size() ? ptr() : &_null;
}

// --- operators -------------------------------------------------------------------

bool String::operator==(const String &p_str) const {
	int len = length();
	if (len != p_str.length()) {
		return false;
	}
	// With equal lengths, the same pointer means the same block, so the memory compare can be
	// skipped. The zero-length test also keeps empty buffers away from memcmp.
	if (len == 0 || ptr() == p_str.ptr()) {
		return true;
	}
	return memcmp(ptr(), p_str.ptr(), size_t(len) * sizeof(CharType)) == 0;
}

bool String::operator==(const char *p_str) const {
	if (!p_str) {
		return empty();
	}
	int len = length();
	const CharType *s = c_str();
	for (int i = 0; i < len; i++) {
		// Testing p_str[i] for 0 first ends the walk inside a shorter p_str, and the test after
		// the loop catches a longer one: "ab" against "abc" passes the loop and fails at p_str[2].
		if (p_str[i] == 0 || s[i] != CharType(uint8_t(p_str[i]))) {
			return false;
		}
	}
	return p_str[len] == 0;
}

bool String::operator==(const CharType *p_str) const {
	if (!p_str) {
		return empty();
	}
	int len = length();
	const CharType *s = c_str();
	for (int i = 0; i < len; i++) {
		if (p_str[i] == 0 || s[i] != p_str[i]) {
			return false;
		}
	}
	return p_str[len] == 0;
}

bool String::operator==(const StrRange &p_str_range) const {
	int len = p_str_range.len;
	if (length() != len) {
		return false;
	}
	if (len == 0) {
		return true;
	}
	return memcmp(ptr(), p_str_range.c_str, size_t(len) * sizeof(CharType)) == 0;
}

bool operator==(const char *p_chr, const String &p_str) {
	return p_str == p_chr;
}

String String::operator+(const String &p_str) const {
	String res = *this;
	res += p_str;
	return res;
}

String String::operator+(CharType p_char) const {
	String res = *this;
	res += p_char;
	return res;
}

String operator+(const char *p_chr, const String &p_str) {
	String tmp = p_chr;
	tmp += p_str;
	return tmp;
}

String operator+(CharType p_chr, const String &p_str) {
	return (String::chr(p_chr) + p_str);
}

String &String::operator+=(const String &p_str) {
	if (empty()) {
		*this = p_str;
		return *this;
	}
	// Taken before the resize, because p_str may be this very string and its length would then
	// change.
	int other = p_str.length();
	if (other == 0) {
		return *this;
	}
	int from = length();
	// Appending a string to itself: the copy keeps the source block alive.
	String keep;
	if (p_str.ptr() == ptr()) {
		keep = p_str;
	}
	resize_uninitialized(from + other + 1);
	CharType *dst = ptrw();
	memcpy(dst + from, keep.ptr() ? keep.ptr() : p_str.ptr(), size_t(other) * sizeof(CharType));
	dst[from + other] = 0;
	return *this;
}

String &String::operator+=(const CharType *p_str) {
	*this += String(p_str);
	return *this;
}

String &String::operator+=(CharType p_char) {
	int len = length();
	resize_uninitialized(len + 2);
	CharType *dst = ptrw();
	dst[len] = p_char;
	dst[len + 1] = 0;
	return *this;
}

String &String::operator+=(const char *p_str) {
	if (!p_str || !p_str[0]) {
		return *this;
	}
	int src_len = int(strlen(p_str));
	int from = length();
	resize_uninitialized(from + src_len + 1);
	CharType *dst = ptrw();
	for (int i = 0; i < src_len; i++) {
		dst[from + i] = CharType(uint8_t(p_str[i]));
	}
	dst[from + src_len] = 0;
	return *this;
}

// Code points compare as signed 32-bit values; a proper prefix is smaller.
static inline int32_t _cp(CharType c) {
	return int32_t(c);
}

// p_str must be non-null and end in 0. The walk stops at the first 0 on either side, so "ab" is
// less than "abc" because this string ends first.
bool String::operator<(const CharType *p_str) const {
	if (empty() && p_str[0] == 0) {
		return false;
	}
	if (empty()) {
		return true;
	}
	const CharType *this_str = c_str();
	while (true) {
		if (*p_str == 0 && *this_str == 0) {
			return false;
		} else if (*this_str == 0) {
			return true;
		} else if (*p_str == 0) {
			return false;
		} else if (_cp(*this_str) < _cp(*p_str)) {
			return true;
		} else if (_cp(*this_str) > _cp(*p_str)) {
			return false;
		}
		this_str++;
		p_str++;
	}
}

bool String::operator<(const char *p_str) const {
	return *this < String(p_str);
}

bool String::operator<(const String &p_str) const {
	return operator<(p_str.c_str());
}

bool String::operator<=(const String &p_str) const {
	return (*this < p_str) || (*this == p_str);
}

// Gives -1, 0 or 1 in the order operator< uses, with no case folding: "B" (66) comes before "a"
// (97).
signed char String::casecmp_to(const String &p_str) const {
	const CharType *a = c_str();
	const CharType *b = p_str.c_str();
	while (true) {
		if (*a == 0 && *b == 0) {
			return 0;
		} else if (*a == 0) {
			return -1;
		} else if (*b == 0) {
			return 1;
		} else if (_cp(*a) < _cp(*b)) {
			return -1;
		} else if (_cp(*a) > _cp(*b)) {
			return 1;
		}
		a++;
		b++;
	}
}

// --- searching -------------------------------------------------------------------

int String::find(const String &p_str, int p_from) const {
	if (p_from < 0) {
		return -1;
	}
	int src_len = p_str.length();
	int len = length();
	// An empty needle is never found, unlike in std::u32string_view, where it matches at the start
	// position. The last test also refuses a needle longer than the text, because len - src_len is
	// then negative and p_from is at least 0.
	if (src_len == 0 || len == 0 || p_from > len - src_len) {
		return -1;
	}
	size_t pos = std::u32string_view(c_str(), size_t(len)).find(std::u32string_view(p_str.c_str(), size_t(src_len)), size_t(p_from));
	return pos == std::u32string_view::npos ? -1 : int(pos);
}

int String::find(const char *p_str, int p_from) const {
	return find(String(p_str), p_from);
}

int String::find_char(CharType p_char, int p_from) const {
	if (p_from < 0) {
		return -1;
	}
	const CharType *s = c_str();
	int len = length();
	for (int i = p_from; i < len; i++) {
		if (s[i] == p_char) {
			return i;
		}
	}
	return -1;
}

int String::find_last(const String &p_str) const {
	return rfind(p_str);
}

int String::rfind(const String &p_str, int p_from) const {
	int len = length();
	int src_len = p_str.length();
	if (src_len == 0 || len == 0 || src_len > len) {
		return -1;
	}
	// The last place a match can start is len - src_len, and a negative or larger p_from becomes
	// that. For "/" in "a/b/c" it is 4, and the search back from there finds 3.
	if (p_from < 0 || p_from > len - src_len) {
		p_from = len - src_len;
	}
	size_t pos = std::u32string_view(c_str(), size_t(len)).rfind(std::u32string_view(p_str.c_str(), size_t(src_len)), size_t(p_from));
	return pos == std::u32string_view::npos ? -1 : int(pos);
}

bool String::begins_with(const String &p_string) const {
	int l = p_string.length();
	if (l > length()) {
		return false;
	}
	if (l == 0) {
		return true;
	}
	return memcmp(ptr(), p_string.ptr(), size_t(l) * sizeof(CharType)) == 0;
}

bool String::begins_with(const char *p_string) const {
	if (!p_string) {
		return false;
	}
	int l = length();
	const CharType *s = c_str();
	int i = 0;
	while (p_string[i]) {
		if (i >= l || s[i] != CharType(uint8_t(p_string[i]))) {
			return false;
		}
		i++;
	}
	return true;
}

bool String::ends_with(const String &p_string) const {
	int l = p_string.length();
	int pos = length() - l;
	if (pos < 0) {
		return false;
	}
	if (l == 0) {
		return true;
	}
	return memcmp(ptr() + pos, p_string.ptr(), size_t(l) * sizeof(CharType)) == 0;
}

String String::substr(int p_from, int p_chars) const {
	int len = length();
	if (empty() || p_from < 0 || p_from >= len) {
		return "";
	}
	// -1 reads to the end; the position is checked first so nothing here overflows.
	if (p_chars == -1) {
		p_chars = len - p_from;
	}
	if (p_chars <= 0) {
		return "";
	}
	// A count past the end is cut to what is left: substr(2, 100) on "hello" gives "llo".
	if (p_chars > len - p_from) {
		p_chars = len - p_from;
	}
	if (p_from == 0 && p_chars >= len) {
		return *this;
	}
	// Copied by count, not as a C string: a 0 code point inside is text too.
	String s;
	s.resize_uninitialized(p_chars + 1);
	CharType *dst = s.ptrw();
	memcpy(dst, c_str() + p_from, size_t(p_chars) * sizeof(CharType));
	dst[p_chars] = 0;
	return s;
}

String String::left(int p_pos) const {
	if (p_pos <= 0) {
		return "";
	}
	if (p_pos >= length()) {
		return *this;
	}
	return substr(0, p_pos);
}

// p_pos is where the result begins, not how many characters it holds: "hello".right(2) is "llo".
// Together, left(n) and right(n) therefore make up the full text.
String String::right(int p_pos) const {
	if (p_pos >= length()) {
		return "";
	}
	if (p_pos <= 0) {
		return *this;
	}
	return substr(p_pos, length() - p_pos);
}

// A p_char of 0 gives an empty string, since copy_from stops at the first 0; += with a 0 does
// append it.
String String::chr(CharType p_char) {
	CharType c[2] = { p_char, 0 };
	return String(c);
}

// --- hashing ---------------------------------------------------------------------

uint32_t String::hash(const char *p_cstr) {
	uint32_t hashv = 5381;
	uint32_t c;
	while ((c = uint8_t(*p_cstr++))) {
		hashv = ((hashv << 5) + hashv) + c;
	}
	return hashv;
}

uint32_t String::hash(const char *p_cstr, int p_len) {
	uint32_t hashv = 5381;
	for (int i = 0; i < p_len; i++) {
		hashv = ((hashv << 5) + hashv) + uint8_t(p_cstr[i]);
	}
	return hashv;
}

uint32_t String::hash(const CharType *p_cstr, int p_len) {
	uint32_t hashv = 5381;
	for (int i = 0; i < p_len; i++) {
		hashv = ((hashv << 5) + hashv) + uint32_t(p_cstr[i]);
	}
	return hashv;
}

uint32_t String::hash(const CharType *p_cstr) {
	uint32_t hashv = 5381;
	uint32_t c;
	while ((c = uint32_t(*p_cstr++))) {
		hashv = ((hashv << 5) + hashv) + c;
	}
	return hashv;
}

// Uses the counted overload; the 0-terminated one can differ when the text holds an embedded 0.
uint32_t String::hash() const {
	return hash(c_str(), length());
}

// Over every code point, as hash() is: an embedded 0 is part of the text.
uint64_t String::hash64() const {
	const CharType *chr = c_str();
	const int len = length();
	// Same start and step as hash() but kept in 64 bits, so the low 32 bits equal the result of
	// hash().
	uint64_t hashv = 5381;
	for (int i = 0; i < len; i++) {
		hashv = ((hashv << 5) + hashv) + uint64_t(uint32_t(chr[i]));
	}
	return hashv;
}

uint32_t StringHasher::hash(const String &p_str) {
	return hash_keyed_fold(hash_keyed_text(p_str.c_str(), p_str.length()));
}

// --- UTF-8 -----------------------------------------------------------------------

CharString String::ascii(bool p_allow_extended) const {
	if (empty()) {
		return CharString();
	}
	CharString cs;
	cs.resize(size());
	// Runs over size() rather than length(), so the terminating 0 is copied along.
	for (int i = 0; i < size(); i++) {
		cs.ptrw()[i] = char(ptr()[i]);
	}
	return cs;
}

// A parse failure gives an empty string, because parse_utf8 leaves its target untouched on error
// and ret starts empty. To tell that from empty input, call parse_utf8 directly and look at its
// result.
String String::utf8(const char *p_utf8, int p_len) {
	String ret;
	ret.parse_utf8(p_utf8, p_len);
	return ret;
}

// Returns true on failure and false on success. Null counts as failure; a negative p_len reads to
// the first 0, otherwise exactly p_len bytes are read, zeros included. The result is built in aux
// and assigned at the end, so an error leaves this string as it was.
bool String::parse_utf8(const char *p_utf8, int p_len) {
#define _UNICERROR(m_err) ERR_PRINTS(String("Unicode error: ") + m_err)

	if (!p_utf8) {
		return true;
	}

	String aux;
	int cstr_size = 0;
	int str_size = 0;

	// First pass: validate and count code points.
	{
		const char *ptrtmp = p_utf8;
		const char *ptrtmp_limit = p_len >= 0 ? (p_utf8 + p_len) : nullptr;
		// Continuation bytes still owed to the current lead byte. It must be back at 0 when the
		// input ends, or the text was cut inside a character.
		int skip = 0;
		while (ptrtmp_limit ? (ptrtmp < ptrtmp_limit) : (*ptrtmp != 0)) {
			if (skip == 0) {
				uint8_t c = uint8_t(*ptrtmp);
				if (c < 0x80) {
					skip = 0;
				} else if ((c & 0xe0) == 0xc0) {
					skip = 1;
				} else if ((c & 0xf0) == 0xe0) {
					skip = 2;
				} else if ((c & 0xf8) == 0xf0) {
					skip = 3;
				} else if ((c & 0xfc) == 0xf8) {
					skip = 4;
				} else if ((c & 0xfe) == 0xfc) {
					skip = 5;
				} else {
					_UNICERROR("invalid skip");
					return true;
				}
				// Lead bytes 0xC0 and 0xC1 can only spell values below 0x80, which already have a
				// one-byte form.
				if (skip == 1 && (c & 0x1e) == 0) {
					_UNICERROR("overlong rejected");
					return true;
				}
				str_size++;
			} else {
				if ((uint8_t(*ptrtmp) & 0xc0) != 0x80) {
					_UNICERROR("invalid utf8");
					return true;
				}
				--skip;
			}
			cstr_size++;
			ptrtmp++;
		}
		if (skip) {
			_UNICERROR("no space left");
			return true;
		}
	}

	if (str_size == 0) {
		clear();
		return false;
	}

	// A leading byte-order mark is not text.
	const uint8_t *u = reinterpret_cast<const uint8_t *>(p_utf8);
	int pos = 0;
	if (cstr_size >= 3 && u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf) {
		pos = 3;
		// The mark is three bytes but was counted as one code point.
		str_size--;
	}

	aux.resize(str_size + 1);
	CharType *dst = aux.ptrw();
	int out = 0;
	while (pos < cstr_size) {
		int len = 0;
		uint8_t c = u[pos];
		if (c < 0x80) {
			len = 1;
		} else if ((c & 0xe0) == 0xc0) {
			len = 2;
		} else if ((c & 0xf0) == 0xe0) {
			len = 3;
		} else if ((c & 0xf8) == 0xf0) {
			len = 4;
		} else if ((c & 0xfc) == 0xf8) {
			len = 5;
		} else {
			len = 6;
		}
		if (len > cstr_size - pos) {
			_UNICERROR("invalid len");
			return true;
		}
		if (len == 2 && (c & 0x1e) == 0) {
			_UNICERROR("invalid utf8 overlong");
			return true;
		}
		uint32_t unichar = 0;
		if (len == 1) {
			unichar = c;
		} else {
			// Keeps the payload bits of the lead byte; each continuation byte then adds six more.
			// For C3 A9, len is 2 and the mask 0xff >> 3 = 0x1f leaves 3, then (3 << 6) | 0x29 =
			// 0xE9.
			unichar = (0xff >> (len + 1)) & c;
			for (int i = 1; i < len; i++) {
				uint8_t cc = u[pos + i];
				if ((cc & 0xc0) != 0x80) {
					_UNICERROR("invalid utf8");
					return true;
				}
				if (unichar == 0 && i == 2 && ((cc & 0x7f) >> (7 - len)) == 0) {
					_UNICERROR("invalid utf8 overlong");
					return true;
				}
				unichar = (unichar << 6) | (cc & 0x3f);
			}
		}
		dst[out++] = CharType(unichar);
		pos += len;
	}
	dst[out] = 0;
	if (out != str_size) {
		aux.resize(out + 1);
		aux.ptrw()[out] = 0;
	}
	// Input that held just a byte-order mark ends here without text and must become truly empty,
	// not a buffer with a lone 0.
	if (out == 0) {
		aux.clear();
	}
	*this = aux;
	return false;
#undef _UNICERROR
}

CharString String::utf8() const {
	int l = length();
	if (!l) {
		return CharString();
	}
	const CharType *d = ptr();
	// Counts the bytes first so that the buffer is sized once. The ranges must match those of the
	// writing loop below, which has no bounds check of its own.
	int fl = 0;
	for (int i = 0; i < l; i++) {
		uint32_t c = uint32_t(d[i]);
		if (c <= 0x7f) {
			fl += 1;
		} else if (c <= 0x7ff) {
			fl += 2;
		} else if (c <= 0xffff) {
			fl += 3;
		} else if (c <= 0x001fffff) {
			fl += 4;
		} else if (c <= 0x03ffffff) {
			fl += 5;
		} else {
			fl += 6;
		}
	}
	CharString utf8s;
	utf8s.resize(fl + 1);
	uint8_t *cdst = reinterpret_cast<uint8_t *>(utf8s.ptrw());
#define APPEND(m_c) *(cdst++) = uint8_t(m_c)
	for (int i = 0; i < l; i++) {
		uint32_t c = uint32_t(d[i]);
		if (c <= 0x7f) {
			APPEND(c);
		} else if (c <= 0x7ff) {
			APPEND(uint32_t(0xc0 | ((c >> 6) & 0x1f)));
			APPEND(uint32_t(0x80 | (c & 0x3f)));
		} else if (c <= 0xffff) {
			// 0x20AC falls in this range: 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c give the bytes E2 82
			// AC.
			APPEND(uint32_t(0xe0 | ((c >> 12) & 0xf)));
			APPEND(uint32_t(0x80 | ((c >> 6) & 0x3f)));
			APPEND(uint32_t(0x80 | (c & 0x3f)));
		} else if (c <= 0x001fffff) {
			APPEND(uint32_t(0xf0 | ((c >> 18) & 0x7)));
			APPEND(uint32_t(0x80 | ((c >> 12) & 0x3f)));
			APPEND(uint32_t(0x80 | ((c >> 6) & 0x3f)));
			APPEND(uint32_t(0x80 | (c & 0x3f)));
		} else if (c <= 0x03ffffff) {
			APPEND(uint32_t(0xf8 | ((c >> 24) & 0x3)));
			APPEND(uint32_t(0x80 | ((c >> 18) & 0x3f)));
			APPEND(uint32_t(0x80 | ((c >> 12) & 0x3f)));
			APPEND(uint32_t(0x80 | ((c >> 6) & 0x3f)));
			APPEND(uint32_t(0x80 | (c & 0x3f)));
		} else {
			APPEND(uint32_t(0xfc | ((c >> 30) & 0x1)));
			APPEND(uint32_t(0x80 | ((c >> 24) & 0x3f)));
			APPEND(uint32_t(0x80 | ((c >> 18) & 0x3f)));
			APPEND(uint32_t(0x80 | ((c >> 12) & 0x3f)));
			APPEND(uint32_t(0x80 | ((c >> 6) & 0x3f)));
			APPEND(uint32_t(0x80 | (c & 0x3f)));
		}
	}
#undef APPEND
	*cdst = 0;
	return utf8s;
}

// --- numbers ---------------------------------------------------------------------

String String::num(double p_num, int p_decimals) {
	if (p_decimals > 16) {
		p_decimals = 16;
	}
	char fmt[16];
	// Without a precision, %lf prints six decimals, so a negative p_decimals means up to six after
	// the trimming below.
	if (p_decimals < 0) {
		snprintf(fmt, sizeof(fmt), "%%lf");
	} else {
		snprintf(fmt, sizeof(fmt), "%%.%ilf", p_decimals);
	}
	// Large enough for any double in fixed notation (1e308 has 309 integer digits).
	char buf[512];
	snprintf(buf, sizeof(buf), fmt, p_num);
	buf[sizeof(buf) - 1] = 0;

	// Zeros are trimmed only behind a point: "1.500000" becomes "1.5" and "2.000000" becomes "2",
	// but "100" printed with zero decimals keeps its zeros.
	if (strchr(buf, '.')) {
		int z = int(strlen(buf)) - 1;
		while (z > 0) {
			if (buf[z] == '0') {
				buf[z] = 0;
			} else if (buf[z] == '.') {
				buf[z] = 0;
				break;
			} else {
				break;
			}
			z--;
		}
	}
	return buf;
}

String String::num_int64(int64_t p_num, int base, bool capitalize_hex) {
	bool sign = p_num < 0;
	// Work on the magnitude as unsigned so INT64_MIN prints correctly.
	uint64_t n = sign ? (~uint64_t(p_num) + 1) : uint64_t(p_num);
	// The sign goes in front of the magnitude whatever the base, so -255 in base 16 is "-ff", not
	// a two's complement pattern.
	String s = num_uint64(n, base, capitalize_hex);
	if (sign) {
		s = "-" + s;
	}
	return s;
}

String String::num_uint64(uint64_t p_num, int base, bool capitalize_hex) {
	if (base < 2 || base > 36) {
		base = 10;
	}
	// Base 2 needs up to 64 digits plus the 0, which fits in 66. Remainders come lowest digit
	// first, so the buffer is filled from its end and the result starts at pos.
	CharType buf[66];
	int pos = 65;
	buf[pos] = 0;
	// Runs at least once, so 0 prints as "0" rather than as nothing.
	do {
		uint32_t mod = uint32_t(p_num % uint64_t(base));
		CharType c;
		if (mod >= 10) {
			c = CharType((capitalize_hex ? 'A' : 'a') + (mod - 10));
		} else {
			c = CharType('0' + mod);
		}
		buf[--pos] = c;
		p_num /= uint64_t(base);
	} while (p_num);
	return String(&buf[pos]);
}

String itos(int64_t p_val) {
	return String::num_int64(p_val);
}

String rtos(double p_val) {
	return String::num(p_val);
}

// Characters that are neither digits nor a usable "-" are skipped instead of ending the number:
// "a1b2" gives 12. "3.9" gives 3, because reading stops at the first point.
int64_t String::to_int64() const {
	if (length() == 0) {
		return 0;
	}
	int to = find_char('.');
	if (to < 0) {
		to = length();
	}
	const CharType *s = c_str();
	// Accumulate with wrap-around; a "-" flips the sign while nothing has been read yet.
	uint64_t integer = 0;
	int64_t sign = 1;
	for (int i = 0; i < to; i++) {
		CharType c = s[i];
		if (c >= '0' && c <= '9') {
			integer = integer * 10 + uint64_t(c - '0');
		} else if (integer == 0 && c == '-') {
			sign = -sign;
		}
	}
	return int64_t(integer * uint64_t(sign));
}

// Keeps the low 32 bits, so "4294967297" gives 1.
int String::to_int() const {
	return int(to_int64());
}

// Digits up to the first "." (or p_len characters); a "-" before any digit flips
// the sign, spaces are skipped, anything else ends the number. U is the unsigned
// width the digits wrap in.
template <class U, class C>
static U parse_leading_integer(const C *p_str, int p_len) {
	int to = 0;
	if (p_len >= 0) {
		to = p_len;
	} else {
		while (p_str[to] != 0 && p_str[to] != '.') {
			to++;
		}
	}
	U integer = 0;
	// Being unsigned, sign turns into all one-bits when flipped, and multiplying by it negates in
	// two's complement. The callers' cast to a signed type then yields the negative value, and
	// overflow on the way wraps with defined behaviour.
	U sign = 1;
	for (int i = 0; i < to; i++) {
		C c = p_str[i];
		if (c >= '0' && c <= '9') {
			integer = integer * 10 + U(c - '0');
		} else if (c == '-' && integer == 0) {
			sign = U(0) - sign;
		} else if (c != ' ') {
			break;
		}
	}
	return integer * sign;
}

// Wraps in 32 bits and stops at a foreign character where to_int64() skips it: "12a3" gives 12
// here and 123 there.
int String::to_int(const char *p_str, int p_len) {
	return int(parse_leading_integer<uint32_t>(p_str, p_len));
}

int64_t String::to_int(const CharType *p_str, int p_len) {
	return int64_t(parse_leading_integer<uint64_t>(p_str, p_len));
}

// Decimal reader: at most 18 significant digits are kept, the rest only shift the
// exponent; the exponent magnitude is capped at 511. No inf, nan or hex forms.
template <class C>
static double built_in_strtod(const C *string, C **endPtr = nullptr) {
	static const int maxExponent = 511;
	static const double powersOf10[] = { 10., 100., 1.0e4, 1.0e8, 1.0e16, 1.0e32, 1.0e64, 1.0e128, 1.0e256 };

	bool sign, expSign = false;
	double fraction, dblExp;
	const double *d;
	const C *p;
	int c;
	int exp = 0;
	int fracExp = 0;
	int mantSize;
	int decPt;
	const C *pExp;

	p = string;
	while (*p == ' ' || *p == '\t' || *p == '\n') {
		p += 1;
	}
	if (*p == '-') {
		sign = true;
		p += 1;
	} else {
		if (*p == '+') {
			p += 1;
		}
		sign = false;
	}

	decPt = -1;
	// Counts the characters of the mantissa, point included, and notes in decPt where the point
	// sits. A second point ends the number.
	for (mantSize = 0;; mantSize += 1) {
		c = int(*p);
		if (!(c >= '0' && c <= '9')) {
			if ((c != '.') || (decPt >= 0)) {
				break;
			}
			decPt = mantSize;
		}
		p += 1;
	}

	pExp = p;
	p -= mantSize;
	if (decPt < 0) {
		decPt = mantSize;
	} else {
		mantSize -= 1;
	}
	// fracExp is the power of ten that puts the point back: "12.5" has decPt 2 and three digits,
	// so it is read as 125 with fracExp -1. Past 18 digits, decPt - 18 also makes up for the
	// digits left unread.
	if (mantSize > 18) {
		fracExp = decPt - 18;
		mantSize = 18;
	} else {
		fracExp = decPt - mantSize;
	}
	// Without digits the end pointer goes back to the very start, before blanks and sign, so a
	// caller can tell that nothing was read.
	if (mantSize == 0) {
		fraction = 0.0;
		p = string;
		goto done;
	} else {
		// Two halves of at most nine digits each, because 999999999 still fits in a 32-bit int and
		// eighteen digits would not.
		int frac1, frac2;
		frac1 = 0;
		for (; mantSize > 9; mantSize -= 1) {
			c = int(*p);
			p += 1;
			if (c == '.') {
				c = int(*p);
				p += 1;
			}
			frac1 = 10 * frac1 + (c - '0');
		}
		frac2 = 0;
		for (; mantSize > 0; mantSize -= 1) {
			c = int(*p);
			p += 1;
			if (c == '.') {
				c = int(*p);
				p += 1;
			}
			frac2 = 10 * frac2 + (c - '0');
		}
		fraction = (1.0e9 * frac1) + frac2;
	}

	p = pExp;
	if ((*p == 'E') || (*p == 'e')) {
		p += 1;
		if (*p == '-') {
			expSign = true;
			p += 1;
		} else {
			if (*p == '+') {
				p += 1;
			}
			expSign = false;
		}
		// An "e" without digits is not an exponent: the number ends before it,
		// and the mantissa still needs its decimal scaling below.
		if (!(*p >= '0' && *p <= '9')) {
			p = pExp;
			expSign = false;
		}
		while (*p >= '0' && *p <= '9') {
			// Stops growing once past the limit, so a long run of exponent digits cannot overflow
			// exp, while p still moves over all of them.
			if (exp < 100000) {
				exp = exp * 10 + (int(*p) - '0');
			}
			p += 1;
		}
	}
	if (expSign) {
		exp = fracExp - exp;
	} else {
		exp = fracExp + exp;
	}

	if (exp < 0) {
		expSign = true;
		exp = -exp;
	} else {
		expSign = false;
	}

	// 511 is nine one-bits, one for each entry of powersOf10, so the cap also keeps d inside the
	// table in the loop below.
	if (exp > maxExponent) {
		exp = maxExponent;
		ERR_PRINT("Exponent too high");
	}
	dblExp = 1.0;
	// Each set bit of exp multiplies in one table entry: 5 is binary 101, so 10 * 1.0e4 gives 1e5.
	for (d = powersOf10; exp != 0; exp >>= 1, ++d) {
		if (exp & 01) {
			dblExp *= *d;
		}
	}
	if (expSign) {
		fraction /= dblExp;
	} else {
		fraction *= dblExp;
	}

done:
	if (endPtr != nullptr) {
		*endPtr = (C *)p;
	}
	return sign ? -fraction : fraction;
}

double String::to_double(const char *p_str) {
	return built_in_strtod<char>(p_str);
}

// r_end may be null; otherwise it receives the first unread character, or p_str itself when there
// is no number.
double String::to_double(const CharType *p_str, const CharType **r_end) {
	return built_in_strtod<CharType>(p_str, (CharType **)r_end);
}

double String::to_double() const {
	if (empty()) {
		return 0;
	}
	// Reads a leading number and ignores what follows it: "3px" gives 3.
	return built_in_strtod<CharType>(c_str());
}

float String::to_float() const {
	return float(to_double());
}

String String::num_scientific(double p_num) {
	char buf[256];
	// %lg keeps six significant digits and picks fixed or exponent form by magnitude: 1234567
	// becomes "1.23457e+06".
	snprintf(buf, sizeof(buf), "%lg", p_num);
	return buf;
}

String rtoss(double p_val) {
	return String::num_scientific(p_val);
}

// Integer part, then up to six decimals taken digit by digit until the rest is
// below 1e-6; the next digit above 5 rounds up (carrying into the integer part).
String String::num_real(double p_num) {
	if (std::isnan(p_num) || std::isinf(p_num)) {
		return num(p_num);
	}
	// The test against 0.0 keeps negative zero from printing a sign.
	bool neg = std::signbit(p_num) && p_num != 0.0;
	p_num = std::fabs(p_num);
	double intn = std::floor(p_num);
	String sd;
	if (intn != p_num) {
		const int max_digits = 6;
		double dec = p_num - intn;
		int digit = 0;
		int64_t dec_int = 0;
		int64_t dec_max = 0;
		while (true) {
			dec *= 10.0;
			dec_int = dec_int * 10 + int64_t(dec) % 10;
			dec_max = dec_max * 10 + 9;
			digit++;
			if ((dec - std::floor(dec)) < 1e-6 || digit == max_digits) {
				break;
			}
		}
		dec *= 10.0;
		int last = int(int64_t(dec) % 10);
		if (last > 5) {
			// dec_max is a run of nines as long as dec_int, so equality means that rounding up
			// must carry: 1.9999999 collects 999999 with a next digit above 5, and prints as
			// "2.000000".
			if (dec_int == dec_max) {
				dec_int = 0;
				intn += 1.0;
			} else {
				dec_int++;
			}
		}
		CharType decimal[8];
		// Filled from the back over exactly digit places, so leading zeros survive: 0.05 has
		// dec_int 5 and digit 2, which gives ".05".
		for (int i = digit - 1; i >= 0; i--) {
			decimal[i] = CharType('0' + dec_int % 10);
			dec_int /= 10;
		}
		decimal[digit] = 0;
		sd = String(".") + String(decimal);
	} else {
		sd = ".0";
	}
	char buf[512];
	snprintf(buf, sizeof(buf), "%.0f", intn);
	String s = String(buf) + sd;
	return neg ? "-" + s : s;
}

String String::humanize_size(uint64_t p_size) {
	static const char *prefixes[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
	const int prefix_count = int(sizeof(prefixes) / sizeof(prefixes[0]));
	uint64_t div = 1;
	int prefix_idx = 0;
	// The comparison is strict, so 1024 stays "1024 B" and 1025 moves on to KiB. The index test
	// comes first and stops at EiB, where div is 2^60 and div * 1024 would overflow 64 bits.
	while (prefix_idx < prefix_count - 1 && p_size > div * 1024) {
		div *= 1024;
		prefix_idx++;
	}
	if (prefix_idx == 0) {
		return itos(int64_t(p_size)) + " " + prefixes[0];
	}
	// Three significant figures: 1.23 KiB, 12.3 MiB, 123 GiB.
	uint64_t whole = p_size / div;
	int digits = whole >= 100 ? 0 : (whole >= 10 ? 1 : 2);
	return num(double(p_size) / double(div)).pad_decimals(digits) + " " + prefixes[prefix_idx];
}

// Shared by the hex and binary readers: optional sign, optional prefix, digits
// of the base. A malformed text gives 0; a value out of range reports and clamps.
template <class I>
static I parse_prefixed(const String &p_str, int p_base, const char *p_prefix, bool p_with_prefix) {
	int len = p_str.length();
	if (len == 0) {
		return 0;
	}
	const CharType *s = p_str.c_str();
	I sign = 1;
	if (*s == '-') {
		sign = -1;
		s++;
	} else if (*s == '+') {
		s++;
	}
	// The sign comes before the prefix, so "-0x1f" reads as -31, and the prefix must match in
	// case. Testing s[0] first keeps the read of s[1] within the terminated text.
	if (p_with_prefix) {
		if (s[0] != CharType(p_prefix[0]) || s[1] != CharType(p_prefix[1])) {
			return 0;
		}
		s += 2;
	}
	using U = std::make_unsigned_t<I>;
	const U limit = U(std::numeric_limits<I>::max());
	U value = 0;
	for (; *s; s++) {
		CharType c = *s;
		int n;
		if (c >= '0' && c <= '9') {
			n = int(c - '0');
		} else if (c >= 'a' && c <= 'f') {
			n = int(c - 'a') + 10;
		} else if (c >= 'A' && c <= 'F') {
			n = int(c - 'A') + 10;
		} else {
			return 0;
		}
		if (n >= p_base) {
			return 0;
		}
		// Tested before multiplying, so value never wraps. In 32 bits, "7fffffff" arrives at its
		// last digit with 134217727, which equals the bound and passes; "80000000" arrives with
		// 134217728 and clamps.
		if (value > (limit - U(n)) / U(p_base)) {
			ERR_PRINTS("Cannot represent " + p_str + " as integer, provided value is " + (sign == 1 ? "too big." : "too small."));
			return sign == 1 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
		}
		value = value * U(p_base) + U(n);
	}
	return I(value) * sign;
}

int String::hex_to_int(bool p_with_prefix) const {
	return parse_prefixed<int32_t>(*this, 16, "0x", p_with_prefix);
}

int64_t String::hex_to_int64(bool p_with_prefix) const {
	return parse_prefixed<int64_t>(*this, 16, "0x", p_with_prefix);
}

int64_t String::bin_to_int64(bool p_with_prefix) const {
	return parse_prefixed<int64_t>(*this, 2, "0b", p_with_prefix);
}

static inline bool is_digit_char(CharType c) {
	return c >= '0' && c <= '9';
}

static inline bool is_hex_char(CharType c) {
	return is_digit_char(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Optional "-", digits with at most one ".", at least one digit.
bool String::is_numeric() const {
	int len = length();
	// Only "-" counts as a sign here, so "+5" is not numeric although is_valid_integer accepts it.
	int i = (len > 0 && operator[](0) == '-') ? 1 : 0;
	bool dot = false;
	bool digits = false;
	for (; i < len; i++) {
		CharType c = operator[](i);
		if (c == '.') {
			if (dot) {
				return false;
			}
			dot = true;
		} else if (is_digit_char(c)) {
			digits = true;
		} else {
			return false;
		}
	}
	return digits;
}

bool String::is_valid_integer() const {
	int len = length();
	if (len == 0) {
		return false;
	}
	int from = 0;
	// A lone sign is not stepped over, so it reaches the digit test and fails there.
	if (len != 1 && (operator[](0) == '+' || operator[](0) == '-')) {
		from++;
	}
	for (int i = from; i < len; i++) {
		if (!is_digit_char(operator[](i))) {
			return false;
		}
	}
	return true;
}

bool String::is_valid_hex_number(bool p_with_prefix) const {
	int len = length();
	int from = 0;
	if (len > 1 && (operator[](0) == '+' || operator[](0) == '-')) {
		from++;
	}
	if (p_with_prefix) {
		// Two prefix characters and at least one digit must remain, hence the 3. The length test
		// runs first, so a short text is not indexed past its end.
		if (len - from < 3 || operator[](from) != '0' || operator[](from + 1) != 'x') {
			return false;
		}
		from += 2;
	}
	if (from >= len) {
		return false;
	}
	for (int i = from; i < len; i++) {
		if (!is_hex_char(operator[](i))) {
			return false;
		}
	}
	return true;
}

// [sign] digits [. digits] [e [sign] digits], with digits on at least one side of
// the point and digits after any exponent mark.
bool String::is_valid_float() const {
	int len = length();
	if (len == 0) {
		return false;
	}
	int from = 0;
	if (operator[](0) == '+' || operator[](0) == '-') {
		from++;
	}
	bool exponent_found = false;
	bool period_found = false;
	bool sign_found = false;
	bool exponent_values_found = false;
	bool numbers_found = false;
	for (int i = from; i < len; i++) {
		CharType c = operator[](i);
		if (is_digit_char(c)) {
			// Exponent digits are tracked apart from mantissa digits, so "1e" fails at the end
			// while "1e5" passes.
			if (exponent_found) {
				exponent_values_found = true;
			} else {
				numbers_found = true;
			}
		} else if (numbers_found && !exponent_found && (c == 'e' || c == 'E')) {
			exponent_found = true;
		} else if (!period_found && !exponent_found && c == '.') {
			period_found = true;
		} else if ((c == '-' || c == '+') && exponent_found && !exponent_values_found && !sign_found) {
			sign_found = true;
		} else {
			return false;
		}
	}
	return numbers_found && (!exponent_found || exponent_values_found);
}

bool String::is_valid_html_color() const {
	// The long forms only: the colour parser's three- and four-digit shorthands do not count.
	return Color::html_is_valid(*this);
}

bool String::is_valid_identifier() const {
	int len = length();
	if (len == 0) {
		return false;
	}
	const CharType *s = c_str();
	for (int i = 0; i < len; i++) {
		CharType c = s[i];
		if (i == 0 && is_digit_char(c)) {
			return false;
		}
		// Plain ASCII ranges, so accented and other non-ASCII letters are refused.
		bool valid = is_digit_char(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
		if (!valid) {
			return false;
		}
	}
	return true;
}

// Takes a pointer and a length so that the IPv6 check can pass just the tail of its text.
static bool is_valid_ipv4(const CharType *p_s, int p_len) {
	int parts = 0;
	int i = 0;
	while (true) {
		int value = 0;
		int digits = 0;
		while (i < p_len && is_digit_char(p_s[i])) {
			value = value * 10 + int(p_s[i] - '0');
			digits++;
			i++;
			// Leaving at the fourth digit also keeps value small, so a long run of digits cannot
			// overflow it.
			if (digits > 3) {
				return false;
			}
		}
		if (digits == 0 || value > 255) {
			return false;
		}
		parts++;
		if (i == p_len) {
			return parts == 4;
		}
		// Nothing may follow the fourth part. A trailing "." after fewer parts fails on the next
		// round, which finds no digits.
		if (p_s[i] != '.' || parts == 4) {
			return false;
		}
		i++;
	}
}

// Dotted IPv4 ("192.168.0.1") or IPv6 text: eight groups of one to four hex
// digits, at most one "::" standing for one or more zero groups, and an optional
// IPv4 tail in place of the last two groups.
bool String::is_valid_ip_address() const {
	int len = length();
	const CharType *s = c_str();
	if (find_char(':') < 0) {
		return is_valid_ipv4(s, len);
	}
	int groups = 0;
	bool compressed = false;
	int i = 0;
	if (len >= 2 && s[0] == ':' && s[1] == ':') {
		compressed = true;
		i = 2;
		if (i == len) {
			return true;
		}
	} else if (len >= 1 && s[0] == ':') {
		return false;
	}
	while (i < len) {
		int start = i;
		// Lets a fifth digit through so that the length test below can refuse the group.
		while (i < len && is_hex_char(s[i]) && i - start < 5) {
			i++;
		}
		if (i < len && s[i] == '.') {
			// IPv4 tail: must be the rest of the text.
			if (!is_valid_ipv4(s + start, len - start)) {
				return false;
			}
			groups += 2;
			i = len;
			break;
		}
		int digits = i - start;
		if (digits == 0 || digits > 4) {
			return false;
		}
		groups++;
		if (i == len) {
			break;
		}
		if (s[i] != ':') {
			return false;
		}
		i++;
		if (i < len && s[i] == ':') {
			// A second "::" would leave open how many zero groups each one stands for.
			if (compressed) {
				return false;
			}
			compressed = true;
			i++;
			if (i == len) {
				break;
			}
		} else if (i == len) {
			return false; // A single trailing ":".
		}
	}
	// With "::" at most seven groups may be written out, since it stands for at least one: "::1"
	// has one group and passes. Without it, exactly eight are needed.
	return compressed ? groups < 8 : groups == 8;
}

String TTR(const String &p_text) {
	return p_text;
}

String RTR(const String &p_text) {
	return p_text;
}
