// _Geometry: conversions between script values and the geometry routines.
#include "core/bind/core_bind_geometry.h"

#include "core/class_db.h"
#include "core/math/geometry.h"


// Turns script calls into calls on the static Geometry routines and hands the results back as
// script values. Pool arrays and script arrays are copied into Vectors on the way in and back out
// again, hits come back as a point, a pair or an empty value, and make_atlas packs its two results
// into a dictionary. The methods keep no state between calls; what they share is the singleton
// pointer, which the constructor sets and the destructor clears. _bind_methods makes the methods
// callable by name from scripts.
_Geometry *_Geometry::singleton = nullptr;

namespace {

Array planes_to_array(const Vector<Plane> &p_planes) {
	Array ret;
	for (int i = 0; i < p_planes.size(); i++) {
		ret.push_back(p_planes[i]);
	}
	return ret;
}

// Copies into the Vector form that the geometry routines take. The size is set once up front and
// the write pointer is fetched after that, because resizing can move the storage. An empty pool
// gives an empty vector.
template <class T>
Vector<T> to_vector(const PoolVector<T> &p_pool) {
	Vector<T> v;
	v.resize(p_pool.size());
	typename PoolVector<T>::Read r = p_pool.read();
	T *w = v.ptrw();
	for (int i = 0; i < p_pool.size(); i++) {
		w[i] = r[i];
	}
	return v;
}

template <class T>
PoolVector<T> to_pool(const Vector<T> &p_vector) {
	PoolVector<T> p;
	p.resize(p_vector.size());
	typename PoolVector<T>::Write w = p.write();
	for (int i = 0; i < p_vector.size(); i++) {
		w[i] = p_vector[i];
	}
	return p;
}

// What the two slots mean depends on the caller: the closest points on two segments, or a hit
// point followed by the surface normal.
PoolVector3Array two_points(const Vector3 &p_a, const Vector3 &p_b) {
	PoolVector3Array r;
	r.resize(2);
	PoolVector3Array::Write w = r.write();
	w[0] = p_a;
	w[1] = p_b;
	return r;
}

// A whole pixel count for the packer: fractions are cut off, and anything out of
// every sensible range (NaN included) becomes -1, which the packer refuses.
int atlas_extent(real_t p_value) {
	// Both comparisons are false for NaN, so the negated form sends it to -1. Two separate "out of
	// range" tests would let NaN through to the cast below, which is undefined for it.
	if (!(p_value > -1.0f && p_value < real_t(1 << 30))) {
		return -1;
	}
	// Rounds toward zero: 12.9 becomes 12, and -0.5, which passes the test above, becomes 0.
	return int(p_value);
}

} // namespace

Array _Geometry::build_box_planes(const Vector3 &p_extents) {
	return planes_to_array(Geometry::build_box_planes(p_extents));
}

Array _Geometry::build_cylinder_planes(float p_radius, float p_height, int p_sides, int p_axis) {
	// Checked before the cast to the axis enum, since a script can pass other numbers: 3 is
	// reported and gives an empty array.
	ERR_FAIL_INDEX_V(p_axis, 3, Array());
	return planes_to_array(Geometry::build_cylinder_planes(p_radius, p_height, p_sides, Vector3::Axis(p_axis)));
}

Array _Geometry::build_capsule_planes(float p_radius, float p_height, int p_sides, int p_lats, int p_axis) {
	ERR_FAIL_INDEX_V(p_axis, 3, Array());
	return planes_to_array(Geometry::build_capsule_planes(p_radius, p_height, p_sides, p_lats, Vector3::Axis(p_axis)));
}

real_t _Geometry::segment_intersects_circle(const Vector2 &p_from, const Vector2 &p_to, const Vector2 &p_circle_pos, real_t p_circle_radius) {
	return Geometry::segment_intersects_circle(p_from, p_to, p_circle_pos, p_circle_radius);
}

