// Scene-level registration: node and resource classes, their loaders and savers.
#pragma once

void register_scene_types();
void unregister_scene_types();
