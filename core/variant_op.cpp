// What values do: operators over every pair of types, keyed and named member access,
// containment, iteration, interpolation. evaluate() makes one lookup in a table indexed
// by operator and left type; each handler is instantiated for its left type at compile
// time and switches on the right type. Scalar and small-math results are written
// straight into the result's payload, so they never allocate.
#include "core/object.h"
#include "core/variant.h"
#include "core/variant_dispatch.h"
#include "core/variant_internal.h"

#include <array>
#include <climits>
#include <utility>

// Implements what Variant values do at run time from one set of handler templates that feeds two
// routes: a constant table indexed by operator and left type, and specialised evaluators that
// get_operator_evaluator hands out for a known pair of types. operator_accepts states the
// handlers' accepted pairs again as a compile-time test, so a change to one needs the same change
// in the other. Named access, member handles and the property list share one member table, built
// at registration or on first use. Iteration starts with iter_init, since iter_next and iter_get
// work from the iterator it leaves behind.
typedef VariantInternal VI;

namespace {

typedef Variant::Evaluator Evaluator;

// The payload is read as int64_t without a look at the type, so the caller must have established
// INT first. num() is the one that takes either INT or REAL.
_FORCE_INLINE_ int64_t ival(const Variant &p_v) {
	return VI::payload<int64_t>(p_v);
}
_FORCE_INLINE_ double rval(const Variant &p_v) {
	return VI::payload<double>(p_v);
}
_FORCE_INLINE_ double num(const Variant &p_v) {
	return VI::number(p_v);
}
_FORCE_INLINE_ bool is_num(Variant::Type p_type) {
	return p_type == Variant::INT || p_type == Variant::REAL;
}
_FORCE_INLINE_ bool is_text(Variant::Type p_type) {
	return p_type == Variant::STRING || p_type == Variant::NODE_PATH;
}
// Relies on the pool array types being consecutive in Variant::Type; a type placed between the two
// ends would count as a pool. It takes an int so that the template parameter L can be passed
// straight in.
constexpr bool is_pool(int p_type) {
	return p_type >= Variant::POOL_BYTE_ARRAY && p_type <= Variant::POOL_COLOR_ARRAY;
}

// Integer arithmetic wraps in two's complement; unsigned arithmetic keeps that defined.
_FORCE_INLINE_ int64_t wrap_add(int64_t p_a, int64_t p_b) {
	// INT64_MAX + 1 gives INT64_MIN here, where the signed addition would be undefined behaviour.
	return int64_t(uint64_t(p_a) + uint64_t(p_b));
}
_FORCE_INLINE_ int64_t wrap_sub(int64_t p_a, int64_t p_b) {
	return int64_t(uint64_t(p_a) - uint64_t(p_b));
}
_FORCE_INLINE_ int64_t wrap_mul(int64_t p_a, int64_t p_b) {
	return int64_t(uint64_t(p_a) * uint64_t(p_b));
}

// Cold and out of line, so that the handlers' fast paths need no stack frame.
__attribute__((noinline, cold)) void invalid(Variant &r_ret, bool &r_valid) {
	// When the result is also one of the operands, that operand is lost here, so a handler calls
	// this only when it has finished reading both.
	VI::set_nil(r_ret);
	r_valid = false;
}

// Shared by the comparison rows: both operands are known to be an accepted pair.
bool text_less(const Variant &p_a, const Variant &p_b) {
	// Two strings are compared in place; a pair with a NODE_PATH in it is converted first, which
	// builds temporary strings.
	if (p_a.get_type() == Variant::STRING && p_b.get_type() == Variant::STRING) {
		return VI::payload<String>(p_a) < VI::payload<String>(p_b);
	}
	return String(p_a) < String(p_b);
}

// Strict order for a pair that accepts_order has passed. After the INT case only the left type is
// tested, because an accepted pair with a number on one side has a number on the other, and
// likewise for text. Greater calls this with the operands swapped, so a NODE_PATH can arrive on
// the left although its own row accepts no order.
bool values_less(const Variant &p_a, const Variant &p_b) {
	const Variant::Type at = p_a.get_type();
	const Variant::Type bt = p_b.get_type();
	// Two integers are compared as integers: as doubles, 2^53 and 2^53 + 1 would round to the same
	// value and neither would be less.
	if (at == Variant::INT && bt == Variant::INT) {
		return ival(p_a) < ival(p_b);
	}
	if (is_num(at)) {
		return num(p_a) < num(p_b);
	}
	if (is_text(at)) {
		return text_less(p_a, p_b);
	}
	// The flag is not read afterwards, since the handler has already checked that these types can
	// be ordered.
	bool valid;
	return Variant::less_same_type(p_a, p_b, valid);
}

// Numbers use <= itself and not a negated values_less: with NaN on either side the answer has to
// be false, while !(b < a) would be true. Text has no such value, so there a <= b is computed as
// not (b < a).
bool values_less_equal(const Variant &p_a, const Variant &p_b) {
	const Variant::Type at = p_a.get_type();
	const Variant::Type bt = p_b.get_type();
	if (at == Variant::INT && bt == Variant::INT) {
		return ival(p_a) <= ival(p_b);
	}
	if (is_num(at)) {
		return num(p_a) <= num(p_b);
	}
	if (is_text(at)) {
		return !text_less(p_b, p_a);
	}
	switch (at) {
		case Variant::VECTOR2:
			return VI::payload<Vector2>(p_a) <= VI::payload<Vector2>(p_b);
		case Variant::VECTOR3:
			return VI::payload<Vector3>(p_a) <= VI::payload<Vector3>(p_b);
		case Variant::_RID:
			return VI::payload<RID>(p_a) <= VI::payload<RID>(p_b);
		case Variant::OBJECT:
			// Objects are ordered by address, so the order says nothing about their contents. A
			// value whose object cannot be validated takes part as a null pointer.
			return p_a.get_validated_object() <= p_b.get_validated_object();
		// Not reached from the <= and >= rows, because accepts_order_equal turns the other types
		// away first.
		default:
			return false;
	}
}

// --- equality -------------------------------------------------------------------

// 1 equal, 0 unequal, -1 no comparison for these types.
template <int L>
_FORCE_INLINE_ int equal(const Variant &p_a, const Variant &p_b) {
	const Variant::Type bt = p_b.get_type();
	// NIL equals NIL and an object value without a live object. Against the other types it is
	// unequal, which is a valid answer and not a failed comparison.
	if constexpr (L == Variant::NIL) {
		if (bt == Variant::OBJECT) {
			return p_b.get_validated_object() == nullptr;
		}
		return bt == Variant::NIL;
	} else {
		// The mirror of the NIL row, so that comparing with NIL gives the same answer from either
		// side.
		if (bt == Variant::NIL) {
			if constexpr (L == Variant::OBJECT) {
				return p_a.get_validated_object() == nullptr;
			}
			return 0;
		}
		if constexpr (L == Variant::INT) {
			if (bt == Variant::INT) {
				return ival(p_a) == ival(p_b);
			}
			if (bt == Variant::REAL) {
				// The integer is converted to double and may be rounded: 2^53 + 1 compares equal
				// to the REAL 2^53. Two INTs are compared exactly above.
				return double(ival(p_a)) == rval(p_b);
			}
		} else if constexpr (L == Variant::REAL) {
			if (is_num(bt)) {
				return rval(p_a) == num(p_b);
			}
		} else if constexpr (L == Variant::STRING) {
			if (bt == Variant::STRING) {
				return VI::payload<String>(p_a) == VI::payload<String>(p_b);
			}
			if (bt == Variant::NODE_PATH) {
				return VI::payload<String>(p_a) == String(p_b);
			}
		} else if constexpr (L == Variant::NODE_PATH) {
			if (bt == Variant::STRING) {
				return String(p_a) == VI::payload<String>(p_b);
			}
			if (bt == Variant::NODE_PATH) {
				return Variant::equal_same_type(p_a, p_b);
			}
		} else {
			// The remaining types compare only with their own type. BOOL is among them, so true ==
			// 1 has no comparison and reaches the -1 below.
			if (bt == Variant::Type(L)) {
				return Variant::equal_same_type(p_a, p_b);
			}
		}
		return -1;
	}
}

// The three answers of equal<L> are kept apart here: -1 makes the expression invalid, where a
// plain bool would report such types as merely different.
template <int L>
struct Equal {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		int e = equal<L>(p_a, p_b);
		if (e < 0) {
			invalid(r_ret, r_valid);
			return;
		}
		VI::set_bool(r_ret, e == 1);
	}
};

// Tests for 0 instead of negating the result of Equal, so that a pair without a comparison is
// invalid under != too and does not come out as true.
template <int L>
struct NotEqual {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		int e = equal<L>(p_a, p_b);
		if (e < 0) {
			invalid(r_ret, r_valid);
			return;
		}
		VI::set_bool(r_ret, e == 0);
	}
};

// --- order ----------------------------------------------------------------------

// Right types accepted by the <, > row of left type L.
template <int L>
_FORCE_INLINE_ bool accepts_order(Variant::Type p_bt) {
	// order_accepts, further down, states this rule again for types alone and has to change with
	// it. A NODE_PATH is accepted on the right of a STRING but not on the left, where L falls to
	// the last branch.
	if constexpr (L == Variant::INT || L == Variant::REAL) {
		return is_num(p_bt);
	} else if constexpr (L == Variant::STRING) {
		return is_text(p_bt);
	} else if constexpr (L == Variant::BOOL || L == Variant::VECTOR2 || L == Variant::VECTOR3 || L == Variant::_RID ||
			L == Variant::OBJECT || L == Variant::ARRAY || is_pool(L)) {
		return p_bt == Variant::Type(L);
	} else {
		return false;
	}
}

// The <=, >= rows: no booleans, arrays or pools.
template <int L>
_FORCE_INLINE_ bool accepts_order_equal(Variant::Type p_bt) {
	if constexpr (L == Variant::BOOL || L == Variant::ARRAY || is_pool(L)) {
		return false;
	} else {
		return accepts_order<L>(p_bt);
	}
}

template <int L>
struct Less {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		// Settles INT < INT with a single type test; other pairs go through accepts_order and
		// values_less, which look at the types again.
		if constexpr (L == Variant::INT) {
			if (p_b.get_type() == Variant::INT) {
				VI::set_bool(r_ret, ival(p_a) < ival(p_b));
				return;
			}
		}
		if (!accepts_order<L>(p_b.get_type())) {
			invalid(r_ret, r_valid);
			return;
		}
		VI::set_bool(r_ret, values_less(p_a, p_b));
	}
};

// a > b is evaluated as b < a. The accept test uses the true left and right types and has to come
// before the swap, since values_less does not check its pair.
template <int L>
struct Greater {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		if (!accepts_order<L>(p_b.get_type())) {
			invalid(r_ret, r_valid);
			return;
		}
		VI::set_bool(r_ret, values_less(p_b, p_a));
	}
};

template <int L>
struct LessEqual {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		if (!accepts_order_equal<L>(p_b.get_type())) {
			invalid(r_ret, r_valid);
			return;
		}
		VI::set_bool(r_ret, values_less_equal(p_a, p_b));
	}
};

// a >= b is evaluated as b <= a and not as !(a < b), which keeps a comparison with NaN false.
template <int L>
struct GreaterEqual {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		if (!accepts_order_equal<L>(p_b.get_type())) {
			invalid(r_ret, r_valid);
			return;
		}
		VI::set_bool(r_ret, values_less_equal(p_b, p_a));
	}
};

// --- arithmetic -----------------------------------------------------------------

template <class P>
Variant pool_concat(const Variant &p_a, const Variant &p_b) {
	// The result is a pool object of its own that starts with the left elements and grows by the
	// right ones: [1, 2] + [3] gives [1, 2, 3]. P must be the exact pool type of both payloads,
	// which the caller has tested.
	P result = VI::payload<P>(p_a);
	result.append_array(VI::payload<P>(p_b));
	return result;
}

