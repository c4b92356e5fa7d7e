// MainLoop base: every callback goes to the attached script, if any.
#include "core/os/main_loop.h"

#include "core/class_db.h"

// Exposes the loop's callbacks and notification constants to scripts, and forwards each callback
// to the attached script. init() comes first because it may attach that script, and finish()
// detaches it, after which the callbacks do nothing. Without a script, iteration() and idle()
// return false.
void MainLoop::_bind_methods() {
	ClassDB::bind_method(D_METHOD("input_text", "text"), &MainLoop::input_text);
	ClassDB::bind_method(D_METHOD("init"), &MainLoop::init);
	ClassDB::bind_method(D_METHOD("iteration", "delta"), &MainLoop::iteration);
	ClassDB::bind_method(D_METHOD("idle", "delta"), &MainLoop::idle);
	ClassDB::bind_method(D_METHOD("finish"), &MainLoop::finish);

#define ZAVEL_ML_BIND(m_name, m_value) BIND_CONSTANT(m_name);
	ZAVEL_MAIN_LOOP_NOTIFICATIONS(ZAVEL_ML_BIND)
#undef ZAVEL_ML_BIND
}

void MainLoop::input_text(const String &p_text) {
	if (get_script_instance()) {
		get_script_instance()->call("_input_text", p_text);
	}
}

void MainLoop::init() {
	// Attached before the instance check below, so that a script supplied this way also receives
	// its _initialize call.
	if (init_script.is_valid()) {
		set_script(init_script.get_ref_ptr());
	}
	if (get_script_instance()) {
		get_script_instance()->call("_initialize");
	}
}

bool MainLoop::iteration(float p_time) {
	if (get_script_instance()) {
		return get_script_instance()->call("_iteration", p_time);
	}
	return false;
}

bool MainLoop::idle(float p_time) {
	if (get_script_instance()) {
		return get_script_instance()->call("_idle", p_time);
	}
	return false;
}

void MainLoop::finish() {
	if (get_script_instance()) {
		// Must run before the detach, which takes away the instance being called.
		get_script_instance()->call("_finalize");
		set_script(RefPtr()); // Detached here, while the languages still exist.
	}
}

void MainLoop::drop_files(const Vector<String> &p_files, int p_from_screen) {
	if (get_script_instance()) {
		get_script_instance()->call("_drop_files", p_files, p_from_screen);
	}
}

MainLoop::MainLoop() {
}

MainLoop::~MainLoop() {
}
