// What the static checks know about types: the base class of every class
// node, written type names, and the members, constants and methods of a type,
// whether it is a class of this file, a compiled script or an engine class.
// Nothing here compares two types: static types describe, they never reject.
#include "modules/zvscript/zvscript_parser.h"

#include "core/class_db.h"
#include "core/method_bind.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_language.h"

// Turns written code, compiled scripts, engine classes and plain values into DataType records, and
// looks up members, signatures and operator results on them. Inheritance comes first: it links
// class nodes through base_type, and both the type name search and the member lookups walk those
// links. A walk starts at the class nodes of the source, may cross over into compiled scripts, and
// for members and methods ends in the engine's class registry. An untyped result is an answer,
// meaning that nothing is known statically; failure is reported by returning false, and the
// resolving steps also set an error.
typedef ZVScriptParser::DataType DT;

// Longer chains than this are cycles the inheritance pass has already refused.
static const int MAX_CHAIN = 1024;

ZVScriptParser::ClassNode *ZVScriptParser::_main_class() const {
	return head && head->type == Node::TYPE_CLASS ? static_cast<ClassNode *>(head) : nullptr;
}

void ZVScriptParser::_set_error_at(const String &p_error, const Node *p_node) {
	_set_error(p_error, p_node ? p_node->line : 0, p_node ? p_node->column : 0);
}

// This helper and the two after it fill in only the fields of their own kind and leave the flags
// at their defaults. A caller that needs a constant or meta type sets the flag afterwards, as
// _get_member_type does for an inner class.
static DT _builtin(Variant::Type p_type) {
	DT t;
	t.has_type = true;
	t.kind = DT::BUILTIN;
	t.builtin_type = p_type;
	return t;
}

static DT _native(const StringName &p_class) {
	DT t;
	t.has_type = true;
	t.kind = DT::NATIVE;
	t.native_type = p_class;
	return t;
}

static DT _class(ZVScriptParser::ClassNode *p_class) {
	DT t;
	t.has_type = true;
	t.kind = DT::CLASS;
	t.class_type = p_class;
	return t;
}

// A class node of the file, by name: among the inner classes of p_class.
static ZVScriptParser::ClassNode *_inner_class(const ZVScriptParser::ClassNode *p_class, const StringName &p_name) {
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		if (p_class->subclasses[i]->name == p_name) {
			return p_class->subclasses[i];
		}
	}
	return nullptr;
}

// A constant of a script or of one of its base scripts.
static bool _script_constant(const Ref<Script> &p_script, const StringName &p_name, Variant &r_value) {
	Ref<Script> s = p_script;
	for (int depth = 0; s.is_valid() && depth < MAX_CHAIN; depth++) {
		const ZVScript *zv = Object::cast_to<ZVScript>(s.ptr());
		if (zv) {
			const Variant *v = zv->get_constants_map().getptr(p_name);
			if (v) {
				r_value = *v;
				return true;
			}
		} else {
			Map<StringName, Variant> constants;
			s->get_constants(&constants);
			const Map<StringName, Variant>::Element *E = constants.find(p_name);
			if (E) {
				r_value = E->get();
				return true;
			}
		}
		s = s->get_base_script();
	}
	return false;
}

// An engine class as the class registry knows it: the name as written, or
// "_" + name when only that is registered.
static StringName _registered_class(const StringName &p_class) {
	// An empty name means that neither form is registered, and both callers test for it. Types
	// keep the name as written, so this lookup is repeated at each use.
	if (ClassDB::class_exists(p_class)) {
		return p_class;
	}
	const StringName underscored = "_" + String(p_class);
	return ClassDB::class_exists(underscored) ? underscored : StringName();
}

// --- conversions ---------------------------------------------------------------------

DT ZVScriptParser::_type_from_script(const Ref<Script> &p_script, bool p_meta) const {
	DT t;
	if (p_script.is_null()) {
		return t;
	}
	t.has_type = true;
	t.kind = Object::cast_to<ZVScript>(p_script.ptr()) ? DT::ZVSCRIPT : DT::SCRIPT;
	t.script_type = p_script;
	// The engine class under the script is stored with it, so that member and method lookups can
	// go on in ClassDB when the script chain has no answer. The meta flag tells the script used as
	// a value from an instance of it.
	t.native_type = p_script->get_instance_base_type();
	t.is_meta_type = p_meta;
	return t;
}

