// Pin, groove and damped-spring joints: creation and parameters through the
// server, what each holds together when stepped, and the joints that have
// nothing to act on (immovable or freed bodies).
#include "servers/physics_2d/joints_2d_sw.h"

#include "servers/physics_2d/body_2d_sw.h"
#include "tests/servers/physics_2d/physics_2d_test_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {
// The length of one step, so that an expected speed can be written as gravity times a number of
// steps times DT.
constexpr real_t DT = Physics2DTestServer::STEP;
} // namespace

// No step is taken here: the bodies only give the joints something to refer to, and each check
// concerns what the server stores, reports or refuses.
TEST(Joints2DSW, CreationAndParameters) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID a = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2());
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(50, 0));
	// The creation is wrapped in a function so that it runs inside the loop, after ErrorCapture is
	// in place. Called while the table is being built, it would raise its error before anything
	// listened.
	struct Refusal {
		const char *name;
		std::function<RID()> create;
		const char *message;
	};
	for (const Refusal &r : { Refusal{ "pin without A", [&] { return s->pin_joint_create(Vector2(), RID(), b); }, "Condition ' !A ' is true. returned: RID()" },
				 Refusal{ "groove without B", [&] { return s->groove_joint_create(Vector2(), Vector2(1, 0), Vector2(), a, RID()); },
						 "Condition ' !B ' is true. returned: RID()" },
				 Refusal{ "spring without B", [&] { return s->damped_spring_joint_create(Vector2(), Vector2(), a, RID()); },
						 "Condition ' !B ' is true. returned: RID()" } }) {
		SCOPED_TRACE(r.name);
		ErrorCapture errors;
		EXPECT_FALSE(r.create().is_valid());
		EXPECT_EQ(errors.message(), r.message);
	}

	// The second body of a pin may be left out, while the refusal above shows that the first may
	// not.
	RID pin = s->pin_joint_create(Vector2(0, -20), a);
	RID groove = s->groove_joint_create(Vector2(0, 0), Vector2(100, 0), Vector2(50, 0), a, b);
	// The anchors are the two bodies' origins, (0, 0) and (50, 0), which gives the 50 read back
	// below.
	RID spring = s->damped_spring_joint_create(Vector2(), Vector2(50, 0), a, b);
	EXPECT_EQ(s->joint_get_type(pin), Physics2DServer::JOINT_PIN);
	EXPECT_EQ(s->joint_get_type(groove), Physics2DServer::JOINT_GROOVE);
	EXPECT_EQ(s->joint_get_type(spring), Physics2DServer::JOINT_DAMPED_SPRING);

	EXPECT_EQ(s->joint_get_param(pin, Physics2DServer::JOINT_PARAM_BIAS), 0);
	// The default force limit is close to the largest float, so in practice there is none until
	// one is set.
	EXPECT_FLOAT_EQ(s->joint_get_param(pin, Physics2DServer::JOINT_PARAM_MAX_FORCE), 3.40282e38);
	s->joint_set_param(pin, Physics2DServer::JOINT_PARAM_MAX_BIAS, 7);
	EXPECT_EQ(s->joint_get_param(pin, Physics2DServer::JOINT_PARAM_MAX_BIAS), 7);
	s->pin_joint_set_param(pin, Physics2DServer::PIN_JOINT_SOFTNESS, 0.5);
	// Exact comparison works because 0.5, like the other values read back here, has an exact
	// binary form.
	EXPECT_EQ(s->pin_joint_get_param(pin, Physics2DServer::PIN_JOINT_SOFTNESS), 0.5);

	// The rest length is the distance between the anchors at creation.
	EXPECT_EQ(s->damped_string_joint_get_param(spring, Physics2DServer::DAMPED_STRING_REST_LENGTH), 50);
	EXPECT_EQ(s->damped_string_joint_get_param(spring, Physics2DServer::DAMPED_STRING_STIFFNESS), 20);
	EXPECT_EQ(s->damped_string_joint_get_param(spring, Physics2DServer::DAMPED_STRING_DAMPING), 1.5);
	s->damped_string_joint_set_param(spring, Physics2DServer::DAMPED_STRING_STIFFNESS, 5);
	EXPECT_EQ(s->damped_string_joint_get_param(spring, Physics2DServer::DAMPED_STRING_STIFFNESS), 5);

	// Calls that don't fit the joint. A setter only reports the error; the getter also returns 0,
	// and asking an unknown handle about disabled collisions yields true.
	struct Wrong {
		std::function<void()> call;
		const char *message;
	};
	for (const Wrong &w : { Wrong{ [&] { s->pin_joint_set_param(groove, Physics2DServer::PIN_JOINT_SOFTNESS, 1); },
									"Condition ' j->get_type() != JOINT_PIN ' is true." },
				 Wrong{ [&] { s->pin_joint_get_param(spring, Physics2DServer::PIN_JOINT_SOFTNESS); },
						 "Condition ' j->get_type() != JOINT_PIN ' is true. returned: 0" },
				 Wrong{ [&] { s->damped_string_joint_set_param(pin, Physics2DServer::DAMPED_STRING_DAMPING, 1); },
						 "Condition ' j->get_type() != JOINT_DAMPED_SPRING ' is true." },
				 Wrong{ [&] { s->damped_string_joint_set_param(RID(), Physics2DServer::DAMPED_STRING_DAMPING, 1); }, "Condition ' !j ' is true." },
				 Wrong{ [&] { s->joint_is_disabled_collisions_between_bodies(RID()); }, "Condition ' !joint ' is true. returned: true" } }) {
		ErrorCapture errors;
		w.call();
		EXPECT_EQ(errors.message(), w.message);
	}

	// Disabling collisions between the bodies adds exceptions both ways; enabling removes them.
	EXPECT_TRUE(s->joint_is_disabled_collisions_between_bodies(spring));
	List<RID> exceptions;
	// The flag already reads true on a fresh joint, but the bodies' exception lists change only
	// through the explicit call below.
	s->body_get_collision_exceptions(a, &exceptions);
	EXPECT_TRUE(exceptions.empty()); // not by creation alone
	s->joint_disable_collisions_between_bodies(spring, true);
	s->body_get_collision_exceptions(b, &exceptions);
	ASSERT_EQ(exceptions.size(), 1);
	EXPECT_EQ(exceptions.front()->get(), a);
	s->joint_disable_collisions_between_bodies(spring, false);
	EXPECT_FALSE(s->joint_is_disabled_collisions_between_bodies(spring));
	// The list still holds a from the query on b, so it is emptied first and the check speaks for
	// the new query alone.
	exceptions.clear();
	s->body_get_collision_exceptions(a, &exceptions);
	EXPECT_TRUE(exceptions.empty());
}

