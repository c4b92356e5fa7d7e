// Shared by the packed-scene and text-format tests: a node and a resource with a
// stored property of every value type, a node that records the signal calls it
// receives, and a fixture that points "res://" at a scratch copy of the
// hand-written files under tests/scene/resources/files and registers the text
// loader and saver as the scene layer does.
#pragma once

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/message_queue.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/script_language.h"
#include "scene/main/node.h"
#include "scene/main/timer.h"
#include "scene/main/viewport.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"
#include "tests/encoding_fixtures.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace scene_resource_test {

inline std::string to_std(const String &p_string) {
	return p_string.utf8().get_data();
}

inline String u(const char *p_utf8) {
	return String::utf8(p_utf8);
}

template <class... T>
Vector<Variant> varray(const T &...p_values) {
	Vector<Variant> v;
	(v.push_back(Variant(p_values)), ...);
	return v;
}

template <class... T>
Array array_of(const T &...p_values) {
	Array a;
	(a.push_back(Variant(p_values)), ...);
	return a;
}

inline int connection_count(Object *p_object, const StringName &p_signal) {
	List<Object::Connection> conns;
	p_object->get_signal_connection_list(p_signal, &conns);
	return conns.size();
}

// The stored value types, one property each, named "p_" + the type's name.
inline const std::vector<Variant::Type> &stored_types() {
	static const std::vector<Variant::Type> types = {
		Variant::BOOL, Variant::INT, Variant::REAL, Variant::STRING, Variant::VECTOR2, Variant::RECT2,
		Variant::VECTOR3, Variant::TRANSFORM2D, Variant::PLANE, Variant::QUAT, Variant::AABB, Variant::BASIS,
		Variant::TRANSFORM, Variant::COLOR, Variant::NODE_PATH, Variant::OBJECT, Variant::DICTIONARY, Variant::ARRAY,
		Variant::POOL_BYTE_ARRAY, Variant::POOL_INT_ARRAY, Variant::POOL_REAL_ARRAY, Variant::POOL_STRING_ARRAY,
		Variant::POOL_VECTOR2_ARRAY, Variant::POOL_VECTOR3_ARRAY, Variant::POOL_COLOR_ARRAY
	};
	return types;
}

inline String prop_name(Variant::Type p_type) {
	return "p_" + Variant::get_type_name(p_type).to_lower();
}

// The empty value of a type, as a fresh property holds it.
inline Variant empty_of(Variant::Type p_type) {
	if (p_type == Variant::OBJECT) {
		return Variant((Object *)nullptr);
	}
	Variant::CallError ce;
	return Variant::construct(p_type, nullptr, 0, ce);
}

// Properties of every stored type; names outside that list are stored too when
// "extra" is on, in setting order, so any property name can be written and read.
template <class B>
class PropsHolder : public B {
public:
	Vector<StringName> names;
	Vector<Variant> values;

	int find(const StringName &p_name) const {
		for (int i = 0; i < names.size(); i++) {
			if (names[i] == p_name) {
				return i;
			}
		}
		return -1;
	}

	bool store(const StringName &p_name, const Variant &p_value, bool p_any) {
		int i = find(p_name);
		if (i >= 0) {
			values.write(i) = p_value;
			return true;
		}
		if (!p_any) {
			return false;
		}
		names.push_back(p_name);
		values.push_back(p_value);
		return true;
	}

	PropsHolder() {
		// Dictionaries compare by identity: fresh holders share one empty
		// dictionary, so an untouched one equals the class default.
		static const Dictionary shared_empty;
		for (Variant::Type t : stored_types()) {
			names.push_back(prop_name(t));
			values.push_back(t == Variant::DICTIONARY ? Variant(shared_empty) : empty_of(t));
		}
	}
};

class PropsNode : public PropsHolder<Node> {
	ZCLASS(PropsNode, Node);

public:
	std::vector<std::string> calls;

	// Each call as "a|b|c", "-" standing for an argument not given.
	void hit(const Variant &p_a, const Variant &p_b, const Variant &p_c) {
		auto text = [](const Variant &v) { return v.get_type() == Variant::NIL ? std::string("-") : to_std(String(v)); };
		calls.push_back(text(p_a) + "|" + text(p_b) + "|" + text(p_c));
	}

protected:
	bool _set(const StringName &p_name, const Variant &p_value) { return store(p_name, p_value, false); }
	bool _get(const StringName &p_name, Variant &r_ret) const {
		int i = find(p_name);
		if (i < 0) {
			return false;
		}
		r_ret = values[i];
		return true;
	}
	void _get_property_list(List<PropertyInfo> *p_list) const {
		for (int i = 0; i < names.size(); i++) {
			p_list->push_back(PropertyInfo(i < int(stored_types().size()) ? stored_types()[i] : values[i].get_type(), names[i]));
		}
	}
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("hit", "a", "b", "c"), &PropsNode::hit, DEFVAL(Variant()), DEFVAL(Variant()), DEFVAL(Variant()));
		ADD_SIGNAL(MethodInfo("fired", PropertyInfo(Variant::NIL, "value")));
		ADD_SIGNAL(MethodInfo("pinged"));
	}
};

