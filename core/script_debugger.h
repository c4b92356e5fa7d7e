// ScriptDebugger: what script languages consult on every line (break depth,
// lines left to step, breakpoints) and what the frame driver polls. The local
// and remote debuggers derive from it; at most one exists per process.
#pragma once

#include "core/map.h"
#include "core/set.h"
#include "core/string_name.h"

class ScriptLanguage;

class ScriptDebugger {
	static ScriptDebugger *singleton;

	int lines_left = -1;
	int depth = -1;
	Map<int, Set<StringName>> breakpoints;
	ScriptLanguage *break_lang = nullptr;

public:
	static ScriptDebugger *get_singleton() { return singleton; }

	void set_lines_left(int p_left) { lines_left = p_left; }
	int get_lines_left() const { return lines_left; }
	void set_depth(int p_depth) { depth = p_depth; }
	// The language that last broke (or made the newest script).
	void set_break_language(ScriptLanguage *p_lang) { break_lang = p_lang; }
	ScriptLanguage *get_break_language() const { return break_lang; }
	int get_depth() const { return depth; }

	void insert_breakpoint(int p_line, const StringName &p_source);
	void remove_breakpoint(int p_line, const StringName &p_source);
	bool is_breakpoint(int p_line, const StringName &p_source) const;
	bool is_breakpoint_line(int p_line) const;
	void clear_breakpoints();

	virtual void idle_poll() {}
	virtual bool is_profiling() const = 0;
	virtual void profiling_start() = 0;
	virtual void profiling_end() = 0;
	// Seconds: whole frame, idle step, longest physics step, and the physics slice.
	virtual void profiling_set_frame_times(float p_frame_time, float p_idle_time, float p_physics_time, float p_physics_frame_time) = 0;

	ScriptDebugger();
	virtual ~ScriptDebugger();
	ScriptDebugger(const ScriptDebugger &) = delete;
	ScriptDebugger &operator=(const ScriptDebugger &) = delete;
};
