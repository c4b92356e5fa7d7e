// OS_Server: the headless platform. No window, no drawing, no sound device; the
// answers about displays are fixed, and the per-user directories follow the
// XDG base-directory rules.
#pragma once

#include "drivers/unix/os_unix.h"

class OS_Server : public OS_Unix {
	// This platform has no crash handler of its own; only the switch exists.
	bool crash_handler_disabled = false;

	// A usable XDG value: set, not empty and absolute. Anything else counts as unset.
	bool _get_xdg_dir(const char *p_var, String &r_dir) const;

protected:
	bool _check_internal_feature_support(const String &p_feature) override;

public:
	String get_name() const override;
	int get_video_driver_count() const override;
	const char *get_video_driver_name(int p_driver) const override;
	bool can_draw() const override;

	void initialize_core() override;

	void disable_crash_handler() { crash_handler_disabled = true; }
	bool is_disable_crash_handler() const { return crash_handler_disabled; }

	String get_data_path() const override;
	String get_config_path() const override;
	String get_cache_path() const override;

	OS_Server();
};
