// SortArray: introsort (median-of-three quicksort, heapsort past a depth of
// 2 * floor(log2(n))) finished by insertion sort of the small ranges; not stable.
// The comparator may be no order at all (NaN, a script that always answers true):
// every scan is bounded by its range, so a bad comparator gives a bad order, never
// an access outside the array, and the depth limit still bounds the work.
#pragma once

#include "core/comparator.h"
#include "core/typedefs.h"

#include <utility>

template <class T, class C = Comparator<T>>
class SortArray {
	enum {
		INTROSORT_THRESHOLD = 16
	};

	const T &median_of_3(const T &p_a, const T &p_b, const T &p_c) const {
		if (compare(p_a, p_b)) {
			if (compare(p_b, p_c)) {
				return p_b;
			} else if (compare(p_a, p_c)) {
				return p_c;
			}
			return p_a;
		} else if (compare(p_a, p_c)) {
			return p_a;
		} else if (compare(p_b, p_c)) {
			return p_c;
		}
		return p_b;
	}

	// Hoare partition of [p_first, p_last) around a copy of the pivot. Both scans
	// stop at the range ends whatever the comparator answers.
	int partitioner(int p_first, int p_last, const T &p_pivot, T *p_array) const {
		while (true) {
			while (p_first < p_last && compare(p_array[p_first], p_pivot)) {
				p_first++;
			}
			p_last--;
			while (p_last > p_first && compare(p_pivot, p_array[p_last])) {
				p_last--;
			}
			if (!(p_first < p_last)) {
				return p_first;
			}
			SWAP(p_array[p_first], p_array[p_last]);
			p_first++;
		}
	}

	void introsort(int p_first, int p_last, T *p_array, int p_max_depth) const {
		while (p_last - p_first > INTROSORT_THRESHOLD) {
			if (p_max_depth == 0) {
				partial_sort(p_first, p_last, p_array);
				return;
			}
			p_max_depth--;
			T pivot = median_of_3(p_array[p_first], p_array[p_first + (p_last - p_first) / 2], p_array[p_last - 1]);
			int cut = partitioner(p_first, p_last, pivot, p_array);
			introsort(cut, p_last, p_array, p_max_depth);
			p_last = cut;
		}
		// Each small range gets its own insertion sort: with an order that is the
		// same as one pass over the whole array (the ranges are already in order
		// among themselves), and without one it keeps the work linear, not quadratic.
		insertion_sort(p_first, p_last, p_array);
	}

	// Heap over [p_first, p_first + p_len): children of i are 2i+1 and 2i+2.
	void sift_down(int p_first, int p_hole, int p_len, T p_value, T *p_array) const {
		int top = p_hole;
		int child = 2 * p_hole + 2;
		while (child < p_len) {
			if (compare(p_array[p_first + child], p_array[p_first + child - 1])) {
				child--;
			}
			p_array[p_first + p_hole] = std::move(p_array[p_first + child]);
			p_hole = child;
			child = 2 * child + 2;
		}
		if (child == p_len) {
			p_array[p_first + p_hole] = std::move(p_array[p_first + child - 1]);
			p_hole = child - 1;
		}
		// Sift back up towards top.
		int parent = (p_hole - 1) / 2;
		while (p_hole > top && compare(p_array[p_first + parent], p_value)) {
			p_array[p_first + p_hole] = std::move(p_array[p_first + parent]);
			p_hole = parent;
			parent = (p_hole - 1) / 2;
		}
		p_array[p_first + p_hole] = std::move(p_value);
	}

	void partial_sort(int p_first, int p_last, T *p_array) const {
		int len = p_last - p_first;
		if (len < 2) {
			return;
		}
		for (int parent = (len - 2) / 2; parent >= 0; parent--) {
			T value = std::move(p_array[p_first + parent]);
			sift_down(p_first, parent, len, std::move(value), p_array);
		}
		for (int end = len - 1; end > 0; end--) {
			T value = std::move(p_array[p_first + end]);
			p_array[p_first + end] = std::move(p_array[p_first]);
			sift_down(p_first, 0, end, std::move(value), p_array);
		}
	}

	// Guarded at the range start: the usual unguarded form relies on a sentinel
	// that a broken comparator does not provide.
	void insertion_sort(int p_first, int p_last, T *p_array) const {
		for (int i = p_first + 1; i < p_last; i++) {
			T value = std::move(p_array[i]);
			int j = i;
			while (j > p_first && compare(value, p_array[j - 1])) {
				p_array[j] = std::move(p_array[j - 1]);
				j--;
			}
			p_array[j] = std::move(value);
		}
	}

	static int bitlog(int p_n) {
		int k = 0;
		while (p_n > 1) {
			p_n >>= 1;
			k++;
		}
		return k;
	}

public:
	C compare;

	void sort_range(int p_first, int p_last, T *p_array) const {
		if (p_last - p_first < 2) {
			return;
		}
		introsort(p_first, p_last, p_array, bitlog(p_last - p_first) * 2);
	}

	void sort(T *p_array, int p_len) const { sort_range(0, p_len, p_array); }

	SortArray() = default;
	explicit SortArray(const C &p_compare) :
			compare(p_compare) {}
};
