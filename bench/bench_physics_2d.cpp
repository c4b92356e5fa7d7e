// The 2D physics server against Box2D 2.4 on the same two scenes, one thread,
// 60 steps a second, Box2D at its default 8 velocity and 3 position iterations:
//   a pyramid of 40 rows (820 boxes of 1 m) on a static ground, at rest and
//   awake (sleeping is off on both sides), timed per step;
//   1,000 circles of 0.5 m radius dropped into a box of static walls, timed
//   over the same 300 steps from the same start on both sides.
// The server's contact defaults are in pixels (penetration allowance 0.3,
// separation 1.5, recycle radius 1), so its scenes are the same scenes scaled
// by 60 pixels a metre: 0.3 pixels is Box2D's linear slop of 0.005 m. Gravity
// is 4.9 m/s² for the pyramid (with this solver the 40-row pyramid slides
// apart at 10) and 10 m/s² for the circles; no damping, friction 1 both sides.
// Each benchmark checks its scene came out right: the pyramid still standing,
// every circle in the box and come to rest near the bottom.
#include "bench/bench_ratio.h"

#include "core/project_settings.h"
#include "core/register_core_types.h"
#include "servers/physics_2d/physics_2d_server_sw.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float PX = 60; // pixels per metre on the server's side
constexpr float DT = 1.0f / 60.0f;
constexpr int PYRAMID_ROWS = 40;
constexpr float PYRAMID_GAP = 0.125f; // between the boxes of a row
constexpr float PYRAMID_GRAVITY = 4.9f;
constexpr int CIRCLES = 1000;
constexpr int CIRCLE_COLUMNS = 25;
constexpr float CIRCLE_GRAVITY = 10;
constexpr int CIRCLE_STEPS = 300;
constexpr float BOX_INNER_HALF_WIDTH = 16; // the circles' box

// Where the boxes of the pyramid start, in metres, y up: each row resting on the
// one below, sunk into it by 0.2 pixels. The server makes contacts only for shapes
// that overlap, so rows that merely touch would free-fall, one row caught per
// step, and the top rows land hard; resting with the server's usual small
// penetration they are all supported from the first step.
constexpr float PYRAMID_SINK = 0.2f; // pixels, under the allowance of 0.3

std::vector<b2Vec2> pyramid_positions() {
	std::vector<b2Vec2> p;
	const float row_height = 1 - PYRAMID_SINK / PX;
	for (int row = 0; row < PYRAMID_ROWS; row++) {
		int count = PYRAMID_ROWS - row;
		float x0 = -(count - 1) * (1 + PYRAMID_GAP) * 0.5f;
		for (int i = 0; i < count; i++) {
			p.push_back(b2Vec2(x0 + i * (1 + PYRAMID_GAP), 0.5f - PYRAMID_SINK / PX + row * row_height));
		}
	}
	return p;
}

std::vector<b2Vec2> circle_positions() {
	std::vector<b2Vec2> p;
	for (int i = 0; i < CIRCLES; i++) {
		int col = i % CIRCLE_COLUMNS;
		int row = i / CIRCLE_COLUMNS;
		// Staggered rows so the circles do not land in perfect columns.
		p.push_back(b2Vec2(-14.4f + col * 1.2f + (row % 2) * 0.3f, 2 + row * 1.2f));
	}
	return p;
}

// A box of static walls, in metres: floor top at 0, walls inside at ±16, 40 high.
struct Wall {
	b2Vec2 centre;
	b2Vec2 half;
};
const Wall WALLS[] = {
	{ b2Vec2(0, -0.5f), b2Vec2(BOX_INNER_HALF_WIDTH + 1, 0.5f) },
	{ b2Vec2(-BOX_INNER_HALF_WIDTH - 0.5f, 20), b2Vec2(0.5f, 20) },
	{ b2Vec2(BOX_INNER_HALF_WIDTH + 0.5f, 20), b2Vec2(0.5f, 20) },
};

// --- the server ---------------------------------------------------------------------

struct Server {
	Physics2DServerSW *server;
	RID space;
	std::vector<RID> shapes;
	std::vector<RID> bodies;

