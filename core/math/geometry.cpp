// Geometry: closest points, intersection tests, hulls, clipping, plane sets, atlas packing.
// Routines that scripts reach take any numbers: degenerate input gives "no hit" or an
// empty result, and sizes are checked before anything is allocated from them.
#include "core/math/geometry.h"

#include "core/error_macros.h"
#include "core/math/triangulate.h"

#include <algorithm>

namespace {

// Projects the point onto the segment's unit direction, so `d` is a distance from the first end.
// For the segment (0, 0)-(10, 0), the point (3, 4) gives d = 3 and (3, 0). The point (12, 5) gives
// d = 12: capped, that is the end (10, 0); uncapped, it is (12, 0) on the line beyond it.
template <class V>
V closest_point_on_segment(const V &p_point, const V *p_segment, bool p_capped) {
	V p = p_point - p_segment[0];
	V n = p_segment[1] - p_segment[0];
	real_t l2 = n.length_squared();
	// Compares a squared length, so the limit is a length of 1e-10. It has to stand before the
	// division by `l`.
	if (l2 < 1e-20f) {
		return p_segment[0]; // Both ends (almost) the same.
	}
	real_t l = Math::sqrt(l2);
	n /= l;
	real_t d = n.dot(p);
	if (p_capped) {
		if (d <= 0.0f) {
			return p_segment[0];
		}
		if (d >= l) {
			return p_segment[1];
		}
	}
	return p_segment[0] + n * d;
}

// Closest points of two segments, the usual clamped solution of the 2x2 normal equations.
template <class V>
real_t closest_points_between_segments(const V &p_p1, const V &p_q1, const V &p_p2, const V &p_q2, V &r_c1, V &r_c2) {
	// With points p1 + d1 * s and p2 + d2 * t, the dot products below are the coefficients of the
	// two equations that minimise their distance. `a` and `e` are squared lengths, so the
	// comparisons with eps are on squared lengths too.
	V d1 = p_q1 - p_p1;
	V d2 = p_q2 - p_p2;
	V r = p_p1 - p_p2;
	real_t a = d1.dot(d1);
	real_t e = d2.dot(d2);
	real_t f = d2.dot(r);
	real_t s, t;
	const real_t eps = real_t(CMP_EPSILON);

	if (a <= eps && e <= eps) {
		s = t = 0; // Both are points.
	} else if (a <= eps) {
		s = 0;
		t = CLAMP(f / e, real_t(0), real_t(1));
	} else {
		real_t c = d1.dot(r);
		if (e <= eps) {
			t = 0;
			s = CLAMP(-c / a, real_t(0), real_t(1));
		} else {
			real_t b = d1.dot(d2);
			// Equals a * e * sin^2 of the angle between the segments, so it falls to zero when
			// they are parallel and the system has no single solution.
			real_t denom = a * e - b * b;
			// Parallel segments: any s works, 0 is picked.
			s = denom != 0 ? CLAMP((b * f - c * e) / denom, real_t(0), real_t(1)) : 0;
			// The best t for the chosen s. If it falls outside [0, 1] it is clamped, and s has to
			// be solved again for that end. For (0, 0)-(10, 0) and (5, 1)-(5, 4), s is 0.5 and t
			// is -1/3; t becomes 0, s is again 50 / 100 = 0.5, and the points are (5, 0) and (5,
			// 1).
			t = (b * s + f) / e;
			if (t < 0) {
				t = 0;
				s = CLAMP(-c / a, real_t(0), real_t(1));
			} else if (t > 1) {
				t = 1;
				s = CLAMP((b - c) / a, real_t(0), real_t(1));
			}
		}
	}
	r_c1 = p_p1 + d1 * s;
	r_c2 = p_p2 + d2 * t;
	// The squared distance, which the two public wrappers return unchanged; a caller that wants a
	// length must take the root.
	return (r_c1 - r_c2).dot(r_c1 - r_c2);
}

// Sets one component and relies on a default Vector3 being zero in the others.
Vector3 axis_vector(int p_axis, real_t p_sign) {
	Vector3 v;
	v[p_axis] = p_sign;
	return v;
}

// A unit vector in the plane across the axis, at the given angle.
Vector3 ring_normal(int p_axis, real_t p_angle) {
	Vector3 v;
	// The indexes wrap around, so the other two axes follow in cyclic order: for axis 1 the cosine
	// goes to z and the sine to x. The axis component stays zero, which the plane builders below
	// depend on.
	v[(p_axis + 1) % 3] = Math::cos(p_angle);
	v[(p_axis + 2) % 3] = Math::sin(p_angle);
	return v;
}

// Copies the highest set bit into all lower ones, then adds one: 5 becomes 4, then 7, then 8. The
// decrement keeps exact powers as they are: 8 becomes 7, then 8. Zero returns 0, and an input
// above 2^63 wraps to 0.
uint64_t next_power_of_2_64(uint64_t p_x) {
	if (p_x == 0) {
		return 0;
	}
	--p_x;
	for (int shift = 1; shift < 64; shift <<= 1) {
		p_x |= p_x >> shift;
	}
	return p_x + 1;
}

} // namespace

