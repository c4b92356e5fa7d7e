// The text resource format: the loader (tag by tag, one resource per poll, the
// scene part in one step through the packed-scene tables), dependency queries
// and renaming, and the saver.
#include "scene/resources/resource_format_text.h"

#include "core/class_db.h"
#include "core/os/dir_access.h"
#include "core/os/project_paths.h"
#include "core/print_string.h"
#include "scene/resources/packed_scene.h"

namespace {

// The saver and rename_dependencies write this number into the header tag, and open and recognize
// refuse a file whose number is greater. With 2 here, a file marked 3 is refused, while one marked
// 1, or with no format field, is read.
constexpr int FORMAT_VERSION = 2;

// Usage bits of properties that only the savers look at.
constexpr uint32_t USAGE_STORE_IF_NULL = 16384;
// A property with this bit is read once, in _find_resources, and its value kept in
// non_persistent_map. The write loop takes it from there, because a second get could return a
// different object that has no id in the file.
constexpr uint32_t USAGE_RESOURCE_NOT_PERSISTENT = 16777216;

// Property names are written bare when the reader gives them back unchanged:
// printable ASCII without space, "=", a double quote, "[" (which would start a
// tag) or ";" (which would start a comment).
String encode_property_name(const String &p_name) {
	// An empty name is quoted as well, since nothing would stand before the "=". For example
	// "region/rect" stays bare, while "cell size" is quoted because the space (32) lies below the
	// accepted range of 33 to 126.
	bool bare = !p_name.empty();
	for (int i = 0; bare && i < p_name.length(); i++) {
		CharType c = p_name[i];
		bare = c >= 33 && c <= 126 && c != '=' && c != '"' && c != '[' && c != ';';
	}
	return bare ? p_name : VariantWriter::quote_string(p_name);
}

} // namespace

// --- the loader -------------------------------------------------------------------

ResourceFormatLoaderText *ResourceFormatLoaderText::singleton = nullptr;
ResourceFormatSaverText *ResourceFormatSaverText::singleton = nullptr;

// Reports error_text with the file and the current line. It does not set error, so each caller
// must also store a code there, or poll would carry on after the report.
void ResourceInteractiveLoaderText::_printerr() {
	ERR_PRINTS(res_path + ":" + itos(lines) + " - Parse Error: " + error_text);
}

String ResourceInteractiveLoaderText::_resolve_ext_path(const String &p_path) const {
	if (p_path.find("://") == -1 && p_path.is_rel_path()) {
		return ProjectPaths::localize_path(res_path.get_base_dir().plus_file(p_path));
	}
	return p_path;
}

// Static entry points for the parser, which calls plain functions. p_self is the userdata that
// open or recognize put into rp, so rp must be filled in before any tag is parsed.
Error ResourceInteractiveLoaderText::_parse_sub_resources(void *p_self, VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str) {
	return static_cast<ResourceInteractiveLoaderText *>(p_self)->_parse_sub_resource(p_stream, r_res, r_line, r_err_str);
}

Error ResourceInteractiveLoaderText::_parse_ext_resources(void *p_self, VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str) {
	return static_cast<ResourceInteractiveLoaderText *>(p_self)->_parse_ext_resource(p_stream, r_res, r_line, r_err_str);
}

