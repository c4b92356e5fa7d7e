// The compiled script class: its Script answers, loading a file and reloading
// (parse, check, compile).
#include "modules/zvscript/zvscript.h"

#include "core/class_db.h"
#include "core/os/file_access.h"
#include "modules/zvscript/zvscript_compiler.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_parser.h"

ZVScript::ZVScript() {
}

ZVScript::~ZVScript() {
	_clear_compiled();
}

void ZVScript::_clear_compiled(bool p_keep_subclasses) {
	ZVScriptFunction::scripts_changed();
	for (const auto &E : member_functions) {
		memdelete(E.value());
	}
	member_functions.clear();
	initializer = nullptr;
	member_indices.clear();
	members.clear();
	member_info.clear();
	member_default_values.clear();
	constants.clear();
	_signals.clear();
	if (!p_keep_subclasses) {
		subclasses.clear();
	}
	native.unref();
	base.unref();
	base_root.unref();
	_base = nullptr;
	valid = false;
}

void ZVScript::_bind_methods() {
	ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "new", &ZVScript::_new, MethodInfo("new"));
}

// --- instances -------------------------------------------------------------------------

ZVScriptInstance *ZVScript::_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, Variant::CallError &r_error) {
	ZVScriptInstance *instance = memnew(ZVScriptInstance(Ref<ZVScript>(this), p_owner, member_indices.size()));
	p_owner->set_script_instance(instance);
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	if (lang) {
		MutexLock lock(lang->lock);
		instances.insert(p_owner);
	}
	r_error.error = Variant::CallError::CALL_OK;
	if (initializer) {
		initializer->call(instance, p_args, p_argcount, r_error);
	}
	if (r_error.error != Variant::CallError::CALL_OK) {
		if (p_owner->get_script_instance() == instance) {
			p_owner->set_script_instance(nullptr); // deletes the instance, which leaves the set
		}
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' r_error.error != Variant::CallError::CALL_OK ' is true. returned: __null");
		return nullptr;
	}
	return instance;
}

ScriptInstance *ZVScript::instance_create(Object *p_this) {
	const ZVScript *root = this;
	while (root->_base) {
		root = root->_base;
	}
	if (root->native.is_valid() && !ClassDB::is_parent_class(p_this->get_class_name(), root->native->get_name())) {
		return nullptr;
	}
	Variant::CallError err;
	return _create_instance(nullptr, 0, p_this, err);
}

bool ZVScript::instance_has(const Object *p_this) const {
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	if (!lang) {
		return false;
	}
	MutexLock lock(lang->lock);
	return instances.has(const_cast<Object *>(p_this));
}

Variant ZVScript::_new(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (!valid) {
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	r_error.error = Variant::CallError::CALL_OK;
	ZVScript *_baseptr = this;
	while (_baseptr->_base) {
		_baseptr = _baseptr->_base;
	}
	ERR_FAIL_COND_V(_baseptr->native.is_null(), Variant());
	Object *owner = _baseptr->native->instance();
	if (!owner) {
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	Reference *r = Object::cast_to<Reference>(owner);
	REF ref;
	if (r) {
		ref = REF(r);
	}
	ZVScriptInstance *instance = _create_instance(p_args, p_argcount, owner, r_error);
	if (!instance) {
		if (ref.is_null()) {
			memdelete(owner);
		}
		return Variant();
	}
	if (ref.is_valid()) {
		return ref;
	}
	return owner;
}

Variant ZVScript::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	for (ZVScript *s = this; s; s = s->_base) {
		ZVScriptFunction *f = s->get_function(p_method);
		if (f) {
			ERR_FAIL_COND_V(!f->is_static(), Variant());
			return f->call(nullptr, p_args, p_argcount, r_error);
		}
	}
	return Script::call(p_method, p_args, p_argcount, r_error);
}

bool ZVScript::_get(const StringName &p_name, Variant &r_ret) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		const Variant *c = s->constants.getptr(p_name);
		if (c) {
			r_ret = *c;
			return true;
		}
		const Ref<ZVScript> *sub = s->subclasses.getptr(p_name);
		if (sub) {
			r_ret = *sub;
			return true;
		}
	}
	if (ZVScriptLanguage::get_singleton() && p_name == ZVScriptLanguage::get_singleton()->strings._script_source) {
		r_ret = source;
		return true;
	}
	return false;
}

ZVScript *ZVScript::get_owner_script() const {
	return _owner && ObjectDB::get_instance(owner_id) == _owner ? _owner : nullptr;
}

void ZVScript::set_owner_script(ZVScript *p_owner) {
	_owner = p_owner;
	owner_id = p_owner ? p_owner->get_instance_id() : 0;
}

Ref<Script> ZVScript::get_base_script() const {
	return base;
}

StringName ZVScript::get_instance_base_type() const {
	if (native.is_valid()) {
		return native->get_name();
	}
	if (base.is_valid()) {
		return base->get_instance_base_type();
	}
	return StringName();
}

ZVScriptFunction *ZVScript::get_function(const StringName &p_name) const {
	ZVScriptFunction *const *f = member_functions.getptr(p_name);
	return f ? *f : nullptr;
}

bool ZVScript::has_method(const StringName &p_method) const {
	return member_functions.has(p_method);
}

static PropertyInfo _property_from_type(const ZVScriptDataType &p_type, const String &p_name) {
	PropertyInfo p;
	p.name = p_name;
	if (!p_type.has_type) {
		p.usage |= ZVSCRIPT_PROPERTY_USAGE_NIL_IS_VARIANT;
		return p;
	}
	switch (p_type.kind) {
		case ZVScriptDataType::BUILTIN:
			p.type = p_type.builtin_type;
			break;
		case ZVScriptDataType::NATIVE:
		case ZVScriptDataType::SCRIPT:
		case ZVScriptDataType::ZVSCRIPT:
			p.type = Variant::OBJECT;
			p.class_name = p_type.native_type;
			break;
		default:
			break;
	}
	return p;
}

