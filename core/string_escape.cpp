// Escaping and unescaping (C, JSON, XML, URL forms) and the digests of a string's
// UTF-8 bytes. Every unescaper works in one left-to-right scan, so the output of
// one rule is never read again by another.
#include "core/ustring.h"

#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

// Converts text by scanning it once and copying unchanged runs whole. In the C, JSON and XML
// methods `from` marks the first character not yet copied: a hit appends the run before it, then
// the replacement, and moves `from` past the hit; a last append adds the tail. The URL methods
// work on UTF-8 bytes instead, through url_encode() and url_decode(). The text digests hash the
// UTF-8 bytes and pass the result to hex_encode_buffer().
static inline int hex_value(CharType c) {
	if (c >= '0' && c <= '9') {
		return int(c - '0');
	} else if (c >= 'a' && c <= 'f') {
		return int(c - 'a') + 10;
	} else if (c >= 'A' && c <= 'F') {
		return int(c - 'A') + 10;
	}
	return -1;
}

// --- C escapes -----------------------------------------------------------------

String String::c_escape() const {
	String out;
	int len = length();
	const CharType *s = c_str();
	int from = 0;
	for (int i = 0; i < len; i++) {
		const char *esc = nullptr;
		switch (s[i]) {
			case '\\': esc = "\\\\"; break;
			case '\a': esc = "\\a"; break;
			case '\b': esc = "\\b"; break;
			case '\f': esc = "\\f"; break;
			case '\n': esc = "\\n"; break;
			case '\r': esc = "\\r"; break;
			case '\t': esc = "\\t"; break;
			case '\v': esc = "\\v"; break;
			case '\'': esc = "\\'"; break;
			case '?': esc = "\\?"; break;
			case '"': esc = "\\\""; break;
			default: break;
		}
		if (esc) {
			out.append(s + from, i - from);
			out += esc;
			from = i + 1;
		}
	}
	// An escape sets `from` to at least 1, even at index 0, so 0 here means nothing was replaced.
	if (from == 0) {
		return *this;
	}
	out.append(s + from, len - from);
	return out;
}

// Line feeds and tabs pass through raw; c_unescape() still reads the result back, since it knows
// both pairs written here.
String String::c_escape_multiline() const {
	String out;
	int len = length();
	const CharType *s = c_str();
	int from = 0;
	for (int i = 0; i < len; i++) {
		if (s[i] == '\\' || s[i] == '"') {
			out.append(s + from, i - from);
			out += '\\';
			out += s[i];
			from = i + 1;
		}
	}
	if (from == 0) {
		return *this;
	}
	out.append(s + from, len - from);
	return out;
}

// A backslash and the character after it are read together: "\\\\n" is a
// backslash followed by "n", not a line feed. Unknown escapes stay as they are.
String String::c_unescape() const {
	int len = length();
	const CharType *s = c_str();
	if (find_char('\\') < 0) {
		return *this;
	}
	String out;
	int from = 0;
	// Stopping one short of the end keeps s[i + 1] inside the text; a lone final backslash is
	// copied by the last append.
	for (int i = 0; i + 1 < len; i++) {
		if (s[i] != '\\') {
			continue;
		}
		CharType r = 0;
		switch (s[i + 1]) {
			case 'a': r = '\a'; break;
			case 'b': r = '\b'; break;
			case 'f': r = '\f'; break;
			case 'n': r = '\n'; break;
			case 'r': r = '\r'; break;
			case 't': r = '\t'; break;
			case 'v': r = '\v'; break;
			case '\'': r = '\''; break;
			case '"': r = '"'; break;
			case '?': r = '?'; break;
			case '\\': r = '\\'; break;
			default: break;
		}
		// No known escape yields 0, so 0 can stand for "unknown". In a\nb the backslash is at 1:
		// "a" and a line feed are appended, `i` moves to 2 and `from` to 3, which skips the "n".
		if (r) {
			out.append(s + from, i - from);
			out += r;
			i++;
			from = i + 1;
		}
	}
	out.append(s + from, len - from);
	return out;
}

// The output reads back through the JSON reader unchanged: control characters
// without a short escape (vertical tab among them) are written as \u00XX.
String String::json_escape() const {
	static const char hex[] = "0123456789abcdef";
	String out;
	int len = length();
	const CharType *s = c_str();
	int from = 0;
	for (int i = 0; i < len; i++) {
		CharType c = s[i];
		const char *esc = nullptr;
		// Declared outside the switch because `esc` may still point at it in the append below.
		char unicode[7];
		switch (c) {
			case '\\': esc = "\\\\"; break;
			case '"': esc = "\\\""; break;
			case '\b': esc = "\\b"; break;
			case '\f': esc = "\\f"; break;
			case '\n': esc = "\\n"; break;
			case '\r': esc = "\\r"; break;
			case '\t': esc = "\\t"; break;
			default:
				if (c < 0x20) {
					unicode[0] = '\\';
					unicode[1] = 'u';
					unicode[2] = '0';
					unicode[3] = '0';
					unicode[4] = hex[(c >> 4) & 0xf];
					unicode[5] = hex[c & 0xf];
					unicode[6] = 0;
					esc = unicode;
				}
				break;
		}
		if (esc) {
			out.append(s + from, i - from);
			out += esc;
			from = i + 1;
		}
	}
	if (from == 0) {
		return *this;
	}
	out.append(s + from, len - from);
	return out;
}

