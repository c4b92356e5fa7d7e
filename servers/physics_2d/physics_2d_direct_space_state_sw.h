// Physics2DDirectSpaceStateSW: point, ray and shape queries against one space.
// Candidates come from the broad phase into the space's shared arrays; each is
// filtered by layer, kind and exclusion, then tested with the narrow phase.
#pragma once

#include "servers/physics_2d_server.h"

// Declares the query interface over a single space, with shapes passed as RIDs and resolved
// through the shape owner. Both pointers have to be set before use, since the queries read through
// them without a check. Results go into storage that the caller provides, and array queries need
// room for p_result_max entries. By default bodies are searched and areas are not, and the default
// mask covers layer bits 0 to 30, so an object found only on bit 31 needs an explicit mask.
class Space2DSW;
class Shape2DSW;

class Physics2DDirectSpaceStateSW : public Physics2DDirectSpaceState {
	ZCLASS(Physics2DDirectSpaceStateSW, Physics2DDirectSpaceState);

	// p_canvas_instance_id is read only when p_filter_by_canvas is true.
	int _intersect_point_impl(const Vector2 &p_point, ShapeResult *r_results, int p_result_max, const Set<RID> &p_exclude,
			uint32_t p_collision_mask, bool p_collide_with_bodies, bool p_collide_with_areas, bool p_pick_point, bool p_filter_by_canvas,
			ObjectID p_canvas_instance_id);

public:
	// Also owns the candidate arrays that the queries fill, so two state objects on the same space
	// would share them.
	Space2DSW *space = nullptr;
	// The server's shapes, to resolve the RIDs queries name.
	const RID_Owner<Shape2DSW> *shape_owner = nullptr;

	int intersect_point(const Vector2 &p_point, ShapeResult *r_results, int p_result_max, const Set<RID> &p_exclude = Set<RID>(),
			uint32_t p_collision_mask = 0x7FFFFFFF, bool p_collide_with_bodies = true, bool p_collide_with_areas = false,
			bool p_pick_point = false) override;
	int intersect_point_on_canvas(const Vector2 &p_point, ObjectID p_canvas_instance_id, ShapeResult *r_results, int p_result_max,
			const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_mask = 0x7FFFFFFF, bool p_collide_with_bodies = true,
			bool p_collide_with_areas = false, bool p_pick_point = false) override;
	bool intersect_ray(const Vector2 &p_from, const Vector2 &p_to, RayResult &r_result, const Set<RID> &p_exclude = Set<RID>(),
			uint32_t p_collision_mask = 0x7FFFFFFF, bool p_collide_with_bodies = true, bool p_collide_with_areas = false) override;
	int intersect_shape(const RID &p_shape, const Transform2D &p_xform, const Vector2 &p_motion, real_t p_margin, ShapeResult *r_results,
			int p_result_max, const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_mask = 0x7FFFFFFF,
			bool p_collide_with_bodies = true, bool p_collide_with_areas = false) override;
	// True means the fractions are valid, not that something was hit; a free path gives 1 for
	// both.
	bool cast_motion(const RID &p_shape, const Transform2D &p_xform, const Vector2 &p_motion, real_t p_margin, real_t &r_closest_safe,
			real_t &r_closest_unsafe, const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_mask = 0x7FFFFFFF,
			bool p_collide_with_bodies = true, bool p_collide_with_areas = false) override;
	bool collide_shape(RID p_shape, const Transform2D &p_shape_xform, const Vector2 &p_motion, real_t p_margin, Vector2 *r_results,
			int p_result_max, int &r_result_count, const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_mask = 0x7FFFFFFF,
			bool p_collide_with_bodies = true, bool p_collide_with_areas = false) override;
	// r_info must point to valid storage, as it is written without a null check when a contact is
	// found.
	bool rest_info(RID p_shape, const Transform2D &p_shape_xform, const Vector2 &p_motion, real_t p_margin, ShapeRestInfo *r_info,
			const Set<RID> &p_exclude = Set<RID>(), uint32_t p_collision_mask = 0x7FFFFFFF, bool p_collide_with_bodies = true,
			bool p_collide_with_areas = false) override;
};
