#include "core/string_name.h"

#include "core/sort_array.h"
#include "core/variant.h"
#include "core/variant_internal.h"
#include "tests/test_utils.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(StringName, InterningGivesIdentity) {
	StringName a("node_name");
	StringName b(String("node_name"));
	StringName c(StaticCString::create("node_name"));
	StringName other("other_name");
	EXPECT_EQ(a.data_unique_pointer(), b.data_unique_pointer());
	EXPECT_EQ(a.data_unique_pointer(), c.data_unique_pointer());
	EXPECT_TRUE(a == b);
	EXPECT_TRUE(a != other);
	EXPECT_EQ(a.refcount(), 3u);

	// Comparison by text against strings.
	EXPECT_TRUE(a == String("node_name"));
	EXPECT_TRUE(a == "node_name");
	EXPECT_TRUE(String("node_name") == a);
	EXPECT_TRUE(a != "node_nam");
	EXPECT_TRUE(a != String("node_name_"));
	EXPECT_EQ(String(a), "node_name");
	EXPECT_EQ(a.hash(), String("node_name").hash());

	// Non-ASCII text: the String form and the UTF-8 text are the same name.
	StringName u(String::utf8("n\xc3\xa4me"));
	EXPECT_EQ(u, StringName(String::utf8("n\xc3\xa4me")));
	EXPECT_EQ(String(u), String::utf8("n\xc3\xa4me"));
}

TEST(StringName, EmptyIsNullWithoutTable) {
	int before = StringName::get_entry_count();
	StringName e1("");
	StringName e2 = String();
	StringName e3;
	EXPECT_TRUE(e1.empty());
	EXPECT_EQ(e1, e2);
	EXPECT_EQ(e1, e3);
	EXPECT_EQ(e1.hash(), 0u);
	EXPECT_TRUE(e1 == "");
	EXPECT_TRUE(e1 == String());
	EXPECT_FALSE(bool(e1));
	EXPECT_EQ(String(e1), "");
	EXPECT_EQ(StringName::get_entry_count(), before);
}

TEST(StringName, EntryLivesWhileReferenced) {
	int before = StringName::get_entry_count();
	EXPECT_TRUE(StringName::search("entry_lifetime_probe").empty());
	{
		StringName a("entry_lifetime_probe");
		StringName copy = a;
		StringName moved = std::move(copy);
		EXPECT_EQ(StringName::get_entry_count(), before + 1);
		StringName found = StringName::search("entry_lifetime_probe");
		EXPECT_EQ(found, a);
		EXPECT_EQ(StringName::search(String("entry_lifetime_probe")), a);
		const CharType wide[] = { 'e', 'n', 't', 'r', 'y', '_', 'l', 'i', 'f', 'e', 't', 'i', 'm', 'e', '_', 'p', 'r', 'o', 'b', 'e', 0 };
		EXPECT_EQ(StringName::search(wide), a);
		EXPECT_EQ(a.refcount(), 3u); // a, moved, found: the moved-from copy holds nothing
	}
	EXPECT_EQ(StringName::get_entry_count(), before);
	EXPECT_TRUE(StringName::search("entry_lifetime_probe").empty());
}

TEST(StringName, AssignmentAndSelfAssignment) {
	StringName a("assign_a");
	StringName b("assign_b");
	a = b;
	EXPECT_EQ(a, b);
	EXPECT_EQ(b.refcount(), 2u);
	const StringName &alias = a;
	a = alias;
	EXPECT_EQ(a, "assign_b");
	a = StringName();
	EXPECT_TRUE(a.empty());
	EXPECT_EQ(b.refcount(), 1u);
}

TEST(StringName, CollidingHashesStayDistinct) {
	// "Ab" and "BA" have the same djb2 hash, so they share a bucket.
	ASSERT_EQ(String("Ab").hash(), String("BA").hash());
	StringName *ab = new StringName("Ab");
	StringName ba("BA");
	EXPECT_NE(*ab, ba);
	EXPECT_EQ(ab->hash(), ba.hash());
	EXPECT_EQ(StringName::search("Ab"), *ab);
	EXPECT_EQ(StringName::search("BA"), ba);
	delete ab; // unlinking one must keep the other reachable
	EXPECT_TRUE(StringName::search("Ab").empty());
	EXPECT_EQ(StringName::search("BA"), ba);
	EXPECT_EQ(StringName("BA"), ba);
}

TEST(StringName, StaticFormKeepsPointer) {
	// A name nobody made before, in a buffer this test may write: comparing the name
	// with a C string reads the caller's characters, so a change to them shows.
	static char text[] = "static_form_probe_name";
	StringName s(StaticCString::create(text));
	EXPECT_EQ(s, StringName(String("static_form_probe_name")));
	EXPECT_EQ(String(s), "static_form_probe_name");
	text[0] = 'S';
	const bool compares_to_kept_text = s == "Static_form_probe_name";
	const String seen = s;
	text[0] = 's'; // restored before anything looks the name up again
	EXPECT_TRUE(compares_to_kept_text);
	// The String form was made once, when the name was interned: every conversion
	// shares that one block instead of building the text again.
	EXPECT_EQ(seen, "static_form_probe_name");
	EXPECT_EQ(String(s).c_str(), seen.c_str());
	const uint64_t before = Memory::get_alloc_count();
	for (int i = 0; i < 10; i++) {
		Variant v = s;
		EXPECT_EQ(VariantInternal::payload<String>(v).c_str(), seen.c_str());
	}
	EXPECT_EQ(Memory::get_alloc_count(), before);

	const StringName &once = SNAME("sname_literal");
	const StringName &again = SNAME("sname_literal");
	EXPECT_EQ(once, StringName("sname_literal"));
	EXPECT_EQ(once, again); // two call sites, two statics, one entry
}

