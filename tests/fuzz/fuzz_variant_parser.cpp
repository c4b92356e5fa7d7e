// Feeds arbitrary text to the text value reader: as one value (which must
// write and read back to the same value, unless objects or dictionary keys
// holding dictionaries make it compare by identity) and as a file of tags and
// key = value lines in both tag modes.
#include "core/variant_parser.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/variant_same.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types();
	if (size > 65536) {
		return 0;
	}
	String text;
	if (text.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		text = String(reinterpret_cast<const char *>(data), int(size)); // not UTF-8: one code point per byte
	}

	{
		VariantParser::StreamString ss(text);
		Variant v;
		String err_text;
		int line = 1;
		if (VariantParser::parse(&ss, v, err_text, line) == OK && !variant_has_identity_keys(v) && !variant_has_object(v)) {
			String written;
			VariantWriter::write_to_string(v, written);
			VariantParser::StreamString again(written);
			Variant back;
			int line2 = 1;
			if (VariantParser::parse(&again, back, err_text, line2) != OK || !variant_same(v, back)) {
				__builtin_trap();
			}
		}
	}

	for (bool simple : { false, true }) {
		VariantParser::StreamString ss(text);
		int line = 1;
		for (int n = 0; n < 4096; n++) {
			VariantParser::Tag tag;
			String assign;
			Variant value;
			String err_text;
			if (VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value, nullptr, simple) != OK) {
				break;
			}
		}
	}
	return 0;
}
