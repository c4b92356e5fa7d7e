// String: copy-on-write sequence of 32-bit code points, always ending in a 0
// element (so length() is the element count minus one; an empty string has no block).
// CharString: 8-bit text produced by utf8() or ascii(), also 0-terminated.
//
// A `const char *` given to String is taken byte for byte (each byte one code point);
// text known to be UTF-8 goes through String::utf8() / parse_utf8().
#pragma once

#include "core/cowdata.h"
#include "core/typedefs.h"
#include "core/vector.h"

typedef char32_t CharType;

class Array;
class Variant;

class CharString {
	CowData<char> _cowdata;

public:
	int size() const { return _cowdata.size(); }
	// Bytes before the terminating zero.
	int length() const { return size() ? size() - 1 : 0; }
	Error resize(int p_size) { return _cowdata.resize(p_size); }
	const char *ptr() const { return _cowdata.ptr(); }
	char *ptrw() { return _cowdata.ptrw(); }
	// Never null: an empty CharString gives "".
	const char *get_data() const { return size() ? _cowdata.ptr() : ""; }
	char get(int p_index) const { return _cowdata.get(p_index); }
	void set(int p_index, char p_c) { _cowdata.set(p_index, p_c); }
	bool operator<(const CharString &p_right) const;
	bool operator==(const CharString &p_right) const;
	CharString &operator+=(char p_char);
	CharString &operator=(const char *p_cstr);

	CharString() = default;
	CharString(const char *p_cstr) { *this = p_cstr; }
	CharString(const char *p_cstr, int p_len);
};

struct StrRange {
	const CharType *c_str;
	int len;
	StrRange(const CharType *p_c_str = nullptr, int p_len = 0) :
			c_str(p_c_str), len(p_len) {}
};

class String {
	CowData<CharType> _cowdata;
	static const CharType _null;

	void copy_from(const char *p_cstr);
	void copy_from(const CharType *p_cstr, int p_clip_to = -1);
	void copy_from(const char *p_cstr, int p_len);
	bool _base_is_subsequence_of(const String &p_string, bool case_insensitive) const;

public:
	enum {
		npos = -1
	};

	// --- storage -----------------------------------------------------------
	CharType *ptrw() { return _cowdata.ptrw(); }
	const CharType *ptr() const { return _cowdata.ptr(); }
	int size() const { return _cowdata.size(); }
	Error resize(int p_size) { return _cowdata.resize(p_size); }
	// New code points are not zeroed: for callers that write them all at once.
	Error resize_uninitialized(int p_size) { return _cowdata.template resize<false>(p_size); }
	void remove(int p_index) { _cowdata.remove(p_index); }
	void clear() { resize(0); }
	CharType get(int p_index) const { return _cowdata.get(p_index); }
	void set(int p_index, const CharType &p_elem) { _cowdata.set(p_index, p_elem); }
	// Unchecked read; index length() yields the terminating 0.
	const CharType &operator[](int p_index) const {
		if (unlikely(p_index == _cowdata.size())) {
			return _null;
		}
		return _cowdata[p_index];
	}
	CharType &write(int p_index) { return _cowdata.get_m(p_index); }
	// Never null: an empty string gives a pointer to a 0 code point.
	const CharType *c_str() const;
	int length() const {
		int s = size();
		return s ? (s - 1) : 0;
	}
	bool empty() const { return length() == 0; }
	uint32_t refcount() const { return _cowdata.refcount(); }

	// --- operators ---------------------------------------------------------
	bool operator==(const String &p_str) const;
	bool operator!=(const String &p_str) const { return !(*this == p_str); }
	String operator+(const String &p_str) const;
	String operator+(CharType p_char) const;
	String &operator+=(const String &p_str);
	String &operator+=(CharType p_str);
	String &operator+=(const char *p_str);
	String &operator+=(const CharType *p_str);
	// Appends p_len code points from p_str (which may point into this string).
	String &append(const CharType *p_str, int p_len);

	void operator=(const char *p_str);
	void operator=(const CharType *p_str);
	bool operator==(const char *p_str) const;
	bool operator==(const CharType *p_str) const;
	bool operator==(const StrRange &p_str_range) const;
	bool operator!=(const char *p_str) const { return !(*this == p_str); }
	bool operator!=(const CharType *p_str) const { return !(*this == p_str); }
	bool operator<(const CharType *p_str) const;
	bool operator<(const char *p_str) const;
	bool operator<(const String &p_str) const;
	bool operator<=(const String &p_str) const;
	bool operator>(const String &p_str) const { return p_str < *this; }
	bool operator>=(const String &p_str) const { return p_str <= *this; }

