// Area parameters, monitor bookkeeping and reporting.
#include "servers/physics_2d/area_2d_sw.h"

#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d/space_2d_sw.h"

// Keeps an area's settings and turns the overlaps found by its pairs into callbacks. Pairs add to
// or subtract from a signed count per object and shape pair, which also queues the area on its
// space; call_queries later reports the counts that are not zero and empties the maps. Changing a
// receiver, or whether the area overrides at all, takes the shapes out first and restarts the
// overlaps, because pairs look at those settings only when an overlap begins. Keys copy the RID
// and instance id, so a report needs no pointer to the other object.
Area2DSW::BodyKey::BodyKey(CollisionObject2DSW *p_object, uint32_t p_body_shape, uint32_t p_area_shape) :
		rid(p_object->get_self()),
		instance_id(p_object->get_instance_id()),
		body_shape(p_body_shape),
		area_shape(p_area_shape) {}

// Queues the area once however many changes come within a step. Without a space there is nothing
// to queue on; set_space does it on entry.
void Area2DSW::_shapes_changed() {
	if (!moved_list.in_list() && get_space()) {
		get_space()->area_add_to_moved_list(&moved_list);
	}
}

void Area2DSW::set_transform(const Transform2D &p_transform) {
	if (!moved_list.in_list() && get_space()) {
		get_space()->area_add_to_moved_list(&moved_list);
	}
	_set_transform(p_transform);
	// The affine inverse also undoes scale, which an area's transform may keep; nothing here
	// orthonormalizes it.
	_set_inv_transform(p_transform.affine_inverse());
}

void Area2DSW::set_space(Space2DSW *p_space) {
	if (get_space()) {
		// Both list nodes hang in the old space's lists, so they come off while get_space() still
		// returns that space.
		if (monitor_query_list.in_list()) {
			get_space()->area_remove_from_monitor_query_list(&monitor_query_list);
		}
		if (moved_list.in_list()) {
			get_space()->area_remove_from_moved_list(&moved_list);
		}
	}
	monitored_bodies.clear();
	monitored_areas.clear();
	_set_space(p_space);
	// Leaving ended the old overlaps; nobody is told of those (the owner clears
	// its own view), and the new space looks at every overlap at its next step.
	monitored_bodies.clear();
	monitored_areas.clear();
	// Overlaps that end during the switch can queue this area again through _queue_monitor_update,
	// so both nodes are detached once more before the new space lists them.
	monitor_query_list.remove_from_list();
	moved_list.remove_from_list();
	if (get_space()) {
		get_space()->area_add_to_moved_list(&moved_list);
	}
}

void Area2DSW::set_monitor_callback(ObjectID p_id, const StringName &p_method) {
	// With the same receiver only the method name changes. Counts already waiting go to the new
	// method, since call_queries reads the name when it flushes.
	if (p_id == monitor_callback_id) {
		monitor_callback_method = p_method;
		return;
	}
	// Re-registering the shapes makes every overlap start again, so the new
	// receiver hears of everything already inside.
	if (get_space()) {
		_unregister_shapes();
	}
	// The receiver must change after the old overlaps end and before new ones start: AreaPair2DSW
	// asks has_monitor_callback just once, at the start of an overlap.
	monitor_callback_id = p_id;
	monitor_callback_method = p_method;
	// Drops the exits counted while unregistering; the new receiver never heard of those objects
	// entering.
	monitored_bodies.clear();
	monitored_areas.clear();
	_shape_changed();
	if (!moved_list.in_list() && get_space()) {
		get_space()->area_add_to_moved_list(&moved_list);
	}
}

void Area2DSW::set_area_monitor_callback(ObjectID p_id, const StringName &p_method) {
	if (p_id == area_monitor_callback_id) {
		area_monitor_callback_method = p_method;
		return;
	}
	if (get_space()) {
		_unregister_shapes();
	}
	// Set between the end of the old overlaps and the start of the new ones, because Area2Pair2DSW
	// checks for this receiver only when two areas begin to touch.
	area_monitor_callback_id = p_id;
	area_monitor_callback_method = p_method;
	monitored_bodies.clear();
	monitored_areas.clear();
	_shape_changed();
	if (!moved_list.in_list() && get_space()) {
		get_space()->area_add_to_moved_list(&moved_list);
	}
}

