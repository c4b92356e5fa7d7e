// The server interface: missing objects, parameters, modes and states, forces,
// computed inertia, force integration, areas and their monitors, layers,
// exceptions, one-way shapes, contact reports, freeing, and the bindings.
#include "servers/physics_2d/physics_2d_server_sw.h"

#include "core/class_db.h"
#include "tests/servers/physics_2d/physics_2d_test_receiver.h"
#include "tests/servers/physics_2d/physics_2d_test_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {
// Length of one server step in seconds. Expected velocities below are written as acceleration ×
// DT, so they follow the step length instead of fixing 1/60.
constexpr real_t DT = Physics2DTestServer::STEP;
} // namespace

// Each table entry makes one bad call, and the loop demands exactly one error report with exactly
// the expected text. The text quotes the server's source condition, so renaming a checked variable
// such as body or p_value there changes the message and fails this test.
TEST(Physics2DServerSW, MissingObjectsReportTheirCondition) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	const RID nothing;
	// The lambdas capture by reference, so the server, s and nothing must outlive the table; all
	// of them are locals of the same test.
	struct Case {
		const char *name;
		std::function<void()> call;
		const char *message;
	};
	// All rows but the last pass an empty RID. The last creates a real body and gives it mass 0,
	// which lands on the p_value <= 0 boundary. The "__null" in the direct space state row is how
	// GCC and Clang spell NULL, so that text depends on the compiler.
	const Case cases[] = {
		{ "body", [&] { s->body_set_param(nothing, Physics2DServer::BODY_PARAM_MASS, 2); }, "Condition ' !body ' is true." },
		{ "body getter", [&] { s->body_get_mode(nothing); }, "Condition ' !body ' is true. returned: BODY_MODE_STATIC" },
		{ "area", [&] { s->area_set_transform(nothing, Transform2D()); }, "Condition ' !area ' is true." },
		{ "shape", [&] { s->shape_set_data(nothing, 1.0); }, "Condition ' !shape ' is true." },
		{ "space", [&] { s->space_set_param(nothing, Physics2DServer::SPACE_PARAM_CONTACT_RECYCLE_RADIUS, 1); }, "Condition ' !space ' is true." },
		{ "direct space state", [&] { s->space_get_direct_state(nothing); }, "Condition ' !space ' is true. returned: __null" },
		{ "joint", [&] { s->joint_get_param(nothing, Physics2DServer::JOINT_PARAM_BIAS); }, "Condition ' !joint ' is true. returned: -1" },
		{ "joint type", [&] { s->joint_get_type(nothing); }, "Condition ' !joint ' is true. returned: JOINT_PIN" },
		{ "free", [&] { s->free(nothing); }, "Method/Function Failed." },
		{ "motion test", [&] { s->body_test_motion(nothing, Transform2D(), Vector2(), true); }, "Condition ' !body ' is true. returned: false" },
		{ "mass", [&] { s->body_set_param(t.body(Physics2DServer::BODY_MODE_RIGID, RID(), Vector2()), Physics2DServer::BODY_PARAM_MASS, 0); },
				"Condition ' p_value <= 0 ' is true." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new capture for each case starts the count from zero, so a second report from the same
		// call cannot hide among those of earlier cases.
		ErrorCapture errors;
		c.call();
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), c.message);
	}

	// This body exists but has been given no space, so the motion test passes its !body check and
	// must stop at the next one, before it needs a space to query.
	RID loose = s->body_create();
	ErrorCapture errors;
	EXPECT_FALSE(s->body_test_motion(loose, Transform2D(), Vector2(1, 0), true));
	EXPECT_EQ(errors.message(), "Condition ' !body->get_space() ' is true. returned: false");

	// Freeing what does not exist is reported by the method the caller used, not a helper behind it.
	ErrorCapture free_errors;
	s->free(nothing);
	ASSERT_EQ(free_errors.count(), 1u);
	// Checks the function name in the report as well as the text: the same message raised in an
	// inner helper would match above and still fail here.
	EXPECT_EQ(free_errors.reports[0].function, "free");
}

