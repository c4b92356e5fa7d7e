// Triangulate: ear-clipping triangulation of a simple polygon.
// The polygon is walked counter-clockwise whatever its input winding, and the triangles
// are given as indices into the input. When no ear is found the test relaxes once
// (accepting slightly reflex corners and vertices on edges) before giving up.
#pragma once

#include "core/math/vector2.h"
#include "core/vector.h"

class Triangulate {
public:
	// Twice the signed area: positive for counter-clockwise points (y up).
	static real_t get_area(const Vector<Vector2> &p_contour);

	// Inside test of the ear candidate (A, B, C); with p_include_edges a point on an
	// edge counts as inside.
	static bool is_inside_triangle(real_t p_ax, real_t p_ay, real_t p_bx, real_t p_by, real_t p_cx, real_t p_cy,
			real_t p_px, real_t p_py, bool p_include_edges);

	// Appends three input indices per triangle to r_result; false (and nothing
	// appended) when the polygon has fewer than three points or cannot be clipped.
	static bool triangulate(const Vector<Vector2> &p_contour, Vector<int> &r_result);

private:
	static bool snip(const Vector<Vector2> &p_contour, int p_u, int p_v, int p_w, int p_n, const int *p_vertices, bool p_relaxed);
};
