// JSON reader (a tokenizer over the text and one recursive function per value
// form) and printer (appending to one output string).
#include "core/io/json.h"

#include "core/list.h"

namespace {

// Kinds of token get_token can hand out. The order must match token_names, which parse_value
// indexes with these values, and TK_MAX must stay last because it gives that table its size.
enum TokenType {
	TK_CURLY_BRACKET_OPEN,
	TK_CURLY_BRACKET_CLOSE,
	TK_BRACKET_OPEN,
	TK_BRACKET_CLOSE,
	TK_IDENTIFIER,
	TK_STRING,
	TK_NUMBER,
	TK_COLON,
	TK_COMMA,
	TK_EOF,
	TK_MAX
};

const char *token_names[TK_MAX] = { "'{'", "'}'", "'['", "']'", "identifier", "string", "number", "':'", "','", "EOF" };

// Only identifiers, strings and numbers fill value. A Token reused for punctuation keeps its old
// value, so look at type first.
struct Token {
	TokenType type = TK_EOF;
	Variant value;
};

// Cursor over text owned by the caller, who must keep it alive while reading. idx is the next
// unread character. parse_value calls parse_array and parse_object, which call it back for each
// element. error is filled by fail() alone, so it stays empty while reading succeeds.
struct Reader {
	const CharType *text = nullptr;
	int len = 0;
	int idx = 0;
	int line = 0;
	String error;

	Error get_token(Token &r_token);
	Error parse_value(Token &p_token, Variant &r_value, int p_depth);
	Error parse_array(Array &r_array, int p_depth);
	Error parse_object(Dictionary &r_dict, int p_depth);

