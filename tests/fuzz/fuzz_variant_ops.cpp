// Drives the value layer the way a hostile script could: the bytes build a few
// values, then pick operations on them (operators, keyed and named access,
// containment, iteration, built-in calls, construction, formatting, interpolation).
// Nothing may crash, read out of bounds or run away; every failure must be a clean
// invalid result or call error.
#include "core/object.h"
#include "core/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Hands out the input one byte at a time to the builders and the step loop below. Once the input
// is used up, byte() returns 0 and leaves pos at size, so a builder needs no length check: it
// finishes on zeros, which also read as an element count of 0 and so end any nesting.
struct Reader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	bool done() const { return pos >= size; }
	uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

const int64_t SPECIAL_INTS[] = { 0, 1, -1, 2, 3, 7, -7, 63, 64, -64, 255, 256, INT32_MAX, INT64_MIN, INT64_MAX };
const double SPECIAL_REALS[] = { 0.0, -0.0, 0.5, 1.0, -2.5, 3.75, 1e300, -1e300, NAN, INFINITY, -INFINITY, 1e-7 };
const char *const MEMBER_NAMES[] = { "x", "y", "z", "w", "r", "g", "b", "a", "h", "s", "v", "r8", "a8", "position", "size", "end",
	"origin", "normal", "d", "basis", "missing" };

// Bytes 0 to 127 give -40 to 87. From 128 up the byte picks an edge value instead: 128 % 15 = 8
// selects 64.
int64_t read_int(Reader &r) {
	uint8_t b = r.byte();
	if (b & 0x80) {
		return SPECIAL_INTS[b % (sizeof(SPECIAL_INTS) / sizeof(SPECIAL_INTS[0]))];
	}
	return int64_t(b) - 40;
}

// Low bytes give quarter steps from -10 to 21.75; high bytes index the table, so 128 % 12 = 8
// selects NAN.
double read_real(Reader &r) {
	uint8_t b = r.byte();
	if (b & 0x80) {
		return SPECIAL_REALS[b % (sizeof(SPECIAL_REALS) / sizeof(SPECIAL_REALS[0]))];
	}
	return (double(b) - 40.0) / 4.0;
}

// One byte gives a length of 0 to 11, then each character takes one more. Bytes from 200 up become
// the code point of the same number, which brings in text outside ASCII.
String read_text(Reader &r) {
	int len = r.byte() % 12;
	String s;
	for (int i = 0; i < len; i++) {
		static const char alphabet[] = "%dsfcxX0123456789.*-+ {}_abc,/:";
		uint8_t b = r.byte();
		// sizeof counts the closing NUL of the alphabet; the - 1 keeps it from being picked.
		s += CharType(b < 200 ? alphabet[b % (sizeof(alphabet) - 1)] : b);
	}
	return s;
}

