// Physics2DDirectBodyStateSW: the one state object of a server, pointed at a
// body for the length of a force integration callback or a direct-state read.
// A script may keep the object; once its body is freed every call reports the
// missing body instead of touching it.
#pragma once

#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d_server.h"

class Physics2DDirectBodyStateSW : public Physics2DDirectBodyState {
	ZCLASS(Physics2DDirectBodyStateSW, Physics2DDirectBodyState);

public:
	Body2DSW *body = nullptr;
	real_t step = 0;
	// The server's bodies, to find a contact collider's shape metadata.
	const RID_Owner<Body2DSW> *body_owner = nullptr;

	Vector2 get_total_gravity() const override;
	real_t get_total_angular_damp() const override;
	real_t get_total_linear_damp() const override;

	real_t get_inverse_mass() const override;
	real_t get_inverse_inertia() const override;

	void set_linear_velocity(const Vector2 &p_velocity) override;
	Vector2 get_linear_velocity() const override;
	void set_angular_velocity(real_t p_velocity) override;
	real_t get_angular_velocity() const override;

	void set_transform(const Transform2D &p_transform) override;
	Transform2D get_transform() const override;

	void add_central_force(const Vector2 &p_force) override;
	void add_force(const Vector2 &p_offset, const Vector2 &p_force) override;
	void add_torque(real_t p_torque) override;
	void apply_central_impulse(const Vector2 &p_impulse) override;
	void apply_torque_impulse(real_t p_torque) override;
	void apply_impulse(const Vector2 &p_offset, const Vector2 &p_impulse) override;

	void set_sleep_state(bool p_enable) override;
	bool is_sleeping() const override;

	int get_contact_count() const override;
	Vector2 get_contact_local_position(int p_contact_idx) const override;
	Vector2 get_contact_local_normal(int p_contact_idx) const override;
	int get_contact_local_shape(int p_contact_idx) const override;
	RID get_contact_collider(int p_contact_idx) const override;
	Vector2 get_contact_collider_position(int p_contact_idx) const override;
	ObjectID get_contact_collider_id(int p_contact_idx) const override;
	int get_contact_collider_shape(int p_contact_idx) const override;
	Variant get_contact_collider_shape_metadata(int p_contact_idx) const override;
	Vector2 get_contact_collider_velocity_at_position(int p_contact_idx) const override;

	real_t get_step() const override { return step; }

	Physics2DDirectSpaceState *get_space_state() override;
};
