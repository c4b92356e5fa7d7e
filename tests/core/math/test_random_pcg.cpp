#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"
#include "core/os/memory.h"

#include <gtest/gtest.h>

namespace {

// The PCG32 XSH-RR step written out independently, as the reference minimal generator
// defines it: advance the LCG, output from the old state.
struct ReferencePCG32 {
	uint64_t state;
	uint64_t inc;

	uint32_t next() {
		uint64_t oldstate = state;
		state = oldstate * 6364136223846793005ULL + (inc | 1);
		uint32_t xorshifted = uint32_t(((oldstate >> 18u) ^ oldstate) >> 27u);
		uint32_t rot = uint32_t(oldstate >> 59u);
		if (rot == 0) {
			return xorshifted;
		}
		return (xorshifted >> rot) | (xorshifted << (32u - rot));
	}
};

// A state whose next draw is p_draw: with the top five bits clear the rotation is zero,
// and the output bits are then b[27 + i] ^ b[45 + i] (the second term only for i <= 18).
uint64_t state_for_draw(uint32_t p_draw) {
	uint64_t s = 0;
	for (int j = 0; j <= 12; j++) { // Output bits 19..31 come from state bits 46..58 alone.
		if (p_draw & (1u << (19 + j))) {
			s |= 1ULL << (46 + j);
		}
	}
	// Downwards, so that bit 45 (set for i = 18) is known when i = 0 needs it.
	for (int i = 18; i >= 0; i--) {
		uint64_t partner = (s >> (45 + i)) & 1;
		uint64_t bit = ((p_draw >> i) & 1) ^ partner;
		s |= bit << (27 + i);
	}
	return s;
}

} // namespace

TEST(RandomPCG, DrawsMatchTheReferenceStepFromFixedStates) {
	struct Case {
		uint64_t state;
		uint64_t inc;
	};
	const Case cases[] = {
		{ 0, 0 },
		{ 42, 54 },
		{ 0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL },
		{ RandomPCG::DEFAULT_SEED, RandomPCG::DEFAULT_INC },
		{ ~0ULL, ~0ULL },
		{ 1ULL << 63, 2 }, // Even increment: the low bit is forced on.
	};
	for (const Case &c : cases) {
		RandomPCG rng(c.state, c.inc);
		ReferencePCG32 ref{ c.state, c.inc };
		for (int i = 0; i < 1000; i++) {
			ASSERT_EQ(rng.rand(), ref.next()) << "state " << c.state << " draw " << i;
		}
		EXPECT_EQ(rng.get_state(), ref.state);
		EXPECT_EQ(rng.get_inc(), c.inc) << "the increment is never rewritten";
	}
}

TEST(RandomPCG, DefaultStreamAndSeeding) {
	RandomPCG fresh;
	EXPECT_EQ(fresh.get_seed(), 12047754176567800795ULL);
	EXPECT_EQ(fresh.rand(), 582360676u);
	EXPECT_EQ(fresh.rand(), 1740589683u);
	EXPECT_EQ(fresh.rand(), 1241814740u);

	RandomPCG seeded;
	seeded.seed(0);
	EXPECT_EQ(seeded.get_seed(), 1442695040888963407ULL); // Seeding discarded one draw.
	EXPECT_EQ(seeded.rand(), 1613493245u);
	EXPECT_EQ(seeded.rand(), 3894649422u);
	EXPECT_EQ(seeded.rand(), 2055130073u);

	// A copy forks the stream.
	RandomPCG fork = seeded;
	EXPECT_EQ(fork.rand(), seeded.rand());
}

TEST(RandomPCG, RandomizeMixesTicksWithTheState) {
	RandomPCG rng(1000, 7);
	rng.randomize_with_ticks(5);
	uint64_t expected_seed = 5ULL * 1000ULL + RandomPCG::DEFAULT_INC;
	ReferencePCG32 ref{ expected_seed, 7 };
	ref.next(); // The draw seeding discards.
	EXPECT_EQ(rng.get_state(), ref.state);
	EXPECT_EQ(rng.rand(), ref.next());
}

