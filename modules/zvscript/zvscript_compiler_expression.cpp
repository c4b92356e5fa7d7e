// Expressions to word code. Each expression is compiled at a stack level: its
// result, when it needs a slot, is the temporary at that level, and whenever
// an operand's result lives in a temporary the next operand is compiled one
// level higher so that it cannot overwrite it. A result address is returned;
// -1 means the error is set.
#include "modules/zvscript/zvscript_compiler_codegen.h"

#include "core/class_db.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_language.h"

// Turns expression trees into words appended to codegen.opcodes. _parse_expression picks a routine
// by node type and _parse_operator one by operator; these recurse into their operands first, so
// the code that computes an operand precedes the instruction that names its address. A local
// yields just an address, while a call or an arithmetic operator emits an instruction that ends
// with its destination. Branching operators emit a jump target of 0 and patch it once the real
// position is known. Code, constants and names collect in the shared CodeGen, and a negative
// result travels up through the callers while error holds the message.
typedef ZVScriptFunction F;
typedef ZVScriptParser P;
typedef P::OperatorNode ON;

// Separates scratch slots from declared locals, which have the address type
// ADDR_TYPE_STACK_VARIABLE. Only a scratch slot can be overwritten by the next operand, so locals,
// members and constants do not use up a level.
static bool _is_temporary(int p_address) {
	return F::get_address_type(p_address) == F::ADDR_TYPE_STACK;
}

// After an operand at p_address: the level where the next operand goes.
static void _after(int &r_level, int p_address) {
	// For (a * b) + (c * d) on locals from level 0, the first product lands in temporary 0 and
	// raises the level, so the second goes to temporary 1. For a + c * d the local a leaves the
	// level alone and the product may use temporary 0.
	if (_is_temporary(p_address)) {
		r_level++;
	}
}

// Tests the node rather than a compiled address, so only a literal string qualifies. A variable
// that happens to hold a string is still compiled as an ordinary index expression.
static bool _is_string_constant(const P::Node *p_node) {
	return p_node->type == P::Node::TYPE_CONSTANT && static_cast<const P::ConstantNode *>(p_node)->value.get_type() == Variant::STRING;
}

// --- identifiers ---------------------------------------------------------------------

StringName ZVScriptCompiler::_native_class_of(const ZVScript *p_script) const {
	// The nearest script in the inheritance chain that has a native class decides. The result is
	// an empty name when none has one, and callers must test for that before asking ClassDB.
	for (const ZVScript *s = p_script; s; s = s->_base) {
		if (s->native.is_valid()) {
			return s->native->get_name();
		}
	}
	return StringName();
}

bool ZVScriptCompiler::_is_class_member_property(CodeGen &codegen, const StringName &p_name) const {
	// A static function has no instance to read a property from, and a visible local hides a
	// property of the same name. Both cases must answer false, or callers would emit member access
	// in place of the local.
	if (codegen.is_static() || codegen.find_stack_identifier(p_name) >= 0) {
		return false;
	}
	const StringName native = _native_class_of(codegen.script);
	return native != StringName() && ClassDB::has_property(native, p_name);
}

// A constant of the script or one of its base scripts.
static bool _has_class_constant(const ZVScript *p_script, const StringName &p_name) {
	// Follows inheritance only. Enclosing classes are the caller's job, which lets
	// _parse_identifier finish one class with its bases before it moves outward.
	for (const ZVScript *s = p_script; s; s = s->get_base()) {
		if (s->get_constants_map().has(p_name)) {
			return true;
		}
	}
	return false;
}

// The order of the lookups is the scoping rule: local, native property, script member, class
// constant, language global, then global class. The first match wins, so moving a step changes
// which declaration a script name refers to.
int ZVScriptCompiler::_parse_identifier(CodeGen &codegen, const P::IdentifierNode *p_identifier, int p_stack_level, bool p_initializer) {
	const StringName &name = p_identifier->name;

	// The target of an initializing assignment skips the locals, so a local with the same name as
	// the member being initialized does not capture the write.
	if (!p_initializer) {
		const int slot = codegen.find_stack_identifier(name);
		if (slot >= 0) {
			return _address(F::ADDR_TYPE_STACK_VARIABLE, slot, p_identifier);
		}
	}

	// A native property has no slot that an address could name. Its value is fetched into a
	// temporary, so writing to that temporary alone does not change the property; the assignment
	// routines emit SET_MEMBER for that.
	if (_is_class_member_property(codegen, name)) {
		const int dst = _temporary(codegen, p_stack_level, p_identifier);
		if (dst < 0) {
			return -1;
		}
		codegen.emit(F::OPCODE_GET_MEMBER);
		codegen.emit(_name(codegen, name));
		codegen.emit(dst);
		return dst;
	}

	// Member slots belong to an instance. In a static function the name falls through to the
	// constants and globals below, and ends as an unknown identifier if those lack it too.
	if (!codegen.is_static()) {
		const ZVScript::MemberInfo *m = codegen.script->member_indices.getptr(name);
		if (m) {
			return _address(F::ADDR_TYPE_MEMBER, m->index, p_identifier);
		}
	}

	// Constants of this class, then of each enclosing class, each with its bases.
	for (const ZVScript *s = codegen.script; s; s = s->get_owner_script()) {
		// The address carries the index of the name, not the value, so the constant is looked up
		// by name at run time.
		if (_has_class_constant(s, name)) {
			return _address(F::ADDR_TYPE_CLASS_CONSTANT, _name(codegen, name), p_identifier);
		}
		// Integer constants of the native class are folded into the constant table right here.
		// Since 0 is a legitimate value, the found flag decides and not the returned number; it
		// stays false when there is no native class.
		const StringName native = _native_class_of(s);
		bool found = false;
		const int value = native != StringName() ? ClassDB::get_integer_constant(native, name, &found) : 0;
		if (found) {
			return _constant(codegen, value, p_identifier);
		}
	}

	// The singleton may be absent, in which case this lookup is skipped and the search goes on.
	const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
	if (language) {
		const int *idx = language->get_global_map().getptr(name);
		if (idx) {
			return _address(F::ADDR_TYPE_GLOBAL, *idx, p_identifier);
		}
	}

	String global_path;
	// Without a host no global class can be resolved, and the name is reported as not found.
	if (host && host->get_global_class_path(name, global_path)) {
		// The check must come before the load, because loading this path would ask for the very
		// script that is being compiled.
		if (global_path == main_script->path) {
			_set_error("Using own name in class file is not allowed (creates a cyclic reference)", p_identifier);
			return -1;
		}
		Variant resource;
		bool invalid = false;
		// A load that reports success but delivers a null value counts as a failure too, so no
		// null ends up in the constant table in place of the class.
		if (host->load_resource(global_path, resource, invalid) != OK || resource.get_type() == Variant::NIL) {
			_set_error("Can't load global class " + String(name) + ", cyclic reference?", p_identifier);
			return -1;
		}
		return _constant(codegen, resource, p_identifier);
	}

	_set_error("Identifier not found: " + String(name), p_identifier);
	return -1;
}

