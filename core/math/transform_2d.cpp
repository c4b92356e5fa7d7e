// Transform2D: inverses, decomposition, composition, interpolation and printing.
#include "core/math/transform_2d.h"

#include "core/error_macros.h"
#include "core/math/transform.h"
#include "core/ustring.h"

// Builds, inverts, decomposes, composes and interpolates 2D transforms stored as three columns,
// and maps rectangles through them. The const variants copy the transform and call the in-place
// method. Rotation and scale are not stored: get_rotation() and get_scale() read them from the two
// axes, and set_rotation_and_scale() writes the axes back. set_rotation() and interpolate_with()
// rely on those three agreeing on where a mirror is kept, so they have to change together.
Transform2D::Transform2D(real_t p_rot, const Vector2 &p_pos) {
	real_t cr = Math::cos(p_rot);
	real_t sr = Math::sin(p_rot);
	elements[0][0] = cr;
	elements[0][1] = sr;
	elements[1][0] = -sr;
	elements[1][1] = cr;
	elements[2] = p_pos;
}

Transform2D::Transform2D(const Transform &p_transform) {
	const Basis &b = p_transform.basis;
	elements[0] = Vector2(b.elements[0][0], b.elements[1][0]);
	elements[1] = Vector2(b.elements[0][1], b.elements[1][1]);
	elements[2] = Vector2(p_transform.origin.x, p_transform.origin.y);
}

// Index 2 is accepted and gives the origin; an index outside 0 to 2 is reported and gives (0, 0).
Vector2 Transform2D::get_axis(int p_axis) const {
	ERR_FAIL_INDEX_V(p_axis, 3, Vector2());
	return elements[p_axis];
}

void Transform2D::set_axis(int p_axis, const Vector2 &p_vec) {
	ERR_FAIL_INDEX(p_axis, 3);
	elements[p_axis] = p_vec;
}

// The swap transposes the basis, and the origin must follow it because basis_xform() reads the new
// axes. A quarter turn with origin (1, 0) becomes axes (0, -1) and (1, 0) with origin (0, 1).
void Transform2D::invert() {
	SWAP(elements[0][1], elements[1][0]);
	elements[2] = basis_xform(-elements[2]);
}

Transform2D Transform2D::inverse() const {
	Transform2D inv = *this;
	inv.invert();
	return inv;
}

void Transform2D::affine_invert() {
	real_t det = basis_determinant();
	ERR_FAIL_COND(det == 0);
	real_t idet = 1.0f / det;

	// The 2x2 inverse swaps the diagonal, negates the other two entries and divides by the
	// determinant. Axes (2, 0) and (0, 4) with origin (6, 8) have determinant 8 and become (0.5,
	// 0) and (0, 0.25), with origin (-3, -2).
	SWAP(elements[0][0], elements[1][1]);
	elements[0] *= Vector2(idet, -idet);
	elements[1] *= Vector2(-idet, idet);

	elements[2] = basis_xform(-elements[2]);
}

Transform2D Transform2D::affine_inverse() const {
	Transform2D inv = *this;
	inv.affine_invert();
	return inv;
}

void Transform2D::rotate(real_t p_phi) {
	*this = Transform2D(p_phi, Vector2()) * (*this);
}

Transform2D Transform2D::rotated(real_t p_phi) const {
	Transform2D copy = *this;
	copy.rotate(p_phi);
	return copy;
}

// Scales along the parent's axes, so x components take p_scale.x in both columns. On a rotated
// basis a non-uniform scale therefore skews the axes.
void Transform2D::scale_basis(const Size2 &p_scale) {
	elements[0][0] *= p_scale.x;
	elements[0][1] *= p_scale.y;
	elements[1][0] *= p_scale.x;
	elements[1][1] *= p_scale.y;
}

void Transform2D::scale(const Size2 &p_scale) {
	scale_basis(p_scale);
	elements[2] *= p_scale;
}

Transform2D Transform2D::scaled(const Size2 &p_scale) const {
	Transform2D copy = *this;
	copy.scale(p_scale);
	return copy;
}

void Transform2D::translate(const Vector2 &p_offset) {
	elements[2] += basis_xform(p_offset);
}

Transform2D Transform2D::translated(const Vector2 &p_offset) const {
	Transform2D copy = *this;
	copy.translate(p_offset);
	return copy;
}

// Signed area spanned by the two axes: negative when the transform mirrors, 0 when they are
// parallel or one has no length.
real_t Transform2D::basis_determinant() const {
	return elements[0].x * elements[1].y - elements[0].y * elements[1].x;
}

real_t Transform2D::get_rotation() const {
	return Math::atan2(elements[0].y, elements[0].x);
}

// The scale is read before the axes are overwritten. The y axis is rebuilt perpendicular to x, so
// skew is not kept.
void Transform2D::set_rotation(real_t p_rot) {
	set_rotation_and_scale(p_rot, get_scale());
}

// The mirror is always charged to y, as get_rotation() looks at the x axis alone. Axes (-1, 0) and
// (0, 1) read as a half turn with scale (1, -1), which set_rotation_and_scale() turns back into
// the same axes.
Size2 Transform2D::get_scale() const {
	real_t det_sign = basis_determinant() < 0 ? -1.0f : 1.0f;
	return Size2(elements[0].length(), det_sign * elements[1].length());
}

