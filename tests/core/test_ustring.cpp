/*
 * Pins down the core behaviour of String: UTF-8 decoding, ordering, searching, slicing, number
 * printing and parsing, validity checks, shared copies and hashing. Most tests feed a table
 * through one or more methods and name the failing input. Where an error report is expected, an
 * ErrorCapture is set up before the call and then asked for the message. The tests share no state,
 * so they can run in any order.
 */
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(String, Utf8RoundTripAndLength) {
	const char *text = "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80";
	String s = String::utf8(text);
	// Length counts code points, not bytes: these 15 bytes hold nine, with the euro sign and the
	// emoji counting once each.
	EXPECT_EQ(s.length(), 9);
	EXPECT_EQ(s[1], CharType(0xe9));
	EXPECT_EQ(s[8], CharType(0x1f600));
	EXPECT_STREQ(s.utf8().get_data(), text);
}

TEST(String, Utf8EdgeInputs) {
	String s = "keep";
	// The return value is true on failure. Null is an error, but empty text is valid input and
	// replaces the old "keep" with nothing.
	EXPECT_TRUE(s.parse_utf8(nullptr));
	EXPECT_FALSE(s.parse_utf8(""));
	EXPECT_TRUE(s.empty());
	EXPECT_EQ(String::utf8("\xef\xbb\xbf" "ab"), "ab"); // byte-order mark skipped
	// An explicit length stops in the middle of a sequence.
	ErrorCapture cap;
	// The euro sign needs three bytes, so a length of 2 cuts it off even though the third byte is
	// there in memory.
	EXPECT_TRUE(s.parse_utf8("\xe2\x82\xac", 2));
	EXPECT_TRUE(cap.has("Unicode error: no space left"));
	// Building from a plain char literal takes the byte 0xe9 as one code point, with no UTF-8
	// decoding, and ascii() gives the same byte back.
	EXPECT_EQ(String("a\xe9").ascii().get_data()[1], '\xe9');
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
		{ "\xe0\x80\x80", "Unicode error: invalid utf8 overlong" },
		{ "ab\xf0\x9f\x98", "Unicode error: no space left" },
	};
	// A fresh capture per row keeps an earlier row's message from satisfying this one; "no space
	// left" is expected twice.
	for (const Case &c : cases) {
		ErrorCapture cap;
		String s;
		EXPECT_TRUE(s.parse_utf8(c.bytes)) << c.error;
		EXPECT_TRUE(cap.has(c.error)) << c.error;
	}
}

TEST(String, CodePointOrder) {
	struct Case {
		const char *a;
		const char *b;
		int cmp;
	} cases[] = {
		{ "a", "b", -1 },
		{ "b", "a", 1 },
		{ "abc", "abc", 0 },
		{ "ab", "abc", -1 },
		{ "abc", "ab", 1 },
		{ "", "a", -1 },
		{ "a", "", 1 },
		{ "", "", 0 },
		{ "B", "a", -1 },
	};
	// One expected number drives three checks, so casecmp_to, "<" and "==" must agree. Case
	// matters: "B" is 66 and sorts before "a", which is 97.
	for (const Case &c : cases) {
		String a = c.a, b = c.b;
		EXPECT_EQ(a.casecmp_to(b), c.cmp) << c.a << " vs " << c.b;
		EXPECT_EQ(a < b, c.cmp < 0) << c.a << " vs " << c.b;
		EXPECT_EQ(a == b, c.cmp == 0) << c.a << " vs " << c.b;
	}
	// Code points compare as signed 32-bit values.
	const CharType high[] = { CharType(0x80000000u), 0 };
	// As a signed value 0x80000000 is the smallest 32-bit integer, so it sorts below "a". The
	// hashes further down treat the same code point as unsigned.
	EXPECT_TRUE(String(high) < String("a"));
	EXPECT_EQ(String(high).casecmp_to("a"), -1);
}

