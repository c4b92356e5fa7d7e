// Statements of function bodies and nested blocks, and the rewrite of counting
// `for` loops over range(from, to[, step]) into integer loops that allocate
// nothing and count exactly over the whole 64-bit range.
#include "modules/zvscript/zvscript_parser.h"

#include "modules/zvscript/zvscript_tokenizer.h"

#include <limits>

// Statements are read here into the tree of blocks that the check pass later walks. _parse_block
// runs one loop per indentation level and hands `var`, `if`, `for` and `match` to methods that
// call it again for nested bodies, so current_block, indent_level and pending_newline are shared
// by the whole recursion. Failures travel through error_set: a helper returns early and the
// calling loop stops at its next turn. _parse_for sends range calls with two or three arguments to
// _rewrite_range_loop, which emits hidden locals and a while loop before it reads the body.
typedef ZVScriptTokenizer T;
typedef ZVScriptParser::OperatorNode ON;

// Linking the block into its parent's sub_blocks is what brings it to the check pass, which
// descends through that list. A null parent gives a block with no outer scope, where _find_local
// stops climbing.
ZVScriptParser::BlockNode *ZVScriptParser::_new_block(BlockNode *p_parent) {
	BlockNode *block = alloc_node<BlockNode>();
	block->parent_class = current_class;
	block->parent_block = p_parent;
	if (p_parent) {
		p_parent->sub_blocks.push_back(block);
	}
	return block;
}

// Walks outwards from p_block and returns the nearest match, or null after the outermost block.
// Function arguments and class members are not looked at.
ZVScriptParser::LocalVarNode *ZVScriptParser::_find_local(BlockNode *p_block, const StringName &p_name) const {
	for (BlockNode *b = p_block; b; b = b->parent_block) {
		LocalVarNode *const *lv = b->variables.getptr(p_name);
		if (lv) {
			return *lv;
		}
	}
	return nullptr;
}

static ZVScriptParser::DataType _int_type() {
	ZVScriptParser::DataType dt;
	dt.has_type = true;
	dt.kind = ZVScriptParser::DataType::BUILTIN;
	dt.builtin_type = Variant::INT;
	return dt;
}

// A compiler-visible local the script cannot name ('#' starts no identifier),
// declared and assigned at the current point of p_block.
ZVScriptParser::LocalVarNode *ZVScriptParser::_add_hidden_local(BlockNode *p_block, const String &p_name, Node *p_value) {
	// The declaration goes in first and its assignment directly behind it. _check_block_types
	// relies on that adjacency, and on assign being the very node on the right of assign_op, to
	// avoid typing the value twice.
	LocalVarNode *lv = alloc_node<LocalVarNode>();
	lv->name = p_name;
	lv->datatype = _int_type();
	p_block->statements.push_back(lv);
	OperatorNode *op = _make_operator(ON::OP_ASSIGN, _make_identifier(lv->name), p_value);
	if (!op) {
		// The declaration is already among the statements at this point, so callers have to stop
		// on null instead of going on with the block.
		return nullptr;
	}
	lv->assign = p_value;
	lv->assign_op = op;
	lv->assignments++;
	p_block->statements.push_back(op);
	p_block->variables.insert(lv->name, lv);
	return lv;
}

