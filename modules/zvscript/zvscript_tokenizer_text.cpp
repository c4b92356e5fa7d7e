// The source-text scanner. Each `advance` scans exactly one token into the
// ring; a scanning error becomes a TK_ERROR token that repeats forever, so the
// parser reports it where it meets it and never reads past it.
#include "modules/zvscript/zvscript_tokenizer_text.h"

#include "core/math/math_defs.h"
#include "modules/zvscript/zvscript_functions.h"

#include <cstring>

// Turns script text into tokens that are read by offset from a current one. set_code must come
// first: it resets the text cursor, the position and the ring, then scans ahead; advance moves on
// by scanning more. _advance picks a path from the next character and leaves strings, numbers and
// words to their own scanners. Results reach the ring through _next_slot, which stamps them with
// the line and column of that moment, so a scanner that moves the column before emitting reports
// the end of its token, and one that moves it afterwards reports the start.
static inline bool _is_digit(CharType c) {
	return c >= '0' && c <= '9';
}

static inline bool _is_hex_digit(CharType c) {
	return _is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static inline bool _is_word_start(CharType c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static inline bool _is_word_char(CharType c) {
	return _is_word_start(c) || _is_digit(c);
}

// Expects a character that _is_hex_digit has accepted; others fall to the last return and give a
// meaningless number. For 'c' the result is 2 + 10 = 12.
static int _hex_value(CharType c) {
	if (c >= '0' && c <= '9') {
		return int(c - '0');
	}
	if (c >= 'a' && c <= 'f') {
		return int(c - 'a') + 10;
	}
	return int(c - 'A') + 10;
}

// Takes the slot at tk_rb_pos, overwriting the oldest record, and steps the index round the ring,
// so 8 is followed by 0. Payload fields of the earlier token are not cleared: an operator may sit
// in a record that still holds an old identifier. That is why the payload getters check the type
// first.
ZVScriptTokenizerText::TokenData &ZVScriptTokenizerText::_next_slot(Token p_type) {
	TokenData &tk = tk_rb[tk_rb_pos];
	tk.type = p_type;
	tk.line = line;
	tk.col = column;
	tk_rb_pos = (tk_rb_pos + 1) % TK_RB_SIZE;
	return tk;
}

void ZVScriptTokenizerText::_make_token(Token p_type) {
	_next_slot(p_type);
}

void ZVScriptTokenizerText::_make_newline(int p_indent) {
	TokenData &tk = _next_slot(TK_NEWLINE);
	tk.constant = p_indent;
}

void ZVScriptTokenizerText::_make_identifier(const StringName &p_identifier) {
	TokenData &tk = _next_slot(TK_IDENTIFIER);
	tk.identifier = p_identifier;
}

void ZVScriptTokenizerText::_make_built_in_func(int p_func) {
	TokenData &tk = _next_slot(TK_BUILT_IN_FUNC);
	tk.func = p_func;
}

void ZVScriptTokenizerText::_make_type(Variant::Type p_type) {
	TokenData &tk = _next_slot(TK_BUILT_IN_TYPE);
	tk.vtype = p_type;
}

void ZVScriptTokenizerText::_make_constant(const Variant &p_constant) {
	TokenData &tk = _next_slot(TK_CONSTANT);
	tk.constant = p_constant;
}

// Raises error_flag, after which _advance repeats this message instead of scanning. The line and
// column then stay put, so the repeats report the same position. Tokens scanned before the error
// remain readable in the ring.
void ZVScriptTokenizerText::_make_error(const String &p_error) {
	error_flag = true;
	last_error = p_error;
	TokenData &tk = _next_slot(TK_ERROR);
	tk.constant = p_error;
}

void ZVScriptTokenizerText::set_code(const String &p_code) {
	code = p_code;
	len = p_code.length();
	// The pointer is taken from the member, not the argument, so the text it points into is held
	// for as long as the scanner uses it.
	_code = code.c_str();
	code_pos = 0;
	line = 1;
	column = 1;
	tk_rb_pos = 0;
	error_flag = false;
	last_error = String();
	// Emptied records make a look behind the first token give TK_EMPTY rather than a token of the
	// previous text.
	for (int i = 0; i < TK_RB_SIZE; i++) {
		tk_rb[i] = TokenData();
	}
	// Five scans leave tk_rb_pos at 5, so offset 0 maps to slot (5 + 0 + 4) % 9 = 0, the first
	// token, and offset 3 to slot 3. This has to follow the resets above. An empty text fills all
	// five slots with TK_EOF.
	for (int i = 0; i < MAX_LOOKAHEAD + 1; i++) {
		_advance();
	}
}

// Strings: '...', "..." and """...""" (which may span lines); after '@' the
// text becomes a NodePath. The token carries the position after the literal.
void ZVScriptTokenizerText::_scan_string() {
	bool node_path = false;
	if (_char(code_pos) == '@') {
		node_path = true;
		code_pos++;
		column++;
	}
	enum Mode {
		SINGLE,
		DOUBLE,
		TRIPLE,
	};
	const CharType quote = _char(code_pos);
	Mode mode = quote == '\'' ? SINGLE : DOUBLE;
	// Offset of the next character from code_pos, which stays on the opening quote until the
	// literal is complete.
	int i = 1;
	// Two quotes with no third are an empty string: the mode stays DOUBLE and the second quote
	// closes it. The look ahead may pass the end of the text, where _char gives 0.
	if (mode == DOUBLE && _char(code_pos + 1) == '"' && _char(code_pos + 2) == '"') {
		mode = TRIPLE;
		i = 3;
	}

	String str;
	// Line and column advance as the literal is read; errors carry the
	// position where the literal began.
	int new_line = line;
	int new_column = column + i;
	while (true) {
		const CharType c = _char(code_pos + i);
		if (c == 0) {
			_make_error("Unterminated String");
			return;
		}
		if (mode == TRIPLE) {
			// One or two quotes inside a triple-quoted literal are plain text; three in a row
			// close it.
			if (c == '"' && _char(code_pos + i + 1) == '"' && _char(code_pos + i + 2) == '"') {
				i += 3;
				new_column += 3;
				break;
			}
		} else if (c == quote) {
			i++;
			new_column++;
			break;
		}
		if (c == '\n' && mode != TRIPLE) {
			_make_error("Unexpected EOL at String.");
			return;
		}
		if (c == 0xFFFF) {
			// A completion cursor ends the literal; the cursor is the next token.
			break;
		}
		// Both characters of an escape are consumed together, so the closing test above does not
		// see an escaped quote.
		if (c == '\\') {
			const CharType next = _char(code_pos + i + 1);
			CharType res = 0;
			switch (next) {
				case 0:
					_make_error("Unterminated String");
					return;
				case 'a':
					res = 7;
					break;
				case 'b':
					res = 8;
					break;
				case 't':
					res = 9;
					break;
				case 'n':
					res = 10;
					break;
				case 'v':
					res = 11;
					break;
				case 'f':
					res = 12;
					break;
				case 'r':
					res = 13;
					break;
				case '\'':
				case '"':
				case '\\':
				case '/':
					res = next;
					break;
				case 'u': {
					res = 0;
					for (int j = 0; j < 4; j++) {
						const CharType h = _char(code_pos + i + 2 + j);
						if (h == 0) {
							_make_error("Unterminated String");
							return;
						}
						if (!_is_hex_digit(h)) {
							_make_error("Malformed hex constant in string");
							return;
						}
						res = (res << 4) | CharType(_hex_value(h));
					}
					i += 4;
					new_column += 4;
				} break;
				default:
					_make_error("Invalid escape sequence");
					return;
			}
			str += res;
			i += 2;
			new_column += 2;
			continue;
		}
		if (c == '\n') {
			new_line++;
			new_column = 1;
		} else {
			new_column++;
		}
		str += c;
		i++;
	}

	// The position moves before the token is made. For "ab" in double quotes at column 5, i is 4
	// and the token reports column 9.
	code_pos += i;
	line = new_line;
	column = new_column;
	if (node_path) {
		_make_constant(NodePath(str));
	} else {
		_make_constant(str);
	}
}

// Numbers: decimal, hexadecimal ("0x"), with a period and/or an exponent, with
// '_' as a digit separator. A leading sign is never part of the literal.
void ZVScriptTokenizerText::_scan_number() {
	bool period_found = false;
	bool exponent_found = false;
	bool hexa_found = false;
	bool sign_found = false;

	String str;
	int i = 0;
	while (true) {
		const CharType c = _char(code_pos + i);
		if (c == '.') {
			if (period_found || exponent_found) {
				_make_error("Invalid numeric constant at '.'");
				return;
			}
			period_found = true;
		} else if (c == 'x') {
			if (hexa_found || str.length() != 1 || str[0] != '0') {
				_make_error("Invalid numeric constant at 'x'");
				return;
			}
			hexa_found = true;
		} else if (hexa_found && _is_hex_digit(c)) {
			// 'e' is a digit here, not an exponent.
		} else if (c == 'e') {
			if (exponent_found) {
				_make_error("Invalid numeric constant at 'e'");
				return;
			}
			exponent_found = true;
		} else if (_is_digit(c)) {
			// accepted
		} else if ((c == '-' || c == '+') && exponent_found) {
			if (sign_found) {
				_make_error("Invalid numeric constant at '-'");
				return;
			}
			sign_found = true;
		} else if (c == '_') {
			// A separator counts in i but is not copied: 1_000 gives the text 1000 with i at 5, so
			// the position still moves over all five characters.
			i++;
			continue;
		} else {
			break;
		}
		str += c;
		i++;
	}

	// The loop accepts unfinished literals, and the last character gives them away: "1." ends in a
	// period, "1e" in an 'e' and "0x" in an 'x', so all three are refused.
	const CharType last = str.empty() ? 0 : str[str.length() - 1];
	// A hexadecimal literal with a period has no value: refuse it whole rather
	// than read a wrong number from it.
	if (!(_is_digit(last) || (hexa_found && _is_hex_digit(last))) || (hexa_found && period_found)) {
		_make_error("Invalid numeric constant: " + str);
		return;
	}

	code_pos += i;
	column += i;
	// A period or an exponent makes the value a double, so 1e3 is 1000.0 and not an integer. 0x1F
	// gives 31.
	if (hexa_found) {
		_make_constant(int64_t(str.hex_to_int64(true)));
	} else if (period_found || exponent_found) {
		_make_constant(str.to_double());
	} else {
		_make_constant(int64_t(str.to_int64()));
	}
}

namespace {

// Every reserved word (null/true/false, types, functions, keywords) in one
// open-addressed table, so classifying a word costs one hash and a compare
// or two instead of a walk over all the word lists. No word is in two lists,
// so the lookup gives what searching them in order would.
class WordTable {
public:
	enum Kind : uint8_t {
		NONE,
		NULL_CONSTANT,
		TRUE_CONSTANT,
		FALSE_CONSTANT,
		TYPE,
		FUNCTION,
		KEYWORD,
	};
	struct Entry {
		const char *text = nullptr;
		int length = 0;
		Kind kind = NONE;
		int value = 0; // type code, function index or token kind
	};
	// Masking with SIZE - 1 replaces a modulo, which works for a power of two. Both probe loops
	// stop at a free slot, so the table must never fill up.
	static constexpr int SIZE = 512; // a power of two, well above the 159 words
	// Longer words are taken as identifiers without hashing. A reserved word above this length
	// would be stored but never found.
	static constexpr int MAX_LENGTH = 32;

private:
	Entry entries[SIZE];

	// Works on both char and CharType so that a stored word and the same word in the source hash
	// alike; this holds for ASCII. Overflow wraps, which is harmless for unsigned values.
	template <class C>
	static uint32_t _hash(const C *p_text, int p_length) {
		uint32_t h = 5381;
		for (int i = 0; i < p_length; i++) {
			h = h * 33 + uint32_t(p_text[i]);
		}
		return h;
	}

	// Linear probing: a taken slot sends the word to the next, with slot 511 followed by 0. "null"
	// hashes to slot 320 and, being added first, stays there. The text pointer is kept, not
	// copied, so the string must outlive the table.
	void _add(const char *p_text, Kind p_kind, int p_value) {
		const int length = int(strlen(p_text));
		uint32_t slot = _hash(p_text, length) & (SIZE - 1);
		while (entries[slot].text) {
			slot = (slot + 1) & (SIZE - 1);
		}
		entries[slot] = { p_text, length, p_kind, p_value };
	}

public:
	WordTable() {
		_add("null", NULL_CONSTANT, 0);
		_add("true", TRUE_CONSTANT, 0);
		_add("false", FALSE_CONSTANT, 0);
		for (int i = 0; ZVScriptTokenizer::_type_list[i].text; i++) {
			_add(ZVScriptTokenizer::_type_list[i].text, TYPE, ZVScriptTokenizer::_type_list[i].type);
		}
		for (int i = 0; i < ZVScriptFunctions::FUNC_MAX; i++) {
			_add(ZVScriptFunctions::get_func_name(ZVScriptFunctions::Function(i)), FUNCTION, i);
		}
		for (int i = 0; ZVScriptTokenizer::_keyword_list[i].text; i++) {
			_add(ZVScriptTokenizer::_keyword_list[i].text, KEYWORD, ZVScriptTokenizer::_keyword_list[i].token);
		}
	}

	// Follows the same probe path as _add and returns nullptr at the first free slot, which proves
	// the word is absent.
	const Entry *find(const CharType *p_word, int p_length) const {
		if (p_length > MAX_LENGTH) {
			return nullptr;
		}
		uint32_t slot = _hash(p_word, p_length) & (SIZE - 1);
		while (entries[slot].text) {
			const Entry &e = entries[slot];
			if (e.length == p_length) {
				int i = 0;
				while (i < p_length && CharType(uint8_t(e.text[i])) == p_word[i]) {
					i++;
				}
				if (i == p_length) {
					return &e;
				}
			}
			slot = (slot + 1) & (SIZE - 1);
		}
		return nullptr;
	}

	// The table is built once, on the first call, and shared by all scanners.
	static const WordTable &get() {
		static const WordTable table;
		return table;
	}
};

} // namespace

// Words: null/true/false, built-in types, built-in functions, keywords, then
// identifiers; case-sensitive, ASCII only.
void ZVScriptTokenizerText::_scan_word() {
	int i = 0;
	while (_is_word_char(_char(code_pos + i))) {
		i++;
	}
	const CharType *word = _code + code_pos;
	const WordTable::Entry *e = WordTable::get().find(word, i);
	// A word missing from the table has no entry and takes the default branch as an identifier.
	switch (e ? e->kind : WordTable::NONE) {
		case WordTable::NULL_CONSTANT:
			_make_constant(Variant());
			break;
		case WordTable::TRUE_CONSTANT:
			_make_constant(true);
			break;
		case WordTable::FALSE_CONSTANT:
			_make_constant(false);
			break;
		case WordTable::TYPE:
			_make_type(Variant::Type(e->value));
			break;
		case WordTable::FUNCTION:
			_make_built_in_func(e->value);
			break;
		case WordTable::KEYWORD:
			_make_token(Token(e->value));
			break;
		default:
			_make_identifier(StringName(String(word, i)));
			break;
	}
	// Moved after the token is made, so a word reports the column of its first character.
	code_pos += i;
	column += i;
}

void ZVScriptTokenizerText::_advance() {
	if (error_flag) {
		_make_error(last_error);
		return;
	}

	while (true) {
		// The cursor does not move at the end, so further calls keep giving TK_EOF.
		if (code_pos >= len) {
			_make_token(TK_EOF);
			return;
		}
		const CharType c = _code[code_pos];
		// Gives 0 after the last character, so the operator tests below need no bounds check.
		const CharType n = _char(code_pos + 1);
		// Emits a token of p_len characters at the current position.
		auto op = [this](Token p_type, int p_len) {
			_make_token(p_type);
			code_pos += p_len;
			column += p_len;
		};

		switch (c) {
			case 0:
				_make_token(TK_EOF);
				return;
			case ' ':
			case '\t':
			case '\r':
				code_pos++;
				column++;
				continue;
			case '#':
				// The comment text yields no token, but its line break does, through the fall into
				// the next case.
				while (code_pos < len && _code[code_pos] != '\n') {
					code_pos++;
					column++;
				}
				if (code_pos >= len) {
					_make_token(TK_EOF);
					return;
				}
				[[fallthrough]];
			case '\n': {
				code_pos++;
				line++;
				column = 1;
				// Counts spaces and tabs as one each without consuming them; the next call skips
				// them and so brings the column up to date. With two tabs before a word, the
				// newline token holds 2 and the word reports column 3. The newline token itself
				// carries the number of the line it opens.
				int indent = 0;
				while (true) {
					const CharType w = _char(code_pos + indent);
					if (w != ' ' && w != '\t') {
						break;
					}
					indent++;
				}
				_make_newline(indent);
				return;
			}
			case '\\': {
				// A backslash joins two lines: no newline token is made and the next line's
				// indentation is dropped. A carriage return may stand before the line break, but a
				// space there is an error.
				int i = 1;
				if (_char(code_pos + i) == '\r') {
					i++;
				}
				if (_char(code_pos + i) != '\n') {
					_make_error("Expected newline after '\\'.");
					return;
				}
				code_pos += i + 1;
				line++;
				column = 1;
				while (_char(code_pos) == ' ' || _char(code_pos) == '\t') {
					code_pos++;
					column++;
				}
				continue;
			}
			case '!':
				op(n == '=' ? TK_OP_NOT_EQUAL : TK_OP_NOT, n == '=' ? 2 : 1);
				return;
			case '%':
				op(n == '=' ? TK_OP_ASSIGN_MOD : TK_OP_MOD, n == '=' ? 2 : 1);
				return;
			case '&':
				if (n == '&') {
					op(TK_OP_AND, 2);
				} else if (n == '=') {
					op(TK_OP_ASSIGN_BIT_AND, 2);
				} else {
					op(TK_OP_BIT_AND, 1);
				}
				return;
			case '*':
				op(n == '=' ? TK_OP_ASSIGN_MUL : TK_OP_MUL, n == '=' ? 2 : 1);
				return;
			case '+':
				op(n == '=' ? TK_OP_ASSIGN_ADD : TK_OP_ADD, n == '=' ? 2 : 1);
				return;
			case '-':
				if (n == '=') {
					op(TK_OP_ASSIGN_SUB, 2);
				} else if (n == '>') {
					op(TK_ARROW, 2);
				} else {
					op(TK_OP_SUB, 1);
				}
				return;
			case '/':
				op(n == '=' ? TK_OP_ASSIGN_DIV : TK_OP_DIV, n == '=' ? 2 : 1);
				return;
			case '<':
				if (n == '=') {
					op(TK_OP_LESS_EQUAL, 2);
				} else if (n == '<') {
					// The longest operator wins, so "<<=" is one token and not a shift followed by
					// an assignment.
					if (_char(code_pos + 2) == '=') {
						op(TK_OP_ASSIGN_SHIFT_LEFT, 3);
					} else {
						op(TK_OP_SHIFT_LEFT, 2);
					}
				} else {
					op(TK_OP_LESS, 1);
				}
				return;
			case '=':
				op(n == '=' ? TK_OP_EQUAL : TK_OP_ASSIGN, n == '=' ? 2 : 1);
				return;
			case '>':
				if (n == '=') {
					op(TK_OP_GREATER_EQUAL, 2);
				} else if (n == '>') {
					if (_char(code_pos + 2) == '=') {
						op(TK_OP_ASSIGN_SHIFT_RIGHT, 3);
					} else {
						op(TK_OP_SHIFT_RIGHT, 2);
					}
				} else {
					op(TK_OP_GREATER, 1);
				}
				return;
			case '^':
				op(n == '=' ? TK_OP_ASSIGN_BIT_XOR : TK_OP_BIT_XOR, n == '=' ? 2 : 1);
				return;
			case '|':
				if (n == '|') {
					op(TK_OP_OR, 2);
				} else if (n == '=') {
					op(TK_OP_ASSIGN_BIT_OR, 2);
				} else {
					op(TK_OP_BIT_OR, 1);
				}
				return;
			case '~':
				op(TK_OP_BIT_INVERT, 1);
				return;
			case '(':
				op(TK_PAREN_OPEN, 1);
				return;
			case ')':
				op(TK_PAREN_CLOSE, 1);
				return;
			case '[':
				op(TK_BRACKET_OPEN, 1);
				return;
			case ']':
				op(TK_BRACKET_CLOSE, 1);
				return;
			case '{':
				op(TK_BRACE_OPEN, 1);
				return;
			case '}':
				op(TK_BRACE_CLOSE, 1);
				return;
			case ',':
				op(TK_COMMA, 1);
				return;
			case ';':
				op(TK_SEMICOLON, 1);
				return;
			case '?':
				op(TK_QUESTION_MARK, 1);
				return;
			case ':':
				op(TK_COLON, 1);
				return;
			case '$':
				op(TK_DOLLAR, 1);
				return;
			case '.':
				// ".5" is a number, while a period before anything but a digit stands alone.
				if (_is_digit(n)) {
					_scan_number();
				} else {
					op(TK_PERIOD, 1);
				}
				return;
			case 0xFFFF:
				op(TK_CURSOR, 1);
				return;
			case '"':
			case '\'':
				_scan_string();
				return;
			case '@':
				if (n == '"' || n == '\'') {
					_scan_string();
				} else {
					_make_error("Unexpected '@'");
				}
				return;
			default:
				if (_is_digit(c)) {
					_scan_number();
				} else if (_is_word_start(c)) {
					_scan_word();
				} else {
					_make_error("Unknown character");
				}
				return;
		}
	}
}

// Moving the current token on by one means scanning one more at the far end of the look ahead.
// Zero and negative amounts are refused, as the scanner cannot go back.
void ZVScriptTokenizerText::advance(int p_amount) {
	ERR_FAIL_COND(p_amount <= 0);
	for (int i = 0; i < p_amount; i++) {
		_advance();
	}
}

// Offsets run from -3 to 3; outside that range the answer is TK_ERROR, the same value a scanning
// error gives.
ZVScriptTokenizer::Token ZVScriptTokenizerText::get_token(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), TK_ERROR);
	return tk_rb[_slot(p_offset)].type;
}