DT ZVScriptParser::_type_from_variant(const Variant &p_value) {
	DT t;
	if (p_value.get_type() != Variant::OBJECT) {
		t = _builtin(p_value.get_type());
		t.is_constant = true;
		return t;
	}
	Object *obj = p_value.get_validated_object();
	// A null or freed object has no type to report, so it comes back untyped and without
	// is_constant.
	if (!obj) {
		return t;
	}
	Script *script = Object::cast_to<Script>(obj);
	// An object that is itself a script stands for the class, hence meta. Any other object is
	// described by the script attached to it or, without one, by its engine class. `attached`
	// holds a reference to that script while the raw pointer is in use.
	bool meta = true;
	Ref<Script> attached;
	if (!script) {
		attached = obj->get_script();
		script = attached.ptr();
		meta = false;
	}
	if (script) {
		t.has_type = true;
		t.kind = Object::cast_to<ZVScript>(script) ? DT::ZVSCRIPT : DT::SCRIPT;
		t.script_type = Ref<Script>(script);
		t.native_type = script->get_instance_base_type();
		t.is_meta_type = meta;
	} else {
		t = _native(obj->get_class_name());
	}
	t.is_constant = true;
	return t;
}

DT ZVScriptParser::_type_from_property(const PropertyInfo &p_property, bool p_is_argument) {
	if (p_property.type == Variant::NIL) {
		// NIL has two readings here. For an argument, or a property flagged as Variant, it means
		// any value and so no static type; otherwise it means that there is no value, which is the
		// builtin type null.
		if (p_is_argument || (p_property.usage & ZVSCRIPT_PROPERTY_USAGE_NIL_IS_VARIANT)) {
			return DT();
		}
		return _builtin(Variant::NIL);
	}
	if (p_property.type == Variant::OBJECT) {
		return _native(p_property.class_name == StringName() ? StringName("Object") : p_property.class_name);
	}
	return _builtin(p_property.type);
}

DT ZVScriptParser::_type_from_zvtype(const ZVScriptDataType &p_type) {
	DT t;
	if (!p_type.has_type) {
		return t;
	}
	switch (p_type.kind) {
		case ZVScriptDataType::BUILTIN:
			return _builtin(p_type.builtin_type);
		case ZVScriptDataType::NATIVE:
			return _native(p_type.native_type);
		case ZVScriptDataType::SCRIPT:
		case ZVScriptDataType::ZVSCRIPT:
			t.has_type = true;
			t.kind = p_type.kind == ZVScriptDataType::SCRIPT ? DT::SCRIPT : DT::ZVSCRIPT;
			t.native_type = p_type.native_type;
			t.script_type = Ref<Script>(p_type.get_script());
			if (t.script_type.is_null()) {
				return _native(p_type.native_type); // the script is gone; its instances were of this class
			}
			return t;
		default:
			return t;
	}
}

String ZVScriptParser::DataType::to_string() const {
	if (!has_type) {
		return "var";
	}
	switch (kind) {
		case BUILTIN:
			return builtin_type == Variant::NIL ? String("null") : Variant::get_type_name(builtin_type);
		case NATIVE:
			return is_meta_type ? String("ZVScriptNativeClass") : String(native_type);
		case CLASS:
			if (is_meta_type) {
				return "ZVScript";
			}
			return class_type && class_type->name != StringName() ? String(class_type->name) : String("self");
		// A ZVScript with a global class name prints that name, even as a meta type. One without
		// falls through to the script case, which tries the resource name, then the file name, and
		// ends with the engine class.
		case ZVSCRIPT: {
			const ZVScript *zv = Object::cast_to<ZVScript>(script_type.ptr());
			if (zv && zv->get_script_class_name() != StringName()) {
				return zv->get_script_class_name();
			}
		}
			[[fallthrough]];
		case SCRIPT: {
			if (script_type.is_null()) {
				return native_type;
			}
			if (is_meta_type) {
				return script_type->get_class();
			}
			if (!script_type->get_name().empty()) {
				return script_type->get_name();
			}
			const String file = script_type->get_path().get_file();
			if (!file.empty()) {
				return file;
			}
			return native_type;
		}
		case UNRESOLVED:
			return "Unresolved";
	}
	return "var";
}

