// ZVScriptParser: one script (source text or tokenised bytes) to a tree rooted
// at a class node. Single pass over the tokens; constants are folded, `match`
// becomes plain conditions and counting loops become allocation-free ones as
// the tree is built. Then three passes over the tree resolve base classes,
// resolve and infer static types, and check the few rules that depend on
// them. Every node is linked into one list at allocation, so `clear` frees a
// whole tree without walking it. The first error wins.
#pragma once

#include "core/hash_map.h"
#include "core/object.h"
#include "core/script_language.h"
#include "core/vector.h"
#include "modules/zvscript/zvscript_functions.h"

struct ZVScriptDataType;

class ZVScriptTokenizer;

// What the parser asks of the rest of the engine: the class registry, the
// global script classes, the autoloads, the engine singletons and the
// resource loader. A parser given no host asks ZVScriptClassDBHost. Members,
// methods and constants of engine classes come from ClassDB itself, and the
// language's globals from ZVScriptLanguage.
class ZVScriptParserHost {
public:
	// An engine (native) class of that exact name.
	virtual bool class_exists(const StringName &p_class) const = 0;
	// An engine class deriving from Resource.
	virtual bool is_resource_class(const StringName &p_class) const = 0;
	// The script path of a registered global class.
	virtual bool get_global_class_path(const StringName &p_name, String &r_path) const = 0;
	// Loads a resource (preload, base scripts, global classes, autoloads). A
	// loaded script whose compilation failed, or is still under way, sets
	// r_invalid_script.
	virtual Error load_resource(const String &p_path, Variant &r_resource, bool &r_invalid_script) = 0;
	// The value of the project setting "autoload/" + p_name, as written.
	virtual bool get_autoload(const StringName &p_name, String &r_path) const = 0;
	// An engine singleton of that name.
	virtual bool has_singleton(const StringName &p_name) const = 0;
	virtual ~ZVScriptParserHost() {}
};

// X(kind, dump name). The last three exist only while a match statement is parsed.
#define ZAVEL_ZVSCRIPT_NODE_TYPES(X)            \
	X(TYPE_CLASS, "class")                      \
	X(TYPE_FUNCTION, "func")                    \
	X(TYPE_BUILT_IN_FUNCTION, "built_in_func")  \
	X(TYPE_BLOCK, "block")                      \
	X(TYPE_IDENTIFIER, "identifier")            \
	X(TYPE_TYPE, "type")                        \
	X(TYPE_CONSTANT, "constant")                \
	X(TYPE_ARRAY, "array")                      \
	X(TYPE_DICTIONARY, "dictionary")            \
	X(TYPE_SELF, "self")                        \
	X(TYPE_OPERATOR, "operator")                \
	X(TYPE_CONTROL_FLOW, "control_flow")        \
	X(TYPE_LOCAL_VAR, "local_var")              \
	X(TYPE_CAST, "cast")                        \
	X(TYPE_ASSERT, "assert")                    \
	X(TYPE_BREAKPOINT, "breakpoint")            \
	X(TYPE_NEWLINE, "newline")                  \
	X(TYPE_PATTERN, "pattern")                  \
	X(TYPE_PATTERN_BRANCH, "pattern_branch")    \
	X(TYPE_MATCH, "match")

