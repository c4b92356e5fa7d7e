/*
 * Holds Variant's operators, keyed and named access, containment, iteration, interpolation,
 * blending and property lists to expected results written out by hand. Several tests walk a table
 * whose rows carry the input, the expected value and often the expected validity, and print the
 * row through describe when it disagrees. eval and iterate turn calls with out-parameters into
 * values that can be compared, and same demands equal types as well as equal values, so an integer
 * cannot pass for an equal float. Objects made with memnew are freed by the test that made them,
 * after the last Variant that points at them has been used.
 */
#include "core/object.h"
#include "core/os/memory.h"
#include "core/variant.h"
#include "tests/test_utils.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Used for failure messages, where the text of a value may not tell its type: the string "1" and
// the integer 1 read alike.
std::string describe(const Variant &p_v) {
	return std::string(Variant::get_type_name(p_v.get_type()).utf8().get_data()) + "(" + String(p_v).utf8().get_data() + ")";
}

// Arrays share storage when copied, so building a new one per call keeps the rows of a table
// independent of each other.
Array arr(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

// Callers name T themselves: it fixes the element type whatever the literals are, and an empty
// list as in pool<int>({}) would give nothing to deduce it from.
template <class T>
PoolVector<T> pool(std::initializer_list<T> p_values) {
	PoolVector<T> p;
	for (const T &v : p_values) {
		p.push_back(v);
	}
	return p;
}

// Inserts in the order given, which the iteration test relies on when it expects "b" before "a". A
// repeated key would overwrite the earlier value.
Dictionary dict(std::initializer_list<std::pair<Variant, Variant>> p_pairs) {
	Dictionary d;
	for (const auto &kv : p_pairs) {
		d[kv.first] = kv.second;
	}
	return d;
}

// Both parts are needed because a refused operator can still leave a value: formatting "%d" with
// "x" is invalid and yields the text "a number is required".
struct Result {
	Variant value;
	bool valid;
};

// Unary operators are called without p_b, which leaves NIL on the right. The flag starts as false,
// so a success must have been reported by evaluate.
Result eval(Variant::Operator p_op, const Variant &p_a, const Variant &p_b = Variant()) {
	Result r;
	r.valid = false;
	Variant::evaluate(p_op, p_a, p_b, r.value, r.valid);
	return r;
}

// The type check comes first because operator== accepts mixed numbers: 1 == 1.0 holds, yet same(1,
// 1.0) is false. Two separately built dictionaries are not the same either, as their equality does
// not go by content.
bool same(const Variant &p_a, const Variant &p_b) {
	return p_a.get_type() == p_b.get_type() && p_a == p_b;
}

// Answers every call of the iteration protocol, counting from 0 to `limit`.
class CountingIterable : public Object {
public:
	using Object::call;
	// The counter stops short of this value, so 3 gives the counters 0, 1 and 2.
	int limit = 3;
	// Makes the object leave a box with more than one element, which breaks the protocol.
	bool grow_box = false;
	// Affects _iter_next alone, so a loop starts normally and fails when it moves on from its
	// first element.
	bool fail_next = false;

	// The argument differs by method. _iter_init and _iter_next receive the iterator boxed in an
	// array, so that they can write it back; _iter_get receives the bare iterator. Any other
	// method name ends in CALL_INVALID_METHOD.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		r_error.error = Variant::CallError::CALL_OK;
		if (p_method == StringName("_iter_init") || p_method == StringName("_iter_next")) {
			if (p_method == StringName("_iter_next") && fail_next) {
				r_error.error = Variant::CallError::CALL_INVALID_METHOD;
				return Variant();
			}
			// This Array shares its storage with the caller's, so writing box[0] updates the
			// caller's iterator.
			Array box = *p_args[0];
			box[0] = p_method == StringName("_iter_init") ? 0 : int(box[0]) + 1;
			if (grow_box) {
				box.push_back(0);
			}
			// Tells whether an element exists at the new position: with a limit of 3, counter 2
			// answers true and counter 3 ends the loop.
			return int(box[0]) < limit;
		}
		if (p_method == StringName("_iter_get")) {
			// Multiplied by ten so that an element cannot be mistaken for its iterator: counter 2
			// yields 20.
			return int(*p_args[0]) * 10;
		}
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
};

// Runs `for x in container` the way the VM does; nullopt-like: r_valid false on failure.
Array iterate(const Variant &p_container, bool &r_valid, int p_cap = 100) {
	Array out;
	Variant iter;
	r_valid = true;
	// iter_init places the iterator and also says whether there is a first element, so an empty
	// container never enters the loop.
	bool more = p_container.iter_init(iter, r_valid);
	// The cap turns an iteration that does not end into a wrong result of p_cap elements instead
	// of a hang.
	while (r_valid && more && out.size() < p_cap) {
		out.push_back(p_container.iter_get(iter, r_valid));
		if (!r_valid) {
			break;
		}
		// A failure here shows in r_valid, which the loop condition reads before another element
		// is fetched.
		more = p_container.iter_next(iter, r_valid);
	}
	return out;
}

// Adds no set-up and no shared state; it gives the tests a common suite name.
class VariantOpTest : public ::testing::Test {
protected:
};

} // namespace

