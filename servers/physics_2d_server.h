// Physics2DServer: the 2D physics server's interface. Game code and nodes reach
// spaces, bodies, areas, shapes and joints only through RIDs and these flat
// operations; the frame drives it with sync, flush_queries, end_sync and step.
// Implementations register with Physics2DServerManager; the project setting
// "physics/2d/physics_engine" picks one.
//
// Every enumeration below is one X-macro list, expanded into the enum and into
// its bound constants; the values are stored by scenes and scripts, so the
// order of each list is fixed.
#pragma once

#include "core/math/transform_2d.h"
#include "core/object.h"
#include "core/reference.h"
#include "core/rid.h"
#include "core/set.h"

// Named here because Physics2DDirectBodyState returns a pointer to it before the class is defined;
// a pointer needs only the name.
class Physics2DDirectSpaceState;

// An entry gets its number from its place in the list: SPACE_PARAM_CONTACT_RECYCLE_RADIUS is 0 and
// SPACE_PARAM_TEST_MOTION_MIN_CONTACT_DEPTH is 7. An insertion in the middle would shift all later
// values, so a new entry goes at the end, and the line before it then needs a trailing backslash.
#define PHYSICS_2D_SPACE_PARAMETERS(X)                \
	X(SPACE_PARAM_CONTACT_RECYCLE_RADIUS)             \
	X(SPACE_PARAM_CONTACT_MAX_SEPARATION)             \
	X(SPACE_PARAM_BODY_MAX_ALLOWED_PENETRATION)       \
	X(SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD) \
	X(SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD) \
	X(SPACE_PARAM_BODY_TIME_TO_SLEEP)                 \
	X(SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS)            \
	X(SPACE_PARAM_TEST_MOTION_MIN_CONTACT_DEPTH)

// Runs from SHAPE_LINE, 0, to SHAPE_CUSTOM, 8. The first eight each have a matching create call in
// Physics2DServer; SHAPE_CUSTOM has none.
#define PHYSICS_2D_SHAPE_TYPES(X) \
	X(SHAPE_LINE)                 \
	X(SHAPE_RAY)                  \
	X(SHAPE_SEGMENT)              \
	X(SHAPE_CIRCLE)               \
	X(SHAPE_RECTANGLE)            \
	X(SHAPE_CAPSULE)              \
	X(SHAPE_CONVEX_POLYGON)       \
	X(SHAPE_CONCAVE_POLYGON)      \
	X(SHAPE_CUSTOM)

// The values mix numbers, a vector and a flag, which is why area_set_param takes a Variant where
// the space, body and joint parameter calls take a real_t.
#define PHYSICS_2D_AREA_PARAMETERS(X)   \
	X(AREA_PARAM_GRAVITY)               \
	X(AREA_PARAM_GRAVITY_VECTOR)        \
	X(AREA_PARAM_GRAVITY_IS_POINT)      \
	X(AREA_PARAM_GRAVITY_DISTANCE_SCALE) \
	X(AREA_PARAM_GRAVITY_POINT_ATTENUATION) \
	X(AREA_PARAM_LINEAR_DAMP)           \
	X(AREA_PARAM_ANGULAR_DAMP)          \
	X(AREA_PARAM_PRIORITY)

#define PHYSICS_2D_AREA_SPACE_OVERRIDE_MODES(X) \
	X(AREA_SPACE_OVERRIDE_DISABLED)             \
	X(AREA_SPACE_OVERRIDE_COMBINE)              \
	X(AREA_SPACE_OVERRIDE_COMBINE_REPLACE)      \
	X(AREA_SPACE_OVERRIDE_REPLACE)              \
	X(AREA_SPACE_OVERRIDE_REPLACE_COMBINE)

#define PHYSICS_2D_BODY_MODES(X) \
	X(BODY_MODE_STATIC)          \
	X(BODY_MODE_KINEMATIC)       \
	X(BODY_MODE_RIGID)           \
	X(BODY_MODE_CHARACTER)

// BODY_PARAM_MAX is no parameter but the count of those before it, 7. This is the one list where a
// new entry must not go last: it goes just before BODY_PARAM_MAX, keeps the values 0 to 6 intact
// and moves the count to 8.
#define PHYSICS_2D_BODY_PARAMETERS(X) \
	X(BODY_PARAM_BOUNCE)              \
	X(BODY_PARAM_FRICTION)            \
	X(BODY_PARAM_MASS)                \
	X(BODY_PARAM_INERTIA)             \
	X(BODY_PARAM_GRAVITY_SCALE)       \
	X(BODY_PARAM_LINEAR_DAMP)         \
	X(BODY_PARAM_ANGULAR_DAMP)        \
	X(BODY_PARAM_MAX)

