// Shape2DSW and its eight kinds: the geometry the 2D server collides. Every kind
// answers in its own local space (supports, point and segment tests) and
// projects itself onto world axes through a transform. The projections and
// supports are inline and non-virtual on each kind so that the separating-axis
// functions, specialised per pair of kinds, call them directly; the virtual
// forms serve everything else.
#pragma once

#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/rid.h"
#include "core/variant.h"
#include "servers/physics_2d_server.h"

#include <utility>
#include <vector>

class Shape2DSW;

// What owns shape instances (bodies and areas): told when a shape's data changes
// and when a shape is freed under it.
class ShapeOwner2DSW {
public:
	virtual void _shape_changed() = 0;
	virtual void remove_shape(Shape2DSW *p_shape) = 0;
	virtual ~ShapeOwner2DSW() {}
};

// At most this many supports per shape; the narrow phase keeps them in fixed arrays.
constexpr int MAX_SUPPORTS_2D = 2;
// A direction this close to an edge normal takes the whole edge as support.
constexpr real_t SUPPORT_THRESHOLD_2D = 0.99998;

class Shape2DSW : public RID_Data {
	RID self;
	Rect2 aabb;
	bool configured = false;
	real_t custom_bias = 0;
	// Owner and how many of its shape slots use this shape, in order of first use.
	std::vector<std::pair<ShapeOwner2DSW *, int>> owners;

protected:
	// Stores the local box and tells every owner to recompute its broad-phase boxes.
	void configure(const Rect2 &p_aabb);

public:
	void set_self(const RID &p_self) { self = p_self; }
	RID get_self() const { return self; }

	virtual Physics2DServer::ShapeType get_type() const = 0;
	virtual bool is_concave() const { return false; }
	virtual bool contains_point(const Vector2 &p_point) const = 0;
	virtual void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const = 0;
	virtual void project_range_castv(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min,
			real_t &r_max) const = 0;
	// The first support, or zero when there is none.
	virtual Vector2 get_support(const Vector2 &p_normal) const;
	virtual void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const = 0;
	virtual bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const = 0;
	virtual real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const = 0;
	virtual void set_data(const Variant &p_data) = 0;
	virtual Variant get_data() const = 0;

	_FORCE_INLINE_ const Rect2 &get_aabb() const { return aabb; }
	_FORCE_INLINE_ bool is_configured() const { return configured; }
	void set_custom_bias(real_t p_bias) { custom_bias = p_bias; }
	_FORCE_INLINE_ real_t get_custom_bias() const { return custom_bias; }

	void add_owner(ShapeOwner2DSW *p_owner);
	void remove_owner(ShapeOwner2DSW *p_owner);
	bool is_owner(ShapeOwner2DSW *p_owner) const;
	// A copy: freeing a shape removes it from owners while the list is walked.
	std::vector<ShapeOwner2DSW *> get_owners() const;

	Shape2DSW() = default;
	~Shape2DSW() override;
	Shape2DSW(const Shape2DSW &) = delete;
	Shape2DSW &operator=(const Shape2DSW &) = delete;
};

// Casting a projection: the union of the range at the transform and at the
// transform moved by the cast.
#define SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST                                                                                           \
	_FORCE_INLINE_ void project_range_cast(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, \
			real_t &r_max) const {                                                                                                    \
		real_t mina, maxa;                                                                                                            \
		real_t minb, maxb;                                                                                                            \
		Transform2D ofsb = p_transform;                                                                                               \
		ofsb.elements[2] += p_cast;                                                                                                   \
		project_range(p_normal, p_transform, mina, maxa);                                                                             \
		project_range(p_normal, ofsb, minb, maxb);                                                                                    \
		r_min = MIN(mina, minb);                                                                                                      \
		r_max = MAX(maxa, maxb);                                                                                                      \
	}                                                                                                                                 \
	void project_range_castv(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min,             \
			real_t &r_max) const override { project_range_cast(p_cast, p_normal, p_transform, r_min, r_max); }                           \
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override {        \
		project_range(p_normal, p_transform, r_min, r_max);                                                                           \
	}                                                                                                                                 \
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override {                                   \
		get_supports_inline(p_normal, r_supports, r_amount);                                                                          \
	}

