// Math hot paths against plain C++ written in the same run: PCG draws against the
// standard library's Mersenne Twister, and transforming points against a bare float loop.
// Each benchmark checks its result first; a wrong fast answer is no result.
#include "core/math/random_pcg.h"
#include "core/math/transform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int DRAWS = 1 << 16;
constexpr int POINTS = 4096;

// Matches only if a default-constructed RandomPCG starts from exactly this state and increment.
// The sum cannot overflow, as 65536 draws of 32 bits stay below 2^48.
uint64_t reference_draw_sum(int p_count) {
	// The same PCG32 step written out, to check the engine generator's output.
	uint64_t state = RandomPCG::DEFAULT_SEED;
	uint64_t sum = 0;
	for (int i = 0; i < p_count; i++) {
		uint64_t old = state;
		state = old * 6364136223846793005ULL + (RandomPCG::DEFAULT_INC | 1);
		uint32_t x = uint32_t(((old >> 18u) ^ old) >> 27u);
		uint32_t rot = uint32_t(old >> 59u);
		// Rotates x right by the top five bits of the old state. The mask handles rot = 0, where a
		// shift by 32 would be undefined: (32 - 0) & 31 is 0, and the result is x itself.
		sum += (x >> rot) | (x << ((32u - rot) & 31u));
	}
	return sum;
}

void BM_RandomPCG_rand(benchmark::State &state) {
	{
		RandomPCG check;
		uint64_t sum = 0;
		for (int i = 0; i < DRAWS; i++) {
			sum += check.rand();
		}
		// Aborts the whole program, so no figure is printed for a generator with wrong output.
		if (sum != reference_draw_sum(DRAWS)) {
			fprintf(stderr, "RandomPCG draws are wrong\n");
			abort();
		}
	}
	// A separate generator from the checked one, kept outside the loop so that its sequence runs
	// on from pass to pass.
	RandomPCG rng;
	for (auto _ : state) {
		uint64_t sum = 0;
		for (int i = 0; i < DRAWS; i++) {
			sum += rng.rand();
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(BM_RandomPCG_rand);

void BM_Baseline_mt19937(benchmark::State &state) {
	std::mt19937 rng(12345);
	for (auto _ : state) {
		// Summed just as in the PCG loop, so the two differ only in the generator.
		uint64_t sum = 0;
		for (int i = 0; i < DRAWS; i++) {
			sum += rng();
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(BM_Baseline_mt19937);

struct PlainTransform {
	float m[3][3];
	float o[3];
};

std::vector<Vector3> make_points() {
	std::vector<Vector3> pts(POINTS);
	for (int i = 0; i < POINTS; i++) {
		// Small values of mixed sign that are easy to recompute: i = 20 gives (-5, 0, 6).
		pts[i] = Vector3(float(i % 17) - 8, float(i % 5) * 0.5f, float(i % 11) - 3);
	}
	return pts;
}

Transform make_transform() {
	// The uneven scale means the inverse is not just the transposed basis, so the affine_inverse
	// check cannot pass by transposing. No factor is zero, so an inverse exists.
	return Transform(Basis(Vector3(0.3f, -0.7f, 1.1f)).scaled(Vector3(2, 0.5f, 1.5f)), Vector3(1, 2, 3));
}

// r_out must already be as long as p_in, since results are stored by index. With an identity
// matrix and offset (1, 2, 3), the point (-8, 0, -3) becomes (-7, 2, 0).
void plain_xform(const PlainTransform &p_t, const std::vector<Vector3> &p_in, std::vector<Vector3> &r_out) {
	for (size_t i = 0; i < p_in.size(); i++) {
		const Vector3 &v = p_in[i];
		r_out[i] = Vector3(p_t.m[0][0] * v.x + p_t.m[0][1] * v.y + p_t.m[0][2] * v.z + p_t.o[0],
				p_t.m[1][0] * v.x + p_t.m[1][1] * v.y + p_t.m[1][2] * v.z + p_t.o[1],
				p_t.m[2][0] * v.x + p_t.m[2][1] * v.y + p_t.m[2][2] * v.z + p_t.o[2]);
	}
}

PlainTransform to_plain(const Transform &p_t) {
	PlainTransform p;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			// Treats the first index as the row, as plain_xform does; a mix-up would show in the
			// check in BM_Transform_xform.
			p.m[i][j] = p_t.basis[i][j];
		}
		p.o[i] = p_t.origin[i];
	}
	return p;
}

void BM_Transform_xform(benchmark::State &state) {
	std::vector<Vector3> in = make_points();
	std::vector<Vector3> out(POINTS), expected(POINTS);
	Transform t = make_transform();
	plain_xform(to_plain(t), in, expected);
	for (int i = 0; i < POINTS; i++) {
		// Compared approximately, because the two may round differently.
		if (!t.xform(in[i]).is_equal_approx(expected[i])) {
			fprintf(stderr, "Transform::xform is wrong at %d\n", i);
			abort();
		}
	}
	for (auto _ : state) {
		for (int i = 0; i < POINTS; i++) {
			out[i] = t.xform(in[i]);
		}
		benchmark::DoNotOptimize(out.data());
		// Makes the compiler treat out as read, so the stores cannot be dropped.
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_Transform_xform);

void BM_Baseline_plain_xform(benchmark::State &state) {
	std::vector<Vector3> in = make_points();
	std::vector<Vector3> out(POINTS);
	PlainTransform p = to_plain(make_transform());
	for (auto _ : state) {
		plain_xform(p, in, out);
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_Baseline_plain_xform);

void BM_Transform_compose_and_invert(benchmark::State &state) {
	Transform a = make_transform();
	Transform b(Basis(Vector3(-0.2f, 0.4f, 0.1f)), Vector3(-1, 0, 5));
	// The inverse times the original must give the identity, which a default Transform stands for
	// here.
	if (!(a.affine_inverse() * a).is_equal_approx(Transform())) {
		fprintf(stderr, "Transform::affine_inverse is wrong\n");
		abort();
	}
	for (auto _ : state) {
		Transform c = (a * b).affine_inverse();
		benchmark::DoNotOptimize(c);
		a.origin.x += 1e-7f; // Keeps the product from being hoisted out of the loop.
	}
}
BENCHMARK(BM_Transform_compose_and_invert);

} // namespace

BENCHMARK_MAIN();