// --- loading -------------------------------------------------------------------------

bool ZVScriptParser::_load_script(const String &p_path, Ref<Script> &r_script, bool &r_invalid) {
	// False means that there is no host, that loading failed or that the resource is not a script.
	// A script that loads but is not valid still gives true, with r_invalid set, and the caller
	// decides: both inheritance paths refuse it, while _resolve_type_part refuses it only for a
	// ZVScript.
	r_script.unref();
	r_invalid = false;
	Variant resource;
	bool invalid_script = false;
	if (!host || host->load_resource(p_path, resource, invalid_script) != OK) {
		return false;
	}
	Ref<Script> script = resource;
	if (script.is_null()) {
		return false;
	}
	loaded_scripts.push_back(script);
	r_script = script;
	r_invalid = invalid_script || !script->is_valid();
	return true;
}

// --- inheritance ---------------------------------------------------------------------

void ZVScriptParser::_determine_inheritance(ClassNode *p_class) {
	DT base;
	// Without `extends` the base is Reference. The path is tested before the names because the
	// path form can also carry inner class names in extends_class.
	if (!p_class->extends_used) {
		base = _native("Reference");
	} else if (!p_class->extends_file.empty()) {
		if (!_inheritance_from_path(p_class, base)) {
			return;
		}
	} else if (!p_class->extends_class.empty()) {
		if (!_inheritance_from_names(p_class, base)) {
			return;
		}
	} else {
		_set_error_at("Parser bug: undecidable inheritance.", p_class);
		return;
	}
	// Stored before the inner classes are visited, because their own lookups follow base_type.
	// Siblings are handled in order, so a later one has no base yet when an earlier one refers to
	// it. After a failure error_set stops the remaining siblings at each level.
	p_class->base_type = base;

	for (int i = 0; i < p_class->subclasses.size() && !error_set; i++) {
		_determine_inheritance(p_class->subclasses[i]);
	}
}

// extends "path"[.Inner...]
bool ZVScriptParser::_inheritance_from_path(ClassNode *p_class, DT &r_base) {
	String path = p_class->extends_file;
	if (path.is_rel_path()) {
		if (base_path.empty() || base_path.is_rel_path()) {
			_set_error_at("Could not resolve relative path for parent class: " + path, p_class);
			return false;
		}
		path = (base_path + "/" + path).replace("///", "//").simplify_path();
	}
	Ref<Script> script;
	bool invalid = false;
	if (!_load_script(path, script, invalid) || !Object::cast_to<ZVScript>(script.ptr())) {
		_set_error_at("Could not load base class: " + path, p_class);
		return false;
	}
	if (invalid) {
		_set_error_at("Script not fully loaded (cyclic preload?): " + path, p_class);
		return false;
	}
	Ref<ZVScript> zv = script;
	// Each name steps one level into the compiled script's inner classes: for `extends "p".A.B`, A
	// is looked up in p and B in A. Constants that hold scripts are not followed in this form.
	for (int i = 0; i < p_class->extends_class.size(); i++) {
		const Ref<ZVScript> *sub = zv->get_subclasses().getptr(p_class->extends_class[i]);
		if (!sub) {
			_set_error_at("Could not find subclass: " + String(p_class->extends_class[i]), p_class);
			return false;
		}
		const Ref<ZVScript> inner = *sub; // copied first: the old value holds the map
		zv = inner;
	}
	r_base = _type_from_script(zv, false);
	return true;
}

