// Each module adds its register and unregister calls here.
#include "modules/register_module_types.h"

#include "modules/enet/register_enet_types.h"
#include "modules/zvscript/register_zvscript_types.h"

void register_module_types() {
	register_enet_types();
	register_zvscript_types();
}

void unregister_module_types() {
	unregister_zvscript_types();
	unregister_enet_types();
}
