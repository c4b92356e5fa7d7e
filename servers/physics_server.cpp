// PhysicsServer singleton bookkeeping.
#include "servers/physics_server.h"

// Tracks the most recently constructed server until that same one is destroyed.
PhysicsServer *PhysicsServer::singleton = nullptr;

PhysicsServer::PhysicsServer() {
	singleton = this;
}

PhysicsServer::~PhysicsServer() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
