/*
 * Checks the scalar Math helpers against fixed inputs with known results. Most tests keep a local
 * table and loop over it, streaming the inputs into the failure message, so a new edge case is
 * usually one new row. Results expected to be exact use EXPECT_EQ; those that pick up rounding use
 * EXPECT_DOUBLE_EQ or EXPECT_NEAR.
 */
#include "core/math/math_funcs.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MathFuncs, Ease) {
	// c picks the curve: 2 gives x^2, 0.5 gives 1 - (1 - x)^(1 / 0.5), and a negative c runs
	// exponent -c over each half of the range.
	struct Case {
		double x, c, expected;
	};
	const Case cases[] = {
		{ 0.5, 2, 0.25 }, // Ease in.
		{ 0.5, 0.5, 0.75 }, // Ease out: 1 - 0.5^2.
		{ 0.25, -2, 0.125 }, // In-out, first half: 0.5^2 * 0.5.
		{ 0.75, -2, 0.875 }, // In-out, second half: 0.5 + (1 - 0.5^2) * 0.5.
		{ 2, 1, 1 }, // x clamped to 1.
		{ -1, 3, 0 }, // x clamped to 0.
		{ 0.3, 0, 0 }, // No curve.
		{ 0.3, 1, 0.3 }, // Linear.
	};
	for (const Case &c : cases) {
		EXPECT_DOUBLE_EQ(Math::ease(c.x, c.c), c.expected) << "ease(" << c.x << ", " << c.c << ")";
	}
}

TEST(MathFuncs, StepifyRoundsHalvesUp) {
	struct Case {
		double value, step, expected;
	};
	// Expected values follow floor(value / step + 0.5) * step: 8 / 5 + 0.5 = 2.1, so 2 * 5 = 10,
	// and -7.5 / 5 + 0.5 = -1, so -5.
	const Case cases[] = {
		{ 7, 5, 5 },
		{ 8, 5, 10 },
		{ -7, 5, -5 },
		{ 7.5, 5, 10 }, // Tie: up.
		{ -7.5, 5, -5 }, // Tie: up, towards +infinity.
		{ 3, 0, 3 }, // Zero step: unchanged.
		{ 0.26, 0.1, 0.30000000000000004 }, // floor(3.1) * 0.1 in doubles.
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Math::stepify(c.value, c.step), c.expected) << "stepify(" << c.value << ", " << c.step << ")";
	}
	// Kept out of the table because NaN compares unequal even to itself, so EXPECT_EQ could not
	// pass.
	EXPECT_TRUE(std::isnan(Math::stepify(3, NAN)));
}

TEST(MathFuncs, StepDecimals) {
	struct Case {
		double step;
		int expected;
	};
	// The result is the place of the fraction's leading digit, not the number of digits needed to
	// write it: 0.25 gives 1, not 2.
	const Case cases[] = {
		{ 0.1, 1 },
		{ 0.25, 1 },
		{ 0.05, 2 },
		{ 0.001, 3 },
		{ 12.001, 3 }, // The integer part is ignored.
		{ -0.05, 2 }, // So is the sign.
		{ 1.0, 0 },
		{ 0.99995, 0 }, // A fraction of at least 0.9999 counts as a whole step.
		{ 1e-12, 0 }, // Finer than the last threshold.
		{ 1e20, 0 }, // Beyond the 32-bit truncation: no fault.
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Math::step_decimals(c.step), c.expected) << c.step;
	}
	EXPECT_EQ(Math::step_decimals(NAN), 0);
}

TEST(MathFuncs, Dectime) {
	EXPECT_EQ(Math::dectime(-3, 1, 1), -2);
	EXPECT_EQ(Math::dectime(0.5, 1, 1), 0);
	EXPECT_EQ(Math::dectime(-0.5, 1, 1), 0); // Stops at zero from below too.
	// The amount removed is the second argument times the third: 5 - 2 * 0.5 = 4.
	EXPECT_EQ(Math::dectime(5, 2, 0.5), 4);
	// -0.0 == 0.0 holds, so only signbit can tell a negative zero from a positive one.
	EXPECT_FALSE(std::signbit(Math::dectime(0, 1, 1))) << "zero counts as positive";
}

