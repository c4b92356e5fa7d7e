// The script-visible surface of the core services, as a script finds it by
// name: every method with its argument count and defaults, every constant with
// its number, every property, and the singletons in Engine's list in order.
#include "core/class_db.h"
#include "core/engine.h"
#include "core/input_map.h"
#include "core/method_bind.h"
#include "core/project_settings.h"
#include "core/translation_server.h"
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares what ClassDB and Engine report about the bound classes with expectations written out by
// hand. The tables hold one row per method, constant or property, and each test walks its rows,
// looks the entry up by class and name, and compares what was registered. Most of this needs no
// object of the class; the last test also reads the live singleton list and creates instances.
// That test therefore brings up the services that are absent, and removes just those again.
struct MethodCase {
	// The name under which the class is registered, which can differ from the name of its
	// singleton: the class "_OS" stands in Engine's list as "OS".
	const char *cls;
	const char *method;
	// Counts all parameters, those with defaults included. _JSON.print has 3 here and two
	// defaults, so a script must pass one argument and may pass up to three.
	int argc;
	// The type of each value counts as well as the value, since the test compares both: false and
	// 0 are different expectations, and so are Variant() and an empty String.
	std::vector<Variant> defaults; // of the last parameters, in order
};

// These two are copied into method_cases while that table is being initialised. Objects at
// namespace scope in one source file are initialised from top to bottom, so both must stay above
// the table; below it, the rows would copy Variants that are not constructed yet.
const Variant NONE_STR = String();
const Variant COMMA = String(",");

