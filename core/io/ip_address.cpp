// Address text in both directions. The parser refuses what would not fit the 16
// bytes (a ninth group, a second "::", an IPv4 part above 255) instead of
// writing past them; printing never compresses zero groups.
#include "core/io/ip_address.h"

#include "core/error_macros.h"

#include <cstring>

// Converts IP addresses between text and a 16-byte form in network byte order. IPv4 is held in the
// mapped form, ten zero bytes, two 0xff bytes and the four parts, so both families share one
// layout and is_ipv4 tells them apart by that prefix. The text constructor picks a parser by the
// presence of a colon and sets valid only once parsing succeeds. A wildcard is a separate flag and
// does not count as valid.
static bool is_hex_digit(CharType c) {
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex_digit accepts; anything else gives a meaningless number.
static int hex_value(CharType c) {
	if (c >= '0' && c <= '9') {
		return int(c - '0');
	}
	if (c >= 'a' && c <= 'f') {
		return 10 + int(c - 'a');
	}
	return 10 + int(c - 'A');
}

bool IP_Address::operator==(const IP_Address &p_ip) const {
	if (p_ip.valid != valid || p_ip.wildcard != wildcard) {
		return false;
	}
	// Bytes count only for valid addresses, so two invalid ones are equal, as are two wildcards
	// made from "*".
	return !valid || memcmp(field8, p_ip.field8, sizeof(field8)) == 0;
}

void IP_Address::clear() {
	memset(field8, 0, sizeof(field8));
	valid = false;
	wildcard = false;
}

bool IP_Address::is_ipv4() const {
	return field32[0] == 0 && field32[1] == 0 && field16[4] == 0 && field16[5] == 0xffff;
}

void IP_Address::set_ipv4(const uint8_t *p_ip) {
	clear();
	valid = true;
	field16[5] = 0xffff;
	memcpy(&field8[12], p_ip, 4);
}

void IP_Address::set_ipv6(const uint8_t *p_buf) {
	clear();
	valid = true;
	memcpy(field8, p_buf, 16);
}

// dotted-quad := part "." part "." part "." part, each part 1-3 decimal digits, at most 255.
bool IP_Address::_parse_ipv4(const String &p_string, int p_start, uint8_t *r_dest) {
	int len = p_string.length();
	int parts = 0;
	int i = p_start;
	// Filled first and copied at the end, so r_dest is untouched when the text is refused.
	uint8_t bytes[4];
	while (true) {
		int value = 0;
		int digits = 0;
		while (i < len && p_string[i] >= '0' && p_string[i] <= '9') {
			value = value * 10 + int(p_string[i] - '0');
			// Stops at a fourth digit, which also keeps value from overflowing. Leading zeros stay
			// decimal: "010" is 10.
			if (++digits > 3) {
				return false;
			}
			i++;
		}
		// No digits means an empty part, as in "1..2.3" or after a trailing dot. The parts test
		// refuses a fifth part before it could be written past bytes.
		if (digits == 0 || value > 255 || parts == 4) {
			return false;
		}
		bytes[parts++] = uint8_t(value);
		if (i == len) {
			break;
		}
		if (p_string[i] != '.') {
			return false;
		}
		i++;
	}
	if (parts != 4) {
		return false;
	}
	memcpy(r_dest, bytes, 4);
	return true;
}

// ipv6 := groups with at most one "::" standing for the zero groups missing from
// eight; a group is 1-4 hex digits; a dotted quad may stand for the last two groups.
bool IP_Address::_parse_ipv6(const String &p_string) {
	int len = p_string.length();
	// Groups before "::" go to head and those after it to tail, because the size of the gap is
	// known only at the end.
	uint16_t head[8];
	uint16_t tail[8];
	int head_count = 0;
	int tail_count = 0;
	bool compressed = false;
	int i = 0;
	if (len >= 2 && p_string[0] == ':' && p_string[1] == ':') {
		compressed = true;
		i = 2;
	} else if (p_string[0] == ':') {
		return false;
	}
	while (i < len) {
		uint16_t *groups = compressed ? tail : head;
		int &count = compressed ? tail_count : head_count;
		int start = i;
		while (i < len && is_hex_digit(p_string[i])) {
			i++;
		}
		if (i < len && p_string[i] == '.') {
			// A dotted quad ends the text and fills two groups.
			uint8_t v4[4];
			if (head_count + tail_count + 2 > 8 || !_parse_ipv4(p_string, start, v4)) {
				return false;
			}
			groups[count++] = uint16_t((v4[0] << 8) | v4[1]);
			groups[count++] = uint16_t((v4[2] << 8) | v4[3]);
			i = len;
			break;
		}
		int digits = i - start;
		if (digits == 0 || digits > 4 || head_count + tail_count == 8) {
			return false;
		}
		uint16_t value = 0;
		for (int k = start; k < i; k++) {
			value = uint16_t((value << 4) | hex_value(p_string[k]));
		}
		groups[count++] = value;
		if (i == len) {
			break;
		}
		// Only ':' can stand here: the constructor admits just hex digits, ':' and '.', and the
		// first and last were handled above.
		i++; // the ':'
		if (i < len && p_string[i] == ':') {
			if (compressed) {
				return false;
			}
			compressed = true;
			i++;
		} else if (i == len) {
			return false; // one trailing ':'
		}
	}
	int total = head_count + tail_count;
	// "::" must stand for at least one group, so at most seven may be written out; without it
	// there must be exactly eight.
	if (compressed ? total > 7 : total != 8) {
		return false;
	}
	uint16_t all[8] = {};
	for (int k = 0; k < head_count; k++) {
		all[k] = head[k];
	}
	for (int k = 0; k < tail_count; k++) {
		// Tail groups are set against the end. "fe80::1" has one in each part, so all[0] is
		// 0xfe80, all[7] is 1 and the rest stay zero.
		all[8 - tail_count + k] = tail[k];
	}
	for (int k = 0; k < 8; k++) {
		field8[k * 2] = uint8_t(all[k] >> 8);
		field8[k * 2 + 1] = uint8_t(all[k]);
	}
	return true;
}

IP_Address::operator String() const {
	// Covers the wildcard too, which prints as empty text and not as "*".
	if (!valid) {
		return "";
	}
	if (is_ipv4()) {
		return itos(field8[12]) + "." + itos(field8[13]) + "." + itos(field8[14]) + "." + itos(field8[15]);
	}
	String ret;
	for (int i = 0; i < 8; i++) {
		if (i > 0) {
			ret += ":";
		}
		uint16_t group = uint16_t((field8[i * 2] << 8) | field8[i * 2 + 1]);
		ret += String::num_int64(group, 16);
	}
	return ret;
}

IP_Address::IP_Address(const String &p_string) {
	clear();
	if (p_string == "*") {
		wildcard = true;
		return;
	}
	// Too short for any address, the shortest being "::"; the result is invalid without an error
	// message.
	if (p_string.length() < 2) {
		return;
	}
	if (p_string.find_char(':') >= 0) {
		for (int i = 0; i < p_string.length(); i++) {
			CharType c = p_string[i];
			if (!is_hex_digit(c) && c != ':' && c != '.') {
				ERR_FAIL();
			}
		}
		if (_parse_ipv6(p_string)) {
			valid = true;
		} else {
			clear();
			ERR_PRINT("Invalid IP address");
		}
		return;
	}
	if (p_string.get_slice_count(".") == 4 && _parse_ipv4(p_string, 0, &field8[12])) {
		field16[5] = 0xffff;
		valid = true;
		return;
	}
	clear();
	ERR_PRINT("Invalid IP address");
}

IP_Address::IP_Address(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d, bool p_is_v6) {
	clear();
	valid = true;
	if (!p_is_v6) {
		field16[5] = 0xffff;
		// Only the low eight bits of each part are kept, so 300 would become 44.
		field8[12] = uint8_t(p_a);
		field8[13] = uint8_t(p_b);
		field8[14] = uint8_t(p_c);
		field8[15] = uint8_t(p_d);
		return;
	}
	const uint32_t words[4] = { p_a, p_b, p_c, p_d };
	for (int w = 0; w < 4; w++) {
		for (int b = 0; b < 4; b++) {
			// Writes the highest byte first whatever the machine's byte order: 0x20010db8 becomes
			// 20 01 0d b8.
			field8[w * 4 + b] = uint8_t(words[w] >> (24 - 8 * b));
		}
	}
}
