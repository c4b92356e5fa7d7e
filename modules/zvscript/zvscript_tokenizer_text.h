// Scans ZVScript source text on demand. Only a ring of nine token records
// exists at any time (three behind the current token, the current one, four
// ahead), so memory does not grow with the length of the script.
#pragma once

#include "modules/zvscript/zvscript_tokenizer.h"

class ZVScriptTokenizerText : public ZVScriptTokenizer {
public:
	static constexpr int MAX_LOOKAHEAD = 4;
	static constexpr int TK_RB_SIZE = MAX_LOOKAHEAD * 2 + 1;

private:
	struct TokenData {
		Token type = TK_EMPTY;
		StringName identifier; // TK_IDENTIFIER
		Variant constant; // TK_CONSTANT literal, TK_NEWLINE indentation, TK_ERROR message
		union {
			Variant::Type vtype; // TK_BUILT_IN_TYPE
			int func; // TK_BUILT_IN_FUNC
		};
		int line = 0;
		int col = 0;
		TokenData() :
				vtype(Variant::NIL) {}
	};

	String code; // a copy-on-write reference: the caller's text is never copied
	int len = 0;
	int code_pos = 0;
	const CharType *_code = nullptr;
	int line = 1;
	int column = 1;
	TokenData tk_rb[TK_RB_SIZE];
	int tk_rb_pos = 0;
	String last_error;
	bool error_flag = false;

	CharType _char(int p_pos) const { return p_pos < len ? _code[p_pos] : 0; }
	int _slot(int p_offset) const { return (tk_rb_pos + p_offset + MAX_LOOKAHEAD) % TK_RB_SIZE; }
	bool _offset_ok(int p_offset) const { return p_offset > -MAX_LOOKAHEAD && p_offset < MAX_LOOKAHEAD; }

	TokenData &_next_slot(Token p_type);
	void _make_token(Token p_type);
	void _make_newline(int p_indent);
	void _make_identifier(const StringName &p_identifier);
	void _make_built_in_func(int p_func);
	void _make_type(Variant::Type p_type);
	void _make_constant(const Variant &p_constant);
	void _make_error(const String &p_error);

	void _scan_string();
	void _scan_number();
	void _scan_word();
	void _advance(); // scans one token into the ring

public:
	void set_code(const String &p_code);

	const Variant &get_token_constant(int p_offset = 0) const override;
	Token get_token(int p_offset = 0) const override;
	StringName get_token_identifier(int p_offset = 0) const override;
	int get_token_built_in_func(int p_offset = 0) const override;
	Variant::Type get_token_type(int p_offset = 0) const override;
	int get_token_line(int p_offset = 0) const override;
	int get_token_column(int p_offset = 0) const override;
	int get_token_line_indent(int p_offset = 0) const override;
	String get_token_error(int p_offset = 0) const override;
	void advance(int p_amount = 1) override;
};