int ZVScriptTokenizerText::get_token_line(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), -1);
	return tk_rb[_slot(p_offset)].line;
}

int ZVScriptTokenizerText::get_token_column(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), -1);
	return tk_rb[_slot(p_offset)].col;
}

// The reference points into the ring and not to a copy. For the current token, the fifth scan
// after this call overwrites it, so keep a copy if it must last longer.
const Variant &ZVScriptTokenizerText::get_token_constant(int p_offset) const {
	static const Variant nil;
	ERR_FAIL_COND_V(!_offset_ok(p_offset), nil);
	const TokenData &tk = tk_rb[_slot(p_offset)];
	ERR_FAIL_COND_V(tk.type != TK_CONSTANT, nil);
	return tk.constant;
}

StringName ZVScriptTokenizerText::get_token_identifier(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), StringName());
	const TokenData &tk = tk_rb[_slot(p_offset)];
	ERR_FAIL_COND_V(tk.type != TK_IDENTIFIER, StringName());
	return tk.identifier;
}

// FUNC_MAX signals failure, as it is one past the last function index.
int ZVScriptTokenizerText::get_token_built_in_func(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), ZVScriptFunctions::FUNC_MAX);
	const TokenData &tk = tk_rb[_slot(p_offset)];
	ERR_FAIL_COND_V(tk.type != TK_BUILT_IN_FUNC, ZVScriptFunctions::FUNC_MAX);
	return tk.func;
}

Variant::Type ZVScriptTokenizerText::get_token_type(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), Variant::NIL);
	const TokenData &tk = tk_rb[_slot(p_offset)];
	ERR_FAIL_COND_V(tk.type != TK_BUILT_IN_TYPE, Variant::NIL);
	return tk.vtype;
}

// The value is a count of characters, not of indentation levels; a token other than a newline
// gives 0.
int ZVScriptTokenizerText::get_token_line_indent(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), 0);
	const TokenData &tk = tk_rb[_slot(p_offset)];
	ERR_FAIL_COND_V(tk.type != TK_NEWLINE, 0);
	return int(tk.constant);
}

// Reads the message from the record itself and gives an empty string for tokens of another type.
String ZVScriptTokenizerText::get_token_error(int p_offset) const {
	ERR_FAIL_COND_V(!_offset_ok(p_offset), String());
	const TokenData &tk = tk_rb[_slot(p_offset)];
	ERR_FAIL_COND_V(tk.type != TK_ERROR, String());
	return tk.constant;
}