// Each state has its own value type: a transform, a vector, a number or a flag. body_set_state and
// body_get_state therefore pass a Variant, and the caller must match its type to the state.
#define PHYSICS_2D_BODY_STATES(X) \
	X(BODY_STATE_TRANSFORM)       \
	X(BODY_STATE_LINEAR_VELOCITY) \
	X(BODY_STATE_ANGULAR_VELOCITY) \
	X(BODY_STATE_SLEEPING)        \
	X(BODY_STATE_CAN_SLEEP)

#define PHYSICS_2D_JOINT_TYPES(X) \
	X(JOINT_PIN)                  \
	X(JOINT_GROOVE)               \
	X(JOINT_DAMPED_SPRING)

// Parameters for joints of whatever type, used with joint_set_param. The pin and damped string
// lists below also start at 0, so JOINT_PARAM_BIAS, PIN_JOINT_SOFTNESS and
// DAMPED_STRING_REST_LENGTH share one number, and only the setter called tells them apart.
#define PHYSICS_2D_JOINT_PARAMS(X) \
	X(JOINT_PARAM_BIAS)            \
	X(JOINT_PARAM_MAX_BIAS)        \
	X(JOINT_PARAM_MAX_FORCE)

#define PHYSICS_2D_PIN_JOINT_PARAMS(X) \
	X(PIN_JOINT_SOFTNESS)

#define PHYSICS_2D_DAMPED_STRING_PARAMS(X) \
	X(DAMPED_STRING_REST_LENGTH)           \
	X(DAMPED_STRING_STIFFNESS)             \
	X(DAMPED_STRING_DAMPING)

#define PHYSICS_2D_CCD_MODES(X) \
	X(CCD_MODE_DISABLED)        \
	X(CCD_MODE_CAST_RAY)        \
	X(CCD_MODE_CAST_SHAPE)

// The first argument of the area monitor callbacks: 0 when an overlap begins, 1 when it ends.
#define PHYSICS_2D_AREA_BODY_STATUS(X) \
	X(AREA_BODY_ADDED)                 \
	X(AREA_BODY_REMOVED)

#define PHYSICS_2D_PROCESS_INFO(X) \
	X(INFO_ACTIVE_OBJECTS)         \
	X(INFO_COLLISION_PAIRS)        \
	X(INFO_ISLAND_COUNT)

// Passed as X to a list, it turns each entry into an enumerator followed by a comma. The comma
// left after the last entry is legal in an enum. It must stay defined until the enums in
// Physics2DServer have been expanded.
#define PHYSICS_2D_ENUM_ENTRY(m_name) m_name,

// What a force-integration callback receives: one body's state for this step.
class Physics2DDirectBodyState : public Object {
	ZCLASS(Physics2DDirectBodyState, Object);

protected:
	static void _bind_methods();

public:
	// The totals have no setters here. A callback that wants other gravity or damping changes the
	// velocity itself instead of calling integrate_forces.
	virtual Vector2 get_total_gravity() const = 0;
	virtual real_t get_total_angular_damp() const = 0;
	virtual real_t get_total_linear_damp() const = 0;

	// Inverses let an impulse become a velocity change by multiplication: an impulse of (10, 0) at
	// an inverse mass of 0.5 adds (5, 0). An inverse of 0 makes impulses have no effect, so test
	// for it before dividing to get the mass back.
	virtual real_t get_inverse_mass() const = 0;
	virtual real_t get_inverse_inertia() const = 0;

	virtual void set_linear_velocity(const Vector2 &p_velocity) = 0;
	virtual Vector2 get_linear_velocity() const = 0;
	virtual void set_angular_velocity(real_t p_velocity) = 0;
	virtual real_t get_angular_velocity() const = 0;

	virtual void set_transform(const Transform2D &p_transform) = 0;
	virtual Transform2D get_transform() const = 0;

	// A force acts over the length of the step, while an impulse changes the velocity at once and
	// must not be scaled by get_step.
	virtual void add_central_force(const Vector2 &p_force) = 0;
	// The offset comes before the force. Both are Vector2, so swapped arguments compile and merely
	// give a wrong torque: offset (2, 0) with force (0, 3) turns the body by 2 * 3 - 0 * 0 = 6.
	virtual void add_force(const Vector2 &p_offset, const Vector2 &p_force) = 0;
	virtual void add_torque(real_t p_torque) = 0;
	virtual void apply_central_impulse(const Vector2 &p_impulse) = 0;
	virtual void apply_torque_impulse(real_t p_torque) = 0;
	virtual void apply_impulse(const Vector2 &p_offset, const Vector2 &p_impulse) = 0;

	virtual void set_sleep_state(bool p_enable) = 0;
	virtual bool is_sleeping() const = 0;

