// Reading a Variant's payload inline as the C++ type its own type holds, for code
// that has already checked the type: the method binds' common call, where every
// argument arrives with its parameter's type, unboxes without a conversion call.
// Read-only and nothing else; writing payloads in place is variant_internal.h's.
//
//   VariantUnbox::holds<T>     true when T is the payload type of some Variant type
//   VariantUnbox::get<T>(v)    v's payload as T (v must be of that type)
#pragma once

#include "core/variant.h"

#include <type_traits>

struct VariantUnbox {
#define ZAVEL_VARIANT_UNBOX_HOLDS(m_name, m_text, m_storage, m_payload) || std::is_same_v<T, m_payload>
	template <class T>
	static constexpr bool holds = !std::is_same_v<T, VariantNilPayload> && (false ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_UNBOX_HOLDS));
#undef ZAVEL_VARIANT_UNBOX_HOLDS

	template <class T>
	static _FORCE_INLINE_ const T &get(const Variant &p_v) {
		static_assert(holds<T>, "not a payload type");
		if constexpr (std::is_same_v<T, Transform2D>) {
			return *p_v._data._transform2d;
		} else if constexpr (std::is_same_v<T, ::AABB>) {
			return *p_v._data._aabb;
		} else if constexpr (std::is_same_v<T, Basis>) {
			return *p_v._data._basis;
		} else if constexpr (std::is_same_v<T, Transform>) {
			return *p_v._data._transform;
		} else if constexpr (std::is_same_v<T, bool>) {
			return p_v._data._bool;
		} else if constexpr (std::is_same_v<T, int64_t>) {
			return p_v._data._int;
		} else if constexpr (std::is_same_v<T, double>) {
			return p_v._data._real;
		} else {
			static_assert(sizeof(T) <= sizeof(p_v._data._mem), "payload does not fit inline");
			return *reinterpret_cast<const T *>(p_v._data._mem);
		}
	}
};
