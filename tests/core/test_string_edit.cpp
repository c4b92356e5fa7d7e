/*
 * Checks the String operations that cut, join, replace, pad, strip and measure text, mostly at
 * their edges: empty pieces, empty keys, and positions or counts out of range. Expected lists are
 * built with strings(), and split results are compared in the flat form that joined() makes.
 * Operations such as insert and replace return a new text and leave their source alone, whereas
 * erase and append change the object itself, so the tests reuse or copy their input accordingly.
 */
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>
#include <initializer_list>

// Builds lists of expected pieces and of search keys from plain literals, so a table row can hold
// its list inline.
static Vector<String> strings(std::initializer_list<const char *> p_list) {
	Vector<String> v;
	for (const char *s : p_list) {
		v.push_back(s);
	}
	return v;
}

// Flattens a list to one line, such as [a|b||c], where an empty piece in the middle shows as two
// bars in a row. A failed comparison then prints both lists readably.
static std::string joined(const Vector<String> &p_v) {
	std::string out = "[";
	for (int i = 0; i < p_v.size(); i++) {
		// The bytes are copied into a std::string within this expression, so no pointer into the
		// utf8() result is kept.
		out += (i ? "|" : "") + std::string(p_v[i].utf8().get_data());
	}
	return out + "]";
}

// maxsplit counts cuts, not pieces, and 0 means no limit: one cut of "a,b,,c" leaves "b,,c" whole,
// two cuts of "a,b,c" give three pieces. When empty pieces are dropped they don't use up the
// limit, so "a,,b" with one cut still ends in "b". An empty splitter returns the text as a single
// piece.
TEST(StringEdit, Split) {
	struct Case {
		const char *text, *splitter;
		bool allow_empty;
		int maxsplit;
		Vector<String> expected;
	} cases[] = {
		{ "a,b,,c", ",", false, 0, strings({ "a", "b", "c" }) },
		{ "a,b,,c", ",", true, 1, strings({ "a", "b,,c" }) },
		{ "a,b,,c", ",", true, 0, strings({ "a", "b", "", "c" }) },
		{ "a,b,c", ",", true, 2, strings({ "a", "b", "c" }) },
		{ ",a,", ",", true, 0, strings({ "", "a", "" }) },
		{ ",a,", ",", false, 0, strings({ "a" }) },
		{ "", ",", true, 0, strings({ "" }) },
		{ "", ",", false, 0, strings({}) },
		{ "abc", "", true, 0, strings({ "abc" }) },
		{ "a::b::c", "::", true, 0, strings({ "a", "b", "c" }) },
		{ "a,,b", ",", false, 1, strings({ "a", "b" }) },
	};
	for (const Case &c : cases) {
		Vector<String> got = String(c.text).split(c.splitter, c.allow_empty, c.maxsplit);
		EXPECT_EQ(joined(got), joined(c.expected)) << c.text << " / " << c.splitter << " " << c.allow_empty << " " << c.maxsplit;
	}
}

// Cuts are counted from the right, but the pieces stay in text order: "a,b,c" with one cut gives
// "a,b" and "c".
TEST(StringEdit, RSplit) {
	struct Case {
		const char *text, *splitter;
		bool allow_empty;
		int maxsplit;
		Vector<String> expected;
	} cases[] = {
		{ "a,b,c", ",", true, 1, strings({ "a,b", "c" }) },
		{ "a,b,c", ",", true, 0, strings({ "a", "b", "c" }) },
		{ "a,b,,c", ",", false, 0, strings({ "a", "b", "c" }) },
		{ ",a", ",", true, 0, strings({ "", "a" }) },
		{ ",a", ",", false, 0, strings({ "a" }) },
		{ "abc", "", true, 0, strings({ "abc" }) },
		{ "", ",", false, 0, strings({}) },
	};
	for (const Case &c : cases) {
		Vector<String> got = String(c.text).rsplit(c.splitter, c.allow_empty, c.maxsplit);
		EXPECT_EQ(joined(got), joined(c.expected)) << c.text << " / " << c.splitter;
	}
}

