// The narrow phase over every pair of shape kinds. Shape A sits at the origin
// and shape B straight below it (y grows downwards), centred, so the overlap
// along y is the shallowest and decides the contacts:
//   overlap   B's top 0.25 inside A's bottom,
//   touching  B's top exactly at A's bottom,
//   apart     a gap of 0.5,
//   motion    the same gap, A sweeping (0, 1) onto B (lines ignore motion).
// Each contact is (point on A, point on B); the normal is B's point minus A's.
#include "servers/physics_2d/collision_solver_2d_sat.h"
#include "servers/physics_2d/collision_solver_2d_sw.h"

#include "core/pool_vector.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum Kind {
	LINE,
	RAY,
	SEG, // horizontal, (-1, 0) to (1, 0)
	VSEG, // the same segment turned upright: (0, -1) to (0, 1)
	CIRCLE, // radius 1
	RECT, // half extents (1, 1)
	CAPSULE, // radius 0.5, height 2: y from -1.5 to 1.5
	CONVEX, // the square (-1, -1) (1, -1) (1, 1) (-1, 1)
	CONCAVE, // a floor from (-3, 0) to (3, 0)
};

struct Shapes {
	LineShape2DSW line; // the floor y = 0, solid below
	RayShape2DSW ray; // from the origin, 2 long, downwards
	SegmentShape2DSW seg;
	CircleShape2DSW circle;
	RectangleShape2DSW rect;
	CapsuleShape2DSW capsule;
	ConvexPolygonShape2DSW convex;
	ConcavePolygonShape2DSW concave;

	Shapes() {
		Array line_data;
		line_data.push_back(Vector2(0, -1));
		line_data.push_back(0.0);
		line.set_data(line_data);
		Dictionary ray_data;
		ray_data["length"] = 2.0;
		ray_data["slips_on_slope"] = false;
		ray.set_data(ray_data);
		seg.set_data(Rect2(Vector2(-1, 0), Vector2(1, 0)));
		circle.set_data(1.0);
		rect.set_data(Vector2(1, 1));
		capsule.set_data(Vector2(0.5, 2));
		PoolVector<Vector2> square;
		for (const Vector2 &p : { Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1) }) {
			square.push_back(p);
		}
		convex.set_data(square);
		PoolVector<Vector2> floor;
		floor.push_back(Vector2(-3, 0));
		floor.push_back(Vector2(3, 0));
		concave.set_data(floor);
	}

	const Shape2DSW *get(Kind p_kind) const {
		switch (p_kind) {
			case LINE:
				return &line;
			case RAY:
				return &ray;
			case SEG:
			case VSEG:
				return &seg;
			case CIRCLE:
				return &circle;
			case RECT:
				return &rect;
			case CAPSULE:
				return &capsule;
			case CONVEX:
				return &convex;
			case CONCAVE:
				return &concave;
		}
		return nullptr;
	}
	static real_t rotation(Kind p_kind) { return p_kind == VSEG ? Math_PI / 2 : 0; }
};

typedef std::vector<std::pair<Vector2, Vector2>> Contacts;

void collect(const Vector2 &p_a, const Vector2 &p_b, void *p_userdata) {
	static_cast<Contacts *>(p_userdata)->push_back({ p_a, p_b });
}

struct Expect {
	bool collided;
	Contacts contacts;
};

const Expect NONE = { false, {} };
const Expect TOUCH_ONLY = { true, {} }; // two edges flush: they touch, nothing pushes

Expect one(Vector2 a, Vector2 b) {
	return { true, { { a, b } } };
}
Expect two(Vector2 a1, Vector2 b1, Vector2 a2, Vector2 b2) {
	return { true, { { a1, b1 }, { a2, b2 } } };
}

struct Row {
	const char *name;
	Kind a, b;
	real_t b_overlap_y; // B's origin for the overlap case; touching is 0.25 lower, apart and motion 0.75
	Expect overlap, touching, apart, motion;
	Vector2 normal; // of every contact that has distinct points
};

