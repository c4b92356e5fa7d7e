// Nodes, the scene tree, timers and packed scenes as scripts see them: argument
// names and defaults of the methods that take defaults or whose arguments
// scripts rely on, the properties with their types, hints, usage and accessors,
// the signals with their arguments, and the bound constants.
#include "core/class_db.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/timer.h"
#include "scene/main/viewport.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/world.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The returned string copies the bytes while the temporary buffer from utf8() is still alive;
// keeping the raw pointer past this statement would leave it dangling. Converting to std::string
// lets gtest compare the text by content against the literals in the tables and print it when a
// check fails.
std::string to_std(const String &p_string) {
	return p_string.utf8().get_data();
}

// Every test calls this first, so each one can run alone or in any order. When the whole suite
// runs in one process the registrations are therefore repeated once per test. The test environment
// is installed before the first class is registered. Viewport and World are registered too,
// although no table has a row for them.
void register_scene_classes() {
	TestEnvironment::install();
	ClassDB::register_class<Node>();
	ClassDB::register_class<Viewport>();
	ClassDB::register_class<World>();
	ClassDB::register_class<SceneTree>();
	ClassDB::register_class<SceneTreeTimer>();
	ClassDB::register_class<Timer>();
	ClassDB::register_class<InstancePlaceholder>();
	ClassDB::register_class<SceneState>();
	ClassDB::register_class<PackedScene>();
}

// One expected signature. The names in args are in declaration order, and defaults belong to the
// last arguments: find_node lists three names and two defaults, so recursive and owned may be
// omitted while mask is required.
struct MethodCase {
	const char *class_name;
	const char *method;
	std::vector<std::string> args;
	std::vector<Variant> defaults;
};

TEST(SceneBindings, MethodArgumentsAndDefaults) {
	register_scene_classes();
	// The inner braces build lists of elements, so { 15 } is a single default holding 15, not
	// fifteen empty ones. That 15 is the sum of the four DUPLICATE_ flags checked in the Constants
	// test, 1 + 2 + 4 + 8. Methods that take a variable number of arguments, such as rpc and
	// call_group, list just their fixed leading names.
	const std::vector<MethodCase> cases = {
		{ "Node", "add_child", { "node", "legible_unique_name" }, { false } },
		{ "Node", "add_child_below_node", { "node", "child_node", "legible_unique_name" }, { false } },
		{ "Node", "move_child", { "child_node", "to_position" }, {} },
		{ "Node", "find_node", { "mask", "recursive", "owned" }, { true, true } },
		{ "Node", "add_to_group", { "group", "persistent" }, { false } },
		{ "Node", "propagate_call", { "method", "args", "parent_first" }, { Array(), false } },
		{ "Node", "duplicate", { "flags" }, { 15 } },
		{ "Node", "replace_by", { "node", "keep_data" }, { false } },
		{ "Node", "set_network_master", { "id", "recursive" }, { true } },
		{ "Node", "rpc_config", { "method", "mode" }, {} },
		{ "Node", "rset_config", { "property", "mode" }, {} },
		{ "Node", "rset_id", { "peer_id", "property", "value" }, {} },
		{ "Node", "rpc", { "method" }, {} },
		{ "Node", "rpc_id", { "peer_id", "method" }, {} },
		{ "Node", "rpc_unreliable_id", { "peer_id", "method" }, {} },
		{ "SceneTree", "create_timer", { "time_sec", "pause_mode_process" }, { true } },
		{ "SceneTree", "quit", { "exit_code" }, { -1 } },
		{ "SceneTree", "set_screen_stretch", { "mode", "aspect", "minsize", "shrink" }, { 1 } },
		{ "SceneTree", "call_group_flags", { "flags", "group", "method" }, {} },
		{ "SceneTree", "call_group", { "group", "method" }, {} },
		{ "SceneTree", "notify_group_flags", { "call_flags", "group", "notification" }, {} },
		{ "SceneTree", "set_group_flags", { "call_flags", "group", "property", "value" }, {} },
		{ "SceneTree", "change_scene", { "path" }, {} },
		{ "SceneTree", "change_scene_to", { "packed_scene" }, {} },
		{ "SceneTreeTimer", "set_time_left", { "time" }, {} },
		{ "Timer", "start", { "time_sec" }, { -1 } },
		{ "Timer", "set_wait_time", { "time_sec" }, {} },
		{ "PackedScene", "pack", { "root" }, {} },
		{ "PackedScene", "instance", { "edit_state" }, { PackedScene::GEN_EDIT_STATE_DISABLED } },
		{ "PackedScene", "_set_bundled_scene", { "scene" }, {} },
		{ "SceneState", "get_node_path", { "idx", "for_parent" }, { false } },
		{ "SceneState", "get_node_property_value", { "idx", "prop_idx" }, {} },
		{ "InstancePlaceholder", "create_instance", { "replace", "custom_scene" }, { false, Variant() } },
	};
	for (const MethodCase &c : cases) {
		expect_method_signature(c.class_name, c.method, c.args, c.defaults);
	}
}

