// Viewport: a node that gives its subtree a view of the world. The headless
// build draws nothing, so a viewport keeps its size and render settings for the
// nodes that read them, joins the group "_viewports" the scene tree calls every
// frame, and hands input events to the nodes that asked for them.
#pragma once

#include "core/math/rect2.h"
#include "core/reference.h"
#include "scene/main/node.h"

class World;

class Viewport : public Node {
	ZCLASS(Viewport, Node);

public:
	enum MSAA : int {
		MSAA_DISABLED,
		MSAA_2X,
		MSAA_4X,
		MSAA_8X,
		MSAA_16X,
	};

	enum Usage : int {
		USAGE_2D,
		USAGE_2D_NO_SAMPLING,
		USAGE_3D,
		USAGE_3D_NO_EFFECTS,
	};

private:
	Ref<World> world;
	Size2 size;
	Size2 size_override_size;
	Size2 size_override_margin;
	Rect2 to_screen_rect;
	bool size_override = false;
	bool size_override_stretch = false;
	bool hdr = true;
	bool physics_object_picking = false;
	bool snap_controls_to_pixels = true;
	bool handle_input_locally = true;
	bool disable_input = false;
	bool local_input_handled = false;
	MSAA msaa = MSAA_DISABLED;
	Usage usage = USAGE_3D;
	int shadow_atlas_size = 0;
	int shadow_atlas_quadrant_subdiv[4] = { 2, 2, 2, 2 };

	// "_vp_input" and the others followed by this viewport's instance id.
	StringName input_group;
	StringName unhandled_input_group;
	StringName unhandled_key_input_group;

	void _vp_input(const Variant &p_event);
	void _vp_input_text(const String &p_text);
	void _vp_unhandled_input(const Variant &p_event);

protected:
	void _notification(int p_what);
	static void _bind_methods();

public:
	void set_world(const Ref<World> &p_world);
	Ref<World> get_world() const;
	// Its own world, else the nearest viewport's above it.
	Ref<World> find_world() const;

	void set_size(const Size2 &p_size);
	Size2 get_size() const { return size; }
	void set_size_override(bool p_enable, const Size2 &p_size = Size2(-1, -1), const Vector2 &p_margin = Vector2());
	Size2 get_size_override() const { return size_override_size; }
	bool is_size_override_enabled() const { return size_override; }
	Vector2 get_size_override_margin() const { return size_override_margin; }
	void set_size_override_stretch(bool p_enable) { size_override_stretch = p_enable; }
	bool is_size_override_stretch_enabled() const { return size_override_stretch; }
	void set_attach_to_screen_rect(const Rect2 &p_rect) { to_screen_rect = p_rect; }
	Rect2 get_attach_to_screen_rect() const { return to_screen_rect; }
	Rect2 get_visible_rect() const;

	void set_msaa(MSAA p_msaa) { msaa = p_msaa; }
	MSAA get_msaa() const { return msaa; }
	void set_hdr(bool p_hdr) { hdr = p_hdr; }
	bool get_hdr() const { return hdr; }
	void set_usage(Usage p_usage) { usage = p_usage; }
	Usage get_usage() const { return usage; }
	void set_shadow_atlas_size(int p_size) { shadow_atlas_size = MAX(p_size, 0); }
	int get_shadow_atlas_size() const { return shadow_atlas_size; }
	void set_shadow_atlas_quadrant_subdiv(int p_quadrant, int p_subdiv);
	int get_shadow_atlas_quadrant_subdiv(int p_quadrant) const;
	void set_physics_object_picking(bool p_enable) { physics_object_picking = p_enable; }
	bool get_physics_object_picking() const { return physics_object_picking; }
	void set_snap_controls_to_pixels(bool p_enable) { snap_controls_to_pixels = p_enable; }
	bool is_snap_controls_to_pixels_enabled() const { return snap_controls_to_pixels; }
	void set_handle_input_locally(bool p_enable) { handle_input_locally = p_enable; }
	bool is_handling_input_locally() const { return handle_input_locally; }
	void set_disable_input(bool p_disable) { disable_input = p_disable; }
	bool is_input_disabled() const { return disable_input; }

	// Input dispatch to the nodes of this viewport; handled state is the tree's
	// unless the viewport handles its input locally.
	void input(const Variant &p_event);
	void unhandled_input(const Variant &p_event);
	void set_input_as_handled();
	bool is_input_handled() const;

	// Called on every viewport once per step; there are no worlds to draw here.
	void update_worlds() {}

	Viewport();
	~Viewport() override;
};
