// The engine's side of ENet's platform layer: ENet's sockets are NetSockets
// (non-blocking, dual-stack UDP) and its clock is the OS tick count.
//
// The ENet at hand carries a host as one 32-bit IPv4 word. IPv4 addresses map
// to it directly; every other address (IPv6, and the reserved 240.0.0.0/4
// block that the tokens use) gets a token in that block from a bounded table,
// so ENet can compare and hand back any address it was given or received. A
// token is reused only after a minute without traffic from its address; while
// the table is full of livelier ones, datagrams from new addresses are dropped.
#pragma once

#include "core/io/ip_address.h"

#include <cstdint>

// The address behind an ENet host word (network byte order); an invalid one for
// an unknown token. 0 is the wildcard.
IP_Address enet_platform_host_to_ip(uint32_t p_host);
// The host word for an address: its IPv4 bytes, 0 for the wildcard, else a token
// (or, with the table full, a word in the block that maps back to no address).
uint32_t enet_platform_ip_to_host(const IP_Address &p_ip);
// Live sockets made for ENet; for tests of the socket table.
int enet_platform_socket_count();
