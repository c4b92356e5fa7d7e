#include "core/array.h"
#include "core/math/math_funcs.h"
#include "core/object.h"
#include "core/os/memory.h"
#include "core/os/thread.h"
#include "core/variant.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

Array arr(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

std::string text(const Variant &p_v) {
	return String(p_v).utf8().get_data();
}

// Counts of each type, to check that sorting only moved elements around.
std::string census(const Array &p_a) {
	int counts[Variant::VARIANT_MAX] = {};
	for (int i = 0; i < p_a.size(); i++) {
		counts[p_a[i].get_type()]++;
	}
	std::string out;
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		out += std::to_string(counts[t]) + ",";
	}
	return out;
}

// A script-side comparator: "less" answers what `mode` says.
class Comparer : public Object {
public:
	using Object::call;
	enum Mode {
		DESCENDING,
		ALWAYS_TRUE,
		CALL_FAILS,
	};
	Mode mode = DESCENDING;
	int calls = 0;

	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		calls++;
		r_error.error = Variant::CallError::CALL_OK;
		if (p_method != StringName("less") || p_argcount != 2 || mode == CALL_FAILS) {
			r_error.error = Variant::CallError::CALL_INVALID_METHOD;
			return Variant();
		}
		if (mode == ALWAYS_TRUE) {
			return true;
		}
		return int(*p_args[0]) > int(*p_args[1]);
	}
};

} // namespace

TEST(Array, SortOrdersByLessThan) {
	Array a = arr({ 3, 1.5, -2, 2 });
	a.sort();
	EXPECT_EQ(text(a), "[-2, 1.5, 2, 3]");
	Array words = arr({ "pear", "apple", "Zed", "" });
	words.sort();
	EXPECT_EQ(text(words), "[, Zed, apple, pear]");
	// Arrays and pools order lexicographically, a proper prefix first.
	Array nested = arr({ arr({ 2 }), arr({ 1, 5 }), arr({ 1 }), arr({}) });
	nested.sort();
	EXPECT_EQ(text(nested), "[[], [1], [1, 5], [2]]");
	PoolIntArray p21, p12, p1;
	p21.push_back(2);
	p21.push_back(1);
	p12.push_back(1);
	p12.push_back(2);
	p1.push_back(1);
	Array pools = arr({ p21, p12, p1 });
	pools.sort();
	EXPECT_EQ(text(pools), "[[1], [1, 2], [2, 1]]");
}

// Mixed types and NaN make the comparison no order at all; sorting must still only
// permute the elements (ASan watches the accesses).
TEST(Array, SortWithoutAnOrderStaysInsideTheArray) {
	for (int n : { 2, 17, 33, 200, 1000 }) {
		Array a;
		Math::seed(uint64_t(n));
		for (int i = 0; i < n; i++) {
			switch (Math::rand() % 5) {
				case 0:
					a.push_back(NAN);
					break;
				case 1:
					a.push_back(int(Math::rand() % 10));
					break;
				case 2:
					a.push_back(String::num(Math::rand() % 10));
					break;
				case 3:
					a.push_back(Variant());
					break;
				default:
					a.push_back(double(Math::rand() % 10) / 4);
					break;
			}
		}
		const std::string before = census(a);
		a.sort();
		EXPECT_EQ(a.size(), n);
		EXPECT_EQ(census(a), before);
		const int found = a.bsearch(5);
		EXPECT_GE(found, 0);
		EXPECT_LE(found, n);
	}
}

TEST(Array, SortCustom) {
	Comparer *cmp = memnew(Comparer);
	Array a = arr({ 1, 3, 2 });
	a.sort_custom(cmp, "less");
	EXPECT_EQ(text(a), "[3, 2, 1]");

	// A comparator that claims everything is smaller, or fails, is no order either.
	for (Comparer::Mode mode : { Comparer::ALWAYS_TRUE, Comparer::CALL_FAILS }) {
		cmp->mode = mode;
		Array big;
		for (int i = 0; i < 500; i++) {
			big.push_back(i % 7);
		}
		auto digest = [](const Array &p_a) {
			int64_t d = 0;
			for (int i = 0; i < p_a.size(); i++) {
				d += int64_t(1) << (8 * int(p_a[i])); // a byte of count per value
			}
			return d;
		};
		const int64_t before = digest(big);
		big.sort_custom(cmp, "less");
		EXPECT_EQ(big.size(), 500);
		EXPECT_EQ(digest(big), before); // the same elements
	}
	memdelete(cmp);
}

