/*
 * Pins down String's case mapping and the operations built around letter case: comparison, search,
 * wildcard matching, subsequences and splitting names into words. Most tests walk a table of
 * literal rows and stream the row's text into each expectation, so a failure names the row. Text
 * outside ASCII is spelled as UTF-8 bytes and goes through u8() first, so that positions and
 * mappings apply to whole characters.
 */
#include "core/ustring.h"

#include <gtest/gtest.h>

// Decodes the bytes, so a two-byte letter becomes one character. The parentheses in a call matter:
// u8 directly before a quote is the prefix of a literal.
static String u8(const char *p_utf8) {
	return String::utf8(p_utf8);
}

// The mapping is one character to one, so a row keeps its character count. The title-case letter
// U+01C5 differs from both of its forms: upper gives U+01C4, lower gives U+01C6.
TEST(StringCase, UpperAndLower) {
	struct Case {
		const char *text, *upper, *lower;
	} cases[] = {
		{ "abcXYZ09_", "ABCXYZ09_", "abcxyz09_" },
		{ "\xc3\xa4\xc3\x96\xc3\xbc", "\xc3\x84\xc3\x96\xc3\x9c", "\xc3\xa4\xc3\xb6\xc3\xbc" }, // äÖü
		{ "\xcf\x83\xce\xa3", "\xce\xa3\xce\xa3", "\xcf\x83\xcf\x83" }, // σΣ
		{ "\xd0\xb6\xd1\x83\xd0\xba", "\xd0\x96\xd0\xa3\xd0\x9a", "\xd0\xb6\xd1\x83\xd0\xba" }, // жук
		{ "\xc3\x9f", "\xc3\x9f", "\xc3\x9f" }, // ß has no one-letter upper case
		{ "\xc7\x85", "\xc7\x84", "\xc7\x86" }, // title-case Dž
		// Simple mappings whose full forms are longer: İ lowers to i, ᾳ uppers to ᾼ.
		{ "\xc4\xb0", "\xc4\xb0", "i" },
		{ "\xe1\xbe\xb3", "\xe1\xbe\xbc", "\xe1\xbe\xb3" },
		{ "\xef\xac\x80", "\xef\xac\x80", "\xef\xac\x80" }, // the ligature ﬀ has none
		{ "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80" },
		{ "", "", "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(u8(c.text).to_upper(), u8(c.upper)) << c.text;
		EXPECT_EQ(u8(c.text).to_lower(), u8(c.lower)) << c.text;
	}
	// Values outside Unicode pass through the table search untouched.
	EXPECT_EQ(String::char_uppercase(CharType(0xFFFFFFFFu)), CharType(0xFFFFFFFFu));
	// The last Unicode code point has no case forms and must come back unchanged.
	EXPECT_EQ(String::char_lowercase(CharType(0x10FFFF)), CharType(0x10FFFF));
	// '{' directly follows 'z' in ASCII, so a range check one too wide would turn it into '['.
	EXPECT_EQ(String::char_uppercase('{'), CharType('{'));
}

// The result must be exactly -1, 0 or 1. "a" sorts before "B" although its character code is
// larger, and a text that is a prefix of the other sorts first.
TEST(StringCase, CaseInsensitiveCompare) {
	struct Case {
		const char *a, *b;
		int cmp;
	} cases[] = {
		{ "abc", "ABC", 0 },
		{ "a", "B", -1 },
		{ "B", "a", 1 },
		{ "", "a", -1 },
		{ "a", "", 1 },
		{ "", "", 0 },
		{ "ab", "ABC", -1 },
		{ "abd", "ABC", 1 },
		{ "\xc3\xa9", "\xc3\x89", 0 }, // é É
	};
	for (const Case &c : cases) {
		EXPECT_EQ(u8(c.a).nocasecmp_to(u8(c.b)), c.cmp) << c.a << " vs " << c.b;
	}
}

// Digit runs compare as numbers, so 2 comes before 10. Leading zeros don't count: "a1b" and "a01b"
// give 0, so 0 doesn't mean identical texts. In "v1.10" the run after the dot is 10, not a
// fraction, and beats 9.
TEST(StringCase, NaturalCompare) {
	struct Case {
		const char *a, *b;
		int cmp;
	} cases[] = {
		{ "file2", "file10", -1 },
		{ "file10", "file2", 1 },
		{ "File2", "file2", 0 },
		{ "a1b", "a01b", 0 },
		{ "a", "a1", -1 },
		{ "1", "a", -1 }, // a digit run sorts before other characters
		{ "a", "1", 1 },
		{ ".hidden", "visible", -1 },
		{ "visible", ".hidden", 1 },
		{ "..a", ".b", -1 },
		{ ".", ".", 0 },
		{ ".", "..", -1 },
		{ "", ".", -1 },
		{ "", "", 0 },
		// Digit runs longer than any integer type still compare by value.
		{ "x99999999999999999999", "x100000000000000000000", -1 },
		{ "x100000000000000000000", "x99999999999999999999", 1 },
		{ "v1.10", "v1.9", 1 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.a).naturalnocasecmp_to(String(c.b)), c.cmp) << c.a << " vs " << c.b;
	}
}

