// The token stream the ZVScript parser reads, behind one interface with two
// sources: source text scanned on demand (ZVScriptTokenizerText) and the
// tokenised ".zvc" form (ZVScriptTokenizerBuffer). The parser cannot tell them
// apart: both give the same kinds, payloads, lines and indentation.
#pragma once

#include "core/string_name.h"
#include "core/variant.h"

// X(kind, display name used in parse errors). The numbering is stored in
// tokenised files: append only, never reorder.
#define ZAVEL_ZVSCRIPT_TOKENS(X)                \
	X(TK_EMPTY, "Empty")                        \
	X(TK_IDENTIFIER, "Identifier")              \
	X(TK_CONSTANT, "Constant")                  \
	X(TK_SELF, "Self")                          \
	X(TK_BUILT_IN_TYPE, "Built-In Type")        \
	X(TK_BUILT_IN_FUNC, "Built-In Func")        \
	X(TK_OP_IN, "In")                           \
	X(TK_OP_EQUAL, "'=='")                      \
	X(TK_OP_NOT_EQUAL, "'!='")                  \
	X(TK_OP_LESS, "'<'")                        \
	X(TK_OP_LESS_EQUAL, "'<='")                 \
	X(TK_OP_GREATER, "'>'")                     \
	X(TK_OP_GREATER_EQUAL, "'>='")              \
	X(TK_OP_AND, "'and'")                       \
	X(TK_OP_OR, "'or'")                         \
	X(TK_OP_NOT, "'not'")                       \
	X(TK_OP_ADD, "'+'")                         \
	X(TK_OP_SUB, "'-'")                         \
	X(TK_OP_MUL, "'*'")                         \
	X(TK_OP_DIV, "'/'")                         \
	X(TK_OP_MOD, "'%'")                         \
	X(TK_OP_SHIFT_LEFT, "'<<'")                 \
	X(TK_OP_SHIFT_RIGHT, "'>>'")                \
	X(TK_OP_ASSIGN, "'='")                      \
	X(TK_OP_ASSIGN_ADD, "'+='")                 \
	X(TK_OP_ASSIGN_SUB, "'-='")                 \
	X(TK_OP_ASSIGN_MUL, "'*='")                 \
	X(TK_OP_ASSIGN_DIV, "'/='")                 \
	X(TK_OP_ASSIGN_MOD, "'%='")                 \
	X(TK_OP_ASSIGN_SHIFT_LEFT, "'<<='")         \
	X(TK_OP_ASSIGN_SHIFT_RIGHT, "'>>='")        \
	X(TK_OP_ASSIGN_BIT_AND, "'&='")             \
	X(TK_OP_ASSIGN_BIT_OR, "'|='")              \
	X(TK_OP_ASSIGN_BIT_XOR, "'^='")             \
	X(TK_OP_BIT_AND, "'&'")                     \
	X(TK_OP_BIT_OR, "'|'")                      \
	X(TK_OP_BIT_XOR, "'^'")                     \
	X(TK_OP_BIT_INVERT, "'~'")                  \
	X(TK_KW_IF, "if")                           \
	X(TK_KW_ELIF, "elif")                       \
	X(TK_KW_ELSE, "else")                       \
	X(TK_KW_FOR, "for")                         \
	X(TK_KW_WHILE, "while")                     \
	X(TK_KW_BREAK, "break")                     \
	X(TK_KW_CONTINUE, "continue")               \
	X(TK_KW_PASS, "pass")                       \
	X(TK_KW_RETURN, "return")                   \
	X(TK_KW_MATCH, "match")                     \
	X(TK_KW_FUNC, "func")                       \
	X(TK_KW_CLASS, "class")                     \
	X(TK_KW_CLASS_NAME, "class_name")           \
	X(TK_KW_EXTENDS, "extends")                 \
	X(TK_KW_IS, "is")                           \
	X(TK_KW_ONREADY, "onready")                 \
	X(TK_KW_TOOL, "tool")                       \
	X(TK_KW_STATIC, "static")                   \
	X(TK_KW_EXPORT, "export")                   \
	X(TK_KW_SETGET, "setget")                   \
	X(TK_KW_CONST, "const")                     \
	X(TK_KW_VAR, "var")                         \
	X(TK_KW_AS, "as")                           \
	X(TK_KW_VOID, "void")                       \
	X(TK_KW_ENUM, "enum")                       \
	X(TK_KW_PRELOAD, "preload")                 \
	X(TK_KW_ASSERT, "assert")                   \
	X(TK_KW_YIELD, "yield")                     \
	X(TK_KW_SIGNAL, "signal")                   \
	X(TK_KW_BREAKPOINT, "breakpoint")           \
	X(TK_KW_REMOTE, "rpc")                      \
	X(TK_KW_SYNC, "sync")                       \
	X(TK_KW_MASTER, "master")                   \
	X(TK_KW_SLAVE, "puppet")                    \
	X(TK_KW_PUPPET, "slave")                    \
	X(TK_KW_REMOTESYNC, "remotesync")           \
	X(TK_KW_MASTERSYNC, "mastersync")           \
	X(TK_KW_PUPPETSYNC, "puppetsync")           \
	X(TK_BRACKET_OPEN, "'['")                   \
	X(TK_BRACKET_CLOSE, "']'")                  \
	X(TK_BRACE_OPEN, "'{'")                     \
	X(TK_BRACE_CLOSE, "'}'")                    \
	X(TK_PAREN_OPEN, "'('")                     \
	X(TK_PAREN_CLOSE, "')'")                    \
	X(TK_COMMA, "','")                          \
	X(TK_SEMICOLON, "';'")                      \
	X(TK_PERIOD, "'.'")                         \
	X(TK_QUESTION_MARK, "'?'")                  \
	X(TK_COLON, "':'")                          \
	X(TK_DOLLAR, "'$'")                         \
	X(TK_ARROW, "'->'")                         \
	X(TK_NEWLINE, "'\\n'")                      \
	X(TK_CONST_PI, "PI")                        \
	X(TK_CONST_TAU, "TAU")                      \
	X(TK_WILDCARD, "_")                         \
	X(TK_CONST_INF, "INF")                      \
	X(TK_CONST_NAN, "NAN")                      \
	X(TK_ERROR, "Error")                        \
	X(TK_EOF, "EOF")                            \
	X(TK_CURSOR, "Cursor")

