/*
 * Checks a rectangle held as position plus size: its text, point and overlap tests, clipping,
 * merging, growing and segment hits. Each test builds its own rectangles, so tests share no state.
 * Expected values are mostly small whole numbers that floats hold exactly, which is why EXPECT_EQ
 * is used and only segment hit points go through near().
 */
#include "core/math/rect2.h"
#include "tests/core/math/math_test_helpers.h"

#include <gtest/gtest.h>

TEST(Rect2, PrintedForm) {
	EXPECT_EQ(String(Rect2()), String("(0, 0, 0, 0)"));
	EXPECT_EQ(String(Rect2(1, 2.5f, -3, 0.25f)), String("(1, 2.5, -3, 0.25)"));
}

TEST(Rect2, PointContainmentIsHalfOpen) {
	Rect2 r(0, 0, 10, 5);
	struct Case {
		Vector2 p;
		bool inside;
	};
	const Case cases[] = {
		{ Vector2(0, 0), true },
		{ Vector2(9.99f, 4.99f), true },
		{ Vector2(10, 2), false },
		{ Vector2(2, 5), false },
		{ Vector2(-0.01f, 2), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(r.has_point(c.p), c.inside) << to_std(c.p);
	}
}

TEST(Rect2, OverlapAndContainment) {
	Rect2 a(0, 0, 10, 10);
	EXPECT_TRUE(a.intersects(Rect2(5, 5, 10, 10)));
	EXPECT_FALSE(a.intersects(Rect2(10, 0, 5, 5))) << "touching is not overlapping";
	EXPECT_TRUE(a.intersects(Rect2(10, 0, 5, 5), true)) << "unless borders count";
	EXPECT_FALSE(a.intersects(Rect2(11, 0, 5, 5), true));

	EXPECT_TRUE(a.encloses(Rect2(0, 0, 10, 10)));
	EXPECT_TRUE(a.encloses(Rect2(2, 2, 3, 3)));
	// 8 + 3 = 11 passes the end at 10.
	EXPECT_FALSE(a.encloses(Rect2(8, 8, 3, 3)));

	// The argument spans x 5..15 and y -5..5, so the part shared with a is x 5..10, y 0..5.
	EXPECT_EQ(a.clip(Rect2(5, -5, 10, 10)), Rect2(5, 0, 5, 5));
	EXPECT_EQ(a.clip(Rect2(20, 20, 1, 1)), Rect2()) << "no overlap: empty";
	// The union runs x -5..10 and y 0..25.
	EXPECT_EQ(a.merge(Rect2(-5, 5, 2, 20)), Rect2(-5, 0, 15, 25));
	EXPECT_EQ(a.expand(Vector2(15, -5)), Rect2(0, -5, 15, 15));
	EXPECT_EQ(a.expand(Vector2(5, 5)), a);
	EXPECT_EQ(a.get_area(), 100);
}

TEST(Rect2, GrowingAndNormalising) {
	Rect2 r(10, 20, 30, 40);
	EXPECT_EQ(r.grow(2), Rect2(8, 18, 34, 44));
	// Arguments go left, top, right, bottom: 10 - 1, 20 - 2, 30 + 1 + 3, 40 + 2 + 4.
	EXPECT_EQ(r.grow_individual(1, 2, 3, 4), Rect2(9, 18, 34, 46));
	EXPECT_EQ(r.grow_margin(MARGIN_LEFT, 5), Rect2(5, 20, 35, 40));
	EXPECT_EQ(r.grow_margin(MARGIN_TOP, 5), Rect2(10, 15, 30, 45));
	EXPECT_EQ(r.grow_margin(MARGIN_RIGHT, 5), Rect2(10, 20, 35, 40));
	EXPECT_EQ(r.grow_margin(MARGIN_BOTTOM, 5), Rect2(10, 20, 30, 45));

	// A width of -4 from x = 10 covers 6..10.
	EXPECT_EQ(Rect2(10, 10, -4, 6).abs(), Rect2(6, 10, 4, 6));
	EXPECT_TRUE(Rect2(0, 0, 0, 5).has_no_area());
	EXPECT_TRUE(Rect2(0, 0, 5, -1).has_no_area());
	EXPECT_FALSE(Rect2(0, 0, 1, 1).has_no_area());

	Rect2 e = r;
	e.set_end(Vector2(50, 50));
	EXPECT_EQ(e, Rect2(10, 20, 40, 30)) << "setting the end keeps the position";
}

TEST(Rect2, SegmentIntersection) {
	Rect2 r(0, 0, 10, 10);
	Vector2 pos, normal;
	// Entering through the left side gives an outward normal, against the segment's direction.
	ASSERT_TRUE(r.intersects_segment(Vector2(-5, 5), Vector2(5, 5), &pos, &normal));
	EXPECT_TRUE(near(pos, Vector2(0, 5)));
	EXPECT_EQ(normal, Vector2(-1, 0));
	ASSERT_TRUE(r.intersects_segment(Vector2(5, 20), Vector2(5, 5), &pos, &normal));
	EXPECT_TRUE(near(pos, Vector2(5, 10)));
	EXPECT_EQ(normal, Vector2(0, 1));
	EXPECT_FALSE(r.intersects_segment(Vector2(-5, 5), Vector2(-1, 5)));
	EXPECT_FALSE(r.intersects_segment(Vector2(-5, 20), Vector2(20, 12)));
}
