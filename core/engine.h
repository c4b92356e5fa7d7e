// Engine: the frame counters and rate settings shared by the frame driver, the
// servers and scripts, plus the named engine singletons that scripts reach.
// One instance, created first at start-up.
#pragma once

#include "core/typedefs.h"
#include "core/ustring.h"
#include "core/vector.h"

class Object;

class Engine {
public:
	struct Singleton {
		String name;
		Object *ptr = nullptr;
		Singleton(const String &p_name = String(), Object *p_ptr = nullptr) :
				name(p_name), ptr(p_ptr) {}
	};

private:
	static Engine *singleton;

	int ips = 60;
	float physics_jitter_fix = 0.5f;
	int _target_fps = 0;
	float _time_scale = 1.0f;
	uint32_t _frame_delay = 0;
	float _fps = 1.0f;
	uint64_t frames_drawn = 0;
	uint64_t _physics_frames = 0;
	uint64_t _idle_frames = 0;
	bool _in_physics = false;
	uint64_t _frame_ticks = 0;
	float _frame_step = 0.0f;
	bool _pixel_snap = false;
	bool editor_hint = false;

	// In registration order. Lookups search from the newest entry, so a name
	// registered twice resolves to its latest object. The list is a few dozen
	// entries at most, read when scripts are compiled, not per frame.
	Vector<Singleton> singletons;
	int _find_singleton(const String &p_name) const;

public:
	static Engine *get_singleton();

	// At least 1: a rate of 0 would make the physics step infinite.
	virtual void set_iterations_per_second(int p_ips);
	virtual int get_iterations_per_second() const;

	// Tolerance in physics steps; negative values become 0.
	void set_physics_jitter_fix(float p_threshold);
	float get_physics_jitter_fix() const;

	// Frame cap, 0 for none; negative values become 0.
	virtual void set_target_fps(int p_fps);
	virtual float get_target_fps() const;

	virtual float get_frames_per_second() const { return _fps; }
	void set_frames_per_second(float p_fps) { _fps = p_fps; }

	void set_time_scale(float p_scale) { _time_scale = p_scale; }
	float get_time_scale() const { return _time_scale; }

	void set_frame_delay(uint32_t p_msec) { _frame_delay = p_msec; }
	uint32_t get_frame_delay() const { return _frame_delay; }

	// Counters the frame driver advances.
	uint64_t get_frames_drawn() const { return frames_drawn; }
	void increment_frames_drawn() { frames_drawn++; }
	uint64_t get_physics_frames() const { return _physics_frames; }
	void increment_physics_frames() { _physics_frames++; }
	uint64_t get_idle_frames() const { return _idle_frames; }
	void increment_idle_frames() { _idle_frames++; }

	bool is_in_physics_frame() const { return _in_physics; }
	void set_in_physics_frame(bool p_in_physics) { _in_physics = p_in_physics; }

	// Clock value at the start of the current frame, and its idle step before the step cap.
	uint64_t get_frame_ticks() const { return _frame_ticks; }
	void set_frame_ticks(uint64_t p_ticks) { _frame_ticks = p_ticks; }
	float get_frame_step() const { return _frame_step; }
	void set_frame_step(float p_step) { _frame_step = p_step; }

	bool get_use_pixel_snap() const { return _pixel_snap; }
	void set_use_pixel_snap(bool p_snap) { _pixel_snap = p_snap; }

	// Always false in this runtime, which has no editor.
	void set_editor_hint(bool p_enabled) { editor_hint = p_enabled; }
	bool is_editor_hint() const { return editor_hint; }

	void add_singleton(const Singleton &p_singleton);
	bool has_singleton(const String &p_name) const;
	// Null, with a report, for a name that was never added.
	Object *get_singleton_object(const String &p_name) const;
	const Vector<Singleton> &get_singletons() const { return singletons; }

	Engine();
	Engine(const Engine &) = delete;
	Engine &operator=(const Engine &) = delete;
	virtual ~Engine();
};