std::string describe(const Contacts &p_contacts) {
	std::string s;
	for (const std::pair<Vector2, Vector2> &c : p_contacts) {
		s += String(c.first).utf8().get_data() + std::string(" -> ") + String(c.second).utf8().get_data() + "; ";
	}
	return s;
}

} // namespace

TEST(CollisionSolver2DSW, EveryPairOfShapeKinds) {
	TestEnvironment::install();
	Shapes shapes;
	const Vector2 UP(0, -1), DOWN(0, 1);

	// clang-format off
	const Row rows[] = {
		// A's bottom edge at y = 0 or 1, B's top 0.25 above it: a point meets an edge at the point's x.
		{ "line-line", LINE, LINE, 0, NONE, NONE, NONE, NONE, Vector2() },
		{ "line-ray", LINE, RAY, 0, NONE, NONE, NONE, NONE, Vector2() },
		// Against a line B dips below y = 0; each of B's lowest supports meets its projection on the line.
		{ "line-segment", LINE, SEG, 0.25,
			two(Vector2(-1, 0), Vector2(-1, 0.25), Vector2(1, 0), Vector2(1, 0.25)), NONE, NONE, NONE, DOWN },
		{ "line-circle", LINE, CIRCLE, -0.75, one(Vector2(0, 0), Vector2(0, 0.25)), NONE, NONE, NONE, DOWN },
		{ "line-rectangle", LINE, RECT, -0.75,
			two(Vector2(1, 0), Vector2(1, 0.25), Vector2(-1, 0), Vector2(-1, 0.25)), NONE, NONE, NONE, DOWN },
		{ "line-capsule", LINE, CAPSULE, -1.25, one(Vector2(0, 0), Vector2(0, 0.25)), NONE, NONE, NONE, DOWN },
		{ "line-convex", LINE, CONVEX, -0.75,
			two(Vector2(1, 0), Vector2(1, 0.25), Vector2(-1, 0), Vector2(-1, 0.25)), NONE, NONE, NONE, DOWN },
		{ "line-concave", LINE, CONCAVE, 0.25, one(Vector2(-3, 0), Vector2(-3, 0.25)), NONE, NONE, NONE, DOWN },

		// The ray's tip (0, 2) against where it enters B; a moving ray reaches 1 further.
		{ "ray-ray", RAY, RAY, 1, NONE, NONE, NONE, NONE, Vector2() },
		{ "ray-segment", RAY, SEG, 1.75, one(Vector2(0, 2), Vector2(0, 1.75)), one(Vector2(0, 2), Vector2(0, 2)), NONE,
			one(Vector2(0, 3), Vector2(0, 2.5)), UP },
		{ "ray-circle", RAY, CIRCLE, 2.75, one(Vector2(0, 2), Vector2(0, 1.75)), one(Vector2(0, 2), Vector2(0, 2)), NONE,
			one(Vector2(0, 3), Vector2(0, 2.5)), UP },
		{ "ray-rectangle", RAY, RECT, 2.75, one(Vector2(0, 2), Vector2(0, 1.75)), one(Vector2(0, 2), Vector2(0, 2)), NONE,
			one(Vector2(0, 3), Vector2(0, 2.5)), UP },
		{ "ray-capsule", RAY, CAPSULE, 3.25, one(Vector2(0, 2), Vector2(0, 1.75)), one(Vector2(0, 2), Vector2(0, 2)), NONE,
			one(Vector2(0, 3), Vector2(0, 2.5)), UP },
		{ "ray-convex", RAY, CONVEX, 2.75, one(Vector2(0, 2), Vector2(0, 1.75)), one(Vector2(0, 2), Vector2(0, 2)), NONE,
			one(Vector2(0, 3), Vector2(0, 2.5)), UP },
		{ "ray-concave", RAY, CONCAVE, 1.75, one(Vector2(0, 2), Vector2(0, 1.75)), one(Vector2(0, 2), Vector2(0, 2)), NONE,
			one(Vector2(0, 3), Vector2(0, 2.5)), UP },

		// Separating axes.
		{ "segment-segment", VSEG, SEG, 0.75, one(Vector2(0, 1), Vector2(0, 0.75)), one(Vector2(0, 1), Vector2(0, 1)), NONE,
			one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "segment-circle", SEG, CIRCLE, 0.75, one(Vector2(0, 0), Vector2(0, -0.25)), one(Vector2(0, 0), Vector2(0, 0)), NONE,
			one(Vector2(0, 1), Vector2(0, 0.5)), UP },
		// Two edges: the middle two of the four end points, each with its projection on the other edge.
		{ "segment-rectangle", SEG, RECT, 0.75, two(Vector2(1, 0), Vector2(1, -0.25), Vector2(-1, 0), Vector2(-1, -0.25)), TOUCH_ONLY, NONE,
			two(Vector2(1, 1), Vector2(1, 0.5), Vector2(-1, 1), Vector2(-1, 0.5)), UP },
		{ "segment-capsule", SEG, CAPSULE, 1.25, one(Vector2(0, 0), Vector2(0, -0.25)), one(Vector2(0, 0), Vector2(0, 0)), NONE,
			one(Vector2(0, 1), Vector2(0, 0.5)), UP },
		{ "segment-convex", SEG, CONVEX, 0.75, two(Vector2(1, 0), Vector2(1, -0.25), Vector2(-1, 0), Vector2(-1, -0.25)), TOUCH_ONLY, NONE,
			two(Vector2(1, 1), Vector2(1, 0.5), Vector2(-1, 1), Vector2(-1, 0.5)), UP },
		{ "circle-circle", CIRCLE, CIRCLE, 1.75, one(Vector2(0, 1), Vector2(0, 0.75)), one(Vector2(0, 1), Vector2(0, 1)), NONE,
			one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "circle-rectangle", CIRCLE, RECT, 1.75, one(Vector2(0, 1), Vector2(0, 0.75)), one(Vector2(0, 1), Vector2(0, 1)), NONE,
			one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "circle-capsule", CIRCLE, CAPSULE, 2.25, one(Vector2(0, 1), Vector2(0, 0.75)), one(Vector2(0, 1), Vector2(0, 1)), NONE,
			one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "circle-convex", CIRCLE, CONVEX, 1.75, one(Vector2(0, 1), Vector2(0, 0.75)), one(Vector2(0, 1), Vector2(0, 1)), NONE,
			one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "rectangle-rectangle", RECT, RECT, 1.75, two(Vector2(1, 1), Vector2(1, 0.75), Vector2(-1, 1), Vector2(-1, 0.75)), TOUCH_ONLY, NONE,
			two(Vector2(1, 2), Vector2(1, 1.5), Vector2(-1, 2), Vector2(-1, 1.5)), UP },
		{ "rectangle-capsule", RECT, CAPSULE, 2.25, one(Vector2(0, 1), Vector2(0, 0.75)), one(Vector2(0, 1), Vector2(0, 1)), NONE,
			one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "rectangle-convex", RECT, CONVEX, 1.75, two(Vector2(1, 1), Vector2(1, 0.75), Vector2(-1, 1), Vector2(-1, 0.75)), TOUCH_ONLY, NONE,
			two(Vector2(1, 2), Vector2(1, 1.5), Vector2(-1, 2), Vector2(-1, 1.5)), UP },
		{ "capsule-capsule", CAPSULE, CAPSULE, 2.75, one(Vector2(0, 1.5), Vector2(0, 1.25)), one(Vector2(0, 1.5), Vector2(0, 1.5)), NONE,
			one(Vector2(0, 2.5), Vector2(0, 2)), UP },
		{ "capsule-convex", CAPSULE, CONVEX, 2.25, one(Vector2(0, 1.5), Vector2(0, 1.25)), one(Vector2(0, 1.5), Vector2(0, 1.5)), NONE,
			one(Vector2(0, 2.5), Vector2(0, 2)), UP },
		{ "convex-convex", CONVEX, CONVEX, 1.75, two(Vector2(1, 1), Vector2(1, 0.75), Vector2(-1, 1), Vector2(-1, 0.75)), TOUCH_ONLY, NONE,
			two(Vector2(1, 2), Vector2(1, 1.5), Vector2(-1, 2), Vector2(-1, 1.5)), UP },

		// Against a concave floor. Touching does not count: the floor's box must overlap the shape's strictly.
		{ "segment-concave", VSEG, CONCAVE, 0.75, one(Vector2(0, 1), Vector2(0, 0.75)), NONE, NONE, one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "circle-concave", CIRCLE, CONCAVE, 0.75, one(Vector2(0, 1), Vector2(0, 0.75)), NONE, NONE, one(Vector2(0, 2), Vector2(0, 1.5)), UP },
		{ "rectangle-concave", RECT, CONCAVE, 0.75, two(Vector2(-1, 1), Vector2(-1, 0.75), Vector2(1, 1), Vector2(1, 0.75)), NONE, NONE,
			two(Vector2(-1, 2), Vector2(-1, 1.5), Vector2(1, 2), Vector2(1, 1.5)), UP },
		{ "capsule-concave", CAPSULE, CONCAVE, 1.25, one(Vector2(0, 1.5), Vector2(0, 1.25)), NONE, NONE, one(Vector2(0, 2.5), Vector2(0, 2)), UP },
		{ "convex-concave", CONVEX, CONCAVE, 0.75, two(Vector2(-1, 1), Vector2(-1, 0.75), Vector2(1, 1), Vector2(1, 0.75)), NONE, NONE,
			two(Vector2(-1, 2), Vector2(-1, 1.5), Vector2(1, 2), Vector2(1, 1.5)), UP },
		{ "concave-concave", CONCAVE, CONCAVE, 0, NONE, NONE, NONE, NONE, Vector2() },
	};
	// clang-format on

	struct Variant4 {
		const char *name;
		real_t b_offset;
		Vector2 motion;
		const Expect Row::*expect;
	};
	const Variant4 variants[] = {
		{ "overlap", 0, Vector2(), &Row::overlap },
		{ "touching", 0.25, Vector2(), &Row::touching },
		{ "apart", 0.75, Vector2(), &Row::apart },
		{ "motion", 0.75, Vector2(0, 1), &Row::motion },
	};

	for (const Row &row : rows) {
		for (const Variant4 &v : variants) {
			SCOPED_TRACE(std::string(row.name) + " " + v.name);
			const Expect &expect = row.*(v.expect);
			// B sits below A, except under a line, whose solid side is below: there B comes from above.
			const real_t away = row.a == LINE ? -v.b_offset : v.b_offset;
			Transform2D xa(Shapes::rotation(row.a), Vector2());
			Transform2D xb(Shapes::rotation(row.b), Vector2(0, row.b_overlap_y + away));

			Contacts contacts;
			bool collided = CollisionSolver2DSW::solve(shapes.get(row.a), xa, v.motion, shapes.get(row.b), xb, Vector2(), collect, &contacts);
			ASSERT_EQ(collided, expect.collided);
			ASSERT_EQ(contacts.size(), expect.contacts.size()) << describe(contacts);
			for (size_t i = 0; i < contacts.size(); i++) {
				EXPECT_TRUE(contacts[i].first.is_equal_approx(expect.contacts[i].first)) << describe(contacts);
				EXPECT_TRUE(contacts[i].second.is_equal_approx(expect.contacts[i].second)) << describe(contacts);
				Vector2 n = contacts[i].second - contacts[i].first;
				if (n.length() > 0.01) {
					EXPECT_TRUE(n.normalized().is_equal_approx(row.normal));
				}
			}

			// Asked only whether they collide, every kind answers the same.
			EXPECT_EQ(CollisionSolver2DSW::solve(shapes.get(row.a), xa, v.motion, shapes.get(row.b), xb, Vector2(), nullptr, nullptr), collided);

			// Given the other way round, the same contacts come back mirrored (in either order).
			Contacts reversed;
			bool rev = CollisionSolver2DSW::solve(shapes.get(row.b), xb, Vector2(), shapes.get(row.a), xa, v.motion, collect, &reversed);
			EXPECT_EQ(rev, collided);
			ASSERT_EQ(reversed.size(), contacts.size()) << describe(reversed);
			for (const std::pair<Vector2, Vector2> &c : contacts) {
				bool found = false;
				for (const std::pair<Vector2, Vector2> &r : reversed) {
					found = found || (r.first.is_equal_approx(c.second) && r.second.is_equal_approx(c.first));
				}
				EXPECT_TRUE(found) << describe(reversed);
			}
		}
	}
}