// The infinite half-plane normal·p < d; it collides only through its own solver.
class LineShape2DSW : public Shape2DSW {
	Vector2 normal;
	real_t d = 0;

public:
	_FORCE_INLINE_ Vector2 get_normal() const { return normal; }
	_FORCE_INLINE_ real_t get_d() const { return d; }

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_LINE; }
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override { return 0; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	_FORCE_INLINE_ void get_supports_inline(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const { r_amount = 0; }
	_FORCE_INLINE_ void project_range(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
		// Unbounded in every direction but its own normal; nothing uses it against an axis.
		r_min = -1e10;
		r_max = 1e10;
	}
	SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST
};

// A segment from the origin along +y, used by characters to stand on slopes.
class RayShape2DSW : public Shape2DSW {
	real_t length = 0;
	bool slips_on_slope = false;

public:
	_FORCE_INLINE_ real_t get_length() const { return length; }
	_FORCE_INLINE_ bool get_slips_on_slope() const { return slips_on_slope; }

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_RAY; }
	bool contains_point(const Vector2 &p_point) const override { return false; }
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override { return false; }
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override { return 0; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	_FORCE_INLINE_ void get_supports_inline(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
		r_amount = 1;
		r_supports[0] = p_normal.y > 0 ? Vector2(0, length) : Vector2();
	}
	_FORCE_INLINE_ void project_range(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
		r_max = p_normal.dot(p_transform.get_origin());
		r_min = p_normal.dot(p_transform.xform(Vector2(0, length)));
		if (r_max < r_min) {
			SWAP(r_max, r_min);
		}
	}
	SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST
};

// Endpoints a and b; the normal is the perpendicular of b - a, normalised only
// for the temporary segments a concave polygon hands out.
class SegmentShape2DSW : public Shape2DSW {
	Vector2 a;
	Vector2 b;
	Vector2 n;

public:
	_FORCE_INLINE_ const Vector2 &get_a() const { return a; }
	_FORCE_INLINE_ const Vector2 &get_b() const { return b; }
	_FORCE_INLINE_ const Vector2 &get_normal() const { return n; }
	_FORCE_INLINE_ Vector2 get_xformed_normal(const Transform2D &p_xform) const {
		return (p_xform.xform(b) - p_xform.xform(a)).normalized().tangent();
	}

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_SEGMENT; }
	bool contains_point(const Vector2 &p_point) const override { return false; }
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override;
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	_FORCE_INLINE_ void get_supports_inline(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
		if (Math::abs(p_normal.dot(n)) > SUPPORT_THRESHOLD_2D) {
			r_supports[0] = a;
			r_supports[1] = b;
			r_amount = 2;
			return;
		}
		r_supports[0] = p_normal.dot(b - a) > 0 ? b : a;
		r_amount = 1;
	}
	_FORCE_INLINE_ void project_range(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
		r_max = p_normal.dot(p_transform.xform(a));
		r_min = p_normal.dot(p_transform.xform(b));
		if (r_max < r_min) {
			SWAP(r_max, r_min);
		}
	}
	SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST

	SegmentShape2DSW() = default;
	SegmentShape2DSW(const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_n) :
			a(p_a), b(p_b), n(p_n) {}
};

class CircleShape2DSW : public Shape2DSW {
	real_t radius = 0;

public:
	_FORCE_INLINE_ real_t get_radius() const { return radius; }

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_CIRCLE; }
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override;
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	_FORCE_INLINE_ void get_supports_inline(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
		r_amount = 1;
		r_supports[0] = p_normal * radius;
	}
	_FORCE_INLINE_ void project_range(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
		// The basis may scale: the radius stretches by the axes' reach along the normal.
		real_t d = p_normal.dot(p_transform.get_origin());
		Vector2 local(p_transform.elements[0].dot(p_normal), p_transform.elements[1].dot(p_normal));
		real_t reach = radius * local.length();
		r_min = d - reach;
		r_max = d + reach;
	}
	SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST
};

