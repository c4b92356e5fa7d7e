// Expressions: operands with their postfix chains are collected into a flat
// list with the operators between them, then reduced by precedence. Constant
// sub-expressions are folded right after, so the tree never holds work that
// could have been done at load time.
#include "modules/zvscript/zvscript_parser.h"

#include "core/math/math_defs.h"
#include "modules/zvscript/zvscript_tokenizer.h"

// Reads one expression from the shared tokenizer and returns its node tree, or null on failure.
// _parse_and_reduce_expression drives the work: _parse_expression builds the tree through
// _parse_operand and _parse_postfix, which call it back for whatever sits inside brackets, and
// _reduce_expression then walks the finished tree from the leaves up. The parse methods leave the
// tokenizer on the first token they did not use, and the parenthesis counter they share decides
// whether line breaks are skipped. Call nodes keep the callee, or the object and method name,
// ahead of the arguments, and folding relies on that layout. Parsing reports failure through null
// and folding through error_set, so the driver tests both.
typedef ZVScriptTokenizer T;
typedef ZVScriptParser::OperatorNode ON;

// The datatype is derived from the value itself, so the two agree for literals, named constants
// and fold results alike. Folding copies the line and column of the node it replaces onto the new
// constant afterwards, so later messages still point at the source expression.
ZVScriptParser::ConstantNode *ZVScriptParser::_make_constant(const Variant &p_value) {
	ConstantNode *cn = alloc_node<ConstantNode>();
	cn->value = p_value;
	cn->datatype = _type_from_variant(p_value);
	return cn;
}

// Ties the name to the block being parsed, for names that stand alone as operands. Member names,
// method names and called function names are built directly with alloc_node instead, since they
// belong to the object or call in front of them and not to a block.
ZVScriptParser::IdentifierNode *ZVScriptParser::_make_identifier(const StringName &p_name) {
	IdentifierNode *id = alloc_node<IdentifierNode>();
	id->name = p_name;
	id->declared_block = current_block;
	return id;
}

// Returns null both for a null operand and when _deepen refuses the extra level, so a single test
// by the caller covers either failure. The operand becomes argument 0, which is where
// _reduce_expression reads it.
ZVScriptParser::OperatorNode *ZVScriptParser::_make_unary(OperatorNode::Operator p_op, Node *p_a) {
	if (!p_a) {
		return nullptr; // the operand already failed
	}
	OperatorNode *op = alloc_node<OperatorNode>();
	op->op = p_op;
	op->arguments.push_back(p_a);
	return _deepen(op, p_a) ? op : nullptr;
}

// The order of the two arguments carries meaning: left and right for a binary operator, object and
// member for an index or a method call, condition and first value for a ternary, whose third
// argument the caller appends. Null from an earlier step passes through, so calls can be nested
// without a test in between.
ZVScriptParser::OperatorNode *ZVScriptParser::_make_operator(OperatorNode::Operator p_op, Node *p_a, Node *p_b) {
	if (!p_a || !p_b) {
		return nullptr; // an operand already failed
	}
	OperatorNode *op = alloc_node<OperatorNode>();
	op->op = p_op;
	op->arguments.push_back(p_a);
	op->arguments.push_back(p_b);
	return _deepen(op, p_a) && _deepen(op, p_b) ? op : nullptr;
}

// Puts the function node at argument 0 and the single argument at 1, the same layout a parsed
// built-in call has, so _fold_call can handle the result like any other. A null p_arg gives null,
// by way of _make_operator.
ZVScriptParser::OperatorNode *ZVScriptParser::_make_builtin_call(ZVScriptFunctions::Function p_func, Node *p_arg) {
	BuiltInFunctionNode *bn = alloc_node<BuiltInFunctionNode>();
	bn->function = p_func;
	return _make_operator(OperatorNode::OP_CALL, bn, p_arg);
}

// Builds the tree of `Type(args)` without reading tokens. An empty list is fine and gives a call
// that holds just the type node. There is no null test on the arguments here, unlike in
// _make_operator, so pass nodes that parsed successfully.
ZVScriptParser::OperatorNode *ZVScriptParser::_make_construct(Variant::Type p_type, const Vector<Node *> &p_args) {
	TypeNode *tn = alloc_node<TypeNode>();
	tn->vtype = p_type;
	OperatorNode *op = alloc_node<OperatorNode>();
	op->op = OperatorNode::OP_CALL;
	op->arguments.push_back(tn);
	for (int i = 0; i < p_args.size(); i++) {
		op->arguments.push_back(p_args[i]);
		if (!_deepen(op, p_args[i])) {
			return nullptr;
		}
	}
	return op;
}

// Inside brackets and parentheses line breaks carry no meaning.
#define SKIP_NEWLINES_IN_PARENS()                                                  \
	while (parenthesis > 0 && tokenizer->get_token() == T::TK_NEWLINE) {          \
		tokenizer->advance();                                                      \
	}

// arguments := '(' [expression (',' expression)*] ')'; the current token is '('.
bool ZVScriptParser::_parse_arguments(Node *p_parent, Vector<Node *> &p_args, bool p_static, bool p_parsing_constant) {
	// p_args is usually the argument list of p_parent itself, so the parsed arguments land behind
	// the callee entries already stored there. That is why the caller must push the callee, or
	// object and name, before calling. On success the tokenizer stands just after the ')'.
	tokenizer->advance();
	parenthesis++;
	SKIP_NEWLINES_IN_PARENS();
	if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
		parenthesis--;
		tokenizer->advance();
		return true;
	}
	while (true) {
		Node *arg = _parse_expression(p_parent, p_static, false, p_parsing_constant);
		if (!arg) {
			return false;
		}
		p_args.push_back(arg);
		// The node was built before its arguments were known, so its depth has to be brought up to
		// date for each one as it arrives.
		if (!_deepen(p_parent, arg)) {
			return false;
		}
		SKIP_NEWLINES_IN_PARENS();
		if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
			tokenizer->advance();
			break;
		}
		if (tokenizer->get_token() != T::TK_COMMA) {
			_set_error("Expected ',' or ')'");
			return false;
		}
		tokenizer->advance();
		SKIP_NEWLINES_IN_PARENS();
		// A comma promises another argument, so `f(1,)` is an error, whereas array and dictionary
		// literals accept a trailing comma.
		if (tokenizer->get_token() == T::TK_PAREN_CLOSE) {
			_set_error("Expression expected");
			return false;
		}
	}
	parenthesis--;
	return true;
}

