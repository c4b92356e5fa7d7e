// _Geometry: the geometry routines for scripts ("Geometry"). Tests that find a
// point return it, or NIL when there is none; hits against solids return
// [point, normal], empty when there is none.
#pragma once

#include "core/object.h"

class _Geometry : public Object {
	ZCLASS(_Geometry, Object);

	static _Geometry *singleton;

protected:
	static void _bind_methods();

public:
	static _Geometry *get_singleton() { return singleton; }

	Array build_box_planes(const Vector3 &p_extents);
	// Axis as Vector3 numbers them: 0 x, 1 y, 2 z.
	Array build_cylinder_planes(float p_radius, float p_height, int p_sides, int p_axis = Vector3::AXIS_Z);
	Array build_capsule_planes(float p_radius, float p_height, int p_sides, int p_lats, int p_axis = Vector3::AXIS_Z);
	// Fraction along the segment of the first hit, or -1.
	real_t segment_intersects_circle(const Vector2 &p_from, const Vector2 &p_to, const Vector2 &p_circle_pos, real_t p_circle_radius);
	Variant segment_intersects_segment_2d(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b);
	Variant line_intersects_line_2d(const Vector2 &p_from_a, const Vector2 &p_dir_a, const Vector2 &p_from_b, const Vector2 &p_dir_b);
	// Segments p1-q1 and p2-q2: the closest point on each.
	PoolVector2Array get_closest_points_between_segments_2d(const Vector2 &p_p1, const Vector2 &p_q1, const Vector2 &p_p2, const Vector2 &p_q2);
	// Segments p1-p2 and q1-q2: the closest point on each.
	PoolVector3Array get_closest_points_between_segments(const Vector3 &p_p1, const Vector3 &p_p2, const Vector3 &p_q1, const Vector3 &p_q2);
	Vector2 get_closest_point_to_segment_2d(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b);
	Vector3 get_closest_point_to_segment(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b);
	Vector2 get_closest_point_to_segment_uncapped_2d(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b);
	Vector3 get_closest_point_to_segment_uncapped(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b);
	int get_uv84_normal_bit(const Vector3 &p_vector);
	Variant ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2);
	Variant segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2);
	PoolVector3Array segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius);
	PoolVector3Array segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, float p_height, float p_radius);
	PoolVector3Array segment_intersects_convex(const Vector3 &p_from, const Vector3 &p_to, const Array &p_planes);
	bool point_is_inside_triangle(const Vector2 &p_point, const Vector2 &p_v0, const Vector2 &p_v1, const Vector2 &p_v2) const;
	PoolIntArray triangulate_polygon(const PoolVector2Array &p_polygon);
	PoolVector2Array convex_hull_2d(const PoolVector2Array &p_points);
	PoolVector3Array clip_polygon(const PoolVector3Array &p_points, const Plane &p_plane);
	// "points" (each size's position, in input order) and "size".
	Dictionary make_atlas(const PoolVector2Array &p_rects);

	_Geometry();
	~_Geometry() override;
};
