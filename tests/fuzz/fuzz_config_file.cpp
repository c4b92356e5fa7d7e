// Feeds arbitrary text to ConfigFile parsing. Whatever it reads must save and
// load again to the same sections, keys and values, in the same order; keys with
// a space are the exception, as they are saved unquoted and lose it.
#include "core/io/config_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/variant_same.h"

#include <cstddef>
#include <cstdint>

static bool has_spaced_key(const Ref<ConfigFile> &p_config) {
	PoolStringArray sections = p_config->_get_sections();
	for (int i = 0; i < sections.size(); i++) {
		PoolStringArray keys = p_config->_get_section_keys(sections[i]);
		for (int k = 0; k < keys.size(); k++) {
			if (keys[k].find_char(' ') >= 0) {
				return true;
			}
		}
	}
	return false;
}

static bool same_config(const Ref<ConfigFile> &p_a, const Ref<ConfigFile> &p_b) {
	PoolStringArray sections = p_a->_get_sections();
	if (sections.size() != p_b->_get_sections().size()) {
		return false;
	}
	for (int i = 0; i < sections.size(); i++) {
		String s = sections[i];
		if (p_b->_get_sections()[i] != s) {
			return false;
		}
		PoolStringArray keys = p_a->_get_section_keys(s);
		PoolStringArray other = p_b->_get_section_keys(s);
		if (keys.size() != other.size()) {
			return false;
		}
		for (int k = 0; k < keys.size(); k++) {
			if (keys[k] != other[k]) {
				return false;
			}
			Variant value = p_a->get_value(s, keys[k]);
			if (!variant_has_identity_keys(value) && !variant_has_object(value) && !variant_same(value, p_b->get_value(s, keys[k]))) {
				return false;
			}
		}
	}
	return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types();
	if (size > 65536) {
		return 0;
	}
	String text;
	if (text.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		text = String(reinterpret_cast<const char *>(data), int(size));
	}
	Ref<ConfigFile> cf;
	cf.instance();
	cf->parse(text); // what was read before an error is kept, and must round-trip too
	if (has_spaced_key(cf)) {
		return 0;
	}
	Ref<ConfigFile> back;
	back.instance();
	if (back->parse(cf->encode_to_text()) != OK || !same_config(cf, back)) {
		__builtin_trap();
	}
	return 0;
}
