// Viewport: size and settings storage, the "_viewports" membership and input
// dispatch through the scene tree's pause-aware input walk.
#include "scene/main/viewport.h"

#include "core/class_db.h"
#include "scene/main/scene_tree.h"
#include "scene/resources/world.h"

// Stores the settings of a viewport and passes input events on to its nodes. An event arrives at
// _vp_input() or _vp_unhandled_input(), is dropped when input is disabled, and otherwise goes to
// the group named after this viewport's instance id, so viewports do not receive each other's
// events. Whether an event counts as handled is kept either here in local_input_handled or in the
// scene tree, as handle_input_locally decides; the setter and the getter pick the same place.
// Dispatch needs the viewport to be inside the tree.
void Viewport::set_world(const Ref<World> &p_world) {
	world = p_world;
}

Ref<World> Viewport::get_world() const {
	return world;
}

// Asks the viewport the parent belongs to, which repeats the same search, so the lookup climbs
// until a viewport holds a world. With no parent or no viewport above, the result is a null Ref.
Ref<World> Viewport::find_world() const {
	if (world.is_valid()) {
		return world;
	}
	Node *parent = get_parent();
	Viewport *above = parent ? parent->get_viewport() : nullptr;
	return above ? above->find_world() : Ref<World>();
}

// Negative sides are clamped first, so (-5, 20) is stored as (0, 20). The comparison uses the
// clamped size, and setting an equal size emits nothing. The field changes before the signal, so
// handlers read the new size.
void Viewport::set_size(const Size2 &p_size) {
	Size2 new_size(MAX(p_size.x, real_t(0)), MAX(p_size.y, real_t(0)));
	if (new_size == size) {
		return;
	}
	size = new_size;
	emit_signal(SNAME("size_changed"));
}

// The size is left alone when both sides are negative, as with the default (-1, -1), so the
// override can be switched on or off without losing its size. One side of 0 or more is enough to
// store both: (100, -1) is kept as given. The margin is replaced on each call, and leaving it out
// sets it to zero.
void Viewport::set_size_override(bool p_enable, const Size2 &p_size, const Vector2 &p_margin) {
	size_override = p_enable;
	if (p_size.x >= 0 || p_size.y >= 0) {
		size_override_size = p_size;
	}
	size_override_margin = p_margin;
}

// The rectangle starts at the origin in both cases; the override margin and the stretch flag do
// not change it.
Rect2 Viewport::get_visible_rect() const {
	if (size_override) {
		return Rect2(Point2(), size_override_size);
	}
	return Rect2(Point2(), size);
}

// Quadrants run from 0 to 3; another index is reported and changes nothing.
void Viewport::set_shadow_atlas_quadrant_subdiv(int p_quadrant, int p_subdiv) {
	ERR_FAIL_INDEX(p_quadrant, 4);
	shadow_atlas_quadrant_subdiv[p_quadrant] = p_subdiv;
}

int Viewport::get_shadow_atlas_quadrant_subdiv(int p_quadrant) const {
	ERR_FAIL_INDEX_V(p_quadrant, 4, 0);
	return shadow_atlas_quadrant_subdiv[p_quadrant];
}

// Outside the tree, and without local handling, there is no place to note the event as handled,
// and the call does nothing.
void Viewport::set_input_as_handled() {
	if (handle_input_locally) {
		local_input_handled = true;
	} else if (get_tree()) {
		get_tree()->set_input_as_handled();
	}
}

bool Viewport::is_input_handled() const {
	if (handle_input_locally) {
		return local_input_handled;
	}
	return get_tree() && get_tree()->is_input_handled();
}

void Viewport::input(const Variant &p_event) {
	ERR_FAIL_COND(!is_inside_tree());
	get_tree()->_call_input_pause(input_group, SNAME("_input"), p_event);
}

