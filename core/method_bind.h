// MethodBind: one native method reachable by name. `call` takes Variants,
// checks their count and types as built-in calls do, and converts each to the
// parameter type; `ptrcall` takes raw typed pointers for callers that already
// know the types, unchecked. A bind never changes after registration, so a
// caller may keep a `const MethodBind *` and call through it. One small
// template, instantiated once per signature, does the unpacking; only
// registering .cpp files include this.
//
// Raw-pointer convention of ptrcall: bool as bool; every other integer type and
// every enum as int64_t; float and double as double; Object-derived pointers as
// Object *; Ref<T> and RefPtr as RefPtr; every other type (String, Vector2,
// Array, Variant, ...) as itself.
#pragma once

#include "core/object.h"
#include "core/reference.h"
#include "core/variant_unbox.h"

#include <type_traits>
#include <utility>

// The Variant type a parameter or return type travels as.
template <class T>
struct VariantTypeOf {
	static constexpr Variant::Type value = Variant::VARIANT_MAX; // unsupported
};

#define ZAVEL_VARIANT_TYPE_OF(m_type, m_variant_type)                \
	template <>                                                      \
	struct VariantTypeOf<m_type> {                                   \
		static constexpr Variant::Type value = Variant::m_variant_type; \
	};

ZAVEL_VARIANT_TYPE_OF(Variant, NIL)
ZAVEL_VARIANT_TYPE_OF(String, STRING)
ZAVEL_VARIANT_TYPE_OF(StringName, STRING)
ZAVEL_VARIANT_TYPE_OF(Vector2, VECTOR2)
ZAVEL_VARIANT_TYPE_OF(Rect2, RECT2)
ZAVEL_VARIANT_TYPE_OF(Vector3, VECTOR3)
ZAVEL_VARIANT_TYPE_OF(Transform2D, TRANSFORM2D)
ZAVEL_VARIANT_TYPE_OF(Plane, PLANE)
ZAVEL_VARIANT_TYPE_OF(Quat, QUAT)
ZAVEL_VARIANT_TYPE_OF(AABB, AABB)
ZAVEL_VARIANT_TYPE_OF(Basis, BASIS)
ZAVEL_VARIANT_TYPE_OF(Transform, TRANSFORM)
ZAVEL_VARIANT_TYPE_OF(Color, COLOR)
ZAVEL_VARIANT_TYPE_OF(NodePath, NODE_PATH)
ZAVEL_VARIANT_TYPE_OF(RID, _RID)
ZAVEL_VARIANT_TYPE_OF(RefPtr, OBJECT)
ZAVEL_VARIANT_TYPE_OF(Dictionary, DICTIONARY)
ZAVEL_VARIANT_TYPE_OF(Array, ARRAY)
ZAVEL_VARIANT_TYPE_OF(Vector<Variant>, ARRAY)
ZAVEL_VARIANT_TYPE_OF(PoolByteArray, POOL_BYTE_ARRAY)
ZAVEL_VARIANT_TYPE_OF(PoolIntArray, POOL_INT_ARRAY)
ZAVEL_VARIANT_TYPE_OF(PoolRealArray, POOL_REAL_ARRAY)
ZAVEL_VARIANT_TYPE_OF(PoolStringArray, POOL_STRING_ARRAY)
ZAVEL_VARIANT_TYPE_OF(PoolVector2Array, POOL_VECTOR2_ARRAY)
ZAVEL_VARIANT_TYPE_OF(PoolVector3Array, POOL_VECTOR3_ARRAY)
ZAVEL_VARIANT_TYPE_OF(PoolColorArray, POOL_COLOR_ARRAY)
#undef ZAVEL_VARIANT_TYPE_OF

// How one parameter or return type moves between Variant, raw pointer and C++.
// from_exact is from_variant for a value already of type TYPE: the payload read
// inline where the type holds one, the same value the conversion gives.
template <class T, class = void>
struct BindArg {
	static_assert(VariantTypeOf<T>::value != Variant::VARIANT_MAX, "this type cannot be a bound parameter or return type");
	static constexpr Variant::Type TYPE = VariantTypeOf<T>::value;
	static T from_variant(const Variant &p_value) { return p_value.operator T(); }
	static T from_exact(const Variant &p_value) {
		if constexpr (VariantUnbox::holds<T>) {
			return VariantUnbox::get<T>(p_value);
		} else {
			return from_variant(p_value); // StringName, Vector<Variant>, RefPtr: made from the payload
		}
	}
	static Variant to_variant(const T &p_value) { return Variant(p_value); }
	static const T &from_ptr(const void *p_ptr) { return *static_cast<const T *>(p_ptr); }
	static void to_ptr(const T &p_value, void *p_ptr) { *static_cast<T *>(p_ptr) = p_value; }
};

