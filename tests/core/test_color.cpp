/*
 * Checks Color against worked values: packing into and out of integers, HTML text, the HSV view,
 * blending and the named table. Results are compared exactly where the arithmetic must give that
 * very float, and through near() where rounding may creep in. Refused text and names are checked
 * twice, for the opaque black fallback and for the single report that an ErrorCapture counts.
 */
#include "core/color.h"
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

::testing::AssertionResult near(const Color &p_a, const Color &p_b, float p_eps = 1e-5f) {
	for (int i = 0; i < 4; i++) {
		// Written as a negated <= so that a NaN channel fails: comparing NaN this way is false,
		// and a plain > would let it pass.
		if (!(std::fabs(p_a[i] - p_b[i]) <= p_eps)) {
			return ::testing::AssertionFailure() << String(p_a).utf8().get_data() << " vs " << String(p_b).utf8().get_data();
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace

TEST(Color, DefaultAndPrintedForm) {
	EXPECT_EQ(Color(), Color(0, 0, 0, 1));
	EXPECT_EQ(String(Color()), String("0,0,0,1"));
	EXPECT_EQ(String(Color(1, 0.5f, 0, 1)), String("1,0.5,0,1"));
	EXPECT_EQ(String(Color(0.1f, -2, 1.5f, 0.25f)), String("0.1,-2,1.5,0.25"));
	EXPECT_EQ(-Color(1, 0.25f, 0, 1), Color(0, 0.75f, 1, 0)) << "negation inverts every channel, alpha too";
}

TEST(Color, PackingRoundsAndWraps) {
	Color c(1, 0.5f, 0, 1);
	// Each channel is scaled and rounded with halves going away from zero: 0.5 * 255 = 127.5
	// becomes 128, or 0x80. The method names give the channel order from the highest byte down.
	EXPECT_EQ(c.to_argb32(), 0xFFFF8000u);
	EXPECT_EQ(c.to_rgba32(), 0xFF8000FFu);
	EXPECT_EQ(c.to_abgr32(), 0xFF0080FFu);
	EXPECT_EQ(c.to_rgba64(), 0xFFFF80000000FFFFull);
	EXPECT_EQ(c.to_argb64(), 0xFFFFFFFF80000000ull);
	EXPECT_EQ(c.to_abgr64(), 0xFFFF00008000FFFFull);

	struct Case {
		float channel;
		uint32_t byte;
	};
	const Case cases[] = {
		{ 1.5f, 0x7F }, // 382.5 rounds to 383, whose low byte is 0x7F.
		{ -0.5f, 0x80 }, // -127.5 rounds to -128.
		{ 2.0f / 255.0f, 0x02 },
		{ NAN, 0x00 },
		{ INFINITY, 0x00 },
		{ 1e30f, 0x00 }, // So large a float is a multiple of 256.
	};
	for (const Case &k : cases) {
		EXPECT_EQ(Color(k.channel, 0, 0, 0).to_rgba32() >> 24, k.byte) << k.channel;
	}
	// 98302.5 rounds to 98303, and taking off 65536 leaves 32767, or 0x7FFF.
	EXPECT_EQ(Color(0, 0, 0, 1.5f).to_rgba64() & 0xFFFF, uint64_t(98303 & 0xFFFF)) << "65535 * 1.5 rounded, low 16 bits";
}

TEST(Color, Unpacking) {
	EXPECT_EQ(Color::hex(0xFF8000FF), Color(1, 128 / 255.0f, 0, 1));
	EXPECT_EQ(Color::hex(0x00000000), Color(0, 0, 0, 0));
	EXPECT_EQ(Color::hex64(0xFFFF80000000FFFFull), Color(1, 32768 / 65535.0f, 0, 1));
	// Shared exponent 24 means a scale of 2^0.
	EXPECT_EQ(Color::from_rgbe9995((24u << 27) | (3u << 18) | (2u << 9) | 1u), Color(1, 2, 3, 1));
	// One more in the exponent doubles the scale, so the 5 in the lowest nine bits reads as red
	// 10.
	EXPECT_EQ(Color::from_rgbe9995((25u << 27) | 5u), Color(10, 0, 0, 1));
	for (uint32_t v : { 0x12345678u, 0xFF0000FFu, 0x00FF7F01u }) {
		EXPECT_EQ(Color::hex(v).to_rgba32(), v) << "round trip";
	}
}

TEST(Color, HtmlParsing) {
	struct Case {
		const char *text;
		Color color;
	};
	const Case cases[] = {
		{ "#ff0000", Color(1, 0, 0, 1) },
		{ "00ff00", Color(0, 1, 0, 1) },
		{ "#FFF", Color(1, 1, 1, 1) }, // Short forms double each digit.
		{ "8f00", Color(1, 0, 0, 0x88 / 255.0f) }, // Four digits: AARRGGBB after doubling.
		{ "#80ff0000", Color(1, 0, 0, 128 / 255.0f) }, // Alpha first.
		{ "#0a0B0c", Color(10 / 255.0f, 11 / 255.0f, 12 / 255.0f, 1) },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		EXPECT_EQ(Color::html(c.text), c.color) << c.text;
		EXPECT_EQ(cap.count(), 0u) << c.text;
	}

	// The first five have 0, 5, 7 or 9 digits, where 3, 4, 6 and 8 are accepted. The last three
	// have six characters, at least one of them not a hex digit.
	const char *bad[] = { "", "#", "#12345", "1234567", "#123456789", "#gg0000", "12 456", "#ff00f-" };
	for (const char *text : bad) {
		ErrorCapture cap;
		EXPECT_EQ(Color::html(text), Color(0, 0, 0, 1)) << text;
		// Opaque black is also a colour that valid text can give, so only the report tells a
		// refusal apart.
		ASSERT_EQ(cap.count(), 1u) << text;
		EXPECT_EQ(cap.message(), "Method/Function Failed, returning: Color()") << text;
	}
}

TEST(Color, HtmlValidityAcceptsOnlyTheLongForms) {
	struct Case {
		const char *text;
		bool valid;
	};
	const Case cases[] = {
		{ "#fff", false }, // Parsing accepts it; validity does not.
		{ "ffff", false },
		{ "ffffff", true },
		{ "#FFAA0080", true },
		{ "#ff00zz", false },
		{ "##ffffff", false },
		{ "", false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Color::html_is_valid(c.text), c.valid) << c.text;
	}
}

TEST(Color, HtmlText) {
	EXPECT_EQ(Color(1, 0, 0, 0.5f).to_html(), String("80ff0000"));
	EXPECT_EQ(Color(1, 0, 0, 0.5f).to_html(false), String("ff0000"));
	// Packing 2.0 with to_argb32() would wrap 510 to 0xFE; the text form limits it to ff, and -1
	// to 00.
	EXPECT_EQ(Color(2, -1, 0.5f, 1).to_html(), String("ffff0080")) << "clamped, not wrapped";
	EXPECT_EQ(Color(NAN, 0, 0, 1).to_html(false), String("000000"));
	Color c(0.2f, 0.4f, 0.6f, 0.8f);
	// Rounding to 8 bits moves a channel by at most half a step of 1/255, which sets the
	// tolerance.
	EXPECT_TRUE(near(Color::html(c.to_html()), c, 0.5f / 255.0f));
}

TEST(Color, HsvView) {
	struct Case {
		Color c;
		float h, s, v;
	};
	// Value is the largest channel and saturation is (max - min) / max: 0.8, 0.4, 0.4 gives 0.4 /
	// 0.8 = 0.5. Black has a max of 0 and must give saturation 0, not the result of a division by
	// zero.
	const Case cases[] = {
		{ Color(1, 0, 0), 0, 1, 1 },
		{ Color(0, 1, 0), 1.0f / 3, 1, 1 },
		{ Color(0, 0, 1), 2.0f / 3, 1, 1 },
		{ Color(1, 0, 1), 5.0f / 6, 1, 1 }, // Negative before the wrap.
		{ Color(0.5f, 0.5f, 0.5f), 0, 0, 0.5f }, // Grey: no hue, no saturation.
		{ Color(0, 0, 0), 0, 0, 0 },
		{ Color(0.8f, 0.4f, 0.4f), 0, 0.5f, 0.8f },
	};
	for (const Case &c : cases) {
		EXPECT_FLOAT_EQ(c.c.get_h(), c.h) << String(c.c).utf8().get_data();
		EXPECT_FLOAT_EQ(c.c.get_s(), c.s) << String(c.c).utf8().get_data();
		EXPECT_FLOAT_EQ(c.c.get_v(), c.v) << String(c.c).utf8().get_data();
	}

	Color red(1, 0, 0, 0.5f);
	Color green = red;
	green.set_h(1.0f / 3);
	EXPECT_TRUE(near(green, Color(0, 1, 0, 0.5f))) << "alpha kept";
	Color washed = red;
	washed.set_s(0);
	EXPECT_TRUE(near(washed, Color(1, 1, 1, 0.5f)));
	Color dim = red;
	dim.set_v(0.25f);
	EXPECT_TRUE(near(dim, Color(0.25f, 0, 0, 0.5f)));

	Color c;
	c.set_hsv(-1.0f / 6, 1, 1);
	EXPECT_TRUE(near(c, Color(1, 0, 1))) << "a negative hue wraps round";
	// Hue 0.5 is cyan, and half saturation lifts red from 0 to v * (1 - s) = 0.5.
	c.set_hsv(0.5f, 0.5f, 1, 0.3f);
	EXPECT_TRUE(near(c, Color(0.5f, 1, 1, 0.3f)));
}

TEST(Color, FromHsvChromaForm) {
	struct Case {
		float h, s, v;
		Color expected;
	};
	// For hue -0.25, 270 / 60 = 4.5 lies halfway through a sixth of the turn, so red gets half the
	// chroma s * v. In the last row the chroma is 0.4, and v - 0.4 is added to each channel.
	const Case cases[] = {
		{ 0, 1, 1, Color(1, 0, 0) },
		{ 1.0f / 6, 1, 1, Color(1, 1, 0) },
		{ 0.5f, 1, 1, Color(0, 1, 1) },
		{ 1, 1, 1, Color(1, 0, 0) }, // A whole turn.
		{ -0.25f, 1, 1, Color(0.5f, 0, 1) }, // -90 degrees is 270.
		{ 0, 0.5f, 0.8f, Color(0.8f, 0.4f, 0.4f) },
	};
	for (const Case &c : cases) {
		EXPECT_TRUE(near(Color().from_hsv(c.h, c.s, c.v), c.expected)) << c.h;
	}
	EXPECT_EQ(Color(0.3f, 0.3f, 0.3f).from_hsv(0, 1, 1, 0.25f).a, 0.25f) << "the colour it is called on is not used";
}

TEST(Color, ShadingAndMixing) {
	EXPECT_TRUE(near(Color(0.2f, 0.7f, 1, 0.4f).inverted(), Color(0.8f, 0.3f, 0, 0.4f)));
	// Each colour channel gains 0.5 and wraps at 1: 0.7 becomes 1.2, then 0.2. Alpha stays.
	EXPECT_TRUE(near(Color(0.2f, 0.7f, 1, 0.4f).contrasted(), Color(0.7f, 0.2f, 0.5f, 0.4f)));
	EXPECT_TRUE(near(Color(0.2f, 0.4f, 1, 0.5f).lightened(0.5f), Color(0.6f, 0.7f, 1, 0.5f)));
	EXPECT_TRUE(near(Color(0.2f, 0.4f, 1, 0.5f).darkened(0.5f), Color(0.1f, 0.2f, 0.5f, 0.5f)));
	EXPECT_TRUE(near(Color(0, 0, 0, 0).linear_interpolate(Color(1, 0.5f, 0.25f, 1), 0.5f), Color(0.5f, 0.25f, 0.125f, 0.5f)));

	Color opaque(0.1f, 0.2f, 0.3f, 1);
	EXPECT_EQ(Color(0.9f, 0.9f, 0.9f, 0.7f).blend(opaque), opaque) << "an opaque colour on top hides what is under";
	// Two alphas of 0 give a result alpha of 0, which cannot be divided by, so the channels come
	// back as 0.
	EXPECT_EQ(Color(1, 1, 1, 0).blend(Color(0.5f, 0.5f, 0.5f, 0)), Color(0, 0, 0, 0));
	EXPECT_TRUE(near(Color(1, 0, 0, 1).blend(Color(0, 0, 1, 0.5f)), Color(0.5f, 0, 0.5f, 1)));
	// The argument lies on top. Alpha is 0.5 * (1 - 0.5) + 0.5 = 0.75, and red is 1 * 0.5 * 0.5 /
	// 0.75 = 1/3.
	EXPECT_TRUE(near(Color(1, 0, 0, 0.5f).blend(Color(0, 0, 1, 0.5f)), Color(1.0f / 3, 0, 2.0f / 3, 0.75f)));
}

TEST(Color, GrayWarnsOnlyOnce) {
	ErrorCapture cap;
	EXPECT_FLOAT_EQ(Color(0.3f, 0.6f, 0.9f).gray(), 0.6f);
	EXPECT_FLOAT_EQ(Color(1, 1, 1).gray(), 1);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.message(), "This method has been deprecated and will be removed in the future");
	EXPECT_EQ(cap.reports[0].type, ERR_HANDLER_WARNING);
}

TEST(Color, EightBitChannels) {
	Color c(1, 0.5f, 0, 0.2f);
	EXPECT_EQ(c.get_r8(), 255);
	EXPECT_EQ(c.get_g8(), 128);
	EXPECT_EQ(c.get_b8(), 0);
	EXPECT_EQ(c.get_a8(), 51);
	c.set_g8(51);
	EXPECT_FLOAT_EQ(c.g, 0.2f);
	// Unclamped channels from scripts must still convert to a defined integer.
	Color wild(1e30f, -1e30f, NAN, 2.0f);
	// Huge values stop at the int32 limits and NaN gives 0, since a direct cast of such floats is
	// undefined in C++. The 2.0 gives 510: the result is not held to 255.
	EXPECT_EQ(wild.get_r8(), INT32_MAX);
	EXPECT_EQ(wild.get_g8(), INT32_MIN);
	EXPECT_EQ(wild.get_b8(), 0);
	EXPECT_EQ(wild.get_a8(), 510);
}

TEST(Color, NamedColours) {
	struct Case {
		const char *name;
		Color color;
	};
	// Case, spaces, hyphens, apostrophes, dots and underscores do not affect the lookup. The web
	// prefix does: gray is 0.75, webgray 0.5.
	const Case cases[] = {
		{ "Dark Slate-Gray", Color(0.18f, 0.31f, 0.31f) },
		{ "RED", Color(1, 0, 0) },
		{ "o'l.d_lace", Color(0.99f, 0.96f, 0.9f) },
		{ "aliceblue", Color(0.94f, 0.97f, 1) },
		{ "yellowgreen", Color(0.6f, 0.8f, 0.2f) },
		{ "rebeccapurple", Color(0.4f, 0.2f, 0.6f) },
		{ "gray", Color(0.75f, 0.75f, 0.75f) },
		{ "webgray", Color(0.5f, 0.5f, 0.5f) },
		{ "maroon", Color(0.69f, 0.19f, 0.38f) },
		{ "webmaroon", Color(0.5f, 0, 0) },
		{ "purple", Color(0.63f, 0.13f, 0.94f) },
		{ "webpurple", Color(0.5f, 0, 0.5f) },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		EXPECT_EQ(Color::named(c.name), c.color) << c.name;
		EXPECT_EQ(cap.count(), 0u) << c.name;
	}

	const char *unknown[] = { "grey", "", "blu", "réd" };
	for (const char *name : unknown) {
		ErrorCapture cap;
		EXPECT_EQ(Color::named(String::utf8(name)), Color(0, 0, 0, 1)) << name;
		ASSERT_EQ(cap.count(), 1u) << name;
		EXPECT_EQ(cap.message(), "Method/Function Failed, returning: Color()");
	}
	ErrorCapture cap;
	// Built by appending, because a plain C string would end at the 0.
	String with_nul = String("red");
	with_nul += CharType(0);
	with_nul += "x";
	EXPECT_EQ(Color::named(with_nul), Color(0, 0, 0, 1)) << "an embedded 0 must not cut the name short";
	EXPECT_EQ(cap.count(), 1u);
}

TEST(Color, NamedTableIsCompleteAndSorted) {
	ASSERT_EQ(Color::get_named_color_count(), 145);
	for (int i = 0; i < Color::get_named_color_count(); i++) {
		const char *name = Color::get_named_color_name(i);
		EXPECT_EQ(Color::get_named_color(i).a, 1.0f) << name;
		EXPECT_EQ(Color::named(name), Color::get_named_color(i)) << name;
		if (i > 0) {
			// A strict less-than in byte order rules out both a misplaced name and a repeated one.
			EXPECT_LT(strcmp(Color::get_named_color_name(i - 1), name), 0) << "sorted, no duplicates";
		}
	}
}
