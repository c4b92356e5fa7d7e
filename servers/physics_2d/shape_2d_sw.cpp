// Shape data formats, point and segment tests, inertia, and the concave
// polygon's bounding volume tree.
#include "servers/physics_2d/shape_2d_sw.h"

#include "core/math/geometry.h"
#include "core/pool_vector.h"

#include <algorithm>
#include <map>

// --- base --------------------------------------------------------------------------

void Shape2DSW::configure(const Rect2 &p_aabb) {
	// The box and the flag are stored before the owners are told, so an owner that reads this
	// shape from _shape_changed() sees the new box. For the same reason each set_data() fills in
	// its own fields before calling here.
	aabb = p_aabb;
	configured = true;
	for (const std::vector<ShapeOwner2DSW *> list = get_owners(); ShapeOwner2DSW *owner : list) {
		owner->_shape_changed();
	}
}

Vector2 Shape2DSW::get_support(const Vector2 &p_normal) const {
	Vector2 res[MAX_SUPPORTS_2D];
	int amnt = 0;
	get_supports(p_normal, res, amnt);
	return amnt ? res[0] : Vector2();
}

// An owner appears once, with a count of its uses. Adding the same owner twice leaves one entry
// with count 2, so configure() notifies it once, and it takes two remove_owner() calls to drop it.
void Shape2DSW::add_owner(ShapeOwner2DSW *p_owner) {
	for (std::pair<ShapeOwner2DSW *, int> &o : owners) {
		if (o.first == p_owner) {
			o.second++;
			return;
		}
	}
	owners.emplace_back(p_owner, 1);
}

void Shape2DSW::remove_owner(ShapeOwner2DSW *p_owner) {
	std::pair<ShapeOwner2DSW *, int> *E = nullptr;
	for (std::pair<ShapeOwner2DSW *, int> &o : owners) {
		if (o.first == p_owner) {
			E = &o;
			break;
		}
	}
	ERR_FAIL_COND(!E);
	E->second--;
	if (E->second == 0) {
		// E points into the vector's own storage, so its distance from data() is the index to
		// erase. E is invalid after this.
		owners.erase(owners.begin() + (E - owners.data()));
	}
}

bool Shape2DSW::is_owner(ShapeOwner2DSW *p_owner) const {
	for (const std::pair<ShapeOwner2DSW *, int> &o : owners) {
		if (o.first == p_owner) {
			return true;
		}
	}
	return false;
}

std::vector<ShapeOwner2DSW *> Shape2DSW::get_owners() const {
	std::vector<ShapeOwner2DSW *> list;
	list.reserve(owners.size());
	for (const std::pair<ShapeOwner2DSW *, int> &o : owners) {
		list.push_back(o.first);
	}
	return list;
}

Shape2DSW::~Shape2DSW() {
	// Every add_owner() must have been matched by a remove_owner() by now. An owner still listed
	// would keep a pointer to a destroyed shape.
	ERR_FAIL_COND(owners.size());
}

// --- line ----------------------------------------------------------------------------

bool LineShape2DSW::contains_point(const Vector2 &p_point) const {
	return normal.dot(p_point) < d;
}

bool LineShape2DSW::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	Vector2 segment = p_begin - p_end;
	real_t den = normal.dot(segment);
	if (Math::abs(den) <= CMP_EPSILON) {
		return false; // parallel to the line
	}
	// The fraction of the way from p_begin to p_end. With normal (0, 1), d 0, begin (0, 10) and
	// end (0, -10), den is 20 and dist is 10 / 20 = 0.5, which gives the point (0, 0). A crossing
	// from either side returns the same stored normal.
	real_t dist = (normal.dot(p_begin) - d) / den;
	if (dist < -CMP_EPSILON || dist > (1.0 + CMP_EPSILON)) {
		return false;
	}
	r_point = p_begin + (p_end - p_begin) * dist;
	r_normal = normal;
	return true;
}

void LineShape2DSW::set_data(const Variant &p_data) {
	ERR_FAIL_COND(p_data.get_type() != Variant::ARRAY);
	Array arr = p_data;
	ERR_FAIL_COND(arr.size() != 2);
	normal = arr[0];
	d = arr[1];
	// The shape is infinite but a box must be finite, so it gets a square from -10000 to 10000 on
	// both axes. The point and segment tests above do not consult it.
	configure(Rect2(Vector2(-1e4, -1e4), Vector2(1e4 * 2, 1e4 * 2)));
}

