// The key name table, one entry per key in code order within each group.
#include "core/os/keyboard.h"

namespace {

// Translates key codes to names and back through one static table, for codes that may also carry
// modifier bits. A code has a 25-bit key part, where bit 24 marks special keys, and modifier flags
// above it. Writing emits the modifier names, then the key's name; parsing strips modifier
// prefixes at each "+" and looks up what remains. Both directions scan the same two constant
// tables and keep no other state, so an added entry works both ways. A result of 0 from parsing
// means failure, which holds because no table entry has code 0.
constexpr uint32_t SPKEY = Keyboard::SPKEY;

// The 241 named keys: (name, code).
#define KEYBOARD_KEY_LIST(X) \
	X("Escape", SPKEY | 0x01)         \
	X("Tab", SPKEY | 0x02)            \
	X("BackTab", SPKEY | 0x03)        \
	X("BackSpace", SPKEY | 0x04)      \
	X("Enter", SPKEY | 0x05)          \
	X("Kp Enter", SPKEY | 0x06)       \
	X("Insert", SPKEY | 0x07)         \
	X("Delete", SPKEY | 0x08)         \
	X("Pause", SPKEY | 0x09)          \
	X("Print", SPKEY | 0x0A)          \
	X("SysReq", SPKEY | 0x0B)         \
	X("Clear", SPKEY | 0x0C)          \
	X("Home", SPKEY | 0x0D)           \
	X("End", SPKEY | 0x0E)            \
	X("Left", SPKEY | 0x0F)           \
	X("Up", SPKEY | 0x10)             \
	X("Right", SPKEY | 0x11)          \
	X("Down", SPKEY | 0x12)           \
	X("PageUp", SPKEY | 0x13)         \
	X("PageDown", SPKEY | 0x14)       \
	X("Shift", SPKEY | 0x15)          \
	X("Control", SPKEY | 0x16)        \
	X("Meta", SPKEY | 0x17)           \
	X("Alt", SPKEY | 0x18)            \
	X("CapsLock", SPKEY | 0x19)       \
	X("NumLock", SPKEY | 0x1A)        \
	X("ScrollLock", SPKEY | 0x1B)     \
	X("F1", SPKEY | 0x1C)             \
	X("F2", SPKEY | 0x1D)             \
	X("F3", SPKEY | 0x1E)             \
	X("F4", SPKEY | 0x1F)             \
	X("F5", SPKEY | 0x20)             \
	X("F6", SPKEY | 0x21)             \
	X("F7", SPKEY | 0x22)             \
	X("F8", SPKEY | 0x23)             \
	X("F9", SPKEY | 0x24)             \
	X("F10", SPKEY | 0x25)            \
	X("F11", SPKEY | 0x26)            \
	X("F12", SPKEY | 0x27)            \
	X("F13", SPKEY | 0x28)            \
	X("F14", SPKEY | 0x29)            \
	X("F15", SPKEY | 0x2A)            \
	X("F16", SPKEY | 0x2B)            \
	X("Super L", SPKEY | 0x2C)        \
	X("Super R", SPKEY | 0x2D)        \
	X("Menu", SPKEY | 0x2E)           \
	X("Hyper L", SPKEY | 0x2F)        \
	X("Hyper R", SPKEY | 0x30)        \
	X("Help", SPKEY | 0x31)           \
	X("Direction L", SPKEY | 0x32)    \
	X("Direction R", SPKEY | 0x33)    \
	X("Back", SPKEY | 0x40)           \
	X("Forward", SPKEY | 0x41)        \
	X("Stop", SPKEY | 0x42)           \
	X("Refresh", SPKEY | 0x43)        \
	X("VolumeDown", SPKEY | 0x44)     \
	X("VolumeMute", SPKEY | 0x45)     \
	X("VolumeUp", SPKEY | 0x46)       \
	X("BassBoost", SPKEY | 0x47)      \
	X("BassUp", SPKEY | 0x48)         \
	X("BassDown", SPKEY | 0x49)       \
	X("TrebleUp", SPKEY | 0x4A)       \
	X("TrebleDown", SPKEY | 0x4B)     \
	X("MediaPlay", SPKEY | 0x4C)      \
	X("MediaStop", SPKEY | 0x4D)      \
	X("MediaPrevious", SPKEY | 0x4E)  \
	X("MediaNext", SPKEY | 0x4F)      \
	X("MediaRecord", SPKEY | 0x50)    \
	X("HomePage", SPKEY | 0x51)       \
	X("Favorites", SPKEY | 0x52)      \
	X("Search", SPKEY | 0x53)         \
	X("StandBy", SPKEY | 0x54)        \
	X("LaunchMail", SPKEY | 0x56)     \
	X("LaunchMedia", SPKEY | 0x57)    \
	X("Launch0", SPKEY | 0x58)        \
	X("Launch1", SPKEY | 0x59)        \
	X("Launch2", SPKEY | 0x5A)        \
	X("Launch3", SPKEY | 0x5B)        \
	X("Launch4", SPKEY | 0x5C)        \
	X("Launch5", SPKEY | 0x5D)        \
	X("Launch6", SPKEY | 0x5E)        \
	X("Launch7", SPKEY | 0x5F)        \
	X("Launch8", SPKEY | 0x60)        \
	X("Launch9", SPKEY | 0x61)        \
	X("LaunchA", SPKEY | 0x62)        \
	X("LaunchB", SPKEY | 0x63)        \
	X("LaunchC", SPKEY | 0x64)        \
	X("LaunchD", SPKEY | 0x65)        \
	X("LaunchE", SPKEY | 0x66)        \
	X("LaunchF", SPKEY | 0x67)        \
	X("Kp Multiply", SPKEY | 0x81)    \
	X("Kp Divide", SPKEY | 0x82)      \
	X("Kp Subtract", SPKEY | 0x83)    \
	X("Kp Period", SPKEY | 0x84)      \
	X("Kp Add", SPKEY | 0x85)         \
	X("Kp 0", SPKEY | 0x86)           \
	X("Kp 1", SPKEY | 0x87)           \
	X("Kp 2", SPKEY | 0x88)           \
	X("Kp 3", SPKEY | 0x89)           \
	X("Kp 4", SPKEY | 0x8A)           \
	X("Kp 5", SPKEY | 0x8B)           \
	X("Kp 6", SPKEY | 0x8C)           \
	X("Kp 7", SPKEY | 0x8D)           \
	X("Kp 8", SPKEY | 0x8E)           \
	X("Kp 9", SPKEY | 0x8F)           \
	X("Unknown", 0x1FFFFFF)           \
	X("Space", 32)                    \
	X("Exclam", 33)                   \
	X("QuoteDbl", 34)                 \
	X("NumberSign", 35)               \
	X("Dollar", 36)                   \
	X("Percent", 37)                  \
	X("Ampersand", 38)                \
	X("Apostrophe", 39)               \
	X("ParenLeft", 40)                \
	X("ParenRight", 41)               \
	X("Asterisk", 42)                 \
	X("Plus", 43)                     \
	X("Comma", 44)                    \
	X("Minus", 45)                    \
	X("Period", 46)                   \
	X("Slash", 47)                    \
	X("0", 48)                        \
	X("1", 49)                        \
	X("2", 50)                        \
	X("3", 51)                        \
	X("4", 52)                        \
	X("5", 53)                        \
	X("6", 54)                        \
	X("7", 55)                        \
	X("8", 56)                        \
	X("9", 57)                        \
	X("Colon", 58)                    \
	X("Semicolon", 59)                \
	X("Less", 60)                     \
	X("Equal", 61)                    \
	X("Greater", 62)                  \
	X("Question", 63)                 \
	X("At", 64)                       \
	X("A", 65)                        \
	X("B", 66)                        \
	X("C", 67)                        \
	X("D", 68)                        \
	X("E", 69)                        \
	X("F", 70)                        \
	X("G", 71)                        \
	X("H", 72)                        \
	X("I", 73)                        \
	X("J", 74)                        \
	X("K", 75)                        \
	X("L", 76)                        \
	X("M", 77)                        \
	X("N", 78)                        \
	X("O", 79)                        \
	X("P", 80)                        \
	X("Q", 81)                        \
	X("R", 82)                        \
	X("S", 83)                        \
	X("T", 84)                        \
	X("U", 85)                        \
	X("V", 86)                        \
	X("W", 87)                        \
	X("X", 88)                        \
	X("Y", 89)                        \
	X("Z", 90)                        \
	X("BracketLeft", 91)              \
	X("BackSlash", 92)                \
	X("BracketRight", 93)             \
	X("AsciiCircum", 94)              \
	X("UnderScore", 95)               \
	X("QuoteLeft", 96)                \
	X("BraceLeft", 123)               \
	X("Bar", 124)                     \
	X("BraceRight", 125)              \
	X("AsciiTilde", 126)              \
	X("NoBreakSpace", 160)            \
	X("ExclamDown", 161)              \
	X("Cent", 162)                    \
	X("Sterling", 163)                \
	X("Currency", 164)                \
	X("Yen", 165)                     \
	X("BrokenBar", 166)               \
	X("Section", 167)                 \
	X("Diaeresis", 168)               \
	X("Copyright", 169)               \
	X("Ordfeminine", 170)             \
	X("GuillemotLeft", 171)           \
	X("NotSign", 172)                 \
	X("Hyphen", 173)                  \
	X("Registered", 174)              \
	X("Macron", 175)                  \
	X("Degree", 176)                  \
	X("PlusMinus", 177)               \
	X("TwoSuperior", 178)             \
	X("ThreeSuperior", 179)           \
	X("Acute", 180)                   \
	X("Mu", 181)                      \
	X("Paragraph", 182)               \
	X("PeriodCentered", 183)          \
	X("Cedilla", 184)                 \
	X("OneSuperior", 185)             \
	X("Masculine", 186)               \
	X("GuillemotRight", 187)          \
	X("OneQuarter", 188)              \
	X("OneHalf", 189)                 \
	X("ThreeQuarters", 190)           \
	X("QuestionDown", 191)            \
	X("Agrave", 192)                  \
	X("Aacute", 193)                  \
	X("AcircumFlex", 194)             \
	X("Atilde", 195)                  \
	X("Adiaeresis", 196)              \
	X("Aring", 197)                   \
	X("Ae", 198)                      \
	X("Ccedilla", 199)                \
	X("Egrave", 200)                  \
	X("Eacute", 201)                  \
	X("Ecircumflex", 202)             \
	X("Ediaeresis", 203)              \
	X("Igrave", 204)                  \
	X("Iacute", 205)                  \
	X("Icircumflex", 206)             \
	X("Idiaeresis", 207)              \
	X("Eth", 208)                     \
	X("Ntilde", 209)                  \
	X("Ograve", 210)                  \
	X("Oacute", 211)                  \
	X("Ocircumflex", 212)             \
	X("Otilde", 213)                  \
	X("Odiaeresis", 214)              \
	X("Multiply", 215)                \
	X("Ooblique", 216)                \
	X("Ugrave", 217)                  \
	X("Uacute", 218)                  \
	X("Ucircumflex", 219)             \
	X("Udiaeresis", 220)              \
	X("Yacute", 221)                  \
	X("Thorn", 222)                   \
	X("Ssharp", 223)                  \
	X("Division", 247)                \
	X("Ydiaeresis", 255)

// One table row. The code is the bare key without modifier bits, and the name must not contain
// "+", because find_keycode() splits its input there.
struct KeyName {
	const char *name;
	uint32_t code;
};

// Expanded from the list above into a constant array. Both lookups return the first match, so
// names must differ by more than case and codes must be unique, or the later row is unreachable in
// one direction.
constexpr KeyName key_names[] = {
#define KEYBOARD_KEY_ENTRY(m_name, m_code) { m_name, m_code },
	KEYBOARD_KEY_LIST(KEYBOARD_KEY_ENTRY)
#undef KEYBOARD_KEY_ENTRY
};
// Stops the build when a row is added or lost without updating the count. It checks only the
// number of rows, not their names or codes.
static_assert(sizeof(key_names) / sizeof(key_names[0]) == 241, "the key name table has 241 entries");

// Pairs a modifier bit with the prefix that stands for it. "Shift", "Alt", "Control" and "Meta"
// are also key names in the table above: followed by "+" they are modifiers, at the end of the
// text they are keys.
struct Modifier {
	uint32_t mask;
	const char *name;
};

// In the order the names are written.
constexpr Modifier modifiers[] = {
	{ Keyboard::KEY_MASK_SHIFT, "Shift" },
	{ Keyboard::KEY_MASK_ALT, "Alt" },
	{ Keyboard::KEY_MASK_CTRL, "Control" },
	{ Keyboard::KEY_MASK_META, "Meta" },
};

// Linear search by name, ignoring case, so "escape" and "Escape" both give 0x1000001. Expects the
// modifier prefixes to have been removed already.
uint32_t find_plain_keycode(const String &p_name) {
	for (const KeyName &k : key_names) {
		if (p_name.nocasecmp_to(k.name) == 0) {
			return k.code;
		}
	}
	// 0 is free to mean "not found", as the lowest code in the table is 32.
	return 0;
}

} // namespace

