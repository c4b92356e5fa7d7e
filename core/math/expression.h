// Expression: the one-line evaluator offered to scripts ("a + b * 2",
// "get_name()", "sqrt($0)"). parse() tokenizes and builds a small tree once;
// execute() walks it with input values and an optional base object, as often
// as needed. It shares nothing with the script compiler and virtual machine.
//
// Expression text often comes from users or peers, so it is never trusted:
// nesting is bounded (parsing and evaluation recurse), no object is built from
// text, and without a base object a call may touch only the objects that the
// caller passed in as inputs.
#pragma once

#include "core/reference.h"

// X(enumerator, name, argument count). Visual scripts store these indexes:
// append only, never reorder.
#define ZAVEL_EXPRESSION_FUNCTIONS(X)                \
	X(MATH_SIN, "sin", 1)                            \
	X(MATH_COS, "cos", 1)                            \
	X(MATH_TAN, "tan", 1)                            \
	X(MATH_SINH, "sinh", 1)                          \
	X(MATH_COSH, "cosh", 1)                          \
	X(MATH_TANH, "tanh", 1)                          \
	X(MATH_ASIN, "asin", 1)                          \
	X(MATH_ACOS, "acos", 1)                          \
	X(MATH_ATAN, "atan", 1)                          \
	X(MATH_ATAN2, "atan2", 2)                        \
	X(MATH_SQRT, "sqrt", 1)                          \
	X(MATH_FMOD, "fmod", 2)                          \
	X(MATH_FPOSMOD, "fposmod", 2)                    \
	X(MATH_FLOOR, "floor", 1)                        \
	X(MATH_CEIL, "ceil", 1)                          \
	X(MATH_ROUND, "round", 1)                        \
	X(MATH_ABS, "abs", 1)                            \
	X(MATH_SIGN, "sign", 1)                          \
	X(MATH_POW, "pow", 2)                            \
	X(MATH_LOG, "log", 1)                            \
	X(MATH_EXP, "exp", 1)                            \
	X(MATH_ISNAN, "is_nan", 1)                       \
	X(MATH_ISINF, "is_inf", 1)                       \
	X(MATH_EASE, "ease", 2)                          \
	X(MATH_DECIMALS, "decimals", 1)                  \
	X(MATH_STEPIFY, "stepify", 2)                    \
	X(MATH_LERP, "lerp", 3)                          \
	X(MATH_INVERSE_LERP, "inverse_lerp", 3)          \
	X(MATH_RANGE_LERP, "range_lerp", 5)              \
	X(MATH_DECTIME, "dectime", 3)                    \
	X(MATH_RANDOMIZE, "randomize", 0)                \
	X(MATH_RAND, "randi", 0)                         \
	X(MATH_RANDF, "randf", 0)                        \
	X(MATH_RANDOM, "rand_range", 2)                  \
	X(MATH_SEED, "seed", 1)                          \
	X(MATH_RANDSEED, "rand_seed", 1)                 \
	X(MATH_DEG2RAD, "deg2rad", 1)                    \
	X(MATH_RAD2DEG, "rad2deg", 1)                    \
	X(MATH_LINEAR2DB, "linear2db", 1)                \
	X(MATH_DB2LINEAR, "db2linear", 1)                \
	X(MATH_POLAR2CARTESIAN, "polar2cartesian", 2)    \
	X(MATH_CARTESIAN2POLAR, "cartesian2polar", 2)    \
	X(MATH_WRAP, "wrapi", 3)                         \
	X(MATH_WRAPF, "wrapf", 3)                        \
	X(LOGIC_MAX, "max", 2)                           \
	X(LOGIC_MIN, "min", 2)                           \
	X(LOGIC_CLAMP, "clamp", 3)                       \
	X(LOGIC_NEAREST_PO2, "nearest_po2", 1)           \
	X(OBJ_WEAKREF, "weakref", 1)                     \
	X(FUNC_FUNCREF, "funcref", 2)                    \
	X(TYPE_CONVERT, "convert", 2)                    \
	X(TYPE_OF, "typeof", 1)                          \
	X(TYPE_EXISTS, "type_exists", 1)                 \
	X(TEXT_CHAR, "char", 1)                          \
	X(TEXT_STR, "str", 1)                            \
	X(TEXT_PRINT, "print", 1)                        \
	X(TEXT_PRINTERR, "printerr", 1)                  \
	X(TEXT_PRINTRAW, "printraw", 1)                  \
	X(VAR_TO_STR, "var2str", 1)                      \
	X(STR_TO_VAR, "str2var", 1)                      \
	X(VAR_TO_BYTES, "var2bytes", 1)                  \
	X(BYTES_TO_VAR, "bytes2var", 1)                  \
	X(COLORN, "color_named", 2)