// A two-link chain hung from a static body. The half extents of 20 put link at x 0 to 40 and end
// at 40 to 80, so the pins at x = 0 and x = 40 sit exactly on the links' ends.
TEST(Joints2DSW, APinBetweenTwoBodiesHoldsTheirAnchorsTogether) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID top = t.body(Physics2DServer::BODY_MODE_STATIC, t.rectangle(Vector2(5, 5)), Vector2(0, 0));
	RID link = t.body(Physics2DServer::BODY_MODE_RIGID, t.rectangle(Vector2(20, 2)), Vector2(20, 0));
	RID end = t.body(Physics2DServer::BODY_MODE_RIGID, t.rectangle(Vector2(20, 2)), Vector2(60, 0));
	RID p1 = s->pin_joint_create(Vector2(0, 0), top, link);
	RID p2 = s->pin_joint_create(Vector2(40, 0), link, end);
	// The link overlaps the static box and touches its neighbour at x = 40. Without these calls,
	// contacts would push apart what the pins hold together.
	s->joint_disable_collisions_between_bodies(p1, true);
	s->joint_disable_collisions_between_bodies(p2, true);
	real_t worst = 0;
	for (int i = 0; i < 240; i++) {
		t.step();
		// The shared anchor of link and end, as each body carries it.
		Vector2 on_link = t.xform(link).xform(Vector2(20, 0));
		Vector2 on_end = t.xform(end).xform(Vector2(-20, 0));
		worst = MAX(worst, on_link.distance_to(on_end));
		// The first pin is at the world origin, so the length of this point is directly its
		// distance from the pin.
		worst = MAX(worst, t.xform(link).xform(Vector2(-20, 0)).length());
	}
	EXPECT_LT(worst, 1.5);
	EXPECT_GT(t.pos(end).y, 30); // it swung down
}