// --- calls ---------------------------------------------------------------------------

// The arguments p_op->arguments[p_from...], each above the temporaries of the last.
int ZVScriptCompiler::_parse_arguments(CodeGen &codegen, const P::OperatorNode *p_op, int p_from, int &r_stack_level, Vector<int> &r_arguments) {
	// The level is passed by reference and keeps rising over the list, which keeps earlier results
	// alive until the call instruction reads them. The return value is a status, 0 or -1, and not
	// an address; the addresses are appended to r_arguments in source order.
	for (int i = p_from; i < p_op->arguments.size(); i++) {
		const int ret = _parse_expression(codegen, p_op->arguments[i], r_stack_level);
		if (ret < 0) {
			return -1;
		}
		_after(r_stack_level, ret);
		r_arguments.push_back(ret);
	}
	return 0;
}

// Handles three shapes: a call to the parent's method, a constructor or built-in function without
// a receiver, and a method call on a receiver. In each one the arguments are compiled before the
// first word of the call, since their own code must not land in the middle of it.
int ZVScriptCompiler::_parse_call(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level, bool p_root) {
	int slevel = p_stack_level;
	Vector<int> arguments;

	// Here argument 0 is the method name and the real arguments start at 1. No receiver is
	// compiled, because the instruction implies self.
	if (p_op->op == ON::OP_PARENT_CALL) {
		if (p_op->arguments.empty() || p_op->arguments[0]->type != P::Node::TYPE_IDENTIFIER) {
			_set_error("Attempt to call a non-identifier.", p_op);
			return -1;
		}
		if (_parse_arguments(codegen, p_op, 1, slevel, arguments) < 0) {
			return -1;
		}
		// The result goes to the level the call was entered with, not to the raised one. It may
		// therefore share its slot with the first temporary argument, so the instruction has to
		// read its operands before it writes the result.
		const int dst = _temporary(codegen, p_stack_level, p_op);
		if (dst < 0) {
			return -1;
		}
		codegen.emit(F::OPCODE_CALL_SELF_BASE);
		codegen.emit(_name(codegen, static_cast<const P::IdentifierNode *>(p_op->arguments[0])->name));
		codegen.emit(arguments.size());
		for (int i = 0; i < arguments.size(); i++) {
			codegen.emit(arguments[i]);
		}
		codegen.emit(dst);
		// Records the largest argument count seen in the function. A call with 2 arguments after
		// one with 5 leaves call_max at 5.
		codegen.alloc_call(arguments.size());
		return dst;
	}

	if (p_op->arguments.empty()) {
		_set_error("Attempt to call a non-identifier.", p_op);
		return -1;
	}
	const P::Node *callee = p_op->arguments[0];
	// The callee is stored as a raw type or function number, not as an address, so it needs
	// neither a slot nor a level.
	if (callee->type == P::Node::TYPE_TYPE || callee->type == P::Node::TYPE_BUILT_IN_FUNCTION) {
		if (_parse_arguments(codegen, p_op, 1, slevel, arguments) < 0) {
			return -1;
		}
		const int dst = _temporary(codegen, p_stack_level, p_op);
		if (dst < 0) {
			return -1;
		}
		if (callee->type == P::Node::TYPE_TYPE) {
			codegen.emit(F::OPCODE_CONSTRUCT);
			codegen.emit(static_cast<const P::TypeNode *>(callee)->vtype);
		} else {
			codegen.emit(F::OPCODE_CALL_BUILT_IN);
			codegen.emit(static_cast<const P::BuiltInFunctionNode *>(callee)->function);
		}
		codegen.emit(arguments.size());
		for (int i = 0; i < arguments.size(); i++) {
			codegen.emit(arguments[i]);
		}
		codegen.emit(dst);
		codegen.alloc_call(arguments.size());
		return dst;
	}

	// In a method call argument 0 is the receiver, argument 1 the method name, and the passed
	// values start at 2.
	if (p_op->arguments.size() < 2 || p_op->arguments[1]->type != P::Node::TYPE_IDENTIFIER) {
		_set_error("Attempt to call a non-identifier.", p_op);
		return -1;
	}
	int base;
	// This has to be caught before the receiver is compiled, because _parse_expression reports an
	// error for self in a static function.
	if (callee->type == P::Node::TYPE_SELF && codegen.is_static()) {
		base = F::make_address(F::ADDR_TYPE_CLASS, 0); // a static function calls on its class
	} else {
		base = _parse_expression(codegen, callee, slevel);
		if (base < 0) {
			return -1;
		}
		_after(slevel, base);
	}
	if (_parse_arguments(codegen, p_op, 2, slevel, arguments) < 0) {
		return -1;
	}
	const int dst = _temporary(codegen, p_stack_level, p_op);
	if (dst < 0) {
		return -1;
	}
	// At the root of a statement the plain CALL is chosen, otherwise CALL_RETURN. Both have the
	// same layout, destination included. The argument count comes before receiver and name here,
	// whereas CALL_SELF_BASE puts the name first. With a local obj at level 0, obj.f(1, g()) gives
	// CALL_RETURN, 2, obj, f, the constant 1, temporary 0, temporary 0.
	codegen.emit(p_root ? F::OPCODE_CALL : F::OPCODE_CALL_RETURN);
	codegen.emit(arguments.size());
	codegen.emit(base);
	codegen.emit(_name(codegen, static_cast<const P::IdentifierNode *>(p_op->arguments[1])->name));
	for (int i = 0; i < arguments.size(); i++) {
		codegen.emit(arguments[i]);
	}
	codegen.emit(dst);
	codegen.alloc_call(arguments.size());
	return dst;
}

