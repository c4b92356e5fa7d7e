/*
 * Pins down how path text is split into names and subnames, and how the result is printed,
 * compared, hashed, combined and simplified. The tables go from text to a NodePath and back
 * through String, with names_of turning a name list into one string to compare. Further checks
 * cover handles that share data, where a change through one must not show in the other. An
 * ErrorCapture opened before a refused call records the message it must give.
 */
#include "core/node_path.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>
#include <string>

// Joins with commas, not slashes, so that "a/b,c" shows a first subname a/b, slash included,
// followed by c. An empty list gives an empty string.
static std::string names_of(const Vector<StringName> &p_names) {
	std::string out;
	for (int i = 0; i < p_names.size(); i++) {
		out += (i ? "," : "") + std::string(String(p_names[i]).utf8().get_data());
	}
	return out;
}

TEST(NodePath, Parsing) {
	// empty and absolute are separate: "/" has no names and yet is not empty, while ":" holds
	// nothing at all. After the first colon a slash is plain text, so "a:b/c" has the one subname
	// b/c.
	struct Case {
		const char *text;
		bool empty, absolute;
		const char *names, *subnames, *printed;
	} cases[] = {
		{ "/root//a:b:c:", false, true, "root,a", "b,c", "/root/a:b:c" },
		{ "a/b", false, false, "a,b", "", "a/b" },
		{ "a//b/", false, false, "a,b", "", "a/b" },
		{ "/", false, true, "", "", "/" },
		{ ":x", false, false, "", "x", ":x" },
		{ "a:b/c", false, false, "a", "b/c", "a:b/c" },
		{ "../a", false, false, "..,a", "", "../a" },
		{ ".", false, false, ".", "", "." },
		{ "", true, false, "", "", "" },
		{ ":", true, false, "", "", "" },
		{ "//", false, true, "", "", "/" },
	};
	for (const Case &c : cases) {
		NodePath p(c.text);
		EXPECT_EQ(p.is_empty(), c.empty) << c.text;
		EXPECT_EQ(p.is_absolute(), c.absolute) << c.text;
		EXPECT_EQ(names_of(p.get_names()), c.names) << c.text;
		EXPECT_EQ(names_of(p.get_subnames()), c.subnames) << c.text;
		EXPECT_EQ(String(p), c.printed) << c.text;
		EXPECT_EQ(NodePath(String(p)), p) << c.text; // printing round-trips
	}
}

// Two colons in a row refuse the whole path, not just the bad part. A single colon at the end is
// allowed, as the first row of Parsing shows.
TEST(NodePath, EmptySubnameFails) {
	const char *bad[] = { "a::b", ":a::", "a:b::" };
	for (const char *text : bad) {
		// A new capture for each text, so an earlier error cannot satisfy a later check.
		ErrorCapture cap;
		NodePath p(text);
		EXPECT_TRUE(p.is_empty()) << text;
		EXPECT_TRUE(cap.has("Method/Function Failed.")) << text;
	}
}

TEST(NodePath, AccessorsAndErrors) {
	NodePath p("/root/a:pos:x");
	EXPECT_EQ(p.get_name_count(), 2);
	EXPECT_EQ(p.get_name(1), StringName("a"));
	EXPECT_EQ(p.get_subname_count(), 2);
	EXPECT_EQ(p.get_subname(0), StringName("pos"));
	ErrorCapture cap;
	EXPECT_TRUE(p.get_name(2).empty());
	EXPECT_TRUE(cap.has("Index p_idx=2 out of size (data->path.size()=2)"));
	EXPECT_TRUE(p.get_subname(-1).empty());
	EXPECT_EQ(NodePath().get_name_count(), 0);
}

TEST(NodePath, EqualityAndHash) {
	EXPECT_EQ(NodePath("a/b"), NodePath("a//b"));
	EXPECT_NE(NodePath("/a"), NodePath("a"));
	EXPECT_NE(NodePath("a:b"), NodePath("a/b"));
	EXPECT_NE(NodePath("a/b"), NodePath("a/b/c"));
	EXPECT_NE(NodePath("a:b"), NodePath("a:b:c"));
	EXPECT_EQ(NodePath(), NodePath(""));
	EXPECT_NE(NodePath(), NodePath("a"));

	NodePath p("/root/a:b");
	// An absolute path starts from 1 and every name and subname is XORed in. XOR ignores order, so
	// equal hashes do not prove equal paths.
	uint32_t expected = 1u ^ StringName("root").hash() ^ StringName("a").hash() ^ StringName("b").hash();
	EXPECT_EQ(p.hash(), expected);
	EXPECT_EQ(p.hash(), expected); // cached value
	EXPECT_EQ(NodePath("a/b").hash(), NodePath("a//b").hash());
	EXPECT_EQ(NodePath().hash(), 0u);
}