MethodInfo ZVScript::get_method_info(const StringName &p_method) const {
	const ZVScriptFunction *f = get_function(p_method);
	if (!f) {
		return MethodInfo();
	}
	MethodInfo mi;
	mi.name = p_method;
	for (int i = 0; i < f->get_argument_count(); i++) {
		mi.arguments.push_back(_property_from_type(f->get_argument_type(i), "arg" + itos(i)));
	}
	mi.return_val = _property_from_type(f->get_return_type(), "");
	return mi;
}

ScriptLanguage *ZVScript::get_language() const {
	return ZVScriptLanguage::get_singleton();
}

bool ZVScript::has_script_signal(const StringName &p_signal) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		if (s->_signals.has(p_signal)) {
			return true;
		}
	}
	return false;
}

void ZVScript::get_script_signal_list(List<MethodInfo> *r_signals) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		for (const auto &E : s->_signals) {
			MethodInfo mi;
			mi.name = E.key();
			for (int i = 0; i < E.value().size(); i++) {
				PropertyInfo arg;
				arg.name = E.value()[i];
				mi.arguments.push_back(arg);
			}
			r_signals->push_back(mi);
		}
	}
}

bool ZVScript::get_property_default_value(const StringName &p_property, Variant &r_value) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		const Variant *v = s->member_default_values.getptr(p_property);
		if (v) {
			r_value = *v;
			return true;
		}
	}
	return false;
}

void ZVScript::get_script_method_list(List<MethodInfo> *p_list) const {
	for (const auto &E : member_functions) {
		p_list->push_back(get_method_info(E.key()));
	}
}

void ZVScript::get_script_property_list(List<PropertyInfo> *p_list) const {
	// The most basic script's members first.
	Vector<const ZVScript *> chain;
	for (const ZVScript *s = this; s; s = s->_base) {
		chain.push_back(s);
	}
	for (int i = chain.size() - 1; i >= 0; i--) {
		for (const auto &E : chain[i]->member_info) {
			p_list->push_back(E.value());
		}
	}
}

void ZVScript::get_constants(Map<StringName, Variant> *p_constants) {
	for (const auto &E : constants) {
		p_constants->insert(E.key(), E.value());
	}
}

void ZVScript::get_members(Set<StringName> *p_members) {
	for (const Set<StringName>::Element *E = members.front(); E; E = E->next()) {
		p_members->insert(E->get());
	}
}

void ZVScript::_set_subclass_path(const String &p_path) {
	for (const auto &E : subclasses) {
		E.value()->path = p_path;
		E.value()->_set_subclass_path(p_path);
	}
}

Error ZVScript::load_source_code(const String &p_path) {
	Error err = OK;
	const Vector<uint8_t> bytes = FileAccess::get_file_as_array(p_path, &err);
	if (err != OK) {
		return err;
	}
	String text;
	if (text.parse_utf8(reinterpret_cast<const char *>(bytes.ptr()), bytes.size())) {
		return ERR_INVALID_DATA;
	}
	source = text;
	path = p_path;
	return OK;
}

Error ZVScript::reload(bool p_keep_state) {
	const String base_dir = path.get_base_dir();
	if (source.find("%BASE%") != -1) {
		return OK; // a template, not a script
	}
	valid = false;
	const String file = path.empty() ? String("built-in") : path;

	ZVScriptParser parser;
	Error err = parser.parse(source, base_dir, false, path);
	if (err != OK) {
		_err_print_error("ZVScript::reload", file.utf8().get_data(), parser.get_error_line(), "Parse Error: " + parser.get_error(), ERR_HANDLER_SCRIPT);
		return ERR_PARSE_ERROR;
	}
	ZVScriptCompiler compiler;
	err = compiler.compile(&parser, this, p_keep_state);
	if (err != OK) {
		if (ScriptServer::is_scripting_enabled() || tool) {
			_err_print_error("ZVScript::reload", file.utf8().get_data(), compiler.get_error_line(), "Compile Error: " + compiler.get_error(), ERR_HANDLER_SCRIPT);
			return ERR_COMPILATION_FAILED;
		}
		return err;
	}
	valid = true;
	_set_subclass_path(path);
	return OK;
}

Error ZVScript::load_byte_code(const String &p_path) {
	Error err = OK;
	const Vector<uint8_t> bytes = FileAccess::get_file_as_array(p_path, &err);
	if (err != OK) {
		return err;
	}
	if (bytes.empty()) {
		return ERR_PARSE_ERROR;
	}
	path = p_path;
	valid = false;
	const String file = path.empty() ? String("built-in") : path;

	ZVScriptParser parser;
	err = parser.parse_bytecode(bytes, path.get_base_dir(), path);
	if (err != OK) {
		_err_print_error("ZVScript::load_byte_code", file.utf8().get_data(), parser.get_error_line(), "Parse Error: " + parser.get_error(), ERR_HANDLER_SCRIPT);
		return ERR_PARSE_ERROR;
	}
	ZVScriptCompiler compiler;
	err = compiler.compile(&parser, this, false);
	if (err != OK) {
		_err_print_error("ZVScript::load_byte_code", file.utf8().get_data(), compiler.get_error_line(), "Compile Error: " + compiler.get_error(), ERR_HANDLER_SCRIPT);
		return ERR_COMPILATION_FAILED;
	}
	valid = true;
	_set_subclass_path(path);
	return OK;
}