// p_segment must point to two points, as in the three variants that follow.
Vector2 Geometry::get_closest_point_to_segment_2d(const Vector2 &p_point, const Vector2 *p_segment) {
	return closest_point_on_segment(p_point, p_segment, true);
}

Vector3 Geometry::get_closest_point_to_segment(const Vector3 &p_point, const Vector3 *p_segment) {
	return closest_point_on_segment(p_point, p_segment, true);
}

// Treats the two points as an infinite line, so the result can lie outside them; if they nearly
// coincide, it is the first one.
Vector2 Geometry::get_closest_point_to_segment_uncapped_2d(const Vector2 &p_point, const Vector2 *p_segment) {
	return closest_point_on_segment(p_point, p_segment, false);
}

Vector3 Geometry::get_closest_point_to_segment_uncapped(const Vector3 &p_point, const Vector3 *p_segment) {
	return closest_point_on_segment(p_point, p_segment, false);
}

// Returns the squared distance; the closest points go to r_c1 on the first segment and r_c2 on the
// second.
real_t Geometry::get_closest_points_between_segments_2d(const Vector2 &p_p1, const Vector2 &p_q1, const Vector2 &p_p2, const Vector2 &p_q2,
		Vector2 &r_c1, Vector2 &r_c2) {
	return closest_points_between_segments(p_p1, p_q1, p_p2, p_q2, r_c1, r_c2);
}

real_t Geometry::get_closest_points_between_segments(const Vector3 &p_p1, const Vector3 &p_q1, const Vector3 &p_p2, const Vector3 &p_q2,
		Vector3 &r_c1, Vector3 &r_c2) {
	return closest_points_between_segments(p_p1, p_q1, p_p2, p_q2, r_c1, r_c2);
}

bool Geometry::segment_intersects_segment_2d(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b,
		Vector2 *r_result) {
	Vector2 B = p_to_a - p_from_a;
	Vector2 C = p_from_b - p_from_a;
	Vector2 D = p_to_b - p_from_a;

	real_t ab_len = B.dot(B);
	// A first segment without length has no direction to build the frame from, and would divide by
	// zero below.
	if (ab_len <= 0) {
		return false;
	}
	Vector2 Bn = B / ab_len;
	// c and d in the frame whose x axis is a-b scaled to length 1 / |ab|^2: along a-b
	// the segment spans x in [0, 1].
	C = Vector2(C.x * Bn.x + C.y * Bn.y, C.y * Bn.x - C.x * Bn.y);
	D = Vector2(D.x * Bn.x + D.y * Bn.y, D.y * Bn.x - D.x * Bn.y);

	// A point exactly on the line counts with the y >= 0 side, so a second segment lying along the
	// first gives no hit. Past this test one y is negative and the other is not, so D.y - C.y
	// below cannot be zero.
	if ((C.y < 0 && D.y < 0) || (C.y >= 0 && D.y >= 0)) {
		return false; // Both on one side of the line.
	}

	// Where the second segment crosses y = 0, as a fraction of the first. For (0, 0)-(4, 0) and
	// (1, -1)-(3, 1), C is (0.25, -0.25) and D is (0.75, 0.25), which gives 0.75 - 0.5 * 0.25 /
	// 0.5 = 0.5 and the point (2, 0).
	real_t ab_pos = D.x + (C.x - D.x) * D.y / (D.y - C.y);
	if (ab_pos < 0 || ab_pos > 1) {
		return false;
	}
	if (r_result) {
		*r_result = p_from_a + B * ab_pos;
	}
	return true;
}

