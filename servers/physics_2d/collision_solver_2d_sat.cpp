// Separating-axis test. One function per pair of shape kinds names the candidate
// axes in a fixed order and stops at the first that separates; each is built
// twice: once for shapes at rest without margins (every contact pair of the
// step goes there, and the unused branches vanish), once with cast and margin
// as run-time flags for queries and motion tests. Eight builds per pair would
// be faster still for those, but not worth the code size. The deepest overlap
// found picks the contact normal; the supports along it give the contacts.
#include "servers/physics_2d/collision_solver_2d_sat.h"

namespace {

// Vector2::normalized, inline: the axis tests build several unit vectors each.
_FORCE_INLINE_ Vector2 unit(const Vector2 &p_v) {
	real_t l = p_v.x * p_v.x + p_v.y * p_v.y;
	// A zero vector is returned unchanged instead of dividing by zero; test_axis later replaces
	// such an axis.
	if (l == 0) {
		return p_v;
	}
	l = Math::sqrt(l);
	return Vector2(p_v.x / l, p_v.y / l);
}

// Carries the caller's callback and the result through one test. The axis tests read and write
// sep_axis, generate_contacts sets collided and normal, and the contact generators report through
// call. The normal has no value until generate_contacts runs.
struct _CollectorCallback2D {
	CollisionSolver2DSW::CallbackResult callback;
	void *userdata;
	// True while the internal A is the caller's B. It is toggled whenever the two sides are
	// exchanged, so two exchanges cancel out.
	bool swap;
	bool collided;
	Vector2 normal;
	// Optional cache owned by the caller: the axis that last separated the pair, or zero if there
	// is none.
	Vector2 *sep_axis;