// Compares the whole value, so modifier bits must be masked off first: 65 finds "A", but 0x2000041
// (Shift and A) finds nothing. The result points at a string literal, so it stays valid and must
// not be freed.
const char *Keyboard::find_keycode_name(uint32_t p_code) {
	for (const KeyName &k : key_names) {
		if (k.code == p_code) {
			return k.name;
		}
	}
	return nullptr;
}

// Builds the text from left to right. For 0x2000041 the Shift bit adds "Shift+", the mask leaves
// 65, and the table supplies "A", giving "Shift+A".
String Keyboard::keycode_get_string(uint32_t p_code) {
	String text;
	// The order of the modifiers table decides the text, not the order of the bits: Control (bit
	// 28) is written before Meta (bit 27).
	for (const Modifier &m : modifiers) {
		if (p_code & m.mask) {
			text += String(m.name) + "+";
		}
	}
	// Keeps bits 0 to 24. That includes the special-key bit, without which Escape (0x1000001)
	// would be looked up as code 1.
	const uint32_t code = p_code & KEY_CODE_MASK;
	if (const char *name = find_keycode_name(code)) {
		text += name;
	} else {
		// Codes outside the table are written as their own character: 97 has no entry and comes
		// out as "a".
		text += CharType(code);
	}
	return text;
}