bool Geometry::line_intersects_line_2d(const Vector2 &p_from_a, const Vector2 &p_dir_a, const Vector2 &p_from_b, const Vector2 &p_dir_b,
		Vector2 &r_result) {
	// The cross product grows with the lengths of both directions, which need not be unit vectors,
	// so the parallel test depends on their scale. On failure r_result is left as it was.
	real_t denom = p_dir_a.cross(p_dir_b);
	if (Math::is_zero_approx(denom)) {
		return false;
	}
	Vector2 v = p_from_a - p_from_b;
	// The position on line a in units of p_dir_a; it is not limited, so the crossing may lie
	// behind p_from_a. For a = (0, 0) + t(1, 0) and b = (3, -2) + u(0, 1), denom is 1, v is (-3,
	// 2), and t is 3, giving (3, 0).
	real_t t = p_dir_b.cross(v) / denom;
	r_result = p_from_a + p_dir_a * t;
	return true;
}

// Returns the crossing as a fraction of the segment, in [0, 1], or -1 for none. From (-2, 0) to
// (2, 0) with a unit circle at the origin: a = 16, b = -16, c = 3, the root is 8, the solutions
// are 0.25 and 0.75, and 0.25 is returned, which is the point (-1, 0).
real_t Geometry::segment_intersects_circle(const Vector2 &p_from, const Vector2 &p_to, const Vector2 &p_circle_pos, real_t p_circle_radius) {
	Vector2 line_vec = p_to - p_from;
	Vector2 vec_to_line = p_from - p_circle_pos;

	// |from + t * line_vec - center|^2 = r^2, solved for t.
	real_t a = line_vec.dot(line_vec);
	if (a == 0) {
		return -1;
	}
	real_t b = 2 * vec_to_line.dot(line_vec);
	real_t c = vec_to_line.dot(vec_to_line) - p_circle_radius * p_circle_radius;

	real_t sqrtterm = b * b - 4 * a * c;
	if (sqrtterm < 0) {
		return -1;
	}
	sqrtterm = Math::sqrt(sqrtterm);
	real_t res1 = (-b - sqrtterm) / (2 * a);
	real_t res2 = (-b + sqrtterm) / (2 * a);

	// `a` is positive here, so res1 is the smaller solution, the way into the circle, and must be
	// tried first.
	if (res1 >= 0 && res1 <= 1) {
		return res1;
	}
	if (res2 >= 0 && res2 <= 1) {
		return res2; // Started inside: the way out is the only crossing.
	}
	return -1;
}

bool Geometry::is_point_in_triangle(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c) {
	Vector2 an = p_a - p_point;
	Vector2 bn = p_b - p_point;
	Vector2 cn = p_c - p_point;

	// The point is inside when the three corners turn around it in the same direction. Comparing
	// with the first sign instead of a fixed one makes the test work for either winding of the
	// triangle.
	bool orientation = an.cross(bn) > 0;
	if ((bn.cross(cn) > 0) != orientation) {
		return false;
	}
	return (cn.cross(an) > 0) == orientation;
}

// Solves for the hit as v0 + u * e1 + v * e2 and leaves as soon as u or v falls outside the
// triangle. The sign of `a` is not tested, so both faces can be hit. p_dir need not be a unit
// vector: t counts in units of it.
bool Geometry::ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2,
		Vector3 *r_res) {
	Vector3 e1 = p_v1 - p_v0;
	Vector3 e2 = p_v2 - p_v0;
	Vector3 h = p_dir.cross(e2);
	real_t a = e1.dot(h);
	if (Math::is_zero_approx(a)) {
		return false; // Parallel to the triangle.
	}
	real_t f = 1.0f / a;
	Vector3 s = p_from - p_v0;
	real_t u = f * s.dot(h);
	if (u < 0.0f || u > 1.0f) {
		return false;
	}
	Vector3 q = s.cross(e1);
	real_t v = f * p_dir.dot(q);
	if (v < 0.0f || u + v > 1.0f) {
		return false;
	}
	real_t t = f * e2.dot(q);
	// Hits behind the origin, or practically at it, are refused; a ray that starts on the triangle
	// therefore does not hit it there.
	if (t > real_t(CMP_EPSILON)) {
		if (r_res) {
			*r_res = p_from + p_dir * t;
		}
		return true;
	}
	return false;
}

