/*
 * Starts ENet before the peer class is registered, and shuts it down at unregistration if that
 * start succeeded; the class is registered either way.
 */
#include "modules/enet/register_enet_types.h"

#include "core/class_db.h"
#include "modules/enet/networked_multiplayer_enet.h"

#include <enet/enet.h>

static bool enet_ok = false;

void register_enet_types() {
	if (enet_initialize() != 0) {
		ERR_PRINT("ENet initialization failure");
	} else {
		enet_ok = true;
	}
	ClassDB::register_class<NetworkedMultiplayerENet>();
}

void unregister_enet_types() {
	if (enet_ok) {
		enet_deinitialize();
	}
}
