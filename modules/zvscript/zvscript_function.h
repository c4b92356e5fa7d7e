// ZVScriptFunction: one compiled function. Its code is a flat array of 32-bit
// words: an opcode followed by its operands, where an operand naming a value is
// an address (type in the top 8 bits, index in the low 24) into the frame, the
// instance, the function's constant table or the language's global array. The
// machine may translate the words into a faster form of its own; the words
// are the record that debuggers, dumps and tests read.
#pragma once

#include "core/string_name.h"
#include "core/variant.h"
#include "core/vector.h"
#include "modules/zvscript/zvscript_data_type.h"

#include <atomic>

class ZVScript;
class ZVScriptFunction;
class ZVScriptInstance;

namespace ZVScriptVM {
struct Prepared;
const Prepared *prepare(ZVScriptFunction *p_function);
} // namespace ZVScriptVM

// X(opcode, name, operand layout). Layout letters, one per word:
//   a address, t Variant type code, o Variant operator, n global name index,
//   j jump target (absolute word position), f built-in function index, i plain int,
//   # a count N, then A: N addresses, P: N address pairs.
// The codes are part of the compiled record: append only, never reorder.
#define ZAVEL_ZVSCRIPT_OPCODES(X)                      \
	X(OPCODE_OPERATOR, "operator", "oaaa")             \
	X(OPCODE_EXTENDS_TEST, "extends_test", "aaa")      \
	X(OPCODE_IS_BUILTIN, "is_builtin", "ata")          \
	X(OPCODE_SET, "set", "aaa")                        \
	X(OPCODE_GET, "get", "aaa")                        \
	X(OPCODE_SET_NAMED, "set_named", "ana")            \
	X(OPCODE_GET_NAMED, "get_named", "ana")            \
	X(OPCODE_SET_MEMBER, "set_member", "na")           \
	X(OPCODE_GET_MEMBER, "get_member", "na")           \
	X(OPCODE_ASSIGN, "assign", "aa")                   \
	X(OPCODE_ASSIGN_TRUE, "assign_true", "a")          \
	X(OPCODE_ASSIGN_FALSE, "assign_false", "a")        \
	X(OPCODE_ASSIGN_TYPED_BUILTIN, "assign_typed_builtin", "taa") \
	X(OPCODE_ASSIGN_TYPED_NATIVE, "assign_typed_native", "aaa")   \
	X(OPCODE_ASSIGN_TYPED_SCRIPT, "assign_typed_script", "aaa")   \
	X(OPCODE_CAST_TO_BUILTIN, "cast_to_builtin", "taa")           \
	X(OPCODE_CAST_TO_NATIVE, "cast_to_native", "aaa")             \
	X(OPCODE_CAST_TO_SCRIPT, "cast_to_script", "aaa")             \
	X(OPCODE_CONSTRUCT, "construct", "t#Aa")           \
	X(OPCODE_CONSTRUCT_ARRAY, "construct_array", "#Aa") \
	X(OPCODE_CONSTRUCT_DICTIONARY, "construct_dictionary", "#Pa") \
	X(OPCODE_CALL, "call", "#anAa")                    \
	X(OPCODE_CALL_RETURN, "call_return", "#anAa")      \
	X(OPCODE_CALL_BUILT_IN, "call_built_in", "f#Aa")   \
	X(OPCODE_CALL_SELF, "call_self", "")               \
	X(OPCODE_CALL_SELF_BASE, "call_self_base", "n#Aa") \
	X(OPCODE_YIELD, "yield", "")                       \
	X(OPCODE_YIELD_SIGNAL, "yield_signal", "aa")       \
	X(OPCODE_YIELD_RESUME, "yield_resume", "a")        \
	X(OPCODE_JUMP, "jump", "j")                        \
	X(OPCODE_JUMP_IF, "jump_if", "aj")                 \
	X(OPCODE_JUMP_IF_NOT, "jump_if_not", "aj")         \
	X(OPCODE_JUMP_TO_DEF_ARGUMENT, "jump_to_def_argument", "") \
	X(OPCODE_RETURN, "return", "a")                    \
	X(OPCODE_ITERATE_BEGIN, "iterate_begin", "aaja")   \
	X(OPCODE_ITERATE, "iterate", "aaja")               \
	X(OPCODE_ASSERT, "assert", "a")                    \
	X(OPCODE_BREAKPOINT, "breakpoint", "")             \
	X(OPCODE_LINE, "line", "i")                        \
	X(OPCODE_END, "end", "")

