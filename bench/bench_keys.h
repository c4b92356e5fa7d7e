// Key sets shared by the map benchmarks, so containers and Dictionary are timed
// on exactly the same keys: distinct integers spread over the whole range in a
// fixed shuffled order, and path-like strings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

static const int INT_KEYS = 1000000;
static const int STRING_KEYS = 100000;

inline const std::vector<int64_t> &int_keys() {
	static std::vector<int64_t> keys;
	if (keys.empty()) {
		keys.reserve(INT_KEYS);
		for (int i = 0; i < INT_KEYS; i++) {
			keys.push_back(int64_t(i) * 2654435761LL);
		}
		std::mt19937_64 rng(42);
		std::shuffle(keys.begin(), keys.end(), rng);
	}
	return keys;
}

inline const std::vector<std::string> &text_keys() {
	static std::vector<std::string> keys;
	if (keys.empty()) {
		for (int i = 0; i < STRING_KEYS; i++) {
			keys.push_back("node_" + std::to_string((i * 7919) % 1000003) + "/prop");
		}
	}
	return keys;
}
