// Physics2DServer: the singleton, the script-facing forms of the queries, and
// the bindings scripts see.
#include "servers/physics_2d_server.h"

#include "core/class_db.h"

#include <vector>

// Null until a server is constructed and again once the current one is destroyed, so code that
// runs very early or very late has to allow for null.
Physics2DServer *Physics2DServer::singleton = nullptr;

// --- direct body state ----------------------------------------------------------------

Object *Physics2DDirectBodyState::get_contact_collider_object(int p_contact_idx) const {
	// The collider is kept as an id rather than a pointer, because the object may be freed between
	// the contact and this call. Looking the id up then gives null instead of a dangling pointer,
	// and an id of 0, meaning no object, skips the lookup.
	ObjectID objid = get_contact_collider_id(p_contact_idx);
	return objid ? ObjectDB::get_instance(objid) : nullptr;
}

// Advances the velocities by one step: gravity is added first and damping then scales the sum, so
// the gravity gained in this step is damped too. With speed 100, gravity 98, a step of 0.1 and a
// linear damp of 1, it gets 100 + 9.8 = 109.8, times 0.9 = 98.82. Only gravity and damping are
// applied here; added forces and torques are not read, and the transform is not moved.
void Physics2DDirectBodyState::integrate_forces() {
	real_t step = get_step();
	Vector2 lv = get_linear_velocity();
	lv += get_total_gravity() * step;
	real_t av = get_angular_velocity();

	real_t damp = 1.0 - step * get_total_linear_damp();
	// A strong damp or a long step would turn the factor negative and reverse the motion. A damp
	// of 100 at a step of 0.02 gives 1 - 2 = -1; clamped to 0, the body just stops.
	if (damp < 0) {
		damp = 0;
	}
	lv *= damp;
	// The linear factor has been used by now, so the variable is taken over for rotation. Gravity
	// adds no spin, which leaves damping as the only change to the angular velocity.
	damp = 1.0 - step * get_total_angular_damp();
	if (damp < 0) {
		damp = 0;
	}
	av *= damp;

	set_linear_velocity(lv);
	set_angular_velocity(av);
}

// The strings are what scripts call, and the labels after the method name only describe the
// arguments by position. Swapping two labels would still compile but would mislead script authors,
// so they must follow the order of the C++ parameters.
void Physics2DDirectBodyState::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_total_gravity"), &Physics2DDirectBodyState::get_total_gravity);
	ClassDB::bind_method(D_METHOD("get_total_linear_damp"), &Physics2DDirectBodyState::get_total_linear_damp);
	ClassDB::bind_method(D_METHOD("get_total_angular_damp"), &Physics2DDirectBodyState::get_total_angular_damp);
	ClassDB::bind_method(D_METHOD("get_inverse_mass"), &Physics2DDirectBodyState::get_inverse_mass);
	ClassDB::bind_method(D_METHOD("get_inverse_inertia"), &Physics2DDirectBodyState::get_inverse_inertia);
	ClassDB::bind_method(D_METHOD("set_linear_velocity", "velocity"), &Physics2DDirectBodyState::set_linear_velocity);
	ClassDB::bind_method(D_METHOD("get_linear_velocity"), &Physics2DDirectBodyState::get_linear_velocity);
	ClassDB::bind_method(D_METHOD("set_angular_velocity", "velocity"), &Physics2DDirectBodyState::set_angular_velocity);
	ClassDB::bind_method(D_METHOD("get_angular_velocity"), &Physics2DDirectBodyState::get_angular_velocity);
	ClassDB::bind_method(D_METHOD("set_transform", "transform"), &Physics2DDirectBodyState::set_transform);
	ClassDB::bind_method(D_METHOD("get_transform"), &Physics2DDirectBodyState::get_transform);
	ClassDB::bind_method(D_METHOD("add_central_force", "force"), &Physics2DDirectBodyState::add_central_force);
	// The offset comes before the force, and likewise before the impulse in apply_impulse. Both
	// are vectors, so a call with the two swapped is accepted without an error and gives a wrong
	// push.
	ClassDB::bind_method(D_METHOD("add_force", "offset", "force"), &Physics2DDirectBodyState::add_force);
	ClassDB::bind_method(D_METHOD("add_torque", "torque"), &Physics2DDirectBodyState::add_torque);
	ClassDB::bind_method(D_METHOD("apply_central_impulse", "impulse"), &Physics2DDirectBodyState::apply_central_impulse);
	ClassDB::bind_method(D_METHOD("apply_torque_impulse", "impulse"), &Physics2DDirectBodyState::apply_torque_impulse);
	ClassDB::bind_method(D_METHOD("apply_impulse", "offset", "impulse"), &Physics2DDirectBodyState::apply_impulse);
	ClassDB::bind_method(D_METHOD("set_sleep_state", "enabled"), &Physics2DDirectBodyState::set_sleep_state);
	ClassDB::bind_method(D_METHOD("is_sleeping"), &Physics2DDirectBodyState::is_sleeping);
	ClassDB::bind_method(D_METHOD("get_contact_count"), &Physics2DDirectBodyState::get_contact_count);
	ClassDB::bind_method(D_METHOD("get_contact_local_position", "contact_idx"), &Physics2DDirectBodyState::get_contact_local_position);
	ClassDB::bind_method(D_METHOD("get_contact_local_normal", "contact_idx"), &Physics2DDirectBodyState::get_contact_local_normal);
	ClassDB::bind_method(D_METHOD("get_contact_local_shape", "contact_idx"), &Physics2DDirectBodyState::get_contact_local_shape);
	ClassDB::bind_method(D_METHOD("get_contact_collider", "contact_idx"), &Physics2DDirectBodyState::get_contact_collider);
	ClassDB::bind_method(D_METHOD("get_contact_collider_position", "contact_idx"), &Physics2DDirectBodyState::get_contact_collider_position);
	ClassDB::bind_method(D_METHOD("get_contact_collider_id", "contact_idx"), &Physics2DDirectBodyState::get_contact_collider_id);
	ClassDB::bind_method(D_METHOD("get_contact_collider_object", "contact_idx"), &Physics2DDirectBodyState::get_contact_collider_object);
	ClassDB::bind_method(D_METHOD("get_contact_collider_shape", "contact_idx"), &Physics2DDirectBodyState::get_contact_collider_shape);
	ClassDB::bind_method(D_METHOD("get_contact_collider_shape_metadata", "contact_idx"),
			&Physics2DDirectBodyState::get_contact_collider_shape_metadata);
	ClassDB::bind_method(D_METHOD("get_contact_collider_velocity_at_position", "contact_idx"),
			&Physics2DDirectBodyState::get_contact_collider_velocity_at_position);
	ClassDB::bind_method(D_METHOD("get_step"), &Physics2DDirectBodyState::get_step);
	ClassDB::bind_method(D_METHOD("integrate_forces"), &Physics2DDirectBodyState::integrate_forces);
	ClassDB::bind_method(D_METHOD("get_space_state"), &Physics2DDirectBodyState::get_space_state);

	// An empty setter name makes a property read-only to scripts. Setters and getters are given by
	// name, so each string has to match a method bound above, and the bindings have to come first.
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "step"), "", "get_step");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "inverse_mass"), "", "get_inverse_mass");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "inverse_inertia"), "", "get_inverse_inertia");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "total_angular_damp"), "", "get_total_angular_damp");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "total_linear_damp"), "", "get_total_linear_damp");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "total_gravity"), "", "get_total_gravity");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "angular_velocity"), "set_angular_velocity", "get_angular_velocity");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "linear_velocity"), "set_linear_velocity", "get_linear_velocity");
	// Assigning this property goes through set_sleep_state, whose argument is the sleeping flag
	// itself: true puts the body to sleep, false wakes it.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "sleeping"), "set_sleep_state", "is_sleeping");
	ADD_PROPERTY(PropertyInfo(Variant::TRANSFORM2D, "transform"), "set_transform", "get_transform");
}

