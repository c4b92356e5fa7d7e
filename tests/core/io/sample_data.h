// Deterministic inputs for the codec tests: random bytes, English-like text and
// highly repetitive data, all from fixed seeds so a failure replays exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SampleData {

inline uint64_t next_random(uint64_t &r_state) {
	// splitmix64: good enough spread for test data, trivially reproducible.
	uint64_t z = (r_state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

inline std::vector<uint8_t> random_bytes(size_t p_size, uint64_t p_seed = 1) {
	std::vector<uint8_t> v(p_size);
	for (size_t i = 0; i < p_size; i++) {
		v[i] = uint8_t(next_random(p_seed) >> 56);
	}
	return v;
}

inline std::vector<uint8_t> text(size_t p_size, uint64_t p_seed = 2) {
	static const char *const words[] = { "the", "player", "enters", "a", "dark", "room", "and", "finds", "an", "old",
		"sword", "of", "fire", "while", "enemies", "wait", "outside", "network", "server", "sends", "state", "to",
		"every", "peer", "in", "scene", "tree", "node", "with", "signal", "Level", "Score:", "1234", "HP" };
	const size_t word_count = sizeof(words) / sizeof(words[0]);
	std::string s;
	while (s.size() < p_size) {
		s += words[next_random(p_seed) % word_count];
		uint64_t r = next_random(p_seed) % 16;
		s += r == 0 ? ". " : r == 1 ? ",\n" : " ";
	}
	s.resize(p_size);
	return std::vector<uint8_t>(s.begin(), s.end());
}

// A short random pattern repeated, with an occasional changed byte so matches end.
inline std::vector<uint8_t> repetitive(size_t p_size, uint64_t p_seed = 3) {
	std::vector<uint8_t> pattern = random_bytes(37, p_seed);
	std::vector<uint8_t> v(p_size);
	for (size_t i = 0; i < p_size; i++) {
		v[i] = pattern[i % pattern.size()];
		if (next_random(p_seed) % 997 == 0) {
			v[i] ^= 0x5A;
		}
	}
	return v;
}

inline std::vector<uint8_t> bytes(const std::string &p_text) {
	return std::vector<uint8_t>(p_text.begin(), p_text.end());
}

// "0B 74 68" -> {0x0B, 0x74, 0x68}
inline std::vector<uint8_t> hex(const std::string &p_hex) {
	std::vector<uint8_t> v;
	int nibble = -1;
	for (char c : p_hex) {
		int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
		if (d < 0) {
			continue;
		}
		if (nibble < 0) {
			nibble = d;
		} else {
			v.push_back(uint8_t(nibble << 4 | d));
			nibble = -1;
		}
	}
	return v;
}

} // namespace SampleData
