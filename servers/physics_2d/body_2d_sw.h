// Body2DSW: a static, kinematic, rigid or character body. What the solver reads
// and writes on every iteration (velocities, position-correction velocities,
// inverse mass and inertia) lives apart from the body, in a 32-byte block taken
// from a pool of contiguous pages: bodies made one after another lie side by
// side, two to a cache line, and a contact touches only those two blocks. The
// rest of the body is set up per step or by the server interface.
#pragma once

#include "core/self_list.h"
#include "servers/physics_2d/area_2d_sw.h"
#include "servers/physics_2d/collision_object_2d_sw.h"

#include <vector>

class Constraint2DSW;
class Physics2DDirectBodyStateSW;

// The solver's working set of one body.
struct Body2DSWHot {
	Vector2 linear_velocity;
	real_t angular_velocity = 0;
	real_t inv_mass = 1;
	Vector2 biased_linear_velocity; // position correction, integrated into the pose only
	real_t biased_angular_velocity = 0;
	real_t inv_inertia = 0;

	_FORCE_INLINE_ void apply_impulse(const Vector2 &p_offset, const Vector2 &p_impulse) {
		linear_velocity += p_impulse * inv_mass;
		angular_velocity += inv_inertia * p_offset.cross(p_impulse);
	}
	_FORCE_INLINE_ void apply_bias_impulse(const Vector2 &p_pos, const Vector2 &p_j) {
		biased_linear_velocity += p_j * inv_mass;
		biased_angular_velocity += inv_inertia * p_pos.cross(p_j);
	}
};
static_assert(sizeof(Body2DSWHot) == 32, "two blocks to a cache line");

class Body2DSW : public CollisionObject2DSW {
	Body2DSWHot *hot; // from the pool; lives as long as the body

	// --- per step ---------------------------------------------------------------------
	Physics2DServer::BodyMode mode = Physics2DServer::BODY_MODE_RIGID;
	real_t bounce = 0;
	real_t friction = 1;
	real_t mass = 1;
	real_t inertia = 0; // the user's value while user_inertia is set
	bool user_inertia = false;
	bool active = true;
	bool can_sleep = false;
	bool omit_force_integration = false;
	bool first_time_kinematic = false;
	Physics2DServer::CCDMode continuous_cd_mode = Physics2DServer::CCD_MODE_DISABLED;

	real_t gravity_scale = 1;
	real_t linear_damp = -1; // negative: the areas' damping applies
	real_t angular_damp = -1;
	Vector2 gravity;
	real_t area_linear_damp = 0;
	real_t area_angular_damp = 0;
	real_t still_time = 0;
	Vector2 applied_force;
	real_t applied_torque = 0;
	Vector2 motion; // the sweep of this step, for continuous collision and kinematic bodies
	Transform2D new_transform; // a kinematic body's target; otherwise the previous pose

	uint64_t island_step = 0;
	Body2DSW *island_next = nullptr;
	Body2DSW *island_list_next = nullptr;

	SelfList<Body2DSW> active_list;
	SelfList<Body2DSW> inertia_update_list;
	SelfList<Body2DSW> direct_state_query_list;

	std::vector<RID> exceptions;
	// Each constraint on this body and this body's index in it, in the order they came.
	std::vector<std::pair<Constraint2DSW *, int>> constraint_map;

	struct AreaCMP {
		Area2DSW *area;
		int refCount;
	};
	std::vector<AreaCMP> areas;

public:
	struct Contact {
		Vector2 local_pos;
		Vector2 local_normal;
		real_t depth = 0;
		int local_shape = 0;
		Vector2 collider_pos;
		int collider_shape = 0;
		ObjectID collider_instance_id = 0;
		RID collider;
		Vector2 collider_velocity_at_pos;
	};

private:
	std::vector<Contact> contacts; // its size is the maximum reported
	int contact_count = 0;

	struct ForceIntegrationCallback {
		ObjectID id = 0;
		StringName method;
		Variant callback_udata;
	};
	ForceIntegrationCallback *fi_callback = nullptr;

	void _update_inertia();
	void _shapes_changed() override;
	void _compute_area_gravity_and_dampenings(const Area2DSW *p_area);

public:
	void set_force_integration_callback(ObjectID p_id, const StringName &p_method, const Variant &p_udata = Variant());
	_FORCE_INLINE_ bool has_force_integration_callback() const { return fi_callback != nullptr; }

	void add_area(Area2DSW *p_area);
	void remove_area(Area2DSW *p_area);

	static constexpr int MAX_CONTACTS_REPORTED = 4096;
	void set_max_contacts_reported(int p_size);
	_FORCE_INLINE_ int get_max_contacts_reported() const { return int(contacts.size()); }
	_FORCE_INLINE_ bool can_report_contacts() const { return !contacts.empty(); }
	void add_contact(const Vector2 &p_local_pos, const Vector2 &p_local_normal, real_t p_depth, int p_local_shape, const Vector2 &p_collider_pos,
			int p_collider_shape, ObjectID p_collider_instance_id, const RID &p_collider, const Vector2 &p_collider_velocity_at_pos);
	_FORCE_INLINE_ int get_contact_count() const { return contact_count; }
	_FORCE_INLINE_ const Contact &get_contact(int p_idx) const { return contacts[p_idx]; }

	void add_exception(const RID &p_exception);
	void remove_exception(const RID &p_exception);
	bool has_exception(const RID &p_exception) const;
	_FORCE_INLINE_ const std::vector<RID> &get_exceptions() const { return exceptions; }

