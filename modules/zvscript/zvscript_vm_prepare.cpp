// Translation of a function's word code into the machine's own form, once per
// function. Nothing here changes what the code does: an operand the machine
// cannot resolve turns its instruction into a stub that reports the failure
// and stops the function when (and only when) it is reached, and a jump that
// lands outside the code or inside an instruction leaves the function.
#include "modules/zvscript/zvscript_vm.h"

#include "core/os/memory.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_language.h"

namespace ZVScriptVM {

static Mutex prepare_mutex;

Prepared::~Prepared() {
	delete[] code;
	delete[] defarg_targets;
	delete[] call_sites;
	delete[] member_sites;
	delete[] class_constants;
	for (int i = 0; i < call_records.size(); i++) {
		delete call_records[i];
	}
	for (int i = 0; i < member_records.size(); i++) {
		delete member_records[i];
	}
	for (int i = 0; i < tables.size(); i++) {
		delete tables[i];
	}
}

namespace {

typedef ZVScriptFunction F;

struct Builder {
	const ZVScriptFunction *function;
	Prepared *out;
	const int *code;
	int size;
	int global_count;
	Vector<int> jump_words; // positions of words holding jump targets
	Vector<bool> starts;
	Vector<bool> targets; // instruction starts something jumps to
	Vector<int> class_constants; // global name indexes
	Vector<String> failures;
	int call_sites = 0;
	int member_sites = 0;
	Vector<int> call_site_names;
	Vector<bool> call_site_self_base;
	Vector<int> call_site_argc;
	Vector<uint64_t> call_site_moves;
	Vector<int> member_site_names;
	bool failed = false; // the current instruction has an unusable operand
	String failure;
	bool call_base = false; // the address being translated is a call's base

	// An address as an operand word; sets `failed` when it names nothing.
	uint32_t address(int p_address) {
		const int type = F::get_address_type(p_address);
		const int index = F::get_address_index(p_address);
		switch (type) {
			case F::ADDR_TYPE_SELF:
				return make_operand(BASE_SELF, 0);
			case F::ADDR_TYPE_CLASS:
				out->uses_class = out->uses_class || !call_base;
				return make_operand(BASE_CLASS, 0);
			case F::ADDR_TYPE_MEMBER:
				out->max_member = MAX(out->max_member, index);
				return make_operand(BASE_MEMBER, uint32_t(index));
			case F::ADDR_TYPE_CLASS_CONSTANT: {
				if (index >= function->get_global_name_count()) {
					return fail("class constant name " + itos(index) + " out of range");
				}
				int slot = class_constants.find(index);
				if (slot < 0) {
					slot = class_constants.size();
					class_constants.push_back(index);
				}
				return make_operand(BASE_CLASS_CONSTANT, uint32_t(slot));
			}
			case F::ADDR_TYPE_LOCAL_CONSTANT:
				if (index >= function->get_constant_count()) {
					return fail("constant " + itos(index) + " out of range");
				}
				return make_operand(BASE_CONSTANT, uint32_t(index));
			case F::ADDR_TYPE_STACK:
			case F::ADDR_TYPE_STACK_VARIABLE:
				if (index >= function->get_max_stack_size()) {
					return fail("stack slot " + itos(index) + " out of range");
				}
				return make_operand(BASE_STACK, uint32_t(index));
			case F::ADDR_TYPE_GLOBAL:
				if (index >= global_count) {
					return fail("global " + itos(index) + " out of range");
				}
				return make_operand(BASE_GLOBAL, uint32_t(index));
			case F::ADDR_TYPE_NIL:
				return make_operand(BASE_NIL, 0);
			default:
				return fail("invalid address type " + itos(type));
		}
	}

	uint32_t fail(const String &p_why) {
		if (!failed) {
			failed = true;
			failure = p_why;
		}
		return make_operand(BASE_NIL, 0);
	}

	bool name_ok(int p_index) {
		if (p_index < 0 || p_index >= function->get_global_name_count()) {
			fail("name " + itos(p_index) + " out of range");
			return false;
		}
		return true;
	}