// preload := 'preload' '(' constant-string ')'
ZVScriptParser::Node *ZVScriptParser::_parse_preload() {
	tokenizer->advance();
	if (tokenizer->get_token() != T::TK_PAREN_OPEN) {
		_set_error("Expected '(' after 'preload'");
		return nullptr;
	}
	tokenizer->advance();
	parenthesis++;
	// The path is parsed as a static constant expression, which rejects `self` and lets class
	// constants and folding take part: `"a" + "b.tres"` has become one string constant by the time
	// it is inspected below.
	Node *subexpr = _parse_and_reduce_expression(current_class, true, true);
	parenthesis--;
	if (!subexpr) {
		return nullptr;
	}

	String path;
	bool found = false;
	if (subexpr->type == Node::TYPE_CONSTANT && static_cast<ConstantNode *>(subexpr)->value.get_type() == Variant::STRING) {
		path = static_cast<ConstantNode *>(subexpr)->value;
		found = true;
	} else if (subexpr->type == Node::TYPE_IDENTIFIER) {
		// The name of a class constant holding the path.
		const StringName name = static_cast<IdentifierNode *>(subexpr)->name;
		for (ClassNode *c = current_class; c && !found; c = c->owner) {
			const ClassNode::Constant *k = c->constant_expressions.getptr(name);
			if (k && k->expression->type == Node::TYPE_CONSTANT) {
				const Variant &v = static_cast<ConstantNode *>(k->expression)->value;
				if (v.get_type() == Variant::STRING) {
					path = v;
					found = true;
				}
			}
		}
	}
	if (!found) {
		_set_error("expected string constant as 'preload' argument.");
		return nullptr;
	}

	if (path.is_rel_path()) {
		path = base_path + "/" + path;
	}
	path = path.replace("///", "//").simplify_path();
	if (path == self_path) {
		_set_error("Can't preload itself (use 'get_script()').");
		return nullptr;
	}
	// Checked before loading, so a malformed call does not trigger a resource load.
	if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
		_set_error("Expected ')' after 'preload' path");
		return nullptr;
	}

	Variant resource;
	bool invalid_script = false;
	// The tests run left to right: without a host nothing is called, and a load that reports OK
	// but leaves the variant nil counts as a failure too.
	if (!host || host->load_resource(path, resource, invalid_script) != OK || resource.get_type() == Variant::NIL) {
		_set_error("Can't preload resource at path: " + path);
		return nullptr;
	}
	if (invalid_script) {
		_set_error("Could not fully preload the script, possible cyclic reference or compilation error. Use 'load()' instead if a cyclic reference is intended.");
		return nullptr;
	}
	// The loaded resource itself becomes a constant in the tree, so evaluating the expression
	// later involves no load.
	ConstantNode *cn = _make_constant(resource);
	tokenizer->advance();
	return cn;
}

// node_path := '$' (NAME | STRING) ('/' (NAME | STRING))*, a get_node call on self.
ZVScriptParser::Node *ZVScriptParser::_parse_node_path() {
	// need_name alternates between expecting a name and expecting a slash. `$A/B` reads A, then
	// '/', then B and yields the path "A/B"; in `$A B` the second name arrives when a slash is
	// due, so the path ends at A and B is left for the caller. A quoted string counts as one name
	// even if it contains slashes itself.
	tokenizer->advance();
	String path;
	bool need_name = true;
	while (true) {
		const T::Token token = tokenizer->get_token();
		if (token == T::TK_CONSTANT && need_name && tokenizer->get_token_constant().get_type() == Variant::STRING) {
			path += String(tokenizer->get_token_constant());
		} else if (token == T::TK_OP_DIV && !need_name) {
			path += "/";
		} else if (need_name && token != T::TK_ERROR && tokenizer->is_token_literal(0)) {
			path += String(tokenizer->get_token_literal());
		} else {
			break;
		}
		// After a slash a name must follow; after a name or string it must not. Ending the loop
		// with this still true means the path stopped right after a slash, which is reported
		// below.
		need_name = token == T::TK_OP_DIV;
		tokenizer->advance();
	}
	if (path.empty()) {
		_set_error("Path expected after $.");
		return nullptr;
	}
	// Tested after the empty case, so a lone '$' gets the message about a missing path and `$A/`
	// gets this one.
	if (need_name) {
		_set_error("Expected string constant or identifier after '$' or '/'.");
		return nullptr;
	}

	OperatorNode *op = alloc_node<OperatorNode>();
	op->op = OperatorNode::OP_CALL;
	op->arguments.push_back(alloc_node<SelfNode>());
	IdentifierNode *funcname = alloc_node<IdentifierNode>();
	funcname->name = "get_node";
	op->arguments.push_back(funcname);
	op->arguments.push_back(_make_constant(NodePath(path)));
	// Set by hand because the shape is fixed: one call node above leaves, whatever the length of
	// the path, so there is nothing for _deepen to work out.
	op->depth = 2;
	return op;
}

// array := '[' [expression (',' expression)* [',']] ']'
ZVScriptParser::Node *ZVScriptParser::_parse_array(Node *p_parent, bool p_static, bool p_parsing_constant) {
	// A small state machine in which expecting_comma is true just after an element. Thus `[]`,
	// `[1]` and `[1,]` are accepted, while `[,]` and `[1,,2]` fail at the comma and `[1 2]` fails
	// at the 2. The closing bracket is valid in either state.
	ArrayNode *arr = alloc_node<ArrayNode>();
	arr->datatype.has_type = true;
	arr->datatype.kind = DataType::BUILTIN;
	arr->datatype.builtin_type = Variant::ARRAY;
	tokenizer->advance();
	parenthesis++;
	bool expecting_comma = false;
	while (true) {
		const T::Token token = tokenizer->get_token();
		// End of input has to be caught here with its own message; otherwise it would be handed to
		// _parse_expression as if an element started there.
		if (token == T::TK_EOF) {
			_set_error("Unterminated array");
			return nullptr;
		}
		if (token == T::TK_BRACKET_CLOSE) {
			tokenizer->advance();
			break;
		}
		if (token == T::TK_NEWLINE) {
			tokenizer->advance();
			continue;
		}
		if (token == T::TK_COMMA) {
			if (!expecting_comma) {
				_set_error("expression or ']' expected");
				return nullptr;
			}
			expecting_comma = false;
			tokenizer->advance();
			continue;
		}
		if (expecting_comma) {
			_set_error("',' or ']' expected");
			return nullptr;
		}
		// The array, not p_parent, is passed down as the parent of its elements, and assignment is
		// switched off inside the literal.
		Node *n = _parse_expression(arr, p_static, false, p_parsing_constant);
		if (!n) {
			return nullptr;
		}
		arr->elements.push_back(n);
		if (!_deepen(arr, n)) {
			return nullptr;
		}
		expecting_comma = true;
	}
	parenthesis--;
	return arr;
}

