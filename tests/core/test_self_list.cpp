/*
 * Exercises an intrusive list whose links are members of the items, so linking only moves pointers
 * and allocates nothing. A link sits in one list at a time, and adding it twice or removing it
 * through another list is refused. Either end unhooks itself when it dies.
 */
#include "core/os/memory.h"
#include "core/self_list.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>
#include <string>

struct Item {
	int id;
	SelfList<Item> link;
	explicit Item(int p_id) :
			id(p_id), link(this) {}
};

static std::string ids(const SelfList<Item>::List &p_list) {
	std::string out;
	for (const SelfList<Item> *l = p_list.first(); l; l = l->next()) {
		out += std::to_string(l->self()->id);
	}
	return out;
}

TEST(SelfList, LinksWithoutAllocating) {
	Item a(1), b(2), c(3);
	SelfList<Item>::List list;
	uint64_t before = Memory::get_alloc_count();
	// add puts a link in front and add_last puts it at the end: 2, then 1 before it, then 3 behind
	// reads "123".
	list.add(&b.link);
	list.add(&a.link);
	list.add_last(&c.link);
	EXPECT_EQ(Memory::get_alloc_count(), before);
	EXPECT_EQ(ids(list), "123");
	EXPECT_EQ(list.last()->self(), &c);
	EXPECT_EQ(c.link.prev()->self(), &b);

	list.remove(&b.link);
	EXPECT_EQ(ids(list), "13");
	EXPECT_FALSE(b.link.in_list());
	{
		ErrorCapture cap;
		list.add(&a.link); // already linked
		EXPECT_TRUE(cap.has("Condition ' p_elem->_root ' is true."));
		SelfList<Item>::List other;
		other.remove(&a.link); // linked elsewhere
		EXPECT_TRUE(cap.has("Condition ' p_elem->_root != this ' is true."));
	}
	EXPECT_EQ(ids(list), "13");
	a.link.remove_from_list();
	c.link.remove_from_list();
	EXPECT_TRUE(list.empty());
}

TEST(SelfList, DyingMembersAndListsUnlink) {
	SelfList<Item>::List list;
	Item keep(1);
	list.add_last(&keep.link);
	{
		Item temp(2);
		list.add_last(&temp.link);
		EXPECT_EQ(ids(list), "12");
	}
	EXPECT_EQ(ids(list), "1");
	EXPECT_EQ(list.last(), &keep.link);

	Item outer(3);
	{
		// Declared after outer, so the list dies first and has to release a link that lives on.
		SelfList<Item>::List scoped;
		scoped.add(&outer.link);
	}
	EXPECT_FALSE(outer.link.in_list());
}
