// Narrow-phase dispatch and the solvers for lines, rays and concave polygons.
#include "servers/physics_2d/collision_solver_2d_sw.h"

#include "servers/physics_2d/collision_solver_2d_sat.h"

// Picks a solver for a pair of shapes and turns their overlap into pairs of contact points.
// Control enters at solve, which sorts the pair by type so that a line, a ray or a concave shape
// sits in a known place, then hands over to one routine. Convex pairs go straight to the
// separating-axis test, while a concave shape is first culled to the pieces near the other shape,
// which are then tested one by one through _concave_callback. With a null result callback the
// answer is only yes or no. The routines keep no state of their own between calls.
bool CollisionSolver2DSW::solve_static_line(const Shape2DSW *p_shape_A, const Transform2D &p_transform_A, const Shape2DSW *p_shape_B,
		const Transform2D &p_transform_B, CallbackResult p_result_callback, void *p_userdata, bool p_swap_result) {
	const LineShape2DSW *line = static_cast<const LineShape2DSW *>(p_shape_A);
	if (p_shape_B->get_type() == Physics2DServer::SHAPE_LINE) {
		return false;
	}

	// Normalized again because a scaled transform would otherwise stretch n, and pd - d below
	// would no longer be a distance.
	Vector2 n = p_transform_A.basis_xform(line->get_normal()).normalized();
	Vector2 p = p_transform_A.xform(line->get_normal() * line->get_d());
	real_t d = n.dot(p);

	Vector2 supports[MAX_SUPPORTS_2D];
	int support_count = 0;
	// The points of B furthest against the normal are the ones deepest behind the line, so
	// supports are asked for along -n, turned into B's frame.
	p_shape_B->get_supports(p_transform_B.basis_xform_inv(-n).normalized(), supports, support_count);

	bool found = false;
	for (int i = 0; i < support_count; i++) {
		supports[i] = p_transform_B.xform(supports[i]);
		real_t pd = n.dot(supports[i]);
		// A point exactly on the line does not count as touching.
		if (pd >= d) {
			continue;
		}
		found = true;
		// Slides the support along n back onto the line. With n = (0, -1), d = 0 and a support at
		// (5, 2), pd is -2 and the line's contact is (5, 0).
		Vector2 support_A = supports[i] - n * (pd - d);
		if (p_result_callback) {
			if (p_swap_result) {
				p_result_callback(supports[i], support_A, p_userdata);
			} else {
				p_result_callback(support_A, supports[i], p_userdata);
			}
		}
	}
	return found;
}

// Treats the ray as a segment from A's origin along its local y axis and intersects it with B in
// B's own frame. The contact pair is the ray's tip and the point where it enters B.
bool CollisionSolver2DSW::solve_raycast(const Shape2DSW *p_shape_A, const Vector2 &p_motion_A, const Transform2D &p_transform_A,
		const Shape2DSW *p_shape_B, const Transform2D &p_transform_B, CallbackResult p_result_callback, void *p_userdata,
		bool p_swap_result, Vector2 *sep_axis) {
	const RayShape2DSW *ray = static_cast<const RayShape2DSW *>(p_shape_A);
	if (p_shape_B->get_type() == Physics2DServer::SHAPE_RAY) {
		return false;
	}

	Vector2 from = p_transform_A.get_origin();
	Vector2 to = from + p_transform_A[1] * ray->get_length();
	if (p_motion_A != Vector2()) {
		// A moving ray reaches further along itself.
		Vector2 normal = (to - from).normalized();
		real_t along_motion = normal.dot(p_motion_A);
		// Motion against the ray does not shorten it: length 20 with 5 of forward motion reaches
		// 25, with 5 backward it stays 20.
		if (along_motion > 0) {
			to += normal * along_motion;
		}
	}
	// Keeps the tip in the callers' space before to is overwritten with B's local coordinates.
	Vector2 support_A = to;

	Transform2D invb = p_transform_B.affine_inverse();
	from = invb.xform(from);
	to = invb.xform(to);

	Vector2 p, n;
	if (!p_shape_B->intersect_segment(from, to, p, n)) {
		if (sep_axis) {
			*sep_axis = p_transform_A[1].normalized();
		}
		return false;
	}

	Vector2 support_B = p_transform_B.xform(p);
	if (ray->get_slips_on_slope()) {
		// A normal needs the inverse transpose to stay perpendicular under uneven scale. invb is
		// already the inverse, and basis_xform_inv applies the transpose.
		Vector2 global_n = invb.basis_xform_inv(n).normalized();
		// Keeps the depth but turns the push from the ray's direction to the surface normal: a tip
		// 3 units past the hit gives a contact 3 units from the tip along the normal.
		support_B = support_A + (support_B - support_A).length() * global_n;
	}

	if (p_result_callback) {
		if (p_swap_result) {
			p_result_callback(support_B, support_A, p_userdata);
		} else {
			p_result_callback(support_A, support_B, p_userdata);
		}
	}
	return true;
}

