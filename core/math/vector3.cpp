// Vector3: the methods that need Basis or more than one line, and the printed form.
#include "core/math/vector3.h"

#include "core/error_macros.h"
#include "core/math/basis.h"
#include "core/ustring.h"

// Handles axis access, normalising, matrix building, turning, interpolation, ordering and printing
// for a 3D vector. Turning goes through a Basis built from axis and angle, and slerp combines that
// with cross and angle_to from the header. Only set_axis, normalize and rotate change the vector
// itself; the rest are const and return their result.
void Vector3::set_axis(int p_axis, real_t p_value) {
	ERR_FAIL_INDEX(p_axis, 3);
	coord[p_axis] = p_value;
}

real_t Vector3::get_axis(int p_axis) const {
	ERR_FAIL_INDEX_V(p_axis, 3, 0);
	return coord[p_axis];
}

int Vector3::max_axis() const {
	return x < y ? (y < z ? 2 : 1) : (x < z ? 2 : 0);
}

int Vector3::min_axis() const {
	return x < y ? (x < z ? 0 : 2) : (y < z ? 1 : 2);
}

void Vector3::normalize() {
	real_t l = length();
	if (l == 0) {
		x = y = z = 0;
	} else {
		x /= l;
		y /= l;
		z /= l;
	}
}

Vector3 Vector3::normalized() const {
	Vector3 v = *this;
	v.normalize();
	return v;
}

bool Vector3::is_normalized() const {
	// Tests the squared length, which saves a square root, so UNIT_EPSILON bounds the error of the
	// square: a length of 1.001 is already about 0.002 off here.
	return Math::is_equal_approx(double(length_squared()), 1.0, UNIT_EPSILON);
}

Basis Vector3::outer(const Vector3 &p_b) const {
	Vector3 row0(x * p_b.x, x * p_b.y, x * p_b.z);
	Vector3 row1(y * p_b.x, y * p_b.y, y * p_b.z);
	Vector3 row2(z * p_b.x, z * p_b.y, z * p_b.z);
	return Basis(row0, row1, row2);
}

Basis Vector3::to_diagonal_matrix() const {
	return Basis(x, 0, 0,
			0, y, 0,
			0, 0, z);
}

Vector3 Vector3::snapped(const Vector3 &p_by) const {
	return Vector3(real_t(Math::stepify(x, p_by.x)), real_t(Math::stepify(y, p_by.y)), real_t(Math::stepify(z, p_by.z)));
}

Vector3 Vector3::rotated(const Vector3 &p_axis, real_t p_phi) const {
	return Basis(p_axis, p_phi).xform(*this);
}

void Vector3::rotate(const Vector3 &p_axis, real_t p_phi) {
	*this = rotated(p_axis, p_phi);
}

Vector3 Vector3::project(const Vector3 &p_to) const {
	// Dividing by the squared length means p_to need not be normalised: (3, 4, 0) onto (2, 0, 0)
	// gives 6 / 4 = 1.5, hence (3, 0, 0).
	return p_to * (dot(p_to) / p_to.length_squared());
}

Vector3 Vector3::slerp(const Vector3 &p_to, real_t p_weight) const {
	real_t from_len = length();
	real_t to_len = p_to.length();
	if (from_len == 0 || to_len == 0) {
		return linear_interpolate(p_to, p_weight); // No direction to turn from or to.
	}
	Vector3 axis = cross(p_to);
	real_t axis_len = axis.length();
	if (axis_len == 0) {
		// Parallel or opposite: no unique plane to turn in.
		return linear_interpolate(p_to, p_weight);
	}
	real_t len = Math::lerp(from_len, to_len, p_weight);
	// The rotation keeps from_len, so the factor brings the result to len. From length 2 to length
	// 4 at weight 0.5, len is 3 and the factor 1.5.
	return rotated(axis / axis_len, angle_to(p_to) * p_weight) * (len / from_len);
}

Vector3 Vector3::cubic_interpolate(const Vector3 &p_b, const Vector3 &p_pre_a, const Vector3 &p_post_b, real_t p_weight) const {
	const Vector3 &p0 = p_pre_a;
	const Vector3 &p1 = *this;
	const Vector3 &p2 = p_b;
	const Vector3 &p3 = p_post_b;

	real_t t = p_weight;
	real_t t2 = t * t;
	real_t t3 = t2 * t;

	// At t = 0 only p1 remains and at t = 1 the terms sum to p2, so the curve passes through both
	// ends.
	return 0.5f * ((p1 * 2.0f) +
						  (-p0 + p2) * t +
						  (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
						  (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

bool Vector3::operator<(const Vector3 &p_v) const {
	if (x == p_v.x) {
		if (y == p_v.y) {
			return z < p_v.z;
		}
		return y < p_v.y;
	}
	return x < p_v.x;
}

bool Vector3::operator<=(const Vector3 &p_v) const {
	if (x == p_v.x) {
		if (y == p_v.y) {
			return z <= p_v.z;
		}
		return y < p_v.y;
	}
	return x < p_v.x;
}

Vector3::operator String() const {
	return "(" + rtos(x) + ", " + rtos(y) + ", " + rtos(z) + ")";
}
