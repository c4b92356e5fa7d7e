#include "core/hashfuncs.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

TEST(HashFuncs, FloatStep) {
	EXPECT_EQ(hash_djb2_one_float(0.0), 720197712u);
	EXPECT_EQ(hash_djb2_one_float(-0.0), 720197712u);
	EXPECT_EQ(hash_djb2_one_float(NAN), 891729828u);
	// Every NaN (other sign or payload) hashes as the one quiet NaN.
	uint64_t bits = 0xFFF0000000000123ULL;
	double odd_nan;
	memcpy(&odd_nan, &bits, sizeof(odd_nan));
	ASSERT_TRUE(std::isnan(odd_nan));
	EXPECT_EQ(hash_djb2_one_float(odd_nan), 891729828u);
	EXPECT_NE(hash_djb2_one_float(1.0), hash_djb2_one_float(-1.0));
	// The step chains: prev * 33 + mix(bits).
	EXPECT_EQ(hash_djb2_one_float(0.0, 7), 7u * 33 + (720197712u - 5381u * 33));
	EXPECT_EQ(hash_djb2_one_float(1.5f), hash_djb2_one_float(1.5));
}

TEST(HashFuncs, IntegerAndTextSteps) {
	EXPECT_EQ(hash_djb2_one_32(18), 177591u); // the dictionary seed
	EXPECT_EQ(hash_djb2_one_32(0), 177573u);
	EXPECT_EQ(hash_djb2_one_32(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu * 33u + 0xFFFFFFFFu); // wraps
	EXPECT_EQ(hash_djb2_one_64(1, 5381), 5381ull * 33 + 1);
	EXPECT_EQ(hash_djb2("abc"), String("abc").hash());
	EXPECT_EQ(hash_djb2(""), 5381u);
	const uint8_t bytes[] = { 1, 2, 3 };
	EXPECT_EQ(hash_djb2_buffer(bytes, 3), ((5381u * 33 + 1) * 33 + 2) * 33 + 3);
	EXPECT_EQ(hash_djb2_buffer(bytes, 0), 5381u);
	EXPECT_EQ(make_uint32_t(1.0f), 0x3F800000u);
	EXPECT_EQ(make_uint64_t(int16_t(-1)), 0xFFFFull);
}

TEST(HashFuncs, DefaultHasherAndComparator) {
	// The same text hashes alike in every form a key can take.
	EXPECT_EQ(HashMapHasherDefault::hash(String("xyz")), HashMapHasherDefault::hash("xyz"));
	EXPECT_EQ(HashMapHasherDefault::hash(StringName("xyz")), HashMapHasherDefault::hash(String("xyz")));
	EXPECT_EQ(hash_keyed_text("xyz", 3), hash_keyed_text(String("xyz").c_str(), 3));
	EXPECT_NE(hash_keyed_text("xy", 2), hash_keyed_text("xyz", 3));
	EXPECT_EQ(HashMapHasherDefault::hash(int64_t(5)), HashMapHasherDefault::hash(uint64_t(5)));
	EXPECT_EQ(HashMapHasherDefault::hash(0.0), HashMapHasherDefault::hash(-0.0));
	EXPECT_EQ(HashMapHasherDefault::hash(double(NAN)), HashMapHasherDefault::hash(-double(NAN)));
	EXPECT_TRUE(HashMapComparatorDefault<double>::compare(NAN, NAN));
	EXPECT_FALSE(HashMapComparatorDefault<double>::compare(NAN, 1.0));
	EXPECT_TRUE(HashMapComparatorDefault<float>::compare(0.0f, -0.0f));
	EXPECT_FALSE(HashMapComparatorDefault<int>::compare(1, 2));
}

// Slots of a 4096-slot index that keys built to collide under the fixed hashes
// reach: random placement reaches about 2,600 of them; a collision reaches one.
template <class K, class F>
static int reached_slots(const std::vector<K> &p_keys, F p_hash) {
	std::vector<bool> seen(4096, false);
	int reached = 0;
	for (const K &k : p_keys) {
		uint32_t slot = p_hash(k) & 4095;
		if (!seen[slot]) {
			seen[slot] = true;
			reached++;
		}
	}
	return reached;
}

TEST(HashFuncs, KeyedHashesSpreadChosenCollisions) {
	EXPECT_TRUE(_hash_keys[0] | _hash_keys[1] | _hash_keys[2] | _hash_keys[3]); // drawn before main

	std::vector<uint64_t> shifted; // equal low 32 bits
	std::vector<uint64_t> high_only; // equal high 32 bits and a multiple of 2^20 below
	for (uint64_t i = 1; i <= 4096; i++) {
		shifted.push_back(i << 32);
		high_only.push_back((uint64_t(0xABCD) << 32) | (i << 20));
	}
	auto int_hash = [](uint64_t k) { return HashMapHasherDefault::hash(k); };
	EXPECT_GT(reached_slots(shifted, int_hash), 2000);
	EXPECT_GT(reached_slots(high_only, int_hash), 2000);

	// "ab" and "bA" have one djb2 hash, so all 4096 of these texts share theirs.
	std::vector<String> texts;
	for (int i = 0; i < 4096; i++) {
		String s;
		for (int bit = 0; bit < 12; bit++) {
			s += (i >> bit) & 1 ? "bA" : "ab";
		}
		texts.push_back(s);
	}
	ASSERT_EQ(texts[1].hash(), texts[4095].hash());
	EXPECT_GT(reached_slots(texts, [](const String &k) { return HashMapHasherDefault::hash(k); }), 2000);
}