// One expected property. The type, hint, hint string and usage are compared with the PropertyInfo
// in the class's list, while setter and getter are method names that ClassDB reports separately. A
// usage of 0 means the property is bound for scripts but is neither stored nor shown in the
// editor.
struct PropertyCase {
	const char *class_name;
	const char *name;
	Variant::Type type;
	PropertyHint hint;
	const char *hint_string;
	uint32_t usage;
	const char *setter;
	const char *getter;
};

TEST(SceneBindings, Properties) {
	register_scene_classes();
	const uint32_t def = PROPERTY_USAGE_DEFAULT;
	const std::vector<PropertyCase> cases = {
		{ "Node", "pause_mode", Variant::INT, PROPERTY_HINT_ENUM, "Inherit,Stop,Process", def, "set_pause_mode", "get_pause_mode" },
		{ "Node", "editor/display_folded", Variant::BOOL, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR, "set_display_folded", "is_displayed_folded" },
		{ "Node", "name", Variant::STRING, PROPERTY_HINT_NONE, "", 0, "set_name", "get_name" },
		{ "Node", "filename", Variant::STRING, PROPERTY_HINT_NONE, "", 0, "set_filename", "get_filename" },
		{ "Node", "owner", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Node", 0, "set_owner", "get_owner" },
		{ "Node", "multiplayer", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0, "", "get_multiplayer" },
		{ "Node", "custom_multiplayer", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0, "set_custom_multiplayer", "get_custom_multiplayer" },
		{ "Node", "_import_path", Variant::NODE_PATH, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR | PROPERTY_USAGE_INTERNAL, "_set_import_path", "_get_import_path" },
		{ "SceneTreeTimer", "time_left", Variant::REAL, PROPERTY_HINT_NONE, "", def, "set_time_left", "get_time_left" },
		{ "Timer", "process_mode", Variant::INT, PROPERTY_HINT_ENUM, "Physics,Idle", def, "set_timer_process_mode", "get_timer_process_mode" },
		{ "Timer", "wait_time", Variant::REAL, PROPERTY_HINT_RANGE, "0.01,4096,0.01", def, "set_wait_time", "get_wait_time" },
		{ "Timer", "one_shot", Variant::BOOL, PROPERTY_HINT_NONE, "", def, "set_one_shot", "is_one_shot" },
		{ "Timer", "autostart", Variant::BOOL, PROPERTY_HINT_NONE, "", def, "set_autostart", "has_autostart" },
		{ "Timer", "time_left", Variant::REAL, PROPERTY_HINT_NONE, "", 0, "", "get_time_left" },
		{ "PackedScene", "_bundled", Variant::DICTIONARY, PROPERTY_HINT_NONE, "", def, "_set_bundled_scene", "_get_bundled_scene" },
	};
	for (const PropertyCase &c : cases) {
		// All rows share the same checks below, so the trace adds the class and property, such as
		// "Timer.wait_time", to any failure in this iteration.
		SCOPED_TRACE(std::string(c.class_name) + "." + c.name);
		List<PropertyInfo> props;
		// Passing true leaves out inherited properties, so a row must name the class that declares
		// the property itself: pause_mode is found under Node but would not be found under Timer.
		ClassDB::get_property_list(c.class_name, &props, true);
		const PropertyInfo *found = nullptr;
		for (const PropertyInfo &pi : props) {
			if (pi.name == c.name) {
				// This points into props, which therefore has to outlive the checks below. The
				// loop does not stop at a match, so with duplicate names the last entry would be
				// the one compared.
				found = &pi;
			}
		}
		// A fatal check, because the lines below dereference the pointer. It leaves the whole
		// test, so later rows and the group check do not run, whereas a mismatch in an EXPECT line
		// lets the remaining rows continue.
		ASSERT_NE(found, nullptr);
		EXPECT_EQ(found->type, c.type);
		EXPECT_EQ(found->hint, c.hint);
		EXPECT_EQ(to_std(found->hint_string), c.hint_string);
		// Usage is compared as a whole value, so an extra flag fails just as a missing one does.
		EXPECT_EQ(found->usage, c.usage);
		EXPECT_EQ(to_std(ClassDB::get_property_setter(c.class_name, c.name)), c.setter);
		EXPECT_EQ(to_std(ClassDB::get_property_getter(c.class_name, c.name)), c.getter);
	}

	// "pause_mode" sits in the group "Pause" with the prefix "pause_".
	List<PropertyInfo> node_props;
	ClassDB::get_property_list("Node", &node_props, true);
	// Holds the most recent group seen during the walk. A group is an entry of its own in the
	// property list, placed ahead of its members, so list order decides which group a property
	// falls under.
	String group;
	for (const PropertyInfo &pi : node_props) {
		if (pi.usage == PROPERTY_USAGE_GROUP) {
			// For a group entry the hint string carries the prefix, so name "Pause" and prefix
			// "pause_" join to "Pause|pause_".
			group = pi.name + "|" + pi.hint_string;
		}
		// The table above has already asserted that Node lists pause_mode, so this branch is
		// reached and the check cannot be skipped silently.
		if (pi.name == "pause_mode") {
			EXPECT_EQ(to_std(group), "Pause|pause_");
		}
	}
}

// One expected signal. Only the argument names are recorded; their types are not compared.
struct SignalCase {
	const char *class_name;
	const char *signal;
	std::vector<std::string> args;
};

TEST(SceneBindings, Signals) {
	register_scene_classes();
	const std::vector<SignalCase> cases = {
		{ "Node", "ready", {} },
		{ "Node", "renamed", {} },
		{ "Node", "tree_entered", {} },
		{ "Node", "tree_exiting", {} },
		{ "Node", "tree_exited", {} },
		{ "SceneTree", "tree_changed", {} },
		{ "SceneTree", "node_added", { "node" } },
		{ "SceneTree", "node_removed", { "node" } },
		{ "SceneTree", "screen_resized", {} },
		{ "SceneTree", "node_configuration_warning_changed", { "node" } },
		{ "SceneTree", "idle_frame", {} },
		{ "SceneTree", "physics_frame", {} },
		{ "SceneTree", "files_dropped", { "files", "screen" } },
		{ "SceneTree", "network_peer_connected", { "id" } },
		{ "SceneTree", "network_peer_disconnected", { "id" } },
		{ "SceneTree", "connected_to_server", {} },
		{ "SceneTree", "connection_failed", {} },
		{ "SceneTree", "server_disconnected", {} },
		{ "SceneTreeTimer", "timeout", {} },
		{ "Timer", "timeout", {} },
	};
	for (const SignalCase &c : cases) {
		SCOPED_TRACE(std::string(c.class_name) + "." + c.signal);
		MethodInfo signal;
		// Fatal, since the arguments read below mean nothing unless the lookup has filled in
		// signal.
		ASSERT_TRUE(ClassDB::get_signal(c.class_name, c.signal, &signal));
		std::vector<std::string> args;
		for (const PropertyInfo &arg : signal.arguments) {
			args.push_back(to_std(arg.name));
		}
		// Comparing whole vectors checks count, order and spelling together: files_dropped must
		// give exactly files, then screen, and a row with empty braces requires a signal without
		// arguments.
		EXPECT_EQ(args, c.args);
	}
}

struct ConstantCase {
	const char *class_name;
	const char *name;
	int value;
};

TEST(SceneBindings, Constants) {
	register_scene_classes();
	// The values are written as numbers rather than enumerators, so renumbering an enum makes a
	// row fail instead of changing both sides at once. The GEN_EDIT_STATE_ names are bound on both
	// PackedScene and SceneState, and each class has its own rows.
	const std::vector<ConstantCase> cases = {
		{ "Node", "NOTIFICATION_ENTER_TREE", 10 },
		{ "Node", "NOTIFICATION_EXIT_TREE", 11 },
		{ "Node", "NOTIFICATION_MOVED_IN_PARENT", 12 },
		{ "Node", "NOTIFICATION_READY", 13 },
		{ "Node", "NOTIFICATION_PAUSED", 14 },
		{ "Node", "NOTIFICATION_UNPAUSED", 15 },
		{ "Node", "NOTIFICATION_PHYSICS_PROCESS", 16 },
		{ "Node", "NOTIFICATION_PROCESS", 17 },
		{ "Node", "NOTIFICATION_PARENTED", 18 },
		{ "Node", "NOTIFICATION_UNPARENTED", 19 },
		{ "Node", "NOTIFICATION_INSTANCED", 20 },
		{ "Node", "NOTIFICATION_DRAG_BEGIN", 21 },
		{ "Node", "NOTIFICATION_DRAG_END", 22 },
		{ "Node", "NOTIFICATION_PATH_CHANGED", 23 },
		{ "Node", "NOTIFICATION_TRANSLATION_CHANGED", 24 },
		{ "Node", "NOTIFICATION_INTERNAL_PROCESS", 25 },
		{ "Node", "NOTIFICATION_INTERNAL_PHYSICS_PROCESS", 26 },
		{ "Node", "PAUSE_MODE_INHERIT", 0 },
		{ "Node", "PAUSE_MODE_STOP", 1 },
		{ "Node", "PAUSE_MODE_PROCESS", 2 },
		{ "Node", "DUPLICATE_SIGNALS", 1 },
		{ "Node", "DUPLICATE_GROUPS", 2 },
		{ "Node", "DUPLICATE_SCRIPTS", 4 },
		{ "Node", "DUPLICATE_USE_INSTANCING", 8 },
		{ "SceneTree", "GROUP_CALL_DEFAULT", 0 },
		{ "SceneTree", "GROUP_CALL_REVERSE", 1 },
		{ "SceneTree", "GROUP_CALL_REALTIME", 2 },
		{ "SceneTree", "GROUP_CALL_UNIQUE", 4 },
		{ "SceneTree", "STRETCH_MODE_DISABLED", 0 },
		{ "SceneTree", "STRETCH_MODE_2D", 1 },
		{ "SceneTree", "STRETCH_MODE_VIEWPORT", 2 },
		{ "SceneTree", "STRETCH_ASPECT_IGNORE", 0 },
		{ "SceneTree", "STRETCH_ASPECT_KEEP", 1 },
		{ "SceneTree", "STRETCH_ASPECT_KEEP_WIDTH", 2 },
		{ "SceneTree", "STRETCH_ASPECT_KEEP_HEIGHT", 3 },
		{ "SceneTree", "STRETCH_ASPECT_EXPAND", 4 },
		{ "Timer", "TIMER_PROCESS_PHYSICS", 0 },
		{ "Timer", "TIMER_PROCESS_IDLE", 1 },
		{ "PackedScene", "GEN_EDIT_STATE_DISABLED", 0 },
		{ "PackedScene", "GEN_EDIT_STATE_INSTANCE", 1 },
		{ "PackedScene", "GEN_EDIT_STATE_MAIN", 2 },
		{ "SceneState", "GEN_EDIT_STATE_DISABLED", 0 },
		{ "SceneState", "GEN_EDIT_STATE_INSTANCE", 1 },
		{ "SceneState", "GEN_EDIT_STATE_MAIN", 2 },
	};
	for (const ConstantCase &c : cases) {
		SCOPED_TRACE(std::string(c.class_name) + "." + c.name);
		// Needed because a value alone cannot prove that the constant exists: a failed lookup
		// could pass for a constant that is really 0, such as PAUSE_MODE_INHERIT. It is declared
		// inside the loop so that each row starts from false.
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant(c.class_name, c.name, &found), c.value);
		EXPECT_TRUE(found);
	}
	// The post-enter-tree notification is internal and the multilevel group-call
	// bit is not part of the script surface.
	List<String> node_constants;
	ClassDB::get_integer_constant_list("Node", &node_constants, true);
	for (const String &name : node_constants) {
		// The search is by value, so binding the notification under any name is caught. 27 follows
		// directly after the last notification in the table, 26, and any other Node constant given
		// that value would fail here too.
		EXPECT_NE(ClassDB::get_integer_constant("Node", name), 27) << to_std(name);
	}
	List<String> tree_constants;
	ClassDB::get_integer_constant_list("SceneTree", &tree_constants, true);
	for (const String &name : tree_constants) {
		// The group-call flags in the table are the bits 1, 2 and 4, and 8 is the next one. The
		// prefix test limits the check to this family, so a SceneTree constant from another enum
		// may still have the value 8.
		EXPECT_FALSE(name.begins_with("GROUP_CALL") && ClassDB::get_integer_constant("SceneTree", name) == 8) << to_std(name);
	}
}

} // namespace
