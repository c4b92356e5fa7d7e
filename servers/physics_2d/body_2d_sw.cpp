// Body modes, parameters and states; force and velocity integration; sleeping.
#include "servers/physics_2d/body_2d_sw.h"

#include "servers/physics_2d/constraint_2d_sw.h"
#include "servers/physics_2d/physics_2d_direct_body_state_sw.h"
#include "servers/physics_2d/space_2d_sw.h"

#include "core/os/mutex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

// Carries a body through a step: integrate_forces collects gravity and damping from the areas and
// updates the velocities, and integrate_velocities then turns the velocities, with any bias added,
// into a new transform. Velocities and inverse masses live in a hot block drawn from a pool shared
// by all bodies. Changes of mass, mode or shapes queue the body here for update_inertias, which
// needs a space; set_space queues it again on entry. A sleeping body is one off the active list,
// and setters, neighbours and lost contacts can put it back.
void Body2DSW::_update_inertia() {
	if (get_space() && !inertia_update_list.in_list()) {
		get_space()->body_add_to_inertia_update_list(&inertia_update_list);
	}
}

void Body2DSW::update_inertias() {
	switch (mode) {
		case Physics2DServer::BODY_MODE_RIGID: {
			// An inverse of 0 means that forces cannot move the body; a mass of 2 gives 0.5.
			hot->inv_mass = mass > 0 ? (1.0 / mass) : 0;
			// An inertia set by the user wins, and the shapes are not looked at.
			if (user_inertia) {
				hot->inv_inertia = inertia > 0 ? (1.0 / inertia) : 0;
				break;
			}
			// Each enabled shape takes a share of the mass by the area of its box.
			real_t total_area = 0;
			int enabled = 0;
			for (int i = 0; i < get_shape_count(); i++) {
				if (is_shape_set_as_disabled(i)) {
					continue;
				}
				// The box is measured after the shape's own transform, so a scaled shape counts
				// with its scaled size.
				total_area += get_shape_transform(i).xform(get_shape(i)->get_aabb()).get_area();
				enabled++;
			}
			real_t computed = 0;
			for (int i = 0; i < get_shape_count(); i++) {
				if (is_shape_set_as_disabled(i)) {
					continue;
				}
				const Shape2DSW *shape = get_shape(i);
				// With a mass of 6 and boxes of area 1 and 2 the shares are 2 and 4; two rays
				// without area get 3 each.
				real_t area = get_shape_transform(i).xform(shape->get_aabb()).get_area();
				// Boxes without area (rays, points) share the mass equally instead.
				real_t share = total_area > 0 ? area * mass / total_area : mass / enabled;
				const Transform2D &mtx = get_shape_transform(i);
				Vector2 scale = mtx.get_scale();
				// Parallel axis theorem: the shape's own moment plus its share times the squared
				// distance from the body's origin. A share of 2 at distance 3 adds 18.
				computed += shape->get_moment_of_inertia(share, scale) + share * mtx.get_origin().length_squared();
			}
			// With no enabled shape the sum is 0, and an infinite moment is not finite; both give
			// an inverse of 0, so torque does not turn the body.
			hot->inv_inertia = computed > 0 && std::isfinite(computed) ? (1.0 / computed) : 0;
		} break;
		case Physics2DServer::BODY_MODE_KINEMATIC:
		case Physics2DServer::BODY_MODE_STATIC: {
			hot->inv_inertia = 0;
			hot->inv_mass = 0;
		} break;
		// A character has mass but no inertia: forces push it and never rotate it.
		case Physics2DServer::BODY_MODE_CHARACTER: {
			hot->inv_inertia = 0;
			hot->inv_mass = mass > 0 ? (1.0 / mass) : 0;
		} break;
	}
}