// dictionary := '{' [entry (',' entry)* [',']] '}'; entry := expression ':' expression | NAME '=' expression
ZVScriptParser::Node *ZVScriptParser::_parse_dictionary(Node *p_parent, bool p_static, bool p_parsing_constant) {
	// The state says which token may come next; key, colon, value and comma are each handled in a
	// separate turn of the loop. For `{a: 1}` the states run KEY, COLON, VALUE, COMMA, and line
	// breaks between any of them leave the state as it is.
	enum Expecting {
		DICT_EXPECT_KEY,
		DICT_EXPECT_COLON,
		DICT_EXPECT_VALUE,
		DICT_EXPECT_COMMA
	};
	DictionaryNode *dict = alloc_node<DictionaryNode>();
	dict->datatype.has_type = true;
	dict->datatype.kind = DataType::BUILTIN;
	dict->datatype.builtin_type = Variant::DICTIONARY;
	tokenizer->advance();
	parenthesis++;

	// Constant keys seen so far; a hash set keeps huge literals linear.
	HashMap<Variant, bool, VariantHasher, VariantComparator> keys;
	Expecting expecting = DICT_EXPECT_KEY;
	// Lives outside the loop because the value is read in a later turn than its key.
	Node *key = nullptr;
	auto fail_expected = [this](Expecting p_expecting) {
		switch (p_expecting) {
			case DICT_EXPECT_KEY:
				_set_error("key or '}' expected");
				break;
			case DICT_EXPECT_COLON:
				_set_error("':' expected");
				break;
			case DICT_EXPECT_VALUE:
				_set_error("value expected");
				break;
			case DICT_EXPECT_COMMA:
				_set_error("',' or '}' expected");
				break;
		}
	};

	while (true) {
		const T::Token token = tokenizer->get_token();
		if (token == T::TK_EOF) {
			_set_error("Unterminated dictionary");
			return nullptr;
		}
		if (token == T::TK_NEWLINE) {
			tokenizer->advance();
			continue;
		}
		if (token == T::TK_BRACE_CLOSE) {
			// Closing is allowed before a key or after a value, which covers `{}` and `{a: 1,}`,
			// but not halfway through an entry, as in `{a}` or `{a:}`.
			if (expecting == DICT_EXPECT_COLON || expecting == DICT_EXPECT_VALUE) {
				fail_expected(expecting);
				return nullptr;
			}
			tokenizer->advance();
			break;
		}
		if (token == T::TK_COMMA) {
			if (expecting != DICT_EXPECT_COMMA) {
				fail_expected(expecting);
				return nullptr;
			}
			expecting = DICT_EXPECT_KEY;
			tokenizer->advance();
			continue;
		}
		if (token == T::TK_COLON) {
			if (expecting != DICT_EXPECT_COLON) {
				fail_expected(expecting == DICT_EXPECT_COMMA ? DICT_EXPECT_COMMA : expecting);
				return nullptr;
			}
			expecting = DICT_EXPECT_VALUE;
			tokenizer->advance();
			continue;
		}
		if (expecting == DICT_EXPECT_COMMA || expecting == DICT_EXPECT_COLON) {
			fail_expected(expecting);
			return nullptr;
		}

		if (expecting == DICT_EXPECT_KEY) {
			// Two tokens must be examined before choosing: `{a = 1}` means `{"a": 1}`, while in
			// `{a: 1}` the key is the expression `a`. Since the '=' is consumed together with the
			// name, the state moves straight on to the value.
			if (tokenizer->is_token_literal(0, true) && tokenizer->get_token(1) == T::TK_OP_ASSIGN) {
				// `name = value`: the name is a string key.
				key = _make_constant(String(tokenizer->get_token_literal()));
				tokenizer->advance(2);
				expecting = DICT_EXPECT_VALUE;
			} else {
				key = _parse_expression(dict, p_static, false, p_parsing_constant);
				if (!key) {
					return nullptr;
				}
				expecting = DICT_EXPECT_COLON;
			}
			continue;
		}

		Node *value = _parse_expression(dict, p_static, false, p_parsing_constant);
		if (!value) {
			return nullptr;
		}
		// Keys that are still expressions cannot be compared at this stage, so they are skipped.
		// The comparison happens before folding and sees a key as it was written: `1 + 1` is an
		// operator node here, not the constant 2.
		if (key->type == Node::TYPE_CONSTANT) {
			const Variant &k = static_cast<ConstantNode *>(key)->value;
			if (keys.has(k)) {
				_set_error("Duplicate key found in Dictionary literal");
				return nullptr;
			}
			keys.insert(k, true);
		}
		DictionaryNode::Pair pair;
		pair.key = key;
		pair.value = value;
		dict->elements.push_back(pair);
		if (!_deepen(dict, key) || !_deepen(dict, value)) {
			return nullptr;
		}
		expecting = DICT_EXPECT_COMMA;
	}
	parenthesis--;
	return dict;
}