// Reads "id )" of a reference; the number goes to r_id.
static Error _read_reference_id(VariantParser::Stream *p_stream, int64_t &r_id, int &r_line, String &r_err_str) {
	// Reading starts at the number, so the caller must already have consumed the opening
	// parenthesis. The closing one is consumed here, which leaves the stream just after the
	// reference.
	VariantParser::Token token;
	VariantParser::get_token(p_stream, token, r_line, r_err_str);
	if (token.type != VariantParser::TK_NUMBER) {
		r_err_str = "Expected number (sub-resource index)";
		return ERR_PARSE_ERROR;
	}
	r_id = token.value;
	VariantParser::get_token(p_stream, token, r_line, r_err_str);
	if (token.type != VariantParser::TK_PARENTHESIS_CLOSE) {
		r_err_str = "Expected ')'";
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// sub_resource_ref := 'SubResource' '(' number ')'
Error ResourceInteractiveLoaderText::_parse_sub_resource(VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str) {
	int64_t id = 0;
	Error err = _read_reference_id(p_stream, id, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	// The reference has been consumed by now, so parsing goes on correctly. Dependency queries and
	// recognize get null here and need no sub-resource to exist.
	if (ignore_resource_parsing) {
		r_res = REF();
		return OK;
	}
	String path = local_path + "::" + itos(id);
	// The sub-resource being read is already in the cache, so the lookup below would find it.
	// Giving it a counted reference to itself would keep it alive for good, which is why null is
	// returned instead.
	if (path == current_sub_path) {
		WARN_PRINTS(res_path + ":" + itos(r_line) + " - the sub-resource " + path + " refers to itself; read as null.");
		r_res = REF();
		return OK;
	}
	RES res = ResourceCache::get_ref(path);
	if (res.is_null()) {
		r_err_str = "Can't load cached sub-resource: " + path;
		return ERR_PARSE_ERROR;
	}
	r_res = res;
	return OK;
}

// ext_resource_ref := 'ExtResource' '(' number ')'
Error ResourceInteractiveLoaderText::_parse_ext_resource(VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str) {
	// Maps the file's id to the path and type that _poll_ext_resource recorded, then loads that
	// path. An id with no [ext_resource] tag is a parse error, but a known id whose resource fails
	// to load gives a warning and null, so the rest of the file is still read.
	int64_t id = 0;
	Error err = _read_reference_id(p_stream, id, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	if (ignore_resource_parsing) {
		r_res = REF();
		return OK;
	}
	// The range is checked before narrowing because the map is keyed by int. Without it, id
	// 4294967297 would typically wrap to 1 and silently pick another resource.
	const Map<int, ExtResource>::Element *E = (id >= INT32_MIN && id <= INT32_MAX) ? ext_resources.find(int(id)) : nullptr;
	if (!E) {
		r_err_str = "Can't load cached ext-resource #" + itos(id);
		return ERR_PARSE_ERROR;
	}
	String path = _resolve_ext_path(E->get().path);
	RES res = ResourceLoader::load(path, E->get().type);
	if (res.is_null()) {
		WARN_PRINTS("Couldn't load external resource: " + path);
	}
	r_res = res;
	return OK;
}

Error ResourceInteractiveLoaderText::_read_next_tag() {
	// Blank and comment lines may follow the last tag: the end of the file is not an error here.
	while (true) {
		// Skips blanks and comments up to the next tag, keeping the line count right for error
		// reports, and then parses the tag into next_tag. ERR_FILE_EOF means nothing but blanks
		// and comments was left; each caller decides whether the file may end there.
		CharType c = stream.get_char();
		if (c == 0) {
			return ERR_FILE_EOF;
		}
		if (c == ';') {
			// The newline that ends a comment is consumed by this loop, so it has to be counted
			// here; the newline branch below never sees it.
			while (c != 0 && c != '\n') {
				c = stream.get_char();
			}
			if (c == 0) {
				return ERR_FILE_EOF;
			}
			lines++;
			continue;
		}
		if (c == '\n') {
			lines++;
			continue;
		}
		if (c < 33) {
			continue;
		}
		// The character is the first of the tag and parse_tag expects to read it itself, so it
		// goes back to the stream.
		stream.unget_char(c);
		return VariantParser::parse_tag(&stream, lines, error_text, next_tag, &rp);
	}
}

RES ResourceInteractiveLoaderText::_create_resource(const String &p_type) {
	// A class that is no resource is refused by name: making one could have effects.
	bool is_resource = ClassDB::class_exists(p_type) && ClassDB::is_parent_class(p_type, "Resource");
	// An existing class of the wrong kind and a class that is unknown or cannot be instanced get
	// different messages. Both set error to ERR_FILE_CORRUPT and return null, so a caller only has
	// to return error.
	if (ClassDB::class_exists(p_type) && !is_resource) {
		error_text += "Can't create sub resource of type, because not a resource: " + p_type;
		_printerr();
		error = ERR_FILE_CORRUPT;
		return RES();
	}
	Resource *r = is_resource && ClassDB::can_instance(p_type) ? Object::cast_to<Resource>(ClassDB::instance(p_type)) : nullptr;
	if (!r) {
		error_text += "Can't create sub resource of type: " + p_type;
		_printerr();
		error = ERR_FILE_CORRUPT;
		return RES();
	}
	// The new object is handed straight to a counted reference, which owns it from here on.
	return RES(r);
}

// The loader sets properties of sub-resources and of the main resource through this method, so the
// 'script' rule covers both. Node properties do not pass here, as they are stored as records, and
// _parse_node_tag repeats the check for them.
void ResourceInteractiveLoaderText::_set_property(Object *p_object, const String &p_name, const Variant &p_value) {
	if (untrusted && p_name == "script") {
		WARN_PRINTS(res_path + ":" + itos(lines) + " - a file from outside the game does not attach scripts; 'script' ignored.");
		return;
	}
	p_object->set(p_name, p_value);
}

Error ResourceInteractiveLoaderText::_poll_ext_resource() {
	// Each row pairs a field the tag must have with the message reported when it is absent. The
	// fields are checked before any is read below.
	static const char *const required[][2] = {
		{ "path", "Missing 'path' in external resource tag" },
		{ "type", "Missing 'type' in external resource tag" },
		{ "id", "Missing 'id' in external resource tag" },
	};
	for (const auto &field : required) {
		if (!next_tag.fields.has(field[0])) {
			error = ERR_FILE_CORRUPT;
			error_text = field[1];
			_printerr();
			return error;
		}
	}
	String path = _resolve_ext_path(next_tag.fields["path"]);
	String type = next_tag.fields["type"];
	int index = next_tag.fields["id"];

	RES res = ResourceLoader::load(path, type);
	if (res.is_null()) {
		// A missing resource ends the load only when the global setting asks for it. Otherwise the
		// load goes on, and references to the resource are read as null.
		if (ResourceLoader::get_abort_on_missing_resources()) {
			error = ERR_FILE_CORRUPT;
			error_text = "[ext_resource] referenced nonexistent resource at: " + path;
			_printerr();
			return error;
		}
	} else {
		// This reference keeps the resource alive while the loader exists, even when nothing read
		// so far refers to it.
		resource_cache.push_back(res);
	}
	// Recorded even when the load above failed, so a later ExtResource with this id is read as
	// null with a warning instead of failing as an unknown id. If two tags share an id, the later
	// one replaces the earlier.
	ext_resources[index] = ExtResource{ path, type };

	error = _read_next_tag();
	// External resources are followed by something that uses them, so a file ending right after
	// such a tag counts as cut short.
	if (error == ERR_FILE_EOF) {
		error = ERR_FILE_CORRUPT;
		error_text = "Unexpected end of file";
	}
	if (error) {
		_printerr();
	}
	// Counts one stage for the tag just handled, which is what get_stage reports against
	// load_steps.
	resource_current++;
	return error;
}

Error ResourceInteractiveLoaderText::_poll_sub_resource() {
	if (!next_tag.fields.has("type")) {
		error = ERR_FILE_CORRUPT;
		error_text = "Missing 'type' in external resource tag";
		_printerr();
		return error;
	}
	if (!next_tag.fields.has("id")) {
		error = ERR_FILE_CORRUPT;
		error_text = "Missing 'index' in external resource tag";
		_printerr();
		return error;
	}
	String type = next_tag.fields["type"];
	int id = next_tag.fields["id"];
	String path = local_path + "::" + itos(id);

	// A sub-resource still alive from an earlier load is kept as it is.
	RES res;
	if (!ResourceCache::has(path)) {
		res = _create_resource(type);
		if (res.is_null()) {
			return error;
		}
		resource_cache.push_back(res);
		// Setting the path registers the resource in the cache, where _parse_sub_resource looks it
		// up. It happens before the properties are read, and current_sub_path exists to catch a
		// reference back to this same path.
		res->set_path(path);
	}
	resource_current++;

	current_sub_path = path;
	while (true) {
		String assign;
		Variant value;
		bool is_tag = false;
		// One call yields either a property, in assign and value, or the following tag, in
		// next_tag with is_tag set. The loop therefore ends with the next tag already read, ready
		// for the next poll.
		error = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, &rp, false, &is_tag);
		if (error != OK || is_tag) {
			current_sub_path = String();
		}
		if (error == ERR_FILE_EOF) {
			// A file cut short after a sub-resource is corrupt, not complete.
			error = ERR_FILE_CORRUPT;
			error_text = "Premature end of file while parsing [sub_resource]";
		}
		if (error) {
			_printerr();
			return error;
		}
		if (is_tag) {
			return OK;
		}
		// When the live resource was kept, res is null and the values are dropped. They still have
		// to be parsed, because that is how the stream gets to the next tag.
		if (res.is_valid()) {
			_set_property(res.ptr(), assign, value);
		}
	}
}

Error ResourceInteractiveLoaderText::_poll_main_resource() {
	if (is_scene) {
		error_text += "found the 'resource' tag on a scene file!";
		_printerr();
		error = ERR_FILE_CORRUPT;
		return error;
	}
	// The type comes from the header tag, not from the [resource] tag, and _create_resource has
	// set error if this fails.
	RES res = _create_resource(res_type);
	if (res.is_null()) {
		return error;
	}
	resource = res;
	resource_current++;

	while (true) {
		String assign;
		Variant value;
		bool is_tag = false;
		error = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, &rp, false, &is_tag);
		// The end of the file is the successful end of a resource, and ERR_FILE_EOF is how poll
		// tells its caller that loading is done. The path is set only if the cache holds no other
		// resource under it.
		if (error == ERR_FILE_EOF) {
			if (!ResourceCache::has(res_path)) {
				resource->set_path(res_path);
			}
			resource->set_as_translation_remapped(translation_remapped);
			return error;
		}
		if (error) {
			_printerr();
			return error;
		}
		// The main resource must be the last tag of the file. Whatever it refers to has to stand
		// before it.
		if (is_tag) {
			error = ERR_FILE_CORRUPT;
			error_text = "Extra tag found when parsing main resource file";
			_printerr();
			return error;
		}
		_set_property(resource.ptr(), assign, value);
	}
}

// The sibling index, written as a quoted string by older savers and as an integer by hand.
static bool _read_index_field(const Variant &p_value, int &r_index) {
	// Returns false and leaves r_index untouched for anything that is neither an integer nor a
	// string holding one. Both index=3 and index="3" give 3, while index=3.5 is refused.
	if (p_value.get_type() == Variant::INT) {
		r_index = p_value;
		return true;
	}
	if (p_value.get_type() == Variant::STRING) {
		String text = String(p_value).strip_edges();
		if (text.is_valid_integer()) {
			r_index = text.to_int();
			return true;
		}
	}
	return false;
}

// Reads the whole scene part, from the first [node] tag to the end of the file, and adds each tag
// to the tables of a new SceneState. On success error is left at ERR_FILE_EOF and the scene is
// returned; null means that error holds the failure. Records are only collected here, and no node
// is made.
Ref<PackedScene> ResourceInteractiveLoaderText::_parse_node_tag() {
	Ref<PackedScene> packed_scene;
	packed_scene.instance();
	Ref<SceneState> state = packed_scene->get_state();

	while (true) {
		if (next_tag.name == "node") {
			int parent = -1;
			int owner = -1;
			int type = -1;
			int name = -1;
			int instance = -1;
			int index = -1;

			if (!next_tag.fields.has("name")) {
				// A node without a name could not be added under its parent.
				error = ERR_FILE_CORRUPT;
				error_text = "Missing 'name' in node tag";
				_printerr();
				return Ref<PackedScene>();
			}
			// The add_ calls return an index into the state's tables, and the record is built from
			// those indexes rather than from the values themselves.
			name = state->add_name(next_tag.fields["name"]);
			if (next_tag.fields.has("parent")) {
				NodePath np = next_tag.fields["parent"];
				np.prepend_period(); // paths of records are relative to the scene root
				parent = state->add_node_path(np);
			}
			if (next_tag.fields.has("type")) {
				type = state->add_name(next_tag.fields["type"]);
			} else {
				type = SceneState::TYPE_INSTANCE_ONLY; // a node an instanced scene makes
			}
			if (next_tag.fields.has("instance")) {
				instance = state->add_value(next_tag.fields["instance"]);
				// The record is added further down, so a count of 0 means this is the first node.
				// An instance on a first node without a parent means that the scene inherits from
				// that scene, so the value becomes the base scene and the record itself instances
				// nothing.
				if (state->get_node_count() == 0 && parent == -1) {
					state->set_base_scene(instance);
					instance = -1;
				}
			}
			if (next_tag.fields.has("instance_placeholder")) {
				String path = next_tag.fields["instance_placeholder"];
				int path_v = state->add_value(path);
				// A base scene has to be present when the scene is built, and a placeholder is
				// only a path string, so the first node may not use one.
				if (state->get_node_count() == 0) {
					error = ERR_FILE_CORRUPT;
					error_text = "Instance Placeholder can't be used for inheritance.";
					_printerr();
					return Ref<PackedScene>();
				}
				// The flag tells the index of a path string apart from the index of a scene value.
				// With path_v 5, the record holds 5 plus the flag bit, and the low bits give back
				// 5.
				instance = path_v | SceneState::FLAG_PLACEHOLDER;
			}
			if (next_tag.fields.has("owner")) {
				// A node gets the root, record 0, as owner when it has a parent and is made by
				// this file, that is, when it has a type or an instance. A tag with neither only
				// changes a node inside an instanced scene, so its owner stays -1. The root has no
				// parent and also keeps -1.
				owner = state->add_node_path(next_tag.fields["owner"]);
			} else if (parent != -1 && !(type == SceneState::TYPE_INSTANCE_ONLY && instance == -1)) {
				owner = 0; // the root owns what the file makes
			}
			if (next_tag.fields.has("index") && !_read_index_field(next_tag.fields["index"], index)) {
				error = ERR_FILE_CORRUPT;
				error_text = "Expected an integer for 'index' in node tag";
				_printerr();
				return Ref<PackedScene>();
			}

			// The record must exist before its groups and properties, since those are attached
			// through node_id.
			int node_id = state->add_node(parent, owner, type, name, instance, index);
			if (next_tag.fields.has("groups")) {
				Array groups = next_tag.fields["groups"];
				for (int i = 0; i < groups.size(); i++) {
					state->add_node_group(node_id, state->add_name(groups[i]));
				}
			}

			while (true) {
				String assign;
				Variant value;
				bool is_tag = false;
				error = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, &rp, false, &is_tag);
				if (error) {
					// Running out of input after a node is the normal end of a scene. error keeps
					// ERR_FILE_EOF, which poll passes on as the sign of completion.
					if (error != ERR_FILE_EOF) {
						_printerr();
						return Ref<PackedScene>();
					}
					return packed_scene;
				}
				// The following tag is already in next_tag, so control goes back to the outer
				// loop, which picks the branch by its name.
				if (is_tag) {
					break;
				}
				// The pair has been parsed by now, so skipping it leaves the stream in place and
				// only keeps the script out of the record.
				if (untrusted && assign == "script") {
					WARN_PRINTS(res_path + ":" + itos(lines) + " - a file from outside the game does not attach scripts; 'script' ignored.");
					continue;
				}
				state->add_node_property(node_id, state->add_name(assign), state->add_value(value));
			}
		} else if (next_tag.name == "connection") {
			static const char *const required[][2] = {
				{ "from", "missing 'from' field from connection tag" },
				{ "to", "missing 'to' field from connection tag" },
				{ "signal", "missing 'signal' field from connection tag" },
				{ "method", "missing 'method' field from connection tag" },
			};
			for (const auto &field : required) {
				if (!next_tag.fields.has(field[0])) {
					error = ERR_FILE_CORRUPT;
					error_text = field[1];
					return Ref<PackedScene>();
				}
			}
			NodePath from = next_tag.fields["from"];
			NodePath to = next_tag.fields["to"];
			StringName method = next_tag.fields["method"];
			StringName signal = next_tag.fields["signal"];
			// The saver leaves flags out when they equal CONNECT_PERSIST, so this default must
			// stay the same as the value tested there, or such connections would change when read
			// back.
			int flags = Object::CONNECT_PERSIST;
			Array binds;
			if (next_tag.fields.has("flags")) {
				flags = next_tag.fields["flags"];
			}
			if (next_tag.fields.has("binds")) {
				binds = next_tag.fields["binds"];
			}
			Vector<int> bind_ints;
			// Bound arguments go into the shared value table, and the connection keeps only their
			// indexes, in the order of the call.
			for (int i = 0; i < binds.size(); i++) {
				bind_ints.push_back(state->add_value(binds[i]));
			}
			state->add_connection(state->add_node_path(from.simplified()), state->add_node_path(to.simplified()),
					state->add_name(signal), state->add_name(method), flags, bind_ints);

			error = _read_next_tag();
			if (error) {
				if (error != ERR_FILE_EOF) {
					_printerr();
					return Ref<PackedScene>();
				}
				return packed_scene;
			}
		} else if (next_tag.name == "editable") {
			if (!next_tag.fields.has("path")) {
				error = ERR_FILE_CORRUPT;
				error_text = "missing 'path' field from connection tag";
				_printerr();
				return Ref<PackedScene>();
			}
			NodePath path = next_tag.fields["path"];
			state->add_editable_instance(path.simplified());

			error = _read_next_tag();
			if (error) {
				if (error != ERR_FILE_EOF) {
					_printerr();
					return Ref<PackedScene>();
				}
				return packed_scene;
			}
		} else {
			error = ERR_FILE_CORRUPT;
			_printerr();
			return Ref<PackedScene>();
		}
	}
}

// Handles the tag that open or the previous poll left in next_tag. ERR_FILE_EOF means finished and
// any other error means failure. Both stay in error, so polling again returns the same result
// without reading on.
Error ResourceInteractiveLoaderText::poll() {
	if (error != OK) {
		return error;
	}
	if (next_tag.name == "ext_resource") {
		return _poll_ext_resource();
	}
	if (next_tag.name == "sub_resource") {
		return _poll_sub_resource();
	}
	if (next_tag.name == "resource") {
		return _poll_main_resource();
	}
	if (next_tag.name == "node") {
		if (!is_scene) {
			error_text += "found the 'node' tag on a resource file!";
			_printerr();
			error = ERR_FILE_CORRUPT;
			return error;
		}
		Ref<PackedScene> packed_scene = _parse_node_tag();
		// _parse_node_tag has already stored the reason in error, so it is returned as it stands.
		if (packed_scene.is_null()) {
			return error;
		}
		resource = packed_scene;
		if (!ResourceCache::has(res_path)) {
			packed_scene->set_path(res_path);
		}
		// The scene part is read in one go and is no stage of its own.
		error = ERR_FILE_EOF;
		return error;
	}
	error_text += "Unknown tag in file: " + next_tag.name;
	_printerr();
	error = ERR_FILE_CORRUPT;
	return error;
}

int ResourceInteractiveLoaderText::get_stage() const {
	return resource_current;
}

int ResourceInteractiveLoaderText::get_stage_count() const {
	// This is the load_steps of the header, or 0 when the header has none. It measures progress
	// only, and no loop here depends on it to stop.
	return resources_total;
}

void ResourceInteractiveLoaderText::set_translation_remapped(bool p_remapped) {
	translation_remapped = p_remapped;
}

void ResourceInteractiveLoaderText::set_local_path(const String &p_local_path) {
	// Only res_path changes, which is used for messages, for resolving relative external paths and
	// as the path of the finished resource. Sub-resource paths are still built from local_path.
	res_path = p_local_path;
}

Ref<Resource> ResourceInteractiveLoaderText::get_resource() {
	return resource;
}

// Reads the header and, unless p_skip_first_tag is set, the tag after it, so that poll finds its
// first tag in next_tag. local_path and res_path must be set before the call, as the origin check
// and the error reports use them. The loader owns p_f from here on and frees it in its destructor.
void ResourceInteractiveLoaderText::open(FileAccess *p_f, bool p_skip_first_tag, bool p_ignore_resources) {
	error = OK;
	lines = 1;
	f = p_f;
	stream.f = f;
	is_scene = false;
	ignore_resource_parsing = p_ignore_resources;
	resource_current = 0;
	untrusted = local_path.begins_with("user://");
	// Object(...) values build only counted classes whatever the file's origin: a
	// resource file may come from a pack or a download, and a plain object built
	// from a value would have no owner to free it.
	stream.object_policy = VariantParser::OBJECTS_REFERENCES_ONLY;

	rp.ext_func = _parse_ext_resources;
	rp.sub_func = _parse_sub_resources;
	rp.func = nullptr;
	rp.userdata = this;

	VariantParser::Tag tag;
	Error err = VariantParser::parse_tag(&stream, lines, error_text, tag, &rp);
	if (err) {
		error = err;
		_printerr();
		return;
	}

	if (tag.fields.has("format")) {
		int fmt = tag.fields["format"];
		if (fmt > FORMAT_VERSION) {
			error_text = "Saved with newer format version";
			_printerr();
			error = ERR_PARSE_ERROR;
			return;
		}
	}

	if (tag.name == "zv_scene") {
		is_scene = true;
	} else if (tag.name == "zv_resource") {
		if (!tag.fields.has("type")) {
			error_text = "Missing 'type' field in 'zv_resource' tag";
			_printerr();
			error = ERR_PARSE_ERROR;
			return;
		}
		res_type = tag.fields["type"];
	} else {
		error_text = "Unrecognized file type: " + tag.name;
		_printerr();
		error = ERR_PARSE_ERROR;
		return;
	}

	// The saver omits load_steps when there is a single step, so a missing field is normal and
	// gives 0.
	resources_total = tag.fields.has("load_steps") ? int(tag.fields["load_steps"]) : 0;

	if (!p_skip_first_tag) {
		// A file with nothing after its header holds neither a resource nor a node, so even a
		// plain end of file is reported as corrupt here.
		err = _read_next_tag();
		if (err) {
			error_text = "Unexpected end of file";
			_printerr();
			error = ERR_FILE_CORRUPT;
		}
	}
}

// Reads only the header tag and returns the type it names, or an empty string when the header
// cannot be used. References are read as null, so asking for a type loads no other resource. Like
// open, it takes over p_f.
String ResourceInteractiveLoaderText::recognize(FileAccess *p_f) {
	error = OK;
	lines = 1;
	f = p_f;
	stream.f = f;
	ignore_resource_parsing = true;
	rp.ext_func = _parse_ext_resources;
	rp.sub_func = _parse_sub_resources;
	rp.func = nullptr;
	rp.userdata = this;

	VariantParser::Tag tag;
	Error err = VariantParser::parse_tag(&stream, lines, error_text, tag, &rp);
	if (err) {
		_printerr();
		return "";
	}
	if (tag.fields.has("format")) {
		int fmt = tag.fields["format"];
		if (fmt > FORMAT_VERSION) {
			error_text = "Saved with newer format version";
			_printerr();
			return "";
		}
	}
	// A scene header has no type field, because the tag name alone settles the type.
	if (tag.name == "zv_scene") {
		return "PackedScene";
	}
	if (tag.name != "zv_resource") {
		error_text = "Unrecognized file type: " + tag.name;
		_printerr();
		return "";
	}
	if (!tag.fields.has("type")) {
		error_text = "Missing 'type' field in 'zv_resource' tag";
		_printerr();
		return "";
	}
	return tag.fields["type"];
}

void ResourceInteractiveLoaderText::get_dependencies(FileAccess *p_f, List<String> *p_dependencies, bool p_add_types) {
	// References are ignored, so the files are listed without being loaded. The first tag is read
	// by open, and the loop below starts from it.
	open(p_f, false, true);
	ERR_FAIL_COND(error != OK);

	// Stops at the first tag of another kind, which relies on external resources standing together
	// at the top of the file, where the saver puts them.
	while (next_tag.name == "ext_resource") {
		if (!next_tag.fields.has("type")) {
			error = ERR_FILE_CORRUPT;
			error_text = "Missing 'type' in external resource tag";
			_printerr();
			return;
		}
		if (!next_tag.fields.has("id")) {
			error = ERR_FILE_CORRUPT;
			error_text = "Missing 'id' in external resource tag";
			_printerr();
			return;
		}
		String path = next_tag.fields["path"];
		String type = next_tag.fields["type"];
		if (path.find("://") == -1 && path.is_rel_path()) {
			path = ProjectPaths::localize_path(local_path.get_base_dir().plus_file(path));
		}
		if (p_add_types) {
			path += "::" + type;
		}
		p_dependencies->push_back(path);

		Error err = _read_next_tag();
		if (err) {
			error_text = "Unexpected end of file";
			_printerr();
			error = ERR_FILE_CORRUPT;
			return;
		}
	}
}

// Writes a copy beside the file, with the header and the [ext_resource] tags rewritten and the
// rest copied byte for byte, and then renames the copy over the original. Without external
// resources it returns OK and the file is not touched; with them the file is rewritten even if no
// path is in p_map.
Error ResourceInteractiveLoaderText::rename_dependencies(FileAccess *p_f, const String &p_path, const Map<String, String> &p_map) {
	// The first tag is not read here, so that tag_end below marks the spot right after the header
	// and the loop sees each external resource tag itself.
	open(p_f, true, true);
	ERR_FAIL_COND_V(error != OK, error);

	String new_path = p_path + ".depren";
	FileAccess *fw = nullptr;
	String base_path = local_path.get_base_dir();
	// Marks where the unread remainder begins. It moves forward after each rewritten tag, but not
	// for the tag that ends the loop, which has been parsed already and must still be copied.
	uint64_t tag_end = f->get_position();

	while (true) {
		Error err = _read_next_tag();
		if (err == ERR_FILE_EOF) {
			// The empty tag has no name, so the test below treats the end of the file like any
			// other tag that ends the list.
			next_tag = VariantParser::Tag(); // a file of external resources only
		} else if (err != OK) {
			if (fw) {
				memdelete(fw);
				DirAccess *da = DirAccess::create_for_path(new_path);
				if (da) {
					da->remove(new_path);
					memdelete(da);
				}
			}
			error = ERR_FILE_CORRUPT;
			ERR_FAIL_V(error);
		}

		if (next_tag.name != "ext_resource") {
			if (!fw) {
				return OK; // nothing to rename
			}
			break;
		}

		// The copy is created only when the first external resource is met. The header has been
		// consumed by then, so it is written anew from what open kept: the kind of file, the type
		// and the load steps.
		if (!fw) {
			fw = FileAccess::open(new_path, FileAccess::WRITE);
			if (!fw) {
				error = ERR_CANT_CREATE;
				ERR_FAIL_V(error);
			}
			if (is_scene) {
				fw->store_line("[zv_scene load_steps=" + itos(resources_total) + " format=" + itos(FORMAT_VERSION) + "]\n");
			} else {
				fw->store_line("[zv_resource type=" + VariantWriter::quote_string(res_type) + " load_steps=" + itos(resources_total) + " format=" + itos(FORMAT_VERSION) + "]\n");
			}
		}

		// The half-written copy is removed before failing, so no .depren file stays behind and the
		// original is left as it was.
		if (!next_tag.fields.has("path") || !next_tag.fields.has("id") || !next_tag.fields.has("type")) {
			memdelete(fw);
			DirAccess *da = DirAccess::create_for_path(new_path);
			if (da) {
				da->remove(new_path);
				memdelete(da);
			}
			error = ERR_FILE_CORRUPT;
			ERR_FAIL_V(error);
		}

		String path = next_tag.fields["path"];
		int index = next_tag.fields["id"];
		String type = next_tag.fields["type"];

		bool relative = false;
		if (!path.begins_with("res://")) {
			path = base_path.plus_file(path).simplify_path();
			relative = true;
		}
		if (p_map.has(path)) {
			path = p_map[path];
		}
		if (relative) {
			path = base_path.path_to_file(path);
		}

		fw->store_line("[ext_resource path=" + VariantWriter::quote_string(path) + " type=" + VariantWriter::quote_string(type) + " id=" + itos(index) + "]");
		tag_end = f->get_position();
	}

	// The rest of the file is copied as it stands.
	f->seek(tag_end);
	// The remainder is moved as raw bytes in blocks, so values, comments and formatting are not
	// parsed or rewritten.
	uint8_t buffer[4096];
	while (true) {
		int64_t got = f->get_buffer(buffer, sizeof(buffer));
		if (got <= 0) {
			break;
		}
		fw->store_buffer(buffer, got);
	}
	// Both files are closed before the rename, since some systems, Windows among them, may refuse
	// to replace a file that is still open. Closing the copy also flushes its last bytes.
	f->close();

	bool all_ok = fw->get_error() == OK || fw->get_error() == ERR_FILE_EOF;
	memdelete(fw);
	DirAccess *da = DirAccess::create_for_path(p_path);
	if (!da) {
		return ERR_CANT_CREATE;
	}
	if (!all_ok) {
		da->remove(new_path);
		memdelete(da);
		return ERR_CANT_CREATE;
	}
	// Renamed over the original in one step, so a failure leaves the original as it was.
	Error rename_err = da->rename(new_path, p_path);
	if (rename_err != OK) {
		da->remove(new_path);
		memdelete(da);
		ERR_PRINTS("Can't replace '" + p_path + "' with its renamed copy.");
		return ERR_CANT_CREATE;
	}
	memdelete(da);
	return OK;
}

ResourceInteractiveLoaderText::~ResourceInteractiveLoaderText() {
	// f stays null if neither open nor recognize was called. Otherwise this is where the file is
	// freed, so the functions below that hand over a file must not free it themselves.
	if (f) {
		memdelete(f);
	}
}

Ref<ResourceInteractiveLoader> ResourceFormatLoaderText::load_interactive(const String &p_path, const String &p_original_path, Error *r_error) {
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}
	Error err;
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ, &err);
	ERR_FAIL_COND_V(err != OK, Ref<ResourceInteractiveLoader>());

	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText);
	// The original path, when given, is what the resource is known by, while p_path is merely the
	// file that is read. Cache paths, relative references and the origin check follow the original
	// path.
	String path = p_original_path != "" ? p_original_path : p_path;
	ria->local_path = ProjectPaths::localize_path(path);
	ria->res_path = ria->local_path;
	ria->open(f);
	// The loader is returned even when open failed. The failure shows in r_error, and the first
	// poll returns it again.
	if (r_error) {
		*r_error = ria->error;
	}
	return ria;
}

