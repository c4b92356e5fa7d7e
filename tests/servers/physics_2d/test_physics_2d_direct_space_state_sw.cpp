// Direct space queries: points, rays, shape overlaps, cast motion, contact
// gathering and rest info, with their filters, their script forms, and when
// the state may be had at all.
#include "servers/physics_2d/physics_2d_direct_space_state_sw.h"

#include "tests/servers/physics_2d/physics_2d_test_server.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct World {
	Physics2DTestServer t;
	RID box_shape, circle_shape;
	RID wall; // static rectangle (±10, ±10) at (100, 0)
	RID ball; // rigid circle of radius 10 at (0, 100), moving
	RID zone; // area (±20, ±20) at (-100, 0)
	Physics2DDirectSpaceState *dss = nullptr;
	Object *wall_node; // what the wall's instance id names
	ObjectID wall_id;

	World() {
		wall_node = memnew(Object);
		wall_id = wall_node->get_instance_id();
		t.set_world_gravity(0);
		box_shape = t.rectangle(Vector2(10, 10));
		circle_shape = t.circle(10);
		wall = t.body(Physics2DServer::BODY_MODE_STATIC, box_shape, Vector2(100, 0));
		t.server->body_attach_object_instance_id(wall, wall_id);
		t.server->body_set_shape_metadata(wall, 0, "wall");
		ball = t.body(Physics2DServer::BODY_MODE_RIGID, circle_shape, Vector2(0, 100));
		t.server->body_set_state(ball, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(3, 0));
		t.server->body_set_state(ball, Physics2DServer::BODY_STATE_ANGULAR_VELOCITY, 2.0);
		zone = t.area(t.rectangle(Vector2(20, 20)), Vector2(-100, 0));
		t.server->area_set_collision_layer(zone, 2);
		t.server->sync();
		dss = t.server->space_get_direct_state(t.space);
	}
	~World() {
		t.server->end_sync();
		memdelete(wall_node);
	}

	Ref<Physics2DShapeQueryParameters> query(RID p_shape, const Vector2 &p_at, const Vector2 &p_motion = Vector2()) {
		Ref<Physics2DShapeQueryParameters> q;
		q.instance();
		q->set_shape_rid(p_shape);
		q->set_transform(Transform2D(0, p_at));
		q->set_motion(p_motion);
		return q;
	}
};

} // namespace

TEST(Physics2DDirectSpaceStateSW, Points) {
	World w;
	ASSERT_NE(w.dss, nullptr);
	Physics2DDirectSpaceState::ShapeResult r[4];
	// The box holds its left edge but not its right one.
	EXPECT_EQ(w.dss->intersect_point(Vector2(90, 0), r, 4), 1);
	EXPECT_EQ(r[0].rid, w.wall);
	EXPECT_EQ(r[0].collider_id, w.wall_id);
	EXPECT_EQ(r[0].collider, w.wall_node);
	EXPECT_EQ(String(r[0].metadata), "wall");
	EXPECT_EQ(w.dss->intersect_point(Vector2(110, 0), r, 4), 0);

	// Areas only when asked for, and only in the layers asked for.
	EXPECT_EQ(w.dss->intersect_point(Vector2(-100, 0), r, 4), 0);
	EXPECT_EQ(w.dss->intersect_point(Vector2(-100, 0), r, 4, Set<RID>(), 0x7FFFFFFF, true, true), 1);
	EXPECT_EQ(w.dss->intersect_point(Vector2(-100, 0), r, 4, Set<RID>(), 1, true, true), 0);

	Set<RID> exclude;
	exclude.insert(w.wall);
	EXPECT_EQ(w.dss->intersect_point(Vector2(95, 0), r, 4, exclude), 0);
	EXPECT_EQ(w.dss->intersect_point(Vector2(95, 0), r, 0), 0);

	// On a canvas: only objects of that canvas.
	w.t.server->body_attach_canvas_instance_id(w.wall, 33);
	EXPECT_EQ(w.dss->intersect_point_on_canvas(Vector2(95, 0), 33, r, 4), 1);
	EXPECT_EQ(w.dss->intersect_point_on_canvas(Vector2(95, 0), 34, r, 4), 0);

	Array found = w.dss->_intersect_point(Vector2(95, 0), 32, Array(), 0x7FFFFFFF, true, false);
	ASSERT_EQ(found.size(), 1);
	Dictionary d = found[0];
	EXPECT_EQ(RID(d["rid"]), w.wall);
	EXPECT_EQ(int(d["shape"]), 0);
	EXPECT_EQ(int64_t(d["collider_id"]), w.wall_id);
	EXPECT_EQ(d["collider"].operator Object *(), w.wall_node);
}

