// Geometry as a script sees it: the result conventions of each routine (a point
// or NIL, [point, normal] or empty, fractions and -1) and the conversions of
// arrays of points, planes and sizes.
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using BindTest::call;

namespace {

// Each test reaches the routines through call(), with a method name and a list of Variants, so the
// bound names, default arguments and conversions are under test along with the geometry. scope is
// declared before geo and so is built first; geo is a bare pointer that the fixture does not free.
class GeometryBind : public ::testing::Test {
protected:
	BindTest::EngineScope scope;
	Object *geo = nullptr;

	void SetUp() override {
		geo = BindTest::singleton("Geometry");
		// A fatal failure in SetUp makes googletest skip the test body, so the tests can use geo
		// without checking it again.
		ASSERT_NE(geo, nullptr);
	}
};

// Keeps the order given, which matters to the callers: it is the outline of a polygon, and it
// pairs each atlas size with its place.
PoolVector2Array points2(std::initializer_list<Vector2> p_points) {
	PoolVector2Array a;
	for (const Vector2 &p : p_points) {
		a.push_back(p);
	}
	return a;
}

} // namespace

TEST_F(GeometryBind, IntersectionsGiveAPointOrNil) {
	// expected is a Variant, so one table covers points, fractions, flags and NIL. In the first
	// circle row the segment runs from x = -2 to x = 2 and enters the unit circle at x = -1, so
	// the fraction is (-1 + 2) / 4 = 0.25.
	struct Case {
		const char *method;
		std::vector<Variant> args;
		Variant expected;
	} cases[] = {
		{ "segment_intersects_segment_2d", { Vector2(0, 0), Vector2(2, 2), Vector2(0, 2), Vector2(2, 0) }, Vector2(1, 1) },
		{ "segment_intersects_segment_2d", { Vector2(0, 0), Vector2(1, 0), Vector2(0, 1), Vector2(1, 1) }, Variant() },
		{ "line_intersects_line_2d", { Vector2(0, 0), Vector2(1, 0), Vector2(5, -1), Vector2(0, 1) }, Vector2(5, 0) },
		{ "line_intersects_line_2d", { Vector2(0, 0), Vector2(1, 0), Vector2(0, 1), Vector2(2, 0) }, Variant() },
		{ "ray_intersects_triangle", { Vector3(0.2, 0.2, 5), Vector3(0, 0, -1), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0) },
				Vector3(0.2, 0.2, 0) },
		{ "ray_intersects_triangle", { Vector3(2, 2, 5), Vector3(0, 0, -1), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0) }, Variant() },
		{ "segment_intersects_triangle", { Vector3(0.2, 0.2, 5), Vector3(0.2, 0.2, 1), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0) },
				Variant() },
		{ "segment_intersects_circle", { Vector2(-2, 0), Vector2(2, 0), Vector2(0, 0), 1.0 }, 0.25 },
		{ "segment_intersects_circle", { Vector2(-2, 5), Vector2(2, 5), Vector2(0, 0), 1.0 }, -1.0 },
		{ "point_is_inside_triangle", { Vector2(0.2, 0.2), Vector2(0, 0), Vector2(1, 0), Vector2(0, 1) }, true },
		{ "point_is_inside_triangle", { Vector2(2, 2), Vector2(0, 0), Vector2(1, 0), Vector2(0, 1) }, false },
		{ "get_closest_point_to_segment_2d", { Vector2(5, 3), Vector2(0, 0), Vector2(2, 0) }, Vector2(2, 0) },
		{ "get_closest_point_to_segment_uncapped_2d", { Vector2(5, 3), Vector2(0, 0), Vector2(2, 0) }, Vector2(5, 0) },
		{ "get_closest_point_to_segment", { Vector3(1, 5, 0), Vector3(0, 0, 0), Vector3(2, 0, 0) }, Vector3(1, 0, 0) },
		{ "get_closest_point_to_segment_uncapped", { Vector3(-3, 5, 0), Vector3(0, 0, 0), Vector3(2, 0, 0) }, Vector3(-3, 0, 0) },
		{ "get_uv84_normal_bit", { Vector3(0, 1, 0) }, 24 },
		{ "get_uv84_normal_bit", { Vector3(0, -1, 0) }, 25 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		Variant got = call(geo, c.method, c.args);
		// The type is checked apart from the value, so a number that compares equal but comes back
		// as another Variant type still fails.
		EXPECT_EQ(got.get_type(), c.expected.get_type()) << BindTest::text(got);
		EXPECT_TRUE(got == c.expected) << BindTest::text(got);
	}
	// The first point belongs to the first segment and the second to the second: the upright
	// segment at x = 1 starts at y = 1, right above (1, 0).
	PoolVector2Array pair = call(geo, "get_closest_points_between_segments_2d", { Vector2(0, 0), Vector2(2, 0), Vector2(1, 1), Vector2(1, 3) });
	ASSERT_EQ(pair.size(), 2);
	EXPECT_EQ(pair[0], Vector2(1, 0));
	EXPECT_EQ(pair[1], Vector2(1, 1));
	// The second segment runs along z at height 1 and crosses over the first at x = 1, so both
	// nearest points lie inside their segments, at z = 0.
	PoolVector3Array pair3 = call(geo, "get_closest_points_between_segments", { Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 1, -1), Vector3(1, 1, 1) });
	ASSERT_EQ(pair3.size(), 2);
	EXPECT_EQ(pair3[0], Vector3(1, 0, 0));
	EXPECT_EQ(pair3[1], Vector3(1, 1, 0));
}