TEST(MathFuncs, LargerPrime) {
	struct Case {
		uint32_t n, expected;
	};
	// The result is strictly larger than n: 5 is itself in the series, yet gives 13.
	const Case cases[] = {
		{ 0, 5 },
		{ 4, 5 },
		{ 5, 13 },
		{ 12, 13 },
		{ 13, 23 },
		{ 1000, 1543 },
		{ 1610612740u, 1610612741u },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Math::larger_prime(c.n), c.expected) << c.n;
	}

	// Has to exist before the two failing calls so that it records both errors.
	ErrorCapture cap;
	EXPECT_EQ(Math::larger_prime(1610612741u), 0u);
	EXPECT_EQ(Math::larger_prime(0xFFFFFFFFu), 0u);
	ASSERT_EQ(cap.count(), 2u);
	// The expected text quotes the condition with its variable names, so renaming them in
	// larger_prime means updating it here.
	EXPECT_EQ(cap.message(0), "Condition ' primes[idx] == 0 ' is true. returned: 0");
}

TEST(MathFuncs, RemaindersAndWrapping) {
	// A nonzero result takes the sign of y: -7 by 3 leaves -1, and adding 3 gives 2; 7 by -3
	// leaves 1, and adding -3 gives -2.
	struct FCase {
		double x, y, fposmod;
	};
	const FCase fcases[] = {
		{ 7, 3, 1 },
		{ -7, 3, 2 },
		{ 7, -3, -2 },
		{ -7, -3, -1 },
		{ 6, 3, 0 },
		{ -1.5, 1, 0.5 },
	};
	for (const FCase &c : fcases) {
		EXPECT_EQ(Math::fposmod(c.x, c.y), c.fposmod) << c.x << " fposmod " << c.y;
		// The casts select the float overload. Exact comparison works because the table holds only
		// values that float represents exactly.
		EXPECT_EQ(Math::fposmod(float(c.x), float(c.y)), float(c.fposmod));
	}

	struct ICase {
		int64_t x, y, posmod;
	};
	const ICase icases[] = {
		{ -7, 3, 2 },
		{ 7, -3, -2 },
		{ 7, 0, 0 }, // No division by zero.
		{ INT64_MIN, -1, 0 }, // No overflow trap.
	};
	for (const ICase &c : icases) {
		EXPECT_EQ(Math::posmod(c.x, c.y), c.posmod) << c.x << " posmod " << c.y;
	}

	struct WCase {
		int64_t value, min, max, expected;
	};
	// The range is half-open, min included and max excluded. In the last row the width is 2^64 -
	// 1, too large for int64_t, and value equals max, so it wraps to min.
	const WCase wcases[] = {
		{ 5, 0, 3, 2 },
		{ -1, 0, 3, 2 },
		{ 3, 0, 3, 0 }, // max itself wraps to min.
		{ 7, 2, 2, 2 }, // Empty range: min.
		{ 5, 3, 0, 2 }, // Reversed range: r = -3, min + ((2 % -3) - 3) % -3 = 3 - 1.
		{ INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN }, // Full range: no overflow.
	};
	for (const WCase &c : wcases) {
		EXPECT_EQ(Math::wrapi(c.value, c.min, c.max), c.expected) << "wrapi(" << c.value << ", " << c.min << ", " << c.max << ")";
	}

	EXPECT_DOUBLE_EQ(Math::wrapf(5.5, 0, 5), 0.5);
	EXPECT_DOUBLE_EQ(Math::wrapf(-0.5, 0, 5), 4.5);
	// 370 lies 550 above min; 550 mod 360 = 190, and -180 + 190 = 10.
	EXPECT_DOUBLE_EQ(Math::wrapf(370.0, -180, 180), 10.0);
}

TEST(MathFuncs, Interpolation) {
	EXPECT_DOUBLE_EQ(Math::lerp(2.0, 4.0, 0.25), 2.5);
	EXPECT_DOUBLE_EQ(Math::inverse_lerp(2.0, 4.0, 3.0), 0.5);
	// Equals inverse_lerp followed by lerp: 5 is 0.5 of the way through 0..10, and 0.5 of the way
	// through 100..200 is 150.
	EXPECT_DOUBLE_EQ(Math::range_lerp(5.0, 0.0, 10.0, 100.0, 200.0), 150.0);
	EXPECT_DOUBLE_EQ(Math::range_lerp(-5.0, 0.0, 10.0, 100.0, 200.0), 50.0); // Not clamped.
	EXPECT_DOUBLE_EQ(Math::linear2db(1.0), 0.0);
	// 20 * log10(10) = 20, but rounding in the logarithm and its scaling calls for a small
	// tolerance.
	EXPECT_NEAR(Math::linear2db(10.0), 20.0, 1e-12);
	EXPECT_DOUBLE_EQ(Math::db2linear(0.0), 1.0);
	EXPECT_NEAR(Math::db2linear(20.0), 10.0, 1e-12);
	EXPECT_DOUBLE_EQ(Math::deg2rad(180.0), Math_PI);
	EXPECT_DOUBLE_EQ(Math::rad2deg(Math_PI / 2), 90.0);
}