class PropsResource : public PropsHolder<Resource> {
	ZCLASS(PropsResource, Resource);

protected:
	bool _set(const StringName &p_name, const Variant &p_value) { return store(p_name, p_value, true); }
	bool _get(const StringName &p_name, Variant &r_ret) const {
		int i = find(p_name);
		if (i < 0) {
			return false;
		}
		r_ret = values[i];
		return true;
	}
	void _get_property_list(List<PropertyInfo> *p_list) const {
		for (int i = 0; i < names.size(); i++) {
			p_list->push_back(PropertyInfo(i < int(stored_types().size()) ? stored_types()[i] : values[i].get_type(), names[i]));
		}
	}
};

// A resource that is not a node, for the "node of a resource class" case.
class PlainResource : public Resource {
	ZCLASS(PlainResource, Resource);
};

// Copies a directory tree of hand-written files.
inline void copy_tree(const std::string &p_from, const std::string &p_to) {
	DIR *d = opendir(p_from.c_str());
	if (!d) {
		return;
	}
	mkdir(p_to.c_str(), 0755);
	while (dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name == "." || name == "..") {
			continue;
		}
		std::string from = p_from + "/" + name;
		std::string to = p_to + "/" + name;
		if (e->d_type == DT_DIR) {
			copy_tree(from, to);
			continue;
		}
		FILE *in = fopen(from.c_str(), "rb");
		FILE *out = fopen(to.c_str(), "wb");
		char buf[4096];
		size_t n;
		while (in && out && (n = fread(buf, 1, sizeof(buf), in)) > 0) {
			fwrite(buf, 1, n, out);
		}
		if (in) {
			fclose(in);
		}
		if (out) {
			fclose(out);
		}
	}
	closedir(d);
}

class SceneResourceFixture : public ::testing::Test {
protected:
	TempDir dir;
	ResourcePathScope *res_scope = nullptr;
	MessageQueue *queue = nullptr;
	Ref<ResourceFormatLoaderText> loader;
	Ref<ResourceFormatSaverText> saver;

	void SetUp() override {
		TestEnvironment::install();
		ClassDB::register_class<Node>();
		ClassDB::register_class<Viewport>();
		ClassDB::register_class<Timer>();
		ClassDB::register_class<InstancePlaceholder>();
		ClassDB::register_class<SceneState>();
		ClassDB::register_class<PackedScene>();
		ClassDB::register_class<PropsNode>();
		ClassDB::register_class<PropsResource>();
		ClassDB::register_class<PlainResource>();
		ClassDB::register_class<InertScript>();
		copy_tree(std::string(ZAVEL_TEST_DATA_DIR) + "/scene/resources/files", dir.get());
		res_scope = new ResourcePathScope(String::utf8(dir.get().c_str()));
		queue = new MessageQueue();
		loader.instance();
		saver.instance();
		ResourceLoader::add_resource_format_loader(loader, true);
		ResourceSaver::add_resource_format_saver(saver, true);
	}

	void TearDown() override {
		ResourceLoader::remove_resource_format_loader(loader);
		ResourceSaver::remove_resource_format_saver(saver);
		loader.unref();
		saver.unref();
		delete queue;
		delete res_scope;
	}

	void write(const std::string &p_name, const std::string &p_text) const { dir.write(p_name, p_text); }
	std::string read(const std::string &p_name) const { return dir.read(p_name); }

	Ref<PackedScene> load_scene(const String &p_path, Error *r_error = nullptr) {
		return ResourceLoader::load(p_path, "", false, r_error);
	}
};

// Frees a tree when the test ends, whatever happens.
class TreeGuard {
	Node *root;

public:
	explicit TreeGuard(Node *p_root) :
			root(p_root) {}
	~TreeGuard() {
		if (root) {
			memdelete(root);
		}
	}
	TreeGuard(const TreeGuard &) = delete;
	TreeGuard &operator=(const TreeGuard &) = delete;
};

} // namespace scene_resource_test
