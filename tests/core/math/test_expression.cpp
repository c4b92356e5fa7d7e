// Expression: tables of expressions with their inputs and their results or
// exact errors; the unsafe cases (huge input indexes, deep nesting, wide
// integers, objects from text, calls on objects nobody passed in); the
// lifetime hazards of a call that frees the base or re-enters the expression.
#include "core/math/expression.h"

#include "core/class_db.h"
#include "core/os/memory.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Converts to std::string so that comparisons with literals print readable text when they fail.
std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

// A base object and input: a name, a counter that records evaluation order,
// a child nobody passes in, and a slot that may own an Expression.
class ExprTarget : public Object {
	ZCLASS(ExprTarget, Object);

public:
	String name = "target";
	// Tests read this after a run to learn how many next() calls took place, and set it back to 0
	// between cases.
	int counter = 0;
	int touched = 0;
	// Owned by this object and deleted in the destructor. Expressions reach it through
	// get_child(), which makes it an object that the caller did not pass in.
	ExprTarget *child = nullptr;
	// If this is the last reference, deleting the target also deletes the expression, possibly
	// while it is running.
	Ref<Expression> owned;

	String get_name() const { return name; }
	// Increments before returning, so after a reset the first call gives 1, and a result such as
	// [1, 2, 3] shows the order of the calls.
	int next() { return ++counter; }
	void touch() { touched++; }
	Object *get_child() const { return child; }
	bool call_on(Object *p_other) {
		// The cast gives null for a null pointer or another class. In that case nothing is touched
		// and the result is false.
		ExprTarget *t = Object::cast_to<ExprTarget>(p_other);
		if (t) {
			t->touch();
		}
		return t != nullptr;
	}
	// Runs the owned expression from inside its own execution.
	Variant run_owned() { return owned.is_valid() ? owned->execute(Array(), this, true) : Variant(); }

	~ExprTarget() override {
		if (child) {
			memdelete(child);
		}
	}

protected:
	// Expressions find methods by their registered names, so whatever a test text calls has to be
	// bound here. The property lets a text say name as well as get_name().
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("get_name"), &ExprTarget::get_name);
		ClassDB::bind_method(D_METHOD("next"), &ExprTarget::next);
		ClassDB::bind_method(D_METHOD("touch"), &ExprTarget::touch);
		ClassDB::bind_method(D_METHOD("get_child"), &ExprTarget::get_child);
		ClassDB::bind_method(D_METHOD("call_on", "other"), &ExprTarget::call_on);
		ClassDB::bind_method(D_METHOD("run_owned"), &ExprTarget::run_owned);
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "name"), "", "get_name");
	}
};

void register_target() {
	// Tests may run alone or in any order, so those that need the class call this first. The flag
	// keeps the registration to one per process.
	static bool done = false;
	if (!done) {
		ClassDB::register_class<ExprTarget>();
		done = true;
	}
}