Variant array_concat(const Array &p_a, const Array &p_b) {
	Array result;
	const int na = p_a.size();
	const int nb = p_b.size();
	if (result.resize(na + nb) != OK) {
		return result;
	}
	for (int i = 0; i < na; i++) {
		result[i] = p_a[i];
	}
	for (int i = 0; i < nb; i++) {
		result[na + i] = p_b[i];
	}
	return result;
}

// The component-wise operators shared by + and - of the small math types.
template <int L, class T, class F>
_FORCE_INLINE_ bool same_small(const Variant &p_a, const Variant &p_b, Variant &r_ret, F p_op) {
	// False means that the right type differs and r_ret is untouched, so the caller goes on to
	// invalid(). The operator's result is complete before set_small writes it, which lets r_ret be
	// one of the operands.
	if (p_b.get_type() != Variant::Type(L)) {
		return false;
	}
	VI::set_small<T>(r_ret, Variant::Type(L), p_op(VI::payload<T>(p_a), VI::payload<T>(p_b)));
	return true;
}

// Each left type lists the right types it takes and returns once a result is stored; falling out
// of the chain means that the pair does not add. if constexpr leaves only the branch for L in each
// instance. The rule for text is one-sided: STRING + NODE_PATH joins them, NODE_PATH + STRING is
// invalid.
template <int L>
struct Add {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		const Variant::Type bt = p_b.get_type();
		// A generic lambda, so that one definition serves Vector2, Vector3, Quat and Color through
		// same_small.
		auto plus = [](const auto &x, const auto &y) { return x + y; };
		if constexpr (L == Variant::INT) {
			if (bt == Variant::INT) {
				VI::set_int(r_ret, wrap_add(ival(p_a), ival(p_b)));
				return;
			}
			// A REAL on either side makes the sum REAL: 1 + 0.5 is 1.5, and 1 + 2.0 is the REAL
			// 3.0.
			if (bt == Variant::REAL) {
				VI::set_real(r_ret, double(ival(p_a)) + rval(p_b));
				return;
			}
		} else if constexpr (L == Variant::REAL) {
			if (is_num(bt)) {
				VI::set_real(r_ret, rval(p_a) + num(p_b));
				return;
			}
		} else if constexpr (L == Variant::STRING) {
			if (bt == Variant::STRING) {
				r_ret = VI::payload<String>(p_a) + VI::payload<String>(p_b);
				return;
			}
			if (bt == Variant::NODE_PATH) {
				r_ret = VI::payload<String>(p_a) + String(p_b);
				return;
			}
		} else if constexpr (L == Variant::VECTOR2) {
			if (same_small<L, Vector2>(p_a, p_b, r_ret, plus)) {
				return;
			}
		} else if constexpr (L == Variant::VECTOR3) {
			if (same_small<L, Vector3>(p_a, p_b, r_ret, plus)) {
				return;
			}
		} else if constexpr (L == Variant::QUAT) {
			if (same_small<L, Quat>(p_a, p_b, r_ret, plus)) {
				return;
			}
		} else if constexpr (L == Variant::COLOR) {
			if (same_small<L, Color>(p_a, p_b, r_ret, plus)) {
				return;
			}
		} else if constexpr (L == Variant::ARRAY) {
			if (bt == Variant::ARRAY) {
				r_ret = array_concat(VI::payload<Array>(p_a), VI::payload<Array>(p_b));
				return;
			}
		} else if constexpr (L == Variant::POOL_BYTE_ARRAY) {
			if (bt == L) {
				r_ret = pool_concat<PoolByteArray>(p_a, p_b);
				return;
			}
		} else if constexpr (L == Variant::POOL_INT_ARRAY) {
			if (bt == L) {
				r_ret = pool_concat<PoolIntArray>(p_a, p_b);
				return;
			}
		} else if constexpr (L == Variant::POOL_REAL_ARRAY) {
			if (bt == L) {
				r_ret = pool_concat<PoolRealArray>(p_a, p_b);
				return;
			}
		} else if constexpr (L == Variant::POOL_STRING_ARRAY) {
			if (bt == L) {
				r_ret = pool_concat<PoolStringArray>(p_a, p_b);
				return;
			}
		} else if constexpr (L == Variant::POOL_VECTOR2_ARRAY) {
			if (bt == L) {
				r_ret = pool_concat<PoolVector2Array>(p_a, p_b);
				return;
			}
		} else if constexpr (L == Variant::POOL_VECTOR3_ARRAY) {
			if (bt == L) {
				r_ret = pool_concat<PoolVector3Array>(p_a, p_b);
				return;
			}
		} else if constexpr (L == Variant::POOL_COLOR_ARRAY) {
			if (bt == L) {
				r_ret = pool_concat<PoolColorArray>(p_a, p_b);
				return;
			}
		}
		invalid(r_ret, r_valid);
	}
};

// Takes fewer types than Add: numbers with numbers, and the small math types with their own kind.
// Text, arrays and pools end in invalid().
template <int L>
struct Subtract {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		const Variant::Type bt = p_b.get_type();
		auto minus = [](const auto &x, const auto &y) { return x - y; };
		if constexpr (L == Variant::INT) {
			if (bt == Variant::INT) {
				VI::set_int(r_ret, wrap_sub(ival(p_a), ival(p_b)));
				return;
			}
			if (bt == Variant::REAL) {
				VI::set_real(r_ret, double(ival(p_a)) - rval(p_b));
				return;
			}
		} else if constexpr (L == Variant::REAL) {
			if (is_num(bt)) {
				VI::set_real(r_ret, rval(p_a) - num(p_b));
				return;
			}
		} else if constexpr (L == Variant::VECTOR2) {
			if (same_small<L, Vector2>(p_a, p_b, r_ret, minus)) {
				return;
			}
		} else if constexpr (L == Variant::VECTOR3) {
			if (same_small<L, Vector3>(p_a, p_b, r_ret, minus)) {
				return;
			}
		} else if constexpr (L == Variant::QUAT) {
			if (same_small<L, Quat>(p_a, p_b, r_ret, minus)) {
				return;
			}
		} else if constexpr (L == Variant::COLOR) {
			if (same_small<L, Color>(p_a, p_b, r_ret, minus)) {
				return;
			}
		}
		invalid(r_ret, r_valid);
	}
};

// Not every product works both ways round. A vector takes a number on either side, but a COLOR
// takes one only on its right, and a transform stands on the left of the vector it moves.
template <int L>
struct Multiply {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		const Variant::Type bt = p_b.get_type();
		if constexpr (L == Variant::INT || L == Variant::REAL) {
			switch (bt) {
				case Variant::INT:
					if constexpr (L == Variant::INT) {
						VI::set_int(r_ret, wrap_mul(ival(p_a), ival(p_b)));
					} else {
						VI::set_real(r_ret, rval(p_a) * double(ival(p_b)));
					}
					return;
				case Variant::REAL:
					// num() is needed on the left because the INT and REAL rows share this case.
					VI::set_real(r_ret, num(p_a) * rval(p_b));
					return;
				case Variant::VECTOR2:
					// Scaling does not depend on the order, so the vector's own operator is used
					// with the sides exchanged: 2 * Vector2(3, 4) gives (6, 8).
					VI::set_small(r_ret, Variant::VECTOR2, VI::payload<Vector2>(p_b) * real_t(num(p_a)));
					return;
				case Variant::VECTOR3:
					VI::set_small(r_ret, Variant::VECTOR3, VI::payload<Vector3>(p_b) * real_t(num(p_a)));
					return;
				default:
					break;
			}
		} else if constexpr (L == Variant::VECTOR2 || L == Variant::VECTOR3 || L == Variant::COLOR) {
			typedef std::conditional_t<L == Variant::VECTOR2, Vector2, std::conditional_t<L == Variant::VECTOR3, Vector3, Color>> T;
			if (bt == Variant::Type(L)) {
				VI::set_small(r_ret, Variant::Type(L), VI::payload<T>(p_a) * VI::payload<T>(p_b));
				return;
			}
			if (is_num(bt)) {
				VI::set_small(r_ret, Variant::Type(L), VI::payload<T>(p_a) * real_t(num(p_b)));
				return;
			}
		} else if constexpr (L == Variant::TRANSFORM2D) {
			if (bt == Variant::TRANSFORM2D) {
				// Transforms and bases are boxed and do not fit the inline payload, so their
				// products go through Variant assignment, while a transformed vector can be stored
				// with set_small.
				r_ret = VI::payload<Transform2D>(p_a) * VI::payload<Transform2D>(p_b);
				return;
			}
			if (bt == Variant::VECTOR2) {
				VI::set_small(r_ret, Variant::VECTOR2, VI::payload<Transform2D>(p_a).xform(VI::payload<Vector2>(p_b)));
				return;
			}
		} else if constexpr (L == Variant::QUAT) {
			// A reference into p_a, which still holds when r_ret is p_a: each product below is
			// complete before set_small writes it.
			const Quat &q = VI::payload<Quat>(p_a);
			if (bt == Variant::QUAT) {
				VI::set_small(r_ret, Variant::QUAT, q * VI::payload<Quat>(p_b));
				return;
			}
			if (bt == Variant::VECTOR3) {
				VI::set_small(r_ret, Variant::VECTOR3, q.xform(VI::payload<Vector3>(p_b)));
				return;
			}
			// Only REAL scales a quaternion: q * 2.0 is valid, while q * 2 ends in invalid().
			if (bt == Variant::REAL) {
				VI::set_small(r_ret, Variant::QUAT, q * real_t(rval(p_b)));
				return;
			}
		} else if constexpr (L == Variant::BASIS) {
			if (bt == Variant::BASIS) {
				r_ret = VI::payload<Basis>(p_a) * VI::payload<Basis>(p_b);
				return;
			}
			if (bt == Variant::VECTOR3) {
				VI::set_small(r_ret, Variant::VECTOR3, VI::payload<Basis>(p_a).xform(VI::payload<Vector3>(p_b)));
				return;
			}
		} else if constexpr (L == Variant::TRANSFORM) {
			if (bt == Variant::TRANSFORM) {
				r_ret = VI::payload<Transform>(p_a) * VI::payload<Transform>(p_b);
				return;
			}
			if (bt == Variant::VECTOR3) {
				VI::set_small(r_ret, Variant::VECTOR3, VI::payload<Transform>(p_a).xform(VI::payload<Vector3>(p_b)));
				return;
			}
		}
		invalid(r_ret, r_valid);
	}
};

// Only INT / INT fails on a zero divisor. As soon as one of two numbers is REAL the division
// follows IEEE 754, so 1 / 0.0 gives infinity and leaves r_valid as it was.
template <int L>
struct Divide {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		const Variant::Type bt = p_b.get_type();
		if constexpr (L == Variant::INT) {
			// The quotient is truncated toward zero, so -7 / 2 gives -3.
			if (bt == Variant::INT) {
				const int64_t a = ival(p_a);
				const int64_t b = ival(p_b);
				if (b == 0) {
					invalid(r_ret, r_valid);
					return;
				}
				// INT64_MIN / -1 overflows (and traps on x86-64); it wraps to INT64_MIN.
				VI::set_int(r_ret, b == -1 ? wrap_sub(0, a) : a / b);
				return;
			}
			if (bt == Variant::REAL) {
				VI::set_real(r_ret, double(ival(p_a)) / rval(p_b));
				return;
			}
		} else if constexpr (L == Variant::REAL) {
			if (is_num(bt)) {
				VI::set_real(r_ret, rval(p_a) / num(p_b));
				return;
			}
		} else if constexpr (L == Variant::VECTOR2 || L == Variant::VECTOR3 || L == Variant::COLOR) {
			typedef std::conditional_t<L == Variant::VECTOR2, Vector2, std::conditional_t<L == Variant::VECTOR3, Vector3, Color>> T;
			if (bt == Variant::Type(L)) {
				VI::set_small(r_ret, Variant::Type(L), VI::payload<T>(p_a) / VI::payload<T>(p_b));
				return;
			}
			if (is_num(bt)) {
				VI::set_small(r_ret, Variant::Type(L), VI::payload<T>(p_a) / real_t(num(p_b)));
				return;
			}
		} else if constexpr (L == Variant::QUAT) {
			// As with multiplication, a quaternion takes REAL only, not INT.
			if (bt == Variant::REAL) {
				VI::set_small(r_ret, Variant::QUAT, VI::payload<Quat>(p_a) / real_t(rval(p_b)));
				return;
			}
		}
		invalid(r_ret, r_valid);
	}
};

