// IP_Address: one IPv4 or IPv6 address as 16 bytes in network order. IPv4 is
// held IPv4-mapped (::ffff:a.b.c.d), so every socket can be dual-stack and one
// comparison serves both families. "*" is the wildcard: not valid, but
// accepted wherever a local address to bind to is asked for.
#pragma once

#include "core/ustring.h"

#include <cstdint>

struct IP_Address {
private:
	union {
		uint8_t field8[16];
		uint16_t field16[8];
		uint32_t field32[4];
	};
	bool valid;
	bool wildcard;

	bool _parse_ipv4(const String &p_string, int p_start, uint8_t *r_dest);
	bool _parse_ipv6(const String &p_string);

public:
	bool operator==(const IP_Address &p_ip) const;
	bool operator!=(const IP_Address &p_ip) const { return !(*this == p_ip); }

	void clear();
	bool is_wildcard() const { return wildcard; }
	bool is_valid() const { return valid; }
	bool is_ipv4() const;
	// The four IPv4 bytes; meaningful only when is_ipv4().
	const uint8_t *get_ipv4() const { return &field8[12]; }
	void set_ipv4(const uint8_t *p_ip);
	const uint8_t *get_ipv6() const { return field8; }
	void set_ipv6(const uint8_t *p_buf);

	operator String() const;
	IP_Address(const String &p_string);
	IP_Address(const char *p_string) :
			IP_Address(String(p_string)) {}
	// Four bytes of an IPv4 address, or with p_is_v6 four 32-bit words of an IPv6 one.
	IP_Address(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d, bool p_is_v6 = false);
	IP_Address() { clear(); }
};
