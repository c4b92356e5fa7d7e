// The compiled-code printer. Operands are decoded from the opcode layouts of
// zvscript_function.h, so the printer knows no opcode by itself.
#include "modules/zvscript/zvscript_code_dump.h"

#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_functions.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_tree_dump.h"

// Renders a script and its compiled functions as plain text for reading. A dump starts at one
// script, prints its members, constants and signals, then its functions, and recurses into its
// inner classes. A function prints as a header, its tables and then its instructions, where the
// opcode's layout string decides how many words are read and how they are shown. Words that fit no
// known address type, variant type, operator or built-in function come out as "<bad ...>" text
// instead of being used as an index.
typedef ZVScriptFunction F;

// The failed cast covers both a null script and a script of another class. For an inner class the
// name is built by walking outwards and stops before the main script, so C inside B inside the
// main script gives "B.C". An inner class whose owner is gone takes the main script branch,
// because its owner reads as null.
static String _script_text(const Script *p_script) {
	const ZVScript *zv = Object::cast_to<ZVScript>(p_script);
	if (!zv) {
		return p_script ? p_script->get_class() : String("<none>");
	}
	if (!zv->get_owner_script()) {
		return zv->get_script_path().empty() ? String("<main>") : zv->get_script_path();
	}
	String text = zv->get_script_class_name();
	for (const ZVScript *o = zv->get_owner_script(); o && o->get_owner_script(); o = o->get_owner_script()) {
		text = String(o->get_script_class_name()) + "." + text;
	}
	return text;
}

static String _type_text(const ZVScriptDataType &p_type) {
	if (!p_type.has_type) {
		return "var";
	}
	switch (p_type.kind) {
		case ZVScriptDataType::BUILTIN:
			return p_type.builtin_type == Variant::NIL ? String("void") : Variant::get_type_name(p_type.builtin_type);
		case ZVScriptDataType::NATIVE:
			return p_type.native_type;
		case ZVScriptDataType::SCRIPT:
		case ZVScriptDataType::ZVSCRIPT:
			// The suffix shows that script_ref is empty, so the type names the script without
			// holding a reference to it.
			return String(p_type.kind == ZVScriptDataType::SCRIPT ? "script " : "zvscript ") + _script_text(p_type.get_script()) +
					(p_type.script_ref.is_valid() ? "" : " (weak)");
		default:
			return "<uninitialized>";
	}
}

// The map runs from name to number, so finding a name takes a linear search by value. Without a
// language, or with a number not in the map, index 7 prints as "#7".
static String _global_name(int p_index) {
	const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
	if (language) {
		for (const auto &E : language->get_global_map()) {
			if (E.value() == p_index) {
				return E.key();
			}
		}
	}
	return "#" + itos(p_index);
}

// The member table includes inherited members, so a number assigned by a base class is found here
// too.
static String _member_name(const ZVScript *p_script, int p_index) {
	if (p_script) {
		for (const auto &E : p_script->get_member_indices()) {
			if (E.value().index == p_index) {
				return E.key();
			}
		}
	}
	return "?";
}

// One word packs an address type and an index, and the type decides which table the index refers
// to: the script's members, the function's names or constants, the language's globals, or a stack
// slot. A member address with index 2 prints as "member 2 (name)", with "?" for the name if no
// member has that number.
static String _address_text(const ZVScriptFunction *p_function, int p_address) {
	const int type = F::get_address_type(p_address);
	const int index = F::get_address_index(p_address);
	switch (type) {
		case F::ADDR_TYPE_SELF:
			return "self";
		case F::ADDR_TYPE_CLASS:
			return "class";
		case F::ADDR_TYPE_MEMBER:
			return "member " + itos(index) + " (" + _member_name(p_function->get_script(), index) + ")";
		case F::ADDR_TYPE_CLASS_CONSTANT:
			return "class_constant " + String(p_function->get_global_name(index));
		case F::ADDR_TYPE_LOCAL_CONSTANT:
			return "constant " + itos(index) + " (" + ZVScriptTreeDump::value_text(p_function->get_constant(index)) + ")";
		case F::ADDR_TYPE_STACK:
			return "stack " + itos(index);
		case F::ADDR_TYPE_STACK_VARIABLE:
			return "stack_variable " + itos(index);
		case F::ADDR_TYPE_GLOBAL:
			return "global " + _global_name(index);
		case F::ADDR_TYPE_NAMED_GLOBAL:
			return "named_global " + itos(index);
		case F::ADDR_TYPE_NIL:
			return "nil";
		default:
			return "<bad address " + itos(p_address) + ">";
	}
}

