/*
 * Checks the 2D and 3D geometry routines on inputs small enough to work out by hand: atlas
 * packing, hulls, triangulation, clipping, plane sets, intersections, closest points and normal
 * classes. Each test builds its own input and shares no state with the others, so they can run in
 * any order. Exact comparison pins results whose order or value is part of the contract, while
 * near and the float macros absorb rounding from division, roots and trigonometry. Where a call is
 * meant to be refused with an error, an ErrorCapture is created before it and then asked for its
 * count or messages.
 */
#include "core/math/geometry.h"
#include "core/math/triangulate.h"
#include "tests/core/math/math_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

namespace {

Vector<Size2i> sizes(std::initializer_list<Size2i> p_list) {
	return Vector<Size2i>(p_list);
}

// Signed area of the triangle whose three indices start at p_first in p_tris: half the cross
// product of two edges, positive when counter-clockwise. Corners (0, 0), (1, 0), (1, 1) give 0.5;
// swapping the last two gives -0.5. p_first + 2 must still be a valid position in p_tris.
real_t triangle_area(const Vector<Vector2> &p_points, const Vector<int> &p_tris, int p_first) {
	Vector2 a = p_points[p_tris[p_first]];
	Vector2 b = p_points[p_tris[p_first + 1]];
	Vector2 c = p_points[p_tris[p_first + 2]];
	return (b - a).cross(c - a) * 0.5f;
}

} // namespace

TEST(Geometry, AtlasStacksBesideTheWidestAndPicksTheSquarestBounds) {
	Vector<Point2i> pos;
	Size2i size;
	Geometry::make_atlas(sizes({ Size2i(64, 64), Size2i(64, 64), Size2i(32, 32) }), pos, size);
	// Width 64 stacks everything (bounds 64 x 256); width 128 puts the second square
	// beside the first and stacks the small one on it (bounds 128 x 128), which wins.
	ASSERT_EQ(pos.size(), 3);
	EXPECT_EQ(pos[0], Point2i(0, 0));
	EXPECT_EQ(pos[1], Point2i(64, 0));
	EXPECT_EQ(pos[2], Point2i(64, 64));
	// The small square starts at y 64 and is 32 high, so the used height is 96 although 128 was
	// the bound when widths were compared.
	EXPECT_EQ(size, Size2i(128, 96)) << "the real extent, not rounded up";

	// Results come back in input order even though packing goes widest first.
	Geometry::make_atlas(sizes({ Size2i(32, 32), Size2i(64, 64), Size2i(64, 64) }), pos, size);
	ASSERT_EQ(pos.size(), 3);
	// The small square is now input 0 but is still placed last, so it gets the spot that input 2
	// had above.
	EXPECT_EQ(pos[0], Point2i(64, 64));
	EXPECT_EQ(pos[1], Point2i(0, 0));
	EXPECT_EQ(pos[2], Point2i(64, 0));

	Geometry::make_atlas(sizes({ Size2i(10, 20) }), pos, size);
	ASSERT_EQ(pos.size(), 1);
	EXPECT_EQ(pos[0], Point2i(0, 0));
	EXPECT_EQ(size, Size2i(10, 20));
}