// A miss returns NIL rather than a zero vector, because (0, 0) is a valid crossing point.
Variant _Geometry::segment_intersects_segment_2d(const Vector2 &p_from_a, const Vector2 &p_to_a, const Vector2 &p_from_b, const Vector2 &p_to_b) {
	Vector2 result;
	if (Geometry::segment_intersects_segment_2d(p_from_a, p_to_a, p_from_b, p_to_b, &result)) {
		return result;
	}
	return Variant();
}

// A line is given as a point plus a direction, not as two points: the line through (1, 0) and (1,
// 5) is passed as (1, 0) and (0, 5).
Variant _Geometry::line_intersects_line_2d(const Vector2 &p_from_a, const Vector2 &p_dir_a, const Vector2 &p_from_b, const Vector2 &p_dir_b) {
	Vector2 result;
	if (Geometry::line_intersects_line_2d(p_from_a, p_dir_a, p_from_b, p_dir_b, result)) {
		return result;
	}
	return Variant();
}

// The first two arguments form one segment and the last two the other, as in the 3D version,
// although the letters are used differently. Slot 0 of the result belongs to the first segment.
PoolVector2Array _Geometry::get_closest_points_between_segments_2d(const Vector2 &p_p1, const Vector2 &p_q1, const Vector2 &p_p2, const Vector2 &p_q2) {
	Vector2 r1, r2;
	Geometry::get_closest_points_between_segments_2d(p_p1, p_q1, p_p2, p_q2, r1, r2);
	PoolVector2Array r;
	r.resize(2);
	PoolVector2Array::Write w = r.write();
	w[0] = r1;
	w[1] = r2;
	return r;
}

PoolVector3Array _Geometry::get_closest_points_between_segments(const Vector3 &p_p1, const Vector3 &p_p2, const Vector3 &p_q1, const Vector3 &p_q2) {
	Vector3 r1, r2;
	Geometry::get_closest_points_between_segments(p_p1, p_p2, p_q1, p_q2, r1, r2);
	return two_points(r1, r2);
}

// The geometry routine takes a segment as an array of two points, so the ends are packed first.
// The answer stays within the segment: for the point (5, 1) and the segment (0, 0) to (2, 0) it is
// (2, 0).
Vector2 _Geometry::get_closest_point_to_segment_2d(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b) {
	const Vector2 s[2] = { p_a, p_b };
	return Geometry::get_closest_point_to_segment_2d(p_point, s);
}

Vector3 _Geometry::get_closest_point_to_segment(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b) {
	const Vector3 s[2] = { p_a, p_b };
	return Geometry::get_closest_point_to_segment(p_point, s);
}

// Treats the two points as marking an endless line, so the answer can lie past either end: the
// point (5, 1) against (0, 0) and (2, 0) gives (5, 0).
Vector2 _Geometry::get_closest_point_to_segment_uncapped_2d(const Vector2 &p_point, const Vector2 &p_a, const Vector2 &p_b) {
	const Vector2 s[2] = { p_a, p_b };
	return Geometry::get_closest_point_to_segment_uncapped_2d(p_point, s);
}

Vector3 _Geometry::get_closest_point_to_segment_uncapped(const Vector3 &p_point, const Vector3 &p_a, const Vector3 &p_b) {
	const Vector3 s[2] = { p_a, p_b };
	return Geometry::get_closest_point_to_segment_uncapped(p_point, s);
}

int _Geometry::get_uv84_normal_bit(const Vector3 &p_vector) {
	return Geometry::get_uv84_normal_bit(p_vector);
}

Variant _Geometry::ray_intersects_triangle(const Vector3 &p_from, const Vector3 &p_dir, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2) {
	Vector3 res;
	if (Geometry::ray_intersects_triangle(p_from, p_dir, p_v0, p_v1, p_v2, &res)) {
		return res;
	}
	return Variant();
}

Variant _Geometry::segment_intersects_triangle(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_v0, const Vector3 &p_v1, const Vector3 &p_v2) {
	Vector3 res;
	if (Geometry::segment_intersects_triangle(p_from, p_to, p_v0, p_v1, p_v2, &res)) {
		return res;
	}
	return Variant();
}

