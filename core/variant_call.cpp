// Built-in methods, constructors and constants of the value types, reached by name.
// A method entry is made from the C++ function of the same name by one template
// that reads the argument and result types from its signature, so the tables below
// are data. They are built once at start-up and only read afterwards.
#include "core/hash_map.h"
#include "core/object.h"
#include "core/variant.h"
#include "core/variant_dispatch.h"
#include "core/variant_internal.h"

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>

// Looks up and runs built-in methods, constructors and constants by StringName, with one TypeTable
// per Variant type. Registration passes member pointers and small wrappers to bind or bind_fn, and
// the MethodBind they create takes its argument types from the signature. A call by name runs from
// Variant::call_ptr through find_method to call_builtin, which checks the arguments and fills in
// defaults before the virtual invoke; call_builtin_validated leaves those checks to its caller.
// Variant::construct tries defaults, copies and conversions before the registered constructors.
// Lookups find nothing until registration has run, and method handles die with
// unregister_variant_methods.
typedef VariantInternal VI;

namespace {

// Always false, but dependent on T, so a static_assert on it fires only when its branch is
// instantiated. A plain static_assert(false) in the last else of type_of could be rejected even
// when that branch is never chosen.
template <class T>
struct DependentFalse : std::false_type {};

// Strips reference and const, so a parameter declared const String & is matched as String in the
// type tests below.
template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// The Variant type that carries a C++ parameter or result type.
template <class D>
constexpr Variant::Type type_of() {
	// NIL has two meanings: no value at all for void, and a value of any type for Variant.
	// MethodEntry::has_return tells the two apart for results.
	if constexpr (std::is_void_v<D> || std::is_same_v<D, Variant>) {
		return Variant::NIL;
	} else if constexpr (std::is_same_v<D, bool>) {
		// Tested before the integral branch because std::is_integral_v<bool> is true; in the other
		// order a bool would be reported as INT.
		return Variant::BOOL;
	} else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
		return Variant::INT;
	} else if constexpr (std::is_floating_point_v<D>) {
		return Variant::REAL;
	} else if constexpr (std::is_same_v<D, String> || std::is_same_v<D, StringName>) {
		// Both string classes share one Variant type, so a StringName parameter is listed as
		// STRING and is converted when the argument is read.
		return Variant::STRING;
	} else if constexpr (std::is_same_v<D, Vector2>) {
		return Variant::VECTOR2;
	} else if constexpr (std::is_same_v<D, Rect2>) {
		return Variant::RECT2;
	} else if constexpr (std::is_same_v<D, Vector3>) {
		return Variant::VECTOR3;
	} else if constexpr (std::is_same_v<D, Transform2D>) {
		return Variant::TRANSFORM2D;
	} else if constexpr (std::is_same_v<D, Plane>) {
		return Variant::PLANE;
	} else if constexpr (std::is_same_v<D, Quat>) {
		return Variant::QUAT;
	} else if constexpr (std::is_same_v<D, ::AABB>) {
		return Variant::AABB;
	} else if constexpr (std::is_same_v<D, Basis>) {
		return Variant::BASIS;
	} else if constexpr (std::is_same_v<D, Transform>) {
		return Variant::TRANSFORM;
	} else if constexpr (std::is_same_v<D, Color>) {
		return Variant::COLOR;
	} else if constexpr (std::is_same_v<D, NodePath>) {
		return Variant::NODE_PATH;
	} else if constexpr (std::is_same_v<D, RID>) {
		return Variant::_RID;
	} else if constexpr (std::is_same_v<D, Object *>) {
		// Matches Object * exactly. A pointer to a derived class falls through to the
		// static_assert, so a method that takes or returns one needs a wrapper to be bound.
		return Variant::OBJECT;
	} else if constexpr (std::is_same_v<D, Dictionary>) {
		return Variant::DICTIONARY;
	} else if constexpr (std::is_same_v<D, Array>) {
		return Variant::ARRAY;
	} else if constexpr (std::is_same_v<D, PoolByteArray> || std::is_same_v<D, Vector<uint8_t>>) {
		// The pool arrays and the plain Vector of the same element share a Variant type, so a C++
		// method may return either and be registered without a wrapper.
		return Variant::POOL_BYTE_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolIntArray> || std::is_same_v<D, Vector<int>>) {
		return Variant::POOL_INT_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolRealArray> || std::is_same_v<D, Vector<real_t>>) {
		return Variant::POOL_REAL_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolStringArray> || std::is_same_v<D, Vector<String>>) {
		return Variant::POOL_STRING_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector2Array> || std::is_same_v<D, Vector<Vector2>>) {
		return Variant::POOL_VECTOR2_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolVector3Array> || std::is_same_v<D, Vector<Vector3>>) {
		return Variant::POOL_VECTOR3_ARRAY;
	} else if constexpr (std::is_same_v<D, PoolColorArray> || std::is_same_v<D, Vector<Color>>) {
		return Variant::POOL_COLOR_ARRAY;
	} else {
		// Stops the build when a bound signature uses an unmapped type, instead of registering a
		// method with a wrong type in the table.
		static_assert(DependentFalse<D>::value, "no Variant type carries this C++ type");
		return Variant::NIL;
	}
}

// An argument converted to its parameter type; the call checked convertibility first.
template <class A>
decltype(auto) arg_value(const Variant &p_v) {
	typedef Bare<A> D;
	if constexpr (std::is_same_v<D, Variant>) {
		// The cast makes decltype(auto) deduce a reference, so an argument declared as any Variant
		// reaches the method without a copy. The reference points at the caller's argument, which
		// must outlive the call.
		return static_cast<const Variant &>(p_v);
	} else if constexpr (std::is_same_v<D, bool>) {
		return p_v.booleanize();
	} else if constexpr (std::is_integral_v<D>) {
		static_assert(!std::is_same_v<D, char32_t>, "code point parameters are ints");
		// Goes through int64_t and then narrows to the parameter's width. With a 32-bit int
		// parameter, an argument of 4294967297 (2 to the 32nd, plus 1) arrives as 1.
		return D(int64_t(p_v));
	} else if constexpr (std::is_floating_point_v<D>) {
		return D(double(p_v));
	} else if constexpr (std::is_same_v<D, Vector2> || std::is_same_v<D, Vector3> || std::is_same_v<D, Rect2> ||
			std::is_same_v<D, Color> || std::is_same_v<D, Plane> || std::is_same_v<D, Quat>) {
		// An argument of exactly the parameter's type: its payload, without a call.
		if (likely(p_v.get_type() == type_of<D>())) {
			return D(VI::payload<D>(p_v));
		}
		// Reached when the type differs but is convertible. Naming the conversion operator picks
		// exactly one, where a cast could be ambiguous between the several conversions a Variant
		// offers.
		return p_v.operator D();
	} else {
		// Script code can pass any integer, so a direct cast could produce a value outside the
		// enum. rect2_grow_margin shows the pattern: take an int, check its range, then cast.
		static_assert(!std::is_enum_v<D>, "enum parameters need a wrapper that checks the range");
		return p_v.operator D();
	}
}

// A result written straight into the caller's value: plain results need no
// temporary Variant (whose narrow stores a wide copy would then stall on).
template <class R>
void store_result(Variant &r_ret, R &&p_value) {
	// R is deduced as a reference when the method returns one, so the type tests need the bare
	// type.
	typedef Bare<R> D;
	if constexpr (std::is_same_v<D, bool>) {
		VI::set_bool(r_ret, p_value);
	} else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
		// Widening to int64_t keeps unsigned 32-bit results positive: a hash of 0xFFFFFFFF is
		// stored as 4294967295, not -1.
		VI::set_int(r_ret, int64_t(p_value));
	} else if constexpr (std::is_floating_point_v<D>) {
		VI::set_real(r_ret, double(p_value));
	} else if constexpr (std::is_same_v<D, Vector2> || std::is_same_v<D, Vector3> || std::is_same_v<D, Rect2> ||
			std::is_same_v<D, Color> || std::is_same_v<D, Plane> || std::is_same_v<D, Quat>) {
		VI::set_small<D>(r_ret, type_of<D>(), p_value);
	} else {
		// The remaining types go through a Variant constructor. The forward lets a temporary such
		// as a returned String or Array be moved from, while a returned reference is copied.
		r_ret = Variant(std::forward<R>(p_value));
	}
}

} // namespace

// A built-in method: the handle VariantDispatch hands out.
class VariantBuiltInMethod {
public:
	// Sizes both the accepts array and the argument array on the stack of call_builtin. The
	// MethodBind constructor refuses longer signatures at compile time, so neither array needs a
	// bounds check on registered methods.
	static constexpr int MAX_ARGS = 8;

	// Filled in by add, since the template knows the C++ class but not the table the entry goes
	// into. The call functions compare it with the value's type.
	Variant::Type self_type = Variant::NIL; // the type whose method this is
	Variant::Type return_type = Variant::NIL;
	// Needed beside return_type, because NIL there can also mean a result of varying type. Plane's
	// intersect_3 has has_return true with return_type NIL; Array's clear shows what a void method
	// looks like: false and NIL.
	bool has_return = false;
	bool is_const = false;
	Vector<Variant::Type> arg_types;
	Vector<StringName> arg_names;
	// Aligned to the end of the argument list: defaults[0] belongs to argument arg_types.size() -
	// defaults.size(). call_builtin passes pointers to these values, so they have to stay
	// unchanged while calls run.
	Vector<Variant> defaults; // for the trailing arguments
	// For arguments declared as any Variant: a bit per accepted type (0 accepts all).
	uint32_t accepts[MAX_ARGS] = {};

	// The arguments are complete (defaults filled in) and convertible.
	virtual void invoke(Variant &p_self, const Variant **p_args, Variant &r_ret) const = 0;
	// Entries are deleted through this base class, so the destructor must be virtual for the
	// MethodBind to be destroyed correctly.
	virtual ~VariantBuiltInMethod() = default;

