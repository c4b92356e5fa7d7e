// The separating-axis test between two convex shapes (segment, circle,
// rectangle, capsule, convex polygon), optionally swept along motions and grown
// by margins, with contact points generated from the supports of the best axis.
#pragma once

#include "servers/physics_2d/collision_solver_2d_sw.h"

// Orders the shapes itself; p_swap reports the contacts the other way round.
bool sat_2d_calculate_penetration(const Shape2DSW *p_shape_A, const Transform2D &p_transform_A, const Vector2 &p_motion_A,
		const Shape2DSW *p_shape_B, const Transform2D &p_transform_B, const Vector2 &p_motion_B,
		CollisionSolver2DSW::CallbackResult p_result_callback, void *p_userdata, bool p_swap = false, Vector2 *sep_axis = nullptr,
		real_t p_margin_A = 0, real_t p_margin_B = 0);
