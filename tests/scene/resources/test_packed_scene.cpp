// Packed scenes: packing a live tree keeps only what differs from defaults and
// from instanced scenes, instancing rebuilds it with every edit state, the
// "_bundled" form round-trips, and a state whose indices or counts lie is
// refused with its check before any node is made.
#include "scene/resources/packed_scene.h"

#include "tests/scene/resources/scene_resource_fixture.h"
#include "tests/variant_same.h"

#include <algorithm>
#include <map>

using namespace scene_resource_test;

namespace {

// Builds on the fixture's loader, saver and scratch directory with two ways to get a scene:
// packing a live tree, or writing the integer tables by hand. The second way lets a test put any
// number in any place of a record.
class PackedSceneTest : public SceneResourceFixture {
protected:
	// A failed pack is recorded as a test failure but does not end the test, because EXPECT_EQ
	// cannot stop the caller from a helper; the scene is returned either way. The tree is only
	// read here, so the caller still has to free p_root.
	Ref<PackedScene> pack(Node *p_root) {
		Ref<PackedScene> scene;
		scene.instance();
		EXPECT_EQ(scene->pack(p_root), OK);
		return scene;
	}

	// The caller owns the returned node until it is added to a parent. A root made this way is
	// handed to a TreeGuard, which then frees the children with it.
	static PropsNode *props(const char *p_name) {
		PropsNode *n = memnew(PropsNode);
		n->set_name(p_name);
		return n;
	}

