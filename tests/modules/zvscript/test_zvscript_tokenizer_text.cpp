/*
 * Feeds short ZVScript sources to the text tokenizer and compares what comes out with written
 * tables of tokens, error messages and positions. The table tests for streams and errors flatten a
 * whole source into one string through scan, while the others keep a tokenizer and move it with
 * advance, asking for tokens by their offset from the current one. A tokenizer has to be given its
 * source with set_code before it is queried, and a second set_code starts it afresh. Misuse, such
 * as an offset outside the window, is checked by counting the reports an ErrorCapture collects.
 */
#include "modules/zvscript/zvscript_tokenizer_text.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;
typedef ZVScriptTokenizer T;

// Takes a std::string so that the length travels with the text: a source with a NUL in the middle
// reaches the tokenizer whole, and it is the tokenizer that stops there. The result ends with EOF,
// or with the error token if the scan fails.
static std::string scan(const std::string &p_source) {
	ZVScriptTokenizerText tt;
	tt.set_code(from_utf8(p_source));
	return token_stream(tt);
}

TEST(ZVScriptTokenizerText, TokenStreams) {
	setup();
	// Some rows show where a token ends rather than what it is. Only a lower-case x or e belongs
	// to a number, so 0XF is the int 0 followed by the identifier XF, and 1E5 is 1 followed by E5.
	// A point directly before a digit starts a float, so a.5 is the identifier a and then 0.5.
	struct Case {
		const char *source;
		const char *tokens;
	} cases[] = {
		{ "", "EOF" },
		{ "x = 1", "Identifier:x '=' Constant:int 1 EOF" },
		// Longest operator first.
		{ "a<<=b>>=c<=d>=e<<f>>g", "Identifier:a '<<=' Identifier:b '>>=' Identifier:c '<=' Identifier:d '>=' Identifier:e '<<' Identifier:f '>>' Identifier:g EOF" },
		{ "!= ! == = && &= & || |= | ^= ^ ~", "'!=' 'not' '==' '=' 'and' '&=' '&' 'or' '|=' '|' '^=' '^' '~' EOF" },
		{ "+= + -= -> - *= * /= / %= %", "'+=' '+' '-=' '->' '-' '*=' '*' '/=' '/' '%=' '%' EOF" },
		{ "()[]{},;?:$.", "'(' ')' '[' ']' '{' '}' ',' ';' '?' ':' '$' '.' EOF" },
		{ "and or not in", "'and' 'or' 'not' In EOF" },
		// Words: constants, types, functions, keywords, identifiers; case matters.
		{ "null true false", "Constant:null Constant:bool true Constant:bool false EOF" },
		{ "int Vector2 PoolColorArray Object", "Built-In Type:int Built-In Type:Vector2 Built-In Type:PoolColorArray Built-In Type:Object EOF" },
		{ "sin is_instance_valid len Color8", "Built-In Func:0 Built-In Func:81 Built-In Func:80 Built-In Func:75 EOF" },
		{ "remote slave puppet sync", "rpc puppet slave sync EOF" },
		{ "self PI TAU _ INF NAN _x Null", "Self PI TAU _ INF NAN Identifier:_x Identifier:Null EOF" },
		{ "if elif else for while break continue pass return match", "if elif else for while break continue pass return match EOF" },
		// Numbers in every form.
		{ "0x1F 0xe 0XF", "Constant:int 31 Constant:int 14 Constant:int 0 Identifier:XF EOF" },
		{ "1_000 .5 5.0 5 1e3 2e-3 1.5e+2", "Constant:int 1000 Constant:float 0.5 Constant:float 5 Constant:int 5 Constant:float 1000 Constant:float 0.002 Constant:float 150 EOF" },
		{ "x = 2-1", "Identifier:x '=' Constant:int 2 '-' Constant:int 1 EOF" },
		{ "-5", "'-' Constant:int 5 EOF" },
		{ "a.b a.5", "Identifier:a '.' Identifier:b Identifier:a Constant:float 0.5 EOF" },
		{ "1E5", "Constant:int 1 Identifier:E5 EOF" },
		// Strings and escapes.
		{ R"("a\tb" 'c\'d' "\u00e9\u00C9")", "Constant:String \"a\\tb\" Constant:String \"c\\'d\" Constant:String \"\xc3\xa9\xc3\x89\" EOF" },
		{ R"("\a\b\n\v\f\r\"\\\/")", "Constant:String \"\\a\\b\\n\\v\\f\\r\\\"\\\\/\" EOF" },
		{ "\"\"\"a\"b\"\"\"", "Constant:String \"a\\\"b\" EOF" },
		{ "\"\"\"a\nb\"\"\"", "Constant:String \"a\\nb\" EOF" },
		{ "@\"a/b\" @'c'", "Constant:NodePath \"a/b\" Constant:NodePath \"c\" EOF" },
		// Line breaks carry the next line's indentation; tabs and spaces count one each.
		{ "a\n\t  b", "Identifier:a '\\n':3 Identifier:b EOF" },
		{ "a\n\n  b", "Identifier:a '\\n':0 '\\n':2 Identifier:b EOF" },
		{ "a # comment\nb", "Identifier:a '\\n':0 Identifier:b EOF" },
		{ "a # comment at the end", "Identifier:a EOF" },
		{ "a \\\n   + b", "Identifier:a '+' Identifier:b EOF" },
		{ "a \\\r\n+ b", "Identifier:a '+' Identifier:b EOF" },
		{ "a\r\nb", "Identifier:a '\\n':0 Identifier:b EOF" },
		// A NUL ends the text; U+FFFF is the completion cursor, also inside a string.
		{ "a\xef\xbf\xbf", "Identifier:a Cursor EOF" },
		{ "\"ab\xef\xbf\xbf", "Constant:String \"ab\" Cursor EOF" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(scan(c.source), c.tokens) << c.source;
	}
	// NUL inside the text: not reachable through a C string above.
	EXPECT_EQ(scan(std::string("a\0b", 3)), "Identifier:a EOF");
}

