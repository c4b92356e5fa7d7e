// RandomPCG: the engine's only pseudo-random generator, PCG32 with the XSH-RR output.
// A plain 16-byte value: copying it forks the stream, and a draw never allocates.
// The sequence depends only on the state and the increment, so seeded runs repeat exactly.
#pragma once

#include "core/typedefs.h"

class RandomPCG {
	uint64_t state;
	// Stream selector; its lowest bit is forced to 1 at every step but never stored.
	uint64_t inc;

public:
	static constexpr uint64_t DEFAULT_SEED = 12047754176567800795ULL; // 0xA7323897838D73DB
	static constexpr uint64_t DEFAULT_INC = 1442695040888963407ULL; // 0x14057B7EF767814F

	// Stores both values and draws nothing, so the first draw comes from p_state itself.
	constexpr RandomPCG(uint64_t p_state = DEFAULT_SEED, uint64_t p_inc = DEFAULT_INC) :
			state(p_state), inc(p_inc) {}

	// Sets the state and discards one draw; the increment is kept.
	void seed(uint64_t p_seed) {
		state = p_seed;
		rand();
	}
	// Reseeds from the clock mixed with the current state.
	void randomize();
	// Same as randomize() with the tick count given, so the mixing can be checked.
	void randomize_with_ticks(uint64_t p_ticks_usec) { seed(p_ticks_usec * state + DEFAULT_INC); }

	_FORCE_INLINE_ uint32_t rand() {
		uint64_t old = state;
		state = old * 6364136223846793005ULL + (inc | 1);
		uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
		uint32_t rot = uint32_t(old >> 59u);
		return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
	}

	// draw x 2^-32 in single precision: the draw is rounded to a float first, so the
	// largest draws (2^32 - 128 and above) give exactly 1.0.
	_FORCE_INLINE_ float randf() { return float(rand()) * (1.0f / 4294967296.0f); }
	// draw / (2^32 - 1): both 0.0 and 1.0 can come out.
	_FORCE_INLINE_ double randd() { return double(rand()) / 4294967295.0; }

	double random(double p_from, double p_to) { return p_from + randd() * (p_to - p_from); }
	float random(float p_from, float p_to) { return p_from + randf() * (p_to - p_from); }
	// from + (draw mod (to - from + 1)) on unsigned 32-bit values. A width that wraps to
	// zero (the full 32-bit range) would divide by zero: the draw is returned as is.
	int randi_range(int p_from, int p_to);

	uint64_t get_seed() const { return state; }
	uint64_t get_state() const { return state; }
	void set_state(uint64_t p_state) { state = p_state; }
	uint64_t get_inc() const { return inc; }
	void set_inc(uint64_t p_inc) { inc = p_inc; }
};

static_assert(sizeof(RandomPCG) == 16, "RandomPCG is two 64-bit words");
