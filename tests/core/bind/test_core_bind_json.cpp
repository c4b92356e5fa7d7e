// JSON as a script sees it: values printed and read back, the printer's
// layouts, and parse errors with their messages and lines.
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

using BindTest::call;

namespace {

// Looks up the singleton once per test; parsing goes through parse() and printing through call().
class JSONBind : public ::testing::Test {
protected:
	BindTest::EngineScope scope;
	Object *json = nullptr;

	void SetUp() override {
		json = BindTest::singleton("JSON");
		ASSERT_NE(json, nullptr);
	}

	// The outcome is an object even when the text is bad: error, error_string, error_line and
	// result are read from it as properties. The REF keeps it alive while they are read.
	REF parse(const String &p_text) { return call(json, "parse", { p_text }); }
};

// Builds a new value on each call, so the printed one and the one compared share no containers.
// Its numbers are all reals, because parsing gives reals and an integer would not come back with
// its type.
Variant nested() {
	Dictionary inner;
	inner["list"] = Array();
	inner["empty"] = Dictionary();
	Array arr;
	arr.push_back(1.5);
	arr.push_back(String::utf8("\xe2\x82\xac \"quoted\" \\ back\nline\ttab"));
	arr.push_back(true);
	arr.push_back(Variant());
	arr.push_back(inner);
	Dictionary d;
	d["z"] = arr;
	d["a"] = -1e-3;
	d["m"] = String::utf8("\xf0\x9f\x98\x80"); // beyond the basic plane
	return d;
}

} // namespace

TEST_F(JSONBind, ValuesReadBackAsPrinted) {
	for (const char *indent : { "", "\t", "  " }) {
		SCOPED_TRACE(indent);
		String text = call(json, "print", { nested(), indent });
		REF result = parse(text);
		// Fatal, since the lines below go through the pointer.
		ASSERT_TRUE(result.is_valid());
		EXPECT_EQ(int(result->get("error")), int(OK)) << BindTest::text(result->get("error_string"));
		EXPECT_TRUE(variant_same(result->get("result"), nested(), true)) << text.utf8().get_data();
	}

	// Every number reads as a real; keys keep their order unless sorted.
	REF ints = parse("[1, 2]");
	Array read = ints->get("result");
	// The text has no decimal point, yet the type is REAL.
	EXPECT_EQ(read[0].get_type(), Variant::REAL);
	Dictionary ba;
	ba["b"] = 1;
	ba["a"] = 2;
	// b was inserted first, so the default output starts with it, and the third argument of print
	// puts a first.
	EXPECT_EQ(BindTest::text(call(json, "print", { ba })), "{\"b\":1,\"a\":2}");
	EXPECT_EQ(BindTest::text(call(json, "print", { ba, "", true })), "{\"a\":2,\"b\":1}");
	EXPECT_EQ(BindTest::text(call(json, "print", { ba, "\t" })), "{\n\t\"b\": 1,\n\t\"a\": 2\n}");
}

TEST_F(JSONBind, ErrorsCarryTheirMessageAndLine) {
	struct Case {
		const char *text;
		const char *message;
		int line;
	} cases[] = {
		{ "{\n\"a\": 1,\n2: 3}", "Expected key", 2 },
		{ "[1, 2,]", nullptr, 0 }, // a trailing comma is accepted
		{ "{\"a\" 1}", "Expected ':'", 0 },
		{ "{\"a\": 1 \"b\": 2}", "Expected '}' or ','", 0 },
		{ "[1,\n2\n3]", "Expected ','", 2 },
		{ "\n\n\"never closed", "Unterminated String", 2 },
		{ "\"\\u12G4\"", "Malformed hex constant in string", 0 },
		{ "[1, @]", "Unexpected character.", 0 },
		{ "nope", "Expected 'true','false' or 'null', got 'nope'.", 0 },
		{ "", "Expected value, got EOF", 0 },
		{ "}", "Expected value, got '}'", 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		REF result = parse(String::utf8(c.text));
		ASSERT_TRUE(result.is_valid());
		// Leaves before the checks below, which would compare against the null message.
		if (!c.message) {
			EXPECT_EQ(int(result->get("error")), int(OK));
			continue;
		}
		EXPECT_EQ(int(result->get("error")), int(ERR_PARSE_ERROR));
		EXPECT_EQ(BindTest::text(result->get("error_string")), c.message);
		EXPECT_EQ(int(result->get("error_line")), c.line);
		// The line must be the same through the property and through the getter.
		EXPECT_EQ(int(call(result, "get_error_line")), c.line);
	}

	// The result is a plain Reference a script may fill itself.
	REF made = BindTest::make("JSONParseResult");
	// No parser is involved here: the setters store the values and the getters must give them
	// back.
	call(made, "set_error", { int(ERR_BUG) });
	call(made, "set_result", { "anything" });
	EXPECT_EQ(int(call(made, "get_error")), int(ERR_BUG));
	EXPECT_EQ(BindTest::text(call(made, "get_result")), "anything");
}
