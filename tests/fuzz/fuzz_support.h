// Shared set-up for fuzz targets: a platform singleton without loggers. Hostile
// inputs produce reports by the thousand; printing them would slow the run down.
#pragma once

#include "core/register_core_types.h"
#include "core/string_name.h"
#include "platform/headless/os_server.h"

namespace fuzz_support {

class QuietOS : public OS_Server {
public:
	QuietOS() { _set_logger(nullptr); }
};

inline void setup_quiet() {
	static QuietOS *os = nullptr;
	if (!os) {
		os = new QuietOS();
		os->initialize_core();
		if (!StringName::is_configured()) {
			StringName::setup();
		}
	}
}

// The quiet platform plus the core classes in the class registry, torn down at
// exit so that the leak checker sees only real leaks.
inline void setup_core_types() {
	struct CoreTypes {
		CoreTypes() {
			setup_quiet();
			register_core_types();
		}
		~CoreTypes() { unregister_core_types(); }
	};
	static CoreTypes core_types;
}

} // namespace fuzz_support