TEST(MathFuncs, ApproximateEquality) {
	struct Case {
		double a, b;
		bool equal;
	};
	// The tolerance is CMP_EPSILON scaled by the magnitude, about 1e-5 near 1.0. Equal infinities
	// need a direct comparison, since INFINITY - INFINITY is NaN.
	const Case cases[] = {
		{ 1.0, 1.000001, true },
		{ 1.0, 1.0001, false },
		{ 0.0, 1e-6, true }, // The tolerance never drops below CMP_EPSILON.
		{ 0.0, 1e-4, false },
		{ 1e6, 1e6 + 5, true }, // Relative: 10 at this size.
		{ 1e6, 1e6 + 20, false },
		{ INFINITY, INFINITY, true },
		{ INFINITY, -INFINITY, false },
		{ NAN, NAN, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Math::is_equal_approx(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
	}
	EXPECT_TRUE(Math::is_zero_approx(1e-6));
	EXPECT_FALSE(Math::is_zero_approx(1e-4));
}

TEST(MathFuncs, ClassificationRoundingAndSigns) {
	EXPECT_TRUE(Math::is_inf(INFINITY));
	EXPECT_TRUE(Math::is_inf(-INFINITY));
	EXPECT_FALSE(Math::is_inf(NAN));
	// Finite as a double, but it would become infinite if narrowed to float.
	EXPECT_FALSE(Math::is_inf(1e308));
	EXPECT_TRUE(Math::is_nan(NAN));
	EXPECT_FALSE(Math::is_nan(INFINITY));

	EXPECT_EQ(Math::round(0.5), 1.0); // Halves away from zero.
	// floor(x + 0.5) would give 0 here; this is where round differs from the tie rule of stepify.
	EXPECT_EQ(Math::round(-0.5), -1.0);
	EXPECT_EQ(Math::round(2.5), 3.0);

	EXPECT_EQ(Math::sign(-3.0), -1.0);
	EXPECT_EQ(Math::sign(0.0), 0.0);
	// The cast selects the integer overload instead of the floating-point one.
	EXPECT_EQ(Math::sign(int64_t(7)), 1);
	EXPECT_EQ(Math::abs(int64_t(INT64_MIN)), INT64_MIN); // Wraps instead of trapping.
}

TEST(MathFuncs, NearestPowerOfTwoOn32Bits) {
	struct Case {
		int64_t value, expected;
	};
	// Rounding is upwards, not to the closest power: 2^31 + 1 gives 0 rather than falling back to
	// 2^31.
	const Case cases[] = {
		{ 0, 0 },
		{ -5, 0 },
		{ 1, 1 },
		{ 3, 4 },
		{ 4, 4 },
		{ 1000, 1024 },
		{ int64_t(1) << 31, int64_t(1) << 31 },
		{ (int64_t(1) << 31) + 1, 0 }, // No 32-bit power of two left.
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Math::nearest_po2(c.value), c.expected) << c.value;
	}
}

TEST(MathFuncs, SafeTruncationIsDefinedForAnyInput) {
	struct Case {
		double x;
		int expected;
		int64_t expected64;
	};
	// Converting an out-of-range double to an integer is undefined in C++, so these functions
	// saturate at the limits and map NaN to 0. 3e9 exceeds INT32_MAX but fits in 64 bits, so the
	// two results differ.
	const Case cases[] = {
		{ -2.7, -2, -2 },
		{ 2.7, 2, 2 },
		{ NAN, 0, 0 },
		{ 1e30, INT32_MAX, INT64_MAX },
		{ -1e30, INT32_MIN, INT64_MIN },
		{ INFINITY, INT32_MAX, INT64_MAX },
		{ 3e9, INT32_MAX, 3000000000LL },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Math::safe_ftoi(c.x), c.expected) << c.x;
		EXPECT_EQ(Math::safe_ftoi64(c.x), c.expected64) << c.x;
	}
}
