// Physics2DServerManager: the named factories of 2D physics servers, chosen by the
// setting "physics/2d/physics_engine".
#pragma once

#include "servers/server_manager.h"

class Physics2DServer;

class Physics2DServerManager : public ServerManager<Physics2DServer> {
public:
	static constexpr const char *setting_property_name = "physics/2d/physics_engine";
};
