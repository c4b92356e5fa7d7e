// The built-in functions of expressions. Each checks its argument count and
// types before it reads a value, so no input reaches a bad conversion. Text
// and bytes never become objects here: str2var refuses the object notations
// before the reader can build anything, bytes2var decodes without objects.
#include "core/math/expression.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/math/math_funcs.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "core/variant_parser.h"

namespace {

// Bundles the arguments of one call with the caller's error record, so the helpers below can
// refuse an argument without returning a status. `error` is a reference to the r_error of
// exec_func(): whatever invalid() writes is what the caller sees. The index operators do no range
// check; they rely on exec_func() having matched the count first.
struct Args {
	const Variant **args;
	int count;
	Variant::CallError &error;

	const Variant &operator[](int p_i) const { return *args[p_i]; }

	// Returns false so that a checking method can record the error and fail in one statement. It
	// does not touch the result or stop the function, so the caller has to return or break itself.
	bool invalid(int p_arg, Variant::Type p_expected) {
		error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
		error.argument = p_arg;
		error.expected = p_expected;
		return false;
	}
	// Every argument must be a number (an int or a float).
	bool numbers(Variant::Type p_expected = Variant::REAL) {
		// Stops at the first argument that is not a number, so the error names the leftmost one.
		// p_expected is only the type named in that error: numbers(Variant::INT) still accepts a
		// float, which i() then converts.
		for (int i = 0; i < count; i++) {
			if (!args[i]->is_num()) {
				return invalid(i, p_expected);
			}
		}
		return true;
	}
	// Stricter than numbers(): decides whether max, min and clamp may work on 64-bit integers or
	// have to go through doubles.
	bool all_ints() const {
		for (int i = 0; i < count; i++) {
			if (args[i]->get_type() != Variant::INT) {
				return false;
			}
		}
		return true;
	}
	double f(int p_i) const { return double(*args[p_i]); }
	int64_t i(int p_i) const { return int64_t(*args[p_i]); }
};

// On failure the parse message goes into *r_return, not into an error string, while the error
// itself blames argument 0. A caller therefore has to look at the error before it takes the result
// for a parsed value.
void str2var(const Variant &p_text, Variant *r_return, Args &a) {
	if (p_text.get_type() != Variant::STRING) {
		a.invalid(0, Variant::STRING);
		return;
	}
	const String text = p_text;
	int line = 1;
	// The scan has to come before the parser runs, since the parser could otherwise build an
	// object before anything refused it. It also reports through `line` where the notation was
	// found, which is why `line` is set back to 1 before the real parse.
	const String notation = VariantParser::find_object_notation(text, line);
	if (!notation.empty()) {
		*r_return = "Parse error at line " + itos(line) + ": Can't build objects from text here: '" + notation + "'.";
		a.invalid(0, Variant::STRING);
		return;
	}
	VariantParser::StreamString stream(text);
	String error;
	line = 1;
	Variant value;
	if (VariantParser::parse(&stream, value, error, line) != OK) {
		*r_return = "Parse error at line " + itos(line) + ": " + error;
		a.invalid(0, Variant::STRING);
		return;
	}
	*r_return = value;
}

// Encodes in two passes with the same flag: one without a buffer to learn the length, one into an
// array of exactly that length. Both passes must be given the same value and flag, or the length
// would not fit the data.
void var2bytes(const Variant &p_value, Variant *r_return, Args &a, String &r_error_str) {
	// Objects travel as their ids, never with their properties.
	int len = 0;
	Error err = encode_variant(p_value, nullptr, len, true);
	PoolByteArray bytes;
	if (err == OK && bytes.resize(len) == OK) {
		PoolByteArray::Write w = bytes.write();
		err = encode_variant(p_value, w.ptr(), len, true);
	} else if (err == OK) {
		// Reached when measuring worked but the array could not be resized; without this, err
		// would still be OK and an unfilled array would be returned as a success.
		err = ERR_OUT_OF_MEMORY;
	}
	if (err != OK) {
		a.invalid(0, Variant::NIL);
		r_error_str = "Unexpected error encoding variable to bytes, likely unserializable type found (Object or RID).";
		return;
	}
	*r_return = bytes;
}

// The final `false` given to the decoder is what keeps objects out of the result. The value is
// decoded into a local first, so a failure leaves the nil set by exec_func() in place rather than
// a half-read value.
void bytes2var(const Variant &p_bytes, Variant *r_return, Args &a, String &r_error_str) {
	if (p_bytes.get_type() != Variant::POOL_BYTE_ARRAY) {
		a.invalid(0, Variant::POOL_BYTE_ARRAY);
		return;
	}
	const PoolByteArray bytes = p_bytes;
	PoolByteArray::Read r = bytes.read();
	Variant value;
	if (decode_variant(value, r.ptr(), bytes.size(), nullptr, false) != OK) {
		a.invalid(0, Variant::POOL_BYTE_ARRAY);
		r_error_str = "Not enough bytes for decoding bytes, or invalid format.";
		return;
	}
	*r_return = value;
}

// A value of another type is an error, but an object value that is null or already freed is not:
// it gives nil with the error still CALL_OK.
void weakref(const Variant &p_object, Variant *r_return, Args &a) {
	if (p_object.get_type() != Variant::OBJECT) {
		a.invalid(0, Variant::OBJECT);
		return;
	}
	Object *obj = p_object.get_validated_object();
	if (!obj) {
		return; // nil for a null or freed object
	}
	Ref<WeakRef> wref;
	wref.instance();
	wref->set_obj(obj); // by id, for counted and plain objects alike
	*r_return = wref;
}

// Both arguments are checked before the instance is made, so a bad call creates nothing. A node
// path is accepted as the name and turned into a string when it is passed on.
void funcref(const Variant &p_object, const Variant &p_name, Variant *r_return, Args &a) {
	Object *obj = p_object.get_type() == Variant::OBJECT ? p_object.get_validated_object() : nullptr;
	if (!obj) {
		a.invalid(0, Variant::OBJECT);
		return;
	}
	if (p_name.get_type() != Variant::STRING && p_name.get_type() != Variant::NODE_PATH) {
		a.invalid(1, Variant::STRING);
		return;
	}
	// Made by name: the function reference class belongs to the script-facing services.
	Object *made = ClassDB::can_instance("FuncRef") ? ClassDB::instance("FuncRef") : nullptr;
	// The cast gives null both when no instance was made and when the instance is not a Reference.
	// In the second case the object has no counted owner yet and must be deleted here, or it would
	// leak.
	Reference *fref = Object::cast_to<Reference>(made);
	if (!fref) {
		if (made) {
			memdelete(made);
		}
		a.error.error = Variant::CallError::CALL_INVALID_METHOD;
		return;
	}
	// Takes the counted reference before the two calls, so the new object has an owner while they
	// run; assigning it to the result then keeps it alive after this function ends.
	REF held(fref);
	held->call("set_instance", p_object);
	held->call("set_function", String(p_name));
	*r_return = held;
}

} // namespace

