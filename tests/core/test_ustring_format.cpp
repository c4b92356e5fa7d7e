/*
 * Checks the ways String puts values into text: sprintf with "%" directives, vformat on top of the
 * same rules, and format with named or numbered placeholders. The tables hold Variant values built
 * by a helper, and results become std::string so that a failed comparison prints readable text.
 * Failures matter as much as successes: sprintf hands back its message as the result, while format
 * leaves the placeholder standing and reports an error.
 */
#include "core/array.h"
#include "core/dictionary.h"
#include "core/variant.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Lets a table row write its values inline; a nested call gives an array inside an array.
Array arr(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

// The returned std::string copies the bytes before the temporary from utf8() is destroyed, so no
// pointer into it escapes.
std::string text(const String &p_s) {
	return p_s.utf8().get_data();
}

} // namespace

TEST(StringFormat, Sprintf) {
	// The sign counts towards the width and comes before the zeros: "%05d" with -42 gives "-0042".
	// A "*" takes its size from the values first, so "%.*f" with 1 and 0.26 prints one decimal,
	// "0.3". The size -2147483649 is one below the 32-bit minimum; cut to 32 bits it would turn
	// into a huge positive width. With a negative precision 2.75 prints as "2", cut rather than
	// rounded.
	struct Case {
		const char *format;
		Array values;
		const char *expected;
		bool error;
	} cases[] = {
		{ "%d items", arr({ 3 }), "3 items", false },
		{ "%05d", arr({ -42 }), "-0042", false },
		{ "%5d|", arr({ -42 }), "  -42|", false },
		{ "%-5d|", arr({ 3 }), "3    |", false },
		{ "%-5d|", arr({ -3 }), "-3   |", false },
		{ "%-05d|", arr({ 3 }), "3    |", false }, // "-" wins over "0": no zeros after the digits
		{ "%+d %+d", arr({ 5, -5 }), "+5 -5", false },
		{ "%+05d", arr({ 5 }), "+0005", false },
		{ "%d", arr({ 7.9 }), "7", false },
		{ "%d", arr({ INT64_MIN }), "-9223372036854775808", false },
		{ "%x %X %o", arr({ 255, 255, 8 }), "ff FF 10", false },
		{ "%x", arr({ -255 }), "-ff", false },
		{ "%+.2f", arr({ 1.5 }), "+1.50", false },
		{ "%.2f", arr({ -1.5 }), "-1.50", false },
		{ "%f", arr({ 2 }), "2.000000", false },
		{ "%.0f", arr({ 2.5 }), "2", false },
		{ "%8.3f|", arr({ 3.14159 }), "   3.142|", false },
		{ "%-8.1f|", arr({ 3.14159 }), "3.1     |", false },
		{ "%08.1f|", arr({ 3.14159 }), "     3.1|", false }, // no zero padding for reals
		{ "%.*f", arr({ 1, 0.26 }), "0.3", false },
		{ "%*d|", arr({ 4, 7 }), "   7|", false },
		// A negative size pads nothing and drops the decimals, however large it is.
		{ "%*d|", arr({ -4, 7 }), "7|", false },
		{ "%*d|", arr({ -2147483649LL, 7 }), "7|", false },
		{ "%.*f|", arr({ -2147483649LL, 2.75 }), "2|", false },
		{ "%s and %s", arr({ Vector2(1, 2), Variant() }), "(1, 2) and Null", false },
		{ "%5s|%-5s|", arr({ "ab", "cd" }), "   ab|cd   |", false },
		{ "%c%c", arr({ 65, "z" }), "Az", false },
		{ "%3c|", arr({ 66 }), "  B|", false },
		{ "100%%", arr({}), "100%", false },
		{ "no directives", arr({}), "no directives", false },
		// failures: the message is the result
		{ "%c", arr({ 256 }), "unsigned byte integer is greater than maximum", true },
		{ "%c", arr({ -1 }), "unsigned byte integer is lower than maximum", true },
		{ "%c", arr({ "ab" }), "%c requires number or single-character string", true },
		{ "%c", arr({ Vector2() }), "%c requires number or single-character string", true },
		{ "%d %d", arr({ 1 }), "not enough arguments for format string", true },
		{ "%d", arr({ 1, 2 }), "not all arguments converted during string formatting", true },
		{ "%d", arr({ "1" }), "a number is required", true },
		{ "%f", arr({ Variant() }), "a number is required", true },
		{ "%*d", arr({ "x", 1 }), "* wants number", true },
		{ "%*d", arr({}), "not enough arguments for format string", true },
		{ "%1.2.3f", arr({ 1.0 }), "too many decimal points in format", true },
		{ "%q", arr({ 1 }), "unsupported format character", true },
		{ "abc %", arr({}), "incomplete format", true },
		{ "%-", arr({}), "incomplete format", true },
		{ "%999999999999999999999d", arr({ 1 }), "format width or precision too large", true },
		{ "%*d", arr({ 2000000000, 1 }), "format width or precision too large", true },
	};
	for (const Case &c : cases) {
		// Starts at the opposite of the expected value, so a row passes when sprintf really writes
		// the flag, on success as well as on failure.
		bool error = !c.error;
		String result = String(c.format).sprintf(c.values, &error);
		EXPECT_EQ(text(result), c.expected) << c.format;
		EXPECT_EQ(error, c.error) << c.format;
	}
}