// The test walks these rows and not the classes, so a newly bound method is covered once it has a
// row here. Take _Thread.start as an example: 4 arguments and the defaults { Variant(), 1 } mean
// that the last two parameters may be left out. By the names listed in ArgumentNames these are
// userdata, which becomes nil, and priority, which becomes 1, the number of PRIORITY_NORMAL in
// constant_cases.
const std::vector<MethodCase> method_cases = {
	// _OS: display and devices
	{ "_OS", "set_clipboard", 1, {} },
	{ "_OS", "get_clipboard", 0, {} },
	{ "_OS", "get_video_driver_count", 0, {} },
	{ "_OS", "get_video_driver_name", 1, {} },
	{ "_OS", "get_current_video_driver", 0, {} },
	{ "_OS", "get_audio_driver_count", 0, {} },
	{ "_OS", "get_audio_driver_name", 1, {} },
	{ "_OS", "get_connected_midi_inputs", 0, {} },
	{ "_OS", "open_midi_inputs", 0, {} },
	{ "_OS", "close_midi_inputs", 0, {} },
	{ "_OS", "get_screen_count", 0, {} },
	{ "_OS", "get_current_screen", 0, {} },
	{ "_OS", "set_current_screen", 1, {} },
	{ "_OS", "get_screen_position", 1, { -1 } },
	{ "_OS", "get_screen_size", 1, { -1 } },
	{ "_OS", "get_screen_dpi", 1, { -1 } },
	{ "_OS", "get_window_position", 0, {} },
	{ "_OS", "set_window_position", 1, {} },
	{ "_OS", "get_window_size", 0, {} },
	{ "_OS", "set_window_size", 1, {} },
	{ "_OS", "get_window_safe_area", 0, {} },
	{ "_OS", "set_window_fullscreen", 1, {} },
	{ "_OS", "is_window_fullscreen", 0, {} },
	{ "_OS", "set_window_resizable", 1, {} },
	{ "_OS", "is_window_resizable", 0, {} },
	{ "_OS", "set_window_minimized", 1, {} },
	{ "_OS", "is_window_minimized", 0, {} },
	{ "_OS", "set_window_maximized", 1, {} },
	{ "_OS", "is_window_maximized", 0, {} },
	{ "_OS", "set_window_always_on_top", 1, {} },
	{ "_OS", "is_window_always_on_top", 0, {} },
	{ "_OS", "request_attention", 0, {} },
	{ "_OS", "get_real_window_size", 0, {} },
	{ "_OS", "center_window", 0, {} },
	{ "_OS", "move_window_to_foreground", 0, {} },
	{ "_OS", "set_borderless_window", 1, {} },
	{ "_OS", "get_borderless_window", 0, {} },
	{ "_OS", "get_window_per_pixel_transparency_enabled", 0, {} },
	{ "_OS", "set_window_per_pixel_transparency_enabled", 1, {} },
	{ "_OS", "set_ime_active", 1, {} },
	{ "_OS", "set_ime_position", 1, {} },
	{ "_OS", "get_ime_selection", 0, {} },
	{ "_OS", "get_ime_text", 0, {} },
	{ "_OS", "set_screen_orientation", 1, {} },
	{ "_OS", "get_screen_orientation", 0, {} },
	{ "_OS", "set_keep_screen_on", 1, {} },
	{ "_OS", "is_keep_screen_on", 0, {} },
	{ "_OS", "has_touchscreen_ui_hint", 0, {} },
	{ "_OS", "set_window_title", 1, {} },
	{ "_OS", "set_icon", 1, {} },
	{ "_OS", "can_draw", 0, {} },
	{ "_OS", "has_virtual_keyboard", 0, {} },
	{ "_OS", "show_virtual_keyboard", 1, { NONE_STR } },
	{ "_OS", "hide_virtual_keyboard", 0, {} },
	{ "_OS", "get_virtual_keyboard_height", 0, {} },
	{ "_OS", "native_video_play", 4, {} },
	{ "_OS", "native_video_is_playing", 0, {} },
	{ "_OS", "native_video_stop", 0, {} },
	{ "_OS", "native_video_pause", 0, {} },
	{ "_OS", "native_video_unpause", 0, {} },
	{ "_OS", "is_ok_left_and_cancel_right", 0, {} },
	{ "_OS", "set_use_vsync", 1, {} },
	{ "_OS", "is_vsync_enabled", 0, {} },
	{ "_OS", "get_power_state", 0, {} },
	{ "_OS", "get_power_seconds_left", 0, {} },
	{ "_OS", "get_power_percent_left", 0, {} },
	{ "_OS", "alert", 2, { String("Alert!") } },
	// _OS: process and system
	{ "_OS", "set_low_processor_usage_mode", 1, {} },
	{ "_OS", "is_in_low_processor_usage_mode", 0, {} },
	{ "_OS", "get_processor_count", 0, {} },
	{ "_OS", "get_executable_path", 0, {} },
	{ "_OS", "execute", 4, { Array() } },
	{ "_OS", "kill", 1, {} },
	{ "_OS", "shell_open", 1, {} },
	{ "_OS", "get_process_id", 0, {} },
	{ "_OS", "get_environment", 1, {} },
	{ "_OS", "has_environment", 1, {} },
	{ "_OS", "get_name", 0, {} },
	{ "_OS", "get_cmdline_args", 0, {} },
	{ "_OS", "get_model_name", 0, {} },
	{ "_OS", "get_locale", 0, {} },
	{ "_OS", "get_latin_keyboard_variant", 0, {} },
	{ "_OS", "get_unique_id", 0, {} },
	{ "_OS", "has_feature", 1, {} },
	{ "_OS", "set_thread_name", 1, {} },
	{ "_OS", "can_use_threads", 0, {} },
	{ "_OS", "is_debug_build", 0, {} },
	{ "_OS", "is_stdout_verbose", 0, {} },
	{ "_OS", "is_userfs_persistent", 0, {} },
	{ "_OS", "get_user_data_dir", 0, {} },
	{ "_OS", "get_system_dir", 1, {} },
	{ "_OS", "set_use_file_access_save_and_swap", 1, {} },
	{ "_OS", "get_exit_code", 0, {} },
	{ "_OS", "set_exit_code", 1, {} },
	// _OS: time, keys, memory
	{ "_OS", "get_datetime", 1, { false } },
	{ "_OS", "get_date", 1, { false } },
	{ "_OS", "get_time", 1, { false } },
	{ "_OS", "get_time_zone_info", 0, {} },
	{ "_OS", "get_unix_time", 0, {} },
	{ "_OS", "get_datetime_from_unix_time", 1, {} },
	{ "_OS", "get_unix_time_from_datetime", 1, {} },
	{ "_OS", "get_system_time_secs", 0, {} },
	{ "_OS", "get_system_time_msecs", 0, {} },
	{ "_OS", "delay_usec", 1, {} },
	{ "_OS", "delay_msec", 1, {} },
	{ "_OS", "get_ticks_msec", 0, {} },
	{ "_OS", "get_ticks_usec", 0, {} },
	{ "_OS", "get_splash_tick_msec", 0, {} },
	{ "_OS", "get_scancode_string", 1, {} },
	{ "_OS", "is_scancode_unicode", 1, {} },
	{ "_OS", "find_scancode_from_string", 1, {} },
	{ "_OS", "get_static_memory_usage", 0, {} },
	{ "_OS", "get_static_memory_peak_usage", 0, {} },
	{ "_OS", "get_dynamic_memory_usage", 0, {} },
	{ "_OS", "dump_memory_to_file", 1, {} },
	{ "_OS", "dump_resources_to_file", 1, {} },
	{ "_OS", "print_resources_in_use", 1, { false } },
	{ "_OS", "print_all_resources", 1, { NONE_STR } },
	{ "_OS", "print_all_textures_by_size", 0, {} },
	{ "_OS", "print_resources_by_type", 1, {} },
	// _File
	{ "_File", "open_encrypted", 3, {} },
	{ "_File", "open_encrypted_with_pass", 3, {} },
	{ "_File", "open_compressed", 3, { 0 } },
	{ "_File", "open", 2, {} },
	{ "_File", "close", 0, {} },
	{ "_File", "get_path", 0, {} },
	{ "_File", "get_path_absolute", 0, {} },
	{ "_File", "is_open", 0, {} },
	{ "_File", "seek", 1, {} },
	{ "_File", "seek_end", 1, { 0 } },
	{ "_File", "get_position", 0, {} },
	{ "_File", "get_len", 0, {} },
	{ "_File", "eof_reached", 0, {} },
	{ "_File", "get_8", 0, {} },
	{ "_File", "get_16", 0, {} },
	{ "_File", "get_32", 0, {} },
	{ "_File", "get_64", 0, {} },
	{ "_File", "get_float", 0, {} },
	{ "_File", "get_double", 0, {} },
	{ "_File", "get_real", 0, {} },
	{ "_File", "get_buffer", 1, {} },
	{ "_File", "get_line", 0, {} },
	{ "_File", "get_csv_line", 1, { COMMA } },
	{ "_File", "get_as_text", 0, {} },
	{ "_File", "get_md5", 1, {} },
	{ "_File", "get_sha256", 1, {} },
	{ "_File", "get_endian_swap", 0, {} },
	{ "_File", "set_endian_swap", 1, {} },
	{ "_File", "get_error", 0, {} },
	{ "_File", "get_var", 1, { false } },
	{ "_File", "store_8", 1, {} },
	{ "_File", "store_16", 1, {} },
	{ "_File", "store_32", 1, {} },
	{ "_File", "store_64", 1, {} },
	{ "_File", "store_float", 1, {} },
	{ "_File", "store_double", 1, {} },
	{ "_File", "store_real", 1, {} },
	{ "_File", "store_buffer", 1, {} },
	{ "_File", "store_line", 1, {} },
	{ "_File", "store_csv_line", 2, { COMMA } },
	{ "_File", "store_string", 1, {} },
	{ "_File", "store_var", 1, {} },
	{ "_File", "store_pascal_string", 1, {} },
	{ "_File", "get_pascal_string", 0, {} },
	{ "_File", "file_exists", 1, {} },
	{ "_File", "get_modified_time", 1, {} },
	// _Directory
	{ "_Directory", "open", 1, {} },
	{ "_Directory", "list_dir_begin", 2, { false, false } },
	{ "_Directory", "get_next", 0, {} },
	{ "_Directory", "current_is_dir", 0, {} },
	{ "_Directory", "list_dir_end", 0, {} },
	{ "_Directory", "get_drive_count", 0, {} },
	{ "_Directory", "get_drive", 1, {} },
	{ "_Directory", "get_current_drive", 0, {} },
	{ "_Directory", "change_dir", 1, {} },
	{ "_Directory", "get_current_dir", 0, {} },
	{ "_Directory", "make_dir", 1, {} },
	{ "_Directory", "make_dir_recursive", 1, {} },
	{ "_Directory", "file_exists", 1, {} },
	{ "_Directory", "dir_exists", 1, {} },
	{ "_Directory", "get_space_left", 0, {} },
	{ "_Directory", "copy", 2, {} },
	{ "_Directory", "rename", 2, {} },
	{ "_Directory", "remove", 1, {} },
	// _Marshalls
	{ "_Marshalls", "variant_to_base64", 1, {} },
	{ "_Marshalls", "base64_to_variant", 2, { false } },
	{ "_Marshalls", "raw_to_base64", 1, {} },
	{ "_Marshalls", "base64_to_raw", 1, {} },
	{ "_Marshalls", "utf8_to_base64", 1, {} },
	{ "_Marshalls", "base64_to_utf8", 1, {} },
	// _Thread, _Mutex, _Semaphore
	{ "_Thread", "start", 4, { Variant(), 1 } },
	{ "_Thread", "get_id", 0, {} },
	{ "_Thread", "is_active", 0, {} },
	{ "_Thread", "wait_to_finish", 0, {} },
	{ "_Mutex", "lock", 0, {} },
	{ "_Mutex", "try_lock", 0, {} },
	{ "_Mutex", "unlock", 0, {} },
	{ "_Semaphore", "wait", 0, {} },
	{ "_Semaphore", "post", 0, {} },
	// _ClassDB
	{ "_ClassDB", "get_class_list", 0, {} },
	{ "_ClassDB", "get_inheriters_from_class", 1, {} },
	{ "_ClassDB", "get_parent_class", 1, {} },
	{ "_ClassDB", "class_exists", 1, {} },
	{ "_ClassDB", "is_parent_class", 2, {} },
	{ "_ClassDB", "can_instance", 1, {} },
	{ "_ClassDB", "instance", 1, {} },
	{ "_ClassDB", "class_has_signal", 2, {} },
	{ "_ClassDB", "class_get_signal", 2, {} },
	{ "_ClassDB", "class_get_signal_list", 2, { false } },
	{ "_ClassDB", "class_get_property_list", 2, { false } },
	{ "_ClassDB", "class_get_property", 2, {} },
	{ "_ClassDB", "class_set_property", 3, {} },
	{ "_ClassDB", "class_has_method", 3, { false } },
	{ "_ClassDB", "class_get_method_list", 2, { false } },
	{ "_ClassDB", "class_get_integer_constant_list", 2, { false } },
	{ "_ClassDB", "class_has_integer_constant", 2, {} },
	{ "_ClassDB", "class_get_integer_constant", 2, {} },
	{ "_ClassDB", "class_get_category", 1, {} },
	{ "_ClassDB", "is_class_enabled", 1, {} },
	// _Engine
	{ "_Engine", "set_iterations_per_second", 1, {} },
	{ "_Engine", "get_iterations_per_second", 0, {} },
	{ "_Engine", "set_physics_jitter_fix", 1, {} },
	{ "_Engine", "get_physics_jitter_fix", 0, {} },
	{ "_Engine", "set_target_fps", 1, {} },
	{ "_Engine", "get_target_fps", 0, {} },
	{ "_Engine", "set_time_scale", 1, {} },
	{ "_Engine", "get_time_scale", 0, {} },
	{ "_Engine", "get_frames_drawn", 0, {} },
	{ "_Engine", "get_frames_per_second", 0, {} },
	{ "_Engine", "get_main_loop", 0, {} },
	{ "_Engine", "get_version_info", 0, {} },
	{ "_Engine", "get_author_info", 0, {} },
	{ "_Engine", "get_copyright_info", 0, {} },
	{ "_Engine", "get_donor_info", 0, {} },
	{ "_Engine", "get_license_info", 0, {} },
	{ "_Engine", "get_license_text", 0, {} },
	{ "_Engine", "is_in_physics_frame", 0, {} },
	{ "_Engine", "has_singleton", 1, {} },
	{ "_Engine", "get_singleton", 1, {} },
	{ "_Engine", "set_editor_hint", 1, {} },
	{ "_Engine", "is_editor_hint", 0, {} },
	// _JSON, JSONParseResult, FuncRef
	{ "_JSON", "print", 3, { NONE_STR, false } },
	{ "_JSON", "parse", 1, {} },
	{ "JSONParseResult", "get_error", 0, {} },
	{ "JSONParseResult", "get_error_string", 0, {} },
	{ "JSONParseResult", "get_error_line", 0, {} },
	{ "JSONParseResult", "get_result", 0, {} },
	{ "JSONParseResult", "set_error", 1, {} },
	{ "JSONParseResult", "set_error_string", 1, {} },
	{ "JSONParseResult", "set_error_line", 1, {} },
	{ "JSONParseResult", "set_result", 1, {} },
	{ "FuncRef", "set_instance", 1, {} },
	{ "FuncRef", "set_function", 1, {} },
	// _ResourceLoader, _ResourceSaver
	{ "_ResourceLoader", "load_interactive", 2, { NONE_STR } },
	{ "_ResourceLoader", "load", 3, { NONE_STR, false } },
	{ "_ResourceLoader", "get_recognized_extensions_for_type", 1, {} },
	{ "_ResourceLoader", "set_abort_on_missing_resources", 1, {} },
	{ "_ResourceLoader", "get_dependencies", 1, {} },
	{ "_ResourceLoader", "has_cached", 1, {} },
	{ "_ResourceLoader", "exists", 2, { NONE_STR } },
	{ "_ResourceLoader", "has", 1, {} },
	{ "_ResourceSaver", "save", 3, { 0 } },
	{ "_ResourceSaver", "get_recognized_extensions", 1, {} },
	// _Geometry
	{ "_Geometry", "build_box_planes", 1, {} },
	{ "_Geometry", "build_cylinder_planes", 4, { 2 } },
	{ "_Geometry", "build_capsule_planes", 5, { 2 } },
	{ "_Geometry", "segment_intersects_circle", 4, {} },
	{ "_Geometry", "segment_intersects_segment_2d", 4, {} },
	{ "_Geometry", "line_intersects_line_2d", 4, {} },
	{ "_Geometry", "get_closest_points_between_segments_2d", 4, {} },
	{ "_Geometry", "get_closest_points_between_segments", 4, {} },
	{ "_Geometry", "get_closest_point_to_segment_2d", 3, {} },
	{ "_Geometry", "get_closest_point_to_segment", 3, {} },
	{ "_Geometry", "get_closest_point_to_segment_uncapped_2d", 3, {} },
	{ "_Geometry", "get_closest_point_to_segment_uncapped", 3, {} },
	{ "_Geometry", "get_uv84_normal_bit", 1, {} },
	{ "_Geometry", "ray_intersects_triangle", 5, {} },
	{ "_Geometry", "segment_intersects_triangle", 5, {} },
	{ "_Geometry", "segment_intersects_sphere", 4, {} },
	{ "_Geometry", "segment_intersects_cylinder", 4, {} },
	{ "_Geometry", "segment_intersects_convex", 3, {} },
	{ "_Geometry", "point_is_inside_triangle", 4, {} },
	{ "_Geometry", "triangulate_polygon", 1, {} },
	{ "_Geometry", "convex_hull_2d", 1, {} },
	{ "_Geometry", "clip_polygon", 2, {} },
	{ "_Geometry", "make_atlas", 1, {} },
};

