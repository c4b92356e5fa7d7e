// Physics2DServerSW: the flat RID interface over shapes, spaces, areas, bodies
// and joints, and the step, sync and query flush of the active spaces.
#include "servers/physics_2d/physics_2d_server_sw.h"

#include "core/os/os.h"
#include "servers/physics_2d/area_2d_sw.h"
#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d/collision_collectors_2d_sw.h"
#include "servers/physics_2d/collision_solver_2d_sw.h"
#include "servers/physics_2d/joints_2d_sw.h"
#include "servers/physics_2d/physics_2d_direct_body_state_sw.h"
#include "servers/physics_2d/physics_2d_direct_space_state_sw.h"
#include "servers/physics_2d/shape_2d_sw.h"
#include "servers/physics_2d/space_2d_sw.h"
#include "servers/physics_2d/step_2d_sw.h"

#include <algorithm>
#include <cmath>

namespace {

// Checks all six numbers of the transform, an x and a y in each of its three columns, so one NaN
// or infinity anywhere makes it false. An identity basis with origin (NaN, 0) passes columns 0 and
// 1 and fails on column 2. Both body test methods use it to keep such values out of the space's
// motion code.
bool transform_is_finite(const Transform2D &p_xform) {
	for (int i = 0; i < 3; i++) {
		if (!std::isfinite(p_xform.elements[i].x) || !std::isfinite(p_xform.elements[i].y)) {
			return false;
		}
	}
	return true;
}

} // namespace

// The reports of the direct-state getters spell the null pointer the way the
// compiler expands it, which is what callers have always seen.
#define PHYSICS_2D_NULL __null

// Matches the callback signature the collision solver expects and forwards each contact pair.
// p_userdata has to point at a ContactCollector2DSW, which is what shape_collide passes along with
// this function.
void Physics2DServerSW::_shape_col_cbk(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata) {
	ContactCollector2DSW::callback(p_point_A, p_point_B, p_userdata);
}

// --- shapes ---------------------------------------------------------------------------

RID Physics2DServerSW::_shape_create(ShapeType p_shape) {
	// Stays null only on the path that returns early, so make_rid below is reached with a real
	// shape for each type listed.
	Shape2DSW *shape = nullptr;
	switch (p_shape) {
		case SHAPE_LINE:
			shape = new LineShape2DSW;
			break;
		case SHAPE_RAY:
			shape = new RayShape2DSW;
			break;
		case SHAPE_SEGMENT:
			shape = new SegmentShape2DSW;
			break;
		case SHAPE_CIRCLE:
			shape = new CircleShape2DSW;
			break;
		case SHAPE_RECTANGLE:
			shape = new RectangleShape2DSW;
			break;
		case SHAPE_CAPSULE:
			shape = new CapsuleShape2DSW;
			break;
		case SHAPE_CONVEX_POLYGON:
			shape = new ConvexPolygonShape2DSW;
			break;
		case SHAPE_CONCAVE_POLYGON:
			shape = new ConcavePolygonShape2DSW;
			break;
		// Custom shapes have no class here, so the request ends in an error and an empty RID
		// before anything is allocated or registered.
		case SHAPE_CUSTOM:
			ERR_FAIL_V(RID());
	}
	RID id = shape_owner.make_rid(shape);
	// The shape keeps its own RID because the getters go from pointer back to RID, as
	// area_get_shape and body_get_shape do, and the destructor collects RIDs the same way.
	shape->set_self(id);
	return id;
}

RID Physics2DServerSW::line_shape_create() {
	return _shape_create(SHAPE_LINE);
}
RID Physics2DServerSW::ray_shape_create() {
	return _shape_create(SHAPE_RAY);
}
RID Physics2DServerSW::segment_shape_create() {
	return _shape_create(SHAPE_SEGMENT);
}
RID Physics2DServerSW::circle_shape_create() {
	return _shape_create(SHAPE_CIRCLE);
}
RID Physics2DServerSW::rectangle_shape_create() {
	return _shape_create(SHAPE_RECTANGLE);
}
RID Physics2DServerSW::capsule_shape_create() {
	return _shape_create(SHAPE_CAPSULE);
}
RID Physics2DServerSW::convex_polygon_shape_create() {
	return _shape_create(SHAPE_CONVEX_POLYGON);
}
RID Physics2DServerSW::concave_polygon_shape_create() {
	return _shape_create(SHAPE_CONCAVE_POLYGON);
}

// The layout expected in p_data depends on the concrete shape class, which does its own reading of
// the Variant. Until a shape is configured, shape_get_data and the set_shape methods of areas and
// bodies refuse it.
void Physics2DServerSW::shape_set_data(RID p_shape, const Variant &p_data) {
	Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND(!shape);
	shape->set_data(p_data);
}

void Physics2DServerSW::shape_set_custom_solver_bias(RID p_shape, real_t p_bias) {
	Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND(!shape);
	shape->set_custom_bias(p_bias);
}

Physics2DServer::ShapeType Physics2DServerSW::shape_get_type(RID p_shape) const {
	const Shape2DSW *shape = shape_owner.get(p_shape);
	// SHAPE_CUSTOM can stand for failure because _shape_create never hands out a shape of that
	// type.
	ERR_FAIL_COND_V(!shape, SHAPE_CUSTOM);
	return shape->get_type();
}

Variant Physics2DServerSW::shape_get_data(RID p_shape) const {
	const Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND_V(!shape, Variant());
	// A shape that exists but has not been configured has nothing meaningful to return, so it
	// gives a nil Variant and an error, the same answer as an unknown RID.
	ERR_FAIL_COND_V(!shape->is_configured(), Variant());
	return shape->get_data();
}

real_t Physics2DServerSW::shape_get_custom_solver_bias(RID p_shape) const {
	const Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND_V(!shape, 0);
	return shape->get_custom_bias();
}

