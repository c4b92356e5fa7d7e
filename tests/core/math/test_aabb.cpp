/*
 * Checks AABB, a box stored as a position and a size, against results worked out by hand. The
 * tests go from the printed form through containment, overlap and combination to degenerate sizes,
 * corners and axes, and finally planes, segments and rays. Most results are compared exactly
 * because the inputs are small numbers, while hit points go through near(). Each test builds its
 * own boxes, so they share no state and can run in any order.
 */
#include "core/math/aabb.h"
#include "tests/core/math/math_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

TEST(AABB, PrintedForm) {
	EXPECT_EQ(String(AABB()), String("0, 0, 0 - 0, 0, 0"));
	EXPECT_EQ(String(AABB(Vector3(1, 2, 3), Vector3(4, 5, 6.5f))), String("1, 2, 3 - 4, 5, 6.5"));
}

TEST(AABB, ContainmentAndOverlap) {
	AABB box(Vector3(0, 0, 0), Vector3(2, 2, 2));
	EXPECT_TRUE(box.has_point(Vector3(2, 2, 2))) << "faces included";
	EXPECT_TRUE(box.has_point(Vector3(1, 0, 1)));
	EXPECT_FALSE(box.has_point(Vector3(1, 2.01f, 1)));

	EXPECT_TRUE(box.intersects(AABB(Vector3(1, 1, 1), Vector3(2, 2, 2))));
	EXPECT_FALSE(box.intersects(AABB(Vector3(2, 0, 0), Vector3(1, 1, 1)))) << "touching is not overlapping";
	EXPECT_TRUE(box.intersects_inclusive(AABB(Vector3(2, 0, 0), Vector3(1, 1, 1))));
	EXPECT_TRUE(box.encloses(AABB(Vector3(0, 0, 0), Vector3(2, 1, 2))));
	// The other box spans x from 1 to 3 and sticks out past 2; overlapping is not enough.
	EXPECT_FALSE(box.encloses(AABB(Vector3(1, 1, 1), Vector3(2, 1, 1))));

	// Worked per axis: x is 0..2 with 1..4, giving 1..2; y is 0..2 with -1..1, giving 0..1; z is
	// 0..2 with 1..1.5, giving 1..1.5. Boxes that do not meet give the default box.
	EXPECT_EQ(box.intersection(AABB(Vector3(1, -1, 1), Vector3(3, 2, 0.5f))), AABB(Vector3(1, 0, 1), Vector3(1, 1, 0.5f)));
	EXPECT_EQ(box.intersection(AABB(Vector3(5, 5, 5), Vector3(1, 1, 1))), AABB());
	EXPECT_EQ(box.merge(AABB(Vector3(-1, 1, 1), Vector3(1, 5, 1))), AABB(Vector3(-1, 0, 0), Vector3(3, 6, 2)));
	EXPECT_EQ(box.expand(Vector3(3, -1, 1)), AABB(Vector3(0, -1, 0), Vector3(3, 3, 2)));
	// Growing moves both faces of an axis outwards, so each size increases by twice the amount,
	// from 2 to 4.
	EXPECT_EQ(box.grow(1), AABB(Vector3(-1, -1, -1), Vector3(4, 4, 4)));
	// Despite the name the result is the volume, 2 * 2 * 2 = 8.
	EXPECT_EQ(box.get_area(), 8);
	// A negative size means that the position is the far side: x starts at 5 - 2 = 3 and z at 5 -
	// 1 = 4.
	EXPECT_EQ(AABB(Vector3(5, 5, 5), Vector3(-2, 1, -1)).abs(), AABB(Vector3(3, 5, 4), Vector3(2, 1, 1)));
}

// A single side of zero is enough to lose the volume, as the flat 1 x 0 x 1 box shows, but that
// box still has a surface. Negative sides count like zero.
TEST(AABB, DegenerateBoxes) {
	struct Case {
		Vector3 size;
		bool no_area, no_surface;
	};
	const Case cases[] = {
		{ Vector3(1, 1, 1), false, false },
		{ Vector3(1, 0, 1), true, false },
		{ Vector3(0, 0, 0), true, true },
		{ Vector3(-1, 0, -2), true, true },
	};
	for (const Case &c : cases) {
		AABB box(Vector3(), c.size);
		EXPECT_EQ(box.has_no_area(), c.no_area) << to_std(c.size);
		EXPECT_EQ(box.has_no_surface(), c.no_surface) << to_std(c.size);
	}
}