Variant LineShape2DSW::get_data() const {
	Array arr;
	arr.resize(2);
	arr[0] = normal;
	arr[1] = d;
	return arr;
}

// --- ray -----------------------------------------------------------------------------

void RayShape2DSW::set_data(const Variant &p_data) {
	Dictionary d = p_data;
	length = d["length"];
	slips_on_slope = d["slips_on_slope"];
	configure(Rect2(0, 0, 0.001, length));
}

Variant RayShape2DSW::get_data() const {
	Dictionary map;
	map["length"] = length;
	map["slips_on_slope"] = slips_on_slope;
	return map;
}

// --- segment -------------------------------------------------------------------------

bool SegmentShape2DSW::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	if (!Geometry::segment_intersects_segment_2d(p_begin, p_end, a, b, &r_point)) {
		return false;
	}
	// Picks the sign that faces the side p_begin lies on, so the same segment reports opposite
	// normals when hit from opposite sides. The length of n is kept as stored.
	r_normal = n.dot(p_begin) > n.dot(a) ? n : -n;
	return true;
}

real_t SegmentShape2DSW::get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const {
	Vector2 s[2] = { a * p_scale, b * p_scale };
	real_t l = s[1].distance_to(s[0]);
	Vector2 ofs = (s[0] + s[1]) * 0.5;
	// The first part is a thin rod about its own middle. The second moves the axis from that
	// middle to the local origin, so a segment placed away from the origin is harder to turn.
	return p_mass * (l * l / 12.0 + ofs.length_squared());
}

void SegmentShape2DSW::set_data(const Variant &p_data) {
	ERR_FAIL_COND(p_data.get_type() != Variant::RECT2);
	// The Rect2 is only a carrier for two points: position is one end and size is the other end,
	// not an extent. get_data() packs them the same way.
	Rect2 r = p_data;
	a = r.position;
	b = r.size;
	n = (b - a).tangent();

	Rect2 box;
	box.position = a;
	box.expand_to(b);
	// A flat box would never overlap anything in the broad phase.
	if (box.size.x == 0) {
		box.size.x = 0.001;
	}
	if (box.size.y == 0) {
		box.size.y = 0.001;
	}
	configure(box);
}

Variant SegmentShape2DSW::get_data() const {
	Rect2 r;
	r.position = a;
	r.size = b;
	return r;
}

// --- circle --------------------------------------------------------------------------

bool CircleShape2DSW::contains_point(const Vector2 &p_point) const {
	return p_point.length_squared() < radius * radius;
}

bool CircleShape2DSW::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	Vector2 line_vec = p_end - p_begin;
	real_t a = line_vec.dot(line_vec);
	if (a == 0) {
		return false; // no direction to travel, and the root would divide by zero
	}
	// Solves |p_begin + t * line_vec| = radius for t as a quadratic. From (-10, 0) to (10, 0) with
	// radius 5, a is 400, b is -400 and c is 75, so the root term is 200 and t is (400 - 200) /
	// 800 = 0.25, the point (-5, 0).
	real_t b = 2 * p_begin.dot(line_vec);
	real_t c = p_begin.dot(p_begin) - radius * radius;
	real_t sqrtterm = b * b - 4 * a * c;
	if (sqrtterm < 0) {
		return false;
	}
	sqrtterm = Math::sqrt(sqrtterm);
	real_t res = (-b - sqrtterm) / (2 * a);
	// Only the nearer root is tried. A segment that begins inside the circle has a negative nearer
	// root and so reports no hit.
	if (res < 0 || res > 1 + CMP_EPSILON) {
		return false;
	}
	r_point = p_begin + line_vec * res;
	r_normal = r_point.normalized();
	return true;
}

real_t CircleShape2DSW::get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const {
	return (radius * radius) * (p_scale.x * 0.5 + p_scale.y * 0.5) * p_mass;
}

void CircleShape2DSW::set_data(const Variant &p_data) {
	ERR_FAIL_COND(!p_data.is_num());
	radius = p_data;
	configure(Rect2(-radius, -radius, radius * 2, radius * 2));
}

Variant CircleShape2DSW::get_data() const {
	return radius;
}

// --- rectangle -----------------------------------------------------------------------

bool RectangleShape2DSW::contains_point(const Vector2 &p_point) const {
	// Half-open, like Rect2: the right and bottom edges are outside.
	return p_point.x >= -half_extents.x && p_point.x < half_extents.x && p_point.y >= -half_extents.y && p_point.y < half_extents.y;
}

