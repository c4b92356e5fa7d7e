// _Engine: forwarding to Engine and the OS's main loop, and the version dictionary.
#include "core/bind/core_bind_engine.h"

#include "core/bind/engine_credits.h"
#include "core/class_db.h"
#include "core/engine.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"

// Passes script calls on to the real Engine, to the OS for the main loop and to EngineCredits for
// the credit and licence texts. The rates, counters and flags live in Engine, so a getter reports
// what Engine holds now and nothing needs syncing here. The one piece of state is this pointer,
// set by the constructor and cleared by the destructor, so get_singleton() returns null outside an
// instance's lifetime. Only the version dictionary is put together here, from build constants.
_Engine *_Engine::singleton = nullptr;

// Looked up on each call rather than cached. The result is used without a null test, so Engine
// must exist before a forwarding method runs.
static Engine *engine() {
	return Engine::get_singleton();
}

void _Engine::set_iterations_per_second(int p_ips) {
	engine()->set_iterations_per_second(p_ips);
}

int _Engine::get_iterations_per_second() const {
	return engine()->get_iterations_per_second();
}

void _Engine::set_physics_jitter_fix(float p_threshold) {
	engine()->set_physics_jitter_fix(p_threshold);
}

float _Engine::get_physics_jitter_fix() const {
	return engine()->get_physics_jitter_fix();
}

void _Engine::set_target_fps(int p_fps) {
	engine()->set_target_fps(p_fps);
}

int _Engine::get_target_fps() const {
	return int(engine()->get_target_fps());
}

void _Engine::set_time_scale(float p_scale) {
	engine()->set_time_scale(p_scale);
}

float _Engine::get_time_scale() {
	return engine()->get_time_scale();
}

// Converted to a signed 64-bit value, the integer type a Variant holds.
int64_t _Engine::get_frames_drawn() {
	return int64_t(engine()->get_frames_drawn());
}

float _Engine::get_frames_per_second() const {
	return engine()->get_frames_per_second();
}

MainLoop *_Engine::get_main_loop() const {
	return OS::get_singleton()->get_main_loop();
}

Dictionary _Engine::get_version_info() const {
	using namespace EngineCredits;
	Dictionary dict;
	dict["major"] = VERSION_MAJOR;
	dict["minor"] = VERSION_MINOR;
	dict["patch"] = VERSION_PATCH;
	// Packs one byte per part so that versions compare as plain integers: 3.5.2 gives 3 * 65536 +
	// 5 * 256 + 2 = 197890, or 0x030502. The order holds while minor and patch stay below 256.
	dict["hex"] = VERSION_MAJOR * 65536 + VERSION_MINOR * 256 + VERSION_PATCH;
	dict["status"] = String(VERSION_STATUS);
	dict["build"] = String(VERSION_BUILD);
	dict["year"] = VERSION_YEAR;
	String hash = VERSION_HASH;
	// The key is present even when the build has no hash, so scripts can read it without checking.
	dict["hash"] = hash.empty() ? String("unknown") : hash;

	String stringver = itos(VERSION_MAJOR) + "." + itos(VERSION_MINOR);
	// A zero patch is left out of the text, though "patch" and "hex" still carry it. With status S
	// and build B, 3.5.0 reads "3.5-S (B)" and 3.5.2 reads "3.5.2-S (B)".
	if (VERSION_PATCH != 0) {
		stringver += "." + itos(VERSION_PATCH);
	}
	// Starting from a String makes each + that follows join text, even where an operand is a plain
	// C string.
	stringver += String("-") + VERSION_STATUS + " (" + VERSION_BUILD + ")";
	dict["string"] = stringver;
	return dict;
}

Dictionary _Engine::get_author_info() const {
	return EngineCredits::get_author_info();
}

Array _Engine::get_copyright_info() const {
	return EngineCredits::get_copyright_info();
}

Dictionary _Engine::get_donor_info() const {
	return EngineCredits::get_donor_info();
}

Dictionary _Engine::get_license_info() const {
	return EngineCredits::get_license_info();
}

