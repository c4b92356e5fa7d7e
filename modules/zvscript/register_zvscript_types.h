// Registration of the ZVScript module: its classes, the language and the
// loader of script files.
#pragma once

void register_zvscript_types();
void unregister_zvscript_types();
