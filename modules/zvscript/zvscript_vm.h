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
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"

#include <atomic>
#include <cstring>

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

// The machine's opcodes; nothing stores their order.
//
// The arithmetic and comparison operators come in operand forms, and fused
// with the instruction that follows them:
//   form  G   any addresses (operand words as drawn above)
//         SS  stack, stack -> stack       operand words are byte offsets: from
//         SK  stack, constant -> stack    the frame for a stack slot (the slots
//         KS  constant, stack -> stack    follow the header), from the table
//                                         for a constant
//   then  N   nothing fused
//         A   an ASSIGN of the result follows (arithmetic)
//         T/F a JUMP_IF / JUMP_IF_NOT on the result follows (comparisons)
// A fused instruction does all that both would do, the result's temporary
// included, and saves the second's dispatch; the second stays in place,
// since nothing jumps to it.
#define ZAVEL_ZVSCRIPT_VM_ARITHMETIC(X) \
	X(ADD)                              \
	X(SUBTRACT)                         \
	X(MULTIPLY)                         \
	X(DIVIDE)                           \
	X(MODULE)
#define ZAVEL_ZVSCRIPT_VM_COMPARISONS(X) \
	X(EQUAL)                             \
	X(NOT_EQUAL)                         \
	X(LESS)                              \
	X(LESS_EQUAL)                        \
	X(GREATER)                           \
	X(GREATER_EQUAL)
// X(operator, form, then) for every form of one operator and one "then".
#define ZAVEL_ZVSCRIPT_VM_FORMS(X, m_op, m_then) \
	X(m_op, G, m_then)                           \
	X(m_op, SS, m_then)                          \
	X(m_op, SK, m_then)                          \
	X(m_op, KS, m_then)

#define ZAVEL_ZVSCRIPT_VM_OPCODES(X) \
	X(OPERATOR)                      \
	X(OP_NEGATE)                     \
	X(OP_NOT)                        \
	X(EXTENDS_TEST)                  \
	X(IS_BUILTIN)                    \
	X(SET)                           \
	X(GET)                           \
	X(SET_NAMED)                     \
	X(GET_NAMED)                     \
	X(GET_S)                         \
	X(SET_NAMED_S)                   \
	X(GET_NAMED_S)                   \
	X(SET_MEMBER)                    \
	X(GET_MEMBER)                    \
	X(ASSIGN)                        \
	X(ASSIGN_MOVE)                   \
	X(ASSIGN_TRUE)                   \
	X(ASSIGN_FALSE)                  \
	X(ASSIGN_TYPED)                  \
	X(CAST_TO_BUILTIN)               \
	X(CAST_TO_NATIVE)                \
	X(CAST_TO_SCRIPT)                \
	X(CONSTRUCT)                     \
	X(CONSTRUCT_ARRAY)               \
	X(CONSTRUCT_ARRAY_MOVE)          \
	X(CONSTRUCT_DICTIONARY)          \
	X(CALL)                          \
	X(CALL_RETURN)                   \
	X(CALL_SELF)                     \
	X(CALL_BUILT_IN)                 \
	X(CALL_SELF_BASE)                \
	X(YIELD)                         \
	X(YIELD_SIGNAL)                  \
	X(YIELD_RESUME)                  \
	X(JUMP)                          \
	X(JUMP_ITERATE)                  \
	X(JUMP_ITERATE_S)                \
	X(JUMP_IF)                       \
	X(JUMP_IF_NOT)                   \
	X(JUMP_TO_DEF_ARGUMENT)          \
	X(RETURN)                        \
	X(ITERATE_BEGIN)                 \
	X(ITERATE)                       \
	X(ITERATE_S)                     \
	X(ASSERT)                        \
	X(BREAKPOINT)                    \
	X(LINE)                          \
	X(END)                           \
	X(FAIL)

enum Opcode : uint32_t {
#define ZAVEL_ZVSCRIPT_VM_ENUM(m_name) VM_##m_name,
	ZAVEL_ZVSCRIPT_VM_OPCODES(ZAVEL_ZVSCRIPT_VM_ENUM)
#undef ZAVEL_ZVSCRIPT_VM_ENUM
#define ZAVEL_ZVSCRIPT_VM_FORM_ENUM(m_op, m_form, m_then) VM_##m_op##_##m_form##_##m_then,
#define ZAVEL_ZVSCRIPT_VM_ARITHMETIC_ENUM(m_op) \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_ENUM, m_op, N) ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_ENUM, m_op, A)
#define ZAVEL_ZVSCRIPT_VM_COMPARISON_ENUM(m_op)                         \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_ENUM, m_op, N)       \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_ENUM, m_op, T)       \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_ENUM, m_op, F)
	ZAVEL_ZVSCRIPT_VM_ARITHMETIC(ZAVEL_ZVSCRIPT_VM_ARITHMETIC_ENUM)
	ZAVEL_ZVSCRIPT_VM_COMPARISONS(ZAVEL_ZVSCRIPT_VM_COMPARISON_ENUM)
#undef ZAVEL_ZVSCRIPT_VM_COMPARISON_ENUM
#undef ZAVEL_ZVSCRIPT_VM_ARITHMETIC_ENUM
#undef ZAVEL_ZVSCRIPT_VM_FORM_ENUM
			VM_OPCODE_MAX
};

