// RandomPCG: the parts that need more than the header, the clock and the ranged draw.
// The clock is read through std::chrono so that core/math needs no platform layer.
#include "core/math/random_pcg.h"

#include <chrono>

void RandomPCG::randomize() {
	uint64_t ticks = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
			std::chrono::steady_clock::now().time_since_epoch())
									  .count());
	randomize_with_ticks(ticks);
}

int RandomPCG::randi_range(int p_from, int p_to) {
	uint32_t width = uint32_t(p_to) - uint32_t(p_from) + 1u;
	uint32_t draw = rand();
	if (width == 0) {
		return int(draw);
	}
	return int(uint32_t(p_from) + draw % width);
}
