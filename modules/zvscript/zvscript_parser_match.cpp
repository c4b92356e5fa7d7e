// `match` statements: branches of patterns, rewritten as soon as they are read
// into one plain condition per branch over a hidden local "#match_value", so
// the compiler sees only conditions, indexing and calls.
#include "modules/zvscript/zvscript_parser.h"

#include "modules/zvscript/zvscript_tokenizer.h"

// Reads a match statement in two phases. The first parses the branches into trees of pattern nodes
// and ordinary blocks; the second walks those trees and builds the conditions and the assignments
// for bound names. A bound name is declared in the branch body before that body is parsed, so its
// statements can refer to it, but its assignment is built in the second phase and then put in
// front of them. Failure travels as null, false or error_set, and the finished statement joins its
// block only when both phases have succeeded.
typedef ZVScriptTokenizer T;
typedef ZVScriptParser::OperatorNode ON;
typedef ZVScriptParser::PatternNode PN;

// match := 'match' expression ':' NEWLINE INDENT (branch)+
void ZVScriptParser::_parse_match(BlockNode *p_block, bool p_static) {
	ControlFlowNode *cf = alloc_node<ControlFlowNode>();
	cf->cf_type = ControlFlowNode::CF_MATCH;
	tokenizer->advance();
	MatchNode *match = alloc_node<MatchNode>();
	Node *value = _parse_and_reduce_expression(p_block, p_static);
	if (!value) {
		return;
	}
	match->val_to_match = value;
	cf->match = match;

	bool one_line;
	// No block is passed because the branches create their own. A body on the same line as the
	// header is refused too, since branches are told apart by their indentation.
	if (!_enter_indent_block(nullptr, one_line) || one_line) {
		_set_error("Expected indented pattern matching block after 'match'");
		return;
	}
	_parse_pattern_block(p_block, match->branches, p_static);
	if (error_set) {
		return;
	}
	// Runs once, after the branches are read: it appends to compiled_pattern_branches and prepends
	// binding statements to the bodies, so a second run on the same node would double both.
	_transform_match(cf);
	if (error_set) {
		return;
	}
	p_block->statements.push_back(cf);

	bool any_return = false;
	for (int i = 0; i < match->branches.size(); i++) {
		any_return = any_return || match->branches[i]->body->has_return;
	}
	if (any_return) {
		p_block->has_return = true;
	}
}

// branch := pattern (',' pattern)* ':' block
void ZVScriptParser::_parse_pattern_block(BlockNode *p_block, Vector<PatternBranchNode *> &p_branches, bool p_static) {
	// The level that _parse_match has just entered, kept to detect the end of the block. With
	// branches at level 2, a line back at level 1 gives 2 > 1 and the loop returns.
	const int indent = indent_level[indent_level.size() - 1];
	while (true) {
		while (tokenizer->get_token() == T::TK_NEWLINE && _parse_newline()) {
		}
		if (error_set) {
			return;
		}
		if (indent > indent_level[indent_level.size() - 1] || tokenizer->get_token() == T::TK_EOF) {
			return;
		}
		pending_newline = -1;

		PatternBranchNode *branch = alloc_node<PatternBranchNode>();
		branch->body = _new_block(p_block);
		PatternNode *pattern = _parse_pattern(p_static);
		if (!pattern) {
			return;
		}
		branch->patterns.push_back(pattern);
		bool binds = _pattern_binds(pattern);
		while (tokenizer->get_token() == T::TK_COMMA) {
			tokenizer->advance();
			pattern = _parse_pattern(p_static);
			if (!pattern) {
				return;
			}
			branch->patterns.push_back(pattern);
			binds = binds || _pattern_binds(pattern);
		}
		// With alternatives, one matching pattern is enough, so a name bound in another one would
		// have no value. The check waits until the list is complete, so that `var a, 1` is caught
		// as well as `1, var a`.
		if (binds && branch->patterns.size() > 1) {
			_set_error("Cannot use bindings with multipattern.");
			return;
		}

		bool one_line;
		if (!_enter_indent_block(branch->body, one_line)) {
			_set_error("Expected block in pattern branch");
			return;
		}
		// Looking at the first pattern is enough: after the check above, a branch with bindings
		// has exactly one. The names must be in the body's variables before _parse_block reads
		// statements that use them.
		if (!_collect_bindings(branch->patterns[0], branch->body)) {
			return;
		}
		current_block = branch->body;
		_parse_block(branch->body, p_static, one_line);
		current_block = p_block;
		if (error_set) {
			return;
		}
		p_branches.push_back(branch);
	}
}