	// Bounds the index of the contact getters below: valid values run from 0 to this count minus
	// 1, and with a count of 0 none of them may be called.
	virtual int get_contact_count() const = 0;
	virtual Vector2 get_contact_local_position(int p_contact_idx) const = 0;
	virtual Vector2 get_contact_local_normal(int p_contact_idx) const = 0;
	virtual int get_contact_local_shape(int p_contact_idx) const = 0;
	virtual RID get_contact_collider(int p_contact_idx) const = 0;
	virtual Vector2 get_contact_collider_position(int p_contact_idx) const = 0;
	virtual ObjectID get_contact_collider_id(int p_contact_idx) const = 0;
	// The one contact getter that is not pure, so an implementation may leave it out while it must
	// supply the rest. Prefer the id for anything kept beyond the callback, as a stored pointer
	// dangles once the object is deleted.
	virtual Object *get_contact_collider_object(int p_contact_idx) const;
	virtual int get_contact_collider_shape(int p_contact_idx) const = 0;
	virtual Variant get_contact_collider_shape_metadata(int p_contact_idx) const = 0;
	virtual Vector2 get_contact_collider_velocity_at_position(int p_contact_idx) const = 0;

	// The length of the step being integrated. Use it to turn an acceleration into a velocity
	// change: 98 units per second squared over a step of 0.5 adds 49.
	virtual real_t get_step() const = 0;
	// Applies gravity and damping as the server's own integration would.
	virtual void integrate_forces();

	// Gives a callback the queries of the body's own space without having to look up the space's
	// RID first.
	virtual Physics2DDirectSpaceState *get_space_state() = 0;
};

// What a shape query sees of the world's shapes; the result records are filled
// by the queries. Script forms take a Physics2DShapeQueryParameters.
class Physics2DShapeQueryParameters;

// Each query comes in two forms. The virtual one is for C++ and writes into buffers and references
// the caller owns; the one with a leading underscore is for scripts and returns an Array or
// Dictionary. An implementation supplies only the virtual forms, so a change to one of those
// signatures touches every implementation and the script form as well.
class Physics2DDirectSpaceState : public Object {
	ZCLASS(Physics2DDirectSpaceState, Object);

	// Takes the parameters of both script point queries together. p_filter_by_canvas says whether
	// p_canvas_instance_id counts, so no id value has to be reserved to mean "no canvas". There is
	// no p_pick_point here, so scripts cannot set it.
	Array _intersect_point_impl(const Vector2 &p_point, int p_max_results, const Array &p_exclude, uint32_t p_layers,
			bool p_collide_with_bodies, bool p_collide_with_areas, bool p_filter_by_canvas, ObjectID p_canvas_instance_id);

protected:
	static void _bind_methods();

public:
	// Tell a hit from a miss by the return value of intersect_ray and not by these fields: shape
	// starts at 0, which is also the index of a collider's first shape.
	struct RayResult {
		Vector2 position;
		Vector2 normal;
		RID rid;
		ObjectID collider_id = 0;
		Object *collider = nullptr;
		int shape = 0;
		Variant metadata;
	};

	// Names what was overlapped and nothing about where. Position and normal come from rest_info
	// or collide_shape.
	struct ShapeResult {
		RID rid;
		ObjectID collider_id = 0;
		Object *collider = nullptr;
		int shape = 0;
		Variant metadata;
	};

	// Unlike the two records above it holds no object pointer; the collider is reached through
	// collider_id or rid.
	struct ShapeRestInfo {
		Vector2 point;
		Vector2 normal;
		RID rid;
		ObjectID collider_id = 0;
		int shape = 0;
		Vector2 linear_velocity; // of the collider at the point
		Variant metadata;
	};

	// r_results must have room for p_result_max records, and only as many as the returned count
	// are meaningful. The default layer value 0x7FFFFFFF sets bits 0 to 30 and leaves out bit 31,
	// so an object on that last layer alone needs 0xFFFFFFFF to be matched. Areas are left out
	// unless asked for. Default arguments follow the static type of the call, so an override
	// should repeat the same ones.
	virtual int intersect_point(const Vector2 &p_point, ShapeResult *r_results, int p_result_max, const Set<RID> &p_exclude = Set<RID>(),
			uint32_t p_collision_layer = 0x7FFFFFFF, bool p_collide_with_bodies = true, bool p_collide_with_areas = false,
			bool p_pick_point = false) = 0;
	// The canvas id sits between the point and the buffer; otherwise the parameters and defaults
	// are those of intersect_point.
	virtual int intersect_point_on_canvas(const Vector2 &p_point, ObjectID p_canvas_instance_id, ShapeResult *r_results, int p_result_max,
			const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_layer = 0x7FFFFFFF, bool p_collide_with_bodies = true,
			bool p_collide_with_areas = false, bool p_pick_point = false) = 0;
	// p_to is the end point and not a direction: a ray 50 units to the right from (10, 0) ends at
	// (60, 0).
	virtual bool intersect_ray(const Vector2 &p_from, const Vector2 &p_to, RayResult &r_result, const Set<RID> &p_exclude = Set<RID>(),
			uint32_t p_collision_layer = 0x7FFFFFFF, bool p_collide_with_bodies = true, bool p_collide_with_areas = false) = 0;
	// p_motion is a displacement from p_xform and not a target position. Pass a zero vector to
	// test the shape where it stands.
	virtual int intersect_shape(const RID &p_shape, const Transform2D &p_xform, const Vector2 &p_motion, real_t p_margin, ShapeResult *r_results,
			int p_result_max, const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_layer = 0x7FFFFFFF,
			bool p_collide_with_bodies = true, bool p_collide_with_areas = false) = 0;
	// The two results are fractions of p_motion: the furthest one found free and the nearest one
	// found colliding. With a motion of (100, 0) and a safe fraction of 0.25 the shape can move by
	// (25, 0).
	virtual bool cast_motion(const RID &p_shape, const Transform2D &p_xform, const Vector2 &p_motion, real_t p_margin, real_t &r_closest_safe,
			real_t &r_closest_unsafe, const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_layer = 0x7FFFFFFF,
			bool p_collide_with_bodies = true, bool p_collide_with_areas = false) = 0;
	// r_results receives two points per contact: on the query shape, then on the other.
	virtual bool collide_shape(RID p_shape, const Transform2D &p_shape_xform, const Vector2 &p_motion, real_t p_margin, Vector2 *r_results,
			int p_result_max, int &r_result_count, const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_layer = 0x7FFFFFFF,
			bool p_collide_with_bodies = true, bool p_collide_with_areas = false) = 0;
	// Fills a single record, so r_info points to one ShapeRestInfo and not to an array; read it
	// only when the call returns true.
	virtual bool rest_info(RID p_shape, const Transform2D &p_shape_xform, const Vector2 &p_motion, real_t p_margin, ShapeRestInfo *r_info,
			const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_layer = 0x7FFFFFFF, bool p_collide_with_bodies = true,
			bool p_collide_with_areas = false) = 0;