static String _operand_text(const ZVScriptFunction *p_function, char p_kind, int p_word) {
	switch (p_kind) {
		case 'a':
			return _address_text(p_function, p_word);
		case 't':
			return p_word >= 0 && p_word < Variant::VARIANT_MAX ? Variant::get_type_name(Variant::Type(p_word)) : "<bad type " + itos(p_word) + ">";
		case 'o':
			return p_word >= 0 && p_word < Variant::OP_MAX ? Variant::get_operator_name(Variant::Operator(p_word)) : "<bad operator " + itos(p_word) + ">";
		case 'n':
			// Escaping keeps a line break inside a name from splitting the instruction's line.
			return "\"" + String(p_function->get_global_name(p_word)).c_escape() + "\"";
		case 'j':
			// The "@" marks a code position, as in the default entries and line records, to be
			// matched with the number that starts an instruction line.
			return "@" + itos(p_word);
		case 'f':
			return p_word >= 0 && p_word < ZVScriptFunctions::FUNC_MAX ? String(ZVScriptFunctions::get_func_name(ZVScriptFunctions::Function(p_word)))
																	  : "<bad function " + itos(p_word) + ">";
		default:
			return itos(p_word);
	}
}

String ZVScriptCodeDump::dump_function(const ZVScriptFunction *p_function) {
	String out = "func " + String(p_function->get_name()) + "(";
	for (int i = 0; i < p_function->get_argument_count(); i++) {
		out += (i ? ", " : "") + _type_text(p_function->get_argument_type(i));
	}
	out += ") -> " + _type_text(p_function->get_return_type());
	if (p_function->is_static()) {
		out += " static";
	}
	if (p_function->get_rpc_mode()) {
		out += " rpc=" + itos(p_function->get_rpc_mode());
	}
	// Nothing in the function itself is asked; it is the initializer if its script points to this
	// same object.
	if (p_function->get_script() && p_function->get_script()->get_initializer() == p_function) {
		out += " initializer";
	}
	out += "\n";
	out += "  args " + itos(p_function->get_argument_count()) + ", defaults " + itos(p_function->get_default_argument_count()) + ", stack " +
			itos(p_function->get_max_stack_size()) + ", calls " + itos(p_function->get_call_size()) + ", line " +
			itos(p_function->get_initial_line()) + "\n";
	for (int i = 0; i < p_function->get_constant_count(); i++) {
		out += "  constant " + itos(i) + ": " + ZVScriptTreeDump::value_text(p_function->get_constant(i)) + "\n";
	}
	for (int i = 0; i < p_function->get_global_name_count(); i++) {
		out += "  name " + itos(i) + ": " + String(p_function->get_global_name(i)) + "\n";
	}
	if (p_function->get_default_argument_count() > 0) {
		out += "  default entries:";
		// The bound is inclusive because there is one more entry address than there are defaults:
		// 2 defaults print three addresses.
		for (int i = 0; i <= p_function->get_default_argument_count(); i++) {
			out += " @" + itos(p_function->get_default_argument_addr(i));
		}
		out += "\n";
	}
	const Vector<F::LineRecord> &lines = p_function->get_line_records();
	if (!lines.empty()) {
		out += "  lines:";
		for (int i = 0; i < lines.size(); i++) {
			out += " @" + itos(lines[i].ip) + "=" + itos(lines[i].line);
		}
		out += "\n";
	}
	const Vector<F::StackDebug> &locals = p_function->get_stack_debug();
	for (int i = 0; i < locals.size(); i++) {
		// The leading String is needed: adding two character pointers would not compile. "+" and
		// "-" tell a local being added from one being removed.
		out += String("  local ") + (locals[i].added ? "+" : "-") + String(locals[i].identifier) + " slot " + itos(locals[i].pos) + " line " +
				itos(locals[i].line) + "\n";
	}

	const int *code = p_function->get_code();
	const int size = p_function->get_code_size();
	int ip = 0;
	while (ip < size) {
		const int length = F::get_instruction_size(code, size, ip);
		// Without a size the next instruction cannot be located, so the walk ends here, before the
		// opcode's name or layout is looked up.
		if (length < 0) {
			out += "  " + itos(ip) + ": <bad instruction " + itos(code[ip]) + ">\n";
			break;
		}
		String text = "  " + itos(ip) + ": " + F::get_opcode_name(code[ip]);
		int pos = ip + 1;
		int count = 0;
		bool first = true;
		// Reads the word at pos and moves past it, so the order of calls has to match the order of
		// words in the code.
		auto operand = [&](char p_kind) {
			text += (first ? " " : ", ") + _operand_text(p_function, p_kind, code[pos]);
			first = false;
			pos++;
		};
		// Each layout letter normally consumes one word, but "A" and "P" consume as many as the
		// count read by an earlier "#". With the layout "#Aa" and a count of 2, the words after
		// the opcode are the count, two addresses and one more address, four in all.
		for (const char *c = F::get_opcode_layout(code[ip]); *c; c++) {
			switch (*c) {
				case '#':
					// Taken before operand() runs, since that call moves pos off the count.
					count = code[pos];
					operand('i');
					break;
				case 'A':
					for (int k = 0; k < count; k++) {
						operand('a');
					}
					break;
				case 'P':
					// Pairs take two words each, so a count of 3 reads 6 addresses.
					for (int k = 0; k < 2 * count; k++) {
						operand('a');
					}
					break;
				default:
					operand(*c);
					break;
			}
		}
		out += text + "\n";
		// Advances by the measured size and not by pos, so the next instruction starts where
		// get_instruction_size puts it.
		ip += length;
	}
	return out;
}