// One integer constant as a script reads it. The enum it belongs to is not part of the row;
// ConstantsByName checks that for a few constants separately.
struct ConstantCase {
	const char *cls;
	const char *name;
	int value;
};

// The numbers are literals and not the C++ enumerators, so inserting or reordering an enumerator
// shows up as a failure instead of changing both sides together. Ranges differ in where they
// start: weekdays count from 0, months from 1. The saver flags are single bits that can be
// combined for the flags argument of save, so FLAG_BUNDLE_RESOURCES with FLAG_COMPRESS is 2 | 32 =
// 34. In the same way READ_WRITE is READ | WRITE, 1 | 2 = 3.
const ConstantCase constant_cases[] = {
	{ "_OS", "VIDEO_DRIVER_GLES2", 1 },
	{ "_OS", "VIDEO_DRIVER_GLES3", 0 },
	{ "_OS", "DAY_SUNDAY", 0 },
	{ "_OS", "DAY_MONDAY", 1 },
	{ "_OS", "DAY_TUESDAY", 2 },
	{ "_OS", "DAY_WEDNESDAY", 3 },
	{ "_OS", "DAY_THURSDAY", 4 },
	{ "_OS", "DAY_FRIDAY", 5 },
	{ "_OS", "DAY_SATURDAY", 6 },
	{ "_OS", "MONTH_JANUARY", 1 },
	{ "_OS", "MONTH_FEBRUARY", 2 },
	{ "_OS", "MONTH_MARCH", 3 },
	{ "_OS", "MONTH_APRIL", 4 },
	{ "_OS", "MONTH_MAY", 5 },
	{ "_OS", "MONTH_JUNE", 6 },
	{ "_OS", "MONTH_JULY", 7 },
	{ "_OS", "MONTH_AUGUST", 8 },
	{ "_OS", "MONTH_SEPTEMBER", 9 },
	{ "_OS", "MONTH_OCTOBER", 10 },
	{ "_OS", "MONTH_NOVEMBER", 11 },
	{ "_OS", "MONTH_DECEMBER", 12 },
	{ "_OS", "SCREEN_ORIENTATION_LANDSCAPE", 0 },
	{ "_OS", "SCREEN_ORIENTATION_PORTRAIT", 1 },
	{ "_OS", "SCREEN_ORIENTATION_REVERSE_LANDSCAPE", 2 },
	{ "_OS", "SCREEN_ORIENTATION_REVERSE_PORTRAIT", 3 },
	{ "_OS", "SCREEN_ORIENTATION_SENSOR_LANDSCAPE", 4 },
	{ "_OS", "SCREEN_ORIENTATION_SENSOR_PORTRAIT", 5 },
	{ "_OS", "SCREEN_ORIENTATION_SENSOR", 6 },
	{ "_OS", "SYSTEM_DIR_DESKTOP", 0 },
	{ "_OS", "SYSTEM_DIR_DCIM", 1 },
	{ "_OS", "SYSTEM_DIR_DOCUMENTS", 2 },
	{ "_OS", "SYSTEM_DIR_DOWNLOADS", 3 },
	{ "_OS", "SYSTEM_DIR_MOVIES", 4 },
	{ "_OS", "SYSTEM_DIR_MUSIC", 5 },
	{ "_OS", "SYSTEM_DIR_PICTURES", 6 },
	{ "_OS", "SYSTEM_DIR_RINGTONES", 7 },
	{ "_OS", "POWERSTATE_UNKNOWN", 0 },
	{ "_OS", "POWERSTATE_ON_BATTERY", 1 },
	{ "_OS", "POWERSTATE_NO_BATTERY", 2 },
	{ "_OS", "POWERSTATE_CHARGING", 3 },
	{ "_OS", "POWERSTATE_CHARGED", 4 },
	{ "_File", "READ", 1 },
	{ "_File", "WRITE", 2 },
	{ "_File", "READ_WRITE", 3 },
	{ "_File", "WRITE_READ", 7 },
	{ "_File", "COMPRESSION_FASTLZ", 0 },
	{ "_File", "COMPRESSION_DEFLATE", 1 },
	{ "_File", "COMPRESSION_ZSTD", 2 },
	{ "_File", "COMPRESSION_GZIP", 3 },
	{ "_Thread", "PRIORITY_LOW", 0 },
	{ "_Thread", "PRIORITY_NORMAL", 1 },
	{ "_Thread", "PRIORITY_HIGH", 2 },
	{ "_ResourceSaver", "FLAG_RELATIVE_PATHS", 1 },
	{ "_ResourceSaver", "FLAG_BUNDLE_RESOURCES", 2 },
	{ "_ResourceSaver", "FLAG_CHANGE_PATH", 4 },
	{ "_ResourceSaver", "FLAG_OMIT_EDITOR_PROPERTIES", 8 },
	{ "_ResourceSaver", "FLAG_SAVE_BIG_ENDIAN", 16 },
	{ "_ResourceSaver", "FLAG_COMPRESS", 32 },
	{ "_ResourceSaver", "FLAG_REPLACE_SUBRESOURCE_PATHS", 64 },
};

} // namespace

