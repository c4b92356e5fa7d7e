// RandomNumberGenerator: the script-facing generator, one RandomPCG of its own,
// so a script gets a reproducible stream independent of the global functions.
#pragma once

#include "core/math/random_pcg.h"
#include "core/reference.h"

class RandomNumberGenerator : public Reference {
	ZCLASS(RandomNumberGenerator, Reference);

	RandomPCG randbase;

protected:
	static void _bind_methods();

public:
	// Seeding draws once, so get_seed() differs from the value given (it is the state).
	void set_seed(uint64_t p_seed) { randbase.seed(p_seed); }
	uint64_t get_seed() const { return randbase.get_seed(); }
	void set_state(uint64_t p_state) { randbase.set_state(p_state); }
	uint64_t get_state() const { return randbase.get_state(); }

	void randomize() { randbase.randomize(); }
	uint32_t randi() { return randbase.rand(); }
	float randf() { return randbase.randf(); }
	float randf_range(float p_from, float p_to) { return randbase.random(p_from, p_to); }
	int randi_range(int p_from, int p_to) { return randbase.randi_range(p_from, p_to); }
	// Normally distributed (Box-Muller over two draws: the angle first, then the radius).
	float randfn(float p_mean = 0.0f, float p_deviation = 1.0f);
};
