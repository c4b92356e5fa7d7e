// _OS: forwarding, the dictionary shapes of dates and times, and their registration.
#include "core/bind/core_bind_os.h"

#include "core/bind/calendar.h"
#include "core/class_db.h"
#include "core/os/file_access.h"
#include "core/os/keyboard.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "core/print_string.h"
#include "core/resource.h"

// Lets scripts query and steer the process through flat methods. Most calls go through os() to the
// platform object, while display features that a headless run lacks answer with fixed values or do
// nothing. Dates and times leave as dictionaries, and the two conversions between such
// dictionaries and Unix seconds are worked out here with Calendar. The memory and resource reports
// first build a list of lines, then write it to a file or print it. _bind_methods registers
// methods, properties and constants under the names scripts use, which ties those names to the
// code above.
_OS *_OS::singleton = nullptr;

// The platform object is looked up on each call and not tested for null, so it must exist before
// these methods are used.
static OS *os() {
	return OS::get_singleton();
}

// --- display and devices: a headless window is the start-up video mode, kept --------

void _OS::set_clipboard(const String &p_text) {
	os()->set_clipboard(p_text);
}

String _OS::get_clipboard() const {
	return os()->get_clipboard();
}

int _OS::get_video_driver_count() const {
	return os()->get_video_driver_count();
}

// The switch covers the two enumerators. A script can still pass another number, which falls out
// of the switch into the report below and yields an empty string.
String _OS::get_video_driver_name(VideoDriver p_driver) const {
	switch (p_driver) {
		case VIDEO_DRIVER_GLES3:
			return "GLES3";
		case VIDEO_DRIVER_GLES2:
			return "GLES2";
	}
	// ERR_EXPLAIN stores the text that the next failure macro prints, so it has to come directly
	// before ERR_FAIL_V.
	ERR_EXPLAIN("Invalid video driver index: " + itos(p_driver));
	ERR_FAIL_V(String());
}

_OS::VideoDriver _OS::get_current_video_driver() const {
	// The one driver of a headless platform sits at index 0.
	return VIDEO_DRIVER_GLES3;
}

int _OS::get_audio_driver_count() const {
	return os()->get_audio_driver_count();
}

String _OS::get_audio_driver_name(int p_driver) const {
	// Keeps a bad index from reaching the platform: with two drivers, 0 and 1 pass, while 2 and -1
	// are reported.
	ERR_FAIL_INDEX_V(p_driver, os()->get_audio_driver_count(), String());
	return os()->get_audio_driver_name(p_driver);
}

// Since open_midi_inputs and close_midi_inputs do nothing, the list is empty whether or not a
// script has opened the inputs.
PoolStringArray _OS::get_connected_midi_inputs() {
	return PoolStringArray();
}

void _OS::open_midi_inputs() {
}

void _OS::close_midi_inputs() {
}

// Goes with get_current_screen returning 0: there is one screen, so 0 is its index and a loop over
// the screens runs once.
int _OS::get_screen_count() const {
	return 1;
}

int _OS::get_current_screen() const {
	return 0;
}

// The current_screen property names this as its setter, so an assignment is accepted and has no
// effect.
void _OS::set_current_screen(int p_screen) {
}

// The index is ignored, so the bound default of -1 and a real index get the same answer; the size
// and dpi methods below do likewise.
Point2 _OS::get_screen_position(int p_screen) const {
	return Point2();
}

Size2 _OS::get_screen_size(int p_screen) const {
	return Size2();
}

int _OS::get_screen_dpi(int p_screen) const {
	return 72;
}

Point2 _OS::get_window_position() const {
	return Point2();
}

void _OS::set_window_position(const Point2 &p_position) {
	// Fractions are cut off toward zero before the platform sees them, so (10.7, -3.2) is sent as
	// (10, -3).
	os()->set_window_position(int(p_position.x), int(p_position.y));
}

Size2 _OS::get_window_size() const {
	// Read afresh from the video mode on each call, so no copy has to be kept in step here. The
	// safe area and the real window size are both derived from this method.
	OS::VideoMode vm = os()->get_video_mode();
	return Size2(real_t(vm.width), real_t(vm.height));
}

void _OS::set_window_size(const Size2 &p_size) {
}

Rect2 _OS::get_window_safe_area() const {
	return Rect2(Point2(), get_window_size());
}

Size2 _OS::get_real_window_size() const {
	return get_window_size();
}

// The request goes to the platform, but the getter reads the video mode, so a change shows up
// there if the platform updates that mode. The maximized and always-on-top pairs work in the same
// way.
void _OS::set_window_fullscreen(bool p_enabled) {
	os()->set_window_fullscreen(p_enabled);
}

bool _OS::is_window_fullscreen() const {
	return os()->get_video_mode().fullscreen;
}

void _OS::set_window_resizable(bool p_enabled) {
}

bool _OS::is_window_resizable() const {
	return os()->get_video_mode().resizable;
}

void _OS::set_window_minimized(bool p_enabled) {
}

bool _OS::is_window_minimized() const {
	return false;
}

void _OS::set_window_maximized(bool p_enabled) {
	os()->set_window_maximized(p_enabled);
}

bool _OS::is_window_maximized() const {
	return os()->get_video_mode().maximized;
}

void _OS::set_window_always_on_top(bool p_enabled) {
	os()->set_window_always_on_top(p_enabled);
}

bool _OS::is_window_always_on_top() const {
	return os()->get_video_mode().always_on_top;
}

void _OS::request_attention() {
}

