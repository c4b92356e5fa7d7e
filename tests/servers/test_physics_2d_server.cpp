// The 2D physics classes as scripts see them: every bound method in order with
// its argument names and defaults, the server's constants with their values,
// and the properties of the query objects. Scripts and stored projects call
// these by name and number, so a rename or a renumbering breaks them silently.
#include "core/class_db.h"
#include "servers/physics_2d_server.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of an expected table. expect_methods reads the rows twice, first for the order of the
// names and then one by one for arguments and defaults, so a single table serves both checks.
struct BindingCase {
	const char *method;
	// Names of all the arguments in declaration order, including those that have a default.
	std::vector<std::string> args;
	// Defaults belong to the last arguments, as in C++, and are listed left to right.
	// body_test_motion has seven arguments and three defaults, so 0.08 goes with margin, the null
	// Variant with result and true with exclude_raycast_shapes, while the first four must be
	// passed. A row with { Variant() } expects one default that is null; a row with {} expects no
	// default.
	std::vector<Variant> defaults;
};

// Each test calls this first, so it can run alone or in any order. In a full run main has already
// installed the environment and the classes are registered again by every test, so both steps have
// to tolerate being repeated.
void register_classes() {
	TestEnvironment::install();
	// The three interface classes go in as virtual, which gives ClassDB their bindings without a
	// way to create them by name. The two data classes after them are registered as creatable.
	ClassDB::register_virtual_class<Physics2DServer>();
	ClassDB::register_virtual_class<Physics2DDirectBodyState>();
	ClassDB::register_virtual_class<Physics2DDirectSpaceState>();
	ClassDB::register_class<Physics2DShapeQueryParameters>();
	ClassDB::register_class<Physics2DTestMotionResult>();
}

// The whole method list of the class, in the order it was bound: a missing,
// extra or reordered method fails as well as a renamed argument.
void expect_methods(const char *p_class, const std::vector<BindingCase> &p_cases) {
	List<MethodInfo> methods;
	// The last argument leaves out inherited methods. Without it the list would also hold whatever
	// the base classes bind, and the tables would have to repeat that.
	ClassDB::get_method_list(p_class, &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &mi : methods) {
		// utf8() returns a temporary buffer that dies at the end of this statement. push_back
		// builds its own std::string from it first, so no pointer into the buffer is kept.
		names.push_back(mi.name.utf8().get_data());
	}
	// Both sides become vectors of std::string, which compare element by element, order included,
	// and which GoogleTest can print on a mismatch.
	std::vector<std::string> expected;
	for (const BindingCase &c : p_cases) {
		expected.push_back(c.method);
	}
	// EXPECT rather than ASSERT lets the signature checks below run even when the lists differ, so
	// one run can report a reordered method and a renamed argument together.
	EXPECT_EQ(names, expected) << p_class;
	for (const BindingCase &c : p_cases) {
		expect_method_signature(p_class, c.method, c.args, c.defaults);
	}
}

} // namespace

