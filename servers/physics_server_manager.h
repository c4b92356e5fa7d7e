// PhysicsServerManager: the named factories of 3D physics servers, chosen by the
// setting "physics/3d/physics_engine".
#pragma once

#include "servers/server_manager.h"

class PhysicsServer;

class PhysicsServerManager : public ServerManager<PhysicsServer> {
public:
	static constexpr const char *setting_property_name = "physics/3d/physics_engine";
};
