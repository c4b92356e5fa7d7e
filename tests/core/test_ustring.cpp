#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

TEST(String, Utf8RoundTripAndLength) {
	const char *text = "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80";
	String s = String::utf8(text);
	EXPECT_EQ(s.length(), 9);
	EXPECT_EQ(s[1], CharType(0xe9));
	EXPECT_EQ(s[8], CharType(0x1f600));
	EXPECT_STREQ(s.utf8().get_data(), text);
}

TEST(String, InvalidUtf8IsReportedNotCrashing) {
	struct Case {
		const char *bytes;
		const char *error;
	} cases[] = {
		{ "\xff", "Unicode error: invalid skip" },
		{ "\xc3", "Unicode error: no space left" },
		{ "\xc3\x41", "Unicode error: invalid utf8" },
		{ "\xc0\x80", "Unicode error: overlong rejected" },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		String s;
		EXPECT_TRUE(s.parse_utf8(c.bytes)) << c.error;
		EXPECT_TRUE(cap.has(c.error)) << c.error;
	}
}

TEST(String, NumbersPrintAndParse) {
	EXPECT_EQ(String::num(1.0), "1");
	EXPECT_EQ(String::num(0.5), "0.5");
	EXPECT_EQ(String::num(1e-7), "0");
	EXPECT_EQ(String::num(-0.0), "-0");
	EXPECT_EQ(String::num(3.14159265), "3.141593");
	EXPECT_EQ(String::num(1e300).length(), 301); // never cut short
	EXPECT_EQ(itos(INT64_MIN), "-9223372036854775808");
	EXPECT_EQ(String("  12abc").to_int(), 12);
	EXPECT_EQ(String("a1b2").to_int(), 12);
	EXPECT_EQ(String("-12.9").to_int(), -12);
	EXPECT_EQ(String("--5").to_int(), 5);
	EXPECT_EQ(String("1-2").to_int(), 12);
	EXPECT_EQ(String("x").to_int(), 0);
	EXPECT_DOUBLE_EQ(String("1e3").to_double(), 1000.0);
}

TEST(String, CopiesShareUntilWritten) {
	String a = "shared";
	String b = a;
	EXPECT_EQ(a.refcount(), 2u);
	b += "!";
	EXPECT_EQ(a, "shared");
	EXPECT_EQ(b, "shared!");
	EXPECT_EQ(a.refcount(), 1u);
}
