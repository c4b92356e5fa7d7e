// RandomNumberGenerator as scripts reach it: by class name, with its seed and
// state properties and the documented sequences.
#include "core/math/random_number_generator.h"

#include "core/class_db.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Ref<RandomNumberGenerator> make_rng() {
	Ref<RandomNumberGenerator> rng = Object::cast_to<RandomNumberGenerator>(ClassDB::instance("RandomNumberGenerator"));
	return rng;
}

} // namespace

TEST(RandomNumberGenerator, SequencesThroughTheClassRegistry) {
	Ref<RandomNumberGenerator> rng = make_rng();
	ASSERT_TRUE(rng.is_valid());
	EXPECT_EQ(int64_t(rng->call("randi")), 582360676);
	EXPECT_EQ(int64_t(rng->call("randi")), 1740589683);
	EXPECT_EQ(int64_t(rng->call("randi")), 1241814740);

	rng->set("seed", 0);
	EXPECT_EQ(uint64_t(rng->get("seed")), 1442695040888963407ULL);
	EXPECT_EQ(int64_t(rng->call("randi")), 1613493245);
	EXPECT_EQ(int64_t(rng->call("randi")), 3894649422LL); // above 2^31: still non-negative
	EXPECT_EQ(int64_t(rng->call("randi")), 2055130073);

	// The state property forks a stream exactly.
	Variant state = rng->get("state");
	Variant next = rng->call("randi");
	Ref<RandomNumberGenerator> fork = make_rng();
	fork->set("state", state);
	EXPECT_EQ(fork->call("randi"), next);
}

TEST(RandomNumberGenerator, Ranges) {
	Ref<RandomNumberGenerator> rng = make_rng();
	for (int i = 0; i < 200; i++) {
		EXPECT_EQ(int(rng->call("randi_range", 5, 5)), 5);
		int v = rng->call("randi_range", -3, 3);
		EXPECT_GE(v, -3);
		EXPECT_LE(v, 3);
		double f = rng->call("randf");
		EXPECT_GE(f, 0.0);
		EXPECT_LE(f, 1.0);
		double r = rng->call("randf_range", 2.0, 4.0);
		EXPECT_GE(r, 2.0);
		EXPECT_LE(r, 4.0);
	}
	rng->call("randi_range", 10, 1); // a reversed range must not fault
	rng->call("randomize");
}

TEST(RandomNumberGenerator, NormalDrawsAreFiniteAndReproducible) {
	Ref<RandomNumberGenerator> a = make_rng();
	Ref<RandomNumberGenerator> b = make_rng();
	double sum = 0;
	const int n = 20000;
	for (int i = 0; i < n; i++) {
		float x = a->randfn(10.0f, 2.0f);
		ASSERT_TRUE(std::isfinite(x));
		EXPECT_EQ(x, b->randfn(10.0f, 2.0f));
		sum += x;
	}
	EXPECT_NEAR(sum / n, 10.0, 0.1);
	EXPECT_EQ(a->call("randfn").get_type(), Variant::REAL); // defaults: mean 0, deviation 1

	// A state whose next draw is 0 must not give log(0): PCG32 draws 0 from state 0 with increment 0x...F.
	a->set_state(0);
	a->randfn();
	EXPECT_TRUE(std::isfinite(a->randfn()));
}