TEST(String, FindFamily) {
	String s = "abcabc";
	EXPECT_EQ(s.find("bc"), 1);
	// The start position is where the search begins: from 2 the match at 4 is next, and from 5
	// just "c" is left. An empty search text or a negative start gives -1.
	EXPECT_EQ(s.find("bc", 2), 4);
	EXPECT_EQ(s.find("bc", 5), -1);
	EXPECT_EQ(s.find("", 0), -1);
	EXPECT_EQ(s.find("a", -1), -1);
	EXPECT_EQ(s.find("abcabcd"), -1);
	EXPECT_EQ(s.rfind("bc"), 4);
	// For rfind the position is the last place a match may start: 3 rules out the match at 4 and
	// leaves the one at 1. A position past the end, as in the next line, acts like a search from
	// the end.
	EXPECT_EQ(s.rfind("bc", 3), 1);
	EXPECT_EQ(s.rfind("bc", 100), 4);
	EXPECT_EQ(s.find_last("a"), 3);
	EXPECT_EQ(s.find_char('c', 3), 5);
	EXPECT_EQ(String().find("a"), -1);
	EXPECT_EQ(String().rfind("a"), -1);
}

TEST(String, SubstringsClamp) {
	String s = "hello";
	EXPECT_EQ(s.substr(1, 3), "ell");
	EXPECT_EQ(s.substr(1), "ello");
	EXPECT_EQ(s.substr(3, 100), "lo");
	// Extreme positions and counts clamp without overflowing.
	EXPECT_EQ(s.substr(1, INT32_MAX), "ello");
	// A negative start does not count from the end and is not moved up to 0; it gives empty text,
	// whatever the count.
	EXPECT_EQ(s.substr(INT32_MIN), "");
	EXPECT_EQ(s.substr(INT32_MIN, 3), "");
	// A width below the current length adds no padding and cuts nothing off.
	EXPECT_EQ(s.lpad(INT32_MIN), "hello");
	EXPECT_EQ(s.rpad(INT32_MIN), "hello");
	EXPECT_EQ(s.substr(-1, 2), "");
	EXPECT_EQ(s.substr(5, 1), "");
	EXPECT_EQ(s.left(2), "he");
	EXPECT_EQ(s.left(-1), "");
	EXPECT_EQ(s.left(99), "hello");
	// The argument of right() is a position, not a count: it drops the first three characters and
	// returns the rest. That is why 9 gives empty text while left(99) gives the whole string.
	EXPECT_EQ(s.right(3), "lo");
	EXPECT_EQ(s.right(9), "");
	EXPECT_TRUE(s.begins_with("he"));
	EXPECT_TRUE(s.begins_with(""));
	EXPECT_FALSE(s.begins_with("hello!"));
	EXPECT_TRUE(s.ends_with("llo"));
	EXPECT_FALSE(String("lo").ends_with("hello"));
}

TEST(String, NumbersPrint) {
	// num() rounds to six decimals unless told otherwise, then trims trailing zeros: 1e-7 rounds
	// to 0.000000 and prints "0". The sign of negative zero is kept.
	EXPECT_EQ(String::num(1.0), "1");
	EXPECT_EQ(String::num(0.5), "0.5");
	EXPECT_EQ(String::num(1e-7), "0");
	EXPECT_EQ(String::num(-0.0), "-0");
	EXPECT_EQ(String::num(3.14159265), "3.141593");
	EXPECT_EQ(String::num(2.5, 3), "2.5");
	EXPECT_EQ(String::num(1.23456789, 2), "1.23");
	EXPECT_EQ(String::num(1e300).length(), 301); // never cut short
	// INT64_MIN has no positive counterpart in 64 bits, so printing it by negating first would
	// overflow.
	EXPECT_EQ(itos(INT64_MIN), "-9223372036854775808");
	EXPECT_EQ(String::num_int64(255, 16), "ff");
	EXPECT_EQ(String::num_int64(255, 16, true), "FF");
	// Negative numbers print as a sign and a magnitude in any base, not as two's complement bits.
	EXPECT_EQ(String::num_int64(-5, 2), "-101");
	EXPECT_EQ(String::num_uint64(UINT64_MAX), "18446744073709551615");
	EXPECT_EQ(String::num_scientific(1e20), "1e+20");
	EXPECT_EQ(String::num_scientific(0.5), "0.5");

	struct Case {
		double value;
		const char *text;
	} reals[] = {
		{ 1.0, "1.0" },
		{ 0.5, "0.5" },
		{ -2.25, "-2.25" },
		{ 0.1, "0.1" },
		{ 3.14159265, "3.141593" },
		{ 0.9999999, "1.000000" }, // rounding carries into the integer part
		{ 1e20, "100000000000000000000.0" },
		{ -0.0, "0.0" },
	};
	// Unlike num(), num_real() leaves a decimal part on whole numbers, so 1.0 prints as "1.0", and
	// it drops the sign of negative zero.
	for (const Case &c : reals) {
		EXPECT_EQ(String::num_real(c.value), c.text) << c.text;
	}
}