void ResourceFormatLoaderText::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	if (p_type == "") {
		get_recognized_extensions(p_extensions);
		return;
	}
	if (p_type == "PackedScene") {
		p_extensions->push_back("tscn");
	} else {
		p_extensions->push_back("tres");
	}
}

void ResourceFormatLoaderText::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("tscn");
	p_extensions->push_back("tres");
}

bool ResourceFormatLoaderText::handles_type(const String &p_type) const {
	// No type is turned away here. The extension lists above and get_resource_type below are what
	// tell scenes and other resources apart.
	return true;
}

String ResourceFormatLoaderText::get_resource_type(const String &p_path) const {
	String ext = p_path.get_extension().to_lower();
	// The extension settles the type of a scene without opening the file. A .tres may hold any
	// resource type, so its header has to be read.
	if (ext == "tscn") {
		return "PackedScene";
	}
	if (ext != "tres") {
		return "";
	}
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		return "";
	}
	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText);
	ria->local_path = ProjectPaths::localize_path(p_path);
	ria->res_path = ria->local_path;
	return ria->recognize(f);
}

void ResourceFormatLoaderText::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		ERR_FAIL();
	}
	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText);
	ria->local_path = ProjectPaths::localize_path(p_path);
	ria->res_path = ria->local_path;
	ria->get_dependencies(f, p_dependencies, p_add_types);
}

