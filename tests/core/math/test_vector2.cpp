/*
 * Checks the 2D vector: text form, lengths, angles, products, surface responses, rounding,
 * interpolation and ordering. Inputs such as (3, 4), whose length is exactly 5, allow direct
 * comparison, while results involving roots or trigonometry use near() or EXPECT_FLOAT_EQ. Zero
 * vectors and zero steps are tried too, since dividing by them would yield NaN or infinity.
 */
#include "core/math/vector2.h"
#include "tests/core/math/math_test_helpers.h"

#include <gtest/gtest.h>

TEST(Vector2, PrintedForm) {
	struct Case {
		Vector2 v;
		const char *text;
	};
	const Case cases[] = {
		{ Vector2(), "(0, 0)" },
		{ Vector2(1, 2), "(1, 2)" },
		{ Vector2(0.1f, -0.5f), "(0.1, -0.5)" }, // Floats widened, then six decimals trimmed.
		{ Vector2(1e-7f, -0.0f), "(0, -0)" },
		{ Vector2(1234567.0f, 3.14159265f), "(1234567, 3.141593)" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(c.v), String(c.text));
	}
}

TEST(Vector2, LengthsAnglesAndProducts) {
	Vector2 v(3, 4);
	EXPECT_EQ(v.length(), 5);
	EXPECT_EQ(v.length_squared(), 25);
	EXPECT_TRUE(near(v.normalized(), Vector2(0.6f, 0.8f)));
	EXPECT_TRUE(v.normalized().is_normalized());
	EXPECT_FALSE(v.is_normalized());
	EXPECT_EQ(Vector2().normalized(), Vector2()) << "the zero vector stays zero";
	EXPECT_EQ(v.distance_to(Vector2(0, 0)), 5);
	EXPECT_EQ(v.distance_squared_to(Vector2(3, 0)), 16);
	EXPECT_EQ(v.dot(Vector2(2, -1)), 2);
	// 3 * (-1) - 4 * 2; in 2D the cross product is a single signed number.
	EXPECT_EQ(v.cross(Vector2(2, -1)), -11);
	EXPECT_EQ(v.aspect(), 0.75f);
	EXPECT_EQ(v.tangent(), Vector2(4, -3));

	EXPECT_FLOAT_EQ(Vector2(0, 1).angle(), float(Math_PI / 2));
	// The angle is signed: turning from +x towards +y is positive, and the next line swaps the
	// operands to get the negative.
	EXPECT_FLOAT_EQ(Vector2(1, 0).angle_to(Vector2(0, 1)), float(Math_PI / 2));
	EXPECT_FLOAT_EQ(Vector2(0, 1).angle_to(Vector2(1, 0)), float(-Math_PI / 2));
	// The angle of the line from the argument to this vector.
	EXPECT_FLOAT_EQ(Vector2(1, 1).angle_to_point(Vector2(0, 0)), float(Math_PI / 4));
	EXPECT_FLOAT_EQ(Vector2(0, 0).angle_to_point(Vector2(1, 1)), float(-3 * Math_PI / 4));
}

TEST(Vector2, SurfaceResponses) {
	Vector2 v(1, -1);
	Vector2 n(0, 1);
	// v.dot(n) is -1. Slide removes that part, giving v + n; bounce removes it twice, giving v +
	// 2n; reflect is the negated bounce.
	EXPECT_EQ(v.slide(n), Vector2(1, 0));
	EXPECT_EQ(v.bounce(n), Vector2(1, 1));
	EXPECT_EQ(v.reflect(n), Vector2(-1, -1)); // Mirrored across the line along n.
	// The length of the vector projected onto cancels out: 6 / 9 * (3, 0) = (2, 0).
	EXPECT_EQ(Vector2(2, 2).project(Vector2(3, 0)), Vector2(2, 0));
}

TEST(Vector2, RoundingSnappingAndClamping) {
	Vector2 v(-1.5f, 2.5f);
	EXPECT_EQ(v.floor(), Vector2(-2, 2));
	EXPECT_EQ(v.ceil(), Vector2(-1, 3));
	EXPECT_EQ(v.round(), Vector2(-2, 3)); // Halves away from zero.
	EXPECT_EQ(v.abs(), Vector2(1.5f, 2.5f));
	EXPECT_EQ(Vector2(7, 8).snapped(Vector2(5, 0)), Vector2(5, 8)) << "a zero step leaves the component";
	// -7 / 5 = -1.4 goes to -1 and 7.5 / 5 = 1.5 goes to 2, each then multiplied by 5.
	EXPECT_EQ(Vector2(-7, 7.5f).snapped(Vector2(5, 5)), Vector2(-5, 10));
	// Length 5 is cut to 2.5, so both components halve; shorter vectors pass unchanged.
	EXPECT_TRUE(near(Vector2(3, 4).clamped(2.5f), Vector2(1.5f, 2)));
	EXPECT_EQ(Vector2(3, 4).clamped(10), Vector2(3, 4));
	EXPECT_EQ(Vector2().clamped(1), Vector2());
}

TEST(Vector2, RotationAndInterpolation) {
	EXPECT_TRUE(near(Vector2(1, 0).rotated(float(Math_PI / 2)), Vector2(0, 1)));
	EXPECT_TRUE(near(Vector2(2, 0).rotated(float(Math_PI)), Vector2(-2, 0)));

	EXPECT_EQ(Vector2(0, 0).linear_interpolate(Vector2(4, -2), 0.25f), Vector2(1, -0.5f));
	// Half-way round a quarter turn while the length goes from 1 to 2.
	real_t h = 1.5f * float(Math_SQRT12);
	EXPECT_TRUE(near(Vector2(1, 0).slerp(Vector2(0, 2), 0.5f), Vector2(h, h)));
	// A zero vector has no direction to turn from, so the result is plain linear interpolation.
	EXPECT_TRUE(near(Vector2().slerp(Vector2(2, 0), 0.5f), Vector2(1, 0)));

	Vector2 pre(-1, 0), a(0, 0), b(1, 0), post(2, 0);
	EXPECT_TRUE(near(a.cubic_interpolate(b, pre, post, 0), a));
	EXPECT_TRUE(near(a.cubic_interpolate(b, pre, post, 1), b));
	EXPECT_TRUE(near(a.cubic_interpolate(b, pre, post, 0.5f), Vector2(0.5f, 0))) << "evenly spaced points: linear";
	// Catmull-Rom overshoots towards the neighbours: 0.5 * (2a + (c - p)t + ...) at t = 0.5.
	EXPECT_TRUE(near(Vector2(0, 0).cubic_interpolate(Vector2(0, 1), Vector2(0, 1), Vector2(0, 0), 0.5f), Vector2(0, 0.5f)));
}

TEST(Vector2, LexicographicOrder) {
	EXPECT_TRUE(Vector2(1, 2) < Vector2(1, 3));
	// x decides first, so 0 < 1 settles it although 5 > 0; y counts only when the x values are
	// equal.
	EXPECT_TRUE(Vector2(0, 5) < Vector2(1, 0));
	// Equal vectors must not be less than each other, or sorting and ordered containers would
	// break.
	EXPECT_FALSE(Vector2(1, 2) < Vector2(1, 2));
	EXPECT_TRUE(Vector2(1, 2) <= Vector2(1, 2));
	EXPECT_TRUE(Vector2(2, 0) > Vector2(1, 9));
	EXPECT_TRUE(Vector2(1, 3) >= Vector2(1, 2));
}
