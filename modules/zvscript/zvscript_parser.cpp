// The parser's core (node allocation, errors, indentation) and the class body:
// extends, class_name, tool, inner classes, functions, signals, members with
// their export hints, constants and enumerations.
#include "modules/zvscript/zvscript_parser.h"

#include "core/print_string.h"
#include "modules/zvscript/zvscript_class_db_host.h"
#include "modules/zvscript/zvscript_tokenizer_buffer.h"
#include "modules/zvscript/zvscript_tokenizer_text.h"

// Turns tokens, read from source text or from a bytecode buffer, into a tree of nodes under one
// main ClassNode. parse and parse_bytecode reset the state, lend a local tokenizer to _parse and
// take it back afterwards. _parse_class reads one declaration per turn and hands it to the
// matching method, while a stack of indentation levels decides where a body ends. Modifiers such
// as export, onready and the RPC keywords wait in parser fields until the var or func that uses
// them. The first error is kept and ends the parse; the checks run only on a tree without one.
typedef ZVScriptTokenizer T;

// The tables here are expanded from macro lists, and the getters below index them directly with
// the enum value. The position in the list is therefore the key: an entry out of step with its
// enum would give every later value the wrong text.
static const char *const node_type_names[] = {
#define ZAVEL_ZVSCRIPT_NODE_NAME(m_name, m_text) m_text,
	ZAVEL_ZVSCRIPT_NODE_TYPES(ZAVEL_ZVSCRIPT_NODE_NAME)
#undef ZAVEL_ZVSCRIPT_NODE_NAME
};

static const char *const operator_names[] = {
#define ZAVEL_ZVSCRIPT_OP_NAME(m_name, m_text, m_vop) m_text,
	ZAVEL_ZVSCRIPT_OPERATORS(ZAVEL_ZVSCRIPT_OP_NAME)
#undef ZAVEL_ZVSCRIPT_OP_NAME
};

// Built from the same list as operator_names, through its third column, so one index gives both
// the text of an operator and the Variant operator that carries it out.
static const Variant::Operator variant_operators[] = {
#define ZAVEL_ZVSCRIPT_OP_VOP(m_name, m_text, m_vop) Variant::m_vop,
	ZAVEL_ZVSCRIPT_OPERATORS(ZAVEL_ZVSCRIPT_OP_VOP)
#undef ZAVEL_ZVSCRIPT_OP_VOP
};

static const char *const rpc_mode_names[] = {
#define ZAVEL_ZVSCRIPT_RPC_NAME(m_name, m_text) m_text,
	ZAVEL_ZVSCRIPT_RPC_MODES(ZAVEL_ZVSCRIPT_RPC_NAME)
#undef ZAVEL_ZVSCRIPT_RPC_NAME
};

// The bound comes from the size of the table, so it follows the list when entries are added. A
// value outside it reports an error and gives a placeholder text; the two name getters below do
// the same.
const char *ZVScriptParser::get_node_type_name(Node::Type p_type) {
	ERR_FAIL_INDEX_V(int(p_type), int(sizeof(node_type_names) / sizeof(node_type_names[0])), "<error>");
	return node_type_names[p_type];
}

const char *ZVScriptParser::get_operator_name(OperatorNode::Operator p_op) {
	ERR_FAIL_INDEX_V(int(p_op), int(sizeof(operator_names) / sizeof(operator_names[0])), "<error>");
	return operator_names[p_op];
}

const char *ZVScriptParser::get_rpc_mode_name(RPCMode p_mode) {
	ERR_FAIL_INDEX_V(int(p_mode), int(sizeof(rpc_mode_names) / sizeof(rpc_mode_names[0])), "<error>");
	return rpc_mode_names[p_mode];
}

// A value outside the table gives OP_MAX, which callers can tell from a real operator.
Variant::Operator ZVScriptParser::get_variant_operator(OperatorNode::Operator p_op) {
	ERR_FAIL_INDEX_V(int(p_op), int(sizeof(variant_operators) / sizeof(variant_operators[0])), Variant::OP_MAX);
	return variant_operators[p_op];
}

// Puts the node at the front of the chain that clear walks, and stamps it with the position of the
// current token. After nodes A, B and C the chain reads C, B, A while head stays on A. Since
// is_tool_script takes head for the main class, that class must be the first node made. A node
// allocated after its token has been consumed gets a later position, which is why some callers set
// line again.
void ZVScriptParser::_link_node(Node *p_node) {
	p_node->next = list;
	list = p_node;
	if (!head) {
		head = p_node;
	}
	p_node->line = tokenizer->get_token_line();
	p_node->column = tokenizer->get_token_column();
}

void ZVScriptParser::_set_error(const String &p_error, int p_line, int p_column) {
	// Thanks to this a caller may report a general message after a callee has failed: when
	// _enter_indent_block has already set its "':' expected" error, the "Indented block expected."
	// of its caller is dropped.
	if (error_set) {
		return; // the first error wins
	}
	error = p_error;
	// A negative line or column stands for the current token's, each decided on its own. That
	// reads the tokenizer, so errors can only be set this way while a parse is running.
	error_line = p_line < 0 ? tokenizer->get_token_line() : p_line;
	error_column = p_column < 0 ? tokenizer->get_token_column() : p_column;
	error_set = true;
}

bool ZVScriptParser::_enter_nesting() {
	nesting++;
	// Turns runaway recursion into an ordinary parse error before the native stack runs out.
	// Exactly MAX_NESTING levels are still accepted; the next one is refused.
	if (nesting > MAX_NESTING) {
		_set_error("Nesting is too deep (more than " + itos(MAX_NESTING) + " levels).");
		return false;
	}
	return true;
}

bool ZVScriptParser::_deepen(Node *p_parent, const Node *p_child) {
	// A parent's depth is one more than that of its deepest child: children of depth 3 and 2 make
	// it 4, in whichever order they are added. Only an increase is tested against the limit. A
	// tree can be deep without deep recursion in the parser, so this limit is separate from the
	// nesting one and protects later recursive walks such as _literal_value.
	if (p_child->depth + 1 > p_parent->depth) {
		p_parent->depth = p_child->depth + 1;
		if (p_parent->depth > MAX_TREE_DEPTH) {
			_set_error("Expression is too complex (more than " + itos(MAX_TREE_DEPTH) + " levels).");
			return false;
		}
	}
	return true;
}

// A statement ends at ';' (consumed), a line break or the end of the text.
bool ZVScriptParser::_end_statement() {
	if (tokenizer->get_token() == T::TK_SEMICOLON) {
		tokenizer->advance();
		return true;
	}
	// The line break is left in place, because _parse_newline must still see it to compare the
	// indentation of the next line.
	return tokenizer->get_token() == T::TK_NEWLINE || tokenizer->get_token() == T::TK_EOF;
}

// At a TK_NEWLINE: consumes it and compares the next line's indentation with
// the current level. False when the current body ends here (or on an error).
// Blank and comment lines never count.
bool ZVScriptParser::_parse_newline() {
	// With another line break or the end of the text next, there is no line to measure, so the
	// level stays as it is and the break is just consumed.
	if (tokenizer->get_token(1) != T::TK_EOF && tokenizer->get_token(1) != T::TK_NEWLINE) {
		const int indent = tokenizer->get_token_line_indent();
		int current = indent_level[indent_level.size() - 1];
		// Deeper levels are opened only by _enter_indent_block, after a ':'. A deeper line met
		// here has no header of its own.
		if (indent > current) {
			_set_error("Unexpected indent.");
			return false;
		}
		if (indent < current) {
			// Drops levels until one is no deeper than the new line. With levels 0, 4, 8 an
			// indentation of 4 drops the 8 and matches; an indentation of 2 drops 8 and 4, arrives
			// at 0 and is reported below as matching no outer level.
			while (indent < current) {
				// The bottom level is never popped, so the top of the stack can be read without
				// testing for an empty one.
				if (indent_level.size() == 1) {
					_set_error("Invalid indent. BUG?");
					return false;
				}
				indent_level.resize(indent_level.size() - 1);
				current = indent_level[indent_level.size() - 1];
			}
			if (indent > current) {
				_set_error("Unindent does not match any outer indentation level.");
				return false;
			}
			// The break is consumed although the body ends. Several levels may have gone at once,
			// and the enclosing bodies notice that by comparing the level they started with to the
			// new top, not through this return value.
			tokenizer->advance();
			return false;
		}
	}
	tokenizer->advance();
	return true;
}