// Reads values before anything has set them, then writes and reads back. Other tests lean on these
// defaults, for example that a new body may not sleep and that its layer and mask are both 1.
TEST(Physics2DServerSW, DefaultsAndParameters) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID b = s->body_create();
	EXPECT_EQ(s->body_get_mode(b), Physics2DServer::BODY_MODE_RIGID);
	EXPECT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_MASS), 1);
	EXPECT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_FRICTION), 1);
	EXPECT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_BOUNCE), 0);
	// -1 is not a damping strength but the mark for using the areas' damping, which
	// GravityAndDamping exercises.
	EXPECT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_LINEAR_DAMP), -1);
	EXPECT_EQ(s->body_get_collision_layer(b), 1u);
	EXPECT_EQ(s->body_get_collision_mask(b), 1u);
	EXPECT_FALSE(bool(s->body_get_state(b, Physics2DServer::BODY_STATE_CAN_SLEEP)));
	EXPECT_FALSE(bool(s->body_get_state(b, Physics2DServer::BODY_STATE_SLEEPING)));

	struct SpaceCase {
		Physics2DServer::SpaceParameter param;
		real_t value;
	};
	// Each default is checked, doubled and read again, for example 1.5 becomes 3. Doubling gives a
	// value different from the default, so a setter that ignored the parameter would be caught.
	// The parameter number is printed on failure because all cases share the same lines.
	for (const SpaceCase &c : { SpaceCase{ Physics2DServer::SPACE_PARAM_CONTACT_RECYCLE_RADIUS, 1.0 },
				 SpaceCase{ Physics2DServer::SPACE_PARAM_CONTACT_MAX_SEPARATION, 1.5 },
				 SpaceCase{ Physics2DServer::SPACE_PARAM_BODY_MAX_ALLOWED_PENETRATION, 0.3 },
				 SpaceCase{ Physics2DServer::SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD, 2.0 },
				 SpaceCase{ Physics2DServer::SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD, 0.13962634 },
				 SpaceCase{ Physics2DServer::SPACE_PARAM_BODY_TIME_TO_SLEEP, 0.5 },
				 SpaceCase{ Physics2DServer::SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS, 0.2 },
				 SpaceCase{ Physics2DServer::SPACE_PARAM_TEST_MOTION_MIN_CONTACT_DEPTH, 0.005 } }) {
		EXPECT_FLOAT_EQ(s->space_get_param(t.space, c.param), c.value) << int(c.param);
		s->space_set_param(t.space, c.param, c.value * 2);
		EXPECT_FLOAT_EQ(s->space_get_param(t.space, c.param), c.value * 2) << int(c.param);
	}

	// A new area's defaults; a space's RID stands for its default area.
	RID a = s->area_create();
	// A new area starts with gravity 9.80665 along (0, -1), while the test space's own area reads
	// 98 below. Tests that add an area therefore set its gravity and direction themselves.
	EXPECT_FLOAT_EQ(real_t(s->area_get_param(a, Physics2DServer::AREA_PARAM_GRAVITY)), 9.80665);
	EXPECT_EQ(Vector2(s->area_get_param(a, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR)), Vector2(0, -1));
	EXPECT_FLOAT_EQ(real_t(s->area_get_param(a, Physics2DServer::AREA_PARAM_LINEAR_DAMP)), 0.1);
	EXPECT_FLOAT_EQ(real_t(s->area_get_param(a, Physics2DServer::AREA_PARAM_ANGULAR_DAMP)), 1.0);
	EXPECT_EQ(int(s->area_get_param(a, Physics2DServer::AREA_PARAM_PRIORITY)), 0);
	EXPECT_FLOAT_EQ(real_t(s->area_get_param(t.space, Physics2DServer::AREA_PARAM_GRAVITY)), 98);
	// The priority is a whole number: 2.7 comes back as 2, cut off and not rounded to 3.
	s->area_set_param(a, Physics2DServer::AREA_PARAM_PRIORITY, 2.7);
	EXPECT_EQ(int(s->area_get_param(a, Physics2DServer::AREA_PARAM_PRIORITY)), 2);
}

// Follows one body through changes of shape, user value and mode. Computed inertia is read only
// after a step, while a user value can be read back at once.
TEST(Physics2DServerSW, InertiaComesFromTheEnabledShapes) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	t.set_world_gravity(0);
	RID circle = t.circle(10);
	// Half extents of 10 give a 20 × 20 box of area 400, the same as the bounding box of the
	// circle of radius 10. Equal areas make the mass split below exactly half and half.
	RID box = t.rectangle(Vector2(10, 10)); // its box has the circle's area

	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, circle, Vector2());
	s->body_set_param(b, Physics2DServer::BODY_PARAM_MASS, 2);
	t.step();
	// The circle counts as mass × radius²: 2 × 10² = 200.
	EXPECT_FLOAT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_INERTIA), 200);

	// Two shapes share the mass by box area; the offset shape adds share × distance².
	s->body_add_shape(b, box, Transform2D(0, Vector2(30, 0)));
	t.step();
	// Each shape gets mass 1. The circle gives 1 × 10² = 100. The box gives (20² + 20²) / 12,
	// about 66.7, plus 30² = 900 for its offset, so the total is about 1066.7.
	EXPECT_NEAR(s->body_get_param(b, Physics2DServer::BODY_PARAM_INERTIA), 100 + (800.0 / 12 + 900), 0.01);
	// A disabled shape takes no share of the mass, so the circle carries all of it again and the
	// result returns to 200.
	s->body_set_shape_disabled(b, 1, true);
	t.step();
	EXPECT_FLOAT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_INERTIA), 200);

	// A user inertia wins until set back to 0.
	s->body_set_param(b, Physics2DServer::BODY_PARAM_INERTIA, 50);
	EXPECT_FLOAT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_INERTIA), 50);
	// The step gives the server a chance to recompute, which must not overwrite the user's 50.
	t.step();
	EXPECT_FLOAT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_INERTIA), 50);
	s->body_set_param(b, Physics2DServer::BODY_PARAM_INERTIA, 0);
	t.step();
	EXPECT_FLOAT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_INERTIA), 200);

	// Shapes without area (a zero-length ray) share the mass equally instead of dividing by zero.
	RID r = t.body(Physics2DServer::BODY_MODE_RIGID, t.ray(0), Vector2(500, 0));
	// The torque makes the step use the body's inertia of 0. Dividing 10 by it would give an
	// infinite spin, and the finite checks below would then fail.
	s->body_add_torque(r, 10);
	t.step(3);
	EXPECT_EQ(s->body_get_param(r, Physics2DServer::BODY_PARAM_INERTIA), 0);
	EXPECT_TRUE(std::isfinite(t.xform(r).get_rotation()));
	EXPECT_TRUE(std::isfinite(t.pos(r).y));

	// Static and character bodies do not turn.
	s->body_set_mode(b, Physics2DServer::BODY_MODE_CHARACTER);
	t.step();
	EXPECT_EQ(s->body_get_param(b, Physics2DServer::BODY_PARAM_INERTIA), 0);
}