	// Outer levels pass the returned code up without touching the message, so the innermost
	// failure is the one reported.
	Error fail(const String &p_message) {
		error = p_message;
		return ERR_PARSE_ERROR;
	}
};

bool is_hex(CharType c) {
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(CharType c) {
	if (c >= '0' && c <= '9') {
		return int(c - '0');
	}
	if (c >= 'a' && c <= 'f') {
		return int(c - 'a') + 10;
	}
	return int(c - 'A') + 10;
}

bool is_ident_start(CharType c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Reads one token and leaves idx just past it. Punctuation and strings are settled in the switch;
// blanks, numbers and words fall through to the tests below it. At the end of the text it returns
// OK with TK_EOF, so a document cut off between tokens is noticed by the parser as an unexpected
// token.
Error Reader::get_token(Token &r_token) {
	while (idx < len) {
		CharType c = text[idx];
		switch (c) {
			case '\n':
				line++;
				idx++;
				continue;
			case '{': r_token.type = TK_CURLY_BRACKET_OPEN; idx++; return OK;
			case '}': r_token.type = TK_CURLY_BRACKET_CLOSE; idx++; return OK;
			case '[': r_token.type = TK_BRACKET_OPEN; idx++; return OK;
			case ']': r_token.type = TK_BRACKET_CLOSE; idx++; return OK;
			case ':': r_token.type = TK_COLON; idx++; return OK;
			case ',': r_token.type = TK_COMMA; idx++; return OK;
			case '"': {
				idx++;
				String str;
				while (true) {
					if (idx >= len) {
						return fail("Unterminated String");
					}
					CharType ch = text[idx];
					if (ch == '"') {
						idx++;
						break;
					}
					if (ch == '\\') {
						idx++;
						if (idx >= len) {
							return fail("Unterminated String");
						}
						CharType next = text[idx];
						// Starting from the character itself lets escaped quotes, backslashes and
						// slashes come out unchanged with no case of their own.
						CharType res = next;
						switch (next) {
							case 'b': res = 8; break;
							case 't': res = 9; break;
							case 'n': res = 10; break;
							case 'f': res = 12; break;
							case 'r': res = 13; break;
							case 'u': {
								res = 0;
								// Exactly four hex digits are required, shifted in from the left:
								// for 0041 res goes 0, 0, 4, 65, which is 'A'. idx ends on the
								// last digit, and the shared idx++ after the switch steps past it.
								for (int j = 0; j < 4; j++) {
									idx++;
									if (idx >= len || !is_hex(text[idx])) {
										return fail("Malformed hex constant in string");
									}
									res = (res << 4) | CharType(hex_value(text[idx]));
								}
							} break;
							default:
								break;
						}
						str += res;
						idx++;
						continue;
					}
					if (ch == '\n') {
						line++;
					}
					str += ch;
					idx++;
				}
				r_token.type = TK_STRING;
				r_token.value = str;
				return OK;
			}
			default:
				break;
		}
		if (c <= 32) {
			idx++;
			continue;
		}
		if (c == '-' || (c >= '0' && c <= '9')) {
			const CharType *end = nullptr;
			double number = String::to_double(text + idx, &end);
			// If the number parser consumed nothing, idx could not advance, so this must be an
			// error.
			if (!end || end <= text + idx) {
				return fail("Unexpected character.");
			}
			idx = int(end - text);
			r_token.type = TK_NUMBER;
			r_token.value = number;
			return OK;
		}
		// Words are read whole and judged later by parse_value, so a misspelt nul is reported by
		// name.
		if (is_ident_start(c)) {
			int from = idx;
			while (idx < len && (is_ident_start(text[idx]) || (text[idx] >= '0' && text[idx] <= '9'))) {
				idx++;
			}
			r_token.type = TK_IDENTIFIER;
			r_token.value = String(text + from, idx - from);
			return OK;
		}
		return fail("Unexpected character.");
	}
	r_token.type = TK_EOF;
	return OK;
}

// array := '[' ( value ( ',' value )* ','? )? ']'
Error Reader::parse_array(Array &r_array, int p_depth) {
	// Switches between expecting an element and expecting its separator. For [1,] the passes see
	// the 1, the comma and then the closing bracket, which is accepted in either state. [,] fails
	// because parse_value is handed the comma.
	bool need_comma = false;
	while (true) {
		Token token;
		Error err = get_token(token);
		if (err != OK) {
			return err;
		}
		if (token.type == TK_BRACKET_CLOSE) {
			return OK;
		}
		if (need_comma) {
			if (token.type != TK_COMMA) {
				return fail("Expected ','");
			}
			need_comma = false;
			continue;
		}
		Variant value;
		err = parse_value(token, value, p_depth + 1);
		if (err != OK) {
			return err;
		}
		r_array.push_back(value);
		need_comma = true;
	}
}

// object := '{' ( string ':' value ( ',' string ':' value )* ','? )? '}'
Error Reader::parse_object(Dictionary &r_dict, int p_depth) {
	bool need_comma = false;
	while (true) {
		Token token;
		Error err = get_token(token);
		if (err != OK) {
			return err;
		}
		if (token.type == TK_CURLY_BRACKET_CLOSE) {
			return OK;
		}
		if (need_comma) {
			if (token.type != TK_COMMA) {
				return fail("Expected '}' or ','");
			}
			need_comma = false;
			continue;
		}
		if (token.type != TK_STRING) {
			return fail("Expected key");
		}
		// The key is taken out first because the same token is reused for the colon and then for
		// the start of the value.
		Variant key = token.value;
		err = get_token(token);
		if (err != OK) {
			return err;
		}
		if (token.type != TK_COLON) {
			return fail("Expected ':'");
		}
		err = get_token(token);
		if (err != OK) {
			return err;
		}
		Variant value;
		err = parse_value(token, value, p_depth + 1);
		if (err != OK) {
			return err;
		}
		// A key that occurs twice keeps the later value: {"a":1,"a":2} gives 2.
		r_dict[key] = value;
		need_comma = true;
	}
}

// Turns a token already read into a value; containers read on from idx to their closing bracket.
// The depth test keeps deeply nested input from exhausting the stack. The outermost container has
// depth 0, so MAX_NESTING + 1 levels are accepted. r_value is written only on success.
Error Reader::parse_value(Token &p_token, Variant &r_value, int p_depth) {
	bool container = p_token.type == TK_CURLY_BRACKET_OPEN || p_token.type == TK_BRACKET_OPEN;
	if (container && p_depth > JSON::MAX_NESTING) {
		return fail("Values nested too deep");
	}
	switch (p_token.type) {
		case TK_CURLY_BRACKET_OPEN: {
			Dictionary d;
			Error err = parse_object(d, p_depth);
			if (err != OK) {
				return err;
			}
			r_value = d;
			return OK;
		}
		case TK_BRACKET_OPEN: {
			Array a;
			Error err = parse_array(a, p_depth);
			if (err != OK) {
				return err;
			}
			r_value = a;
			return OK;
		}
		case TK_IDENTIFIER: {
			String id = p_token.value;
			if (id == "true") {
				r_value = true;
			} else if (id == "false") {
				r_value = false;
			} else if (id == "null") {
				r_value = Variant();
			} else {
				return fail("Expected 'true','false' or 'null', got '" + id + "'.");
			}
			return OK;
		}
		case TK_NUMBER:
		case TK_STRING:
			r_value = p_token.value;
			return OK;
		default:
			return fail(String("Expected value, got ") + token_names[p_token.type]);
	}
}

void make_indent(String &r_out, const String &p_indent, int p_size) {
	for (int i = 0; i < p_size; i++) {
		r_out += p_indent;
	}
}

// Carries the settings of one print call through the recursion. indent is a reference, so the
// caller's string must outlive the Printer. end is the line break, empty in the compact layout,
// which lets the same code serve both layouts.
struct Printer {
	const String &indent;
	bool sort_keys;
	const char *colon;
	const char *end;

	// Elements go back through print() as Variants, so strings come out quoted and escaped. With a
	// tab as indent and p_cur 1, elements get two tabs and the closing bracket one.
	template <class T>
	void print_pool(String &r_out, const PoolVector<T> &p_pool, int p_cur) {
		int size = p_pool.size();
		r_out += "[";
		r_out += end;
		for (int i = 0; i < size; i++) {
			if (i > 0) {
				r_out += ",";
				r_out += end;
			}
			make_indent(r_out, indent, p_cur + 1);
			print(r_out, Variant(p_pool.get(i)), p_cur + 1);
		}
		r_out += end;
		make_indent(r_out, indent, p_cur);
		r_out += "]";
	}

	void print(String &r_out, const Variant &p_var, int p_cur) {
		Variant::Type type = p_var.get_type();
		if ((type == Variant::ARRAY || type == Variant::DICTIONARY) && p_cur > JSON::MAX_NESTING) {
			ERR_PRINT("Max recursion reached"); // a cycle, or nesting no reader would accept
			r_out += "null";
			return;
		}
		switch (type) {
			case Variant::NIL:
				r_out += "null";
				return;
			case Variant::BOOL:
				r_out += bool(p_var) ? "true" : "false";
				return;
			case Variant::INT:
				r_out += itos(int64_t(p_var));
				return;
			case Variant::REAL:
				r_out += rtos(double(p_var));
				return;
			case Variant::POOL_INT_ARRAY:
				print_pool(r_out, PoolIntArray(p_var), p_cur);
				return;
			case Variant::POOL_REAL_ARRAY:
				print_pool(r_out, PoolRealArray(p_var), p_cur);
				return;
			case Variant::POOL_STRING_ARRAY:
				print_pool(r_out, PoolStringArray(p_var), p_cur);
				return;
			case Variant::ARRAY: {
				Array a = p_var;
				r_out += "[";
				r_out += end;
				for (int i = 0; i < a.size(); i++) {
					if (i > 0) {
						r_out += ",";
						r_out += end;
					}
					make_indent(r_out, indent, p_cur + 1);
					print(r_out, a[i], p_cur + 1);
				}
				r_out += end;
				make_indent(r_out, indent, p_cur);
				r_out += "]";
				return;
			}
			case Variant::DICTIONARY: {
				const Dictionary d = p_var;
				List<Variant> keys;
				d.get_key_list(&keys);
				if (sort_keys) {
					keys.sort();
				}
				r_out += "{";
				r_out += end;
				bool first = true;
				for (const Variant &key : keys) {
					if (!first) {
						r_out += ",";
						r_out += end;
					}
					first = false;
					make_indent(r_out, indent, p_cur + 1);
					r_out += "\"";
					// JSON keys are strings, so an integer key 1 is written as "1" and reads back
					// as a string.
					r_out += String(key).json_escape();
					r_out += "\"";
					r_out += colon;
					print(r_out, d[key], p_cur + 1);
				}
				r_out += end;
				make_indent(r_out, indent, p_cur);
				r_out += "}";
				return;
			}
			// Strings end up here, and so does what has no JSON form, such as vectors or byte
			// pools; the latter therefore read back as strings.
			default:
				r_out += "\"";
				r_out += String(p_var).json_escape();
				r_out += "\"";
				return;
		}
	}
};

} // namespace

// The layout is decided once here: an empty indent gives {"a":1}, any other puts line breaks
// between elements and a space after the colon.
String JSON::print(const Variant &p_var, const String &p_indent, bool p_sort_keys) {
	Printer printer{ p_indent, p_sort_keys, p_indent.empty() ? ":" : ": ", p_indent.empty() ? "" : "\n" };
	String out;
	printer.print(out, p_var, 0);
	return out;
}

// r_ret is written only on success, while r_err_str and r_err_line are set either way: after
// success the message is empty and the line is where reading stopped. Empty text fails with
// "Expected value, got EOF".
Error JSON::parse(const String &p_json, Variant &r_ret, String &r_err_str, int &r_err_line) {
	Reader reader;
	reader.text = p_json.c_str();
	reader.len = p_json.length();
	Token token;
	Error err = reader.get_token(token);
	if (err == OK) {
		Variant value;
		err = reader.parse_value(token, value, 0);
		if (err == OK) {
			r_ret = value;
		}
	}
	r_err_str = reader.error;
	r_err_line = reader.line;
	return err;
}
