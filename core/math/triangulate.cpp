// Triangulate: the ear-clipping walk. O(n^3) in the worst case, which is fine for the
// outlines scripts and shapes hand it; nothing is allocated beyond the vertex list.
#include "core/math/triangulate.h"

real_t Triangulate::get_area(const Vector<Vector2> &p_contour) {
	int n = p_contour.size();
	const Vector2 *c = p_contour.ptr();
	real_t a = 0;
	for (int p = n - 1, q = 0; q < n; p = q++) {
		a += c[p].cross(c[q]);
	}
	return a;
}

bool Triangulate::is_inside_triangle(real_t p_ax, real_t p_ay, real_t p_bx, real_t p_by, real_t p_cx, real_t p_cy,
		real_t p_px, real_t p_py, bool p_include_edges) {
	// Which side of each edge (B->C, C->A, A->B) the point is on.
	real_t ax = p_cx - p_bx, ay = p_cy - p_by;
	real_t bx = p_ax - p_cx, by = p_ay - p_cy;
	real_t cx = p_bx - p_ax, cy = p_by - p_ay;
	real_t apx = p_px - p_ax, apy = p_py - p_ay;
	real_t bpx = p_px - p_bx, bpy = p_py - p_by;
	real_t cpx = p_px - p_cx, cpy = p_py - p_cy;

	real_t a_cross_bp = ax * bpy - ay * bpx;
	real_t c_cross_ap = cx * apy - cy * apx;
	real_t b_cross_cp = bx * cpy - by * cpx;

	if (p_include_edges) {
		return (a_cross_bp >= 0.0f) && (b_cross_cp >= 0.0f) && (c_cross_ap >= 0.0f);
	}
	return (a_cross_bp > 0.0f) && (b_cross_cp > 0.0f) && (c_cross_ap > 0.0f);
}

bool Triangulate::snip(const Vector<Vector2> &p_contour, int p_u, int p_v, int p_w, int p_n, const int *p_vertices, bool p_relaxed) {
	const Vector2 *contour = p_contour.ptr();
	real_t ax = contour[p_vertices[p_u]].x, ay = contour[p_vertices[p_u]].y;
	real_t bx = contour[p_vertices[p_v]].x, by = contour[p_vertices[p_v]].y;
	real_t cx = contour[p_vertices[p_w]].x, cy = contour[p_vertices[p_w]].y;

	// The corner must turn left (convex), by a margin that the relaxed pass lets go negative.
	real_t turn = ((bx - ax) * (cy - ay)) - ((by - ay) * (cx - ax));
	if (p_relaxed) {
		if (turn < real_t(-CMP_EPSILON)) {
			return false;
		}
	} else if (turn < real_t(CMP_EPSILON)) {
		return false;
	}

	for (int p = 0; p < p_n; p++) {
		if ((p == p_u) || (p == p_v) || (p == p_w)) {
			continue;
		}
		real_t px = contour[p_vertices[p]].x;
		real_t py = contour[p_vertices[p]].y;
		if (is_inside_triangle(ax, ay, bx, by, cx, cy, px, py, !p_relaxed)) {
			return false;
		}
	}
	return true;
}

bool Triangulate::triangulate(const Vector<Vector2> &p_contour, Vector<int> &r_result) {
	int n = p_contour.size();
	if (n < 3) {
		return false;
	}

	Vector<int> vertices;
	if (vertices.resize(n) != OK) {
		return false;
	}
	int *V = vertices.ptrw();

	// Work on a counter-clockwise order whatever the input winding.
	if (0.0f < get_area(p_contour)) {
		for (int v = 0; v < n; v++) {
			V[v] = v;
		}
	} else {
		for (int v = 0; v < n; v++) {
			V[v] = (n - 1) - v;
		}
	}

	Vector<int> triangles;
	bool relaxed = false;
	int nv = n;
	// Without an ear in 2 * nv candidates the polygon is not simple (or too thin).
	int count = 2 * nv;

	for (int v = nv - 1; nv > 2;) {
		if (0 >= (count--)) {
			if (relaxed) {
				return false;
			}
			relaxed = true;
			count = 2 * nv;
		}

		int u = v;
		if (nv <= u) {
			u = 0;
		}
		v = u + 1;
		if (nv <= v) {
			v = 0;
		}
		int w = v + 1;
		if (nv <= w) {
			w = 0;
		}

		if (snip(p_contour, u, v, w, nv, V, relaxed)) {
			triangles.push_back(V[u]);
			triangles.push_back(V[v]);
			triangles.push_back(V[w]);

			// Drop the ear's tip from the working polygon.
			for (int s = v, t = v + 1; t < nv; s++, t++) {
				V[s] = V[t];
			}
			nv--;
			count = 2 * nv;
		}
	}

	r_result.append_array(triangles);
	return true;
}