class RectangleShape2DSW : public Shape2DSW {
	Vector2 half_extents;

public:
	_FORCE_INLINE_ const Vector2 &get_half_extents() const { return half_extents; }

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_RECTANGLE; }
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override;
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	_FORCE_INLINE_ void get_supports_inline(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
		for (int i = 0; i < 2; i++) {
			Vector2 ag;
			ag[i] = 1.0;
			real_t dp = ag.dot(p_normal);
			if (Math::abs(dp) < SUPPORT_THRESHOLD_2D) {
				continue;
			}
			real_t sgn = dp > 0 ? 1.0 : -1.0;
			r_amount = 2;
			r_supports[0][i] = half_extents[i] * sgn;
			r_supports[0][i ^ 1] = half_extents[i ^ 1];
			r_supports[1][i] = half_extents[i] * sgn;
			r_supports[1][i ^ 1] = -half_extents[i ^ 1];
			return;
		}
		r_amount = 1;
		r_supports[0] = Vector2(p_normal.x < 0 ? -half_extents.x : half_extents.x, p_normal.y < 0 ? -half_extents.y : half_extents.y);
	}
	_FORCE_INLINE_ void project_range(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
		// The extreme corners along the normal, found from the axes' reach.
		real_t d = p_normal.dot(p_transform.get_origin());
		real_t reach = Math::abs(p_normal.dot(p_transform.elements[0])) * half_extents.x +
				Math::abs(p_normal.dot(p_transform.elements[1])) * half_extents.y;
		r_min = d - reach;
		r_max = d + reach;
	}
	SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST

	// The axis from the corner nearest to p_point's quadrant towards the point.
	_FORCE_INLINE_ Vector2 get_circle_axis(const Transform2D &p_xform, const Transform2D &p_xform_inv, const Vector2 &p_circle) const {
		Vector2 local_v = p_xform_inv.xform(p_circle);
		Vector2 he(local_v.x < 0 ? -half_extents.x : half_extents.x, local_v.y < 0 ? -half_extents.y : half_extents.y);
		return (p_xform.xform(he) - p_circle).normalized();
	}
	// The axis between the corners of two rectangles that face each other's centre.
	_FORCE_INLINE_ Vector2 get_box_axis(const Transform2D &p_xform, const Transform2D &p_xform_inv, const RectangleShape2DSW *p_B,
			const Transform2D &p_B_xform, const Transform2D &p_B_xform_inv) const {
		Vector2 a, b;
		{
			Vector2 local_v = p_xform_inv.xform(p_B_xform.get_origin());
			Vector2 he(local_v.x < 0 ? -half_extents.x : half_extents.x, local_v.y < 0 ? -half_extents.y : half_extents.y);
			a = p_xform.xform(he);
		}
		{
			Vector2 local_v = p_B_xform_inv.xform(p_xform.get_origin());
			const Vector2 &bhe = p_B->get_half_extents();
			Vector2 he(local_v.x < 0 ? -bhe.x : bhe.x, local_v.y < 0 ? -bhe.y : bhe.y);
			b = p_B_xform.xform(he);
		}
		return (a - b).normalized();
	}
};

// Two half circles joined by a box; the straight middle runs along local y.
class CapsuleShape2DSW : public Shape2DSW {
	real_t radius = 0;
	real_t height = 0;
	// Set when the data came as the Array [height, radius], so get_data answers in that form.
	bool data_as_array = false;

public:
	_FORCE_INLINE_ real_t get_radius() const { return radius; }
	_FORCE_INLINE_ real_t get_height() const { return height; }

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_CAPSULE; }
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override;
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	_FORCE_INLINE_ void get_supports_inline(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
		Vector2 n = p_normal;
		real_t d = n.y;
		if (Math::abs(d) < (1.0 - SUPPORT_THRESHOLD_2D)) {
			// Perpendicular to the straight side: the whole side.
			n.y = 0;
			n.normalize();
			n *= radius;
			r_amount = 2;
			r_supports[0] = n;
			r_supports[0].y += height * 0.5;
			r_supports[1] = n;
			r_supports[1].y -= height * 0.5;
		} else {
			real_t h = d > 0 ? height : -height;
			n *= radius;
			n.y += h * 0.5;
			r_amount = 1;
			*r_supports = n;
		}
	}
	_FORCE_INLINE_ void project_range(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
		Vector2 n = p_transform.basis_xform_inv(p_normal).normalized();
		real_t h = n.y > 0 ? height : -height;
		n *= radius;
		n.y += h * 0.5;
		r_max = p_normal.dot(p_transform.xform(n));
		r_min = p_normal.dot(p_transform.xform(-n));
		if (r_max < r_min) {
			SWAP(r_max, r_min);
		}
	}
	SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST
};

