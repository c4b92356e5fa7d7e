/*
 * Compares Set with std::set under 5000 random steps, then checks lookups by hand. With 300
 * possible values, inserts and erases meet both present and absent ones.
 */
#include "core/set.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

TEST(Set, MatchesStdSetUnderRandomChurn) {
	Set<int> s;
	std::set<int> model;
	std::mt19937 rng(99);
	for (int step = 0; step < 5000; step++) {
		int v = int(rng() % 300);
		if (rng() % 2) {
			EXPECT_EQ(s.erase(v), model.erase(v) == 1);
		} else {
			Set<int>::Element *e = s.insert(v);
			EXPECT_EQ(e->get(), v);
			EXPECT_EQ(s.insert(v), e); // already there: same element
			model.insert(v);
		}
	}
	ASSERT_TRUE(s.is_valid_tree());
	ASSERT_EQ(s.size(), int(model.size()));
	auto it = model.begin();
	for (int v : s) {
		ASSERT_EQ(v, *it++);
	}
	EXPECT_EQ(s.front()->get(), *model.begin());
	EXPECT_EQ(s.back()->get(), *model.rbegin());
	EXPECT_EQ(s.back()->next(), nullptr);
}

TEST(Set, LookupsAndErase) {
	Set<int> s;
	for (int v : { 5, 1, 9 }) {
		s.insert(v);
	}
	EXPECT_TRUE(s.has(5));
	EXPECT_FALSE(s.has(4));
	EXPECT_EQ(s.lower_bound(2)->get(), 5);
	EXPECT_EQ(s.lower_bound(10), nullptr);
	Set<int>::Element *nine = s.find(9);
	// Erasing 1 leaves pointers to other elements valid: nine is still the element that find
	// returns.
	EXPECT_TRUE(s.erase(s.find(1)));
	EXPECT_EQ(s.find(9), nine);
	EXPECT_EQ(nine->prev()->get(), 5);
	// The copy has its own elements, so inserting 7 leaves s at 2.
	Set<int> copy = s;
	copy.insert(7);
	EXPECT_EQ(s.size(), 2);
	EXPECT_EQ(copy.size(), 3);
	s.clear();
	EXPECT_TRUE(s.empty());
	EXPECT_FALSE(s.erase(5));
}