// Tests two shapes against each other outside any space, each with its own transform and motion.
// The return value says whether they collide, while r_result_count says how much the collector
// gathered, limited by p_result_max.
bool Physics2DServerSW::shape_collide(RID p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, RID p_shape_B,
		const Transform2D &p_xform_B, const Vector2 &p_motion_B, Vector2 *r_results, int p_result_max, int &r_result_count) {
	Shape2DSW *shape_A = shape_owner.get(p_shape_A);
	ERR_FAIL_COND_V(!shape_A, false);
	Shape2DSW *shape_B = shape_owner.get(p_shape_B);
	ERR_FAIL_COND_V(!shape_B, false);

	// With no room for results the solver still runs, but without a callback or collector, so
	// r_results is not touched and may be null. The caller gets a plain yes or no and a count of
	// 0.
	if (p_result_max <= 0) {
		r_result_count = 0;
		return CollisionSolver2DSW::solve(shape_A, p_xform_A, p_motion_A, shape_B, p_xform_B, p_motion_B, nullptr, nullptr);
	}
	// The collector lives on the stack and writes straight into the caller's buffer. That works
	// because the solver calls back during solve() and the count is read right after it returns.
	ContactCollector2DSW cbk;
	cbk.max = p_result_max;
	cbk.ptr = r_results;
	bool res = CollisionSolver2DSW::solve(shape_A, p_xform_A, p_motion_A, shape_B, p_xform_B, p_motion_B, _shape_col_cbk, &cbk);
	r_result_count = cbk.amount;
	return res;
}

// --- spaces ---------------------------------------------------------------------------

RID Physics2DServerSW::space_create() {
	// A space comes with a default area, made by area_create() and held in area_owner like any
	// other. The space's RID also reaches that area through _area_or_space_area, and freeing the
	// space frees the area too.
	Space2DSW *space = new Space2DSW;
	RID id = space_owner.make_rid(space);
	space->set_self(id);
	// The server has one direct body state and hands the same pointer to each space. init()
	// creates it, so init() has to run before the first space is made.
	space->set_direct_body_state(direct_state);
	// The space's query object gets a pointer to the server's shape table, not a copy, so shapes
	// created later can be looked up through it as well.
	space->get_direct_state()->shape_owner = &shape_owner;

	RID area_id = area_create();
	Area2DSW *area = area_owner.get(area_id);
	ERR_FAIL_COND_V(!area, RID());
	space->set_default_area(area);
	area->set_space(space);
	// A negative priority ranks the default area numerically below areas that have a priority of
	// zero or more.
	area->set_priority(-1);
	return id;
}

// Compares pointers in a linear search. flush_queries asks again before each space, since a
// callback may have changed the list since its copy was taken.
bool Physics2DServerSW::_is_active_space(const Space2DSW *p_space) const {
	return std::find(active_spaces.begin(), active_spaces.end(), p_space) != active_spaces.end();
}

// Membership in active_spaces is the whole active state: step() and flush_queries() walk that list
// and nothing else. Asking for the state a space already has changes nothing, so a space is never
// listed twice and is not stepped twice in one step.
void Physics2DServerSW::space_set_active(RID p_space, bool p_active) {
	Space2DSW *space = space_owner.get(p_space);
	ERR_FAIL_COND(!space);
	auto it = std::find(active_spaces.begin(), active_spaces.end(), space);
	if (p_active && it == active_spaces.end()) {
		active_spaces.push_back(space);
	} else if (!p_active && it != active_spaces.end()) {
		active_spaces.erase(it);
	}
}

bool Physics2DServerSW::space_is_active(RID p_space) const {
	const Space2DSW *space = space_owner.get(p_space);
	ERR_FAIL_COND_V(!space, false);
	return _is_active_space(space);
}

void Physics2DServerSW::space_set_param(RID p_space, SpaceParameter p_param, real_t p_value) {
	Space2DSW *space = space_owner.get(p_space);
	ERR_FAIL_COND(!space);
	space->set_param(p_param, p_value);
}

real_t Physics2DServerSW::space_get_param(RID p_space, SpaceParameter p_param) const {
	const Space2DSW *space = space_owner.get(p_space);
	ERR_FAIL_COND_V(!space, 0);
	return space->get_param(p_param);
}

int Physics2DServerSW::space_get_solved_constraint_count(RID p_space) const {
	const Space2DSW *space = space_owner.get(p_space);
	ERR_FAIL_COND_V(!space, 0);
	return space->get_solved_constraint_count();
}

// Gives out the space's query object only while nothing is stepping. In threaded mode that means
// between sync() and end_sync(); in either mode the space must also be unlocked. Callers get null
// and an error otherwise, so the result needs a check each time.
Physics2DDirectSpaceState *Physics2DServerSW::space_get_direct_state(RID p_space) {
	Space2DSW *space = space_owner.get(p_space);
	ERR_FAIL_COND_V(!space, PHYSICS_2D_NULL);
	if ((using_threads && !doing_sync) || space->is_locked()) {
		// Queries may only run while the space is not being stepped.
		ERR_FAIL_V(PHYSICS_2D_NULL);
	}
	return space->get_direct_state();
}

// --- areas ----------------------------------------------------------------------------

Area2DSW *Physics2DServerSW::_area_or_space_area(RID p_area) const {
	// A space's RID stands for its default area.
	if (Space2DSW *space = space_owner.get(p_area)) {
		// Lets the override mode, the parameters and the attached instance ids of a space's
		// default area be set through the space's RID. The methods for shapes, transform, layers,
		// monitoring and space look in area_owner directly and so reject a space's RID.
		return space->get_default_area();
	}
	// Gives null when the RID is neither a space nor an area; each caller turns that into its own
	// error.
	return area_owner.get(p_area);
}

RID Physics2DServerSW::area_create() {
	Area2DSW *area = new Area2DSW;
	RID rid = area_owner.make_rid(area);
	area->set_self(rid);
	return rid;
}

// An empty RID means taking the area out of its space. A RID that is set but names no space is an
// error and leaves the area where it was, so a stale handle does not silently detach it.
void Physics2DServerSW::area_set_space(RID p_area, RID p_space) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	Space2DSW *space = nullptr;
	if (p_space.is_valid()) {
		space = space_owner.get(p_space);
		ERR_FAIL_COND(!space);
	}
	// Setting the current space again must not make the area leave and re-enter, which would
	// disturb its state in the space for no change.
	if (area->get_space() == space) {
		return;
	}
	area->set_space(space);
}