	// Names the arguments in declaration order. The count has to equal that of the signature,
	// otherwise an error is raised and no name is stored. Variant::get_method_list indexes
	// arg_names by argument position, so a method with arguments must have this call in its
	// registration.
	VariantBuiltInMethod &args(std::initializer_list<const char *> p_names) {
		ERR_FAIL_COND_V(int(p_names.size()) != arg_types.size(), *this);
		for (const char *name : p_names) {
			arg_names.push_back(StringName(StaticCString::create(name)));
		}
		return *this;
	}
	// Gives defaults for the last p_values.size() arguments. Their types are not compared with the
	// parameters here, and call_builtin does not convert or check them either, so each value must
	// already be convertible to its parameter.
	VariantBuiltInMethod &defs(std::initializer_list<Variant> p_values) {
		ERR_FAIL_COND_V(int(p_values.size()) > arg_types.size(), *this);
		for (const Variant &v : p_values) {
			defaults.push_back(v);
		}
		return *this;
	}
	// The C++ result is a status script code has no use for.
	VariantBuiltInMethod &no_return() {
		has_return = false;
		return_type = Variant::NIL;
		return *this;
	}
	// Restricts an argument declared as Variant to the listed types. Each type sets the bit of its
	// enum number, so the order of the list has no effect and repeated calls add to the set. The
	// mask has 32 bits, which limits type numbers to 31.
	VariantBuiltInMethod &accept(int p_arg, std::initializer_list<Variant::Type> p_types) {
		ERR_FAIL_INDEX_V(p_arg, arg_types.size(), *this);
		for (Variant::Type t : p_types) {
			accepts[p_arg] |= 1u << t;
		}
		return *this;
	}
};

namespace {

typedef VariantBuiltInMethod MethodEntry;

// F is a member function pointer of T or a free function taking T first. A result
// that is a reference to the value itself (Array::sort) is no result.
template <class T, class F, class R, class... A>
struct MethodBind final : MethodEntry {
	// True when the method returns a reference to its own class, const or not. Returning the class
	// by value, as methods that yield a modified copy do, still counts as a result.
	static constexpr bool RETURNS_SELF = std::is_lvalue_reference_v<R> && std::is_same_v<Bare<R>, T>;
	static constexpr bool HAS_RESULT = !std::is_void_v<R> && !RETURNS_SELF;

	// Either a member function pointer or a free function pointer; std::invoke accepts both with
	// the value as first argument, so one class serves bind and bind_fn.
	F fn;

	// Derives the metadata from the signature. The fold expression over the comma operator pushes
	// the argument types from left to right, so arg_types[i] always matches the i-th parameter A.
	MethodBind(F p_fn, bool p_const) :
			fn(p_fn) {
		static_assert(sizeof...(A) <= VariantBuiltInMethod::MAX_ARGS, "too many arguments");
		is_const = p_const;
		has_return = HAS_RESULT;
		if constexpr (HAS_RESULT) {
			return_type = type_of<Bare<R>>();
		}
		(arg_types.push_back(type_of<Bare<A>>()), ...);
	}

	template <size_t... I>
	void invoke_with(Variant &p_self, const Variant **p_args, Variant &r_ret, std::index_sequence<I...>) const {
		// A reference into the Variant's own storage, so a non-const method changes the caller's
		// value in place. T must match the type p_self holds, which the callers establish through
		// self_type.
		T &self = VI::payload<T>(p_self);
		if constexpr (HAS_RESULT) {
			// HAS_RESULT is fixed by the signature, while has_return may have been cleared by
			// no_return. Both are needed: the first keeps void results out of store_result, the
			// second honours the registration.
			if (has_return) {
				store_result(r_ret, std::invoke(fn, self, arg_value<A>(*p_args[I])...));
				return;
			}
		}
		std::invoke(fn, self, arg_value<A>(*p_args[I])...);
		// Clears any earlier content, so a method without a result yields null. This happens after
		// the call, so r_ret must not be the same Variant as p_self, or the change just made would
		// be wiped.
		r_ret = Variant();
	}