// Two unrelated operations share this operator: the integer remainder, which takes the sign of the
// left operand (-7 % 3 is -1), and text formatting when the left operand is a STRING. REAL has no
// remainder here.
template <int L>
struct Module {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		if constexpr (L == Variant::INT) {
			if (p_b.get_type() == Variant::INT) {
				const int64_t b = ival(p_b);
				if (b == 0) {
					invalid(r_ret, r_valid);
					return;
				}
				// INT64_MIN % -1 traps on x86-64; every remainder by -1 is 0.
				VI::set_int(r_ret, b == -1 ? 0 : ival(p_a) % b);
				return;
			}
		} else if constexpr (L == Variant::STRING) {
			// sprintf takes a list, so an ARRAY on the right supplies all the values, and anything
			// else becomes a list of one: 5 is treated like [5]. To format an array as a single
			// value, the caller has to put it inside another array.
			Array values;
			if (p_b.get_type() == Variant::ARRAY) {
				values = VI::payload<Array>(p_b);
			} else {
				values.push_back(p_b);
			}
			bool error = false;
			String text = VI::payload<String>(p_a).sprintf(values, &error);
			// The text is stored even when formatting failed, so r_valid alone tells of the
			// failure; the other handlers leave NIL in that case. text is a String of its own, so
			// r_ret may be the format operand.
			r_ret = text;
			r_valid = !error;
			return;
		}
		invalid(r_ret, r_valid);
	}
};

// The right operand has no name because unary operators share the binary signature and receive a
// value to ignore. Negating INT64_MIN wraps back to INT64_MIN.
template <int L>
struct Negate {
	static void eval(const Variant &p_a, const Variant &, Variant &r_ret, bool &r_valid) {
		if constexpr (L == Variant::INT) {
			VI::set_int(r_ret, wrap_sub(0, ival(p_a)));
		} else if constexpr (L == Variant::REAL) {
			VI::set_real(r_ret, -rval(p_a));
		} else if constexpr (L == Variant::VECTOR2) {
			VI::set_small(r_ret, Variant::VECTOR2, -VI::payload<Vector2>(p_a));
		} else if constexpr (L == Variant::VECTOR3) {
			VI::set_small(r_ret, Variant::VECTOR3, -VI::payload<Vector3>(p_a));
		} else if constexpr (L == Variant::QUAT) {
			VI::set_small(r_ret, Variant::QUAT, -VI::payload<Quat>(p_a));
		} else if constexpr (L == Variant::PLANE) {
			VI::set_small(r_ret, Variant::PLANE, -VI::payload<Plane>(p_a));
		} else if constexpr (L == Variant::COLOR) {
			VI::set_small(r_ret, Variant::COLOR, -VI::payload<Color>(p_a)); // each channel becomes 1 - c
		} else {
			invalid(r_ret, r_valid);
		}
	}
};

// Gives the operand back unchanged, but only for the listed types: a COLOR can be negated yet has
// no unary plus.
template <int L>
struct Positive {
	static void eval(const Variant &p_a, const Variant &, Variant &r_ret, bool &r_valid) {
		if constexpr (L == Variant::INT || L == Variant::REAL || L == Variant::VECTOR2 || L == Variant::VECTOR3 ||
				L == Variant::PLANE || L == Variant::QUAT) {
			r_ret = p_a;
		} else {
			invalid(r_ret, r_valid);
		}
	}
};

// Picks the operation inside Bits at compile time. The values are only template arguments and have
// no relation to the numbers of Variant::Operator.
enum BitOp {
	BIT_SHIFT_LEFT,
	BIT_SHIFT_RIGHT,
	BIT_AND,
	BIT_OR,
	BIT_XOR,
};

// The operation is fixed by the outer template so that the inner Row is left with a single int
// parameter, the shape that make_row and pick expect of a handler.
template <BitOp OP>
struct Bits {
	template <int L>
	struct Row {
		static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
			if constexpr (L == Variant::INT) {
				if (p_b.get_type() == Variant::INT) {
					const int64_t a = ival(p_a);
					const int64_t b = ival(p_b);
					int64_t r;
					// Shift counts are masked to 0..63, as the x86-64 instruction does; any
					// other count is undefined in C++.
					if constexpr (OP == BIT_SHIFT_LEFT) {
						// Shifting the unsigned value keeps bits that move through the sign
						// position well defined. 1 << 65 uses the count 65 & 63 = 1 and gives 2.
						r = int64_t(uint64_t(a) << (b & 63));
					} else if constexpr (OP == BIT_SHIFT_RIGHT) {
						// The signed value is shifted, so the sign is kept: -8 >> 1 gives -4.
						r = a >> (b & 63);
					} else if constexpr (OP == BIT_AND) {
						r = a & b;
					} else if constexpr (OP == BIT_OR) {
						r = a | b;
					} else {
						r = a ^ b;
					}
					VI::set_int(r_ret, r);
					return;
				}
			}
			invalid(r_ret, r_valid);
		}
	};
};

// Flips all 64 bits, so ~0 is -1 and ~5 is -6.
template <int L>
struct BitNegate {
	static void eval(const Variant &p_a, const Variant &, Variant &r_ret, bool &r_valid) {
		if constexpr (L == Variant::INT) {
			VI::set_int(r_ret, ~ival(p_a));
		} else {
			invalid(r_ret, r_valid);
		}
	}
};

// --- operators defined for every type --------------------------------------------

template <int L>
struct StringConcat {
	// Both operands are converted to text whatever their types, so there is no failing case and
	// the validity flag is left alone.
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &) {
		r_ret = String(p_a) + String(p_b);
	}
};

// Both operands are already computed when this runs, so && can skip only the second truth test and
// not the work behind it. The result is a BOOL and not one of the operands.
template <int L>
struct And {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &) {
		VI::set_bool(r_ret, p_a.booleanize() && p_b.booleanize());
	}
};

template <int L>
struct Or {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &) {
		VI::set_bool(r_ret, p_a.booleanize() || p_b.booleanize());
	}
};

// booleanize gives a bool for each side, so != is an exclusive or of truth values: 2 xor 0 is
// true, 2 xor 3 is false.
template <int L>
struct Xor {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &) {
		VI::set_bool(r_ret, p_a.booleanize() != p_b.booleanize());
	}
};

template <int L>
struct Not {
	static void eval(const Variant &p_a, const Variant &, Variant &r_ret, bool &) {
		VI::set_bool(r_ret, !p_a.booleanize());
	}
};

// The sides are exchanged on the way: the right operand is the container and is asked whether it
// holds the left one. A local flag takes the answer of Variant::in, and r_valid is touched only on
// failure.
template <int L>
struct In {
	static void eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		bool valid = true;
		bool found = p_b.in(p_a, &valid);
		if (!valid) {
			invalid(r_ret, r_valid);
			return;
		}
		VI::set_bool(r_ret, found);
	}
};

// --- the table --------------------------------------------------------------------

typedef std::array<Evaluator, Variant::VARIANT_MAX> Row;

template <template <int> class H, size_t... I>
constexpr Row make_row(std::index_sequence<I...>) {
	return Row{ { &H<int(I)>::eval... } };
}

template <template <int> class H>
constexpr Row make_row() {
	return make_row<H>(std::make_index_sequence<Variant::VARIANT_MAX>());
}

typedef std::array<Evaluator, int(Variant::OP_MAX) * int(Variant::VARIANT_MAX)> Table;

// The handler for operator op and left type t lands at op * VARIANT_MAX + t. With 10 types, for
// example, operator 2 and left type 3 would be element 23. get_operator_evaluator computes the
// same index.
constexpr void put_row(Table &r_table, Variant::Operator p_op, const Row &p_row) {
	for (int i = 0; i < Variant::VARIANT_MAX; i++) {
		r_table[int(p_op) * int(Variant::VARIANT_MAX) + i] = p_row[i];
	}
}

// One flat array, row by operator.
constexpr Table build_table() {
	// Starts out as null pointers, so an operator without a put_row line would leave nulls behind.
	// A new operator needs its row here, and an entry in operator_accepts before VariantDispatch
	// returns a handle for it.
	Table t{};
	put_row(t, Variant::OP_EQUAL, make_row<Equal>());
	put_row(t, Variant::OP_NOT_EQUAL, make_row<NotEqual>());
	put_row(t, Variant::OP_LESS, make_row<Less>());
	put_row(t, Variant::OP_LESS_EQUAL, make_row<LessEqual>());
	put_row(t, Variant::OP_GREATER, make_row<Greater>());
	put_row(t, Variant::OP_GREATER_EQUAL, make_row<GreaterEqual>());
	put_row(t, Variant::OP_ADD, make_row<Add>());
	put_row(t, Variant::OP_SUBTRACT, make_row<Subtract>());
	put_row(t, Variant::OP_MULTIPLY, make_row<Multiply>());
	put_row(t, Variant::OP_DIVIDE, make_row<Divide>());
	put_row(t, Variant::OP_NEGATE, make_row<Negate>());
	put_row(t, Variant::OP_POSITIVE, make_row<Positive>());
	put_row(t, Variant::OP_MODULE, make_row<Module>());
	put_row(t, Variant::OP_STRING_CONCAT, make_row<StringConcat>());
	put_row(t, Variant::OP_SHIFT_LEFT, make_row<Bits<BIT_SHIFT_LEFT>::Row>());
	put_row(t, Variant::OP_SHIFT_RIGHT, make_row<Bits<BIT_SHIFT_RIGHT>::Row>());
	put_row(t, Variant::OP_BIT_AND, make_row<Bits<BIT_AND>::Row>());
	put_row(t, Variant::OP_BIT_OR, make_row<Bits<BIT_OR>::Row>());
	put_row(t, Variant::OP_BIT_XOR, make_row<Bits<BIT_XOR>::Row>());
	put_row(t, Variant::OP_BIT_NEGATE, make_row<BitNegate>());
	put_row(t, Variant::OP_AND, make_row<And>());
	put_row(t, Variant::OP_OR, make_row<Or>());
	put_row(t, Variant::OP_XOR, make_row<Xor>());
	put_row(t, Variant::OP_NOT, make_row<Not>());
	put_row(t, Variant::OP_IN, make_row<In>());
	return t;
}

// Computed by the compiler, so the table is constant data that needs no registration and can be
// used by start-up code.
constexpr Table eval_table = build_table();

// --- evaluators for a known pair of types (VariantDispatch) -------------------------
//
// Whether some values of types L and R combine under an operator: the rows of the
// handlers above, read as types only. A test evaluates every triple on sample
// values against this, so the two cannot drift apart unseen.
constexpr bool num_type(int p_t) {
	return p_t == Variant::INT || p_t == Variant::REAL;
}
constexpr bool text_type(int p_t) {
	return p_t == Variant::STRING || p_t == Variant::NODE_PATH;
}

// The type-only form of accepts_order. Numbers mix freely and STRING takes either kind of text;
// the last test needs equal types, so BOOL < BOOL passes and BOOL < INT does not.
constexpr bool order_accepts(int p_l, int p_r) {
	if (num_type(p_l)) {
		return num_type(p_r);
	}
	if (p_l == Variant::STRING) {
		return text_type(p_r);
	}
	return p_l == p_r && (p_l == Variant::BOOL || p_l == Variant::VECTOR2 || p_l == Variant::VECTOR3 || p_l == Variant::_RID ||
								  p_l == Variant::OBJECT || p_l == Variant::ARRAY || is_pool(p_l));
}

