/*
 * Checks Plane, which holds a normal and a distance d, with a point v on the plane when
 * normal.dot(v) equals d. The tests build planes from points or components, then query sides,
 * projections and intersections. Intersection calls report success as a bool and deliver the point
 * through a pointer, so each success is asserted before the shared point variable is read.
 */
#include "core/math/plane.h"
#include "tests/core/math/math_test_helpers.h"

#include <gtest/gtest.h>

TEST(Plane, PrintedFormHasNoParentheses) {
	EXPECT_EQ(String(Plane()), String("0, 0, 0, 0"));
	EXPECT_EQ(String(Plane(1, 2, 3, 4.5f)), String("1, 2, 3, 4.5"));
}

TEST(Plane, ConstructionFromPoints) {
	Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	// Clockwise as seen from the front: the points run counter-clockwise seen from +z,
	// so the normal faces -z.
	Plane cw(a, b, c);
	EXPECT_TRUE(near(cw.normal, Vector3(0, 0, -1)));
	EXPECT_EQ(cw.d, 0);
	Plane ccw(a, b, c, COUNTERCLOCKWISE);
	EXPECT_TRUE(near(ccw.normal, Vector3(0, 0, 1)));

	Plane raised(Vector3(0, 0, 2), Vector3(1, 0, 2), Vector3(0, 1, 2), COUNTERCLOCKWISE);
	// d is the normal dotted with a point on the plane: (0, 0, 1) . (0, 0, 2) = 2.
	EXPECT_FLOAT_EQ(raised.d, 2);
	Plane through(Vector3(0, 3, 0), Vector3(0, 1, 0));
	EXPECT_EQ(through, Plane(0, 1, 0, 3));
}

TEST(Plane, DistancesAndSides) {
	Plane p(Vector3(0, 1, 0), 2);
	EXPECT_EQ(p.distance_to(Vector3(5, 5, 5)), 3);
	// The distance is signed, normal.dot(point) - d = 0 - 2, so it is negative behind the plane.
	EXPECT_EQ(p.distance_to(Vector3(0, 0, 0)), -2);
	EXPECT_TRUE(p.is_point_over(Vector3(0, 2.5f, 0)));
	// The comparison is strict: a point on the plane is not over it.
	EXPECT_FALSE(p.is_point_over(Vector3(0, 2, 0)));
	EXPECT_TRUE(p.has_point(Vector3(7, 2, -1)));
	EXPECT_FALSE(p.has_point(Vector3(7, 2.1f, -1)));
	EXPECT_TRUE(p.has_point(Vector3(7, 2.1f, -1), 0.2f));
	EXPECT_EQ(p.project(Vector3(3, 9, 4)), Vector3(3, 2, 4));
	EXPECT_EQ(p.center(), Vector3(0, 2, 0));
	// Negating both normal and d keeps the same points but swaps the sides.
	EXPECT_EQ(-p, Plane(0, -1, 0, -2));
	EXPECT_TRUE(p.get_any_perpendicular_normal().dot(p.normal) == 0);

	Plane scaled(0, 3, 4, 10);
	// The normal has length 5, and d must be divided by it too: 10 / 5 = 2.
	EXPECT_TRUE(scaled.normalized().is_equal_approx(Plane(0, 0.6f, 0.8f, 2)));
}

TEST(Plane, Intersections) {
	Vector3 point;
	Plane x(1, 0, 0, 1), y(0, 1, 0, 2), z(0, 0, 1, 3);
	ASSERT_TRUE(x.intersect_3(y, z, &point));
	EXPECT_TRUE(near(point, Vector3(1, 2, 3)));
	EXPECT_FALSE(x.intersect_3(Plane(1, 0, 0, 5), z, &point)) << "parallel planes do not meet in a point";

	Plane ground(0, 1, 0, 0);
	ASSERT_TRUE(ground.intersects_ray(Vector3(1, 5, 1), Vector3(0, -1, 0), &point));
	EXPECT_TRUE(near(point, Vector3(1, 0, 1)));
	EXPECT_FALSE(ground.intersects_ray(Vector3(1, 5, 1), Vector3(0, 1, 0), &point)) << "pointing away";
	EXPECT_FALSE(ground.intersects_ray(Vector3(1, 5, 1), Vector3(1, 0, 0), &point)) << "parallel";
	ASSERT_TRUE(ground.intersects_ray(Vector3(1, -5, 1), Vector3(0, 1, 0), &point)) << "from behind, facing it";
	EXPECT_TRUE(near(point, Vector3(1, 0, 1)));

	// The ends lie at distances 2 and -2, so the crossing is halfway along.
	ASSERT_TRUE(ground.intersects_segment(Vector3(0, 2, 0), Vector3(4, -2, 0), &point));
	EXPECT_TRUE(near(point, Vector3(2, 0, 0)));
	// A ray this way would reach the ground at y = 0, but the segment ends at y = 1.
	EXPECT_FALSE(ground.intersects_segment(Vector3(0, 2, 0), Vector3(0, 1, 0), &point)) << "stops short";
	EXPECT_FALSE(ground.intersects_segment(Vector3(0, 2, 0), Vector3(3, 2, 0), &point));
}