	// The table of a hand-made state: one root record and one child record.
	static Dictionary two_node_bundle() {
		// The push order fixes the indices used by the records below: 0 Root, 1 Node, 2 Child, 3
		// editor_description, 4 g. A name added anywhere but at the end shifts the numbers in both
		// records and in the tests that patch them.
		PoolStringArray names;
		names.push_back("Root");
		names.push_back("Node");
		names.push_back("Child");
		names.push_back("editor_description"); // a property name
		names.push_back("g");
		PoolIntArray nodes;
		// parent, owner, type, name, instance, P, (name, value)..., G, group...
		int root[] = { -1, -1, 1, 0, -1, 0, 0 };
		// Read in the order above: parent record 0, owner record 0, type 1 (Node), name 2 (Child),
		// no instance, one property with name 3 and value 0, one group with name 4. The root takes
		// 7 integers, so this record covers positions 7 to 16 of the joined array.
		int kid[] = { 0, 0, 1, 2, -1, 1, 3, 0, 1, 4 };
		for (int v : root) {
			nodes.push_back(v);
		}
		for (int v : kid) {
			nodes.push_back(v);
		}
		// A single value, so 0 is the one valid value index; the tests of bad indices rely on a
		// table size of 1.
		Array variants;
		variants.push_back("note");
		Dictionary d;
		d["names"] = names;
		d["variants"] = variants;
		d["node_count"] = 2;
		d["nodes"] = nodes;
		d["conn_count"] = 0;
		d["conns"] = PoolIntArray();
		d["version"] = 2;
		return d;
	}
};

// The names of a record's stored properties.
std::vector<std::string> stored(const SceneState *p_state, int p_node) {
	// Names come back in the order of the record, so a comparison with a fixed list checks the
	// order as well as the contents.
	std::vector<std::string> out;
	for (int i = 0; i < p_state->get_node_property_count(p_node); i++) {
		out.push_back(to_std(p_state->get_node_property_name(p_node, i)));
	}
	return out;
}

// Writes a record as name@parent path:type. The root has no parent path, giving "Root@:PropsNode",
// and a node made by an instanced or base scene has no type of its own, giving "Think@.:".
std::vector<std::string> names_of(const SceneState *p_state) {
	std::vector<std::string> out;
	for (int i = 0; i < p_state->get_node_count(); i++) {
		out.push_back(to_std(p_state->get_node_name(i)) + "@" + to_std(p_state->get_node_path(i, true)) + ":" + to_std(p_state->get_node_type(i)));
	}
	return out;
}

// Covers both directions in one tree: which records, properties, groups and connections survive
// packing, then whether an instance built from them behaves like the source.
TEST_F(PackedSceneTest, PackingKeepsWhatDiffersAndInstancingRebuildsIt) {
	PropsNode *root = props("Root");
	Timer *timer = memnew(Timer);
	timer->set_name("Timer");
	Node *plain = memnew(Node);
	plain->set_name("Plain");
	PropsNode *leaf = props("Leaf");
	root->add_child(timer);
	root->add_child(plain);
	plain->add_child(leaf);
	// Owners are set after the nodes are in the tree, when root is already an ancestor of each of
	// them. Ownership decides what is packed, so a node that is merely a child gets no record.
	timer->set_owner(root);
	plain->set_owner(root);
	leaf->set_owner(root);
	Node *unowned = memnew(Node); // not saved: no owner
	unowned->set_name("Unowned");
	root->add_child(unowned);

	root->set("p_int", 5);
	root->set("p_string", ""); // the class default: not stored
	timer->set_wait_time(2.5);
	leaf->set("p_vector2", Vector2(1, 2));
	leaf->add_to_group("saved", true);
	leaf->add_to_group("transient", false);
	// The bound "b" follows the emitted value when the signal fires, so it lands in the second
	// argument of hit().
	root->connect("fired", leaf, "hit", varray(Variant("b")), Object::CONNECT_PERSIST);
	root->connect("pinged", leaf, "hit"); // not persistent: not stored
	// One guard is enough: the unowned node is skipped by packing but is still a child of root, so
	// it is freed with the rest.
	TreeGuard guard(root);

	Ref<PackedScene> scene = pack(root);
	Ref<SceneState> state = scene->get_state();
	EXPECT_EQ(names_of(state.ptr()), (std::vector<std::string>{ "Root@:PropsNode", "Timer@.:Timer", "Plain@.:Node", "Leaf@./Plain:PropsNode" }));
	EXPECT_EQ(stored(state.ptr(), 0), (std::vector<std::string>{ "p_int" }));
	EXPECT_EQ(stored(state.ptr(), 1), (std::vector<std::string>{ "wait_time" }));
	EXPECT_EQ(stored(state.ptr(), 2), (std::vector<std::string>{}));
	EXPECT_EQ(stored(state.ptr(), 3), (std::vector<std::string>{ "p_vector2" }));
	EXPECT_EQ(state->get_node_groups(3), (Vector<StringName>{ "saved" }));
	EXPECT_EQ(state->get_node_owner_path(0), NodePath());
	EXPECT_EQ(state->get_node_owner_path(3), NodePath("."));
	EXPECT_EQ(state->get_node_index(3), -1); // placed by this scene: no index
	ASSERT_EQ(state->get_connection_count(), 1);
	EXPECT_EQ(state->get_connection_signal(0), StringName("fired"));
	EXPECT_EQ(state->get_connection_source(0), NodePath("."));
	// Simplified before the comparison, so the test does not depend on how the stored path spells
	// its way through the root.
	EXPECT_EQ(state->get_connection_target(0).simplified(), NodePath("Plain/Leaf"));
	EXPECT_TRUE(variant_same(state->get_connection_binds(0), array_of("b")));

	Node *copy = scene->instance();
	ASSERT_NE(copy, nullptr);
	TreeGuard copy_guard(copy);
	EXPECT_EQ(copy->get("p_int"), Variant(5));
	// Timer and Plain; the source root has a third child, Unowned, which has no record to be
	// rebuilt from.
	EXPECT_EQ(copy->get_child_count(), 2);
	Node *copy_leaf = copy->get_node_or_null(NodePath("Plain/Leaf"));
	ASSERT_NE(copy_leaf, nullptr);
	EXPECT_EQ(copy_leaf->get_owner(), copy);
	EXPECT_EQ(copy_leaf->get("p_vector2"), Variant(Vector2(1, 2)));
	EXPECT_TRUE(copy_leaf->is_in_group("saved"));
	EXPECT_FALSE(copy_leaf->is_in_group("transient"));
	EXPECT_EQ(Object::cast_to<Timer>(copy->get_node(NodePath("Timer")))->get_wait_time(), 2.5);
	copy->emit_signal("fired", 1);
	// The emitted 1 fills a, the bind fills b, and c keeps its empty default, which hit() writes
	// as "-".
	EXPECT_EQ(Object::cast_to<PropsNode>(copy_leaf)->calls, (std::vector<std::string>{ "1|b|-" }));
	copy->emit_signal("pinged");
	// Still one call: "pinged" was connected without the persist flag, so the copy has no such
	// connection and emitting it reaches nothing.
	EXPECT_EQ(Object::cast_to<PropsNode>(copy_leaf)->calls.size(), 1u);
}

// Only the subtree under Root is packed, so the target has no record for the connection to point
// at and a path from the root has to stand in for it.
TEST_F(PackedSceneTest, ConnectionToANodeOutsideThePackedTreeIsStoredByPath) {
	Node *world = memnew(Node);
	world->set_name("World");
	PropsNode *root = props("Root");
	PropsNode *outside = props("Outside");
	world->add_child(root);
	world->add_child(outside);
	// The guard holds World, not Root, since World owns both branches.
	TreeGuard guard(world);
	root->connect("fired", outside, "hit", Vector<Variant>(), Object::CONNECT_PERSIST);

	Ref<PackedScene> scene = pack(root);
	Ref<SceneState> state = scene->get_state();
	ASSERT_EQ(state->get_connection_count(), 1);
	EXPECT_EQ(state->get_connection_target(0), NodePath("../Outside"));

	// Instanced where that path leads nowhere, the connection is left out.
	Node *copy = scene->instance();
	ASSERT_NE(copy, nullptr);
	TreeGuard copy_guard(copy);
	EXPECT_EQ(connection_count(copy, "fired"), 0);
}

} // namespace