TEST(ZVScriptTokenizerText, ScanErrors) {
	setup();
	// The wording tells at which stage a number was refused. In 0x1.2.3 the second point stops the
	// scan, so the message names the character; 0x1.5 is scanned to its end and then refused as a
	// whole, so the message quotes the full text.
	struct Case {
		const char *source;
		const char *message;
	} cases[] = {
		{ "@x", "Unexpected '@'" },
		{ "a ` b", "Unknown character" },
		{ "\xc3\xa9", "Unknown character" },
		{ "a \\ b", "Expected newline after '\\'." },
		{ "\"abc", "Unterminated String" },
		{ "\"abc\\", "Unterminated String" },
		{ "\"\"\"abc\"\"", "Unterminated String" },
		{ "\"ab\ncd\"", "Unexpected EOL at String." },
		{ "'ab\ncd'", "Unexpected EOL at String." },
		{ "\"\\u12\"", "Malformed hex constant in string" },
		{ "\"\\u12", "Unterminated String" },
		{ "\"\\q\"", "Invalid escape sequence" },
		{ "1.2.3", "Invalid numeric constant at '.'" },
		{ "1e5.0", "Invalid numeric constant at '.'" },
		{ "0x1.5", "Invalid numeric constant: 0x1.5" },
		{ "0x1.", "Invalid numeric constant: 0x1." },
		{ "0x1.2.3", "Invalid numeric constant at '.'" },
		{ "0x0x1", "Invalid numeric constant at 'x'" },
		{ "1x", "Invalid numeric constant at 'x'" },
		{ "1e2e3", "Invalid numeric constant at 'e'" },
		{ "x = 2e-3-1", "Invalid numeric constant at '-'" },
		{ "2e+3+1", "Invalid numeric constant at '-'" },
		{ "1.", "Invalid numeric constant: 1." },
		{ "0x", "Invalid numeric constant: 0x" },
		{ "1e", "Invalid numeric constant: 1e" },
	};
	for (const Case &c : cases) {
		const std::string tokens = scan(c.source);
		const std::string expected = std::string("Error:") + c.message;
		// Only the tail is compared, since valid tokens may come before the error, as the
		// identifier a does in the backquote row. The length is asserted first because the
		// unsigned subtraction below would wrap for a shorter string and substr would throw.
		ASSERT_GE(tokens.size(), expected.size()) << c.source;
		EXPECT_EQ(tokens.substr(tokens.size() - expected.size()), expected) << c.source;
	}

	// Once an error token is made, every later token is that error.
	ZVScriptTokenizerText tt;
	tt.set_code("a @b c d");
	EXPECT_EQ(tt.get_token(1), T::TK_ERROR);
	// Twelve steps go well past the three tokens on either side that can be looked at, so the
	// error must be produced again each time and not just be found in the buffer.
	for (int i = 0; i < 12; i++) {
		tt.advance();
		EXPECT_EQ(tt.get_token(), T::TK_ERROR);
		EXPECT_EQ(str(tt.get_token_error()), "Unexpected '@'");
	}
}