TEST(Geometry, AtlasPlacementsStayInsideAndNeverOverlap) {
	Vector<Size2i> in;
	for (int i = 0; i < 40; i++) {
		// Widths run from 3 to 31 and heights from 2 to 24. The two cycles have lengths 29 and 23,
		// so no size pair repeats within 40 entries, and the mix is the same on every run.
		in.push_back(Size2i(3 + (i * 7) % 29, 2 + (i * 11) % 23));
	}
	Vector<Point2i> pos;
	Size2i size;
	Geometry::make_atlas(in, pos, size);
	// Must stop the test on a mismatch, because the loop indexes pos by the input's indices.
	ASSERT_EQ(pos.size(), in.size());
	for (int i = 0; i < in.size(); i++) {
		EXPECT_GE(pos[i].x, 0);
		EXPECT_GE(pos[i].y, 0);
		EXPECT_LE(pos[i].x + in[i].x, size.x) << i;
		EXPECT_LE(pos[i].y + in[i].y, size.y) << i;
		for (int j = 0; j < i; j++) {
			// Two rectangles are disjoint when one ends at or before the start of the other on
			// either axis. Using <= lets neighbours share an edge, which tight packing needs.
			bool apart = pos[i].x + in[i].x <= pos[j].x || pos[j].x + in[j].x <= pos[i].x ||
					pos[i].y + in[i].y <= pos[j].y || pos[j].y + in[j].y <= pos[i].y;
			EXPECT_TRUE(apart) << i << " overlaps " << j;
		}
	}
}

TEST(Geometry, AtlasRefusesWhatItCannotPack) {
	Vector<Point2i> pos;
	// A recognisable starting value: if a refused call wrote to size, the last check would no
	// longer find (7, 7).
	Size2i size(7, 7);
	ErrorCapture cap;
	Geometry::make_atlas(Vector<Size2i>(), pos, size);
	Geometry::make_atlas(sizes({ Size2i(5000, 10) }), pos, size);
	Geometry::make_atlas(sizes({ Size2i(10, 10), Size2i(-1, 10) }), pos, size);
	// The two heights add up to 4294967294. Wrapped to 32 bits that would be -2 and slip under the
	// limit, so this case fails if the sum is kept in a plain int.
	Geometry::make_atlas(sizes({ Size2i(10, INT32_MAX), Size2i(10, INT32_MAX) }), pos, size);
	ASSERT_EQ(cap.count(), 4u);
	// Messages are numbered in call order, one per refused call, and contain the text of the
	// failed condition. Renaming a variable in those conditions therefore changes what is expected
	// here.
	EXPECT_EQ(cap.message(0), "Condition ' p_rects.size() == 0 ' is true.");
	EXPECT_EQ(cap.message(1), "Condition ' widest > 4096 ' is true.");
	EXPECT_EQ(cap.message(2), "Condition ' rects[i].x < 0 || rects[i].y < 0 ' is true.");
	EXPECT_EQ(cap.message(3), "Condition ' total_height > max_height ' is true.");
	EXPECT_EQ(pos.size(), 0);
	EXPECT_EQ(size, Size2i(7, 7));
}

TEST(Geometry, ConvexHull) {
	Vector<Point2> square_and_centre = { Point2(2, 2), Point2(1, 1), Point2(0, 2), Point2(2, 0), Point2(0, 0) };
	Vector<Point2> hull = Geometry::convex_hull_2d(square_and_centre);
	// The hull is closed: it starts at (0, 0), runs counter-clockwise and repeats the first point
	// at the end, so four corners give five entries. The centre point is gone.
	Vector<Point2> expected = { Point2(0, 0), Point2(2, 0), Point2(2, 2), Point2(0, 2), Point2(0, 0) };
	EXPECT_EQ(hull, expected);

	// Collinear and repeated points are dropped.
	Vector<Point2> line = { Point2(0, 0), Point2(1, 0), Point2(2, 0), Point2(2, 2), Point2(2, 2), Point2(1, 0) };
	// (1, 0) lies on the edge from (0, 0) to (2, 0), so neither of its copies is a corner. Three
	// corners remain, plus the closing point.
	Vector<Point2> tri = { Point2(0, 0), Point2(2, 0), Point2(2, 2), Point2(0, 0) };
	EXPECT_EQ(Geometry::convex_hull_2d(line), tri);

	EXPECT_EQ(Geometry::convex_hull_2d(Vector<Point2>()).size(), 0);
	// A single point comes back once, without the closing repeat that larger hulls have.
	EXPECT_EQ(Geometry::convex_hull_2d(Vector<Point2>{ Point2(3, 4) }).size(), 1);
}