template <>
struct BindArg<Variant> {
	static constexpr Variant::Type TYPE = Variant::NIL;
	static const Variant &from_variant(const Variant &p_value) { return p_value; }
	static const Variant &from_exact(const Variant &p_value) { return p_value; }
	static Variant to_variant(const Variant &p_value) { return p_value; }
	static const Variant &from_ptr(const void *p_ptr) { return *static_cast<const Variant *>(p_ptr); }
	static void to_ptr(const Variant &p_value, void *p_ptr) { *static_cast<Variant *>(p_ptr) = p_value; }
};

template <>
struct BindArg<bool> {
	static constexpr Variant::Type TYPE = Variant::BOOL;
	static bool from_variant(const Variant &p_value) { return p_value.operator bool(); }
	static bool from_exact(const Variant &p_value) { return VariantUnbox::get<bool>(p_value); }
	static Variant to_variant(bool p_value) { return Variant(p_value); }
	static bool from_ptr(const void *p_ptr) { return *static_cast<const bool *>(p_ptr); }
	static void to_ptr(bool p_value, void *p_ptr) { *static_cast<bool *>(p_ptr) = p_value; }
};

// Only an enum with a fixed underlying type ("enum Mode : int") can hold every
// integer a caller may pass; for any other the out-of-range value would be
// undefined behaviour, so such enums cannot be parameters.
template <class T>
constexpr bool zavel_enum_is_fixed = requires { T{ std::underlying_type_t<T>{} }; };

template <class T>
struct BindArg<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
	static constexpr Variant::Type TYPE = Variant::INT;
	static T from_variant(const Variant &p_value) {
		if constexpr (std::is_enum_v<T>) {
			static_assert(zavel_enum_is_fixed<T>, "an enum parameter needs a fixed underlying type: enum Name : int { ... }");
			return T(std::underlying_type_t<T>(p_value.operator int64_t()));
		} else {
			return T(p_value.operator int64_t());
		}
	}
	static T from_exact(const Variant &p_value) {
		if constexpr (std::is_enum_v<T>) {
			return T(std::underlying_type_t<T>(VariantUnbox::get<int64_t>(p_value)));
		} else {
			return T(VariantUnbox::get<int64_t>(p_value));
		}
	}
	static Variant to_variant(T p_value) {
		if constexpr (std::is_enum_v<T>) {
			return Variant(int64_t(p_value));
		} else {
			return Variant(p_value);
		}
	}
	static T from_ptr(const void *p_ptr) {
		if constexpr (std::is_enum_v<T>) {
			static_assert(zavel_enum_is_fixed<T>, "an enum parameter needs a fixed underlying type: enum Name : int { ... }");
			return T(std::underlying_type_t<T>(*static_cast<const int64_t *>(p_ptr)));
		} else {
			return T(*static_cast<const int64_t *>(p_ptr));
		}
	}
	static void to_ptr(T p_value, void *p_ptr) { *static_cast<int64_t *>(p_ptr) = int64_t(p_value); }
};

template <class T>
struct BindArg<T, std::enable_if_t<std::is_floating_point_v<T>>> {
	static constexpr Variant::Type TYPE = Variant::REAL;
	static T from_variant(const Variant &p_value) { return T(p_value.operator double()); }
	static T from_exact(const Variant &p_value) { return T(VariantUnbox::get<double>(p_value)); }
	static Variant to_variant(T p_value) { return Variant(double(p_value)); }
	static T from_ptr(const void *p_ptr) { return T(*static_cast<const double *>(p_ptr)); }
	static void to_ptr(T p_value, void *p_ptr) { *static_cast<double *>(p_ptr) = double(p_value); }
};