	// The one virtual call on the path. Beyond it the function type and conversions are known at
	// compile time.
	void invoke(Variant &p_self, const Variant **p_args, Variant &r_ret) const override {
		invoke_with(p_self, p_args, r_ret, std::index_sequence_for<A...>());
	}
};

// The const and non-const overloads record constness from the pointer type alone. T is the class
// that declares the method, so a pointer to an inherited method would deduce the base class.
template <class T, class R, class... A>
MethodEntry *bind(R (T::*p_method)(A...) const) {
	return new MethodBind<T, decltype(p_method), R, A...>(p_method, true);
}
template <class T, class R, class... A>
MethodEntry *bind(R (T::*p_method)(A...)) {
	return new MethodBind<T, decltype(p_method), R, A...>(p_method, false);
}
// Wrappers for what no single C++ method does (out parameters, type dispatch).
template <class T, class R, class... A>
MethodEntry *bind_fn(R (*p_fn)(const T &, A...)) {
	return new MethodBind<T, decltype(p_fn), R, A...>(p_fn, true);
}
template <class T, class R, class... A>
MethodEntry *bind_fn_mut(R (*p_fn)(T &, A...)) {
	return new MethodBind<T, decltype(p_fn), R, A...>(p_fn, false);
}

// Picks one of several overloads by its signature.
#define ZV_OVERLOAD(m_class, m_ret, m_name, m_const, ...) static_cast<m_ret (m_class::*)(__VA_ARGS__) m_const>(&m_class::m_name)

// One registered constructor. make is a plain function pointer, so only lambdas without captures
// fit, and it relies on Variant::construct having matched the argument count and convertibility.
struct Constructor {
	void (*make)(Variant &r_ret, const Variant **p_args) = nullptr;
	Vector<Variant::Type> arg_types;
	Vector<String> arg_names;
};

// Holds what is registered for one Variant type. The method pointers are owned by the table but
// not freed by the map, so unregister_variant_methods deletes them one by one.
struct TypeTable {
	HashMap<StringName, MethodEntry *> methods;
	Vector<Constructor> constructors;
	HashMap<StringName, Variant> constants;
};

// Indexed by Variant::Type. Null doubles as the flag for not registered, which the lookups test
// before indexing.
TypeTable *tables = nullptr; // VARIANT_MAX of them while registered

// Stores an entry, takes ownership of it and returns it so that args, defs and the others can be
// chained. Nothing compares p_type with the class the entry was bound for: registering a Vector3
// method under VECTOR2 would compile, then read the payload as the wrong class.
MethodEntry &add(Variant::Type p_type, const char *p_name, MethodEntry *p_entry) {
	StringName name(StaticCString::create(p_name));
	HashMap<StringName, MethodEntry *> &methods = tables[p_type].methods;
	if (MethodEntry **old = methods.getptr(name)) {
		// A duplicate name is reported and the earlier entry deleted, so any handle already taken
		// to it becomes invalid.
		ERR_PRINT("Built-in method registered twice.");
		delete *old;
	}
	p_entry->self_type = p_type;
	methods.insert(name, p_entry);
	return *p_entry;
}

// Appends, so the order of registration is the order in which Variant::construct tries
// constructors. Names and types come from one list of pairs and therefore always have equal
// length.
void add_constructor(Variant::Type p_type, void (*p_make)(Variant &, const Variant **),
		std::initializer_list<std::pair<const char *, Variant::Type>> p_args) {
	Constructor c;
	c.make = p_make;
	for (const auto &a : p_args) {
		c.arg_names.push_back(a.first);
		c.arg_types.push_back(a.second);
	}
	tables[p_type].constructors.push_back(c);
}

void add_constant(Variant::Type p_type, const char *p_name, const Variant &p_value) {
	tables[p_type].constants.insert(StringName(StaticCString::create(p_name)), p_value);
}

// Shared lookup for calls and queries. It returns null before registration, for a type outside the
// range and for an unknown name; the range test must come first because p_type indexes a raw
// array.
const MethodEntry *find_method(Variant::Type p_type, const StringName &p_method) {
	if (!tables || p_type < 0 || p_type >= Variant::VARIANT_MAX) {
		return nullptr;
	}
	MethodEntry *const *e = tables[p_type].methods.getptr(p_method);
	return e ? *e : nullptr;
}

// --- wrappers -----------------------------------------------------------------------

PoolByteArray bytes_of(const CharString &p_text) {
	PoolByteArray out;
	const int n = p_text.length();
	if (n == 0 || out.resize(n) != OK) {
		return out;
	}
	PoolByteArray::Write w = out.write();
	memcpy(w.ptr(), p_text.get_data(), size_t(n));
	return out;
}

// The CharString is a temporary that lives until the end of the full expression, which is long
// enough for bytes_of to copy it. The same holds for string_to_utf8.
PoolByteArray string_to_ascii(const String &p_self) {
	return bytes_of(p_self.ascii());
}
PoolByteArray string_to_utf8(const String &p_self) {
	return bytes_of(p_self.utf8());
}
// An ordinary call inside a wrapper resolves overloads and C++ default arguments, which a member
// function pointer cannot do.
int string_hex_to_int(const String &p_self) {
	return p_self.hex_to_int();
}

// p_margin is an int because arg_value refuses enum parameters. Values 0 to 3 are cast to Margin;
// anything else, such as 4, raises an error and returns the rectangle unchanged.
Rect2 rect2_grow_margin(const Rect2 &p_self, int p_margin, real_t p_by) {
	ERR_FAIL_INDEX_V(p_margin, 4, p_self);
	return p_self.grow_margin(Margin(p_margin), p_by);
}

// Takes a Variant because the result type follows the argument: a Rect2 gives a Rect2, a Vector2 a
// Vector2. Whatever is not a RECT2 is read as a Vector2 payload, so the accept list given at
// registration must name exactly these two types.
Variant transform2d_xform(const Transform2D &p_self, const Variant &p_v) {
	if (p_v.get_type() == Variant::RECT2) {
		return p_self.xform(VI::payload<Rect2>(p_v));
	}
	return p_self.xform(VI::payload<Vector2>(p_v));
}
Variant transform2d_xform_inv(const Transform2D &p_self, const Variant &p_v) {
	if (p_v.get_type() == Variant::RECT2) {
		return p_self.xform_inv(VI::payload<Rect2>(p_v));
	}
	return p_self.xform_inv(VI::payload<Vector2>(p_v));
}

// Works like the 2D version with three types. The default case reads a Vector3 payload without a
// test, so adding a type to the accept list requires a case here and in transform_xform_inv as
// well.
Variant transform_xform(const Transform &p_self, const Variant &p_v) {
	switch (p_v.get_type()) {
		case Variant::PLANE:
			return p_self.xform(VI::payload<Plane>(p_v));
		case Variant::AABB:
			return p_self.xform(VI::payload<::AABB>(p_v));
		default:
			return p_self.xform(VI::payload<Vector3>(p_v));
	}
}
Variant transform_xform_inv(const Transform &p_self, const Variant &p_v) {
	switch (p_v.get_type()) {
		case Variant::PLANE:
			return p_self.xform_inv(VI::payload<Plane>(p_v));
		case Variant::AABB:
			return p_self.xform_inv(VI::payload<::AABB>(p_v));
		default:
			return p_self.xform_inv(VI::payload<Vector3>(p_v));
	}
}

// The meeting point, or null when there is none.
Variant plane_intersect_3(const Plane &p_self, const Plane &p_b, const Plane &p_c) {
	Vector3 r;
	return p_self.intersect_3(p_b, p_c, &r) ? Variant(r) : Variant();
}
Variant plane_intersects_ray(const Plane &p_self, const Vector3 &p_from, const Vector3 &p_dir) {
	Vector3 r;
	return p_self.intersects_ray(p_from, p_dir, &r) ? Variant(r) : Variant();
}
Variant plane_intersects_segment(const Plane &p_self, const Vector3 &p_begin, const Vector3 &p_end) {
	Vector3 r;
	return p_self.intersects_segment(p_begin, p_end, &r) ? Variant(r) : Variant();
}
// Calls with the two end points alone, so script code gets just the yes or no answer and no out
// parameters appear in the signature.
bool aabb_intersects_segment(const ::AABB &p_self, const Vector3 &p_from, const Vector3 &p_to) {
	return p_self.intersects_segment(p_from, p_to);
}

// --- registration -----------------------------------------------------------------

void register_string_methods() {
	const Variant::Type T = Variant::STRING;
	add(T, "begins_with", bind(ZV_OVERLOAD(String, bool, begins_with, const, const String &))).args({ "text" });
	add(T, "bigrams", bind(&String::bigrams));
	add(T, "c_escape", bind(&String::c_escape));
	add(T, "c_unescape", bind(&String::c_unescape));
	add(T, "capitalize", bind(&String::capitalize));
	add(T, "casecmp_to", bind(&String::casecmp_to)).args({ "to" });
	add(T, "dedent", bind(&String::dedent));
	add(T, "empty", bind(&String::empty));
	add(T, "ends_with", bind(&String::ends_with)).args({ "text" });
	add(T, "erase", bind(&String::erase)).args({ "position", "chars" });
	add(T, "find", bind(ZV_OVERLOAD(String, int, find, const, const String &, int))).args({ "what", "from" }).defs({ 0 });
	add(T, "find_last", bind(&String::find_last)).args({ "what" });
	add(T, "findn", bind(&String::findn)).args({ "what", "from" }).defs({ 0 });
	add(T, "format", bind(&String::format)).args({ "values", "placeholder" }).defs({ "{_}" });
	add(T, "get_base_dir", bind(&String::get_base_dir));
	add(T, "get_basename", bind(&String::get_basename));
	add(T, "get_extension", bind(&String::get_extension));
	add(T, "get_file", bind(&String::get_file));
	// The cast selects the overload without parameters. Its uint32_t result is stored as a 64-bit
	// INT, so script code sees a value from 0 to 4294967295.
	add(T, "hash", bind(ZV_OVERLOAD(String, uint32_t, hash, const)));
	add(T, "hex_to_int", bind_fn(&string_hex_to_int));
	add(T, "insert", bind(&String::insert)).args({ "position", "what" });
	add(T, "is_abs_path", bind(&String::is_abs_path));
	add(T, "is_rel_path", bind(&String::is_rel_path));
	add(T, "is_subsequence_of", bind(&String::is_subsequence_of)).args({ "text" });
	add(T, "is_subsequence_ofi", bind(&String::is_subsequence_ofi)).args({ "text" });
	add(T, "is_valid_float", bind(&String::is_valid_float));
	add(T, "is_valid_hex_number", bind(&String::is_valid_hex_number)).args({ "with_prefix" }).defs({ false });
	add(T, "is_valid_html_color", bind(&String::is_valid_html_color));
	add(T, "is_valid_identifier", bind(&String::is_valid_identifier));
	add(T, "is_valid_integer", bind(&String::is_valid_integer));
	add(T, "is_valid_ip_address", bind(&String::is_valid_ip_address));
	add(T, "json_escape", bind(&String::json_escape));
	add(T, "left", bind(&String::left)).args({ "position" });
	add(T, "length", bind(&String::length));
	add(T, "lstrip", bind(&String::lstrip)).args({ "chars" });
	add(T, "match", bind(&String::match)).args({ "expr" });
	add(T, "matchn", bind(&String::matchn)).args({ "expr" });
	add(T, "md5_buffer", bind(&String::md5_buffer));
	add(T, "md5_text", bind(&String::md5_text));
	add(T, "nocasecmp_to", bind(&String::nocasecmp_to)).args({ "to" });
	add(T, "ord_at", bind(&String::ord_at)).args({ "at" });
	add(T, "pad_decimals", bind(&String::pad_decimals)).args({ "digits" });
	add(T, "pad_zeros", bind(&String::pad_zeros)).args({ "digits" });
	add(T, "percent_decode", bind(&String::percent_decode));
	add(T, "percent_encode", bind(&String::percent_encode));
	add(T, "plus_file", bind(&String::plus_file)).args({ "file" });
	add(T, "replace", bind(ZV_OVERLOAD(String, String, replace, const, const String &, const String &))).args({ "what", "forwhat" });
	add(T, "replacen", bind(&String::replacen)).args({ "what", "forwhat" });
	add(T, "rfind", bind(&String::rfind)).args({ "what", "from" }).defs({ -1 });
	add(T, "rfindn", bind(&String::rfindn)).args({ "what", "from" }).defs({ -1 });
	add(T, "right", bind(&String::right)).args({ "position" });
	add(T, "rsplit", bind(&String::rsplit)).args({ "divisor", "allow_empty", "maxsplit" }).defs({ true, 0 });
	add(T, "rstrip", bind(&String::rstrip)).args({ "chars" });
	add(T, "sha256_buffer", bind(&String::sha256_buffer));
	add(T, "sha256_text", bind(&String::sha256_text));
	add(T, "similarity", bind(&String::similarity)).args({ "text" });
	// Shows how defaults line up: 3 arguments with 2 defaults leave 1 required. split(",") gets
	// true and 0 added, while split(",", false) gets only the 0 for maxsplit.
	add(T, "split", bind(&String::split)).args({ "divisor", "allow_empty", "maxsplit" }).defs({ true, 0 });
	add(T, "split_floats", bind(&String::split_floats)).args({ "divisor", "allow_empty" }).defs({ true });
	add(T, "strip_edges", bind(&String::strip_edges)).args({ "left", "right" }).defs({ true, true });
	// There are no defaults, so both arguments are required; a call with only from fails with
	// CALL_TOO_FEW_ARGUMENTS and an expected count of 2.
	add(T, "substr", bind(&String::substr)).args({ "from", "len" });
	add(T, "to_ascii", bind_fn(&string_to_ascii));
	add(T, "to_float", bind(&String::to_float));
	add(T, "to_int", bind(ZV_OVERLOAD(String, int, to_int, const)));
	add(T, "to_lower", bind(&String::to_lower));
	add(T, "to_upper", bind(&String::to_upper));
	add(T, "to_utf8", bind_fn(&string_to_utf8));
	add(T, "trim_prefix", bind(&String::trim_prefix)).args({ "prefix" });
	add(T, "trim_suffix", bind(&String::trim_suffix)).args({ "suffix" });
	add(T, "xml_escape", bind(&String::xml_escape)).args({ "escape_quotes" }).defs({ false });
	add(T, "xml_unescape", bind(&String::xml_unescape));
}

void register_vector_methods() {
	// T is reassigned between the sections of this function, so the position of a line decides
	// which table it enters. A line moved across an assignment would still compile, but bind its
	// method to the wrong Variant type.
	Variant::Type T = Variant::VECTOR2;
	add(T, "abs", bind(&Vector2::abs));
	add(T, "angle", bind(&Vector2::angle));
	add(T, "angle_to", bind(&Vector2::angle_to)).args({ "to" });
	add(T, "angle_to_point", bind(&Vector2::angle_to_point)).args({ "to" });
	add(T, "aspect", bind(&Vector2::aspect));
	add(T, "bounce", bind(&Vector2::bounce)).args({ "n" });
	add(T, "ceil", bind(&Vector2::ceil));
	add(T, "clamped", bind(&Vector2::clamped)).args({ "length" });
	add(T, "cross", bind(&Vector2::cross)).args({ "with" });
	add(T, "cubic_interpolate", bind(&Vector2::cubic_interpolate)).args({ "b", "pre_a", "post_b", "t" });
	add(T, "distance_squared_to", bind(&Vector2::distance_squared_to)).args({ "to" });
	add(T, "distance_to", bind(&Vector2::distance_to)).args({ "to" });
	add(T, "dot", bind(&Vector2::dot)).args({ "with" });
	add(T, "floor", bind(&Vector2::floor));
	add(T, "is_normalized", bind(&Vector2::is_normalized));
	add(T, "length", bind(&Vector2::length));
	add(T, "length_squared", bind(&Vector2::length_squared));
	add(T, "linear_interpolate", bind(&Vector2::linear_interpolate)).args({ "b", "t" });
	add(T, "normalized", bind(&Vector2::normalized));
	add(T, "project", bind(&Vector2::project)).args({ "b" });
	add(T, "reflect", bind(&Vector2::reflect)).args({ "n" });
	add(T, "rotated", bind(&Vector2::rotated)).args({ "phi" });
	add(T, "round", bind(&Vector2::round));
	add(T, "slerp", bind(&Vector2::slerp)).args({ "b", "t" });
	add(T, "slide", bind(&Vector2::slide)).args({ "n" });
	add(T, "snapped", bind(&Vector2::snapped)).args({ "by" });
	add(T, "tangent", bind(&Vector2::tangent));

	T = Variant::VECTOR3;
	add(T, "abs", bind(&Vector3::abs));
	add(T, "angle_to", bind(&Vector3::angle_to)).args({ "to" });
	add(T, "bounce", bind(&Vector3::bounce)).args({ "n" });
	add(T, "ceil", bind(&Vector3::ceil));
	add(T, "cross", bind(&Vector3::cross)).args({ "b" });
	add(T, "cubic_interpolate", bind(&Vector3::cubic_interpolate)).args({ "b", "pre_a", "post_b", "t" });
	add(T, "distance_squared_to", bind(&Vector3::distance_squared_to)).args({ "b" });
	add(T, "distance_to", bind(&Vector3::distance_to)).args({ "b" });
	add(T, "dot", bind(&Vector3::dot)).args({ "b" });
	add(T, "floor", bind(&Vector3::floor));
	add(T, "inverse", bind(&Vector3::inverse));
	add(T, "is_normalized", bind(&Vector3::is_normalized));
	add(T, "length", bind(&Vector3::length));
	add(T, "length_squared", bind(&Vector3::length_squared));
	add(T, "linear_interpolate", bind(&Vector3::linear_interpolate)).args({ "b", "t" });
	add(T, "max_axis", bind(&Vector3::max_axis));
	add(T, "min_axis", bind(&Vector3::min_axis));
	add(T, "normalized", bind(&Vector3::normalized));
	add(T, "outer", bind(&Vector3::outer)).args({ "b" });
	add(T, "project", bind(&Vector3::project)).args({ "b" });
	add(T, "reflect", bind(&Vector3::reflect)).args({ "n" });
	// Vector3 has more than one rotated, so the cast names the form taking an axis and an angle;
	// the bare address would be ambiguous.
	add(T, "rotated", bind(ZV_OVERLOAD(Vector3, Vector3, rotated, const, const Vector3 &, real_t))).args({ "axis", "phi" });
	add(T, "round", bind(&Vector3::round));
	add(T, "slerp", bind(&Vector3::slerp)).args({ "b", "t" });
	add(T, "slide", bind(&Vector3::slide)).args({ "n" });
	add(T, "snapped", bind(&Vector3::snapped)).args({ "by" });
	add(T, "to_diagonal_matrix", bind(&Vector3::to_diagonal_matrix));
}

void register_math_methods() {
	Variant::Type T = Variant::RECT2;
	add(T, "abs", bind(&Rect2::abs));
	add(T, "clip", bind(&Rect2::clip)).args({ "b" });
	add(T, "encloses", bind(&Rect2::encloses)).args({ "b" });
	add(T, "expand", bind(&Rect2::expand)).args({ "to" });
	add(T, "get_area", bind(&Rect2::get_area));
	add(T, "grow", bind(&Rect2::grow)).args({ "by" });
	add(T, "grow_individual", bind(&Rect2::grow_individual)).args({ "left", "top", "right", "bottom" });
	// Goes through the wrapper because the margin is an enum in C++ and needs a range check first.
	add(T, "grow_margin", bind_fn(&rect2_grow_margin)).args({ "margin", "by" });
	add(T, "has_no_area", bind(&Rect2::has_no_area));
	add(T, "has_point", bind(&Rect2::has_point)).args({ "point" });
	add(T, "intersects", bind(&Rect2::intersects)).args({ "b", "include_borders" }).defs({ false });
	add(T, "merge", bind(&Rect2::merge)).args({ "b" });

	T = Variant::TRANSFORM2D;
	add(T, "affine_inverse", bind(&Transform2D::affine_inverse));
	add(T, "basis_xform", bind(&Transform2D::basis_xform)).args({ "v" });
	add(T, "basis_xform_inv", bind(&Transform2D::basis_xform_inv)).args({ "v" });
	add(T, "get_origin", bind(&Transform2D::get_origin));
	add(T, "get_rotation", bind(&Transform2D::get_rotation));
	add(T, "get_scale", bind(&Transform2D::get_scale));
	add(T, "interpolate_with", bind(&Transform2D::interpolate_with)).args({ "transform", "weight" });
	add(T, "inverse", bind(&Transform2D::inverse));
	add(T, "orthonormalized", bind(&Transform2D::orthonormalized));
	add(T, "rotated", bind(&Transform2D::rotated)).args({ "phi" });
	add(T, "scaled", bind(&Transform2D::scaled)).args({ "scale" });
	add(T, "translated", bind(&Transform2D::translated)).args({ "offset" });
	// The parameter is declared as Variant, so its type is NIL and says nothing about what fits.
	// The accept list rejects other types before transform2d_xform reads the payload.
	add(T, "xform", bind_fn(&transform2d_xform)).args({ "v" }).accept(0, { Variant::VECTOR2, Variant::RECT2 });
	add(T, "xform_inv", bind_fn(&transform2d_xform_inv)).args({ "v" }).accept(0, { Variant::VECTOR2, Variant::RECT2 });

	T = Variant::PLANE;
	add(T, "center", bind(&Plane::center));
	add(T, "distance_to", bind(&Plane::distance_to)).args({ "point" });
	add(T, "get_any_point", bind(&Plane::get_any_point));
	add(T, "has_point", bind(&Plane::has_point)).args({ "point", "epsilon" }).defs({ real_t(CMP_EPSILON) });
	add(T, "intersect_3", bind_fn(&plane_intersect_3)).args({ "b", "c" });
	add(T, "intersects_ray", bind_fn(&plane_intersects_ray)).args({ "from", "dir" });
	add(T, "intersects_segment", bind_fn(&plane_intersects_segment)).args({ "begin", "end" });
	add(T, "is_point_over", bind(&Plane::is_point_over)).args({ "point" });
	add(T, "normalized", bind(&Plane::normalized));
	add(T, "project", bind(&Plane::project)).args({ "point" });

	T = Variant::QUAT;
	add(T, "cubic_slerp", bind(&Quat::cubic_slerp)).args({ "b", "pre_a", "post_b", "t" });
	add(T, "dot", bind(&Quat::dot)).args({ "b" });
	add(T, "get_euler", bind(&Quat::get_euler));
	add(T, "inverse", bind(&Quat::inverse));
	add(T, "is_normalized", bind(&Quat::is_normalized));
	add(T, "length", bind(&Quat::length));
	add(T, "length_squared", bind(&Quat::length_squared));
	add(T, "normalized", bind(&Quat::normalized));
	// Binds a method that changes the quaternion itself, so the effect lands in the caller's
	// Variant rather than in a result.
	add(T, "set_axis_angle", bind(&Quat::set_axis_angle)).args({ "axis", "angle" });
	add(T, "set_euler", bind(&Quat::set_euler)).args({ "euler" });
	add(T, "slerp", bind(&Quat::slerp)).args({ "b", "t" });
	add(T, "slerpni", bind(&Quat::slerpni)).args({ "b", "t" });
	add(T, "xform", bind(&Quat::xform)).args({ "v" });

	T = Variant::AABB;
	add(T, "encloses", bind(&::AABB::encloses)).args({ "with" });
	add(T, "expand", bind(&::AABB::expand)).args({ "to_point" });
	add(T, "get_area", bind(&::AABB::get_area));
	add(T, "get_endpoint", bind(&::AABB::get_endpoint)).args({ "idx" });
	add(T, "get_longest_axis", bind(&::AABB::get_longest_axis));
	add(T, "get_longest_axis_index", bind(&::AABB::get_longest_axis_index));
	add(T, "get_longest_axis_size", bind(&::AABB::get_longest_axis_size));
	add(T, "get_shortest_axis", bind(&::AABB::get_shortest_axis));
	add(T, "get_shortest_axis_index", bind(&::AABB::get_shortest_axis_index));
	add(T, "get_shortest_axis_size", bind(&::AABB::get_shortest_axis_size));
	add(T, "get_support", bind(&::AABB::get_support)).args({ "dir" });
	add(T, "grow", bind(&::AABB::grow)).args({ "by" });
	add(T, "has_no_area", bind(&::AABB::has_no_area));
	add(T, "has_no_surface", bind(&::AABB::has_no_surface));
	add(T, "has_point", bind(&::AABB::has_point)).args({ "point" });
	add(T, "intersection", bind(&::AABB::intersection)).args({ "with" });
	add(T, "intersects", bind(&::AABB::intersects)).args({ "with" });
	add(T, "intersects_plane", bind(&::AABB::intersects_plane)).args({ "plane" });
	add(T, "intersects_segment", bind_fn(&aabb_intersects_segment)).args({ "from", "to" });
	add(T, "merge", bind(&::AABB::merge)).args({ "with" });

	T = Variant::BASIS;
	add(T, "determinant", bind(&Basis::determinant));
	add(T, "get_euler", bind(&Basis::get_euler));
	add(T, "get_orthogonal_index", bind(&Basis::get_orthogonal_index));
	add(T, "get_scale", bind(&Basis::get_scale));
	add(T, "inverse", bind(&Basis::inverse));
	add(T, "orthonormalized", bind(&Basis::orthonormalized));
	add(T, "rotated", bind(ZV_OVERLOAD(Basis, Basis, rotated, const, const Vector3 &, real_t))).args({ "axis", "phi" });
	add(T, "scaled", bind(&Basis::scaled)).args({ "scale" });
	add(T, "slerp", bind(&Basis::slerp)).args({ "b", "t" });
	add(T, "tdotx", bind(&Basis::tdotx)).args({ "with" });
	add(T, "tdoty", bind(&Basis::tdoty)).args({ "with" });
	add(T, "tdotz", bind(&Basis::tdotz)).args({ "with" });
	add(T, "transposed", bind(&Basis::transposed));
	add(T, "xform", bind(&Basis::xform)).args({ "v" });
	add(T, "xform_inv", bind(&Basis::xform_inv)).args({ "v" });

	T = Variant::TRANSFORM;
	add(T, "affine_inverse", bind(&Transform::affine_inverse));
	add(T, "interpolate_with", bind(&Transform::interpolate_with)).args({ "transform", "weight" });
	add(T, "inverse", bind(&Transform::inverse));
	add(T, "looking_at", bind(&Transform::looking_at)).args({ "target", "up" });
	add(T, "orthonormalized", bind(&Transform::orthonormalized));
	add(T, "rotated", bind(&Transform::rotated)).args({ "axis", "phi" });
	add(T, "scaled", bind(&Transform::scaled)).args({ "scale" });
	add(T, "translated", bind(&Transform::translated)).args({ "offset" });
	// These three types mirror the cases of transform_xform: PLANE and AABB have their own case,
	// and VECTOR3 is the default one.
	add(T, "xform", bind_fn(&transform_xform)).args({ "v" }).accept(0, { Variant::VECTOR3, Variant::PLANE, Variant::AABB });
	add(T, "xform_inv", bind_fn(&transform_xform_inv)).args({ "v" }).accept(0, { Variant::VECTOR3, Variant::PLANE, Variant::AABB });

	T = Variant::COLOR;
	add(T, "blend", bind(&Color::blend)).args({ "over" });
	add(T, "contrasted", bind(&Color::contrasted));
	add(T, "darkened", bind(&Color::darkened)).args({ "amount" });
	// Only the alpha is optional: with 4 arguments and 1 default, a call with h, s and v reads
	// defaults[3 - 3], which is 1.0.
	add(T, "from_hsv", bind(&Color::from_hsv)).args({ "h", "s", "v", "a" }).defs({ 1.0 });
	add(T, "gray", bind(&Color::gray));
	add(T, "inverted", bind(&Color::inverted));
	add(T, "lightened", bind(&Color::lightened)).args({ "amount" });
	add(T, "linear_interpolate", bind(&Color::linear_interpolate)).args({ "b", "t" });
	add(T, "to_abgr32", bind(&Color::to_abgr32));
	add(T, "to_abgr64", bind(&Color::to_abgr64));
	add(T, "to_argb32", bind(&Color::to_argb32));
	add(T, "to_argb64", bind(&Color::to_argb64));
	add(T, "to_html", bind(&Color::to_html)).args({ "with_alpha" }).defs({ true });
	add(T, "to_rgba32", bind(&Color::to_rgba32));
	add(T, "to_rgba64", bind(&Color::to_rgba64));

	T = Variant::NODE_PATH;
	add(T, "get_as_property_path", bind(&NodePath::get_as_property_path));
	add(T, "get_concatenated_subnames", bind(&NodePath::get_concatenated_subnames));
	add(T, "get_name", bind(&NodePath::get_name)).args({ "idx" });
	add(T, "get_name_count", bind(&NodePath::get_name_count));
	add(T, "get_subname", bind(&NodePath::get_subname)).args({ "idx" });
	add(T, "get_subname_count", bind(&NodePath::get_subname_count));
	add(T, "is_absolute", bind(&NodePath::is_absolute));
	add(T, "is_empty", bind(&NodePath::is_empty));

	add(Variant::_RID, "get_id", bind(&RID::get_id));
}

void register_container_methods() {
	Variant::Type T = Variant::DICTIONARY;
	add(T, "clear", bind(&Dictionary::clear));
	add(T, "duplicate", bind(&Dictionary::duplicate)).args({ "deep" }).defs({ false });
	add(T, "empty", bind(&Dictionary::empty));
	add(T, "erase", bind(&Dictionary::erase)).args({ "key" });
	// The braces hold one null value, not an empty list, so default becomes optional and is passed
	// as null when omitted.
	add(T, "get", bind(&Dictionary::get)).args({ "key", "default" }).defs({ Variant() });
	add(T, "has", bind(&Dictionary::has)).args({ "key" });
	add(T, "has_all", bind(&Dictionary::has_all)).args({ "keys" });
	add(T, "hash", bind(&Dictionary::hash));
	add(T, "keys", bind(&Dictionary::keys));
	add(T, "size", bind(&Dictionary::size));
	add(T, "values", bind(&Dictionary::values));

	T = Variant::ARRAY;
	add(T, "append", bind(&Array::append)).args({ "value" });
	add(T, "back", bind(&Array::back));
	add(T, "bsearch", bind(&Array::bsearch)).args({ "value", "before" }).defs({ true });
	add(T, "bsearch_custom", bind(&Array::bsearch_custom)).args({ "value", "obj", "func", "before" }).defs({ true });
	add(T, "clear", bind(&Array::clear));
	add(T, "count", bind(&Array::count)).args({ "value" });
	add(T, "duplicate", bind(&Array::duplicate)).args({ "deep" }).defs({ false });
	add(T, "empty", bind(&Array::empty));
	add(T, "erase", bind(&Array::erase)).args({ "value" });
	add(T, "find", bind(&Array::find)).args({ "what", "from" }).defs({ 0 });
	add(T, "find_last", bind(&Array::find_last)).args({ "value" });
	add(T, "front", bind(&Array::front));
	add(T, "has", bind(&Array::has)).args({ "value" });
	add(T, "hash", bind(&Array::hash));
	add(T, "insert", bind(&Array::insert)).args({ "position", "value" });
	add(T, "invert", bind(&Array::invert));
	add(T, "max", bind(&Array::max));
	add(T, "min", bind(&Array::min));
	add(T, "pop_back", bind(&Array::pop_back));
	add(T, "pop_front", bind(&Array::pop_front));
	add(T, "push_back", bind(&Array::push_back)).args({ "value" });
	add(T, "push_front", bind(&Array::push_front)).args({ "value" });
	add(T, "remove", bind(&Array::remove)).args({ "position" });
	// The C++ status is dropped by no_return, so script code gets null whether or not the resize
	// succeeded.
	add(T, "resize", bind(&Array::resize)).args({ "size" }).no_return();
	add(T, "rfind", bind(&Array::rfind)).args({ "what", "from" }).defs({ -1 });
	add(T, "shuffle", bind(&Array::shuffle));
	add(T, "size", bind(&Array::size));
	// Returns the array by reference in C++, which MethodBind recognises as returning the value
	// itself. It needs no explicit no_return and is listed without a result.
	add(T, "sort", bind(&Array::sort));
	add(T, "sort_custom", bind(&Array::sort_custom)).args({ "obj", "func" });
}

// The methods every pool array has.
template <class P>
void register_pool_methods(Variant::Type p_type) {
	add(p_type, "append", bind(&P::append)).args({ "value" }).no_return();
	add(p_type, "append_array", bind(&P::append_array)).args({ "array" });
	add(p_type, "insert", bind(&P::insert)).args({ "idx", "value" });
	add(p_type, "invert", bind(&P::invert));
	add(p_type, "push_back", bind(&P::push_back)).args({ "value" }).no_return();
	add(p_type, "remove", bind(&P::remove)).args({ "idx" });
	add(p_type, "resize", bind(&P::resize)).args({ "idx" }).no_return();
	add(p_type, "set", bind(&P::set)).args({ "idx", "value" });
	add(p_type, "size", bind(&P::size));
}

void register_pools() {
	register_pool_methods<PoolByteArray>(Variant::POOL_BYTE_ARRAY);
	register_pool_methods<PoolIntArray>(Variant::POOL_INT_ARRAY);
	register_pool_methods<PoolRealArray>(Variant::POOL_REAL_ARRAY);
	register_pool_methods<PoolStringArray>(Variant::POOL_STRING_ARRAY);
	register_pool_methods<PoolVector2Array>(Variant::POOL_VECTOR2_ARRAY);
	register_pool_methods<PoolVector3Array>(Variant::POOL_VECTOR3_ARRAY);
	register_pool_methods<PoolColorArray>(Variant::POOL_COLOR_ARRAY);

	// Additions for single pool types follow the shared set; a name used in both places would
	// trigger the duplicate error in add.
	const Variant::Type T = Variant::POOL_BYTE_ARRAY;
	add(T, "compress", bind(&PoolByteArray::compress)).args({ "compression_mode" }).defs({ 0 });
	add(T, "decompress", bind(&PoolByteArray::decompress)).args({ "buffer_size", "compression_mode" }).defs({ 0 });
	add(T, "get_string_from_ascii", bind(&PoolByteArray::get_string_from_ascii));
	add(T, "get_string_from_utf8", bind(&PoolByteArray::get_string_from_utf8));
	add(T, "subarray", bind(&PoolByteArray::subarray)).args({ "from", "to" });

	add(Variant::POOL_STRING_ARRAY, "join", bind(&PoolStringArray::join)).args({ "delimiter" });
}

// Constructor arguments are read through the conversions, so an INT passes as a float.
#define ZV_ARG(m_i, m_type) (p_args[m_i]->operator m_type())

// Within each type below, the constructors differ in argument count (Plane has 4, 3 and 2), so the
// count alone selects one. Adding a second constructor with the same count would make registration
// order matter, since the first convertible match wins.
void register_constructors() {
	using V = Variant;
	add_constructor(V::VECTOR2, [](Variant &r, const Variant **p_args) { r = Vector2(ZV_ARG(0, real_t), ZV_ARG(1, real_t)); },
			{ { "x", V::REAL }, { "y", V::REAL } });
	add_constructor(V::RECT2, [](Variant &r, const Variant **p_args) { r = Rect2(ZV_ARG(0, Vector2), ZV_ARG(1, Vector2)); },
			{ { "position", V::VECTOR2 }, { "size", V::VECTOR2 } });
	add_constructor(V::RECT2, [](Variant &r, const Variant **p_args) { r = Rect2(ZV_ARG(0, real_t), ZV_ARG(1, real_t), ZV_ARG(2, real_t), ZV_ARG(3, real_t)); },
			{ { "x", V::REAL }, { "y", V::REAL }, { "width", V::REAL }, { "height", V::REAL } });
	add_constructor(V::TRANSFORM2D, [](Variant &r, const Variant **p_args) { r = Transform2D(ZV_ARG(0, real_t), ZV_ARG(1, Vector2)); },
			{ { "rotation", V::REAL }, { "position", V::VECTOR2 } });
	add_constructor(V::TRANSFORM2D, [](Variant &r, const Variant **p_args) { r = Transform2D(ZV_ARG(0, Vector2), ZV_ARG(1, Vector2), ZV_ARG(2, Vector2)); },
			{ { "x_axis", V::VECTOR2 }, { "y_axis", V::VECTOR2 }, { "origin", V::VECTOR2 } });
	add_constructor(V::VECTOR3, [](Variant &r, const Variant **p_args) { r = Vector3(ZV_ARG(0, real_t), ZV_ARG(1, real_t), ZV_ARG(2, real_t)); },
			{ { "x", V::REAL }, { "y", V::REAL }, { "z", V::REAL } });
	add_constructor(V::PLANE, [](Variant &r, const Variant **p_args) { r = Plane(ZV_ARG(0, real_t), ZV_ARG(1, real_t), ZV_ARG(2, real_t), ZV_ARG(3, real_t)); },
			{ { "a", V::REAL }, { "b", V::REAL }, { "c", V::REAL }, { "d", V::REAL } });
	add_constructor(V::PLANE, [](Variant &r, const Variant **p_args) { r = Plane(ZV_ARG(0, Vector3), ZV_ARG(1, Vector3), ZV_ARG(2, Vector3)); },
			{ { "v1", V::VECTOR3 }, { "v2", V::VECTOR3 }, { "v3", V::VECTOR3 } });
	add_constructor(V::PLANE, [](Variant &r, const Variant **p_args) { r = Plane(ZV_ARG(0, Vector3), ZV_ARG(1, real_t)); },
			{ { "normal", V::VECTOR3 }, { "d", V::REAL } });
	add_constructor(V::QUAT, [](Variant &r, const Variant **p_args) { r = Quat(ZV_ARG(0, real_t), ZV_ARG(1, real_t), ZV_ARG(2, real_t), ZV_ARG(3, real_t)); },
			{ { "x", V::REAL }, { "y", V::REAL }, { "z", V::REAL }, { "w", V::REAL } });
	add_constructor(V::QUAT, [](Variant &r, const Variant **p_args) { r = Quat(ZV_ARG(0, Vector3), ZV_ARG(1, real_t)); },
			{ { "axis", V::VECTOR3 }, { "angle", V::REAL } });
	// The only constructor here with a single argument. Variant::construct handles single
	// arguments by copying or converting first, so this one is reached only in strict mode and
	// only when can_convert refuses the argument.
	add_constructor(V::QUAT, [](Variant &r, const Variant **p_args) { r = Quat(ZV_ARG(0, Vector3)); },
			{ { "euler", V::VECTOR3 } });
	add_constructor(V::COLOR, [](Variant &r, const Variant **p_args) { r = Color(ZV_ARG(0, float), ZV_ARG(1, float), ZV_ARG(2, float), ZV_ARG(3, float)); },
			{ { "r", V::REAL }, { "g", V::REAL }, { "b", V::REAL }, { "a", V::REAL } });
	add_constructor(V::COLOR, [](Variant &r, const Variant **p_args) { r = Color(ZV_ARG(0, float), ZV_ARG(1, float), ZV_ARG(2, float)); },
			{ { "r", V::REAL }, { "g", V::REAL }, { "b", V::REAL } });
	add_constructor(V::AABB, [](Variant &r, const Variant **p_args) { r = ::AABB(ZV_ARG(0, Vector3), ZV_ARG(1, Vector3)); },
			{ { "position", V::VECTOR3 }, { "size", V::VECTOR3 } });
	add_constructor(V::BASIS, [](Variant &r, const Variant **p_args) { r = Basis::from_axes(ZV_ARG(0, Vector3), ZV_ARG(1, Vector3), ZV_ARG(2, Vector3)); },
			{ { "x_axis", V::VECTOR3 }, { "y_axis", V::VECTOR3 }, { "z_axis", V::VECTOR3 } });
	add_constructor(V::BASIS, [](Variant &r, const Variant **p_args) { r = Basis(ZV_ARG(0, Vector3), ZV_ARG(1, real_t)); },
			{ { "axis", V::VECTOR3 }, { "phi", V::REAL } });
	add_constructor(V::TRANSFORM, [](Variant &r, const Variant **p_args) { r = Transform(ZV_ARG(0, Vector3), ZV_ARG(1, Vector3), ZV_ARG(2, Vector3), ZV_ARG(3, Vector3)); },
			{ { "x_axis", V::VECTOR3 }, { "y_axis", V::VECTOR3 }, { "z_axis", V::VECTOR3 }, { "origin", V::VECTOR3 } });
	// Takes a BASIS rather than three axes, so with its 2 arguments it stays distinct from the
	// 4-argument form above.
	add_constructor(V::TRANSFORM, [](Variant &r, const Variant **p_args) { r = Transform(ZV_ARG(0, Basis), ZV_ARG(1, Vector3)); },
			{ { "basis", V::BASIS }, { "origin", V::VECTOR3 } });
}

#undef ZV_ARG

void register_constants() {
	using V = Variant;
	// A constant need not have the type it is listed under: these are axis numbers, not vectors.
	add_constant(V::VECTOR3, "AXIS_X", Vector3::AXIS_X);
	add_constant(V::VECTOR3, "AXIS_Y", Vector3::AXIS_Y);
	add_constant(V::VECTOR3, "AXIS_Z", Vector3::AXIS_Z);
	add_constant(V::VECTOR3, "ZERO", Vector3(0, 0, 0));
	add_constant(V::VECTOR3, "ONE", Vector3(1, 1, 1));
	add_constant(V::VECTOR3, "INF", Vector3(Math_INF, Math_INF, Math_INF));
	add_constant(V::VECTOR3, "LEFT", Vector3(-1, 0, 0));
	add_constant(V::VECTOR3, "RIGHT", Vector3(1, 0, 0));
	add_constant(V::VECTOR3, "UP", Vector3(0, 1, 0));
	add_constant(V::VECTOR3, "DOWN", Vector3(0, -1, 0));
	add_constant(V::VECTOR3, "FORWARD", Vector3(0, 0, -1));
	add_constant(V::VECTOR3, "BACK", Vector3(0, 0, 1));

	// The 2D y axis points down.
	add_constant(V::VECTOR2, "ZERO", Vector2(0, 0));
	add_constant(V::VECTOR2, "ONE", Vector2(1, 1));
	add_constant(V::VECTOR2, "INF", Vector2(Math_INF, Math_INF));
	add_constant(V::VECTOR2, "LEFT", Vector2(-1, 0));
	add_constant(V::VECTOR2, "RIGHT", Vector2(1, 0));
	add_constant(V::VECTOR2, "UP", Vector2(0, -1));
	add_constant(V::VECTOR2, "DOWN", Vector2(0, 1));

	add_constant(V::TRANSFORM2D, "IDENTITY", Transform2D());
	// Mirrors one axis and leaves the origin at zero: the point (3, 4) becomes (-3, 4) under
	// FLIP_X and (3, -4) under FLIP_Y.
	add_constant(V::TRANSFORM2D, "FLIP_X", Transform2D(-1, 0, 0, 1, 0, 0));
	add_constant(V::TRANSFORM2D, "FLIP_Y", Transform2D(1, 0, 0, -1, 0, 0));

	add_constant(V::TRANSFORM, "IDENTITY", Transform());
	// The same idea in 3D, with the sign change on the diagonal of the basis: (1, 2, 3) becomes
	// (-1, 2, 3). The origin is not given and keeps its default.
	add_constant(V::TRANSFORM, "FLIP_X", Transform(Basis(-1, 0, 0, 0, 1, 0, 0, 0, 1)));
	add_constant(V::TRANSFORM, "FLIP_Y", Transform(Basis(1, 0, 0, 0, -1, 0, 0, 0, 1)));
	add_constant(V::TRANSFORM, "FLIP_Z", Transform(Basis(1, 0, 0, 0, 1, 0, 0, 0, -1)));

	// The first three numbers are the normal and the last is the distance, so each plane passes
	// through the origin and its normal is the axis missing from its name: PLANE_XZ has the normal
	// (0, 1, 0).
	add_constant(V::PLANE, "PLANE_YZ", Plane(1, 0, 0, 0));
	add_constant(V::PLANE, "PLANE_XZ", Plane(0, 1, 0, 0));
	add_constant(V::PLANE, "PLANE_XY", Plane(0, 0, 1, 0));

	add_constant(V::QUAT, "IDENTITY", Quat());
}

// --- construction helpers ------------------------------------------------------------

Variant default_value(Variant::Type p_type) {
	switch (p_type) {
		case Variant::NIL:
			return Variant();
		case Variant::BOOL:
			return false;
		case Variant::INT:
			// The explicit width picks the integer constructor of Variant; a bare 0 could also be
			// taken for a null pointer.
			return int64_t(0);
		case Variant::REAL:
			return 0.0;
		case Variant::STRING:
			return String();
		case Variant::VECTOR2:
			return Vector2();
		case Variant::RECT2:
			return Rect2();
		case Variant::VECTOR3:
			return Vector3();
		case Variant::TRANSFORM2D:
			return Transform2D();
		case Variant::PLANE:
			return Plane();
		case Variant::QUAT:
			return Quat();
		case Variant::AABB:
			return ::AABB();
		case Variant::BASIS:
			return Basis();
		case Variant::TRANSFORM:
			return Transform();
		case Variant::COLOR:
			return Color();
		case Variant::NODE_PATH:
			return NodePath();
		case Variant::_RID:
			return RID();
		case Variant::OBJECT:
			// The cast selects the Variant constructor for objects; a bare nullptr has no object
			// type to choose it by.
			return Variant(static_cast<Object *>(nullptr));
		case Variant::DICTIONARY:
			return Dictionary();
		case Variant::ARRAY:
			return Array();
		case Variant::POOL_BYTE_ARRAY:
			return PoolByteArray();
		case Variant::POOL_INT_ARRAY:
			return PoolIntArray();
		case Variant::POOL_REAL_ARRAY:
			return PoolRealArray();
		case Variant::POOL_STRING_ARRAY:
			return PoolStringArray();
		case Variant::POOL_VECTOR2_ARRAY:
			return PoolVector2Array();
		case Variant::POOL_VECTOR3_ARRAY:
			return PoolVector3Array();
		case Variant::POOL_COLOR_ARRAY:
			return PoolColorArray();
		default:
			return Variant();
	}
}

// The one-argument conversion into p_type.
Variant convert(const Variant &p_value, Variant::Type p_type) {
	switch (p_type) {
		// Constructing NIL discards the argument: any value turns into null.
		case Variant::NIL:
			return Variant();
		case Variant::BOOL:
			return bool(p_value);
		case Variant::INT:
			return int64_t(p_value);
		case Variant::REAL:
			return double(p_value);
		case Variant::STRING:
			return p_value.operator String();
		case Variant::VECTOR2:
			return p_value.operator Vector2();
		case Variant::RECT2:
			return p_value.operator Rect2();
		case Variant::VECTOR3:
			return p_value.operator Vector3();
		case Variant::TRANSFORM2D:
			return p_value.operator Transform2D();
		case Variant::PLANE:
			return p_value.operator Plane();
		case Variant::QUAT:
			return p_value.operator Quat();
		case Variant::AABB:
			return p_value.operator ::AABB();
		case Variant::BASIS:
			return p_value.operator Basis();
		case Variant::TRANSFORM:
			return p_value.operator Transform();
		case Variant::COLOR:
			// A number is 0xRRGGBBAA, a string the HTML form.
			if (p_value.is_num()) {
				// Passing through int64_t keeps the low 32 bits of any integer, so a number stored
				// as negative still works: -1 becomes 0xFFFFFFFF, opaque white.
				return Color::hex(uint32_t(int64_t(p_value)));
			}
			return p_value.operator Color();
		case Variant::NODE_PATH:
			return p_value.operator NodePath();
		case Variant::_RID:
			return p_value.operator RID();
		case Variant::OBJECT:
			// Uses the Variant's conversion to Object * and wraps the pointer again; no object is
			// created or copied.
			return Variant(static_cast<Object *>(p_value));
		case Variant::DICTIONARY:
			return p_value.operator Dictionary();
		case Variant::ARRAY:
			return p_value.operator Array();
		case Variant::POOL_BYTE_ARRAY:
			return p_value.operator PoolVector<uint8_t>();
		case Variant::POOL_INT_ARRAY:
			return p_value.operator PoolVector<int>();
		case Variant::POOL_REAL_ARRAY:
			return p_value.operator PoolVector<real_t>();
		case Variant::POOL_STRING_ARRAY:
			return p_value.operator PoolVector<String>();
		case Variant::POOL_VECTOR2_ARRAY:
			return p_value.operator PoolVector<Vector2>();
		case Variant::POOL_VECTOR3_ARRAY:
			return p_value.operator PoolVector<Vector3>();
		case Variant::POOL_COLOR_ARRAY:
			return p_value.operator PoolVector<Color>();
		default:
			return Variant();
	}
}

} // namespace

