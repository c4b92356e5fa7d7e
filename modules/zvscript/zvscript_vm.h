// The virtual machine's own form of a compiled function and its frames; only
// the interpreter's files include this.
//
// A function's word code is translated once, on its first call, into a
// parallel array of words of the same length: every instruction keeps its
// position (so jump targets, resume positions and line records need no
// mapping), its opcode becomes the machine's own (operators split by kind,
// typed assignments as plain ones, unusable operands as a failing stub), and
// every address becomes a base register number and a byte offset from it:
//
//   31                                  3 2     0
//  +-------------------------------------+-------+
//  | byte offset from the base (29)      | base  |
//  +-------------------------------------+-------+
//
// so reading an operand is one load of the base and one add, with no switch.
// Frames live on a stack of Variant slots of the thread's own, not on the
// native stack: calls between script functions do not recurse natively, so
// the call depth limit is reached long before any thread's stack ends.
#pragma once

#include "core/os/mutex.h"
#include "core/variant.h"
#include "modules/zvscript/zvscript_function.h"

#include <atomic>

class ZVScript;
class ZVScriptInstance;
struct ZVScriptMemberBlock;

namespace ZVScriptVM {

enum Base : uint32_t {
	BASE_STACK,
	BASE_CONSTANT,
	BASE_MEMBER,
	BASE_GLOBAL,
	BASE_SELF,
	BASE_CLASS,
	BASE_NIL,
	BASE_CLASS_CONSTANT, // the frame's table of class constants, resolved for its script
	BASE_MAX
};
static_assert(BASE_MAX == 8, "three bits of an operand name the base");

constexpr uint32_t make_operand(Base p_base, uint32_t p_index) {
	return (p_index * uint32_t(sizeof(Variant))) << 3 | uint32_t(p_base);
}
constexpr Base operand_base(uint32_t p_operand) {
	return Base(p_operand & 7);
}

// The machine's opcodes. Specialised forms come first in each group; the
// order is free (nothing stores it).
#define ZAVEL_ZVSCRIPT_VM_OPCODES(X) \
	X(OPERATOR)                      \
	X(OP_ADD)                        \
	X(OP_SUBTRACT)                   \
	X(OP_MULTIPLY)                   \
	X(OP_DIVIDE)                     \
	X(OP_MODULE)                     \
	X(OP_EQUAL)                      \
	X(OP_NOT_EQUAL)                  \
	X(OP_LESS)                       \
	X(OP_LESS_EQUAL)                 \
	X(OP_GREATER)                    \
	X(OP_GREATER_EQUAL)              \
	X(OP_NEGATE)                     \
	X(OP_NOT)                        \
	X(EXTENDS_TEST)                  \
	X(IS_BUILTIN)                    \
	X(SET)                           \
	X(GET)                           \
	X(SET_NAMED)                     \
	X(GET_NAMED)                     \
	X(SET_MEMBER)                    \
	X(GET_MEMBER)                    \
	X(ASSIGN)                        \
	X(ASSIGN_TRUE)                   \
	X(ASSIGN_FALSE)                  \
	X(ASSIGN_TYPED)                  \
	X(CAST_TO_BUILTIN)               \
	X(CAST_TO_NATIVE)                \
	X(CAST_TO_SCRIPT)                \
	X(CONSTRUCT)                     \
	X(CONSTRUCT_ARRAY)               \
	X(CONSTRUCT_DICTIONARY)          \
	X(CALL)                          \
	X(CALL_RETURN)                   \
	X(CALL_BUILT_IN)                 \
	X(CALL_SELF_BASE)                \
	X(YIELD)                         \
	X(YIELD_SIGNAL)                  \
	X(YIELD_RESUME)                  \
	X(JUMP)                          \
	X(JUMP_IF)                       \
	X(JUMP_IF_NOT)                   \
	X(JUMP_TO_DEF_ARGUMENT)          \
	X(RETURN)                        \
	X(ITERATE_BEGIN)                 \
	X(ITERATE)                       \
	X(ASSERT)                        \
	X(BREAKPOINT)                    \
	X(LINE)                          \
	X(END)                           \
	X(FAIL)

enum Opcode : uint32_t {
#define ZAVEL_ZVSCRIPT_VM_ENUM(m_name) VM_##m_name,
	ZAVEL_ZVSCRIPT_VM_OPCODES(ZAVEL_ZVSCRIPT_VM_ENUM)
#undef ZAVEL_ZVSCRIPT_VM_ENUM
			VM_OPCODE_MAX
};

// What a cached call site found for one script: the function that runs for
// that script's instances (null when none of the chain has one). Records are
// never changed once published; a site that keeps missing stops caching.
struct CallRecord {
	const ZVScript *key = nullptr;
	uint64_t epoch = 0;
	ZVScriptFunction *target = nullptr;
};

struct CallSite {
	StringName name;
	bool cacheable = true; // false for names the object itself answers ("free")
	std::atomic<const CallRecord *> record{ nullptr };
	std::atomic<int> misses{ 0 };
};

// A named member of a script instance: its slot, when reading and writing it
// needs no getter or setter.
struct MemberRecord {
	const ZVScript *key = nullptr;
	uint64_t epoch = 0;
	int index = -1; // -1: not a plain member, ask the object
	const ZVScriptDataType *type = nullptr; // checked before a store; null for untyped
};

struct MemberSite {
	StringName name;
	std::atomic<const MemberRecord *> record{ nullptr };
	std::atomic<int> misses{ 0 };
};

// The class constants a function names, looked up for one frame script.
struct ClassConstantTable {
	const ZVScript *key = nullptr;
	uint64_t epoch = 0;
	int missing = -1; // the first name not found, -1 when all were
	Variant *values = nullptr;
	~ClassConstantTable() { delete[] values; }
};

struct Prepared {
	uint32_t *code = nullptr; // code size + 1 words: an END closes it
	int code_size = 0;
	// Where to start when k trailing arguments were omitted (checked targets).
	int *defarg_targets = nullptr;
	int defarg_count = 0;
	CallSite *call_sites = nullptr;
	int call_site_count = 0;
	MemberSite *member_sites = nullptr;
	int member_site_count = 0;
	// Global name indexes of the class constants, in table order.
	int *class_constants = nullptr;
	int class_constant_count = 0;
	std::atomic<const ClassConstantTable *> class_constant_table{ nullptr };
	int max_member = -1; // the highest member index the code reads or writes
	bool uses_class = false;
	// Arguments that are typed, as a mask of the first 64 (the rest are always checked).
	uint64_t typed_arguments = 0;
	// The first failing operand's text, for the stub's report.
	Vector<String> failures;