// --- shape query parameters -----------------------------------------------------------

void Physics2DShapeQueryParameters::set_shape(Object *p_shape) {
	// Takes any object that answers get_rid, so this code needs no knowledge of the shape resource
	// classes. Only the RID is stored. On every failure below the function returns before the
	// assignment, and the shape set earlier stays in use.
	ERR_FAIL_NULL(p_shape);
	Variant::CallError ce;
	Variant rid = p_shape->call("get_rid", nullptr, 0, ce);
	// Two things can go wrong: the object has no callable get_rid, or the call works but returns
	// something other than an RID. The type check must come before the assignment, which would
	// otherwise convert an unrelated value.
	ERR_FAIL_COND(ce.error != Variant::CallError::CALL_OK || rid.get_type() != Variant::_RID);
	shape = rid;
}

// Replaces the whole set instead of adding to it, so passing an empty array removes all
// exclusions. Duplicates collapse: an array holding A, B and A leaves two entries.
void Physics2DShapeQueryParameters::set_exclude(const Array &p_exclude) {
	exclude.clear();
	for (int i = 0; i < p_exclude.size(); i++) {
		exclude.insert(p_exclude[i]);
	}
}

// Builds a new array on each call, so changing the returned one has no effect until it is passed
// back to set_exclude. The order is that of the set, not the order in which the entries were
// given.
Array Physics2DShapeQueryParameters::get_exclude() const {
	Array ret;
	for (const Set<RID>::Element *E = exclude.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}
	return ret;
}

void Physics2DShapeQueryParameters::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_shape", "shape"), &Physics2DShapeQueryParameters::set_shape);
	// Two ways to give the shape: set_shape takes an object and asks it for its RID, set_shape_rid
	// takes the RID directly. Only the RID can be read back, which is why the property further
	// down is shape_rid and none exists for the object.
	ClassDB::bind_method(D_METHOD("set_shape_rid", "shape"), &Physics2DShapeQueryParameters::set_shape_rid);
	ClassDB::bind_method(D_METHOD("get_shape_rid"), &Physics2DShapeQueryParameters::get_shape_rid);
	ClassDB::bind_method(D_METHOD("set_transform", "transform"), &Physics2DShapeQueryParameters::set_transform);
	ClassDB::bind_method(D_METHOD("get_transform"), &Physics2DShapeQueryParameters::get_transform);
	ClassDB::bind_method(D_METHOD("set_motion", "motion"), &Physics2DShapeQueryParameters::set_motion);
	ClassDB::bind_method(D_METHOD("get_motion"), &Physics2DShapeQueryParameters::get_motion);
	ClassDB::bind_method(D_METHOD("set_margin", "margin"), &Physics2DShapeQueryParameters::set_margin);
	ClassDB::bind_method(D_METHOD("get_margin"), &Physics2DShapeQueryParameters::get_margin);
	ClassDB::bind_method(D_METHOD("set_collision_layer", "collision_layer"), &Physics2DShapeQueryParameters::set_collision_layer);
	ClassDB::bind_method(D_METHOD("get_collision_layer"), &Physics2DShapeQueryParameters::get_collision_layer);
	ClassDB::bind_method(D_METHOD("set_exclude", "exclude"), &Physics2DShapeQueryParameters::set_exclude);
	ClassDB::bind_method(D_METHOD("get_exclude"), &Physics2DShapeQueryParameters::get_exclude);
	ClassDB::bind_method(D_METHOD("set_collide_with_bodies", "enable"), &Physics2DShapeQueryParameters::set_collide_with_bodies);
	ClassDB::bind_method(D_METHOD("is_collide_with_bodies_enabled"), &Physics2DShapeQueryParameters::is_collide_with_bodies_enabled);
	ClassDB::bind_method(D_METHOD("set_collide_with_areas", "enable"), &Physics2DShapeQueryParameters::set_collide_with_areas);
	ClassDB::bind_method(D_METHOD("is_collide_with_areas_enabled"), &Physics2DShapeQueryParameters::is_collide_with_areas_enabled);

	ADD_PROPERTY(PropertyInfo(Variant::INT, "collision_layer", PROPERTY_HINT_LAYERS_2D_PHYSICS), "set_collision_layer", "get_collision_layer");
	ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "exclude"), "set_exclude", "get_exclude");
	// The range is a hint for editing tools: from 0 to 100 in steps of 0.01. It does not clamp
	// what a script assigns.
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "margin", PROPERTY_HINT_RANGE, "0,100,0.01"), "set_margin", "get_margin");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "motion"), "set_motion", "get_motion");
	ADD_PROPERTY(PropertyInfo(Variant::_RID, "shape_rid"), "set_shape_rid", "get_shape_rid");
	ADD_PROPERTY(PropertyInfo(Variant::TRANSFORM2D, "transform"), "set_transform", "get_transform");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "collide_with_bodies"), "set_collide_with_bodies", "is_collide_with_bodies_enabled");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "collide_with_areas"), "set_collide_with_areas", "is_collide_with_areas_enabled");
}

