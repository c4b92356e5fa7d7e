// The remote-call permission of a method or property: scripts declare it per
// member, the multiplayer layer checks it. Numbered as scripts and peers see them.
#pragma once

// X(name, value); the aliases follow.
#define ZAVEL_RPC_MODES(X)      \
	X(RPC_MODE_DISABLED, 0)     \
	X(RPC_MODE_REMOTE, 1)       \
	X(RPC_MODE_MASTER, 2)       \
	X(RPC_MODE_PUPPET, 3)       \
	X(RPC_MODE_REMOTESYNC, 4)   \
	X(RPC_MODE_MASTERSYNC, 5)   \
	X(RPC_MODE_PUPPETSYNC, 6)

enum RPCMode : int {
#define ZAVEL_RPC_MODE_ENUM(m_name, m_value) m_name = m_value,
	ZAVEL_RPC_MODES(ZAVEL_RPC_MODE_ENUM)
#undef ZAVEL_RPC_MODE_ENUM
	RPC_MODE_SLAVE = RPC_MODE_PUPPET,
	RPC_MODE_SYNC = RPC_MODE_REMOTESYNC,
};
