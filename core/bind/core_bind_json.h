// _JSON: the JSON printer and reader for scripts ("JSON"). A parse always
// returns a JSONParseResult holding the error, its message and line, and the
// value read.
#pragma once

#include "core/reference.h"

class JSONParseResult : public Reference {
	ZCLASS(JSONParseResult, Reference);

	int error = OK; // an Error code; kept as an int, scripts may store any number
	String error_string;
	int error_line = -1;
	Variant result;

protected:
	static void _bind_methods();

public:
	void set_error(int p_error);
	int get_error() const;
	void set_error_string(const String &p_error_string);
	String get_error_string() const;
	void set_error_line(int p_error_line);
	int get_error_line() const;
	void set_result(const Variant &p_result);
	Variant get_result() const;
};

class _JSON : public Object {
	ZCLASS(_JSON, Object);

	static _JSON *singleton;

protected:
	static void _bind_methods();

public:
	static _JSON *get_singleton() { return singleton; }

	String print(const Variant &p_value, const String &p_indent = "", bool p_sort_keys = false);
	Ref<JSONParseResult> parse(const String &p_json);

	_JSON();
	~_JSON() override;
};