// On a miss the two outputs are not read, and the caller sees an array of size 0 instead of 2.
PoolVector3Array _Geometry::segment_intersects_sphere(const Vector3 &p_from, const Vector3 &p_to, const Vector3 &p_sphere_pos, real_t p_sphere_radius) {
	Vector3 res, norm;
	if (!Geometry::segment_intersects_sphere(p_from, p_to, p_sphere_pos, p_sphere_radius, &res, &norm)) {
		return PoolVector3Array();
	}
	return two_points(res, norm);
}

// Height comes before radius here, the reverse of build_cylinder_planes; both are floats, so the
// compiler would not notice a swap.
PoolVector3Array _Geometry::segment_intersects_cylinder(const Vector3 &p_from, const Vector3 &p_to, float p_height, float p_radius) {
	Vector3 res, norm;
	if (!Geometry::segment_intersects_cylinder(p_from, p_to, p_height, p_radius, &res, &norm)) {
		return PoolVector3Array();
	}
	return two_points(res, norm);
}

PoolVector3Array _Geometry::segment_intersects_convex(const Vector3 &p_from, const Vector3 &p_to, const Array &p_planes) {
	Vector<Plane> planes;
	for (int i = 0; i < p_planes.size(); i++) {
		// The element is converted from Variant to Plane. The copy is needed because the routine
		// reads a plain run of planes through a pointer and a count.
		planes.push_back(p_planes[i]);
	}
	Vector3 res, norm;
	if (!Geometry::segment_intersects_convex(p_from, p_to, planes.ptr(), planes.size(), &res, &norm)) {
		return PoolVector3Array();
	}
	return two_points(res, norm);
}

bool _Geometry::point_is_inside_triangle(const Vector2 &p_point, const Vector2 &p_v0, const Vector2 &p_v1, const Vector2 &p_v2) const {
	return Geometry::is_point_in_triangle(p_point, p_v0, p_v1, p_v2);
}

// The result holds indices into p_polygon, three per triangle, so a square gives six.
PoolIntArray _Geometry::triangulate_polygon(const PoolVector2Array &p_polygon) {
	return to_pool(Geometry::triangulate_polygon(to_vector(p_polygon)));
}

PoolVector2Array _Geometry::convex_hull_2d(const PoolVector2Array &p_points) {
	return to_pool(Geometry::convex_hull_2d(to_vector(p_points)));
}

PoolVector3Array _Geometry::clip_polygon(const PoolVector3Array &p_points, const Plane &p_plane) {
	return to_pool(Geometry::clip_polygon(to_vector(p_points), p_plane));
}

Dictionary _Geometry::make_atlas(const PoolVector2Array &p_rects) {
	Vector<Size2i> rects;
	rects.resize(p_rects.size());
	{
		PoolVector2Array::Read r = p_rects.read();
		Size2i *w = rects.ptrw();
		for (int i = 0; i < p_rects.size(); i++) {
			w[i] = Size2i(atlas_extent(r[i].x), atlas_extent(r[i].y));
		}
	}
	Vector<Point2i> result;
	Size2i size;
	Geometry::make_atlas(rects, result, size);

	PoolVector2Array points;
	// Sized from what the packer returned, not from the input, so the loop stays in range whatever
	// number of positions comes back.
	points.resize(result.size());
	{
		// The inner block closes the write access before points is put into the dictionary.
		PoolVector2Array::Write w = points.write();
		for (int i = 0; i < result.size(); i++) {
			w[i] = Vector2(result[i]);
		}
	}
	Dictionary ret;
	ret["points"] = points;
	ret["size"] = Vector2(size);
	return ret;
}

