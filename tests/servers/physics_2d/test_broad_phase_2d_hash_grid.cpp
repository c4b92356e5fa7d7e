// The hash-grid broad phase: table sizes, large elements, pair and unpair
// callbacks against a brute-force overlap check, culls, and refusals.
#include "servers/physics_2d/broad_phase_2d_hash_grid.h"

#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

namespace {

// Owners are never dereferenced by the broad phase: distinct addresses will do.
CollisionObject2DSW *owner(int p_index) {
	static char slots[4096];
	return reinterpret_cast<CollisionObject2DSW *>(&slots[p_index]);
}

// An element as the callbacks name it: its owner and shape index.
typedef std::pair<CollisionObject2DSW *, int> Elem;
typedef std::pair<Elem, Elem> PairKey;

struct Recorder {
	std::set<PairKey> pairs;
	int pair_calls = 0;
	int unpair_calls = 0;

	static PairKey key(CollisionObject2DSW *a, int sa, CollisionObject2DSW *b, int sb) {
		Elem ea(a, sa), eb(b, sb);
		return ea < eb ? PairKey(ea, eb) : PairKey(eb, ea);
	}
	static void *pair(CollisionObject2DSW *A, int sa, CollisionObject2DSW *B, int sb, void *p_self) {
		Recorder *r = static_cast<Recorder *>(p_self);
		EXPECT_TRUE(r->pairs.insert(key(A, sa, B, sb)).second) << "paired twice";
		r->pair_calls++;
		return p_self; // any non-null pointer: it comes back on unpair
	}
	static void unpair(CollisionObject2DSW *A, int sa, CollisionObject2DSW *B, int sb, void *p_data, void *p_self) {
		Recorder *r = static_cast<Recorder *>(p_self);
		EXPECT_EQ(p_data, p_self);
		EXPECT_EQ(r->pairs.erase(key(A, sa, B, sb)), 1u) << "unpaired what was not paired";
		r->unpair_calls++;
	}
	void attach(BroadPhase2DHashGrid &p_bp) {
		p_bp.set_pair_callback(pair, this);
		p_bp.set_unpair_callback(unpair, this);
	}
};

} // namespace

TEST(BroadPhase2DHashGrid, BucketCountIsTheNextPrime) {
	EXPECT_EQ(BroadPhase2DHashGrid::bucket_count_for(4096), 6151u);
	EXPECT_EQ(BroadPhase2DHashGrid::bucket_count_for(5), 13u);
	EXPECT_EQ(BroadPhase2DHashGrid::bucket_count_for(0), 5u);
	ErrorCapture errors;
	EXPECT_EQ(BroadPhase2DHashGrid::bucket_count_for(1610612741u), 0u);
	EXPECT_EQ(errors.message(), "Condition ' primes[idx] == 0 ' is true. returned: 0");
	// A grid built from such a setting still works with a sane table.
	BroadPhase2DHashGrid bp(2000000000, 128, 512);
	EXPECT_EQ(bp.get_bucket_count(), 6151);
}

TEST(BroadPhase2DHashGrid, LargeElementsByCellArea) {
	BroadPhase2DHashGrid bp(4096, 128, 512);
	BroadPhase2DSW::ID a = bp.create(owner(1));
	BroadPhase2DSW::ID b = bp.create(owner(2));
	bp.move(a, Rect2(0, 0, 20 * 128, 20 * 128)); // (20 · 1.0123981)² ≈ 410
	bp.move(b, Rect2(0, 0, 23 * 128, 23 * 128)); // ≈ 542
	EXPECT_FALSE(bp.is_large(a));
	EXPECT_TRUE(bp.is_large(b));
}

TEST(BroadPhase2DHashGrid, TouchingBoxesShareACellButAreNotReported) {
	BroadPhase2DHashGrid bp(4096, 128, 512);
	Recorder rec;
	rec.attach(bp);
	BroadPhase2DSW::ID a = bp.create(owner(1));
	BroadPhase2DSW::ID b = bp.create(owner(2));
	bp.move(a, Rect2(0, 0, 10, 10));
	bp.move(b, Rect2(10, 0, 10, 10)); // edges touch
	EXPECT_EQ(bp.get_pair_refcount(a, b), 1);
	EXPECT_EQ(rec.pair_calls, 0);

	bp.move(b, Rect2(9, 0, 10, 10));
	EXPECT_EQ(rec.pair_calls, 1);
	// Moving within the same cells reports nothing while the overlap holds.
	bp.move(b, Rect2(8, 1, 10, 10));
	bp.move(a, Rect2(1, 1, 10, 10));
	EXPECT_EQ(rec.pair_calls, 1);
	EXPECT_EQ(rec.unpair_calls, 0);

	bp.move(b, Rect2(50, 50, 10, 10));
	EXPECT_EQ(rec.unpair_calls, 1);
	EXPECT_TRUE(rec.pairs.empty());
}