namespace {

// The bundle with one integer of the node records replaced.
Dictionary with_node_int(Dictionary p_bundle, int p_at, int p_value) {
	// A deep copy is needed because a Dictionary is shared by reference: without it, a patch made
	// for one case would show up in the base that the later cases start from.
	Dictionary d = p_bundle.duplicate(true);
	PoolIntArray nodes = d["nodes"];
	nodes.set(p_at, p_value);
	// The array was taken out into a local and changed there, so it has to be put back under its
	// key for the change to reach the dictionary.
	d["nodes"] = nodes;
	return d;
}

// Also adds keys the bundle does not have yet, as "base_scene" in the bad index cases. Calls can
// be nested to change two keys that must agree, such as "conn_count" and "conns".
Dictionary with_key(Dictionary p_bundle, const char *p_key, const Variant &p_value) {
	Dictionary d = p_bundle.duplicate(true);
	d[p_key] = p_value;
	return d;
}

PoolIntArray ints(std::initializer_list<int> p_values) {
	PoolIntArray a;
	for (int v : p_values) {
		a.push_back(v);
	}
	return a;
}

TEST_F(PackedSceneTest, TheStoredDictionaryRoundTrips) {
	Ref<SceneState> state;
	state.instance();
	state->set_bundled_scene(two_node_bundle());
	ASSERT_EQ(state->get_node_count(), 2);
	EXPECT_EQ(state->get_node_name(1), StringName("Child"));
	EXPECT_EQ(state->get_node_groups(1), (Vector<StringName>{ "g" }));
	EXPECT_TRUE(variant_same(state->get_bundled_scene(), [] {
		// The state writes out two keys the hand-made form leaves out, as empty arrays. Apart from
		// them, what was read in must come back unchanged.
		Dictionary d = two_node_bundle();
		d["node_paths"] = Array();
		d["editable_instances"] = Array();
		return d;
	}()));

	Node *root = state->instance(SceneState::GEN_EDIT_STATE_DISABLED);
	ASSERT_NE(root, nullptr);
	TreeGuard guard(root);
	// Child is found under Root because its parent field is 0, and its owner is root because its
	// owner field is 0 too.
	Node *kid = root->get_node_or_null(NodePath("Child"));
	ASSERT_NE(kid, nullptr);
	EXPECT_EQ(kid->get_owner(), root);
	EXPECT_TRUE(kid->is_in_group("g"));

	// Without a version the form is read as version 1; version 3 is refused and the state kept.
	Dictionary old = two_node_bundle();
	old.erase("version");
	Ref<SceneState> v1;
	v1.instance();
	v1->set_bundled_scene(old);
	EXPECT_EQ(v1->get_node_count(), 2);
	ErrorCapture errors;
	state->set_bundled_scene(with_key(two_node_bundle(), "version", 3));
	EXPECT_TRUE(errors.has("Method/Function Failed."));
	EXPECT_EQ(state->get_node_count(), 2);
}

// The index is kept plus one in the 14 bits above the 18 bits of the name, so 0 up there means no
// index. The largest value 14 bits hold is 16383, which stands for index 16382; index 16383 would
// need 16384 and is dropped.
TEST_F(PackedSceneTest, SiblingIndexSharesTheNameWord) {
	struct Case {
		int index;
		int stored_high; // the bits above the 18 of the name index
		int read_back;
	};
	const Case cases[] = {
		{ -1, 0, -1 },
		{ 0, 1, 0 },
		{ 9000, 9001, 9000 }, // sets the sign bit of the stored word
		{ 16382, 16383, 16382 },
		{ 16383, 0, -1 }, // too large: not stored
		{ 40000, 0, -1 },
	};
	for (const Case &c : cases) {
		Ref<SceneState> state;
		state.instance();
		int name = state->add_name("N");
		state->add_node(-1, -1, state->add_name("Node"), name, -1, c.index);
		Dictionary d = state->get_bundled_scene();
		PoolIntArray nodes = d["nodes"];
		// Position 3 of the first record is its name word. The cast to unsigned matters for 9000:
		// 9001 shifted up by 18 sets the top bit, and shifting the negative int back down would
		// fill in ones and not give 9001.
		EXPECT_EQ(int(uint32_t(nodes[3]) >> 18), c.stored_high) << c.index;
		EXPECT_EQ(nodes[3] & 0x3FFFF, name) << c.index;
		Ref<SceneState> back;
		back.instance();
		back->set_bundled_scene(d);
		EXPECT_EQ(back->get_node_index(0), c.read_back) << c.index;
	}
}

// A bundle whose counts the arrays do not hold is refused before anything is
// allocated for it, and the state stays as it was.
TEST_F(PackedSceneTest, CountsThatTheArraysDoNotHoldAreRefused) {
	// Each case breaks one count or array length and names the check that has to catch it. The
	// messages quote the source of the conditions, so rewording a check in the loader means
	// changing it here as well.
	struct Case {
		const char *label;
		Dictionary bundle;
		const char *message;
	};
	// The base holds 17 node integers, and 17 / 7 allows the 2 records it claims. Position 12 is
	// the child's property count, with 4 integers after it, enough for 2 pairs; position 15 is its
	// group count, with 1 integer after it.
	Dictionary base = two_node_bundle();
	// The truncated case keeps 15 integers, so 15 / 7 still allows 2 records and the first check
	// passes; reading then runs out where the child's group count should be. In the bind case the
	// sixth integer is the bind count, with nothing left behind it.
	const Case cases[] = {
		{ "missing key", [&] { Dictionary d = base.duplicate(); d.erase("nodes"); return d; }(), "Condition ' !p_dictionary.has(\"nodes\") ' is true." },
		{ "huge node count", with_key(base, "node_count", 1000000000), "node_count > snodes.size() / 7" },
		{ "negative node count", with_key(base, "node_count", -1), "node_count < 0" },
		{ "huge property count", with_node_int(base, 12, 1 << 30), "count > (size - idx) / 2" },
		{ "negative property count", with_node_int(base, 12, -5), "count < 0" },
		{ "huge group count", with_node_int(base, 15, 0x7fffffff), "count > size - idx" },
		{ "truncated records", with_key(base, "nodes", ints({ -1, -1, 1, 0, -1, 0, 0, 0, 0, 1, 2, -1, 1, 3, 0 })), "!_next_int(r, size, idx, count)" },
		{ "huge connection count", with_key(base, "conn_count", 1 << 29), "conn_count > sconns.size() / 6" },
		{ "huge bind count", with_key(with_key(base, "conn_count", 1), "conns", ints({ 0, 1, 0, 0, 2, 1000000 })), "count > size - idx" },
	};
	for (const Case &c : cases) {
		Ref<SceneState> state;
		state.instance();
		// Loads a good bundle first, so that a refusal which had already cleared or partly
		// overwritten the state would show in the node count and name below.
		state->set_bundled_scene(base);
		ErrorCapture errors;
		state->set_bundled_scene(c.bundle);
		EXPECT_TRUE(errors.has(c.message)) << c.label << ": " << errors.message();
		EXPECT_EQ(state->get_node_count(), 2) << c.label;
		EXPECT_EQ(state->get_node_name(1), StringName("Child")) << c.label;
	}
}

// Indices that point outside their tables, or at a later record for a parent
// or owner, are refused with the failed check and no node is made.
TEST_F(PackedSceneTest, BadIndicesAreRefusedBeforeAnyNodeIsMade) {
	struct Case {
		const char *label;
		Dictionary bundle;
		const char *message;
	};
	// These bundles keep their counts and lengths consistent, unlike those of the previous test,
	// so the indices are what fails, and the failure is reported by instance().
	Dictionary base = two_node_bundle();
	const int KID = 7; // the second record starts here
	// Offsets from KID follow the record layout: 0 parent, 1 owner, 6 property name, 7 property
	// value, 9 group. In a connection the second integer is the target and the third the signal. A
	// parent or owner must be an earlier record, so for record 1 the value 1 is refused although
	// it lies inside the table of 2.
	const Case cases[] = {
		{ "root name", with_node_int(base, 3, 99), "Index n.name=99 out of size (sname_count=5)" },
		{ "root type", with_node_int(base, 2, 50), "Index n.type=50 out of size (sname_count=5)" },
		{ "parent past the records", with_node_int(base, KID + 0, 7), "Index n.parent &FLAG_MASK=7 out of size (nc=2)" },
		{ "parent is the record itself", with_node_int(base, KID + 0, 1), "Condition ' n.parent >= i ' is true." },
		{ "root parent is a record", with_node_int(base, 0, 0), "Condition ' n.parent >= i ' is true." },
		{ "parent path past the table", with_node_int(base, KID + 0, SceneState::FLAG_PATH_ID | 3), "Index n.parent &FLAG_MASK=3 out of size (node_path_count=0)" },
		{ "parent with stray bits", with_node_int(base, KID + 0, 1 << 26), "Condition ' has_stray_bits(n.parent) ' is true." },
		{ "owner is a later record", with_node_int(base, KID + 1, 1), "Condition ' n.owner >= i ' is true." },
		{ "owner past the records", with_node_int(base, KID + 1, 9), "Index n.owner &FLAG_MASK=9 out of size (nc=2)" },
		{ "property name", with_node_int(base, KID + 6, 40), "Index nprops[j].name=40 out of size (sname_count=5)" },
		{ "property value", with_node_int(base, KID + 7, 5), "Index nprops[j].value=5 out of size (prop_count=1)" },
		{ "group", with_node_int(base, KID + 9, 77), "Index n.groups[j]=77 out of size (sname_count=5)" },
		{ "instance", with_node_int(base, 4, 3), "Index n.instance &FLAG_MASK=3 out of size (prop_count=1)" },
		{ "base scene", with_key(base, "base_scene", 4), "Index base_scene_idx=4 out of size (prop_count=1)" },
		{ "connection end", with_key(with_key(base, "conn_count", 1), "conns", ints({ 0, 5, 0, 0, 2, 0 })), "Index c.to &FLAG_MASK=5 out of size (nc=2)" },
		{ "connection bind", with_key(with_key(base, "conn_count", 1), "conns", ints({ 0, 1, 0, 0, 2, 1, 8 })), "Index c.binds[j]=8 out of size (prop_count=1)" },
		{ "connection signal", with_key(with_key(base, "conn_count", 1), "conns", ints({ 0, 1, 12, 0, 2, 0 })), "Index c.signal=12 out of size (sname_count=5)" },
	};
	for (const Case &c : cases) {
		Ref<SceneState> state;
		state.instance();
		state->set_bundled_scene(c.bundle);
		// Capturing starts after the bundle is set, so the expected message has to come from
		// instance() itself.
		ErrorCapture errors;
		// Taken once the state exists, so any difference afterwards is a node or other object left
		// behind by the refused call.
		int before = ObjectDB::get_object_count();
		EXPECT_EQ(state->instance(SceneState::GEN_EDIT_STATE_DISABLED), nullptr) << c.label;
		EXPECT_TRUE(errors.has(c.message)) << c.label << ": " << errors.message();
		EXPECT_EQ(ObjectDB::get_object_count(), before) << c.label;
		// The queries stay inside the tables too.
		for (int i = 0; i < state->get_node_count(); i++) {
			// The results are not looked at. The calls have to return without reading past a
			// table, for the same indices that instance() has just refused.
			state->get_node_path(i);
			state->get_node_path(i, true);
			state->get_node_owner_path(i);
			state->get_node_instance(i);
			state->get_node_groups(i);
			for (int j = 0; j < state->get_node_property_count(i); j++) {
				state->get_node_property_value(i, j);
			}
		}
		for (int i = 0; i < state->get_connection_count(); i++) {
			state->get_connection_source(i);
			state->get_connection_target(i);
			state->get_connection_binds(i);
		}
	}
}

} // namespace