	// Every record and table ever published, freed with the function (a
	// reader may still hold one that was replaced).
	Mutex mutex;
	Vector<CallRecord *> call_records;
	Vector<MemberRecord *> member_records;
	Vector<ClassConstantTable *> tables;

	~Prepared();
};

// A frame on the thread's script stack: this header, then the stack slots,
// then room for call argument pointers.
struct Frame {
	Variant *bases[BASE_MAX];
	const uint32_t *code;
	ZVScriptFunction *function;
	const Prepared *prepared;
	ZVScriptInstance *instance;
	ZVScriptMemberBlock *held_block; // counted by this frame; null when the caller's covers it
	ZVScript *script; // the instance's script, or the function's own
	Frame *caller; // null for the frame a native call entered
	char *prev_top; // the thread stack's top before this frame
	void *prev_segment;
	int ip; // where the caller continues (when calling out) or resumes
	uint32_t result; // the caller's destination operand; 0xffffffff for none
	int defarg;
	int stack_size;
	Variant self; // owned here when the frame could not borrow one
	Variant class_value;
	Variant ret;

	Variant *stack() { return reinterpret_cast<Variant *>(this + 1); }
	const Variant **call_args() { return reinterpret_cast<const Variant **>(stack() + stack_size); }
};
static_assert(sizeof(Frame) % alignof(Variant) == 0, "stack slots follow the header");

constexpr uint32_t NO_RESULT = 0xffffffffu;

// Per-thread state, made on a thread's first call.
struct Thread {
	char *top = nullptr;
	char *end = nullptr;
	void *segment = nullptr;
	int depth = 0;
	// Set when a call went past the depth limit: every frame of the chain
	// returns at once, up to the outermost native call.
	bool unwinding = false;
	int max_depth = 1024;
	char *native_limit = nullptr; // the native stack's end, with a margin
};

Thread *get_thread();

// The translated form, made on first use.
const Prepared *prepare(ZVScriptFunction *p_function);
uint64_t get_epoch();

// Runs p_frame (already set up) and the frames it calls until it returns.
void execute(Thread *p_thread, Frame *p_frame, Variant &r_ret);

// Argument count and types of a call; r_error says what is wrong.
bool check_arguments(ZVScriptFunction *p_function, const Prepared *p_prepared, const Variant *const *p_args, int p_argcount,
		Variant::CallError &r_error);
// Reserves and fills a frame (arguments converted to their declared built-in
// types, the other slots nil); null when the depth limit is passed (reported,
// and the chain unwinds), while the chain unwinds, or when the function cannot
// run for this instance (reported).
Frame *enter_frame(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptInstance *p_instance,
		const Variant *const *p_args, int p_argcount);
// Both: null, with r_error set for argument errors, when the call cannot start.
Frame *push_frame(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptInstance *p_instance,
		const Variant *const *p_args, int p_argcount, Variant::CallError &r_error);
// Clears the slots and releases the frame (the thread's top goes back).
void pop_frame(Thread *p_thread, Frame *p_frame);

// The line of the instruction at p_ip, for messages.
int get_line(const Frame *p_frame, int p_ip);
// A script error at the frame's current instruction: file, function and line.
void report_error(const Frame *p_frame, int p_ip, const String &p_text, bool p_script_error);

} // namespace ZVScriptVM