// --- XML ---------------------------------------------------------------------------

String String::xml_escape(bool p_escape_quotes) const {
	String out;
	int len = length();
	const CharType *s = c_str();
	int from = 0;
	for (int i = 0; i < len; i++) {
		const char *esc = nullptr;
		switch (s[i]) {
			case '&': esc = "&amp;"; break;
			case '<': esc = "&lt;"; break;
			case '>': esc = "&gt;"; break;
			// Quotes need escaping inside attribute values but may stand raw in element text, so
			// the caller chooses.
			case '\'': esc = p_escape_quotes ? "&apos;" : nullptr; break;
			case '"': esc = p_escape_quotes ? "&quot;" : nullptr; break;
			default: break;
		}
		if (esc) {
			out.append(s + from, i - from);
			out += esc;
			from = i + 1;
		}
	}
	if (from == 0) {
		return *this;
	}
	out.append(s + from, len - from);
	return out;
}

// Named entities (&lt; &gt; &amp; &apos; &quot;) and numeric ones (&#65; &#x41;);
// anything else, a malformed entity included, is kept as written.
String String::xml_unescape() const {
	static const struct {
		// The semicolon is part of the name, so a full match also proves that the entity is
		// closed.
		const char *name;
		CharType c;
	} named[] = { { "lt;", '<' }, { "gt;", '>' }, { "amp;", '&' }, { "apos;", '\'' }, { "quot;", '"' } };

	int len = length();
	const CharType *s = c_str();
	if (find_char('&') < 0) {
		return *this;
	}
	String out;
	int from = 0;
	for (int i = 0; i < len; i++) {
		if (s[i] != '&') {
			continue;
		}
		CharType r = 0;
		int consumed = 0;
		if (i + 2 < len && s[i + 1] == '#') {
			bool hex = s[i + 2] == 'x' || s[i + 2] == 'X';
			int j = i + (hex ? 3 : 2);
			uint32_t value = 0;
			int digits = 0;
			// Eight digits at most keep `value` within 32 bits in both bases. A longer number,
			// leading zeros included, stops on a digit and fails the ";" test below.
			while (j < len && s[j] != ';' && digits < 8) {
				int d = hex ? hex_value(s[j]) : ((s[j] >= '0' && s[j] <= '9') ? int(s[j] - '0') : -1);
				if (d < 0) {
					break;
				}
				value = value * (hex ? 16 : 10) + uint32_t(d);
				digits++;
				j++;
			}
			// For &#x41; at i = 0, j starts at 3, value becomes 4 * 16 + 1 = 65 and j stops at 5,
			// so "A" replaces 6 characters. Zero and values past the last Unicode code point are
			// refused.
			if (digits > 0 && j < len && s[j] == ';' && value != 0 && value <= 0x10FFFF) {
				r = CharType(value);
				consumed = j - i + 1;
			}
		} else {
			for (const auto &n : named) {
				int k = 0;
				while (n.name[k] && i + 1 + k < len && s[i + 1 + k] == CharType(n.name[k])) {
					k++;
				}
				if (!n.name[k]) {
					r = n.c;
					consumed = k + 1;
					break;
				}
			}
		}
		if (consumed) {
			out.append(s + from, i - from);
			out += r;
			// The loop's own i++ adds the last step. Scanning resumes after the entity, so
			// &amp;lt; gives &lt; and is not decoded twice.
			i += consumed - 1;
			from = i + 1;
		}
	}
	out.append(s + from, len - from);
	return out;
}

// --- URL forms -------------------------------------------------------------------

static inline bool is_url_unreserved(uint8_t c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
}

// Encodes bytes, not characters, so U+00E9 (bytes C3 A9) becomes %C3%A9. A space becomes %20, and
// "/" and "&" are encoded too, which suits one URL component rather than a whole URL. `p_hex`
// supplies the sixteen digits and so decides their case.
static String url_encode(const String &p_in, const char *p_hex) {
	CharString bytes = p_in.utf8();
	String out;
	int len = bytes.length();
	const uint8_t *b = reinterpret_cast<const uint8_t *>(bytes.get_data());
	for (int i = 0; i < len; i++) {
		uint8_t c = b[i];
		if (is_url_unreserved(c)) {
			out += CharType(c);
		} else {
			out += '%';
			out += CharType(p_hex[c >> 4]);
			out += CharType(p_hex[c & 0xf]);
		}
	}
	return out;
}