Error ResourceFormatLoaderText::rename_dependencies(const String &p_path, const Map<String, String> &p_map) {
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
	if (!f) {
		ERR_FAIL_V(ERR_CANT_OPEN);
	}
	Ref<ResourceInteractiveLoaderText> ria = memnew(ResourceInteractiveLoaderText);
	ria->local_path = ProjectPaths::localize_path(p_path);
	ria->res_path = ria->local_path;
	return ria->rename_dependencies(f, p_path, p_map);
}

ResourceFormatLoaderText::~ResourceFormatLoaderText() {
	// Cleared only if it points to this object, so destroying another instance leaves the
	// registered one in place.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// --- the saver --------------------------------------------------------------------

String ResourceFormatSaverTextInstance::_write_resources(void *ud, const REF &p_resource) {
	return static_cast<ResourceFormatSaverTextInstance *>(ud)->_write_resource(p_resource);
}

// Gives the text that stands for a resource inside a value. External resources are tried first,
// then sub-resources already written, and last a plain path. A resource that fits none of these is
// reported and written as null.
String ResourceFormatSaverTextInstance::_write_resource(const REF &p_resource) {
	RES res = p_resource;
	if (res.is_null()) {
		return "null";
	}
	const Map<RES, int>::Element *E = external_resources.find(res);
	if (E) {
		// Indexes in external_resources start at 0 and ids in the file at 1, so index 0 is written
		// as ExtResource( 1 ), matching the tags that save writes.
		return "ExtResource( " + itos(E->get() + 1) + " )";
	}
	// Must come before the lookup below: a sub-resource is entered in internal_resources before
	// its properties are written, so a reference to itself would be found there.
	if (res == writing) {
		ERR_PRINTS("A sub-resource of '" + local_path + "' holds itself: saved as null.");
		return "null";
	}
	E = internal_resources.find(res);
	if (E) {
		return "SubResource( " + itos(E->get()) + " )";
	}
	if (res->get_path().length() && res->get_path().find("::") == -1) {
		String path = relative_paths ? local_path.path_to_file(res->get_path()) : res->get_path();
		return "Resource( " + VariantWriter::quote_string(path) + " )";
	}
	ERR_FAIL_V("null");
}

String ResourceFormatSaverTextInstance::_write_value(const Variant &p_value) {
	String text;
	VariantWriter::write_to_string(p_value, text, _write_resources, this);
	return text;
}

// Collects what has to be written. Resources with a file of their own get an external index, and
// the others go to saved_resources after everything they hold. If main M holds A and then B, and A
// holds C, none with a path, the list becomes C, A, B, M, so the main resource ends up last, where
// save expects it.
void ResourceFormatSaverTextInstance::_find_resources(const Variant &p_variant, bool p_main, int p_depth) {
	// Containers that hold themselves end here; the writer cuts them off alike.
	if (p_depth > VariantParser::MAX_NESTING) {
		return;
	}
	switch (p_variant.get_type()) {
		case Variant::OBJECT: {
			RES res = p_variant;
			if (res.is_null() || external_resources.has(res)) {
				return;
			}
			// A path without "::" belongs to a file of its own, so only a reference is kept. The
			// main resource is exempt because it is the one being written, and bundling pulls such
			// resources into this file instead.
			if (!p_main && !bundle_resources && res->get_path().length() && res->get_path().find("::") == -1) {
				// Taking the current size as the index gives 0, 1, 2 and so on without gaps, which
				// save relies on when it sorts the entries into an array.
				int index = external_resources.size();
				external_resources[res] = index;
				return;
			}
			// A resource shared by several holders is listed once, at its first completed visit,
			// and later references use the same id.
			if (resource_set.has(res)) {
				return;
			}
			if (resources_visiting.has(res)) {
				// Met again inside itself: followed once only. A reference back to a
				// sub-resource written later in the file is saved as null.
				ERR_PRINTS("Circular reference between sub-resources of '" + local_path + "': the reference back is saved as null.");
				return;
			}
			resources_visiting.insert(res);

			List<PropertyInfo> property_list;
			res->get_property_list(&property_list);
			// The visiting order decides the order of saved_resources, and through it the ids
			// given to new sub-resources, so it is fixed by sorting.
			property_list.sort();
			for (const PropertyInfo &pi : property_list) {
				if (!(pi.usage & PROPERTY_USAGE_STORAGE)) {
					continue;
				}
				Variant v = res->get(pi.name);
				if (pi.usage & USAGE_RESOURCE_NOT_PERSISTENT) {
					// The object is remembered per resource and property name, so that the write
					// loop writes the same one that is listed here.
					non_persistent_map[NonPersistentKey{ res, pi.name }] = v;
					RES sres = v;
					if (sres.is_valid()) {
						resource_set.insert(sres);
						saved_resources.push_back(sres);
						continue;
					}
				}
				_find_resources(v, false, p_depth + 1);
			}

			resources_visiting.erase(res);
			// After what it holds, so those are there when it is read back.
			resource_set.insert(res);
			saved_resources.push_back(res);
		} break;
		case Variant::ARRAY: {
			Array varray = p_variant;
			for (int i = 0; i < varray.size(); i++) {
				_find_resources(varray[i], false, p_depth + 1);
			}
		} break;
		case Variant::DICTIONARY: {
			Dictionary d = p_variant;
			Array values = d.values();
			for (int i = 0; i < values.size(); i++) {
				_find_resources(values[i], false, p_depth + 1);
			}
		} break;
		default: {
		}
	}
}

// Works in two passes: _find_resources first decides what is external and what is written here,
// then the tags go out in the order the loader needs, with external resources, sub-resources, and
// finally the main resource or the nodes.
Error ResourceFormatSaverTextInstance::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	// The extension selects the scene layout. With any other extension packed_scene stays unset,
	// and the resource is written with a [resource] tag.
	if (p_path.ends_with(".tscn")) {
		packed_scene = p_resource;
	}

	Error err;
	f = FileAccess::open(p_path, FileAccess::WRITE, &err);
	ERR_FAIL_COND_V(err, ERR_CANT_OPEN);
	FileAccessRef _fref(f);

	local_path = ProjectPaths::localize_path(p_path);

	relative_paths = p_flags & ResourceSaver::FLAG_RELATIVE_PATHS;
	skip_editor = p_flags & ResourceSaver::FLAG_OMIT_EDITOR_PROPERTIES;
	bundle_resources = p_flags & ResourceSaver::FLAG_BUNDLE_RESOURCES;
	takeover_paths = p_flags & ResourceSaver::FLAG_REPLACE_SUBRESOURCE_PATHS;
	if (!p_path.begins_with("res://")) {
		takeover_paths = false;
	}

	// Has to finish before the first line is written, because the header counts the steps and the
	// external tags stand ahead of their users.
	_find_resources(p_resource, true);

	if (packed_scene.is_valid()) {
		// The scenes its nodes instance are external resources too.
		Ref<SceneState> state = packed_scene->get_state();
		for (int i = 0; i < state->get_node_count(); i++) {
			// A placeholder holds only a path string, so there is no scene to list. It is written
			// with the node tag instead.
			if (state->is_node_instance_placeholder(i)) {
				continue;
			}
			Ref<PackedScene> instance = state->get_node_instance(i);
			if (instance.is_valid() && !external_resources.has(instance)) {
				int index = external_resources.size();
				external_resources[instance] = index;
			}
		}
	}

	{
		String title = packed_scene.is_valid() ? "[zv_scene " : "[zv_resource ";
		if (packed_scene.is_null()) {
			title += "type=" + VariantWriter::quote_string(p_resource->get_class()) + " ";
		}
		// One step for each external resource and each written one, the main resource included:
		// two external, one sub-resource and the main one give load_steps=4. A count of 1 is left
		// out.
		int load_steps = saved_resources.size() + external_resources.size();
		if (load_steps > 1) {
			title += "load_steps=" + itos(load_steps) + " ";
		}
		title += "format=" + itos(FORMAT_VERSION);
		f->store_string(title);
		f->store_line("]\n");
	}

	Vector<RES> sorted_er;
	// The map is ordered by resource, not by index, so the entries are put back in index order.
	// That way the id written below, i + 1, agrees with _write_resource.
	sorted_er.resize(external_resources.size());
	for (Map<RES, int>::Element *E = external_resources.front(); E; E = E->next()) {
		sorted_er.write(E->get()) = E->key();
	}
	for (int i = 0; i < sorted_er.size(); i++) {
		String p = sorted_er[i]->get_path();
		f->store_string("[ext_resource path=" + VariantWriter::quote_string(p) + " type=" + VariantWriter::quote_string(sorted_er[i]->get_save_class()) + " id=" + itos(i + 1) + "]\n");
	}
	if (external_resources.size()) {
		f->store_line(String());
	}

	// Sub-resources keep the ids they were loaded with, unless two claim one.
	Set<int> used_indices;
	for (List<RES>::Element *E = saved_resources.front(); E; E = E->next()) {
		RES res = E->get();
		// The last entry is the main resource, which needs no id. For the others, the first to
		// claim an id keeps it and a later one is reset to 0. With loaded ids 2, 2 and 5, the
		// second resource loses its 2 and gets a new id when it is written.
		if (E->next() && (res->get_path() == "" || res->get_path().find("::") != -1)) {
			if (res->get_subindex() != 0) {
				if (used_indices.has(res->get_subindex())) {
					res->set_subindex(0);
				} else {
					used_indices.insert(res->get_subindex());
				}
			}
		}
	}

	for (List<RES>::Element *E = saved_resources.front(); E; E = E->next()) {
		RES res = E->get();
		ERR_CONTINUE(!resource_set.has(res));
		bool main = E->next() == nullptr;
		if (main && packed_scene.is_valid()) {
			break; // a scene's main resource is the node part below
		}

		if (main) {
			f->store_line("[resource]");
		} else {
			if (res->get_subindex() == 0) {
				// A new id is one above the highest in use, or 1 if there is none. With 2 and 5
				// taken it is 6, which is then recorded so that the next new one becomes 7.
				int new_subindex = used_indices.size() ? used_indices.back()->get() + 1 : 1;
				res->set_subindex(new_subindex);
				used_indices.insert(new_subindex);
			}
			int idx = res->get_subindex();
			f->store_line("[sub_resource type=" + VariantWriter::quote_string(res->get_class()) + " id=" + itos(idx) + "]");
			if (takeover_paths) {
				res->set_path(p_path + "::" + itos(idx), true);
			}
			// Entered only now, so a reference is written as SubResource( id ) only if that tag
			// comes earlier in the file, as the loader requires.
			internal_resources[res] = idx;
		}

		// Tells _write_resource which resource is being written, so that a property holding the
		// resource itself is caught. It is reset after the properties.
		writing = res;
		List<PropertyInfo> property_list;
		res->get_property_list(&property_list);
		for (const PropertyInfo &pi : property_list) {
			if (skip_editor && pi.name.begins_with("__editor")) {
				continue;
			}
			if (!(pi.usage & PROPERTY_USAGE_STORAGE)) {
				continue;
			}
			String name = pi.name;
			Variant value;
			if (pi.usage & USAGE_RESOURCE_NOT_PERSISTENT) {
				const Map<NonPersistentKey, RES>::Element *NP = non_persistent_map.find(NonPersistentKey{ res, pi.name });
				if (NP) {
					value = NP->get();
				}
			} else {
				value = res->get(name);
			}

			Variant default_value = ClassDB::class_get_default_property_value(res->get_class_name(), name);
			// A value equal to the class default is left out, since a new object starts with it on
			// loading. A nil default means there is nothing to compare with, so the value is not
			// skipped here.
			if (default_value.get_type() != Variant::NIL && bool(Variant::evaluate(Variant::OP_EQUAL, value, default_value))) {
				continue;
			}
			// An empty object property is left out as well, unless its usage bit asks for null to
			// be written.
			if (pi.type == Variant::OBJECT && value.is_zero() && !(pi.usage & USAGE_STORE_IF_NULL)) {
				continue;
			}
			f->store_string(encode_property_name(name) + " = " + _write_value(value) + "\n");
		}
		writing = RES();

		f->store_line(String());
	}

	if (packed_scene.is_valid()) {
		Ref<SceneState> state = packed_scene->get_state();
		for (int i = 0; i < state->get_node_count(); i++) {
			StringName type = state->get_node_type(i);
			StringName name = state->get_node_name(i);
			int index = state->get_node_index(i);
			// With true, this gives the path of the parent, which is what the parent field holds.
			// It is empty for the root, so the field is then left out.
			NodePath path = state->get_node_path(i, true);
			NodePath owner = state->get_node_owner_path(i);
			Ref<PackedScene> instance = state->get_node_instance(i);
			String instance_placeholder = state->get_node_instance_placeholder(i);
			Vector<StringName> groups = state->get_node_groups(i);

			// Names, types and paths are quoted with escapes: a node name may hold a
			// backslash, a group or a path a double quote. Group names, one to a line,
			// take the full C escaping.
			String header = "[node";
			header += " name=" + VariantWriter::quote_string(name);
			// A record without a type is written without the field, and the reader turns the
			// missing field back into TYPE_INSTANCE_ONLY.
			if (type != StringName()) {
				header += " type=" + VariantWriter::quote_string(type);
			}
			if (path != NodePath()) {
				header += " parent=" + VariantWriter::quote_string(path.simplified());
			}
			// The root as owner, ".", is not written, because the reader gives nodes made by the
			// file that owner by default.
			if (owner != NodePath() && owner != NodePath(".")) {
				header += " owner=" + VariantWriter::quote_string(owner.simplified());
			}
			if (index >= 0) {
				// Written as a quoted string, which _read_index_field accepts as well as a bare
				// integer. A negative index means no fixed position and is left out.
				header += " index=\"" + itos(index) + "\"";
			}
			if (groups.size()) {
				String sgroups = " groups=[\n";
				for (int j = 0; j < groups.size(); j++) {
					sgroups += VariantWriter::c_quote_string(groups[j]) + ",\n";
				}
				sgroups += "]";
				header += sgroups;
			}
			f->store_string(header);
			if (instance_placeholder != String()) {
				f->store_string(" instance_placeholder=" + _write_value(instance_placeholder));
			}
			if (instance.is_valid()) {
				// The scene was listed as external before the header was written, so this comes
				// out as an ExtResource reference.
				f->store_string(" instance=" + _write_value(instance));
			}
			f->store_line("]");

			for (int j = 0; j < state->get_node_property_count(i); j++) {
				f->store_string(encode_property_name(state->get_node_property_name(i, j)) + " = " + _write_value(state->get_node_property_value(i, j)) + "\n");
			}
			f->store_line(String());
		}

		for (int i = 0; i < state->get_connection_count(); i++) {
			String connstr = "[connection";
			connstr += " signal=" + VariantWriter::quote_string(state->get_connection_signal(i));
			connstr += " from=" + VariantWriter::quote_string(state->get_connection_source(i).simplified());
			connstr += " to=" + VariantWriter::quote_string(state->get_connection_target(i).simplified());
			connstr += " method=" + VariantWriter::quote_string(state->get_connection_method(i));
			int flags = state->get_connection_flags(i);
			// Left out for the default that _parse_node_tag assumes, so the two must change
			// together.
			if (flags != Object::CONNECT_PERSIST) {
				connstr += " flags=" + itos(flags);
			}
			Array binds = state->get_connection_binds(i);
			f->store_string(connstr);
			if (binds.size()) {
				f->store_string(" binds= " + _write_value(binds));
			}
			f->store_line("]");
		}

		Vector<NodePath> editable_instances = state->get_editable_instances();
		for (int i = 0; i < editable_instances.size(); i++) {
			f->store_line("\n[editable path=" + VariantWriter::quote_string(editable_instances[i]) + "]");
		}
	}

	// The results of the single writes are not looked at, so a failure such as a full disk is
	// noticed here, through the state the file keeps.
	if (f->get_error() != OK && f->get_error() != ERR_FILE_EOF) {
		f->close();
		return ERR_CANT_CREATE;
	}
	f->close();
	return OK;
}

Error ResourceFormatSaverText::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	if (p_path.ends_with(".sct") && p_resource->get_class() != "PackedScene") {
		return ERR_FILE_UNRECOGNIZED;
	}
	// A new instance for each save, because its maps, ids and flags describe one file and must not
	// carry over to the next.
	ResourceFormatSaverTextInstance saver;
	return saver.save(p_path, p_resource, p_flags);
}

bool ResourceFormatSaverText::recognize(const RES &p_resource) const {
	return true;
}

void ResourceFormatSaverText::get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const {
	// The choice follows the class of the object, so classes derived from PackedScene also get the
	// scene extension.
	if (Object::cast_to<PackedScene>(*p_resource)) {
		p_extensions->push_back("tscn");
	} else {
		p_extensions->push_back("tres");
	}
}

ResourceFormatSaverText::~ResourceFormatSaverText() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
