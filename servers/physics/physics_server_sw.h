// PhysicsServerSW: the engine's own 3D physics server. 3D physics has no
// simulation in this runtime; the server accepts the frame's calls and
// simulates nothing.
#pragma once

#include "servers/physics_server.h"

class PhysicsServerSW : public PhysicsServer {
	ZCLASS(PhysicsServerSW, PhysicsServer);

	bool active = false;
	uint64_t steps = 0;

public:

	void init() override { active = true; }
	void step(float p_step) override;
	void sync() override {}
	void flush_queries() override {}
	void end_sync() override {}
	void finish() override { active = false; }

	uint64_t get_step_count() const { return steps; }
};
