// Vector3: 3D vector of 32-bit floats, indexable as coord[0..2].
// The fields share storage with the array so that axis loops and named access cost the same.
#pragma once

#include "core/math/math_funcs.h"

#include <type_traits>

class String;
struct Basis;

struct Vector3 {
	enum Axis {
		AXIS_X,
		AXIS_Y,
		AXIS_Z,
	};

	union {
		struct {
			real_t x;
			real_t y;
			real_t z;
		};
		real_t coord[3];
	};

	_FORCE_INLINE_ const real_t &operator[](int p_axis) const { return coord[p_axis]; }
	_FORCE_INLINE_ real_t &operator[](int p_axis) { return coord[p_axis]; }

	void set_axis(int p_axis, real_t p_value);
	real_t get_axis(int p_axis) const;

	// Index of the largest (smallest) component; ties go to the earlier axis for max,
	// the later for min.
	int max_axis() const;
	int min_axis() const;

	real_t length() const { return Math::sqrt(x * x + y * y + z * z); }
	real_t length_squared() const { return x * x + y * y + z * z; }
	void normalize();
	// The zero vector stays zero.
	Vector3 normalized() const;
	bool is_normalized() const;
	// Component-wise reciprocal.
	Vector3 inverse() const { return Vector3(1.0f / x, 1.0f / y, 1.0f / z); }

	void zero() { x = y = z = 0; }

	// The matrix this * p_b^T (row i is p_b scaled by this[i]).
	Basis outer(const Vector3 &p_b) const;
	Basis to_diagonal_matrix() const;

	Vector3 cross(const Vector3 &p_b) const {
		return Vector3((y * p_b.z) - (z * p_b.y), (z * p_b.x) - (x * p_b.z), (x * p_b.y) - (y * p_b.x));
	}
	real_t dot(const Vector3 &p_b) const { return x * p_b.x + y * p_b.y + z * p_b.z; }

	Vector3 abs() const { return Vector3(Math::abs(x), Math::abs(y), Math::abs(z)); }
	Vector3 floor() const { return Vector3(Math::floor(x), Math::floor(y), Math::floor(z)); }
	Vector3 sign() const { return Vector3(Math::sign(x), Math::sign(y), Math::sign(z)); }
	Vector3 ceil() const { return Vector3(Math::ceil(x), Math::ceil(y), Math::ceil(z)); }
	Vector3 round() const { return Vector3(Math::round(x), Math::round(y), Math::round(z)); }
	// Each component snapped to the matching component of the step (a zero step keeps it).
	Vector3 snapped(const Vector3 &p_by) const;

	real_t distance_to(const Vector3 &p_to) const { return (p_to - *this).length(); }
	real_t distance_squared_to(const Vector3 &p_to) const { return (p_to - *this).length_squared(); }
	real_t angle_to(const Vector3 &p_to) const { return Math::atan2(cross(p_to).length(), dot(p_to)); }

	// Rotated about the axis (expected normalised) by p_phi radians.
	Vector3 rotated(const Vector3 &p_axis, real_t p_phi) const;
	void rotate(const Vector3 &p_axis, real_t p_phi);

	Vector3 project(const Vector3 &p_to) const;
	// Along the surface whose normal is given (the normal component removed).
	Vector3 slide(const Vector3 &p_normal) const { return *this - p_normal * dot(p_normal); }
	// Off the surface whose normal is given (the normal component reversed).
	Vector3 bounce(const Vector3 &p_normal) const { return -reflect(p_normal); }
	// Mirrored across the line through the origin along p_normal.
	Vector3 reflect(const Vector3 &p_normal) const { return p_normal * (2.0f * dot(p_normal)) - *this; }

