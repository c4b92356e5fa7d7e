// Small registered classes for the tests of the value encodings: a Reference
// and a plain Object with stored properties, and a script that does nothing,
// to see whether a decoder would attach it.
#pragma once

#include "core/class_db.h"
#include "core/reference.h"
#include "core/script_language.h"

// Gives value decoders three classes to look up by name and fill through properties. Both probe
// classes publish their fields as bound setter and getter pairs, so a value stored under a
// property name lands in a public field that a test can read directly. They differ in lifetime: a
// ProbeStore goes with its last Ref, while a ProbeNode must be deleted explicitly.
// register_encoding_fixtures() has to run before anything asks ClassDB for these names.
class ProbeStore : public Reference {
	ZCLASS(ProbeStore, Reference);

public:
	int level = 0;
	String label;
	void set_level(int p_level) { level = p_level; }
	int get_level() const { return level; }
	void set_label(const String &p_label) { label = p_label; }
	String get_label() const { return label; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_level", "level"), &ProbeStore::set_level);
		ClassDB::bind_method(D_METHOD("get_level"), &ProbeStore::get_level);
		ClassDB::bind_method(D_METHOD("set_label", "label"), &ProbeStore::set_label);
		ClassDB::bind_method(D_METHOD("get_label"), &ProbeStore::get_label);
		// The accessors are named by string here, so they are bound first under exactly these
		// names.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "level"), "set_level", "get_level");
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "label"), "set_label", "get_label");
	}
};

class ProbeNode : public Object {
	ZCLASS(ProbeNode, Object);

public:
	// Goes up in the constructor and down in the destructor. If it reads 0 before a decode and 1
	// after cleanup, one node was left behind.
	static int alive;
	int level = 0;
	void set_level(int p_level) { level = p_level; }
	int get_level() const { return level; }
	ProbeNode() { alive++; }
	~ProbeNode() override { alive--; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_level", "level"), &ProbeNode::set_level);
		ClassDB::bind_method(D_METHOD("get_level"), &ProbeNode::get_level);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "level"), "set_level", "get_level");
	}
};
// Being inline, this definition can sit in a header that several sources include, and they all
// share one counter.
inline int ProbeNode::alive = 0;

class InertScript : public Script {
	ZCLASS(InertScript, Script);

public:
	bool can_instance() const override { return false; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	StringName get_instance_base_type() const override { return "Object"; }
	// Agrees with can_instance(): no object ever gets a script instance from here, although
	// is_valid() reports true.
	ScriptInstance *instance_create(Object *p_this) override { return nullptr; }
	bool instance_has(const Object *p_this) const override { return false; }
	bool has_source_code() const override { return false; }
	String get_source_code() const override { return String(); }
	void set_source_code(const String &p_code) override {}
	Error reload(bool p_keep_state) override { return OK; }
	bool has_method(const StringName &p_method) const override { return false; }
	MethodInfo get_method_info(const StringName &p_method) const override { return MethodInfo(); }
	bool is_tool() const override { return false; }
	bool is_valid() const override { return true; }
	ScriptLanguage *get_language() const override { return nullptr; }
	bool has_script_signal(const StringName &p_signal) const override { return false; }
	void get_script_signal_list(List<MethodInfo> *r_signals) const override {}
	bool get_property_default_value(const StringName &p_property, Variant &r_value) const override { return false; }
	void get_script_method_list(List<MethodInfo> *p_list) const override {}
	void get_script_property_list(List<PropertyInfo> *p_list) const override {}
};

// Registering a class also runs its _bind_methods(), which makes the properties reachable by name.
inline void register_encoding_fixtures() {
	ClassDB::register_class<ProbeStore>();
	ClassDB::register_class<ProbeNode>();
	ClassDB::register_class<InertScript>();
}