TEST(Physics2DServerBindings, ServerMethods) {
	register_classes();
	// A newly bound method needs its row at the place where it is bound: one added between
	// space_create and space_set_active shifts every later name, so a row at the end would still
	// fail. The single default of pin_joint_create belongs to body_b, which lets a pin hold one
	// body alone, while the groove and spring joints require both bodies.
	expect_methods("Physics2DServer",
			{
			{ "line_shape_create", {}, {} },
			{ "ray_shape_create", {}, {} },
			{ "segment_shape_create", {}, {} },
			{ "circle_shape_create", {}, {} },
			{ "rectangle_shape_create", {}, {} },
			{ "capsule_shape_create", {}, {} },
			{ "convex_polygon_shape_create", {}, {} },
			{ "concave_polygon_shape_create", {}, {} },
			{ "shape_set_data", { "shape", "data" }, {} },
			{ "shape_get_type", { "shape" }, {} },
			{ "shape_get_data", { "shape" }, {} },
			{ "space_create", {}, {} },
			{ "space_set_active", { "space", "active" }, {} },
			{ "space_is_active", { "space" }, {} },
			{ "space_set_param", { "space", "param", "value" }, {} },
			{ "space_get_param", { "space", "param" }, {} },
			{ "space_get_direct_state", { "space" }, {} },
			{ "area_create", {}, {} },
			{ "area_set_space", { "area", "space" }, {} },
			{ "area_get_space", { "area" }, {} },
			{ "area_set_space_override_mode", { "area", "mode" }, {} },
			{ "area_get_space_override_mode", { "area" }, {} },
			{ "area_add_shape", { "area", "shape", "transform", "disabled" }, { Transform2D(), false } },
			{ "area_set_shape", { "area", "shape_idx", "shape" }, {} },
			{ "area_set_shape_transform", { "area", "shape_idx", "transform" }, {} },
			{ "area_set_shape_disabled", { "area", "shape_idx", "disabled" }, {} },
			{ "area_get_shape_count", { "area" }, {} },
			{ "area_get_shape", { "area", "shape_idx" }, {} },
			{ "area_get_shape_transform", { "area", "shape_idx" }, {} },
			{ "area_remove_shape", { "area", "shape_idx" }, {} },
			{ "area_clear_shapes", { "area" }, {} },
			{ "area_set_collision_layer", { "area", "layer" }, {} },
			{ "area_set_collision_mask", { "area", "mask" }, {} },
			{ "area_set_param", { "area", "param", "value" }, {} },
			{ "area_set_transform", { "area", "transform" }, {} },
			{ "area_get_param", { "area", "param" }, {} },
			{ "area_get_transform", { "area" }, {} },
			{ "area_attach_object_instance_id", { "area", "id" }, {} },
			{ "area_get_object_instance_id", { "area" }, {} },
			{ "area_attach_canvas_instance_id", { "area", "id" }, {} },
			{ "area_get_canvas_instance_id", { "area" }, {} },
			{ "area_set_monitor_callback", { "area", "receiver", "method" }, {} },
			{ "area_set_area_monitor_callback", { "area", "receiver", "method" }, {} },
			{ "area_set_monitorable", { "area", "monitorable" }, {} },
			{ "body_create", {}, {} },
			{ "body_set_space", { "body", "space" }, {} },
			{ "body_get_space", { "body" }, {} },
			{ "body_set_mode", { "body", "mode" }, {} },
			{ "body_get_mode", { "body" }, {} },
			{ "body_add_shape", { "body", "shape", "transform", "disabled" }, { Transform2D(), false } },
			{ "body_set_shape", { "body", "shape_idx", "shape" }, {} },
			{ "body_set_shape_transform", { "body", "shape_idx", "transform" }, {} },
			{ "body_set_shape_metadata", { "body", "shape_idx", "metadata" }, {} },
			{ "body_get_shape_count", { "body" }, {} },
			{ "body_get_shape", { "body", "shape_idx" }, {} },
			{ "body_get_shape_transform", { "body", "shape_idx" }, {} },
			{ "body_get_shape_metadata", { "body", "shape_idx" }, {} },
			{ "body_remove_shape", { "body", "shape_idx" }, {} },
			{ "body_clear_shapes", { "body" }, {} },
			{ "body_set_shape_disabled", { "body", "shape_idx", "disabled" }, {} },
			{ "body_set_shape_as_one_way_collision", { "body", "shape_idx", "enable", "margin" }, {} },
			{ "body_attach_object_instance_id", { "body", "id" }, {} },
			{ "body_get_object_instance_id", { "body" }, {} },
			{ "body_attach_canvas_instance_id", { "body", "id" }, {} },
			{ "body_get_canvas_instance_id", { "body" }, {} },
			{ "body_set_continuous_collision_detection_mode", { "body", "mode" }, {} },
			{ "body_get_continuous_collision_detection_mode", { "body" }, {} },
			{ "body_set_collision_layer", { "body", "layer" }, {} },
			{ "body_get_collision_layer", { "body" }, {} },
			{ "body_set_collision_mask", { "body", "mask" }, {} },
			{ "body_get_collision_mask", { "body" }, {} },
			{ "body_set_param", { "body", "param", "value" }, {} },
			{ "body_get_param", { "body", "param" }, {} },
			{ "body_set_state", { "body", "state", "value" }, {} },
			{ "body_get_state", { "body", "state" }, {} },
			{ "body_apply_central_impulse", { "body", "impulse" }, {} },
			{ "body_apply_torque_impulse", { "body", "impulse" }, {} },
			{ "body_apply_impulse", { "body", "position", "impulse" }, {} },
			{ "body_add_central_force", { "body", "force" }, {} },
			{ "body_add_force", { "body", "offset", "force" }, {} },
			{ "body_add_torque", { "body", "torque" }, {} },
			{ "body_set_axis_velocity", { "body", "axis_velocity" }, {} },
			{ "body_add_collision_exception", { "body", "excepted_body" }, {} },
			{ "body_remove_collision_exception", { "body", "excepted_body" }, {} },
			{ "body_set_max_contacts_reported", { "body", "amount" }, {} },
			{ "body_get_max_contacts_reported", { "body" }, {} },
			{ "body_set_omit_force_integration", { "body", "enable" }, {} },
			{ "body_is_omitting_force_integration", { "body" }, {} },
			{ "body_set_force_integration_callback", { "body", "receiver", "method", "userdata" }, { Variant() } },
			{ "body_test_motion", { "body", "from", "motion", "infinite_inertia", "margin", "result", "exclude_raycast_shapes" }, { 0.08, Variant(), true } },
			{ "body_get_direct_state", { "body" }, {} },
			{ "joint_set_param", { "joint", "param", "value" }, {} },
			{ "joint_get_param", { "joint", "param" }, {} },
			{ "pin_joint_create", { "anchor", "body_a", "body_b" }, { RID() } },
			{ "groove_joint_create", { "groove1_a", "groove2_a", "anchor_b", "body_a", "body_b" }, {} },
			{ "damped_spring_joint_create", { "anchor_a", "anchor_b", "body_a", "body_b" }, {} },
			{ "damped_string_joint_set_param", { "joint", "param", "value" }, {} },
			{ "damped_string_joint_get_param", { "joint", "param" }, {} },
			{ "joint_get_type", { "joint" }, {} },
			{ "free_rid", { "rid" }, {} },
			{ "set_active", { "active" }, {} },
			{ "get_process_info", { "process_info" }, {} },
			});
}

