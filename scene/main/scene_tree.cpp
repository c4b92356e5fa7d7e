// SceneTree main-loop core: quit handling and per-frame bookkeeping.
#include "scene/main/scene_tree.h"

#include "core/class_db.h"

SceneTree *SceneTree::singleton = nullptr;

void SceneTree::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_auto_accept_quit", "enabled"), &SceneTree::set_auto_accept_quit);
	ClassDB::bind_method(D_METHOD("set_quit_on_go_back", "enabled"), &SceneTree::set_quit_on_go_back);
	ClassDB::bind_method(D_METHOD("get_frame"), &SceneTree::get_frame);
	ClassDB::bind_method(D_METHOD("quit"), &SceneTree::quit);
	ClassDB::bind_method(D_METHOD("set_screen_stretch", "mode", "aspect", "minsize", "shrink"), &SceneTree::set_screen_stretch, DEFVAL(1));
	ClassDB::bind_method(D_METHOD("set_use_font_oversampling", "enable"), &SceneTree::set_use_font_oversampling);
	ClassDB::bind_method(D_METHOD("is_using_font_oversampling"), &SceneTree::is_using_font_oversampling);

	BIND_ENUM_CONSTANT(STRETCH_MODE_DISABLED);
	BIND_ENUM_CONSTANT(STRETCH_MODE_2D);
	BIND_ENUM_CONSTANT(STRETCH_MODE_VIEWPORT);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_IGNORE);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP_WIDTH);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP_HEIGHT);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_EXPAND);
}

void SceneTree::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_WM_QUIT_REQUEST:
			if (accept_quit) {
				_quit = true;
			}
			break;
		case NOTIFICATION_WM_GO_BACK_REQUEST:
			if (quit_on_go_back) {
				_quit = true;
			}
			break;
		default:
			break;
	}
}

void SceneTree::init() {
	initialized = true;
	MainLoop::init();
}

bool SceneTree::iteration(float p_time) {
	current_frame++;
	MainLoop::iteration(p_time);
	physics_process_time = p_time;
	return _quit;
}

bool SceneTree::idle(float p_time) {
	MainLoop::idle(p_time);
	idle_process_time = p_time;
	return _quit;
}

void SceneTree::finish() {
	initialized = false;
	MainLoop::finish();
}

void SceneTree::quit() {
	_quit = true;
}

void SceneTree::set_screen_stretch(StretchMode p_mode, StretchAspect p_aspect, const Size2 &p_minsize, real_t p_shrink) {
	stretch_mode = p_mode;
	stretch_aspect = p_aspect;
	stretch_min = p_minsize;
	stretch_shrink = p_shrink;
}

SceneTree::SceneTree() {
	if (!singleton) {
		singleton = this;
	}
}

SceneTree::~SceneTree() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