// operand := '(' expression ')' | constant | '$' path | preload | yield | 'self'
//          | type-call | type '.' NAME | builtin-call | NAME ['(' args ')'] | '.' NAME '(' args ')'
//          | array | dictionary
ZVScriptParser::Node *ZVScriptParser::_parse_operand(Node *p_parent, bool p_static, bool p_parsing_constant) {
	// Each case consumes the tokens of its operand and returns; a case that breaks out of the
	// switch has found a token that cannot start an operand in this position and ends at the
	// common error below. A built-in type or function name without a following '(' or '.' is such
	// a case.
	const T::Token token = tokenizer->get_token();
	switch (token) {
		case T::TK_PAREN_OPEN: {
			parenthesis++;
			tokenizer->advance();
			// The parenthesis counter is lowered after this call returns, so the nested parse
			// still skips line breaks in front of the ')'. No node is made for the parentheses: in
			// `(a + b) * c` the finished sum simply enters the outer list as one operand, which is
			// what shields it from precedence.
			Node *subexpr = _parse_expression(p_parent, p_static, false, p_parsing_constant);
			parenthesis--;
			if (!subexpr) {
				return nullptr;
			}
			if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
				_set_error("Expected ')' in expression");
				return nullptr;
			}
			tokenizer->advance();
			return subexpr;
		}
		case T::TK_DOLLAR:
			return _parse_node_path();
		case T::TK_CONSTANT: {
			ConstantNode *cn = _make_constant(tokenizer->get_token_constant());
			tokenizer->advance();
			return cn;
		}
		case T::TK_CONST_PI:
		case T::TK_CONST_TAU:
		case T::TK_CONST_INF:
		case T::TK_CONST_NAN: {
			// Starts as pi, so the branches below cover the other three tokens and TK_CONST_PI
			// needs none.
			double value = Math_PI;
			if (token == T::TK_CONST_TAU) {
				value = Math_TAU;
			} else if (token == T::TK_CONST_INF) {
				value = Math_INF;
			} else if (token == T::TK_CONST_NAN) {
				value = Math_NAN;
			}
			ConstantNode *cn = _make_constant(value);
			tokenizer->advance();
			return cn;
		}
		case T::TK_KW_PRELOAD:
			return _parse_preload();
		case T::TK_KW_YIELD: {
			// Needed for more than the message: has_yield is set on current_function once the call
			// has been read.
			if (!current_function) {
				_set_error("yield() can only be used inside function blocks.");
				return nullptr;
			}
			const int yield_line = tokenizer->get_token_line();
			const int yield_column = tokenizer->get_token_column();
			tokenizer->advance();
			if (tokenizer->get_token() != T::TK_PAREN_OPEN) {
				_set_error("Expected '(' after 'yield'");
				return nullptr;
			}
			tokenizer->advance();
			OperatorNode *yield = alloc_node<OperatorNode>();
			yield->op = OperatorNode::OP_YIELD;
			yield->line = yield_line; // errors about its arguments point at the keyword
			yield->column = yield_column;
			parenthesis++;
			// With no argument to parse, nothing else would skip the line breaks in `yield(`
			// followed by `)` on a later line. When there are arguments, _parse_expression skips
			// the breaks that follow each of them.
			SKIP_NEWLINES_IN_PARENS();
			// Either no arguments or exactly two are accepted; the comma is compulsory after the
			// first, so `yield(obj)` is rejected.
			if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
				Node *object = _parse_expression(p_parent, p_static, false, p_parsing_constant);
				if (!object) {
					return nullptr;
				}
				if (tokenizer->get_token() != T::TK_COMMA) {
					_set_error("Expected ',' after first argument of 'yield'");
					return nullptr;
				}
				tokenizer->advance();
				Node *signal = _parse_expression(p_parent, p_static, false, p_parsing_constant);
				if (!signal) {
					return nullptr;
				}
				if (tokenizer->get_token() != T::TK_PAREN_CLOSE) {
					_set_error("Expected ')' after second argument of 'yield'");
					return nullptr;
				}
				yield->arguments.push_back(object);
				yield->arguments.push_back(signal);
				if (!_deepen(yield, object) || !_deepen(yield, signal)) {
					return nullptr;
				}
			}
			parenthesis--;
			tokenizer->advance();
			current_function->has_yield = true;
			return yield;
		}
		case T::TK_SELF: {
			if (p_static) {
				_set_error("'self'' not allowed in static function or constant expression");
				return nullptr;
			}
			SelfNode *self = alloc_node<SelfNode>();
			tokenizer->advance();
			return self;
		}
		case T::TK_BUILT_IN_TYPE: {
			const Variant::Type bi_type = tokenizer->get_token_type();
			if (tokenizer->get_token(1) == T::TK_PERIOD) {
				tokenizer->advance(2);
				if (!tokenizer->is_token_literal(0) || tokenizer->get_token() == T::TK_ERROR) {
					_set_error("Built-in type constant or static function expected after '.'");
					return nullptr;
				}
				const StringName identifier = tokenizer->get_token_literal();
				// Constants are tried before methods, and the value is copied into an ordinary
				// constant node, so postfixes and folding treat it like a literal.
				if (Variant::has_constant(bi_type, identifier)) {
					bool valid = false;
					ConstantNode *cn = _make_constant(Variant::get_constant_value(bi_type, identifier, &valid));
					tokenizer->advance();
					return cn;
				}
				bool has_return = false;
				// The method must be const and return the same type it is called on. It runs on a
				// temporary default value, so a method that modified its object would have no
				// visible effect.
				if (tokenizer->get_token(1) == T::TK_PAREN_OPEN && Variant::is_method_const(bi_type, identifier) &&
						Variant::get_method_return_type(bi_type, identifier, &has_return) == bi_type) {
					// A static-style call runs on a default-constructed value of the type.
					tokenizer->advance();
					OperatorNode *construct = _make_construct(bi_type, Vector<Node *>());
					OperatorNode *op = alloc_node<OperatorNode>();
					op->op = OperatorNode::OP_CALL;
					op->arguments.push_back(construct);
					IdentifierNode *id = alloc_node<IdentifierNode>();
					id->name = identifier;
					op->arguments.push_back(id);
					// Counts the call, the construct below it and the type node below that. It is
					// fixed by hand before the arguments are parsed, and _parse_arguments may then
					// raise it.
					op->depth = 3;
					if (!_parse_arguments(op, op->arguments, p_static, p_parsing_constant)) {
						return nullptr;
					}
					return op;
				}
				_set_error("Static constant  '" + String(identifier) + "' not present in built-in type " + Variant::get_type_name(bi_type));
				return nullptr;
			}
			if (tokenizer->get_token(1) == T::TK_PAREN_OPEN) {
				OperatorNode *op = alloc_node<OperatorNode>();
				op->op = OperatorNode::OP_CALL;
				TypeNode *tn = alloc_node<TypeNode>();
				tn->vtype = bi_type;
				op->arguments.push_back(tn);
				tokenizer->advance();
				if (!_parse_arguments(op, op->arguments, p_static, p_parsing_constant)) {
					return nullptr;
				}
				return op;
			}
		} break;
		case T::TK_BUILT_IN_FUNC:
			if (tokenizer->get_token(1) == T::TK_PAREN_OPEN) {
				OperatorNode *op = alloc_node<OperatorNode>();
				op->op = OperatorNode::OP_CALL;
				BuiltInFunctionNode *bn = alloc_node<BuiltInFunctionNode>();
				bn->function = ZVScriptFunctions::Function(tokenizer->get_token_built_in_func());
				op->arguments.push_back(bn);
				tokenizer->advance();
				if (!_parse_arguments(op, op->arguments, p_static, p_parsing_constant)) {
					return nullptr;
				}
				return op;
			}
			break;
		case T::TK_PERIOD:
			// `.name(args)`: the parent class's implementation.
			if (tokenizer->get_token(1) != T::TK_ERROR && tokenizer->is_token_literal(1)) {
				tokenizer->advance();
				OperatorNode *op = alloc_node<OperatorNode>();
				op->op = OperatorNode::OP_PARENT_CALL;
				IdentifierNode *id = alloc_node<IdentifierNode>();
				id->name = tokenizer->get_token_literal();
				op->arguments.push_back(id);
				tokenizer->advance();
				if (tokenizer->get_token() != T::TK_PAREN_OPEN) {
					_set_error("Expected '(' for parent function call.");
					return nullptr;
				}
				if (!_parse_arguments(op, op->arguments, p_static, p_parsing_constant)) {
					return nullptr;
				}
				return op;
			}
			break;
		case T::TK_BRACKET_OPEN:
			return _parse_array(p_parent, p_static, p_parsing_constant);
		case T::TK_BRACE_OPEN:
			return _parse_dictionary(p_parent, p_static, p_parsing_constant);
		default:
			if (tokenizer->is_token_literal(0, true)) {
				const StringName name = tokenizer->get_token_literal();
				// The call test comes before the constant lookup, so in `NAME(...)` the name is
				// taken as a function even when a class constant has the same name. The arguments
				// become self, the name and then the parsed values, the same layout as
				// `self.NAME(...)`.
				if (tokenizer->get_token(1) == T::TK_PAREN_OPEN) {
					OperatorNode *op = alloc_node<OperatorNode>();
					op->op = OperatorNode::OP_CALL;
					op->arguments.push_back(alloc_node<SelfNode>());
					IdentifierNode *id = alloc_node<IdentifierNode>();
					id->name = name;
					op->arguments.push_back(id);
					tokenizer->advance();
					if (!_parse_arguments(op, op->arguments, p_static, p_parsing_constant)) {
						return nullptr;
					}
					return op;
				}
				// The search goes from the current class outwards, so an inner constant hides an
				// outer one of the same name. A constant whose expression did not fold to a value
				// is passed over, and if no class supplies one the name falls through to a plain
				// identifier.
				if (p_parsing_constant) {
					// In a constant expression a class constant (of this class or an
					// enclosing one) stands for its value, so constants build on constants.
					for (const ClassNode *c = current_class; c; c = c->owner) {
						const ClassNode::Constant *k = c->constant_expressions.getptr(name);
						if (k && k->expression->type == Node::TYPE_CONSTANT) {
							ConstantNode *cn = _make_constant(static_cast<ConstantNode *>(k->expression)->value);
							tokenizer->advance();
							return cn;
						}
					}
				}
				IdentifierNode *id = _make_identifier(name);
				tokenizer->advance();
				return id;
			}
			break;
	}
	// token still holds the kind the switch was entered with, so the message names the token at
	// which the operand began.
	_set_error(String("Error parsing expression, misplaced: ") + T::get_token_name(token));
	return nullptr;
}

// postfix := ('.' NAME ['(' args ')'] | '[' expression ']' | 'as' type)*
ZVScriptParser::Node *ZVScriptParser::_parse_postfix(Node *p_parent, Node *p_expr, bool p_static, bool p_parsing_constant) {
	// Each turn wraps the tree built so far and makes it the first argument of the new node, so
	// chains group to the left: `a.b[0].c()` becomes a call of c on the index by 0 of the member b
	// of a. The first token that is not a postfix ends the loop and is left unread for the
	// operator scan.
	Node *expr = p_expr;
	while (true) {
		const T::Token token = tokenizer->get_token();
		if (token == T::TK_PERIOD) {
			tokenizer->advance();
			if (tokenizer->get_token() == T::TK_ERROR || !tokenizer->is_token_literal(0)) {
				_set_error("Expected identifier as member");
				return nullptr;
			}
			IdentifierNode *id = alloc_node<IdentifierNode>();
			id->name = tokenizer->get_token_literal();
			OperatorNode *op;
			// The current token is the member name, so one token of look-ahead separates a method
			// call from a plain member access. The name is stored before the tokenizer moves on to
			// the '('.
			if (tokenizer->get_token(1) == T::TK_PAREN_OPEN) {
				op = _make_operator(OperatorNode::OP_CALL, expr, id);
				if (!op) {
					return nullptr;
				}
				tokenizer->advance();
				if (!_parse_arguments(op, op->arguments, p_static, p_parsing_constant)) {
					return nullptr;
				}
			} else {
				op = _make_operator(OperatorNode::OP_INDEX_NAMED, expr, id);
				if (!op) {
					return nullptr;
				}
				tokenizer->advance();
			}
			expr = op;
		} else if (token == T::TK_BRACKET_OPEN) {
			parenthesis++;
			tokenizer->advance();
			// The index is a complete expression of its own with assignment disabled, so `a[i +
			// 1]` needs no parentheses and its operators do not mix with those outside the
			// brackets.
			Node *subexpr = _parse_expression(p_parent, p_static, false, p_parsing_constant);
			parenthesis--;
			if (!subexpr) {
				return nullptr;
			}
			if (tokenizer->get_token() != T::TK_BRACKET_CLOSE) {
				_set_error("Expected ']'");
				return nullptr;
			}
			OperatorNode *op = _make_operator(OperatorNode::OP_INDEX, expr, subexpr);
			if (!op) {
				return nullptr;
			}
			tokenizer->advance();
			expr = op;
		} else if (token == T::TK_KW_AS) {
			// Because the cast is a postfix, it binds tighter than every operator in the list: `a
			// + b as int` casts b alone, and `-x as int` negates the cast value. Casts can be
			// chained, each taking the previous one as its source.
			tokenizer->advance();
			CastNode *cn = alloc_node<CastNode>();
			if (!_parse_type(cn->cast_type)) {
				_set_error("Expected type after 'as'.");
				return nullptr;
			}
			cn->source_node = expr;
			cn->return_type = cn->cast_type;
			if (!_deepen(cn, expr)) {
				return nullptr;
			}
			expr = cn;
		} else {
			return expr;
		}
	}
}