TEST(CollisionSolver2DSW, WorkedExamples) {
	CircleShape2DSW circle;
	circle.set_data(1.0);
	Contacts contacts;
	// Centres 1.5 apart: one pair, 0.5 apart on the centre line.
	ASSERT_TRUE(CollisionSolver2DSW::solve(&circle, Transform2D(), Vector2(), &circle, Transform2D(0, Vector2(1.5, 0)), Vector2(), collect, &contacts));
	ASSERT_EQ(contacts.size(), 1u);
	EXPECT_TRUE(contacts[0].first.is_equal_approx(Vector2(1, 0)));
	EXPECT_TRUE(contacts[0].second.is_equal_approx(Vector2(0.5, 0)));

	RectangleShape2DSW half;
	half.set_data(Vector2(0.5, 0.5));
	contacts.clear();
	ASSERT_TRUE(CollisionSolver2DSW::solve(&half, Transform2D(), Vector2(), &half, Transform2D(0, Vector2(0.9, 0.5)), Vector2(), collect, &contacts));
	ASSERT_EQ(contacts.size(), 2u);
	EXPECT_TRUE(contacts[0].first.is_equal_approx(Vector2(0.5, 0)));
	EXPECT_TRUE(contacts[0].second.is_equal_approx(Vector2(0.4, 0)));
	EXPECT_TRUE(contacts[1].first.is_equal_approx(Vector2(0.5, 0.5)));
	EXPECT_TRUE(contacts[1].second.is_equal_approx(Vector2(0.4, 0.5)));

	// A rotated box on a floor: its lowest corner only.
	RectangleShape2DSW box;
	box.set_data(Vector2(1, 1));
	RectangleShape2DSW floor;
	floor.set_data(Vector2(10, 1));
	contacts.clear();
	const real_t r = Math::sqrt(real_t(2));
	ASSERT_TRUE(CollisionSolver2DSW::solve(&box, Transform2D(Math_PI / 4, Vector2(0, 0)), Vector2(), &floor, Transform2D(0, Vector2(0, r + 0.9)),
			Vector2(), collect, &contacts));
	ASSERT_EQ(contacts.size(), 1u);
	EXPECT_TRUE(contacts[0].first.is_equal_approx(Vector2(0, r)));
	EXPECT_TRUE(contacts[0].second.is_equal_approx(Vector2(0, r - 0.1)));
}