TEST_F(GeometryBind, SolidsGivePointAndNormalOrNothing) {
	// The segment meets the sphere twice and the nearer hit to its start is given. On a unit
	// sphere about the origin the normal equals the point, hence the same vector in both entries.
	PoolVector3Array hit = call(geo, "segment_intersects_sphere", { Vector3(-5, 0, 0), Vector3(5, 0, 0), Vector3(0, 0, 0), 1.0 });
	ASSERT_EQ(hit.size(), 2);
	EXPECT_EQ(hit[0], Vector3(-1, 0, 0));
	EXPECT_EQ(hit[1], Vector3(-1, 0, 0));
	EXPECT_EQ(PoolVector3Array(call(geo, "segment_intersects_sphere", { Vector3(-5, 3, 0), Vector3(5, 3, 0), Vector3(0, 0, 0), 1.0 })).size(), 0);

	// The arguments after the segment are height 2 and radius 1, so a path along x meets the side
	// at x = -1.
	hit = call(geo, "segment_intersects_cylinder", { Vector3(-5, 0, 0), Vector3(5, 0, 0), 2.0, 1.0 });
	ASSERT_EQ(hit.size(), 2);
	EXPECT_NEAR(hit[0].x, -1.0, 1e-5);

	Array planes = call(geo, "build_box_planes", { Vector3(1, 1, 1) });
	ASSERT_EQ(planes.size(), 6);
	EXPECT_EQ(planes[0].get_type(), Variant::PLANE);
	// The planes go back in as the Array they came out as. Coming down from y = 5, the segment
	// enters through the top face at y = 1, which also shows that (1, 1, 1) was taken as half the
	// box's size.
	hit = call(geo, "segment_intersects_convex", { Vector3(0, 5, 0), Vector3(0, -5, 0), planes });
	ASSERT_EQ(hit.size(), 2);
	EXPECT_EQ(hit[0], Vector3(0, 1, 0));
	EXPECT_EQ(hit[1], Vector3(0, 1, 0));
	EXPECT_EQ(PoolVector3Array(call(geo, "segment_intersects_convex", { Vector3(5, 5, 0), Vector3(5, -5, 0), planes })).size(), 0);

	// Plane builders: the default axis is z; an axis outside 0..2 is refused.
	Array cylinder = call(geo, "build_cylinder_planes", { 1.0, 2.0, 8 });
	// Eight side planes and two caps.
	EXPECT_EQ(cylinder.size(), 10);
	EXPECT_EQ(Array(call(geo, "build_capsule_planes", { 1.0, 2.0, 8, 2, 1 })).size() > 0, true);
	ErrorCapture errors;
	EXPECT_EQ(Array(call(geo, "build_cylinder_planes", { 1.0, 2.0, 8, 3 })).size(), 0);
	EXPECT_EQ(errors.message(), "Index p_axis=3 out of size (3=3)");
}