namespace {
// One entry of the flat list. is_op tells which half is in use: operators fill op and leave node
// null, while operands fill node and carry OP_CALL merely as filler. The position stays 0 for
// operands, whose nodes have their own.
struct Expression {
	bool is_op;
	ON::Operator op;
	ZVScriptParser::Node *node;
	int line = 0; // an operator's own token: the position its node takes
	int column = 0;
};
} // namespace

// Maps a token read after an operand to its binary operator. r_assign is written in every case,
// but r_op keeps its old content when the result is false, so the caller must test the result
// first. A minus arriving here means subtraction; the unary form is recognised by its position in
// _parse_expression.
static bool _binary_operator(ZVScriptTokenizer::Token p_token, ON::Operator &r_op, bool &r_assign) {
	r_assign = false;
	switch (p_token) {
#define ZAVEL_BINARY_OP(m_token, m_op) \
	case T::m_token:                   \
		r_op = ON::m_op;               \
		return true;
#define ZAVEL_ASSIGN_OP(m_token, m_op) \
	case T::m_token:                   \
		r_op = ON::m_op;               \
		r_assign = true;               \
		return true;
		ZAVEL_BINARY_OP(TK_OP_IN, OP_IN)
		ZAVEL_BINARY_OP(TK_OP_EQUAL, OP_EQUAL)
		ZAVEL_BINARY_OP(TK_OP_NOT_EQUAL, OP_NOT_EQUAL)
		ZAVEL_BINARY_OP(TK_OP_LESS, OP_LESS)
		ZAVEL_BINARY_OP(TK_OP_LESS_EQUAL, OP_LESS_EQUAL)
		ZAVEL_BINARY_OP(TK_OP_GREATER, OP_GREATER)
		ZAVEL_BINARY_OP(TK_OP_GREATER_EQUAL, OP_GREATER_EQUAL)
		ZAVEL_BINARY_OP(TK_OP_AND, OP_AND)
		ZAVEL_BINARY_OP(TK_OP_OR, OP_OR)
		ZAVEL_BINARY_OP(TK_OP_ADD, OP_ADD)
		ZAVEL_BINARY_OP(TK_OP_SUB, OP_SUB)
		ZAVEL_BINARY_OP(TK_OP_MUL, OP_MUL)
		ZAVEL_BINARY_OP(TK_OP_DIV, OP_DIV)
		ZAVEL_BINARY_OP(TK_OP_MOD, OP_MOD)
		ZAVEL_BINARY_OP(TK_OP_SHIFT_LEFT, OP_SHIFT_LEFT)
		ZAVEL_BINARY_OP(TK_OP_SHIFT_RIGHT, OP_SHIFT_RIGHT)
		ZAVEL_BINARY_OP(TK_OP_BIT_AND, OP_BIT_AND)
		ZAVEL_BINARY_OP(TK_OP_BIT_OR, OP_BIT_OR)
		ZAVEL_BINARY_OP(TK_OP_BIT_XOR, OP_BIT_XOR)
		ZAVEL_BINARY_OP(TK_KW_IS, OP_IS)
		ZAVEL_BINARY_OP(TK_KW_IF, OP_TERNARY_IF)
		ZAVEL_BINARY_OP(TK_KW_ELSE, OP_TERNARY_ELSE)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN, OP_ASSIGN)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_ADD, OP_ASSIGN_ADD)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_SUB, OP_ASSIGN_SUB)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_MUL, OP_ASSIGN_MUL)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_DIV, OP_ASSIGN_DIV)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_MOD, OP_ASSIGN_MOD)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_SHIFT_LEFT, OP_ASSIGN_SHIFT_LEFT)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_SHIFT_RIGHT, OP_ASSIGN_SHIFT_RIGHT)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_BIT_AND, OP_ASSIGN_BIT_AND)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_BIT_OR, OP_ASSIGN_BIT_OR)
		ZAVEL_ASSIGN_OP(TK_OP_ASSIGN_BIT_XOR, OP_ASSIGN_BIT_XOR)
#undef ZAVEL_BINARY_OP
#undef ZAVEL_ASSIGN_OP
		default:
			return false;
	}
}

// Lower binds tighter.
static int _priority(ON::Operator p_op, bool &r_unary, bool &r_ternary) {
	// The numbers must stay within -1 to 15, since _parse_expression turns each into bit (level +
	// 1) of a 32-bit mask and loops over exactly that range. Operators sharing a number are
	// reduced together in list order, so every unary operator needs a level that holds no binary
	// one.
	r_unary = false;
	r_ternary = false;
	switch (p_op) {
		case ON::OP_IS:
		case ON::OP_IS_BUILTIN:
			return -1;
		case ON::OP_BIT_INVERT:
			r_unary = true;
			return 0;
		case ON::OP_NEG:
		case ON::OP_POS:
			r_unary = true;
			return 1;
		case ON::OP_MUL:
		case ON::OP_DIV:
		case ON::OP_MOD:
			return 2;
		case ON::OP_ADD:
		case ON::OP_SUB:
			return 3;
		case ON::OP_SHIFT_LEFT:
		case ON::OP_SHIFT_RIGHT:
			return 4;
		case ON::OP_BIT_AND:
			return 5;
		case ON::OP_BIT_XOR:
			return 6;
		case ON::OP_BIT_OR:
			return 7;
		case ON::OP_LESS:
		case ON::OP_LESS_EQUAL:
		case ON::OP_GREATER:
		case ON::OP_GREATER_EQUAL:
		case ON::OP_EQUAL:
		case ON::OP_NOT_EQUAL:
			return 8;
		case ON::OP_IN:
			return 10;
		case ON::OP_NOT:
			r_unary = true;
			return 11;
		case ON::OP_AND:
			return 12;
		case ON::OP_OR:
			return 13;
		// Both halves of the ternary share a level because they are reduced as one unit. Level 14
		// has its own branch in the reduction and does not go through the general pass.
		case ON::OP_TERNARY_IF:
			r_ternary = true;
			return 14;
		case ON::OP_TERNARY_ELSE:
			return 14;
		// Any operator without a case above also ends up here, so a new operator needs its own
		// entry to bind tighter than assignment.
		default: // assignments
			return 15;
	}
}

