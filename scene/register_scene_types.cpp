// Registers the scene classes. Start-up creates the main loop by class name, so
// the scene tree must be registered before it is chosen.
#include "scene/register_scene_types.h"

#include "core/class_db.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/timer.h"
#include "scene/main/viewport.h"

void register_scene_types() {
	Node::init_node_hrcr();

	ClassDB::register_class<Node>();
	ClassDB::register_class<Viewport>();
	ClassDB::register_class<Timer>();
	ClassDB::register_class<SceneTree>();
	ClassDB::register_virtual_class<SceneTreeTimer>();
}

void unregister_scene_types() {
}