Array arr(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

Dictionary dict(std::initializer_list<std::pair<Variant, Variant>> p_pairs) {
	Dictionary d;
	for (const auto &kv : p_pairs) {
		// Assigning by key means that a repeated key keeps the last value, the same rule the
		// expression {1: 2, 1: 3} is tested for.
		d[kv.first] = kv.second;
	}
	return d;
}

Vector<String> names(std::initializer_list<const char *> p_names) {
	Vector<String> v;
	for (const char *n : p_names) {
		v.push_back(n);
	}
	return v;
}

// After a failed parse only the first two fields are filled; value, failed and error keep their
// defaults. Tests therefore assert parse_error before they look at the rest.
struct Outcome {
	Error parse_error = OK;
	std::string parse_text;
	Variant value;
	bool failed = false;
	std::string error;
};

// Uses a new Expression for each call, so nothing carries over between cases. Execution errors are
// asked for quietly and come back in the result instead of being reported.
Outcome run(const String &p_text, const Vector<String> &p_names = Vector<String>(), const Array &p_inputs = Array(),
		Object *p_base = nullptr) {
	Ref<Expression> e;
	e.instance();
	Outcome r;
	r.parse_error = e->parse(p_text, p_names);
	// Copied before the execution because the same getter delivers the execution error afterwards.
	r.parse_text = str(e->get_error_text());
	if (r.parse_error != OK) {
		return r;
	}
	r.value = e->execute(p_inputs, p_base, false);
	r.failed = e->has_execute_failed();
	r.error = str(e->get_error_text());
	return r;
}

// --- results -----------------------------------------------------------------

struct ValueCase {
	const char *text;
	// Matched with inputs by position: the first name stands for input 0. Texts that use $0 need
	// no names.
	Vector<String> names;
	Array inputs;
	Variant expected;
};

// Numbers are 64 bits wide: 4294967296 is 2^32 and must not wrap to 0. The smallest integer is
// written as -9223372036854775807 - 1, since its digits alone would exceed the largest one. Two
// integers divide to an integer, so 7 / 2 is 3 while 7.0 / 2 is 3.5. Halves round away from zero,
// giving -3.0 for round(-2.5), and an empty range makes wrapi(5, 2, 2) return its lower bound.
TEST(Expression, ValuesOfExpressions) {
	// The operators are chosen so that a wrong priority changes the result. 6 & 3 ^ 1 is (6 & 3) ^
	// 1 = 3, where the other grouping gives 2. 1 | 6 ^ 3 is 1 | 5 = 5 instead of 4, and 1 ^ 6 | 3
	// is 7 | 3 = 7 instead of 6. 1 + 1 << 2 adds first and gives 8. "not" comes after comparisons
	// and "in", so not 5 in [5] is false.
	const ValueCase cases[] = {
		// inputs by name and by number
		{ "a + b * 2", names({ "a", "b" }), arr({ 1, 3 }), 7 },
		{ "$0 * 2", {}, arr({ 4 }), 8 },
		{ "x + x", names({ "x" }), arr({ 5 }), 10 },
		{ "a", names({ "a", "a" }), arr({ 1, 2 }), 1 }, // the first name that matches
		{ "[$1, $0]", {}, arr({ "p", "q" }), arr({ "q", "p" }) },
		// priorities
		{ "-2 * 3", {}, {}, -6 },
		{ "not 1 == 2", {}, {}, true },
		{ "2 + 3 == 5 and true", {}, {}, true },
		{ "(1 + 2) * 3", {}, {}, 9 },
		{ "1 + 2 * 3 - 4 / 2", {}, {}, 5 },
		{ "10 - 4 - 3", {}, {}, 3 }, // left to right
		{ "7 % 3 * 2", {}, {}, 2 },
		{ "1 << 4 | 1", {}, {}, 17 },
		{ "6 & 3 ^ 1", {}, {}, 3 },
		{ "1 | 6 ^ 3", {}, {}, 5 },
		{ "1 ^ 6 | 3", {}, {}, 7 },
		{ "1 + 1 << 2", {}, {}, 8 },
		{ "3 in [1, 2, 3]", {}, {}, true },
		{ "1 + 1 in [2]", {}, {}, true },
		{ "not 5 in [5]", {}, {}, false },
		{ "true or false and false", {}, {}, true },
		{ "false && true || true", {}, {}, true },
		{ "- -3", {}, {}, 3 },
		{ "-(-3)", {}, {}, 3 },
		{ "not not true", {}, {}, true },
		{ "!false", {}, {}, true },
		{ "2 != 3", {}, {}, true },
		{ "2 <= 2 and 3 >= 4 or 1 < 2 and 2 > 1", {}, {}, true },
		{ "1 2", {}, {}, 1 }, // only the first expression counts
		// numbers
		{ "10", {}, {}, 10 },
		{ "1.5e3", {}, {}, 1500.0 },
		{ "1e3", {}, {}, 1000.0 },
		{ "2.5e-1", {}, {}, 0.25 },
		{ "1e+2", {}, {}, 100.0 },
		{ ".5", {}, {}, 0.5 },
		{ "3.", {}, {}, 3.0 },
		{ "7 / 2", {}, {}, 3 },
		{ "7.0 / 2", {}, {}, 3.5 },
		{ "4294967296", {}, {}, int64_t(4294967296LL) },
		{ "9223372036854775807", {}, {}, INT64_MAX },
		{ "-9223372036854775807 - 1", {}, {}, INT64_MIN },
		{ "3000000000 * 2", {}, {}, int64_t(6000000000LL) },
		// constants
		{ "PI", {}, {}, 3.141592653589793 },
		{ "TAU", {}, {}, 6.283185307179586 },
		{ "is_inf(INF) and is_nan(NAN)", {}, {}, true },
		{ "null", {}, {}, Variant() },
		{ "true", {}, {}, true },
		{ "false", {}, {}, false },
		// strings
		{ "\"a\" + \"b\"", {}, {}, "ab" },
		{ "\"a\\tb\"", {}, {}, "a\tb" },
		{ "\"\\b\\f\\n\\r\"", {}, {}, "\b\f\n\r" },
		{ "\"\\u00e9\".length()", {}, {}, 1 },
		{ "\"\\u00E9\" == \"\\u00e9\"", {}, {}, true },
		{ "\"q\\\"q\"", {}, {}, "q\"q" },
		{ "\"\\\\\"", {}, {}, "\\" },
		{ "\"\\z\"", {}, {}, "z" },
		{ "\"abc\".length()", {}, {}, 3 },
		// containers, indexing, members
		{ "[]", {}, {}, Array() },
		{ "{}", {}, {}, Dictionary() },
		{ "[1, 2, 3][1]", {}, {}, 2 },
		{ "[1,2,][1]", {}, {}, 2 },
		{ "{\"k\": 5}.k", {}, {}, 5 },
		{ "{\"k\": 5}[\"k\"]", {}, {}, 5 },
		{ "{1: 2,}", {}, {}, dict({ { 1, 2 } }) },
		{ "{1: 2, 1: 3}", {}, {}, dict({ { 1, 3 } }) },
		{ "[[1, [2]]][0][1][0]", {}, {}, 2 },
		{ "$0.size()", {}, arr({ arr({ 1, 2 }) }), 2 },
		// constructors
		{ "Vector2(1, 2).x", {}, {}, 1.0 },
		{ "Vector2(1, 2)", {}, {}, Vector2(1, 2) },
		{ "Color(1, 0, 0).r", {}, {}, 1.0 },
		{ "PoolIntArray([1, 2]).size()", {}, {}, 2 },
		{ "int(\"12\")", {}, {}, 12 },
		// method names that are also built-in function names
		{ "Vector2(1.5, -2).abs()", {}, {}, Vector2(1.5, 2) },
		{ "Vector2(1.5, 2.5).floor()", {}, {}, Vector2(1, 2) },
		// built-in functions
		{ "sqrt(16)", {}, {}, 4.0 },
		{ "abs(-3)", {}, {}, 3 },
		{ "abs(-2.5)", {}, {}, 2.5 },
		{ "sign(-4)", {}, {}, -1 },
		{ "sign(0.5)", {}, {}, 1.0 },
		{ "floor(2.7) + ceil(2.2) + round(2.5)", {}, {}, 8.0 },
		{ "round(-2.5)", {}, {}, -3.0 },
		{ "pow(2, 10)", {}, {}, 1024.0 },
		{ "fmod(7, 3)", {}, {}, 1.0 },
		{ "fposmod(-7, 3)", {}, {}, 2.0 },
		{ "atan2(0, 1)", {}, {}, 0.0 },
		{ "max(1, 2)", {}, {}, 2 },
		{ "max(1, 2.5)", {}, {}, 2.5 },
		{ "min(4, -1)", {}, {}, -1 },
		{ "clamp(5, 0, 3)", {}, {}, 3 },
		{ "clamp(-1.0, 0, 3)", {}, {}, 0.0 },
		{ "wrapi(-1, 0, 3)", {}, {}, 2 },
		{ "wrapi(5, 2, 2)", {}, {}, 2 },
		{ "wrapf(5.5, 0, 5)", {}, {}, 0.5 },
		{ "lerp(0, 10, 1)", {}, {}, 10.0 },
		{ "inverse_lerp(0, 10, 5)", {}, {}, 0.5 },
		{ "range_lerp(5, 0, 10, 0, 100)", {}, {}, 50.0 },
		{ "stepify(1.3, 0.5)", {}, {}, 1.5 },
		{ "decimals(0.001)", {}, {}, 3 },
		{ "nearest_po2(5)", {}, {}, 8 },
		{ "nearest_po2(-3)", {}, {}, 0 },
		{ "db2linear(0)", {}, {}, 1.0 },
		{ "polar2cartesian(2, 0)", {}, {}, Vector2(2, 0) },
		{ "cartesian2polar(0, 3)", {}, {}, Vector2(3, float(Math_PI / 2)) },
		{ "rand_seed(0)", {}, {}, arr({ 0, int64_t(1442695040888963407LL) }) },
		{ "typeof(1.5)", {}, {}, 3 },
		{ "typeof(null)", {}, {}, 0 },
		{ "convert(\"12\", 2)", {}, {}, 12 },
		{ "convert(1, 4)", {}, {}, "1" },
		{ "type_exists(\"Expression\")", {}, {}, true },
		{ "type_exists(\"NoSuchClass\")", {}, {}, false },
		{ "char(65)", {}, {}, "A" },
		{ "str(1.5)", {}, {}, "1.5" },
		{ "var2str(Vector2(1, 2))", {}, {}, "Vector2( 1, 2 )" },
		{ "str2var(\"Vector2( 1, 2 )\")", {}, {}, Vector2(1, 2) },
		{ "str2var(\"[ \\\"Object\\\" ]\")", {}, {}, arr({ "Object" }) }, // a word inside a string is only text
		{ "bytes2var(var2bytes([1, \"a\", 2.5]))", {}, {}, arr({ 1, "a", 2.5 }) },
		{ "var2bytes(7).size()", {}, {}, 8 },
		{ "color_named(\"red\", 0.5)", {}, {}, "1,0,0,0.5" },
	};
	for (const ValueCase &c : cases) {
		SCOPED_TRACE(c.text);
		Outcome r = run(c.text, c.names, c.inputs);
		// Stops here on a parse failure, because the value would be the default Nil and could
		// match a case that expects Nil.
		ASSERT_EQ(r.parse_error, OK) << r.parse_text;
		EXPECT_FALSE(r.failed) << r.error;
		EXPECT_TRUE(variant_same(r.value, c.expected)) << "got " << testing::PrintToString(r.value);
	}
}

// --- parse errors ------------------------------------------------------------

String repeat(const char *p_piece, int p_count) {
	// Builds deeply nested or very long texts for the limit tests; a count of 0 gives an empty
	// string.
	String s;
	for (int i = 0; i < p_count; i++) {
		s += p_piece;
	}
	return s;
}

TEST(Expression, ParseErrors) {
	struct Case {
		String text;
		const char *error;
	};
	// Most texts break one rule each. In 1 = 2 = ( a later problem must not replace the first
	// message. The last group repeats one construct 300 times, including chains of calls and
	// indexes, which nest without brackets around them. The next test shows 250 parentheses
	// passing, so the limit for them lies between these two counts.
	const Case cases[] = {
		{ "1 = 2", "Expected '='" },
		{ "$", "Expected number after '$'" },
		{ "$x", "Expected number after '$'" },
		{ "\"abc", "Unterminated String" },
		{ "\"ab\\", "Unterminated String" },
		{ "\"\\u12", "Unterminated String" },
		{ "\"\\u12g4\"", "Malformed hex constant in string" },
		{ "'a'", "Unexpected character." },
		{ "1 # 2", "Unexpected character." },
		{ "1 + é", "Unexpected character." },
		{ "{1 2}", "Expected ':'" },
		{ "{1: 2 3}", "Expected ',' or '}'" },
		{ "[1 2]", "Expected ',' or ']'" },
		{ "(1", "Expected ')'" },
		{ "f(1 2)", "Expected ',' or ')'" },
		{ "Vector2(1 2)", "Expected ',' or ')'" },
		{ "sqrt(1 2)", "Expected ',' or ')'" },
		{ "sqrt", "Expected '('" },
		{ "Vector2", "Expected '('" },
		{ "sqrt(1, 2)", "Builtin func 'sqrt' expects 1 arguments." },
		{ "randi(1)", "Builtin func 'randi' expects 0 arguments." },
		{ "lerp(1)", "Builtin func 'lerp' expects 3 arguments." },
		{ "", "Expected expression." },
		{ "   ", "Expected expression." },
		{ "~1", "Expected expression." },
		{ "1 +", "Expected expression." },
		{ "1 + * 2", "Expected expression." },
		{ "[,]", "Expected expression." },
		{ "[1][0", "Expected ']' at end of index." },
		{ "[1].", "Expected identifier after '.'" },
		{ "[1].(", "Expected identifier after '.'" },
		{ "[1].self", "Expected identifier after '.'" },
		{ "a * not b", "Unexpected two consecutive operators." },
		{ "1 ~ 2", "Yet another parser bug...." },
		{ "1 = 2 = (", "Expected '='" }, // the first error wins
		// nesting beyond the limit, by every construct that nests
		{ repeat("(", 300) + "1" + repeat(")", 300), "Expression nested too deeply." },
		{ repeat("[", 300) + repeat("]", 300), "Expression nested too deeply." },
		{ repeat("{1:", 300) + "1" + repeat("}", 300), "Expression nested too deeply." },
		{ repeat("abs(", 300) + "1" + repeat(")", 300), "Expression nested too deeply." },
		{ repeat("1 + (", 300) + "1" + repeat(")", 300), "Expression nested too deeply." },
		{ repeat("[1]" , 1) + repeat(".size()", 300), "Expression nested too deeply." },
		{ "[1]" + repeat("[0]", 300), "Expression nested too deeply." },
	};
	for (const Case &c : cases) {
		// Some texts run to hundreds of characters, so the trace shows the first 60.
		SCOPED_TRACE(str(c.text.substr(0, 60)));
		Ref<Expression> e;
		e.instance();
		ErrorCapture errors;
		EXPECT_EQ(e->parse(c.text, names({ "a", "b" })), ERR_INVALID_PARAMETER);
		EXPECT_EQ(str(e->get_error_text()), c.error);
	}
}

TEST(Expression, WithinTheNestingLimitEverythingRuns) {
	struct Case {
		String text;
		Variant expected;
	};
	// Worked results: 125 nested arrays opened by 124 indexes leave the innermost, empty one, of
	// size 0. 10 minus 3000 ones with the last doubled is 10 - 2999 - 2 = -2991. An odd number of
	// minus signs gives -1 and an even number of nots gives true. In the last case 2000 signs
	// cancel, the outer minus and the factor make -2, and 200 - 2 is 198.
	const Case cases[] = {
		{ repeat("(", 250) + "1" + repeat(")", 250), 1 },
		{ repeat("[", 125) + repeat("]", 125) + repeat("[0]", 124) + ".size()", 0 },
		// Operator chains are folded in a loop: their length is not nesting.
		{ "1" + repeat(" + 1", 5000), 5001 },
		{ "10" + repeat(" - 1", 3000) + " * 2", -2991 },
		{ repeat("-", 3001) + "1", -1 },
		{ repeat("not ", 3000) + "1", true },
		{ repeat("1 + ", 200) + "-(" + repeat("- ", 2000) + "1) * 2", 198 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(str(c.text.substr(0, 60)));
		Outcome r = run(c.text);
		ASSERT_EQ(r.parse_error, OK) << r.parse_text;
		EXPECT_TRUE(variant_same(r.value, c.expected)) << testing::PrintToString(r.value);
	}
}

TEST(Expression, AFailedParseLeavesNothingToRun) {
	Ref<Expression> e;
	e.instance();
	ASSERT_EQ(e->parse("1 + 1"), OK);
	EXPECT_EQ(e->execute(), Variant(2));
	// The good tree from the first parse must be gone after this one: running it again would give
	// 2 and hide the failure.
	ASSERT_EQ(e->parse("1 +"), ERR_INVALID_PARAMETER);
	ErrorCapture errors;
	EXPECT_EQ(e->execute(), Variant());
	ASSERT_EQ(errors.count(), 1u);
	// The stored text ends in a full stop and the report adds its own, hence the two dots.
	EXPECT_EQ(errors.message(), "There was previously a parse error: Expected expression..");
	// Refused is failed: a caller that checks only the flag must not read success.
	EXPECT_TRUE(e->has_execute_failed());
	EXPECT_EQ(str(e->get_error_text()), "Expected expression.");

	// Never parsed at all: the same refusal.
	Ref<Expression> fresh;
	fresh.instance();
	EXPECT_EQ(fresh->execute(), Variant());
	EXPECT_TRUE(fresh->has_execute_failed());
	// The counter still includes the earlier refusal, so 2 means that this one was reported once.
	EXPECT_EQ(errors.count(), 2u);
}

// --- execution errors --------------------------------------------------------

TEST(Expression, ExecutionErrors) {
	register_target();
	// Arrays share their storage when copied, so pushing the array into itself makes it contain
	// itself, and the encoder cannot reach an end.
	Array cycle;
	cycle.push_back(cycle); // cannot be encoded
	struct Case {
		const char *text;
		Vector<String> names;
		Array inputs;
		const char *error;
	};
	// These texts parse correctly and fail when run. In the index cases, 4294967296 is 2^32 and
	// would become input 0 if cut to 32 bits, which exists here. 18446744073709551616 is 2^64 and
	// is held at the largest 64-bit integer, as the message shows. A failure deep inside an
	// expression surfaces with its own message, as in not [1] == 1 + [].
	const Case cases[] = {
		{ "a + b * 2", names({ "a", "b" }), arr({ 1 }), "Invalid input 1 (not passed) in expression" },
		{ "$3", {}, arr({ 1 }), "Invalid input 3 (not passed) in expression" },
		// Indexes that wrap on 32 bits land on a real input; they must not.
		{ "$4294967296", {}, arr({ 7 }), "Invalid input 4294967296 (not passed) in expression" },
		{ "$18446744073709551616", {}, arr({ 7 }), "Invalid input 9223372036854775807 (not passed) in expression" },
		{ "get_name()", {}, {}, "self can't be used because instance is null (not passed)" },
		{ "name", {}, {}, "self can't be used because instance is null (not passed)" },
		{ "self", {}, {}, "self can't be used because instance is null (not passed)" },
		{ "1 + \"a\"", {}, {}, "Invalid operands to operator +, int and String." },
		{ "-\"a\"", {}, {}, "Invalid operands to operator - (negation), String and Nil." },
		{ "not [1] == 1 + []", {}, {}, "Invalid operands to operator +, int and Array." },
		{ "[1][5]", {}, {}, "Invalid index of type int for base type Array" },
		{ "5[0]", {}, {}, "Invalid index of type int for base type int" },
		{ "Vector2(1, 2).q", {}, {}, "Invalid named index 'q' for base type Vector2" },
		{ "Vector2(\"a\")", {}, {}, "Invalid arguments to construct 'Vector2'" },
		{ "sqrt(\"x\")", {}, {}, "Builtin Call Failed. " },
		{ "abs([])", {}, {}, "Builtin Call Failed. " },
		{ "lerp(Vector2(), Vector2(1, 1), 0.5)", {}, {}, "Builtin Call Failed. " },
		{ "convert(1, 99)", {}, {}, "Builtin Call Failed. Invalid type argument to convert(), use TYPE_* constants." },
		{ "convert(1, -1)", {}, {}, "Builtin Call Failed. Invalid type argument to convert(), use TYPE_* constants." },
		{ "bytes2var(PoolByteArray([1]))", {}, {}, "Builtin Call Failed. Not enough bytes for decoding bytes, or invalid format." },
		{ "bytes2var([1])", {}, {}, "Builtin Call Failed. " },
		{ "var2bytes($0)", {}, arr({ cycle }),
				"Builtin Call Failed. Unexpected error encoding variable to bytes, likely unserializable type found (Object or RID)." },
		{ "str2var(5)", {}, {}, "Builtin Call Failed. " },
		{ "type_exists(5)", {}, {}, "Builtin Call Failed. " },
		{ "color_named(\"red\", \"x\")", {}, {}, "Builtin Call Failed. " },
		{ "weakref(5)", {}, {}, "Builtin Call Failed. " },
		{ "funcref(5, \"get_class\")", {}, {}, "Builtin Call Failed. " },
		{ "funcref($0, 5)", {}, arr({ Variant(REF(memnew(Reference))) }), "Builtin Call Failed. " },
		{ "\"a\".nope()", {}, {}, "On call to 'nope':" },
		{ "\"a\".length(1)", {}, {}, "On call to 'length':" },
		// the first error stops everything
		{ "[$5, 1 + \"a\"]", {}, {}, "Invalid input 5 (not passed) in expression" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		ErrorCapture errors;
		Outcome r = run(c.text, c.names, c.inputs);
		ASSERT_EQ(r.parse_error, OK) << r.parse_text;
		EXPECT_TRUE(r.failed);
		EXPECT_EQ(r.error, c.error);
	}
	// The case table holds the same shared array, so clearing it has to wait until the loop is
	// done.
	cycle.clear(); // break the cycle for the leak checker
}

TEST(Expression, ShowErrorReportsAndReturnsNil) {
	Ref<Expression> e;
	e.instance();
	// The outer text is a valid call, so it parses. The unfinished array inside the string is seen
	// only when str2var() runs.
	ASSERT_EQ(e->parse("str2var(\"[1,\")"), OK);
	{
		ErrorCapture errors;
		// With reporting on, a failure yields exactly one message and a plain Nil. The quiet run
		// below returns what the failing function left behind, so a caller must check the flag and
		// not the value.
		EXPECT_EQ(e->execute(Array(), nullptr, true), Variant());
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), "Builtin Call Failed. ");
		EXPECT_TRUE(e->has_execute_failed());
	}
	{
		// Quietly, the failing step's own value comes back: here the reader's message.
		ErrorCapture errors;
		const Variant v = e->execute(Array(), nullptr, false);
		EXPECT_EQ(errors.count(), 0u);
		EXPECT_TRUE(e->has_execute_failed());
		ASSERT_EQ(v.get_type(), Variant::STRING);
		// rfind() with position 0 tests only the start of the text. The rest of the reader's
		// message may change without breaking this.
		EXPECT_EQ(str(v).rfind("Parse error at line 1: ", 0), 0u) << str(v);
	}
}

TEST(Expression, OneParseServesManyExecutions) {
	Ref<Expression> e;
	e.instance();
	ASSERT_EQ(e->parse("a * b", names({ "a", "b" })), OK);
	EXPECT_EQ(e->execute(arr({ 2, 3 })), Variant(6));
	EXPECT_FALSE(e->has_execute_failed());
	// The input b is missing. The failure belongs to this run alone: the next one uses the same
	// tree and clears the flag.
	EXPECT_EQ(e->execute(arr({ 2 }), nullptr, false), Variant());
	EXPECT_TRUE(e->has_execute_failed());
	// Types are settled when the expression runs, not when it is parsed, so the same text
	// multiplies integers first and reals here.
	EXPECT_EQ(e->execute(arr({ 2.5, 2 })), Variant(5.0));
	EXPECT_FALSE(e->has_execute_failed());
	// A new parse replaces the tree and the names.
	ASSERT_EQ(e->parse("-b", names({ "b" })), OK);
	// b was input 1 under the old names and is input 0 now, so a single value is enough.
	EXPECT_EQ(e->execute(arr({ 4 })), Variant(-4));
}

// --- built-in function table ------------------------------------------------

TEST(Expression, BuiltinFunctionTable) {
	static_assert(Expression::FUNC_MAX == 63, "visual scripts store the function indexes");
	// The position in this list is the function's index. Inserting or moving a name shifts the
	// indexes after it, and stored scripts would then call other functions. The argument counts
	// below run in parallel, so index 9 is atan2 with 2.
	const char *expected[] = { "sin", "cos", "tan", "sinh", "cosh", "tanh", "asin", "acos", "atan", "atan2", "sqrt", "fmod",
		"fposmod", "floor", "ceil", "round", "abs", "sign", "pow", "log", "exp", "is_nan", "is_inf", "ease", "decimals",
		"stepify", "lerp", "inverse_lerp", "range_lerp", "dectime", "randomize", "randi", "randf", "rand_range", "seed",
		"rand_seed", "deg2rad", "rad2deg", "linear2db", "db2linear", "polar2cartesian", "cartesian2polar", "wrapi", "wrapf",
		"max", "min", "clamp", "nearest_po2", "weakref", "funcref", "convert", "typeof", "type_exists", "char", "str",
		"print", "printerr", "printraw", "var2str", "str2var", "var2bytes", "bytes2var", "color_named" };
	const int counts[] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 2, 3, 3, 5, 3, 0, 0, 0, 2,
		1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 2, 2, 3, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2 };
	// Goes from index to name and back, so a name that is misspelled or listed twice fails here.
	for (int i = 0; i < Expression::FUNC_MAX; i++) {
		const Expression::BuiltinFunc f = Expression::BuiltinFunc(i);
		EXPECT_EQ(str(Expression::get_func_name(f)), expected[i]);
		EXPECT_EQ(Expression::get_func_argument_count(f), counts[i]) << expected[i];
		EXPECT_EQ(Expression::find_function(expected[i]), f);
	}
	ErrorCapture errors;
	// FUNC_MAX is one past the last function. Asking for its name is reported as an error, while
	// find_function() returns it to say that nothing was found.
	EXPECT_EQ(str(Expression::get_func_name(Expression::FUNC_MAX)), "");
	EXPECT_EQ(errors.count(), 1u);
	EXPECT_EQ(Expression::get_func_argument_count(Expression::FUNC_MAX), 0);
	EXPECT_EQ(Expression::find_function("printt"), Expression::FUNC_MAX);

	// Called directly (as visual scripts do), the count is checked too.
	Variant ret;
	Variant::CallError ce;
	String text;
	const Variant one = 1;
	const Variant *args[] = { &one, &one };
	// The parser checks counts for texts, but a direct call bypasses it, so exec_func() has to
	// refuse by itself. The same ce is used for the following calls, and the later CALL_OK shows
	// that an old error does not stick.
	Expression::exec_func(Expression::MATH_SQRT, args, 2, &ret, ce, text);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_TOO_MANY_ARGUMENTS);
	EXPECT_EQ(ce.argument, 1);
	Expression::exec_func(Expression::MATH_ATAN2, args, 1, &ret, ce, text);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_TOO_FEW_ARGUMENTS);
	Expression::exec_func(Expression::MATH_ATAN2, args, 2, &ret, ce, text);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	const Variant word = "x";
	const Variant *bad[] = { &one, &word };
	Expression::exec_func(Expression::MATH_POW, bad, 2, &ret, ce, text);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_ARGUMENT);
	// Argument positions start at 0, so 1 points at the text "x". The integer before it is
	// accepted although a real is expected.
	EXPECT_EQ(ce.argument, 1);
	EXPECT_EQ(ce.expected, Variant::REAL);
}