TEST(CollisionSolver2DSW, SeparatingAxisMemory) {
	RectangleShape2DSW a;
	a.set_data(Vector2(1, 1));
	Vector2 sep;
	// Apart along x: the axis that separated is kept and tried first next time.
	EXPECT_FALSE(CollisionSolver2DSW::solve(&a, Transform2D(), Vector2(), &a, Transform2D(0, Vector2(3, 0)), Vector2(), nullptr, nullptr, &sep));
	EXPECT_TRUE(sep.is_equal_approx(Vector2(1, 0)));
	// Once they touch with contacts asked for, the memory is cleared.
	Contacts contacts;
	EXPECT_TRUE(CollisionSolver2DSW::solve(&a, Transform2D(), Vector2(), &a, Transform2D(0, Vector2(1.5, 0)), Vector2(), collect, &contacts, &sep));
	EXPECT_EQ(sep, Vector2());

	// A ray that misses remembers its own direction.
	RayShape2DSW ray;
	Dictionary rd;
	rd["length"] = 1.0;
	rd["slips_on_slope"] = false;
	ray.set_data(rd);
	sep = Vector2();
	EXPECT_FALSE(CollisionSolver2DSW::solve(&ray, Transform2D(Math_PI / 2, Vector2()), Vector2(), &a, Transform2D(0, Vector2(0, 5)), Vector2(), nullptr,
			nullptr, &sep));
	EXPECT_TRUE(sep.is_equal_approx(Vector2(-1, 0)));
}

