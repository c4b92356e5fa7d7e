// CollisionObject2DSW: what bodies and areas share: a pose, an ordered list of
// shape instances (each one broad-phase element while the object is in a space),
// collision layer and mask, and the ids of the node and canvas that own it.
// A shape instance's broad-phase subindex is its position in the list, so
// removing one re-registers every instance after it.
#pragma once

#include "core/variant.h"
#include "servers/physics_2d/broad_phase_2d_sw.h"
#include "servers/physics_2d/shape_2d_sw.h"

#include <vector>

class Space2DSW;

// Abstract base: derived classes supply set_space and _shapes_changed, and move the object through
// the protected setters. Shapes are held by raw pointer and are not deleted here; add_owner and
// remove_owner keep the link back.
class CollisionObject2DSW : public RID_Data, public ShapeOwner2DSW {
public:
	enum Type {
		TYPE_AREA,
		TYPE_BODY
	};

private:
	Type type;
	RID self;
	ObjectID instance_id = 0;
	ObjectID canvas_instance_id = 0;
	bool pickable = true;

	// One use of a shape by this object. The shape itself may be shared, so everything specific to
	// this use is kept here.
	struct Shape {
		Transform2D xform;
		// Must change together with xform; add_shape and set_shape_transform write both.
		Transform2D xform_inv;
		// 0 marks an instance without an element, so the broad phase must not hand out 0 as a
		// valid id.
		BroadPhase2DSW::ID bpid = 0;
		// Written only by _update_shape_aabb, so it is not refreshed outside a space, and it
		// includes the sweep when a motion was given.
		Rect2 aabb_cache; // world space
		Shape2DSW *shape = nullptr;
		Variant metadata;
		bool disabled = false;
		bool one_way_collision = false;
		real_t one_way_collision_margin = 0;
		bool identity_xform = true; // lets the hot box update skip a transform product
	};

	std::vector<Shape> shapes;
	Space2DSW *space = nullptr;
	Transform2D transform;
	// Not derived by _set_transform: whoever changes the pose must also call _set_inv_transform,
	// or the two disagree.
	Transform2D inv_transform;
	uint32_t collision_mask = 1;
	uint32_t collision_layer = 1;
	bool _static = true;
	int space_index = -1; // position in the space's object list
	friend class Space2DSW;

	void _update_shape_aabb(int p_index, const Vector2 &p_motion);

protected:
	void _update_shapes();
	void _update_shapes_with_motion(const Vector2 &p_motion);
	void _unregister_shapes();

	// With p_update_shapes false the broad phase and the cached boxes keep the old pose until the
	// next shape update.
	_FORCE_INLINE_ void _set_transform(const Transform2D &p_transform, bool p_update_shapes = true) {
		transform = p_transform;
		if (p_update_shapes) {
			_update_shapes();
		}
	}
	_FORCE_INLINE_ void _set_inv_transform(const Transform2D &p_transform) { inv_transform = p_transform; }
	void _set_static(bool p_static);

	// Called after a shape is added, replaced, moved, enabled, disabled, removed or itself
	// changed, and after the boxes are updated where that applies. Metadata and one-way changes do
	// not trigger it.
	virtual void _shapes_changed() = 0;
	// Does the actual leaving and joining; set_space is the public entry that derived classes
	// define.
	void _set_space(Space2DSW *p_space);

	CollisionObject2DSW(Type p_type);

public:
	_FORCE_INLINE_ void set_self(const RID &p_self) { self = p_self; }
	_FORCE_INLINE_ RID get_self() const { return self; }

	_FORCE_INLINE_ void set_instance_id(const ObjectID &p_instance_id) { instance_id = p_instance_id; }
	_FORCE_INLINE_ ObjectID get_instance_id() const { return instance_id; }
	_FORCE_INLINE_ void set_canvas_instance_id(const ObjectID &p_canvas_instance_id) { canvas_instance_id = p_canvas_instance_id; }
	_FORCE_INLINE_ ObjectID get_canvas_instance_id() const { return canvas_instance_id; }

	void _shape_changed() override;

	_FORCE_INLINE_ Type get_type() const { return type; }
	void add_shape(Shape2DSW *p_shape, const Transform2D &p_transform = Transform2D(), bool p_disabled = false);
	void set_shape(int p_index, Shape2DSW *p_shape);
	void set_shape_transform(int p_index, const Transform2D &p_transform);
	void set_shape_metadata(int p_index, const Variant &p_metadata);

	_FORCE_INLINE_ int get_shape_count() const { return int(shapes.size()); }
	// The inline shape accessors do not check the index, unlike the setters in the source file, so
	// callers must stay below get_shape_count.
	_FORCE_INLINE_ Shape2DSW *get_shape(int p_index) const { return shapes[p_index].shape; }
	_FORCE_INLINE_ const Transform2D &get_shape_transform(int p_index) const { return shapes[p_index].xform; }
	_FORCE_INLINE_ const Transform2D &get_shape_inv_transform(int p_index) const { return shapes[p_index].xform_inv; }
	_FORCE_INLINE_ const Rect2 &get_shape_aabb(int p_index) const { return shapes[p_index].aabb_cache; }
	_FORCE_INLINE_ const Variant &get_shape_metadata(int p_index) const { return shapes[p_index].metadata; }

	_FORCE_INLINE_ const Transform2D &get_transform() const { return transform; }
	_FORCE_INLINE_ const Transform2D &get_inv_transform() const { return inv_transform; }
	_FORCE_INLINE_ Space2DSW *get_space() const { return space; }

	void set_shape_as_disabled(int p_idx, bool p_disabled);
	_FORCE_INLINE_ bool is_shape_set_as_disabled(int p_idx) const { return shapes[p_idx].disabled; }

	// Stores the settings only: neither the boxes nor _shapes_changed are involved.
	_FORCE_INLINE_ void set_shape_as_one_way_collision(int p_idx, bool p_one_way_collision, real_t p_margin) {
		shapes[p_idx].one_way_collision = p_one_way_collision;
		shapes[p_idx].one_way_collision_margin = p_margin;
	}
	_FORCE_INLINE_ bool is_shape_set_as_one_way_collision(int p_idx) const { return shapes[p_idx].one_way_collision; }
	_FORCE_INLINE_ real_t get_shape_one_way_collision_margin(int p_idx) const { return shapes[p_idx].one_way_collision_margin; }

	void set_collision_mask(uint32_t p_mask);
	_FORCE_INLINE_ uint32_t get_collision_mask() const { return collision_mask; }
	void set_collision_layer(uint32_t p_layer);
	_FORCE_INLINE_ uint32_t get_collision_layer() const { return collision_layer; }

	// Removes each instance that uses the shape, while the index overload removes a single one.
	void remove_shape(Shape2DSW *p_shape) override;
	void remove_shape(int p_index);

	virtual void set_space(Space2DSW *p_space) = 0;

	_FORCE_INLINE_ bool is_static() const { return _static; }

	void set_pickable(bool p_pickable) { pickable = p_pickable; }
	_FORCE_INLINE_ bool is_pickable() const { return pickable; }

	// Either layer meets the other's mask.
	_FORCE_INLINE_ bool test_collision_mask(CollisionObject2DSW *p_other) const {
		// One direction is enough: layer 1, mask 2 against layer 2, mask 0 passes, because the
		// other's layer 2 is in this mask.
		return (collision_layer & p_other->collision_mask) || (p_other->collision_layer & collision_mask);
	}

	~CollisionObject2DSW() override {}
};