TEST(StringCase, CaseInsensitiveFind) {
	// Six characters, X Ä Y x ä y, at indexes 0 to 5. Ignoring case, "äy" therefore occurs at 1
	// and at 4.
	String s = u8("X\xc3\x84Yx\xc3\xa4y");
	EXPECT_EQ(s.findn(u8("\xc3\xa4y")), 1);
	EXPECT_EQ(s.findn(u8("\xc3\xa4y"), 2), 4);
	EXPECT_EQ(s.rfindn(u8("\xc3\x84Y")), 4);
	// The backward search starts at 3, which rules out the match at 4 and leaves the one at 1.
	EXPECT_EQ(s.rfindn(u8("\xc3\x84Y"), 3), 1);
	EXPECT_EQ(s.findn(""), -1);
	EXPECT_EQ(s.findn("x", -1), -1);
	EXPECT_EQ(String("ab").rfindn("abc"), -1);
}

// The pattern has to cover the whole text, so "ab" fails on "abc". An empty text or pattern fails
// too, even against "*".
TEST(StringCase, WildcardMatch) {
	struct Case {
		const char *text, *pattern;
		bool match, matchn;
	} cases[] = {
		{ "hello", "h*o", true, true },
		{ "hello", "H*O", false, true },
		{ "hello", "h?llo", true, true },
		{ "h.llo", "h?llo", false, false }, // "?" never matches "."
		{ "abc", "*", true, true },
		{ "abc", "a*c*", true, true },
		{ "abc", "*d", false, false },
		{ "abc", "abcd", false, false },
		{ "abc", "ab", false, false },
		{ "", "*", false, false },
		{ "abc", "", false, false },
		{ "mississippi", "*sip*", true, true },
		{ "mississippi", "m*iss*ppi", true, true },
		// Backtracking pattern: must stay fast and not recurse.
		{ "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", false, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).match(c.pattern), c.match) << c.text << " ~ " << c.pattern;
		EXPECT_EQ(String(c.text).matchn(c.pattern), c.matchn) << c.text << " ~ " << c.pattern;
	}
}

// Letters must appear in the same order, gaps allowed: "aec" fails because c comes before e in
// "abcde".
TEST(StringCase, Subsequence) {
	EXPECT_TRUE(String("ace").is_subsequence_of("abcde"));
	EXPECT_FALSE(String("aec").is_subsequence_of("abcde"));
	EXPECT_TRUE(String("").is_subsequence_of("abc"));
	EXPECT_FALSE(String("abcd").is_subsequence_of("abc"));
	EXPECT_FALSE(String("ACE").is_subsequence_of("abcde"));
	EXPECT_TRUE(String("ACE").is_subsequence_ofi("abcde"));
}

// A run of capitals gives its last letter to the next word when lower case follows: "HTTPRequest"
// splits into HTTP and Request. A digit after a letter starts a word but keeps the letter behind
// it, hence "2d".
TEST(StringCase, CapitalizeAndUnderscore) {
	struct Case {
		const char *text, *capitalized;
	} cases[] = {
		{ "snake_case_name", "Snake Case Name" },
		{ "camelCaseName", "Camel Case Name" },
		{ "HTTPRequest", "Http Request" },
		{ "Node2D", "Node 2d" },
		{ "node_2d", "Node 2d" },
		{ "  spaced__out ", "Spaced Out" },
		// One lower-case letter after capitals is a plural, not a new word.
		{ "IDs", "Ids" },
		{ "getHTTPs", "Get Https" },
		{ "AIController", "Ai Controller" },
		{ "vector2", "Vector 2" },
		{ "", "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).capitalize(), c.capitalized) << c.text;
	}
	// With false the letters keep their case; the default also lowers them.
	EXPECT_EQ(String("fooBarBaz").camelcase_to_underscore(false), "foo_Bar_Baz");
	EXPECT_EQ(String("fooBarBaz").camelcase_to_underscore(), "foo_bar_baz");
	// A capital after "_" already starts a word: no second "_".
	EXPECT_EQ(String("a_B2").camelcase_to_underscore(false), "a_B_2");
}
