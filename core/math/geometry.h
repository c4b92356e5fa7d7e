// Geometry: stateless 2D and 3D computational-geometry routines on the math types.
// Conventions: 3D tests against solids report the entry point and the surface normal
// there; a segment that starts inside a solid does not "hit" it. Plane sets face outwards.
#pragma once

#include "core/math/plane.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/vector.h"

class Geometry {
public:
	// --- closest points --------------------------------------------------------
	// p_segment points at two points a, b. A segment shorter than 1e-10 gives a.
	static Vector2 get_closest_point_to_segment_2d(const Vector2 &p_point, const Vector2 *p_segment);
	static Vector3 get_closest_point_to_segment(const Vector3 &p_point, const Vector3 *p_segment);
	// The same on the infinite line through the two points.
	static Vector2 get_closest_point_to_segment_uncapped_2d(const Vector2 &p_point, const Vector2 *p_segment);
	static Vector3 get_closest_point_to_segment_uncapped(const Vector3 &p_point, const Vector3 *p_segment);
	// Closest pair between segments p1-q1 and p2-q2; returns their squared distance.
	static real_t get_closest_points_between_segments_2d(const Vector2 &p_p1, const Vector2 &p_q1, const Vector2 &p_p2, const Vector2 &p_q2,
			Vector2 &r_c1, Vector2 &r_c2);
	static real_t get_closest_points_between_segments(const Vector3 &p_p1, const Vector3 &p_q1, const Vector3 &p_p2, const Vector3 &p_q2,
			Vector3 &r_c1, Vector3 &r_c2);

	// --- 2D tests ------------------------------------------------------------------
	// In the frame of a-b, c and d must straddle the line and the crossing lie on a-b.
	static bool segment_intersects_segment_2d(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b,
			Vector2 *r_result);
	// Lines through the points along the directions; parallel lines do not meet.
	static bool line_intersects_line_2d(const Vector2 &p_from_a, const Vector2 &p_dir_a, const Vector2 &p_from_b, const Vector2 &p_dir_b,
			Vector2 &r_result);
	// Fraction along the segment of its first crossing of the circle, or -1.
	static real_t segment_intersects_circle(const Vector2 &p_from, const Vector2 &p_to, const Vector2 &p_circle_pos, real_t p_circle_radius);
	// Inside when the three corner cross products are all positive or none is.
	static bool is_point_in_triangle(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c);

	// --- 3D tests ------------------------------------------------------------------
	// Both faces count; hits at or behind the start (within CMP_EPSILON) do not.
	static bool ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2,
			Vector3 *r_res = nullptr);
	static bool segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2,
			Vector3 *r_res = nullptr);
	static bool segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius,
			Vector3 *r_res = nullptr, Vector3 *r_norm = nullptr);
	// The solid cylinder centred at the origin along the z axis, p_height long.
	static bool segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, real_t p_height, real_t p_radius,
			Vector3 *r_res = nullptr, Vector3 *r_norm = nullptr);
	// The convex solid behind every plane.
	static bool segment_intersects_convex(const Vector3 &p_from, const Vector3 &p_to, const Plane *p_planes, int p_plane_count,
			Vector3 *r_res, Vector3 *r_norm);
	// Direction class of a normal: 24 straight up, 25 straight down, else 8 longitude
	// sectors (around y, from -z) times 3 latitude bands, 0..23.
	static int get_uv84_normal_bit(const Vector3 &p_vector);

	// --- polygons ------------------------------------------------------------------
	// Indices, three per triangle; empty when the polygon cannot be triangulated.
	static Vector<int> triangulate_polygon(const Vector<Vector2> &p_polygon);
	// Monotone chain: counter-clockwise from the smallest point (x, then y), which is
	// repeated at the end; collinear points are dropped.
	static Vector<Point2> convex_hull_2d(Vector<Point2> p_points);
	// The part behind the plane; points within 0.00001 of it count as on it.
	static Vector<Vector3> clip_polygon(const Vector<Vector3> &p_polygon, const Plane &p_plane);

	// --- plane sets ------------------------------------------------------------------
	static Vector<Plane> build_box_planes(const Vector3 &p_extents);
	static Vector<Plane> build_cylinder_planes(real_t p_radius, real_t p_height, int p_sides, Vector3::Axis p_axis = Vector3::AXIS_Z);
	static Vector<Plane> build_sphere_planes(real_t p_radius, int p_lats, int p_lons, Vector3::Axis p_axis = Vector3::AXIS_Z);
	static Vector<Plane> build_capsule_planes(real_t p_radius, real_t p_height, int p_sides, int p_lats, Vector3::Axis p_axis = Vector3::AXIS_Z);

	// --- atlas -----------------------------------------------------------------------
	// Packs the sizes into one rectangle: r_result gets each rectangle's position in
	// input order and r_size the atlas extent. Widths above 4096 and negative sizes are
	// refused with a report (r_result stays empty).
	static void make_atlas(const Vector<Size2i> &p_rects, Vector<Point2i> &r_result, Size2i &r_size);
};
