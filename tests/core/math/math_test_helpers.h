// Approximate comparisons for the math tests, printing both values on failure.
#pragma once

#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/quat.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/ustring.h"

#include <gtest/gtest.h>

// Works for types that String can be built from. The text is copied into the std::string before
// the temporary UTF-8 buffer goes away.
template <class T>
std::string to_std(const T &p_value) {
	return String(p_value).utf8().get_data();
}

// The tolerance is absolute and inclusive, so it does not scale with large values. A NaN makes the
// comparison false.
inline bool close(real_t p_a, real_t p_b, real_t p_eps) {
	return Math::abs(p_a - p_b) <= p_eps;
}

// Returning an AssertionResult instead of a bool lets EXPECT_TRUE print both operands. The
// overloads for larger types build on this one and on the Vector3 one.
inline ::testing::AssertionResult near(const Vector2 &p_a, const Vector2 &p_b, real_t p_eps = 1e-5f) {
	if (close(p_a.x, p_b.x, p_eps) && close(p_a.y, p_b.y, p_eps)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << to_std(p_a) << " vs " << to_std(p_b);
}

inline ::testing::AssertionResult near(const Vector3 &p_a, const Vector3 &p_b, real_t p_eps = 1e-5f) {
	if (close(p_a.x, p_b.x, p_eps) && close(p_a.y, p_b.y, p_eps) && close(p_a.z, p_b.z, p_eps)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << to_std(p_a) << " vs " << to_std(p_b);
}

// Compares component by component, so q and -q count as different although they are the same
// rotation.
inline ::testing::AssertionResult near(const Quat &p_a, const Quat &p_b, real_t p_eps = 1e-5f) {
	if (close(p_a.x, p_b.x, p_eps) && close(p_a.y, p_b.y, p_eps) && close(p_a.z, p_b.z, p_eps) && close(p_a.w, p_b.w, p_eps)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << to_std(p_a) << " vs " << to_std(p_b);
}

// Goes row by row, but a failure prints both whole matrices, since one row alone says little.
inline ::testing::AssertionResult near(const Basis &p_a, const Basis &p_b, real_t p_eps = 1e-5f) {
	for (int i = 0; i < 3; i++) {
		if (!near(p_a[i], p_b[i], p_eps)) {
			return ::testing::AssertionFailure() << to_std(p_a) << " vs " << to_std(p_b);
		}
	}
	return ::testing::AssertionSuccess();
}

// The three elements are the two axes and the origin, so the translation is held to the same
// tolerance as the axes.
inline ::testing::AssertionResult near(const Transform2D &p_a, const Transform2D &p_b, real_t p_eps = 1e-5f) {
	for (int i = 0; i < 3; i++) {
		if (!near(p_a[i], p_b[i], p_eps)) {
			return ::testing::AssertionFailure() << to_std(p_a) << " vs " << to_std(p_b);
		}
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near(const Transform &p_a, const Transform &p_b, real_t p_eps = 1e-5f) {
	if (near(p_a.basis, p_b.basis, p_eps) && near(p_a.origin, p_b.origin, p_eps)) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << to_std(p_a) << " vs " << to_std(p_b);
}