enum Form : uint32_t {
	FORM_G,
	FORM_SS,
	FORM_SK,
	FORM_KS,
};

// The opcode of (operator, form, then); arithmetic: then 0 N, 1 A;
// comparisons: 0 N, 1 T, 2 F. The forms of one operator are consecutive.
constexpr Opcode operator_opcode(Opcode p_first_form, Form p_form, int p_then) {
	return Opcode(uint32_t(p_first_form) + uint32_t(p_then) * 4 + uint32_t(p_form));
}

// What a cached call site found for one script: the function that runs for
// that script's instances (null when none of the chain has one). Records are
// never changed once published; a site that keeps missing stops caching.
struct CallRecord {
	const ZVScript *key = nullptr;
	uint64_t epoch = 0;
	ZVScriptFunction *target = nullptr;
	const struct Prepared *prepared = nullptr; // the target's
	bool is_static = false;
	// The site's argument count fits, nothing is typed, and the frame needs no
	// entry check (members in range for the key's instances, no class constants,
	// no class value): the call fills the frame and runs.
	bool fast = false;
};

struct CallSite {
	StringName name;
	int argc = 0;
	bool cacheable = true; // false for names the object itself answers ("free")
	// The arguments (the first 64) held in temporaries, which nothing reads
	// after the call: a script callee takes them over instead of copying.
	uint64_t moved_args = 0;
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

// Where the class constants a function names are, for one frame script: the
// scripts' own values, not copies (a copy of a script constant held here
// would keep the script alive through its own function). A frame copies them
// into slots of its own on entry; the epoch keeps a table from outliving
// what it points into.
struct ClassConstantTable {
	const ZVScript *key = nullptr;
	uint64_t epoch = 0;
	int missing = -1; // the first name not found, -1 when all were
	const Variant **values = nullptr;
	~ClassConstantTable() { delete[] values; }
};

struct Prepared {
	uint32_t *code = nullptr; // code size + 1 words: an END closes it
	int code_size = 0;
	// The function's figures, where a call reads them.
	int total_args = 0;
	int required_args = 0;
	int stack_size = 0;
	// The stack slots, then one slot per class constant the code names.
	int slot_count = 0;
	size_t frame_bytes = 0;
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
	// Reads the script as a value other than as a call's base (which the call
	// handles itself): the frame makes the value on entry.
	bool uses_class = false;
	// The function's constants (they never change once compiled).
	Variant *constants = nullptr;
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

enum FrameFlags : uint8_t {
	FRAME_HELD = 1, // the member block is counted by this frame (a caller on the same instance covers the others)
	FRAME_OWNS_SELF = 2, // self_storage holds a Variant: the frame's own self value
	FRAME_CLASS_VALUE = 4, // class_storage holds a Variant: the script as a value
};

// A frame on the thread's script stack: this header, then the stack slots,
// then room for call argument pointers. The header holds only what every
// call needs; self and the class value are made when first needed.
struct alignas(16) Frame {
	Variant *bases[BASE_MAX];
	const uint32_t *code;
	ZVScriptFunction *function;
	const Prepared *prepared;
	ZVScriptInstance *instance;
	ZVScriptMemberBlock *block; // the instance's members; null without an instance
	Frame *caller; // null for the frame a native call entered
	struct Thread *thread; // the thread whose stack holds the frame
	char *prev_top; // the thread stack's top before this frame
	void *prev_segment;
	int ip; // where the caller continues (when calling out) or resumes
	uint32_t result; // the caller's destination operand; NO_RESULT for none
	int defarg;
	uint8_t flags;
	alignas(8) unsigned char self_storage[sizeof(Variant)];
	alignas(8) unsigned char class_storage[sizeof(Variant)];