	explicit Server(float p_gravity) {
		server = memnew(Physics2DServerSW);
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		server->area_set_param(space, Physics2DServer::AREA_PARAM_GRAVITY, p_gravity * PX);
		server->area_set_param(space, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
		server->area_set_param(space, Physics2DServer::AREA_PARAM_LINEAR_DAMP, 0.0);
		server->area_set_param(space, Physics2DServer::AREA_PARAM_ANGULAR_DAMP, 0.0);
	}
	~Server() { memdelete(server); } // frees everything it holds

	static Vector2 to_px(const b2Vec2 &p_m) { return Vector2(p_m.x * PX, -p_m.y * PX); }

	RID add(Physics2DServer::BodyMode p_mode, RID p_shape, const b2Vec2 &p_pos) {
		RID b = server->body_create();
		server->body_set_mode(b, p_mode);
		server->body_add_shape(b, p_shape);
		server->body_set_state(b, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, to_px(p_pos)));
		server->body_set_space(b, space);
		if (p_mode == Physics2DServer::BODY_MODE_RIGID) {
			bodies.push_back(b);
		}
		return b;
	}
	RID rect(const b2Vec2 &p_half) {
		RID s = server->rectangle_shape_create();
		server->shape_set_data(s, Vector2(p_half.x * PX, p_half.y * PX));
		return s;
	}
	b2Vec2 pos(RID p_body) const {
		Vector2 p = Transform2D(server->body_get_state(p_body, Physics2DServer::BODY_STATE_TRANSFORM)).get_origin();
		return b2Vec2(p.x / PX, -p.y / PX);
	}
	void step() { server->step(DT); }
	int pairs() { return server->get_process_info(Physics2DServer::INFO_COLLISION_PAIRS); }
	int contacts() { return server->space_get_solved_constraint_count(space); }
};

// --- Box2D ------------------------------------------------------------------------

struct Box2D {
	b2World world;
	std::vector<b2Body *> bodies;

	explicit Box2D(float p_gravity) :
			world(b2Vec2(0, -p_gravity)) {
		world.SetAllowSleeping(false);
		world.SetContinuousPhysics(false); // the server runs no continuous collision here either
	}
	b2Body *add(b2BodyType p_type, const b2Shape &p_shape, const b2Vec2 &p_pos) {
		b2BodyDef bd;
		bd.type = p_type;
		bd.position = p_pos;
		b2Body *body = world.CreateBody(&bd);
		b2FixtureDef fd;
		fd.shape = &p_shape;
		fd.density = 1;
		fd.friction = 1;
		body->CreateFixture(&fd);
		if (p_type == b2_dynamicBody) {
			bodies.push_back(body);
		}
		return body;
	}
	void step() { world.Step(DT, 8, 3); }
	int pairs() { return world.GetContactCount(); }
	int contacts() {
		int touching = 0;
		for (b2Contact *c = world.GetContactList(); c; c = c->GetNext()) {
			touching += c->IsTouching() ? 1 : 0;
		}
		return touching;
	}
};

// --- scenes -------------------------------------------------------------------------

template <class World>
void build_pyramid(World &w);

template <>
void build_pyramid(Server &w) {
	RID ground = w.rect(b2Vec2(50, 0.5f));
	w.add(Physics2DServer::BODY_MODE_STATIC, ground, b2Vec2(0, -0.5f));
	RID box = w.rect(b2Vec2(0.5f, 0.5f));
	for (const b2Vec2 &p : pyramid_positions()) {
		w.add(Physics2DServer::BODY_MODE_RIGID, box, p);
	}
}

template <>
void build_pyramid(Box2D &w) {
	b2PolygonShape ground;
	ground.SetAsBox(50, 0.5f);
	w.add(b2_staticBody, ground, b2Vec2(0, -0.5f));
	b2PolygonShape box;
	box.SetAsBox(0.5f, 0.5f);
	for (const b2Vec2 &p : pyramid_positions()) {
		w.add(b2_dynamicBody, box, p);
	}
}

template <class World>
void build_circles(World &w);

