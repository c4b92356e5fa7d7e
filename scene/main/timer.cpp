// Timer: start/stop/pause through the internal processing switch of the mode in
// use; the countdown reloads once per timeout, so a long step catches up one
// firing per step.
#include "scene/main/timer.h"

#include "core/class_db.h"

// Keeps a countdown whose steps come from one of the node's two internal processing notifications,
// chosen by timer_process_mode. start() and stop() go through _set_process(), which flips the
// switch of the current mode; _notification() then feeds the step to _count_down(), which emits
// the signal. A pause leaves time_left and processing as they are, so the count goes on from the
// same point. A wait time of 0 or less is refused and the old one kept.
void Timer::set_wait_time(float p_time) {
	ERR_FAIL_COND(p_time <= 0);
	wait_time = p_time;
}

// A p_time of 0 or less, like the default -1, restarts the count with the wait time already set.
void Timer::start(float p_time) {
	if (p_time > 0) {
		set_wait_time(p_time);
	}
	time_left = wait_time;
	_set_process(true);
}

void Timer::stop() {
	time_left = -1;
	_set_process(false);
	autostart = false;
}

void Timer::set_paused(bool p_paused) {
	if (paused == p_paused) {
		return;
	}
	paused = p_paused;
	_set_process(processing);
}

// processing records what was asked for, without the pause, so set_paused() can pass it back in: a
// timer stopped during a pause stays stopped afterwards, a running one resumes.
void Timer::_set_process(bool p_process) {
	switch (timer_process_mode) {
		case TIMER_PROCESS_PHYSICS:
			set_physics_process_internal(p_process && !paused);
			break;
		case TIMER_PROCESS_IDLE:
			set_process_internal(p_process && !paused);
			break;
	}
	processing = p_process;
}

void Timer::set_timer_process_mode(TimerProcessMode p_mode) {
	if (timer_process_mode == p_mode) {
		return;
	}
	// Moves a running count to the other switch before timer_process_mode changes, because the old
	// mode tells which switch is on. During a pause there is nothing to move, and set_paused()
	// later uses the new mode.
	switch (timer_process_mode) {
		case TIMER_PROCESS_PHYSICS:
			if (is_physics_processing_internal()) {
				set_physics_process_internal(false);
				set_process_internal(true);
			}
			break;
		case TIMER_PROCESS_IDLE:
			if (is_processing_internal()) {
				set_process_internal(false);
				set_physics_process_internal(true);
			}
			break;
	}
	timer_process_mode = p_mode;
}

void Timer::_count_down(float p_step) {
	time_left -= p_step;
	if (time_left < 0) {
		if (one_shot) {
			// Stopping before the signal lets a handler call start() again without having it
			// undone here.
			stop();
		} else {
			// The overshoot carries over: with wait_time 1, 0.1 left and a step of 0.25, -0.15
			// becomes 0.85.
			time_left += wait_time;
		}
		emit_signal(SNAME("timeout"));
	}
}

void Timer::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_READY:
			if (autostart) {
				start();
				autostart = false;
			}
			break;
		case NOTIFICATION_INTERNAL_PROCESS:
			if (timer_process_mode == TIMER_PROCESS_IDLE && is_processing_internal()) {
				_count_down(get_process_delta_time());
			}
			break;
		case NOTIFICATION_INTERNAL_PHYSICS_PROCESS:
			if (timer_process_mode == TIMER_PROCESS_PHYSICS && is_physics_processing_internal()) {
				_count_down(get_physics_process_delta_time());
			}
			break;
		default:
			break;
	}
}

void Timer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_wait_time", "time_sec"), &Timer::set_wait_time);
	ClassDB::bind_method(D_METHOD("get_wait_time"), &Timer::get_wait_time);
	ClassDB::bind_method(D_METHOD("set_one_shot", "enable"), &Timer::set_one_shot);
	ClassDB::bind_method(D_METHOD("is_one_shot"), &Timer::is_one_shot);
	ClassDB::bind_method(D_METHOD("set_autostart", "enable"), &Timer::set_autostart);
	ClassDB::bind_method(D_METHOD("has_autostart"), &Timer::has_autostart);
	ClassDB::bind_method(D_METHOD("start", "time_sec"), &Timer::start, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("stop"), &Timer::stop);
	ClassDB::bind_method(D_METHOD("set_paused", "paused"), &Timer::set_paused);
	ClassDB::bind_method(D_METHOD("is_paused"), &Timer::is_paused);
	ClassDB::bind_method(D_METHOD("is_stopped"), &Timer::is_stopped);
	ClassDB::bind_method(D_METHOD("get_time_left"), &Timer::get_time_left);
	ClassDB::bind_method(D_METHOD("set_timer_process_mode", "mode"), &Timer::set_timer_process_mode);
	ClassDB::bind_method(D_METHOD("get_timer_process_mode"), &Timer::get_timer_process_mode);

	ADD_SIGNAL(MethodInfo("timeout"));

	ADD_PROPERTY(PropertyInfo(Variant::INT, "process_mode", PROPERTY_HINT_ENUM, "Physics,Idle"), "set_timer_process_mode", "get_timer_process_mode");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "wait_time", PROPERTY_HINT_RANGE, "0.01,4096,0.01"), "set_wait_time", "get_wait_time");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "one_shot"), "set_one_shot", "is_one_shot");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "autostart"), "set_autostart", "has_autostart");
	// Usage 0 leaves out the storage flag, so packing a scene does not save the pause state.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "paused", PROPERTY_HINT_NONE, "", 0), "set_paused", "is_paused");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "time_left", PROPERTY_HINT_NONE, "", 0), "", "get_time_left");

	BIND_ENUM_CONSTANT(TIMER_PROCESS_PHYSICS);
	BIND_ENUM_CONSTANT(TIMER_PROCESS_IDLE);
}

Timer::Timer() {
}
