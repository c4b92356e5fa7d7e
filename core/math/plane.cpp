// Plane: construction from points, intersections, printing.
#include "core/math/plane.h"

#include "core/ustring.h"

// Builds planes from points and answers queries by comparing normal.dot(point) with d. Tolerances
// count as distances only while the normal has unit length, which normalize() restores for a
// nonzero normal. The intersection tests leave the output untouched when they return false, and a
// null output pointer asks for the yes or no alone.
Plane::Plane(const Vector3 &p_point1, const Vector3 &p_point2, const Vector3 &p_point3, ClockDirection p_dir) {
	if (p_dir == CLOCKWISE) {
		normal = (p_point1 - p_point3).cross(p_point1 - p_point2);
	} else {
		normal = (p_point1 - p_point2).cross(p_point1 - p_point3);
	}
	normal.normalize();
	d = normal.dot(p_point1);
}

void Plane::normalize() {
	real_t l = normal.length();
	if (l == 0) {
		*this = Plane(0, 0, 0, 0);
		return;
	}
	normal /= l;
	d /= l;
}

Plane Plane::normalized() const {
	Plane p = *this;
	p.normalize();
	return p;
}

Vector3 Plane::get_any_perpendicular_normal() const {
	static const Vector3 p1 = Vector3(1, 0, 0);
	static const Vector3 p2 = Vector3(0, 1, 0);
	Vector3 p;
	// Cross with the axis least aligned with the normal, for the best conditioned result.
	if (Math::abs(normal.dot(p1)) > 0.99f) {
		p = p2;
	} else {
		p = p1;
	}
	// Removes the part of p along the normal, which needs a unit normal: (0.6, 0.8, 0) turns (1,
	// 0, 0) into (0.64, -0.48, 0), then (0.8, -0.6, 0).
	p -= normal * normal.dot(p);
	p.normalize();
	return p;
}

bool Plane::has_point(const Vector3 &p_point, real_t p_epsilon) const {
	real_t dist = normal.dot(p_point) - d;
	dist = Math::abs(dist);
	return dist <= p_epsilon;
}

bool Plane::intersect_3(const Plane &p_plane1, const Plane &p_plane2, Vector3 *r_result) const {
	const Plane &p_plane0 = *this;
	Vector3 normal0 = p_plane0.normal;
	Vector3 normal1 = p_plane1.normal;
	Vector3 normal2 = p_plane2.normal;

	real_t denom = vec3_cross(normal0, normal1).dot(normal2);
	// The triple product also vanishes when no two planes are parallel but all three normals lie
	// in one plane, as with the sides of a prism.
	if (Math::is_zero_approx(denom)) {
		return false;
	}
	if (r_result) {
		*r_result = ((vec3_cross(normal1, normal2) * p_plane0.d) +
							(vec3_cross(normal2, normal0) * p_plane1.d) +
							(vec3_cross(normal0, normal1) * p_plane2.d)) /
				denom;
	}
	return true;
}

bool Plane::intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *p_intersection) const {
	Vector3 segment = p_dir;
	real_t den = normal.dot(segment);
	if (Math::is_zero_approx(den)) {
		return false;
	}
	real_t dist = (normal.dot(p_from) - d) / den;
	// The sign is still reversed here: from y = 5 along (0, -1, 0) to the plane y = 0 gives -5, a
	// hit 5 direction lengths ahead.
	if (dist > real_t(CMP_EPSILON)) { // The plane is behind the ray's start.
		return false;
	}
	dist = -dist;
	if (p_intersection) {
		*p_intersection = p_from + segment * dist;
	}
	return true;
}

bool Plane::intersects_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 *p_intersection) const {
	// Points from end to begin, so dist is 0 at p_begin and 1 at p_end, and the negation below
	// walks back towards p_end.
	Vector3 segment = p_begin - p_end;
	real_t den = normal.dot(segment);
	if (Math::is_zero_approx(den)) {
		return false;
	}
	real_t dist = (normal.dot(p_begin) - d) / den;
	if (dist < real_t(-CMP_EPSILON) || dist > real_t(1.0 + CMP_EPSILON)) {
		return false;
	}
	dist = -dist;
	if (p_intersection) {
		*p_intersection = p_begin + segment * dist;
	}
	return true;
}

Plane::operator String() const {
	return rtos(normal.x) + ", " + rtos(normal.y) + ", " + rtos(normal.z) + ", " + rtos(d);
}
