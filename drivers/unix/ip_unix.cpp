// getaddrinfo takes the family from the requested type; "any" asks only for the
// families this machine has an address of (AI_ADDRCONFIG). The first answer wins.
#include "drivers/unix/ip_unix.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Turns the system's answers about names and network interfaces into engine IP_Address values.
// Both lookups end in _sockaddr2ip, which picks the IPv4 or IPv6 bytes by the address family and
// leaves a default IP_Address for other families. The lists that getaddrinfo and getifaddrs
// allocate are freed here after the addresses have been copied out. make_default has to run before
// this class can be created through the _create hook.
static IP_Address _sockaddr2ip(const struct sockaddr *p_addr) {
	IP_Address ip;
	if (p_addr->sa_family == AF_INET) {
		const struct sockaddr_in *addr = reinterpret_cast<const struct sockaddr_in *>(p_addr);
		ip.set_ipv4(reinterpret_cast<const uint8_t *>(&addr->sin_addr));
	} else if (p_addr->sa_family == AF_INET6) {
		const struct sockaddr_in6 *addr6 = reinterpret_cast<const struct sockaddr_in6 *>(p_addr);
		ip.set_ipv6(addr6->sin6_addr.s6_addr);
	}
	return ip;
}

IP_Address IP_Unix::_resolve_hostname(const String &p_hostname, Type p_type) {
	struct addrinfo hints;
	struct addrinfo *result = nullptr;
	// getaddrinfo requires the hint fields that are not used to be zero or null, and only the
	// family and flags are set below.
	memset(&hints, 0, sizeof(struct addrinfo));
	if (p_type == TYPE_IPV4) {
		hints.ai_family = AF_INET;
	} else if (p_type == TYPE_IPV6) {
		hints.ai_family = AF_INET6;
	} else {
		hints.ai_family = AF_UNSPEC;
		hints.ai_flags = AI_ADDRCONFIG;
	}

	int s = getaddrinfo(p_hostname.utf8().get_data(), nullptr, &hints, &result);
	if (s != 0) {
		ERR_PRINT("getaddrinfo failed! Cannot resolve hostname.");
		return IP_Address();
	}
	if (result == nullptr || result->ai_addr == nullptr) {
		ERR_PRINT("Invalid response from getaddrinfo");
		if (result) {
			freeaddrinfo(result);
		}
		return IP_Address();
	}
	// The address lies inside the result list, so it must be converted before the list is freed.
	IP_Address ip = _sockaddr2ip(result->ai_addr);
	freeaddrinfo(result);
	return ip;
}

void IP_Unix::get_local_interfaces(Map<String, Interface_Info> *r_interfaces) const {
	struct ifaddrs *ifAddrStruct = nullptr;
	int ret = getifaddrs(&ifAddrStruct);
	if (ret != 0) {
		ERR_PRINT("getifaddrs failed");
		return;
	}
	// The list has one node per address, not per interface. If eth0 has an IPv4 and an IPv6
	// address, its first node creates the map entry and its second finds it and adds to it.
	for (struct ifaddrs *ifa = ifAddrStruct; ifa != nullptr; ifa = ifa->ifa_next) {
		// An interface without an address has a null ifa_addr, which must be skipped before the
		// family is read.
		if (!ifa->ifa_addr) {
			continue;
		}
		int family = ifa->ifa_addr->sa_family;
		if (family != AF_INET && family != AF_INET6) {
			continue;
		}
		String name = String::utf8(ifa->ifa_name);
		Map<String, Interface_Info>::Element *E = r_interfaces->find(name);
		if (!E) {
			Interface_Info info;
			info.name = name;
			info.name_friendly = name;
			info.index = String::num_uint64(if_nametoindex(ifa->ifa_name));
			E = r_interfaces->insert(name, info);
			ERR_CONTINUE(!E);
		}
		// Inserting at the front makes addresses come out in reverse of the system's order.
		E->value().ip_addresses.push_front(_sockaddr2ip(ifa->ifa_addr));
	}
	freeifaddrs(ifAddrStruct);
}

IP *IP_Unix::_create_unix() {
	return memnew(IP_Unix);
}

void IP_Unix::make_default() {
	_create = _create_unix;
}

// The resolver is stopped while this object is still an IP_Unix; once this body ends, virtual
// calls no longer reach this class's _resolve_hostname.
IP_Unix::~IP_Unix() {
	_stop_resolver();
}