RID Physics2DServerSW::area_get_space(RID p_area) const {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND_V(!area, RID());
	Space2DSW *space = area->get_space();
	// An empty RID is returned both for an area that is in no space and for an unknown area; only
	// the second reports an error.
	return space ? space->get_self() : RID();
}

void Physics2DServerSW::area_set_space_override_mode(RID p_area, AreaSpaceOverrideMode p_mode) {
	Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND(!area);
	area->set_space_override_mode(p_mode);
}

Physics2DServer::AreaSpaceOverrideMode Physics2DServerSW::area_get_space_override_mode(RID p_area) const {
	const Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND_V(!area, AREA_SPACE_OVERRIDE_DISABLED);
	return area->get_space_override_mode();
}

void Physics2DServerSW::area_add_shape(RID p_area, RID p_shape, const Transform2D &p_transform, bool p_disabled) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND(!shape);
	area->add_shape(shape, p_transform, p_disabled);
}

void Physics2DServerSW::area_set_shape(RID p_area, int p_shape_idx, RID p_shape) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND(!shape);
	// A replacement shape must already be configured, because the slot it goes into may belong to
	// an area that is in a space and in use. The index is passed on for the area itself to deal
	// with.
	ERR_FAIL_COND(!shape->is_configured());
	area->set_shape(p_shape_idx, shape);
}

void Physics2DServerSW::area_set_shape_transform(RID p_area, int p_shape_idx, const Transform2D &p_transform) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->set_shape_transform(p_shape_idx, p_transform);
}

void Physics2DServerSW::area_set_shape_disabled(RID p_area, int p_shape_idx, bool p_disabled) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	// The index must lie in 0 to count - 1. With 3 shapes, 0 to 2 pass while -1 and 3 are refused
	// with an error.
	ERR_FAIL_INDEX(p_shape_idx, area->get_shape_count());
	area->set_shape_as_disabled(p_shape_idx, p_disabled);
}

int Physics2DServerSW::area_get_shape_count(RID p_area) const {
	Area2DSW *area = area_owner.get(p_area);
	// Returns -1 for an unknown area so that it differs from an area with no shapes, which gives
	// 0.
	ERR_FAIL_COND_V(!area, -1);
	return area->get_shape_count();
}

RID Physics2DServerSW::area_get_shape(RID p_area, int p_shape_idx) const {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND_V(!area, RID());
	ERR_FAIL_INDEX_V(p_shape_idx, area->get_shape_count(), RID());
	return area->get_shape(p_shape_idx)->get_self();
}

Transform2D Physics2DServerSW::area_get_shape_transform(RID p_area, int p_shape_idx) const {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND_V(!area, Transform2D());
	ERR_FAIL_INDEX_V(p_shape_idx, area->get_shape_count(), Transform2D());
	return area->get_shape_transform(p_shape_idx);
}

void Physics2DServerSW::area_remove_shape(RID p_area, int p_shape_idx) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->remove_shape(p_shape_idx);
}

void Physics2DServerSW::area_clear_shapes(RID p_area) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	// Removes slot 0 until none are left. Each removal lowers the count, so slot 0 is valid for
	// counts 3, 2 and 1. A loop with a rising index would stop early: after removing at 0 and 1
	// the count is 1, and index 2 is out of range. Only the uses are dropped; the shapes stay in
	// shape_owner.
	while (area->get_shape_count()) {
		area->remove_shape(0);
	}
}

void Physics2DServerSW::area_attach_object_instance_id(RID p_area, ObjectID p_id) {
	Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND(!area);
	area->set_instance_id(p_id);
}

ObjectID Physics2DServerSW::area_get_object_instance_id(RID p_area) const {
	Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND_V(!area, 0);
	return area->get_instance_id();
}

void Physics2DServerSW::area_attach_canvas_instance_id(RID p_area, ObjectID p_id) {
	Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND(!area);
	area->set_canvas_instance_id(p_id);
}

ObjectID Physics2DServerSW::area_get_canvas_instance_id(RID p_area) const {
	Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND_V(!area, 0);
	return area->get_canvas_instance_id();
}

void Physics2DServerSW::area_set_param(RID p_area, AreaParameter p_param, const Variant &p_value) {
	Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND(!area);
	area->set_param(p_param, p_value);
}

void Physics2DServerSW::area_set_transform(RID p_area, const Transform2D &p_transform) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->set_transform(p_transform);
}

Variant Physics2DServerSW::area_get_param(RID p_area, AreaParameter p_param) const {
	Area2DSW *area = _area_or_space_area(p_area);
	ERR_FAIL_COND_V(!area, Variant());
	return area->get_param(p_param);
}

Transform2D Physics2DServerSW::area_get_transform(RID p_area) const {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND_V(!area, Transform2D());
	return area->get_transform();
}

void Physics2DServerSW::area_set_pickable(RID p_area, bool p_pickable) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->set_pickable(p_pickable);
}

void Physics2DServerSW::area_set_monitorable(RID p_area, bool p_monitorable) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->set_monitorable(p_monitorable);
}

void Physics2DServerSW::area_set_collision_mask(RID p_area, uint32_t p_mask) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->set_collision_mask(p_mask);
}

void Physics2DServerSW::area_set_collision_layer(RID p_area, uint32_t p_layer) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->set_collision_layer(p_layer);
}

void Physics2DServerSW::area_set_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	// The area stores the receiver's instance id rather than the pointer, so the server holds no
	// raw reference to an object that may be deleted first. A null receiver becomes id 0, the
	// value for no receiver.
	area->set_monitor_callback(p_receiver ? p_receiver->get_instance_id() : ObjectID(0), p_method);
}

void Physics2DServerSW::area_set_area_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) {
	Area2DSW *area = area_owner.get(p_area);
	ERR_FAIL_COND(!area);
	area->set_area_monitor_callback(p_receiver ? p_receiver->get_instance_id() : ObjectID(0), p_method);
}

