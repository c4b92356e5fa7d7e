// AABB: overlap, containment, slab tests, corners and printing.
#include "core/math/aabb.h"

#include "core/error_macros.h"
#include "core/ustring.h"

// Tests a box against other boxes, points, planes, segments and rays, and derives new boxes from
// it. The comparisons work per axis on the interval from position to position + size and expect a
// non-negative size: with a size of -1, has_point() finds no point at all. abs() gives such a box
// in the expected form. merge(), expand() and grow() copy the box and hand the work to
// merge_with(), expand_to() and grow_by(), which change their box in place. The plane test is
// built on get_endpoint(), and the axis getters on the two index methods.
bool AABB::intersects(const AABB &p_aabb) const {
	for (int i = 0; i < 3; i++) {
		if (position[i] >= (p_aabb.position[i] + p_aabb.size[i])) {
			return false;
		}
		if ((position[i] + size[i]) <= p_aabb.position[i]) {
			return false;
		}
	}
	return true;
}

// The same separation test with strict comparisons, so contact counts. On one axis, the intervals
// 0..1 and 1..2 pass here because 0 > 2 and 1 < 1 are both false, while intersects() rejects them
// at 1 <= 1.
bool AABB::intersects_inclusive(const AABB &p_aabb) const {
	for (int i = 0; i < 3; i++) {
		if (position[i] > (p_aabb.position[i] + p_aabb.size[i])) {
			return false;
		}
		if ((position[i] + size[i]) < p_aabb.position[i]) {
			return false;
		}
	}
	return true;
}

bool AABB::encloses(const AABB &p_aabb) const {
	Vector3 src_min = position;
	Vector3 src_max = position + size;
	Vector3 dst_min = p_aabb.position;
	Vector3 dst_max = p_aabb.position + p_aabb.size;
	return (src_min.x <= dst_min.x) && (src_max.x >= dst_max.x) &&
			(src_min.y <= dst_min.y) && (src_max.y >= dst_max.y) &&
			(src_min.z <= dst_min.z) && (src_max.z >= dst_max.z);
}

bool AABB::has_point(const Vector3 &p_point) const {
	for (int i = 0; i < 3; i++) {
		if (p_point[i] < position[i] || p_point[i] > position[i] + size[i]) {
			return false;
		}
	}
	return true;
}

bool AABB::intersects_plane(const Plane &p_plane) const {
	bool over = false;
	bool under = false;
	for (int i = 0; i < 8; i++) {
		// A corner lying exactly on the plane counts as under. A box standing on the plane from
		// the positive side therefore intersects, having corners at 0 and above, while one
		// touching it from the other side has no corner over and does not.
		if (p_plane.distance_to(get_endpoint(i)) > 0) {
			over = true;
		} else {
			under = true;
		}
	}
	return under && over;
}

bool AABB::intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_clip, Vector3 *r_normal) const {
	// min and max bound the part of the segment inside the slabs checked so far, as fractions of
	// its length. A segment starting inside the box never raises min above 0, so r_clip is p_from
	// and the sign written to the normal is 0.
	real_t min = 0, max = 1;
	int axis = 0;
	real_t sign = 0;

	for (int i = 0; i < 3; i++) {
		real_t seg_from = p_from[i];
		real_t seg_to = p_to[i];
		real_t box_begin = position[i];
		real_t box_end = box_begin + size[i];
		real_t cmin, cmax;
		real_t csign;

		if (seg_from < seg_to) {
			if (seg_from > box_end || seg_to < box_begin) {
				return false;
			}
			real_t length = seg_to - seg_from;
			cmin = (seg_from < box_begin) ? ((box_begin - seg_from) / length) : 0;
			cmax = (seg_to > box_end) ? ((box_end - seg_from) / length) : 1;
			csign = -1.0;
		} else {
			if (seg_to > box_end || seg_from < box_begin) {
				return false;
			}
			// length is zero or negative here. Zero causes no division: with seg_from equal to
			// seg_to, the rejection above already rules out the cases that divide. From 5 to 1
			// against a slab 2..4, cmin is (4 - 5) / -4 = 0.25 and cmax is (2 - 5) / -4 = 0.75.
			real_t length = seg_to - seg_from;
			cmin = (seg_from > box_end) ? (box_end - seg_from) / length : 0;
			cmax = (seg_to < box_begin) ? (box_begin - seg_from) / length : 1;
			csign = 1.0;
		}

		if (cmin > min) {
			min = cmin;
			axis = i;
			sign = csign;
		}
		if (cmax < max) {
			max = cmax;
		}
		if (max < min) {
			return false;
		}
	}

	Vector3 rel = p_to - p_from;
	if (r_normal) {
		Vector3 normal;
		normal[axis] = sign;
		*r_normal = normal;
	}
	if (r_clip) {
		*r_clip = p_from + rel * min;
	}
	return true;
}

bool AABB::intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_clip, Vector3 *r_normal) const {
	Vector3 end = position + size;
	real_t near = -1e20f;
	real_t far = 1e20f;
	int axis = 0;

	for (int i = 0; i < 3; i++) {
		if (p_dir[i] == 0) {
			if ((p_from[i] < position[i]) || (p_from[i] > end[i])) {
				return false; // Parallel to this slab and outside it.
			}
			continue;
		}
		real_t t1 = (position[i] - p_from[i]) / p_dir[i];
		real_t t2 = (end[i] - p_from[i]) / p_dir[i];
		// A negative direction meets the far face first; swapping makes t1 the entry and t2 the
		// exit.
		if (t1 > t2) {
			SWAP(t1, t2);
		}
		if (t1 > near) {
			near = t1;
			axis = i;
		}
		if (t2 < far) {
			far = t2;
		}
		if ((near > far) || (far < 0)) {
			return false;
		}
	}

	if (r_clip) {
		// A ray starting inside clips at its own start.
		*r_clip = p_from + p_dir * (near > 0 ? near : 0);
	}
	if (r_normal) {
		*r_normal = Vector3();
		(*r_normal)[axis] = p_dir[axis] > 0 ? -1.0f : 1.0f;
	}
	return true;
}

