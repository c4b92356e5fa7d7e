// Start-up and shutdown of the core: the object registry, the name table, the
// class registry with the core classes, and the global constants.
#pragma once

void register_core_types();
void unregister_core_types();
// Adds the core singletons scripts reach by name (ProjectSettings, OS, Engine,
// ClassDB, JSON and the rest) to Engine's list, in their fixed order.
void register_core_singletons();
