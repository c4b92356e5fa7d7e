// Performance: the figures the engine measures about itself, read by scripts
// and the debugger. The frame driver feeds the process times once a second.
#pragma once

#include "core/object.h"

class Performance : public Object {
	ZCLASS(Performance, Object);

	static Performance *singleton;

	float _process_time = 0.0f;
	float _physics_process_time = 0.0f;

public:
	static Performance *get_singleton() { return singleton; }

	// Seconds taken by the longest idle and physics step of the last measured second.
	void set_process_time(float p_pt) { _process_time = p_pt; }
	void set_physics_process_time(float p_pt) { _physics_process_time = p_pt; }
	float get_process_time() const { return _process_time; }
	float get_physics_process_time() const { return _physics_process_time; }

	Performance();
	~Performance() override;
};
