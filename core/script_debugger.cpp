// ScriptDebugger: breakpoints by line, then by source path.
#include "core/script_debugger.h"

ScriptDebugger *ScriptDebugger::singleton = nullptr;

void ScriptDebugger::insert_breakpoint(int p_line, const StringName &p_source) {
	// Indexing makes the line's set on its first breakpoint; inserting the same source twice
	// leaves one entry.
	breakpoints[p_line].insert(p_source);
}

void ScriptDebugger::remove_breakpoint(int p_line, const StringName &p_source) {
	Map<int, Set<StringName>>::Element *E = breakpoints.find(p_line);
	if (!E) {
		return;
	}
	E->value().erase(p_source);
	// An emptied set must go: is_breakpoint_line() tests only that the line has an entry, so a
	// leftover would make it report a line with no breakpoints.
	if (E->value().size() == 0) {
		breakpoints.erase(p_line);
	}
}

bool ScriptDebugger::is_breakpoint(int p_line, const StringName &p_source) const {
	const Map<int, Set<StringName>>::Element *E = breakpoints.find(p_line);
	return E && E->value().has(p_source);
}

bool ScriptDebugger::is_breakpoint_line(int p_line) const {
	return breakpoints.has(p_line);
}

void ScriptDebugger::clear_breakpoints() {
	breakpoints.clear();
}

ScriptDebugger::ScriptDebugger() {
	singleton = this;
}

ScriptDebugger::~ScriptDebugger() {
	// A debugger built later has taken the pointer over, and must keep it.
	if (singleton == this) {
		singleton = nullptr;
	}
}
