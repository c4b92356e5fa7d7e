// _Marshalls: base64 forms of values, bytes and text for scripts ("Marshalls").
// Decoding accepts only the standard alphabet with "=" padding; anything else
// decodes to nothing.
#pragma once

#include "core/reference.h"

class _Marshalls : public Reference {
	ZCLASS(_Marshalls, Reference);

	static _Marshalls *singleton;

protected:
	static void _bind_methods();

public:
	static _Marshalls *get_singleton() { return singleton; }

	// The value's binary form, objects in full.
	String variant_to_base64(const Variant &p_var);
	Variant base64_to_variant(const String &p_str, bool p_allow_objects = false);
	String raw_to_base64(const PoolByteArray &p_arr);
	PoolByteArray base64_to_raw(const String &p_str);
	String utf8_to_base64(const String &p_str);
	// Up to the first zero byte.
	String base64_to_utf8(const String &p_str);

	_Marshalls();
	~_Marshalls() override;
};
