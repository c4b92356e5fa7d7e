// The tree printer. Shared subtrees (the matched value in a rewritten match)
// print at each place they are used, as the compiler will see them.
#include "modules/zvscript/zvscript_tree_dump.h"

#include <cstdio>

// Turns a parse tree into indented text with one recursive walk. `Dumper::node` switches on the
// node's type and either writes a line itself or hands over to a helper for classes, functions,
// blocks or control flow; those helpers call `node` again one or two levels deeper. The text
// gathers in a single `out` string, appended to through `line`, so the order of calls is the order
// of the output. Constants take their text from `value_text`, which recurses by itself into arrays
// and dictionaries. `dump` uses a fresh `Dumper` for each call, so nothing carries over from one
// tree to the next.
typedef ZVScriptParser P;

namespace {

class Dumper {
	// Only ever appended to, and complete when the outermost `node` call returns; `result` before
	// that would give a partial dump.
	String out;

	void line(int p_indent, const String &p_text) {
		for (int i = 0; i < p_indent; i++) {
			out += "  ";
		}
		out += p_text;
		out += "\n";
	}

	// Fuller than DataType::to_string, which gives the texts of messages.
	static String type_text(const P::DataType &p_type) {
		// Tested before `kind`, because an untyped declaration has no kind worth printing.
		if (!p_type.has_type) {
			return "var";
		}
		switch (p_type.kind) {
			case P::DataType::BUILTIN:
				// A NIL builtin reads "null" here; `function` prints the same type as "void" when
				// it is a return type.
				return p_type.builtin_type == Variant::NIL ? String("null") : Variant::get_type_name(p_type.builtin_type);
			case P::DataType::NATIVE:
				return p_type.is_meta_type ? "native class " + String(p_type.native_type) : String(p_type.native_type);
			case P::DataType::CLASS:
				// A class without a name, or a missing class pointer, prints as "self", so the
				// text is never blank.
				return p_type.class_type && p_type.class_type->name != StringName() ? String(p_type.class_type->name) : String("self");
			case P::DataType::SCRIPT:
			case P::DataType::ZVSCRIPT:
				return String(p_type.kind == P::DataType::SCRIPT ? "script " : "zvscript ") + String(p_type.native_type);
			case P::DataType::UNRESOLVED:
				return "<unresolved " + String(p_type.native_type) + ">";
		}
		// The switch has no default, so a kind without a case of its own ends here and shows up in
		// the dump instead of failing.
		return "<error>";
	}

	// Starts with a space so that callers can append it straight to a finished piece of text.
	static String at(const P::Node *p_node) { return " @" + itos(p_node->line); }

	// Statements sit one level below the label. `p_block` is read unchecked: callers whose block
	// is optional test it first, as `control_flow` does.
	void block(const P::BlockNode *p_block, int p_indent, const String &p_label = "block") {
		line(p_indent, p_label);
		for (int i = 0; i < p_block->statements.size(); i++) {
			node(p_block->statements[i], p_indent + 1);
		}
	}

	void member(const P::ClassNode::Member &p_member, int p_indent) {
		String text = "var " + String(p_member.identifier);
		if (p_member.data_type.has_type) {
			text += ": " + type_text(p_member.data_type);
		}
		text += " @" + itos(p_member.line);
		if (p_member.onready) {
			text += " onready";
		}
		if (p_member.rpc_mode != P::RPC_MODE_DISABLED) {
			text += String(" rpc=") + P::get_rpc_mode_name(p_member.rpc_mode);
		}
		// The export's own type tells whether there is one: NIL means the member is not exported.
		if (p_member._export.type != Variant::NIL) {
			const PropertyInfo &e = p_member._export;
			text += " export(" + Variant::get_type_name(e.type) + " hint=" + itos(e.hint) + " \"" + e.hint_string.c_escape() + "\" usage=" +
					itos(e.usage) + ")";
		}
		// One accessor is enough to print both sides: with only a setter `set_hp` the text ends in
		// `setget set_hp,` and nothing after the comma.
		if (p_member.setter != StringName() || p_member.getter != StringName()) {
			text += " setget " + String(p_member.setter) + "," + String(p_member.getter);
		}
		line(p_indent, text);
		if (p_member.expression) {
			node(p_member.expression, p_indent + 1);
		}
	}

