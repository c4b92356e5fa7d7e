// The compiler's class level (scripts, members, constants, signals), its
// functions with their implicit initializer and default arguments, and the
// statements of their bodies. Expressions are in zvscript_compiler_expression.cpp.
#include "modules/zvscript/zvscript_compiler_codegen.h"

#include "core/class_db.h"
#include "core/script_debugger.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_language.h"

// Turns a checked parse tree into scripts filled with word code, in stages that must keep their
// order. compile() pairs each class node with a script, then a class-level pass numbers members
// and records constants and signals, and only after that are function bodies generated, since a
// body may use members of a class declared further down. Within a body, blocks, control flow and
// expressions append to one CodeGen, passing the first free stack slot along as a level. Failures
// travel up as a negative address or an Error, while the message and position stay in the compiler
// object.
typedef ZVScriptFunction F;
typedef ZVScriptParser P;
typedef P::OperatorNode ON;

ZVScriptCompiler::ZVScriptCompiler() :
		keep_debug_records(ScriptDebugger::get_singleton() != nullptr),
		index_limit(F::ADDR_MAX_INDEX) {
}

void ZVScriptCompiler::set_index_limit(int p_limit) {
	// The limit is the largest usable index, not a count: with 3, indices 0 to 3 pass and index 4
	// fails. Even a limit of 0 leaves one slot.
	index_limit = p_limit < 0 ? 0 : (p_limit > F::ADDR_MAX_INDEX ? F::ADDR_MAX_INDEX : p_limit);
}

// Callers may report again while a failure unwinds; keeping the first report means the position
// stays at the real cause. The code is kept as well, because an address function can only return
// -1 and its callers then return err_code.
void ZVScriptCompiler::_set_error_at(const String &p_error, int p_line, int p_column, Error p_code) {
	if (!error.empty()) {
		return; // the first error wins
	}
	error = p_error;
	err_line = p_line;
	err_column = p_column;
	err_code = p_code;
}

void ZVScriptCompiler::_set_error(const String &p_error, const P::Node *p_node, Error p_code) {
	_set_error_at(p_error, p_node ? p_node->line : 0, p_node ? p_node->column : 0, p_code);
}

// --- addresses -----------------------------------------------------------------------

int ZVScriptCompiler::_address(int p_type, int p_index, const P::Node *p_node) {
	if (p_index > index_limit) {
		const char *what;
		switch (p_type) {
			case F::ADDR_TYPE_MEMBER:
				what = "member variables in one class";
				break;
			case F::ADDR_TYPE_CLASS_CONSTANT:
				what = "names in one function";
				break;
			case F::ADDR_TYPE_LOCAL_CONSTANT:
				what = "constants in one function";
				break;
			case F::ADDR_TYPE_GLOBAL:
				what = "language globals";
				break;
			// Named locals and temporaries both end up here, as they share one range of slots and
			// so one limit.
			default:
				what = "stack slots in one function";
				break;
		}
		_set_error(String("Too many ") + what + " (the limit is " + itos(index_limit) + ").", p_node);
		return -1;
	}
	return F::make_address(F::AddressType(p_type), p_index);
}

// The slot is reserved only once its address is known to fit. The caller picks the level and has
// to compile later operands at a higher one if this value must survive them.
int ZVScriptCompiler::_temporary(CodeGen &codegen, int p_level, const P::Node *p_node) {
	const int addr = _address(F::ADDR_TYPE_STACK, p_level, p_node);
	if (addr >= 0) {
		codegen.alloc_stack(p_level);
	}
	return addr;
}

int ZVScriptCompiler::_constant(CodeGen &codegen, const Variant &p_value, const P::Node *p_node) {
	return _address(F::ADDR_TYPE_LOCAL_CONSTANT, codegen.get_constant_pos(p_value), p_node);
}

// This is a bare position in the function's name table, used directly as an instruction word. It
// carries no address type and does not go through the limit check in _address.
int ZVScriptCompiler::_name(CodeGen &codegen, const StringName &p_name) {
	return codegen.get_name_map_pos(p_name);
}

// --- types ---------------------------------------------------------------------------

