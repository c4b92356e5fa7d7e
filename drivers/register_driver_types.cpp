// No driver has anything to register yet; the entry points fix the order in
// which start-up and shutdown call them.
#include "drivers/register_driver_types.h"

void register_core_driver_types() {
}

void unregister_core_driver_types() {
}

void register_driver_types() {
}

void unregister_driver_types() {
}
