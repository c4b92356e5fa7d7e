// Space2DSW: pair callbacks, lists, parameters and the body motion tests.
#include "servers/physics_2d/space_2d_sw.h"

#include "core/project_settings.h"
#include "servers/physics_2d/area_pair_2d_sw.h"
#include "servers/physics_2d/body_pair_2d_sw.h"
#include "servers/physics_2d/broad_phase_2d_hash_grid.h"
#include "servers/physics_2d/collision_collectors_2d_sw.h"
#include "servers/physics_2d/collision_solver_2d_sw.h"
#include "servers/physics_2d/physics_2d_direct_body_state_sw.h"
#include "servers/physics_2d/physics_2d_direct_space_state_sw.h"

namespace {

// Rigid and character bodies give way to a body with infinite inertia.
_FORCE_INLINE_ bool yields_to_infinite_inertia(const CollisionObject2DSW *p_object) {
	// Areas leave here, which keeps the cast below valid because only a body reaches it. Static
	// and kinematic bodies end up false, so they still block a body that is tested with infinite
	// inertia.
	if (p_object->get_type() != CollisionObject2DSW::TYPE_BODY) {
		return false;
	}
	Physics2DServer::BodyMode mode = static_cast<const Body2DSW *>(p_object)->get_mode();
	return mode == Physics2DServer::BODY_MODE_RIGID || mode == Physics2DServer::BODY_MODE_CHARACTER;
}

// Names one shape of the tested body against one shape of another object. The shape index is part
// of the key because the other object can own several shapes, and just one of them may be
// passable.
struct ExcludedShapeSW {
	const Shape2DSW *local_shape;
	const CollisionObject2DSW *against_object;
	int against_shape_index;
};

// Bounds the fixed array in test_body_motion. Once it is full, further pairs are not recorded and
// the later phases treat them like ordinary ones.
constexpr int MAX_EXCLUDED_SHAPE_PAIRS = 32;

bool is_excluded(const ExcludedShapeSW *p_pairs, int p_count, const Shape2DSW *p_local, const CollisionObject2DSW *p_object, int p_shape) {
	for (int k = 0; k < p_count; k++) {
		if (p_pairs[k].local_shape == p_local && p_pairs[k].against_object == p_object && p_pairs[k].against_shape_index == p_shape) {
			return true;
		}
	}
	return false;
}

// The three phases of test_body_motion and its bounding box all use this filter, so they agree on
// which shapes take part. A shape that counted in one phase but not in another would fall outside
// the culled region or give a contact that was never swept.
bool is_usable_shape(const Body2DSW *p_body, int p_idx, bool p_exclude_raycast_shapes) {
	if (p_body->is_shape_set_as_disabled(p_idx)) {
		return false;
	}
	return !(p_exclude_raycast_shapes && p_body->get_shape(p_idx)->get_type() == Physics2DServer::SHAPE_RAY);
}

} // namespace

// --- pairs ----------------------------------------------------------------------------

void *Space2DSW::_broadphase_pair(CollisionObject2DSW *A, int p_subindex_A, CollisionObject2DSW *B, int p_subindex_B, void *p_self) {
	CollisionObject2DSW::Type type_A = A->get_type();
	CollisionObject2DSW::Type type_B = B->get_type();
	if (type_A > type_B) {
		// An area, when there is one, comes first.
		SWAP(A, B);
		// The shape indices must travel with their objects; otherwise each would select a shape on
		// the wrong object.
		SWAP(p_subindex_A, p_subindex_B);
		SWAP(type_A, type_B);
	}

	Space2DSW *self = static_cast<Space2DSW *>(p_self);
	self->collision_pairs++;

	// After the swap, a body in A means that B is a body too, so three cases cover everything. The
	// result is cast to Constraint2DSW before it becomes a void pointer because _broadphase_unpair
	// casts it back to exactly that type.
	if (type_A == CollisionObject2DSW::TYPE_AREA) {
		Area2DSW *area = static_cast<Area2DSW *>(A);
		if (type_B == CollisionObject2DSW::TYPE_AREA) {
			return static_cast<Constraint2DSW *>(new Area2Pair2DSW(static_cast<Area2DSW *>(B), p_subindex_B, area, p_subindex_A));
		}
		return static_cast<Constraint2DSW *>(new AreaPair2DSW(static_cast<Body2DSW *>(B), p_subindex_B, area, p_subindex_A));
	}
	return static_cast<Constraint2DSW *>(new BodyPair2DSW(static_cast<Body2DSW *>(A), p_subindex_A, static_cast<Body2DSW *>(B), p_subindex_B));
}

