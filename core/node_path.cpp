// NodePath parsing, printing and path arithmetic. The few editing operations
// (simplify, prepend_period) copy shared data first, so other handles to the same
// path never see a change.
#include "core/node_path.h"

#include "core/os/memory.h"

// Starts the count at 1, which belongs to the handle that stores the returned pointer. has_slashes
// stays false, so callers that know its value set it afterwards.
NodePath::Data *NodePath::_make_data(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute) {
	Data *d = memnew(Data);
	d->refcount.init(1);
	d->path = p_path;
	d->subpath = p_subpath;
	d->absolute = p_absolute;
	return d;
}

void NodePath::unref() {
	// refcount.unref() is true for the last handle, which then frees the data. The pointer is
	// cleared either way, so a second call does nothing.
	if (data && data->refcount.unref()) {
		memdelete(data);
	}
	data = nullptr;
}

bool NodePath::is_absolute() const {
	return data && data->absolute;
}

int NodePath::get_name_count() const {
	return data ? data->path.size() : 0;
}

StringName NodePath::get_name(int p_idx) const {
	ERR_FAIL_COND_V(!data, StringName());
	ERR_FAIL_INDEX_V(p_idx, data->path.size(), StringName());
	return data->path[p_idx];
}

int NodePath::get_subname_count() const {
	return data ? data->subpath.size() : 0;
}

StringName NodePath::get_subname(int p_idx) const {
	ERR_FAIL_COND_V(!data, StringName());
	ERR_FAIL_INDEX_V(p_idx, data->subpath.size(), StringName());
	return data->subpath[p_idx];
}

Vector<StringName> NodePath::get_names() const {
	return data ? data->path : Vector<StringName>();
}

Vector<StringName> NodePath::get_subnames() const {
	return data ? data->subpath : Vector<StringName>();
}

StringName NodePath::get_concatenated_subnames() const {
	ERR_FAIL_COND_V(!data, StringName());
	// A null name means not joined yet. "position" and "x" give "position:x", kept for later
	// calls. It cannot go stale, because simplify() and prepend_period() build new Data instead of
	// editing the lists.
	if (!data->concatenated_subpath && data->subpath.size()) {
		String joined;
		for (int i = 0; i < data->subpath.size(); i++) {
			if (i > 0) {
				joined += ":";
			}
			joined += String(data->subpath[i]);
		}
		data->concatenated_subpath = joined;
	}
	return data->concatenated_subpath;
}

// XORs the absolute flag with the name hashes. Order does not count, so "a/b" and "b/a" hash alike
// and operator== tells them apart. Equal paths must get equal hashes, so a field that operator==
// ignores, such as has_slashes, has to stay out.
void NodePath::_update_hash_cache() const {
	uint32_t h = data->absolute ? 1 : 0;
	for (int i = 0; i < data->path.size(); i++) {
		h = h ^ data->path[i].hash();
	}
	for (int i = 0; i < data->subpath.size(); i++) {
		h = h ^ data->subpath[i].hash();
	}
	data->hash_cache = h;
	data->hash_cache_valid = true;
}

uint32_t NodePath::hash() const {
	if (!data) {
		return 0;
	}
	if (!data->hash_cache_valid) {
		_update_hash_cache();
	}
	return data->hash_cache;
}

NodePath::operator String() const {
	if (!data) {
		return String();
	}
	String ret;
	if (data->absolute) {
		ret = "/";
	}
	for (int i = 0; i < data->path.size(); i++) {
		if (i > 0) {
			ret += "/";
		}
		ret += String(data->path[i]);
	}
	for (int i = 0; i < data->subpath.size(); i++) {
		ret += ":";
		ret += String(data->subpath[i]);
	}
	return ret;
}

bool NodePath::is_empty() const {
	return !data;
}

bool NodePath::operator==(const NodePath &p_path) const {
	if (data == p_path.data) {
		return true;
	}
	if (!data || !p_path.data) {
		return false;
	}
	if (data->absolute != p_path.data->absolute) {
		return false;
	}
	if (data->path.size() != p_path.data->path.size() || data->subpath.size() != p_path.data->subpath.size()) {
		return false;
	}
	for (int i = 0; i < data->path.size(); i++) {
		if (data->path[i] != p_path.data->path[i]) {
			return false;
		}
	}
	for (int i = 0; i < data->subpath.size(); i++) {
		if (data->subpath[i] != p_path.data->subpath[i]) {
			return false;
		}
	}
	return true;
}

bool NodePath::operator!=(const NodePath &p_path) const {
	return !(*this == p_path);
}

NodePath &NodePath::operator=(const NodePath &p_path) {
	// Returning early for shared data also covers self-assignment, where unref() would clear the
	// very pointer about to be copied.
	if (this == &p_path || data == p_path.data) {
		return *this;
	}
	unref();
	if (p_path.data && p_path.data->refcount.ref()) {
		data = p_path.data;
	}
	return *this;
}