// X(operator, dump name, value operator used for folding and code; OP_MAX: none)
#define ZAVEL_ZVSCRIPT_OPERATORS(X)                                \
	X(OP_CALL, "call", OP_MAX)                                     \
	X(OP_PARENT_CALL, "parent_call", OP_MAX)                       \
	X(OP_YIELD, "yield", OP_MAX)                                   \
	X(OP_IS, "is", OP_MAX)                                         \
	X(OP_IS_BUILTIN, "is_builtin", OP_MAX)                         \
	X(OP_INDEX, "index", OP_MAX)                                   \
	X(OP_INDEX_NAMED, "index_named", OP_MAX)                       \
	X(OP_NEG, "neg", OP_NEGATE)                                    \
	X(OP_POS, "pos", OP_POSITIVE)                                  \
	X(OP_NOT, "not", OP_NOT)                                       \
	X(OP_BIT_INVERT, "bit_invert", OP_BIT_NEGATE)                  \
	X(OP_IN, "in", OP_IN)                                          \
	X(OP_EQUAL, "==", OP_EQUAL)                                    \
	X(OP_NOT_EQUAL, "!=", OP_NOT_EQUAL)                            \
	X(OP_LESS, "<", OP_LESS)                                       \
	X(OP_LESS_EQUAL, "<=", OP_LESS_EQUAL)                          \
	X(OP_GREATER, ">", OP_GREATER)                                 \
	X(OP_GREATER_EQUAL, ">=", OP_GREATER_EQUAL)                    \
	X(OP_AND, "and", OP_AND)                                       \
	X(OP_OR, "or", OP_OR)                                          \
	X(OP_ADD, "+", OP_ADD)                                         \
	X(OP_SUB, "-", OP_SUBTRACT)                                    \
	X(OP_MUL, "*", OP_MULTIPLY)                                    \
	X(OP_DIV, "/", OP_DIVIDE)                                      \
	X(OP_MOD, "%", OP_MODULE)                                      \
	X(OP_SHIFT_LEFT, "<<", OP_SHIFT_LEFT)                          \
	X(OP_SHIFT_RIGHT, ">>", OP_SHIFT_RIGHT)                        \
	X(OP_INIT_ASSIGN, "init_assign", OP_MAX)                       \
	X(OP_ASSIGN, "=", OP_MAX)                                      \
	X(OP_ASSIGN_ADD, "+=", OP_ADD)                                 \
	X(OP_ASSIGN_SUB, "-=", OP_SUBTRACT)                            \
	X(OP_ASSIGN_MUL, "*=", OP_MULTIPLY)                            \
	X(OP_ASSIGN_DIV, "/=", OP_DIVIDE)                              \
	X(OP_ASSIGN_MOD, "%=", OP_MODULE)                              \
	X(OP_ASSIGN_SHIFT_LEFT, "<<=", OP_SHIFT_LEFT)                  \
	X(OP_ASSIGN_SHIFT_RIGHT, ">>=", OP_SHIFT_RIGHT)                \
	X(OP_ASSIGN_BIT_AND, "&=", OP_BIT_AND)                         \
	X(OP_ASSIGN_BIT_OR, "|=", OP_BIT_OR)                           \
	X(OP_ASSIGN_BIT_XOR, "^=", OP_BIT_XOR)                         \
	X(OP_BIT_AND, "&", OP_BIT_AND)                                 \
	X(OP_BIT_OR, "|", OP_BIT_OR)                                   \
	X(OP_BIT_XOR, "^", OP_BIT_XOR)                                 \
	X(OP_TERNARY_IF, "ternary_if", OP_MAX)                         \
	X(OP_TERNARY_ELSE, "ternary_else", OP_MAX)

// X(mode, dump name); the values are those of the multiplayer layer.
#define ZAVEL_ZVSCRIPT_RPC_MODES(X)    \
	X(RPC_MODE_DISABLED, "none")       \
	X(RPC_MODE_REMOTE, "remote")       \
	X(RPC_MODE_MASTER, "master")       \
	X(RPC_MODE_PUPPET, "puppet")       \
	X(RPC_MODE_REMOTESYNC, "remotesync") \
	X(RPC_MODE_MASTERSYNC, "mastersync") \
	X(RPC_MODE_PUPPETSYNC, "puppetsync")

class ZVScriptParser {
public:
	// Beyond these the parser stops with an error instead of recursing on:
	// nested blocks, brackets and patterns, and the depth of one expression tree
	// (a long `a + b + ...` chain is flat to parse but deep to walk).
	static constexpr int MAX_NESTING = 256;
	static constexpr int MAX_TREE_DEPTH = 1024;

