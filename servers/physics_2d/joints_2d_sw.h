// The three joints: a pin holding a point of A to a point of B (or to the
// world), a groove letting B's anchor slide along a segment fixed in A, and a
// damped spring between two anchors. Each keeps its accumulated impulse between
// steps for warm starting. A joint whose bodies cannot move at all, or whose
// body has been freed, does nothing.
#pragma once

#include "servers/physics_2d/constraint_2d_sw.h"
#include "servers/physics_2d_server.h"

class Joint2DSW : public Constraint2DSW, public RID_Data {
	real_t bias = 0;
	real_t max_bias = 3.40282e+38;
	real_t max_force = 3.40282e+38;

protected:
	Body2DSW *_arr[2] = { nullptr, nullptr };

	_FORCE_INLINE_ Body2DSW *&A() { return _arr[0]; }
	_FORCE_INLINE_ Body2DSW *&B() { return _arr[1]; }

	// True when neither body can be moved by an impulse: the joint has nothing to solve.
	static bool _both_immovable(const Body2DSW *p_A, const Body2DSW *p_B);

public:
	_FORCE_INLINE_ void set_max_force(real_t p_force) { max_force = p_force; }
	_FORCE_INLINE_ real_t get_max_force() const { return max_force; }
	_FORCE_INLINE_ void set_bias(real_t p_bias) { bias = p_bias; }
	_FORCE_INLINE_ real_t get_bias() const { return bias; }
	_FORCE_INLINE_ void set_max_bias(real_t p_bias) { max_bias = p_bias; }
	_FORCE_INLINE_ real_t get_max_bias() const { return max_bias; }

	virtual Physics2DServer::JointType get_type() const = 0;

	void release_bodies() override;
	bool has_bodies() const { return get_body_count() > 0; }

	explicit Joint2DSW(int p_body_count) :
			Constraint2DSW(_arr, p_body_count) {}
	~Joint2DSW() override;
};

class PinJoint2DSW : public Joint2DSW {
	// The 2x2 effective mass, row major.
	real_t M[2][2] = { { 1, 0 }, { 0, 1 } };
	Vector2 rA, rB;
	Vector2 anchor_A;
	Vector2 anchor_B; // in B's frame, or a world point without B
	Vector2 bias_velocity;
	Vector2 P;
	real_t softness = 0;

public:
	Physics2DServer::JointType get_type() const override { return Physics2DServer::JOINT_PIN; }

	bool setup(real_t p_step) override;
	void solve(real_t p_step) override;

	void set_param(Physics2DServer::PinJointParam p_param, real_t p_value);
	real_t get_param(Physics2DServer::PinJointParam p_param) const;

	PinJoint2DSW(const Vector2 &p_pos, Body2DSW *p_body_a, Body2DSW *p_body_b = nullptr);
};

class GrooveJoint2DSW : public Joint2DSW {
	Vector2 A_groove_1;
	Vector2 A_groove_2;
	Vector2 A_groove_normal;
	Vector2 B_anchor;
	Vector2 jn_acc;
	Vector2 gbias;
	real_t jn_max = 0;
	real_t clamp = 0;
	Vector2 xf_normal;
	Vector2 rA, rB;
	Vector2 k1, k2;

public:
	Physics2DServer::JointType get_type() const override { return Physics2DServer::JOINT_GROOVE; }

	bool setup(real_t p_step) override;
	void solve(real_t p_step) override;

	GrooveJoint2DSW(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, Body2DSW *p_A, Body2DSW *p_B);
};

class DampedSpringJoint2DSW : public Joint2DSW {
	Vector2 anchor_A;
	Vector2 anchor_B;
	real_t rest_length = 0;
	real_t damping = 1.5;
	real_t stiffness = 20;
	Vector2 rA, rB;
	Vector2 n;
	real_t n_mass = 0;
	real_t target_vrn = 0;
	real_t v_coef = 0;

public:
	Physics2DServer::JointType get_type() const override { return Physics2DServer::JOINT_DAMPED_SPRING; }

	bool setup(real_t p_step) override;
	void solve(real_t p_step) override;

	void set_param(Physics2DServer::DampedStringParam p_param, real_t p_value);
	real_t get_param(Physics2DServer::DampedStringParam p_param) const;

	// The velocity coefficient of the last setup, for tests.
	real_t get_velocity_coefficient() const { return v_coef; }

	DampedSpringJoint2DSW(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, Body2DSW *p_body_a, Body2DSW *p_body_b);
};
