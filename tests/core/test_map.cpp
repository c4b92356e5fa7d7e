/*
 * Checks the ordered Map against std::map and against fixed cases. Element handles must survive
 * inserts and erases of other keys, and is_valid_tree() checks the inner structure after changes.
 * Further tests cover near-match lookups, erasing during a walk, independent copies, moves and a
 * custom order.
 */
#include "core/map.h"
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

TEST(Map, MatchesStdMapUnderRandomChurn) {
	Map<int, int> m;
	std::map<int, int> model;
	// The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
	std::mt19937 rng(1234);
	// Handles taken along the way must stay valid while their key lives.
	std::map<int, Map<int, int>::Element *> handles;
	for (int step = 0; step < 6000; step++) {
		// With 500 keys over 6000 steps, keys come up repeatedly, so inserts also hit existing
		// entries and erases also hit absent ones.
		int key = int(rng() % 500);
		if (rng() % 3 == 0) {
			EXPECT_EQ(m.erase(key), model.erase(key) == 1);
			handles.erase(key);
		} else {
			Map<int, int>::Element *e = m.insert(key, step);
			model[key] = step;
			if (handles.count(key)) {
				EXPECT_EQ(handles[key], e); // re-insert keeps the element
			}
			handles[key] = e;
		}
		if (step % 500 == 0) {
			ASSERT_TRUE(m.is_valid_tree()) << step;
		}
	}
	ASSERT_TRUE(m.is_valid_tree());
	// Equal sizes are asserted first, so the paired walk below does not run past the end of the
	// model.
	ASSERT_EQ(m.size(), int(model.size()));
	auto it = model.begin();
	for (Map<int, int>::Element *E = m.front(); E; E = E->next(), ++it) {
		ASSERT_EQ(E->key(), it->first);
		ASSERT_EQ(E->value(), it->second);
	}
	auto rit = model.rbegin();
	for (Map<int, int>::Element *E = m.back(); E; E = E->prev(), ++rit) {
		ASSERT_EQ(E->key(), rit->first);
	}
	for (auto &h : handles) {
		EXPECT_EQ(h.second->key(), h.first);
		EXPECT_EQ(h.second->get(), model[h.first]);
	}
}

TEST(Map, Lookups) {
	Map<int, String> m;
	for (int k : { 10, 20, 30 }) {
		m.insert(k, itos(k));
	}
	EXPECT_TRUE(m.has(20));
	EXPECT_FALSE(m.has(25));
	EXPECT_EQ(m.find(25), nullptr);
	// lower_bound gives the first key not below the argument, and find_closest the last key not
	// above it. For 25 the latter is 20; for 5 there is none.
	EXPECT_EQ(m.lower_bound(15)->key(), 20);
	EXPECT_EQ(m.lower_bound(20)->key(), 20);
	EXPECT_EQ(m.lower_bound(31), nullptr);
	EXPECT_EQ(m.find_closest(25)->key(), 20);
	EXPECT_EQ(m.find_closest(5), nullptr);
	EXPECT_EQ(m.find_closest(99)->key(), 30);
	EXPECT_EQ(*m.getptr(30), "30");
	EXPECT_EQ(m.getptr(31), nullptr);

	EXPECT_EQ(m[40], ""); // inserts a default value
	EXPECT_EQ(m.size(), 4);
	const Map<int, String> &cm = m;
	ErrorCapture cap;
	// The const operator[] cannot insert, so a missing key gives a report and an empty value.
	EXPECT_EQ(cm[50], "");
	EXPECT_TRUE(cap.has("Condition ' !e ' is true."));
	EXPECT_EQ(m.size(), 4);

	int sum = 0;
	for (auto &E : m) {
		sum += E.key();
	}
	EXPECT_EQ(sum, 100);
}

TEST(Map, EraseDuringIterationAndCopies) {
	Map<int, int> m;
	for (int i = 0; i < 20; i++) {
		m[i] = i * i;
	}
	for (Map<int, int>::Element *E = m.front(); E;) {
		Map<int, int>::Element *next = E->next();
		if (E->key() % 2) {
			m.erase(E);
		}
		E = next;
	}
	EXPECT_EQ(m.size(), 10);
	EXPECT_TRUE(m.is_valid_tree());

	Map<int, int> copy = m;
	// One key added and one erased keep the copy at 10, the size expected after the move below.
	copy[100] = 1;
	copy.erase(0);
	EXPECT_EQ(m.size(), 10);
	EXPECT_TRUE(m.has(0));
	EXPECT_FALSE(m.has(100));
	m = copy;
	EXPECT_TRUE(m.has(100));
	Map<int, int> moved = std::move(m);
	EXPECT_TRUE(m.empty());
	EXPECT_EQ(moved.size(), 10);
	moved.clear();
	EXPECT_EQ(moved.front(), nullptr);
	EXPECT_TRUE(moved.is_valid_tree());
}

TEST(Map, CustomComparator) {
	struct Greater {
		bool operator()(const String &a, const String &b) const { return b < a; }
	};
	Map<String, int, Greater> m;
	m["b"] = 2;
	m["a"] = 1;
	m["c"] = 3;
	EXPECT_EQ(m.front()->key(), "c");
	EXPECT_EQ(m.back()->key(), "a");
}
