// Direct access to a Variant's payload, for code that has checked (or knows) a
// value's type and reads or writes it in place: the operator, member and method
// tables, and outside core the script VM with the handles of variant_dispatch.h.
// Nothing here checks a type: payload<T>() of a value of another type reads
// garbage. It exposes the layout, so only .cpp files of hot code include it.
//
//   payload<T>(v)        the value as T, by reference (bool, int64_t, double, String,
//                        Vector2, ... Transform; boxed types through their block)
//   number(v) integer(v) an INT or REAL as double / int64_t
//   set_nil/bool/int/real(v, x)
//                        make v that value; when v already holds a plain value
//                        this is one tag store and one payload store
//   set_small<T>(v, type, x)
//                        the same for the small math types (Vector2 ... Color, RID)
#pragma once

#include "core/math/math_funcs.h"
#include "core/variant.h"
#include "core/variant_unbox.h"

#include <new>
#include <type_traits>

class VariantInternal {
	// A plain payload has no destructor: a result may simply overwrite it.
	static _FORCE_INLINE_ bool is_plain(const Variant &p_v) {
		return p_v._is_plain();
	}
	static _FORCE_INLINE_ void release(Variant &r_v) {
		if (!is_plain(r_v)) {
			r_v.clear();
		}
	}

	// Out of line, so the common case of overwriting a plain value needs no stack frame.
	__attribute__((noinline)) static void set_int_slow(Variant &r_v, int64_t p_value) {
		r_v.clear();
		r_v._set_head(Variant::INT);
		r_v._data._int = p_value;
	}
	__attribute__((noinline)) static void set_real_slow(Variant &r_v, double p_value) {
		r_v.clear();
		r_v._set_head(Variant::REAL);
		r_v._data._real = p_value;
	}
	__attribute__((noinline)) static void set_bool_slow(Variant &r_v, bool p_value) {
		r_v.clear();
		r_v._set_head(Variant::BOOL);
		r_v._data._int = p_value; // the whole word, read back as _bool
	}

public:
	template <class T>
	static _FORCE_INLINE_ T &payload(Variant &p_v) {
		return const_cast<T &>(VariantUnbox::get<T>(p_v));
	}

	template <class T>
	static _FORCE_INLINE_ const T &payload(const Variant &p_v) {
		return VariantUnbox::get<T>(p_v);
	}

	// INT or REAL as a double; callers check the type.
	static _FORCE_INLINE_ double number(const Variant &p_v) {
		return p_v.type == Variant::INT ? double(p_v._data._int) : p_v._data._real;
	}

	// INT, or REAL truncated toward zero (saturating, NaN as 0); callers check the type.
	static _FORCE_INLINE_ int64_t integer(const Variant &p_v) {
		return p_v.type == Variant::INT ? p_v._data._int : Math::safe_ftoi64(p_v._data._real);
	}

	static _FORCE_INLINE_ void set_nil(Variant &r_v) {
		release(r_v);
		r_v._set_head(Variant::NIL);
	}
	static _FORCE_INLINE_ void set_bool(Variant &r_v, bool p_value) {
		if (unlikely(!is_plain(r_v))) {
			set_bool_slow(r_v, p_value);
			return;
		}
		r_v._set_head(Variant::BOOL);
		r_v._data._int = p_value; // the whole word, read back as _bool
	}
	static _FORCE_INLINE_ void set_int(Variant &r_v, int64_t p_value) {
		if (unlikely(!is_plain(r_v))) {
			set_int_slow(r_v, p_value);
			return;
		}
		r_v._set_head(Variant::INT);
		r_v._data._int = p_value;
	}
	static _FORCE_INLINE_ void set_real(Variant &r_v, double p_value) {
		if (unlikely(!is_plain(r_v))) {
			set_real_slow(r_v, p_value);
			return;
		}
		r_v._set_head(Variant::REAL);
		r_v._data._real = p_value;
	}
	// The member tables behind named access (and VariantDispatch's member handles);
	// built by Variant::register_types (or on first use before it, which only
	// start-up code and tests do) and freed with the method tables.
	static void register_members();
	static void unregister_members();

	// An object value that holds no count, even of a Reference: for a script frame
	// running on a Reference that nobody holds yet, whose creator takes the first count.
	static void set_object_unheld(Variant &r_v, Object *p_object) {
		r_v = Variant();
		r_v._set_object(p_object, false);
	}

	// The small math types; the value is taken by copy, so it may come from r_v itself.
	template <class T>
	static _FORCE_INLINE_ void set_small(Variant &r_v, Variant::Type p_type, T p_value) {
		static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 16, "not an inline payload");
		release(r_v);
		r_v._set_head(p_type);
		new (r_v._data._mem) T(p_value);
	}
};