// block := (statement (';' | NEWLINE))*, at one indentation level (or the rest
// of the header's line when p_one_line).
void ZVScriptParser::_parse_block(BlockNode *p_block, bool p_static, bool p_one_line) {
	// Nested bodies recurse through this method, so the guard has to be taken before anything is
	// read. When it refuses, the block stays empty.
	NestingGuard guard(this);
	if (!guard.ok) {
		return;
	}
	// The level is remembered because parsing a nested body can leave the top of indent_level
	// lower than it was on entry.
	const int indent = indent_level[indent_level.size() - 1];
	bool first = true;

	while (true) {
		const T::Token token = tokenizer->get_token();
		// Most helpers called from the switch return nothing, so this test is where their errors
		// end the loop.
		if (error_set) {
			return;
		}
		// Tested before pending_newline is used up. When one line break closes several levels at
		// once, the inner blocks leave here and the marker goes to the block that really
		// continues.
		if (indent > indent_level[indent_level.size() - 1]) {
			p_block->end_line = tokenizer->get_token_line();
			return;
		}
		// A one-line body ends at its line break, or where a nested block has
		// consumed lines of its own.
		if (p_one_line && (token == T::TK_NEWLINE || (!first && tokenizer->get_token(-1) == T::TK_NEWLINE))) {
			// A line break that is the current token is only looked at, not consumed, so the
			// enclosing block still reads it and checks the indentation of the next line.
			p_block->end_line = tokenizer->get_token_line();
			return;
		}
		first = false;
		// A nested block that ended at a line break could not record it, since the line belongs
		// out here. The marker is added now, ahead of the statement that follows.
		if (pending_newline != -1) {
			NewLineNode *nl = alloc_node<NewLineNode>();
			nl->line = pending_newline;
			p_block->statements.push_back(nl);
			pending_newline = -1;
		}

		switch (token) {
			case T::TK_EOF:
				p_block->end_line = tokenizer->get_token_line();
				return;
			case T::TK_ERROR:
				return;
			case T::TK_NEWLINE: {
				const int line = tokenizer->get_token_line();
				// False without an error means that the indentation no longer belongs to this
				// block. The line number is then handed on through pending_newline and no marker
				// is added here.
				if (!_parse_newline()) {
					if (!error_set) {
						p_block->end_line = line;
						pending_newline = line;
					}
					return;
				}
				NewLineNode *nl = alloc_node<NewLineNode>();
				nl->line = line;
				p_block->statements.push_back(nl);
			} break;
			case T::TK_KW_PASS:
				tokenizer->advance();
				if (!_end_statement()) {
					_set_error("Expected ';' or <NewLine>.");
					return;
				}
				break;
			case T::TK_KW_VAR:
				_parse_local_var(p_block, p_static);
				break;
			case T::TK_KW_IF:
				_parse_if(p_block, p_static, p_one_line);
				break;
			case T::TK_KW_WHILE: {
				ControlFlowNode *cf = alloc_node<ControlFlowNode>();
				cf->cf_type = ControlFlowNode::CF_WHILE;
				tokenizer->advance();
				Node *condition = _parse_and_reduce_expression(p_block, p_static);
				if (!condition) {
					return;
				}
				// The condition is parsed while p_block is still the current block, so it belongs
				// to the outer scope and not to the body.
				cf->arguments.push_back(condition);
				cf->body = _new_block(p_block);
				bool one_line;
				if (!_enter_indent_block(cf->body, one_line)) {
					_set_error("Expected indented block after 'while'");
					p_block->end_line = tokenizer->get_token_line();
					return;
				}
				p_block->statements.push_back(cf);
				// Parsing code that needs the enclosing scope reads current_block, so it has to
				// name the body while the body is read and p_block again afterwards.
				current_block = cf->body;
				_parse_block(cf->body, p_static, one_line);
				current_block = p_block;
				p_block->has_return = cf->body->has_return;
			} break;
			case T::TK_KW_FOR:
				_parse_for(p_block, p_static);
				break;
			case T::TK_KW_BREAK:
			case T::TK_KW_CONTINUE: {
				ControlFlowNode *cf = alloc_node<ControlFlowNode>();
				cf->cf_type = token == T::TK_KW_BREAK ? ControlFlowNode::CF_BREAK : ControlFlowNode::CF_CONTINUE;
				tokenizer->advance();
				p_block->statements.push_back(cf);
				if (!_end_statement()) {
					_set_error(token == T::TK_KW_BREAK ? "Expected end of statement (break)" : "Expected end of statement (continue)");
					return;
				}
			} break;
			case T::TK_KW_RETURN: {
				ControlFlowNode *cf = alloc_node<ControlFlowNode>();
				cf->cf_type = ControlFlowNode::CF_RETURN;
				tokenizer->advance();
				p_block->statements.push_back(cf);
				p_block->has_return = true;
				// A statement that ends right here is a bare `return`. Its arguments stay empty,
				// and _check_statement uses that to tell it from a return with a value.
				if (!_end_statement()) {
					Node *value = _parse_and_reduce_expression(p_block, p_static);
					if (!value) {
						return;
					}
					cf->arguments.push_back(value);
					if (!_end_statement()) {
						_set_error("Expected end of statement after return expression.");
						return;
					}
				}
			} break;
			case T::TK_KW_MATCH:
				_parse_match(p_block, p_static);
				break;
			case T::TK_KW_ASSERT: {
				AssertNode *an = alloc_node<AssertNode>();
				tokenizer->advance();
				Node *condition = _parse_and_reduce_expression(p_block, p_static);
				if (!condition) {
					return;
				}
				an->condition = condition;
				p_block->statements.push_back(an);
				if (!_end_statement()) {
					_set_error("Expected end of statement after assert.");
					return;
				}
			} break;
			case T::TK_KW_BREAKPOINT: {
				BreakpointNode *bn = alloc_node<BreakpointNode>();
				tokenizer->advance();
				p_block->statements.push_back(bn);
				if (!_end_statement()) {
					_set_error("Expected end of statement after breakpoint.");
					return;
				}
			} break;
			// Any token that starts no known statement is tried as an expression, which covers
			// calls and assignments.
			default: {
				Node *expression = _parse_and_reduce_expression(p_block, p_static, false, true);
				if (!expression) {
					return;
				}
				p_block->statements.push_back(expression);
				if (!_end_statement()) {
					_set_error("Expected end of statement after expression.");
					return;
				}
			} break;
		}
	}
}

