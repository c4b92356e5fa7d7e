// Whole scenes stepped through the server at 60 steps a second, checked for
// their outcome: resting, stacking, bouncing, swinging, fast bodies, and the
// same start giving the same end.
#include "servers/physics_2d/physics_2d_server_sw.h"
#include "tests/servers/physics_2d/physics_2d_test_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr real_t BOX = 16; // half extents of the boxes, in pixels
// Stacked boxes start sunk this far into what holds them, as they rest: only
// overlapping shapes make contacts, so boxes that merely touched would all fall
// together until the ones below had stopped.
constexpr real_t SINK = 0.2;

// A static floor whose top is y = 0.
RID make_floor(Physics2DTestServer &t, real_t p_half_width = 2000) {
	RID shape = t.rectangle(Vector2(p_half_width, 20));
	return t.body(Physics2DServer::BODY_MODE_STATIC, shape, Vector2(0, 20));
}

RID make_box(Physics2DTestServer &t, RID p_shape, const Vector2 &p_pos) {
	RID b = t.body(Physics2DServer::BODY_MODE_RIGID, p_shape, p_pos);
	t.server->body_set_state(b, Physics2DServer::BODY_STATE_CAN_SLEEP, true);
	return b;
}

bool all_sleeping(Physics2DTestServer &t, const std::vector<RID> &p_bodies) {
	for (const RID &b : p_bodies) {
		if (!t.sleeping(b)) {
			return false;
		}
	}
	return true;
}

// Steps until every body sleeps; the number of steps it took, or -1.
int step_until_asleep(Physics2DTestServer &t, const std::vector<RID> &p_bodies, int p_max_steps) {
	for (int i = 0; i < p_max_steps; i++) {
		t.step();
		if (all_sleeping(t, p_bodies)) {
			return i + 1;
		}
	}
	return -1;
}

// Where box i of a stack starts.
Vector2 stack_position(int p_index) {
	return Vector2(0, -BOX + SINK - p_index * (2 * BOX - SINK));
}

std::vector<RID> build_stack(Physics2DTestServer &t, int p_count) {
	RID shape = t.rectangle(Vector2(BOX, BOX));
	std::vector<RID> boxes;
	for (int i = 0; i < p_count; i++) {
		boxes.push_back(make_box(t, shape, stack_position(i)));
	}
	return boxes;
}

std::vector<RID> build_pyramid(Physics2DTestServer &t, int p_rows) {
	RID shape = t.rectangle(Vector2(BOX, BOX));
	std::vector<RID> boxes;
	const real_t gap = 4;
	for (int row = 0; row < p_rows; row++) {
		int count = p_rows - row;
		real_t x0 = -(count - 1) * (BOX + gap / 2);
		for (int i = 0; i < count; i++) {
			boxes.push_back(make_box(t, shape, Vector2(x0 + i * (2 * BOX + gap), -BOX + SINK - row * (2 * BOX - SINK))));
		}
	}
	return boxes;
}

} // namespace

TEST(Step2DSW, ABoxOnTheGroundComesToRestAndSleeps) {
	Physics2DTestServer t;
	make_floor(t);
	RID box = make_box(t, t.rectangle(Vector2(BOX, BOX)), Vector2(0, -BOX - 5));
	int steps = step_until_asleep(t, { box }, 300);
	ASSERT_GT(steps, 30); // it fell, settled, then waited out the time before sleep
	Vector2 p = t.pos(box);
	EXPECT_NEAR(p.x, 0, 0.01);
	// Resting within the allowed penetration of the floor.
	EXPECT_NEAR(p.y, -BOX, 0.35);
	EXPECT_NEAR(t.xform(box).get_rotation(), 0, 0.001);
	t.step();
	EXPECT_EQ(t.server->get_process_info(Physics2DServer::INFO_ACTIVE_OBJECTS), 0);

	// A nudge wakes it, and it settles again.
	t.server->body_apply_central_impulse(box, Vector2(0, -50));
	EXPECT_FALSE(t.sleeping(box));
	EXPECT_GT(step_until_asleep(t, { box }, 300), 0);
}