// --- casts and types -------------------------------------------------------------------

int ZVScriptCompiler::_native_global(const StringName &p_class, const P::Node *p_node) {
	// Native classes are reached through the language's global table, so the operand is a global
	// address. A missing singleton and an unknown class end in the same error.
	const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
	const int *idx = language ? language->get_global_map().getptr(p_class) : nullptr;
	if (!idx) {
		_set_error("Invalid native class type '" + String(p_class) + "'.", p_node);
		return -1;
	}
	return _address(F::ADDR_TYPE_GLOBAL, *idx, p_node);
}

// The constant a class-constant address finds at run time: in the script,
// its outer classes, then each base script the same way.
static const Variant *_find_class_constant(const ZVScript *p_script, const StringName &p_name) {
	// For a class C inside O with base B, the order is C, O, B, then the owners of B. The first
	// hit ends the search even if a later script defines the same name.
	for (const ZVScript *b = p_script; b; b = b->get_base()) {
		for (const ZVScript *s = b; s; s = s->get_owner_script()) {
			const Variant *v = s->get_constants_map().getptr(p_name);
			if (v) {
				return v;
			}
		}
	}
	return nullptr;
}

// Chooses how an instruction refers to a script type. The cases go from the most specific to the
// general one, and the aim is to avoid a constant that makes a function hold its own class or a
// class around it.
int ZVScriptCompiler::_script_operand(CodeGen &codegen, const ZVScriptDataType &p_type, bool p_needed_at_run_time, const P::Node *p_node) {
	Script *script = p_type.get_script();
	if (!script) {
		_set_error("Compiler bug: unresolved assign.", p_node);
		return -1;
	}
	if (p_type.script_ref.is_valid()) {
		return _constant(codegen, p_type.script_ref, p_node); // another file's
	}
	const ZVScript *target = Object::cast_to<ZVScript>(script);
	// The class being compiled is named by the class address, so its function does not store a
	// reference to it.
	if (target == codegen.script) {
		return F::make_address(F::ADDR_TYPE_CLASS, 0);
	}
	for (const ZVScript *o = target ? target->get_owner_script() : nullptr; o; o = o->get_owner_script()) {
		if (o == codegen.script) {
			return _constant(codegen, Ref<Script>(script), p_node); // below this class: no cycle
		}
	}
	// An inner class elsewhere in the file can be reached by name, but only if the run-time search
	// arrives at this very object. When another constant of the same name is found first, the
	// comparison fails and the name is not used.
	if (target && target->get_owner_script()) {
		const Variant *found = _find_class_constant(codegen.script, target->get_script_class_name());
		if (found && found->get_validated_object() == target) {
			return _address(F::ADDR_TYPE_CLASS_CONSTANT, _name(codegen, target->get_script_class_name()), p_node);
		}
	}
	// This file's main script seen from one of its inner classes. A typed
	// assignment does not read its type operand; a cast does, and holds it.
	if (!p_needed_at_run_time) {
		return F::make_address(F::ADDR_TYPE_NIL, 0);
	}
	return _constant(codegen, Ref<Script>(script), p_node);
}

int ZVScriptCompiler::_parse_cast(CodeGen &codegen, const P::CastNode *p_cast, int p_stack_level) {
	const ZVScriptDataType type = _zvtype_from_datatype(p_cast->cast_type, p_cast);
	// The conversion returns a type rather than a status, so a failure shows only in the error
	// text.
	if (!error.empty()) {
		return -1;
	}
	int slevel = p_stack_level;
	const int source = _parse_expression(codegen, p_cast->source_node, slevel);
	if (source < 0) {
		return -1;
	}
	_after(slevel, source);
	int type_operand;
	int opcode;
	// The type operand differs by kind: a raw Variant type number for built-in types, an address
	// for native and script types. The instruction cannot be decoded without the matching opcode,
	// so the two are set together.
	switch (type.kind) {
		case ZVScriptDataType::BUILTIN:
			opcode = F::OPCODE_CAST_TO_BUILTIN;
			type_operand = type.builtin_type;
			break;
		case ZVScriptDataType::NATIVE:
			opcode = F::OPCODE_CAST_TO_NATIVE;
			type_operand = _native_global(type.native_type, p_cast);
			break;
		case ZVScriptDataType::SCRIPT:
		case ZVScriptDataType::ZVSCRIPT:
			opcode = F::OPCODE_CAST_TO_SCRIPT;
			type_operand = _script_operand(codegen, type, true, p_cast);
			break;
		default:
			_set_error("Parser bug: converting unresolved type.", p_cast);
			return -1;
	}
	if (type_operand < 0) {
		return -1;
	}
	// The cast writes to the entry level, which is also the slot of the source if that was a
	// temporary. With x a local at level 0, (x + 1) as int computes the sum in temporary 0 and
	// casts it into temporary 0.
	const int dst = _temporary(codegen, p_stack_level, p_cast);
	if (dst < 0) {
		return -1;
	}
	codegen.emit(opcode);
	codegen.emit(type_operand);
	codegen.emit(source);
	codegen.emit(dst);
	return dst;
}