StringName ZVScriptCompiler::_class_instance_base(const P::ClassNode *p_class) const {
	const P::ClassNode *c = p_class;
	// Follows bases within the file until one lies outside it. If A extends B and B extends Node,
	// the walk goes from A to B and returns the engine class found there. The depth bound ends the
	// walk on classes that extend each other, which are reported as an error only in
	// _parse_class_level; the result is then an empty name.
	for (int depth = 0; c && depth < 1024; depth++) {
		const P::DataType &b = c->base_type;
		if (!b.has_type) {
			break;
		}
		if (b.kind == P::DataType::CLASS) {
			c = b.class_type;
			continue;
		}
		if (b.kind == P::DataType::NATIVE) {
			// The class as the registry knows it: a global "File" stands for "_File".
			Variant global;
			const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
			if (language && language->get_global(b.native_type, global)) {
				const ZVScriptNativeClass *nc = Object::cast_to<ZVScriptNativeClass>(global.get_validated_object());
				if (nc) {
					return nc->get_name();
				}
			}
			return b.native_type;
		}
		return b.native_type;
	}
	return StringName();
}

// An untyped input gives a default result, and so does a failure, so the return value cannot tell
// them apart. Callers have to look at the stored error afterwards, as _parse_function and
// _parse_class_level do.
ZVScriptDataType ZVScriptCompiler::_zvtype_from_datatype(const P::DataType &p_type, const P::Node *p_node) {
	ZVScriptDataType result;
	if (!p_type.has_type) {
		return result;
	}
	result.has_type = true;
	switch (p_type.kind) {
		case P::DataType::BUILTIN:
			result.kind = ZVScriptDataType::BUILTIN;
			result.builtin_type = p_type.builtin_type;
			break;
		case P::DataType::NATIVE:
			result.kind = ZVScriptDataType::NATIVE;
			result.native_type = p_type.native_type;
			break;
		case P::DataType::SCRIPT:
		case P::DataType::ZVSCRIPT: {
			result.kind = p_type.kind == P::DataType::SCRIPT ? ZVScriptDataType::SCRIPT : ZVScriptDataType::ZVSCRIPT;
			Script *script = p_type.script_type.ptr();
			// class_map is keyed by node, so finding a script means scanning its values. Scripts
			// of the file being compiled, inner ones included, get false as the second argument
			// below, and scripts of other files get true.
			bool own = script == main_script;
			for (const auto &E : class_map) {
				own = own || E.value() == script;
			}
			result.set_script(script, !own);
			result.native_type = script ? script->get_instance_base_type() : p_type.native_type;
		} break;
		case P::DataType::CLASS: {
			ZVScript *const *script = p_type.class_type ? class_map.getptr(p_type.class_type) : nullptr;
			if (!script) {
				_set_error("Parser bug: converting unresolved type.", p_node);
				return ZVScriptDataType();
			}
			result.kind = ZVScriptDataType::ZVSCRIPT;
			result.set_script(*script, false);
			result.native_type = _class_instance_base(p_type.class_type);
		} break;
		case P::DataType::UNRESOLVED:
			_set_error("Parser bug: converting unresolved type.", p_node);
			return ZVScriptDataType();
	}
	return result;
}

// --- statements ----------------------------------------------------------------------