// Works on the MethodBind objects alone and calls none of the methods, so rows such as kill, alert
// or shell_open have no effect when they are tested. The EXPECT checks let the loop go on to the
// next row, while a failed ASSERT returns from the test and leaves the remaining rows unread.
TEST(CoreBindSurface, EveryMethodWithItsArgumentsAndDefaults) {
	for (const MethodCase &c : method_cases) {
		// All rows fail on the same source lines, so the trace adds the class and method to each
		// failure reported within this pass of the loop.
		SCOPED_TRACE(std::string(c.cls) + "." + c.method);
		const MethodBind *m = ClassDB::get_method(c.cls, c.method);
		// m is dereferenced from here on, so an unknown name has to end the test.
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->get_argument_count(), c.argc);
		// The loop below takes its index range from the expected defaults, so it may only run once
		// the registered count is known to match.
		ASSERT_EQ(m->get_default_argument_count(), int(c.defaults.size()));
		// Defaults belong to the last parameters, and get_default_argument is asked by parameter
		// position, not by position among the defaults. For _JSON.print this gives 3 - 2 = 1, so
		// defaults[0] is compared with parameter 1 and defaults[1] with parameter 2. A row without
		// defaults gives first == argc, and the loop does not run.
		const int first = c.argc - int(c.defaults.size());
		for (size_t i = 0; i < c.defaults.size(); i++) {
			Variant d = m->get_default_argument(first + int(i));
			// Checked apart from the value because Variants of different numeric types can compare
			// equal, as the integer 2 and the real 2.0 do. A default that changed its type would
			// otherwise go unnoticed.
			EXPECT_EQ(d.get_type(), c.defaults[i].get_type()) << "default " << i;
			// A failed EXPECT_TRUE reports only that the expression was false, so the message
			// supplies the index and the value that was registered.
			EXPECT_TRUE(d == c.defaults[i]) << "default " << i << " is " << BindTest::text(d);
		}
	}
	// The one method of variable arguments.
	const MethodBind *call_func = ClassDB::get_method("FuncRef", "call_func");
	// call_func has no fixed argument count to compare, so it has no row in method_cases and is
	// looked up here on its own.
	ASSERT_NE(call_func, nullptr);
	EXPECT_TRUE(call_func->is_vararg());
}