// After a header: ':' then either the rest of the line (r_one_line) or an
// indented block, whose level is pushed. False when neither follows; the
// caller reports what it expected.
bool ZVScriptParser::_enter_indent_block(BlockNode *p_block, bool &r_one_line) {
	r_one_line = false;
	if (tokenizer->get_token() != T::TK_COLON) {
		// The error is placed at the previous token, the end of the header, because the current
		// token may already be on another line.
		_set_error("':' expected at end of line.", tokenizer->get_token_line(-1), tokenizer->get_token_column(-1));
		return false;
	}
	tokenizer->advance();
	if (tokenizer->get_token() == T::TK_EOF) {
		return false;
	}
	if (tokenizer->get_token() != T::TK_NEWLINE) {
		r_one_line = true;
		return true;
	}
	// Skips blank lines until a line break is followed by real text. Returning false sets no error
	// here, so the caller's message is the one that is kept.
	while (true) {
		if (tokenizer->get_token() != T::TK_NEWLINE || tokenizer->get_token(1) == T::TK_EOF) {
			return false;
		}
		if (tokenizer->get_token(1) != T::TK_NEWLINE) {
			const int indent = tokenizer->get_token_line_indent();
			// The body must be deeper than the line that opened it; an equal indentation means
			// that the block is empty.
			if (indent <= indent_level[indent_level.size() - 1]) {
				return false;
			}
			indent_level.push_back(indent);
			if (p_block) {
				// The first statement gets its line marker like every later one.
				NewLineNode *nl = alloc_node<NewLineNode>();
				p_block->statements.push_back(nl);
			}
			// Leaves the first token of the body current and its level on top of the stack.
			// _parse_newline takes the level off again when a shallower line arrives.
			tokenizer->advance();
			return true;
		}
		// Skipped blank lines get markers as well. Class bodies pass no block, so they collect
		// none.
		if (p_block) {
			NewLineNode *nl = alloc_node<NewLineNode>();
			p_block->statements.push_back(nl);
		}
		tokenizer->advance();
	}
}

// type := built-in type | 'void' (return types only) | Name ('.' Name)*
bool ZVScriptParser::_parse_type(DataType &r_type, bool p_can_be_void) {
	// Sets no error when it fails: each caller knows whether an argument, a member or a return
	// type was expected. On success the token after the type is current and has_type is set, which
	// separates a written `void` from no type at all.
	r_type = DataType();
	switch (tokenizer->get_token()) {
		case T::TK_KW_VOID:
			if (!p_can_be_void) {
				return false;
			}
			r_type.kind = DataType::BUILTIN;
			r_type.builtin_type = Variant::NIL;
			break;
		case T::TK_BUILT_IN_TYPE:
			r_type.builtin_type = tokenizer->get_token_type();
			// `Object` arrives as a built-in type word but is treated as an engine class, like
			// other class names.
			if (r_type.builtin_type == Variant::OBJECT) {
				r_type.kind = DataType::NATIVE;
				r_type.native_type = "Object";
			} else {
				r_type.kind = DataType::BUILTIN;
			}
			break;
		case T::TK_IDENTIFIER: {
			String name = tokenizer->get_token_identifier();
			bool dotted = false;
			// Two tokens of lookahead make sure that a name follows the period, so a period
			// followed by anything else is left for the caller. `A.B.C` is gathered into a single
			// string.
			while (tokenizer->get_token(1) == T::TK_PERIOD && tokenizer->get_token(2) == T::TK_IDENTIFIER) {
				tokenizer->advance(2);
				name += "." + String(tokenizer->get_token_identifier());
				dotted = true;
			}
			r_type.native_type = name;
			const StringName sname = name;
			// Engine classes have undotted names, and one registered as _Name is also found under
			// Name. Anything else, or any name when there is no host, stays unresolved;
			// native_type then still carries the text for a later lookup.
			if (!dotted && host && (host->class_exists(sname) || host->class_exists("_" + name))) {
				r_type.kind = DataType::NATIVE;
			} else {
				r_type.kind = DataType::UNRESOLVED;
			}
		} break;
		default:
			return false;
	}
	tokenizer->advance();
	r_type.has_type = true;
	return true;
}

// True when p_name may be declared in p_class; reports the clash otherwise.
bool ZVScriptParser::_check_class_name_free(ClassNode *p_class, const StringName &p_name, bool p_for_variable) {
	// Compares with the variables and constants declared so far. Enumerations are covered as well,
	// since _parse_enum stores a named one, or the entries of an unnamed one, as constants.
	for (int i = 0; i < p_class->variables.size(); i++) {
		if (p_class->variables[i].identifier == p_name) {
			const String where = " already exists in this class (at line: " + itos(p_class->variables[i].line) + ").";
			_set_error(p_for_variable ? "Variable '" + String(p_name) + "'" + where : "A variable named '" + String(p_name) + "'" + where);
			return false;
		}
	}
	const ClassNode::Constant *c = p_class->constant_expressions.getptr(p_name);
	if (c) {
		_set_error("Constant '" + String(p_name) + "' already exists in this class (at line: " + itos(c->expression->line) + ").");
		return false;
	}
	return true;
}

void ZVScriptParser::clear() {
	// Frees nodes through the allocation chain and not through the tree. After an error some nodes
	// hang from no parent, and others are listed by two owners, such as parent constructor
	// arguments; the chain holds each node once.
	while (list) {
		Node *n = list;
		list = n->next;
		memdelete(n);
	}
	head = nullptr;
	list = nullptr;
	error_set = false;
	error = String();
	error_line = 0;
	error_column = 0;
	indent_level.clear();
	// The bottom level of 0 must be there before any parse, since the code reads the top of the
	// stack without testing its size.
	indent_level.push_back(0);
	parenthesis = 0;
	nesting = 0;
	pending_newline = -1;
	hidden_local_count = 0;
	declared_count = 0;
	loaded_scripts.clear();
	current_class = nullptr;
	current_function = nullptr;
	current_block = nullptr;
	current_export = PropertyInfo();
	export_pending = false;
	onready_pending = false;
	rpc_mode = RPC_MODE_DISABLED;
	// The options of the previous parse go too, so parse has to set its own after calling clear.
	// self_path is not touched here and is assigned by both entry points.
	validating = false;
	for_completion = false;
	syntax_only = false;
}

static ZVScriptParserHost *default_host = nullptr;

void ZVScriptParser::set_default_host(ZVScriptParserHost *p_host) {
	default_host = p_host;
}

ZVScriptParserHost *ZVScriptParser::get_default_host() {
	// Setting a null default brings the ClassDB host back. The pointer is only borrowed: nothing
	// here frees a host.
	return default_host ? default_host : ZVScriptClassDBHost::get_singleton();
}

ZVScriptParserHost *ZVScriptParser::get_host() const {
	return host ? host : get_default_host();
}

// Answers from the part of the tree read so far: during a parse it turns true only once the `tool`
// word has been passed.
bool ZVScriptParser::is_tool_script() const {
	return head && head->type == Node::TYPE_CLASS && static_cast<const ClassNode *>(head)->tool;
}

Error ZVScriptParser::_parse(const String &p_base_path) {
	base_path = p_base_path;
	ZVScriptParserHost *own_host = host;
	// The default host is filled in for the length of this parse only, and RestoreHost puts the
	// former value back on every way out. A parser without a host of its own thus follows a later
	// change of the default.
	if (!host) {
		host = get_default_host();
	}
	struct RestoreHost {
		ZVScriptParserHost *&slot;
		ZVScriptParserHost *value;
		~RestoreHost() { slot = value; }
	} restore_host{ host, own_host };

	ClassNode *main_class = alloc_node<ClassNode>();
	// Assignments written with member declarations become statements: those of onready members go
	// into ready, the others into initializer. Both blocks must exist before the body is read,
	// because _parse_member appends to them without testing for null.
	main_class->initializer = alloc_node<BlockNode>();
	main_class->initializer->parent_class = main_class;
	main_class->ready = alloc_node<BlockNode>();
	main_class->ready->parent_class = main_class;
	current_class = main_class;

	_parse_class(main_class, false);

	if (tokenizer->get_token() == T::TK_ERROR) {
		// The scanner's message names the real fault, whatever the parser made of it.
		error_set = false;
		_set_error("Parse Error: " + tokenizer->get_token_error());
	}
	// For completion a syntax error still returns OK, so that the caller can use the partial tree.
	// The checks are skipped in either case, since they would work on an incomplete tree.
	if (error_set) {
		return for_completion ? OK : ERR_PARSE_ERROR;
	}
	if (!syntax_only) {
		_run_checks();
	}
	return error_set ? ERR_PARSE_ERROR : OK;
}