void _OS::center_window() {
}

void _OS::move_window_to_foreground() {
}

void _OS::set_borderless_window(bool p_borderless) {
}

bool _OS::get_borderless_window() const {
	return os()->get_video_mode().borderless_window;
}

bool _OS::get_window_per_pixel_transparency_enabled() const {
	return os()->get_video_mode().layered;
}

void _OS::set_window_per_pixel_transparency_enabled(bool p_enabled) {
}

void _OS::set_ime_active(bool p_active) {
}

void _OS::set_ime_position(const Point2 &p_position) {
}

Point2 _OS::get_ime_selection() const {
	return Point2();
}

String _OS::get_ime_text() const {
	return String();
}

void _OS::set_screen_orientation(ScreenOrientation p_orientation) {
	// SCREEN_ORIENTATION_SENSOR has to remain the highest enumerator, because the limit is taken
	// from it; an orientation numbered above it would be refused here.
	ERR_FAIL_INDEX(int(p_orientation), int(SCREEN_ORIENTATION_SENSOR) + 1);
	// The value is cast by number, so this enum and OS::ScreenOrientation must number their
	// entries alike. get_screen_orientation relies on the same match.
	os()->set_screen_orientation(OS::ScreenOrientation(p_orientation));
}

_OS::ScreenOrientation _OS::get_screen_orientation() const {
	return ScreenOrientation(os()->get_screen_orientation());
}

void _OS::set_keep_screen_on(bool p_enabled) {
	os()->set_keep_screen_on(p_enabled);
}

bool _OS::is_keep_screen_on() const {
	return os()->is_keep_screen_on();
}

bool _OS::has_touchscreen_ui_hint() const {
	return false;
}

void _OS::set_window_title(const String &p_title) {
	os()->set_window_title(p_title);
}

void _OS::set_icon(const Variant &p_icon) {
}

bool _OS::can_draw() const {
	return os()->can_draw();
}

bool _OS::has_virtual_keyboard() const {
	return false;
}

void _OS::show_virtual_keyboard(const String &p_existing_text) {
}

void _OS::hide_virtual_keyboard() {
}

int _OS::get_virtual_keyboard_height() {
	return 0;
}

// Answers with an error instead of pretending to start, in step with native_video_is_playing,
// which returns false. A script can test the result and skip its video.
Error _OS::native_video_play(const String &p_path, float p_volume, const String &p_audio_track, const String &p_subtitle_track) {
	return ERR_UNAVAILABLE;
}

bool _OS::native_video_is_playing() {
	return false;
}

void _OS::native_video_stop() {
}

void _OS::native_video_pause() {
}

void _OS::native_video_unpause() {
}

bool _OS::is_ok_left_and_cancel_right() const {
	return false;
}

// Ignored; is_vsync_enabled reports use_vsync from the video mode, so the vsync_enabled property
// reads the same after an assignment.
void _OS::set_use_vsync(bool p_enable) {
}

bool _OS::is_vsync_enabled() const {
	return os()->get_video_mode().use_vsync;
}

// A server has no battery to report on.
_OS::PowerState _OS::get_power_state() {
	return POWERSTATE_UNKNOWN;
}

// -1 stands apart from a real reading, whereas 0 would look like a battery that has run out. The
// percentage below follows the same rule.
int _OS::get_power_seconds_left() {
	return -1;
}

int _OS::get_power_percent_left() {
	return -1;
}

void _OS::alert(const String &p_alert, const String &p_title) {
	os()->alert(p_alert, p_title);
}

// --- process and system ------------------------------------------------------------

void _OS::set_low_processor_usage_mode(bool p_enabled) {
	os()->set_low_processor_usage_mode(p_enabled);
}

bool _OS::is_in_low_processor_usage_mode() const {
	return os()->is_in_low_processor_usage_mode();
}

int _OS::get_processor_count() const {
	return os()->get_processor_count();
}

String _OS::get_executable_path() const {
	return os()->get_executable_path();
}

// p_output is taken by value, but script arrays share their storage, so clearing and filling it
// here changes the caller's array.
int _OS::execute(const String &p_path, const PoolStringArray &p_arguments, bool p_blocking, Array p_output) {
	Vector<String> args;
	{
		PoolStringArray::Read r = p_arguments.read();
		for (int i = 0; i < p_arguments.size(); i++) {
			args.push_back(r[i]);
		}
	}
	// Starts at -1, so a successful call that leaves it unset also returns -1.
	int64_t pid = -1;
	String pipe;
	// Output is collected just for a blocking call. Otherwise this method returns while the
	// program may still be writing, so no string is passed.
	Error err = os()->execute(p_path, args, p_blocking, &pid, nullptr, p_blocking ? &pipe : nullptr);
	// Afterwards the array holds exactly one string. Old contents go, and the text is added even
	// when the call failed; for a non-blocking call it is empty.
	p_output.clear();
	p_output.push_back(pipe);
	if (err != OK) {
		return -1;
	}
	return int(pid);
}

Error _OS::kill(int64_t p_pid) {
	return os()->kill(p_pid);
}

Error _OS::shell_open(const String &p_uri) {
	return os()->shell_open(p_uri);
}

int _OS::get_process_id() const {
	return os()->get_process_id();
}

String _OS::get_environment(const String &p_var) const {
	return os()->get_environment(p_var);
}

bool _OS::has_environment(const String &p_var) const {
	return os()->has_environment(p_var);
}

String _OS::get_name() const {
	return os()->get_name();
}

