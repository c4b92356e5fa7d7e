// Math: the scalar helpers of the engine and its global random functions.
// Functions come in double and float forms; scripts compute in doubles, the math
// types in floats. The random functions all draw from the one `default_rand`.
#pragma once

#include "core/math/math_defs.h"
#include "core/math/random_pcg.h"
#include "core/typedefs.h"

#include <cfloat>
#include <cmath>

class Math {
public:
	// The process-wide generator behind seed/randomize/rand; constant-initialised,
	// so it holds the default state before any other code runs.
	static RandomPCG default_rand;

	static _ALWAYS_INLINE_ double sin(double p_x) { return ::sin(p_x); }
	static _ALWAYS_INLINE_ float sin(float p_x) { return ::sinf(p_x); }
	static _ALWAYS_INLINE_ double cos(double p_x) { return ::cos(p_x); }
	static _ALWAYS_INLINE_ float cos(float p_x) { return ::cosf(p_x); }
	static _ALWAYS_INLINE_ double tan(double p_x) { return ::tan(p_x); }
	static _ALWAYS_INLINE_ float tan(float p_x) { return ::tanf(p_x); }
	static _ALWAYS_INLINE_ double sinh(double p_x) { return ::sinh(p_x); }
	static _ALWAYS_INLINE_ float sinh(float p_x) { return ::sinhf(p_x); }
	static _ALWAYS_INLINE_ double cosh(double p_x) { return ::cosh(p_x); }
	static _ALWAYS_INLINE_ float cosh(float p_x) { return ::coshf(p_x); }
	static _ALWAYS_INLINE_ double tanh(double p_x) { return ::tanh(p_x); }
	static _ALWAYS_INLINE_ float tanh(float p_x) { return ::tanhf(p_x); }
	static _ALWAYS_INLINE_ double asin(double p_x) { return ::asin(p_x); }
	static _ALWAYS_INLINE_ float asin(float p_x) { return ::asinf(p_x); }
	static _ALWAYS_INLINE_ double acos(double p_x) { return ::acos(p_x); }
	static _ALWAYS_INLINE_ float acos(float p_x) { return ::acosf(p_x); }
	static _ALWAYS_INLINE_ double atan(double p_x) { return ::atan(p_x); }
	static _ALWAYS_INLINE_ float atan(float p_x) { return ::atanf(p_x); }
	static _ALWAYS_INLINE_ double atan2(double p_y, double p_x) { return ::atan2(p_y, p_x); }
	static _ALWAYS_INLINE_ float atan2(float p_y, float p_x) { return ::atan2f(p_y, p_x); }
	static _ALWAYS_INLINE_ double sqrt(double p_x) { return ::sqrt(p_x); }
	static _ALWAYS_INLINE_ float sqrt(float p_x) { return ::sqrtf(p_x); }
	static _ALWAYS_INLINE_ double fmod(double p_x, double p_y) { return ::fmod(p_x, p_y); }
	static _ALWAYS_INLINE_ float fmod(float p_x, float p_y) { return ::fmodf(p_x, p_y); }
	static _ALWAYS_INLINE_ double floor(double p_x) { return ::floor(p_x); }
	static _ALWAYS_INLINE_ float floor(float p_x) { return ::floorf(p_x); }
	static _ALWAYS_INLINE_ double ceil(double p_x) { return ::ceil(p_x); }
	static _ALWAYS_INLINE_ float ceil(float p_x) { return ::ceilf(p_x); }
	// Halves round away from zero.
	static _ALWAYS_INLINE_ double round(double p_x) { return ::round(p_x); }
	static _ALWAYS_INLINE_ float round(float p_x) { return ::roundf(p_x); }
	static _ALWAYS_INLINE_ double pow(double p_x, double p_y) { return ::pow(p_x, p_y); }
	static _ALWAYS_INLINE_ float pow(float p_x, float p_y) { return ::powf(p_x, p_y); }
	static _ALWAYS_INLINE_ double log(double p_x) { return ::log(p_x); }
	static _ALWAYS_INLINE_ float log(float p_x) { return ::logf(p_x); }
	static _ALWAYS_INLINE_ double exp(double p_x) { return ::exp(p_x); }
	static _ALWAYS_INLINE_ float exp(float p_x) { return ::expf(p_x); }

