// OS_Unix: the POSIX part of every Unix platform: the monotonic clock, sleeping,
// environment, local time, the child reaper and the POSIX file and directory
// access. Platforms derive from it and add their identity and directories.
#pragma once

#include "core/os/os.h"

class OS_Unix : public OS {
	uint64_t ticks_start = 0;

public:
	// Makes the POSIX file and directory access serve all three access types,
	// starts the clock and installs the SIGCHLD reaper.
	void initialize_core() override;
	void finalize_core() override;

	void alert(const String &p_alert, const String &p_title = "ALERT!") override;

	String get_environment(const String &p_var) const override;
	bool has_environment(const String &p_var) const override;
	int get_process_id() const override;
	int get_processor_count() const override;
	String get_locale() const override;
	String get_unique_id() const override;
	Error set_cwd(const String &p_cwd) override;
	String get_executable_path() const override;

	Date get_date(bool p_utc = false) const override;
	Time get_time(bool p_utc = false) const override;
	TimeZoneInfo get_time_zone_info() const override;
	uint64_t get_unix_time() const override;
	uint64_t get_system_time_secs() const override;
	uint64_t get_system_time_msecs() const override;
	uint64_t get_ticks_usec() const override;
	void delay_usec(uint32_t p_usec) const override;

	String get_user_data_dir() const override;
	String get_resource_dir() const override;

	Error execute(const String &p_path, const Vector<String> &p_arguments, bool p_blocking, int64_t *r_child_id = nullptr,
			int *r_exitcode = nullptr, String *r_pipe = nullptr) override;
	Error kill(int64_t p_pid) override;

	OS_Unix();
};