TEST(Physics2DDirectSpaceStateSW, ScriptResultCountsAreCapped) {
	// A script's count sized the result buffer up front: two billion ran the process out of memory,
	// and the pair count doubled past the int range.
	World w;
	const int huge = 2000000000;
	EXPECT_EQ(w.dss->_intersect_point(Vector2(95, 0), huge, Array(), 0x7FFFFFFF, true, false).size(), 1);
	EXPECT_EQ(w.dss->_intersect_point_on_canvas(Vector2(95, 0), 0, huge, Array(), 0x7FFFFFFF, true, false).size(), 1);
	EXPECT_EQ(w.dss->_intersect_shape(w.query(w.box_shape, Vector2(95, 0)), huge).size(), 1);
	EXPECT_EQ(w.dss->_collide_shape(w.query(w.box_shape, Vector2(95, 0)), huge).size() % 2, 0);
	EXPECT_FALSE(w.dss->_collide_shape(w.query(w.box_shape, Vector2(95, 0)), huge).empty());
}

TEST(Physics2DDirectSpaceStateSW, Rays) {
	World w;
	Physics2DDirectSpaceState::RayResult r;
	ASSERT_TRUE(w.dss->intersect_ray(Vector2(0, 0), Vector2(200, 0), r));
	EXPECT_TRUE(r.position.is_equal_approx(Vector2(90, 0)));
	EXPECT_TRUE(r.normal.is_equal_approx(Vector2(-1, 0)));
	EXPECT_EQ(r.rid, w.wall);
	EXPECT_EQ(r.shape, 0);
	EXPECT_EQ(String(r.metadata), "wall");

	// The nearest hit wins; a ray starting inside a circle does not see that circle.
	ASSERT_TRUE(w.dss->intersect_ray(Vector2(0, 50), Vector2(0, 150), r));
	EXPECT_EQ(r.rid, w.ball);
	EXPECT_TRUE(r.position.is_equal_approx(Vector2(0, 90)));
	EXPECT_FALSE(w.dss->intersect_ray(Vector2(0, 100), Vector2(0, 150), r));

	Set<RID> exclude;
	exclude.insert(w.wall);
	EXPECT_FALSE(w.dss->intersect_ray(Vector2(0, 0), Vector2(200, 0), r, exclude));
	EXPECT_TRUE(w.dss->intersect_ray(Vector2(0, 0), Vector2(-200, 0), r, Set<RID>(), 0x7FFFFFFF, false, true));
	EXPECT_EQ(r.rid, w.zone);

	Dictionary d = w.dss->_intersect_ray(Vector2(0, 0), Vector2(200, 0), Array(), 0x7FFFFFFF, true, false);
	for (const char *key : { "position", "normal", "collider_id", "collider", "shape", "rid", "metadata" }) {
		EXPECT_TRUE(d.has(key)) << key;
	}
	EXPECT_TRUE(w.dss->_intersect_ray(Vector2(0, 0), Vector2(0, -200), Array(), 0x7FFFFFFF, true, false).empty());

	// Rays that never end are refused, not walked forever.
	ErrorCapture errors;
	const float inf = std::numeric_limits<float>::infinity();
	EXPECT_FALSE(w.dss->intersect_ray(Vector2(0, 0), Vector2(inf, 0), r));
	EXPECT_FALSE(w.dss->intersect_ray(Vector2(std::numeric_limits<float>::quiet_NaN(), 0), Vector2(1, 0), r));
	EXPECT_EQ(errors.count(), 2u);
}