// pattern := '_' | 'var' NAME | constant | '[' [pattern (',' pattern)*] [',' '..'] ']'
//          | '{' [key [':' pattern] (',' key [':' pattern])*] [',' '..'] '}'
ZVScriptParser::PatternNode *ZVScriptParser::_parse_pattern(bool p_static) {
	NestingGuard guard(this);
	if (!guard.ok) {
		return nullptr;
	}
	PatternNode *pattern = alloc_node<PatternNode>();
	switch (tokenizer->get_token()) {
		case T::TK_BRACKET_OPEN: {
			pattern->pt_type = PN::PT_ARRAY;
			tokenizer->advance();
			while (true) {
				if (tokenizer->get_token() == T::TK_BRACKET_CLOSE) {
					tokenizer->advance();
					break;
				}
				if (tokenizer->get_token() == T::TK_PERIOD && tokenizer->get_token(1) == T::TK_PERIOD) {
					tokenizer->advance(2);
					PatternNode *rest = alloc_node<PatternNode>();
					rest->pt_type = PN::PT_IGNORE_REST;
					pattern->array.push_back(rest);
					if (tokenizer->get_token() != T::TK_BRACKET_CLOSE) {
						_set_error("'..' pattern only allowed at the end of an array pattern");
						return nullptr;
					}
					// The next token is known to be the closing bracket, so the next round
					// consumes it and ends the loop. The rest marker is therefore the last
					// element, which _generate_pattern relies on when it looks only at array[count
					// - 1].
					continue;
				}
				PatternNode *sub = _parse_pattern(p_static);
				if (!sub) {
					return nullptr;
				}
				pattern->array.push_back(sub);
				if (tokenizer->get_token() == T::TK_COMMA) {
					tokenizer->advance();
				} else if (tokenizer->get_token() != T::TK_BRACKET_CLOSE) {
					_set_error("Not a valid pattern");
					return nullptr;
				}
			}
		} break;
		case T::TK_BRACE_OPEN: {
			pattern->pt_type = PN::PT_DICTIONARY;
			tokenizer->advance();
			while (true) {
				if (tokenizer->get_token() == T::TK_BRACE_CLOSE) {
					tokenizer->advance();
					break;
				}
				if (tokenizer->get_token() == T::TK_PERIOD && tokenizer->get_token(1) == T::TK_PERIOD) {
					tokenizer->advance(2);
					PN::Entry rest;
					rest.value = alloc_node<PatternNode>();
					rest.value->pt_type = PN::PT_IGNORE_REST;
					pattern->dictionary.push_back(rest);
					if (tokenizer->get_token() != T::TK_BRACE_CLOSE) {
						_set_error("'..' pattern only allowed at the end of a dictionary pattern");
						return nullptr;
					}
					continue;
				}
				Node *key = _parse_and_reduce_expression(pattern, p_static);
				if (!key) {
					_set_error("Not a valid key in pattern");
					return nullptr;
				}
				if (key->type != Node::TYPE_CONSTANT) {
					_set_error("Not a constant expression as key");
					return nullptr;
				}
				PN::Entry entry;
				entry.key = static_cast<ConstantNode *>(key);
				// The value pattern is optional. For a bare key such as `{"a"}` entry.value stays
				// null, and _pattern_binds, _collect_bindings and _generate_pattern each test for
				// that.
				if (tokenizer->get_token() == T::TK_COLON) {
					tokenizer->advance();
					entry.value = _parse_pattern(p_static);
					if (!entry.value) {
						_set_error("Expected pattern in dictionary value");
						return nullptr;
					}
				}
				pattern->dictionary.push_back(entry);
				if (tokenizer->get_token() == T::TK_COMMA) {
					tokenizer->advance();
				} else if (tokenizer->get_token() != T::TK_BRACE_CLOSE) {
					_set_error("Not a valid pattern");
					return nullptr;
				}
			}
		} break;
		case T::TK_WILDCARD:
			pattern->pt_type = PN::PT_WILDCARD;
			tokenizer->advance();
			break;
		case T::TK_KW_VAR:
			tokenizer->advance();
			if (!tokenizer->is_token_literal(0, true)) {
				_set_error("Expected identifier for binding variable name.");
				return nullptr;
			}
			pattern->pt_type = PN::PT_BIND;
			pattern->bind = tokenizer->get_token_literal();
			tokenizer->advance();
			break;
		case T::TK_PERIOD:
			if (tokenizer->get_token(1) == T::TK_PERIOD) {
				_set_error("'..' pattern only allowed at the end of an array pattern");
				return nullptr;
			}
			[[fallthrough]];
		default: {
			Node *value = _parse_and_reduce_expression(pattern, p_static);
			if (!value) {
				_set_error("Expect constant expression or variables in a pattern");
				return nullptr;
			}
			if (value->type == Node::TYPE_OPERATOR) {
				// Only a chain of named indexes on a name: SomeEnum.VALUE.
				Node *current = value;
				// Walks from the outermost index inwards: for `A.B.C` it visits (A.B).C, then A.B,
				// and arguments[0] finally gives the name A. Any other operator left after
				// reduction is refused.
				while (current->type == Node::TYPE_OPERATOR) {
					const OperatorNode *op = static_cast<OperatorNode *>(current);
					if (op->op != ON::OP_INDEX_NAMED) {
						_set_error("Invalid operator in pattern. Only index (`A.B`) is allowed");
						return nullptr;
					}
					current = op->arguments[0];
				}
				if (current->type != Node::TYPE_IDENTIFIER) {
					_set_error("Only constant expression or variables allowed in a pattern");
					return nullptr;
				}
			} else if (value->type != Node::TYPE_IDENTIFIER && value->type != Node::TYPE_CONSTANT) {
				_set_error("Only constant expressions or variables allowed in a pattern");
				return nullptr;
			}
			// Names and index chains end up here along with real constants, so PT_CONSTANT means
			// "compare with this expression", not that its value is known while parsing.
			pattern->pt_type = PN::PT_CONSTANT;
			pattern->constant = value;
		} break;
	}
	return pattern;
}

