// Space2DSW: one independent world. It owns a broad phase whose pair callbacks
// create and destroy the contact and overlap constraints, the lists the step
// walks (active bodies, inertia updates, pending callbacks, moved areas), its
// parameters, and the motion tests character controllers use. Queries share
// one preallocated candidate array, so a space answers one query at a time.
#pragma once

#include "core/self_list.h"
#include "servers/physics_2d/area_2d_sw.h"
#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d/broad_phase_2d_sw.h"
#include "servers/physics_2d_server.h"

#include <vector>

class Physics2DDirectSpaceStateSW;
class Physics2DDirectBodyStateSW;

class Space2DSW : public RID_Data {
public:
	// Phases in the order Step2DSW::step() runs them. Each slot holds the microseconds from the
	// end of the previous phase to the end of this one, so a new phase goes before
	// ELAPSED_TIME_MAX, which sizes the array.
	enum ElapsedTime {
		ELAPSED_TIME_INTEGRATE_FORCES,
		ELAPSED_TIME_GENERATE_ISLANDS,
		ELAPSED_TIME_SETUP_CONSTRAINTS,
		ELAPSED_TIME_SOLVE_CONSTRAINTS,
		ELAPSED_TIME_INTEGRATE_VELOCITIES,
		ELAPSED_TIME_MAX
	};

	enum {
		// Capacity of both candidate arrays below, so a single cull can hand back at most this
		// many object and shape pairs.
		INTERSECTION_QUERY_MAX = 2048
	};

private:
	uint64_t elapsed_time[ELAPSED_TIME_MAX] = {};

	Physics2DDirectSpaceStateSW *direct_access;
	Physics2DDirectBodyStateSW *direct_body_state = nullptr;
	RID self;

	BroadPhase2DSW *broadphase;
	// The step walks this list for forces, islands and velocities. A body may leave it while its
	// velocity is integrated, so that walk reads the next element before touching the current one.
	SelfList<Body2DSW>::List active_list;
	SelfList<Body2DSW>::List inertia_update_list;
	SelfList<Body2DSW>::List state_query_list;
	SelfList<Area2DSW>::List monitor_query_list;
	// Drained by every step: each area's constraints are queued as islands of their own, then the
	// area is taken off the list.
	SelfList<Area2DSW>::List area_moved_list;

	static void *_broadphase_pair(CollisionObject2DSW *A, int p_subindex_A, CollisionObject2DSW *B, int p_subindex_B, void *p_self);
	static void _broadphase_unpair(CollisionObject2DSW *A, int p_subindex_A, CollisionObject2DSW *B, int p_subindex_B, void *p_data,
			void *p_self);

	std::vector<CollisionObject2DSW *> objects;

	Area2DSW *area = nullptr; // the default area: the space's own gravity and damping

	real_t contact_recycle_radius = 1.0;
	real_t contact_max_separation = 1.5;
	real_t contact_max_allowed_penetration = 0.3;
	real_t constraint_bias = 0.2;
	// These three have no initialiser here, unlike the values around them, so the constructor has
	// to set them before any body is tested for sleep.
	real_t body_linear_velocity_sleep_threshold;
	real_t body_angular_velocity_sleep_threshold;
	real_t body_time_to_sleep;
	real_t test_motion_min_contact_depth = 0.005;

	// A plain flag, not a mutex: lock() neither blocks nor counts, so one unlock() ends any number
	// of locks. The step holds it from before setup() until after update().
	bool locked = false;

	// Counts only islands that hold a constraint. Two bodies joined by one and a third on its own
	// give 1; the overlaps queued for moved areas are not added.
	int island_count = 0;
	// Length of the active list as forces were integrated, so bodies put to sleep at the end of
	// that same step are still counted.
	int active_objects = 0;
	int collision_pairs = 0;
	int solved_constraints = 0; // those that took part in solving at the last step

	friend class Physics2DDirectSpaceStateSW;

	// Entry i here belongs with entry i of the subindex array below. The next query overwrites
	// both, so results must be used or copied before another one starts.
	CollisionObject2DSW *intersection_query_results[INTERSECTION_QUERY_MAX];
	int intersection_query_subindex_results[INTERSECTION_QUERY_MAX];

	// The candidates a body can collide with, in the query arrays; returns their count.
	int _cull_aabb_for_body(Body2DSW *p_body, const Rect2 &p_aabb);

public:
	_FORCE_INLINE_ void set_self(const RID &p_self) { self = p_self; }
	_FORCE_INLINE_ RID get_self() const { return self; }

	void set_default_area(Area2DSW *p_area) { area = p_area; }
	Area2DSW *get_default_area() const { return area; }

