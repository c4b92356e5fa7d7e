// Direct space queries.
#include "servers/physics_2d/physics_2d_direct_space_state_sw.h"

#include "servers/physics_2d/collision_collectors_2d_sw.h"
#include "servers/physics_2d/collision_solver_2d_sw.h"
#include "servers/physics_2d/space_2d_sw.h"

#include <cmath>

namespace {

// Answers point, ray and shape queries by asking the space's broad phase for candidate shapes,
// dropping those that the layer mask, the kind flags or the exclusion set rule out, and running an
// exact test on the rest. The queries all write their candidates into the same two arrays of the
// space, so no other query may start on that space while one is still looping over them.
// Candidates come as pairs of object and shape index, so an object with several shapes can be
// reported more than once. The layer test is one-sided: one bit shared by the object's layer and
// the query's mask is enough.
_FORCE_INLINE_ bool _can_collide_with(const CollisionObject2DSW *p_object, uint32_t p_collision_mask, bool p_collide_with_bodies,
		bool p_collide_with_areas) {
	if (!(p_object->get_collision_layer() & p_collision_mask)) {
		return false;
	}
	if (p_object->get_type() == CollisionObject2DSW::TYPE_AREA && !p_collide_with_areas) {
		return false;
	}
	if (p_object->get_type() == CollisionObject2DSW::TYPE_BODY && !p_collide_with_bodies) {
		return false;
	}
	return true;
}

// An instance id of 0 means that no engine object stands behind the collider, so the lookup is
// skipped and collider stays null; the RID and shape index still identify what was hit.
void fill_shape_result(Physics2DDirectSpaceState::ShapeResult &r_result, const CollisionObject2DSW *p_object, int p_shape) {
	r_result.collider_id = p_object->get_instance_id();
	r_result.collider = r_result.collider_id != 0 ? ObjectDB::get_instance(r_result.collider_id) : nullptr;
	r_result.rid = p_object->get_self();
	r_result.shape = p_shape;
	r_result.metadata = p_object->get_shape_metadata(p_shape);
}

// The world box a shape covers at p_xform and along p_motion, grown by p_margin.
Rect2 query_aabb(const Shape2DSW *p_shape, const Transform2D &p_xform, const Vector2 &p_motion, real_t p_margin) {
	// The shape's local box is turned into a world box first. For a world box at (0, 0) of size
	// (2, 2), a motion of (3, 0) and a margin of 1, the merge gives (0, 0) with size (5, 2), and
	// growing gives (-1, -1) with size (7, 4).
	Rect2 aabb = p_xform.xform(p_shape->get_aabb());
	aabb = aabb.merge(Rect2(aabb.position + p_motion, aabb.size));
	return aabb.grow(p_margin);
}

} // namespace

// Shared body of both point queries, which differ only in whether the canvas id is compared.
// Returns how many entries of r_results were filled, in broad phase order.
int Physics2DDirectSpaceStateSW::_intersect_point_impl(const Vector2 &p_point, ShapeResult *r_results, int p_result_max,
		const Set<RID> &p_exclude, uint32_t p_collision_mask, bool p_collide_with_bodies, bool p_collide_with_areas, bool p_pick_point,
		bool p_filter_by_canvas, ObjectID p_canvas_instance_id) {
	if (p_result_max <= 0) {
		return 0;
	}

	Rect2 aabb;
	// The broad phase takes a box, so the point becomes the centre of a tiny one. It only gathers
	// candidates; contains_point() below makes the decision.
	aabb.position = p_point - Vector2(0.00001, 0.00001);
	aabb.size = Vector2(0.00002, 0.00002);

	int amount = space->broadphase->cull_aabb(aabb, space->intersection_query_results, Space2DSW::INTERSECTION_QUERY_MAX,
			space->intersection_query_subindex_results);

	int cc = 0;
	for (int i = 0; i < amount; i++) {
		const CollisionObject2DSW *col_obj = space->intersection_query_results[i];
		if (!_can_collide_with(col_obj, p_collision_mask, p_collide_with_bodies, p_collide_with_areas)) {
			continue;
		}
		if (p_exclude.has(col_obj->get_self())) {
			continue;
		}
		if (p_pick_point && !col_obj->is_pickable()) {
			continue;
		}
		if (p_filter_by_canvas && col_obj->get_canvas_instance_id() != p_canvas_instance_id) {
			continue;
		}

		int shape_idx = space->intersection_query_subindex_results[i];
		Shape2DSW *shape = col_obj->get_shape(shape_idx);
		// The point is brought into the shape's own frame, through the object's transform and then
		// the shape's. affine_inverse() is needed because these transforms may hold scale or skew,
		// which a plain inverse() does not undo.
		Vector2 local_point = (col_obj->get_transform() * col_obj->get_shape_transform(shape_idx)).affine_inverse().xform(p_point);
		if (!shape->contains_point(local_point)) {
			continue;
		}
		// Hits beyond the capacity of r_results are dropped, so the returned count never exceeds
		// p_result_max.
		if (cc >= p_result_max) {
			continue;
		}
		fill_shape_result(r_results[cc], col_obj, shape_idx);
		cc++;
	}
	return cc;
}

