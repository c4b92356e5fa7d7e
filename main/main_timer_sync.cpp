// MainTimerSync: the physics step count for each frame and the idle step that
// keeps game time in line with it. All state is fixed-size; nothing allocates.
#include "main/main_timer_sync.h"

#include "core/engine.h"

#include <cmath>

void MainFrameTime::clamp_idle(float p_min_idle_step, float p_max_idle_step) {
	if (idle_step < p_min_idle_step) {
		idle_step = p_min_idle_step;
	} else if (idle_step > p_max_idle_step) {
		idle_step = p_max_idle_step;
	}
}

void MainFrameTime::cap_physics_steps(int p_max_steps, float p_frame_slice) {
	if (physics_steps > p_max_steps) {
		idle_step -= (physics_steps - p_max_steps) * p_frame_slice;
		physics_steps = p_max_steps;
	}
}

// floor() of a step count, kept inside int range: a clock that jumps by years
// must not overflow the conversion.
static int _floor_steps(double p_steps) {
	double f = std::floor(p_steps);
	const double limit = double(1 << 30);
	if (f > limit) {
		return 1 << 30;
	}
	if (f < -limit) {
		return -(1 << 30);
	}
	return int(f);
}

MainTimerSync::MainTimerSync() {
	for (int i = 0; i < CONTROL_STEPS; ++i) {
		typical_physics_steps[i] = i;
		accumulated_physics_steps[i] = i;
	}
}

float MainTimerSync::get_physics_jitter_fix() const {
	// Without an Engine there is no tolerance to apply.
	Engine *engine = Engine::get_singleton();
	return engine ? engine->get_physics_jitter_fix() : 0.0f;
}

int MainTimerSync::get_average_physics_steps(float &r_min, float &r_max) {
	r_min = float(typical_physics_steps[0]);
	r_max = r_min + 1;

	for (int i = 1; i < CONTROL_STEPS; ++i) {
		const float typical_lower = float(typical_physics_steps[i]);
		const float current_min = typical_lower / (i + 1);
		if (current_min > r_max) {
			return i; // Bail out: no longer consistent with the newer frames.
		} else if (current_min > r_min) {
			r_min = current_min;
		}
		const float current_max = (typical_lower + 1) / (i + 1);
		if (current_max < r_min) {
			return i;
		} else if (current_max < r_max) {
			r_max = current_max;
		}
	}
	return CONTROL_STEPS;
}

MainFrameTime MainTimerSync::advance_core(float p_frame_slice, int p_iterations_per_second, float p_idle_step) {
	MainFrameTime ret;
	ret.idle_step = p_idle_step;

	time_accum += ret.idle_step;
	ret.physics_steps = _floor_steps(double(time_accum) * p_iterations_per_second);

	int min_typical_steps = typical_physics_steps[0];
	int max_typical_steps = min_typical_steps + 1;

	// The bounds within which this frame's count keeps every history window typical.
	bool update_typical = false;
	for (int i = 0; i < CONTROL_STEPS - 1; ++i) {
		int steps_left_to_match_typical = typical_physics_steps[i + 1] - accumulated_physics_steps[i];
		if (steps_left_to_match_typical > max_typical_steps ||
				steps_left_to_match_typical + 1 < min_typical_steps) {
			update_typical = true;
			break;
		}
		if (steps_left_to_match_typical > min_typical_steps) {
			min_typical_steps = steps_left_to_match_typical;
		}
		if (steps_left_to_match_typical + 1 < max_typical_steps) {
			max_typical_steps = steps_left_to_match_typical + 1;
		}
	}

	// Stay typical when the jitter tolerance allows it.
	if (ret.physics_steps < min_typical_steps) {
		const int max_possible_steps = _floor_steps(double(time_accum) * p_iterations_per_second + get_physics_jitter_fix());
		if (max_possible_steps < min_typical_steps) {
			ret.physics_steps = max_possible_steps;
			update_typical = true;
		} else {
			ret.physics_steps = min_typical_steps;
		}
	} else if (ret.physics_steps > max_typical_steps) {
		const int min_possible_steps = _floor_steps(double(time_accum) * p_iterations_per_second - get_physics_jitter_fix());
		if (min_possible_steps > max_typical_steps) {
			ret.physics_steps = min_possible_steps;
			update_typical = true;
		} else {
			ret.physics_steps = max_typical_steps;
		}
	}

	time_accum -= ret.physics_steps * p_frame_slice;

	for (int i = CONTROL_STEPS - 2; i >= 0; --i) {
		accumulated_physics_steps[i + 1] = accumulated_physics_steps[i] + ret.physics_steps;
	}
	accumulated_physics_steps[0] = ret.physics_steps;

	if (update_typical) {
		for (int i = CONTROL_STEPS - 1; i >= 0; --i) {
			if (typical_physics_steps[i] > accumulated_physics_steps[i]) {
				typical_physics_steps[i] = accumulated_physics_steps[i];
			} else if (typical_physics_steps[i] < accumulated_physics_steps[i] - 1) {
				typical_physics_steps[i] = accumulated_physics_steps[i] - 1;
			}
		}
	}

	return ret;
}