// Checks the constants in two passes: the names as one ordered list, then the number behind each
// name. The first catches an added, missing or moved constant, the second a changed value.
TEST(Physics2DServerBindings, ServerConstants) {
	register_classes();
	struct Constant {
		const char *name;
		int value;
	};
	// Several enums share this flat list, so the numbering restarts at 0 with each group and a
	// value is unique only within its own. BODY_PARAM_MAX is bound too: the parameters before it
	// run from 0 to 6, which makes it 7, and a parameter inserted ahead of it changes this row as
	// well.
	const std::vector<Constant> expected = {
			{ "SPACE_PARAM_CONTACT_RECYCLE_RADIUS", 0 }, { "SPACE_PARAM_CONTACT_MAX_SEPARATION", 1 },
			{ "SPACE_PARAM_BODY_MAX_ALLOWED_PENETRATION", 2 }, { "SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD", 3 },
			{ "SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD", 4 }, { "SPACE_PARAM_BODY_TIME_TO_SLEEP", 5 },
			{ "SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS", 6 }, { "SPACE_PARAM_TEST_MOTION_MIN_CONTACT_DEPTH", 7 },
			{ "SHAPE_LINE", 0 }, { "SHAPE_RAY", 1 }, { "SHAPE_SEGMENT", 2 }, { "SHAPE_CIRCLE", 3 }, { "SHAPE_RECTANGLE", 4 },
			{ "SHAPE_CAPSULE", 5 }, { "SHAPE_CONVEX_POLYGON", 6 }, { "SHAPE_CONCAVE_POLYGON", 7 }, { "SHAPE_CUSTOM", 8 },
			{ "AREA_PARAM_GRAVITY", 0 }, { "AREA_PARAM_GRAVITY_VECTOR", 1 }, { "AREA_PARAM_GRAVITY_IS_POINT", 2 },
			{ "AREA_PARAM_GRAVITY_DISTANCE_SCALE", 3 }, { "AREA_PARAM_GRAVITY_POINT_ATTENUATION", 4 }, { "AREA_PARAM_LINEAR_DAMP", 5 },
			{ "AREA_PARAM_ANGULAR_DAMP", 6 }, { "AREA_PARAM_PRIORITY", 7 },
			{ "AREA_SPACE_OVERRIDE_DISABLED", 0 }, { "AREA_SPACE_OVERRIDE_COMBINE", 1 }, { "AREA_SPACE_OVERRIDE_COMBINE_REPLACE", 2 },
			{ "AREA_SPACE_OVERRIDE_REPLACE", 3 }, { "AREA_SPACE_OVERRIDE_REPLACE_COMBINE", 4 },
			{ "BODY_MODE_STATIC", 0 }, { "BODY_MODE_KINEMATIC", 1 }, { "BODY_MODE_RIGID", 2 }, { "BODY_MODE_CHARACTER", 3 },
			{ "BODY_PARAM_BOUNCE", 0 }, { "BODY_PARAM_FRICTION", 1 }, { "BODY_PARAM_MASS", 2 }, { "BODY_PARAM_INERTIA", 3 },
			{ "BODY_PARAM_GRAVITY_SCALE", 4 }, { "BODY_PARAM_LINEAR_DAMP", 5 }, { "BODY_PARAM_ANGULAR_DAMP", 6 }, { "BODY_PARAM_MAX", 7 },
			{ "BODY_STATE_TRANSFORM", 0 }, { "BODY_STATE_LINEAR_VELOCITY", 1 }, { "BODY_STATE_ANGULAR_VELOCITY", 2 },
			{ "BODY_STATE_SLEEPING", 3 }, { "BODY_STATE_CAN_SLEEP", 4 },
			{ "JOINT_PIN", 0 }, { "JOINT_GROOVE", 1 }, { "JOINT_DAMPED_SPRING", 2 },
			{ "JOINT_PARAM_BIAS", 0 }, { "JOINT_PARAM_MAX_BIAS", 1 }, { "JOINT_PARAM_MAX_FORCE", 2 },
			{ "DAMPED_STRING_REST_LENGTH", 0 }, { "DAMPED_STRING_STIFFNESS", 1 }, { "DAMPED_STRING_DAMPING", 2 },
			{ "CCD_MODE_DISABLED", 0 }, { "CCD_MODE_CAST_RAY", 1 }, { "CCD_MODE_CAST_SHAPE", 2 },
			{ "AREA_BODY_ADDED", 0 }, { "AREA_BODY_REMOVED", 1 },
			{ "INFO_ACTIVE_OBJECTS", 0 }, { "INFO_COLLISION_PAIRS", 1 }, { "INFO_ISLAND_COUNT", 2 },
	};
	List<String> names;
	// As for the methods, true keeps the constants of base classes out of the list.
	ClassDB::get_integer_constant_list("Physics2DServer", &names, true);
	std::vector<std::string> got;
	for (const String &n : names) {
		got.push_back(n.utf8().get_data());
	}
	std::vector<std::string> want;
	for (const Constant &c : expected) {
		want.push_back(c.name);
	}
	EXPECT_EQ(got, want);
	for (const Constant &c : expected) {
		// Declared inside the loop, so that success with one name cannot hide a failed lookup of
		// the next.
		bool ok = false;
		// The lookup fills ok, so it has to run before ok is checked. Many expected values are 0,
		// SHAPE_LINE for one, and 0 is also what ClassDB returns for an unknown name, so the value
		// alone could not tell a missing constant from a correct one.
		EXPECT_EQ(ClassDB::get_integer_constant("Physics2DServer", c.name, &ok), c.value) << c.name;
		EXPECT_TRUE(ok) << c.name;
	}
}