PoolStringArray _OS::get_cmdline_args() {
	const Vector<String> &args = os()->get_cmdline_args();
	PoolStringArray result;
	result.resize(args.size());
	PoolStringArray::Write w = result.write();
	for (int i = 0; i < args.size(); i++) {
		w[i] = args[i];
	}
	return result;
}

String _OS::get_model_name() const {
	return os()->get_model_name();
}

String _OS::get_locale() const {
	return os()->get_locale();
}

String _OS::get_latin_keyboard_variant() const {
	// The platform's variant number is the index, so the order must follow the OS numbering: 2
	// gives "AZERTY".
	static const char *const names[] = { "QWERTY", "QWERTZ", "AZERTY", "QZERTY", "DVORAK", "NEO", "COLEMAK" };
	const int variant = os()->get_latin_keyboard_variant();
	// The limit comes from the array itself, so a name added to the table is accepted without a
	// change here. A number outside 0 to 6 gives the text "ERROR" and no report.
	if (variant < 0 || variant >= int(sizeof(names) / sizeof(names[0]))) {
		return "ERROR";
	}
	return names[variant];
}

String _OS::get_unique_id() const {
	return os()->get_unique_id();
}

bool _OS::has_feature(const String &p_feature) const {
	return os()->has_feature(p_feature);
}

Error _OS::set_thread_name(const String &p_name) {
	return Thread::set_name(p_name);
}

bool _OS::can_use_threads() const {
	return true;
}

bool _OS::is_debug_build() const {
	return false; // built without the debug checks
}

bool _OS::is_stdout_verbose() const {
	return os()->is_stdout_verbose();
}

bool _OS::is_userfs_persistent() const {
	return true;
}

String _OS::get_user_data_dir() const {
	return os()->get_user_data_dir();
}

String _OS::get_system_dir(SystemDir p_dir) const {
	// Passed as a bare number, which means SystemDir has to be numbered as the platform expects.
	return os()->get_system_dir(int(p_dir));
}

void _OS::set_use_file_access_save_and_swap(bool p_enable) {
	FileAccess::set_backup_save(p_enable);
}

int _OS::get_exit_code() const {
	return os()->get_exit_code();
}

void _OS::set_exit_code(int p_code) {
	os()->set_exit_code(p_code);
}

// --- time ------------------------------------------------------------------------------

static void add_date(Dictionary &r_dict, const OS::Date &p_date) {
	// Adds to the dictionary it is given instead of making one, which lets get_datetime put date
	// and time together. Scripts look the entries up by these strings, and
	// get_unix_time_from_datetime reads year, month and day under the same names.
	r_dict["year"] = p_date.year;
	// Month and weekday are enums in OS::Date; the casts give scripts plain numbers, which they
	// can compare with the bound MONTH_ and DAY_ constants.
	r_dict["month"] = int(p_date.month);
	r_dict["day"] = p_date.day;
	r_dict["weekday"] = int(p_date.weekday);
	r_dict["dst"] = p_date.dst;
}

static void add_time(Dictionary &r_dict, const OS::Time &p_time) {
	r_dict["hour"] = p_time.hour;
	r_dict["minute"] = p_time.min;
	r_dict["second"] = p_time.sec;
}

// The result can be fed to get_unix_time_from_datetime, which skips the weekday and dst entries.
Dictionary _OS::get_datetime(bool p_utc) const {
	Dictionary dated;
	add_date(dated, os()->get_date(p_utc));
	add_time(dated, os()->get_time(p_utc));
	return dated;
}

Dictionary _OS::get_date(bool p_utc) const {
	Dictionary dated;
	add_date(dated, os()->get_date(p_utc));
	return dated;
}

Dictionary _OS::get_time(bool p_utc) const {
	Dictionary timed;
	add_time(timed, os()->get_time(p_utc));
	return timed;
}

Dictionary _OS::get_time_zone_info() const {
	OS::TimeZoneInfo info = os()->get_time_zone_info();
	Dictionary infod;
	infod["bias"] = info.bias;
	infod["name"] = info.name;
	return infod;
}

int64_t _OS::get_unix_time() const {
	return int64_t(os()->get_unix_time());
}

// Splits the count into whole days and the seconds of the day, then lets Calendar turn the days
// into a date. The result is in UTC and has no dst entry, unlike that of get_datetime.
Dictionary _OS::get_datetime_from_unix_time(int64_t p_unix_time_val) const {
	// Floor division, so the seconds of the day stay in 0..86399 before 1970 too.
	int64_t days = p_unix_time_val / Calendar::SECONDS_PER_DAY;
	int64_t secs = p_unix_time_val % Calendar::SECONDS_PER_DAY;
	// C++ division rounds toward zero, so a time before 1970 can leave a negative remainder. For
	// -1 the division gives day 0 and remainder -1; the correction makes that day -1 and second
	// 86399, which is 23:59:59 on 31 December 1969. An exact multiple such as -86400 has remainder
	// 0 and needs no correction.
	if (secs < 0) {
		secs += Calendar::SECONDS_PER_DAY;
		days--;
	}
	// Must follow the correction above, since the date and the weekday both depend on the final
	// day count.
	const Calendar::Civil date = Calendar::civil_from_days(days);

	Dictionary timed;
	// For 45296 seconds this gives hour 12, then 2096 seconds remain, which are minute 34 and
	// second 56.
	timed["hour"] = secs / 3600;
	timed["minute"] = secs % 3600 / 60;
	timed["second"] = secs % 60;
	timed["year"] = date.year;
	timed["month"] = date.month;
	timed["day"] = date.day;
	timed["weekday"] = Calendar::weekday_from_days(days);
	return timed;
}