TEST(BroadPhase2DHashGrid, StaticAndSameOwnerElementsNeverPair) {
	BroadPhase2DHashGrid bp(4096, 128, 512);
	Recorder rec;
	rec.attach(bp);
	BroadPhase2DSW::ID s1 = bp.create(owner(1));
	BroadPhase2DSW::ID s2 = bp.create(owner(2));
	BroadPhase2DSW::ID d1 = bp.create(owner(3), 0);
	BroadPhase2DSW::ID d2 = bp.create(owner(3), 1); // same owner as d1
	bp.set_static(s1, true);
	bp.set_static(s2, true);
	const Rect2 box(0, 0, 50, 50);
	for (BroadPhase2DSW::ID id : { s1, s2, d1, d2 }) {
		bp.move(id, box);
	}
	EXPECT_EQ(bp.get_pair_refcount(s1, s2), 0);
	EXPECT_EQ(bp.get_pair_refcount(d1, d2), 0);
	EXPECT_EQ(rec.pairs.size(), 4u); // each static with each dynamic

	// A static element turning dynamic meets the other static one.
	bp.set_static(s1, false);
	EXPECT_EQ(rec.pairs.size(), 5u);
	EXPECT_EQ(bp.get_subindex(d2), 1);
	EXPECT_EQ(bp.get_object(d1), owner(3));
	EXPECT_FALSE(bp.is_static(s1));

	for (BroadPhase2DSW::ID id : { s1, s2, d1, d2 }) {
		bp.remove(id);
	}
	EXPECT_TRUE(rec.pairs.empty());
}

TEST(BroadPhase2DHashGrid, MatchesBruteForceOverlaps) {
	// Random boxes of every size, some static, some becoming large, moved and
	// removed at random: the reported pairs must always be the overlapping ones.
	std::mt19937 rng(1234);
	auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
	BroadPhase2DHashGrid bp(13, 32, 16);
	Recorder rec;
	rec.attach(bp);

	struct Item {
		BroadPhase2DSW::ID id = 0;
		Rect2 box;
		bool is_static = false;
		bool alive = false;
	};
	std::vector<Item> items(60);
	auto check = [&]() {
		std::set<PairKey> expected;
		for (size_t i = 0; i < items.size(); i++) {
			for (size_t j = i + 1; j < items.size(); j++) {
				const Item &a = items[i];
				const Item &b = items[j];
				if (!a.alive || !b.alive || (a.is_static && b.is_static) || a.box == Rect2() || b.box == Rect2()) {
					continue;
				}
				if (a.box.intersects(b.box)) {
					expected.insert(Recorder::key(owner(int(i)), 0, owner(int(j)), 0));
				}
			}
		}
		ASSERT_EQ(rec.pairs, expected);
	};

	for (int round = 0; round < 3000; round++) {
		size_t i = rng() % items.size();
		Item &it = items[i];
		int action = rng() % 10;
		if (!it.alive) {
			it.id = bp.create(owner(int(i)));
			it.alive = true;
			it.box = Rect2();
			it.is_static = false;
		} else if (action == 0) {
			bp.remove(it.id);
			it.alive = false;
		} else if (action == 1) {
			it.is_static = !it.is_static;
			bp.set_static(it.id, it.is_static);
		} else {
			float size = action == 2 ? uniform(100, 400) : uniform(1, 40); // some cover many cells
			Rect2 box(uniform(-200, 200), uniform(-200, 200), size * uniform(0.2, 1), size * uniform(0.2, 1));
			if (action == 3) {
				box = Rect2(it.box.position + Vector2(uniform(-3, 3), uniform(-3, 3)), it.box.size); // a small nudge
			}
			bp.move(it.id, box);
			it.box = box;
		}
		check();
		if (::testing::Test::HasFatalFailure()) {
			FAIL() << "round " << round;
		}
	}
	for (Item &it : items) {
		if (it.alive) {
			bp.remove(it.id);
		}
	}
	EXPECT_TRUE(rec.pairs.empty());
}

