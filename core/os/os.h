// The platform singleton's abstract interface. Platforms (OS_Unix, OS_Server)
// fill in clocks, paths and processes; the logging road lives here so that
// every layer can report before any platform exists.
#pragma once

#include "core/error_list.h"
#include "core/io/logger.h"
#include "core/typedefs.h"
#include "core/ustring.h"
#include "core/vector.h"

class MainLoop;

class OS {
	static OS *singleton;

	CompositeLogger *_logger = nullptr;
	char *last_error = nullptr;
	bool _verbose_stdout = false;

	String _execpath;
	Vector<String> _cmdline;
	int _exit_code = 0;
	bool low_processor_usage_mode = false;
	int low_processor_usage_mode_sleep_usec = 8000;

	bool _no_window = false;
	bool _keep_screen_on = true;
	int _render_thread_mode = 1;
	int _orientation = 0;
	String _local_clipboard;
	uint64_t _splash_tick_msec = 0;

	bool restart_on_exit = false;
	Vector<String> restart_commandline;

protected:
	void _set_logger(CompositeLogger *p_logger);
	// Feature tags the platform itself adds ("pc" and the like).
	virtual bool _check_internal_feature_support(const String &p_feature) = 0;

public:
	// What start-up asks of a window. Headless platforms only keep it.
	struct VideoMode {
		int width = 1024;
		int height = 600;
		bool fullscreen = false;
		bool resizable = true;
		bool borderless_window = false;
		bool maximized = false;
		bool always_on_top = false;
		bool use_vsync = false;
		bool layered = false;
		bool layered_splash = false;
	};

	enum RenderThreadMode {
		RENDER_THREAD_UNSAFE,
		RENDER_THREAD_SAFE,
		RENDER_SEPARATE_THREAD
	};

	enum ScreenOrientation {
		SCREEN_LANDSCAPE,
		SCREEN_PORTRAIT,
		SCREEN_REVERSE_LANDSCAPE,
		SCREEN_REVERSE_PORTRAIT,
		SCREEN_SENSOR_LANDSCAPE,
		SCREEN_SENSOR_PORTRAIT,
		SCREEN_SENSOR,
	};

	enum Weekday {
		DAY_SUNDAY,
		DAY_MONDAY,
		DAY_TUESDAY,
		DAY_WEDNESDAY,
		DAY_THURSDAY,
		DAY_FRIDAY,
		DAY_SATURDAY
	};

	enum Month {
		// Starts at 1, as calendars do.
		MONTH_JANUARY = 1,
		MONTH_FEBRUARY,
		MONTH_MARCH,
		MONTH_APRIL,
		MONTH_MAY,
		MONTH_JUNE,
		MONTH_JULY,
		MONTH_AUGUST,
		MONTH_SEPTEMBER,
		MONTH_OCTOBER,
		MONTH_NOVEMBER,
		MONTH_DECEMBER
	};

	struct Date {
		int year;
		Month month;
		int day;
		Weekday weekday;
		bool dst;
	};

	struct Time {
		int hour;
		int min;
		int sec;
	};

	struct TimeZoneInfo {
		int bias; // Minutes east of UTC.
		String name;
	};

	static OS *get_singleton();