// expression := unary* operand postfix (binary-op unary* operand postfix)*
ZVScriptParser::Node *ZVScriptParser::_parse_expression(Node *p_parent, bool p_static, bool p_allow_assign, bool p_parsing_constant) {
	// Parenthesised expressions, arguments, indexes and container elements all come back through
	// this method, so the guard is entered once per level of nesting, and a refused level ends the
	// parse before anything is read.
	NestingGuard guard(this);
	if (!guard.ok) {
		return nullptr;
	}
	Vector<Expression> expression;
	bool assign_seen = false;

	while (true) {
		SKIP_NEWLINES_IN_PARENS();
		const T::Token token = tokenizer->get_token();

		// Unary operators stay in the list and bind during reduction.
		ON::Operator unary = ON::OP_CALL;
		if (token == T::TK_OP_SUB) {
			unary = ON::OP_NEG;
		} else if (token == T::TK_OP_ADD) {
			unary = ON::OP_POS;
		} else if (token == T::TK_OP_NOT) {
			unary = ON::OP_NOT;
		} else if (token == T::TK_OP_BIT_INVERT) {
			unary = ON::OP_BIT_INVERT;
		}
		if (unary != ON::OP_CALL) {
			// `not` binds far looser than the other unary operators, so `- not x` has no sensible
			// grouping and is refused. `not -x` and `not not x` pass.
			if (unary != ON::OP_NOT && tokenizer->get_token(1) == T::TK_OP_NOT) {
				_set_error("Misplaced 'not'.");
				return nullptr;
			}
			expression.push_back({ true, unary, nullptr, tokenizer->get_token_line(), tokenizer->get_token_column() });
			tokenizer->advance();
			continue;
		}
		if (token == T::TK_KW_AS) {
			_set_error("Unexpected 'as'.");
			return nullptr;
		}

		Node *operand = _parse_operand(p_parent, p_static, p_parsing_constant);
		if (!operand) {
			return nullptr;
		}
		operand = _parse_postfix(p_parent, operand, p_static, p_parsing_constant);
		if (!operand) {
			return nullptr;
		}
		// From here on the list ends in an operand, and the scan below either stops or adds an
		// operator that forces another operand. An expression such as `a +` therefore fails in
		// _parse_operand and does not reach the reduction.
		expression.push_back({ false, ON::OP_CALL, operand });

		// Operators; `x is int` takes its type word here, as an operand that
		// needs no parsing, and looks for the next operator.
		bool done = false;
		while (true) {
			SKIP_NEWLINES_IN_PARENS();
			ON::Operator op;
			bool assign;
			if (!_binary_operator(tokenizer->get_token(), op, assign)) {
				done = true;
				break;
			}
			if (assign) {
				// Nested expressions are parsed with p_allow_assign false, so an assignment can
				// appear just at the outermost level and once per expression: `a = b = c` stops at
				// the second '='.
				if (!p_allow_assign || assign_seen) {
					_set_error("Unexpected assign.");
					return nullptr;
				}
				assign_seen = true;
			}
			const int op_line = tokenizer->get_token_line();
			const int op_column = tokenizer->get_token_column();
			// Handled apart because a bare type name is not a valid operand for _parse_operand.
			// For `x is int and y` the test and its type are stored here, then the loop finds
			// `and` and goes back for y. With any other right side, OP_IS is stored and its
			// operand is parsed normally.
			if (op == ON::OP_IS && tokenizer->get_token(1) == T::TK_BUILT_IN_TYPE) {
				tokenizer->advance();
				TypeNode *tn = alloc_node<TypeNode>();
				tn->vtype = tokenizer->get_token_type();
				tokenizer->advance();
				expression.push_back({ true, ON::OP_IS_BUILTIN, nullptr, op_line, op_column });
				expression.push_back({ false, ON::OP_CALL, tn });
				continue;
			}
			expression.push_back({ true, op, nullptr, op_line, op_column });
			tokenizer->advance();
			break;
		}
		if (done) {
			break;
		}
	}

	// Reduce: the tightest operator first, the leftmost on ties; the ternary
	// `if` takes the rightmost, so ternaries nest to the right. Reducing never
	// makes operators, so this is one pass per priority level (lowest number
	// first), each in list order: linear, whatever the length of the list.
	uint32_t levels = 0; // bit (level + 1) for each priority present
	// For `a + b * c` this sets bit 4 for the sum (level 3) and bit 3 for the product (level 2),
	// so the mask is 24 and the loop below does work in two passes, product first.
	for (int i = 0; i < expression.size(); i++) {
		if (expression[i].is_op) {
			bool unary, ternary;
			levels |= 1u << (_priority(expression[i].op, unary, ternary) + 1);
		}
	}
	// A list of one entry is already a finished tree, so the loop stops as soon as that is
	// reached.
	for (int level = -1; level <= 15 && expression.size() > 1; level++) {
		if (!(levels & (1u << (level + 1)))) {
			continue;
		}
		if (level == 14) {
			// Ternaries, rightmost first. Each one nests the next, so the depth
			// limit bounds how many there can be.
			for (int next_op = expression.size() - 1; next_op >= 0; next_op--) {
				if (!expression[next_op].is_op || expression[next_op].op != ON::OP_TERNARY_IF) {
					continue;
				}
				if (next_op < 1 || next_op >= expression.size() - 1) {
					_set_error("Parser bug...");
					return nullptr;
				}
				// Starting from the `if`, the list must read value, if, condition, else, value.
				// The bounds are tested before each access, and all tighter operators have been
				// reduced by now, so any operator left next to the `if` or `else` is misplaced.
				if (next_op >= expression.size() - 2 || !expression[next_op + 2].is_op ||
						expression[next_op + 2].op != ON::OP_TERNARY_ELSE) {
					_set_error("Expected else after ternary if.", expression[next_op].line, expression[next_op].column);
					return nullptr;
				}
				if (next_op >= expression.size() - 3) {
					_set_error("Expected value after ternary else.", expression[next_op].line, expression[next_op].column);
					return nullptr;
				}
				if (expression[next_op - 1].is_op || expression[next_op + 1].is_op) {
					_set_error("Unexpected two consecutive operators after ternary if.", expression[next_op].line, expression[next_op].column);
					return nullptr;
				}
				if (expression[next_op + 3].is_op) {
					_set_error("Unexpected two consecutive operators after ternary else.", expression[next_op].line, expression[next_op].column);
					return nullptr;
				}
				// The condition goes first although it is written second: `a if b else c` is
				// stored as b, a, c. Folding depends on this, as it tests argument 0 and picks
				// argument 1 or 2.
				OperatorNode *op = _make_operator(ON::OP_TERNARY_IF, expression[next_op + 1].node, expression[next_op - 1].node);
				if (!op) {
					return nullptr;
				}
				op->line = expression[next_op].line;
				op->column = expression[next_op].column;
				op->arguments.push_back(expression[next_op + 3].node);
				if (!_deepen(op, expression[next_op + 3].node)) {
					return nullptr;
				}
				// The result replaces the value before the `if`, and the four entries from the
				// `if` to the last value are removed. In `a if b else c if d else e` the `if` at
				// index 5 goes first, leaving its node at index 4; the `if` at index 1 then finds
				// that node as its else value.
				expression.write(next_op - 1).node = op;
				for (int i = 0; i < 4; i++) {
					expression.remove(next_op);
				}
				// The entry before the removed part is now the new operand, so this step together
				// with the loop's own decrement moves past it.
				next_op--;
			}
			// Each `else` that belongs to an `if` was removed along with it, so one that remains
			// had no partner.
			for (int i = 0; i < expression.size(); i++) {
				if (expression[i].is_op && expression[i].op == ON::OP_TERNARY_ELSE) {
					_set_error("Unexpected operator", expression[i].line, expression[i].column);
					return nullptr;
				}
			}
			continue;
		}

		// Built as a separate list, so expression, and the reference e into it, stay unchanged for
		// the whole pass. The last entry of reduced is the left operand for the next operator: `1
		// - 2 - 3` first leaves (1 - 2) there, and the second minus takes that as its left side,
		// giving -4.
		Vector<Expression> reduced;
		for (int i = 0; i < expression.size(); i++) {
			const Expression &e = expression[i];
			bool unary, ternary;
			if (!e.is_op || _priority(e.op, unary, ternary) != level) {
				reduced.push_back(e);
				continue;
			}
			if (unary) {
				// Every unary operator of the run up to the operand applies, innermost first.
				int expr_pos = i;
				// Operators of tighter levels are already gone and the ones in this run bind
				// together. For `~-x` the run is taken at level 0: the negation is applied to x
				// first, then the inversion to its result, and level 1 finds nothing left to do.
				while (expression[expr_pos].is_op) {
					expr_pos++;
					if (expr_pos == expression.size()) {
						_set_error("Unexpected end of expression...");
						return nullptr;
					}
				}
				Node *node = expression[expr_pos].node;
				for (int k = expr_pos - 1; k >= i; k--) {
					node = _make_unary(expression[k].op, node);
					if (!node) {
						return nullptr;
					}
					node->line = expression[k].line;
					node->column = expression[k].column;
				}
				reduced.push_back({ false, ON::OP_CALL, node });
				// Skips the operators and the operand just consumed; the loop's increment then
				// moves to the entry after them.
				i = expr_pos;
				continue;
			}
			if (reduced.empty() || i + 1 >= expression.size()) {
				_set_error("Parser bug...");
				return nullptr;
			}
			// This is where `a == not b` fails: equality is reduced at level 8, while `not` waits
			// for level 11 and still stands as an operator to its right. `a and not b` works,
			// because `and` comes later, at level 12.
			if (reduced[reduced.size() - 1].is_op || expression[i + 1].is_op) {
				_set_error("Unexpected two consecutive operators.", e.line, e.column);
				return nullptr;
			}
			OperatorNode *op = _make_operator(e.op, reduced[reduced.size() - 1].node, expression[i + 1].node);
			if (!op) {
				return nullptr;
			}
			op->line = e.line;
			op->column = e.column;
			// The new node takes the place of the left operand, and the increment that follows
			// skips the right one, so both sides are consumed exactly once.
			reduced.write(reduced.size() - 1).node = op;
			i++;
		}
		expression = reduced;
	}

	if (expression.empty() || expression[0].is_op) {
		_set_error("Unexpected end of expression...");
		return nullptr;
	}
	return expression[0].node;
}