// --- bodies ---------------------------------------------------------------------------

RID Physics2DServerSW::body_create() {
	Body2DSW *body = new Body2DSW;
	RID rid = body_owner.make_rid(body);
	body->set_self(rid);
	return rid;
}

// Follows the same rules as area_set_space: an empty RID removes the body from its space, an
// unknown one is refused, and setting the current space is a no-op.
void Physics2DServerSW::body_set_space(RID p_body, RID p_space) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	Space2DSW *space = nullptr;
	if (p_space.is_valid()) {
		space = space_owner.get(p_space);
		ERR_FAIL_COND(!space);
	}
	if (body->get_space() == space) {
		return;
	}
	body->set_space(space);
}

RID Physics2DServerSW::body_get_space(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, RID());
	Space2DSW *space = body->get_space();
	return space ? space->get_self() : RID();
}

void Physics2DServerSW::body_set_mode(RID p_body, BodyMode p_mode) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	// The mode can arrive as an arbitrary number cast to the enum. This range test relies on
	// BODY_MODE_STATIC being the first value and BODY_MODE_CHARACTER the last, so a new mode has
	// to go between them or the test has to change.
	ERR_FAIL_COND(p_mode < BODY_MODE_STATIC || p_mode > BODY_MODE_CHARACTER);
	body->set_mode(p_mode);
}

Physics2DServer::BodyMode Physics2DServerSW::body_get_mode(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, BODY_MODE_STATIC);
	return body->get_mode();
}

void Physics2DServerSW::body_add_shape(RID p_body, RID p_shape, const Transform2D &p_transform, bool p_disabled) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND(!shape);
	body->add_shape(shape, p_transform, p_disabled);
}

void Physics2DServerSW::body_set_shape(RID p_body, int p_shape_idx, RID p_shape) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	Shape2DSW *shape = shape_owner.get(p_shape);
	ERR_FAIL_COND(!shape);
	// As with areas, a shape put into an existing slot must be configured beforehand.
	ERR_FAIL_COND(!shape->is_configured());
	body->set_shape(p_shape_idx, shape);
}

void Physics2DServerSW::body_set_shape_transform(RID p_body, int p_shape_idx, const Transform2D &p_transform) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_shape_transform(p_shape_idx, p_transform);
}

void Physics2DServerSW::body_set_shape_metadata(RID p_body, int p_shape_idx, const Variant &p_metadata) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_shape_metadata(p_shape_idx, p_metadata);
}

int Physics2DServerSW::body_get_shape_count(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, -1);
	return body->get_shape_count();
}

RID Physics2DServerSW::body_get_shape(RID p_body, int p_shape_idx) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, RID());
	ERR_FAIL_INDEX_V(p_shape_idx, body->get_shape_count(), RID());
	return body->get_shape(p_shape_idx)->get_self();
}

Transform2D Physics2DServerSW::body_get_shape_transform(RID p_body, int p_shape_idx) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, Transform2D());
	ERR_FAIL_INDEX_V(p_shape_idx, body->get_shape_count(), Transform2D());
	return body->get_shape_transform(p_shape_idx);
}

Variant Physics2DServerSW::body_get_shape_metadata(RID p_body, int p_shape_idx) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, Variant());
	ERR_FAIL_INDEX_V(p_shape_idx, body->get_shape_count(), Variant());
	return body->get_shape_metadata(p_shape_idx);
}

void Physics2DServerSW::body_remove_shape(RID p_body, int p_shape_idx) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->remove_shape(p_shape_idx);
}

void Physics2DServerSW::body_clear_shapes(RID p_body) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	// Works like area_clear_shapes, always taking slot 0 while the count falls to zero.
	while (body->get_shape_count()) {
		body->remove_shape(0);
	}
}

void Physics2DServerSW::body_set_shape_disabled(RID p_body, int p_shape_idx, bool p_disabled) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	ERR_FAIL_INDEX(p_shape_idx, body->get_shape_count());
	body->set_shape_as_disabled(p_shape_idx, p_disabled);
}

void Physics2DServerSW::body_set_shape_as_one_way_collision(RID p_body, int p_shape_idx, bool p_enable, real_t p_margin) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	ERR_FAIL_INDEX(p_shape_idx, body->get_shape_count());
	body->set_shape_as_one_way_collision(p_shape_idx, p_enable, p_margin);
}

void Physics2DServerSW::body_attach_object_instance_id(RID p_body, ObjectID p_id) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_instance_id(p_id);
}

ObjectID Physics2DServerSW::body_get_object_instance_id(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, 0);
	return body->get_instance_id();
}

void Physics2DServerSW::body_attach_canvas_instance_id(RID p_body, ObjectID p_id) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_canvas_instance_id(p_id);
}

ObjectID Physics2DServerSW::body_get_canvas_instance_id(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, 0);
	return body->get_canvas_instance_id();
}

void Physics2DServerSW::body_set_continuous_collision_detection_mode(RID p_body, CCDMode p_mode) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	// Depends on the enum order in the same way as body_set_mode, with CCD_MODE_DISABLED first and
	// CCD_MODE_CAST_SHAPE last.
	ERR_FAIL_COND(p_mode < CCD_MODE_DISABLED || p_mode > CCD_MODE_CAST_SHAPE);
	body->set_continuous_collision_detection_mode(p_mode);
}

Physics2DServer::CCDMode Physics2DServerSW::body_get_continuous_collision_detection_mode(RID p_body) const {
	const Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, CCD_MODE_DISABLED);
	return body->get_continuous_collision_detection_mode();
}

void Physics2DServerSW::body_set_collision_layer(RID p_body, uint32_t p_layer) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_collision_layer(p_layer);
	body->wakeup(); // what it rests on may no longer hold it
}

uint32_t Physics2DServerSW::body_get_collision_layer(RID p_body) const {
	const Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, 0);
	return body->get_collision_layer();
}