	// The first form of an arithmetic or comparison operator, with how many
	// "then" kinds it has; VM_OPERATOR for the others.
	static Opcode operator_first_form(int p_operator, int &r_thens) {
		r_thens = 0;
		switch (p_operator) {
#define ZAVEL_ZVSCRIPT_VM_FIRST_ARITHMETIC(m_op) \
	case Variant::OP_##m_op:                       \
		r_thens = 2;                               \
		return VM_##m_op##_G_N;
#define ZAVEL_ZVSCRIPT_VM_FIRST_COMPARISON(m_op) \
	case Variant::OP_##m_op:                       \
		r_thens = 3;                               \
		return VM_##m_op##_G_N;
			ZAVEL_ZVSCRIPT_VM_ARITHMETIC(ZAVEL_ZVSCRIPT_VM_FIRST_ARITHMETIC)
			ZAVEL_ZVSCRIPT_VM_COMPARISONS(ZAVEL_ZVSCRIPT_VM_FIRST_COMPARISON)
#undef ZAVEL_ZVSCRIPT_VM_FIRST_ARITHMETIC
#undef ZAVEL_ZVSCRIPT_VM_FIRST_COMPARISON
			case Variant::OP_NEGATE:
				return VM_OP_NEGATE;
			case Variant::OP_NOT:
				return VM_OP_NOT;
			default:
				return VM_OPERATOR;
		}
	}

	Vector<int> operators; // positions of the arithmetic and comparison instructions

	bool is_stack(int p_address) const {
		const int type = F::get_address_type(p_address);
		return (type == F::ADDR_TYPE_STACK || type == F::ADDR_TYPE_STACK_VARIABLE) && F::get_address_index(p_address) < function->get_max_stack_size();
	}
	// A temporary: an expression's result, read once by the instruction that
	// consumes it (locals, match values and loop counters are stack variables).
	bool is_temporary(int p_address) const {
		return F::get_address_type(p_address) == F::ADDR_TYPE_STACK && F::get_address_index(p_address) < function->get_max_stack_size();
	}
	// A temporary that no other of the p_count words from p_words names.
	bool is_sole_temporary(const int *p_words, int p_count, int p_at) const {
		if (!is_temporary(p_words[p_at])) {
			return false;
		}
		for (int i = 0; i < p_count; i++) {
			if (i != p_at && p_words[i] == p_words[p_at]) {
				return false;
			}
		}
		return true;
	}
	bool is_constant(int p_address) const {
		return F::get_address_type(p_address) == F::ADDR_TYPE_LOCAL_CONSTANT && F::get_address_index(p_address) < function->get_constant_count();
	}

	// Picks the operand form of the operator at p_ip and fuses it with the
	// instruction after it when that one uses its result and nothing jumps to it.
	void specialise(int p_ip) {
		uint32_t *w = out->code + p_ip;
		const int *c = code + p_ip;
		int thens = 0;
		const Opcode first = operator_first_form(c[1], thens);
		Form form = FORM_G;
		if (is_stack(c[4])) {
			if (is_stack(c[2]) && is_stack(c[3])) {
				form = FORM_SS;
			} else if (is_stack(c[2]) && is_constant(c[3])) {
				form = FORM_SK;
			} else if (is_constant(c[2]) && is_stack(c[3])) {
				form = FORM_KS;
			}
		}
		int then = 0;
		const int next = p_ip + 5;
		if (next < size && starts[next] && !targets[next]) {
			const uint32_t next_op = out->code[next];
			if (thens == 2 && (next_op == VM_ASSIGN || next_op == VM_ASSIGN_MOVE) && code[next + 2] == c[4]) {
				then = 1;
			} else if (thens == 3 && (next_op == VM_JUMP_IF || next_op == VM_JUMP_IF_NOT) && code[next + 1] == c[4]) {
				then = next_op == VM_JUMP_IF ? 1 : 2;
			}
		}
		w[0] = operator_opcode(first, form, then);
		auto raw = [&](int p_word) {
			const uint32_t index = uint32_t(F::get_address_index(c[p_word]));
			w[p_word] = is_stack(c[p_word]) ? stack_offset(index) : constant_offset(index);
		};
		if (form != FORM_G) {
			raw(2);
			raw(3);
			raw(4);
		}
	}