	// -1, 0 or 1 by code point.
	signed char casecmp_to(const String &p_str) const;
	signed char nocasecmp_to(const String &p_str) const;
	signed char naturalnocasecmp_to(const String &p_str) const;

	// --- searching ---------------------------------------------------------
	int find(const String &p_str, int p_from = 0) const;
	int find(const char *p_str, int p_from = 0) const;
	int find_char(CharType p_char, int p_from = 0) const;
	int find_last(const String &p_str) const;
	int findn(const String &p_str, int p_from = 0) const;
	int rfind(const String &p_str, int p_from = -1) const;
	int rfindn(const String &p_str, int p_from = -1) const;
	int findmk(const Vector<String> &p_keys, int p_from = 0, int *r_key = nullptr) const;
	bool match(const String &p_wildcard) const;
	bool matchn(const String &p_wildcard) const;
	bool begins_with(const String &p_string) const;
	bool begins_with(const char *p_string) const;
	bool ends_with(const String &p_string) const;
	bool is_enclosed_in(const String &p_string) const;
	bool is_subsequence_of(const String &p_string) const;
	bool is_subsequence_ofi(const String &p_string) const;
	bool is_quoted() const;
	Vector<String> bigrams() const;
	float similarity(const String &p_string) const;
	int count(const String &p_string, int p_from = 0, int p_to = 0) const;
	int countn(const String &p_string, int p_from = 0, int p_to = 0) const;

	// --- pieces ------------------------------------------------------------
	String substr(int p_from, int p_chars = -1) const;
	String left(int p_pos) const;
	String right(int p_pos) const;
	String replace_first(const String &p_key, const String &p_with) const;
	String replace(const String &p_key, const String &p_with) const;
	String replace(const char *p_key, const char *p_with) const;
	String replacen(const String &p_key, const String &p_with) const;
	String insert(int p_at_pos, const String &p_string) const;
	// Removes up to p_chars code points from p_pos, in place; out-of-range parts are ignored.
	void erase(int p_pos, int p_chars);
	String pad_decimals(int p_digits) const;
	String pad_zeros(int p_digits) const;
	String trim_prefix(const String &p_prefix) const;
	String trim_suffix(const String &p_suffix) const;
	String lpad(int min_length, const String &character = " ") const;
	String rpad(int min_length, const String &character = " ") const;
	String quote(String quotechar = "\"") const;
	String unquote() const;
	String strip_edges(bool left = true, bool right = true) const;
	String strip_escapes() const;
	String dedent() const;
	String lstrip(const String &p_chars) const;
	String rstrip(const String &p_chars) const;
	String capitalize() const;
	String camelcase_to_underscore(bool lowercase = true) const;
	String get_with_code_lines() const;
	int get_slice_count(String p_splitter) const;
	String get_slice(String p_splitter, int p_slice) const;
	String get_slicec(CharType p_splitter, int p_slice) const;
	Vector<String> split(const String &p_splitter, bool p_allow_empty = true, int p_maxsplit = 0) const;
	Vector<String> rsplit(const String &p_splitter, bool p_allow_empty = true, int p_maxsplit = 0) const;
	Vector<String> split_spaces() const;
	Vector<float> split_floats(const String &p_splitter, bool p_allow_empty = true) const;
	Vector<float> split_floats_mk(const Vector<String> &p_splitters, bool p_allow_empty = true) const;
	Vector<int> split_ints(const String &p_splitter, bool p_allow_empty = true) const;
	Vector<int> split_ints_mk(const Vector<String> &p_splitters, bool p_allow_empty = true) const;
	String join(const Vector<String> &parts) const;
	// printf-style: %d %o %x %X %f %s %c %% with flags - + 0, width, precision and *.
	// On failure the result is the error message and *r_error is set.
	String sprintf(const Array &p_values, bool *r_error) const;
	// Replaces placeholders ("{_}", the "_" standing for a key) with the texts of the
	// values of a Dictionary or an Array.
	String format(const Variant &p_values, const String &p_placeholder = "{_}") const;
	String to_upper() const;
	String to_lower() const;
	// One-to-one Unicode case mappings; code points without one map to themselves.
	static CharType char_uppercase(CharType p_char);
	static CharType char_lowercase(CharType p_char);
	CharType ord_at(int p_idx) const;