// Whether every box of a stack built by build_stack is still in its place.
bool stack_standing(Physics2DTestServer &t, const std::vector<RID> &p_boxes, real_t p_tolerance) {
	for (size_t i = 0; i < p_boxes.size(); i++) {
		Vector2 p = t.pos(p_boxes[i]);
		if (Math::abs(p.x) > p_tolerance || Math::abs(p.y - stack_position(int(i)).y) > p_tolerance) {
			return false;
		}
	}
	return true;
}

void allow_sleep(Physics2DTestServer &t, const std::vector<RID> &p_bodies, bool p_allow) {
	for (const RID &b : p_bodies) {
		t.server->body_set_state(b, Physics2DServer::BODY_STATE_CAN_SLEEP, p_allow);
	}
}

TEST(Step2DSW, AStackOfTenBoxesStandsAndSleeps) {
	Physics2DTestServer t;
	make_floor(t);
	std::vector<RID> boxes = build_stack(t, 10);
	// Ten seconds awake first, so standing is not just falling asleep at once.
	allow_sleep(t, boxes, false);
	t.step(600);
	EXPECT_TRUE(stack_standing(t, boxes, 1.5));
	allow_sleep(t, boxes, true);
	ASSERT_GT(step_until_asleep(t, boxes, 1200), 0);
	t.step();
	EXPECT_TRUE(stack_standing(t, boxes, 1.5));
	EXPECT_EQ(t.server->get_process_info(Physics2DServer::INFO_ISLAND_COUNT), 0); // all asleep
	EXPECT_EQ(t.server->get_process_info(Physics2DServer::INFO_ACTIVE_OBJECTS), 0);
}

TEST(Step2DSW, ATwentyRowPyramidStandsAndSleeps) {
	Physics2DTestServer t;
	make_floor(t);
	std::vector<RID> boxes = build_pyramid(t, 20);
	ASSERT_EQ(boxes.size(), 210u);
	std::vector<Vector2> start;
	for (const RID &b : boxes) {
		start.push_back(t.pos(b));
	}
	allow_sleep(t, boxes, false);
	t.step(300);
	EXPECT_EQ(t.server->get_process_info(Physics2DServer::INFO_ACTIVE_OBJECTS), 210);
	EXPECT_EQ(t.server->get_process_info(Physics2DServer::INFO_ISLAND_COUNT), 1);
	allow_sleep(t, boxes, true);
	ASSERT_GT(step_until_asleep(t, boxes, 1200), 0);
	for (size_t i = 0; i < boxes.size(); i++) {
		Vector2 p = t.pos(boxes[i]);
		// Nothing slid off: each box within a few pixels of where it was put, less the squeeze of the rows below.
		EXPECT_NEAR(p.x, start[i].x, 2) << i;
		EXPECT_NEAR(p.y, start[i].y, 8) << i;
	}
}

TEST(Step2DSW, HowHighAStackStands) {
	// The tallest stack that stays up for ten seconds, awake all the time.
	auto stands = [](int p_count) {
		Physics2DTestServer t;
		make_floor(t);
		std::vector<RID> boxes = build_stack(t, p_count);
		allow_sleep(t, boxes, false);
		t.step(600);
		return stack_standing(t, boxes, BOX / 2);
	};
	int standing = 0;
	int n = 5;
	while (n <= 100 && stands(n)) {
		standing = n;
		n += 5;
	}
	for (int m = standing + 1; m < n && stands(m); m++) {
		standing = m;
	}
	printf("A stack of %d boxes stands for ten seconds\n", standing);
	EXPECT_GE(standing, 10);
}