// --- calls ----------------------------------------------------------------------------

void Variant::call_ptr(const StringName &p_method, const Variant **p_args, int p_argcount, Variant *r_ret, CallError &r_error) {
	r_error.error = CallError::CALL_OK;
	if (type == OBJECT) {
		// The object may be gone although the Variant still refers to it, so the pointer is
		// validated before use and a missing instance becomes an error instead of a call.
		Object *obj = get_validated_object();
		if (!obj) {
			r_error.error = CallError::CALL_INSTANCE_IS_NULL;
			return;
		}
		Variant ret = obj->call(p_method, p_args, p_argcount, r_error);
		// Unlike the built-in path below, this stores the result even if the object's call
		// reported an error in r_error.
		if (r_ret) {
			*r_ret = std::move(ret);
		}
		return;
	}

	const MethodEntry *m = find_method(type, p_method);
	if (!m) {
		r_error.error = CallError::CALL_INVALID_METHOD;
		return;
	}
	// A local result is needed because call_builtin clears its result before reading the value and
	// the arguments, so r_ret could not safely be one of them. On failure *r_ret keeps its old
	// content.
	Variant ret;
	VariantDispatch::call_builtin(m, *this, p_args, p_argcount, ret, r_error);
	if (r_ret && r_error.error == CallError::CALL_OK) {
		*r_ret = std::move(ret);
	}
}