bool Geometry::segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2,
		Vector3 *r_res) {
	// The same solution as ray_intersects_triangle(), with the whole segment as the direction.
	// That makes t a fraction of the segment, so the end test below only has to add t <= 1.
	Vector3 rel = p_to - p_from;
	Vector3 e1 = p_v1 - p_v0;
	Vector3 e2 = p_v2 - p_v0;
	Vector3 h = rel.cross(e2);
	real_t a = e1.dot(h);
	if (Math::is_zero_approx(a)) {
		return false;
	}
	real_t f = 1.0f / a;
	Vector3 s = p_from - p_v0;
	real_t u = f * s.dot(h);
	if (u < 0.0f || u > 1.0f) {
		return false;
	}
	Vector3 q = s.cross(e1);
	real_t v = f * rel.dot(q);
	if (v < 0.0f || u + v > 1.0f) {
		return false;
	}
	real_t t = f * e2.dot(q);
	if (t > real_t(CMP_EPSILON) && t <= 1.0f) {
		if (r_res) {
			*r_res = p_from + rel * t;
		}
		return true;
	}
	return false;
}

bool Geometry::segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius,
		Vector3 *r_res, Vector3 *r_norm) {
	// Works relative to the start. `sphere_d` below is how far along the segment the centre
	// projects, and `ray_distance` is how far the centre lies from the line.
	Vector3 sphere_pos = p_sphere_pos - p_from;
	Vector3 rel = p_to - p_from;
	real_t rel_l = rel.length();
	if (rel_l < real_t(CMP_EPSILON)) {
		return false; // A point, not a segment.
	}
	Vector3 normal = rel / rel_l;

	real_t sphere_d = normal.dot(sphere_pos);
	real_t ray_distance = sphere_pos.distance_to(normal * sphere_d);
	if (ray_distance >= p_sphere_radius) {
		return false;
	}

	// Half the chord, squared, by Pythagoras; the entry lies that half chord before the projected
	// centre. From (-5, 0, 0) to (5, 0, 0) with a sphere of radius 5 at (0, 3, 0): sphere_d is 5,
	// ray_distance is 3, the half chord is 4, and the entry is at 1, the point (-4, 0, 0).
	real_t inters_d2 = p_sphere_radius * p_sphere_radius - ray_distance * ray_distance;
	real_t inters_d = sphere_d;
	// For an almost touching line the half chord is taken as zero, and the projected centre itself
	// becomes the hit.
	if (inters_d2 >= real_t(CMP_EPSILON)) {
		inters_d -= Math::sqrt(inters_d2);
	}
	// The entry lies behind the start (start inside or sphere behind) or past the end.
	if (inters_d < 0 || inters_d > rel_l) {
		return false;
	}

	Vector3 result = p_from + normal * inters_d;
	if (r_res) {
		*r_res = result;
	}
	if (r_norm) {
		*r_norm = (result - p_sphere_pos).normalized();
	}
	return true;
}

// The cylinder stands on the z axis, centred on the origin; the caller has to bring the segment
// into that space. Only an entry counts, so a segment that starts inside gives no hit.
bool Geometry::segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, real_t p_height, real_t p_radius,
		Vector3 *r_res, Vector3 *r_norm) {
	Vector3 rel = p_to - p_from;
	real_t half_height = p_height * 0.5f;
	const real_t eps = real_t(CMP_EPSILON);

	// Clip the segment's parameter range to the slab |z| <= h / 2 and the infinite
	// cylinder x^2 + y^2 <= r^2; the entry is the largest lower bound.
	real_t lo = -1e30f;
	real_t hi = 1e30f;
	Vector3 lo_normal;

	if (Math::abs(rel.z) < eps) {
		if (Math::abs(p_from.z) > half_height) {
			return false;
		}
	} else {
		real_t t1 = (-half_height - p_from.z) / rel.z;
		real_t t2 = (half_height - p_from.z) / rel.z;
		// A segment going up in z enters through the bottom cap. Going down, the two values come
		// out in reverse, so the swap must also turn the normal: from z = 5 to z = -5 with height
		// 2 they are 0.6 and 0.4, and the entry is the top cap at 0.4.
		Vector3 n1(0, 0, -1);
		if (t1 > t2) {
			SWAP(t1, t2);
			n1 = Vector3(0, 0, 1);
		}
		lo = t1;
		lo_normal = n1;
		hi = t2;
	}

	real_t a = rel.x * rel.x + rel.y * rel.y;
	// Negative when the start lies within the radius. It decides alone for a segment parallel to
	// the axis, where the side gives no bounds and the caps' range stands.
	real_t c = p_from.x * p_from.x + p_from.y * p_from.y - p_radius * p_radius;
	if (a < eps) {
		if (c > 0) {
			return false; // Parallel to the axis and outside the radius.
		}
	} else {
		real_t b = 2 * (p_from.x * rel.x + p_from.y * rel.y);
		real_t disc = b * b - 4 * a * c;
		if (disc < 0) {
			return false;
		}
		disc = Math::sqrt(disc);
		real_t t1 = (-b - disc) / (2 * a);
		real_t t2 = (-b + disc) / (2 * a);
		// The side is the entry only if it is reached after the cap's plane; otherwise the cap's
		// normal is kept.
		if (t1 > lo) {
			lo = t1;
			Vector3 p = p_from + rel * t1;
			lo_normal = Vector3(p.x, p.y, 0).normalized();
		}
		if (t2 < hi) {
			hi = t2;
		}
	}

	// An empty range is a miss. A lower bound below 0 means the segment started inside or already
	// past the cylinder, and the -1e30 of a range that was never narrowed falls out here too.
	if (lo > hi || lo < 0 || lo > 1) {
		return false;
	}
	if (r_res) {
		*r_res = p_from + rel * lo;
	}
	if (r_norm) {
		*r_norm = lo_normal;
	}
	return true;
}