TEST(AABB, CornersSupportAndAxes) {
	AABB box(Vector3(1, 2, 3), Vector3(10, 20, 30));
	const Vector3 corners[8] = {
		Vector3(1, 2, 3), Vector3(1, 2, 33), Vector3(1, 22, 3), Vector3(1, 22, 33),
		Vector3(11, 2, 3), Vector3(11, 2, 33), Vector3(11, 22, 3), Vector3(11, 22, 33)
	};
	for (int i = 0; i < 8; i++) {
		// The index works as three bits, with x as 4, y as 2 and z as 1, a set bit choosing the
		// far side. Index 5 is x and z: (11, 2, 33).
		EXPECT_EQ(box.get_endpoint(i), corners[i]) << i;
	}
	ErrorCapture cap;
	EXPECT_EQ(box.get_endpoint(8), Vector3());
	EXPECT_EQ(cap.message(), "Index p_point=8 out of size (8=8)");

	EXPECT_EQ(box.get_support(Vector3(1, -1, 1)), Vector3(11, 2, 33)) << "the corner farthest along the direction";
	EXPECT_EQ(box.get_support(Vector3(-1, 1, -1)), Vector3(1, 22, 3));

	EXPECT_EQ(box.get_longest_axis_index(), 2);
	EXPECT_EQ(box.get_longest_axis(), Vector3(0, 0, 1));
	EXPECT_EQ(box.get_longest_axis_size(), 30);
	EXPECT_EQ(box.get_shortest_axis_index(), 0);
	EXPECT_EQ(box.get_shortest_axis(), Vector3(1, 0, 0));
	EXPECT_EQ(box.get_shortest_axis_size(), 10);
	EXPECT_EQ(AABB(Vector3(), Vector3(3, 3, 3)).get_longest_axis_index(), 0) << "ties: the first axis";
}

TEST(AABB, PlanesSegmentsAndRays) {
	AABB box(Vector3(0, 0, 0), Vector3(2, 2, 2));
	// The plane is x = d and the box spans 0 to 2 on x. A distance of 1 cuts it, while 3 and -1
	// miss it on either side.
	EXPECT_TRUE(box.intersects_plane(Plane(1, 0, 0, 1)));
	EXPECT_FALSE(box.intersects_plane(Plane(1, 0, 0, 3)));
	EXPECT_FALSE(box.intersects_plane(Plane(1, 0, 0, -1)));

	Vector3 clip, normal;
	// The segment enters through the face at x = 0, and the normal points out of the box, against
	// the direction of travel.
	ASSERT_TRUE(box.intersects_segment(Vector3(-1, 1, 1), Vector3(3, 1, 1), &clip, &normal));
	EXPECT_TRUE(near(clip, Vector3(0, 1, 1)));
	EXPECT_EQ(normal, Vector3(-1, 0, 0));
	ASSERT_TRUE(box.intersects_segment(Vector3(1, 5, 1), Vector3(1, 1, 1), &clip, &normal));
	EXPECT_TRUE(near(clip, Vector3(1, 2, 1)));
	EXPECT_EQ(normal, Vector3(0, 1, 0));
	// The line would hit the box, but the segment ends at x = -0.5, before reaching it.
	EXPECT_FALSE(box.intersects_segment(Vector3(-1, 1, 1), Vector3(-0.5f, 1, 1)));
	EXPECT_FALSE(box.intersects_segment(Vector3(-1, 3, 1), Vector3(3, 3, 1)));

	ASSERT_TRUE(box.intersects_ray(Vector3(1, 1, -10), Vector3(0, 0, 1), &clip, &normal));
	EXPECT_TRUE(near(clip, Vector3(1, 1, 0)));
	EXPECT_EQ(normal, Vector3(0, 0, -1));
	EXPECT_FALSE(box.intersects_ray(Vector3(1, 1, -10), Vector3(0, 0, -1))) << "pointing away";
	EXPECT_FALSE(box.intersects_ray(Vector3(5, 1, -10), Vector3(0, 0, 1))) << "parallel, outside the slab";
	ASSERT_TRUE(box.intersects_ray(Vector3(1, 1, 1), Vector3(1, 0, 0), &clip));
	EXPECT_EQ(clip, Vector3(1, 1, 1)) << "a ray from inside clips at its start";
}
