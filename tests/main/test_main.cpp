#include "core/engine.h"
#include "core/io/logger.h"
#include "core/project_settings.h"
#include "core/os/os.h"
#include "main/main.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Collects what start-up prints on standard output while armed. Loggers belong
// to the OS for the rest of the process, so one is installed and reused.
class PrintCapture : public Logger {
public:
	bool armed = false;
	std::string out;
	void logv(const char *p_format, va_list p_list, bool p_err) override {
		if (!armed || p_err) {
			return;
		}
		char buf[1024];
		va_list copy;
		va_copy(copy, p_list);
		vsnprintf(buf, sizeof(buf), p_format, copy);
		va_end(copy);
		out += buf;
	}
	static PrintCapture &get() {
		static PrintCapture *capture = nullptr;
		if (!capture) {
			capture = new PrintCapture();
			OS::get_singleton()->add_logger(capture);
		}
		return *capture;
	}
};

// Runs phase one on the given arguments and returns what it printed.
std::string run_setup(const std::vector<std::string> &p_args, Error &r_err) {
	TestEnvironment::install();
	std::vector<std::string> storage = p_args;
	std::vector<char *> argv;
	for (std::string &s : storage) {
		argv.push_back(s.data());
	}
	argv.push_back(nullptr);
	PrintCapture &capture = PrintCapture::get();
	capture.out.clear();
	capture.armed = true;
	r_err = Main::setup("zavel", int(storage.size()), argv.data(), false);
	capture.armed = false;
	return capture.out;
}

} // namespace

TEST(MainSetup, EveryValueOptionReportsAMissingValue) {
	struct Case {
		const char *option, *message;
	} cases[] = {
		{ "--resolution", "Missing resolution argument, aborting.\n" },
		{ "--position", "Missing position argument, aborting.\n" },
		{ "--video-driver", "Missing video driver argument, aborting.\n" },
		{ "-l", "Missing language argument, aborting.\n" },
		{ "--language", "Missing language argument, aborting.\n" },
		{ "--remote-fs", "Missing remote filesystem address, aborting.\n" },
		{ "--remote-fs-password", "Missing remote filesystem password, aborting.\n" },
		{ "--render-thread", "Missing render thread mode argument, aborting.\n" },
		{ "--audio-driver", "Missing audio driver argument, aborting.\n" },
		{ "--path", "Missing relative or absolute path, aborting.\n" },
		{ "-b", "Missing list of breakpoints, aborting.\n" },
		{ "--breakpoints", "Missing list of breakpoints, aborting.\n" },
		{ "--frame-delay", "Missing frame delay argument, aborting.\n" },
		{ "--time-scale", "Missing time scale argument, aborting.\n" },
		{ "--main-pack", "Missing path to main pack file, aborting.\n" },
		{ "--remote-debug", "Missing remote debug host address, aborting.\n" },
		{ "--allow_focus_steal_pid", "Missing editor PID argument, aborting.\n" },
		{ "--fixed-fps", "Missing fixed-fps argument, aborting.\n" },
	};
	for (const Case &c : cases) {
		Error err;
		// Options before the failing one are parsed normally; nothing after it is looked at.
		EXPECT_EQ(run_setup({ "-q", c.option }, err), c.message) << c.option;
		EXPECT_EQ(err, ERR_INVALID_PARAMETER) << c.option;
	}
}

TEST(MainSetup, MalformedValuesStopStartUp) {
	struct Case {
		std::vector<std::string> args;
		const char *message;
	} cases[] = {
		{ { "--resolution", "800" }, "Invalid resolution '800', it should be e.g. '1280x720'.\n" },
		{ { "--resolution", "0x600" }, "Invalid resolution '0x600', width and height must be above 0.\n" },
		{ { "--resolution", "800x-1" }, "Invalid resolution '800x-1', width and height must be above 0.\n" },
		{ { "--position", "3" }, "Invalid position '3', it should be e.g. '80,128'.\n" },
		{ { "--remote-debug", "localhost" }, "Invalid debug host address, it should be of the form <host/IP>:<port>.\n" },
		{ { "--version" }, "3.1.beta7.official\n" },
	};
	for (const Case &c : cases) {
		Error err;
		EXPECT_EQ(run_setup(c.args, err), c.message) << c.args[0];
		EXPECT_EQ(err, ERR_INVALID_PARAMETER);
	}
}

TEST(MainSetup, ErrorPathLeavesNoSingletonsBehind) {
	Error err;
	run_setup({ "--fixed-fps" }, err);
	EXPECT_EQ(Engine::get_singleton(), nullptr);
	EXPECT_EQ(ProjectSettings::get_singleton(), nullptr);
	EXPECT_FALSE(Main::is_start_success());
	// A second run in the same process starts from a clean state.
	EXPECT_EQ(run_setup({ "--version" }, err), "3.1.beta7.official\n");
}