bool Geometry::segment_intersects_convex(const Vector3 &p_from, const Vector3 &p_to, const Plane *p_planes, int p_plane_count,
		Vector3 *r_res, Vector3 *r_norm) {
	// `min` is the last entry and `max` the first exit among the planes, as distances along the
	// unit direction. Normals must point outward, since a positive plane distance is taken as
	// outside.
	real_t min = -1e20f, max = 1e20f;
	Vector3 rel = p_to - p_from;
	real_t rel_l = rel.length();
	if (rel_l < real_t(CMP_EPSILON)) {
		return false;
	}
	Vector3 dir = rel / rel_l;
	int min_index = -1;

	for (int i = 0; i < p_plane_count; i++) {
		const Plane &p = p_planes[i];
		real_t den = p.normal.dot(dir);
		if (Math::abs(den) <= real_t(CMP_EPSILON)) {
			if (p.distance_to(p_from) > 0) {
				return false; // Parallel to a face and outside it.
			}
			continue;
		}
		// For a cube reaching from -1 to 1 and a segment from (-3, 0, 0) to (3, 0, 0), the left
		// face gives -2 / -1 = 2 and the right face 4 / 1 = 4, so the hit is at 2, the point (-1,
		// 0, 0).
		real_t dist = -p.distance_to(p_from) / den;
		if (den > 0) {
			// Leaving through this face.
			if (dist < max) {
				max = dist;
			}
		} else {
			// Entering through this face.
			if (dist > min) {
				min = dist;
				min_index = i;
			}
		}
	}

	// Starting inside leaves `min` negative and is a miss. An empty plane set, or one that is
	// never entered, leaves min_index at -1, which must not reach the normal lookup below.
	if (max <= min || min < 0 || min > rel_l || min_index == -1) {
		return false;
	}
	if (r_res) {
		*r_res = p_from + dir * min;
	}
	if (r_norm) {
		*r_norm = p_planes[min_index].normal;
	}
	return true;
}

// Sorts a direction into one of 26 cells, numbered 0 to 25: three rings of eight longitudes, then
// 24 for up and 25 for down.
int Geometry::get_uv84_normal_bit(const Vector3 &p_vector) {
	Vector3 n = p_vector.normalized();
	// Rounding can push a normalized component slightly past 1, where acos would give NaN.
	real_t up = CLAMP(n.y, real_t(-1), real_t(1));
	int lat = Math::safe_ftoi(Math::floor(Math::acos(double(up)) * 4.0 / Math_PI + 0.5));
	if (lat <= 0) {
		return 24;
	}
	if (lat >= 4) {
		return 25;
	}
	// Rounds to the nearest 45 degrees; the remainder is needed because an angle of +pi rounds to
	// 8, the same direction as 0. For (0, 0, 1), lat is 2 and lon is 4, so the result is 4 + 8 =
	// 12.
	int lon = Math::safe_ftoi(Math::floor((Math_PI + Math::atan2(double(n.x), double(n.z))) * 8.0 / Math_TAU + 0.5)) % 8;
	return lon + (lat - 1) * 8;
}

Vector<int> Geometry::triangulate_polygon(const Vector<Vector2> &p_polygon) {
	Vector<int> triangles;
	// Whatever the triangulator left in the list on failure is dropped, so an empty result stands
	// for "could not be done".
	if (!Triangulate::triangulate(p_polygon, triangles)) {
		return Vector<int>();
	}
	return triangles;
}