// Returns null when a built-in call fails, which looks the same as a method that returned null;
// r_error is what tells them apart.
Variant Variant::call(const StringName &p_method, const Variant **p_args, int p_argcount, CallError &r_error) {
	Variant ret;
	call_ptr(p_method, p_args, p_argcount, &ret, r_error);
	return ret;
}

Variant Variant::call(const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3,
		const Variant &p_arg4, const Variant &p_arg5) {
	// The arguments end at the first NIL.
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	// A null in the middle cuts off what follows: arguments (1, null, 3) give a count of 1. To
	// pass null as an argument, use the version that takes an array and a count.
	int argc = 0;
	while (argc < 5 && argptr[argc]->type != NIL) {
		argc++;
	}
	// The error stays local, so the caller of this convenience form gets null on failure with no
	// reason attached.
	CallError error;
	return call(p_method, argptr, argc, error);
}

bool Variant::has_method(const StringName &p_method) const {
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		return obj && obj->has_method(p_method);
	}
	// Unlike the object branch, this depends on the type alone, so every value of one type gives
	// the same answer.
	return find_method(type, p_method) != nullptr;
}

// Lists the built-in methods of the value's type. No methods are registered under OBJECT, so for
// an object this adds nothing.
void Variant::get_method_list(List<MethodInfo> *p_list) const {
	ERR_FAIL_NULL(p_list);
	if (!tables) {
		return;
	}
	const HashMap<StringName, MethodEntry *> &methods = tables[type].methods;
	// next(nullptr) yields the first key and a null key ends the walk. The methods come out in the
	// map's order.
	for (const StringName *k = methods.next(nullptr); k; k = methods.next(k)) {
		const MethodEntry *m = methods.get(*k);
		MethodInfo mi{ String(*k) };
		// MethodInfo gets only a type here, so NIL covers both a method without a result and one
		// whose result type varies, such as xform.
		mi.return_val.type = m->has_return ? m->return_type : NIL;
		if (m->is_const) {
			mi.flags |= METHOD_FLAG_CONST;
		}
		// Relies on one name per argument, which the count check in args enforces during
		// registration.
		for (int i = 0; i < m->arg_types.size(); i++) {
			mi.arguments.push_back(PropertyInfo(m->arg_types[i], String(m->arg_names[i])));
		}
		mi.default_arguments = m->defaults;
		p_list->push_back(mi);
	}
}