// local_var := 'var' NAME [':' type | ':='] ['=' expression]
void ZVScriptParser::_parse_local_var(BlockNode *p_block, bool p_static) {
	tokenizer->advance();
	if (!tokenizer->is_token_literal(0, true)) {
		_set_error("Expected identifier for local variable name.");
		return;
	}
	const StringName name = tokenizer->get_token_literal();
	// The search covers the enclosing blocks as well, so an inner block cannot redeclare a local
	// of an outer one. Two sibling blocks may both use the name, because neither is the parent of
	// the other.
	const LocalVarNode *existing = _find_local(p_block, name);
	if (existing) {
		_set_error("Variable '" + String(name) + "' already defined in the scope (at line: " + itos(existing->line) + ").");
		return;
	}
	LocalVarNode *lv = alloc_node<LocalVarNode>();
	lv->name = name;
	tokenizer->advance();

	if (tokenizer->get_token() == T::TK_COLON) {
		// Only the colon is consumed for `:=`. With `var n := 3` the current token is then '=',
		// and the initializer code below handles it exactly as in `var n = 3`.
		if (tokenizer->get_token(1) == T::TK_OP_ASSIGN) {
			tokenizer->advance(); // ':=' leaves the variable untyped
		} else {
			tokenizer->advance();
			if (!_parse_type(lv->datatype)) {
				_set_error("Expected type for variable.");
				return;
			}
		}
	}
	// The declaration stands in the list even without an initializer, since _check_block_types
	// numbers locals when it meets this node.
	p_block->statements.push_back(lv);

	if (tokenizer->get_token() == T::TK_OP_ASSIGN) {
		tokenizer->advance();
		Node *subexpr = _parse_and_reduce_expression(p_block, p_static);
		if (!subexpr) {
			return;
		}
		// The assignment was not written as a separate statement, so its target and operator take
		// the position of the declaration for error messages.
		IdentifierNode *id = _make_identifier(name);
		id->line = lv->line;
		id->column = lv->column;
		OperatorNode *op = _make_operator(ON::OP_ASSIGN, id, subexpr);
		if (!op) {
			return;
		}
		op->line = lv->line;
		op->column = lv->column;
		// The same node serves as the local's initial value and as the right operand of the
		// operator. The check pass recognises the pair by comparing these pointers.
		lv->assign = subexpr;
		lv->assign_op = op;
		lv->assignments++;
		p_block->statements.push_back(op);
	}
	// Declared after its initializer: `var a = a` reads an outer `a`.
	p_block->variables.insert(name, lv);

	if (!_end_statement()) {
		_set_error("Expected end of statement (var)");
	}
}