	_FORCE_INLINE_ void call(const Vector2 &p_point_A, const Vector2 &p_point_B) {
		if (swap) {
			callback(p_point_B, p_point_A, userdata);
		} else {
			callback(p_point_A, p_point_B, userdata);
		}
	}
};

// Generators expect the side with fewer supports first; _generate_contacts_from_supports arranges
// that.
typedef void (*GenerateContactsFunc)(const Vector2 *, int, const Vector2 *, int, _CollectorCallback2D *);

void _generate_contacts_point_point(const Vector2 *p_points_A, int p_point_count_A, const Vector2 *p_points_B, int p_point_count_B,
		_CollectorCallback2D *p_collector) {
	p_collector->call(*p_points_A, *p_points_B);
}

// The projection is onto the infinite line and is not clamped to the edge's ends. For the edge
// (0,0) to (4,0) and the point (1,-2) the contact on B is (1,0).
void _generate_contacts_point_edge(const Vector2 *p_points_A, int p_point_count_A, const Vector2 *p_points_B, int p_point_count_B,
		_CollectorCallback2D *p_collector) {
	// A's point against the line through B's edge.
	Vector2 n = p_points_B[1] - p_points_B[0];
	real_t l = n.length();
	Vector2 closest_B = p_points_B[0];
	// An edge of almost no length has no usable direction, so its first point stands for the whole
	// edge.
	if (l >= 1e-10) {
		n /= l;
		closest_B = p_points_B[0] + n * n.dot(*p_points_A - p_points_B[0]);
	}
	p_collector->call(*p_points_A, closest_B);
}

// One support point in the sort: which side it came from, its index there, and its position along
// the tangent.
struct _generate_contacts_Pair {
	bool a;
	int idx;
	real_t d;
};

// Take normal (0,1), A's edge at y=1 over x 0..4 and B's at y=2 over x 3..7. The sorted keys are
// 0, 3, 4, 7, so the middle points are B's at x=3 and A's at x=4. They give the pairs (3,1)-(3,2)
// and (4,1)-(4,2), each with depth 1.
void _generate_contacts_edge_edge(const Vector2 *p_points_A, int p_point_count_A, const Vector2 *p_points_B, int p_point_count_B,
		_CollectorCallback2D *p_collector) {
	// The two middle points of the four along the tangent bound the overlap;
	// each pairs with its projection onto the other edge's plane.
	Vector2 n = p_collector->normal;
	Vector2 t = n.tangent();
	// One point fixes each edge's plane, because a support edge lies nearly at right angles to the
	// normal.
	real_t dA = n.dot(p_points_A[0]);
	real_t dB = n.dot(p_points_B[0]);

	_generate_contacts_Pair dvec[4] = {
		{ true, 0, t.dot(p_points_A[0]) },
		{ true, 1, t.dot(p_points_A[1]) },
		{ false, 0, t.dot(p_points_B[0]) },
		{ false, 1, t.dot(p_points_B[1]) },
	};
	// Insertion sort: stable, so equal keys stay in the order above.
	for (int i = 1; i < 4; i++) {
		_generate_contacts_Pair v = dvec[i];
		int j = i - 1;
		while (j >= 0 && dvec[j].d > v.d) {
			dvec[j + 1] = dvec[j];
			j--;
		}
		dvec[j + 1] = v;
	}

	for (int i = 1; i <= 2; i++) {
		Vector2 a, b;
		if (dvec[i].a) {
			a = p_points_A[dvec[i].idx];
			b = a - n * (n.dot(a) - dB);
		} else {
			b = p_points_B[dvec[i].idx];
			a = b - n * (n.dot(b) - dA);
		}
		// The normal points from B towards A, so overlapping points have A's lower along it. Pairs
		// that do not overlap by at least CMP_EPSILON are dropped, so an edge contact can yield
		// two, one or no pairs.
		if (n.dot(a) > n.dot(b) - CMP_EPSILON) {
			continue;
		}
		p_collector->call(a, b);
	}
}

// Orders the two support sets by size and picks a generator by point or edge. It may flip the
// collector's swap and normal, so neither can be assumed to keep its earlier value afterwards.
void _generate_contacts_from_supports(const Vector2 *p_points_A, int p_point_count_A, const Vector2 *p_points_B, int p_point_count_B,
		_CollectorCallback2D *p_collector) {
	if (p_point_count_A <= 0 || p_point_count_B <= 0) {
		return; // a shape with no vertices has nothing to touch with
	}
	int pointcount_B;
	int pointcount_A;
	const Vector2 *points_A;
	const Vector2 *points_B;

	// Exchanging the sides also reverses the normal, which has to keep pointing from the second
	// set towards the first, and toggles swap so that the user still gets the points in the order
	// asked for.
	if (p_point_count_A > p_point_count_B) {
		// The side with fewer supports goes first.
		p_collector->swap = !p_collector->swap;
		p_collector->normal = -p_collector->normal;
		pointcount_B = p_point_count_A;
		pointcount_A = p_point_count_B;
		points_A = p_points_B;
		points_B = p_points_A;
	} else {
		pointcount_B = p_point_count_B;
		pointcount_A = p_point_count_A;
		points_A = p_points_A;
		points_B = p_points_B;
	}

	// One support maps to row or column 0, two or more to 1. Beyond two, the edge generators read
	// only the first two points.
	const int version_A = (pointcount_A > 2 ? 2 : pointcount_A) - 1;
	const int version_B = (pointcount_B > 2 ? 2 : pointcount_B) - 1;

	// The null entry is edge against point, which the ordering above rules out: the first count is
	// at most the second.
	static const GenerateContactsFunc generate_contacts_func_table[2][2] = {
		{ _generate_contacts_point_point, _generate_contacts_point_edge },
		{ nullptr, _generate_contacts_edge_edge },
	};
	GenerateContactsFunc contacts_func = generate_contacts_func_table[version_A][version_B];
	ERR_FAIL_COND(!contacts_func);
	contacts_func(points_A, pointcount_A, points_B, pointcount_B, p_collector);
}

// Supports of a shape sweeping by p_cast, in world space: a support moving with
// the cast stretches into an edge when the cast runs along it.
template <class S>
void get_supports_transformed_cast(const S *p_shape, const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_xform,
		Vector2 *r_supports, int &r_amount) {
	// The normal is taken into the shape's own space to query supports, and the points found are
	// brought back to world space.
	p_shape->get_supports_inline(unit(p_xform.basis_xform_inv(p_normal)), r_supports, r_amount);
	for (int i = 0; i < r_amount; i++) {
		r_supports[i] = p_xform.xform(r_supports[i]);
	}

	// Compares the cosine between cast and normal with a limit. A cast at right angles to the
	// normal gives 0, the case where both ends of the sweep are equally far along the normal.
	const bool parallel = Math::abs(p_normal.dot(unit(p_cast))) < (1.0 - SUPPORT_THRESHOLD_2D);
	if (r_amount == 1) {
		if (parallel) {
			// The sweep of one point is the edge from its start to its end, so the buffer needs
			// room for a second point.
			r_amount = 2;
			r_supports[1] = r_supports[0] + p_cast;
		} else if (p_cast.dot(p_normal) > 0) {
			r_supports[0] += p_cast;
		}
	} else if (r_amount == 2) {
		if (parallel) {
			// Only the leading end is stretched, so the edge covers the whole sweep: (0,0)-(2,0)
			// with cast (3,0) becomes (0,0)-(5,0). Moving the other end would shorten or reverse
			// it.
			if ((r_supports[1] - r_supports[0]).dot(p_cast) > 0) {
				r_supports[1] += p_cast;
			} else {
				r_supports[0] += p_cast;
			}
		} else if (p_cast.dot(p_normal) > 0) {
			r_supports[0] += p_cast;
			r_supports[1] += p_cast;
		}
	}
}

// Holds the running state of one pair's test. Use it in this order: test_previous_axis, test_cast,
// then test_axis for each candidate, stopping at the first false, and generate_contacts only if
// none separated. The depth and axis it keeps are meaningful only while all tests so far have
// returned true.
template <class ShapeA, class ShapeB, bool GENERIC>
class SeparatorAxisTest2D {
	const bool castA;
	const bool castB;
	const bool withMargin;
	const ShapeA *shape_A;
	const ShapeB *shape_B;
	// Shapes and transforms are borrowed, so they must outlive this object.
	const Transform2D *transform_A;
	const Transform2D *transform_B;
	// Starts far above real overlaps so that the first overlapping axis replaces it. A best_axis
	// still at zero afterwards means no axis was tested.
	real_t best_depth = 1e15;
	Vector2 best_axis;
	_CollectorCallback2D *callback;
	real_t margin_A;
	real_t margin_B;
	Vector2 motion_A;
	Vector2 motion_B;

public:
	// GENERIC is a compile-time constant: when false, these are false whatever the members hold
	// and the branches behind them drop out. A motion or margin passed to such a build is
	// therefore ignored.
	_FORCE_INLINE_ bool cast_a() const { return GENERIC && castA; }
	_FORCE_INLINE_ bool cast_b() const { return GENERIC && castB; }
	_FORCE_INLINE_ bool with_margin() const { return GENERIC && withMargin; }