Error ZVScriptParser::parse(const String &p_code, const String &p_base_path, bool p_just_validate, const String &p_self_path,
		bool p_for_completion, bool p_syntax_only) {
	// Must come before the options are stored, because it resets them; in the other order
	// validating, for_completion and syntax_only would always be false.
	clear();
	self_path = p_self_path;
	syntax_only = p_syntax_only;
	ZVScriptTokenizerText tt;
	tt.set_code(p_code);
	validating = p_just_validate;
	for_completion = p_for_completion;
	tokenizer = &tt;
	Error ret = _parse(p_base_path);
	// The tokenizer lives on this stack frame, so the pointer may not survive it. The tree may:
	// its nodes stay until the next clear.
	tokenizer = nullptr;
	return ret;
}

// Differs from parse in its tokenizer and in leaving the options as clear set them, so the checks
// run. A buffer that cannot be read returns its error code before any node is made, and no parser
// message is set.
Error ZVScriptParser::parse_bytecode(const Vector<uint8_t> &p_bytecode, const String &p_base_path, const String &p_self_path) {
	clear();
	self_path = p_self_path;
	ZVScriptTokenizerBuffer tb;
	Error err = tb.set_code_buffer(p_bytecode);
	if (err != OK) {
		return err;
	}
	tokenizer = &tb;
	Error ret = _parse(p_base_path);
	tokenizer = nullptr;
	return ret;
}

// ---------------------------------------------------------------------------
// Class body

static ZVScriptParser::RPCMode _rpc_mode_for(ZVScriptTokenizer::Token p_token) {
	// `slave` is another word for puppet and `sync` for remotesync. The disabled mode doubles as
	// the answer for a token that is no RPC keyword, which _parse_export uses as a test.
	switch (p_token) {
		case T::TK_KW_REMOTE:
			return ZVScriptParser::RPC_MODE_REMOTE;
		case T::TK_KW_MASTER:
			return ZVScriptParser::RPC_MODE_MASTER;
		case T::TK_KW_PUPPET:
		case T::TK_KW_SLAVE:
			return ZVScriptParser::RPC_MODE_PUPPET;
		case T::TK_KW_REMOTESYNC:
		case T::TK_KW_SYNC:
			return ZVScriptParser::RPC_MODE_REMOTESYNC;
		case T::TK_KW_MASTERSYNC:
			return ZVScriptParser::RPC_MODE_MASTERSYNC;
		case T::TK_KW_PUPPETSYNC:
			return ZVScriptParser::RPC_MODE_PUPPETSYNC;
		default:
			return ZVScriptParser::RPC_MODE_DISABLED;
	}
}

// class_body := (declaration (';' | NEWLINE))*
void ZVScriptParser::_parse_class(ClassNode *p_class, bool p_one_line) {
	NestingGuard guard(this);
	if (!guard.ok) {
		return;
	}
	// The level this body started with. It is compared on every turn, since a nested body may drop
	// several levels for one line: with 0, 4, 8 a line at 0 read by the innermost class leaves 0
	// on top, and the class that started at 4 then sees 4 > 0 and ends too.
	const int indent = indent_level[indent_level.size() - 1];
	bool first = true;

	while (true) {
		const T::Token token = tokenizer->get_token();
		// Most branches below simply break after calling a method; this test at the top is what
		// stops the loop when that method failed.
		if (error_set) {
			return;
		}
		if (indent > indent_level[indent_level.size() - 1]) {
			p_class->end_line = tokenizer->get_token_line();
			return;
		}
		// A one-line body is the rest of its line: stop at its line break, or
		// when a nested block has consumed lines of its own.
		if (p_one_line && (token == T::TK_NEWLINE || (!first && tokenizer->get_token(-1) == T::TK_NEWLINE))) {
			p_class->end_line = tokenizer->get_token_line();
			return;
		}
		first = false;
		pending_newline = -1; // line markers belong to blocks, never to class bodies

		switch (token) {
			case T::TK_EOF:
				p_class->end_line = tokenizer->get_token_line();
				return;
			case T::TK_ERROR:
				return;
			case T::TK_NEWLINE:
				if (!_parse_newline()) {
					// False means either that the body ended or that the indentation was wrong;
					// only a proper end gets an end line.
					if (!error_set) {
						p_class->end_line = tokenizer->get_token_line();
					}
					return;
				}
				break;
			case T::TK_KW_PASS:
				// An empty class body is written `pass`.
				tokenizer->advance();
				if (!_end_statement()) {
					_set_error("Expected ';' or <NewLine>.");
					return;
				}
				break;
			case T::TK_KW_EXTENDS:
				_parse_extends(p_class);
				if (error_set) {
					return;
				}
				if (!_end_statement()) {
					_set_error("Expected end of statement after extends");
					return;
				}
				break;
			case T::TK_KW_CLASS_NAME:
				_parse_class_name(p_class);
				break;
			case T::TK_KW_TOOL:
				if (p_class->tool) {
					_set_error("tool used more than once");
					return;
				}
				p_class->tool = true;
				tokenizer->advance();
				break;
			case T::TK_KW_CLASS:
				_parse_inner_class(p_class);
				break;
			case T::TK_KW_STATIC:
				tokenizer->advance();
				if (tokenizer->get_token() != T::TK_KW_FUNC) {
					_set_error("Expected 'func'.");
					return;
				}
				_parse_function(p_class, true);
				break;
			case T::TK_KW_FUNC:
				_parse_function(p_class, false);
				break;
			case T::TK_KW_SIGNAL:
				_parse_signal(p_class);
				break;
			case T::TK_KW_EXPORT:
				_parse_export(p_class);
				break;
			case T::TK_KW_ONREADY:
				tokenizer->advance();
				if (tokenizer->get_token() != T::TK_KW_VAR) {
					_set_error("Expected 'var'.");
					return;
				}
				// `var` stays current and is handled by the next turn of the loop. The flag waits
				// until _parse_member takes it.
				onready_pending = true;
				break;
			case T::TK_KW_REMOTE:
			case T::TK_KW_MASTER:
			case T::TK_KW_PUPPET:
			case T::TK_KW_SLAVE:
			case T::TK_KW_SYNC:
			case T::TK_KW_REMOTESYNC:
			case T::TK_KW_MASTERSYNC:
			case T::TK_KW_PUPPETSYNC: {
				const RPCMode mode = _rpc_mode_for(token);
				tokenizer->advance();
				const T::Token next = tokenizer->get_token();
				// After export or onready only a variable makes sense, so `export remote func` is
				// refused, while a plain `remote` may stand before either var or func.
				if (export_pending || onready_pending) {
					if (next != T::TK_KW_VAR) {
						_set_error("Expected 'var'.");
						return;
					}
				} else if (next != T::TK_KW_VAR && next != T::TK_KW_FUNC) {
					_set_error("Expected 'var' or 'func'.");
					return;
				}
				// Held until _parse_member or _parse_function copies it and sets it back to
				// disabled, so it applies to one declaration.
				rpc_mode = mode;
			} break;
			case T::TK_KW_VAR:
				_parse_member(p_class);
				break;
			case T::TK_KW_CONST:
				_parse_constant(p_class);
				break;
			case T::TK_KW_ENUM:
				_parse_enum(p_class);
				break;
			default: {
				String identifier;
				if (token == T::TK_IDENTIFIER) {
					identifier = tokenizer->get_token_identifier();
				}
				_set_error(String("Unexpected token: ") + T::get_token_name(token) + ":" + identifier);
				return;
			}
		}
	}
}

// extends := 'extends' (STRING ('.' NAME)* | NAME ('.' NAME)*)
void ZVScriptParser::_parse_extends(ClassNode *p_class) {
	if (p_class->extends_used) {
		_set_error("'extends' already used for this class.");
		return;
	}
	// Lists the kinds of declaration that may not come first. tool and class_name are not among
	// them, so both may stand above extends.
	if (!p_class->constant_expressions.empty() || !p_class->subclasses.empty() || !p_class->functions.empty() ||
			!p_class->static_functions.empty() || !p_class->variables.empty() || !p_class->_signals.empty()) {
		_set_error("'extends' must be used before anything else.");
		return;
	}
	p_class->extends_used = true;
	tokenizer->advance();

	// Splits the base into a file and a path of names: `extends "a.zv".B.C` gives extends_file
	// "a.zv" and extends_class [B, C], `extends "a.zv"` gives the file alone, and `extends Node`
	// only [Node].
	if (tokenizer->get_token() == T::TK_CONSTANT) {
		const Variant &c = tokenizer->get_token_constant();
		if (c.get_type() != Variant::STRING) {
			_set_error("'extends' constant must be a string.");
			return;
		}
		p_class->extends_file = c;
		tokenizer->advance();
		if (tokenizer->get_token() != T::TK_PERIOD) {
			return;
		}
		tokenizer->advance();
	}

	// Reads at least one name, and one more after each period, so a trailing period is an error.
	while (true) {
		StringName name;
		if (tokenizer->get_token() == T::TK_IDENTIFIER) {
			name = tokenizer->get_token_identifier();
		} else if (tokenizer->get_token() == T::TK_BUILT_IN_TYPE && tokenizer->get_token_type() == Variant::OBJECT) {
			name = "Object"; // a type word, but also the root engine class
		} else {
			_set_error("Invalid 'extends' syntax, expected string constant (path) and/or identifier (parent class).");
			return;
		}
		p_class->extends_class.push_back(name);
		tokenizer->advance();
		if (tokenizer->get_token() != T::TK_PERIOD) {
			return;
		}
		tokenizer->advance();
	}
}

