// Shared by the ZVScript tests: token streams as compact text, the script
// corpora under tests/modules/zvscript/, and a small fake engine for the
// static checks and the compiler: engine classes, global script classes,
// autoloads and script files the parser can load.
#pragma once

#include "core/ustring.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_parser.h"
#include "modules/zvscript/zvscript_tokenizer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zvscript_test {

// Builds the value tables folding needs (constructors, methods, constants),
// registers the test engine classes (TestNode and TestSprite, see the .cpp)
// and makes the language with its globals; every test that parses calls it first.
void setup();

// Engine classes, as the scripts under test see them: the registry's own,
// plus a few names that stand for classes of higher layers (Node, Node2D,
// Sprite, Resource, Texture, File), known by name only.
class TestHost : public ZVScriptParserHost {
public:
	std::map<std::string, std::string> sources; // path -> source of a loadable script
	std::map<std::string, std::string> global_classes; // name -> path
	std::map<std::string, std::string> autoloads; // name -> setting value
	std::set<std::string> singletons;
	std::vector<std::string> loaded; // every path asked for, in order
	std::map<std::string, Ref<ZVScript>> cache;

	bool class_exists(const StringName &p_class) const override;
	bool is_resource_class(const StringName &p_class) const override;
	bool get_global_class_path(const StringName &p_name, String &r_path) const override;
	// Scripts compile on first load and stay cached; one still compiling is
	// handed out invalid, as a loader sees a cyclic load. "*.png" paths give
	// a texture; "res://broken.zv" a script that failed to compile.
	Error load_resource(const String &p_path, Variant &r_resource, bool &r_invalid_script) override;
	bool get_autoload(const StringName &p_name, String &r_path) const override;
	bool has_singleton(const StringName &p_name) const override;

	// Also the host of scripts loaded by scripts, while it lives.
	TestHost();
	~TestHost() override;
};

struct ParseResult {
	Error err = OK;
	std::string error;
	int line = 0;
	int column = 0;
	std::string dump;
};
ParseResult parse(TestHost &p_host, const std::string &p_source, const std::string &p_self_path = "res://test/self.zv");

struct CompileResult {
	Error err = OK; // of the parse, else of the compile
	std::string error;
	int line = 0;
	int column = 0;
	Ref<ZVScript> script;
	std::string dump; // of the compiled code
};
// Parses, checks and compiles; p_debug keeps the debugger's records.
CompileResult compile(TestHost &p_host, const std::string &p_source, const std::string &p_self_path = "res://test/self.zv", bool p_debug = false,
		int p_index_limit = -1);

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
// The corpus scripts of tests/modules/zvscript/<p_dir>/, sorted by name.
std::vector<CorpusScript> corpus(const std::string &p_dir = "parser");
std::string read_file(const std::string &p_path);
bool write_file(const std::string &p_path, const std::string &p_content);

} // namespace zvscript_test