TEST(Geometry, TriangulationFollowsTheWinding) {
	Vector<Vector2> ccw = { Vector2(0, 0), Vector2(1, 0), Vector2(1, 1), Vector2(0, 1) };
	// The exact index order is pinned, not just a valid split: the first ear is cut at corner 0,
	// between its neighbours 3 and 1.
	EXPECT_EQ(Geometry::triangulate_polygon(ccw), (Vector<int>{ 3, 0, 1, 1, 2, 3 }));

	// Clockwise: walked in reverse, still in the indices of its own order.
	Vector<Vector2> cw = { Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0) };
	// Walking backwards maps index k to 3 - k, which turns 3, 0, 1, 1, 2, 3 from above into 0, 3,
	// 2, 2, 1, 0. The triangles are thus counter-clockwise here too.
	EXPECT_EQ(Geometry::triangulate_polygon(cw), (Vector<int>{ 0, 3, 2, 2, 1, 0 }));

	EXPECT_EQ(Geometry::triangulate_polygon(Vector<Vector2>{ Vector2(0, 0), Vector2(1, 0) }).size(), 0);

	// Starts non-empty because the triangulator is expected to leave existing entries alone when
	// it fails; an empty list could not show a clear.
	Vector<int> untouched = { 9 };
	EXPECT_FALSE(Triangulate::triangulate(Vector<Vector2>{ Vector2(0, 0) }, untouched));
	EXPECT_EQ(untouched, Vector<int>{ 9 }) << "a failure appends nothing";
}

TEST(Geometry, TriangulationOfConcavePolygonsCoversTheArea) {
	// An L shape and a comb with deep notches: reflex corners must not become ears.
	const Vector<Vector2> shapes[] = {
		{ Vector2(0, 0), Vector2(4, 0), Vector2(4, 1), Vector2(1, 1), Vector2(1, 3), Vector2(0, 3) },
		{ Vector2(0, 0), Vector2(5, 0), Vector2(5, 3), Vector2(4, 3), Vector2(4, 1), Vector2(3, 1), Vector2(3, 3),
				Vector2(2, 3), Vector2(2, 1), Vector2(1, 1), Vector2(1, 3), Vector2(0, 3) },
	};
	for (const Vector<Vector2> &shape : shapes) {
		Vector<int> tris = Geometry::triangulate_polygon(shape);
		// A simple polygon with n corners splits into n - 2 triangles of three indices: 12 indices
		// for the L and 30 for the comb.
		ASSERT_EQ(tris.size(), (shape.size() - 2) * 3);
		real_t area = 0;
		for (int i = 0; i < tris.size(); i += 3) {
			real_t a = triangle_area(shape, tris, i);
			EXPECT_GT(a, 0) << "every triangle counter-clockwise and not flat";
			area += a;
		}
		// Since no triangle is negative, an ear cut across a notch would push the sum past the
		// true area, 6 for the L and 11 for the comb. get_area is halved because it is expected to
		// return twice the area.
		EXPECT_FLOAT_EQ(area, Triangulate::get_area(shape) * 0.5f);
	}
}