// Scripts and the documentation see the argument names (the method lists of
// ClassDB carry them), so they are part of the surface too.
TEST(CoreBindSurface, ArgumentNames) {
	// These rows are a selection of the methods in method_cases. The number of names has to agree
	// with the argument count given there: "path,arguments,blocking,output" is four names for the
	// 4 of _OS.execute. The list is written without spaces, because the test builds its own string
	// that way and compares the two exactly.
	struct Case {
		const char *cls, *method, *names; // the names joined by ","
	} cases[] = {
		{ "_OS", "get_video_driver_name", "driver" },
		{ "_OS", "get_screen_size", "screen" },
		{ "_OS", "show_virtual_keyboard", "text" },
		{ "_OS", "alert", "text,title" },
		{ "_OS", "execute", "path,arguments,blocking,output" },
		{ "_OS", "kill", "pid" },
		{ "_OS", "shell_open", "uri" },
		{ "_OS", "get_environment", "name" },
		{ "_OS", "has_environment", "name" },
		{ "_OS", "has_feature", "tag" },
		{ "_OS", "set_thread_name", "name" },
		{ "_OS", "get_system_dir", "dir" },
		{ "_OS", "set_use_file_access_save_and_swap", "enabled" },
		{ "_OS", "get_datetime", "utc" },
		{ "_OS", "get_datetime_from_unix_time", "seconds" },
		{ "_OS", "get_unix_time_from_datetime", "datetime" },
		{ "_OS", "get_scancode_string", "code" },
		{ "_OS", "is_scancode_unicode", "code" },
		{ "_OS", "find_scancode_from_string", "name" },
		{ "_OS", "dump_memory_to_file", "file" },
		{ "_OS", "print_resources_in_use", "short" },
		{ "_OS", "print_all_resources", "to_file" },
		{ "_OS", "print_resources_by_type", "types" },
		{ "_File", "open_encrypted", "path,mode_flags,key" },
		{ "_File", "open_encrypted_with_pass", "path,mode_flags,pass" },
		{ "_File", "open_compressed", "path,mode_flags,compression_mode" },
		{ "_File", "open", "path,flags" },
		{ "_File", "seek_end", "position" },
		{ "_File", "get_buffer", "len" },
		{ "_File", "get_csv_line", "delim" },
		{ "_File", "get_var", "allow_objects" },
		{ "_File", "store_csv_line", "values,delim" },
		{ "_File", "get_modified_time", "file" },
		{ "_Directory", "list_dir_begin", "skip_navigational,skip_hidden" },
		{ "_Directory", "get_drive", "idx" },
		{ "_Directory", "change_dir", "dir" },
		{ "_Directory", "copy", "from,to" },
		{ "_Directory", "remove", "path" },
		{ "_Marshalls", "variant_to_base64", "value" },
		{ "_Marshalls", "base64_to_variant", "text,allow_objects" },
		{ "_Marshalls", "raw_to_base64", "bytes" },
		{ "_Marshalls", "base64_to_raw", "text" },
		{ "_Marshalls", "utf8_to_base64", "text" },
		{ "_Marshalls", "base64_to_utf8", "text" },
		{ "_Thread", "start", "instance,method,userdata,priority" },
		{ "_ClassDB", "is_parent_class", "class,inherits" },
		{ "_ClassDB", "class_get_property", "object,property" },
		{ "_ClassDB", "class_set_property", "object,property,value" },
		{ "_ClassDB", "class_has_method", "class,method,no_inheritance" },
		{ "_ClassDB", "class_get_integer_constant", "class,name" },
		{ "_Engine", "get_singleton", "name" },
		{ "_JSON", "print", "value,indent,sort_keys" },
		{ "_JSON", "parse", "text" },
		{ "FuncRef", "set_instance", "instance" },
		{ "FuncRef", "set_function", "name" },
		{ "_ResourceLoader", "load", "path,type_hint,no_cache" },
		{ "_ResourceLoader", "exists", "path,type_hint" },
		{ "_ResourceSaver", "save", "path,resource,flags" },
		{ "_Geometry", "build_capsule_planes", "radius,height,sides,lats,axis" },
		{ "_Geometry", "segment_intersects_circle", "from,to,center,radius" },
		{ "_Geometry", "segment_intersects_sphere", "from,to,position,radius" },
		{ "_Geometry", "segment_intersects_cylinder", "from,to,height,radius" },
		{ "_Geometry", "ray_intersects_triangle", "from,dir,a,b,c" },
	};
	for (const Case &c : cases) {
		const MethodBind *m = ClassDB::get_method(c.cls, c.method);
		// The message names the method here, since this loop sets no trace, and the ASSERT
		// protects the call through m below.
		ASSERT_NE(m, nullptr) << c.cls << "." << c.method;
		String joined;
		const Vector<StringName> names = m->get_argument_names();
		for (int i = 0; i < names.size(); i++) {
			// The comma goes in front of every name but the first, so none trails at the end:
			// "from", "to" grows from "from" to "from,to". A method without names leaves joined
			// empty. Converting the StringName to String also gives the + an operand it is defined
			// for, as two plain C strings cannot be added.
			joined += (i ? "," : "") + String(names[i]);
		}
		// One comparison covers spelling, number and order. With from and to exchanged, the result
		// "to,from" fails although both names are present.
		EXPECT_EQ(joined, c.names) << c.cls << "." << c.method;
	}
}

