// Pin, groove and damped-spring joints.
#include "servers/physics_2d/joints_2d_sw.h"

#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d/space_2d_sw.h"

#include <cmath>

namespace {

// Velocity of B's anchor as seen from A's. Each anchor moves with its body plus the spin term (-w
// * r.y, w * r.x): a spin of 2 at r = (3, 0) adds (0, 6).
_FORCE_INLINE_ Vector2 relative_velocity(Body2DSW *a, Body2DSW *b, const Vector2 &rA, const Vector2 &rB) {
	Vector2 va = a->get_linear_velocity() + Vector2(-a->get_angular_velocity() * rA.y, a->get_angular_velocity() * rA.x);
	Vector2 vb = b->get_linear_velocity() + Vector2(-b->get_angular_velocity() * rB.y, b->get_angular_velocity() * rB.x);
	return vb - va;
}

_FORCE_INLINE_ real_t normal_relative_velocity(Body2DSW *a, Body2DSW *b, const Vector2 &rA, const Vector2 &rB, const Vector2 &n) {
	return relative_velocity(a, b, rA, rB).dot(n);
}

// The effective mass of the joint along n.
_FORCE_INLINE_ real_t k_scalar(Body2DSW *a, Body2DSW *b, const Vector2 &rA, const Vector2 &rB, const Vector2 &n) {
	// The cross product is the lever arm of a push along n. An arm parallel to n gives 0, so the
	// body's rotation adds nothing.
	real_t rcnA = rA.cross(n);
	real_t rcnB = rB.cross(n);
	return a->get_inv_mass() + a->get_inv_inertia() * rcnA * rcnA + b->get_inv_mass() + b->get_inv_inertia() * rcnB * rcnB;
}

// The inverse of the groove's 2x2 mass tensor as two rows; left unchanged when singular.
void k_tensor(Body2DSW *a, Body2DSW *b, const Vector2 &r1, const Vector2 &r2, Vector2 *k1, Vector2 *k2) {
	// Builds the matrix that maps an impulse at the anchors to the change of their relative
	// velocity: the inverse masses on the diagonal, then for each body its inverse inertia times
	// (y*y, -x*y; -x*y, x*x) of its arm.
	real_t m_sum = a->get_inv_mass() + b->get_inv_mass();
	real_t k11 = m_sum, k12 = 0, k21 = 0, k22 = m_sum;

	real_t a_i_inv = a->get_inv_inertia();
	real_t r1xsq = r1.x * r1.x * a_i_inv;
	real_t r1ysq = r1.y * r1.y * a_i_inv;
	real_t r1nxy = -r1.x * r1.y * a_i_inv;
	k11 += r1ysq;
	k12 += r1nxy;
	k21 += r1nxy;
	k22 += r1xsq;

	real_t b_i_inv = b->get_inv_inertia();
	real_t r2xsq = r2.x * r2.x * b_i_inv;
	real_t r2ysq = r2.y * r2.y * b_i_inv;
	real_t r2nxy = -r2.x * r2.y * b_i_inv;
	k11 += r2ysq;
	k12 += r2nxy;
	k21 += r2nxy;
	k22 += r2xsq;

	real_t determinant = k11 * k22 - k12 * k21;
	ERR_FAIL_COND(determinant == 0.0);

	real_t det_inv = 1.0 / determinant;
	*k1 = Vector2(k22 * det_inv, -k12 * det_inv);
	*k2 = Vector2(-k21 * det_inv, k11 * det_inv);
}

_FORCE_INLINE_ Vector2 mult_k(const Vector2 &vr, const Vector2 &k1, const Vector2 &k2) {
	return Vector2(vr.dot(k1), vr.dot(k2));
}

} // namespace

// --- base -----------------------------------------------------------------------------

bool Joint2DSW::_both_immovable(const Body2DSW *p_A, const Body2DSW *p_B) {
	// A missing body stands for the fixed world. Zero inverse mass alone is not enough, since such
	// a body may still rotate.
	auto immovable = [](const Body2DSW *b) { return !b || (b->get_inv_mass() == 0 && b->get_inv_inertia() == 0); };
	return immovable(p_A) && immovable(p_B);
}

// Detaches the joint from its bodies on both sides. The count is cleared last because the loop
// depends on it, and a second call then finds nothing to do.
void Joint2DSW::release_bodies() {
	for (int i = 0; i < get_body_count(); i++) {
		if (_arr[i]) {
			_arr[i]->remove_constraint(this);
			_arr[i] = nullptr;
		}
	}
	_clear_bodies();
}

