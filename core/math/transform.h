// Transform: 3D affine transform, a Basis plus an origin; p maps to basis * p + origin.
// rotated() and scaled() act in parent space (multiply on the left); translated()
// moves along the transform's own axes. Printed as the nine basis numbers, " - ", origin.
#pragma once

#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/plane.h"

#include <type_traits>

class String;
struct Transform2D;

struct Transform {
	Basis basis;
	Vector3 origin;

	// Inverse of an orthonormal transform (rotation and translation only).
	void invert();
	Transform inverse() const;
	// General inverse; a singular basis is reported and left as it is.
	void affine_invert();
	Transform affine_inverse() const;

	Transform rotated(const Vector3 &p_axis, real_t p_phi) const;
	void rotate(const Vector3 &p_axis, real_t p_phi);
	void rotate_basis(const Vector3 &p_axis, real_t p_phi);

	// At p_eye, -z towards p_target, y as close to p_up as the direction allows.
	// A target at the eye or an up along the view direction is reported and the
	// transform is left as it is.
	void set_look_at(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up);
	Transform looking_at(const Vector3 &p_target, const Vector3 &p_up) const;

	void scale(const Vector3 &p_scale);
	Transform scaled(const Vector3 &p_scale) const;
	void scale_basis(const Vector3 &p_scale);
	void translate(real_t p_tx, real_t p_ty, real_t p_tz) { translate(Vector3(p_tx, p_ty, p_tz)); }
	void translate(const Vector3 &p_translation);
	Transform translated(const Vector3 &p_translation) const;

	const Basis &get_basis() const { return basis; }
	void set_basis(const Basis &p_basis) { basis = p_basis; }
	const Vector3 &get_origin() const { return origin; }
	void set_origin(const Vector3 &p_origin) { origin = p_origin; }

	void orthonormalize();
	Transform orthonormalized() const;
	bool is_equal_approx(const Transform &p_transform) const;

	// Rotation (slerp), scale and origin interpolated separately.
	Transform interpolate_with(const Transform &p_transform, real_t p_c) const;

	Vector3 xform(const Vector3 &p_vector) const { return basis.xform(p_vector) + origin; }
	// Assumes an orthonormal basis (uses its transpose).
	Vector3 xform_inv(const Vector3 &p_vector) const { return basis.xform_inv(p_vector - origin); }
	// Normals go through the inverse transpose, so non-uniform scale keeps them perpendicular.
	Plane xform(const Plane &p_plane) const;
	Plane xform_inv(const Plane &p_plane) const;
	// The box holding the transformed box.
	AABB xform(const AABB &p_aabb) const;
	AABB xform_inv(const AABB &p_aabb) const;

	Transform operator*(const Transform &p_transform) const;
	void operator*=(const Transform &p_transform) { *this = *this * p_transform; }
	bool operator==(const Transform &p_transform) const { return basis == p_transform.basis && origin == p_transform.origin; }
	bool operator!=(const Transform &p_transform) const { return !(*this == p_transform); }

	operator String() const;

	void set(real_t xx, real_t xy, real_t xz, real_t yx, real_t yy, real_t yz, real_t zx, real_t zy, real_t zz, real_t tx, real_t ty, real_t tz) {
		basis.set(xx, xy, xz, yx, yy, yz, zx, zy, zz);
		origin = Vector3(tx, ty, tz);
	}

	constexpr Transform() = default;
	constexpr Transform(const Basis &p_basis, const Vector3 &p_origin = Vector3()) :
			basis(p_basis), origin(p_origin) {}
	// Axes as columns, then the origin.
	Transform(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z, const Vector3 &p_origin);
	// Basis rows row by row, then the origin.
	constexpr Transform(real_t xx, real_t xy, real_t xz, real_t yx, real_t yy, real_t yz, real_t zx, real_t zy, real_t zz, real_t ox, real_t oy, real_t oz) :
			basis(xx, xy, xz, yx, yy, yz, zx, zy, zz), origin(ox, oy, oz) {}
	// The 2D axes in the upper-left 2x2, origin (x, y, 0).
	explicit Transform(const Transform2D &p_transform);
	// A pure rotation at the origin.
	explicit Transform(const Quat &p_quat) :
			basis(p_quat) {}
};

static_assert(sizeof(Transform) == 48, "Transform is twelve floats");
static_assert(std::is_trivially_copyable<Transform>::value, "Transform is copied as plain bytes");
