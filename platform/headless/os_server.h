// OS_Server: the headless platform. No window, no drawing, no sound device; the
// answers about displays are fixed, and the per-user directories follow the
// XDG base-directory rules. Process supervisors stop it with SIGTERM (or SIGINT):
// the signal becomes a quit request the main loop sees at the next frame.
#pragma once

#include "drivers/unix/os_unix.h"

class VisualServer;

class OS_Server : public OS_Unix {
	// This platform has no crash handler of its own; only the switch exists.
	bool crash_handler_disabled = false;

	VideoMode current_videomode;
	int video_driver_index = 0;
	MainLoop *main_loop = nullptr;
	VisualServer *visual_server = nullptr;
	Vector<String> args;
	bool grab = false;
	bool force_quit = false;
	bool local_debugging = false;
	// Quit requests already handed to the main loop.
	int quit_signals_handled = 0;

	// A usable XDG value: set, not empty and absolute. Anything else counts as unset.
	bool _get_xdg_dir(const char *p_var, String &r_dir) const;
	void _install_quit_signals();
	void _restore_quit_signals();
	// Turns signals that arrived since the last frame into quit requests.
	void _handle_quit_signals();

protected:
	bool _check_internal_feature_support(const String &p_feature) override;

public:
	String get_name() const override;
	int get_video_driver_count() const override;
	const char *get_video_driver_name(int p_driver) const override;
	int get_audio_driver_count() const override;
	const char *get_audio_driver_name(int p_driver) const override;
	bool can_draw() const override;
	VideoMode get_video_mode() const override { return current_videomode; }

	void initialize_core() override;
	void finalize_core() override;
	Error initialize(const VideoMode &p_desired, int p_video_driver, int p_audio_driver) override;
	void finalize() override;
	void initialize_debugging() override;

	void set_main_loop(MainLoop *p_main_loop) override;
	MainLoop *get_main_loop() const override { return main_loop; }
	void delete_main_loop() override;

	// Runs the main loop until a frame asks to stop.
	void run();

	void disable_crash_handler() override { crash_handler_disabled = true; }
	bool is_disable_crash_handler() const { return crash_handler_disabled; }

	String get_data_path() const override;
	String get_config_path() const override;
	String get_cache_path() const override;

	OS_Server();
	~OS_Server() override;
};