// X(address type, name); the numbers are part of the compiled record.
#define ZAVEL_ZVSCRIPT_ADDRESS_TYPES(X)             \
	X(ADDR_TYPE_SELF, "self")                       \
	X(ADDR_TYPE_CLASS, "class")                     \
	X(ADDR_TYPE_MEMBER, "member")                   \
	X(ADDR_TYPE_CLASS_CONSTANT, "class_constant")   \
	X(ADDR_TYPE_LOCAL_CONSTANT, "local_constant")   \
	X(ADDR_TYPE_STACK, "stack")                     \
	X(ADDR_TYPE_STACK_VARIABLE, "stack_variable")   \
	X(ADDR_TYPE_GLOBAL, "global")                   \
	X(ADDR_TYPE_NAMED_GLOBAL, "named_global")       \
	X(ADDR_TYPE_NIL, "nil")

class ZVScriptFunction {
public:
	enum Opcode {
#define ZAVEL_ZVSCRIPT_OPCODE_ENUM(m_name, m_text, m_layout) m_name,
		ZAVEL_ZVSCRIPT_OPCODES(ZAVEL_ZVSCRIPT_OPCODE_ENUM)
#undef ZAVEL_ZVSCRIPT_OPCODE_ENUM
				OPCODE_MAX
	};

	enum AddressType {
#define ZAVEL_ZVSCRIPT_ADDR_ENUM(m_name, m_text) m_name,
		ZAVEL_ZVSCRIPT_ADDRESS_TYPES(ZAVEL_ZVSCRIPT_ADDR_ENUM)
#undef ZAVEL_ZVSCRIPT_ADDR_ENUM
				ADDR_TYPE_MAX
	};

	//  31        24 23                                0
	// +------------+-----------------------------------+
	// | type (8)   | index (24)                        |
	// +------------+-----------------------------------+
	static constexpr int ADDR_BITS = 24;
	static constexpr int ADDR_MASK = (1 << ADDR_BITS) - 1;
	static constexpr int ADDR_TYPE_MASK = ~ADDR_MASK;
	static constexpr int ADDR_MAX_INDEX = ADDR_MASK;

	static constexpr int make_address(AddressType p_type, int p_index) { return (int(p_type) << ADDR_BITS) | p_index; }
	static constexpr int get_address_type(int p_address) { return int(uint32_t(p_address) >> ADDR_BITS); }
	static constexpr int get_address_index(int p_address) { return p_address & ADDR_MASK; }

	static const char *get_opcode_name(int p_opcode);
	static const char *get_opcode_layout(int p_opcode);
	static const char *get_address_type_name(int p_type);
	// Words taken by the instruction at p_ip, opcode included; -1 when it is not a
	// known opcode or runs past the end of the code.
	static int get_instruction_size(const int *p_code, int p_code_size, int p_ip);

	// Locals as a debugger shows them: a name entering or leaving its slot at a line.
	struct StackDebug {
		int line = 0;
		int pos = 0;
		bool added = false;
		StringName identifier;
	};

	// The source line of the code from word `ip` on, up to the next record.
	struct LineRecord {
		int ip = 0;
		int line = 0;
	};

