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

Node *child(Node *p_node, const char *p_path) {
	return p_node->get_node_or_null(NodePath(u(p_path)));
}

std::vector<std::string> child_names(Node *p_node) {
	std::vector<std::string> names;
	for (int i = 0; i < p_node->get_child_count(); i++) {
		names.push_back(to_std(p_node->get_child(i)->get_name()));
	}
	return names;
}

TEST_F(TextFormatTest, HandWrittenLevelLoadsWithEverySection) {
	Error err = FAILED;
	Ref<PackedScene> scene = load_scene("res://level.tscn", &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(scene.is_valid());
	EXPECT_EQ(scene->get_path(), "res://level.tscn");
	ASSERT_TRUE(scene->can_instance());

	Node *level = scene->instance();
	ASSERT_NE(level, nullptr);
	TreeGuard guard(level);
	EXPECT_EQ(level->get_filename(), "res://level.tscn");
	EXPECT_EQ(to_std(level->get_name()), "Level");
	EXPECT_EQ(child_names(level), (std::vector<std::string>{ "Spawns", "Clock", "Enemy", "Enemy2", "Later" }));

	// Every value type as written.
	EXPECT_EQ(level->get("p_bool"), Variant(true));
	EXPECT_EQ(level->get("p_int"), Variant(-42));
	EXPECT_EQ(level->get("p_float"), Variant(0.125));
	EXPECT_EQ(level->get("p_string"), Variant(u("multi\nline \"quoted\" \\ back")));
	EXPECT_EQ(level->get("p_vector2"), Variant(Vector2(1, -2)));
	EXPECT_EQ(level->get("p_rect2"), Variant(Rect2(0, 0, 640, 480)));
	EXPECT_EQ(level->get("p_vector3"), Variant(Vector3(1, 2, 3)));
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
	EXPECT_EQ(Array(dict[2]).size(), 2);
	PoolStringArray strings = level->get("p_poolstringarray");
	ASSERT_EQ(strings.size(), 3);
	EXPECT_EQ(strings[2], u("ü"));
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
	EXPECT_EQ(Array(level->get("p_array"))[3], Variant(shared));
	EXPECT_EQ(shared->get_path(), "res://level.tscn::1");

	// Awkward names, groups with spaces and non-ASCII text.
	EXPECT_NE(child(level, "Spawns/back\\slash [x]; y=z"), nullptr);
	EXPECT_TRUE(grosse->is_in_group("spawn points"));
	EXPECT_TRUE(grosse->is_in_group(u("名前")));
	EXPECT_EQ(grosse->get_owner(), level);

	// Nested instanced scenes: the instance's own values, then this scene's changes.
	Node *enemy = child(level, "Enemy");
	Node *enemy2 = child(level, "Enemy2");
	ASSERT_NE(enemy, nullptr);
	ASSERT_NE(enemy2, nullptr);
	EXPECT_EQ(enemy->get_filename(), "res://enemy.tscn");
	EXPECT_EQ(enemy->get("p_int"), Variant(1));
	EXPECT_EQ(enemy->get("p_string"), Variant("grunt"));
	EXPECT_EQ(enemy2->get("p_string"), Variant("boss"));
	EXPECT_TRUE(enemy->is_in_group("enemies"));
	EXPECT_EQ(enemy->get_owner(), level);
	EXPECT_EQ(child(enemy, "Think")->get_owner(), enemy); // the sub-scene keeps its own nodes
	EXPECT_EQ(child(enemy, "Think")->get("wait_time"), Variant(0.25));
	EXPECT_EQ(child(enemy2, "Think")->get("wait_time"), Variant(5.0));
	Node *gun = child(enemy2, "Gun");
	ASSERT_NE(gun, nullptr);
	EXPECT_EQ(gun->get_filename(), "res://weapon.tscn");
	EXPECT_EQ(gun->get("p_int"), Variant(9));
	EXPECT_NE(child(gun, "Muzzle"), nullptr);
	EXPECT_TRUE(gun->is_in_group("items"));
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
	EXPECT_EQ(grosse_props->calls, (std::vector<std::string>{ "1|bound|2" }));
	Object::cast_to<PropsNode>(gun)->emit_signal("pinged");
	EXPECT_EQ(level_props->calls, (std::vector<std::string>{ "-|-|-" }));
	child(level, "Clock")->emit_signal("timeout");
	EXPECT_EQ(level_props->calls.size(), 1u); // deferred
	MessageQueue::get_singleton()->flush();
	EXPECT_EQ(level_props->calls.size(), 2u);
	child(enemy, "Think")->emit_signal("timeout");
	EXPECT_EQ(Object::cast_to<PropsNode>(enemy)->calls, (std::vector<std::string>{ "think|-|-" }));
	List<Object::Connection> conns;
	child(level, "Clock")->get_signal_connection_list("timeout", &conns);
	ASSERT_EQ(conns.size(), 1);
	EXPECT_EQ(conns.front()->get().flags, uint32_t(Object::CONNECT_DEFERRED | Object::CONNECT_PERSIST));
}

} // namespace