void Space2DSW::_broadphase_unpair(CollisionObject2DSW *A, int p_subindex_A, CollisionObject2DSW *B, int p_subindex_B, void *p_data,
		void *p_self) {
	// A pair without data has no constraint to delete, and the pair count is left alone.
	if (!p_data) {
		return;
	}
	Space2DSW *self = static_cast<Space2DSW *>(p_self);
	self->collision_pairs--;
	delete static_cast<Constraint2DSW *>(p_data);
}

// --- lists ----------------------------------------------------------------------------

const SelfList<Body2DSW>::List &Space2DSW::get_active_body_list() const {
	return active_list;
}

void Space2DSW::body_add_to_active_list(SelfList<Body2DSW> *p_body) {
	active_list.add(p_body);
}

void Space2DSW::body_remove_from_active_list(SelfList<Body2DSW> *p_body) {
	active_list.remove(p_body);
}

void Space2DSW::body_add_to_inertia_update_list(SelfList<Body2DSW> *p_body) {
	inertia_update_list.add(p_body);
}

void Space2DSW::body_remove_from_inertia_update_list(SelfList<Body2DSW> *p_body) {
	inertia_update_list.remove(p_body);
}

void Space2DSW::area_add_to_moved_list(SelfList<Area2DSW> *p_area) {
	area_moved_list.add(p_area);
}

void Space2DSW::area_remove_from_moved_list(SelfList<Area2DSW> *p_area) {
	area_moved_list.remove(p_area);
}

const SelfList<Area2DSW>::List &Space2DSW::get_moved_area_list() const {
	return area_moved_list;
}

// Unlike the other add methods here, this one checks membership first, so a body may ask to be
// queued several times before call_queries runs and still be linked once.
void Space2DSW::body_add_to_state_query_list(SelfList<Body2DSW> *p_body) {
	if (!p_body->in_list()) {
		state_query_list.add(p_body);
	}
}

void Space2DSW::body_remove_from_state_query_list(SelfList<Body2DSW> *p_body) {
	state_query_list.remove(p_body);
}

void Space2DSW::area_add_to_monitor_query_list(SelfList<Area2DSW> *p_area) {
	monitor_query_list.add(p_area);
}

void Space2DSW::area_remove_from_monitor_query_list(SelfList<Area2DSW> *p_area) {
	monitor_query_list.remove(p_area);
}

// An index of -1 means that the object is in no space, so adding it twice is refused. The stored
// index lets remove_object find the entry without a search.
void Space2DSW::add_object(CollisionObject2DSW *p_object) {
	ERR_FAIL_COND(p_object->space_index != -1);
	p_object->space_index = int(objects.size());
	objects.push_back(p_object);
}

// Fills the gap with the last object, so removal takes constant time but does not keep the order.
// Removing A from [A, B, C] leaves [C, B] with C at index 0. The index of the removed object is
// cleared last because, when it is itself the last entry, the line that renumbers the moved object
// writes to it as well.
void Space2DSW::remove_object(CollisionObject2DSW *p_object) {
	int idx = p_object->space_index;
	ERR_FAIL_COND(idx < 0 || idx >= int(objects.size()) || objects[idx] != p_object);
	objects[idx] = objects.back();
	objects[idx]->space_index = idx;
	objects.pop_back();
	p_object->space_index = -1;
}

// Drains the list from the front, unlinking each body before its update. The list is empty
// afterwards, and a body queued during an update is handled in the same run.
void Space2DSW::setup() {
	while (inertia_update_list.first()) {
		Body2DSW *b = inertia_update_list.first()->self();
		inertia_update_list.remove(inertia_update_list.first());
		b->update_inertias();
	}
}

void Space2DSW::update() {
	broadphase->update();
}

// Body callbacks run before area callbacks. Both loops take the first entry until none is left, so
// a body queued by another body's callback is still served in this call, while one queued by an
// area's callback waits for the next call.
void Space2DSW::call_queries() {
	// Each is unlinked before its callback, which may free it.
	while (state_query_list.first()) {
		Body2DSW *b = state_query_list.first()->self();
		state_query_list.remove(state_query_list.first());
		b->call_queries(direct_body_state);
	}
	while (monitor_query_list.first()) {
		Area2DSW *a = monitor_query_list.first()->self();
		monitor_query_list.remove(monitor_query_list.first());
		a->call_queries();
	}
}

// --- parameters -----------------------------------------------------------------------

