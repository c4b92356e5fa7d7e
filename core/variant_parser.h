// The text notation of values shared by every text file the engine writes:
// literals and constructor calls (`Vector2( 1, 2 )`), bracketed tag headers and
// `key = value` lines. VariantParser reads it from a stream, VariantWriter writes it.
//
// The reader never trusts its text: nesting is bounded, `Object(...)` obeys the
// stream's object policy and never attaches a script.
#pragma once

#include "core/map.h"
#include "core/reference.h"
#include "core/variant.h"

class FileAccess;

// X(enumerator, name used in messages); the order is the token type number.
#define ZAVEL_VARIANT_PARSER_TOKENS(X)     \
	X(TK_CURLY_BRACKET_OPEN, "'{'")        \
	X(TK_CURLY_BRACKET_CLOSE, "'}'")       \
	X(TK_BRACKET_OPEN, "'['")              \
	X(TK_BRACKET_CLOSE, "']'")             \
	X(TK_PARENTHESIS_OPEN, "'('")          \
	X(TK_PARENTHESIS_CLOSE, "')'")         \
	X(TK_IDENTIFIER, "identifier")         \
	X(TK_STRING, "string")                 \
	X(TK_NUMBER, "number")                 \
	X(TK_COLOR, "color")                   \
	X(TK_COLON, "':'")                     \
	X(TK_COMMA, "','")                     \
	X(TK_PERIOD, "'.'")                    \
	X(TK_EQUAL, "'='")                     \
	X(TK_EOF, "EOF")                       \
	X(TK_ERROR, "ERROR")

class VariantParser {
public:
	// What `Object( Class, ... )` may instantiate. Project files may build any
	// class; settings files, saves and text from outside only References, so a
	// crafted file cannot create nodes or servers' objects.
	enum ObjectPolicy {
		OBJECTS_ANY,
		OBJECTS_REFERENCES_ONLY,
	};

	// Characters with a little push-back (the tokenizer looks a few characters
	// ahead for "-inf.0"). Character 0 is the end of input for every reader.
	class Stream {
		enum {
			MAX_PUSHBACK = 8
		};
		CharType pushed[MAX_PUSHBACK];
		int pushed_count = 0;

	protected:
		virtual CharType _read_char() = 0;

	public:
		ObjectPolicy object_policy = OBJECTS_REFERENCES_ONLY;

		CharType get_char() { return pushed_count ? pushed[--pushed_count] : _read_char(); }
		void unget_char(CharType p_char);
		// True when the characters are bytes whose strings must be decoded as UTF-8.
		virtual bool is_utf8() const = 0;

		Stream() = default;
		Stream(const Stream &) = delete;
		Stream &operator=(const Stream &) = delete;
		virtual ~Stream() {}
	};

	// Each byte of an open file is one character; the caller keeps the file.
	class StreamFile : public Stream {
	protected:
		CharType _read_char() override;

	public:
		FileAccess *f = nullptr;
		bool is_utf8() const override { return true; }
	};

	// The code points of a string; at and after its end, character 0.
	class StreamString : public Stream {
		int pos = 0;

	protected:
		CharType _read_char() override;

	public:
		String s;
		bool is_utf8() const override { return false; }
		StreamString() = default;
		explicit StreamString(const String &p_text) :
				s(p_text) {}
	};

	// Reads what follows "Resource(", "ExtResource(" or "SubResource(" up to and
	// including the closing parenthesis.
	typedef Error (*ParseResourceFunc)(void *p_self, Stream *p_stream, REF &r_res, int &r_line, String &r_err_str);

	struct ResourceParser {
		void *userdata = nullptr;
		ParseResourceFunc func = nullptr;
		ParseResourceFunc ext_func = nullptr;
		ParseResourceFunc sub_func = nullptr;
	};

	enum TokenType {
#define ZAVEL_VP_TOKEN_ENUM(m_name, m_text) m_name,
		ZAVEL_VARIANT_PARSER_TOKENS(ZAVEL_VP_TOKEN_ENUM)
#undef ZAVEL_VP_TOKEN_ENUM
				TK_MAX
	};

	struct Token {
		TokenType type = TK_EOF;
		Variant value;
	};

	struct Tag {
		String name;
		Map<String, Variant> fields;
	};

	// Containers nested deeper than this are refused: the reader recurses.
	static constexpr int MAX_NESTING = Variant::MAX_RECURSION_DEPTH;

