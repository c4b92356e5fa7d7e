// _OS: the platform layer as scripts see it ("OS"). Display and device queries
// forward to the platform, which answers neutrally on a headless server; the
// date conversions are closed-form calendar arithmetic, so any 64-bit time or
// year converts in constant time.
#pragma once

#include "core/object.h"

class _OS : public Object {
	ZCLASS(_OS, Object);

	static _OS *singleton;

protected:
	static void _bind_methods();

public:
	// Numbered as scripts know them; never renumber.
	enum VideoDriver : int {
		VIDEO_DRIVER_GLES3,
		VIDEO_DRIVER_GLES2,
	};

	enum Weekday : int {
		DAY_SUNDAY,
		DAY_MONDAY,
		DAY_TUESDAY,
		DAY_WEDNESDAY,
		DAY_THURSDAY,
		DAY_FRIDAY,
		DAY_SATURDAY
	};

	enum Month : int {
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

	enum ScreenOrientation : int {
		SCREEN_ORIENTATION_LANDSCAPE,
		SCREEN_ORIENTATION_PORTRAIT,
		SCREEN_ORIENTATION_REVERSE_LANDSCAPE,
		SCREEN_ORIENTATION_REVERSE_PORTRAIT,
		SCREEN_ORIENTATION_SENSOR_LANDSCAPE,
		SCREEN_ORIENTATION_SENSOR_PORTRAIT,
		SCREEN_ORIENTATION_SENSOR,
	};

	enum SystemDir : int {
		SYSTEM_DIR_DESKTOP,
		SYSTEM_DIR_DCIM,
		SYSTEM_DIR_DOCUMENTS,
		SYSTEM_DIR_DOWNLOADS,
		SYSTEM_DIR_MOVIES,
		SYSTEM_DIR_MUSIC,
		SYSTEM_DIR_PICTURES,
		SYSTEM_DIR_RINGTONES,
	};

	enum PowerState : int {
		POWERSTATE_UNKNOWN,
		POWERSTATE_ON_BATTERY,
		POWERSTATE_NO_BATTERY,
		POWERSTATE_CHARGING,
		POWERSTATE_CHARGED
	};

	static _OS *get_singleton() { return singleton; }

	// --- display and devices ----------------------------------------------------
	void set_clipboard(const String &p_text);
	String get_clipboard() const;
	int get_video_driver_count() const;
	String get_video_driver_name(VideoDriver p_driver) const;
	VideoDriver get_current_video_driver() const;
	int get_audio_driver_count() const;
	String get_audio_driver_name(int p_driver) const;
	PoolStringArray get_connected_midi_inputs();
	void open_midi_inputs();
	void close_midi_inputs();

	int get_screen_count() const;
	int get_current_screen() const;
	void set_current_screen(int p_screen);
	Point2 get_screen_position(int p_screen = -1) const;
	Size2 get_screen_size(int p_screen = -1) const;
	int get_screen_dpi(int p_screen = -1) const;
	Point2 get_window_position() const;
	void set_window_position(const Point2 &p_position);
	Size2 get_window_size() const;
	void set_window_size(const Size2 &p_size);
	Rect2 get_window_safe_area() const;
	Size2 get_real_window_size() const;
	void set_window_fullscreen(bool p_enabled);
	bool is_window_fullscreen() const;
	void set_window_resizable(bool p_enabled);
	bool is_window_resizable() const;
	void set_window_minimized(bool p_enabled);
	bool is_window_minimized() const;
	void set_window_maximized(bool p_enabled);
	bool is_window_maximized() const;
	void set_window_always_on_top(bool p_enabled);
	bool is_window_always_on_top() const;
	void request_attention();
	void center_window();
	void move_window_to_foreground();
	void set_borderless_window(bool p_borderless);
	bool get_borderless_window() const;
	bool get_window_per_pixel_transparency_enabled() const;
	void set_window_per_pixel_transparency_enabled(bool p_enabled);
	void set_ime_active(bool p_active);
	void set_ime_position(const Point2 &p_position);
	Point2 get_ime_selection() const;
	String get_ime_text() const;
	void set_screen_orientation(ScreenOrientation p_orientation);
	ScreenOrientation get_screen_orientation() const;
	void set_keep_screen_on(bool p_enabled);
	bool is_keep_screen_on() const;
	bool has_touchscreen_ui_hint() const;
	void set_window_title(const String &p_title);
	// Takes an image; a headless window has no icon to show it in.
	void set_icon(const Variant &p_icon);
	bool can_draw() const;
	bool has_virtual_keyboard() const;
	void show_virtual_keyboard(const String &p_existing_text = "");
	void hide_virtual_keyboard();
	int get_virtual_keyboard_height();
	Error native_video_play(const String &p_path, float p_volume, const String &p_audio_track, const String &p_subtitle_track);
	bool native_video_is_playing();
	void native_video_stop();
	void native_video_pause();
	void native_video_unpause();
	bool is_ok_left_and_cancel_right() const;
	void set_use_vsync(bool p_enable);
	bool is_vsync_enabled() const;
	PowerState get_power_state();
	int get_power_seconds_left();
	int get_power_percent_left();
	void alert(const String &p_alert, const String &p_title = "Alert!");