// Each row is checked twice, for its number and for having been found at all. Both are EXPECT
// checks, so one run reports all the rows that differ.
TEST(CoreBindSurface, ConstantsByName) {
	for (const ConstantCase &c : constant_cases) {
		// Declared inside the loop so that each row starts from false and a success of the row
		// before cannot carry over.
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant(c.cls, c.name, &found), c.value) << c.cls << "." << c.name;
		// The number alone is weak evidence where the expected value is 0, as for DAY_SUNDAY or
		// PRIORITY_LOW, because a failed lookup can answer 0 too. The flag tells the two apart. It
		// is read in a statement of its own, after the lookup has written it.
		EXPECT_TRUE(found) << c.cls << "." << c.name;
	}
	// Grouped by enum, as scripts and documentation see them.
	EXPECT_EQ(String(ClassDB::get_integer_constant_enum("_File", "WRITE_READ")), "ModeFlags");
	// _File has two enums whose numbers overlap: READ and COMPRESSION_DEFLATE are both 1. Only the
	// enum name tells a reader which argument a constant is meant for, so one member of each is
	// checked.
	EXPECT_EQ(String(ClassDB::get_integer_constant_enum("_File", "COMPRESSION_GZIP")), "CompressionMode");
	// The same overlap exists in _OS, where DAY_MONDAY and MONTH_JANUARY are both 1.
	EXPECT_EQ(String(ClassDB::get_integer_constant_enum("_OS", "DAY_SUNDAY")), "Weekday");
	EXPECT_EQ(String(ClassDB::get_integer_constant_enum("_Thread", "PRIORITY_HIGH")), "Priority");
}