	enum RPCMode {
#define ZAVEL_ZVSCRIPT_RPC_ENUM(m_name, m_text) m_name,
		ZAVEL_ZVSCRIPT_RPC_MODES(ZAVEL_ZVSCRIPT_RPC_ENUM)
#undef ZAVEL_ZVSCRIPT_RPC_ENUM
	};

	struct ClassNode;

	struct DataType {
		enum Kind {
			BUILTIN,
			NATIVE,
			SCRIPT,
			ZVSCRIPT,
			CLASS,
			UNRESOLVED
		};
		Kind kind = UNRESOLVED;
		Variant::Type builtin_type = Variant::NIL;
		bool has_type = false;
		bool is_constant = false;
		bool is_meta_type = false;
		bool infer_type = false; // an argument declared `name := default`
		bool may_yield = false;
		StringName native_type; // for UNRESOLVED: the name as written, maybe dotted
		Ref<Script> script_type;
		ClassNode *class_type = nullptr;

		String to_string() const;
	};

	struct Node {
		enum Type {
#define ZAVEL_ZVSCRIPT_NODE_ENUM(m_name, m_text) m_name,
			ZAVEL_ZVSCRIPT_NODE_TYPES(ZAVEL_ZVSCRIPT_NODE_ENUM)
#undef ZAVEL_ZVSCRIPT_NODE_ENUM
		};
		Type type;
		int line = 0;
		int column = 0;
		int depth = 1; // height of the expression tree below; bounded by MAX_TREE_DEPTH
		Node *next = nullptr;

		virtual DataType get_datatype() const { return DataType(); }
		virtual void set_datatype(const DataType &p_datatype) {}
		virtual ~Node() {}
	};

	struct FunctionNode;
	struct BlockNode;
	struct ConstantNode;
	struct LocalVarNode;
	struct OperatorNode;

	struct ClassNode : public Node {
		bool tool = false;
		StringName name;
		bool extends_used = false;
		bool classname_used = false;
		String extends_file;
		Vector<StringName> extends_class;
		DataType base_type;
		String icon_path;

		struct Member {
			PropertyInfo _export;
			Variant default_value;
			StringName identifier;
			DataType data_type;
			StringName setter;
			StringName getter;
			int line = 0;
			Node *expression = nullptr;
			OperatorNode *initial_assignment = nullptr;
			RPCMode rpc_mode = RPC_MODE_DISABLED;
			bool onready = false;
			int column = 0;
		};
		struct Constant {
			Node *expression = nullptr;
			DataType type;
		};
		struct Signal {
			StringName name;
			Vector<StringName> arguments;
			int line = 0;
		};

		Vector<ClassNode *> subclasses;
		Vector<Member> variables;
		HashMap<StringName, Constant> constant_expressions;
		Vector<FunctionNode *> functions;
		Vector<FunctionNode *> static_functions;
		Vector<Signal> _signals;
		BlockNode *initializer = nullptr;
		BlockNode *ready = nullptr;
		ClassNode *owner = nullptr;
		int end_line = 0;

		ClassNode() { type = TYPE_CLASS; }
	};

	struct FunctionNode : public Node {
		bool _static = false;
		RPCMode rpc_mode = RPC_MODE_DISABLED;
		bool has_yield = false;
		StringName name;
		DataType return_type;
		Vector<StringName> arguments;
		Vector<DataType> argument_types;
		Vector<Node *> default_values; // `argument = expression` assignments
		Vector<Node *> parent_init_args; // _init only: the `.(...)` arguments
		BlockNode *body = nullptr;

		DataType get_datatype() const override { return return_type; }
		void set_datatype(const DataType &p_datatype) override { return_type = p_datatype; }
		FunctionNode() { type = TYPE_FUNCTION; }
	};