TEST(Geometry, ClippingKeepsThePartBehindThePlane) {
	Plane x_zero(1, 0, 0, 0);
	Vector<Vector3> square = { Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(1, 1, 0), Vector3(-1, 1, 0) };
	// Behind means x < 0 for this plane. The two edges that cross it each gain a point at x = 0,
	// in place of the two removed corners, and the original order and starting point are kept.
	Vector<Vector3> expected = { Vector3(-1, -1, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), Vector3(-1, 1, 0) };
	EXPECT_EQ(Geometry::clip_polygon(square, x_zero), expected);

	Vector<Vector3> in_front = { Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(2, 1, 0) };
	EXPECT_EQ(Geometry::clip_polygon(in_front, x_zero).size(), 0);
	Vector<Vector3> behind = { Vector3(-1, 0, 0), Vector3(-2, 0, 0), Vector3(-2, 1, 0) };
	EXPECT_EQ(Geometry::clip_polygon(behind, x_zero), behind);

	// Points within 0.00001 of the plane are on it: kept, and no crossing is inserted.
	Vector<Vector3> diamond = { Vector3(0.000005f, -1, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0) };
	// The first point is slightly in front, at x = 0.000005, yet survives unchanged instead of
	// being moved to x = 0. Only (1, 0, 0) is removed.
	Vector<Vector3> kept = { Vector3(0.000005f, -1, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0) };
	EXPECT_EQ(Geometry::clip_polygon(diamond, x_zero), kept);
	// Only on-plane and front points: nothing lies behind.
	Vector<Vector3> touching = { Vector3(0, -1, 0), Vector3(1, 0, 0), Vector3(0, 1, 0) };
	EXPECT_EQ(Geometry::clip_polygon(touching, x_zero).size(), 0);
}

TEST(Geometry, PlaneSets) {
	Vector<Plane> box = Geometry::build_box_planes(Vector3(1, 2, 3));
	// Arguments are half sizes, so they appear directly as distances. The order is positive then
	// negative side, for x, y and z in turn.
	Vector<Plane> expected_box = { Plane(1, 0, 0, 1), Plane(-1, 0, 0, 1), Plane(0, 1, 0, 2), Plane(0, -1, 0, 2), Plane(0, 0, 1, 3),
		Plane(0, 0, -1, 3) };
	EXPECT_EQ(box, expected_box);

	// Radius comes first, then height. The four side planes precede the two caps, and a cap lies
	// at half the height: 4 / 2 = 2, here equal to the radius.
	Vector<Plane> cyl = Geometry::build_cylinder_planes(2, 4, 4, Vector3::AXIS_Z);
	ASSERT_EQ(cyl.size(), 6);
	const Vector3 ring[4] = { Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, -1, 0) };
	for (int i = 0; i < 4; i++) {
		EXPECT_TRUE(near(cyl[i].normal, ring[i])) << i;
		EXPECT_EQ(cyl[i].d, 2);
	}
	EXPECT_EQ(cyl[4], Plane(0, 0, 1, 2));
	EXPECT_EQ(cyl[5], Plane(0, 0, -1, 2));
	// Around y the ring starts on z (axis + 1) and turns towards x (axis + 2).
	Vector<Plane> cyl_y = Geometry::build_cylinder_planes(1, 1, 4, Vector3::AXIS_Y);
	EXPECT_TRUE(near(cyl_y[0].normal, Vector3(0, 0, 1)));
	EXPECT_TRUE(near(cyl_y[1].normal, Vector3(1, 0, 0)));
	// With height 1 the cap distance is 0.5, which differs from the radius of 1 and so shows that
	// the height is what gets halved.
	EXPECT_EQ(cyl_y[4], Plane(0, 1, 0, 0.5f));
}

