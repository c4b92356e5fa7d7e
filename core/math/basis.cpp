// Basis: products, inverse, decomposition into rotation and scale, Euler angles, printing.
// Decomposition convention: M = R * diag(scale), where a mirroring basis (negative
// determinant) gets all three scale factors negated so that R stays a proper rotation.
#include "core/math/basis.h"

#include "core/error_macros.h"
#include "core/ustring.h"

// Builds, combines and takes apart 3x3 transforms whose axes are the columns. Angles enter through
// set_euler(), set_axis_angle() or set_quat(), which write a rotation matrix. The way back starts
// at get_rotation_basis(), which strips scale and mirroring so that get_euler_yxz() and get_quat()
// receive the pure rotation they assume. get_axis_angle() and slerp() take that route through
// get_rotation_quat(). The cofac macro reads the elements member, so it works only inside Basis
// methods, and swapping its two columns flips the sign of the result.
#define cofac(row1, col1, row2, col2) \
	(elements[row1][col1] * elements[row2][col2] - elements[row1][col2] * elements[row2][col1])

Basis Basis::from_axes(const Vector3 &p_x, const Vector3 &p_y, const Vector3 &p_z) {
	Basis b;
	b.set_axis(0, p_x);
	b.set_axis(1, p_y);
	b.set_axis(2, p_z);
	return b;
}

real_t Basis::determinant() const {
	return elements[0][0] * (elements[1][1] * elements[2][2] - elements[2][1] * elements[1][2]) -
			elements[1][0] * (elements[0][1] * elements[2][2] - elements[2][1] * elements[0][2]) +
			elements[2][0] * (elements[0][1] * elements[1][2] - elements[1][1] * elements[0][2]);
}

void Basis::invert() {
	// The cyclic column order folds the cofactor signs in, so no term needs an extra minus: co[1]
	// is e12 * e20 - e10 * e22. The three values serve twice, for the determinant and as the first
	// column of the result.
	real_t co[3] = {
		cofac(1, 1, 2, 2), cofac(1, 2, 2, 0), cofac(1, 0, 2, 1)
	};
	real_t det = elements[0][0] * co[0] + elements[0][1] * co[1] + elements[0][2] * co[2];
	// Only an exact zero is refused, leaving the matrix as it was; a tiny determinant goes through
	// and can give very large elements. For diag(2, 4, 5) the determinant is 40 and the first
	// element becomes 20 / 40 = 0.5.
	ERR_FAIL_COND(det == 0);
	// set() receives its nine values before it writes, so the cofactors still read the old
	// elements.
	real_t s = 1.0f / det;
	set(co[0] * s, cofac(0, 2, 2, 1) * s, cofac(0, 1, 1, 2) * s,
			co[1] * s, cofac(0, 0, 2, 2) * s, cofac(0, 2, 1, 0) * s,
			co[2] * s, cofac(0, 1, 2, 0) * s, cofac(0, 0, 1, 1) * s);
}

Basis Basis::inverse() const {
	Basis inv = *this;
	inv.invert();
	return inv;
}

void Basis::transpose() {
	SWAP(elements[0][1], elements[1][0]);
	SWAP(elements[0][2], elements[2][0]);
	SWAP(elements[1][2], elements[2][1]);
}

Basis Basis::transposed() const {
	Basis tr = *this;
	tr.transpose();
	return tr;
}

// The order matters: x keeps its direction, y loses its part along x, and z loses its parts along
// the finished x and y. Columns (2, 0, 0) and (1, 1, 0) become (1, 0, 0) and (0, 1, 0). Handedness
// is kept, so a mirroring basis still mirrors afterwards.
void Basis::orthonormalize() {
	Vector3 x = get_axis(0);
	Vector3 y = get_axis(1);
	Vector3 z = get_axis(2);

	x.normalize();
	y = (y - x * (x.dot(y)));
	y.normalize();
	z = (z - x * (x.dot(z)) - y * (y.dot(z)));
	z.normalize();

	set_axis(0, x);
	set_axis(1, y);
	set_axis(2, z);
}

Basis Basis::orthonormalized() const {
	Basis c = *this;
	c.orthonormalize();
	return c;
}

// Multiplying by the transpose tests unit length as well as right angles: a uniform scale of 2
// yields 4 on the diagonal and fails. A mirroring basis can pass, which is why is_rotation()
// checks the determinant too.
bool Basis::is_orthogonal() const {
	Basis identity;
	Basis m = (*this) * transposed();
	return m.is_equal_approx(identity);
}

bool Basis::is_rotation() const {
	return Math::is_equal_approx(double(determinant()), 1.0, UNIT_EPSILON) && is_orthogonal();
}