void Body2DSW::set_active(bool p_active) {
	if (active == p_active) {
		return;
	}
	// The flag is kept even without a space or for a static body; set_space later uses it to
	// decide on the active list.
	active = p_active;
	if (!p_active) {
		if (get_space()) {
			get_space()->body_remove_from_active_list(&active_list);
		}
	} else {
		if (mode == Physics2DServer::BODY_MODE_STATIC) {
			return; // static bodies are never simulated
		}
		if (get_space()) {
			get_space()->body_add_to_active_list(&active_list);
		}
	}
}

void Body2DSW::set_param(Physics2DServer::BodyParameter p_param, real_t p_value) {
	switch (p_param) {
		case Physics2DServer::BODY_PARAM_BOUNCE: {
			bounce = p_value;
		} break;
		case Physics2DServer::BODY_PARAM_FRICTION: {
			friction = p_value;
		} break;
		case Physics2DServer::BODY_PARAM_MASS: {
			// A refused value leaves the old mass in place and keeps the division below from
			// meeting zero.
			ERR_FAIL_COND(p_value <= 0);
			mass = p_value;
			// Relies on the order of the enum: the modes with mass must be RIGID or come after it.
			if (mode >= Physics2DServer::BODY_MODE_RIGID) {
				hot->inv_mass = 1.0 / mass;
			}
			// The shapes' shares depend on the mass, so the computed inertia has to be worked out
			// again.
			_update_inertia();
		} break;
		case Physics2DServer::BODY_PARAM_INERTIA: {
			// Zero or less hands the inertia back to the shapes, which supply it at the next
			// update.
			if (p_value <= 0) {
				user_inertia = false;
				_update_inertia();
			} else {
				user_inertia = true;
				inertia = p_value;
				// Takes effect at once, without waiting for the queued update.
				hot->inv_inertia = 1.0 / p_value;
			}
		} break;
		case Physics2DServer::BODY_PARAM_GRAVITY_SCALE: {
			gravity_scale = p_value;
		} break;
		case Physics2DServer::BODY_PARAM_LINEAR_DAMP: {
			linear_damp = p_value;
		} break;
		case Physics2DServer::BODY_PARAM_ANGULAR_DAMP: {
			angular_damp = p_value;
		} break;
		default: {
		}
	}
}

real_t Body2DSW::get_param(Physics2DServer::BodyParameter p_param) const {
	switch (p_param) {
		case Physics2DServer::BODY_PARAM_BOUNCE:
			return bounce;
		case Physics2DServer::BODY_PARAM_FRICTION:
			return friction;
		case Physics2DServer::BODY_PARAM_MASS:
			return mass;
		case Physics2DServer::BODY_PARAM_INERTIA:
			// Worked out from the inverse in use, so it also covers inertia computed from shapes:
			// 0.25 gives 4. A result of 0 means the body does not rotate.
			return hot->inv_inertia == 0 ? 0 : 1.0 / hot->inv_inertia;
		case Physics2DServer::BODY_PARAM_GRAVITY_SCALE:
			return gravity_scale;
		case Physics2DServer::BODY_PARAM_LINEAR_DAMP:
			return linear_damp;
		case Physics2DServer::BODY_PARAM_ANGULAR_DAMP:
			return angular_damp;
		default: {
		}
	}
	return 0;
}

void Body2DSW::set_mode(Physics2DServer::BodyMode p_mode) {
	Physics2DServer::BodyMode prev = mode;
	mode = p_mode;

	switch (p_mode) {
		case Physics2DServer::BODY_MODE_STATIC:
		case Physics2DServer::BODY_MODE_KINEMATIC: {
			// The affine inverse is needed because these modes may keep a scaled transform.
			_set_inv_transform(get_transform().affine_inverse());
			hot->inv_mass = 0;
			_set_static(p_mode == Physics2DServer::BODY_MODE_STATIC);
			// The contacts list is sized by set_max_contacts_reported, so a kinematic body stays
			// active here only when it has room to report contacts.
			set_active(p_mode == Physics2DServer::BODY_MODE_KINEMATIC && !contacts.empty());
			hot->linear_velocity = Vector2();
			hot->angular_velocity = 0;
			if (mode == Physics2DServer::BODY_MODE_KINEMATIC && prev != mode) {
				// Lets the next transform place the body directly instead of being treated as a
				// motion.
				first_time_kinematic = true;
			}
		} break;
		case Physics2DServer::BODY_MODE_RIGID:
		case Physics2DServer::BODY_MODE_CHARACTER: {
			hot->inv_mass = mass > 0 ? (1.0 / mass) : 0;
			_set_static(false);
			// A body turned dynamic starts moving rather than waiting for a nudge.
			set_active(true);
		} break;
	}
	// The inverse inertia of the new mode follows from the queued update; without a space it waits
	// until set_space.
	_update_inertia();
}

