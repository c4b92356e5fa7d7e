// The two collectors the queries and motion tests hand to the narrow phase: one
// keeps the deepest contact pairs (optionally only those pushing along a valid
// direction, for one-way shapes), the other keeps the single deepest contact
// and what it belongs to.
#pragma once

#include "core/math/math_defs.h"
#include "core/math/vector2.h"

class CollisionObject2DSW;

struct ContactCollector2DSW {
	Vector2 valid_dir; // zero: every direction counts
	real_t valid_depth = 0;
	int max = 0;
	int amount = 0;
	int passed = 0;
	int invalid_by_dir = 0;
	Vector2 *ptr = nullptr; // two points per pair: on the query shape, on the other

	static void callback(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata) {
		ContactCollector2DSW *cbk = static_cast<ContactCollector2DSW *>(p_userdata);
		if (cbk->max == 0) {
			return;
		}
		if (cbk->valid_dir != Vector2()) {
			if (p_point_A.distance_squared_to(p_point_B) > cbk->valid_depth * cbk->valid_depth) {
				cbk->invalid_by_dir++;
				return;
			}
			Vector2 rel_dir = (p_point_A - p_point_B).normalized();
			if (cbk->valid_dir.dot(rel_dir) < 0.7071) {
				cbk->invalid_by_dir++;
				return;
			}
		}
		if (cbk->amount == cbk->max) {
			// Full: the new pair replaces the shallowest unless it is shallower still.
			real_t min_depth = 1e20;
			int min_depth_idx = 0;
			for (int i = 0; i < cbk->amount; i++) {
				real_t d = cbk->ptr[i * 2 + 0].distance_squared_to(cbk->ptr[i * 2 + 1]);
				if (d < min_depth) {
					min_depth = d;
					min_depth_idx = i;
				}
			}
			real_t d = p_point_A.distance_squared_to(p_point_B);
			if (d < min_depth) {
				return;
			}
			cbk->ptr[min_depth_idx * 2 + 0] = p_point_A;
			cbk->ptr[min_depth_idx * 2 + 1] = p_point_B;
			cbk->passed++;
		} else {
			cbk->ptr[cbk->amount * 2 + 0] = p_point_A;
			cbk->ptr[cbk->amount * 2 + 1] = p_point_B;
			cbk->amount++;
			cbk->passed++;
		}
	}
};

struct RestCollector2DSW {
	const CollisionObject2DSW *object = nullptr;
	int shape = 0;
	int local_shape = 0;
	const CollisionObject2DSW *best_object = nullptr;
	int best_shape = 0;
	int best_local_shape = 0;
	Vector2 best_contact;
	Vector2 best_normal;
	real_t best_len = 0;
	Vector2 valid_dir;
	real_t valid_depth = 0;
	real_t min_allowed_depth = 0;

	static void callback(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata) {
		RestCollector2DSW *rd = static_cast<RestCollector2DSW *>(p_userdata);
		if (rd->valid_dir != Vector2()) {
			if (p_point_A.distance_squared_to(p_point_B) > rd->valid_depth * rd->valid_depth) {
				return;
			}
			if (rd->valid_dir.dot((p_point_A - p_point_B).normalized()) < Math_PI * 0.25) {
				return;
			}
		}
		Vector2 contact_rel = p_point_B - p_point_A;
		real_t len = contact_rel.length();
		if (len < rd->min_allowed_depth || len <= rd->best_len) {
			return;
		}
		rd->best_len = len;
		rd->best_contact = p_point_B;
		rd->best_normal = contact_rel / len;
		rd->best_object = rd->object;
		rd->best_shape = rd->shape;
		rd->best_local_shape = rd->local_shape;
	}
};