// [leap][month - 1]
static const uint64_t MONTH_DAYS_TABLE[2][12] = {
	{ 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 },
	{ 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 },
};

// Every date within this many years of year 0 has its second count in 64 bits.
static constexpr int64_t MAX_YEAR = 100000000000LL;

// Tests for the key first, so a missing entry takes its default and a partial dictionary is
// enough: one with just a year means 1 January of that year at 00:00:00.
static int64_t read_field(const Dictionary &p_datetime, const char *p_key, int64_t p_default) {
	return p_datetime.has(p_key) ? int64_t(p_datetime[p_key]) : p_default;
}

// Takes the fields as they stand, with no time-zone shift, so local time from get_datetime gives a
// count in local time, not UTC. A field out of range gives 0, the same number as the start of
// 1970, so the error report is what tells the two apart.
int64_t _OS::get_unix_time_from_datetime(const Dictionary &p_datetime) const {
	// Unsigned, so that negative fields fail the range checks too.
	const uint64_t second = uint64_t(read_field(p_datetime, "second", 0));
	// As an example, -1 turns into 18446744073709551615 here and is caught by the "> 59" test
	// further down.
	const uint64_t minute = uint64_t(read_field(p_datetime, "minute", 0));
	const uint64_t hour = uint64_t(read_field(p_datetime, "hour", 0));
	// Day and month default to 1, as 0 would fail the checks below.
	const uint64_t day = uint64_t(read_field(p_datetime, "day", 1));
	const uint64_t month = uint64_t(read_field(p_datetime, "month", 1));
	// Signed, unlike the other fields, because years before 0 are allowed.
	const int64_t year = read_field(p_datetime, "year", 0);

	ERR_FAIL_COND_V(second > 59, 0);
	ERR_FAIL_COND_V(minute > 59, 0);
	ERR_FAIL_COND_V(hour > 23, 0);
	// Has to come before the day check, which uses month - 1 as a table index; month 0 would wrap
	// round to a huge one.
	ERR_FAIL_COND_V(month > 12 || month == 0, 0);
	// The leap-year test yields 0 or 1 and picks the table row. 2024 divides by 4 but not by 100,
	// so it is a leap year; 1900 divides by 100 but not by 400, so 29 February is refused; 2000
	// divides by 400, so it is accepted. The remainder tests against zero hold for negative years
	// too.
	ERR_FAIL_COND_V(day > MONTH_DAYS_TABLE[(!((year) % 4) && (((year) % 100) || !((year) % 400)))][month - 1] || day == 0, 0);
	// Must stay ahead of the multiplication below. At the limit there are about 3.65e13 days, or
	// roughly 3.2e18 seconds, which is under the signed 64-bit maximum of about 9.2e18.
	ERR_FAIL_COND_V(year < -MAX_YEAR || year > MAX_YEAR, 0);

	const int64_t days = Calendar::days_from_civil(year, int(month), int(day));
	// 2 January 1970 at 01:00 is day 1, so the result is 86400 + 3600 = 90000.
	return days * Calendar::SECONDS_PER_DAY + int64_t(hour * 3600 + minute * 60 + second);
}

int64_t _OS::get_system_time_secs() const {
	return int64_t(os()->get_system_time_secs());
}

int64_t _OS::get_system_time_msecs() const {
	return int64_t(os()->get_system_time_msecs());
}

void _OS::delay_usec(uint32_t p_usec) const {
	os()->delay_usec(p_usec);
}

void _OS::delay_msec(uint32_t p_msec) const {
	// In steps the microsecond sleep can hold.
	uint64_t left = uint64_t(p_msec) * 1000;
	// The total is held in 64 bits, because in 32 bits it would wrap from 4294968 milliseconds on.
	// A wait of 2500000 ms is 2500000000 microseconds and is slept as two steps of 1000000000 and
	// one of 500000000. A wait of 0 makes no sleep call.
	while (left) {
		const uint32_t step = left > 1000000000u ? 1000000000u : uint32_t(left);
		os()->delay_usec(step);
		left -= step;
	}
}

int64_t _OS::get_ticks_msec() const {
	return int64_t(os()->get_ticks_msec());
}

int64_t _OS::get_ticks_usec() const {
	return int64_t(os()->get_ticks_usec());
}

int64_t _OS::get_splash_tick_msec() const {
	return int64_t(os()->get_splash_tick_msec());
}

// --- keys ------------------------------------------------------------------------------

String _OS::get_scancode_string(uint32_t p_code) const {
	return Keyboard::keycode_get_string(p_code);
}

bool _OS::is_scancode_unicode(uint32_t p_unicode) const {
	return Keyboard::keycode_has_unicode(p_unicode);
}

int _OS::find_scancode_from_string(const String &p_code) const {
	return int(Keyboard::find_keycode(p_code));
}

// --- memory and diagnostics ----------------------------------------------------------

int64_t _OS::get_static_memory_usage() const {
	return int64_t(Memory::get_mem_usage());
}

int64_t _OS::get_static_memory_peak_usage() const {
	return int64_t(Memory::get_mem_max_usage());
}

int64_t _OS::get_dynamic_memory_usage() const {
	// Every block, pool arrays' included, comes from the one counted allocator
	// and is reported as static memory.
	return 0;
}

