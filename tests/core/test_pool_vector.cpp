/*
 * Checks PoolVector's byte compression, its conversion of bytes to text and its joining of
 * strings. Two local helpers build byte vectors from literals and compare them element by element.
 * Bad input is run under an ErrorCapture, so the tests can require both an empty result and a
 * report.
 */
#include "core/pool_vector.h"
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

namespace {

// The length is explicit because the data may hold zero bytes, or omit the literal's closing NUL,
// as "abc" with 3 does.
PoolVector<uint8_t> bytes(const char *p_text, int p_len) {
	PoolVector<uint8_t> p;
	for (int i = 0; i < p_len; i++) {
		p.push_back(uint8_t(p_text[i]));
	}
	return p;
}

bool same_bytes(const PoolVector<uint8_t> &p_a, const PoolVector<uint8_t> &p_b) {
	if (p_a.size() != p_b.size()) {
		return false;
	}
	for (int i = 0; i < p_a.size(); i++) {
		if (p_a[i] != p_b[i]) {
			return false;
		}
	}
	return true;
}

} // namespace

TEST(PoolVector, CompressionRoundTripsInEveryMode) {
	String text;
	for (int i = 0; i < 200; i++) {
		text += "the same words again and again ";
	}
	CharString utf8 = text.utf8();
	const PoolVector<uint8_t> plain = bytes(utf8.get_data(), utf8.length());
	// The decompressed size is passed in by the caller. The input is 200 times 31 characters, 6200
	// bytes, repetitive enough that every mode must shrink it.
	for (int mode = 0; mode < 4; mode++) {
		PoolVector<uint8_t> packed = plain.compress(mode);
		ASSERT_GT(packed.size(), 0) << mode;
		EXPECT_LT(packed.size(), plain.size()) << mode;
		EXPECT_TRUE(same_bytes(packed.decompress(plain.size(), mode), plain)) << mode;
	}
	// Tiny and empty inputs survive too (FastLZ pads short blocks).
	const PoolVector<uint8_t> tiny = bytes("abc", 3);
	EXPECT_TRUE(same_bytes(tiny.compress(0).decompress(3, 0), tiny));
	// Nothing in, nothing out, in every mode (no stream header for empty input).
	for (int mode = 0; mode < 4; mode++) {
		EXPECT_EQ(PoolVector<uint8_t>().compress(mode).size(), 0) << mode;
	}
}

TEST(PoolVector, BadCompressionInputIsReportedAndEmpty) {
	const PoolVector<uint8_t> plain = bytes("some bytes to squeeze, some bytes to squeeze", 44);
	ErrorCapture errors;
	EXPECT_EQ(plain.compress(7).size(), 0);
	EXPECT_EQ(plain.compress(-1).size(), 0);
	EXPECT_EQ(plain.decompress(0, 1).size(), 0);
	EXPECT_EQ(plain.decompress(100, 9).size(), 0);
	// At least one report is needed for each of the four calls above.
	EXPECT_GE(errors.count(), 4u);
	errors.clear();
	// Not a DEFLATE stream, and a real stream into too small a buffer.
	EXPECT_EQ(plain.decompress(100, 1).size(), 0);
	EXPECT_EQ(plain.compress(1).decompress(10, 1).size(), 0);
	EXPECT_GE(errors.count(), 2u);
}

TEST(PoolVector, BytesAsText) {
	struct Case {
		const char *data;
		int len;
		const char *ascii;
	} cases[] = {
		{ "", 0, "" },
		{ "hi", 2, "hi" },
		{ "hi\0there", 8, "hi" },
	};
	for (const Case &c : cases) {
		// ASCII conversion ends at the first zero byte, so the 8 bytes of "hi\0there" give "hi".
		EXPECT_EQ(bytes(c.data, c.len).get_string_from_ascii(), c.ascii);
	}
	EXPECT_EQ(bytes("\xC3\xA9t\xC3\xA9", 5).get_string_from_utf8(), String::utf8("\xC3\xA9t\xC3\xA9"));
	// Length counts characters: two 2-byte sequences and one "t" make 3 from 5 bytes.
	EXPECT_EQ(bytes("\xC3\xA9t\xC3\xA9", 5).get_string_from_utf8().length(), 3);
	EXPECT_EQ(PoolVector<uint8_t>().get_string_from_utf8(), "");
	ErrorCapture errors;
	bytes("\xFF\xFE\xC3", 3).get_string_from_utf8(); // invalid and truncated: reported, never read past
	EXPECT_TRUE(errors.has("Unicode error"));
}

TEST(PoolVector, JoinStrings) {
	PoolVector<String> words;
	EXPECT_EQ(words.join(", "), "");
	words.push_back("a");
	EXPECT_EQ(words.join(", "), "a");
	// An empty element still gets its separators.
	words.push_back("");
	words.push_back("c");
	EXPECT_EQ(words.join(", "), "a, , c");
}