namespace {

// Root "Root" (Node) with one child of the given type, from text.
Ref<PackedScene> scene_with_child_type(const char *p_type) {
	Ref<PackedScene> scene;
	scene.instance();
	Ref<SceneState> state = scene->get_state();
	int node_type = state->add_name("Node"); // 0
	int root = state->add_node(-1, -1, node_type, state->add_name("Root"), -1, -1);
	// The type gets a statement of its own after "Root" was added, which holds it at name index 2.
	// That is the number the report about a disabled class prints, so adding a name earlier would
	// change the expected text.
	int odd_type = state->add_name(p_type); // 2
	int odd = state->add_node(root, 0, odd_type, state->add_name("Odd"), -1, -1);
	// A grandchild below the odd node shows what becomes of descendants: dropped along with a
	// missing class, kept when a plain node takes its parent's place.
	state->add_node(odd, 0, node_type, state->add_name("Below"), -1, -1);
	return scene;
}

TEST_F(PackedSceneTest, ClassesThatAreNotNodes) {
	// Not registered: reported, left out, and what hangs below it is dropped.
	{
		PrintCapture printed;
		Node *root = scene_with_child_type("NoSuchClass")->instance();
		ASSERT_NE(root, nullptr);
		TreeGuard guard(root);
		EXPECT_TRUE(printed.has("Class is disabled for: 2")) << printed.lines.size();
		EXPECT_TRUE(printed.has("name: NoSuchClass"));
		EXPECT_EQ(root->get_child_count(), 0);
	}
	// A resource class: never built as a node; a plain node stands in for it.
	{
		ErrorCapture errors;
		// Counted before the scene is built. The scene is a temporary that is gone at the end of
		// the next statement, so the 3 extra objects at the end are Root, Odd and Below, with no
		// PlainResource among them.
		int resources_before = ObjectDB::get_object_count();
		Node *root = scene_with_child_type("PlainResource")->instance();
		ASSERT_NE(root, nullptr);
		TreeGuard guard(root);
		EXPECT_TRUE(errors.has("Warning node of type PlainResource does not exist."));
		Node *odd = root->get_node_or_null(NodePath("Odd"));
		ASSERT_NE(odd, nullptr);
		EXPECT_EQ(odd->get_class(), "Node");
		EXPECT_NE(root->get_node_or_null(NodePath("Odd/Below")), nullptr);
		EXPECT_EQ(ObjectDB::get_object_count(), resources_before + 3);
	}
	// A root that cannot be made: no tree at all.
	{
		Ref<PackedScene> scene;
		scene.instance();
		Ref<SceneState> state = scene->get_state();
		state->add_node(-1, -1, state->add_name("NoSuchClass"), state->add_name("Root"), -1, -1);
		ErrorCapture errors;
		// A missing child can be left out, but without a root there is nothing to attach the rest
		// to, so the result is null.
		EXPECT_EQ(scene->instance(), nullptr);
		EXPECT_TRUE(errors.has("Can't create the root node"));
	}
}

TEST_F(PackedSceneTest, TwoSiblingsOfOneNameStayUnique) {
	Ref<PackedScene> scene;
	scene.instance();
	Ref<SceneState> state = scene->get_state();
	int type = state->add_name("Node");
	int root = state->add_node(-1, -1, type, state->add_name("Root"), -1, -1);
	// Both records use the same name index, so the clash is already in the table and has to be
	// settled while the children are added: the first keeps the name and the second gets another.
	int twin = state->add_name("Twin");
	state->add_node(root, 0, type, twin, -1, -1);
	state->add_node(root, 0, type, twin, -1, -1);
	Node *r = scene->instance();
	ASSERT_NE(r, nullptr);
	TreeGuard guard(r);
	ASSERT_EQ(r->get_child_count(), 2);
	EXPECT_EQ(r->get_child(0)->get_name(), StringName("Twin"));
	EXPECT_NE(r->get_child(1)->get_name(), StringName("Twin"));
}

TEST_F(PackedSceneTest, LocalToSceneResourcesAreCopiedOncePerInstance) {
	Ref<PropsResource> res;
	res.instance();
	// Set before packing and instancing: this flag is what makes instancing copy the resource
	// where it would otherwise hand out the same one.
	res->set_local_to_scene(true);
	res->set("p_int", 4);
	PropsNode *root = props("Root");
	PropsNode *kid = props("Kid");
	root->add_child(kid);
	kid->set_owner(root);
	// The same reference goes into two nodes, which lets the test tell one copy per instance from
	// one copy per property.
	root->set("p_object", res);
	kid->set("p_object", res);
	TreeGuard guard(root);
	Ref<PackedScene> scene = pack(root);

	Node *a = scene->instance();
	Node *b = scene->instance();
	TreeGuard ga(a);
	TreeGuard gb(b);
	Ref<Resource> a_root = a->get("p_object");
	Ref<Resource> a_kid = a->get_child(0)->get("p_object");
	Ref<Resource> b_root = b->get("p_object");
	ASSERT_TRUE(a_root.is_valid());
	EXPECT_EQ(a_root, a_kid); // shared inside one instance
	EXPECT_NE(a_root, res);
	EXPECT_NE(a_root, b_root); // a copy per instance
	EXPECT_EQ(a_root->get("p_int"), Variant(4));
	// The copy points back to the root of the instance it was made for, which is how two copies of
	// one resource can be told apart.
	EXPECT_EQ(a_root->get_local_scene(), a);
	EXPECT_EQ(b_root->get_local_scene(), b);

	// For the main edited scene the resource itself is configured.
	Node *main = scene->get_state()->instance(SceneState::GEN_EDIT_STATE_MAIN);
	TreeGuard gm(main);
	// Here no copy is made, so the node holds the very resource that was packed, and its local
	// scene now points at the edited tree.
	EXPECT_EQ(Ref<Resource>(main->get("p_object")), res);
	EXPECT_EQ(res->get_local_scene(), main);
}

TEST_F(PackedSceneTest, PlaceholdersInstanceLaterOrAtOnce) {
	Ref<PackedScene> scene = load_scene("res://level.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *level = scene->instance();
	TreeGuard guard(level);
	Node *later = level->get_node(NodePath("Later"));
	// The node stands in for the sub-scene without loading its children, hence the child count of
	// 0.
	ASSERT_TRUE(Object::cast_to<InstancePlaceholder>(later));
	EXPECT_EQ(later->get_child_count(), 0);

	// Packed again, it stays a placeholder.
	Ref<PackedScene> again = pack(level);
	int idx = again->get_state()->find_node_by_path(NodePath("Later"));
	bool found = false;
	for (int i = 0; i < again->get_state()->get_node_count(); i++) {
		if (again->get_state()->get_node_name(i) == StringName("Later")) {
			found = true;
			EXPECT_TRUE(again->get_state()->is_node_instance_placeholder(i));
			EXPECT_EQ(again->get_state()->get_node_instance_placeholder(i), "res://weapon.tscn");
		}
	}
	EXPECT_TRUE(found);
	EXPECT_EQ(idx, -1); // the path cache is filled only when instancing for editing

	// The switch is static and applies to all states, so it is turned back off straight after the
	// one call, before any assertion could end the test and leave it on for the tests that follow.
	SceneState::set_disable_placeholders(true);
	Node *eager = scene->instance();
	SceneState::set_disable_placeholders(false);
	TreeGuard eager_guard(eager);
	Node *weapon = eager->get_node(NodePath("Later"));
	EXPECT_FALSE(Object::cast_to<InstancePlaceholder>(weapon));
	// The real sub-scene was built, yet the node still carries the mark that it was saved as a
	// placeholder.
	EXPECT_TRUE(weapon->get_scene_instance_load_placeholder());
	EXPECT_NE(weapon->get_node_or_null(NodePath("Muzzle")), nullptr);
}

TEST_F(PackedSceneTest, ASceneThatInstancesItselfIsRefused) {
	Ref<PackedScene> scene;
	scene.instance();
	Ref<SceneState> state = scene->get_state();
	// Storing the scene among its own values closes a reference cycle, scene to state to value to
	// scene, which counting alone can never free. The clear() at the end breaks it.
	int self = state->add_value(scene);
	int root = state->add_node(-1, -1, state->add_name("Node"), state->add_name("Root"), -1, -1);
	// Each instancing of the scene meets this record and instances the scene again, until the
	// depth limit refuses. That failure has to travel back through all the levels, so the
	// outermost call returns null as well.
	state->add_node(root, 0, SceneState::TYPE_INSTANCE_ONLY, state->add_name("Again"), self, -1);
	ErrorCapture errors;
	int before = ObjectDB::get_object_count();
	EXPECT_EQ(scene->instance(), nullptr);
	EXPECT_TRUE(errors.has("instance_depth >= MAX_INSTANCE_DEPTH"));
	EXPECT_EQ(ObjectDB::get_object_count(), before); // what was made half way is freed
	state->clear(); // the scene holds itself
}

TEST_F(PackedSceneTest, EditStatesBelongToEditors) {
	Ref<PackedScene> scene = load_scene("res://weapon.tscn");
	ErrorCapture errors;
	// PackedScene refuses an edit state here; the tests that need one call instance() on the
	// SceneState.
	EXPECT_EQ(scene->instance(PackedScene::GEN_EDIT_STATE_INSTANCE), nullptr);
	EXPECT_TRUE(errors.has("Condition ' p_edit_state != GEN_EDIT_STATE_DISABLED ' is true. returned: __null"));
}

// Instanced for editing, the sub-scenes remember their states, and packing the
// tree again stores only what this scene changed in them.
TEST_F(PackedSceneTest, PackingAgainstInstanceStatesStoresOnlyChanges) {
	Ref<PackedScene> scene = load_scene("res://level.tscn");
	Node *level = scene->get_state()->instance(SceneState::GEN_EDIT_STATE_MAIN);
	ASSERT_NE(level, nullptr);
	TreeGuard guard(level);
	Node *enemy = level->get_node(NodePath("Enemy"));
	// This remembered state is what packing compares against. Without it the values coming from
	// enemy.tscn could not be told from the ones set in the level.
	ASSERT_TRUE(enemy->get_scene_instance_state().is_valid());

	// Back to the instanced scene's value, within the rounding of text files: unchanged.
	level->get_node(NodePath("Enemy2/Think"))->set("wait_time", 0.2500001);
	enemy->set("p_string", "grunt"); // as the instanced scene has it
	Ref<PackedScene> repacked = pack(level);
	Ref<SceneState> state = repacked->get_state();

	std::map<std::string, int> by_path;
	for (int i = 0; i < state->get_node_count(); i++) {
		// Keys are simplified so that records can be looked up as "Enemy2/Gun" without a leading
		// "./".
		by_path[to_std(state->get_node_path(i).simplified())] = i;
	}
	ASSERT_TRUE(by_path.count("Enemy"));
	int e = by_path["Enemy"];
	EXPECT_EQ(state->get_node_type(e), StringName()); // made by its scene
	EXPECT_EQ(state->get_node_instance(e)->get_path(), "res://enemy.tscn");
	// p_string was set to the value the instanced scene already has, so it is not a change and
	// p_int is left as the one override.
	EXPECT_EQ(stored(state.ptr(), e), (std::vector<std::string>{ "p_int" }));
	EXPECT_FALSE(by_path.count("Enemy/Think")); // not editable
	EXPECT_FALSE(by_path.count("Enemy2/Think")); // editable, but unchanged
	ASSERT_TRUE(by_path.count("Enemy2/Gun"));
	EXPECT_EQ(state->get_editable_instances(), (Vector<NodePath>{ NodePath("Enemy2") }));

	// The connection inside enemy.tscn is that scene's; the one out of Enemy2/Gun is this scene's.
	int from_gun = 0;
	int inside_enemy = 0;
	for (int i = 0; i < state->get_connection_count(); i++) {
		NodePath source = state->get_connection_source(i).simplified();
		// The comparison adds 1 or 0, so these are counts of matching connections.
		from_gun += source == NodePath("Enemy2/Gun");
		inside_enemy += source == NodePath("Enemy/Think") || source == NodePath("Enemy2/Think");
	}
	EXPECT_EQ(from_gun, 1);
	EXPECT_EQ(inside_enemy, 0);
	EXPECT_EQ(state->get_connection_count(), 3);

	// And it instances to the same tree.
	Node *copy = repacked->instance();
	ASSERT_NE(copy, nullptr);
	TreeGuard copy_guard(copy);
	// The source tree held 0.2500001, which packing took as unchanged and did not store, so the
	// copy shows exactly 0.25.
	EXPECT_EQ(copy->get_node(NodePath("Enemy2/Think"))->get("wait_time"), Variant(0.25));
	EXPECT_EQ(copy->get_node(NodePath("Enemy"))->get("p_string"), Variant("grunt"));
	EXPECT_EQ(copy->get_node(NodePath("Enemy"))->get("p_int"), Variant(1));
}

TEST_F(PackedSceneTest, AnInheritedSceneAppliesItsChangesToTheBase) {
	Ref<PackedScene> scene = load_scene("res://inherited.tscn");
	ASSERT_TRUE(scene.is_valid());
	Ref<SceneState> state = scene->get_state();
	Dictionary bundle = state->get_bundled_scene();
	ASSERT_TRUE(bundle.has("base_scene"));
	// The root record has no type because the base scene makes the node; the record carries the
	// instance and the changes to lay over it.
	EXPECT_EQ(state->get_node_type(0), StringName());
	EXPECT_EQ(state->get_node_instance(0)->get_path(), "res://enemy.tscn");

	Node *elite = scene->instance();
	ASSERT_NE(elite, nullptr);
	TreeGuard guard(elite);
	EXPECT_EQ(elite->get_name(), StringName("Elite"));
	EXPECT_EQ(elite->get_filename(), "res://inherited.tscn");
	EXPECT_EQ(elite->get("p_string"), Variant("elite"));
	EXPECT_EQ(elite->get("p_float"), Variant(1.5)); // from the base
	std::vector<std::string> kids;
	for (int i = 0; i < elite->get_child_count(); i++) {
		kids.push_back(to_std(elite->get_child(i)->get_name()));
	}
	// Think and Gun come from the base. Shield is added by the inheriting scene and still lands
	// between them, thanks to its stored sibling index.
	EXPECT_EQ(kids, (std::vector<std::string>{ "Think", "Shield", "Gun" }));
	// The wait time has float precision: 0.1 rounded to float and widened again is about
	// 0.1000000015, which does not equal the double 0.1.
	EXPECT_EQ(elite->get_node(NodePath("Think"))->get("wait_time"), Variant(double(0.1f)));
	EXPECT_EQ(elite->get_node(NodePath("Shield"))->get_owner(), elite);
	EXPECT_TRUE(elite->is_in_group("enemies"));

	// Instanced for editing and packed again: the same few changes.
	Node *edited = state->instance(SceneState::GEN_EDIT_STATE_MAIN);
	TreeGuard edited_guard(edited);
	// A root built from a base scene keeps that base as its inherited state, and packing compares
	// the root and the base's children with it.
	ASSERT_TRUE(edited->get_scene_inherited_state().is_valid());
	Ref<PackedScene> repacked = pack(edited);
	Ref<SceneState> rs = repacked->get_state();
	EXPECT_TRUE(rs->get_bundled_scene().has("base_scene"));
	// Gun has no record since nothing in it changed. Elite and Think have no type, being made by
	// the base, while Shield names its type because this scene creates it.
	EXPECT_EQ(names_of(rs.ptr()), (std::vector<std::string>{ "Elite@:", "Think@.:", "Shield@.:Node" }));
	EXPECT_EQ(stored(rs.ptr(), 1), (std::vector<std::string>{ "wait_time" }));
	// Shield sits among children of the base, so its position has to be stored; a node whose
	// siblings all come from the same scene reads -1, as in the first test.
	EXPECT_EQ(rs->get_node_index(2), 1);
	EXPECT_EQ(rs->get_connection_count(), 0); // the base scene makes its own
}

} // namespace