// --- operators -----------------------------------------------------------------------

// Unary operators read a and ignore b, which repeats a.
int ZVScriptCompiler::_parse_binary(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level) {
	const Variant::Operator vop = ZVScriptParser::get_variant_operator(p_op->op);
	const bool unary = p_op->arguments.size() == 1;
	// OP_MAX stands for an operator without a Variant counterpart. Since _parse_operator sends
	// unknown operators here by default, this is where they are rejected.
	if (vop == Variant::OP_MAX || p_op->arguments.empty() || p_op->arguments.size() > 2) {
		_set_error("Parser bug: unhandled operation.", p_op);
		return -1;
	}
	int slevel = p_stack_level;
	const int a = _parse_expression(codegen, p_op->arguments[0], slevel);
	if (a < 0) {
		return -1;
	}
	_after(slevel, a);
	// Repeating the first operand gives unary operators the same five-word instruction as binary
	// ones.
	int b = a;
	if (!unary) {
		b = _parse_expression(codegen, p_op->arguments[1], slevel);
		if (b < 0) {
			return -1;
		}
	}
	const int dst = _temporary(codegen, p_stack_level, p_op);
	if (dst < 0) {
		return -1;
	}
	codegen.emit(F::OPCODE_OPERATOR);
	codegen.emit(vop);
	codegen.emit(a);
	codegen.emit(b);
	codegen.emit(dst);
	return dst;
}

// and / or: the right operand runs only when the left one does not decide.
int ZVScriptCompiler::_parse_logic(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level) {
	if (p_op->arguments.size() != 2) {
		_set_error("Parser bug: binary operation without 2 arguments.", p_op);
		return -1;
	}
	// The same jump serves both operands: "and" leaves on the first false value, "or" on the first
	// true one. Falling through both jumps means true for "and" and false for "or".
	const bool is_and = p_op->op == ON::OP_AND;
	const int jump = is_and ? F::OPCODE_JUMP_IF_NOT : F::OPCODE_JUMP_IF;
	int slevel = p_stack_level;
	const int a = _parse_expression(codegen, p_op->arguments[0], slevel);
	if (a < 0) {
		return -1;
	}
	_after(slevel, a);
	codegen.emit(jump);
	codegen.emit(a);
	// The position of the target word is kept, not that of the opcode, because patch overwrites
	// exactly this word.
	const int jump_a = codegen.size();
	codegen.emit(0);
	const int b = _parse_expression(codegen, p_op->arguments[1], slevel);
	if (b < 0) {
		return -1;
	}
	codegen.emit(jump);
	codegen.emit(b);
	const int jump_b = codegen.size();
	codegen.emit(0);
	const int dst = _temporary(codegen, p_stack_level, p_op);
	if (dst < 0) {
		return -1;
	}
	codegen.emit(is_and ? F::OPCODE_ASSIGN_TRUE : F::OPCODE_ASSIGN_FALSE);
	codegen.emit(dst);
	codegen.emit(F::OPCODE_JUMP);
	const int jump_end = codegen.size();
	codegen.emit(0);
	// Both early exits land on the second assignment. For two locals with the code starting at
	// word 0, the targets at words 2 and 5 become 10, the jump at word 8 skips that assignment,
	// and its target at word 9 becomes 12.
	codegen.patch(jump_a, codegen.size());
	codegen.patch(jump_b, codegen.size());
	codegen.emit(is_and ? F::OPCODE_ASSIGN_FALSE : F::OPCODE_ASSIGN_TRUE);
	codegen.emit(dst);
	codegen.patch(jump_end, codegen.size());
	return dst;
}