// class_name := 'class_name' NAME [',' STRING]
void ZVScriptParser::_parse_class_name(ClassNode *p_class) {
	// Only the main class has no owner, which is how an inner class is recognised here.
	if (p_class->owner) {
		_set_error("'class_name' is only valid for the main class namespace.");
		return;
	}
	tokenizer->advance();
	if (tokenizer->get_token() != T::TK_IDENTIFIER) {
		_set_error("'class_name' syntax: 'class_name <UniqueName>'");
		return;
	}
	const StringName name = tokenizer->get_token_identifier();
	String path;
	// Finding the name under the script's own path is no clash: a script that is already
	// registered finds itself when it is parsed again. This relies on self_path being written the
	// same way as the host's path.
	if (host && host->get_global_class_path(name, path) && path != self_path) {
		_set_error("Unique global class '" + String(name) + "' already exists at path: " + path);
		return;
	}
	if (host && host->class_exists(name)) {
		_set_error("Class '" + String(name) + "' shadows a native class.");
		return;
	}
	p_class->name = name;
	p_class->classname_used = true;
	tokenizer->advance();

	if (tokenizer->get_token() == T::TK_COMMA) {
		tokenizer->advance();
		if (tokenizer->get_token() != T::TK_CONSTANT || tokenizer->get_token_constant().get_type() != Variant::STRING) {
			_set_error("Optional parameter after 'class_name' must be a string constant file path to an icon.");
			return;
		}
		// The path is stored as written; ZVScriptLanguage::get_global_class_name resolves it
		// against the script's folder.
		p_class->icon_path = tokenizer->get_token_constant();
		tokenizer->advance();
	} else if (tokenizer->get_token() == T::TK_CONSTANT) {
		_set_error("Class icon must be separated by a comma.");
	}
}

// inner_class := 'class' NAME ['extends' ...] ':' class_body
void ZVScriptParser::_parse_inner_class(ClassNode *p_class) {
	tokenizer->advance();
	if (tokenizer->get_token() != T::TK_IDENTIFIER) {
		_set_error("'class' syntax: 'class <Name>:' or 'class <Name> extends <BaseClass>:'");
		return;
	}
	const StringName name = tokenizer->get_token_identifier();
	const String sname = name;

	// Both spellings are tried, because a class registered as _Name is seen by scripts as Name.
	if (host && (host->class_exists(name) || host->class_exists("_" + sname))) {
		_set_error("Class '" + sname + "' shadows a native class.");
		return;
	}
	String global_path;
	if (host && host->get_global_class_path(name, global_path)) {
		_set_error("Can't override name of unique global class '" + sname + "' already exists at path: " + global_path);
		return;
	}
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		if (p_class->subclasses[i]->name == name) {
			_set_error("Another class named '" + sname + "' already exists in this scope (at line " + itos(p_class->subclasses[i]->line) + ").");
			return;
		}
	}
	// Constants are checked in this class and in every class around it, up to the main one, while
	// the names of other inner classes are compared only within the same parent.
	for (ClassNode *outer = p_class; outer; outer = outer->owner) {
		const ClassNode::Constant *c = outer->constant_expressions.getptr(name);
		if (c) {
			_set_error("A constant named '" + sname + "' already exists in the outer class scope (at line" + itos(c->expression->line) + ").");
			return;
		}
	}

	ClassNode *newclass = alloc_node<ClassNode>();
	newclass->initializer = alloc_node<BlockNode>();
	newclass->initializer->parent_class = newclass;
	newclass->ready = alloc_node<BlockNode>();
	newclass->ready->parent_class = newclass;
	newclass->name = name;
	newclass->owner = p_class;
	// Attached before its body is read, so a class whose body fails is still in the partial tree,
	// and its owner chain is complete for the checks made inside it.
	p_class->subclasses.push_back(newclass);
	tokenizer->advance();

	if (tokenizer->get_token() == T::TK_KW_EXTENDS) {
		_parse_extends(newclass);
		if (error_set) {
			return;
		}
	}

	bool one_line;
	if (!_enter_indent_block(nullptr, one_line)) {
		_set_error("Indented block expected.");
		return;
	}
	// current_class follows the nesting: the inner class while its body is read, then the
	// enclosing one again for the declarations after it.
	current_class = newclass;
	_parse_class(newclass, one_line);
	current_class = p_class;
}

// function := ['static'] 'func' NAME '(' [argument (',' argument)*] ')' ['.' '(' args ')'] ['->' type] ':' block
// argument := NAME [':' type | ':='] ['=' expression]
void ZVScriptParser::_parse_function(ClassNode *p_class, bool p_static) {
	tokenizer->advance(); // 'func'
	// A method may take a built-in function's name (a script resource loader defines load):
	// a bare call still reaches the built-in, and self.load() or obj.load() the method.
	if (!tokenizer->is_token_literal(0, true) && tokenizer->get_token() != T::TK_BUILT_IN_FUNC) {
		_set_error("Expected identifier after 'func' (syntax: 'func <identifier>([arguments]):' ).");
		return;
	}
	const StringName name = tokenizer->get_token_literal();
	// Static and ordinary functions share one set of names, and there is no overloading: a second
	// function of the same name is refused whatever its arguments.
	for (const Vector<FunctionNode *> *list_of : { &p_class->functions, &p_class->static_functions }) {
		for (int i = 0; i < list_of->size(); i++) {
			if ((*list_of)[i]->name == name) {
				_set_error("Function '" + String(name) + "' already exists in this class (at line: " + itos((*list_of)[i]->line) + ").");
				return;
			}
		}
	}
	FunctionNode *function = alloc_node<FunctionNode>();
	function->name = name;
	function->_static = p_static;
	// Takes the mode left by an RPC keyword and clears it, so that the next function does not
	// inherit it.
	function->rpc_mode = rpc_mode;
	rpc_mode = RPC_MODE_DISABLED;
	tokenizer->advance();

	if (tokenizer->get_token() != T::TK_PAREN_OPEN) {
		_set_error("Expected '(' after identifier (syntax: 'func <identifier>([arguments]):' ).");
		return;
	}
	tokenizer->advance();

	// Defaults are parsed in the function's own context.
	FunctionNode *outer_function = current_function;
	current_function = function;
	// Puts the outer function back on every return, including the many error exits below. It takes
	// effect at the end of this method, so the function stays current for its body as well.
	struct Restore {
		FunctionNode *&slot;
		FunctionNode *value;
		~Restore() { slot = value; }
	} restore{ current_function, outer_function };

	if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
		bool defaulting = false;
		parenthesis++;
		while (true) {
			if (tokenizer->get_token() == T::TK_NEWLINE) {
				tokenizer->advance();
				continue;
			}
			if (!tokenizer->is_token_literal(0, true)) {
				_set_error("Expected identifier for argument.");
				return;
			}
			const StringName argname = tokenizer->get_token_literal();
			function->arguments.push_back(argname);
			DataType argtype;
			tokenizer->advance();

			if (tokenizer->get_token() == T::TK_COLON) {
				// `:=` comes as two tokens. Only the ':' is consumed here, which leaves '='
				// current for the default value branch below.
				if (tokenizer->get_token(1) == T::TK_OP_ASSIGN) {
					argtype.infer_type = true;
					tokenizer->advance();
				} else {
					tokenizer->advance();
					if (!_parse_type(argtype)) {
						_set_error("Expected type for argument.");
						return;
					}
				}
			}
			// Pushed for untyped arguments too, so argument_types[i] always belongs to
			// arguments[i].
			function->argument_types.push_back(argtype);

			if (tokenizer->get_token() == T::TK_OP_ASSIGN) {
				// Once an argument has a default, all later ones need one, so the defaults belong
				// to the last arguments. For `f(a, b = 1, c = 2)` there are 3 arguments and 2
				// defaults, and default_values[0] belongs to argument 3 - 2 + 0 = 1, which is b.
				defaulting = true;
				tokenizer->advance();
				IdentifierNode *id = alloc_node<IdentifierNode>();
				id->name = argname;
				Node *def = _parse_and_reduce_expression(p_class, p_static, true);
				if (!def) {
					return;
				}
				// The default is kept as a whole assignment to the argument, not as a bare value.
				OperatorNode *on = _make_operator(OperatorNode::OP_ASSIGN, id, def);
				if (!on) {
					return;
				}
				function->default_values.push_back(on);
			} else if (defaulting) {
				_set_error("Default parameter expected.");
				return;
			}

			while (tokenizer->get_token() == T::TK_NEWLINE) {
				tokenizer->advance();
			}
			// After a comma the loop demands another name, so a trailing comma before ')' is an
			// error here, unlike in a signal.
			if (tokenizer->get_token() == T::TK_COMMA) {
				tokenizer->advance();
				continue;
			}
			if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
				break;
			}
			_set_error("Expected ',' or ')'.");
			return;
		}
		parenthesis--;
	}
	tokenizer->advance(); // ')'

	BlockNode *block = alloc_node<BlockNode>();
	block->parent_class = p_class;
	function->body = block;

	if (name == "_init") {
		if (p_static) {
			_set_error("Constructor cannot be static.");
			return;
		}
		// A constructor in a class with extends begins with a call of the parent constructor, even
		// when none is written. It is added before the block is entered and so precedes all
		// statements of the body. `func _init(a).(a, 1):` gives the call the arguments [_init, a,
		// 1].
		if (p_class->extends_used) {
			OperatorNode *cparent = alloc_node<OperatorNode>();
			cparent->op = OperatorNode::OP_PARENT_CALL;
			block->statements.push_back(cparent);
			IdentifierNode *id = alloc_node<IdentifierNode>();
			id->name = "_init";
			cparent->arguments.push_back(id);

			if (tokenizer->get_token() == T::TK_PERIOD) {
				tokenizer->advance();
				if (tokenizer->get_token() != T::TK_PAREN_OPEN) {
					_set_error("expected '(' for parent constructor arguments.");
					return;
				}
				tokenizer->advance();
				if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
					parenthesis++;
					while (true) {
						Node *arg = _parse_and_reduce_expression(p_class, p_static);
						if (!arg) {
							return;
						}
						cparent->arguments.push_back(arg);
						// The same nodes are listed a second time, without the leading _init name,
						// so the parent arguments can be reached apart from the call.
						function->parent_init_args.push_back(arg);
						if (tokenizer->get_token() == T::TK_COMMA) {
							tokenizer->advance();
							continue;
						}
						if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
							_set_error("Expected ',' or ')'.");
							return;
						}
						break;
					}
					parenthesis--;
				}
				tokenizer->advance();
			}
		} else if (tokenizer->get_token() == T::TK_PERIOD) {
			_set_error("Parent constructor call found for a class without inheritance.");
			return;
		}
	}

	if (tokenizer->get_token() == T::TK_ARROW) {
		tokenizer->advance();
		if (!_parse_type(function->return_type, true)) {
			_set_error("Expected return type for function.");
			return;
		}
	}

	bool one_line;
	if (!_enter_indent_block(block, one_line)) {
		_set_error("Indented block expected.");
		return;
	}

	// Added once the header is complete but before the body is read, so a function with a faulty
	// body is still in the class.
	if (p_static) {
		p_class->static_functions.push_back(function);
	} else {
		p_class->functions.push_back(function);
	}

	current_block = block;
	_parse_block(block, p_static, one_line);
	current_block = nullptr;
	// Known only now, because has_yield depends on what the body contains.
	if (function->has_yield) {
		function->return_type.may_yield = true;
	}
}

