// AABB: axis-aligned 3D box as position (the minimum corner) and size.
// Point containment includes the faces; box overlap is strict, so boxes that only
// touch do not intersect. Printed as "px, py, pz - sx, sy, sz".
#pragma once

#include "core/math/plane.h"
#include "core/math/vector3.h"

#include <type_traits>

class String;

struct AABB {
	Vector3 position;
	Vector3 size;

	real_t get_area() const { return size.x * size.y * size.z; } // The volume.
	bool has_no_area() const { return size.x <= 0 || size.y <= 0 || size.z <= 0; }
	bool has_no_surface() const { return size.x <= 0 && size.y <= 0 && size.z <= 0; }

	const Vector3 &get_position() const { return position; }
	void set_position(const Vector3 &p_pos) { position = p_pos; }
	const Vector3 &get_size() const { return size; }
	void set_size(const Vector3 &p_size) { size = p_size; }
	Vector3 get_end() const { return position + size; }
	// Moves the far corner; the position stays.
	void set_end(const Vector3 &p_end) { size = p_end - position; }

	bool intersects(const AABB &p_aabb) const;
	bool intersects_inclusive(const AABB &p_aabb) const;
	// True when p_aabb lies inside this box, faces included.
	bool encloses(const AABB &p_aabb) const;
	bool has_point(const Vector3 &p_point) const;
	// True when the plane passes between the corners (some on each side).
	bool intersects_plane(const Plane &p_plane) const;
	// Slab test; r_clip is the entry point and r_normal the face normal there.
	bool intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_clip = nullptr, Vector3 *r_normal = nullptr) const;
	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_clip = nullptr, Vector3 *r_normal = nullptr) const;

	// The overlap, or an empty box when there is none.
	AABB intersection(const AABB &p_aabb) const;
	AABB merge(const AABB &p_with) const;
	void merge_with(const AABB &p_aabb);
	AABB expand(const Vector3 &p_vector) const;
	void expand_to(const Vector3 &p_vector);
	AABB grow(real_t p_by) const;
	void grow_by(real_t p_amount);
	// The same volume with a non-negative size.
	AABB abs() const;

	// Corner 0..7: bit 2 selects the far x, bit 1 the far y, bit 0 the far z.
	Vector3 get_endpoint(int p_point) const;
	// The corner farthest along the direction.
	Vector3 get_support(const Vector3 &p_normal) const;

	Vector3 get_longest_axis() const;
	int get_longest_axis_index() const;
	real_t get_longest_axis_size() const;
	Vector3 get_shortest_axis() const;
	int get_shortest_axis_index() const;
	real_t get_shortest_axis_size() const;

	bool is_equal_approx(const AABB &p_aabb) const { return position.is_equal_approx(p_aabb.position) && size.is_equal_approx(p_aabb.size); }
	bool operator==(const AABB &p_rval) const { return position == p_rval.position && size == p_rval.size; }
	bool operator!=(const AABB &p_rval) const { return position != p_rval.position || size != p_rval.size; }

	operator String() const;

	constexpr AABB() = default;
	constexpr AABB(const Vector3 &p_pos, const Vector3 &p_size) :
			position(p_pos), size(p_size) {}
};

static_assert(sizeof(AABB) == 24, "AABB is six floats");
static_assert(std::is_trivially_copyable<AABB>::value, "AABB is copied as plain bytes");
