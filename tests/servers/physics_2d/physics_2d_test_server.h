// A software 2D physics server with one active space, for tests: shape and
// body helpers, stepping at 60 steps a second, and cleanup of everything made.
#pragma once

#include "core/pool_vector.h"
#include "core/project_settings.h"
#include "servers/physics_2d/physics_2d_server_sw.h"
#include "tests/test_utils.h"

#include <initializer_list>

// Wraps a Physics2DServerSW so a test can build a small world, advance it and read the results.
// The constructor makes the server and its space. The shape helpers return RIDs that body() and
// area() attach to new objects placed in that space. step() then moves the world on, and xform(),
// pos(), velocity() and sleeping() read the state back from the server, since nothing about bodies
// is cached here.
class Physics2DTestServer {
	// True only when the constructor made the ProjectSettings itself; a singleton that already
	// existed is left for its owner to delete.
	bool own_settings = false;
	ProjectSettings *settings = nullptr;

public:
	Physics2DServerSW *server = nullptr;
	RID space;

	static constexpr real_t STEP = 1.0 / 60.0;

	RID rectangle(const Vector2 &p_half_extents) {
		RID s = server->rectangle_shape_create();
		server->shape_set_data(s, p_half_extents);
		return s;
	}
	RID circle(real_t p_radius) {
		RID s = server->circle_shape_create();
		server->shape_set_data(s, p_radius);
		return s;
	}
	RID segment(const Vector2 &p_a, const Vector2 &p_b) {
		RID s = server->segment_shape_create();
		// The Rect2 is just a carrier for two points: its size holds p_b itself, not p_b - p_a. A
		// segment from (10, 0) to (30, 0) goes in as position (10, 0), size (30, 0).
		server->shape_set_data(s, Rect2(p_a, p_b));
		return s;
	}
	RID capsule(real_t p_radius, real_t p_height) {
		RID s = server->capsule_shape_create();
		server->shape_set_data(s, Vector2(p_radius, p_height));
		return s;
	}
	RID convex(std::initializer_list<Vector2> p_points) {
		PoolVector<Vector2> arr;
		for (const Vector2 &p : p_points) {
			arr.push_back(p);
		}
		RID s = server->convex_polygon_shape_create();
		server->shape_set_data(s, arr);
		return s;
	}
	RID concave(std::initializer_list<Vector2> p_endpoints) {
		PoolVector<Vector2> arr;
		for (const Vector2 &p : p_endpoints) {
			arr.push_back(p);
		}
		RID s = server->concave_polygon_shape_create();
		server->shape_set_data(s, arr);
		return s;
	}
	RID ray(real_t p_length, bool p_slips = false) {
		Dictionary d;
		d["length"] = p_length;
		d["slips_on_slope"] = p_slips;
		RID s = server->ray_shape_create();
		server->shape_set_data(s, d);
		return s;
	}

	// A body in the space with one shape.
	RID body(Physics2DServer::BodyMode p_mode, RID p_shape, const Vector2 &p_pos, real_t p_rotation = 0) {
		RID b = server->body_create();
		server->body_set_mode(b, p_mode);
		// An invalid RID gives a body with no shapes.
		if (p_shape.is_valid()) {
			server->body_add_shape(b, p_shape);
		}
		// The transform is set before the body joins the space, so it enters already in place and
		// not at the origin.
		server->body_set_state(b, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(p_rotation, p_pos));
		server->body_set_space(b, space);
		return b;
	}

	RID area(RID p_shape, const Vector2 &p_pos) {
		RID a = server->area_create();
		server->area_add_shape(a, p_shape);
		server->area_set_transform(a, Transform2D(0, p_pos));
		server->area_set_space(a, space);
		return a;
	}

	// One frame's worth of server calls, as the frame driver makes them.
	void step(int p_steps = 1) {
		// Queries are flushed before the step, so whatever a step queues waits for the next pass:
		// step(2) delivers what its first step queued, but leaves the second's pending.
		for (int i = 0; i < p_steps; i++) {
			server->sync();
			server->flush_queries();
			server->end_sync();
			server->step(STEP);
		}
	}

	Transform2D xform(RID p_body) const { return server->body_get_state(p_body, Physics2DServer::BODY_STATE_TRANSFORM); }
	Vector2 pos(RID p_body) const { return xform(p_body).get_origin(); }
	Vector2 velocity(RID p_body) const { return server->body_get_state(p_body, Physics2DServer::BODY_STATE_LINEAR_VELOCITY); }
	bool sleeping(RID p_body) const { return server->body_get_state(p_body, Physics2DServer::BODY_STATE_SLEEPING); }

	// The space's gravity: 98 pixels per second squared, downwards, as a 2D world sets it up.
	void set_world_gravity(real_t p_gravity = 98) {
		// The space's own RID stands in for an area here, addressing the space's default area.
		server->area_set_param(space, Physics2DServer::AREA_PARAM_GRAVITY, p_gravity);
		server->area_set_param(space, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
		// Without damping, a free body gains 98 / 60, about 1.63 pixels per second, each step.
		server->area_set_param(space, Physics2DServer::AREA_PARAM_LINEAR_DAMP, 0.0);
		server->area_set_param(space, Physics2DServer::AREA_PARAM_ANGULAR_DAMP, 0.0);
	}

	Physics2DTestServer() {
		TestEnvironment::install();
		if (!ProjectSettings::get_singleton()) {
			settings = new ProjectSettings();
			own_settings = true;
		}
		server = memnew(Physics2DServerSW);
		server->init();
		space = server->space_create();
		server->space_set_active(space, true);
		set_world_gravity();
	}

	~Physics2DTestServer() {
		// The server frees whatever the test left behind.
		memdelete(server);
		// Deleted after the server, so the settings outlive it.
		if (own_settings) {
			delete settings;
		}
	}
	// A copy would delete the same server twice.
	Physics2DTestServer(const Physics2DTestServer &) = delete;
	Physics2DTestServer &operator=(const Physics2DTestServer &) = delete;
};
