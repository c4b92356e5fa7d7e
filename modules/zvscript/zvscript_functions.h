// The built-in functions of ZVScript (sin, range, print, ...) by index. The
// index order is stored in tokenised files: append only, never reorder.
// The deterministic ones are pure (the parser folds them when every argument
// is a constant); the others reach the engine: printing, random numbers,
// objects, resources, encodings.
#pragma once

#include "core/variant.h"

// X(enumerator, script name)
#define ZAVEL_ZVSCRIPT_FUNCTIONS(X)     \
	X(MATH_SIN, "sin")                  \
	X(MATH_COS, "cos")                  \
	X(MATH_TAN, "tan")                  \
	X(MATH_SINH, "sinh")                \
	X(MATH_COSH, "cosh")                \
	X(MATH_TANH, "tanh")                \
	X(MATH_ASIN, "asin")                \
	X(MATH_ACOS, "acos")                \
	X(MATH_ATAN, "atan")                \
	X(MATH_ATAN2, "atan2")              \
	X(MATH_SQRT, "sqrt")                \
	X(MATH_FMOD, "fmod")                \
	X(MATH_FPOSMOD, "fposmod")          \
	X(MATH_FLOOR, "floor")              \
	X(MATH_CEIL, "ceil")                \
	X(MATH_ROUND, "round")              \
	X(MATH_ABS, "abs")                  \
	X(MATH_SIGN, "sign")                \
	X(MATH_POW, "pow")                  \
	X(MATH_LOG, "log")                  \
	X(MATH_EXP, "exp")                  \
	X(MATH_ISNAN, "is_nan")             \
	X(MATH_ISINF, "is_inf")             \
	X(MATH_EASE, "ease")                \
	X(MATH_DECIMALS, "decimals")        \
	X(MATH_STEPIFY, "stepify")          \
	X(MATH_LERP, "lerp")                \
	X(MATH_INVERSE_LERP, "inverse_lerp") \
	X(MATH_RANGE_LERP, "range_lerp")    \
	X(MATH_DECTIME, "dectime")          \
	X(MATH_RANDOMIZE, "randomize")      \
	X(MATH_RAND, "randi")               \
	X(MATH_RANDF, "randf")              \
	X(MATH_RANDOM, "rand_range")        \
	X(MATH_SEED, "seed")                \
	X(MATH_RANDSEED, "rand_seed")       \
	X(MATH_DEG2RAD, "deg2rad")          \
	X(MATH_RAD2DEG, "rad2deg")          \
	X(MATH_LINEAR2DB, "linear2db")      \
	X(MATH_DB2LINEAR, "db2linear")      \
	X(MATH_POLAR2CARTESIAN, "polar2cartesian") \
	X(MATH_CARTESIAN2POLAR, "cartesian2polar") \
	X(MATH_WRAP, "wrapi")               \
	X(MATH_WRAPF, "wrapf")              \
	X(LOGIC_MAX, "max")                 \
	X(LOGIC_MIN, "min")                 \
	X(LOGIC_CLAMP, "clamp")             \
	X(LOGIC_NEAREST_PO2, "nearest_po2") \
	X(OBJ_WEAKREF, "weakref")           \
	X(FUNC_FUNCREF, "funcref")          \
	X(TYPE_CONVERT, "convert")          \
	X(TYPE_OF, "typeof")                \
	X(TYPE_EXISTS, "type_exists")       \
	X(TEXT_CHAR, "char")                \
	X(TEXT_STR, "str")                  \
	X(TEXT_PRINT, "print")              \
	X(TEXT_PRINT_TABBED, "printt")      \
	X(TEXT_PRINT_SPACED, "prints")      \
	X(TEXT_PRINTERR, "printerr")        \
	X(TEXT_PRINTRAW, "printraw")        \
	X(TEXT_PRINT_DEBUG, "print_debug")  \
	X(PUSH_ERROR, "push_error")         \
	X(PUSH_WARNING, "push_warning")     \
	X(VAR_TO_STR, "var2str")            \
	X(STR_TO_VAR, "str2var")            \
	X(VAR_TO_BYTES, "var2bytes")        \
	X(BYTES_TO_VAR, "bytes2var")        \
	X(GEN_RANGE, "range")               \
	X(RESOURCE_LOAD, "load")            \
	X(INST2DICT, "inst2dict")           \
	X(DICT2INST, "dict2inst")           \
	X(VALIDATE_JSON, "validate_json")   \
	X(PARSE_JSON, "parse_json")         \
	X(TO_JSON, "to_json")               \
	X(HASH, "hash")                     \
	X(COLOR8, "Color8")                 \
	X(COLORN, "ColorN")                 \
	X(PRINT_STACK, "print_stack")       \
	X(GET_STACK, "get_stack")           \
	X(INSTANCE_FROM_ID, "instance_from_id") \
	X(LEN, "len")                       \
	X(IS_INSTANCE_VALID, "is_instance_valid")

class ZVScriptFunctions {
public:
	enum Function {
#define ZAVEL_ZVSCRIPT_FUNC_ENUM(m_name, m_text) m_name,
		ZAVEL_ZVSCRIPT_FUNCTIONS(ZAVEL_ZVSCRIPT_FUNC_ENUM)
#undef ZAVEL_ZVSCRIPT_FUNC_ENUM
				FUNC_MAX // also "no function"
	};

	// The script name; FUNC_MAX and beyond report and give "<error>".
	static const char *get_func_name(Function p_func);
	// Same inputs, same result, no effects: safe to evaluate while parsing.
	static bool is_deterministic(Function p_func);

	// Checks the argument count (too few / too many, with the expected count)
	// and the types a function needs (invalid argument, with the index and the
	// expected type). Where a function fails with a message, the message is
	// the result and r_error says how it failed.
	static void call(Function p_func, const Variant **p_args, int p_arg_count, Variant &r_ret, Variant::CallError &r_error);

private:
	// The functions that reach the engine (zvscript_functions_engine.cpp).
	static void call_engine(Function p_func, const Variant **p_args, int p_arg_count, Variant &r_ret, Variant::CallError &r_error);
};

static_assert(ZVScriptFunctions::FUNC_MAX == 82, "the function indexes are stored in tokenised files");
