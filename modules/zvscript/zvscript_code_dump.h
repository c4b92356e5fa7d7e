// ZVScriptCodeDump: compiled scripts as readable text, class by class and
// function by function (sizes, tables, default-argument entries, line
// records, then each instruction at its word position with its operands
// decoded). Globals print by name, so a dump does not change when engine
// classes are added. Tests compare dumps; it also helps when debugging.
#pragma once

#include "core/ustring.h"

class ZVScript;
class ZVScriptFunction;

class ZVScriptCodeDump {
public:
	// The script, then each inner class (recursively), in declaration order.
	static String dump(const ZVScript *p_script);
	static String dump_function(const ZVScriptFunction *p_function);
};