// Without this, the bodies would keep a pointer to a destroyed joint.
Joint2DSW::~Joint2DSW() {
	release_bodies();
}

// --- pin ------------------------------------------------------------------------------

bool PinJoint2DSW::setup(real_t p_step) {
	// After release_bodies the slots are null, so this has to come before A() is used.
	if (!has_bodies()) {
		return false;
	}
	Body2DSW *a = A();
	Body2DSW *b = B();
	Space2DSW *space = a->get_space();
	ERR_FAIL_COND_V(!space, false;); // the report reads "returned: false;"

	if (_both_immovable(a, b)) {
		return false; // the mass matrix would be singular
	}

	rA = a->get_transform().basis_xform(anchor_A);
	// Without a second body, anchor_B is already a fixed point in the space and is not rotated.
	rB = b ? b->get_transform().basis_xform(anchor_B) : anchor_B;

	// K = (1/mA + 1/mB) I + the inertia terms of each body, plus softness on the diagonal.
	real_t k00 = a->get_inv_mass() + (b ? b->get_inv_mass() : 0);
	real_t k11 = k00;
	real_t k01 = 0;
	k00 += a->get_inv_inertia() * rA.y * rA.y;
	k01 += -a->get_inv_inertia() * rA.x * rA.y;
	k11 += a->get_inv_inertia() * rA.x * rA.x;
	if (b) {
		k00 += b->get_inv_inertia() * rB.y * rB.y;
		k01 += -b->get_inv_inertia() * rB.x * rB.y;
		k11 += b->get_inv_inertia() * rB.x * rB.x;
	}
	k00 += softness;
	k11 += softness;

	real_t det = k00 * k11 - k01 * k01;
	// Can still happen when something moves: a lone body with zero inverse mass that can only
	// rotate yields no motion along its arm, and without softness K has no inverse.
	if (det == 0) {
		return false;
	}
	real_t inv_det = 1.0 / det;
	// Inverse of the symmetric 2x2 K, kept so that each solve iteration costs just one
	// multiplication.
	M[0][0] = k11 * inv_det;
	M[0][1] = -k01 * inv_det;
	M[1][0] = -k01 * inv_det;
	M[1][1] = k00 * inv_det;

	Vector2 gA = rA + a->get_transform().get_origin();
	Vector2 gB = b ? rB + b->get_transform().get_origin() : rB;
	Vector2 delta = gB - gA;
	// A joint bias of 0 means "use the space's value".
	real_t joint_bias = get_bias() == 0 ? space->get_constraint_bias() : get_bias();
	// The velocity that closes part of the gap in one step. A gap of (0, 1) with bias 0.2 and a
	// step of 0.1 gives (0, -2), which brings B back towards A.
	bias_velocity = delta * -joint_bias * (1.0 / p_step);

	// Starts from the total impulse of the previous step, so the iterations only have to correct
	// the difference.
	a->apply_impulse(rA, -P);
	if (b) {
		b->apply_impulse(rB, P);
	}
	return true;
}

void PinJoint2DSW::solve(real_t p_step) {
	Body2DSW *a = A();
	Body2DSW *b = B();
	Vector2 vA = a->get_linear_velocity() + Vector2(-a->get_angular_velocity() * rA.y, a->get_angular_velocity() * rA.x);
	Vector2 rel_vel;
	if (b) {
		rel_vel = b->get_linear_velocity() + Vector2(-b->get_angular_velocity() * rB.y, b->get_angular_velocity() * rB.x) - vA;
	} else {
		rel_vel = -vA;
	}

	// The softness term matches the one added to K's diagonal: the joint settles where the
	// relative velocity equals the bias minus P * softness, giving way in proportion to its load.
	Vector2 v = bias_velocity - rel_vel - P * softness;
	Vector2 impulse(M[0][0] * v.x + M[0][1] * v.y, M[1][0] * v.x + M[1][1] * v.y);

	a->apply_impulse(rA, -impulse);
	if (b) {
		b->apply_impulse(rB, impulse);
	}
	// P sums the impulses of all iterations; both the softness term and the next setup read it.
	P += impulse;
}