int ZVScriptCompiler::_parse_operator(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level, bool p_root, bool p_initializer) {
	switch (p_op->op) {
		case ON::OP_CALL:
		case ON::OP_PARENT_CALL:
			return _parse_call(codegen, p_op, p_stack_level, p_root);

		// A yield takes two instructions: one that suspends, and YIELD_RESUME, which names the
		// slot for the result. With any argument count other than 2 the plain form is emitted and
		// no argument is compiled.
		case ON::OP_YIELD: {
			int slevel = p_stack_level;
			if (p_op->arguments.size() == 2) {
				const int object = _parse_expression(codegen, p_op->arguments[0], slevel);
				if (object < 0) {
					return -1;
				}
				_after(slevel, object);
				const int signal = _parse_expression(codegen, p_op->arguments[1], slevel);
				if (signal < 0) {
					return -1;
				}
				codegen.emit(F::OPCODE_YIELD_SIGNAL);
				codegen.emit(object);
				codegen.emit(signal);
			} else {
				codegen.emit(F::OPCODE_YIELD);
			}
			const int dst = _temporary(codegen, p_stack_level, p_op);
			if (dst < 0) {
				return -1;
			}
			codegen.emit(F::OPCODE_YIELD_RESUME);
			codegen.emit(dst);
			return dst;
		}

		case ON::OP_IS:
		case ON::OP_IS_BUILTIN: {
			if (p_op->arguments.size() != 2) {
				_set_error("Parser bug: binary operation without 2 arguments.", p_op);
				return -1;
			}
			int slevel = p_stack_level;
			const int value = _parse_expression(codegen, p_op->arguments[0], slevel);
			if (value < 0) {
				return -1;
			}
			_after(slevel, value);
			// For a built-in type this word holds the Variant type number; for the other form it
			// holds the address of a compiled expression. The opcode chosen below must agree with
			// it.
			int type;
			if (p_op->op == ON::OP_IS_BUILTIN) {
				if (p_op->arguments[1]->type != P::Node::TYPE_TYPE) {
					_set_error("Parser bug: unhandled operation.", p_op);
					return -1;
				}
				type = static_cast<const P::TypeNode *>(p_op->arguments[1])->vtype;
			} else {
				type = _parse_expression(codegen, p_op->arguments[1], slevel);
				if (type < 0) {
					return -1;
				}
			}
			const int dst = _temporary(codegen, p_stack_level, p_op);
			if (dst < 0) {
				return -1;
			}
			codegen.emit(p_op->op == ON::OP_IS_BUILTIN ? F::OPCODE_IS_BUILTIN : F::OPCODE_EXTENDS_TEST);
			codegen.emit(value);
			codegen.emit(type);
			codegen.emit(dst);
			return dst;
		}

		case ON::OP_INDEX:
		case ON::OP_INDEX_NAMED: {
			if (p_op->arguments.size() != 2) {
				_set_error("Parser bug: binary operation without 2 arguments.", p_op);
				return -1;
			}
			const P::Node *key = p_op->arguments[1];
			// A literal string key takes the same path as a dotted name, so d["x"] and d.x both
			// compile to GET_NAMED with an index into the name table.
			const bool named = p_op->op == ON::OP_INDEX_NAMED || _is_string_constant(key);
			if (named && p_op->op == ON::OP_INDEX_NAMED && key->type != P::Node::TYPE_IDENTIFIER) {
				_set_error("Parser bug: named index without identifier argument.", p_op);
				return -1;
			}
			const StringName name = !named ? StringName()
					: p_op->op == ON::OP_INDEX_NAMED ? static_cast<const P::IdentifierNode *>(key)->name
													: StringName(String(static_cast<const P::ConstantNode *>(key)->value));
			if (named && p_op->arguments[0]->type == P::Node::TYPE_SELF && !codegen.is_static()) {
				// self.x of a member without a getter reads its slot directly.
				const ZVScript::MemberInfo *m = codegen.script->member_indices.getptr(name);
				// A member with a getter has to go through GET_NAMED below, as a direct slot
				// address would bypass the getter.
				if (m && m->getter == StringName()) {
					return _address(F::ADDR_TYPE_MEMBER, m->index, p_op);
				}
			}
			int slevel = p_stack_level;
			const int base = _parse_expression(codegen, p_op->arguments[0], slevel);
			if (base < 0) {
				return -1;
			}
			_after(slevel, base);
			int index;
			// This is an index into the name table, not an address, so it occupies no temporary.
			if (named) {
				index = _name(codegen, name);
			} else {
				index = _parse_expression(codegen, key, slevel);
				if (index < 0) {
					return -1;
				}
			}
			const int dst = _temporary(codegen, p_stack_level, p_op);
			if (dst < 0) {
				return -1;
			}
			codegen.emit(named ? F::OPCODE_GET_NAMED : F::OPCODE_GET);
			codegen.emit(base);
			codegen.emit(index);
			codegen.emit(dst);
			return dst;
		}

		case ON::OP_AND:
		case ON::OP_OR:
			return _parse_logic(codegen, p_op, p_stack_level);

		case ON::OP_TERNARY_IF: {
			if (p_op->arguments.size() != 3) {
				_set_error("Parser bug: ternary operation without 3 arguments", p_op);
				return -1;
			}
			int slevel = p_stack_level;
			const int condition = _parse_expression(codegen, p_op->arguments[0], slevel);
			if (condition < 0) {
				return -1;
			}
			_after(slevel, condition);
			// Both branches must leave their value in one slot, as the code after the ternary
			// knows a single address. It may be the condition's own slot, which is harmless
			// because the jump has read the condition before either branch assigns.
			const int dst = _temporary(codegen, p_stack_level, p_op);
			if (dst < 0) {
				return -1;
			}
			codegen.emit(F::OPCODE_JUMP_IF_NOT);
			codegen.emit(condition);
			const int jump_else = codegen.size();
			codegen.emit(0);
			const int when_true = _parse_expression(codegen, p_op->arguments[1], slevel);
			if (when_true < 0) {
				return -1;
			}
			codegen.emit(F::OPCODE_ASSIGN);
			codegen.emit(dst);
			codegen.emit(when_true);
			codegen.emit(F::OPCODE_JUMP);
			const int jump_end = codegen.size();
			codegen.emit(0);
			// The false branch starts after the jump that ends the true one. For c, x and y as
			// locals from word 0, the target at word 2 becomes 8 and the one at word 7 becomes 11,
			// just past the second assignment.
			codegen.patch(jump_else, codegen.size());
			const int when_false = _parse_expression(codegen, p_op->arguments[2], slevel);
			if (when_false < 0) {
				return -1;
			}
			codegen.emit(F::OPCODE_ASSIGN);
			codegen.emit(dst);
			codegen.emit(when_false);
			codegen.patch(jump_end, codegen.size());
			return dst;
		}

		case ON::OP_INIT_ASSIGN:
		case ON::OP_ASSIGN:
		case ON::OP_ASSIGN_ADD:
		case ON::OP_ASSIGN_SUB:
		case ON::OP_ASSIGN_MUL:
		case ON::OP_ASSIGN_DIV:
		case ON::OP_ASSIGN_MOD:
		case ON::OP_ASSIGN_SHIFT_LEFT:
		case ON::OP_ASSIGN_SHIFT_RIGHT:
		case ON::OP_ASSIGN_BIT_AND:
		case ON::OP_ASSIGN_BIT_OR:
		case ON::OP_ASSIGN_BIT_XOR:
			return _parse_assignment(codegen, p_op, p_stack_level);

		// The else part is compiled as the third argument of OP_TERNARY_IF, so this operator on
		// its own has no code.
		case ON::OP_TERNARY_ELSE:
			_set_error("Parser bug: unhandled operation.", p_op);
			return -1;

		default:
			return _parse_binary(codegen, p_op, p_stack_level);
	}
}