TEST_F(GeometryBind, PolygonsAndAtlases) {
	PoolIntArray tris = call(geo, "triangulate_polygon", { points2({ Vector2(0, 0), Vector2(1, 0), Vector2(1, 1), Vector2(0, 1) }) });
	EXPECT_EQ(tris.size(), 6);
	// The centre (1, 1) drops out and the closing point is added, so the count happens to equal
	// that of the input.
	PoolVector2Array hull = call(geo, "convex_hull_2d", { points2({ Vector2(0, 0), Vector2(2, 0), Vector2(1, 1), Vector2(2, 2), Vector2(0, 2) }) });
	EXPECT_EQ(hull.size(), 5); // four corners, the first repeated

	PoolVector3Array square;
	square.push_back(Vector3(-1, -1, 0));
	square.push_back(Vector3(1, -1, 0));
	square.push_back(Vector3(1, 1, 0));
	square.push_back(Vector3(-1, 1, 0));
	// The part on the side the normal points away from is kept. The square from x = -1 to 1 is cut
	// at x = 0, leaving two old corners and two new ones.
	PoolVector3Array clipped = call(geo, "clip_polygon", { square, Plane(Vector3(1, 0, 0), 0) });
	ASSERT_EQ(clipped.size(), 4);
	for (int i = 0; i < clipped.size(); i++) {
		EXPECT_LE(clipped[i].x, 0.00001);
	}

	Dictionary atlas = call(geo, "make_atlas", { points2({ Vector2(64, 64), Vector2(64, 64), Vector2(32, 32) }) });
	EXPECT_EQ(BindTest::keys_of(atlas), "points,size");
	// placed follows the order of the input, so placed[i] is the corner of the rectangle with
	// sizes[i].
	PoolVector2Array placed = atlas["points"];
	Vector2 size = atlas["size"];
	ASSERT_EQ(placed.size(), 3);
	const Vector2 sizes[] = { Vector2(64, 64), Vector2(64, 64), Vector2(32, 32) };
	for (int i = 0; i < 3; i++) {
		EXPECT_LE(placed[i].x + sizes[i].x, size.x);
		EXPECT_LE(placed[i].y + sizes[i].y, size.y);
		for (int j = 0; j < i; j++) {
			// Two rectangles are apart if one ends before the other begins on either axis.
			// Touching counts as apart: a width of 64 placed at x = 0 and a neighbour at x = 64
			// pass.
			const bool apart = placed[i].x + sizes[i].x <= placed[j].x || placed[j].x + sizes[j].x <= placed[i].x ||
					placed[i].y + sizes[i].y <= placed[j].y || placed[j].y + sizes[j].y <= placed[i].y;
			EXPECT_TRUE(apart) << i << " overlaps " << j;
		}
	}

	// Sizes no packer can hold are refused, not converted into undefined integers.
	ErrorCapture errors;
	Dictionary refused = call(geo, "make_atlas", { points2({ Vector2(NAN, 4), Vector2(1e30, 4) }) });
	EXPECT_EQ(PoolVector2Array(refused["points"]).size(), 0);
	// At least one error is required; how many and how they are worded is left open.
	EXPECT_GE(errors.count(), 1u);
}