void Physics2DServerSW::body_set_collision_mask(RID p_body, uint32_t p_mask) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_collision_mask(p_mask);
	// The new mask may change what the body collides with, and a sleeping body would not notice
	// until something else woke it.
	body->wakeup();
}

uint32_t Physics2DServerSW::body_get_collision_mask(RID p_body) const {
	const Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, 0);
	return body->get_collision_mask();
}

void Physics2DServerSW::body_set_param(RID p_body, BodyParameter p_param, real_t p_value) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_param(p_param, p_value);
}

real_t Physics2DServerSW::body_get_param(RID p_body, BodyParameter p_param) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, 0);
	return body->get_param(p_param);
}

// p_value must hold the type that goes with p_state; the body interprets it. The value passes
// through unchanged, with no check for it here.
void Physics2DServerSW::body_set_state(RID p_body, BodyState p_state, const Variant &p_value) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_state(p_state, p_value);
}

Variant Physics2DServerSW::body_get_state(RID p_body, BodyState p_state) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, Variant());
	return body->get_state(p_state);
}

void Physics2DServerSW::body_set_applied_force(RID p_body, const Vector2 &p_force) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_applied_force(p_force);
	// A sleeping body would not respond to a new force, so the force, torque, impulse and velocity
	// methods here each wake it after storing their change.
	body->wakeup();
}

Vector2 Physics2DServerSW::body_get_applied_force(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, Vector2());
	return body->get_applied_force();
}

void Physics2DServerSW::body_set_applied_torque(RID p_body, real_t p_torque) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_applied_torque(p_torque);
	body->wakeup();
}

real_t Physics2DServerSW::body_get_applied_torque(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, 0);
	return body->get_applied_torque();
}

void Physics2DServerSW::body_apply_central_impulse(RID p_body, const Vector2 &p_impulse) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->apply_central_impulse(p_impulse);
	body->wakeup();
}

void Physics2DServerSW::body_apply_torque_impulse(RID p_body, real_t p_torque) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->apply_torque_impulse(p_torque);
	body->wakeup();
}

void Physics2DServerSW::body_apply_impulse(RID p_body, const Vector2 &p_offset, const Vector2 &p_impulse) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->apply_impulse(p_offset, p_impulse);
	body->wakeup();
}

void Physics2DServerSW::body_add_central_force(RID p_body, const Vector2 &p_force) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->add_central_force(p_force);
	body->wakeup();
}

void Physics2DServerSW::body_add_force(RID p_body, const Vector2 &p_offset, const Vector2 &p_force) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->add_force(p_offset, p_force);
	body->wakeup();
}

void Physics2DServerSW::body_add_torque(RID p_body, real_t p_torque) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->add_torque(p_torque);
	body->wakeup();
}

// Replaces the velocity along one axis and leaves the part at right angles to it alone. With a
// velocity of (3, 4) and p_axis_velocity (0, 10), the axis is (0, 1) and the dot product 4, so v
// drops to (3, 0) and ends as (3, 10).
void Physics2DServerSW::body_set_axis_velocity(RID p_body, const Vector2 &p_axis_velocity) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	Vector2 v = body->get_linear_velocity();
	// A zero vector normalizes to zero, so nothing is removed or added below and the velocity
	// stays as it was. There is thus no way to stop motion along an axis with this call.
	Vector2 axis = p_axis_velocity.normalized();
	v -= axis * axis.dot(v);
	v += p_axis_velocity;
	body->set_linear_velocity(v);
	body->wakeup();
}

void Physics2DServerSW::body_add_collision_exception(RID p_body, RID p_body_b) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	// The exception is stored on this body alone, by RID. For a pair that should ignore each other
	// on both sides, call it once each way, as joint_disable_collisions_between_bodies does.
	body->add_exception(p_body_b);
	body->wakeup();
}

void Physics2DServerSW::body_remove_collision_exception(RID p_body, RID p_body_b) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->remove_exception(p_body_b);
	body->wakeup();
}

void Physics2DServerSW::body_get_collision_exceptions(RID p_body, List<RID> *p_exceptions) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	// Appends to the caller's list without clearing it, so entries already there are kept.
	// p_exceptions must not be null.
	for (const RID &rid : body->get_exceptions()) {
		p_exceptions->push_back(rid);
	}
}

void Physics2DServerSW::body_set_max_contacts_reported(RID p_body, int p_contacts) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_max_contacts_reported(p_contacts);
}

int Physics2DServerSW::body_get_max_contacts_reported(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, -1);
	return body->get_max_contacts_reported();
}

void Physics2DServerSW::body_set_omit_force_integration(RID p_body, bool p_omit) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_omit_force_integration(p_omit);
}

bool Physics2DServerSW::body_is_omitting_force_integration(RID p_body) const {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, false);
	return body->get_omit_force_integration();
}

void Physics2DServerSW::body_set_force_integration_callback(RID p_body, Object *p_receiver, const StringName &p_method, const Variant &p_udata) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	// Stores the receiver by instance id, with 0 for null, as the area callbacks do. p_udata is
	// kept with it for the body's use.
	body->set_force_integration_callback(p_receiver ? p_receiver->get_instance_id() : ObjectID(0), p_method, p_udata);
}

void Physics2DServerSW::body_set_pickable(RID p_body, bool p_pickable) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND(!body);
	body->set_pickable(p_pickable);
}

// Returns the one state object shared by all bodies, pointed at this body. A later call for
// another body redirects the same object, so a caller must finish with the first body or fetch the
// state again. Do not keep the pointer beyond finish(), which deletes it.
Physics2DDirectBodyState *Physics2DServerSW::body_get_direct_state(RID p_body) {
	ERR_FAIL_COND_V((using_threads && !doing_sync), PHYSICS_2D_NULL);
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, PHYSICS_2D_NULL);
	ERR_FAIL_COND_V(!body->get_space(), PHYSICS_2D_NULL);
	ERR_FAIL_COND_V(body->get_space()->is_locked(), PHYSICS_2D_NULL);
	// Only the pointer is set here. _free_now clears it again when this body is freed, so the
	// shared state does not keep pointing at a deleted body.
	direct_state->body = body;
	return direct_state;
}

