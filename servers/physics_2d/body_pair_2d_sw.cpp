// Contact constraint: contact bookkeeping, setup with warm starting, and the
// sequential-impulse solve.
#include "servers/physics_2d/body_pair_2d_sw.h"

#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d/collision_solver_2d_sw.h"
#include "servers/physics_2d/space_2d_sw.h"

namespace {

// ω × r for a 2D angular velocity.
_FORCE_INLINE_ Vector2 cross_wr(real_t p_w, const Vector2 &p_r) {
	// For example, a spin of 2 with r = (3, 0) gives (0, 6).
	return Vector2(-p_w * p_r.y, p_w * p_r.x);
}

// The two values add up and are capped at 1, so 0.7 and 0.6 give 1 and a contact cannot return
// more speed than came in.
_FORCE_INLINE_ real_t combine_bounce(Body2DSW *A, Body2DSW *B) {
	return CLAMP(A->get_bounce() + B->get_bounce(), 0, 1);
}

// The smaller value decides and its sign is dropped afterwards, so a negative friction wins the
// minimum: -0.2 against 0.5 gives 0.2.
_FORCE_INLINE_ real_t combine_friction(Body2DSW *A, Body2DSW *B) {
	return Math::abs(MIN(A->get_friction(), B->get_friction()));
}

} // namespace

// Plain function handed to the collision solver; p_self is the pair that asked for the contacts.
void BodyPair2DSW::_add_contact(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_self) {
	static_cast<BodyPair2DSW *>(p_self)->_contact_added_callback(p_point_A, p_point_B);
}

// Positive while the shapes overlap along the stored normal. It reads offset_B, so setup must have
// refreshed that for the current poses.
real_t BodyPair2DSW::_contact_depth(const Contact &p_contact) const {
	Vector2 global_A = bodies[0]->get_transform().basis_xform(p_contact.local_A);
	Vector2 global_B = bodies[1]->get_transform().basis_xform(p_contact.local_B) + offset_B;
	return p_contact.normal.dot(global_A - global_B);
}

// Stores one reported point pair in local coordinates, so it can be followed as the bodies move.
// It recycles a nearby contact, appends, or, when the array is full, competes on depth.
void BodyPair2DSW::_contact_added_callback(const Vector2 &p_point_A, const Vector2 &p_point_B) {
	Body2DSW *A = bodies[0];
	Body2DSW *B = bodies[1];
	// Both points arrive relative to A's origin.
	Vector2 local_A = A->get_inv_transform().basis_xform(p_point_A);
	// Only the basis of the inverse is applied, so the point must first be made relative to B's
	// own origin.
	Vector2 local_B = B->get_inv_transform().basis_xform(p_point_B - offset_B);

	int new_index = contact_count;
	ERR_FAIL_COND(new_index >= (MAX_CONTACTS + 1));

	Contact contact;
	contact.local_A = local_A;
	contact.local_B = local_B;
	// Marks the contact as reported in this step. _validate_contacts clears the mark before each
	// new detection.
	contact.reused = true;
	// With overlapping shapes this points from A to B, and the impulses and one-way tests rely on
	// that sign. Coinciding points give a zero normal, hence zero depth, and setup leaves such a
	// contact inactive.
	contact.normal = (p_point_A - p_point_B).normalized();

	// A contact near a stored one takes its place and keeps its impulses.
	const real_t recycle_radius = space->get_contact_recycle_radius();
	const real_t recycle_radius_2 = recycle_radius * recycle_radius;
	for (int i = 0; i < contact_count; i++) {
		Contact &c = contacts[i];
		// Both points must be near, each in its own body's space. A point that slides further than
		// the radius along either body counts as new and inherits no impulses.
		if (c.local_A.distance_squared_to(local_A) < recycle_radius_2 && c.local_B.distance_squared_to(local_B) < recycle_radius_2) {
			contact.acc_normal_impulse = c.acc_normal_impulse;
			contact.acc_tangent_impulse = c.acc_tangent_impulse;
			contact.acc_bias_impulse = c.acc_bias_impulse;
			new_index = i;
			break;
		}
	}

	if (new_index == MAX_CONTACTS) {
		// Full: the least deep of the three goes.
		real_t least_depth = 1e10;
		int least_deep = -1;
		for (int i = 0; i < MAX_CONTACTS + 1; i++) {
			// The newcomer competes as the extra last entry. With stored depths 1 and 3, a new
			// depth of 2 replaces the first; a new depth of 0.5 is itself dropped.
			const Contact &c = i == MAX_CONTACTS ? contact : contacts[i];
			real_t depth = _contact_depth(c);
			if (depth < least_depth) {
				least_deep = i;
				least_depth = depth;
			}
		}
		// Reached when no depth compared below the starting bound, as with NaN coordinates.
		ERR_FAIL_COND(least_deep == -1);
		if (least_deep < MAX_CONTACTS) {
			contacts[least_deep] = contact;
		}
		return;
	}

	contacts[new_index] = contact;
	// A recycled contact overwrites its slot, so the count grows only for an appended one.
	if (new_index == contact_count) {
		contact_count++;
	}
}

