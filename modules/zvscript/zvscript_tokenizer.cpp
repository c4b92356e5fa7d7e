// The word tables shared by both token sources, and the name queries the parser
// makes on any token. The tables are constant, so tokenizers on different
// threads share them freely.
#include "modules/zvscript/zvscript_tokenizer.h"

#include "modules/zvscript/zvscript_functions.h"

// Turns token kinds into text and decides which kinds may serve as names. token_names is made from
// the same macro list as the Token enum, so a kind is its own index and get_token_name needs only
// a range check. The two name queries keep no state: they read kind and payload through the
// virtual getters, at an offset from the current token. get_token_literal walks the keyword and
// type tables row by row until a null text, so each table must keep its closing row.
const char *const ZVScriptTokenizer::token_names[TK_MAX] = {
#define ZAVEL_ZVSCRIPT_TOKEN_NAME(m_name, m_text) m_text,
	ZAVEL_ZVSCRIPT_TOKENS(ZAVEL_ZVSCRIPT_TOKEN_NAME)
#undef ZAVEL_ZVSCRIPT_TOKEN_NAME
};

// `not` comes before any other entry of TK_OP_NOT, so get_token_literal finds it.
const ZVScriptTokenizer::KeywordEntry ZVScriptTokenizer::_keyword_list[] = {
	{ TK_OP_IN, "in" },
	{ TK_OP_NOT, "not" },
	{ TK_OP_OR, "or" },
	{ TK_OP_AND, "and" },
	{ TK_KW_FUNC, "func" },
	{ TK_KW_CLASS, "class" },
	{ TK_KW_CLASS_NAME, "class_name" },
	{ TK_KW_EXTENDS, "extends" },
	{ TK_KW_IS, "is" },
	{ TK_KW_ONREADY, "onready" },
	{ TK_KW_TOOL, "tool" },
	{ TK_KW_STATIC, "static" },
	{ TK_KW_EXPORT, "export" },
	{ TK_KW_SETGET, "setget" },
	{ TK_KW_VAR, "var" },
	{ TK_KW_AS, "as" },
	{ TK_KW_VOID, "void" },
	{ TK_KW_PRELOAD, "preload" },
	{ TK_KW_ASSERT, "assert" },
	{ TK_KW_YIELD, "yield" },
	{ TK_KW_SIGNAL, "signal" },
	{ TK_KW_BREAKPOINT, "breakpoint" },
	{ TK_KW_REMOTE, "remote" },
	{ TK_KW_MASTER, "master" },
	{ TK_KW_SLAVE, "slave" },
	{ TK_KW_PUPPET, "puppet" },
	{ TK_KW_SYNC, "sync" },
	{ TK_KW_REMOTESYNC, "remotesync" },
	{ TK_KW_MASTERSYNC, "mastersync" },
	{ TK_KW_PUPPETSYNC, "puppetsync" },
	{ TK_KW_CONST, "const" },
	{ TK_KW_ENUM, "enum" },
	{ TK_KW_IF, "if" },
	{ TK_KW_ELIF, "elif" },
	{ TK_KW_ELSE, "else" },
	{ TK_KW_FOR, "for" },
	{ TK_KW_WHILE, "while" },
	{ TK_KW_BREAK, "break" },
	{ TK_KW_CONTINUE, "continue" },
	{ TK_KW_RETURN, "return" },
	{ TK_KW_MATCH, "match" },
	{ TK_KW_PASS, "pass" },
	{ TK_SELF, "self" },
	{ TK_CONST_PI, "PI" },
	{ TK_CONST_TAU, "TAU" },
	{ TK_WILDCARD, "_" },
	{ TK_CONST_INF, "INF" },
	{ TK_CONST_NAN, "NAN" },
	{ TK_ERROR, nullptr },
};

// Not in type-code order: the scanner searches in this order.
const ZVScriptTokenizer::TypeEntry ZVScriptTokenizer::_type_list[] = {
	{ Variant::BOOL, "bool" },
	{ Variant::INT, "int" },
	{ Variant::REAL, "float" },
	{ Variant::STRING, "String" },
	{ Variant::VECTOR2, "Vector2" },
	{ Variant::RECT2, "Rect2" },
	{ Variant::TRANSFORM2D, "Transform2D" },
	{ Variant::VECTOR3, "Vector3" },
	{ Variant::AABB, "AABB" },
	{ Variant::PLANE, "Plane" },
	{ Variant::QUAT, "Quat" },
	{ Variant::BASIS, "Basis" },
	{ Variant::TRANSFORM, "Transform" },
	{ Variant::COLOR, "Color" },
	{ Variant::_RID, "RID" },
	{ Variant::OBJECT, "Object" },
	{ Variant::NODE_PATH, "NodePath" },
	{ Variant::DICTIONARY, "Dictionary" },
	{ Variant::ARRAY, "Array" },
	{ Variant::POOL_BYTE_ARRAY, "PoolByteArray" },
	{ Variant::POOL_INT_ARRAY, "PoolIntArray" },
	{ Variant::POOL_REAL_ARRAY, "PoolRealArray" },
	{ Variant::POOL_STRING_ARRAY, "PoolStringArray" },
	{ Variant::POOL_VECTOR2_ARRAY, "PoolVector2Array" },
	{ Variant::POOL_VECTOR3_ARRAY, "PoolVector3Array" },
	{ Variant::POOL_COLOR_ARRAY, "PoolColorArray" },
	{ Variant::VARIANT_MAX, nullptr },
};