bool Basis::is_equal_approx(const Basis &p_b) const {
	return elements[0].is_equal_approx(p_b.elements[0]) && elements[1].is_equal_approx(p_b.elements[1]) &&
			elements[2].is_equal_approx(p_b.elements[2]);
}

void Basis::rotate(const Vector3 &p_axis, real_t p_phi) {
	*this = rotated(p_axis, p_phi);
}

Basis Basis::rotated(const Vector3 &p_axis, real_t p_phi) const {
	return Basis(p_axis, p_phi) * (*this);
}

void Basis::rotate_local(const Vector3 &p_axis, real_t p_phi) {
	*this = rotated_local(p_axis, p_phi);
}

Basis Basis::rotated_local(const Vector3 &p_axis, real_t p_phi) const {
	return (*this) * Basis(p_axis, p_phi);
}

void Basis::rotate(const Vector3 &p_euler) {
	*this = rotated(p_euler);
}

Basis Basis::rotated(const Vector3 &p_euler) const {
	return Basis(p_euler) * (*this);
}

// Multiplying rows scales along the parent axes, the same as diag(p_scale) on the left.
// scaled_local() puts the diagonal on the right and so stretches the columns.
void Basis::scale(const Vector3 &p_scale) {
	elements[0] *= p_scale.x;
	elements[1] *= p_scale.y;
	elements[2] *= p_scale.z;
}

Basis Basis::scaled(const Vector3 &p_scale) const {
	Basis m = *this;
	m.scale(p_scale);
	return m;
}

void Basis::scale_local(const Vector3 &p_scale) {
	*this = scaled_local(p_scale);
}

Basis Basis::scaled_local(const Vector3 &p_scale) const {
	return (*this) * p_scale.to_diagonal_matrix();
}

Vector3 Basis::get_scale_abs() const {
	return Vector3(get_axis(0).length(), get_axis(1).length(), get_axis(2).length());
}

Vector3 Basis::get_scale() const {
	// The matrix alone can't tell which axis was mirrored, so the sign goes to all three: diag(-1,
	// 1, 1) reads as scale (-1, -1, -1), and get_rotation_basis() answers with diag(1, -1, -1).
	// Their product is the original matrix.
	real_t det_sign = determinant() < 0 ? -1.0f : 1.0f;
	return det_sign * get_scale_abs();
}

Basis Basis::get_rotation_basis() const {
	Basis m = orthonormalized();
	if (m.determinant() < 0) {
		m.scale(Vector3(-1, -1, -1)); // Flip the mirroring out: all three axes at once.
	}
	return m;
}

Vector3 Basis::get_euler() const {
	return get_rotation_basis().get_euler_yxz();
}

Vector3 Basis::get_euler_yxz() const {
	// For M = Ry(y) * Rx(x) * Rz(z):
	//   m12 = -sin(x), m02 = sin(y) cos(x), m22 = cos(y) cos(x),
	//   m10 = cos(x) sin(z), m11 = cos(x) cos(z).
	// At cos(x) = 0 only y - z or y + z is defined; z is taken as 0 then.
	Vector3 euler;
	real_t m12 = elements[1][2];
	// Drift can push m12 slightly past 1 or -1, where asin() has no real result; the two limit
	// branches catch that as well as the poles.
	if (m12 < real_t(1 - CMP_EPSILON)) {
		if (m12 > real_t(-(1 - CMP_EPSILON))) {
			euler.x = Math::asin(-m12);
			euler.y = Math::atan2(elements[0][2], elements[2][2]);
			euler.z = Math::atan2(elements[1][0], elements[1][1]);
		} else {
			euler.x = real_t(Math_PI * 0.5);
			// With z taken as 0, m01 equals sin(y) sin(x) and m00 equals cos(y), so the sign of
			// m01 is flipped in the branch for x = -90 degrees.
			euler.y = Math::atan2(elements[0][1], elements[0][0]);
			euler.z = 0;
		}
	} else {
		euler.x = real_t(-Math_PI * 0.5);
		euler.y = Math::atan2(-elements[0][1], elements[0][0]);
		euler.z = 0;
	}
	return euler;
}

void Basis::set_euler(const Vector3 &p_euler) {
	real_t c, s;

	c = Math::cos(p_euler.x);
	s = Math::sin(p_euler.x);
	Basis xmat(1, 0, 0, 0, c, -s, 0, s, c);

	c = Math::cos(p_euler.y);
	s = Math::sin(p_euler.y);
	Basis ymat(c, 0, s, 0, 1, 0, -s, 0, c);

	c = Math::cos(p_euler.z);
	s = Math::sin(p_euler.z);
	Basis zmat(c, -s, 0, s, c, 0, 0, 0, 1);

	*this = ymat * xmat * zmat;
}

void Basis::set_euler_scale(const Vector3 &p_euler, const Vector3 &p_scale) {
	set_euler(p_euler);
	*this = (*this) * p_scale.to_diagonal_matrix();
}