// Mass 2 and a fixed inertia of 4 keep the impulse results exact, so they are compared with plain
// equality. Impulses change the velocity at once, without a step; forces are stored and act only
// when the server steps.
TEST(Physics2DServerSW, ForcesAndImpulses) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	t.set_world_gravity(0);
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(10), Vector2());
	s->body_set_param(b, Physics2DServer::BODY_PARAM_MASS, 2);
	s->body_set_param(b, Physics2DServer::BODY_PARAM_INERTIA, 4);

	s->body_apply_central_impulse(b, Vector2(10, 0));
	EXPECT_EQ(t.velocity(b), Vector2(5, 0));
	// The offset comes first, then the impulse. The linear part adds 4 / 2 = 2 to the 5 from
	// before, and the turning part gives -8 / 4 = -2.
	s->body_apply_impulse(b, Vector2(0, 2), Vector2(4, 0)); // offset × impulse = -8
	EXPECT_EQ(t.velocity(b), Vector2(7, 0));
	EXPECT_EQ(real_t(s->body_get_state(b, Physics2DServer::BODY_STATE_ANGULAR_VELOCITY)), -2);
	// 8 / 4 = 2 cancels the -2 exactly, which leaves the body without spin for the torque check
	// further down.
	s->body_apply_torque_impulse(b, 8);
	EXPECT_EQ(real_t(s->body_get_state(b, Physics2DServer::BODY_STATE_ANGULAR_VELOCITY)), 0);

	// Replaces only the part of the velocity that lies along the given axis. (7, 0) has nothing
	// along y, so it becomes (7, -3); the next call swaps the 7 along x for 1 and keeps the -3.
	s->body_set_axis_velocity(b, Vector2(0, -3));
	EXPECT_EQ(t.velocity(b), Vector2(7, -3));
	s->body_set_axis_velocity(b, Vector2(1, 0));
	EXPECT_EQ(t.velocity(b), Vector2(1, -3));

	// Forces accumulate until cleared, and act through the step.
	s->body_add_central_force(b, Vector2(60, 0));
	s->body_add_force(b, Vector2(0, 1), Vector2(60, 0)); // torque -60
	EXPECT_EQ(s->body_get_applied_force(b), Vector2(120, 0));
	EXPECT_EQ(s->body_get_applied_torque(b), -60);
	// Clears the velocity left by the impulses, so what is measured after the step comes from the
	// stored forces alone.
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2());
	t.step();
	// 120 / 2 = 60 units per second squared over 1/60 s gives a speed of 1. The expected value has
	// no damping term, so the test space must not damp for this to hold.
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(120 / 2.0 * DT, 0)));
	EXPECT_NEAR(real_t(s->body_get_state(b, Physics2DServer::BODY_STATE_ANGULAR_VELOCITY)), -60 / 4.0 * DT, 1e-5);
	// Nothing is applied between the two steps: the stored force acts again and doubles the speed.
	t.step();
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(2 * 120 / 2.0 * DT, 0)));
	// Forces stay until they are set to zero, so both are cleared here before checking that the
	// velocity no longer changes.
	s->body_set_applied_force(b, Vector2());
	s->body_set_applied_torque(b, 0);
	Vector2 v = t.velocity(b);
	t.step();
	EXPECT_TRUE(t.velocity(b).is_equal_approx(v));
}

// Each check sets the whole velocity first, so the expected result holds one step of gravity and
// damping and nothing left over from earlier checks.
TEST(Physics2DServerSW, GravityAndDamping) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(10), Vector2());
	s->body_set_param(b, Physics2DServer::BODY_PARAM_MASS, 2);
	t.step();
	// The body's mass is 2, yet the speed gained is 98 × DT: gravity is an acceleration and mass
	// drops out.
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(0, 98 * DT)));
	t.step();
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(0, 2 * 98 * DT)));

	// Linear damp 60 at 60 steps a second wipes the previous velocity each step.
	s->body_set_param(b, Physics2DServer::BODY_PARAM_LINEAR_DAMP, 60);
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(100, 0));
	t.step();
	// The damping factor is 1 - 60 × DT = 0, which removes the old 100. This step's gravity
	// survives, which shows that damping is applied before the new acceleration is added.
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(0, 98 * DT)));

	// -1 takes the areas' damping; 0 takes none.
	s->area_set_param(t.space, Physics2DServer::AREA_PARAM_LINEAR_DAMP, 3.0);
	s->body_set_param(b, Physics2DServer::BODY_PARAM_LINEAR_DAMP, -1);
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(100, 0));
	t.step();
	// 1 - 3/60 = 0.95, so 100 drops to 95 along x while the gravity just gained is not damped.
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(100 * (1 - 3 * DT), 98 * DT)));
	s->body_set_param(b, Physics2DServer::BODY_PARAM_LINEAR_DAMP, 0);
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(100, 0));
	t.step();
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(100, 98 * DT)));

	// A gravity scale, and forces left out entirely.
	s->body_set_param(b, Physics2DServer::BODY_PARAM_GRAVITY_SCALE, -0.5);
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2());
	t.step();
	// 98 × -0.5 = -49, so a negative scale makes the body rise.
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(0, -49 * DT)));
	s->body_set_omit_force_integration(b, true);
	EXPECT_TRUE(s->body_is_omitting_force_integration(b));
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(5, 5));
	// Three steps with the forces omitted leave (5, 5) exactly as set; neither gravity nor damping
	// touches it.
	t.step(3);
	EXPECT_EQ(t.velocity(b), Vector2(5, 5));
}