// True means that some values of the pair combine, not that all do: INT / INT is accepted although
// a zero divisor fails at run time. For unary operators p_r has no influence. It has to stay
// constexpr, because typed_or_null uses it to decide which evaluators are instantiated.
constexpr bool operator_accepts(int p_op, int p_l, int p_r) {
	const bool small_math = p_l == Variant::VECTOR2 || p_l == Variant::VECTOR3 || p_l == Variant::QUAT || p_l == Variant::COLOR;
	switch (p_op) {
		case Variant::OP_EQUAL:
		case Variant::OP_NOT_EQUAL:
			// NIL compares with every type from either side, so it is settled before the number
			// and text families.
			if (p_l == Variant::NIL || p_r == Variant::NIL || p_l == p_r) {
				return true;
			}
			return (num_type(p_l) && num_type(p_r)) || (text_type(p_l) && text_type(p_r));
		case Variant::OP_LESS:
		case Variant::OP_GREATER:
			return order_accepts(p_l, p_r);
		case Variant::OP_LESS_EQUAL:
		case Variant::OP_GREATER_EQUAL:
			return p_l != Variant::BOOL && p_l != Variant::ARRAY && !is_pool(p_l) && order_accepts(p_l, p_r);
		case Variant::OP_ADD:
			if (num_type(p_l)) {
				return num_type(p_r);
			}
			if (p_l == Variant::STRING) {
				return text_type(p_r);
			}
			return p_l == p_r && (small_math || p_l == Variant::ARRAY || is_pool(p_l));
		case Variant::OP_SUBTRACT:
			return num_type(p_l) ? num_type(p_r) : (small_math && p_l == p_r);
		case Variant::OP_MULTIPLY:
			switch (p_l) {
				case Variant::INT:
				case Variant::REAL:
					return num_type(p_r) || p_r == Variant::VECTOR2 || p_r == Variant::VECTOR3;
				case Variant::VECTOR2:
				case Variant::VECTOR3:
				case Variant::COLOR:
					return p_r == p_l || num_type(p_r);
				case Variant::TRANSFORM2D:
					return p_r == Variant::TRANSFORM2D || p_r == Variant::VECTOR2;
				case Variant::QUAT:
					return p_r == Variant::QUAT || p_r == Variant::VECTOR3 || p_r == Variant::REAL;
				case Variant::BASIS:
					return p_r == Variant::BASIS || p_r == Variant::VECTOR3;
				case Variant::TRANSFORM:
					return p_r == Variant::TRANSFORM || p_r == Variant::VECTOR3;
				default:
					return false;
			}
		case Variant::OP_DIVIDE:
			if (num_type(p_l)) {
				return num_type(p_r);
			}
			if (p_l == Variant::VECTOR2 || p_l == Variant::VECTOR3 || p_l == Variant::COLOR) {
				return p_r == p_l || num_type(p_r);
			}
			return p_l == Variant::QUAT && p_r == Variant::REAL;
		case Variant::OP_NEGATE:
			return num_type(p_l) || small_math || p_l == Variant::PLANE;
		case Variant::OP_POSITIVE:
			return num_type(p_l) || p_l == Variant::VECTOR2 || p_l == Variant::VECTOR3 || p_l == Variant::PLANE || p_l == Variant::QUAT;
		case Variant::OP_MODULE:
			return (p_l == Variant::INT && p_r == Variant::INT) || p_l == Variant::STRING; // a format takes any value
		case Variant::OP_SHIFT_LEFT:
		case Variant::OP_SHIFT_RIGHT:
		case Variant::OP_BIT_AND:
		case Variant::OP_BIT_OR:
		case Variant::OP_BIT_XOR:
			return p_l == Variant::INT && p_r == Variant::INT;
		case Variant::OP_BIT_NEGATE:
			return p_l == Variant::INT;
		case Variant::OP_STRING_CONCAT:
		case Variant::OP_AND:
		case Variant::OP_OR:
		case Variant::OP_XOR:
		case Variant::OP_NOT:
			return true;
		case Variant::OP_IN:
			// The right operand is the container.
			switch (p_r) {
				case Variant::STRING:
					return p_l == Variant::STRING;
				// These three can be asked about a value of any type: an array element that does
				// not compare simply does not match, and objects and dictionaries take the value
				// as a key. The pools below need a value that fits their elements.
				case Variant::OBJECT:
				case Variant::DICTIONARY:
				case Variant::ARRAY:
					return true;
				case Variant::POOL_BYTE_ARRAY:
				case Variant::POOL_INT_ARRAY:
				case Variant::POOL_REAL_ARRAY:
					return num_type(p_l);
				case Variant::POOL_STRING_ARRAY:
					return p_l == Variant::STRING;
				case Variant::POOL_VECTOR2_ARRAY:
					return p_l == Variant::VECTOR2;
				case Variant::POOL_VECTOR3_ARRAY:
					return p_l == Variant::VECTOR3;
				case Variant::POOL_COLOR_ARRAY:
					return p_l == Variant::COLOR;
				default:
					return false;
			}
		default:
			return false;
	}
}

// A row handler made for one right type: the handler is inlined with both operand
// types known, so every test of them folds away and only the operation is left.
// R is -1 for a unary operator: its right operand may be anything.
template <template <int> class H, int L, int R>
void typed_eval(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
	// A negative R leaves the right operand out of the test, as unary operators ignore it. Debug
	// builds report a mismatch and return NIL.
	const bool types_match = p_a.get_type() == Variant::Type(L) && (R < 0 || p_b.get_type() == Variant::Type(R));
#ifdef DEBUG_ENABLED
	if (unlikely(!types_match)) {
		ERR_PRINT("An evaluator was called with operand types it was not resolved for.");
		invalid(r_ret, r_valid);
		return;
	}
#else
	// In release builds the test is a promise to the compiler and not a check: it may take both
	// types as known from here on, which is what removes the type switches from the inlined
	// handler. A mismatch is then undefined behaviour.
	if (!types_match) {
		__builtin_unreachable();
	}
#endif
	H<L>::eval(p_a, p_b, r_ret, r_valid);
}

// Specialised per pair only where the work is small next to a type test: the
// arithmetic, comparison and bit operators on two plain types (numbers, the small
// math types). Elsewhere the operation itself (text, containers, transforms) costs
// far more than the row handler's one switch on the right type.
constexpr bool specialised_operator(int p_op) {
	// Depends on the order of Variant::Operator: everything up to OP_MODULE and everything from
	// OP_SHIFT_LEFT to OP_BIT_NEGATE counts as specialised. An operator added inside either range
	// without a case in specialised_evaluator still works, because the null it gets there leads
	// back to the table.
	return p_op <= Variant::OP_MODULE || (p_op >= Variant::OP_SHIFT_LEFT && p_op <= Variant::OP_BIT_NEGATE);
}

// An operator listed here is resolved with NIL on the right and instantiated with R = -1. If a
// unary operator were left out, its evaluator would be tied to one right type and debug builds
// would refuse the others.
constexpr bool unary_operator(int p_op) {
	return p_op == Variant::OP_NEGATE || p_op == Variant::OP_POSITIVE || p_op == Variant::OP_BIT_NEGATE || p_op == Variant::OP_NOT;
}

// Counted in a separate step because the length of PLAIN_LIST must be a constant before the list
// itself can be filled.
constexpr int PLAIN_COUNT = [] {
	int n = 0;
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		n += Variant::is_plain_type(Variant::Type(t)) ? 1 : 0;
	}
	return n;
}();

// The numbers of the plain types in ascending order. pick_left and pick_right expand over
// positions in this list and not over all types, which limits the evaluators to PLAIN_COUNT *
// PLAIN_COUNT pairs per operator; 10 plain types would give at most 100.
constexpr std::array<int, PLAIN_COUNT> PLAIN_LIST = [] {
	std::array<int, PLAIN_COUNT> list{};
	int n = 0;
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		if (Variant::is_plain_type(Variant::Type(t))) {
			list[n++] = t;
		}
	}
	return list;
}();

// For a pair that does not combine, if constexpr returns null without instantiating typed_eval at
// all. The accepted right types of a unary operator share one function, the one with R = -1.
template <int OP, template <int> class H, int L, int R>
Evaluator typed_or_null() {
	if constexpr (operator_accepts(OP, L, R)) {
		if constexpr (unary_operator(OP)) {
			return &typed_eval<H, L, -1>;
		} else {
			return &typed_eval<H, L, R>;
		}
	} else {
		return nullptr;
	}
}

// Turns a run-time type into a template argument: the fold compares p_right with each listed type,
// and the one that matches stores its function. The comma and 0 give both arms of the conditional
// the type int. A type outside the list matches nothing and leaves e null.
template <int OP, template <int> class H, int L, size_t... I>
Evaluator pick_right(int p_right, std::index_sequence<I...>) {
	Evaluator e = nullptr;
	((p_right == PLAIN_LIST[I] ? (e = typed_or_null<OP, H, L, PLAIN_LIST[I]>(), 0) : 0), ...);
	return e;
}

// The outer half of the same search: the matching left type becomes L, and pick_right then finds
// R. For INT and REAL it ends at typed_eval<H, INT, REAL>, provided the operator accepts that
// pair.
template <int OP, template <int> class H, size_t... I>
Evaluator pick_left(int p_left, int p_right, std::index_sequence<I...>) {
	Evaluator e = nullptr;
	((p_left == PLAIN_LIST[I] ? (e = pick_right<OP, H, PLAIN_LIST[I]>(p_right, std::make_index_sequence<PLAIN_COUNT>()), 0) : 0), ...);
	return e;
}

// The specialised evaluator of a pair of plain types; null for any other pair.
template <int OP, template <int> class H>
Evaluator pick(int p_left, int p_right) {
	return pick_left<OP, H>(p_left, p_right, std::make_index_sequence<PLAIN_COUNT>());
}

// pick needs the operator as a constant while p_op is known only at run time, hence one case for
// each. The handler in a case must be the one build_table puts in that operator's row, or a handle
// and the table would give different results.
Evaluator specialised_evaluator(Variant::Operator p_op, int p_left, int p_right) {
	switch (p_op) {
		case Variant::OP_EQUAL:
			return pick<Variant::OP_EQUAL, Equal>(p_left, p_right);
		case Variant::OP_NOT_EQUAL:
			return pick<Variant::OP_NOT_EQUAL, NotEqual>(p_left, p_right);
		case Variant::OP_LESS:
			return pick<Variant::OP_LESS, Less>(p_left, p_right);
		case Variant::OP_LESS_EQUAL:
			return pick<Variant::OP_LESS_EQUAL, LessEqual>(p_left, p_right);
		case Variant::OP_GREATER:
			return pick<Variant::OP_GREATER, Greater>(p_left, p_right);
		case Variant::OP_GREATER_EQUAL:
			return pick<Variant::OP_GREATER_EQUAL, GreaterEqual>(p_left, p_right);
		case Variant::OP_ADD:
			return pick<Variant::OP_ADD, Add>(p_left, p_right);
		case Variant::OP_SUBTRACT:
			return pick<Variant::OP_SUBTRACT, Subtract>(p_left, p_right);
		case Variant::OP_MULTIPLY:
			return pick<Variant::OP_MULTIPLY, Multiply>(p_left, p_right);
		case Variant::OP_DIVIDE:
			return pick<Variant::OP_DIVIDE, Divide>(p_left, p_right);
		case Variant::OP_NEGATE:
			return pick<Variant::OP_NEGATE, Negate>(p_left, p_right);
		case Variant::OP_POSITIVE:
			return pick<Variant::OP_POSITIVE, Positive>(p_left, p_right);
		case Variant::OP_MODULE:
			return pick<Variant::OP_MODULE, Module>(p_left, p_right);
		case Variant::OP_SHIFT_LEFT:
			return pick<Variant::OP_SHIFT_LEFT, Bits<BIT_SHIFT_LEFT>::Row>(p_left, p_right);
		case Variant::OP_SHIFT_RIGHT:
			return pick<Variant::OP_SHIFT_RIGHT, Bits<BIT_SHIFT_RIGHT>::Row>(p_left, p_right);
		case Variant::OP_BIT_AND:
			return pick<Variant::OP_BIT_AND, Bits<BIT_AND>::Row>(p_left, p_right);
		case Variant::OP_BIT_OR:
			return pick<Variant::OP_BIT_OR, Bits<BIT_OR>::Row>(p_left, p_right);
		case Variant::OP_BIT_XOR:
			return pick<Variant::OP_BIT_XOR, Bits<BIT_XOR>::Row>(p_left, p_right);
		case Variant::OP_BIT_NEGATE:
			return pick<Variant::OP_BIT_NEGATE, BitNegate>(p_left, p_right);
		default:
			return nullptr;
	}
}

} // namespace