	static const char *get_token_name(TokenType p_type);

	// Key names of the legacy `InputEvent( KEY, Name )` notation are looked up
	// through this, installed by the input layer (0: no such key).
	typedef int64_t (*KeyNameLookup)(const String &p_name);
	static void set_key_name_lookup(KeyNameLookup p_lookup);

	static Error get_token(Stream *p_stream, Token &r_token, int &r_line, String &r_err_str);
	// The first word of the text that would make the reader build or load an
	// object ("Object", "Resource", ...), with its line; empty when there is none.
	// Text from users or peers is checked with it before it is read, because
	// building an object can itself have effects. Tokenizer errors are left to
	// the reader to report.
	static String find_object_notation(const String &p_text, int &r_line);
	// Parses a value whose first token has already been read.
	static Error parse_value(Token &p_token, Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str,
			ResourceParser *p_res_parser = nullptr);
	// ERR_FILE_EOF when the text holds no value at all.
	static Error parse(Stream *p_stream, Variant &r_ret, String &r_err_str, int &r_err_line,
			ResourceParser *p_res_parser = nullptr);
	static Error parse_tag(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag,
			ResourceParser *p_res_parser = nullptr, bool p_simple_tag = false);
	// One tag or one `key = value` line; r_assign is empty when a tag was read.
	// r_is_tag tells the two apart even for an empty (quoted) key.
	static Error parse_tag_assign_eof(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, String &r_assign,
			Variant &r_value, ResourceParser *p_res_parser = nullptr, bool p_simple_tag = false, bool *r_is_tag = nullptr);

private:
	static KeyNameLookup key_name_lookup;

	static Error _parse_value(Token &p_token, Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str,
			ResourceParser *p_res_parser, int p_depth);
	static Error _parse_dictionary(Dictionary &r_dict, Stream *p_stream, int &r_line, String &r_err_str,
			ResourceParser *p_res_parser, int p_depth);
	static Error _parse_array(Array &r_array, Stream *p_stream, int &r_line, String &r_err_str,
			ResourceParser *p_res_parser, int p_depth);
	static Error _parse_identifier(const String &p_id, Variant &r_value, Stream *p_stream, int &r_line,
			String &r_err_str, ResourceParser *p_res_parser, int p_depth);
	static Error _parse_object(Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str,
			ResourceParser *p_res_parser, int p_depth);
	static Error _parse_object_properties(Object *p_obj, Stream *p_stream, int &r_line, String &r_err_str,
			ResourceParser *p_res_parser, int p_depth);
	static Error _parse_resource(const String &p_id, Variant &r_value, Stream *p_stream, int &r_line,
			String &r_err_str, ResourceParser *p_res_parser);
	static Error _parse_input_event(Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str);
	static Error _parse_string(Stream *p_stream, Token &r_token, int &r_line, String &r_err_str);
	static Error _parse_number(CharType p_first, Stream *p_stream, Token &r_token);
	static Error _parse_tag_fields(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag,
			ResourceParser *p_res_parser);
	static Error _parse_simple_tag(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag);
};

class VariantWriter {
public:
	typedef Error (*StoreStringFunc)(void *p_ud, const String &p_string);
	// The text standing for a resource, or an empty string to use its path.
	typedef String (*EncodeResourceFunc)(void *p_ud, const REF &p_resource);

	// Always OK; a container nested too deep (a cycle) is reported and cut off as null.
	static Error write(const Variant &p_variant, StoreStringFunc p_store_string_func, void *p_store_string_ud,
			EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud);
	static Error write_to_string(const Variant &p_variant, String &r_string, EncodeResourceFunc p_encode_res_func = nullptr,
			void *p_encode_res_ud = nullptr);

	// The shortest text that reads back as exactly p_value: the six-digit "%lg"
	// form when that is exact, more digits only when needed; "inf.0", "-inf.0"
	// and "nan.0" for the non-finite values. p_single: exact as a 32-bit float.
	static String real_to_text(double p_value, bool p_single);
	// A double-quoted string whose only escapes are \\ \" and \u0000 (a raw zero
	// would end the text when it is read back).
	static String quote_string(const String &p_string);
	// A double-quoted string with the full C escaping (tabs, newlines, "?" and "'"
	// escaped too), zeros as \u0000.
	static String c_quote_string(const String &p_string);
};