	// Script forms.
	Array _intersect_point(const Vector2 &p_point, int p_max_results, const Array &p_exclude, uint32_t p_layers,
			bool p_collide_with_bodies, bool p_collide_with_areas);
	Array _intersect_point_on_canvas(const Vector2 &p_point, ObjectID p_canvas_instance_id, int p_max_results, const Array &p_exclude,
			uint32_t p_layers, bool p_collide_with_bodies, bool p_collide_with_areas);
	// A Dictionary because a ray gives at most one hit, where the point and shape forms return an
	// Array of several.
	Dictionary _intersect_ray(const Vector2 &p_from, const Vector2 &p_to, const Array &p_exclude, uint32_t p_layers,
			bool p_collide_with_bodies, bool p_collide_with_areas);
	// The shape forms take their many settings as one object, which a script can build once and
	// reuse for several queries.
	Array _intersect_shape(const Ref<Physics2DShapeQueryParameters> &p_shape_query, int p_max_results);
	Array _cast_motion(const Ref<Physics2DShapeQueryParameters> &p_shape_query);
	Array _collide_shape(const Ref<Physics2DShapeQueryParameters> &p_shape_query, int p_max_results);
	Dictionary _get_rest_info(const Ref<Physics2DShapeQueryParameters> &p_shape_query);
};

// The shape, pose and filters of one shape query, as scripts build it.
class Physics2DShapeQueryParameters : public Reference {
	ZCLASS(Physics2DShapeQueryParameters, Reference);
	// Lets the script forms read the private fields directly, above all exclude, which they can
	// pass on as a Set without the conversion to an Array that get_exclude makes.
	friend class Physics2DDirectSpaceState;

	// Only the handle is kept, even when set_shape was given an object. The query holds no
	// reference to that object, so the caller must keep the shape alive for as long as the query
	// is used.
	RID shape;
	Transform2D transform;
	Vector2 motion;
	real_t margin = 0;
	// A Set keeps each RID once and does not remember the order of insertion, so get_exclude need
	// not return the very array given to set_exclude.
	Set<RID> exclude;
	// This and the two flags below start with the same values as the default arguments of the C++
	// queries, so an untouched query object filters as a plain call does. Change both together.
	uint32_t collision_layer = 0x7FFFFFFF;
	bool collide_with_bodies = true;
	bool collide_with_areas = false;

protected:
	static void _bind_methods();

public:
	// Any object with a "get_rid" method (a shape resource) gives its RID.
	void set_shape(Object *p_shape);
	void set_shape_rid(const RID &p_shape) { shape = p_shape; }
	RID get_shape_rid() const { return shape; }
	void set_transform(const Transform2D &p_transform) { transform = p_transform; }
	Transform2D get_transform() const { return transform; }
	void set_motion(const Vector2 &p_motion) { motion = p_motion; }
	Vector2 get_motion() const { return motion; }
	void set_margin(real_t p_margin) { margin = p_margin; }
	real_t get_margin() const { return margin; }
	void set_collision_layer(uint32_t p_layer) { collision_layer = p_layer; }
	uint32_t get_collision_layer() const { return collision_layer; }
	void set_exclude(const Array &p_exclude);
	Array get_exclude() const;
	void set_collide_with_bodies(bool p_enable) { collide_with_bodies = p_enable; }
	bool is_collide_with_bodies_enabled() const { return collide_with_bodies; }
	void set_collide_with_areas(bool p_enable) { collide_with_areas = p_enable; }
	bool is_collide_with_areas_enabled() const { return collide_with_areas; }
};