// False means either a method that may change the value or an unknown method; use find_method or
// has_method where the difference matters.
bool Variant::is_method_const(Variant::Type p_type, const StringName &p_method) {
	const MethodEntry *m = find_method(p_type, p_method);
	return m && m->is_const;
}

// r_has_return is optional. Without it NIL is ambiguous: unknown method, no result, or a result of
// any type. With it, true together with NIL means a result of any type.
Variant::Type Variant::get_method_return_type(Variant::Type p_type, const StringName &p_method, bool *r_has_return) {
	const MethodEntry *m = find_method(p_type, p_method);
	if (r_has_return) {
		*r_has_return = m && m->has_return;
	}
	return m && m->has_return ? m->return_type : NIL;
}

// An empty list can mean a method without arguments or an unknown name; the two queries after this
// one share that ambiguity.
Vector<Variant::Type> Variant::get_method_argument_types(Variant::Type p_type, const StringName &p_method) {
	const MethodEntry *m = find_method(p_type, p_method);
	return m ? m->arg_types : Vector<Type>();
}

Vector<StringName> Variant::get_method_argument_names(Variant::Type p_type, const StringName &p_method) {
	const MethodEntry *m = find_method(p_type, p_method);
	return m ? m->arg_names : Vector<StringName>();
}

Vector<Variant> Variant::get_method_default_arguments(Variant::Type p_type, const StringName &p_method) {
	const MethodEntry *m = find_method(p_type, p_method);
	return m ? m->defaults : Vector<Variant>();
}