// An overlap or changed area setting is given one step to take effect, then the velocity is reset
// and a second step is measured. Without the reset, the first step's gravity would be mixed into
// the result.
TEST(Physics2DServerSW, AreasOverrideGravityByPriority) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2());

	RID replace = t.area(t.rectangle(Vector2(50, 50)), Vector2());
	s->area_set_space_override_mode(replace, Physics2DServer::AREA_SPACE_OVERRIDE_REPLACE);
	// The other area keeps the default priority 0, so this one is handled first and its replace
	// mode cuts off both that area and the space.
	s->area_set_param(replace, Physics2DServer::AREA_PARAM_PRIORITY, 1);
	s->area_set_param(replace, Physics2DServer::AREA_PARAM_GRAVITY, 10);
	s->area_set_param(replace, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR, Vector2(1, 0));
	s->area_set_param(replace, Physics2DServer::AREA_PARAM_LINEAR_DAMP, 0.0);
	RID combine = t.area(t.rectangle(Vector2(50, 50)), Vector2());
	s->area_set_space_override_mode(combine, Physics2DServer::AREA_SPACE_OVERRIDE_COMBINE);
	s->area_set_param(combine, Physics2DServer::AREA_PARAM_GRAVITY, 20);
	s->area_set_param(combine, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));

	t.step(); // the overlaps are found in this step
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2());
	t.step();
	// Only the replacing area (higher priority) acts: no space gravity, no combining area.
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(10 * DT, 0)));

	// Combining with the space instead.
	s->area_set_space_override_mode(replace, Physics2DServer::AREA_SPACE_OVERRIDE_DISABLED);
	t.step();
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2());
	t.step();
	// Both pulls point along positive y and add up: 98 + 20 = 118, or about 1.97 units per second
	// after one step.
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(0, (98 + 20) * DT)));

	// A point of gravity pulls towards it, weakening with distance.
	s->area_set_space_override_mode(combine, Physics2DServer::AREA_SPACE_OVERRIDE_REPLACE);
	s->area_set_param(combine, Physics2DServer::AREA_PARAM_GRAVITY_IS_POINT, true);
	// With the point switched on, the gravity vector is a position and no longer a direction. The
	// area sits at the origin, so its frame and the world's agree here.
	s->area_set_param(combine, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR, Vector2(-10, 0)); // the point, in the area's frame
	s->area_set_param(combine, Physics2DServer::AREA_PARAM_GRAVITY_DISTANCE_SCALE, 0.1);
	t.step();
	s->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2());
	// The body has drifted a little in earlier steps, and the pull depends on where the step
	// begins, so the position is read before stepping.
	Vector2 p = t.pos(b);
	t.step();
	Vector2 to_point = Vector2(-10, 0) - p;
	// The strength is gravity / (distance × scale + 1)². At a distance of 10 that is 20 / (10 ×
	// 0.1 + 1)² = 20 / 4 = 5; the added 1 keeps the divisor from reaching zero at the point
	// itself.
	real_t falloff = to_point.length() * real_t(0.1) + 1;
	real_t strength = 20 / (falloff * falloff);
	EXPECT_TRUE(t.velocity(b).is_equal_approx(to_point.normalized() * strength * DT));
	EXPECT_TRUE(Vector2(s->area_get_param(combine, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR)) == Vector2(-10, 0));
}

TEST(Physics2DServerSW, ModesAndStates) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID k = t.body(Physics2DServer::BODY_MODE_KINEMATIC, t.rectangle(Vector2(5, 5)), Vector2(), 3.1);
	EXPECT_NEAR(t.xform(k).get_rotation(), 3.1, 1e-5); // the first transform applies at once
	// A kinematic body moves to its target within the step, at the velocity that takes it there.
	s->body_set_state(k, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(-3.1, Vector2(6, 0)));
	t.step();
	EXPECT_TRUE(t.velocity(k).is_equal_approx(Vector2(6 / DT, 0)));
	EXPECT_NEAR(real_t(s->body_get_state(k, Physics2DServer::BODY_STATE_ANGULAR_VELOCITY)), -6.2 / DT, 0.01); // not wrapped
	EXPECT_TRUE(t.pos(k).is_equal_approx(Vector2(6, 0)));
	// No new target was set, so the body has arrived and its velocity must fall back to zero
	// instead of staying at 6 / DT.
	t.step();
	EXPECT_EQ(t.velocity(k), Vector2());

	// Static bodies never move, and never wake.
	RID st = t.body(Physics2DServer::BODY_MODE_STATIC, t.circle(1), Vector2(100, 0));
	// The body is given a velocity and told to wake, and still its position must stay exactly the
	// same after a step.
	s->body_set_state(st, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(10, 0));
	s->body_set_state(st, Physics2DServer::BODY_STATE_SLEEPING, false);
	t.step();
	EXPECT_EQ(t.pos(st), Vector2(100, 0));

	// Rigid: sleeping on request zeroes the velocities; can-sleep off wakes it.
	RID r = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(1), Vector2(-100, 0));
	s->body_set_state(r, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(3, 0));
	s->body_set_state(r, Physics2DServer::BODY_STATE_CAN_SLEEP, true);
	// The velocity of 3 was set before this call, so reading zero afterwards shows that falling
	// asleep cleared it.
	s->body_set_state(r, Physics2DServer::BODY_STATE_SLEEPING, true);
	EXPECT_TRUE(t.sleeping(r));
	EXPECT_EQ(t.velocity(r), Vector2());
	// The space still has gravity here, so an unchanged position shows that a sleeping body is not
	// integrated.
	t.step();
	EXPECT_EQ(t.pos(r), Vector2(-100, 0));
	s->body_set_state(r, Physics2DServer::BODY_STATE_CAN_SLEEP, false);
	EXPECT_FALSE(t.sleeping(r));
	// A rigid body's transform is orthonormalised.
	s->body_set_state(r, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(Vector2(2, 0), Vector2(0, 3), Vector2(1, 1)));
	EXPECT_TRUE(t.xform(r).is_equal_approx(Transform2D(0, Vector2(1, 1))));
}