void PinJoint2DSW::set_param(Physics2DServer::PinJointParam p_param, real_t p_value) {
	if (p_param == Physics2DServer::PIN_JOINT_SOFTNESS) {
		softness = p_value;
	}
}

real_t PinJoint2DSW::get_param(Physics2DServer::PinJointParam p_param) const {
	if (p_param == Physics2DServer::PIN_JOINT_SOFTNESS) {
		return softness;
	}
	ERR_FAIL_V(0);
}

// The same point is stored in each body's local frame, so the joint starts with no gap. With one
// body the count is 1 and the second slot stays null.
PinJoint2DSW::PinJoint2DSW(const Vector2 &p_pos, Body2DSW *p_body_a, Body2DSW *p_body_b) :
		Joint2DSW(p_body_b ? 2 : 1) {
	A() = p_body_a;
	B() = p_body_b;
	anchor_A = p_body_a->get_inv_transform().xform(p_pos);
	anchor_B = p_body_b ? p_body_b->get_inv_transform().xform(p_pos) : p_pos;
	p_body_a->add_constraint(this, 0);
	if (p_body_b) {
		p_body_b->add_constraint(this, 1);
	}
}

// --- groove ---------------------------------------------------------------------------

bool GrooveJoint2DSW::setup(real_t p_step) {
	if (!has_bodies()) {
		return false;
	}
	Body2DSW *a = A();
	Body2DSW *b = B();
	if (_both_immovable(a, b)) {
		return false; // the mass tensor would be singular
	}

	Vector2 ta = a->get_transform().xform(A_groove_1);
	Vector2 tb = a->get_transform().xform(A_groove_2);
	// Unit normal of the groove, signed so that the cross product of a point with n grows from the
	// first end to the second. For ends (0, 0) and (10, 0), n is (0, 1) and the cross products are
	// 0 and 10.
	Vector2 n = -(tb - ta).tangent().normalized();
	real_t d = ta.dot(n);

	xf_normal = n;
	rB = b->get_transform().basis_xform(B_anchor);

	// Where B's anchor lies along the groove decides whether an end holds it.
	real_t td = (b->get_transform().get_origin() + rB).cross(n);
	if (td <= ta.cross(n)) {
		clamp = 1.0;
		rA = ta - a->get_transform().get_origin();
	} else if (td >= tb.cross(n)) {
		clamp = -1.0;
		rA = tb - a->get_transform().get_origin();
	} else {
		clamp = 0.0;
		// Rebuilds the groove point nearest to B's anchor from its position td along the groove
		// and the groove's offset d along n. In the example above, td = 4 gives (4, 0).
		rA = ((-n.tangent() * -td) + n * d) - a->get_transform().get_origin();
	}

	k_tensor(a, b, rA, rB, &k1, &k2);

	// Turns the force limit into the largest impulse allowed within one step.
	jn_max = get_max_force() * p_step;

	// The groove corrects drift gently, whatever its bias parameter says.
	Vector2 delta = (b->get_transform().get_origin() + rB) - (a->get_transform().get_origin() + rA);
	gbias = (delta * -0.001 * (1.0 / p_step)).clamped(get_max_bias());

	a->apply_impulse(rA, -jn_acc);
	b->apply_impulse(rB, jn_acc);
	return true;
}

void GrooveJoint2DSW::solve(real_t p_step) {
	Body2DSW *a = A();
	Body2DSW *b = B();
	Vector2 vr = relative_velocity(a, b, rA, rB);
	Vector2 j = mult_k(gbias - vr, k1, k2);
	Vector2 jOld = jn_acc;
	j += jOld;
	// In mid-groove clamp is 0, so only the part along n survives and B slides freely. At an end,
	// an impulse that pushes B back inwards is kept whole: at the first end with n = (0, 1), (3,
	// 2) stays, but (-3, 2) becomes (0, 2). The limit applies to the accumulated impulse, not to
	// one iteration's share.
	jn_acc = (((clamp * j.cross(xf_normal)) > 0) ? j : j.project(xf_normal)).clamped(jn_max);
	// Applies just the change, since the old total has already acted on the bodies.
	j = jn_acc - jOld;
	a->apply_impulse(rA, -j);
	b->apply_impulse(rB, j);
}