TEST(Joints2DSW, AGrooveKeepsTheAnchorOnItsSegment) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID rail = t.body(Physics2DServer::BODY_MODE_STATIC, RID(), Vector2());
	// At x = 0 the groove is at y = 25, so the slider starts on it. The rail has no shape, which
	// leaves the joint as the only thing that can hold the slider.
	RID slider = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(0, 25));
	// A sloping groove from (-100, 0) to (100, 50): the slider slides down it and stops at the end.
	s->groove_joint_create(Vector2(-100, 0), Vector2(100, 50), Vector2(0, 25), rail, slider);
	real_t worst = 0;
	for (int i = 0; i < 300; i++) {
		t.step();
		Vector2 p = t.pos(slider);
		// Distance from the groove's line.
		Vector2 dir = Vector2(200, 50).normalized();
		// The cross product with a unit vector is the perpendicular distance. For the start (0,
		// 25), rel is (100, 25), parallel to (200, 50), and the result is 0.
		Vector2 rel = p - Vector2(-100, 0);
		worst = MAX(worst, Math::abs(rel.cross(dir)));
	}
	EXPECT_LT(worst, 2.0);
	EXPECT_NEAR(t.pos(slider).x, 100, 3);
	EXPECT_NEAR(t.pos(slider).y, 50, 3);
}

// Each run builds its own server, so the two differ in nothing but the bias.
TEST(Joints2DSW, GrooveBiasIsIgnored) {
	auto run = [](real_t p_bias) {
		Physics2DTestServer t;
		Physics2DServerSW *s = t.server;
		RID rail = t.body(Physics2DServer::BODY_MODE_STATIC, RID(), Vector2());
		// The slider starts 10 off the groove at y = 0, which gives a bias an error to act on if
		// it counted.
		RID slider = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(0, 10));
		RID g = s->groove_joint_create(Vector2(-100, 0), Vector2(100, 0), Vector2(0, 10), rail, slider);
		s->joint_set_param(g, Physics2DServer::JOINT_PARAM_BIAS, p_bias);
		t.step(60);
		return t.xform(slider);
	};
	Transform2D a = run(0);
	Transform2D b = run(0.9);
	// Comparing bytes rather than using a tolerance makes even a rounding difference fail.
	EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);
}

TEST(Joints2DSW, ADampedSpringPullsTowardsItsRestLength) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	t.set_world_gravity(0);
	RID a = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(0, 0));
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(100, 0));
	RID spring = s->damped_spring_joint_create(Vector2(0, 0), Vector2(100, 0), a, b);
	// Created 100 long and then given a rest length of 50, the spring starts stretched. Equal
	// bodies each move 25 inwards, to about x = 25 and x = 75.
	s->damped_string_joint_set_param(spring, Physics2DServer::DAMPED_STRING_REST_LENGTH, 50);
	s->joint_disable_collisions_between_bodies(spring, true);
	t.step(600);
	EXPECT_NEAR(t.pos(a).distance_to(t.pos(b)), 50, 1);
	// Symmetric: the middle stays put.
	EXPECT_NEAR((t.pos(a) + t.pos(b)).x / 2, 50, 0.01);

	// Without stiffness nothing pulls, and nothing breaks.
	s->damped_string_joint_set_param(spring, Physics2DServer::DAMPED_STRING_STIFFNESS, 0);
	// This stretches the spring far beyond its rest length, so any remaining pull would show as b
	// leaving x = 200.
	s->body_set_state(b, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(200, 0)));
	t.step(60);
	EXPECT_TRUE(std::isfinite(t.pos(b).x));
	EXPECT_NEAR(t.pos(b).x, 200, 1);
}

