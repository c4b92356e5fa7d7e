/*
 * Drives the ZVScript parser with source text and checks either the tree it builds or the exact
 * error text and position it reports. Valid scripts are compared through a text dump of the tree,
 * parsed once from source and once from tokenised bytes; invalid ones sit in tables that go
 * through one shared checker. Range loops are also executed by a small interpreter that walks the
 * parsed tree and records the values the loop body sees. Table cases get a fresh parser each, and
 * a test host, where one is used, is attached before parsing. Each test calls setup() first.
 */
#include "core/class_db.h"
#include "core/reference.h"
#include "modules/zvscript/zvscript_parser.h"
#include "modules/zvscript/zvscript_tokenizer_buffer.h"
#include "modules/zvscript/zvscript_tree_dump.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace zvscript_test;

// Every tests/modules/zvscript/parser/NAME.zv parses without error and dumps
// exactly as NAME.dump; the tokenised form of the script parses to the same
// tree. A new case is a new file pair. With ZAVEL_UPDATE_DUMPS=1 the dumps are
// rewritten from the current parser (review the diff before committing).
TEST(ZVScriptParser, Corpus) {
	setup();
	const std::vector<CorpusScript> scripts = corpus();
	// With an empty corpus the loop below would pass without checking anything, so that counts as
	// a failure.
	ASSERT_FALSE(scripts.empty());
	// Only the presence of the variable counts: any value, even 0, switches the rewriting on.
	const bool update = getenv("ZAVEL_UPDATE_DUMPS") != nullptr;
	// The scripts and global classes the corpus extends and names.
	TestHost host;
	// The sources are keyed by full resource path, and their nested classes give dotted names
	// something to resolve to.
	host.sources["res://actors/actor.zv"] = "class Base:\n\tclass Inner:\n\t\tpass\n";
	host.sources["res://other.zv"] = "extends Reference\n";
	host.sources["res://lib.zv"] = "class Widget:\n\tclass Part:\n\t\tpass\nclass Thing:\n\tpass\n";
	// The path has to match a key of the sources above, since a global class name leads only to a
	// path and not to a script text.
	host.global_classes["Lib"] = "res://lib.zv";
	for (const CorpusScript &script : scripts) {
		// One capture per script covers both parses below, so a report from either of them is
		// charged to the script that caused it.
		ErrorCapture cap;
		ZVScriptParser parser;
		parser.set_host(&host);
		const Error err = parser.parse(from_utf8(script.source), "res://corpus", false, "res://corpus/" + from_utf8(script.name) + ".zv");
		// A script that does not parse is recorded and skipped, and the remaining scripts still
		// run. The ASSERT checks further down behave differently: they end the whole test at the
		// first failure.
		if (err != OK) {
			ADD_FAILURE() << script.name << ": " << str(parser.get_error()) << " at " << parser.get_error_line() << ":" << parser.get_error_column();
			continue;
		}
		const std::string dump = str(ZVScriptTreeDump::dump(parser.get_parse_tree()));
		// Cuts the three characters of ".zv" and appends the new suffix, so "enum.zv" is paired
		// with "enum.dump". This relies on each corpus path ending in ".zv".
		const std::string dump_path = script.path.substr(0, script.path.size() - 3) + ".dump";
		// In update mode the file is written before it is read back below, so that comparison then
		// only shows that the write took effect; the byte-form check after it still tests the
		// parser.
		if (update) {
			ASSERT_TRUE(write_file(dump_path, dump)) << dump_path;
		}
		EXPECT_EQ(dump, read_file(dump_path)) << script.name;

		// The second route skips the text tokenizer at parse time. It is compared with the dump
		// just made and not with the file, so a difference here means that the two input forms
		// disagree.
		const Vector<uint8_t> bytes = ZVScriptTokenizerBuffer::parse_code_string(from_utf8(script.source));
		ASSERT_FALSE(bytes.empty()) << script.name;
		ZVScriptParser from_bytes;
		from_bytes.set_host(&host);
		ASSERT_EQ(from_bytes.parse_bytecode(bytes, "res://corpus", "res://corpus/" + from_utf8(script.name) + ".zv"), OK) << script.name;
		EXPECT_EQ(str(ZVScriptTreeDump::dump(from_bytes.get_parse_tree())), dump) << script.name;
		EXPECT_EQ(cap.count(), 0u) << script.name << ": " << cap.message();
	}
}

// One table row: the source, the exact error text and its 1-based position. A null message means
// the source has to parse, and line and column are then ignored.
struct ErrorCase {
	const char *source;
	const char *message;
	int line, column;
};

// With p_default_host the parser asks the engine itself; otherwise a TestHost,
// whose loader reports nothing.
static void check_errors(const ErrorCase *p_cases, size_t p_count, bool p_default_host = false) {
	// Host, capture and parser are rebuilt for each row, so no loaded file, report or parser state
	// carries over and the rows can be reordered freely.
	for (size_t i = 0; i < p_count; i++) {
		const ErrorCase &c = p_cases[i];
		TestHost host;
		ErrorCapture cap;
		ZVScriptParser parser;
		if (!p_default_host) {
			parser.set_host(&host);
		}
		const Error err = parser.parse(from_utf8(c.source), "res://t", false, "res://t/self.zv");
		// Rows without a message guard against errors that are too eager, such as rejecting a
		// method named load. They need nothing beyond a successful parse.
		if (!c.message) {
			EXPECT_EQ(err, OK) << c.source << ": " << str(parser.get_error());
			continue;
		}
		EXPECT_EQ(err, ERR_PARSE_ERROR) << c.source;
		// Text, line and column are separate EXPECT checks, so a single run shows every part of a
		// row that is off.
		EXPECT_EQ(str(parser.get_error()), c.message) << c.source;
		EXPECT_EQ(parser.get_error_line(), c.line) << c.source;
		EXPECT_EQ(parser.get_error_column(), c.column) << c.source;
		// Parse errors are the parser's result, never reports.
		EXPECT_EQ(cap.count(), 0u) << c.source << ": " << cap.message();
	}
}