	// Shapes that were apart usually still are, along the same axis, so trying it first can end
	// the test after one projection. True means only that this axis did not separate them, or that
	// there was none to try.
	_FORCE_INLINE_ bool test_previous_axis() {
		if (callback && callback->sep_axis && *callback->sep_axis != Vector2()) {
			return test_axis(*callback->sep_axis);
		}
		return true;
	}

	// A swept shape gains sides parallel to its motion. The tangent of the motion is the normal of
	// those sides; the motion direction itself covers the ends.
	_FORCE_INLINE_ bool test_cast() {
		if (cast_a()) {
			Vector2 na = unit(motion_A);
			if (!test_axis(na) || !test_axis(na.tangent())) {
				return false;
			}
		}
		if (cast_b()) {
			Vector2 nb = unit(motion_B);
			if (!test_axis(nb) || !test_axis(nb.tangent())) {
				return false;
			}
		}
		return true;
	}

	// Returns false if the axis separates the shapes, otherwise records the overlap if it is the
	// smallest so far. Axes should have unit length, or depths from different axes could not be
	// compared.
	bool test_axis(const Vector2 &p_axis) {
		Vector2 axis = p_axis;
		if (Math::is_zero_approx(axis.x) && Math::is_zero_approx(axis.y)) {
			// A degenerate axis (coincident points) still has to be tested along something.
			axis = Vector2(0.0, 1.0);
		}

		real_t min_A, max_A, min_B, max_B;
		if (cast_a()) {
			shape_A->project_range_cast(motion_A, axis, *transform_A, min_A, max_A);
		} else {
			shape_A->project_range(axis, *transform_A, min_A, max_A);
		}
		if (cast_b()) {
			shape_B->project_range_cast(motion_B, axis, *transform_B, min_B, max_B);
		} else {
			shape_B->project_range(axis, *transform_B, min_B, max_B);
		}
		if (with_margin()) {
			min_A -= margin_A;
			max_A += margin_A;
			min_B -= margin_B;
			max_B += margin_B;
		}

		// B's range grown by half of A's, measured from A's centre.
		min_B -= (max_A - min_A) * 0.5;
		max_B += (max_A - min_A) * 0.5;
		real_t dmin = min_B - (min_A + max_A) * 0.5;
		real_t dmax = max_B - (min_A + max_A) * 0.5;

		// Ranges that merely touch count as overlapping: with A 0..4 and B 4..9, dmin is exactly 0
		// and the axis is kept with depth 0.
		if (dmin > 0.0 || dmax < 0.0) {
			if (callback && callback->sep_axis) {
				*callback->sep_axis = axis;
			}
			return false;
		}

		dmin = Math::abs(dmin);
		// dmax is how far A must move along the axis to get clear, dmin how far against it. The
		// shorter one sets the sign, so best_axis is the direction that pushes A out of B.
		if (dmax < dmin) {
			// Strictly less, so on a tie the axis tested first wins. The order of tests in the
			// pair functions therefore influences the normal.
			if (dmax < best_depth) {
				best_depth = dmax;
				best_axis = axis;
			}
		} else if (dmin < best_depth) {
			best_depth = dmin;
			best_axis = -axis;
		}
		return true;
	}

