// The script key, parsed from its build-time hex text at compile time, so a
// malformed key fails the build instead of every load.
#include "core/io/script_encryption_key.h"

#ifndef ZAVEL_SCRIPT_ENCRYPTION_KEY
// Turns the key text into 32 bytes during compilation and copies them into a Vector on request.
// parse_key reports bad text through the valid flag, which a static_assert checks, so get needs no
// check of its own.
#define ZAVEL_SCRIPT_ENCRYPTION_KEY ""
#endif

namespace {

struct KeyBytes {
	uint8_t bytes[32] = {};
	bool valid = true;
};

constexpr int hex_value(char p_c) {
	return p_c >= '0' && p_c <= '9' ? p_c - '0'
			: p_c >= 'a' && p_c <= 'f' ? p_c - 'a' + 10
			: p_c >= 'A' && p_c <= 'F' ? p_c - 'A' + 10
									   : -1;
}

template <size_t N>
constexpr KeyBytes parse_key(const char (&p_text)[N]) {
	// N includes the terminating zero: 64 digits give 65, and a text without characters gives 1,
	// which passes as valid.
	KeyBytes k;
	if (N == 1) {
		return k;
	}
	if (N != 65) {
		k.valid = false;
		return k;
	}
	for (size_t i = 0; i < 32; i++) {
		int hi = hex_value(p_text[2 * i]);
		int lo = hex_value(p_text[2 * i + 1]);
		// Checked before the digits are combined, as -1 marks a character that is not hexadecimal.
		if (hi < 0 || lo < 0) {
			k.valid = false;
			return k;
		}
		// The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
		k.bytes[i] = uint8_t(hi << 4 | lo);
	}
	return k;
}

constexpr char key_text[] = ZAVEL_SCRIPT_ENCRYPTION_KEY;
constexpr KeyBytes key = parse_key(key_text);
static_assert(key.valid, "ZAVEL_SCRIPT_ENCRYPTION_KEY must be empty or 64 hexadecimal digits");
static_assert(parse_key("00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100").bytes[31] == 0x00 &&
		parse_key("00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100").bytes[16] == 0xFF &&
		parse_key("00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100").bytes[1] == 0x11);
static_assert(!parse_key("0011").valid && !parse_key("x0112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100").valid);

} // namespace

bool ScriptEncryptionKey::is_set() {
	return sizeof(key_text) > 1;
}

Vector<uint8_t> ScriptEncryptionKey::get() {
	Vector<uint8_t> ret;
	if (is_set() && ret.resize(32) == OK) {
		for (int i = 0; i < 32; i++) {
			ret.write(i) = key.bytes[i];
		}
	}
	return ret;
}