// Points at the first element of the flat table, so code that indexes through it has to use the
// layout of put_row.
const Variant::Evaluator *const Variant::operator_evaluators = eval_table.data();

Variant::Evaluator VariantDispatch::get_operator_evaluator(Variant::Operator p_op, Variant::Type p_left, Variant::Type p_right) {
	// As unsigned numbers, negative values become very large, so one comparison refuses both ends
	// of the range. Past this point all three values can index tables.
	if (uint32_t(p_op) >= uint32_t(Variant::OP_MAX) || uint32_t(p_left) >= uint32_t(Variant::VARIANT_MAX) ||
			uint32_t(p_right) >= uint32_t(Variant::VARIANT_MAX)) {
		return nullptr;
	}
	if (unary_operator(p_op)) {
		p_right = Variant::NIL; // the right operand is never looked at
	}
	// The refusal has to come before the lookup: the table holds a handler for every left type,
	// also for pairs that cannot combine, and such a handler would fail only when it is run.
	if (!operator_accepts(p_op, p_left, p_right)) {
		return nullptr;
	}
	if (specialised_operator(p_op) && Variant::is_plain_type(p_left) && Variant::is_plain_type(p_right)) {
		// Null means that there is no specialised function for the pair. The row handler below
		// then gives the same results and merely tests the right type itself.
		if (Variant::Evaluator e = specialised_evaluator(p_op, p_left, p_right)) {
			return e;
		}
	}
	return eval_table[int(p_op) * int(Variant::VARIANT_MAX) + int(p_left)];
}

String Variant::get_operator_name(Operator p_op) {
	// The macro list expands to one string per operator, so names[p_op] is right only while the
	// list keeps the order of the enum.
	static const char *const names[OP_MAX] = {
#define ZAVEL_VARIANT_OP_NAME(m_name, m_text) m_text,
		ZAVEL_VARIANT_OPERATORS(ZAVEL_VARIANT_OP_NAME)
#undef ZAVEL_VARIANT_OP_NAME
	};
	ERR_FAIL_INDEX_V(p_op, OP_MAX, "");
	return names[p_op];
}

// Leaves the same NIL and cleared flag as invalid(), for an operator that has no row in the table.
void Variant::_evaluate_unknown_operator(Variant &r_ret, bool &r_valid) {
	VI::set_nil(r_ret);
	r_valid = false;
}

// --- named members ----------------------------------------------------------------
//
// One list of members per type, scanned by name identity (at most 15 entries, for
// Color). The same lists answer get_property_list.

namespace {

// One named member of a value type. Both functions come from lambdas without captures, so they are
// plain pointers that can be given out as handles; they work on the whole value and do not check
// that p_self has the right type.
struct Member {
	StringName name;
	Variant::Type type = Variant::NIL;
	Variant (*get)(const Variant &p_self) = nullptr;
	// False when the value is of a type the member cannot take.
	bool (*set)(Variant &p_self, const Variant &p_value) = nullptr;
};

// Indexed by Variant::Type. A type without named members has an empty list, which is how
// has_members recognises it.
struct MemberTable {
	Vector<Member> by_type[Variant::VARIANT_MAX];
};

// Null until build_members runs and again after unregister_members. What members_of and
// find_member return points into this table, so it must not be kept across a call that registers
// or unregisters the members.
MemberTable *member_table = nullptr;

// Numbers are lenient and the rest is strict: a real_t or int destination takes INT or REAL and
// ignores p_type, while other destinations need exactly p_type. The int case drops the fraction,
// so 127.9 is stored as 127. When the result is false, r_dst has not been written.
template <class T>
bool assign(T &r_dst, const Variant &p_value, Variant::Type p_type) {
	if constexpr (std::is_same_v<T, real_t> || std::is_same_v<T, int>) {
		if (!p_value.is_num()) {
			return false;
		}
		if constexpr (std::is_same_v<T, real_t>) {
			r_dst = real_t(VI::number(p_value));
		} else {
			r_dst = int(VI::integer(p_value));
		}
		return true;
	} else {
		if (p_value.get_type() != p_type) {
			return false;
		}
		r_dst = VI::payload<T>(p_value);
		return true;
	}
}

// Appends to the type's list, so the order of the calls in build_members fixes each member's
// index: in VECTOR2, x is 0 and y is 1.
void add_member(Variant::Type p_type, const char *p_name, Variant::Type p_member_type, Variant (*p_get)(const Variant &),
		bool (*p_set)(Variant &, const Variant &)) {
	Member m;
	m.name = StringName(StaticCString::create(p_name));
	m.type = p_member_type;
	m.get = p_get;
	m.set = p_set;
	member_table->by_type[p_type].push_back(m);
}

// A member that is a plain lvalue of the value (a field, an element).
#define ZV_FIELD(m_vtype, m_ctype, m_name, m_mtype, m_expr)                                                          \
	add_member(                                                                                                    \
			Variant::m_vtype, m_name, Variant::m_mtype,                                                            \
			[](const Variant &p_self) -> Variant { const m_ctype &self = VI::payload<m_ctype>(p_self); return m_expr; }, \
			[](Variant &p_self, const Variant &p_value) -> bool { m_ctype &self = VI::payload<m_ctype>(p_self); return assign(m_expr, p_value, Variant::m_mtype); })

// A computed member: read by an expression, written by a statement on `value`.
#define ZV_PROP(m_vtype, m_ctype, m_name, m_mtype, m_value_type, m_get, m_set)                                   \
	add_member(                                                                                                \
			Variant::m_vtype, m_name, Variant::m_mtype,                                                        \
			[](const Variant &p_self) -> Variant { const m_ctype &self = VI::payload<m_ctype>(p_self); return m_get; }, \
			[](Variant &p_self, const Variant &p_value) -> bool {                                              \
				m_value_type value;                                                                            \
				if (!assign(value, p_value, Variant::m_mtype)) {                                               \
					return false;                                                                              \
				}                                                                                              \
				m_ctype &self = VI::payload<m_ctype>(p_self);                                                  \
				m_set;                                                                                         \
				return true;                                                                                   \
			})

void build_members() {
	// Allocated first, because every entry below is appended through this pointer. No table may
	// exist at this point: register_members frees the old one and members_of tests for null before
	// calling.
	member_table = new MemberTable;

	ZV_FIELD(VECTOR2, Vector2, "x", REAL, self.x);
	ZV_FIELD(VECTOR2, Vector2, "y", REAL, self.y);

	ZV_FIELD(RECT2, Rect2, "position", VECTOR2, self.position);
	ZV_FIELD(RECT2, Rect2, "size", VECTOR2, self.size);
	// The end is not stored in the value but computed on reading and applied through set_end on
	// writing, so it cannot be a field that is handed out by reference.
	ZV_PROP(RECT2, Rect2, "end", VECTOR2, Vector2, self.get_end(), self.set_end(value));

	ZV_FIELD(VECTOR3, Vector3, "x", REAL, self.x);
	ZV_FIELD(VECTOR3, Vector3, "y", REAL, self.y);
	ZV_FIELD(VECTOR3, Vector3, "z", REAL, self.z);

	ZV_FIELD(TRANSFORM2D, Transform2D, "x", VECTOR2, self.elements[0]);
	ZV_FIELD(TRANSFORM2D, Transform2D, "y", VECTOR2, self.elements[1]);
	ZV_FIELD(TRANSFORM2D, Transform2D, "origin", VECTOR2, self.elements[2]);

	// These three reach into the normal, so writing one of them changes the member normal as well.
	// No step here restores the length of the normal afterwards.
	ZV_FIELD(PLANE, Plane, "x", REAL, self.normal.x);
	ZV_FIELD(PLANE, Plane, "y", REAL, self.normal.y);
	ZV_FIELD(PLANE, Plane, "z", REAL, self.normal.z);
	ZV_FIELD(PLANE, Plane, "normal", VECTOR3, self.normal);
	ZV_FIELD(PLANE, Plane, "d", REAL, self.d);

	ZV_FIELD(QUAT, Quat, "x", REAL, self.x);
	ZV_FIELD(QUAT, Quat, "y", REAL, self.y);
	ZV_FIELD(QUAT, Quat, "z", REAL, self.z);
	ZV_FIELD(QUAT, Quat, "w", REAL, self.w);

	ZV_FIELD(AABB, ::AABB, "position", VECTOR3, self.position);
	ZV_FIELD(AABB, ::AABB, "size", VECTOR3, self.size);
	ZV_PROP(AABB, ::AABB, "end", VECTOR3, Vector3, self.get_end(), self.set_end(value));

	// The axes go through get_axis and set_axis because, unlike the vectors of Transform2D above,
	// they are not assigned by reference.
	ZV_PROP(BASIS, Basis, "x", VECTOR3, Vector3, self.get_axis(0), self.set_axis(0, value));
	ZV_PROP(BASIS, Basis, "y", VECTOR3, Vector3, self.get_axis(1), self.set_axis(1, value));
	ZV_PROP(BASIS, Basis, "z", VECTOR3, Vector3, self.get_axis(2), self.set_axis(2, value));

	ZV_FIELD(TRANSFORM, Transform, "basis", BASIS, self.basis);
	ZV_FIELD(TRANSFORM, Transform, "origin", VECTOR3, self.origin);

	ZV_FIELD(COLOR, Color, "r", REAL, self.r);
	ZV_FIELD(COLOR, Color, "g", REAL, self.g);
	ZV_FIELD(COLOR, Color, "b", REAL, self.b);
	ZV_FIELD(COLOR, Color, "a", REAL, self.a);
	// The remaining members are computed by the accessors of Color on each read and write. The
	// first three exchange real_t and are declared REAL, the last four exchange int and are
	// declared INT; the declared type and the value type have to agree in this way.
	ZV_PROP(COLOR, Color, "h", REAL, real_t, self.get_h(), self.set_h(value));
	ZV_PROP(COLOR, Color, "s", REAL, real_t, self.get_s(), self.set_s(value));
	ZV_PROP(COLOR, Color, "v", REAL, real_t, self.get_v(), self.set_v(value));
	ZV_PROP(COLOR, Color, "r8", INT, int, self.get_r8(), self.set_r8(value));
	ZV_PROP(COLOR, Color, "g8", INT, int, self.get_g8(), self.set_g8(value));
	ZV_PROP(COLOR, Color, "b8", INT, int, self.get_b8(), self.set_b8(value));
	ZV_PROP(COLOR, Color, "a8", INT, int, self.get_a8(), self.set_a8(value));
}

#undef ZV_FIELD
#undef ZV_PROP

// p_type is used as an index without a check, so it must be a real type number; the
// VariantDispatch functions test theirs before they come here.
const Vector<Member> &members_of(Variant::Type p_type) {
	if (unlikely(!member_table)) {
		build_members();
	}
	return member_table->by_type[p_type];
}

const Member *find_member(Variant::Type p_type, const StringName &p_name) {
	const Vector<Member> &list = members_of(p_type);
	for (int i = 0; i < list.size(); i++) {
		if (list[i].name == p_name) {
			return &list[i];
		}
	}
	return nullptr;
}

// The member named by a string key; keys that were never interned name no member.
const Member *find_member_by_key(Variant::Type p_type, const Variant &p_key) {
	members_of(p_type); // interns the member names before the search
	// Searching instead of constructing a StringName keeps arbitrary key strings from being
	// interned. An empty result is caught below before it reaches find_member.
	StringName name = StringName::search(VI::payload<String>(p_key));
	return name ? find_member(p_type, name) : nullptr;
}

bool has_members(Variant::Type p_type) {
	return !members_of(p_type).empty();
}

// An INT or REAL key as an index into p_len elements; negative keys count from the end.
bool key_to_index(const Variant &p_key, int64_t p_len, int64_t &r_index) {
	// With p_len 3, key -1 becomes 2, key 2.9 is truncated to 2, and key -4 becomes -1 and is
	// refused. r_index is written even for a number out of range, so callers may use it only after
	// a true result.
	if (!p_key.is_num()) {
		return false;
	}
	int64_t index = VI::integer(p_key);
	if (index < 0) {
		index += p_len;
	}
	r_index = index;
	return index >= 0 && index < p_len;
}

// A false result leaves r_ret alone, which in Variant::get is still NIL. The cast to int loses
// nothing, because the index has been checked against the pool's size.
template <class P>
bool pool_get(const Variant &p_self, const Variant &p_key, Variant &r_ret) {
	const P &pool = VI::payload<P>(p_self);
	int64_t index;
	if (!key_to_index(p_key, pool.size(), index)) {
		return false;
	}
	r_ret = pool.get(int(index));
	return true;
}

// Key and value are both checked before the write, so a false result means that the pool is
// unchanged. Any value that can_convert accepts for the element type will do, which is looser than
// the exact type assign asks of members that are not numbers.
template <class P, class E>
bool pool_set(Variant &p_self, const Variant &p_key, const Variant &p_value, Variant::Type p_element_type) {
	P &pool = VI::payload<P>(p_self);
	int64_t index;
	if (!key_to_index(p_key, pool.size(), index) || !Variant::can_convert(p_value.get_type(), p_element_type)) {
		return false;
	}
	pool.set(int(index), E(p_value));
	return true;
}

} // namespace