TEST(Geometry, RoundPlaneSetsTouchTheirShapes) {
	// A tangent plane of a solid lies at the distance of the solid's support point.
	const real_t r = 1.5f, h = 4;
	const Vector3::Axis axes[] = { Vector3::AXIS_X, Vector3::AXIS_Y, Vector3::AXIS_Z };
	for (Vector3::Axis axis : axes) {
		Vector<Plane> sphere = Geometry::build_sphere_planes(r, 3, 8, axis);
		// For each of 8 steps around the axis there is one plane plus 3 towards either pole, and
		// two more close the ends: 8 * 7 + 2 = 58. The capsule below takes these two counts in the
		// opposite order, steps around first.
		EXPECT_EQ(sphere.size(), 8 * (1 + 2 * 3) + 2);
		for (const Plane &p : sphere) {
			EXPECT_TRUE(p.normal.is_normalized());
			EXPECT_FLOAT_EQ(p.d, r);
		}

		Vector<Plane> capsule = Geometry::build_capsule_planes(r, h, 6, 2, axis);
		EXPECT_EQ(capsule.size(), 6 * (1 + 2 * 2) + 2);
		for (const Plane &p : capsule) {
			EXPECT_TRUE(p.normal.is_normalized());
			// h is the length between the centres of the round ends, not the total. A plane facing
			// along the axis lies at 1.5 + 2 = 3.5, one facing sideways at 1.5, and tilted ones in
			// between.
			real_t support = r + Math::abs(p.normal[axis]) * h * 0.5f;
			EXPECT_NEAR(p.d, support, 1e-5) << to_std(p);
		}
	}

	ErrorCapture cap;
	// 3 is one past the last axis; the call must report one error and return an empty set.
	EXPECT_EQ(Geometry::build_sphere_planes(1, 1, 1, Vector3::Axis(3)).size(), 0);
	EXPECT_EQ(cap.count(), 1u);
}

TEST(Geometry, SegmentCrossings2D) {
	struct Case {
		Vector2 a, b, c, d;
		bool hit;
		Vector2 at;
	};
	const Case cases[] = {
		{ Vector2(0, 0), Vector2(2, 2), Vector2(0, 2), Vector2(2, 0), true, Vector2(1, 1) },
		{ Vector2(0, 0), Vector2(2, 0), Vector2(0, 1), Vector2(2, 1), false, Vector2() }, // Parallel.
		{ Vector2(0, 0), Vector2(2, 0), Vector2(3, -1), Vector2(3, 1), false, Vector2() }, // Past the end.
		// The frame test counts y = 0 as the non-negative side: ending on the line from
		// below crosses it, ending on it from above does not.
		{ Vector2(0, 0), Vector2(2, 0), Vector2(1, -1), Vector2(1, 0), true, Vector2(1, 0) },
		{ Vector2(0, 0), Vector2(2, 0), Vector2(1, 1), Vector2(1, 0), false, Vector2() },
		{ Vector2(1, 1), Vector2(1, 1), Vector2(0, 0), Vector2(2, 2), false, Vector2() }, // a-b is a point.
	};
	for (const Case &c : cases) {
		Vector2 at;
		EXPECT_EQ(Geometry::segment_intersects_segment_2d(c.a, c.b, c.c, c.d, &at), c.hit) << to_std(c.c) << "-" << to_std(c.d);
		// The crossing point is compared for hits only, so the tests say nothing about its value
		// after a miss.
		if (c.hit) {
			EXPECT_TRUE(near(at, c.at));
		}
	}

	Vector2 at;
	// Each line is given as a point and a direction, not as two points: (0, 0) + 1 * (1, 1) and
	// (2, 0) + 1 * (-1, 1) both reach (1, 1). The second call's directions are parallel, so it
	// fails.
	ASSERT_TRUE(Geometry::line_intersects_line_2d(Vector2(0, 0), Vector2(1, 1), Vector2(2, 0), Vector2(-1, 1), at));
	EXPECT_TRUE(near(at, Vector2(1, 1)));
	EXPECT_FALSE(Geometry::line_intersects_line_2d(Vector2(0, 0), Vector2(1, 1), Vector2(2, 0), Vector2(2, 2), at));

	// The result is a fraction along the segment: it enters the circle at x = -1, one unit into a
	// length of 4, hence 0.25. A miss or a zero-length segment gives -1, which no real fraction
	// can be.
	EXPECT_FLOAT_EQ(Geometry::segment_intersects_circle(Vector2(-2, 0), Vector2(2, 0), Vector2(), 1), 0.25f);
	EXPECT_FLOAT_EQ(Geometry::segment_intersects_circle(Vector2(0, 0), Vector2(2, 0), Vector2(), 1), 0.5f) << "from inside: the way out";
	EXPECT_EQ(Geometry::segment_intersects_circle(Vector2(-2, 2), Vector2(2, 2), Vector2(), 1), -1);
	EXPECT_EQ(Geometry::segment_intersects_circle(Vector2(3, 0), Vector2(3, 0), Vector2(), 1), -1);
}