// Must run after offset_B is refreshed and before detection reports new points. A contact not
// reported in one step stays in the array, inactive but open to recycling, and is erased here in
// the next.
void BodyPair2DSW::_validate_contacts() {
	// Contacts not seen again, or drifted apart, are dropped.
	const real_t max_separation = space->get_contact_max_separation();
	const real_t max_separation2 = max_separation * max_separation;
	const Transform2D &xform_A = bodies[0]->get_transform();
	const Transform2D &xform_B = bodies[1]->get_transform();

	for (int i = 0; i < contact_count; i++) {
		Contact &c = contacts[i];
		bool erase = false;
		if (!c.reused) {
			erase = true;
		} else {
			c.reused = false;
			Vector2 global_A = xform_A.basis_xform(c.local_A);
			Vector2 global_B = xform_B.basis_xform(c.local_B) + offset_B;
			real_t depth = (global_A - global_B).dot(c.normal);
			// The first test catches separation along the normal, the second sideways drift. With
			// normal (0, 1) and global_A - global_B = (3, 4), depth is 4 and the remaining drift
			// is 3, compared as 9.
			if (depth < -max_separation || (global_B + c.normal * depth - global_A).length_squared() > max_separation2) {
				erase = true;
			}
		}
		if (erase) {
			if ((i + 1) < contact_count) {
				contacts[i] = contacts[contact_count - 1];
			}
			// The last contact now sits in this slot, so the same index has to be examined again.
			i--;
			contact_count--;
		}
	}
}

// Ray version of continuous collision: p_A is the moving body and p_B the obstacle. p_swap_result
// is set when the mover is the pair's second body, so that the points still reach the callback in
// A, B order.
bool BodyPair2DSW::_test_ccd(real_t p_step, Body2DSW *p_A, int p_shape_A, const Transform2D &p_xform_A, Body2DSW *p_B, int p_shape_B,
		const Transform2D &p_xform_B, bool p_swap_result) {
	Vector2 motion = p_A->get_linear_velocity() * p_step;
	real_t mlen = motion.length();
	if (mlen < CMP_EPSILON) {
		return false;
	}
	Vector2 mnormal = motion / mlen;

	real_t min, max;
	p_A->get_shape(p_shape_A)->project_rangev(mnormal, p_xform_A, min, max);
	// A shape 10 units long in the direction of motion needs a step of more than 3 units before
	// the ray is cast.
	if (mlen <= (max - min) * 0.3) {
		return false; // slow enough for the regular contacts
	}

	// A segment from the shape's foremost point, along the whole step's motion.
	Vector2 from = p_xform_A.xform(p_A->get_shape(p_shape_A)->get_support(p_xform_A.basis_xform_inv(mnormal).normalized()));
	Vector2 to = from + motion;

	// The segment is tested in the obstacle shape's local space, and the hit is transformed back
	// below.
	Transform2D from_inv = p_xform_B.affine_inverse();
	// Starting a little behind the support catches a surface it already touches.
	Vector2 local_from = from_inv.xform(from - mnormal * mlen * 0.1);
	Vector2 local_to = from_inv.xform(to);

	Vector2 rpos, rnorm;
	if (!p_B->get_shape(p_shape_B)->intersect_segment(local_from, local_to, rpos, rnorm)) {
		return false;
	}

	// The mover's point is where its tip would end up, so the depth is the distance travelled past
	// the surface. A hit 2 units into a 10-unit motion gives a depth of 8.
	Vector2 contact_A = to;
	Vector2 contact_B = p_xform_B.xform(rpos);
	if (p_swap_result) {
		_contact_added_callback(contact_B, contact_A);
	} else {
		_contact_added_callback(contact_A, contact_B);
	}
	return true;
}