// extends Name[.Name...]: a global class, a class or script constant of an
// enclosing class, or an engine class.
bool ZVScriptParser::_inheritance_from_names(ClassNode *p_class, DT &r_base) {
	const Vector<StringName> &names = p_class->extends_class;
	const StringName first = names[0];
	Ref<ZVScript> script;
	ClassNode *found = nullptr;
	int next = 0; // the first name not resolved yet

	String global_path;
	// A global class wins over names in the enclosing classes. It uses up only the first name; the
	// remaining ones are resolved inside its script further down.
	if (host && host->get_global_class_path(first, global_path)) {
		Ref<Script> loaded;
		bool invalid = false;
		// A global class that failed to compile would leave its subclasses half
		// made; it cannot be a base.
		if (!_load_script(global_path, loaded, invalid) || !Object::cast_to<ZVScript>(loaded.ptr()) || invalid) {
			_set_error_at("Class '" + String(first) + "' could not be fully loaded (script error or cyclic dependency).", p_class);
			return false;
		}
		script = loaded;
		next = 1;
	} else {
		// The search starts at the owner, so the class's own constants and inner classes are not
		// the first candidates for its base. In each class visited, a constant is tried before an
		// inner class.
		ClassNode *p = p_class->owner;
		ClassNode *pending = nullptr; // a class found for the names so far, more names to come
		while (p && next < names.size()) {
			const StringName name = names[next];
			const ClassNode::Constant *k = p->constant_expressions.getptr(name);
			if (k) {
				if (k->expression->type != Node::TYPE_CONSTANT) {
					_set_error_at("Could not resolve constant '" + String(name) + "'.", p_class);
					return false;
				}
				script = static_cast<ConstantNode *>(k->expression)->value;
				if (script.is_null()) {
					_set_error_at("Constant is not a class: " + String(name), p_class);
					return false;
				}
				pending = nullptr;
				next++;
				break;
			}
			ClassNode *inner = _inner_class(p, name);
			if (inner) {
				// Follows the base links set so far, which is enough because the class that closes
				// a loop sees the others. With A extends B and B extends A, A is accepted while B
				// has no base yet; then for B the walk goes from A to B and meets p_class.
				ClassNode *c = inner;
				for (int depth = 0; c && depth < MAX_CHAIN; depth++) {
					if (c == p_class) {
						_set_error_at("Cyclic inheritance.", p_class);
						return false;
					}
					c = c->base_type.has_type && c->base_type.kind == DT::CLASS ? c->base_type.class_type : nullptr;
				}
				next++;
				if (next == names.size()) {
					found = inner;
					break;
				}
				pending = inner;
				p = inner;
				continue;
			}
			p = p->owner;
		}
		if (pending && !script.is_valid()) {
			next = 0; // found the first names only: nothing was found
		}
	}

	if (script.is_valid()) {
		// Used for messages only. Names before `next` are already resolved: for A.B.C with next =
		// 1 it starts as A and grows to A.B and A.B.C in the loop, so an error shows how far the
		// lookup got.
		String ident = first;
		for (int i = 1; i < next; i++) {
			ident += "." + String(names[i]);
		}
		for (int i = next; i < names.size(); i++) {
			ident += "." + String(names[i]);
			const Ref<ZVScript> *sub = script->get_subclasses().getptr(names[i]);
			if (sub) {
				const Ref<ZVScript> inner = *sub; // copied first: the old value holds the map
				script = inner;
				continue;
			}
			const Variant *c = script->get_constants_map().getptr(names[i]);
			if (c) {
				const Ref<ZVScript> from_constant = *c;
				if (from_constant.is_null()) {
					_set_error_at("Constant is not a class: " + ident, p_class);
					return false;
				}
				script = from_constant;
				continue;
			}
			_set_error_at("Could not find subclass: " + ident, p_class);
			return false;
		}
		r_base = _type_from_script(script, false);
		return true;
	}
	if (found) {
		r_base = _class(found);
		return true;
	}
	// No script or class node was found, so what remains can only be an engine class, which is a
	// single name. It is stored as written; _registered_class tries the underscored form later,
	// when members are looked up.
	if (names.size() > 1) {
		_set_error_at("Invalid inheritance (unknown class + subclasses)", p_class);
		return false;
	}
	const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
	if (language && language->get_global_map().has(first)) {
		r_base = _native(first);
		return true;
	}
	_set_error_at("Unknown class: '" + String(first) + "'", p_class);
	return false;
}

// --- written type names --------------------------------------------------------------

