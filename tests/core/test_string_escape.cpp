/*
 * Checks how String rewrites text for other formats: C, JSON, XML and URL escaping, the way back
 * where there is one, and MD5, SHA-1 and SHA-256 digests. Larger sets of cases sit in tables whose
 * loop prints the input of a failing row. Text with non-ASCII letters goes through a small helper
 * that decodes UTF-8, since the URL forms and digests work on UTF-8 bytes while a String holds
 * code points.
 */
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

// Decodes the literal, so "\xc3\xa9" becomes the one code point U+00E9 and not two characters.
static String u8(const char *p_utf8) {
	return String::utf8(p_utf8);
}

TEST(StringEscape, CEscapeRoundTrip) {
	struct Case {
		const char *plain, *escaped;
	} cases[] = {
		{ "a\\b", "a\\\\b" },
		{ "\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v" },
		{ "it's?\"", "it\\'s\\?\\\"" },
		{ "\\n", "\\\\n" }, // a backslash then "n": must come back as two characters
		{ "plain", "plain" },
		{ "", "" },
	};
	// Rows are checked in both directions, so a new row must be an exact pair. Input that
	// unescaping leaves alone, such as "\\q", cannot go here because escaping would double its
	// backslash.
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.plain).c_escape(), c.escaped) << c.plain;
		EXPECT_EQ(String(c.escaped).c_unescape(), c.plain) << c.escaped;
	}
	EXPECT_EQ(String("\\q").c_unescape(), "\\q"); // unknown escapes stay
	EXPECT_EQ(String("a\\").c_unescape(), "a\\"); // so does a trailing backslash
	// Read left to right: the first two backslashes pair up into one, and the third joins the "n"
	// to make a newline.
	EXPECT_EQ(String("\\\\\\n").c_unescape(), "\\\n");
	// The multiline form keeps the newline raw and escapes just the quote and the backslash here.
	EXPECT_EQ(String("a\n\"\\").c_escape_multiline(), "a\n\\\"\\\\");
}

TEST(StringEscape, JsonEscape) {
	EXPECT_EQ(String("a\"b\\c\n\t\r\b\f").json_escape(), "a\\\"b\\\\c\\n\\t\\r\\b\\f");
	// No short form in JSON: written as \u00XX so a JSON reader gets them back.
	EXPECT_EQ(String("\v\x01\x1f").json_escape(), "\\u000b\\u0001\\u001f");
	EXPECT_EQ(u8("\xc3\xa9/").json_escape(), u8("\xc3\xa9/"));
}

TEST(StringEscape, Xml) {
	String s = "<a href=\"x\">&'</a>";
	EXPECT_EQ(s.xml_escape(true), "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;");
	// Without the flag both kinds of quote stay as they are, while the angle brackets and
	// ampersand are still escaped.
	EXPECT_EQ(s.xml_escape(), "&lt;a href=\"x\"&gt;&amp;'&lt;/a&gt;");
	EXPECT_EQ(s.xml_escape(true).xml_unescape(), s);

	struct Case {
		const char *text, *unescaped;
	} cases[] = {
		{ "&#65;&#x42;&#X43;", "ABC" },
		{ "&#x1F600;", "\xf0\x9f\x98\x80" },
		{ "&amp;lt;", "&lt;" }, // one level only
		{ "&#;", "&#;" },
		{ "&unknown;", "&unknown;" },
		{ "&#xZZ;", "&#xZZ;" },
		{ "&#0;", "&#0;" },
		{ "&#x110000;", "&#x110000;" },
		{ "&#65", "&#65" },
		{ "&", "&" },
		{ "&lt", "&lt" },
		{ "a&b", "a&b" },
	};
	// A reference that cannot be decoded stays as written: no digits, bad hex, zero, a missing
	// semicolon, or 0x110000, which is one past the last Unicode code point.
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.text).xml_unescape(), u8(c.unescaped)) << c.text;
	}
}

TEST(StringEscape, UrlForms) {
	EXPECT_EQ(u8("a b/\xc3\xa9~").http_escape(), "a%20b%2F%C3%A9~");
	EXPECT_EQ(String("\n").http_escape(), "%0A"); // always two digits
	// The same two bytes as above, but this form writes its hex digits in lower case.
	EXPECT_EQ(u8("\xc3\xa9 ").percent_encode(), "%c3%a9%20");

	struct Case {
		const char *text, *decoded;
	} cases[] = {
		{ "a%20b%2f%C3%A9", "a b/\xc3\xa9" },
		{ "100%", "100%" },
		{ "%zz", "%zz" },
		{ "%4", "%4" },
		{ "%41%4", "A%4" },
		{ "%41", "A" },
		{ "a%00b", "a" }, // a decoded NUL ends the text
		{ "\xc3\xa9%21", "\xc3\xa9!" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(u8(c.text).http_unescape(), u8(c.decoded)) << c.text;
		EXPECT_EQ(u8(c.text).percent_decode(), u8(c.decoded)) << c.text;
	}
	// Bytes that are not UTF-8: reported, and kept one code point per byte.
	ErrorCapture cap;
	// The byte 0xff cannot occur in UTF-8, so decoding the bytes ff 41 as text fails and the
	// fallback gives two code points.
	String bad = String("%ff%41").percent_decode();
	EXPECT_TRUE(cap.has("Unicode error:"));
	ASSERT_EQ(bad.length(), 2);
	EXPECT_EQ(bad[0], CharType(0xff));
	EXPECT_EQ(bad[1], CharType('A'));
}

TEST(StringEscape, Digests) {
	EXPECT_EQ(String("").md5_text(), "d41d8cd98f00b204e9800998ecf8427e");
	EXPECT_EQ(String("abc").md5_text(), "900150983cd24fb0d6963f7d28e17f72");
	EXPECT_EQ(u8("\xc3\xa9").md5_text(), "66ddcd97cfdeabb2f6fb8a999b4bc76f"); // of the UTF-8 bytes
	EXPECT_EQ(String("abc").sha1_text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
	EXPECT_EQ(String("abc").sha256_text(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	EXPECT_EQ(String("").sha256_text(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

	Vector<uint8_t> md5 = String("abc").md5_buffer();
	// String::md5 takes a bare pointer, so the size has to be settled before it reads the 16
	// bytes.
	ASSERT_EQ(md5.size(), 16);
	EXPECT_EQ(String::md5(md5.ptr()), "900150983cd24fb0d6963f7d28e17f72");
	Vector<uint8_t> sha = String("abc").sha256_buffer();
	ASSERT_EQ(sha.size(), 32);
	EXPECT_EQ(String::hex_encode_buffer(sha.ptr(), sha.size()), String("abc").sha256_text());
	EXPECT_EQ(String::hex_encode_buffer(nullptr, 0), "");
}