TEST(StringEdit, SplitSpacesAndNumbers) {
	// A run of mixed white space acts as one separator, and white space at the ends adds no empty
	// pieces.
	EXPECT_EQ(joined(String("  a \t b\nc  ").split_spaces()), "[a|b|c]");
	EXPECT_EQ(String("").split_spaces().size(), 0);
	EXPECT_EQ(String(" \t ").split_spaces().size(), 0);

	Vector<float> f = String("1,2.5,,-3").split_floats(",");
	// ASSERT stops the test on a wrong size, because the next lines index up to 3.
	ASSERT_EQ(f.size(), 4);
	EXPECT_FLOAT_EQ(f[1], 2.5f);
	// The empty piece between the two commas reads as 0 and keeps its slot, so -3 sits at index 3.
	// Without empty pieces only three values remain.
	EXPECT_FLOAT_EQ(f[2], 0.0f);
	EXPECT_FLOAT_EQ(f[3], -3.0f);
	EXPECT_EQ(String("1,2.5,,-3").split_floats(",", false).size(), 3);
	// Each piece is read on its own: the text after the splitter is not part of it.
	Vector<float> e = String("2.5e3").split_floats("e");
	ASSERT_EQ(e.size(), 2);
	EXPECT_FLOAT_EQ(e[0], 2.5f);
	EXPECT_FLOAT_EQ(e[1], 3.0f);

	// Each key in the list cuts the text, whatever its place in the list.
	Vector<float> mk = String("1;2,3").split_floats_mk(strings({ ",", ";" }));
	ASSERT_EQ(mk.size(), 3);
	EXPECT_FLOAT_EQ(mk[2], 3.0f);

	Vector<int> ints = String("1, 2,x3,-4").split_ints(",");
	ASSERT_EQ(ints.size(), 4);
	EXPECT_EQ(ints[1], 2);
	// "x3" doesn't start with a number and reads as 0, while the space before 2 is skipped.
	EXPECT_EQ(ints[2], 0);
	EXPECT_EQ(ints[3], -4);
	EXPECT_EQ(String("7|8;9").split_ints_mk(strings({ "|", ";" })).size(), 3);
}

// The count is the number of splitters plus one, except that an empty text or splitter gives 0. An
// index out of range returns an empty text, just like a slice that is really empty, as index 1 of
// "a::b" shows.
TEST(StringEdit, Slices) {
	String s = "a,b,c";
	EXPECT_EQ(s.get_slice_count(","), 3);
	EXPECT_EQ(String("").get_slice_count(","), 0);
	EXPECT_EQ(s.get_slice_count(""), 0);
	EXPECT_EQ(s.get_slice(",", 0), "a");
	EXPECT_EQ(s.get_slice(",", 2), "c");
	EXPECT_EQ(s.get_slice(",", 3), "");
	EXPECT_EQ(s.get_slice(",", -1), "");
	EXPECT_EQ(String("abc").get_slice(",", 0), "abc");
	EXPECT_EQ(String("abc").get_slice(",", 1), "");
	EXPECT_EQ(String("host:1234").get_slicec(':', 1), "1234");
	EXPECT_EQ(String("host").get_slicec(':', 1), "");
	EXPECT_EQ(String("host").get_slicec(':', 0), "host");
	EXPECT_EQ(String("a::b").get_slicec(':', 1), "");
	EXPECT_EQ(String("a::b").get_slicec(':', 2), "b");
}

// Matches are taken from the left and don't overlap, so "aaaa" holds "aa" twice. An empty key
// changes nothing.
TEST(StringEdit, Replace) {
	struct Case {
		const char *text, *key, *with, *all, *first, *nocase;
	} cases[] = {
		{ "aaa", "a", "b", "bbb", "baa", "bbb" },
		{ "abc", "", "x", "abc", "abc", "abc" },
		{ "abcabc", "bc", "X", "aXaX", "aXabc", "aXaX" },
		{ "aaaa", "aa", "X", "XX", "Xaa", "XX" },
		{ "ab", "a", "aa", "aab", "aab", "aab" }, // the replacement is not searched again
		{ "aBcAbC", "bc", "-", "aBcAbC", "aBcAbC", "a-A-" },
		{ "", "a", "b", "", "", "" },
	};
	for (const Case &c : cases) {
		// The same s serves all three calls, which works only because none of them modifies it.
		String s = c.text;
		EXPECT_EQ(s.replace(c.key, c.with), c.all) << c.text;
		EXPECT_EQ(s.replace_first(c.key, c.with), c.first) << c.text;
		EXPECT_EQ(s.replacen(c.key, c.with), c.nocase) << c.text;
	}
}

