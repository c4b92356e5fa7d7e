// Key codes and their names, for the script-visible key queries and the text
// forms of key events. Printable keys are their Latin-1 code point; special keys
// are SPKEY + n; modifier bits sit above the 25-bit code. The names are the
// ones project files and scripts write, so they never change.
#pragma once

#include "core/typedefs.h"
#include "core/ustring.h"

class Keyboard {
public:
	enum : uint32_t {
		SPKEY = 1u << 24,
		KEY_CODE_MASK = 0x1FFFFFF,
		KEY_MASK_SHIFT = 1u << 25,
		KEY_MASK_ALT = 1u << 26,
		KEY_MASK_META = 1u << 27,
		KEY_MASK_CTRL = 1u << 28,
	};

	// "Shift+", "Alt+", "Control+", "Meta+" for the modifier bits set, in that
	// order, then the key's name, or the character itself for a code without one.
	static String keycode_get_string(uint32_t p_code);
	// The inverse: a name, case ignored, after any of the modifier prefixes above;
	// 0 when the name is unknown.
	static uint32_t find_keycode(const String &p_name);
	// True when the key (modifiers aside) types a character: not a special key
	// and not a control character.
	static bool keycode_has_unicode(uint32_t p_code);
	// The name of a code without modifiers, or null.
	static const char *find_keycode_name(uint32_t p_code);
};