TEST(Geometry, PointInTriangleSignRule) {
	Vector2 a(0, 0), b(2, 0), c(0, 2);
	EXPECT_TRUE(Geometry::is_point_in_triangle(Vector2(0.5f, 0.5f), a, b, c));
	EXPECT_TRUE(Geometry::is_point_in_triangle(Vector2(0.5f, 0.5f), a, c, b)) << "either winding";
	EXPECT_FALSE(Geometry::is_point_in_triangle(Vector2(2, 2), a, b, c));
	// On an edge one product is zero: mixed signs for a counter-clockwise triangle,
	// but "none positive" for a clockwise one.
	EXPECT_FALSE(Geometry::is_point_in_triangle(Vector2(1, 0), a, b, c));
	EXPECT_TRUE(Geometry::is_point_in_triangle(Vector2(1, 0), a, c, b));
}

TEST(Geometry, ClosestPoints) {
	const Vector2 seg2[2] = { Vector2(0, 0), Vector2(4, 0) };
	EXPECT_EQ(Geometry::get_closest_point_to_segment_2d(Vector2(-3, 5), seg2), Vector2(0, 0));
	EXPECT_EQ(Geometry::get_closest_point_to_segment_2d(Vector2(9, 5), seg2), Vector2(4, 0));
	EXPECT_EQ(Geometry::get_closest_point_to_segment_2d(Vector2(1, 5), seg2), Vector2(1, 0));
	EXPECT_EQ(Geometry::get_closest_point_to_segment_uncapped_2d(Vector2(9, 5), seg2), Vector2(9, 0));
	const Vector2 dot[2] = { Vector2(1, 1), Vector2(1, 1) };
	// Both ends coincide, so projecting onto the segment would divide by a zero length; the shared
	// point is returned instead.
	EXPECT_EQ(Geometry::get_closest_point_to_segment_2d(Vector2(5, 5), dot), Vector2(1, 1));

	const Vector3 seg3[2] = { Vector3(0, 0, 0), Vector3(0, 0, 2) };
	EXPECT_EQ(Geometry::get_closest_point_to_segment(Vector3(1, 1, 1), seg3), Vector3(0, 0, 1));
	EXPECT_EQ(Geometry::get_closest_point_to_segment(Vector3(1, 1, -1), seg3), Vector3(0, 0, 0));
	EXPECT_EQ(Geometry::get_closest_point_to_segment_uncapped(Vector3(1, 1, -1), seg3), Vector3(0, 0, -1));

	Vector3 c1, c2;
	real_t d2 = Geometry::get_closest_points_between_segments(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, -1, 1), Vector3(1, 1, 1), c1, c2);
	EXPECT_TRUE(near(c1, Vector3(1, 0, 0)));
	EXPECT_TRUE(near(c2, Vector3(1, 0, 1)));
	EXPECT_FLOAT_EQ(d2, 1);
	// Beyond the ends the points clamp.
	d2 = Geometry::get_closest_points_between_segments(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, 1, 0), Vector3(3, 5, 0), c1, c2);
	EXPECT_TRUE(near(c1, Vector3(1, 0, 0)));
	EXPECT_TRUE(near(c2, Vector3(3, 1, 0)));
	// The distance is squared: from (1, 0, 0) to (3, 1, 0) it is 2 * 2 + 1 * 1 = 5, without a
	// root.
	EXPECT_FLOAT_EQ(d2, 5);

	Vector2 p1, p2;
	d2 = Geometry::get_closest_points_between_segments_2d(Vector2(0, 0), Vector2(4, 0), Vector2(1, 1), Vector2(3, 1), p1, p2);
	EXPECT_FLOAT_EQ(d2, 1) << "parallel segments";
	// Parallel segments have many equally close pairs here, any x from 1 to 3. The checks
	// therefore fix the y values and require equal x, but leave open which pair is chosen.
	EXPECT_NEAR(p1.y, 0, 1e-6);
	EXPECT_NEAR(p2.y, 1, 1e-6);
	EXPECT_NEAR(p1.x, p2.x, 1e-6);
	d2 = Geometry::get_closest_points_between_segments_2d(Vector2(2, 2), Vector2(2, 2), Vector2(0, 0), Vector2(4, 0), p1, p2);
	EXPECT_EQ(p2, Vector2(2, 0)) << "a point against a segment";
	EXPECT_FLOAT_EQ(d2, 4);
}