// Object pointers: a Variant's object is validated through ObjectDB, so a freed
// object arrives as null, never as a dangling pointer. A returned pointer is
// checked the same way before it becomes a value: a native getter may hand back
// a stored pointer whose object is gone, and making a value reads the object.
template <class T>
struct BindArg<T *, std::enable_if_t<std::is_base_of_v<Object, std::remove_const_t<T>>>> {
	typedef std::remove_const_t<T> Base;
	static constexpr Variant::Type TYPE = Variant::OBJECT;
	static Object *_live(T *p_value) {
		Object *obj = const_cast<Base *>(p_value);
		return (obj && ObjectDB::instance_validate(obj)) ? obj : nullptr;
	}
	static T *from_variant(const Variant &p_value) { return Object::cast_to<Base>(p_value.get_validated_object()); }
	static T *from_exact(const Variant &p_value) { return from_variant(p_value); }
	static Variant to_variant(T *p_value) { return Variant(static_cast<const Object *>(_live(p_value))); }
	static T *from_ptr(const void *p_ptr) { return Object::cast_to<Base>(*static_cast<Object *const *>(p_ptr)); }
	static void to_ptr(T *p_value, void *p_ptr) { *static_cast<Object **>(p_ptr) = _live(p_value); }
};

template <class T>
struct BindArg<Ref<T>> {
	static constexpr Variant::Type TYPE = Variant::OBJECT;
	static Ref<T> from_variant(const Variant &p_value) { return Ref<T>(p_value); }
	static Ref<T> from_exact(const Variant &p_value) { return Ref<T>(p_value); }
	static Variant to_variant(const Ref<T> &p_value) { return Variant(p_value); }
	static Ref<T> from_ptr(const void *p_ptr) { return Ref<T>(*static_cast<const RefPtr *>(p_ptr)); }
	static void to_ptr(const Ref<T> &p_value, void *p_ptr) { *static_cast<RefPtr *>(p_ptr) = p_value.get_ref_ptr(); }
};

template <class T>
using BindArgOf = BindArg<std::remove_cv_t<std::remove_reference_t<T>>>;

// A method's name and argument names, as D_METHOD("set_speed", "speed") gives them.
struct MethodDefinition {
	StringName name;
	Vector<StringName> args;
	MethodDefinition() = default;
	MethodDefinition(const char *p_name) :
			name(p_name) {}
	MethodDefinition(const StringName &p_name) :
			name(p_name) {}
};

template <class... Args>
MethodDefinition D_METHOD(const char *p_name, const Args &...p_args) {
	MethodDefinition md(p_name);
	(md.args.push_back(StringName(p_args)), ...);
	return md;
}

// Default argument values read in declaration order: DEFVAL(1.0).
#define DEFVAL(m_defval) (m_defval)

class MethodBind {
	int method_id;
	uint32_t hint_flags = METHOD_FLAGS_DEFAULT;
	StringName name;
	StringName instance_class;
	Vector<Variant> default_arguments; // last parameter first
	Vector<StringName> arg_names;

protected:
	int argument_count = 0;
	int required_argument_count = 0; // parameters without a default
	// [0] the return type, then one per parameter.
	const Variant::Type *argument_types = nullptr;
	bool _const = false;
	bool _returns = false;
	bool _vararg = false;

	void set_instance_class(const StringName &p_class) { instance_class = p_class; }

	// True when call() may go on: the count fits the parameters and their
	// defaults, and every argument converts to its parameter's type. Otherwise
	// r_error says what is wrong, as built-in calls report it.
	bool _check_arguments(const Variant **p_args, int p_arg_count, Variant::CallError &r_error) const;

public:
	const StringName &get_name() const { return name; }
	void set_name(const StringName &p_name) { name = p_name; }
	const StringName &get_instance_class() const { return instance_class; }
	int get_method_id() const { return method_id; }

	int get_argument_count() const { return argument_count; }
	// -1 for the return value.
	Variant::Type get_argument_type(int p_argument) const;
	PropertyInfo get_argument_info(int p_argument) const;
	PropertyInfo get_return_info() const { return get_argument_info(-1); }
	void set_argument_names(const Vector<StringName> &p_names) { arg_names = p_names; }
	Vector<StringName> get_argument_names() const { return arg_names; }