TEST(BroadPhase2DHashGrid, Culls) {
	BroadPhase2DHashGrid bp(4096, 128, 512);
	BroadPhase2DSW::ID on_path = bp.create(owner(1), 3);
	BroadPhase2DSW::ID off_path = bp.create(owner(2));
	BroadPhase2DSW::ID far_cell = bp.create(owner(3));
	BroadPhase2DSW::ID large = bp.create(owner(4));
	bp.move(on_path, Rect2(200, 190, 20, 20));
	bp.move(off_path, Rect2(200, 300, 20, 20));
	bp.move(far_cell, Rect2(1000, 1000, 20, 20));
	bp.move(large, Rect2(-5000, -5000, 10000, 10000));
	ASSERT_TRUE(bp.is_large(large));

	CollisionObject2DSW *results[8];
	int subindices[8];
	int n = bp.cull_segment(Vector2(0, 0), Vector2(400, 400), results, 8, subindices);
	std::set<CollisionObject2DSW *> found(results, results + n);
	EXPECT_EQ(found, (std::set<CollisionObject2DSW *>{ owner(1), owner(4) }));
	for (int i = 0; i < n; i++) {
		if (results[i] == owner(1)) {
			EXPECT_EQ(subindices[i], 3);
		}
	}

	n = bp.cull_aabb(Rect2(150, 150, 200, 200), results, 8, subindices);
	found = std::set<CollisionObject2DSW *>(results, results + n);
	EXPECT_EQ(found, (std::set<CollisionObject2DSW *>{ owner(1), owner(2), owner(4) }));

	// Only as many as asked for; a zero-length segment finds nothing.
	EXPECT_EQ(bp.cull_aabb(Rect2(150, 150, 200, 200), results, 1, subindices), 1);
	EXPECT_EQ(bp.cull_segment(Vector2(210, 200), Vector2(210, 200), results, 8, subindices), 0);

	// A box far wider than the world still answers, without walking its cells one by one.
	n = bp.cull_aabb(Rect2(-1e9, -1e9, 2e9, 2e9), results, 8, subindices);
	EXPECT_EQ(n, 4);
	n = bp.cull_segment(Vector2(-1e9, 200), Vector2(1e9, 200), results, 8, subindices);
	found = std::set<CollisionObject2DSW *>(results, results + n);
	EXPECT_EQ(found, (std::set<CollisionObject2DSW *>{ owner(1), owner(4) }));
}

TEST(BroadPhase2DHashGrid, RefusesWhatItCannotWalk) {
	BroadPhase2DHashGrid bp(4096, 128, 512);
	BroadPhase2DSW::ID a = bp.create(owner(1));
	bp.move(a, Rect2(0, 0, 10, 10));
	CollisionObject2DSW *results[4];
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case {
		const char *name;
		Vector2 from, to;
	};
	for (const Case &c : { Case{ "nan", Vector2(nan, 0), Vector2(5, 5) }, Case{ "inf", Vector2(0, 0), Vector2(inf, 5) } }) {
		SCOPED_TRACE(c.name);
		ErrorCapture errors;
		EXPECT_EQ(bp.cull_segment(c.from, c.to, results, 4), 0);
		EXPECT_EQ(errors.count(), 1u);
	}
	{
		ErrorCapture errors;
		EXPECT_EQ(bp.cull_aabb(Rect2(0, 0, inf, 10), results, 4), 0);
		EXPECT_EQ(bp.cull_aabb(Rect2(nan, 0, 10, 10), results, 4), 0);
		EXPECT_EQ(errors.count(), 2u);
	}
	{
		// A box gone non-finite (a body blown up) keeps its last good box.
		ErrorCapture errors;
		bp.move(a, Rect2(nan, nan, 10, 10));
		EXPECT_EQ(errors.count(), 1u);
		EXPECT_EQ(bp.cull_aabb(Rect2(-1, -1, 5, 5), results, 4), 1);
	}
	{
		ErrorCapture errors;
		bp.move(999, Rect2(0, 0, 1, 1));
		bp.remove(999);
		bp.set_static(999, true);
		ASSERT_EQ(errors.count(), 3u);
		EXPECT_EQ(errors.message(0), "Condition ' !E ' is true.");
	}
}