bool Physics2DServerSW::body_test_motion(RID p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia, real_t p_margin,
		MotionResult *r_result, bool p_exclude_raycast_shapes) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, false);
	ERR_FAIL_COND_V(!body->get_space(), false);
	// The test reads the space's contents, which must not happen while a step is changing them.
	ERR_FAIL_COND_V(body->get_space()->is_locked(), false);
	// Refused outright: a test that could not run must not read as a free path, or the caller moves by it.
	const bool finite = transform_is_finite(p_from) && std::isfinite(p_motion.x) && std::isfinite(p_motion.y) && std::isfinite(p_margin);
	// r_result is optional. It is cleared before the check below because that check returns at
	// once, and the caller would otherwise still see the numbers of an earlier test.
	if (!finite && r_result) {
		*r_result = MotionResult();
	}
	ERR_FAIL_COND_V(!finite, false);
	return body->get_space()->test_body_motion(body, p_from, p_motion, p_infinite_inertia, p_margin, r_result, p_exclude_raycast_shapes);
}

int Physics2DServerSW::body_test_ray_separation(RID p_body, const Transform2D &p_transform, bool p_infinite_inertia, Vector2 &r_recover_motion,
		SeparationResult *r_results, int p_result_max, real_t p_margin) {
	Body2DSW *body = body_owner.get(p_body);
	ERR_FAIL_COND_V(!body, false);
	ERR_FAIL_COND_V(!body->get_space(), false);
	ERR_FAIL_COND_V(body->get_space()->is_locked(), false);
	const bool finite = transform_is_finite(p_transform) && std::isfinite(p_margin);
	// Clears the recovery motion for a NaN or infinite input, so the caller does not add an old
	// value to a position. r_results is not written, which agrees with the returned count of 0.
	if (!finite) {
		r_recover_motion = Vector2();
	}
	ERR_FAIL_COND_V(!finite, 0);
	return body->get_space()->test_body_ray_separation(body, p_transform, p_infinite_inertia, r_recover_motion, r_results, p_result_max, p_margin);
}

// --- joints ---------------------------------------------------------------------------

void Physics2DServerSW::joint_set_param(RID p_joint, JointParam p_param, real_t p_value) {
	Joint2DSW *joint = joint_owner.get(p_joint);
	ERR_FAIL_COND(!joint);
	switch (p_param) {
		case JOINT_PARAM_BIAS:
			joint->set_bias(p_value);
			break;
		case JOINT_PARAM_MAX_BIAS:
			joint->set_max_bias(p_value);
			break;
		case JOINT_PARAM_MAX_FORCE:
			joint->set_max_force(p_value);
			break;
	}
}

real_t Physics2DServerSW::joint_get_param(RID p_joint, JointParam p_param) const {
	const Joint2DSW *joint = joint_owner.get(p_joint);
	// An unknown joint gives -1, while a parameter outside the three cases gives 0 at the end.
	ERR_FAIL_COND_V(!joint, -1);
	switch (p_param) {
		case JOINT_PARAM_BIAS:
			return joint->get_bias();
		case JOINT_PARAM_MAX_BIAS:
			return joint->get_max_bias();
		case JOINT_PARAM_MAX_FORCE:
			return joint->get_max_force();
	}
	return 0;
}

void Physics2DServerSW::joint_disable_collisions_between_bodies(RID p_joint, bool p_disable) {
	Joint2DSW *joint = joint_owner.get(p_joint);
	ERR_FAIL_COND(!joint);
	// The joint records the flag whatever its body count. The matching exceptions are added or
	// removed only for a pair, so a pin joint with a single body has just the flag.
	joint->disable_collisions_between_bodies(p_disable);
	if (joint->get_body_count() == 2) {
		Body2DSW *body_a = joint->get_body_ptr()[0];
		Body2DSW *body_b = joint->get_body_ptr()[1];
		if (p_disable) {
			// Exceptions are one-sided, so both directions are needed. Going through the server's
			// own method also wakes both bodies, which lets a resting pair react to the change.
			body_add_collision_exception(body_a->get_self(), body_b->get_self());
			body_add_collision_exception(body_b->get_self(), body_a->get_self());
		} else {
			body_remove_collision_exception(body_a->get_self(), body_b->get_self());
			body_remove_collision_exception(body_b->get_self(), body_a->get_self());
		}
	}
}

bool Physics2DServerSW::joint_is_disabled_collisions_between_bodies(RID p_joint) const {
	const Joint2DSW *joint = joint_owner.get(p_joint);
	ERR_FAIL_COND_V(!joint, true);
	return joint->is_disabled_collisions_between_bodies();
}

// Pins body A to body B, or A alone when there is no B. The joint keeps pointers to the bodies
// rather than RIDs, which is why freeing a body has to release its constraints.
RID Physics2DServerSW::pin_joint_create(const Vector2 &p_anchor, RID p_body_a, RID p_body_b) {
	Body2DSW *A = body_owner.get(p_body_a);
	ERR_FAIL_COND_V(!A, RID());
	Body2DSW *B = nullptr;
	// Asking owns() first makes the second body optional: an empty RID leaves B null without
	// reporting an error, which a plain lookup with a check would do.
	if (body_owner.owns(p_body_b)) {
		B = body_owner.get(p_body_b);
		ERR_FAIL_COND_V(!B, RID());
	}
	Joint2DSW *joint = new PinJoint2DSW(p_anchor, A, B);
	RID self = joint_owner.make_rid(joint);
	joint->set_self(self);
	return self;
}

RID Physics2DServerSW::groove_joint_create(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, RID p_body_a,
		RID p_body_b) {
	Body2DSW *A = body_owner.get(p_body_a);
	ERR_FAIL_COND_V(!A, RID());
	// Unlike a pin joint, the groove and spring joints need both bodies, so a missing second one
	// is an error.
	Body2DSW *B = body_owner.get(p_body_b);
	ERR_FAIL_COND_V(!B, RID());
	Joint2DSW *joint = new GrooveJoint2DSW(p_a_groove1, p_a_groove2, p_b_anchor, A, B);
	RID self = joint_owner.make_rid(joint);
	joint->set_self(self);
	return self;
}