TEST(Expression, RandomFunctionsUseTheGlobalGenerator) {
	Ref<Expression> e;
	e.instance();
	// seed() comes first and elements are evaluated from left to right, so each run restarts the
	// generator before drawing. This is what makes the two results equal.
	ASSERT_EQ(e->parse("[seed(7), randi(), randf(), rand_range(2, 3)]"), OK);
	const Array first = e->execute();
	const Array second = e->execute();
	ASSERT_EQ(first.size(), 4);
	EXPECT_TRUE(variant_same(first, second)); // same seed, same draws
	EXPECT_EQ(first[1].get_type(), Variant::INT);
	// Read as 64 bits, so a 32-bit draw with its top bit set does not turn negative.
	EXPECT_GE(int64_t(first[1]), 0);
	EXPECT_GE(double(first[2]), 0.0);
	EXPECT_LE(double(first[2]), 1.0);
	EXPECT_GE(double(first[3]), 2.0);
	EXPECT_LE(double(first[3]), 3.0);
	ASSERT_EQ(e->parse("randomize()"), OK);
	EXPECT_EQ(e->execute(), Variant());
	// A Nil result is normal for a function that returns nothing, so the flag is what tells
	// success from failure.
	EXPECT_FALSE(e->has_execute_failed());
}

TEST(Expression, PrintFunctions) {
	// Has to exist before the run to catch its output. It sees both print() and printerr().
	PrintCapture printed;
	Outcome r = run("[print(\"to out\"), printerr(12)]");
	EXPECT_FALSE(r.failed) << r.error;
	EXPECT_TRUE(printed.has("to out"));
	EXPECT_TRUE(printed.has("12"));
}