TEST(String, NumbersParse) {
	struct IntCase {
		const char *text;
		int64_t value;
	} ints[] = {
		{ "", 0 },
		{ "  12abc", 12 },
		{ "a1b2", 12 },
		{ "-12.9", -12 },
		{ "--5", 5 },
		{ "1-2", 12 },
		{ "x", 0 },
		{ "9223372036854775807", INT64_MAX },
	};
	// Letters are skipped rather than ending the number, so "a1b2" gives 12, but a dot does end
	// it. A minus after a digit is skipped as well: "1-2" is 12.
	for (const IntCase &c : ints) {
		EXPECT_EQ(String(c.text).to_int64(), c.value) << c.text;
	}
	// 4294967298 is 2^32 + 2, so keeping the low 32 bits leaves 2. Compare hex_to_int, which
	// clamps instead.
	EXPECT_EQ(String("4294967298").to_int(), 2); // 32-bit wrap

	// The static to_int follows other rules than the member to_int64: the "x" stops it here, where
	// the member would skip it and read on.
	EXPECT_EQ(String::to_int("-42x7"), -42); // stops at the first non-digit, non-space
	EXPECT_EQ(String::to_int("1 2.9"), 12);
	// The second argument limits how many characters are read.
	EXPECT_EQ(String::to_int("123", 2), 12);
	EXPECT_EQ(String::to_int(U"-9 000 000 000x1"), -9000000000LL); // code points read in 64 bits
	EXPECT_EQ(String::to_int(U"77.5"), 77);

	struct DoubleCase {
		const char *text;
		double value;
	} doubles[] = {
		{ "", 0 },
		{ "1e3", 1000 },
		{ "  \t-2.5", -2.5 },
		{ "+.5", 0.5 },
		{ "1.5e-2", 0.015 },
		{ "12abc", 12 },
		{ "1e", 1 },
		{ "1.5e", 1.5 },
		{ "2.5E+x", 2.5 },
		{ "abc", 0 },
		{ "inf", 0 },
		{ "nan", 0 },
		{ "0x10", 0 },
		{ "1234567890123456789012", 1.234567890123456789e21 },
	};
	// An exponent marker without digits after it is ignored, so "2.5E+x" is 2.5. Words such as
	// "inf" and "nan" are not numbers here, and "0x10" stops after its zero.
	for (const DoubleCase &c : doubles) {
		EXPECT_DOUBLE_EQ(String(c.text).to_double(), c.value) << c.text;
	}
	ErrorCapture cap;
	EXPECT_TRUE(std::isinf(String("1e600").to_double()));
	EXPECT_TRUE(cap.has("Exponent too high"));
	// Both exponents report the same message, so the first must be cleared or the second check
	// would pass on the old one.
	cap.clear();
	EXPECT_EQ(String("1e-600").to_double(), 0.0);
	EXPECT_TRUE(cap.has("Exponent too high"));
}

