/*
 * Checks Basis, a 3x3 matrix stored by rows whose columns are the axes, against hand-computed
 * matrices and rotations built another way. It covers products and inverses, Euler angles, scale,
 * parent and local operations, quaternions, the 24 axis-aligned rotations and interpolation. Many
 * checks take a value apart and rebuild it, so that a disagreement between the two directions
 * shows up. Exact comparison is used for small whole numbers and near() where trigonometry rounds.
 */
#include "core/math/basis.h"
#include "tests/core/math/math_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

TEST(Basis, PrintedFormIsRowByRow) {
	EXPECT_EQ(String(Basis()), String("((1, 0, 0), (0, 1, 0), (0, 0, 1))"));
	EXPECT_EQ(String(Basis(1, 2, 3, 4, 5, 6, 7, 8, 9.5f)), String("((1, 2, 3), (4, 5, 6), (7, 8, 9.5))"));
}

TEST(Basis, RowsAndAxes) {
	Basis b(1, 2, 3, 4, 5, 6, 7, 8, 9);
	EXPECT_EQ(b[1], Vector3(4, 5, 6));
	EXPECT_EQ(b.get_axis(0), Vector3(1, 4, 7)) << "axes are columns";
	EXPECT_EQ(Basis::from_axes(Vector3(1, 4, 7), Vector3(2, 5, 8), Vector3(3, 6, 9)), b);
	EXPECT_EQ(b.xform(Vector3(1, 0, 0)), Vector3(1, 4, 7));
	// Each result component is a row dotted with the vector: 1 + 2 + 3, 4 + 5 + 6, 7 + 8 + 9.
	// xform_inv() dots with the columns instead, so the first component is 1 + 4 + 7 = 12. It is
	// an inverse only for a pure rotation, which this matrix is not.
	EXPECT_EQ(b.xform(Vector3(1, 1, 1)), Vector3(6, 15, 24));
	EXPECT_EQ(b.xform_inv(Vector3(1, 1, 1)), Vector3(12, 15, 18)) << "the transpose applied";
	// The three tdot calls dot the vector with column 0, 1 or 2, the same sums that xform_inv()
	// collects.
	EXPECT_EQ(b.tdotx(Vector3(1, 1, 1)), 12);
	EXPECT_EQ(b.tdoty(Vector3(1, 0, 0)), 2);
	EXPECT_EQ(b.tdotz(Vector3(0, 0, 1)), 9);
	EXPECT_EQ(b.transposed(), Basis(1, 4, 7, 2, 5, 8, 3, 6, 9));
	EXPECT_EQ(b.determinant(), 0);
	EXPECT_EQ(Basis(2, 0, 0, 0, 3, 0, 1, 0, 4).determinant(), 24);
}

TEST(Basis, ProductAndInverse) {
	Basis a(1, 2, 0, 0, 1, 3, 4, 0, 1);
	Basis b(Vector3(0.3f, 0.2f, -0.9f));
	Vector3 v(1, -2, 0.5f);
	// The right-hand factor acts first, so a * b applied to v is b and then a. The tolerance is
	// wider because the two sides round in different places.
	EXPECT_TRUE(near((a * b).xform(v), a.xform(b.xform(v)), 1e-4f));
	EXPECT_TRUE(near(a.inverse() * a, Basis(), 1e-5f));
	EXPECT_TRUE(near(a * a.inverse(), Basis(), 1e-5f));

	ErrorCapture cap;
	// The second row is twice the first. With whole numbers this small the determinant comes out
	// as exactly 0, which is what the reported condition tests for.
	Basis flat(1, 2, 3, 2, 4, 6, 0, 0, 1);
	EXPECT_EQ(flat.inverse(), flat) << "singular: reported and left unchanged";
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.message(), "Condition ' det == 0 ' is true.");
}

