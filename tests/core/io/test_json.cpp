/*
 * Checks JSON text in both directions through tables of cases. Parsing is judged by comparing the
 * result with a hand-built value, or by the error code, message and line number; printing is
 * judged by exact text for a given indent and sort flag. Two further tests cover the ends of the
 * range: printed text must parse back to an equal value, and an array that holds itself must still
 * give finite text.
 */
#include "core/io/json.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

Array array(std::initializer_list<Variant> p_items) {
	Array a;
	for (const Variant &item : p_items) {
		a.push_back(item);
	}
	return a;
}

} // namespace

TEST(JSON, ParsesValues) {
	Dictionary obj;
	obj["a"] = array({ true, false, Variant() });
	obj["b"] = Dictionary();
	// The table also fixes how lenient the parser is: a trailing comma, text after the first
	// value, a raw newline inside a string and an unknown escape are accepted, the last giving the
	// bare letter.
	struct Case {
		const char *text;
		Variant value;
	} cases[] = {
		// Every number is a REAL.
		{ "[1, 2]", array({ 1.0, 2.0 }) },
		{ "-2.5e3", -2500.0 },
		{ "0", 0.0 },
		{ "{\"a\": [true, false, null], \"b\": {}}", obj },
		{ "\"\\u00e9\\n\\t\\\"\\/\\q\"", String::utf8("\xc3\xa9\n\t\"/q") },
		{ "  [ ]  ", Array() },
		{ "[1,]", array({ 1.0 }) },
		{ "5 garbage after the value", 5.0 },
		{ "\"multi\nline\"", String("multi\nline") },
	};
	for (const Case &c : cases) {
		Variant v;
		String err_text;
		int line = -1;
		ASSERT_EQ(JSON::parse(String::utf8(c.text), v, err_text, line), OK) << c.text << ": " << str(err_text);
		EXPECT_TRUE(variant_same(v, c.value)) << c.text << " gave " << variant_text(v);
	}
}

TEST(JSON, ErrorsCarryMessageAndLine) {
	String deep;
	// No bracket is ever closed, so the depth limit has to stop the parser before it meets the end
	// of the text and reports a different error.
	for (int i = 0; i < 3000; i++) {
		deep += "[";
	}
	struct Case {
		String text;
		const char *message;
		int line;
	} cases[] = {
		{ "", "Expected value, got EOF", 0 },
		{ "[1 2]", "Expected ','", 0 },
		{ "[1,\n\n2", "Expected ','", 2 },
		{ "{\n\"a\" 1}", "Expected ':'", 1 },
		{ "{1: 2}", "Expected key", 0 },
		{ "{\"a\": 1 \"b\": 2}", "Expected '}' or ','", 0 },
		{ "tru", "Expected 'true','false' or 'null', got 'tru'.", 0 },
		{ "]", "Expected value, got ']'", 0 },
		{ "[:]", "Expected value, got ':'", 0 },
		{ "\"abc", "Unterminated String", 0 },
		{ "\"a\nb\nc", "Unterminated String", 2 },
		{ "\"\\uZZZZ\"", "Malformed hex constant in string", 0 },
		{ "\"\\u12", "Malformed hex constant in string", 0 },
		{ "@", "Unexpected character.", 0 },
		{ "[-]", "Unexpected character.", 0 },
		{ "'single'", "Unexpected character.", 0 },
		{ deep, "Values nested too deep", 0 },
	};
	// Lines count from 0 and newlines inside strings count too: "[1,\n\n2" passes two of them
	// before the error, which gives 2.
	for (const Case &c : cases) {
		// The sentinel shows whether a failed parse has touched its output.
		Variant v = "untouched";
		String err_text;
		int line = -1;
		EXPECT_EQ(JSON::parse(c.text, v, err_text, line), ERR_PARSE_ERROR) << str(c.text).substr(0, 30);
		EXPECT_EQ(str(err_text), c.message) << str(c.text).substr(0, 30);
		EXPECT_EQ(line, c.line) << str(c.text).substr(0, 30);
		EXPECT_TRUE(variant_same(v, "untouched"));
	}
}

TEST(JSON, Prints) {
	Dictionary ba;
	// "b" goes in before "a", so that unsorted and sorted output differ.
	ba["b"] = 1;
	ba["a"] = array({ 2, "x" });
	PoolIntArray ints;
	ints.push_back(1);
	ints.push_back(-2);
	PoolStringArray strings;
	strings.push_back("s");
	struct Case {
		Variant value;
		const char *indent;
		bool sort;
		const char *text;
	} cases[] = {
		{ Variant(), "", false, "null" },
		{ true, "", false, "true" },
		{ int64_t(-7), "", false, "-7" },
		{ 0.5, "", false, "0.5" },
		{ 2.0, "", false, "2" },
		{ String("q\"b\\n\n"), "", false, "\"q\\\"b\\\\n\\n\"" },
		{ Vector2(1, 2), "", false, "\"(1, 2)\"" },
		{ ba, "", false, "{\"b\":1,\"a\":[2,\"x\"]}" },
		{ ba, "", true, "{\"a\":[2,\"x\"],\"b\":1}" },
		{ ba, "\t", true, "{\n\t\"a\": [\n\t\t2,\n\t\t\"x\"\n\t],\n\t\"b\": 1\n}" },
		{ ints, "", false, "[1,-2]" },
		{ strings, " ", false, "[\n \"s\"\n]" },
		{ Array(), "", false, "[]" },
		{ Dictionary(), "", false, "{}" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(str(JSON::print(c.value, c.indent, c.sort)), c.text) << variant_text(c.value);
	}
}

TEST(JSON, PrintedTextParsesBack) {
	Dictionary d;
	d["name"] = String::utf8("caf\xc3\xa9 \x01 \"q\"");
	// The only number is 1.5 because an integer would come back as a REAL.
	d["list"] = array({ 1.5, array({}), Dictionary(), Variant(), false });
	for (const char *indent : { "", "  " }) {
		Variant back;
		String err_text;
		int line;
		ASSERT_EQ(JSON::parse(JSON::print(d, indent), back, err_text, line), OK) << str(err_text);
		EXPECT_TRUE(variant_same(back, d, true)) << variant_text(back);
	}
}

TEST(JSON, CyclicValuePrintsCutOff) {
	Array a;
	a.push_back(1);
	a.push_back(a);
	ErrorCapture cap;
	String text = JSON::print(a);
	EXPECT_TRUE(cap.has("Max recursion reached"));
	// find gives -1 for absent text, so 0 or more means that the innermost level was printed with
	// null in place of the array.
	EXPECT_GE(text.find("[1,null]"), 0);
	a.clear(); // break the cycle so the array can be freed
}
