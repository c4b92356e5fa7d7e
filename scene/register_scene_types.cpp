// Registers the scene classes. Start-up creates the main loop by class name, so
// the scene tree must be registered before it is chosen.
#include "scene/register_scene_types.h"

#include "core/class_db.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/timer.h"
#include "scene/main/viewport.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"

// Makes the scene classes known to ClassDB and puts the text scene loader and saver in place;
// unregistering takes those two out again. The two static references keep them alive in between
// and tell the removal calls which objects to take out.
static Ref<ResourceFormatLoaderText> resource_loader_text;
static Ref<ResourceFormatSaverText> resource_saver_text;

void register_scene_types() {
	Node::init_node_hrcr();

	ClassDB::register_class<Node>();
	ClassDB::register_class<Viewport>();
	ClassDB::register_class<Timer>();
	ClassDB::register_class<SceneTree>();
	// Registered as virtual, so the class is known by name but cannot be created through ClassDB.
	ClassDB::register_virtual_class<SceneTreeTimer>();
	ClassDB::register_class<InstancePlaceholder>();

	ClassDB::register_class<SceneState>();
	ClassDB::register_class<PackedScene>();
	resource_loader_text.instance();
	ResourceLoader::add_resource_format_loader(resource_loader_text, true);
	resource_saver_text.instance();
	ResourceSaver::add_resource_format_saver(resource_saver_text, true);
}

void unregister_scene_types() {
	// Each one is removed before its reference is dropped, as the removal needs the object.
	ResourceLoader::remove_resource_format_loader(resource_loader_text);
	resource_loader_text.unref();
	ResourceSaver::remove_resource_format_saver(resource_saver_text);
	resource_saver_text.unref();
}
