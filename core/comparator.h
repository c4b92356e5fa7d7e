// Default less-than orders for the ordered containers and the sorter.
// A comparator is an object, so a caller can carry state (a script callback, say).
#pragma once

template <class T>
struct Comparator {
	bool operator()(const T &p_a, const T &p_b) const { return p_a < p_b; }
};