// --- assignments ---------------------------------------------------------------------

// The value to store: the right-hand side, or for a compound operator the
// operation on the current value (at p_current) and the right-hand side.
int ZVScriptCompiler::_parse_assigned_value(CodeGen &codegen, const P::OperatorNode *p_op, int p_current, int p_stack_level) {
	// A plain assignment does not read p_current, which is why callers may pass 0 for it.
	if (p_op->op == ON::OP_ASSIGN || p_op->op == ON::OP_INIT_ASSIGN) {
		return _parse_expression(codegen, p_op->arguments[1], p_stack_level);
	}
	int slevel = p_stack_level;
	const int rhs = _parse_expression(codegen, p_op->arguments[1], slevel);
	if (rhs < 0) {
		return -1;
	}
	_after(slevel, rhs);
	// The right-hand side is compiled before the operation reads the current value. The result
	// goes above both, and the current value stays the left operand: x -= 3 emits the operator
	// with x first and 3 second.
	const int dst = _temporary(codegen, slevel, p_op);
	if (dst < 0) {
		return -1;
	}
	codegen.emit(F::OPCODE_OPERATOR);
	codegen.emit(ZVScriptParser::get_variant_operator(p_op->op));
	codegen.emit(p_current);
	codegen.emit(rhs);
	codegen.emit(dst);
	return dst;
}

// a.b[c].d = v: every link but the last is read into a temporary, the last is
// set, then each temporary is written back into its container, so that a
// value type inside a container (a Vector2 in an Array) is updated in place.
int ZVScriptCompiler::_parse_chained_assignment(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level) {
	// For a.b[c].d the list holds .d, [c], .b in this order, and the root is a. Collecting stops
	// at the first node that is not an index, such as a call, which then becomes the root.
	Vector<const P::OperatorNode *> chain; // from the assigned link down to the root's
	const P::OperatorNode *n = static_cast<const P::OperatorNode *>(p_op->arguments[0]);
	while (true) {
		if (n->arguments.size() != 2) {
			_set_error("Parser bug: binary operation without 2 arguments.", n);
			return -1;
		}
		chain.push_back(n);
		const P::Node *inner = n->arguments[0];
		if (inner->type != P::Node::TYPE_OPERATOR) {
			break;
		}
		const P::OperatorNode *inner_op = static_cast<const P::OperatorNode *>(inner);
		if (inner_op->op != ON::OP_INDEX && inner_op->op != ON::OP_INDEX_NAMED) {
			break;
		}
		n = inner_op;
	}

	const P::Node *root = chain[chain.size() - 1]->arguments[0];
	// position.x += 1 on a native property: the property is read, changed and written back.
	StringName root_property;
	// The property's name must be remembered here, because compiling the root yields only the
	// address of a temporary copy.
	if (root->type == P::Node::TYPE_IDENTIFIER && _is_class_member_property(codegen, static_cast<const P::IdentifierNode *>(root)->name)) {
		root_property = static_cast<const P::IdentifierNode *>(root)->name;
	}

	int slevel = p_stack_level;
	const int root_addr = _parse_expression(codegen, root, slevel);
	if (root_addr < 0) {
		return -1;
	}
	_after(slevel, root_addr);

	// What it takes to undo one read: the value in its temporary goes back under the same key into
	// the container it came from.
	struct WriteBack {
		bool named;
		int container;
		int key;
		int value;
	};
	Vector<WriteBack> write_backs;
	int container = root_addr;

	// Returns a name index for named links and an address for others, with r_named telling which.
	// A computed key raises the shared level and so keeps its slot until the write-back. In
	// a[f()].x = 1 the call to f runs once, and its result serves both the read and the later
	// store.
	auto key_of = [&](const P::OperatorNode *p_link, bool &r_named) -> int {
		const P::Node *key = p_link->arguments[1];
		if (p_link->op == ON::OP_INDEX_NAMED) {
			r_named = true;
			if (key->type != P::Node::TYPE_IDENTIFIER) {
				_set_error("Parser bug: named index without identifier argument.", p_link);
				return -1;
			}
			return _name(codegen, static_cast<const P::IdentifierNode *>(key)->name);
		}
		if (_is_string_constant(key)) {
			r_named = true;
			return _name(codegen, String(static_cast<const P::ConstantNode *>(key)->value));
		}
		r_named = false;
		const int k = _parse_expression(codegen, key, slevel);
		if (k >= 0) {
			_after(slevel, k);
		}
		return k;
	};

	// Runs from the root outward and leaves out chain[0], the link to be set. With a.x = v there
	// is only that link, so nothing is read first and no write-back follows.
	for (int i = chain.size() - 1; i >= 1; i--) {
		bool named;
		const int key = key_of(chain[i], named);
		if (key < 0) {
			return -1;
		}
		const int dst = _temporary(codegen, slevel, chain[i]);
		if (dst < 0) {
			return -1;
		}
		// The value read is in a temporary in any case, so the level rises without a test. It must
		// stay untouched until the write-backs at the end.
		slevel++;
		codegen.emit(named ? F::OPCODE_GET_NAMED : F::OPCODE_GET);
		codegen.emit(container);
		codegen.emit(key);
		codegen.emit(dst);
		write_backs.push_back({ named, container, key, dst });
		container = dst;
	}

	bool named;
	const int key = key_of(chain[0], named);
	if (key < 0) {
		return -1;
	}
	// Only a compound operator needs the old value. The container and key compiled above are used
	// again for the store, so their side effects do not happen twice.
	int current = 0;
	if (p_op->op != ON::OP_ASSIGN && p_op->op != ON::OP_INIT_ASSIGN) {
		// The current value is read once, from the container already at hand.
		current = _temporary(codegen, slevel, chain[0]);
		if (current < 0) {
			return -1;
		}
		slevel++;
		codegen.emit(named ? F::OPCODE_GET_NAMED : F::OPCODE_GET);
		codegen.emit(container);
		codegen.emit(key);
		codegen.emit(current);
	}
	const int value = _parse_assigned_value(codegen, p_op, current, slevel);
	if (value < 0) {
		return -1;
	}
	codegen.emit(named ? F::OPCODE_SET_NAMED : F::OPCODE_SET);
	codegen.emit(container);
	codegen.emit(key);
	codegen.emit(value);

	// The order is innermost first, since a container has to be up to date before it is stored
	// into the next one. For a.b[c].d = v at level 0 with a and c as locals, temporary 1 goes back
	// into temporary 0 under c, then temporary 0 into a.b.
	for (int i = write_backs.size() - 1; i >= 0; i--) {
		const WriteBack &w = write_backs[i];
		codegen.emit(w.named ? F::OPCODE_SET_NAMED : F::OPCODE_SET);
		codegen.emit(w.container);
		codegen.emit(w.key);
		codegen.emit(w.value);
	}
	// Completes the property case. For position.x += 1 from level 0, position is read into
	// temporary 0 and x into temporary 1, the sum goes to temporary 2, x is set in temporary 0,
	// and temporary 0 is stored as position.
	if (root_property != StringName()) {
		codegen.emit(F::OPCODE_SET_MEMBER);
		codegen.emit(_name(codegen, root_property));
		codegen.emit(root_addr);
	}
	return root_addr;
}