	struct BlockNode : public Node {
		ClassNode *parent_class = nullptr;
		BlockNode *parent_block = nullptr;
		Vector<Node *> statements;
		HashMap<StringName, LocalVarNode *> variables;
		Vector<BlockNode *> sub_blocks;
		bool has_return = false;
		int end_line = 0;
		Node *if_condition = nullptr; // the condition guarding this block, for if / elif bodies
		// Type pass: the locals of enclosing blocks that were declared before this
		// block's statement (those numbered below the mark) are visible in it.
		int scope_mark = -1;

		BlockNode() { type = TYPE_BLOCK; }
	};

	struct TypeNode : public Node {
		Variant::Type vtype = Variant::NIL;
		TypeNode() { type = TYPE_TYPE; }
	};

	struct BuiltInFunctionNode : public Node {
		ZVScriptFunctions::Function function = ZVScriptFunctions::FUNC_MAX;
		BuiltInFunctionNode() { type = TYPE_BUILT_IN_FUNCTION; }
	};

	struct IdentifierNode : public Node {
		StringName name;
		BlockNode *declared_block = nullptr;
		DataType datatype;
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
		IdentifierNode() { type = TYPE_IDENTIFIER; }
	};

	struct LocalVarNode : public Node {
		StringName name;
		Node *assign = nullptr;
		OperatorNode *assign_op = nullptr;
		int assignments = 0;
		int usages = 0;
		int declared_order = -1; // type pass: set once its declaration has been passed
		DataType datatype;
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
		LocalVarNode() { type = TYPE_LOCAL_VAR; }
	};

	struct ConstantNode : public Node {
		Variant value;
		DataType datatype;
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
		ConstantNode() { type = TYPE_CONSTANT; }
	};

	struct ArrayNode : public Node {
		Vector<Node *> elements;
		DataType datatype;
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
		ArrayNode() { type = TYPE_ARRAY; }
	};

	struct DictionaryNode : public Node {
		struct Pair {
			Node *key = nullptr;
			Node *value = nullptr;
		};
		Vector<Pair> elements;
		DataType datatype;
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
		DictionaryNode() { type = TYPE_DICTIONARY; }
	};

	struct SelfNode : public Node {
		SelfNode() { type = TYPE_SELF; }
	};

	struct OperatorNode : public Node {
		enum Operator {
#define ZAVEL_ZVSCRIPT_OP_ENUM(m_name, m_text, m_vop) m_name,
			ZAVEL_ZVSCRIPT_OPERATORS(ZAVEL_ZVSCRIPT_OP_ENUM)
#undef ZAVEL_ZVSCRIPT_OP_ENUM
		};
		Operator op = OP_CALL;
		Vector<Node *> arguments;
		DataType datatype;
		DataType get_datatype() const override { return datatype; }
		void set_datatype(const DataType &p_datatype) override { datatype = p_datatype; }
		OperatorNode() { type = TYPE_OPERATOR; }
	};

	struct PatternNode : public Node {
		enum PatternType {
			PT_CONSTANT,
			PT_BIND,
			PT_DICTIONARY,
			PT_ARRAY,
			PT_IGNORE_REST,
			PT_WILDCARD
		};
		struct Entry {
			ConstantNode *key = nullptr;
			PatternNode *value = nullptr; // null: only the key must be present
		};
		PatternType pt_type = PT_WILDCARD;
		Node *constant = nullptr;
		StringName bind;
		Vector<Entry> dictionary;
		Vector<PatternNode *> array;
		PatternNode() { type = TYPE_PATTERN; }
	};

	struct PatternBranchNode : public Node {
		Vector<PatternNode *> patterns;
		BlockNode *body = nullptr;
		PatternBranchNode() { type = TYPE_PATTERN_BRANCH; }
	};

	struct MatchNode : public Node {
		struct CompiledPatternBranch {
			Node *compiled_pattern = nullptr;
			BlockNode *body = nullptr;
		};
		Node *val_to_match = nullptr;
		Vector<PatternBranchNode *> branches;
		Vector<CompiledPatternBranch> compiled_pattern_branches;
		MatchNode() { type = TYPE_MATCH; }
	};

