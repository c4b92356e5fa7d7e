// SceneTree: the default main loop. For now it carries what start-up and the
// frame need: the quit flag, quit requests, and the display settings start-up
// hands it. The node tree it will own comes with the node classes.
#pragma once

#include "core/math/vector2.h"
#include "core/os/main_loop.h"

class SceneTree : public MainLoop {
	ZCLASS(SceneTree, MainLoop);

public:
	enum StretchMode : int {
		STRETCH_MODE_DISABLED,
		STRETCH_MODE_2D,
		STRETCH_MODE_VIEWPORT,
	};

	enum StretchAspect : int {
		STRETCH_ASPECT_IGNORE,
		STRETCH_ASPECT_KEEP,
		STRETCH_ASPECT_KEEP_WIDTH,
		STRETCH_ASPECT_KEEP_HEIGHT,
		STRETCH_ASPECT_EXPAND,
	};

private:
	static SceneTree *singleton;

	bool _quit = false;
	bool accept_quit = false;
	bool quit_on_go_back = false;
	bool initialized = false;
	bool use_font_oversampling = false;
	uint64_t current_frame = 0;
	float physics_process_time = 1.0f;
	float idle_process_time = 1.0f;

	StretchMode stretch_mode = STRETCH_MODE_DISABLED;
	StretchAspect stretch_aspect = STRETCH_ASPECT_IGNORE;
	Size2 stretch_min;
	real_t stretch_shrink = 1.0f;

protected:
	void _notification(int p_what);
	static void _bind_methods();

public:
	static SceneTree *get_singleton() { return singleton; }

	void init() override;
	bool iteration(float p_time) override;
	bool idle(float p_time) override;
	void finish() override;

	void quit();
	bool is_quit_requested() const { return _quit; }

	void set_auto_accept_quit(bool p_enable) { accept_quit = p_enable; }
	bool is_auto_accept_quit() const { return accept_quit; }
	void set_quit_on_go_back(bool p_enable) { quit_on_go_back = p_enable; }
	bool is_quit_on_go_back() const { return quit_on_go_back; }

	void set_screen_stretch(StretchMode p_mode, StretchAspect p_aspect, const Size2 &p_minsize, real_t p_shrink = 1);
	StretchMode get_stretch_mode() const { return stretch_mode; }
	StretchAspect get_stretch_aspect() const { return stretch_aspect; }
	Size2 get_stretch_min() const { return stretch_min; }
	real_t get_stretch_shrink() const { return stretch_shrink; }

	void set_use_font_oversampling(bool p_oversampling) { use_font_oversampling = p_oversampling; }
	bool is_using_font_oversampling() const { return use_font_oversampling; }

	uint64_t get_frame() const { return current_frame; }
	float get_physics_process_time() const { return physics_process_time; }
	float get_idle_process_time() const { return idle_process_time; }

	SceneTree();
	~SceneTree() override;
};
