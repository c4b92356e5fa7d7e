// The non-template half of MethodBind: ids, argument descriptions and defaults.
#include "core/method_bind.h"

#include <atomic>

static std::atomic<int> last_method_id{ 0 };

MethodBind::MethodBind() {
	method_id = ++last_method_id;
}

Variant::Type MethodBind::get_argument_type(int p_argument) const {
	ERR_FAIL_COND_V(p_argument < -1 || p_argument >= argument_count, Variant::NIL);
	return argument_types[p_argument + 1];
}

PropertyInfo MethodBind::get_argument_info(int p_argument) const {
	ERR_FAIL_COND_V(p_argument < -1 || p_argument >= argument_count, PropertyInfo());
	PropertyInfo info(argument_types[p_argument + 1], "");
	if (p_argument >= 0) {
		info.name = p_argument < arg_names.size() ? String(arg_names[p_argument]) : "arg" + itos(p_argument);
	}
	return info;
}

bool MethodBind::has_default_argument(int p_arg) const {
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
			mi.default_arguments.push_back(get_default_argument(i));
		}
	}
	return mi;
}