	_FORCE_INLINE_ uint64_t get_island_step() const { return island_step; }
	_FORCE_INLINE_ void set_island_step(uint64_t p_step) { island_step = p_step; }
	_FORCE_INLINE_ Body2DSW *get_island_next() const { return island_next; }
	_FORCE_INLINE_ void set_island_next(Body2DSW *p_next) { island_next = p_next; }
	_FORCE_INLINE_ Body2DSW *get_island_list_next() const { return island_list_next; }
	_FORCE_INLINE_ void set_island_list_next(Body2DSW *p_next) { island_list_next = p_next; }

	void add_constraint(Constraint2DSW *p_constraint, int p_pos) { constraint_map.emplace_back(p_constraint, p_pos); }
	void remove_constraint(Constraint2DSW *p_constraint);
	_FORCE_INLINE_ const std::vector<std::pair<Constraint2DSW *, int>> &get_constraint_map() const { return constraint_map; }

	_FORCE_INLINE_ void set_omit_force_integration(bool p_omit) { omit_force_integration = p_omit; }
	_FORCE_INLINE_ bool get_omit_force_integration() const { return omit_force_integration; }

	_FORCE_INLINE_ Body2DSWHot *get_hot() const { return hot; }

	_FORCE_INLINE_ void set_linear_velocity(const Vector2 &p_velocity) { hot->linear_velocity = p_velocity; }
	_FORCE_INLINE_ Vector2 get_linear_velocity() const { return hot->linear_velocity; }
	_FORCE_INLINE_ void set_angular_velocity(real_t p_velocity) { hot->angular_velocity = p_velocity; }
	_FORCE_INLINE_ real_t get_angular_velocity() const { return hot->angular_velocity; }
	_FORCE_INLINE_ Vector2 get_biased_linear_velocity() const { return hot->biased_linear_velocity; }
	_FORCE_INLINE_ real_t get_biased_angular_velocity() const { return hot->biased_angular_velocity; }

	_FORCE_INLINE_ void apply_central_impulse(const Vector2 &p_impulse) { hot->linear_velocity += p_impulse * hot->inv_mass; }
	_FORCE_INLINE_ void apply_impulse(const Vector2 &p_offset, const Vector2 &p_impulse) { hot->apply_impulse(p_offset, p_impulse); }
	_FORCE_INLINE_ void apply_torque_impulse(real_t p_torque) { hot->angular_velocity += hot->inv_inertia * p_torque; }
	_FORCE_INLINE_ void apply_bias_impulse(const Vector2 &p_pos, const Vector2 &p_j) { hot->apply_bias_impulse(p_pos, p_j); }

	void wakeup_neighbours();
	_FORCE_INLINE_ void wakeup() {
		if (!get_space() || mode == Physics2DServer::BODY_MODE_STATIC || mode == Physics2DServer::BODY_MODE_KINEMATIC) {
			return;
		}
		set_active(true);
	}

	void set_param(Physics2DServer::BodyParameter p_param, real_t p_value);
	real_t get_param(Physics2DServer::BodyParameter p_param) const;

	void set_mode(Physics2DServer::BodyMode p_mode);
	_FORCE_INLINE_ Physics2DServer::BodyMode get_mode() const { return mode; }

	void set_state(Physics2DServer::BodyState p_state, const Variant &p_variant);
	Variant get_state(Physics2DServer::BodyState p_state) const;

	_FORCE_INLINE_ void set_applied_force(const Vector2 &p_force) { applied_force = p_force; }
	_FORCE_INLINE_ Vector2 get_applied_force() const { return applied_force; }
	_FORCE_INLINE_ void set_applied_torque(real_t p_torque) { applied_torque = p_torque; }
	_FORCE_INLINE_ real_t get_applied_torque() const { return applied_torque; }
	_FORCE_INLINE_ void add_central_force(const Vector2 &p_force) { applied_force += p_force; }
	_FORCE_INLINE_ void add_force(const Vector2 &p_offset, const Vector2 &p_force) {
		applied_force += p_force;
		applied_torque += p_offset.cross(p_force);
	}
	_FORCE_INLINE_ void add_torque(real_t p_torque) { applied_torque += p_torque; }

	_FORCE_INLINE_ void set_continuous_collision_detection_mode(Physics2DServer::CCDMode p_mode) { continuous_cd_mode = p_mode; }
	_FORCE_INLINE_ Physics2DServer::CCDMode get_continuous_collision_detection_mode() const { return continuous_cd_mode; }

	void set_space(Space2DSW *p_space) override;

	void set_active(bool p_active);
	_FORCE_INLINE_ bool is_active() const { return active; }

	void update_inertias();

	_FORCE_INLINE_ real_t get_inv_mass() const { return hot->inv_mass; }
	_FORCE_INLINE_ real_t get_inv_inertia() const { return hot->inv_inertia; }
	_FORCE_INLINE_ real_t get_friction() const { return friction; }
	_FORCE_INLINE_ real_t get_bounce() const { return bounce; }
	_FORCE_INLINE_ Vector2 get_gravity() const { return gravity; }
	_FORCE_INLINE_ real_t get_area_linear_damp() const { return area_linear_damp; }
	_FORCE_INLINE_ real_t get_area_angular_damp() const { return area_angular_damp; }
	_FORCE_INLINE_ const Vector2 &get_motion() const { return motion; }

	void integrate_forces(real_t p_step);
	void integrate_velocities(real_t p_step);
	bool sleep_test(real_t p_step);

	// Runs the force integration callback with the state object pointed at this body.
	void call_queries(Physics2DDirectBodyStateSW *p_direct_state);

	// Every joint still holding this body lets go of it (the body is being freed).
	void release_constraints();

	Body2DSW();
	~Body2DSW() override;
};