namespace {

// Carries the arguments of solve_concave through cull's void pointer and brings the result back in
// collided. The transforms are held by pointer, so it must not outlive that call.
struct _ConcaveCollisionInfo2D {
	const Transform2D *transform_A;
	const Shape2DSW *shape_A;
	const Transform2D *transform_B;
	Vector2 motion_A;
	Vector2 motion_B;
	real_t margin_A;
	real_t margin_B;
	CollisionSolver2DSW::CallbackResult result_callback;
	void *userdata;
	bool swap_result;
	bool collided;
	Vector2 *sep_axis;
};

bool _concave_callback(void *p_userdata, Shape2DSW *p_convex) {
	_ConcaveCollisionInfo2D &cinfo = *static_cast<_ConcaveCollisionInfo2D *>(p_userdata);
	bool collided = sat_2d_calculate_penetration(cinfo.shape_A, *cinfo.transform_A, cinfo.motion_A, p_convex, *cinfo.transform_B, Vector2(),
			cinfo.result_callback, cinfo.userdata, cinfo.swap_result, cinfo.sep_axis, cinfo.margin_A, cinfo.margin_B);
	if (!collided) {
		return false;
	}
	cinfo.collided = true;
	// Only whether they touch was asked: one segment answers it.
	return !cinfo.result_callback;
}

} // namespace

bool CollisionSolver2DSW::solve_concave(const Shape2DSW *p_shape_A, const Transform2D &p_transform_A, const Vector2 &p_motion_A,
		const Shape2DSW *p_shape_B, const Transform2D &p_transform_B, const Vector2 &p_motion_B, CallbackResult p_result_callback,
		void *p_userdata, bool p_swap_result, Vector2 *sep_axis, real_t p_margin_A, real_t p_margin_B) {
	const ConcaveShape2DSW *concave_B = static_cast<const ConcaveShape2DSW *>(p_shape_B);

	_ConcaveCollisionInfo2D cinfo;
	cinfo.transform_A = &p_transform_A;
	cinfo.shape_A = p_shape_A;
	cinfo.transform_B = &p_transform_B;
	cinfo.motion_A = p_motion_A;
	cinfo.motion_B = p_motion_B;
	cinfo.margin_A = p_margin_A;
	cinfo.margin_B = p_margin_B;
	cinfo.result_callback = p_result_callback;
	cinfo.userdata = p_userdata;
	cinfo.swap_result = p_swap_result;
	cinfo.collided = false;
	cinfo.sep_axis = sep_axis;

	// The convex shape's box in the concave shape's frame, axis by axis. It covers
	// the whole sweep, so segments that only the motion reaches are tested too.
	Rect2 local_aabb;
	for (int i = 0; i < 2; i++) {
		// The length of B's axis is divided out twice: here to get a unit axis, and below to turn
		// distances into B's local units. With an axis of (2, 0), a span of 4 to 6 from B's origin
		// becomes 2 to 3.
		Vector2 axis(p_transform_B.elements[i]);
		real_t axis_scale = 1.0 / axis.length();
		axis *= axis_scale;

		real_t smin, smax;
		Transform2D rel_transform = p_transform_A;
		// Measures A from B's origin, so the projections need no further offset.
		rel_transform.elements[2] -= p_transform_B.get_origin();
		if (p_motion_A != Vector2()) {
			p_shape_A->project_range_castv(p_motion_A, axis, rel_transform, smin, smax);
		} else {
			p_shape_A->project_rangev(axis, rel_transform, smin, smax);
		}
		// The margin is a length in the outer space, so it is added before the rescaling.
		smin -= p_margin_A;
		smax += p_margin_A;
		smin *= axis_scale;
		smax *= axis_scale;

		local_aabb.position[i] = smin;
		local_aabb.size[i] = smax - smin;
	}

	concave_B->cull(local_aabb, _concave_callback, &cinfo);
	return cinfo.collided;
}

