// An object that records what the 2D server calls on it: area monitor reports
// and force integration callbacks.
#pragma once

#include "core/class_db.h"
#include "core/object.h"
#include "servers/physics_2d_server.h"

#include <vector>

class Physics2DTestReceiver : public Object {
	ZCLASS(Physics2DTestReceiver, Object);

public:
	struct Report {
		int status;
		RID rid;
		ObjectID id;
		int other_shape;
		int own_shape;
	};
	std::vector<Report> body_reports;
	std::vector<Report> area_reports;

	int integrations = 0;
	Variant last_udata;
	real_t last_step = 0;
	int last_contact_count = 0;
	// When set, the callback replaces the body's velocity, as a custom integrator would.
	bool override_velocity = false;
	Vector2 velocity;
	// When set, the callback frees this RID (to check a callback may free what it is told about).
	RID free_in_callback;

	void body_inout(int p_status, RID p_rid, ObjectID p_id, int p_other_shape, int p_own_shape) {
		body_reports.push_back({ p_status, p_rid, p_id, p_other_shape, p_own_shape });
		if (free_in_callback.is_valid()) {
			Physics2DServer::get_singleton()->free(free_in_callback);
			free_in_callback = RID();
		}
	}
	void area_inout(int p_status, RID p_rid, ObjectID p_id, int p_other_shape, int p_own_shape) {
		area_reports.push_back({ p_status, p_rid, p_id, p_other_shape, p_own_shape });
	}
	void integrate(Physics2DDirectBodyState *p_state) {
		integrations++;
		last_step = p_state->get_step();
		last_contact_count = p_state->get_contact_count();
		if (override_velocity) {
			p_state->set_linear_velocity(velocity);
		}
	}
	void integrate_with_udata(Physics2DDirectBodyState *p_state, const Variant &p_udata) {
		last_udata = p_udata;
		integrate(p_state);
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("body_inout", "status", "rid", "id", "other_shape", "own_shape"), &Physics2DTestReceiver::body_inout);
		ClassDB::bind_method(D_METHOD("area_inout", "status", "rid", "id", "other_shape", "own_shape"), &Physics2DTestReceiver::area_inout);
		ClassDB::bind_method(D_METHOD("integrate", "state"), &Physics2DTestReceiver::integrate);
		ClassDB::bind_method(D_METHOD("integrate_with_udata", "state", "udata"), &Physics2DTestReceiver::integrate_with_udata);
	}
};