	// Writes the signature as one line, then the default values, then the body as children. The
	// body is dereferenced without a check, so a function node must have one.
	void function(const P::FunctionNode *p_func, int p_indent) {
		String text = String(p_func->_static ? "static func " : "func ") + String(p_func->name) + "(";
		for (int i = 0; i < p_func->arguments.size(); i++) {
			if (i > 0) {
				text += ", ";
			}
			text += String(p_func->arguments[i]);
			// Types are found by the argument's index, so `argument_types` must be at least as
			// long as `arguments`.
			const P::DataType &t = p_func->argument_types[i];
			// An inferred type is marked by ":=". With a known type, `a` prints as `a := int`; if
			// nothing could be inferred, just `a :=`.
			if (t.infer_type) {
				text += t.has_type ? " := " + type_text(t) : String(" :=");
			} else if (t.has_type) {
				text += ": " + type_text(t);
			}
		}
		text += ")";
		if (p_func->return_type.has_type) {
			text += " -> " + (p_func->return_type.kind == P::DataType::BUILTIN && p_func->return_type.builtin_type == Variant::NIL ? String("void") : type_text(p_func->return_type));
		}
		text += at(p_func);
		if (p_func->rpc_mode != P::RPC_MODE_DISABLED) {
			text += String(" rpc=") + P::get_rpc_mode_name(p_func->rpc_mode);
		}
		if (p_func->has_yield) {
			text += " yields";
		}
		line(p_indent, text);
		// Defaults print in stored order without the argument's name. Each gets its own "default"
		// line, so an expression of several lines cannot run into the next one.
		for (int i = 0; i < p_func->default_values.size(); i++) {
			line(p_indent + 1, "default");
			node(p_func->default_values[i], p_indent + 2);
		}
		block(p_func->body, p_indent + 1);
	}

	// Prints header, signals, constants, variables, blocks, functions and then inner classes, in
	// that fixed order. Inner classes come back through this method one level deeper.
	void klass(const P::ClassNode *p_class, int p_indent) {
		String text = "class " + (p_class->owner ? String(p_class->name) : String("<main>")) + at(p_class);
		if (p_class->tool) {
			text += " tool";
		}
		line(p_indent, text);
		const int in = p_indent + 1;
		// The outermost class is headed `<main>`, so its declared name would be lost without this
		// line.
		if (!p_class->owner && p_class->classname_used) {
			line(in, "class_name " + String(p_class->name) + (p_class->icon_path.empty() ? String() : " icon \"" + p_class->icon_path.c_escape() + "\""));
		}
		if (p_class->extends_used) {
			String ext = "extends";
			if (!p_class->extends_file.empty()) {
				ext += " \"" + p_class->extends_file.c_escape() + "\"";
			}
			for (int i = 0; i < p_class->extends_class.size(); i++) {
				// The first name follows a space only when no file was given; otherwise names are
				// joined by dots. Names A and B give `extends A.B`, while the file "base" with
				// name A gives `extends "base".A`.
				ext += (i == 0 && p_class->extends_file.empty() ? " " : ".") + String(p_class->extends_class[i]);
			}
			line(in, ext);
		}
		for (int i = 0; i < p_class->_signals.size(); i++) {
			const P::ClassNode::Signal &s = p_class->_signals[i];
			String sig = "signal " + String(s.name) + "(";
			for (int j = 0; j < s.arguments.size(); j++) {
				sig += (j ? ", " : "") + String(s.arguments[j]);
			}
			line(in, sig + ") @" + itos(s.line));
		}
		for (const auto &e : p_class->constant_expressions) {
			String c = "const " + String(e.key());
			if (e.value().type.has_type) {
				c += ": " + type_text(e.value().type);
			}
			// The line number is that of the constant's expression, which must therefore be set.
			line(in, c + at(e.value().expression));
			node(e.value().expression, in + 1);
		}
		for (int i = 0; i < p_class->variables.size(); i++) {
			member(p_class->variables[i], in);
		}
		// `initializer` and `ready` must both exist, even if empty; an empty one is left out of
		// the dump.
		if (!p_class->initializer->statements.empty()) {
			block(p_class->initializer, in, "initializer");
		}
		if (!p_class->ready->statements.empty()) {
			block(p_class->ready, in, "ready");
		}
		for (int i = 0; i < p_class->static_functions.size(); i++) {
			function(p_class->static_functions[i], in);
		}
		for (int i = 0; i < p_class->functions.size(); i++) {
			function(p_class->functions[i], in);
		}
		for (int i = 0; i < p_class->subclasses.size(); i++) {
			klass(p_class->subclasses[i], in);
		}
	}