void Space2DSW::set_param(Physics2DServer::SpaceParameter p_param, real_t p_value) {
	// Values are stored as given, with no range check, and a parameter that matches no case
	// changes nothing. A new parameter needs a case here and in get_param.
	switch (p_param) {
		case Physics2DServer::SPACE_PARAM_CONTACT_RECYCLE_RADIUS:
			contact_recycle_radius = p_value;
			break;
		case Physics2DServer::SPACE_PARAM_CONTACT_MAX_SEPARATION:
			contact_max_separation = p_value;
			break;
		case Physics2DServer::SPACE_PARAM_BODY_MAX_ALLOWED_PENETRATION:
			contact_max_allowed_penetration = p_value;
			break;
		case Physics2DServer::SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD:
			body_linear_velocity_sleep_threshold = p_value;
			break;
		case Physics2DServer::SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD:
			body_angular_velocity_sleep_threshold = p_value;
			break;
		case Physics2DServer::SPACE_PARAM_BODY_TIME_TO_SLEEP:
			body_time_to_sleep = p_value;
			break;
		case Physics2DServer::SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS:
			constraint_bias = p_value;
			break;
		case Physics2DServer::SPACE_PARAM_TEST_MOTION_MIN_CONTACT_DEPTH:
			test_motion_min_contact_depth = p_value;
			break;
	}
}

real_t Space2DSW::get_param(Physics2DServer::SpaceParameter p_param) const {
	switch (p_param) {
		case Physics2DServer::SPACE_PARAM_CONTACT_RECYCLE_RADIUS:
			return contact_recycle_radius;
		case Physics2DServer::SPACE_PARAM_CONTACT_MAX_SEPARATION:
			return contact_max_separation;
		case Physics2DServer::SPACE_PARAM_BODY_MAX_ALLOWED_PENETRATION:
			return contact_max_allowed_penetration;
		case Physics2DServer::SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD:
			return body_linear_velocity_sleep_threshold;
		case Physics2DServer::SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD:
			return body_angular_velocity_sleep_threshold;
		case Physics2DServer::SPACE_PARAM_BODY_TIME_TO_SLEEP:
			return body_time_to_sleep;
		case Physics2DServer::SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS:
			return constraint_bias;
		case Physics2DServer::SPACE_PARAM_TEST_MOTION_MIN_CONTACT_DEPTH:
			return test_motion_min_contact_depth;
	}
	return 0;
}

// --- motion tests ---------------------------------------------------------------------

int Space2DSW::_cull_aabb_for_body(Body2DSW *p_body, const Rect2 &p_aabb) {
	// The result arrays are members shared by every query of the space, so each cull overwrites
	// the one before. A caller must finish with its entries before culling again, and needs the
	// returned count to know how many are valid. At most INTERSECTION_QUERY_MAX hits are
	// considered.
	int amount = broadphase->cull_aabb(p_aabb, intersection_query_results, INTERSECTION_QUERY_MAX, intersection_query_subindex_results);
	for (int i = 0; i < amount; i++) {
		bool keep = true;
		CollisionObject2DSW *obj = intersection_query_results[i];
		if (obj == p_body || obj->get_type() == CollisionObject2DSW::TYPE_AREA) {
			keep = false;
		} else {
			Body2DSW *other = static_cast<Body2DSW *>(obj);
			// Exceptions are looked up in both directions, so either body can opt out of the
			// other. The mask test is left to the other body, with the moving one as its argument.
			if (!other->test_collision_mask(p_body) || other->has_exception(p_body->get_self()) || p_body->has_exception(other->get_self()) ||
					other->is_shape_set_as_disabled(intersection_query_subindex_results[i])) {
				keep = false;
			}
		}
		if (!keep) {
			// A rejected entry trades places with the last one and the index steps back, so the
			// entry moved in is examined too. With four hits and entry 1 rejected, entry 3 moves
			// into slot 1, the count becomes 3 and slot 1 is tested again. Both arrays must be
			// swapped together.
			if (i < amount - 1) {
				SWAP(intersection_query_results[i], intersection_query_results[amount - 1]);
				SWAP(intersection_query_subindex_results[i], intersection_query_subindex_results[amount - 1]);
			}
			amount--;
			i--;
		}
	}
	return amount;
}

