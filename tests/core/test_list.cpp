/*
 * Checks the linked List through handles to its elements, which callers keep while the list
 * changes around them. Nearly every result goes through contents(), which walks the links both
 * ways. The tests cover inserting, erasing, moving, sorting and copying, and the refusal of an
 * element that belongs to another list.
 */
#include "core/list.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>
#include <string>

static std::string contents(const List<int> &p_list) {
	std::string out;
	for (const List<int>::Element *E = p_list.front(); E; E = E->next()) {
		out += (out.empty() ? "" : ",") + std::to_string(E->get());
	}
	// The backward links must agree with the forward ones.
	std::string back;
	// Each value is put in front of the text so far, so the backward walk yields the same order as
	// the forward one.
	for (const List<int>::Element *E = p_list.back(); E; E = E->prev()) {
		back = std::to_string(E->get()) + (back.empty() ? "" : ",") + back;
	}
	EXPECT_EQ(out, back);
	return out;
}

TEST(List, InsertPositions) {
	List<int> l;
	List<int>::Element *two = l.push_back(2);
	l.push_front(1);
	List<int>::Element *four = l.push_back(4);
	l.insert_after(two, 3);
	l.insert_before(l.front(), 0);
	l.insert_after(four, 5);
	// A null position means the end on that side: insert_before puts the value first, insert_after
	// puts it last.
	l.insert_before(nullptr, -1);
	l.insert_after(nullptr, 6);
	EXPECT_EQ(contents(l), "-1,0,1,2,3,4,5,6");
	EXPECT_EQ(l.size(), 8);
	EXPECT_EQ(l.front()->get(), -1);
	EXPECT_EQ(l.back()->get(), 6);
	EXPECT_EQ(l[3], 2);
	int sum = 0;
	for (int v : l) {
		sum += v;
	}
	EXPECT_EQ(sum, 20);
}

TEST(List, EraseKeepsOtherHandles) {
	List<int> l;
	List<int>::Element *e[5];
	for (int i = 0; i < 5; i++) {
		e[i] = l.push_back(i);
	}
	EXPECT_TRUE(l.erase(e[2]));
	EXPECT_TRUE(l.erase(e[0]));
	e[4]->erase();
	EXPECT_EQ(contents(l), "1,3");
	EXPECT_EQ(e[1]->get(), 1);
	EXPECT_EQ(e[1]->next(), e[3]);
	// An int argument erases by value, not by position, and the result tells whether a match was
	// found.
	EXPECT_TRUE(l.erase(3));
	EXPECT_FALSE(l.erase(42));
	EXPECT_EQ(l.size(), 1);
	l.pop_back();
	l.pop_front(); // on an empty list: nothing
	EXPECT_TRUE(l.empty());
	l.push_back(7);
	EXPECT_EQ(contents(l), "7");
}

TEST(List, EraseDuringIteration) {
	List<int> l;
	for (int i = 0; i < 10; i++) {
		l.push_back(i);
	}
	for (List<int>::Element *E = l.front(); E;) {
		// Fetched before the erase, since an erased element can no longer be asked for its
		// neighbour.
		List<int>::Element *next = E->next();
		if (E->get() % 3 == 0) {
			l.erase(E);
		}
		E = next;
	}
	EXPECT_EQ(contents(l), "1,2,4,5,7,8");
}

TEST(List, ForeignElementIsRefused) {
	List<int> a, b;
	a.push_back(1);
	List<int>::Element *eb = b.push_back(2);
	ErrorCapture cap;
	// An element records which list it is in, so the wrong list can refuse it without touching
	// either one.
	EXPECT_FALSE(a.erase(eb));
	EXPECT_TRUE(cap.has("Condition ' p_I->data != this ' is true. returned: false"));
	EXPECT_EQ(a.insert_after(eb, 3), nullptr);
	EXPECT_EQ(b.size(), 1);
	EXPECT_EQ(contents(a), "1");
	EXPECT_FALSE(a.erase((const List<int>::Element *)nullptr));
}

TEST(List, MovesAndInvert) {
	List<int> l;
	List<int>::Element *e[4];
	for (int i = 0; i < 4; i++) {
		e[i] = l.push_back(i);
	}
	l.move_to_front(e[2]);
	EXPECT_EQ(contents(l), "2,0,1,3");
	l.move_to_back(e[0]);
	EXPECT_EQ(contents(l), "2,1,3,0");
	l.move_before(e[3], e[2]);
	EXPECT_EQ(contents(l), "3,2,1,0");
	// With a null target the element moves to the end.
	l.move_before(e[3], nullptr);
	EXPECT_EQ(contents(l), "2,1,0,3");
	// Moving an element to the place it already has must leave the links intact.
	l.move_to_front(l.front());
	l.move_to_back(l.back());
	EXPECT_EQ(contents(l), "2,1,0,3");
	l.invert();
	EXPECT_EQ(contents(l), "3,0,1,2");
}

TEST(List, SortRelinksElements) {
	List<int> l;
	const int values[] = { 5, 3, 9, 1, 3, 7, 0 };
	List<int>::Element *nine = nullptr;
	for (int v : values) {
		List<int>::Element *e = l.push_back(v);
		if (v == 9) {
			nine = e;
		}
	}
	l.sort();
	EXPECT_EQ(contents(l), "0,1,3,3,5,7,9");
	// Sorting changes the links and not the values inside the elements, so a handle taken earlier
	// still leads to its 9.
	EXPECT_EQ(l.back(), nine); // the same element, now last
	struct Greater {
		bool operator()(int a, int b) const { return a > b; }
	};
	l.sort_custom<Greater>();
	EXPECT_EQ(contents(l), "9,7,5,3,3,1,0");
	EXPECT_EQ(l.front(), nine);
	EXPECT_EQ(l.find(3)->get(), 3);
	EXPECT_EQ(l.find(4), nullptr);
}

TEST(List, CopiesAreDeep) {
	List<int> a;
	a.push_back(1);
	a.push_back(2);
	List<int> b = a;
	b.front()->set(10);
	b.push_back(3);
	EXPECT_EQ(contents(a), "1,2");
	EXPECT_EQ(contents(b), "10,2,3");
	a = b;
	EXPECT_EQ(contents(a), "10,2,3");
	List<int> &alias = a;
	// An assignment that cleared the target before copying would lose everything here.
	a = alias; // self-assignment keeps the elements
	EXPECT_EQ(contents(a), "10,2,3");
	List<int> moved = std::move(a);
	EXPECT_EQ(contents(moved), "10,2,3");
	EXPECT_TRUE(a.empty());
	moved.clear();
	EXPECT_TRUE(moved.empty());
	EXPECT_EQ(moved.front(), nullptr);
}