// Errors in declarations at class level. The columns follow the token: in "class 5:" the 5 stands
// in column 7 but the error is at 8, just past the number, while in "extends Node foo" the error
// is at 14, the first letter of foo. When the ':' is missing, as in "func f()", the position is
// that of the last token, column 8. Duplicate names are reported at the second declaration, and
// the message carries the line of the first.
TEST(ZVScriptParser, ClassBodyErrors) {
	setup();
	const ErrorCase cases[] = {
		{ "extends Node\nextends Node", "'extends' already used for this class.", 2, 1 },
		{ "var a\nextends Node", "'extends' must be used before anything else.", 2, 1 },
		{ "extends 5", "'extends' constant must be a string.", 1, 10 },
		{ "extends (", "Invalid 'extends' syntax, expected string constant (path) and/or identifier (parent class).", 1, 9 },
		{ "extends \"a.zv\".", "Invalid 'extends' syntax, expected string constant (path) and/or identifier (parent class).", 1, 16 },
		{ "extends Node foo", "Expected end of statement after extends", 1, 14 },
		{ "class A:\n\tclass_name B", "'class_name' is only valid for the main class namespace.", 2, 2 },
		{ "class_name 5", "'class_name' syntax: 'class_name <UniqueName>'", 1, 13 },
		{ "class_name A \"icon.png\"", "Class icon must be separated by a comma.", 1, 24 },
		{ "class_name A, 5", "Optional parameter after 'class_name' must be a string constant file path to an icon.", 1, 16 },
		{ "tool\ntool", "tool used more than once", 2, 1 },
		{ "class 5:", "'class' syntax: 'class <Name>:' or 'class <Name> extends <BaseClass>:'", 1, 8 },
		{ "class A:\n\tpass\nclass A:\n\tpass", "Another class named 'A' already exists in this scope (at line 1).", 3, 7 },
		{ "const A = 1\nclass A:\n\tpass", "A constant named 'A' already exists in the outer class scope (at line1).", 2, 7 },
		{ "class A: 5", "Unexpected token: Constant:", 1, 11 },
		{ "class A\n", "':' expected at end of line.", 1, 7 },
		{ "class A:\npass", "Indented block expected.", 2, 1 },
		{ "static var x", "Expected 'func'.", 1, 8 },
		{ "func 5():", "Expected identifier after 'func' (syntax: 'func <identifier>([arguments]):' ).", 1, 7 },
		// Methods may take built-in function names, variables and keywords-as-names may not.
		{ "func load(path, original_path):\n\treturn self.load(path, original_path)", nullptr, 0, 0 },
		{ "func load():\n\tpass\nfunc load():\n\tpass", "Function 'load' already exists in this class (at line: 1).", 3, 6 },
		{ "func if():", "Expected identifier after 'func' (syntax: 'func <identifier>([arguments]):' ).", 1, 6 },
		{ "func String():", "Expected identifier after 'func' (syntax: 'func <identifier>([arguments]):' ).", 1, 6 },
		{ "var load", "Expected identifier for member variable name.", 1, 5 },
		{ "func f():\n\tpass\nfunc f():\n\tpass", "Function 'f' already exists in this class (at line: 1).", 3, 6 },
		{ "func f:", "Expected '(' after identifier (syntax: 'func <identifier>([arguments]):' ).", 1, 7 },
		{ "func f(a, 5):", "Expected identifier for argument.", 1, 12 },
		{ "func f(a: 5):", "Expected type for argument.", 1, 12 },
		{ "func f(a = 1, b):", "Default parameter expected.", 1, 16 },
		{ "func f(a b):", "Expected ',' or ')'.", 1, 10 },
		{ "static func _init():\n\tpass", "Constructor cannot be static.", 1, 20 },
		{ "func _init().():\n\tpass", "Parent constructor call found for a class without inheritance.", 1, 13 },
		{ "extends Node\nfunc _init().x:\n\tpass", "expected '(' for parent constructor arguments.", 2, 14 },
		{ "extends Node\nfunc _init().(1 2):\n\tpass", "Expected ',' or ')'.", 2, 18 },
		{ "func f() -> 5:", "Expected return type for function.", 1, 14 },
		{ "func f()", "':' expected at end of line.", 1, 8 },
		{ "func f():\npass", "Indented block expected.", 2, 1 },
		{ "signal 5", "Expected identifier after 'signal'.", 1, 9 },
		{ "signal s(5)", "Expected identifier in signal argument.", 1, 11 },
		{ "signal s(a b)", "Expected ',' or ')' after signal parameter identifier.", 1, 12 },
		{ "signal s x", "Expected end of statement (signal)", 1, 10 },
		{ "const 5 = 1", "Expected name (identifier) for constant.", 1, 8 },
		{ "const A: 5 = 1", "Expected type for class constant.", 1, 11 },
		{ "const A", "Constant expects assignment.", 1, 8 },
		{ "var x\nconst A = x", "Expected constant expression", 2, 7 },
		{ "const A = 1\nconst A = 2", "Constant 'A' already exists in this class (at line: 1).", 2, 7 },
		{ "var A\nconst A = 2", "A variable named 'A' already exists in this class (at line: 1).", 2, 7 },
		{ "const A = 1\nvar A", "Constant 'A' already exists in this class (at line: 1).", 2, 5 },
		{ "var a\nvar a", "Variable 'a' already exists in this class (at line: 1).", 2, 5 },
		{ "const A = 1 2", "Expected end of statement (constant)", 1, 14 },
		{ "enum {A, 5}", "Unexpected Constant, expected identifier", 1, 11 },
		{ "enum E A", "Expected '{' in enum declaration", 1, 8 },
		{ "enum {A", "Unexpected end of file.", 1, 8 },
		{ "enum {A = 1.5}", "Expected an int value for enum", 1, 14 },
		{ "var x = 1\nenum {A = x}", "Expected constant expression", 2, 12 },
		{ "enum {A} x", "Expected end of statement (enum)", 1, 10 },
		{ "enum {A, A}", "Constant 'A' already exists in this class (at line: 1).", 1, 11 },
		{ "const E = 1\nenum E {A}", "Constant 'E' already exists in this class (at line: 1).", 2, 6 },
		{ "onready 5", "Expected 'var'.", 1, 10 },
		{ "onready remote var x", "Expected 'var'.", 1, 9 },
		{ "export 5", "Expected 'var', 'onready', 'remote', 'master', 'puppet', 'sync', 'remotesync', 'mastersync', 'puppetsync'.", 1, 9 },
		{ "remote 5", "Expected 'var' or 'func'.", 1, 9 },
		{ "export remote func f():", "Expected 'var'.", 1, 15 },
		{ "onready\nvar x", "Expected 'var'.", 2, 1 },
		{ "var 5", "Expected identifier for member variable name.", 1, 6 },
		{ "var a: 5", "Expected type for class variable.", 1, 9 },
		{ "var n = $Label", "Use 'onready var n = get_node(..)' instead", 1, 9 },
		{ "var n = get_node(\"x\")", "Use 'onready var n = get_node(..)' instead", 1, 9 },
		{ "var x setget 5", "Expected identifier for setter function after 'setget'.", 1, 15 },
		{ "var x setget s, 5", "Expected identifier for getter function after ','.", 1, 18 },
		{ "var x 5", "Expected end of statement (var)", 1, 8 },
		{ "5", "Unexpected token: Constant:", 1, 2 },
		{ "foo", "Unexpected token: Identifier:foo", 1, 1 },
		{ "if x", "Unexpected token: if:", 1, 1 },
		{ "var a\n\tvar b", "Unexpected indent.", 2, 1 },
		{ "func f():\n\tpass\n\t\tpass", "Unexpected indent.", 3, 1 },
		{ "func f():\n\t\tpass\n\tpass", "Unindent does not match any outer indentation level.", 3, 1 },
		{ "class A:\n    var a\n  var b", "Unindent does not match any outer indentation level.", 3, 1 },
		{ "var x = @y", "Parse Error: Unexpected '@'", 1, 9 },
		{ "func f():\n\tx = \"abc", "Parse Error: Unterminated String", 2, 6 },
	};
	// The array decays to a pointer in the call, so its length is passed beside it; computing it
	// from the array means that a new row is counted without a further edit.
	check_errors(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(ZVScriptParser, ExportErrors) {
	setup();
	const ErrorCase cases[] = {
		{ "export var x", "Type-less export needs a constant expression assigned to infer type.", 1, 13 },
		{ "var y = 1\nexport var x = y", "Type-less export needs a constant expression assigned to infer type.", 2, 17 },
		{ "export var x = null", "Can't accept a null constant expression for inferring export type.", 1, 20 },
		{ "export var x: Foo", "Invalid export type. Only built-in and native resource types can be exported.", 1, 12 },
		{ "export(int, FLAGS 5) var x", "Expected ',' in bit flags hint.", 1, 20 },
		{ "export(int, FLAGS, 5) var x", "Expected a string constant in named bit flags hint.", 1, 21 },
		{ "export(int, FLAGS, \"A\" \"B\") var x", "Expected ')' or ',' in named bit flags hint.", 1, 27 },
		{ "export(int, \"A\" 5) var x", "Expected ')' or ',' in enumeration hint.", 1, 18 },
		{ "export(String, \"A\", 5) var x", "Expected a string constant in enumeration hint.", 1, 22 },
		{ "export(String, 5) var x", "Expected a string constant in enumeration hint.", 1, 17 },
		{ "export(float, EXP 1) var x", "Expected ')' or ',' in exponential range hint.", 1, 20 },
		{ "export(float, \"x\") var x", "Expected a range in numeric hint.", 1, 18 },
		{ "export(int, 1 2) var x", "Expected ',' or ')' in numeric range hint.", 1, 16 },
		{ "export(int, 1, \"a\") var x", "Expected a number as upper bound in numeric range hint.", 1, 19 },
		{ "export(int, 1, 2, \"s\") var x", "Expected a number as step in numeric range hint.", 1, 22 },
		{ "export(int, 1, 2, 3 4) var x", "Expected ')' or ',' after export hint.", 1, 22 },
		{ "export(float, EASE, 1) var x", "Expected ')' in hint.", 1, 19 },
		{ "export(String, DIR 5) var x", "Expected ')' or ',' in hint.", 1, 21 },
		{ "export(String, DIR, 5) var x", "Expected 'GLOBAL' after comma in directory hint.", 1, 22 },
		{ "export(String, DIR, GLOBAL) var x", "Global filesystem hints may only be used in tool scripts.", 1, 21 },
		{ "export(String, FILE, GLOBAL) var x", "Global filesystem hints may only be used in tool scripts.", 1, 22 },
		{ "export(String, FILE, 5) var x", "Expected 'GLOBAL' or string constant with filter", 1, 23 },
		{ "tool\nexport(String, FILE, GLOBAL, 5) var x", "Expected string constant with filter", 2, 31 },
		{ "export(String, FILE, \"*.png\" 5) var x", "Expected ')' in hint.", 1, 31 },
		{ "export(String, MULTILINE 5) var x", "Expected ')' in hint.", 1, 27 },
		{ "export(Color, 5) var x", "Color type hint expects RGB or RGBA as hints", 1, 16 },
		{ "export(Color, RGBX) var x", "Color type hint expects RGB or RGBA as hints", 1, 15 },
		{ "export(Vector2, 1) var x", "Type 'Vector2' can't take hints.", 1, 18 },
		{ "export(Object) var x", "Can't export raw object type.", 1, 8 },
		{ "export(null) var x", "Can't export null type.", 1, 12 },
		{ "export(5) var x", "Expected type for export.", 1, 9 },
		{ "var y\nexport(y) var x", "Expected a constant expression.", 2, 9 },
		{ "enum E {A}\nexport(E, 5) var x", "Expected 'FLAGS' after comma.", 2, 12 },
		{ "export(int, 1) 5", "Expected 'var', 'onready', 'remote', 'master', 'puppet', 'sync', 'remotesync', 'mastersync', 'puppetsync'.", 1, 17 },
	};
	check_errors(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(ZVScriptParser, StatementErrors) {
	setup();
	const ErrorCase cases[] = {
		{ "func f():\n\tvar 5", "Expected identifier for local variable name.", 2, 7 },
		{ "func f():\n\tvar a: 5", "Expected type for variable.", 2, 10 },
		{ "func f():\n\tvar a\n\tvar a", "Variable 'a' already defined in the scope (at line: 2).", 3, 6 },
		{ "func f():\n\tvar a\n\tif a:\n\t\tvar a", "Variable 'a' already defined in the scope (at line: 2).", 4, 7 },
		{ "func f():\n\tvar a 5", "Expected end of statement (var)", 2, 9 },
		{ "func f():\n\tif true", "':' expected at end of line.", 2, 5 },
		{ "func f():\n\tif true:\n\tpass", "Expected indented block after 'if'", 3, 1 },
		{ "func f():\n\tif true:\n\t\tpass\n\telif true:\n\tpass", "Expected indented block after 'elif'", 5, 1 },
		{ "func f():\n\tif true:\n\t\tpass\n\telse:\n\tpass", "Expected indented block after 'else'", 5, 1 },
		{ "func f():\n\twhile true:\n\tpass", "Expected indented block after 'while'", 3, 1 },
		{ "func f():\n\tfor 5 in x:", "identifier expected after 'for'", 2, 7 },
		{ "func f():\n\tfor i x:", "'in' expected after identifier", 2, 8 },
		{ "func f():\n\tfor i in x:\n\tpass", "Expected indented block after 'for'", 3, 1 },
		{ "func f():\n\tfor i in range(1, 2):\n\tpass", "Expected indented block after 'for'", 3, 1 },
		{ "func f():\n\tbreak 5", "Expected end of statement (break)", 2, 9 },
		{ "func f():\n\tcontinue 5", "Expected end of statement (continue)", 2, 12 },
		{ "func f():\n\treturn 1 2", "Expected end of statement after return expression.", 2, 12 },
		{ "func f():\n\tmatch x:\n\tpass", "Expected indented pattern matching block after 'match'", 3, 1 },
		{ "func f():\n\tmatch x: 1", "Expected indented pattern matching block after 'match'", 2, 12 },
		{ "func f():\n\tassert(true) 5", "Expected end of statement after assert.", 2, 16 },
		{ "func f():\n\tbreakpoint 5", "Expected end of statement after breakpoint.", 2, 14 },
		{ "func f():\n\tf() g()", "Expected end of statement after expression.", 2, 6 },
		{ "func f():\n\tpass 5", "Expected ';' or <NewLine>.", 2, 8 },
	};
	check_errors(cases, sizeof(cases) / sizeof(cases[0]));
}

// Errors in expressions, including those that appear while constants are folded. Operators on
// constants are checked during parsing, so 1 + "s" fails without being run. An out-of-range index
// such as [1][5] fails only where a constant is required; the same text in an ordinary assignment
// parses. In a dictionary, a = 0 and "a": 2 clash because the first form also makes the string "a"
// its key.
TEST(ZVScriptParser, ExpressionErrors) {
	setup();
	const ErrorCase cases[] = {
		{ "func f():\n\ta = (1", "Expected ')' in expression", 2, 8 },
		{ "func f():\n\t$", "Path expected after $.", 2, 3 },
		{ "func f():\n\t$A/", "Expected string constant or identifier after '$' or '/'.", 2, 5 },
		{ "func f():\n\tpreload(5)", "expected string constant as 'preload' argument.", 2, 11 },
		{ "func f():\n\tpreload(\"a.png\"", "Expected ')' after 'preload' path", 2, 17 },
		{ "func f():\n\tpreload(\"a.res\")", "Can't preload resource at path: res://t/a.res", 2, 17 },
		{ "func f():\n\tpreload(\"self.zv\")", "Can't preload itself (use 'get_script()').", 2, 19 },
		{ "func f():\n\tpreload", "Expected '(' after 'preload'", 2, 9 },
		{ "var x = yield()", "yield() can only be used inside function blocks.", 1, 9 },
		{ "func f():\n\tyield", "Expected '(' after 'yield'", 2, 7 },
		{ "func f():\n\tyield(a b)", "Expected ',' after first argument of 'yield'", 2, 10 },
		{ "func f():\n\tyield(a, b c)", "Expected ')' after second argument of 'yield'", 2, 13 },
		{ "static func f():\n\tself", "'self'' not allowed in static function or constant expression", 2, 2 },
		{ "const A = self", "'self'' not allowed in static function or constant expression", 1, 11 },
		{ "func f():\n\tVector2.(", "Built-in type constant or static function expected after '.'", 2, 10 },
		{ "func f():\n\tVector2.FOO", "Static constant  'FOO' not present in built-in type Vector2", 2, 10 },
		{ "func f():\n\t.x", "Expected '(' for parent function call.", 2, 4 },
		{ "func f():\n\ta = [1 2]", "',' or ']' expected", 2, 10 },
		{ "func f():\n\ta = [,]", "expression or ']' expected", 2, 7 },
		{ "func f():\n\ta = [1", "Unterminated array", 2, 8 },
		{ "func f():\n\ta = {1 2}", "':' expected", 2, 10 },
		{ "func f():\n\ta = {1:}", "value expected", 2, 9 },
		{ "func f():\n\ta = {:1}", "key or '}' expected", 2, 7 },
		{ "func f():\n\ta = {1:2 3}", "',' or '}' expected", 2, 12 },
		{ "func f():\n\ta = {1:2", "Unterminated dictionary", 2, 10 },
		{ "func f():\n\ta = {1: 0, 1: 2}", "Duplicate key found in Dictionary literal", 2, 17 },
		{ "func f():\n\ta = {a = 0, \"a\": 2}", "Duplicate key found in Dictionary literal", 2, 20 },
		{ "func f():\n\ta = -not x", "Misplaced 'not'.", 2, 6 },
		{ "func f():\n\ta = ~not x", "Misplaced 'not'.", 2, 6 },
		{ "func f():\n\ta = )", "Error parsing expression, misplaced: ')'", 2, 6 },
		{ "func f():\n\ta = int", "Error parsing expression, misplaced: Built-In Type", 2, 6 },
		{ "func f():\n\ta.(", "Expected identifier as member", 2, 4 },
		{ "func f():\n\ta[1", "Expected ']'", 2, 5 },
		{ "func f():\n\tx = a as 5", "Expected type after 'as'.", 2, 12 },
		{ "func f():\n\tx = as int", "Unexpected 'as'.", 2, 6 },
		{ "func f():\n\tf(1 2)", "Expected ',' or ')'", 2, 7 },
		{ "func f():\n\tf(1,)", "Expression expected", 2, 6 },
		{ "func f():\n\ta = b = c", "Unexpected assign.", 2, 8 },
		{ "func f():\n\tg(a = b)", "Unexpected assign.", 2, 6 },
		{ "var x = a = b", "Unexpected assign.", 1, 11 },
		{ "func f():\n\tx = 1 else 2", "Unexpected operator", 2, 8 },
		{ "func f():\n\tx = 1 if 2", "Expected else after ternary if.", 2, 8 },
		{ "func f():\n\t5 = x", "Can't assign to constant", 2, 4 },
		{ "func f():\n\ta + b = x", "Can't assign to an expression", 2, 8 },
		{ "const A = [1][5]", "invalid index in constant expression", 1, 16 },
		{ "var a\nfunc f():\n\ta = [1][5]", nullptr, 0, 0 }, // not constant outside constant contexts
		{ "const A = {\"x\": 1}.y", "invalid index 'y' in constant expression", 1, 20 },
		{ "func f():\n\ta = 1 + \"s\"", "Invalid operands for operator", 2, 8 },
		{ "func f():\n\ta = -\"s\"", "Invalid operand for unary operator", 2, 6 },
		{ "func f():\n\ta = b == not c", "Unexpected two consecutive operators.", 2, 8 },
		{ "const A = Vector2(1, [])", "Invalid argument (#2) for 'Vector2' constructor.", 1, 11 },
		{ "func f():\n\ta = Vector2(1, 2, 3, 4, 5)", "Invalid arguments for 'Vector2' constructor.", 2, 6 },
		{ "func f():\n\ta = sqrt(\"s\")", "Invalid argument (#1) for 'sqrt' intrinsic function.", 2, 6 },
		{ "func f():\n\ta = sqrt(1, 2)", "Too many arguments for 'sqrt' intrinsic function.", 2, 6 },
		{ "func f():\n\ta = atan2(1)", "Too few arguments for 'atan2' intrinsic function.", 2, 6 },
	};
	check_errors(cases, sizeof(cases) / sizeof(cases[0]));
}

// Errors in match patterns. The rows of the first table hold only the text from the pattern on,
// and the rows of the second are whole functions.
TEST(ZVScriptParser, MatchErrors) {
	setup();
	const char *head = "func f(x):\n\tmatch x:\n\t\t";
	const ErrorCase cases[] = {
		{ "1, var a:\n\t\t\tpass", "Cannot use bindings with multipattern.", 3, 11 },
		{ "[var a, 2], 3:\n\t\t\tpass", "Cannot use bindings with multipattern.", 3, 16 },
		{ "[1, .., 2]:\n\t\t\tpass", "'..' pattern only allowed at the end of an array pattern", 3, 9 },
		{ "{1: 2, .., 3: 4}:\n\t\t\tpass", "'..' pattern only allowed at the end of a dictionary pattern", 3, 12 },
		{ "..:\n\t\t\tpass", "'..' pattern only allowed at the end of an array pattern", 3, 3 },
		{ "var 5:\n\t\t\tpass", "Expected identifier for binding variable name.", 3, 8 },
		{ "[1 2]:\n\t\t\tpass", "Not a valid pattern", 3, 7 },
		{ "{1: 2 3}:\n\t\t\tpass", "Not a valid pattern", 3, 10 },
		{ "{y: 1}:\n\t\t\tpass", "Not a constant expression as key", 3, 5 },
		{ "a + b:\n\t\t\tpass", "Invalid operator in pattern. Only index (`A.B`) is allowed", 3, 8 },
		{ "f().x:\n\t\t\tpass", "Invalid operator in pattern. Only index (`A.B`) is allowed", 3, 8 },
		{ "self.x:\n\t\t\tpass", "Only constant expression or variables allowed in a pattern", 3, 9 },
		{ "[self]:\n\t\t\tpass", "Only constant expressions or variables allowed in a pattern", 3, 8 },
		{ "1\n\t\t\tpass", "':' expected at end of line.", 3, 4 },
		{ "1:\n\t\tpass", "Expected block in pattern branch", 4, 1 },
		{ "[var a, var a]:\n\t\t\tpass", "Binding name of 'a' is already declared in this scope.", 3, 11 },
		
		{ "var a:\n\t\t\tvar a", "Variable 'a' already defined in the scope (at line: 3).", 4, 8 },
	};
	for (const ErrorCase &c : cases) {
		// The joined string has to stay alive until check_errors returns, because the row built
		// from it holds only a pointer to its characters.
		const std::string source = std::string(head) + c.source;
		const ErrorCase full = { source.c_str(), c.message, c.line, c.column };
		check_errors(&full, 1);
	}
	// These rows need their own function around the match, since the error depends on what comes
	// before the pattern: a local with the same name, or a matched value whose type is already
	// known. The position is the start of the pattern.
	const ErrorCase typed[] = {
		{ "func f(x):\n\tvar y\n\tmatch x:\n\t\tvar y:\n\t\t\tpass", "Binding name of 'y' is already declared in this scope.", 4, 3 },
		{ "func f():\n\tvar a: int = 1\n\tmatch a:\n\t\t[1]:\n\t\t\tpass", "Cannot match an array pattern with a non-array expression.", 4, 3 },
		{ "func f():\n\tmatch 5:\n\t\t{1: 2}:\n\t\t\tpass", "Cannot match an dictionary pattern with a non-dictionary expression.", 3, 3 },
	};
	check_errors(typed, sizeof(typed) / sizeof(typed[0]));
}

// Nesting and expression depth end in an error at a fixed depth, whatever the
// input; just inside the limits everything still parses and dumps.
TEST(ZVScriptParser, DepthLimits) {
	setup();
	// Returns the text p_count times over, and an empty string for a count of zero.
	auto repeat = [](const std::string &p_text, int p_count) {
		std::string out;
		for (int i = 0; i < p_count; i++) {
			out += p_text;
		}
		return out;
	};
	// There are two separate limits. Brackets, calls, array patterns, blocks and classes inside
	// one another run into the nesting limit; long chains of operators, members or indexes run
	// into the expression limit even though no bracket is left open.
	const std::string nesting = "Nesting is too deep (more than 256 levels).";
	const std::string complex = "Expression is too complex (more than 1024 levels).";
	std::string deep_blocks = "func f():\n";
	// Each line is one tab deeper than the one before and opens another block, so the text itself
	// grows with the square of the depth: 1999 levels take 1,999,000 tabs.
	for (int i = 1; i < 2000; i++) {
		deep_blocks += std::string(size_t(i), '\t') + "if true:\n";
	}
	std::string deep_classes;
	for (int i = 0; i < 2000; i++) {
		// Classes begin at depth 0, as no function surrounds them, and the number in the name
		// keeps the names distinct.
		deep_classes += std::string(size_t(i), '\t') + "class C" + std::to_string(i) + ":\n";
	}
	// The failing rows overshoot their limit by far, for instance 100000 brackets against 256,
	// while the passing rows stay a little below: 200 brackets against 256 and 1000 additions
	// against 1024.
	struct Case {
		std::string source;
		std::string message; // empty: must parse
	} cases[] = {
		{ "var x = " + repeat("(", 100000) + "1" + repeat(")", 100000), nesting },
		{ "var x = " + repeat("[", 50000), nesting },
		{ "var x = " + repeat("{1:", 50000), nesting },
		{ "var x = " + repeat("f(", 50000), nesting },
		{ "func f():\n\tmatch 1:\n\t\t" + repeat("[", 50000), nesting },
		{ deep_blocks, nesting },
		{ deep_classes, nesting },
		{ "var x = a" + repeat(" + a", 5000), complex },
		{ "var x = " + repeat("-", 5000) + "a", complex },
		{ "var x = a" + repeat(".b", 5000), complex },
		{ "var x = a" + repeat("[0]", 5000), complex },
		{ "var x = " + repeat("(", 200) + "1" + repeat(")", 200), "" },
		{ "var a\nvar x = a" + repeat(" + a", 1000), "" },
		{ "var x = " + repeat("[", 200) + repeat("]", 200), "" },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		ZVScriptParser parser;
		// No host is set and no paths are given; the sources load no files.
		const Error err = parser.parse(from_utf8(c.source));
		if (c.message.empty()) {
			// Only the first 40 characters are printed, since a source can run to hundreds of
			// thousands of characters.
			EXPECT_EQ(err, OK) << c.source.substr(0, 40) << ": " << str(parser.get_error());
			// Dumping has to cope with the same depth as parsing, so the accepted trees go through
			// it as well. The text is only checked for being non-empty.
			EXPECT_FALSE(ZVScriptTreeDump::dump(parser.get_parse_tree()).empty());
		} else {
			EXPECT_EQ(err, ERR_PARSE_ERROR) << c.source.substr(0, 40);
			EXPECT_EQ(str(parser.get_error()), c.message) << c.source.substr(0, 40);
		}
		EXPECT_EQ(cap.count(), 0u) << cap.message();
	}
}

// Runs the trees a counting loop becomes, with exact integer arithmetic that
// fails on any intermediate result outside 64 bits. Enough of the language for
// the rewrite: locals, assignments, +=, comparisons, and/or, negation, int(),
// while, if, and a `seen(x)` call that records the loop variable.
namespace {
// run() walks statements and hands expressions to eval(); both work on the same variables. Trouble
// is not thrown but recorded in the two public flags, which stay set once raised and stop further
// statements. Values are therefore complete only if both flags are still false at the end.
class CountingLoopRunner {
	typedef ZVScriptParser P;
	// Values are held in 128 bits, so a result that leaves the 64-bit range is still exact and can
	// be noticed. A name that was never assigned reads as 0.
	std::map<std::string, __int128> vars;
	// Counts loop passes over the whole life of the runner, not for each loop.
	int iterations = 0;

	// Flags a result outside the 64-bit range but returns it unchanged. For example INT64_MAX + 1
	// is representable here and raises the flag, whereas the same addition in int64_t would be
	// undefined behaviour.
	__int128 checked(__int128 p_value) {
		if (p_value > INT64_MAX || p_value < INT64_MIN) {
			overflow = true;
		}
		return p_value;
	}

	// Evaluates an expression to an integer, with comparisons and logic giving 0 or 1. A node it
	// does not know raises the unsupported flag and yields 0, so the returned value means
	// something only while that flag is false.
	__int128 eval(const P::Node *p_node) {
		switch (p_node->type) {
			case P::Node::TYPE_CONSTANT: {
				const Variant &v = static_cast<const P::ConstantNode *>(p_node)->value;
				// A bool constant becomes 0 or 1, which lets a literal true serve as a condition;
				// other constants are read as 64-bit integers.
				return v.get_type() == Variant::BOOL ? __int128(bool(v)) : __int128(int64_t(v));
			}
			case P::Node::TYPE_IDENTIFIER:
				return vars[str(static_cast<const P::IdentifierNode *>(p_node)->name)];
			case P::Node::TYPE_OPERATOR: {
				const P::OperatorNode *op = static_cast<const P::OperatorNode *>(p_node);
				const Vector<P::Node *> &a = op->arguments;
				switch (op->op) {
					case P::OperatorNode::OP_CALL:
						// A call whose first argument is a type node is a conversion, with the
						// value as the next argument. Any other call used as a value falls through
						// to the unsupported case.
						if (a[0]->type == P::Node::TYPE_TYPE) {
							return eval(a[1]); // int(x) of an int
						}
						break;
					case P::OperatorNode::OP_NEG:
						// Negation can overflow too: the negative of INT64_MIN is one more than
						// INT64_MAX, so a rewrite that negates a step of INT64_MIN is caught here.
						return checked(-eval(a[0]));
					case P::OperatorNode::OP_ADD:
						return checked(eval(a[0]) + eval(a[1]));
					case P::OperatorNode::OP_SUB:
						return checked(eval(a[0]) - eval(a[1]));
					case P::OperatorNode::OP_LESS:
						return eval(a[0]) < eval(a[1]);
					case P::OperatorNode::OP_LESS_EQUAL:
						return eval(a[0]) <= eval(a[1]);
					case P::OperatorNode::OP_GREATER:
						return eval(a[0]) > eval(a[1]);
					case P::OperatorNode::OP_GREATER_EQUAL:
						return eval(a[0]) >= eval(a[1]);
					case P::OperatorNode::OP_AND:
						// The right side must stay unevaluated when the left is false. A guard on
						// the left may be there to prevent an overflow on the right, and
						// evaluating both would raise the flag for arithmetic that is never
						// reached.
						return eval(a[0]) && eval(a[1]); // short-circuit, as compiled
					case P::OperatorNode::OP_OR:
						return eval(a[0]) || eval(a[1]);
					default:
						break;
				}
			} break;
			default:
				break;
		}
		// Node kinds and operators without a case above end up here. The 0 also makes a loop or if
		// condition false, so execution does not go on with a made-up value.
		unsupported = true;
		return 0;
	}

	// Runs the statements of a block in order and calls itself for nested blocks. The flags are
	// tested before each statement, so trouble in an inner block also stops the blocks around it.
	void run(const P::BlockNode *p_block) {
		for (int i = 0; i < p_block->statements.size() && !unsupported && !overflow; i++) {
			const P::Node *s = p_block->statements[i];
			// A declaration does nothing by itself here; a local gets its value from an assignment
			// statement.
			if (s->type == P::Node::TYPE_NEWLINE || s->type == P::Node::TYPE_LOCAL_VAR) {
				continue;
			}
			if (s->type == P::Node::TYPE_CONTROL_FLOW) {
				const P::ControlFlowNode *cf = static_cast<const P::ControlFlowNode *>(s);
				if (cf->cf_type == P::ControlFlowNode::CF_WHILE) {
					// The flags are tested after the condition has been evaluated, so a condition
					// that overflows does not start another pass.
					while (eval(cf->arguments[0]) && !unsupported && !overflow) {
						// The 65th pass is refused. Expected lists hold at most 32 values, so a
						// loop that never ends shows up as a mismatch and does not hang the test.
						if (++iterations > 64) {
							return; // runaway: the caller sees too many values
						}
						run(cf->body);
					}
				} else if (cf->cf_type == P::ControlFlowNode::CF_IF) {
					if (eval(cf->arguments[0])) {
						run(cf->body);
					} else if (cf->body_else) {
						run(cf->body_else);
					}
				} else {
					unsupported = true;
				}
				continue;
			}
			if (s->type == P::Node::TYPE_OPERATOR) {
				const P::OperatorNode *op = static_cast<const P::OperatorNode *>(s);
				if (op->op == P::OperatorNode::OP_ASSIGN || op->op == P::OperatorNode::OP_ASSIGN_ADD) {
					const std::string name = str(static_cast<const P::IdentifierNode *>(op->arguments[0])->name);
					// The right side is evaluated before the target is read, so i += i + 1 would
					// use the old i in both places.
					const __int128 value = eval(op->arguments[1]);
					// Plain assignment needs no range check of its own: the value is a constant or
					// has already been checked where it was computed. Only the addition in +=
					// creates a new number.
					vars[name] = op->op == P::OperatorNode::OP_ASSIGN ? value : checked(vars[name] + value);
					continue;
				}
				// The call has three arguments: the function name is at index 1 and the recorded
				// value at index 2. Other calls used as statements are unsupported.
				if (op->op == P::OperatorNode::OP_CALL && op->arguments.size() == 3 && op->arguments[1]->type == P::Node::TYPE_IDENTIFIER &&
						static_cast<const P::IdentifierNode *>(op->arguments[1])->name == "seen") {
					seen.push_back(eval(op->arguments[2]));
					continue;
				}
			}
			unsupported = true;
		}
	}

public:
	// Values in the order in which the loop body received them.
	std::vector<__int128> seen;
	// Raised by any intermediate result beyond 64 bits, even if the recorded values come out
	// right.
	bool overflow = false;
	// Raised when the tree contains something this runner cannot execute, which says nothing about
	// whether the tree is correct.
	bool unsupported = false;

	// Nothing is reset between calls, neither variables nor flags nor recorded values, so each
	// function needs a new runner.
	void run_function(const P::FunctionNode *p_function) { run(p_function->body); }
};

// Decimal text of a 128-bit integer, for which std::to_string has no overload.
std::string int_text(__int128 p_value) {
	// The digit loop would produce an empty string for zero.
	if (p_value == 0) {
		return "0";
	}
	const bool negative = p_value < 0;
	std::string digits;
	while (p_value != 0) {
		// The sign is kept while dividing, because negating the most negative value would
		// overflow. C++ remainders take the sign of the dividend: for -12 the digits are -2 and
		// then -1, each made positive on its own, which gives "12" before the minus is added.
		const int d = int(p_value % 10);
		digits.insert(digits.begin(), char('0' + (d < 0 ? -d : d)));
		p_value /= 10;
	}
	return negative ? "-" + digits : digits;
}

// The literal text of an int64 that parses back to it (INT64_MIN has no literal).
std::string literal(int64_t p_value) {
	if (p_value == INT64_MIN) {
		return "(-9223372036854775807 - 1)";
	}
	// Adding 1 before negating keeps the result within int64_t. For -5 this gives -(-5 + 1) = 4
	// and the text "(-4 - 1)", which is -5 again. The brackets let the text be placed in any
	// argument list or assignment.
	return p_value < 0 ? "(-" + std::to_string(-(p_value + 1)) + " - 1)" : std::to_string(p_value);
}
} // namespace

TEST(ZVScriptParser, CountingLoopsAreExact) {
	setup();
	const int64_t MAX = INT64_MAX;
	const int64_t MIN = INT64_MIN;
	// From 2^24 on a 32-bit float can no longer hold every integer: 2^24 + 1 rounds to 2^24.
	const int64_t P24 = int64_t(1) << 24;
	// Two steps of this size make 2^63, one more than INT64_MAX, so a few passes are enough to
	// cross the whole range.
	const int64_t P62 = int64_t(1) << 62;
	struct Case {
		// As in range(), the end is exclusive: from 1 to 5 with step 2 gives 1 and 3. The step may
		// be negative, point away from the end or be zero.
		int64_t from, to, step;
	} cases[] = {
		{ 0, 5, 1 },
		{ 1, 5, 2 },
		{ 5, 1, -2 },
		{ 5, 1, 2 },
		{ 1, 5, -1 },
		{ 3, 3, 1 },
		{ 1, 5, 0 },
		{ -10, 10, 7 },
		{ P24, P24 + 5, 1 }, // float vectors lose these
		{ P24 + 1, P24 + 9, 3 },
		{ (int64_t(1) << 53) + 1, (int64_t(1) << 53) + 4, 1 },
		{ MAX - 5, MAX, 2 },
		{ MAX - 1, MAX, 5 },
		{ MAX - 3, MAX, 1 },
		{ MIN + 5, MIN, -2 },
		{ MIN + 3, MIN, -1 },
		{ MIN, MAX, P62 },
		{ MAX, MIN, -P62 },
		{ 0, MAX, MAX },
		{ MIN, MAX, MAX },
		{ MAX, MIN, MIN },
	};
	for (const Case &c : cases) {
		std::vector<__int128> expected;
		// Builds the reference list directly from the definition of a range. A step of zero
		// matches neither branch, so the loop is expected not to run at all.
		if (c.step > 0) {
			// The counter is 128 bits wide, so stepping past the end cannot wrap: from MAX - 1
			// with step 5 it reaches MAX + 4 and stops after one value. The cap of 32 bounds the
			// list.
			for (__int128 v = c.from; v < c.to && expected.size() < 32; v += c.step) {
				expected.push_back(v);
			}
		} else if (c.step < 0) {
			for (__int128 v = c.from; v > c.to && expected.size() < 32; v += c.step) {
				expected.push_back(v);
			}
		}
		// Constant bounds and step, then bounds and step known only at run time.
		const std::string constant_form = "func f():\n\tfor i in range(" + literal(c.from) + ", " + literal(c.to) + ", " + literal(c.step) + "):\n\t\tseen(i)\n";
		// Going through variables hides the sign of the step from the parser, so the loop has to
		// choose its direction while running.
		const std::string runtime_form = "func f():\n\tvar a = " + literal(c.from) + "\n\tvar b = " + literal(c.to) + "\n\tvar s = " + literal(c.step) +
				"\n\tfor i in range(a, b, s):\n\t\tseen(i)\n";
		std::vector<std::string> forms = { constant_form, runtime_form };
		// The two-argument form leaves the step out, which means 1, so it can be compared only for
		// cases with that step.
		if (c.step == 1) {
			forms.push_back("func f():\n\tfor i in range(" + literal(c.from) + ", " + literal(c.to) + "):\n\t\tseen(i)\n");
		}
		for (const std::string &source : forms) {
			ZVScriptParser parser;
			ASSERT_EQ(parser.parse(from_utf8(source)), OK) << source << str(parser.get_error());
			// The root of the tree is the class of the script, and f is its only function, hence
			// index 0.
			const ZVScriptParser::ClassNode *main = static_cast<const ZVScriptParser::ClassNode *>(parser.get_parse_tree());
			CountingLoopRunner runner;
			runner.run_function(main->functions[0]);
			// This has to hold before the values are compared, because an unsupported node ends
			// the run early and leaves a partial list.
			ASSERT_FALSE(runner.unsupported) << source << str(ZVScriptTreeDump::dump(main));
			// The right values are not enough: after the last value the loop must also end without
			// computing a number beyond 64 bits. With from MAX - 1, end MAX and step 5, an
			// unconditional i += 5 would fail here.
			EXPECT_FALSE(runner.overflow) << source;
			// Both lists become text because the test framework may be unable to print 128-bit
			// values, and a string comparison shows exactly where the lists part.
			std::string got, want;
			for (__int128 v : runner.seen) {
				got += int_text(v) + " ";
			}
			for (__int128 v : expected) {
				want += int_text(v) + " ";
			}
			EXPECT_EQ(got, want) << source;
		}
	}
}

namespace {

// One global script class, as the tests of class names expect.
struct FakeHost : TestHost {
	FakeHost() { global_classes["Player"] = "res://player.zv"; }
};

ParseResult parse_with_host(FakeHost &p_host, const std::string &p_source, const char *p_self_path = "res://ui/menu.zv") {
	return parse(p_host, p_source, p_self_path);
}

} // namespace

TEST(ZVScriptParser, PreloadPaths) {
	setup();
	struct Case {
		const char *argument;
		const char *loaded;
	} cases[] = {
		{ "\"icon.png\"", "res://ui/icon.png" },
		{ "\"../art/icon.png\"", "res://art/icon.png" },
		{ "\"res://a/./b/../c.png\"", "res://a/c.png" },
		{ "\"/abs/d.png\"", "/abs/d.png" },
		{ "P", "res://ui/sub/e.png" },
	};
	for (const Case &c : cases) {
		FakeHost host;
		// Every row declares P, but only the last one uses it, to show that a named constant works
		// as the argument as well as a literal.
		const ParseResult r = parse_with_host(host, std::string("const P = \"sub/e.png\"\nconst T = preload(") + c.argument + ")\n");
		EXPECT_EQ(r.err, OK) << c.argument << ": " << r.error;
		// This stops the test if nothing was loaded, because the next line reads element 0. It
		// also shows that the resource is requested only once.
		ASSERT_EQ(host.loaded.size(), 1u) << c.argument;
		EXPECT_EQ(host.loaded[0], c.loaded);
		EXPECT_NE(r.dump.find("constant Object Texture"), std::string::npos) << r.dump;
	}

	struct Failure {
		const char *source;
		const char *error;
	} failures[] = {
		{ "const T = preload(\"menu.zv\")", "Can't preload itself (use 'get_script()')." },
		{ "const T = preload(\"./menu.zv\")", "Can't preload itself (use 'get_script()')." },
		{ "const T = preload(\"res://broken.zv\")", "Could not fully preload the script, possible cyclic reference or compilation error. Use 'load()' instead if a cyclic reference is intended." },
		{ "const T = preload(\"missing.zv\")", "Can't preload resource at path: res://ui/missing.zv" },
	};
	for (const Failure &f : failures) {
		FakeHost host;
		const ParseResult r = parse_with_host(host, f.source);
		EXPECT_EQ(r.err, ERR_PARSE_ERROR) << f.source;
		EXPECT_EQ(r.error, f.error) << f.source;
	}
}

// Class names must not collide with engine classes or with global script classes. The path
// matters: the script registered as Player may declare that name, and another script may not.
TEST(ZVScriptParser, EngineClassesAndGlobalNames) {
	setup();
	struct Case {
		const char *source;
		const char *self_path;
		const char *error; // nullptr: parses
	} cases[] = {
		{ "class_name Player", "res://player.zv", nullptr },
		{ "class_name Player", "res://other.zv", "Unique global class 'Player' already exists at path: res://player.zv" },
		{ "class_name Node", "res://n.zv", "Class 'Node' shadows a native class." },
		{ "class Node:\n\tpass", "res://n.zv", "Class 'Node' shadows a native class." },
		{ "class File:\n\tpass", "res://n.zv", "Class 'File' shadows a native class." },
		{ "class Player:\n\tpass", "res://n.zv", "Can't override name of unique global class 'Player' already exists at path: res://player.zv" },
		{ "export(Texture) var t", "res://n.zv", nullptr },
		{ "export(Node) var n", "res://n.zv", "Export hint not a resource type." },
		{ "export var t: Texture", "res://n.zv", nullptr },
		{ "export var n: Node", "res://n.zv", "Invalid export type. Only built-in and native resource types can be exported." },
		{ "export var tex = preload(\"icon.png\")", "res://n.zv", nullptr },
		{ "export var r = Ref", "res://n.zv", "Type-less export needs a constant expression assigned to infer type." },
	};
	for (const Case &c : cases) {
		FakeHost host;
		const ParseResult r = parse_with_host(host, c.source, c.self_path);
		// A null error means the row has to parse; the host's registered class is present either
		// way.
		if (c.error) {
			EXPECT_EQ(r.err, ERR_PARSE_ERROR) << c.source;
			EXPECT_EQ(r.error, c.error) << c.source;
		} else {
			EXPECT_EQ(r.err, OK) << c.source << ": " << r.error;
		}
	}

	// Written types that name engine classes resolve while parsing; the others
	// (classes of the file, dotted names) in the type pass.
	FakeHost host;
	const ParseResult r = parse_with_host(host,
			"var a: Node\nvar b: File\nvar c: Mystery\nvar d: Mystery.Inner\nexport(Texture) var t\nexport var tex = preload(\"icon.png\")\n"
			"const E = type_exists(\"Node\")\nconst F = type_exists(\"Nope\")\nclass Mystery:\n\tclass Inner:\n\t\tpass\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const char *expected = "class <main> @1\n"
						   "  const E: bool @7\n"
						   "    constant bool true\n"
						   "  const F: bool @8\n"
						   "    constant bool false\n"
						   "  var a: Node @1\n"
						   "  var b: File @2\n"
						   "  var c: Mystery @3\n"
						   "  var d: Inner @4\n"
						   "  var t @5 export(Object hint=17 \"Texture\" usage=8199)\n"
						   "  var tex @6 export(Object hint=17 \"Texture\" usage=8199)\n"
						   "    constant Object Texture\n"
						   "  initializer\n"
						   "    operator init_assign\n"
						   "      identifier tex\n"
						   "      constant Object Texture\n"
						   "  class Mystery @9\n"
						   "    class Inner @10\n";
	EXPECT_EQ(r.dump, expected);
}

// Without a host of its own the parser asks the class registry.
TEST(ZVScriptParser, ClassRegistryByDefault) {
	setup();
	// The rows below rely on this class being registered; without it they would fail for a reason
	// that has nothing to do with the parser.
	ASSERT_TRUE(ClassDB::class_exists("Reference"));
	const ErrorCase cases[] = {
		{ "class Reference:\n\tpass", "Class 'Reference' shadows a native class.", 1, 7 },
		{ "class_name Object2\nclass WeakRef:\n\tpass", "Class 'WeakRef' shadows a native class.", 2, 7 },
		{ "export(Reference) var r", "Export hint not a resource type.", 1, 8 },
	};
	// The last argument leaves the parser without a test host, so the same checks run against the
	// real class registry.
	check_errors(cases, sizeof(cases) / sizeof(cases[0]), true);
	{
		// The resource loader reports the file it could not load; the parse fails with its own text.
		ErrorCapture cap;
		ZVScriptParser parser;
		ASSERT_EQ(parser.parse("const T = preload(\"a.png\")", "res://t", false, "res://t/self.zv"), ERR_PARSE_ERROR);
		EXPECT_EQ(str(parser.get_error()), "Can't preload resource at path: res://t/a.png");
		EXPECT_EQ(parser.get_error_line(), 1);
		// Column 26 is the closing bracket of the preload call: the argument takes up columns 19
		// to 25.
		EXPECT_EQ(parser.get_error_column(), 26);
	}

	// The same parser is used for a failing and then a successful parse, so this also shows that a
	// new parse leaves nothing behind from the error before it.
	ZVScriptParser parser;
	// The type Reference is found in the registry, while Mystery is neither an engine class nor
	// declared in the script. In the test above the same name resolves because the source declares
	// that class.
	ASSERT_EQ(parser.parse("var r: Reference\nvar m: Mystery\n"), ERR_PARSE_ERROR);
	EXPECT_EQ(str(parser.get_error()), "Identifier 'Mystery' is not a valid type (not a script or class), or could not be found on base 'self'.");
	ASSERT_EQ(parser.parse("var r: Reference\n"), OK);
	EXPECT_EQ(str(ZVScriptTreeDump::dump(parser.get_parse_tree())), "class <main> @1\n  var r: Reference @1\n");
}