void Viewport::unhandled_input(const Variant &p_event) {
	ERR_FAIL_COND(!is_inside_tree());
	get_tree()->_call_input_pause(unhandled_input_group, SNAME("_unhandled_input"), p_event);
	// Read after the first pass, since handlers have run by then; a value that holds no live
	// object gives null and skips the key pass.
	Object *event = p_event.get_validated_object();
	// The tree is tested again because a handler may have taken this viewport out of it, which
	// would leave get_tree() with nothing to call. Key events nobody handled get this second pass,
	// with their own group and method.
	if (is_inside_tree() && !get_tree()->is_input_handled() && event && event->is_class("InputEventKey")) {
		get_tree()->_call_input_pause(unhandled_key_input_group, SNAME("_unhandled_key_input"), p_event);
	}
}

void Viewport::_vp_input(const Variant &p_event) {
	if (disable_input) {
		return;
	}
	// Cleared before the dispatch, so the mark left by the previous event does not count for this
	// one. It is not cleared for unhandled input, where a mark set during the input pass can still
	// be read.
	local_input_handled = false;
	input(p_event);
}

void Viewport::_vp_input_text(const String &p_text) {
}

void Viewport::_vp_unhandled_input(const Variant &p_event) {
	if (disable_input) {
		return;
	}
	unhandled_input(p_event);
}

// Membership lasts as long as the stay in the tree, so a group call does not reach a viewport that
// has left it.
void Viewport::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE:
			add_to_group(SNAME("_viewports"));
			break;
		case NOTIFICATION_EXIT_TREE:
			remove_from_group(SNAME("_viewports"));
			break;
		default:
			break;
	}
}