bool RectangleShape2DSW::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	// The local box is the rectangle itself, because set_data() configures it from half_extents.
	// Widening that box would also change this test.
	return get_aabb().intersects_segment(p_begin, p_end, &r_point, &r_normal);
}

real_t RectangleShape2DSW::get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const {
	// Full side lengths after scaling. Half extents (2, 3) at scale 1 give (4, 6), and a mass of
	// 12 then gives 12 * (16 + 36) / 12 = 52.
	Vector2 he2 = half_extents * 2 * p_scale;
	return p_mass * he2.dot(he2) / 12.0;
}

void RectangleShape2DSW::set_data(const Variant &p_data) {
	ERR_FAIL_COND(p_data.get_type() != Variant::VECTOR2);
	half_extents = p_data;
	configure(Rect2(-half_extents, half_extents * 2.0));
}

Variant RectangleShape2DSW::get_data() const {
	return half_extents;
}

// --- capsule -------------------------------------------------------------------------

bool CapsuleShape2DSW::contains_point(const Vector2 &p_point) const {
	// Folds the point into the upper half and removes the straight part, leaving a circle test.
	// With height 20 and radius 5, (3, -12) becomes (3, 2), and 13 < 25 is inside. A point beside
	// the straight part has y clamped to 0, so only its x counts.
	Vector2 p = p_point;
	p.y = Math::abs(p.y);
	p.y -= height * 0.5;
	if (p.y < 0) {
		p.y = 0;
	}
	return p.length_squared() < radius * radius;
}

bool CapsuleShape2DSW::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	real_t d = 1e10;
	Vector2 n = (p_end - p_begin).normalized();
	bool collided = false;
	if (p_begin == p_end) {
		return false; // the circle roots would divide by zero
	}

	// The two end circles.
	for (int i = 0; i < 2; i++) {
		// Moves the segment instead of the circle, so the circle stays at the origin. With height
		// 20 the first pass adds -10 to y, which tests the circle centred at y = 10; subtracting
		// ofs from a hit undoes the shift.
		Vector2 begin = p_begin;
		Vector2 end = p_end;
		real_t ofs = i == 0 ? -height * 0.5 : height * 0.5;
		begin.y += ofs;
		end.y += ofs;

		Vector2 line_vec = end - begin;
		real_t a = line_vec.dot(line_vec);
		real_t b = 2 * begin.dot(line_vec);
		real_t c = begin.dot(begin) - radius * radius;
		real_t sqrtterm = b * b - 4 * a * c;
		if (sqrtterm < 0) {
			continue;
		}
		sqrtterm = Math::sqrt(sqrtterm);
		real_t res = (-b - sqrtterm) / (2 * a);
		if (res < 0 || res > 1 + CMP_EPSILON) {
			continue;
		}
		Vector2 point = begin + line_vec * res;
		Vector2 pointf(point.x, point.y - ofs);
		// Distance along the travel direction, used to rank hits. It differs from the distance to
		// p_begin by the same constant for every candidate, so the smallest value is the earliest
		// hit.
		real_t pd = n.dot(pointf);
		if (pd < d) {
			r_point = pointf;
			// Uses the shifted point, which is measured from the circle's centre. The unshifted
			// pointf is measured from the capsule's centre and would tilt the normal.
			r_normal = point.normalized();
			d = pd;
			collided = true;
		}
	}

	// The straight middle.
	Rect2 rect(-radius, -height * 0.5, radius * 2.0, height);
	Vector2 rpos, rnorm;
	if (rect.intersects_segment(p_begin, p_end, &rpos, &rnorm)) {
		real_t pd = n.dot(rpos);
		if (pd < d) {
			r_point = rpos;
			r_normal = rnorm;
			d = pd;
			collided = true;
		}
	}
	return collided;
}

real_t CapsuleShape2DSW::get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const {
	// Approximates the capsule by its bounding rectangle. Radius 5 and height 20 give 10 by 30,
	// since height covers the straight part only.
	Vector2 he2 = Vector2(radius * 2, height + radius * 2) * p_scale;
	return p_mass * he2.dot(he2) / 12.0;
}