TEST(Array, BinarySearch) {
	Array a = arr({ 1, 2, 2, 3 });
	struct Case {
		Variant value;
		bool before;
		int expected;
	} cases[] = {
		{ 2, true, 1 },
		{ 2, false, 3 },
		{ 2.5, true, 3 },
		{ 0, true, 0 },
		{ 4, false, 4 },
		{ "x", true, 0 }, // every comparison is invalid, so nothing is "less"
		{ "x", false, 4 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(a.bsearch(c.value, c.before), c.expected) << text(c.value) << " " << c.before;
	}
	EXPECT_EQ(Array().bsearch(1), 0);

	Comparer *cmp = memnew(Comparer);
	Array down = arr({ 9, 5, 5, 1 });
	EXPECT_EQ(down.bsearch_custom(5, cmp, "less", true), 1);
	EXPECT_EQ(down.bsearch_custom(5, cmp, "less", false), 3);
	memdelete(cmp);
}

TEST(Array, MinAndMax) {
	struct Case {
		Array values;
		Variant min, max;
	} cases[] = {
		{ arr({ 3, 1, 2 }), 1, 3 },
		{ arr({ 1, 2.5 }), 1, 2.5 },
		{ arr({ "b", "a" }), "a", "b" },
		{ arr({ arr({ 1, 2 }), arr({ 1 }) }), arr({ 1 }), arr({ 1, 2 }) },
		{ arr({ 1, "a" }), Variant(), Variant() }, // no comparison between these
		{ arr({ Vector2(1, 0), Vector2(0, 5) }), Vector2(0, 5), Vector2(1, 0) },
		{ arr({ Color(), Color() }), Variant(), Variant() },
		{ arr({}), Variant(), Variant() },
		{ arr({ 7 }), 7, 7 },
	};
	for (const Case &c : cases) {
		Variant mn = c.values.min();
		Variant mx = c.values.max();
		EXPECT_TRUE(mn.get_type() == c.min.get_type() && mn == c.min) << text(c.values) << " min " << text(mn);
		EXPECT_TRUE(mx.get_type() == c.max.get_type() && mx == c.max) << text(c.values) << " max " << text(mx);
	}
}

// The blocks of dropped arrays are reused: a new array starts empty and apart
// from every other, making one then allocates nothing, and blocks released on
// another thread or left in a thread's cache at its end are not lost (the leak
// checker sees any left behind).
TEST(Array, BlocksOfDroppedArraysAreReused) {
	{
		std::vector<Array> many(5000);
		for (size_t i = 0; i < many.size(); i++) {
			many[i].push_back(int(i));
		}
	}
	std::vector<Array> again(5000);
	std::set<const void *> blocks;
	for (const Array &a : again) {
		EXPECT_TRUE(a.empty());
		blocks.insert(a.id());
	}
	EXPECT_EQ(blocks.size(), again.size());
	again.clear();

	const uint64_t before = Memory::get_alloc_count();
	{
		Array fresh;
		Array copy = fresh;
		EXPECT_TRUE(copy.empty());
	}
	EXPECT_EQ(Memory::get_alloc_count(), before);

	struct Shared {
		std::vector<Array> made;
		std::vector<Array> to_drop;
	} shared;
	for (int i = 0; i < 300; i++) {
		shared.to_drop.push_back(arr({ i }));
	}
	Thread *t = Thread::create(
			[](void *p_ud) {
				Shared *sh = static_cast<Shared *>(p_ud);
				sh->to_drop.clear(); // these blocks join this thread's cache
				for (int i = 0; i < 300; i++) {
					sh->made.push_back(arr({ i * 2 }));
				}
			},
			&shared);
	ASSERT_NE(t, nullptr);
	Thread::wait_to_finish(t);
	memdelete(t);
	ASSERT_EQ(shared.made.size(), 300u);
	EXPECT_EQ(int(shared.made[7][0]), 14);
	shared.made.clear(); // made there, released here
}
