// Quat: rotation quaternion {x, y, z, w}, identity (0, 0, 0, 1) by default.
// Rotations assume a unit quaternion; products compose like matrices: (a * b) applies b first.
// Euler angles use the engine's Y-X-Z order (yaw, then pitch, then roll as matrices Y * X * Z).
#pragma once

#include "core/math/vector3.h"

#include <type_traits>

class String;
struct Basis;

struct Quat {
	real_t x = 0;
	real_t y = 0;
	real_t z = 0;
	real_t w = 1;

	real_t length_squared() const { return dot(*this); }
	real_t length() const { return Math::sqrt(length_squared()); }
	void normalize();
	Quat normalized() const;
	bool is_normalized() const;
	// The conjugate: the inverse rotation of a unit quaternion.
	Quat inverse() const { return Quat(-x, -y, -z, w); }
	real_t dot(const Quat &p_q) const { return x * p_q.x + y * p_q.y + z * p_q.z + w * p_q.w; }

	void set_euler(const Vector3 &p_euler);
	Vector3 get_euler() const;
	// A zero axis gives the identity.
	void set_axis_angle(const Vector3 &p_axis, real_t p_angle);
	void get_axis_angle(Vector3 &r_axis, real_t &r_angle) const;

	// Spherical interpolation along the shorter arc.
	Quat slerp(const Quat &p_to, real_t p_weight) const;
	// Spherical interpolation without flipping to the shorter arc.
	Quat slerpni(const Quat &p_to, real_t p_weight) const;
	// Spline through this and p_b with the neighbours p_pre_a and p_post_b.
	Quat cubic_slerp(const Quat &p_b, const Quat &p_pre_a, const Quat &p_post_b, real_t p_weight) const;

	Vector3 xform(const Vector3 &p_v) const;

	bool is_equal_approx(const Quat &p_q) const;

	Quat operator*(const Quat &p_q) const;
	void operator*=(const Quat &p_q) { *this = *this * p_q; }
	Quat operator+(const Quat &p_q) const { return Quat(x + p_q.x, y + p_q.y, z + p_q.z, w + p_q.w); }
	void operator+=(const Quat &p_q) { *this = *this + p_q; }
	Quat operator-(const Quat &p_q) const { return Quat(x - p_q.x, y - p_q.y, z - p_q.z, w - p_q.w); }
	void operator-=(const Quat &p_q) { *this = *this - p_q; }
	Quat operator-() const { return Quat(-x, -y, -z, -w); }
	Quat operator*(real_t p_s) const { return Quat(x * p_s, y * p_s, z * p_s, w * p_s); }
	void operator*=(real_t p_s) { *this = *this * p_s; }
	Quat operator/(real_t p_s) const { return Quat(x / p_s, y / p_s, z / p_s, w / p_s); }
	void operator/=(real_t p_s) { *this = *this / p_s; }

	bool operator==(const Quat &p_q) const { return x == p_q.x && y == p_q.y && z == p_q.z && w == p_q.w; }
	bool operator!=(const Quat &p_q) const { return !(*this == p_q); }

	// "(x, y, z, w)".
	operator String() const;

	constexpr Quat() = default;
	constexpr Quat(real_t p_x, real_t p_y, real_t p_z, real_t p_w) :
			x(p_x), y(p_y), z(p_z), w(p_w) {}
	Quat(const Vector3 &p_axis, real_t p_angle) { set_axis_angle(p_axis, p_angle); }
	explicit Quat(const Vector3 &p_euler) { set_euler(p_euler); }
	// The rotation part of any basis (scale and a mirroring are taken out first).
	explicit Quat(const Basis &p_basis);
};

_FORCE_INLINE_ Quat operator*(real_t p_s, const Quat &p_q) {
	return p_q * p_s;
}

static_assert(sizeof(Quat) == 16, "Quat is stored inline in Variant");
static_assert(std::is_trivially_copyable<Quat>::value, "Quat is copied as plain bytes");