// ---------------------------------------------------------------------------
// Constant folding

// A call of a type constructor or a deterministic built-in on constant arguments.
ZVScriptParser::Node *ZVScriptParser::_fold_call(OperatorNode *p_op, bool p_to_const) {
	// The caller guarantees that everything after argument 0 is a constant node; the casts below
	// depend on it. The pointers refer to the values inside those nodes, so the nodes must stay in
	// place until the call has run.
	Vector<const Variant *> ptrs;
	for (int i = 1; i < p_op->arguments.size(); i++) {
		ptrs.push_back(&static_cast<ConstantNode *>(p_op->arguments[i])->value);
	}
	const Variant **argv = ptrs.empty() ? nullptr : const_cast<const Variant **>(ptrs.ptr());

	Variant::CallError ce;
	Variant value;
	String where;
	if (p_op->arguments[0]->type == Node::TYPE_TYPE) {
		const Variant::Type vtype = static_cast<TypeNode *>(p_op->arguments[0])->vtype;
		value = Variant::construct(vtype, argv, ptrs.size(), ce);
		where = "'" + Variant::get_type_name(vtype) + "' constructor";
	} else {
		const ZVScriptFunctions::Function func = static_cast<BuiltInFunctionNode *>(p_op->arguments[0])->function;
		where = String("'") + ZVScriptFunctions::get_func_name(func) + "' intrinsic function";
		if (func == ZVScriptFunctions::TYPE_EXISTS) {
			// Only the class registry can answer; without it the call stays for run time.
			if (!host) {
				return p_op;
			}
			if (ptrs.size() != 1) {
				ce.error = ptrs.size() < 1 ? Variant::CallError::CALL_TOO_FEW_ARGUMENTS : Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
			} else if (ptrs[0]->get_type() != Variant::STRING) {
				ce.error = Variant::CallError::CALL_INVALID_ARGUMENT;
				ce.argument = 0;
			} else {
				value = host->class_exists(String(*ptrs[0]));
			}
		} else {
			ZVScriptFunctions::call(func, argv, ptrs.size(), value, ce);
		}
	}

	// On failure the original node is returned with error_set raised, not null, so callers have to
	// look at the flag. ce.argument counts from zero, hence the + 1: a bad first argument is
	// reported as #1.
	if (ce.error != Variant::CallError::CALL_OK) {
		switch (ce.error) {
			case Variant::CallError::CALL_INVALID_ARGUMENT:
				_set_error("Invalid argument (#" + itos(ce.argument + 1) + ") for " + where + ".", p_op->line, p_op->column);
				break;
			case Variant::CallError::CALL_TOO_MANY_ARGUMENTS:
				_set_error("Too many arguments for " + where + ".", p_op->line, p_op->column);
				break;
			case Variant::CallError::CALL_TOO_FEW_ARGUMENTS:
				_set_error("Too few arguments for " + where + ".", p_op->line, p_op->column);
				break;
			default:
				_set_error("Invalid arguments for " + where + ".", p_op->line, p_op->column);
				break;
		}
		return p_op;
	}
	if (!p_to_const && (value.get_type() == Variant::ARRAY || value.get_type() == Variant::DICTIONARY)) {
		// A folded container would be one instance shared by every evaluation
		// (`Array()` in a function); outside constants each call makes its own.
		return p_op;
	}
	ConstantNode *cn = _make_constant(value);
	cn->line = p_op->line;
	cn->column = p_op->column;
	return cn;
}

// A range test on the enum values, so it holds as long as the assignment operators stay together
// between these two and no other operator is placed among them.
static bool _is_assignment(ON::Operator p_op) {
	return p_op >= ON::OP_INIT_ASSIGN && p_op <= ON::OP_ASSIGN_BIT_XOR;
}

