// Start-up and shutdown of the core: the object registry, the name table, the
// class registry with the core classes, and the global constants.
#pragma once

void register_core_types();
void unregister_core_types();