void _Geometry::_bind_methods() {
	ClassDB::bind_method(D_METHOD("build_box_planes", "extents"), &_Geometry::build_box_planes);
	// DEFVAL repeats the default from the header, since a method pointer carries no default
	// arguments; the two have to be kept alike.
	ClassDB::bind_method(D_METHOD("build_cylinder_planes", "radius", "height", "sides", "axis"), &_Geometry::build_cylinder_planes, DEFVAL(Vector3::AXIS_Z));
	ClassDB::bind_method(D_METHOD("build_capsule_planes", "radius", "height", "sides", "lats", "axis"), &_Geometry::build_capsule_planes, DEFVAL(Vector3::AXIS_Z));
	ClassDB::bind_method(D_METHOD("segment_intersects_circle", "from", "to", "center", "radius"), &_Geometry::segment_intersects_circle);
	ClassDB::bind_method(D_METHOD("segment_intersects_segment_2d", "from_a", "to_a", "from_b", "to_b"), &_Geometry::segment_intersects_segment_2d);
	ClassDB::bind_method(D_METHOD("line_intersects_line_2d", "from_a", "dir_a", "from_b", "dir_b"), &_Geometry::line_intersects_line_2d);
	ClassDB::bind_method(D_METHOD("get_closest_points_between_segments_2d", "p1", "q1", "p2", "q2"), &_Geometry::get_closest_points_between_segments_2d);
	ClassDB::bind_method(D_METHOD("get_closest_points_between_segments", "p1", "p2", "q1", "q2"), &_Geometry::get_closest_points_between_segments);
	ClassDB::bind_method(D_METHOD("get_closest_point_to_segment_2d", "point", "s1", "s2"), &_Geometry::get_closest_point_to_segment_2d);
	ClassDB::bind_method(D_METHOD("get_closest_point_to_segment", "point", "s1", "s2"), &_Geometry::get_closest_point_to_segment);
	ClassDB::bind_method(D_METHOD("get_closest_point_to_segment_uncapped_2d", "point", "s1", "s2"), &_Geometry::get_closest_point_to_segment_uncapped_2d);
	ClassDB::bind_method(D_METHOD("get_closest_point_to_segment_uncapped", "point", "s1", "s2"), &_Geometry::get_closest_point_to_segment_uncapped);
	ClassDB::bind_method(D_METHOD("get_uv84_normal_bit", "normal"), &_Geometry::get_uv84_normal_bit);
	ClassDB::bind_method(D_METHOD("ray_intersects_triangle", "from", "dir", "a", "b", "c"), &_Geometry::ray_intersects_triangle);
	ClassDB::bind_method(D_METHOD("segment_intersects_triangle", "from", "to", "a", "b", "c"), &_Geometry::segment_intersects_triangle);
	ClassDB::bind_method(D_METHOD("segment_intersects_sphere", "from", "to", "position", "radius"), &_Geometry::segment_intersects_sphere);
	ClassDB::bind_method(D_METHOD("segment_intersects_cylinder", "from", "to", "height", "radius"), &_Geometry::segment_intersects_cylinder);
	ClassDB::bind_method(D_METHOD("segment_intersects_convex", "from", "to", "planes"), &_Geometry::segment_intersects_convex);
	ClassDB::bind_method(D_METHOD("point_is_inside_triangle", "point", "a", "b", "c"), &_Geometry::point_is_inside_triangle);
	ClassDB::bind_method(D_METHOD("triangulate_polygon", "polygon"), &_Geometry::triangulate_polygon);
	ClassDB::bind_method(D_METHOD("convex_hull_2d", "points"), &_Geometry::convex_hull_2d);
	ClassDB::bind_method(D_METHOD("clip_polygon", "points", "plane"), &_Geometry::clip_polygon);
	ClassDB::bind_method(D_METHOD("make_atlas", "sizes"), &_Geometry::make_atlas);
}

_Geometry::_Geometry() {
	// The newest object becomes the one that get_singleton returns.
	singleton = this;
}

_Geometry::~_Geometry() {
	// The test lets an older object be destroyed while a newer one stays registered.
	if (singleton == this) {
		singleton = nullptr;
	}
}
