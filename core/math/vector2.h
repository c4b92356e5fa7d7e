// Vector2: 2D vector of 32-bit floats, also used as a point and a size (Point2, Size2).
// In 2D the y axis points down, so UP is (0, -1); rotations are still counter-clockwise
// in the mathematical sense (x towards y).
#pragma once

#include "core/math/math_funcs.h"

#include <type_traits>

class String;

struct Vector2 {
	enum Axis {
		AXIS_X,
		AXIS_Y,
	};

	real_t x = 0;
	real_t y = 0;

	_FORCE_INLINE_ real_t &operator[](int p_idx) { return p_idx ? y : x; }
	_FORCE_INLINE_ const real_t &operator[](int p_idx) const { return p_idx ? y : x; }

	real_t length() const { return Math::sqrt(x * x + y * y); }
	real_t length_squared() const { return x * x + y * y; }
	void normalize();
	// The zero vector stays zero.
	Vector2 normalized() const;
	bool is_normalized() const;

	real_t distance_to(const Vector2 &p_to) const { return (*this - p_to).length(); }
	real_t distance_squared_to(const Vector2 &p_to) const { return (*this - p_to).length_squared(); }
	real_t angle_to(const Vector2 &p_to) const;
	// Angle of the line from p_point to this vector.
	real_t angle_to_point(const Vector2 &p_point) const;

	real_t dot(const Vector2 &p_other) const { return x * p_other.x + y * p_other.y; }
	real_t cross(const Vector2 &p_other) const { return x * p_other.y - y * p_other.x; }

	Vector2 abs() const { return Vector2(Math::abs(x), Math::abs(y)); }
	Vector2 floor() const { return Vector2(Math::floor(x), Math::floor(y)); }
	Vector2 ceil() const { return Vector2(Math::ceil(x), Math::ceil(y)); }
	Vector2 round() const { return Vector2(Math::round(x), Math::round(y)); }
	// Each component snapped to the matching component of the step (a zero step keeps it).
	Vector2 snapped(const Vector2 &p_by) const;
	// Shortened to p_len when longer.
	Vector2 clamped(real_t p_len) const;
	Vector2 rotated(real_t p_by) const;
	// The vector turned a quarter towards -y: (y, -x).
	Vector2 tangent() const { return Vector2(y, -x); }
	real_t angle() const { return Math::atan2(y, x); }
	real_t aspect() const { return x / y; }

	Vector2 project(const Vector2 &p_to) const;
	// Along the surface whose normal is given (the normal component removed).
	Vector2 slide(const Vector2 &p_normal) const;
	// Off the surface whose normal is given (the normal component reversed).
	Vector2 bounce(const Vector2 &p_normal) const;
	// Mirrored across the line through the origin along p_normal.
	Vector2 reflect(const Vector2 &p_normal) const;

	Vector2 linear_interpolate(const Vector2 &p_to, real_t p_weight) const;
	// Turns towards p_to by the weighted angle while the length goes linearly.
	Vector2 slerp(const Vector2 &p_to, real_t p_weight) const;
	// Catmull-Rom between this and p_b, with the neighbours p_pre_a and p_post_b.
	Vector2 cubic_interpolate(const Vector2 &p_b, const Vector2 &p_pre_a, const Vector2 &p_post_b, real_t p_weight) const;

	bool is_equal_approx(const Vector2 &p_v) const { return Math::is_equal_approx(x, p_v.x) && Math::is_equal_approx(y, p_v.y); }

	Vector2 operator+(const Vector2 &p_v) const { return Vector2(x + p_v.x, y + p_v.y); }
	void operator+=(const Vector2 &p_v) {
		x += p_v.x;
		y += p_v.y;
	}
	Vector2 operator-(const Vector2 &p_v) const { return Vector2(x - p_v.x, y - p_v.y); }
	void operator-=(const Vector2 &p_v) {
		x -= p_v.x;
		y -= p_v.y;
	}
	Vector2 operator*(const Vector2 &p_v) const { return Vector2(x * p_v.x, y * p_v.y); }
	Vector2 operator*(real_t p_s) const { return Vector2(x * p_s, y * p_s); }
	void operator*=(real_t p_s) {
		x *= p_s;
		y *= p_s;
	}
	void operator*=(const Vector2 &p_v) {
		x *= p_v.x;
		y *= p_v.y;
	}
	Vector2 operator/(const Vector2 &p_v) const { return Vector2(x / p_v.x, y / p_v.y); }
	Vector2 operator/(real_t p_s) const { return Vector2(x / p_s, y / p_s); }
	void operator/=(real_t p_s) {
		x /= p_s;
		y /= p_s;
	}
	void operator/=(const Vector2 &p_v) {
		x /= p_v.x;
		y /= p_v.y;
	}
	Vector2 operator-() const { return Vector2(-x, -y); }

	bool operator==(const Vector2 &p_v) const { return x == p_v.x && y == p_v.y; }
	bool operator!=(const Vector2 &p_v) const { return x != p_v.x || y != p_v.y; }
	// Lexicographic: x first, then y.
	bool operator<(const Vector2 &p_v) const { return x == p_v.x ? (y < p_v.y) : (x < p_v.x); }
	bool operator>(const Vector2 &p_v) const { return x == p_v.x ? (y > p_v.y) : (x > p_v.x); }
	bool operator<=(const Vector2 &p_v) const { return x == p_v.x ? (y <= p_v.y) : (x < p_v.x); }
	bool operator>=(const Vector2 &p_v) const { return x == p_v.x ? (y >= p_v.y) : (x > p_v.x); }

	// "(x, y)".
	operator String() const;

	constexpr Vector2() = default;
	constexpr Vector2(real_t p_x, real_t p_y) :
			x(p_x), y(p_y) {}
};

_FORCE_INLINE_ Vector2 operator*(real_t p_scalar, const Vector2 &p_vec) {
	return p_vec * p_scalar;
}

typedef Vector2 Size2;
typedef Vector2 Point2;

// Integer 2D point or size; used where sizes are counted in whole pixels (atlas packing).
struct Point2i {
	int x = 0;
	int y = 0;

	Point2i operator+(const Point2i &p_v) const { return Point2i(x + p_v.x, y + p_v.y); }
	Point2i operator-(const Point2i &p_v) const { return Point2i(x - p_v.x, y - p_v.y); }
	bool operator==(const Point2i &p_v) const { return x == p_v.x && y == p_v.y; }
	bool operator!=(const Point2i &p_v) const { return x != p_v.x || y != p_v.y; }
	operator Vector2() const { return Vector2(real_t(x), real_t(y)); }

	constexpr Point2i() = default;
	constexpr Point2i(int p_x, int p_y) :
			x(p_x), y(p_y) {}
};

typedef Point2i Size2i;

static_assert(sizeof(Vector2) == 8, "Vector2 is stored inline in Variant");
static_assert(std::is_trivially_copyable<Vector2>::value, "Vector2 is copied as plain bytes");
static_assert(std::is_trivially_copyable<Point2i>::value, "Point2i is copied as plain bytes");
