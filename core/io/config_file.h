// ConfigFile: INI-like sections of `key=value` lines whose values are in the
// text value notation. Sections and keys keep their insertion order; names that
// would not read back as written are saved quoted.
#pragma once

#include "core/ordered_hash_map.h"
#include "core/reference.h"
#include "core/variant.h"

class ConfigFile : public Reference {
	ZCLASS(ConfigFile, Reference);

	OrderedHashMap<String, OrderedHashMap<String, Variant>> values;

protected:
	static void _bind_methods();

public:
	// A null value erases the key, and the section once it is empty.
	void set_value(const String &p_section, const String &p_key, const Variant &p_value);
	Variant get_value(const String &p_section, const String &p_key, const Variant &p_default = Variant()) const;

	bool has_section(const String &p_section) const;
	bool has_section_key(const String &p_section, const String &p_key) const;

	void get_sections(List<String> *r_sections) const;
	void get_section_keys(const String &p_section, List<String> *r_keys) const;
	// The script-facing forms of the two listings.
	PoolStringArray _get_sections() const;
	PoolStringArray _get_section_keys(const String &p_section) const;

	void erase_section(const String &p_section);

	Error save(const String &p_path);
	// Merges the file into what is already held; what was read before an error stays.
	Error load(const String &p_path);

	// The text save() writes, and the reader load() uses, on strings.
	String encode_to_text() const;
	Error parse(const String &p_text);
};