// This text is for messages, not for names: TK_SELF gives "Self" here but "self" from
// get_token_literal. TK_MAX itself is refused, since the last valid index is TK_CURSOR.
const char *ZVScriptTokenizer::get_token_name(Token p_token) {
	ERR_FAIL_INDEX_V(int(p_token), int(TK_MAX), "<error>");
	return token_names[p_token];
}

// The kind alone decides, except for constants. The first group of cases qualifies under either
// flag, the second only without p_variable_safe: `if` passes as a member name but not as a
// variable name. A kind that is not listed here falls to the default and is refused, so a new
// keyword needs a case to be usable as a name.
bool ZVScriptTokenizer::is_token_literal(int p_offset, bool p_variable_safe) const {
	switch (get_token(p_offset)) {
		// Context words: also valid variable names.
		case TK_IDENTIFIER:
		case TK_KW_ONREADY:
		case TK_KW_TOOL:
		case TK_KW_STATIC:
		case TK_KW_EXPORT:
		case TK_KW_SETGET:
		case TK_KW_SIGNAL:
		case TK_KW_REMOTE:
		case TK_KW_SYNC:
		case TK_KW_MASTER:
		case TK_KW_PUPPET:
		case TK_KW_REMOTESYNC:
		case TK_KW_MASTERSYNC:
		case TK_KW_PUPPETSYNC:
			return true;

		// Reserved words: names of members reached with '.', never of variables.
		case TK_SELF:
		case TK_BUILT_IN_TYPE:
		case TK_BUILT_IN_FUNC:
		case TK_OP_IN:
		case TK_KW_IF:
		case TK_KW_ELIF:
		case TK_KW_ELSE:
		case TK_KW_FOR:
		case TK_KW_WHILE:
		case TK_KW_BREAK:
		case TK_KW_CONTINUE:
		case TK_KW_PASS:
		case TK_KW_RETURN:
		case TK_KW_MATCH:
		case TK_KW_FUNC:
		case TK_KW_CLASS:
		case TK_KW_EXTENDS:
		case TK_KW_CONST:
		case TK_KW_VAR:
		case TK_KW_ENUM:
		case TK_KW_PRELOAD:
		case TK_KW_ASSERT:
		case TK_KW_YIELD:
		case TK_CONST_PI:
		case TK_CONST_TAU:
		case TK_WILDCARD:
		case TK_CONST_INF:
		case TK_CONST_NAN:
		case TK_ERROR:
			return !p_variable_safe;

		case TK_CONSTANT: {
			// Numbers and strings are constants too but are not words, so the value's type has to
			// be checked.
			const Variant::Type t = get_token_constant(p_offset).get_type();
			return t == Variant::NIL || t == Variant::BOOL;
		}
		default:
			return false;
	}
}

// Each case either returns its text or breaks out to the single failure at the end, which reports
// and gives an empty name. Names with a payload (identifiers, types, functions, constants) are
// resolved through it; the other words come from the keyword table.
StringName ZVScriptTokenizer::get_token_literal(int p_offset) const {
	const Token token = get_token(p_offset);
	switch (token) {
		case TK_IDENTIFIER:
			return get_token_identifier(p_offset);
		case TK_BUILT_IN_TYPE: {
			const Variant::Type type = get_token_type(p_offset);
			// Searched by type code, not indexed, because the rows are in another order. A code
			// without a row, such as NIL, runs out of the loop into the failure below.
			for (int i = 0; _type_list[i].text; i++) {
				if (_type_list[i].type == type) {
					return _type_list[i].text;
				}
			}
		} break;
		case TK_CONSTANT: {
			const Variant &value = get_token_constant(p_offset);
			if (value.get_type() == Variant::NIL) {
				return "null";
			}
			if (value.get_type() == Variant::BOOL) {
				return bool(value) ? "true" : "false";
			}
		} break;
		case TK_BUILT_IN_FUNC: {
			const int func = get_token_built_in_func(p_offset);
			// ZVScriptTokenizerBuffer answers FUNC_MAX when it has no function to give, so the
			// range is checked before the cast.
			if (func >= 0 && func < ZVScriptFunctions::FUNC_MAX) {
				return ZVScriptFunctions::get_func_name(ZVScriptFunctions::Function(func));
			}
		} break;
		case TK_OP_IN:
			return "in";
		case TK_OP_AND:
		case TK_OP_OR:
			break; // they may have been written && or ||: no single spelling
		default:
			// The text is tested before the token is compared, so the closing row never matches.
			// The first row for a kind wins.
			for (int i = 0; _keyword_list[i].text; i++) {
				if (_keyword_list[i].token == token) {
					return _keyword_list[i].text;
				}
			}
			break;
	}
	ERR_FAIL_V(StringName());
}