TEST(Basis, EulerIsYThenXThenZ) {
	// Built independently from axis rotations: M = Ry * Rx * Rz.
	Vector3 e(0.4f, -1.1f, 2.0f);
	Basis expected = Basis(Vector3(0, 1, 0), e.y) * Basis(Vector3(1, 0, 0), e.x) * Basis(Vector3(0, 0, 1), e.z);
	EXPECT_TRUE(near(Basis(e), expected));

	// The x angles stay inside +-90 degrees (1.5 is just below 1.5708) and y and z inside +-180.
	// Outside those ranges the same rotation could be read back as another set of angles.
	const Vector3 angles[] = {
		Vector3(0, 0, 0),
		Vector3(0.4f, -1.1f, 2.0f),
		Vector3(-1.5f, 0.1f, -3.0f),
		Vector3(1.0f, 3.1f, 0.5f),
	};
	for (const Vector3 &a : angles) {
		EXPECT_TRUE(near(Basis(a).get_euler(), a, 1e-4f)) << to_std(a);
	}

	// At x = +-90 degrees only y - z (or y + z) is defined: z is read as 0 and the
	// rebuilt basis is still the same rotation.
	const Vector3 gimbal[] = {
		Vector3(float(Math_PI / 2), 0.5f, 0.2f),
		Vector3(float(-Math_PI / 2), 0.5f, 0.2f),
	};
	for (const Vector3 &g : gimbal) {
		Vector3 read = Basis(g).get_euler();
		EXPECT_EQ(read.z, 0) << to_std(g);
		EXPECT_TRUE(near(Basis(read), Basis(g), 1e-4f)) << to_std(g);
	}

	// Scale does not disturb the angles.
	Basis scaled = Basis(e).scaled_local(Vector3(2, 0.5f, 3));
	EXPECT_TRUE(near(scaled.get_euler(), e, 1e-4f));
}

TEST(Basis, ScaleAndRotationDecomposition) {
	Vector3 e(0.3f, 0.9f, -0.4f);
	Vector3 s(2, 0.5f, 3);
	Basis b;
	b.set_euler_scale(e, s);
	EXPECT_TRUE(near(b.get_scale(), s));
	EXPECT_TRUE(near(b.get_rotation_basis(), Basis(e)));

	// A negative determinant tells that the basis is mirrored but not along which axis, so the
	// sign is put on the three scales together. That keeps the rotation part free of mirroring.
	Basis mirrored = Basis(e).scaled_local(Vector3(-2, -2, -2));
	EXPECT_TRUE(near(mirrored.get_scale(), Vector3(-2, -2, -2))) << "a mirror negates all three";
	EXPECT_TRUE(near(mirrored.get_rotation_basis(), Basis(e)));
	EXPECT_TRUE(near(mirrored.get_scale_abs(), Vector3(2, 2, 2)));
}

TEST(Basis, ParentSpaceAndLocalOperations) {
	Basis turn(Vector3(0, 0, 1), float(Math_PI / 2)); // x -> y, y -> -x.
	Basis b = Basis().scaled(Vector3(2, 1, 1));
	// scaled() acts in parent space: rows are scaled, after the existing transform.
	EXPECT_TRUE(near(turn.scaled(Vector3(2, 1, 1)).xform(Vector3(1, 0, 0)), Vector3(0, 1, 0)));
	EXPECT_TRUE(near(turn.scaled_local(Vector3(2, 1, 1)).xform(Vector3(1, 0, 0)), Vector3(0, 2, 0)));
	// rotated() turns in parent space (on the left), rotated_local() in its own axes.
	EXPECT_TRUE(near(b.rotated(Vector3(0, 0, 1), float(Math_PI / 2)), turn * b));
	EXPECT_TRUE(near(b.rotated_local(Vector3(0, 0, 1), float(Math_PI / 2)), b * turn));
	// Here x is turned to y first and the x scale of b no longer touches it. With rotated() below,
	// x is doubled first and then turned, giving length 2.
	EXPECT_TRUE(near(b.rotated_local(Vector3(0, 0, 1), float(Math_PI / 2)).xform(Vector3(1, 0, 0)), Vector3(0, 1, 0)));
	EXPECT_TRUE(near(b.rotated(Vector3(0, 0, 1), float(Math_PI / 2)).xform(Vector3(1, 0, 0)), Vector3(0, 2, 0)));

	// The determinant is 3, so the columns are independent and can be orthonormalized. The first
	// column, (1, 0, 1), only loses its length; the others are bent to fit it.
	Basis skew(1, 1, 0, 0, 1, 1, 1, 0, 2);
	Basis on = skew.orthonormalized();
	EXPECT_TRUE(on.is_orthogonal());
	EXPECT_TRUE(near(on.get_axis(0), skew.get_axis(0).normalized())) << "x keeps its direction";
}