namespace {

// Contacts found at the first touch of a sweep, carried to where the moving
// points would be at the end of the step, as the ray test reports them.
struct SweptContacts {
	BodyPair2DSW *pair;
	Vector2 rest_A;
	Vector2 rest_B;
	void (*add)(const Vector2 &, const Vector2 &, void *);
};

// Adding the rest of each motion turns the touch depth into the depth at the end of the step. If A
// has 7.5 units left straight towards a still B, a touch depth of 0.02 becomes 7.52.
void _add_swept_contact(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata) {
	SweptContacts *sc = static_cast<SweptContacts *>(p_userdata);
	sc->add(p_point_A + sc->rest_A, p_point_B + sc->rest_B, sc->pair);
}

} // namespace

// Tries the resting poses first, then the whole sweep, and only after a swept hit searches for the
// time of touch. Contacts are reported by the first and last solver calls alone; those between
// only answer yes or no.
bool BodyPair2DSW::_test_swept(const Shape2DSW *p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, const Shape2DSW *p_shape_B,
		const Transform2D &p_xform_B, const Vector2 &p_motion_B) {
	// Already touching: ordinary contacts, and the sweep is not needed.
	if (CollisionSolver2DSW::solve(p_shape_A, p_xform_A, Vector2(), p_shape_B, p_xform_B, Vector2(), _add_contact, this, &sep_axis)) {
		return true;
	}
	if (!CollisionSolver2DSW::solve(p_shape_A, p_xform_A, p_motion_A, p_shape_B, p_xform_B, p_motion_B, nullptr, nullptr)) {
		return false;
	}
	// The swept test alone can point its normal back along the sweep when the
	// obstacle lies in its first half; the contacts are taken where the two
	// first touch instead, found by bisection.
	real_t low = 0;
	// hi stays at a fraction whose sweep is known to hit; the full motion has just been shown to.
	real_t hi = 1;
	Vector2 sep = (p_motion_A - p_motion_B).normalized();
	// Eight halvings narrow the interval to 1/256 of the motion, or 2 units in a motion of 512.
	for (int k = 0; k < 8; k++) {
		real_t ofs = (low + hi) * 0.5;
		if (CollisionSolver2DSW::solve(p_shape_A, p_xform_A, p_motion_A * ofs, p_shape_B, p_xform_B, p_motion_B * ofs, nullptr, nullptr, &sep)) {
			hi = ofs;
		} else {
			low = ofs;
		}
	}
	Transform2D at_A = p_xform_A;
	at_A.elements[2] += p_motion_A * hi;
	Transform2D at_B = p_xform_B;
	at_B.elements[2] += p_motion_B * hi;
	SweptContacts sc;
	sc.pair = this;
	sc.rest_A = p_motion_A * (1 - hi);
	sc.rest_B = p_motion_B * (1 - hi);
	sc.add = _add_contact;
	CollisionSolver2DSW::solve(p_shape_A, at_A, Vector2(), p_shape_B, at_B, Vector2(), _add_swept_contact, &sc);
	return true;
}

