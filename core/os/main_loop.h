// MainLoop: what the frame driver calls every frame. The scene tree is the usual
// one; a script can supply another, and the base class forwards every callback
// to the attached script.
#pragma once

#include "core/object.h"
#include "core/script_language.h"

#define ZAVEL_MAIN_LOOP_NOTIFICATIONS(X)    \
	X(NOTIFICATION_WM_MOUSE_ENTER, 2)       \
	X(NOTIFICATION_WM_MOUSE_EXIT, 3)        \
	X(NOTIFICATION_WM_FOCUS_IN, 4)          \
	X(NOTIFICATION_WM_FOCUS_OUT, 5)         \
	X(NOTIFICATION_WM_QUIT_REQUEST, 6)      \
	X(NOTIFICATION_WM_GO_BACK_REQUEST, 7)   \
	X(NOTIFICATION_WM_UNFOCUS_REQUEST, 8)   \
	X(NOTIFICATION_OS_MEMORY_WARNING, 9)    \
	X(NOTIFICATION_TRANSLATION_CHANGED, 90) \
	X(NOTIFICATION_WM_ABOUT, 91)            \
	X(NOTIFICATION_CRASH, 92)               \
	X(NOTIFICATION_OS_IME_UPDATE, 93)

class MainLoop : public Object {
	ZCLASS(MainLoop, Object);

	// Attached by init(), so a main loop made from a script runs that script.
	Ref<Script> init_script;

protected:
	static void _bind_methods();

public:
	enum {
#define ZAVEL_ML_NOTIFICATION(m_name, m_value) m_name = m_value,
		ZAVEL_MAIN_LOOP_NOTIFICATIONS(ZAVEL_ML_NOTIFICATION)
#undef ZAVEL_ML_NOTIFICATION
	};

	virtual void input_text(const String &p_text);
	virtual void init();
	// One physics step; true asks the frame driver to stop.
	virtual bool iteration(float p_time);
	// The once-per-frame step; true asks to stop.
	virtual bool idle(float p_time);
	virtual void finish();
	virtual void drop_files(const Vector<String> &p_files, int p_from_screen = 0);

	void set_init_script(const Ref<Script> &p_init_script) { init_script = p_init_script; }

	MainLoop();
	~MainLoop() override;
};
