#include "core/sort_array.h"
#include "core/ustring.h"
#include "core/vector.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

TEST(SortArray, SortsLikeStdSort) {
	std::mt19937 rng(5);
	const int sizes[] = { 0, 1, 2, 3, 15, 16, 17, 33, 100, 1000, 5000 };
	for (int n : sizes) {
		for (int pattern = 0; pattern < 5; pattern++) {
			std::vector<int> v(static_cast<size_t>(n));
			for (int i = 0; i < n; i++) {
				switch (pattern) {
					case 0: v[size_t(i)] = int(rng() % 1000000); break;
					case 1: v[size_t(i)] = int(rng() % 4); break; // many duplicates
					case 2: v[size_t(i)] = i; break;
					case 3: v[size_t(i)] = n - i; break;
					default: v[size_t(i)] = (i % 2) ? i : -i; break; // organ pipe
				}
			}
			std::vector<int> expected = v;
			std::sort(expected.begin(), expected.end());
			SortArray<int> sorter;
			sorter.sort(v.data(), n);
			ASSERT_EQ(v, expected) << "n=" << n << " pattern=" << pattern;
		}
	}
}

// A comparator that is no order at all. It checks that both arguments are inside
// the array (or are the sorter's own pivot copy, which lives outside it) and
// counts the calls, so a run that escapes the bounds or never ends is caught.
struct Hostile {
	enum Kind {
		ALWAYS_TRUE,
		ALWAYS_FALSE,
		RANDOM,
	};
	Kind kind = ALWAYS_TRUE;
	const int *begin = nullptr;
	const int *end = nullptr;
	int *out_of_range = nullptr;
	long *calls = nullptr;
	mutable uint32_t state = 12345;

	bool check(const int &p_v) const {
		// The pivot and the moved-out value are locals of the sorter: on the stack,
		// never just past either end of the array.
		if (&p_v == begin - 1 || &p_v == end) {
			(*out_of_range)++;
		}
		volatile int read = p_v; // a read past the block trips AddressSanitizer
		(void)read;
		return true;
	}
	bool operator()(const int &p_a, const int &p_b) const {
		check(p_a);
		check(p_b);
		(*calls)++;
		switch (kind) {
			case ALWAYS_TRUE: return true;
			case ALWAYS_FALSE: return false;
			default:
				state = state * 1103515245u + 12345u;
				return (state >> 16) & 1;
		}
	}
};

TEST(SortArray, HostileComparatorStaysInBounds) {
	const Hostile::Kind kinds[] = { Hostile::ALWAYS_TRUE, Hostile::ALWAYS_FALSE, Hostile::RANDOM };
	for (Hostile::Kind kind : kinds) {
		for (int n : { 2, 17, 64, 1000, 4096 }) {
			// A heap block of exactly n ints: AddressSanitizer flags any access past it.
			int *data = new int[size_t(n)];
			std::vector<int> original(static_cast<size_t>(n));
			for (int i = 0; i < n; i++) {
				data[i] = original[size_t(i)] = (i * 7919) % 101;
			}
			int out_of_range = 0;
			long calls = 0;
			Hostile h;
			h.kind = kind;
			h.begin = data;
			h.end = data + n;
			h.out_of_range = &out_of_range;
			h.calls = &calls;
			SortArray<int, Hostile> sorter(h);
			sorter.sort(data, n);
			EXPECT_EQ(out_of_range, 0) << kind << " n=" << n;
			// Bounded work even without an order: well under n^2 for large n.
			EXPECT_LT(calls, long(n) * 64 + 1000) << kind << " n=" << n;
			// Nothing lost or duplicated.
			std::vector<int> after(data, data + n);
			std::sort(after.begin(), after.end());
			std::sort(original.begin(), original.end());
			EXPECT_EQ(after, original) << kind << " n=" << n;
			delete[] data;
		}
	}
}

TEST(SortArray, NanValuesKeepTheArrayWhole) {
	std::vector<float> v;
	for (int i = 0; i < 300; i++) {
		v.push_back((i % 5 == 0) ? NAN : float((i * 37) % 101));
	}
	float *data = new float[v.size()];
	std::copy(v.begin(), v.end(), data);
	SortArray<float> sorter;
	sorter.sort(data, int(v.size()));
	int nans = 0;
	for (size_t i = 0; i < v.size(); i++) {
		nans += std::isnan(data[i]) ? 1 : 0;
	}
	EXPECT_EQ(nans, 60);
	delete[] data;
}

TEST(SortArray, VectorSortAndCustomComparator) {
	Vector<int> v = { 3, 1, 2, 5, 4 };
	Vector<int> shared = v;
	v.sort();
	EXPECT_EQ(v, Vector<int>({ 1, 2, 3, 4, 5 }));
	EXPECT_EQ(shared, Vector<int>({ 3, 1, 2, 5, 4 })); // copy-on-write: the copy is untouched

	struct ByDistance {
		int center = 0;
		bool operator()(int a, int b) const { return std::abs(a - center) < std::abs(b - center); }
	};
	ByDistance by;
	by.center = 4;
	v.sort_custom(by);
	EXPECT_EQ(v[0], 4);
	EXPECT_EQ(v[4], 1);

	Vector<String> s = { "b", "C", "a" };
	s.sort();
	EXPECT_EQ(s, Vector<String>({ "C", "a", "b" }));
	s.sort_custom<NoCaseComparator>();
	EXPECT_EQ(s, Vector<String>({ "a", "b", "C" }));
	Vector<int> empty;
	empty.sort();
	EXPECT_TRUE(empty.empty());
}