// if := 'if' expression ':' block ('elif' expression ':' block)* ['else' ':' block]
void ZVScriptParser::_parse_if(BlockNode *p_block, bool p_static, bool p_one_line) {
	// Kept so that an `elif` or `else` can be matched to this `if`: it must stand at this level,
	// while a deeper one is an error and a shallower one belongs to an outer chain.
	const int indent = indent_level[indent_level.size() - 1];
	ControlFlowNode *cf_if = alloc_node<ControlFlowNode>();
	cf_if->cf_type = ControlFlowNode::CF_IF;
	tokenizer->advance();
	Node *condition = _parse_and_reduce_expression(p_block, p_static);
	if (!condition) {
		return;
	}
	cf_if->arguments.push_back(condition);
	cf_if->body = _new_block(p_block);
	cf_if->body->if_condition = condition;
	bool one_line;
	if (!_enter_indent_block(cf_if->body, one_line)) {
		_set_error("Expected indented block after 'if'");
		p_block->end_line = tokenizer->get_token_line();
		return;
	}
	p_block->statements.push_back(cf_if);
	current_block = cf_if->body;
	_parse_block(cf_if->body, p_static, one_line);
	current_block = p_block;
	if (error_set) {
		return;
	}

	// The chain counts as returning only when each branch returns and there is an `else`. Without
	// the `else` all conditions may fail and control runs on past the chain.
	bool all_have_return = cf_if->body->has_return;
	bool have_else = false;
	// Inside a one-line body the line ends the statement: no elif or else of its own.
	// Line breaks read while looking for elif / else: their markers belong to
	// this block only if the chain ends here.
	Vector<Node *> markers;
	while (!p_one_line) {
		// Each branch starts with an empty list, so line breaks read before an `elif` are dropped
		// once the chain goes on.
		markers.clear();
		while (tokenizer->get_token() == T::TK_NEWLINE) {
			const int line = tokenizer->get_token_line();
			// When the line break closes the block its line is kept in pending_newline, not in
			// markers, and the block that continues adds it.
			if (!_parse_newline()) {
				if (!error_set) {
					pending_newline = line;
				}
				break;
			}
			NewLineNode *nl = alloc_node<NewLineNode>();
			nl->line = line;
			markers.push_back(nl);
		}
		if (error_set) {
			return;
		}
		// The next token stands further out, so even an `elif` there must not be taken. The
		// markers read so far still belong to this block.
		if (indent_level[indent_level.size() - 1] < indent) {
			p_block->statements.append_array(markers);
			p_block->end_line = tokenizer->get_token_line();
			break; // the enclosing block ends here too
		}

		const T::Token token = tokenizer->get_token();
		if (token != T::TK_KW_ELIF && token != T::TK_KW_ELSE) {
			p_block->statements.append_array(markers);
		}
		if (token == T::TK_KW_ELIF) {
			if (indent_level[indent_level.size() - 1] > indent) {
				_set_error("Invalid indent");
				return;
			}
			// The line break in front of `elif` has been dealt with. Left pending, it would be
			// added as a marker at the start of the branch body by _parse_block.
			pending_newline = -1;
			tokenizer->advance();
			// An `elif` becomes an `if` nested in the else block of the previous one. For `if a /
			// elif b / else`, the tree is: if a, else { if b, else { ... } }.
			cf_if->body_else = _new_block(p_block);
			ControlFlowNode *cf_elif = alloc_node<ControlFlowNode>();
			cf_elif->cf_type = ControlFlowNode::CF_IF;
			Node *elif_condition = _parse_and_reduce_expression(p_block, p_static);
			if (!elif_condition) {
				return;
			}
			cf_elif->arguments.push_back(elif_condition);
			cf_if->body_else->statements.push_back(cf_elif);
			cf_elif->body = _new_block(cf_if->body_else);
			cf_elif->body->if_condition = elif_condition;
			if (!_enter_indent_block(cf_elif->body, one_line)) {
				_set_error("Expected indented block after 'elif'");
				p_block->end_line = tokenizer->get_token_line();
				return;
			}
			current_block = cf_elif->body;
			_parse_block(cf_elif->body, p_static, one_line);
			current_block = p_block;
			if (error_set) {
				return;
			}
			all_have_return = all_have_return && cf_elif->body->has_return;
			// The next `elif` or `else` hangs on the branch just parsed and not on the first `if`.
			cf_if = cf_elif;
		} else if (token == T::TK_KW_ELSE) {
			if (indent_level[indent_level.size() - 1] > indent) {
				_set_error("Invalid indent");
				return;
			}
			pending_newline = -1;
			tokenizer->advance();
			cf_if->body_else = _new_block(p_block);
			if (!_enter_indent_block(cf_if->body_else, one_line)) {
				_set_error("Expected indented block after 'else'");
				p_block->end_line = tokenizer->get_token_line();
				return;
			}
			current_block = cf_if->body_else;
			_parse_block(cf_if->body_else, p_static, one_line);
			current_block = p_block;
			if (error_set) {
				return;
			}
			all_have_return = all_have_return && cf_if->body_else->has_return;
			have_else = true;
			break;
		} else {
			break;
		}
	}
	p_block->has_return = all_have_return && have_else;
}