Quat Basis::get_quat() const {
	real_t trace = elements[0][0] + elements[1][1] + elements[2][2];
	real_t temp[4];

	// A positive trace keeps s above 1, so the division below can't meet zero. The identity has
	// trace 3: s is 2, w is 1 and the vector part is 0.
	if (trace > 0.0f) {
		real_t s = Math::sqrt(trace + 1.0f);
		temp[3] = s * 0.5f;
		s = 0.5f / s;
		temp[0] = (elements[2][1] - elements[1][2]) * s;
		temp[1] = (elements[0][2] - elements[2][0]) * s;
		temp[2] = (elements[1][0] - elements[0][1]) * s;
	} else {
		// Start from the largest diagonal element, where the square root is best conditioned.
		int i = elements[0][0] < elements[1][1] ? (elements[1][1] < elements[2][2] ? 2 : 1) : (elements[0][0] < elements[2][2] ? 2 : 0);
		int j = (i + 1) % 3;
		int k = (i + 2) % 3;

		// i, j and k run in cyclic order, which keeps the sign of w right. A half turn about x,
		// diag(1, -1, -1), picks i = 0 and s = 2, so x is 1 and w is 0.
		real_t s = Math::sqrt(elements[i][i] - elements[j][j] - elements[k][k] + 1.0f);
		temp[i] = s * 0.5f;
		s = 0.5f / s;
		temp[3] = (elements[k][j] - elements[j][k]) * s;
		temp[j] = (elements[j][i] + elements[i][j]) * s;
		temp[k] = (elements[k][i] + elements[i][k]) * s;
	}
	return Quat(temp[0], temp[1], temp[2], temp[3]);
}

Quat Basis::get_rotation_quat() const {
	if (determinant() == 0) {
		return Quat(); // No rotation can be read from a flattened basis.
	}
	return get_rotation_basis().get_quat();
}

void Basis::set_quat(const Quat &p_quat) {
	real_t d = p_quat.length_squared();
	if (d == 0) {
		*this = Basis();
		return;
	}
	// Dividing by the squared length lets a quaternion that isn't normalised give a proper
	// rotation. (0, 0, 2, 2) has d = 8 and s = 0.25, so wz and zz are both 1 and the rows come out
	// as (0, -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn about z.
	real_t s = 2.0f / d;
	real_t xs = p_quat.x * s, ys = p_quat.y * s, zs = p_quat.z * s;
	real_t wx = p_quat.w * xs, wy = p_quat.w * ys, wz = p_quat.w * zs;
	real_t xx = p_quat.x * xs, xy = p_quat.x * ys, xz = p_quat.x * zs;
	real_t yy = p_quat.y * ys, yz = p_quat.y * zs, zz = p_quat.z * zs;
	set(1.0f - (yy + zz), xy - wz, xz + wy,
			xy + wz, 1.0f - (xx + zz), yz - wx,
			xz - wy, yz + wx, 1.0f - (xx + yy));
}

void Basis::set_axis_angle(const Vector3 &p_axis, real_t p_phi) {
	// Rodrigues: cos(phi) I + sin(phi) [axis]x + (1 - cos(phi)) axis axis^T.
	Vector3 axis_sq(p_axis.x * p_axis.x, p_axis.y * p_axis.y, p_axis.z * p_axis.z);
	real_t cosine = Math::cos(p_phi);
	real_t sine = Math::sin(p_phi);
	real_t t = 1.0f - cosine;

	elements[0][0] = axis_sq.x + cosine * (1.0f - axis_sq.x);
	elements[1][1] = axis_sq.y + cosine * (1.0f - axis_sq.y);
	elements[2][2] = axis_sq.z + cosine * (1.0f - axis_sq.z);

	real_t xyzt = p_axis.x * p_axis.y * t;
	real_t zyxs = p_axis.z * sine;
	elements[0][1] = xyzt - zyxs;
	elements[1][0] = xyzt + zyxs;

	xyzt = p_axis.x * p_axis.z * t;
	zyxs = p_axis.y * sine;
	elements[0][2] = xyzt + zyxs;
	elements[2][0] = xyzt - zyxs;

	xyzt = p_axis.y * p_axis.z * t;
	zyxs = p_axis.x * sine;
	elements[1][2] = xyzt - zyxs;
	elements[2][1] = xyzt + zyxs;
}

void Basis::get_axis_angle(Vector3 &r_axis, real_t &r_angle) const {
	get_rotation_quat().get_axis_angle(r_axis, r_angle);
}

