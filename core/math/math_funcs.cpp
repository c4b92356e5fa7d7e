// Math: the scalar helpers whose exact formulas scripts depend on, and the global generator.
// Integer helpers compute in wide or unsigned arithmetic, so no script value can overflow them.
#include "core/math/math_funcs.h"

#include "core/error_macros.h"

RandomPCG Math::default_rand(RandomPCG::DEFAULT_SEED, RandomPCG::DEFAULT_INC);

int64_t Math::posmod(int64_t p_x, int64_t p_y) {
	if (p_y == 0 || p_y == -1) {
		return 0; // -1 divides everything; INT64_MIN % -1 would trap.
	}
	int64_t r = p_x % p_y;
	if ((r < 0 && p_y > 0) || (r > 0 && p_y < 0)) {
		r += p_y;
	}
	return r;
}

int64_t Math::wrapi(int64_t p_value, int64_t p_min, int64_t p_max) {
	__int128 range = __int128(p_max) - __int128(p_min);
	if (range == 0) {
		return p_min;
	}
	__int128 offset = ((__int128(p_value) - __int128(p_min)) % range + range) % range;
	// The result lies between min and max, so it fits again.
	return int64_t(__int128(p_min) + offset);
}

double Math::ease(double p_x, double p_c) {
	if (p_x < 0) {
		p_x = 0;
	} else if (p_x > 1.0) {
		p_x = 1.0;
	}
	if (p_c > 0) {
		if (p_c < 1.0) {
			return 1.0 - Math::pow(1.0 - p_x, 1.0 / p_c);
		}
		return Math::pow(p_x, p_c);
	}
	if (p_c < 0) {
		if (p_x < 0.5) {
			return Math::pow(p_x * 2.0, -p_c) * 0.5;
		}
		return (1.0 - Math::pow(1.0 - (p_x - 0.5) * 2.0, -p_c)) * 0.5 + 0.5;
	}
	return 0; // No curve at all.
}

int Math::step_decimals(double p_step) {
	static const int maxn = 10;
	static const double sd[maxn] = {
		0.9999, // Somehow compensate for floating point error.
		0.09999,
		0.009999,
		0.0009999,
		0.00009999,
		0.000009999,
		0.0000009999,
		0.00000009999,
		0.000000009999,
		0.0000000009999
	};

	double abs_step = Math::abs(p_step);
	double decs = abs_step - double(safe_ftoi(abs_step)); // Strip the integer part.
	for (int i = 0; i < maxn; i++) {
		if (decs >= sd[i]) {
			return i;
		}
	}
	return 0;
}

double Math::stepify(double p_value, double p_step) {
	if (p_step != 0) {
		p_value = Math::floor(p_value / p_step + 0.5) * p_step;
	}
	return p_value;
}

double Math::dectime(double p_value, double p_amount, double p_step) {
	double sgn = p_value < 0 ? -1.0 : 1.0;
	double val = Math::abs(p_value);
	val -= p_amount * p_step;
	if (val < 0) {
		val = 0;
	}
	return val * sgn;
}

uint32_t Math::larger_prime(uint32_t p_val) {
	static const uint32_t primes[] = {
		5,
		13,
		23,
		47,
		97,
		193,
		389,
		769,
		1543,
		3079,
		6151,
		12289,
		24593,
		49157,
		98317,
		196613,
		393241,
		786433,
		1572869,
		3145739,
		6291469,
		12582917,
		25165843,
		50331653,
		100663319,
		201326611,
		402653189,
		805306457,
		1610612741,
		0,
	};

	int idx = 0;
	while (true) {
		ERR_FAIL_COND_V(primes[idx] == 0, 0);
		if (primes[idx] > p_val) {
			return primes[idx];
		}
		idx++;
	}
}

int64_t Math::nearest_po2(int64_t p_value) {
	if (p_value <= 0 || p_value > (int64_t(1) << 31)) {
		return 0; // No 32-bit power of two lies at or above it.
	}
	return int64_t(next_power_of_2(uint32_t(p_value)));
}

int64_t Math::safe_ftoi64(double p_x) {
	if (p_x != p_x) {
		return 0;
	}
	if (p_x >= 9223372036854775807.0) {
		return INT64_MAX;
	}
	if (p_x <= -9223372036854775808.0) {
		return INT64_MIN;
	}
	return int64_t(p_x);
}

int Math::safe_ftoi(double p_x) {
	if (p_x != p_x) {
		return 0;
	}
	if (p_x >= 2147483647.0) {
		return INT32_MAX;
	}
	if (p_x <= -2147483648.0) {
		return INT32_MIN;
	}
	return int(p_x);
}

uint32_t Math::rand_from_seed(uint64_t *p_seed) {
	RandomPCG rng(*p_seed, RandomPCG::DEFAULT_INC);
	uint32_t r = rng.rand();
	*p_seed = rng.get_state();
	return r;
}
