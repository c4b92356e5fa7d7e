// No module is built yet; each adds its register and unregister calls here.
#include "modules/register_module_types.h"

void register_module_types() {
}

void unregister_module_types() {
}
