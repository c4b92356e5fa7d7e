// Geometry routines reached by scripts with arbitrary numbers: polygons, hulls, clipping
// and atlas packing must never read out of bounds, and their results must stay well formed.
#include "core/math/geometry.h"
#include "core/math/triangulate.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns the input bytes into arguments for one of four geometry calls and checks the shape of each
// result. The first byte modulo 4 picks the routine, and Reader hands out the rest as floats or
// small integers. A broken check calls abort(), which the fuzzer records as a crash.
struct Reader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	// The subtraction cannot wrap, because pos advances only after this test has passed.
	bool left(size_t p_bytes) const { return size - pos >= p_bytes; }
	float real() {
		float f = 0;
		if (left(4)) {
			// Copied because the offset may be unaligned. Any bit pattern passes, so NaN and
			// infinities reach the geometry code.
			memcpy(&f, data + pos, 4);
			pos += 4;
		}
		return f;
	}
	int small_int() {
		uint16_t v = 0;
		if (left(2)) {
			memcpy(&v, data + pos, 2);
			pos += 2;
		}
		// Yields -10 to 289: 0 gives -10, and 65535 leaves 135, which gives 125.
		return int(v % 300) - 10; // A few negative sizes too.
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1) {
		return 0;
	}
	Reader r{ data + 1, size - 1 };
	switch (data[0] % 4) {
		case 0: {
			// Ear clipping is cubic: keep polygons small.
			Vector<Vector2> poly;
			while (r.left(8) && poly.size() < 48) {
				// Read in its own statement, since the evaluation order of constructor arguments
				// is unspecified and x must come first.
				float x = r.real();
				poly.push_back(Vector2(x, r.real()));
			}
			Vector<int> tris = Geometry::triangulate_polygon(poly);
			if (tris.size() % 3 != 0) {
				abort();
			}
			for (int i = 0; i < tris.size(); i++) {
				if (tris[i] < 0 || tris[i] >= poly.size()) {
					abort();
				}
			}
		} break;
		case 1: {
			Vector<Vector2> points;
			while (r.left(8) && points.size() < 4096) {
				float x = r.real();
				points.push_back(Vector2(x, r.real()));
			}
			Vector<Point2> hull = Geometry::convex_hull_2d(points);
			// Leaves room for a hull that repeats its first point to close.
			if (hull.size() > points.size() + 1) {
				abort();
			}
		} break;
		case 2: {
			float nx = r.real(), ny = r.real(), nz = r.real();
			Plane plane(nx, ny, nz, r.real());
			Vector<Vector3> poly;
			while (r.left(12) && poly.size() < 4096) {
				float x = r.real(), y = r.real();
				poly.push_back(Vector3(x, y, r.real()));
			}
			Vector<Vector3> clipped = Geometry::clip_polygon(poly, plane);
			if (clipped.size() > poly.size() * 2) {
				abort();
			}
		} break;
		case 3: {
			Vector<Size2i> rects;
			while (r.left(4) && rects.size() < 256) {
				int w = r.small_int();
				rects.push_back(Size2i(w, r.small_int()));
			}
			Vector<Point2i> pos;
			Size2i extent;
			Geometry::make_atlas(rects, pos, extent);
			// An empty result is accepted; otherwise pos[i] places rects[i], so the counts must
			// match before the loop.
			if (pos.size() != 0) {
				if (pos.size() != rects.size()) {
					abort();
				}
				for (int i = 0; i < pos.size(); i++) {
					if (pos[i].x < 0 || pos[i].y < 0 || pos[i].x + rects[i].x > extent.x || pos[i].y + rects[i].y > extent.y) {
						abort();
					}
				}
			}
		} break;
	}
	return 0;
}