TEST(Physics2DServerBindings, QueryAndStateObjects) {
	register_classes();
	// Five defaults over the six arguments of intersect_point leave only point required. The
	// canvas variant has the same five over seven arguments, so canvas_instance_id is required
	// too. The default layer mask 0x7FFFFFFF has its low 31 bits set, bits 0 to 30, and leaves bit
	// 31 clear. Unless told otherwise these queries look at bodies and not at areas.
	expect_methods("Physics2DDirectSpaceState",
			{
			{ "intersect_point", { "point", "max_results", "exclude", "collision_layer", "collide_with_bodies", "collide_with_areas" },
					{ 32, Array(), 0x7FFFFFFF, true, false } },
			{ "intersect_point_on_canvas",
					{ "point", "canvas_instance_id", "max_results", "exclude", "collision_layer", "collide_with_bodies", "collide_with_areas" },
					{ 32, Array(), 0x7FFFFFFF, true, false } },
			{ "intersect_ray", { "from", "to", "exclude", "collision_layer", "collide_with_bodies", "collide_with_areas" },
					{ Array(), 0x7FFFFFFF, true, false } },
			{ "intersect_shape", { "shape", "max_results" }, { 32 } },
			{ "cast_motion", { "shape" }, {} },
			{ "collide_shape", { "shape", "max_results" }, { 32 } },
			{ "get_rest_info", { "shape" }, {} },
			});
	// The shape has two setters but one getter: set_shape and set_shape_rid both name their
	// argument shape, and only the RID can be read back. The two switches are read through
	// is_..._enabled instead of a get_ method.
	expect_methods("Physics2DShapeQueryParameters",
			{
			{ "set_shape", { "shape" }, {} },
			{ "set_shape_rid", { "shape" }, {} },
			{ "get_shape_rid", {}, {} },
			{ "set_transform", { "transform" }, {} },
			{ "get_transform", {}, {} },
			{ "set_motion", { "motion" }, {} },
			{ "get_motion", {}, {} },
			{ "set_margin", { "margin" }, {} },
			{ "get_margin", {}, {} },
			{ "set_collision_layer", { "collision_layer" }, {} },
			{ "get_collision_layer", {}, {} },
			{ "set_exclude", { "exclude" }, {} },
			{ "get_exclude", {}, {} },
			{ "set_collide_with_bodies", { "enable" }, {} },
			{ "is_collide_with_bodies_enabled", {}, {} },
			{ "set_collide_with_areas", { "enable" }, {} },
			{ "is_collide_with_areas_enabled", {}, {} },
			});
	// Scripts can only read this object: there is no setter, and no getter takes an argument. The
	// names match the property list in QueryObjectProperties one for one and in the same order.
	expect_methods("Physics2DTestMotionResult",
			{
			{ "get_motion", {}, {} },
			{ "get_motion_remainder", {}, {} },
			{ "get_collision_point", {}, {} },
			{ "get_collision_normal", {}, {} },
			{ "get_collider_velocity", {}, {} },
			{ "get_collider_id", {}, {} },
			{ "get_collider_rid", {}, {} },
			{ "get_collider", {}, {} },
			{ "get_collider_shape", {}, {} },
			});
	// The contact getters take a contact_idx, apart from get_contact_count, which gives the number
	// of contacts. Argument names are not shared with the server class: apply_impulse calls its
	// point offset here, while body_apply_impulse calls it position, so rows cannot be copied from
	// one table to the other.
	expect_methods("Physics2DDirectBodyState",
			{
			{ "get_total_gravity", {}, {} },
			{ "get_total_linear_damp", {}, {} },
			{ "get_total_angular_damp", {}, {} },
			{ "get_inverse_mass", {}, {} },
			{ "get_inverse_inertia", {}, {} },
			{ "set_linear_velocity", { "velocity" }, {} },
			{ "get_linear_velocity", {}, {} },
			{ "set_angular_velocity", { "velocity" }, {} },
			{ "get_angular_velocity", {}, {} },
			{ "set_transform", { "transform" }, {} },
			{ "get_transform", {}, {} },
			{ "add_central_force", { "force" }, {} },
			{ "add_force", { "offset", "force" }, {} },
			{ "add_torque", { "torque" }, {} },
			{ "apply_central_impulse", { "impulse" }, {} },
			{ "apply_torque_impulse", { "impulse" }, {} },
			{ "apply_impulse", { "offset", "impulse" }, {} },
			{ "set_sleep_state", { "enabled" }, {} },
			{ "is_sleeping", {}, {} },
			{ "get_contact_count", {}, {} },
			{ "get_contact_local_position", { "contact_idx" }, {} },
			{ "get_contact_local_normal", { "contact_idx" }, {} },
			{ "get_contact_local_shape", { "contact_idx" }, {} },
			{ "get_contact_collider", { "contact_idx" }, {} },
			{ "get_contact_collider_position", { "contact_idx" }, {} },
			{ "get_contact_collider_id", { "contact_idx" }, {} },
			{ "get_contact_collider_object", { "contact_idx" }, {} },
			{ "get_contact_collider_shape", { "contact_idx" }, {} },
			{ "get_contact_collider_shape_metadata", { "contact_idx" }, {} },
			{ "get_contact_collider_velocity_at_position", { "contact_idx" }, {} },
			{ "get_step", {}, {} },
			{ "integrate_forces", {}, {} },
			{ "get_space_state", {}, {} },
			});
}

