// The non-template half of MethodBind: ids, argument descriptions and defaults.
#include "core/method_bind.h"

#include <atomic>

// Numbers each bind, checks the arguments of a call against the declared types and describes the
// method to callers. The subclasses in the header fill in argument_count and argument_types, and
// the methods here only read them. Slot 0 of the types is the return type, so parameter i sits at
// i + 1.
static std::atomic<int> last_method_id{ 0 };

MethodBind::MethodBind() {
	method_id = ++last_method_id;
}

// Counts are reported as built-in calls report them (the expected count in
// argument); a type error names the first argument that does not convert.
bool MethodBind::_check_arguments(const Variant **p_args, int p_arg_count, Variant::CallError &r_error) const {
	if (p_arg_count > argument_count) {
		r_error.error = Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
		r_error.argument = argument_count;
		return false;
	}
	if (p_arg_count < required_argument_count) {
		r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = required_argument_count;
		return false;
	}
	for (int i = 0; i < p_arg_count; i++) {
		const Variant::Type expected = argument_types[i + 1];
		// A null pointer in the list counts as an argument that does not convert.
		if (!p_args[i] || !Variant::can_convert(p_args[i]->get_type(), expected)) {
			r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
			r_error.argument = i;
			r_error.expected = expected;
			return false;
		}
	}
	return true;
}

Variant::Type MethodBind::get_argument_type(int p_argument) const {
	ERR_FAIL_COND_V(p_argument < -1 || p_argument >= argument_count, Variant::NIL);
	return argument_types[p_argument + 1];
}

PropertyInfo MethodBind::get_argument_info(int p_argument) const {
	ERR_FAIL_COND_V(p_argument < -1 || p_argument >= argument_count, PropertyInfo());
	PropertyInfo info(argument_types[p_argument + 1], "");
	if (p_argument >= 0) {
		// Parameters beyond the registered names get a made-up one, such as "arg2" for the third.
		info.name = p_argument < arg_names.size() ? String(arg_names[p_argument]) : "arg" + itos(p_argument);
	}
	return info;
}

bool MethodBind::has_default_argument(int p_arg) const {
	// Defaults are stored last parameter first. With 3 parameters and 2 defaults, parameter 2 maps
	// to index 0 and parameter 1 to index 1; parameter 0 gives 2, past the end, so it has none.
	int idx = argument_count - p_arg - 1;
	return idx >= 0 && idx < default_arguments.size();
}

Variant MethodBind::get_default_argument(int p_arg) const {
	int idx = argument_count - p_arg - 1;
	if (idx < 0 || idx >= default_arguments.size()) {
		return Variant();
	}
	return default_arguments[idx];
}

MethodInfo MethodBind::get_method_info() const {
	MethodInfo mi;
	mi.name = name;
	mi.id = method_id;
	mi.flags = get_hint_flags();
	mi.return_val = get_return_info();
	for (int i = 0; i < argument_count; i++) {
		mi.arguments.push_back(get_argument_info(i));
		if (has_default_argument(i)) {
			// Going through the parameters in order turns the stored defaults round, so MethodInfo
			// lists them in declaration order.
			mi.default_arguments.push_back(get_default_argument(i));
		}
	}
	return mi;
}