TEST(String, HexAndBinaryParse) {
	struct Case {
		const char *text;
		bool prefix;
		int64_t value;
	} cases[] = {
		{ "0xff", true, 255 },
		{ "0xFF", true, 255 },
		{ "-0x10", true, -16 },
		{ "ff", false, 255 },
		{ "ff", true, 0 },
		{ "0xfg", true, 0 },
		{ "", true, 0 },
		{ "-", true, 0 },
		{ "0x", true, 0 },
	};
	// The flag says whether "0x" is required, so bare "ff" gives 0 when it is set. One bad digit
	// voids the whole number: "0xfg" gives 0, not 15.
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).hex_to_int(c.prefix), c.value) << c.text;
		EXPECT_EQ(String(c.text).hex_to_int64(c.prefix), c.value) << c.text;
	}
	EXPECT_EQ(String("0x7fffffffffffffff").hex_to_int64(), INT64_MAX);
	EXPECT_EQ(String("0b101").bin_to_int64(), 5);
	EXPECT_EQ(String("-0b11").bin_to_int64(), -3);
	EXPECT_EQ(String("0b2").bin_to_int64(), 0);
	EXPECT_EQ(String("110").bin_to_int64(false), 6);

	ErrorCapture cap;
	// 2^32 does not fit, so the result is clamped to the nearest limit and reported; wrapping
	// would have given 0.
	EXPECT_EQ(String("0x100000000").hex_to_int(), INT32_MAX);
	EXPECT_TRUE(cap.has("Cannot represent 0x100000000 as integer, provided value is too big."));
	EXPECT_EQ(String("-0x100000000").hex_to_int(), INT32_MIN);
}

TEST(String, ValidityChecks) {
	struct Case {
		const char *text;
		bool integer, real, hex_prefixed, identifier, numeric;
	} cases[] = {
		// text      int    float  0xhex  ident  numeric
		{ "", false, false, false, false, false },
		{ "12", true, true, false, false, true },
		{ "-12", true, true, false, false, true },
		{ "+12", true, true, false, false, false },
		{ "+", false, false, false, false, false },
		{ "-", false, false, false, false, false },
		{ "1.5", false, true, false, false, true },
		{ "1.", false, true, false, false, true },
		{ ".5", false, true, false, false, true },
		{ ".", false, false, false, false, false },
		{ "1e5", false, true, false, false, false },
		{ "1.5e-3", false, true, false, false, false },
		{ "1e", false, false, false, false, false },
		{ "1e+", false, false, false, false, false },
		{ "e5", false, false, false, true, false },
		{ "1.2.3", false, false, false, false, false },
		{ "0x1f", false, false, true, false, false },
		{ "-0xff", false, false, true, false, false },
		{ "0x", false, false, false, false, false },
		{ "0x1g", false, false, false, false, false },
		{ "_a1", false, false, false, true, false },
		{ "a-b", false, false, false, false, false },
		{ "1a", false, false, false, false, false },
		{ "\xe9", false, false, false, false, false },
	};
	// The checks differ in strictness: "1e5" is a valid float but not numeric, and "+12" is a
	// valid integer but not numeric. The integers in the table also pass as floats.
	for (const Case &c : cases) {
		String s = c.text;
		EXPECT_EQ(s.is_valid_integer(), c.integer) << c.text;
		EXPECT_EQ(s.is_valid_float(), c.real) << c.text;
		EXPECT_EQ(s.is_valid_hex_number(true), c.hex_prefixed) << c.text;
		EXPECT_EQ(s.is_valid_identifier(), c.identifier) << c.text;
		EXPECT_EQ(s.is_numeric(), c.numeric) << c.text;
	}
	EXPECT_TRUE(String("1f").is_valid_hex_number(false));
	EXPECT_FALSE(String("+").is_valid_hex_number(false));

	struct Color {
		const char *text;
		bool valid;
	} colors[] = { { "#fff", false }, { "ffff", false }, { "#a0b0c0", true }, { "A0B0C0", true }, { "#12345678", true },
		{ "#12345", false }, { "#gggggg", false }, { "", false }, { "#", false }, { "##a0b0c0", false } };
	// Six hex digits pass with or without "#", and eight pass with it. The three-digit short form
	// is rejected.
	for (const Color &c : colors) {
		EXPECT_EQ(String(c.text).is_valid_html_color(), c.valid) << c.text;
	}
}

