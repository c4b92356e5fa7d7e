// Reader and writer of the text value notation. The reader is a hand-written
// tokenizer plus one recursive-descent function per value form; the writer
// mirrors it, so every value it writes reads back (numbers exactly).
#include "core/variant_parser.h"

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/os/file_access.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

// --- streams -------------------------------------------------------------------

void VariantParser::Stream::unget_char(CharType p_char) {
	// A full pushback stack reports an error and drops the character, so the places that push
	// several back, such as _parse_number with up to five, need MAX_PUSHBACK to cover their
	// longest look-ahead. Those places push in reverse order of reading, because the last
	// character pushed has to be the first one read again.
	ERR_FAIL_COND(pushed_count >= MAX_PUSHBACK);
	pushed[pushed_count++] = p_char;
}

// A stream without a file behaves like an empty one: the null check answers 0, which the tokenizer
// turns into TK_EOF.
CharType VariantParser::StreamFile::_read_char() {
	// get_8 gives 0 at the end, which every reader takes as the end of input.
	return f ? CharType(f->get_8()) : 0;
}

CharType VariantParser::StreamString::_read_char() {
	// The position stays at the end once it gets there, so reading past the end is harmless and
	// keeps giving 0.
	if (pos >= s.length()) {
		return 0;
	}
	return s[pos++];
}

// --- helpers -------------------------------------------------------------------

const char *VariantParser::get_token_name(TokenType p_type) {
	// The macro list expands to one string per token, and the token type itself is the index. The
	// lookup therefore depends on the list following the order of the TokenType values.
	static const char *names[TK_MAX] = {
#define ZAVEL_VP_TOKEN_NAME(m_name, m_text) m_text,
		ZAVEL_VARIANT_PARSER_TOKENS(ZAVEL_VP_TOKEN_NAME)
#undef ZAVEL_VP_TOKEN_NAME
	};
	// An index outside the table gives an empty name instead of reading past it.
	ERR_FAIL_INDEX_V(int(p_type), int(TK_MAX), "");
	return names[p_type];
}

static inline bool _is_digit(CharType c) {
	return c >= '0' && c <= '9';
}