	// --- numbers -----------------------------------------------------------
	static String num(double p_num, int p_decimals = -1);
	static String num_scientific(double p_num);
	static String num_real(double p_num);
	static String num_int64(int64_t p_num, int base = 10, bool capitalize_hex = false);
	static String num_uint64(uint64_t p_num, int base = 10, bool capitalize_hex = false);
	static String chr(CharType p_char);
	static String md5(const uint8_t *p_md5);
	static String hex_encode_buffer(const uint8_t *p_buffer, int p_len);
	static String humanize_size(uint64_t p_size);
	bool is_numeric() const;
	double to_double() const;
	float to_float() const;
	int hex_to_int(bool p_with_prefix = true) const;
	int64_t hex_to_int64(bool p_with_prefix = true) const;
	int64_t bin_to_int64(bool p_with_prefix = true) const;
	int to_int() const;
	int64_t to_int64() const;
	static int to_int(const char *p_str, int p_len = -1);
	static int64_t to_int(const CharType *p_str, int p_len = -1);
	static double to_double(const char *p_str);
	static double to_double(const CharType *p_str, const CharType **r_end = nullptr);
	bool is_valid_identifier() const;
	bool is_valid_integer() const;
	bool is_valid_float() const;
	bool is_valid_hex_number(bool p_with_prefix) const;
	bool is_valid_html_color() const;
	bool is_valid_ip_address() const;

	// --- encodings ---------------------------------------------------------
	CharString ascii(bool p_allow_extended = false) const;
	CharString utf8() const;
	// True on failure (after reporting "Unicode error: ...").
	bool parse_utf8(const char *p_utf8, int p_len = -1);
	static String utf8(const char *p_utf8, int p_len = -1);

	uint32_t hash() const;
	uint64_t hash64() const;
	static uint32_t hash(const CharType *p_cstr);
	static uint32_t hash(const CharType *p_cstr, int p_len);
	static uint32_t hash(const char *p_cstr);
	static uint32_t hash(const char *p_cstr, int p_len);

	String md5_text() const;
	String sha1_text() const;
	String sha256_text() const;
	Vector<uint8_t> md5_buffer() const;
	Vector<uint8_t> sha256_buffer() const;

	String c_escape() const;
	String c_escape_multiline() const;
	String c_unescape() const;
	String json_escape() const;
	String word_wrap(int p_chars_per_line) const;
	String http_escape() const;
	String http_unescape() const;
	String percent_encode() const;
	String percent_decode() const;
	String xml_escape(bool p_escape_quotes = false) const;
	String xml_unescape() const;

	// --- paths -------------------------------------------------------------
	bool is_abs_path() const;
	bool is_rel_path() const;
	bool is_resource_file() const;
	String path_to(const String &p_path) const;
	String path_to_file(const String &p_path) const;
	String get_base_dir() const;
	String get_file() const;
	String get_extension() const;
	String get_basename() const;
	String plus_file(const String &p_file) const;
	String simplify_path() const;

	String() = default;
	String(const String &p_str) = default;
	String(String &&p_str) noexcept = default;
	String &operator=(const String &p_str) = default;
	String &operator=(String &&p_str) noexcept = default;
	String(const char *p_str);
	String(const CharType *p_str, int p_clip_to_len = -1);
	String(const char *p_str, int p_len);
	String(const StrRange &p_range);
};

bool operator==(const char *p_chr, const String &p_str);
String operator+(const char *p_chr, const String &p_str);
String operator+(CharType p_chr, const String &p_str);

String itos(int64_t p_val);
String rtos(double p_val);
String rtoss(double p_val); // scientific form

// Hash functor for containers keyed by String: the keyed hash of the text.
struct StringHasher {
	static uint32_t hash(const String &p_str);
};

// Orders without regard to case; for sorted listings.
struct NoCaseComparator {
	bool operator()(const String &p_a, const String &p_b) const { return p_a.nocasecmp_to(p_b) < 0; }
};
struct NaturalNoCaseComparator {
	bool operator()(const String &p_a, const String &p_b) const { return p_a.naturalnocasecmp_to(p_b) < 0; }
};

// The translation hook: returns the text unchanged until a translation server installs itself.
String TTR(const String &p_text);
String RTR(const String &p_text);