// signal := 'signal' NAME ['(' [NAME (',' NAME)*] ')']
void ZVScriptParser::_parse_signal(ClassNode *p_class) {
	tokenizer->advance();
	if (!tokenizer->is_token_literal(0, true)) {
		_set_error("Expected identifier after 'signal'.");
		return;
	}
	ClassNode::Signal sig;
	sig.name = tokenizer->get_token_literal();
	sig.line = tokenizer->get_token_line();
	tokenizer->advance();

	if (tokenizer->get_token() == T::TK_PAREN_OPEN) {
		tokenizer->advance();
		// A closing parenthesis is accepted at the start of every turn, so both `signal s()` and a
		// trailing comma as in `signal s(a,)` are valid.
		while (true) {
			if (tokenizer->get_token() == T::TK_NEWLINE) {
				tokenizer->advance();
				continue;
			}
			if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
				tokenizer->advance();
				break;
			}
			if (!tokenizer->is_token_literal(0, true)) {
				_set_error("Expected identifier in signal argument.");
				return;
			}
			sig.arguments.push_back(tokenizer->get_token_literal());
			tokenizer->advance();
			while (tokenizer->get_token() == T::TK_NEWLINE) {
				tokenizer->advance();
			}
			if (tokenizer->get_token() == T::TK_COMMA) {
				tokenizer->advance();
			} else if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
				_set_error("Expected ',' or ')' after signal parameter identifier.");
				return;
			}
		}
	}
	p_class->_signals.push_back(sig);
	if (!_end_statement()) {
		_set_error("Expected end of statement (signal)");
	}
}

// export := 'export' ['(' hints ')'], then 'var', 'onready' or an RPC keyword
void ZVScriptParser::_parse_export(ClassNode *p_class) {
	tokenizer->advance();
	current_export = PropertyInfo();
	// With no hints in parentheses current_export keeps the type NIL, which tells _parse_member to
	// take the type from the declaration or from the value.
	export_pending = true;
	if (tokenizer->get_token() == T::TK_PAREN_OPEN) {
		tokenizer->advance();
		parenthesis++;
		if (!_parse_export_hints(p_class, false)) {
			current_export = PropertyInfo();
			return;
		}
		parenthesis--;
		if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
			current_export = PropertyInfo();
			_set_error("Expected ')' or ',' after export hint.");
			return;
		}
		tokenizer->advance();
	}
	const T::Token next = tokenizer->get_token();
	// Only looks at the next word and leaves it in place: the class loop dispatches it, and the
	// pending export waits for the var at the end of the chain.
	if (next != T::TK_KW_VAR && next != T::TK_KW_ONREADY && _rpc_mode_for(next) == RPC_MODE_DISABLED) {
		current_export = PropertyInfo();
		_set_error("Expected 'var', 'onready', 'remote', 'master', 'puppet', 'sync', 'remotesync', 'mastersync', 'puppetsync'.");
	}
}

// Reads an optional '-' and a number into r_text; false when there is no number.
static bool _read_number(ZVScriptTokenizer *p_tokenizer, String &r_text) {
	// The minus sign is a token of its own and is consumed even when no number follows; the
	// callers then report an error, so nothing needs to be put back.
	double sign = 1.0;
	if (p_tokenizer->get_token() == T::TK_OP_SUB) {
		sign = -1.0;
		p_tokenizer->advance();
	}
	if (p_tokenizer->get_token() != T::TK_CONSTANT || !p_tokenizer->get_token_constant().is_num()) {
		return false;
	}
	r_text = rtos(sign * double(p_tokenizer->get_token_constant()));
	p_tokenizer->advance();
	return true;
}

static bool _is_identifier(ZVScriptTokenizer *p_tokenizer, const char *p_name) {
	return p_tokenizer->get_token() == T::TK_IDENTIFIER && p_tokenizer->get_token_identifier() == p_name;
}

static bool _is_string(ZVScriptTokenizer *p_tokenizer) {
	return p_tokenizer->get_token() == T::TK_CONSTANT && p_tokenizer->get_token_constant().get_type() == Variant::STRING;
}

