// Transform: inverses, look-at, composition, interpolation, transforming planes and boxes.
#include "core/math/transform.h"

#include "core/error_macros.h"
#include "core/math/transform_2d.h"
#include "core/ustring.h"

// Builds, inverts, composes and applies 3D transforms held as a basis and an origin. Most const
// methods that return a changed transform copy this one and call the in-place method; rotation
// runs the other way, with rotate() assigning the result of rotated(). Composition goes through
// operator*, which applies its right operand first. The inverse forms for planes and boxes go
// through affine_inverse(), so they also undo scale.
Transform::Transform(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z, const Vector3 &p_origin) :
		basis(Basis::from_axes(p_x, p_y, p_z)), origin(p_origin) {}

// Transform2D is indexed axis first and Basis row first, so the two indices swap: the 2D x axis
// lands in column 0.
Transform::Transform(const Transform2D &p_transform) {
	basis.elements[0][0] = p_transform.elements[0][0];
	basis.elements[1][0] = p_transform.elements[0][1];
	basis.elements[0][1] = p_transform.elements[1][0];
	basis.elements[1][1] = p_transform.elements[1][1];
	origin = Vector3(p_transform.elements[2][0], p_transform.elements[2][1], 0);
}

// The basis must be transposed first, because the new origin is the negated old origin passed
// through the already inverted basis.
void Transform::invert() {
	basis.transpose();
	origin = basis.xform(-origin);
}

Transform Transform::inverse() const {
	Transform ret = *this;
	ret.invert();
	return ret;
}

void Transform::affine_invert() {
	ERR_FAIL_COND(basis.determinant() == 0);
	basis.invert();
	origin = basis.xform(-origin);
}

// With a determinant of 0 affine_invert() stops early, so the result is an unchanged copy and not
// an inverse.
Transform Transform::affine_inverse() const {
	Transform ret = *this;
	ret.affine_invert();
	return ret;
}

void Transform::rotate(const Vector3 &p_axis, real_t p_phi) {
	*this = rotated(p_axis, p_phi);
}

// As the left operand the rotation also swings the origin around the parent's origin;
// rotate_basis() leaves the origin in place.
Transform Transform::rotated(const Vector3 &p_axis, real_t p_phi) const {
	return Transform(Basis(p_axis, p_phi), Vector3()) * (*this);
}

void Transform::rotate_basis(const Vector3 &p_axis, real_t p_phi) {
	basis.rotate(p_axis, p_phi);
}

// Both checks run before a member is written, so a failed call changes nothing. Eye (0, 0, 5),
// target (0, 0, 0) and up (0, 1, 0) give z (0, 0, 1), x (1, 0, 0) and y (0, 1, 0).
void Transform::set_look_at(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up) {
	Vector3 v_z = p_eye - p_target;
	ERR_FAIL_COND(v_z.length_squared() == 0);
	v_z.normalize();

	Vector3 v_x = p_up.cross(v_z);
	ERR_FAIL_COND(v_x.length_squared() == 0);
	v_x.normalize();

	// Recomputed so the three axes are exactly perpendicular.
	Vector3 v_y = v_z.cross(v_x);
	v_y.normalize();

	basis = Basis::from_axes(v_x, v_y, v_z);
	origin = p_eye;
}

Transform Transform::looking_at(const Vector3 &p_target, const Vector3 &p_up) const {
	Transform t = *this;
	t.set_look_at(origin, p_target, p_up);
	return t;
}

void Transform::scale(const Vector3 &p_scale) {
	basis.scale(p_scale);
	origin *= p_scale;
}

Transform Transform::scaled(const Vector3 &p_scale) const {
	Transform t = *this;
	t.scale(p_scale);
	return t;
}

void Transform::scale_basis(const Vector3 &p_scale) {
	basis.scale(p_scale);
}

// The offset is in local units: under a uniform scale of 2, (1, 0, 0) moves the origin by 2.
void Transform::translate(const Vector3 &p_translation) {
	origin += basis.xform(p_translation);
}

Transform Transform::translated(const Vector3 &p_translation) const {
	Transform t = *this;
	t.translate(p_translation);
	return t;
}

void Transform::orthonormalize() {
	basis.orthonormalize();
}

Transform Transform::orthonormalized() const {
	Transform t = *this;
	t.orthonormalize();
	return t;
}

bool Transform::is_equal_approx(const Transform &p_transform) const {
	return basis.is_equal_approx(p_transform.basis) && origin.is_equal_approx(p_transform.origin);
}

Transform Transform::interpolate_with(const Transform &p_transform, real_t p_c) const {
	Quat src_rot = basis.get_rotation_quat();
	Vector3 src_scale = basis.get_scale();
	Quat dst_rot = p_transform.basis.get_rotation_quat();
	Vector3 dst_scale = p_transform.basis.get_scale();

	// Rebuilt as rotation * diag(scale), the decomposition get_scale() assumes.
	Transform interp;
	interp.basis = Basis(src_rot.slerp(dst_rot, p_c).normalized());
	interp.basis.scale_local(src_scale.linear_interpolate(dst_scale, p_c));
	interp.origin = origin.linear_interpolate(p_transform.origin, p_c);
	return interp;
}

Plane Transform::xform(const Plane &p_plane) const {
	Basis b = basis;
	b.invert();
	b.transpose();
	Vector3 normal = b.xform(p_plane.normal);
	normal.normalize();
	// For a unit normal, normal * d is a point on the plane, and d is measured again from where it
	// lands. Under scale (2, 1, 1) the plane x = 3 keeps its normal and gets d = 6.
	Vector3 point = xform(p_plane.normal * p_plane.d);
	return Plane(normal, normal.dot(point));
}

Plane Transform::xform_inv(const Plane &p_plane) const {
	return affine_inverse().xform(p_plane);
}

AABB Transform::xform(const AABB &p_aabb) const {
	// Per output axis, each input axis adds its smaller and larger contribution.
	Vector3 min = p_aabb.position;
	Vector3 max = p_aabb.position + p_aabb.size;
	Vector3 tmin, tmax;
	for (int i = 0; i < 3; i++) {
		tmin[i] = tmax[i] = origin[i];
		for (int j = 0; j < 3; j++) {
			real_t e = basis[i][j] * min[j];
			real_t f = basis[i][j] * max[j];
			// A negative basis entry swaps the ends of the range: entry -2 over 1 to 3 gives e =
			// -2 and f = -6, so f goes to the minimum.
			if (e < f) {
				tmin[i] += e;
				tmax[i] += f;
			} else {
				tmin[i] += f;
				tmax[i] += e;
			}
		}
	}
	return AABB(tmin, tmax - tmin);
}

AABB Transform::xform_inv(const AABB &p_aabb) const {
	return affine_inverse().xform(p_aabb);
}

Transform Transform::operator*(const Transform &p_transform) const {
	Transform t = *this;
	// The right operand's origin is a point in this transform's space, so it takes the full
	// xform(), translation included.
	t.origin = xform(p_transform.origin);
	t.basis = basis * p_transform.basis;
	return t;
}

Transform::operator String() const {
	String s;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			if (i > 0 || j > 0) {
				s += ", ";
			}
			s += rtos(basis.elements[i][j]);
		}
	}
	return s + " - " + rtos(origin.x) + ", " + rtos(origin.y) + ", " + rtos(origin.z);
}
