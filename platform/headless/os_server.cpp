// OS_Server: fixed display answers, the XDG directories, the run loop and the
// quit signals.
#include "platform/headless/os_server.h"

#include "core/os/main_loop.h"
#include "core/print_string.h"
#include "core/script_debugger.h"
#include "main/main.h"
#include "servers/visual/visual_server_raster.h"

#include <csignal>

// Quit signals received so far. The handler only counts; the frame loop acts.
static volatile sig_atomic_t quit_signal_count = 0;

// First signal: a quit request the main loop may honour or ignore. Second: the
// run loop stops at the next frame boundary whatever the main loop says, and
// shutdown still runs. Third: the frame itself is stuck, so the default action
// ends the process at once.
static void handle_quit_signal(int p_sig) {
	quit_signal_count = quit_signal_count + 1;
	if (quit_signal_count >= 3) {
		signal(p_sig, SIG_DFL);
		raise(p_sig);
	}
}

// The local debugger's SIGINT: break at the next script line.
static void handle_debug_interrupt(int p_sig) {
	ScriptDebugger *debugger = ScriptDebugger::get_singleton();
	if (debugger) {
		debugger->set_depth(-1);
		debugger->set_lines_left(1);
	}
}

OS_Server::OS_Server() {
}

OS_Server::~OS_Server() {
	_restore_quit_signals();
}

void OS_Server::_install_quit_signals() {
	struct sigaction sa;
	sa.sa_handler = &handle_quit_signal;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	sigaction(SIGTERM, &sa, nullptr);
	if (!local_debugging) {
		sigaction(SIGINT, &sa, nullptr);
	}
}

void OS_Server::_restore_quit_signals() {
	signal(SIGTERM, SIG_DFL);
	signal(SIGINT, SIG_DFL);
	local_debugging = false;
}

void OS_Server::_handle_quit_signals() {
	int count = quit_signal_count;
	if (count <= quit_signals_handled) {
		return;
	}
	if (quit_signals_handled == 0 && main_loop) {
		main_loop->notification(MainLoop::NOTIFICATION_WM_QUIT_REQUEST);
	}
	if (count >= 2) {
		print_line("Second quit signal: stopping the main loop.");
		force_quit = true;
	}
	quit_signals_handled = count;
}

void OS_Server::initialize_debugging() {
	if (ScriptDebugger::get_singleton()) {
		local_debugging = true;
		struct sigaction action;
		action.sa_handler = &handle_debug_interrupt;
		sigemptyset(&action.sa_mask);
		action.sa_flags = 0;
		sigaction(SIGINT, &action, nullptr);
	}
}

Error OS_Server::initialize(const VideoMode &p_desired, int p_video_driver, int p_audio_driver) {
	args = get_cmdline_args();
	current_videomode = p_desired;
	video_driver_index = p_video_driver;
	main_loop = nullptr;

	visual_server = memnew(VisualServerRaster);
	visual_server->init();

	ensure_user_data_dir();

	quit_signal_count = 0;
	quit_signals_handled = 0;
	force_quit = false;
	_install_quit_signals();
	return OK;
}

void OS_Server::finalize() {
	if (main_loop) {
		memdelete(main_loop);
	}
	main_loop = nullptr;

	if (visual_server) {
		visual_server->finish();
		memdelete(visual_server);
		visual_server = nullptr;
	}
	_restore_quit_signals();
	args.clear();
}

void OS_Server::set_main_loop(MainLoop *p_main_loop) {
	main_loop = p_main_loop;
}

void OS_Server::delete_main_loop() {
	if (main_loop) {
		memdelete(main_loop);
	}
	main_loop = nullptr;
}

void OS_Server::run() {
	force_quit = false;
	if (!main_loop) {
		return;
	}
	main_loop->init();
	while (!force_quit) {
		_handle_quit_signals();
		if (force_quit) {
			break;
		}
		if (Main::iteration()) {
			break;
		}
	}
	main_loop->finish();
}

String OS_Server::get_name() const {
	return "Server";
}

int OS_Server::get_audio_driver_count() const {
	return 1;
}

const char *OS_Server::get_audio_driver_name(int p_driver) const {
	return "Dummy";
}

int OS_Server::get_video_driver_count() const {
	return 1;
}

const char *OS_Server::get_video_driver_name(int p_driver) const {
	return "Dummy";
}

bool OS_Server::can_draw() const {
	return false;
}

bool OS_Server::_check_internal_feature_support(const String &p_feature) {
	return p_feature == "pc";
}

void OS_Server::initialize_core() {
	OS_Unix::initialize_core();
}

// Also the end of a failed start-up, which may have routed SIGINT to the debugger.
void OS_Server::finalize_core() {
	_restore_quit_signals();
	OS_Unix::finalize_core();
}

bool OS_Server::_get_xdg_dir(const char *p_var, String &r_dir) const {
	String value = get_environment(p_var);
	if (value.empty() || !value.begins_with("/")) {
		return false;
	}
	r_dir = value;
	return true;
}

// The fallbacks below need a home directory; an empty HOME counts as none.
String OS_Server::get_config_path() const {
	String dir;
	if (_get_xdg_dir("XDG_CONFIG_HOME", dir)) {
		return dir;
	}
	String home = get_environment("HOME");
	if (!home.empty()) {
		return home.plus_file(".config");
	}
	return ".";
}

String OS_Server::get_data_path() const {
	String dir;
	if (_get_xdg_dir("XDG_DATA_HOME", dir)) {
		return dir;
	}
	String home = get_environment("HOME");
	if (!home.empty()) {
		return home.plus_file(".local/share");
	}
	return get_config_path();
}

String OS_Server::get_cache_path() const {
	String dir;
	if (_get_xdg_dir("XDG_CACHE_HOME", dir)) {
		return dir;
	}
	String home = get_environment("HOME");
	if (!home.empty()) {
		return home.plus_file(".cache");
	}
	return get_config_path();
}