// Finds this step's contacts and prepares them for solve. Returns true only if at least one
// contact needs solving; contact reports may have been made even when it returns false.
bool BodyPair2DSW::setup(real_t p_step) {
	Body2DSW *A = bodies[0];
	Body2DSW *B = bodies[1];

	// Depends on the order of the BodyMode values: those above kinematic count as movable.
	const bool A_moves = A->get_mode() > Physics2DServer::BODY_MODE_KINEMATIC;
	const bool B_moves = B->get_mode() > Physics2DServer::BODY_MODE_KINEMATIC;
	// An exception on either body is enough to skip the pair. Two immovable bodies are still
	// tested if one of them wants contact reports.
	if (!A->test_collision_mask(B) || A->has_exception(B->get_self()) || B->has_exception(A->get_self()) ||
			(!A_moves && !B_moves && !A->can_report_contacts() && !B->can_report_contacts())) {
		collided = false;
		return false;
	}
	if (A->is_shape_set_as_disabled(shape_A) || B->is_shape_set_as_disabled(shape_B)) {
		collided = false;
		return false;
	}

	// Has to precede _validate_contacts and detection, which both measure with it.
	offset_B = B->get_transform().get_origin() - A->get_transform().get_origin();
	_validate_contacts();

	// Everything below is relative to A's origin, which keeps far-away worlds precise.
	const Vector2 offset_A = A->get_transform().get_origin();
	Transform2D xform_Au = A->get_transform();
	xform_Au.elements[2] = Vector2();
	Transform2D xform_A = xform_Au * A->get_shape_transform(shape_A);
	Transform2D xform_Bu = B->get_transform();
	// With A at x = 100000 and B at 100003, A is placed at 0 and B at 3. The origin of xform_Bu is
	// now the same as offset_B.
	xform_Bu.elements[2] -= offset_A;
	Transform2D xform_B = xform_Bu * B->get_shape_transform(shape_B);

	Shape2DSW *shape_A_ptr = A->get_shape(shape_A);
	Shape2DSW *shape_B_ptr = B->get_shape(shape_B);

	Vector2 motion_A, motion_B;
	if (A->get_continuous_collision_detection_mode() == Physics2DServer::CCD_MODE_CAST_SHAPE) {
		motion_A = A->get_motion();
	}
	if (B->get_continuous_collision_detection_mode() == Physics2DServer::CCD_MODE_CAST_SHAPE) {
		motion_B = B->get_motion();
	}

	// Motion is nonzero only for bodies in shape-cast mode, so other pairs take the plain test and
	// keep sep_axis between steps.
	if (motion_A == Vector2() && motion_B == Vector2()) {
		collided = CollisionSolver2DSW::solve(shape_A_ptr, xform_A, motion_A, shape_B_ptr, xform_B, motion_B, _add_contact, this, &sep_axis);
	} else {
		collided = _test_swept(shape_A_ptr, xform_A, motion_A, shape_B_ptr, xform_B, motion_B);
	}
	if (!collided) {
		// The ray is a fallback for when nothing touches yet. Each movable body in ray mode casts
		// its own, and either hit is enough.
		if (A->get_continuous_collision_detection_mode() == Physics2DServer::CCD_MODE_CAST_RAY && A_moves) {
			if (_test_ccd(p_step, A, shape_A, xform_A, B, shape_B, xform_B)) {
				collided = true;
			}
		}
		if (B->get_continuous_collision_detection_mode() == Physics2DServer::CCD_MODE_CAST_RAY && B_moves) {
			if (_test_ccd(p_step, B, shape_B, xform_B, A, shape_A, xform_A, true)) {
				collided = true;
			}
		}
		if (!collided) {
			// Full separation is what lets a one-way pair collide again.
			oneway_disabled = false;
			return false;
		}
	}

	if (oneway_disabled) {
		return false; // came in through the wrong side: ignored until they separate
	}

	// The shape's local Y axis is the blocking direction. B must not be moving against it, and a
	// contact reported now must have its normal, which runs from A to B, not pointing along it.
	if (A->is_shape_set_as_one_way_collision(shape_A)) {
		Vector2 direction = xform_A.get_axis(1).normalized();
		bool valid = false;
		if (B->get_linear_velocity().dot(direction) >= 0) {
			for (int i = 0; i < contact_count; i++) {
				const Contact &c = contacts[i];
				if (c.reused && c.normal.dot(direction) <= 0) {
					valid = true;
					break;
				}
			}
		}
		if (!valid) {
			collided = false;
			oneway_disabled = true;
			return false;
		}
	}
	// The mirrored test: the normal points towards B here, so the accepted sign is the opposite
	// one.
	if (B->is_shape_set_as_one_way_collision(shape_B)) {
		Vector2 direction = xform_B.get_axis(1).normalized();
		bool valid = false;
		if (A->get_linear_velocity().dot(direction) >= 0) {
			for (int i = 0; i < contact_count; i++) {
				const Contact &c = contacts[i];
				if (c.reused && c.normal.dot(direction) >= 0) {
					valid = true;
					break;
				}
			}
		}
		if (!valid) {
			collided = false;
			oneway_disabled = true;
			return false;
		}
	}

	// Share of the excess penetration to correct per step. A shape's zero means no preference: 0
	// and 0.8 give 0.8, while 0.4 and 0.8 give 0.6.
	real_t bias = 0.3;
	const real_t bias_A = shape_A_ptr->get_custom_bias();
	const real_t bias_B = shape_B_ptr->get_custom_bias();
	if (bias_A != 0 || bias_B != 0) {
		if (bias_A == 0) {
			bias = bias_B;
		} else if (bias_B == 0) {
			bias = bias_A;
		} else {
			bias = (bias_A + bias_B) * 0.5;
		}
	}

	friction = combine_friction(A, B);
	const real_t max_penetration = space->get_contact_max_allowed_penetration();
	const real_t inv_dt = 1.0 / p_step;
	bool do_process = false;

	for (int i = 0; i < contact_count; i++) {
		Contact &c = contacts[i];
		Vector2 global_A = xform_Au.basis_xform(c.local_A);
		Vector2 global_B = xform_Bu.xform(c.local_B);
		real_t depth = c.normal.dot(global_A - global_B);
		if (depth <= 0 || !c.reused) {
			c.active = false;
			continue;
		}

		c.active = true;
		c.rA = global_A;
		// Lever arms run from each body's own origin. global_A already does, as A's origin is zero
		// here.
		c.rB = global_B - offset_B;

		// Reports come before the check for immovable pairs, so kinematic and static bodies
		// receive them too. Adding offset_A returns the points to world space, and each body gets
		// the normal that points towards itself.
		if (A->can_report_contacts()) {
			Vector2 crB = cross_wr(B->get_angular_velocity(), c.rB);
			A->add_contact(global_A + offset_A, -c.normal, depth, shape_A, global_B + offset_A, shape_B, B->get_instance_id(), B->get_self(),
					crB + B->get_linear_velocity());
		}
		if (B->can_report_contacts()) {
			Vector2 crA = cross_wr(A->get_angular_velocity(), c.rA);
			B->add_contact(global_B + offset_A, c.normal, depth, shape_B, global_A + offset_A, shape_A, A->get_instance_id(), A->get_self(),
					crA + A->get_linear_velocity());
		}

		if (!A_moves && !B_moves) {
			// Kinematic and static bodies only report; nothing here can move them.
			c.active = false;
			// Makes solve return at once for this pair.
			collided = false;
			continue;
		}

		real_t rnA = c.rA.dot(c.normal);
		real_t rnB = c.rB.dot(c.normal);
		real_t kNormal = A->get_inv_mass() + B->get_inv_mass();
		// r·r - (r·n)² is the squared cross product of r and n, the lever arm's share of the
		// resistance. For r = (3, 4) and n = (0, 1) it is 25 - 16 = 9.
		kNormal += A->get_inv_inertia() * (c.rA.dot(c.rA) - rnA * rnA) + B->get_inv_inertia() * (c.rB.dot(c.rB) - rnB * rnB);
		c.mass_normal = 1.0 / kNormal;

		Vector2 tangent = c.normal.tangent();
		real_t rtA = c.rA.dot(tangent);
		real_t rtB = c.rB.dot(tangent);
		real_t kTangent = A->get_inv_mass() + B->get_inv_mass();
		kTangent += A->get_inv_inertia() * (c.rA.dot(c.rA) - rtA * rtA) + B->get_inv_inertia() * (c.rB.dot(c.rB) - rtB * rtB);
		c.mass_tangent = 1.0 / kTangent;

		// Only the penetration beyond the allowance is pushed out.
		c.bias = -bias * inv_dt * MIN(0.0, max_penetration - depth);
		c.depth = depth;

		// Warm start with what this contact pushed last step.
		Vector2 P = c.acc_normal_impulse * c.normal + c.acc_tangent_impulse * tangent;
		// The stored totals are applied as they are, so solve goes on from them and its clamps
		// cover the warm start as well.
		A->apply_impulse(c.rA, -P);
		B->apply_impulse(c.rB, P);

		c.bounce = combine_bounce(A, B);
		if (c.bounce) {
			Vector2 crA = cross_wr(A->get_angular_velocity(), c.rA);
			Vector2 crB = cross_wr(B->get_angular_velocity(), c.rB);
			Vector2 dv = B->get_linear_velocity() + crB - A->get_linear_velocity() - crA;
			// From here on bounce holds a speed, not a coefficient. Approaching at 4 (a normal
			// velocity of -4) with a coefficient of 0.5 stores -2.
			c.bounce = c.bounce * dv.dot(c.normal);
		}
		do_process = true;
	}
	return do_process;
}