void Body2DSW::_shapes_changed() {
	_update_inertia();
	// Bodies resting on the old shapes may have lost their support.
	wakeup_neighbours();
}

void Body2DSW::set_state(Physics2DServer::BodyState p_state, const Variant &p_variant) {
	switch (p_state) {
		case Physics2DServer::BODY_STATE_TRANSFORM: {
			if (mode == Physics2DServer::BODY_MODE_KINEMATIC) {
				// Only the target is stored; integrate_forces derives the velocities from the
				// distance to it, so other bodies can feel the movement.
				new_transform = p_variant;
				set_active(true);
				// The first pose after turning kinematic is taken as it is, or the jump from the
				// old place would become a huge velocity.
				if (first_time_kinematic) {
					_set_transform(p_variant);
					_set_inv_transform(get_transform().affine_inverse());
					first_time_kinematic = false;
				}
			} else if (mode == Physics2DServer::BODY_MODE_STATIC) {
				_set_transform(p_variant);
				_set_inv_transform(get_transform().affine_inverse());
				// A static body is not simulated itself, but sleeping bodies that touch it must
				// react to the move.
				wakeup_neighbours();
			} else {
				Transform2D t = p_variant;
				// Removes scale and skew, which makes the plain inverse below valid.
				t.orthonormalize();
				new_transform = get_transform(); // the previous pose
				// Setting the same pose again does not wake the body.
				if (t == new_transform) {
					break;
				}
				_set_transform(t);
				_set_inv_transform(get_transform().inverse());
			}
			wakeup();
		} break;
		case Physics2DServer::BODY_STATE_LINEAR_VELOCITY: {
			hot->linear_velocity = p_variant;
			wakeup();
		} break;
		case Physics2DServer::BODY_STATE_ANGULAR_VELOCITY: {
			hot->angular_velocity = p_variant;
			wakeup();
		} break;
		case Physics2DServer::BODY_STATE_SLEEPING: {
			if (mode == Physics2DServer::BODY_MODE_STATIC || mode == Physics2DServer::BODY_MODE_KINEMATIC) {
				break;
			}
			bool do_sleep = p_variant;
			if (do_sleep) {
				// Cleared so that the body does not go on with its old movement when it wakes.
				hot->linear_velocity = Vector2();
				hot->angular_velocity = 0;
				set_active(false);
			} else {
				set_active(true);
			}
		} break;
		case Physics2DServer::BODY_STATE_CAN_SLEEP: {
			can_sleep = p_variant;
			// A body already asleep would otherwise stay asleep although sleeping is now
			// forbidden.
			if (mode == Physics2DServer::BODY_MODE_RIGID && !active && !can_sleep) {
				set_active(true);
			}
		} break;
	}
}

Variant Body2DSW::get_state(Physics2DServer::BodyState p_state) const {
	switch (p_state) {
		case Physics2DServer::BODY_STATE_TRANSFORM:
			return get_transform();
		case Physics2DServer::BODY_STATE_LINEAR_VELOCITY:
			return hot->linear_velocity;
		case Physics2DServer::BODY_STATE_ANGULAR_VELOCITY:
			return hot->angular_velocity;
		case Physics2DServer::BODY_STATE_SLEEPING:
			return !is_active();
		case Physics2DServer::BODY_STATE_CAN_SLEEP:
			return can_sleep;
	}
	return Variant();
}

