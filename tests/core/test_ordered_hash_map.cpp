/*
 * Checks a hash map that remembers insertion order by comparing its contents, element handles and
 * key pointers with known results. keys_of flattens a map into one string, so a single comparison
 * covers both which keys are present and their order. churn applies the same random operations to
 * the map and to a simple model, and two tests run it with different hashers. The remaining tests
 * cover erasing during a walk, unusual keys, copying and moving, and reuse of memory.
 */
#include "core/ordered_hash_map.h"
#include "tests/test_utils.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

template <class M>
static std::string keys_of(const M &p_map) {
	std::string out;
	for (auto E : p_map) {
		// No key prints as empty text, so out is empty only before the first key: 5 then 3 gives
		// "5", then "5,3".
		out += (out.empty() ? "" : ",") + std::to_string(E.key());
	}
	return out;
}

TEST(OrderedHashMap, KeepsInsertionOrder) {
	OrderedHashMap<int, int> m;
	for (int k : { 5, 3, 9, 1 }) {
		m.insert(k, k * 10);
	}
	EXPECT_EQ(keys_of(m), "5,3,9,1");
	m.insert(3, 33); // existing key: value changes, place does not
	EXPECT_EQ(keys_of(m), "5,3,9,1");
	EXPECT_EQ(m[3], 33);
	EXPECT_TRUE(m.erase(9));
	EXPECT_FALSE(m.erase(9));
	EXPECT_EQ(keys_of(m), "5,3,1");
	m.insert(9, 0); // back at the end
	EXPECT_EQ(keys_of(m), "5,3,1,9");
	EXPECT_EQ(m.front().key(), 5);
	EXPECT_EQ(m.back().key(), 9);
	EXPECT_EQ(m.back().prev().key(), 1);
	EXPECT_FALSE(m.back().next());
	EXPECT_FALSE(m.front().prev());
	m[7]; // operator[] inserts a default
	EXPECT_EQ(keys_of(m), "5,3,1,9,7");
	EXPECT_EQ(m[7], 0);
	EXPECT_EQ(m.size(), 5);
}

TEST(OrderedHashMap, FindAndMissingKeys) {
	OrderedHashMap<int, int> m;
	EXPECT_FALSE(m.find(1));
	EXPECT_FALSE(m.front());
	EXPECT_EQ(m.getptr(1), nullptr);
	EXPECT_EQ(m.next(nullptr), nullptr);
	m.insert(1, 100);
	OrderedHashMap<int, int>::Element e = m.find(1);
	ASSERT_TRUE(e);
	EXPECT_EQ(e.value(), 100);
	e.value() = 101;
	EXPECT_EQ(*m.getptr(1), 101);
	EXPECT_FALSE(m.find(2));
	const OrderedHashMap<int, int> &cm = m;
	EXPECT_EQ(cm.find(1).get(), 101);
	// Must exist before the const lookup, which cannot insert: it reports an error and yields 0,
	// and the size stays 1.
	ErrorCapture cap;
	EXPECT_EQ(cm[2], 0);
	EXPECT_TRUE(cap.has("Parameter ' v ' is null."));
	EXPECT_EQ(m.size(), 1);
	m.erase(e);
	EXPECT_FALSE(e);
	EXPECT_TRUE(m.empty());
}