static inline bool _is_hex(CharType c) {
	return _is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static inline bool _is_ident_start(CharType c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static inline bool _is_ident(CharType c) {
	return _is_ident_start(c) || _is_digit(c);
}

// Expects a character that already passed _is_hex; the last line takes everything else for an
// uppercase letter. For example 'B' gives 'B' - 'A' + 10 = 11.
static inline int _hex_value(CharType c) {
	if (_is_digit(c)) {
		return int(c - '0');
	}
	if (c >= 'a' && c <= 'f') {
		return int(c - 'a') + 10;
	}
	return int(c - 'A') + 10;
}

// Characters of a file stream are bytes: text collected from one (strings,
// keys, section names) is decoded as UTF-8, or kept byte for byte when it is not.
static String _decode_bytes(const String &p_bytes) {
	int len = p_bytes.length();
	if (len == 0) {
		return p_bytes;
	}
	const CharType *src = p_bytes.ptr();
	// Plain ASCII reads the same either way, so the common case returns the input without building
	// a byte buffer.
	bool ascii = true;
	for (int i = 0; i < len; i++) {
		if (src[i] >= 0x80) {
			ascii = false;
			break;
		}
	}
	if (ascii) {
		return p_bytes;
	}
	CharString bytes;
	bytes.resize(len + 1);
	char *dst = bytes.ptrw();
	for (int i = 0; i < len; i++) {
		// Each character holds one byte here, so the narrowing loses nothing; this only repacks
		// the text into the form parse_utf8 takes.
		dst[i] = char(uint8_t(src[i]));
	}
	dst[len] = 0;
	String decoded;
	// parse_utf8 returns true on failure, which is why the original bytes are returned inside this
	// branch.
	if (decoded.parse_utf8(bytes.ptr(), len)) {
		return p_bytes;
	}
	return decoded;
}

// Appends a code point as the UTF-8 bytes a file stream would have delivered.
static void _append_utf8_bytes(String &r_bytes, CharType p_char) {
	// The first byte carries the length mark and the top bits, each following byte 0x80 plus six
	// more bits. U+00E9 takes the second branch and becomes C3 A9; U+20AC takes the third and
	// becomes E2 82 AC.
	uint32_t c = uint32_t(p_char);
	if (c < 0x80) {
		r_bytes += CharType(c);
	} else if (c < 0x800) {
		r_bytes += CharType(0xC0 | (c >> 6));
		r_bytes += CharType(0x80 | (c & 0x3F));
	} else if (c < 0x10000) {
		r_bytes += CharType(0xE0 | (c >> 12));
		r_bytes += CharType(0x80 | ((c >> 6) & 0x3F));
		r_bytes += CharType(0x80 | (c & 0x3F));
	} else {
		r_bytes += CharType(0xF0 | ((c >> 18) & 0x07));
		r_bytes += CharType(0x80 | ((c >> 12) & 0x3F));
		r_bytes += CharType(0x80 | ((c >> 6) & 0x3F));
		r_bytes += CharType(0x80 | (c & 0x3F));
	}
}

// Correctly rounded decimal conversion: what the writer's shortest forms rely on.
// Out of range means overflow to infinity or underflow to zero, decided by the
// decimal exponent of the first significant digit.
static double _text_to_double(const char *p_begin, const char *p_end) {
	double value = 0.0;
	// from_chars ignores the locale and needs no terminating zero, so a '.' is the decimal point
	// on every system.
	std::from_chars_result res = std::from_chars(p_begin, p_end, value);
	// Text with no number in it, such as a lone "-", ends here as 0. An exponent without digits is
	// left unread, so "1e" gives 1.
	if (res.ec != std::errc::result_out_of_range) {
		return res.ec == std::errc() ? value : 0.0;
	}
	// from_chars leaves the value untouched when it is out of range, so the text is scanned again
	// only to learn in which direction it went. "1e400" has one digit before the point and
	// exponent 400, so the magnitude is 401 and the result infinity; "5e-400" gives 1 - 400 = -399
	// and the result zero.
	const char *p = p_begin;
	bool negative = false;
	if (p < p_end && *p == '-') {
		negative = true;
		p++;
	}
	int64_t magnitude = 0; // decimal exponent of the first significant digit, plus one
	bool seen_point = false;
	bool seen_digit = false;
	for (; p < p_end && (_is_digit(CharType(*p)) || *p == '.'); p++) {
		if (*p == '.') {
			seen_point = true;
		} else if (*p != '0' || seen_digit) {
			if (!seen_digit && seen_point) {
				magnitude++; // the first significant digit after the point
			}
			seen_digit = true;
			if (!seen_point) {
				magnitude++;
			}
		} else if (seen_point) {
			magnitude--;
		}
	}
	if (p < p_end && (*p == 'e' || *p == 'E')) {
		p++;
		bool exp_negative = false;
		if (p < p_end && (*p == '+' || *p == '-')) {
			exp_negative = *p == '-';
			p++;
		}
		int64_t exponent = 0;
		for (; p < p_end && _is_digit(CharType(*p)); p++) {
			// Further exponent digits are skipped once the value reaches this bound. It stays
			// below 1000000000, so an exponent of any length cannot overflow the sum, and the sign
			// of the magnitude is all that matters by then.
			if (exponent < 100000000) {
				exponent = exponent * 10 + (*p - '0');
			}
		}
		magnitude += exp_negative ? -exponent : exponent;
	}
	double result = magnitude > 0 ? INFINITY : 0.0;
	// The scan stepped over the minus sign, so it is put back here: "-1e400" gives negative
	// infinity.
	return negative ? -result : result;
}

// Shorthand for a whole CharString; _parse_number collects its text in one.
static double _text_to_double(const CharString &p_text) {
	return _text_to_double(p_text.get_data(), p_text.get_data() + p_text.length());
}

// --- tokenizer -----------------------------------------------------------------

// string := '"' ( char | '\' escape )* '"'
Error VariantParser::_parse_string(Stream *p_stream, Token &r_token, int &r_line, String &r_err_str) {
	// The opening quote must already be consumed, as get_token and _parse_simple_tag both do. For
	// a byte stream the text is gathered as bytes and decoded once at the closing quote, since one
	// character may be spread over several reads.
	const bool bytes = p_stream->is_utf8();
	String str;
	while (true) {
		CharType ch = p_stream->get_char();
		// A raw zero cannot be told from the end of the input, so it ends the string with an
		// error; the writer spells zeros as an escape for this reason.
		if (ch == 0) {
			r_err_str = "Unterminated String";
			r_token.type = TK_ERROR;
			return ERR_PARSE_ERROR;
		}
		if (ch == '"') {
			break;
		}
		if (ch == '\\') {
			CharType next = p_stream->get_char();
			if (next == 0) {
				r_err_str = "Unterminated String";
				r_token.type = TK_ERROR;
				return ERR_PARSE_ERROR;
			}
			CharType res = next;
			switch (next) {
				case 'a': res = 7; break;
				case 'b': res = 8; break;
				case 't': res = 9; break;
				case 'n': res = 10; break;
				case 'v': res = 11; break;
				case 'f': res = 12; break;
				case 'r': res = 13; break;
				case 'u': {
					// Exactly four hex digits follow, each shifting the earlier ones up by four
					// bits: 0041 goes 0, 0, 4, 0x41. The end of the input is not a hex digit
					// either, so a cut-off escape fails here as malformed.
					res = 0;
					for (int j = 0; j < 4; j++) {
						CharType c = p_stream->get_char();
						if (!_is_hex(c)) {
							r_err_str = "Malformed hex constant in string";
							r_token.type = TK_ERROR;
							return ERR_PARSE_ERROR;
						}
						res = (res << 4) | CharType(_hex_value(c));
					}
				} break;
				default:
					break;
			}
			// The escaped character has to join the others as UTF-8 bytes, otherwise the decoding
			// at the end would meet a lone character value among bytes and reject the whole
			// string.
			if (bytes) {
				_append_utf8_bytes(str, res);
			} else {
				str += res;
			}
			continue;
		}
		// Strings may span lines, so the line count has to advance here as well as in get_token.
		if (ch == '\n') {
			r_line++;
		}
		str += ch;
	}
	r_token.type = TK_STRING;
	r_token.value = bytes ? _decode_bytes(str) : str;
	return OK;
}

// number := '-'? digit* ( '.' digit* )? ( 'e' [+-]? digit* )?  |  '-inf.0' | '-nan.0'
Error VariantParser::_parse_number(CharType p_first, Stream *p_stream, Token &r_token) {
	// p_first is the '-' or digit that get_token already took. The text is collected for the real
	// conversion while the integer value is built alongside, and which of the two counts is known
	// only at the end.
	CharString text;
	CharType c = p_first;
	if (c == '-') {
		text += '-';
		c = p_stream->get_char();
		if (c == 'i' || c == 'n') {
			// The writer's forms of the negative infinity (and of a NaN with its sign bit).
			const char *word = c == 'i' ? "inf.0" : "nan.0";
			// Keeps every character read while matching the word, including the one that fails, so
			// that all of them can be returned to the stream.
			CharType got[5];
			int count = 0;
			got[count++] = c;
			bool match = true;
			for (int i = 1; i < 5; i++) {
				CharType d = p_stream->get_char();
				got[count++] = d;
				if (d != CharType(word[i])) {
					match = false;
					break;
				}
			}
			if (match) {
				r_token.type = TK_NUMBER;
				// A NaN is stored without its sign; only the infinity keeps it.
				r_token.value = word[0] == 'i' ? -INFINITY : NAN;
				return OK;
			}
			// Last read goes back first, so the stream gives them again in their original order.
			// For "-index" the match fails at 'd', then d, n and i are pushed and 'i' is read
			// again.
			while (count > 0) {
				p_stream->unget_char(got[--count]);
			}
			c = p_stream->get_char();
		}
	}
	bool is_real = false;
	// Unsigned, because overflow is defined for it and a signed accumulator would make a long
	// digit run undefined behaviour.
	uint64_t integer = 0;
	while (_is_digit(c)) {
		text += char(c);
		integer = integer * 10 + uint64_t(c - '0'); // wraps like every integer reader
		c = p_stream->get_char();
	}
	// A point or an exponent alone makes the value REAL: "1" is INT while "1." and "1e0" are REAL.
	// The writer relies on this when it adds ".0" to whole reals.
	if (c == '.') {
		is_real = true;
		text += '.';
		c = p_stream->get_char();
		while (_is_digit(c)) {
			text += char(c);
			c = p_stream->get_char();
		}
	}
	// Only the lowercase letter starts an exponent, the form the writer prints.
	if (c == 'e') {
		is_real = true;
		text += 'e';
		c = p_stream->get_char();
		if (c == '+' || c == '-') {
			text += char(c);
			c = p_stream->get_char();
		}
		while (_is_digit(c)) {
			text += char(c);
			c = p_stream->get_char();
		}
	}
	// The character that ended the number belongs to the next token, for instance the ',' in a
	// list, so it must go back.
	p_stream->unget_char(c);
	r_token.type = TK_NUMBER;
	if (is_real) {
		r_token.value = _text_to_double(text);
	} else {
		bool negative = text.length() > 0 && text.get(0) == '-';
		// The sign is applied in unsigned arithmetic, which lets the smallest integer through: the
		// digits of -9223372036854775808 reach 2^63, and 0 - 2^63 is again 2^63, the bit pattern
		// of that value.
		r_token.value = int64_t(negative ? (0 - integer) : integer);
	}
	return OK;
}

// Scans tokens only, so nothing is constructed or loaded. Words inside strings and comments do not
// count, since the tokenizer hands those over whole or skips them. r_line ends at the line of the
// word found.
String VariantParser::find_object_notation(const String &p_text, int &r_line) {
	static const char *const notations[] = { "Object", "Resource", "ExtResource", "SubResource", "InputEvent" };
	StreamString stream(p_text);
	r_line = 1;
	while (true) {
		Token token;
		String error;
		// A tokenizer error ends the scan like the end of the text does; both give an empty
		// String.
		if (get_token(&stream, token, r_line, error) != OK || token.type == TK_EOF) {
			return String();
		}
		if (token.type != TK_IDENTIFIER) {
			continue;
		}
		const String word = token.value;
		for (const char *notation : notations) {
			if (word == notation) {
				return word;
			}
		}
	}
}

// Strings, numbers, colors and identifiers set r_token.value; the other tokens leave whatever it
// held before, so check the type before using the value. r_line is only ever advanced here, which
// means the caller supplies the starting line.
Error VariantParser::get_token(Stream *p_stream, Token &r_token, int &r_line, String &r_err_str) {
	while (true) {
		CharType cchar = p_stream->get_char();
		switch (cchar) {
			case 0:
				r_token.type = TK_EOF;
				return OK;
			case '\n':
				r_line++;
				// Inside the switch this continues the outer loop, so blank lines and comments are
				// skipped until a real token is found.
				continue;
			// A comment runs to the end of its line. Its newline is consumed here, so it has to be
			// counted here too.
			case ';': {
				while (true) {
					CharType ch = p_stream->get_char();
					if (ch == 0) {
						r_token.type = TK_EOF;
						return OK;
					}
					if (ch == '\n') {
						r_line++;
						break;
					}
				}
				continue;
			}
			case '{': r_token.type = TK_CURLY_BRACKET_OPEN; return OK;
			case '}': r_token.type = TK_CURLY_BRACKET_CLOSE; return OK;
			case '[': r_token.type = TK_BRACKET_OPEN; return OK;
			case ']': r_token.type = TK_BRACKET_CLOSE; return OK;
			case '(': r_token.type = TK_PARENTHESIS_OPEN; return OK;
			case ')': r_token.type = TK_PARENTHESIS_CLOSE; return OK;
			case ':': r_token.type = TK_COLON; return OK;
			case ',': r_token.type = TK_COMMA; return OK;
			case '.': r_token.type = TK_PERIOD; return OK;
			case '=': r_token.type = TK_EQUAL; return OK;
			case '"':
				return _parse_string(p_stream, r_token, r_line, r_err_str);
			// Takes hex digits as long as they come and leaves their number and meaning to
			// Color::html. The first other character goes back to the stream.
			case '#': {
				String color = "#";
				CharType ch = p_stream->get_char();
				while (_is_hex(ch)) {
					color += ch;
					ch = p_stream->get_char();
				}
				p_stream->unget_char(ch);
				r_token.type = TK_COLOR;
				r_token.value = Color::html(color);
				return OK;
			}
			default:
				break;
		}
		// Skips spaces and control characters. This must stay after the switch, because 0 and the
		// newline are also below 33 and need their own handling.
		if (cchar < 33) {
			continue;
		}
		if (cchar == '-' || _is_digit(cchar)) {
			return _parse_number(cchar, p_stream, r_token);
		}
		if (_is_ident_start(cchar)) {
			String id;
			CharType ch = cchar;
			while (_is_ident(ch)) {
				id += ch;
				ch = p_stream->get_char();
			}
			// Two characters of look-ahead are needed, since '.' is a token of its own and cannot
			// be part of an identifier.
			if (ch == '.' && (id == "inf" || id == "nan")) {
				// "inf.0" and "nan.0" are numbers; a bare "inf" stays a name.
				CharType next = p_stream->get_char();
				if (next == '0') {
					r_token.type = TK_NUMBER;
					r_token.value = id == "inf" ? INFINITY : NAN;
					return OK;
				}
				// Pushed before ch so that ch is read first: "inf.x" comes out as the name inf, a
				// period and the name x.
				p_stream->unget_char(next);
			}
			p_stream->unget_char(ch);
			r_token.type = TK_IDENTIFIER;
			r_token.value = id;
			return OK;
		}
		// Whatever is left can start no token. Letters outside ASCII end up here too, so they are
		// accepted in quoted text but not in bare names.
		r_err_str = "Unexpected character.";
		r_token.type = TK_ERROR;
		return ERR_PARSE_ERROR;
	}
}

// --- values --------------------------------------------------------------------

namespace {

// A parenthesised list of numbers: '(' ( number ( ',' number )* )? ')'.
// p_on_number receives each number token's value.
template <class F>
Error parse_number_list(VariantParser::Stream *p_stream, int &r_line, String &r_err_str, F p_on_number) {
	// The callback runs for each number as it is read, before the list is known to be well formed.
	// Callers therefore collect into a local and store the result only after OK.
	VariantParser::Token token;
	Error err = VariantParser::get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != VariantParser::TK_PARENTHESIS_OPEN) {
		r_err_str = "Expected '(' in constructor";
		return ERR_PARSE_ERROR;
	}
	bool first = true;
	while (true) {
		// From the second round on, a ')' or a ',' must come before the next number. After a comma
		// only a number will do, so "( 1, )" is refused, unlike arrays and dictionaries, which
		// allow a trailing comma.
		if (!first) {
			err = VariantParser::get_token(p_stream, token, r_line, r_err_str);
			if (err != OK) {
				return err;
			}
			if (token.type == VariantParser::TK_PARENTHESIS_CLOSE) {
				return OK;
			}
			if (token.type != VariantParser::TK_COMMA) {
				r_err_str = "Expected ',' or ')' in constructor";
				return ERR_PARSE_ERROR;
			}
		}
		err = VariantParser::get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		// Only the first round accepts the closing parenthesis in place of a number; this is the
		// empty list.
		if (first && token.type == VariantParser::TK_PARENTHESIS_CLOSE) {
			return OK;
		}
		// The end of the text also fails this test and is reported as a parse error, not as a
		// corrupt file.
		if (token.type != VariantParser::TK_NUMBER) {
			r_err_str = "Expected float in constructor";
			return ERR_PARSE_ERROR;
		}
		p_on_number(token.value);
		first = false;
	}
}

// Fixed-size constructors: name, legacy name, type, count of numbers.
struct ConstructorRow {
	// The name the writer uses; the alias is a second spelling that is only read, and null where
	// there is none.
	const char *name;
	const char *alias;
	Variant::Type type;
	// The exact number of values the constructor takes. It may not exceed the 12 slots of the args
	// buffer in _parse_identifier.
	int count;
};

// A new row also needs a case in build_constructed, which otherwise answers with a null value, and
// a matching case in Writer::write for the way out.
const ConstructorRow constructor_rows[] = {
	{ "Vector2", nullptr, Variant::VECTOR2, 2 },
	{ "Rect2", nullptr, Variant::RECT2, 4 },
	{ "Vector3", nullptr, Variant::VECTOR3, 3 },
	{ "Transform2D", "Matrix32", Variant::TRANSFORM2D, 6 },
	{ "Plane", nullptr, Variant::PLANE, 4 },
	{ "Quat", nullptr, Variant::QUAT, 4 },
	{ "AABB", "Rect3", Variant::AABB, 6 },
	{ "Basis", "Matrix3", Variant::BASIS, 9 },
	{ "Transform", nullptr, Variant::TRANSFORM, 12 },
	{ "Color", nullptr, Variant::COLOR, 4 },
};

// Reads as many values from the array as the row's count says, so the caller checks the count
// first. The order of the components must match the order in which Writer::write lists them.
Variant build_constructed(Variant::Type p_type, const real_t *a) {
	switch (p_type) {
		case Variant::VECTOR2:
			return Vector2(a[0], a[1]);
		case Variant::RECT2:
			return Rect2(a[0], a[1], a[2], a[3]);
		case Variant::VECTOR3:
			return Vector3(a[0], a[1], a[2]);
		case Variant::TRANSFORM2D: {
			Transform2D m;
			m.elements[0] = Vector2(a[0], a[1]);
			m.elements[1] = Vector2(a[2], a[3]);
			m.elements[2] = Vector2(a[4], a[5]);
			return m;
		}
		case Variant::PLANE:
			return Plane(Vector3(a[0], a[1], a[2]), a[3]);
		case Variant::QUAT:
			return Quat(a[0], a[1], a[2], a[3]);
		case Variant::AABB:
			return ::AABB(Vector3(a[0], a[1], a[2]), Vector3(a[3], a[4], a[5]));
		case Variant::BASIS: {
			Basis b;
			// Nine values in row order: index 5 goes to row 5 / 3 = 1, column 5 % 3 = 2.
			for (int i = 0; i < 9; i++) {
				b.elements[i / 3][i % 3] = a[i];
			}
			return b;
		}
		case Variant::TRANSFORM: {
			Transform t;
			for (int i = 0; i < 9; i++) {
				t.basis.elements[i / 3][i % 3] = a[i];
			}
			t.origin = Vector3(a[9], a[10], a[11]);
			return t;
		}
		case Variant::COLOR:
			return Color(a[0], a[1], a[2], a[3]);
		default:
			return Variant();
	}
}

// Number tokens are INT or REAL; REAL goes through the checked conversion so
// that a huge or NaN value cannot reach an undefined cast.
inline int64_t number_to_int(const Variant &p_number) {
	return int64_t(p_number);
}

inline real_t number_to_real(const Variant &p_number) {
	// An INT goes straight to real_t instead of through double, so it is rounded at most once.
	return p_number.get_type() == Variant::INT ? real_t(int64_t(p_number)) : real_t(double(p_number));
}

template <class T, int N>
Error parse_vector_pool(VariantParser::Stream *p_stream, int &r_line, String &r_err_str, Variant &r_value) {
	PoolVector<T> pool;
	// Holds one item's numbers until it is complete; N may therefore be at most 4, the size a
	// Color needs.
	real_t group[4];
	int filled = 0;
	Error err = parse_number_list(p_stream, r_line, r_err_str, [&](const Variant &p_num) {
		// For Vector2 the list "( 1, 2, 3 )" stores (1, 2) at the second number, starts over, and
		// leaves the 3 without a partner.
		group[filled++] = number_to_real(p_num);
		if (filled == N) {
			T item;
			for (int i = 0; i < N; i++) {
				item[i] = group[i];
			}
			pool.push_back(item);
			filled = 0; // a trailing incomplete group is dropped
		}
	});
	if (err != OK) {
		return err;
	}
	// Set only after the whole list was read, so a failed list leaves r_value as it was.
	r_value = pool;
	return OK;
}

} // namespace

// The next token inside a container, where the end of the text is an error.
static Error next_token_within(VariantParser::Stream *p_stream, VariantParser::Token &r_token, int &r_line,
		String &r_err_str, const char *p_container) {
	Error err = VariantParser::get_token(p_stream, r_token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	// Gives a cut-off text its own error code, so a caller can tell it from a wrong token.
	if (r_token.type == VariantParser::TK_EOF) {
		r_err_str = String("Unexpected End of File while parsing ") + p_container;
		return ERR_FILE_CORRUPT;
	}
	return OK;
}

Error VariantParser::_parse_dictionary(Dictionary &r_dict, Stream *p_stream, int &r_line, String &r_err_str,
		ResourceParser *p_res_parser, int p_depth) {
	// dictionary := '{' ( value ':' value ( ',' value ':' value )* ','? )? '}'
	while (true) {
		// The '{' is already consumed. Each round starts at a key or at the closing bracket, and
		// because a comma leads back here, a trailing comma before '}' is accepted.
		Token token;
		Error err = next_token_within(p_stream, token, r_line, r_err_str, "dictionary");
		if (err != OK) {
			return err;
		}
		if (token.type == TK_CURLY_BRACKET_CLOSE) {
			return OK;
		}
		Variant key;
		// Any value may be a key, containers included, so keys count towards the nesting depth
		// just as values do.
		err = _parse_value(token, key, p_stream, r_line, r_err_str, p_res_parser, p_depth + 1);
		if (err != OK) {
			return err;
		}
		err = next_token_within(p_stream, token, r_line, r_err_str, "dictionary");
		if (err != OK) {
			return err;
		}
		if (token.type != TK_COLON) {
			r_err_str = "Expected ':'";
			return ERR_PARSE_ERROR;
		}
		err = next_token_within(p_stream, token, r_line, r_err_str, "dictionary");
		if (err != OK) {
			return err;
		}
		Variant value;
		err = _parse_value(token, value, p_stream, r_line, r_err_str, p_res_parser, p_depth + 1);
		if (err != OK) {
			return err;
		}
		// A repeated key keeps the last value read.
		r_dict[key] = value;
		err = next_token_within(p_stream, token, r_line, r_err_str, "dictionary");
		if (err != OK) {
			return err;
		}
		if (token.type == TK_CURLY_BRACKET_CLOSE) {
			return OK;
		}
		if (token.type != TK_COMMA) {
			r_err_str = "Expected '}' or ','";
			return ERR_PARSE_ERROR;
		}
	}
}

Error VariantParser::_parse_array(Array &r_array, Stream *p_stream, int &r_line, String &r_err_str,
		ResourceParser *p_res_parser, int p_depth) {
	// array := '[' ( value ( ',' value )* ','? )? ']'
	while (true) {
		// Same shape as the dictionary loop: the '[' is consumed, and the check at the top covers
		// both the empty array and a trailing comma.
		Token token;
		Error err = next_token_within(p_stream, token, r_line, r_err_str, "array");
		if (err != OK) {
			return err;
		}
		if (token.type == TK_BRACKET_CLOSE) {
			return OK;
		}
		Variant value;
		err = _parse_value(token, value, p_stream, r_line, r_err_str, p_res_parser, p_depth + 1);
		if (err != OK) {
			return err;
		}
		// On a later error r_array keeps the items read so far; _parse_value drops it then and
		// never hands out a partial array.
		r_array.push_back(value);
		err = next_token_within(p_stream, token, r_line, r_err_str, "array");
		if (err != OK) {
			return err;
		}
		if (token.type == TK_BRACKET_CLOSE) {
			return OK;
		}
		if (token.type != TK_COMMA) {
			r_err_str = "Expected ','";
			return ERR_PARSE_ERROR;
		}
	}
}

static Error _expect(VariantParser::Stream *p_stream, VariantParser::TokenType p_type, const char *p_message, int &r_line,
		String &r_err_str) {
	// The token is consumed whether it matches or not, so this suits only places where one token
	// type is possible.
	VariantParser::Token token;
	Error err = VariantParser::get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != p_type) {
		r_err_str = p_message;
		return ERR_PARSE_ERROR;
	}
	return OK;
}

Error VariantParser::_parse_identifier(const String &p_id, Variant &r_value, Stream *p_stream, int &r_line,
		String &r_err_str, ResourceParser *p_res_parser, int p_depth) {
	// Names are compared exactly, case included. The stream stands right after the name, and each
	// branch reads its own parentheses.
	if (p_id == "true") {
		r_value = true;
		return OK;
	}
	if (p_id == "false") {
		r_value = false;
		return OK;
	}
	if (p_id == "null" || p_id == "nil") {
		r_value = Variant();
		return OK;
	}

	for (const ConstructorRow &row : constructor_rows) {
		if (p_id != row.name && !(row.alias && p_id == row.alias)) {
			continue;
		}
		// Wide enough for the largest row, Transform with 12 numbers.
		real_t args[12];
		int count = 0;
		Error err = parse_number_list(p_stream, r_line, r_err_str, [&](const Variant &p_num) {
			// Surplus numbers are counted but not stored, which keeps the writes inside the buffer
			// while the count check below still sees that there were too many.
			if (count < 12) {
				args[count] = number_to_real(p_num);
			}
			count++;
		});
		if (err != OK) {
			return err;
		}
		// Past this check every slot that build_constructed reads for this type has been filled.
		if (count != row.count) {
			r_err_str = "Expected " + itos(row.count) + " arguments for constructor";
			return ERR_PARSE_ERROR;
		}
		r_value = build_constructed(row.type, args);
		return OK;
	}

	if (p_id == "NodePath") {
		Error err = _expect(p_stream, TK_PARENTHESIS_OPEN, "Expected '('", r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		Token token;
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (token.type != TK_STRING) {
			r_err_str = "Expected string as argument for NodePath()";
			return ERR_PARSE_ERROR;
		}
		NodePath path = String(token.value);
		err = _expect(p_stream, TK_PARENTHESIS_CLOSE, "Expected ')'", r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		// Assigned only after the closing parenthesis, so a malformed path leaves r_value alone.
		r_value = path;
		return OK;
	}

	if (p_id == "RID") {
		// RIDs do not survive text: "RID()" (what the writer writes) is the null RID,
		// "RID( n )" stands for the number n.
		Error err = _expect(p_stream, TK_PARENTHESIS_OPEN, "Expected '('", r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		Token token;
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (token.type == TK_PARENTHESIS_CLOSE) {
			r_value = RID();
			return OK;
		}
		if (token.type != TK_NUMBER) {
			r_err_str = "Expected number as argument";
			return ERR_PARSE_ERROR;
		}
		Variant number = token.value;
		err = _expect(p_stream, TK_PARENTHESIS_CLOSE, "Expected ')'", r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		r_value = number;
		return OK;
	}

	if (p_id == "Object") {
		return _parse_object(r_value, p_stream, r_line, r_err_str, p_res_parser, p_depth);
	}

	if (p_id == "Resource" || p_id == "ExtResource" || p_id == "SubResource") {
		return _parse_resource(p_id, r_value, p_stream, r_line, r_err_str, p_res_parser);
	}

	if (p_id == "InputEvent") {
		return _parse_input_event(r_value, p_stream, r_line, r_err_str);
	}

	if (p_id == "PoolByteArray" || p_id == "ByteArray") {
		PoolByteArray pool;
		Error err = parse_number_list(p_stream, r_line, r_err_str, [&](const Variant &p_num) {
			// Numbers outside 0 to 255 keep their low eight bits: 256 is stored as 0 and -1 as
			// 255.
			pool.push_back(uint8_t(number_to_int(p_num)));
		});
		if (err != OK) {
			return err;
		}
		r_value = pool;
		return OK;
	}
	if (p_id == "PoolIntArray" || p_id == "IntArray") {
		PoolIntArray pool;
		Error err = parse_number_list(p_stream, r_line, r_err_str, [&](const Variant &p_num) {
			pool.push_back(int(number_to_int(p_num)));
		});
		if (err != OK) {
			return err;
		}
		r_value = pool;
		return OK;
	}
	if (p_id == "PoolRealArray" || p_id == "FloatArray") {
		PoolRealArray pool;
		Error err = parse_number_list(p_stream, r_line, r_err_str, [&](const Variant &p_num) {
			// Kept at real_t precision, the same precision the writer prints for this pool.
			pool.push_back(number_to_real(p_num));
		});
		if (err != OK) {
			return err;
		}
		r_value = pool;
		return OK;
	}
	if (p_id == "PoolVector2Array" || p_id == "Vector2Array") {
		return parse_vector_pool<Vector2, 2>(p_stream, r_line, r_err_str, r_value);
	}
	if (p_id == "PoolVector3Array" || p_id == "Vector3Array") {
		return parse_vector_pool<Vector3, 3>(p_stream, r_line, r_err_str, r_value);
	}
	if (p_id == "PoolColorArray" || p_id == "ColorArray") {
		return parse_vector_pool<Color, 4>(p_stream, r_line, r_err_str, r_value);
	}
	if (p_id == "PoolStringArray" || p_id == "StringArray") {
		// '(' ( string ( ',' string )* )? ')'
		Error err = _expect(p_stream, TK_PARENTHESIS_OPEN, "Expected '('", r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		PoolStringArray pool;
		// True until the first string is read; it permits "()" but makes a comma without a
		// following string an error.
		bool first = true;
		while (true) {
			Token token;
			err = get_token(p_stream, token, r_line, r_err_str);
			if (err != OK) {
				return err;
			}
			if (first && token.type == TK_PARENTHESIS_CLOSE) {
				break;
			}
			if (token.type != TK_STRING) {
				r_err_str = "Expected string";
				return ERR_PARSE_ERROR;
			}
			pool.push_back(token.value);
			first = false;
			err = get_token(p_stream, token, r_line, r_err_str);
			if (err != OK) {
				return err;
			}
			if (token.type == TK_PARENTHESIS_CLOSE) {
				break;
			}
			if (token.type != TK_COMMA) {
				r_err_str = "Expected ',' or ')'";
				return ERR_PARSE_ERROR;
			}
		}
		r_value = pool;
		return OK;
	}

	r_err_str = "Unexpected identifier: '" + p_id + "'.";
	return ERR_PARSE_ERROR;
}

Error VariantParser::_parse_value(Token &p_token, Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str,
		ResourceParser *p_res_parser, int p_depth) {
	// Bounds the recursion, so deeply nested text ends in an error and not in a stack overflow.
	// The outermost value has depth 0. Objects arrive as identifiers and are checked in
	// _parse_object, and Writer::write counts the same way against the same limit.
	bool container = p_token.type == TK_CURLY_BRACKET_OPEN || p_token.type == TK_BRACKET_OPEN;
	if (container && p_depth > MAX_NESTING) {
		r_err_str = "Values nested too deep";
		return ERR_PARSE_ERROR;
	}
	switch (p_token.type) {
		case TK_CURLY_BRACKET_OPEN: {
			Dictionary d;
			// Filled in a local and assigned on success, so a container that fails halfway never
			// reaches the caller.
			Error err = _parse_dictionary(d, p_stream, r_line, r_err_str, p_res_parser, p_depth);
			if (err != OK) {
				return err;
			}
			r_value = d;
			return OK;
		}
		case TK_BRACKET_OPEN: {
			Array a;
			Error err = _parse_array(a, p_stream, r_line, r_err_str, p_res_parser, p_depth);
			if (err != OK) {
				return err;
			}
			r_value = a;
			return OK;
		}
		case TK_STRING:
		case TK_NUMBER:
		case TK_COLOR:
			// These tokens already carry their finished value; the tokenizer did the conversion.
			r_value = p_token.value;
			return OK;
		case TK_IDENTIFIER:
			return _parse_identifier(p_token.value, r_value, p_stream, r_line, r_err_str, p_res_parser, p_depth);
		default:
			// Closing brackets, separators and the end of the text come here, which is also how an
			// assignment with nothing after the '=' is reported.
			r_err_str = String("Expected value, got ") + get_token_name(p_token.type) + ".";
			return ERR_PARSE_ERROR;
	}
}

Error VariantParser::parse_value(Token &p_token, Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str,
		ResourceParser *p_res_parser) {
	// Every call from outside starts a fresh nesting count; the recursive functions use
	// _parse_value directly so that theirs carries on.
	return _parse_value(p_token, r_value, p_stream, r_line, r_err_str, p_res_parser, 0);
}

// Reads a single value and leaves the rest of the stream unread. r_err_line is advanced from
// whatever the caller put in, so it should hold the number of the first line.
Error VariantParser::parse(Stream *p_stream, Variant &r_ret, String &r_err_str, int &r_err_line, ResourceParser *p_res_parser) {
	Token token;
	Error err = get_token(p_stream, token, r_err_line, r_err_str);
	if (err != OK) {
		return err;
	}
	// Text with nothing but blanks and comments is not a syntax error: it has its own code and no
	// message.
	if (token.type == TK_EOF) {
		return ERR_FILE_EOF;
	}
	return parse_value(token, r_ret, p_stream, r_err_line, r_err_str, p_res_parser);
}

// object := 'Object' '(' identifier ',' ( string ':' value ( ',' string ':' value )* ','? )? ')'
Error VariantParser::_parse_object(Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str,
		ResourceParser *p_res_parser, int p_depth) {
	// Checked here because _parse_value sees an object only as an identifier. Objects nest through
	// their properties, so they need the same bound as arrays and dictionaries.
	if (p_depth > MAX_NESTING) {
		r_err_str = "Values nested too deep";
		return ERR_PARSE_ERROR;
	}
	Error err = _expect(p_stream, TK_PARENTHESIS_OPEN, "Expected '('", r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	Token token;
	err = get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != TK_IDENTIFIER) {
		r_err_str = "Expected identifier with type of object";
		return ERR_PARSE_ERROR;
	}
	String type = token.value;
	// The policy belongs to the stream, so one reader can treat its sources differently. Under the
	// restricted policy only classes derived from Reference may be built.
	bool references_only = p_stream->object_policy == OBJECTS_REFERENCES_ONLY;
	// Refused before anything is built: constructing an object can have effects.
	if (references_only && !ClassDB::is_parent_class(type, "Reference")) {
		r_err_str = "Can't instance Object() of type: " + type;
		return ERR_PARSE_ERROR;
	}
	// can_instance is asked first, so an unknown or abstract class ends in the error below.
	Object *obj = ClassDB::can_instance(type) ? ClassDB::instance(type) : nullptr;
	if (!obj) {
		r_err_str = "Can't instance Object() of type: " + type;
		return ERR_PARSE_ERROR;
	}
	// The reference owns a counted object from here on; a plain one is freed on failure.
	REF ref = REF(Object::cast_to<Reference>(obj));
	// Second half of the restriction: the class name passed the check above, but the instance
	// itself must turn out to be a Reference too.
	if (references_only && ref.is_null()) {
		memdelete(obj);
		r_err_str = "Can't instance Object() of type: " + type;
		return ERR_PARSE_ERROR;
	}
	err = _parse_object_properties(obj, p_stream, r_line, r_err_str, p_res_parser, p_depth);
	if (err != OK) {
		// Only a plain object is deleted by hand. For a counted one the local reference drops it
		// on return, and deleting it here as well would free it twice.
		if (ref.is_null()) {
			memdelete(obj);
		}
		return err;
	}
	// A counted object is stored through its reference so that it outlives this function. A plain
	// one goes out as a bare pointer, and the receiver takes over its lifetime.
	if (ref.is_valid()) {
		r_value = ref;
	} else {
		r_value = obj;
	}
	return OK;
}

Error VariantParser::_parse_object_properties(Object *p_obj, Stream *p_stream, int &r_line, String &r_err_str,
		ResourceParser *p_res_parser, int p_depth) {
	// The comma after the class name is required even without properties, as in "Object(Node,)",
	// which is also what the writer produces.
	Error err = _expect(p_stream, TK_COMMA, "Expected ',' after object type", r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	// Set after each property. The loop takes one token per round, so a comma clears it and the
	// next round may see either another name or the closing parenthesis; a trailing comma is
	// accepted.
	bool need_comma = false;
	while (true) {
		Token token;
		err = next_token_within(p_stream, token, r_line, r_err_str, "Object()");
		if (err != OK) {
			return err;
		}
		if (token.type == TK_PARENTHESIS_CLOSE) {
			return OK;
		}
		if (need_comma) {
			if (token.type != TK_COMMA) {
				r_err_str = "Expected '}' or ','";
				return ERR_PARSE_ERROR;
			}
			need_comma = false;
			continue;
		}
		if (token.type != TK_STRING) {
			r_err_str = "Expected property name as string";
			return ERR_PARSE_ERROR;
		}
		// Copied out because the same token is reused for the colon and the value.
		String name = token.value;
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (token.type != TK_COLON) {
			r_err_str = "Expected ':'";
			return ERR_PARSE_ERROR;
		}
		err = next_token_within(p_stream, token, r_line, r_err_str, "Object()");
		if (err != OK) {
			return err;
		}
		// The value is read completely before it is set, but properties are applied one by one.
		// After a later error the object has some of them set, and _parse_object discards it.
		Variant value;
		err = _parse_value(token, value, p_stream, r_line, r_err_str, p_res_parser, p_depth + 1);
		if (err != OK) {
			return err;
		}
		// Text never attaches code: "script" is refused whatever the source.
		p_obj->set_skip_script(name, value);
		need_comma = true;
	}
}

Error VariantParser::_parse_resource(const String &p_id, Variant &r_value, Stream *p_stream, int &r_line,
		String &r_err_str, ResourceParser *p_res_parser) {
	Error err = _expect(p_stream, TK_PARENTHESIS_OPEN, "Expected '('", r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (p_res_parser) {
		// Each notation has its own callback, and any of them may be null; a missing one falls
		// through to loading by path below.
		ParseResourceFunc func = p_id == "Resource" ? p_res_parser->func : (p_id == "ExtResource" ? p_res_parser->ext_func : p_res_parser->sub_func);
		if (func) {
			REF res;
			// The opening parenthesis is already consumed, and nothing is expected after the
			// callback returns. It must therefore read its arguments and the closing parenthesis
			// itself.
			err = func(p_res_parser->userdata, p_stream, res, r_line, r_err_str);
			if (err != OK) {
				return err;
			}
			r_value = res;
			return OK;
		}
	}
	// Without a callback all three notations mean the same: a quoted path for the ResourceLoader.
	Token token;
	err = get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != TK_STRING) {
		r_err_str = "Expected string as argument for Resource().";
		return ERR_PARSE_ERROR;
	}
	String path = token.value;
	// The load happens before the closing parenthesis is checked, so a malformed end is reported
	// only after the resource was loaded.
	RES res = ResourceLoader::load(path);
	if (res.is_null()) {
		r_err_str = "Can't load resource at path: '" + path + "'.";
		return ERR_PARSE_ERROR;
	}
	err = _expect(p_stream, TK_PARENTHESIS_CLOSE, "Expected ')'", r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	r_value = res;
	return OK;
}

// Shared by every parser and null until set_key_name_lookup is called. Until then key names read
// as key 0, while numeric key codes work without it.
VariantParser::KeyNameLookup VariantParser::key_name_lookup = nullptr;

void VariantParser::set_key_name_lookup(KeyNameLookup p_lookup) {
	key_name_lookup = p_lookup;
}

// Reads one token that must be a number; its value goes to r_number.
static Error _expect_number(VariantParser::Stream *p_stream, const char *p_message, Variant &r_number, int &r_line, String &r_err_str) {
	// Works like _expect but hands the number on; r_number is left alone on failure.
	VariantParser::Token token;
	Error err = VariantParser::get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != VariantParser::TK_NUMBER) {
		r_err_str = p_message;
		return ERR_PARSE_ERROR;
	}
	r_number = token.value;
	return OK;
}

// The event classes come with the input layer; events are built by name, so a
// build without them reports the missing class instead of failing to link.
static Error _make_input_event(const char *p_class, const char *const *p_names, const Variant *p_values, int p_count,
		Variant &r_value, String &r_err_str) {
	// A class that cannot be instanced leaves obj null. The cast then yields null as well, and the
	// one check below covers both this case and a class that is not a Reference.
	Object *obj = ClassDB::can_instance(p_class) ? ClassDB::instance(p_class) : nullptr;
	REF ref = REF(Object::cast_to<Reference>(obj));
	if (ref.is_null()) {
		if (obj) {
			memdelete(obj);
		}
		r_err_str = String("Can't instance Object() of type: ") + p_class;
		return ERR_PARSE_ERROR;
	}
	// p_names and p_values run in parallel, p_count entries each. They are set as ordinary
	// properties by name, so the names must match those the event class registers.
	for (int i = 0; i < p_count; i++) {
		obj->set_skip_script(p_names[i], p_values[i]);
	}
	r_value = ref;
	return OK;
}

// input_event := 'InputEvent' '(' ( 'NONE' | 'KEY' ',' key ( ',' modifiers )? | 'MBUTTON' ',' number
//                | 'JBUTTON' ',' number | 'JAXIS' ',' number ',' number ) ')'
Error VariantParser::_parse_input_event(Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str) {
	Error err = _expect(p_stream, TK_PARENTHESIS_OPEN, "Expected '('", r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	Token token;
	err = get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != TK_IDENTIFIER) {
		r_err_str = "Expected identifier";
		return ERR_PARSE_ERROR;
	}
	String id = token.value;
	// NONE takes no arguments, so it is settled before the comma that the other kinds require.
	if (id == "NONE") {
		err = _expect(p_stream, TK_PARENTHESIS_CLOSE, "Expected ')'", r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		// The cast states which kind of null is meant: an object pointer, as the other kinds of
		// event also give an object.
		r_value = (Object *)nullptr;
		return OK;
	}
	// Tested before the comma is read, so an unknown kind is reported as such. It also means that
	// anything past the KEY and button branches below must be JAXIS.
	if (id != "KEY" && id != "MBUTTON" && id != "JBUTTON" && id != "JAXIS") {
		r_err_str = "Invalid input event type.";
		return ERR_PARSE_ERROR;
	}
	err = _expect(p_stream, TK_COMMA, "Expected ','", r_line, r_err_str);
	if (err != OK) {
		return err;
	}

	if (id == "KEY") {
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		int64_t key = 0;
		if (token.type == TK_IDENTIFIER) {
			// An unknown name is key 0, as the key-name table gives it.
			key = key_name_lookup ? key_name_lookup(String(token.value)) : 0;
		} else if (token.type == TK_NUMBER) {
			key = int64_t(token.value);
		} else {
			r_err_str = "Expected string or integer for keycode";
			return ERR_PARSE_ERROR;
		}
		bool mods[4] = { false, false, false, false }; // control, alt, shift, meta
		// This token is either the comma before the modifiers or already the closing parenthesis;
		// both paths meet at the check after the block.
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (token.type == TK_COMMA) {
			err = get_token(p_stream, token, r_line, r_err_str);
			if (err != OK) {
				return err;
			}
			if (token.type != TK_IDENTIFIER) {
				r_err_str = "Expected identifier with modifier flas";
				return ERR_PARSE_ERROR;
			}
			String flags = String(token.value).to_upper();
			const char letters[] = { 'C', 'A', 'S', 'M' };
			for (int i = 0; i < 4; i++) {
				// The letters may come in any order and case, and others are ignored. "InputEvent(
				// KEY, 65, sc )" sets control and shift and leaves alt and meta false. The order
				// of letters must match mods and the property names below.
				mods[i] = flags.find_char(CharType(letters[i])) >= 0;
			}
			err = get_token(p_stream, token, r_line, r_err_str);
			if (err != OK) {
				return err;
			}
		}
		if (token.type != TK_PARENTHESIS_CLOSE) {
			r_err_str = "Expected ')' or modifier flags.";
			return ERR_PARSE_ERROR;
		}
		const char *const names[] = { "scancode", "control", "alt", "shift", "meta" };
		const Variant values[] = { key, mods[0], mods[1], mods[2], mods[3] };
		return _make_input_event("InputEventKey", names, values, 5, r_value, r_err_str);
	}

	if (id == "MBUTTON" || id == "JBUTTON") {
		Variant index;
		err = _expect_number(p_stream, "Expected button index", index, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		err = _expect(p_stream, TK_PARENTHESIS_CLOSE, "Expected ')'", r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		const char *const names[] = { "button_index" };
		const Variant values[] = { int64_t(index) };
		return _make_input_event(id == "MBUTTON" ? "InputEventMouseButton" : "InputEventJoypadButton", names, values, 1, r_value, r_err_str);
	}

	// Only JAXIS gets this far. "InputEvent( JAXIS, 2, -1 )" gives axis 2 with axis_value -1.0.
	Variant axis;
	err = _expect_number(p_stream, "Expected axis index", axis, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	err = _expect(p_stream, TK_COMMA, "Expected ',' after axis index", r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	Variant sign;
	err = _expect_number(p_stream, "Expected axis sign", sign, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	err = _expect(p_stream, TK_PARENTHESIS_CLOSE, "Expected ')' for jaxis", r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	const char *const names[] = { "axis", "axis_value" };
	const Variant values[] = { int64_t(axis), double(sign) };
	return _make_input_event("InputEventJoypadMotion", names, values, 2, r_value, r_err_str);
}

// --- tags and lines --------------------------------------------------------------

// simple_tag := '[' ( '"' string '"' | any-but-']'* ) ']'
Error VariantParser::_parse_simple_tag(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag) {
	// The '[' is already consumed. This function reads characters and not tokens, so an unquoted
	// section name may contain spaces, slashes and other text the tokenizer would refuse.
	CharType c = p_stream->get_char();
	while (c != 0 && c < 33) {
		if (c == '\n') {
			r_line++;
		}
		c = p_stream->get_char();
	}
	if (c == '"') {
		// A quoted name keeps "]", edge spaces and everything else the writer quoted.
		Token token;
		// The opening quote was just read, which is the state _parse_string starts from; it also
		// does the decoding for byte streams.
		Error err = _parse_string(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		c = p_stream->get_char();
		while (c != 0 && c < 33) {
			if (c == '\n') {
				r_line++;
			}
			c = p_stream->get_char();
		}
		// After a quoted name only blanks may precede the bracket. A cut-off text is reported as
		// corrupt, any other character as a parse error.
		if (c != ']') {
			r_err_str = c == 0 ? "Unexpected EOF while parsing simple tag" : "Expected ']'";
			return c == 0 ? ERR_FILE_CORRUPT : ERR_PARSE_ERROR;
		}
		r_tag.name = token.value;
		return OK;
	}
	String name;
	while (true) {
		// Checked on every round, since a missing ']' would otherwise keep the loop running on the
		// zeros a stream gives at its end.
		if (c == 0) {
			r_err_str = "Unexpected EOF while parsing simple tag";
			return ERR_FILE_CORRUPT;
		}
		if (c == ']') {
			break;
		}
		if (c == '\n') {
			r_line++;
		}
		name += c;
		c = p_stream->get_char();
	}
	// Blanks inside the name stay and only the edges go: "[ my section ]" is named "my section",
	// and "[]" has an empty name.
	name = name.strip_edges();
	r_tag.name = p_stream->is_utf8() ? _decode_bytes(name) : name;
	return OK;
}

// fields := ( identifier '=' value )* ']'
Error VariantParser::_parse_tag_fields(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag,
		ResourceParser *p_res_parser) {
	// r_tag.name already holds the first identifier. One token is read ahead to see whether the
	// name goes on or the fields begin.
	Token token;
	Error err = get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	// name := identifier ( ( '.' | ':' ) identifier )*
	while (token.type == TK_PERIOD || token.type == TK_COLON) {
		String sep = token.type == TK_PERIOD ? "." : ":";
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (token.type != TK_IDENTIFIER) {
			r_err_str = "Expected Identifier";
			return ERR_PARSE_ERROR;
		}
		// The separator is kept, so the tag "[a.b:c x=1]" ends up with the name "a.b:c" and one
		// field.
		r_tag.name += sep + String(token.value);
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
	}
	// At the top of each round the token is the next unread one: the closing bracket or a field
	// name. Fields follow each other without commas.
	while (true) {
		if (token.type == TK_BRACKET_CLOSE) {
			return OK;
		}
		if (token.type == TK_EOF) {
			r_err_str = "Unexpected End of File while parsing tag: " + r_tag.name;
			return ERR_FILE_CORRUPT;
		}
		if (token.type != TK_IDENTIFIER) {
			r_err_str = "Expected Identifier";
			return ERR_PARSE_ERROR;
		}
		String id = token.value;
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (token.type != TK_EQUAL) {
			r_err_str = "Expected '='";
			return ERR_PARSE_ERROR;
		}
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
		if (token.type == TK_EOF) {
			r_err_str = "Unexpected End of File while parsing tag: " + r_tag.name;
			return ERR_FILE_CORRUPT;
		}
		Variant value;
		err = parse_value(token, value, p_stream, r_line, r_err_str, p_res_parser);
		if (err != OK) {
			return err;
		}
		// A field given twice keeps its last value.
		r_tag.fields[id] = value;
		err = get_token(p_stream, token, r_line, r_err_str);
		if (err != OK) {
			return err;
		}
	}
}

Error VariantParser::parse_tag(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, ResourceParser *p_res_parser,
		bool p_simple_tag) {
	// The caller may pass the same Tag again and again, so fields and name from the previous tag
	// must go first.
	r_tag.fields.clear();
	r_tag.name = "";
	Token token;
	Error err = get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != TK_BRACKET_OPEN) {
		r_err_str = "Expected '['";
		return ERR_PARSE_ERROR;
	}
	// The simple form has to branch off before the next get_token call, which would consume the
	// start of the name as a token.
	if (p_simple_tag) {
		return _parse_simple_tag(p_stream, r_line, r_err_str, r_tag);
	}
	err = get_token(p_stream, token, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (token.type != TK_IDENTIFIER) {
		r_err_str = "Expected identifier (tag name)";
		return ERR_PARSE_ERROR;
	}
	r_tag.name = token.value;
	return _parse_tag_fields(p_stream, r_line, r_err_str, r_tag, p_res_parser);
}

// line := ';' comment | tag | key '=' value
Error VariantParser::parse_tag_assign_eof(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, String &r_assign,
		Variant &r_value, ResourceParser *p_res_parser, bool p_simple_tag, bool *r_is_tag) {
	// One call handles one item. After OK, r_is_tag tells a tag, delivered in r_tag, from an
	// assignment, delivered in r_assign and r_value; ERR_FILE_EOF ends the caller's loop.
	r_assign = "";
	if (r_is_tag) {
		*r_is_tag = false;
	}
	String quoted; // the key text of a quoted key, already decoded
	String raw; // unquoted key characters (bytes for a file stream)
	while (true) {
		CharType c = p_stream->get_char();
		// A key that was started but never reached its '=' ends here like the plain end of the
		// text.
		if (c == 0) {
			return ERR_FILE_EOF;
		}
		if (c == ';') {
			while (true) {
				c = p_stream->get_char();
				if (c == 0) {
					return ERR_FILE_EOF;
				}
				if (c == '\n') {
					r_line++;
					break;
				}
			}
			continue;
		}
		// A bracket opens a tag only while no key text has been read; later it is an ordinary key
		// character, so "a[0]=1" assigns to "a[0]".
		if (c == '[' && quoted.empty() && raw.empty()) {
			// parse_tag expects to read the bracket itself.
			p_stream->unget_char(c);
			if (r_is_tag) {
				*r_is_tag = true;
			}
			return parse_tag(p_stream, r_line, r_err_str, r_tag, p_res_parser, p_simple_tag);
		}
		// Blanks and newlines are dropped wherever they stand in an unquoted key, not just around
		// it. A key that needs them has to be quoted.
		if (c < 33) {
			if (c == '\n') {
				r_line++;
			}
			continue;
		}
		if (c == '"') {
			// get_token needs the opening quote to recognise the string.
			p_stream->unget_char(c);
			Token token;
			Error err = get_token(p_stream, token, r_line, r_err_str);
			if (err != OK || token.type != TK_STRING) {
				r_err_str = "Error reading quoted string";
				return ERR_PARSE_ERROR;
			}
			quoted = token.value;
			// A quoted part replaces what was read before it, while text after it is appended at
			// the '=': the line "a b"c=1 gives the key "a bc".
			raw = "";
			continue;
		}
		if (c == '=') {
			// Only the raw part still needs decoding; the quoted part was decoded by
			// _parse_string, and a second pass could change it.
			r_assign = quoted + (p_stream->is_utf8() ? _decode_bytes(raw) : raw);
			Token token;
			Error err = get_token(p_stream, token, r_line, r_err_str);
			if (err != OK) {
				return err;
			}
			return parse_value(token, r_value, p_stream, r_line, r_err_str, p_res_parser);
		}
		// Nearly any character may be part of a key, such as '/' or '.', because the key never
		// goes through the tokenizer.
		raw += c;
	}
}

// --- writer ----------------------------------------------------------------------

static bool _reads_back(const char *p_text, double p_value, bool p_single) {
	// Goes through the same conversion as the reader, so the answer is what reading the text will
	// really give. For single precision the comparison is made after rounding to float, which is
	// what allows the short form "0.1".
	double back = _text_to_double(p_text, p_text + strlen(p_text));
	return p_single ? float(back) == float(p_value) : back == p_value;
}

String VariantWriter::real_to_text(double p_value, bool p_single) {
	// NaN and the infinities need words the tokenizer knows as numbers. They must be out of the
	// way before the read-back test, which a NaN would never pass, as it is not equal to itself.
	if (std::isnan(p_value)) {
		return "nan.0";
	}
	if (std::isinf(p_value)) {
		return p_value > 0 ? "inf.0" : "-inf.0";
	}
	if (p_value == 0.0) {
		return "0";
	}
	char buf[64];
	// Six significant digits suffice for many values, 0.5 for instance, and then this short form
	// is kept.
	snprintf(buf, sizeof(buf), "%lg", p_value);
	if (_reads_back(buf, p_value, p_single)) {
		return buf;
	}
	// The digit count of the shortest exact form, then printed in the "%lg" style.
	char shortest[64];
	std::to_chars_result res = p_single ? std::to_chars(shortest, shortest + sizeof(shortest), float(p_value), std::chars_format::scientific)
										: std::to_chars(shortest, shortest + sizeof(shortest), p_value, std::chars_format::scientific);
	// Counts the digits before the exponent. 1234567 fails with six digits as "1.23457e+06"; its
	// shortest form "1.234567e+06" has seven, and printing with that precision gives "1234567".
	int digits = 0;
	for (const char *p = shortest; p < res.ptr && *p != 'e'; p++) {
		if (*p >= '0' && *p <= '9') {
			digits++;
		}
	}
	// Starts at 7 because six digits just failed. The test is repeated for each precision, and 17
	// significant digits are enough to identify any double.
	for (int precision = MAX(digits, 7); precision <= 17; precision++) {
		snprintf(buf, sizeof(buf), "%.*lg", precision, p_value);
		if (_reads_back(buf, p_value, p_single)) {
			break;
		}
	}
	return buf;
}

// A raw zero would end the text when it is read back.
static String _escape_zeros(const String &p_text) {
	// Most strings have no zero, and they are returned without a copy being built.
	if (p_text.find_char(0) < 0) {
		return p_text;
	}
	String out;
	const CharType *s = p_text.ptr();
	int from = 0;
	for (int i = 0; i < p_text.length(); i++) {
		// Copies the run since the last zero in one piece, then the escape. The escape always has
		// four digits, so the characters after it cannot be mistaken for part of it.
		if (s[i] == 0) {
			out.append(s + from, i - from);
			out += "\\u0000";
			from = i + 1;
		}
	}
	out.append(s + from, p_text.length() - from);
	return out;
}

String VariantWriter::quote_string(const String &p_string) {
	return "\"" + _escape_zeros(p_string.c_escape_multiline()) + "\"";
}

// Same order of steps as quote_string, with c_escape in place of the multiline variant. The writer
// uses it for node paths and the items of string pools.
String VariantWriter::c_quote_string(const String &p_string) {
	return "\"" + _escape_zeros(p_string.c_escape()) + "\"";
}

namespace {

struct Writer {
	// Receives the text piece by piece in writing order; what the pieces form together is the
	// value's notation.
	VariantWriter::StoreStringFunc store;
	void *store_ud;
	// May be null. It is asked first for a referenced resource, and an empty answer passes the
	// choice on to write_object.
	VariantWriter::EncodeResourceFunc encode_res;
	void *encode_res_ud;

	void put(const String &p_text) { store(store_ud, p_text); }
	void put(const char *p_text) { store(store_ud, String(p_text)); }

	// Single precision, since the components are real_t: one holding the float nearest to 0.1
	// prints as "0.1" and not with the digits its double form would add.
	void put_real_list(const real_t *p_values, int p_count) {
		String s;
		for (int i = 0; i < p_count; i++) {
			if (i > 0) {
				s += ", ";
			}
			s += VariantWriter::real_to_text(p_values[i], true);
		}
		put(s);
	}

	template <class T>
	void put_int_pool(const char *p_opening, const PoolVector<T> &p_pool) {
		// p_opening includes the name and the parenthesis, and the whole pool goes to the sink as
		// a single piece.
		String s = p_opening;
		typename PoolVector<T>::Read r = p_pool.read();
		for (int i = 0; i < p_pool.size(); i++) {
			if (i > 0) {
				s += ", ";
			}
			s += itos(r[i]);
		}
		put(s + " )");
	}

	void put_constructed(const char *p_name, const real_t *p_values, int p_count) {
		put(String(p_name) + "( ");
		put_real_list(p_values, p_count);
		put(" )");
	}

	template <class T, int N>
	void put_pool(const char *p_name, const PoolVector<T> &p_pool) {
		// The components are written flat, with no mark between items: two Vector2 items give
		// "PoolVector2Array( 1, 2, 3, 4 )". parse_vector_pool regroups them by N, so N must be the
		// same on both sides.
		put(String(p_name) + "( ");
		int len = p_pool.size();
		typename PoolVector<T>::Read r = p_pool.read();
		for (int i = 0; i < len; i++) {
			if (i > 0) {
				put(", ");
			}
			real_t comps[N];
			for (int j = 0; j < N; j++) {
				comps[j] = r[i][j];
			}
			put_real_list(comps, N);
		}
		put(" )");
	}

	void write_object(const Variant &p_variant, int p_depth);
	void write(const Variant &p_variant, int p_depth);
};

void Writer::write_object(const Variant &p_variant, int p_depth) {
	// A null object, or one that has been freed since the value was made, comes out as null.
	Object *obj = p_variant.get_validated_object();
	if (!obj) {
		put("null");
		return;
	}
	// A resource is written in the first form available: the encoder's text, then its path, and
	// without either in full as an Object.
	if (obj->is_class("Resource")) {
		String text;
		if (encode_res && p_variant.is_ref()) {
			text = encode_res(encode_res_ud, REF(p_variant));
		}
		if (text.empty()) {
			String path = obj->get("resource_path");
			if (!path.empty()) {
				text = "Resource( " + VariantWriter::quote_string(path) + ")";
			}
		}
		if (!text.empty()) {
			put(text);
			return;
		}
	}
	// The comma is written even when no property follows, because the reader requires it after the
	// class name.
	put("Object(" + obj->get_class() + ",");
	List<PropertyInfo> props;
	obj->get_property_list(&props);
	bool first = true;
	for (const PropertyInfo &pi : props) {
		// Leaves out properties that are neither stored nor script variables; they would not be
		// wanted back on reading.
		if (!(pi.usage & (PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_SCRIPT_VARIABLE))) {
			continue;
		}
		if (!first) {
			put(",");
		}
		first = false;
		put(VariantWriter::quote_string(pi.name) + ":");
		// Properties may hold objects in turn, so the depth grows here; it stops objects that
		// refer to each other from recursing forever.
		write(obj->get(pi.name), p_depth + 1);
	}
	// The newline is only for readability; the tokenizer skips it.
	put(")\n");
}

void Writer::write(const Variant &p_variant, int p_depth) {
	Variant::Type type = p_variant.get_type();
	bool container = type == Variant::ARRAY || type == Variant::DICTIONARY || type == Variant::OBJECT;
	// An array that contains itself would recurse without end. The limit and the way of counting
	// are those of the reader, and null keeps the surrounding text readable.
	if (container && p_depth > VariantParser::MAX_NESTING) {
		ERR_PRINT("Max recursion reached"); // a cycle, or nesting the reader would refuse
		put("null");
		return;
	}
	switch (type) {
		case Variant::NIL:
			put("null");
			break;
		case Variant::BOOL:
			put(bool(p_variant) ? "true" : "false");
			break;
		case Variant::INT:
			put(itos(int64_t(p_variant)));
			break;
		case Variant::REAL: {
			String s = VariantWriter::real_to_text(double(p_variant), false);
			// Without a point or an exponent the text would read back as INT. So 3.0 turns from
			// "3" into "3.0", while "1e+20" and "inf.0" stay as they are.
			if (s.find_char('.') < 0 && s.find_char('e') < 0) {
				s += ".0";
			}
			put(s);
		} break;
		case Variant::STRING:
			put(VariantWriter::quote_string(p_variant));
			break;
		case Variant::VECTOR2: {
			Vector2 v = p_variant;
			real_t c[] = { v.x, v.y };
			put_constructed("Vector2", c, 2);
		} break;
		case Variant::RECT2: {
			Rect2 r = p_variant;
			real_t c[] = { r.position.x, r.position.y, r.size.x, r.size.y };
			put_constructed("Rect2", c, 4);
		} break;
		case Variant::VECTOR3: {
			Vector3 v = p_variant;
			real_t c[] = { v.x, v.y, v.z };
			put_constructed("Vector3", c, 3);
		} break;
		case Variant::TRANSFORM2D: {
			Transform2D m = p_variant;
			// The same pairing as in build_constructed: two numbers for each of the three
			// elements, in order.
			real_t c[] = { m.elements[0].x, m.elements[0].y, m.elements[1].x, m.elements[1].y, m.elements[2].x, m.elements[2].y };
			put_constructed("Transform2D", c, 6);
		} break;
		case Variant::PLANE: {
			Plane p = p_variant;
			real_t c[] = { p.normal.x, p.normal.y, p.normal.z, p.d };
			put_constructed("Plane", c, 4);
		} break;
		case Variant::QUAT: {
			Quat q = p_variant;
			real_t c[] = { q.x, q.y, q.z, q.w };
			put_constructed("Quat", c, 4);
		} break;
		case Variant::AABB: {
			::AABB b = p_variant;
			real_t c[] = { b.position.x, b.position.y, b.position.z, b.size.x, b.size.y, b.size.z };
			put_constructed("AABB", c, 6);
		} break;
		case Variant::BASIS: {
			Basis b = p_variant;
			real_t c[9];
			for (int i = 0; i < 9; i++) {
				// Row order, the inverse of the loop in build_constructed.
				c[i] = b.elements[i / 3][i % 3];
			}
			put_constructed("Basis", c, 9);
		} break;
		case Variant::TRANSFORM: {
			Transform t = p_variant;
			real_t c[12];
			for (int i = 0; i < 9; i++) {
				c[i] = t.basis.elements[i / 3][i % 3];
			}
			c[9] = t.origin.x;
			c[10] = t.origin.y;
			c[11] = t.origin.z;
			put_constructed("Transform", c, 12);
		} break;
		case Variant::COLOR: {
			Color col = p_variant;
			real_t c[] = { col.r, col.g, col.b, col.a };
			put_constructed("Color", c, 4);
		} break;
		case Variant::NODE_PATH:
			put("NodePath(" + VariantWriter::c_quote_string(String(NodePath(p_variant))) + ")");
			break;
		case Variant::_RID:
			// Handles do not survive text; this reads back as the null RID.
			put("RID()");
			break;
		case Variant::OBJECT:
			write_object(p_variant, p_depth);
			break;
		case Variant::DICTIONARY: {
			// Const, so that the lookups below use the reading operator and cannot add entries.
			const Dictionary dict = p_variant;
			Array keys = dict.keys();
			Vector<Variant> sorted;
			sorted.resize(keys.size());
			for (int i = 0; i < keys.size(); i++) {
				sorted.write(i) = keys[i];
			}
			// Sorted keys make the text independent of the order of insertion, so equal
			// dictionaries with sortable keys give the same text. In return the original order is
			// not kept when the text is read back.
			sorted.sort();
			put("{\n");
			for (int i = 0; i < sorted.size(); i++) {
				if (i > 0) {
					put(",\n");
				}
				// Keys are written like any other value, at the same depth the reader counts for
				// them.
				write(sorted[i], p_depth + 1);
				put(": ");
				write(dict[sorted[i]], p_depth + 1);
			}
			put("\n}");
		} break;
		case Variant::ARRAY: {
			Array arr = p_variant;
			put("[ ");
			for (int i = 0; i < arr.size(); i++) {
				if (i > 0) {
					put(", ");
				}
				write(arr[i], p_depth + 1);
			}
			put(" ]");
		} break;
		case Variant::POOL_BYTE_ARRAY: {
			put_int_pool("PoolByteArray( ", PoolByteArray(p_variant));
		} break;
		case Variant::POOL_INT_ARRAY: {
			put_int_pool("PoolIntArray( ", PoolIntArray(p_variant));
		} break;
		case Variant::POOL_REAL_ARRAY: {
			PoolRealArray pool = p_variant;
			put("PoolRealArray( ");
			PoolRealArray::Read r = pool.read();
			// The pool is contiguous, so its items go out as one list; the Read must stay alive
			// until this returns.
			put_real_list(r.ptr(), pool.size());
			put(" )");
		} break;
		case Variant::POOL_STRING_ARRAY: {
			PoolStringArray pool = p_variant;
			String s = "PoolStringArray( ";
			PoolStringArray::Read r = pool.read();
			for (int i = 0; i < pool.size(); i++) {
				if (i > 0) {
					s += ", ";
				}
				s += VariantWriter::c_quote_string(r[i]);
			}
			put(s + " )");
		} break;
		case Variant::POOL_VECTOR2_ARRAY:
			put_pool<Vector2, 2>("PoolVector2Array", p_variant);
			break;
		case Variant::POOL_VECTOR3_ARRAY:
			put_pool<Vector3, 3>("PoolVector3Array", p_variant);
			break;
		case Variant::POOL_COLOR_ARRAY:
			put_pool<Color, 4>("PoolColorArray", p_variant);
			break;
		default:
			ERR_PRINT("Unknown variant type");
			// Something has to be written in place of the value, or a container around it would
			// have a gap and no longer parse.
			put("null");
			break;
	}
}

// The sink behind write_to_string. p_ud must point to a String, and text is only appended to it.
Error store_to_string(void *p_ud, const String &p_string) {
	*static_cast<String *>(p_ud) += p_string;
	return OK;
}

} // namespace

Error VariantWriter::write(const Variant &p_variant, StoreStringFunc p_store_string_func, void *p_store_string_ud,
		EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud) {
	// The values are matched to Writer's members by position, so reordering the members means
	// changing this line too.
	Writer w{ p_store_string_func, p_store_string_ud, p_encode_res_func, p_encode_res_ud };
	w.write(p_variant, 0);
	return OK;
}

Error VariantWriter::write_to_string(const Variant &p_variant, String &r_string, EncodeResourceFunc p_encode_res_func,
		void *p_encode_res_ud) {
	// Cleared first, because the sink appends and would otherwise continue whatever the caller's
	// String held.
	r_string = String();
	return write(p_variant, store_to_string, &r_string, p_encode_res_func, p_encode_res_ud);
}

// No encoder is passed, so resources appear by their path, or written out in full when they have
// none.
String Variant::get_construct_string() const {
	String text;
	VariantWriter::write_to_string(*this, text);
	return text;
}
