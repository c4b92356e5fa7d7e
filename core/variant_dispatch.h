// VariantDispatch: what Variant does by name, resolved once and then called
// directly, for callers that run the same operation many times (the script VM
// first of all). Resolve when the code is compiled (an operator for two operand
// types, a built-in method by type and name, a member by type and name), keep the
// handle, and call it at run time without looking anything up again.
//
// Every handle assumes the operand types it was resolved for. A caller that knows
// them (statically typed code) calls it straight away; one that does not compares
// the operands' types with the ones it resolved for and resolves again (or falls
// back to Variant::evaluate, Variant::call, Variant::get_named) when they differ.
// Calling a handle with other types is a bug in the caller: debug builds report it
// and give an invalid result, release builds do not check.
//
// Handles stay valid from Variant::register_types() (start-up) until
// Variant::unregister_types() (exit). The payload setters and getters that such
// code needs to read and write values in place are in core/variant_internal.h.
#pragma once

#include "core/variant.h"

class VariantBuiltInMethod;

class VariantDispatch {
public:
	// --- operators -----------------------------------------------------------------
	//
	// An evaluator has the signature of Variant::Evaluator:
	//   void (const Variant &left, const Variant &right, Variant &r_result, bool &r_valid)
	// It writes the result (r_result may be one of the operands) and sets r_valid to
	// false when the values do not combine (an integer division by zero, a failed
	// format); the caller sets r_valid to true beforehand, as Variant::evaluate does.
	// Unary operators (negation, "not", "~", "+") ignore the right operand: resolve
	// them with any right type, NIL for instance.

	// The evaluator of (p_op, p_left, p_right), or null when no two values of these
	// types combine (the caller can report the error when compiling). Arithmetic,
	// comparison and bit operators get a function made for exactly that pair of
	// types, which makes no type test at all: int + int is one addition and one
	// store. The operators defined on every type ("and", "or", "xor", "not", "in",
	// string concatenation, "%" on a string) get the operator's handler for the left
	// type, which does not look at the right type's number either.
	static Variant::Evaluator get_operator_evaluator(Variant::Operator p_op, Variant::Type p_left, Variant::Type p_right);

	// --- built-in methods ----------------------------------------------------------
	//
	// The methods of the value types (String.find, Vector2.dot, Array.push_back, ...).

	// The method of type p_type named p_name, or null. For OBJECT there are none:
	// objects are called through Object::call or a MethodBind.
	static const VariantBuiltInMethod *get_builtin_method(Variant::Type p_type, const StringName &p_name);

	// Calls with full checks: p_argcount against the declared count and defaults,
	// every argument against the declared type by Variant::can_convert, missing
	// trailing arguments from the defaults; failures set r_error as Variant::call does
	// (and leave r_result NIL). p_self must be of the method's type; a method that
	// changes its value (Array.push_back, String.erase) changes p_self in place.
	static void call_builtin(const VariantBuiltInMethod *p_method, Variant &p_self, const Variant **p_args, int p_argcount,
			Variant &r_result, Variant::CallError &r_error);

	// Calls without any check: exactly get_builtin_argument_count() arguments, each
	// already of a type Variant::can_convert accepts for its parameter (pass the
	// defaults yourself). For code whose argument types were checked when it was
	// compiled.
	static void call_builtin_validated(const VariantBuiltInMethod *p_method, Variant &p_self, const Variant **p_args, Variant &r_result);

	static int get_builtin_argument_count(const VariantBuiltInMethod *p_method);
	static Variant::Type get_builtin_argument_type(const VariantBuiltInMethod *p_method, int p_index);
	// The defaults of the last arguments, in order (argument count - default count are required).
	static const Vector<Variant> &get_builtin_default_arguments(const VariantBuiltInMethod *p_method);
	// NIL with r_has_return false for a method that returns nothing; NIL with it true
	// for one that may return any type.
	static Variant::Type get_builtin_return_type(const VariantBuiltInMethod *p_method, bool *r_has_return = nullptr);
	// True when the method never changes the value it is called on.
	static bool is_builtin_const(const VariantBuiltInMethod *p_method);

	// --- members ---------------------------------------------------------------------
	//
	// Named members of the value types (Vector2.x, Rect2.position, Color.r8, ...).
	// A member is found by index in its type's list; the index of a name does not
	// change while the program runs. Objects and dictionaries have no member lists:
	// use Variant::get_named / set_named for them.

	// The getter gives the member's value; the setter stores p_value into the member
	// and answers false (changing nothing) when the value's type does not fit it.
	typedef Variant (*MemberGetter)(const Variant &p_self);
	typedef bool (*MemberSetter)(Variant &p_self, const Variant &p_value);

	// -1 when p_type has no member of that name.
	static int get_member_index(Variant::Type p_type, const StringName &p_name);
	static int get_member_count(Variant::Type p_type);
	static StringName get_member_name(Variant::Type p_type, int p_index);
	// The type the getter returns (and the setter takes; a number member takes INT and REAL).
	static Variant::Type get_member_type(Variant::Type p_type, int p_index);
	// Null for an index out of range.
	static MemberGetter get_member_getter(Variant::Type p_type, int p_index);
	static MemberSetter get_member_setter(Variant::Type p_type, int p_index);
};