// One line per cached resource: its class, path and reference count.
static Vector<String> describe_resources() {
	// The references in this list keep the resources alive while their lines are built, and they
	// are dropped when the function returns.
	List<Ref<Resource>> cached;
	ResourceCache::get_cached_resources(&cached);
	Vector<String> lines;
	for (const Ref<Resource> &res : cached) {
		// The list holds one reference of its own.
		lines.push_back(res->get_class() + " " + res->get_path() + " refs: " + itos(res->reference_get_count() - 1));
	}
	return lines;
}

// Shared by the dump methods and print_all_resources. If the file cannot be opened, the failure is
// reported and the lines are dropped; the caller is not told. FileAccessRef closes the file when
// it goes out of scope.
static void write_lines(const String &p_file, const Vector<String> &p_lines) {
	Error err = OK;
	FileAccessRef f = FileAccess::open(p_file, FileAccess::WRITE, &err);
	ERR_FAIL_COND(!f);
	for (int i = 0; i < p_lines.size(); i++) {
		f->store_line(p_lines[i]);
	}
}

void _OS::dump_memory_to_file(const String &p_file) {
	Vector<String> lines;
	// The figures are read one after another while the list grows, so the later ones include the
	// strings made for the earlier lines.
	lines.push_back("static: " + itos(int64_t(Memory::get_mem_usage())));
	lines.push_back("peak: " + itos(int64_t(Memory::get_mem_max_usage())));
	lines.push_back("allocations: " + itos(int64_t(Memory::get_alloc_count())));
	write_lines(p_file, lines);
}

void _OS::dump_resources_to_file(const String &p_file) {
	write_lines(p_file, describe_resources());
}

void _OS::print_resources_in_use(bool p_short) {
	Vector<String> lines = describe_resources();
	// The short form skips the lines and prints just the total.
	if (!p_short) {
		for (int i = 0; i < lines.size(); i++) {
			print_line(lines[i]);
		}
	}
	print_line("Resources in use: " + itos(lines.size()));
}

void _OS::print_all_resources(const String &p_to_file) {
	Vector<String> lines = describe_resources();
	// With a path, the lines go to the file and nothing is printed. Without one they go to the
	// log, with no total at the end, unlike print_resources_in_use.
	if (!p_to_file.empty()) {
		write_lines(p_to_file, lines);
		return;
	}
	for (int i = 0; i < lines.size(); i++) {
		print_line(lines[i]);
	}
}

// This runtime has no textures to list.
void _OS::print_all_textures_by_size() {
}

void _OS::print_resources_by_type(const PoolStringArray &p_types) {
}

// --- registration ----------------------------------------------------------------------