TEST(ZVScriptTokenizerText, LinesAndColumns) {
	setup();
	// Operators, words and newlines report where they start (a newline: the
	// new line, column 1); literals report the position after them.
	ZVScriptTokenizerText tt;
	tt.set_code("var x = 12\n\tif \"ab\":\n\"\"\"a\nbc\"\"\" y");
	struct Expected {
		T::Token token;
		int line, column;
	} expected[] = {
		{ T::TK_KW_VAR, 1, 1 },
		{ T::TK_IDENTIFIER, 1, 5 },
		{ T::TK_OP_ASSIGN, 1, 7 },
		{ T::TK_CONSTANT, 1, 11 },
		{ T::TK_NEWLINE, 2, 1 },
		{ T::TK_KW_IF, 2, 2 },
		{ T::TK_CONSTANT, 2, 9 },
		{ T::TK_COLON, 2, 9 },
		{ T::TK_NEWLINE, 3, 1 },
		{ T::TK_CONSTANT, 4, 6 },
		{ T::TK_IDENTIFIER, 4, 7 },
		{ T::TK_EOF, 4, 8 },
	};
	for (const Expected &e : expected) {
		EXPECT_EQ(tt.get_token(), e.token) << T::get_token_name(e.token);
		EXPECT_EQ(tt.get_token_line(), e.line) << T::get_token_name(e.token);
		EXPECT_EQ(tt.get_token_column(), e.column) << T::get_token_name(e.token);
		tt.advance();
	}
}

TEST(ZVScriptTokenizerText, RingWindow) {
	setup();
	ZVScriptTokenizerText tt;
	tt.set_code("a b c d e f g h i j");
	tt.advance(4); // current: e
	// With e current, offset -3 reaches back to b and offset 3 ahead to h. These are the widest
	// offsets allowed; the calls with 4 and -4 below each make a report and return an error value.
	for (int offset = -3; offset <= 3; offset++) {
		EXPECT_EQ(str(tt.get_token_identifier(offset)), std::string(1, char('e' + offset))) << offset;
	}

	ErrorCapture cap;
	EXPECT_EQ(tt.get_token(4), T::TK_ERROR);
	EXPECT_EQ(tt.get_token(-4), T::TK_ERROR);
	EXPECT_EQ(tt.get_token_line(4), -1);
	EXPECT_EQ(tt.get_token_column(-4), -1);
	EXPECT_EQ(cap.count(), 4u);

	// Wrong kind: a neutral value with a report.
	cap.clear();
	EXPECT_EQ(tt.get_token_constant().get_type(), Variant::NIL);
	EXPECT_EQ(tt.get_token_type(), Variant::NIL);
	// The current token is an identifier, so there is no function index to give. The tokenised
	// reader's tests refuse 82 as a function index, so it cannot pass for a real one.
	EXPECT_EQ(tt.get_token_built_in_func(), 82);
	EXPECT_EQ(tt.get_token_line_indent(), 0);
	EXPECT_EQ(str(tt.get_token_error()), "");
	EXPECT_EQ(cap.count(), 5u);

	cap.clear();
	tt.advance(0);
	EXPECT_EQ(cap.message(), "Condition ' p_amount <= 0 ' is true.");
	EXPECT_EQ(str(tt.get_token_identifier()), "e");

	// Past the end: EOF forever.
	tt.advance(20);
	// Only f to j follow e, so an advance of 20 runs far beyond the last token and must settle on
	// EOF.
	EXPECT_EQ(tt.get_token(), T::TK_EOF);
	EXPECT_EQ(tt.get_token(3), T::TK_EOF);
}