TEST(Physics2DServerSW, IslandsSleepTogether) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	// The floor's top is at y = 0. The lower box spans -20 to 0 and the upper -40 to -20, so the
	// stack begins touching, as does the lone box at x = 200, and nothing has to fall first.
	t.body(Physics2DServer::BODY_MODE_STATIC, t.rectangle(Vector2(500, 10)), Vector2(0, 10));
	RID shape = t.rectangle(Vector2(10, 10));
	RID lower = t.body(Physics2DServer::BODY_MODE_RIGID, shape, Vector2(0, -10));
	RID upper = t.body(Physics2DServer::BODY_MODE_RIGID, shape, Vector2(0, -30));
	RID alone = t.body(Physics2DServer::BODY_MODE_RIGID, shape, Vector2(200, -10));
	// The upper box is left out on purpose: a new body may not sleep until it is told it can.
	for (RID b : { lower, alone }) {
		s->body_set_state(b, Physics2DServer::BODY_STATE_CAN_SLEEP, true);
	}
	// The upper box may not sleep: the lower one, in its island, stays awake with it.
	t.step(120);
	EXPECT_TRUE(t.sleeping(alone));
	EXPECT_FALSE(t.sleeping(lower));
	EXPECT_FALSE(t.sleeping(upper));
	// The stack is the one island left awake. Both it and the lone box rest on the same static
	// floor, so a static body must not join islands, or the lone box could not have slept.
	EXPECT_EQ(s->get_process_info(Physics2DServer::INFO_ISLAND_COUNT), 1);
	EXPECT_EQ(s->get_process_info(Physics2DServer::INFO_ACTIVE_OBJECTS), 2);
	// The pair count includes the sleeping box's pair with the floor: sleep takes a body out of
	// the active count but does not end its pairs.
	EXPECT_EQ(s->get_process_info(Physics2DServer::INFO_COLLISION_PAIRS), 3); // floor-lower, lower-upper, floor-alone
	s->body_set_state(upper, Physics2DServer::BODY_STATE_CAN_SLEEP, true);
	t.step(60);
	EXPECT_TRUE(t.sleeping(lower));
	EXPECT_TRUE(t.sleeping(upper));
	// A push on one wakes the whole island at the next step.
	s->body_apply_central_impulse(upper, Vector2(0, -20));
	// The push reaches only the upper box. The lower one is still asleep here because islands are
	// worked out inside the step.
	EXPECT_TRUE(t.sleeping(lower));
	t.step();
	EXPECT_FALSE(t.sleeping(lower));
	EXPECT_FALSE(t.sleeping(upper));
}

// A step queues the callback and the next step's flush runs it, so counts lag by one step and
// checks that need a call run at least two.
TEST(Physics2DServerSW, ForceIntegrationCallbacks) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	Physics2DTestReceiver *rec = memnew(Physics2DTestReceiver);
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2());
	s->body_set_force_integration_callback(b, rec, "integrate");
	t.step(); // the callback is queued by the step...
	EXPECT_EQ(rec->integrations, 0);
	t.step(); // ...and runs when queries flush
	EXPECT_EQ(rec->integrations, 1);
	EXPECT_FLOAT_EQ(rec->last_step, DT);

	// A custom integrator: forces omitted, the callback alone sets the velocity.
	s->body_set_omit_force_integration(b, true);
	rec->override_velocity = true;
	rec->velocity = Vector2(60, 0);
	// The first of these steps may still run on the old velocity, because the receiver's answer
	// arrives with a flush; the later steps settle on (60, 0). With gravity omitted, y stays 0.
	t.step(3);
	EXPECT_TRUE(t.velocity(b).is_equal_approx(Vector2(60, 0)));

	// Registering again replaces the earlier callback. The two steps queue a call and then deliver
	// it with its user data.
	s->body_set_force_integration_callback(b, rec, "integrate_with_udata", 42);
	t.step(2);
	EXPECT_EQ(int(rec->last_udata), 42);

	// A receiver that is gone drops the callback instead of calling a dead object.
	memdelete(rec);
	t.step(3);
}