// Stops at the first binding found at any depth. Dictionary keys need no search, because
// _parse_pattern accepts only constants there.
bool ZVScriptParser::_pattern_binds(const PatternNode *p_pattern) const {
	switch (p_pattern->pt_type) {
		case PN::PT_BIND:
			return true;
		case PN::PT_ARRAY:
			for (int i = 0; i < p_pattern->array.size(); i++) {
				if (_pattern_binds(p_pattern->array[i])) {
					return true;
				}
			}
			return false;
		case PN::PT_DICTIONARY:
			for (int i = 0; i < p_pattern->dictionary.size(); i++) {
				if (p_pattern->dictionary[i].value && _pattern_binds(p_pattern->dictionary[i].value)) {
					return true;
				}
			}
			return false;
		default:
			return false;
	}
}

// Declares the pattern's bindings as locals of the branch body before it is parsed.
bool ZVScriptParser::_collect_bindings(const PatternNode *p_pattern, BlockNode *p_body) {
	switch (p_pattern->pt_type) {
		case PN::PT_BIND: {
			// The body is checked as well as the blocks around it, so `[var a, var a]` fails on
			// the second name, which the first has already inserted into p_body->variables.
			if (p_body->variables.has(p_pattern->bind) || _find_local(p_body->parent_block, p_pattern->bind)) {
				_set_error("Binding name of '" + String(p_pattern->bind) + "' is already declared in this scope.", p_pattern->line, p_pattern->column);
				return false;
			}
			LocalVarNode *lv = alloc_node<LocalVarNode>();
			lv->name = p_pattern->bind;
			lv->line = p_pattern->line;
			lv->column = p_pattern->column;
			p_body->variables.insert(lv->name, lv);
			return true;
		}
		case PN::PT_ARRAY:
			for (int i = 0; i < p_pattern->array.size(); i++) {
				if (!_collect_bindings(p_pattern->array[i], p_body)) {
					return false;
				}
			}
			return true;
		case PN::PT_DICTIONARY:
			for (int i = 0; i < p_pattern->dictionary.size(); i++) {
				if (p_pattern->dictionary[i].value && !_collect_bindings(p_pattern->dictionary[i].value, p_body)) {
					return false;
				}
			}
			return true;
		default:
			return true;
	}
}