// Builds the lower chain from left to right and the upper one back again. With two or more points
// the first is repeated at the end, closing the outline: the corners of a square from (0, 0) to
// (2, 2) plus its centre give (0, 0), (2, 0), (2, 2), (0, 2), (0, 0).
Vector<Point2> Geometry::convex_hull_2d(Vector<Point2> p_points) {
	int n = p_points.size();
	if (n == 0) {
		return p_points;
	}
	Point2 *pts = p_points.ptrw();
	std::sort(pts, pts + n); // By x, then y.

	Vector<Point2> hull;
	// The lower pass adds at most n points and the upper at most n - 1, so the writes through `h`
	// stay in bounds.
	if (hull.resize(2 * n) != OK) {
		return Vector<Point2>();
	}
	Point2 *h = hull.ptrw();
	int k = 0;
	// Pops while the last two hull points and the new one do not turn strictly left.
	auto turns_left = [&](const Point2 &p_o, const Point2 &p_a, const Point2 &p_b) {
		// Strictly greater, so points in the middle of a straight edge, and duplicates, are
		// popped.
		return (p_a - p_o).cross(p_b - p_o) > 0;
	};

	for (int i = 0; i < n; i++) { // Lower hull.
		while (k >= 2 && !turns_left(h[k - 2], h[k - 1], pts[i])) {
			k--;
		}
		h[k++] = pts[i];
	}
	// Starts at n - 2 because the rightmost point already ends the lower chain. The limit `t`
	// keeps the pops below from removing that point or anything before it.
	for (int i = n - 2, t = k + 1; i >= 0; i--) { // Upper hull.
		while (k >= t && !turns_left(h[k - 2], h[k - 1], pts[i])) {
			k--;
		}
		h[k++] = pts[i];
	}
	hull.resize(k);
	return hull;
}

// Keeps the part behind the plane, where distances are negative. Points within CMP_EPSILON of it
// count as on the boundary: they are kept, and no extra point is made on edges that touch them.
Vector<Vector3> Geometry::clip_polygon(const Vector<Vector3> &p_polygon, const Plane &p_plane) {
	enum LocationCache {
		LOC_INSIDE = 1,
		LOC_BOUNDARY = 0,
		LOC_OUTSIDE = -1
	};

	int n = p_polygon.size();
	if (n == 0) {
		return p_polygon;
	}
	// Each point is classified once, so the two edges that share it cannot disagree about its
	// side.
	Vector<int> location_cache;
	if (location_cache.resize(n) != OK) {
		return Vector<Vector3>();
	}
	int *location = location_cache.ptrw();
	const Vector3 *points = p_polygon.ptr();
	int inside_count = 0;
	int outside_count = 0;

	for (int a = 0; a < n; a++) {
		real_t dist = p_plane.distance_to(points[a]);
		if (dist < real_t(-CMP_EPSILON)) {
			location[a] = LOC_INSIDE;
			inside_count++;
		} else if (dist > real_t(CMP_EPSILON)) {
			location[a] = LOC_OUTSIDE;
			outside_count++;
		} else {
			location[a] = LOC_BOUNDARY;
		}
	}

	// This test must come first: a polygon lying wholly in the plane has neither kind of point and
	// is returned unchanged, whereas the next test would empty it.
	if (outside_count == 0) {
		return p_polygon; // Nothing in front.
	}
	if (inside_count == 0) {
		return Vector<Vector3>(); // Nothing behind.
	}

	Vector<Vector3> clipped;
	for (int index = 0; index < n; index++) {
		int next = (index + 1) % n;
		if (location[index] != LOC_OUTSIDE) {
			clipped.push_back(points[index]);
		}
		if ((location[index] == LOC_INSIDE && location[next] == LOC_OUTSIDE) ||
				(location[index] == LOC_OUTSIDE && location[next] == LOC_INSIDE)) {
			// With distances -1 and 3, t is -1 / (-1 - 3) = 0.25, a quarter of the way from this
			// point to the next.
			real_t d0 = p_plane.distance_to(points[index]);
			real_t d1 = p_plane.distance_to(points[next]);
			// The distances have opposite signs, so the division is safe.
			real_t t = d0 / (d0 - d1);
			clipped.push_back(points[index].linear_interpolate(points[next], t));
		}
	}
	return clipped;
}

// The extents are half sizes, measured from the origin to each face; normals point outward.
Vector<Plane> Geometry::build_box_planes(const Vector3 &p_extents) {
	Vector<Plane> planes;
	planes.push_back(Plane(Vector3(1, 0, 0), p_extents.x));
	planes.push_back(Plane(Vector3(-1, 0, 0), p_extents.x));
	planes.push_back(Plane(Vector3(0, 1, 0), p_extents.y));
	planes.push_back(Plane(Vector3(0, -1, 0), p_extents.y));
	planes.push_back(Plane(Vector3(0, 0, 1), p_extents.z));
	planes.push_back(Plane(Vector3(0, 0, -1), p_extents.z));
	return planes;
}