// Runs single operators on chosen values, with unary rows passing NIL as b. The companion test of
// type pairs checks which types combine; this one checks what comes out, above all at the edges of
// the integer range and where the operand order matters.
TEST_F(VariantOpTest, OperatorResults) {
	// Typed as an Object pointer, so it is an OBJECT holding null; the rows expect it to equal NIL
	// from either side.
	const Variant null_object = static_cast<Object *>(nullptr);
	// Integer rows pin wrapping and truncation: INT64_MAX + 1 gives INT64_MIN, INT64_MAX * 2 gives
	// -2, and -7 / 2 gives -3. Shift counts keep their low six bits, so a count of -1 becomes 63
	// and 1 << 63 is INT64_MIN, while 65 becomes 1 and 8 >> 1 is 4.
	struct Case {
		Variant::Operator op;
		// The literal picks the operand type, so 2 and 2.0 are different cases: 7 / 2 expects 3
		// and 7 / 2.0 expects 3.5, and a quaternion may be scaled by 2.0 but not by 2.
		Variant a, b;
		// NIL for a refused operator, except for failed formatting, where the message is the
		// value.
		Variant expected;
		bool valid;
	} cases[] = {
		// equality across types
		{ Variant::OP_EQUAL, 1, 1.0, true, true },
		{ Variant::OP_EQUAL, 1, "1", Variant(), false },
		{ Variant::OP_NOT_EQUAL, 1, "1", Variant(), false },
		{ Variant::OP_EQUAL, Variant(), null_object, true, true },
		{ Variant::OP_EQUAL, null_object, Variant(), true, true },
		{ Variant::OP_EQUAL, Variant(), 0, false, true },
		{ Variant::OP_EQUAL, 0, Variant(), false, true },
		{ Variant::OP_NOT_EQUAL, Vector2(), Variant(), true, true },
		{ Variant::OP_EQUAL, Dictionary(), Dictionary(), false, true },
		{ Variant::OP_EQUAL, arr({ 1, 2 }), arr({ 1, 2 }), true, true },
		{ Variant::OP_EQUAL, arr({ 1 }), arr({ 1.0 }), false, true },
		{ Variant::OP_EQUAL, "a", NodePath("a"), true, true },
		{ Variant::OP_EQUAL, NodePath("a/b"), "a/b", true, true },
		{ Variant::OP_EQUAL, pool<int>({ 1, 2 }), pool<int>({ 1, 2 }), true, true },
		{ Variant::OP_EQUAL, pool<int>({ 1 }), pool<real_t>({ 1 }), Variant(), false },
		{ Variant::OP_EQUAL, true, 1, Variant(), false },
		{ Variant::OP_NOT_EQUAL, Color(1, 0, 0), Color(1, 0, 0), false, true },
		// arithmetic
		{ Variant::OP_DIVIDE, 7, 2, 3, true },
		{ Variant::OP_DIVIDE, -7, 2, -3, true },
		{ Variant::OP_DIVIDE, 7, 2.0, 3.5, true },
		{ Variant::OP_DIVIDE, 7, 0, Variant(), false },
		{ Variant::OP_DIVIDE, 7.0, 0, INFINITY, true },
		{ Variant::OP_MODULE, -7, 3, -1, true },
		{ Variant::OP_MODULE, 7.5, 2, Variant(), false },
		{ Variant::OP_MODULE, 7, 2.0, Variant(), false },
		{ Variant::OP_MODULE, 7, 0, Variant(), false },
		{ Variant::OP_ADD, INT64_MAX, 1, INT64_MIN, true },
		{ Variant::OP_MULTIPLY, INT64_MAX, 2, int64_t(-2), true },
		{ Variant::OP_NEGATE, INT64_MIN, Variant(), INT64_MIN, true },
		{ Variant::OP_ADD, 1, 0.5, 1.5, true },
		{ Variant::OP_SUBTRACT, 1.5, 1, 0.5, true },
		// the two operations that trap in plain C++
		{ Variant::OP_DIVIDE, INT64_MIN, -1, INT64_MIN, true },
		{ Variant::OP_MODULE, INT64_MIN, -1, 0, true },
		{ Variant::OP_DIVIDE, INT64_MIN, 1, INT64_MIN, true },
		// shifts are masked to 0..63; right shift is arithmetic
		{ Variant::OP_SHIFT_LEFT, 1, 64, 1, true },
		{ Variant::OP_SHIFT_LEFT, 1, -1, INT64_MIN, true },
		{ Variant::OP_SHIFT_LEFT, -1, 4, -16, true },
		{ Variant::OP_SHIFT_RIGHT, -8, 1, -4, true },
		{ Variant::OP_SHIFT_RIGHT, 8, 65, 4, true },
		{ Variant::OP_SHIFT_LEFT, 1, 2.0, Variant(), false },
		{ Variant::OP_BIT_AND, 6, 3, 2, true },
		{ Variant::OP_BIT_OR, 6, 3, 7, true },
		{ Variant::OP_BIT_XOR, 6, 3, 5, true },
		{ Variant::OP_BIT_NEGATE, 5, Variant(), -6, true },
		{ Variant::OP_BIT_NEGATE, 5.0, Variant(), Variant(), false },
		// strings
		{ Variant::OP_ADD, "a", 1, Variant(), false },
		{ Variant::OP_ADD, "a", "b", "ab", true },
		{ Variant::OP_ADD, "a", NodePath("b"), "ab", true },
		{ Variant::OP_ADD, NodePath("b"), "a", Variant(), false },
		{ Variant::OP_STRING_CONCAT, "a", 1, "a1", true },
		{ Variant::OP_STRING_CONCAT, Vector2(1, 2), Variant(), "(1, 2)Null", true },
		{ Variant::OP_MODULE, "%d items", 3, "3 items", true },
		{ Variant::OP_MODULE, "%s %s", arr({ "a", "b" }), "a b", true },
		{ Variant::OP_MODULE, "%d", "x", "a number is required", false },
		{ Variant::OP_LESS, "a", "b", true, true },
		{ Variant::OP_LESS, "a", NodePath("b"), true, true },
		{ Variant::OP_GREATER, "a", NodePath("b"), false, true },
		{ Variant::OP_LESS, NodePath("a"), "b", Variant(), false },
		{ Variant::OP_LESS_EQUAL, "b", "b", true, true },
		// vectors and the other math types
		{ Variant::OP_LESS, Vector2(1, 2), Vector2(1, 3), true, true },
		{ Variant::OP_GREATER_EQUAL, Vector2(1, 2), Vector2(1, 2), true, true },
		{ Variant::OP_LESS, Vector3(1, 2, 3), Vector3(1, 2, 2), false, true },
		{ Variant::OP_MULTIPLY, Vector2(1, 2), 2, Vector2(2, 4), true },
		{ Variant::OP_MULTIPLY, 2, Vector2(1, 2), Vector2(2, 4), true },
		{ Variant::OP_MULTIPLY, 0.5, Vector3(2, 4, 6), Vector3(1, 2, 3), true },
		{ Variant::OP_MULTIPLY, Vector2(1, 2), Vector2(3, 4), Vector2(3, 8), true },
		{ Variant::OP_DIVIDE, Vector2(1, 2), 2, Vector2(0.5, 1), true },
		{ Variant::OP_DIVIDE, Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(1, 1, 1), true },
		{ Variant::OP_MULTIPLY, Quat(0, 0, 0, 1), 2, Variant(), false },
		{ Variant::OP_MULTIPLY, Quat(0, 0, 0, 1), 2.0, Quat(0, 0, 0, 2), true },
		{ Variant::OP_DIVIDE, Quat(0, 0, 0, 2), 2.0, Quat(0, 0, 0, 1), true },
		{ Variant::OP_DIVIDE, Quat(0, 0, 0, 2), 2, Variant(), false },
		{ Variant::OP_MULTIPLY, 2.0, Quat(), Variant(), false },
		{ Variant::OP_MULTIPLY, Color(1, 0.5, 0, 1), 2, Color(2, 1, 0, 2), true },
		{ Variant::OP_MULTIPLY, 2, Color(1, 0.5, 0, 1), Variant(), false },
		{ Variant::OP_NEGATE, Color(1, 0.25, 0, 1), Variant(), Color(0, 0.75, 1, 0), true },
		{ Variant::OP_NEGATE, Plane(0, 1, 0, 2), Variant(), Plane(0, -1, 0, -2), true },
		{ Variant::OP_POSITIVE, Plane(0, 1, 0, 2), Variant(), Plane(0, 1, 0, 2), true },
		{ Variant::OP_POSITIVE, Color(), Variant(), Variant(), false },
		{ Variant::OP_ADD, Color(0.5, 0, 0, 0), Color(0.25, 1, 0, 1), Color(0.75, 1, 0, 1), true },
		{ Variant::OP_SUBTRACT, Vector3(1, 1, 1), Vector3(1, 2, 3), Vector3(0, -1, -2), true },
		{ Variant::OP_MULTIPLY, Transform2D(0, Vector2(10, 0)), Vector2(1, 2), Vector2(11, 2), true },
		{ Variant::OP_MULTIPLY, Transform(Basis(), Vector3(1, 0, 0)), Vector3(1, 2, 3), Vector3(2, 2, 3), true },
		{ Variant::OP_MULTIPLY, Basis(), Vector3(1, 2, 3), Vector3(1, 2, 3), true },
		{ Variant::OP_MULTIPLY, Transform2D(), Transform2D(), Transform2D(), true },
		{ Variant::OP_ADD, Rect2(), Rect2(), Variant(), false },
		// containers
		{ Variant::OP_ADD, arr({ 1 }), arr({ "x", 2 }), arr({ 1, "x", 2 }), true },
		{ Variant::OP_ADD, pool<int>({ 1 }), pool<int>({ 2, 3 }), pool<int>({ 1, 2, 3 }), true },
		{ Variant::OP_ADD, pool<int>({ 1 }), arr({ 2 }), Variant(), false },
		{ Variant::OP_LESS, arr({ 1 }), arr({ 2 }), true, true },
		{ Variant::OP_LESS, arr({ 2 }), arr({ 1 }), false, true },
		{ Variant::OP_LESS, arr({ 1 }), arr({ 1, 2 }), true, true },
		{ Variant::OP_LESS, arr({ 1, 2 }), arr({ 1 }), false, true },
		{ Variant::OP_GREATER, arr({ 1, 2 }), arr({ 1 }), true, true },
		{ Variant::OP_GREATER, arr({ 1 }), arr({ 2 }), false, true },
		{ Variant::OP_LESS, pool<int>({ 1, 2 }), pool<int>({ 2, 1 }), true, true },
		{ Variant::OP_LESS, pool<int>({ 2, 1 }), pool<int>({ 1, 2 }), false, true },
		{ Variant::OP_GREATER, pool<int>({ 2, 1 }), pool<int>({ 1, 2 }), true, true },
		{ Variant::OP_LESS, pool<int>({ 1 }), pool<int>({ 1, 5 }), true, true },
		{ Variant::OP_LESS_EQUAL, arr({ 1 }), arr({ 1 }), Variant(), false },
		// logic, defined for every pair
		{ Variant::OP_AND, 1, "", false, true },
		{ Variant::OP_OR, Variant(), Vector2(1, 0), true, true },
		{ Variant::OP_XOR, true, true, false, true },
		{ Variant::OP_XOR, Transform(), 1, true, true },
		{ Variant::OP_NOT, Color(0, 0, 0, 1), Variant(), true, true },
		// booleans order, but have no <= or arithmetic
		{ Variant::OP_LESS, false, true, true, true },
		{ Variant::OP_LESS_EQUAL, false, true, Variant(), false },
		{ Variant::OP_ADD, true, true, Variant(), false },
		{ Variant::OP_LESS, Variant(), Variant(), Variant(), false },
		// containment
		{ Variant::OP_IN, "b", "abc", true, true },
		{ Variant::OP_IN, 1, arr({ 1.0 }), true, true },
		{ Variant::OP_IN, "x", dict({ { "x", 1 } }), true, true },
		{ Variant::OP_IN, 1, "abc", Variant(), false },
	};
	for (const Case &c : cases) {
		Result r = eval(c.op, c.a, c.b);
		std::string what = describe(c.a) + " " + Variant::get_operator_name(c.op).utf8().get_data() + " " + describe(c.b);
		EXPECT_EQ(r.valid, c.valid) << what;
		// Checked for refused rows as well, so a leftover or half-computed value would be noticed.
		EXPECT_TRUE(same(r.value, c.expected)) << what << " gave " << describe(r.value) << ", expected " << describe(c.expected);
	}
	// What operator== answers when evaluate would refuse.
	EXPECT_FALSE(Variant(1) == Variant("1"));
}