Error ZVScriptCompiler::_parse_control_flow(CodeGen &codegen, const P::ControlFlowNode *p_cf, int &r_stack_level, int p_break_addr, int p_continue_addr) {
	const int level = r_stack_level;
	switch (p_cf->cf_type) {
		case P::ControlFlowNode::CF_IF: {
			if (p_cf->arguments.size() != 1 || !p_cf->body) {
				_set_error("Parser bug: invalid if statement.", p_cf, ERR_PARSE_ERROR);
				return ERR_PARSE_ERROR;
			}
			const int condition = _parse_expression(codegen, p_cf->arguments[0], level);
			if (condition < 0) {
				return err_code;
			}
			// The jump target is not known yet, so a 0 is emitted and its position kept for
			// patching. With the opcode at word 10, the target is word 12 and the body starts at
			// 13. If the body takes 5 words and there is an else, the jump over it fills 18 and
			// 19, and word 12 is patched to 20.
			codegen.emit(F::OPCODE_JUMP_IF_NOT);
			codegen.emit(condition);
			const int else_addr = codegen.size();
			codegen.emit(0);
			Error err = _parse_block(codegen, p_cf->body, level, p_break_addr, p_continue_addr);
			if (err) {
				return err;
			}
			if (p_cf->body_else) {
				codegen.emit(F::OPCODE_JUMP);
				const int end_addr = codegen.size();
				codegen.emit(0);
				codegen.patch(else_addr, codegen.size());
				err = _parse_block(codegen, p_cf->body_else, level, p_break_addr, p_continue_addr);
				if (err) {
					return err;
				}
				codegen.patch(end_addr, codegen.size());
			} else {
				codegen.patch(else_addr, codegen.size());
			}
			return OK;
		}

		case P::ControlFlowNode::CF_FOR: {
			if (p_cf->arguments.size() != 2 || p_cf->arguments[0]->type != P::Node::TYPE_IDENTIFIER || !p_cf->body) {
				_set_error("Parser bug: invalid for statement.", p_cf, ERR_PARSE_ERROR);
				return ERR_PARSE_ERROR;
			}
			// A loop owns three neighbouring slots: the visible variable, the counter and the
			// container. At level 4 these are slots 4, 5 and 6, and the body starts at 7, so
			// nothing in the body can overwrite the loop's state.
			const int iterator = _address(F::ADDR_TYPE_STACK_VARIABLE, level, p_cf);
			const int counter = _address(F::ADDR_TYPE_STACK, level + 1, p_cf);
			const int container = _address(F::ADDR_TYPE_STACK, level + 2, p_cf);
			if (iterator < 0 || counter < 0 || container < 0) {
				return err_code;
			}
			codegen.alloc_stack(level + 2);
			codegen.push_scope();
			// The iterated value is read before the loop variable takes its name:
			// `for x in x` iterates the x of the enclosing scope.
			const int value = _parse_expression(codegen, p_cf->arguments[1], level + 3);
			if (value < 0) {
				return err_code;
			}
			codegen.add_stack_identifier(static_cast<const P::IdentifierNode *>(p_cf->arguments[0])->name, level);
			// The value may sit in a temporary at level + 3, which is also the first slot the body
			// uses, so it has to be moved into the container slot. The copy also means that
			// assigning a new value to the iterated variable inside the body does not change what
			// the loop runs over.
			codegen.emit(F::OPCODE_ASSIGN);
			codegen.emit(container);
			codegen.emit(value);

			// If this opcode is at word 20, the forward jump is at 25, the break jump at 27,
			// ITERATE at 29 and the body at 34. Word 23 is patched to 27 and word 26 to 34, so the
			// first pass enters the body without running ITERATE, which would step past the first
			// element.
			codegen.emit(F::OPCODE_ITERATE_BEGIN);
			codegen.emit(counter);
			codegen.emit(container);
			const int begin_target = codegen.size();
			codegen.emit(0);
			codegen.emit(iterator);
			codegen.emit(F::OPCODE_JUMP);
			const int skip_target = codegen.size();
			codegen.emit(0);
			// A fixed jump ahead of the body gives every break a known address before the end of
			// the loop is known. Only this jump's own target is patched later, however many breaks
			// the body holds.
			const int break_pos = codegen.size();
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(0);
			const int continue_pos = codegen.size();
			codegen.emit(F::OPCODE_ITERATE);
			codegen.emit(counter);
			codegen.emit(container);
			codegen.emit(break_pos);
			codegen.emit(iterator);
			codegen.patch(begin_target, break_pos);
			codegen.patch(skip_target, codegen.size());

			Error err = _parse_block(codegen, p_cf->body, level + 3, break_pos, continue_pos);
			if (err) {
				return err;
			}
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(continue_pos);
			codegen.patch(break_pos + 1, codegen.size());
			codegen.pop_scope();
			return OK;
		}

		case P::ControlFlowNode::CF_WHILE: {
			if (p_cf->arguments.size() != 1 || !p_cf->body) {
				_set_error("Parser bug: invalid while statement.", p_cf, ERR_PARSE_ERROR);
				return ERR_PARSE_ERROR;
			}
			codegen.emit(F::OPCODE_JUMP);
			// The size is read after the opcode is in place, so it is the position of this
			// operand. With the jump at word 40, the operand is word 41 and holds 44, which skips
			// the two-word break jump at 42 and lands on the condition.
			codegen.emit(codegen.size() + 3);
			const int break_pos = codegen.size();
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(0);
			// Taken before the condition is compiled, so both continue and the jump at the end of
			// the body evaluate the condition again.
			const int continue_pos = codegen.size();
			const int condition = _parse_expression(codegen, p_cf->arguments[0], level);
			if (condition < 0) {
				return err_code;
			}
			codegen.emit(F::OPCODE_JUMP_IF_NOT);
			codegen.emit(condition);
			codegen.emit(break_pos);
			Error err = _parse_block(codegen, p_cf->body, level, break_pos, continue_pos);
			if (err) {
				return err;
			}
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(continue_pos);
			codegen.patch(break_pos + 1, codegen.size());
			return OK;
		}

		case P::ControlFlowNode::CF_BREAK:
			if (p_break_addr < 0) {
				_set_error("'break'' not within loop", p_cf, ERR_PARSE_ERROR);
				return ERR_PARSE_ERROR;
			}
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(p_break_addr);
			return OK;

		case P::ControlFlowNode::CF_CONTINUE:
			if (p_continue_addr < 0) {
				_set_error("'continue' not within loop", p_cf, ERR_PARSE_ERROR);
				return ERR_PARSE_ERROR;
			}
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(p_continue_addr);
			return OK;

		case P::ControlFlowNode::CF_RETURN: {
			// A bare return hands back the nil address, so the opcode has its operand in either
			// form.
			int value = F::make_address(F::ADDR_TYPE_NIL, 0);
			if (!p_cf->arguments.empty()) {
				value = _parse_expression(codegen, p_cf->arguments[0], level);
				if (value < 0) {
					return err_code;
				}
			}
			codegen.emit(F::OPCODE_RETURN);
			codegen.emit(value);
			return OK;
		}

		case P::ControlFlowNode::CF_MATCH: {
			const P::MatchNode *match = p_cf->match;
			if (!match) {
				_set_error("Parser bug: invalid match statement.", p_cf, ERR_PARSE_ERROR);
				return ERR_PARSE_ERROR;
			}
			// The matched value lives in a local for the rest of the block.
			const int slot = _address(F::ADDR_TYPE_STACK_VARIABLE, level, p_cf);
			if (slot < 0) {
				return err_code;
			}
			codegen.add_stack_identifier("#match_value", level);
			// The level goes up before the value is compiled, so its temporaries stay clear of the
			// slot. At level 2 the value lives in slot 2, temporaries start at 3, and the next
			// local of the enclosing block also gets 3, because the caller sees the raised level.
			r_stack_level = level + 1;
			const int value = _parse_expression(codegen, match->val_to_match, r_stack_level);
			if (value < 0) {
				return err_code;
			}
			codegen.emit(F::OPCODE_ASSIGN);
			codegen.emit(slot);
			codegen.emit(value);
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(codegen.size() + 3);
			const int break_pos = codegen.size();
			codegen.emit(F::OPCODE_JUMP);
			codegen.emit(0);
			for (int i = 0; i < match->compiled_pattern_branches.size(); i++) {
				const P::MatchNode::CompiledPatternBranch &branch = match->compiled_pattern_branches[i];
				// Each pattern's code is placed after the skip jump of the branch before it, so
				// patterns are tested in order and those after the first match are not evaluated.
				// With JUMP_IF at word 50, its target word 52 holds 55, the start of the body, and
				// a failed test falls into the skip jump at 53.
				const int condition = _parse_expression(codegen, branch.compiled_pattern, r_stack_level);
				if (condition < 0) {
					return err_code;
				}
				codegen.emit(F::OPCODE_JUMP_IF);
				codegen.emit(condition);
				codegen.emit(codegen.size() + 3);
				const int skip_pos = codegen.size();
				codegen.emit(F::OPCODE_JUMP);
				codegen.emit(0);
				// `continue` in a branch moves on to the next branch.
				Error err = _parse_block(codegen, branch.body, r_stack_level, p_break_addr, skip_pos);
				if (err) {
					return err;
				}
				codegen.emit(F::OPCODE_JUMP);
				codegen.emit(break_pos);
				codegen.patch(skip_pos + 1, codegen.size());
			}
			codegen.patch(break_pos + 1, codegen.size());
			return OK;
		}
	}
	_set_error("Parser bug: invalid control flow.", p_cf, ERR_PARSE_ERROR);
	return ERR_PARSE_ERROR;
}

