// Basic integer types, branch hints and small numeric helpers used everywhere.
// Kept dependency-free: every other header may include it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int64_t ObjectID;
typedef float real_t;

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

#define _FORCE_INLINE_ inline __attribute__((always_inline))
#define _ALWAYS_INLINE_ inline __attribute__((always_inline))

// Two-level stringize so that macros in a checked expression are expanded first:
// a report of `p == NULL` reads "p == __null".
#define _MKSTR(m_x) _STR(m_x)
#define _STR(m_x) #m_x

#ifndef MIN
#define MIN(m_a, m_b) (((m_a) < (m_b)) ? (m_a) : (m_b))
#endif
#ifndef MAX
#define MAX(m_a, m_b) (((m_a) > (m_b)) ? (m_a) : (m_b))
#endif
#ifndef CLAMP
#define CLAMP(m_a, m_min, m_max) (((m_a) < (m_min)) ? (m_min) : (((m_a) > (m_max)) ? (m_max) : (m_a)))
#endif
#ifndef ABS
#define ABS(m_v) (((m_v) < 0) ? (-(m_v)) : (m_v))
#endif
#ifndef SGN
#define SGN(m_v) (((m_v) < 0) ? (-1.0) : (+1.0))
#endif

template <class T>
inline void SWAP(T &a, T &b) {
	T tmp = static_cast<T &&>(a);
	a = static_cast<T &&>(b);
	b = static_cast<T &&>(tmp);
}

// Smallest power of two >= x (0 stays 0).
static inline unsigned int next_power_of_2(unsigned int x) {
	if (x == 0) {
		return 0;
	}
	--x;
	x |= x >> 1;
	x |= x >> 2;
	x |= x >> 4;
	x |= x >> 8;
	x |= x >> 16;
	return ++x;
}

// Index of the highest set bit plus one (0 for 0).
static inline int get_shift_from_power_of_2(unsigned int bits) {
	for (unsigned int i = 0; i < 32; i++) {
		if (bits == (1u << i)) {
			return int(i);
		}
	}
	return -1;
}

static inline uint32_t nearest_shift(uint32_t p_number) {
	for (int i = 30; i >= 0; i--) {
		if (p_number & (1u << i)) {
			return uint32_t(i + 1);
		}
	}
	return 0;
}

struct _GlobalNil {
	int color = 1;
	_GlobalNil *right = this;
	_GlobalNil *left = this;
	_GlobalNil *parent = this;
};

// Marker base for classes that must not be copied.
class NonCopyable {
protected:
	NonCopyable() = default;
	~NonCopyable() = default;
	NonCopyable(const NonCopyable &) = delete;
	NonCopyable &operator=(const NonCopyable &) = delete;
};