int Physics2DDirectSpaceStateSW::intersect_point(const Vector2 &p_point, ShapeResult *r_results, int p_result_max, const Set<RID> &p_exclude,
		uint32_t p_collision_mask, bool p_collide_with_bodies, bool p_collide_with_areas, bool p_pick_point) {
	return _intersect_point_impl(p_point, r_results, p_result_max, p_exclude, p_collision_mask, p_collide_with_bodies, p_collide_with_areas,
			p_pick_point, false, 0);
}

// The canvas id is compared exactly, so passing 0 selects objects whose canvas id is 0; it does
// not turn the filter off.
int Physics2DDirectSpaceStateSW::intersect_point_on_canvas(const Vector2 &p_point, ObjectID p_canvas_instance_id, ShapeResult *r_results,
		int p_result_max, const Set<RID> &p_exclude, uint32_t p_collision_mask, bool p_collide_with_bodies, bool p_collide_with_areas,
		bool p_pick_point) {
	return _intersect_point_impl(p_point, r_results, p_result_max, p_exclude, p_collision_mask, p_collide_with_bodies, p_collide_with_areas,
			p_pick_point, true, p_canvas_instance_id);
}

// Finds the hit nearest to p_from among all candidates. r_result is written only when the method
// returns true.
bool Physics2DDirectSpaceStateSW::intersect_ray(const Vector2 &p_from, const Vector2 &p_to, RayResult &r_result, const Set<RID> &p_exclude,
		uint32_t p_collision_mask, bool p_collide_with_bodies, bool p_collide_with_areas) {
	// The query is refused with an error while the space is locked.
	ERR_FAIL_COND_V(space->locked, false);

	Vector2 begin = p_from;
	Vector2 end = p_to;
	Vector2 normal = (end - begin).normalized();

	int amount = space->broadphase->cull_segment(begin, end, space->intersection_query_results, Space2DSW::INTERSECTION_QUERY_MAX,
			space->intersection_query_subindex_results);

	bool collided = false;
	Vector2 res_point, res_normal;
	int res_shape = 0;
	const CollisionObject2DSW *res_obj = nullptr;
	real_t min_d = 1e10;

	for (int i = 0; i < amount; i++) {
		const CollisionObject2DSW *col_obj = space->intersection_query_results[i];
		if (!_can_collide_with(col_obj, p_collision_mask, p_collide_with_bodies, p_collide_with_areas)) {
			continue;
		}
		if (p_exclude.has(col_obj->get_self())) {
			continue;
		}

		int shape_idx = space->intersection_query_subindex_results[i];
		// The inverse of object * shape is the shape's inverse times the object's inverse, hence
		// the reversed order. Both ends of the segment go into the shape's frame, where
		// intersect_segment() works.
		Transform2D inv_xform = col_obj->get_shape_inv_transform(shape_idx) * col_obj->get_inv_transform();
		Vector2 local_from = inv_xform.xform(begin);
		Vector2 local_to = inv_xform.xform(end);

		const Shape2DSW *shape = col_obj->get_shape(shape_idx);
		Vector2 shape_point, shape_normal;
		if (!shape->intersect_segment(local_from, local_to, shape_point, shape_normal)) {
			continue;
		}
		Transform2D xform = col_obj->get_transform() * col_obj->get_shape_transform(shape_idx);
		shape_point = xform.xform(shape_point);
		// Hits are ranked by their projection on the ray's direction, measured from the world
		// origin. The start adds the same amount to each, so the order is still that of distance:
		// for a ray from x = 100 along +x, hits at x = 150 and x = 120 give 150 and 120, and the
		// second wins. On a tie the earlier candidate stays.
		real_t ld = normal.dot(shape_point);
		if (ld < min_d) {
			min_d = ld;
			res_point = shape_point;
			// basis_xform_inv() multiplies by the transposed basis. Applied to the inverse
			// transform, this gives the inverse transpose, which keeps a normal perpendicular to
			// its surface even under uneven scale; the length can change, so it is normalized
			// again.
			res_normal = inv_xform.basis_xform_inv(shape_normal).normalized();
			res_shape = shape_idx;
			res_obj = col_obj;
			collided = true;
		}
	}

	if (!collided) {
		return false;
	}

	r_result.collider_id = res_obj->get_instance_id();
	r_result.collider = r_result.collider_id != 0 ? ObjectDB::get_instance(r_result.collider_id) : nullptr;
	r_result.normal = res_normal;
	r_result.metadata = res_obj->get_shape_metadata(res_shape);
	r_result.position = res_point;
	r_result.rid = res_obj->get_self();
	r_result.shape = res_shape;
	return true;
}