void _OS::_bind_methods() {
	// The strings are the method and argument names that scripts see, so renaming a C++ method
	// does not change them, while changing a method string here breaks the scripts that call it.
	ClassDB::bind_method(D_METHOD("set_clipboard", "clipboard"), &_OS::set_clipboard);
	ClassDB::bind_method(D_METHOD("get_clipboard"), &_OS::get_clipboard);
	ClassDB::bind_method(D_METHOD("get_video_driver_count"), &_OS::get_video_driver_count);
	ClassDB::bind_method(D_METHOD("get_video_driver_name", "driver"), &_OS::get_video_driver_name);
	ClassDB::bind_method(D_METHOD("get_current_video_driver"), &_OS::get_current_video_driver);
	ClassDB::bind_method(D_METHOD("get_audio_driver_count"), &_OS::get_audio_driver_count);
	ClassDB::bind_method(D_METHOD("get_audio_driver_name", "driver"), &_OS::get_audio_driver_name);
	ClassDB::bind_method(D_METHOD("get_connected_midi_inputs"), &_OS::get_connected_midi_inputs);
	ClassDB::bind_method(D_METHOD("open_midi_inputs"), &_OS::open_midi_inputs);
	ClassDB::bind_method(D_METHOD("close_midi_inputs"), &_OS::close_midi_inputs);

	ClassDB::bind_method(D_METHOD("get_screen_count"), &_OS::get_screen_count);
	ClassDB::bind_method(D_METHOD("get_current_screen"), &_OS::get_current_screen);
	ClassDB::bind_method(D_METHOD("set_current_screen", "screen"), &_OS::set_current_screen);
	ClassDB::bind_method(D_METHOD("get_screen_position", "screen"), &_OS::get_screen_position, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("get_screen_size", "screen"), &_OS::get_screen_size, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("get_screen_dpi", "screen"), &_OS::get_screen_dpi, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("get_window_position"), &_OS::get_window_position);
	ClassDB::bind_method(D_METHOD("set_window_position", "position"), &_OS::set_window_position);
	ClassDB::bind_method(D_METHOD("get_window_size"), &_OS::get_window_size);
	ClassDB::bind_method(D_METHOD("set_window_size", "size"), &_OS::set_window_size);
	ClassDB::bind_method(D_METHOD("get_window_safe_area"), &_OS::get_window_safe_area);
	ClassDB::bind_method(D_METHOD("set_window_fullscreen", "enabled"), &_OS::set_window_fullscreen);
	ClassDB::bind_method(D_METHOD("is_window_fullscreen"), &_OS::is_window_fullscreen);
	ClassDB::bind_method(D_METHOD("set_window_resizable", "enabled"), &_OS::set_window_resizable);
	ClassDB::bind_method(D_METHOD("is_window_resizable"), &_OS::is_window_resizable);
	ClassDB::bind_method(D_METHOD("set_window_minimized", "enabled"), &_OS::set_window_minimized);
	ClassDB::bind_method(D_METHOD("is_window_minimized"), &_OS::is_window_minimized);
	ClassDB::bind_method(D_METHOD("set_window_maximized", "enabled"), &_OS::set_window_maximized);
	ClassDB::bind_method(D_METHOD("is_window_maximized"), &_OS::is_window_maximized);
	ClassDB::bind_method(D_METHOD("set_window_always_on_top", "enabled"), &_OS::set_window_always_on_top);
	ClassDB::bind_method(D_METHOD("is_window_always_on_top"), &_OS::is_window_always_on_top);
	ClassDB::bind_method(D_METHOD("request_attention"), &_OS::request_attention);
	ClassDB::bind_method(D_METHOD("get_real_window_size"), &_OS::get_real_window_size);
	ClassDB::bind_method(D_METHOD("center_window"), &_OS::center_window);
	ClassDB::bind_method(D_METHOD("move_window_to_foreground"), &_OS::move_window_to_foreground);
	ClassDB::bind_method(D_METHOD("set_borderless_window", "borderless"), &_OS::set_borderless_window);
	ClassDB::bind_method(D_METHOD("get_borderless_window"), &_OS::get_borderless_window);
	ClassDB::bind_method(D_METHOD("get_window_per_pixel_transparency_enabled"), &_OS::get_window_per_pixel_transparency_enabled);
	ClassDB::bind_method(D_METHOD("set_window_per_pixel_transparency_enabled", "enabled"), &_OS::set_window_per_pixel_transparency_enabled);
	ClassDB::bind_method(D_METHOD("set_ime_active", "active"), &_OS::set_ime_active);
	ClassDB::bind_method(D_METHOD("set_ime_position", "position"), &_OS::set_ime_position);
	ClassDB::bind_method(D_METHOD("get_ime_selection"), &_OS::get_ime_selection);
	ClassDB::bind_method(D_METHOD("get_ime_text"), &_OS::get_ime_text);
	ClassDB::bind_method(D_METHOD("set_screen_orientation", "orientation"), &_OS::set_screen_orientation);
	ClassDB::bind_method(D_METHOD("get_screen_orientation"), &_OS::get_screen_orientation);
	ClassDB::bind_method(D_METHOD("set_keep_screen_on", "enabled"), &_OS::set_keep_screen_on);
	ClassDB::bind_method(D_METHOD("is_keep_screen_on"), &_OS::is_keep_screen_on);
	ClassDB::bind_method(D_METHOD("has_touchscreen_ui_hint"), &_OS::has_touchscreen_ui_hint);
	ClassDB::bind_method(D_METHOD("set_window_title", "title"), &_OS::set_window_title);
	ClassDB::bind_method(D_METHOD("set_icon", "icon"), &_OS::set_icon);
	ClassDB::bind_method(D_METHOD("can_draw"), &_OS::can_draw);
	ClassDB::bind_method(D_METHOD("has_virtual_keyboard"), &_OS::has_virtual_keyboard);
	ClassDB::bind_method(D_METHOD("show_virtual_keyboard", "text"), &_OS::show_virtual_keyboard, DEFVAL(String()));
	ClassDB::bind_method(D_METHOD("hide_virtual_keyboard"), &_OS::hide_virtual_keyboard);
	ClassDB::bind_method(D_METHOD("get_virtual_keyboard_height"), &_OS::get_virtual_keyboard_height);
	ClassDB::bind_method(D_METHOD("native_video_play", "path", "volume", "audio_track", "subtitle_track"), &_OS::native_video_play);
	ClassDB::bind_method(D_METHOD("native_video_is_playing"), &_OS::native_video_is_playing);
	ClassDB::bind_method(D_METHOD("native_video_stop"), &_OS::native_video_stop);
	ClassDB::bind_method(D_METHOD("native_video_pause"), &_OS::native_video_pause);
	ClassDB::bind_method(D_METHOD("native_video_unpause"), &_OS::native_video_unpause);
	ClassDB::bind_method(D_METHOD("is_ok_left_and_cancel_right"), &_OS::is_ok_left_and_cancel_right);
	ClassDB::bind_method(D_METHOD("set_use_vsync", "enable"), &_OS::set_use_vsync);
	ClassDB::bind_method(D_METHOD("is_vsync_enabled"), &_OS::is_vsync_enabled);
	ClassDB::bind_method(D_METHOD("get_power_state"), &_OS::get_power_state);
	ClassDB::bind_method(D_METHOD("get_power_seconds_left"), &_OS::get_power_seconds_left);
	ClassDB::bind_method(D_METHOD("get_power_percent_left"), &_OS::get_power_percent_left);
	ClassDB::bind_method(D_METHOD("alert", "text", "title"), &_OS::alert, DEFVAL(String("Alert!")));

	ClassDB::bind_method(D_METHOD("set_low_processor_usage_mode", "enable"), &_OS::set_low_processor_usage_mode);
	ClassDB::bind_method(D_METHOD("is_in_low_processor_usage_mode"), &_OS::is_in_low_processor_usage_mode);
	ClassDB::bind_method(D_METHOD("get_processor_count"), &_OS::get_processor_count);
	ClassDB::bind_method(D_METHOD("get_executable_path"), &_OS::get_executable_path);
	// The one default belongs to the last argument, so a script may leave out output but has to
	// say whether the call blocks.
	ClassDB::bind_method(D_METHOD("execute", "path", "arguments", "blocking", "output"), &_OS::execute, DEFVAL(Array()));
	ClassDB::bind_method(D_METHOD("kill", "pid"), &_OS::kill);
	ClassDB::bind_method(D_METHOD("shell_open", "uri"), &_OS::shell_open);
	ClassDB::bind_method(D_METHOD("get_process_id"), &_OS::get_process_id);
	ClassDB::bind_method(D_METHOD("get_environment", "name"), &_OS::get_environment);
	ClassDB::bind_method(D_METHOD("has_environment", "name"), &_OS::has_environment);
	ClassDB::bind_method(D_METHOD("get_name"), &_OS::get_name);
	ClassDB::bind_method(D_METHOD("get_cmdline_args"), &_OS::get_cmdline_args);
	ClassDB::bind_method(D_METHOD("get_model_name"), &_OS::get_model_name);
	ClassDB::bind_method(D_METHOD("get_locale"), &_OS::get_locale);
	ClassDB::bind_method(D_METHOD("get_latin_keyboard_variant"), &_OS::get_latin_keyboard_variant);
	ClassDB::bind_method(D_METHOD("get_unique_id"), &_OS::get_unique_id);
	ClassDB::bind_method(D_METHOD("has_feature", "tag"), &_OS::has_feature);
	ClassDB::bind_method(D_METHOD("set_thread_name", "name"), &_OS::set_thread_name);
	ClassDB::bind_method(D_METHOD("can_use_threads"), &_OS::can_use_threads);
	ClassDB::bind_method(D_METHOD("is_debug_build"), &_OS::is_debug_build);
	ClassDB::bind_method(D_METHOD("is_stdout_verbose"), &_OS::is_stdout_verbose);
	ClassDB::bind_method(D_METHOD("is_userfs_persistent"), &_OS::is_userfs_persistent);
	ClassDB::bind_method(D_METHOD("get_user_data_dir"), &_OS::get_user_data_dir);
	ClassDB::bind_method(D_METHOD("get_system_dir", "dir"), &_OS::get_system_dir);
	ClassDB::bind_method(D_METHOD("set_use_file_access_save_and_swap", "enabled"), &_OS::set_use_file_access_save_and_swap);
	ClassDB::bind_method(D_METHOD("get_exit_code"), &_OS::get_exit_code);
	ClassDB::bind_method(D_METHOD("set_exit_code", "code"), &_OS::set_exit_code);

	ClassDB::bind_method(D_METHOD("get_datetime", "utc"), &_OS::get_datetime, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_date", "utc"), &_OS::get_date, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_time", "utc"), &_OS::get_time, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_time_zone_info"), &_OS::get_time_zone_info);
	ClassDB::bind_method(D_METHOD("get_unix_time"), &_OS::get_unix_time);
	ClassDB::bind_method(D_METHOD("get_datetime_from_unix_time", "seconds"), &_OS::get_datetime_from_unix_time);
	ClassDB::bind_method(D_METHOD("get_unix_time_from_datetime", "datetime"), &_OS::get_unix_time_from_datetime);
	ClassDB::bind_method(D_METHOD("get_system_time_secs"), &_OS::get_system_time_secs);
	ClassDB::bind_method(D_METHOD("get_system_time_msecs"), &_OS::get_system_time_msecs);
	ClassDB::bind_method(D_METHOD("delay_usec", "usec"), &_OS::delay_usec);
	ClassDB::bind_method(D_METHOD("delay_msec", "msec"), &_OS::delay_msec);
	ClassDB::bind_method(D_METHOD("get_ticks_msec"), &_OS::get_ticks_msec);
	ClassDB::bind_method(D_METHOD("get_ticks_usec"), &_OS::get_ticks_usec);
	ClassDB::bind_method(D_METHOD("get_splash_tick_msec"), &_OS::get_splash_tick_msec);

	ClassDB::bind_method(D_METHOD("get_scancode_string", "code"), &_OS::get_scancode_string);
	ClassDB::bind_method(D_METHOD("is_scancode_unicode", "code"), &_OS::is_scancode_unicode);
	ClassDB::bind_method(D_METHOD("find_scancode_from_string", "name"), &_OS::find_scancode_from_string);

	ClassDB::bind_method(D_METHOD("get_static_memory_usage"), &_OS::get_static_memory_usage);
	ClassDB::bind_method(D_METHOD("get_static_memory_peak_usage"), &_OS::get_static_memory_peak_usage);
	ClassDB::bind_method(D_METHOD("get_dynamic_memory_usage"), &_OS::get_dynamic_memory_usage);
	ClassDB::bind_method(D_METHOD("dump_memory_to_file", "file"), &_OS::dump_memory_to_file);
	ClassDB::bind_method(D_METHOD("dump_resources_to_file", "file"), &_OS::dump_resources_to_file);
	ClassDB::bind_method(D_METHOD("print_resources_in_use", "short"), &_OS::print_resources_in_use, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("print_all_resources", "to_file"), &_OS::print_all_resources, DEFVAL(String()));
	ClassDB::bind_method(D_METHOD("print_all_textures_by_size"), &_OS::print_all_textures_by_size);
	ClassDB::bind_method(D_METHOD("print_resources_by_type", "types"), &_OS::print_resources_by_type);

	// A property finds its setter and getter by the strings given here, which must match names
	// bound above. Where the setter is a no-op, as for current_screen, writing the property
	// changes nothing.
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "clipboard"), "set_clipboard", "get_clipboard");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "current_screen"), "set_current_screen", "get_current_screen");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "exit_code"), "set_exit_code", "get_exit_code");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "vsync_enabled"), "set_use_vsync", "is_vsync_enabled");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "low_processor_usage_mode"), "set_low_processor_usage_mode", "is_in_low_processor_usage_mode");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "keep_screen_on"), "set_keep_screen_on", "is_keep_screen_on");
	// The editor hint lists the names in order of their values, starting at 0, so a change to the
	// ScreenOrientation numbering has to be made in this text too.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "screen_orientation", PROPERTY_HINT_ENUM,
						 "Landscape,Portrait,Reverse Landscape,Reverse Portrait,Sensor Landscape,Sensor Portrait,Sensor"),
			"set_screen_orientation", "get_screen_orientation");
	// The properties that follow are shown under one heading because their names start with
	// "window_"; one without that prefix would fall outside the group.
	ADD_GROUP("Window", "window_");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "window_borderless"), "set_borderless_window", "get_borderless_window");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "window_per_pixel_transparency_enabled"), "set_window_per_pixel_transparency_enabled",
			"get_window_per_pixel_transparency_enabled");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "window_fullscreen"), "set_window_fullscreen", "is_window_fullscreen");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "window_maximized"), "set_window_maximized", "is_window_maximized");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "window_minimized"), "set_window_minimized", "is_window_minimized");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "window_resizable"), "set_window_resizable", "is_window_resizable");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "window_position"), "set_window_position", "get_window_position");
	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "window_size"), "set_window_size", "get_window_size");

	// The numbers come from the enumerators, not from the order of these lines: VIDEO_DRIVER_GLES3
	// is index 0 although it is bound second.
	BIND_ENUM_CONSTANT(VIDEO_DRIVER_GLES2);
	BIND_ENUM_CONSTANT(VIDEO_DRIVER_GLES3);

	// These and the month constants let scripts compare the weekday and month entries of the date
	// dictionaries by name.
	BIND_ENUM_CONSTANT(DAY_SUNDAY);
	BIND_ENUM_CONSTANT(DAY_MONDAY);
	BIND_ENUM_CONSTANT(DAY_TUESDAY);
	BIND_ENUM_CONSTANT(DAY_WEDNESDAY);
	BIND_ENUM_CONSTANT(DAY_THURSDAY);
	BIND_ENUM_CONSTANT(DAY_FRIDAY);
	BIND_ENUM_CONSTANT(DAY_SATURDAY);

	BIND_ENUM_CONSTANT(MONTH_JANUARY);
	BIND_ENUM_CONSTANT(MONTH_FEBRUARY);
	BIND_ENUM_CONSTANT(MONTH_MARCH);
	BIND_ENUM_CONSTANT(MONTH_APRIL);
	BIND_ENUM_CONSTANT(MONTH_MAY);
	BIND_ENUM_CONSTANT(MONTH_JUNE);
	BIND_ENUM_CONSTANT(MONTH_JULY);
	BIND_ENUM_CONSTANT(MONTH_AUGUST);
	BIND_ENUM_CONSTANT(MONTH_SEPTEMBER);
	BIND_ENUM_CONSTANT(MONTH_OCTOBER);
	BIND_ENUM_CONSTANT(MONTH_NOVEMBER);
	BIND_ENUM_CONSTANT(MONTH_DECEMBER);

	BIND_ENUM_CONSTANT(SCREEN_ORIENTATION_LANDSCAPE);
	BIND_ENUM_CONSTANT(SCREEN_ORIENTATION_PORTRAIT);
	BIND_ENUM_CONSTANT(SCREEN_ORIENTATION_REVERSE_LANDSCAPE);
	BIND_ENUM_CONSTANT(SCREEN_ORIENTATION_REVERSE_PORTRAIT);
	BIND_ENUM_CONSTANT(SCREEN_ORIENTATION_SENSOR_LANDSCAPE);
	BIND_ENUM_CONSTANT(SCREEN_ORIENTATION_SENSOR_PORTRAIT);
	BIND_ENUM_CONSTANT(SCREEN_ORIENTATION_SENSOR);

	BIND_ENUM_CONSTANT(SYSTEM_DIR_DESKTOP);
	BIND_ENUM_CONSTANT(SYSTEM_DIR_DCIM);
	BIND_ENUM_CONSTANT(SYSTEM_DIR_DOCUMENTS);
	BIND_ENUM_CONSTANT(SYSTEM_DIR_DOWNLOADS);
	BIND_ENUM_CONSTANT(SYSTEM_DIR_MOVIES);
	BIND_ENUM_CONSTANT(SYSTEM_DIR_MUSIC);
	BIND_ENUM_CONSTANT(SYSTEM_DIR_PICTURES);
	BIND_ENUM_CONSTANT(SYSTEM_DIR_RINGTONES);

	// Bound in full so that scripts can name them, although get_power_state returns just
	// POWERSTATE_UNKNOWN.
	BIND_ENUM_CONSTANT(POWERSTATE_UNKNOWN);
	BIND_ENUM_CONSTANT(POWERSTATE_ON_BATTERY);
	BIND_ENUM_CONSTANT(POWERSTATE_NO_BATTERY);
	BIND_ENUM_CONSTANT(POWERSTATE_CHARGING);
	BIND_ENUM_CONSTANT(POWERSTATE_CHARGED);
}

_OS::_OS() {
	singleton = this;
}

_OS::~_OS() {
	// A second object replaces the pointer when it is constructed; this test keeps the first one's
	// destruction from clearing it.
	if (singleton == this) {
		singleton = nullptr;
	}
}