// Needed by _body_test_motion. The full definition has to come after Physics2DServer, because it
// holds a Physics2DServer::MotionResult by value.
class Physics2DTestMotionResult;

// Shapes, spaces, areas, bodies and joints are all created here, named by RID and given back
// through free. A shape has a life of its own: areas and bodies refer to it from numbered slots,
// so taking it out of a slot and freeing it are separate acts.
class Physics2DServer : public Object {
	ZCLASS(Physics2DServer, Object);

	// get_singleton hands this out unchecked and creates nothing on demand, so a server must have
	// been constructed before anyone asks for it.
	static Physics2DServer *singleton;

	// The script form of body_test_motion. A script cannot pass a MotionResult pointer, so it
	// hands over a Physics2DTestMotionResult, whose inner record can be filled through
	// get_result_ptr.
	bool _body_test_motion(RID p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia, real_t p_margin,
			const Ref<Physics2DTestMotionResult> &p_result, bool p_exclude_raycast_shapes);

protected:
	static void _bind_methods();

public:
	static Physics2DServer *get_singleton() { return singleton; }

	// The enums are unscoped, so all their enumerators share the scope of this class and no name
	// may occur in two lists; the long prefixes keep them apart. The fixed int base lets a number
	// coming from a script be converted to the enum without leaving its range.
	enum SpaceParameter : int { PHYSICS_2D_SPACE_PARAMETERS(PHYSICS_2D_ENUM_ENTRY) };
	enum ShapeType : int { PHYSICS_2D_SHAPE_TYPES(PHYSICS_2D_ENUM_ENTRY) };
	enum AreaParameter : int { PHYSICS_2D_AREA_PARAMETERS(PHYSICS_2D_ENUM_ENTRY) };
	enum AreaSpaceOverrideMode : int { PHYSICS_2D_AREA_SPACE_OVERRIDE_MODES(PHYSICS_2D_ENUM_ENTRY) };
	enum BodyMode : int { PHYSICS_2D_BODY_MODES(PHYSICS_2D_ENUM_ENTRY) };
	enum BodyParameter : int { PHYSICS_2D_BODY_PARAMETERS(PHYSICS_2D_ENUM_ENTRY) };
	enum BodyState : int { PHYSICS_2D_BODY_STATES(PHYSICS_2D_ENUM_ENTRY) };
	enum JointType : int { PHYSICS_2D_JOINT_TYPES(PHYSICS_2D_ENUM_ENTRY) };
	enum JointParam : int { PHYSICS_2D_JOINT_PARAMS(PHYSICS_2D_ENUM_ENTRY) };
	enum PinJointParam : int { PHYSICS_2D_PIN_JOINT_PARAMS(PHYSICS_2D_ENUM_ENTRY) };
	enum DampedStringParam : int { PHYSICS_2D_DAMPED_STRING_PARAMS(PHYSICS_2D_ENUM_ENTRY) };
	enum CCDMode : int { PHYSICS_2D_CCD_MODES(PHYSICS_2D_ENUM_ENTRY) };
	enum AreaBodyStatus : int { PHYSICS_2D_AREA_BODY_STATUS(PHYSICS_2D_ENUM_ENTRY) };
	enum ProcessInfo : int { PHYSICS_2D_PROCESS_INFO(PHYSICS_2D_ENUM_ENTRY) };

	// motion is the part of the requested movement that could be made and remainder the part left
	// over, for the caller to slide or bounce with.
	struct MotionResult {
		Vector2 motion;
		Vector2 remainder;
		Vector2 collision_point;
		Vector2 collision_normal;
		Vector2 collider_velocity;
		// An index into the shapes of the tested body, while collider_shape below is one into the
		// shapes of the body that was hit.
		int collision_local_shape = 0;
		ObjectID collider_id = 0;
		RID collider;
		int collider_shape = 0;
		Variant collider_metadata;
	};

	// One record per separated ray shape. It has a depth in place of motion and remainder, since
	// the movement that frees the body is returned once for the whole call, in r_recover_motion.
	struct SeparationResult {
		real_t collision_depth = 0;
		Vector2 collision_point;
		Vector2 collision_normal;
		Vector2 collider_velocity;
		int collision_local_shape = 0;
		ObjectID collider_id = 0;
		RID collider;
		int collider_shape = 0;
		Variant collider_metadata;
	};

	// --- shapes -------------------------------------------------------------------
	virtual RID line_shape_create() = 0;
	virtual RID ray_shape_create() = 0;
	virtual RID segment_shape_create() = 0;
	virtual RID circle_shape_create() = 0;
	virtual RID rectangle_shape_create() = 0;
	virtual RID capsule_shape_create() = 0;
	virtual RID convex_polygon_shape_create() = 0;
	virtual RID concave_polygon_shape_create() = 0;

