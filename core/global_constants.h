// The ordered table of integer constants every script language sees as globals.
// Positions are stored in visual script files, so the order is a file format.
#pragma once

#include "core/string_name.h"

class GlobalConstants {
public:
	static int get_global_constant_count();
	// An index outside the table reports and gives "" and 0.
	static const char *get_global_constant_name(int p_index);
	static int get_global_constant_value(int p_index);
	// Enum membership is not kept: always the empty name.
	static StringName get_global_constant_enum(int p_index);
};

void register_global_constants();
void unregister_global_constants();