	// Translates the instruction at p_ip of p_size words into out->code.
	void instruction(int p_ip, int p_size) {
		uint32_t *w = out->code + p_ip;
		const int *c = code + p_ip;
		failed = false;
		for (int i = 1; i < p_size; i++) {
			w[i] = uint32_t(c[i]);
		}
		auto addr = [&](int p_word) { w[p_word] = address(c[p_word]); };
		auto jump = [&](int p_word) { jump_words.push_back(p_ip + p_word); };

		Opcode op = VM_END;
		switch (c[0]) {
			case F::OPCODE_OPERATOR: {
				int thens = 0;
				op = operator_first_form(c[1], thens);
				addr(2);
				addr(3);
				addr(4);
				if (thens) {
					operators.push_back(p_ip);
				}
			} break;
			case F::OPCODE_EXTENDS_TEST:
				op = VM_EXTENDS_TEST;
				addr(1);
				addr(2);
				addr(3);
				break;
			case F::OPCODE_IS_BUILTIN:
				op = VM_IS_BUILTIN;
				addr(1);
				addr(3);
				break;
			case F::OPCODE_SET:
			case F::OPCODE_GET:
				op = c[0] == F::OPCODE_SET ? VM_SET : VM_GET;
				addr(1);
				addr(2);
				addr(3);
				if (op == VM_GET && is_stack(c[1]) && is_stack(c[3])) {
					op = VM_GET_S;
					for (int word : { 1, 3 }) {
						w[word] = stack_offset(uint32_t(F::get_address_index(c[word])));
					}
				}
				break;
			case F::OPCODE_SET_NAMED:
			case F::OPCODE_GET_NAMED:
				op = c[0] == F::OPCODE_SET_NAMED ? VM_SET_NAMED : VM_GET_NAMED;
				addr(1);
				if (name_ok(c[2])) {
					w[2] = uint32_t(member_sites++);
					member_site_names.push_back(c[2]);
				}
				addr(3);
				if (is_stack(c[1]) && is_stack(c[3])) {
					op = op == VM_SET_NAMED ? VM_SET_NAMED_S : VM_GET_NAMED_S;
					for (int word : { 1, 3 }) {
						w[word] = stack_offset(uint32_t(F::get_address_index(c[word])));
					}
				}
				break;
			case F::OPCODE_SET_MEMBER:
			case F::OPCODE_GET_MEMBER:
				op = c[0] == F::OPCODE_SET_MEMBER ? VM_SET_MEMBER : VM_GET_MEMBER;
				name_ok(c[1]);
				addr(2);
				break;
			case F::OPCODE_ASSIGN:
				// A temporary is read only here: its value moves (a counted
				// value then costs no count round trip).
				op = is_temporary(c[2]) && c[1] != c[2] ? VM_ASSIGN_MOVE : VM_ASSIGN;
				addr(1);
				addr(2);
				break;
			case F::OPCODE_ASSIGN_TRUE:
			case F::OPCODE_ASSIGN_FALSE:
				op = c[0] == F::OPCODE_ASSIGN_TRUE ? VM_ASSIGN_TRUE : VM_ASSIGN_FALSE;
				addr(1);
				break;
			case F::OPCODE_ASSIGN_TYPED_BUILTIN:
			case F::OPCODE_ASSIGN_TYPED_NATIVE:
			case F::OPCODE_ASSIGN_TYPED_SCRIPT:
				// The type is not looked at: a typed assignment copies as it is.
				op = VM_ASSIGN_TYPED;
				addr(2);
				addr(3);
				break;
			case F::OPCODE_CAST_TO_BUILTIN:
				op = VM_CAST_TO_BUILTIN;
				addr(2);
				addr(3);
				break;
			case F::OPCODE_CAST_TO_NATIVE:
			case F::OPCODE_CAST_TO_SCRIPT:
				op = c[0] == F::OPCODE_CAST_TO_NATIVE ? VM_CAST_TO_NATIVE : VM_CAST_TO_SCRIPT;
				addr(1);
				addr(2);
				addr(3);
				break;
			case F::OPCODE_CONSTRUCT:
				op = VM_CONSTRUCT;
				for (int i = 0; i < c[2]; i++) {
					addr(3 + i);
				}
				addr(3 + c[2]);
				break;
			case F::OPCODE_CONSTRUCT_ARRAY: {
				// Elements that are all temporaries are moved into the array.
				bool temporaries = c[1] > 0;
				for (int i = 0; i < c[1]; i++) {
					addr(2 + i);
					temporaries = temporaries && is_sole_temporary(c + 2, c[1], i);
				}
				addr(2 + c[1]);
				op = temporaries ? VM_CONSTRUCT_ARRAY_MOVE : VM_CONSTRUCT_ARRAY;
			} break;
			case F::OPCODE_CONSTRUCT_DICTIONARY:
				op = VM_CONSTRUCT_DICTIONARY;
				for (int i = 0; i < c[1] * 2; i++) {
					addr(2 + i);
				}
				addr(2 + c[1] * 2);
				break;
			case F::OPCODE_CALL:
			case F::OPCODE_CALL_RETURN:
				// Calls on self, with or without a result, share one short path.
				op = F::get_address_type(c[2]) == F::ADDR_TYPE_SELF ? VM_CALL_SELF : c[0] == F::OPCODE_CALL ? VM_CALL : VM_CALL_RETURN;
				call_base = true;
				addr(2);
				call_base = false;
				if (name_ok(c[3])) {
					w[3] = uint32_t(call_sites++);
					call_site_names.push_back(c[3]);
					call_site_self_base.push_back(false);
					call_site_argc.push_back(c[1]);
					uint64_t moves = 0;
					for (int i = 0; i < c[1] && i < 64; i++) {
						if (is_sole_temporary(c + 4, c[1], i) && c[4 + i] != c[2]) {
							moves |= uint64_t(1) << i;
						}
					}
					call_site_moves.push_back(moves);
				}
				for (int i = 0; i < c[1]; i++) {
					addr(4 + i);
				}
				if (c[0] == F::OPCODE_CALL_RETURN) {
					addr(4 + c[1]);
				} else {
					w[4 + c[1]] = NO_RESULT;
				}
				break;
			case F::OPCODE_CALL_BUILT_IN:
				op = VM_CALL_BUILT_IN;
				for (int i = 0; i < c[2]; i++) {
					addr(3 + i);
				}
				addr(3 + c[2]);
				break;
			case F::OPCODE_CALL_SELF_BASE:
				op = VM_CALL_SELF_BASE;
				if (name_ok(c[1])) {
					w[1] = uint32_t(call_sites++);
					call_site_names.push_back(c[1]);
					call_site_self_base.push_back(true);
					call_site_argc.push_back(c[2]);
					call_site_moves.push_back(0);
				}
				for (int i = 0; i < c[2]; i++) {
					addr(3 + i);
				}
				addr(3 + c[2]);
				break;
			case F::OPCODE_YIELD:
				op = VM_YIELD;
				break;
			case F::OPCODE_YIELD_SIGNAL:
				op = VM_YIELD_SIGNAL;
				addr(1);
				addr(2);
				break;
			case F::OPCODE_YIELD_RESUME:
				op = VM_YIELD_RESUME;
				addr(1);
				break;
			case F::OPCODE_JUMP:
				op = VM_JUMP;
				jump(1);
				break;
			case F::OPCODE_JUMP_IF:
			case F::OPCODE_JUMP_IF_NOT:
				op = c[0] == F::OPCODE_JUMP_IF ? VM_JUMP_IF : VM_JUMP_IF_NOT;
				addr(1);
				jump(2);
				break;
			case F::OPCODE_JUMP_TO_DEF_ARGUMENT:
				op = VM_JUMP_TO_DEF_ARGUMENT;
				break;
			case F::OPCODE_RETURN:
				op = VM_RETURN;
				addr(1);
				break;
			case F::OPCODE_ITERATE_BEGIN:
			case F::OPCODE_ITERATE:
				op = c[0] == F::OPCODE_ITERATE_BEGIN ? VM_ITERATE_BEGIN : VM_ITERATE;
				addr(1);
				addr(2);
				jump(3);
				addr(4);
				if (op == VM_ITERATE && is_stack(c[1]) && is_stack(c[2]) && is_stack(c[4])) {
					op = VM_ITERATE_S;
					for (int word : { 1, 2, 4 }) {
						w[word] = stack_offset(uint32_t(F::get_address_index(c[word])));
					}
				}
				break;
			case F::OPCODE_ASSERT:
				op = VM_ASSERT; // the condition is not evaluated
				break;
			case F::OPCODE_BREAKPOINT:
				op = VM_BREAKPOINT;
				break;
			case F::OPCODE_LINE:
				op = VM_LINE;
				break;
			default: // OPCODE_END, OPCODE_CALL_SELF
				op = VM_END;
				break;
		}
		if (failed) {
			// Every instruction with an operand has room for the failure's number.
			op = VM_FAIL;
			w[1] = uint32_t(failures.size());
			failures.push_back(failure);
		}
		w[0] = op;
	}