TEST(Physics2DServerSW, AreaMonitorsReportEntriesAndExits) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	// Without gravity the body stays where the test puts it, so entries and exits come only from
	// the transforms set below.
	t.set_world_gravity(0);
	Physics2DTestReceiver *rec = memnew(Physics2DTestReceiver);
	RID area = t.area(t.rectangle(Vector2(20, 20)), Vector2());
	s->area_set_monitor_callback(area, rec, "body_inout");

	RID body = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2(-100, 0));
	s->body_add_shape(body, t.circle(3), Transform2D(0, Vector2(10, 0)));
	s->body_attach_object_instance_id(body, 77);
	t.step(2);
	EXPECT_TRUE(rec->body_reports.empty());

	// Into the area: both shapes enter, reported at the next flush.
	s->body_set_state(body, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(0, 0)));
	t.step(2);
	ASSERT_EQ(rec->body_reports.size(), 2u);
	for (int i = 0; i < 2; i++) {
		EXPECT_EQ(rec->body_reports[i].status, Physics2DServer::AREA_BODY_ADDED);
		EXPECT_EQ(rec->body_reports[i].rid, body);
		EXPECT_EQ(rec->body_reports[i].id, 77);
		// The other shape is the index on the body that entered, and the reports come in index
		// order; the area's own shape is 0 both times because it has only one.
		EXPECT_EQ(rec->body_reports[i].other_shape, i);
		EXPECT_EQ(rec->body_reports[i].own_shape, 0);
	}
	// Dropping the entries lets the next size check count exits alone.
	rec->body_reports.clear();

	// Out again: both shapes leave.
	s->body_set_state(body, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(200, 0)));
	t.step(2);
	ASSERT_EQ(rec->body_reports.size(), 2u);
	EXPECT_EQ(rec->body_reports[0].status, Physics2DServer::AREA_BODY_REMOVED);

	// Areas see each other when monitorable, each with its own callback.
	Physics2DTestReceiver *rec2 = memnew(Physics2DTestReceiver);
	// It starts at (100, 100), clear of the first area, so that the overlap begins only after both
	// are monitorable and both callbacks are in place.
	RID other = t.area(t.circle(5), Vector2(100, 100));
	s->area_attach_object_instance_id(other, 99);
	s->area_attach_object_instance_id(area, 98);
	s->area_set_monitorable(other, true);
	s->area_set_monitorable(area, true);
	s->area_set_area_monitor_callback(area, rec, "area_inout");
	s->area_set_area_monitor_callback(other, rec2, "area_inout");
	s->area_set_transform(other, Transform2D(0, Vector2(15, 0)));
	t.step(2);
	ASSERT_EQ(rec->area_reports.size(), 1u);
	EXPECT_EQ(rec->area_reports[0].status, Physics2DServer::AREA_BODY_ADDED);
	// Each receiver hears about the other side: the first gets 99, the id of the small area, and
	// the second gets 98, the id of the large one.
	EXPECT_EQ(rec->area_reports[0].id, 99);
	ASSERT_EQ(rec2->area_reports.size(), 1u);
	EXPECT_EQ(rec2->area_reports[0].id, 98);

	// A receiver may free the area it hears from.
	rec2->free_in_callback = other;
	s->area_set_monitor_callback(other, rec2, "body_inout");
	// The shapes land at x = 15 and x = 25. Only the first overlaps the small circle at 10 to 20,
	// and that entry triggers the free during the flush.
	s->body_set_state(body, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(15, 0)));
	t.step(3);
	// The receiver's stored RID is no longer valid, which shows that the callback ran and did the
	// free.
	EXPECT_FALSE(rec2->free_in_callback.is_valid());
	memdelete(rec);
	memdelete(rec2);
	// The first area still has its callbacks set to a receiver that was just deleted, so these
	// steps must pass over them.
	t.step(2);
}

TEST(Physics2DServerSW, LayersExceptionsAndOneWayShapes) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID floor = t.body(Physics2DServer::BODY_MODE_STATIC, t.rectangle(Vector2(100, 5)), Vector2(0, 5));
	RID shape = t.rectangle(Vector2(5, 5));
	// The boxes share one shape and are dropped 30 apart. They are 10 wide, so they never meet and
	// each result depends on the floor alone.
	auto drop = [&](const Vector2 &p_pos) { return t.body(Physics2DServer::BODY_MODE_RIGID, shape, p_pos); };

	RID lands = drop(Vector2(-60, -10));
	RID masked = drop(Vector2(-30, -10));
	// The floor keeps layer 1 and mask 1. With both of this box's values at 2, no mask matches the
	// other's layer in either direction.
	s->body_set_collision_mask(masked, 2);
	s->body_set_collision_layer(masked, 2);
	RID excepted = drop(Vector2(0, -10));
	// The exception is set on the box alone, and that is enough for the pair: the floor is never
	// told about it.
	s->body_add_collision_exception(excepted, floor);
	List<RID> exceptions;
	s->body_get_collision_exceptions(excepted, &exceptions);
	ASSERT_EQ(exceptions.size(), 1);
	EXPECT_EQ(exceptions.front()->get(), floor);
	// One second of free fall at gravity 98 covers about 49 units, which carries a box that misses
	// the floor from -10 to about 39, well past the limit of 20.
	t.step(60);
	// The floor's top is at 0 and the box is 5 high from its centre, so it rests at -5. The
	// tolerance leaves room for the small overlap the solver allows.
	EXPECT_NEAR(t.pos(lands).y, -5, 0.4);
	EXPECT_GT(t.pos(masked).y, 20); // fell through
	EXPECT_GT(t.pos(excepted).y, 20);

	// A one-way platform: solid from above (against its y axis), open from below.
	Physics2DTestServer u;
	RID platform = u.body(Physics2DServer::BODY_MODE_STATIC, u.rectangle(Vector2(100, 5)), Vector2(0, 0));
	// The platform is not rotated, so its y axis points down the screen and the solid side is its
	// top at y = -5. A box from above therefore rests with its centre at -10.
	u.server->body_set_shape_as_one_way_collision(platform, 0, true, 1);
	RID from_above = u.body(Physics2DServer::BODY_MODE_RIGID, u.rectangle(Vector2(5, 5)), Vector2(-50, -15));
	RID from_below = u.body(Physics2DServer::BODY_MODE_RIGID, u.rectangle(Vector2(5, 5)), Vector2(50, 30));
	// Rising at 300 for 20 steps, a third of a second, covers 100 units less about 5 lost to
	// gravity, from 30 to about -65. A solid platform would have stopped it well before -20.
	u.server->body_set_state(from_below, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(0, -300));
	u.step(20);
	EXPECT_NEAR(u.pos(from_above).y, -10, 0.5);
	EXPECT_LT(u.pos(from_below).y, -20); // went up through it
}