// One sample per type; every operator on every pair is checked against the table of
// accepted pairs written out below.
TEST_F(VariantOpTest, AcceptedTypePairsMatchTheTable) {
	Object *live = memnew(Object);
	// The values are picked so that the types alone decide validity: the numbers are not zero,
	// which would get an integer division refused, and the object is alive, since a search in a
	// null one is refused.
	std::vector<Variant> samples = {
		Variant(), true, 5, 2.5, "%s", Vector2(1, 2), Rect2(1, 2, 3, 4), Vector3(1, 2, 3),
		Transform2D(), Plane(0, 1, 0, 1), Quat(0, 0, 0, 1), ::AABB(Vector3(), Vector3(1, 1, 1)), Basis(), Transform(),
		Color(1, 0, 0, 1), NodePath("a"), RID(), Variant(live), dict({ { 1, 2 } }), arr({ 1 }),
		pool<uint8_t>({ 1 }), pool<int>({ 1 }), pool<real_t>({ 1 }), pool<String>({ "a" }), pool<Vector2>({ Vector2() }),
		pool<Vector3>({ Vector3() }), pool<Color>({ Color() })
	};
	// A type added to the enum without a sample here stops the test instead of going unchecked.
	ASSERT_EQ(int(samples.size()), int(Variant::VARIANT_MAX));
	typedef Variant::Type T;
	auto num = [](T t) { return t == Variant::INT || t == Variant::REAL; };
	auto text = [](T t) { return t == Variant::STRING || t == Variant::NODE_PATH; };
	// Relies on the pool arrays being the last types of the enum, from POOL_BYTE_ARRAY onwards.
	auto pool_type = [](T t) { return t >= Variant::POOL_BYTE_ARRAY; };
	auto any_of = [](T t, std::initializer_list<T> set) {
		for (T s : set) {
			if (s == t) {
				return true;
			}
		}
		return false;
	};
	// States the expected answer from the types alone, and a and b are not interchangeable: a
	// string plus a node path is accepted, a node path plus a string is not.
	auto accepted = [&](Variant::Operator op, T a, T b) -> bool {
		switch (op) {
			case Variant::OP_EQUAL:
			case Variant::OP_NOT_EQUAL:
				// NIL compares with anything; otherwise the types must match or both be numbers or
				// both be text. BOOL is not a number here, so true == 1 is refused.
				return a == Variant::NIL || b == Variant::NIL || a == b || (num(a) && num(b)) || (text(a) && text(b));
			case Variant::OP_LESS:
			case Variant::OP_GREATER:
				return (num(a) && num(b)) || (a == Variant::STRING && text(b)) ||
						(a == b && (any_of(a, { Variant::BOOL, Variant::VECTOR2, Variant::VECTOR3, Variant::_RID, Variant::OBJECT, Variant::ARRAY }) || pool_type(a)));
			case Variant::OP_LESS_EQUAL:
			case Variant::OP_GREATER_EQUAL:
				// Narrower than the strict comparisons: booleans, arrays and pool arrays have <
				// and > but neither <= nor >=.
				return (num(a) && num(b)) || (a == Variant::STRING && text(b)) ||
						(a == b && any_of(a, { Variant::VECTOR2, Variant::VECTOR3, Variant::_RID, Variant::OBJECT }));
			case Variant::OP_ADD:
				return (num(a) && num(b)) || (a == Variant::STRING && text(b)) ||
						(a == b && (any_of(a, { Variant::VECTOR2, Variant::VECTOR3, Variant::QUAT, Variant::COLOR, Variant::ARRAY }) || pool_type(a)));
			case Variant::OP_SUBTRACT:
				return (num(a) && num(b)) || (a == b && any_of(a, { Variant::VECTOR2, Variant::VECTOR3, Variant::QUAT, Variant::COLOR }));
			case Variant::OP_MULTIPLY:
				// A number on the left scales vectors but not colours, so 2 * Color is refused
				// although Color * 2 is accepted below.
				if (num(a)) {
					return num(b) || any_of(b, { Variant::VECTOR2, Variant::VECTOR3 });
				}
				if (any_of(a, { Variant::VECTOR2, Variant::VECTOR3, Variant::COLOR })) {
					return a == b || num(b);
				}
				// The matrix-like types take their own type or a vector on the right. A quaternion
				// also takes REAL but not INT.
				return (a == Variant::TRANSFORM2D && any_of(b, { Variant::TRANSFORM2D, Variant::VECTOR2 })) ||
						(a == Variant::QUAT && any_of(b, { Variant::QUAT, Variant::VECTOR3, Variant::REAL })) ||
						(a == Variant::BASIS && any_of(b, { Variant::BASIS, Variant::VECTOR3 })) ||
						(a == Variant::TRANSFORM && any_of(b, { Variant::TRANSFORM, Variant::VECTOR3 }));
			case Variant::OP_DIVIDE:
				if (num(a)) {
					return num(b);
				}
				if (any_of(a, { Variant::VECTOR2, Variant::VECTOR3, Variant::COLOR })) {
					return a == b || num(b);
				}
				return a == Variant::QUAT && b == Variant::REAL;
			case Variant::OP_NEGATE:
				// b is left out because the right operand of a unary operator is ignored, so any
				// right type must be accepted.
				return any_of(a, { Variant::INT, Variant::REAL, Variant::VECTOR2, Variant::VECTOR3, Variant::QUAT, Variant::PLANE, Variant::COLOR });
			case Variant::OP_POSITIVE:
				// The same types as for negation without COLOR, which can be inverted but has no
				// unary plus.
				return any_of(a, { Variant::INT, Variant::REAL, Variant::VECTOR2, Variant::VECTOR3, Variant::PLANE, Variant::QUAT });
			case Variant::OP_MODULE:
				// Formatting with a string on the left is left out here and skipped in the loop
				// below.
				return a == Variant::INT && b == Variant::INT;
			case Variant::OP_SHIFT_LEFT:
			case Variant::OP_SHIFT_RIGHT:
			case Variant::OP_BIT_AND:
			case Variant::OP_BIT_OR:
			case Variant::OP_BIT_XOR:
				return a == Variant::INT && b == Variant::INT;
			case Variant::OP_BIT_NEGATE:
				return a == Variant::INT;
			case Variant::OP_IN:
				// The container is the right operand, so the switch is on b and the inner cases
				// limit what may be searched for.
				switch (b) {
					case Variant::STRING:
					case Variant::POOL_STRING_ARRAY:
						return a == Variant::STRING;
					case Variant::OBJECT:
					case Variant::DICTIONARY:
					case Variant::ARRAY:
						// These containers can be asked about any value; one that is not there
						// gives a valid false, not a refusal.
						return true;
					case Variant::POOL_BYTE_ARRAY:
					case Variant::POOL_INT_ARRAY:
					case Variant::POOL_REAL_ARRAY:
						return num(a);
					case Variant::POOL_VECTOR2_ARRAY:
						return a == Variant::VECTOR2;
					case Variant::POOL_VECTOR3_ARRAY:
						return a == Variant::VECTOR3;
					case Variant::POOL_COLOR_ARRAY:
						return a == Variant::COLOR;
					default:
						return false;
				}
			default: // concatenation and the logic operators take anything
				return true;
		}
	};
	for (int op = 0; op < Variant::OP_MAX; op++) {
		for (const Variant &a : samples) {
			// Both loops cover the whole list, so a pair is met in both orders and one-sided rules
			// are checked from each side.
			for (const Variant &b : samples) {
				if (op == Variant::OP_MODULE && a.get_type() == Variant::STRING) {
					continue; // formatting: its validity depends on the format, tested on its own
				}
				Result r = eval(Variant::Operator(op), a, b);
				const bool expected = accepted(Variant::Operator(op), a.get_type(), b.get_type());
				EXPECT_EQ(r.valid, expected) << describe(a) << " " << Variant::get_operator_name(Variant::Operator(op)).utf8().get_data()
											 << " " << describe(b);
				// A refused operator must leave NIL. Failed formatting, which leaves a message,
				// has been skipped above.
				if (!r.valid) {
					EXPECT_EQ(r.value.get_type(), Variant::NIL);
				}
			}
		}
	}
	memdelete(live);
}