// A script held by a constant, as a type.
static bool _script_type_of(const Variant &p_value, DT &r_type) {
	Ref<Script> script = p_value;
	if (script.is_null()) {
		return false;
	}
	r_type.has_type = true;
	r_type.kind = Object::cast_to<ZVScript>(script.ptr()) ? DT::ZVSCRIPT : DT::SCRIPT;
	r_type.script_type = script;
	r_type.native_type = script->get_instance_base_type();
	return true;
}

bool ZVScriptParser::_resolve_type_part(const StringName &p_part, const DT &p_from, bool p_first, DT &r_result, int p_line, int p_column) {
	ClassNode *start = nullptr;
	if (p_first) {
		String global_path;
		if (host && host->get_global_class_path(p_part, global_path)) {
			// The file's own global class is answered with its class node. Loading it by path
			// would ask for the very script that is being parsed.
			if (global_path == self_path) {
				r_result = _class(_main_class());
				return true;
			}
			Ref<Script> script;
			bool invalid = false;
			if (!_load_script(global_path, script, invalid)) {
				_set_error("Class '" + String(p_part) + "' was found in global scope but its script could not be loaded.", p_line, p_column);
				return false;
			}
			if (Object::cast_to<ZVScript>(script.ptr()) && invalid) {
				_set_error("Class '" + String(p_part) + "' could not be fully loaded (script error or cyclic dependency).", p_line, p_column);
				return false;
			}
			r_result = _type_from_script(script, false);
			return true;
		}
		start = current_class;
	} else if (p_from.kind == DT::CLASS) {
		start = p_from.class_type;
	} else if (p_from.kind == DT::SCRIPT || p_from.kind == DT::ZVSCRIPT) {
		// On a compiled script only the constants are searched, its own and those of its bases.
		// Returning false without an error leaves the message to _resolve_type.
		Variant value;
		return _script_constant(p_from.script_type, p_part, value) && _script_type_of(value, r_result);
	} else {
		return false;
	}

	ClassNode *n = start;
	for (int depth = 0; n && depth < MAX_CHAIN; depth++) {
		const ClassNode::Constant *k = n->constant_expressions.getptr(p_part);
		if (k) {
			// Constants must have been reduced before type names are resolved, so one that is
			// still an expression is an error. A reduced constant that holds no script does not
			// end the search.
			if (k->expression->type != Node::TYPE_CONSTANT) {
				_set_error("Parser bug: unresolved constant.", p_line, p_column);
				return false;
			}
			if (_script_type_of(static_cast<ConstantNode *>(k->expression)->value, r_result)) {
				return true;
			}
		}
		// For each class on the base chain the search goes outwards through its owners before it
		// moves on to the base, so a class in the surrounding source hides one of the same name
		// that is reachable only through the base.
		for (ClassNode *o = n; o; o = o->owner) {
			if (o->name == p_part) {
				r_result = _class(o);
				return true;
			}
			ClassNode *inner = _inner_class(o, p_part);
			if (inner) {
				r_result = _class(inner);
				return true;
			}
		}
		if (!n->base_type.has_type) {
			break;
		}
		if (n->base_type.kind == DT::CLASS) {
			n = n->base_type.class_type;
			continue;
		}
		if (n->base_type.kind == DT::SCRIPT || n->base_type.kind == DT::ZVSCRIPT) {
			Variant value;
			if (_script_constant(n->base_type.script_type, p_part, value) && _script_type_of(value, r_result)) {
				return true;
			}
		}
		break;
	}
	// A script constant of an enclosing class, as names in code find it too.
	for (ClassNode *o = p_first ? start->owner : nullptr; o; o = o->owner) {
		const ClassNode::Constant *k = o->constant_expressions.getptr(p_part);
		if (k && k->expression->type == Node::TYPE_CONSTANT && _script_type_of(static_cast<ConstantNode *>(k->expression)->value, r_result)) {
			return true;
		}
	}
	return false;
}

