// The deterministic built-in functions: pure arithmetic, conversions and text,
// evaluated by the parser's constant folding. Each checks its argument count
// and types before reading them, so no input can reach a bad conversion.
#include "modules/zvscript/zvscript_functions.h"

#include "core/class_db.h"
#include "core/math/math_funcs.h"

// Maps function numbers to names and evaluates the functions on Variant arguments. call resets the
// error and the result, wraps the arguments in Args, and switches on the function; each case
// checks the count first, then the types, and only then converts and computes. A failed check
// fills the caller's error and normally leaves the result nil. Numbers without a case here go on
// to call_engine.
static const char *const func_names[ZVScriptFunctions::FUNC_MAX] = {
#define ZAVEL_ZVSCRIPT_FUNC_NAME(m_name, m_text) m_text,
	ZAVEL_ZVSCRIPT_FUNCTIONS(ZAVEL_ZVSCRIPT_FUNC_NAME)
#undef ZAVEL_ZVSCRIPT_FUNC_NAME
};

const char *ZVScriptFunctions::get_func_name(Function p_func) {
	ERR_FAIL_INDEX_V(int(p_func), int(FUNC_MAX), "<error>");
	return func_names[p_func];
}

// The named cases are listed one by one; the rest are decided by their place in the enum.
bool ZVScriptFunctions::is_deterministic(Function p_func) {
	switch (p_func) {
		case TYPE_CONVERT:
		case TYPE_OF:
		case TYPE_EXISTS:
		case TEXT_CHAR:
		case TEXT_STR:
		case COLOR8:
		case LEN:
			return true;
		default:
			// Both ranges include their ends and depend on the enum's order: a function inserted
			// between two ends counts as deterministic, so one with side effects or random results
			// must be placed outside them.
			return (p_func >= MATH_SIN && p_func <= MATH_DECTIME) || (p_func >= MATH_DEG2RAD && p_func <= LOGIC_NEAREST_PO2);
	}
}

namespace {

// A view of one call's arguments that does not own them. The checks write into the caller's error
// through the reference and return false, so they can be chained with && and stop at the first
// failure.
struct Args {
	const Variant **args;
	int count;
	Variant::CallError &error;

	// Too few / too many, with the expected count.
	bool count_between(int p_min, int p_max) {
		if (count < p_min) {
			error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
			// For count errors this field holds the expected count, not an index: one argument to
			// a function of three gives 3.
			error.argument = p_min;
			return false;
		}
		if (count > p_max) {
			error.error = Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
			error.argument = p_max;
			return false;
		}
		return true;
	}
	bool count_is(int p_count) { return count_between(p_count, p_count); }

	// Returns false in every case, so a check can report and fail in one statement. Here p_arg is
	// the zero-based index of the bad argument.
	bool invalid(int p_arg, Variant::Type p_expected) {
		error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
		error.argument = p_arg;
		error.expected = p_expected;
		return false;
	}
	// Every argument in [p_from, p_to) must be a number.
	bool numbers(int p_from = 0, int p_to = -1) {
		// A negative end means "up to the last argument". numbers(2) on three arguments therefore
		// checks just the third.
		if (p_to < 0) {
			p_to = count;
		}
		for (int i = p_from; i < p_to; i++) {
			if (!args[i]->is_num()) {
				return invalid(i, Variant::REAL);
			}
		}
		return true;
	}
	// Picks between integer and floating-point evaluation; it reports no error. p_n must not
	// exceed count, so the count has to be checked first.
	bool all_ints(int p_n) const {
		for (int i = 0; i < p_n; i++) {
			if (args[i]->get_type() != Variant::INT) {
				return false;
			}
		}
		return true;
	}
	// f and i convert without checking, so the count and type checks must have passed before
	// either is called.
	double f(int p_i) const { return double(*args[p_i]); }
	int64_t i(int p_i) const { return int64_t(*args[p_i]); }
};

} // namespace