class ConvexPolygonShape2DSW : public Shape2DSW {
public:
	struct Point {
		Vector2 pos;
		Vector2 normal; // of the edge from this point to the next
	};

private:
	Point *points = nullptr;
	int point_count = 0;

public:
	_FORCE_INLINE_ int get_point_count() const { return point_count; }
	_FORCE_INLINE_ const Vector2 &get_point(int p_idx) const { return points[p_idx].pos; }
	_FORCE_INLINE_ const Vector2 &get_segment_normal(int p_idx) const { return points[p_idx].normal; }
	_FORCE_INLINE_ Vector2 get_xformed_segment_normal(const Transform2D &p_xform, int p_idx) const {
		Vector2 a = points[p_idx].pos;
		p_idx++;
		Vector2 b = points[p_idx == point_count ? 0 : p_idx].pos;
		return (p_xform.xform(b) - p_xform.xform(a)).normalized().tangent();
	}

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_CONVEX_POLYGON; }
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override;
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	_FORCE_INLINE_ void get_supports_inline(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
		int support_idx = -1;
		real_t d = -1e10;
		r_amount = 0;
		for (int i = 0; i < point_count; i++) {
			// An edge facing the direction is the support as a whole.
			real_t ld = p_normal.dot(points[i].normal);
			if (ld > SUPPORT_THRESHOLD_2D) {
				r_supports[0] = points[i].pos;
				r_supports[1] = points[(i + 1) % point_count].pos;
				r_amount = 2;
				return;
			}
			real_t ldp = p_normal.dot(points[i].pos);
			if (ldp > d) {
				d = ldp;
				support_idx = i;
			}
		}
		ERR_FAIL_COND(support_idx == -1);
		r_amount = 1;
		r_supports[0] = points[support_idx].pos;
	}
	_FORCE_INLINE_ void project_range(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
		if (!points || point_count <= 0) {
			r_min = r_max = 0;
			return;
		}
		r_min = r_max = p_normal.dot(p_transform.xform(points[0].pos));
		for (int i = 1; i < point_count; i++) {
			real_t d = p_normal.dot(p_transform.xform(points[i].pos));
			if (d > r_max) {
				r_max = d;
			}
			if (d < r_min) {
				r_min = d;
			}
		}
	}
	SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST

	ConvexPolygonShape2DSW() = default;
	~ConvexPolygonShape2DSW() override;
};

// Segments are handed to the narrow phase one at a time by cull().
class ConcaveShape2DSW : public Shape2DSW {
public:
	// Returns true to stop the walk.
	typedef bool (*Callback)(void *p_userdata, Shape2DSW *p_convex);

	bool is_concave() const override { return true; }
	virtual void cull(const Rect2 &p_local_aabb, Callback p_callback, void *p_userdata) const = 0;
};

class ConcavePolygonShape2DSW : public ConcaveShape2DSW {
public:
	struct Segment {
		int points[2];
	};
	struct BVH {
		Rect2 aabb;
		int left = -1; // -1 marks a leaf
		int right = -1; // the segment index of a leaf
	};

private:
	std::vector<Segment> segments;
	std::vector<Vector2> points;
	std::vector<BVH> bvh;
	int bvh_depth = 1;

	int _generate_bvh(BVH *p_bvh, int p_len, int p_depth);

	// Depth first from the root, left before right, through the nodes whose box
	// passes p_test; p_leaf gets each reached segment's end points and returns
	// true to stop. The pending stack never holds more than one node per level.
	template <class T, class L>
	void _walk(T p_test, L p_leaf) const {
		uint32_t local_stack[64];
		std::vector<uint32_t> heap_stack;
		uint32_t *stack = local_stack;
		if (bvh_depth + 1 > 64) {
			heap_stack.resize(bvh_depth + 1);
			stack = heap_stack.data();
		}
		int top = 0;
		stack[top++] = 0;
		while (top > 0) {
			const BVH &b = bvh[stack[--top]];
			if (!p_test(b.aabb)) {
				continue;
			}
			if (b.left < 0) {
				const Segment &s = segments[b.right];
				if (p_leaf(points[s.points[0]], points[s.points[1]])) {
					return;
				}
				continue;
			}
			stack[top++] = uint32_t(b.right);
			stack[top++] = uint32_t(b.left);
		}
	}

public:
	int get_segment_count() const { return int(segments.size()); }
	int get_point_count() const { return int(points.size()); }
	int get_bvh_depth() const { return bvh_depth; }

	Physics2DServer::ShapeType get_type() const override { return Physics2DServer::SHAPE_CONCAVE_POLYGON; }
	bool contains_point(const Vector2 &p_point) const override { return false; }
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override {
		r_min = r_max = 0;
	}
	void project_range_castv(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min,
			real_t &r_max) const override {
		r_min = r_max = 0;
	}
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	real_t get_moment_of_inertia(real_t p_mass, const Size2 &p_scale) const override { return 0; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;

	void cull(const Rect2 &p_local_aabb, Callback p_callback, void *p_userdata) const override;
};

#undef SHAPE_2D_DEFAULT_PROJECT_RANGE_CAST