// hints := type [',' hint ...]; fills current_export. Stops at the closing ')'.
bool ZVScriptParser::_parse_export_hints(ClassNode *p_class, bool p_as_array_element) {
	// "A", "B", ... up to the closing ')': the names joined by commas, XML-escaped.
	auto parse_names = [this](PropertyHint p_hint, const char *p_item_error, const char *p_separator_error) {
		// Builds the hint string from the quoted names: "Walk", "Run" becomes Walk,Run. The
		// closing parenthesis stays current for the caller, and a comma must be followed by
		// another string.
		current_export.hint = p_hint;
		bool first = true;
		while (true) {
			if (!_is_string(tokenizer)) {
				_set_error(p_item_error);
				return false;
			}
			if (!first) {
				current_export.hint_string += ",";
			}
			first = false;
			current_export.hint_string += String(tokenizer->get_token_constant()).xml_escape();
			tokenizer->advance();
			if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
				return true;
			}
			if (tokenizer->get_token() != T::TK_COMMA) {
				_set_error(p_separator_error);
				return false;
			}
			tokenizer->advance();
		}
	};

	if (tokenizer->get_token() == T::TK_BUILT_IN_TYPE) {
		const Variant::Type type = tokenizer->get_token_type();
		if (type == Variant::OBJECT) {
			_set_error("Can't export raw object type.");
			return false;
		}
		current_export.type = type;
		current_export.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
		tokenizer->advance();

		// Whatever follows a bare type is left alone; _parse_export checks that it is the closing
		// parenthesis.
		if (tokenizer->get_token() != T::TK_COMMA) {
			return !error_set;
		}
		tokenizer->advance();

		switch (type) {
			case Variant::ARRAY: {
				// Element descriptions nest: "type[/hint]:hint text", prefixed per level.
				PropertyInfo outer = current_export;
				// The recursion writes into current_export, so the array's own description is set
				// aside and the field emptied first. For an Array of int with the names "A", "B"
				// the text is the number of the int type, a slash, the number of the enumeration
				// hint, a colon and A,B; without a hint the slash and its number are missing.
				current_export = PropertyInfo();
				if (!_parse_export_hints(p_class, true)) {
					return false;
				}
				String text = itos(current_export.type);
				if (current_export.hint != PROPERTY_HINT_NONE) {
					text += "/" + itos(current_export.hint);
				}
				outer.hint_string = text + ":" + current_export.hint_string;
				current_export = outer;
			} break;
			case Variant::INT:
				if (_is_identifier(tokenizer, "FLAGS")) {
					tokenizer->advance();
					// FLAGS without names leaves a plain int with no hint. The notice is printed
					// once per process, not once per script.
					if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
						static bool notified = false;
						if (!notified) {
							notified = true;
							print_line("This method has been deprecated and will be removed in the future");
						}
						break;
					}
					if (tokenizer->get_token() != T::TK_COMMA) {
						_set_error("Expected ',' in bit flags hint.");
						return false;
					}
					tokenizer->advance();
					if (!parse_names(PROPERTY_HINT_FLAGS, "Expected a string constant in named bit flags hint.", "Expected ')' or ',' in named bit flags hint.")) {
						return false;
					}
					break;
				}
				if (_is_string(tokenizer)) {
					if (!parse_names(PROPERTY_HINT_ENUM, "Expected a string constant in enumeration hint.", "Expected ')' or ',' in enumeration hint.")) {
						return false;
					}
					break;
				}
				// An int that has neither flags nor names accepts the same numeric hints as a
				// float.
				[[fallthrough]];
			case Variant::REAL: {
				if (_is_identifier(tokenizer, "EASE")) {
					current_export.hint = PROPERTY_HINT_EXP_EASING;
					tokenizer->advance();
					if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
						_set_error("Expected ')' in hint.");
						return false;
					}
					break;
				}
				if (_is_identifier(tokenizer, "EXP")) {
					current_export.hint = PROPERTY_HINT_EXP_RANGE;
					tokenizer->advance();
					// EXP may stand alone, and the hint string then stays empty; with a comma it
					// takes the same bounds as a plain range.
					if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
						break;
					}
					if (tokenizer->get_token() != T::TK_COMMA) {
						_set_error("Expected ')' or ',' in exponential range hint.");
						return false;
					}
					tokenizer->advance();
				} else {
					current_export.hint = PROPERTY_HINT_RANGE;
				}

				String number;
				if (!_read_number(tokenizer, number)) {
					_set_error("Expected a range in numeric hint.");
					return false;
				}
				current_export.hint_string = number;
				// A single number is the upper bound with 0 below it, so `export(int, 20)` gives
				// "0,20". Two numbers are lower and upper bound, and a third is the step:
				// `export(int, -10, 10, 2)` gives "-10,10,2".
				if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
					current_export.hint_string = "0," + current_export.hint_string;
					break;
				}
				if (tokenizer->get_token() != T::TK_COMMA) {
					_set_error("Expected ',' or ')' in numeric range hint.");
					return false;
				}
				tokenizer->advance();
				if (!_read_number(tokenizer, number)) {
					_set_error("Expected a number as upper bound in numeric range hint.");
					return false;
				}
				current_export.hint_string += "," + number;
				if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
					break;
				}
				if (tokenizer->get_token() != T::TK_COMMA) {
					_set_error("Expected ',' or ')' in numeric range hint.");
					return false;
				}
				tokenizer->advance();
				if (!_read_number(tokenizer, number)) {
					_set_error("Expected a number as step in numeric range hint.");
					return false;
				}
				current_export.hint_string += "," + number;
			} break;
			case Variant::STRING:
				if (_is_string(tokenizer)) {
					if (!parse_names(PROPERTY_HINT_ENUM, "Expected a string constant in enumeration hint.", "Expected ')' or ',' in enumeration hint.")) {
						return false;
					}
					break;
				}
				if (_is_identifier(tokenizer, "DIR")) {
					tokenizer->advance();
					if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
						current_export.hint = PROPERTY_HINT_DIR;
					} else if (tokenizer->get_token() == T::TK_COMMA) {
						tokenizer->advance();
						if (!_is_identifier(tokenizer, "GLOBAL")) {
							_set_error("Expected 'GLOBAL' after comma in directory hint.");
							return false;
						}
						// The class is read in one pass, so `tool` must stand above the export
						// that uses GLOBAL; either the main class or the class being parsed may
						// carry it.
						if (!is_tool_script() && !p_class->tool) {
							_set_error("Global filesystem hints may only be used in tool scripts.");
							return false;
						}
						current_export.hint = PROPERTY_HINT_GLOBAL_DIR;
						tokenizer->advance();
						if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
							_set_error("Expected ')' in hint.");
							return false;
						}
					} else {
						_set_error("Expected ')' or ',' in hint.");
						return false;
					}
					break;
				}
				if (_is_identifier(tokenizer, "FILE")) {
					current_export.hint = PROPERTY_HINT_FILE;
					tokenizer->advance();
					// The accepted forms are `FILE`, `FILE, "*.png"`, `FILE, GLOBAL` and `FILE,
					// GLOBAL, "*.png"`. The filter goes unchanged into the hint string.
					if (tokenizer->get_token() == T::TK_COMMA) {
						tokenizer->advance();
						if (_is_identifier(tokenizer, "GLOBAL")) {
							if (!is_tool_script() && !p_class->tool) {
								_set_error("Global filesystem hints may only be used in tool scripts.");
								return false;
							}
							current_export.hint = PROPERTY_HINT_GLOBAL_FILE;
							tokenizer->advance();
							if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
								break;
							}
							if (tokenizer->get_token() != T::TK_COMMA) {
								_set_error("Expected ')' or ',' in hint.");
								return false;
							}
							tokenizer->advance();
							if (!_is_string(tokenizer)) {
								_set_error("Expected string constant with filter");
								return false;
							}
						} else if (!_is_string(tokenizer)) {
							_set_error("Expected 'GLOBAL' or string constant with filter");
							return false;
						}
						current_export.hint_string = tokenizer->get_token_constant();
						tokenizer->advance();
					}
					if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
						_set_error("Expected ')' in hint.");
						return false;
					}
					break;
				}
				if (_is_identifier(tokenizer, "MULTILINE")) {
					current_export.hint = PROPERTY_HINT_MULTILINE_TEXT;
					tokenizer->advance();
					if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
						_set_error("Expected ')' in hint.");
						return false;
					}
					break;
				}
				_set_error("Expected a string constant in enumeration hint.");
				return false;
			case Variant::COLOR:
				if (tokenizer->get_token() != T::TK_IDENTIFIER) {
					_set_error("Color type hint expects RGB or RGBA as hints");
					return false;
				}
				if (tokenizer->get_token_identifier() == "RGB") {
					current_export.hint = PROPERTY_HINT_COLOR_NO_ALPHA;
				} else if (tokenizer->get_token_identifier() != "RGBA") {
					_set_error("Color type hint expects RGB or RGBA as hints");
					return false;
				}
				tokenizer->advance();
				break;
			default:
				_set_error("Type '" + Variant::get_type_name(type) + "' can't take hints.");
				return false;
		}
		return !error_set;
	}

	if (tokenizer->get_token() == T::TK_IDENTIFIER && host && host->class_exists(tokenizer->get_token_identifier()) &&
			tokenizer->get_token(1) != T::TK_PERIOD) {
		// An engine class: only resources can be exported.
		const StringName cls = tokenizer->get_token_identifier();
		if (!host->is_resource_class(cls)) {
			_set_error("Export hint not a resource type.");
			return false;
		}
		current_export.type = Variant::OBJECT;
		current_export.hint = PROPERTY_HINT_RESOURCE_TYPE;
		current_export.hint_string = cls;
		current_export.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
		tokenizer->advance();
		return true;
	}

	// The elements of an array can only be described by a built-in type or a resource class, so
	// the enumeration form below is not open to them.
	if (p_as_array_element) {
		_set_error("Expected type for export.");
		return false;
	}

	// A constant expression: an enumeration dictionary, optionally as FLAGS.
	Node *subexpr = _parse_and_reduce_expression(p_class, true, true);
	// The expression must fold to a dictionary, which is what a named enum is stored as.
	if (!subexpr) {
		return false;
	}
	if (subexpr->type != Node::TYPE_CONSTANT) {
		_set_error("Expected a constant expression.");
		return false;
	}
	const Variant &constant = static_cast<ConstantNode *>(subexpr)->value;
	if (constant.get_type() == Variant::NIL) {
		_set_error("Can't export null type.");
		return false;
	}
	if (constant.get_type() != Variant::DICTIONARY) {
		_set_error("Expected type for export.");
		return false;
	}
	bool is_flags = false;
	if (tokenizer->get_token() == T::TK_COMMA) {
		tokenizer->advance();
		if (!_is_identifier(tokenizer, "FLAGS")) {
			_set_error("Expected 'FLAGS' after comma.");
			return false;
		}
		is_flags = true;
		tokenizer->advance();
	}
	current_export.type = Variant::INT;
	current_export.hint = is_flags ? PROPERTY_HINT_FLAGS : PROPERTY_HINT_ENUM;
	current_export.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
	const Dictionary values = constant;
	List<Variant> keys;
	values.get_key_list(&keys);
	bool first = true;
	for (const Variant &key : keys) {
		const Variant value = values[key];
		// Entries whose value is no int are left out, and first is cleared only by an entry that
		// was used, so no stray comma appears. For { A = 0, B = 5 } the text is A:0,B:5, or just
		// A,B as flags.
		if (value.get_type() != Variant::INT) {
			continue;
		}
		if (!first) {
			current_export.hint_string += ",";
		}
		first = false;
		current_export.hint_string += String(key).xml_escape();
		if (!is_flags) {
			current_export.hint_string += ":" + String(value);
		}
	}
	return true;
}

