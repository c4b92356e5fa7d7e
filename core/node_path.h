// NodePath: a parsed path of node names ("/"-separated) and property subnames
// (":"-separated), e.g. "/root/Player:position:x". A handle to shared, counted,
// immutable data (null for the empty path); the hash and the joined subnames are
// computed on first use and kept in the data.
#pragma once

#include "core/safe_refcount.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "core/vector.h"

class NodePath {
	struct Data {
		SafeRefCount refcount;
		Vector<StringName> path;
		Vector<StringName> subpath;
		StringName concatenated_subpath;
		bool absolute = false;
		bool has_slashes = false;
		mutable bool hash_cache_valid = false;
		mutable uint32_t hash_cache = 0;
	};

	mutable Data *data = nullptr;

	void unref();
	void _update_hash_cache() const;
	static Data *_make_data(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute);

public:
	bool is_absolute() const;
	int get_name_count() const;
	StringName get_name(int p_idx) const;
	int get_subname_count() const;
	StringName get_subname(int p_idx) const;
	Vector<StringName> get_names() const;
	Vector<StringName> get_subnames() const;
	// The subnames joined by ":"; the null name (with an error) for the empty path.
	StringName get_concatenated_subnames() const;

	// The path from this absolute path to another absolute one, with ".." steps.
	NodePath rel_path_to(const NodePath &p_np) const;
	// "a/b:c" becomes ":a/b:c": no names, the node part as the first subname.
	NodePath get_as_property_path() const;

	void prepend_period();
	uint32_t hash() const;
	operator String() const;
	bool is_empty() const;

	bool operator==(const NodePath &p_path) const;
	bool operator!=(const NodePath &p_path) const;
	NodePath &operator=(const NodePath &p_path);

	// Drops "." names and "name/.." pairs; "." remains when nothing else does.
	void simplify();
	NodePath simplified() const;

	NodePath(const Vector<StringName> &p_path, bool p_absolute);
	NodePath(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute);
	NodePath(const NodePath &p_path);
	NodePath(const String &p_path);
	NodePath(const char *p_path) :
			NodePath(String(p_path)) {}
	NodePath() = default;
	~NodePath();
};