struct ExpressionEntry;
struct ExpressionNode;
struct ExpressionToken;

class Expression : public Reference {
	ZCLASS(Expression, Reference);

public:
	enum BuiltinFunc {
#define ZAVEL_EXPRESSION_FUNC_ENUM(m_name, m_text, m_args) m_name,
		ZAVEL_EXPRESSION_FUNCTIONS(ZAVEL_EXPRESSION_FUNC_ENUM)
#undef ZAVEL_EXPRESSION_FUNC_ENUM
				FUNC_MAX // also "no such function"
	};

	// Deeper nesting (brackets, calls, members of members) is a parse error:
	// parsing and evaluation recurse once per level. Chains of operators
	// ("a + b + c ...") are folded in a loop and do not count.
	static constexpr int MAX_DEPTH = 256;

	// An empty string, with an index report, beyond the last function.
	static String get_func_name(BuiltinFunc p_func);
	// 0 beyond the last function.
	static int get_func_argument_count(BuiltinFunc p_func);
	// FUNC_MAX for an unknown name.
	static BuiltinFunc find_function(const String &p_name);
	// Runs one built-in function. On failure r_error says why and r_error_str
	// may carry the function's own explanation; r_return keeps what the
	// function left (str2var leaves its parse message there).
	static void exec_func(BuiltinFunc p_func, const Variant **p_inputs, int p_input_count, Variant *r_return,
			Variant::CallError &r_error, String &r_error_str);

	// Replaces the tree. OK, or ERR_INVALID_PARAMETER with get_error_text() set.
	Error parse(const String &p_expression, const Vector<String> &p_input_names = Vector<String>());
	// Nil, with has_execute_failed() and get_error_text() set, when evaluation
	// fails; with p_show_error the failure is also reported.
	Variant execute(const Array &p_inputs = Array(), Object *p_base = nullptr, bool p_show_error = true);
	bool has_execute_failed() const { return execution_error; }
	String get_error_text() const { return error_str; }

	Expression() = default;
	~Expression() override;

protected:
	static void _bind_methods();

private:
	String expression;
	int str_ofs = 0; // read position in `expression`
	Vector<String> input_names;
	String error_str;
	bool error_set = true; // until a parse succeeds, execute() refuses to run
	bool execution_error = false;
	bool running = false; // execute() is walking the tree
	ExpressionNode *root = nullptr;
	ExpressionNode *nodes = nullptr; // every node of the last parse, newest first

	Error _parse_bind(const String &p_expression, const PoolStringArray &p_input_names);

	void _clear_tree();
	void _set_error(const String &p_error);
	template <class T>
	T *_alloc_node();
	// Records the node's depth from its children's; false (and a parse error) beyond MAX_DEPTH.
	bool _check_depth(ExpressionNode *p_node);

	void _get_token(ExpressionToken &r_token);
	void _read_number(CharType p_first, ExpressionToken &r_token);
	void _read_string(ExpressionToken &r_token);
	void _read_word(ExpressionToken &r_token);

	ExpressionNode *_parse_expression(int p_depth);
	ExpressionNode *_parse_operand(const ExpressionToken &p_token, int p_depth);
	ExpressionNode *_parse_postfix(ExpressionNode *p_operand, int p_depth);
	ExpressionNode *_reduce(Vector<ExpressionEntry> &r_list);
	// Comma-separated expressions up to the p_close token (a trailing comma allowed).
	bool _parse_list(int p_close, const char *p_error, Vector<ExpressionNode *> &r_list, int p_depth);
	bool _parse_dictionary(Vector<ExpressionNode *> &r_list, int p_depth);
	bool _expect_open_parenthesis();
};