	static _ALWAYS_INLINE_ double abs(double p_x) { return ::fabs(p_x); }
	static _ALWAYS_INLINE_ float abs(float p_x) { return ::fabsf(p_x); }
	static _ALWAYS_INLINE_ int64_t abs(int64_t p_x) { return p_x < 0 ? int64_t(0ULL - uint64_t(p_x)) : p_x; }
	static _ALWAYS_INLINE_ int abs(int p_x) { return p_x < 0 ? int(0U - unsigned(p_x)) : p_x; }
	// -1, 0 or 1 (NaN gives 0).
	static _ALWAYS_INLINE_ double sign(double p_x) { return p_x > 0 ? 1.0 : (p_x < 0 ? -1.0 : 0.0); }
	static _ALWAYS_INLINE_ float sign(float p_x) { return p_x > 0 ? 1.0f : (p_x < 0 ? -1.0f : 0.0f); }
	static _ALWAYS_INLINE_ int64_t sign(int64_t p_x) { return p_x > 0 ? 1 : (p_x < 0 ? -1 : 0); }

	static _ALWAYS_INLINE_ bool is_nan(double p_x) { return p_x != p_x; }
	static _ALWAYS_INLINE_ bool is_nan(float p_x) { return p_x != p_x; }
	// True beyond the largest finite value (a NaN is not infinite).
	static _ALWAYS_INLINE_ bool is_inf(double p_x) { return ::fabs(p_x) > DBL_MAX; }
	static _ALWAYS_INLINE_ bool is_inf(float p_x) { return ::fabsf(p_x) > FLT_MAX; }

	// Remainder with the sign of the divisor.
	static _ALWAYS_INLINE_ double fposmod(double p_x, double p_y) {
		double r = ::fmod(p_x, p_y);
		if ((r < 0 && p_y > 0) || (r > 0 && p_y < 0)) {
			r += p_y;
		}
		return r;
	}
	static _ALWAYS_INLINE_ float fposmod(float p_x, float p_y) {
		float r = ::fmodf(p_x, p_y);
		if ((r < 0 && p_y > 0) || (r > 0 && p_y < 0)) {
			r += p_y;
		}
		return r;
	}
	// Integer remainder with the sign of the divisor; a zero divisor gives 0 instead of faulting.
	static int64_t posmod(int64_t p_x, int64_t p_y);

	static _ALWAYS_INLINE_ double deg2rad(double p_y) { return p_y * Math_PI / 180.0; }
	static _ALWAYS_INLINE_ float deg2rad(float p_y) { return p_y * float(Math_PI) / 180.0f; }
	static _ALWAYS_INLINE_ double rad2deg(double p_y) { return p_y * 180.0 / Math_PI; }
	static _ALWAYS_INLINE_ float rad2deg(float p_y) { return p_y * 180.0f / float(Math_PI); }

	static _ALWAYS_INLINE_ double lerp(double p_from, double p_to, double p_weight) { return p_from + (p_to - p_from) * p_weight; }
	static _ALWAYS_INLINE_ float lerp(float p_from, float p_to, float p_weight) { return p_from + (p_to - p_from) * p_weight; }
	static _ALWAYS_INLINE_ double inverse_lerp(double p_from, double p_to, double p_value) { return (p_value - p_from) / (p_to - p_from); }
	static _ALWAYS_INLINE_ float inverse_lerp(float p_from, float p_to, float p_value) { return (p_value - p_from) / (p_to - p_from); }
	static _ALWAYS_INLINE_ double range_lerp(double p_value, double p_istart, double p_istop, double p_ostart, double p_ostop) {
		return p_ostart + (p_value - p_istart) / (p_istop - p_istart) * (p_ostop - p_ostart);
	}
	static _ALWAYS_INLINE_ float range_lerp(float p_value, float p_istart, float p_istop, float p_ostart, float p_ostop) {
		return p_ostart + (p_value - p_istart) / (p_istop - p_istart) * (p_ostop - p_ostart);
	}