TEST_F(VariantOpTest, NaNComparesFalseBothWays) {
	const Variant nan = NAN;
	for (Variant::Operator op : { Variant::OP_LESS, Variant::OP_GREATER, Variant::OP_LESS_EQUAL, Variant::OP_GREATER_EQUAL, Variant::OP_EQUAL }) {
		// Comparing with a BOOL false also proves that the operator was accepted, because a
		// refused one would leave NIL.
		EXPECT_TRUE(same(eval(op, nan, 1).value, false)) << int(op);
		EXPECT_TRUE(same(eval(op, 1, nan).value, false)) << int(op);
	}
	EXPECT_TRUE(same(eval(Variant::OP_NOT_EQUAL, nan, nan).value, true));
}

// The same Variant is passed as an operand and as the result slot, so evaluate must not clear or
// overwrite the slot while it still needs the operand.
TEST_F(VariantOpTest, ResultMayBeAnOperand) {
	Variant a = 5;
	bool valid;
	Variant::evaluate(Variant::OP_ADD, a, Variant(2), a, valid);
	EXPECT_TRUE(same(a, 7));
	Variant s = "ab";
	// Both operands and the result are one Variant here: releasing the slot too early would lose
	// the text that is to be doubled.
	Variant::evaluate(Variant::OP_ADD, s, s, s, valid);
	EXPECT_TRUE(same(s, "abab"));
	Variant list = arr({ 1 });
	// The sum has to end at two elements even though the array being read is also the destination.
	Variant::evaluate(Variant::OP_ADD, list, list, list, valid);
	EXPECT_TRUE(same(list, arr({ 1, 1 })));
	// A result slot holding a string or a large math type is released first.
	Variant slot = Transform();
	Variant::evaluate(Variant::OP_MULTIPLY, Variant(2), Variant(3), slot, valid);
	EXPECT_TRUE(same(slot, 6));
}

