// A readable text form of a parse tree: one node per line, children indented
// by two spaces, statements with their line ("@12"). Tests compare it with
// stored expectations; it is also the quickest way to see what a script became.
#pragma once

#include "modules/zvscript/zvscript_parser.h"

class ZVScriptTreeDump {
public:
	static String dump(const ZVScriptParser::Node *p_root);
	// The value as the dump shows constants: type, then a faithful text
	// (strings quoted and escaped, floats with every digit).
	static String value_text(const Variant &p_value);
};