GrooveJoint2DSW::GrooveJoint2DSW(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, Body2DSW *p_A,
		Body2DSW *p_B) :
		Joint2DSW(2) {
	A() = p_A;
	B() = p_B;
	A_groove_1 = p_A->get_inv_transform().xform(p_a_groove1);
	A_groove_2 = p_A->get_inv_transform().xform(p_a_groove2);
	B_anchor = p_B->get_inv_transform().xform(p_b_anchor);
	A_groove_normal = -(A_groove_2 - A_groove_1).normalized().tangent();
	p_A->add_constraint(this, 0);
	p_B->add_constraint(this, 1);
}

// --- damped spring --------------------------------------------------------------------

bool DampedSpringJoint2DSW::setup(real_t p_step) {
	if (!has_bodies()) {
		return false;
	}
	Body2DSW *a = A();
	Body2DSW *b = B();

	rA = a->get_transform().basis_xform(anchor_A);
	rB = b->get_transform().basis_xform(anchor_B);

	Vector2 delta = (b->get_transform().get_origin() + rB) - (a->get_transform().get_origin() + rA);
	real_t dist = delta.length();
	// Coinciding anchors give no direction, so n is zero and the spring exerts nothing in this
	// step.
	n = dist ? delta / dist : Vector2();

	real_t k = k_scalar(a, b, rA, rB, n);
	if (k <= 0) {
		return false; // neither body can move: the effective mass would divide by zero
	}
	n_mass = 1.0 / k;
	// Cleared so that the first iteration of each step measures the full relative velocity.
	target_vrn = 0.0;
	// Fraction of the velocity that damping removes in a step. The exponential keeps it below 1
	// however large a positive damping is, so drag cannot reverse the motion; damping 0 gives 0.
	v_coef = 1.0 - std::exp(-damping * p_step * k);

	// The spring force acts once per step here, which leaves only the damping to solve. Rest
	// length 10, distance 12 and stiffness 20 give -40; over a step of 0.1 that is an impulse of 4
	// pulling the anchors together.
	real_t f_spring = (rest_length - dist) * stiffness;
	Vector2 j = n * f_spring * p_step;
	a->apply_impulse(rA, -j);
	b->apply_impulse(rB, j);
	return true;
}

void DampedSpringJoint2DSW::solve(real_t p_step) {
	Body2DSW *a = A();
	Body2DSW *b = B();
	real_t vrn = normal_relative_velocity(a, b, rA, rB, n) - target_vrn;
	// The velocity lost to drag this iteration.
	real_t v_damp = -vrn * v_coef;
	// Remembers the speed left after this drag as the reference for the next iteration. With vrn
	// 10 and v_coef 0.5, v_damp is -5 and the target becomes 5.
	target_vrn = vrn + v_damp;
	// n_mass converts the wanted change of velocity along n into an impulse.
	Vector2 j = n * v_damp * n_mass;
	a->apply_impulse(rA, -j);
	b->apply_impulse(rB, j);
}

void DampedSpringJoint2DSW::set_param(Physics2DServer::DampedStringParam p_param, real_t p_value) {
	switch (p_param) {
		case Physics2DServer::DAMPED_STRING_REST_LENGTH: {
			rest_length = p_value;
		} break;
		case Physics2DServer::DAMPED_STRING_DAMPING: {
			damping = p_value;
		} break;
		case Physics2DServer::DAMPED_STRING_STIFFNESS: {
			stiffness = p_value;
		} break;
	}
}

real_t DampedSpringJoint2DSW::get_param(Physics2DServer::DampedStringParam p_param) const {
	switch (p_param) {
		case Physics2DServer::DAMPED_STRING_REST_LENGTH:
			return rest_length;
		case Physics2DServer::DAMPED_STRING_DAMPING:
			return damping;
		case Physics2DServer::DAMPED_STRING_STIFFNESS:
			return stiffness;
	}
	ERR_FAIL_V(0);
}

DampedSpringJoint2DSW::DampedSpringJoint2DSW(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, Body2DSW *p_body_a, Body2DSW *p_body_b) :
		Joint2DSW(2) {
	A() = p_body_a;
	B() = p_body_b;
	anchor_A = p_body_a->get_inv_transform().xform(p_anchor_a);
	anchor_B = p_body_b->get_inv_transform().xform(p_anchor_b);
	// The spring starts relaxed at the distance between the anchors given, until set_param changes
	// the rest length.
	rest_length = p_anchor_a.distance_to(p_anchor_b);
	p_body_a->add_constraint(this, 0);
	p_body_b->add_constraint(this, 1);
}
