// BroadPhase2DSW: what a space needs from a broad phase. Each (object, shape
// index) is one element with a box; the broad phase calls the pair callback when
// two elements' boxes start overlapping and the unpair callback when they stop.
#pragma once

#include "core/math/rect2.h"
#include "core/typedefs.h"

class CollisionObject2DSW;

class BroadPhase2DSW {
public:
	typedef uint32_t ID;

	// Returns the user pointer of the new pair (null when the pair needs none).
	typedef void *(*PairCallback)(CollisionObject2DSW *p_object_A, int p_subindex_A, CollisionObject2DSW *p_object_B, int p_subindex_B,
			void *p_userdata);
	typedef void (*UnpairCallback)(CollisionObject2DSW *p_object_A, int p_subindex_A, CollisionObject2DSW *p_object_B, int p_subindex_B,
			void *p_pair_data, void *p_userdata);

	// A new element has no box yet and takes part in nothing until its first move.
	virtual ID create(CollisionObject2DSW *p_object, int p_subindex = 0) = 0;
	virtual void move(ID p_id, const Rect2 &p_aabb) = 0;
	virtual void set_static(ID p_id, bool p_static) = 0;
	virtual void remove(ID p_id) = 0;

	virtual CollisionObject2DSW *get_object(ID p_id) const = 0;
	virtual bool is_static(ID p_id) const = 0;
	virtual int get_subindex(ID p_id) const = 0;

	virtual int cull_segment(const Vector2 &p_from, const Vector2 &p_to, CollisionObject2DSW **p_results, int p_max_results,
			int *p_result_indices = nullptr) = 0;
	virtual int cull_aabb(const Rect2 &p_aabb, CollisionObject2DSW **p_results, int p_max_results, int *p_result_indices = nullptr) = 0;

	virtual void set_pair_callback(PairCallback p_pair_callback, void *p_userdata) = 0;
	virtual void set_unpair_callback(UnpairCallback p_unpair_callback, void *p_userdata) = 0;

	virtual void update() = 0;

	virtual ~BroadPhase2DSW() {}
};
