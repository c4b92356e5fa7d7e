// Names and layouts of the opcodes and addresses, and the accessors of a
// compiled function.
#include "modules/zvscript/zvscript_function.h"

#include "core/error_macros.h"
#include "modules/zvscript/zvscript_vm.h"

// Expands the opcode and address lists into tables indexed by the enums made from the same lists,
// so a text and its number cannot drift apart. get_instruction_size reads the layout table to
// measure an instruction, and get_line searches the line records. The index accessors give a
// fallback value when out of range, and each function owns its prepared form until destruction.
static const char *const opcode_names[] = {
#define ZAVEL_ZVSCRIPT_OPCODE_NAME(m_name, m_text, m_layout) m_text,
	ZAVEL_ZVSCRIPT_OPCODES(ZAVEL_ZVSCRIPT_OPCODE_NAME)
#undef ZAVEL_ZVSCRIPT_OPCODE_NAME
};

static const char *const opcode_layouts[] = {
#define ZAVEL_ZVSCRIPT_OPCODE_LAYOUT(m_name, m_text, m_layout) m_layout,
	ZAVEL_ZVSCRIPT_OPCODES(ZAVEL_ZVSCRIPT_OPCODE_LAYOUT)
#undef ZAVEL_ZVSCRIPT_OPCODE_LAYOUT
};

static const char *const address_type_names[] = {
#define ZAVEL_ZVSCRIPT_ADDR_NAME(m_name, m_text) m_text,
	ZAVEL_ZVSCRIPT_ADDRESS_TYPES(ZAVEL_ZVSCRIPT_ADDR_NAME)
#undef ZAVEL_ZVSCRIPT_ADDR_NAME
};

// An entry inserted or removed ahead of the end changes this number and stops the build; one
// appended after it does not.
static_assert(ZVScriptFunction::OPCODE_END == 39, "opcode numbers are part of the compiled record");
static_assert(ZVScriptFunction::ADDR_TYPE_NIL == 9, "address types are part of the compiled record");

const char *ZVScriptFunction::get_opcode_name(int p_opcode) {
	ERR_FAIL_INDEX_V(p_opcode, int(OPCODE_MAX), "<error>");
	return opcode_names[p_opcode];
}

const char *ZVScriptFunction::get_opcode_layout(int p_opcode) {
	ERR_FAIL_INDEX_V(p_opcode, int(OPCODE_MAX), "");
	return opcode_layouts[p_opcode];
}

const char *ZVScriptFunction::get_address_type_name(int p_type) {
	ERR_FAIL_INDEX_V(p_type, int(ADDR_TYPE_MAX), "<error>");
	return address_type_names[p_type];
}

// Adds up the words named by the layout. For "construct" ("t#Aa") with a count of 2 that is opcode
// 1, type 1, count 1, addresses 2 and target 1, so 6.
int ZVScriptFunction::get_instruction_size(const int *p_code, int p_code_size, int p_ip) {
	if (p_ip < 0 || p_ip >= p_code_size || p_code[p_ip] < 0 || p_code[p_ip] >= OPCODE_MAX) {
		return -1;
	}
	// Kept in 64 bits because 2 * count can exceed the range of an int when the count word is
	// huge.
	int64_t pos = p_ip + 1;
	int64_t count = 0;
	for (const char *c = opcode_layouts[p_code[p_ip]]; *c; c++) {
		switch (*c) {
			case '#':
				if (pos >= p_code_size || p_code[pos] < 0) {
					return -1;
				}
				count = p_code[pos];
				pos++;
				break;
			case 'A':
				pos += count;
				break;
			case 'P':
				pos += 2 * count;
				break;
			default:
				pos++;
				break;
		}
		// Equality is allowed: the instruction then ends exactly with the code.
		if (pos > p_code_size) {
			return -1;
		}
	}
	return int(pos - p_ip);
}

Variant ZVScriptFunction::get_constant(int p_idx) const {
	if (p_idx < 0 || p_idx >= constants.size()) {
		return "<errconst>";
	}
	return constants[p_idx];
}

StringName ZVScriptFunction::get_global_name(int p_idx) const {
	if (p_idx < 0 || p_idx >= global_names.size()) {
		return "<errgname>";
	}
	return global_names[p_idx];
}

int ZVScriptFunction::get_default_argument_count() const {
	// The table has one entry more than there are defaulted arguments, as entry 0 stands for none
	// omitted: 3 entries mean 2 defaults.
	return default_arguments.empty() ? 0 : default_arguments.size() - 1;
}

int ZVScriptFunction::get_default_argument_addr(int p_idx) const {
	if (p_idx < 0 || p_idx >= default_arguments.size()) {
		return -1;
	}
	return default_arguments[p_idx];
}

ZVScriptDataType ZVScriptFunction::get_argument_type(int p_idx) const {
	if (p_idx < 0 || p_idx >= argument_types.size()) {
		return ZVScriptDataType();
	}
	return argument_types[p_idx];
}

// Binary search that needs the records in rising ip order. With records at 0, 5 and 9, word 7
// first finds 5, then rejects 9, and the record at 5 stays in found.
int ZVScriptFunction::get_line(int p_ip) const {
	int lo = 0;
	int hi = lines.size() - 1;
	int found = -1;
	while (lo <= hi) {
		const int mid = (lo + hi) / 2;
		if (lines[mid].ip <= p_ip) {
			found = mid;
			lo = mid + 1;
		} else {
			hi = mid - 1;
		}
	}
	return found < 0 ? initial_line : lines[found].line;
}

static std::atomic<uint64_t> function_serial{ 0 };

ZVScriptFunction::ZVScriptFunction() {
	// Serials start at 1, which leaves 0 for "no function recorded". Relaxed order is enough since
	// only uniqueness matters.
	serial = function_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

ZVScriptFunction::~ZVScriptFunction() {
	ZVScriptVM::Prepared *p = prepared.load(std::memory_order_acquire);
	if (p) {
		memdelete(p);
	}
}