void Area2DSW::set_space_override_mode(Physics2DServer::AreaSpaceOverrideMode p_mode) {
	bool do_override = p_mode != Physics2DServer::AREA_SPACE_OVERRIDE_DISABLED;
	// A change between two overriding modes, such as COMBINE to REPLACE, leaves the bodies' area
	// lists as they are, and integrate_forces reads the mode afresh. COMBINE to DISABLED goes on
	// to restart the overlaps.
	if (do_override == (space_override_mode != Physics2DServer::AREA_SPACE_OVERRIDE_DISABLED)) {
		space_override_mode = p_mode;
		return;
	}
	// Overriding or not changes which bodies list this area: start the overlaps again.
	if (get_space()) {
		_unregister_shapes();
	}
	space_override_mode = p_mode;
	_shape_changed();
}

// Stores the value and notifies nobody: bodies that list this area read its settings again in each
// integrate_forces.
void Area2DSW::set_param(Physics2DServer::AreaParameter p_param, const Variant &p_value) {
	switch (p_param) {
		case Physics2DServer::AREA_PARAM_GRAVITY:
			gravity = p_value;
			break;
		case Physics2DServer::AREA_PARAM_GRAVITY_VECTOR:
			gravity_vector = p_value;
			break;
		case Physics2DServer::AREA_PARAM_GRAVITY_IS_POINT:
			gravity_is_point = p_value;
			break;
		case Physics2DServer::AREA_PARAM_GRAVITY_DISTANCE_SCALE:
			gravity_distance_scale = p_value;
			break;
		case Physics2DServer::AREA_PARAM_GRAVITY_POINT_ATTENUATION:
			point_attenuation = p_value;
			break;
		case Physics2DServer::AREA_PARAM_LINEAR_DAMP:
			linear_damp = p_value;
			break;
		case Physics2DServer::AREA_PARAM_ANGULAR_DAMP:
			angular_damp = p_value;
			break;
		case Physics2DServer::AREA_PARAM_PRIORITY:
			priority = p_value;
			break;
	}
}

Variant Area2DSW::get_param(Physics2DServer::AreaParameter p_param) const {
	switch (p_param) {
		case Physics2DServer::AREA_PARAM_GRAVITY:
			return gravity;
		case Physics2DServer::AREA_PARAM_GRAVITY_VECTOR:
			return gravity_vector;
		case Physics2DServer::AREA_PARAM_GRAVITY_IS_POINT:
			return gravity_is_point;
		case Physics2DServer::AREA_PARAM_GRAVITY_DISTANCE_SCALE:
			return gravity_distance_scale;
		case Physics2DServer::AREA_PARAM_GRAVITY_POINT_ATTENUATION:
			return point_attenuation;
		case Physics2DServer::AREA_PARAM_LINEAR_DAMP:
			return linear_damp;
		case Physics2DServer::AREA_PARAM_ANGULAR_DAMP:
			return angular_damp;
		case Physics2DServer::AREA_PARAM_PRIORITY:
			return priority;
	}
	// Reached only with a value outside the cases above; the caller gets a nil Variant.
	return Variant();
}

void Area2DSW::_queue_monitor_update() {
	// The queue belongs to the space, so counting makes sense only while the area is in one.
	ERR_FAIL_COND(!get_space());
	if (!monitor_query_list.in_list()) {
		get_space()->area_add_to_monitor_query_list(&monitor_query_list);
	}
}

void Area2DSW::add_body_to_query(Body2DSW *p_body, uint32_t p_body_shape, uint32_t p_area_shape) {
	// A new key starts at 0, so an enter gives 1. An exit of the same pair before the flush brings
	// it back to 0, and nothing is reported.
	monitored_bodies[BodyKey(p_body, p_body_shape, p_area_shape)]++;
	_queue_monitor_update();
}

