// Deep sameness of two values for round-trip tests: same types all the way
// down, NaN the same as NaN, dictionaries compared by content (Dictionary's own
// == compares handles) and, when asked, by key order too.
#pragma once

#include "core/variant.h"

#include <string>

inline bool variant_same(const Variant &p_a, const Variant &p_b, bool p_key_order = false) {
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	switch (p_a.get_type()) {
		case Variant::DICTIONARY: {
			const Dictionary a = p_a;
			const Dictionary b = p_b;
			if (a.size() != b.size()) {
				return false;
			}
			const Variant *kb = b.next(nullptr);
			for (const Variant *ka = a.next(nullptr); ka; ka = a.next(ka), kb = kb ? b.next(kb) : nullptr) {
				if (p_key_order && (!kb || !variant_same(*ka, *kb))) {
					return false;
				}
				const Variant *vb = b.getptr(*ka);
				if (!vb || !variant_same(a[*ka], *vb, p_key_order)) {
					return false;
				}
			}
			return true;
		}
		case Variant::ARRAY: {
			const Array a = p_a;
			const Array b = p_b;
			if (a.size() != b.size()) {
				return false;
			}
			for (int i = 0; i < a.size(); i++) {
				if (!variant_same(a[i], b[i], p_key_order)) {
					return false;
				}
			}
			return true;
		}
		default:
			return p_a.hash_compare(p_b);
	}
}

// Printable form for failure messages.
inline std::string variant_text(const Variant &p_value) {
	return (Variant::get_type_name(p_value.get_type()) + ": " + p_value.get_construct_string()).utf8().get_data();
}
