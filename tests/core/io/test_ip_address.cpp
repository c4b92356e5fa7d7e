// Address text both ways: IPv4 and IPv6 forms that print back as the system
// writes them, and text that would not fit the 16 bytes, refused whole.
#include "core/io/ip_address.h"

#include "tests/test_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(IP_Address, ParsesAndPrints) {
	struct Case {
		const char *text;
		const char *printed;
		bool ipv4;
	} cases[] = {
		{ "10.0.0.1", "10.0.0.1", true },
		{ "255.255.255.255", "255.255.255.255", true },
		{ "::1", "0:0:0:0:0:0:0:1", false },
		{ "::", "0:0:0:0:0:0:0:0", false },
		{ "fe80::1:2", "fe80:0:0:0:0:0:1:2", false },
		{ "ABCD:1::", "abcd:1:0:0:0:0:0:0", false },
		{ "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", false },
		{ "0001:0db8::00ff", "1:db8:0:0:0:0:0:ff", false },
		{ "::ffff:1.2.3.4", "1.2.3.4", true },
		{ "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", false },
		{ "64:ff9b::10.0.0.1", "64:ff9b:0:0:0:0:a00:1", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		ErrorCapture errors;
		IP_Address ip(c.text);
		EXPECT_TRUE(ip.is_valid());
		EXPECT_FALSE(ip.is_wildcard());
		EXPECT_EQ(ip.is_ipv4(), c.ipv4);
		EXPECT_EQ(String(ip), String(c.printed));
		EXPECT_EQ(errors.count(), 0u);
		// Printing and parsing again gives the same address.
		EXPECT_TRUE(IP_Address(String(ip)) == ip);
	}
}

// Text is refused whole, with no partly filled address left behind. "1:2:3:4::5:6:7:8" already has
// eight groups and leaves "::" nothing to stand for; seven groups and an IPv4 tail would need 14 +
// 4 = 18 bytes.
TEST(IP_Address, RefusesWhatDoesNotFit) {
	struct Case {
		const char *text;
		const char *report; // empty: refused without a report
	} cases[] = {
		{ "1.2.3", "Invalid IP address" },
		{ "1.2.3.4.5", "Invalid IP address" },
		{ "300.1.1.1", "Invalid IP address" },
		{ "1.2.3.256", "Invalid IP address" },
		{ "1.2..4", "Invalid IP address" },
		{ "a.b.c.d", "Invalid IP address" },
		{ "-1.2.3.4", "Invalid IP address" },
		{ "localhost", "Invalid IP address" },
		{ "1:2:3:4:5:6:7:8:9", "Invalid IP address" },
		{ "1:2:3:4:5:6:7:8:9:a:b:c:d:e:f:1:2:3", "Invalid IP address" },
		{ "1::2::3", "Invalid IP address" },
		{ "1:2:3:4::5:6:7:8", "Invalid IP address" },
		{ "1:2:3:4:5:6:7:1.2.3.4", "Invalid IP address" },
		{ "::ffff:1.2.3.4.5", "Invalid IP address" },
		{ "::ffff:1.2.3.400", "Invalid IP address" },
		{ "12345::", "Invalid IP address" },
		{ ":1:2:3:4:5:6:7", "Invalid IP address" },
		{ "1:2:3:4:5:6:7:", "Invalid IP address" },
		{ "g::1", "Method/Function Failed." },
		{ "fe80::1%eth0", "Method/Function Failed." },
		{ "1", "" },
		{ "", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		ErrorCapture errors;
		IP_Address ip(c.text);
		EXPECT_FALSE(ip.is_valid());
		// Invalid and wildcard are separate states: bad text must not turn into "*".
		EXPECT_FALSE(ip.is_wildcard());
		EXPECT_EQ(String(ip), String());
		if (*c.report) {
			// Exactly one report is expected, and message() is compared only once that holds.
			ASSERT_EQ(errors.count(), 1u);
			EXPECT_EQ(errors.message(), c.report);
		} else {
			EXPECT_EQ(errors.count(), 0u);
		}
	}
}

TEST(IP_Address, WildcardWordsAndBytes) {
	IP_Address any("*");
	EXPECT_TRUE(any.is_wildcard());
	// A wildcard names no single address, so it doesn't count as valid.
	EXPECT_FALSE(any.is_valid());
	any.clear();
	EXPECT_FALSE(any.is_wildcard());

	IP_Address v4(192, 168, 1, 20);
	EXPECT_EQ(String(v4), String("192.168.1.20"));
	EXPECT_TRUE(v4.is_ipv4());
	EXPECT_EQ(v4.get_ipv4()[3], 20);
	// Four 32-bit words, highest first, with the flag choosing IPv6: 0x20010db8 gives the groups
	// 2001:db8 and the final 1 gives 0:1.
	IP_Address v6(0x20010db8u, 0, 0, 1, true);
	EXPECT_EQ(String(v6), String("2001:db8:0:0:0:0:0:1"));
	EXPECT_TRUE(v6 == IP_Address("2001:db8::1"));
	EXPECT_TRUE(v6 != v4);

	// Ten zero bytes and two of 0xff mark an IPv4 address held in IPv6 form; the last four bytes
	// are 127.0.0.1.
	uint8_t bytes[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1 };
	IP_Address mapped;
	mapped.set_ipv6(bytes);
	EXPECT_TRUE(mapped == IP_Address("127.0.0.1"));
	EXPECT_TRUE(IP_Address() == IP_Address());
}

} // namespace