// The value of a literal made only of constants (nested arrays and
// dictionaries included), without folding the tree: the literal itself must
// stay, so that every instance gets containers of its own.
static bool _literal_value(const ZVScriptParser::Node *p_node, Variant &r_value) {
	typedef ZVScriptParser P;
	switch (p_node->type) {
		case P::Node::TYPE_CONSTANT:
			r_value = static_cast<const P::ConstantNode *>(p_node)->value;
			return true;
		case P::Node::TYPE_ARRAY: {
			const P::ArrayNode *an = static_cast<const P::ArrayNode *>(p_node);
			Array arr;
			// One element without a fixed value makes the whole array fail, and r_value is
			// assigned only after the loop, so it never receives half an array.
			for (int i = 0; i < an->elements.size(); i++) {
				Variant v;
				if (!_literal_value(an->elements[i], v)) {
					return false;
				}
				arr.push_back(v);
			}
			r_value = arr;
			return true;
		}
		case P::Node::TYPE_DICTIONARY: {
			const P::DictionaryNode *dn = static_cast<const P::DictionaryNode *>(p_node);
			Dictionary dict;
			for (int i = 0; i < dn->elements.size(); i++) {
				Variant k, v;
				if (!_literal_value(dn->elements[i].key, k) || !_literal_value(dn->elements[i].value, v)) {
					return false;
				}
				dict[k] = v;
			}
			r_value = dict;
			return true;
		}
		case P::Node::TYPE_OPERATOR: {
			// `Array()` and `Dictionary()` stay calls outside constants (each
			// instance builds its own) but still have a value to infer from.
			const P::OperatorNode *op = static_cast<const P::OperatorNode *>(p_node);
			// Accepts only a call whose first argument is a type, that is a constructor. The
			// arguments after it must have fixed values themselves.
			if (op->op != P::OperatorNode::OP_CALL || op->arguments.empty() || op->arguments[0]->type != P::Node::TYPE_TYPE) {
				return false;
			}
			Vector<Variant> args;
			for (int i = 1; i < op->arguments.size(); i++) {
				Variant v;
				if (!_literal_value(op->arguments[i], v)) {
					return false;
				}
				args.push_back(v);
			}
			// The pointers are collected in a second loop because args may move its elements while
			// it grows; pointers taken during the first loop could be left dangling.
			Vector<const Variant *> ptrs;
			for (int i = 0; i < args.size(); i++) {
				ptrs.push_back(&args[i]);
			}
			Variant::CallError ce;
			r_value = Variant::construct(static_cast<const P::TypeNode *>(op->arguments[0])->vtype,
					ptrs.empty() ? nullptr : const_cast<const Variant **>(ptrs.ptr()), ptrs.size(), ce);
			// The constructor may refuse the arguments; then false is returned and r_value must
			// not be used.
			return ce.error == Variant::CallError::CALL_OK;
		}
		default:
			return false;
	}
}

// member := [export] ['onready'] [rpc] 'var' NAME [':' type | ':='] ['=' expression] [setget]
void ZVScriptParser::_parse_member(ClassNode *p_class) {
	// Copies all pending modifiers and clears them at once, before anything can fail, so they
	// apply to this variable alone.
	const bool onready = onready_pending;
	const bool exported = export_pending;
	PropertyInfo property = current_export;
	const bool export_has_hints = property.type != Variant::NIL;
	ClassNode::Member member;
	member.rpc_mode = rpc_mode;
	member.onready = onready;
	onready_pending = false;
	export_pending = false;
	current_export = PropertyInfo();
	rpc_mode = RPC_MODE_DISABLED;

	tokenizer->advance(); // 'var'
	if (!tokenizer->is_token_literal(0, true)) {
		_set_error("Expected identifier for member variable name.");
		return;
	}
	member.identifier = tokenizer->get_token_literal();
	member.line = tokenizer->get_token_line();
	const int member_column = tokenizer->get_token_column();
	member.column = member_column;
	if (!_check_class_name_free(p_class, member.identifier, true)) {
		return;
	}
	tokenizer->advance();

	if (tokenizer->get_token() == T::TK_COLON) {
		if (tokenizer->get_token(1) == T::TK_OP_ASSIGN) {
			tokenizer->advance(); // ':=' leaves the member untyped
		} else {
			tokenizer->advance();
			if (!_parse_type(member.data_type)) {
				_set_error("Expected type for class variable.");
				return;
			}
		}
	}

	// A type given in the export's parentheses takes precedence: the declared type is used only
	// when the hints named none.
	if (exported && !export_has_hints && member.data_type.has_type) {
		// `export var x: T` exports the declared type.
		if (member.data_type.kind == DataType::BUILTIN) {
			property.type = member.data_type.builtin_type;
			property.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
		} else if (member.data_type.kind == DataType::NATIVE && host && host->is_resource_class(member.data_type.native_type)) {
			property.type = Variant::OBJECT;
			property.hint = PROPERTY_HINT_RESOURCE_TYPE;
			property.hint_string = member.data_type.native_type;
			property.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
		} else {
			_set_error("Invalid export type. Only built-in and native resource types can be exported.", member.line, member_column);
			return;
		}
	}

	if (tokenizer->get_token() == T::TK_OP_ASSIGN) {
		tokenizer->advance();
		const int line = tokenizer->get_token_line();
		const int column = tokenizer->get_token_column();
		Node *subexpr = _parse_and_reduce_expression(p_class, false, false);
		if (!subexpr) {
			return;
		}

		// Looks for a call whose target is self and whose name is get_node: in a call node
		// argument 0 is the target and argument 1 the name. Only an expression that is itself this
		// call is caught, and onready members are exempt.
		if (!onready && subexpr->type == Node::TYPE_OPERATOR) {
			const OperatorNode *op = static_cast<const OperatorNode *>(subexpr);
			if (op->op == OperatorNode::OP_CALL && op->arguments.size() >= 2 && op->arguments[0]->type == Node::TYPE_SELF &&
					op->arguments[1]->type == Node::TYPE_IDENTIFIER &&
					static_cast<const IdentifierNode *>(op->arguments[1])->name == "get_node") {
				_set_error("Use 'onready var " + String(member.identifier) + " = get_node(..)' instead", line, column);
				return;
			}
		}

		member.expression = subexpr;
		Variant literal;
		// The default value is recorded only for literals. The tree is left as it is, so the
		// assignment below still builds the value from its own expression.
		const bool is_literal = _literal_value(subexpr, literal);
		if (is_literal) {
			member.default_value = literal;
		}

		// `export var speed = 4.5` gets the float type from its value. This needs a literal,
		// because no other expression has a known value during the parse.
		if (exported && property.type == Variant::NIL) {
			// Type-less export: the type comes from the value.
			if (!is_literal) {
				_set_error("Type-less export needs a constant expression assigned to infer type.");
				return;
			}
			const Variant &value = literal;
			if (value.get_type() == Variant::NIL) {
				_set_error("Can't accept a null constant expression for inferring export type.");
				return;
			}
			property.type = value.get_type();
			property.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
			// An exported object must be a resource, and its class becomes the hint, just as if
			// the class had been named in the export.
			if (value.get_type() == Variant::OBJECT) {
				Object *obj = value;
				if (!obj || !host || !host->is_resource_class(obj->get_class())) {
					_set_error("Exported constant not a type or resource.");
					return;
				}
				property.hint = PROPERTY_HINT_RESOURCE_TYPE;
				property.hint_string = obj->get_class();
			}
		}

		IdentifierNode *id = alloc_node<IdentifierNode>();
		id->name = member.identifier;
		id->line = line;
		// The value becomes an assignment statement. Statements are appended in the order of the
		// declarations, so within each of the two blocks a member is assigned after those declared
		// above it.
		OperatorNode *op = _make_operator(OperatorNode::OP_INIT_ASSIGN, id, subexpr);
		if (!op) {
			return;
		}
		op->line = line;
		member.initial_assignment = op;
		if (onready) {
			p_class->ready->statements.push_back(op);
		} else {
			p_class->initializer->statements.push_back(op);
		}
	} else if (exported) {
		if (property.type == Variant::NIL) {
			_set_error("Type-less export needs a constant expression assigned to infer type.");
			return;
		}
		// An exported resource without a value gets no assignment and no default.
		if (property.type != Variant::OBJECT) {
			// Exported built-in members start at their type's default value;
			// containers are constructed per instance rather than shared.
			Variant::CallError ce;
			const Variant value = Variant::construct(property.type, nullptr, 0, ce);
			member.default_value = value;
			IdentifierNode *id = alloc_node<IdentifierNode>();
			id->name = member.identifier;
			// A shared value, such as an array, is written as a constructor call, so each run
			// makes a new one. Other values become a constant: `export(int) var n` starts with the
			// constant 0.
			Node *initial = value.is_shared() ? static_cast<Node *>(_make_construct(property.type, Vector<Node *>())) : _make_constant(value);
			OperatorNode *op = _make_operator(OperatorNode::OP_INIT_ASSIGN, id, initial);
			if (!op) {
				return;
			}
			member.initial_assignment = op;
			p_class->initializer->statements.push_back(op);
		}
	}

	if (exported) {
		property.name = member.identifier;
		member._export = property;
	}

	if (tokenizer->get_token() == T::TK_KW_SETGET) {
		tokenizer->advance();
		// Either name may be missing: `setget set_x`, `setget set_x, get_x` and `setget , get_x`
		// are all valid. Only the names are stored; whether such functions exist is not examined
		// here, since they may be declared further down.
		if (tokenizer->get_token() != T::TK_COMMA) {
			if (!tokenizer->is_token_literal(0, true)) {
				_set_error("Expected identifier for setter function after 'setget'.");
				return;
			}
			member.setter = tokenizer->get_token_literal();
			tokenizer->advance();
		}
		if (tokenizer->get_token() == T::TK_COMMA) {
			tokenizer->advance();
			if (!tokenizer->is_token_literal(0, true)) {
				_set_error("Expected identifier for getter function after ','.");
				return;
			}
			member.getter = tokenizer->get_token_literal();
			tokenizer->advance();
		}
	}

	p_class->variables.push_back(member);
	if (!_end_statement()) {
		_set_error("Expected end of statement (var)");
	}
}