RID Physics2DServerSW::damped_spring_joint_create(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, RID p_body_a, RID p_body_b) {
	Body2DSW *A = body_owner.get(p_body_a);
	ERR_FAIL_COND_V(!A, RID());
	Body2DSW *B = body_owner.get(p_body_b);
	ERR_FAIL_COND_V(!B, RID());
	Joint2DSW *joint = new DampedSpringJoint2DSW(p_anchor_a, p_anchor_b, A, B);
	RID self = joint_owner.make_rid(joint);
	joint->set_self(self);
	return self;
}

void Physics2DServerSW::pin_joint_set_param(RID p_joint, PinJointParam p_param, real_t p_value) {
	Joint2DSW *j = joint_owner.get(p_joint);
	ERR_FAIL_COND(!j);
	// The type has to be checked before the static_cast, which does no checking of its own.
	// Treating another joint class as a PinJoint2DSW would be undefined behavior.
	ERR_FAIL_COND(j->get_type() != JOINT_PIN);
	static_cast<PinJoint2DSW *>(j)->set_param(p_param, p_value);
}

real_t Physics2DServerSW::pin_joint_get_param(RID p_joint, PinJointParam p_param) const {
	Joint2DSW *j = joint_owner.get(p_joint);
	ERR_FAIL_COND_V(!j, 0);
	ERR_FAIL_COND_V(j->get_type() != JOINT_PIN, 0);
	return static_cast<PinJoint2DSW *>(j)->get_param(p_param);
}

void Physics2DServerSW::damped_string_joint_set_param(RID p_joint, DampedStringParam p_param, real_t p_value) {
	Joint2DSW *j = joint_owner.get(p_joint);
	ERR_FAIL_COND(!j);
	// Guards the cast below in the same way as pin_joint_set_param, here for the spring joint.
	ERR_FAIL_COND(j->get_type() != JOINT_DAMPED_SPRING);
	static_cast<DampedSpringJoint2DSW *>(j)->set_param(p_param, p_value);
}

real_t Physics2DServerSW::damped_string_joint_get_param(RID p_joint, DampedStringParam p_param) const {
	Joint2DSW *j = joint_owner.get(p_joint);
	ERR_FAIL_COND_V(!j, 0);
	ERR_FAIL_COND_V(j->get_type() != JOINT_DAMPED_SPRING, 0);
	return static_cast<DampedSpringJoint2DSW *>(j)->get_param(p_param);
}

Physics2DServer::JointType Physics2DServerSW::joint_get_type(RID p_joint) const {
	Joint2DSW *joint = joint_owner.get(p_joint);
	// JOINT_PIN is also a valid answer, so the value alone does not tell an unknown RID from a
	// real pin joint; only the reported error does.
	ERR_FAIL_COND_V(!joint, JOINT_PIN);
	return joint->get_type();
}

// --- the server -----------------------------------------------------------------------

void Physics2DServerSW::free(RID p_rid) {
	// Reported here so the message names the method the caller used.
	if (!shape_owner.owns(p_rid) && !body_owner.owns(p_rid) && !area_owner.owns(p_rid) && !space_owner.owns(p_rid) &&
			!joint_owner.owns(p_rid)) {
		ERR_FAIL();
	}
	// Only spaces wait; shapes, bodies, areas and joints are freed at once even during a flush.
	// flush_queries holds raw pointers to spaces in its copied list, and deleting one there would
	// leave them dangling. The RID stays valid until the flush has ended.
	if (flushing_queries && space_owner.owns(p_rid)) {
		// A callback is running inside this space's flush; let it finish first.
		if (std::find(pending_space_frees.begin(), pending_space_frees.end(), p_rid) == pending_space_frees.end()) {
			pending_space_frees.push_back(p_rid);
		}
		return;
	}
	_free_now(p_rid);
}

// Does the actual deletion, with no regard for a running flush, so outside the destructor and
// flush_queries it should be reached through free(). Each branch detaches the object from whatever
// points at it, then drops the RID, then deletes the object. The server owns these objects and
// this is where they are deleted.
void Physics2DServerSW::_free_now(RID p_rid) {
	if (Shape2DSW *shape = shape_owner.get(p_rid)) {
		// Out of every object that uses it first.
		while (!shape->get_owners().empty()) {
			// The front owner is read anew on each pass because remove_shape changes the owner
			// list. The loop ends only if each call takes that owner off the list, including when
			// one body uses the shape in several slots.
			ShapeOwner2DSW *so = shape->get_owners().front();
			so->remove_shape(shape);
		}
		shape_owner.free(p_rid);
		delete shape;
	} else if (Body2DSW *body = body_owner.get(p_rid)) {
		// The body leaves its space before its shapes go, so the space is not left holding an
		// object that is being taken apart.
		body->set_space(nullptr);
		while (body->get_shape_count()) {
			body->remove_shape(0);
		}
		// Joints on this body let go of it and do nothing from now on.
		body->release_constraints();
		// The shared state may still point at this body from an earlier body_get_direct_state. The
		// null test matters because bodies can also be freed after finish(), when there is no
		// state object left.
		if (direct_state && direct_state->body == body) {
			direct_state->body = nullptr;
		}
		body_owner.free(p_rid);
		delete body;
	} else if (Area2DSW *area = area_owner.get(p_rid)) {
		area->set_space(nullptr);
		while (area->get_shape_count()) {
			area->remove_shape(0);
		}
		area_owner.free(p_rid);
		delete area;
	} else if (Space2DSW *space = space_owner.get(p_rid)) {
		// Bodies and areas outlive the space: they are only detached and keep their RIDs, so they
		// can be put in another space. Each set_space(nullptr) has to shorten the list, as back()
		// is read again on each pass.
		while (!space->get_objects().empty()) {
			space->get_objects().back()->set_space(nullptr);
		}
		// The pointer must be gone from the active list before the delete, or the next step()
		// would use a destroyed space.
		auto it = std::find(active_spaces.begin(), active_spaces.end(), space);
		if (it != active_spaces.end()) {
			active_spaces.erase(it);
		}
		// The default area was created by space_create and goes with its space, through the area
		// branch of this method. It has to happen before the delete below, since its RID is read
		// from the space.
		_free_now(space->get_default_area()->get_self());
		space_owner.free(p_rid);
		delete space;
	} else if (Joint2DSW *joint = joint_owner.get(p_rid)) {
		joint_owner.free(p_rid);
		delete joint;
	} else {
		ERR_FAIL();
	}
}

