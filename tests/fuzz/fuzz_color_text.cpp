// Colour text from outside (resource files, scripts): HTML hex parsing, its validity
// test and the named-colour lookup must never fault, and must agree with each other.
#include "core/color.h"
#include "core/ustring.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 256) {
		return 0; // Longer text exercises nothing new.
	}
	String bytes(reinterpret_cast<const char *>(data), int(size));
	String text;
	if (text.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		text = bytes;
	}

	const String inputs[2] = { bytes, text };
	for (const String &s : inputs) {
		Color c = Color::html(s);
		Color::named(s);
		if (Color::html_is_valid(s)) {
			// A valid text parses, and writing it back gives the same digits.
			String digits = s.length() > 0 && s[0] == '#' ? s.substr(1, s.length() - 1) : s;
			String back = c.to_html(digits.length() == 8);
			if (back.length() != digits.length()) {
				abort();
			}
			for (int i = 0; i < digits.length(); i++) {
				CharType d = digits[i];
				if (d >= 'A' && d <= 'F') {
					d += 'a' - 'A';
				}
				if (back[i] != d) {
					abort();
				}
			}
		}
	}
	return 0;
}