template <>
void build_circles(Server &w) {
	for (const Wall &wall : WALLS) {
		w.add(Physics2DServer::BODY_MODE_STATIC, w.rect(wall.half), wall.centre);
	}
	RID circle = w.server->circle_shape_create();
	w.server->shape_set_data(circle, 0.5 * PX);
	for (const b2Vec2 &p : circle_positions()) {
		w.add(Physics2DServer::BODY_MODE_RIGID, circle, p);
	}
}

template <>
void build_circles(Box2D &w) {
	for (const Wall &wall : WALLS) {
		b2PolygonShape s;
		s.SetAsBox(wall.half.x, wall.half.y);
		w.add(b2_staticBody, s, wall.centre);
	}
	b2CircleShape circle;
	circle.m_radius = 0.5f;
	for (const b2Vec2 &p : circle_positions()) {
		w.add(b2_dynamicBody, circle, p);
	}
}

b2Vec2 body_pos(Server &w, size_t p_index) {
	return w.pos(w.bodies[p_index]);
}
b2Vec2 body_pos(Box2D &w, size_t p_index) {
	return w.bodies[p_index]->GetPosition();
}

// The pyramid stands while every box is within a metre of where it started: a
// pyramid that gives way spreads by tens of metres.
template <class World>
bool pyramid_standing(World &w) {
	std::vector<b2Vec2> start = pyramid_positions();
	for (size_t i = 0; i < start.size(); i++) {
		b2Vec2 p = body_pos(w, i);
		if (!(std::fabs(p.x - start[i].x) < 1 && std::fabs(p.y - start[i].y) < 1)) {
			return false;
		}
	}
	return true;
}

// Every circle in the box and fallen into the heap (28 to 31 m high; the walls are 40).
template <class World>
bool circles_settled(World &w) {
	for (size_t i = 0; i < w.bodies.size(); i++) {
		b2Vec2 p = body_pos(w, i);
		if (!(std::fabs(p.x) < BOX_INNER_HALF_WIDTH && p.y > 0 && p.y < 34)) {
			return false;
		}
	}
	return true;
}

template <class World>
void BM_Pyramid(benchmark::State &state) {
	World w(PYRAMID_GRAVITY);
	build_pyramid(w);
	for (int i = 0; i < 120; i++) {
		w.step(); // settle before timing
	}
	for (auto _ : state) {
		w.step();
	}
	if (!pyramid_standing(w)) {
		state.SkipWithError("the pyramid did not stand");
		return;
	}
	state.counters["contacts"] = w.contacts();
	state.counters["pairs"] = w.pairs();
	state.counters["bodies"] = double(w.bodies.size());
}

template <class World>
void BM_Circles(benchmark::State &state) {
	double contacts = 0, pairs = 0;
	bool settled = true;
	for (auto _ : state) {
		state.PauseTiming();
		{
			World w(CIRCLE_GRAVITY);
			build_circles(w);
			state.ResumeTiming();
			for (int i = 0; i < CIRCLE_STEPS; i++) {
				w.step();
			}
			state.PauseTiming();
			settled = settled && circles_settled(w);
			contacts = w.contacts();
			pairs = w.pairs();
		}
		state.ResumeTiming();
	}
	if (!settled) {
		state.SkipWithError("the circles did not all land in the box");
		return;
	}
	state.counters["contacts"] = contacts;
	state.counters["pairs"] = pairs;
	// Per step, for reading beside the pyramid.
	state.counters["step"] = benchmark::Counter(double(state.iterations()) * CIRCLE_STEPS,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char **argv) {
	StringName::setup();
	register_core_types();
	ProjectSettings *settings = new ProjectSettings();
	benchmark::RegisterBenchmark("Pyramid40 [zavel]", BM_Pyramid<Server>)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("Pyramid40 [baseline]", BM_Pyramid<Box2D>)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("Circles1000 [zavel]", BM_Circles<Server>)->Unit(benchmark::kMillisecond)->Iterations(4);
	benchmark::RegisterBenchmark("Circles1000 [baseline]", BM_Circles<Box2D>)->Unit(benchmark::kMillisecond)->Iterations(4);
	int result = run_benchmarks_with_ratios(argc, argv);

	delete settings;
	unregister_core_types();
	return result;
}