class ZVScriptTokenizer {
public:
	enum Token {
#define ZAVEL_ZVSCRIPT_TOKEN_ENUM(m_name, m_text) m_name,
		ZAVEL_ZVSCRIPT_TOKENS(ZAVEL_ZVSCRIPT_TOKEN_ENUM)
#undef ZAVEL_ZVSCRIPT_TOKEN_ENUM
				TK_MAX
	};

	// The display name; a kind out of range reports and gives "<error>".
	static const char *get_token_name(Token p_token);

	// Whether the token can stand where a name is expected (member names after
	// '.', argument and signal names). With p_variable_safe only the words that
	// can also name a variable qualify.
	bool is_token_literal(int p_offset = 0, bool p_variable_safe = false) const;
	// The token's text as a name; tokens without one report and give an empty name.
	StringName get_token_literal(int p_offset = 0) const;

	// Offsets are relative to the current token: 0 current, negative behind, positive ahead.
	virtual const Variant &get_token_constant(int p_offset = 0) const = 0;
	virtual Token get_token(int p_offset = 0) const = 0;
	virtual StringName get_token_identifier(int p_offset = 0) const = 0;
	virtual int get_token_built_in_func(int p_offset = 0) const = 0;
	virtual Variant::Type get_token_type(int p_offset = 0) const = 0;
	virtual int get_token_line(int p_offset = 0) const = 0;
	virtual int get_token_column(int p_offset = 0) const = 0;
	virtual int get_token_line_indent(int p_offset = 0) const = 0;
	virtual String get_token_error(int p_offset = 0) const = 0;
	virtual void advance(int p_amount = 1) = 0;
	virtual ~ZVScriptTokenizer() {}

	// The constant word tables of the scanner, searched in order.
	struct KeywordEntry {
		Token token;
		const char *text;
	};
	struct TypeEntry {
		Variant::Type type;
		const char *text;
	};
	static const char *const token_names[TK_MAX];
	static const KeywordEntry _keyword_list[]; // ends with {TK_ERROR, nullptr}
	static const TypeEntry _type_list[]; // ends with {VARIANT_MAX, nullptr}
};