	void control_flow(const P::ControlFlowNode *p_cf, int p_indent) {
		// Indexed directly by `cf_type`, so the names must stay in the order of that enumeration,
		// and a new kind needs its name at the same position.
		static const char *const names[] = { "if", "for", "while", "break", "continue", "return", "match" };
		line(p_indent, String(names[p_cf->cf_type]) + at(p_cf));
		const int in = p_indent + 1;
		// A match keeps its parts in its own node, so it is printed from the compiled branches and
		// returns before the general arguments and bodies below.
		if (p_cf->cf_type == P::ControlFlowNode::CF_MATCH) {
			line(in, "value");
			node(p_cf->match->val_to_match, in + 1);
			for (int i = 0; i < p_cf->match->compiled_pattern_branches.size(); i++) {
				const P::MatchNode::CompiledPatternBranch &b = p_cf->match->compiled_pattern_branches[i];
				line(in, "branch");
				node(b.compiled_pattern, in + 1);
				block(b.body, in + 1);
			}
			return;
		}
		for (int i = 0; i < p_cf->arguments.size(); i++) {
			node(p_cf->arguments[i], in);
		}
		// Both bodies are optional: a plain `return` or `break` has neither, and an `if` may lack
		// the else.
		if (p_cf->body) {
			block(p_cf->body, in);
		}
		if (p_cf->body_else) {
			block(p_cf->body_else, in, "else");
		}
	}

public:
	// Entry point of the recursion. `p_node` must not be null, and its `type` must match its real
	// class, since the casts below are unchecked.
	void node(const P::Node *p_node, int p_indent) {
		switch (p_node->type) {
			case P::Node::TYPE_CLASS:
				klass(static_cast<const P::ClassNode *>(p_node), p_indent);
				break;
			case P::Node::TYPE_FUNCTION:
				function(static_cast<const P::FunctionNode *>(p_node), p_indent);
				break;
			case P::Node::TYPE_BUILT_IN_FUNCTION:
				line(p_indent, String("built_in_func ") + ZVScriptFunctions::get_func_name(static_cast<const P::BuiltInFunctionNode *>(p_node)->function));
				break;
			case P::Node::TYPE_BLOCK:
				block(static_cast<const P::BlockNode *>(p_node), p_indent);
				break;
			case P::Node::TYPE_IDENTIFIER:
				line(p_indent, "identifier " + String(static_cast<const P::IdentifierNode *>(p_node)->name));
				break;
			case P::Node::TYPE_TYPE:
				line(p_indent, "type " + Variant::get_type_name(static_cast<const P::TypeNode *>(p_node)->vtype));
				break;
			case P::Node::TYPE_CONSTANT:
				line(p_indent, "constant " + ZVScriptTreeDump::value_text(static_cast<const P::ConstantNode *>(p_node)->value));
				break;
			case P::Node::TYPE_ARRAY: {
				const P::ArrayNode *an = static_cast<const P::ArrayNode *>(p_node);
				line(p_indent, "array");
				for (int i = 0; i < an->elements.size(); i++) {
					node(an->elements[i], p_indent + 1);
				}
			} break;
			case P::Node::TYPE_DICTIONARY: {
				const P::DictionaryNode *dn = static_cast<const P::DictionaryNode *>(p_node);
				line(p_indent, "dictionary");
				for (int i = 0; i < dn->elements.size(); i++) {
					// The extra level keeps a key and its value together: both stand two levels
					// below "dictionary", key first.
					line(p_indent + 1, "pair");
					node(dn->elements[i].key, p_indent + 2);
					node(dn->elements[i].value, p_indent + 2);
				}
			} break;
			case P::Node::TYPE_SELF:
				line(p_indent, "self");
				break;
			case P::Node::TYPE_OPERATOR: {
				const P::OperatorNode *on = static_cast<const P::OperatorNode *>(p_node);
				line(p_indent, String("operator ") + P::get_operator_name(on->op));
				for (int i = 0; i < on->arguments.size(); i++) {
					node(on->arguments[i], p_indent + 1);
				}
			} break;
			case P::Node::TYPE_CONTROL_FLOW:
				control_flow(static_cast<const P::ControlFlowNode *>(p_node), p_indent);
				break;
			case P::Node::TYPE_LOCAL_VAR: {
				const P::LocalVarNode *lv = static_cast<const P::LocalVarNode *>(p_node);
				// Name, type and line only; nothing below the declaration is visited from here.
				line(p_indent, "local_var " + String(lv->name) + (lv->datatype.has_type ? ": " + type_text(lv->datatype) : String()) + at(lv));
			} break;
			case P::Node::TYPE_CAST: {
				const P::CastNode *cn = static_cast<const P::CastNode *>(p_node);
				line(p_indent, "cast " + type_text(cn->cast_type));
				node(cn->source_node, p_indent + 1);
			} break;
			case P::Node::TYPE_ASSERT:
				line(p_indent, "assert" + at(p_node));
				node(static_cast<const P::AssertNode *>(p_node)->condition, p_indent + 1);
				break;
			case P::Node::TYPE_BREAKPOINT:
				line(p_indent, "breakpoint" + at(p_node));
				break;
			case P::Node::TYPE_NEWLINE:
				line(p_indent, "newline " + itos(p_node->line));
				break;
			// A node type without a case prints its name alone, and its children do not appear.
			default:
				line(p_indent, P::get_node_type_name(p_node->type));
				break;
		}
	}

