// The evaluator's tokenizer, parser and tree walker. The parser collects one
// expression as alternating operands and operators, then reduces the list one
// priority level at a time, left to right: the tree that repeatedly reducing
// the leftmost tightest-binding operator gives, in linear time. Every node is
// linked into one list when it is made, so a parse is freed without a walk.
#include "core/math/expression.h"

#include "core/class_db.h"
#include "core/set.h"

// X(id, text); "%s" marks where a name, type or number goes.
#define ZAVEL_EXPRESSION_ERRORS(X)                                               \
	X(EXPECTED_EQUAL, "Expected '='")                                            \
	X(EXPECTED_INPUT_NUMBER, "Expected number after '$'")                        \
	X(UNTERMINATED_STRING, "Unterminated String")                                \
	X(MALFORMED_HEX, "Malformed hex constant in string")                         \
	X(UNEXPECTED_CHARACTER, "Unexpected character.")                             \
	X(EXPECTED_COLON, "Expected ':'")                                            \
	X(EXPECTED_COMMA_OR_CURLY, "Expected ',' or '}'")                            \
	X(EXPECTED_COMMA_OR_BRACKET, "Expected ',' or ']'")                          \
	X(EXPECTED_CLOSE_PARENTHESIS, "Expected ')'")                                \
	X(EXPECTED_COMMA_OR_PARENTHESIS, "Expected ',' or ')'")                      \
	X(EXPECTED_OPEN_PARENTHESIS, "Expected '('")                                 \
	X(BUILTIN_ARGUMENT_COUNT, "Builtin func '%s' expects %s arguments.")         \
	X(EXPECTED_EXPRESSION, "Expected expression.")                               \
	X(EXPECTED_INDEX_CLOSE, "Expected ']' at end of index.")                     \
	X(EXPECTED_IDENTIFIER, "Expected identifier after '.'")                      \
	X(UNEXPECTED_END, "Unexpected end of expression...")                         \
	X(CONSECUTIVE_OPERATORS, "Unexpected two consecutive operators.")            \
	X(OPERANDS_IN_A_ROW, "Yet another parser bug....")                           \
	X(PARSER_BUG, "Parser bug...")                                               \
	X(INVALID_OPERATOR, "Parser bug, invalid operator in expression: %s")        \
	X(NESTED_TOO_DEEP, "Expression nested too deeply.")                          \
	X(INVALID_INPUT, "Invalid input %s (not passed) in expression")              \
	X(SELF_NULL, "self can't be used because instance is null (not passed)")     \
	X(INVALID_OPERANDS, "Invalid operands to operator %s, %s and %s.")           \
	X(INVALID_INDEX, "Invalid index of type %s for base type %s")                \
	X(INVALID_NAMED_INDEX, "Invalid named index '%s' for base type %s")          \
	X(INVALID_CONSTRUCT, "Invalid arguments to construct '%s'")                  \
	X(BUILTIN_FAILED, "Builtin Call Failed. %s")                                 \
	X(CALL_FAILED, "On call to '%s':")                                           \
	X(CALL_FOREIGN_OBJECT, "On call to '%s': without a base instance, only objects passed as inputs can take part in a call.")

namespace {

// Ids and texts come from the one list above, so an id is also the index of its text, and adding
// an entry there keeps the two in step.
enum ErrorText {
#define ZAVEL_EXPRESSION_ERROR_ENUM(m_id, m_text) m_id,
	ZAVEL_EXPRESSION_ERRORS(ZAVEL_EXPRESSION_ERROR_ENUM)
#undef ZAVEL_EXPRESSION_ERROR_ENUM
};

const char *const error_texts[] = {
#define ZAVEL_EXPRESSION_ERROR_TEXT(m_id, m_text) m_text,
	ZAVEL_EXPRESSION_ERRORS(ZAVEL_EXPRESSION_ERROR_TEXT)
#undef ZAVEL_EXPRESSION_ERROR_TEXT
};

// Puts the values in for the "%s" marks in order. Plain substitution, so a
// "%" inside a value (a method name, a function's message) stays as it is.
String error_text(ErrorText p_id, const String &p_1 = String(), const String &p_2 = String(), const String &p_3 = String()) {
	const String *values[] = { &p_1, &p_2, &p_3 };
	int next = 0;
	String out;
	for (const char *c = error_texts[p_id]; *c; c++) {
		// For CALL_FAILED with "foo", the two characters of the mark are replaced and the extra
		// step of c skips the 's', giving "On call to 'foo':".
		if (c[0] == '%' && c[1] == 's' && next < 3) {
			out += *values[next++];
			c++;
		} else {
			out += CharType(*c);
		}
	}
	return out;
}

String type_name(const Variant &p_value) {
	return Variant::get_type_name(p_value.get_type());
}

} // namespace

// --- tokens ------------------------------------------------------------------

struct ExpressionToken {
	enum Type {
		TK_CURLY_BRACKET_OPEN,
		TK_CURLY_BRACKET_CLOSE,
		TK_BRACKET_OPEN,
		TK_BRACKET_CLOSE,
		TK_PARENTHESIS_OPEN,
		TK_PARENTHESIS_CLOSE,
		TK_COMMA,
		TK_COLON,
		TK_PERIOD,
		TK_OPERATOR, // `op` says which
		TK_IDENTIFIER, // value: the name
		TK_BUILTIN_FUNC, // value: the function index
		TK_BASIC_TYPE, // value: the type code
		TK_CONSTANT, // value: the constant
		TK_INPUT, // value: the input index
		TK_SELF,
		TK_EOF,
		TK_ERROR,
	};

	// The defaults describe the end of input. _get_token() resets value and op on each call, so
	// one Token object can be reused for successive reads.
	Type type = TK_EOF;
	Variant::Operator op = Variant::OP_MAX;
	Variant value;
};

typedef ExpressionToken Token;

// --- nodes -------------------------------------------------------------------

struct ExpressionNode {
	// The kind numbers are those callers see in trees: never reorder.
	enum Kind {
		TYPE_INPUT,
		TYPE_CONSTANT,
		TYPE_SELF,
		TYPE_OPERATOR,
		TYPE_INDEX,
		TYPE_NAMED_INDEX,
		TYPE_ARRAY,
		TYPE_DICTIONARY,
		TYPE_CONSTRUCTOR,
		TYPE_BUILTIN_FUNC,
		TYPE_CALL,
	};

	// Set once by the constructor and trusted by the static_casts in deepest_child() and
	// execute_node(): a node type built with the wrong kind would be read as another struct.
	const Kind kind;
	// Links nodes newest first, with no relation to parent and child. Node types hold plain
	// pointers to their children and don't free them, so this list is what owns the nodes.
	ExpressionNode *next = nullptr; // allocation list
	// A leaf counts 1. _check_depth() fills this in once the children are attached, since it reads
	// their depths.
	int depth = 1; // levels of recursion evaluating this node takes

	explicit ExpressionNode(Kind p_kind) :
			kind(p_kind) {}
	// Virtual because _clear_tree() deletes through the base pointer while derived nodes hold
	// Variants, names and vectors that need their destructors.
	virtual ~ExpressionNode() {}
};