// Class constants, globals, self and other addresses of that sort are refused, so an assignment
// cannot target a shared value.
static bool _is_writable(int p_address) {
	switch (F::get_address_type(p_address)) {
		case F::ADDR_TYPE_MEMBER:
		case F::ADDR_TYPE_STACK:
		case F::ADDR_TYPE_STACK_VARIABLE:
			return true;
		default:
			return false;
	}
}

int ZVScriptCompiler::_parse_assignment(CodeGen &codegen, const P::OperatorNode *p_op, int p_stack_level) {
	if (p_op->arguments.size() != 2) {
		_set_error("Parser bug: operation without enough arguments.", p_op);
		return -1;
	}
	const P::Node *target = p_op->arguments[0];
	const bool initializer = p_op->op == ON::OP_INIT_ASSIGN;

	// Index targets need the container and cannot be handled as a plain address. This includes
	// self.x = v, which therefore becomes SET_NAMED even where reading self.x would use the
	// member's slot directly.
	if (target->type == P::Node::TYPE_OPERATOR) {
		const ON::Operator top = static_cast<const P::OperatorNode *>(target)->op;
		if (top == ON::OP_INDEX || top == ON::OP_INDEX_NAMED) {
			return _parse_chained_assignment(codegen, p_op, p_stack_level);
		}
	}

	if (target->type == P::Node::TYPE_IDENTIFIER && (initializer || codegen.find_stack_identifier(static_cast<const P::IdentifierNode *>(target)->name) < 0) &&
			_is_class_member_property(codegen, static_cast<const P::IdentifierNode *>(target)->name)) {
		// A native property of the base class is set through the class registry.
		const StringName name = static_cast<const P::IdentifierNode *>(target)->name;
		int slevel = p_stack_level;
		int current = 0;
		// A compound operator reads the property into a temporary first; the raised level keeps
		// that value while the right-hand side is computed.
		if (!initializer && p_op->op != ON::OP_ASSIGN) {
			current = _parse_expression(codegen, target, slevel);
			if (current < 0) {
				return -1;
			}
			_after(slevel, current);
		}
		const int value = _parse_assigned_value(codegen, p_op, current, slevel);
		if (value < 0) {
			return -1;
		}
		codegen.emit(F::OPCODE_SET_MEMBER);
		codegen.emit(_name(codegen, name));
		codegen.emit(value);
		return value;
	}

	int slevel = p_stack_level;
	// The target is compiled for its address before the value. The initializer flag goes along so
	// that the lookup can pass over a local of the same name.
	const int dst = _parse_expression(codegen, target, slevel, false, initializer);
	if (dst < 0) {
		return -1;
	}
	if (!_is_writable(dst)) {
		_set_error("Cannot assign a new value to a constant.", p_op);
		return -1;
	}
	_after(slevel, dst);
	const int value = _parse_assigned_value(codegen, p_op, dst, slevel);
	if (value < 0) {
		return -1;
	}

	const P::DataType target_type = target->get_datatype();
	// The typed instructions are used when the target declares a type and the assignment node
	// carries none. Otherwise a plain ASSIGN is enough, and the type operand is left out.
	if (target_type.has_type && !p_op->get_datatype().has_type) {
		const ZVScriptDataType type = _zvtype_from_datatype(target_type, target);
		if (!error.empty()) {
			return -1;
		}
		switch (type.kind) {
			case ZVScriptDataType::BUILTIN:
				codegen.emit(F::OPCODE_ASSIGN_TYPED_BUILTIN);
				codegen.emit(type.builtin_type);
				break;
			case ZVScriptDataType::NATIVE: {
				const int cls = _native_global(type.native_type, target);
				if (cls < 0) {
					return -1;
				}
				codegen.emit(F::OPCODE_ASSIGN_TYPED_NATIVE);
				codegen.emit(cls);
			} break;
			case ZVScriptDataType::SCRIPT:
			case ZVScriptDataType::ZVSCRIPT: {
				// Passing false allows the nil address for a script type that would otherwise have
				// to be held as a constant; a cast passes true.
				const int script = _script_operand(codegen, type, false, target);
				if (script < 0) {
					return -1;
				}
				codegen.emit(F::OPCODE_ASSIGN_TYPED_SCRIPT);
				codegen.emit(script);
			} break;
			default:
				_set_error("Compiler bug: unresolved assign.", p_op);
				return -1;
		}
	} else {
		codegen.emit(F::OPCODE_ASSIGN);
	}
	// The typed forms have already emitted opcode and type operand, so destination and value end
	// each variant in the same order.
	codegen.emit(dst);
	codegen.emit(value);
	return dst;
}

