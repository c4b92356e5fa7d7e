/*
 * Checks the built-in script functions by calling them directly, without compiling a script. A
 * helper turns each call into one line of text, either the type and value of the result or the
 * error number and argument, so that a wrong result type fails as surely as a wrong value. The
 * first test covers name lookup and which functions count as deterministic, and the second runs a
 * table of calls against the expected text.
 */
#include "modules/zvscript/zvscript_functions.h"
#include "modules/zvscript/zvscript_tree_dump.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;
typedef ZVScriptFunctions F;

namespace {
// Builds the argument array the function table expects, an array of pointers to Variants. The
// values are copied into args in full before any address is taken, because a vector that grew
// later would move them and leave ptrs dangling.
std::string call(F::Function p_func, std::initializer_list<Variant> p_args, Variant::CallError *r_error = nullptr) {
	std::vector<Variant> args(p_args);
	std::vector<const Variant *> ptrs;
	for (const Variant &v : args) {
		ptrs.push_back(&v);
	}
	Variant ret;
	Variant::CallError ce;
	// An empty list is passed as a null pointer with count 0, so a function has to look at the
	// count before it reads an argument.
	F::call(p_func, ptrs.empty() ? nullptr : ptrs.data(), int(ptrs.size()), ret, ce);
	if (r_error) {
		*r_error = ce;
	}
	// For a wrong count, the argument field carries the count that was wanted: COLOR8 gives 3 when
	// called with two values and 4 when called with five.
	if (ce.error != Variant::CallError::CALL_OK) {
		return "error " + std::to_string(int(ce.error)) + " arg " + std::to_string(ce.argument);
	}
	return str(ZVScriptTreeDump::value_text(ret));
}
} // namespace

TEST(ZVScriptFunctions, NamesAndDeterminism) {
	setup();
	EXPECT_STREQ(F::get_func_name(F::MATH_SIN), "sin");
	EXPECT_STREQ(F::get_func_name(F::IS_INSTANCE_VALID), "is_instance_valid");
	// The capture must exist before the lookup of FUNC_MAX, which returns a placeholder name and
	// also reports one error.
	ErrorCapture cap;
	EXPECT_STREQ(F::get_func_name(F::FUNC_MAX), "<error>");
	EXPECT_EQ(cap.count(), 1u);

	for (int i = 0; i < F::FUNC_MAX; i++) {
		// The expected set is written as ranges over the enum order, so a function inserted inside
		// a range is expected to be deterministic, and one outside is not.
		const bool expected = i <= F::MATH_DECTIME || (i >= F::MATH_DEG2RAD && i <= F::LOGIC_NEAREST_PO2) ||
				(i >= F::TYPE_CONVERT && i <= F::TEXT_STR) || i == F::COLOR8 || i == F::LEN;
		EXPECT_EQ(F::is_deterministic(F::Function(i)), expected) << F::get_func_name(F::Function(i));
	}
}

// The folded functions: results, int/float choices and argument errors.
TEST(ZVScriptFunctions, DeterministicCalls) {
	setup();
	const Variant::CallError::Error INVALID = Variant::CallError::CALL_INVALID_ARGUMENT;
	// The calls run while the array is being filled, and the loop below only compares text. One
	// float among the numbers makes the result a float: clamping -1.5 to 0..10 gives "float 0",
	// while 15 gives "int 10".
	struct Case {
		std::string got, expected;
	} cases[] = {
		{ call(F::MATH_SQRT, { 16 }), "float 4" },
		{ call(F::MATH_SQRT, { "x" }), "error " + std::to_string(int(INVALID)) + " arg 0" },
		{ call(F::MATH_SQRT, {}), "error 4 arg 1" },
		{ call(F::MATH_SQRT, { 1, 2 }), "error 3 arg 1" },
		{ call(F::MATH_ATAN2, { 0, 1 }), "float 0" },
		{ call(F::MATH_FPOSMOD, { -7, 3 }), "float 2" },
		{ call(F::MATH_ABS, { -3 }), "int 3" },
		{ call(F::MATH_ABS, { -2.5 }), "float 2.5" },
		{ call(F::MATH_ABS, { "s" }), "error " + std::to_string(int(INVALID)) + " arg 0" },
		{ call(F::MATH_SIGN, { -4 }), "int -1" },
		{ call(F::MATH_SIGN, { 0.0 }), "float 0" },
		{ call(F::MATH_ROUND, { 2.5 }), "float 3" },
		{ call(F::MATH_ROUND, { -2.5 }), "float -3" },
		{ call(F::MATH_ISINF, { Math_INF }), "bool true" },
		{ call(F::MATH_DECIMALS, { 0.05 }), "int 2" },
		{ call(F::MATH_LERP, { 0, 10, 0.5 }), "float 5" },
		{ call(F::MATH_LERP, { Vector2(0, 0), Vector2(2, 4), 0.5 }), "Vector2 (1, 2)" },
		{ call(F::MATH_LERP, { Vector2(), 1, 0.5 }), "error " + std::to_string(int(INVALID)) + " arg 1" },
		{ call(F::MATH_RANGE_LERP, { 5, 0, 10, 0, 100 }), "float 50" },
		{ call(F::MATH_POLAR2CARTESIAN, { 2, 0 }), "Vector2 (2, 0)" },
		{ call(F::MATH_WRAP, { 7, 0, 5 }), "int 2" },
		{ call(F::MATH_WRAP, { -1, 0, 5 }), "int 4" },
		{ call(F::LOGIC_MAX, { 2, 3 }), "int 3" },
		{ call(F::LOGIC_MAX, { 2, 3.5 }), "float 3.5" },
		{ call(F::LOGIC_MIN, { 2, 3 }), "int 2" },
		{ call(F::LOGIC_CLAMP, { 15, 0, 10 }), "int 10" },
		{ call(F::LOGIC_CLAMP, { -1.5, 0, 10 }), "float 0" },
		{ call(F::LOGIC_NEAREST_PO2, { 17 }), "int 32" },
		{ call(F::TYPE_OF, { 1.5 }), "int 3" },
		{ call(F::TEXT_CHAR, { 65 }), "String \"A\"" },
		{ call(F::TEXT_STR, { 1, "a", true }), "String \"1aTrue\"" },
		{ call(F::TEXT_STR, {}), "error 4 arg 1" },
		{ call(F::COLOR8, { 255, 0, 51 }), "Color 1,0,0.2,1" },
		{ call(F::COLOR8, { 255, 0 }), "error 4 arg 3" },
		{ call(F::COLOR8, { 1, 2, 3, 4, 5 }), "error 3 arg 4" },
		{ call(F::LEN, { from_utf8("héllo") }), "int 5" },
		{ call(F::LEN, { Array() }), "int 0" },
		{ call(F::LEN, { 5 }), "error " + std::to_string(int(INVALID)) + " arg 0" },
		{ call(F::TYPE_CONVERT, { 1, 99 }), "error " + std::to_string(int(INVALID)) + " arg 1" },
		{ call(F::FUNC_MAX, {}), "error 1 arg 0" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.got, c.expected);
	}
}
