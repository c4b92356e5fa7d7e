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
			if (p_key_order) {
				const Variant *kb = b.next(nullptr);
				for (const Variant *ka = a.next(nullptr); ka; ka = a.next(ka), kb = b.next(kb)) {
					if (!variant_same(*ka, *kb, true) || !variant_same(a[*ka], b[*kb], true)) {
						return false;
					}
				}
				return true;
			}
			for (const Variant *ka = a.next(nullptr); ka; ka = a.next(ka)) {
				const Variant *vb = b.getptr(*ka);
				if (!vb) {
					// Container keys are found by identity: look for an equal one.
					for (const Variant *kb = b.next(nullptr); kb && !vb; kb = b.next(kb)) {
						if (variant_same(*ka, *kb)) {
							vb = b.getptr(*kb);
						}
					}
				}
				if (!vb || !variant_same(a[*ka], *vb)) {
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

// True when some dictionary inside the value has a key holding a dictionary:
// such keys are told apart by identity, so two readings of the same text can
// pair equal-looking keys with different values and no deep comparison can
// match them up reliably.
inline bool variant_has_identity_keys(const Variant &p_value, bool p_in_key = false) {
	switch (p_value.get_type()) {
		case Variant::DICTIONARY: {
			if (p_in_key) {
				return true;
			}
			const Dictionary d = p_value;
			for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
				if (variant_has_identity_keys(*k, true) || variant_has_identity_keys(d[*k], false)) {
					return true;
				}
			}
			return false;
		}
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				if (variant_has_identity_keys(a[i], p_in_key)) {
					return true;
				}
			}
			return false;
		}
		default:
			return false;
	}
}

// True when the value holds an object anywhere: objects compare by identity, so
// a decoded copy is never the same value.
inline bool variant_has_object(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::OBJECT:
			return true;
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				if (variant_has_object(a[i])) {
					return true;
				}
			}
			return false;
		}
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
				if (variant_has_object(*k) || variant_has_object(d[*k])) {
					return true;
				}
			}
			return false;
		}
		default:
			return false;
	}
}