// The level is a local copy, so the slots taken by this block's variables are free again when it
// returns, and sibling blocks reuse them. An error returns without closing the scope; that has no
// effect, since the CodeGen is a local of _parse_function and is dropped with the failed function.
Error ZVScriptCompiler::_parse_block(CodeGen &codegen, const P::BlockNode *p_block, int p_stack_level, int p_break_addr, int p_continue_addr) {
	codegen.push_scope();
	int level = p_stack_level;
	for (int i = 0; i < p_block->statements.size(); i++) {
		const P::Node *s = p_block->statements[i];
		switch (s->type) {
			case P::Node::TYPE_NEWLINE:
				codegen.set_line(s->line);
				break;
			case P::Node::TYPE_CONTROL_FLOW: {
				const Error err = _parse_control_flow(codegen, static_cast<const P::ControlFlowNode *>(s), level, p_break_addr, p_continue_addr);
				if (err) {
					return err;
				}
			} break;
			case P::Node::TYPE_LOCAL_VAR: {
				// Its initial value, if any, is the assignment that follows.
				if (_address(F::ADDR_TYPE_STACK_VARIABLE, level, s) < 0) {
					return err_code;
				}
				codegen.add_stack_identifier(static_cast<const P::LocalVarNode *>(s)->name, level);
				// Later statements place their temporaries above this variable. With two
				// arguments, the first local takes slot 2 and the expressions after it start at 3.
				level++;
			} break;
			case P::Node::TYPE_ASSERT:
			case P::Node::TYPE_BREAKPOINT:
				break; // no code in this configuration
			default:
				// Just the sign of the result is looked at, because a statement's value is not
				// used. The last argument marks the expression as a root one.
				if (_parse_expression(codegen, s, level, true) < 0) {
					return err_code;
				}
				break;
		}
	}
	codegen.pop_scope();
	return OK;
}

