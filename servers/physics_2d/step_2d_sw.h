// Step2DSW: one simulation step of a space. Forces are integrated, bodies and
// their constraints are gathered into islands (connected by constraints, cut at
// static and kinematic bodies), each island's constraints are set up once and
// solved a fixed number of times, velocities are integrated, and an island
// whose bodies have all been still long enough goes to sleep as a whole.
#pragma once

#include "core/typedefs.h"

#include <vector>

class Space2DSW;
class Body2DSW;
class Constraint2DSW;

class Step2DSW {
	uint64_t _step = 1;

	// Scratch kept between steps so a step allocates nothing once warmed up.
	std::vector<Body2DSW *> body_islands;
	std::vector<Constraint2DSW *> constraint_islands;
	// The island walk's stack: a body, how far it has got through its
	// constraints, and through the bodies of the current one.
	struct Frame {
		Body2DSW *body;
		int constraint;
		int body_in_constraint;
	};
	std::vector<Frame> frames;

	void _populate_island(Body2DSW *p_body, Body2DSW **p_island, Constraint2DSW **p_constraint_island);
	// Returns how many constraints stay in the island.
	int _setup_island(Constraint2DSW *&r_island, real_t p_delta);
	void _solve_island(Constraint2DSW *p_island, int p_iterations, real_t p_delta);
	void _check_suspend(Body2DSW *p_island, real_t p_delta);

public:
	void step(Space2DSW *p_space, real_t p_delta, int p_iterations);
	uint64_t get_step() const { return _step; }
};