DT ZVScriptParser::_resolve_type(const DT &p_source, int p_line, int p_column) {
	// Only an UNRESOLVED type carries a written name, kept in native_type; others pass through
	// unchanged. _resolve_type_part does not look up engine or builtin names, so those have to
	// arrive with their kind already set.
	if (!p_source.has_type || p_source.kind != DT::UNRESOLVED) {
		return p_source;
	}
	const Vector<String> parts = String(p_source.native_type).split(".");
	DT result;
	for (int i = 0; i < parts.size(); i++) {
		DT next;
		// Each part is resolved on the result of the one before: in `A.B`, A is searched from the
		// current class and B on A. The general message is set only if the step has not already
		// reported something more exact.
		if (!_resolve_type_part(parts[i], result, i == 0, next, p_line, p_column)) {
			if (!error_set) {
				_set_error("Identifier '" + parts[i] + "' is not a valid type (not a script or class), or could not be found on base '" +
								(i == 0 ? String("self") : result.to_string()) + "'.",
						p_line, p_column);
			}
			return DT();
		}
		result = next;
	}
	result.has_type = true;
	// A written type describes instances of the class, so marks for a constant, a meta type,
	// inference or yielding are cleared before the type is handed out.
	result.is_constant = false;
	result.is_meta_type = false;
	result.infer_type = false;
	result.may_yield = false;
	return result;
}

// --- members and methods of a type -----------------------------------------------------

bool ZVScriptParser::_get_native_member_type(const StringName &p_class, const StringName &p_member, bool p_meta, DT &r_member_type) const {
	const StringName cls = _registered_class(p_class);
	if (cls == StringName()) {
		return false;
	}
	bool is_constant = false;
	// The returned number is ignored: is_constant tells whether the name exists, and such a
	// constant is typed as INT. With p_meta the search ends after this step, as properties need an
	// instance.
	ClassDB::get_integer_constant(cls, p_member, &is_constant);
	if (is_constant) {
		r_member_type = _builtin(Variant::INT);
		return true;
	}
	if (p_meta || !ClassDB::has_property(cls, p_member)) {
		return false;
	}
	if (ClassDB::get_property_getter(cls, p_member) != StringName()) {
		r_member_type = DT(); // computed on every read: no static type
		return true;
	}
	List<PropertyInfo> properties;
	ClassDB::get_property_list(cls, &properties);
	for (const List<PropertyInfo>::Element *E = properties.front(); E; E = E->next()) {
		if (E->get().name == String(p_member)) {
			r_member_type = _type_from_property(E->get(), false);
			return true;
		}
	}
	r_member_type = DT();
	return true;
}

bool ZVScriptParser::_get_member_type(const DT &p_base_type, const StringName &p_member, DT &r_member_type) const {
	if (!p_base_type.has_type) {
		return false;
	}
	DT base = p_base_type;
	if (base.kind == DT::CLASS) {
		const ClassNode *c = base.class_type;
		for (int depth = 0; c && depth < MAX_CHAIN; depth++) {
			const ClassNode::Constant *k = c->constant_expressions.getptr(p_member);
			if (k) {
				r_member_type = k->type;
				return true;
			}
			// Constants, tried above, are visible on the class and on its instances alike. Inner
			// classes are found only through the class itself, and variables only through an
			// instance.
			if (base.is_meta_type) {
				ClassNode *inner = _inner_class(c, p_member);
				if (inner) {
					r_member_type = _class(inner);
					r_member_type.is_constant = true;
					r_member_type.is_meta_type = true;
					return true;
				}
			} else {
				for (int i = 0; i < c->variables.size(); i++) {
					if (c->variables[i].identifier == p_member) {
						r_member_type = c->variables[i].data_type;
						return true;
					}
				}
			}
			if (!c->base_type.has_type) {
				return false;
			}
			if (c->base_type.kind != DT::CLASS) {
				// The chain leaves the class nodes here. `base` becomes the compiled or engine
				// base, but the meta flag of the original question is carried over, so asking
				// about a class does not turn into asking about an instance.
				const bool meta = base.is_meta_type;
				base = c->base_type;
				base.is_meta_type = meta;
				break;
			}
			c = c->base_type.class_type;
		}
		// Still being CLASS means that the chain ended or reached MAX_CHAIN without arriving at a
		// script or engine base, so there is nowhere else to look.
		if (base.kind == DT::CLASS) {
			return false;
		}
	}

	if (base.kind == DT::SCRIPT || base.kind == DT::ZVSCRIPT) {
		Ref<Script> s = base.script_type;
		for (int depth = 0; s.is_valid() && depth < MAX_CHAIN; depth++) {
			const ZVScript *zv = Object::cast_to<ZVScript>(s.ptr());
			if (zv && !zv->is_valid()) {
				return false;
			}
			Variant value;
			if (zv) {
				const Variant *c = zv->get_constants_map().getptr(p_member);
				if (c) {
					r_member_type = _type_from_variant(*c);
					return true;
				}
				if (!base.is_meta_type) {
					const ZVScript::MemberInfo *m = zv->get_member_indices().getptr(p_member);
					if (m) {
						r_member_type = _type_from_zvtype(m->data_type);
						return true;
					}
				}
			} else {
				Map<StringName, Variant> constants;
				s->get_constants(&constants);
				const Map<StringName, Variant>::Element *E = constants.find(p_member);
				if (E) {
					r_member_type = _type_from_variant(E->get());
					return true;
				}
				List<PropertyInfo> properties;
				s->get_script_property_list(&properties);
				for (const List<PropertyInfo>::Element *P = properties.front(); P; P = P->next()) {
					if (P->get().name == String(p_member)) {
						r_member_type = _type_from_property(P->get(), false);
						return true;
					}
				}
			}
			s = s->get_base_script();
		}
		if (_get_native_member_type(base.native_type, p_member, base.is_meta_type, r_member_type)) {
			return true;
		}
		// A script named as a value is also an object of its own class.
		return base.is_meta_type && base.script_type.is_valid() &&
				_get_native_member_type(base.script_type->get_class_name(), p_member, false, r_member_type);
	}

	if (base.kind == DT::NATIVE) {
		return _get_native_member_type(base.native_type, p_member, base.is_meta_type, r_member_type);
	}
	return false;
}