void CapsuleShape2DSW::set_data(const Variant &p_data) {
	ERR_FAIL_COND(p_data.get_type() != Variant::ARRAY && p_data.get_type() != Variant::VECTOR2);
	if (p_data.get_type() == Variant::ARRAY) {
		Array arr = p_data;
		ERR_FAIL_COND(arr.size() != 2);
		height = arr[0];
		radius = arr[1];
		data_as_array = true;
	} else {
		// The vector form holds radius first and height second, the reverse of the array form.
		Vector2 p = p_data;
		radius = p.x;
		height = p.y;
		data_as_array = false;
	}
	Vector2 he(radius, height * 0.5 + radius);
	configure(Rect2(-he, he * 2));
}

Variant CapsuleShape2DSW::get_data() const {
	// Answered in the form it was given, so that reading back and setting again keeps the shape.
	if (data_as_array) {
		Array arr;
		arr.push_back(height);
		arr.push_back(radius);
		return arr;
	}
	return Vector2(radius, height);
}

// --- convex polygon ------------------------------------------------------------------

bool ConvexPolygonShape2DSW::contains_point(const Vector2 &p_point) const {
	// Inside when on the same side of every edge, whichever the winding.
	bool out = false;
	bool in = false;
	for (int i = 0; i < point_count; i++) {
		real_t d = points[i].normal.dot(p_point) - points[i].normal.dot(points[i].pos);
		if (d > 0) {
			out = true;
		} else {
			in = true;
		}
	}
	// Points on an edge count as in. Normals that point outward therefore make the border part of
	// the shape, and normals that point inward leave it out. With no points both flags stay false
	// and the answer is false.
	return in != out;
}

bool ConvexPolygonShape2DSW::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	Vector2 n = (p_end - p_begin).normalized();
	real_t d = 1e10;
	bool inters = false;
	for (int i = 0; i < point_count; i++) {
		Vector2 res;
		if (!Geometry::segment_intersects_segment_2d(p_begin, p_end, points[i].pos, points[(i + 1) % point_count].pos, &res)) {
			continue;
		}
		real_t nd = n.dot(res);
		if (nd < d) {
			d = nd;
			r_point = res;
			r_normal = points[i].normal;
			inters = true;
		}
	}
	// Edge normals follow the winding, so the chosen one may point along the travel. Flipping it
	// makes the result face back towards p_begin.
	if (inters && n.dot(r_normal) > 0) {
		r_normal = -r_normal;
	}
	return inters;
}

real_t ConvexPolygonShape2DSW::get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const {
	if (point_count <= 0) {
		return 0;
	}
	Rect2 box;
	// Starting from the first point matters: a default box sits at the origin and would stretch to
	// include it.
	box.position = points[0].pos * p_scale;
	for (int i = 0; i < point_count; i++) {
		box.expand_to(points[i].pos * p_scale);
	}
	// The inertia of the bounding box about its centre, plus the shift to the local origin. For a
	// box from (0, 0) to (6, 6) and mass 12 that is 72 + 12 * 18 = 288.
	return p_mass * box.size.dot(box.size) / 12.0 + p_mass * (box.position + box.size * 0.5).length_squared();
}

void ConvexPolygonShape2DSW::set_data(const Variant &p_data) {
	ERR_FAIL_COND(p_data.get_type() != Variant::POOL_VECTOR2_ARRAY && p_data.get_type() != Variant::POOL_REAL_ARRAY);

	delete[] points;
	// The checks below can return early, and the destructor or the next set_data() would then
	// delete the old array a second time if the pointer were kept.
	points = nullptr;
	point_count = 0;

	if (p_data.get_type() == Variant::POOL_VECTOR2_ARRAY) {
		PoolVector<Vector2> arr = p_data;
		ERR_FAIL_COND(arr.size() == 0);
		point_count = arr.size();
		points = new Point[point_count];
		PoolVector<Vector2>::Read r = arr.read();
		for (int i = 0; i < point_count; i++) {
			points[i].pos = r[i];
		}
		// A second pass, because each normal needs the next point's position and the last one
		// wraps round to point 0.
		for (int i = 0; i < point_count; i++) {
			Vector2 p = points[i].pos;
			Vector2 pn = points[(i + 1) % point_count].pos;
			points[i].normal = (pn - p).tangent().normalized();
		}
	} else {
		PoolVector<real_t> dvr = p_data;
		// Each point takes four numbers: position x and y, then normal x and y. The division drops
		// an incomplete tail, so 10 numbers make 2 points.
		point_count = dvr.size() / 4;
		ERR_FAIL_COND(point_count == 0);
		points = new Point[point_count];
		PoolVector<real_t>::Read r = dvr.read();
		for (int i = 0; i < point_count; i++) {
			int idx = i << 2;
			points[i].pos = Vector2(r[idx + 0], r[idx + 1]);
			points[i].normal = Vector2(r[idx + 2], r[idx + 3]);
		}
	}

	Rect2 box;
	box.position = points[0].pos;
	for (int i = 1; i < point_count; i++) {
		box.expand_to(points[i].pos);
	}
	configure(box);
}

