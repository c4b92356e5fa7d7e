// AreaPair2DSW and Area2Pair2DSW: the overlap of an area with a body or with
// another area. Their setup decides whether the two shapes touch and, when that
// changes, updates the body's list of overriding areas and the monitor counters.
// They never take part in solving.
#pragma once

#include "servers/physics_2d/constraint_2d_sw.h"

class Area2DSW;
class Body2DSW;

class AreaPair2DSW : public Constraint2DSW {
	Body2DSW *body;
	Area2DSW *area;
	int body_shape;
	int area_shape;
	bool colliding = false;
	// What was registered when the overlap began, so the end undoes exactly that.
	bool added_area = false;
	bool added_query = false;

	void _set_colliding(bool p_colliding);

public:
	bool setup(real_t p_step) override;
	void solve(real_t p_step) override {}

	AreaPair2DSW(Body2DSW *p_body, int p_body_shape, Area2DSW *p_area, int p_area_shape);
	~AreaPair2DSW() override;
};

class Area2Pair2DSW : public Constraint2DSW {
	Area2DSW *area_a;
	Area2DSW *area_b;
	int shape_a;
	int shape_b;
	bool colliding = false;
	// Each area monitoring areas hears of the other one when it is monitorable.
	bool a_reported_to_b = false;
	bool b_reported_to_a = false;

	void _set_colliding(bool p_colliding);

public:
	bool setup(real_t p_step) override;
	void solve(real_t p_step) override {}

	Area2Pair2DSW(Area2DSW *p_area_a, int p_shape_a, Area2DSW *p_area_b, int p_shape_b);
	~Area2Pair2DSW() override;
};