TEST(Physics2DDirectSpaceStateSW, ShapeOverlapsAndSweeps) {
	World w;
	Physics2DDirectSpaceState::ShapeResult r[4];
	// Nothing at the start, the wall along the motion.
	EXPECT_EQ(w.dss->intersect_shape(w.box_shape, Transform2D(0, Vector2(50, 0)), Vector2(), 0, r, 4), 0);
	EXPECT_EQ(w.dss->intersect_shape(w.box_shape, Transform2D(0, Vector2(50, 0)), Vector2(40, 0), 0, r, 4), 1);
	EXPECT_EQ(r[0].rid, w.wall);
	// A margin reaches what is within it.
	EXPECT_EQ(w.dss->intersect_shape(w.box_shape, Transform2D(0, Vector2(78, 0)), Vector2(), 0, r, 4), 0);
	EXPECT_EQ(w.dss->intersect_shape(w.box_shape, Transform2D(0, Vector2(78, 0)), Vector2(), 3, r, 4), 1);

	// The box at x = 50 moving 100 right meets the wall after 30: safe and unsafe bracket 0.3.
	real_t safe = -1, unsafe = -1;
	ASSERT_TRUE(w.dss->cast_motion(w.box_shape, Transform2D(0, Vector2(50, 0)), Vector2(100, 0), 0, safe, unsafe));
	EXPECT_LE(safe, 0.3);
	EXPECT_GE(unsafe, 0.3);
	EXPECT_NEAR(unsafe - safe, 1.0 / 256, 1e-6);
	// Nothing in the way: the whole motion is safe.
	ASSERT_TRUE(w.dss->cast_motion(w.box_shape, Transform2D(0, Vector2(50, -100)), Vector2(100, 0), 0, safe, unsafe));
	EXPECT_EQ(safe, 1);
	EXPECT_EQ(unsafe, 1);
	// Already overlapping: no answer.
	safe = unsafe = -1;
	EXPECT_FALSE(w.dss->cast_motion(w.box_shape, Transform2D(0, Vector2(95, 0)), Vector2(100, 0), 0, safe, unsafe));
	EXPECT_EQ(safe, -1);
	// A motion that never ends is refused, not answered "all of it is safe".
	{
		ErrorCapture refused;
		const real_t inf = std::numeric_limits<real_t>::infinity();
		EXPECT_FALSE(w.dss->cast_motion(w.box_shape, Transform2D(0, Vector2(50, -100)), Vector2(inf, 0), 0, safe, unsafe));
		EXPECT_FALSE(w.dss->cast_motion(w.box_shape, Transform2D(0, Vector2(50, -100)), Vector2(100, 0),
				std::numeric_limits<real_t>::quiet_NaN(), safe, unsafe));
		EXPECT_EQ(refused.count(), 2u);
		EXPECT_EQ(safe, -1);
		EXPECT_TRUE(w.dss->_cast_motion(w.query(w.box_shape, Vector2(50, -100), Vector2(0, inf))).empty());
	}

	Array fractions = w.dss->_cast_motion(w.query(w.box_shape, Vector2(50, 0), Vector2(100, 0)));
	ASSERT_EQ(fractions.size(), 2);
	EXPECT_TRUE(w.dss->_cast_motion(w.query(w.box_shape, Vector2(95, 0), Vector2(100, 0))).empty());
	ErrorCapture errors;
	EXPECT_TRUE(w.dss->_cast_motion(Ref<Physics2DShapeQueryParameters>()).empty());
	EXPECT_EQ(errors.message(), "Condition ' !p_shape_query.is_valid() ' is true. returned: Array()");
	errors.clear();
	EXPECT_TRUE(w.dss->_get_rest_info(Ref<Physics2DShapeQueryParameters>()).empty());
	EXPECT_EQ(errors.message(), "Condition ' !p_shape_query.is_valid() ' is true. returned: Dictionary()");
	errors.clear();
	EXPECT_EQ(w.dss->intersect_shape(RID(), Transform2D(), Vector2(), 0, r, 4), 0);
	EXPECT_EQ(errors.message(), "Condition ' !shape ' is true. returned: 0");
}

