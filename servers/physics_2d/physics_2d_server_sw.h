// Physics2DServerSW: the engine's own 2D physics server. It owns every shape,
// space, area, body and joint behind RIDs and steps the active spaces; all of
// its work happens on the thread that calls it (the threaded wrapper decides
// which thread that is).
#pragma once

#include "servers/physics_2d_server.h"

#include <vector>

// Callers name every object by RID; the owner of that kind turns the RID into the object, and the
// setters and getters work on it. Shapes are attached to areas and bodies, which in turn are
// placed in spaces. A lifetime runs from init through frames of step, sync, flush_queries and
// end_sync to finish. Callbacks may come back into the server while queries flush, which is why a
// flag and a list of postponed frees are kept. The class declares no mutex, so calls must not
// overlap; Physics2DServerWrapMT arranges that with its queue and its server mutex.
class Shape2DSW;
class Space2DSW;
class Area2DSW;
class Body2DSW;
class Joint2DSW;
class Step2DSW;
class Physics2DDirectBodyStateSW;

class Physics2DServerSW : public Physics2DServer {
	ZCLASS(Physics2DServerSW, Physics2DServer);

	// Concerns the server as a whole; single spaces are switched with space_set_active.
	bool active = true;
	int iterations = 8;
	bool doing_sync = false;
	// Not zero before the first step, so a caller that divides by get_last_step at that point gets
	// 1 / 0.001 = 1000 and no division by zero.
	real_t last_step = 0.001;

	int island_count = 0;
	int active_objects = 0;
	int collision_pairs = 0;

	// A plain bool is enough, because the wrapper writes it only while no physics thread runs:
	// before starting one, after a failed start, and after the thread has ended.
	bool using_threads = false;
	// Exposed through is_flushing_queries, so that code called back from the flush can find out
	// that it is inside one.
	bool flushing_queries = false;

	Step2DSW *stepper = nullptr;
	// Stepped and flushed in the order they were activated.
	std::vector<Space2DSW *> active_spaces;
	// Spaces freed by a callback while queries flush go once the flush is over.
	std::vector<RID> pending_space_frees;

	// There is one such pointer for the whole server and not one per body, so a caller should not
	// hold on to a returned state while asking for that of another body.
	Physics2DDirectBodyStateSW *direct_state = nullptr;

	// The owners are mutable because const getters such as shape_get_type have to look their
	// objects up in them. With one owner per kind, the kind of an object follows from the owner
	// that knows its RID, which is what free, given a bare RID, has to go by.
	mutable RID_Owner<Shape2DSW> shape_owner;
	mutable RID_Owner<Space2DSW> space_owner;
	mutable RID_Owner<Area2DSW> area_owner;
	mutable RID_Owner<Body2DSW> body_owner;
	mutable RID_Owner<Joint2DSW> joint_owner;

	// Takes the kind as an argument, so that the eight public creators can share one
	// implementation and differ in that value alone.
	RID _shape_create(ShapeType p_shape);
	Area2DSW *_area_or_space_area(RID p_area) const;
	bool _is_active_space(const Space2DSW *p_space) const;
	// Kept apart from free, since freeing a space during a flush has to be put off (see
	// pending_space_frees) and the actual removal must then be callable later.
	void _free_now(RID p_rid);

public:
	// Contact pairs of shape_collide, two points each.
	static void _shape_col_cbk(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata);

	// The shape creators must stay without parameters: the wrapper passes them as pointers of type
	// RID (Physics2DServer::*)() and calls them in batches, before anyone has asked for the
	// shapes. The geometry therefore follows separately through shape_set_data.
	RID line_shape_create() override;
	RID ray_shape_create() override;
	RID segment_shape_create() override;
	RID circle_shape_create() override;
	RID rectangle_shape_create() override;
	RID capsule_shape_create() override;
	RID convex_polygon_shape_create() override;
	RID concave_polygon_shape_create() override;

	void shape_set_data(RID p_shape, const Variant &p_data) override;
	void shape_set_custom_solver_bias(RID p_shape, real_t p_bias) override;
	ShapeType shape_get_type(RID p_shape) const override;
	Variant shape_get_data(RID p_shape) const override;
	real_t shape_get_custom_solver_bias(RID p_shape) const override;
	// The caller owns r_results. A contact is a pair of points, so three contacts fill six entries
	// of it.
	bool shape_collide(RID p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, RID p_shape_B, const Transform2D &p_xform_B,
			const Vector2 &p_motion_B, Vector2 *r_results, int p_result_max, int &r_result_count) override;

	RID space_create() override;
	void space_set_active(RID p_space, bool p_active) override;
	bool space_is_active(RID p_space) const override;
	void space_set_param(RID p_space, SpaceParameter p_param, real_t p_value) override;
	real_t space_get_param(RID p_space, SpaceParameter p_param) const override;
	// With a physics thread, fetch this between sync and end_sync and drop it before end_sync;
	// after that the physics thread may change the space again while the pointer is in use.
	Physics2DDirectSpaceState *space_get_direct_state(RID p_space) override;

