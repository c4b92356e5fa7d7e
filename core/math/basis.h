// Basis: 3x3 matrix stored as three rows; the axes (x, y, z) are its columns.
// A vector transforms as the column vector M * v. Methods named "local" multiply on the
// right (acting in the basis' own axes); the others multiply on the left (parent space).
#pragma once

#include "core/math/quat.h"
#include "core/math/vector3.h"

#include <type_traits>

class String;

struct Basis {
	Vector3 elements[3] = {
		Vector3(1, 0, 0),
		Vector3(0, 1, 0),
		Vector3(0, 0, 1)
	};

	_FORCE_INLINE_ const Vector3 &operator[](int p_row) const { return elements[p_row]; }
	_FORCE_INLINE_ Vector3 &operator[](int p_row) { return elements[p_row]; }

	// Column access: the image of the unit vector along that axis.
	Vector3 get_axis(int p_axis) const { return Vector3(elements[0][p_axis], elements[1][p_axis], elements[2][p_axis]); }
	void set_axis(int p_axis, const Vector3 &p_value) {
		elements[0][p_axis] = p_value.x;
		elements[1][p_axis] = p_value.y;
		elements[2][p_axis] = p_value.z;
	}
	static Basis from_axes(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z);

	real_t determinant() const;
	void invert();
	// A singular matrix is reported and returned unchanged.
	Basis inverse() const;
	void transpose();
	Basis transposed() const;

	// Gram-Schmidt on the columns, x first.
	void orthonormalize();
	Basis orthonormalized() const;
	bool is_orthogonal() const;
	bool is_rotation() const;
	bool is_equal_approx(const Basis &p_b) const;

	void rotate(const Vector3 &p_axis, real_t p_phi);
	Basis rotated(const Vector3 &p_axis, real_t p_phi) const;
	void rotate_local(const Vector3 &p_axis, real_t p_phi);
	Basis rotated_local(const Vector3 &p_axis, real_t p_phi) const;
	void rotate(const Vector3 &p_euler);
	Basis rotated(const Vector3 &p_euler) const;

	void scale(const Vector3 &p_scale);
	Basis scaled(const Vector3 &p_scale) const;
	void scale_local(const Vector3 &p_scale);
	Basis scaled_local(const Vector3 &p_scale) const;
	// Column lengths, all negated when the basis mirrors (negative determinant).
	Vector3 get_scale() const;
	Vector3 get_scale_abs() const;

	// Euler angles (Y-X-Z order) of the rotation part; scale and mirroring are ignored.
	Vector3 get_euler() const;
	// Sets the pure rotation Ry * Rx * Rz.
	void set_euler(const Vector3 &p_euler);
	// Rotation then scale in the rotated axes: Ry * Rx * Rz * diag(scale).
	void set_euler_scale(const Vector3 &p_euler, const Vector3 &p_scale);
	// Euler angles straight from the elements, assuming a pure rotation.
	Vector3 get_euler_yxz() const;
	void set_euler_yxz(const Vector3 &p_euler) { set_euler(p_euler); }
	Vector3 get_rotation() const { return get_euler(); }

	// Quaternion of a pure rotation matrix.
	Quat get_quat() const;
	// Quaternion of the rotation part: mirroring and scale are removed first; a singular
	// basis gives the identity.
	Quat get_rotation_quat() const;
	// The rotation part as a basis (orthonormal, determinant +1).
	Basis get_rotation_basis() const;
	void set_quat(const Quat &p_quat);
	// Rotation about an axis expected to be normalised.
	void set_axis_angle(const Vector3 &p_axis, real_t p_phi);
	void get_axis_angle(Vector3 &r_axis, real_t &r_angle) const;

	// The rotations that map axes onto axes, numbered 0..23; 0 is the identity.
	int get_orthogonal_index() const;
	void set_orthogonal_index(int p_index);

	Basis slerp(const Basis &p_to, real_t p_weight) const;

	// Dot products with the columns: the transposed matrix applied to v, component by component.
	real_t tdotx(const Vector3 &p_v) const { return elements[0][0] * p_v[0] + elements[1][0] * p_v[1] + elements[2][0] * p_v[2]; }
	real_t tdoty(const Vector3 &p_v) const { return elements[0][1] * p_v[0] + elements[1][1] * p_v[1] + elements[2][1] * p_v[2]; }
	real_t tdotz(const Vector3 &p_v) const { return elements[0][2] * p_v[0] + elements[1][2] * p_v[1] + elements[2][2] * p_v[2]; }

	Vector3 xform(const Vector3 &p_v) const {
		return Vector3(elements[0].dot(p_v), elements[1].dot(p_v), elements[2].dot(p_v));
	}
	// The transposed matrix applied: the inverse transform for an orthonormal basis.
	Vector3 xform_inv(const Vector3 &p_v) const {
		return Vector3(tdotx(p_v), tdoty(p_v), tdotz(p_v));
	}

	Basis operator*(const Basis &p_m) const;
	void operator*=(const Basis &p_m) { *this = *this * p_m; }
	Basis operator+(const Basis &p_m) const;
	Basis operator-(const Basis &p_m) const;
	Basis operator*(real_t p_s) const;
	bool operator==(const Basis &p_m) const;
	bool operator!=(const Basis &p_m) const { return !(*this == p_m); }

	// "((a, b, c), (d, e, f), (g, h, i))", row by row.
	operator String() const;

	void set(real_t xx, real_t xy, real_t xz, real_t yx, real_t yy, real_t yz, real_t zx, real_t zy, real_t zz) {
		elements[0] = Vector3(xx, xy, xz);
		elements[1] = Vector3(yx, yy, yz);
		elements[2] = Vector3(zx, zy, zz);
	}

	constexpr Basis() = default;
	// Row by row.
	constexpr Basis(real_t xx, real_t xy, real_t xz, real_t yx, real_t yy, real_t yz, real_t zx, real_t zy, real_t zz) :
			elements{ Vector3(xx, xy, xz), Vector3(yx, yy, yz), Vector3(zx, zy, zz) } {}
	// Three rows; use from_axes() to give columns.
	constexpr Basis(const Vector3 &p_row0, const Vector3 &p_row1, const Vector3 &p_row2) :
			elements{ p_row0, p_row1, p_row2 } {}
	explicit Basis(const Quat &p_quat) { set_quat(p_quat); }
	// From Euler angles, applied Y, X, Z.
	explicit Basis(const Vector3 &p_euler) { set_euler(p_euler); }
	Basis(const Vector3 &p_axis, real_t p_phi) { set_axis_angle(p_axis, p_phi); }
};

static_assert(sizeof(Basis) == 36, "Basis is nine floats");
static_assert(std::is_trivially_copyable<Basis>::value, "Basis is copied as plain bytes");