// The result is a position in this type's list and means something only together with the same
// p_type. The other member functions take it without looking the name up again.
int VariantDispatch::get_member_index(Variant::Type p_type, const StringName &p_name) {
	if (uint32_t(p_type) >= uint32_t(Variant::VARIANT_MAX)) {
		return -1;
	}
	const Vector<Member> &list = members_of(p_type);
	for (int i = 0; i < list.size(); i++) {
		if (list[i].name == p_name) {
			return i;
		}
	}
	return -1;
}

int VariantDispatch::get_member_count(Variant::Type p_type) {
	return uint32_t(p_type) < uint32_t(Variant::VARIANT_MAX) ? members_of(p_type).size() : 0;
}

StringName VariantDispatch::get_member_name(Variant::Type p_type, int p_index) {
	// The count is 0 for an invalid type, so this one check also refuses every index for such a
	// type, and the lookup below stays inside the table.
	ERR_FAIL_INDEX_V(p_index, get_member_count(p_type), StringName());
	return members_of(p_type)[p_index].name;
}

Variant::Type VariantDispatch::get_member_type(Variant::Type p_type, int p_index) {
	ERR_FAIL_INDEX_V(p_index, get_member_count(p_type), Variant::NIL);
	return members_of(p_type)[p_index].type;
}

// A bad type or index gives null without an error report, unlike the name and type functions
// above, so it can be used to probe.
VariantDispatch::MemberGetter VariantDispatch::get_member_getter(Variant::Type p_type, int p_index) {
	if (p_index < 0 || p_index >= get_member_count(p_type)) {
		return nullptr;
	}
	return members_of(p_type)[p_index].get;
}

VariantDispatch::MemberSetter VariantDispatch::get_member_setter(Variant::Type p_type, int p_index) {
	if (p_index < 0 || p_index >= get_member_count(p_type)) {
		return nullptr;
	}
	return members_of(p_type)[p_index].set;
}

void VariantInternal::register_members() {
	// Frees a table left by an earlier registration or by a first use before it, so that
	// registering again does not leak the old one.
	unregister_members();
	build_members();
}

void VariantInternal::unregister_members() {
	// Deleting null is allowed, so this may be called without a table or twice in a row. The reset
	// lets a later lookup build a new table instead of reading freed memory.
	delete member_table;
	member_table = nullptr;
}

// A failed lookup returns NIL, which a property or entry may also hold, so only r_valid tells the
// two apart; it may be null. An object answers for itself, a dictionary takes the name as a key,
// and the other types use the member table.
Variant Variant::get_named(const StringName &p_index, bool *r_valid) const {
	bool valid = false;
	Variant ret;
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (obj) {
			ret = obj->get(p_index, &valid);
		}
	} else if (type == DICTIONARY) {
		// getptr looks without inserting, so reading a missing name does not add it to the
		// dictionary.
		const Variant *v = _as<Dictionary>()->getptr(Variant(p_index));
		if (v) {
			ret = *v;
			valid = true;
		}
	} else if (const Member *m = find_member(type, p_index)) {
		ret = m->get(*this);
		valid = true;
	}
	if (r_valid) {
		*r_valid = valid;
	}
	return ret;
}

// A name that a dictionary lacks is added, while an unknown name on a type with a member table
// fails. For an object the flag is whatever its own set reports.
void Variant::set_named(const StringName &p_index, const Variant &p_value, bool *r_valid) {
	bool valid = false;
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (obj) {
			obj->set(p_index, p_value, &valid);
		}
	} else if (type == DICTIONARY) {
		const Variant value = p_value; // may live inside this dictionary
		(*_as<Dictionary>())[Variant(p_index)] = value;
		valid = true;
	} else if (const Member *m = find_member(type, p_index)) {
		valid = m->set(*this, p_value);
	}
	if (r_valid) {
		*r_valid = valid;
	}
}

// --- keyed access -----------------------------------------------------------------

Variant Variant::get(const Variant &p_index, bool *r_valid) const {
	bool valid = false;
	Variant ret;
	int64_t i;
	// On a type with named members a string key can only be a member name, so the answer is final
	// here and an unknown name fails. Arrays and pools have no member list; for them a string key
	// goes on to the switch, where key_to_index refuses it.
	if (p_index.type == STRING && type != OBJECT && type != DICTIONARY && type != STRING && has_members(type)) {
		if (const Member *m = find_member_by_key(type, p_index)) {
			ret = m->get(*this);
			valid = true;
		}
		if (r_valid) {
			*r_valid = valid;
		}
		return ret;
	}
	switch (type) {
		case STRING: {
			const String &s = *_as<String>();
			if (key_to_index(p_index, s.length(), i)) {
				// A character comes back as a string of length one.
				ret = String::chr(s[int(i)]);
				valid = true;
			}
		} break;
		case VECTOR2:
			if (key_to_index(p_index, 2, i)) {
				ret = (*_as<Vector2>())[int(i)];
				valid = true;
			}
			break;
		case VECTOR3:
			if (key_to_index(p_index, 3, i)) {
				ret = (*_as<Vector3>())[int(i)];
				valid = true;
			}
			break;
		case COLOR:
			if (key_to_index(p_index, 4, i)) {
				ret = (*_as<Color>())[int(i)];
				valid = true;
			}
			break;
		case TRANSFORM2D:
			// Keys 0 to 2 reach the same three vectors as the members x, y and origin.
			if (key_to_index(p_index, 3, i)) {
				ret = _data._transform2d->elements[i];
				valid = true;
			}
			break;
		case BASIS:
			if (key_to_index(p_index, 3, i)) {
				ret = _data._basis->get_axis(int(i));
				valid = true;
			}
			break;
		case TRANSFORM:
			// Keys 0 to 2 are the axes of the basis and 3 is the origin, so -1 gives the origin
			// too.
			if (key_to_index(p_index, 4, i)) {
				ret = i == 3 ? _data._transform->origin : _data._transform->basis.get_axis(int(i));
				valid = true;
			}
			break;
		case OBJECT: {
			Object *obj = get_validated_object();
			if (!obj) {
				break;
			}
			// A string key is a property name and goes to get as a StringName; keys of other types
			// go to getvar. In both cases the object decides whether the key is valid.
			if (p_index.type == STRING) {
				ret = obj->get(StringName(*p_index._as<String>()), &valid);
			} else {
				ret = obj->getvar(p_index, &valid);
			}
		} break;
		case DICTIONARY: {
			const Variant *v = _as<Dictionary>()->getptr(p_index);
			if (v) {
				ret = *v;
				valid = true;
			}
		} break;
		case ARRAY: {
			const Array &a = *_as<Array>();
			if (key_to_index(p_index, a.size(), i)) {
				ret = a[int(i)];
				valid = true;
			}
		} break;
		case POOL_BYTE_ARRAY:
			valid = pool_get<PoolByteArray>(*this, p_index, ret);
			break;
		case POOL_INT_ARRAY:
			valid = pool_get<PoolIntArray>(*this, p_index, ret);
			break;
		case POOL_REAL_ARRAY:
			valid = pool_get<PoolRealArray>(*this, p_index, ret);
			break;
		case POOL_STRING_ARRAY:
			valid = pool_get<PoolStringArray>(*this, p_index, ret);
			break;
		case POOL_VECTOR2_ARRAY:
			valid = pool_get<PoolVector2Array>(*this, p_index, ret);
			break;
		case POOL_VECTOR3_ARRAY:
			valid = pool_get<PoolVector3Array>(*this, p_index, ret);
			break;
		case POOL_COLOR_ARRAY:
			valid = pool_get<PoolColorArray>(*this, p_index, ret);
			break;
		default:
			break;
	}
	if (r_valid) {
		*r_valid = valid;
	}
	return ret;
}