// The first byte picks the type and the following ones fill it. p_depth is the number of
// containers around the value: at 0 and 1 a dictionary or array may get elements, at 2 it stays
// empty.
Variant read_value(Reader &r, int p_depth) {
	const int type = r.byte() % Variant::VARIANT_MAX;
	auto v2 = [&]() { return Vector2(real_t(read_real(r)), real_t(read_real(r))); };
	auto v3 = [&]() { return Vector3(real_t(read_real(r)), real_t(read_real(r)), real_t(read_real(r))); };
	switch (type) {
		case Variant::BOOL:
			return bool(r.byte() & 1);
		case Variant::INT:
			return read_int(r);
		case Variant::REAL:
			return read_real(r);
		case Variant::STRING:
			return read_text(r);
		case Variant::VECTOR2:
			return v2();
		case Variant::RECT2:
			return Rect2(v2(), v2());
		case Variant::VECTOR3:
			return v3();
		case Variant::TRANSFORM2D:
			return Transform2D(v2(), v2(), v2());
		case Variant::PLANE:
			return Plane(v3(), real_t(read_real(r)));
		case Variant::QUAT:
			return Quat(real_t(read_real(r)), real_t(read_real(r)), real_t(read_real(r)), real_t(read_real(r)));
		case Variant::AABB:
			return ::AABB(v3(), v3());
		case Variant::BASIS:
			return Basis(v3(), v3(), v3());
		case Variant::TRANSFORM:
			return Transform(Basis(v3(), v3(), v3()), v3());
		case Variant::COLOR:
			return Color(float(read_real(r)), float(read_real(r)), float(read_real(r)), float(read_real(r)));
		case Variant::NODE_PATH:
			return NodePath(read_text(r));
		case Variant::_RID:
			return RID();
		case Variant::OBJECT:
			return Variant(static_cast<Object *>(nullptr));
		case Variant::DICTIONARY: {
			Dictionary d;
			int n = p_depth < 2 ? r.byte() % 4 : 0;
			for (int i = 0; i < n; i++) {
				d[read_value(r, p_depth + 1)] = read_value(r, p_depth + 1);
			}
			return d;
		}
		case Variant::ARRAY: {
			Array a;
			int n = p_depth < 2 ? r.byte() % 5 : 0;
			for (int i = 0; i < n; i++) {
				a.push_back(read_value(r, p_depth + 1));
			}
			return a;
		}
		case Variant::NIL:
			return Variant();
		default: {
			// A pool: the elements are converted from values of any type.
			Array a;
			// Passing depth 2 keeps arrays and dictionaries inside a pool empty, but a pool inside
			// a pool still reads its own count. Each such level uses up a type byte and a count
			// byte, so the input length bounds the recursion.
			int n = r.byte() % 5;
			for (int i = 0; i < n; i++) {
				a.push_back(read_value(r, 2));
			}
			Variant::CallError ce;
			const Variant arg = a;
			const Variant *args[1] = { &arg };
			return Variant::construct(Variant::Type(type), args, 1, ce, false);
		}
	}
}

// Keeps values small enough that repeated doubling cannot exhaust memory, and keeps
// numbers handed to methods (pad widths, sizes) modest.
bool too_big(const Variant &p_v) {
	switch (p_v.get_type()) {
		case Variant::STRING:
			return String(p_v).length() > 2048;
		case Variant::ARRAY:
			return Array(p_v).size() > 512;
		case Variant::DICTIONARY:
			return Dictionary(p_v).size() > 512;
		default:
			// Values that count as arrays without having the ARRAY type are converted to one just
			// to learn their size.
			return p_v.is_array() && Array(p_v).size() > 512;
	}
}