Vector<Plane> Geometry::build_cylinder_planes(real_t p_radius, real_t p_height, int p_sides, Vector3::Axis p_axis) {
	ERR_FAIL_INDEX_V(p_axis, 3, Vector<Plane>());
	Vector<Plane> planes;
	// The walls touch the circle of p_radius, so the solid encloses the true cylinder. With zero
	// or fewer sides the loop does not run and just the two caps remain.
	for (int i = 0; i < p_sides; i++) {
		Vector3 normal = ring_normal(p_axis, real_t(i * Math_TAU / p_sides));
		planes.push_back(Plane(normal, p_radius));
	}
	planes.push_back(Plane(axis_vector(p_axis, 1), p_height * 0.5f));
	planes.push_back(Plane(axis_vector(p_axis, -1), p_height * 0.5f));
	return planes;
}

Vector<Plane> Geometry::build_sphere_planes(real_t p_radius, int p_lats, int p_lons, Vector3::Axis p_axis) {
	ERR_FAIL_INDEX_V(p_axis, 3, Vector<Plane>());
	// Per longitude: the equator plane, then a pair (north, south) per latitude ring
	// between the equator and the poles; the two pole planes last. All touch the sphere.
	Vector<Plane> planes;
	for (int j = 0; j < p_lons; j++) {
		Vector3 normal = ring_normal(p_axis, real_t(j * Math_TAU / p_lons));
		planes.push_back(Plane(normal, p_radius));
		for (int i = 1; i <= p_lats; i++) {
			// Dividing by p_lats + 1 keeps the rings short of the pole, whose plane is added once
			// at the end: two rings lie at 30 and 60 degrees. Four longitudes with two rings make
			// 4 * 5 + 2 = 22 planes.
			real_t lat = real_t(i * (Math_PI * 0.5) / (p_lats + 1));
			// The ring normal has no axis component, so cosine times it plus the sine along the
			// axis is again a unit vector, as the plane distance requires.
			Vector3 angled = normal * Math::cos(lat);
			angled[p_axis] = Math::sin(lat);
			planes.push_back(Plane(angled, p_radius));
			angled[p_axis] = -Math::sin(lat);
			planes.push_back(Plane(angled, p_radius));
		}
	}
	planes.push_back(Plane(axis_vector(p_axis, 1), p_radius));
	planes.push_back(Plane(axis_vector(p_axis, -1), p_radius));
	return planes;
}

Vector<Plane> Geometry::build_capsule_planes(real_t p_radius, real_t p_height, int p_sides, int p_lats, Vector3::Axis p_axis) {
	ERR_FAIL_INDEX_V(p_axis, 3, Vector<Plane>());
	// The height is the distance between the two cap centres. Per side: the straight
	// wall, then a pair of planes per latitude ring touching the top and bottom caps;
	// the two end planes last.
	Vector<Plane> planes;
	real_t half_height = p_height * 0.5f;
	for (int j = 0; j < p_sides; j++) {
		Vector3 normal = ring_normal(p_axis, real_t(j * Math_TAU / p_sides));
		planes.push_back(Plane(normal, p_radius));
		for (int i = 1; i <= p_lats; i++) {
			real_t lat = real_t(i * (Math_PI * 0.5) / (p_lats + 1));
			real_t s = Math::sin(lat);
			Vector3 angled = normal * Math::cos(lat);
			angled[p_axis] = s;
			// The plane touches a cap whose centre lies half_height along the axis, which adds
			// half_height * s to its distance from the origin. With radius 1, height 4 and a ring
			// at 45 degrees that is 1 + 2 * 0.707 = 2.414. The mirrored plane has the same
			// distance.
			planes.push_back(Plane(angled, p_radius + half_height * s));
			angled[p_axis] = -s;
			planes.push_back(Plane(angled, p_radius + half_height * s));
		}
	}
	planes.push_back(Plane(axis_vector(p_axis, 1), half_height + p_radius));
	planes.push_back(Plane(axis_vector(p_axis, -1), half_height + p_radius));
	return planes;
}

