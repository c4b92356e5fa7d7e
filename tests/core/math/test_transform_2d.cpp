/*
 * Checks a 2D transform held as three columns: x axis, y axis and origin. The tests cover mapping
 * points and rectangles, composition, inverses, splitting into rotation and scale, interpolation,
 * and conversion to and from the 3D Transform. Indexing with [0], [1] and [2] reads those columns.
 * Expected values are worked out by hand or compared with applying the operations one after the
 * other, with near() where sines and cosines bring rounding.
 */
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "tests/core/math/math_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

TEST(Transform2D, PrintedFormAndDefault) {
	EXPECT_EQ(String(Transform2D()), String("((1, 0), (0, 1), (0, 0))"));
	EXPECT_EQ(String(Transform2D(1, 2, 3, 4, 5.5f, -6)), String("((1, 2), (3, 4), (5.5, -6))")) << "column by column";
}

TEST(Transform2D, PointsMapThroughTheColumns) {
	// x axis (2, 0), y axis (0, 3), origin (10, 20).
	Transform2D t(Vector2(2, 0), Vector2(0, 3), Vector2(10, 20));
	// 10 + 1 * 2 and 20 + 1 * 3; the next call leaves the origin out.
	EXPECT_EQ(t.xform(Vector2(1, 1)), Vector2(12, 23));
	EXPECT_EQ(t.basis_xform(Vector2(1, 1)), Vector2(2, 3));
	EXPECT_EQ(t.basis_xform_inv(Vector2(1, 1)), Vector2(2, 3)) << "the transpose, not the inverse";
	// Subtracting the origin gives (2, 3), and the transpose then scales it to (4, 9). The point
	// (1, 1) would come back only if the axes were orthonormal, as they are for rot below.
	EXPECT_EQ(t.xform_inv(Vector2(12, 23)), Vector2(4, 9));

	Transform2D rot(float(Math_PI / 2), Vector2(1, 0));
	EXPECT_TRUE(near(rot.xform(Vector2(1, 0)), Vector2(1, 1)));
	EXPECT_TRUE(near(rot.xform_inv(Vector2(1, 1)), Vector2(1, 0)));
	EXPECT_FLOAT_EQ(rot.get_rotation(), float(Math_PI / 2));
	EXPECT_EQ(rot.get_origin(), Vector2(1, 0));
}

TEST(Transform2D, CompositionAppliesTheRightOperandFirst) {
	Transform2D a(float(Math_PI / 2), Vector2(5, 0));
	Transform2D b(Vector2(2, 0), Vector2(0, 2), Vector2(1, 1));
	Vector2 p(3, -1);
	// The two products differ, so swapped operands would be noticed: a * b has its origin at (4,
	// 1), b * a at (11, 1).
	EXPECT_TRUE(near((a * b).xform(p), a.xform(b.xform(p))));
	EXPECT_TRUE(near((b * a).xform(p), b.xform(a.xform(p))));
}

TEST(Transform2D, Inverses) {
	// The axes are not perpendicular, but the determinant is 2 * 3 - 1 * (-1) = 7, so an inverse
	// exists.
	Transform2D skewed(Vector2(2, 1), Vector2(-1, 3), Vector2(4, -2));
	Transform2D inv = skewed.affine_inverse();
	EXPECT_TRUE(near(inv * skewed, Transform2D()));
	EXPECT_TRUE(near(inv.xform(skewed.xform(Vector2(7, 9))), Vector2(7, 9), 1e-4f));

	Transform2D rigid(0.7f, Vector2(3, 4));
	EXPECT_TRUE(near(rigid.inverse() * rigid, Transform2D()));

	ErrorCapture cap;
	// The y axis is twice the x axis, so the determinant is 1 * 4 - 2 * 2 = 0.
	Transform2D flat(Vector2(1, 2), Vector2(2, 4), Vector2(1, 1));
	EXPECT_EQ(flat.affine_inverse(), flat) << "a singular transform is left as it is";
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.message(), "Condition ' det == 0 ' is true.");
}

TEST(Transform2D, RotationAndScaleDecomposition) {
	Transform2D t;
	t.set_rotation_and_scale(0.5f, Vector2(2, -3));
	// x axis (cos r sx, sin r sx), y axis (-sin r sy, cos r sy).
	EXPECT_TRUE(near(t[0], Vector2(Math::cos(0.5f) * 2, Math::sin(0.5f) * 2)));
	EXPECT_TRUE(near(t[1], Vector2(-Math::sin(0.5f) * -3, Math::cos(0.5f) * -3)));
	// The x scale is positive, so the x axis still points along the angle; the mirroring shows in
	// the y axis alone.
	EXPECT_FLOAT_EQ(t.get_rotation(), 0.5f);
	EXPECT_TRUE(near(t.get_scale(), Vector2(2, -3))) << "a mirrored transform reads a negative y scale";

	// Replacing the rotation must keep the scale, its negative sign included.
	t.set_rotation(1.25f);
	EXPECT_FLOAT_EQ(t.get_rotation(), 1.25f);
	EXPECT_TRUE(near(t.get_scale(), Vector2(2, -3)));
}