	Variant *stack() { return reinterpret_cast<Variant *>(this + 1); }
	const Variant **call_args();
	// The frame's instance while it lives (not freed, not replaced).
	ZVScriptInstance *live_instance() const { return block && block->instance == instance ? instance : nullptr; }
	// The instance's script (kept alive by the member block), or the function's own.
	ZVScript *script() const;
	// The frame's own self value, made nil on first use; bases[BASE_SELF] then points at it.
	Variant *own_self() {
		if (!(flags & FRAME_OWNS_SELF)) {
			new (self_storage) Variant;
			flags |= FRAME_OWNS_SELF;
			bases[BASE_SELF] = reinterpret_cast<Variant *>(self_storage);
		}
		return reinterpret_cast<Variant *>(self_storage);
	}
	// The script as a value, made on first use.
	void make_class_value();
};
static_assert(sizeof(Frame) % 16 == 0, "stack slots follow the header, 16-aligned");

// A stack operand's word in the S forms: its byte offset from the frame.
constexpr uint32_t stack_offset(uint32_t p_index) {
	return uint32_t(sizeof(Frame)) + p_index * uint32_t(sizeof(Variant));
}
// A constant's word in the K forms: its byte offset in the table.
constexpr uint32_t constant_offset(uint32_t p_index) {
	return p_index * uint32_t(sizeof(Variant));
}

constexpr uint32_t NO_RESULT = 0xffffffffu;

// Types whose payload has no destructor: copied as bytes, overwritten freely.
_FORCE_INLINE_ bool plain(const Variant *p_v) {
	return Variant::is_plain_type(p_v->get_type());
}

// A plain value's bytes, copied in the widths its writers use: the 4-byte
// type, then the payload in 8-byte halves. A value the previous instruction
// has just made was stored that way, and a wider load of it (one 16- or
// 24-byte copy) cannot be forwarded from those stores and waits for them.
// The layout is the one drawn in core/variant.h (type at 0, payload at 8).
_FORCE_INLINE_ void copy_plain_bytes(Variant *r_dst, const Variant *p_src) {
	char *d = reinterpret_cast<char *>(r_dst);
	const char *s = reinterpret_cast<const char *>(p_src);
	memcpy(d, s, 4);
	memcpy(d + 8, s + 8, 8);
	memcpy(d + 16, s + 16, 8);
}
static_assert(sizeof(Variant) == 24, "the byte copies follow the Variant layout");

_FORCE_INLINE_ void copy(Variant *r_dst, const Variant *p_src) {
	if (likely(plain(r_dst) && plain(p_src))) {
		copy_plain_bytes(r_dst, p_src);
		return;
	}
	*r_dst = *p_src;
}

// The live object of an OBJECT value, or null. A counted reference keeps its
// object alive, so its pointer (the payload's first word) is read inline;
// any other object value is checked by id.
_FORCE_INLINE_ Object *object_of(const Variant *p_v) {
	if (likely(p_v->is_ref())) {
		return *reinterpret_cast<Object *const *>(reinterpret_cast<const char *>(p_v) + 8);
	}
	return p_v->get_validated_object();
}

// A copy into a slot that holds no value yet.
_FORCE_INLINE_ void copy_new(Variant *r_slot, const Variant *p_src) {
	if (likely(plain(p_src))) {
		new (r_slot) Variant; // the header: nil, not a counted object
		copy_plain_bytes(r_slot, p_src);
		return;
	}
	new (r_slot) Variant(*p_src);
}

// A move out of a slot that is cleared next.
_FORCE_INLINE_ void move(Variant *r_dst, Variant *p_src) {
	if (likely(plain(r_dst) && plain(p_src))) {
		copy_plain_bytes(r_dst, p_src);
		return;
	}
	*r_dst = std::move(*p_src);
}



// Per-thread state, made on a thread's first call.
struct Thread {
	char *top = nullptr;
	char *end = nullptr;
	void *segment = nullptr;
	int depth = 0;
	// Set when a call went past the depth limit: every frame of the chain
	// returns at once, up to the outermost native call.
	bool unwinding = false;
	// The depth limit was just passed: whoever asked for the frame reports it,
	// where it knows the line.
	bool overflow_pending = false;
	int max_depth = 1024;
	char *native_limit = nullptr; // the native stack's end, with a margin
	// The frame whose built-in call is running, for the messages it reports.
	Frame *active = nullptr;
};

Thread *get_thread();

// The translated form, made on first use.
const Prepared *prepare(ZVScriptFunction *p_function);

// Changes whenever a script's tables change or a script goes away.
extern std::atomic<uint64_t> epoch;
_FORCE_INLINE_ uint64_t get_epoch() {
	return epoch.load(std::memory_order_acquire);
}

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
// The common case of enter_frame, inline: the frame fits the stack segment,
// the depth allows it and nothing unwinds. Null otherwise (then enter_frame
// does it all). The caller fills the first p_argcount slots, then calls
// finish_frame.
_FORCE_INLINE_ Frame *begin_frame(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptInstance *p_instance,
		int p_argcount) {
	char *at = p_thread->top;
	if (unlikely(at + p_prepared->frame_bytes > p_thread->end || p_thread->depth >= p_thread->max_depth || p_thread->unwinding)) {
		return nullptr;
	}
	Frame *f = reinterpret_cast<Frame *>(at);
	p_thread->top = at + p_prepared->frame_bytes;
	p_thread->depth++;
	f->prev_top = at;
	f->prev_segment = p_thread->segment;
	f->code = p_prepared->code;
	f->function = p_function;
	f->prepared = p_prepared;
	f->instance = p_instance;
	f->block = p_instance ? p_instance->get_member_block() : nullptr;
	f->caller = nullptr;
	f->thread = p_thread;
	f->ip = 0;
	f->result = NO_RESULT;
	f->defarg = p_prepared->total_args - p_argcount;
	f->flags = 0;
	return f;
}

// Sets what begin_frame left (nil slots past the arguments, the bases, class
// constants); false when the function cannot run here (reported; the frame is
// released).
bool finish_frame_slow(Thread *p_thread, Frame *p_frame);
extern Variant shared_nil;
_FORCE_INLINE_ bool finish_frame(Thread *p_thread, Frame *p_frame, int p_argcount) {
	static_assert(alignof(Frame) <= 16, "frames are 16-aligned");
	const Prepared *p = p_frame->prepared;
	Variant *stack = p_frame->stack();
	for (int i = p_argcount; i < p->slot_count; i++) {
		new (&stack[i]) Variant;
	}
	p_frame->bases[BASE_STACK] = stack;
	p_frame->bases[BASE_CONSTANT] = p->constants;
	p_frame->bases[BASE_MEMBER] = p_frame->block ? p_frame->block->slots() : nullptr;
	p_frame->bases[BASE_GLOBAL] = const_cast<Variant *>(ZVScriptLanguage::get_singleton()->get_global_array());
	p_frame->bases[BASE_SELF] = &shared_nil;
	p_frame->bases[BASE_CLASS] = reinterpret_cast<Variant *>(p_frame->class_storage);
	p_frame->bases[BASE_NIL] = &shared_nil;
	if (unlikely(p->max_member >= 0 || p->class_constant_count || p->uses_class)) {
		return finish_frame_slow(p_thread, p_frame);
	}
	return true;
}

// finish_frame for a call whose record says no entry check is needed.
_FORCE_INLINE_ void finish_frame_fast(Frame *p_frame, int p_argcount) {
	const Prepared *p = p_frame->prepared;
	Variant *stack = p_frame->stack();
	for (int i = p_argcount; i < p->slot_count; i++) {
		new (&stack[i]) Variant;
	}
	p_frame->bases[BASE_STACK] = stack;
	p_frame->bases[BASE_CONSTANT] = p->constants;
	p_frame->bases[BASE_MEMBER] = p_frame->block ? p_frame->block->slots() : nullptr;
	p_frame->bases[BASE_GLOBAL] = const_cast<Variant *>(ZVScriptLanguage::get_singleton()->get_global_array());
	p_frame->bases[BASE_SELF] = &shared_nil;
	p_frame->bases[BASE_CLASS] = reinterpret_cast<Variant *>(p_frame->class_storage);
	p_frame->bases[BASE_NIL] = &shared_nil;
}

// Both: null, with r_error set for argument errors, when the call cannot start.
Frame *push_frame(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptInstance *p_instance,
		const Variant *const *p_args, int p_argcount, Variant::CallError &r_error);
// Clears the slots and releases the frame (the thread's top goes back). The
// slots are cleared before the space is given back: a value's destructor may
// run script code, whose frames then go above this one.
void restore_segment(Thread *p_thread, void *p_segment);
// What a frame made besides its slots: its own self, the class value, its count on the block.
void release_frame_extras(Frame *p_frame);
_FORCE_INLINE_ void pop_frame(Thread *p_thread, Frame *p_frame) {
	Variant *stack = p_frame->stack();
	const int size = p_frame->prepared->slot_count;
	for (int i = 0; i < size; i++) {
		stack[i].~Variant();
	}
	if (unlikely(p_frame->flags)) {
		release_frame_extras(p_frame);
	}
	p_thread->depth--;
	p_thread->top = p_frame->prev_top;
	if (unlikely(p_frame->prev_segment != p_thread->segment)) {
		restore_segment(p_thread, p_frame->prev_segment);
	}
}

// Where the running script is, when a built-in called from script code asks.
bool get_location(String &r_file, String &r_function, int &r_line);
// The line of the instruction at p_ip, for messages.
int get_line(const Frame *p_frame, int p_ip);
// A script error at the frame's current instruction: file, function and line.
void report_error(const Frame *p_frame, int p_ip, const String &p_text, bool p_script_error);
// The depth limit's script error, at p_frame's instruction p_ip, or at the
// start of p_function when no script frame made the call.
void report_overflow(Thread *p_thread, const Frame *p_frame, int p_ip, const ZVScriptFunction *p_function);

} // namespace ZVScriptVM