// The signature of a function node, as a method of a type.
static void _function_node_signature(const ZVScriptParser::FunctionNode *p_function, DT &r_return_type, Vector<DT> &r_arg_types,
		int &r_default_arg_count, bool &r_static, bool &r_vararg) {
	r_return_type = p_function->return_type;
	r_arg_types = p_function->argument_types;
	r_default_arg_count = p_function->default_values.size();
	r_static = p_function->_static;
	r_vararg = false;
}

bool ZVScriptParser::_get_function_signature(const DT &p_base_type, const StringName &p_function, DT &r_return_type,
		Vector<DT> &r_arg_types, int &r_default_arg_count, bool &r_static, bool &r_vararg) const {
	// Reset first because the lookups below append argument types and set only what they know.
	// r_return_type is not reset, so it has a meaning only after a true result.
	r_arg_types.clear();
	r_default_arg_count = 0;
	r_static = false;
	r_vararg = false;
	if (!p_base_type.has_type) {
		return false;
	}
	DT base = p_base_type;
	if (base.kind == DT::CLASS) {
		const ClassNode *c = base.class_type;
		for (int depth = 0; c && depth < MAX_CHAIN; depth++) {
			for (int i = 0; i < c->static_functions.size(); i++) {
				if (c->static_functions[i]->name == p_function) {
					_function_node_signature(c->static_functions[i], r_return_type, r_arg_types, r_default_arg_count, r_static, r_vararg);
					return true;
				}
			}
			if (!base.is_meta_type) {
				for (int i = 0; i < c->functions.size(); i++) {
					if (c->functions[i]->name == p_function) {
						_function_node_signature(c->functions[i], r_return_type, r_arg_types, r_default_arg_count, r_static, r_vararg);
						return true;
					}
				}
			}
			if (!c->base_type.has_type) {
				return false;
			}
			if (c->base_type.kind != DT::CLASS) {
				const bool meta = base.is_meta_type;
				base = c->base_type;
				base.is_meta_type = meta;
				break;
			}
			c = c->base_type.class_type;
		}
		if (base.kind == DT::CLASS) {
			return false;
		}
	}

	if (base.kind == DT::SCRIPT || base.kind == DT::ZVSCRIPT) {
		Ref<Script> s = base.script_type;
		for (int depth = 0; s.is_valid() && depth < MAX_CHAIN; depth++) {
			const ZVScript *zv = Object::cast_to<ZVScript>(s.ptr());
			if (zv) {
				const ZVScriptFunction *f = zv->get_function(p_function);
				if (f) {
					r_return_type = _type_from_zvtype(f->get_return_type());
					for (int i = 0; i < f->get_argument_count(); i++) {
						r_arg_types.push_back(_type_from_zvtype(f->get_argument_type(i)));
					}
					r_default_arg_count = f->get_default_argument_count();
					r_static = f->is_static();
					return true;
				}
			} else if (s->has_method(p_function)) {
				const MethodInfo mi = s->get_method_info(p_function);
				r_return_type = _type_from_property(mi.return_val, false);
				for (const List<PropertyInfo>::Element *E = mi.arguments.front(); E; E = E->next()) {
					r_arg_types.push_back(_type_from_property(E->get(), true));
				}
				r_default_arg_count = mi.default_arguments.size();
				return true;
			}
			s = s->get_base_script();
		}
	}

	if (base.kind == DT::NATIVE || base.kind == DT::SCRIPT || base.kind == DT::ZVSCRIPT) {
		// Also reached when no script in the chain has the method, so an engine method called on a
		// script instance still gets its signature from the class registry.
		const StringName cls = _registered_class(base.native_type);
		if (cls == StringName()) {
			return false;
		}
		const MethodBind *method = ClassDB::get_method(cls, p_function);
		if (!method) {
			return false;
		}
		const PropertyInfo ret = method->get_return_info();
		if (ret.type == Variant::NIL) {
			// A method returning a Variant may return anything; one returning nothing is void.
			r_return_type = method->has_return() ? DT() : _builtin(Variant::NIL);
		} else {
			r_return_type = _type_from_property(ret, false);
		}
		for (int i = 0; i < method->get_argument_count(); i++) {
			r_arg_types.push_back(_type_from_property(method->get_argument_info(i), true));
		}
		r_default_arg_count = method->get_default_argument_count();
		r_vararg = method->is_vararg();
		return true;
	}
	return false;
}

