/*
 * Checks a 3D transform made of a 3x3 basis and an origin: its text, construction, composition,
 * inverses, aiming, interpolation and effect on boxes and planes. Results that pass through
 * rotations are compared with near(), while values copied or added exactly use EXPECT_EQ.
 * Degenerate input is expected to report an error and hand back the transform unchanged, so those
 * tests create an ErrorCapture before the failing call and then read its messages.
 */
#include "core/math/transform.h"
#include "tests/core/math/math_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

TEST(Transform, PrintedForm) {
	EXPECT_EQ(String(Transform()), String("1, 0, 0, 0, 1, 0, 0, 0, 1 - 0, 0, 0"));
	EXPECT_EQ(String(Transform(1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5f, -1, 2)), String("1, 2, 3, 4, 5, 6, 7, 8, 9 - 0.5, -1, 2"));
}

TEST(Transform, ConstructionFromAxes) {
	Transform t(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9), Vector3(10, 11, 12));
	EXPECT_EQ(t.basis.get_axis(0), Vector3(1, 2, 3));
	// Axes are the columns of the basis but indexing yields a row, so basis[0] collects the x
	// parts of the three axes.
	EXPECT_EQ(t.basis[0], Vector3(1, 4, 7));
	// The x axis plus the origin: 1 + 10, 2 + 11, 3 + 12.
	EXPECT_EQ(t.xform(Vector3(1, 0, 0)), Vector3(11, 13, 15));
	EXPECT_EQ(Transform(Quat(Vector3(0, 0, 1), 0.5f)).origin, Vector3());
}

TEST(Transform, CompositionAndInverses) {
	Transform a(Basis(Vector3(0.2f, 0.4f, -0.3f)), Vector3(1, 2, 3));
	// This basis is sheared, so it is undone with affine_inverse(); a is a pure rotation, which
	// inverse() and xform_inv() can undo.
	Transform b(Basis(1, 0.5f, 0, 0, 2, 0, 0.25f, 0, 1), Vector3(-4, 0, 2));
	Vector3 p(0.5f, -1, 2);
	EXPECT_TRUE(near((a * b).xform(p), a.xform(b.xform(p)), 1e-4f));
	EXPECT_TRUE(near(a.inverse() * a, Transform(), 1e-5f));
	EXPECT_TRUE(near(a.xform_inv(a.xform(p)), p, 1e-5f));
	EXPECT_TRUE(near(b.affine_inverse() * b, Transform(), 1e-5f));

	ErrorCapture cap;
	// A zero first row makes the determinant 0, so no inverse exists.
	Transform flat(Basis(0, 0, 0, 0, 1, 0, 0, 0, 1), Vector3(1, 1, 1));
	EXPECT_EQ(flat.affine_inverse(), flat);
	EXPECT_EQ(cap.message(), "Condition ' basis.determinant() == 0 ' is true.");
}

TEST(Transform, LookingAt) {
	Transform at_origin;
	EXPECT_TRUE(near(at_origin.looking_at(Vector3(0, 0, -5), Vector3(0, 1, 0)), Transform())) << "-z already faces the target";

	Transform eye(Basis(), Vector3(1, 2, 3));
	Transform t = eye.looking_at(Vector3(6, 2, 3), Vector3(0, 1, 0));
	// Target minus eye is (5, 0, 0), so the viewing direction -z has to land on +x.
	EXPECT_TRUE(near(t.basis.xform(Vector3(0, 0, -1)), Vector3(1, 0, 0)));
	EXPECT_TRUE(near(t.basis.get_axis(1), Vector3(0, 1, 0)));
	EXPECT_EQ(t.origin, Vector3(1, 2, 3));
	EXPECT_TRUE(t.basis.is_rotation());

	// An up vector off the perpendicular is corrected.
	Transform tilted = at_origin.looking_at(Vector3(0, 0, -1), Vector3(0, 1, 1));
	EXPECT_TRUE(near(tilted, Transform()));

	ErrorCapture cap;
	// The order of these two calls fixes the message indices below. The first has a zero view
	// vector; the second looks along (0, 7, 0), parallel to up, so no sideways axis can be formed.
	EXPECT_EQ(eye.looking_at(Vector3(1, 2, 3), Vector3(0, 1, 0)), eye) << "target at the eye";
	EXPECT_EQ(eye.looking_at(Vector3(1, 9, 3), Vector3(0, 1, 0)), eye) << "up along the view";
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.message(0), "Condition ' v_z.length_squared() == 0 ' is true.");
	EXPECT_EQ(cap.message(1), "Condition ' v_x.length_squared() == 0 ' is true.");
}