TEST(String, IpAddressValidity) {
	struct Case {
		const char *text;
		bool valid;
	} cases[] = {
		{ "192.168.0.1", true },
		{ "0.0.0.0", true },
		{ "256.1.1.1", false },
		{ "1.2.3", false },
		{ "1.2.3.4.5", false },
		{ "1..2.3", false },
		{ "1.2.3.4 ", false },
		{ "", false },
		{ "::1", true },
		{ "::", true },
		{ "fe80::1", true },
		{ "1::", true },
		{ "1:2:3:4:5:6:7:8", true },
		{ "1:2:3:4:5:6:7", false },
		{ "1:2:3:4:5:6:7:8:9", false },
		{ "1::2::3", false },
		{ ":::", false },
		{ ":1", false },
		{ "1:", false },
		{ "12345::1", false },
		{ "::ffff:10.0.0.1", true },
		{ "1:2:3:4:5:6:1.2.3.4", true },
		{ "::ffff:10.0.0.256", false },
		{ "g::1", false },
	};
	// A "::" stands for the missing zero groups and may appear once; without it exactly eight
	// groups are needed. A dotted IPv4 tail takes the place of the last two groups, and its
	// numbers are range-checked too.
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).is_valid_ip_address(), c.valid) << c.text;
	}
}

TEST(String, HumanizeSize) {
	struct Case {
		uint64_t size;
		const char *text;
	} cases[] = {
		{ 0, "0 B" },
		{ 1023, "1023 B" },
		{ 1024, "1024 B" },
		{ 1025, "1.00 KiB" },
		{ 1536 * 1024, "1.50 MiB" },
		{ 120ull << 30, "120 GiB" },
		{ UINT64_MAX, "16.0 EiB" },
	};
	// The unit changes above 1024, not at it: 1024 stays in bytes and 1025 becomes "1.00 KiB".
	// Decimals shrink as the number grows, from 1.50 to 16.0 to 120. The largest value is just
	// under 16 EiB and rounds up.
	for (const Case &c : cases) {
		EXPECT_EQ(String::humanize_size(c.size), c.text) << c.text;
	}
}

TEST(String, CopiesShareUntilWritten) {
	String a = "shared";
	String b = a;
	EXPECT_EQ(a.refcount(), 2u);
	// Appending must give b its own block first; otherwise a would change too. Once b has moved
	// away, a is the sole holder again.
	b += "!";
	EXPECT_EQ(a, "shared");
	EXPECT_EQ(b, "shared!");
	EXPECT_EQ(a.refcount(), 1u);
}

TEST(String, HashMatchesDjb2OverCodePoints) {
	// Empty text gives the djb2 start value 5381; after that each code point multiplies the hash
	// by 33 and is added whole, not as UTF-8 bytes.
	EXPECT_EQ(String().hash(), 5381u);
	EXPECT_EQ(String("a").hash(), 5381u * 33 + 'a');
	const CharType wide[] = { 0x1f600, 0 };
	EXPECT_EQ(String(wide).hash(), 5381u * 33 + 0x1f600);
	EXPECT_EQ(String("abc").hash64(), ((5381ull * 33 + 'a') * 33 + 'b') * 33 + 'c');
}

TEST(String, HashesCountAnEmbeddedZero) {
	const CharType text[] = { 'a', 0, 'b' };
	String s;
	// The explicit length carries the zero into the text, where reading up to a terminator would
	// stop after "a".
	s.append(text, 3);
	ASSERT_EQ(s.length(), 3);
	const uint64_t expected = ((5381ull * 33 + 'a') * 33 + 0) * 33 + 'b';
	EXPECT_EQ(s.hash64(), expected);
	// The 32-bit hash is the low half of the 64-bit one.
	EXPECT_EQ(s.hash(), uint32_t(expected));
	EXPECT_NE(s.hash(), String("a").hash());
	// Code points above 2^31 hash as their unsigned value in both widths.
	const CharType high[] = { CharType(0x80000000u), 0 };
	// Sign extension would add 0xffffffff80000000 here and change the 64-bit hash. The 32-bit hash
	// would not show it, as its low half comes out the same.
	EXPECT_EQ(String(high).hash64(), 5381ull * 33 + 0x80000000ull);
	EXPECT_EQ(String(high).hash(), uint32_t(5381ull * 33 + 0x80000000ull));
}