TEST(Physics2DServerSW, ContactsAreReportedToTheBody) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID floor = t.body(Physics2DServer::BODY_MODE_STATIC, t.rectangle(Vector2(100, 5)), Vector2(0, 5));
	s->body_attach_object_instance_id(floor, 12);
	RID box = t.body(Physics2DServer::BODY_MODE_RIGID, t.rectangle(Vector2(5, 5)), Vector2(0, -5));
	// Contacts are stored only up to this limit. Four leaves room to spare, so the count of 2
	// below is the true number and not a cut-off one.
	s->body_set_max_contacts_reported(box, 4);
	EXPECT_EQ(s->body_get_max_contacts_reported(box), 4);
	{
		// The list is allocated at once: a size of two billion is refused, not attempted.
		ErrorCapture errors;
		s->body_set_max_contacts_reported(box, 2000000000);
		EXPECT_EQ(errors.message(), "Condition ' p_size > MAX_CONTACTS_REPORTED ' is true.");
		// A refused size leaves the earlier limit of 4 in place.
		EXPECT_EQ(s->body_get_max_contacts_reported(box), 4);
	}
	Physics2DTestReceiver *rec = memnew(Physics2DTestReceiver);
	s->body_set_force_integration_callback(box, rec, "integrate");
	t.step(10);
	EXPECT_EQ(rec->last_contact_count, 2); // the two bottom corners

	// The direct state is read between sync and end_sync, with no step in between, so the contacts
	// are those of the last step.
	s->sync();
	Physics2DDirectBodyState *state = s->body_get_direct_state(box);
	ASSERT_NE(state, nullptr);
	ASSERT_EQ(state->get_contact_count(), 2);
	for (int i = 0; i < 2; i++) {
		EXPECT_EQ(state->get_contact_collider(i), floor);
		EXPECT_EQ(state->get_contact_collider_id(i), 12);
		// The normal points from the floor up towards the box that reports it.
		EXPECT_TRUE(state->get_contact_local_normal(i).is_equal_approx(Vector2(0, -1)));
		// A height near 0 is the floor's top. Measured from the box's own centre the corner would
		// be at about 5, so despite its name the position is not in the box's frame.
		EXPECT_NEAR(state->get_contact_local_position(i).y, 0, 0.4);
		// The absolute value accepts the corners at -5 and 5 in either order.
		EXPECT_NEAR(Math::abs(state->get_contact_local_position(i).x), 5, 0.01);
	}
	{
		ErrorCapture errors;
		// With two contacts the valid indices are 0 and 1, so 2 is the first one out of range.
		state->get_contact_collider(2);
		EXPECT_EQ(errors.count(), 1u);
	}
	s->end_sync();

	// A kinematic body reporting contacts is kept awake by them and sees the floor.
	RID k = t.body(Physics2DServer::BODY_MODE_KINEMATIC, t.rectangle(Vector2(5, 5)), Vector2(50, 0));
	s->body_set_max_contacts_reported(k, 2);
	t.step(2);
	Physics2DDirectBodyState *ks = s->body_get_direct_state(k);
	EXPECT_GT(ks->get_contact_count(), 0);
	memdelete(rec);
}

TEST(Physics2DServerSW, FreeingReleasesEverythingItHolds) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	RID shape = t.rectangle(Vector2(5, 5));
	RID a = t.body(Physics2DServer::BODY_MODE_RIGID, shape, Vector2(0, 0));
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, shape, Vector2(5, 0));
	// The body now uses the same shape twice, so freeing the shape must remove both entries;
	// removing only the first would leave a count of 1.
	s->body_add_shape(a, shape, Transform2D(0, Vector2(0, 20)));
	t.step();
	EXPECT_GT(s->get_process_info(Physics2DServer::INFO_COLLISION_PAIRS), 0);

	// A shape leaves every body that uses it.
	s->free(shape);
	EXPECT_EQ(s->body_get_shape_count(a), 0);
	EXPECT_EQ(s->body_get_shape_count(b), 0);
	// The pair count is read after another step, when the pairs that ended with the shape are gone
	// from it.
	t.step();
	EXPECT_EQ(s->get_process_info(Physics2DServer::INFO_COLLISION_PAIRS), 0);

	// A space releases its objects, which outlive it.
	RID other = s->space_create();
	s->space_set_active(other, true);
	// Moves the body out of the test space. Freeing the new space must leave the body alive with
	// an empty space RID, and the first space must stay active.
	s->body_set_space(a, other);
	EXPECT_EQ(s->body_get_space(a), other);
	s->free(other);
	EXPECT_EQ(s->body_get_space(a), RID());
	EXPECT_TRUE(s->space_is_active(t.space));

	// A body freed under a direct state leaves the state reporting, not dangling.
	s->sync();
	Physics2DDirectBodyState *state = s->body_get_direct_state(b);
	ASSERT_NE(state, nullptr);
	// The state pointer was taken before the free. The object behind it must remain usable and
	// look its body up again on each call, so the getter reports an error and returns a default.
	s->free(b);
	ErrorCapture errors;
	state->get_linear_velocity();
	EXPECT_EQ(errors.message(), "Condition ' !body ' is true. returned: Vector2()");
	s->end_sync();
}