// --- operators -----------------------------------------------------------------------

// A value of the type, to evaluate an operator on; false when the type has none.
static bool _sample_value(const DT &p_type, Variant &r_value) {
	// Builtin types give their default value. Objects, engine classes, scripts and class nodes are
	// all represented by a bare Reference, so the operator check cannot tell one class from
	// another.
	if (p_type.kind == DT::BUILTIN && p_type.builtin_type != Variant::OBJECT) {
		Variant::CallError ce;
		r_value = Variant::construct(p_type.builtin_type, nullptr, 0, ce);
		if (ce.error != Variant::CallError::CALL_OK) {
			return false;
		}
	} else {
		Ref<Reference> obj;
		obj.instance();
		r_value = obj;
	}
	if (r_value.get_type() == Variant::INT || r_value.get_type() == Variant::REAL) {
		r_value = Variant::evaluate(Variant::OP_ADD, r_value, 1); // so that / and % by the sample work
	}
	return true;
}

// Finds the result type by running the operator on one sample of each type: for int + real it
// evaluates 1 + 1.0, gets 2.0 and reports REAL. If either side is untyped nothing is run, and the
// answer is an untyped result with r_valid true. r_valid turns false when a sample cannot be made
// or the operator refuses the pair.
DT ZVScriptParser::_get_operation_type(Variant::Operator p_op, const DT &p_a, const DT &p_b, bool &r_valid) const {
	r_valid = true;
	if (!p_a.has_type || !p_b.has_type) {
		return DT();
	}
	Variant a, b;
	if (!_sample_value(p_a, a) || !_sample_value(p_b, b)) {
		r_valid = false;
		return DT();
	}
	// Against an array the constructed string is kept, because the sample array has no elements
	// and `%s` would be left without a value to format.
	if (a.get_type() == Variant::STRING && b.get_type() != Variant::ARRAY) {
		a = "%s"; // so that formatting with % succeeds
	}
	Variant result;
	bool valid = false;
	Variant::evaluate(p_op, a, b, result, valid);
	if (!valid) {
		r_valid = false;
		return DT();
	}
	return _type_from_variant(result);
}
