#include "core/hashfuncs.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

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
	EXPECT_EQ(HashMapHasherDefault::hash(String("x")), String("x").hash());
	EXPECT_EQ(HashMapHasherDefault::hash(StringName("x")), String("x").hash());
	EXPECT_EQ(HashMapHasherDefault::hash(int64_t(5)), HashMapHasherDefault::hash(uint64_t(5)));
	EXPECT_EQ(HashMapHasherDefault::hash(0.0), HashMapHasherDefault::hash(-0.0));
	EXPECT_TRUE(HashMapComparatorDefault<double>::compare(NAN, NAN));
	EXPECT_FALSE(HashMapComparatorDefault<double>::compare(NAN, 1.0));
	EXPECT_TRUE(HashMapComparatorDefault<float>::compare(0.0f, -0.0f));
	EXPECT_FALSE(HashMapComparatorDefault<int>::compare(1, 2));
}
