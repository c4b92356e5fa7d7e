// Module registration: each module under modules/ registers its classes,
// loaders and script languages from here.
#pragma once

void register_module_types();
void unregister_module_types();
