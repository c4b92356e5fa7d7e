// Quat: products, Euler and axis-angle conversions, the spherical interpolations, printing.
// Euler conversion goes through the half-angle quaternions of each axis so that it
// matches Basis exactly in structure: q = qy * qx * qz.
#include "core/math/quat.h"

#include "core/math/basis.h"
#include "core/ustring.h"

void Quat::normalize() {
	*this /= length();
}

Quat Quat::normalized() const {
	return *this / length();
}

bool Quat::is_normalized() const {
	return Math::is_equal_approx(double(length_squared()), 1.0, UNIT_EPSILON);
}

bool Quat::is_equal_approx(const Quat &p_q) const {
	return Math::is_equal_approx(x, p_q.x) && Math::is_equal_approx(y, p_q.y) &&
			Math::is_equal_approx(z, p_q.z) && Math::is_equal_approx(w, p_q.w);
}

Quat Quat::operator*(const Quat &p_q) const {
	return Quat(w * p_q.x + x * p_q.w + y * p_q.z - z * p_q.y,
			w * p_q.y + y * p_q.w + z * p_q.x - x * p_q.z,
			w * p_q.z + z * p_q.w + x * p_q.y - y * p_q.x,
			w * p_q.w - x * p_q.x - y * p_q.y - z * p_q.z);
}

void Quat::set_euler(const Vector3 &p_euler) {
	real_t half_x = p_euler.x * 0.5f;
	real_t half_y = p_euler.y * 0.5f;
	real_t half_z = p_euler.z * 0.5f;
	Quat qx(Math::sin(half_x), 0, 0, Math::cos(half_x));
	Quat qy(0, Math::sin(half_y), 0, Math::cos(half_y));
	Quat qz(0, 0, Math::sin(half_z), Math::cos(half_z));
	*this = qy * qx * qz;
}

Vector3 Quat::get_euler() const {
	return Basis(*this).get_euler_yxz();
}

void Quat::set_axis_angle(const Vector3 &p_axis, real_t p_angle) {
	real_t d = p_axis.length();
	if (d == 0) {
		*this = Quat();
		return;
	}
	real_t sin_angle = Math::sin(p_angle * 0.5f);
	real_t cos_angle = Math::cos(p_angle * 0.5f);
	real_t s = sin_angle / d;
	x = p_axis.x * s;
	y = p_axis.y * s;
	z = p_axis.z * s;
	w = cos_angle;
}

void Quat::get_axis_angle(Vector3 &r_axis, real_t &r_angle) const {
	real_t cw = CLAMP(w, real_t(-1), real_t(1));
	r_angle = 2.0f * Math::acos(cw);
	real_t s = Math::sqrt(1.0f - cw * cw);
	if (s < real_t(CMP_EPSILON)) {
		r_axis = Vector3(1, 0, 0); // No rotation: any axis will do.
	} else {
		r_axis = Vector3(x / s, y / s, z / s);
	}
}

Quat Quat::slerp(const Quat &p_to, real_t p_weight) const {
	Quat to1;
	real_t omega, cosom, sinom, scale0, scale1;

	cosom = dot(p_to);
	// Take the shorter arc: q and -q are the same rotation.
	if (cosom < 0.0f) {
		cosom = -cosom;
		to1 = -p_to;
	} else {
		to1 = p_to;
	}

	if ((1.0f - cosom) > real_t(CMP_EPSILON)) {
		omega = Math::acos(cosom);
		sinom = Math::sin(omega);
		scale0 = Math::sin((1.0f - p_weight) * omega) / sinom;
		scale1 = Math::sin(p_weight * omega) / sinom;
	} else {
		// Nearly the same rotation: linear interpolation is exact enough and avoids 0/0.
		scale0 = 1.0f - p_weight;
		scale1 = p_weight;
	}
	return Quat(scale0 * x + scale1 * to1.x,
			scale0 * y + scale1 * to1.y,
			scale0 * z + scale1 * to1.z,
			scale0 * w + scale1 * to1.w);
}

Quat Quat::slerpni(const Quat &p_to, real_t p_weight) const {
	real_t d = dot(p_to);
	if (Math::abs(d) > 0.9999f) {
		return *this;
	}
	real_t theta = Math::acos(d);
	real_t sin_t = 1.0f / Math::sin(theta);
	real_t new_factor = Math::sin(p_weight * theta) * sin_t;
	real_t inv_factor = Math::sin((1.0f - p_weight) * theta) * sin_t;
	return Quat(inv_factor * x + new_factor * p_to.x,
			inv_factor * y + new_factor * p_to.y,
			inv_factor * z + new_factor * p_to.z,
			inv_factor * w + new_factor * p_to.w);
}

Quat Quat::cubic_slerp(const Quat &p_b, const Quat &p_pre_a, const Quat &p_post_b, real_t p_weight) const {
	real_t t2 = (1.0f - p_weight) * p_weight * 2.0f;
	Quat sp = slerp(p_b, p_weight);
	Quat sq = p_pre_a.slerpni(p_post_b, p_weight);
	return sp.slerpni(sq, t2);
}

Vector3 Quat::xform(const Vector3 &p_v) const {
	// v + 2 * (w * (u x v) + u x (u x v)) with u the vector part.
	Vector3 u(x, y, z);
	Vector3 uv = u.cross(p_v);
	return p_v + ((uv * w) + u.cross(uv)) * 2.0f;
}

Quat::Quat(const Basis &p_basis) {
	*this = p_basis.get_rotation_quat();
}

Quat::operator String() const {
	return "(" + rtos(x) + ", " + rtos(y) + ", " + rtos(z) + ", " + rtos(w) + ")";
}
