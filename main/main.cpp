// Start-up, the frame and shutdown. Phase one parses the command line and loads
// the project; phase two brings up the servers; start picks the main loop. Every
// singleton made here is a file-scope pointer, destroyed in reverse order by
// cleanup, or by the error path of phase one, which leaves nothing behind.
#include "main/main.h"

#include "core/class_db.h"
#include "core/color.h"
#include "core/engine.h"
#include "core/input_map.h"
#include "core/io/file_access_network.h"
#include "core/io/file_access_network_client.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/logger.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/math/vector2.h"
#include "core/message_queue.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "core/project_settings.h"
#include "core/register_core_types.h"
#include "core/rid.h"
#include "core/script_debugger_local.h"
#include "core/script_debugger_remote.h"
#include "core/script_language.h"
#include "core/string_name.h"
#include "core/translation_server.h"
#include "drivers/register_driver_types.h"
#include "main/main_timer_sync.h"
#include "main/performance.h"
#include "main/register_platform_apis.h"
#include "modules/register_module_types.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/resources/packed_scene.h"
#include "scene/register_scene_types.h"
#include "servers/arvr_server.h"
#include "servers/audio_server.h"
#include "servers/physics_2d_server.h"
#include "servers/physics_2d_server_manager.h"
#include "servers/physics_server.h"
#include "servers/physics_server_manager.h"
#include "servers/register_server_types.h"
#include "servers/visual_server.h"

#include <cstdlib>
#include <cstring>

#define VERSION_NAME "Zavel Engine"
#define VERSION_FULL_CONFIG "3.1.beta7.official"
#define VERSION_WEBSITE "https://zavel-engine.org"

// --- owned singletons -------------------------------------------------------------

static Engine *engine = nullptr;
// Created first among the objects that read project settings and released after them in both
// teardown paths. It holds built-in defaults until its setup call in phase one loads the project.
static ProjectSettings *globals = nullptr;
static InputMap *input_map = nullptr;
static TranslationServer *translation_server = nullptr;
static Performance *performance = nullptr;
// Either adopted from an existing PackedData singleton or made in setup. In both cases this file
// ends up releasing it, on the error path as well as in cleanup.
static PackedData *packed_data = nullptr;
// Stays null unless --remote-fs was given, which _release tolerates.
static FileAccessNetworkClient *file_access_network_client = nullptr;
static MessageQueue *message_queue = nullptr;
// Null without -d or --remote-debug, and also when the remote debugger could not be reached, so
// its users test it before calling.
static ScriptDebugger *script_debugger = nullptr;
static AudioServer *audio_server = nullptr;
static ARVRServer *arvr_server = nullptr;
// Filled by initialize_physics during phase two. The frame tests both physics pointers through
// their singletons, because a build with no registered server leaves them null.
static PhysicsServer *physics_server = nullptr;
static Physics2DServer *physics_2d_server = nullptr;

static MainTimerSync main_timer_sync;

// --- start-up state ---------------------------------------------------------------

static OS::VideoMode video_mode;
// An index into the OS's driver list, with -1 meaning not chosen yet. Phase one replaces -1 with
// the matching driver or with 0, so setup2 passes a non-negative index to the OS.
static int video_driver_idx = -1;
static int audio_driver_idx = -1;
// When set, setup2 requests neither the maximized nor the fullscreen state, even if those options
// were given too.
static bool init_windowed = false;
static bool init_maximized = false;
static bool init_fullscreen = false;
static bool init_always_on_top = false;
static bool init_use_custom_pos = false;
static Point2i init_custom_pos;
// Carries the -l value from phase one to setup2, which applies it to the translation server and
// then empties it.
static String locale;
static bool use_debug_profiler = false;
static bool auto_quit = false;
static bool force_lowdpi = false;
static int64_t allow_focus_steal_pid = 0;
// Milliseconds. Zero doubles as "not given on the command line", in which case phase one reads the
// project setting instead.
static uint32_t frame_delay = 0;
// Frames per second for fixed-rate runs; -1 is the off state, and iteration treats 0 and below the
// same way.
static int fixed_fps = -1;
static bool print_fps = false;
static bool disable_render_loop = false;
static bool show_help = false;
// True from the end of setup2 to the end of cleanup. Main::start and Main::cleanup refuse to run
// while it is false, which keeps the calls in order.
static bool _start_success = false;
static Color boot_splash_bg_color = Color::html("#232323");
// Zero means that no frame has ended yet, so iteration stores at least 1 here.
static uint64_t first_frame_end_usec = 0;
// Set by the start-up benchmark through the environment: the first-frame line is
// its measurement, not part of the program's output.
static bool report_first_frame = false;
// Longest idle and physics step of the current measuring second, in microseconds.
static uint64_t idle_process_max = 0;
static uint64_t physics_process_max = 0;
// False when the host (a test runner, an embedding program) registered the core
// types before start-up: they are then its to unregister.
static bool owns_core_types = false;

// Clock reading at the start of the previous frame. It begins at zero, so the first frame adds the
// whole clock reading to the measuring window: with the clock at 1200000 usec, that frame closes
// the window at once and leaves 200000 for the next.
uint64_t Main::last_ticks = 0;
// Deadline, in clock microseconds, that the frame-rate cap in iteration moves forward by one frame
// period at a time.
uint64_t Main::target_ticks = 0;
// Frames finished in the current measuring window; it becomes the reported frame rate when the
// window closes.
uint32_t Main::frames = 0;
// Microseconds gathered in the current measuring window, not a frame number. The neighbouring
// counter with the plural name holds the count.
uint32_t Main::frame = 0;
bool Main::force_redraw_requested = false;
// Above zero from the top of iteration until its bookkeeping is done. It drops back before the
// pacing sleeps, so a sleeping frame no longer counts as iterating.
int Main::iterating = 0;

bool Main::is_start_success() {
	return _start_success;
}

uint64_t Main::get_first_frame_end_usec() {
	return first_frame_end_usec;
}

// --- command-line options -------------------------------------------------------------

// The password may also come from the environment, which other users of the
// machine cannot read the way they can read a command line.
static const char *REMOTE_FS_PASSWORD_ENV = "ZAVEL_REMOTE_FS_PASSWORD";
static const char *REPORT_FIRST_FRAME_ENV = "ZAVEL_REPORT_FIRST_FRAME";

// Values given on the command line; they live only while phase one runs.
struct SetupOptions {
	String video_driver;
	String audio_driver;
	// Stays "." when the working directory could be moved to the project; it takes another value
	// when that move failed, leaving the project loader to deal with the path.
	String project_path = ".";
	String main_pack;
	String remotefs;
	String remotefs_pass;
	String debug_mode;
	String debug_host;
	Vector<String> breakpoints;
	// -1 means no usable --render-thread mode was given, so setup falls back to the project
	// setting.
	int rtm = -1;
	bool quiet_stdout = false;
	bool upwards = false;
	// Set by --resolution, and makes setup skip both the project's window size and its test size.
	bool force_res = false;
	Vector<String> main_args;
};

// What an option's handler sees: the values collected so far and, for the
// option's value, where it stands in the process's own argument memory.
struct OptionContext {
	SetupOptions &opts;
	OS *os;
	char **argv;
	int argc;
	// Also valid as an index into argv, because setup builds one argument string for each argv
	// entry. For an option without a value it is the option's own position.
	int value_index;
};

enum OptionResult {
	OPTION_DONE,
	OPTION_STOP, // start-up ends here, through the error path (exit 255)
};

// The help text's sections, in the order it prints them.
enum HelpSection {
	HELP_HIDDEN, // understood, never listed
	// From here on the values index the title table in print_help, and its loop runs from this
	// entry to HELP_TOOLS. A new section needs a title at the same position and must stay inside
	// that range.
	HELP_GENERAL,
	HELP_RUN,
	HELP_DISPLAY,
	HELP_DEBUG,
	HELP_TOOLS,
};

// One command-line option: its spellings, its help line, and what it does. An
// option with a missing-value message takes the next argument as its value; one
// without a handler is only listed (Main::start reads it from the pass-through
// arguments).
struct StartupOption {
	HelpSection section;
	// Spellings must be separated by exactly a comma and one space, since option_spelt splits on
	// that pair and compares the rest character by character.
	const char *names; // every spelling, as the help lists them: "-l, --language"
	const char *placeholder; // shown after the names in the help: "<locale>"; may be null
	const char *description; // null when describe gives it
	// Called while the help prints, not when the table is built: the driver lists come from the OS
	// singleton, which has to exist by then. It takes precedence over a plain description.
	String (*describe)();
	const char *missing; // null for an option without a value
	OptionResult (*apply)(OptionContext &p_ctx, const String &p_value);
};

// Builds the list into the label's open parenthesis. Two drivers A and B under "Audio driver ("
// give "Audio driver ('A', 'B')."; a count of zero gives "Audio driver ().".
static String driver_list(const char *p_label, int p_count, const char *(*p_name)(int)) {
	String list = p_label;
	for (int i = 0; i < p_count; i++) {
		if (i > 0) {
			list += ", ";
		}
		list += "'" + String(p_name(i)) + "'";
	}
	return list + ").";
}

static String audio_driver_help() {
	return driver_list("Audio driver (", OS::get_singleton()->get_audio_driver_count(),
			[](int p_index) { return OS::get_singleton()->get_audio_driver_name(p_index); });
}

static String video_driver_help() {
	return driver_list("Video driver (", OS::get_singleton()->get_video_driver_count(),
			[](int p_index) { return OS::get_singleton()->get_video_driver_name(p_index); });
}