// Tries power-of-two widths and keeps the layout with the most even bounds. The outputs are
// written at the very end, so an early return leaves them as they were.
void Geometry::make_atlas(const Vector<Size2i> &p_rects, Vector<Point2i> &r_result, Size2i &r_size) {
	ERR_FAIL_COND(p_rects.size() == 0);

	int count = p_rects.size();
	const Size2i *rects = p_rects.ptr();
	int widest = 0;
	int64_t total_height = 0;
	for (int i = 0; i < count; i++) {
		ERR_FAIL_COND(rects[i].x < 0 || rects[i].y < 0);
		widest = MAX(widest, rects[i].x);
		// Summed in 64 bits, since many valid heights can exceed an int before the limit below is
		// tested.
		total_height += rects[i].y;
	}
	// The candidate widths stop at 4096; the sum of the heights bounds every y.
	const int64_t max_height = INT32_MAX;
	ERR_FAIL_COND(widest > 4096);
	ERR_FAIL_COND(total_height > max_height);

	// Widest first; equal widths keep their input order.
	Vector<int> order;
	if (order.resize(count) != OK) {
		return;
	}
	int *ord = order.ptrw();
	for (int i = 0; i < count; i++) {
		ord[i] = i;
	}
	std::stable_sort(ord, ord + count, [rects](int p_a, int p_b) { return rects[p_a].x > rects[p_b].x; });

	Vector<Point2i> best_positions;
	Vector<Point2i> positions;
	Vector<int64_t> columns;
	if (positions.resize(count) != OK) {
		return;
	}
	Size2i best_size;
	double best_ratio = 0;
	bool have_best = false;

	for (int k = 0; k <= 12; k++) {
		int w = 1 << k;
		// A width that cannot hold the widest rectangle is skipped; this is what makes the step
		// back to x = 0 below enough for anything to fit, and keeps the column indexes in range.
		if (w < widest) {
			continue;
		}
		if (columns.resize(w) != OK) {
			return;
		}
		// One entry per pixel column: the height already filled there. The storage is reused from
		// the previous width, so it has to be cleared.
		int64_t *hmax = columns.ptrw();
		for (int i = 0; i < w; i++) {
			hmax[i] = 0;
		}
		Point2i *pos = positions.ptrw();

		// Skyline placement: rectangles stack upward at the same x while they stay
		// within the row started at x = 0, and move right otherwise.
		int x = 0;
		int64_t limit_h = 0;
		int64_t max_h = 0;
		int max_w = 0;
		for (int j = 0; j < count; j++) {
			int idx = ord[j];
			int rw = rects[idx].x;
			int rh = rects[idx].y;
			if (x + rw > w) {
				x = 0;
			}
			// The rectangle rests on the highest column it covers, so it cannot overlap an earlier
			// one; lower columns beneath it are left as gaps.
			int64_t from_y = 0;
			for (int i = x; i < x + rw; i++) {
				from_y = MAX(from_y, hmax[i]);
			}
			// Stored under the input index, not the sorted one, so the result lines up with
			// p_rects. The cast is safe to int range because no column can rise above the sum of
			// the heights checked earlier.
			pos[idx] = Point2i(x, int(from_y));
			int64_t end_h = from_y + rh;
			int end_w = x + rw;
			if (x == 0) {
				limit_h = end_h;
			}
			for (int i = x; i < x + rw; i++) {
				hmax[i] = end_h;
			}
			max_h = MAX(max_h, end_h);
			max_w = MAX(max_w, end_w);
			// With width 4 and sizes 2x4, 2x1, 2x1: the first goes to (0, 0) and sets limit_h to
			// 4, the second to (2, 0), and as it ends at 1 x stays, so the third goes to (2, 1).
			// The bounds are 4 by 4.
			if (x == 0 || end_h > limit_h) {
				x += rw;
			}
		}

		// Prefer the most square power-of-two bounds; the earliest wins ties.
		double pw = double(next_power_of_2_64(uint64_t(max_w)));
		double ph = double(next_power_of_2_64(uint64_t(max_h)));
		double larger = MAX(pw, ph);
		double smaller = MIN(pw, ph);
		// An atlas with one empty side counts as infinitely uneven, and one with both sides empty
		// as square, so there is no division by zero. In the example above width 2 gives 2 by 6,
		// rounded to 2 by 8 and a ratio of 4, and loses to the 1 of width 4.
		double ratio = smaller > 0 ? larger / smaller : (larger > 0 ? Math_INF : 1.0);
		if (!have_best || ratio < best_ratio) {
			have_best = true;
			best_ratio = ratio;
			best_positions = positions;
			best_size = Size2i(max_w, int(max_h));
		}
	}

	r_result = best_positions;
	r_size = best_size;
}