	// The frozen frame of a call that yielded: its slots, who it ran for, and
	// where it goes on. A resumption passes its value in through `result`.
	struct CallState {
		Vector<Variant> stack;
		Variant self;
		ZVScript *script = nullptr; // the frame's script, known by id too
		ObjectID script_id = 0;
		ZVScriptInstance *instance = nullptr;
		uint64_t instance_serial = 0; // tells the instance from a later one at its address
		ObjectID instance_owner_id = 0; // 0 without an instance
		int ip = 0; // the resume instruction
		int line = 0;
		int defarg = 0;
		Variant result;
	};

private:
	friend class ZVScriptCompiler;
	friend const ZVScriptVM::Prepared *ZVScriptVM::prepare(ZVScriptFunction *p_function);

	StringName name;
	ZVScript *script = nullptr; // the owner; a function never outlives its script
	StringName source;

	Vector<int> code;
	Vector<Variant> constants;
	Vector<StringName> global_names;
	// Entry k: where to start when the last k defaulted arguments were omitted.
	Vector<int> default_arguments;
	int argument_count = 0;
	int stack_size = 0;
	int call_size = 0;
	int initial_line = 0;
	bool is_static_function = false;
	int rpc_mode = 0; // the multiplayer layer's values

	Vector<ZVScriptDataType> argument_types;
	ZVScriptDataType return_type;

	Vector<LineRecord> lines;
	Vector<StackDebug> stack_debug; // kept only while a debugger is attached

	// The machine's translated form, made on the first call.
	std::atomic<ZVScriptVM::Prepared *> prepared{ nullptr };
	// Unique for the process, so that a state that yielded tells this function
	// from a later one made at the same address.
	uint64_t serial = 0;

public:
	// Runs the function for p_instance (null for a static call), or resumes the
	// call p_state froze. r_error reports argument count and type errors at
	// entry; nothing runs then and the result is nil.
	Variant call(ZVScriptInstance *p_instance, const Variant **p_args, int p_argcount, Variant::CallError &r_error,
			CallState *p_state = nullptr);

	const StringName &get_name() const { return name; }
	ZVScript *get_script() const { return script; }
	const StringName &get_source() const { return source; }

	const int *get_code() const { return code.ptr(); }
	int get_code_size() const { return code.size(); }

	int get_constant_count() const { return constants.size(); }
	// The text "<errconst>" for an index out of range.
	Variant get_constant(int p_idx) const;
	const Variant *get_constants() const { return constants.ptr(); }
	int get_global_name_count() const { return global_names.size(); }
	// The name "<errgname>" for an index out of range.
	StringName get_global_name(int p_idx) const;
	const StringName *get_global_names() const { return global_names.ptr(); }

	int get_default_argument_count() const;
	// -1 for an index out of range.
	int get_default_argument_addr(int p_idx) const;
	int get_argument_count() const { return argument_count; }
	int get_max_stack_size() const { return stack_size; }
	int get_call_size() const { return call_size; }
	int get_initial_line() const { return initial_line; }
	bool is_static() const { return is_static_function; }
	int get_rpc_mode() const { return rpc_mode; }

	// An untyped type for an index out of range.
	ZVScriptDataType get_argument_type(int p_idx) const;
	const ZVScriptDataType &get_return_type() const { return return_type; }

	const Vector<LineRecord> &get_line_records() const { return lines; }
	// The line of the code word p_ip: the last record at or before it; the
	// first line before any record.
	int get_line(int p_ip) const;
	const Vector<StackDebug> &get_stack_debug() const { return stack_debug; }
	uint64_t get_serial() const { return serial; }
	// The translated form when made, else null.
	ZVScriptVM::Prepared *get_prepared() const { return prepared.load(std::memory_order_acquire); }
	// A script's tables changed or a script went away: what the machine cached
	// by script (call targets, member slots, class constants) is looked up again.
	static void scripts_changed();

	ZVScriptFunction();
	~ZVScriptFunction();
	ZVScriptFunction(const ZVScriptFunction &) = delete;
	ZVScriptFunction &operator=(const ZVScriptFunction &) = delete;
};
