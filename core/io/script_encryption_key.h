// The key of encrypted scripts, fixed when the engine is built: the CMake cache
// variable ZAVEL_SCRIPT_ENCRYPTION_KEY (64 hexadecimal digits) defines it for this
// file alone. No key is built in by default, and then encrypted scripts can't load.
#pragma once

#include "core/vector.h"

class ScriptEncryptionKey {
public:
	static bool is_set();
	// The 32 key bytes; empty when no key was configured.
	static Vector<uint8_t> get();
};
