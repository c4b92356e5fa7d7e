// Rect2: overlap, containment and growth, and the printed form.
#include "core/math/rect2.h"

#include "core/ustring.h"

// Tests, combines and resizes rectangles by comparing near corners (position) with far corners
// (position + size). The comparisons expect non-negative sizes, so a rectangle with a negative
// size should go through abs() first. The growing methods all end in grow_individual(), and clip()
// relies on the strict form of intersects(). Apart from expand_to(), the methods here leave the
// rectangle unchanged and return a result.
bool Rect2::intersects(const Rect2 &p_rect, bool p_include_borders) const {
	// Strict comparisons let touching edges pass: x ranges 0 to 10 and 10 to 20 intersect here but
	// not in the test further down.
	if (p_include_borders) {
		if (position.x > (p_rect.position.x + p_rect.size.x) || (position.x + size.x) < p_rect.position.x) {
			return false;
		}
		if (position.y > (p_rect.position.y + p_rect.size.y) || (position.y + size.y) < p_rect.position.y) {
			return false;
		}
		return true;
	}
	if (position.x >= (p_rect.position.x + p_rect.size.x) || (position.x + size.x) <= p_rect.position.x) {
		return false;
	}
	if (position.y >= (p_rect.position.y + p_rect.size.y) || (position.y + size.y) <= p_rect.position.y) {
		return false;
	}
	return true;
}

bool Rect2::encloses(const Rect2 &p_rect) const {
	return (p_rect.position.x >= position.x) && (p_rect.position.y >= position.y) &&
			((p_rect.position.x + p_rect.size.x) <= (position.x + size.x)) &&
			((p_rect.position.y + p_rect.size.y) <= (position.y + size.y));
}

bool Rect2::has_point(const Point2 &p_point) const {
	if (p_point.x < position.x || p_point.y < position.y) {
		return false;
	}
	// A point on an edge shared by two adjacent rectangles belongs to just one of them, and a
	// rectangle of zero size holds no point.
	if (p_point.x >= (position.x + size.x) || p_point.y >= (position.y + size.y)) {
		return false;
	}
	return true;
}

bool Rect2::intersects_segment(const Point2 &p_from, const Point2 &p_to, Point2 *r_pos, Point2 *r_normal) const {
	// Slab test: clip the segment's parameter range against both axis bands.
	real_t min = 0, max = 1;
	int axis = 0;
	real_t sign = 0;

	for (int i = 0; i < 2; i++) {
		real_t seg_from = p_from[i];
		real_t seg_to = p_to[i];
		real_t box_begin = position[i];
		real_t box_end = box_begin + size[i];
		real_t cmin, cmax;
		real_t csign;

		// A segment with no extent on this axis takes the else branch. Its length is 0, but the
		// rejection there leaves only values inside the band, so neither division is reached.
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
			real_t length = seg_to - seg_from;
			cmin = (seg_from > box_end) ? (box_end - seg_from) / length : 0;
			cmax = (seg_to < box_begin) ? (box_begin - seg_from) / length : 1;
			csign = 1.0;
		}

		// The latest entry decides the face that was hit; on a tie the x axis stays. A segment
		// that starts inside never gets here, so sign stays 0 and the reported position is p_from.
		if (cmin > min) {
			min = cmin;
			axis = i;
			sign = csign;
		}
		if (cmax < max) {
			max = cmax;
		}
		// Both bands can be crossed without overlapping in time. For a box from 0 to 10 on both
		// axes, (-10, 8) to (10, 28) enters x at 0.5 but leaves y at 0.1, so it misses.
		if (max < min) {
			return false;
		}
	}

	Vector2 rel = p_to - p_from;
	if (r_normal) {
		Vector2 normal;
		normal[axis] = sign;
		*r_normal = normal;
	}
	if (r_pos) {
		*r_pos = p_from + rel * min;
	}
	return true;
}

Rect2 Rect2::clip(const Rect2 &p_rect) const {
	// Rectangles that only touch return here too. Past this check the far corner is never before
	// the near one, so the sizes below cannot come out negative.
	if (!intersects(p_rect)) {
		return Rect2();
	}
	Rect2 new_rect = p_rect;
	new_rect.position.x = MAX(p_rect.position.x, position.x);
	new_rect.position.y = MAX(p_rect.position.y, position.y);

	Point2 p_rect_end = p_rect.position + p_rect.size;
	Point2 end = position + size;
	new_rect.size.x = MIN(p_rect_end.x, end.x) - new_rect.position.x;
	new_rect.size.y = MIN(p_rect_end.y, end.y) - new_rect.position.y;
	return new_rect;
}

Rect2 Rect2::merge(const Rect2 &p_rect) const {
	Rect2 new_rect;
	new_rect.position.x = MIN(p_rect.position.x, position.x);
	new_rect.position.y = MIN(p_rect.position.y, position.y);
	// Holds the far corner for now, so position must be final before the subtraction. A rectangle
	// of zero size still counts and pulls the result out to its position.
	new_rect.size.x = MAX(p_rect.position.x + p_rect.size.x, position.x + size.x);
	new_rect.size.y = MAX(p_rect.position.y + p_rect.size.y, position.y + size.y);
	new_rect.size = new_rect.size - new_rect.position; // The far corner becomes a size.
	return new_rect;
}

Rect2 Rect2::expand(const Vector2 &p_vector) const {
	Rect2 r = *this;
	r.expand_to(p_vector);
	return r;
}

void Rect2::expand_to(const Vector2 &p_vector) {
	Vector2 begin = position;
	Vector2 end = position + size;
	if (p_vector.x < begin.x) {
		begin.x = p_vector.x;
	}
	if (p_vector.y < begin.y) {
		begin.y = p_vector.y;
	}
	if (p_vector.x > end.x) {
		end.x = p_vector.x;
	}
	if (p_vector.y > end.y) {
		end.y = p_vector.y;
	}
	// Both corners are settled before storing, so moving the near one does not shift the far one.
	// A point that set the far edge still fails has_point().
	position = begin;
	size = end - begin;
}

Rect2 Rect2::grow(real_t p_by) const {
	return grow_individual(p_by, p_by, p_by, p_by);
}

Rect2 Rect2::grow_margin(Margin p_margin, real_t p_amount) const {
	return grow_individual(p_margin == MARGIN_LEFT ? p_amount : 0,
			p_margin == MARGIN_TOP ? p_amount : 0,
			p_margin == MARGIN_RIGHT ? p_amount : 0,
			p_margin == MARGIN_BOTTOM ? p_amount : 0);
}

Rect2 Rect2::grow_individual(real_t p_left, real_t p_top, real_t p_right, real_t p_bottom) const {
	Rect2 g = *this;
	g.position.x -= p_left;
	g.position.y -= p_top;
	// The size takes both margins because the position has already moved: (10, 10, 20, 20) grown
	// by 5 is (5, 5, 30, 30). By -15 the size becomes -10.
	g.size.x += p_left + p_right;
	g.size.y += p_top + p_bottom;
	return g;
}

Rect2 Rect2::abs() const {
	// A negative size moves the position back to the true near corner: x = 5 with width -3 becomes
	// x = 2 with width 3.
	return Rect2(Point2(position.x + MIN(size.x, real_t(0)), position.y + MIN(size.y, real_t(0))), size.abs());
}

Rect2::operator String() const {
	return "(" + rtos(position.x) + ", " + rtos(position.y) + ", " + rtos(size.x) + ", " + rtos(size.y) + ")";
}
