// The compiler's state for the one function being generated: its code, its
// deduplicated constants and names, and the stack slots of its locals. Only
// the compiler's own files include this.
#pragma once

#include "core/hash_map.h"
#include "core/vector.h"
#include "modules/zvscript/zvscript_compiler.h"
#include "modules/zvscript/zvscript_function.h"

struct ZVScriptCompiler::CodeGen {
	ZVScript *script = nullptr;
	const P::ClassNode *class_node = nullptr;
	const P::FunctionNode *function_node = nullptr;
	bool debug = false; // keep locals for a debugger, emit line opcodes

	// Visible locals: name -> slot. Declaring one logs what it shadowed, so a
	// block's end restores the names of the enclosing block in one sweep.
	HashMap<StringName, int> stack_identifiers;
	struct Shadowed {
		StringName name;
		int previous; // -1: the name was not visible before
	};
	Vector<Shadowed> shadow_log;
	Vector<int> scope_starts;

	HashMap<Variant, int, VariantHasher, VariantComparator> constant_map;
	Vector<Variant> constants;
	HashMap<StringName, int> name_map;
	Vector<StringName> names;

	Vector<int> opcodes;
	int stack_max = 0; // the largest slot used, plus one
	int call_max = 0;
	int current_line = 0;
	Vector<ZVScriptFunction::LineRecord> lines;
	Vector<ZVScriptFunction::StackDebug> stack_debug;

	bool is_static() const { return function_node && function_node->_static; }
	int size() const { return opcodes.size(); }
	void emit(int p_word) { opcodes.push_back(p_word); }
	void patch(int p_pos, int p_word) { opcodes.write(p_pos) = p_word; }

	void alloc_stack(int p_level) {
		if (p_level >= stack_max) {
			stack_max = p_level + 1;
		}
	}
	void alloc_call(int p_args) {
		if (p_args > call_max) {
			call_max = p_args;
		}
	}

	int get_constant_pos(const Variant &p_value) {
		const int *pos = constant_map.getptr(p_value);
		if (pos) {
			return *pos;
		}
		const int idx = constants.size();
		constant_map.insert(p_value, idx);
		constants.push_back(p_value);
		return idx;
	}
	int get_name_map_pos(const StringName &p_name) {
		const int *pos = name_map.getptr(p_name);
		if (pos) {
			return *pos;
		}
		const int idx = names.size();
		name_map.insert(p_name, idx);
		names.push_back(p_name);
		return idx;
	}

	// -1 when the name is no visible local.
	int find_stack_identifier(const StringName &p_name) const {
		const int *slot = stack_identifiers.getptr(p_name);
		return slot ? *slot : -1;
	}
	void add_stack_identifier(const StringName &p_name, int p_slot) {
		const int *previous = stack_identifiers.getptr(p_name);
		shadow_log.push_back({ p_name, previous ? *previous : -1 });
		stack_identifiers.insert(p_name, p_slot);
		if (debug) {
			ZVScriptFunction::StackDebug sd;
			sd.added = true;
			sd.line = current_line;
			sd.identifier = p_name;
			sd.pos = p_slot;
			stack_debug.push_back(sd);
		}
		alloc_stack(p_slot);
	}
	void push_scope() { scope_starts.push_back(shadow_log.size()); }
	void pop_scope() {
		const int start = scope_starts[scope_starts.size() - 1];
		scope_starts.resize(scope_starts.size() - 1);
		for (int i = shadow_log.size() - 1; i >= start; i--) {
			const Shadowed &s = shadow_log[i];
			if (debug) {
				ZVScriptFunction::StackDebug sd;
				sd.added = false;
				sd.line = current_line;
				sd.identifier = s.name;
				sd.pos = find_stack_identifier(s.name);
				stack_debug.push_back(sd);
			}
			if (s.previous < 0) {
				stack_identifiers.erase(s.name);
			} else {
				stack_identifiers.insert(s.name, s.previous);
			}
		}
		shadow_log.resize(start);
	}

	void set_line(int p_line) {
		current_line = p_line;
		const int ip = opcodes.size();
		if (!lines.empty() && lines[lines.size() - 1].ip == ip) {
			lines.write(lines.size() - 1).line = p_line;
		} else if (lines.empty() || lines[lines.size() - 1].line != p_line) {
			ZVScriptFunction::LineRecord r;
			r.ip = ip;
			r.line = p_line;
			lines.push_back(r);
		}
		if (debug) {
			emit(ZVScriptFunction::OPCODE_LINE);
			emit(p_line);
		}
	}
};
