// Shape instances and their broad-phase elements.
#include "servers/physics_2d/collision_object_2d_sw.h"

#include "servers/physics_2d/space_2d_sw.h"

// The instance goes to the end of the list, so existing subindices stay valid. The same shape may
// be added twice; each instance registers its owner separately.
void CollisionObject2DSW::add_shape(Shape2DSW *p_shape, const Transform2D &p_transform, bool p_disabled) {
	Shape s;
	s.shape = p_shape;
	s.xform = p_transform;
	s.xform_inv = s.xform.affine_inverse();
	s.identity_xform = p_transform == Transform2D();
	s.bpid = 0; // not in the broad phase until the object is in a space
	s.disabled = p_disabled;
	shapes.push_back(s);
	p_shape->add_owner(this);
	_update_shapes();
	_shapes_changed();
}

// The instance keeps its transform, metadata, flags and broad-phase element; only the element's
// box is refreshed from the new shape.
void CollisionObject2DSW::set_shape(int p_index, Shape2DSW *p_shape) {
	ERR_FAIL_INDEX(p_index, int(shapes.size()));
	shapes[p_index].shape->remove_owner(this);
	shapes[p_index].shape = p_shape;
	p_shape->add_owner(this);
	_update_shapes();
	_shapes_changed();
}

void CollisionObject2DSW::set_shape_metadata(int p_index, const Variant &p_metadata) {
	ERR_FAIL_INDEX(p_index, int(shapes.size()));
	shapes[p_index].metadata = p_metadata;
}

void CollisionObject2DSW::set_shape_transform(int p_index, const Transform2D &p_transform) {
	ERR_FAIL_INDEX(p_index, int(shapes.size()));
	shapes[p_index].xform = p_transform;
	shapes[p_index].xform_inv = p_transform.affine_inverse();
	shapes[p_index].identity_xform = p_transform == Transform2D();
	_update_shapes();
	_shapes_changed();
}

void CollisionObject2DSW::set_shape_as_disabled(int p_idx, bool p_disabled) {
	ERR_FAIL_INDEX(p_idx, int(shapes.size()));
	shapes[p_idx].disabled = p_disabled;
	// Mass is shared among enabled shapes only.
	_shapes_changed();
}

void CollisionObject2DSW::set_collision_mask(uint32_t p_mask) {
	collision_mask = p_mask;
}

void CollisionObject2DSW::set_collision_layer(uint32_t p_layer) {
	collision_layer = p_layer;
}

void CollisionObject2DSW::remove_shape(Shape2DSW *p_shape) {
	for (int i = 0; i < int(shapes.size()); i++) {
		if (shapes[i].shape == p_shape) {
			remove_shape(i);
			// Erasing shifts the next instance into slot i, so step back to test it too. With the
			// shape at 1 and 2, both go.
			i--;
		}
	}
}

void CollisionObject2DSW::remove_shape(int p_index) {
	ERR_FAIL_INDEX(p_index, int(shapes.size()));
	// Every instance from here on changes its index: re-register them all.
	for (int i = p_index; i < int(shapes.size()); i++) {
		// Id 0 means no element. This also keeps space from being dereferenced while the object is
		// outside one.
		if (shapes[i].bpid == 0) {
			continue;
		}
		space->get_broadphase()->remove(shapes[i].bpid);
		shapes[i].bpid = 0;
	}
	shapes[p_index].shape->remove_owner(this);
	shapes.erase(shapes.begin() + p_index);
	// Recreates the dropped elements under their new indices: removing 1 of 0..3 brings the old 2
	// and 3 back as 1 and 2.
	_update_shapes();
	_shapes_changed();
}

void CollisionObject2DSW::_set_static(bool p_static) {
	if (_static == p_static) {
		return;
	}
	_static = p_static;
	// Outside a space the flag is only stored; _update_shape_aabb hands it to each element it
	// creates.
	if (!space) {
		return;
	}
	for (const Shape &s : shapes) {
		if (s.bpid > 0) {
			space->get_broadphase()->set_static(s.bpid, _static);
		}
	}
}

// Must run while space still points to the broad phase that issued the ids.
void CollisionObject2DSW::_unregister_shapes() {
	for (Shape &s : shapes) {
		if (s.bpid > 0) {
			space->get_broadphase()->remove(s.bpid);
			s.bpid = 0;
		}
	}
}

// Needs a non-null space, which both callers check. The element is created lazily here, on the
// first update after joining a space or losing its id.
void CollisionObject2DSW::_update_shape_aabb(int p_index, const Vector2 &p_motion) {
	Shape &s = shapes[p_index];
	BroadPhase2DSW *bp = space->get_broadphase();
	if (s.bpid == 0) {
		s.bpid = bp->create(this, p_index);
		bp->set_static(s.bpid, _static);
	}
	Rect2 shape_aabb = s.shape->get_aabb();
	shape_aabb = s.identity_xform ? transform.xform(shape_aabb) : (transform * s.xform).xform(shape_aabb);
	// The box covers both start and end of the motion: position (0,0), size (2,2) and motion (3,0)
	// give size (5,2).
	if (p_motion != Vector2()) {
		shape_aabb = shape_aabb.merge(Rect2(shape_aabb.position + p_motion, shape_aabb.size));
	}
	s.aabb_cache = shape_aabb;
	bp->move(s.bpid, shape_aabb);
}

void CollisionObject2DSW::_update_shapes() {
	if (!space) {
		return;
	}
	for (int i = 0; i < int(shapes.size()); i++) {
		_update_shape_aabb(i, Vector2());
	}
}

void CollisionObject2DSW::_update_shapes_with_motion(const Vector2 &p_motion) {
	if (!space) {
		return;
	}
	for (int i = 0; i < int(shapes.size()); i++) {
		_update_shape_aabb(i, p_motion);
	}
}

void CollisionObject2DSW::_set_space(Space2DSW *p_space) {
	// Leave the old space before the pointer is overwritten, since the elements belong to its
	// broad phase. A null p_space just detaches the object.
	if (space) {
		space->remove_object(this);
		_unregister_shapes();
	}
	space = p_space;
	if (space) {
		space->add_object(this);
		_update_shapes();
	}
}

void CollisionObject2DSW::_shape_changed() {
	_update_shapes();
	_shapes_changed();
}

CollisionObject2DSW::CollisionObject2DSW(Type p_type) :
		type(p_type) {}