// Compares the allocation count before and after evaluate. The operands are built beforehand, so
// that creating the strings does not count.
TEST_F(VariantOpTest, ScalarAndSmallMathResultsDoNotAllocate) {
	const Variant i1 = 40, i2 = 2, r1 = 1.5, r2 = 2.0, v = Vector2(1, 2), v2 = Vector2(1, 3);
	// Built separately from equal text, so that the comparison has two strings to look at and must
	// do it without a temporary copy.
	const Variant s1 = "same text", s2 = "same text";
	Variant out = 0;
	bool valid;
	struct Case {
		Variant::Operator op;
		// Both pointers are dereferenced for every row, so the unary negation also needs a valid b
		// and simply passes v twice.
		const Variant *a, *b;
	} cases[] = {
		{ Variant::OP_ADD, &i1, &i2 },
		{ Variant::OP_MULTIPLY, &r1, &r2 },
		{ Variant::OP_MULTIPLY, &v, &r1 },
		{ Variant::OP_LESS, &i1, &i2 },
		{ Variant::OP_EQUAL, &r1, &i2 },
		{ Variant::OP_GREATER_EQUAL, &v, &v2 },
		{ Variant::OP_EQUAL, &s1, &s2 },
		{ Variant::OP_DIVIDE, &i1, &i2 },
		{ Variant::OP_NEGATE, &v, &v },
		{ Variant::OP_AND, &i1, &r1 },
	};
	for (const Case &c : cases) {
		// Read directly before the call, and the strings of the message are built after the second
		// reading, so neither can disturb the difference.
		const uint64_t before = Memory::get_alloc_count();
		Variant::evaluate(c.op, *c.a, *c.b, out, valid);
		EXPECT_EQ(Memory::get_alloc_count(), before) << Variant::get_operator_name(c.op).utf8().get_data() << " " << describe(*c.a);
		EXPECT_TRUE(valid);
	}
}

TEST_F(VariantOpTest, OperatorNames) {
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_EQUAL), "==");
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_BIT_OR), "|");
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_STRING_CONCAT), "+ (concatenation)");
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_IN), "in");
	ErrorCapture errors;
	// OP_MAX is one past the last operator: the name comes back empty and exactly one error is
	// reported.
	EXPECT_EQ(Variant::get_operator_name(Variant::OP_MAX), "");
	ASSERT_EQ(errors.count(), 1u);
	// The text holds the number of operators, so adding one to the enum means changing the 25
	// here.
	EXPECT_EQ(errors.message(), "Index p_op=25 out of size (OP_MAX=25)");
	// An operator number from outside (a corrupt bytecode file) is refused, not indexed.
	Result r = eval(Variant::Operator(200), 1, 2);
	EXPECT_FALSE(r.valid);
}

// Reads through get with a position, a member name or a dictionary key. Negative positions count
// from the end: for "hello", -1 is "o" and -6 is already out of range. A fractional position is
// cut, so 1.9 reads index 1, "e".
TEST_F(VariantOpTest, KeyedAccess) {
	// Holds a string key and an integer key, so that 2 is seen to be looked up as a key and not as
	// a position.
	Dictionary d = dict({ { "k", 1 }, { 2, "two" } });
	Object *obj = memnew(Object);
	struct Case {
		Variant container;
		Variant key;
		// The result has the type of the member, not of the literal: vector components come back
		// as REAL, while "g8" of 0.5 is the integer 128, from 127.5 rounded up. Indexing a Basis
		// gives a column, so the rows 1 2 3, 4 5 6, 7 8 9 yield (1, 4, 7) at 0.
		Variant expected;
		bool valid;
	} cases[] = {
		{ "hello", -1, "o", true },
		{ "hello", 1.9, "e", true },
		{ "hello", 5, Variant(), false },
		{ "hello", -6, Variant(), false },
		{ "hello", "h", Variant(), false },
		{ Vector2(1, 2), 1, 2.0, true },
		{ Vector2(1, 2), 2, Variant(), false },
		{ Vector2(1, 2), "y", 2.0, true },
		{ Vector3(1, 2, 3), -1, 3.0, true },
		{ Color(1, 0.5, 0, 1), 3, 1.0, true },
		{ Color(1, 0.5, 0, 1), "g8", 128, true },
		{ Rect2(1, 2, 3, 4), 0, Variant(), false },
		{ Rect2(1, 2, 3, 4), "end", Vector2(4, 6), true },
		{ Plane(0, 1, 0, 5), "d", 5.0, true },
		{ Quat(1, 2, 3, 4), "w", 4.0, true },
		{ Transform2D(Vector2(1, 2), Vector2(3, 4), Vector2(5, 6)), 2, Vector2(5, 6), true },
		{ Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), 0, Vector3(1, 4, 7), true },
		{ Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), "y", Vector3(2, 5, 8), true },
		{ Transform(Basis(), Vector3(7, 8, 9)), 3, Vector3(7, 8, 9), true },
		{ Transform(Basis(), Vector3(7, 8, 9)), 4, Variant(), false },
		{ ::AABB(Vector3(1, 1, 1), Vector3(2, 2, 2)), "end", Vector3(3, 3, 3), true },
		{ Vector2(), "nonexistent_member_name", Variant(), false },
		{ d, "k", 1, true },
		{ d, 2, "two", true },
		{ d, "missing", Variant(), false },
		{ arr({ 1, 2, 3 }), -3, 1, true },
		{ arr({ 1, 2, 3 }), 3, Variant(), false },
		{ arr({ 1 }), "0", Variant(), false },
		{ pool<uint8_t>({ 200 }), 0, 200, true },
		{ pool<String>({ "a", "b" }), -1, "b", true },
		{ pool<int>({}), 0, Variant(), false },
		{ Variant(static_cast<Object *>(nullptr)), "x", Variant(), false },
		{ Variant(obj), "no_such_property", Variant(), false },
		{ 5, 0, Variant(), false },
		{ Variant(), 0, Variant(), false },
	};
	for (const Case &c : cases) {
		// Starts as the opposite of the expected answer, so the call must write the flag in both
		// cases.
		bool valid = !c.valid;
		Variant got = c.container.get(c.key, &valid);
		EXPECT_EQ(valid, c.valid) << describe(c.container) << "[" << describe(c.key) << "]";
		EXPECT_TRUE(same(got, c.expected)) << describe(c.container) << "[" << describe(c.key) << "] gave " << describe(got);
	}
	memdelete(obj);
}