TEST(Physics2DDirectSpaceStateSW, ContactsAndRestInfo) {
	World w;
	Vector2 pts[8];
	int count = 0;
	// A box sunk 2 into the wall's left face: two pairs on that face.
	ASSERT_TRUE(w.dss->collide_shape(w.box_shape, Transform2D(0, Vector2(82, 0)), Vector2(), 0, pts, 4, count));
	ASSERT_EQ(count, 2);
	for (int i = 0; i < count; i++) {
		EXPECT_FLOAT_EQ(pts[i * 2].x, 92); // on the query box
		EXPECT_FLOAT_EQ(pts[i * 2 + 1].x, 90); // on the wall
	}
	EXPECT_FALSE(w.dss->collide_shape(w.box_shape, Transform2D(0, Vector2(60, 0)), Vector2(), 0, pts, 4, count));
	Array arr = w.dss->_collide_shape(w.query(w.box_shape, Vector2(82, 0)), 32);
	EXPECT_EQ(arr.size(), 4);

	Physics2DDirectSpaceState::ShapeRestInfo info;
	ASSERT_TRUE(w.dss->rest_info(w.box_shape, Transform2D(0, Vector2(81, 5)), Vector2(), 0, &info));
	EXPECT_EQ(info.rid, w.wall);
	EXPECT_TRUE(info.normal.is_equal_approx(Vector2(-1, 0)));
	EXPECT_FLOAT_EQ(info.point.x, 90);
	EXPECT_EQ(info.linear_velocity, Vector2());

	// Against the moving ball: its velocity at the contact point, spin included.
	ASSERT_TRUE(w.dss->rest_info(w.box_shape, Transform2D(0, Vector2(0, 81)), Vector2(), 0, &info));
	EXPECT_EQ(info.rid, w.ball);
	Vector2 rel = info.point - Vector2(0, 100);
	EXPECT_TRUE(info.linear_velocity.is_equal_approx(Vector2(3, 0) + Vector2(-2 * rel.y, 2 * rel.x)));

	// Against an area: no velocity.
	Ref<Physics2DShapeQueryParameters> q = w.query(w.box_shape, Vector2(-75, 0));
	q->set_collide_with_areas(true);
	q->set_collide_with_bodies(false);
	q->set_collision_layer(2);
	Dictionary d = w.dss->_get_rest_info(q);
	ASSERT_FALSE(d.empty());
	EXPECT_EQ(RID(d["rid"]), w.zone);
	EXPECT_EQ(Vector2(d["linear_velocity"]), Vector2());
	for (const char *key : { "point", "normal", "rid", "collider_id", "shape", "linear_velocity", "metadata" }) {
		EXPECT_TRUE(d.has(key)) << key;
	}
}

TEST(Physics2DDirectSpaceStateSW, OnlyWhileTheSpaceMayBeRead) {
	Physics2DTestServer t;
	EXPECT_NE(t.server->space_get_direct_state(t.space), nullptr);
	// A threaded server hands it out only between sync and end_sync.
	t.server->set_using_threads(true);
	{
		ErrorCapture errors;
		EXPECT_EQ(t.server->space_get_direct_state(t.space), nullptr);
		EXPECT_EQ(errors.message(), "Method/Function Failed, returning: __null");
	}
	t.server->sync();
	EXPECT_NE(t.server->space_get_direct_state(t.space), nullptr);
	t.server->end_sync();
	t.server->set_using_threads(false);
}

TEST(Physics2DShapeQueryParameters, Properties) {
	Physics2DTestServer t;
	Ref<Physics2DShapeQueryParameters> q;
	q.instance();
	EXPECT_EQ(q->get_collision_layer(), 0x7FFFFFFFu);
	EXPECT_TRUE(q->is_collide_with_bodies_enabled());
	EXPECT_FALSE(q->is_collide_with_areas_enabled());
	RID a = t.server->body_create();
	Array ex;
	ex.push_back(a);
	q->set_exclude(ex);
	EXPECT_EQ(q->get_exclude().size(), 1);
	EXPECT_EQ(RID(q->get_exclude()[0]), a);
	ErrorCapture errors;
	q->set_shape(nullptr);
	EXPECT_EQ(errors.message(), "Parameter ' p_shape ' is null.");
}