	Vector3 linear_interpolate(const Vector3 &p_to, real_t p_weight) const {
		return Vector3(x + (p_weight * (p_to.x - x)), y + (p_weight * (p_to.y - y)), z + (p_weight * (p_to.z - z)));
	}
	// Turns towards p_to by the weighted angle while the length goes linearly.
	Vector3 slerp(const Vector3 &p_to, real_t p_weight) const;
	// Catmull-Rom between this and p_b, with the neighbours p_pre_a and p_post_b.
	Vector3 cubic_interpolate(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_weight) const;

	bool is_equal_approx(const Vector3 &p_v) const {
		return Math::is_equal_approx(x, p_v.x) && Math::is_equal_approx(y, p_v.y) && Math::is_equal_approx(z, p_v.z);
	}

	Vector3 operator+(const Vector3 &p_v) const { return Vector3(x + p_v.x, y + p_v.y, z + p_v.z); }
	Vector3 &operator+=(const Vector3 &p_v) {
		x += p_v.x;
		y += p_v.y;
		z += p_v.z;
		return *this;
	}
	Vector3 operator-(const Vector3 &p_v) const { return Vector3(x - p_v.x, y - p_v.y, z - p_v.z); }
	Vector3 &operator-=(const Vector3 &p_v) {
		x -= p_v.x;
		y -= p_v.y;
		z -= p_v.z;
		return *this;
	}
	Vector3 operator*(const Vector3 &p_v) const { return Vector3(x * p_v.x, y * p_v.y, z * p_v.z); }
	Vector3 &operator*=(const Vector3 &p_v) {
		x *= p_v.x;
		y *= p_v.y;
		z *= p_v.z;
		return *this;
	}
	Vector3 operator/(const Vector3 &p_v) const { return Vector3(x / p_v.x, y / p_v.y, z / p_v.z); }
	Vector3 &operator/=(const Vector3 &p_v) {
		x /= p_v.x;
		y /= p_v.y;
		z /= p_v.z;
		return *this;
	}
	Vector3 operator*(real_t p_s) const { return Vector3(x * p_s, y * p_s, z * p_s); }
	Vector3 &operator*=(real_t p_s) {
		x *= p_s;
		y *= p_s;
		z *= p_s;
		return *this;
	}
	Vector3 operator/(real_t p_s) const { return Vector3(x / p_s, y / p_s, z / p_s); }
	Vector3 &operator/=(real_t p_s) {
		x /= p_s;
		y /= p_s;
		z /= p_s;
		return *this;
	}
	Vector3 operator-() const { return Vector3(-x, -y, -z); }

	bool operator==(const Vector3 &p_v) const { return x == p_v.x && y == p_v.y && z == p_v.z; }
	bool operator!=(const Vector3 &p_v) const { return x != p_v.x || y != p_v.y || z != p_v.z; }
	// Lexicographic: x, then y, then z.
	bool operator<(const Vector3 &p_v) const;
	bool operator<=(const Vector3 &p_v) const;
	bool operator>(const Vector3 &p_v) const { return p_v < *this; }
	bool operator>=(const Vector3 &p_v) const { return p_v <= *this; }

	// "(x, y, z)".
	operator String() const;

	constexpr Vector3() :
			coord{ 0, 0, 0 } {}
	constexpr Vector3(real_t p_x, real_t p_y, real_t p_z) :
			coord{ p_x, p_y, p_z } {}
};

_FORCE_INLINE_ Vector3 operator*(real_t p_scalar, const Vector3 &p_vec) {
	return p_vec * p_scalar;
}

_FORCE_INLINE_ Vector3 vec3_cross(const Vector3 &p_a, const Vector3 &p_b) {
	return p_a.cross(p_b);
}

_FORCE_INLINE_ real_t vec3_dot(const Vector3 &p_a, const Vector3 &p_b) {
	return p_a.dot(p_b);
}

static_assert(sizeof(Vector3) == 12, "Vector3 is stored inline in Variant");
static_assert(std::is_trivially_copyable<Vector3>::value, "Vector3 is copied as plain bytes");