void Body2DSW::set_space(Space2DSW *p_space) {
	if (get_space()) {
		// Done first, while the constraints to the neighbours still exist, so that whatever leaned
		// on this body starts moving.
		wakeup_neighbours();
		// Each node must leave the old space's lists before the space pointer changes.
		if (inertia_update_list.in_list()) {
			get_space()->body_remove_from_inertia_update_list(&inertia_update_list);
		}
		if (active_list.in_list()) {
			get_space()->body_remove_from_active_list(&active_list);
		}
		if (direct_state_query_list.in_list()) {
			get_space()->body_remove_from_state_query_list(&direct_state_query_list);
		}
	}

	_set_space(p_space);

	if (get_space()) {
		_update_inertia();
		// The active flag survives the move, so an awake body goes straight onto the new space's
		// active list.
		if (active && mode != Physics2DServer::BODY_MODE_STATIC) {
			get_space()->body_add_to_active_list(&active_list);
		}
	}
}

void Body2DSW::_compute_area_gravity_and_dampenings(const Area2DSW *p_area) {
	if (p_area->is_gravity_point()) {
		// The vector from the body to the attracting point, which the area's transform places in
		// the space.
		Vector2 v = p_area->get_transform().xform(p_area->get_gravity_vector()) - get_transform().get_origin();
		if (p_area->get_gravity_distance_scale() > 0) {
			// The added 1 keeps the divisor at 1 or more. At distance 10 with scale 0.1 the
			// falloff is 2, so a quarter of the gravity is left.
			real_t falloff = v.length() * p_area->get_gravity_distance_scale() + 1;
			gravity += v.normalized() * (p_area->get_gravity() / (falloff * falloff));
		} else {
			gravity += v.normalized() * p_area->get_gravity();
		}
	} else {
		gravity += p_area->get_gravity_vector() * p_area->get_gravity();
	}
	// Damping adds up over the areas just as gravity does; the caller resets the sums.
	area_linear_damp += p_area->get_linear_damp();
	area_angular_damp += p_area->get_angular_damp();
}