// --- direct space state ---------------------------------------------------------------

namespace {

// Point and ray queries receive their exclusions from scripts as an array and turn it into a set
// here, once per call. Shape queries skip this, since their parameter object already keeps a set.
// An empty array gives an empty set, which excludes nothing.
Set<RID> rid_set(const Array &p_rids) {
	Set<RID> set;
	for (int i = 0; i < p_rids.size(); i++) {
		set.insert(p_rids[i]);
	}
	return set;
}

// The form in which point and shape queries report one hit. Scripts read these entries by key, so
// renaming a key breaks them without any error at compile time.
Dictionary shape_result_dict(const Physics2DDirectSpaceState::ShapeResult &p_result) {
	Dictionary d;
	d["rid"] = p_result.rid;
	d["collider_id"] = p_result.collider_id;
	d["collider"] = p_result.collider;
	d["shape"] = p_result.shape;
	d["metadata"] = p_result.metadata;
	return d;
}

// Caps on what a script may ask for: its count sizes a buffer up front, and a
// query never gathers more than a cull's worth of candidates (2048) anyway.
constexpr int SCRIPT_QUERY_MAX_RESULTS = 2048;
// Counts pairs of points, not points: 4 * 2048 = 8192 pairs, for which _collide_shape allocates
// 16384 vectors.
constexpr int SCRIPT_QUERY_MAX_PAIRS = 4 * SCRIPT_QUERY_MAX_RESULTS;

} // namespace

// Common body of the two point queries scripts can call. It turns the script's arguments into
// native ones, lets the native query fill a buffer and converts the hits to dictionaries. The
// canvas id is used only when p_filter_by_canvas is set.
Array Physics2DDirectSpaceState::_intersect_point_impl(const Vector2 &p_point, int p_max_results, const Array &p_exclude, uint32_t p_layers,
		bool p_collide_with_bodies, bool p_collide_with_areas, bool p_filter_by_canvas, ObjectID p_canvas_instance_id) {
	// Must come before the buffer is created: a negative count converted to the vector's unsigned
	// size would become enormous. Asking for nothing is answered with an empty array and no error.
	if (p_max_results <= 0) {
		return Array();
	}
	// A request for 5000 is quietly cut to 2048. The clamped value must be the one passed to the
	// query too, since it tells the query how much room the buffer has.
	p_max_results = MIN(p_max_results, SCRIPT_QUERY_MAX_RESULTS);
	Set<RID> exclude = rid_set(p_exclude);
	// Sized, not just reserved, because the query writes through the raw pointer and the elements
	// have to exist already. The vector frees the buffer on return.
	std::vector<ShapeResult> ret(p_max_results);
	int rc;
	if (p_filter_by_canvas) {
		rc = intersect_point_on_canvas(p_point, p_canvas_instance_id, ret.data(), p_max_results, exclude, p_layers, p_collide_with_bodies,
				p_collide_with_areas);
	} else {
		rc = intersect_point(p_point, ret.data(), p_max_results, exclude, p_layers, p_collide_with_bodies, p_collide_with_areas);
	}
	Array r;
	// Only the first rc entries were filled by the query; the rest of the buffer still holds
	// default values and must not reach the script.
	for (int i = 0; i < rc; i++) {
		r.push_back(shape_result_dict(ret[i]));
	}
	return r;
}

Array Physics2DDirectSpaceState::_intersect_point(const Vector2 &p_point, int p_max_results, const Array &p_exclude, uint32_t p_layers,
		bool p_collide_with_bodies, bool p_collide_with_areas) {
	// The final 0 is not a canvas to match: with the filter flag false the id is never read.
	return _intersect_point_impl(p_point, p_max_results, p_exclude, p_layers, p_collide_with_bodies, p_collide_with_areas, false, 0);
}

// Always filters, even when the id is 0. To search regardless of canvas a script has to call the
// plain point query instead.
Array Physics2DDirectSpaceState::_intersect_point_on_canvas(const Vector2 &p_point, ObjectID p_canvas_instance_id, int p_max_results,
		const Array &p_exclude, uint32_t p_layers, bool p_collide_with_bodies, bool p_collide_with_areas) {
	return _intersect_point_impl(p_point, p_max_results, p_exclude, p_layers, p_collide_with_bodies, p_collide_with_areas, true,
			p_canvas_instance_id);
}