TEST(ZVScriptTokenizerText, SetCodeResets) {
	setup();
	ZVScriptTokenizerText tt;
	tt.set_code("@bad");
	EXPECT_EQ(tt.get_token(), T::TK_ERROR);
	// The error from the first source would otherwise repeat for ever, so set_code has to clear it
	// along with the position.
	tt.set_code("ok");
	EXPECT_EQ(token_stream(tt), "Identifier:ok EOF");
	EXPECT_EQ(tt.get_token_line(), 1);
}

TEST(ZVScriptTokenizer, Names) {
	setup();
	// The display name is not always the word written in the source, so these pairs are pinned one
	// by one; the word remote appears as rpc in the token streams above.
	EXPECT_STREQ(T::get_token_name(T::TK_KW_REMOTE), "rpc");
	EXPECT_STREQ(T::get_token_name(T::TK_KW_SLAVE), "puppet");
	EXPECT_STREQ(T::get_token_name(T::TK_KW_PUPPET), "slave");
	EXPECT_STREQ(T::get_token_name(T::TK_NEWLINE), "'\\n'");
	EXPECT_STREQ(T::get_token_name(T::TK_CURSOR), "Cursor");
	ErrorCapture cap;
	EXPECT_STREQ(T::get_token_name(T::Token(98)), "<error>");
	EXPECT_EQ(cap.count(), 1u);
}

TEST(ZVScriptTokenizer, Literals) {
	setup();
	struct Case {
		const char *source;
		// The second flag is the answer to the narrower question, asked with true: each row that
		// passes it passes the first as well, while if and self pass only the first.
		bool literal, variable_safe;
		// Having a text does not depend on the two flags: class_name and breakpoint fail both and
		// still give their names. The source ! gives "not" because it scans to the same token as
		// the word.
		const char *text; // nullptr: get_token_literal fails
	} cases[] = {
		{ "name", true, true, "name" },
		{ "onready", true, true, "onready" },
		{ "puppet", true, true, "puppet" },
		{ "slave", false, false, "slave" },
		{ "if", true, false, "if" },
		{ "self", true, false, "self" },
		{ "int", true, false, "int" },
		{ "Object", true, false, "Object" },
		{ "len", true, false, "len" },
		{ "in", true, false, "in" },
		{ "PI", true, false, "PI" },
		{ "_", true, false, "_" },
		{ "null", true, true, "null" },
		{ "false", true, true, "false" },
		{ "5", false, false, nullptr },
		{ "class_name", false, false, "class_name" },
		{ "breakpoint", false, false, "breakpoint" },
		{ "not", false, false, "not" },
		{ "!", false, false, "not" },
		{ "and", false, false, nullptr },
		{ "||", false, false, nullptr },
		{ "+", false, false, nullptr },
	};
	for (const Case &c : cases) {
		ZVScriptTokenizerText tt;
		tt.set_code(c.source);
		EXPECT_EQ(tt.is_token_literal(0, false), c.literal) << c.source;
		EXPECT_EQ(tt.is_token_literal(0, true), c.variable_safe) << c.source;
		// Created after the two is_token_literal calls, so the count covers get_token_literal
		// alone: one report when it fails, none when it succeeds.
		ErrorCapture cap;
		const StringName name = tt.get_token_literal();
		if (c.text) {
			EXPECT_EQ(str(name), c.text) << c.source;
			EXPECT_EQ(cap.count(), 0u) << c.source;
		} else {
			EXPECT_TRUE(name == StringName()) << c.source;
			EXPECT_EQ(cap.count(), 1u) << c.source;
		}
	}
}