TEST(Basis, QuaternionsForEveryBranch) {
	// Rotations whose matrix trace is positive and the half-turns (trace -1) that need
	// the largest-diagonal branches.
	struct Case {
		Vector3 axis;
		real_t angle;
	};
	const Case cases[] = {
		{ Vector3(0, 0, 1), 0.5f },
		{ Vector3(1, 0, 0), float(Math_PI) },
		{ Vector3(0, 1, 0), float(Math_PI) },
		{ Vector3(0, 0, 1), float(Math_PI) },
		{ Vector3(1, 1, 0).normalized(), float(Math_PI) },
		{ Vector3(1, -2, 3).normalized(), 2.9f },
	};
	// The trace of a rotation is 1 + 2 * cos(angle). For 2.9 radians that is about -0.94, so the
	// last case also has a negative trace without being a half turn.
	for (const Case &c : cases) {
		Basis m(c.axis, c.angle);
		Quat q = m.get_quat();
		EXPECT_TRUE(q.is_normalized());
		EXPECT_TRUE(near(Basis(q), m)) << to_std(c.axis) << " " << c.angle;
		// q and -q describe the same rotation, so the dot product may be 1 or -1 and its absolute
		// value is compared.
		Quat direct(c.axis, c.angle);
		EXPECT_NEAR(Math::abs(q.dot(direct)), 1, 1e-5) << "same rotation up to sign";
	}
}

TEST(Basis, OrthogonalIndexCoversTheTwentyFourRotations) {
	for (int i = 0; i < 24; i++) {
		Basis b;
		b.set_orthogonal_index(i);
		EXPECT_TRUE(b.is_rotation()) << i;
		EXPECT_EQ(b.get_orthogonal_index(), i);
		// Comparing with the earlier entries proves the 24 rotations distinct: six directions for
		// one axis times four turns around it.
		for (int j = 0; j < i; j++) {
			Basis other;
			other.set_orthogonal_index(j);
			EXPECT_NE(b, other) << i << " and " << j;
		}
	}
	EXPECT_EQ(Basis().get_orthogonal_index(), 0);
	// A drifted quarter turn still snaps to its entry.
	Basis quarter(Vector3(0, 0, 1), float(Math_PI / 2) + 0.01f);
	Basis exact;
	exact.set_orthogonal_index(quarter.get_orthogonal_index());
	EXPECT_TRUE(near(exact, Basis(Vector3(0, 0, 1), float(Math_PI / 2))));

	ErrorCapture cap;
	Basis keep(Vector3(0.1f, 0.2f, 0.3f));
	Basis before = keep;
	// 24 is one past the last entry. The call reports the index and leaves the basis as it was.
	keep.set_orthogonal_index(24);
	EXPECT_EQ(keep, before);
	EXPECT_EQ(cap.message(), "Index p_index=24 out of size (24=24)");
}

TEST(Basis, Slerp) {
	Basis from;
	Basis to(Vector3(0, 1, 0), float(Math_PI / 2));
	// Halfway to a 90 degree turn is 45 degrees about the same axis. Mixing the matrix elements
	// linearly would shrink the axes instead.
	EXPECT_TRUE(near(from.slerp(to, 0.5f), Basis(Vector3(0, 1, 0), float(Math_PI / 4))));
	EXPECT_TRUE(near(from.slerp(to, 1), to));
}
