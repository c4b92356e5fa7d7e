// PhysicsServerSW: counts steps so tests can see the frame drive it.
#include "servers/physics/physics_server_sw.h"

void PhysicsServerSW::step(float p_step) {
	if (active) {
		steps++;
	}
}