bool CollisionSolver2DSW::solve(const Shape2DSW *p_shape_A, const Transform2D &p_transform_A, const Vector2 &p_motion_A,
		const Shape2DSW *p_shape_B, const Transform2D &p_transform_B, const Vector2 &p_motion_B, CallbackResult p_result_callback,
		void *p_userdata, Vector2 *sep_axis, real_t p_margin_A, real_t p_margin_B) {
	Physics2DServer::ShapeType type_A = p_shape_A->get_type();
	Physics2DServer::ShapeType type_B = p_shape_B->get_type();
	bool concave_A = p_shape_A->is_concave();
	bool concave_B = p_shape_B->is_concave();
	real_t margin_A = p_margin_A;
	real_t margin_B = p_margin_B;

	bool swap = false;
	// Only the types, flags and margins change places. Shapes, transforms and motions stay as
	// given, so each branch below must pass them in the right order itself. The sorting relies on
	// lines and rays having the lowest type values and concave shapes coming after the convex
	// ones.
	if (type_A > type_B) {
		SWAP(type_A, type_B);
		SWAP(concave_A, concave_B);
		SWAP(margin_A, margin_B);
		swap = true;
	}

	if (type_A == Physics2DServer::SHAPE_LINE) {
		if (type_B == Physics2DServer::SHAPE_LINE || type_B == Physics2DServer::SHAPE_RAY) {
			return false;
		}
		// The solver wants the line first; passing true makes it report the points in the caller's
		// order again.
		if (swap) {
			return solve_static_line(p_shape_B, p_transform_B, p_shape_A, p_transform_A, p_result_callback, p_userdata, true);
		}
		return solve_static_line(p_shape_A, p_transform_A, p_shape_B, p_transform_B, p_result_callback, p_userdata, false);
	}

	if (type_A == Physics2DServer::SHAPE_RAY) {
		if (type_B == Physics2DServer::SHAPE_RAY) {
			return false;
		}
		if (swap) {
			return solve_raycast(p_shape_B, p_motion_B, p_transform_B, p_shape_A, p_transform_A, p_result_callback, p_userdata, true, sep_axis);
		}
		return solve_raycast(p_shape_A, p_motion_A, p_transform_A, p_shape_B, p_transform_B, p_result_callback, p_userdata, false, sep_axis);
	}

	if (concave_B) {
		if (concave_A) {
			return false;
		}
		if (!swap) {
			return solve_concave(p_shape_A, p_transform_A, p_motion_A, p_shape_B, p_transform_B, p_motion_B, p_result_callback, p_userdata,
					false, sep_axis, margin_A, margin_B);
		}
		return solve_concave(p_shape_B, p_transform_B, p_motion_B, p_shape_A, p_transform_A, p_motion_A, p_result_callback, p_userdata, true,
				sep_axis, margin_A, margin_B);
	}

	// The shapes go in unswapped here, so they need the original margins, not the sorted margin_A
	// and margin_B.
	return sat_2d_calculate_penetration(p_shape_A, p_transform_A, p_motion_A, p_shape_B, p_transform_B, p_motion_B, p_result_callback,
			p_userdata, false, sep_axis, p_margin_A, p_margin_B);
}
