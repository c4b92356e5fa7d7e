#include "tests/modules/zvscript/zvscript_test_helpers.h"

#include "modules/zvscript/zvscript_tree_dump.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace zvscript_test {

void setup() {
	Variant::register_types();
}

std::string str(const String &p_string) {
	return p_string.utf8().get_data();
}

String from_utf8(const std::string &p_text) {
	String s;
	s.parse_utf8(p_text.data(), int(p_text.size()));
	return s;
}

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

std::vector<CorpusScript> corpus() {
	const std::string dir = std::string(ZAVEL_TEST_DATA_DIR) + "/modules/zvscript/parser";
	std::vector<CorpusScript> out;
	DIR *d = opendir(dir.c_str());
	if (!d) {
		return out;
	}
	while (dirent *e = readdir(d)) {
		const std::string name = e->d_name;
		if (name.size() > 3 && name.compare(name.size() - 3, 3, ".zv") == 0) {
			CorpusScript s;
			s.name = name.substr(0, name.size() - 3);
			s.path = dir + "/" + name;
			s.source = read_file(s.path);
			out.push_back(s);
		}
	}
	closedir(d);
	std::sort(out.begin(), out.end(), [](const CorpusScript &a, const CorpusScript &b) { return a.name < b.name; });
	return out;
}

} // namespace zvscript_test
