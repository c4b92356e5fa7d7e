// Registers the scene classes. The scene tree is the only one so far: start-up
// creates the main loop by class name, so it must be registered first.
#include "scene/register_scene_types.h"

#include "core/class_db.h"
#include "scene/main/scene_tree.h"

void register_scene_types() {
	ClassDB::register_class<SceneTree>();
}

void unregister_scene_types() {
}