// Random operations against a model (a vector of keys in order plus a hash map),
// with a small key range so that keys are erased and re-inserted often.
template <class Hasher>
static void churn(int p_steps, int p_key_range, unsigned p_seed) {
	OrderedHashMap<int, int, Hasher> m;
	std::vector<int> order;
	std::unordered_map<int, int> values;
	std::mt19937 rng(p_seed);
	for (int step = 0; step < p_steps; step++) {
		int key = int(rng() % unsigned(p_key_range));
		// Of the ten values, 0 to 3 erase, 4 to 8 insert and 9 only looks up.
		unsigned op = rng() % 10;
		if (op < 4) {
			bool had = values.erase(key) == 1;
			ASSERT_EQ(m.erase(key), had);
			if (had) {
				order.erase(std::find(order.begin(), order.end(), key));
			}
		} else if (op < 9) {
			// Must be tested before values[key] creates the entry. A key already present keeps its
			// place in order, and storing the step number makes a stale value show up.
			if (!values.count(key)) {
				order.push_back(key);
			}
			values[key] = step;
			m.insert(key, step);
		} else {
			const int *v = m.getptr(key);
			ASSERT_EQ(v != nullptr, values.count(key) == 1);
			if (v) {
				ASSERT_EQ(*v, values[key]);
			}
		}
	}
	ASSERT_EQ(m.size(), int(order.size()));
	size_t i = 0;
	for (auto E : m) {
		// Stops before order[i] if the map yields too many elements; the check after the loop
		// catches too few.
		ASSERT_LT(i, order.size());
		ASSERT_EQ(E.key(), order[i]);
		ASSERT_EQ(E.value(), values[order[i]]);
		i++;
	}
	ASSERT_EQ(i, order.size());
	for (int k = 0; k < p_key_range; k++) {
		ASSERT_EQ(m.has(k), values.count(k) == 1) << k;
	}
}

TEST(OrderedHashMap, MatchesModelUnderChurn) {
	churn<HashMapHasherDefault>(40000, 2000, 7);
}

// Every key in one probe run: exercises the backward shift of erased slots.
struct CollidingHasher {
	// Keys 1, 5 and 9 all give 0x10000. With keys 0 to 299, each of the four hashes is shared by
	// 75 keys, so only comparing the keys themselves tells them apart.
	static uint32_t hash(int p_key) { return uint32_t(p_key & 3) * 0x10000u; }
};

TEST(OrderedHashMap, MatchesModelWithCollidingHashes) {
	churn<CollidingHasher>(8000, 300, 11);
}

TEST(OrderedHashMap, ElementsSurviveErasingOthers) {
	OrderedHashMap<int, int> m;
	for (int i = 0; i < 100; i++) {
		m.insert(i, i);
	}
	OrderedHashMap<int, int>::Element keep = m.find(50);
	for (int i = 0; i < 100; i += 2) {
		if (i != 50) {
			m.erase(i);
		}
	}
	// The neighbours 49 and 51 are odd, so the loop above left them in place.
	EXPECT_EQ(keep.key(), 50);
	EXPECT_EQ(keep.next().key(), 51);
	EXPECT_EQ(keep.prev().key(), 49);

	// Erasing while walking: take the next element first.
	for (OrderedHashMap<int, int>::Element E = m.front(); E;) {
		// erase clears the handle it is given, so E could not lead onward afterwards.
		OrderedHashMap<int, int>::Element next = E.next();
		if (E.key() % 3 == 0) {
			m.erase(E);
		}
		E = next;
	}
	for (auto E : m) {
		EXPECT_NE(E.key() % 3, 0);
	}
	// 51 keys were left before the walk: 50 odd ones and 50 itself. It removes the 17 odd
	// multiples of 3, from 3 to 99.
	EXPECT_EQ(m.size(), 34);
}

TEST(OrderedHashMap, NextContinuesPastErasedKey) {
	OrderedHashMap<int, int> m;
	for (int i = 0; i < 10; i++) {
		m.insert(i, i);
	}
	std::string seen;
	for (const int *k = m.next(nullptr); k; k = m.next(k)) {
		seen += std::to_string(*k);
		if (*k % 2 == 0) {
			m.erase(*k); // the pointer still marks the place
		}
	}
	EXPECT_EQ(seen, "0123456789");
	EXPECT_EQ(keys_of(m), "1,3,5,7,9");
	int outside = 3;
	EXPECT_EQ(*m.next(&outside), 5); // a key held elsewhere is looked up
	int missing = 4;
	EXPECT_EQ(m.next(&missing), nullptr);
	// Null starts at the first key, so the five calls step through 1, 3, 5, 7 and 9.
	const int *last = m.next(m.next(m.next(m.next(m.next(nullptr)))));
	EXPECT_EQ(*last, 9);
	EXPECT_EQ(m.next(last), nullptr);
}