// Works in three phases that build on each other: recovery moves the start out of overlaps, the
// sweep finds how far the motion can go from there, and the rest phase looks for the contact to
// report. The body itself is not moved; the outcome goes into r_result, which may be null. The
// return value depends on whether the rest phase found a contact.
bool Space2DSW::test_body_motion(Body2DSW *p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia, real_t p_margin,
		Physics2DServer::MotionResult *r_result, bool p_exclude_raycast_shapes) {
	// The paths without a contact do not write these two again, so they are cleared first and a
	// result reused by the caller cannot show an earlier collider.
	if (r_result) {
		r_result->collider_id = 0;
		r_result->collider_shape = 0;
	}

	Rect2 body_aabb;
	bool shapes_found = false;
	for (int i = 0; i < p_body->get_shape_count(); i++) {
		if (!is_usable_shape(p_body, i, p_exclude_raycast_shapes)) {
			continue;
		}
		if (!shapes_found) {
			body_aabb = p_body->get_shape_aabb(i);
			shapes_found = true;
		} else {
			body_aabb = body_aabb.merge(p_body->get_shape_aabb(i));
		}
	}
	if (!shapes_found) {
		if (r_result) {
			*r_result = Physics2DServer::MotionResult();
			r_result->motion = p_motion;
		}
		return false;
	}

	// From where the space has the body to where the test starts.
	body_aabb = p_from.xform(p_body->get_inv_transform().xform(body_aabb));
	// Recovery and rest accept contacts within a margin, so the box must reach that far or the
	// cull would drop shapes that still matter.
	body_aabb = body_aabb.grow(p_margin);

	Transform2D body_transform = p_from;
	// Without motion nothing is swept, so recovery must not push beyond the shape.
	const real_t motion_length = p_motion.length();
	const real_t recovery_margin = MIN(p_margin, MAX(real_t(0), motion_length - real_t(CMP_EPSILON)));
	// Without a direct body state there is no step to read. Zero then makes the allowance for
	// moving platforms vanish.
	const real_t last_step = direct_body_state ? direct_body_state->step : 0;

	ExcludedShapeSW excluded_shape_pairs[MAX_EXCLUDED_SHAPE_PAIRS];
	int excluded_shape_pair_count = 0;

	{
		// Recovery: push the body out of whatever it overlaps, a fraction at a time.
		const int max_results = 32;
		int recover_attempts = 4;
		Vector2 sr[max_results * 2];

		do {
			ContactCollector2DSW cbk;
			cbk.max = max_results;
			cbk.ptr = sr;
			excluded_shape_pair_count = 0; // only the last round's exclusions count

			bool collided = false;
			int amount = _cull_aabb_for_body(p_body, body_aabb);

			for (int j = 0; j < p_body->get_shape_count(); j++) {
				if (!is_usable_shape(p_body, j, p_exclude_raycast_shapes)) {
					continue;
				}
				Shape2DSW *body_shape = p_body->get_shape(j);
				// Built from body_transform, which changes after each round, and not from the
				// transform stored in the body.
				Transform2D body_shape_xform = body_transform * p_body->get_shape_transform(j);

				for (int i = 0; i < amount; i++) {
					const CollisionObject2DSW *col_obj = intersection_query_results[i];
					if (p_infinite_inertia && yields_to_infinite_inertia(col_obj)) {
						continue;
					}
					int shape_idx = intersection_query_subindex_results[i];
					Transform2D col_obj_shape_xform = col_obj->get_transform() * col_obj->get_shape_transform(shape_idx);

					if (col_obj->is_shape_set_as_one_way_collision(shape_idx)) {
						// The platform's local y axis, in world space, is the direction in which
						// it is solid. It is normalized because a scaled shape would otherwise
						// distort the depth comparison.
						cbk.valid_dir = col_obj_shape_xform.get_axis(1).normalized();
						// Never less than the margin, or a body resting on the platform would fall through.
						cbk.valid_depth = MAX(col_obj->get_shape_one_way_collision_margin(shape_idx), p_margin);
						cbk.invalid_by_dir = 0;
						if (col_obj->get_type() == CollisionObject2DSW::TYPE_BODY) {
							const Body2DSW *b = static_cast<const Body2DSW *>(col_obj);
							if (b->get_mode() == Physics2DServer::BODY_MODE_KINEMATIC || b->get_mode() == Physics2DServer::BODY_MODE_RIGID) {
								// A moving platform may have come this far into the body within one step.
								Vector2 lv = b->get_linear_velocity();
								Vector2 platform_motion = lv * last_step;
								real_t platform_motion_len = platform_motion.length();
								platform_motion.normalize();
								// Only movement against valid_dir extends the depth. With
								// valid_dir (0, 1), a velocity of (0, -120) and a step of 0.02,
								// the platform moved 2.4 units and the dot product is 1, so 2.4 is
								// added. A platform moving sideways or along valid_dir adds
								// nothing, since the product is clamped at zero.
								cbk.valid_depth += platform_motion_len * MAX(platform_motion.dot(-cbk.valid_dir), real_t(0));
							}
						}
					} else {
						// The collector is shared by all pairs of the round, so the settings of a
						// one-way shape must be cleared before an ordinary shape is solved.
						cbk.valid_dir = Vector2();
						cbk.valid_depth = 0;
						cbk.invalid_by_dir = 0;
					}

					// The counter runs on across pairs, so only its growth during this solve shows
					// whether this pair yielded an accepted contact. The solver may report an
					// overlap whose contacts were all refused because of their direction.
					int current_passed = cbk.passed;
					bool did_collide = false;
					Shape2DSW *against_shape = col_obj->get_shape(shape_idx);
					if (CollisionSolver2DSW::solve(body_shape, body_shape_xform, Vector2(), against_shape, col_obj_shape_xform, Vector2(),
								ContactCollector2DSW::callback, &cbk, nullptr, recovery_margin)) {
						did_collide = cbk.passed > current_passed;
					}
					if (!did_collide && cbk.invalid_by_dir > 0) {
						// Touched only from the side a one-way shape lets through.
						if (excluded_shape_pair_count < MAX_EXCLUDED_SHAPE_PAIRS) {
							excluded_shape_pairs[excluded_shape_pair_count++] = { body_shape, col_obj, shape_idx };
						}
					}
					if (did_collide) {
						collided = true;
					}
				}
			}

			if (!collided) {
				break;
			}

			Vector2 recover_motion;
			for (int i = 0; i < cbk.amount; i++) {
				// Each contact contributes 0.4 of its depth, so that several contacts with the
				// same surface do not throw the body far out. A single contact of depth 10 moves
				// it by 4, then 2.4, 1.44 and 0.864, which leaves about 1.3 after the four rounds.
				recover_motion += (sr[i * 2 + 1] - sr[i * 2 + 0]) * 0.4;
			}
			// Contacts that cancel out, as between two opposite walls, give no direction to move
			// in, and further rounds would repeat the same result.
			if (recover_motion == Vector2()) {
				break;
			}
			body_transform.elements[2] += recover_motion;
			// The box follows the body so that the next round, the sweep and the rest phase cull
			// around the recovered position.
			body_aabb.position += recover_motion;
			recover_attempts--;
		} while (recover_attempts);
	}

	real_t safe = 1.0;
	real_t unsafe = 1.0;
	int best_shape = -1;

	{
		// Sweep: the fraction of the motion each shape can travel, by bisection.
		Rect2 motion_aabb = body_aabb;
		// Merging the boxes at both ends of the motion covers the whole straight path. A box from
		// x = 0 to 10 moved by 20 gives a query from 0 to 30.
		motion_aabb.position += p_motion;
		motion_aabb = motion_aabb.merge(body_aabb);
		int amount = _cull_aabb_for_body(p_body, motion_aabb);
		const Vector2 mnormal = p_motion.normalized();

		for (int body_shape_idx = 0; body_shape_idx < p_body->get_shape_count(); body_shape_idx++) {
			if (!is_usable_shape(p_body, body_shape_idx, p_exclude_raycast_shapes)) {
				continue;
			}
			Shape2DSW *body_shape = p_body->get_shape(body_shape_idx);
			Transform2D body_shape_xform = body_transform * p_body->get_shape_transform(body_shape_idx);

			bool stuck = false;
			real_t best_safe = 1;
			real_t best_unsafe = 1;

			for (int i = 0; i < amount; i++) {
				const CollisionObject2DSW *col_obj = intersection_query_results[i];
				if (p_infinite_inertia && yields_to_infinite_inertia(col_obj)) {
					continue;
				}
				int col_shape_idx = intersection_query_subindex_results[i];
				Shape2DSW *against_shape = col_obj->get_shape(col_shape_idx);
				if (is_excluded(excluded_shape_pairs, excluded_shape_pair_count, body_shape, col_obj, col_shape_idx)) {
					continue;
				}
				Transform2D col_obj_shape_xform = col_obj->get_transform() * col_obj->get_shape_transform(col_shape_idx);

				// The order of these checks saves work: one solve over the full motion discards
				// shapes that are never met, and the next finds those already overlapped at the
				// start, so the bisection runs only for shapes first met on the way.
				if (!CollisionSolver2DSW::solve(body_shape, body_shape_xform, p_motion, against_shape, col_obj_shape_xform, Vector2(), nullptr,
							nullptr, nullptr, 0)) {
					continue; // not in the way at all
				}
				if (CollisionSolver2DSW::solve(body_shape, body_shape_xform, Vector2(), against_shape, col_obj_shape_xform, Vector2(), nullptr,
							nullptr, nullptr, 0)) {
					if (col_obj->is_shape_set_as_one_way_collision(col_shape_idx)) {
						continue; // inside a one-way shape: it does not hold the body
					}
					// Still overlapping a solid shape after recovery means that no part of the
					// motion is possible, so the remaining candidates need no test.
					stuck = true;
					break;
				}

				real_t low = 0;
				real_t hi = 1;
				// Keeps low free and hi blocked while halving the gap, so eight steps narrow it to
				// 1/256 of the motion. For an obstacle met at 0.3, the tries at 0.5, 0.25, 0.375
				// and so on end with low 0.296875 and hi 0.30078125. On a motion of 100 units that
				// is a gap of about 0.4 units.
				for (int k = 0; k < 8; k++) {
					real_t ofs = (low + hi) * 0.5;
					// Priming with the motion direction rejects most steps at the first axis.
					Vector2 sep = mnormal;
					bool collided = CollisionSolver2DSW::solve(body_shape, body_shape_xform, p_motion * ofs, against_shape, col_obj_shape_xform,
							Vector2(), nullptr, nullptr, &sep, 0);
					if (collided) {
						hi = ofs;
					} else {
						low = ofs;
					}
				}

				if (col_obj->is_shape_set_as_one_way_collision(col_shape_idx)) {
					// A one-way shape stops the body only when met from its solid side.
					Vector2 cd[2];
					ContactCollector2DSW cbk;
					cbk.max = 1;
					cbk.ptr = cd;
					cbk.valid_dir = col_obj_shape_xform.get_axis(1).normalized();
					// A depth this large in effect lifts the depth limit, so the direction of the
					// contact decides. If no contact is collected, the shape is skipped and does
					// not shorten the motion.
					cbk.valid_depth = 10e20;
					Vector2 sep = mnormal;
					bool collided = CollisionSolver2DSW::solve(body_shape, body_shape_xform, p_motion * (hi + contact_max_allowed_penetration),
							against_shape, col_obj_shape_xform, Vector2(), ContactCollector2DSW::callback, &cbk, &sep, 0);
					if (!collided || cbk.amount == 0) {
						continue;
					}
				}

				// low and hi are taken as a pair from the nearest obstacle, because unsafe must
				// belong to the same hit as safe.
				if (low < best_safe) {
					best_safe = low;
					best_unsafe = hi;
				}
			}

			if (stuck) {
				// With both fractions at zero, the rest phase examines the recovered start
				// position, for this shape alone.
				safe = 0;
				unsafe = 0;
				best_shape = body_shape_idx;
				break;
			}
			// The exact comparison works because a bisected low is at most 255/256, so 1 can only
			// be the untouched initial value.
			if (best_safe == 1.0) {
				continue;
			}
			if (best_safe < safe) {
				safe = best_safe;
				unsafe = best_unsafe;
				best_shape = body_shape_idx;
			}
		}
	}

	bool collided = false;
	if (safe >= 1) {
		best_shape = -1;
	}

	{
		// Rest: the deepest contact at the first unsafe position.
		Transform2D ugt = body_transform;
		// The unsafe fraction is used because the body still overlaps the obstacle there. At the
		// safe one it would stop just short and might give no contact to report.
		ugt.elements[2] += p_motion * unsafe;

		RestCollector2DSW rcd;
		rcd.min_allowed_depth = test_motion_min_contact_depth;

		// When the sweep was blocked, only the blocking shape is examined, so the reported contact
		// belongs to what stopped the body. When it was not, all usable shapes are tried at the
		// end of the motion, where the body may still touch something within the margin.
		const int from_shape = best_shape != -1 ? best_shape : 0;
		const int to_shape = best_shape != -1 ? best_shape + 1 : p_body->get_shape_count();

		Rect2 rest_aabb = body_aabb;
		rest_aabb.position += p_motion * unsafe;
		int amount = -1; // culled once, for the first shape tested

		for (int j = from_shape; j < to_shape; j++) {
			if (!is_usable_shape(p_body, j, p_exclude_raycast_shapes)) {
				continue;
			}
			Transform2D body_shape_xform = ugt * p_body->get_shape_transform(j);
			Shape2DSW *body_shape = p_body->get_shape(j);
			if (amount < 0) {
				amount = _cull_aabb_for_body(p_body, rest_aabb);
			}

			for (int i = 0; i < amount; i++) {
				const CollisionObject2DSW *col_obj = intersection_query_results[i];
				if (p_infinite_inertia && yields_to_infinite_inertia(col_obj)) {
					continue;
				}
				int shape_idx = intersection_query_subindex_results[i];
				// Shapes passed from their open side during recovery are left out here too;
				// otherwise the body would be reported as hitting a platform that it is moving
				// through.
				if (is_excluded(excluded_shape_pairs, excluded_shape_pair_count, body_shape, col_obj, shape_idx)) {
					continue;
				}
				Transform2D col_obj_shape_xform = col_obj->get_transform() * col_obj->get_shape_transform(shape_idx);
				if (col_obj->is_shape_set_as_one_way_collision(shape_idx)) {
					rcd.valid_dir = col_obj_shape_xform.get_axis(1).normalized();
					rcd.valid_depth = 10e20;
				} else {
					rcd.valid_dir = Vector2();
					rcd.valid_depth = 0;
				}
				// The collector gets the current pair before the solve so that it can keep the
				// owner along with the best contact.
				rcd.object = col_obj;
				rcd.shape = shape_idx;
				rcd.local_shape = j;
				CollisionSolver2DSW::solve(body_shape, body_shape_xform, Vector2(), col_obj->get_shape(shape_idx), col_obj_shape_xform, Vector2(),
						RestCollector2DSW::callback, &rcd, nullptr, p_margin);
			}
		}

		if (rcd.best_len != 0) {
			if (r_result) {
				r_result->collider = rcd.best_object->get_self();
				r_result->collider_id = rcd.best_object->get_instance_id();
				r_result->collider_shape = rcd.best_shape;
				r_result->collision_local_shape = rcd.best_local_shape;
				r_result->collision_normal = rcd.best_normal;
				r_result->collision_point = rcd.best_contact;
				r_result->collider_metadata = rcd.best_object->get_shape_metadata(rcd.best_shape);

				// The cast holds because _cull_aabb_for_body removes areas, which leaves bodies as
				// the only possible colliders.
				const Body2DSW *body = static_cast<const Body2DSW *>(rcd.best_object);
				Vector2 rel_vec = r_result->collision_point - body->get_transform().get_origin();
				// Velocity of the collider at the contact point: its linear velocity plus the part
				// due to its spin. A spin of 2 with the contact at (3, 0) from the origin adds (0,
				// 6).
				r_result->collider_velocity =
						Vector2(-body->get_angular_velocity() * rel_vec.y, body->get_angular_velocity() * rel_vec.x) + body->get_linear_velocity();

				r_result->motion = safe * p_motion;
				r_result->remainder = p_motion - safe * p_motion;
				// The recovery shift counts as motion but is not taken from the remainder. For a
				// motion of (10, 0), a safe fraction of 0.25 and a recovery of (0, -1), the motion
				// is (2.5, -1) and the remainder is (7.5, 0).
				r_result->motion += (body_transform.elements[2] - p_from.elements[2]);
			}
			collided = true;
		}
	}

	if (!collided && r_result) {
		r_result->motion = p_motion;
		r_result->remainder = Vector2();
		r_result->motion += (body_transform.elements[2] - p_from.elements[2]);
	}
	return collided;
}