// Takes one prefix off per pass. "Shift+Alt+F1" first yields "Shift" with "Alt+F1" left, then
// "Alt" with "F1" left; F1 is 0x100001C, and with both modifier bits the result is 0x700001C.
uint32_t Keyboard::find_keycode(const String &p_name) {
	// Modifier prefixes first; whatever follows the last "+" is the key. A lone
	// "+" cannot be a key name (the table calls it "Plus").
	uint32_t mods = 0;
	String rest = p_name;
	while (true) {
		int plus = rest.find_char('+');
		// No "+" left means that the rest is the key itself, so a plain name such as "Shift"
		// reaches the table and gives the Shift key, not the modifier bit.
		if (plus == -1) {
			break;
		}
		String prefix = rest.substr(0, plus);
		// Stays 0 unless the prefix matches a modifier, which makes it the mark of an unknown
		// prefix below.
		uint32_t mask = 0;
		for (const Modifier &m : modifiers) {
			if (prefix.nocasecmp_to(m.name) == 0) {
				mask = m.mask;
			}
		}
		// One unknown prefix rejects the whole text: "Foo+A" gives 0, not the code of A. A leading
		// "+" ends here as well, since its prefix is empty.
		if (!mask) {
			return 0;
		}
		// Prefixes may come in any order, and a repeated one changes nothing, because the bits are
		// combined with OR.
		mods |= mask;
		rest = rest.substr(plus + 1);
	}
	const uint32_t code = find_plain_keycode(rest);
	// The modifiers are dropped when the key is unknown, so "Shift+Foo" gives 0 and not a bare
	// 0x2000000 that a caller could take for success.
	return code ? (code | mods) : 0;
}

// Modifiers are masked off first, so Shift and A (0x2000041) is judged as 65 and passes.
bool Keyboard::keycode_has_unicode(uint32_t p_code) {
	const uint32_t code = p_code & KEY_CODE_MASK;
	// Both tests are needed: Escape (0x1000001) is far above 32 and is excluded only by its
	// special-key bit, while a code such as 9 lacks that bit and fails the range test. "Unknown"
	// (0x1FFFFFF) has the bit set too, so it gives false.
	return code >= 32 && !(code & SPKEY);
}
