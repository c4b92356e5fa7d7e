// MainTimerSync: turns wall-clock frame times into an idle step and a whole
// number of fixed physics steps. A 12-frame history of step counts keeps the
// count steady under clock jitter, and the time the idle step gains or loses
// against the clock is carried as a deficit into the next frame.
#pragma once

#include "core/typedefs.h"

struct MainFrameTime {
	float idle_step = 0.0f; // Seconds of game time for the idle step.
	int physics_steps = 0;

	// Lower bound tested first.
	void clamp_idle(float p_min_idle_step, float p_max_idle_step);
	// Drops the steps above p_max_steps and their time from the idle step; the
	// accumulator has already been charged for them, so that time is lost.
	void cap_physics_steps(int p_max_steps, float p_frame_slice);
};

class MainTimerSync {
public:
	// Frames of step history kept.
	static constexpr int CONTROL_STEPS = 12;
	// Without a fixed frame rate a frame runs at most this many physics steps.
	static constexpr int MAX_PHYSICS_STEPS_PER_FRAME = 8;

protected:
	uint64_t last_cpu_ticks_usec = 0;
	uint64_t current_cpu_ticks_usec = 0;

	// Real time not yet simulated by physics steps, in seconds.
	float time_accum = 0.0f;
	// How much earlier idle steps were lengthened (negative) or shortened against the clock.
	float time_deficit = 0.0f;

	// Entry i: physics steps run over the last i + 1 frames.
	int accumulated_physics_steps[CONTROL_STEPS];
	// Entry i: the expected number of steps over i + 1 frames.
	int typical_physics_steps[CONTROL_STEPS];

	// 0 or below: off (the clock decides).
	int fixed_fps = 0;

	float get_physics_jitter_fix() const;
	// Returns how many history entries agree on a common per-frame range [r_min, r_max].
	int get_average_physics_steps(float &r_min, float &r_max);
	MainFrameTime advance_core(float p_frame_slice, int p_iterations_per_second, float p_idle_step);
	float get_cpu_idle_step();

public:
	void init(uint64_t p_cpu_ticks_usec);
	void set_cpu_ticks_usec(uint64_t p_cpu_ticks_usec);
	void set_fixed_fps(int p_fixed_fps);

	// The full decision for one frame from a given idle step (the measured one,
	// unless a fixed frame rate replaces it).
	MainFrameTime advance_checked(float p_frame_slice, int p_iterations_per_second, float p_idle_step);
	// One frame from the clock readings given since the last advance.
	MainFrameTime advance(float p_frame_slice, int p_iterations_per_second);

	MainTimerSync();
};