// constant := 'const' NAME [':' type | ':='] '=' expression
void ZVScriptParser::_parse_constant(ClassNode *p_class) {
	tokenizer->advance();
	if (!tokenizer->is_token_literal(0, true)) {
		_set_error("Expected name (identifier) for constant.");
		return;
	}
	const StringName name = tokenizer->get_token_literal();
	if (!_check_class_name_free(p_class, name, false)) {
		return;
	}
	// The position of the name, taken before the cursor moves on, serves both the error and the
	// finished constant below.
	const int line = tokenizer->get_token_line();
	const int column = tokenizer->get_token_column();
	tokenizer->advance();

	ClassNode::Constant constant;
	if (tokenizer->get_token() == T::TK_COLON) {
		if (tokenizer->get_token(1) == T::TK_OP_ASSIGN) {
			tokenizer->advance();
		} else {
			tokenizer->advance();
			if (!_parse_type(constant.type)) {
				_set_error("Expected type for class constant.");
				return;
			}
		}
	}
	if (tokenizer->get_token() != T::TK_OP_ASSIGN) {
		_set_error("Constant expects assignment.");
		return;
	}
	tokenizer->advance();

	Node *subexpr = _parse_and_reduce_expression(p_class, true, true);
	if (!subexpr) {
		return;
	}
	// The value must have folded into a single constant node; an expression that still has to be
	// run is refused.
	if (subexpr->type != Node::TYPE_CONSTANT) {
		_set_error("Expected constant expression", line, column);
		return;
	}
	// Moves the node to the place of the name, because later clash messages report the line of the
	// constant's expression as its declaration.
	subexpr->line = line;
	subexpr->column = column;
	constant.expression = subexpr;
	p_class->constant_expressions.insert(name, constant);
	if (!_end_statement()) {
		_set_error("Expected end of statement (constant)");
	}
}

// enum := 'enum' [NAME] '{' [NAME ['=' expression]] (','? NAME ['=' expression])* '}'
void ZVScriptParser::_parse_enum(ClassNode *p_class) {
	tokenizer->advance();
	StringName enum_name;
	const int enum_line = tokenizer->get_token_line();
	if (tokenizer->is_token_literal(0, true)) {
		enum_name = tokenizer->get_token_literal();
		// Tested before the braces are read, so a clash is reported at the name of the
		// enumeration.
		if (!_check_class_name_free(p_class, enum_name, false)) {
			return;
		}
		tokenizer->advance();
	}
	if (tokenizer->get_token() != T::TK_BRACE_OPEN) {
		_set_error("Expected '{' in enum declaration");
		return;
	}
	tokenizer->advance();

	// Counts on from the last value: `{ A, B = 5, C }` gives 0, 5 and 6.
	int64_t next_value = 0;
	Dictionary enum_dict;
	parenthesis++;
	while (true) {
		const T::Token token = tokenizer->get_token();
		if (token == T::TK_EOF) {
			_set_error("Unexpected end of file.");
			return;
		}
		if (token == T::TK_BRACE_CLOSE) {
			tokenizer->advance();
			break;
		}
		// Commas and line breaks are simply skipped, so entries may be parted by either, and a
		// trailing comma is valid.
		if (token == T::TK_NEWLINE || token == T::TK_COMMA) {
			tokenizer->advance();
			continue;
		}
		if (!tokenizer->is_token_literal(0, true)) {
			_set_error(String("Unexpected ") + T::get_token_name(token) + ", expected identifier");
			return;
		}
		const StringName name = tokenizer->get_token_literal();
		const int line = tokenizer->get_token_line();
		tokenizer->advance();

		if (tokenizer->get_token() == T::TK_OP_ASSIGN) {
			tokenizer->advance();
			Node *subexpr = _parse_and_reduce_expression(p_class, true, true);
			if (!subexpr) {
				return;
			}
			if (subexpr->type != Node::TYPE_CONSTANT) {
				_set_error("Expected constant expression");
				return;
			}
			const Variant &value = static_cast<ConstantNode *>(subexpr)->value;
			if (value.get_type() != Variant::INT) {
				_set_error("Expected an int value for enum");
				return;
			}
			// An explicit value restarts the count; the increment below then prepares the value of
			// the next entry.
			next_value = int64_t(value);
		}

		const int64_t value = next_value++;
		// Entries of a named enumeration go only into its dictionary, so they cannot clash with
		// other members of the class. Without a name each entry becomes a constant of the class
		// itself and must be free there.
		if (enum_name != StringName()) {
			enum_dict[String(name)] = value;
		} else {
			if (!_check_class_name_free(p_class, name, false)) {
				return;
			}
			ClassNode::Constant constant;
			ConstantNode *cn = _make_constant(value);
			cn->line = line;
			constant.expression = cn;
			constant.type = cn->datatype;
			p_class->constant_expressions.insert(name, constant);
		}
	}
	parenthesis--;

	// The named form is stored as one constant that holds the finished dictionary, placed at the
	// line of the enumeration's name. This is the dictionary that an export hint reads its names
	// from.
	if (enum_name != StringName()) {
		ClassNode::Constant constant;
		ConstantNode *cn = _make_constant(enum_dict);
		cn->line = enum_line;
		constant.expression = cn;
		constant.type = cn->datatype;
		p_class->constant_expressions.insert(enum_name, constant);
	}
	if (!_end_statement()) {
		_set_error("Expected end of statement (enum)");
	}
}