TEST(StringEdit, InsertAndErase) {
	String s = "abc";
	EXPECT_EQ(s.insert(0, "x"), "xabc");
	EXPECT_EQ(s.insert(3, "x"), "abcx");
	// A position past the end is pulled back to the end, while a negative one leaves the text as
	// it was.
	EXPECT_EQ(s.insert(99, "x"), "abcx");
	EXPECT_EQ(s.insert(-1, "x"), "abc");

	// A count that runs past the end is cut short, so erasing 99 from position 1 leaves "a". A
	// start outside the text, or a count of zero or less, erases nothing.
	struct Case {
		int pos, chars;
		const char *result;
	} cases[] = {
		{ 1, 1, "ac" },
		{ 1, 99, "a" },
		{ 0, 3, "" },
		{ 5, 1, "abc" },
		{ -1, 1, "abc" },
		{ 1, 0, "abc" },
		{ 2, -1, "abc" },
	};
	for (const Case &c : cases) {
		String e = s;
		e.erase(c.pos, c.chars);
		EXPECT_EQ(e, c.result) << c.pos << "," << c.chars;
		// The length is checked as well, since it has to shrink along with the text. strlen agrees
		// with it here because the results are ASCII.
		EXPECT_EQ(e.length(), int(strlen(c.result)));
	}
	EXPECT_EQ(s, "abc"); // the copies were written, not the original
}

TEST(StringEdit, AppendFromItself) {
	String s = "abcdefghijklmnop"; // enough to need a larger block
	// The source points into the buffer that is about to grow. If growth moves the block, the ten
	// characters c to l must still be read correctly.
	s.append(s.ptr() + 2, 10);
	EXPECT_EQ(s, "abcdefghijklmnopcdefghijkl");
	// Source and target are the same object: 26 characters must become 52, with the source length
	// fixed before the target grows.
	s += s;
	EXPECT_EQ(s.length(), 52);
}

