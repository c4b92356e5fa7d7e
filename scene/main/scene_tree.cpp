// SceneTree main-loop core: quit handling and per-frame bookkeeping.
#include "scene/main/scene_tree.h"

SceneTree *SceneTree::singleton = nullptr;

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