TEST(Geometry, RaysAndSegmentsAgainstTriangles) {
	Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	Vector3 at;
	// The second argument is a direction for the ray but an end point for the segment version
	// further down. The output pointer may be left out, as the calls below do.
	ASSERT_TRUE(Geometry::ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -1), a, b, c, &at));
	EXPECT_TRUE(near(at, Vector3(0.25f, 0.25f, 0)));
	EXPECT_TRUE(Geometry::ray_intersects_triangle(Vector3(0.25f, 0.25f, -1), Vector3(0, 0, 1), a, b, c)) << "both faces";
	EXPECT_FALSE(Geometry::ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, 1), a, b, c)) << "behind";
	EXPECT_FALSE(Geometry::ray_intersects_triangle(Vector3(0.75f, 0.75f, 1), Vector3(0, 0, -1), a, b, c)) << "outside";
	EXPECT_FALSE(Geometry::ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(1, 0, 0), a, b, c)) << "parallel";

	ASSERT_TRUE(Geometry::segment_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, -1), a, b, c, &at));
	EXPECT_TRUE(near(at, Vector3(0.25f, 0.25f, 0)));
	EXPECT_FALSE(Geometry::segment_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 0.5f), a, b, c)) << "too short";
}

TEST(Geometry, SegmentsAgainstSolids) {
	Vector3 at, normal;

	ASSERT_TRUE(Geometry::segment_intersects_sphere(Vector3(-5, 0, 0), Vector3(5, 0, 0), Vector3(), 1, &at, &normal));
	EXPECT_TRUE(near(at, Vector3(-1, 0, 0)));
	EXPECT_TRUE(near(normal, Vector3(-1, 0, 0)));
	// Moving the sphere off the origin shows that the normal is measured from its centre and
	// scaled to unit length: (0, 2, 0) / 2 = (0, 1, 0).
	ASSERT_TRUE(Geometry::segment_intersects_sphere(Vector3(10, 5, 0), Vector3(10, -5, 0), Vector3(10, 0, 0), 2, &at, &normal));
	EXPECT_TRUE(near(at, Vector3(10, 2, 0)));
	EXPECT_TRUE(near(normal, Vector3(0, 1, 0)));
	EXPECT_FALSE(Geometry::segment_intersects_sphere(Vector3(0, 0, 0), Vector3(5, 0, 0), Vector3(), 1)) << "starts inside";
	EXPECT_FALSE(Geometry::segment_intersects_sphere(Vector3(-5, 2, 0), Vector3(5, 2, 0), Vector3(), 1));
	EXPECT_FALSE(Geometry::segment_intersects_sphere(Vector3(-5, 0, 0), Vector3(-3, 0, 0), Vector3(), 1)) << "stops short";

	// The cylinder stands on the z axis, centred at the origin.
	ASSERT_TRUE(Geometry::segment_intersects_cylinder(Vector3(5, 0, 0), Vector3(-5, 0, 0), 2, 1, &at, &normal));
	EXPECT_TRUE(near(at, Vector3(1, 0, 0)));
	EXPECT_TRUE(near(normal, Vector3(1, 0, 0)));
	ASSERT_TRUE(Geometry::segment_intersects_cylinder(Vector3(0.5f, 0, 5), Vector3(0.5f, 0, -5), 2, 1, &at, &normal));
	EXPECT_TRUE(near(at, Vector3(0.5f, 0, 1)));
	EXPECT_TRUE(near(normal, Vector3(0, 0, 1)));
	EXPECT_FALSE(Geometry::segment_intersects_cylinder(Vector3(5, 0, 2), Vector3(-5, 0, 2), 2, 1)) << "passes over the cap";
	EXPECT_FALSE(Geometry::segment_intersects_cylinder(Vector3(2, 0, 5), Vector3(2, 0, -5), 2, 1)) << "beside, along the axis";
	EXPECT_FALSE(Geometry::segment_intersects_cylinder(Vector3(0, 0, 0), Vector3(5, 0, 0), 2, 1)) << "starts inside";

	Vector<Plane> box = Geometry::build_box_planes(Vector3(1, 1, 1));
	ASSERT_TRUE(Geometry::segment_intersects_convex(Vector3(5, 0.5f, 0), Vector3(-5, 0.5f, 0), box.ptr(), box.size(), &at, &normal));
	EXPECT_TRUE(near(at, Vector3(1, 0.5f, 0)));
	// Exact comparison works because the expected normal is that of the box plane the segment
	// enters through.
	EXPECT_EQ(normal, Vector3(1, 0, 0));
	// Three misses: passing above the box, starting inside so that no face is entered, and ending
	// at x = 2 before the face at x = 1.
	EXPECT_FALSE(Geometry::segment_intersects_convex(Vector3(5, 5, 0), Vector3(-5, 5, 0), box.ptr(), box.size(), &at, &normal));
	EXPECT_FALSE(Geometry::segment_intersects_convex(Vector3(0, 0, 0), Vector3(5, 0, 0), box.ptr(), box.size(), &at, &normal));
	EXPECT_FALSE(Geometry::segment_intersects_convex(Vector3(5, 0, 0), Vector3(2, 0, 0), box.ptr(), box.size(), &at, &normal));
}