// --- expressions ---------------------------------------------------------------------

int ZVScriptCompiler::_parse_expression(CodeGen &codegen, const P::Node *p_expression, int p_stack_level, bool p_root, bool p_initializer) {
	// The root flag reaches only operators, where it selects the call opcode. The initializer flag
	// matters only for identifiers here, so nested operands are compiled without it.
	switch (p_expression->type) {
		case P::Node::TYPE_IDENTIFIER:
			return _parse_identifier(codegen, static_cast<const P::IdentifierNode *>(p_expression), p_stack_level, p_initializer);
		case P::Node::TYPE_CONSTANT:
			return _constant(codegen, static_cast<const P::ConstantNode *>(p_expression)->value, p_expression);
		case P::Node::TYPE_SELF:
			// A static function has no instance. Calls on self in such a function do not get here,
			// as _parse_call replaces the receiver with the class.
			if (codegen.is_static()) {
				_set_error("'self' not present in static function!", p_expression);
				return -1;
			}
			return F::make_address(F::ADDR_TYPE_SELF, 0);
		case P::Node::TYPE_ARRAY: {
			const P::ArrayNode *an = static_cast<const P::ArrayNode *>(p_expression);
			int slevel = p_stack_level;
			Vector<int> values;
			// Element results have to coexist until the array is built, so each temporary takes a
			// level of its own. For [f(), 1, g()] at level 0, f uses temporary 0, g temporary 1,
			// and the array replaces temporary 0.
			for (int i = 0; i < an->elements.size(); i++) {
				const int ret = _parse_expression(codegen, an->elements[i], slevel);
				if (ret < 0) {
					return -1;
				}
				_after(slevel, ret);
				values.push_back(ret);
			}
			const int dst = _temporary(codegen, p_stack_level, an);
			if (dst < 0) {
				return -1;
			}
			codegen.emit(F::OPCODE_CONSTRUCT_ARRAY);
			codegen.emit(values.size());
			for (int i = 0; i < values.size(); i++) {
				codegen.emit(values[i]);
			}
			codegen.emit(dst);
			return dst;
		}
		case P::Node::TYPE_DICTIONARY: {
			const P::DictionaryNode *dn = static_cast<const P::DictionaryNode *>(p_expression);
			int slevel = p_stack_level;
			Vector<int> values;
			for (int i = 0; i < dn->elements.size(); i++) {
				// Key and value are compiled and stored alternately, which fixes both the
				// evaluation order and the operand order.
				for (const P::Node *part : { dn->elements[i].key, dn->elements[i].value }) {
					const int ret = _parse_expression(codegen, part, slevel);
					if (ret < 0) {
						return -1;
					}
					_after(slevel, ret);
					values.push_back(ret);
				}
			}
			const int dst = _temporary(codegen, p_stack_level, dn);
			if (dst < 0) {
				return -1;
			}
			codegen.emit(F::OPCODE_CONSTRUCT_DICTIONARY);
			// The count is in pairs, while twice as many address words follow: two entries emit a
			// 2 and then four addresses.
			codegen.emit(dn->elements.size());
			for (int i = 0; i < values.size(); i++) {
				codegen.emit(values[i]);
			}
			codegen.emit(dst);
			return dst;
		}
		case P::Node::TYPE_CAST:
			return _parse_cast(codegen, static_cast<const P::CastNode *>(p_expression), p_stack_level);
		case P::Node::TYPE_OPERATOR:
			return _parse_operator(codegen, static_cast<const P::OperatorNode *>(p_expression), p_stack_level, p_root, p_initializer);
		default:
			_set_error("Bug in bytecode compiler, unexpected node in parse tree while parsing expression.", p_expression);
			return -1;
	}
}
