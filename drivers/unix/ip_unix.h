// IP_Unix: name resolution through getaddrinfo and the interface list through getifaddrs.
#pragma once

#include "core/io/ip.h"

class IP_Unix : public IP {
	ZCLASS(IP_Unix, IP);

	static IP *_create_unix();

public:
	IP_Address _resolve_hostname(const String &p_hostname, Type p_type = TYPE_ANY) override;
	void get_local_interfaces(Map<String, Interface_Info> *r_interfaces) const override;

	static void make_default();

	IP_Unix() = default;
	~IP_Unix() override;
};