	// --- process and system ---------------------------------------------------------
	void set_low_processor_usage_mode(bool p_enabled);
	bool is_in_low_processor_usage_mode() const;
	int get_processor_count() const;
	String get_executable_path() const;
	// Starts the program with exactly these arguments (no shell). p_output is
	// cleared and, for a blocking run, receives what the program wrote to standard
	// output. The child's id, or -1 when it could not be started.
	int execute(const String &p_path, const PoolStringArray &p_arguments, bool p_blocking, Array p_output = Array());
	Error kill(int64_t p_pid);
	Error shell_open(const String &p_uri);
	int get_process_id() const;
	String get_environment(const String &p_var) const;
	bool has_environment(const String &p_var) const;
	String get_name() const;
	PoolStringArray get_cmdline_args();
	String get_model_name() const;
	String get_locale() const;
	String get_latin_keyboard_variant() const;
	String get_unique_id() const;
	bool has_feature(const String &p_feature) const;
	Error set_thread_name(const String &p_name);
	bool can_use_threads() const;
	bool is_debug_build() const;
	bool is_stdout_verbose() const;
	bool is_userfs_persistent() const;
	String get_user_data_dir() const;
	String get_system_dir(SystemDir p_dir) const;
	void set_use_file_access_save_and_swap(bool p_enable);
	int get_exit_code() const;
	void set_exit_code(int p_code);

	// --- time ---------------------------------------------------------------------------
	// "year", "month", "day", "weekday", "dst", then "hour", "minute", "second".
	Dictionary get_datetime(bool p_utc = false) const;
	Dictionary get_date(bool p_utc = false) const;
	Dictionary get_time(bool p_utc = false) const;
	// "bias" (minutes east of UTC) and "name".
	Dictionary get_time_zone_info() const;
	int64_t get_unix_time() const;
	// "hour", "minute", "second", "year", "month", "day", "weekday", for UTC.
	Dictionary get_datetime_from_unix_time(int64_t p_unix_time_val) const;
	// Missing keys count as midnight on January 1st of year 0; out-of-range fields
	// are reported and give 0.
	int64_t get_unix_time_from_datetime(const Dictionary &p_datetime) const;
	int64_t get_system_time_secs() const;
	int64_t get_system_time_msecs() const;
	void delay_usec(uint32_t p_usec) const;
	void delay_msec(uint32_t p_msec) const;
	int64_t get_ticks_msec() const;
	int64_t get_ticks_usec() const;
	int64_t get_splash_tick_msec() const;

	// --- keys ---------------------------------------------------------------------------
	String get_scancode_string(uint32_t p_code) const;
	bool is_scancode_unicode(uint32_t p_unicode) const;
	int find_scancode_from_string(const String &p_code) const;

	// --- memory and diagnostics -------------------------------------------------------
	int64_t get_static_memory_usage() const;
	int64_t get_static_memory_peak_usage() const;
	int64_t get_dynamic_memory_usage() const;
	void dump_memory_to_file(const String &p_file);
	void dump_resources_to_file(const String &p_file);
	void print_resources_in_use(bool p_short = false);
	void print_all_resources(const String &p_to_file = "");
	void print_all_textures_by_size();
	void print_resources_by_type(const PoolStringArray &p_types);

	_OS();
	~_OS() override;
};