void Body2DSW::integrate_forces(real_t p_step) {
	if (mode == Physics2DServer::BODY_MODE_STATIC) {
		return;
	}
	Area2DSW *def_area = get_space()->get_default_area();
	ERR_FAIL_COND(!def_area);

	gravity = Vector2(0, 0);
	area_linear_damp = 0;
	area_angular_damp = 0;

	bool stopped = false;
	if (!areas.empty()) {
		// Sorted upwards and read from the back; the sort is stable, so areas of equal priority
		// keep their order from step to step.
		std::stable_sort(areas.begin(), areas.end(),
				[](const AreaCMP &a, const AreaCMP &b) { return a.area->get_priority() < b.area->get_priority(); });
		// From the highest priority down, until an area replaces what lies below it.
		for (int i = int(areas.size()) - 1; i >= 0 && !stopped; i--) {
			const Area2DSW *area = areas[i].area;
			Physics2DServer::AreaSpaceOverrideMode override_mode = area->get_space_override_mode();
			switch (override_mode) {
				case Physics2DServer::AREA_SPACE_OVERRIDE_COMBINE:
				case Physics2DServer::AREA_SPACE_OVERRIDE_COMBINE_REPLACE: {
					_compute_area_gravity_and_dampenings(area);
					// Both modes add to the sum; COMBINE_REPLACE also shuts out everything below.
					// With 5 from one COMBINE area and 3 from a COMBINE_REPLACE area under it, the
					// strength along a shared direction is 8 and the default area is left out.
					stopped = override_mode == Physics2DServer::AREA_SPACE_OVERRIDE_COMBINE_REPLACE;
				} break;
				case Physics2DServer::AREA_SPACE_OVERRIDE_REPLACE:
				case Physics2DServer::AREA_SPACE_OVERRIDE_REPLACE_COMBINE: {
					// Drops what higher priorities gave. Had the lower area in that example been
					// REPLACE, the 5 would be lost and 3 would remain; REPLACE_COMBINE goes on to
					// add what lies below.
					gravity = Vector2(0, 0);
					area_angular_damp = 0;
					area_linear_damp = 0;
					_compute_area_gravity_and_dampenings(area);
					stopped = override_mode == Physics2DServer::AREA_SPACE_OVERRIDE_REPLACE;
				} break;
				default: {
				}
			}
		}
	}
	// The space's default area acts as the lowest priority, added unless some area stopped the
	// search.
	if (!stopped) {
		_compute_area_gravity_and_dampenings(def_area);
	}

	gravity *= gravity_scale;
	// A damping of the body's own replaces the areas' sum, even when it is 0; a negative value
	// means the areas decide.
	if (angular_damp >= 0) {
		area_angular_damp = angular_damp;
	}
	if (linear_damp >= 0) {
		area_linear_damp = linear_damp;
	}

	motion = Vector2();
	bool do_motion = false;
	if (mode == Physics2DServer::BODY_MODE_KINEMATIC) {
		// Velocities that carry the body to its target within this step.
		motion = new_transform.get_origin() - get_transform().get_origin();
		// A target 3 units away with a step of 0.1 gives a speed of 30, so p_step must not be 0.
		hot->linear_velocity = motion / p_step;
		real_t rot = new_transform.get_rotation() - get_transform().get_rotation();
		hot->angular_velocity = rot / p_step;
		do_motion = true;
	} else {
		// When omitted, neither gravity, damping nor applied forces touch the velocities.
		if (!omit_force_integration) {
			Vector2 force = gravity * mass + applied_force;
			real_t torque = applied_torque;

			// A step of 0.1 with a damping of 2 keeps 0.8 of the velocity. A damping of 15 would
			// give -0.5 and reverse the movement, hence the floor at 0.
			real_t damp = 1.0 - p_step * area_linear_damp;
			if (damp < 0) {
				damp = 0;
			}
			real_t angular_damp_factor = 1.0 - p_step * area_angular_damp;
			if (angular_damp_factor < 0) {
				angular_damp_factor = 0;
			}
			hot->linear_velocity *= damp;
			hot->angular_velocity *= angular_damp_factor;
			// Comes after damping, so this step's push is not damped. Gravity was multiplied by
			// the mass and is divided by it again here, so bodies of different mass fall alike.
			hot->linear_velocity += hot->inv_mass * force * p_step;
			hot->angular_velocity += hot->inv_inertia * torque * p_step;
		}
		if (continuous_cd_mode != Physics2DServer::CCD_MODE_DISABLED) {
			// Uses the velocity just updated, so the sweep matches this step's movement before
			// constraints change it.
			motion = hot->linear_velocity * p_step;
			do_motion = true;
		}
	}

	// Bias lasts a single step: integrate_velocities adds it to the movement but never to the
	// stored velocity.
	hot->biased_angular_velocity = 0;
	hot->biased_linear_velocity = Vector2();
	// Forgets the last step's contacts while keeping the slots.
	contact_count = 0;
	if (do_motion) {
		// The boxes cover the whole sweep so the broad phase pairs what lies along it.
		_update_shapes_with_motion(motion);
	}
}