// The 24 rotations that permute the axes with signs. Numbered in groups of four: a group
// shares its third row (which local axis ends on +z) and its members are turned about
// the z axis by 0, 90, 180 and 270 degrees. Stored files use these numbers: keep the order.
static const Basis _ortho_bases[24] = {
	Basis(1, 0, 0, 0, 1, 0, 0, 0, 1),
	Basis(0, -1, 0, 1, 0, 0, 0, 0, 1),
	Basis(-1, 0, 0, 0, -1, 0, 0, 0, 1),
	Basis(0, 1, 0, -1, 0, 0, 0, 0, 1),
	Basis(1, 0, 0, 0, 0, -1, 0, 1, 0),
	Basis(0, 0, 1, 1, 0, 0, 0, 1, 0),
	Basis(-1, 0, 0, 0, 0, 1, 0, 1, 0),
	Basis(0, 0, -1, -1, 0, 0, 0, 1, 0),
	Basis(1, 0, 0, 0, -1, 0, 0, 0, -1),
	Basis(0, 1, 0, 1, 0, 0, 0, 0, -1),
	Basis(-1, 0, 0, 0, 1, 0, 0, 0, -1),
	Basis(0, -1, 0, -1, 0, 0, 0, 0, -1),
	Basis(1, 0, 0, 0, 0, 1, 0, -1, 0),
	Basis(0, 0, -1, 1, 0, 0, 0, -1, 0),
	Basis(-1, 0, 0, 0, 0, -1, 0, -1, 0),
	Basis(0, 0, 1, -1, 0, 0, 0, -1, 0),
	Basis(0, 0, 1, 0, 1, 0, -1, 0, 0),
	Basis(0, -1, 0, 0, 0, 1, -1, 0, 0),
	Basis(0, 0, -1, 0, -1, 0, -1, 0, 0),
	Basis(0, 1, 0, 0, 0, -1, -1, 0, 0),
	Basis(0, 0, 1, 0, -1, 0, 1, 0, 0),
	Basis(0, 1, 0, 0, 0, 1, 1, 0, 0),
	Basis(0, 0, -1, 0, 1, 0, 1, 0, 0),
	Basis(0, -1, 0, 0, 0, -1, 1, 0, 0)
};

int Basis::get_orthogonal_index() const {
	// Snap every element to -1, 0 or 1 first, so a slightly drifted basis still matches.
	Basis orth = *this;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			real_t v = orth[i][j];
			// Half is the cut: a basis turned 45 degrees about z has four entries near 0.707 in
			// size that all round to 1 or -1, so it matches no table entry and ends as index 0.
			if (v > 0.5f) {
				v = 1.0f;
			} else if (v < -0.5f) {
				v = -1.0f;
			} else {
				v = 0;
			}
			orth[i][j] = v;
		}
	}
	for (int i = 0; i < 24; i++) {
		if (_ortho_bases[i] == orth) {
			return i;
		}
	}
	return 0;
}

void Basis::set_orthogonal_index(int p_index) {
	ERR_FAIL_INDEX(p_index, 24);
	*this = _ortho_bases[p_index];
}

// Only rotations are blended: scale and mirroring of both ends are dropped, and a singular end
// counts as the identity.
Basis Basis::slerp(const Basis &p_to, real_t p_weight) const {
	Quat from = get_rotation_quat();
	Quat to = p_to.get_rotation_quat();
	return Basis(from.slerp(to, p_weight));
}

// Each element is a row of this matrix dotted with a column of p_m, so a * b applied to a vector
// runs b first.
Basis Basis::operator*(const Basis &p_m) const {
	return Basis(p_m.tdotx(elements[0]), p_m.tdoty(elements[0]), p_m.tdotz(elements[0]),
			p_m.tdotx(elements[1]), p_m.tdoty(elements[1]), p_m.tdotz(elements[1]),
			p_m.tdotx(elements[2]), p_m.tdoty(elements[2]), p_m.tdotz(elements[2]));
}

Basis Basis::operator+(const Basis &p_m) const {
	return Basis(elements[0] + p_m.elements[0], elements[1] + p_m.elements[1], elements[2] + p_m.elements[2]);
}

Basis Basis::operator-(const Basis &p_m) const {
	return Basis(elements[0] - p_m.elements[0], elements[1] - p_m.elements[1], elements[2] - p_m.elements[2]);
}

Basis Basis::operator*(real_t p_s) const {
	return Basis(elements[0] * p_s, elements[1] * p_s, elements[2] * p_s);
}

bool Basis::operator==(const Basis &p_m) const {
	return elements[0] == p_m.elements[0] && elements[1] == p_m.elements[1] && elements[2] == p_m.elements[2];
}

Basis::operator String() const {
	String s = "(";
	for (int i = 0; i < 3; i++) {
		if (i > 0) {
			s += ", ";
		}
		s += "(" + rtos(elements[i][0]) + ", " + rtos(elements[i][1]) + ", " + rtos(elements[i][2]) + ")";
	}
	return s + ")";
}