// Works bottom-up: children are reduced and stored back first, so a parent sees constants wherever
// they could be computed. `1 + 2 + x` becomes `3 + x`, but `x + 1 + 2` stays as written, since it
// groups as `(x + 1) + 2` and neither sum has two constant sides. The result must replace the
// pointer passed in. Errors are signalled through error_set with a usable node returned.
ZVScriptParser::Node *ZVScriptParser::_reduce_expression(Node *p_node, bool p_to_const) {
	switch (p_node->type) {
		case Node::TYPE_ARRAY: {
			ArrayNode *an = static_cast<ArrayNode *>(p_node);
			bool all_constants = true;
			for (int i = 0; i < an->elements.size(); i++) {
				an->elements.write(i) = _reduce_expression(an->elements[i], p_to_const);
				if (an->elements[i]->type != Node::TYPE_CONSTANT) {
					all_constants = false;
				}
			}
			// Only constant contexts get a shared constant; elsewhere every
			// evaluation must build a new array.
			if (all_constants && p_to_const) {
				Array arr;
				for (int i = 0; i < an->elements.size(); i++) {
					arr.push_back(static_cast<ConstantNode *>(an->elements[i])->value);
				}
				ConstantNode *cn = _make_constant(arr);
				cn->line = an->line;
				cn->column = an->column;
				return cn;
			}
			return an;
		}
		case Node::TYPE_DICTIONARY: {
			DictionaryNode *dn = static_cast<DictionaryNode *>(p_node);
			bool all_constants = true;
			for (int i = 0; i < dn->elements.size(); i++) {
				// The pair is edited in place, so key and value are both replaced by their reduced
				// forms even when the dictionary as a whole stays a literal.
				DictionaryNode::Pair &pair = dn->elements.write(i);
				pair.key = _reduce_expression(pair.key, p_to_const);
				pair.value = _reduce_expression(pair.value, p_to_const);
				if (pair.key->type != Node::TYPE_CONSTANT || pair.value->type != Node::TYPE_CONSTANT) {
					all_constants = false;
				}
			}
			if (all_constants && p_to_const) {
				Dictionary dict;
				for (int i = 0; i < dn->elements.size(); i++) {
					// Assigning by key means that if two keys turn out equal after folding, the
					// later entry decides the value.
					dict[static_cast<ConstantNode *>(dn->elements[i].key)->value] = static_cast<ConstantNode *>(dn->elements[i].value)->value;
				}
				ConstantNode *cn = _make_constant(dict);
				cn->line = dn->line;
				cn->column = dn->column;
				return cn;
			}
			return dn;
		}
		case Node::TYPE_CAST: {
			CastNode *cn = static_cast<CastNode *>(p_node);
			// The source is reduced but the cast itself stays a cast node, so a container or
			// operator that holds one does not count as constant.
			cn->source_node = _reduce_expression(cn->source_node, p_to_const);
			return cn;
		}
		case Node::TYPE_OPERATOR:
			break;
		default:
			return p_node;
	}

	OperatorNode *op = static_cast<OperatorNode *>(p_node);
	bool all_constants = true;
	// Remembers the highest index that is not constant. For a call, 0 means that the callee is the
	// sole non-constant entry.
	int last_not_constant = -1;
	for (int i = 0; i < op->arguments.size(); i++) {
		op->arguments.write(i) = _reduce_expression(op->arguments[i], p_to_const);
		if (op->arguments[i]->type != Node::TYPE_CONSTANT) {
			all_constants = false;
			last_not_constant = i;
		}
	}
	// A child that failed has come back as an unreduced node, so working on with it could add a
	// second, misleading error.
	if (error_set) {
		return op;
	}

	switch (op->op) {
		case ON::OP_IS:
		case ON::OP_IS_BUILTIN:
		case ON::OP_PARENT_CALL:
		// A yield without arguments leaves all_constants true, since the loop above had nothing to
		// check; returning here keeps it away from the evaluation further down.
		case ON::OP_YIELD:
			return op;
		case ON::OP_CALL: {
			const Node *callee = op->arguments[0];
			const bool foldable = callee->type == Node::TYPE_TYPE ||
					(callee->type == Node::TYPE_BUILT_IN_FUNCTION &&
							ZVScriptFunctions::is_deterministic(static_cast<const BuiltInFunctionNode *>(callee)->function));
			// Argument 0 is a type or function node and so is not constant itself; 0 as the last
			// such index therefore means that all real arguments are constant, or that there are
			// none. `Vector2(1, 2)` folds, while `Vector2(1, x)` gives 2 and stays a call.
			if (foldable && last_not_constant == 0) {
				return _fold_call(op, p_to_const);
			}
			return op;
		}
		case ON::OP_INDEX:
			if (all_constants) {
				bool valid = false;
				const Variant v = static_cast<ConstantNode *>(op->arguments[0])->value.get(static_cast<ConstantNode *>(op->arguments[1])->value, &valid);
				if (!valid) {
					_set_error("invalid index in constant expression", op->line, op->column);
					return op;
				}
				ConstantNode *cn = _make_constant(v);
				cn->line = op->line;
				cn->column = op->column;
				return cn;
			}
			return op;
		case ON::OP_INDEX_NAMED:
			// The member name is an identifier node, so all_constants is false for this operator
			// and the two arguments are tested separately. `Vector2(3, 4).x` gets here with the
			// constructor already folded and becomes 3.
			if (op->arguments[0]->type == Node::TYPE_CONSTANT && op->arguments[1]->type == Node::TYPE_IDENTIFIER) {
				const StringName name = static_cast<IdentifierNode *>(op->arguments[1])->name;
				bool valid = false;
				const Variant v = static_cast<ConstantNode *>(op->arguments[0])->value.get_named(name, &valid);
				if (!valid) {
					_set_error("invalid index '" + String(name) + "' in constant expression", op->line, op->column);
					return op;
				}
				ConstantNode *cn = _make_constant(v);
				cn->line = op->line;
				cn->column = op->column;
				return cn;
			}
			return op;
		default:
			break;
	}

	// Handled before the constant test below, so the target is checked whatever the right side is.
	// Only the left side matters: a constant, or an operator other than the two index forms, is
	// refused, as in `a + b = c`, where the sum has become the target.
	if (_is_assignment(op->op)) {
		const Node *target = op->arguments[0];
		if (target->type == Node::TYPE_CONSTANT) {
			_set_error("Can't assign to constant", op->line, op->column);
			return op;
		}
		if (target->type == Node::TYPE_OPERATOR) {
			const ON::Operator top = static_cast<const OperatorNode *>(target)->op;
			if (top != ON::OP_INDEX && top != ON::OP_INDEX_NAMED) {
				_set_error("Can't assign to an expression", op->line, op->column);
				return op;
			}
		}
		return op;
	}

	if (!all_constants) {
		return op;
	}

	Variant result;
	switch (op->op) {
		case ON::OP_NEG:
		case ON::OP_POS:
		case ON::OP_NOT:
		case ON::OP_BIT_INVERT: {
			bool valid = false;
			// The unary operators go through the same two-operand evaluation, with an empty
			// Variant in place of the second.
			Variant::evaluate(get_variant_operator(op->op), static_cast<ConstantNode *>(op->arguments[0])->value, Variant(), result, valid);
			if (!valid) {
				_set_error("Invalid operand for unary operator", op->line, op->column);
				return op;
			}
		} break;
		case ON::OP_TERNARY_IF:
			// Returns the chosen branch node itself, which is already constant and keeps its own
			// position, so no new constant is made. `5 if true else 6` is stored as true, 5, 6 and
			// yields the node for 5.
			return static_cast<ConstantNode *>(op->arguments[0])->value.booleanize() ? op->arguments[1] : op->arguments[2];
		case ON::OP_TERNARY_ELSE:
			_set_error("Unexpected operator", op->line, op->column);
			return op;
		default: {
			const Variant::Operator vop = get_variant_operator(op->op);
			// OP_MAX marks an operator with no counterpart in Variant. The size test guards the
			// reads of arguments 0 and 1 below.
			if (vop == Variant::OP_MAX || op->arguments.size() != 2) {
				_set_error("ZVScriptParser bug, invalid operator in expression: " + itos(op->op), op->line, op->column);
				return op;
			}
			bool valid = false;
			Variant::evaluate(vop, static_cast<ConstantNode *>(op->arguments[0])->value, static_cast<ConstantNode *>(op->arguments[1])->value, result, valid);
			if (!valid) {
				_set_error("Invalid operands for operator", op->line, op->column);
				return op;
			}
		} break;
	}
	ConstantNode *cn = _make_constant(result);
	cn->line = op->line;
	cn->column = op->column;
	return cn;
}

// The entry point for a complete expression. p_reduce_const serves two purposes: while parsing it
// lets class constants stand for their values, and while folding it allows array and dictionary
// literals to become shared constants. Set it just for contexts that are evaluated once, such as a
// preload path.
ZVScriptParser::Node *ZVScriptParser::_parse_and_reduce_expression(Node *p_parent, bool p_static, bool p_reduce_const, bool p_allow_assign) {
	Node *expr = _parse_expression(p_parent, p_static, p_allow_assign, p_reduce_const);
	if (!expr || error_set) {
		return nullptr;
	}
	expr = _reduce_expression(expr, p_reduce_const);
	// Folding returns a node even after an error, so the flag is what turns its failures into the
	// null that callers expect.
	if (!expr || error_set) {
		return nullptr;
	}
	return expr;
}