TEST(NodePath, ConcatenatedSubnames) {
	NodePath p("a:b:c");
	StringName joined = p.get_concatenated_subnames();
	EXPECT_EQ(joined, "b:c");
	EXPECT_EQ(p.get_concatenated_subnames().data_unique_pointer(), joined.data_unique_pointer());
	EXPECT_TRUE(NodePath("a/b").get_concatenated_subnames().empty());
	ErrorCapture cap;
	// An empty path has no data and is refused with an error, unlike "a/b", which has data but no
	// subnames.
	EXPECT_TRUE(NodePath().get_concatenated_subnames().empty());
	EXPECT_TRUE(cap.has("Condition ' !data ' is true. returned: StringName()"));
}

// The names join into one leading subname, so no names remain, and the leading slash of an
// absolute path is dropped.
TEST(NodePath, PropertyPath) {
	NodePath p = NodePath("a/b:c").get_as_property_path();
	EXPECT_EQ(p.get_name_count(), 0);
	EXPECT_FALSE(p.is_absolute());
	EXPECT_EQ(names_of(p.get_subnames()), "a/b,c");
	EXPECT_EQ(String(p), ":a/b:c");
	EXPECT_EQ(NodePath("/root/x").get_as_property_path(), NodePath(":root/x"));
	EXPECT_EQ(NodePath(":x").get_as_property_path(), NodePath(":x"));
}

// From /root/a/b to /root/c the shared part is /root. Two names are left to climb, giving ../..,
// and then c follows. The target's subnames are kept.
TEST(NodePath, RelativePath) {
	struct Case {
		const char *from, *to, *rel;
	} cases[] = {
		{ "/root/a/b", "/root/c", "../../c" },
		{ "/root/a", "/root/a", "." },
		{ "/root", "/root/a/b", "a/b" },
		{ "/root/a", "/root/b:pos:x", "../b:pos:x" },
		{ "/", "/x", "x" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(NodePath(c.from).rel_path_to(NodePath(c.to))), c.rel) << c.from << " -> " << c.to;
	}
	ErrorCapture cap;
	EXPECT_TRUE(NodePath("a").rel_path_to(NodePath("/b")).is_empty());
	EXPECT_TRUE(cap.has("Condition ' !is_absolute() ' is true. returned: NodePath()"));
	EXPECT_TRUE(NodePath("/a").rel_path_to(NodePath("b")).is_empty());
}

// A ".." cancels the name before it. In a/../../b the first removes a and the second finds
// nothing, so it stays: ../b. A path that cancels out becomes ".", not empty.
TEST(NodePath, Simplify) {
	struct Case {
		const char *path, *simplified;
	} cases[] = {
		{ "a/./b", "a/b" },
		{ "a/../b", "b" },
		{ "a/b/..", "a" },
		{ "a/..", "." },
		{ "./a", "a" },
		{ ".", "." },
		{ "./.", "." },
		{ "../a", "../a" },
		{ "a/../../b", "../b" },
		{ "../..", "../.." },
		{ "/a/./b:c", "/a/b:c" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(String(NodePath(c.path).simplified()), c.simplified) << c.path;
	}
	// Shared data is copied before the change: other handles keep the old path.
	NodePath p("a/./b");
	NodePath q = p;
	// Hashing first fills the cached value in the shared data, so q would show a stale hash if
	// simplify kept it.
	uint32_t old_hash = p.hash();
	q.simplify();
	EXPECT_EQ(String(p), "a/./b");
	EXPECT_EQ(String(q), "a/b");
	EXPECT_EQ(p.hash(), old_hash);
	EXPECT_EQ(q.hash(), NodePath("a/b").hash());

	NodePath r("a/b");
	NodePath s = r;
	s.prepend_period();
	EXPECT_EQ(String(s), "./a/b");
	EXPECT_EQ(String(r), "a/b");
	// A path that already starts with a period is left alone.
	s.prepend_period();
	EXPECT_EQ(String(s), "./a/b");
}

TEST(NodePath, BuiltFromLists) {
	Vector<StringName> names;
	names.push_back(StringName("a"));
	Vector<StringName> subnames;
	subnames.push_back(StringName("x"));
	EXPECT_EQ(NodePath(names, true), NodePath("/a"));
	EXPECT_EQ(NodePath(names, subnames, false), NodePath("a:x"));
	EXPECT_TRUE(NodePath(Vector<StringName>(), false).is_empty());
	EXPECT_EQ(String(NodePath(Vector<StringName>(), true)), "/");
}