// Takes the same keys as get, except that a dictionary key which does not exist yet is inserted.
// For members and indexed values the value has to fit as well; if it does not, nothing is changed
// and the flag is false.
void Variant::set(const Variant &p_index, const Variant &p_value, bool *r_valid) {
	bool valid = false;
	int64_t i;
	if (p_index.type == STRING && type != OBJECT && type != DICTIONARY && type != STRING && has_members(type)) {
		if (const Member *m = find_member_by_key(type, p_index)) {
			valid = m->set(*this, p_value);
		}
		if (r_valid) {
			*r_valid = valid;
		}
		return;
	}
	switch (type) {
		case STRING: {
			String &s = *_as<String>();
			if (!key_to_index(p_index, s.length(), i)) {
				break;
			}
			// A number is taken as a character code and replaces one character in place. A string
			// puts its whole text there, so the length can change: setting index 1 of cat to oo
			// gives coot.
			if (p_value.is_num()) {
				s.set(int(i), CharType(uint32_t(VI::integer(p_value))));
				valid = true;
			} else if (p_value.type == STRING) {
				s = s.left(int(i)) + *p_value._as<String>() + s.substr(int(i) + 1);
				valid = true;
			}
		} break;
		case VECTOR2:
			if (key_to_index(p_index, 2, i) && p_value.is_num()) {
				(*_as<Vector2>())[int(i)] = real_t(VI::number(p_value));
				valid = true;
			}
			break;
		case VECTOR3:
			if (key_to_index(p_index, 3, i) && p_value.is_num()) {
				(*_as<Vector3>())[int(i)] = real_t(VI::number(p_value));
				valid = true;
			}
			break;
		case COLOR:
			if (key_to_index(p_index, 4, i) && p_value.is_num()) {
				(*_as<Color>())[int(i)] = float(VI::number(p_value));
				valid = true;
			}
			break;
		case TRANSFORM2D:
			// The value must be exactly a VECTOR2, where the numeric cases above take INT as well
			// as REAL.
			if (key_to_index(p_index, 3, i) && p_value.type == VECTOR2) {
				_data._transform2d->elements[i] = *p_value._as<Vector2>();
				valid = true;
			}
			break;
		case BASIS:
			if (key_to_index(p_index, 3, i) && p_value.type == VECTOR3) {
				_data._basis->set_axis(int(i), *p_value._as<Vector3>());
				valid = true;
			}
			break;
		case TRANSFORM:
			if (key_to_index(p_index, 4, i) && p_value.type == VECTOR3) {
				if (i == 3) {
					_data._transform->origin = *p_value._as<Vector3>();
				} else {
					_data._transform->basis.set_axis(int(i), *p_value._as<Vector3>());
				}
				valid = true;
			}
			break;
		case OBJECT: {
			Object *obj = get_validated_object();
			if (!obj) {
				break;
			}
			if (p_index.type == STRING) {
				obj->set(StringName(*p_index._as<String>()), p_value, &valid);
			} else {
				obj->setvar(p_index, p_value, &valid);
			}
		} break;
		case DICTIONARY: {
			// The value may live inside this dictionary, and inserting may move its entries.
			const Variant value = p_value;
			(*_as<Dictionary>())[p_index] = value;
			valid = true;
		} break;
		case ARRAY: {
			Array &a = *_as<Array>();
			// Only existing elements can be set: an index equal to the size fails and does not
			// append.
			if (key_to_index(p_index, a.size(), i)) {
				a[int(i)] = p_value;
				valid = true;
			}
		} break;
		case POOL_BYTE_ARRAY:
			valid = pool_set<PoolByteArray, uint8_t>(*this, p_index, p_value, INT);
			break;
		case POOL_INT_ARRAY:
			valid = pool_set<PoolIntArray, int>(*this, p_index, p_value, INT);
			break;
		case POOL_REAL_ARRAY:
			valid = pool_set<PoolRealArray, real_t>(*this, p_index, p_value, REAL);
			break;
		case POOL_STRING_ARRAY:
			valid = pool_set<PoolStringArray, String>(*this, p_index, p_value, STRING);
			break;
		case POOL_VECTOR2_ARRAY:
			valid = pool_set<PoolVector2Array, Vector2>(*this, p_index, p_value, VECTOR2);
			break;
		case POOL_VECTOR3_ARRAY:
			valid = pool_set<PoolVector3Array, Vector3>(*this, p_index, p_value, VECTOR3);
			break;
		case POOL_COLOR_ARRAY:
			valid = pool_set<PoolColorArray, Color>(*this, p_index, p_value, COLOR);
			break;
		default:
			break;
	}
	if (r_valid) {
		*r_valid = valid;
	}
}

void Variant::get_property_list(List<PropertyInfo> *p_list) const {
	ERR_FAIL_NULL(p_list);
	if (type == DICTIONARY) {
		const Dictionary &d = *_as<Dictionary>();
		// next(nullptr) gives the first key, and a null result ends the walk. Only string keys can
		// serve as property names, so others are left out; the listed type is that of the value
		// stored at this moment.
		for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
			if (k->type == STRING) {
				p_list->push_back(PropertyInfo(d[*k].get_type(), *k->_as<String>()));
			}
		}
		return;
	}
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (obj) {
			obj->get_property_list(p_list);
		}
		return;
	}
	const Vector<Member> &list = members_of(type);
	for (int i = 0; i < list.size(); i++) {
		p_list->push_back(PropertyInfo(list[i].type, String(list[i].name)));
	}
}

// --- containment ------------------------------------------------------------------

namespace {

// Both sides are widened for the comparison and the value is not cut to the element type: 256 is
// not found in a byte pool that holds 0. A REAL matches an integer element only when they are
// equal, so 2.0 finds 2 and 2.5 finds nothing.
template <class P>
bool pool_has_number(const Variant &p_pool, const Variant &p_value) {
	const P &pool = VI::payload<P>(p_pool);
	typename P::Read r = pool.read();
	const int n = pool.size();
	if (p_value.get_type() == Variant::INT) {
		const int64_t x = VI::payload<int64_t>(p_value);
		for (int i = 0; i < n; i++) {
			// Decided at compile time by the element type: integer elements are compared as
			// int64_t, which is exact, and floating-point ones as double.
			if constexpr (std::is_floating_point_v<std::decay_t<decltype(r[0])>>) {
				if (double(r[i]) == double(x)) {
					return true;
				}
			} else {
				if (int64_t(r[i]) == x) {
					return true;
				}
			}
		}
		return false;
	}
	const double x = VI::payload<double>(p_value);
	for (int i = 0; i < n; i++) {
		if (double(r[i]) == x) {
			return true;
		}
	}
	return false;
}

// Reads p_value as E without a check. Variant::in tests the type first and calls this behind an
// &&, so it does not run for another type.
template <class P, class E>
bool pool_has(const Variant &p_pool, const Variant &p_value) {
	return VI::payload<P>(p_pool).has(VI::payload<E>(p_value));
}

} // namespace

// Keeps two kinds of no apart: a type that cannot contain things, or a value it cannot be asked
// about, clears the flag, while a plain miss leaves it true. The In handler turns only the first
// kind into an invalid expression.
bool Variant::in(const Variant &p_index, bool *r_valid) const {
	bool valid = true;
	bool found = false;
	switch (type) {
		case STRING:
			if (p_index.type == STRING) {
				found = _as<String>()->find(*p_index._as<String>()) != -1;
			} else {
				valid = false;
			}
			break;
		case OBJECT: {
			Object *obj = get_validated_object();
			if (!obj) {
				valid = false;
			} else if (p_index.type == STRING) {
				// The value that is read is dropped. What counts is whether the object knows the
				// property, so the validity flag goes straight into found.
				obj->get(StringName(*p_index._as<String>()), &found);
			} else {
				obj->getvar(p_index, &found);
			}
		} break;
		case DICTIONARY:
			// Looks among the keys, not the values.
			found = _as<Dictionary>()->has(p_index);
			break;
		case ARRAY: {
			const Array &a = *_as<Array>();
			// Elements are compared by the == operator, so 1 is found in an array that holds 1.0.
			// An element that cannot be compared is passed over and does not spoil the search; its
			// flag is tested first because res is then NIL and holds no bool.
			for (int i = 0; i < a.size() && !found; i++) {
				bool cmp_valid;
				Variant res;
				evaluate(OP_EQUAL, a[i], p_index, res, cmp_valid);
				found = cmp_valid && res._data._bool;
			}
		} break;
		case POOL_BYTE_ARRAY:
		case POOL_INT_ARRAY:
		case POOL_REAL_ARRAY:
			if (!p_index.is_num()) {
				valid = false;
			} else if (type == POOL_BYTE_ARRAY) {
				found = pool_has_number<PoolByteArray>(*this, p_index);
			} else if (type == POOL_INT_ARRAY) {
				found = pool_has_number<PoolIntArray>(*this, p_index);
			} else {
				found = pool_has_number<PoolRealArray>(*this, p_index);
			}
			break;
		case POOL_STRING_ARRAY:
			valid = p_index.type == STRING;
			found = valid && pool_has<PoolStringArray, String>(*this, p_index);
			break;
		case POOL_VECTOR2_ARRAY:
			valid = p_index.type == VECTOR2;
			found = valid && pool_has<PoolVector2Array, Vector2>(*this, p_index);
			break;
		case POOL_VECTOR3_ARRAY:
			valid = p_index.type == VECTOR3;
			found = valid && pool_has<PoolVector3Array, Vector3>(*this, p_index);
			break;
		case POOL_COLOR_ARRAY:
			valid = p_index.type == COLOR;
			found = valid && pool_has<PoolColorArray, Color>(*this, p_index);
			break;
		default:
			valid = false;
			break;
	}
	if (r_valid) {
		*r_valid = valid;
	}
	return valid && found;
}

// --- iteration --------------------------------------------------------------------
//
// The iterator is a Variant the caller keeps between steps: an index for numbers,
// strings, arrays and pools, the key itself for dictionaries, and whatever an
// object's script protocol puts into it.

namespace {

// -1 means that the type is not walked by index, which differs from 0 for an empty container: the
// first makes the iteration invalid, the second ends it normally. Dictionaries are absent because
// they are walked by key.
int container_size(const Variant &p_v) {
	switch (p_v.get_type()) {
		case Variant::STRING:
			return VI::payload<String>(p_v).length();
		case Variant::ARRAY:
			return VI::payload<Array>(p_v).size();
		case Variant::POOL_BYTE_ARRAY:
			return VI::payload<PoolByteArray>(p_v).size();
		case Variant::POOL_INT_ARRAY:
			return VI::payload<PoolIntArray>(p_v).size();
		case Variant::POOL_REAL_ARRAY:
			return VI::payload<PoolRealArray>(p_v).size();
		case Variant::POOL_STRING_ARRAY:
			return VI::payload<PoolStringArray>(p_v).size();
		case Variant::POOL_VECTOR2_ARRAY:
			return VI::payload<PoolVector2Array>(p_v).size();
		case Variant::POOL_VECTOR3_ARRAY:
			return VI::payload<PoolVector3Array>(p_v).size();
		case Variant::POOL_COLOR_ARRAY:
			return VI::payload<PoolColorArray>(p_v).size();
		default:
			return -1;
	}
}

struct Range3 {
	int64_t from, to, step;
};

// The components are start, end and step, truncated to integers: Vector3(0.9, 5.0, 2.5) counts
// from 0 towards 5 in steps of 2. iter_next converts them anew at each step, so the iterator holds
// nothing but the current index.
Range3 range_of(const Vector3 &p_v) {
	return Range3{ Math::safe_ftoi64(p_v.x), Math::safe_ftoi64(p_v.y), Math::safe_ftoi64(p_v.z) };
}

// Calls one method of an object's iteration protocol with the iterator boxed in a
// one-element array the method may rewrite.
bool object_iter_step(Object *p_obj, const StringName &p_method, Variant &r_iter, bool &r_valid) {
	Array ref;
	ref.push_back(r_iter);
	// boxed and ref must stand for the same array: the method gets boxed and may replace element
	// 0, and the new iterator is then read back through ref.
	Variant boxed = ref;
	const Variant *args[1] = { &boxed };
	Variant::CallError ce;
	Variant ret = p_obj->call(p_method, args, 1, ce);
	// A failed call, or a method that changed the array's length, makes the iteration invalid and
	// leaves r_iter as it was. The length test also keeps the read of ref[0] inside the array.
	if (ce.error != Variant::CallError::CALL_OK || ref.size() != 1) {
		r_valid = false;
		return false;
	}
	r_iter = ref[0];
	return ret.booleanize();
}

} // namespace

// Puts r_iter on the first element and returns whether there is one. False with r_valid true is an
// ordinary empty loop; false with r_valid false means that the value cannot be iterated. INT 3
// visits 0, 1 and 2, and REAL 2.5 visits the same three.
bool Variant::iter_init(Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	switch (type) {
		case INT:
			r_iter = int64_t(0);
			return _data._int > 0;
		case REAL:
			r_iter = int64_t(0);
			return _data._real > 0;
		case VECTOR2: {
			// Vector2(2, 5) counts 2, 3, 4. The end is excluded, and an end at or below the start
			// gives an empty loop.
			const int64_t from = Math::safe_ftoi64(_as<Vector2>()->x);
			const int64_t to = Math::safe_ftoi64(_as<Vector2>()->y);
			r_iter = from;
			return from < to;
		}
		case VECTOR3: {
			const Range3 r = range_of(*_as<Vector3>());
			r_iter = r.from;
			// A step of the wrong sign (or zero) would never reach the end.
			return (r.from < r.to && r.step > 0) || (r.from > r.to && r.step < 0);
		}
		case OBJECT: {
			Object *obj = get_validated_object();
			if (!obj) {
				r_valid = false;
				return false;
			}
			return object_iter_step(obj, SNAME("_iter_init"), r_iter, r_valid);
		}
		case DICTIONARY: {
			const Variant *first = _as<Dictionary>()->next(nullptr);
			if (!first) {
				return false;
			}
			// The key itself is the iterator: iter_get returns it as it stands, and iter_next asks
			// the dictionary for the key after it.
			r_iter = *first;
			return true;
		}
		default: {
			const int size = container_size(*this);
			if (size < 0) {
				r_valid = false;
				return false;
			}
			r_iter = int64_t(0);
			return size > 0;
		}
	}
}

