// Stands in for the virtual machine until it joins this branch: a call runs
// nothing and returns nil (so instances can be made and their members used),
// and the first one says so on the error stream. Weak, so the machine's own
// definition replaces it; this file goes when the machine is merged.
#include "modules/zvscript/zvscript_function.h"

#include "core/error_macros.h"

__attribute__((weak)) Variant ZVScriptFunction::call(ZVScriptInstance *p_instance, const Variant **p_args, int p_argcount,
		Variant::CallError &r_error, CallState *p_state) {
	ERR_PRINT_ONCE("ZVScript functions can't run: this build has no virtual machine yet.");
	r_error.error = Variant::CallError::CALL_OK;
	return Variant();
}
