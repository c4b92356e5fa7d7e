// Constraint2DSW: anything the space step sets up and solves between bodies
// (contact pairs, area overlaps, joints). It lists its bodies and registers
// itself with each, so islands can be walked from body to constraint to body.
#pragma once

#include "core/rid.h"
#include "core/typedefs.h"

class Body2DSW;

class Constraint2DSW {
	Body2DSW **_body_ptr;
	int _body_count;
	uint64_t island_step = 0;
	Constraint2DSW *island_next = nullptr;
	Constraint2DSW *island_list_next = nullptr;
	bool disabled_collisions_between_bodies = true;
	RID self;

protected:
	Constraint2DSW(Body2DSW **p_body_ptr = nullptr, int p_body_count = 0) :
			_body_ptr(p_body_ptr), _body_count(p_body_count) {}

	// Drops the bodies from the list (they are gone); the constraint then acts on nothing.
	void _clear_bodies() { _body_count = 0; }

public:
	_FORCE_INLINE_ void set_self(const RID &p_self) { self = p_self; }
	_FORCE_INLINE_ RID get_self() const { return self; }

	_FORCE_INLINE_ uint64_t get_island_step() const { return island_step; }
	_FORCE_INLINE_ void set_island_step(uint64_t p_step) { island_step = p_step; }

	_FORCE_INLINE_ Constraint2DSW *get_island_next() const { return island_next; }
	_FORCE_INLINE_ void set_island_next(Constraint2DSW *p_next) { island_next = p_next; }

	_FORCE_INLINE_ Constraint2DSW *get_island_list_next() const { return island_list_next; }
	_FORCE_INLINE_ void set_island_list_next(Constraint2DSW *p_next) { island_list_next = p_next; }

	_FORCE_INLINE_ Body2DSW **get_body_ptr() const { return _body_ptr; }
	_FORCE_INLINE_ int get_body_count() const { return _body_count; }

	_FORCE_INLINE_ void disable_collisions_between_bodies(bool p_disabled) { disabled_collisions_between_bodies = p_disabled; }
	_FORCE_INLINE_ bool is_disabled_collisions_between_bodies() const { return disabled_collisions_between_bodies; }

	// Whether the constraint takes part in solving this step.
	virtual bool setup(real_t p_step) = 0;
	virtual void solve(real_t p_step) = 0;
	// A body of this constraint is being freed: let go of every body. Only joints
	// outlive their bodies' presence in a space, so only they need to.
	virtual void release_bodies() {}

	virtual ~Constraint2DSW() {}
	Constraint2DSW(const Constraint2DSW &) = delete;
	Constraint2DSW &operator=(const Constraint2DSW &) = delete;
};