TEST(Geometry, NormalDirectionClasses) {
	EXPECT_EQ(Geometry::get_uv84_normal_bit(Vector3(0, 1, 0)), 24);
	// The vector need not have unit length; straight down is class 25 at any scale.
	EXPECT_EQ(Geometry::get_uv84_normal_bit(Vector3(0, -3, 0)), 25);
	// The eight horizontal directions fill the middle band, one class each.
	bool seen[26] = {};
	for (int i = 0; i < 8; i++) {
		real_t angle = real_t(i * Math_TAU / 8);
		int bit = Geometry::get_uv84_normal_bit(Vector3(Math::sin(angle), 0, Math::cos(angle)));
		// The range checks must abort the test, since bit indexes seen right after. Eight
		// different values within 8 to 15 also mean that the whole band is used.
		ASSERT_GE(bit, 8);
		ASSERT_LT(bit, 16);
		EXPECT_FALSE(seen[bit]) << i;
		seen[bit] = true;
	}
	int tilted_up = Geometry::get_uv84_normal_bit(Vector3(1, 1, 0));
	EXPECT_GE(tilted_up, 0);
	EXPECT_LT(tilted_up, 8);
	int tilted_down = Geometry::get_uv84_normal_bit(Vector3(1, -1, 0));
	EXPECT_GE(tilted_down, 16);
	EXPECT_LT(tilted_down, 24);
	// NaN fails every ordered comparison and has no defined conversion to an integer, so it needs
	// a fixed answer; it shares class 24 with straight up.
	EXPECT_EQ(Geometry::get_uv84_normal_bit(Vector3(NAN, 0, 0)), 24) << "defined for any input";
}
