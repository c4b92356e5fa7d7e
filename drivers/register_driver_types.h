// Driver registration: format loaders and savers that live in drivers/ (the PNG
// loader among them) register here, in two phases around the core types.
#pragma once

void register_core_driver_types();
void unregister_core_driver_types();
void register_driver_types();
void unregister_driver_types();