namespace {

typedef ExpressionNode ENode;

struct InputNode : ENode {
	int64_t index = 0; // as written: "$99999999999" is checked, not wrapped
	InputNode() :
			ENode(TYPE_INPUT) {}
};

struct ConstantNode : ENode {
	Variant value;
	ConstantNode() :
			ENode(TYPE_CONSTANT) {}
};

struct SelfNode : ENode {
	SelfNode() :
			ENode(TYPE_SELF) {}
};

struct OperatorNode : ENode {
	Variant::Operator op = Variant::OP_MAX;
	ENode *left = nullptr;
	ENode *right = nullptr; // none for the unary operators
	OperatorNode() :
			ENode(TYPE_OPERATOR) {}
};

struct IndexNode : ENode {
	ENode *base = nullptr;
	ENode *index = nullptr;
	IndexNode() :
			ENode(TYPE_INDEX) {}
};

struct NamedIndexNode : ENode {
	ENode *base = nullptr;
	StringName name;
	NamedIndexNode() :
			ENode(TYPE_NAMED_INDEX) {}
};

struct ArrayNode : ENode {
	Vector<ENode *> array;
	ArrayNode() :
			ENode(TYPE_ARRAY) {}
};

struct DictionaryNode : ENode {
	Vector<ENode *> dict; // key, value, key, value, ...
	DictionaryNode() :
			ENode(TYPE_DICTIONARY) {}
};

struct ConstructorNode : ENode {
	Variant::Type data_type = Variant::NIL;
	Vector<ENode *> arguments;
	ConstructorNode() :
			ENode(TYPE_CONSTRUCTOR) {}
};

struct BuiltinFuncNode : ENode {
	Expression::BuiltinFunc func = Expression::FUNC_MAX;
	Vector<ENode *> arguments;
	BuiltinFuncNode() :
			ENode(TYPE_BUILTIN_FUNC) {}
};

struct CallNode : ENode {
	ENode *base = nullptr;
	StringName method;
	Vector<ENode *> arguments;
	CallNode() :
			ENode(TYPE_CALL) {}
};

// The largest depth in a list, 0 for an empty one, so an empty array or a call without arguments
// adds nothing of its own.
int deepest(const Vector<ENode *> &p_nodes) {
	int depth = 0;
	for (const ENode *n : p_nodes) {
		depth = MAX(depth, n->depth);
	}
	return depth;
}

// Reads the depths stored in the direct children and doesn't walk further down, so the cost
// doesn't grow with the depth of the tree. Children must be set before the call; the right side of
// an operator is the one pointer that may be null.
int deepest_child(const ENode *p_node) {
	switch (p_node->kind) {
		case ENode::TYPE_OPERATOR: {
			const OperatorNode *op = static_cast<const OperatorNode *>(p_node);
			return MAX(op->left->depth, op->right ? op->right->depth : 0);
		}
		case ENode::TYPE_INDEX: {
			const IndexNode *index = static_cast<const IndexNode *>(p_node);
			return MAX(index->base->depth, index->index->depth);
		}
		case ENode::TYPE_NAMED_INDEX:
			return static_cast<const NamedIndexNode *>(p_node)->base->depth;
		case ENode::TYPE_ARRAY:
			return deepest(static_cast<const ArrayNode *>(p_node)->array);
		case ENode::TYPE_DICTIONARY:
			return deepest(static_cast<const DictionaryNode *>(p_node)->dict);
		case ENode::TYPE_CONSTRUCTOR:
			return deepest(static_cast<const ConstructorNode *>(p_node)->arguments);
		case ENode::TYPE_BUILTIN_FUNC:
			return deepest(static_cast<const BuiltinFuncNode *>(p_node)->arguments);
		case ENode::TYPE_CALL: {
			const CallNode *call = static_cast<const CallNode *>(p_node);
			return MAX(call->base->depth, deepest(call->arguments));
		}
		default:
			return 0;
	}
}

} // namespace

// One entry of the operand/operator list of one expression level.
struct ExpressionEntry {
	// node is set for operands and op for operators; is_op says which one to read.
	bool is_op = false;
	Variant::Operator op = Variant::OP_MAX;
	ExpressionNode *node = nullptr;
};

// --- built-in function table -------------------------------------------------

namespace {

struct FuncInfo {
	const char *name;
	int argument_count;
};

// Expanded from the function list in the order it gives and indexed by BuiltinFunc, so the list
// and the enum have to stay in the same order.
const FuncInfo func_info[Expression::FUNC_MAX] = {
#define ZAVEL_EXPRESSION_FUNC_INFO(m_name, m_text, m_args) { m_text, m_args },
	ZAVEL_EXPRESSION_FUNCTIONS(ZAVEL_EXPRESSION_FUNC_INFO)
#undef ZAVEL_EXPRESSION_FUNC_INFO
};

} // namespace

String Expression::get_func_name(BuiltinFunc p_func) {
	ERR_FAIL_INDEX_V(int(p_func), int(FUNC_MAX), String());
	return func_info[p_func].name;
}

int Expression::get_func_argument_count(BuiltinFunc p_func) {
	if (int(p_func) < 0 || int(p_func) >= int(FUNC_MAX)) {
		return 0;
	}
	return func_info[p_func].argument_count;
}

// A linear search by exact text. FUNC_MAX is the answer for a name that isn't a function, and
// _read_word() relies on that to fall through to an identifier.
Expression::BuiltinFunc Expression::find_function(const String &p_name) {
	for (int i = 0; i < FUNC_MAX; i++) {
		if (p_name == func_info[i].name) {
			return BuiltinFunc(i);
		}
	}
	return FUNC_MAX;
}

// --- tokenizer ---------------------------------------------------------------