	struct ControlFlowNode : public Node {
		enum CFType {
			CF_IF,
			CF_FOR,
			CF_WHILE,
			CF_BREAK,
			CF_CONTINUE,
			CF_RETURN,
			CF_MATCH
		};
		CFType cf_type = CF_IF;
		Vector<Node *> arguments;
		BlockNode *body = nullptr;
		BlockNode *body_else = nullptr;
		MatchNode *match = nullptr;
		ControlFlowNode() { type = TYPE_CONTROL_FLOW; }
	};

	struct CastNode : public Node {
		Node *source_node = nullptr;
		DataType cast_type;
		DataType return_type;
		DataType get_datatype() const override { return return_type; }
		void set_datatype(const DataType &p_datatype) override { return_type = p_datatype; }
		CastNode() { type = TYPE_CAST; }
	};

	struct AssertNode : public Node {
		Node *condition = nullptr;
		AssertNode() { type = TYPE_ASSERT; }
	};

	struct BreakpointNode : public Node {
		BreakpointNode() { type = TYPE_BREAKPOINT; }
	};

	struct NewLineNode : public Node {
		NewLineNode() { type = TYPE_NEWLINE; }
	};

	static const char *get_node_type_name(Node::Type p_type);
	static const char *get_operator_name(OperatorNode::Operator p_op);
	static const char *get_rpc_mode_name(RPCMode p_mode);
	// The value operator an operator folds and compiles to; OP_MAX when none.
	static Variant::Operator get_variant_operator(OperatorNode::Operator p_op);

private:
	ZVScriptParserHost *host = nullptr;
	ZVScriptTokenizer *tokenizer = nullptr;

	Node *head = nullptr;
	Node *list = nullptr;

	bool error_set = false;
	String error;
	int error_line = 0;
	int error_column = 0;

	Vector<int> indent_level;
	int parenthesis = 0;
	int nesting = 0;
	int pending_newline = -1;
	int hidden_local_count = 0;

	String base_path;
	String self_path;
	bool validating = false;
	bool for_completion = false;
	bool syntax_only = false;

	ClassNode *current_class = nullptr;
	FunctionNode *current_function = nullptr;
	BlockNode *current_block = nullptr;

	// Modifiers read in a class body and consumed by the next `var` or `func`.
	PropertyInfo current_export;
	bool export_pending = false;
	bool onready_pending = false;
	RPCMode rpc_mode = RPC_MODE_DISABLED;

	// Links a new node into the allocation list, at the current token's position.
	void _link_node(Node *p_node);
	template <class N>
	N *alloc_node() {
		N *node = memnew(N);
		_link_node(node);
		return node;
	}

	// Held by every recursive parse function, so the parser's own recursion is
	// bounded whatever the input.
	struct NestingGuard {
		int &nesting;
		bool ok;
		explicit NestingGuard(ZVScriptParser *p_parser) :
				nesting(p_parser->nesting), ok(p_parser->_enter_nesting()) {}
		~NestingGuard() { nesting--; }
	};

	void _set_error(const String &p_error, int p_line = -1, int p_column = -1);
	bool _enter_nesting();
	void _leave_nesting() { nesting--; }
	bool _deepen(Node *p_parent, const Node *p_child);

	bool _end_statement();
	bool _parse_newline();
	bool _enter_indent_block(BlockNode *p_block, bool &r_one_line);
	bool _parse_type(DataType &r_type, bool p_can_be_void = false);
	static DataType _type_from_variant(const Variant &p_value);

