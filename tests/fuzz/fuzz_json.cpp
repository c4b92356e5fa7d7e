// Feeds arbitrary text to the JSON reader; whatever it reads must print (with
// and without indentation, sorted or not) and the print must read again.
#include "core/io/json.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Printing reals goes through a fixed six-decimal form, which has no text for
// the non-finite values: such a value cannot be expected to read back.
static bool has_non_finite(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::REAL:
			return !std::isfinite(double(p_value));
		case Variant::ARRAY: {
			Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				if (has_non_finite(a[i])) {
					return true;
				}
			}
			return false;
		}
		case Variant::DICTIONARY: {
			Dictionary d = p_value;
			for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
				if (has_non_finite(d[*k])) {
					return true;
				}
			}
			return false;
		}
		default:
			return false;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_quiet();
	if (size > 65536) {
		return 0;
	}
	String text;
	if (text.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		text = String(reinterpret_cast<const char *>(data), int(size));
	}
	Variant v;
	String err_text;
	int line = 0;
	if (JSON::parse(text, v, err_text, line) != OK) {
		if (err_text.empty() || line < 0) {
			__builtin_trap();
		}
		return 0;
	}
	bool finite = !has_non_finite(v);
	for (const char *indent : { "", "\t" }) {
		for (bool sort : { false, true }) {
			String printed = JSON::print(v, indent, sort);
			Variant back;
			if (JSON::parse(printed, back, err_text, line) != OK && finite) {
				__builtin_trap();
			}
		}
	}
	return 0;
}
