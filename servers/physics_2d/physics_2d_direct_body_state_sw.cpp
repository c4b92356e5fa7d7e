// The direct body state: reads and writes of the body it points at.
#include "servers/physics_2d/physics_2d_direct_body_state_sw.h"

#include "servers/physics_2d/physics_2d_direct_space_state_sw.h"
#include "servers/physics_2d/space_2d_sw.h"

// Passes each call on to the body that the pointer names, so nothing is cached here apart from
// that pointer, the step and the body owner. With no body set, a call reports an error and returns
// a neutral value, or changes nothing. Setters for velocity, force and impulse wake the body
// before they change it, while the transform goes through set_state() and sleep through
// set_active(). Contact getters accept indices from 0 up to, but not including, the body's contact
// count.
Vector2 Physics2DDirectBodyStateSW::get_total_gravity() const {
	ERR_FAIL_COND_V(!body, Vector2());
	return body->get_gravity();
}

real_t Physics2DDirectBodyStateSW::get_total_angular_damp() const {
	ERR_FAIL_COND_V(!body, 0);
	return body->get_area_angular_damp();
}

real_t Physics2DDirectBodyStateSW::get_total_linear_damp() const {
	ERR_FAIL_COND_V(!body, 0);
	return body->get_area_linear_damp();
}

real_t Physics2DDirectBodyStateSW::get_inverse_mass() const {
	ERR_FAIL_COND_V(!body, 0);
	return body->get_inv_mass();
}

real_t Physics2DDirectBodyStateSW::get_inverse_inertia() const {
	ERR_FAIL_COND_V(!body, 0);
	return body->get_inv_inertia();
}

// Wakes the body before storing the velocity, as the force and impulse methods below do, so that
// the change reaches a body that was asleep.
void Physics2DDirectBodyStateSW::set_linear_velocity(const Vector2 &p_velocity) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->set_linear_velocity(p_velocity);
}

Vector2 Physics2DDirectBodyStateSW::get_linear_velocity() const {
	ERR_FAIL_COND_V(!body, Vector2());
	return body->get_linear_velocity();
}

void Physics2DDirectBodyStateSW::set_angular_velocity(real_t p_velocity) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->set_angular_velocity(p_velocity);
}

real_t Physics2DDirectBodyStateSW::get_angular_velocity() const {
	ERR_FAIL_COND_V(!body, 0);
	return body->get_angular_velocity();
}

// Unlike the velocity setters, this makes no wakeup() call of its own; the new transform is handed
// to the body as a state change, the route set_state() offers for BODY_STATE_TRANSFORM.
void Physics2DDirectBodyStateSW::set_transform(const Transform2D &p_transform) {
	ERR_FAIL_COND(!body);
	body->set_state(Physics2DServer::BODY_STATE_TRANSFORM, p_transform);
}

Transform2D Physics2DDirectBodyStateSW::get_transform() const {
	ERR_FAIL_COND_V(!body, Transform2D());
	return body->get_transform();
}

void Physics2DDirectBodyStateSW::add_central_force(const Vector2 &p_force) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->add_central_force(p_force);
}

void Physics2DDirectBodyStateSW::add_force(const Vector2 &p_offset, const Vector2 &p_force) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->add_force(p_offset, p_force);
}

void Physics2DDirectBodyStateSW::add_torque(real_t p_torque) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->add_torque(p_torque);
}

void Physics2DDirectBodyStateSW::apply_central_impulse(const Vector2 &p_impulse) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->apply_central_impulse(p_impulse);
}

void Physics2DDirectBodyStateSW::apply_torque_impulse(real_t p_torque) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->apply_torque_impulse(p_torque);
}

void Physics2DDirectBodyStateSW::apply_impulse(const Vector2 &p_offset, const Vector2 &p_impulse) {
	ERR_FAIL_COND(!body);
	body->wakeup();
	body->apply_impulse(p_offset, p_impulse);
}

// Sleep is the inverse of the body's active flag, so true here deactivates the body and false
// activates it.
void Physics2DDirectBodyStateSW::set_sleep_state(bool p_enable) {
	ERR_FAIL_COND(!body);
	body->set_active(!p_enable);
}

// A missing body reads as not sleeping, so false alone does not prove that there is an awake body.
bool Physics2DDirectBodyStateSW::is_sleeping() const {
	ERR_FAIL_COND_V(!body, false);
	return !body->is_active();
}

// This is the exclusive upper bound for p_contact_idx in the getters below; with no body it is 0,
// so a loop over the contacts runs zero times.
int Physics2DDirectBodyStateSW::get_contact_count() const {
	ERR_FAIL_COND_V(!body, 0);
	return body->get_contact_count();
}

Vector2 Physics2DDirectBodyStateSW::get_contact_local_position(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, Vector2());
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), Vector2());
	return body->get_contact(p_contact_idx).local_pos;
}

Vector2 Physics2DDirectBodyStateSW::get_contact_local_normal(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, Vector2());
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), Vector2());
	return body->get_contact(p_contact_idx).local_normal;
}

// Failure gives -1, which cannot be mistaken for a shape index.
int Physics2DDirectBodyStateSW::get_contact_local_shape(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, -1);
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), -1);
	return body->get_contact(p_contact_idx).local_shape;
}

RID Physics2DDirectBodyStateSW::get_contact_collider(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, RID());
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), RID());
	return body->get_contact(p_contact_idx).collider;
}

Vector2 Physics2DDirectBodyStateSW::get_contact_collider_position(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, Vector2());
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), Vector2());
	return body->get_contact(p_contact_idx).collider_pos;
}

ObjectID Physics2DDirectBodyStateSW::get_contact_collider_id(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, 0);
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), 0);
	return body->get_contact(p_contact_idx).collider_instance_id;
}

int Physics2DDirectBodyStateSW::get_contact_collider_shape(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, 0);
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), 0);
	return body->get_contact(p_contact_idx).collider_shape;
}

// The contact names its collider by RID, so the body is looked up again on each call instead of
// being reached through a stored pointer. Without an owner, or when the lookup finds no body, the
// result is an empty Variant and no error is raised.
Variant Physics2DDirectBodyStateSW::get_contact_collider_shape_metadata(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, Variant());
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), Variant());
	const Body2DSW::Contact &c = body->get_contact(p_contact_idx);
	const Body2DSW *other = body_owner ? body_owner->get(c.collider) : nullptr;
	// The shape index was recorded with the contact and the collider may have fewer shapes by now:
	// a recorded index of 2 on a body left with 2 shapes fails 2 < 2 and yields an empty Variant.
	if (!other || c.collider_shape < 0 || c.collider_shape >= other->get_shape_count()) {
		return Variant();
	}
	return other->get_shape_metadata(c.collider_shape);
}

// Returns the velocity recorded in the contact; it is not worked out here from the collider's
// present motion.
Vector2 Physics2DDirectBodyStateSW::get_contact_collider_velocity_at_position(int p_contact_idx) const {
	ERR_FAIL_COND_V(!body, Vector2());
	ERR_FAIL_INDEX_V(p_contact_idx, body->get_contact_count(), Vector2());
	return body->get_contact(p_contact_idx).collider_velocity_at_pos;
}

// A body outside any space has no state to query, so that case fails in the same way as a missing
// body.
Physics2DDirectSpaceState *Physics2DDirectBodyStateSW::get_space_state() {
	ERR_FAIL_COND_V(!body || !body->get_space(), nullptr);
	return body->get_space()->get_direct_state();
}
