// Registers the scene classes. Only the scene tree exists so far, and it is
// created directly by start-up until the class registry can instance it by name.
#include "scene/register_scene_types.h"

void register_scene_types() {
}

void unregister_scene_types() {
}