// --- functions -----------------------------------------------------------------------

Error ZVScriptCompiler::_parse_function(ZVScript *p_script, const P::ClassNode *p_class, const P::FunctionNode *p_func, bool p_implicit_ready) {
	CodeGen codegen;
	codegen.script = p_script;
	codegen.class_node = p_class;
	codegen.function_node = p_func;
	codegen.debug = keep_debug_records;

	const int argument_count = p_func ? p_func->arguments.size() : 0;
	// Checking the highest argument slot covers all the lower ones, so no check is needed as the
	// names are added.
	if (argument_count > 0 && _address(F::ADDR_TYPE_STACK_VARIABLE, argument_count - 1, p_func) < 0) {
		return err_code;
	}
	codegen.stack_max = argument_count; // arguments take slots 0 .. n - 1
	const int stack_level = argument_count;
	const StringName name = p_func ? p_func->name : (p_implicit_ready ? StringName("_ready") : StringName("_init"));
	const bool is_initializer = !p_implicit_ready && (!p_func || p_func->name == "_init");

	// Member initial values are class-level code: compiled before the
	// arguments have names, so an argument never shadows what they read.
	if (is_initializer) {
		// A null native means that the base is a script, which holds only because
		// _parse_class_level has already run for this class. The implicit initializer has no
		// arguments, so slot 0 is free for the call's unused result and can be reused by the code
		// that follows.
		if (!p_func && p_script->native.is_null()) {
			// The implicit initializer of a class extending a script runs its base's first.
			const int dst = _temporary(codegen, 0, p_class);
			if (dst < 0) {
				return err_code;
			}
			codegen.emit(F::OPCODE_CALL_SELF_BASE);
			codegen.emit(_name(codegen, "_init"));
			codegen.emit(0);
			codegen.emit(dst);
		}
		// Passing -1 for both targets makes a break or continue at this level an error.
		const Error err = _parse_block(codegen, p_class->initializer, stack_level, -1, -1);
		if (err) {
			return err;
		}
	}
	if (p_implicit_ready || (p_func && p_func->name == "_ready")) {
		const Error err = _parse_block(codegen, p_class->ready, stack_level, -1, -1);
		if (err) {
			return err;
		}
	}

	codegen.push_scope();
	for (int i = 0; i < argument_count; i++) {
		codegen.add_stack_identifier(p_func->arguments[i], i);
	}

	Vector<int> defarg_addr;
	if (p_func && !p_func->default_values.empty()) {
		// The table gets one entry more than there are defaults. Two defaults of three words each,
		// with the opcode at word 0, give 1, 4 and 7, stored inverted as 7, 4, 1. Entry i is thus
		// where to start when the last i arguments are missing: entry 1 starts at 4, evaluates the
		// second default and runs on into the body.
		codegen.emit(F::OPCODE_JUMP_TO_DEF_ARGUMENT);
		defarg_addr.push_back(codegen.size());
		for (int i = 0; i < p_func->default_values.size(); i++) {
			// Compiled as a root expression whose result is dropped, so storing the value in its
			// argument has to be part of the node itself.
			if (_parse_expression(codegen, p_func->default_values[i], stack_level, true) < 0) {
				return err_code;
			}
			defarg_addr.push_back(codegen.size());
		}
		defarg_addr.invert();
	}

	if (p_func) {
		const Error err = _parse_block(codegen, p_func->body, stack_level, -1, -1);
		if (err) {
			return err;
		}
	}
	codegen.pop_scope();
	// Closes every function, so a body that runs off its end without a return still meets a
	// terminating opcode.
	codegen.emit(F::OPCODE_END);

	F *function = memnew(F);
	function->name = name;
	function->script = p_script;
	function->source = main_script->path;
	function->is_static_function = p_func && p_func->_static;
	function->rpc_mode = p_func ? int(p_func->rpc_mode) : 0;
	if (p_func) {
		for (int i = 0; i < p_func->argument_types.size(); i++) {
			function->argument_types.push_back(_zvtype_from_datatype(p_func->argument_types[i], p_func));
		}
		function->return_type = _zvtype_from_datatype(p_func->return_type, p_func);
	} else {
		function->return_type.has_type = true;
		function->return_type.kind = ZVScriptDataType::BUILTIN;
		function->return_type.builtin_type = Variant::NIL;
	}
	// Converting the types above can fail without any sign in its return value, so the stored
	// error is tested here. The new function is not in the script yet and has to be freed by hand.
	if (!error.empty()) {
		memdelete(function);
		return err_code;
	}
	function->constants = codegen.constants;
	function->global_names = codegen.names;
	function->default_arguments = defarg_addr;
	function->code = codegen.opcodes;
	function->argument_count = argument_count;
	function->stack_size = codegen.stack_max;
	function->call_size = codegen.call_max;
	function->initial_line = p_func ? p_func->line : 0;
	function->lines = codegen.lines;
	if (codegen.debug) {
		function->stack_debug = codegen.stack_debug;
	}

	// The map holds plain pointers, so a function already stored under this name must be deleted
	// before its entry is replaced. For _init, the script's initializer pointer is then set to the
	// new object; it is a second pointer to the map's entry, not a separate function.
	ZVScriptFunction **old = p_script->member_functions.getptr(name);
	if (old) {
		memdelete(*old);
	}
	p_script->member_functions.insert(name, function);
	if (is_initializer) {
		p_script->initializer = function;
	}
	return OK;
}

