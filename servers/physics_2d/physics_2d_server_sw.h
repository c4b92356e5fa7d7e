// Physics2DServerSW: the engine's own 2D physics server. It takes the frame's
// calls in their order; spaces, bodies and the solver join it with the 2D
// physics layer, and until then it has nothing to simulate.
#pragma once

#include "servers/physics_2d_server.h"

class Physics2DServerSW : public Physics2DServer {
	ZCLASS(Physics2DServerSW, Physics2DServer);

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