Variant ConvexPolygonShape2DSW::get_data() const {
	// Returns positions only. Setting this back derives the normals from the edges, even if they
	// were first supplied in the real-array form.
	PoolVector<Vector2> dvr;
	dvr.resize(point_count);
	PoolVector<Vector2>::Write w = dvr.write();
	for (int i = 0; i < point_count; i++) {
		w[i] = points[i].pos;
	}
	return dvr;
}

ConvexPolygonShape2DSW::~ConvexPolygonShape2DSW() {
	delete[] points;
}

// --- concave polygon -----------------------------------------------------------------

void ConcavePolygonShape2DSW::get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
	real_t d = -1e10;
	int idx = -1;
	for (int i = 0; i < int(points.size()); i++) {
		real_t ld = p_normal.dot(points[i]);
		if (ld > d) {
			d = ld;
			idx = i;
		}
	}
	// Cleared before the check, so a polygon without points reports zero supports when the check
	// returns early.
	r_amount = 0;
	ERR_FAIL_COND(idx == -1);
	r_amount = 1;
	r_supports[0] = points[idx];
}

bool ConcavePolygonShape2DSW::intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const {
	// _walk() reads node 0 without checking, so an empty tree has to be turned away here.
	if (segments.empty() || points.empty() || bvh.empty()) {
		return false;
	}
	Vector2 n = (p_end - p_begin).normalized();
	real_t d = 1e10;
	bool inters = false;
	_walk([&](const Rect2 &p_box) { return p_box.intersects_segment(p_begin, p_end); },
			[&](const Vector2 &a, const Vector2 &b) {
				Vector2 res;
				if (Geometry::segment_intersects_segment_2d(p_begin, p_end, a, b, &res)) {
					real_t nd = n.dot(res);
					if (nd < d) {
						d = nd;
						r_point = res;
						r_normal = (b - a).tangent().normalized();
						inters = true;
					}
				}
				// Keeps walking after a hit. Tree order is not distance order, so a later segment
				// may be struck earlier along the path.
				return false;
			});
	if (inters && n.dot(r_normal) > 0) {
		r_normal = -r_normal;
	}
	return inters;
}

// Builds the subtree for p_len boxes, which must be at least 1, and returns its index in bvh. It
// reorders p_bvh in place; each recursive call gets its own half, so sorting one side cannot
// disturb the other.
int ConcavePolygonShape2DSW::_generate_bvh(BVH *p_bvh, int p_len, int p_depth) {
	if (p_len == 1) {
		// The deepest leaf level, which _walk() uses to size its stack. It must be current before
		// any walk.
		bvh_depth = MAX(p_depth, bvh_depth);
		bvh.push_back(*p_bvh);
		return int(bvh.size()) - 1;
	}

	Rect2 global_aabb = p_bvh[0].aabb;
	for (int i = 1; i < p_len; i++) {
		global_aabb = global_aabb.merge(p_bvh[i].aabb);
	}

	// Split along the longer side at the median of the box centres.
	if (global_aabb.size.x > global_aabb.size.y) {
		std::stable_sort(p_bvh, p_bvh + p_len, [](const BVH &a, const BVH &b) {
			return (a.aabb.position.x + a.aabb.size.x * 0.5) < (b.aabb.position.x + b.aabb.size.x * 0.5);
		});
	} else {
		std::stable_sort(p_bvh, p_bvh + p_len, [](const BVH &a, const BVH &b) {
			return (a.aabb.position.y + a.aabb.size.y * 0.5) < (b.aabb.position.y + b.aabb.size.y * 0.5);
		});
	}

	// Five boxes split into 2 and 3. With at least two boxes here neither half is empty, so the
	// recursion ends at single leaves.
	int median = p_len / 2;
	BVH inner;
	inner.aabb = global_aabb;
	// The parent is added before its children, which puts the root at index 0, where _walk()
	// starts. Its links are filled in afterwards by index, since the recursive calls grow the
	// vector and would invalidate a reference to the node.
	bvh.push_back(inner);
	int node_idx = int(bvh.size()) - 1;

	int l = _generate_bvh(p_bvh, median, p_depth + 1);
	int r = _generate_bvh(&p_bvh[median], p_len - median, p_depth + 1);
	bvh[node_idx].left = l;
	bvh[node_idx].right = r;
	return node_idx;
}