// Reports a single hit as a dictionary. A miss gives an empty one, so a script has to test for
// emptiness before it reads a key.
Dictionary Physics2DDirectSpaceState::_intersect_ray(const Vector2 &p_from, const Vector2 &p_to, const Array &p_exclude, uint32_t p_layers,
		bool p_collide_with_bodies, bool p_collide_with_areas) {
	RayResult inters;
	// The set made from the exclusions is a temporary that lives until this call has finished,
	// which is long enough for the query to use it by reference. On a miss the function leaves at
	// once, and the contents of inters are not looked at.
	if (!intersect_ray(p_from, p_to, inters, rid_set(p_exclude), p_layers, p_collide_with_bodies, p_collide_with_areas)) {
		return Dictionary();
	}
	Dictionary d;
	d["position"] = inters.position;
	d["normal"] = inters.normal;
	d["collider_id"] = inters.collider_id;
	d["collider"] = inters.collider;
	d["shape"] = inters.shape;
	d["rid"] = inters.rid;
	d["metadata"] = inters.metadata;
	return d;
}

// Everything except the result limit comes from the parameter object, whose fields are read
// directly. The hits use the same dictionaries as the point queries.
Array Physics2DDirectSpaceState::_intersect_shape(const Ref<Physics2DShapeQueryParameters> &p_shape_query, int p_max_results) {
	// A missing parameter object prints an error and gives an empty array. To the caller that
	// looks the same as a query that found nothing, so the log is where the two can be told apart.
	ERR_FAIL_COND_V(!p_shape_query.is_valid(), Array());
	if (p_max_results <= 0) {
		return Array();
	}
	p_max_results = MIN(p_max_results, SCRIPT_QUERY_MAX_RESULTS);
	// Follows the same pattern as the point queries: reject counts of 0 or less, clamp, then size
	// the buffer. The order matters, because the vector is created with whatever count is left at
	// this point.
	std::vector<ShapeResult> sr(p_max_results);
	int rc = intersect_shape(p_shape_query->shape, p_shape_query->transform, p_shape_query->motion, p_shape_query->margin, sr.data(),
			p_max_results, p_shape_query->exclude, p_shape_query->collision_layer, p_shape_query->collide_with_bodies,
			p_shape_query->collide_with_areas);
	Array ret;
	for (int i = 0; i < rc; i++) {
		ret.push_back(shape_result_dict(sr[i]));
	}
	return ret;
}

// Returns two numbers, the safe value first and the unsafe one second, so 0.4 and 0.45 come back
// as [0.4, 0.45]. When cast_motion returns false the array is empty, so scripts must check its
// size before they index it.
Array Physics2DDirectSpaceState::_cast_motion(const Ref<Physics2DShapeQueryParameters> &p_shape_query) {
	ERR_FAIL_COND_V(!p_shape_query.is_valid(), Array());
	// These starting zeros never reach a script as a result of a failed cast, because the failure
	// path returns an empty array instead.
	real_t closest_safe = 0;
	real_t closest_unsafe = 0;
	bool res = cast_motion(p_shape_query->shape, p_shape_query->transform, p_shape_query->motion, p_shape_query->margin, closest_safe,
			closest_unsafe, p_shape_query->exclude, p_shape_query->collision_layer, p_shape_query->collide_with_bodies,
			p_shape_query->collide_with_areas);
	if (!res) {
		return Array();
	}
	Array ret;
	ret.push_back(closest_safe);
	ret.push_back(closest_unsafe);
	return ret;
}

// Returns contact points as a flat array in which each pair takes two neighbouring entries: pair i
// sits at 2 * i and 2 * i + 1. Three pairs give six vectors, so a script should step through the
// result two at a time.
Array Physics2DDirectSpaceState::_collide_shape(const Ref<Physics2DShapeQueryParameters> &p_shape_query, int p_max_results) {
	ERR_FAIL_COND_V(!p_shape_query.is_valid(), Array());
	if (p_max_results <= 0) {
		return Array();
	}
	p_max_results = MIN(p_max_results, SCRIPT_QUERY_MAX_PAIRS);
	// The limit counts pairs, hence the doubling: the default of 32 needs 64 vectors. Doubling
	// after the clamp keeps the product at 16384 or less, so a huge request from a script cannot
	// overflow the int.
	std::vector<Vector2> ret(p_max_results * 2);
	int rc = 0;
	// The query is told the limit in pairs, not the length of the buffer in vectors. It reports
	// the pairs it wrote through rc, which is why the copy below runs to rc * 2.
	bool res = collide_shape(p_shape_query->shape, p_shape_query->transform, p_shape_query->motion, p_shape_query->margin, ret.data(),
			p_max_results, rc, p_shape_query->exclude, p_shape_query->collision_layer, p_shape_query->collide_with_bodies,
			p_shape_query->collide_with_areas);
	if (!res) {
		return Array();
	}
	Array r;
	for (int i = 0; i < rc * 2; i++) {
		r.push_back(ret[i]);
	}
	return r;
}

// Describes one contact as a dictionary, not a list of hits, and so needs no result limit. An
// invalid parameter object and a query that finds nothing both give an empty dictionary, but only
// the first prints an error.
Dictionary Physics2DDirectSpaceState::_get_rest_info(const Ref<Physics2DShapeQueryParameters> &p_shape_query) {
	ERR_FAIL_COND_V(!p_shape_query.is_valid(), Dictionary());
	ShapeRestInfo sri;
	bool res = rest_info(p_shape_query->shape, p_shape_query->transform, p_shape_query->motion, p_shape_query->margin, &sri,
			p_shape_query->exclude, p_shape_query->collision_layer, p_shape_query->collide_with_bodies, p_shape_query->collide_with_areas);
	Dictionary r;
	if (!res) {
		return r;
	}
	// The keys differ from those of the other queries. There is a linear_velocity, but no collider
	// object: only its id is given, and a script that wants the object has to look it up.
	r["point"] = sri.point;
	r["normal"] = sri.normal;
	r["rid"] = sri.rid;
	r["collider_id"] = sri.collider_id;
	r["shape"] = sri.shape;
	r["linear_velocity"] = sri.linear_velocity;
	r["metadata"] = sri.metadata;
	return r;
}