void Viewport::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_world", "world"), &Viewport::set_world);
	ClassDB::bind_method(D_METHOD("get_world"), &Viewport::get_world);
	ClassDB::bind_method(D_METHOD("find_world"), &Viewport::find_world);
	ClassDB::bind_method(D_METHOD("set_size", "size"), &Viewport::set_size);
	ClassDB::bind_method(D_METHOD("get_size"), &Viewport::get_size);
	ClassDB::bind_method(D_METHOD("get_visible_rect"), &Viewport::get_visible_rect);
	ClassDB::bind_method(D_METHOD("set_size_override", "enable", "size", "margin"), &Viewport::set_size_override, DEFVAL(Size2(-1, -1)), DEFVAL(Size2()));
	ClassDB::bind_method(D_METHOD("get_size_override"), &Viewport::get_size_override);
	ClassDB::bind_method(D_METHOD("is_size_override_enabled"), &Viewport::is_size_override_enabled);
	ClassDB::bind_method(D_METHOD("set_size_override_stretch", "enabled"), &Viewport::set_size_override_stretch);
	ClassDB::bind_method(D_METHOD("is_size_override_stretch_enabled"), &Viewport::is_size_override_stretch_enabled);
	ClassDB::bind_method(D_METHOD("set_attach_to_screen_rect", "rect"), &Viewport::set_attach_to_screen_rect);
	ClassDB::bind_method(D_METHOD("set_msaa", "msaa"), &Viewport::set_msaa);
	ClassDB::bind_method(D_METHOD("get_msaa"), &Viewport::get_msaa);
	ClassDB::bind_method(D_METHOD("set_hdr", "enable"), &Viewport::set_hdr);
	ClassDB::bind_method(D_METHOD("get_hdr"), &Viewport::get_hdr);
	ClassDB::bind_method(D_METHOD("set_usage", "usage"), &Viewport::set_usage);
	ClassDB::bind_method(D_METHOD("get_usage"), &Viewport::get_usage);
	ClassDB::bind_method(D_METHOD("set_shadow_atlas_size", "size"), &Viewport::set_shadow_atlas_size);
	ClassDB::bind_method(D_METHOD("get_shadow_atlas_size"), &Viewport::get_shadow_atlas_size);
	ClassDB::bind_method(D_METHOD("set_shadow_atlas_quadrant_subdiv", "quadrant", "subdiv"), &Viewport::set_shadow_atlas_quadrant_subdiv);
	ClassDB::bind_method(D_METHOD("get_shadow_atlas_quadrant_subdiv", "quadrant"), &Viewport::get_shadow_atlas_quadrant_subdiv);
	ClassDB::bind_method(D_METHOD("set_physics_object_picking", "enable"), &Viewport::set_physics_object_picking);
	ClassDB::bind_method(D_METHOD("get_physics_object_picking"), &Viewport::get_physics_object_picking);
	ClassDB::bind_method(D_METHOD("set_snap_controls_to_pixels", "enabled"), &Viewport::set_snap_controls_to_pixels);
	ClassDB::bind_method(D_METHOD("is_snap_controls_to_pixels_enabled"), &Viewport::is_snap_controls_to_pixels_enabled);
	ClassDB::bind_method(D_METHOD("set_handle_input_locally", "enable"), &Viewport::set_handle_input_locally);
	ClassDB::bind_method(D_METHOD("is_handling_input_locally"), &Viewport::is_handling_input_locally);
	ClassDB::bind_method(D_METHOD("set_disable_input", "disable"), &Viewport::set_disable_input);
	ClassDB::bind_method(D_METHOD("is_input_disabled"), &Viewport::is_input_disabled);
	ClassDB::bind_method(D_METHOD("input", "local_event"), &Viewport::input);
	ClassDB::bind_method(D_METHOD("unhandled_input", "local_event"), &Viewport::unhandled_input);
	ClassDB::bind_method(D_METHOD("set_input_as_handled"), &Viewport::set_input_as_handled);
	ClassDB::bind_method(D_METHOD("is_input_handled"), &Viewport::is_input_handled);
	ClassDB::bind_method(D_METHOD("update_worlds"), &Viewport::update_worlds);
	ClassDB::bind_method(D_METHOD("_vp_input", "event"), &Viewport::_vp_input);
	ClassDB::bind_method(D_METHOD("_vp_input_text", "text"), &Viewport::_vp_input_text);
	ClassDB::bind_method(D_METHOD("_vp_unhandled_input", "event"), &Viewport::_vp_unhandled_input);

	ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "size"), "set_size", "get_size");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "world", PROPERTY_HINT_RESOURCE_TYPE, "World"), "set_world", "get_world");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "handle_input_locally"), "set_handle_input_locally", "is_handling_input_locally");
	ADD_GROUP("Rendering", "");
	// The hint names are in the order of the MSAA enum, "Disabled" for 0 up to "16x" for 4; a new
	// enum value needs a name at the same place.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "msaa", PROPERTY_HINT_ENUM, "Disabled,2x,4x,8x,16x"), "set_msaa", "get_msaa");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "hdr"), "set_hdr", "get_hdr");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "usage", PROPERTY_HINT_ENUM, "2D,2D No-Sampling,3D,3D No-Effects"), "set_usage", "get_usage");
	ADD_GROUP("Input", "gui_");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "gui_disable_input"), "set_disable_input", "is_input_disabled");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "gui_snap_controls_to_pixels"), "set_snap_controls_to_pixels", "is_snap_controls_to_pixels_enabled");
	ADD_GROUP("Physics", "physics_");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "physics_object_picking"), "set_physics_object_picking", "get_physics_object_picking");
	ADD_GROUP("Shadow Atlas", "shadow_atlas_");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "shadow_atlas_size"), "set_shadow_atlas_size", "get_shadow_atlas_size");

	ADD_SIGNAL(MethodInfo("size_changed"));

	BIND_ENUM_CONSTANT(MSAA_DISABLED);
	BIND_ENUM_CONSTANT(MSAA_2X);
	BIND_ENUM_CONSTANT(MSAA_4X);
	BIND_ENUM_CONSTANT(MSAA_8X);
	BIND_ENUM_CONSTANT(MSAA_16X);
	BIND_ENUM_CONSTANT(USAGE_2D);
	BIND_ENUM_CONSTANT(USAGE_2D_NO_SAMPLING);
	BIND_ENUM_CONSTANT(USAGE_3D);
	BIND_ENUM_CONSTANT(USAGE_3D_NO_EFFECTS);
}

// The instance id makes the group names unique: id 42 gives "_vp_input42". They are built once
// here, so code that joins nodes to these groups must form the same names.
Viewport::Viewport() {
	String id = itos(int64_t(get_instance_id()));
	input_group = "_vp_input" + id;
	unhandled_input_group = "_vp_unhandled_input" + id;
	unhandled_key_input_group = "_vp_unhandled_key_input" + id;
}

Viewport::~Viewport() {
}
