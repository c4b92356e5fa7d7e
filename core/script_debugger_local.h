// ScriptDebuggerLocal: the debugger on the terminal ("-d"). SIGINT makes the
// next script line break; the interactive prompt comes with the script languages.
#pragma once

#include "core/script_debugger.h"

class ScriptDebuggerLocal : public ScriptDebugger {
	bool profiling = false;

public:
	bool is_profiling() const override { return profiling; }
	void profiling_start() override { profiling = true; }
	void profiling_end() override { profiling = false; }
	void profiling_set_frame_times(float p_frame_time, float p_idle_time, float p_physics_time, float p_physics_frame_time) override {}
};
