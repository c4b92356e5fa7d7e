// The platform singleton's abstract interface. Platforms (OS_Unix, OS_Server)
// fill in clocks, paths and processes; the logging road lives here so that
// every layer can report before any platform exists.
#pragma once

#include "core/error_list.h"
#include "core/io/logger.h"
#include "core/typedefs.h"
#include "core/ustring.h"
#include "core/vector.h"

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

protected:
	void _set_logger(CompositeLogger *p_logger);
	// Feature tags the platform itself adds ("pc" and the like).
	virtual bool _check_internal_feature_support(const String &p_feature) = 0;

public:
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

	// --- identity and features ------------------------------------------------
	virtual String get_name() const = 0;
	bool has_feature(const String &p_feature);
	virtual int get_video_driver_count() const = 0;
	virtual const char *get_video_driver_name(int p_driver) const = 0;
	virtual bool can_draw() const = 0;

	// --- process ----------------------------------------------------------------
	virtual String get_environment(const String &p_var) const = 0;
	virtual bool has_environment(const String &p_var) const = 0;
	virtual int get_process_id() const = 0;
	virtual Error set_cwd(const String &p_cwd);
	virtual String get_executable_path() const;
	void set_cmdline(const char *p_execpath, const Vector<String> &p_args);
	// The arguments handed on to the running program.
	const Vector<String> &get_cmdline_args() const { return _cmdline; }
	int get_exit_code() const { return _exit_code; }
	void set_exit_code(int p_code) { _exit_code = p_code; }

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