TEST(OrderedHashMap, NanAndSignedZeroKeys) {
	OrderedHashMap<double, int> m;
	m.insert(NAN, 1);
	// NaN never equals itself under ==, yet it must count as one key here; 0.0 and -0.0 differ in
	// their bits but must also share one entry.
	m.insert(NAN, 2);
	EXPECT_EQ(m.size(), 1);
	EXPECT_EQ(m[NAN], 2);
	m.insert(0.0, 3);
	m.insert(-0.0, 4);
	EXPECT_EQ(m.size(), 2);
	EXPECT_EQ(m[0.0], 4);
	EXPECT_TRUE(m.erase(NAN));
	EXPECT_FALSE(m.has(NAN));
}

TEST(OrderedHashMap, StringKeysAndAliasedArguments) {
	OrderedHashMap<String, String> m;
	for (int i = 0; i < 8; i++) {
		m.insert("k" + itos(i), "v" + itos(i));
	}
	// Both arguments live in the map while the insertion makes it grow.
	m.insert(m.front().value(), m.back().key());
	// The first value was "v0" and the last key "k7", which gives the ninth entry.
	EXPECT_EQ(m.size(), 9);
	EXPECT_EQ(m["v0"], "k7");
	EXPECT_EQ(m.back().key(), "v0");
	m.insert(m.front().key(), m.back().value()); // existing key, value from the map
	EXPECT_EQ(m["k0"], "k7");
}

TEST(OrderedHashMap, CopyMoveClear) {
	OrderedHashMap<int, String> a;
	for (int i = 0; i < 20; i++) {
		a.insert(i, itos(i));
	}
	for (int i = 0; i < 20; i += 3) {
		a.erase(i);
	}
	OrderedHashMap<int, String> b = a;
	b.insert(100, "x");
	b.erase(1);
	EXPECT_EQ(keys_of(a), "1,2,4,5,7,8,10,11,13,14,16,17,19");
	EXPECT_EQ(keys_of(b), "2,4,5,7,8,10,11,13,14,16,17,19,100");
	a = b;
	EXPECT_EQ(keys_of(a), keys_of(b));
	OrderedHashMap<int, String> c = std::move(a);
	EXPECT_TRUE(a.empty());
	EXPECT_EQ(c.size(), 13);
	a.insert(1, "again");
	EXPECT_EQ(keys_of(a), "1");
	c.clear();
	EXPECT_TRUE(c.empty());
	EXPECT_FALSE(c.find(2));
	c.insert(2, "two");
	EXPECT_EQ(keys_of(c), "2");
	c.reserve(1000);
	for (int i = 0; i < 1000; i++) {
		c.insert(i, "");
	}
	// Key 2 was already there, so the loop adds 999 keys and 2 stays in front.
	EXPECT_EQ(c.size(), 1000);
	EXPECT_EQ(c.front().key(), 2);
}

TEST(OrderedHashMap, EmptiedMapReusesSpace) {
	OrderedHashMap<int, int> m;
	for (int round = 0; round < 3; round++) {
		for (int i = 0; i < 1000; i++) {
			m.insert(i, i);
		}
		for (int i = 0; i < 1000; i++) {
			ASSERT_TRUE(m.erase(i));
		}
		EXPECT_TRUE(m.empty());
		EXPECT_FALSE(m.front());
	}
	// Taken once the map has grown and been emptied, so an equal count means refilling allocated
	// nothing.
	uint64_t before = Memory::get_alloc_count();
	for (int i = 0; i < 1000; i++) {
		m.insert(i, i);
	}
	EXPECT_EQ(Memory::get_alloc_count(), before); // capacity was kept
}
