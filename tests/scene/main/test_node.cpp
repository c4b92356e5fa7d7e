// Node: notification order across a three-level tree, names and unique sibling
// names, every path form, moving, renaming and reordering, groups, owners,
// duplicate flags, replacement, pausing, printing, and frees from inside the
// walks (a freed node is never visited again and its parent's list stays valid).
#include "scene/main/node.h"

#include "core/project_settings.h"
#include "tests/scene/main/scene_test_support.h"


using namespace scene_test;

namespace {

// The N of a generated name p_prefix + N, or -1 when the name has another form.
int generated_number(const std::string &p_name, const std::string &p_prefix) {
	// A name equal to the prefix has no digits left and is refused here, because std::stoi throws
	// on an empty string. With the prefix "@Enemy@", "@Enemy@12" gives 12.
	if (p_name.compare(0, p_prefix.size(), p_prefix) != 0 || p_name.size() == p_prefix.size()) {
		return -1;
	}
	std::string digits = p_name.substr(p_prefix.size());
	// std::stoi would read "12x" as 12 and accept a sign, so each character is checked first.
	for (char c : digits) {
		if (c < '0' || c > '9') {
			return -1;
		}
	}
	return std::stoi(digits);
}

// Adds a small tree of LogNodes to the scene fixture. The fixture does not free these nodes: a
// test that calls build() deletes R at its end, which takes the children along, and frees
// separately whatever it has detached from R.
class NodeTest : public SceneFixture {
protected:
	// R with children A (child A1) and B, outside the tree.
	LogNode *R = nullptr, *A = nullptr, *A1 = nullptr, *B = nullptr;

	// The tree is put together before it is hung below the root, so entering happens in one walk
	// when a test adds R. The log is cleared last, which hides the parenting notifications from
	// the tests.
	void build() {
		R = LogNode::make("R");
		A = LogNode::make("A");
		A1 = LogNode::make("A1");
		B = LogNode::make("B");
		A->add_child(A1);
		R->add_child(A);
		R->add_child(B);
		log.clear();
	}