TEST(Transform, ParentSpaceAndLocalOperations) {
	Transform t(Basis(Vector3(0, 0, 1), float(Math_PI / 2)), Vector3(1, 0, 0));
	EXPECT_TRUE(near(t.rotated(Vector3(0, 0, 1), float(Math_PI / 2)).origin, Vector3(0, 1, 0)));
	EXPECT_TRUE(near(t.scaled(Vector3(2, 3, 4)).origin, Vector3(2, 0, 0)));
	// The local x axis is (0, 1, 0) here, so it picks up the y factor, 3.
	EXPECT_TRUE(near(t.scaled(Vector3(2, 3, 4)).basis.get_axis(0), Vector3(0, 3, 0)));
	// The local x axis points along +y.
	EXPECT_TRUE(near(t.translated(Vector3(1, 0, 0)).origin, Vector3(1, 1, 0)));
	EXPECT_TRUE(t.orthonormalized().basis.is_rotation());
}

TEST(Transform, Interpolation) {
	Transform a;
	Transform b(Basis(Vector3(0, 1, 0), float(Math_PI / 2)).scaled_local(Vector3(3, 3, 3)), Vector3(10, 0, -2));
	Transform mid = a.interpolate_with(b, 0.5f);
	// Halfway between scales 1 and 3.
	EXPECT_TRUE(near(mid.basis.get_scale(), Vector3(2, 2, 2)));
	EXPECT_TRUE(near(mid.basis.get_rotation_basis(), Basis(Vector3(0, 1, 0), float(Math_PI / 4))));
	EXPECT_TRUE(near(mid.origin, Vector3(5, 0, -1)));

	// Non-uniform scale survives interpolating a transform with itself.
	Transform c(Basis(Vector3(0.3f, -0.7f, 1.1f)).scaled_local(Vector3(2, 0.5f, 1.5f)), Vector3(1, 2, 3));
	EXPECT_TRUE(near(c.interpolate_with(c, 0.4f), c, 1e-4f));
}

TEST(Transform, PlanesAndBoxes) {
	Transform rot(Basis(Vector3(0, 0, 1), float(Math_PI / 2)), Vector3());
	// The quarter turn sends (x, y) to (-y, x), so x 0..1, y 0..2 becomes x -2..0, y 0..1.
	AABB box = rot.xform(AABB(Vector3(0, 0, 0), Vector3(1, 2, 3)));
	EXPECT_TRUE(near(box.position, Vector3(-2, 0, 0)));
	EXPECT_TRUE(near(box.size, Vector3(2, 1, 3)));
	// The box comes back at its first size because a quarter turn keeps its edges on the axes; at
	// other angles each pass would enlarge it.
	AABB back = rot.xform_inv(box);
	EXPECT_TRUE(near(back.position, Vector3(0, 0, 0)));
	EXPECT_TRUE(near(back.size, Vector3(1, 2, 3)));

	Transform moved(Basis(), Vector3(0, 5, 0));
	Plane p = moved.xform(Plane(0, 1, 0, 1));
	EXPECT_TRUE(p.is_equal_approx(Plane(0, 1, 0, 6)));

	// Squashing along x keeps a slanted plane's transformed points on the result,
	// which needs the normal to go through the inverse transpose.
	Transform squash(Basis().scaled(Vector3(0.5f, 1, 1)), Vector3(1, 0, 0));
	Plane slanted = Plane(Vector3(1, 1, 0).normalized(), 2);
	Plane out = squash.xform(slanted);
	// Both offsets are perpendicular to (1, 1, 0), so the three points lie on the plane without
	// being in one line, enough to pin down the result.
	Vector3 on_plane[] = { slanted.center(), slanted.center() + Vector3(1, -1, 0), slanted.center() + Vector3(0, 0, 4) };
	for (const Vector3 &q : on_plane) {
		ASSERT_NEAR(slanted.distance_to(q), 0, 1e-5);
		EXPECT_NEAR(out.distance_to(squash.xform(q)), 0, 1e-5) << to_std(q);
	}
	EXPECT_TRUE(out.normal.is_normalized());
	Plane in = squash.xform_inv(out);
	EXPECT_TRUE(in.is_equal_approx(slanted));
}