	// Expressions (zvscript_parser_expression.cpp).
	bool _parse_arguments(Node *p_parent, Vector<Node *> &p_args, bool p_static, bool p_parsing_constant);
	Node *_parse_expression(Node *p_parent, bool p_static, bool p_allow_assign = false, bool p_parsing_constant = false);
	Node *_parse_operand(Node *p_parent, bool p_static, bool p_parsing_constant);
	Node *_parse_postfix(Node *p_parent, Node *p_expr, bool p_static, bool p_parsing_constant);
	Node *_parse_preload();
	Node *_parse_node_path();
	Node *_parse_array(Node *p_parent, bool p_static, bool p_parsing_constant);
	Node *_parse_dictionary(Node *p_parent, bool p_static, bool p_parsing_constant);
	Node *_reduce_expression(Node *p_node, bool p_to_const = false);
	Node *_parse_and_reduce_expression(Node *p_parent, bool p_static, bool p_reduce_const = false, bool p_allow_assign = false);
	Node *_fold_call(OperatorNode *p_op, bool p_to_const);
	ConstantNode *_make_constant(const Variant &p_value);
	OperatorNode *_make_unary(OperatorNode::Operator p_op, Node *p_a);
	OperatorNode *_make_operator(OperatorNode::Operator p_op, Node *p_a, Node *p_b);
	IdentifierNode *_make_identifier(const StringName &p_name);
	OperatorNode *_make_builtin_call(ZVScriptFunctions::Function p_func, Node *p_arg);
	OperatorNode *_make_construct(Variant::Type p_type, const Vector<Node *> &p_args);

	// Class bodies and declarations (zvscript_parser.cpp).
	void _parse_class(ClassNode *p_class, bool p_one_line);
	void _parse_extends(ClassNode *p_class);
	void _parse_class_name(ClassNode *p_class);
	void _parse_inner_class(ClassNode *p_class);
	void _parse_function(ClassNode *p_class, bool p_static);
	void _parse_signal(ClassNode *p_class);
	void _parse_export(ClassNode *p_class);
	bool _parse_export_hints(ClassNode *p_class, bool p_as_array_element);
	void _parse_member(ClassNode *p_class);
	void _parse_constant(ClassNode *p_class);
	void _parse_enum(ClassNode *p_class);
	bool _check_class_name_free(ClassNode *p_class, const StringName &p_name, bool p_for_variable);

	// Statements (zvscript_parser_block.cpp).
	void _parse_block(BlockNode *p_block, bool p_static, bool p_one_line);
	BlockNode *_new_block(BlockNode *p_parent);
	LocalVarNode *_find_local(BlockNode *p_block, const StringName &p_name) const;
	LocalVarNode *_add_hidden_local(BlockNode *p_block, const String &p_name, Node *p_value);
	void _parse_local_var(BlockNode *p_block, bool p_static);
	void _parse_if(BlockNode *p_block, bool p_static, bool p_one_line);
	void _parse_for(BlockNode *p_block, bool p_static);
	bool _rewrite_range_loop(BlockNode *p_block, bool p_static, IdentifierNode *p_id, OperatorNode *p_range);
	Node *_range_advance(LocalVarNode *p_i, LocalVarNode *p_to, Node *p_step, bool p_positive, BlockNode *p_parent);

	// Match (zvscript_parser_match.cpp).
	void _parse_match(BlockNode *p_block, bool p_static);
	PatternNode *_parse_pattern(bool p_static);
	void _parse_pattern_block(BlockNode *p_block, Vector<PatternBranchNode *> &p_branches, bool p_static);
	bool _pattern_binds(const PatternNode *p_pattern) const;
	bool _collect_bindings(const PatternNode *p_pattern, BlockNode *p_body);
	Node *_generate_pattern(PatternNode *p_pattern, Node *p_value, Vector<Node *> &r_bindings);
	void _transform_match(ControlFlowNode *p_cf);
	DataType _static_type(Node *p_node) const;

	// Static checks, run once the syntax pass succeeded. The passes and the
	// types of expressions are in zvscript_parser_checks.cpp; base classes, type
	// names and the lookups on types in zvscript_parser_types.cpp.
	int declared_count = 0; // numbers locals in the order the block pass meets them
	// Every script the checks loaded, kept until the tree is cleared: an inner
	// class of another file needs its file's main script alive.
	Vector<Ref<Script>> loaded_scripts;
	void _set_error_at(const String &p_error, const Node *p_node);
	ClassNode *_main_class() const;
	void _run_checks();

