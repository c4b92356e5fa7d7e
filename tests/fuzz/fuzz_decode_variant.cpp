// Feeds arbitrary bytes to decode_variant, with objects refused or allowed by
// the first byte. Whatever decodes (objects aside: they compare by identity and
// need permission) must encode and decode again to the same value, and that
// second encoding must be stable byte for byte.
#include "core/io/marshalls.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/variant_same.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

static std::vector<uint8_t> encoded(const Variant &p_value) {
	int len = 0;
	if (encode_variant(p_value, nullptr, len) != OK) {
		__builtin_trap();
	}
	std::vector<uint8_t> bytes(static_cast<size_t>(len));
	int written = 0;
	if (encode_variant(p_value, bytes.data(), written) != OK || written != len) {
		__builtin_trap();
	}
	return bytes;
}

// Objects that are not References belong to whoever decoded them.
static void free_plain_objects(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::OBJECT: {
			Object *obj = p_value.get_validated_object();
			if (obj && !p_value.is_ref()) {
				memdelete(obj);
			}
		} break;
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				free_plain_objects(a[i]);
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
				free_plain_objects(*k);
				free_plain_objects(d[*k]);
			}
		} break;
		default:
			break;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types();
	if (size < 1) {
		return 0;
	}
	bool allow_objects = data[0] & 1;
	Variant v;
	int used = 0;
	if (decode_variant(v, data + 1, int(size - 1), &used, allow_objects) != OK) {
		return 0;
	}
	if (used < 4 || used > int(size - 1) || used % 4) {
		__builtin_trap();
	}
	if (variant_has_object(v)) {
		// Objects compare by identity and need permission to decode: checked for safety only.
		(void)encoded(v);
		free_plain_objects(v);
		return 0;
	}
	std::vector<uint8_t> first = encoded(v);
	Variant back;
	int used_back = 0;
	if (decode_variant(back, first.data(), int(first.size()), &used_back, allow_objects) != OK || used_back != int(first.size())) {
		__builtin_trap();
	}
	if (!variant_same(v, back, true)) {
		__builtin_trap();
	}
	std::vector<uint8_t> second = encoded(back);
	if (second != first) {
		__builtin_trap();
	}
	return 0;
}