// For decimals the digits count places after the point, for zeros places before it, with a minus
// sign kept in front. "1.5" with 0 digits becomes "1", so surplus digits are cut rather than
// rounded, and the point goes too.
TEST(StringEdit, Padding) {
	struct Case {
		const char *text;
		int digits;
		const char *decimals, *zeros;
	} cases[] = {
		{ "1", 2, "1.00", "01" },
		{ "1.2345", 2, "1.23", "01.2345" },
		{ "1.5", 0, "1", "1.5" },
		{ "12", 0, "12", "12" },
		{ "-5.5", 3, "-5.500", "-005.5" },
		{ "123", 2, "123.00", "123" },
		{ "abc", 3, "abc.000", "abc" },
		{ "", 2, ".00", "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).pad_decimals(c.digits), c.decimals) << c.text;
		EXPECT_EQ(String(c.text).pad_zeros(c.digits), c.zeros) << c.text;
	}
	// The width is that of the whole result, and the default fill is a space. A text already that
	// long stays as it is.
	EXPECT_EQ(String("7").lpad(3), "  7");
	EXPECT_EQ(String("7").lpad(3, "0"), "007");
	EXPECT_EQ(String("7").rpad(3, "-"), "7--");
	EXPECT_EQ(String("abc").rpad(2), "abc");
}

TEST(StringEdit, StripAndTrim) {
	EXPECT_EQ(String("  a b \t\n").strip_edges(), "a b");
	EXPECT_EQ(String("  a  ").strip_edges(true, false), "a  ");
	EXPECT_EQ(String("  a  ").strip_edges(false, true), "  a");
	EXPECT_EQ(String(" \t ").strip_edges(), "");
	// Control characters go from anywhere in the text, not just from its ends.
	EXPECT_EQ(String("a\tb\nc\x01").strip_escapes(), "abc");
	EXPECT_EQ(String("xxaxx").lstrip("x"), "axx");
	EXPECT_EQ(String("xxaxx").rstrip("x"), "xxa");
	// The argument is a set of characters, not a prefix, so "xy" strips all of "xyx". trim_prefix
	// below matches its argument as a whole.
	EXPECT_EQ(String("xyx").lstrip("xy"), "");
	EXPECT_EQ(String("res://a").trim_prefix("res://"), "a");
	EXPECT_EQ(String("res://a").trim_prefix("user://"), "res://a");
	EXPECT_EQ(String("a.gd").trim_suffix(".gd"), "a");
	EXPECT_EQ(String("a").trim_suffix(""), "a");

	EXPECT_EQ(String("\"a\"").unquote(), "a");
	EXPECT_EQ(String("'a'").unquote(), "a");
	// A lone mark is both first and last character, but it is not a pair, so unquote must leave it
	// alone.
	EXPECT_FALSE(String("\"").is_quoted());
	EXPECT_EQ(String("\"").unquote(), "\"");
	EXPECT_EQ(String("a").quote(), "\"a\"");
	EXPECT_EQ(String("a").quote("'"), "'a'");
}

// The first line with text sets the indent to remove: four spaces here, so b keeps two of its six.
// Lines holding only white space come out empty.
TEST(StringEdit, Dedent) {
	EXPECT_EQ(String("    a\n      b\n\n    c").dedent(), "a\n  b\n\nc");
	EXPECT_EQ(String("\n  x\n  y\n").dedent(), "\nx\ny\n");
	EXPECT_EQ(String("  x\n y").dedent(), "x\ny"); // less indented line loses what matches
	EXPECT_EQ(String("  \n").dedent(), "\n");
	EXPECT_EQ(String("").dedent(), "");
}

TEST(StringEdit, CountAndSimilarity) {
	EXPECT_EQ(String("ababab").count("ab"), 3);
	EXPECT_EQ(String("aaaa").count("aa"), 2); // non-overlapping
	EXPECT_EQ(String("ababab").count("ab", 1), 2);
	// The end is exclusive: 0 to 3 covers "aba", which holds one match. A range whose end lies
	// before its start counts 0.
	EXPECT_EQ(String("ababab").count("ab", 0, 3), 1);
	EXPECT_EQ(String("ababab").count("ab", 4, 2), 0);
	EXPECT_EQ(String("ababab").count(""), 0);
	EXPECT_EQ(String("ababab").count("ab", -1), 0);
	EXPECT_EQ(String("AbaB").countn("ab"), 2);

	EXPECT_EQ(joined(String("abc").bigrams()), "[ab|bc]");
	EXPECT_EQ(String("a").bigrams().size(), 0);
	EXPECT_FLOAT_EQ(String("abc").similarity("abc"), 1.0f);
	EXPECT_FLOAT_EQ(String("abc").similarity("xyz"), 0.0f);
	// A single letter has no pairs, so the score is 0.
	EXPECT_FLOAT_EQ(String("a").similarity("ab"), 0.0f);
	// Twice the shared pairs over all pairs: only "ht" is common to four and four, so 2 * 1 / 8 =
	// 0.25.
	EXPECT_FLOAT_EQ(String("night").similarity("nacht"), 0.25f);
	// Each pair matches once: repeated pairs cannot push the score above 1.
	EXPECT_FLOAT_EQ(String("aaa").similarity("aaaa"), 0.8f);
}

TEST(StringEdit, FindManyJoinOrd) {
	int key = -1;
	// The earliest match in the text wins, not the first key: "lo" is at 3, "wor" at 6. The output
	// receives the index of the winning key.
	EXPECT_EQ(String("hello world").findmk(strings({ "wor", "lo" }), 0, &key), 3);
	EXPECT_EQ(key, 1);
	// An empty key must not match, or the result would be a position instead of -1.
	EXPECT_EQ(String("hello").findmk(strings({ "x", "" })), -1);
	EXPECT_EQ(String(", ").join(strings({ "a", "b", "c" })), "a, b, c");
	EXPECT_EQ(String(",").join(strings({})), "");

	EXPECT_EQ(String("abc").ord_at(1), CharType('b'));
	ErrorCapture cap;
	// Index 3 equals the length, so it is one past the last character: the call returns 0 and
	// reports the error.
	EXPECT_EQ(String("abc").ord_at(3), CharType(0));
	EXPECT_TRUE(cap.has("Index p_idx=3 out of size (length()=3)"));
}

// A line may fill the width exactly, as "hello world" does at 11, and the space at a break is
// replaced by the newline. A word longer than the width is cut into pieces, and width 0 turns
// wrapping off.
TEST(StringEdit, WordWrapAndCodeLines) {
	struct Case {
		const char *text;
		int width;
		const char *wrapped;
	} cases[] = {
		{ "hello world foo", 11, "hello world\nfoo" },
		{ "aaaa bbbb", 4, "aaaa\nbbbb" },
		{ "abcdefgh", 3, "abc\ndef\ngh" },
		{ "one two three", 7, "one two\nthree" },
		{ "a\nb", 10, "a\nb" },
		{ "abc", 0, "abc" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).word_wrap(c.width), c.wrapped) << c.text;
	}
	EXPECT_EQ(String("a\nb").get_with_code_lines(), "   1 | a\n   2 | b");
}