// The format must hold exactly one %s, which receives the rejected value. The result is returned
// straight from the handler, so the message and the stop go together.
static OptionResult stop_with(OS *p_os, const char *p_format, const String &p_value) {
	p_os->print(p_format, p_value.utf8().get_data());
	return OPTION_STOP;
}

// Listed in help order within each section. Spellings are matched exactly.
static const StartupOption STARTUP_OPTIONS[] = {
	{ HELP_GENERAL, "-h, --help", nullptr, "Display this help message.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				// Printing waits for setup_failed, which knows the executable's path for the usage
				// line. Arguments after this one are not read.
				show_help = true;
				return OPTION_STOP;
			} },
	{ HELP_HIDDEN, "/?", nullptr, nullptr, nullptr, nullptr,
			[](OptionContext &, const String &) {
				show_help = true;
				return OPTION_STOP;
			} },
	{ HELP_GENERAL, "--version", nullptr, "Display the version string.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				print_line(VERSION_FULL_CONFIG);
				return OPTION_STOP;
			} },
	{ HELP_GENERAL, "-v, --verbose", nullptr, "Use verbose stdout mode.", nullptr, nullptr,
			[](OptionContext &p_ctx, const String &) {
				p_ctx.os->set_stdout_verbose(true);
				return OPTION_DONE;
			} },
	{ HELP_GENERAL, "--quiet", nullptr, "Quiet mode, silences stdout messages. Errors are still displayed.", nullptr, nullptr,
			[](OptionContext &p_ctx, const String &) {
				p_ctx.opts.quiet_stdout = true;
				return OPTION_DONE;
			} },

	{ HELP_RUN, "-q, --quit", nullptr, "Quit after the first iteration.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				auto_quit = true;
				return OPTION_DONE;
			} },
	{ HELP_RUN, "-l, --language", "<locale>", "Use a specific locale (<locale> being a two-letter code).", nullptr,
			"Missing language argument, aborting.\n",
			[](OptionContext &, const String &p_value) {
				locale = p_value;
				return OPTION_DONE;
			} },
	{ HELP_RUN, "--path", "<directory>", "Path to a project (<directory> must contain a 'project.zavel' file).", nullptr,
			"Missing relative or absolute path, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				// On success the project path stays ".", now meaning the new working directory. On
				// failure the path is handed unchanged to the project loader, which reports the
				// error if it cannot use it either.
				if (p_ctx.os->set_cwd(p_value) != OK) {
					p_ctx.opts.project_path = p_value;
				}
				return OPTION_DONE;
			} },
	{ HELP_RUN, "-u, --upwards", nullptr, "Scan folders upwards for project.zavel file.", nullptr, nullptr,
			[](OptionContext &p_ctx, const String &) {
				p_ctx.opts.upwards = true;
				return OPTION_DONE;
			} },
	{ HELP_RUN, "--main-pack", "<file>", "Path to a pack (.pck) file to load.", nullptr,
			"Missing path to main pack file, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				p_ctx.opts.main_pack = p_value;
				return OPTION_DONE;
			} },
	{ HELP_RUN, "--render-thread", "<mode>", "Render thread mode ('unsafe', 'safe', 'separate').", nullptr,
			"Missing render thread mode argument, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				// Any other word is taken and ignored: the setting decides.
				if (p_value == "safe") {
					p_ctx.opts.rtm = OS::RENDER_THREAD_SAFE;
				} else if (p_value == "unsafe") {
					p_ctx.opts.rtm = OS::RENDER_THREAD_UNSAFE;
				} else if (p_value == "separate") {
					p_ctx.opts.rtm = OS::RENDER_SEPARATE_THREAD;
				}
				return OPTION_DONE;
			} },
	{ HELP_RUN, "--remote-fs", "<address>", "Remote filesystem (<host/IP>[:<port>] address).", nullptr,
			"Missing remote filesystem address, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				p_ctx.opts.remotefs = p_value;
				return OPTION_DONE;
			} },
	{ HELP_RUN, "--remote-fs-password", "<password>", "Password for remote filesystem.", nullptr,
			"Missing remote filesystem password, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				// The value is a string built before option handling began, so blanking the raw
				// argument below does not touch the copy kept here.
				p_ctx.opts.remotefs_pass = p_value;
				// Blank it in the process's own argument memory, so process listings
				// stop showing it from here on.
				if (p_ctx.value_index < p_ctx.argc && p_ctx.argv[p_ctx.value_index]) {
					memset(p_ctx.argv[p_ctx.value_index], 0, strlen(p_ctx.argv[p_ctx.value_index]));
				}
				return OPTION_DONE;
			} },
	{ HELP_RUN, "--audio-driver", "<driver>", nullptr, audio_driver_help,
			"Missing audio driver argument, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				p_ctx.opts.audio_driver = p_value;
				return OPTION_DONE;
			} },
	{ HELP_RUN, "--video-driver", "<driver>", nullptr, video_driver_help,
			"Missing video driver argument, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				p_ctx.opts.video_driver = p_value;
				return OPTION_DONE;
			} },

	{ HELP_DISPLAY, "-f, --fullscreen", nullptr, "Request fullscreen mode.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				init_fullscreen = true;
				return OPTION_DONE;
			} },
	{ HELP_DISPLAY, "-m, --maximized", nullptr, "Request a maximized window.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				init_maximized = true;
				// Recorded twice on purpose: the video mode carries it into window creation, while
				// the flag makes setup2 request it again once the window exists.
				video_mode.maximized = true;
				return OPTION_DONE;
			} },
	{ HELP_DISPLAY, "-w, --windowed", nullptr, "Request windowed mode.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				init_windowed = true;
				return OPTION_DONE;
			} },
	{ HELP_DISPLAY, "-t, --always-on-top", nullptr, "Request an always-on-top window.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				init_always_on_top = true;
				return OPTION_DONE;
			} },
	{ HELP_DISPLAY, "--resolution", "<W>x<H>", "Request window resolution.", nullptr,
			"Missing resolution argument, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				if (p_value.find("x") == -1) {
					return stop_with(p_ctx.os, "Invalid resolution '%s', it should be e.g. '1280x720'.\n", p_value);
				}
				int w = p_value.get_slice("x", 0).to_int();
				int h = p_value.get_slice("x", 1).to_int();
				// The separator check alone lets values such as "0x720" through; this one refuses
				// them, so a width and height stored from the command line are both positive.
				if (w <= 0 || h <= 0) {
					return stop_with(p_ctx.os, "Invalid resolution '%s', width and height must be above 0.\n", p_value);
				}
				video_mode.width = w;
				video_mode.height = h;
				p_ctx.opts.force_res = true;
				return OPTION_DONE;
			} },
	{ HELP_DISPLAY, "--position", "<X>,<Y>", "Request window position.", nullptr,
			"Missing position argument, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				if (p_value.find(",") == -1) {
					return stop_with(p_ctx.os, "Invalid position '%s', it should be e.g. '80,128'.\n", p_value);
				}
				// No range check here: "-100,0" is kept as it is, since a window may lie left of
				// or above the desktop's origin.
				init_custom_pos = Point2i(p_value.get_slice(",", 0).to_int(), p_value.get_slice(",", 1).to_int());
				init_use_custom_pos = true;
				return OPTION_DONE;
			} },
	{ HELP_DISPLAY, "--low-dpi", nullptr, "Force low-DPI mode (macOS and Windows only).", nullptr, nullptr,
			[](OptionContext &, const String &) {
				force_lowdpi = true;
				return OPTION_DONE;
			} },
	{ HELP_DISPLAY, "--no-window", nullptr, "Disable window creation (Windows only). Useful together with --script.", nullptr, nullptr,
			[](OptionContext &p_ctx, const String &) {
				// Goes straight to the OS because the window is not created until phase two.
				p_ctx.os->set_no_window_mode(true);
				return OPTION_DONE;
			} },

	{ HELP_DEBUG, "-d, --debug", nullptr, "Debug (local stdout debugger).", nullptr, nullptr,
			[](OptionContext &p_ctx, const String &) {
				p_ctx.opts.debug_mode = "local";
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "-b, --breakpoints", nullptr, "Breakpoint list as source::line comma-separated pairs, no spaces (use %20 instead).", nullptr,
			"Missing list of breakpoints, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				// Kept as raw text until the debugger exists, which is after the project has been
				// loaded. Setup splits the pairs then.
				p_ctx.opts.breakpoints = p_value.split(",");
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--profiling", nullptr, "Enable profiling in the script debugger.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				use_debug_profiler = true;
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--remote-debug", "<address>", "Remote debug (<host/IP>:<port> address).", nullptr,
			"Missing remote debug host address, aborting.\n",
			[](OptionContext &p_ctx, const String &p_value) {
				if (p_value.find(":") == -1) {
					p_ctx.os->print("Invalid debug host address, it should be of the form <host/IP>:<port>.\n");
					return OPTION_STOP;
				}
				p_ctx.opts.debug_mode = "remote";
				p_ctx.opts.debug_host = p_value;
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--frame-delay", "<ms>", "Simulate high CPU load (delay each frame by <ms> milliseconds).", nullptr,
			"Missing frame delay argument, aborting.\n",
			[](OptionContext &, const String &p_value) {
				// A negative delay would wrap to weeks of sleep per frame.
				frame_delay = uint32_t(MAX(p_value.to_int(), 0));
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--time-scale", "<scale>", "Force time scale (higher values are faster, 1.0 is normal speed).", nullptr,
			"Missing time scale argument, aborting.\n",
			[](OptionContext &, const String &p_value) {
				// Writes to the engine directly, so setup has to create the engine before it reads
				// the options.
				engine->set_time_scale(p_value.to_double());
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--disable-render-loop", nullptr, "Disable render loop so rendering only occurs when called explicitly from script.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				disable_render_loop = true;
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--disable-crash-handler", nullptr, "Disable crash handler when supported by the platform code.", nullptr, nullptr,
			[](OptionContext &p_ctx, const String &) {
				p_ctx.os->disable_crash_handler();
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--fixed-fps", "<fps>", "Force a fixed number of frames per second. This setting disables real-time synchronization.", nullptr,
			"Missing fixed-fps argument, aborting.\n",
			[](OptionContext &, const String &p_value) {
				fixed_fps = p_value.to_int();
				return OPTION_DONE;
			} },
	{ HELP_DEBUG, "--print-fps", nullptr, "Print the frames per second to the stdout.", nullptr, nullptr,
			[](OptionContext &, const String &) {
				print_fps = true;
				return OPTION_DONE;
			} },
	{ HELP_HIDDEN, "--allow_focus_steal_pid", nullptr, nullptr, nullptr,
			"Missing editor PID argument, aborting.\n",
			[](OptionContext &, const String &p_value) {
				allow_focus_steal_pid = p_value.to_int64();
				return OPTION_DONE;
			} },

	{ HELP_TOOLS, "-s, --script", "<script>", "Run a script.", nullptr, nullptr, nullptr },
	{ HELP_TOOLS, "--check-only", nullptr, "Only parse for errors and quit (use with --script).", nullptr, nullptr, nullptr },
};

// Whether p_arg is one of the ", "-separated spellings in p_names.
static bool option_spelt(const char *p_names, const String &p_arg) {
	const char *name = p_names;
	while (*name) {
		const char *end = strstr(name, ", ");
		int len = end ? int(end - name) : int(strlen(name));
		// Comparing lengths first makes the match whole-word: "--quit" cannot match a longer
		// argument that merely begins with it, and "-l" does not match inside "--language".
		if (p_arg.length() == len) {
			bool same = true;
			for (int i = 0; i < len && same; i++) {
				// The cast through uint8_t keeps a char with its high bit set from being
				// sign-extended to a large or negative code point before the comparison.
				same = p_arg[i] == CharType(uint8_t(name[i]));
			}
			if (same) {
				return true;
			}
		}
		if (!end) {
			break;
		}
		name = end + 2;
	}
	return false;
}

// The option start-up handles for this argument, or null (the argument is then passed through).
static const StartupOption *find_startup_option(const String &p_arg) {
	// Entries without a handler are skipped, so -s and --check-only are not consumed here. They
	// travel on with the pass-through arguments to parse_start_arguments.
	for (const StartupOption &option : STARTUP_OPTIONS) {
		if (option.apply && option_spelt(option.names, p_arg)) {
			return &option;
		}
	}
	return nullptr;
}

void Main::print_help(const char *p_binary) {
	OS *os = OS::get_singleton();
	print_line(String(VERSION_NAME) + " v" + VERSION_FULL_CONFIG + " - " + VERSION_WEBSITE);
	os->print("Free and open source software under the terms of the MIT license.\n");
	os->print("(c) the Zavel contributors.\n");
	os->print("\n");
	os->print("Usage: %s [options] [path to scene or 'project.zavel' file]\n", p_binary);
	os->print("\n");

	// Indexed by HelpSection. The null belongs to HELP_HIDDEN, which the loop below does not
	// visit.
	static const char *const titles[] = { nullptr, "General options:\n", "Run options:\n", "Display options:\n",
		"Debug options:\n", "Standalone tools:\n" };
	for (int section = HELP_GENERAL; section <= HELP_TOOLS; section++) {
		if (section > HELP_GENERAL) {
			os->print("\n");
		}
		os->print("%s", titles[section]);
		for (const StartupOption &option : STARTUP_OPTIONS) {
			if (option.section != section) {
				continue;
			}
			String label = option.names;
			if (option.placeholder) {
				label += String(" ") + option.placeholder;
			}
			String description = option.describe ? option.describe() : String(option.description);
			// Pads the label to 33 columns: "-h, --help" has 10 characters and is followed by 23
			// spaces. A longer label is not cut; it just pushes its description to the right.
			os->print("  %-33s%s\n", label.utf8().get_data(), description.utf8().get_data());
		}
	}
}

// --- phase one ----------------------------------------------------------------------

static void register_core_settings() {
	GLOBAL_DEF_RST("network/limits/packet_peer_stream/max_buffer_po2", 16);
	ProjectSettings::get_singleton()->set_custom_property_info("network/limits/packet_peer_stream/max_buffer_po2",
			PropertyInfo(Variant::INT, "network/limits/packet_peer_stream/max_buffer_po2", PROPERTY_HINT_RANGE, "0,64,1,or_greater"));
}

// Defines a setting and attaches its editing hint.
static Variant define_hinted(const String &p_key, const Variant &p_default, Variant::Type p_type, PropertyHint p_hint, const String &p_hint_string) {
	// The returned value is the project's own if it has set the key, otherwise the default.
	// Callers after the project load rely on this to define and read a setting in one call.
	Variant value = GLOBAL_DEF(p_key, p_default);
	ProjectSettings::get_singleton()->set_custom_property_info(p_key, PropertyInfo(p_type, p_key, p_hint, p_hint_string));
	return value;
}

// Destroys a start-up singleton if it exists and forgets it.
template <class T>
static void _release(T *&p_singleton) {
	// Taking the pointer by reference lets it be cleared here. Teardown can therefore name
	// singletons that a short start-up did not create, and a repeated call does nothing.
	if (p_singleton) {
		memdelete(p_singleton);
		p_singleton = nullptr;
	}
}

// The error path: undoes every step of phase one that ran, in a fixed order.
static Error setup_failed(const char *p_execpath) {
	// The help comes before the releases, while the objects set up so far still exist.
	if (show_help) {
		Main::print_help(p_execpath);
	}

	_release(performance);
	_release(input_map);
	_release(translation_server);
	_release(globals);
	_release(engine);
	_release(script_debugger);
	_release(packed_data);
	_release(file_access_network_client);

	unregister_core_driver_types();
	// Clearing the flag after unregistering leaves the question open for the next setup, which
	// looks at the registry again and decides anew who owns the types.
	if (owns_core_types) {
		unregister_core_types();
		owns_core_types = false;
	}
	OS::get_singleton()->clear_cmdline();
	_release(message_queue);
	OS::get_singleton()->finalize_core();
	locale = String();
	// One error for each way of stopping, --help and --version included, so the caller cannot tell
	// a request for information from a real failure by this value.
	return ERR_INVALID_PARAMETER;
}

// Restores every start-up variable to its initial value, so the process (or a
// test) can run phase one again after a failure or a cleanup.
static void reset_startup_state() {
	// Covers plain start-up values. The singleton pointers, owns_core_types and _start_success are
	// left alone, because setup and the two teardown paths manage them.
	video_mode = OS::VideoMode();
	video_driver_idx = -1;
	audio_driver_idx = -1;
	init_windowed = init_maximized = init_fullscreen = init_always_on_top = init_use_custom_pos = false;
	init_custom_pos = Point2i();
	locale = String();
	use_debug_profiler = auto_quit = force_lowdpi = false;
	allow_focus_steal_pid = 0;
	frame_delay = 0;
	fixed_fps = -1;
	print_fps = disable_render_loop = show_help = false;
	first_frame_end_usec = 0;
	report_first_frame = false;
	idle_process_max = physics_process_max = 0;
	Main::reset_frame_state();
}

// Brings up the core, reads the command line, loads the project and then turns settings and
// options into OS and engine state. In general an option beats the project setting. With
// p_second_phase false it stops there, and the caller must run setup2 before Main::start will
// work. An error from its own steps comes back through setup_failed with everything undone.
Error Main::setup(const char *p_execpath, int argc, char *argv[], bool p_second_phase) {
	// Has to come before the arguments are read: several option handlers write directly to the
	// file-scope variables that this resets.
	reset_startup_state();
	RID_OwnerBase::init_rid();

	OS::get_singleton()->initialize_core();
	engine = memnew(Engine);
	// The string-name table is asked about first, because looking up a class by name needs that
	// table. If it is missing, the second test is not evaluated and the types are registered here.
	owns_core_types = !StringName::is_configured() || !ClassDB::class_exists("Object");
	if (owns_core_types) {
		register_core_types();
	}
	register_core_driver_types();

	// A provisional choice: setup2 can move the identity of the main thread to another thread.
	Thread::set_main_thread_id(Thread::get_caller_id());

	globals = memnew(ProjectSettings);
	input_map = memnew(InputMap);
	register_core_settings();
	translation_server = memnew(TranslationServer);
	performance = memnew(Performance);
	ClassDB::register_virtual_class<Performance>();
	// Publishing it under this name is what lets scripts reach the performance monitor.
	engine->add_singleton(Engine::Singleton("Performance", performance));

	GLOBAL_DEF("debug/settings/crash_handler/message", String("Please include this when reporting the bug on https://zavel-engine.org/issues"));

	SetupOptions opts;
	Vector<String> args;
	for (int i = 0; i < argc; i++) {
		String arg;
		// parse_utf8 returns true when decoding fails, so this branch is the fallback.
		if (arg.parse_utf8(argv[i])) {
			arg = String(argv[i]); // Not UTF-8: keep the bytes as code points.
		}
		// Control characters are dropped and "%20" turns into a space, so "My%20Game" is seen as
		// "My Game" by every option. An argument that ends up empty is still pushed, which keeps
		// these indices in step with argv.
		args.push_back(arg.strip_escapes().replace("%20", " "));
	}

	// An existing registry is reused so that packs already added to it stay reachable.
	packed_data = PackedData::get_singleton();
	if (!packed_data) {
		packed_data = memnew(PackedData);
	}
	// The registry owns its sources, the zip reader among them.
	ZipArchive *zip_packed_data = ZipArchive::get_existing();
	// A reader that already exists is taken to be registered. Adding it again would put the same
	// source in the registry twice.
	if (!zip_packed_data) {
		zip_packed_data = ZipArchive::get_singleton();
		packed_data->add_pack_source(zip_packed_data);
	}

	OS *os = OS::get_singleton();
	// Sorts each argument into one of three kinds: a start-up option, a path to the project file,
	// or something for Main::start. Index 0 is treated like the others, so the caller must pass
	// the arguments without the program name.
	for (int i = 0; i < args.size(); i++) {
		const String &arg = args[i];
		const StartupOption *option = find_startup_option(arg);
		if (!option) {
			if (arg.ends_with("project.zavel")) {
				// Finds the last separator of either style. "/games/demo/project.zavel" gives
				// position 11 and the directory "/games/demo"; a bare "project.zavel" gives -1 and
				// the current directory.
				int sep = MAX(arg.find_last("/"), arg.find_last("\\"));
				String path = sep == -1 ? String(".") : arg.substr(0, sep);
				if (os->set_cwd(path) != OK) {
					opts.project_path = path;
				}
			} else {
				opts.main_args.push_back(arg);
			}
			continue;
		}
		String value;
		// The next argument is taken whatever it looks like, so "--path -v" uses "-v" as the path.
		// An option at the very end of the line stops start-up with its own message.
		if (option->missing) {
			if (i + 1 >= args.size()) {
				os->print("%s", option->missing);
				return setup_failed(p_execpath);
			}
			// Moves the loop past the value and leaves the index on it, which is the position the
			// context below needs.
			value = args[++i];
		}
		OptionContext ctx{ opts, os, argv, argc, i };
		if (option->apply(ctx, value) == OPTION_STOP) {
			return setup_failed(p_execpath);
		}
	}

	report_first_frame = os->has_environment(REPORT_FIRST_FRAME_ENV);

	// The command line wins. An empty password there counts as not given and lets the environment
	// supply one.
	if (opts.remotefs_pass.empty() && os->has_environment(REMOTE_FS_PASSWORD_ENV)) {
		opts.remotefs_pass = os->get_environment(REMOTE_FS_PASSWORD_ENV);
	}

	FileAccessNetwork::configure();

	if (opts.remotefs != "") {
		file_access_network_client = memnew(FileAccessNetworkClient);
		int port;
		if (opts.remotefs.find(":") != -1) {
			// The port is read before the next line cuts the address down to its host part.
			// "nas:7000" gives port 7000 and then host "nas"; without a colon the port is 6010.
			port = opts.remotefs.get_slicec(':', 1).to_int();
			opts.remotefs = opts.remotefs.get_slicec(':', 0);
		} else {
			port = 6010;
		}
		Error err = file_access_network_client->connect(opts.remotefs, port, opts.remotefs_pass);
		if (err != OK) {
			os->printerr("Could not connect to remotefs: %s:%i.\n", opts.remotefs.utf8().get_data(), port);
			return setup_failed(p_execpath);
		}
	}

	// The turning point of phase one: it waits for the options that locate the project, and the
	// settings read below it see the project's values. The pack and network sources have to be in
	// place already, since the project may be loaded through them.
	if (globals->setup(opts.project_path, opts.main_pack, opts.upwards) != OK) {
		String message = "Error: Could not load game data at path '" + opts.project_path + "'. Is the .pck file missing?\n";
		os->print("%s", message.utf8().get_data());
		os->alert(message);
		return setup_failed(p_execpath);
	}

	define_hinted("memory/limits/multithreaded_server/rid_pool_prealloc", 60, Variant::INT, PROPERTY_HINT_RANGE, "0,500,1");
	define_hinted("network/limits/debugger_stdout/max_chars_per_second", 2048, Variant::INT, PROPERTY_HINT_RANGE, "0, 4096, 1, or_greater");
	define_hinted("network/limits/debugger_stdout/max_messages_per_frame", 10, Variant::INT, PROPERTY_HINT_RANGE, "0, 20, 1, or_greater");
	define_hinted("network/limits/debugger_stdout/max_errors_per_frame", 10, Variant::INT, PROPERTY_HINT_RANGE, "0, 20, 1, or_greater");

	if (opts.debug_mode == "remote") {
		ScriptDebuggerRemote *sdr = memnew(ScriptDebuggerRemote);
		uint16_t debug_port = 6007;
		// Splitting at the last colon leaves earlier ones in the host, so "::1:6007" becomes host
		// "::1" and port 6007.
		int sep_pos = opts.debug_host.find_last(":");
		if (sep_pos != -1) {
			debug_port = uint16_t(opts.debug_host.substr(sep_pos + 1).to_int());
			opts.debug_host = opts.debug_host.substr(0, sep_pos);
		}
		// A failed connection is not fatal. The debugger object is dropped and the program runs on
		// without one.
		if (sdr->connect_to_host(opts.debug_host, debug_port) != OK) {
			memdelete(sdr);
		} else {
			script_debugger = sdr;
		}
	} else if (opts.debug_mode == "local") {
		script_debugger = memnew(ScriptDebuggerLocal);
		os->initialize_debugging();
	}
	if (script_debugger) {
		for (int i = 0; i < opts.breakpoints.size(); i++) {
			const String &bp = opts.breakpoints[i];
			int sp = bp.find_last(":");
			ERR_CONTINUE(sp == -1);
			script_debugger->insert_breakpoint(bp.substr(sp + 1).to_int(), bp.substr(0, sp));
		}
	}

	GLOBAL_DEF("logging/file_logging/enable_file_logging", false);
	GLOBAL_DEF("logging/file_logging/log_path", "user://logs/log.txt");
	define_hinted("logging/file_logging/max_log_files", 10, Variant::INT, PROPERTY_HINT_RANGE, "0,20,1,or_greater");
	if (FileAccess::get_create_func(FileAccess::ACCESS_USERDATA) && bool(GLOBAL_GET("logging/file_logging/enable_file_logging"))) {
		String base_path = GLOBAL_GET("logging/file_logging/log_path");
		int max_files = GLOBAL_GET("logging/file_logging/max_log_files");
		os->add_logger(memnew(RotatedFileLogger(base_path, max_files)));
	}

	// One pass-through argument is enough to skip this check, since it may name a scene or a
	// script to run instead. Whether it really does is found out in Main::start.
	if (opts.main_args.size() == 0 && String(GLOBAL_DEF("application/run/main_scene", "")) == "") {
		os->print("Error: Can't run project: no main scene defined.\n");
		return setup_failed(p_execpath);
	}

	input_map->load_from_globals();

	// The setting can add silence but not lift it: --quiet holds even when the project leaves
	// standard output on. Error output is governed here by the project setting alone.
	if (bool(GLOBAL_GET("application/run/disable_stdout"))) {
		opts.quiet_stdout = true;
	}
	if (bool(GLOBAL_GET("application/run/disable_stderr"))) {
		_print_error_enabled = false;
	}
	if (opts.quiet_stdout) {
		_print_line_enabled = false;
	}

	// From here the OS hands out just the pass-through arguments; options consumed above are not
	// seen again by Main::start.
	os->set_cmdline(p_execpath, opts.main_args);

	define_hinted("rendering/quality/driver/driver_name", "GLES3", Variant::STRING, PROPERTY_HINT_ENUM, "GLES2,GLES3");
	if (opts.video_driver == "") {
		opts.video_driver = GLOBAL_GET("rendering/quality/driver/driver_name");
	}
	define_hinted("rendering/quality/driver/driver_fallback", "Best", Variant::STRING, PROPERTY_HINT_ENUM, "Best,Never");
	GLOBAL_DEF("rendering/quality/2d/gles2_use_nvidia_rect_flicker_workaround", false);

	define_hinted("display/window/size/width", 1024, Variant::INT, PROPERTY_HINT_RANGE, "0,7680,or_greater");
	define_hinted("display/window/size/height", 600, Variant::INT, PROPERTY_HINT_RANGE, "0,4320,or_greater");
	GLOBAL_DEF("display/window/size/resizable", true);
	GLOBAL_DEF("display/window/size/borderless", false);
	GLOBAL_DEF("display/window/size/fullscreen", false);
	GLOBAL_DEF("display/window/size/always_on_top", false);
	define_hinted("display/window/size/test_width", 0, Variant::INT, PROPERTY_HINT_RANGE, "0,7680,or_greater");
	define_hinted("display/window/size/test_height", 0, Variant::INT, PROPERTY_HINT_RANGE, "0,4320,or_greater");

	// Precedence runs from --resolution through the test size to the normal size. The test size
	// counts only when both parts are positive: 1024x600 with a test width of 1280 and a test
	// height of 0 stays 1024x600.
	if (!opts.force_res) {
		video_mode.width = GLOBAL_GET("display/window/size/width");
		video_mode.height = GLOBAL_GET("display/window/size/height");
		if (globals->has_setting("display/window/size/test_width") && globals->has_setting("display/window/size/test_height")) {
			int tw = GLOBAL_GET("display/window/size/test_width");
			int th = GLOBAL_GET("display/window/size/test_height");
			if (tw > 0 && th > 0) {
				video_mode.width = tw;
				video_mode.height = th;
			}
		}
	}
	video_mode.resizable = GLOBAL_GET("display/window/size/resizable");
	video_mode.borderless_window = GLOBAL_GET("display/window/size/borderless");
	video_mode.fullscreen = GLOBAL_GET("display/window/size/fullscreen");
	video_mode.always_on_top = GLOBAL_GET("display/window/size/always_on_top");

	if (!force_lowdpi) {
		GLOBAL_DEF("display/window/dpi/allow_hidpi", false);
	}
	video_mode.use_vsync = GLOBAL_DEF("display/window/vsync/use_vsync", true);
	GLOBAL_DEF("display/window/per_pixel_transparency/allowed", false);
	video_mode.layered = GLOBAL_DEF("display/window/per_pixel_transparency/enabled", false);
	video_mode.layered_splash = GLOBAL_DEF("display/window/per_pixel_transparency/splash", false);

	GLOBAL_DEF("rendering/quality/intended_usage/framebuffer_allocation", 2);
	GLOBAL_DEF("rendering/quality/intended_usage/framebuffer_allocation.mobile", 3);
	engine->set_use_pixel_snap(GLOBAL_DEF("rendering/quality/2d/use_pixel_snap", false));
	os->set_keep_screen_on(GLOBAL_DEF("display/window/energy_saving/keep_screen_on", true));

	if (opts.rtm == -1) {
		opts.rtm = GLOBAL_DEF("rendering/threads/thread_model", OS::RENDER_THREAD_SAFE);
	}
	// A number outside 0 to 2 from the project file is ignored, which leaves the OS with the
	// thread mode it already had.
	if (opts.rtm >= 0 && opts.rtm < 3) {
		os->set_render_thread_mode(OS::RenderThreadMode(opts.rtm));
	}

	for (int i = 0; i < os->get_video_driver_count(); i++) {
		if (opts.video_driver == os->get_video_driver_name(i)) {
			video_driver_idx = i;
			break;
		}
	}
	// An unknown video driver name falls back to the first driver without a message, whereas the
	// audio search below raises an alert before doing the same.
	if (video_driver_idx < 0) {
		video_driver_idx = 0;
	}

	if (opts.audio_driver == "") {
		opts.audio_driver = GLOBAL_DEF_RST("audio/driver", os->get_audio_driver_name(0));
	}
	for (int i = 0; i < os->get_audio_driver_count(); i++) {
		if (opts.audio_driver == os->get_audio_driver_name(i)) {
			audio_driver_idx = i;
			break;
		}
	}
	if (audio_driver_idx < 0) {
		os->alert("Invalid Audio Driver: " + opts.audio_driver);
		audio_driver_idx = 0;
	}

	{
		String orientation = GLOBAL_DEF("display/window/handheld/orientation", "landscape");
		// The order must match the OS enumeration from its second value on, since position i
		// becomes enumeration value i + 1: "sensor_portrait" sits at 4 and maps to 5. "landscape"
		// and unknown words match nothing and keep the landscape value set below.
		static const char *const names[] = { "portrait", "reverse_landscape", "reverse_portrait", "sensor_landscape", "sensor_portrait", "sensor" };
		OS::ScreenOrientation value = OS::SCREEN_LANDSCAPE;
		for (int i = 0; i < 6; i++) {
			if (orientation == names[i]) {
				value = OS::ScreenOrientation(i + 1);
			}
		}
		os->set_screen_orientation(value);
	}

	engine->set_iterations_per_second(GLOBAL_DEF("physics/common/physics_fps", 60));
	engine->set_physics_jitter_fix(GLOBAL_DEF("physics/common/physics_jitter_fix", 0.5));
	engine->set_target_fps(define_hinted("debug/settings/fps/force_fps", 0, Variant::INT, PROPERTY_HINT_RANGE, "0,120,1,or_greater"));
	GLOBAL_DEF("debug/settings/stdout/print_fps", false);
	// Consulted only if verbose output is still off, so a project setting of false cannot undo -v.
	if (!os->is_stdout_verbose()) {
		os->set_stdout_verbose(GLOBAL_DEF("debug/settings/stdout/verbose_stdout", false));
	}
	// Zero is the "not given" mark, so "--frame-delay 0" also ends up reading the project setting.
	if (frame_delay == 0) {
		int setting = define_hinted("application/run/frame_delay_msec", 0, Variant::INT, PROPERTY_HINT_RANGE, "0,100,1,or_greater");
		frame_delay = uint32_t(MAX(setting, 0));
	}
	os->set_low_processor_usage_mode(GLOBAL_DEF("application/run/low_processor_mode", false));
	os->set_low_processor_usage_mode_sleep_usec(define_hinted("application/run/low_processor_mode_sleep_usec", 8000, Variant::INT, PROPERTY_HINT_RANGE, "0,33200,1,or_greater"));

	engine->set_frame_delay(frame_delay);
	int queue_size_kb = define_hinted("memory/limits/message_queue/max_size_kb", MessageQueue::DEFAULT_QUEUE_SIZE_KB,
			Variant::INT, PROPERTY_HINT_RANGE, "0,2048,1,or_greater");
	// Created this late because its size comes from the project settings.
	message_queue = memnew(MessageQueue(queue_size_kb));

	if (p_second_phase) {
		return setup2();
	}
	return OK;
}

// --- phase two ----------------------------------------------------------------------

Error Main::setup2(Thread::ID p_main_tid_override) {
	// Needed when this phase runs on a different thread from setup. The new identity is set before
	// the OS and the servers start, so they see the right main thread.
	if (p_main_tid_override) {
		Thread::set_main_thread_id(p_main_tid_override);
	}

	OS *os = OS::get_singleton();
	Error err = os->initialize(video_mode, video_driver_idx, audio_driver_idx);
	// Leaves _start_success false, so Main::start will refuse to run after this error.
	if (err != OK) {
		return err;
	}
	if (init_use_custom_pos) {
		os->set_window_position(init_custom_pos.x, init_custom_pos.y);
	}

	audio_server = memnew(AudioServer);
	audio_server->init();
	arvr_server = memnew(ARVRServer);
	register_core_singletons();

	// These requests come from the command line; the project's fullscreen setting already went in
	// through the video mode. If both options were given, maximized wins over fullscreen.
	if (!init_windowed) {
		if (init_maximized) {
			os->set_window_maximized(true);
		} else if (init_fullscreen) {
			os->set_window_fullscreen(true);
		}
	}
	if (init_always_on_top) {
		os->set_window_always_on_top(true);
	}
	if (allow_focus_steal_pid) {
		os->enable_for_stealing_focus(allow_focus_steal_pid);
	}

	register_server_types();

	Color clear = GLOBAL_DEF("rendering/environment/default_clear_color", Color(0.3, 0.3, 0.3));
	VisualServer::get_singleton()->set_default_clear_color(clear);

	{
		String boot_logo_path = define_hinted("application/boot_splash/image", String(), Variant::STRING, PROPERTY_HINT_FILE, "*.png");
		GLOBAL_DEF("application/boot_splash/fullsize", true);
		boot_logo_path = boot_logo_path.strip_edges();
		if (boot_logo_path != "") {
			// Splash images need the image loaders, which come with the image format.
			ERR_PRINTS("Non-existing or invalid boot splash at: " + boot_logo_path + ". Loading default splash.");
		}
		Color boot_bg_color = GLOBAL_DEF("application/boot_splash/bg_color", boot_splash_bg_color);
		VisualServer::get_singleton()->set_boot_image(boot_bg_color, false);
	}

	clear = GLOBAL_DEF("rendering/environment/default_clear_color", Color(0.3, 0.3, 0.3));
	VisualServer::get_singleton()->set_default_clear_color(clear);
	define_hinted("application/config/icon", String(), Variant::STRING, PROPERTY_HINT_FILE, "*.png,*.webp");

	register_scene_types();

	define_hinted("display/mouse_cursor/custom_image", String(), Variant::STRING, PROPERTY_HINT_FILE, "*.png,*.webp");
	GLOBAL_DEF("display/mouse_cursor/custom_image_hotspot", Vector2());

	register_platform_apis();
	register_module_types();
	// Chooses its servers by name from those registered so far, so it has to follow the
	// registration of server, platform and module types.
	initialize_physics();
	register_server_singletons();
	register_driver_types();
	ScriptServer::init_languages();

	translation_server->setup();
	// Applied between setup and load_translations, so the requested locale is in place when the
	// translations are loaded.
	if (locale != "") {
		translation_server->set_locale(locale);
	}
	translation_server->load_translations();
	ResourceLoader::load_translation_remaps();
	ResourceLoader::load_path_remaps();

	audio_server->load_default_bus_layout();
	// Profiling runs inside the script debugger, so --profiling without a debugger has no effect.
	// Cleanup ends it under the same two conditions.
	if (use_debug_profiler && script_debugger) {
		script_debugger->profiling_start();
	}

	// Set once the servers, types and languages are up; Main::start and Main::cleanup accept calls
	// from here on.
	_start_success = true;
	locale = String();
	ClassDB::set_current_api(ClassDB::API_NONE);
	print_verbose("CORE API HASH: " + itos(int64_t(ClassDB::get_api_hash(ClassDB::API_CORE))));
	print_verbose("EDITOR API HASH: " + itos(int64_t(ClassDB::get_api_hash(ClassDB::API_EDITOR))));
	return OK;
}

// --- choosing the main loop ---------------------------------------------------------

// What Main::start reads from its part of the command line.
struct StartArguments {
	String game_path;
	String script;
	String test;
	bool check_only = false;
};

// Reads flags, one bare scene path and option pairs in a single pass. For "-s tool.gd level.tscn"
// the pair takes the first two words and the third becomes the scene. A trailing "-s" with nothing
// after it is ignored, and so is a second bare word.
static StartArguments parse_start_arguments(const Vector<String> &p_args) {
	StartArguments a;
	for (int i = 0; i < p_args.size(); i++) {
		if (p_args[i] == "--check-only") {
			a.check_only = true;
		} else if (p_args[i].length() && p_args[i][0] != '-' && a.game_path == "") {
			a.game_path = p_args[i];
		} else if (i < p_args.size() - 1) {
			bool parsed_pair = true;
			if (p_args[i] == "-s" || p_args[i] == "--script") {
				a.script = p_args[i + 1];
			} else if (p_args[i] == "--test") {
				a.test = p_args[i + 1];
			} else {
				parsed_pair = false;
			}
			// The value is skipped only for a recognised pair. After an unknown option the next
			// word is examined on its own, so "--foo level.tscn" still yields level.tscn as the
			// scene.
			if (parsed_pair) {
				i++;
			}
		}
	}
	return a;
}

// Start-up's reports, made from its helpers, name the step they belong to.
#define START_ERROR(m_text) _err_print_error("start", __FILE__, __LINE__, m_text)

// The report of a start that returns false, as its check reads.
#define START_FAIL_COND(m_cond)                                                        \
	do {                                                                               \
		if (unlikely(m_cond)) {                                                        \
			START_ERROR("Condition ' " _STR(m_cond) " ' is true. returned: false"); \
			return nullptr;                                                            \
		}                                                                              \
	} while (0)

// The report of an autoload that is skipped, as its check reads.
#define START_CONTINUE(m_cond)                                                   \
	if (unlikely(m_cond)) {                                                      \
		START_ERROR("Condition ' " _STR(m_cond) " ' is true. Continuing..:"); \
		continue;                                                                \
	} else                                                                       \
		((void)0)

// Loads what start-up needs and says, on failure, what could not be loaded and
// why: the loader's own error, or that no file is there at all.
static RES load_for_start(const String &p_what, const String &p_path, const String &p_type) {
	Error err = OK;
	RES res = ResourceLoader::load(p_path, p_type, false, &err);
	if (res.is_valid()) {
		return res;
	}
	// An imported or remapped resource may be present only through its companion file, so the
	// error becomes "not found" when neither the path nor either companion exists.
	if (!FileAccess::exists(p_path) && !FileAccess::exists(p_path + ".remap") && !FileAccess::exists(p_path + ".import")) {
		err = ERR_FILE_NOT_FOUND;
	} else if (err == OK) {
		err = ERR_CANT_OPEN;
	}
	START_ERROR("Can't load the " + p_what + " '" + p_path + "': " + String(error_name(err)) + ".");
	return RES();
}

// A failed start is a failed run: 255, unless a script has already set a code.
static bool start_failed() {
	// The constant false result lets callers in Main::start set the exit code and return in one
	// statement.
	OS *os = OS::get_singleton();
	if (os->get_exit_code() == 0) {
		os->set_exit_code(255);
	}
	return false;
}

// The main loop a -s script names: an instance of its base class, which must be a MainLoop.
static MainLoop *main_loop_from_script(const String &p_script, bool p_check_only, bool &r_failed) {
	// Failure is assumed from the outset, so the early returns need not set it. It is cleared when
	// a loop has been built or when a check finds the script usable.
	r_failed = true;
	Ref<Script> script_res = load_for_start("script", p_script, "Script");
	START_FAIL_COND(script_res.is_null());
	if (p_check_only) {
		// Nothing to run; a script that did not compile fails the check.
		r_failed = !script_res->can_instance();
		if (r_failed) {
			START_ERROR("The script '" + p_script + "' has errors.");
		}
		// Null for a passed check as well as a failed one. The caller tells them apart by r_failed
		// and leaves the exit code alone after a pass.
		return nullptr;
	}
	if (!script_res->can_instance()) {
		START_ERROR("Can't run the script '" + p_script + "': it can't be instanced (it may have errors).");
		return nullptr;
	}
	StringName instance_type = script_res->get_instance_base_type();
	// Builds the native class under the script, for example a SceneTree for a script that extends
	// it; the script itself is attached afterwards as the init script.
	Object *obj = ClassDB::instance(instance_type);
	MainLoop *script_loop = Object::cast_to<MainLoop>(obj);
	if (!script_loop) {
		// The instance may be missing altogether or be of the wrong type. In the second case
		// nobody else owns it yet, so it is freed here.
		if (obj) {
			memdelete(obj);
		}
		START_ERROR("Can't run the script '" + p_script + "': it extends " + String(instance_type) + ", which is neither a SceneTree nor a MainLoop.");
		START_FAIL_COND(!script_loop);
	}
	script_loop->set_init_script(script_res);
	r_failed = false;
	return script_loop;
}

// Accepts native class names known to ClassDB. An unknown name raises an alert, while a known
// class that is not a MainLoop is freed again and reported as an error.
static MainLoop *main_loop_from_class(const String &p_class) {
	if (!ClassDB::class_exists(p_class)) {
		OS::get_singleton()->alert("Error: MainLoop type doesn't exist: " + p_class);
		return nullptr;
	}
	Object *ml = ClassDB::instance(p_class);
	MainLoop *main_loop = Object::cast_to<MainLoop>(ml);
	if (!main_loop) {
		if (ml) {
			memdelete(ml);
		}
		START_ERROR("Can't run the main loop type '" + p_class + "': it is not a MainLoop.");
		START_ERROR("Method/Function Failed, returning: false");
		return nullptr;
	}
	return main_loop;
}

// Autoloads in property-list order: first every global name becomes a nil script
// constant (so scripts compiled meanwhile can refer to it), then each entry is
// loaded, named and queued; the queue joins the root in order.
struct Autoload {
	String name;
	String path;
	bool global;
};

static Vector<Autoload> list_autoloads() {
	Vector<Autoload> autoloads;
	List<PropertyInfo> props;
	ProjectSettings::get_singleton()->get_property_list(&props);
	for (const List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		String key = E->get().name;
		if (!key.begins_with("autoload/")) {
			continue;
		}
		String path = ProjectSettings::get_singleton()->get_setting(key);
		bool global = path.begins_with("*");
		autoloads.push_back({ key.get_slicec('/', 1), global ? path.substr(1, path.length()) : path, global });
	}
	return autoloads;
}

// Every global autoload's name becomes a nil script constant, so that scripts
// compiled before the autoloads are made can name them.
static void declare_autoload_globals(const Vector<Autoload> &p_autoloads) {
	for (int i = 0; i < p_autoloads.size(); i++) {
		if (p_autoloads[i].global) {
			for (int l = 0; l < ScriptServer::get_language_count(); l++) {
				ScriptServer::get_language(l)->add_global_constant(p_autoloads[i].name, Variant());
			}
		}
	}
}

// Works in two passes, creating the nodes first and adding them to the root afterwards.
// p_globals_declared is true when Main::start already declared the names in order to compile a -s
// script. A broken autoload is reported and skipped; it does not stop the start.
static void load_autoloads(SceneTree *p_tree, bool p_globals_declared) {
	const Vector<Autoload> autoloads = list_autoloads();
	if (!p_globals_declared) {
		declare_autoload_globals(autoloads);
	}

	// Holding the nodes back means that when the first one joins the tree, the global constants of
	// those behind it already point at real nodes.
	Vector<Node *> to_add;
	for (int i = 0; i < autoloads.size(); i++) {
		const Autoload &a = autoloads[i];
		RES res = load_for_start("autoload '" + a.name + "'", a.path, "");
		START_CONTINUE(res.is_null());

		Node *n = nullptr;
		if (Ref<PackedScene> ps = res; ps.is_valid()) {
			n = ps->instance();
		} else if (Object::cast_to<Script>(res.ptr())) {
			Ref<Script> s = res;
			StringName ibt = s->get_instance_base_type();
			// A script autoload is built as its native base class with the script attached, so
			// that base has to be a Node or a class derived from it. The cast below depends on
			// this check.
			bool valid_type = ClassDB::is_parent_class(ibt, "Node");
			START_CONTINUE(!valid_type);
			Object *obj = ClassDB::instance(ibt);
			if (obj == nullptr) {
				START_ERROR("Condition ' obj == __null ' is true. Continuing..:");
				continue;
			}
			n = Object::cast_to<Node>(obj);
			n->set_script(s.get_ref_ptr());
		}
		// Catches a scene that could not be instanced and a resource that is neither a scene nor a
		// script.
		START_CONTINUE(!n);
		n->set_name(a.name);
		if (a.global) {
			for (int l = 0; l < ScriptServer::get_language_count(); l++) {
				// Replaces the nil placeholder declared earlier with the node itself, in each
				// script language.
				ScriptServer::get_language(l)->add_global_constant(a.name, n);
			}
		}
		to_add.push_back(n);
	}
	for (int i = 0; i < to_add.size(); i++) {
		p_tree->get_root()->add_child(to_add[i]);
	}
}

static void configure_scene_tree(SceneTree *p_tree) {
	String stretch_mode = GLOBAL_DEF("display/window/stretch/mode", "disabled");
	String stretch_aspect = GLOBAL_DEF("display/window/stretch/aspect", "ignore");
	// Uses the project's window size, not the video mode, so --resolution or a test size changes
	// the window but not the base size for stretching. Phase one has already defined both keys, so
	// the zeros do not take effect here.
	Size2 stretch_size = Size2(int(GLOBAL_DEF("display/window/size/width", 0)), int(GLOBAL_DEF("display/window/size/height", 0)));
	real_t stretch_shrink = GLOBAL_DEF("display/window/stretch/shrink", 1.0);

	// An unrecognised word in either setting keeps the starting value: stretching disabled, aspect
	// ignored.
	SceneTree::StretchMode sml_sm = SceneTree::STRETCH_MODE_DISABLED;
	if (stretch_mode == "2d") {
		sml_sm = SceneTree::STRETCH_MODE_2D;
	} else if (stretch_mode == "viewport") {
		sml_sm = SceneTree::STRETCH_MODE_VIEWPORT;
	}
	SceneTree::StretchAspect sml_aspect = SceneTree::STRETCH_ASPECT_IGNORE;
	if (stretch_aspect == "keep") {
		sml_aspect = SceneTree::STRETCH_ASPECT_KEEP;
	} else if (stretch_aspect == "keep_width") {
		sml_aspect = SceneTree::STRETCH_ASPECT_KEEP_WIDTH;
	} else if (stretch_aspect == "keep_height") {
		sml_aspect = SceneTree::STRETCH_ASPECT_KEEP_HEIGHT;
	} else if (stretch_aspect == "expand") {
		sml_aspect = SceneTree::STRETCH_ASPECT_EXPAND;
	}
	p_tree->set_screen_stretch(sml_sm, sml_aspect, stretch_size, stretch_shrink);

	p_tree->set_auto_accept_quit(GLOBAL_DEF("application/config/auto_accept_quit", true));
	p_tree->set_quit_on_go_back(GLOBAL_DEF("application/config/quit_on_go_back", true));
	String appname = ProjectSettings::get_singleton()->get_setting("application/config/name");
	OS::get_singleton()->set_window_title(TranslationServer::get_singleton()->translate(appname));

	Viewport *root = p_tree->get_root();
	root->set_shadow_atlas_size(GLOBAL_DEF("rendering/quality/shadow_atlas/size", 4096));
	for (int q = 0; q < 4; q++) {
		// The default subdivisions for quadrants 0 to 3 work out as 2, 2, 3 and 4.
		root->set_shadow_atlas_quadrant_subdiv(q, GLOBAL_DEF("rendering/quality/shadow_atlas/quadrant_" + itos(q) + "_subdiv", q < 2 ? 2 : (q == 2 ? 3 : 4)));
	}
	// The clamp keeps a hand-edited setting within the range before the cast to the enumeration; a
	// value of 7 becomes 3.
	root->set_usage(Viewport::Usage(CLAMP(int(GLOBAL_DEF("rendering/quality/intended_usage/framebuffer_allocation", 2)), 0, 3)));
	root->set_snap_controls_to_pixels(GLOBAL_DEF("gui/common/snap_controls_to_pixels", true));
	p_tree->set_use_font_oversampling(GLOBAL_DEF("rendering/quality/dynamic_fonts/use_oversampling", true));
}

// A scene path from the command line as a resource path.
static String localize_scene_path(const String &p_path) {
	String path = p_path.replace("\\", "/");
	// Absolute means a leading slash or a colon as the second character, as in "C:/games/a.tscn".
	// This runs after backslashes were replaced, so Windows paths need no extra case.
	bool absolute = path.length() > 0 && (path[0] == '/' || (path.length() > 1 && path[1] == ':'));
	if (!path.begins_with("res://") && !absolute) {
		if (ProjectSettings::get_singleton()->is_using_datapack()) {
			path = "res://" + path;
		} else {
			int sep = path.rfind("/");
			if (sep == -1) {
				DirAccess *da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
				path = da->get_current_dir().plus_file(path);
				memdelete(da);
			} else {
				// Opening the folder resolves it to a full path: "levels/a.tscn" opens "levels"
				// and appends "a.tscn" to that directory. If the folder cannot be opened, the
				// relative path goes on unchanged and the scene load reports the problem.
				DirAccess *da = DirAccess::open(path.substr(0, sep));
				if (da) {
					path = da->get_current_dir().plus_file(path.substr(sep + 1, path.length()));
					memdelete(da);
				}
			}
		}
	}
	return ProjectSettings::get_singleton()->localize_path(path);
}

static Node *load_main_scene(const String &p_path) {
	Node *scene = nullptr;
	// Without a type hint, so a file of another type says what it is.
	RES scenedata = load_for_start("main scene", p_path, "");
	if (scenedata.is_valid()) {
		if (Ref<PackedScene> ps = scenedata; ps.is_valid()) {
			scene = ps->instance();
			if (!scene) {
				START_ERROR("Can't instance the main scene '" + p_path + "'.");
			}
		} else {
			START_ERROR("Can't run the main scene '" + p_path + "': it is a " + scenedata->get_class() + ", not a PackedScene.");
		}
	}
	// Adds a general failure report after the specific one above and returns null. On success the
	// caller receives the new node and has to place it in the tree.
	START_FAIL_COND(!scene);
	return scene;
}

// Picks a main loop, prepares it if it is a SceneTree and hands it to the OS. False means there is
// nothing to run, which covers a passed --check-only as well as a failure; a failure reached past
// the first check also leaves a non-zero exit code.
bool Main::start() {
	ERR_FAIL_COND_V(!_start_success, false);

	main_timer_sync.init(OS::get_singleton()->get_ticks_usec());
	StartArguments args = parse_start_arguments(OS::get_singleton()->get_cmdline_args());

	GLOBAL_DEF("editor/active", false);

	String main_scene = GLOBAL_DEF("application/run/main_scene", "");
	// The project's main scene is a last resort, so running a script with -s does not load it as
	// well.
	if (args.script == "" && args.game_path == "" && main_scene != "") {
		args.game_path = main_scene;
	}

	MainLoop *main_loop = nullptr;
	bool autoload_globals_declared = false;
	if (args.test == "" && args.script != "") {
		// The script is compiled here, before the autoloads are made: it may name them.
		declare_autoload_globals(list_autoloads());
		autoload_globals_declared = true;
		bool failed = false;
		main_loop = main_loop_from_script(args.script, args.check_only, failed);
		if (!main_loop) {
			return failed ? start_failed() : false;
		}
	} else {
		// A --test argument bypasses the project's main loop type and gets a plain SceneTree.
		String main_loop_type = args.test == "" ? String(GLOBAL_DEF("application/run/main_loop_type", "")) : String();
		main_loop = main_loop_from_class(main_loop_type == "" ? String("SceneTree") : main_loop_type);
		if (!main_loop) {
			return start_failed();
		}
	}

	// A MainLoop that is not a SceneTree skips this whole block: it gets no autoloads, no stretch
	// or window title set-up and no scene, even if a scene path was given.
	SceneTree *sml = Object::cast_to<SceneTree>(main_loop);
	if (sml) {
		// Done before the autoloads and the scene, which may need these loaders to be read.
		ResourceLoader::add_custom_loaders();
		ResourceSaver::add_custom_savers();

		if (args.game_path != "" || args.script != "") {
			load_autoloads(sml, autoload_globals_declared);
		}
		configure_scene_tree(sml);

		if (args.game_path != "") {
			String path = localize_scene_path(args.game_path);
			Node *scene = load_main_scene(path);
			if (!scene) {
				// The OS has not been given the loop yet, so it must be freed here. Once
				// set_main_loop has run, cleanup deletes it through the OS.
				memdelete(main_loop);
				return start_failed();
			}
			sml->add_current_scene(scene);
			GLOBAL_DEF("application/config/icon", Variant());
		}
	}

	OS::get_singleton()->set_main_loop(main_loop);
	return true;
}

// --- the frame ----------------------------------------------------------------------

bool Main::iteration() {
	// One frame runs in a fixed order: physics steps, idle, drawing, script languages, audio,
	// debugger, statistics and finally pacing. A true result asks the caller to end the run. There
	// is no early return before the matching decrement, which keeps the counter balanced.
	iterating++;

	OS *os = OS::get_singleton();
	uint64_t ticks = os->get_ticks_usec();
	engine->set_frame_ticks(ticks);
	main_timer_sync.set_cpu_ticks_usec(ticks);
	main_timer_sync.set_fixed_fps(fixed_fps);

	uint64_t ticks_elapsed = ticks - last_ticks;

	int physics_fps = engine->get_iterations_per_second();
	// Length of one physics step in seconds: 60 steps per second give about 0.0167.
	float frame_slice = 1.0 / double(physics_fps);
	float time_scale = engine->get_time_scale();

	// The timer decides how many physics steps this frame owes and how much time the idle step
	// covers.
	MainFrameTime advance = main_timer_sync.advance(frame_slice, physics_fps);
	double step = advance.idle_step;
	double scaled_step = step * time_scale;

	engine->set_frame_step(step);

	frame += ticks_elapsed;
	last_ticks = ticks;

	// A fixed frame rate of 0 or below means off, as it does for the timer.
	const bool fixed_rate = fixed_fps > 0;
	if (!fixed_rate && advance.physics_steps > MainTimerSync::MAX_PHYSICS_STEPS_PER_FRAME) {
		// Time for the dropped steps is taken out of the idle step too, so both sides agree on how
		// far the game moved. With a cap of 8, a request for 11 steps at 60 per second loses 3
		// steps, or 0.05 seconds. The game slows down instead of falling further behind.
		step -= (advance.physics_steps - MainTimerSync::MAX_PHYSICS_STEPS_PER_FRAME) * frame_slice;
		advance.physics_steps = MainTimerSync::MAX_PHYSICS_STEPS_PER_FRAME;
		scaled_step = step * time_scale;
	}

	bool exit = false;
	MainLoop *main_loop = os->get_main_loop();
	PhysicsServer *ps = PhysicsServer::get_singleton();
	Physics2DServer *ps2d = Physics2DServer::get_singleton();

	engine->set_in_physics_frame(true);
	uint64_t physics_process_ticks = 0;
	for (int iters = 0; iters < advance.physics_steps; ++iters) {
		uint64_t physics_begin = os->get_ticks_usec();

		if (ps) {
			// Collects the results of the previous step and delivers pending query callbacks
			// before the main loop's physics code runs.
			ps->sync();
			ps->flush_queries();
		}
		if (ps2d) {
			ps2d->sync();
			ps2d->flush_queries();
		}

		if (main_loop && main_loop->iteration(frame_slice * time_scale)) {
			// Leaving here skips the rest of this physics step and those still owed, but the idle
			// and drawing parts of the frame run once more.
			exit = true;
			break;
		}

		// Runs deferred calls made by the main loop before the servers step, so their changes take
		// part in this step. The flush after the step does the same for calls queued while
		// stepping.
		message_queue->flush();

		if (ps) {
			ps->step(frame_slice * time_scale);
		}
		if (ps2d) {
			ps2d->end_sync();
			ps2d->step(frame_slice * time_scale);
		}

		message_queue->flush();

		uint64_t physics_time = os->get_ticks_usec() - physics_begin;
		// Keeps the longest single step, not the sum: steps of 2000 and 3000 usec give 3000.
		physics_process_ticks = MAX(physics_process_ticks, physics_time);
		physics_process_max = MAX(physics_process_max, physics_time);
		engine->increment_physics_frames();
	}
	engine->set_in_physics_frame(false);

	uint64_t idle_begin = os->get_ticks_usec();

	if (main_loop && main_loop->idle(float(scaled_step))) {
		exit = true;
	}
	// Deferred calls from idle run before drawing, so what they change shows up in this frame.
	message_queue->flush();

	VisualServer *vs = VisualServer::get_singleton();
	if (vs) {
		vs->sync();
		if (os->can_draw() && !disable_render_loop) {
			// Outside low-processor mode each drawable frame is drawn. In that mode a frame is
			// drawn on request or when the visual server reports a change. A request is cleared by
			// the draw itself, so one made while drawing was impossible stays pending.
			if (force_redraw_requested || !os->is_in_low_processor_usage_mode()) {
				vs->draw(true, scaled_step);
				engine->increment_frames_drawn();
				force_redraw_requested = false;
			} else if (vs->has_changed()) {
				vs->draw(true, scaled_step);
				engine->increment_frames_drawn();
			}
		}
	}

	// Includes drawing, because the idle clock started before the visual server was synced.
	uint64_t idle_process_ticks = os->get_ticks_usec() - idle_begin;
	idle_process_max = MAX(idle_process_ticks, idle_process_max);
	// Taken before the script, audio and debugger work below and before the sleeps, so none of
	// these count towards the reported frame time.
	uint64_t frame_time = os->get_ticks_usec() - ticks;

	for (int i = 0; i < ScriptServer::get_language_count(); i++) {
		ScriptServer::get_language(i)->frame();
	}

	if (AudioServer::get_singleton()) {
		AudioServer::get_singleton()->update();
	}

	if (script_debugger) {
		if (script_debugger->is_profiling()) {
			script_debugger->profiling_set_frame_times(frame_time / 1000000.0f, idle_process_ticks / 1000000.0f, physics_process_ticks / 1000000.0f, frame_slice);
		}
		// Polled once per frame even when not profiling, so the debugger can handle what has
		// arrived.
		script_debugger->idle_poll();
	}

	frames++;
	engine->increment_idle_frames();

	if (frame > 1000000) {
		if (bool(GLOBAL_GET("debug/settings/stdout/print_fps")) || print_fps) {
			print_line("Game FPS: " + itos(frames));
		}
		engine->set_frames_per_second(frames);
		if (performance) {
			performance->set_process_time(idle_process_max / 1000000.0f);
			performance->set_physics_process_time(physics_process_max / 1000000.0f);
		}
		idle_process_max = 0;
		physics_process_max = 0;
		// The excess carries over, which keeps the windows from drifting: 1016000 usec closes the
		// window and leaves 16000 in the next one.
		frame %= 1000000;
		frames = 0;
	}

	iterating--;

	if (first_frame_end_usec == 0) {
		first_frame_end_usec = MAX(os->get_ticks_usec(), uint64_t(1));
		if (report_first_frame) {
			print_line("First frame ended after " + itos(int64_t(first_frame_end_usec)) + " usec.");
		}
	}

	// With a fixed frame rate the frame never sleeps, but --quit still holds. The
	// last frame of a run does not sleep either: nothing follows it to pace.
	if (fixed_rate || exit || auto_quit) {
		return exit || auto_quit;
	}

	if (os->is_in_low_processor_usage_mode() || !os->can_draw()) {
		// This sleep limits the rate on its own: the default of 8000 usec allows at most 125
		// frames per second. The frame-rate cap below still applies on top.
		os->delay_usec(os->get_low_processor_usage_mode_sleep_usec());
	} else {
		uint32_t delay = engine->get_frame_delay();
		if (delay) {
			os->delay_usec(delay * 1000);
		}
	}

	int target_fps = int(engine->get_target_fps());
	if (target_fps > 0) {
		// Whole microseconds: a target of 60 gives 16666. The frame sleeps only for what remains
		// until the deadline, so time already spent in the frame is not added again.
		uint64_t time_step = 1000000 / target_fps;
		target_ticks += time_step;
		uint64_t current_ticks = os->get_ticks_usec();
		if (current_ticks < target_ticks) {
			os->delay_usec(uint32_t(target_ticks - current_ticks));
		}
		current_ticks = os->get_ticks_usec();
		// Keeps the deadline within one period of now. After a stall with the clock at 2000000, a
		// deadline of 1000000 and a period of 16666, it becomes 1983334, so the next deadline is
		// 2000000. Without this, the loop would run a burst of unpaced frames to catch up.
		target_ticks = MIN(MAX(target_ticks, current_ticks - time_step), current_ticks + time_step);
	}

	return exit || auto_quit;
}

void Main::reset_frame_state() {
	// Part of the start-up reset, so a second run in the same process does not inherit the
	// deadline or a half-filled measuring window.
	last_ticks = 0;
	target_ticks = 0;
	frames = 0;
	frame = 0;
	force_redraw_requested = false;
	iterating = 0;
}

void Main::force_redraw() {
	// Takes effect at the next iteration that is able to draw; several requests before then result
	// in one draw.
	force_redraw_requested = true;
}

// --- physics servers ----------------------------------------------------------------

void initialize_physics() {
	// Tries the server named in the project settings, then the default one. If neither exists for
	// 3D, this returns with an error before the 2D server is attempted, and both pointers stay
	// null.
	physics_server = PhysicsServerManager::new_server(ProjectSettings::get_singleton()->get_setting(PhysicsServerManager::setting_property_name));
	if (!physics_server) {
		physics_server = PhysicsServerManager::new_default_server();
	}
	ERR_FAIL_COND(!physics_server);
	physics_server->init();

	physics_2d_server = Physics2DServerManager::new_server(ProjectSettings::get_singleton()->get_setting(Physics2DServerManager::setting_property_name));
	if (!physics_2d_server) {
		physics_2d_server = Physics2DServerManager::new_default_server();
	}
	ERR_FAIL_COND(!physics_2d_server);
	physics_2d_server->init();
}

void finalize_physics() {
	if (physics_server) {
		// A server is finished before it is deleted, and clearing the pointer makes a second call
		// harmless.
		physics_server->finish();
		memdelete(physics_server);
		physics_server = nullptr;
	}
	if (physics_2d_server) {
		physics_2d_server->finish();
		memdelete(physics_2d_server);
		physics_2d_server = nullptr;
	}
}

// --- shutdown -----------------------------------------------------------------------

void Main::cleanup() {
	// A failed phase one has already been undone by setup_failed, so cleanup is for runs in which
	// setup2 completed.
	ERR_FAIL_COND(!_start_success);

	ResourceLoader::remove_custom_loaders();
	ResourceSaver::remove_custom_savers();

	if (message_queue) {
		// Delivers the remaining deferred calls while the main loop and the objects they address
		// still exist.
		message_queue->flush();
		memdelete(message_queue);
		message_queue = nullptr;
	}

	if (script_debugger) {
		if (use_debug_profiler) {
			script_debugger->profiling_end();
		}
		memdelete(script_debugger);
		script_debugger = nullptr;
	}

	OS *os = OS::get_singleton();
	// The loop goes while script languages, registered types and servers are still up, since
	// destroying its nodes and resources may call into them.
	os->delete_main_loop();
	os->clear_cmdline();
	os->set_clipboard(String());

	ResourceLoader::clear_translation_remaps();
	ResourceLoader::clear_path_remaps();
	ScriptServer::finish_languages();

	_release(arvr_server);

	// Unregisters in the exact reverse of setup2: drivers, modules, platform, scene and then
	// server types. Later groups may build on earlier ones, so a new registration step needs its
	// counterpart at the mirrored place.
	unregister_driver_types();
	unregister_module_types();
	unregister_platform_apis();
	unregister_scene_types();
	unregister_server_types();

	if (audio_server) {
		// Audio is finished and deleted before the OS is finalized.
		audio_server->finish();
		memdelete(audio_server);
		audio_server = nullptr;
	}

	os->finalize();
	finalize_physics();

	_release(packed_data);
	_release(file_access_network_client);
	_release(performance);
	_release(input_map);
	_release(translation_server);
	// The settings outlive the objects created after them, and the engine, which was created
	// before them, goes last.
	_release(globals);
	_release(engine);

	// The replacement process starts after this one has shut down its servers and released its
	// project, but before the OS core is finalized, as launching still needs it. The launch does
	// not block, so the old process goes on to exit.
	if (os->is_restart_on_exit_set()) {
		Vector<String> args = os->get_restart_on_exit_arguments();
		String exec = os->get_executable_path();
		os->execute(exec, args, false);
		os->set_restart_on_exit(false);
	}

	unregister_core_driver_types();
	if (owns_core_types) {
		unregister_core_types();
		owns_core_types = false;
	}
	os->clear_last_error();
	os->finalize_core();
	// Closes the cycle: a second cleanup is now refused, and Main::start needs both set-up phases
	// again.
	_start_success = false;
}
