/*
 * Checks the 3D vector: text form, indexing, axis selection, products, surface responses,
 * rotation, interpolation, rounding and ordering. Basis is included because outer() and
 * to_diagonal_matrix() return one, written out here row by row. Whole-number cases are compared
 * exactly, and those with trigonometry or roots use a tolerance.
 */
#include "core/math/basis.h"
#include "core/math/vector3.h"
#include "tests/core/math/math_test_helpers.h"

#include <gtest/gtest.h>

TEST(Vector3, PrintedFormAndIndexing) {
	EXPECT_EQ(String(Vector3()), String("(0, 0, 0)"));
	EXPECT_EQ(String(Vector3(1, -2.5f, 0.1f)), String("(1, -2.5, 0.1)"));

	Vector3 v(1, 2, 3);
	v[1] = 7;
	EXPECT_EQ(v.y, 7) << "coord[] and the named fields are the same storage";
	v.z = 9;
	EXPECT_EQ(v[2], 9);
}

TEST(Vector3, AxisSelection) {
	struct Case {
		Vector3 v;
		int max_axis, min_axis;
	};
	const Case cases[] = {
		{ Vector3(1, 2, 3), 2, 0 },
		{ Vector3(3, 2, 1), 0, 2 },
		{ Vector3(1, 3, 2), 1, 0 },
		{ Vector3(1, 1, 1), 0, 2 }, // Ties: max takes the earlier axis, min the later.
		{ Vector3(1, 2, 2), 1, 0 },
		{ Vector3(1, 1, 2), 2, 1 },
	};
	for (const Case &c : cases) {
		// The vector is printed on failure, since the table's rows share these two checks and the
		// line number alone would not tell them apart.
		EXPECT_EQ(c.v.max_axis(), c.max_axis) << to_std(c.v);
		EXPECT_EQ(c.v.min_axis(), c.min_axis) << to_std(c.v);
	}
}

TEST(Vector3, ProductsAndMatrices) {
	Vector3 a(1, 2, 3), b(4, 5, 6);
	EXPECT_EQ(a.dot(b), 32);
	// (2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4).
	EXPECT_EQ(a.cross(b), Vector3(-3, 6, -3));
	EXPECT_EQ(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), Vector3(0, 0, 1)) << "right-handed";
	// Row i is a[i] times b, so the second row is 2 * (4, 5, 6).
	EXPECT_EQ(a.outer(b), Basis(4, 5, 6, 8, 10, 12, 12, 15, 18));
	EXPECT_EQ(a.to_diagonal_matrix(), Basis(1, 0, 0, 0, 2, 0, 0, 0, 3));
	// The reciprocal of each component, not a negation.
	EXPECT_EQ(Vector3(2, -4, 0.5f).inverse(), Vector3(0.5f, -0.25f, 2));
	EXPECT_EQ(a * b, Vector3(4, 10, 18));
	EXPECT_EQ(b / Vector3(2, 5, 3), Vector3(2, 1, 2));
	EXPECT_EQ(2.0f * a, Vector3(2, 4, 6));
}

TEST(Vector3, LengthsAnglesAndSurfaceResponses) {
	EXPECT_EQ(Vector3(2, 3, 6).length(), 7);
	EXPECT_EQ(Vector3().normalized(), Vector3());
	EXPECT_TRUE(Vector3(2, 3, 6).normalized().is_normalized());
	EXPECT_EQ(Vector3(1, 1, 1).distance_to(Vector3(1, 4, 5)), 5);
	// Length does not matter, and unlike in 2D the angle carries no sign: it lies between 0 and
	// pi.
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(0, 0, -3)), float(Math_PI / 2));
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(-1, 0, 0)), float(Math_PI));

	Vector3 v(1, -1, 2);
	Vector3 n(0, 1, 0);
	// v.dot(n) is -1, so slide clears y, bounce flips y, and reflect is the bounce negated.
	EXPECT_EQ(v.slide(n), Vector3(1, 0, 2));
	EXPECT_EQ(v.bounce(n), Vector3(1, 1, 2));
	EXPECT_EQ(v.reflect(n), Vector3(-1, -1, -2));
	// 10 / 25 * (0, 0, 5) = (0, 0, 2).
	EXPECT_EQ(Vector3(2, 2, 2).project(Vector3(0, 0, 5)), Vector3(0, 0, 2));
}

TEST(Vector3, RotationAndInterpolation) {
	// Right-handed rotation about +y takes +x to -z.
	EXPECT_TRUE(near(Vector3(1, 0, 0).rotated(Vector3(0, 1, 0), float(Math_PI / 2)), Vector3(0, 0, -1)));
	EXPECT_TRUE(near(Vector3(0, 1, 0).rotated(Vector3(1, 0, 0), float(Math_PI / 2)), Vector3(0, 0, 1)));

	real_t h = float(Math_SQRT12);
	EXPECT_TRUE(near(Vector3(1, 0, 0).slerp(Vector3(0, 1, 0), 0.5f), Vector3(h, h, 0)));
	// The length is (2 + 4) / 2 = 3 at 45 degrees, so both components are 3 * h.
	EXPECT_TRUE(near(Vector3(2, 0, 0).slerp(Vector3(0, 0, 4), 0.5f), Vector3(3 * h, 0, 3 * h))) << "length goes linearly";
	// Opposite vectors have no plane to turn in: linear interpolation instead of NaN.
	EXPECT_TRUE(near(Vector3(1, 0, 0).slerp(Vector3(-1, 0, 0), 0.25f), Vector3(0.5f, 0, 0)));

	Vector3 pre(0, 0, -1), a(0, 0, 0), b(0, 0, 1), post(0, 0, 2);
	// The four points are evenly spaced on a line, so the curve is straight and t = 0.25 lands at
	// z = 0.25.
	EXPECT_TRUE(near(a.cubic_interpolate(b, pre, post, 0.25f), Vector3(0, 0, 0.25f)));
	EXPECT_TRUE(near(a.cubic_interpolate(b, pre, post, 1), b));
	EXPECT_EQ(Vector3(0, 0, 0).linear_interpolate(Vector3(4, 8, -4), 0.25f), Vector3(1, 2, -1));
}

TEST(Vector3, RoundingSnappingAndOrder) {
	Vector3 v(-1.5f, 2.5f, 0.4f);
	EXPECT_EQ(v.floor(), Vector3(-2, 2, 0));
	EXPECT_EQ(v.ceil(), Vector3(-1, 3, 1));
	EXPECT_EQ(v.round(), Vector3(-2, 3, 0));
	EXPECT_EQ(v.abs(), Vector3(1.5f, 2.5f, 0.4f));
	// 7 / 5 = 1.4 goes to 1 step, the zero step keeps 8, and 9 / 2 = 4.5 goes to 5 steps.
	EXPECT_EQ(Vector3(7, 8, 9).snapped(Vector3(5, 0, 2)), Vector3(5, 8, 10));

	EXPECT_TRUE(Vector3(1, 2, 3) < Vector3(1, 2, 4));
	// y settles it, 2 < 3, before z is looked at.
	EXPECT_TRUE(Vector3(1, 2, 9) < Vector3(1, 3, 0));
	EXPECT_FALSE(Vector3(1, 2, 3) < Vector3(1, 2, 3));
	EXPECT_TRUE(Vector3(1, 2, 3) <= Vector3(1, 2, 3));
	EXPECT_TRUE(Vector3(2, 0, 0) > Vector3(1, 9, 9));
}