	// The create calls take no dimensions, so a new shape needs its data set before it is of use.
	// What p_data must hold depends on the shape's type, hence the Variant; shape_get_type tells
	// which it is.
	virtual void shape_set_data(RID p_shape, const Variant &p_data) = 0;
	virtual void shape_set_custom_solver_bias(RID p_shape, real_t p_bias) = 0;
	virtual ShapeType shape_get_type(RID p_shape) const = 0;
	virtual Variant shape_get_data(RID p_shape) const = 0;
	virtual real_t shape_get_custom_solver_bias(RID p_shape) const = 0;
	// Contact pairs (point on A, point on B) go to r_results, two entries per pair.
	virtual bool shape_collide(RID p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, RID p_shape_B,
			const Transform2D &p_xform_B, const Vector2 &p_motion_B, Vector2 *r_results, int p_result_max, int &r_result_count) = 0;

	// --- spaces -------------------------------------------------------------------
	virtual RID space_create() = 0;
	virtual void space_set_active(RID p_space, bool p_active) = 0;
	virtual bool space_is_active(RID p_space) const = 0;
	virtual void space_set_param(RID p_space, SpaceParameter p_param, real_t p_value) = 0;
	virtual real_t space_get_param(RID p_space, SpaceParameter p_param) const = 0;
	// Null while the space is being stepped.
	virtual Physics2DDirectSpaceState *space_get_direct_state(RID p_space) = 0;

	// --- areas (a space's RID stands for its default area in the parameter calls) --
	virtual RID area_create() = 0;
	virtual void area_set_space(RID p_area, RID p_space) = 0;
	virtual RID area_get_space(RID p_area) const = 0;
	virtual void area_set_space_override_mode(RID p_area, AreaSpaceOverrideMode p_mode) = 0;
	virtual AreaSpaceOverrideMode area_get_space_override_mode(RID p_area) const = 0;

	// The transform and the disabled flag belong to the slot and not to the shape, so one shape
	// RID can serve several owners, each with its own placement. Nothing is returned: the slot is
	// named afterwards by its index, from 0 to area_get_shape_count minus 1.
	virtual void area_add_shape(RID p_area, RID p_shape, const Transform2D &p_transform = Transform2D(), bool p_disabled = false) = 0;
	virtual void area_set_shape(RID p_area, int p_shape_idx, RID p_shape) = 0;
	virtual void area_set_shape_transform(RID p_area, int p_shape_idx, const Transform2D &p_transform) = 0;
	virtual void area_set_shape_disabled(RID p_area, int p_shape_idx, bool p_disabled) = 0;
	virtual int area_get_shape_count(RID p_area) const = 0;
	virtual RID area_get_shape(RID p_area, int p_shape_idx) const = 0;
	virtual Transform2D area_get_shape_transform(RID p_area, int p_shape_idx) const = 0;
	virtual void area_remove_shape(RID p_area, int p_shape_idx) = 0;
	virtual void area_clear_shapes(RID p_area) = 0;

	// The server knows only RIDs. This id ties the area back to its scene object, and queries and
	// callbacks report it in turn.
	virtual void area_attach_object_instance_id(RID p_area, ObjectID p_id) = 0;
	virtual ObjectID area_get_object_instance_id(RID p_area) const = 0;
	// The id that intersect_point_on_canvas compares with its p_canvas_instance_id.
	virtual void area_attach_canvas_instance_id(RID p_area, ObjectID p_id) = 0;
	virtual ObjectID area_get_canvas_instance_id(RID p_area) const = 0;

	virtual void area_set_param(RID p_area, AreaParameter p_param, const Variant &p_value) = 0;
	virtual void area_set_transform(RID p_area, const Transform2D &p_transform) = 0;
	virtual Variant area_get_param(RID p_area, AreaParameter p_param) const = 0;
	virtual Transform2D area_get_transform(RID p_area) const = 0;

	// Layer and mask are bit sets: the layer says where the area is, the mask what it looks for.
	// Areas have no getter for either, unlike bodies, so a caller that needs the value later must
	// keep it.
	virtual void area_set_collision_mask(RID p_area, uint32_t p_mask) = 0;
	virtual void area_set_collision_layer(RID p_area, uint32_t p_layer) = 0;
	virtual void area_set_monitorable(RID p_area, bool p_monitorable) = 0;
	virtual void area_set_pickable(RID p_area, bool p_pickable) = 0;