	const String &result() const { return out; }
};

} // namespace

// The type comes first so that values with the same text stay apart: the int 1 and the string "1"
// give `int 1` and `String "1"`.
String ZVScriptTreeDump::value_text(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			return "null";
		case Variant::BOOL:
			return bool(p_value) ? "bool true" : "bool false";
		case Variant::REAL: {
			char buf[64];
			// Seventeen significant digits tell any two different doubles apart: 0.1 prints as
			// 0.10000000000000001. Sign, digits, point and exponent fit well within the 64 bytes.
			snprintf(buf, sizeof(buf), "%.17g", double(p_value));
			return String("float ") + buf;
		}
		case Variant::STRING:
			return "String \"" + String(p_value).c_escape() + "\"";
		case Variant::NODE_PATH:
			return "NodePath \"" + String(p_value).c_escape() + "\"";
		case Variant::OBJECT: {
			// Objects show their class, not an address or id, which would change from run to run.
			Object *obj = p_value;
			return "Object " + (obj ? obj->get_class() : String("null"));
		}
		case Variant::ARRAY: {
			// Elements in full, so a folded container shows every digit too.
			const Array arr = p_value;
			String text = "Array [";
			for (int i = 0; i < arr.size(); i++) {
				text += (i ? ", " : "") + value_text(arr[i]);
			}
			return text + "]";
		}
		case Variant::DICTIONARY: {
			const Dictionary dict = p_value;
			String text = "Dictionary {";
			bool first = true;
			// `next` takes the previous key and gives the following one, starting from null and
			// ending with null. There is no index, so `first` decides about the comma.
			for (const Variant *k = dict.next(nullptr); k; k = dict.next(k)) {
				text += (first ? "" : ", ") + value_text(*k) + ": " + value_text(dict[*k]);
				first = false;
			}
			return text + "}";
		}
		default:
			return Variant::get_type_name(p_value.get_type()) + " " + String(p_value).c_escape();
	}
}

String ZVScriptTreeDump::dump(const ZVScriptParser::Node *p_root) {
	// A missing tree gives an empty string; `node` itself must not be given null.
	if (!p_root) {
		return String();
	}
	Dumper d;
	d.node(p_root, 0);
	return d.result();
}