// Returns a limited copy and leaves the register alone: 1000 becomes 300, INFINITY becomes 300.0,
// NAN stays as it is, and a text keeps its first 64 characters. Numbers inside a container are not
// limited.
Variant tame_argument(const Variant &p_v) {
	if (p_v.get_type() == Variant::INT) {
		int64_t i = p_v;
		return CLAMP(i, int64_t(-300), int64_t(300));
	}
	if (p_v.get_type() == Variant::REAL) {
		double d = p_v;
		return std::isnan(d) ? d : CLAMP(d, -300.0, 300.0);
	}
	if (p_v.get_type() == Variant::STRING) {
		return String(p_v).left(64);
	}
	return p_v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_quiet();
	// The fuzzer calls this function many times in one process, while the value types are to be
	// registered once. setup_quiet() does not register them.
	static bool registered = false;
	if (!registered) {
		Variant::register_types();
		registered = true;
	}
	if (size > 2048) {
		return 0;
	}
	Reader r{ data, size };
	Variant regs[4];
	for (Variant &v : regs) {
		v = read_value(r, 0);
	}
	// Every container that was ever in a register, so that cycles made with
	// a.set(k, a) can be broken at the end (each mutated container passes through
	// a register).
	std::vector<Variant> containers;
	auto remember = [&]() {
		for (const Variant &v : regs) {
			if (v.get_type() == Variant::ARRAY || v.get_type() == Variant::DICTIONARY) {
				containers.push_back(v);
			}
		}
	};
	remember();

	int steps = 0;
	// A step may begin on the last byte; its remaining choices then read as 0, so a, b and c all
	// become regs[0].
	while (!r.done() && steps++ < 64) {
		const uint8_t action = r.byte();
		// The three references may name the same register. Results that are passed out by
		// reference therefore go to a local first and reach c only when the operation is over.
		Variant &a = regs[r.byte() % 4];
		Variant &b = regs[r.byte() % 4];
		Variant &c = regs[r.byte() % 4];
		bool valid;
		switch (action % 10) {
			case 0: {
				Variant out;
				// The + 1 lets the byte also pick OP_MAX itself, one past the last operator.
				Variant::evaluate(Variant::Operator(r.byte() % (Variant::OP_MAX + 1)), a, b, out, valid);
				c = out;
			} break;
			case 1: {
				Variant got = a.get(b, &valid);
				if (r.byte() & 1) {
					a.set(b, c, &valid);
				} else {
					c = got;
				}
			} break;
			case 2:
				(void)a.in(b, &valid);
				break;
			case 3: {
				Variant iter;
				bool more = a.iter_init(iter, valid);
				// The cap of 64 rounds keeps a value with a very long iteration from stalling the
				// run.
				for (int i = 0; more && valid && i < 64; i++) {
					(void)a.iter_get(iter, valid);
					more = a.iter_next(iter, valid);
				}
			} break;
			case 4: {
				List<MethodInfo> methods;
				a.get_method_list(&methods);
				// Leaving here also avoids a modulo by zero in the pick below.
				if (methods.empty()) {
					break;
				}
				int pick = r.byte() % methods.size();
				const List<MethodInfo>::Element *e = methods.front();
				for (int i = 0; i < pick; i++) {
					e = e->next();
				}
				int argc = r.byte() % 6;
				Variant args[5];
				const Variant *argp[5];
				for (int i = 0; i < argc && i < 5; i++) {
					// argp points into args, so the copies have to live until both the call and
					// its error text are done.
					args[i] = tame_argument(regs[r.byte() % 4]);
					argp[i] = &args[i];
				}
				Variant::CallError ce;
				Variant ret = a.call(StringName(e->get().name), argp, MIN(argc, 5), ce);
				(void)Variant::get_call_error_text(nullptr, StringName(e->get().name), argp, MIN(argc, 5), ce);
				c = ret;
			} break;
			case 5: {
				// Four pointers match the count below, which is 0 to 4.
				const Variant *argp[4] = { &a, &b, &c, &regs[0] };
				Variant::CallError ce;
				c = Variant::construct(Variant::Type(r.byte() % (Variant::VARIANT_MAX + 1)), argp, r.byte() % 5, ce, r.byte() & 1);
			} break;
			case 6: {
				Array values;
				// An array supplies the whole list of format values; anything else becomes a list
				// of one.
				if (b.get_type() == Variant::ARRAY) {
					values = b;
				} else {
					values.push_back(tame_argument(b));
				}
				bool error;
				c = String(a).left(64).sprintf(values, &error);
			} break;
			case 7:
				c = String(a).left(64).format(b, read_text(r));
				break;
			case 8: {
				Variant out;
				if (r.byte() & 1) {
					// The weight is not held to 0..1: it can be -10, 21.75 or NAN.
					Variant::interpolate(a, b, float(read_real(r)), out);
				} else {
					Variant::blend(a, b, float(read_real(r)), out);
				}
				c = out;
			} break;
			default: {
				StringName name = MEMBER_NAMES[r.byte() % (sizeof(MEMBER_NAMES) / sizeof(MEMBER_NAMES[0]))];
				if (r.byte() & 1) {
					a.set_named(name, b, &valid);
				} else {
					c = a.get_named(name, &valid);
				}
			} break;
		}
		// This must come before the size check: an oversized container is dropped from its
		// register there, and if it holds itself, the copy in containers is what still reaches it
		// for clearing.
		remember();
		for (Variant &v : regs) {
			if (too_big(v)) {
				v = Variant();
			}
		}
	}
	for (Variant &v : containers) {
		if (v.get_type() == Variant::ARRAY) {
			// Array(v) shares its elements with v, so clearing the temporary empties the container
			// itself. One container may be listed many times; later rounds find it empty.
			Array(v).clear();
		} else {
			Dictionary(v).clear();
		}
	}
	return 0;
}
