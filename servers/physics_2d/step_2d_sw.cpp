// Step2DSW: the phases of a space step.
#include "servers/physics_2d/step_2d_sw.h"

#include "core/os/os.h"
#include "servers/physics_2d/body_2d_sw.h"
#include "servers/physics_2d/constraint_2d_sw.h"
#include "servers/physics_2d/space_2d_sw.h"

namespace {

uint64_t ticks_usec() {
	OS *os = OS::get_singleton();
	return os ? os->get_ticks_usec() : 0;
}

_FORCE_INLINE_ bool is_immovable(const Body2DSW *p_body) {
	return p_body->get_mode() == Physics2DServer::BODY_MODE_STATIC || p_body->get_mode() == Physics2DServer::BODY_MODE_KINEMATIC;
}

} // namespace

void Step2DSW::_populate_island(Body2DSW *p_body, Body2DSW **p_island, Constraint2DSW **p_constraint_island) {
	// Depth first, in the order a recursion would go, on an explicit stack so
	// that a long chain of bodies cannot overflow the thread's own. Bodies and
	// constraints join their islands in the order they are reached: solving in
	// that order carries a support's push outwards from where the walk began
	// within one iteration, where the reverse order would carry it one link.
	frames.clear();
	Body2DSW *body_tail = nullptr;
	Constraint2DSW *constraint_tail = nullptr;
	auto push_body = [&](Body2DSW *p_b) {
		p_b->set_island_step(_step);
		p_b->set_island_next(nullptr);
		if (body_tail) {
			body_tail->set_island_next(p_b);
		} else {
			*p_island = p_b;
		}
		body_tail = p_b;
	};

	push_body(p_body);
	frames.push_back({ p_body, 0, -1 });

	while (!frames.empty()) {
		Frame &f = frames.back();
		const std::vector<std::pair<Constraint2DSW *, int>> &map = f.body->get_constraint_map();
		if (f.constraint >= int(map.size())) {
			frames.pop_back();
			continue;
		}
		Constraint2DSW *c = map[f.constraint].first;
		const int own_index = map[f.constraint].second;

		if (f.body_in_constraint < 0) {
			if (c->get_island_step() == _step) {
				f.constraint++;
				continue;
			}
			c->set_island_step(_step);
			c->set_island_next(nullptr);
			if (constraint_tail) {
				constraint_tail->set_island_next(c);
			} else {
				*p_constraint_island = c;
			}
			constraint_tail = c;
			f.body_in_constraint = 0;
		}

		bool descended = false;
		while (f.body_in_constraint < c->get_body_count()) {
			int i = f.body_in_constraint++;
			if (i == own_index) {
				continue;
			}
			Body2DSW *other = c->get_body_ptr()[i];
			if (other->get_island_step() == _step || is_immovable(other)) {
				continue;
			}
			push_body(other);
			frames.push_back({ other, 0, -1 }); // invalidates f
			descended = true;
			break;
		}
		if (!descended) {
			Frame &top = frames.back();
			top.constraint++;
			top.body_in_constraint = -1;
		}
	}
}

int Step2DSW::_setup_island(Constraint2DSW *&r_island, real_t p_delta) {
	Constraint2DSW *ci = r_island;
	Constraint2DSW *prev_ci = nullptr;
	int kept = 0;
	while (ci) {
		Constraint2DSW *next = ci->get_island_next();
		if (!ci->setup(p_delta)) {
			// Nothing to solve this step (separated, or only observed): unlink it.
			if (prev_ci) {
				prev_ci->set_island_next(next);
			} else {
				r_island = next;
			}
		} else {
			prev_ci = ci;
			kept++;
		}
		ci = next;
	}
	return kept;
}

void Step2DSW::_solve_island(Constraint2DSW *p_island, int p_iterations, real_t p_delta) {
	for (int i = 0; i < p_iterations; i++) {
		for (Constraint2DSW *ci = p_island; ci; ci = ci->get_island_next()) {
			ci->solve(p_delta);
		}
	}
}