	// Call only after all axes have passed. It turns best_axis into contacts by taking the
	// supports of A facing B and those of B facing A.
	void generate_contacts() {
		// No axis was tested, as with a circle against a polygon without points when there is no
		// cast or cached axis. That counts as no collision.
		if (best_axis == Vector2(0.0, 0.0)) {
			return;
		}
		callback->collided = true;
		if (!callback->callback) {
			return; // only whether they collide was asked
		}

		Vector2 supports_A[MAX_SUPPORTS_2D];
		int support_count_A = 0;
		if (cast_a()) {
			// best_axis points from B to A, so A's side facing B lies along -best_axis.
			get_supports_transformed_cast(shape_A, motion_A, -best_axis, *transform_A, supports_A, support_count_A);
		} else {
			shape_A->get_supports_inline(unit(transform_A->basis_xform_inv(-best_axis)), supports_A, support_count_A);
			for (int i = 0; i < support_count_A; i++) {
				supports_A[i] = transform_A->xform(supports_A[i]);
			}
		}
		// The supports come from the bare shape, so each is pushed out by its own margin to match
		// the widened ranges that test_axis used.
		if (with_margin()) {
			for (int i = 0; i < support_count_A; i++) {
				supports_A[i] += -best_axis * margin_A;
			}
		}

		Vector2 supports_B[MAX_SUPPORTS_2D];
		int support_count_B = 0;
		if (cast_b()) {
			get_supports_transformed_cast(shape_B, motion_B, best_axis, *transform_B, supports_B, support_count_B);
		} else {
			shape_B->get_supports_inline(unit(transform_B->basis_xform_inv(best_axis)), supports_B, support_count_B);
			for (int i = 0; i < support_count_B; i++) {
				supports_B[i] = transform_B->xform(supports_B[i]);
			}
		}
		if (with_margin()) {
			for (int i = 0; i < support_count_B; i++) {
				supports_B[i] += best_axis * margin_B;
			}
		}

		// Set before the call because the edge generator reads it, and the call may reverse it.
		callback->normal = best_axis;
		_generate_contacts_from_supports(supports_A, support_count_A, supports_B, support_count_B, callback);

		if (callback->sep_axis && *callback->sep_axis != Vector2()) {
			*callback->sep_axis = Vector2(); // they touch now: no axis to remember
		}
	}

