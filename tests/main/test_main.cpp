#include "core/class_db.h"
#include "core/engine.h"
#include "core/io/logger.h"
#include "core/message_queue.h"
#include "core/project_settings.h"
#include "core/os/os.h"
#include "core/os/main_loop.h"
#include "core/script_debugger.h"
#include "main/main.h"
#include "platform/headless/os_server.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Collects what start-up prints on standard output while armed. Loggers belong
// to the OS for the rest of the process, so one is installed and reused.
class StdoutCapture : public Logger {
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
	static StdoutCapture &get() {
		static StdoutCapture *capture = nullptr;
		if (!capture) {
			capture = new StdoutCapture();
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
	StdoutCapture &capture = StdoutCapture::get();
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

// --- whole runs in this process -------------------------------------------------------

namespace {

// Counts physics steps and asks to stop at a given one.
class StoppingLoop : public MainLoop {
public:
	int iterations = 0;
	int idles = 0;
	int stop_at = -1;
	int stop_idle_at = -1;
	bool iteration(float p_time) override {
		iterations++;
		return iterations == stop_at;
	}
	bool idle(float p_time) override {
		idles++;
		return idles == stop_idle_at;
	}
};

struct RunOutcome {
	Error setup = FAILED;
	bool started = false;
	uint64_t idle_frames = 0;
	uint64_t physics_frames = 0;
	int iterations_per_second = 0;
};

// Start-up, run and cleanup of a project written to a scratch directory, with the
// working directory restored afterwards (--path changes it).
RunOutcome run_project(const std::string &p_project, std::vector<std::string> p_args, const std::function<void()> &p_before_run = {}) {
	TestEnvironment::install();
	TempDir dir;
	dir.write("project.zavel", p_project);
	char cwd[4096];
	if (!getcwd(cwd, sizeof(cwd))) {
		cwd[0] = 0;
	}

	std::vector<std::string> args = { "--path", dir.get() };
	args.insert(args.end(), p_args.begin(), p_args.end());
	std::vector<char *> argv;
	for (std::string &s : args) {
		argv.push_back(s.data());
	}
	argv.push_back(nullptr);

	RunOutcome outcome;
	outcome.setup = Main::setup("zavel", int(args.size()), argv.data());
	if (outcome.setup == OK) {
		outcome.started = Main::start();
		if (outcome.started) {
			if (p_before_run) {
				p_before_run();
			}
			static_cast<OS_Server *>(OS::get_singleton())->run();
		}
		outcome.idle_frames = Engine::get_singleton()->get_idle_frames();
		outcome.physics_frames = Engine::get_singleton()->get_physics_frames();
		outcome.iterations_per_second = Engine::get_singleton()->get_iterations_per_second();
		Main::cleanup();
	}
	if (cwd[0]) {
		EXPECT_EQ(chdir(cwd), 0);
	}
	return outcome;
}

const char *const EMPTY_PROJECT = "config_version=4\n[application]\nconfig/name=\"Frames\"\n";

} // namespace

TEST(MainRun, QuitEndsTheRunAfterOneFrameWhateverTheRate) {
	const std::vector<std::string> cases[] = {
		{ "--quit", "--serve" },
		{ "--quit", "--fixed-fps", "30", "--serve" },
		// 0 and below mean no fixed rate, not an infinite step.
		{ "--quit", "--fixed-fps", "0", "--serve" },
		{ "--quit", "--fixed-fps", "-5", "--serve" },
	};
	for (const std::vector<std::string> &args : cases) {
		RunOutcome r = run_project(EMPTY_PROJECT, args);
		ASSERT_EQ(r.setup, OK) << args[1];
		ASSERT_TRUE(r.started);
		EXPECT_EQ(r.idle_frames, 1u) << args[1];
	}
}

TEST(MainRun, AFixedRateSetsTheStepsWhateverTheClock) {
	// 60 physics steps a second at a fixed 30 frames: two a frame once the step
	// history has settled, one in the very first frame.
	StoppingLoop *loop = nullptr;
	RunOutcome r = run_project(EMPTY_PROJECT, { "--fixed-fps", "30", "--serve" }, [&] {
		OS::get_singleton()->delete_main_loop();
		loop = memnew(StoppingLoop);
		loop->stop_idle_at = 20;
		OS::get_singleton()->set_main_loop(loop);
	});
	ASSERT_EQ(r.setup, OK);
	EXPECT_EQ(r.idle_frames, 20u);
	EXPECT_GE(r.physics_frames, 2u * 20 - 3);
	EXPECT_LE(r.physics_frames, 2u * 20);
}

TEST(MainRun, TheDeferredQueueTakesItsCapacityFromTheSetting) {
	struct Case {
		const char *settings;
		int at_least, at_most; // notifications accepted, with a header of a few dozen bytes each
	} cases[] = {
		{ "", 2000, 2000 }, // 1024 KB by default: the probe stops long before it fills
		{ "[memory]\nlimits/message_queue/max_size_kb=1\n", 10, 100 },
	};
	for (const Case &c : cases) {
		int accepted = 0;
		RunOutcome r = run_project(std::string(EMPTY_PROJECT) + c.settings, { "--quit", "--serve" }, [&] {
			Object *target = memnew(Object);
			while (accepted < 2000 && MessageQueue::get_singleton()->push_notification(target, 5) == OK) {
				accepted++;
			}
			memdelete(target); // the queued messages are skipped at the flush
		});
		ASSERT_EQ(r.setup, OK) << c.settings;
		EXPECT_GE(accepted, c.at_least) << c.settings;
		EXPECT_LE(accepted, c.at_most) << c.settings;
	}
}

TEST(MainRun, APhysicsRateOfZeroIsClampedToOne) {
	RunOutcome r = run_project(std::string(EMPTY_PROJECT) + "[physics]\ncommon/physics_fps=0\n", { "--quit", "--serve" });
	ASSERT_EQ(r.setup, OK);
	EXPECT_EQ(r.iterations_per_second, 1);
	EXPECT_EQ(r.idle_frames, 1u);
}

TEST(MainRun, AStallRunsAtMostEightPhysicsSteps) {
	// Half a second between choosing the main loop and the first frame asks for 30 steps.
	RunOutcome r = run_project(EMPTY_PROJECT, { "--quit", "--serve" }, [] { OS::get_singleton()->delay_usec(500000); });
	ASSERT_EQ(r.setup, OK);
	EXPECT_EQ(r.physics_frames, 8u);
}

TEST(MainRun, APhysicsStepAskingToStopEndsTheFrameAfterItsIdleStep) {
	StoppingLoop *loop = nullptr;
	RunOutcome r = run_project(EMPTY_PROJECT, { "--fixed-fps", "10", "--serve" }, [&] {
		OS::get_singleton()->delete_main_loop();
		loop = memnew(StoppingLoop);
		loop->stop_at = 2; // of six steps in the first frame
		OS::get_singleton()->set_main_loop(loop);
	});
	ASSERT_EQ(r.setup, OK);
	EXPECT_EQ(r.idle_frames, 1u);
	EXPECT_EQ(r.physics_frames, 1u); // the stopping step is not counted
}

TEST(MainRun, QuitSignalsBecomeQuitRequests) {
	// One SIGTERM: the scene tree accepts the request and the run ends at once.
	RunOutcome r = run_project(EMPTY_PROJECT, { "--serve" }, [] { raise(SIGTERM); });
	ASSERT_EQ(r.setup, OK);
	EXPECT_EQ(r.idle_frames, 1u);

	// A tree that refuses quit requests keeps running after one signal...
	const std::string stubborn = std::string(EMPTY_PROJECT) + "config/auto_accept_quit=false\n";
	StoppingLoop *loop = nullptr;
	r = run_project(stubborn, { "--fixed-fps", "60", "--serve" }, [&] {
		raise(SIGINT);
		OS::get_singleton()->delete_main_loop();
		loop = memnew(StoppingLoop);
		loop->stop_at = 5;
		OS::get_singleton()->set_main_loop(loop);
	});
	EXPECT_EQ(r.physics_frames, 4u); // ran until the loop itself stopped

	// ...and a second signal stops the run before another frame starts.
	r = run_project(stubborn, { "--serve" }, [] {
		raise(SIGTERM);
		raise(SIGTERM);
	});
	EXPECT_EQ(r.idle_frames, 0u);
}

TEST(MainRun, WithTheLocalDebuggerSigintBreaksInsteadOfQuitting) {
	int lines_left = 0;
	RunOutcome r = run_project(EMPTY_PROJECT, { "-d", "--fixed-fps", "60", "--serve" }, [&] {
		raise(SIGINT);
		lines_left = ScriptDebugger::get_singleton()->get_lines_left();
		OS::get_singleton()->delete_main_loop();
		StoppingLoop *loop = memnew(StoppingLoop);
		loop->stop_at = 3;
		OS::get_singleton()->set_main_loop(loop);
	});
	ASSERT_EQ(r.setup, OK);
	EXPECT_EQ(lines_left, 1);
	EXPECT_EQ(r.physics_frames, 2u); // no quit request reached the loop
}

TEST(MainRun, WindowSizeAndRenderThreadFollowOptionsThenSettings) {
	struct Case {
		const char *settings;
		std::vector<std::string> args;
		int width, height, render_thread_mode;
	} cases[] = {
		{ "", {}, 1024, 600, OS::RENDER_THREAD_SAFE },
		{ "[display]\nwindow/size/width=800\nwindow/size/test_width=640\nwindow/size/test_height=480\n", {}, 640, 480, OS::RENDER_THREAD_SAFE },
		// A test size replaces the size only when both are above 0.
		{ "[display]\nwindow/size/width=800\nwindow/size/test_width=640\nwindow/size/test_height=0\n", {}, 800, 600, OS::RENDER_THREAD_SAFE },
		{ "[display]\nwindow/size/test_width=640\nwindow/size/test_height=480\n", { "--resolution", "320x200" }, 320, 200, OS::RENDER_THREAD_SAFE },
		// An unknown mode word is consumed and leaves the choice to the setting.
		{ "[rendering]\nthreads/thread_model=2\n", { "--render-thread", "bogus" }, 1024, 600, OS::RENDER_SEPARATE_THREAD },
		{ "[rendering]\nthreads/thread_model=2\n", { "--render-thread", "unsafe" }, 1024, 600, OS::RENDER_THREAD_UNSAFE },
	};
	for (const Case &c : cases) {
		std::vector<std::string> args = c.args;
		args.push_back("--quit");
		args.push_back("--serve");
		OS::VideoMode mode;
		int rtm = -1;
		RunOutcome r = run_project(std::string(EMPTY_PROJECT) + c.settings, args, [&] {
			mode = OS::get_singleton()->get_video_mode();
			rtm = OS::get_singleton()->get_render_thread_mode();
		});
		ASSERT_EQ(r.setup, OK) << c.settings;
		EXPECT_EQ(mode.width, c.width) << c.settings;
		EXPECT_EQ(mode.height, c.height) << c.settings;
		EXPECT_EQ(rtm, c.render_thread_mode) << c.settings;
	}
}

TEST(MainRun, BreakpointsNeedALineAfterTheLastColon) {
	ErrorCapture errors;
	bool inserted = false, other = true;
	RunOutcome r = run_project(EMPTY_PROJECT, { "-d", "-b", "res://a/b.zv:12,nocolon", "--quit", "--serve" }, [&] {
		inserted = ScriptDebugger::get_singleton()->is_breakpoint(12, "res://a/b.zv");
		other = ScriptDebugger::get_singleton()->is_breakpoint_line(0);
	});
	ASSERT_EQ(r.setup, OK);
	EXPECT_TRUE(inserted);
	EXPECT_FALSE(other);
	EXPECT_TRUE(errors.has("Condition ' sp == -1 ' is true. Continuing..:"));
}

TEST(MainSetup, AProjectFileArgumentChangesIntoItsDirectory) {
	TestEnvironment::install();
	TempDir dir;
	dir.write("game/project.zavel", EMPTY_PROJECT);
	char cwd[4096];
	ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));

	std::string arg = dir / "game/project.zavel";
	std::vector<char *> argv = { arg.data(), nullptr };
	StdoutCapture &capture = StdoutCapture::get();
	capture.out.clear();
	capture.armed = true;
	Error err = Main::setup("zavel", 1, argv.data(), false);
	capture.armed = false;
	char now[4096];
	ASSERT_TRUE(getcwd(now, sizeof(now)));
	EXPECT_EQ(std::string(now), dir / "game");
	// The project was found there; without a main scene phase one then stops.
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.out, "Error: Can't run project: no main scene defined.\n");
	ASSERT_EQ(chdir(cwd), 0);
}