// --- classes -------------------------------------------------------------------------

void ZVScriptCompiler::_make_scripts(ZVScript *p_script, const P::ClassNode *p_class, bool p_keep_state) {
	HashMap<StringName, Ref<ZVScript>> old_subclasses;
	if (p_keep_state) {
		// This copy holds references, which keep the old inner scripts alive through the clear
		// below until they are matched by name.
		old_subclasses = p_script->subclasses;
	}
	p_script->subclasses.clear();
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		const P::ClassNode *sub = p_class->subclasses[i];
		Ref<ZVScript> subscript;
		const Ref<ZVScript> *old = old_subclasses.getptr(sub->name);
		if (old) {
			subscript = *old;
		} else {
			subscript.instance();
		}
		subscript->set_owner_script(p_script);
		p_script->subclasses.insert(sub->name, subscript);
		// The map stores a plain pointer; the reference that keeps the script alive is the one
		// just put into subclasses.
		class_map.insert(sub, subscript.ptr());
		_make_scripts(subscript.ptr(), sub, p_keep_state);
	}
}

Error ZVScriptCompiler::_parse_class_level(ZVScript *p_script, ZVScript *p_owner, const P::ClassNode *p_class, bool p_keep_state) {
	// A class can be reached twice, once as a base and once in its owner's list. If A extends a B
	// declared after it, B is compiled during A and the later visit returns here.
	if (parsed_classes.has(p_script)) {
		return OK;
	}
	// Meeting a class that is still in progress means a cycle, such as A extends B and B extends
	// A. A class stays in progress until its inner classes are done, so an inner class that
	// extends its own outer class ends here too.
	if (parsing_classes.has(p_script)) {
		_set_error("Cyclic class reference for '" + String(p_class->name) + "'.", p_class, ERR_PARSE_ERROR);
		return ERR_PARSE_ERROR;
	}
	parsing_classes.insert(p_script);

	const P::DataType &base_type = p_class->base_type;
	if (base_type.has_type && base_type.kind == P::DataType::CLASS) {
		// A base of this file is compiled first, so its members are numbered.
		ZVScript *const *base = base_type.class_type ? class_map.getptr(base_type.class_type) : nullptr;
		if (!base) {
			_set_error("Parser bug: invalid inheritance.", p_class, ERR_BUG);
			return ERR_BUG;
		}
		const Error err = _parse_class_level(*base, (*base)->get_owner_script(), base_type.class_type, p_keep_state);
		if (err) {
			return err;
		}
	}

	p_script->_clear_compiled(true);
	p_script->set_owner_script(p_owner);
	p_script->tool = p_class->tool;
	p_script->script_class_name = p_class->name;

	// A class with no base type is treated as unresolved and rejected, so the parser has to have
	// filled in even an implicit base.
	switch (base_type.has_type ? base_type.kind : P::DataType::UNRESOLVED) {
		case P::DataType::ZVSCRIPT:
		case P::DataType::CLASS: {
			Ref<ZVScript> base;
			if (base_type.kind == P::DataType::CLASS) {
				base = Ref<ZVScript>(class_map[base_type.class_type]);
			} else {
				base = base_type.script_type;
			}
			if (base.is_null()) {
				_set_error("Parser bug: invalid inheritance.", p_class, ERR_BUG);
				return ERR_BUG;
			}
			p_script->base = base;
			p_script->_base = base.ptr();
			// Starting from the base's table keeps inherited members at the same slots, so code
			// compiled for the base also works on instances of this class. If the base has members
			// 0 to 2, the first variable declared here gets 3.
			p_script->member_indices = base->member_indices;
			if (base_type.kind == P::DataType::ZVSCRIPT) {
				// An inner class of another file: its file stays alive with this script.
				ZVScript *root = base.ptr();
				for (ZVScript *o = root->get_owner_script(); o; o = o->get_owner_script()) {
					root = o;
				}
				if (root != base.ptr()) {
					p_script->base_root = Ref<ZVScript>(root);
				}
			}
		} break;
		case P::DataType::NATIVE: {
			Variant global;
			const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
			Ref<ZVScriptNativeClass> native;
			if (language && language->get_global(base_type.native_type, global)) {
				native = global;
			}
			if (native.is_null()) {
				_set_error("Parser bug: invalid inheritance.", p_class, ERR_BUG);
				ERR_EXPLAIN("The base class '" + String(base_type.native_type) + "' is not an engine class among the language's globals.");
				ERR_FAIL_V(ERR_BUG);
			}
			p_script->native = native;
		} break;
		default:
			_set_error("Parser bug: invalid inheritance.", p_class, ERR_BUG);
			return ERR_BUG;
	}

	for (int i = 0; i < p_class->variables.size(); i++) {
		const P::ClassNode::Member &m = p_class->variables[i];
		ZVScript::MemberInfo info;
		// The table's size is the next free index only while every name is new. A variable
		// repeating an inherited name would not make the table grow, and the following one would
		// get the same index.
		info.index = p_script->member_indices.size();
		if (info.index > index_limit) {
			_set_error_at("Too many member variables in one class (the limit is " + itos(index_limit) + ").", m.line, m.column, ERR_COMPILATION_FAILED);
			return ERR_COMPILATION_FAILED;
		}
		info.setter = m.setter;
		info.getter = m.getter;
		info.rpc_mode = m.rpc_mode;
		info.data_type = _zvtype_from_datatype(m.data_type, p_class);
		if (!error.empty()) {
			return err_code;
		}

		PropertyInfo prop;
		if (m._export.type != Variant::NIL) {
			prop = m._export;
			p_script->member_default_values.insert(m.identifier, m.default_value);
		} else {
			prop.usage = PROPERTY_USAGE_SCRIPT_VARIABLE;
			if (!info.data_type.has_type) {
				// An untyped variable leaves the property type at nil; the flag says that this
				// means any value and not null.
				prop.usage |= ZVSCRIPT_PROPERTY_USAGE_NIL_IS_VARIANT;
			} else if (info.data_type.kind == ZVScriptDataType::BUILTIN) {
				prop.type = info.data_type.builtin_type;
			} else {
				prop.type = Variant::OBJECT;
				prop.class_name = info.data_type.native_type;
			}
		}
		prop.name = m.identifier;

		p_script->member_indices.insert(m.identifier, info);
		p_script->members.insert(m.identifier);
		p_script->member_info.insert(m.identifier, prop);
	}

	for (const auto &E : p_class->constant_expressions) {
		const P::Node *expr = E.value().expression;
		// A constant that was not folded is logged and left out, without setting the compile
		// error, so the remaining constants are still recorded.
		if (expr->type != P::Node::TYPE_CONSTANT) {
			ERR_EXPLAIN("Parser bug: the constant '" + String(E.key()) + "' is not a constant after folding.");
			ERR_CONTINUE(expr->type != P::Node::TYPE_CONSTANT);
		}
		p_script->constants.insert(E.key(), static_cast<const P::ConstantNode *>(expr)->value);
	}

	const StringName native_class = _native_class_of(p_script);
	for (int i = 0; i < p_class->_signals.size(); i++) {
		const P::ClassNode::Signal &sig = p_class->_signals[i];
		// The walk starts at this script, so it catches a signal declared twice in one class as
		// well as one inherited from a base. Bases of the same file already have their signals,
		// since they were compiled first.
		for (const ZVScript *s = p_script; s; s = s->_base) {
			if (s->_signals.has(sig.name)) {
				_set_error_at("Signal '" + String(sig.name) + "' redefined (in current or parent class)", sig.line, 0, ERR_ALREADY_EXISTS);
				return ERR_ALREADY_EXISTS;
			}
		}
		if (native_class != StringName() && ClassDB::has_signal(native_class, sig.name)) {
			_set_error_at("Signal '" + String(sig.name) + "' redefined (original in native class '" + String(native_class) + "')", sig.line, 0,
					ERR_ALREADY_EXISTS);
			return ERR_ALREADY_EXISTS;
		}
		p_script->_signals.insert(sig.name, sig.arguments);
	}

	for (int i = 0; i < p_class->subclasses.size(); i++) {
		const P::ClassNode *sub = p_class->subclasses[i];
		ZVScript *subscript = class_map[sub];
		// An inner class is also a constant of its class: `Inner.new()`, `x is Inner`.
		p_script->constants.insert(sub->name, Ref<ZVScript>(subscript));
		const Error err = _parse_class_level(subscript, p_script, sub, p_keep_state);
		if (err) {
			return err;
		}
	}

	parsing_classes.erase(p_script);
	parsed_classes.insert(p_script);
	return OK;
}