TEST(StringName, CopyFromExistingAllocatesNothing) {
	StringName source("no_alloc_probe");
	uint64_t before = Memory::get_alloc_count();
	for (int i = 0; i < 100; i++) {
		StringName copy = source;
		EXPECT_TRUE(copy == source);
	}
	const StringName &cached = SNAME("no_alloc_probe"); // the static exists after the first use
	(void)cached;
	uint64_t mid = Memory::get_alloc_count();
	for (int i = 0; i < 100; i++) {
		EXPECT_TRUE(SNAME("no_alloc_probe") == source);
	}
	EXPECT_EQ(Memory::get_alloc_count(), mid);
	EXPECT_LE(mid - before, 1u);
}

TEST(StringName, AlphabeticalCompare) {
	Vector<StringName> names;
	const char *texts[] = { "delta", "alpha", "charlie", "alph", "bravo", "Zulu" };
	for (const char *t : texts) {
		names.push_back(StringName(t));
	}
	names.push_back(StringName(StaticCString::create("beta")));
	names.push_back(StringName());
	names.sort_custom<StringName::AlphCompare>();
	const char *expected[] = { "", "Zulu", "alph", "alpha", "beta", "bravo", "charlie", "delta" };
	ASSERT_EQ(names.size(), 8);
	for (int i = 0; i < 8; i++) {
		EXPECT_EQ(String(names[i]), expected[i]) << i;
	}
	StringName::AlphCompare less;
	EXPECT_FALSE(less(names[1], names[1]));
}

TEST(StringName, TableLifecycle) {
	StringName survivor("lifecycle_survivor");
	{
		ErrorCapture cap;
		StringName::setup();
		EXPECT_TRUE(cap.has("Condition ' configured ' is true."));
	}
	StringName::cleanup();
	{
		ErrorCapture cap;
		StringName late("lifecycle_late");
		EXPECT_TRUE(late.empty());
		EXPECT_TRUE(cap.has("Condition ' !configured ' is true."));
		EXPECT_TRUE(StringName::search("lifecycle_survivor").empty());
		EXPECT_TRUE(StringName("").empty()); // the empty name needs no table
	}
	// Held names outlive cleanup and are found again after a new setup.
	EXPECT_EQ(survivor, "lifecycle_survivor");
	StringName copy = survivor;
	EXPECT_EQ(copy, survivor);
	StringName::setup();
	EXPECT_EQ(StringName("lifecycle_survivor"), survivor);
}

TEST(StringName, ThreadsShareEntries) {
	const char *texts[] = { "t_alpha", "t_beta", "t_gamma", "t_delta", "t_epsilon", "t_zeta", "t_eta", "t_theta" };
	const int text_count = 8;
	int before = StringName::get_entry_count();
	StringName anchor("t_alpha"); // one name stays alive throughout
	std::atomic<int> mismatches{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < 6; t++) {
		threads.emplace_back([&, t]() {
			for (int i = 0; i < 20000; i++) {
				const char *text = texts[(i + t) % text_count];
				StringName a(text);
				StringName b = (i & 1) ? StringName(String(text)) : StringName(StaticCString::create(text));
				StringName c = a;
				if (a != b || c != a || !(a == text)) {
					mismatches++;
				}
				if ((i % 97) == 0 && StringName::search("t_alpha") != anchor) {
					mismatches++;
				}
			}
		});
	}
	for (std::thread &th : threads) {
		th.join();
	}
	EXPECT_EQ(mismatches.load(), 0);
	EXPECT_EQ(StringName::get_entry_count(), before + 1);
	EXPECT_EQ(anchor.refcount(), 1u);
}

// More names than the table has buckets, made and dropped by several threads while
// others look up names that stay: the table grows under the lookups, entries are
// reused under them, and a lookup still finds exactly the one entry of its text.
TEST(StringName, TableGrowsUnderConcurrentLookups) {
	const int before = StringName::get_entry_count();
	std::vector<StringName> anchors;
	for (int i = 0; i < 64; i++) {
		anchors.push_back(StringName(String("grow_anchor_") + itos(i)));
	}
	std::atomic<int> mismatches{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t]() {
			std::vector<StringName> held;
			for (int i = 0; i < 6000; i++) {
				if (t < 2) {
					held.push_back(StringName(String("grow_") + itos(t) + "_" + itos(i)));
					if (held.size() > 3000) {
						held.erase(held.begin(), held.begin() + 1000); // entries freed, later reused
					}
				} else {
					const StringName &want = anchors[size_t(i) % anchors.size()];
					StringName found(String("grow_anchor_") + itos(i % 64));
					if (found != want || StringName::search(String(found)) != want) {
						mismatches++;
					}
				}
			}
		});
	}
	for (std::thread &th : threads) {
		th.join();
	}
	EXPECT_EQ(mismatches.load(), 0);
	// Every name is still found, and held names count once each.
	std::vector<StringName> many;
	for (int i = 0; i < 10000; i++) {
		many.push_back(StringName(String("grow_many_") + itos(i)));
	}
	EXPECT_EQ(StringName::get_entry_count(), before + 64 + 10000);
	for (int i = 0; i < 10000; i += 7) {
		EXPECT_EQ(StringName::search(String("grow_many_") + itos(i)), many[size_t(i)]);
	}
	many.clear();
	anchors.clear();
	EXPECT_EQ(StringName::get_entry_count(), before);
}