// --- resolved handles (VariantDispatch) ---------------------------------------------

const VariantBuiltInMethod *VariantDispatch::get_builtin_method(Variant::Type p_type, const StringName &p_name) {
	// The handle points to the table's own entry, so looking it up once and reusing it is fine
	// until unregister_variant_methods deletes it. The caller must not delete it.
	return find_method(p_type, p_name);
}

// The checked way to run a handle. It tests the value's type, the argument count and then each
// argument from left to right, stopping at the first failure with r_result left null.
void VariantDispatch::call_builtin(const VariantBuiltInMethod *p_method, Variant &p_self, const Variant **p_args, int p_argcount,
		Variant &r_result, Variant::CallError &r_error) {
	typedef Variant::CallError CE;
	r_error.error = CE::CALL_OK;
	// Done before p_self and the arguments are read, so r_result must be a separate Variant;
	// sharing one with p_self would turn the value into null before its type is compared.
	r_result = Variant();
	ERR_FAIL_NULL(p_method);
	const MethodEntry *m = p_method;
	if (p_self.get_type() != m->self_type) {
		r_error.error = CE::CALL_INVALID_METHOD; // not a method of this value
		return;
	}
	if (p_argcount > 0 && !p_args) {
		// A count without an array is reported as a fault of the first argument, because there is
		// nothing to examine.
		r_error.error = CE::CALL_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = m->arg_types.empty() ? Variant::NIL : m->arg_types[0];
		return;
	}
	const int total = m->arg_types.size();
	// The arguments without a default. Color's from_hsv has 4 arguments and 1 default, so 3 are
	// required.
	const int required = total - m->defaults.size();
	if (p_argcount > total) {
		r_error.error = CE::CALL_TOO_MANY_ARGUMENTS;
		// For both count errors, argument carries the expected number of arguments rather than an
		// index, and get_call_error_text prints it as such.
		r_error.argument = total;
		return;
	}
	if (p_argcount < required) {
		r_error.error = CE::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = required;
		return;
	}
	// Holds pointers only: given arguments and defaults are passed on without copying any Variant.
	const Variant *args[VariantBuiltInMethod::MAX_ARGS];
	for (int i = 0; i < p_argcount; i++) {
		const Variant *arg = p_args[i];
		const Variant::Type expected = m->arg_types[i];
		// The mask is an extra condition on top of can_convert. A mask of 0 means no restriction.
		// Otherwise the argument's own type must be listed, because a wrapper reads its payload
		// without converting it.
		const bool convertible = arg && Variant::can_convert(arg->get_type(), expected) &&
				(!m->accepts[i] || (m->accepts[i] & (1u << arg->get_type())));
		if (!convertible) {
			r_error.error = CE::CALL_INVALID_ARGUMENT;
			r_error.argument = i;
			r_error.expected = expected;
			// The guard matters twice: with a mask the declared type is NIL and would be useless
			// in a message, and __builtin_ctz is undefined for 0. It returns the lowest set bit,
			// so the accepted type with the smallest enum number is named.
			if (m->accepts[i]) {
				// The first accepted type names what is expected.
				r_error.expected = Variant::Type(__builtin_ctz(m->accepts[i]));
			}
			return;
		}
		args[i] = arg;
	}
	// Fills the gap from the end of the defaults: for split with 1 of 3 arguments given, required
	// is 1, so args[1] takes defaults[0] and args[2] takes defaults[1].
	for (int i = p_argcount; i < total; i++) {
		args[i] = &m->defaults[i - required];
	}
	m->invoke(p_self, args, r_result);
}