// Writes through set, then looks at the whole container, so a write that touches a neighbouring
// member fails as well. A refused write must leave the container as it was.
TEST_F(VariantOpTest, KeyedAndNamedWrites) {
	struct Case {
		Variant container;
		// Some members are computed and change others: setting a rectangle's "end" to (4, 5) from
		// position (1, 1) makes the size (3, 4), and setting "h" to 0.5 turns red into (0, 1, 1)
		// while alpha stays.
		Variant key;
		// Values are converted where the element type allows it. A number written into a string is
		// a character code, so 72 is "H"; 7.9 becomes 7 in an integer pool, and 12 becomes "12" in
		// a string pool.
		Variant value;
		Variant expected; // the container afterwards
		bool valid;
	} cases[] = {
		{ "hello", 0, 72, "Hello", true },
		{ "hello", -1, "OOO", "hellOOO", true },
		{ "hello", 9, 72, "hello", false },
		{ "hello", 0, Vector2(), "hello", false },
		{ Vector2(1, 2), 0, 5, Vector2(5, 2), true },
		{ Vector2(1, 2), "x", "text", Vector2(1, 2), false },
		{ Vector3(1, 2, 3), "z", 9.5, Vector3(1, 2, 9.5), true },
		{ Rect2(1, 1, 1, 1), "end", Vector2(4, 5), Rect2(1, 1, 3, 4), true },
		{ Rect2(1, 1, 1, 1), 0, Vector2(4, 5), Rect2(1, 1, 1, 1), false },
		{ Color(0, 0, 0, 0.5), "r8", 255, Color(1, 0, 0, 0.5), true },
		{ Color(1, 0, 0, 0.5), "h", 0.5, Color(0, 1, 1, 0.5), true },
		{ Color(1, 0, 0, 1), 1, 0.5, Color(1, 0.5, 0, 1), true },
		{ Plane(0, 1, 0, 0), "normal", Vector3(1, 0, 0), Plane(1, 0, 0, 0), true },
		{ Basis(), 0, Vector3(2, 0, 0), Basis(2, 0, 0, 0, 1, 0, 0, 0, 1), true },
		{ Basis(), "z", Vector2(), Basis(), false },
		{ Transform(), 3, Vector3(1, 2, 3), Transform(Basis(), Vector3(1, 2, 3)), true },
		{ Transform(), "basis", Basis(2, 0, 0, 0, 2, 0, 0, 0, 2), Transform(Basis(2, 0, 0, 0, 2, 0, 0, 0, 2)), true },
		{ Transform2D(), "origin", Vector2(3, 4), Transform2D(1, 0, 0, 1, 3, 4), true },
		{ arr({ 1, 2 }), -1, "x", arr({ 1, "x" }), true },
		{ arr({ 1, 2 }), 2, "x", arr({ 1, 2 }), false },
		{ pool<int>({ 1, 2 }), 1, 7.9, pool<int>({ 1, 7 }), true },
		{ pool<int>({ 1, 2 }), 1, Vector2(), pool<int>({ 1, 2 }), false },
		{ pool<String>({ "a" }), 0, 12, pool<String>({ "12" }), true },
		{ pool<Vector2>({ Vector2() }), 0, Vector3(), pool<Vector2>({ Vector2() }), false },
		{ 7, 0, 1, 7, false },
	};
	for (const Case &c : cases) {
		// Works on a duplicate, because an array would otherwise be changed in the table too and
		// the message would show the new value as the old one.
		Variant container = c.container.duplicate();
		bool valid = !c.valid;
		container.set(c.key, c.value, &valid);
		EXPECT_EQ(valid, c.valid) << describe(c.container) << "[" << describe(c.key) << "] = " << describe(c.value);
		EXPECT_TRUE(same(container, c.expected)) << describe(c.container) << " became " << describe(container);
	}

	// Named access by interned name; dictionaries take the name as a string key.
	Variant v = Vector2(1, 2);
	bool valid = false;
	v.set_named("y", 8, &valid);
	EXPECT_TRUE(valid);
	// Stored from the integer 8 but read back as 8.0, since the component is a float.
	EXPECT_TRUE(same(v.get_named("y", &valid), 8.0));
	v.set_named("w", 1, &valid);
	EXPECT_FALSE(valid);
	Variant d = Dictionary();
	// A dictionary takes an unknown name as a new key, where the vector above refuses "w".
	d.set_named("speed", 3, &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(same(d.get("speed"), 3));
	EXPECT_TRUE(same(d.get_named("speed", &valid), 3));
	// Reading does not create the key, so a missing name is reported as invalid.
	d.get_named("missing", &valid);
	EXPECT_FALSE(valid);

	// A string shared with another Variant is copied before it is written.
	Variant original = "abc";
	Variant copy = original;
	copy.set(0, "X", &valid);
	EXPECT_TRUE(same(original, "abc"));
	EXPECT_TRUE(same(copy, "Xbc"));
}

// in is called on the container with the value as argument, the reverse of the operand order of
// OP_IN.
TEST_F(VariantOpTest, Containment) {
	Object *obj = memnew(Object);
	struct Case {
		Variant value, container;
		// found false with valid true means the search ran and found nothing; both false means
		// that the container cannot be searched for such a value. Arrays compare numbers by value,
		// so 1 matches 1.0, while a dictionary keeps the keys 1 and 1.0 apart.
		bool found, valid;
	} cases[] = {
		{ "b", "abc", true, true },
		{ "", "abc", false, true },
		{ "z", "abc", false, true },
		{ 1, "abc", false, false },
		{ 1, arr({ "1", 1.0 }), true, true },
		{ "1", arr({ 1 }), false, true },
		{ Variant(), arr({ Variant() }), true, true },
		{ "x", dict({ { "x", 1 } }), true, true },
		{ 1, dict({ { 1.0, 1 } }), false, true },
		{ 200, pool<uint8_t>({ 200 }), true, true },
		{ 2.0, pool<int>({ 1, 2 }), true, true },
		{ 0.5, pool<real_t>({ 0.5 }), true, true },
		{ "1", pool<int>({ 1 }), false, false },
		{ "a", pool<String>({ "a" }), true, true },
		{ 1, pool<String>({ "1" }), false, false },
		{ Vector2(1, 2), pool<Vector2>({ Vector2(1, 2) }), true, true },
		{ Vector3(), pool<Vector2>({ Vector2() }), false, false },
		{ Color(), pool<Color>({ Color() }), true, true },
		{ "property", Variant(obj), false, true },
		{ "x", Variant(static_cast<Object *>(nullptr)), false, false },
		{ 1, Vector2(1, 1), false, false },
		{ 1, 1, false, false },
	};
	for (const Case &c : cases) {
		bool valid = !c.valid;
		bool found = c.container.in(c.value, &valid);
		EXPECT_EQ(valid, c.valid) << describe(c.value) << " in " << describe(c.container);
		EXPECT_EQ(found, c.found) << describe(c.value) << " in " << describe(c.container);
	}
	memdelete(obj);
}

// A number counts from 0 and stops before itself, a Vector2 is a start and an end, and a Vector3
// adds a step. Vector3(10, 0, -3) gives 10, 7, 4, 1 and stops because -2 lies past the end.
// Vector2(-1.9, 1.9) is cut to -1 and 1 and gives -1, 0.
TEST_F(VariantOpTest, Iteration) {
	struct Case {
		Variant container;
		Array expected;
		// An empty range is valid, including a zero step or one that leads away from the end;
		// false is kept for types that cannot be iterated.
		bool valid;
	} cases[] = {
		{ 3, arr({ 0, 1, 2 }), true },
		{ 0, arr({}), true },
		{ -2, arr({}), true },
		{ 2.5, arr({ 0, 1, 2 }), true },
		{ Vector2(2, 5), arr({ 2, 3, 4 }), true },
		{ Vector2(5, 2), arr({}), true },
		{ Vector2(-1.9, 1.9), arr({ -1, 0 }), true },
		{ Vector3(10, 0, -3), arr({ 10, 7, 4, 1 }), true },
		{ Vector3(0, 6, 2), arr({ 0, 2, 4 }), true },
		{ Vector3(3, 3, 1), arr({}), true },
		{ Vector3(0, 10, 0), arr({}), true },
		{ Vector3(0, 10, -1), arr({}), true },
		{ Vector3(10, 0, 1), arr({}), true },
		{ "", arr({}), true },
		{ "ab", arr({ "a", "b" }), true },
		{ arr({ "x", 2 }), arr({ "x", 2 }), true },
		{ dict({ { "b", 1 }, { "a", 2 } }), arr({ "b", "a" }), true },
		{ pool<int>({ 4, 5 }), arr({ 4, 5 }), true },
		{ pool<Vector2>({ Vector2(1, 2) }), arr({ Vector2(1, 2) }), true },
		{ Color(), arr({}), false },
		{ Variant(), arr({}), false },
	};
	for (const Case &c : cases) {
		bool valid;
		Array got = iterate(c.container, valid);
		EXPECT_EQ(valid, c.valid) << describe(c.container);
		// Arrays of 1 and of 1.0 are unequal, so this also checks that ranges yield integers.
		EXPECT_TRUE(same(got, c.expected)) << describe(c.container) << " gave " << describe(got);
	}

	// Huge ranges end at the limit of 64-bit integers instead of wrapping around.
	Variant iter = INT64_MAX - 1;
	bool valid;
	const Variant range = Vector3(0, 9.3e18f, 4e18f);
	// Adding the step of about 4e18 to INT64_MAX - 1 would overflow, so the walk must end, and the
	// iterator must keep its value.
	EXPECT_FALSE(range.iter_next(iter, valid));
	EXPECT_TRUE(same(iter, INT64_MAX - 1));
	iter = INT64_MAX;
	// One more than INT64_MAX would wrap to a negative number, which is below the limit and would
	// keep the loop going.
	EXPECT_FALSE(Variant(INT64_MAX).iter_next(iter, valid));

	// An array that shrinks while it is walked ends the walk without reading past it.
	Variant shrinking = arr({ 1, 2, 3 });
	Variant it;
	ASSERT_TRUE(shrinking.iter_init(it, valid));
	ASSERT_TRUE(shrinking.iter_next(it, valid));
	// The temporary Array shares storage with the Variant, so this cuts the array being walked to
	// one element while the iterator stands at index 1.
	Array(shrinking).resize(1);
	shrinking.iter_get(it, valid);
	EXPECT_FALSE(valid);
	EXPECT_FALSE(shrinking.iter_next(it, valid));
}

TEST_F(VariantOpTest, ObjectIterationProtocol) {
	CountingIterable *obj = memnew(CountingIterable);
	bool valid;
	// The counters 0, 1 and 2 pass through _iter_get and come out as 0, 10 and 20.
	EXPECT_TRUE(same(iterate(Variant(obj), valid), arr({ 0, 10, 20 })));
	EXPECT_TRUE(valid);

	obj->fail_next = true; // a call error ends the loop as invalid
	// The first element is still delivered; the error comes from the first _iter_next, so the
	// returned array is not checked.
	iterate(Variant(obj), valid);
	EXPECT_FALSE(valid);
	obj->fail_next = false;

	obj->grow_box = true; // the boxed iterator must stay a one-element array
	// _iter_init already returns the box with two elements, so the loop must be refused at its
	// start.
	iterate(Variant(obj), valid);
	EXPECT_FALSE(valid);

	Variant null_object = static_cast<Object *>(nullptr);
	Variant iter;
	EXPECT_FALSE(null_object.iter_init(iter, valid));
	EXPECT_FALSE(valid);

	// A plain object has no protocol: the call fails and so does the loop.
	Object *plain = memnew(Object);
	EXPECT_FALSE(Variant(plain).iter_init(iter, valid));
	EXPECT_FALSE(valid);
	memdelete(plain);
	memdelete(obj);
}

// interpolate moves from a towards b, while blend, further down, adds b scaled by the weight to a.
// Types that cannot be mixed give back the first value.
TEST_F(VariantOpTest, InterpolateAndBlend) {
	struct Case {
		Variant a, b;
		// Integers are cut towards zero after mixing: 0 to 10 at 0.35 is 3.5 and gives 3, and 0 to
		// -10 gives -3.
		float c;
		// The string rows follow one pattern: the weight sets the length, the first half comes
		// from a and the rest from b, whatever the weight. "abc" and "wxyz" at 0.5 mix to 3.5, cut
		// to 3, which takes one character from a and two from b: "axy". At -5 the length would be
		// negative, so the result is empty.
		Variant expected;
	} cases[] = {
		{ 0, 10, 0.35f, 3 },
		{ 0, -10, 0.35f, -3 },
		{ 1.0, 2.0, 0.5f, 1.5 },
		{ Vector2(0, 0), Vector2(2, 4), 0.5f, Vector2(1, 2) },
		{ Color(0, 0, 0, 0), Color(1, 1, 1, 1), 0.25f, Color(0.25, 0.25, 0.25, 0.25) },
		{ Rect2(0, 0, 2, 2), Rect2(2, 2, 4, 4), 0.5f, Rect2(1, 1, 3, 3) },
		{ "abc", "wxyz", 0.5f, "axy" },
		{ "abcd", "", 0.5f, "ab" },
		{ "ab", "cd", 0.0f, "ad" },
		{ "ab", "cdef", -5.0f, "" },
		{ "ab", "cdef", 2.0f, "abef  " }, // an overshooting weight extrapolates, padding with spaces
		{ "abcd", "xy", -0.5f, "abcd " },
		{ 1, 2.0, 0.5f, 1 }, // types differ: the first value
		{ arr({ 1 }), arr({ 2 }), 0.5f, arr({ 1 }) },
		{ pool<real_t>({ 0, 10 }), pool<real_t>({ 10, 20 }), 0.5f, pool<real_t>({ 5, 15 }) },
		{ pool<real_t>({ 0 }), pool<real_t>({ 10, 20 }), 0.5f, pool<real_t>({ 0 }) },
		{ pool<int>({ 0 }), pool<int>({ 10 }), 0.5f, pool<int>({ 0 }) },
	};
	for (const Case &c : cases) {
		Variant r;
		Variant::interpolate(c.a, c.b, c.c, r);
		EXPECT_TRUE(same(r, c.expected)) << describe(c.a) << " ~ " << describe(c.b) << " gave " << describe(r);
	}
	Variant r;
	Variant::interpolate(0, 10, NAN, r);
	// A NaN weight has no meaningful integer result, so the type is all that is checked.
	EXPECT_EQ(r.get_type(), Variant::INT);
	// A wild weight cannot ask for an unbounded string.
	Variant::interpolate("ab", "cdef", 1e9f, r);
	// Unlimited, the mixed length would be about two thousand million characters; it must stop at
	// 1048576.
	EXPECT_EQ(String(r).length(), 1 << 20);
	EXPECT_TRUE(String(r).begins_with("abef "));

	Variant::blend(Vector2(1, 1), Vector2(2, 4), 0.5f, r);
	// (1, 1) plus half of (2, 4) gives (2, 3); in the same way, 10 plus half of 4 gives 12 below.
	EXPECT_TRUE(same(r, Vector2(2, 3)));
	Variant::blend(Color(0.5, 0, 0, 1), Color(1, 1, 0, 0), 0.5f, r);
	EXPECT_TRUE(same(r, Color(1, 0.5, 0, 1)));
	Variant::blend(10, 4, 0.5f, r);
	EXPECT_TRUE(same(r, 12));
	Variant::blend("a", "b", 0.5f, r);
	// Strings have no blend, so the first value comes through unchanged.
	EXPECT_TRUE(same(r, "a"));
}

TEST_F(VariantOpTest, PropertyLists) {
	// Joins the list into "name:type " entries, each with a trailing space, so names, types and
	// order are checked by one string comparison.
	auto names = [](const Variant &v) {
		List<PropertyInfo> list;
		v.get_property_list(&list);
		std::string out;
		for (const List<PropertyInfo>::Element *e = list.front(); e; e = e->next()) {
			out += std::string(e->get().name.utf8().get_data()) + ":" + Variant::get_type_name(e->get().type).utf8().get_data() + " ";
		}
		return out;
	};
	EXPECT_EQ(names(Vector2()), "x:float y:float ");
	EXPECT_EQ(names(Color()), "r:float g:float b:float a:float h:float s:float v:float r8:int g8:int b8:int a8:int ");
	EXPECT_EQ(names(Transform()), "basis:Basis origin:Vector3 ");
	// A dictionary lists its string keys with the types of their present values; the integer key 1
	// is left out.
	EXPECT_EQ(names(dict({ { "hp", 3 }, { 1, 2 }, { "name", "x" } })), "hp:int name:String ");
	EXPECT_EQ(names(5), "");
	// Every listed member can be read by name.
	for (const Variant &v : { Variant(Rect2()), Variant(Plane()), Variant(Quat()), Variant(::AABB()), Variant(Basis()), Variant(Transform2D()) }) {
		List<PropertyInfo> list;
		v.get_property_list(&list);
		// An empty list would make the loop below pass without having read a member.
		EXPECT_FALSE(list.empty());
		for (const List<PropertyInfo>::Element *e = list.front(); e; e = e->next()) {
			bool valid = false;
			Variant member = v.get_named(StringName(e->get().name), &valid);
			EXPECT_TRUE(valid) << e->get().name.utf8().get_data();
			// The type announced in the list must be the type that a read really returns.
			EXPECT_EQ(member.get_type(), e->get().type) << e->get().name.utf8().get_data();
		}
	}
}

TEST_F(VariantOpTest, SelfContainingArraysCompareWithoutRunningAway) {
	Array a = arr({ 1 });
	// The pushed element shares storage with the array itself, so a becomes an array whose second
	// element is a.
	a.push_back(a);
	Array c = arr({ 1 });
	c.push_back(c);
	ErrorCapture errors;
	EXPECT_FALSE(eval(Variant::OP_LESS, a, a).value.booleanize()); // the same array is never less than itself
	// No recursion error may appear, so the comparison must be settled without descending into the
	// array.
	EXPECT_EQ(errors.count(), 0u);
	// The first elements are equal and the second ones are a and c again, so the comparison would
	// not end by itself. The recursion limit stops it, reports the error and leaves a valid false.
	Result r = eval(Variant::OP_LESS, a, c);
	EXPECT_TRUE(r.valid);
	EXPECT_FALSE(r.value.booleanize());
	EXPECT_TRUE(errors.has("Max recursion reached"));
	Array both = arr({ a, c, a });
	both.sort();
	// Sorting compares the same endless arrays; what counts is that it finishes and keeps the
	// three elements, so their order is not checked.
	EXPECT_EQ(both.size(), 3);
	// An array that contains itself holds a reference to itself and would not be released at the
	// end of the test; emptying it breaks the cycle.
	a.clear();
	c.clear();
	both.clear();
}