TEST(StringFormat, VformatCollectsValuesUpToTheFirstNil) {
	EXPECT_EQ(text(vformat("%s-%d", "a", 2)), "a-2");
	ErrorCapture errors;
	// Two directives but one value: the message comes back as the text and is also reported as an
	// error.
	EXPECT_EQ(text(vformat("%d %d", 1)), "not enough arguments for format string");
	EXPECT_TRUE(errors.has("not enough arguments for format string"));
}

TEST(StringFormat, Format) {
	Dictionary d;
	d["name"] = "Ann";
	d["\"age\""] = 7; // a key in quotes matches without them
	// A two-element inner array is a key and its value, while the plain 5 is found by its index,
	// giving "{1}". The quotes around "Bo" are dropped when the value is inserted.
	Array pairs = arr({ arr({ "who", "\"Bo\"" }), 5 });
	struct Case {
		const char *text;
		Variant values;
		const char *placeholder;
		const char *expected;
	} cases[] = {
		{ "{name} is {age}, {name}!", d, "{_}", "Ann is 7, Ann!" },
		{ "{0} + {1} = {0}{1}", arr({ "a", 2 }), "{_}", "a + 2 = a2" },
		{ "{who}: {1}", pairs, "{_}", "Bo: 5" },
		{ "$name", d, "$_", "Ann" },
		{ "{} and {} and {}", arr({ 1, 2 }), "{}", "1 and 2 and {}" },
		{ "unchanged {0}", arr({}), "{_}", "unchanged {0}" },
	};
	// The "_" in the placeholder marks where the key goes, so "$_" with the key "name" looks for
	// "$name". Without a "_", as in "{}", values fill the placeholders in order and a surplus one
	// stays.
	for (const Case &c : cases) {
		EXPECT_EQ(text(String(c.text).format(c.values, c.placeholder)), c.expected) << c.text;
	}

	ErrorCapture errors;
	// An inner array of three elements is not a pair, so it is reported and nothing is replaced.
	EXPECT_EQ(text(String("{0}").format(arr({ arr({ 1, 2, 3 }) }))), "{0}");
	EXPECT_TRUE(errors.has("STRING.format Inner Array size != 2 "));
	// Cleared so that the next check sees just the errors of its own call.
	errors.clear();
	EXPECT_EQ(text(String("{0}").format(5)), "{0}");
	EXPECT_TRUE(errors.has("Invalid type: use Array or Dictionary."));
}