void Step2DSW::_check_suspend(Body2DSW *p_island, real_t p_delta) {
	// Every body is tested, so each one's still time keeps counting.
	bool can_sleep = true;
	for (Body2DSW *b = p_island; b; b = b->get_island_next()) {
		if (is_immovable(b)) {
			continue;
		}
		if (!b->sleep_test(p_delta)) {
			can_sleep = false;
		}
	}
	// The island sleeps or wakes as a whole.
	for (Body2DSW *b = p_island; b; b = b->get_island_next()) {
		if (is_immovable(b)) {
			continue;
		}
		if (b->is_active() == can_sleep) {
			b->set_active(!can_sleep);
		}
	}
}

void Step2DSW::step(Space2DSW *p_space, real_t p_delta, int p_iterations) {
	p_space->lock();
	p_space->setup(); // pending inertia updates

	const SelfList<Body2DSW>::List *body_list = &p_space->get_active_body_list();

	uint64_t profile_begtime = ticks_usec();
	uint64_t profile_endtime = 0;
	auto phase_done = [&](Space2DSW::ElapsedTime p_phase) {
		profile_endtime = ticks_usec();
		p_space->set_elapsed_time(p_phase, profile_endtime - profile_begtime);
		profile_begtime = profile_endtime;
	};

	// Forces.
	int active_count = 0;
	for (const SelfList<Body2DSW> *b = body_list->first(); b; b = b->next()) {
		b->self()->integrate_forces(p_delta);
		active_count++;
	}
	p_space->set_active_objects(active_count);
	phase_done(Space2DSW::ELAPSED_TIME_INTEGRATE_FORCES);

	// Islands.
	body_islands.clear();
	constraint_islands.clear();
	int island_count = 0;
	for (const SelfList<Body2DSW> *b = body_list->first(); b; b = b->next()) {
		Body2DSW *body = b->self();
		if (body->get_island_step() == _step) {
			continue;
		}
		Body2DSW *island = nullptr;
		Constraint2DSW *constraint_island = nullptr;
		_populate_island(body, &island, &constraint_island);
		body_islands.push_back(island);
		if (constraint_island) {
			constraint_islands.push_back(constraint_island);
			island_count++;
		}
	}
	p_space->set_island_count(island_count);

	// Moved areas look at every overlap they have, each overlap an island of its own.
	SelfList<Area2DSW>::List &aml = p_space->get_moved_area_list_mutable();
	while (aml.first()) {
		for (Constraint2DSW *c : aml.first()->self()->get_constraints()) {
			if (c->get_island_step() == _step) {
				continue;
			}
			c->set_island_step(_step);
			c->set_island_next(nullptr);
			constraint_islands.push_back(c);
		}
		p_space->area_remove_from_moved_list(aml.first());
	}
	phase_done(Space2DSW::ELAPSED_TIME_GENERATE_ISLANDS);

	// Setup, dropping what needs no solving, and islands left empty.
	size_t kept = 0;
	int solved = 0;
	for (size_t i = 0; i < constraint_islands.size(); i++) {
		Constraint2DSW *island = constraint_islands[i];
		solved += _setup_island(island, p_delta);
		if (island) {
			constraint_islands[kept++] = island;
		}
	}
	constraint_islands.resize(kept);
	p_space->set_solved_constraint_count(solved);
	phase_done(Space2DSW::ELAPSED_TIME_SETUP_CONSTRAINTS);

	// Solve.
	for (Constraint2DSW *island : constraint_islands) {
		_solve_island(island, p_iterations, p_delta);
	}
	phase_done(Space2DSW::ELAPSED_TIME_SOLVE_CONSTRAINTS);

	// Velocities; a body may leave the active list as it goes.
	for (const SelfList<Body2DSW> *b = body_list->first(); b;) {
		const SelfList<Body2DSW> *n = b->next();
		b->self()->integrate_velocities(p_delta);
		b = n;
	}
	phase_done(Space2DSW::ELAPSED_TIME_INTEGRATE_VELOCITIES);

	// Sleep.
	for (Body2DSW *island : body_islands) {
		_check_suspend(island, p_delta);
	}

	p_space->update();
	p_space->unlock();
	_step++;
}