// The receiver frees the whole space while the server is still delivering that space's callbacks.
// Taking it apart at once would pull the area away in the middle of the flush, so the free has to
// wait until the flush ends.
TEST(Physics2DServerSW, SpacesFreedFromACallbackGoAfterTheFlush) {
	Physics2DTestServer t;
	Physics2DServerSW *s = t.server;
	Physics2DTestReceiver *rec = memnew(Physics2DTestReceiver);
	RID area = t.area(t.rectangle(Vector2(20, 20)), Vector2());
	s->area_set_monitor_callback(area, rec, "body_inout");
	t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), Vector2());
	rec->free_in_callback = t.space;
	Physics2DServer *previous = Physics2DServer::get_singleton();
	t.step(3);
	// The body has one shape and starts inside the area, so one report is due. The later steps add
	// none, since the space is gone by then.
	EXPECT_EQ(rec->body_reports.size(), 1u);
	{
		ErrorCapture errors;
		s->space_is_active(t.space);
		EXPECT_EQ(errors.message(), "Condition ' !space ' is true. returned: false");
	}
	// Freeing the space must not change which server is the global one.
	EXPECT_EQ(Physics2DServer::get_singleton(), previous);
	memdelete(rec);
}

TEST(Physics2DServerSW, ScriptsSeeTheServerWithItsConstants) {
	Physics2DTestServer t;
	struct Constant {
		const char *name;
		int value;
	};
	// These numbers are visible to scripts, so adding or reordering an enum entry in the middle
	// would change them. The ok flag tells a missing name apart from a wrong value.
	for (const Constant &c : { Constant{ "SHAPE_CIRCLE", 3 }, Constant{ "SHAPE_CUSTOM", 8 }, Constant{ "BODY_MODE_CHARACTER", 3 },
				 Constant{ "BODY_PARAM_MAX", 7 }, Constant{ "SPACE_PARAM_TEST_MOTION_MIN_CONTACT_DEPTH", 7 },
				 Constant{ "AREA_SPACE_OVERRIDE_REPLACE_COMBINE", 4 }, Constant{ "DAMPED_STRING_DAMPING", 2 }, Constant{ "CCD_MODE_CAST_SHAPE", 2 },
				 Constant{ "AREA_BODY_REMOVED", 1 }, Constant{ "INFO_ISLAND_COUNT", 2 }, Constant{ "JOINT_PARAM_MAX_FORCE", 2 } }) {
		bool ok = false;
		EXPECT_EQ(ClassDB::get_integer_constant("Physics2DServer", c.name, &ok), c.value) << c.name;
		EXPECT_TRUE(ok) << c.name;
	}

	// The argument order rule: the object first, then the index or enum, then the value, trailing flags defaulted.
	const MethodBind *one_way = ClassDB::get_method("Physics2DServer", "body_set_shape_as_one_way_collision");
	ASSERT_NE(one_way, nullptr);
	Vector<StringName> names = one_way->get_argument_names();
	ASSERT_EQ(names.size(), 4);
	EXPECT_EQ(String(names[0]), "body");
	EXPECT_EQ(String(names[3]), "margin");
	const MethodBind *pin = ClassDB::get_method("Physics2DServer", "pin_joint_create");
	ASSERT_NE(pin, nullptr);
	// A joint is created and not looked up, so there is no object to put first and the anchor
	// leads. Index 2, the third argument, can be left out.
	EXPECT_EQ(String(pin->get_argument_names()[0]), "anchor");
	EXPECT_TRUE(pin->has_default_argument(2));
	// The free method is bound as free_rid, so scripts use that name while C++ callers use free.
	for (const char *m : { "free_rid", "get_process_info", "body_test_motion", "area_set_monitor_callback", "damped_string_joint_get_param",
				 "space_get_direct_state", "shape_get_data" }) {
		EXPECT_NE(ClassDB::get_method("Physics2DServer", m), nullptr) << m;
	}

	// Called by name, as a script does.
	Variant::CallError ce;
	Variant body = t.server->call("body_create", nullptr, 0, ce);
	ASSERT_EQ(body.get_type(), Variant::_RID);
	Variant mode = Physics2DServer::BODY_MODE_KINEMATIC;
	// The call takes pointers to its arguments, so body and mode must be named Variants that stay
	// alive until it returns.
	const Variant *args[] = { &body, &mode };
	t.server->call("body_set_mode", args, 2, ce);
	EXPECT_EQ(t.server->body_get_mode(body), Physics2DServer::BODY_MODE_KINEMATIC);
	const Variant *free_args[] = { &body };
	t.server->call("free_rid", free_args, 1, ce);
	// Starts after the free, so the single error counted comes from looking up the freed body,
	// which proves that free_rid reached the real free.
	ErrorCapture errors;
	t.server->body_get_mode(body);
	EXPECT_EQ(errors.count(), 1u);
}