// Moves r_iter on and returns whether it still names an element. The limit is read again from the
// value on each call, so a container that has grown or shrunk in the loop body is followed at its
// present size.
bool Variant::iter_next(Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (!obj) {
			r_valid = false;
			return false;
		}
		return object_iter_step(obj, SNAME("_iter_next"), r_iter, r_valid);
	}
	if (type == DICTIONARY) {
		const Variant *next = _as<Dictionary>()->next(&r_iter);
		if (!next) {
			return false;
		}
		r_iter = *next;
		return true;
	}
	// The payload is read and written directly as an integer below, which is right only while the
	// iterator is an INT.
	if (r_iter.type != INT) {
		r_valid = false;
		return false;
	}
	const int64_t idx = r_iter._data._int;
	int64_t next;
	switch (type) {
		case INT:
			// There is no index after INT64_MAX. The loop ends there instead of overflowing, and
			// r_iter keeps its value.
			if (__builtin_add_overflow(idx, 1, &next)) {
				return false;
			}
			r_iter._data._int = next;
			return next < _data._int;
		case REAL:
			if (__builtin_add_overflow(idx, 1, &next)) {
				return false;
			}
			r_iter._data._int = next;
			return double(next) < _data._real;
		case VECTOR2: {
			const int64_t to = Math::safe_ftoi64(_as<Vector2>()->y);
			// Past this test idx is less than the end, so idx + 1 cannot overflow.
			if (idx >= to) {
				return false;
			}
			r_iter._data._int = idx + 1;
			return idx + 1 < to;
		}
		case VECTOR3: {
			const Range3 r = range_of(*_as<Vector3>());
			// Vector3(10, 0, -3) visits 10, 7, 4 and 1, then ends at -2, because the comparison
			// below turns round with the sign of the step. A zero step, which iter_init refuses,
			// ends the loop here as well.
			if (r.step == 0 || __builtin_add_overflow(idx, r.step, &next)) {
				return false;
			}
			r_iter._data._int = next;
			return r.step > 0 ? next < r.to : next > r.to;
		}
		default: {
			const int size = container_size(*this);
			if (size < 0) {
				r_valid = false;
				return false;
			}
			// An index at or past the size ends the loop, as happens when the body has removed
			// elements.
			if (idx >= size) {
				return false;
			}
			r_iter._data._int = idx + 1;
			return idx + 1 < size;
		}
	}
}

// For numbers, ranges and dictionaries the iterator already is the element. An object is asked
// through its own method, which gets the iterator itself and not an array around it, as there is
// nothing to write back.
Variant Variant::iter_get(const Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	switch (type) {
		case INT:
		case REAL:
		case VECTOR2:
		case VECTOR3:
			return r_iter;
		case DICTIONARY:
			return r_iter;
		case OBJECT: {
			Object *obj = get_validated_object();
			if (!obj) {
				r_valid = false;
				return Variant();
			}
			const Variant *args[1] = { &r_iter };
			CallError ce;
			Variant ret = obj->call(SNAME("_iter_get"), args, 1, ce);
			if (ce.error != CallError::CALL_OK) {
				r_valid = false;
				return Variant();
			}
			return ret;
		}
		default:
			break;
	}
	// Containers: the element at the index, checked again since the container may
	// have shrunk since the last step.
	bool valid = false;
	// get() counts negative keys from the end, so a negative iterator is refused here; otherwise
	// -1 would give the last element.
	Variant ret = r_iter.type == INT && r_iter._data._int >= 0 ? get(r_iter, &valid) : Variant();
	r_valid = valid;
	return ret;
}

// --- interpolation ----------------------------------------------------------------

namespace {

// The weight is not clamped: between the numbers 10 and 20, 0.5 gives 15 and 1.5 gives 25.
template <class T>
T lerp_value(const T &p_a, const T &p_b, float p_c) {
	if constexpr (std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3>) {
		return p_a.linear_interpolate(p_b, p_c);
	} else if constexpr (std::is_same_v<T, Color>) {
		return Color(p_a.r + (p_b.r - p_a.r) * p_c, p_a.g + (p_b.g - p_a.g) * p_c, p_a.b + (p_b.b - p_a.b) * p_c,
				p_a.a + (p_b.a - p_a.a) * p_c);
	} else {
		return p_a + (p_b - p_a) * p_c;
	}
}

// Elements are paired by position, so the pools must have the same size. On false r_dst is
// untouched, and interpolate falls back to its first value.
template <class P>
bool lerp_pool(const Variant &p_a, const Variant &p_b, float p_c, Variant &r_dst) {
	const P &a = VI::payload<P>(p_a);
	const P &b = VI::payload<P>(p_b);
	if (a.size() != b.size()) {
		return false;
	}
	P result;
	result.resize(a.size());
	{
		// The accessors have a block of their own so that they are gone before result is assigned
		// to r_dst.
		typename P::Read ra = a.read();
		typename P::Read rb = b.read();
		typename P::Write w = result.write();
		for (int i = 0; i < a.size(); i++) {
			w[i] = lerp_value(ra[i], rb[i], p_c);
		}
	}
	r_dst = result;
	return true;
}

// Beyond both inputs the text is only padding; this many code points is plenty for it.
constexpr int64_t MAX_EXTRAPOLATED_LENGTH = 1 << 20;

String lerp_string(const String &p_a, const String &p_b, float p_c) {
	const int la = p_a.length();
	const int lb = p_b.length();
	// Weights outside 0..1 extrapolate the length (padded with spaces), as overshooting
	// easing curves do; a wild weight is capped so it cannot ask for an unbounded string.
	const int64_t cap = MAX(int64_t(MAX(la, lb)), MAX_EXTRAPOLATED_LENGTH);
	// The length moves from la to lb with the weight: 3 and 7 at 0.5 give 5. A NaN weight converts
	// to 0. Converting and clamping in 64 bits keeps the cast to int below in range.
	const int64_t want = Math::safe_ftoi64(double(la) + double(lb - la) * double(p_c));
	const int len = int(CLAMP(want, int64_t(0), cap));
	String dst;
	if (len == 0) {
		return dst;
	}
	// One character more than len, for the terminating zero written at the end. The buffer has no
	// defined content until the loop has filled it.
	dst.resize_uninitialized(len + 1);
	CharType *w = dst.ptrw();
	const int half = len / 2;
	// The first half is taken from p_a and the second from p_b, at the same positions; where that
	// text is too short the other one fills in, and a space where both are. From abc and 1234567
	// at 0.5, len is 5 and half is 2, which gives ab345.
	for (int i = 0; i < len; i++) {
		const CharType *first = i < half ? p_a.c_str() : p_b.c_str();
		const CharType *second = i < half ? p_b.c_str() : p_a.c_str();
		const int first_len = i < half ? la : lb;
		const int second_len = i < half ? lb : la;
		w[i] = i < first_len ? first[i] : (i < second_len ? second[i] : CharType(' '));
	}
	w[len] = 0;
	return dst;
}

} // namespace

// Values of different types, and types without a case below, give a whatever the weight is. Each
// computed result is finished before it is assigned, so writing r_dst does not disturb a
// calculation that still reads a or b.
void Variant::interpolate(const Variant &a, const Variant &b, float c, Variant &r_dst) {
	if (a.type != b.type) {
		r_dst = a;
		return;
	}
	switch (a.type) {
		case INT:
			// Computed in double and truncated toward zero: 1 to 4 at 0.5 is 2.5 and gives 2.
			r_dst = Math::safe_ftoi64(double(a._data._int) + (double(b._data._int) - double(a._data._int)) * double(c));
			return;
		case REAL:
			r_dst = a._data._real + (b._data._real - a._data._real) * double(c);
			return;
		case STRING:
			r_dst = lerp_string(*a._as<String>(), *b._as<String>(), c);
			return;
		case VECTOR2:
			r_dst = lerp_value(*a._as<Vector2>(), *b._as<Vector2>(), c);
			return;
		case RECT2:
			// Position and size are interpolated separately, and the far corner follows from the
			// two. AABB is handled in the same way.
			r_dst = Rect2(lerp_value(a._as<Rect2>()->position, b._as<Rect2>()->position, c),
					lerp_value(a._as<Rect2>()->size, b._as<Rect2>()->size, c));
			return;
		case VECTOR3:
			r_dst = lerp_value(*a._as<Vector3>(), *b._as<Vector3>(), c);
			return;
		case TRANSFORM2D:
			r_dst = a._data._transform2d->interpolate_with(*b._data._transform2d, c);
			return;
		case PLANE:
			r_dst = Plane(lerp_value(a._as<Plane>()->normal, b._as<Plane>()->normal, c),
					lerp_value(a._as<Plane>()->d, b._as<Plane>()->d, c));
			return;
		case QUAT:
			// Follows the arc between the two rotations; interpolating the components one by one
			// would not keep the quaternion's length.
			r_dst = a._as<Quat>()->slerp(*b._as<Quat>(), c);
			return;
		case AABB:
			r_dst = ::AABB(lerp_value(a._data._aabb->position, b._data._aabb->position, c),
					lerp_value(a._data._aabb->size, b._data._aabb->size, c));
			return;
		case BASIS: {
			Basis r;
			for (int i = 0; i < 3; i++) {
				// The elements are interpolated one by one, so halfway between two rotations the
				// basis is in general no longer a pure rotation.
				r.elements[i] = lerp_value(a._data._basis->elements[i], b._data._basis->elements[i], c);
			}
			r_dst = r;
			return;
		}
		case TRANSFORM:
			r_dst = a._data._transform->interpolate_with(*b._data._transform, c);
			return;
		case COLOR:
			r_dst = lerp_value(*a._as<Color>(), *b._as<Color>(), c);
			return;
		case POOL_REAL_ARRAY:
			// Pools of different sizes give a, the same answer as for values of different types.
			if (!lerp_pool<PoolRealArray>(a, b, c, r_dst)) {
				r_dst = a;
			}
			return;
		case POOL_VECTOR2_ARRAY:
			if (!lerp_pool<PoolVector2Array>(a, b, c, r_dst)) {
				r_dst = a;
			}
			return;
		case POOL_VECTOR3_ARRAY:
			if (!lerp_pool<PoolVector3Array>(a, b, c, r_dst)) {
				r_dst = a;
			}
			return;
		case POOL_COLOR_ARRAY:
			if (!lerp_pool<PoolColorArray>(a, b, c, r_dst)) {
				r_dst = a;
			}
			return;
		default:
			r_dst = a;
			return;
	}
}

void Variant::blend(const Variant &a, const Variant &b, float c, Variant &r_dst) {
	if (a.type != b.type) {
		r_dst = a;
		return;
	}
	switch (a.type) {
		case INT:
			// The sum is truncated toward zero like an interpolated INT: 10 + 3 * 0.5 is 11.5 and
			// gives 11.
			r_dst = Math::safe_ftoi64(double(a._data._int) + double(b._data._int) * double(c));
			return;
		case REAL:
			r_dst = a._data._real + b._data._real * double(c);
			return;
		case VECTOR2:
			r_dst = *a._as<Vector2>() + *b._as<Vector2>() * c;
			return;
		case VECTOR3:
			r_dst = *a._as<Vector3>() + *b._as<Vector3>() * c;
			return;
		case RECT2: {
			const Rect2 &ra = *a._as<Rect2>();
			const Rect2 &rb = *b._as<Rect2>();
			r_dst = Rect2(ra.position + rb.position * c, ra.size + rb.size * c);
			return;
		}
		case COLOR: {
			const Color &ca = *a._as<Color>();
			const Color &cb = *b._as<Color>();
			r_dst = Color(ca.r + cb.r * c, ca.g + cb.g * c, ca.b + cb.b * c, ca.a + cb.a * c);
			return;
		}
		default:
			r_dst = a;
			return;
	}
}