// --- objects: base, inputs and what calls may touch -------------------------

TEST(Expression, BaseObjectGivesSelfPropertiesAndMethods) {
	register_target();
	// ExprTarget is a plain Object without reference counting, so the test has to delete it at the
	// end, after the last run that uses it.
	ExprTarget *t = memnew(ExprTarget);
	struct Case {
		const char *text;
		Variant expected;
	};
	const Case cases[] = {
		{ "get_name()", "target" },
		{ "name", "target" },
		{ "self.name + \"!\"", "target!" },
		{ "self.get_name().length()", 6 },
		{ "n", "input wins" }, // an input name hides a property of the same name
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// The input n is passed for every case but used only by the last one, where it comes ahead
		// of the base object.
		Outcome r = run(c.text, names({ "n" }), arr({ "input wins" }), t);
		ASSERT_EQ(r.parse_error, OK);
		EXPECT_FALSE(r.failed) << r.error;
		EXPECT_TRUE(variant_same(r.value, c.expected)) << testing::PrintToString(r.value);
	}
	Outcome missing = run("no_such_property", {}, {}, t);
	// The message names the Variant type, Object, and not the class of the base.
	EXPECT_EQ(missing.error, "Invalid named index 'no_such_property' for base type Object");
	Outcome no_method = run("no_such_method()", {}, {}, t);
	EXPECT_EQ(no_method.error, "On call to 'no_such_method':");
	memdelete(t);
}