// Reports shapes touched anywhere along p_motion, not just at the end of it. Results come in broad
// phase order, not by distance, and the search stops once p_result_max entries are filled.
int Physics2DDirectSpaceStateSW::intersect_shape(const RID &p_shape, const Transform2D &p_xform, const Vector2 &p_motion, real_t p_margin,
		ShapeResult *r_results, int p_result_max, const Set<RID> &p_exclude, uint32_t p_collision_mask, bool p_collide_with_bodies,
		bool p_collide_with_areas) {
	if (p_result_max <= 0) {
		return 0;
	}
	Shape2DSW *shape = shape_owner->get(p_shape);
	ERR_FAIL_COND_V(!shape, 0);

	int amount = space->broadphase->cull_aabb(query_aabb(shape, p_xform, p_motion, p_margin), space->intersection_query_results,
			Space2DSW::INTERSECTION_QUERY_MAX, space->intersection_query_subindex_results);

	int cc = 0;
	for (int i = 0; i < amount; i++) {
		if (cc >= p_result_max) {
			break;
		}
		const CollisionObject2DSW *col_obj = space->intersection_query_results[i];
		if (!_can_collide_with(col_obj, p_collision_mask, p_collide_with_bodies, p_collide_with_areas)) {
			continue;
		}
		if (p_exclude.has(col_obj->get_self())) {
			continue;
		}
		int shape_idx = space->intersection_query_subindex_results[i];
		// No callback is passed, so the solver only answers yes or no. The candidate's own motion
		// is zero: it is treated as standing still.
		if (!CollisionSolver2DSW::solve(shape, p_xform, p_motion, col_obj->get_shape(shape_idx),
					col_obj->get_transform() * col_obj->get_shape_transform(shape_idx), Vector2(), nullptr, nullptr, nullptr, p_margin)) {
			continue;
		}
		fill_shape_result(r_results[cc], col_obj, shape_idx);
		cc++;
	}
	return cc;
}