// One pass over the active contacts. Velocities are written straight to the bodies' hot blocks, so
// each contact sees what the previous one changed, and repeated passes converge.
void BodyPair2DSW::solve(real_t p_step) {
	if (!collided) {
		return;
	}
	Body2DSWHot &A = *hot_A;
	Body2DSWHot &B = *hot_B;

	for (int i = 0; i < contact_count; ++i) {
		Contact &c = contacts[i];
		if (!c.active) {
			continue;
		}

		Vector2 crA = cross_wr(A.angular_velocity, c.rA);
		Vector2 crB = cross_wr(B.angular_velocity, c.rB);
		Vector2 dv = B.linear_velocity + crB - A.linear_velocity - crA;

		Vector2 crbA = cross_wr(A.biased_angular_velocity, c.rA);
		Vector2 crbB = cross_wr(B.biased_angular_velocity, c.rB);
		Vector2 dbv = B.biased_linear_velocity + crbB - A.biased_linear_velocity - crbA;

		real_t vn = dv.dot(c.normal);
		real_t vbn = dbv.dot(c.normal);
		Vector2 tangent = c.normal.tangent();
		real_t vt = dv.dot(tangent);

		// c.bias is the separating speed wanted from the position correction. A depth of 2 with an
		// allowance of 0.5, a share of 0.3 and 60 steps a second asks for 0.3 * 60 * 1.5 = 27. It
		// acts on the biased velocities alone, so pushing bodies apart adds no lasting speed.
		real_t jbn = (c.bias - vbn) * c.mass_normal;
		real_t jbnOld = c.acc_bias_impulse;
		c.acc_bias_impulse = MAX(jbnOld + jbn, 0.0);
		Vector2 jb = c.normal * (c.acc_bias_impulse - jbnOld);
		A.apply_bias_impulse(c.rA, -jb);
		B.apply_bias_impulse(c.rB, jb);

		// Zero once the normal velocity equals -c.bounce: a stored -2 drives the bodies apart at
		// 2.
		real_t jn = -(c.bounce + vn) * c.mass_normal;
		real_t jnOld = c.acc_normal_impulse;
		// The total is clamped, not the increment, so a later pass may take back an earlier push
		// but never pull. From a total of 5, a change of -7 ends at 0 and applies -5.
		c.acc_normal_impulse = MAX(jnOld + jn, 0.0);

		// Friction is limited by the normal total just updated: with friction 0.5 and a total of
		// 10, the tangent total stays within -5 and 5.
		real_t jtMax = friction * c.acc_normal_impulse;
		real_t jt = -vt * c.mass_tangent;
		real_t jtOld = c.acc_tangent_impulse;
		c.acc_tangent_impulse = CLAMP(jtOld + jt, -jtMax, jtMax);

		Vector2 j = c.normal * (c.acc_normal_impulse - jnOld) + tangent * (c.acc_tangent_impulse - jtOld);
		A.apply_impulse(c.rA, -j);
		B.apply_impulse(c.rB, j);
	}
}

// The base class is constructed before the bodies array is filled, so at that point it can keep
// the address but not read the entries. The hot pointers stay valid only while both bodies live.
BodyPair2DSW::BodyPair2DSW(Body2DSW *p_A, int p_shape_A, Body2DSW *p_B, int p_shape_B) :
		Constraint2DSW(bodies, 2),
		bodies{ p_A, p_B },
		hot_A(p_A->get_hot()),
		hot_B(p_B->get_hot()),
		shape_A(p_shape_A),
		shape_B(p_shape_B),
		space(p_A->get_space()) {
	// The index passed is the body's position in the bodies array.
	p_A->add_constraint(this, 0);
	p_B->add_constraint(this, 1);
}

// Both bodies must still exist here, since each one drops its entry for this pair.
BodyPair2DSW::~BodyPair2DSW() {
	bodies[0]->remove_constraint(this);
	bodies[1]->remove_constraint(this);
}
