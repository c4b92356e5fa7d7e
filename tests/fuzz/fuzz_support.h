// Shared set-up for fuzz targets: a platform singleton without loggers. Hostile
// inputs produce reports by the thousand; printing them would slow the run down.
#pragma once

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

} // namespace fuzz_support