// Finds how far along p_motion the shape can travel, as fractions from 0 to 1. If nothing is in
// the way both outputs are 1. On false, which covers an unknown shape, a box that is not finite
// and an overlap at the start, neither output is written.
bool Physics2DDirectSpaceStateSW::cast_motion(const RID &p_shape, const Transform2D &p_xform, const Vector2 &p_motion, real_t p_margin,
		real_t &r_closest_safe, real_t &r_closest_unsafe, const Set<RID> &p_exclude, uint32_t p_collision_mask, bool p_collide_with_bodies,
		bool p_collide_with_areas) {
	Shape2DSW *shape = shape_owner->get(p_shape);
	ERR_FAIL_COND_V(!shape, false);

	// No candidates from a box the broad phase refuses is not "the whole motion is safe".
	const Rect2 box = query_aabb(shape, p_xform, p_motion, p_margin);
	const bool finite = std::isfinite(box.position.x) && std::isfinite(box.position.y) && std::isfinite(box.size.x) && std::isfinite(box.size.y);
	ERR_FAIL_COND_V(!finite, false);
	int amount = space->broadphase->cull_aabb(box, space->intersection_query_results, Space2DSW::INTERSECTION_QUERY_MAX,
			space->intersection_query_subindex_results);

	real_t best_safe = 1;
	real_t best_unsafe = 1;
	for (int i = 0; i < amount; i++) {
		const CollisionObject2DSW *col_obj = space->intersection_query_results[i];
		if (!_can_collide_with(col_obj, p_collision_mask, p_collide_with_bodies, p_collide_with_areas)) {
			continue;
		}
		if (p_exclude.has(col_obj->get_self())) {
			continue;
		}
		int shape_idx = space->intersection_query_subindex_results[i];
		const Shape2DSW *against = col_obj->get_shape(shape_idx);
		Transform2D col_obj_xform = col_obj->get_transform() * col_obj->get_shape_transform(shape_idx);

		// Testing the whole sweep first spares the bisection for candidates that are never
		// reached, and guarantees that a hit lies between the fractions 0 and 1.
		if (!CollisionSolver2DSW::solve(shape, p_xform, p_motion, against, col_obj_xform, Vector2(), nullptr, nullptr, nullptr, p_margin)) {
			continue; // not in the way
		}
		if (CollisionSolver2DSW::solve(shape, p_xform, Vector2(), against, col_obj_xform, Vector2(), nullptr, nullptr, nullptr, p_margin)) {
			return false; // already overlapping: no safe fraction exists
		}

		real_t low = 0;
		real_t hi = 1;
		// The remembered axis carries over from step to step of the bisection.
		Vector2 sep = p_motion.normalized();
		// Eight halvings narrow the contact to 1/256 of the motion, with low free and hi touching
		// throughout. For a contact at 0.3 the tries 0.5, 0.25, 0.375 and so on end with low =
		// 76/256, about 0.297, and hi = 77/256, about 0.301.
		for (int j = 0; j < 8; j++) {
			real_t ofs = (low + hi) * 0.5;
			bool collided = CollisionSolver2DSW::solve(shape, p_xform, p_motion * ofs, against, col_obj_xform, Vector2(), nullptr, nullptr, &sep,
					p_margin);
			if (collided) {
				hi = ofs;
			} else {
				low = ofs;
			}
		}
		// Both fractions are taken from the same candidate, the one that stops the shape earliest,
		// so they always bracket a single contact.
		if (low < best_safe) {
			best_safe = low;
			best_unsafe = hi;
		}
	}

	r_closest_safe = best_safe;
	r_closest_unsafe = best_unsafe;
	return true;
}

bool Physics2DDirectSpaceStateSW::collide_shape(RID p_shape, const Transform2D &p_shape_xform, const Vector2 &p_motion, real_t p_margin,
		Vector2 *r_results, int p_result_max, int &r_result_count, const Set<RID> &p_exclude, uint32_t p_collision_mask,
		bool p_collide_with_bodies, bool p_collide_with_areas) {
	if (p_result_max <= 0) {
		return false;
	}
	Shape2DSW *shape = shape_owner->get(p_shape);
	ERR_FAIL_COND_V(!shape, 0);

	int amount = space->broadphase->cull_aabb(query_aabb(shape, p_shape_xform, p_motion, p_margin), space->intersection_query_results,
			Space2DSW::INTERSECTION_QUERY_MAX, space->intersection_query_subindex_results);

	bool collided = false;
	r_result_count = 0;

	// One collector serves the whole loop, so its capacity and its count run across all
	// candidates, not per object.
	ContactCollector2DSW cbk;
	cbk.max = p_result_max;
	cbk.ptr = r_results;

	for (int i = 0; i < amount; i++) {
		const CollisionObject2DSW *col_obj = space->intersection_query_results[i];
		if (!_can_collide_with(col_obj, p_collision_mask, p_collide_with_bodies, p_collide_with_areas)) {
			continue;
		}
		if (p_exclude.has(col_obj->get_self())) {
			continue;
		}
		int shape_idx = space->intersection_query_subindex_results[i];
		// Direction and depth are put back to zero before each solve because the collector is
		// reused.
		cbk.valid_dir = Vector2();
		cbk.valid_depth = 0;
		if (CollisionSolver2DSW::solve(shape, p_shape_xform, p_motion, col_obj->get_shape(shape_idx),
					col_obj->get_transform() * col_obj->get_shape_transform(shape_idx), Vector2(), ContactCollector2DSW::callback, &cbk, nullptr,
					p_margin)) {
			// A hit reported by the solver is not enough on its own: at least one contact must
			// have been stored by then.
			collided = collided || cbk.amount > 0;
		}
	}

	r_result_count = cbk.amount;
	return collided;
}