// The fast path for callers that have resolved types beforehand. p_args must hold a pointer for
// every argument, defaults included, with convertible and accepted types; nothing here counts,
// converts or fills in. p_method must not be null.
void VariantDispatch::call_builtin_validated(const VariantBuiltInMethod *p_method, Variant &p_self, const Variant **p_args, Variant &r_result) {
#ifdef DEBUG_ENABLED
	// Checked only in debug builds. In other builds a wrong type would have its payload read as
	// another class, so the caller has to guarantee the match.
	if (unlikely(p_self.get_type() != p_method->self_type)) {
		ERR_PRINT("A built-in method was called on a value of another type.");
		r_result = Variant();
		return;
	}
#endif
	p_method->invoke(p_self, p_args, r_result);
}

int VariantDispatch::get_builtin_argument_count(const VariantBuiltInMethod *p_method) {
	return p_method->arg_types.size();
}

// NIL is the answer for an argument of any type as well as for an index out of range, though the
// latter also raises an error.
Variant::Type VariantDispatch::get_builtin_argument_type(const VariantBuiltInMethod *p_method, int p_index) {
	ERR_FAIL_INDEX_V(p_index, p_method->arg_types.size(), Variant::NIL);
	return p_method->arg_types[p_index];
}

// Returns the entry's own list by reference, so a caller can keep pointers to the values for its
// calls until the methods are unregistered.
const Vector<Variant> &VariantDispatch::get_builtin_default_arguments(const VariantBuiltInMethod *p_method) {
	return p_method->defaults;
}

// Mirrors Variant::get_method_return_type for a handle already resolved; the handle itself is not
// checked for null.
Variant::Type VariantDispatch::get_builtin_return_type(const VariantBuiltInMethod *p_method, bool *r_has_return) {
	if (r_has_return) {
		*r_has_return = p_method->has_return;
	}
	return p_method->has_return ? p_method->return_type : Variant::NIL;
}

bool VariantDispatch::is_builtin_const(const VariantBuiltInMethod *p_method) {
	return p_method->is_const;
}

// --- construction ---------------------------------------------------------------------

Variant Variant::construct(const Variant::Type p_type, const Variant **p_args, int p_argcount, CallError &r_error, bool p_strict) {
	// Set to a failure first so that the early exits below report an error; it becomes CALL_OK
	// only once the type and the argument pointers have been checked.
	r_error.error = CallError::CALL_INVALID_METHOD;
	ERR_FAIL_INDEX_V(p_type, VARIANT_MAX, Variant());
	ERR_FAIL_COND_V(p_argcount < 0 || (p_argcount > 0 && !p_args), Variant());
	// All pointers are checked here, so the steps below can dereference any argument without a
	// test.
	for (int i = 0; i < p_argcount; i++) {
		ERR_FAIL_NULL_V(p_args[i], Variant());
	}

	r_error.error = CallError::CALL_OK;
	if (p_argcount == 0) {
		return default_value(p_type);
	}
	if (p_argcount == 1) {
		// Same type in and out is a plain copy, so no copy constructor has to be registered.
		if (p_args[0]->type == p_type) {
			return *p_args[0];
		}
		// Not strict, any single value converts, before the constructors are looked at
		// (so a loose Quat(Vector3) is the conversion's identity, not the Euler form).
		if (!p_strict || can_convert(p_args[0]->type, p_type)) {
			return convert(*p_args[0], p_type);
		}
	}

	// Remembers the failure of the first constructor with a fitting count, since that explains
	// more than a method not found error.
	bool count_matched = false;
	CallError mismatch;
	if (tables) {
		const Vector<Constructor> &ctors = tables[p_type].constructors;
		for (int c = 0; c < ctors.size(); c++) {
			const Constructor &ctor = ctors[c];
			if (ctor.arg_types.size() != p_argcount) {
				continue;
			}
			int bad = -1;
			// Stops at the first argument that does not convert, so bad is the lowest failing
			// index, or -1 when all fit.
			for (int i = 0; i < p_argcount && bad < 0; i++) {
				if (!can_convert(p_args[i]->type, ctor.arg_types[i])) {
					bad = i;
				}
			}
			if (bad < 0) {
				Variant ret;
				ctor.make(ret, p_args);
				return ret;
			}
			if (!count_matched) {
				count_matched = true;
				mismatch.error = CallError::CALL_INVALID_ARGUMENT;
				mismatch.argument = bad;
				mismatch.expected = ctor.arg_types[bad];
			}
		}
	}
	// Without any constructor of that count there is no argument to blame: Vector2 from 3 numbers
	// gives CALL_INVALID_METHOD, while 2 arguments of which one does not convert give
	// CALL_INVALID_ARGUMENT with its index.
	if (count_matched) {
		r_error = mismatch;
	} else {
		r_error.error = CallError::CALL_INVALID_METHOD;
	}
	return Variant();
}

// Adds two entries that are in no table, the empty form and the one-argument form, because
// construct handles them itself. They are listed even before registration.
void Variant::get_constructor_list(Variant::Type p_type, List<MethodInfo> *p_list) {
	ERR_FAIL_INDEX(p_type, VARIANT_MAX);
	ERR_FAIL_NULL(p_list);
	const String name = get_type_name(p_type);
	MethodInfo empty(name);
	empty.return_val.type = p_type;
	p_list->push_back(empty);
	MethodInfo copy(name);
	copy.return_val.type = p_type;
	copy.arguments.push_back(PropertyInfo(p_type, "from"));
	p_list->push_back(copy);
	if (!tables) {
		return;
	}
	const Vector<Constructor> &ctors = tables[p_type].constructors;
	for (int c = 0; c < ctors.size(); c++) {
		MethodInfo mi(name);
		mi.return_val.type = p_type;
		for (int i = 0; i < ctors[c].arg_types.size(); i++) {
			mi.arguments.push_back(PropertyInfo(ctors[c].arg_types[i], ctors[c].arg_names[i]));
		}
		p_list->push_back(mi);
	}
}

// --- constants ------------------------------------------------------------------------

void Variant::get_constants_for_type(Variant::Type p_type, List<StringName> *p_constants) {
	ERR_FAIL_INDEX(p_type, VARIANT_MAX);
	ERR_FAIL_NULL(p_constants);
	if (!tables) {
		return;
	}
	tables[p_type].constants.get_key_list(p_constants);
}

bool Variant::has_constant(Variant::Type p_type, const StringName &p_value) {
	ERR_FAIL_INDEX_V(p_type, VARIANT_MAX, false);
	return tables && tables[p_type].constants.has(p_value);
}

// Null can also be returned for a missing constant, so r_valid is the reliable sign of success. It
// is optional.
Variant Variant::get_constant_value(Variant::Type p_type, const StringName &p_value, bool *r_valid) {
	// Cleared before the checks, so it is false on every early return below.
	if (r_valid) {
		*r_valid = false;
	}
	ERR_FAIL_INDEX_V(p_type, VARIANT_MAX, Variant());
	if (!tables) {
		return Variant();
	}
	const Variant *v = tables[p_type].constants.getptr(p_value);
	if (!v) {
		return Variant();
	}
	if (r_valid) {
		*r_valid = true;
	}
	return *v;
}

// --- error text -----------------------------------------------------------------------

String Variant::get_call_error_text(Object *p_base, const StringName &p_method, const Variant **p_argptrs, int p_argcount, const Variant::CallError &ce) {
	String err_text;
	switch (ce.error) {
		case CallError::CALL_OK:
			err_text = "Call OK";
			break;
		case CallError::CALL_INVALID_METHOD:
			err_text = "Method not found.";
			break;
		case CallError::CALL_INVALID_ARGUMENT: {
			const int idx = ce.argument;
			String from;
			// Guards the index and the pointer, because the error may concern an argument that was
			// itself null or missing.
			if (p_argptrs && idx >= 0 && idx < p_argcount && p_argptrs[idx]) {
				from = " from " + get_type_name(p_argptrs[idx]->type) + " to ";
			} else {
				from = " from [missing argptr, type unknown] to ";
			}
			// The stored index starts at 0 and the message counts from 1, so argument 0 is shown
			// as argument 1.
			err_text = "Cannot convert argument " + itos(int64_t(idx) + 1) + from + get_type_name(ce.expected) + ".";
		} break;
		// One text serves both cases because argument already holds the relevant limit. split with
		// 4 arguments says it expected 3, the total; with none it says it expected 1, the required
		// count.
		case CallError::CALL_TOO_MANY_ARGUMENTS:
		case CallError::CALL_TOO_FEW_ARGUMENTS:
			err_text = "Method expected " + itos(ce.argument) + " arguments, but called with " + itos(p_argcount) + ".";
			break;
		case CallError::CALL_INSTANCE_IS_NULL:
			err_text = "Instance is null";
			break;
	}
	// Scripts are not attached to objects yet, so there is no script path to show.
	const String class_name = p_base ? p_base->get_class() : String("null instance");
	return "'" + class_name + "::" + String(p_method) + "': " + err_text;
}

// --- registration ---------------------------------------------------------------------

void register_variant_methods() {
	if (tables) {
		return;
	}
	// Has to come first, because the add functions index this array directly without testing it
	// for null. The calls that follow do not depend on each other's order except for how lists
	// come out.
	tables = new TypeTable[Variant::VARIANT_MAX];
	register_string_methods();
	register_vector_methods();
	register_math_methods();
	register_container_methods();
	register_pools();
	register_constructors();
	register_constants();
}

void unregister_variant_methods() {
	if (!tables) {
		return;
	}
	// The maps hold raw pointers, so the entries must be deleted before the array goes away.
	// Deleting what a value points to leaves the keys untouched, which keeps the walk with next
	// valid.
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		HashMap<StringName, MethodEntry *> &methods = tables[t].methods;
		for (const StringName *k = methods.next(nullptr); k; k = methods.next(k)) {
			delete methods.get(*k);
		}
	}
	delete[] tables;
	// Resets the registered flag: later lookups find nothing instead of reading freed memory, and
	// registration can run again.
	tables = nullptr;
}

void Variant::register_types() {
	// The method tables stand for the whole registration here: when they exist, the members are
	// not registered a second time either.
	if (tables) {
		return;
	}
	register_variant_methods();
	VariantInternal::register_members();
}

void Variant::unregister_types() {
	unregister_variant_methods();
	VariantInternal::unregister_members();
}