void Body2DSW::integrate_velocities(real_t p_step) {
	if (mode == Physics2DServer::BODY_MODE_STATIC) {
		return;
	}
	// Queued before the kinematic branch returns, so kinematic bodies get their callback too.
	if (fi_callback) {
		get_space()->body_add_to_state_query_list(&direct_state_query_list);
	}

	if (mode == Physics2DServer::BODY_MODE_KINEMATIC) {
		// Passes false because integrate_forces has already updated the shapes along this motion;
		// the swept dynamic case below does the same.
		_set_transform(new_transform, false);
		_set_inv_transform(new_transform.affine_inverse());
		// A body with contact slots stays active even at rest, so that it goes on collecting
		// contacts.
		if (contacts.empty() && hot->linear_velocity == Vector2() && hot->angular_velocity == 0) {
			set_active(false); // reached its target and stopped
		}
		return;
	}

	real_t total_angular_velocity = hot->angular_velocity + hot->biased_angular_velocity;
	Vector2 total_linear_velocity = hot->linear_velocity + hot->biased_linear_velocity;
	real_t angle = get_transform().get_rotation() + total_angular_velocity * p_step;
	Vector2 pos = get_transform().get_origin() + total_linear_velocity * p_step;

	// Rebuilt from angle and position alone, so the transform carries no scale and the plain
	// inverse fits.
	_set_transform(Transform2D(angle, pos), continuous_cd_mode == Physics2DServer::CCD_MODE_DISABLED);
	_set_inv_transform(get_transform().inverse());

	if (continuous_cd_mode != Physics2DServer::CCD_MODE_DISABLED) {
		new_transform = get_transform();
	}
}

// Wakes the sleeping rigid bodies that share a constraint with this one. In a pair holding this
// body at index 0 and another at index 1, index 0 is skipped and the other wakes. Characters are
// left asleep, and area pairs list no second body.
void Body2DSW::wakeup_neighbours() {
	for (const std::pair<Constraint2DSW *, int> &E : constraint_map) {
		const Constraint2DSW *c = E.first;
		Body2DSW **n = c->get_body_ptr();
		int bc = c->get_body_count();
		for (int i = 0; i < bc; i++) {
			if (i == E.second) {
				continue;
			}
			Body2DSW *b = n[i];
			if (b->mode != Physics2DServer::BODY_MODE_RIGID) {
				continue;
			}
			if (!b->is_active()) {
				b->set_active(true);
			}
		}
	}
}

bool Body2DSW::sleep_test(real_t p_step) {
	if (mode == Physics2DServer::BODY_MODE_STATIC || mode == Physics2DServer::BODY_MODE_KINEMATIC) {
		// These modes have no resting time to wait for, so they always agree to sleep.
		return true;
	}
	if (mode == Physics2DServer::BODY_MODE_CHARACTER) {
		return !active; // a character sleeps only when told to
	}
	if (!can_sleep) {
		return false;
	}

	const real_t linear_threshold = get_space()->get_body_linear_velocity_sleep_threshold();
	// Both speeds must be under their limits; the linear one is compared squared, which saves a
	// square root.
	if (Math::abs(hot->angular_velocity) < get_space()->get_body_angular_velocity_sleep_threshold() &&
			hot->linear_velocity.length_squared() < linear_threshold * linear_threshold) {
		// With steps of 0.25 and a limit of 0.5, the third still step reaches 0.75 and is the
		// first to return true.
		still_time += p_step;
		return still_time > get_space()->get_body_time_to_sleep();
	}
	// A single step of movement starts the wait from zero.
	still_time = 0;
	return false;
}

// Replaces any earlier callback, which the body owns; an id of 0 only removes it.
void Body2DSW::set_force_integration_callback(ObjectID p_id, const StringName &p_method, const Variant &p_udata) {
	if (fi_callback) {
		delete fi_callback;
		fi_callback = nullptr;
	}
	if (p_id != 0) {
		fi_callback = new ForceIntegrationCallback;
		fi_callback->id = p_id;
		fi_callback->method = p_method;
		fi_callback->callback_udata = p_udata;
	}
}