	// Stored last parameter first; see get_default_argument.
	void set_default_arguments(const Vector<Variant> &p_defargs) {
		default_arguments = p_defargs;
		required_argument_count = argument_count - p_defargs.size();
	}
	const Vector<Variant> &get_default_arguments() const { return default_arguments; }
	int get_default_argument_count() const { return default_arguments.size(); }
	bool has_default_argument(int p_arg) const;
	// The default of parameter p_arg, or NIL when it has none.
	Variant get_default_argument(int p_arg) const;

	uint32_t get_hint_flags() const { return hint_flags | (_const ? METHOD_FLAG_CONST : 0); }
	void set_hint_flags(uint32_t p_hint) { hint_flags = p_hint; }
	bool is_const() const { return _const; }
	bool has_return() const { return _returns; }
	bool is_vararg() const { return _vararg; }

	MethodInfo get_method_info() const;

	// Missing trailing arguments take their defaults. Too many or too few
	// arguments, or one that does not convert to its parameter's type, fail with
	// r_error set and call nothing.
	virtual Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Variant::CallError &r_error) const = 0;
	// Every argument present, each pointing at a value of the raw type above;
	// nothing is checked. Both entries expect an object of the bind's class, as
	// Object::call passes.
	virtual void ptrcall(Object *p_object, const void **p_args, void *r_ret) const = 0;

	MethodBind();
	virtual ~MethodBind() {}
};

template <class T, bool CONST, class R, class... Args>
class MethodBindT : public MethodBind {
	typedef std::conditional_t<CONST, R (T::*)(Args...) const, R (T::*)(Args...)> Method;
	Method method;

	static constexpr Variant::Type types[] = {
		std::is_void_v<R> ? Variant::NIL : BindArgOf<std::conditional_t<std::is_void_v<R>, Variant, R>>::TYPE,
		BindArgOf<Args>::TYPE...
	};

	// A missing argument takes its registered default, else its type's default
	// (an empty String, not the text of a NIL). A default Array or Dictionary is
	// copied: the containers are shared, and a method that fills the one it was
	// given must not change the default of every later call.
	template <class A, size_t I>
	auto _arg(const Variant **p_args, int p_arg_count) const {
		typedef std::decay_t<decltype(BindArgOf<A>::from_variant(std::declval<const Variant &>()))> Value;
		if (int(I) < p_arg_count) {
			return Value(BindArgOf<A>::from_variant(*p_args[I]));
		}
		if (has_default_argument(int(I))) {
			if constexpr (std::is_same_v<Value, Array> || std::is_same_v<Value, Dictionary>) {
				return Value(BindArgOf<A>::from_variant(get_default_argument(int(I)))).duplicate();
			} else {
				return Value(BindArgOf<A>::from_variant(get_default_argument(int(I))));
			}
		}
		return Value();
	}

	template <size_t... I>
	Variant _call(T *p_instance, const Variant **p_args, int p_arg_count, std::index_sequence<I...>) const {
		if constexpr (std::is_void_v<R>) {
			(p_instance->*method)(_arg<Args, I>(p_args, p_arg_count)...);
			return Variant();
		} else {
			return BindArgOf<R>::to_variant((p_instance->*method)(_arg<Args, I>(p_args, p_arg_count)...));
		}
	}

	template <size_t... I>
	void _ptrcall(T *p_instance, const void **p_args, void *r_ret, std::index_sequence<I...>) const {
		if constexpr (std::is_void_v<R>) {
			(p_instance->*method)(BindArgOf<Args>::from_ptr(p_args[I])...);
		} else {
			BindArgOf<R>::to_ptr((p_instance->*method)(BindArgOf<Args>::from_ptr(p_args[I])...), r_ret);
		}
	}

	// The common call: every argument given, each already of its parameter's
	// type (or the parameter takes any Variant). The types are constants here.
	template <size_t... I>
	static _FORCE_INLINE_ bool _exact(const Variant **p_args, std::index_sequence<I...>) {
		return ((p_args[I] && (types[I + 1] == Variant::NIL || p_args[I]->get_type() == types[I + 1])) && ...);
	}

