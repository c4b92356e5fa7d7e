// ZVScriptFunctionState: a call that yielded, frozen with its slots, waiting to
// be resumed by hand (`resume`) or by a signal (`_signal_callback`). It runs
// its function at most once more; when that yields again the new state
// carries on, and `completed` is emitted on the first state once the function
// finally returns. A state never trusts what it recorded: the owner, its
// current instance, the script and the function itself are all checked again
// before anything runs.
#pragma once

#include "core/reference.h"
#include "modules/zvscript/zvscript_function.h"

namespace ZVScriptVM {
struct Frame;
}

class ZVScriptFunctionState : public Reference {
	ZCLASS(ZVScriptFunctionState, Reference);

	ZVScriptFunction *function = nullptr; // null once it has run to completion
	// Who the function is, to find it again: its script, its name, its serial.
	ObjectID function_script_id = 0;
	StringName function_name;
	uint64_t function_serial = 0;
	ZVScriptFunction::CallState state;
	Ref<ZVScriptFunctionState> first_state;

	// The function, when its script still holds the very one that yielded.
	ZVScriptFunction *_live_function() const;
	// The recorded owner is alive and still has the instance that yielded.
	bool _owner_valid() const;
	Variant _signal_callback(const Variant **p_args, int p_argcount, Variant::CallError &r_error);

protected:
	static void _bind_methods();

public:
	// The state of the frame that yields at its current instruction; the frame's
	// slots move into it. p_resume_ip is where a resumption goes on.
	static Ref<ZVScriptFunctionState> make(ZVScriptVM::Frame *p_frame, int p_resume_ip);

	Variant resume(const Variant &p_arg = Variant());
	bool is_valid(bool p_extended_check = false) const;

	ZVScriptFunction *get_function() const { return function; }
	const Ref<ZVScriptFunctionState> &get_first_state() const { return first_state; }
};
