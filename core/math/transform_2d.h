// Transform2D: 2D affine transform as three columns: x axis, y axis and origin.
// A point p maps to x * p.x + y * p.y + origin. rotated() and scaled() act in parent
// space (multiply on the left); translated() moves along the transform's own axes.
#pragma once

#include "core/math/rect2.h"
#include "core/math/vector2.h"

#include <type_traits>

class String;
struct Transform;

struct Transform2D {
	// elements[0] x axis, elements[1] y axis, elements[2] origin.
	Vector2 elements[3] = {
		Vector2(1, 0),
		Vector2(0, 1),
		Vector2(0, 0)
	};

	_FORCE_INLINE_ real_t tdotx(const Vector2 &p_v) const { return elements[0][0] * p_v.x + elements[1][0] * p_v.y; }
	_FORCE_INLINE_ real_t tdoty(const Vector2 &p_v) const { return elements[0][1] * p_v.x + elements[1][1] * p_v.y; }

	const Vector2 &operator[](int p_idx) const { return elements[p_idx]; }
	Vector2 &operator[](int p_idx) { return elements[p_idx]; }

	Vector2 get_axis(int p_axis) const;
	void set_axis(int p_axis, const Vector2 &p_vec);
	const Vector2 &get_origin() const { return elements[2]; }
	void set_origin(const Vector2 &p_origin) { elements[2] = p_origin; }

	// Inverse of an orthonormal transform (rotation and translation only).
	void invert();
	Transform2D inverse() const;
	// General inverse; a singular basis is reported and left unchanged.
	void affine_invert();
	Transform2D affine_inverse() const;

	void rotate(real_t p_phi);
	Transform2D rotated(real_t p_phi) const;
	void scale(const Size2 &p_scale);
	Transform2D scaled(const Size2 &p_scale) const;
	void scale_basis(const Size2 &p_scale);
	void translate(const Vector2 &p_offset);
	Transform2D translated(const Vector2 &p_offset) const;

	// Angle of the x axis.
	real_t get_rotation() const;
	// Keeps the scale.
	void set_rotation(real_t p_rot);
	// Axis lengths; y is negated when the transform mirrors.
	Size2 get_scale() const;
	// x axis (cos r sx, sin r sx), y axis (-sin r sy, cos r sy); the origin stays.
	void set_rotation_and_scale(real_t p_rot, const Size2 &p_scale);
	real_t basis_determinant() const;

	void orthonormalize();
	Transform2D orthonormalized() const;
	bool is_equal_approx(const Transform2D &p_t) const;

	// Rotation, origin and scale interpolated separately (rotation along the shorter arc).
	Transform2D interpolate_with(const Transform2D &p_transform, real_t p_c) const;

	// The basis alone (no translation).
	Vector2 basis_xform(const Vector2 &p_v) const { return Vector2(tdotx(p_v), tdoty(p_v)); }
	// The transposed basis: the inverse for an orthonormal basis.
	Vector2 basis_xform_inv(const Vector2 &p_v) const { return Vector2(elements[0].dot(p_v), elements[1].dot(p_v)); }
	Vector2 xform(const Vector2 &p_v) const { return Vector2(tdotx(p_v), tdoty(p_v)) + elements[2]; }
	Vector2 xform_inv(const Vector2 &p_v) const {
		Vector2 v = p_v - elements[2];
		return Vector2(elements[0].dot(v), elements[1].dot(v));
	}
	// The bounding rectangle of the transformed corners.
	Rect2 xform(const Rect2 &p_rect) const;
	Rect2 xform_inv(const Rect2 &p_rect) const;

	Transform2D operator*(const Transform2D &p_transform) const;
	void operator*=(const Transform2D &p_transform) { *this = *this * p_transform; }
	bool operator==(const Transform2D &p_transform) const;
	bool operator!=(const Transform2D &p_transform) const { return !(*this == p_transform); }

	// "((xx, xy), (yx, yy), (ox, oy))", column by column.
	operator String() const;

	constexpr Transform2D() = default;
	constexpr Transform2D(real_t xx, real_t xy, real_t yx, real_t yy, real_t ox, real_t oy) :
			elements{ Vector2(xx, xy), Vector2(yx, yy), Vector2(ox, oy) } {}
	constexpr Transform2D(const Vector2 &p_x, const Vector2 &p_y, const Vector2 &p_origin) :
			elements{ p_x, p_y, p_origin } {}
	Transform2D(real_t p_rot, const Vector2 &p_pos);
	// The x-y part of a 3D transform: the upper-left 2x2 of its basis and origin (x, y).
	explicit Transform2D(const Transform &p_transform);
};

static_assert(sizeof(Transform2D) == 24, "Transform2D is six floats");
static_assert(std::is_trivially_copyable<Transform2D>::value, "Transform2D is copied as plain bytes");
