/*
 * Checks Quat against known rotations and against Basis, which serves as an independent route to
 * the same result. Rotations are mostly compared through near, since trigonometry and
 * normalisation leave rounding errors. A quaternion and its negation describe the same rotation,
 * so some interpolation checks rotate a vector instead of comparing components.
 */
#include "core/math/basis.h"
#include "core/math/quat.h"
#include "tests/core/math/math_test_helpers.h"

#include <gtest/gtest.h>

TEST(Quat, PrintedFormAndDefault) {
	EXPECT_EQ(String(Quat()), String("(0, 0, 0, 1)"));
	EXPECT_EQ(String(Quat(0.5f, -1, 0, 0.25f)), String("(0.5, -1, 0, 0.25)"));
}

TEST(Quat, AxisAngleRotations) {
	Quat q(Vector3(0, 0, 1), float(Math_PI / 2));
	// The components are axis * sin(angle / 2) and cos(angle / 2); for 90 degrees both factors are
	// sqrt(1/2).
	EXPECT_TRUE(near(q, Quat(0, 0, float(Math_SQRT12), float(Math_SQRT12))));
	EXPECT_TRUE(near(q.xform(Vector3(1, 0, 0)), Vector3(0, 1, 0)));
	EXPECT_TRUE(near(q.inverse().xform(Vector3(0, 1, 0)), Vector3(1, 0, 0)));
	// The axis does not have to be normalised.
	EXPECT_TRUE(near(Quat(Vector3(0, 0, 5), float(Math_PI / 2)), q));
	EXPECT_EQ(Quat(Vector3(), 1.0f), Quat()) << "no axis: no rotation";

	Vector3 axis;
	real_t angle;
	q.get_axis_angle(axis, angle);
	EXPECT_TRUE(near(axis, Vector3(0, 0, 1)));
	EXPECT_FLOAT_EQ(angle, float(Math_PI / 2));
}

TEST(Quat, ProductsComposeLikeMatrices) {
	Quat a(Vector3(1, 0, 0), 0.7f);
	Quat b(Vector3(0, 1, 0), -1.1f);
	Vector3 v(1, 2, 3);
	// The right-hand factor acts first: a * b rotates by b, then by a.
	EXPECT_TRUE(near((a * b).xform(v), a.xform(b.xform(v))));
	EXPECT_TRUE(near(Basis(a * b), Basis(a) * Basis(b)));
	EXPECT_TRUE(near(a * a.inverse(), Quat()));
	EXPECT_FLOAT_EQ(Quat(1, 2, 3, 4).length_squared(), 30);
	EXPECT_FLOAT_EQ(Quat(1, 2, 3, 4).dot(Quat(1, 0, 0, 1)), 5);
	EXPECT_TRUE(Quat(1, 2, 3, 4).normalized().is_normalized());
}

TEST(Quat, EulerMatchesTheBasisConvention) {
	// For the round trip through get_euler, x must stay within +-pi/2 and y and z within +-pi;
	// outside that, the same rotation comes back as different angles.
	const Vector3 angles[] = {
		Vector3(0.3f, 0, 0),
		Vector3(0, 0.3f, 0),
		Vector3(0, 0, 0.3f),
		Vector3(0.4f, -1.2f, 2.5f),
		Vector3(-1.0f, 3.0f, -0.2f),
	};
	for (const Vector3 &e : angles) {
		Quat q(e);
		EXPECT_TRUE(near(Basis(q), Basis(e))) << to_std(e);
		EXPECT_TRUE(near(q.get_euler(), e, 1e-4f)) << to_std(e);
		Quat set;
		set.set_euler(e);
		EXPECT_TRUE(near(set, q));
	}
}

TEST(Quat, SphericalInterpolation) {
	Quat from;
	Quat to(Vector3(0, 0, 1), float(Math_PI / 2));
	EXPECT_TRUE(near(from.slerp(to, 0.5f), Quat(Vector3(0, 0, 1), float(Math_PI / 4))));
	EXPECT_TRUE(near(from.slerp(to, 0), from));
	EXPECT_TRUE(near(from.slerp(to, 1), to));
	// -to is the same rotation; slerp takes the short way and lands on the same rotation.
	Quat half = from.slerp(-to, 0.5f);
	EXPECT_TRUE(near(half.xform(Vector3(1, 0, 0)), Vector3(float(Math_SQRT12), float(Math_SQRT12), 0)));
	// slerpni does not flip: towards -to it goes the long way round.
	Quat long_way = from.slerpni(-to, 0.5f);
	// from and -to are 135 degrees apart as 4D vectors. Half of that, 67.5, is a rotation of -135
	// degrees, which takes +x to (-0.707, -0.707, 0).
	EXPECT_TRUE(near(long_way.xform(Vector3(1, 0, 0)), Vector3(-float(Math_SQRT12), -float(Math_SQRT12), 0)));
	EXPECT_TRUE(near(from.slerp(from, 0.5f), from)) << "equal ends: no 0/0";

	Quat pre(Vector3(0, 0, 1), -0.5f);
	Quat post(Vector3(0, 0, 1), 2.0f);
	// pre and post may bend the path in between, but weights 0 and 1 must still give the end
	// points.
	EXPECT_TRUE(near(from.cubic_slerp(to, pre, post, 0), from));
	EXPECT_TRUE(near(from.cubic_slerp(to, pre, post, 1), to));
}

TEST(Quat, FromAnyBasisTakesItsRotation) {
	Basis rot(Vector3(0.2f, -0.4f, 1.3f));
	Quat expected = rot.get_quat();
	// Local scaling changes the lengths of the axes but keeps them perpendicular, so normalising
	// them recovers the rotation.
	EXPECT_TRUE(near(Quat(rot.scaled_local(Vector3(2, 3, 0.5f))), expected)) << "scale removed";
	// Three negated axes give determinant -1, which no quaternion can represent, so the sign has
	// to be taken out first.
	EXPECT_TRUE(near(Quat(rot.scaled_local(Vector3(-1, -1, -1))), expected)) << "mirroring removed";
	EXPECT_EQ(Quat(Basis(0, 0, 0, 0, 0, 0, 0, 0, 0)), Quat()) << "a flat basis has no rotation";
}