static void _dump_script(const ZVScript *p_script, String &r_out) {
	r_out += "script " + _script_text(p_script) + (p_script->is_tool() ? " tool" : "") + (p_script->is_valid() ? "" : " (invalid)") + "\n";
	if (p_script->get_native().is_valid()) {
		r_out += "  extends native " + String(p_script->get_native()->get_name()) + "\n";
	} else if (p_script->get_base()) {
		r_out += "  extends " + _script_text(p_script->get_base()) + "\n";
	}
	Set<StringName> own;
	// get_members is not a const method, hence the cast. The set it fills decides which entries of
	// the full member table are marked as inherited.
	const_cast<ZVScript *>(p_script)->get_members(&own);
	for (const auto &E : p_script->get_member_indices()) {
		const ZVScript::MemberInfo &m = E.value();
		String text = "  member " + itos(m.index) + " " + String(E.key()) + ": " + _type_text(m.data_type);
		if (!own.has(E.key())) {
			text += " inherited";
		}
		if (m.setter != StringName() || m.getter != StringName()) {
			text += " setget " + String(m.setter) + "," + String(m.getter);
		}
		if (m.rpc_mode) {
			text += " rpc=" + itos(m.rpc_mode);
		}
		// Null for inherited members, whose property details are kept by the class that declares
		// them; their line then ends without a property part.
		const PropertyInfo *p = p_script->get_member_info().getptr(E.key());
		if (p) {
			text += " property(" + Variant::get_type_name(p->type) + (p->class_name != StringName() ? " " + String(p->class_name) : String()) +
					" hint=" + itos(p->hint) + " usage=" + itos(p->usage) + ")";
		}
		r_out += text + "\n";
	}
	for (const auto &E : p_script->get_constants_map()) {
		const Variant &v = E.value();
		// Yields null for values that are not objects and for objects already freed, which then
		// print as plain values. Scripts print by name only, so an inner class held as a constant
		// is not expanded here; its full dump comes from the recursion below.
		const Script *s = Object::cast_to<Script>(v.get_validated_object());
		r_out += "  const " + String(E.key()) + " = " + (s ? "script " + _script_text(s) : ZVScriptTreeDump::value_text(v)) + "\n";
	}
	for (const auto &E : p_script->get_signals()) {
		String text = "  signal " + String(E.key()) + "(";
		for (int i = 0; i < E.value().size(); i++) {
			text += (i ? ", " : "") + String(E.value()[i]);
		}
		r_out += text + ")\n";
	}
	for (const auto &E : p_script->get_member_functions()) {
		// The text ends in a line break, and splitting without empty pieces avoids a blank
		// indented line after each function.
		const String f = ZVScriptCodeDump::dump_function(E.value());
		// Indented under its script.
		const Vector<String> lines = f.split("\n", false);
		for (int i = 0; i < lines.size(); i++) {
			r_out += "  " + lines[i] + "\n";
		}
	}
	for (const auto &E : p_script->get_subclasses()) {
		// Inner classes are not indented under their parent; the dotted name in their heading
		// shows the nesting.
		_dump_script(E.value().ptr(), r_out);
	}
}

// A null script gives an empty string.
String ZVScriptCodeDump::dump(const ZVScript *p_script) {
	String out;
	if (p_script) {
		_dump_script(p_script, out);
	}
	return out;
}