TEST(Transform2D, ParentSpaceAndLocalOperations) {
	Transform2D t(float(Math_PI / 2), Vector2(1, 0));
	// Rotation and scale act in parent space: the origin moves too.
	EXPECT_TRUE(near(t.rotated(float(Math_PI / 2)).get_origin(), Vector2(0, 1)));
	EXPECT_TRUE(near(t.scaled(Vector2(2, 3)).get_origin(), Vector2(2, 0)));
	// The x axis (0, 1) is multiplied by the parent's factors, giving (0, 3).
	EXPECT_TRUE(near(t.scaled(Vector2(2, 3))[0], Vector2(0, 3)));
	// Translation follows the transform's own axes: its x axis points along +y.
	EXPECT_TRUE(near(t.translated(Vector2(1, 0)).get_origin(), Vector2(1, 1)));

	Transform2D skew(Vector2(2, 1), Vector2(1, 3), Vector2(5, 5));
	Transform2D on = skew.orthonormalized();
	// The x axis keeps its direction and y gives up its share along x: (1, 3) - (2, 1) = (-1, 2),
	// then normalized.
	EXPECT_TRUE(near(on[0], Vector2(2, 1).normalized()));
	EXPECT_NEAR(on[0].dot(on[1]), 0, 1e-6);
	EXPECT_NEAR(on[1].length(), 1, 1e-6);
	EXPECT_EQ(on[2], Vector2(5, 5));
}

TEST(Transform2D, Interpolation) {
	Transform2D a(0, Vector2(0, 0));
	Transform2D b(float(Math_PI / 2), Vector2(10, 0));
	// This replaces the two axes only; the origin (10, 0) stays, and the midpoint check below
	// depends on it.
	b.set_rotation_and_scale(float(Math_PI / 2), Vector2(3, 3));
	Transform2D mid = a.interpolate_with(b, 0.5f);
	EXPECT_FLOAT_EQ(mid.get_rotation(), float(Math_PI / 4));
	EXPECT_TRUE(near(mid.get_scale(), Vector2(2, 2)));
	EXPECT_TRUE(near(mid.get_origin(), Vector2(5, 0)));

	// A non-uniformly scaled transform interpolated with itself is unchanged.
	Transform2D c;
	c.set_rotation_and_scale(0.8f, Vector2(2, 0.5f));
	c.set_origin(Vector2(3, -4));
	EXPECT_TRUE(near(c.interpolate_with(c, 0.3f), c));
	// The shorter way round: from +170 to -170 degrees passes through 180.
	Transform2D d(float(Math::deg2rad(170.0)), Vector2());
	Transform2D e(float(Math::deg2rad(-170.0)), Vector2());
	// Half a turn may read as +pi or -pi, hence the absolute value.
	EXPECT_NEAR(Math::abs(d.interpolate_with(e, 0.5f).get_rotation()), Math_PI, 1e-5);
}

TEST(Transform2D, RectanglesGetTheirBoundingBox) {
	Transform2D rot(float(Math_PI / 2), Vector2(0, 0));
	// (x, y) goes to (-y, x), so x 0..2, y 0..1 becomes x -1..0, y 0..2.
	Rect2 r = rot.xform(Rect2(0, 0, 2, 1));
	EXPECT_TRUE(near(r.position, Vector2(-1, 0)));
	EXPECT_TRUE(near(r.size, Vector2(1, 2)));
	Rect2 back = rot.xform_inv(r);
	EXPECT_TRUE(near(back.position, Vector2(0, 0)));
	EXPECT_TRUE(near(back.size, Vector2(2, 1)));
}

TEST(Transform2D, ConversionsWithTransform) {
	// The nines, and the origin's 7, sit in places a 2D transform has no room for, so a leak into
	// the result would show.
	Transform t3(1, 2, 9, 3, 4, 9, 9, 9, 9, 5, 6, 7);
	// x axis = (basis[0][0], basis[1][0]), y axis = (basis[0][1], basis[1][1]), origin (x, y).
	Transform2D t2(t3);
	EXPECT_EQ(t2, Transform2D(1, 3, 2, 4, 5, 6));

	Transform back(t2);
	// The dropped z row and column return as those of the identity, with z = 0 in the origin.
	EXPECT_EQ(back, Transform(1, 2, 0, 3, 4, 0, 0, 0, 1, 5, 6, 0));
	EXPECT_EQ(Transform2D(back), t2);
}
