// Rect2: axis-aligned 2D rectangle as position (top-left corner) and size.
// Containment is half-open (the far edges are outside) and overlap tests are strict,
// so rectangles that only touch do not intersect.
#pragma once

#include "core/math/vector2.h"

#include <type_traits>

class String;

struct Rect2 {
	Point2 position;
	Size2 size;

	const Vector2 &get_position() const { return position; }
	void set_position(const Vector2 &p_pos) { position = p_pos; }
	const Vector2 &get_size() const { return size; }
	void set_size(const Vector2 &p_size) { size = p_size; }
	Vector2 get_end() const { return position + size; }
	// Moves the far corner; the position stays.
	void set_end(const Vector2 &p_end) { size = p_end - position; }

	real_t get_area() const { return size.x * size.y; }
	bool has_no_area() const { return size.x <= 0 || size.y <= 0; }

	bool intersects(const Rect2 &p_rect, bool p_include_borders = false) const;
	// True when p_rect lies inside this one, borders included.
	bool encloses(const Rect2 &p_rect) const;
	bool has_point(const Point2 &p_point) const;
	bool intersects_segment(const Point2 &p_from, const Point2 &p_to, Point2 *r_pos = nullptr, Point2 *r_normal = nullptr) const;

	// The overlap, or an empty rectangle when there is none.
	Rect2 clip(const Rect2 &p_rect) const;
	// The smallest rectangle holding both.
	Rect2 merge(const Rect2 &p_rect) const;
	// The smallest rectangle holding this one and the point.
	Rect2 expand(const Vector2 &p_vector) const;
	void expand_to(const Vector2 &p_vector);
	Rect2 grow(real_t p_by) const;
	Rect2 grow_margin(Margin p_margin, real_t p_amount) const;
	Rect2 grow_individual(real_t p_left, real_t p_top, real_t p_right, real_t p_bottom) const;
	// The same area with a non-negative size.
	Rect2 abs() const;

	bool is_equal_approx(const Rect2 &p_rect) const { return position.is_equal_approx(p_rect.position) && size.is_equal_approx(p_rect.size); }
	bool operator==(const Rect2 &p_rect) const { return position == p_rect.position && size == p_rect.size; }
	bool operator!=(const Rect2 &p_rect) const { return position != p_rect.position || size != p_rect.size; }

	// "(px, py, sx, sy)".
	operator String() const;

	constexpr Rect2() = default;
	constexpr Rect2(real_t p_x, real_t p_y, real_t p_width, real_t p_height) :
			position(p_x, p_y), size(p_width, p_height) {}
	constexpr Rect2(const Point2 &p_pos, const Size2 &p_size) :
			position(p_pos), size(p_size) {}
};

static_assert(sizeof(Rect2) == 16, "Rect2 is stored inline in Variant");
static_assert(std::is_trivially_copyable<Rect2>::value, "Rect2 is copied as plain bytes");