void Physics2DDirectSpaceState::_bind_methods() {
	// Defaults fill the arguments from the right, so these five leave only the point required: 32
	// results, no exclusions, the layer mask, bodies included and areas left out. The mask
	// 0x7FFFFFFF sets bits 0 to 30 and leaves bit 31 clear.
	ClassDB::bind_method(D_METHOD("intersect_point", "point", "max_results", "exclude", "collision_layer", "collide_with_bodies",
								 "collide_with_areas"),
			&Physics2DDirectSpaceState::_intersect_point, DEFVAL(32), DEFVAL(Array()), DEFVAL(0x7FFFFFFF), DEFVAL(true), DEFVAL(false));
	// The canvas id has no default and therefore has to stand before max_results, since every
	// argument after the first one with a default needs a default as well.
	ClassDB::bind_method(D_METHOD("intersect_point_on_canvas", "point", "canvas_instance_id", "max_results", "exclude", "collision_layer",
								 "collide_with_bodies", "collide_with_areas"),
			&Physics2DDirectSpaceState::_intersect_point_on_canvas, DEFVAL(32), DEFVAL(Array()), DEFVAL(0x7FFFFFFF), DEFVAL(true),
			DEFVAL(false));
	// Four defaults for six arguments, so both ends of the ray are required. There is no
	// max_results because at most one hit is reported.
	ClassDB::bind_method(D_METHOD("intersect_ray", "from", "to", "exclude", "collision_layer", "collide_with_bodies", "collide_with_areas"),
			&Physics2DDirectSpaceState::_intersect_ray, DEFVAL(Array()), DEFVAL(0x7FFFFFFF), DEFVAL(true), DEFVAL(false));
	// The argument called shape is a Physics2DShapeQueryParameters object, not a shape. It carries
	// the mask, exclusions and body and area switches, so those do not appear as arguments here.
	ClassDB::bind_method(D_METHOD("intersect_shape", "shape", "max_results"), &Physics2DDirectSpaceState::_intersect_shape, DEFVAL(32));
	ClassDB::bind_method(D_METHOD("cast_motion", "shape"), &Physics2DDirectSpaceState::_cast_motion);
	// The 32 here means pairs, so a script can get back up to 64 vectors by default.
	ClassDB::bind_method(D_METHOD("collide_shape", "shape", "max_results"), &Physics2DDirectSpaceState::_collide_shape, DEFVAL(32));
	ClassDB::bind_method(D_METHOD("get_rest_info", "shape"), &Physics2DDirectSpaceState::_get_rest_info);
}

// --- test motion result ---------------------------------------------------------------

Object *Physics2DTestMotionResult::get_collider() const {
	// Looked up afresh on each call, so a result kept by a script gives null once the collider has
	// been freed, even though the stored id remains.
	return result.collider_id ? ObjectDB::get_instance(result.collider_id) : nullptr;
}

// Everything here is read-only to scripts. The colliding flag is not among the bindings; a script
// learns it from the return value of body_test_motion.
void Physics2DTestMotionResult::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_motion"), &Physics2DTestMotionResult::get_motion);
	ClassDB::bind_method(D_METHOD("get_motion_remainder"), &Physics2DTestMotionResult::get_motion_remainder);
	ClassDB::bind_method(D_METHOD("get_collision_point"), &Physics2DTestMotionResult::get_collision_point);
	ClassDB::bind_method(D_METHOD("get_collision_normal"), &Physics2DTestMotionResult::get_collision_normal);
	ClassDB::bind_method(D_METHOD("get_collider_velocity"), &Physics2DTestMotionResult::get_collider_velocity);
	ClassDB::bind_method(D_METHOD("get_collider_id"), &Physics2DTestMotionResult::get_collider_id);
	ClassDB::bind_method(D_METHOD("get_collider_rid"), &Physics2DTestMotionResult::get_collider_rid);
	ClassDB::bind_method(D_METHOD("get_collider"), &Physics2DTestMotionResult::get_collider);
	ClassDB::bind_method(D_METHOD("get_collider_shape"), &Physics2DTestMotionResult::get_collider_shape);

	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "motion"), "", "get_motion");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "motion_remainder"), "", "get_motion_remainder");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "collision_point"), "", "get_collision_point");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "collision_normal"), "", "get_collision_normal");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "collider_velocity"), "", "get_collider_velocity");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "collider_id"), "", "get_collider_id");
	ADD_PROPERTY(PropertyInfo(Variant::_RID, "collider_rid"), "", "get_collider_rid");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "collider"), "", "get_collider");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "collider_shape"), "", "get_collider_shape");
}

// --- the server -------------------------------------------------------------------------

bool Physics2DServer::_body_test_motion(RID p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia, real_t p_margin,
		const Ref<Physics2DTestMotionResult> &p_result, bool p_exclude_raycast_shapes) {
	// The result object is optional. When one is given, the motion test writes straight into the
	// storage inside it, so nothing has to be copied afterwards; without one a null pointer is
	// passed and the caller gets only the yes or no.
	MotionResult *r = p_result.is_valid() ? p_result->get_result_ptr() : nullptr;
	bool colliding = body_test_motion(p_body, p_from, p_motion, p_infinite_inertia, p_margin, r, p_exclude_raycast_shapes);
	if (p_result.is_valid()) {
		// Stored for a miss as well as a hit, so a result object reused over several tests does
		// not keep the flag of an earlier one.
		p_result->colliding = colliding;
	}
	return colliding;
}