TEST(Expression, EvaluationIsLeftToRightKeysBeforeValues) {
	register_target();
	ExprTarget *t = memnew(ExprTarget);
	struct Case {
		const char *text;
		Variant expected;
	};
	// With the counter starting at 0, next() - next() is 1 - 2 = -1, where right to left would
	// give 1. The key takes 1 and the value 2, and max() compares 1 with 20.
	const Case cases[] = {
		{ "[next(), next(), next()]", arr({ 1, 2, 3 }) },
		{ "{next(): next()}", dict({ { 1, 2 } }) },
		{ "next() - next()", -1 },
		{ "max(next(), next() * 10)", 20 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		t->counter = 0;
		Outcome r = run(c.text, {}, {}, t);
		EXPECT_TRUE(variant_same(r.value, c.expected)) << testing::PrintToString(r.value);
	}
	t->counter = 0;
	Outcome stopped = run("[next(), $4, next()]", {}, {}, t);
	EXPECT_TRUE(stopped.failed);
	// The missing input stops the list after its first element, so the third next() does not run.
	EXPECT_EQ(t->counter, 1);
	memdelete(t);
}

// Without a base object, the text may call only what the caller handed over.
TEST(Expression, WithoutBaseCallsTouchOnlyObjectsPassedIn) {
	register_target();
	ExprTarget *t = memnew(ExprTarget);
	// Only t is handed to the expressions; the child can be reached through it but was not passed.
	// t deletes it in its destructor.
	t->child = memnew(ExprTarget);
	t->child->name = "child";
	const char *refused = "On call to '%s': without a base instance, only objects passed as inputs can take part in a call.";
	auto refusal = [&](const char *p_method) {
		std::string s = refused;
		s.replace(s.find("%s"), 2, p_method);
		return s;
	};
	struct Case {
		const char *text;
		Array inputs;
		const char *refused_method; // null: allowed
		Variant expected;
	};
	// The rule covers the object called on and the objects given as arguments. Objects inside an
	// input container count as passed, and one hidden in an array or dictionary argument is still
	// found. A WeakRef made by the text itself was not passed either, so get_ref() is refused.
	// Calling size() on an array that holds the child is fine, since the call is made on the
	// array.
	const Case cases[] = {
		{ "$0.get_name()", arr({ t }), nullptr, "target" },
		{ "$0[0].get_name()", arr({ arr({ t }) }), nullptr, "target" }, // inside an input container
		{ "$0.k.get_name()", arr({ dict({ { "k", t } }) }), nullptr, "target" },
		{ "$0.call_on($0)", arr({ t }), nullptr, true },
		{ "$0.get_child().name", arr({ t }), nullptr, "child" }, // reading is allowed, calling is not
		{ "$0.get_child().get_name()", arr({ t }), "get_name", Variant() },
		{ "$0.get_child().touch()", arr({ t }), "touch", Variant() },
		{ "$0.call_on($0.get_child())", arr({ t }), "call_on", Variant() },
		{ "$0.call_on([{1: $0.get_child()}])", arr({ t }), "call_on", Variant() },
		{ "[3, 1].sort_custom($0.get_child(), \"touch\")", arr({ t }), "sort_custom", Variant() },
		{ "weakref($0).get_ref()", arr({ t }), "get_ref", Variant() },
		{ "[$0.get_child()].size()", arr({ t }), nullptr, 1 }, // a container of it is only a value
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		Outcome r = run(c.text, {}, c.inputs);
		ASSERT_EQ(r.parse_error, OK) << r.parse_text;
		if (c.refused_method) {
			EXPECT_TRUE(r.failed);
			EXPECT_EQ(r.error, refusal(c.refused_method));
		} else {
			EXPECT_FALSE(r.failed) << r.error;
			EXPECT_TRUE(variant_same(r.value, c.expected)) << testing::PrintToString(r.value);
		}
	}
	// Shows that a refusal comes before the call and not after it: the child was not touched by
	// the refused cases.
	EXPECT_EQ(t->child->touched, 0);

	// With a base object the caller has vouched for the text: calls go through.
	Outcome with_base = run("get_child().touch()", {}, {}, t);
	EXPECT_FALSE(with_base.failed) << with_base.error;
	EXPECT_EQ(t->child->touched, 1);
	memdelete(t);
}

TEST(Expression, Str2varBuildsNoObjects) {
	// Counting live objects before and after reveals one that was created and then left behind,
	// even if the call reported failure.
	const int before = ObjectDB::get_object_count();
	const char *texts[] = {
		"str2var(\"Object(ConfigFile,\\\"x\\\":1)\")",
		"str2var(\"[1, Object(Expression)]\")",
		"str2var(\"InputEvent(KEY, 65)\")",
		"str2var(\"{ \\\"k\\\": Resource(\\\"res://a.tres\\\") }\")",
		"str2var(\"\\n\\nExtResource( 1 )\")",
	};
	const char *messages[] = {
		"Parse error at line 1: Can't build objects from text here: 'Object'.",
		"Parse error at line 1: Can't build objects from text here: 'Object'.",
		"Parse error at line 1: Can't build objects from text here: 'InputEvent'.",
		"Parse error at line 1: Can't build objects from text here: 'Resource'.",
		"Parse error at line 3: Can't build objects from text here: 'ExtResource'.",
	};
	for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); i++) {
		SCOPED_TRACE(texts[i]);
		Outcome r = run(texts[i]);
		ASSERT_EQ(r.parse_error, OK) << r.parse_text;
		EXPECT_TRUE(r.failed);
		EXPECT_EQ(r.error, "Builtin Call Failed. ");
		// The general error says little; the reader's own message, with the line and the refused
		// word, arrives as the value of the quiet run.
		EXPECT_EQ(r.value, Variant(messages[i]));
	}
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST(Expression, Bytes2varDecodesNoObjects) {
	// A full object in the binary form: class name "ConfigFile", no properties.
	PoolByteArray bytes;
	// Laid out in groups of four bytes: the type word, the name length 10, the ten letters with
	// two bytes of padding, and a property count of 0. That makes 24 bytes.
	const uint8_t full[] = { 17, 0, 0, 0, 10, 0, 0, 0, 'C', 'o', 'n', 'f', 'i', 'g', 'F', 'i', 'l', 'e', 0, 0, 0, 0, 0, 0 };
	for (uint8_t b : full) {
		bytes.push_back(b);
	}
	const int before = ObjectDB::get_object_count();
	ErrorCapture errors;
	Outcome r = run("bytes2var($0)", {}, arr({ bytes }));
	EXPECT_TRUE(r.failed);
	// The data is well formed, yet the refusal reads the same as for broken input. The object
	// count confirms that nothing was left behind.
	EXPECT_EQ(r.error, "Builtin Call Failed. Not enough bytes for decoding bytes, or invalid format.");
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST(Expression, WeakrefAndObjectsAsValues) {
	register_target();
	ExprTarget *t = memnew(ExprTarget);
	// get_ref() is called on an object the text made itself. That is refused without a base, but
	// goes through here because t is one.
	Outcome r = run("weakref(self).get_ref() == self", {}, {}, t);
	EXPECT_FALSE(r.failed) << r.error;
	EXPECT_EQ(r.value, Variant(true));
	// A null object gives Nil without failing, unlike weakref(5), which is an error because 5 is
	// no object.
	Outcome nil = run("weakref(Object())", {}, {}, t);
	EXPECT_FALSE(nil.failed) << nil.error;
	EXPECT_EQ(nil.value, Variant());
	// An object travels as its id only.
	Outcome id = run("bytes2var(var2bytes(self)).object_id == self.get_instance_id()", {}, {}, t);
	EXPECT_FALSE(id.failed) << id.error;
	EXPECT_EQ(id.value, Variant(true));
	memdelete(t);
}

TEST(Expression, ABaseFreedByTheExpressionIsSeenAsGone) {
	register_target();
	ExprTarget *t = memnew(ExprTarget);
	// The id is saved first, since the pointer must not be used after the run. Looking it up
	// afterwards gives null, which proves that the object is gone.
	const ObjectID id = t->get_instance_id();
	// free() deletes the base before the second element looks up a property on it. The expression
	// has to notice that and fail instead of reading the deleted object, and the test must not
	// delete it again.
	Outcome r = run("[free(), name]", {}, {}, t);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_TRUE(r.failed);
	EXPECT_EQ(r.error, "Invalid named index 'name' for base type Object");
}

TEST(Expression, AnExpressionFreedByItsOwnCallFinishesSafely) {
	register_target();
	ExprTarget *t = memnew(ExprTarget);
	Ref<Expression> e;
	e.instance();
	ASSERT_EQ(e->parse("[free(), 1 + 1]"), OK);
	t->owned = e;
	// Taken before the reference is dropped, because it is then the only way to start the run.
	// After execute() the pointer must not be used.
	Expression *raw = e.ptr();
	e.unref(); // the target holds the only count; freeing it frees the expression
	const Variant v = raw->execute(Array(), t, true);
	// Both elements are there, so the run reached its end although its owner went away at the
	// first one.
	EXPECT_TRUE(variant_same(v, arr({ Variant(), 2 })));
}

TEST(Expression, ReentryIsRefused) {
	register_target();
	ExprTarget *t = memnew(ExprTarget);
	Ref<Expression> e;
	e.instance();
	// The base now holds the expression that will run on it, so run_owned() leads back into the
	// same object.
	t->owned = e;
	ASSERT_EQ(e->parse("[run_owned(), 3]"), OK);
	{
		ErrorCapture errors;
		const Variant v = e->execute(Array(), t, true);
		// The inner call is refused and yields Nil, while the outer run carries on to 3. A refusal
		// is not a failure of the expression that caused it.
		EXPECT_TRUE(variant_same(v, arr({ Variant(), 3 })));
		EXPECT_EQ(errors.count(), 1u);
	}
	// Parsing from inside its own run would free the tree being walked.
	ASSERT_EQ(e->parse("[$0.parse(\"2\"), 5]"), OK);
	{
		ErrorCapture errors;
		// The expression is its own input, which allows the call without a base. parse() answers
		// ERR_BUSY as a number and the list is completed.
		const Variant v = e->execute(arr({ e }), nullptr, true);
		EXPECT_TRUE(variant_same(v, arr({ int64_t(ERR_BUSY), 5 }))) << testing::PrintToString(v);
		EXPECT_EQ(errors.count(), 1u);
	}
	// The same result once more shows that the refused parse() left the tree as it was.
	EXPECT_TRUE(variant_same(e->execute(arr({ e }), nullptr, false), arr({ int64_t(ERR_BUSY), 5 })));
	t->owned.unref();
	memdelete(t);
}

// --- script-visible class ----------------------------------------------------

TEST(Expression, RegisteredForScripts) {
	ASSERT_TRUE(ClassDB::class_exists("Expression"));
	EXPECT_EQ(ClassDB::get_parent_class("Expression"), StringName("Reference"));
	struct Method {
		const char *name;
		std::vector<const char *> args;
		// Counts the parameters that may be left out, from the end: parse() can do without its
		// names, and execute() without all three.
		int defaults;
	};
	const Method methods[] = {
		{ "parse", { "expression", "input_names" }, 1 },
		{ "execute", { "inputs", "base_instance", "show_error" }, 3 },
		{ "has_execute_failed", {}, 0 },
		{ "get_error_text", {}, 0 },
	};
	for (const Method &m : methods) {
		SCOPED_TRACE(m.name);
		const MethodBind *bind = ClassDB::get_method("Expression", m.name);
		ASSERT_NE(bind, nullptr);
		ASSERT_EQ(bind->get_argument_count(), int(m.args.size()));
		const Vector<StringName> arg_names = bind->get_argument_names();
		for (size_t i = 0; i < m.args.size(); i++) {
			EXPECT_EQ(arg_names[int(i)], StringName(m.args[i]));
		}
		EXPECT_EQ(bind->get_default_argument_count(), m.defaults);
	}

	// Driven the way a script drives it.
	Variant e = Variant(Ref<Expression>(memnew(Expression)));
	Variant::CallError ce;
	const Variant text = "a * 3";
	PoolStringArray input_names;
	input_names.push_back("a");
	const Variant names_value = input_names;
	const Variant *parse_args[] = { &text, &names_value };
	EXPECT_EQ(e.call("parse", parse_args, 2, ce), Variant(int64_t(OK)));
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	const Variant inputs = arr({ 5 });
	const Variant *exec_args[] = { &inputs };
	// The inputs are the one argument given; the base and the reporting flag take their defaults.
	// 5 * 3 is 15.
	EXPECT_EQ(e.call("execute", exec_args, 1, ce), Variant(15));
	EXPECT_EQ(e.call("has_execute_failed", nullptr, 0, ce), Variant(false));
	ErrorCapture errors;
	// The report is expected without asking for it, so the default for show_error has to be on.
	EXPECT_EQ(e.call("execute", nullptr, 0, ce), Variant()); // no inputs: a fails, reported
	EXPECT_EQ(errors.count(), 1u);
	EXPECT_EQ(e.call("get_error_text", nullptr, 0, ce), Variant("Invalid input 0 (not passed) in expression"));
}

} // namespace