	// Casts and margins are detected by exact comparison with zero. A margin on either side
	// switches both on, the other then adding 0.
	SeparatorAxisTest2D(const ShapeA *p_shape_A, const Transform2D &p_transform_a, const ShapeB *p_shape_B, const Transform2D &p_transform_b,
			_CollectorCallback2D *p_collector, const Vector2 &p_motion_A = Vector2(), const Vector2 &p_motion_B = Vector2(),
			real_t p_margin_A = 0, real_t p_margin_B = 0) :
			castA(p_motion_A != Vector2()),
			castB(p_motion_B != Vector2()),
			withMargin(p_margin_A != 0 || p_margin_B != 0),
			shape_A(p_shape_A),
			shape_B(p_shape_B),
			transform_A(&p_transform_a),
			transform_B(&p_transform_b),
			callback(p_collector),
			margin_A(p_margin_A),
			margin_B(p_margin_B),
			motion_A(p_motion_A),
			motion_B(p_motion_B) {}
};

// The axes through two points, and through them shifted by the motions.
#define TEST_POINT(m_a, m_b)                                                                 \
	((!separator.test_axis(unit((m_a) - (m_b)))) ||                                          \
			(castA && !separator.test_axis(unit((m_a) + p_motion_a - (m_b)))) ||             \
			(castB && !separator.test_axis(unit((m_a) - ((m_b) + p_motion_b)))) ||           \
			(castA && castB && !separator.test_axis(unit((m_a) + p_motion_a - ((m_b) + p_motion_b)))))

// Pair functions return nothing: a plain return means separated, and a hit shows up as collided in
// the collector.
typedef void (*CollisionFunc)(const Shape2DSW *, const Transform2D &, const Shape2DSW *, const Transform2D &, _CollectorCallback2D *p_collector,
		const Vector2 &, const Vector2 &, real_t, real_t);

#define COLLISION_FUNC_ARGS                                                                                                          \
	const Shape2DSW *p_a, const Transform2D &p_transform_a, const Shape2DSW *p_b, const Transform2D &p_transform_b,                  \
			_CollectorCallback2D *p_collector, const Vector2 &p_motion_a, const Vector2 &p_motion_b, real_t p_margin_A, real_t p_margin_B

// Opens each pair function. It casts the shapes without checking, so the table entry must match
// their real kinds, and it returns from the enclosing function if the cached axis or a cast axis
// separates. TEST_POINT relies on the names separator, castA and castB declared here.
#define SEPARATOR(m_type_a, m_type_b)                                                                                               \
	const m_type_a *shape_A = static_cast<const m_type_a *>(p_a);                                                                   \
	const m_type_b *shape_B = static_cast<const m_type_b *>(p_b);                                                                   \
	SeparatorAxisTest2D<m_type_a, m_type_b, GENERIC> separator(shape_A, p_transform_a, shape_B, p_transform_b, p_collector,         \
			p_motion_a, p_motion_b, p_margin_A, p_margin_B);                                                                       \
	const bool castA = separator.cast_a();                                                                                          \
	const bool castB = separator.cast_b();                                                                                          \
	const bool withMargin = separator.with_margin();                                                                                \
	(void)castA;                                                                                                                    \
	(void)castB;                                                                                                                    \
	(void)withMargin;                                                                                                               \
	if (!separator.test_previous_axis() || !separator.test_cast()) {                                                               \
		return;                                                                                                                     \
	}

// A capsule's two end centres in world space.
#define CAPSULE_ENDS(m_capsule, m_transform, m_top, m_bottom)                                       \
	Vector2 m_top = (m_transform).get_origin() + (m_transform).elements[1] * ((m_capsule)->get_height() * 0.5); \
	Vector2 m_bottom = (m_transform).get_origin() - (m_transform).elements[1] * ((m_capsule)->get_height() * 0.5);

template <bool GENERIC>
void _collision_segment_segment(COLLISION_FUNC_ARGS) {
	SEPARATOR(SegmentShape2DSW, SegmentShape2DSW)
	if (!separator.test_axis(shape_A->get_xformed_normal(p_transform_a)) || !separator.test_axis(shape_B->get_xformed_normal(p_transform_b))) {
		return;
	}
	if (withMargin) {
		// With margins the ends grow into circles.
		Vector2 aa = p_transform_a.xform(shape_A->get_a());
		Vector2 ab = p_transform_a.xform(shape_A->get_b());
		Vector2 ba = p_transform_b.xform(shape_B->get_a());
		Vector2 bb = p_transform_b.xform(shape_B->get_b());
		// Each pair of ends gives up to four axes when both shapes move, so this line can cost
		// sixteen projections. It comes last so that the normals can end the test first.
		if (TEST_POINT(aa, ba) || TEST_POINT(aa, bb) || TEST_POINT(ab, ba) || TEST_POINT(ab, bb)) {
			return;
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_segment_circle(COLLISION_FUNC_ARGS) {
	SEPARATOR(SegmentShape2DSW, CircleShape2DSW)
	if (!separator.test_axis(shape_A->get_xformed_normal(p_transform_a))) {
		return;
	}
	// The axes to the ends are needed even without margins. Segment (0,0)-(2,0) and a circle of
	// radius 1.25 at (2.9,1.2) overlap along the normal, as 1.2 is less than 1.25. The end (2,0)
	// is 1.5 from the centre, so its axis separates them by 0.25.
	const Vector2 centre = p_transform_b.get_origin();
	if (TEST_POINT(p_transform_a.xform(shape_A->get_a()), centre) || TEST_POINT(p_transform_a.xform(shape_A->get_b()), centre)) {
		return;
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_segment_rectangle(COLLISION_FUNC_ARGS) {
	SEPARATOR(SegmentShape2DSW, RectangleShape2DSW)
	if (!separator.test_axis(shape_A->get_xformed_normal(p_transform_a)) || !separator.test_axis(unit(p_transform_b.elements[0])) ||
			!separator.test_axis(unit(p_transform_b.elements[1]))) {
		return;
	}
	// Only with margins do corner axes matter here. The rectangle supplies one axis for each
	// segment end, so its four corners need not be tried in turn.
	if (withMargin) {
		Transform2D inv = p_transform_b.affine_inverse();
		Vector2 a = p_transform_a.xform(shape_A->get_a());
		Vector2 b = p_transform_a.xform(shape_A->get_b());
		if (!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, a)) ||
				!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, b))) {
			return;
		}
		if (castA) {
			if (!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, a + p_motion_a)) ||
					!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, b + p_motion_a))) {
				return;
			}
		}
		// Moving the rectangle by p_motion_b looks, from the rectangle, like moving the point by
		// the opposite. A motion of (3,0) turns the point (5,0) into (2,0), and the same inverse
		// transform can be reused.
		if (castB) {
			if (!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, a - p_motion_b)) ||
					!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, b - p_motion_b))) {
				return;
			}
		}
		// Both at the end of their motion: the point is shifted by A's motion relative to B's.
		if (castA && castB) {
			if (!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, a - p_motion_b + p_motion_a)) ||
					!separator.test_axis(shape_B->get_circle_axis(p_transform_b, inv, b - p_motion_b + p_motion_a))) {
				return;
			}
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_segment_capsule(COLLISION_FUNC_ARGS) {
	SEPARATOR(SegmentShape2DSW, CapsuleShape2DSW)
	if (!separator.test_axis(shape_A->get_xformed_normal(p_transform_a)) || !separator.test_axis(unit(p_transform_b.elements[0]))) {
		return;
	}
	// The capsule's sides need one axis, its local x. The round ends act as circles, hence the
	// tests between each segment end and each end centre, with or without margins.
	CAPSULE_ENDS(shape_B, p_transform_b, top, bottom)
	Vector2 a = p_transform_a.xform(shape_A->get_a());
	Vector2 b = p_transform_a.xform(shape_A->get_b());
	if (TEST_POINT(a, top) || TEST_POINT(a, bottom) || TEST_POINT(b, top) || TEST_POINT(b, bottom)) {
		return;
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_segment_convex_polygon(COLLISION_FUNC_ARGS) {
	SEPARATOR(SegmentShape2DSW, ConvexPolygonShape2DSW)
	if (!separator.test_axis(shape_A->get_xformed_normal(p_transform_a))) {
		return;
	}
	// Filled in and read only with margins, since sharp corners need no axes of their own at rest.
	Vector2 a, b;
	if (withMargin) {
		a = p_transform_a.xform(shape_A->get_a());
		b = p_transform_a.xform(shape_A->get_b());
	}
	// Each polygon edge offers its normal. With margins the point at the same index is also tested
	// against both segment ends, so one loop covers all edges and corners.
	for (int i = 0; i < shape_B->get_point_count(); i++) {
		if (!separator.test_axis(shape_B->get_xformed_segment_normal(p_transform_b, i))) {
			return;
		}
		if (withMargin) {
			Vector2 v = p_transform_b.xform(shape_B->get_point(i));
			if (TEST_POINT(a, v) || TEST_POINT(b, v)) {
				return;
			}
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_circle_circle(COLLISION_FUNC_ARGS) {
	SEPARATOR(CircleShape2DSW, CircleShape2DSW)
	if (TEST_POINT(p_transform_a.get_origin(), p_transform_b.get_origin())) {
		return;
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_circle_rectangle(COLLISION_FUNC_ARGS) {
	SEPARATOR(CircleShape2DSW, RectangleShape2DSW)
	if (!separator.test_axis(unit(p_transform_b.elements[0])) || !separator.test_axis(unit(p_transform_b.elements[1]))) {
		return;
	}
	// Needed even at rest without margins, because the circle's round side can meet a corner of
	// the rectangle.
	Transform2D binv = p_transform_b.affine_inverse();
	const Vector2 centre = p_transform_a.get_origin();
	if (!separator.test_axis(shape_B->get_circle_axis(p_transform_b, binv, centre))) {
		return;
	}
	if (castA && !separator.test_axis(shape_B->get_circle_axis(p_transform_b, binv, centre + p_motion_a))) {
		return;
	}
	// The rectangle's motion is applied in reverse to the centre, so binv stays valid.
	if (castB && !separator.test_axis(shape_B->get_circle_axis(p_transform_b, binv, centre - p_motion_b))) {
		return;
	}
	if (castA && castB && !separator.test_axis(shape_B->get_circle_axis(p_transform_b, binv, centre - p_motion_b + p_motion_a))) {
		return;
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_circle_capsule(COLLISION_FUNC_ARGS) {
	SEPARATOR(CircleShape2DSW, CapsuleShape2DSW)
	if (!separator.test_axis(unit(p_transform_b.elements[0]))) {
		return;
	}
	CAPSULE_ENDS(shape_B, p_transform_b, top, bottom)
	const Vector2 centre = p_transform_a.get_origin();
	if (TEST_POINT(centre, top) || TEST_POINT(centre, bottom)) {
		return;
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_circle_convex_polygon(COLLISION_FUNC_ARGS) {
	SEPARATOR(CircleShape2DSW, ConvexPolygonShape2DSW)
	const Vector2 centre = p_transform_a.get_origin();
	// Corner and edge axes alternate, the corner first. Since ties keep the earlier axis, changing
	// this order can change the contact normal.
	for (int i = 0; i < shape_B->get_point_count(); i++) {
		if (TEST_POINT(centre, p_transform_b.xform(shape_B->get_point(i)))) {
			return;
		}
		if (!separator.test_axis(shape_B->get_xformed_segment_normal(p_transform_b, i))) {
			return;
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_rectangle_rectangle(COLLISION_FUNC_ARGS) {
	SEPARATOR(RectangleShape2DSW, RectangleShape2DSW)
	if (!separator.test_axis(unit(p_transform_a.elements[0])) || !separator.test_axis(unit(p_transform_a.elements[1])) ||
			!separator.test_axis(unit(p_transform_b.elements[0])) || !separator.test_axis(unit(p_transform_b.elements[1]))) {
		return;
	}
	// With square corners the four side directions settle the test. Margins round the corners, so
	// an axis between the two boxes is added for each combination of start and end poses.
	if (withMargin) {
		Transform2D invA = p_transform_a.affine_inverse();
		Transform2D invB = p_transform_b.affine_inverse();
		if (!separator.test_axis(shape_A->get_box_axis(p_transform_a, invA, shape_B, p_transform_b, invB))) {
			return;
		}
		if (castA || castB) {
			// Shifted copies of both poses, with elements[2] as the origin. The box axis depends
			// on both transforms and their inverses, so the inverses are computed again for the
			// shifted poses.
			Transform2D aofs = p_transform_a;
			aofs.elements[2] += p_motion_a;
			Transform2D bofs = p_transform_b;
			bofs.elements[2] += p_motion_b;
			Transform2D aofsinv = aofs.affine_inverse();
			Transform2D bofsinv = bofs.affine_inverse();
			if (castA && !separator.test_axis(shape_A->get_box_axis(aofs, aofsinv, shape_B, p_transform_b, invB))) {
				return;
			}
			if (castB && !separator.test_axis(shape_A->get_box_axis(p_transform_a, invA, shape_B, bofs, bofsinv))) {
				return;
			}
			if (castA && castB && !separator.test_axis(shape_A->get_box_axis(aofs, aofsinv, shape_B, bofs, bofsinv))) {
				return;
			}
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_rectangle_capsule(COLLISION_FUNC_ARGS) {
	SEPARATOR(RectangleShape2DSW, CapsuleShape2DSW)
	if (!separator.test_axis(unit(p_transform_a.elements[0])) || !separator.test_axis(unit(p_transform_a.elements[1])) ||
			!separator.test_axis(unit(p_transform_b.elements[0]))) {
		return;
	}
	// Computed without regard to margins, because the capsule's ends are round anyway.
	Transform2D boxinv = p_transform_a.affine_inverse();
	for (int i = 0; i < 2; i++) {
		// The top end, then the bottom one.
		Vector2 capsule_endpoint = p_transform_b.get_origin() + p_transform_b.elements[1] * (shape_B->get_height() * (i == 0 ? 0.5 : -0.5));
		if (!separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, capsule_endpoint))) {
			return;
		}
		// The rectangle moves here, so its motion is subtracted from the capsule's end; the
		// capsule's own motion is added below.
		if (castA && !separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, capsule_endpoint - p_motion_a))) {
			return;
		}
		if (castB && !separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, capsule_endpoint + p_motion_b))) {
			return;
		}
		if (castA && castB &&
				!separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, capsule_endpoint - p_motion_a + p_motion_b))) {
			return;
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_rectangle_convex_polygon(COLLISION_FUNC_ARGS) {
	SEPARATOR(RectangleShape2DSW, ConvexPolygonShape2DSW)
	if (!separator.test_axis(unit(p_transform_a.elements[0])) || !separator.test_axis(unit(p_transform_a.elements[1]))) {
		return;
	}
	// Stays the identity without margins, when nothing reads it; this saves an inversion in the
	// resting build.
	Transform2D boxinv;
	if (withMargin) {
		boxinv = p_transform_a.affine_inverse();
	}
	for (int i = 0; i < shape_B->get_point_count(); i++) {
		if (!separator.test_axis(shape_B->get_xformed_segment_normal(p_transform_b, i))) {
			return;
		}
		if (withMargin) {
			Vector2 v = p_transform_b.xform(shape_B->get_point(i));
			if (!separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, v))) {
				return;
			}
			// As the rectangle is A here, its motion is subtracted from the polygon's point and
			// the polygon's motion added, the reverse of the signs used when the rectangle is B.
			if (castA && !separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, v - p_motion_a))) {
				return;
			}
			if (castB && !separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, v + p_motion_b))) {
				return;
			}
			if (castA && castB && !separator.test_axis(shape_A->get_circle_axis(p_transform_a, boxinv, v + p_motion_b - p_motion_a))) {
				return;
			}
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_capsule_capsule(COLLISION_FUNC_ARGS) {
	SEPARATOR(CapsuleShape2DSW, CapsuleShape2DSW)
	if (!separator.test_axis(unit(p_transform_b.elements[0])) || !separator.test_axis(unit(p_transform_a.elements[0]))) {
		return;
	}
	CAPSULE_ENDS(shape_A, p_transform_a, top_A, bottom_A)
	CAPSULE_ENDS(shape_B, p_transform_b, top_B, bottom_B)
	if (TEST_POINT(top_A, top_B) || TEST_POINT(top_A, bottom_B) || TEST_POINT(bottom_A, top_B) || TEST_POINT(bottom_A, bottom_B)) {
		return;
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_capsule_convex_polygon(COLLISION_FUNC_ARGS) {
	SEPARATOR(CapsuleShape2DSW, ConvexPolygonShape2DSW)
	if (!separator.test_axis(unit(p_transform_a.elements[0]))) {
		return;
	}
	CAPSULE_ENDS(shape_A, p_transform_a, top, bottom)
	for (int i = 0; i < shape_B->get_point_count(); i++) {
		Vector2 cpoint = p_transform_b.xform(shape_B->get_point(i));
		if (TEST_POINT(top, cpoint) || TEST_POINT(bottom, cpoint)) {
			return;
		}
		if (!separator.test_axis(shape_B->get_xformed_segment_normal(p_transform_b, i))) {
			return;
		}
	}
	separator.generate_contacts();
}

template <bool GENERIC>
void _collision_convex_polygon_convex_polygon(COLLISION_FUNC_ARGS) {
	SEPARATOR(ConvexPolygonShape2DSW, ConvexPolygonShape2DSW)
	for (int i = 0; i < shape_A->get_point_count(); i++) {
		if (!separator.test_axis(shape_A->get_xformed_segment_normal(p_transform_a, i))) {
			return;
		}
	}
	for (int i = 0; i < shape_B->get_point_count(); i++) {
		if (!separator.test_axis(shape_B->get_xformed_segment_normal(p_transform_b, i))) {
			return;
		}
	}
	// With margins each corner of A is tested against each corner of B: two polygons of 8 points
	// make 64 pairs, or up to 256 axes when both move. It therefore runs only after all the edge
	// normals have failed to separate them.
	if (withMargin) {
		for (int i = 0; i < shape_A->get_point_count(); i++) {
			Vector2 va = p_transform_a.xform(shape_A->get_point(i));
			for (int j = 0; j < shape_B->get_point_count(); j++) {
				if (TEST_POINT(va, p_transform_b.xform(shape_B->get_point(j)))) {
					return;
				}
			}
		}
	}
	separator.generate_contacts();
}

// One table for shapes at rest without margins and one for the rest, indexed by
// the kinds from segment to convex polygon; only pairs with A's kind not after
// B's are filled.
template <bool GENERIC>
struct CollisionTable {
	// Rows are A's kind and columns B's. The order must match the ShapeType values from
	// SHAPE_SEGMENT on, since the index is computed by subtraction and the pair functions cast
	// without checking.
	static constexpr CollisionFunc funcs[5][5] = {
		{ _collision_segment_segment<GENERIC>, _collision_segment_circle<GENERIC>,
				_collision_segment_rectangle<GENERIC>, _collision_segment_capsule<GENERIC>,
				_collision_segment_convex_polygon<GENERIC> },
		{ nullptr, _collision_circle_circle<GENERIC>, _collision_circle_rectangle<GENERIC>,
				_collision_circle_capsule<GENERIC>, _collision_circle_convex_polygon<GENERIC> },
		{ nullptr, nullptr, _collision_rectangle_rectangle<GENERIC>, _collision_rectangle_capsule<GENERIC>,
				_collision_rectangle_convex_polygon<GENERIC> },
		{ nullptr, nullptr, nullptr, _collision_capsule_capsule<GENERIC>,
				_collision_capsule_convex_polygon<GENERIC> },
		{ nullptr, nullptr, nullptr, nullptr, _collision_convex_polygon_convex_polygon<GENERIC> },
	};
};

// Indexed by the generic flag: 0 for shapes at rest without margins, 1 when there is a cast or a
// margin.
const CollisionFunc (*const collision_tables[2])[5] = {
	CollisionTable<false>::funcs,
	CollisionTable<true>::funcs,
};

} // namespace

// Entry point for two convex shapes; lines and concave shapes are refused with an error and false.
// Returns whether they overlap, and reports contacts through p_result_callback. With a null
// callback only the yes or no is computed. sep_axis may be null; otherwise it is both read and
// updated.
bool sat_2d_calculate_penetration(const Shape2DSW *p_shape_A, const Transform2D &p_transform_A, const Vector2 &p_motion_A,
		const Shape2DSW *p_shape_B, const Transform2D &p_transform_B, const Vector2 &p_motion_B,
		CollisionSolver2DSW::CallbackResult p_result_callback, void *p_userdata, bool p_swap, Vector2 *sep_axis, real_t p_margin_A,
		real_t p_margin_B) {
	Physics2DServer::ShapeType type_A = p_shape_A->get_type();
	ERR_FAIL_COND_V(type_A == Physics2DServer::SHAPE_LINE, false);
	ERR_FAIL_COND_V(p_shape_A->is_concave(), false);

	Physics2DServer::ShapeType type_B = p_shape_B->get_type();
	ERR_FAIL_COND_V(type_B == Physics2DServer::SHAPE_LINE, false);
	ERR_FAIL_COND_V(p_shape_B->is_concave(), false);

	_CollectorCallback2D callback;
	callback.callback = p_result_callback;
	callback.swap = p_swap;
	callback.userdata = p_userdata;
	callback.collided = false;
	callback.sep_axis = sep_axis;

	// Pointers and copies are used so that the sides can be exchanged below without copying
	// transforms.
	const Shape2DSW *A = p_shape_A;
	const Shape2DSW *B = p_shape_B;
	const Transform2D *transform_A = &p_transform_A;
	const Transform2D *transform_B = &p_transform_B;
	const Vector2 *motion_A = &p_motion_A;
	const Vector2 *motion_B = &p_motion_B;
	real_t margin_A = p_margin_A;
	real_t margin_B = p_margin_B;

	// The tables hold only pairs whose first kind is not after the second. Everything belonging to
	// a side moves with it, and toggling swap makes the contacts come back in the caller's order:
	// a polygon against a circle runs as circle against polygon, yet the polygon's point is still
	// reported first.
	if (type_A > type_B) {
		SWAP(A, B);
		SWAP(transform_A, transform_B);
		SWAP(type_A, type_B);
		SWAP(motion_A, motion_B);
		SWAP(margin_A, margin_B);
		callback.swap = !callback.swap;
	}

	CollisionFunc collision_func = nullptr;
	const int index_A = int(type_A) - int(Physics2DServer::SHAPE_SEGMENT);
	const int index_B = int(type_B) - int(Physics2DServer::SHAPE_SEGMENT);
	// Guards the table lookup: kinds outside the five from segment to convex polygon leave
	// collision_func null and end in the error below.
	if (index_A >= 0 && index_B >= 0 && index_A < 5 && index_B < 5) {
		// Must cover each cast and margin that the separator looks at, because table 0 ignores
		// them. One non-zero value on either side is enough to need table 1.
		const bool generic = *motion_A != Vector2() || *motion_B != Vector2() || margin_A != 0 || margin_B != 0;
		collision_func = collision_tables[generic ? 1 : 0][index_A][index_B];
	}
	ERR_FAIL_COND_V(!collision_func, false);

	// The same callback object carries the results out, and sep_axis is updated through it even
	// when the shapes turn out to be apart.
	collision_func(A, *transform_A, B, *transform_B, &callback, *motion_A, *motion_B, margin_A, margin_B);
	return callback.collided;
}