// The static type of an expression as far as it is known while parsing:
// constants, literals, casts and typed locals.
ZVScriptParser::DataType ZVScriptParser::_static_type(Node *p_node) const {
	const DataType own = p_node->get_datatype();
	// The type stored on the node wins; only an untyped identifier is looked up among the locals,
	// starting from its declaring block.
	if (own.has_type || p_node->type != Node::TYPE_IDENTIFIER) {
		return own;
	}
	const IdentifierNode *id = static_cast<const IdentifierNode *>(p_node);
	const LocalVarNode *lv = _find_local(id->declared_block, id->name);
	return lv ? lv->datatype : DataType();
}

// Recognises the constant that a binding or wildcard yields, so that _generate_pattern can leave
// such terms out of the condition. A literal `true` in a pattern is not affected, because it
// becomes a comparison.
static bool _is_true(const ZVScriptParser::Node *p_node) {
	return p_node->type == ZVScriptParser::Node::TYPE_CONSTANT &&
			static_cast<const ZVScriptParser::ConstantNode *>(p_node)->value.get_type() == Variant::BOOL &&
			bool(static_cast<const ZVScriptParser::ConstantNode *>(p_node)->value);
}

// The condition under which p_value matches p_pattern; bindings append their
// assignments to r_bindings. Null on error.
ZVScriptParser::Node *ZVScriptParser::_generate_pattern(PatternNode *p_pattern, Node *p_value, Vector<Node *> &r_bindings) {
	switch (p_pattern->pt_type) {
		case PN::PT_CONSTANT: {
			Node *equal = _make_operator(ON::OP_EQUAL, p_pattern->constant, p_value);
			if (_static_type(p_pattern->constant).has_type && _static_type(p_value).has_type) {
				return equal;
			}
			// Untyped: compare the types first, so 1 never matches "1" or 1.0 matches 1.
			Node *constant_type = _make_builtin_call(ZVScriptFunctions::TYPE_OF, p_pattern->constant);
			if (constant_type && p_pattern->constant->type == Node::TYPE_CONSTANT) {
				constant_type = _reduce_expression(constant_type); // typeof(1) is 2 already
			}
			Node *types = _make_operator(ON::OP_EQUAL, _make_builtin_call(ZVScriptFunctions::TYPE_OF, p_value), constant_type);
			return _make_operator(ON::OP_AND, types, equal);
		}
		case PN::PT_BIND: {
			IdentifierNode *id = _make_identifier(p_pattern->bind);
			// A binding does not restrict the match: the assignment goes to r_bindings in pattern
			// order and the condition is plain true. p_value is the access path to the element, so
			// `[1, var x]` produces x = #match_value[1].
			Node *assign = _make_operator(ON::OP_ASSIGN, id, p_value);
			if (!assign) {
				return nullptr;
			}
			r_bindings.push_back(assign);
			return _make_constant(true);
		}
		case PN::PT_WILDCARD:
		case PN::PT_IGNORE_REST:
			return _make_constant(true);
		case PN::PT_ARRAY:
		case PN::PT_DICTIONARY: {
			const bool is_array = p_pattern->pt_type == PN::PT_ARRAY;
			const Variant::Type container = is_array ? Variant::ARRAY : Variant::DICTIONARY;
			const DataType vt = _static_type(p_value);
			if (vt.has_type && (vt.kind != DataType::BUILTIN || vt.builtin_type != container)) {
				_set_error(is_array ? "Cannot match an array pattern with a non-array expression." : "Cannot match an dictionary pattern with a non-dictionary expression.",
						p_pattern->line, p_pattern->column);
				return nullptr;
			}
			const int count = is_array ? p_pattern->array.size() : p_pattern->dictionary.size();
			// The `..` marker is itself an entry, so it is subtracted from the required size: `[1,
			// 2, ..]` has count 3 and needs size() >= 2, while `[1, 2]` needs size() == 2. The
			// dictionary value is tested for null first because the last entry may be a bare key.
			const bool open = count > 0 &&
					(is_array ? p_pattern->array[count - 1]->pt_type == PN::PT_IGNORE_REST
							  : p_pattern->dictionary[count - 1].value && p_pattern->dictionary[count - 1].value->pt_type == PN::PT_IGNORE_REST);

			Node *type_check = _make_operator(ON::OP_EQUAL, _make_builtin_call(ZVScriptFunctions::TYPE_OF, p_value), _make_constant(int64_t(container)));
			OperatorNode *size = _make_operator(ON::OP_CALL, p_value, _make_identifier("size"));
			Node *size_check = _make_operator(open ? ON::OP_GREATER_EQUAL : ON::OP_EQUAL, size, _make_constant(int64_t(open ? count - 1 : count)));
			// The order of the terms matters: the type test stands before the size() call, and
			// both stand before any element is indexed, so with short-circuit evaluation a plain
			// number or a short array does not reach the later terms. The same p_value node is
			// handed to each of them, not a copy.
			Node *condition = _make_operator(ON::OP_AND, type_check, size_check);
			if (!condition) {
				return nullptr;
			}

			for (int i = 0; i < count; i++) {
				Node *sub_condition = nullptr;
				if (is_array) {
					PatternNode *sub = p_pattern->array[i];
					if (sub->pt_type == PN::PT_IGNORE_REST) {
						continue;
					}
					Node *element = _make_operator(ON::OP_INDEX, p_value, _make_constant(int64_t(i)));
					sub_condition = element ? _generate_pattern(sub, element, r_bindings) : nullptr;
				} else {
					const PN::Entry &entry = p_pattern->dictionary[i];
					if (!entry.key) {
						continue; // '..'
					}
					OperatorNode *has = _make_operator(ON::OP_CALL, p_value, _make_identifier("has"));
					if (!has) {
						return nullptr;
					}
					// The has() term goes in before the element is indexed, so a missing key ends
					// the test. For `{"a": 1}` the order is type, size() == 1, has("a"), then the
					// comparison of the element.
					has->arguments.push_back(entry.key);
					condition = _make_operator(ON::OP_AND, condition, has);
					if (!condition) {
						return nullptr;
					}
					if (!entry.value) {
						continue;
					}
					Node *element = _make_operator(ON::OP_INDEX, p_value, entry.key);
					sub_condition = element ? _generate_pattern(entry.value, element, r_bindings) : nullptr;
				}
				if (!sub_condition) {
					return nullptr;
				}
				if (!_is_true(sub_condition)) {
					condition = _make_operator(ON::OP_AND, condition, sub_condition);
					if (!condition) {
						return nullptr;
					}
				}
			}
			return condition;
		}
	}
	return nullptr;
}