// for := 'for' NAME 'in' expression ':' block
void ZVScriptParser::_parse_for(BlockNode *p_block, bool p_static) {
	ControlFlowNode *cf = alloc_node<ControlFlowNode>();
	cf->cf_type = ControlFlowNode::CF_FOR;
	tokenizer->advance();
	if (!tokenizer->is_token_literal(0, true)) {
		_set_error("identifier expected after 'for'");
		return;
	}
	IdentifierNode *id = _make_identifier(tokenizer->get_token_literal());
	tokenizer->advance();
	if (tokenizer->get_token() != T::TK_OP_IN) {
		_set_error("'in' expected after identifier");
		return;
	}
	// The container is parsed before the loop variable is registered, so a name used in it cannot
	// mean the variable of this loop.
	tokenizer->advance();
	Node *container = _parse_and_reduce_expression(p_block, p_static);
	if (!container) {
		return;
	}

	bool counting = false;
	if (container->type == Node::TYPE_OPERATOR) {
		OperatorNode *call = static_cast<OperatorNode *>(container);
		// Argument 0 of a call is the function itself, which is why the number of script arguments
		// is one less than the size. Calls with no argument or more than three go on as ordinary
		// containers.
		if (call->op == ON::OP_CALL && call->arguments[0]->type == Node::TYPE_BUILT_IN_FUNCTION &&
				static_cast<BuiltInFunctionNode *>(call->arguments[0])->function == ZVScriptFunctions::GEN_RANGE) {
			const int argc = call->arguments.size() - 1;
			if (argc == 1) {
				// range(n) counts like the int n, exactly, without an array.
				Vector<Node *> args;
				args.push_back(call->arguments[1]);
				Node *construct = _make_construct(Variant::INT, args);
				if (!construct) {
					return;
				}
				// Reducing folds the conversion where the argument is a constant, so range(10) can
				// reach the loop as the plain constant 10.
				container = _reduce_expression(construct);
				if (error_set) {
					return;
				}
				counting = true;
			} else if (argc == 2 || argc == 3) {
				// The rewrite adds its own loop statement and reads the body too, so nothing below
				// may run for it. Failure shows in error_set.
				_rewrite_range_loop(p_block, p_static, id, call);
				return;
			}
		}
	}

	cf->arguments.push_back(id);
	cf->arguments.push_back(container);
	cf->body = _new_block(p_block);
	LocalVarNode *lv = alloc_node<LocalVarNode>();
	lv->name = id->name;
	lv->line = id->line;
	lv->column = id->column;
	// Only a counting loop is known to yield integers. For other containers the variable stays
	// untyped.
	if (counting) {
		lv->datatype = _int_type();
		id->datatype = lv->datatype;
	}
	// Registered in the body without a declaration statement. A `var` of the same name directly
	// inside the loop is therefore refused, and the check pass numbers the variable when it meets
	// the loop.
	cf->body->variables.insert(lv->name, lv);

	bool one_line;
	if (!_enter_indent_block(cf->body, one_line)) {
		_set_error("Expected indented block after 'for'");
		p_block->end_line = tokenizer->get_token_line();
		return;
	}
	p_block->statements.push_back(cf);
	current_block = cf->body;
	_parse_block(cf->body, p_static, one_line);
	current_block = p_block;
	p_block->has_return = cf->body->has_return;
}