TEST(RandomPCG, FloatScalingReachesOneOnlyForTheTopDraws) {
	struct Case {
		uint32_t draw;
		float randf;
		double randd;
	};
	const Case cases[] = {
		{ 0, 0.0f, 0.0 },
		{ 0x80000000u, 0.5f, 2147483648.0 / 4294967295.0 },
		{ 4294967167u, 0.99999994f, 4294967167.0 / 4294967295.0 }, // Rounds down to 2^32 - 256.
		{ 4294967168u, 1.0f, 4294967168.0 / 4294967295.0 }, // Halfway: rounds to even, 2^32.
		{ 4294967294u, 1.0f, 4294967294.0 / 4294967295.0 },
		{ 4294967295u, 1.0f, 1.0 },
	};
	for (const Case &c : cases) {
		uint64_t state = state_for_draw(c.draw);
		ReferencePCG32 check{ state, 1 };
		ASSERT_EQ(check.next(), c.draw) << "fixture state must produce the draw";

		RandomPCG a(state, 1);
		EXPECT_EQ(a.randf(), c.randf) << c.draw;
		RandomPCG b(state, 1);
		EXPECT_EQ(b.randd(), c.randd) << c.draw;
		RandomPCG d(state, 1);
		EXPECT_EQ(d.random(0.0, 1.0), c.randd) << c.draw;
		RandomPCG e(state, 1);
		EXPECT_EQ(e.random(2.0f, 4.0f), 2.0f + c.randf * 2.0f) << c.draw;
	}
	RandomPCG below(state_for_draw(4294967294u), 1);
	EXPECT_LT(below.random(0.0, 1.0), 1.0) << "only the largest draw gives exactly 1.0 in double precision";
}

TEST(RandomPCG, RandiRange) {
	struct Case {
		uint32_t draw;
		int from;
		int to;
		int expected;
	};
	const Case cases[] = {
		{ 123456789u, 5, 5, 5 },
		{ 123456789u, 10, 19, 10 + int(123456789u % 10u) },
		{ 7u, -3, 3, -3 + 0 },
		{ 13u, -3, 3, -3 + 6 },
		// The whole 32-bit range: the width wraps to zero and the draw comes back as is.
		{ 0xFFFFFFFFu, INT32_MIN, INT32_MAX, -1 },
		{ 0x12345678u, INT32_MIN, INT32_MAX, 0x12345678 },
	};
	for (const Case &c : cases) {
		RandomPCG rng(state_for_draw(c.draw), 1);
		EXPECT_EQ(rng.randi_range(c.from, c.to), c.expected) << c.from << ".." << c.to;
	}

	// Over many draws every value of a small range shows up and none outside it.
	RandomPCG rng;
	bool seen[7] = {};
	for (int i = 0; i < 2000; i++) {
		int v = rng.randi_range(-3, 3);
		ASSERT_GE(v, -3);
		ASSERT_LE(v, 3);
		seen[v + 3] = true;
	}
	for (bool s : seen) {
		EXPECT_TRUE(s);
	}
	// A reversed range has no meaningful result but must not fault.
	rng.randi_range(1, 0);
	rng.randi_range(3, -3);
}

TEST(RandomPCG, GlobalFunctionsShareTheDefaultGenerator) {
	RandomPCG saved = Math::default_rand;
	Math::seed(0);
	EXPECT_EQ(Math::default_rand.get_seed(), 1442695040888963407ULL);
	EXPECT_EQ(Math::rand(), 1613493245u);
	EXPECT_EQ(Math::rand(), 3894649422u);

	uint64_t seed = 0;
	EXPECT_EQ(Math::rand_from_seed(&seed), 0u) << "no discarded draw: the output of state 0";
	EXPECT_EQ(seed, 1442695040888963407ULL);
	// Repeated calls walk one stream, as a generator set to the same state would.
	RandomPCG walker(seed, RandomPCG::DEFAULT_INC);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(Math::rand_from_seed(&seed), walker.rand());
	}
	EXPECT_EQ(seed, walker.get_state());
	Math::default_rand = saved;
}

TEST(RandomPCG, DrawingAllocatesNothing) {
	RandomPCG rng;
	uint64_t before = Memory::get_alloc_count();
	volatile uint32_t sink = 0; // Keeps the loop from being optimised away.
	for (int i = 0; i < 100; i++) {
		sink = sink ^ rng.rand();
		sink = sink ^ uint32_t(rng.randi_range(0, 9));
		sink = sink ^ uint32_t(rng.randf() * 10);
	}
	EXPECT_EQ(Memory::get_alloc_count(), before);
}
