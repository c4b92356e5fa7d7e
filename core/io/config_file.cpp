// ConfigFile storage, and its text form through the text value reader and writer.
// Simple tags name the sections; a name is quoted when its raw form would read
// back differently.
#include "core/io/config_file.h"

#include "core/class_db.h"
#include "core/os/file_access.h"
#include "core/variant_parser.h"

void ConfigFile::set_value(const String &p_section, const String &p_key, const Variant &p_value) {
	if (p_value.get_type() == Variant::NIL) {
		OrderedHashMap<String, Variant> *section = values.getptr(p_section);
		if (!section) {
			return;
		}
		section->erase(p_key);
		if (section->empty()) {
			values.erase(p_section);
		}
		return;
	}
	OrderedHashMap<String, Variant> *section = values.getptr(p_section);
	if (!section) {
		section = &values.insert(p_section, OrderedHashMap<String, Variant>()).value();
	}
	section->insert(p_key, p_value);
}

Variant ConfigFile::get_value(const String &p_section, const String &p_key, const Variant &p_default) const {
	const OrderedHashMap<String, Variant> *section = values.getptr(p_section);
	const Variant *value = section ? section->getptr(p_key) : nullptr;
	if (!value) {
		if (p_default.get_type() == Variant::NIL) {
			ERR_FAIL_V(p_default);
		}
		return p_default;
	}
	return *value;
}

bool ConfigFile::has_section(const String &p_section) const {
	return values.has(p_section);
}

bool ConfigFile::has_section_key(const String &p_section, const String &p_key) const {
	const OrderedHashMap<String, Variant> *section = values.getptr(p_section);
	return section && section->has(p_key);
}

void ConfigFile::get_sections(List<String> *r_sections) const {
	for (auto E : values) {
		r_sections->push_back(E.key());
	}
}

void ConfigFile::get_section_keys(const String &p_section, List<String> *r_keys) const {
	ERR_FAIL_COND(!values.has(p_section));
	for (auto E : values[p_section]) {
		r_keys->push_back(E.key());
	}
}

PoolStringArray ConfigFile::_get_sections() const {
	List<String> list;
	get_sections(&list);
	PoolStringArray arr;
	for (const String &s : list) {
		arr.push_back(s);
	}
	return arr;
}

PoolStringArray ConfigFile::_get_section_keys(const String &p_section) const {
	List<String> list;
	get_section_keys(p_section, &list);
	PoolStringArray arr;
	for (const String &s : list) {
		arr.push_back(s);
	}
	return arr;
}

void ConfigFile::erase_section(const String &p_section) {
	values.erase(p_section);
}

// Unquoted, a key ends at "=", starts a comment at ";", is replaced by a quoted
// string at a quote, starts a section at a leading "[" and loses its other
// control characters. Spaces are written as they are (and vanish when read),
// as settings files have always had them.
static bool _key_needs_quotes(const String &p_key) {
	if (p_key.empty()) {
		return true;
	}
	for (int i = 0; i < p_key.length(); i++) {
		CharType c = p_key[i];
		if ((c < 33 && c != ' ') || c == '=' || c == '"' || c == ';' || c == '[') {
			return true;
		}
	}
	return false;
}

// Unquoted, a section name ends at "]" and loses its edge blanks; a leading
// quote would make it a quoted name.
static bool _section_needs_quotes(const String &p_section) {
	int len = p_section.length();
	if (len == 0) {
		return false;
	}
	if (p_section[0] < 33 || p_section[len - 1] < 33) {
		return true;
	}
	for (int i = 0; i < len; i++) {
		CharType c = p_section[i];
		if (c < 32 || c == ']' || c == '"' || c == '=' || c == ';' || c == '[') {
			return true;
		}
	}
	return false;
}

String ConfigFile::encode_to_text() const {
	String text;
	bool first = true;
	for (auto S : values) {
		if (!first) {
			text += "\n";
		}
		first = false;
		const String &name = S.key();
		text += "[" + (_section_needs_quotes(name) ? VariantWriter::quote_string(name) : name) + "]\n\n";
		for (auto K : S.value()) {
			const String &key = K.key();
			String value;
			VariantWriter::write_to_string(K.value(), value);
			text += (_key_needs_quotes(key) ? VariantWriter::quote_string(key) : key) + "=" + value + "\n";
		}
	}
	return text;
}

Error ConfigFile::save(const String &p_path) {
	Error err;
	FileAccessRef f = FileAccess::open(p_path, FileAccess::WRITE, &err);
	if (!f) {
		return err;
	}
	f->store_string(encode_to_text());
	return OK;
}

static Error _parse_stream(ConfigFile &p_config, const String &p_path, VariantParser::Stream *p_stream) {
	// Text in a settings file may come from anywhere: no class but a Reference is built.
	p_stream->object_policy = VariantParser::OBJECTS_REFERENCES_ONLY;
	String section;
	int line = 1;
	while (true) {
		VariantParser::Tag tag;
		String assign;
		Variant value;
		String err_text;
		bool is_tag = false;
		Error err = VariantParser::parse_tag_assign_eof(p_stream, line, err_text, tag, assign, value, nullptr, true, &is_tag);
		if (err == ERR_FILE_EOF) {
			return OK;
		}
		if (err != OK) {
			ERR_PRINT("ConfgFile::load - " + p_path + ":" + itos(line) + " error: " + err_text);
			return err;
		}
		if (is_tag) {
			section = tag.name;
		} else {
			p_config.set_value(section, assign, value);
		}
	}
}

Error ConfigFile::load(const String &p_path) {
	Error err;
	FileAccessRef f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (!f) {
		return ERR_CANT_OPEN;
	}
	VariantParser::StreamFile stream;
	stream.f = f.get();
	return _parse_stream(*this, p_path, &stream);
}

Error ConfigFile::parse(const String &p_text) {
	VariantParser::StreamString stream(p_text);
	return _parse_stream(*this, "", &stream);
}

void ConfigFile::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_value", "section", "key", "value"), &ConfigFile::set_value);
	ClassDB::bind_method(D_METHOD("get_value", "section", "key", "default"), &ConfigFile::get_value, DEFVAL(Variant()));
	ClassDB::bind_method(D_METHOD("has_section", "section"), &ConfigFile::has_section);
	ClassDB::bind_method(D_METHOD("has_section_key", "section", "key"), &ConfigFile::has_section_key);
	ClassDB::bind_method(D_METHOD("get_sections"), &ConfigFile::_get_sections);
	ClassDB::bind_method(D_METHOD("get_section_keys", "section"), &ConfigFile::_get_section_keys);
	ClassDB::bind_method(D_METHOD("erase_section", "section"), &ConfigFile::erase_section);
	ClassDB::bind_method(D_METHOD("load", "path"), &ConfigFile::load);
	ClassDB::bind_method(D_METHOD("save", "path"), &ConfigFile::save);
}