namespace {

// Logs its steps, and the deferred calls each step queues, into a log that
// outlives it: where the marks land shows where the frame flushes the queue.
class QueueProbeLoop : public MainLoop {
	ZCLASS(QueueProbeLoop, MainLoop);

public:
	std::vector<std::string> *log = nullptr;
	int idles = 0;

	void mark(const String &p_what) { log->push_back(p_what.utf8().get_data()); }
	bool iteration(float p_time) override {
		log->push_back("iteration");
		MessageQueue::get_singleton()->push_call(this, "mark", "after iteration");
		return false;
	}
	bool idle(float p_time) override {
		log->push_back("idle");
		MessageQueue::get_singleton()->push_call(this, "mark", "after idle");
		return ++idles == 2;
	}

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("mark", "what"), &QueueProbeLoop::mark); }
};

} // namespace

TEST(MainRun, TheFrameFlushesTheDeferredQueueAfterEveryStep) {
	std::vector<std::string> log;
	RunOutcome r = run_project(EMPTY_PROJECT, { "--fixed-fps", "30", "--serve" }, [&] {
		OS::get_singleton()->delete_main_loop();
		QueueProbeLoop *loop = memnew(QueueProbeLoop);
		loop->log = &log;
		OS::get_singleton()->set_main_loop(loop);
	});
	ASSERT_EQ(r.setup, OK);
	ASSERT_EQ(r.idle_frames, 2u);
	// Every step's deferred call runs before the next step: the log is pairs
	// (step, "after " + step), with physics steps before each idle step.
	ASSERT_EQ(log.size() % 2, 0u);
	int idles = 0, iterations = 0;
	for (size_t i = 0; i < log.size(); i += 2) {
		EXPECT_EQ(log[i + 1], "after " + log[i]) << i;
		idles += log[i] == "idle";
		iterations += log[i] == "iteration";
	}
	EXPECT_EQ(idles, 2);
	EXPECT_GE(iterations, 2); // at 60 steps a second and 30 frames, at least one a frame
	EXPECT_EQ(log.back(), "after idle");
}
