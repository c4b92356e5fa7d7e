// Shape kinds: data formats and their refusals, boxes, supports, point and
// segment tests, moments of inertia, and the concave polygon's tree.
#include "servers/physics_2d/shape_2d_sw.h"

#include "core/pool_vector.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Keeps the order and any repeats of the list, which matters because the concave polygon reads the
// points two by two as segments while the convex one reads them as an outline.
PoolVector<Vector2> points(std::initializer_list<Vector2> p_list) {
	PoolVector<Vector2> arr;
	for (const Vector2 &p : p_list) {
		arr.push_back(p);
	}
	return arr;
}

} // namespace

// Sets each kind of shape once from the table, then checks its box and reads its data back. The
// table holds pointers to the shapes, so they are declared before it.
TEST(Shape2DSW, DataRoundTripsAndBoxes) {
	TestEnvironment::install();
	struct Case {
		const char *name;
		Shape2DSW *shape;
		Variant data;
		Rect2 aabb;
	};
	LineShape2DSW line;
	RayShape2DSW ray;
	SegmentShape2DSW segment;
	SegmentShape2DSW flat_segment;
	CircleShape2DSW circle;
	RectangleShape2DSW rectangle;
	CapsuleShape2DSW capsule;
	ConvexPolygonShape2DSW convex;
	Array line_data;
	line_data.push_back(Vector2(0, -1));
	line_data.push_back(5.0);
	Dictionary ray_data;
	ray_data["length"] = 20.0;
	ray_data["slips_on_slope"] = true;
	// Rect2 is position and size for the boxes, but as segment data it carries the two ends: (2,
	// 3) and (-4, 7) give a box at (-4, 3) of 6 by 4. The capsule of radius 10 and height 20
	// reaches 20 / 2 + 10 = 20 each way, so its box is 40 tall. Boxes with no extent on an axis,
	// like the flat segment's, are expected to be 0.001 thick there.
	const Case cases[] = {
		{ "line", &line, line_data, Rect2(-10000, -10000, 20000, 20000) },
		{ "ray", &ray, ray_data, Rect2(0, 0, 0.001, 20) },
		{ "segment", &segment, Rect2(Vector2(2, 3), Vector2(-4, 7)), Rect2(-4, 3, 6, 4) },
		{ "flat segment", &flat_segment, Rect2(Vector2(0, 0), Vector2(10, 0)), Rect2(0, 0, 10, 0.001) },
		{ "circle", &circle, 10.0, Rect2(-10, -10, 20, 20) },
		{ "rectangle", &rectangle, Vector2(5, 3), Rect2(-5, -3, 10, 6) },
		{ "capsule", &capsule, Vector2(10, 20), Rect2(-10, -20, 20, 40) },
		{ "convex", &convex, points({ Vector2(0, 0), Vector2(4, 0), Vector2(4, 2) }), Rect2(0, 0, 4, 2) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		c.shape->set_data(c.data);
		EXPECT_TRUE(c.shape->is_configured());
		EXPECT_EQ(c.shape->get_aabb(), c.aabb);
		if (c.data.get_type() == Variant::DICTIONARY) {
			Dictionary got = c.shape->get_data();
			Dictionary given = c.data;
			// The ray's dictionary is compared by its contents. The size comes first because
			// looking up a missing key in a non-const Dictionary adds it, which would hide the
			// difference.
			EXPECT_EQ(got.size(), given.size());
			EXPECT_TRUE(got["length"] == given["length"]);
			EXPECT_TRUE(got["slips_on_slope"] == given["slips_on_slope"]);
		} else {
			EXPECT_TRUE(c.shape->get_data() == c.data);
		}
	}
}

TEST(Shape2DSW, CapsuleDataReadsBackInTheFormItCameIn) {
	// Set as (radius, height), read as (radius, height); a second round trip keeps it.
	CapsuleShape2DSW capsule;
	// Radius and height differ, so a swap of the two shows up in the checks below.
	capsule.set_data(Vector2(3, 8));
	EXPECT_EQ(capsule.get_radius(), 3);
	EXPECT_EQ(capsule.get_height(), 8);
	// Feeds the output straight back in. If get_data wrote the pair in another order than set_data
	// reads it, the radius would come out as 8 here.
	capsule.set_data(capsule.get_data());
	EXPECT_EQ(capsule.get_radius(), 3);
	EXPECT_EQ(capsule.get_height(), 8);

	Array arr;
	arr.push_back(8.0); // height first in the array form
	arr.push_back(3.0);
	capsule.set_data(arr);
	EXPECT_EQ(capsule.get_radius(), 3);
	// Fails if the shape answers with a Vector2, since the Variant types would differ, and also if
	// the two numbers change places.
	EXPECT_TRUE(capsule.get_data() == Variant(arr));
}

// Each row loads good data, then bad data, and expects one error with the box and data still those
// of the good load. Rows that share a shape don't depend on each other, because the good data is
// set again each time.
TEST(Shape2DSW, WrongDataIsRefusedAndLeavesTheShape) {
	TestEnvironment::install();
	struct Case {
		const char *name;
		Shape2DSW *shape;
		Variant good;
		Variant bad;
		const char *message;
	};
	LineShape2DSW line;
	SegmentShape2DSW segment;
	CircleShape2DSW circle;
	RectangleShape2DSW rectangle;
	CapsuleShape2DSW capsule;
	ConcavePolygonShape2DSW concave;
	Array line_good;
	line_good.push_back(Vector2(0, -1));
	line_good.push_back(1.0);
	Array three;
	// Three empty elements: the right type with the wrong count, so the data gets past the type
	// check and is stopped by the size check.
	three.resize(3);
	const Case cases[] = {
		{ "line type", &line, line_good, Vector2(1, 1), "Condition ' p_data.get_type() != Variant::ARRAY ' is true." },
		{ "line size", &line, line_good, three, "Condition ' arr.size() != 2 ' is true." },
		{ "segment", &segment, Rect2(0, 0, 1, 1), 5, "Condition ' p_data.get_type() != Variant::RECT2 ' is true." },
		{ "circle", &circle, 2.0, "big", "Condition ' !p_data.is_num() ' is true." },
		{ "rectangle", &rectangle, Vector2(1, 2), 1.0, "Condition ' p_data.get_type() != Variant::VECTOR2 ' is true." },
		{ "capsule type", &capsule, Vector2(1, 2), 1.0,
				"Condition ' p_data.get_type() != Variant::ARRAY && p_data.get_type() != Variant::VECTOR2 ' is true." },
		{ "capsule size", &capsule, Vector2(1, 2), three, "Condition ' arr.size() != 2 ' is true." },
		{ "concave odd", &concave, points({ Vector2(0, 0), Vector2(1, 0) }), points({ Vector2(0, 0), Vector2(1, 0), Vector2(2, 0) }),
				"Condition ' len % 2 ' is true." },
		{ "concave type", &concave, points({ Vector2(0, 0), Vector2(1, 0) }), 1,
				"Condition ' p_data.get_type() != Variant::POOL_VECTOR2_ARRAY && p_data.get_type() != Variant::POOL_REAL_ARRAY ' is true." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		c.shape->set_data(c.good);
		Rect2 box = c.shape->get_aabb();
		// Made after the good data is loaded, so the count covers the refused call alone. A new
		// one for each row starts again from zero.
		ErrorCapture errors;
		c.shape->set_data(c.bad);
		ASSERT_EQ(errors.count(), 1u);
		// The expected text quotes the failed condition as written in the shape code, so rewording
		// a check there means changing the table here.
		EXPECT_EQ(errors.message(), c.message);
		EXPECT_EQ(c.shape->get_aabb(), box);
		EXPECT_TRUE(c.shape->get_data() == c.good);
	}
}

TEST(Shape2DSW, ConvexPolygonForms) {
	ConvexPolygonShape2DSW convex;
	{
		// Each capture lives in its own block, so the first has ended before the second begins and
		// their messages can't mix.
		ErrorCapture errors;
		convex.set_data(PoolVector<Vector2>());
		EXPECT_EQ(errors.message(), "Condition ' arr.size() == 0 ' is true.");
		EXPECT_EQ(convex.get_point_count(), 0);
	}
	{
		ErrorCapture errors;
		PoolVector<real_t> three;
		// Three reals don't fill one vertex of four, so the number of whole vertices is 0 and the
		// data is refused.
		three.resize(3);
		convex.set_data(three);
		EXPECT_EQ(errors.message(), "Condition ' point_count == 0 ' is true.");
	}
	// Four reals per vertex: position and edge normal, taken as given.
	PoolVector<real_t> raw;
	// Twelve reals make three vertices. The last normal, (0, 1), is not perpendicular to the
	// closing edge from (2, 2) to (0, 0), which is allowed because this form is not recomputed.
	for (real_t v : { 0.0, 0.0, 0.0, -1.0, 2.0, 0.0, 1.0, 0.0, 2.0, 2.0, 0.0, 1.0 }) {
		raw.push_back(v);
	}
	convex.set_data(raw);
	ASSERT_EQ(convex.get_point_count(), 3);
	EXPECT_EQ(convex.get_point(2), Vector2(2, 2));
	EXPECT_EQ(convex.get_segment_normal(1), Vector2(1, 0));
	EXPECT_EQ(convex.get_aabb(), Rect2(0, 0, 2, 2));

	// From vertices the normals are the perpendiculars of each edge.
	convex.set_data(points({ Vector2(0, 0), Vector2(2, 0), Vector2(2, 2), Vector2(0, 2) }));
	// The edge from (0, 0) to (2, 0) has direction (2, 0); turned to (y, -x) and scaled to unit
	// length it is (0, -1), which points out of the square for this winding.
	EXPECT_EQ(convex.get_segment_normal(0), Vector2(0, -1));
	EXPECT_EQ(convex.get_segment_normal(1), Vector2(1, 0));
}

TEST(Shape2DSW, PointTests) {
	RectangleShape2DSW rect;
	rect.set_data(Vector2(5, 5));
	CircleShape2DSW circle;
	circle.set_data(2.0);
	CapsuleShape2DSW capsule;
	capsule.set_data(Vector2(1, 4)); // ends at y = ±2
	// The same square in both windings: the answer must not depend on the order of the vertices.
	ConvexPolygonShape2DSW cw, ccw;
	cw.set_data(points({ Vector2(0, 0), Vector2(4, 0), Vector2(4, 4), Vector2(0, 4) }));
	ccw.set_data(points({ Vector2(0, 4), Vector2(4, 4), Vector2(4, 0), Vector2(0, 0) }));
	LineShape2DSW line;
	Array line_data;
	// The line is a normal and a distance along it. A point is solid when its dot product with the
	// normal is below the distance: (0, 1) gives -1 and is inside, (0, -1) gives 1 and is free.
	line_data.push_back(Vector2(0, -1));
	line_data.push_back(0.0);
	line.set_data(line_data);

	struct Case {
		const char *name;
		const Shape2DSW *shape;
		Vector2 point;
		bool inside;
	};
	// The capsule's caps are centred at y = ±2 with radius 1, so the tip is at 3: 2.9 is in and
	// 3.1 is out. The corner point (0.9, 2.9) lies about 1.27 from the cap's centre, so it is
	// outside although the bounding box holds it.
	const Case cases[] = {
		{ "rect left edge is inside", &rect, Vector2(-5, 0), true },
		{ "rect right edge is outside", &rect, Vector2(5, 0), false },
		{ "rect top edge is inside", &rect, Vector2(0, -5), true },
		{ "rect bottom edge is outside", &rect, Vector2(0, 5), false },
		{ "circle inside", &circle, Vector2(1.9, 0), true },
		{ "circle rim is outside", &circle, Vector2(2, 0), false },
		{ "capsule end cap", &capsule, Vector2(0, 2.9), true },
		{ "capsule beyond the cap", &capsule, Vector2(0, 3.1), false },
		{ "capsule side", &capsule, Vector2(0.9, 1.5), true },
		{ "capsule corner outside", &capsule, Vector2(0.9, 2.9), false },
		{ "clockwise polygon centroid", &cw, Vector2(2, 2), true },
		{ "counter-clockwise polygon centroid", &ccw, Vector2(2, 2), true },
		{ "polygon outside", &ccw, Vector2(5, 2), false },
		{ "below the line is solid", &line, Vector2(0, 1), true },
		{ "above the line is free", &line, Vector2(0, -1), false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.shape->contains_point(c.point), c.inside);
	}
}

TEST(Shape2DSW, SegmentQueries) {
	struct Case {
		const char *name;
		const Shape2DSW *shape;
		Vector2 from, to;
		bool hit;
		Vector2 point, normal;
	};
	SegmentShape2DSW seg;
	seg.set_data(Rect2(Vector2(0, 0), Vector2(10, 0)));
	CircleShape2DSW circle;
	circle.set_data(2.0);
	RectangleShape2DSW rect;
	rect.set_data(Vector2(1, 1));
	CapsuleShape2DSW capsule;
	capsule.set_data(Vector2(1, 4));
	ConvexPolygonShape2DSW convex;
	convex.set_data(points({ Vector2(0, 0), Vector2(4, 0), Vector2(4, 4), Vector2(0, 4) }));
	ConcavePolygonShape2DSW concave;
	// Two segments: a floor from (0, 0) to (10, 0) and a wall going up from its right end to (10,
	// -10).
	concave.set_data(points({ Vector2(0, 0), Vector2(10, 0), Vector2(10, 0), Vector2(10, -10) }));
	LineShape2DSW line;
	Array line_data;
	line_data.push_back(Vector2(0, -1));
	line_data.push_back(0.0);
	line.set_data(line_data);
	RayShape2DSW ray;
	Dictionary ray_data;
	ray_data["length"] = 5.0;
	ray_data["slips_on_slope"] = false;
	ray.set_data(ray_data);

	// The concave floor has the same ends as the lone segment, yet its expected normal is the unit
	// (0, 1) instead of (0, 10). The convex query crosses the edges at y = 0 and y = 4, and the
	// one nearer its start is reported.
	const Case cases[] = {
		// The segment's normal is its unnormalised perpendicular, flipped towards the query's start.
		{ "segment from below", &seg, Vector2(5, 5), Vector2(5, -5), true, Vector2(5, 0), Vector2(0, 10) },
		{ "segment from above", &seg, Vector2(5, -5), Vector2(5, 5), true, Vector2(5, 0), Vector2(0, -10) },
		{ "segment endpoint on the line, other side positive", &seg, Vector2(0, 5), Vector2(0, -5), false, Vector2(), Vector2() },
		{ "segment missed", &seg, Vector2(11, 5), Vector2(11, -5), false, Vector2(), Vector2() },
		{ "circle", &circle, Vector2(-5, 0), Vector2(5, 0), true, Vector2(-2, 0), Vector2(-1, 0) },
		{ "ray starting inside a circle misses it", &circle, Vector2(0, 0), Vector2(5, 0), false, Vector2(), Vector2() },
		{ "zero-length query", &circle, Vector2(-5, 0), Vector2(-5, 0), false, Vector2(), Vector2() },
		{ "rectangle", &rect, Vector2(-3, 0.5), Vector2(3, 0.5), true, Vector2(-1, 0.5), Vector2(-1, 0) },
		{ "capsule end", &capsule, Vector2(0, 10), Vector2(0, 0), true, Vector2(0, 3), Vector2(0, 1) },
		{ "capsule side", &capsule, Vector2(5, 0.5), Vector2(0, 0.5), true, Vector2(1, 0.5), Vector2(1, 0) },
		{ "convex nearest edge wins", &convex, Vector2(2, -3), Vector2(2, 7), true, Vector2(2, 0), Vector2(0, -1) },
		{ "concave wall from the right", &concave, Vector2(15, -3), Vector2(5, -3), true, Vector2(10, -3), Vector2(1, 0) },
		{ "concave floor from below", &concave, Vector2(3, 4), Vector2(3, -4), true, Vector2(3, 0), Vector2(0, 1) },
		{ "line", &line, Vector2(3, -2), Vector2(3, 2), true, Vector2(3, 0), Vector2(0, -1) },
		{ "line parallel", &line, Vector2(-3, -2), Vector2(3, -2), false, Vector2(), Vector2() },
		{ "ray never hits", &ray, Vector2(-3, 1), Vector2(3, 1), false, Vector2(), Vector2() },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Vector2 point, normal;
		bool hit = c.shape->intersect_segment(c.from, c.to, point, normal);
		ASSERT_EQ(hit, c.hit);
		// Point and normal are compared for hits alone; the empty vectors in the rows that miss
		// are fillers, not expected output.
		if (c.hit) {
			EXPECT_TRUE(point.is_equal_approx(c.point)) << String(point).utf8().get_data();
			EXPECT_TRUE(normal.is_equal_approx(c.normal)) << String(normal).utf8().get_data();
		}
	}
}

TEST(Shape2DSW, Supports) {
	RectangleShape2DSW rect;
	rect.set_data(Vector2(2, 1));
	SegmentShape2DSW seg;
	seg.set_data(Rect2(Vector2(0, 0), Vector2(10, 0)));
	CapsuleShape2DSW capsule;
	capsule.set_data(Vector2(1, 4));
	ConcavePolygonShape2DSW concave;
	concave.set_data(points({ Vector2(0, 0), Vector2(10, 0), Vector2(10, 0), Vector2(10, -10) }));

	struct Case {
		const char *name;
		const Shape2DSW *shape;
		Vector2 dir;
		std::vector<Vector2> supports;
	};
	// A support is the point farthest along the direction, or both ends of a face that looks that
	// way. Order counts, as the points are compared by index. For direction (0.6, 0.8) the
	// segment's normal of length 10 gives a dot product of size 8, where a unit normal would give
	// 0.8. The capsule's side ends at y = ±2 and its tip at 2 + 1 = 3.
	const Case cases[] = {
		{ "rect face x", &rect, Vector2(1, 0), { Vector2(2, 1), Vector2(2, -1) } },
		{ "rect face -y", &rect, Vector2(0, -1), { Vector2(2, -1), Vector2(-2, -1) } },
		{ "rect corner", &rect, Vector2(-0.6, 0.8), { Vector2(-2, 1) } },
		// The unnormalised segment normal makes nearly every sideways direction take both ends.
		{ "segment face", &seg, Vector2(0.6, 0.8), { Vector2(0, 0), Vector2(10, 0) } },
		{ "segment along", &seg, Vector2(1, 0), { Vector2(10, 0) } },
		{ "capsule side", &capsule, Vector2(-1, 0), { Vector2(-1, 2), Vector2(-1, -2) } },
		{ "capsule end", &capsule, Vector2(0, -1), { Vector2(0, -3) } },
		{ "concave farthest point", &concave, Vector2(0, -1), { Vector2(10, -10) } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Vector2 s[MAX_SUPPORTS_2D];
		int n = 0;
		c.shape->get_supports(c.dir, s, n);
		// Must stop the test on a mismatch: n bounds the loop below, which would otherwise read
		// past the expected points.
		ASSERT_EQ(n, int(c.supports.size()));
		for (int i = 0; i < n; i++) {
			EXPECT_TRUE(s[i].is_equal_approx(c.supports[i])) << i;
		}
	}
}

TEST(Shape2DSW, MomentsOfInertia) {
	CircleShape2DSW circle;
	circle.set_data(10.0);
	// Mass times radius squared, 2 × 10² = 200. Doubling both scales doubles the result, so it
	// grows with the scale and not with its square.
	EXPECT_FLOAT_EQ(circle.get_moment_of_inertia(2, Vector2(1, 1)), 200);
	EXPECT_FLOAT_EQ(circle.get_moment_of_inertia(2, Vector2(2, 2)), 400);

	RectangleShape2DSW rect;
	rect.set_data(Vector2(3, 2)); // 6 x 4
	// Mass × (width² + height²) / 12; a mass of 12 cancels the divisor and leaves the squares of
	// the full sides.
	EXPECT_FLOAT_EQ(rect.get_moment_of_inertia(12, Vector2(1, 1)), 36 + 16);

	SegmentShape2DSW seg;
	seg.set_data(Rect2(Vector2(0, 0), Vector2(6, 0)));
	// Length 6 about its centre, which sits 3 from the origin.
	EXPECT_FLOAT_EQ(seg.get_moment_of_inertia(1, Vector2(1, 1)), 3 + 9);

	CapsuleShape2DSW capsule;
	capsule.set_data(Vector2(1, 4)); // a 2 x 6 box
	EXPECT_FLOAT_EQ(capsule.get_moment_of_inertia(3, Vector2(1, 1)), 3 * 40 / 12.0);

	ConvexPolygonShape2DSW convex;
	convex.set_data(points({ Vector2(0, 0), Vector2(6, 0), Vector2(6, 4), Vector2(0, 4) }));
	// The 6 by 4 box gives 52 about its centre, as for the rectangle above. The centre (3, 2) is
	// at a squared distance of 13 from the origin, which adds 12 × 13.
	EXPECT_FLOAT_EQ(convex.get_moment_of_inertia(12, Vector2(1, 1)), 52 + 12 * 13);
}

TEST(Shape2DSW, ConcavePolygonLoadsSharedPointsOnce) {
	ConcavePolygonShape2DSW concave;
	concave.set_data(points({ Vector2(0, 0), Vector2(10, 0), Vector2(10, 0), Vector2(10, 10) }));
	// Four points go in, but (10, 0) is stored once and used by both segments. Reading the data
	// back must still give all four, two per segment.
	EXPECT_EQ(concave.get_point_count(), 3);
	EXPECT_EQ(concave.get_segment_count(), 2);
	EXPECT_EQ(concave.get_aabb(), Rect2(0, 0, 10, 10));
	EXPECT_TRUE(concave.get_data() == Variant(points({ Vector2(0, 0), Vector2(10, 0), Vector2(10, 0), Vector2(10, 10) })));

	// Unlike the convex polygon, the concave one accepts an empty list, and it drops the earlier
	// segments and box.
	concave.set_data(PoolVector<Vector2>());
	EXPECT_EQ(concave.get_segment_count(), 0);
	EXPECT_EQ(concave.get_aabb(), Rect2());

	// A long chain gets a tree, and the cull finds exactly the segments the box overlaps.
	PoolVector<Vector2> chain;
	for (int i = 0; i < 100; i++) {
		chain.push_back(Vector2(i * 10, 0));
		chain.push_back(Vector2(i * 10 + 10, 5));
	}
	concave.set_data(chain);
	// A two-way tree with 100 leaves needs at least 7 levels below its root, since 2⁶ = 64 is too
	// few and 2⁷ = 128 is enough.
	EXPECT_GE(concave.get_bvh_depth(), 7);
	struct Hits {
		std::vector<Vector2> starts;
	} hits;
	// The query spans x 215 to 235 and y -1 to 2. Overlap is judged by bounding boxes: the segment
	// from (210, 0) to (220, 5) is already at y = 2.5 when x reaches 215, so it never enters the
	// query itself, yet it is expected.
	concave.cull(
			Rect2(215, -1, 20, 3),
			[](void *p_ud, Shape2DSW *p_seg) {
				SegmentShape2DSW *s = static_cast<SegmentShape2DSW *>(p_seg);
				// Copies the point out, so nothing depends on the segment shape once the callback
				// has returned.
				static_cast<Hits *>(p_ud)->starts.push_back(s->get_a());
				EXPECT_TRUE(Math::is_equal_approx(s->get_normal().length(), real_t(1))); // unit, unlike stored segments
				// Returning false lets the cull go on to the next segment; all three hits are
				// needed.
				return false;
			},
			&hits);
	std::vector<Vector2> expected = { Vector2(210, 0), Vector2(220, 0), Vector2(230, 0) };
	// The order in which the tree hands out segments is not part of the check. Comparing whole
	// lists also catches a segment reported twice.
	std::sort(hits.starts.begin(), hits.starts.end());
	EXPECT_EQ(hits.starts, expected);
}