	// The method receives (status, RID, instance id, other shape index, own shape index).
	virtual void area_set_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) = 0;
	// As the callback above, but for other areas instead of bodies. Each call names one pair of
	// shapes, so a receiver has to count: an area entering with two shapes gives two
	// AREA_BODY_ADDED calls, and it has left only after two AREA_BODY_REMOVED ones.
	virtual void area_set_area_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) = 0;

	// --- bodies -------------------------------------------------------------------
	virtual RID body_create() = 0;
	// A body may be in no space; body_get_direct_state then gives null, so set the space before
	// asking for the state.
	virtual void body_set_space(RID p_body, RID p_space) = 0;
	virtual RID body_get_space(RID p_body) const = 0;
	virtual void body_set_mode(RID p_body, BodyMode p_mode) = 0;
	virtual BodyMode body_get_mode(RID p_body) const = 0;

	virtual void body_add_shape(RID p_body, RID p_shape, const Transform2D &p_transform = Transform2D(), bool p_disabled = false) = 0;
	virtual void body_set_shape(RID p_body, int p_shape_idx, RID p_shape) = 0;
	virtual void body_set_shape_transform(RID p_body, int p_shape_idx, const Transform2D &p_transform) = 0;
	// Free data for the caller, handed back as the metadata of query results and the
	// collider_metadata of motion results.
	virtual void body_set_shape_metadata(RID p_body, int p_shape_idx, const Variant &p_metadata) = 0;
	virtual int body_get_shape_count(RID p_body) const = 0;
	virtual RID body_get_shape(RID p_body, int p_shape_idx) const = 0;
	virtual Transform2D body_get_shape_transform(RID p_body, int p_shape_idx) const = 0;
	virtual Variant body_get_shape_metadata(RID p_body, int p_shape_idx) const = 0;
	virtual void body_remove_shape(RID p_body, int p_shape_idx) = 0;
	virtual void body_clear_shapes(RID p_body) = 0;
	virtual void body_set_shape_disabled(RID p_body, int p_shape_idx, bool p_disabled) = 0;
	virtual void body_set_shape_as_one_way_collision(RID p_body, int p_shape_idx, bool p_enable, real_t p_margin = 0) = 0;

	virtual void body_attach_object_instance_id(RID p_body, ObjectID p_id) = 0;
	virtual ObjectID body_get_object_instance_id(RID p_body) const = 0;
	virtual void body_attach_canvas_instance_id(RID p_body, ObjectID p_id) = 0;
	virtual ObjectID body_get_canvas_instance_id(RID p_body) const = 0;

	virtual void body_set_continuous_collision_detection_mode(RID p_body, CCDMode p_mode) = 0;
	virtual CCDMode body_get_continuous_collision_detection_mode(RID p_body) const = 0;

	virtual void body_set_collision_layer(RID p_body, uint32_t p_layer) = 0;
	virtual uint32_t body_get_collision_layer(RID p_body) const = 0;
	virtual void body_set_collision_mask(RID p_body, uint32_t p_mask) = 0;
	virtual uint32_t body_get_collision_mask(RID p_body) const = 0;

	// BODY_PARAM_MAX has the right type but is only the count, so it is not a valid p_param.
	virtual void body_set_param(RID p_body, BodyParameter p_param, real_t p_value) = 0;
	virtual real_t body_get_param(RID p_body, BodyParameter p_param) const = 0;
	virtual void body_set_state(RID p_body, BodyState p_state, const Variant &p_value) = 0;
	virtual Variant body_get_state(RID p_body, BodyState p_state) const = 0;

	// Replaces the accumulated force, while body_add_central_force adds to it: setting (10, 0) and
	// then adding (5, 0) leaves (15, 0).
	virtual void body_set_applied_force(RID p_body, const Vector2 &p_force) = 0;
	virtual Vector2 body_get_applied_force(RID p_body) const = 0;
	virtual void body_set_applied_torque(RID p_body, real_t p_torque) = 0;
	virtual real_t body_get_applied_torque(RID p_body) const = 0;

	virtual void body_add_central_force(RID p_body, const Vector2 &p_force) = 0;
	virtual void body_add_force(RID p_body, const Vector2 &p_offset, const Vector2 &p_force) = 0;
	virtual void body_add_torque(RID p_body, real_t p_torque) = 0;
	virtual void body_apply_central_impulse(RID p_body, const Vector2 &p_impulse) = 0;
	virtual void body_apply_torque_impulse(RID p_body, real_t p_torque) = 0;
	virtual void body_apply_impulse(RID p_body, const Vector2 &p_offset, const Vector2 &p_impulse) = 0;
	// Replaces only the part of the velocity that lies along the given vector and keeps the rest:
	// a body moving at (3, 4) given (0, -10) ends up with (3, -10). This suits a jump, which
	// should not alter the sideways speed.
	virtual void body_set_axis_velocity(RID p_body, const Vector2 &p_axis_velocity) = 0;

	virtual void body_add_collision_exception(RID p_body, RID p_body_b) = 0;
	virtual void body_remove_collision_exception(RID p_body, RID p_body_b) = 0;
	virtual void body_get_collision_exceptions(RID p_body, List<RID> *p_exceptions) = 0;

	// Limits how many contacts the direct body state can list, so a callback that reads contacts
	// needs a limit above 0.
	virtual void body_set_max_contacts_reported(RID p_body, int p_contacts) = 0;
	virtual int body_get_max_contacts_reported(RID p_body) const = 0;

	// Goes with the callback below: once the server's own integration is omitted, gravity and
	// damping act only if the callback applies them, for which it can call integrate_forces.
	virtual void body_set_omit_force_integration(RID p_body, bool p_omit) = 0;
	virtual bool body_is_omitting_force_integration(RID p_body) const = 0;
	// The method receives the direct body state, then the user data when it is not null.
	virtual void body_set_force_integration_callback(RID p_body, Object *p_receiver, const StringName &p_method,
			const Variant &p_udata = Variant()) = 0;

	virtual void body_set_pickable(RID p_body, bool p_pickable) = 0;
	// The body's state object, or null for a body in no space.
	virtual Physics2DDirectBodyState *body_get_direct_state(RID p_body) = 0;

	// The test starts from p_from and not from the body's present transform, so a caller can try
	// out a pose or chain several tests without moving the body. r_result may be null when only
	// the yes or no matters.
	virtual bool body_test_motion(RID p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia,
			real_t p_margin = 0.001, MotionResult *r_result = nullptr, bool p_exclude_raycast_shapes = true) = 0;
	// Returns the number of records written to r_results, which must have room for p_result_max of
	// them.
	virtual int body_test_ray_separation(RID p_body, const Transform2D &p_transform, bool p_infinite_inertia, Vector2 &r_recover_motion,
			SeparationResult *r_results, int p_result_max, real_t p_margin = 0.001) = 0;

	// --- joints -------------------------------------------------------------------
	virtual void joint_set_param(RID p_joint, JointParam p_param, real_t p_value) = 0;
	virtual real_t joint_get_param(RID p_joint, JointParam p_param) const = 0;
	virtual void joint_disable_collisions_between_bodies(RID p_joint, bool p_disable) = 0;
	virtual bool joint_is_disabled_collisions_between_bodies(RID p_joint) const = 0;

	// The only joint whose second body may be left out; the body is then pinned to a fixed point
	// of the world. The groove and spring joints need both.
	virtual RID pin_joint_create(const Vector2 &p_anchor, RID p_body_a, RID p_body_b = RID()) = 0;
	// The two groove points lie on body A and the anchor on body B, so exchanging the bodies means
	// exchanging the geometry too.
	virtual RID groove_joint_create(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, RID p_body_a,
			RID p_body_b) = 0;
	virtual RID damped_spring_joint_create(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, RID p_body_a, RID p_body_b) = 0;

	virtual void pin_joint_set_param(RID p_joint, PinJointParam p_param, real_t p_value) = 0;
	virtual real_t pin_joint_get_param(RID p_joint, PinJointParam p_param) const = 0;
	virtual void damped_string_joint_set_param(RID p_joint, DampedStringParam p_param, real_t p_value) = 0;
	virtual real_t damped_string_joint_get_param(RID p_joint, DampedStringParam p_param) const = 0;
	// A RID does not show what kind of joint it names. Ask here before using the pin or damped
	// string calls on a joint of unknown origin.
	virtual JointType joint_get_type(RID p_joint) const = 0;

	// --- the server -----------------------------------------------------------------
	virtual void free(RID p_rid) = 0;
	virtual void set_active(bool p_active) = 0;
	virtual void init() = 0;
	// p_step is a duration in seconds, the same for all the spaces stepped by the call.
	virtual void step(real_t p_step) = 0;
	virtual void sync() = 0;
	virtual void flush_queries() = 0;
	virtual void end_sync() = 0;
	virtual void finish() = 0;
	// Lets code that may be running inside a callback find out that flush_queries is under way,
	// and put off changes to the server's objects until it has ended.
	virtual bool is_flushing_queries() const = 0;
	virtual int get_process_info(ProcessInfo p_info) = 0;

	Physics2DServer();
	~Physics2DServer() override;
};

// The result record of body_test_motion for scripts.
class Physics2DTestMotionResult : public Reference {
	ZCLASS(Physics2DTestMotionResult, Reference);

	// Held by value, so the record lives and dies with this object and a second test with the same
	// object overwrites the first result.
	Physics2DServer::MotionResult result;
	bool colliding = false;
	friend class Physics2DServer;

protected:
	static void _bind_methods();

public:
	// The pointer leads into this object, so hold a Ref to it for as long as the pointer is in
	// use.
	Physics2DServer::MotionResult *get_result_ptr() { return &result; }
	Vector2 get_motion() const { return result.motion; }
	Vector2 get_motion_remainder() const { return result.remainder; }
	Vector2 get_collision_point() const { return result.collision_point; }
	Vector2 get_collision_normal() const { return result.collision_normal; }
	Vector2 get_collider_velocity() const { return result.collider_velocity; }
	ObjectID get_collider_id() const { return result.collider_id; }
	RID get_collider_rid() const { return result.collider; }
	// The record has no object pointer, only collider_id, so the object has to be looked up when
	// asked for; the collider may have been deleted since the test.
	Object *get_collider() const;
	int get_collider_shape() const { return result.collider_shape; }
};