// The statement that moves the counter after the loop variable took its value.
// It never overflows: when the next value would pass `to` the counter is set
// to `to`, which ends the loop; the guard keeps `to - step` itself in range.
//
//   step > 0:  if to >= INT64_MIN + step and i >= to - step: i = to
//              else: i += step
//   step < 0:  if to <= INT64_MAX + step and i <= to - step: i = to
//              else: i += step
ZVScriptParser::Node *ZVScriptParser::_range_advance(LocalVarNode *p_i, LocalVarNode *p_to, Node *p_step, bool p_positive, BlockNode *p_parent) {
	// Each use builds a new node, so no node hangs in the tree twice. p_step has to be a
	// ConstantNode or a LocalVarNode, as anything else would be cast wrongly here.
	auto step = [&]() -> Node * {
		if (p_step->type == Node::TYPE_CONSTANT) {
			return _make_constant(static_cast<ConstantNode *>(p_step)->value);
		}
		return _make_identifier(static_cast<LocalVarNode *>(p_step)->name);
	};
	auto i = [&]() { return _make_identifier(p_i->name); };
	auto to = [&]() { return _make_identifier(p_to->name); };

	Node *limit;
	if (p_step->type == Node::TYPE_CONSTANT) {
		// The sign of the step must agree with p_positive, or this sum would overflow. For step 4
		// the limit is INT64_MIN + 4, the smallest `to` from which 4 can be subtracted.
		const int64_t s = int64_t(static_cast<ConstantNode *>(p_step)->value);
		limit = _make_constant(p_positive ? std::numeric_limits<int64_t>::min() + s : std::numeric_limits<int64_t>::max() + s);
	} else {
		limit = _make_operator(ON::OP_ADD, _make_constant(p_positive ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max()), step());
	}
	Node *guard = limit ? _make_operator(p_positive ? ON::OP_GREATER_EQUAL : ON::OP_LESS_EQUAL, to(), limit) : nullptr;
	// For range(0, 10, 4) the distance is 6. The counter goes 0, 4, 8, and at 8 the test 8 >= 6
	// sets it to 10, so the loop ends after three rounds.
	Node *distance = _make_operator(ON::OP_SUB, to(), step());
	Node *last = distance ? _make_operator(p_positive ? ON::OP_GREATER_EQUAL : ON::OP_LESS_EQUAL, i(), distance) : nullptr;
	// The guard stands first because the distance means something only when it holds. If it fails,
	// `to` lies so close to the end of the range that adding the step to a counter still short of
	// `to` cannot overflow.
	Node *condition = guard && last ? _make_operator(ON::OP_AND, guard, last) : nullptr;
	Node *finish = _make_operator(ON::OP_ASSIGN, i(), to());
	Node *increment = _make_operator(ON::OP_ASSIGN_ADD, i(), step());
	if (!condition || !finish || !increment) {
		return nullptr;
	}

	ControlFlowNode *cf = alloc_node<ControlFlowNode>();
	cf->cf_type = ControlFlowNode::CF_IF;
	cf->arguments.push_back(condition);
	// Both branches are created under p_parent, but the finished `if` is only returned. The caller
	// has to add it to the statements of that same block.
	cf->body = _new_block(p_parent);
	cf->body->statements.push_back(finish);
	cf->body_else = _new_block(p_parent);
	cf->body_else->statements.push_back(increment);
	return cf;
}