TEST(Step2DSW, ABallBouncesWithItsRestitutionAndStops) {
	Physics2DTestServer t;
	make_floor(t);
	const real_t radius = 10;
	const real_t drop = 200;
	RID ball = make_box(t, t.circle(radius), Vector2(0, -radius - drop));
	t.server->body_set_param(ball, Physics2DServer::BODY_PARAM_BOUNCE, 0.5);

	// Track the apex after each bounce.
	std::vector<real_t> apexes;
	real_t prev_vy = 0;
	bool falling = true;
	for (int i = 0; i < 60 * 20 && !t.sleeping(ball); i++) {
		t.step();
		real_t vy = t.velocity(ball).y;
		if (!falling && prev_vy < 0 && vy >= 0) {
			apexes.push_back(-t.pos(ball).y - radius);
		}
		falling = vy >= 0;
		prev_vy = vy;
	}
	ASSERT_GE(apexes.size(), 2u);
	// Restitution 0.5 keeps a quarter of the height each bounce.
	EXPECT_NEAR(apexes[0], drop * 0.25, drop * 0.25 * 0.15);
	EXPECT_NEAR(apexes[1] / apexes[0], 0.25, 0.08);
	EXPECT_TRUE(t.sleeping(ball));
	EXPECT_NEAR(t.pos(ball).y, -radius, 0.35);
}

TEST(Step2DSW, APendulumKeepsItsLength) {
	Physics2DTestServer t;
	const Vector2 pivot(0, -300);
	const real_t length = 100;
	RID bob = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(5), pivot + Vector2(length, 0));
	RID pin = t.server->pin_joint_create(pivot, bob);
	ASSERT_TRUE(pin.is_valid());
	real_t lowest = -1e9;
	real_t max_error = 0;
	for (int i = 0; i < 60 * 6; i++) {
		t.step();
		Vector2 p = t.pos(bob);
		max_error = MAX(max_error, Math::abs(p.distance_to(pivot) - length));
		lowest = MAX(lowest, p.y);
	}
	EXPECT_LT(max_error, 1.5);
	// It swung through the bottom of its arc.
	EXPECT_GT(lowest, pivot.y + length - 2);
}

TEST(Step2DSW, AFastBodyIsCaughtByAThinFloorWithContinuousCollision) {
	struct Case {
		const char *name;
		Physics2DServer::CCDMode mode;
		bool caught;
	};
	// Every phase of the last step before the floor: where in its sweep the floor lies must not matter.
	for (const Case &c : { Case{ "ray cast", Physics2DServer::CCD_MODE_CAST_RAY, true }, Case{ "shape cast", Physics2DServer::CCD_MODE_CAST_SHAPE, true },
				 Case{ "disabled", Physics2DServer::CCD_MODE_DISABLED, false } }) {
		for (int start = -290; start < -190; start += 9) {
		SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start));
		Physics2DTestServer t;
		t.body(Physics2DServer::BODY_MODE_STATIC, t.segment(Vector2(-200, 0), Vector2(200, 0)), Vector2());
		RID bullet = t.body(Physics2DServer::BODY_MODE_RIGID, t.circle(4), Vector2(0, start));
		t.server->body_set_continuous_collision_detection_mode(bullet, c.mode);
		// 100 pixels a step: from one step to the next it is never near the floor.
		t.server->body_set_state(bullet, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2(0, 6000));
		t.step(30);
		EXPECT_EQ(t.pos(bullet).y < 0, c.caught) << t.pos(bullet).y;
		}
	}
}

TEST(Step2DSW, TheSameSceneSteppedTwiceGivesTheSameResult) {
	auto run = [](std::vector<Transform2D> &r_out) {
		Physics2DTestServer t;
		make_floor(t);
		std::vector<RID> bodies = build_pyramid(t, 8);
		RID ball = t.circle(6);
		for (int i = 0; i < 20; i++) {
			RID b = make_box(t, ball, Vector2(-150 + i * 15, -400 - (i % 3) * 20));
			t.server->body_set_state(b, Physics2DServer::BODY_STATE_LINEAR_VELOCITY, Vector2((i % 5) * 10 - 20, 0));
			bodies.push_back(b);
		}
		t.step(240);
		for (const RID &b : bodies) {
			r_out.push_back(t.xform(b));
		}
	};
	std::vector<Transform2D> first, second;
	run(first);
	run(second);
	ASSERT_EQ(first.size(), second.size());
	// Bit for bit: the same order of pairs, islands and solves both times.
	EXPECT_EQ(memcmp(first.data(), second.data(), first.size() * sizeof(Transform2D)), 0);
}