// Checks run from the outside in: the index, the argument count, then the types inside the chosen
// case. The result is cleared to nil beforehand, so functions that only act, such as seed or
// print, and cases that refuse an argument give nil unless they store something else.
void Expression::exec_func(BuiltinFunc p_func, const Variant **p_inputs, int p_input_count, Variant *r_return,
		Variant::CallError &r_error, String &r_error_str) {
	r_error.error = Variant::CallError::CALL_OK;
	ERR_FAIL_NULL(r_return);
	*r_return = Variant();
	// Compared as an int because an enum parameter can carry a value outside its enumerators, for
	// example one cast from a stored index. Both ends are tested before the value is used to look
	// up a count.
	if (int(p_func) < 0 || int(p_func) >= int(FUNC_MAX)) {
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return;
	}
	const int expected = get_func_argument_count(p_func);
	if (p_input_count != expected) {
		r_error.error = p_input_count < expected ? Variant::CallError::CALL_TOO_FEW_ARGUMENTS : Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
		// For a wrong count this field holds the number of arguments wanted, not the position of a
		// bad one: atan2 called with one argument reports 2.
		r_error.argument = expected;
		return;
	}
	ERR_FAIL_COND(expected > 0 && !p_inputs);
	Args a{ p_inputs, p_input_count, r_error };

	// One float in, one float out.
	auto unary = [&](double (*p_fn)(double)) {
		// When numbers() fails it has already filled in the error, so there is nothing more to do
		// and the result stays nil. The parameter is a plain function pointer, so the lambdas
		// passed in must not capture anything.
		if (a.numbers()) {
			*r_return = p_fn(a.f(0));
		}
	};
	auto binary = [&](double (*p_fn)(double, double)) {
		if (a.numbers()) {
			*r_return = p_fn(a.f(0), a.f(1));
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
		case MATH_ATAN2:
			// The y argument comes first, as in the C library.
			binary([](double y, double x) { return Math::atan2(y, x); });
			break;
		case MATH_SQRT:
			unary([](double x) { return Math::sqrt(x); });
			break;
		case MATH_FMOD:
			binary([](double x, double y) { return Math::fmod(x, y); });
			break;
		case MATH_FPOSMOD:
			binary([](double x, double y) { return Math::fposmod(x, y); });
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
		case MATH_ABS:
		case MATH_SIGN: {
			const bool abs = p_func == MATH_ABS;
			// Integers are handled apart from floats so that a large one is not rounded on its way
			// through a double, which holds whole numbers exactly only up to 2^53.
			if (a[0].get_type() == Variant::INT) {
				*r_return = abs ? Math::abs(a.i(0)) : Math::sign(a.i(0));
			} else if (a[0].get_type() == Variant::REAL) {
				*r_return = abs ? Math::abs(a.f(0)) : Math::sign(a.f(0));
			} else {
				a.invalid(0, Variant::REAL);
			}
		} break;
		case MATH_POW:
			binary([](double x, double y) { return Math::pow(x, y); });
			break;
		case MATH_LOG:
			unary([](double x) { return Math::log(x); });
			break;
		case MATH_EXP:
			unary([](double x) { return Math::exp(x); });
			break;
		case MATH_ISNAN:
			if (a.numbers()) {
				*r_return = Math::is_nan(a.f(0));
			}
			break;
		case MATH_ISINF:
			if (a.numbers()) {
				*r_return = Math::is_inf(a.f(0));
			}
			break;
		case MATH_EASE:
			binary([](double x, double c) { return Math::ease(x, c); });
			break;
		case MATH_DECIMALS:
			if (a.numbers()) {
				*r_return = Math::step_decimals(a.f(0));
			}
			break;
		case MATH_STEPIFY:
			binary([](double x, double step) { return Math::stepify(x, step); });
			break;
		case MATH_LERP:
			// Numbers only here, unlike the script function: always a float.
			if (a.numbers()) {
				*r_return = Math::lerp(a.f(0), a.f(1), a.f(2));
			}
			break;
		case MATH_INVERSE_LERP:
			if (a.numbers()) {
				*r_return = Math::inverse_lerp(a.f(0), a.f(1), a.f(2));
			}
			break;
		case MATH_RANGE_LERP:
			if (a.numbers()) {
				*r_return = Math::range_lerp(a.f(0), a.f(1), a.f(2), a.f(3), a.f(4));
			}
			break;
		case MATH_DECTIME:
			if (a.numbers()) {
				*r_return = Math::dectime(a.f(0), a.f(1), a.f(2));
			}
			break;
		case MATH_RANDOMIZE:
			Math::randomize();
			break;
		case MATH_RAND:
			*r_return = int64_t(Math::rand());
			break;
		case MATH_RANDF:
			*r_return = Math::randf();
			break;
		case MATH_RANDOM:
			binary([](double from, double to) { return Math::random(from, to); });
			break;
		case MATH_SEED:
			if (a.numbers(Variant::INT)) {
				// The cast keeps the bits of a negative seed: -1 becomes 2^64 - 1.
				Math::seed(uint64_t(a.i(0)));
			}
			break;
		case MATH_RANDSEED:
			if (a.numbers(Variant::INT)) {
				uint64_t seed = uint64_t(a.i(0));
				// The seed is passed by address and read again afterwards, so the array is [value,
				// seed as the call left it]. Feeding the second element back in continues the
				// sequence; one above 2^63 - 1 shows as a negative int, but the cast at the top
				// restores the same bits.
				const uint32_t value = Math::rand_from_seed(&seed);
				Array result;
				result.push_back(int64_t(value));
				result.push_back(int64_t(seed));
				*r_return = result;
			}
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
		case MATH_POLAR2CARTESIAN:
			if (a.numbers()) {
				// Radius first, then the angle in radians: (2, 0) gives (2, 0), and (2, pi / 2)
				// gives about (0, 2).
				const double r = a.f(0);
				const double th = a.f(1);
				*r_return = Vector2(real_t(r * Math::cos(th)), real_t(r * Math::sin(th)));
			}
			break;
		case MATH_CARTESIAN2POLAR:
			if (a.numbers()) {
				// Gives (distance, angle in radians): (3, 4) becomes (5, about 0.927).
				const double x = a.f(0);
				const double y = a.f(1);
				*r_return = Vector2(real_t(Math::sqrt(x * x + y * y)), real_t(Math::atan2(y, x)));
			}
			break;
		case MATH_WRAP:
			if (a.numbers()) {
				*r_return = Math::wrapi(a.i(0), a.i(1), a.i(2)); // min when max equals min
			}
			break;
		case MATH_WRAPF:
			if (a.numbers()) {
				*r_return = Math::wrapf(a.f(0), a.f(1), a.f(2));
			}
			break;
		case LOGIC_MAX:
		case LOGIC_MIN:
			if (a.numbers()) {
				const bool max = p_func == LOGIC_MAX;
				// One float among the two moves both to doubles, so max(3, 2.5) is the float 3.0
				// while max(3, 2) stays the integer 3.
				if (a.all_ints()) {
					*r_return = max ? MAX(a.i(0), a.i(1)) : MIN(a.i(0), a.i(1));
				} else {
					*r_return = max ? MAX(a.f(0), a.f(1)) : MIN(a.f(0), a.f(1));
				}
			}
			break;
		case LOGIC_CLAMP:
			if (a.numbers()) {
				// The lower bound is tested first and wins when the bounds are reversed: clamp(5,
				// 10, 0) gives 10. Both branches keep that order.
				if (a.all_ints()) {
					const int64_t v = a.i(0);
					*r_return = v < a.i(1) ? a.i(1) : (v > a.i(2) ? a.i(2) : v);
				} else {
					const double v = a.f(0);
					*r_return = v < a.f(1) ? a.f(1) : (v > a.f(2) ? a.f(2) : v);
				}
			}
			break;
		case LOGIC_NEAREST_PO2:
			if (a.numbers(Variant::INT)) {
				*r_return = Math::nearest_po2(a.i(0));
			}
			break;
		case OBJ_WEAKREF:
			weakref(a[0], r_return, a);
			break;
		case FUNC_FUNCREF:
			funcref(a[0], a[1], r_return, a);
			break;
		case TYPE_CONVERT: {
			// The type index has to be a real int; a float such as 4.0 is refused rather than
			// converted.
			if (a[1].get_type() != Variant::INT) {
				a.invalid(1, Variant::INT);
				break;
			}
			const int64_t type = a.i(1);
			// The range test must precede the cast to Variant::Type below. The construct call then
			// gets a count of 1, so it sees just the value to convert, and it writes its own
			// failure straight into r_error.
			if (type < 0 || type >= Variant::VARIANT_MAX) {
				a.invalid(1, Variant::INT);
				r_error_str = "Invalid type argument to convert(), use TYPE_* constants.";
				break;
			}
			*r_return = Variant::construct(Variant::Type(type), p_inputs, 1, r_error, true);
		} break;
		case TYPE_OF:
			*r_return = int64_t(a[0].get_type());
			break;
		case TYPE_EXISTS:
			if (a[0].get_type() != Variant::STRING) {
				a.invalid(0, Variant::STRING);
				break;
			}
			*r_return = ClassDB::class_exists(String(a[0]));
			break;
		case TEXT_CHAR:
			if (a.numbers(Variant::INT)) {
				*r_return = String::chr(CharType(a.i(0)));
			}
			break;
		case TEXT_STR:
			*r_return = String(a[0]);
			break;
		case TEXT_PRINT:
			print_line(String(a[0]));
			break;
		case TEXT_PRINTERR:
			print_error(String(a[0]));
			break;
		case TEXT_PRINTRAW:
			if (OS::get_singleton()) {
				// The text is passed as data for "%s", so percent signs in it are printed as they
				// are and not read as a format.
				OS::get_singleton()->print("%s", String(a[0]).utf8().get_data());
			}
			break;
		case VAR_TO_STR: {
			String text;
			VariantWriter::write_to_string(a[0], text);
			*r_return = text;
		} break;
		case STR_TO_VAR:
			str2var(a[0], r_return, a);
			break;
		case VAR_TO_BYTES:
			var2bytes(a[0], r_return, a, r_error_str);
			break;
		case BYTES_TO_VAR:
			bytes2var(a[0], r_return, a, r_error_str);
			break;
		case COLORN: {
			// Only the alpha is type-checked; the name accepts any value through its string
			// conversion. The alpha replaces the one that came with the named color, and the
			// result is the color's text form, not a Color value.
			if (!a[1].is_num()) {
				a.invalid(1, Variant::REAL);
				break;
			}
			Color color = Color::named(String(a[0]));
			color.a = float(a.f(1));
			*r_return = String(color);
		} break;
		// The range test above has already returned for this value; the case just lets the switch
		// name the whole enum.
		case FUNC_MAX:
			break;
	}
}