	// Its arguments need no conversion and no defaults: each payload is read inline.
	template <size_t... I>
	_FORCE_INLINE_ Variant _call_exact(T *p_instance, const Variant **p_args, std::index_sequence<I...>) const {
		if constexpr (std::is_void_v<R>) {
			(p_instance->*method)(BindArgOf<Args>::from_exact(*p_args[I])...);
			return Variant();
		} else {
			return BindArgOf<R>::to_variant((p_instance->*method)(BindArgOf<Args>::from_exact(*p_args[I])...));
		}
	}

	// Every other call: no object, a missing argument (a default fills it), one
	// to convert, or one that fails the checks. Kept apart so the common call
	// stays a few instructions.
	__attribute__((noinline)) Variant _call_checked(Object *p_object, const Variant **p_args, int p_arg_count, Variant::CallError &r_error) const {
		if (unlikely(!p_object)) {
			r_error.error = Variant::CallError::CALL_INSTANCE_IS_NULL;
			return Variant();
		}
		if (!_check_arguments(p_args, p_arg_count, r_error)) {
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_OK;
		return _call(static_cast<T *>(p_object), p_args, p_arg_count, std::index_sequence_for<Args...>());
	}

public:
	Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Variant::CallError &r_error) const override {
		if (likely(p_object && p_arg_count == int(sizeof...(Args)) && _exact(p_args, std::index_sequence_for<Args...>()))) {
			r_error.error = Variant::CallError::CALL_OK;
			return _call_exact(static_cast<T *>(p_object), p_args, std::index_sequence_for<Args...>());
		}
		return _call_checked(p_object, p_args, p_arg_count, r_error);
	}

	void ptrcall(Object *p_object, const void **p_args, void *r_ret) const override {
		if (unlikely(!p_object)) {
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter ' p_object ' is null.");
			return;
		}
		_ptrcall(static_cast<T *>(p_object), p_args, r_ret, std::index_sequence_for<Args...>());
	}

	explicit MethodBindT(Method p_method) :
			method(p_method) {
		argument_count = int(sizeof...(Args));
		required_argument_count = argument_count;
		argument_types = types;
		_const = CONST;
		_returns = !std::is_void_v<R>;
		set_instance_class(T::get_class_static_name());
	}
};

template <class T, class R, class... Args>
MethodBind *create_method_bind(R (T::*p_method)(Args...)) {
	typedef MethodBindT<T, false, R, Args...> Bind;
	return memnew(Bind(p_method));
}

template <class T, class R, class... Args>
MethodBind *create_method_bind(R (T::*p_method)(Args...) const) {
	typedef MethodBindT<T, true, R, Args...> Bind;
	return memnew(Bind(p_method));
}

// A method that takes its arguments as given: the native function checks them
// and reports through the CallError itself.
template <class T>
class MethodBindVarArg : public MethodBind {
public:
	typedef Variant (T::*NativeCall)(const Variant **, int, Variant::CallError &);

private:
	NativeCall call_method;
	Vector<Variant::Type> types; // [0] the return type, then the declared parameters

public:
	Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Variant::CallError &r_error) const override {
		if (unlikely(!p_object)) {
			r_error.error = Variant::CallError::CALL_INSTANCE_IS_NULL;
			return Variant();
		}
		return (static_cast<T *>(p_object)->*call_method)(p_args, p_arg_count, r_error);
	}

	// There is no argument count to hand over: refused.
	void ptrcall(Object *p_object, const void **p_args, void *r_ret) const override {
		ERR_EXPLAIN("Variable-argument methods take no raw-pointer calls: use call()");
		ERR_FAIL();
	}

	MethodBindVarArg(NativeCall p_method, const MethodInfo &p_info) :
			call_method(p_method) {
		types.push_back(p_info.return_val.type);
		Vector<StringName> names;
		for (const PropertyInfo &arg : p_info.arguments) {
			types.push_back(arg.type);
			names.push_back(arg.name);
		}
		argument_count = p_info.arguments.size();
		argument_types = types.ptr();
		set_argument_names(names);
		_returns = true;
		_vararg = true;
		set_instance_class(T::get_class_static_name());
	}
};

template <class T>
MethodBind *create_vararg_method_bind(Variant (T::*p_method)(const Variant **, int, Variant::CallError &), const MethodInfo &p_info) {
	return memnew(MethodBindVarArg<T>(p_method, p_info));
}