namespace {

bool is_digit(CharType c) {
	return c >= '0' && c <= '9';
}

bool is_hex_digit(CharType c) {
	return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_word_start(CharType c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_word_char(CharType c) {
	return is_word_start(c) || is_digit(c);
}

} // namespace

// error_set doubles as the stop signal of the parser: the parsing methods test it after reading a
// token and unwind with false or null. Keeping the first message means that the general one
// parse() sets at the end doesn't hide the cause.
void Expression::_set_error(const String &p_error) {
	if (error_set) {
		return; // the first error of a parse wins
	}
	error_str = p_error;
	error_set = true;
}

// Reads one token from str_ofs and leaves str_ofs just behind it. There is no push-back: a caller
// that only wants to look saves str_ofs and restores it, and the token is scanned again. At the
// end of the text it keeps returning TK_EOF without moving.
void Expression::_get_token(Token &r_token) {
	const int len = expression.length();
	const CharType *s = expression.ptr();
	r_token.value = Variant();
	r_token.op = Variant::OP_MAX;

	// An operator token; one character of look-ahead picks the two-character forms.
	auto op = [&](Variant::Operator p_op) {
		r_token.type = Token::TK_OPERATOR;
		r_token.op = p_op;
	};
	auto followed_by = [&](CharType p_c) {
		// Consumes the character only on a match, so a lone '<' or '&' leaves the next character
		// for the following token.
		if (str_ofs < len && s[str_ofs] == p_c) {
			str_ofs++;
			return true;
		}
		return false;
	};
	auto fail = [&](ErrorText p_error) {
		_set_error(error_text(p_error));
		r_token.type = Token::TK_ERROR;
	};

	while (true) {
		if (str_ofs >= len) {
			r_token.type = Token::TK_EOF;
			return;
		}
		const CharType c = s[str_ofs++];
		switch (c) {
			case '{':
				r_token.type = Token::TK_CURLY_BRACKET_OPEN;
				return;
			case '}':
				r_token.type = Token::TK_CURLY_BRACKET_CLOSE;
				return;
			case '[':
				r_token.type = Token::TK_BRACKET_OPEN;
				return;
			case ']':
				r_token.type = Token::TK_BRACKET_CLOSE;
				return;
			case '(':
				r_token.type = Token::TK_PARENTHESIS_OPEN;
				return;
			case ')':
				r_token.type = Token::TK_PARENTHESIS_CLOSE;
				return;
			case ',':
				r_token.type = Token::TK_COMMA;
				return;
			case ':':
				r_token.type = Token::TK_COLON;
				return;
			case '.':
				// A dot directly before a digit starts a number, so ".5" is one constant, while
				// "a.b" gives a period between two identifiers.
				if (str_ofs < len && is_digit(s[str_ofs])) {
					_read_number(c, r_token);
				} else {
					r_token.type = Token::TK_PERIOD;
				}
				return;
			case '$': {
				if (str_ofs >= len || !is_digit(s[str_ofs])) {
					fail(EXPECTED_INPUT_NUMBER);
					return;
				}
				// Saturates: a huge index must fail the bounds check, not wrap into range.
				int64_t index = 0;
				while (str_ofs < len && is_digit(s[str_ofs])) {
					const int64_t digit = s[str_ofs++] - '0';
					// The test rearranges index * 10 + digit > INT64_MAX so that nothing
					// overflows. Once saturated, the index stays there for the remaining digits,
					// and execute_node() rejects it against the input count.
					index = index > (INT64_MAX - digit) / 10 ? INT64_MAX : index * 10 + digit;
				}
				r_token.type = Token::TK_INPUT;
				r_token.value = index;
				return;
			}
			case '=':
				if (followed_by('=')) {
					op(Variant::OP_EQUAL);
				} else {
					fail(EXPECTED_EQUAL);
				}
				return;
			case '!':
				// "!" and "&&" yield the same operators as the words "not" and "and", so later
				// stages don't know which spelling was used.
				op(followed_by('=') ? Variant::OP_NOT_EQUAL : Variant::OP_NOT);
				return;
			case '>':
				if (followed_by('=')) {
					op(Variant::OP_GREATER_EQUAL);
				} else if (followed_by('>')) {
					op(Variant::OP_SHIFT_RIGHT);
				} else {
					op(Variant::OP_GREATER);
				}
				return;
			case '<':
				if (followed_by('=')) {
					op(Variant::OP_LESS_EQUAL);
				} else if (followed_by('<')) {
					op(Variant::OP_SHIFT_LEFT);
				} else {
					op(Variant::OP_LESS);
				}
				return;
			case '+':
				op(Variant::OP_ADD);
				return;
			case '-':
				op(Variant::OP_SUBTRACT);
				return;
			case '*':
				op(Variant::OP_MULTIPLY);
				return;
			case '/':
				op(Variant::OP_DIVIDE);
				return;
			case '%':
				op(Variant::OP_MODULE);
				return;
			case '^':
				op(Variant::OP_BIT_XOR);
				return;
			case '~':
				op(Variant::OP_BIT_NEGATE);
				return;
			case '&':
				op(followed_by('&') ? Variant::OP_AND : Variant::OP_BIT_AND);
				return;
			case '|':
				op(followed_by('|') ? Variant::OP_OR : Variant::OP_BIT_OR);
				return;
			case '"':
				_read_string(r_token);
				return;
			default:
				// Spaces, tabs, line breaks and other codes up to 32 separate tokens and yield
				// none; continue restarts the outer loop.
				if (c <= 32) {
					continue;
				}
				if (is_digit(c)) {
					_read_number(c, r_token);
					return;
				}
				if (is_word_start(c)) {
					_read_word(r_token);
					return;
				}
				fail(UNEXPECTED_CHARACTER);
				return;
		}
	}
}

// digits ( '.' digits )? ( 'e' ( '+' | '-' )? digits )?, or '.' digits ...
void Expression::_read_number(CharType p_first, Token &r_token) {
	enum State {
		READING_INT,
		READING_DEC,
		READING_EXP,
	};
	const int len = expression.length();
	const CharType *s = expression.ptr();
	// The first character is already consumed by _get_token(), so the state starts from it: a
	// leading dot means the fraction has begun.
	State state = p_first == '.' ? READING_DEC : READING_INT;
	bool is_float = p_first == '.';
	bool exp_sign = false;
	bool exp_digits = false;
	String num = String::chr(p_first);
	while (str_ofs < len) {
		const CharType c = s[str_ofs];
		if (state == READING_INT) {
			if (c == '.') {
				state = READING_DEC;
				is_float = true;
			} else if (c == 'e') {
				state = READING_EXP;
				is_float = true;
			} else if (!is_digit(c)) {
				// The character that ends the number isn't consumed: in "1-2" the '-' stays for
				// the next token.
				break;
			}
		} else if (state == READING_DEC) {
			if (c == 'e') {
				state = READING_EXP;
			} else if (!is_digit(c)) {
				break;
			}
		} else {
			// A sign is accepted once, directly after the 'e'. In "1e+5-2" the '+' belongs to the
			// number, while the '-' comes after an exponent digit and ends it.
			if (is_digit(c)) {
				exp_digits = true;
			} else if ((c == '+' || c == '-') && !exp_digits && !exp_sign) {
				exp_sign = true;
			} else {
				break;
			}
		}
		num += c;
		str_ofs++;
	}
	r_token.type = Token::TK_CONSTANT;
	if (is_float) {
		// A dot or an exponent makes the constant a float, even with a whole value: "1e3" and "2."
		// are floats, "1000" is an integer.
		r_token.value = num.to_double();
	} else {
		r_token.value = num.to_int64(); // 64 bits: integer values have no other width
	}
}

// '"' ( character | '\' escape )* '"'
void Expression::_read_string(Token &r_token) {
	const int len = expression.length();
	const CharType *s = expression.ptr();
	String str;
	while (true) {
		if (str_ofs >= len) {
			_set_error(error_text(UNTERMINATED_STRING));
			r_token.type = Token::TK_ERROR;
			return;
		}
		CharType c = s[str_ofs++];
		if (c == '"') {
			break;
		}
		// The escape replaces c before it is appended, so an escaped quote never reaches the test
		// that ends the string.
		if (c == '\\') {
			if (str_ofs >= len) {
				_set_error(error_text(UNTERMINATED_STRING));
				r_token.type = Token::TK_ERROR;
				return;
			}
			const CharType next = s[str_ofs++];
			switch (next) {
				case 'b':
					c = 8;
					break;
				case 't':
					c = 9;
					break;
				case 'n':
					c = 10;
					break;
				case 'f':
					c = 12;
					break;
				case 'r':
					c = 13;
					break;
				case 'u': {
					c = 0;
					for (int i = 0; i < 4; i++) {
						if (str_ofs >= len) {
							_set_error(error_text(UNTERMINATED_STRING));
							r_token.type = Token::TK_ERROR;
							return;
						}
						const CharType h = s[str_ofs++];
						if (!is_hex_digit(h)) {
							_set_error(error_text(MALFORMED_HEX));
							r_token.type = Token::TK_ERROR;
							return;
						}
						const CharType v = is_digit(h) ? h - '0' : (h >= 'a' ? h - 'a' + 10 : h - 'A' + 10);
						// Each digit shifts the earlier ones up by four bits: the digits 0041 run
						// through 0, 0 and 4 and end as 4 * 16 + 1 = 65, the letter A.
						c = (c << 4) | v;
					}
				} break;
				default:
					c = next; // \" \\ and any other character stand for themselves
					break;
			}
		}
		str += c;
	}
	r_token.type = Token::TK_CONSTANT;
	r_token.value = str;
}

// Keywords and named constants, then type names, then built-in functions;
// any other word is an identifier.
void Expression::_read_word(Token &r_token) {
	const int len = expression.length();
	const CharType *s = expression.ptr();
	// The first letter was consumed before the call, so the word starts one character back.
	const int from = str_ofs - 1;
	while (str_ofs < len && is_word_char(s[str_ofs])) {
		str_ofs++;
	}
	// The whole word is taken before comparing, so "index" isn't mistaken for "in" followed by
	// "dex".
	const String word = expression.substr(from, str_ofs - from);

	struct Keyword {
		const char *word;
		Token::Type type;
		Variant::Operator op;
	};
	static const Keyword keywords[] = {
		{ "in", Token::TK_OPERATOR, Variant::OP_IN },
		{ "and", Token::TK_OPERATOR, Variant::OP_AND },
		{ "or", Token::TK_OPERATOR, Variant::OP_OR },
		{ "not", Token::TK_OPERATOR, Variant::OP_NOT },
		{ "self", Token::TK_SELF, Variant::OP_MAX },
	};
	// The order of these searches fixes what a name can mean. An input named like a keyword,
	// constant, type or function never becomes an identifier and can only be reached as '$' with
	// its number.
	for (const Keyword &k : keywords) {
		if (word == k.word) {
			r_token.type = k.type;
			r_token.op = k.op;
			return;
		}
	}

	struct Constant {
		const char *word;
		Variant value;
	};
	const Constant constants[] = {
		{ "null", Variant() },
		{ "true", true },
		{ "false", false },
		{ "PI", Math_PI },
		{ "TAU", Math_TAU },
		{ "INF", Math_INF },
		{ "NAN", Math_NAN },
	};
	for (const Constant &k : constants) {
		if (word == k.word) {
			r_token.type = Token::TK_CONSTANT;
			r_token.value = k.value;
			return;
		}
	}

	for (int i = 0; i < Variant::VARIANT_MAX; i++) {
		if (word == Variant::get_type_name(Variant::Type(i))) {
			r_token.type = Token::TK_BASIC_TYPE;
			r_token.value = i;
			return;
		}
	}

	const BuiltinFunc func = find_function(word);
	if (func != FUNC_MAX) {
		r_token.type = Token::TK_BUILTIN_FUNC;
		r_token.value = int(func);
		return;
	}

	r_token.type = Token::TK_IDENTIFIER;
	r_token.value = word;
}

// --- parser ------------------------------------------------------------------

template <class T>
T *Expression::_alloc_node() {
	// The node is linked as soon as it is made, so a parse that stops half way leaves no node
	// without an owner.
	T *node = memnew(T);
	node->next = nodes;
	nodes = node;
	return node;
}

// Stores the node's depth and refuses it beyond MAX_DEPTH, which bounds the recursion of a later
// execute(). Call it once the children are complete and before the node gets a parent, whose own
// depth is computed from it.
bool Expression::_check_depth(ExpressionNode *p_node) {
	p_node->depth = deepest_child(p_node) + 1;
	if (p_node->kind == ExpressionNode::TYPE_OPERATOR) {
		// An operator on the left is folded in the same evaluation step (see execute_operator).
		const OperatorNode *op = static_cast<const OperatorNode *>(p_node);
		if (op->left->kind == ExpressionNode::TYPE_OPERATOR) {
			// In "1 + 2 + 3" the inner sum has depth 2 and the outer one MAX(2, 1 + 1) = 2, so a
			// long chain stays flat. In "1 + (2 + 3)" the inner sum is on the right and the outer
			// depth is 3.
			p_node->depth = MAX(op->left->depth, op->right ? op->right->depth + 1 : 0);
		}
	}
	if (p_node->depth > MAX_DEPTH) {
		_set_error(error_text(NESTED_TOO_DEEP));
		return false;
	}
	return true;
}

// Frees by the allocation list alone, so it works the same for a finished tree and for the loose
// nodes of a failed parse. next is read before the node is deleted.
void Expression::_clear_tree() {
	while (nodes) {
		ExpressionNode *next = nodes->next;
		memdelete(nodes);
		nodes = next;
	}
	root = nullptr;
}

Expression::~Expression() {
	_clear_tree();
}

// list := ( expression ( ',' expression )* ','? )? close
bool Expression::_parse_list(int p_close, const char *p_error, Vector<ExpressionNode *> &r_list, int p_depth) {
	while (true) {
		// Peeks for the closing token, which covers both an empty list and a trailing comma: after
		// the comma in "[1,]" the loop returns here and finds ']'.
		const int before = str_ofs;
		Token tk;
		_get_token(tk);
		if (error_set) {
			return false;
		}
		if (tk.type == p_close) {
			return true;
		}
		str_ofs = before;
		ExpressionNode *e = _parse_expression(p_depth + 1);
		if (!e) {
			return false;
		}
		r_list.push_back(e);
		_get_token(tk);
		if (error_set) {
			return false;
		}
		if (tk.type == p_close) {
			return true;
		}
		if (tk.type != Token::TK_COMMA) {
			_set_error(p_error);
			return false;
		}
	}
}

// dictionary := '{' ( expression ':' expression ( ',' expression ':' expression )* ','? )? '}'
bool Expression::_parse_dictionary(Vector<ExpressionNode *> &r_list, int p_depth) {
	int before = str_ofs;
	Token tk;
	_get_token(tk);
	if (error_set) {
		return false;
	}
	if (tk.type == Token::TK_CURLY_BRACKET_CLOSE) {
		return true;
	}
	str_ofs = before;
	while (true) {
		ExpressionNode *key = _parse_expression(p_depth + 1);
		if (!key) {
			return false;
		}
		_get_token(tk);
		if (error_set) {
			return false;
		}
		if (tk.type != Token::TK_COLON) {
			_set_error(error_text(EXPECTED_COLON));
			return false;
		}
		ExpressionNode *value = _parse_expression(p_depth + 1);
		if (!value) {
			return false;
		}
		// Both are appended together after the value has parsed, so the list holds complete pairs,
		// keys at even and values at odd positions.
		r_list.push_back(key);
		r_list.push_back(value);
		_get_token(tk);
		if (error_set) {
			return false;
		}
		if (tk.type == Token::TK_CURLY_BRACKET_CLOSE) {
			return true;
		}
		if (tk.type != Token::TK_COMMA) {
			_set_error(error_text(EXPECTED_COMMA_OR_CURLY));
			return false;
		}
		// Looks past the comma for '}' so that "{1: 2,}" is accepted; anything else is put back as
		// the start of the next key.
		before = str_ofs;
		_get_token(tk);
		if (error_set) {
			return false;
		}
		if (tk.type == Token::TK_CURLY_BRACKET_CLOSE) {
			return true;
		}
		str_ofs = before;
	}
}

// Type and function names are no values on their own; they have to be followed by an argument
// list.
bool Expression::_expect_open_parenthesis() {
	Token tk;
	_get_token(tk);
	if (error_set) {
		return false;
	}
	if (tk.type != Token::TK_PARENTHESIS_OPEN) {
		_set_error(error_text(EXPECTED_OPEN_PARENTHESIS));
		return false;
	}
	return true;
}

// One operand whose first token has been read (prefix operators are the caller's).
ExpressionNode *Expression::_parse_operand(const Token &p_token, int p_depth) {
	const char *const comma_or_parenthesis = error_texts[EXPECTED_COMMA_OR_PARENTHESIS];
	switch (p_token.type) {
		case Token::TK_CURLY_BRACKET_OPEN: {
			// Allocated before its parts: if the parse fails in the middle, the allocation list
			// still holds the node, so the null returns need no clean-up.
			DictionaryNode *dict = _alloc_node<DictionaryNode>();
			if (!_parse_dictionary(dict->dict, p_depth) || !_check_depth(dict)) {
				return nullptr;
			}
			return dict;
		}
		case Token::TK_BRACKET_OPEN: {
			ArrayNode *array = _alloc_node<ArrayNode>();
			if (!_parse_list(Token::TK_BRACKET_CLOSE, error_texts[EXPECTED_COMMA_OR_BRACKET], array->array, p_depth) || !_check_depth(array)) {
				return nullptr;
			}
			return array;
		}
		case Token::TK_PARENTHESIS_OPEN: {
			// Parentheses make no node of their own. The grouping survives because the inner
			// expression is already reduced to one operand when the outer list sees it.
			ExpressionNode *e = _parse_expression(p_depth + 1);
			if (!e) {
				return nullptr;
			}
			Token tk;
			_get_token(tk);
			if (error_set) {
				return nullptr;
			}
			if (tk.type != Token::TK_PARENTHESIS_CLOSE) {
				_set_error(error_text(EXPECTED_CLOSE_PARENTHESIS));
				return nullptr;
			}
			return e;
		}
		case Token::TK_IDENTIFIER: {
			const String name = p_token.value;
			// One token of look-ahead tells a call from a plain name: "foo(1)" is a method of the
			// base object even when an input is called foo.
			const int before = str_ofs;
			Token tk;
			_get_token(tk);
			if (error_set) {
				return nullptr;
			}
			if (tk.type == Token::TK_PARENTHESIS_OPEN) {
				// A method of the base object.
				CallNode *call = _alloc_node<CallNode>();
				call->base = _alloc_node<SelfNode>();
				call->method = name;
				if (!_parse_list(Token::TK_PARENTHESIS_CLOSE, comma_or_parenthesis, call->arguments, p_depth) || !_check_depth(call)) {
					return nullptr;
				}
				return call;
			}
			str_ofs = before;
			// The position of the name becomes the input index, so execute() must receive its
			// inputs in the order of the names given to parse(). With duplicate names the first
			// one is used.
			for (int i = 0; i < input_names.size(); i++) {
				if (input_names[i] == name) {
					InputNode *input = _alloc_node<InputNode>();
					input->index = i;
					return input;
				}
			}
			// A property of the base object.
			NamedIndexNode *index = _alloc_node<NamedIndexNode>();
			index->base = _alloc_node<SelfNode>();
			index->name = name;
			// Called for the depth it stores: self counts 1, so this node gets 2.
			_check_depth(index);
			return index;
		}
		case Token::TK_INPUT: {
			InputNode *input = _alloc_node<InputNode>();
			// Not checked against anything here, because the number of inputs is known only when
			// execute() runs.
			input->index = int64_t(p_token.value);
			return input;
		}
		case Token::TK_SELF:
			return _alloc_node<SelfNode>();
		case Token::TK_CONSTANT: {
			ConstantNode *constant = _alloc_node<ConstantNode>();
			constant->value = p_token.value;
			return constant;
		}
		case Token::TK_BASIC_TYPE: {
			if (!_expect_open_parenthesis()) {
				return nullptr;
			}
			ConstructorNode *constructor = _alloc_node<ConstructorNode>();
			constructor->data_type = Variant::Type(int(p_token.value));
			if (!_parse_list(Token::TK_PARENTHESIS_CLOSE, comma_or_parenthesis, constructor->arguments, p_depth) || !_check_depth(constructor)) {
				return nullptr;
			}
			return constructor;
		}
		case Token::TK_BUILTIN_FUNC: {
			if (!_expect_open_parenthesis()) {
				return nullptr;
			}
			BuiltinFuncNode *func = _alloc_node<BuiltinFuncNode>();
			func->func = BuiltinFunc(int(p_token.value));
			if (!_parse_list(Token::TK_PARENTHESIS_CLOSE, comma_or_parenthesis, func->arguments, p_depth) || !_check_depth(func)) {
				return nullptr;
			}
			// The count is checked while parsing, so execution never starts with too few or too
			// many arguments for a built-in function.
			const int expected = get_func_argument_count(func->func);
			if (func->arguments.size() != expected) {
				_set_error(error_text(BUILTIN_ARGUMENT_COUNT, get_func_name(func->func), itos(expected)));
				return nullptr;
			}
			return func;
		}
		default:
			_set_error(error_text(EXPECTED_EXPRESSION));
			return nullptr;
	}
}

// postfix := ( '[' expression ']' | '.' name ( '(' list ')' )? )*
ExpressionNode *Expression::_parse_postfix(ExpressionNode *p_operand, int p_depth) {
	// Each round wraps the operand built so far, so "a.b[0]" becomes an index whose base is the
	// named index. Every link adds a level of depth, since evaluating it recurses into its base.
	while (true) {
		const int before = str_ofs;
		Token tk;
		_get_token(tk);
		if (error_set) {
			return nullptr;
		}
		if (tk.type == Token::TK_BRACKET_OPEN) {
			IndexNode *index = _alloc_node<IndexNode>();
			index->base = p_operand;
			index->index = _parse_expression(p_depth + 1);
			if (!index->index) {
				return nullptr;
			}
			_get_token(tk);
			if (error_set) {
				return nullptr;
			}
			if (tk.type != Token::TK_BRACKET_CLOSE) {
				_set_error(error_text(EXPECTED_INDEX_CLOSE));
				return nullptr;
			}
			if (!_check_depth(index)) {
				return nullptr;
			}
			p_operand = index;
			continue;
		}
		if (tk.type == Token::TK_PERIOD) {
			Token name;
			_get_token(name);
			if (error_set) {
				return nullptr;
			}
			// Built-in function names are ordinary method names here: "v.abs()".
			String member;
			if (name.type == Token::TK_IDENTIFIER) {
				member = name.value;
			} else if (name.type == Token::TK_BUILTIN_FUNC) {
				member = get_func_name(BuiltinFunc(int(name.value)));
			} else {
				// Words that the tokenizer turns into keywords, constants or type names aren't
				// accepted as member names.
				_set_error(error_text(EXPECTED_IDENTIFIER));
				return nullptr;
			}
			// Saved after the name, so that a token other than '(' is given back and read again by
			// the next round.
			const int after_name = str_ofs;
			_get_token(tk);
			if (error_set) {
				return nullptr;
			}
			if (tk.type == Token::TK_PARENTHESIS_OPEN) {
				CallNode *call = _alloc_node<CallNode>();
				call->base = p_operand;
				call->method = member;
				if (!_parse_list(Token::TK_PARENTHESIS_CLOSE, error_texts[EXPECTED_COMMA_OR_PARENTHESIS], call->arguments, p_depth) ||
						!_check_depth(call)) {
					return nullptr;
				}
				p_operand = call;
			} else {
				str_ofs = after_name;
				NamedIndexNode *index = _alloc_node<NamedIndexNode>();
				index->base = p_operand;
				index->name = member;
				if (!_check_depth(index)) {
					return nullptr;
				}
				p_operand = index;
			}
			continue;
		}
		// Not a suffix: the token goes back for _parse_expression(), which looks for an operator
		// there.
		str_ofs = before;
		return p_operand;
	}
}

// expression := ( ( '-' | 'not' | '!' )* operand postfix ) ( operator expression )?
// collected as a flat list, then reduced by priority.
ExpressionNode *Expression::_parse_expression(int p_depth) {
	// This limits the parser's own recursion. Node depths can't do it, because text such as "(((("
	// recurses without making any node.
	if (p_depth > MAX_DEPTH) {
		_set_error(error_text(NESTED_TOO_DEEP));
		return nullptr;
	}
	Vector<ExpressionEntry> list;
	while (true) {
		Token tk;
		_get_token(tk);
		if (error_set) {
			return nullptr;
		}
		if (tk.type == Token::TK_OPERATOR && (tk.op == Variant::OP_SUBTRACT || tk.op == Variant::OP_NOT)) {
			ExpressionEntry prefix;
			prefix.is_op = true;
			// The tokenizer can't tell a minus sign from a subtraction; at this position an
			// operand is due, so it must be a sign.
			prefix.op = tk.op == Variant::OP_SUBTRACT ? Variant::OP_NEGATE : Variant::OP_NOT;
			list.push_back(prefix);
			continue; // an operand again
		}
		ExpressionNode *operand = _parse_operand(tk, p_depth);
		if (!operand) {
			return nullptr;
		}
		// Suffixes are attached before any prefix operator is applied, so "-a.b" negates a.b.
		operand = _parse_postfix(operand, p_depth);
		if (!operand) {
			return nullptr;
		}
		ExpressionEntry entry;
		entry.node = operand;
		list.push_back(entry);

		const int before = str_ofs;
		_get_token(tk);
		if (error_set) {
			return nullptr;
		}
		if (tk.type != Token::TK_OPERATOR) {
			str_ofs = before; // not ours: the caller reads it
			break;
		}
		ExpressionEntry op;
		op.is_op = true;
		op.op = tk.op;
		list.push_back(op);
	}
	// The list now runs from operand to operand, with operators and prefixes between them and
	// perhaps prefixes in front: "1 - -x" is stored as 1, subtract, negate, x.
	return _reduce(list);
}

namespace {

// One more than the highest number priority() returns. _reduce() tries the levels 0 to 13, and an
// operator beyond that would stay in the list.
constexpr int PRIORITY_LEVELS = 14;

// Lower binds tighter; -1 for an operator the parser never makes.
int priority(Variant::Operator p_op, bool &r_unary) {
	r_unary = false;
	switch (p_op) {
		case Variant::OP_BIT_NEGATE:
			r_unary = true;
			return 0;
		case Variant::OP_NEGATE:
			r_unary = true;
			return 1;
		case Variant::OP_MULTIPLY:
		case Variant::OP_DIVIDE:
		case Variant::OP_MODULE:
			return 2;
		case Variant::OP_ADD:
		case Variant::OP_SUBTRACT:
			return 3;
		case Variant::OP_SHIFT_LEFT:
		case Variant::OP_SHIFT_RIGHT:
			return 4;
		case Variant::OP_BIT_AND:
			return 5;
		case Variant::OP_BIT_XOR:
			return 6;
		case Variant::OP_BIT_OR:
			return 7;
		case Variant::OP_LESS:
		case Variant::OP_LESS_EQUAL:
		case Variant::OP_GREATER:
		case Variant::OP_GREATER_EQUAL:
		case Variant::OP_EQUAL:
		case Variant::OP_NOT_EQUAL:
			return 8;
		case Variant::OP_IN:
			return 10;
		// "not" binds more loosely than the comparisons, so "not a == b" negates the whole
		// comparison, while the minus sign at level 1 takes just its operand in "-a == b".
		case Variant::OP_NOT:
			r_unary = true;
			return 11;
		case Variant::OP_AND:
			return 12;
		case Variant::OP_OR:
			return 13;
		default:
			return -1;
	}
}

} // namespace

// Each pass handles one priority level left to right, copying the list into
// `out` with that level's operators folded in. A unary operator takes the run
// of operators that starts at it, applied innermost first, onto the operand
// after the run.
ExpressionNode *Expression::_reduce(Vector<ExpressionEntry> &r_list) {
	// Unknown operators are refused up front; with priority -1 they would match no level and stay
	// in the list unreduced.
	for (const ExpressionEntry &e : r_list) {
		bool unary;
		if (e.is_op && priority(e.op, unary) < 0) {
			_set_error(error_text(INVALID_OPERATOR, itos(e.op)));
			return nullptr;
		}
	}
	Vector<ExpressionEntry> out;
	// "1 + 2 * 3" passes levels 0 and 1 unchanged. At level 2 the product replaces 2 in out,
	// giving 1, add, product, and at level 3 the sum is the one entry left, which ends the loop.
	for (int level = 0; level < PRIORITY_LEVELS && r_list.size() > 1; level++) {
		out.clear();
		const int n = r_list.size();
		// Stays valid for the whole pass, since new entries go to out and r_list isn't touched
		// until the swap.
		const ExpressionEntry *in = r_list.ptr();
		for (int r = 0; r < n;) {
			bool unary;
			if (!in[r].is_op || priority(in[r].op, unary) != level) {
				out.push_back(in[r]);
				r++;
				continue;
			}
			if (unary) {
				// The run may include unary operators of later levels: in "-not x" both are folded
				// here at the level of the minus, first the not and then the negation.
				int q = r;
				while (q < n && in[q].is_op) {
					q++;
				}
				if (q == n) {
					_set_error(error_text(UNEXPECTED_END));
					return nullptr;
				}
				ExpressionNode *operand = in[q].node;
				for (int i = q - 1; i >= r; i--) {
					OperatorNode *op = _alloc_node<OperatorNode>();
					op->op = in[i].op;
					op->left = operand;
					if (!_check_depth(op)) {
						return nullptr;
					}
					operand = op;
				}
				ExpressionEntry entry;
				entry.node = operand;
				out.push_back(entry);
				r = q + 1;
				continue;
			}
			// The left operand has already moved to out, possibly as the result of an earlier fold
			// at this level.
			if (out.empty() || out[out.size() - 1].is_op || r + 1 >= n) {
				_set_error(error_text(PARSER_BUG));
				ERR_FAIL_V(nullptr);
			}
			// Prefixes that bind tighter are gone by now, so an operator here binds more loosely
			// than the one on its left: "a * -b" works, while "a == not b" is refused and needs
			// parentheses.
			if (in[r + 1].is_op) {
				_set_error(error_text(CONSECUTIVE_OPERATORS));
				return nullptr;
			}
			OperatorNode *op = _alloc_node<OperatorNode>();
			op->op = in[r].op;
			op->left = out[out.size() - 1].node;
			op->right = in[r + 1].node;
			if (!_check_depth(op)) {
				return nullptr;
			}
			// Overwriting the left operand makes the result the left side of the next operator of
			// this level, so "8 - 3 - 2" becomes (8 - 3) - 2 = 3.
			out.write(out.size() - 1).node = op;
			r += 2;
		}
		// The folded list is the input of the next level; the old one is cleared there and reused
		// as output.
		SWAP(r_list, out);
	}
	if (r_list.size() != 1) {
		_set_error(error_text(OPERANDS_IN_A_ROW));
		return nullptr;
	}
	return r_list[0].node;
}

// Drops the former tree and message before reading the new text. A failed parse leaves no
// expression to run: root is null and error_set stays true, which execute() tests before it walks
// the tree.
Error Expression::parse(const String &p_expression, const Vector<String> &p_input_names) {
	// The tree is in use further up the stack (the expression reached itself through a call).
	if (running) {
		ERR_EXPLAIN("An expression can't be parsed while it is executing.");
		ERR_FAIL_V(ERR_BUSY);
	}
	_clear_tree();
	error_str = String();
	error_set = false;
	str_ofs = 0;
	input_names = p_input_names;
	expression = p_expression;

	root = _parse_expression(0);
	if (error_set || !root) {
		_set_error(error_text(PARSER_BUG)); // kept only when nothing was said yet
		_clear_tree();
		return ERR_INVALID_PARAMETER;
	}
	return OK;
}

// The form bound for scripts, which pass a pool array. The order of the names is kept because it
// fixes the input indices.
Error Expression::_parse_bind(const String &p_expression, const PoolStringArray &p_input_names) {
	Vector<String> names;
	PoolStringArray::Read r = p_input_names.read();
	for (int i = 0; i < p_input_names.size(); i++) {
		names.push_back(r[i]);
	}
	return parse(p_expression, names);
}

// --- evaluation --------------------------------------------------------------

namespace {

// State of one execute() call, shared by the whole walk. inputs is a reference, so the caller's
// array must outlive it.
struct ExecState {
	const Array &inputs;
	const Variant base; // a value, so that a base freed by a call is seen as gone
	const bool has_base;

	// Without a base object, calls may only touch objects found in the inputs.
	bool passed_gathered = false;
	Set<ObjectID> passed;

	ExecState(const Array &p_inputs, Object *p_base) :
			inputs(p_inputs), base(p_base), has_base(p_base != nullptr) {}
};

// Calls p_visit(id) for every object in the value, looking into arrays and
// dictionaries once each. False when p_visit refuses an object, or when the
// nesting is too deep to look at everything.
template <class F>
bool visit_objects(const Variant &p_value, Set<const void *> &r_seen, int p_depth, const F &p_visit) {
	switch (p_value.get_type()) {
		case Variant::OBJECT: {
			const ObjectID id = p_value.get_object_instance_id();
			return id == 0 || p_visit(id);
		}
		case Variant::ARRAY: {
			const Array array = p_value;
			// Containers can hold themselves; one that was visited before counts as done, so a
			// cycle ends here.
			if (r_seen.has(array.id())) {
				return true;
			}
			if (p_depth >= Variant::MAX_RECURSION_DEPTH) {
				return false;
			}
			r_seen.insert(array.id());
			for (int i = 0; i < array.size(); i++) {
				if (!visit_objects(array[i], r_seen, p_depth + 1, p_visit)) {
					return false;
				}
			}
			return true;
		}
		case Variant::DICTIONARY: {
			const Dictionary dict = p_value;
			if (r_seen.has(dict.id())) {
				return true;
			}
			if (p_depth >= Variant::MAX_RECURSION_DEPTH) {
				return false;
			}
			r_seen.insert(dict.id());
			for (const Variant *key = dict.next(nullptr); key; key = dict.next(key)) {
				// Keys can be objects or containers too, so they are visited like values.
				if (!visit_objects(*key, r_seen, p_depth + 1, p_visit) || !visit_objects(dict[*key], r_seen, p_depth + 1, p_visit)) {
					return false;
				}
			}
			return true;
		}
		default:
			return true;
	}
}

// Whether a call without a base object may be given this value: every object
// in it must have come in through the inputs. p_deep: look into containers too.
bool may_touch(ExecState &p_state, const Variant &p_value, bool p_deep) {
	const Variant::Type type = p_value.get_type();
	if (type != Variant::OBJECT && (!p_deep || (type != Variant::ARRAY && type != Variant::DICTIONARY))) {
		return true;
	}
	// Gathered once, on the first value that needs checking, and kept for the rest of the run.
	// Inputs changed by a later call don't widen the set.
	if (!p_state.passed_gathered) {
		p_state.passed_gathered = true;
		Set<const void *> seen;
		for (int i = 0; i < p_state.inputs.size(); i++) {
			// The result isn't used: if the nesting limit stops the search, the objects not
			// reached are missing from passed, and calls with them are refused.
			visit_objects(p_state.inputs[i], seen, 0, [&](ObjectID p_id) {
				p_state.passed.insert(p_id);
				return true;
			});
		}
	}
	if (type == Variant::OBJECT) {
		const ObjectID id = p_value.get_object_instance_id();
		return id == 0 || p_state.passed.has(id);
	}
	Set<const void *> seen;
	// Starts with its own set: containers already seen while gathering would otherwise count as
	// visited, and their contents, possibly changed since, wouldn't be tested.
	return visit_objects(p_value, seen, 0, [&](ObjectID p_id) { return p_state.passed.has(p_id); });
}

// Returns true on error, with r_error set. r_ret keeps whatever the failing
// step left there.
bool execute_node(ExecState &p_state, const ENode *p_node, Variant &r_ret, String &r_error);

// Evaluates the nodes in order into r_values; r_pointers then point at them.
bool execute_list(ExecState &p_state, const Vector<ENode *> &p_nodes, Vector<Variant> &r_values, Vector<const Variant *> &r_pointers,
		String &r_error) {
	const int n = p_nodes.size();
	// Sized once before the loop, so the address of each element stays fixed while the others are
	// evaluated and afterwards, when the pointers are taken. Callers must keep r_values alive and
	// unresized as long as they use r_pointers.
	r_values.resize(n);
	Variant *values = r_values.ptrw();
	for (int i = 0; i < n; i++) {
		if (execute_node(p_state, p_nodes[i], values[i], r_error)) {
			return true;
		}
	}
	r_pointers.resize(n);
	const Variant **pointers = r_pointers.ptrw();
	for (int i = 0; i < n; i++) {
		pointers[i] = &values[i];
	}
	return false;
}

// The operator works on values already computed, so "and" and "or" don't short-circuit: the right
// side runs even when the left one decides the result. For a unary operator p_b is an empty
// Variant.
bool apply_operator(const OperatorNode *p_node, const Variant &p_a, const Variant &p_b, Variant &r_ret, String &r_error) {
	bool valid = true;
	Variant::evaluate(p_node->op, p_a, p_b, r_ret, valid);
	if (!valid) {
		r_error = error_text(INVALID_OPERANDS, Variant::get_operator_name(p_node->op), type_name(p_a), type_name(p_b));
		return true;
	}
	return false;
}

// A chain such as "a + b - c ..." or "- - x" hangs off left operands: it is
// walked down and folded back up in a loop, so its length costs no recursion.
bool execute_operator(ExecState &p_state, const OperatorNode *p_node, Variant &r_ret, String &r_error) {
	// The short case, without building a chain. Its operands are evaluated left before right, the
	// order the loop below keeps.
	if (p_node->left->kind != ENode::TYPE_OPERATOR) {
		Variant a;
		if (execute_node(p_state, p_node->left, a, r_error)) {
			return true;
		}
		Variant b;
		if (p_node->right && execute_node(p_state, p_node->right, b, r_error)) {
			return true;
		}
		return apply_operator(p_node, a, b, r_ret, r_error);
	}
	Vector<const OperatorNode *> chain; // outermost first
	// For "1 + 2 - 3" this collects the subtraction, then the addition, and stops at the constant
	// 1. Folding backwards adds 2 to get 3, then subtracts 3, leaving 0.
	for (const ENode *n = p_node; n->kind == ENode::TYPE_OPERATOR; n = static_cast<const OperatorNode *>(n)->left) {
		chain.push_back(static_cast<const OperatorNode *>(n));
	}
	Variant value;
	if (execute_node(p_state, chain[chain.size() - 1]->left, value, r_error)) {
		return true;
	}
	for (int i = chain.size() - 1; i >= 0; i--) {
		const OperatorNode *op = chain[i];
		Variant b;
		if (op->right && execute_node(p_state, op->right, b, r_error)) {
			return true;
		}
		// The outermost step writes the result itself: a failing step leaves its value where it stood.
		if (i == 0) {
			return apply_operator(op, value, b, r_ret, r_error);
		}
		Variant next;
		if (apply_operator(op, value, b, next, r_error)) {
			return true;
		}
		value = next;
	}
	return false;
}

bool execute_index(ExecState &p_state, const IndexNode *p_node, Variant &r_ret, String &r_error) {
	Variant base;
	if (execute_node(p_state, p_node->base, base, r_error)) {
		return true;
	}
	Variant index;
	if (execute_node(p_state, p_node->index, index, r_error)) {
		return true;
	}
	bool valid = false;
	r_ret = base.get(index, &valid);
	if (!valid) {
		r_error = error_text(INVALID_INDEX, type_name(index), type_name(base));
		return true;
	}
	return false;
}

bool execute_named_index(ExecState &p_state, const NamedIndexNode *p_node, Variant &r_ret, String &r_error) {
	Variant base;
	if (execute_node(p_state, p_node->base, base, r_error)) {
		return true;
	}
	bool valid = false;
	r_ret = base.get_named(p_node->name, &valid);
	if (!valid) {
		r_error = error_text(INVALID_NAMED_INDEX, p_node->name, type_name(base));
		return true;
	}
	return false;
}

bool execute_array(ExecState &p_state, const ArrayNode *p_node, Variant &r_ret, String &r_error) {
	// A new array is built on each run, so the results of two executions don't share this storage.
	Array array;
	array.resize(p_node->array.size());
	for (int i = 0; i < p_node->array.size(); i++) {
		Variant value;
		if (execute_node(p_state, p_node->array[i], value, r_error)) {
			return true;
		}
		array[i] = value;
	}
	r_ret = array;
	return false;
}

bool execute_dictionary(ExecState &p_state, const DictionaryNode *p_node, Variant &r_ret, String &r_error) {
	Dictionary dict;
	// Steps over pairs. A key written twice keeps its later value, although both values are
	// evaluated.
	for (int i = 0; i + 1 < p_node->dict.size(); i += 2) {
		Variant key;
		if (execute_node(p_state, p_node->dict[i], key, r_error)) {
			return true;
		}
		Variant value;
		if (execute_node(p_state, p_node->dict[i + 1], value, r_error)) {
			return true;
		}
		dict[key] = value;
	}
	r_ret = dict;
	return false;
}

bool execute_constructor(ExecState &p_state, const ConstructorNode *p_node, Variant &r_ret, String &r_error) {
	Vector<Variant> values;
	Vector<const Variant *> pointers;
	if (execute_list(p_state, p_node->arguments, values, pointers, r_error)) {
		return true;
	}
	Variant::CallError ce;
	r_ret = Variant::construct(p_node->data_type, pointers.ptrw(), pointers.size(), ce);
	if (ce.error != Variant::CallError::CALL_OK) {
		r_error = error_text(INVALID_CONSTRUCT, Variant::get_type_name(p_node->data_type));
		return true;
	}
	return false;
}

bool execute_builtin(ExecState &p_state, const BuiltinFuncNode *p_node, Variant &r_ret, String &r_error) {
	Vector<Variant> values;
	Vector<const Variant *> pointers;
	if (execute_list(p_state, p_node->arguments, values, pointers, r_error)) {
		return true;
	}
	Variant::CallError ce;
	String text;
	Expression::exec_func(p_node->func, pointers.ptrw(), pointers.size(), &r_ret, ce, text);
	if (ce.error != Variant::CallError::CALL_OK) {
		r_error = error_text(BUILTIN_FAILED, text);
		return true;
	}
	return false;
}

bool execute_call(ExecState &p_state, const CallNode *p_node, Variant &r_ret, String &r_error) {
	// The base and the arguments are evaluated before the permission check, so calls nested inside
	// them have already run when this one is refused. Each of those went through its own check.
	Variant base;
	if (execute_node(p_state, p_node->base, base, r_error)) {
		return true;
	}
	Vector<Variant> values;
	Vector<const Variant *> pointers;
	if (execute_list(p_state, p_node->arguments, values, pointers, r_error)) {
		return true;
	}
	if (!p_state.has_base) {
		// The object called, and any object handed to the call (a callback
		// target, say), must be one the caller passed in.
		bool allowed = may_touch(p_state, base, false);
		for (int i = 0; allowed && i < values.size(); i++) {
			allowed = may_touch(p_state, values[i], true);
		}
		if (!allowed) {
			r_error = error_text(CALL_FOREIGN_OBJECT, p_node->method);
			return true;
		}
	}
	Variant::CallError ce;
	r_ret = base.call(p_node->method, pointers.ptrw(), pointers.size(), ce);
	if (ce.error != Variant::CallError::CALL_OK) {
		r_error = error_text(CALL_FAILED, p_node->method);
		return true;
	}
	return false;
}

bool execute_node(ExecState &p_state, const ENode *p_node, Variant &r_ret, String &r_error) {
	switch (p_node->kind) {
		case ENode::TYPE_INPUT: {
			// Here the input number meets the real count. The comparison is done in 64 bits, and
			// the cast to int follows only after it has passed.
			const int64_t index = static_cast<const InputNode *>(p_node)->index;
			if (index < 0 || index >= p_state.inputs.size()) {
				r_error = error_text(INVALID_INPUT, itos(index));
				return true;
			}
			r_ret = p_state.inputs[int(index)];
			return false;
		}
		case ENode::TYPE_CONSTANT:
			r_ret = static_cast<const ConstantNode *>(p_node)->value;
			return false;
		case ENode::TYPE_SELF:
			// A bare property name or method call hangs off a self node, so without a base object
			// it fails here too.
			if (!p_state.has_base) {
				r_error = error_text(SELF_NULL);
				return true;
			}
			r_ret = p_state.base;
			return false;
		case ENode::TYPE_OPERATOR:
			return execute_operator(p_state, static_cast<const OperatorNode *>(p_node), r_ret, r_error);
		case ENode::TYPE_INDEX:
			return execute_index(p_state, static_cast<const IndexNode *>(p_node), r_ret, r_error);
		case ENode::TYPE_NAMED_INDEX:
			return execute_named_index(p_state, static_cast<const NamedIndexNode *>(p_node), r_ret, r_error);
		case ENode::TYPE_ARRAY:
			return execute_array(p_state, static_cast<const ArrayNode *>(p_node), r_ret, r_error);
		case ENode::TYPE_DICTIONARY:
			return execute_dictionary(p_state, static_cast<const DictionaryNode *>(p_node), r_ret, r_error);
		case ENode::TYPE_CONSTRUCTOR:
			return execute_constructor(p_state, static_cast<const ConstructorNode *>(p_node), r_ret, r_error);
		case ENode::TYPE_BUILTIN_FUNC:
			return execute_builtin(p_state, static_cast<const BuiltinFuncNode *>(p_node), r_ret, r_error);
		case ENode::TYPE_CALL:
			return execute_call(p_state, static_cast<const CallNode *>(p_node), r_ret, r_error);
	}
	// Reached only by a kind without a case, which counts as a failure.
	return true;
}

} // namespace

Variant Expression::execute(const Array &p_inputs, Object *p_base, bool p_show_error) {
	// Re-entry could run the tree recursively without end.
	if (running) {
		ERR_EXPLAIN("An expression can't be executed from inside its own execution.");
		ERR_FAIL_V(Variant());
	}
	if (error_set) {
		// Refused, and the flag says so: a caller that only checks it must not see success.
		execution_error = true;
		ERR_EXPLAIN(error_str.empty() ? String("No expression has been parsed.") : "There was previously a parse error: " + error_str + ".");
		ERR_FAIL_V(Variant());
	}

	// A call may free whatever owns this expression (a script calling free() on
	// its base); the count keeps the tree alive until the walk is over.
	Ref<Expression> keep;
	// Being declared before the other locals, keep is destroyed last. No member may be used after
	// that, as the object can be gone.
	if (is_referenced()) {
		keep = Ref<Expression>(this);
	}

	execution_error = false;
	ExecState state(p_inputs, p_base);
	Variant output;
	String error;
	// Nothing may return between setting and clearing this flag; left true, it would block each
	// later parse() and execute().
	running = true;
	const bool failed = execute_node(state, root, output, error);
	running = false;
	if (failed) {
		// error_set stays false here, so the tree remains valid and can be executed again with
		// other inputs; only a parse error locks it.
		execution_error = true;
		error_str = error;
		if (p_show_error) {
			ERR_EXPLAIN(error_str);
			ERR_FAIL_V(Variant());
		}
	}
	// Also reached after a failure when p_show_error is false. The value is then whatever the
	// failing step left, and execution_error is what tells it from a real result.
	return output;
}

// Scripts get the pool-array form of parse(). The defaults let execute() be called with no
// arguments: no inputs, no base object, and errors shown.
void Expression::_bind_methods() {
	ClassDB::bind_method(D_METHOD("parse", "expression", "input_names"), &Expression::_parse_bind, DEFVAL(PoolStringArray()));
	ClassDB::bind_method(D_METHOD("execute", "inputs", "base_instance", "show_error"), &Expression::execute, DEFVAL(Array()),
			DEFVAL(Variant()), DEFVAL(true));
	ClassDB::bind_method(D_METHOD("has_execute_failed"), &Expression::has_execute_failed);
	ClassDB::bind_method(D_METHOD("get_error_text"), &Expression::get_error_text);
}