// Registers the server's functions for scripts, grouped by shapes, spaces, areas, bodies and
// joints, then the enum constants their arguments use. The script names are separate strings, so
// renaming a C++ function leaves scripts working as long as its string is kept.
void Physics2DServer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("line_shape_create"), &Physics2DServer::line_shape_create);
	ClassDB::bind_method(D_METHOD("ray_shape_create"), &Physics2DServer::ray_shape_create);
	ClassDB::bind_method(D_METHOD("segment_shape_create"), &Physics2DServer::segment_shape_create);
	ClassDB::bind_method(D_METHOD("circle_shape_create"), &Physics2DServer::circle_shape_create);
	ClassDB::bind_method(D_METHOD("rectangle_shape_create"), &Physics2DServer::rectangle_shape_create);
	ClassDB::bind_method(D_METHOD("capsule_shape_create"), &Physics2DServer::capsule_shape_create);
	ClassDB::bind_method(D_METHOD("convex_polygon_shape_create"), &Physics2DServer::convex_polygon_shape_create);
	ClassDB::bind_method(D_METHOD("concave_polygon_shape_create"), &Physics2DServer::concave_polygon_shape_create);

	ClassDB::bind_method(D_METHOD("shape_set_data", "shape", "data"), &Physics2DServer::shape_set_data);
	ClassDB::bind_method(D_METHOD("shape_get_type", "shape"), &Physics2DServer::shape_get_type);
	ClassDB::bind_method(D_METHOD("shape_get_data", "shape"), &Physics2DServer::shape_get_data);

	ClassDB::bind_method(D_METHOD("space_create"), &Physics2DServer::space_create);
	ClassDB::bind_method(D_METHOD("space_set_active", "space", "active"), &Physics2DServer::space_set_active);
	ClassDB::bind_method(D_METHOD("space_is_active", "space"), &Physics2DServer::space_is_active);
	ClassDB::bind_method(D_METHOD("space_set_param", "space", "param", "value"), &Physics2DServer::space_set_param);
	ClassDB::bind_method(D_METHOD("space_get_param", "space", "param"), &Physics2DServer::space_get_param);
	ClassDB::bind_method(D_METHOD("space_get_direct_state", "space"), &Physics2DServer::space_get_direct_state);

	ClassDB::bind_method(D_METHOD("area_create"), &Physics2DServer::area_create);
	ClassDB::bind_method(D_METHOD("area_set_space", "area", "space"), &Physics2DServer::area_set_space);
	ClassDB::bind_method(D_METHOD("area_get_space", "area"), &Physics2DServer::area_get_space);
	ClassDB::bind_method(D_METHOD("area_set_space_override_mode", "area", "mode"), &Physics2DServer::area_set_space_override_mode);
	ClassDB::bind_method(D_METHOD("area_get_space_override_mode", "area"), &Physics2DServer::area_get_space_override_mode);
	// The two defaults are the identity transform and not disabled, so passing just the area and
	// the shape adds a working shape at the area's own origin. The body version below behaves the
	// same way.
	ClassDB::bind_method(D_METHOD("area_add_shape", "area", "shape", "transform", "disabled"), &Physics2DServer::area_add_shape,
			DEFVAL(Transform2D()), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("area_set_shape", "area", "shape_idx", "shape"), &Physics2DServer::area_set_shape);
	ClassDB::bind_method(D_METHOD("area_set_shape_transform", "area", "shape_idx", "transform"), &Physics2DServer::area_set_shape_transform);
	ClassDB::bind_method(D_METHOD("area_set_shape_disabled", "area", "shape_idx", "disabled"), &Physics2DServer::area_set_shape_disabled);
	ClassDB::bind_method(D_METHOD("area_get_shape_count", "area"), &Physics2DServer::area_get_shape_count);
	ClassDB::bind_method(D_METHOD("area_get_shape", "area", "shape_idx"), &Physics2DServer::area_get_shape);
	ClassDB::bind_method(D_METHOD("area_get_shape_transform", "area", "shape_idx"), &Physics2DServer::area_get_shape_transform);
	ClassDB::bind_method(D_METHOD("area_remove_shape", "area", "shape_idx"), &Physics2DServer::area_remove_shape);
	ClassDB::bind_method(D_METHOD("area_clear_shapes", "area"), &Physics2DServer::area_clear_shapes);
	ClassDB::bind_method(D_METHOD("area_set_collision_layer", "area", "layer"), &Physics2DServer::area_set_collision_layer);
	ClassDB::bind_method(D_METHOD("area_set_collision_mask", "area", "mask"), &Physics2DServer::area_set_collision_mask);
	ClassDB::bind_method(D_METHOD("area_set_param", "area", "param", "value"), &Physics2DServer::area_set_param);
	ClassDB::bind_method(D_METHOD("area_set_transform", "area", "transform"), &Physics2DServer::area_set_transform);
	ClassDB::bind_method(D_METHOD("area_get_param", "area", "param"), &Physics2DServer::area_get_param);
	ClassDB::bind_method(D_METHOD("area_get_transform", "area"), &Physics2DServer::area_get_transform);
	ClassDB::bind_method(D_METHOD("area_attach_object_instance_id", "area", "id"), &Physics2DServer::area_attach_object_instance_id);
	ClassDB::bind_method(D_METHOD("area_get_object_instance_id", "area"), &Physics2DServer::area_get_object_instance_id);
	ClassDB::bind_method(D_METHOD("area_attach_canvas_instance_id", "area", "id"), &Physics2DServer::area_attach_canvas_instance_id);
	ClassDB::bind_method(D_METHOD("area_get_canvas_instance_id", "area"), &Physics2DServer::area_get_canvas_instance_id);
	ClassDB::bind_method(D_METHOD("area_set_monitor_callback", "area", "receiver", "method"), &Physics2DServer::area_set_monitor_callback);
	ClassDB::bind_method(D_METHOD("area_set_area_monitor_callback", "area", "receiver", "method"),
			&Physics2DServer::area_set_area_monitor_callback);
	ClassDB::bind_method(D_METHOD("area_set_monitorable", "area", "monitorable"), &Physics2DServer::area_set_monitorable);

	ClassDB::bind_method(D_METHOD("body_create"), &Physics2DServer::body_create);
	ClassDB::bind_method(D_METHOD("body_set_space", "body", "space"), &Physics2DServer::body_set_space);
	ClassDB::bind_method(D_METHOD("body_get_space", "body"), &Physics2DServer::body_get_space);
	ClassDB::bind_method(D_METHOD("body_set_mode", "body", "mode"), &Physics2DServer::body_set_mode);
	ClassDB::bind_method(D_METHOD("body_get_mode", "body"), &Physics2DServer::body_get_mode);
	ClassDB::bind_method(D_METHOD("body_add_shape", "body", "shape", "transform", "disabled"), &Physics2DServer::body_add_shape,
			DEFVAL(Transform2D()), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("body_set_shape", "body", "shape_idx", "shape"), &Physics2DServer::body_set_shape);
	ClassDB::bind_method(D_METHOD("body_set_shape_transform", "body", "shape_idx", "transform"), &Physics2DServer::body_set_shape_transform);
	ClassDB::bind_method(D_METHOD("body_set_shape_metadata", "body", "shape_idx", "metadata"), &Physics2DServer::body_set_shape_metadata);
	ClassDB::bind_method(D_METHOD("body_get_shape_count", "body"), &Physics2DServer::body_get_shape_count);
	ClassDB::bind_method(D_METHOD("body_get_shape", "body", "shape_idx"), &Physics2DServer::body_get_shape);
	ClassDB::bind_method(D_METHOD("body_get_shape_transform", "body", "shape_idx"), &Physics2DServer::body_get_shape_transform);
	ClassDB::bind_method(D_METHOD("body_get_shape_metadata", "body", "shape_idx"), &Physics2DServer::body_get_shape_metadata);
	ClassDB::bind_method(D_METHOD("body_remove_shape", "body", "shape_idx"), &Physics2DServer::body_remove_shape);
	ClassDB::bind_method(D_METHOD("body_clear_shapes", "body"), &Physics2DServer::body_clear_shapes);
	ClassDB::bind_method(D_METHOD("body_set_shape_disabled", "body", "shape_idx", "disabled"), &Physics2DServer::body_set_shape_disabled);
	ClassDB::bind_method(D_METHOD("body_set_shape_as_one_way_collision", "body", "shape_idx", "enable", "margin"),
			&Physics2DServer::body_set_shape_as_one_way_collision);
	ClassDB::bind_method(D_METHOD("body_attach_object_instance_id", "body", "id"), &Physics2DServer::body_attach_object_instance_id);
	ClassDB::bind_method(D_METHOD("body_get_object_instance_id", "body"), &Physics2DServer::body_get_object_instance_id);
	ClassDB::bind_method(D_METHOD("body_attach_canvas_instance_id", "body", "id"), &Physics2DServer::body_attach_canvas_instance_id);
	ClassDB::bind_method(D_METHOD("body_get_canvas_instance_id", "body"), &Physics2DServer::body_get_canvas_instance_id);
	ClassDB::bind_method(D_METHOD("body_set_continuous_collision_detection_mode", "body", "mode"),
			&Physics2DServer::body_set_continuous_collision_detection_mode);
	ClassDB::bind_method(D_METHOD("body_get_continuous_collision_detection_mode", "body"),
			&Physics2DServer::body_get_continuous_collision_detection_mode);
	ClassDB::bind_method(D_METHOD("body_set_collision_layer", "body", "layer"), &Physics2DServer::body_set_collision_layer);
	ClassDB::bind_method(D_METHOD("body_get_collision_layer", "body"), &Physics2DServer::body_get_collision_layer);
	ClassDB::bind_method(D_METHOD("body_set_collision_mask", "body", "mask"), &Physics2DServer::body_set_collision_mask);
	ClassDB::bind_method(D_METHOD("body_get_collision_mask", "body"), &Physics2DServer::body_get_collision_mask);
	ClassDB::bind_method(D_METHOD("body_set_param", "body", "param", "value"), &Physics2DServer::body_set_param);
	ClassDB::bind_method(D_METHOD("body_get_param", "body", "param"), &Physics2DServer::body_get_param);
	ClassDB::bind_method(D_METHOD("body_set_state", "body", "state", "value"), &Physics2DServer::body_set_state);
	ClassDB::bind_method(D_METHOD("body_get_state", "body", "state"), &Physics2DServer::body_get_state);
	ClassDB::bind_method(D_METHOD("body_apply_central_impulse", "body", "impulse"), &Physics2DServer::body_apply_central_impulse);
	ClassDB::bind_method(D_METHOD("body_apply_torque_impulse", "body", "impulse"), &Physics2DServer::body_apply_torque_impulse);
	// The first vector is labelled position here and offset in the direct body state, but in both
	// places it comes before the impulse.
	ClassDB::bind_method(D_METHOD("body_apply_impulse", "body", "position", "impulse"), &Physics2DServer::body_apply_impulse);
	ClassDB::bind_method(D_METHOD("body_add_central_force", "body", "force"), &Physics2DServer::body_add_central_force);
	ClassDB::bind_method(D_METHOD("body_add_force", "body", "offset", "force"), &Physics2DServer::body_add_force);
	ClassDB::bind_method(D_METHOD("body_add_torque", "body", "torque"), &Physics2DServer::body_add_torque);
	ClassDB::bind_method(D_METHOD("body_set_axis_velocity", "body", "axis_velocity"), &Physics2DServer::body_set_axis_velocity);
	ClassDB::bind_method(D_METHOD("body_add_collision_exception", "body", "excepted_body"), &Physics2DServer::body_add_collision_exception);
	ClassDB::bind_method(D_METHOD("body_remove_collision_exception", "body", "excepted_body"),
			&Physics2DServer::body_remove_collision_exception);
	ClassDB::bind_method(D_METHOD("body_set_max_contacts_reported", "body", "amount"), &Physics2DServer::body_set_max_contacts_reported);
	ClassDB::bind_method(D_METHOD("body_get_max_contacts_reported", "body"), &Physics2DServer::body_get_max_contacts_reported);
	ClassDB::bind_method(D_METHOD("body_set_omit_force_integration", "body", "enable"), &Physics2DServer::body_set_omit_force_integration);
	ClassDB::bind_method(D_METHOD("body_is_omitting_force_integration", "body"), &Physics2DServer::body_is_omitting_force_integration);
	// Userdata may be left out and is then a null Variant.
	ClassDB::bind_method(D_METHOD("body_set_force_integration_callback", "body", "receiver", "method", "userdata"),
			&Physics2DServer::body_set_force_integration_callback, DEFVAL(Variant()));
	// Binds the underscored wrapper, because the native function takes a raw MotionResult pointer
	// that a script cannot supply. The defaults cover the last three arguments: a margin of 0.08,
	// no result object, and raycast shapes excluded. The null default becomes an invalid
	// reference, which the wrapper turns into a null pointer. infinite_inertia has no default and
	// must be passed.
	ClassDB::bind_method(D_METHOD("body_test_motion", "body", "from", "motion", "infinite_inertia", "margin", "result", "exclude_raycast_shapes"),
			&Physics2DServer::_body_test_motion, DEFVAL(0.08), DEFVAL(Variant()), DEFVAL(true));
	ClassDB::bind_method(D_METHOD("body_get_direct_state", "body"), &Physics2DServer::body_get_direct_state);

	ClassDB::bind_method(D_METHOD("joint_set_param", "joint", "param", "value"), &Physics2DServer::joint_set_param);
	ClassDB::bind_method(D_METHOD("joint_get_param", "joint", "param"), &Physics2DServer::joint_get_param);
	// The second body may be left out and is then an empty RID. The groove and spring joints below
	// have no such default, so scripts must pass both of their bodies.
	ClassDB::bind_method(D_METHOD("pin_joint_create", "anchor", "body_a", "body_b"), &Physics2DServer::pin_joint_create, DEFVAL(RID()));
	ClassDB::bind_method(D_METHOD("groove_joint_create", "groove1_a", "groove2_a", "anchor_b", "body_a", "body_b"),
			&Physics2DServer::groove_joint_create);
	ClassDB::bind_method(D_METHOD("damped_spring_joint_create", "anchor_a", "anchor_b", "body_a", "body_b"),
			&Physics2DServer::damped_spring_joint_create);
	ClassDB::bind_method(D_METHOD("damped_string_joint_set_param", "joint", "param", "value"), &Physics2DServer::damped_string_joint_set_param);
	ClassDB::bind_method(D_METHOD("damped_string_joint_get_param", "joint", "param"), &Physics2DServer::damped_string_joint_get_param);
	ClassDB::bind_method(D_METHOD("joint_get_type", "joint"), &Physics2DServer::joint_get_type);

	// Exposed under another name because script objects already have a free() of their own, which
	// destroys the object it is called on. Here that would be the server, not the resource the RID
	// names.
	ClassDB::bind_method(D_METHOD("free_rid", "rid"), &Physics2DServer::free);
	ClassDB::bind_method(D_METHOD("set_active", "active"), &Physics2DServer::set_active);
	ClassDB::bind_method(D_METHOD("get_process_info", "process_info"), &Physics2DServer::get_process_info);

