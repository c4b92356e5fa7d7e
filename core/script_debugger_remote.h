// ScriptDebuggerRemote: the debugger that attaches to a debugging tool over TCP.
// A tool that cannot be reached is not fatal: start-up carries on without it.
#pragma once

#include "core/error_list.h"
#include "core/script_debugger.h"
#include "core/ustring.h"

class ScriptDebuggerRemote : public ScriptDebugger {
	int sockfd = -1;
	bool profiling = false;

public:
	// Tries six times over about three seconds; OK only with a live session.
	Error connect_to_host(const String &p_host, uint16_t p_port);

	bool is_profiling() const override { return profiling; }
	void profiling_start() override { profiling = true; }
	void profiling_end() override { profiling = false; }
	void profiling_set_frame_times(float p_frame_time, float p_idle_time, float p_physics_time, float p_physics_frame_time) override {}

	ScriptDebuggerRemote() = default;
	~ScriptDebuggerRemote() override;
};