// Checks which methods stand behind each property. The accessors named here also have rows in
// method_cases, each setter with one argument and each getter with none, so renaming one means
// changing both tables.
TEST(CoreBindSurface, PropertiesWithTheirAccessors) {
	// Setter and getter are spelled out because they do not follow from the property name:
	// vsync_enabled goes through set_use_vsync and is_vsync_enabled, and window_borderless through
	// set_borderless_window.
	struct Case {
		const char *cls, *property, *setter, *getter;
	} cases[] = {
		{ "_OS", "clipboard", "set_clipboard", "get_clipboard" },
		{ "_OS", "current_screen", "set_current_screen", "get_current_screen" },
		{ "_OS", "exit_code", "set_exit_code", "get_exit_code" },
		{ "_OS", "vsync_enabled", "set_use_vsync", "is_vsync_enabled" },
		{ "_OS", "low_processor_usage_mode", "set_low_processor_usage_mode", "is_in_low_processor_usage_mode" },
		{ "_OS", "keep_screen_on", "set_keep_screen_on", "is_keep_screen_on" },
		{ "_OS", "screen_orientation", "set_screen_orientation", "get_screen_orientation" },
		{ "_OS", "window_borderless", "set_borderless_window", "get_borderless_window" },
		{ "_OS", "window_per_pixel_transparency_enabled", "set_window_per_pixel_transparency_enabled", "get_window_per_pixel_transparency_enabled" },
		{ "_OS", "window_fullscreen", "set_window_fullscreen", "is_window_fullscreen" },
		{ "_OS", "window_maximized", "set_window_maximized", "is_window_maximized" },
		{ "_OS", "window_minimized", "set_window_minimized", "is_window_minimized" },
		{ "_OS", "window_resizable", "set_window_resizable", "is_window_resizable" },
		{ "_OS", "window_position", "set_window_position", "get_window_position" },
		{ "_OS", "window_size", "set_window_size", "get_window_size" },
		{ "_File", "endian_swap", "set_endian_swap", "get_endian_swap" },
		{ "_Engine", "editor_hint", "set_editor_hint", "is_editor_hint" },
		{ "_Engine", "iterations_per_second", "set_iterations_per_second", "get_iterations_per_second" },
		{ "_Engine", "target_fps", "set_target_fps", "get_target_fps" },
		{ "_Engine", "time_scale", "set_time_scale", "get_time_scale" },
		{ "_Engine", "physics_jitter_fix", "set_physics_jitter_fix", "get_physics_jitter_fix" },
		{ "JSONParseResult", "error", "set_error", "get_error" },
		{ "JSONParseResult", "error_string", "set_error_string", "get_error_string" },
		{ "JSONParseResult", "error_line", "set_error_line", "get_error_line" },
		{ "JSONParseResult", "result", "set_result", "get_result" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.cls) + "." + c.property);
		// The true restricts the lookup to the class itself, so a property inherited from a base
		// class would not satisfy the row.
		EXPECT_TRUE(ClassDB::has_property(c.cls, c.property, true));
		EXPECT_EQ(String(ClassDB::get_property_setter(c.cls, c.property)), c.setter);
		EXPECT_EQ(String(ClassDB::get_property_getter(c.cls, c.property)), c.getter);
	}

	// The orientation carries its enumeration; the window properties sit in their group.
	List<PropertyInfo> props;
	// Again without inherited entries. The loop below relies on the list being in order of
	// registration, because a group heading applies to the properties that follow it.
	ClassDB::get_property_list("_OS", &props, true);
	// Becomes true at the group heading and stays true, so every entry after the heading must
	// belong to the window group. The group therefore has to be the last one in _OS: a property
	// without the prefix must be registered before it.
	bool in_window_group = false;
	for (const PropertyInfo &p : props) {
		if (p.name == "screen_orientation") {
			EXPECT_EQ(p.hint, PROPERTY_HINT_ENUM);
			// An enumeration hint gives each label the number of its position, counted from 0, so
			// the order has to follow the SCREEN_ORIENTATION constants: "Landscape" is 0, "Reverse
			// Portrait" is 3 and "Sensor" is 6, as in constant_cases.
			EXPECT_EQ(p.hint_string, "Landscape,Portrait,Reverse Landscape,Reverse Portrait,Sensor Landscape,Sensor Portrait,Sensor");
		}
		// A group is an entry in the property list that is a heading and not a value. Its name is
		// the title, and its hint string is the prefix shared by the members. Since the title is
		// compared each time, a second group with another title would fail here.
		if (p.usage == PROPERTY_USAGE_GROUP) {
			EXPECT_EQ(p.name, "Window");
			EXPECT_EQ(p.hint_string, "window_");
			in_window_group = true;
		} else if (in_window_group) {
			// The heading took the branch above, so its own name "Window" is not held against the
			// prefix. screen_orientation does reach this chain after its hint check, and would
			// fail here if it were registered after the heading.
			EXPECT_TRUE(p.name.begins_with("window_")) << p.name.utf8().get_data();
		}
	}
	// Without this, a list with no heading at all would pass, because the checks inside the loop
	// would simply not be reached.
	EXPECT_TRUE(in_window_group);
}