TEST(Joints2DSW, SpringVelocityCoefficient) {
	// Two unit masses without inertia, anchors at their origins: k = 2.
	Body2DSW a, b;
	a.set_state(Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(0, 0)));
	b.set_state(Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(50, 0)));
	{
		// The inner block ends the joint's life before the bodies', so a's constraint map can be
		// checked afterwards.
		DampedSpringJoint2DSW spring(Vector2(0, 0), Vector2(50, 0), &a, &b);
		EXPECT_EQ(spring.get_param(Physics2DServer::DAMPED_STRING_REST_LENGTH), 50);
		ASSERT_TRUE(spring.setup(DT));
		// The exponent is damping times k times the step: 1.5 * 2 / 60 = 0.05. The step length
		// reaches the joint through setup(), which therefore comes first.
		EXPECT_NEAR(spring.get_velocity_coefficient(), 1 - std::exp(-0.05), 1e-6);
	}
	EXPECT_TRUE(a.get_constraint_map().empty()); // the joint let go when it went
}

// Static and kinematic bodies don't yield to impulses, so these joints have no movable mass to
// divide by.
TEST(Joints2DSW, JointsWithNothingToMoveDoNothing) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID s1 = t.body(Physics2DServer::BODY_MODE_STATIC, t.circle(5), Vector2(0, 0));
	RID s2 = t.body(Physics2DServer::BODY_MODE_STATIC, t.circle(5), Vector2(100, 0));
	RID k = t.body(Physics2DServer::BODY_MODE_KINEMATIC, t.circle(5), Vector2(0, 100));
	RID k2 = t.body(Physics2DServer::BODY_MODE_KINEMATIC, t.circle(5), Vector2(100, 100));
	s->pin_joint_create(Vector2(50, 0), s1, s2);
	s->pin_joint_create(Vector2(50, 0), s1);
	s->groove_joint_create(Vector2(0, 0), Vector2(100, 0), Vector2(100, 0), s1, s2);
	s->damped_spring_joint_create(Vector2(0, 100), Vector2(100, 100), k, k2);
	// Reached through the moving kinematic body, so the step sets these up.
	s->pin_joint_create(Vector2(0, 50), k, s1);
	s->groove_joint_create(Vector2(0, 100), Vector2(100, 100), Vector2(100, 0), k, s2);
	s->body_set_state(k, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(0, 120)));
	// Capturing starts after the joints are made, so the count covers the stepping alone.
	ErrorCapture errors;
	t.step(10);
	EXPECT_EQ(errors.count(), 0u); // no singular matrix reported, no division by zero
	// Exact equality is intended: an immovable body must not shift at all, even though k has moved
	// away from its joints.
	EXPECT_EQ(t.pos(s2), Vector2(100, 0));
	EXPECT_EQ(t.pos(k2), Vector2(100, 100));
	EXPECT_TRUE(std::isfinite(t.pos(k).y));
}

TEST(Joints2DSW, AJointOfAFreedBodyLetsGo) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID a = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(0, 0));
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(30, 0));
	RID anchor = t.body(Physics2DServer::BODY_MODE_STATIC, RID(), Vector2(0, 0));
	RID pin = s->pin_joint_create(Vector2(15, 0), a, b);
	// Here the body to be freed is the joint's first one, while pin and spring lose their second,
	// so both sides are covered.
	RID hold = s->pin_joint_create(Vector2(0, 0), anchor, a);
	RID spring = s->damped_spring_joint_create(Vector2(0, 0), Vector2(30, 0), a, b);
	t.step(5);
	s->free(b);
	s->free(anchor);
	// The joints stay valid handles, hold nothing, and a falls freely.
	t.step(60);
	EXPECT_EQ(s->joint_get_type(pin), Physics2DServer::JOINT_PIN);
	EXPECT_EQ(s->joint_get_type(spring), Physics2DServer::JOINT_DAMPED_SPRING);
	real_t fallen = t.pos(a).y;
	t.step();
	// 61 is the 60 steps after the bodies went plus the one just taken. The slack is six steps'
	// worth of gravity, far too little for a body still held near rest to pass.
	EXPECT_NEAR(t.velocity(a).y, 98 * 61 * DT, 98 * 6 * DT); // falling since the bodies went, not held
	EXPECT_GT(t.pos(a).y, fallen);
	// The joints are freed after their bodies, so their removal has to cope with partners that are
	// already gone; the last step shows that the space still runs.
	s->free(pin);
	s->free(hold);
	s->free(spring);
	t.step();
}