// Needs the class level of the whole file to be complete. An initializer is generated for every
// class that does not write one, even if it has nothing to set, while an implicit _ready is made
// only when there are ready statements to run.
Error ZVScriptCompiler::_parse_class_blocks(ZVScript *p_script, const P::ClassNode *p_class) {
	bool has_init = false;
	bool has_ready = false;
	for (const Vector<P::FunctionNode *> *list_of : { &p_class->functions, &p_class->static_functions }) {
		for (int i = 0; i < list_of->size(); i++) {
			const P::FunctionNode *f = (*list_of)[i];
			has_init = has_init || f->name == "_init";
			has_ready = has_ready || f->name == "_ready";
			const Error err = _parse_function(p_script, p_class, f);
			if (err) {
				return err;
			}
		}
	}
	if (!has_init) {
		const Error err = _parse_function(p_script, p_class, nullptr);
		if (err) {
			return err;
		}
	}
	if (!has_ready && !p_class->ready->statements.empty()) {
		const Error err = _parse_function(p_script, p_class, nullptr, true);
		if (err) {
			return err;
		}
	}
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		const Error err = _parse_class_blocks(class_map[p_class->subclasses[i]], p_class->subclasses[i]);
		if (err) {
			return err;
		}
	}
	// Set after the inner classes succeed, so an error in one of them leaves its outer classes
	// invalid, although inner classes finished earlier are already marked valid.
	p_script->valid = true;
	return OK;
}