// A global switch for step() and flush_queries(). Changes to objects and direct queries still work
// while it is off, and the list of active spaces is kept.
void Physics2DServerSW::set_active(bool p_active) {
	active = p_active;
}

// Has to run before spaces are created and before the first step. The null tests let it be called
// again without leaking, and let it rebuild the helpers after finish().
void Physics2DServerSW::init() {
	doing_sync = false;
	last_step = 0.001;
	iterations = 8;
	if (!stepper) {
		stepper = new Step2DSW;
	}
	if (!direct_state) {
		direct_state = memnew(Physics2DDirectBodyStateSW);
		// The state looks bodies up through the server's own table, so this pointer is valid only
		// as long as the server is.
		direct_state->body_owner = &body_owner;
	}
}

// Advances each active space by p_step seconds and adds up their statistics. In a frame the order
// is step(), sync(), flush_queries(), end_sync(), with queries in threaded mode allowed only
// between sync() and end_sync().
void Physics2DServerSW::step(real_t p_step) {
	if (!active || !stepper) {
		return;
	}
	doing_sync = false;
	last_step = p_step;
	// Read without a null test: init() creates the state together with the stepper and finish()
	// drops both, so the stepper test above covers it.
	direct_state->step = p_step;
	// The totals restart with each step that runs. Two active spaces with 3 and 2 islands give 5.
	// When step() returns early, the numbers of the last real step remain.
	island_count = 0;
	active_objects = 0;
	collision_pairs = 0;
	for (Space2DSW *space : active_spaces) {
		stepper->step(space, p_step, iterations);
		island_count += space->get_island_count();
		active_objects += space->get_active_objects();
		collision_pairs += space->get_collision_pairs();
	}
}

// Opens the window in which the main thread may read physics state. The flag matters only with
// using_threads set, since the getters test the two together.
void Physics2DServerSW::sync() {
	doing_sync = true;
}

// Runs the callbacks collected by the active spaces, then carries out the space frees those
// callbacks asked for. The flag has to be set for the whole walk, because it is what makes free()
// postpone a space.
void Physics2DServerSW::flush_queries() {
	if (!active) {
		return;
	}
	flushing_queries = true;
	// A callback may activate or deactivate spaces: walk a copy.
	const std::vector<Space2DSW *> spaces = active_spaces;
	for (Space2DSW *space : spaces) {
		// Skips a space that an earlier callback switched off. The pointer itself is still good,
		// as no space is deleted during the walk. A space switched on by a callback is not in the
		// copy and waits for the next flush.
		if (_is_active_space(space)) {
			space->call_queries();
		}
	}
	flushing_queries = false;

	// Works from a copy with the pending list already emptied, so the list is not changed while it
	// is being walked. The owns() test passes over a RID that no longer names a space.
	const std::vector<RID> frees = pending_space_frees;
	pending_space_frees.clear();
	for (const RID &rid : frees) {
		if (space_owner.owns(rid)) {
			_free_now(rid);
		}
	}
}

void Physics2DServerSW::end_sync() {
	doing_sync = false;
}

// Nulling both pointers makes a second call harmless, which matters because the destructor calls
// this again after an explicit finish(). Without a stepper, step() does nothing.
void Physics2DServerSW::finish() {
	delete stepper;
	stepper = nullptr;
	if (direct_state) {
		// Pairs with memnew in init(), as delete pairs with new for the stepper; the two kinds of
		// allocation must not be mixed.
		memdelete(direct_state);
		direct_state = nullptr;
	}
}

// Reports the totals of the last step that ran, summed over the spaces active at that time. An
// unlisted p_info gives 0.
int Physics2DServerSW::get_process_info(ProcessInfo p_info) {
	switch (p_info) {
		case INFO_ACTIVE_OBJECTS:
			return active_objects;
		case INFO_COLLISION_PAIRS:
			return collision_pairs;
		case INFO_ISLAND_COUNT:
			return island_count;
	}
	return 0;
}

Physics2DServerSW::Physics2DServerSW() {}

Physics2DServerSW::~Physics2DServerSW() {
	// Whatever the users left behind: spaces first (they release their objects),
	// then joints, bodies and areas, and the shapes last.
	std::vector<RID> rids;
	// Gathers the RIDs first because _free_now removes entries from the owner, which must not
	// happen during for_each. Sorting by id makes the order of deletion repeatable. The vector is
	// shared and cleared on each call, so each list has to be freed before the next collect().
	auto collect = [&rids](auto &owner) {
		rids.clear();
		owner.for_each([&rids](auto *item) { rids.push_back(item->get_self()); });
		std::sort(rids.begin(), rids.end(), [](const RID &a, const RID &b) { return a.get_id() < b.get_id(); });
	};
	collect(space_owner);
	for (const RID &rid : rids) {
		_free_now(rid);
	}
	collect(joint_owner);
	for (const RID &rid : rids) {
		_free_now(rid);
	}
	collect(body_owner);
	for (const RID &rid : rids) {
		_free_now(rid);
	}
	// Collected only now, after the spaces have taken their default areas with them, so what
	// remains are the areas that users created.
	collect(area_owner);
	for (const RID &rid : rids) {
		_free_now(rid);
	}
	// By this point each body and area has dropped its shapes, so the owner loop in _free_now has
	// nothing left to detach.
	collect(shape_owner);
	for (const RID &rid : rids) {
		_free_now(rid);
	}
	// Comes last because freeing a body still looks at direct_state.
	finish();
}