// Compares the properties of the two creatable classes by position, name, type and hint text, then
// checks the starting values of a new parameter object.
TEST(Physics2DServerBindings, QueryObjectProperties) {
	register_classes();
	struct PropertyCase {
		const char *name;
		Variant::Type type;
		// Text that goes with the property's editor hint. For margin, 0,100,0.01 is a range from 0
		// to 100 in steps of 0.01.
		const char *hint_string;
	};
	struct ClassCase {
		const char *class_name;
		std::vector<PropertyCase> properties;
	};
	// Property order is checked too, and it need not follow the method order: the query parameters
	// list collision_layer first, although set_shape is the first method bound.
	const std::vector<ClassCase> cases = {
		{ "Physics2DShapeQueryParameters",
				{ { "collision_layer", Variant::INT, "" }, { "exclude", Variant::ARRAY, "" }, { "margin", Variant::REAL, "0,100,0.01" },
						{ "motion", Variant::VECTOR2, "" }, { "shape_rid", Variant::_RID, "" }, { "transform", Variant::TRANSFORM2D, "" },
						{ "collide_with_bodies", Variant::BOOL, "" }, { "collide_with_areas", Variant::BOOL, "" } } },
		{ "Physics2DTestMotionResult",
				{ { "motion", Variant::VECTOR2, "" }, { "motion_remainder", Variant::VECTOR2, "" }, { "collision_point", Variant::VECTOR2, "" },
						{ "collision_normal", Variant::VECTOR2, "" }, { "collider_velocity", Variant::VECTOR2, "" },
						{ "collider_id", Variant::INT, "" }, { "collider_rid", Variant::_RID, "" }, { "collider", Variant::OBJECT, "" },
						{ "collider_shape", Variant::INT, "" } } },
	};
	for (const ClassCase &c : cases) {
		List<PropertyInfo> list;
		ClassDB::get_property_list(c.class_name, &list, true);
		// Pointers into list give access by index, so that row i can be compared with property i.
		// They stay valid because list lives as long as props and is not changed after this.
		std::vector<const PropertyInfo *> props;
		for (const PropertyInfo &p : list) {
			// p must be a reference here; the address of a copy would dangle after each turn of
			// the loop.
			props.push_back(&p);
		}
		// This has to be an ASSERT: the loop below indexes the expected rows by the size of props,
		// so an extra property would read past their end. A failure leaves the whole test,
		// including the checks after the loop.
		ASSERT_EQ(props.size(), c.properties.size()) << c.class_name;
		for (size_t i = 0; i < props.size(); i++) {
			// Puts the class and the expected property in the message of a failure below, for
			// instance Physics2DShapeQueryParameters.margin.
			SCOPED_TRACE(std::string(c.class_name) + "." + c.properties[i].name);
			EXPECT_EQ(String(props[i]->name), c.properties[i].name);
			EXPECT_EQ(props[i]->type, c.properties[i].type);
			EXPECT_EQ(String(props[i]->hint_string), c.properties[i].hint_string);
		}
	}

	// What a fresh parameter object holds before a script sets anything.
	Ref<Physics2DShapeQueryParameters> q;
	// A new Ref is null until instance() creates the object, so this comes before the first use of
	// q.
	q.instance();
	// The same mask that the direct space state methods have as their default, so a query behaves
	// alike whether its layers come from an argument or from an untouched parameter object.
	EXPECT_EQ(q->get_collision_layer(), 0x7FFFFFFFu);
	EXPECT_EQ(q->get_margin(), real_t(0));
	EXPECT_EQ(q->get_transform(), Transform2D());
	EXPECT_EQ(q->get_motion(), Vector2());
	// Bodies on and areas off also agree with the defaults of the intersect_ methods.
	EXPECT_TRUE(q->is_collide_with_bodies_enabled());
	EXPECT_FALSE(q->is_collide_with_areas_enabled());
	EXPECT_EQ(q->get_exclude().size(), 0);
}