void Body2DSW::call_queries(Physics2DDirectBodyStateSW *p_direct_state) {
	if (!fi_callback) {
		return;
	}
	Object *obj = ObjectDB::get_instance(fi_callback->id);
	if (!obj) {
		// The receiver no longer exists. Dropping the callback also stops integrate_velocities
		// from queueing the body for it.
		set_force_integration_callback(0, StringName());
		return;
	}
	// The state object is pointed at this body just before the call, so the receiver reads and
	// changes the right one.
	p_direct_state->body = this;
	// Copies: the callback may free this body or replace its callback.
	Variant v = p_direct_state;
	Variant udata = fi_callback->callback_udata;
	StringName method = fi_callback->method;
	const Variant *vp[2] = { &v, &udata };
	Variant::CallError ce;
	// Nil user data is left out, and the method is then called with the state alone.
	int argc = udata.get_type() == Variant::NIL ? 1 : 2;
	obj->call(method, vp, argc, ce);
}

void Body2DSW::add_area(Area2DSW *p_area) {
	for (AreaCMP &a : areas) {
		if (a.area == p_area) {
			// Counts shape pairs: a body with two shapes in the same area has one entry with a
			// count of 2, so the area's gravity is applied once.
			a.refCount++;
			return;
		}
	}
	areas.push_back({ p_area, 1 });
}

void Body2DSW::remove_area(Area2DSW *p_area) {
	for (size_t i = 0; i < areas.size(); i++) {
		if (areas[i].area == p_area) {
			// The area keeps acting until the last overlapping shape pair has ended.
			if (--areas[i].refCount == 0) {
				areas.erase(areas.begin() + i);
			}
			return;
		}
	}
}

void Body2DSW::set_max_contacts_reported(int p_size) {
	// The list is allocated at once; a script's typo must not take all memory.
	ERR_FAIL_COND(p_size > MAX_CONTACTS_REPORTED);
	// A negative size becomes 0, which turns contact reporting off.
	contacts.resize(MAX(p_size, 0));
	contact_count = 0;
	if (mode == Physics2DServer::BODY_MODE_KINEMATIC && p_size) {
		// An inactive kinematic body is not stepped and would collect no contacts.
		set_active(true);
	}
}

void Body2DSW::add_contact(const Vector2 &p_local_pos, const Vector2 &p_local_normal, real_t p_depth, int p_local_shape,
		const Vector2 &p_collider_pos, int p_collider_shape, ObjectID p_collider_instance_id, const RID &p_collider,
		const Vector2 &p_collider_velocity_at_pos) {
	int c_max = int(contacts.size());
	if (c_max == 0) {
		return;
	}
	int idx = -1;
	if (contact_count < c_max) {
		idx = contact_count++;
	} else {
		// Full: the new contact replaces the shallowest one if it is deeper.
		real_t least_depth = 1e20;
		int least_deep = -1;
		for (int i = 0; i < c_max; i++) {
			// Taking index 0 without a comparison guarantees a candidate whatever the stored
			// depths are.
			if (i == 0 || contacts[i].depth < least_depth) {
				least_deep = i;
				least_depth = contacts[i].depth;
			}
		}
		// With full slots of depth 3, 1 and 2, a contact of depth 1.5 takes the second slot and
		// one of depth 0.5 is dropped.
		if (least_deep >= 0 && least_depth < p_depth) {
			idx = least_deep;
		}
		if (idx == -1) {
			return;
		}
	}
	Contact &c = contacts[idx];
	c.local_pos = p_local_pos;
	c.local_normal = p_local_normal;
	c.depth = p_depth;
	c.local_shape = p_local_shape;
	c.collider_pos = p_collider_pos;
	c.collider_shape = p_collider_shape;
	c.collider_instance_id = p_collider_instance_id;
	c.collider = p_collider;
	c.collider_velocity_at_pos = p_collider_velocity_at_pos;
}

void Body2DSW::add_exception(const RID &p_exception) {
	// Keeps the list free of duplicates, so remove_exception may stop at its first match.
	if (!has_exception(p_exception)) {
		exceptions.push_back(p_exception);
	}
}

void Body2DSW::remove_exception(const RID &p_exception) {
	for (size_t i = 0; i < exceptions.size(); i++) {
		if (exceptions[i] == p_exception) {
			exceptions.erase(exceptions.begin() + i);
			return;
		}
	}
}