	// Besides collecting the names, this checks that each child's stored index equals its place in
	// the list, so a test that compares the order also covers the renumbering.
	std::vector<std::string> children_of(const Node *p_node) {
		std::vector<std::string> names;
		for (int i = 0; i < p_node->get_child_count(); i++) {
			names.push_back(name_of(p_node->get_child(i)));
			EXPECT_EQ(p_node->get_child(i)->get_index(), i);
		}
		return names;
	}
};

// Enter goes from parent to child, ready from child to parent, and exit is the reverse of enter.
// The whole log is filtered by kind, so each order can be compared on its own.
TEST_F(NodeTest, EnterReadyAndExitArriveInTheirFixedOrder) {
	build();
	root()->add_child(R);
	EXPECT_EQ(filter(log, { "enter" }), (std::vector<std::string>{ "R:enter", "A:enter", "A1:enter", "B:enter" }));
	EXPECT_EQ(filter(log, { "ready" }), (std::vector<std::string>{ "A1:ready", "A:ready", "B:ready", "R:ready" }));
	// Each node gets post-enter just before its ready.
	EXPECT_EQ(filter(log, { "post_enter", "ready" })[0], "A1:post_enter");
	EXPECT_EQ(filter(log, { "post_enter", "ready" })[1], "A1:ready");
	EXPECT_EQ(A1->get_depth(), 4); // root 1, R 2, A 3
	// The root counts too: root, R, A, A1 and B make five, and only the root is left after the
	// removal below.
	EXPECT_EQ(tree->get_node_count(), 5);

	log.clear();
	std::vector<std::string> exited;
	R->connect("tree_exited", A1, "ping", varray(7)); // after-exit signals reach still-live nodes
	root()->remove_child(R);
	EXPECT_EQ(filter(log, { "exit" }), (std::vector<std::string>{ "B:exit", "A1:exit", "A:exit", "R:exit" }));
	// The ping is the last entry of the log, so tree_exited is emitted after the exit
	// notifications of the whole subtree, A1's own included.
	EXPECT_EQ(log.back(), "A1:ping7");
	EXPECT_FALSE(A1->is_inside_tree());
	EXPECT_EQ(A1->get_depth(), -1);
	EXPECT_EQ(tree->get_node_count(), 1);

	// Ready comes once per node unless asked for again.
	log.clear();
	// Only A asks again. On the second entry A1, B and R, which had their ready the first time,
	// stay silent.
	A->request_ready();
	root()->add_child(R);
	EXPECT_EQ(filter(log, { "ready" }), (std::vector<std::string>{ "A:ready" }));
	memdelete(R);
}

TEST_F(NodeTest, ChildAddedDuringEnterIsEnteredOnceAndSiblingRemovalIsRefused) {
	build();
	LogNode *late = LogNode::make("Late");
	// The hook runs on every notification of A, so the parent check makes sure Late is added once.
	// A is already inside the tree at that moment, so Late enters at once, ahead of A1, and A's
	// own walk over its children does not enter it a second time. Ready follows the child order
	// instead, where Late comes after A1.
	A->hook = [&](LogNode *p_self, int p_what) {
		if (p_what == Node::NOTIFICATION_ENTER_TREE && !late->get_parent()) {
			p_self->add_child(late);
		}
	};
	root()->add_child(R);
	EXPECT_EQ(filter(log, { "enter" }), (std::vector<std::string>{ "R:enter", "A:enter", "Late:enter", "A1:enter", "B:enter" }));
	EXPECT_EQ(filter(log, { "ready" }), (std::vector<std::string>{ "A1:ready", "Late:ready", "A:ready", "B:ready", "R:ready" }));
	root()->remove_child(R);

	// Removing a sibling while the parent walks its children is refused.
	ErrorCapture errors;
	// A receives its enter while R is walking its children, so R is blocked and must keep its list
	// as it is. B therefore stays a child of R, and the walk goes on to it.
	A->hook = [&](LogNode *p_self, int p_what) {
		if (p_what == Node::NOTIFICATION_ENTER_TREE) {
			R->remove_child(B);
		}
	};
	root()->add_child(R);
	EXPECT_TRUE(errors.has("Condition ' data.blocked > 0 ' is true."));
	EXPECT_EQ(B->get_parent(), R);
	A->hook = nullptr;
	memdelete(R);
}

TEST_F(NodeTest, NamesLoseForbiddenCharactersAndEmptyNamesAreRefused) {
	// The characters . / : @ and the double quote are dropped, because paths and generated names
	// use them; other text, accents and spaces included, is kept. A name made up of nothing else
	// ends up empty and is refused just like an empty one.
	struct Case {
		const char *given;
		const char *stored; // nullptr: refused
	} cases[] = {
		{ "Foo/Bar:1", "FooBar1" },
		{ "a.b@c\"d", "abcd" },
		{ "Ünïcødé name", "Ünïcødé name" },
		{ "./:@\"", nullptr },
		{ "", nullptr },
	};
	for (const Case &c : cases) {
		Node *n = memnew(Node);
		// A known name beforehand makes a refusal visible: the node must still be called Before,
		// not be left without a name.
		n->set_name("Before");
		ErrorCapture errors;
		n->set_name(String::utf8(c.given));
		if (c.stored) {
			EXPECT_EQ(name_of(n), c.stored) << c.given;
			EXPECT_EQ(errors.count(), 0u);
		} else {
			EXPECT_EQ(name_of(n), "Before") << c.given;
			EXPECT_EQ(errors.message(), "Condition ' name == \"\" ' is true.");
		}
		memdelete(n);
	}
}

// Without the readable flag, a clash gives "@Enemy@N" and a missing name gives "@@N". If the
// second node gets 2, the third gets 3 and the nameless one 4, since one counter serves every base
// name.
TEST_F(NodeTest, FastUniqueNamesUseTheSharedCounter) {
	Node *parent = memnew(Node);
	Node *first = memnew(Node);
	first->set_name("Enemy");
	parent->add_child(first);
	Node *second = memnew(Node);
	second->set_name("Enemy");
	parent->add_child(second);
	Node *third = memnew(Node);
	third->set_name("Enemy");
	parent->add_child(third);
	Node *nameless = memnew(Node);
	parent->add_child(nameless);

	int n2 = generated_number(name_of(second), "@Enemy@");
	int n3 = generated_number(name_of(third), "@Enemy@");
	int n4 = generated_number(name_of(nameless), "@@");
	// The counter is shared beyond this test, so the starting number is not fixed and the checks
	// below compare differences. A name of another form gives -1 and stops the test here.
	ASSERT_GE(n2, 2) << name_of(second);
	EXPECT_EQ(n3, n2 + 1) << name_of(third);
	EXPECT_EQ(n4, n3 + 1) << name_of(nameless);
	EXPECT_EQ(name_of(first), "Enemy");

	// A rename into a sibling's name is made unique too.
	third->set_name("Enemy");
	// The node is compared with its siblings again on a rename, so it cannot take the name first
	// still holds.
	EXPECT_NE(name_of(third), "Enemy");
	memdelete(parent);
}

TEST_F(NodeTest, ReadableUniqueNamesFollowTheSeparatorAndCasingSettings) {
	// Creates the settings object only when none exists yet. The new object becomes the singleton
	// that the next line reads, so these two lines must stay in this order; own stays null
	// otherwise, and the delete at the end then does nothing.
	ProjectSettings *own = ProjectSettings::get_singleton() ? nullptr : new ProjectSettings();
	ProjectSettings *ps = ProjectSettings::get_singleton();
	// The rows show what the settings mean: separator 0 is none, 1 a space, 2 an underscore and 3
	// a dash; casing 0 keeps LogNode, 1 gives logNode and 2 gives log_node. A number counts on
	// only when it stands behind the chosen separator. With the underscore, Enemy_9 becomes
	// Enemy_10, but the 9 of Enemy9 belongs to the name and the result is Enemy9_2. Wave-099
	// becomes Wave-100.
	struct Case {
		int separator;
		int casing;
		std::vector<const char *> added; // "" adds a nameless LogNode
		std::vector<const char *> expected;
	} cases[] = {
		{ 0, 0, { "Enemy", "Enemy", "Enemy" }, { "Enemy", "Enemy2", "Enemy3" } },
		{ 2, 0, { "Enemy_9", "Enemy_9" }, { "Enemy_9", "Enemy_10" } },
		{ 2, 0, { "Enemy", "Enemy", "Enemy" }, { "Enemy", "Enemy_2", "Enemy_3" } },
		{ 3, 0, { "Wave-099", "Wave-099" }, { "Wave-099", "Wave-100" } },
		{ 1, 0, { "Enemy", "Enemy" }, { "Enemy", "Enemy 2" } },
		{ 0, 0, { "Enemy9", "Enemy9" }, { "Enemy9", "Enemy10" } },
		{ 2, 0, { "Enemy9", "Enemy9" }, { "Enemy9", "Enemy9_2" } },
		{ 0, 0, { "", "" }, { "LogNode", "LogNode2" } },
		{ 0, 1, { "" }, { "logNode" } },
		{ 0, 2, { "" }, { "log_node" } },
	};
	for (const Case &c : cases) {
		ps->set_setting("node/name_num_separator", c.separator);
		ps->set_setting("node/name_casing", c.casing);
		Node *parent = memnew(Node);
		std::vector<Node *> added;
		for (const char *name : c.added) {
			Node *n = memnew(LogNode);
			// An empty entry leaves the node nameless, so its name is made from its class. Calling
			// set_name with an empty string would be refused with an error.
			if (*name) {
				n->set_name(name);
			}
			// The second argument asks for readable names; without it a clash gets the "@Name@N"
			// form of the test above.
			parent->add_child(n, true);
			added.push_back(n);
		}
		for (size_t i = 0; i < added.size(); i++) {
			EXPECT_EQ(name_of(added[i]), c.expected[i]) << "separator " << c.separator << " case " << i;
		}
		memdelete(parent);
	}
	// The settings object may outlive this test, so both settings go back to 0, the values of the
	// first row.
	ps->set_setting("node/name_num_separator", 0);
	ps->set_setting("node/name_casing", 0);
	delete own;
}

// A refused call must change nothing, so the parents are checked after the error messages. The
// messages quote the failing condition, which tells which guard stopped the call.
TEST_F(NodeTest, AddChildRefusals) {
	build();
	Node *other = memnew(Node);
	ErrorCapture errors;
	R->add_child(nullptr);
	R->add_child(R);
	other->add_child(A); // A already has a parent
	ASSERT_EQ(errors.count(), 3u);
	EXPECT_EQ(errors.message(0), "Parameter ' p_child ' is null.");
	EXPECT_EQ(errors.message(1), "Condition ' p_child == this ' is true.");
	EXPECT_EQ(errors.message(2), "Condition ' p_child->data.parent ' is true.");
	EXPECT_EQ(A->get_parent(), R);

	// An ancestor would make a cycle; the root of a live tree would leave the tree without a root.
	errors.clear();
	A1->add_child(R);
	// The root has no parent, so the parent check of the earlier calls would let it through. It is
	// stopped because it belongs to a tree.
	other->add_child(root());
	ASSERT_EQ(errors.count(), 2u);
	EXPECT_EQ(errors.message(0), "Condition ' p_child->is_a_parent_of(this) ' is true.");
	EXPECT_EQ(errors.message(1), "Condition ' p_child->data.tree ' is true.");
	EXPECT_EQ(R->get_parent(), nullptr);
	EXPECT_EQ(root()->get_parent(), nullptr);

	errors.clear();
	// The parent looks the child up among its own children; A is a child of R, so the lookup gives
	// -1.
	other->remove_child(A);
	EXPECT_EQ(errors.message(), "Condition ' idx == -1 ' is true.");
	memdelete(other);
	memdelete(R);
}

TEST_F(NodeTest, GetNodeResolvesEveryPathForm) {
	build();
	root()->add_child(R);
	// Each row resolves a path from one node. "../../../.." from A1 passes A, R and the root and
	// then has nowhere to go, so it finds nothing. An absolute path must begin with the root's own
	// name, so /root/R works and /other/R does not.
	struct Case {
		const char *path;
		LogNode **from;
		const char *expected; // name, or nullptr for none
	} cases[] = {
		{ "A", &R, "A" },
		{ "A/A1", &R, "A1" },
		{ ".", &A, "A" },
		{ "./A1", &A, "A1" },
		{ "..", &A1, "A" },
		{ "../..", &A1, "R" },
		{ "../../B", &A1, "B" },
		{ "A/../B", &R, "B" },
		{ "A/A1:position:x", &R, "A1" }, // sub-names do not take part
		{ "/root", &A1, "root" },
		{ "/root/R/A/A1", &B, "A1" },
		{ "/root/./R", &B, "R" },
		{ "/other/R", &B, nullptr },
		{ "/other/root", &B, nullptr }, // a wrong first name is not retried on the next one
		{ "/other/root/R", &B, nullptr },
		{ "Missing", &R, nullptr },
		{ "A/Missing/A1", &R, nullptr },
		{ "../../../..", &A1, nullptr },
	};
	for (const Case &c : cases) {
		Node *from = *c.from;
		Node *found = from->get_node_or_null(NodePath(c.path));
		if (c.expected) {
			EXPECT_EQ(name_of(found), c.expected) << c.path;
			EXPECT_TRUE(from->has_node(NodePath(c.path))) << c.path;
		} else {
			// A missing node is a normal answer for get_node_or_null, while get_node returns null
			// too but reports an error. The text __null is what NULL turns into in the quoted
			// condition under GCC and Clang.
			EXPECT_EQ(found, nullptr) << c.path;
			ErrorCapture errors;
			EXPECT_EQ(from->get_node(NodePath(c.path)), nullptr);
			EXPECT_EQ(errors.message(), "Condition ' !node ' is true. returned: __null") << c.path;
		}
	}

	// An absolute path means nothing outside a tree.
	root()->remove_child(R);
	// Absolute paths start at the tree's root, which a detached node does not have, so the call
	// reports a failure. The relative path below still works, as it needs nothing but the nodes
	// themselves.
	ErrorCapture errors;
	EXPECT_EQ(R->get_node_or_null(NodePath("/root/R")), nullptr);
	EXPECT_EQ(errors.message(), "Method/Function Failed, returning: __null");
	EXPECT_EQ(name_of(R->get_node(NodePath("A/A1"))), "A1");
	memdelete(R);
}

TEST_F(NodeTest, PathsAndRelativePaths) {
	build();
	root()->add_child(R);
	EXPECT_EQ(to_std(String(A1->get_path())), "/root/R/A/A1");
	struct Case {
		LogNode **from, **to;
		const char *expected;
	} cases[] = {
		{ &A1, &A1, "." },
		{ &R, &A1, "A/A1" },
		{ &A1, &B, "../../B" },
		{ &A1, &R, "../.." },
		{ &B, &A, "../A" },
	};
	for (const Case &c : cases) {
		// The path climbs to the nearest common ancestor and then descends. From A1 to B that
		// ancestor is R: two steps up, then B, which gives "../../B". A node's path to itself is
		// ".".
		NodePath p = (*c.from)->get_path_to(*c.to);
		EXPECT_EQ(to_std(String(p)), c.expected);
		// Resolving the path from the same start must lead back to the target, so the text and the
		// lookup cannot drift apart.
		EXPECT_EQ((*c.from)->get_node(p), *c.to) << c.expected;
	}

	// The cached path follows renames.
	A->set_name("Renamed");
	// A1's path was already asked for above, so a value kept from before the rename of its parent
	// would still say A.
	EXPECT_EQ(to_std(String(A1->get_path())), "/root/R/Renamed/A1");

	// The stranger shares no ancestor with A1 and is in no tree, so both calls report an error and
	// hand back an empty path.
	Node *stranger = memnew(Node);
	ErrorCapture errors;
	EXPECT_TRUE(A1->get_path_to(stranger).is_empty());
	EXPECT_EQ(errors.message(), "Condition ' !common_parent ' is true. returned: NodePath()");
	errors.clear();
	EXPECT_TRUE(stranger->get_path().is_empty());
	EXPECT_EQ(errors.message(), "Condition ' !is_inside_tree() ' is true. returned: NodePath()");
	memdelete(stranger);
	memdelete(R);
}

// The path notification goes through the subtree from the top down, since a new name for R changes
// the path of every node below it. R is logged as Root2 because the name is stored before anyone
// is told.
TEST_F(NodeTest, RenamingSendsPathChangedToTheSubtreeAndEmitsRenamed) {
	build();
	root()->add_child(R);
	R->connect("renamed", B, "ping", varray(3));
	tree->connect("tree_changed", B, "ping", varray(4));
	log.clear();
	R->set_name("Root2");
	// "renamed" comes first, then the tree hears of the change.
	EXPECT_EQ(filter(log, { "path", "ping3", "ping4" }), (std::vector<std::string>{ "Root2:path", "A:path", "A1:path", "B:path", "B:ping3", "B:ping4" }));
	// The tree lives longer than B, so its connection to B is dropped before B is freed along with
	// R.
	tree->disconnect("tree_changed", B, "ping");
	memdelete(R);
}

TEST_F(NodeTest, MovingAndRemovingRenumberAndNotifyTheShiftedChildren) {
	// Notified are the children between the old and the new place, in their new order. Moving A
	// from 0 to 2 shifts B, C and A but not D. Position 4 among four children means the end, so B
	// lands at 3, and a move to the same place notifies nobody. Raising a child moves it to the
	// end; removing one shifts those behind it.
	struct Case {
		const char *op; // "move X n", "raise X", "remove X"
		std::vector<std::string> order;
		std::vector<std::string> moved;
	} cases[] = {
		{ "move A 2", { "B", "C", "A", "D" }, { "B:moved", "C:moved", "A:moved" } },
		{ "move D 0", { "D", "A", "B", "C" }, { "D:moved", "A:moved", "B:moved", "C:moved" } },
		{ "move B 4", { "A", "C", "D", "B" }, { "C:moved", "D:moved", "B:moved" } },
		{ "move B 1", { "A", "B", "C", "D" }, {} },
		{ "raise A", { "B", "C", "D", "A" }, { "B:moved", "C:moved", "D:moved", "A:moved" } },
		{ "remove B", { "A", "C", "D" }, { "C:moved", "D:moved" } },
	};
	for (const Case &c : cases) {
		LogNode *parent = LogNode::make("P");
		std::map<std::string, LogNode *> kids;
		for (const char *n : { "A", "B", "C", "D" }) {
			kids[n] = LogNode::make(n);
			parent->add_child(kids[n]);
		}
		log.clear();
		char verb[16], who[4];
		int pos = 0;
		// The widths 15 and 3 leave room for the terminating zero in the two buffers. "raise A"
		// and "remove B" carry no number, so pos keeps its 0 there and is not read.
		sscanf(c.op, "%15s %3s %d", verb, who, &pos);
		std::string v = verb;
		if (v == "move") {
			parent->move_child(kids[who], pos);
		} else if (v == "raise") {
			kids[who]->raise();
		} else {
			parent->remove_child(kids[who]);
			// A removed child is no longer freed by its parent, so it has to be deleted here.
			memdelete(kids[who]);
		}
		EXPECT_EQ(children_of(parent), c.order) << c.op;
		EXPECT_EQ(filter(log, { "moved" }), c.moved) << c.op;
		memdelete(parent);
	}

	LogNode *parent = LogNode::make("P");
	LogNode *a = LogNode::make("A");
	parent->add_child(a);
	ErrorCapture errors;
	// With one child, positions 0 and 1 are accepted, 1 meaning the end as in the "move B 4" row.
	// 2 is the first value out of range.
	parent->move_child(a, 2);
	parent->move_child(nullptr, 0);
	LogNode *stray = LogNode::make("S");
	parent->move_child(stray, 0);
	ASSERT_EQ(errors.count(), 3u);
	EXPECT_NE(errors.message(0).find("p_pos"), std::string::npos);
	EXPECT_EQ(errors.message(1), "Parameter ' p_child ' is null.");
	EXPECT_EQ(errors.message(2), "Condition ' p_child->data.parent != this ' is true.");
	memdelete(stray);
	memdelete(parent);
}

TEST_F(NodeTest, AddChildBelowNodeAndFinding) {
	build();
	LogNode *C = LogNode::make("C");
	R->add_child_below_node(A, C);
	EXPECT_EQ(children_of(R), (std::vector<std::string>{ "A", "C", "B" }));
	LogNode *D = LogNode::make("D");
	Node *stranger = memnew(Node);
	ErrorCapture errors;
	// The child is added first and moved afterwards. The stranger is not a child of R, so only the
	// move fails and D stays where it was added, at the end. The stranger has no name, hence the
	// two spaces in the message.
	R->add_child_below_node(stranger, D);
	EXPECT_EQ(errors.message(), "Cannot move under node  as D does not share a parent.");
	EXPECT_EQ(children_of(R), (std::vector<std::string>{ "A", "C", "B", "D" }));
	memdelete(stranger);

	// find_node skips unowned nodes unless told otherwise, and descends only when recursive.
	A1->set_owner(R);
	EXPECT_EQ(R->find_node("A*"), nullptr); // A has no owner, so A1 below it is not reached
	// The second argument makes the search recursive and the third limits it to owned nodes. "*"
	// also matches nothing at all, so "A*" finds A itself.
	EXPECT_EQ(name_of(R->find_node("A*", true, false)), "A");
	EXPECT_EQ(name_of(R->find_node("?1", true, false)), "A1");
	// A1 is a grandchild of R, so a search of the direct children alone misses it.
	EXPECT_EQ(R->find_node("?1", false, false), nullptr);
	A->set_owner(R);
	EXPECT_EQ(name_of(R->find_node("*1")), "A1");
	EXPECT_EQ(name_of(A1->find_parent("R*")), "R");
	EXPECT_EQ(A1->find_parent("Nope"), nullptr);
	memdelete(R);
}

TEST_F(NodeTest, GroupsJoinTheTreeRegistryOnlyInsideTheTree) {
	build();
	// Membership is kept in the node from the start, while the tree learns of it when the node
	// enters. The second argument marks the group as persistent; B's groups are added without it,
	// so B reports none.
	A1->add_to_group("enemies", true);
	B->add_to_group("enemies");
	B->add_to_group("loot");
	EXPECT_FALSE(tree->has_group("enemies"));
	EXPECT_TRUE(A1->is_in_group("enemies"));
	EXPECT_TRUE(A1->has_persistent_groups());
	EXPECT_FALSE(B->has_persistent_groups());

	root()->add_child(R);
	R->add_to_group("enemies"); // joins while inside
	List<Node *> members;
	tree->get_nodes_in_group("enemies", &members);
	std::vector<std::string> names;
	for (Node *n : members) {
		names.push_back(name_of(n));
	}
	// R joined last but is listed first, because the list follows the tree and not the order of
	// joining.
	EXPECT_EQ(names, (std::vector<std::string>{ "R", "A1", "B" })); // tree order

	Array groups = B->call("get_groups");
	ASSERT_EQ(groups.size(), 2);
	EXPECT_EQ(String(groups[0]), "enemies");
	EXPECT_EQ(String(groups[1]), "loot");

	ErrorCapture errors;
	// Neither an empty group name nor leaving a group the node never joined changes anything; both
	// are reported.
	B->add_to_group("");
	B->remove_from_group("never");
	ASSERT_EQ(errors.count(), 2u);
	EXPECT_EQ(errors.message(0), "Condition ' !p_identifier.operator String().length() ' is true.");
	EXPECT_EQ(errors.message(1), "Condition ' !data.grouped.has(p_identifier) ' is true.");

	B->remove_from_group("loot");
	EXPECT_FALSE(tree->has_group("loot")); // an empty group is dropped
	// R, A1 and B leave the registry together, and with its last member the group disappears from
	// the tree. The nodes remember it for the next entry.
	root()->remove_child(R);
	EXPECT_FALSE(tree->has_group("enemies"));
	EXPECT_TRUE(A1->is_in_group("enemies")); // membership stays with the node
	memdelete(R);
}

TEST_F(NodeTest, MovingASubtreeReordersItsGroupsInTreeOrder) {
	build();
	root()->add_child(R);
	A1->add_to_group("g");
	B->add_to_group("g");
	// Asking once before the move has the tree put the group in order. The second answer is then
	// right only if the move makes the tree sort the group again.
	Array before = tree->call("get_nodes_in_group", "g");
	R->move_child(B, 0); // B's subtree now comes before A's
	Array after = tree->call("get_nodes_in_group", "g");
	ASSERT_EQ(after.size(), 2);
	EXPECT_EQ(Object::cast_to<Node>(after[0]), B);
	EXPECT_EQ(Object::cast_to<Node>(after[1]), A1);
	// The first array is a snapshot: it still begins with A1 after the group has been reordered.
	EXPECT_EQ(Object::cast_to<Node>(before[0]), A1);
	memdelete(R);
}

TEST_F(NodeTest, OwnersMustBeAncestorsAndAreDroppedWhenTheyStopBeingOne) {
	build();
	A1->set_owner(R);
	B->set_owner(R);
	EXPECT_EQ(A1->get_owner(), R);
	ErrorCapture errors;
	// A node cannot own itself. The call fails, yet A1 has lost R as its owner, so a refused
	// set_owner is not without effect.
	A1->set_owner(A1);
	EXPECT_EQ(errors.message(), "Condition ' p_owner == this ' is true.");
	EXPECT_EQ(A1->get_owner(), nullptr); // the old owner is left first
	errors.clear();
	// B is a sibling of A, not one of its ancestors, so it cannot own A.
	A->set_owner(B);
	EXPECT_EQ(errors.message(), "Condition ' !owner_valid ' is true.");
	EXPECT_EQ(A->get_owner(), nullptr);

	A1->set_owner(R);
	A->set_owner(R);
	// The removal cuts A and A1 off from R, so R stops being an ancestor of either and both lose
	// it as owner. B stays below R and keeps it.
	R->remove_child(A);
	EXPECT_EQ(A->get_owner(), nullptr);
	EXPECT_EQ(A1->get_owner(), nullptr);
	EXPECT_EQ(B->get_owner(), R);
	memdelete(A);

	// Freeing the owner clears the owner of what it owned.
	LogNode *keep = LogNode::make("Keep");
	B->add_child(keep);
	keep->set_owner(B);
	B->remove_child(keep);
	EXPECT_EQ(keep->get_owner(), nullptr);
	memdelete(keep);
	memdelete(R);
}

// Children of the removed node that have an owner move up to its parent, at the end of the list
// and in their old order. A child without an owner, here Loose, stays with the removed node and is
// freed along with it.
TEST_F(NodeTest, RemoveAndSkipLiftsOwnedChildrenIntoTheParent) {
	build();
	LogNode *A2 = LogNode::make("A2");
	A->add_child(A2);
	A->set_owner(R);
	A1->set_owner(A);
	A2->set_owner(R);
	LogNode *unowned = LogNode::make("Loose");
	A->add_child(unowned);
	A->remove_and_skip();
	EXPECT_EQ(children_of(R), (std::vector<std::string>{ "B", "A1", "A2" }));
	EXPECT_EQ(A->get_parent(), nullptr);
	EXPECT_EQ(A1->get_owner(), R); // owned by the removed node: takes its owner
	EXPECT_EQ(A2->get_owner(), R);
	EXPECT_EQ(children_of(A), (std::vector<std::string>{ "Loose" }));
	memdelete(A);

	ErrorCapture errors;
	// R is not below anything, so there is no parent to hand its children to.
	R->remove_and_skip();
	EXPECT_EQ(errors.message(), "Condition ' !data.parent ' is true.");
	memdelete(R);
}

// Called on A from a handler while A's or R's children are walked, removing A
// and replacing it are refused before they move anything (remove_and_skip used
// to retry the refused removal forever; replace_by had moved A's connections).
TEST_F(NodeTest, RemoveAndSkipAndReplaceByDuringAChildWalkAreRefused) {
	// The guard that fires depends on who is walking. During A1's ready A itself is walking its
	// children; during B's enter it is R. A node may be replaced while it has no parent, so
	// replace_by tests for the parent first, which is why its message differs from that of
	// remove_and_skip.
	struct Case {
		const char *what;
		bool replace;
		int notification; // READY of A1 while A walks, ENTER_TREE of B while R walks
		const char *message;
	} cases[] = {
		{ "remove_and_skip, the node walks", false, Node::NOTIFICATION_READY, "Condition ' data.blocked > 0 ' is true." },
		{ "remove_and_skip, its parent walks", false, Node::NOTIFICATION_ENTER_TREE, "Condition ' data.parent->data.blocked > 0 ' is true." },
		{ "replace_by, the node walks", true, Node::NOTIFICATION_READY, "Condition ' data.blocked > 0 ' is true." },
		{ "replace_by, its parent walks", true, Node::NOTIFICATION_ENTER_TREE, "Condition ' data.parent && data.parent->data.blocked > 0 ' is true." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		build();
		A->set_owner(R);
		A1->set_owner(R);
		// A persistent connection to A is one that replace_by hands to the new node. Finding it
		// still on A at the end shows that the refusal came before anything was moved.
		B->connect("renamed", A, "ping", varray(5), Object::CONNECT_PERSIST);
		LogNode *other = LogNode::make("Other");
		// The caller is the node whose notification arrives during the wanted walk: A1 gets ready
		// while A walks, B gets enter while R walks.
		LogNode *caller = c.notification == Node::NOTIFICATION_READY ? A1 : B;
		bool called = false;
		caller->hook = [&](LogNode *, int p_what) {
			// The flag limits the attempt to the first matching notification, and the check after
			// add_child proves that the hook ran at all.
			if (p_what == c.notification && !called) {
				called = true;
				ErrorCapture errors;
				if (c.replace) {
					A->replace_by(other);
				} else {
					A->remove_and_skip();
				}
				EXPECT_EQ(errors.message(), c.message);
			}
		};
		root()->add_child(R);
		EXPECT_TRUE(called);
		caller->hook = nullptr;
		EXPECT_EQ(children_of(R), (std::vector<std::string>{ "A", "B" }));
		EXPECT_EQ(children_of(A), (std::vector<std::string>{ "A1" }));
		EXPECT_TRUE(B->is_connected("renamed", A, "ping"));
		EXPECT_EQ(other->get_parent(), nullptr);
		// The refused calls never gave this node a parent, so nothing else frees it.
		memdelete(other);
		memdelete(R);
	}
}

// The new node takes A's index, its children, its owner, its group, its stored value and the
// persistent connection aimed at it. The children keep their own owner R, since R is still above
// them.
TEST_F(NodeTest, ReplaceByTakesThePlaceChildrenOwnersAndPersistentConnections) {
	build();
	root()->add_child(R);
	A->set_owner(R);
	A1->set_owner(R);
	A->add_to_group("g", true);
	A->set_value(42);
	LogNode *listener = LogNode::make("L");
	R->add_child(listener);
	listener->connect("renamed", A, "ping", varray(5), Object::CONNECT_PERSIST);
	listener->connect("ready", A, "ping", varray(6)); // not persistent: stays with A

	LogNode *by = LogNode::make("New");
	// New takes index 0, so B and L keep their places behind it. A comes out without children or a
	// place below R, and it is deleted on its own.
	A->replace_by(by, true);
	EXPECT_EQ(children_of(R), (std::vector<std::string>{ "New", "B", "L" }));
	EXPECT_EQ(A1->get_parent(), by);
	EXPECT_EQ(A1->get_owner(), R);
	EXPECT_EQ(by->get_owner(), R);
	EXPECT_TRUE(by->is_in_group("g"));
	EXPECT_EQ(by->get_value(), 42);
	EXPECT_TRUE(listener->is_connected("renamed", by, "ping"));
	EXPECT_FALSE(listener->is_connected("renamed", A, "ping"));
	EXPECT_TRUE(listener->is_connected("ready", A, "ping"));
	EXPECT_EQ(A->get_child_count(), 0);
	memdelete(A);

	ErrorCapture errors;
	B->replace_by(nullptr);
	// The listener already hangs below R, and a node with a parent cannot be put in another place.
	B->replace_by(listener);
	ASSERT_EQ(errors.count(), 2u);
	EXPECT_EQ(errors.message(0), "Parameter ' p_node ' is null.");
	EXPECT_EQ(errors.message(1), "Condition ' p_node->data.parent ' is true.");
	memdelete(R);
}

TEST_F(NodeTest, DuplicateCopiesWhatItsFlagsSay) {
	// The three booleans say which parts the copy must have for the given flags. Properties such
	// as value and the pause mode come across in every row, even with no flags at all.
	struct Case {
		int flags;
		bool groups, signals, scripts;
	} cases[] = {
		{ 0, false, false, false },
		{ Node::DUPLICATE_GROUPS, true, false, false },
		{ Node::DUPLICATE_SIGNALS, false, true, false },
		{ Node::DUPLICATE_SCRIPTS, false, false, true },
		{ 15, true, true, true },
	};
	for (const Case &c : cases) {
		build();
		A->set_owner(R);
		A1->set_owner(R);
		B->set_owner(R);
		A->set_value(7);
		A->set_pause_mode(Node::PAUSE_MODE_PROCESS);
		A->add_to_group("g", true);
		A->set_meta("marker", Array());
		Array shared;
		shared.push_back(1);
		A->set_meta("list", shared);
		// A connection inside the subtree, and one to an outside target.
		A->connect("renamed", B, "ping", varray(), Object::CONNECT_PERSIST);
		// This node is not part of the duplicated subtree. The copied connection must lead to this
		// same node, while the one aimed at B must lead to the copy's own B.
		LogNode *outside = LogNode::make("Outside");
		A->connect("ready", outside, "ping", varray(), Object::CONNECT_PERSIST);
		std::vector<std::string> calls;
		attach_script(A, { "_ready" }, &calls);

		// The copy is a separate tree without a parent, so it is deleted on its own below.
		Node *copy = R->duplicate(c.flags);
		ASSERT_NE(copy, nullptr);
		Node *cA = copy->get_node(NodePath("A"));
		Node *cB = copy->get_node(NodePath("B"));
		ASSERT_NE(cA, nullptr);
		EXPECT_NE(copy->get_node_or_null(NodePath("A/A1")), nullptr);
		EXPECT_EQ(name_of(copy), "R");
		EXPECT_EQ(int(cA->get("value")), 7) << c.flags;
		EXPECT_EQ(cA->get_pause_mode(), Node::PAUSE_MODE_PROCESS);
		EXPECT_EQ(cA->get_owner(), nullptr); // owners are not copied
		EXPECT_EQ(cA->is_in_group("g"), c.groups) << c.flags;
		EXPECT_EQ(cA->is_connected("renamed", cB, "ping"), c.signals) << c.flags;
		EXPECT_EQ(cA->is_connected("ready", outside, "ping"), c.signals) << c.flags;
		// Had the target not been translated to the copy, the original B would hear from a node of
		// the duplicate.
		EXPECT_FALSE(cA->is_connected("renamed", B, "ping"));
		EXPECT_EQ(cA->get_script_instance() != nullptr, false); // a bare instance has no script resource to copy
		memdelete(copy);
		memdelete(outside);
		memdelete(R);
	}
}

TEST_F(NodeTest, ParentOwnedChildrenAreNotDuplicated) {
	// The class has no ZCLASS of its own, so it goes by LogNode's class name and the duplicate is
	// a plain LogNode.
	class WithPart : public LogNode {
	public:
		WithPart() {
			Node *part = memnew(Node);
			part->set_name("Part");
			add_child(part); // added during construction: owned by the parent
		}
	};
	// Construction and the step that ends it are called one after the other. Part is added before
	// that step and counts as owned by its parent; Extra is added after it and is an ordinary
	// child, which the duplicate must hold.
	WithPart *w = new WithPart;
	postinitialize_handler(w);
	LogNode *extra = LogNode::make("Extra");
	w->add_child(extra);
	Node *copy = w->duplicate();
	ASSERT_NE(copy, nullptr);
	// LogNode's constructor adds nothing, so only the added child comes across.
	EXPECT_EQ(copy->get_child_count(), 1);
	EXPECT_EQ(name_of(copy->get_child(0)), "Extra");
	memdelete(copy);
	memdelete(w);
}

TEST_F(NodeTest, CanProcessFollowsTheNearestModeWhilePaused) {
	// The child's own mode decides unless it is set to inherit; then the nearest ancestor with
	// another mode does. With A on process and A1 on inherit, A1 goes on while paused. When nobody
	// up to the root has chosen, a paused tree stops the node. Without a pause the modes do not
	// matter.
	struct Case {
		Node::PauseMode parent_mode, child_mode;
		bool paused, expected;
	} cases[] = {
		{ Node::PAUSE_MODE_INHERIT, Node::PAUSE_MODE_INHERIT, false, true },
		{ Node::PAUSE_MODE_STOP, Node::PAUSE_MODE_INHERIT, false, true },
		{ Node::PAUSE_MODE_INHERIT, Node::PAUSE_MODE_INHERIT, true, false },
		{ Node::PAUSE_MODE_PROCESS, Node::PAUSE_MODE_INHERIT, true, true },
		{ Node::PAUSE_MODE_STOP, Node::PAUSE_MODE_INHERIT, true, false },
		{ Node::PAUSE_MODE_PROCESS, Node::PAUSE_MODE_STOP, true, false },
		{ Node::PAUSE_MODE_STOP, Node::PAUSE_MODE_PROCESS, true, true },
	};
	for (const Case &c : cases) {
		build();
		root()->add_child(R);
		A->set_pause_mode(c.parent_mode);
		A1->set_pause_mode(c.child_mode);
		tree->set_pause(c.paused);
		EXPECT_EQ(A1->can_process(), c.expected) << c.parent_mode << " " << c.child_mode << " " << c.paused;
		// The mode set before entering the tree counts the same.
		root()->remove_child(R);
		root()->add_child(R);
		EXPECT_EQ(A1->can_process(), c.expected);
		// The tree is shared by all rows, so the pause is lifted before the next one is built.
		tree->set_pause(false);
		memdelete(R);
	}
	Node *outside = memnew(Node);
	ErrorCapture errors;
	// Outside a tree there is no pause state to ask for, so the answer is false together with an
	// error.
	EXPECT_FALSE(outside->can_process());
	EXPECT_EQ(errors.message(), "Condition ' !is_inside_tree() ' is true. returned: false");
	memdelete(outside);
}

TEST_F(NodeTest, PauseNotificationsReachTheWholeTree) {
	build();
	root()->add_child(R);
	log.clear();
	tree->set_pause(true);
	tree->set_pause(true); // no change, no notification
	// The notification runs from parent to child, and a single set of entries shows that the
	// repeated call sent nothing.
	EXPECT_EQ(filter(log, { "paused" }), (std::vector<std::string>{ "R:paused", "A:paused", "A1:paused", "B:paused" }));
	log.clear();
	tree->set_pause(false);
	EXPECT_EQ(filter(log, { "unpaused" }).size(), 4u);
	memdelete(R);
}

TEST_F(NodeTest, TreeOrderComparison) {
	build();
	root()->add_child(R);
	// A node is greater when it comes later in tree order. A1 is greater than its parent A, and B
	// is greater than A1 although B sits higher up, because A's whole subtree comes before B. A
	// node is not greater than itself.
	struct Case {
		LogNode **a, **b;
		bool greater;
	} cases[] = {
		{ &A1, &A, true },
		{ &A, &A1, false },
		{ &B, &A1, true },
		{ &A1, &B, false },
		{ &A1, &R, true },
		{ &R, &R, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ((*c.a)->is_greater_than(*c.b), c.greater) << name_of(*c.a) << " " << name_of(*c.b);
	}
	Node *outside = memnew(Node);
	ErrorCapture errors;
	// The order is defined by places in the tree, so a node outside it cannot be compared; the
	// result is false and an error.
	EXPECT_FALSE(A->is_greater_than(outside));
	EXPECT_EQ(errors.message(), "Condition ' !p_node->data.inside_tree ' is true. returned: false");
	memdelete(outside);
	memdelete(R);
}

TEST_F(NodeTest, ProcessSwitchesAreGroupsAndPriorityOutsideTheTreeIsOnlyStored) {
	build();
	A->set_process(true);
	A->set_physics_process_internal(true);
	A->set_process_priority(-3);
	// Switching processing on is the same as joining a group, which is why it works before the
	// node has entered a tree.
	EXPECT_TRUE(A->is_in_group("idle_process"));
	EXPECT_TRUE(A->is_in_group("physics_process_internal"));
	EXPECT_EQ(A->get_process_priority(), -3);
	EXPECT_TRUE(A->can_process_notification(Node::NOTIFICATION_PROCESS));
	EXPECT_FALSE(A->can_process_notification(Node::NOTIFICATION_PHYSICS_PROCESS));
	// Ready has no switch that could be off, so the answer is true.
	EXPECT_TRUE(A->can_process_notification(Node::NOTIFICATION_READY));
	A->set_process(false);
	EXPECT_FALSE(A->is_in_group("idle_process"));

	// Input switches join their viewport's groups once inside.
	A->set_process_input(true);
	// The group's name ends in the instance id of the viewport. Outside the tree the node has no
	// viewport, so it can join only on entry, and it leaves again on exit.
	EXPECT_FALSE(A->is_in_group("_vp_input" + itos(int64_t(root()->get_instance_id()))));
	root()->add_child(R);
	EXPECT_TRUE(A->is_in_group("_vp_input" + itos(int64_t(root()->get_instance_id()))));
	EXPECT_EQ(A->get_viewport(), root());
	root()->remove_child(R);
	EXPECT_FALSE(A->is_in_group("_vp_input" + itos(int64_t(root()->get_instance_id()))));
	memdelete(R);
}

TEST_F(NodeTest, ScriptCallbacksAndProcessingSwitchedOnByReady) {
	build();
	std::vector<std::string> calls;
	// A script that has _process and _physics_process gets both switched on without a call to
	// set_process. The set leaves out _input, so input processing stays off.
	attach_script(A, { "_enter_tree", "_ready", "_exit_tree", "_process", "_physics_process" }, &calls);
	root()->add_child(R);
	EXPECT_EQ(calls, (std::vector<std::string>{ "_enter_tree", "_ready" }));
	EXPECT_TRUE(A->is_processing());
	EXPECT_TRUE(A->is_physics_processing());
	EXPECT_FALSE(A->is_processing_input());
	calls.clear();
	// The physics step comes before the idle step, and each callback receives its own delta. 0.25
	// and 0.5 are exact in binary, so their text form is exact as well.
	frame(0.25f, 0.5f);
	EXPECT_EQ(calls, (std::vector<std::string>{ "_physics_process(0.25)", "_process(0.5)" }));
	calls.clear();
	root()->remove_child(R);
	EXPECT_EQ(calls, (std::vector<std::string>{ "_exit_tree" }));
	// Outside the tree there is no frame time to report, so the delta is 0.
	EXPECT_EQ(A->get_process_delta_time(), 0.0f);
	memdelete(R);
}

TEST_F(NodeTest, PrintTreeAndPrettyTree) {
	build();
	PrintCapture out;
	R->print_tree();
	// The plain form prints paths relative to the node it was called on, so R itself is ".".
	EXPECT_EQ(out.lines, (std::vector<std::string>{ ".", "A", "A/A1", "B" }));
	out.lines.clear();
	R->print_tree_pretty();
	// A column carries a bar as long as another sibling follows: B comes after A, so A1's line
	// keeps the bar, and the last child of a parent gets the corner.
	EXPECT_EQ(out.lines, (std::vector<std::string>{ " ┖╴R", "    ┠╴A", "    ┃  ┖╴A1", "    ┖╴B" }));
	memdelete(R);
}

TEST_F(NodeTest, PropagateCallAndNotification) {
	build();
	log.clear();
	// With true as the last argument a node is called before its children, with false after them.
	// The amounts 1 and 2 tell the two passes apart in the log.
	R->propagate_call("ping", args(1), true);
	R->propagate_call("ping", args(2), false);
	EXPECT_EQ(filter(log, { "ping1", "ping2" }),
			(std::vector<std::string>{ "R:ping1", "A:ping1", "A1:ping1", "B:ping1", "A1:ping2", "A:ping2", "B:ping2", "R:ping2" }));
	memdelete(R);
}

// A resource that can hold another resource next to a plain number. Its registered properties let
// a path step from one resource to the next and end at a value that is not a resource.
class Holder : public Resource {
	ZCLASS(Holder, Resource);

public:
	RES inner;
	int plain = 3;
	void set_inner(const RES &p_inner) { inner = p_inner; }
	RES get_inner() const { return inner; }
	void set_plain(int p_plain) { plain = p_plain; }
	int get_plain() const { return plain; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_inner", "inner"), &Holder::set_inner);
		ClassDB::bind_method(D_METHOD("get_inner"), &Holder::get_inner);
		ClassDB::bind_method(D_METHOD("set_plain", "plain"), &Holder::set_plain);
		ClassDB::bind_method(D_METHOD("get_plain"), &Holder::get_plain);
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "inner", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_inner", "get_inner");
		ADD_PROPERTY(PropertyInfo(Variant::INT, "plain"), "set_plain", "get_plain");
	}
};

// The first link of such a chain: a node whose held property leads into the resources.
class HoldingNode : public Node {
	ZCLASS(HoldingNode, Node);

public:
	RES held;
	void set_held(const RES &p_held) { held = p_held; }
	RES get_held() const { return held; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_held", "held"), &HoldingNode::set_held);
		ClassDB::bind_method(D_METHOD("get_held"), &HoldingNode::get_held);
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "held", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_held", "get_held");
	}
};

TEST_F(NodeTest, NodeAndResourceFollowTheSubNamesThroughResources) {
	build();
	HoldingNode *h = memnew(HoldingNode);
	h->set_name("H");
	A->add_child(h);
	Ref<Holder> outer, inner;
	outer.instance();
	inner.instance();
	outer->set_inner(inner);
	h->set_held(outer);
	// Sub-names are followed as long as they lead to a resource, but the last one is left over for
	// the caller. In "held:inner:plain" the steps reach outer and then inner, and ":plain"
	// remains. "held:inner" stops at outer and leaves ":inner", although inner is a resource too.
	// An unknown last name still gives the resource, but the has form answers false.
	struct Case {
		const char *path;
		Resource *res;
		const char *leftover;
		bool has;
	} cases[] = {
		{ "A/H:held:inner:plain", inner.ptr(), ":plain", true },
		{ "A/H:held:inner", outer.ptr(), ":inner", true },
		{ "A/H:held:plain", outer.ptr(), ":plain", true },
		{ "A/H:held:missing", outer.ptr(), ":missing", false },
		{ "A/H", nullptr, "", false }, // no property named: nothing to have
	};
	for (const Case &c : cases) {
		RES res;
		Vector<StringName> leftover;
		EXPECT_EQ(R->get_node_and_resource(NodePath(c.path), res, leftover), h) << c.path;
		EXPECT_EQ(res.ptr(), c.res) << c.path;
		// The leftover names are turned into a path without node names, so they can be compared as
		// text.
		EXPECT_EQ(to_std(String(NodePath(Vector<StringName>(), leftover, false))), c.leftover) << c.path;
		EXPECT_EQ(R->has_node_and_resource(NodePath(c.path)), c.has) << c.path;
	}
	// Scripts cannot pass references to fill in, so they get one array with the node, the resource
	// and the leftover path.
	Array script_form = R->call("get_node_and_resource", NodePath("A/H:held:inner:plain"));
	ASSERT_EQ(script_form.size(), 3);
	EXPECT_EQ(Object::cast_to<Node>(script_form[0]), h);
	EXPECT_EQ(String(NodePath(script_form[2])), ":plain");
	memdelete(R);
}

TEST_F(NodeTest, NetworkMasterAndRpcModes) {
	build();
	EXPECT_EQ(A1->get_network_master(), 1);
	// The master id goes down to the children by default, so A1 changes with R. Passing false for
	// A below keeps the change to A alone.
	R->set_network_master(5);
	EXPECT_EQ(A1->get_network_master(), 5);
	A->set_network_master(9, false);
	EXPECT_EQ(A->get_network_master(), 9);
	EXPECT_EQ(A1->get_network_master(), 5);

	A->rpc_config("fire", RPC_MODE_REMOTESYNC);
	A->rset_config("health", RPC_MODE_PUPPET);
	EXPECT_EQ(A->get_rpc_mode("fire"), RPC_MODE_REMOTESYNC);
	EXPECT_EQ(A->get_rset_mode("health"), RPC_MODE_PUPPET);
	// Modes for calls and for properties are kept apart, so "health" has no call mode even though
	// its property mode is set.
	EXPECT_EQ(A->get_rpc_mode("health"), RPC_MODE_DISABLED);
	A->call("rpc_config", "fire", 0);
	EXPECT_EQ(A->get_rpc_mode("fire"), RPC_MODE_DISABLED);
	memdelete(R);
}

// --- frees from inside the walks ---------------------------------------------------

struct FreeCase {
	// The label also becomes the test's name, so it has to stay unique and keep to letters and
	// spaces.
	const char *label;
	int when;                    // the notification on which the hook fires
	const char *actor;           // the node whose handler frees
	const char *victim;          // the node it frees
	std::vector<std::string> left; // children of R afterwards
};

// Named by its label, so the test's name stays the same from run to run.
void PrintTo(const FreeCase &p_case, std::ostream *p_out) {
	*p_out << p_case.label;
}

// Joins the node fixture with a FreeCase parameter, so each row of the table below runs as a test
// with a fresh tree.
class NodeFreeTest : public NodeTest, public ::testing::WithParamInterface<FreeCase> {};

// One handler frees a node in the middle of a walk. Afterwards the victim must be gone, its name
// must not turn up in the log again, and R's children must be the expected ones with correct
// indices.
TEST_P(NodeFreeTest, FreedNodesAreNeverVisitedAgain) {
	const FreeCase &c = GetParam();
	// R with children A, B, C, D; A has a child A1.
	R = LogNode::make("R");
	std::map<std::string, LogNode *> nodes;
	nodes["R"] = R;
	for (const char *n : { "A", "B", "C", "D" }) {
		nodes[n] = LogNode::make(n);
		R->add_child(nodes[n]);
	}
	nodes["A1"] = LogNode::make("A1");
	nodes["A"]->add_child(nodes["A1"]);
	ObjectID victim_id = nodes[c.victim]->get_instance_id();
	// The pointers in nodes may dangle once the victim and its subtree are gone, so later steps
	// look every node up by its id.
	std::map<std::string, ObjectID> ids;
	for (auto &E : nodes) {
		ids[E.first] = E.second->get_instance_id();
	}

	bool fired = false;
	nodes[c.actor]->hook = [&](LogNode *p_self, int p_what) {
		// A hook can see the same notification more than once, so the flag keeps the free to a
		// single time.
		if (p_what == c.when && !fired) {
			fired = true;
			Object *victim = ObjectDB::get_instance(victim_id);
			if (victim) {
				memdelete(victim);
			}
		}
	};
	// The path notification is sent to a detached tree; the other walks need R below the root.
	bool in_tree = c.when != Node::NOTIFICATION_PATH_CHANGED;
	if (in_tree) {
		root()->add_child(R);
	}
	if (c.when == Node::NOTIFICATION_EXIT_TREE) {
		root()->remove_child(R);
	} else if (c.when == Node::NOTIFICATION_PAUSED) {
		// Both changes of the pause state walk the tree, so the second one also passes over a list
		// from which a node has been freed.
		tree->set_pause(true);
		tree->set_pause(false);
	} else if (c.when == Node::NOTIFICATION_PATH_CHANGED) {
		R->set_name("R");
		R->propagate_notification(Node::NOTIFICATION_PATH_CHANGED);
	}
	ASSERT_TRUE(fired) << c.label;
	EXPECT_EQ(ObjectDB::get_instance(victim_id), nullptr) << c.label;

	// Nothing was told anything after it was freed.
	std::string victim = c.victim;
	// The unparented entry marks the point at which the victim leaves its parent for good; entries
	// before it are legitimate.
	bool freed = false;
	for (const std::string &e : log) {
		if (freed) {
			// The colon is part of the comparison, so a victim called A does not match entries of
			// A1.
			EXPECT_NE(e.substr(0, victim.size() + 1), victim + ":") << c.label << ": " << e;
		}
		if (e == victim + ":unparented") {
			freed = true;
		}
	}

	// In the row that frees the whole scene R itself is gone, and the pointer must not be used.
	if (ObjectDB::get_instance(ids["R"])) {
		EXPECT_EQ(children_of(R), c.left) << c.label;
		// Every remaining node ended up ready and in the tree.
		for (int i = 0; i < R->get_child_count(); i++) {
			EXPECT_EQ(R->get_child(i)->is_inside_tree(), in_tree && c.when != Node::NOTIFICATION_EXIT_TREE) << c.label;
		}
		Array children = R->call("get_children");
		EXPECT_EQ(children.size(), int(c.left.size()));
		// The hook refers to local variables of this test and has done its work, so the surviving
		// nodes lose it before the list is walked again.
		for (auto &E : ids) {
			if (LogNode *n = Object::cast_to<LogNode>(ObjectDB::get_instance(E.second))) {
				n->hook = nullptr;
			}
		}
		if (c.when == Node::NOTIFICATION_EXIT_TREE) {
			root()->add_child(R); // the list is still sound enough to enter again
			root()->remove_child(R);
		}
		memdelete(R);
	}
}

// The rows cover a victim ahead of the walk, behind it, at its current place and above it, for
// several kinds of walk. In the first row B's ready frees C, so the walk must go on from B to D.
INSTANTIATE_TEST_SUITE_P(Walks, NodeFreeTest,
		::testing::Values(
				FreeCase{ "later sibling in ready", Node::NOTIFICATION_READY, "B", "C", { "A", "B", "D" } },
				FreeCase{ "earlier sibling in ready", Node::NOTIFICATION_READY, "C", "A", { "B", "C", "D" } },
				FreeCase{ "itself in ready", Node::NOTIFICATION_READY, "B", "B", { "A", "C", "D" } },
				FreeCase{ "its parent in ready", Node::NOTIFICATION_READY, "A1", "A", { "B", "C", "D" } },
				FreeCase{ "the whole scene in ready", Node::NOTIFICATION_READY, "A1", "R", {} },
				FreeCase{ "later sibling in enter", Node::NOTIFICATION_ENTER_TREE, "A", "B", { "A", "C", "D" } },
				FreeCase{ "earlier sibling in enter", Node::NOTIFICATION_ENTER_TREE, "D", "B", { "A", "C", "D" } },
				FreeCase{ "itself in enter", Node::NOTIFICATION_ENTER_TREE, "C", "C", { "A", "B", "D" } },
				FreeCase{ "a sibling in exit", Node::NOTIFICATION_EXIT_TREE, "D", "A", { "B", "C", "D" } },
				FreeCase{ "itself in exit", Node::NOTIFICATION_EXIT_TREE, "B", "B", { "A", "C", "D" } },
				FreeCase{ "a sibling while pausing", Node::NOTIFICATION_PAUSED, "A", "C", { "A", "B", "D" } },
				FreeCase{ "a sibling during a propagated notification", Node::NOTIFICATION_PATH_CHANGED, "B", "D", { "A", "B", "C" } }),
		[](const ::testing::TestParamInfo<FreeCase> &p_info) {
			// Test names may hold only letters, digits and underscores, so "itself in exit"
			// becomes "itself_in_exit".
			std::string name;
			for (const char *c = p_info.param.label; *c; c++) {
				name += (*c == ' ') ? '_' : *c;
			}
			return name;
		});

TEST_F(NodeTest, AFreedNodeLeavesHolesThatTheWalkSkips) {
	// Sibling freed while the parent is blocked, then a structural change once the walk is over.
	build();
	LogNode *C = LogNode::make("C");
	R->add_child(C);
	// A gets its ready while R walks its children, so the list cannot be closed up at once. The
	// freed B leaves an empty slot that the public calls hide: the count falls from 3 to 2 and
	// index 1 gives C, although C still sits in the third slot.
	A->hook = [&](LogNode *p_self, int p_what) {
		if (p_what == Node::NOTIFICATION_READY) {
			EXPECT_EQ(R->get_child_count(), 3);
			memdelete(B);
			EXPECT_EQ(R->get_child_count(), 2); // a hole is not a child
			EXPECT_EQ(R->get_child(1), C);
			Array children = R->call("get_children");
			EXPECT_EQ(children.size(), 2);
		}
	};
	root()->add_child(R);
	EXPECT_EQ(children_of(R), (std::vector<std::string>{ "A", "C" }));
	// The list is closed up when the walk is over. C moves from index 2 to 1 and is told so once.
	EXPECT_EQ(filter(log, { "moved" }), (std::vector<std::string>{ "C:moved" }));
	A->hook = nullptr;
	// A new child lands directly behind C, which shows that no empty slot is left in between.
	R->add_child(LogNode::make("D"));
	EXPECT_EQ(children_of(R), (std::vector<std::string>{ "A", "C", "D" }));
	memdelete(R);
}

TEST_F(NodeTest, QueueFreeWaitsForTheEndOfTheFrame) {
	build();
	root()->add_child(R);
	// The id is taken while A is alive, because after the frame the pointer can no longer be
	// asked.
	ObjectID a = A->get_instance_id();
	A->queue_delete();
	A->queue_delete(); // twice: destroyed once
	EXPECT_TRUE(A->is_queued_for_deletion());
	EXPECT_NE(ObjectDB::get_instance(a), nullptr);
	// The queued node survives until a frame has run; the delete is carried out during it, not by
	// queue_delete itself.
	frame();
	EXPECT_EQ(ObjectDB::get_instance(a), nullptr);
	EXPECT_EQ(children_of(R), (std::vector<std::string>{ "B" }));

	// Outside the tree, the process-wide tree takes it.
	Node *loose = memnew(Node);
	ObjectID l = loose->get_instance_id();
	// This node never entered a tree, so it has none of its own to queue in, yet the same frame
	// call must free it.
	loose->queue_delete();
	frame();
	EXPECT_EQ(ObjectDB::get_instance(l), nullptr);
	memdelete(R);
}

} // namespace
