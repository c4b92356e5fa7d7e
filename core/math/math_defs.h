// Constants and small enumerations shared by the math value types.
// Every component is a 32-bit `real_t`; the epsilons below are tuned for that precision.
#pragma once

#include "core/typedefs.h"

#define CMP_EPSILON 0.00001
#define CMP_EPSILON2 (CMP_EPSILON * CMP_EPSILON)
// Tolerance of "is this vector of unit length" checks, looser than CMP_EPSILON
// because squared lengths of float vectors drift quickly.
#define UNIT_EPSILON 0.001

#define Math_SQRT12 0.7071067811865475244008443621048490
#define Math_SQRT2 1.4142135623730950488016887242
#define Math_LN2 0.6931471805599453094172321215
#define Math_TAU 6.2831853071795864769252867666
#define Math_PI 3.1415926535897932384626433833
#define Math_E 2.7182818284590452353602874714
#define Math_INF (__builtin_inf())
#define Math_NAN (__builtin_nan(""))

// Sides of a rectangle; the numbers are script constants (MARGIN_*), so keep the order.
enum Margin {
	MARGIN_LEFT,
	MARGIN_TOP,
	MARGIN_RIGHT,
	MARGIN_BOTTOM
};

// Winding of three points as seen from the side the resulting plane normal faces.
enum ClockDirection {
	CLOCKWISE,
	COUNTERCLOCKWISE
};