// Describes the single best contact that the collector keeps over all candidates. r_info is filled
// only when the method returns true.
bool Physics2DDirectSpaceStateSW::rest_info(RID p_shape, const Transform2D &p_shape_xform, const Vector2 &p_motion, real_t p_margin,
		ShapeRestInfo *r_info, const Set<RID> &p_exclude, uint32_t p_collision_mask, bool p_collide_with_bodies, bool p_collide_with_areas) {
	Shape2DSW *shape = shape_owner->get(p_shape);
	ERR_FAIL_COND_V(!shape, 0);

	int amount = space->broadphase->cull_aabb(query_aabb(shape, p_shape_xform, p_motion, p_margin), space->intersection_query_results,
			Space2DSW::INTERSECTION_QUERY_MAX, space->intersection_query_subindex_results);

	RestCollector2DSW rcd;
	rcd.min_allowed_depth = 0;

	for (int i = 0; i < amount; i++) {
		const CollisionObject2DSW *col_obj = space->intersection_query_results[i];
		if (!_can_collide_with(col_obj, p_collision_mask, p_collide_with_bodies, p_collide_with_areas)) {
			continue;
		}
		if (p_exclude.has(col_obj->get_self())) {
			continue;
		}
		int shape_idx = space->intersection_query_subindex_results[i];
		rcd.valid_dir = Vector2();
		// The callback needs to know which object and shape a contact belongs to, so these are set
		// before each solve. local_shape is 0 because the query has just one shape.
		rcd.object = col_obj;
		rcd.shape = shape_idx;
		rcd.local_shape = 0;
		// The return value is not used; whatever counts as a hit is left in the collector.
		CollisionSolver2DSW::solve(shape, p_shape_xform, p_motion, col_obj->get_shape(shape_idx),
				col_obj->get_transform() * col_obj->get_shape_transform(shape_idx), Vector2(), RestCollector2DSW::callback, &rcd, nullptr,
				p_margin);
	}

	// A contact of zero length counts as no contact, and so does a run in which no object was
	// recorded.
	if (rcd.best_len == 0 || !rcd.best_object) {
		return false;
	}

	r_info->collider_id = rcd.best_object->get_instance_id();
	r_info->shape = rcd.best_shape;
	r_info->normal = rcd.best_normal;
	r_info->point = rcd.best_contact;
	r_info->rid = rcd.best_object->get_self();
	r_info->metadata = rcd.best_object->get_shape_metadata(rcd.best_shape);
	if (rcd.best_object->get_type() == CollisionObject2DSW::TYPE_BODY) {
		const Body2DSW *body = static_cast<const Body2DSW *>(rcd.best_object);
		Vector2 rel_vec = r_info->point - body->get_transform().get_origin();
		// Velocity of the body at the contact point: the linear velocity plus the angular velocity
		// crossed with the offset from the body's origin. With an angular velocity of 2, an offset
		// of (3, 0) and a linear velocity of (1, 0), the result is (0, 6) + (1, 0) = (1, 6).
		r_info->linear_velocity = Vector2(-body->get_angular_velocity() * rel_vec.y, body->get_angular_velocity() * rel_vec.x) + body->get_linear_velocity();
	} else {
		r_info->linear_velocity = Vector2();
	}
	return true;
}
