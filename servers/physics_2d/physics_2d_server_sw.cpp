// Physics2DServerSW: counts steps so tests can see the frame drive it.
#include "servers/physics_2d/physics_2d_server_sw.h"

void Physics2DServerSW::step(float p_step) {
	if (active) {
		steps++;
	}
}