	void build() {
		starts.resize(size + 1);
		for (int i = 0; i <= size; i++) {
			starts.write(i) = false;
		}
		out->code = new uint32_t[size + 1];
		out->code_size = size;
		for (int i = 0; i <= size; i++) {
			out->code[i] = VM_END;
		}
		int ip = 0;
		while (ip < size) {
			const int n = F::get_instruction_size(code, size, ip);
			starts.write(ip) = true;
			if (n < 0) {
				break; // an unknown opcode or one cut short: leave there
			}
			instruction(ip, n);
			ip += n;
		}
		starts.write(size) = true;
		targets.resize(size + 1);
		for (int i = 0; i <= size; i++) {
			targets.write(i) = false;
		}
		for (int i = 0; i < jump_words.size(); i++) {
			const int target = code[jump_words[i]];
			const int checked = target >= 0 && target <= size && starts[target] ? target : size;
			out->code[jump_words[i]] = uint32_t(checked);
			targets.write(checked) = true;
		}
		for (int i = 0; i <= function->get_default_argument_count(); i++) {
			const int target = function->get_default_argument_addr(i);
			if (target >= 0 && target <= size) {
				targets.write(target) = true;
			}
		}
		// Jumps to jumps go straight to where the chain ends, and a jump back to
		// a loop's ITERATE runs it without a second dispatch.
		for (int i = 0; i < jump_words.size(); i++) {
			uint32_t &word = out->code[jump_words[i]];
			for (int hops = 0; hops < 16 && int(word) < size && out->code[word] == VM_JUMP; hops++) {
				word = out->code[word + 1];
			}
		}
		for (int i = 0; i < jump_words.size(); i++) {
			const int at = jump_words[i] - 1;
			if (starts[at] && out->code[at] == VM_JUMP && int(out->code[at + 1]) < size) {
				const uint32_t target = out->code[out->code[at + 1]];
				if (target == VM_ITERATE || target == VM_ITERATE_S) {
					out->code[at] = target == VM_ITERATE ? VM_JUMP_ITERATE : VM_JUMP_ITERATE_S;
				}
			}
		}
		// A stub stays a stub: only instructions that translated are specialised.
		for (int i = 0; i < operators.size(); i++) {
			if (out->code[operators[i]] != VM_FAIL) {
				specialise(operators[i]);
			}
		}

		if (call_sites) {
			out->call_sites = new CallSite[call_sites];
			out->call_site_count = call_sites;
			for (int i = 0; i < call_sites; i++) {
				CallSite &s = out->call_sites[i];
				s.name = function->get_global_name(call_site_names[i]);
				s.argc = call_site_argc[i];
				s.moved_args = call_site_moves[i];
				// The object answers "free" itself, before any script sees it.
				s.cacheable = call_site_self_base[i] || s.name != StringName("free");
			}
		}
		if (member_sites) {
			out->member_sites = new MemberSite[member_sites];
			out->member_site_count = member_sites;
			for (int i = 0; i < member_sites; i++) {
				out->member_sites[i].name = function->get_global_name(member_site_names[i]);
			}
		}
		if (class_constants.size()) {
			out->class_constants = new int[class_constants.size()];
			out->class_constant_count = class_constants.size();
			for (int i = 0; i < class_constants.size(); i++) {
				out->class_constants[i] = class_constants[i];
			}
		}
		out->failures = failures;

		const int defargs = function->get_default_argument_count();
		if (defargs > 0) {
			out->defarg_count = defargs + 1;
			out->defarg_targets = new int[defargs + 1];
			for (int i = 0; i <= defargs; i++) {
				const int target = function->get_default_argument_addr(i);
				out->defarg_targets[i] = target >= 0 && target <= size && starts[target] ? target : size;
			}
		}

		out->constants = const_cast<Variant *>(function->get_constants());
		out->total_args = function->get_argument_count();
		out->required_args = out->total_args - function->get_default_argument_count();
		out->stack_size = function->get_max_stack_size();
		out->slot_count = out->stack_size + out->class_constant_count;
		const size_t bytes = sizeof(Frame) + sizeof(Variant) * size_t(out->slot_count) + sizeof(Variant *) * size_t(function->get_call_size() + 1);
		out->frame_bytes = (bytes + 15) & ~size_t(15);

		for (int i = 0; i < function->get_argument_count() && i < 64; i++) {
			if (function->get_argument_type(i).has_type) {
				out->typed_arguments |= uint64_t(1) << i;
			}
		}
	}
};

} // namespace

const Prepared *prepare(ZVScriptFunction *p_function) {
	Prepared *p = p_function->prepared.load(std::memory_order_acquire);
	if (likely(p)) {
		return p;
	}
	MutexLock lock(prepare_mutex);
	p = p_function->prepared.load(std::memory_order_relaxed);
	if (p) {
		return p;
	}
	p = memnew(Prepared);
	Builder b;
	b.function = p_function;
	b.out = p;
	b.code = p_function->get_code();
	b.size = p_function->get_code_size();
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	b.global_count = lang ? lang->get_global_array_size() : 0;
	b.build();
	p_function->prepared.store(p, std::memory_order_release);
	return p;
}

} // namespace ZVScriptVM