// for NAME in range(from, to[, step]):  becomes
//
//   var #range_i_N: int = int(from); var #range_to_N: int = int(to)
//   [var #range_step_N: int = int(step)]       (unless the step is a constant)
//   while <i before to in the step's direction>:
//       var NAME: int = #range_i_N
//       <advance, see _range_advance>
//       <the loop body>
//
// The counter moves before the body runs, so `continue` needs nothing extra.
bool ZVScriptParser::_rewrite_range_loop(BlockNode *p_block, bool p_static, IdentifierNode *p_id, OperatorNode *p_range) {
	// Each bound is converted to int and folded where possible. The folding matters below, where a
	// step counts as constant only if its reduced node is one.
	auto as_int = [&](Node *p_value) -> Node * {
		Vector<Node *> args;
		args.push_back(p_value);
		Node *construct = _make_construct(Variant::INT, args);
		return construct ? _reduce_expression(construct) : nullptr;
	};
	// Two loops in the same block put their hidden locals into the same variables map. The running
	// number keeps them apart, as in #range_i_0 and #range_i_1.
	const int n = hidden_local_count++;
	const String suffix = "_" + itos(n);

	Node *from = as_int(p_range->arguments[1]);
	Node *to_value = from ? as_int(p_range->arguments[2]) : nullptr;
	if (!to_value || error_set) {
		return false;
	}
	Node *step_value = nullptr;
	if (p_range->arguments.size() > 3) {
		step_value = as_int(p_range->arguments[3]);
		if (!step_value || error_set) {
			return false;
		}
	}

	// The bounds are stored before the loop, in the order from, to, step, and evaluated once.
	// Changing a variable used in the range call from inside the body does not alter the number of
	// rounds.
	LocalVarNode *i = _add_hidden_local(p_block, "#range_i" + suffix, from);
	LocalVarNode *to = i ? _add_hidden_local(p_block, "#range_to" + suffix, to_value) : nullptr;
	if (!to) {
		return false;
	}

	// The step: absent (1), a constant (its sign known now) or a local.
	int64_t const_step = 1;
	LocalVarNode *step_local = nullptr;
	if (step_value && step_value->type == Node::TYPE_CONSTANT) {
		const_step = int64_t(static_cast<ConstantNode *>(step_value)->value);
	} else if (step_value) {
		step_local = _add_hidden_local(p_block, "#range_step" + suffix, step_value);
		if (!step_local) {
			return false;
		}
	}

	auto id = [&](LocalVarNode *p_lv) { return _make_identifier(p_lv->name); };
	auto zero = [&]() { return _make_constant(int64_t(0)); };
	Node *condition;
	if (step_local) {
		// The step's sign picks the direction at run time; zero runs nothing.
		Node *up = _make_operator(ON::OP_AND, _make_operator(ON::OP_GREATER, id(step_local), zero()), _make_operator(ON::OP_LESS, id(i), id(to)));
		Node *down = _make_operator(ON::OP_AND, _make_operator(ON::OP_LESS, id(step_local), zero()), _make_operator(ON::OP_GREATER, id(i), id(to)));
		condition = up && down ? _make_operator(ON::OP_OR, up, down) : nullptr;
	} else if (const_step > 0) {
		condition = _make_operator(ON::OP_LESS, id(i), id(to));
	} else if (const_step < 0) {
		condition = _make_operator(ON::OP_GREATER, id(i), id(to));
	} else {
		// A constant step of zero gives a loop that runs no round, matching the run-time case. Its
		// body is still parsed, so errors in it are reported.
		condition = _make_constant(false);
	}
	if (!condition || error_set) {
		return false;
	}

	ControlFlowNode *cf = alloc_node<ControlFlowNode>();
	cf->cf_type = ControlFlowNode::CF_WHILE;
	cf->line = p_id->line;
	cf->column = p_id->column;
	cf->arguments.push_back(condition);
	// The parent is p_block, where the hidden locals live, so the body can reach the counter by
	// climbing one level.
	BlockNode *body = _new_block(p_block);
	cf->body = body;

	LocalVarNode *lv = alloc_node<LocalVarNode>();
	lv->name = p_id->name;
	lv->line = p_id->line;
	lv->column = p_id->column;
	lv->datatype = _int_type();
	// The script's variable is a copy made at the start of each round. Assigning to it in the body
	// leaves the counter alone.
	body->statements.push_back(lv);
	OperatorNode *assign = _make_operator(ON::OP_ASSIGN, _make_identifier(lv->name), id(i));
	if (!assign) {
		return false;
	}
	// Taken from the operator so that it is the identical node, which _check_block_types compares
	// by pointer.
	lv->assign = assign->arguments[1];
	lv->assign_op = assign;
	lv->assignments++;
	body->statements.push_back(assign);
	body->variables.insert(lv->name, lv);

	Node *advance_counter = nullptr;
	if (step_local) {
		ControlFlowNode *by_sign = alloc_node<ControlFlowNode>();
		by_sign->cf_type = ControlFlowNode::CF_IF;
		// A step of zero would fall into the downward branch, but the loop condition is false for
		// zero and no round gets this far.
		Node *positive = _make_operator(ON::OP_GREATER, id(step_local), zero());
		if (!positive) {
			return false;
		}
		by_sign->arguments.push_back(positive);
		by_sign->body = _new_block(body);
		by_sign->body_else = _new_block(body);
		Node *up = _range_advance(i, to, step_local, true, by_sign->body);
		Node *down = up ? _range_advance(i, to, step_local, false, by_sign->body_else) : nullptr;
		if (!down) {
			return false;
		}
		by_sign->body->statements.push_back(up);
		by_sign->body_else->statements.push_back(down);
		advance_counter = by_sign;
	} else if (const_step == 1 || const_step == -1) {
		// One step below `to` (or above it) cannot leave the 64-bit range.
		advance_counter = _make_operator(ON::OP_ASSIGN_ADD, id(i), _make_constant(const_step));
	} else if (const_step != 0) {
		// The step is known to be neither 0, 1 nor -1 here. It is passed as a constant node, so
		// its limit is computed while parsing.
		advance_counter = _range_advance(i, to, _make_constant(const_step), const_step > 0, body);
	}
	if (const_step != 0 || step_local) {
		if (!advance_counter || error_set) {
			return false;
		}
		body->statements.push_back(advance_counter);
	}

	bool one_line;
	// The script's own statements are read only now, so they follow the copy and the advance
	// already placed in the body.
	if (!_enter_indent_block(body, one_line)) {
		_set_error("Expected indented block after 'for'");
		p_block->end_line = tokenizer->get_token_line();
		return false;
	}
	p_block->statements.push_back(cf);
	current_block = body;
	_parse_block(body, p_static, one_line);
	current_block = p_block;
	p_block->has_return = body->has_return;
	return !error_set;
}