	// --- output ---------------------------------------------------------------
	void print(const char *p_format, ...) __attribute__((format(printf, 2, 3)));
	void printerr(const char *p_format, ...) __attribute__((format(printf, 2, 3)));
	void print_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, Logger::ErrorType p_type = Logger::ERR_ERROR);
	void add_logger(Logger *p_logger);
	virtual void alert(const String &p_alert, const String &p_title = "ALERT!") = 0;

	// The pending explanation, valid until the next set or clear; "" when none.
	const char *get_last_error() const;
	void set_last_error(const char *p_error);
	void clear_last_error();

	void set_stdout_verbose(bool p_enabled) { _verbose_stdout = p_enabled; }
	bool is_stdout_verbose() const { return _verbose_stdout; }

	// --- life cycle -----------------------------------------------------------
	virtual void initialize_core() = 0;
	virtual void finalize_core() = 0;
	// Second phase of start-up: servers and drivers. The main loop is owned from here on.
	virtual Error initialize(const VideoMode &p_desired, int p_video_driver, int p_audio_driver) = 0;
	virtual void finalize() = 0;
	virtual void set_main_loop(MainLoop *p_main_loop) = 0;
	virtual MainLoop *get_main_loop() const = 0;
	virtual void delete_main_loop() = 0;
	// Routes SIGINT (or its equivalent) to the local script debugger.
	virtual void initialize_debugging() {}

	// --- identity and features ------------------------------------------------
	virtual String get_name() const = 0;
	// Processors this process may run on.
	virtual int get_processor_count() const { return 1; }
	// Language and country ("en_US"), without the character set.
	virtual String get_locale() const { return "en"; }
	virtual String get_model_name() const { return "GenericDevice"; }
	// A stable id of the machine; empty when the platform has none.
	virtual String get_unique_id() const { return ""; }
	// A user directory (desktop, documents, ...) by its script-visible number.
	virtual String get_system_dir(int p_dir) const { return "."; }
	// Latin keyboard layout: 0 QWERTY, 1 QWERTZ, 2 AZERTY, 3 QZERTY, 4 DVORAK, 5 NEO, 6 COLEMAK.
	virtual int get_latin_keyboard_variant() const { return 0; }
	// Opens a file or address with the desktop's handler.
	virtual Error shell_open(const String &p_uri) { return ERR_UNAVAILABLE; }
	bool has_feature(const String &p_feature);
	virtual int get_video_driver_count() const = 0;
	virtual const char *get_video_driver_name(int p_driver) const = 0;
	virtual bool can_draw() const = 0;
	virtual int get_audio_driver_count() const = 0;
	virtual const char *get_audio_driver_name(int p_driver) const = 0;
	virtual VideoMode get_video_mode() const = 0;

	// --- window requests (kept, but without effect where there is no window) --
	virtual void set_window_title(const String &p_title) {}
	virtual void set_window_position(int p_x, int p_y) {}
	virtual void set_window_maximized(bool p_enabled) {}
	virtual void set_window_fullscreen(bool p_enabled) {}
	virtual void set_window_always_on_top(bool p_enabled) {}
	virtual void enable_for_stealing_focus(int64_t p_pid) {}
	virtual void disable_crash_handler() {}
	void set_no_window_mode(bool p_enable) { _no_window = p_enable; }
	bool is_no_window_mode_enabled() const { return _no_window; }
	void set_keep_screen_on(bool p_enabled) { _keep_screen_on = p_enabled; }
	bool is_keep_screen_on() const { return _keep_screen_on; }
	void set_render_thread_mode(RenderThreadMode p_mode) { _render_thread_mode = p_mode; }
	RenderThreadMode get_render_thread_mode() const { return RenderThreadMode(_render_thread_mode); }
	void set_screen_orientation(ScreenOrientation p_orientation) { _orientation = p_orientation; }
	ScreenOrientation get_screen_orientation() const { return ScreenOrientation(_orientation); }
	void set_clipboard(const String &p_text) { _local_clipboard = p_text; }
	String get_clipboard() const { return _local_clipboard; }

	// --- process ----------------------------------------------------------------
	virtual String get_environment(const String &p_var) const = 0;
	virtual bool has_environment(const String &p_var) const = 0;
	virtual int get_process_id() const = 0;
	virtual Error set_cwd(const String &p_cwd);
	virtual String get_executable_path() const;
	void set_cmdline(const char *p_execpath, const Vector<String> &p_args);
	// The arguments handed on to the running program.
	const Vector<String> &get_cmdline_args() const { return _cmdline; }
	void clear_cmdline();
	int get_exit_code() const { return _exit_code; }
	void set_exit_code(int p_code) { _exit_code = p_code; }
	// Starts a program with exactly these arguments, never through a shell. Every
	// run reports the child's id; blocking runs wait for the child and report its
	// exit code (-1 when a signal ended it) and, with r_pipe, what it wrote to
	// standard output. A program that cannot be started is an error, not a child.
	virtual Error execute(const String &p_path, const Vector<String> &p_arguments, bool p_blocking, int64_t *r_child_id = nullptr,
			int *r_exitcode = nullptr, String *r_pipe = nullptr);
	// Ends a process at once. Only a real process id (above 0) is accepted: 0 and
	// negative ids name whole process groups.
	virtual Error kill(int64_t p_pid);
	// Asks cleanup to start the executable again with these arguments.
	void set_restart_on_exit(bool p_restart, const Vector<String> &p_restart_arguments = Vector<String>());
	bool is_restart_on_exit_set() const { return restart_on_exit; }
	Vector<String> get_restart_on_exit_arguments() const { return restart_commandline; }
	// The directory a platform bundles resources in; none on desktop Unix.
	virtual String get_resource_dir() const;

	// --- time -------------------------------------------------------------------
	virtual Date get_date(bool p_utc = false) const = 0;
	virtual Time get_time(bool p_utc = false) const = 0;
	virtual TimeZoneInfo get_time_zone_info() const = 0;
	virtual uint64_t get_unix_time() const = 0;
	virtual uint64_t get_system_time_secs() const = 0;
	virtual uint64_t get_system_time_msecs() const = 0;
	// Microseconds since the platform core started; never goes backwards.
	virtual uint64_t get_ticks_usec() const = 0;
	uint64_t get_ticks_msec() const { return get_ticks_usec() / 1000; }
	// When the boot splash went up (0 when none was shown).
	void set_splash_tick_msec(uint64_t p_msec) { _splash_tick_msec = p_msec; }
	uint64_t get_splash_tick_msec() const { return _splash_tick_msec; }
	virtual void delay_usec(uint32_t p_usec) const = 0;

	// Low-processor mode: the frame loop sleeps this long every frame.
	void set_low_processor_usage_mode(bool p_enabled) { low_processor_usage_mode = p_enabled; }
	bool is_in_low_processor_usage_mode() const { return low_processor_usage_mode; }
	void set_low_processor_usage_mode_sleep_usec(int p_usec) { low_processor_usage_mode_sleep_usec = p_usec > 0 ? p_usec : 0; }
	int get_low_processor_usage_mode_sleep_usec() const { return low_processor_usage_mode_sleep_usec; }

	// --- standard directories -------------------------------------------------
	virtual String get_data_path() const;
	virtual String get_config_path() const;
	virtual String get_cache_path() const;
	// The native directory behind "user://".
	virtual String get_user_data_dir() const;
	// Creates the user data directory with its parents when missing.
	void ensure_user_data_dir();
	// A name made safe to be one directory (or, allowing separators, a relative
	// path without ".."): characters that file systems reject become "-".
	String get_safe_dir_name(const String &p_dir_name, bool p_allow_dir_separator = false) const;

	OS();
	OS(const OS &) = delete;
	OS &operator=(const OS &) = delete;
	virtual ~OS();
};