TEST(CollisionSolver2DSW, MarginsGrowTheShapes) {
	CircleShape2DSW c;
	c.set_data(1.0);
	RectangleShape2DSW r;
	r.set_data(Vector2(1, 1));
	// A gap of 0.2 closes with margins of 0.15 each, and the contacts sit on the grown surfaces.
	Contacts contacts;
	EXPECT_FALSE(CollisionSolver2DSW::solve(&c, Transform2D(), Vector2(), &r, Transform2D(0, Vector2(0, 2.2)), Vector2(), nullptr, nullptr));
	ASSERT_TRUE(CollisionSolver2DSW::solve(&c, Transform2D(), Vector2(), &r, Transform2D(0, Vector2(0, 2.2)), Vector2(), collect, &contacts, nullptr,
			0.15, 0.15));
	ASSERT_EQ(contacts.size(), 1u);
	EXPECT_TRUE(contacts[0].first.is_equal_approx(Vector2(0, 1.15)));
	EXPECT_TRUE(contacts[0].second.is_equal_approx(Vector2(0, 1.05)));
}

TEST(CollisionSolver2DSW, SlipperyRaysPushAlongTheSlopeNormal) {
	RayShape2DSW ray;
	Dictionary rd;
	rd["length"] = 2.0;
	rd["slips_on_slope"] = true;
	ray.set_data(rd);
	SegmentShape2DSW slope;
	slope.set_data(Rect2(Vector2(-5, 5), Vector2(5, -5))); // falls to the left, 45 degrees, through (0, 0)
	Contacts contacts;
	ASSERT_TRUE(CollisionSolver2DSW::solve(&ray, Transform2D(0, Vector2(0, -1)), Vector2(), &slope, Transform2D(), Vector2(), collect, &contacts));
	ASSERT_EQ(contacts.size(), 1u);
	// The tip (0, 1) is pushed back along the slope's normal by the depth it went in (1).
	const real_t h = Math::sqrt(real_t(0.5));
	EXPECT_TRUE(contacts[0].first.is_equal_approx(Vector2(0, 1)));
	EXPECT_TRUE(contacts[0].second.is_equal_approx(Vector2(0, 1) + Vector2(-h, -h)));
}

TEST(CollisionSolver2DSW, SeparatingAxisTestRefusesLinesAndConcaveShapes) {
	LineShape2DSW line;
	Array ld;
	ld.push_back(Vector2(0, -1));
	ld.push_back(0.0);
	line.set_data(ld);
	ConcavePolygonShape2DSW concave;
	CircleShape2DSW circle;
	circle.set_data(1.0);
	struct Case {
		const Shape2DSW *a, *b;
		const char *message;
	};
	const Case cases[] = {
		{ &line, &circle, "Condition ' type_A == Physics2DServer::SHAPE_LINE ' is true. returned: false" },
		{ &concave, &circle, "Condition ' p_shape_A->is_concave() ' is true. returned: false" },
		{ &circle, &line, "Condition ' type_B == Physics2DServer::SHAPE_LINE ' is true. returned: false" },
		{ &circle, &concave, "Condition ' p_shape_B->is_concave() ' is true. returned: false" },
	};
	for (const Case &c : cases) {
		ErrorCapture errors;
		EXPECT_FALSE(sat_2d_calculate_penetration(c.a, Transform2D(), Vector2(), c.b, Transform2D(), Vector2(), nullptr, nullptr));
		EXPECT_EQ(errors.message(), c.message);
	}
}