void Transform2D::set_rotation_and_scale(real_t p_rot, const Size2 &p_scale) {
	real_t cr = Math::cos(p_rot);
	real_t sr = Math::sin(p_rot);
	elements[0][0] = cr * p_scale.x;
	elements[0][1] = sr * p_scale.x;
	elements[1][0] = -sr * p_scale.y;
	elements[1][1] = cr * p_scale.y;
}

void Transform2D::orthonormalize() {
	Vector2 x = elements[0];
	Vector2 y = elements[1];

	x.normalize();
	// Removes the part of y that lies along x, which needs x at unit length already. Axes (2, 0)
	// and (1, 3) become (1, 0) and (0, 1).
	y = (y - x * (x.dot(y)));
	y.normalize();

	elements[0] = x;
	elements[1] = y;
}

Transform2D Transform2D::orthonormalized() const {
	Transform2D on = *this;
	on.orthonormalize();
	return on;
}

bool Transform2D::is_equal_approx(const Transform2D &p_t) const {
	return elements[0].is_equal_approx(p_t.elements[0]) && elements[1].is_equal_approx(p_t.elements[1]) &&
			elements[2].is_equal_approx(p_t.elements[2]);
}

Transform2D Transform2D::interpolate_with(const Transform2D &p_transform, real_t p_c) const {
	real_t r1 = get_rotation();
	real_t r2 = p_transform.get_rotation();
	Size2 s1 = get_scale();
	Size2 s2 = p_transform.get_scale();

	// Slerp the unit directions of the two rotations.
	Vector2 v1(Math::cos(r1), Math::sin(r1));
	Vector2 v2(Math::cos(r2), Math::sin(r2));
	real_t dot = v1.dot(v2);
	// Rounding can push the dot product just past 1 or -1, where acos() has no result.
	dot = CLAMP(dot, real_t(-1), real_t(1));

	Vector2 v;
	if (dot > 0.9995f) {
		v = v1.linear_interpolate(v2, p_c).normalized(); // Nearly equal: linear is exact enough.
	} else {
		real_t angle = p_c * Math::acos(dot);
		// v3 is the unit vector perpendicular to v1 on the side of v2, so v is v1 turned by the
		// weighted angle. From 170 to -170 degrees the angle between is 20, and a weight of 0.5
		// gives 180, not 0.
		Vector2 v3 = (v2 - v1 * dot).normalized();
		v = v1 * Math::cos(angle) + v3 * Math::sin(angle);
	}

	// Rebuilt in the same form get_rotation() and get_scale() read, so t.interpolate_with(t, c) is t.
	Transform2D res;
	res.set_rotation_and_scale(Math::atan2(v.y, v.x), s1.linear_interpolate(s2, p_c));
	res.elements[2] = elements[2].linear_interpolate(p_transform.elements[2], p_c);
	return res;
}

// The edges are mapped as vectors, without the origin, and added to the mapped corner. A quarter
// turn of a 2 by 1 rectangle at (0, 0) gives edges (0, 2) and (-1, 0), hence position (-1, 0) and
// size (1, 2).
Rect2 Transform2D::xform(const Rect2 &p_rect) const {
	Vector2 x = elements[0] * p_rect.size.x;
	Vector2 y = elements[1] * p_rect.size.y;
	Vector2 pos = xform(p_rect.position);

	Rect2 new_rect;
	new_rect.position = pos;
	new_rect.expand_to(pos + x);
	new_rect.expand_to(pos + y);
	new_rect.expand_to(pos + x + y);
	return new_rect;
}

// Corners go through the transposed basis, so this undoes xform() only when the axes are
// perpendicular and of unit length.
Rect2 Transform2D::xform_inv(const Rect2 &p_rect) const {
	Vector2 ends[4] = {
		xform_inv(p_rect.position),
		xform_inv(Vector2(p_rect.position.x, p_rect.position.y + p_rect.size.y)),
		xform_inv(Vector2(p_rect.position.x + p_rect.size.x, p_rect.position.y + p_rect.size.y)),
		xform_inv(Vector2(p_rect.position.x + p_rect.size.x, p_rect.position.y))
	};
	Rect2 new_rect;
	new_rect.position = ends[0];
	new_rect.expand_to(ends[1]);
	new_rect.expand_to(ends[2]);
	new_rect.expand_to(ends[3]);
	return new_rect;
}

Transform2D Transform2D::operator*(const Transform2D &p_transform) const {
	Transform2D t;
	t.elements[2] = xform(p_transform.elements[2]);
	t.elements[0] = basis_xform(p_transform.elements[0]);
	t.elements[1] = basis_xform(p_transform.elements[1]);
	return t;
}

// Exact comparison, so rounding differences count; is_equal_approx() tolerates them.
bool Transform2D::operator==(const Transform2D &p_transform) const {
	for (int i = 0; i < 3; i++) {
		if (elements[i] != p_transform.elements[i]) {
			return false;
		}
	}
	return true;
}

Transform2D::operator String() const {
	return "(" + String(elements[0]) + ", " + String(elements[1]) + ", " + String(elements[2]) + ")";
}
