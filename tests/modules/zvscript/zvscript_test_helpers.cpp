/*
 * Gives script tests a small engine to work against and turns results into plain strings they can
 * compare. setup() registers the test classes and starts one language object, which later tests
 * share until the test environment tears it down. A TestHost then answers lookups from its own
 * maps and compiles scripts from in-memory sources. parse() and compile() run source text through
 * the front end with such a host and return error, position and dump together. The remaining
 * helpers convert strings, print tokens and read script files from disk.
 */
#include "tests/modules/zvscript/zvscript_test_helpers.h"

#include "core/class_db.h"
#include "core/math/vector2.h"
#include "modules/zvscript/zvscript_code_dump.h"
#include "modules/zvscript/zvscript_compiler.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_native_class.h"
#include "modules/zvscript/zvscript_tree_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

// An engine class for scripts to extend and call: a property with a setter
// and a getter, one with a setter only, an integer constant, a signal and a
// few methods with known results.
class TestNode : public Reference {
	ZCLASS(TestNode, Reference);

	Vector2 position;
	double speed = 0;

protected:
	// The properties name their accessors by string, so those strings must match names bound above
	// them.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_position", "position"), &TestNode::set_position);
		ClassDB::bind_method(D_METHOD("get_position"), &TestNode::get_position);
		ClassDB::bind_method(D_METHOD("set_speed", "speed"), &TestNode::set_speed);
		ClassDB::bind_method(D_METHOD("get_count"), &TestNode::get_count);
		ClassDB::bind_method(D_METHOD("get_node", "path"), &TestNode::get_node);
		ClassDB::bind_method(D_METHOD("do_nothing"), &TestNode::do_nothing);
		ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "position"), "set_position", "get_position");
		ADD_PROPERTY(PropertyInfo(Variant::REAL, "speed"), "set_speed", "");
		ADD_SIGNAL(MethodInfo("moved"));
		ClassDB::bind_integer_constant(get_class_static_name(), StringName(), "NOTIFY_MOVED", 7);
	}

public:
	void set_position(const Vector2 &p_position) { position = p_position; }
	Vector2 get_position() const { return position; }
	void set_speed(double p_speed) { speed = p_speed; }
	int get_count() const { return 3; }
	Object *get_node(const NodePath &p_path) const { return nullptr; }
	void do_nothing() {}
};

// Adds no members of its own, so whatever a script finds through it is inherited, which exercises
// lookup through a script-visible base class.
class TestSprite : public TestNode {
	ZCLASS(TestSprite, TestNode);
};

namespace {

// A resource as preload sees one.
class FakeTexture : public Reference {
public:
	String get_class() const override { return "Texture"; }
	// Answers for the names a real texture would have, without either being a C++ base here; other
	// names go to Reference.
	bool is_class(const String &p_class) const override { return p_class == "Texture" || p_class == "Resource" || Reference::is_class(p_class); }
};

// Names that exist for scripts without a C++ class behind them in this code. setup() makes globals
// of them and TestHost::class_exists() accepts them as spelled here.
const char *const fake_classes[] = { "Node", "Node2D", "Sprite", "Resource", "Texture", "_File" };

// The language outlives every test and goes before the class registry does.
class LanguageEnvironment : public ::testing::Environment {
public:
	ZVScriptLanguage *language = nullptr;
	void TearDown() override {
		if (language) {
			language->finish();
			memdelete(language);
			language = nullptr;
		}
	}
};
// The test framework takes ownership of the environment, so it must not be deleted here. This
// pointer only lets setup() reach it.
LanguageEnvironment *const language_environment = static_cast<LanguageEnvironment *>(::testing::AddGlobalTestEnvironment(new LanguageEnvironment));

} // namespace