// Pushes the body out along its ray shapes alone, in up to four rounds like the recovery in
// test_body_motion. The return value is the number of leading entries in r_results that are valid,
// at most p_result_max, with one entry per ray shape. The shift goes to r_recover_motion, and the
// body is not moved.
int Space2DSW::test_body_ray_separation(Body2DSW *p_body, const Transform2D &p_transform, bool p_infinite_inertia, Vector2 &r_recover_motion,
		Physics2DServer::SeparationResult *r_results, int p_result_max, real_t p_margin) {
	Rect2 body_aabb;
	bool shapes_found = false;
	for (int i = 0; i < p_body->get_shape_count(); i++) {
		if (p_body->is_shape_set_as_disabled(i) || p_body->get_shape(i)->get_type() != Physics2DServer::SHAPE_RAY) {
			continue;
		}
		if (!shapes_found) {
			body_aabb = p_body->get_shape_aabb(i);
			shapes_found = true;
		} else {
			body_aabb = body_aabb.merge(p_body->get_shape_aabb(i));
		}
	}
	if (!shapes_found) {
		return 0;
	}

	body_aabb = p_transform.xform(p_body->get_inv_transform().xform(body_aabb));
	body_aabb = body_aabb.grow(p_margin);

	Transform2D body_transform = p_transform;
	// Zero depth marks an entry without a contact: the first real contact then beats it, and the
	// clean-up at the end recognises entries that were never filled.
	for (int i = 0; i < p_result_max; i++) {
		r_results[i].collision_depth = 0;
	}

	int rays_found = 0;
	{
		const int max_results = 32;
		int recover_attempts = 4;
		Vector2 sr[max_results * 2];
		ContactCollector2DSW cbk;
		cbk.max = max_results;

		do {
			Vector2 recover_motion;
			bool collided = false;
			int amount = _cull_aabb_for_body(p_body, body_aabb);

			for (int j = 0; j < p_body->get_shape_count(); j++) {
				if (p_body->is_shape_set_as_disabled(j)) {
					continue;
				}
				Shape2DSW *body_shape = p_body->get_shape(j);
				if (body_shape->get_type() != Physics2DServer::SHAPE_RAY) {
					continue;
				}
				Transform2D body_shape_xform = body_transform * p_body->get_shape_transform(j);

				for (int i = 0; i < amount; i++) {
					const CollisionObject2DSW *col_obj = intersection_query_results[i];
					if (p_infinite_inertia && yields_to_infinite_inertia(col_obj)) {
						continue;
					}
					int shape_idx = intersection_query_subindex_results[i];

					// The collector is emptied for each pair because its contacts are used up
					// right after the solve, whereas test_body_motion gathers those of a whole
					// round.
					cbk.amount = 0;
					cbk.passed = 0;
					cbk.ptr = sr;
					cbk.invalid_by_dir = 0;
					if (!CollisionSolver2DSW::solve(body_shape, body_shape_xform, Vector2(), col_obj->get_shape(shape_idx),
								col_obj->get_transform() * col_obj->get_shape_transform(shape_idx), Vector2(), ContactCollector2DSW::callback, &cbk,
								nullptr, p_margin)) {
						continue;
					}
					if (cbk.amount > 0) {
						collided = true;
					}

					// One entry per ray shape.
					int ray_index = -1;
					// Entries outlive a round, so a ray that hits again in a later round, or hits
					// a second object, must find its old slot instead of taking a new one.
					for (int k = 0; k < rays_found; k++) {
						if (r_results[k].collision_local_shape == j) {
							ray_index = k;
						}
					}
					if (ray_index == -1 && rays_found < p_result_max) {
						ray_index = rays_found++;
						r_results[ray_index].collision_local_shape = j;
					}
					if (ray_index == -1) {
						continue; // no room: this ray's contacts count for nothing
					}

					Physics2DServer::SeparationResult &result = r_results[ray_index];
					for (int k = 0; k < cbk.amount; k++) {
						Vector2 a = sr[k * 2 + 0];
						Vector2 b = sr[k * 2 + 1];
						recover_motion += (b - a) * 0.4;
						real_t depth = (a - b).length();
						// The depth is compared across all rounds and objects, so an entry
						// describes the deepest contact its ray ever had, not the state after
						// recovery. On a tie the earlier contact stays.
						if (depth > result.collision_depth) {
							result.collision_depth = depth;
							result.collision_point = b;
							result.collision_normal = (b - a).normalized();
							result.collision_local_shape = j;
							result.collider_shape = shape_idx;
							result.collider = col_obj->get_self();
							result.collider_id = col_obj->get_instance_id();
							result.collider_metadata = col_obj->get_shape_metadata(shape_idx);
							if (col_obj->get_type() == CollisionObject2DSW::TYPE_BODY) {
								const Body2DSW *body = static_cast<const Body2DSW *>(col_obj);
								Vector2 rel_vec = b - body->get_transform().get_origin();
								result.collider_velocity = Vector2(-body->get_angular_velocity() * rel_vec.y, body->get_angular_velocity() * rel_vec.x) +
										body->get_linear_velocity();
							}
						}
					}
				}
			}

			if (!collided || recover_motion == Vector2()) {
				break;
			}
			body_transform.elements[2] += recover_motion;
			body_aabb.position += recover_motion;
			recover_attempts--;
		} while (recover_attempts);
	}

	// Rays that found nothing deeper than zero are no result.
	for (int i = 0; i < rays_found; i++) {
		// The empty entry is swapped behind the valid ones and the slot is tested again. Depths
		// [0, 5, 0] first shrink to two entries, then the 5 moves to the front, and 1 is returned.
		if (r_results[i].collision_depth == 0) {
			rays_found--;
			SWAP(r_results[i], r_results[rays_found]);
			i--;
		}
	}

	r_recover_motion = body_transform.elements[2] - p_transform.elements[2];
	return rays_found;
}