// Each list below is a macro that applies the macro handed to it to every entry, so a value added
// to one of those lists is bound here without further edits. A whole new list does need a line of
// its own.
#define PHYSICS_2D_BIND_ENTRY(m_name) BIND_ENUM_CONSTANT(m_name);
	// No semicolons after these lines: PHYSICS_2D_BIND_ENTRY supplies one for each entry. It is
	// undefined after the last list so that the helper does not leak into the rest of the file.
	PHYSICS_2D_SPACE_PARAMETERS(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_SHAPE_TYPES(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_AREA_PARAMETERS(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_AREA_SPACE_OVERRIDE_MODES(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_BODY_MODES(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_BODY_PARAMETERS(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_BODY_STATES(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_JOINT_TYPES(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_JOINT_PARAMS(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_DAMPED_STRING_PARAMS(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_CCD_MODES(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_AREA_BODY_STATUS(PHYSICS_2D_BIND_ENTRY)
	PHYSICS_2D_PROCESS_INFO(PHYSICS_2D_BIND_ENTRY)
#undef PHYSICS_2D_BIND_ENTRY
}

// Takes over the singleton without looking at what was there, so the server constructed last is
// the one in use.
Physics2DServer::Physics2DServer() {
	singleton = this;
}

Physics2DServer::~Physics2DServer() {
	// Clears the pointer only if it still refers to this server. If A is constructed and then B,
	// destroying A leaves B in place; destroying B leaves null, even when A still exists.
	if (singleton == this) {
		singleton = nullptr;
	}
}
