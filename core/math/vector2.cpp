// Vector2: the methods that need more than one line, and the printed form.
// Degenerate inputs (zero vectors, zero steps) give defined results instead of NaN where cheap.
#include "core/math/vector2.h"

#include "core/ustring.h"

// Implements the longer 2D vector operations: normalizing, angles, projections, interpolation and
// printing. Angles come from atan2() and are signed, positive from x towards y, which is also the
// direction rotated() turns, so slerp() can feed one into the other. slide(), bounce() and
// reflect() expect a normal of unit length and do not normalize it.
void Vector2::normalize() {
	real_t l = x * x + y * y;
	if (l != 0) {
		l = Math::sqrt(l);
		x /= l;
		y /= l;
	}
}

Vector2 Vector2::normalized() const {
	Vector2 v = *this;
	v.normalize();
	return v;
}

// Compares the squared length, which saves the root but roughly doubles a small error: length
// 1.001 is tested as 1.002001.
bool Vector2::is_normalized() const {
	return Math::is_equal_approx(double(length_squared()), 1.0, UNIT_EPSILON);
}

real_t Vector2::angle_to(const Vector2 &p_to) const {
	return Math::atan2(cross(p_to), dot(p_to));
}

real_t Vector2::angle_to_point(const Vector2 &p_point) const {
	return Math::atan2(y - p_point.y, x - p_point.x);
}

Vector2 Vector2::snapped(const Vector2 &p_by) const {
	return Vector2(real_t(Math::stepify(x, p_by.x)), real_t(Math::stepify(y, p_by.y)));
}

Vector2 Vector2::clamped(real_t p_len) const {
	real_t l = length();
	Vector2 v = *this;
	if (l > 0 && p_len < l) {
		v /= l;
		v *= p_len;
	}
	return v;
}

Vector2 Vector2::rotated(real_t p_by) const {
	real_t c = Math::cos(p_by);
	real_t s = Math::sin(p_by);
	return Vector2(x * c - y * s, x * s + y * c);
}

// p_to may have a length other than 1 but not 0, since its squared length is the divisor.
Vector2 Vector2::project(const Vector2 &p_to) const {
	return p_to * (dot(p_to) / p_to.length_squared());
}

Vector2 Vector2::slide(const Vector2 &p_normal) const {
	return *this - p_normal * dot(p_normal);
}

Vector2 Vector2::bounce(const Vector2 &p_normal) const {
	return -reflect(p_normal);
}

// Doubles the part along the normal and subtracts the vector: (3, 4) with normal (0, 1) gives (-3,
// 4), and bounce() negates that to (3, -4).
Vector2 Vector2::reflect(const Vector2 &p_normal) const {
	return p_normal * (2.0f * dot(p_normal)) - *this;
}

Vector2 Vector2::linear_interpolate(const Vector2 &p_to, real_t p_weight) const {
	return Vector2(x + (p_to.x - x) * p_weight, y + (p_to.y - y) * p_weight);
}

Vector2 Vector2::slerp(const Vector2 &p_to, real_t p_weight) const {
	real_t from_len = length();
	real_t to_len = p_to.length();
	if (from_len == 0 || to_len == 0) {
		return linear_interpolate(p_to, p_weight); // No direction to turn from or to.
	}
	real_t len = Math::lerp(from_len, to_len, p_weight);
	// Rotation keeps the length, so the factor rescales it: from (2, 0) to (0, 4) at 0.5 turns 45
	// degrees and scales by 3 / 2.
	return rotated(angle_to(p_to) * p_weight) * (len / from_len);
}

Vector2 Vector2::cubic_interpolate(const Vector2 &p_b, const Vector2 &p_pre_a, const Vector2 &p_post_b, real_t p_weight) const {
	const Vector2 &p0 = p_pre_a;
	const Vector2 &p1 = *this;
	const Vector2 &p2 = p_b;
	const Vector2 &p3 = p_post_b;

	real_t t = p_weight;
	real_t t2 = t * t;
	real_t t3 = t2 * t;

	// The weights give p1 at t = 0 and p2 at t = 1; the outer points only shape the slope.
	return 0.5f * ((p1 * 2.0f) +
						  (-p0 + p2) * t +
						  (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
						  (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

Vector2::operator String() const {
	return "(" + rtos(x) + ", " + rtos(y) + ")";
}