// "%XX" becomes the byte XX; a "%" without two hex digits after it stays literal.
// The bytes are then read as UTF-8 (code points above 0x7F in the input are
// taken as already decoded text and re-encoded first).
static String url_decode(const String &p_in) {
	CharString bytes = p_in.utf8();
	int len = bytes.length();
	const uint8_t *b = reinterpret_cast<const uint8_t *>(bytes.get_data());
	CharString decoded;
	// A three-byte group shrinks to one byte and other bytes copy one for one, so `len` plus the
	// terminator is enough.
	decoded.resize(len + 1);
	uint8_t *d = reinterpret_cast<uint8_t *>(decoded.ptrw());
	int out = 0;
	for (int i = 0; i < len; i++) {
		uint8_t c = b[i];
		if (c == '%' && i + 2 < len) {
			int hi = hex_value(b[i + 1]);
			int lo = hex_value(b[i + 2]);
			if (hi >= 0 && lo >= 0) {
				// The result is not tested again: "%2541" gives 0x25, a percent sign, then "41",
				// so the text becomes "%41".
				c = uint8_t(hi * 16 + lo);
				i += 2;
			}
		}
		if (c == 0) {
			break; // A decoded NUL ends the text.
		}
		d[out++] = char(c);
	}
	d[out] = 0;
	String ret;
	// parse_utf8() returns true on failure. `out` is passed because `decoded` keeps its full size
	// even when the text is shorter.
	if (ret.parse_utf8(decoded.get_data(), out)) {
		// Not UTF-8: keep the bytes as Latin-1 rather than losing the text.
		return String(decoded.get_data(), out);
	}
	return ret;
}

String String::http_escape() const {
	return url_encode(*this, "0123456789ABCDEF");
}

String String::http_unescape() const {
	return url_decode(*this);
}

// Differs from http_escape() only in its lowercase digits; hex_value() takes both cases, so either
// decoder reads either form.
String String::percent_encode() const {
	return url_encode(*this, "0123456789abcdef");
}

String String::percent_decode() const {
	return url_decode(*this);
}

// --- digests ---------------------------------------------------------------------

String String::hex_encode_buffer(const uint8_t *p_buffer, int p_len) {
	static const char hex[] = "0123456789abcdef";
	if (p_len <= 0) {
		return String();
	}
	String out;
	out.resize(p_len * 2 + 1);
	CharType *w = out.ptrw();
	for (int i = 0; i < p_len; i++) {
		w[i * 2] = CharType(hex[p_buffer[i] >> 4]);
		w[i * 2 + 1] = CharType(hex[p_buffer[i] & 0xf]);
	}
	w[p_len * 2] = 0;
	return out;
}

// Hashes nothing: `p_md5` must point at the 16 bytes of a finished digest.
String String::md5(const uint8_t *p_md5) {
	return hex_encode_buffer(p_md5, 16);
}

String String::md5_text() const {
	CharString cs = utf8();
	unsigned char hash[16];
	mbedtls_md5_ret(reinterpret_cast<const unsigned char *>(cs.get_data()), size_t(cs.length()), hash);
	return hex_encode_buffer(hash, 16);
}

String String::sha1_text() const {
	CharString cs = utf8();
	unsigned char hash[20];
	mbedtls_sha1_ret(reinterpret_cast<const unsigned char *>(cs.get_data()), size_t(cs.length()), hash);
	return hex_encode_buffer(hash, 20);
}

String String::sha256_text() const {
	CharString cs = utf8();
	unsigned char hash[32];
	// The last argument selects the variant: 0 is SHA-256, 1 would be SHA-224.
	mbedtls_sha256_ret(reinterpret_cast<const unsigned char *>(cs.get_data()), size_t(cs.length()), hash, 0);
	return hex_encode_buffer(hash, 32);
}

// Gives the raw 16 bytes that md5_text() would write as hex.
Vector<uint8_t> String::md5_buffer() const {
	CharString cs = utf8();
	Vector<uint8_t> ret;
	ret.resize(16);
	mbedtls_md5_ret(reinterpret_cast<const unsigned char *>(cs.get_data()), size_t(cs.length()), ret.ptrw());
	return ret;
}

Vector<uint8_t> String::sha256_buffer() const {
	CharString cs = utf8();
	Vector<uint8_t> ret;
	ret.resize(32);
	mbedtls_sha256_ret(reinterpret_cast<const unsigned char *>(cs.get_data()), size_t(cs.length()), ret.ptrw(), 0);
	return ret;
}