	void _determine_inheritance(ClassNode *p_class);
	bool _inheritance_from_path(ClassNode *p_class, DataType &r_base);
	bool _inheritance_from_names(ClassNode *p_class, DataType &r_base);
	// A loaded script of a global class, a base path or an autoload; false
	// (with nothing set) when the path loads nothing that is a script.
	bool _load_script(const String &p_path, Ref<Script> &r_script, bool &r_invalid);
	DataType _type_from_script(const Ref<Script> &p_script, bool p_meta) const;

	DataType _resolve_type(const DataType &p_source, int p_line, int p_column);
	bool _resolve_type_part(const StringName &p_part, const DataType &p_from, bool p_first, DataType &r_result, int p_line, int p_column);
	bool _get_member_type(const DataType &p_base_type, const StringName &p_member, DataType &r_member_type) const;
	bool _get_native_member_type(const StringName &p_class, const StringName &p_member, bool p_meta, DataType &r_member_type) const;
	bool _get_function_signature(const DataType &p_base_type, const StringName &p_function, DataType &r_return_type,
			Vector<DataType> &r_arg_types, int &r_default_arg_count, bool &r_static, bool &r_vararg) const;
	DataType _get_operation_type(Variant::Operator p_op, const DataType &p_a, const DataType &p_b, bool &r_valid) const;
	static DataType _type_from_property(const PropertyInfo &p_property, bool p_is_argument = true);
	static DataType _type_from_zvtype(const ZVScriptDataType &p_type);

	void _check_class_level_types(ClassNode *p_class);
	void _check_member(ClassNode *p_class, ClassNode::Member &p_member);
	void _check_function_types(FunctionNode *p_function);
	void _check_class_blocks_types(ClassNode *p_class);
	void _check_block_types(BlockNode *p_block);
	void _check_statement(Node *p_statement);
	LocalVarNode *_find_visible_local(const IdentifierNode *p_identifier) const;
	DataType _reduce_node_type(Node *p_node);
	DataType _reduce_operator_type(OperatorNode *p_op);
	DataType _reduce_function_call_type(const OperatorNode *p_call);
	DataType _reduce_identifier_type(const DataType *p_base_type, const StringName &p_identifier, int p_line, int p_column, bool p_is_indexing);

	Error _parse(const String &p_base_path);

public:
	// p_syntax_only stops after the syntax pass: no base class is loaded and no
	// type checked (for reading a file's class_name).
	Error parse(const String &p_code, const String &p_base_path = "", bool p_just_validate = false,
			const String &p_self_path = "", bool p_for_completion = false, bool p_syntax_only = false);
	Error parse_bytecode(const Vector<uint8_t> &p_bytecode, const String &p_base_path = "", const String &p_self_path = "");

	bool is_tool_script() const;
	const Node *get_parse_tree() const { return head; }
	bool has_error() const { return error_set; }
	const String &get_error() const { return error; }
	int get_error_line() const { return error_line; }
	int get_error_column() const { return error_column; }
	// The host for the next parses; null: ZVScriptClassDBHost.
	void set_host(ZVScriptParserHost *p_host) { host = p_host; }
	// The host parses use (the compiler asks the same one).
	ZVScriptParserHost *get_host() const;
	// The host of every parser that was given none, scripts loaded by other
	// scripts included; null: ZVScriptClassDBHost. Tests put a fake engine here.
	static void set_default_host(ZVScriptParserHost *p_host);
	static ZVScriptParserHost *get_default_host();
	void clear();

	ZVScriptParser() = default;
	~ZVScriptParser() { clear(); }
	ZVScriptParser(const ZVScriptParser &) = delete;
	ZVScriptParser &operator=(const ZVScriptParser &) = delete;
};
