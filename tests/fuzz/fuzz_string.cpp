// Feeds arbitrary bytes to the text readers of String, StringName and NodePath:
// the first byte picks a split point, the text before it is the subject and the
// rest a second operand (pattern, splitter, key).
#include "core/node_path.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_quiet();
	if (size == 0 || size > 4096) {
		return 0;
	}
	size_t cut = 1 + (data[0] % (size));
	if (cut > size) {
		cut = size;
	}
	String a, b;
	const char *text = reinterpret_cast<const char *>(data + 1);
	if (a.parse_utf8(text, int(cut - 1))) {
		a = String(text, int(cut - 1)); // not UTF-8: one code point per byte
	}
	if (b.parse_utf8(reinterpret_cast<const char *>(data + cut), int(size - cut))) {
		b = String(reinterpret_cast<const char *>(data + cut), int(size - cut));
	}

	// Readers and unescapers.
	(void)a.c_unescape();
	(void)a.xml_unescape();
	(void)a.http_unescape();
	(void)a.percent_decode();
	(void)a.simplify_path();
	(void)a.to_double();
	(void)a.to_int64();
	(void)a.hex_to_int64();
	(void)a.is_valid_ip_address();
	(void)a.is_valid_float();
	(void)a.dedent();
	(void)a.capitalize();
	(void)a.word_wrap(int(size % 17));
	(void)a.get_base_dir();
	(void)a.get_extension();
	(void)a.to_upper();
	(void)a.split_spaces();

	// Two-operand operations.
	(void)a.match(b);
	(void)a.matchn(b);
	(void)a.split(b, size & 1, int(size % 4));
	(void)a.rsplit(b, size & 2, int(size % 3));
	(void)a.replace(b, a);
	(void)a.count(b);
	(void)a.findn(b);
	(void)a.naturalnocasecmp_to(b);
	(void)a.path_to(b);
	(void)a.similarity(b);
	(void)a.get_slice(b, int(size % 5));

	// Round trips that must hold for any text.
	if (a.c_escape().c_unescape() != a) {
		__builtin_trap();
	}
	if (a.xml_escape(true).xml_unescape() != a) {
		__builtin_trap();
	}

	NodePath np(a);
	(void)String(np);
	(void)np.simplified();
	(void)np.get_as_property_path();
	if (!np.is_empty()) {
		(void)np.get_concatenated_subnames();
		if (NodePath(String(np)) != np) {
			__builtin_trap();
		}
	}
	StringName sn(a);
	if (!(sn == a)) {
		__builtin_trap();
	}
	return 0;
}
