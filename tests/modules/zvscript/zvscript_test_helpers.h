// Shared by the ZVScript tests: token streams as compact text, and the script
// corpus under tests/modules/zvscript/parser/.
#pragma once

#include "core/ustring.h"
#include "modules/zvscript/zvscript_tokenizer.h"

#include <string>
#include <vector>

namespace zvscript_test {

// Builds the value tables folding needs (constructors, methods, constants);
// every test that parses calls it first.
void setup();

std::string str(const String &p_string);
String from_utf8(const std::string &p_text);

// One token as text: the display name, then its payload, e.g. "Identifier:x",
// "Constant:int 5", "'\n':2", "Error:Unknown character".
std::string token_text(const ZVScriptTokenizer &p_tokenizer, int p_offset = 0);
// Every token up to and including EOF (or the first error), space-separated;
// stops after p_limit tokens.
std::string token_stream(ZVScriptTokenizer &p_tokenizer, int p_limit = 10000);

struct CorpusScript {
	std::string name; // file name without ".zv"
	std::string path;
	std::string source;
};
// The corpus scripts, sorted by name.
std::vector<CorpusScript> corpus();
std::string read_file(const std::string &p_path);
bool write_file(const std::string &p_path, const std::string &p_content);

} // namespace zvscript_test
