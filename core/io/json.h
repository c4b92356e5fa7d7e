// JSON text to values and back. Every JSON number reads as a REAL; values that
// JSON cannot hold are printed as strings of their printed form.
// The reader recurses, so nesting is bounded.
#pragma once

#include "core/variant.h"

class JSON {
public:
	static constexpr int MAX_NESTING = Variant::MAX_RECURSION_DEPTH;

	// With a non-empty indent every element starts on a line of its own.
	static String print(const Variant &p_var, const String &p_indent = "", bool p_sort_keys = false);
	// Text after the first complete value is ignored. Lines count from 0.
	static Error parse(const String &p_json, Variant &r_ret, String &r_err_str, int &r_err_line);
};