Error ZVScriptCompiler::compile(const ZVScriptParser *p_parser, ZVScript *p_script, bool p_keep_state) {
	// Results of an earlier run are reset before the argument checks, so a rejected call does not
	// show an old message.
	error = String();
	err_line = -1;
	err_column = -1;
	err_code = OK;
	ERR_FAIL_NULL_V(p_parser, ERR_INVALID_PARAMETER);
	ERR_FAIL_NULL_V(p_script, ERR_INVALID_PARAMETER);

	parser = p_parser;
	host = p_parser->get_host();
	main_script = p_script;
	const P::Node *root = p_parser->get_parse_tree();
	if (!root || root->type != P::Node::TYPE_CLASS) {
		return ERR_INVALID_DATA;
	}
	const P::ClassNode *main_class = static_cast<const P::ClassNode *>(root);

	class_map.clear();
	parsed_classes.clear();
	parsing_classes.clear();
	// The script counts as invalid from here until _parse_class_blocks finishes, so a failed
	// compile leaves it marked invalid.
	p_script->valid = false;
	class_map.insert(main_class, p_script);
	_make_scripts(p_script, main_class, p_keep_state);

	Error err = _parse_class_level(p_script, nullptr, main_class, p_keep_state);
	if (err) {
		return err;
	}
	err = _parse_class_blocks(p_script, main_class);
	// The keys point into the parser's tree, which the compiler does not own, so they are not kept
	// after the work is done.
	class_map.clear();
	parsed_classes.clear();
	parsing_classes.clear();
	return err;
}
