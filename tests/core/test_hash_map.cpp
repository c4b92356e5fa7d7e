/*
 * Checks HashMap with text, integer, StringName and pointer keys: lookups, replacing, erasing and
 * walking. A walk starts with next(nullptr), passes each key back in to get the following one, and
 * ends on null. The tests assume no particular key order.
 */
#include "core/hash_map.h"
#include "core/string_name.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>
#include <set>

TEST(HashMap, BasicOperations) {
	HashMap<String, int> m;
	m.set("a", 1);
	// insert() returns a reference to the stored value, so the addition makes it 12.
	m.insert("b", 2) += 10;
	m["c"] = 3;
	EXPECT_EQ(m.size(), 3);
	EXPECT_EQ(m.get("b"), 12);
	EXPECT_TRUE(m.has("c"));
	EXPECT_FALSE(m.has("d"));
	EXPECT_EQ(m.getptr("d"), nullptr);
	*m.getptr("a") = 5;
	EXPECT_EQ(m["a"], 5);
	m.set("a", 6);
	EXPECT_EQ(m.get("a"), 6);
	EXPECT_EQ(m.size(), 3);
	EXPECT_TRUE(m.erase("a"));
	EXPECT_FALSE(m.erase("a"));
	ErrorCapture cap;
	EXPECT_EQ(m.get("a"), 0);
	EXPECT_TRUE(cap.count() > 0);
	m.clear();
	EXPECT_TRUE(m.empty());
}

TEST(HashMap, KeyIterationVisitsEachKeyOnce) {
	HashMap<int, int> m;
	for (int i = 0; i < 500; i++) {
		m[i * 7919] = i;
	}
	std::set<int> seen;
	for (const int *k = m.next(nullptr); k; k = m.next(k)) {
		// The set refuses a key it already holds, so a second visit shows up as false.
		EXPECT_TRUE(seen.insert(*k).second);
	}
	EXPECT_EQ(int(seen.size()), 500);
	int sum = 0;
	for (auto E : m) {
		sum += E.value();
	}
	EXPECT_EQ(sum, 499 * 500 / 2);

	// Erasing the current key mid-walk (after fetching the next one).
	for (const int *k = m.next(nullptr); k;) {
		const int *next = m.next(k);
		// Dividing by 7919 gives back i; the 250 odd ones go.
		if ((*k / 7919) % 2) {
			m.erase(*k);
		}
		k = next;
	}
	EXPECT_EQ(m.size(), 250);
	List<int> keys;
	m.get_key_list(&keys);
	EXPECT_EQ(keys.size(), 250);
}

TEST(HashMap, NamesAndPointersAsKeys) {
	HashMap<StringName, int> names;
	names[StringName("x")] = 1;
	names[StringName(String("x"))] += 1;
	names[SNAME("y")] = 5;
	EXPECT_EQ(names.size(), 2);
	EXPECT_EQ(names[StringName("x")], 2);

	int a = 0, b = 0;
	HashMap<int *, const char *> ptrs;
	ptrs[&a] = "a";
	ptrs[&b] = "b";
	EXPECT_STREQ(ptrs[&a], "a");
	EXPECT_STREQ(ptrs[&b], "b");
	EXPECT_EQ(ptrs.size(), 2);
}