void ConcavePolygonShape2DSW::set_data(const Variant &p_data) {
	ERR_FAIL_COND(p_data.get_type() != Variant::POOL_VECTOR2_ARRAY && p_data.get_type() != Variant::POOL_REAL_ARRAY);

	if (p_data.get_type() != Variant::POOL_VECTOR2_ARRAY) {
		return; // the real-array form carries nothing this shape can use
	}

	PoolVector<Vector2> p2arr = p_data;
	int len = p2arr.size();
	// Points come in pairs, one pair per segment. This check runs before anything is cleared, so
	// an odd count leaves the previous polygon intact.
	ERR_FAIL_COND(len % 2);

	segments.clear();
	points.clear();
	bvh.clear();
	bvh_depth = 1;

	if (len == 0) {
		configure(Rect2());
		return;
	}

	PoolVector<Vector2>::Read arr = p2arr.read();
	// Gives each distinct position one index, numbered by first appearance. Segments A-B and B-C
	// become (0, 1) and (1, 2) over three shared points rather than four.
	std::map<Vector2, int> pointmap;
	for (int i = 0; i < len; i += 2) {
		Vector2 p1 = arr[i];
		Vector2 p2 = arr[i + 1];
		int idx_p1, idx_p2;

		auto it = pointmap.find(p1);
		if (it != pointmap.end()) {
			idx_p1 = it->second;
		} else {
			// The size is read before the insertion, because the operator[] below adds an entry
			// and would raise the number by one.
			idx_p1 = int(pointmap.size());
			pointmap[p1] = idx_p1;
		}
		it = pointmap.find(p2);
		if (it != pointmap.end()) {
			idx_p2 = it->second;
		} else {
			idx_p2 = int(pointmap.size());
			pointmap[p2] = idx_p2;
		}

		Segment s;
		s.points[0] = idx_p1;
		s.points[1] = idx_p2;
		segments.push_back(s);
	}

	points.resize(pointmap.size());
	Rect2 box;
	// The map cannot be empty here, as a zero length returned earlier.
	box.position = pointmap.begin()->first;
	for (const std::pair<const Vector2, int> &E : pointmap) {
		box.expand_to(E.first);
		// The map iterates in position order, so the stored index is what puts each point where
		// the segments expect it.
		points[E.second] = E.first;
	}

	std::vector<BVH> main_vbh(segments.size());
	for (int i = 0; i < int(segments.size()); i++) {
		main_vbh[i].aabb.position = points[segments[i].points[0]];
		main_vbh[i].aabb.expand_to(points[segments[i].points[1]]);
		main_vbh[i].left = -1;
		// The segment index travels with the leaf, because building the tree sorts these entries
		// out of their original order.
		main_vbh[i].right = i;
	}
	_generate_bvh(main_vbh.data(), int(main_vbh.size()), 1);

	// Comes last so that owners notified by it find the points, segments and tree already rebuilt.
	configure(box);
}

Variant ConcavePolygonShape2DSW::get_data() const {
	PoolVector<Vector2> rsegments;
	// Expands the shared points back into two per segment. Segment order is the order given, since
	// the tree build sorted only the leaf boxes.
	int len = int(segments.size());
	rsegments.resize(len * 2);
	PoolVector<Vector2>::Write w = rsegments.write();
	for (int i = 0; i < len; i++) {
		w[(i << 1) + 0] = points[segments[i].points[0]];
		w[(i << 1) + 1] = points[segments[i].points[1]];
	}
	return rsegments;
}

void ConcavePolygonShape2DSW::cull(const Rect2 &p_local_aabb, Callback p_callback, void *p_userdata) const {
	if (segments.empty() || points.empty() || bvh.empty()) {
		return;
	}
	_walk([&](const Rect2 &p_box) { return p_box.intersects(p_local_aabb); },
			[&](const Vector2 &a, const Vector2 &b) {
				// The segment handed out carries a unit normal, unlike a stored segment shape.
				SegmentShape2DSW ss(a, b, (b - a).tangent().normalized());
				// A true result ends the walk, and the remaining segments are not visited.
				return p_callback(p_userdata, &ss);
			});
}