// --- life -----------------------------------------------------------------------------

Space2DSW::Space2DSW() {
	// The project settings supply the starting values when the space is created; set_param can
	// replace them for this space later. The angular default is given in degrees and converted to
	// radians.
	body_linear_velocity_sleep_threshold = GLOBAL_DEF("physics/2d/sleep_threshold_linear", 2.0);
	body_angular_velocity_sleep_threshold = GLOBAL_DEF("physics/2d/sleep_threshold_angular", Math::deg2rad(8.0));
	body_time_to_sleep = GLOBAL_DEF("physics/2d/time_before_sleep", 0.5);
	ProjectSettings::get_singleton()->set_custom_property_info("physics/2d/time_before_sleep",
			PropertyInfo(Variant::REAL, "physics/2d/time_before_sleep", PROPERTY_HINT_RANGE, "0,5,0.01,or_greater"));

	broadphase = BroadPhase2DHashGrid::_create();
	// The space passes itself as the callback argument, which the static callbacks cast back to
	// reach the pair count. It must therefore stay at the same address for as long as the
	// broadphase can call them.
	broadphase->set_pair_callback(_broadphase_pair, this);
	broadphase->set_unpair_callback(_broadphase_unpair, this);

	direct_access = memnew(Physics2DDirectSpaceStateSW);
	direct_access->space = this;
}

// Releases the two helpers set up by the constructor. Bodies and areas are held by pointer and are
// not freed here.
Space2DSW::~Space2DSW() {
	delete broadphase;
	memdelete(direct_access);
}