// Counts the leading names both paths share, then adds one ".." for each remaining source name,
// followed by the rest of the target. From "/root/a/b" to "/root/c:x" one name is shared, so the
// result is "../../c:x". If either path is not absolute, the result is the empty path, with an
// error.
NodePath NodePath::rel_path_to(const NodePath &p_np) const {
	ERR_FAIL_COND_V(!is_absolute(), NodePath());
	ERR_FAIL_COND_V(!p_np.is_absolute(), NodePath());

	Vector<StringName> src_dirs = get_names();
	Vector<StringName> dst_dirs = p_np.get_names();

	int common = 0;
	while (common < src_dirs.size() && common < dst_dirs.size() && src_dirs[common] == dst_dirs[common]) {
		common++;
	}

	Vector<StringName> relpath;
	StringName up("..");
	for (int i = src_dirs.size() - 1; i >= common; i--) {
		relpath.push_back(up);
	}
	for (int i = common; i < dst_dirs.size(); i++) {
		relpath.push_back(dst_dirs[i]);
	}
	// The same names on both sides leave nothing to walk; "." keeps the result from being the
	// empty path.
	if (relpath.size() == 0) {
		relpath.push_back(StringName("."));
	}
	return NodePath(relpath, p_np.get_subnames(), false);
}

NodePath NodePath::get_as_property_path() const {
	if (!data || !data->path.size()) {
		return *this;
	}
	String initial = String(data->path[0]);
	for (int i = 1; i < data->path.size(); i++) {
		initial += "/";
		initial += String(data->path[i]);
	}
	Vector<StringName> subpath = data->subpath;
	subpath.insert(0, StringName(initial));
	return NodePath(Vector<StringName>(), subpath, false);
}

void NodePath::prepend_period() {
	if (!data || !data->path.size() || data->path[0] == ".") {
		return;
	}
	Vector<StringName> path = data->path;
	path.insert(0, StringName("."));
	// Built before unref(), which may free the lists being copied from.
	Data *d = _make_data(path, data->subpath, data->absolute);
	d->has_slashes = data->has_slashes;
	unref();
	data = d;
}

void NodePath::simplify() {
	if (!data) {
		return;
	}
	Vector<StringName> path = data->path;
	bool changed = false;
	for (int i = 0; i < path.size(); i++) {
		// The last name stays whatever it is, so a lone "." or ".." survives.
		if (path.size() == 1) {
			break;
		}
		if (path[i] == ".") {
			path.remove(i);
			i--;
			changed = true;
		} else if (path[i] == ".." && i > 0 && path[i - 1] != "." && path[i - 1] != "..") {
			// After both removals the name that followed the pair sits at i - 1, and i -= 2 plus
			// the loop's i++ lands there. In "a/b/../.." the pair "b/.." goes first, then i is 1
			// and "a/.." collapses to ".".
			path.remove(i - 1);
			path.remove(i - 1);
			i -= 2;
			changed = true;
			if (path.size() == 0) {
				path.push_back(StringName("."));
				break;
			}
		}
	}
	if (!changed) {
		return;
	}
	Data *d = _make_data(path, data->subpath, data->absolute);
	d->has_slashes = data->has_slashes;
	unref();
	data = d;
}

NodePath NodePath::simplified() const {
	NodePath np = *this;
	np.simplify();
	return np;
}

NodePath::NodePath(const Vector<StringName> &p_path, bool p_absolute) {
	// A relative path with no names is the empty path, which is_empty() recognises by the null
	// data.
	if (p_path.size() == 0 && !p_absolute) {
		return;
	}
	data = _make_data(p_path, Vector<StringName>(), p_absolute);
}

NodePath::NodePath(const Vector<StringName> &p_path, const Vector<StringName> &p_subpath, bool p_absolute) {
	if (p_path.size() == 0 && p_subpath.size() == 0 && !p_absolute) {
		return;
	}
	data = _make_data(p_path, p_subpath, p_absolute);
}

NodePath::NodePath(const NodePath &p_path) {
	if (p_path.data && p_path.data->refcount.ref()) {
		data = p_path.data;
	}
}

// path     := ["/"] names [":" subnames]
// names    := name { "/" name }      (empty names, as in "a//b", are skipped)
// subnames := subname { ":" subname } [":"]
NodePath::NodePath(const String &p_path) {
	if (p_path.length() == 0) {
		return;
	}
	const CharType *s = p_path.c_str();
	int len = p_path.length();
	bool absolute = s[0] == '/';

	Vector<StringName> subpath;
	int node_end = p_path.find_char(':');
	if (node_end != -1) {
		int from = node_end + 1;
		// Runs to i == len so that the end closes the last subname as a ":" would. In "a:b:c" it
		// cuts "b" at 3 and "c" at 5. An empty subname before the end, as in "a::b", is an error
		// and leaves the path empty.
		for (int i = from; i <= len; i++) {
			if (s[i] == ':' || i == len) {
				if (i == from) {
					if (i == len) {
						continue; // A trailing ":" ends the path.
					}
					ERR_FAIL();
				}
				subpath.push_back(StringName(p_path.substr(from, i - from)));
				from = i + 1;
			}
		}
	} else {
		node_end = len;
	}

	Vector<StringName> path;
	bool has_slashes = false;
	int from = absolute ? 1 : 0;
	for (int i = from; i <= node_end; i++) {
		if (i == node_end || s[i] == '/') {
			// The end of the node part is no slash, so "a" leaves the flag false and "a/b" sets
			// it. A leading "/" is passed over by the start index and does not count.
			if (i < node_end) {
				has_slashes = true;
			}
			if (i > from) {
				path.push_back(StringName(p_path.substr(from, i - from)));
			}
			from = i + 1;
		}
	}

	if (path.size() == 0 && !absolute && subpath.size() == 0) {
		return;
	}
	data = _make_data(path, subpath, absolute);
	data->has_slashes = has_slashes;
}

NodePath::~NodePath() {
	unref();
}