namespace zvscript_test {

// May be called at the start of any test: after the first full run, only the type registration is
// repeated.
void setup() {
	Variant::register_types();
	if (language_environment->language) {
		return;
	}
	ClassDB::register_class<TestNode>();
	ClassDB::register_class<TestSprite>();
	ZVScriptLanguage *language = memnew(ZVScriptLanguage);
	language->init();
	for (const char *c : fake_classes) {
		const String cls = c;
		// A leading underscore is dropped from the global's name but kept for the native class:
		// "_File" has length 5, so substr(1, 4) gives the global "File".
		const StringName global = cls.begins_with("_") ? cls.substr(1, cls.length() - 1) : cls;
		// Skips names the language already holds, so an existing global is not replaced.
		if (!language->get_global_map().has(global)) {
			language->add_global_constant(global, Ref<ZVScriptNativeClass>(memnew(ZVScriptNativeClass(c))));
		}
	}
	// Marks the setup as done and hands the language to TearDown(), which finishes and deletes it.
	language_environment->language = language;
}

TestHost::TestHost() {
	ZVScriptParser::set_default_host(this);
}

// Resets the default to null, not to an earlier host, so hosts should not overlap in lifetime.
TestHost::~TestHost() {
	ZVScriptParser::set_default_host(nullptr);
	cache.clear();
}

bool TestHost::class_exists(const StringName &p_class) const {
	for (const char *c : fake_classes) {
		if (p_class == c) {
			return true;
		}
	}
	return ClassDB::class_exists(p_class);
}

bool TestHost::is_resource_class(const StringName &p_class) const {
	// Registration is checked first, so ClassDB is asked about ancestry only for classes it knows.
	return p_class == "Resource" || p_class == "Texture" || (ClassDB::class_exists(p_class) && ClassDB::is_parent_class(p_class, "Resource"));
}

bool TestHost::get_global_class_path(const StringName &p_name, String &r_path) const {
	auto it = global_classes.find(str(p_name));
	if (it == global_classes.end()) {
		return false;
	}
	r_path = from_utf8(it->second);
	return true;
}

// OK means that something was loaded, not that it is usable: a script that fails to compile also
// returns OK, with r_invalid_script set. The flag is left untouched for textures and missing
// files, so callers must initialise it.
Error TestHost::load_resource(const String &p_path, Variant &r_resource, bool &r_invalid_script) {
	const std::string path = str(p_path);
	// Recorded before any lookup, so repeated, cached and failed requests all show up in the list.
	loaded.push_back(path);
	if (p_path.ends_with(".png")) {
		r_resource = Ref<FakeTexture>(memnew(FakeTexture));
		return OK;
	}
	if (path == "res://broken.zv") {
		Ref<ZVScript> broken;
		broken.instance();
		r_resource = broken;
		r_invalid_script = true;
		return OK;
	}
	auto cached = cache.find(path);
	if (cached != cache.end()) {
		r_resource = cached->second;
		r_invalid_script = !cached->second->is_valid();
		return OK;
	}
	auto source = sources.find(path);
	if (source == sources.end()) {
		return ERR_FILE_NOT_FOUND;
	}
	Ref<ZVScript> script;
	script.instance();
	script->set_source_code(from_utf8(source->second));
	script->set_script_path(p_path);
	script->set_path(p_path);
	// If compiling a.zv requests b.zv and that requests a.zv again, the second request finds this
	// entry instead of compiling without end.
	cache[path] = script; // seen as loading, and invalid, until it compiled
	script->reload();
	r_resource = script;
	r_invalid_script = !script->is_valid();
	return OK;
}

bool TestHost::get_autoload(const StringName &p_name, String &r_path) const {
	auto it = autoloads.find(str(p_name));
	if (it == autoloads.end()) {
		return false;
	}
	r_path = from_utf8(it->second);
	return true;
}

bool TestHost::has_singleton(const StringName &p_name) const {
	return singletons.count(str(p_name)) > 0;
}

ParseResult parse(TestHost &p_host, const std::string &p_source, const std::string &p_self_path) {
	ZVScriptParser parser;
	parser.set_host(&p_host);
	const String self_path = from_utf8(p_self_path);
	ParseResult r;
	r.err = parser.parse(from_utf8(p_source), self_path.get_base_dir(), false, self_path);
	r.error = str(parser.get_error());
	r.line = parser.get_error_line();
	r.column = parser.get_error_column();
	// Dumped after a failed parse too, so the result shows whatever tree the parser holds by then.
	r.dump = str(ZVScriptTreeDump::dump(parser.get_parse_tree()));
	return r;
}

// Parses, then compiles into a fresh script. A parse error returns early with no script and an
// empty dump; a compile error still yields both. A negative p_index_limit keeps the compiler's own
// limit.
CompileResult compile(TestHost &p_host, const std::string &p_source, const std::string &p_self_path, bool p_debug, int p_index_limit) {
	ZVScriptParser parser;
	parser.set_host(&p_host);
	const String self_path = from_utf8(p_self_path);
	CompileResult r;
	r.err = parser.parse(from_utf8(p_source), self_path.get_base_dir(), false, self_path);
	if (r.err != OK) {
		r.error = str(parser.get_error());
		r.line = parser.get_error_line();
		r.column = parser.get_error_column();
		return r;
	}
	r.script.instance();
	r.script->set_script_path(self_path);
	ZVScriptCompiler compiler;
	compiler.set_keep_debug_records(p_debug);
	if (p_index_limit >= 0) {
		compiler.set_index_limit(p_index_limit);
	}
	r.err = compiler.compile(&parser, r.script.ptr());
	r.error = str(compiler.get_error());
	r.line = compiler.get_error_line();
	r.column = compiler.get_error_column();
	r.dump = str(ZVScriptCodeDump::dump(r.script.ptr()));
	return r;
}

std::string str(const String &p_string) {
	// The temporary UTF-8 buffer lives until the return value has been built from it. Copying
	// stops at the first null character.
	return p_string.utf8().get_data();
}

String from_utf8(const std::string &p_text) {
	String s;
	s.parse_utf8(p_text.data(), int(p_text.size()));
	return s;
}

// Writes the token's name and, for kinds that carry a value, a colon and that value. Built-in
// functions appear as numbers, so expected strings depend on their numbering.
std::string token_text(const ZVScriptTokenizer &p_tokenizer, int p_offset) {
	typedef ZVScriptTokenizer T;
	const T::Token token = p_tokenizer.get_token(p_offset);
	std::string out = T::get_token_name(token);
	switch (token) {
		case T::TK_IDENTIFIER:
			out += ":" + str(p_tokenizer.get_token_identifier(p_offset));
			break;
		case T::TK_CONSTANT:
			out += ":" + str(ZVScriptTreeDump::value_text(p_tokenizer.get_token_constant(p_offset)));
			break;
		case T::TK_BUILT_IN_TYPE:
			out += ":" + str(Variant::get_type_name(p_tokenizer.get_token_type(p_offset)));
			break;
		case T::TK_BUILT_IN_FUNC:
			out += ":" + std::to_string(p_tokenizer.get_token_built_in_func(p_offset));
			break;
		case T::TK_NEWLINE:
			out += ":" + std::to_string(p_tokenizer.get_token_line_indent(p_offset));
			break;
		case T::TK_ERROR:
			out += ":" + str(p_tokenizer.get_token_error(p_offset));
			break;
		default:
			break;
	}
	return out;
}

// Consumes the tokenizer while printing. The closing end or error token is included and stays
// current; p_limit bounds the loop if neither turns up.
std::string token_stream(ZVScriptTokenizer &p_tokenizer, int p_limit) {
	std::string out;
	for (int i = 0; i < p_limit; i++) {
		if (i) {
			out += " ";
		}
		out += token_text(p_tokenizer);
		const ZVScriptTokenizer::Token t = p_tokenizer.get_token();
		if (t == ZVScriptTokenizer::TK_EOF || t == ZVScriptTokenizer::TK_ERROR) {
			break;
		}
		p_tokenizer.advance();
	}
	return out;
}

// Returns an empty string if the file cannot be opened. Binary mode keeps line endings as stored,
// which matters to tokenizer tests.
std::string read_file(const std::string &p_path) {
	std::ifstream f(p_path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

bool write_file(const std::string &p_path, const std::string &p_content) {
	std::ofstream f(p_path, std::ios::binary);
	f << p_content;
	return bool(f);
}

// A directory that cannot be opened gives an empty list, just like one without scripts.
std::vector<CorpusScript> corpus(const std::string &p_dir) {
	const std::string dir = std::string(ZAVEL_TEST_DATA_DIR) + "/modules/zvscript/" + p_dir;
	std::vector<CorpusScript> out;
	DIR *d = opendir(dir.c_str());
	if (!d) {
		return out;
	}
	while (dirent *e = readdir(d)) {
		const std::string name = e->d_name;
		// Needs at least one character before the extension. "loop.zv" has 7 characters, so the
		// comparison starts at 4 and the name becomes "loop".
		if (name.size() > 3 && name.compare(name.size() - 3, 3, ".zv") == 0) {
			CorpusScript s;
			s.name = name.substr(0, name.size() - 3);
			s.path = dir + "/" + name;
			s.source = read_file(s.path);
			out.push_back(s);
		}
	}
	closedir(d);
	// readdir() promises no order, so sorting keeps test order the same across machines.
	std::sort(out.begin(), out.end(), [](const CorpusScript &a, const CorpusScript &b) { return a.name < b.name; });
	return out;
}

} // namespace zvscript_test