// Each branch becomes one condition over "#match_value"; its bindings are
// assigned first thing in its body.
void ZVScriptParser::_transform_match(ControlFlowNode *p_cf) {
	MatchNode *match = p_cf->match;
	IdentifierNode *value = _make_identifier("#match_value");
	// The hidden name takes over the static type of the matched expression, which lets
	// _generate_pattern refuse an array pattern on a typed int while still parsing.
	value->datatype = _static_type(match->val_to_match);

	for (int i = 0; i < match->branches.size(); i++) {
		PatternBranchNode *branch = match->branches[i];
		Vector<Node *> bindings;
		Node *condition = nullptr;
		for (int j = 0; j < branch->patterns.size(); j++) {
			Node *c = _generate_pattern(branch->patterns[j], value, bindings);
			if (!c) {
				_set_error("Parser bug...");
				return;
			}
			condition = condition ? _make_operator(ON::OP_OR, condition, c) : c;
			if (!condition) {
				return;
			}
		}
		if (!bindings.empty()) {
			// Each binding is declared, then assigned, before the branch's own statements.
			Vector<Node *> statements;
			for (int j = 0; j < bindings.size(); j++) {
				const StringName name = static_cast<IdentifierNode *>(static_cast<OperatorNode *>(bindings[j])->arguments[0])->name;
				// _collect_bindings has registered the declaration under this name, but its value
				// is known only now, so the local is completed here. For `[var x]` the body then
				// starts with the declaration of x, followed by x = #match_value[0].
				LocalVarNode *const *lv = branch->body->variables.getptr(name);
				if (lv) {
					(*lv)->assign = static_cast<OperatorNode *>(bindings[j])->arguments[1];
					(*lv)->assign_op = static_cast<OperatorNode *>(bindings[j]);
					(*lv)->assignments++;
					statements.push_back(*lv);
				}
				statements.push_back(bindings[j]);
			}
			// The body was parsed before these statements existed, so a new list is built with
			// them in front. Appending them instead would run the body before its names are
			// assigned.
			statements.append_array(branch->body->statements);
			branch->body->statements = statements;
		}
		MatchNode::CompiledPatternBranch compiled;
		compiled.compiled_pattern = condition;
		compiled.body = branch->body;
		match->compiled_pattern_branches.push_back(compiled);
	}
}