void ZVScriptFunctions::call(Function p_func, const Variant **p_args, int p_arg_count, Variant &r_ret, Variant::CallError &r_error) {
	// Set up front so that the cases only need to write the error on failure.
	r_error.error = Variant::CallError::CALL_OK;
	r_ret = Variant();
	Args a{ p_args, p_arg_count, r_error };

	// One float in, one float out.
	auto unary = [&](double (*p_fn)(double)) {
		// The count is tested before the types, so a wrong count is the error reported even if the
		// arguments are also of the wrong type. The lambdas passed in below capture nothing and so
		// convert to the plain function pointer.
		if (a.count_is(1) && a.numbers()) {
			r_ret = p_fn(a.f(0));
		}
	};

	switch (p_func) {
		case MATH_SIN:
			unary([](double x) { return Math::sin(x); });
			break;
		case MATH_COS:
			unary([](double x) { return Math::cos(x); });
			break;
		case MATH_TAN:
			unary([](double x) { return Math::tan(x); });
			break;
		case MATH_SINH:
			unary([](double x) { return Math::sinh(x); });
			break;
		case MATH_COSH:
			unary([](double x) { return Math::cosh(x); });
			break;
		case MATH_TANH:
			unary([](double x) { return Math::tanh(x); });
			break;
		case MATH_ASIN:
			unary([](double x) { return Math::asin(x); });
			break;
		case MATH_ACOS:
			unary([](double x) { return Math::acos(x); });
			break;
		case MATH_ATAN:
			unary([](double x) { return Math::atan(x); });
			break;
		case MATH_SQRT:
			unary([](double x) { return Math::sqrt(x); });
			break;
		case MATH_FLOOR:
			unary([](double x) { return Math::floor(x); });
			break;
		case MATH_CEIL:
			unary([](double x) { return Math::ceil(x); });
			break;
		case MATH_ROUND:
			unary([](double x) { return Math::round(x); });
			break;
		case MATH_LOG:
			unary([](double x) { return Math::log(x); });
			break;
		case MATH_EXP:
			unary([](double x) { return Math::exp(x); });
			break;
		case MATH_DEG2RAD:
			unary([](double x) { return Math::deg2rad(x); });
			break;
		case MATH_RAD2DEG:
			unary([](double x) { return Math::rad2deg(x); });
			break;
		case MATH_LINEAR2DB:
			unary([](double x) { return Math::linear2db(x); });
			break;
		case MATH_DB2LINEAR:
			unary([](double x) { return Math::db2linear(x); });
			break;
		case MATH_ATAN2:
			if (a.count_is(2) && a.numbers()) {
				r_ret = Math::atan2(a.f(0), a.f(1));
			}
			break;
		case MATH_FMOD:
			if (a.count_is(2) && a.numbers()) {
				r_ret = Math::fmod(a.f(0), a.f(1));
			}
			break;
		case MATH_FPOSMOD:
			if (a.count_is(2) && a.numbers()) {
				r_ret = Math::fposmod(a.f(0), a.f(1));
			}
			break;
		case MATH_POW:
			if (a.count_is(2) && a.numbers()) {
				r_ret = Math::pow(a.f(0), a.f(1));
			}
			break;
		case MATH_ABS:
			if (a.count_is(1)) {
				// Integers take their own path because a double holds whole numbers exactly only
				// up to 2^53; larger ones would lose digits on the way through f.
				if (p_args[0]->get_type() == Variant::INT) {
					r_ret = Math::abs(a.i(0));
				} else if (p_args[0]->get_type() == Variant::REAL) {
					r_ret = Math::abs(a.f(0));
				} else {
					a.invalid(0, Variant::REAL);
				}
			}
			break;
		case MATH_SIGN:
			if (a.count_is(1)) {
				// Split as for the absolute value: an integer is handled as an integer, a real as
				// a real, and anything else is an invalid argument.
				if (p_args[0]->get_type() == Variant::INT) {
					r_ret = Math::sign(a.i(0));
				} else if (p_args[0]->get_type() == Variant::REAL) {
					r_ret = Math::sign(a.f(0));
				} else {
					a.invalid(0, Variant::REAL);
				}
			}
			break;
		case MATH_ISNAN:
			if (a.count_is(1) && a.numbers()) {
				r_ret = Math::is_nan(a.f(0));
			}
			break;
		case MATH_ISINF:
			if (a.count_is(1) && a.numbers()) {
				r_ret = Math::is_inf(a.f(0));
			}
			break;
		case MATH_EASE:
			if (a.count_is(2) && a.numbers()) {
				r_ret = Math::ease(a.f(0), a.f(1));
			}
			break;
		case MATH_DECIMALS:
			if (a.count_is(1) && a.numbers()) {
				r_ret = Math::step_decimals(a.f(0));
			}
			break;
		case MATH_STEPIFY:
			if (a.count_is(2) && a.numbers()) {
				r_ret = Math::stepify(a.f(0), a.f(1));
			}
			break;
		case MATH_LERP:
			if (!a.count_is(3)) {
				break;
			}
			// The type of the first argument chooses the form: vectors and colours are
			// interpolated as a whole, and everything else must be three numbers.
			switch (p_args[0]->get_type()) {
				case Variant::VECTOR2:
				case Variant::VECTOR3:
				case Variant::COLOR:
					// The type comparison comes first, so numbers(2), which checks the weight,
					// runs only when both ends match.
					if (p_args[1]->get_type() == p_args[0]->get_type() && a.numbers(2)) {
						const float t = float(a.f(2));
						if (p_args[0]->get_type() == Variant::VECTOR2) {
							r_ret = Vector2(*p_args[0]).linear_interpolate(Vector2(*p_args[1]), t);
						} else if (p_args[0]->get_type() == Variant::VECTOR3) {
							r_ret = Vector3(*p_args[0]).linear_interpolate(Vector3(*p_args[1]), t);
						} else {
							r_ret = Color(*p_args[0]).linear_interpolate(Color(*p_args[1]), t);
						}
					} else if (p_args[1]->get_type() != p_args[0]->get_type()) {
						// Reached only on a type mismatch. When the weight was the bad argument,
						// numbers has already reported it, and that error must not be overwritten.
						a.invalid(1, p_args[0]->get_type());
					}
					break;
				default:
					if (a.numbers()) {
						r_ret = Math::lerp(a.f(0), a.f(1), a.f(2));
					}
					break;
			}
			break;
		case MATH_INVERSE_LERP:
			if (a.count_is(3) && a.numbers()) {
				r_ret = Math::inverse_lerp(a.f(0), a.f(1), a.f(2));
			}
			break;
		case MATH_RANGE_LERP:
			if (a.count_is(5) && a.numbers()) {
				r_ret = Math::range_lerp(a.f(0), a.f(1), a.f(2), a.f(3), a.f(4));
			}
			break;
		case MATH_DECTIME:
			if (a.count_is(3) && a.numbers()) {
				r_ret = Math::dectime(a.f(0), a.f(1), a.f(2));
			}
			break;
		case MATH_POLAR2CARTESIAN:
			if (a.count_is(2) && a.numbers()) {
				const double r = a.f(0);
				const double th = a.f(1);
				// The first argument is the radius and the second the angle in radians: (2, 0)
				// gives the point (2, 0).
				r_ret = Vector2(real_t(r * Math::cos(th)), real_t(r * Math::sin(th)));
			}
			break;
		case MATH_CARTESIAN2POLAR:
			if (a.count_is(2) && a.numbers()) {
				const double x = a.f(0);
				const double y = a.f(1);
				// The result holds the length in x and the angle in y. For (3, 4) the length is
				// sqrt(9 + 16) = 5 and the angle about 0.927 radians.
				r_ret = Vector2(real_t(Math::sqrt(x * x + y * y)), real_t(Math::atan2(y, x)));
			}
			break;
		case MATH_WRAP:
			if (a.count_is(3) && a.numbers()) {
				// All three arguments are converted to integers here, also when reals were passed;
				// the float form below keeps fractions.
				r_ret = Math::wrapi(a.i(0), a.i(1), a.i(2));
			}
			break;
		case MATH_WRAPF:
			if (a.count_is(3) && a.numbers()) {
				r_ret = Math::wrapf(a.f(0), a.f(1), a.f(2));
			}
			break;
		case LOGIC_MAX:
		case LOGIC_MIN:
			if (a.count_is(2) && a.numbers()) {
				const bool max = p_func == LOGIC_MAX;
				// Two integers are compared as integers and give an integer. One real among them
				// moves both to double, so the larger of 2 and 3.0 is the real 3.0.
				if (a.all_ints(2)) {
					r_ret = max ? MAX(a.i(0), a.i(1)) : MIN(a.i(0), a.i(1));
				} else {
					r_ret = max ? MAX(a.f(0), a.f(1)) : MIN(a.f(0), a.f(1));
				}
			}
			break;
		case LOGIC_CLAMP:
			if (a.count_is(3) && a.numbers()) {
				// Integer only when the value and both bounds are integers.
				if (a.all_ints(3)) {
					const int64_t v = a.i(0);
					// The lower bound is tested first and wins when the bounds are crossed: 5
					// clamped between 10 and 0 gives 10. With ordered bounds, 12 between 0 and 10
					// gives 10. The real branch follows the same order.
					r_ret = v < a.i(1) ? a.i(1) : (v > a.i(2) ? a.i(2) : v);
				} else {
					const double v = a.f(0);
					r_ret = v < a.f(1) ? a.f(1) : (v > a.f(2) ? a.f(2) : v);
				}
			}
			break;
		case LOGIC_NEAREST_PO2:
			if (a.count_is(1) && a.numbers()) {
				r_ret = Math::nearest_po2(a.i(0));
			}
			break;
		case TYPE_CONVERT:
			if (a.count_is(2)) {
				// The type code must be an integer already; a real is refused rather than rounded.
				if (p_args[1]->get_type() != Variant::INT) {
					a.invalid(1, Variant::INT);
					break;
				}
				const int64_t type = a.i(1);
				// Checked while still a 64-bit integer, before the cast to the enum, so the cast
				// sees only real type codes.
				if (type < 0 || type >= Variant::VARIANT_MAX) {
					a.invalid(1, Variant::INT);
					// The result carries a message for the caller besides the error set above.
					r_ret = "Invalid type argument to convert(), use TYPE_* constants.";
					break;
				}
				// Passes a count of 1, so only the value is handed on and not the type code.
				// r_error goes along so that a failed conversion can be reported to the caller.
				r_ret = Variant::construct(Variant::Type(type), p_args, 1, r_error, true);
			}
			break;
		case TYPE_OF:
			if (a.count_is(1)) {
				// The type's number as an integer, the same code that the conversion above takes
				// as its second argument.
				r_ret = int64_t(p_args[0]->get_type());
			}
			break;
		case TEXT_CHAR:
			if (a.count_is(1) && a.numbers()) {
				r_ret = String::chr(CharType(a.i(0)));
			}
			break;
		case TEXT_STR:
			if (p_arg_count == 1) {
				r_ret = String(*p_args[0]); // no concatenation for the common case
			} else if (a.count_between(1, INT32_MAX)) {
				String s;
				for (int i = 0; i < p_arg_count; i++) {
					// Every argument is turned into text and joined without a separator, so "a"
					// and "b" give "ab".
					s += String(*p_args[i]);
				}
				r_ret = s;
			}
			break;
		case COLOR8:
			if (a.count_between(3, 4) && a.numbers()) {
				// Without a fourth argument alpha is 255, which becomes 1.0 after the division,
				// fully opaque.
				const double alpha = p_arg_count > 3 ? a.f(3) : 255.0;
				// Scales channels from 0..255 to 0..1 without clamping: (255, 0, 51) gives (1, 0,
				// 0.2) with alpha 1, and a channel of 510 gives 2.
				r_ret = Color(float(a.f(0) / 255.0), float(a.f(1) / 255.0), float(a.f(2) / 255.0), float(alpha / 255.0));
			}
			break;
		case LEN:
			if (a.count_is(1)) {
				const Variant &v = *p_args[0];
				// Characters for a string, entries for a dictionary, elements for the arrays.
				// Other types are refused, with a string named as the expected type.
				switch (v.get_type()) {
					case Variant::STRING:
						r_ret = String(v).length();
						break;
					case Variant::DICTIONARY:
						r_ret = Dictionary(v).size();
						break;
					case Variant::ARRAY:
						r_ret = Array(v).size();
						break;
					case Variant::POOL_BYTE_ARRAY:
						r_ret = PoolByteArray(v).size();
						break;
					case Variant::POOL_INT_ARRAY:
						r_ret = PoolIntArray(v).size();
						break;
					case Variant::POOL_REAL_ARRAY:
						r_ret = PoolRealArray(v).size();
						break;
					case Variant::POOL_STRING_ARRAY:
						r_ret = PoolStringArray(v).size();
						break;
					case Variant::POOL_VECTOR2_ARRAY:
						r_ret = PoolVector2Array(v).size();
						break;
					case Variant::POOL_VECTOR3_ARRAY:
						r_ret = PoolVector3Array(v).size();
						break;
					case Variant::POOL_COLOR_ARRAY:
						r_ret = PoolColorArray(v).size();
						break;
					case Variant::OBJECT:
						a.invalid(0, Variant::STRING);
						// Objects get a message of their own as the result; the other refused
						// types leave it nil.
						r_ret = "Object can't provide a length.";
						break;
					default:
						a.invalid(0, Variant::STRING);
						break;
				}
			}
			break;
		case TYPE_EXISTS:
			if (a.count_is(1)) {
				// Only a string is taken; other values are refused instead of being converted to
				// text.
				if (p_args[0]->get_type() != Variant::STRING) {
					a.invalid(0, Variant::STRING);
				} else {
					r_ret = ClassDB::class_exists(String(*p_args[0]));
				}
			}
			break;
		default:
			// The result is nil and the error is CALL_OK at this point, so call_engine starts from
			// the same state as the cases above.
			call_engine(p_func, p_args, p_arg_count, r_ret, r_error);
			break;
	}
}
