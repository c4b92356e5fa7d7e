// Area overlaps.
#include "servers/physics_2d/area_pair_2d_sw.h"

#include "servers/physics_2d/area_2d_sw.h"
#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d/collision_solver_2d_sw.h"

// Watches one shape of an area against one shape of a body or of another area, and acts only when
// touching starts or stops. Each setup works out whether the shapes overlap and passes the answer
// to _set_colliding, which registers the overlap with the objects or undoes it. The flags remember
// what was registered, so a setting changed during the overlap cannot unbalance the counts. Pairs
// link themselves to their objects on construction; on destruction they end the overlap first and
// unlink afterwards.
void AreaPair2DSW::_set_colliding(bool p_colliding) {
	if (p_colliding == colliding) {
		return;
	}
	colliding = p_colliding;
	if (colliding) {
		added_area = area->get_space_override_mode() != Physics2DServer::AREA_SPACE_OVERRIDE_DISABLED;
		if (added_area) {
			body->add_area(area);
		}
		added_query = area->has_monitor_callback();
		if (added_query) {
			area->add_body_to_query(body, body_shape, area_shape);
		}
	} else {
		if (added_area) {
			body->remove_area(area);
		}
		if (added_query) {
			area->remove_body_from_query(body, body_shape, area_shape);
		}
		added_area = added_query = false;
	}
}

bool AreaPair2DSW::setup(real_t p_step) {
	bool result = false;
	// A disabled shape or a failed mask test counts as not touching, so disabling a shape during
	// an overlap ends it at the next setup.
	if (!area->is_shape_set_as_disabled(area_shape) && !body->is_shape_set_as_disabled(body_shape) && area->test_collision_mask(body)) {
		// Each shape's local transform is applied before its object's, which places both shapes in
		// the same space; only the yes or no answer is used.
		result = CollisionSolver2DSW::solve(body->get_shape(body_shape), body->get_transform() * body->get_shape_transform(body_shape), Vector2(),
				area->get_shape(area_shape), area->get_transform() * area->get_shape_transform(area_shape), Vector2(), nullptr, this);
	}
	_set_colliding(result);
	return false; // overlaps are only observed, never solved
}

// The base receives the address of the body member before that member is set, so it may store the
// pointer but must not read through it during construction.
AreaPair2DSW::AreaPair2DSW(Body2DSW *p_body, int p_body_shape, Area2DSW *p_area, int p_area_shape) :
		Constraint2DSW(&body, 1),
		body(p_body),
		area(p_area),
		body_shape(p_body_shape),
		area_shape(p_area_shape) {
	// The 0 is the body's index in the array given to the base; wakeup_neighbours uses it to skip
	// the body itself.
	body->add_constraint(this, 0);
	area->add_constraint(this);
	if (p_body->get_mode() == Physics2DServer::BODY_MODE_KINEMATIC) {
		p_body->set_active(true); // the pair is only looked at while the body is active
	}
}

AreaPair2DSW::~AreaPair2DSW() {
	// Must come first, while both objects can still take back the area entry and the count.
	_set_colliding(false);
	body->remove_constraint(this);
	area->remove_constraint(this);
}

void Area2Pair2DSW::_set_colliding(bool p_colliding) {
	if (p_colliding == colliding) {
		return;
	}
	colliding = p_colliding;
	if (colliding) {
		// Each direction is decided on its own. If both areas are monitorable but only area_a has
		// a receiver, just b_reported_to_a becomes true.
		a_reported_to_b = area_b->has_area_monitor_callback() && area_a->is_monitorable();
		if (a_reported_to_b) {
			// The reported area's shape comes first and the receiving area's own shape second; the
			// removal below must use the same order to reach the same key.
			area_b->add_area_to_query(area_a, shape_a, shape_b);
		}
		b_reported_to_a = area_a->has_area_monitor_callback() && area_b->is_monitorable();
		if (b_reported_to_a) {
			area_a->add_area_to_query(area_b, shape_b, shape_a);
		}
	} else {
		if (a_reported_to_b) {
			area_b->remove_area_from_query(area_a, shape_a, shape_b);
		}
		if (b_reported_to_a) {
			area_a->remove_area_from_query(area_b, shape_b, shape_a);
		}
		a_reported_to_b = b_reported_to_a = false;
	}
}

bool Area2Pair2DSW::setup(real_t p_step) {
	bool result = false;
	if (!area_a->is_shape_set_as_disabled(shape_a) && !area_b->is_shape_set_as_disabled(shape_b) && area_a->test_collision_mask(area_b)) {
		result = CollisionSolver2DSW::solve(area_a->get_shape(shape_a), area_a->get_transform() * area_a->get_shape_transform(shape_a), Vector2(),
				area_b->get_shape(shape_b), area_b->get_transform() * area_b->get_shape_transform(shape_b), Vector2(), nullptr, this);
	}
	_set_colliding(result);
	// As with bodies, there is nothing to solve.
	return false;
}

Area2Pair2DSW::Area2Pair2DSW(Area2DSW *p_area_a, int p_shape_a, Area2DSW *p_area_b, int p_shape_b) :
		area_a(p_area_a),
		area_b(p_area_b),
		shape_a(p_shape_a),
		shape_b(p_shape_b) {
	area_a->add_constraint(this);
	area_b->add_constraint(this);
}

Area2Pair2DSW::~Area2Pair2DSW() {
	// Sends the matching exits before the areas lose track of this pair.
	_set_colliding(false);
	area_a->remove_constraint(this);
	area_b->remove_constraint(this);
}
