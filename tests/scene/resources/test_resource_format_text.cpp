// The text resource format: the hand-written scenes and resources of files/
// load and instance as an editor meant them; saving then loading gives the same
// scene and resource back; malformed files fail with the error and the line;
// names, keys and paths that need quoting survive; dependencies are listed and
// renamed; files from outside the game attach no scripts.
#include "scene/resources/resource_format_text.h"

#include "core/io/resource_importer.h"
#include "core/script_language.h"
#include "tests/scene/resources/scene_resource_fixture.h"
#include "tests/variant_same.h"

using namespace scene_resource_test;

namespace {

class TextFormatTest : public SceneResourceFixture {};

// The path passes through u() because some node names are not ASCII, such as Spawns/Größe. A path
// that leads nowhere gives null, which several tests assert against before they use the node.
Node *child(Node *p_node, const char *p_path) {
	return p_node->get_node_or_null(NodePath(u(p_path)));
}

// Direct children in tree order, so a comparison with this list checks sibling positions as well
// as names.
std::vector<std::string> child_names(Node *p_node) {
	std::vector<std::string> names;
	for (int i = 0; i < p_node->get_child_count(); i++) {
		names.push_back(to_std(p_node->get_child(i)->get_name()));
	}
	return names;
}

TEST_F(TextFormatTest, HandWrittenLevelLoadsWithEverySection) {
	// Starts as a failure, so the OK expected below must have been written by the loader.
	Error err = FAILED;
	Ref<PackedScene> scene = load_scene("res://level.tscn", &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(scene.is_valid());
	EXPECT_EQ(scene->get_path(), "res://level.tscn");
	ASSERT_TRUE(scene->can_instance());

	Node *level = scene->instance();
	ASSERT_NE(level, nullptr);
	// A failed ASSERT returns from the test at once, so the tree is handed to the guard before any
	// further assertion.
	TreeGuard guard(level);
	EXPECT_EQ(level->get_filename(), "res://level.tscn");
	EXPECT_EQ(to_std(level->get_name()), "Level");
	EXPECT_EQ(child_names(level), (std::vector<std::string>{ "Spawns", "Clock", "Enemy", "Enemy2", "Later" }));

	// Every value type as written.
	EXPECT_EQ(level->get("p_bool"), Variant(true));
	EXPECT_EQ(level->get("p_int"), Variant(-42));
	EXPECT_EQ(level->get("p_float"), Variant(0.125));
	// After the C++ escapes are resolved, the expected value holds one real line break, two plain
	// quotes and a single backslash.
	EXPECT_EQ(level->get("p_string"), Variant(u("multi\nline \"quoted\" \\ back")));
	EXPECT_EQ(level->get("p_vector2"), Variant(Vector2(1, -2)));
	EXPECT_EQ(level->get("p_rect2"), Variant(Rect2(0, 0, 640, 480)));
	EXPECT_EQ(level->get("p_vector3"), Variant(Vector3(1, 2, 3)));
	// The six numbers are the x axis (1, 0), the y axis (0, 1) and the origin (10, 20): no
	// rotation, only a move.
	EXPECT_EQ(level->get("p_transform2d"), Variant(Transform2D(1, 0, 0, 1, 10, 20)));
	EXPECT_EQ(level->get("p_plane"), Variant(Plane(0, 1, 0, 5)));
	EXPECT_EQ(level->get("p_quat"), Variant(Quat(0, 0, 0, 1)));
	EXPECT_EQ(level->get("p_aabb"), Variant(AABB(Vector3(-1, -1, -1), Vector3(2, 2, 2))));
	EXPECT_EQ(level->get("p_basis"), Variant(Basis()));
	EXPECT_EQ(level->get("p_transform"), Variant(Transform(Basis(), Vector3(4, 5, 6))));
	EXPECT_EQ(level->get("p_color"), Variant(Color(1, 0.5, 0.25, 1)));
	EXPECT_EQ(level->get("p_nodepath"), Variant(NodePath(u("Spawns/Größe"))));
	Dictionary dict = level->get("p_dictionary");
	EXPECT_EQ(dict["hp"], Variant(100));
	// The dictionary mixes key types: "hp" is a string and 2 is an integer, so the reader must not
	// turn number keys into text.
	EXPECT_EQ(Array(dict[2]).size(), 2);
	PoolStringArray strings = level->get("p_poolstringarray");
	ASSERT_EQ(strings.size(), 3);
	EXPECT_EQ(strings[2], u("ü"));
	// 255 is the largest value a byte holds and 65536 needs more than 16 bits, so a reader that
	// narrows or sign-extends the elements fails here.
	EXPECT_EQ(PoolByteArray(level->get("p_poolbytearray"))[2], 255);
	EXPECT_EQ(PoolIntArray(level->get("p_poolintarray"))[2], 65536);
	EXPECT_EQ(PoolRealArray(level->get("p_poolrealarray"))[1], -1.25f);
	EXPECT_EQ(PoolVector2Array(level->get("p_poolvector2array"))[1], Vector2(2, 3));
	EXPECT_EQ(PoolVector3Array(level->get("p_poolvector3array")).size(), 1);
	EXPECT_EQ(PoolColorArray(level->get("p_poolcolorarray"))[0], Color(1, 0, 0, 1));

	// The external resource by a relative path, and one sub-resource shared by two places.
	Ref<PropsResource> stats = level->get("p_object");
	ASSERT_TRUE(stats.is_valid());
	EXPECT_EQ(stats->get_path(), "res://stats.tres");
	EXPECT_EQ(stats->get("p_int"), Variant(10));
	Node *grosse = child(level, "Spawns/Größe");
	ASSERT_NE(grosse, nullptr);
	Ref<Resource> shared = grosse->get("p_object");
	ASSERT_TRUE(shared.is_valid());
	EXPECT_EQ(shared->get("p_string"), Variant("shared"));
	// Object variants compare by identity, so this holds only if the array element is the very
	// object held by Größe, not a second one with equal values.
	EXPECT_EQ(Array(level->get("p_array"))[3], Variant(shared));
	// A sub-resource's path is the path of its file, then "::" and its id, here 1.
	EXPECT_EQ(shared->get_path(), "res://level.tscn::1");

	// Awkward names, groups with spaces and non-ASCII text.
	EXPECT_NE(child(level, "Spawns/back\\slash [x]; y=z"), nullptr);
	EXPECT_TRUE(grosse->is_in_group("spawn points"));
	EXPECT_TRUE(grosse->is_in_group(u("名前")));
	// The owner decides which scene a node is saved with, so a node declared in this file must
	// belong to the level's root.
	EXPECT_EQ(grosse->get_owner(), level);

	// Nested instanced scenes: the instance's own values, then this scene's changes.
	Node *enemy = child(level, "Enemy");
	Node *enemy2 = child(level, "Enemy2");
	ASSERT_NE(enemy, nullptr);
	ASSERT_NE(enemy2, nullptr);
	EXPECT_EQ(enemy->get_filename(), "res://enemy.tscn");
	EXPECT_EQ(enemy->get("p_int"), Variant(1));
	EXPECT_EQ(enemy->get("p_string"), Variant("grunt"));
	// Both enemies come from one scene. Enemy keeps "grunt" and a wait_time of 0.25 while Enemy2
	// reads "boss" and 5.0, so a change made to one instance must not reach the other through
	// shared state.
	EXPECT_EQ(enemy2->get("p_string"), Variant("boss"));
	EXPECT_TRUE(enemy->is_in_group("enemies"));
	EXPECT_EQ(enemy->get_owner(), level);
	EXPECT_EQ(child(enemy, "Think")->get_owner(), enemy); // the sub-scene keeps its own nodes
	EXPECT_EQ(child(enemy, "Think")->get("wait_time"), Variant(0.25));
	EXPECT_EQ(child(enemy2, "Think")->get("wait_time"), Variant(5.0));
	Node *gun = child(enemy2, "Gun");
	ASSERT_NE(gun, nullptr);
	// Gun is an instance inside an instance: its filename names its own scene, not the one of
	// Enemy2 around it.
	EXPECT_EQ(gun->get_filename(), "res://weapon.tscn");
	EXPECT_EQ(gun->get("p_int"), Variant(9));
	EXPECT_NE(child(gun, "Muzzle"), nullptr);
	EXPECT_TRUE(gun->is_in_group("items"));
	// The mark for editable children is kept by the level per instance, so setting it for Enemy2
	// must leave Enemy, from the same scene, unmarked.
	EXPECT_TRUE(level->is_editable_instance(enemy2));
	EXPECT_FALSE(level->is_editable_instance(enemy));

	// The placeholder keeps its scene for later.
	InstancePlaceholder *later = Object::cast_to<InstancePlaceholder>(child(level, "Later"));
	ASSERT_NE(later, nullptr);
	EXPECT_EQ(later->get_instance_path(), "res://weapon.tscn");
	EXPECT_TRUE(later->get_scene_instance_load_placeholder());

	// Connections: binds, the deferred flag, one inside an instance, one out of it.
	PropsNode *level_props = Object::cast_to<PropsNode>(level);
	PropsNode *grosse_props = Object::cast_to<PropsNode>(grosse);
	level->emit_signal("fired", 1);
	// The signal's own argument comes first and the binds follow: 1, then "bound" and 2. The
	// recorded line has three slots, and a missing argument shows as "-".
	EXPECT_EQ(grosse_props->calls, (std::vector<std::string>{ "1|bound|2" }));
	Object::cast_to<PropsNode>(gun)->emit_signal("pinged");
	// This connection starts inside the nested instance and ends at the level's root. Neither the
	// signal nor the connection supplies an argument, hence three dashes.
	EXPECT_EQ(level_props->calls, (std::vector<std::string>{ "-|-|-" }));
	child(level, "Clock")->emit_signal("timeout");
	// The call waits in the message queue, so the count is still 1 from the ping above. It becomes
	// 2 only once the queue is flushed by hand.
	EXPECT_EQ(level_props->calls.size(), 1u); // deferred
	MessageQueue::get_singleton()->flush();
	EXPECT_EQ(level_props->calls.size(), 2u);
	child(enemy, "Think")->emit_signal("timeout");
	EXPECT_EQ(Object::cast_to<PropsNode>(enemy)->calls, (std::vector<std::string>{ "think|-|-" }));
	List<Object::Connection> conns;
	child(level, "Clock")->get_signal_connection_list("timeout", &conns);
	ASSERT_EQ(conns.size(), 1);
	// Deferred is 1 and persist is 2, so the value is 3, the number that the save test looks for
	// as flags=3 in the text.
	EXPECT_EQ(conns.front()->get().flags, uint32_t(Object::CONNECT_DEFERRED | Object::CONNECT_PERSIST));
}

} // namespace

namespace {

// Declared ahead because the two functions call each other: the writer hands each object inside a
// value to describe_resource, which describes that object's properties through describe_value
// again. The default depth can stand on this declaration alone.
std::string describe_value(const Variant &p_value, int p_depth = 0);

// A resource of a file of its own by its path; a sub-resource by its class and
// stored properties, so two files with the same content describe alike.
String describe_resource(void *p_depth, const REF &p_ref) {
	// The callback has one untyped pointer for its caller's use, and the nesting depth travels in
	// it as a plain integer. It is never dereferenced.
	RES res = p_ref;
	if (res.is_null()) {
		return "null";
	}
	if (res->get_path() != "" && res->get_path().find("::") == -1) {
		return "Ext(" + res->get_path() + ")";
	}
	int depth = int(intptr_t(p_depth));
	// Stops the recursion for resources that refer back to themselves. Depths 0 to 4 are written
	// out and depth 5 becomes "Sub(...)", so a difference nested deeper than that goes unseen.
	if (depth > 4) {
		return "Sub(...)";
	}
	String out = "Sub(" + res->get_class();
	List<PropertyInfo> plist;
	res->get_property_list(&plist);
	for (const PropertyInfo &pi : plist) {
		// Properties without the storage flag are not saved, so they say nothing about a round
		// trip. The path is left out because it differs between a file and its copy.
		if ((pi.usage & PROPERTY_USAGE_STORAGE) && pi.name != "resource_path") {
			// describe_value returns UTF-8 bytes, which have to be decoded again or text such as
			// "ü" would be garbled when it is nested.
			out += " " + pi.name + "=" + String::utf8(describe_value(res->get(pi.name), depth + 1).c_str());
		}
	}
	return out + ")";
}

// A resource by its class and stored properties, wherever it lives.
String describe_contents(const RES &p_res) {
	// The resource itself is spelled out even when it has a file of its own. Through
	// describe_resource, stats.tres and copy.tres would come out as two different Ext(...) strings
	// and never match. The argument is used without a null check, so callers assert validity
	// first.
	String out = p_res->get_class();
	List<PropertyInfo> plist;
	p_res->get_property_list(&plist);
	for (const PropertyInfo &pi : plist) {
		if ((pi.usage & PROPERTY_USAGE_STORAGE) && pi.name != "resource_path") {
			// Values start at depth 1 because the resource described here already counts as level
			// 0.
			out += " " + pi.name + "=" + String::utf8(describe_value(p_res->get(pi.name), 1).c_str());
		}
	}
	return out;
}

std::string describe_value(const Variant &p_value, int p_depth) {
	String text;
	VariantWriter::write_to_string(p_value, text, describe_resource, (void *)intptr_t(p_depth));
	return to_std(text);
}

// Flattens a packed scene into lines of text: one per node with its properties indented below it,
// then the connections, then the editable paths. Two scenes are then compared as lists, in which
// order counts, and a failed comparison shows the line that differs.
std::vector<std::string> describe(const Ref<SceneState> &p_state) {
	std::vector<std::string> out;
	for (int i = 0; i < p_state->get_node_count(); i++) {
		std::string line = to_std(p_state->get_node_name(i)) + " type=" + to_std(p_state->get_node_type(i)) +
				" parent=" + to_std(p_state->get_node_path(i, true)) + " owner=" + to_std(p_state->get_node_owner_path(i)) +
				" index=" + std::to_string(p_state->get_node_index(i)) + " placeholder=" + to_std(p_state->get_node_instance_placeholder(i));
		// An instanced scene is described by its path alone, so what is inside that scene does not
		// take part in the comparison.
		Ref<PackedScene> instance = p_state->get_node_instance(i);
		line += " instance=" + (instance.is_valid() ? to_std(instance->get_path()) : std::string());
		Vector<StringName> groups = p_state->get_node_groups(i);
		for (int g = 0; g < groups.size(); g++) {
			line += " group:" + to_std(groups[g]);
		}
		out.push_back(line);
		for (int j = 0; j < p_state->get_node_property_count(i); j++) {
			out.push_back("  " + to_std(p_state->get_node_property_name(i, j)) + " = " + describe_value(p_state->get_node_property_value(i, j)));
		}
	}
	for (int i = 0; i < p_state->get_connection_count(); i++) {
		// Source and target are simplified first, so two spellings of the same path, such as one
		// with a redundant "..", describe alike.
		out.push_back("connection " + to_std(p_state->get_connection_source(i).simplified()) + " " + to_std(p_state->get_connection_signal(i)) +
				" " + to_std(p_state->get_connection_target(i).simplified()) + " " + to_std(p_state->get_connection_method(i)) +
				" flags=" + std::to_string(p_state->get_connection_flags(i)) + " binds=" + describe_value(p_state->get_connection_binds(i)));
	}
	Vector<NodePath> editable = p_state->get_editable_instances();
	for (int i = 0; i < editable.size(); i++) {
		out.push_back("editable " + to_std(editable[i]));
	}
	return out;
}

TEST_F(TextFormatTest, SavingThenLoadingGivesTheSameScene) {
	Ref<PackedScene> level = load_scene("res://level.tscn");
	ASSERT_TRUE(level.is_valid());
	ASSERT_EQ(ResourceSaver::save("res://copy.tscn", level), OK);
	Ref<PackedScene> copy = load_scene("res://copy.tscn");
	ASSERT_TRUE(copy.is_valid());
	std::vector<std::string> original = describe(level->get_state());
	EXPECT_EQ(describe(copy->get_state()), original);
	// Guards the comparison above: two empty descriptions would be equal too, so the level has to
	// yield a good number of lines.
	EXPECT_GT(original.size(), 40u);

	// Saved again, the copy gives the same bytes: sub-resource ids are kept.
	ASSERT_EQ(ResourceSaver::save("res://copy2.tscn", copy), OK);
	EXPECT_EQ(read("copy2.tscn"), read("copy.tscn"));

	// What a saver writes, piece by piece.
	std::string text = read("copy.tscn");
	// The saver counts what it writes instead of repeating the source. Loading level.tscn reports
	// five stages in the interactive test below, while its copy declares four.
	EXPECT_EQ(text.substr(0, text.find('\n')), "[zv_scene load_steps=4 format=2]");
	EXPECT_NE(text.find("[ext_resource path=\"res://stats.tres\" type=\"PropsResource\" id=1]\n"), std::string::npos) << text;
	// Four backslashes in the C++ literal are two in the file, which is the escaped form of the
	// single backslash in the name. Brackets, semicolon and equals sign need no escape inside
	// quotes.
	EXPECT_NE(text.find("[node name=\"back\\\\slash [x]; y=z\" type=\"Node\" parent=\"Spawns\"]\n"), std::string::npos) << text;
	// Think comes from the instanced enemy scene, so its entry carries no type: it only changes a
	// node that the instance has already made.
	EXPECT_NE(text.find("[node name=\"Think\" parent=\"Enemy2\" index=\"0\"]\n"), std::string::npos) << text;
	// The scene of a placeholder is stored as a plain path and not as ExtResource(...), so that
	// loading the level does not load weapon.tscn on its account.
	EXPECT_NE(text.find("[node name=\"Later\" parent=\".\" instance_placeholder=\"res://weapon.tscn\"]\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[connection signal=\"fired\" from=\".\" to=\"Spawns/Größe\" method=\"hit\" binds= [ \"bound\", 2 ]]\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[connection signal=\"timeout\" from=\"Clock\" to=\".\" method=\"hit\" flags=3]\n"), std::string::npos) << text;
	// A connection whose single flag is persist is written without a flags field. The deferred one
	// above needs flags=3.
	EXPECT_NE(text.find("[connection signal=\"pinged\" from=\"Enemy2/Gun\" to=\".\" method=\"hit\"]\n"), std::string::npos) << text;
	// Pins the order at the end of the file: connections, a blank line, then the editable paths,
	// with no blank line after the last of them.
	const std::string tail = "method=\"hit\"]\n\n[editable path=\"Enemy2\"]\n";
	EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

	// And the copy instances to the same tree.
	Node *a = level->instance();
	Node *b = copy->instance();
	TreeGuard ga(a);
	TreeGuard gb(b);
	// Node trees have no comparison of their own, so both are packed again and the resulting
	// states are compared as text.
	Ref<PackedScene> repack_a;
	repack_a.instance();
	Ref<PackedScene> repack_b;
	repack_b.instance();
	ASSERT_EQ(repack_a->pack(a), OK);
	ASSERT_EQ(repack_b->pack(b), OK);
	EXPECT_EQ(describe(repack_b->get_state()), describe(repack_a->get_state()));
}

TEST_F(TextFormatTest, HandWrittenResourceWithKeysThatNeedQuotes) {
	Ref<PropsResource> stats = ResourceLoader::load("res://stats.tres");
	ASSERT_TRUE(stats.is_valid());
	EXPECT_EQ(stats->get_name(), "Stats");
	EXPECT_EQ(stats->get("p_int"), Variant(10));
	Ref<Resource> sub = stats->get("p_object");
	ASSERT_TRUE(sub.is_valid());
	EXPECT_EQ(sub->get("p_int"), Variant(5));
	Ref<PackedScene> weapon = Array(stats->get("p_array"))[0];
	ASSERT_TRUE(weapon.is_valid());
	EXPECT_EQ(weapon->get_path(), "res://weapon.tscn");
	// Each key holds a character with a meaning of its own in the format: a space, the equals sign
	// of an assignment, the semicolon of a comment, the bracket of a tag, and the quote itself.
	const char *keys[] = { "key with space", "a=b", "semi;colon", "[bracket", "quote\"d" };
	for (const char *key : keys) {
		// The flag tells a property that is missing from one whose value is null, which the
		// returned value alone could not.
		bool valid = false;
		stats->get(key, &valid);
		EXPECT_TRUE(valid) << key;
	}

	ASSERT_EQ(ResourceSaver::save("res://copy.tres", stats), OK);
	std::string text = read("copy.tres");
	// Three steps: one external resource, one sub-resource and the main resource.
	EXPECT_EQ(text.substr(0, text.find('\n')), "[zv_resource type=\"PropsResource\" load_steps=3 format=2]");
	for (const char *line : { "\"key with space\" = 1\n", "\"a=b\" = 2\n", "\"semi;colon\" = \"x\"\n", "\"[bracket\" = 3\n", "\"quote\\\"d\" = 4\n",
				 "resource_name = \"Stats\"\n", "p_object = SubResource( 1 )\n", "p_array = [ ExtResource( 1 ) ]\n" }) {
		EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
	}
	Ref<PropsResource> back = ResourceLoader::load("res://copy.tres");
	ASSERT_TRUE(back.is_valid());
	// PropsResource keeps its names and values in two lists that run in parallel, so index i is
	// the same property in both.
	for (int i = 0; i < stats->names.size(); i++) {
		// A sub-resource loaded from the copy is a new object and cannot be identical to the
		// first, so object values are let through here. Their content is compared by the
		// descriptions below.
		EXPECT_TRUE(variant_same(back->get(stats->names[i]), stats->get(stats->names[i])) || stats->values[i].get_type() == Variant::OBJECT) << to_std(stats->names[i]);
	}
	EXPECT_EQ(to_std(describe_contents(back)), to_std(describe_contents(stats)));
}

// The exact bytes of the two smallest files: a header without load_steps for
// one resource alone, load_steps 2 with one sub-resource.
TEST_F(TextFormatTest, SmallResourcesAreWrittenByteForByte) {
	Ref<PropsResource> lone;
	// With a dot, instance() is the Ref's own method and makes a new, empty resource. With an
	// arrow, as in scene->instance(), it builds the node tree of a packed scene.
	lone.instance();
	lone->set("p_int", 3);
	ASSERT_EQ(ResourceSaver::save("res://lone.tres", lone), OK);
	// The trailing blank line is part of the format: each section ends with one, the last
	// included.
	EXPECT_EQ(read("lone.tres"), "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_int = 3\n\n");

	Ref<PropsResource> sub;
	sub.instance();
	sub->set("p_string", "x");
	// The same resource is used again, so p_int = 3 shows up in the second file too. The
	// sub-resource has to stand before [resource], since a reference to an id that has not been
	// declared yet fails to load.
	lone->set("p_object", sub);
	ASSERT_EQ(ResourceSaver::save("res://pair.tres", lone), OK);
	EXPECT_EQ(read("pair.tres"), "[zv_resource type=\"PropsResource\" load_steps=2 format=2]\n\n"
								 "[sub_resource type=\"PropsResource\" id=1]\np_string = \"x\"\n\n"
								 "[resource]\np_int = 3\np_object = SubResource( 1 )\n\n");

	Ref<PackedScene> scene;
	scene.instance();
	Node *root = memnew(Node);
	root->set_name("Solo");
	TreeGuard guard(root);
	ASSERT_EQ(scene->pack(root), OK);
	ASSERT_EQ(ResourceSaver::save("res://solo.tscn", scene), OK);
	// The root node is written without a parent field. Children of the root have parent="."
	// instead.
	EXPECT_EQ(read("solo.tscn"), "[zv_scene format=2]\n\n[node name=\"Solo\" type=\"Node\"]\n\n");
}

// A scene with every node field, both connection forms and an editable path,
// written as the saver writes it, saves back to the same bytes. Group names take
// the full C escaping; string values escape only backslashes and quotes.
TEST_F(TextFormatTest, ASceneWithEveryFieldSavesBackToTheSameBytes) {
	// In the first group the file holds a backslash and a t, which load as a real tab. In p_string
	// the file holds the tab byte itself, so the two kinds of text must not go through the same
	// escaping.
	const std::string canonical = "[zv_scene load_steps=2 format=2]\n\n"
								  "[ext_resource path=\"res://weapon.tscn\" type=\"PackedScene\" id=1]\n\n"
								  "[node name=\"Root\" type=\"PropsNode\" groups=[\n\"a\\tb\",\n\"q\\?\\'\",\n]]\np_int = 4\n\n"
								  "[node name=\"Kid\" type=\"Node\" parent=\".\" index=\"0\"]\n\n"
								  "[node name=\"Deep\" type=\"PropsNode\" parent=\"Kid\" owner=\"Kid\"]\np_string = \"tab\there\"\n\n"
								  "[node name=\"Gun\" parent=\".\" instance=ExtResource( 1 )]\np_int = 9\n\n"
								  "[node name=\"Later\" parent=\"Kid\" instance_placeholder=\"res://weapon.tscn\"]\n\n"
								  "[connection signal=\"fired\" from=\".\" to=\"Kid/Deep\" method=\"hit\" flags=3 binds= [ 1, \"b\" ]]\n"
								  "[connection signal=\"pinged\" from=\"Gun\" to=\".\" method=\"hit\"]\n\n"
								  "[editable path=\"Gun\"]\n";
	write("canonical.tscn", canonical);
	Ref<PackedScene> scene = load_scene("res://canonical.tscn");
	ASSERT_TRUE(scene.is_valid());
	Ref<SceneState> state = scene->get_state();
	// Root, Kid, Deep, Gun and Later: the instance and the placeholder count as nodes like the
	// others.
	ASSERT_EQ(state->get_node_count(), 5);
	EXPECT_EQ(state->get_node_groups(0), (Vector<StringName>{ u("a\tb"), u("q?'") }));
	ASSERT_EQ(ResourceSaver::save("res://copy.tscn", scene), OK);
	// Byte equality also fixes the order of the fields, flags before binds for instance, and shows
	// that an index is written for Kid, which had one, and not made up for its neighbours.
	EXPECT_EQ(read("copy.tscn"), canonical);
}

// What the save flags change: editor properties left out, external resources
// written in as sub-resources, sub-resources taking the file's paths.
TEST_F(TextFormatTest, SaveFlagsChooseWhatIsWrittenAndWhere) {
	write("ext.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_int = 5\n");
	// All four cases share this header because the count stays at three: an external resource, a
	// sub-resource and the main one, or two sub-resources and the main one when bundled.
	const std::string header = "[zv_resource type=\"PropsResource\" load_steps=3 format=2]\n\n";
	// External resources and sub-resources are numbered apart, so both can have id 1 in one file.
	const std::string linked = "[ext_resource path=\"res://ext.tres\" type=\"PropsResource\" id=1]\n\n"
							   "[sub_resource type=\"PropsResource\" id=1]\np_int = 2\n\n"
							   "[resource]\np_array = [ ExtResource( 1 ), SubResource( 1 ) ]\n";
	// One set of save flags with the exact file it must give. sub_path is the path the
	// sub-resource has after the save, empty where the saver must leave it alone.
	struct Case {
		const char *label;
		uint32_t flags;
		std::string text;
		const char *sub_path;
	} cases[] = {
		{ "no flags", 0, header + linked + "__editor_x = 5\n\n", "" },
		{ "editor properties omitted", ResourceSaver::FLAG_OMIT_EDITOR_PROPERTIES, header + linked + "\n", "" },
		{ "sub-resources take the paths", ResourceSaver::FLAG_REPLACE_SUBRESOURCE_PATHS, header + linked + "__editor_x = 5\n\n", "res://m.tres::1" },
		{ "external resources bundled", ResourceSaver::FLAG_BUNDLE_RESOURCES,
				header + "[sub_resource type=\"PropsResource\" id=1]\np_int = 5\n\n[sub_resource type=\"PropsResource\" id=2]\np_int = 2\n\n"
						 "[resource]\np_array = [ SubResource( 1 ), SubResource( 2 ) ]\n__editor_x = 5\n\n",
				"" },
	};
	for (const Case &c : cases) {
		// The resources are set up anew for each case because a save may alter them: with the flag
		// that replaces paths, the sub-resource leaves with a path that would show up in the next
		// case.
		Ref<PropsResource> ext = ResourceLoader::load("res://ext.tres");
		ASSERT_TRUE(ext.is_valid());
		Ref<PropsResource> sub;
		sub.instance();
		sub->set("p_int", 2);
		Ref<PropsResource> main;
		main.instance();
		main->set("p_array", array_of(ext, sub));
		// The __editor prefix marks the property as one for the editor. The second case must drop
		// exactly this line and nothing else.
		main->set("__editor_x", 5);
		ASSERT_EQ(ResourceSaver::save("res://m.tres", main, c.flags), OK) << c.label;
		EXPECT_EQ(read("m.tres"), c.text) << c.label;
		EXPECT_EQ(to_std(sub->get_path()), c.sub_path) << c.label;
		// The external resource keeps its own path even when its content is written into m.tres,
		// so the object in memory still belongs to ext.tres.
		EXPECT_EQ(ext->get_path(), "res://ext.tres") << c.label;
	}
}

TEST_F(TextFormatTest, NamesAndPathsThatNeedEscapesSurviveASave) {
	Node *root = memnew(Node);
	root->set_name(u("Wurzel \\ ü"));
	PropsNode *kid = memnew(PropsNode);
	kid->set_name(u("k\\id [1]; =x"));
	PropsNode *grandkid = memnew(PropsNode);
	grandkid->set_name(u("名"));
	root->add_child(kid);
	kid->add_child(grandkid);
	// An owner must be an ancestor of the node, so it is set after the nodes are joined. Without
	// an owner the two children would be left out of the packed scene.
	kid->set_owner(root);
	grandkid->set_owner(root);
	// The last argument makes the group persistent. Groups without it are not packed, and the
	// check further down would fail.
	kid->add_to_group(u("a \"quoted\" group\\"), true);
	grandkid->set("p_string", u("a \"string\"\nwith a line"));
	grandkid->set("p_nodepath", NodePath(u("../名")));
	// The persist flag is what makes pack() store the connection. The quotes inside the bind test
	// the escaping of values within a tag.
	kid->connect("fired", grandkid, "hit", varray(u("\"bind\"")), Object::CONNECT_PERSIST);
	TreeGuard guard(root);
	Ref<PackedScene> scene;
	scene.instance();
	ASSERT_EQ(scene->pack(root), OK);
	ASSERT_EQ(ResourceSaver::save("res://odd.tscn", scene), OK);

	Ref<PackedScene> back = load_scene("res://odd.tscn");
	ASSERT_TRUE(back.is_valid()) << read("odd.tscn");
	EXPECT_EQ(describe(back->get_state()), describe(scene->get_state()));
	Node *copy = back->instance();
	ASSERT_NE(copy, nullptr);
	TreeGuard copy_guard(copy);
	EXPECT_EQ(copy->get_name(), StringName(u("Wurzel \\ ü")));
	// Only the slash separates names in a node path. The backslash, brackets, semicolon and equals
	// sign all belong to the first name.
	Node *copy_grandkid = copy->get_node_or_null(NodePath(u("k\\id [1]; =x/名")));
	ASSERT_NE(copy_grandkid, nullptr);
	EXPECT_TRUE(copy_grandkid->get_parent()->is_in_group(u("a \"quoted\" group\\")));
	EXPECT_EQ(copy_grandkid->get("p_string"), Variant(u("a \"string\"\nwith a line")));
	copy_grandkid->get_parent()->emit_signal("fired", 1);
	// The emitted 1 comes first, then the bind with its quotes intact, then a dash for the
	// argument not given.
	EXPECT_EQ(Object::cast_to<PropsNode>(copy_grandkid)->calls, (std::vector<std::string>{ "1|\"bind\"|-" }));
}

} // namespace

namespace {

// One malformed file and the report it must give. The text is a plain C string, so its length
// cannot be told when it contains a zero byte, and the loop below treats that one case apart.
struct BadFile {
	const char *label;
	const char *name; // under res://
	const char *text;
	const char *report; // expected after "res://NAME:", empty when the failure is not reported as a parse error
};

// Each malformed file fails to load with its error at its line, takes nothing
// into the cache and leaves every other file loadable.
TEST_F(TextFormatTest, MalformedFilesFailWithTheErrorAndTheLine) {
	const BadFile cases[] = {
		{ "header of another kind", "bad.tscn", "[zv_scenery format=2]\n", "1 - Parse Error: Unrecognized file type: zv_scenery" },
		{ "header not a tag", "bad.tscn", "zv_scene format=2\n", "1 - Parse Error: Expected '['" },
		{ "newer format", "bad.tscn", "[zv_scene format=3]\n\n[node name=\"A\" type=\"Node\"]\n", "1 - Parse Error: Saved with newer format version" },
		{ "resource without type", "bad.tres", "[zv_resource format=2]\n\n[resource]\n", "1 - Parse Error: Missing 'type' field in 'zv_resource' tag" },
		{ "bad tag after the header", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=]\n", "3 - Parse Error: Unexpected end of file" },
		{ "bad tag field value", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\n\n[node name=B parent=\".\"]\n", "5 - Parse Error: Unexpected identifier: 'B'." },
		{ "tag never closed", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\nx = 1\n[node name=\"B\" type=\"Node\" parent=\".\"\n", "6 - Parse Error: Unexpected End of File while parsing tag: node" },
		{ "unknown tag", "bad.tscn", "[zv_scene format=2]\n\n[thing]\n", "3 - Parse Error: Unknown tag in file: thing" },
		{ "node tag in a resource", "bad.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[node name=\"A\" type=\"Node\"]\n", "3 - Parse Error: found the 'node' tag on a resource file!" },
		{ "resource tag in a scene", "bad.tscn", "[zv_scene format=2]\n\n[resource]\n", "3 - Parse Error: found the 'resource' tag on a scene file!" },
		{ "extra tag after the main resource", "bad.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_int = 1\n\n[resource]\n", "6 - Parse Error: Extra tag found when parsing main resource file" },
		{ "missing external resource", "bad.tscn", "[zv_scene load_steps=2 format=2]\n\n[ext_resource path=\"res://nope.tres\" type=\"Resource\" id=1]\n\n[node name=\"A\" type=\"Node\"]\n", "3 - Parse Error: [ext_resource] referenced nonexistent resource at: res://nope.tres" },
		{ "external resource without path", "bad.tscn", "[zv_scene format=2]\n\n[ext_resource type=\"Resource\" id=1]\n", "3 - Parse Error: Missing 'path' in external resource tag" },
		{ "external resource without id", "bad.tscn", "[zv_scene format=2]\n\n[ext_resource path=\"res://stats.tres\" type=\"Resource\"]\n", "3 - Parse Error: Missing 'id' in external resource tag" },
		{ "undeclared external id", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"PropsNode\"]\np_int = 1\np_object = ExtResource( 7 )\n", "5 - Parse Error: Can't load cached ext-resource #7" },
		{ "undeclared sub-resource id", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"PropsNode\"]\np_object = SubResource( 3 )\n", "4 - Parse Error: Can't load cached sub-resource: res://bad.tscn::3" },
		{ "reference id not a number", "bad.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_object = ExtResource( \"1\" )\n", "4 - Parse Error: Expected number (sub-resource index)" },
		{ "reference not closed", "bad.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_object = SubResource( 1 ]\n", "4 - Parse Error: Expected ')'" },
		{ "sub-resource of a node class", "bad.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[sub_resource type=\"Node\" id=1]\n", "3 - Parse Error: Can't create sub resource of type, because not a resource: Node" },
		{ "sub-resource of no class", "bad.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[sub_resource type=\"Nope\" id=1]\n", "3 - Parse Error: Can't create sub resource of type: Nope" },
		{ "sub-resource without id", "bad.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[sub_resource type=\"PropsResource\"]\n", "3 - Parse Error: Missing 'index' in external resource tag" },
		{ "main resource of a node class", "bad.tres", "[zv_resource type=\"Timer\" format=2]\n\n[resource]\n", "3 - Parse Error: Can't create sub resource of type, because not a resource: Timer" },
		{ "truncated after a sub-resource", "bad.tres", "[zv_resource type=\"PropsResource\" load_steps=2 format=2]\n\n[sub_resource type=\"PropsResource\" id=1]\np_int = 2\n", "5 - Parse Error: Premature end of file while parsing [sub_resource]" },
		{ "truncated after an external resource", "bad.tscn", "[zv_scene load_steps=2 format=2]\n\n[ext_resource path=\"res://stats.tres\" type=\"Resource\" id=1]\n", "4 - Parse Error: Unexpected end of file" },
		{ "truncated inside a value", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"PropsNode\"]\np_vector2 = Vector2( 1,", "4 - Parse Error: Expected float in constructor" },
		{ "truncated inside a string", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"PropsNode\"]\np_string = \"abc\n", "5 - Parse Error: Unterminated String" },
		{ "truncated after the header", "bad.tscn", "[zv_scene format=2]\n", "2 - Parse Error: Unexpected end of file" },
		{ "empty file", "bad.tscn", "", "1 - Parse Error: Expected '['" },
		{ "zero byte as an end", "bad.tscn", "[zv_scene format=2]\n\0[node name=\"A\" type=\"Node\"]\n", "2 - Parse Error: Unexpected end of file" },
		{ "placeholder as the root", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" instance_placeholder=\"res://weapon.tscn\"]\n", "3 - Parse Error: Instance Placeholder can't be used for inheritance." },
		{ "node without a name", "bad.tscn", "[zv_scene format=2]\n\n[node type=\"Node\"]\n", "3 - Parse Error: Missing 'name' in node tag" },
		{ "index not a number", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\n\n[node name=\"B\" type=\"Node\" parent=\".\" index=\"first\"]\n", "5 - Parse Error: Expected an integer for 'index' in node tag" },
		{ "editable without path", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\n\n[editable]\n", "5 - Parse Error: missing 'path' field from connection tag" },
		{ "connection without from", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\n\n[connection signal=\"s\" to=\".\" method=\"m\"]\n", "" },
		{ "assignment after a connection", "bad.tscn", "[zv_scene format=2]\n\n[node name=\"A\" type=\"Node\"]\n\n[connection signal=\"s\" from=\".\" to=\".\" method=\"m\"]\nx = 1\n", "6 - Parse Error: Expected '['" },
	};
	for (const BadFile &c : cases) {
		// strlen stops at the embedded zero, so that case adds 30 bytes: the zero, the 28
		// characters of the node line with its line break, and the zero that ends the literal. The
		// number must change with the text, or the copy would run past the literal or fall short.
		write(c.name, std::string(c.text, strlen(c.text) + (std::string(c.label) == "zero byte as an end" ? 30 : 0)));
		String path = String("res://") + c.name;
		// Made inside the loop, so a message from an earlier case cannot satisfy a later one.
		ErrorCapture errors;
		// Starts as OK, so the check below fails unless the loader sets an error.
		Error err = OK;
		// The third argument leaves the cache in use. With the cache bypassed, the checks at the
		// end of the loop would prove nothing.
		RES res = ResourceLoader::load(path, "", false, &err);
		EXPECT_TRUE(res.is_null()) << c.label;
		EXPECT_NE(err, OK) << c.label;
		if (c.report[0]) {
			std::string expected = to_std(path) + ":" + c.report;
			bool found = false;
			// One failure may be reported by several layers, so the expected text may stand
			// anywhere among the messages, but it must match one of them in full.
			for (size_t i = 0; i < errors.count(); i++) {
				found = found || errors.message(i) == expected;
			}
			EXPECT_TRUE(found) << c.label << "\n  expected: " << expected << "\n  first: " << errors.message();
		}
		// The cases share two file names, so a half-built resource left in the cache would be
		// handed to the next case instead of its own file being read.
		EXPECT_FALSE(ResourceCache::has(path)) << c.label;
		EXPECT_FALSE(ResourceCache::has(path + "::1")) << c.label;
	}
	// Nothing of it sticks: the good files still load.
	EXPECT_TRUE(load_scene("res://level.tscn").is_valid());
}

// A file of a packed scene whose stored counts are huge loads, refuses the
// counts, and cannot be instanced; nothing is allocated for the counts.
TEST_F(TextFormatTest, AHugeCountInAStoredSceneIsRefused) {
	// A stored node takes seven integers, and the list holds seven, enough for one node. The
	// stored count of 2000000000 is far above 7 / 7 = 1 and is refused before it is used.
	write("huge.tres", "[zv_resource type=\"PackedScene\" format=2]\n\n[resource]\n_bundled = {\n"
					   "\"names\": PoolStringArray( \"A\", \"Node\" ),\n\"variants\": [  ],\n\"node_count\": 2000000000,\n"
					   "\"nodes\": PoolIntArray( -1, -1, 1, 0, -1, 0, 0 ),\n\"conn_count\": 0,\n\"conns\": PoolIntArray(  ),\n\"version\": 2\n}\n");
	ErrorCapture errors;
	Ref<PackedScene> scene = ResourceLoader::load("res://huge.tres");
	// The file is well formed as text, so loading itself succeeds. The refusal comes from the
	// packed scene when it takes the stored dictionary.
	ASSERT_TRUE(scene.is_valid());
	EXPECT_TRUE(errors.has("node_count > snodes.size() / 7"));
	// The refused scene is left with no nodes, which is why it reports that it cannot be instanced
	// and why instance() ends at the check for a count of zero.
	EXPECT_FALSE(scene->can_instance());
	EXPECT_EQ(scene->instance(), nullptr);
	EXPECT_TRUE(errors.has("Condition ' nc == 0 ' is true. returned: __null"));
}

TEST_F(TextFormatTest, TheSiblingIndexReadsAsStringOrInteger) {
	write("index.tscn", "[zv_scene format=2]\n\n[node name=\"R\" type=\"Node\"]\n\n[node name=\"A\" type=\"Node\" parent=\".\"]\n\n"
						"[node name=\"B\" type=\"Node\" parent=\".\"]\n\n[node name=\"C\" type=\"Node\" parent=\".\" index=\"0\"]\n\n"
						"[node name=\"D\" type=\"Node\" parent=\".\" index=1]\n\n[node name=\"E\" type=\"Node\" parent=\".\" index=99]\n");
	Ref<PackedScene> scene = load_scene("res://index.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *r = scene->instance();
	TreeGuard guard(r);
	// The nodes are placed in file order. A and B are added, C at 0 gives C A B, then D at 1 gives
	// C D A B. Index 99 lies past the end, so E stays last.
	EXPECT_EQ(child_names(r), (std::vector<std::string>{ "C", "D", "A", "B", "E" }));
}

} // namespace

namespace {

// Copies the engine's list into a standard vector so that the test macros can compare and print
// it.
std::vector<std::string> to_vector(const List<String> &p_list) {
	std::vector<std::string> out;
	for (const String &s : p_list) {
		out.push_back(to_std(s));
	}
	return out;
}

TEST_F(TextFormatTest, DependenciesAreTheExternalResourcesInOrder) {
	List<String> deps;
	ResourceLoader::get_dependencies("res://level.tscn", &deps);
	EXPECT_EQ(to_vector(deps), (std::vector<std::string>{ "res://enemy.tscn", "res://stats.tres", "res://weapon.tscn" }));
	List<String> typed;
	ResourceLoader::get_dependencies("res://level.tscn", &typed, true);
	// The type after "::" is the one written in the tag, not the real class: stats.tres is listed
	// as Resource here, while its own header, read further down, says PropsResource.
	EXPECT_EQ(to_vector(typed), (std::vector<std::string>{ "res://enemy.tscn::PackedScene", "res://stats.tres::Resource", "res://weapon.tscn::PackedScene" }));
	List<String> none;
	ResourceLoader::get_dependencies("res://weapon.tscn", &none);
	EXPECT_TRUE(none.empty());
	// Reading dependencies loads nothing.
	EXPECT_FALSE(ResourceCache::has("res://enemy.tscn"));

	EXPECT_EQ(ResourceLoader::get_resource_type("res://stats.tres"), "PropsResource");
	EXPECT_EQ(ResourceLoader::get_resource_type("res://level.tscn"), "PackedScene");
	// Despite its name the file is text with a proper tag, but the header lacks the type. The
	// answer is then an empty string together with an error.
	write("not_text.tres", "[zv_resource format=2]\n");
	ErrorCapture errors;
	EXPECT_EQ(ResourceLoader::get_resource_type("res://not_text.tres"), "");
	EXPECT_TRUE(errors.has("Missing 'type' field in 'zv_resource' tag"));

	List<String> exts;
	// The calls append to the list they are given and do not clear it, so the expectation below
	// covers all three in a row.
	loader->get_recognized_extensions_for_type("PackedScene", &exts);
	loader->get_recognized_extensions_for_type("Texture", &exts);
	loader->get_recognized_extensions_for_type("", &exts);
	EXPECT_EQ(to_vector(exts), (std::vector<std::string>{ "tscn", "tres", "tscn", "tres" }));
}

TEST_F(TextFormatTest, RenamingDependenciesRewritesOnlyTheHeaderAndTheExternalLines) {
	std::string before = read("level.tscn");
	Map<String, String> renames;
	// The renames are keyed by full path, yet level.tscn names stats.tres by a relative one. The
	// relative path has to be resolved before it is looked up, and the new one is written relative
	// again, as data/stats.tres.
	renames["res://weapon.tscn"] = "res://arms/gun.tscn";
	renames["res://stats.tres"] = "res://data/stats.tres";
	ASSERT_EQ(ResourceLoader::rename_dependencies("res://level.tscn", renames), OK);
	std::string after = read("level.tscn");
	// Skips the five characters of "id=3]", so rest begins with whatever followed the last
	// external tag. Everything from there on must come through untouched, while the rewritten line
	// brings its own line break.
	std::string rest = before.substr(before.find("id=3]") + 5);
	EXPECT_EQ(after, "[zv_scene load_steps=5 format=2]\n\n"
					 "[ext_resource path=\"res://enemy.tscn\" type=\"PackedScene\" id=1]\n"
					 "[ext_resource path=\"data/stats.tres\" type=\"Resource\" id=2]\n"
					 "[ext_resource path=\"res://arms/gun.tscn\" type=\"PackedScene\" id=3]\n" +
							 rest);
	// The new text is first written to a file beside the original. Once the rename is done, that
	// file must be gone.
	EXPECT_FALSE(dir.exists("level.tscn.depren"));

	// A file without external resources is left alone.
	std::string weapon = read("weapon.tscn");
	EXPECT_EQ(ResourceLoader::rename_dependencies("res://weapon.tscn", renames), OK);
	EXPECT_EQ(read("weapon.tscn"), weapon);

	// When the new file cannot be made, the original stays as it was.
	dir.mkdir("enemy.tscn.depren");
	std::string enemy = read("enemy.tscn");
	ErrorCapture errors;
	// The directory made above has the name of the intermediate file, so that file cannot be
	// created. The call must fail before it touches enemy.tscn.
	EXPECT_EQ(ResourceLoader::rename_dependencies("res://enemy.tscn", renames), ERR_CANT_CREATE);
	EXPECT_EQ(read("enemy.tscn"), enemy);
}

TEST_F(TextFormatTest, InteractiveLoadingTakesOneResourcePerStep) {
	Error err = FAILED;
	Ref<ResourceInteractiveLoader> ril = ResourceLoader::load_interactive("res://stats.tres", "", false, &err);
	ASSERT_TRUE(ril.is_valid());
	EXPECT_EQ(err, OK);
	// One external resource, one sub-resource and the main resource.
	EXPECT_EQ(ril->get_stage_count(), 3);
	std::vector<int> stages;
	Error step;
	// Each poll does one stage. The first two return OK and are recorded as 1 and 2. The third
	// finishes the main resource and returns ERR_FILE_EOF, which ends the loop, so stage 3 is
	// checked on its own.
	while ((step = ril->poll()) == OK) {
		stages.push_back(ril->get_stage());
	}
	EXPECT_EQ(step, ERR_FILE_EOF);
	EXPECT_EQ(stages, (std::vector<int>{ 1, 2 }));
	EXPECT_EQ(ril->get_stage(), 3);
	ASSERT_TRUE(ril->get_resource().is_valid());
	EXPECT_EQ(ril->get_resource()->get_path(), "res://stats.tres");
	// Polling a finished loader repeats the end of file, so a caller may poll once too often.
	EXPECT_EQ(ril->poll(), ERR_FILE_EOF);
	// Until the loader goes, its path counts as being loaded on this thread.
	ril.unref();

	// The scene part is one step; an error stays.
	Ref<ResourceInteractiveLoader> scene = ResourceLoader::load_interactive("res://level.tscn");
	ASSERT_TRUE(scene.is_valid());
	EXPECT_EQ(scene->get_stage_count(), 5);
	EXPECT_EQ(scene->wait(), ERR_FILE_EOF);
	EXPECT_EQ(scene->get_stage(), 4); // three external resources and one sub-resource; the main scene is no stage
	EXPECT_TRUE(Object::cast_to<PackedScene>(*scene->get_resource()));

	write("broken.tres", "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_int = \n");
	ErrorCapture errors;
	Ref<ResourceInteractiveLoader> broken = ResourceLoader::load_interactive("res://broken.tres");
	ASSERT_TRUE(broken.is_valid());
	Error first = broken->poll();
	EXPECT_NE(first, OK);
	// End of file is the sign of success here, so a failing loader must give some other error or
	// its caller would take the resource as loaded.
	EXPECT_NE(first, ERR_FILE_EOF);
	EXPECT_EQ(broken->poll(), first);
	// The loader may still hold a partly filled resource, but it must not have taken the path,
	// under which others could find it.
	EXPECT_TRUE(broken->get_resource().is_null() || broken->get_resource()->get_path() == "");
}

TEST_F(TextFormatTest, AMissingExternalResourceMayBeSkipped) {
	write("gap.tscn", "[zv_scene load_steps=2 format=2]\n\n[ext_resource path=\"res://gone.tres\" type=\"Resource\" id=1]\n\n"
					  "[node name=\"A\" type=\"PropsNode\"]\np_object = ExtResource( 1 )\np_int = 3\n");
	ResourceLoader::set_abort_on_missing_resources(false);
	ErrorCapture errors;
	Ref<PackedScene> scene = load_scene("res://gap.tscn");
	// The setting is global, so it is restored before the first ASSERT. An early return would
	// otherwise leave it changed for every test that follows.
	ResourceLoader::set_abort_on_missing_resources(true);
	ASSERT_TRUE(scene.is_valid());
	EXPECT_TRUE(errors.has("Couldn't load external resource: res://gone.tres"));
	Node *a = scene->instance();
	TreeGuard guard(a);
	EXPECT_EQ(a->get("p_int"), Variant(3));
	// The reference to the missing resource reads as null, while p_int on the line after it is
	// still set.
	EXPECT_EQ(Object::cast_to<Object>(a->get("p_object")), nullptr);
}

// Files under user:// come from outside the game: their sections set no
// script and their Object() values build References only. The game's own
// files may do both.
TEST_F(TextFormatTest, FilesFromOutsideTheGameAttachNoScripts) {
	// In both texts p_int comes after the script line, so its value of 4 later shows that ignoring
	// the script does not end the section.
	const char *resource = "[zv_resource type=\"PropsResource\" load_steps=2 format=2]\n\n[sub_resource type=\"InertScript\" id=1]\n\n"
						   "[resource]\nscript = SubResource( 1 )\np_int = 4\n";
	const char *scene = "[zv_scene load_steps=2 format=2]\n\n[sub_resource type=\"InertScript\" id=1]\n\n"
						"[node name=\"A\" type=\"PropsNode\"]\nscript = SubResource( 1 )\np_int = 4\n";
	write("own.tres", resource);
	write("save.tres", resource);
	write("own.tscn", scene);
	write("save.tscn", scene);

	Ref<Resource> own = ResourceLoader::load("res://own.tres");
	ASSERT_TRUE(own.is_valid());
	EXPECT_TRUE(Ref<Script>(own->get_script()).is_valid());

	ErrorCapture errors;
	Ref<Resource> save = ResourceLoader::load("user://save.tres");
	ASSERT_TRUE(save.is_valid());
	EXPECT_TRUE(Ref<Script>(save->get_script()).is_null());
	EXPECT_EQ(save->get("p_int"), Variant(4));
	// The line is that of the assignment: header 1, sub-resource tag 3, [resource] 5 and script 6.
	EXPECT_TRUE(errors.has("user://save.tres:6 - a file from outside the game does not attach scripts; 'script' ignored."));

	Ref<PackedScene> own_scene = load_scene("res://own.tscn");
	Ref<PackedScene> save_scene = ResourceLoader::load("user://save.tscn");
	ASSERT_TRUE(own_scene.is_valid());
	ASSERT_TRUE(save_scene.is_valid());
	Node *own_node = own_scene->instance();
	Node *save_node = save_scene->instance();
	TreeGuard g1(own_node);
	TreeGuard g2(save_node);
	EXPECT_TRUE(Ref<Script>(own_node->get_script()).is_valid());
	// A script set in a scene is stored with the packed node and would be attached by instance(),
	// so the check has to be made on the built node and not just on the loaded scene.
	EXPECT_TRUE(Ref<Script>(save_node->get_script()).is_null());
	EXPECT_EQ(save_node->get("p_int"), Variant(4));

	// Object() in a value builds References only, wherever the file comes from (a pack
	// is as foreign as a save, and a plain object made from a value has no owner).
	const char *with_object = "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_array = [ Object(PlainResource,\"resource_name\":\"in\") ]\n"
							  "p_object = Object(PropsNode,\"p_int\":1)\n";
	write("obj.tres", with_object);
	write("obj_user.tres", with_object);
	errors.clear();
	// By the time p_object fails, the PlainResource in p_array has been read. Equal counts before
	// and after show that a load that fails halfway frees what it had built.
	int before = ObjectDB::get_object_count();
	Ref<Resource> outside = ResourceLoader::load("user://obj_user.tres");
	EXPECT_TRUE(outside.is_null());
	EXPECT_TRUE(errors.has("Can't instance Object() of type: PropsNode"));
	EXPECT_EQ(ObjectDB::get_object_count(), before);
	// Both loads report the same text, so the earlier message has to go or it would satisfy the
	// check for the second load.
	errors.clear();
	Ref<Resource> inside = ResourceLoader::load("res://obj.tres");
	EXPECT_TRUE(inside.is_null());
	EXPECT_TRUE(errors.has("Can't instance Object() of type: PropsNode"));
	EXPECT_EQ(ObjectDB::get_object_count(), before);
	const char *with_reference = "[zv_resource type=\"PropsResource\" format=2]\n\n[resource]\np_array = [ Object(PlainResource,\"resource_name\":\"in\") ]\n";
	write("ref.tres", with_reference);
	Ref<Resource> counted = ResourceLoader::load("res://ref.tres");
	ASSERT_TRUE(counted.is_valid());
	Array items = counted->get("p_array");
	ASSERT_EQ(items.size(), 1);
	// The inner object is a real Resource with its property applied, so a reference-counted class
	// can still be built from a value.
	EXPECT_EQ(String(Object::cast_to<Resource>(items[0])->get_name()), "in");
}

TEST_F(TextFormatTest, SubResourceIdsStayStableAndUnique) {
	Ref<PropsResource> main;
	main.instance();
	Ref<PropsResource> a;
	a.instance();
	Ref<PropsResource> b;
	b.instance();
	Ref<PropsResource> c;
	c.instance();
	// a and b ask for the same id and c for none. The first one written keeps 5, b moves to 6, and
	// c takes 7, the next number after the highest in use.
	a->set_subindex(5);
	b->set_subindex(5); // collides: renumbered
	a->set("p_int", 1);
	b->set("p_int", 2);
	c->set("p_int", 3);
	main->set("p_array", array_of(a, b, c));
	ASSERT_EQ(ResourceSaver::save("res://ids.tres", main), OK);
	std::string first = read("ids.tres");
	EXPECT_NE(first.find("[sub_resource type=\"PropsResource\" id=5]\np_int = 1\n"), std::string::npos) << first;
	EXPECT_NE(first.find("[sub_resource type=\"PropsResource\" id=6]\np_int = 2\n"), std::string::npos) << first;
	EXPECT_NE(first.find("[sub_resource type=\"PropsResource\" id=7]\np_int = 3\n"), std::string::npos) << first;
	EXPECT_NE(first.find("p_array = [ SubResource( 5 ), SubResource( 6 ), SubResource( 7 ) ]"), std::string::npos) << first;
	ASSERT_EQ(ResourceSaver::save("res://ids.tres", main), OK);
	// A second save of the unchanged resource must hand out the same ids, or each save would alter
	// lines that nobody edited.
	EXPECT_EQ(read("ids.tres"), first);

	// With the paths taken over, the sub-resources are found under the file.
	ASSERT_EQ(ResourceSaver::save("res://ids.tres", main, ResourceSaver::FLAG_REPLACE_SUBRESOURCE_PATHS), OK);
	EXPECT_EQ(b->get_path(), "res://ids.tres::6");
}

// A resource that holds itself would never be freed once loaded: the saver
// writes the reference back as null and the loader reads one as null.
TEST_F(TextFormatTest, ResourcesThatHoldThemselvesAreCutOnce) {
	Ref<PropsResource> main;
	main.instance();
	Ref<PropsResource> loop;
	loop.instance();
	// The resource holds a reference to itself, so its count cannot fall to zero until the test
	// breaks the link by hand.
	loop->set("p_object", loop);
	loop->set("p_int", 9);
	main->set("p_object", loop);
	Array self_holding;
	// Arrays are shared by reference, so this one now really contains itself, and a writer that
	// followed it would not come to an end.
	self_holding.push_back(self_holding);
	main->set("p_array", self_holding);
	ErrorCapture errors;
	// Cutting the references back is reported but does not make the save fail.
	EXPECT_EQ(ResourceSaver::save("res://loop.tres", main), OK);
	EXPECT_TRUE(errors.has("Circular reference between sub-resources of 'res://loop.tres': the reference back is saved as null."));
	EXPECT_TRUE(errors.has("A sub-resource of 'res://loop.tres' holds itself: saved as null."));
	EXPECT_NE(read("loop.tres").find("[sub_resource type=\"PropsResource\" id=1]\np_int = 9\np_object = null\n"), std::string::npos);
	Ref<Resource> back = ResourceLoader::load("res://loop.tres");
	ASSERT_TRUE(back.is_valid());
	Ref<Resource> inner = back->get("p_object");
	ASSERT_TRUE(inner.is_valid());
	EXPECT_EQ(inner->get("p_int"), Variant(9));
	loop->set("p_object", Variant()); // breaks the cycle for the leak checker
	// The array is counted too and keeps itself alive, so it has to be emptied for the same
	// reason.
	self_holding.clear();

	write("self.tres", "[zv_resource type=\"PropsResource\" load_steps=3 format=2]\n\n[sub_resource type=\"PropsResource\" id=1]\n"
					   "p_array = [ SubResource( 1 ) ]\n\n[sub_resource type=\"PropsResource\" id=2]\np_object = SubResource( 1 )\n\n"
					   "[resource]\np_object = SubResource( 2 )\n");
	errors.clear();
	Ref<Resource> self = ResourceLoader::load("res://self.tres");
	ASSERT_TRUE(self.is_valid());
	EXPECT_TRUE(errors.has("res://self.tres:4 - the sub-resource res://self.tres::1 refers to itself; read as null."));
	Ref<Resource> two = self->get("p_object");
	Ref<Resource> one = two->get("p_object");
	// The first sub-resource is still whole when reached through the second: only the element that
	// pointed back became null.
	ASSERT_TRUE(one.is_valid());
	EXPECT_EQ(Array(one->get("p_array"))[0].get_validated_object(), nullptr);
}

TEST_F(TextFormatTest, SaverChoosesItsExtensions) {
	Ref<PackedScene> scene = load_scene("res://weapon.tscn");
	Ref<PropsResource> res;
	res.instance();
	List<String> exts;
	saver->get_recognized_extensions(scene, &exts);
	saver->get_recognized_extensions(res, &exts);
	EXPECT_EQ(to_vector(exts), (std::vector<std::string>{ "tscn", "tres" }));
	EXPECT_EQ(saver->save("res://x.sct", res), ERR_FILE_UNRECOGNIZED);
	// ResourceSaver picks a saver by the extensions that it lists for the resource, and for a
	// packed scene that is just tscn. Calling the saver directly, as below, skips this choice and
	// does accept .tres.
	EXPECT_EQ(ResourceSaver::save("res://x.tres", scene), ERR_FILE_UNRECOGNIZED);

	// A packed scene as a resource file keeps its stored form.
	ASSERT_EQ(saver->save("res://weapon_copy.tres", scene), OK);
	// 54 is the exact length of the expected header, so the comparison ends at its closing
	// bracket.
	EXPECT_EQ(read("weapon_copy.tres").substr(0, 54), "[zv_resource type=\"PackedScene\" load_steps=2 format=2]");
	Ref<PackedScene> back = ResourceLoader::load("res://weapon_copy.tres");
	ASSERT_TRUE(back.is_valid());
	Node *n = back->instance();
	TreeGuard guard(n);
	EXPECT_NE(n->get_node_or_null(NodePath("Muzzle")), nullptr);
}

} // namespace

namespace {

TEST_F(TextFormatTest, EveryHandWrittenFileLoads) {
	// The caller owns the returned object, which is why it is deleted by hand at the end.
	DirAccess *da = DirAccess::open("res://");
	ASSERT_NE(da, nullptr);
	da->list_dir_begin();
	int loaded = 0;
	for (String name = da->get_next(); name != ""; name = da->get_next()) {
		// Passes over subdirectories as well as the "." and ".." entries.
		if (da->current_is_dir()) {
			continue;
		}
		ErrorCapture errors;
		RES res = ResourceLoader::load("res://" + name);
		ASSERT_TRUE(res.is_valid()) << to_std(name);
		// The assignment casts: it gives null for a file that holds some other resource, and just
		// the packed scenes go on to be instanced.
		Ref<PackedScene> scene = res;
		if (scene.is_valid()) {
			Node *root = scene->instance();
			ASSERT_NE(root, nullptr) << to_std(name);
			memdelete(root);
		}
		// A file may load and still print errors on the way, so the messages are counted even
		// though the resource is valid.
		EXPECT_EQ(errors.count(), 0u) << to_std(name) << ": " << errors.message();
		loaded++;
	}
	da->list_dir_end();
	memdelete(da);
	// Makes sure that the loop has really seen the files, since an empty directory would pass
	// every check above. The number has to follow when a file is added or removed.
	EXPECT_EQ(loaded, 5);
}

} // namespace
