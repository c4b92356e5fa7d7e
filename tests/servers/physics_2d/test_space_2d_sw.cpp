// Body motion tests and ray separation: free motion, stopping at what is in the
// way, recovery out of overlaps, one-way shapes, infinite inertia, ray shapes.
#include "servers/physics_2d/space_2d_sw.h"

#include "tests/servers/physics_2d/physics_2d_test_server.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A static floor whose top is y = 0, and a 10 × 10 box body that does not fall.
struct Ground {
	Physics2DTestServer t;
	RID floor;
	RID box_shape;
	RID body;

	explicit Ground(const Vector2 &p_body_pos) {
		t.set_world_gravity(0);
		floor = t.body(Physics2DServer::BODY_MODE_STATIC, t.rectangle(Vector2(100, 5)), Vector2(0, 5));
		t.server->body_attach_object_instance_id(floor, 3);
		t.server->body_set_shape_metadata(floor, 0, 7);
		box_shape = t.rectangle(Vector2(5, 5));
		body = t.body(Physics2DServer::BODY_MODE_KINEMATIC, box_shape, p_body_pos);
	}

	bool test(const Vector2 &p_from, const Vector2 &p_motion, Physics2DServer::MotionResult &r, real_t p_margin = 0.08, bool p_infinite = true) {
		return t.server->body_test_motion(body, Transform2D(0, p_from), p_motion, p_infinite, p_margin, &r);
	}
};

} // namespace

TEST(Space2DSW, MotionThatMeetsNothing) {
	Ground g(Vector2(0, -50));
	Physics2DServer::MotionResult r;
	EXPECT_FALSE(g.test(Vector2(0, -50), Vector2(0, 20), r));
	EXPECT_EQ(r.motion, Vector2(0, 20));
	EXPECT_EQ(r.remainder, Vector2());
	EXPECT_EQ(r.collider_id, 0);
	// The test never moves the body.
	EXPECT_EQ(g.t.pos(g.body), Vector2(0, -50));
}

TEST(Space2DSW, MotionStopsAtWhatIsInTheWay) {
	Ground g(Vector2(0, -50));
	g.t.server->body_set_state(g.floor, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2());
	Physics2DServer::MotionResult r;
	// From 15 above the floor, 30 down: stopped after half, from wherever the body is now.
	ASSERT_TRUE(g.test(Vector2(0, -20), Vector2(0, 30), r));
	EXPECT_NEAR(r.motion.y, 15, 0.15);
	EXPECT_NEAR(r.motion.y + r.remainder.y, 30, 1e-4);
	EXPECT_EQ(r.motion.x, 0);
	EXPECT_TRUE(r.collision_normal.is_equal_approx(Vector2(0, -1)));
	EXPECT_NEAR(r.collision_point.y, 0, 1e-4);
	EXPECT_EQ(r.collider, g.floor);
	EXPECT_EQ(r.collider_id, 3);
	EXPECT_EQ(r.collider_shape, 0);
	EXPECT_EQ(r.collision_local_shape, 0);
	EXPECT_EQ(int(r.collider_metadata), 7);
	EXPECT_EQ(r.collider_velocity, Vector2());
}

TEST(Space2DSW, RecoveryPushesOutOfOverlapsFirst) {
	Ground g(Vector2(0, -3)); // 2 into the floor
	Physics2DServer::MotionResult r;
	// Four rounds, each moving by 0.4 of every stored pair (two pairs here): 2.08 × (1 - 0.2⁴).
	EXPECT_FALSE(g.test(Vector2(0, -3), Vector2(1, 0), r));
	EXPECT_FLOAT_EQ(r.motion.x, 1);
	EXPECT_NEAR(r.motion.y, -2.08 * (1 - 0.0016), 0.002);
	EXPECT_EQ(r.remainder, Vector2());

	// Without motion the margin does not reach: no recovery, only the rest contact within the margin.
	Ground h(Vector2(0, -5.05));
	EXPECT_TRUE(h.test(Vector2(0, -5.05), Vector2(), r));
	EXPECT_EQ(r.motion, Vector2());
	EXPECT_TRUE(r.collision_normal.is_equal_approx(Vector2(0, -1)));
	// With motion the same margin pushes it out a little.
	h.test(Vector2(0, -5.05), Vector2(0.5, 0), r);
	EXPECT_LT(r.motion.y, -0.01);
}

TEST(Space2DSW, OneWayShapesHoldFromOneSideOnly) {
	Physics2DTestServer t;
	t.set_world_gravity(0);
	RID platform = t.body(Physics2DServer::BODY_MODE_STATIC, t.rectangle(Vector2(50, 5)), Vector2(0, 0));
	t.server->body_set_shape_as_one_way_collision(platform, 0, true, 1);
	RID body = t.body(Physics2DServer::BODY_MODE_KINEMATIC, t.rectangle(Vector2(5, 5)), Vector2(0, 2));
	Physics2DServer::MotionResult r;
	// Inside the platform, going up (against its y axis): neither stuck nor stopped.
	EXPECT_FALSE(t.server->body_test_motion(body, Transform2D(0, Vector2(0, 2)), Vector2(0, -30), true, 0.08, &r));
	EXPECT_TRUE(r.motion.is_equal_approx(Vector2(0, -30)));
	// From above, coming down: it lands.
	EXPECT_TRUE(t.server->body_test_motion(body, Transform2D(0, Vector2(0, -20)), Vector2(0, 30), true, 0.08, &r));
	EXPECT_NEAR(r.motion.y, 10, 0.2);
	EXPECT_EQ(r.collider, platform);
}