// Needs live objects, unlike the tests above. It completes the set of singletons, compares their
// order and classes, takes down what it made, and then turns to the classes that scripts create
// for themselves.
TEST(CoreBindSurface, SingletonsInTheirOrderAndCreatableClasses) {
	// The singletons of other owners, as start-up has them by then.
	ProjectSettings *own_settings = ProjectSettings::get_singleton() ? nullptr : memnew(ProjectSettings);
	// Each own_ pointer stays null when the service already exists, which marks it as belonging to
	// someone else; the clean-up at the end deletes only what was created here.
	TranslationServer *own_translations = TranslationServer::get_singleton() ? nullptr : memnew(TranslationServer);
	InputMap *own_input_map = InputMap::get_singleton() ? nullptr : memnew(InputMap);
	// The list below is reached through Engine::get_singleton(), so there has to be an Engine by
	// then.
	Engine *own_engine = Engine::get_singleton() ? nullptr : memnew(Engine);
	BindTest::EngineScope scope;

	// Only the relative order of these names is fixed. Other singletons may stand before, between
	// or after them without failing the test.
	const char *const order[] = { "ProjectSettings", "IP", "Geometry", "ResourceLoader", "ResourceSaver", "OS", "Engine", "ClassDB",
		"Marshalls", "TranslationServer", "InputMap", "JSON" };
	// Runs parallel to order, entry by entry: "OS" at index 5 is served by the class "_OS" at
	// index 5. A null entry skips the class checks for that singleton. Both arrays must be changed
	// together and keep the same length, since the loop takes its bound from order alone.
	const char *const classes[] = { "ProjectSettings", nullptr, "_Geometry", "_ResourceLoader", "_ResourceSaver", "_OS", "_Engine", "_ClassDB",
		"_Marshalls", "TranslationServer", "InputMap", "_JSON" };
	const Vector<Engine::Singleton> &list = Engine::get_singleton()->get_singletons();
	// Lies below every valid index, so the first name passes the order check wherever it is found,
	// even at 0.
	int last = -1;
	for (size_t i = 0; i < sizeof(order) / sizeof(order[0]); i++) {
		int at = -1;
		// The scan does not stop at a match, so if a name were listed twice, at 2 and at 9, the
		// later position 9 would be used.
		for (int j = 0; j < list.size(); j++) {
			if (list[j].name == order[i]) {
				at = j;
			}
		}
		// Must come before list[at] is read, as -1 is no valid index.
		ASSERT_NE(at, -1) << order[i];
		// Positions have to rise but may leave gaps: 0, 3, 4 passes, while 0, 4, 3 fails at the
		// third name because 3 is not greater than 4. last is updated even after a failure, so the
		// next name is compared with its direct neighbour.
		EXPECT_GT(at, last) << order[i];
		last = at;
		Object *obj = list[at].ptr;
		ASSERT_NE(obj, nullptr);
		if (classes[i]) { // the resolver's class is the platform's
			// Asks the object itself, so this also shows that the list entry points to an instance
			// of the bound class and not merely that the name is taken.
			EXPECT_EQ(obj->get_class(), classes[i]);
			// One instance each: scripts reach it by name and cannot make another.
			EXPECT_FALSE(ClassDB::can_instance(classes[i])) << classes[i];
		}
	}
	// The first argument is the class and the second the base it should inherit from. Being a
	// singleton does not settle the base class: _Marshalls is a Reference, while _OS in the next
	// check is not.
	EXPECT_TRUE(ClassDB::is_parent_class("_Marshalls", "Reference"));
	EXPECT_FALSE(ClassDB::is_parent_class("_OS", "Reference"));

	// Deletes in the reverse order of creation, so the Engine goes first and the ProjectSettings,
	// made before all the others, goes last. From here on list and the objects taken from it must
	// not be used, because the Engine that held them may be gone.
	if (own_engine) {
		memdelete(own_engine);
	}
	if (own_input_map) {
		memdelete(own_input_map);
	}
	if (own_translations) {
		memdelete(own_translations);
	}
	if (own_settings) {
		memdelete(own_settings);
	}

	// The counterpart of the singletons above: a script makes as many of these as it needs, one
	// for each file, thread or lock. A class belongs either here or in classes, since the two
	// loops expect opposite answers from can_instance.
	const char *const creatable[] = { "_File", "_Directory", "_Thread", "_Mutex", "_Semaphore", "JSONParseResult", "FuncRef" };
	for (const char *cls : creatable) {
		EXPECT_TRUE(ClassDB::can_instance(cls)) << cls;
		// Deriving from Reference means a script need not free the object itself; it goes away
		// with the last reference to it.
		EXPECT_TRUE(ClassDB::is_parent_class(cls, "Reference")) << cls;
		// can_instance only answers whether creation is allowed. This makes an object for real, so
		// a class that is registered but yields nothing is noticed as well.
		EXPECT_TRUE(BindTest::make(cls).is_valid()) << cls;
	}
}