	static _ALWAYS_INLINE_ double linear2db(double p_linear) { return Math::log(p_linear) * 8.6858896380650365530225783783321; }
	static _ALWAYS_INLINE_ float linear2db(float p_linear) { return Math::log(p_linear) * 8.6858896380650365530225783783321f; }
	static _ALWAYS_INLINE_ double db2linear(double p_db) { return Math::exp(p_db * 0.11512925464970228420089957273422); }
	static _ALWAYS_INLINE_ float db2linear(float p_db) { return Math::exp(p_db * 0.11512925464970228420089957273422f); }

	// min + ((value - min) mod r + r) mod r with r = max - min, in 64-bit integers; r = 0 gives min.
	static int64_t wrapi(int64_t p_value, int64_t p_min, int64_t p_max);
	// value - r * floor((value - min) / r) with r = max - min.
	static _ALWAYS_INLINE_ double wrapf(double p_value, double p_min, double p_max) {
		double range = p_max - p_min;
		return p_value - (range * Math::floor((p_value - p_min) / range));
	}
	static _ALWAYS_INLINE_ float wrapf(float p_value, float p_min, float p_max) {
		float range = p_max - p_min;
		return p_value - (range * Math::floor((p_value - p_min) / range));
	}

	static _ALWAYS_INLINE_ bool is_zero_approx(double p_x) { return ::fabs(p_x) < CMP_EPSILON; }
	static _ALWAYS_INLINE_ bool is_zero_approx(float p_x) { return ::fabsf(p_x) < float(CMP_EPSILON); }
	// Equal, or apart by less than CMP_EPSILON relative to a (never below CMP_EPSILON absolute).
	static _ALWAYS_INLINE_ bool is_equal_approx(double p_a, double p_b) {
		if (p_a == p_b) {
			return true; // Also catches equal infinities.
		}
		double tolerance = CMP_EPSILON * ::fabs(p_a);
		if (tolerance < CMP_EPSILON) {
			tolerance = CMP_EPSILON;
		}
		return ::fabs(p_a - p_b) < tolerance;
	}
	static _ALWAYS_INLINE_ bool is_equal_approx(float p_a, float p_b) { return is_equal_approx(double(p_a), double(p_b)); }
	static _ALWAYS_INLINE_ bool is_equal_approx(double p_a, double p_b, double p_tolerance) {
		return p_a == p_b || ::fabs(p_a - p_b) < p_tolerance;
	}

	// Easing curve on x clamped to [0, 1]: 0 < c < 1 eases out, c >= 1 eases in,
	// c < 0 eases in-out with exponent -c, c = 0 is constant 0.
	static double ease(double p_x, double p_c);
	// Number of decimals a step shows (0.1 -> 1, 0.05 -> 2); at most 10 are told apart.
	static int step_decimals(double p_step);
	// floor(value / step + 0.5) * step; a zero step leaves the value alone.
	static double stepify(double p_value, double p_step);
	// |value| reduced by amount * step, never crossing zero, with value's sign.
	static double dectime(double p_value, double p_amount, double p_step);
	// The first hash-table size of the prime list above n (5 below 5); 0 with a report past the list.
	static uint32_t larger_prime(uint32_t p_val);

	// Smallest power of two not below the value on 32 bits (0 for 0 and for negatives).
	static int64_t nearest_po2(int64_t p_value);

	// Truncating float to int conversion that is defined for every input: NaN gives 0 and
	// values beyond the range saturate, so outside numbers can never trip undefined behaviour.
	static int64_t safe_ftoi64(double p_x);
	static int safe_ftoi(double p_x);

	// Global generator.
	static void seed(uint64_t p_seed) { default_rand.seed(p_seed); }
	static void randomize() { default_rand.randomize(); }
	static uint32_t rand() { return default_rand.rand(); }
	static float randf() { return default_rand.randf(); }
	static double randd() { return default_rand.randd(); }
	static double random(double p_from, double p_to) { return default_rand.random(p_from, p_to); }
	static float random(float p_from, float p_to) { return default_rand.random(p_from, p_to); }
	// One step of a throw-away generator at state *seed (no discarded draw): returns the
	// draw and leaves the new state in *seed, so repeated calls walk one sequence.
	static uint32_t rand_from_seed(uint64_t *p_seed);
};