String _Engine::get_license_text() const {
	return EngineCredits::get_license_text();
}

bool _Engine::is_in_physics_frame() const {
	return engine()->is_in_physics_frame();
}

bool _Engine::has_singleton(const String &p_name) const {
	return engine()->has_singleton(p_name);
}

// Looks up a singleton registered with Engine under a name. It can't be called get_singleton() in
// C++ without confusion with the static accessor of this class.
Object *_Engine::get_singleton_object(const String &p_name) const {
	return engine()->get_singleton_object(p_name);
}

void _Engine::set_editor_hint(bool p_enabled) {
	engine()->set_editor_hint(p_enabled);
}

bool _Engine::is_editor_hint() const {
	return engine()->is_editor_hint();
}

void _Engine::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_iterations_per_second", "iterations_per_second"), &_Engine::set_iterations_per_second);
	ClassDB::bind_method(D_METHOD("get_iterations_per_second"), &_Engine::get_iterations_per_second);
	ClassDB::bind_method(D_METHOD("set_physics_jitter_fix", "physics_jitter_fix"), &_Engine::set_physics_jitter_fix);
	ClassDB::bind_method(D_METHOD("get_physics_jitter_fix"), &_Engine::get_physics_jitter_fix);
	ClassDB::bind_method(D_METHOD("set_target_fps", "target_fps"), &_Engine::set_target_fps);
	ClassDB::bind_method(D_METHOD("get_target_fps"), &_Engine::get_target_fps);
	ClassDB::bind_method(D_METHOD("set_time_scale", "time_scale"), &_Engine::set_time_scale);
	ClassDB::bind_method(D_METHOD("get_time_scale"), &_Engine::get_time_scale);
	ClassDB::bind_method(D_METHOD("get_frames_drawn"), &_Engine::get_frames_drawn);
	ClassDB::bind_method(D_METHOD("get_frames_per_second"), &_Engine::get_frames_per_second);
	ClassDB::bind_method(D_METHOD("get_main_loop"), &_Engine::get_main_loop);
	ClassDB::bind_method(D_METHOD("get_version_info"), &_Engine::get_version_info);
	ClassDB::bind_method(D_METHOD("get_author_info"), &_Engine::get_author_info);
	ClassDB::bind_method(D_METHOD("get_copyright_info"), &_Engine::get_copyright_info);
	ClassDB::bind_method(D_METHOD("get_donor_info"), &_Engine::get_donor_info);
	ClassDB::bind_method(D_METHOD("get_license_info"), &_Engine::get_license_info);
	ClassDB::bind_method(D_METHOD("get_license_text"), &_Engine::get_license_text);
	ClassDB::bind_method(D_METHOD("is_in_physics_frame"), &_Engine::is_in_physics_frame);
	ClassDB::bind_method(D_METHOD("has_singleton", "name"), &_Engine::has_singleton);
	// Scripts know this as "get_singleton", unlike the C++ name. The string is what scripts call,
	// so changing it breaks them.
	ClassDB::bind_method(D_METHOD("get_singleton", "name"), &_Engine::get_singleton_object);
	ClassDB::bind_method(D_METHOD("set_editor_hint", "enabled"), &_Engine::set_editor_hint);
	ClassDB::bind_method(D_METHOD("is_editor_hint"), &_Engine::is_editor_hint);

	// Properties name their setter and getter by string, so both must have been bound above under
	// exactly these names.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "editor_hint"), "set_editor_hint", "is_editor_hint");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "iterations_per_second"), "set_iterations_per_second", "get_iterations_per_second");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "target_fps"), "set_target_fps", "get_target_fps");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "time_scale"), "set_time_scale", "get_time_scale");
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "physics_jitter_fix"), "set_physics_jitter_fix", "get_physics_jitter_fix");
}

// The newest instance takes over the pointer.
_Engine::_Engine() {
	singleton = this;
}

_Engine::~_Engine() {
	// Clears the pointer only if it still refers to this instance. If B was built after A,
	// destroying A leaves B reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
}
