// Plane: the points p with normal . p = d; the normal is expected to be of unit length.
// "Over" (in front) is the side the normal points to. Printed without parentheses.
#pragma once

#include "core/math/vector3.h"

#include <type_traits>

class String;

struct Plane {
	Vector3 normal;
	real_t d = 0;

	void set_normal(const Vector3 &p_normal) { normal = p_normal; }
	const Vector3 &get_normal() const { return normal; }

	void normalize();
	// Scales normal and d together so the normal has unit length (a zero normal gives zero).
	Plane normalized() const;

	// The point of the plane closest to the origin.
	Vector3 center() const { return normal * d; }
	Vector3 get_any_point() const { return get_normal() * d; }
	Vector3 get_any_perpendicular_normal() const;

	bool is_point_over(const Vector3 &p_point) const { return normal.dot(p_point) > d; }
	// Signed: positive in front.
	real_t distance_to(const Vector3 &p_point) const { return normal.dot(p_point) - d; }
	bool has_point(const Vector3 &p_point, real_t p_epsilon = real_t(CMP_EPSILON)) const;

	// The point where three planes meet; false when two of them are parallel.
	bool intersect_3(const Plane &p_plane1, const Plane &p_plane2, Vector3 *r_result = nullptr) const;
	// Only forward along the ray; a ray parallel to the plane does not hit.
	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *p_intersection) const;
	bool intersects_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 *p_intersection) const;

	// The point moved onto the plane along the normal.
	Vector3 project(const Vector3 &p_point) const { return p_point - normal * distance_to(p_point); }

	bool is_equal_approx(const Plane &p_plane) const {
		return normal.is_equal_approx(p_plane.normal) && Math::is_equal_approx(d, p_plane.d);
	}

	Plane operator-() const { return Plane(-normal, -d); }
	bool operator==(const Plane &p_plane) const { return normal == p_plane.normal && d == p_plane.d; }
	bool operator!=(const Plane &p_plane) const { return normal != p_plane.normal || d != p_plane.d; }

	// "nx, ny, nz, d".
	operator String() const;

	constexpr Plane() = default;
	constexpr Plane(real_t p_a, real_t p_b, real_t p_c, real_t p_d) :
			normal(p_a, p_b, p_c), d(p_d) {}
	constexpr Plane(const Vector3 &p_normal, real_t p_d) :
			normal(p_normal), d(p_d) {}
	// The plane through p_point facing along p_normal.
	Plane(const Vector3 &p_point, const Vector3 &p_normal) :
			normal(p_normal), d(p_normal.dot(p_point)) {}
	// Through three points; with CLOCKWISE the points wind clockwise seen from the front.
	Plane(const Vector3 &p_point1, const Vector3 &p_point2, const Vector3 &p_point3, ClockDirection p_dir = CLOCKWISE);
};

static_assert(sizeof(Plane) == 16, "Plane is stored inline in Variant");
static_assert(std::is_trivially_copyable<Plane>::value, "Plane is copied as plain bytes");
