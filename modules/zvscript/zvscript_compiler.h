// ZVScriptCompiler: the checked tree of one file to one ZVScript per class
// (the main class and every inner class), each function to word code. One
// pass per function, no optimisation of its own: every operand is given the
// most direct address there is (a stack slot, a member slot, a constant, a
// global), so that reading it costs no lookup by name at run time; only class
// constants are found by name. Temporaries are stack slots above the locals,
// taken in order and released when the expression that took them ends.
#pragma once

#include "core/hash_map.h"
#include "core/set.h"
#include "core/ustring.h"
#include "modules/zvscript/zvscript_data_type.h"
#include "modules/zvscript/zvscript_parser.h"

class ZVScript;
class ZVScriptFunction;

class ZVScriptCompiler {
	typedef ZVScriptParser P;

	struct CodeGen;

	const ZVScriptParser *parser = nullptr;
	ZVScriptParserHost *host = nullptr;
	ZVScript *main_script = nullptr;
	// The script made for each class node of the file.
	HashMap<const P::ClassNode *, ZVScript *> class_map;
	Set<ZVScript *> parsed_classes;
	Set<ZVScript *> parsing_classes;

	String error;
	int err_line = -1;
	int err_column = -1;
	Error err_code = OK;
	bool keep_debug_records = false;
	int index_limit;

	void _set_error(const String &p_error, const P::Node *p_node, Error p_code = ERR_COMPILATION_FAILED);
	void _set_error_at(const String &p_error, int p_line, int p_column, Error p_code);

	// Addresses; -1 (with the error set) when the index does not fit.
	int _address(int p_type, int p_index, const P::Node *p_node);
	int _temporary(CodeGen &codegen, int p_level, const P::Node *p_node);
	int _constant(CodeGen &codegen, const Variant &p_value, const P::Node *p_node);
	int _name(CodeGen &codegen, const StringName &p_name);

	ZVScriptDataType _zvtype_from_datatype(const P::DataType &p_type, const P::Node *p_node);
	StringName _class_instance_base(const P::ClassNode *p_class) const;
	// The operand that stands for a script type. A script of another file, or
	// an inner class below the function's own, is a constant of the function;
	// any other script of this file is addressed without holding it (the class
	// itself, or an inner class by name), since a held one would be a cycle.
	int _script_operand(CodeGen &codegen, const ZVScriptDataType &p_type, bool p_needed_at_run_time, const P::Node *p_node);
	int _native_global(const StringName &p_class, const P::Node *p_node);
	StringName _native_class_of(const ZVScript *p_script) const;
	bool _is_class_member_property(CodeGen &codegen, const StringName &p_name) const;

	int _parse_identifier(CodeGen &codegen, const P::IdentifierNode *p_identifier, int p_stack_level, bool p_initializer);
	int _parse_arguments(CodeGen &codegen, const P::OperatorNode *p_op, int p_from, int &r_stack_level, Vector<int> &r_arguments);
	int _parse_call(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level, bool p_root);
	int _parse_cast(CodeGen &codegen, const P::CastNode *p_cast, int p_stack_level);
	int _parse_operator(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level, bool p_root, bool p_initializer);
	int _parse_binary(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level);
	int _parse_logic(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level);
	int _parse_assignment(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level);
	int _parse_chained_assignment(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level);
	int _parse_assigned_value(CodeGen &codegen, const P::OperatorNode *p_op, int p_current, int p_stack_level);
	int _parse_expression(CodeGen &codegen, const P::Node *p_expression, int p_stack_level, bool p_root = false, bool p_initializer = false);

	Error _parse_block(CodeGen &codegen, const P::BlockNode *p_block, int p_stack_level, int p_break_addr, int p_continue_addr);
	Error _parse_control_flow(CodeGen &codegen, const P::ControlFlowNode *p_cf, int &r_stack_level, int p_break_addr, int p_continue_addr);
	Error _parse_function(ZVScript *p_script, const P::ClassNode *p_class, const P::FunctionNode *p_func, bool p_implicit_ready = false);
	Error _parse_class_level(ZVScript *p_script, ZVScript *p_owner, const P::ClassNode *p_class, bool p_keep_state);
	Error _parse_class_blocks(ZVScript *p_script, const P::ClassNode *p_class);
	void _make_scripts(ZVScript *p_script, const P::ClassNode *p_class, bool p_keep_state);

public:
	// Compiles the parser's tree into p_script (and new or reused scripts for
	// its inner classes). The script's path names the source of every function.
	Error compile(const ZVScriptParser *p_parser, ZVScript *p_script, bool p_keep_state = false);

	const String &get_error() const { return error; }
	// Of the node that caused the first error; 0 when it had none.
	int get_error_line() const { return err_line; }
	int get_error_column() const { return err_column; }

	// Locals of every function are recorded for a debugger (and line opcodes
	// emitted for it to stop at); on by default while a script debugger exists.
	void set_keep_debug_records(bool p_keep) { keep_debug_records = p_keep; }
	// The largest index an address may hold. Lowering it lets tests reach the
	// limit with small scripts; it cannot be raised above what an address holds.
	void set_index_limit(int p_limit);

	ZVScriptCompiler();
};