TEST(Space2DSW, InfiniteInertiaIgnoresRigidBodies) {
	Physics2DTestServer t;
	t.set_world_gravity(0);
	t.body(Physics2DServer::BODY_MODE_RIGID, t.rectangle(Vector2(5, 5)), Vector2(30, 0));
	RID body = t.body(Physics2DServer::BODY_MODE_KINEMATIC, t.rectangle(Vector2(5, 5)), Vector2(0, 0));
	Physics2DServer::MotionResult r;
	EXPECT_FALSE(t.server->body_test_motion(body, Transform2D(), Vector2(40, 0), true, 0.08, &r));
	EXPECT_TRUE(t.server->body_test_motion(body, Transform2D(), Vector2(40, 0), false, 0.08, &r));
	EXPECT_NEAR(r.motion.x, 20, 0.2);

	// A body made only of a ray shape has nothing to move when rays are left out.
	RID feeler = t.body(Physics2DServer::BODY_MODE_KINEMATIC, t.ray(10), Vector2(0, -100));
	EXPECT_FALSE(t.server->body_test_motion(feeler, Transform2D(0, Vector2(0, -100)), Vector2(0, 200), true, 0.08, &r));
	EXPECT_EQ(r.motion, Vector2(0, 200));
}

TEST(Space2DSW, RaySeparation) {
	Ground g(Vector2(300, -50)); // its box out of the way
	Physics2DServerSW *s = g.t.server;
	RID legs = s->body_create();
	s->body_set_mode(legs, Physics2DServer::BODY_MODE_KINEMATIC);
	RID ray = g.t.ray(10);
	s->body_add_shape(legs, ray, Transform2D(0, Vector2(-5, 0)));
	s->body_add_shape(legs, ray, Transform2D(0, Vector2(5, 0)));
	s->body_add_shape(legs, g.box_shape, Transform2D(0, Vector2(0, -20))); // not a ray: not tested
	s->body_set_state(legs, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(0, -8)));
	s->body_set_space(legs, g.t.space);

	// Both rays 2 into the floor. With room for one result only the first counts, for the push too.
	Physics2DServer::SeparationResult results[2];
	Vector2 recover;
	int n = s->body_test_ray_separation(legs, Transform2D(0, Vector2(0, -8)), true, recover, results, 1, 0);
	ASSERT_EQ(n, 1);
	EXPECT_EQ(results[0].collision_local_shape, 0);
	EXPECT_NEAR(results[0].collision_depth, 2, 1e-4);
	EXPECT_TRUE(results[0].collision_normal.is_equal_approx(Vector2(0, -1)));
	EXPECT_NEAR(results[0].collision_point.y, 0, 1e-4);
	EXPECT_EQ(results[0].collider, g.floor);
	EXPECT_EQ(results[0].collider_id, 3);
	EXPECT_NEAR(recover.y, -2 * (1 - 0.6 * 0.6 * 0.6 * 0.6), 1e-3); // 0.4 of the depth a round, four rounds

	n = s->body_test_ray_separation(legs, Transform2D(0, Vector2(0, -8)), true, recover, results, 2, 0);
	ASSERT_EQ(n, 2);
	EXPECT_NEAR(recover.y, -2 * (1 - 0.2 * 0.2 * 0.2 * 0.2), 1e-3);

	// Nowhere near: nothing, and no push.
	n = s->body_test_ray_separation(legs, Transform2D(0, Vector2(0, -100)), true, recover, results, 2, 0);
	EXPECT_EQ(n, 0);
	EXPECT_EQ(recover, Vector2());
}

TEST(Space2DSW, NonFiniteMotionIsRefusedNotFree) {
	// Without the refusal the broad phase found nothing and the test answered "free to move by
	// infinity", which a character controller then applies.
	Ground g(Vector2(0, -50));
	const real_t inf = std::numeric_limits<real_t>::infinity();
	const real_t nan = std::numeric_limits<real_t>::quiet_NaN();
	struct Case {
		const char *name;
		Transform2D from;
		Vector2 motion;
		real_t margin;
	};
	const Case cases[] = {
		{ "infinite motion", Transform2D(0, Vector2(0, -50)), Vector2(inf, 0), 0.08 },
		{ "NaN motion", Transform2D(0, Vector2(0, -50)), Vector2(0, nan), 0.08 },
		{ "infinite start", Transform2D(0, Vector2(-inf, -50)), Vector2(0, 20), 0.08 },
		{ "NaN margin", Transform2D(0, Vector2(0, -50)), Vector2(0, 20), nan },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Physics2DServer::MotionResult r;
		r.motion = Vector2(1, 1);
		ErrorCapture errors;
		EXPECT_FALSE(g.t.server->body_test_motion(g.body, c.from, c.motion, true, c.margin, &r));
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), "Condition ' !finite ' is true. returned: false");
		EXPECT_EQ(r.motion, Vector2());
		EXPECT_EQ(r.remainder, Vector2());
	}

	Vector2 recover(1, 1);
	Physics2DServer::SeparationResult results[1];
	ErrorCapture errors;
	EXPECT_EQ(g.t.server->body_test_ray_separation(g.body, Transform2D(0, Vector2(nan, 0)), true, recover, results, 1, 0.08), 0);
	EXPECT_EQ(errors.message(), "Condition ' !finite ' is true. returned: 0");
	EXPECT_EQ(recover, Vector2());
}
