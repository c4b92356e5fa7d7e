// _JSON and JSONParseResult: forwarding to JSON, and the registration.
#include "core/bind/core_bind_json.h"

#include "core/class_db.h"
#include "core/io/json.h"

// Gives scripts the JSON printer and reader. print hands its arguments straight to JSON, while
// parse makes a fresh JSONParseResult and copies the outcome into it, so a failed parse is told
// from a good one by the error in the result, not by a missing object. The result class is plain
// storage whose four values are registered as script properties.
_JSON *_JSON::singleton = nullptr;

void JSONParseResult::set_error(int p_error) {
	error = p_error;
}

int JSONParseResult::get_error() const {
	return error;
}

void JSONParseResult::set_error_string(const String &p_error_string) {
	error_string = p_error_string;
}

String JSONParseResult::get_error_string() const {
	return error_string;
}

void JSONParseResult::set_error_line(int p_error_line) {
	error_line = p_error_line;
}

int JSONParseResult::get_error_line() const {
	return error_line;
}

void JSONParseResult::set_result(const Variant &p_result) {
	result = p_result;
}

Variant JSONParseResult::get_result() const {
	return result;
}

void JSONParseResult::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_error"), &JSONParseResult::get_error);
	ClassDB::bind_method(D_METHOD("get_error_string"), &JSONParseResult::get_error_string);
	ClassDB::bind_method(D_METHOD("get_error_line"), &JSONParseResult::get_error_line);
	ClassDB::bind_method(D_METHOD("get_result"), &JSONParseResult::get_result);

	ClassDB::bind_method(D_METHOD("set_error", "error"), &JSONParseResult::set_error);
	ClassDB::bind_method(D_METHOD("set_error_string", "error_string"), &JSONParseResult::set_error_string);
	ClassDB::bind_method(D_METHOD("set_error_line", "error_line"), &JSONParseResult::set_error_line);
	ClassDB::bind_method(D_METHOD("set_result", "result"), &JSONParseResult::set_result);

	// The accessors are named by string here, so these names must match the ones bound above.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "error", PROPERTY_HINT_NONE, "Error"), "set_error", "get_error");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "error_string"), "set_error_string", "get_error_string");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "error_line"), "set_error_line", "get_error_line");
	// The parsed value can be of several types, so no single one is declared.
	ADD_PROPERTY(PropertyInfo(Variant::NIL, "result"), "set_result", "get_result");
}

String _JSON::print(const Variant &p_value, const String &p_indent, bool p_sort_keys) {
	return JSON::print(p_value, p_indent, p_sort_keys);
}

Ref<JSONParseResult> _JSON::parse(const String &p_json) {
	Ref<JSONParseResult> result;
	result.instance();
	Variant value;
	String error_string;
	// Stays -1 unless the reader writes a line number to it.
	int error_line = -1;
	// JSON::parse runs inside this call and fills value, error_string and error_line, so the
	// setters below have to follow it.
	result->set_error(int(JSON::parse(p_json, value, error_string, error_line)));
	result->set_error_string(error_string);
	result->set_error_line(error_line);
	result->set_result(value);
	return result;
}

void _JSON::_bind_methods() {
	ClassDB::bind_method(D_METHOD("print", "value", "indent", "sort_keys"), &_JSON::print, DEFVAL(String()), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("parse", "text"), &_JSON::parse);
}

_JSON::_JSON() {
	singleton = this;
}

_JSON::~_JSON() {
	// Clears the pointer just for the registered object, so a newer one stays reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
}