	const SelfList<Body2DSW>::List &get_active_body_list() const;
	SelfList<Body2DSW>::List &get_active_body_list_mutable() { return active_list; }
	void body_add_to_active_list(SelfList<Body2DSW> *p_body);
	void body_remove_from_active_list(SelfList<Body2DSW> *p_body);
	void body_add_to_inertia_update_list(SelfList<Body2DSW> *p_body);
	void body_remove_from_inertia_update_list(SelfList<Body2DSW> *p_body);
	void area_add_to_moved_list(SelfList<Area2DSW> *p_area);
	void area_remove_from_moved_list(SelfList<Area2DSW> *p_area);
	const SelfList<Area2DSW>::List &get_moved_area_list() const;
	// Mutable because the step empties the list as it goes through it.
	SelfList<Area2DSW>::List &get_moved_area_list_mutable() { return area_moved_list; }

	void body_add_to_state_query_list(SelfList<Body2DSW> *p_body);
	void body_remove_from_state_query_list(SelfList<Body2DSW> *p_body);
	void area_add_to_monitor_query_list(SelfList<Area2DSW> *p_area);
	void area_remove_from_monitor_query_list(SelfList<Area2DSW> *p_area);

	BroadPhase2DSW *get_broadphase() { return broadphase; }

	void add_object(CollisionObject2DSW *p_object);
	void remove_object(CollisionObject2DSW *p_object);
	const std::vector<CollisionObject2DSW *> &get_objects() const { return objects; }

	_FORCE_INLINE_ real_t get_contact_recycle_radius() const { return contact_recycle_radius; }
	_FORCE_INLINE_ real_t get_contact_max_separation() const { return contact_max_separation; }
	_FORCE_INLINE_ real_t get_contact_max_allowed_penetration() const { return contact_max_allowed_penetration; }
	_FORCE_INLINE_ real_t get_constraint_bias() const { return constraint_bias; }
	_FORCE_INLINE_ real_t get_body_linear_velocity_sleep_threshold() const { return body_linear_velocity_sleep_threshold; }
	_FORCE_INLINE_ real_t get_body_angular_velocity_sleep_threshold() const { return body_angular_velocity_sleep_threshold; }
	_FORCE_INLINE_ real_t get_body_time_to_sleep() const { return body_time_to_sleep; }
	_FORCE_INLINE_ real_t get_test_motion_min_contact_depth() const { return test_motion_min_contact_depth; }

	void update();
	// Has to run before forces are integrated, so that the step works with up-to-date inertia;
	// step() calls it right after lock().
	void setup();
	// Step2DSW::step() does not call this directly, so the space's driver has to.
	void call_queries();

	bool is_locked() const { return locked; }
	void lock() { locked = true; }
	void unlock() { locked = false; }

	void set_param(Physics2DServer::SpaceParameter p_param, real_t p_value);
	real_t get_param(Physics2DServer::SpaceParameter p_param) const;

	void set_island_count(int p_island_count) { island_count = p_island_count; }
	int get_island_count() const { return island_count; }
	void set_active_objects(int p_active_objects) { active_objects = p_active_objects; }
	int get_active_objects() const { return active_objects; }
	int get_collision_pairs() const { return collision_pairs; }
	void set_solved_constraint_count(int p_count) { solved_constraints = p_count; }
	int get_solved_constraint_count() const { return solved_constraints; }

	Physics2DDirectSpaceStateSW *get_direct_state() { return direct_access; }
	void set_direct_body_state(Physics2DDirectBodyStateSW *p_state) { direct_body_state = p_state; }

	// The phase indexes the array unchecked, so it must be below ELAPSED_TIME_MAX.
	void set_elapsed_time(ElapsedTime p_subsystem, uint64_t p_time) { elapsed_time[p_subsystem] = p_time; }
	uint64_t get_elapsed_time(ElapsedTime p_subsystem) const { return elapsed_time[p_subsystem]; }

	bool test_body_motion(Body2DSW *p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia, real_t p_margin,
			Physics2DServer::MotionResult *r_result, bool p_exclude_raycast_shapes = true);
	int test_body_ray_separation(Body2DSW *p_body, const Transform2D &p_transform, bool p_infinite_inertia, Vector2 &r_recover_motion,
			Physics2DServer::SeparationResult *r_results, int p_result_max, real_t p_margin);

	Space2DSW();
	~Space2DSW() override;
	// A copy would share the raw broad phase and direct state pointers, while the bodies and areas
	// stay linked into the lists of the original.
	Space2DSW(const Space2DSW &) = delete;
	Space2DSW &operator=(const Space2DSW &) = delete;
};
