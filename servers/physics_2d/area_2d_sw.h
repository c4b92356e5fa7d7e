// Area2DSW: a trigger region. It may override the space's gravity and damping
// for the bodies inside it, and it reports bodies and areas entering and leaving
// through monitor callbacks, batched per step: each (object, shape pair) keeps a
// counter of enters minus exits, reported and cleared when the queries flush.
#pragma once

#include "core/string_name.h"
#include "servers/physics_2d/collision_object_2d_sw.h"
#include "core/self_list.h"

#include <map>

// Declares the state an area shares with the bodies, pairs and space around it. Bodies read the
// gravity and damping fields while integrating forces, pairs register themselves in the constraint
// list and change the count maps, and the space reaches the area through its two list nodes. The
// receiver ids decide whether overlaps are counted at all.
class Constraint2DSW;
class Body2DSW;

class Area2DSW : public CollisionObject2DSW {
	// While disabled, a new overlap does not put this area in the body's list, so its gravity and
	// damping have no effect there.
	Physics2DServer::AreaSpaceOverrideMode space_override_mode = Physics2DServer::AREA_SPACE_OVERRIDE_DISABLED;
	real_t gravity = 9.80665;
	// A direction multiplied by gravity or, when gravity_is_point is set, the attracting point in
	// the area's local coordinates.
	Vector2 gravity_vector = Vector2(0, -1);
	bool gravity_is_point = false;
	// At 0 the pull of a point has the same strength at any distance; above 0 it weakens with
	// distance.
	real_t gravity_distance_scale = 0;
	real_t point_attenuation = 1; // stored for scripts; the integration does not use it
	real_t linear_damp = 0.1;
	real_t angular_damp = 1.0;
	// Bodies go through their areas from the highest priority to the lowest.
	int priority = 0;
	bool monitorable = false;

	// 0 means no receiver, and then overlaps with bodies are not counted.
	ObjectID monitor_callback_id = 0;
	StringName monitor_callback_method;
	ObjectID area_monitor_callback_id = 0;
	StringName area_monitor_callback_method;

	// Built-in list nodes: the area can be queued at most once in each list, and in_list() must be
	// checked before adding.
	SelfList<Area2DSW> monitor_query_list;
	SelfList<Area2DSW> moved_list;

	// Identifies one shape pair of an overlap by values, so it outlives the object it names.
	struct BodyKey {
		RID rid;
		// Carried along for the report; it takes no part in the ordering.
		ObjectID instance_id = 0;
		uint32_t body_shape = 0;
		uint32_t area_shape = 0;

		// By RID id (creation order), then shapes, so reports come in a stable order.
		bool operator<(const BodyKey &p_key) const {
			// As (rid, body_shape, area_shape), the key (5, 1, 0) sorts before (5, 1, 2), and both
			// sort before (7, 0, 0).
			if (rid.get_id() != p_key.rid.get_id()) {
				return rid.get_id() < p_key.rid.get_id();
			}
			if (body_shape != p_key.body_shape) {
				return body_shape < p_key.body_shape;
			}
			return area_shape < p_key.area_shape;
		}

		BodyKey() = default;
		BodyKey(CollisionObject2DSW *p_object, uint32_t p_body_shape, uint32_t p_area_shape);
	};

	// Enters minus exits since the last flush: positive reports an added object, negative a
	// removed one. These are not lists of what is inside now.
	std::map<BodyKey, int> monitored_bodies;
	std::map<BodyKey, int> monitored_areas;
	// Not owned: pairs add themselves on construction and take themselves out on destruction.
	std::vector<Constraint2DSW *> constraints;

	void _shapes_changed() override;
	void _queue_monitor_update();

public:
	void set_monitor_callback(ObjectID p_id, const StringName &p_method);
	_FORCE_INLINE_ bool has_monitor_callback() const { return monitor_callback_id != 0; }
	void set_area_monitor_callback(ObjectID p_id, const StringName &p_method);
	_FORCE_INLINE_ bool has_area_monitor_callback() const { return area_monitor_callback_id != 0; }

	void add_body_to_query(Body2DSW *p_body, uint32_t p_body_shape, uint32_t p_area_shape);
	void remove_body_from_query(Body2DSW *p_body, uint32_t p_body_shape, uint32_t p_area_shape);
	void add_area_to_query(Area2DSW *p_area, uint32_t p_area_shape, uint32_t p_self_shape);
	void remove_area_from_query(Area2DSW *p_area, uint32_t p_area_shape, uint32_t p_self_shape);

	void set_param(Physics2DServer::AreaParameter p_param, const Variant &p_value);
	Variant get_param(Physics2DServer::AreaParameter p_param) const;

	// Must go through this setter rather than a direct write, since turning overriding on or off
	// has to restart the overlaps.
	void set_space_override_mode(Physics2DServer::AreaSpaceOverrideMode p_mode);
	Physics2DServer::AreaSpaceOverrideMode get_space_override_mode() const { return space_override_mode; }

	_FORCE_INLINE_ void set_gravity(real_t p_gravity) { gravity = p_gravity; }
	_FORCE_INLINE_ real_t get_gravity() const { return gravity; }
	_FORCE_INLINE_ void set_gravity_vector(const Vector2 &p_gravity) { gravity_vector = p_gravity; }
	_FORCE_INLINE_ Vector2 get_gravity_vector() const { return gravity_vector; }
	_FORCE_INLINE_ void set_gravity_as_point(bool p_enable) { gravity_is_point = p_enable; }
	_FORCE_INLINE_ bool is_gravity_point() const { return gravity_is_point; }
	_FORCE_INLINE_ void set_gravity_distance_scale(real_t p_scale) { gravity_distance_scale = p_scale; }
	_FORCE_INLINE_ real_t get_gravity_distance_scale() const { return gravity_distance_scale; }
	_FORCE_INLINE_ void set_point_attenuation(real_t p_point_attenuation) { point_attenuation = p_point_attenuation; }
	_FORCE_INLINE_ real_t get_point_attenuation() const { return point_attenuation; }
	_FORCE_INLINE_ void set_linear_damp(real_t p_linear_damp) { linear_damp = p_linear_damp; }
	_FORCE_INLINE_ real_t get_linear_damp() const { return linear_damp; }
	_FORCE_INLINE_ void set_angular_damp(real_t p_angular_damp) { angular_damp = p_angular_damp; }
	_FORCE_INLINE_ real_t get_angular_damp() const { return angular_damp; }
	_FORCE_INLINE_ void set_priority(int p_priority) { priority = p_priority; }
	_FORCE_INLINE_ int get_priority() const { return priority; }

	void add_constraint(Constraint2DSW *p_constraint) { constraints.push_back(p_constraint); }
	void remove_constraint(Constraint2DSW *p_constraint);
	_FORCE_INLINE_ const std::vector<Constraint2DSW *> &get_constraints() const { return constraints; }
	// Only forgets the pointers; the constraints themselves are not deleted.
	_FORCE_INLINE_ void clear_constraints() { constraints.clear(); }

	void set_monitorable(bool p_monitorable);
	_FORCE_INLINE_ bool is_monitorable() const { return monitorable; }

	void set_transform(const Transform2D &p_transform);

	void set_space(Space2DSW *p_space) override;

	// Reports the counted changes to the callbacks and clears them.
	void call_queries();

	Area2DSW();
	~Area2DSW() override;
};