MainFrameTime MainTimerSync::advance_checked(float p_frame_slice, int p_iterations_per_second, float p_idle_step) {
	// A rate of 0 would divide by zero below; the Engine already keeps it at 1 or more.
	if (p_iterations_per_second < 1) {
		p_iterations_per_second = 1;
		p_frame_slice = 1.0f;
	}

	if (fixed_fps > 0) {
		p_idle_step = 1.0f / fixed_fps;
	}

	// Give back what earlier corrections took.
	p_idle_step += time_deficit;

	MainFrameTime ret = advance_core(p_frame_slice, p_iterations_per_second, p_idle_step);

	// The clamps move the idle step; the accumulator must move with it, so keep their difference.
	const double idle_minus_accum = ret.idle_step - time_accum;

	// Least important: follow the typical step counts, smoothing small quick variations.
	{
		float min_average_physics_steps, max_average_physics_steps;
		int consistent_steps = get_average_physics_steps(min_average_physics_steps, max_average_physics_steps);
		if (consistent_steps > 3) {
			ret.clamp_idle(min_average_physics_steps * p_frame_slice, max_average_physics_steps * p_frame_slice);
		}
	}

	// Keep the deficit within the jitter tolerance.
	float max_clock_deviation = get_physics_jitter_fix() * p_frame_slice;
	ret.clamp_idle(p_idle_step - max_clock_deviation, p_idle_step + max_clock_deviation);

	// Most important: the accumulator stays between 0 and one slice.
	ret.clamp_idle(float(idle_minus_accum), float(idle_minus_accum + p_frame_slice));

	time_accum = float(ret.idle_step - idle_minus_accum);
	time_deficit = p_idle_step - ret.idle_step;

	return ret;
}

float MainTimerSync::get_cpu_idle_step() {
	uint64_t cpu_ticks_elapsed = current_cpu_ticks_usec - last_cpu_ticks_usec;
	last_cpu_ticks_usec = current_cpu_ticks_usec;
	return cpu_ticks_elapsed / 1000000.0;
}

void MainTimerSync::init(uint64_t p_cpu_ticks_usec) {
	current_cpu_ticks_usec = last_cpu_ticks_usec = p_cpu_ticks_usec;
}

void MainTimerSync::set_cpu_ticks_usec(uint64_t p_cpu_ticks_usec) {
	current_cpu_ticks_usec = p_cpu_ticks_usec;
}

void MainTimerSync::set_fixed_fps(int p_fixed_fps) {
	fixed_fps = p_fixed_fps;
}

MainFrameTime MainTimerSync::advance(float p_frame_slice, int p_iterations_per_second) {
	float cpu_idle_step = get_cpu_idle_step();
	return advance_checked(p_frame_slice, p_iterations_per_second, cpu_idle_step);
}
