// BodyPair2DSW: the contact constraint between one shape of each of two bodies.
// It keeps up to two contacts in body-local coordinates, so that a contact seen
// again near the same spot inherits its accumulated impulses (warm starting);
// positions are corrected through separate bias impulses that feed the bodies'
// position-correction velocities and add no energy to the real ones.
#pragma once

#include "servers/physics_2d/constraint_2d_sw.h"

#include "core/math/transform_2d.h"

class Body2DSW;
struct Body2DSWHot;
class Shape2DSW;
class Space2DSW;

class BodyPair2DSW : public Constraint2DSW {
	enum {
		MAX_CONTACTS = 2
	};

	struct Contact {
		// What every solver iteration reads and writes comes first.
		Vector2 normal;
		Vector2 rA; // from each body's origin to the contact, this step
		Vector2 rB;
		real_t acc_normal_impulse = 0;
		real_t acc_tangent_impulse = 0;
		real_t acc_bias_impulse = 0;
		real_t mass_normal = 0;
		real_t mass_tangent = 0;
		real_t bias = 0;
		real_t bounce = 0;
		bool active = false;
		bool reused = false;
		real_t depth = 0;
		Vector2 local_A; // A's contact point, A's basis only (no translation)
		Vector2 local_B;
	};

	Body2DSW *bodies[2];
	Body2DSWHot *hot_A; // the bodies' solver blocks, which live as long as the bodies
	Body2DSWHot *hot_B;
	Contact contacts[MAX_CONTACTS];
	int contact_count = 0;
	bool collided = false;
	bool oneway_disabled = false;
	real_t friction = 0;
	int shape_A;
	int shape_B;
	Space2DSW *space;
	Vector2 offset_B; // B's origin minus A's, at the last setup
	Vector2 sep_axis;

	bool _test_ccd(real_t p_step, Body2DSW *p_A, int p_shape_A, const Transform2D &p_xform_A, Body2DSW *p_B, int p_shape_B,
			const Transform2D &p_xform_B, bool p_swap_result = false);
	bool _test_swept(const Shape2DSW *p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, const Shape2DSW *p_shape_B,
			const Transform2D &p_xform_B, const Vector2 &p_motion_B);
	void _validate_contacts();
	static void _add_contact(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_self);
	_FORCE_INLINE_ void _contact_added_callback(const Vector2 &p_point_A, const Vector2 &p_point_B);
	_FORCE_INLINE_ real_t _contact_depth(const Contact &p_contact) const;

public:
	bool setup(real_t p_step) override;
	void solve(real_t p_step) override;

	int get_contact_count() const { return contact_count; }
	bool is_colliding() const { return collided; }
	real_t get_contact_normal_impulse(int p_idx) const { return contacts[p_idx].acc_normal_impulse; }

	BodyPair2DSW(Body2DSW *p_A, int p_shape_A, Body2DSW *p_B, int p_shape_B);
	~BodyPair2DSW() override;
};