bool Body2DSW::has_exception(const RID &p_exception) const {
	for (const RID &r : exceptions) {
		if (r == p_exception) {
			return true;
		}
	}
	return false;
}

void Body2DSW::remove_constraint(Constraint2DSW *p_constraint) {
	for (size_t i = 0; i < constraint_map.size(); i++) {
		if (constraint_map[i].first == p_constraint) {
			constraint_map.erase(constraint_map.begin() + i);
			return;
		}
	}
}

// Empties the map from the back. release_bodies may take the entry out itself through
// remove_constraint; comparing sizes detects when it did not, and without the pop the loop would
// never end.
void Body2DSW::release_constraints() {
	while (!constraint_map.empty()) {
		Constraint2DSW *c = constraint_map.back().first;
		size_t before = constraint_map.size();
		c->release_bodies();
		if (constraint_map.size() == before) {
			constraint_map.pop_back(); // a constraint that keeps no list of its own
		}
	}
}

namespace {

// Pages of hot blocks shared by every body of the process, handed out in order
// and reused last-freed first. The pages go back once no body holds a block.
class HotPool {
	static constexpr int PAGE = 512;
	// Must be a power of two, as the address mask in alloc depends on it.
	static constexpr uintptr_t LINE = 64;
	// The unaligned addresses are kept because memfree needs exactly what memalloc returned.
	std::vector<void *> pages; // as allocated
	std::vector<Body2DSWHot *> free_blocks;
	Body2DSWHot *page = nullptr; // the page being handed out, aligned to a line
	// Starting full makes the first alloc fetch a page.
	int used_in_page = PAGE;
	int live = 0;
	Mutex mutex; // servers may live on different threads

public:
	Body2DSWHot *alloc() {
		MutexLock lock(mutex);
		live++;
		if (!free_blocks.empty()) {
			Body2DSWHot *h = free_blocks.back();
			free_blocks.pop_back();
			// Constructing in place gives a reused block its default values rather than the last
			// body's.
			return new (h) Body2DSWHot;
		}
		if (used_in_page == PAGE) {
			// The extra line leaves room to move the start up to an aligned address.
			void *raw = memalloc(sizeof(Body2DSWHot) * PAGE + LINE);
			pages.push_back(raw);
			// Rounds up to a multiple of 64: address 100 becomes 163 and, with the low bits masked
			// off, 128.
			page = reinterpret_cast<Body2DSWHot *>((reinterpret_cast<uintptr_t>(raw) + LINE - 1) & ~(LINE - 1));
			used_in_page = 0;
		}
		return new (&page[used_in_page++]) Body2DSWHot;
	}
	void release(Body2DSWHot *p_hot) {
		MutexLock lock(mutex);
		// No destructor is run on the block, so Body2DSWHot must hold nothing that needs one.
		free_blocks.push_back(p_hot);
		// With no block in use, every free block points into pages about to go, so the free list
		// is emptied along with them.
		if (--live == 0) {
			for (void *raw : pages) {
				memfree(raw);
			}
			pages.clear();
			free_blocks.clear();
			free_blocks.shrink_to_fit();
			page = nullptr;
			// Marks the missing page as used up, so the next alloc fetches a new one.
			used_in_page = PAGE;
		}
	}
};

// Never destroyed: a body freed during exit still finds its pool.
HotPool &hot_pool() {
	static HotPool *pool = new HotPool;
	return *pool;
}

} // namespace

Body2DSW::Body2DSW() :
		CollisionObject2DSW(TYPE_BODY),
		hot(hot_pool().alloc()),
		active_list(this),
		inertia_update_list(this),
		direct_state_query_list(this) {
	// Bodies start out as not static; set_mode changes this for static ones.
	_set_static(false);
}

Body2DSW::~Body2DSW() {
	// The body owns its callback record, and deleting a null pointer does nothing.
	delete fi_callback;
	// Comes last in this body, because the block may be reused or its page freed as soon as it is
	// released.
	hot_pool().release(hot);
}