	RID area_create() override;
	void area_set_space(RID p_area, RID p_space) override;
	RID area_get_space(RID p_area) const override;
	void area_set_space_override_mode(RID p_area, AreaSpaceOverrideMode p_mode) override;
	AreaSpaceOverrideMode area_get_space_override_mode(RID p_area) const override;
	// No index is returned, although the later calls address the shape by p_shape_idx. A caller
	// has to keep track of the positions itself, with area_get_shape_count as a help.
	void area_add_shape(RID p_area, RID p_shape, const Transform2D &p_transform = Transform2D(), bool p_disabled = false) override;
	void area_set_shape(RID p_area, int p_shape_idx, RID p_shape) override;
	void area_set_shape_transform(RID p_area, int p_shape_idx, const Transform2D &p_transform) override;
	void area_set_shape_disabled(RID p_area, int p_shape_idx, bool p_disabled) override;
	int area_get_shape_count(RID p_area) const override;
	RID area_get_shape(RID p_area, int p_shape_idx) const override;
	Transform2D area_get_shape_transform(RID p_area, int p_shape_idx) const override;
	void area_remove_shape(RID p_area, int p_shape_idx) override;
	void area_clear_shapes(RID p_area) override;
	// An id and not a pointer: if the object is deleted first, a stale number is left here and no
	// dangling pointer.
	void area_attach_object_instance_id(RID p_area, ObjectID p_id) override;
	ObjectID area_get_object_instance_id(RID p_area) const override;
	void area_attach_canvas_instance_id(RID p_area, ObjectID p_id) override;
	ObjectID area_get_canvas_instance_id(RID p_area) const override;
	void area_set_param(RID p_area, AreaParameter p_param, const Variant &p_value) override;
	void area_set_transform(RID p_area, const Transform2D &p_transform) override;
	Variant area_get_param(RID p_area, AreaParameter p_param) const override;
	Transform2D area_get_transform(RID p_area) const override;
	// Masks and layers are bit fields of 32 bits. A mask of 5 is binary 101 and so covers bits 0
	// and 2.
	void area_set_collision_mask(RID p_area, uint32_t p_mask) override;
	void area_set_collision_layer(RID p_area, uint32_t p_layer) override;
	void area_set_monitorable(RID p_area, bool p_monitorable) override;
	void area_set_pickable(RID p_area, bool p_pickable) override;
	void area_set_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) override;
	void area_set_area_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) override;

	RID body_create() override;
	void body_set_space(RID p_body, RID p_space) override;
	RID body_get_space(RID p_body) const override;
	void body_set_mode(RID p_body, BodyMode p_mode) override;
	BodyMode body_get_mode(RID p_body) const override;
	void body_add_shape(RID p_body, RID p_shape, const Transform2D &p_transform = Transform2D(), bool p_disabled = false) override;
	void body_set_shape(RID p_body, int p_shape_idx, RID p_shape) override;
	void body_set_shape_transform(RID p_body, int p_shape_idx, const Transform2D &p_transform) override;
	void body_set_shape_metadata(RID p_body, int p_shape_idx, const Variant &p_metadata) override;
	int body_get_shape_count(RID p_body) const override;
	RID body_get_shape(RID p_body, int p_shape_idx) const override;
	Transform2D body_get_shape_transform(RID p_body, int p_shape_idx) const override;
	Variant body_get_shape_metadata(RID p_body, int p_shape_idx) const override;
	void body_remove_shape(RID p_body, int p_shape_idx) override;
	void body_clear_shapes(RID p_body) override;
	void body_set_shape_disabled(RID p_body, int p_shape_idx, bool p_disabled) override;
	void body_set_shape_as_one_way_collision(RID p_body, int p_shape_idx, bool p_enable, real_t p_margin = 0) override;
	void body_attach_object_instance_id(RID p_body, ObjectID p_id) override;
	ObjectID body_get_object_instance_id(RID p_body) const override;
	void body_attach_canvas_instance_id(RID p_body, ObjectID p_id) override;
	ObjectID body_get_canvas_instance_id(RID p_body) const override;
	void body_set_continuous_collision_detection_mode(RID p_body, CCDMode p_mode) override;
	CCDMode body_get_continuous_collision_detection_mode(RID p_body) const override;
	void body_set_collision_layer(RID p_body, uint32_t p_layer) override;
	uint32_t body_get_collision_layer(RID p_body) const override;
	void body_set_collision_mask(RID p_body, uint32_t p_mask) override;
	uint32_t body_get_collision_mask(RID p_body) const override;
	void body_set_param(RID p_body, BodyParameter p_param, real_t p_value) override;
	real_t body_get_param(RID p_body, BodyParameter p_param) const override;
	void body_set_state(RID p_body, BodyState p_state, const Variant &p_value) override;
	Variant body_get_state(RID p_body, BodyState p_state) const override;
	void body_set_applied_force(RID p_body, const Vector2 &p_force) override;
	Vector2 body_get_applied_force(RID p_body) const override;
	void body_set_applied_torque(RID p_body, real_t p_torque) override;
	real_t body_get_applied_torque(RID p_body) const override;
	void body_add_central_force(RID p_body, const Vector2 &p_force) override;
	void body_add_force(RID p_body, const Vector2 &p_offset, const Vector2 &p_force) override;
	void body_add_torque(RID p_body, real_t p_torque) override;
	void body_apply_central_impulse(RID p_body, const Vector2 &p_impulse) override;
	void body_apply_torque_impulse(RID p_body, real_t p_torque) override;
	void body_apply_impulse(RID p_body, const Vector2 &p_offset, const Vector2 &p_impulse) override;
	void body_set_axis_velocity(RID p_body, const Vector2 &p_axis_velocity) override;
	void body_add_collision_exception(RID p_body, RID p_body_b) override;
	void body_remove_collision_exception(RID p_body, RID p_body_b) override;
	// Returns nothing but fills the caller's list, so the list must live until the call has really
	// run; the wrapper waits for it for that reason.
	void body_get_collision_exceptions(RID p_body, List<RID> *p_exceptions) override;
	void body_set_max_contacts_reported(RID p_body, int p_contacts) override;
	int body_get_max_contacts_reported(RID p_body) const override;
	void body_set_omit_force_integration(RID p_body, bool p_omit) override;
	bool body_is_omitting_force_integration(RID p_body) const override;
	void body_set_force_integration_callback(RID p_body, Object *p_receiver, const StringName &p_method, const Variant &p_udata = Variant()) override;
	void body_set_pickable(RID p_body, bool p_pickable) override;
	Physics2DDirectBodyState *body_get_direct_state(RID p_body) override;
	// Default arguments are chosen by the static type of the pointer and not by the object behind
	// it. The values here must equal those in the base class and in the wrapper, or the same call
	// would mean different things depending on the pointer used.
	bool body_test_motion(RID p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia, real_t p_margin = 0.001,
			MotionResult *r_result = nullptr, bool p_exclude_raycast_shapes = true) override;
	int body_test_ray_separation(RID p_body, const Transform2D &p_transform, bool p_infinite_inertia, Vector2 &r_recover_motion,
			SeparationResult *r_results, int p_result_max, real_t p_margin = 0.001) override;

	void joint_set_param(RID p_joint, JointParam p_param, real_t p_value) override;
	real_t joint_get_param(RID p_joint, JointParam p_param) const override;
	void joint_disable_collisions_between_bodies(RID p_joint, bool p_disable) override;
	bool joint_is_disabled_collisions_between_bodies(RID p_joint) const override;
	// The second body can be left out; an empty RID is then passed in its place.
	RID pin_joint_create(const Vector2 &p_anchor, RID p_body_a, RID p_body_b = RID()) override;
	RID groove_joint_create(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, RID p_body_a, RID p_body_b) override;
	RID damped_spring_joint_create(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, RID p_body_a, RID p_body_b) override;
	void pin_joint_set_param(RID p_joint, PinJointParam p_param, real_t p_value) override;
	real_t pin_joint_get_param(RID p_joint, PinJointParam p_param) const override;
	void damped_string_joint_set_param(RID p_joint, DampedStringParam p_param, real_t p_value) override;
	real_t damped_string_joint_get_param(RID p_joint, DampedStringParam p_param) const override;
	JointType joint_get_type(RID p_joint) const override;

	// Takes a RID of whichever kind. The wrapper also returns its unused pooled RIDs through here,
	// and does so before it calls finish.
	void free(RID p_rid) override;
	void set_active(bool p_active) override;
	// Runs on the thread that will step the server. The wrapper calls set_using_threads before
	// this, so the flag is already right when init starts.
	void init() override;
	void step(real_t p_step) override;
	void sync() override;
	void flush_queries() override;
	void end_sync() override;
	void finish() override;
	bool is_flushing_queries() const override { return flushing_queries; }
	int get_process_info(ProcessInfo p_info) override;

	// How many constraints (touching contact pairs, joints) were solved in the space's last step.
	int space_get_solved_constraint_count(RID p_space) const;

	// Set by the threaded wrapper: direct state is then handed out only between sync and end_sync.
	void set_using_threads(bool p_using_threads) { using_threads = p_using_threads; }
	// Not an override, like the two functions above it, so it can be reached only through a
	// Physics2DServerSW pointer and not through the general interface.
	real_t get_last_step() const { return last_step; }

	// Constructor and destructor are defined out of line, where the classes that are only forward
	// declared in this header can be complete.
	Physics2DServerSW();
	~Physics2DServerSW() override;
};