void Area2DSW::remove_body_from_query(Body2DSW *p_body, uint32_t p_body_shape, uint32_t p_area_shape) {
	// When the enter was flushed in an earlier step the key is new again, and the count goes from
	// 0 to -1, which is reported as a removal.
	monitored_bodies[BodyKey(p_body, p_body_shape, p_area_shape)]--;
	_queue_monitor_update();
}

void Area2DSW::add_area_to_query(Area2DSW *p_area, uint32_t p_area_shape, uint32_t p_self_shape) {
	// The other area's shape goes in the key's body_shape and this area's own shape in area_shape,
	// matching the order used for bodies.
	monitored_areas[BodyKey(p_area, p_area_shape, p_self_shape)]++;
	_queue_monitor_update();
}

void Area2DSW::remove_area_from_query(Area2DSW *p_area, uint32_t p_area_shape, uint32_t p_self_shape) {
	monitored_areas[BodyKey(p_area, p_area_shape, p_self_shape)]--;
	_queue_monitor_update();
}

// Called from the pairs' destructors; a constraint that is not listed is ignored.
void Area2DSW::remove_constraint(Constraint2DSW *p_constraint) {
	for (size_t i = 0; i < constraints.size(); i++) {
		if (constraints[i] == p_constraint) {
			constraints.erase(constraints.begin() + i);
			return;
		}
	}
}

void Area2DSW::set_monitorable(bool p_monitorable) {
	if (monitorable == p_monitorable) {
		return;
	}
	monitorable = p_monitorable;
	// Only monitorable areas are seen by other areas and by static bodies.
	_set_static(!monitorable);
}

void Area2DSW::call_queries() {
	struct Report {
		ObjectID receiver;
		StringName method;
		Variant args[5];
	};
	// Gather first, then call: a receiver may free this area from its callback.
	std::vector<Report> reports;
	// The first pass gathers body reports and the second area reports, so body callbacks run
	// first.
	for (int kind = 0; kind < 2; kind++) {
		std::map<BodyKey, int> &monitored = kind == 0 ? monitored_bodies : monitored_areas;
		ObjectID &id = kind == 0 ? monitor_callback_id : area_monitor_callback_id;
		const StringName &method = kind == 0 ? monitor_callback_method : area_monitor_callback_method;
		if (id == 0 || monitored.empty()) {
			monitored.clear();
			continue;
		}
		if (!ObjectDB::get_instance(id)) {
			monitored.clear();
			// The receiver is gone. Since id is a reference, this resets the member itself, and
			// later overlaps are no longer counted for it.
			id = 0;
			continue;
		}
		for (const std::pair<const BodyKey, int> &E : monitored) {
			if (E.second == 0) {
				continue; // entered and left within the step
			}
			Report r;
			r.receiver = id;
			r.method = method;
			r.args[0] = E.second > 0 ? Physics2DServer::AREA_BODY_ADDED : Physics2DServer::AREA_BODY_REMOVED;
			r.args[1] = E.first.rid;
			r.args[2] = E.first.instance_id;
			r.args[3] = E.first.body_shape;
			r.args[4] = E.first.area_shape;
			reports.push_back(r);
		}
		// Emptied before any callback runs, so changes a callback causes are counted for the next
		// flush.
		monitored.clear();
	}

	for (Report &r : reports) {
		// Looked up again for each report, as an earlier callback may have freed the receiver.
		// From here on the loop uses only the local reports and no member of the area.
		Object *obj = ObjectDB::get_instance(r.receiver);
		if (!obj) {
			continue;
		}
		const Variant *resptr[5] = { &r.args[0], &r.args[1], &r.args[2], &r.args[3], &r.args[4] };
		Variant::CallError ce;
		obj->call(r.method, resptr, 5, ce);
	}
}

Area2DSW::Area2DSW() :
		CollisionObject2DSW(TYPE_AREA),
		monitor_query_list(this),
		moved_list(this) {
	_set_static(true); // not monitorable yet
}

Area2DSW::~Area2DSW() {}