AABB AABB::intersection(const AABB &p_aabb) const {
	Vector3 src_min = position;
	Vector3 src_max = position + size;
	Vector3 dst_min = p_aabb.position;
	Vector3 dst_max = p_aabb.position + p_aabb.size;

	Vector3 min, max;
	for (int i = 0; i < 3; i++) {
		// Strict comparisons let touching boxes through: 0..1 and 1..2 give min 1 and max 1, a box
		// with no thickness on that axis, although intersects() says false for the pair.
		if (src_min[i] > dst_max[i] || src_max[i] < dst_min[i]) {
			return AABB();
		}
		min[i] = (src_min[i] > dst_min[i]) ? src_min[i] : dst_min[i];
		max[i] = (src_max[i] < dst_max[i]) ? src_max[i] : dst_max[i];
	}
	return AABB(min, max - min);
}

AABB AABB::merge(const AABB &p_with) const {
	AABB aabb = *this;
	aabb.merge_with(p_with);
	return aabb;
}

void AABB::merge_with(const AABB &p_aabb) {
	Vector3 beg_1 = position;
	Vector3 beg_2 = p_aabb.position;
	Vector3 end_1 = Vector3(size.x, size.y, size.z) + beg_1;
	Vector3 end_2 = Vector3(p_aabb.size.x, p_aabb.size.y, p_aabb.size.z) + beg_2;

	Vector3 min, max;
	for (int i = 0; i < 3; i++) {
		min[i] = (beg_1[i] > beg_2[i]) ? beg_2[i] : beg_1[i];
		max[i] = (end_1[i] > end_2[i]) ? end_1[i] : end_2[i];
	}
	position = min;
	size = max - min;
}

AABB AABB::expand(const Vector3 &p_vector) const {
	AABB aabb = *this;
	aabb.expand_to(p_vector);
	return aabb;
}

void AABB::expand_to(const Vector3 &p_vector) {
	Vector3 begin = position;
	Vector3 end = position + size;
	for (int i = 0; i < 3; i++) {
		if (p_vector[i] < begin[i]) {
			begin[i] = p_vector[i];
		}
		if (p_vector[i] > end[i]) {
			end[i] = p_vector[i];
		}
	}
	position = begin;
	size = end - begin;
}

AABB AABB::grow(real_t p_by) const {
	AABB aabb = *this;
	aabb.grow_by(p_by);
	return aabb;
}

// A negative amount shrinks the box and can carry size below zero: a width of 2 with -1.5 becomes
// 2 - 3 = -1.
void AABB::grow_by(real_t p_amount) {
	position -= Vector3(p_amount, p_amount, p_amount);
	size += Vector3(p_amount, p_amount, p_amount) * 2.0f;
}

// Where size is negative, position is really the far end, so the negative size is added to it:
// position 5 with size -3 becomes position 2 with size 3.
AABB AABB::abs() const {
	return AABB(Vector3(position.x + MIN(size.x, real_t(0)), position.y + MIN(size.y, real_t(0)), position.z + MIN(size.z, real_t(0))), size.abs());
}

Vector3 AABB::get_endpoint(int p_point) const {
	ERR_FAIL_INDEX_V(p_point, 8, Vector3());
	return Vector3(
			(p_point & 4) ? position.x + size.x : position.x,
			(p_point & 2) ? position.y + size.y : position.y,
			(p_point & 1) ? position.z + size.z : position.z);
}

Vector3 AABB::get_support(const Vector3 &p_normal) const {
	Vector3 half_extents = size * 0.5f;
	Vector3 ofs = position + half_extents;
	return Vector3(
				   (p_normal.x > 0) ? half_extents.x : -half_extents.x,
				   (p_normal.y > 0) ? half_extents.y : -half_extents.y,
				   (p_normal.z > 0) ? half_extents.z : -half_extents.z) +
			ofs;
}

Vector3 AABB::get_longest_axis() const {
	int axis = get_longest_axis_index();
	return Vector3(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
}

// Strict comparisons keep the lower index on a tie: size (2, 2, 1) gives 0.
int AABB::get_longest_axis_index() const {
	int axis = 0;
	real_t max_size = size.x;
	if (size.y > max_size) {
		axis = 1;
		max_size = size.y;
	}
	if (size.z > max_size) {
		axis = 2;
	}
	return axis;
}

real_t AABB::get_longest_axis_size() const {
	return size[get_longest_axis_index()];
}

Vector3 AABB::get_shortest_axis() const {
	int axis = get_shortest_axis_index();
	return Vector3(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
}

int AABB::get_shortest_axis_index() const {
	int axis = 0;
	real_t min_size = size.x;
	if (size.y < min_size) {
		axis = 1;
		min_size = size.y;
	}
	if (size.z < min_size) {
		axis = 2;
	}
	return axis;
}

real_t AABB::get_shortest_axis_size() const {
	return size[get_shortest_axis_index()];
}

AABB::operator String() const {
	return rtos(position.x) + ", " + rtos(position.y) + ", " + rtos(position.z) + " - " +
			rtos(size.x) + ", " + rtos(size.y) + ", " + rtos(size.z);
}
