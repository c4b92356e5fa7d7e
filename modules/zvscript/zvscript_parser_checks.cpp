// The static check passes: base classes, then class-level declarations
// (constants, signatures, members, setters and getters), then every function
// body. Expressions get static types here, which the compiler reads to pick
// typed assignments and casts. Types never reject a value; only the rules on
// constants, returns and yield arguments are errors.
#include "modules/zvscript/zvscript_parser.h"

#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_language.h"

#include <climits>

// Static types are worked out here in three passes driven by _run_checks: inheritance, then the
// declarations of the whole class tree, then the bodies, so that a body can use signatures
// declared further down. Statements go through _check_statement and expressions through
// _reduce_node_type, which recurses and stores each result in its node. A type with has_type false
// means that nothing is known. Name lookup depends on current_class, current_function and the
// numbers drawn from declared_count, so these must be set before descending. The first error sets
// error_set and unwinds the passes.
typedef ZVScriptParser::DataType DT;
typedef ZVScriptParser::OperatorNode ON;

// Void is a known type, the built-in NIL, and differs from an unknown type, where has_type is
// false. The return rules and inferred arguments treat the two differently.
static bool _is_void(const DT &p_type) {
	return p_type.has_type && p_type.kind == DT::BUILTIN && p_type.builtin_type == Variant::NIL;
}

// Relies on the assignment operators standing together in the enum, from OP_INIT_ASSIGN to
// OP_ASSIGN_BIT_XOR. An operator inserted between these two would count as an assignment.
static bool _is_assignment(ON::Operator p_op) {
	return p_op >= ON::OP_INIT_ASSIGN && p_op <= ON::OP_ASSIGN_BIT_XOR;
}

void ZVScriptParser::_run_checks() {
	ClassNode *main = _main_class();
	if (!main) {
		return;
	}
	// Numbering starts anew for each run and goes on across all functions. Only the order of the
	// numbers matters, not their values.
	declared_count = 0;
	// Base types have to be known first, since both later passes look up inherited members through
	// base_type.
	_determine_inheritance(main);
	if (error_set) {
		return;
	}
	current_class = main;
	current_function = nullptr;
	current_block = nullptr;
	_check_class_level_types(main);
	if (error_set) {
		return;
	}
	_check_class_blocks_types(main);
	// Reached even when a body had an error, so the bodies pass leaves no stale class, function or
	// block behind.
	current_class = main;
	current_function = nullptr;
	current_block = nullptr;
}

// --- class level ---------------------------------------------------------------------

void ZVScriptParser::_check_class_level_types(ClassNode *p_class) {
	// Constants come first so that the default values and member initializers checked below find
	// them already typed.
	for (auto E : p_class->constant_expressions) {
		ClassNode::Constant &c = E.value();
		const Node *expr = c.expression;
		_resolve_type(c.type, expr->line, expr->column); // a written type must name something
		if (error_set) {
			return;
		}
		// The type of the value replaces the written one, which only had to resolve. The cast
		// requires each constant expression to be folded to a ConstantNode before this pass.
		c.type = _type_from_variant(static_cast<ConstantNode *>(c.expression)->value);
		c.expression->set_datatype(c.type);
		DT inherited;
		// Checked against the base type only, so it catches a clash with an inherited name and not
		// one within the class itself.
		if (_get_member_type(p_class->base_type, E.key(), inherited)) {
			_set_error("Member '" + String(E.key()) + "' already exists in parent class.", expr->line, expr->column);
			return;
		}
	}

	for (const Vector<FunctionNode *> *list_of : { &p_class->static_functions, &p_class->functions }) {
		for (int i = 0; i < list_of->size(); i++) {
			_check_function_types((*list_of)[i]);
			if (error_set) {
				return;
			}
		}
	}
	// Member initializers are checked next. With the last function still set, a name in them could
	// be taken for one of its arguments.
	current_function = nullptr;

	for (int i = 0; i < p_class->variables.size(); i++) {
		_check_member(p_class, p_class->variables.write(i));
		if (error_set) {
			return;
		}
	}

	for (int i = 0; i < p_class->subclasses.size(); i++) {
		// Name lookup starts from current_class, so it has to follow the recursion and be put back
		// before the next subclass or an error return.
		current_class = p_class->subclasses[i];
		_check_class_level_types(p_class->subclasses[i]);
		current_class = p_class;
		if (error_set) {
			return;
		}
	}
}

void ZVScriptParser::_check_member(ClassNode *p_class, ClassNode::Member &p_member) {
	const String name = p_member.identifier;
	DT inherited;
	if (_get_member_type(p_class->base_type, p_member.identifier, inherited)) {
		_set_error("Member '" + name + "' already exists in parent class.", p_member.line, p_member.column);
		return;
	}
	p_member.data_type = _resolve_type(p_member.data_type, p_member.line, p_member.column);
	if (error_set) {
		return;
	}

	if (p_member.expression) {
		// Typed for its side effects: names in the initializer must resolve, and the nodes keep
		// their types for the compiler.
		_reduce_node_type(p_member.expression);
		if (error_set) {
			return;
		}
	} else if (!p_member.initial_assignment && p_member.data_type.has_type && p_member.data_type.kind == DT::BUILTIN) {
		// A typed member starts as its type's default value. Containers are built
		// by every instance, never shared through one constant.
		Variant::CallError ce;
		// Built with no arguments, so `var n: int` starts at 0. The value also shows whether the
		// type is a shared one.
		const Variant value = Variant::construct(p_member.data_type.builtin_type, nullptr, 0, ce);
		IdentifierNode *id = _make_identifier(p_member.identifier);
		// Without a block _find_visible_local gives up at once, so this name cannot be taken for a
		// local and resolves as the member.
		id->declared_block = nullptr;
		Node *initial = value.is_shared() ? static_cast<Node *>(_make_construct(p_member.data_type.builtin_type, Vector<Node *>()))
										  : static_cast<Node *>(_make_constant(value));
		// The operator is made after the member's type was resolved, from nodes created here, so
		// their positions are filled in by hand below.
		OperatorNode *op = _make_operator(ON::OP_INIT_ASSIGN, id, initial);
		if (!op) {
			return;
		}
		for (Node *n : { static_cast<Node *>(id), initial, static_cast<Node *>(op) }) {
			n->line = p_member.line;
			n->column = p_member.column;
		}
		p_member.initial_assignment = op;
		// Put at the front, before the initializers written in the script. With `var a = b` and
		// `var b: int`, b already holds 0 when the statement for a runs.
		p_class->initializer->statements.insert(0, op);
	}

	if (p_member.setter == StringName() && p_member.getter == StringName()) {
		return;
	}
	bool found_setter = false;
	bool found_getter = false;
	// Only functions of this class are searched, not inherited ones. The loop runs to the end
	// because setter and getter may stand anywhere in the list.
	for (int i = 0; i < p_class->functions.size(); i++) {
		const FunctionNode *f = p_class->functions[i];
		const String see = " See '" + String(f->name) + "()' definition at line " + itos(f->line) + ".";
		if (p_member.setter != StringName() && f->name == p_member.setter) {
			found_setter = true;
			// The setter takes the new value and nothing else, so extra arguments are refused even
			// when they have defaults.
			if (f->arguments.size() != 1) {
				_set_error("Setter function needs to receive exactly 1 argument." + see, p_member.line, p_member.column);
				return;
			}
		}
		if (p_member.getter != StringName() && f->name == p_member.getter) {
			found_getter = true;
			if (f->arguments.size() != 0) {
				_set_error("Getter function can't receive arguments." + see, p_member.line, p_member.column);
				return;
			}
		}
	}
	struct Accessor {
		StringName name;
		bool found;
		const char *kind;
	};
	for (const Accessor &a : { Accessor{ p_member.setter, found_setter, "Setter" }, Accessor{ p_member.getter, found_getter, "Getter" } }) {
		// An accessor that was not asked for, or was found with a fitting signature, needs no
		// message.
		if (a.name == StringName() || a.found) {
			continue;
		}
		// A static function of that name gets a message of its own, which tells the user more than
		// that the accessor is not defined.
		for (int i = 0; i < p_class->static_functions.size(); i++) {
			const FunctionNode *f = p_class->static_functions[i];
			if (f->name == a.name) {
				_set_error(String(a.kind) + " can't be a static function. See '" + String(f->name) + "()' definition at line " + itos(f->line) + ".",
						p_member.line, p_member.column);
				return;
			}
		}
		_set_error(String(a.kind) + " function is not defined.", p_member.line, p_member.column);
		return;
	}
}

void ZVScriptParser::_check_function_types(FunctionNode *p_function) {
	// Set before the defaults are typed, and left set on return: _check_class_level_types clears
	// it once all functions are done.
	current_function = p_function;
	p_function->return_type = _resolve_type(p_function->return_type, p_function->line, p_function->column);
	for (int i = 0; i < p_function->argument_types.size() && !error_set; i++) {
		p_function->argument_types.write(i) = _resolve_type(p_function->argument_types[i], p_function->line, p_function->column);
	}
	if (error_set) {
		return;
	}

	// Defaults belong to the last arguments. For f(a, b = 1, c = 2) there are three arguments and
	// two defaults, so first_default is 1 and default 0 belongs to argument 1, which is b.
	const int first_default = p_function->arguments.size() - p_function->default_values.size();
	for (int i = 0; i < p_function->default_values.size(); i++) {
		const Node *dv = p_function->default_values[i];
		// The parser stores a default as the assignment `argument = value`, so the value to type
		// is the second operand.
		if (dv->type != Node::TYPE_OPERATOR) {
			_set_error_at("Parser bug: invalid argument default value.", dv);
			return;
		}
		const OperatorNode *op = static_cast<const OperatorNode *>(dv);
		if (op->op != ON::OP_ASSIGN || op->arguments.size() != 2) {
			_set_error_at("Parser bug: invalid argument default value operation.", dv);
			return;
		}
		const DT def_type = _reduce_node_type(op->arguments[1]);
		if (error_set) {
			return;
		}
		const int arg = first_default + i;
		// Arguments with a written type, or with none, keep it. Only those marked for inference
		// take a type from the default.
		if (arg < 0 || arg >= p_function->argument_types.size() || !p_function->argument_types[arg].infer_type) {
			continue;
		}
		// `name := default` takes the default's type. A default of no type, and one
		// typed void (null, or a built-in call whose result is not known), leaves
		// the argument untyped: a void argument would refuse every value passed.
		DT inferred;
		if (def_type.has_type && !_is_void(def_type)) {
			inferred = def_type;
			// The default may be typed as a constant, but the argument is a variable. With the
			// flag kept, _check_statement would refuse every assignment to it.
			inferred.is_constant = false;
		}
		inferred.infer_type = true;
		p_function->argument_types.write(arg) = inferred;
	}

	const DT &ret = p_function->return_type;
	// A constructor may be declared void or left without a type. It is also exempt from the rule
	// that all paths must return.
	if (p_function->name == "_init") {
		if (ret.has_type && !_is_void(ret)) {
			_set_error("Constructor cannot return a value.", p_function->line, p_function->column);
			return;
		}
	} else if (ret.has_type && !_is_void(ret) && !p_function->body->has_return) {
		_set_error("Non-void function must return a value in all possible paths.", p_function->line, p_function->column);
		return;
	}
	// Done after the rules above, which still need the declared type. From here on the return
	// statements in the body are not held to it, since _check_statement applies its rules only to
	// a return type that is known.
	if (p_function->has_yield) {
		// A call of it may give a function state instead of its result.
		p_function->return_type.has_type = false;
		p_function->return_type.may_yield = true;
	}
}

// --- function bodies -----------------------------------------------------------------

void ZVScriptParser::_check_class_blocks_types(ClassNode *p_class) {
	for (const Vector<FunctionNode *> *list_of : { &p_class->static_functions, &p_class->functions }) {
		for (int i = 0; i < list_of->size(); i++) {
			FunctionNode *f = (*list_of)[i];
			current_function = f;
			current_block = f->body;
			_check_block_types(f->body);
			// Cleared before the error test, so that both ways out of the loop leave no function
			// or block set.
			current_function = nullptr;
			current_block = nullptr;
			if (error_set) {
				return;
			}
		}
	}
	for (int i = 0; i < p_class->subclasses.size(); i++) {
		current_class = p_class->subclasses[i];
		_check_class_blocks_types(p_class->subclasses[i]);
		current_class = p_class;
		if (error_set) {
			return;
		}
	}
}

// Statements in order, then the sub-blocks; a local is visible from the
// statement after its declaration, and in the sub-blocks of statements after it.
void ZVScriptParser::_check_block_types(BlockNode *p_block) {
	// Holds the initial value of the local declared by the previous statement. It is cleared on
	// each turn, so only the assignment directly behind a declaration can match it.
	const Node *last_initial_value = nullptr;
	for (int i = 0; i < p_block->statements.size(); i++) {
		Node *statement = p_block->statements[i];
		const Node *skip = last_initial_value;
		last_initial_value = nullptr;

		if (statement->type == Node::TYPE_LOCAL_VAR) {
			LocalVarNode *lv = static_cast<LocalVarNode *>(statement);
			lv->datatype = _resolve_type(lv->datatype, lv->line, lv->column);
			if (error_set) {
				return;
			}
			if (lv->assign) {
				// The initial value is typed before the local gets its number. In `var a = a` the
				// right side therefore does not see the new local.
				_reduce_node_type(lv->assign);
				if (error_set) {
					return;
				}
				// The assignment itself is skipped below, so its target would stay without a type
				// unless it were set here.
				if (lv->assign_op && !lv->assign_op->arguments.empty()) {
					lv->assign_op->arguments[0]->set_datatype(lv->datatype);
				}
				last_initial_value = lv->assign;
			}
			// The number marks the local as declared. Statements checked after this one can find
			// it, while a local further down the block is not numbered yet.
			lv->declared_order = declared_count++;
			continue;
		}
		if (statement->type == Node::TYPE_OPERATOR) {
			OperatorNode *op = static_cast<OperatorNode *>(statement);
			// The pointer comparison tells the generated assignment from one in the script that
			// happens to follow the declaration.
			if (_is_assignment(op->op) && op->op != ON::OP_INIT_ASSIGN && op->arguments.size() == 2 && op->arguments[1] == skip) {
				continue; // the initial value of the local declared just before, typed there
			}
		}
		_check_statement(statement);
		if (error_set) {
			return;
		}
	}

	// Sub-blocks are visited after all statements, when every local of this block has a number.
	// The scope marks set by _check_statement are what hide the ones declared too late.
	for (int i = 0; i < p_block->sub_blocks.size(); i++) {
		BlockNode *sub = p_block->sub_blocks[i];
		current_block = sub;
		_check_block_types(sub);
		current_block = p_block;
		if (error_set) {
			return;
		}
	}
}

// Stores how many locals had been numbered when the owning statement was checked. A null block is
// accepted because an `if` may have no else branch and loops have none.
static void _mark_scope(ZVScriptParser::BlockNode *p_block, int p_mark) {
	if (p_block) {
		p_block->scope_mark = p_mark;
	}
}

void ZVScriptParser::_check_statement(Node *p_statement) {
	switch (p_statement->type) {
		case Node::TYPE_NEWLINE:
		case Node::TYPE_ASSERT:
		case Node::TYPE_BREAKPOINT:
			return;
		case Node::TYPE_OPERATOR: {
			OperatorNode *op = static_cast<OperatorNode *>(p_statement);
			// An expression standing alone as a statement is typed like any other, and its result
			// is dropped.
			if (!_is_assignment(op->op) || op->op == ON::OP_INIT_ASSIGN) {
				_reduce_node_type(op);
				return;
			}
			if (op->arguments.size() < 2) {
				_set_error_at("Parser bug: operation without enough arguments.", op);
				return;
			}
			// The target is typed first, so an undeclared name on the left is reported before any
			// error on the right.
			const DT target = _reduce_node_type(op->arguments[0]);
			if (error_set) {
				return;
			}
			// Identifiers for constants, classes and singletons carry is_constant, and so does
			// `self` looked up as a base. Members reached through them have a type of their own.
			if (target.has_type && target.is_constant) {
				_set_error_at("Cannot assign a new value to a constant.", op);
				return;
			}
			const DT value = _reduce_node_type(op->arguments[1]);
			if (error_set) {
				return;
			}
			if (op->op != ON::OP_ASSIGN && value.has_type) {
				bool valid = false;
				_get_operation_type(get_variant_operator(op->op), target, value, valid);
			}
			return;
		}
		case Node::TYPE_CONTROL_FLOW: {
			ControlFlowNode *cf = static_cast<ControlFlowNode *>(p_statement);
			switch (cf->cf_type) {
				case ControlFlowNode::CF_RETURN: {
					const DT &ret = current_function ? current_function->return_type : DT();
					// A function without a declared type may mix bare returns with returns of a
					// value. With a declared type, void allows only the bare form and any other
					// type only the form with a value.
					if (ret.has_type) {
						if (!_is_void(ret) && cf->arguments.empty()) {
							_set_error_at("Non-void function must return a value.", cf);
							return;
						}
						if (_is_void(ret) && !cf->arguments.empty()) {
							_set_error_at("Void function cannot return a value.", cf);
							return;
						}
					}
					if (!cf->arguments.empty()) {
						// Typed whether or not a return type was declared, because the names in it
						// must resolve and its casts need a type.
						_reduce_node_type(cf->arguments[0]);
					}
					return;
				}
				case ControlFlowNode::CF_MATCH: {
					// The branches were rewritten into conditions while parsing.
					MatchNode *match = cf->match;
					// The matched value and each rewritten condition are typed here, while the
					// branch bodies are reached later as sub-blocks. Each body gets its mark now,
					// so locals declared after the `match` stay out of reach.
					_reduce_node_type(match->val_to_match);
					for (int i = 0; i < match->compiled_pattern_branches.size() && !error_set; i++) {
						_reduce_node_type(match->compiled_pattern_branches[i].compiled_pattern);
						_mark_scope(match->compiled_pattern_branches[i].body, declared_count);
					}
					return;
				}
				case ControlFlowNode::CF_FOR: {
					if (cf->arguments.size() == 2) {
						// The container is typed before the loop variable is numbered, so it
						// cannot refer to that variable.
						_reduce_node_type(cf->arguments[1]);
						if (cf->body && cf->arguments[0]->type == Node::TYPE_IDENTIFIER) {
							// The loop variable has no declaration statement in the body, so it
							// has to get its number here. _find_visible_local passes over locals
							// without one.
							LocalVarNode *const *lv = cf->body->variables.getptr(static_cast<IdentifierNode *>(cf->arguments[0])->name);
							if (lv) {
								(*lv)->declared_order = declared_count++;
							}
						}
					}
					_mark_scope(cf->body, declared_count);
					return;
				}
				// Covers `if` and `while`, whose argument is the condition, as well as `break` and
				// `continue`, which have neither arguments nor bodies.
				default:
					for (int i = 0; i < cf->arguments.size() && !error_set; i++) {
						_reduce_node_type(cf->arguments[i]);
					}
					_mark_scope(cf->body, declared_count);
					_mark_scope(cf->body_else, declared_count);
					return;
			}
		}
		default:
			_reduce_node_type(p_statement);
			return;
	}
}

// --- expressions ---------------------------------------------------------------------

ZVScriptParser::LocalVarNode *ZVScriptParser::_find_visible_local(const IdentifierNode *p_identifier) const {
	// Climbs from the block that holds the name. Within that block any numbered local is visible,
	// since the number means it was already declared. On leaving a block its mark lowers the limit
	// for the outer ones. With `var a`, an `if`, then `var b`, the numbers are 0 and 1 and the
	// mark is 1: inside the `if`, a passes with 0 < 1 and b fails with 1 < 1.
	int limit = INT_MAX;
	for (const BlockNode *b = p_identifier->declared_block; b; b = b->parent_block) {
		LocalVarNode *const *lv = b->variables.getptr(p_identifier->name);
		if (lv && (*lv)->declared_order >= 0 && (*lv)->declared_order < limit) {
			return *lv;
		}
		// The limit only ever goes down, so a name deep inside several blocks is bound by the
		// earliest of the statements around it.
		if (b->scope_mark >= 0 && b->scope_mark < limit) {
			limit = b->scope_mark;
		}
	}
	return nullptr;
}

DT ZVScriptParser::_reduce_node_type(Node *p_node) {
	// Types computed before are kept; literals and casts, typed while parsing,
	// still have their parts to check.
	const DT stored = p_node->get_datatype();
	if (stored.has_type && stored.kind != DT::UNRESOLVED && p_node->type != Node::TYPE_CAST && p_node->type != Node::TYPE_ARRAY &&
			p_node->type != Node::TYPE_DICTIONARY) {
		// Returning the stored type makes repeated visits cheap and lets callers set a type in
		// advance, as _check_block_types does for the target of an initial assignment. A node
		// whose type stayed unknown is worked out again on each visit.
		return stored;
	}

	DT node_type;
	switch (p_node->type) {
		case Node::TYPE_IDENTIFIER: {
			const IdentifierNode *id = static_cast<const IdentifierNode *>(p_node);
			// Locals win over arguments, and arguments over members and globals. The wider search
			// runs last because it reports an error when it finds nothing.
			const LocalVarNode *lv = _find_visible_local(id);
			if (lv) {
				node_type = lv->datatype;
				break;
			}
			// The hidden name for the value of a `match` is declared nowhere. It stays untyped, as
			// the search below would report it as undeclared.
			if (id->name == "#match_value") {
				break;
			}
			if (current_function) {
				bool is_argument = false;
				for (int i = 0; i < current_function->arguments.size(); i++) {
					if (current_function->arguments[i] == id->name) {
						node_type = current_function->argument_types[i];
						is_argument = true;
						break;
					}
				}
				if (is_argument) {
					break;
				}
			}
			node_type = _reduce_identifier_type(nullptr, id->name, id->line, id->column, false);
		} break;
		// A bare type name such as `int` stands for the type itself and not for a value of it,
		// which is_meta_type expresses.
		case Node::TYPE_TYPE:
			node_type.has_type = true;
			node_type.kind = DT::BUILTIN;
			node_type.builtin_type = static_cast<const TypeNode *>(p_node)->vtype;
			node_type.is_meta_type = true;
			break;
		case Node::TYPE_CONSTANT:
			node_type = _type_from_variant(static_cast<const ConstantNode *>(p_node)->value);
			break;
		case Node::TYPE_ARRAY: {
			// The elements are typed too: their names must resolve and their casts need a type.
			const ArrayNode *an = static_cast<const ArrayNode *>(p_node);
			for (int i = 0; i < an->elements.size() && !error_set; i++) {
				_reduce_node_type(an->elements[i]);
			}
			node_type.has_type = true;
			node_type.kind = DT::BUILTIN;
			node_type.builtin_type = Variant::ARRAY;
		} break;
		case Node::TYPE_DICTIONARY: {
			const DictionaryNode *dn = static_cast<const DictionaryNode *>(p_node);
			for (int i = 0; i < dn->elements.size() && !error_set; i++) {
				_reduce_node_type(dn->elements[i].key);
				if (!error_set) {
					_reduce_node_type(dn->elements[i].value);
				}
			}
			node_type.has_type = true;
			node_type.kind = DT::BUILTIN;
			node_type.builtin_type = Variant::DICTIONARY;
		} break;
		// Typed as an instance of the class being checked, so members and methods reached through
		// `self` are looked up from there.
		case Node::TYPE_SELF:
			node_type.has_type = true;
			node_type.kind = DT::CLASS;
			node_type.class_type = current_class;
			break;
		case Node::TYPE_CAST: {
			// The source is checked for its own sake, as the result depends only on the target
			// type. That type is resolved in the node too, where the compiler reads it.
			CastNode *cn = static_cast<CastNode *>(p_node);
			_reduce_node_type(cn->source_node);
			if (error_set) {
				return DT();
			}
			cn->cast_type = _resolve_type(cn->cast_type, cn->line, cn->column);
			node_type = cn->cast_type;
		} break;
		case Node::TYPE_OPERATOR:
			node_type = _reduce_operator_type(static_cast<OperatorNode *>(p_node));
			break;
		default:
			break;
	}
	if (error_set) {
		return DT();
	}
	// Class, argument and cast types may still be bare names at this point, so the result is
	// resolved once more before it is stored.
	node_type = _resolve_type(node_type, p_node->line, p_node->column);
	p_node->set_datatype(node_type);
	return node_type;
}

// An operand of unknown type makes the result unknown instead of raising an error. The argument
// counts are tested first, since a wrong count can only come from the parser itself.
DT ZVScriptParser::_reduce_operator_type(OperatorNode *p_op) {
	DT result;
	switch (p_op->op) {
		case ON::OP_CALL:
		case ON::OP_PARENT_CALL:
			return _reduce_function_call_type(p_op);
		case ON::OP_YIELD: {
			// The form without object and signal has nothing to check. In both forms the result is
			// unknown, because it is whatever value resumes the function.
			if (p_op->arguments.size() != 2) {
				return result;
			}
			const DT object = _reduce_node_type(p_op->arguments[0]);
			const DT signal = error_set ? DT() : _reduce_node_type(p_op->arguments[1]);
			if (error_set) {
				return result;
			}
			// NIL has to pass here: calls of built-in functions are typed void, so an object
			// returned by one would otherwise be refused.
			if (object.has_type && object.kind == DT::BUILTIN && object.builtin_type != Variant::OBJECT && object.builtin_type != Variant::NIL) {
				_set_error_at("First argument of 'yield()' must be an object.", p_op);
			} else if (signal.has_type && (signal.kind != DT::BUILTIN || signal.builtin_type != Variant::STRING)) {
				_set_error_at("Second argument of 'yield()' must be a string.", p_op);
			}
			return result;
		}
		case ON::OP_IS:
		case ON::OP_IS_BUILTIN:
			if (p_op->arguments.size() != 2) {
				_set_error_at("Parser bug: binary operation without 2 arguments.", p_op);
				return result;
			}
			// Both sides are typed only so that their names resolve. The result is a bool whatever
			// they are.
			_reduce_node_type(p_op->arguments[0]);
			if (!error_set) {
				_reduce_node_type(p_op->arguments[1]);
			}
			result.has_type = true;
			result.kind = DT::BUILTIN;
			result.builtin_type = Variant::BOOL;
			return result;
		case ON::OP_INDEX: {
			if (p_op->arguments.size() != 2) {
				_set_error_at("Parser bug: binary operation without 2 arguments.", p_op);
				return result;
			}
			Node *index = p_op->arguments[1];
			// The node is rewritten in place, so the compiler sees the named form as well. The new
			// identifier is a member name and must not be typed by itself, or it would be searched
			// for as a variable.
			if (index->type == Node::TYPE_CONSTANT && static_cast<ConstantNode *>(index)->value.get_type() == Variant::STRING) {
				// d["key"] is the named access d.key.
				IdentifierNode *id = alloc_node<IdentifierNode>();
				id->name = String(static_cast<ConstantNode *>(index)->value);
				id->line = index->line;
				id->column = index->column;
				p_op->op = ON::OP_INDEX_NAMED;
				p_op->arguments.write(1) = id;
				return _reduce_operator_type(p_op);
			}
			// The type of an element is not tracked, so any other index gives an unknown type once
			// both sides have been checked.
			_reduce_node_type(p_op->arguments[0]);
			if (!error_set) {
				_reduce_node_type(index);
			}
			return result;
		}
		case ON::OP_INDEX_NAMED: {
			if (p_op->arguments.size() != 2) {
				_set_error_at("Parser bug: named index with invalid arguments.", p_op);
				return result;
			}
			if (p_op->arguments[1]->type != Node::TYPE_IDENTIFIER) {
				_set_error_at("Parser bug: named index without identifier argument.", p_op);
				return result;
			}
			const DT base = _reduce_node_type(p_op->arguments[0]);
			// Without a known base there is nothing to look the member up in, so the access is
			// left to run time.
			if (error_set || !base.has_type) {
				return result;
			}
			const IdentifierNode *member = static_cast<const IdentifierNode *>(p_op->arguments[1]);
			return _reduce_identifier_type(&base, member->name, p_op->line, p_op->column, true);
		}
		case ON::OP_NEG:
		case ON::OP_POS:
		case ON::OP_NOT:
		case ON::OP_BIT_INVERT: {
			if (p_op->arguments.size() < 1) {
				_set_error_at("Parser bug: operation without enough arguments.", p_op);
				return result;
			}
			const DT a = _reduce_node_type(p_op->arguments[0]);
			if (error_set || !a.has_type) {
				return result;
			}
			bool valid = false;
			// The operand is passed for both sides because the lookup expects two types. For `-x`
			// with an int x, that is int and int.
			return _get_operation_type(get_variant_operator(p_op->op), a, a, valid);
		}
		case ON::OP_IN:
		case ON::OP_EQUAL:
		case ON::OP_NOT_EQUAL:
		case ON::OP_LESS:
		case ON::OP_LESS_EQUAL:
		case ON::OP_GREATER:
		case ON::OP_GREATER_EQUAL:
		case ON::OP_AND:
		case ON::OP_OR:
		case ON::OP_ADD:
		case ON::OP_SUB:
		case ON::OP_MUL:
		case ON::OP_DIV:
		case ON::OP_MOD:
		case ON::OP_SHIFT_LEFT:
		case ON::OP_SHIFT_RIGHT:
		case ON::OP_BIT_AND:
		case ON::OP_BIT_OR:
		case ON::OP_BIT_XOR: {
			if (p_op->arguments.size() != 2) {
				_set_error_at("Parser bug: binary operation without 2 arguments.", p_op);
				return result;
			}
			const DT a = _reduce_node_type(p_op->arguments[0]);
			const DT b = error_set ? DT() : _reduce_node_type(p_op->arguments[1]);
			// Both sides are typed before this test, so an unknown left side does not hide an
			// undeclared name on the right.
			if (error_set || !a.has_type || !b.has_type) {
				return result;
			}
			bool valid = false;
			return _get_operation_type(get_variant_operator(p_op->op), a, b, valid);
		}
		case ON::OP_TERNARY_IF: {
			if (p_op->arguments.size() != 3) {
				_set_error_at("Parser bug: ternary operation without 3 arguments", p_op);
				return result;
			}
			// The condition too: its names must resolve and its casts need a type.
			_reduce_node_type(p_op->arguments[0]);
			const DT when_true = error_set ? DT() : _reduce_node_type(p_op->arguments[1]);
			if (!error_set) {
				_reduce_node_type(p_op->arguments[2]);
			}
			return error_set ? DT() : when_true;
		}
		default:
			// Assignments that stand as statements are taken apart by _check_statement and do not
			// arrive here. One that does is nested inside an expression.
			if (_is_assignment(p_op->op)) {
				_set_error_at("Assignment inside expression is not allowed (parser bug?).", p_op);
			} else {
				_set_error_at("Parser bug: unhandled operation.", p_op);
			}
			return result;
	}
}

DT ZVScriptParser::_reduce_function_call_type(const OperatorNode *p_call) {
	DT result;
	if (p_call->arguments.size() < 1) {
		_set_error_at("Parser bug: function call without enough arguments.", p_call);
		return result;
	}
	// Arguments are laid out in three ways: a type or built-in call holds the callee and then the
	// values, a method call holds the object, the name and the values, and a parent call holds the
	// name and the values.
	const Node *callee = p_call->arguments[0];
	if (p_call->op == ON::OP_CALL && (callee->type == Node::TYPE_TYPE || callee->type == Node::TYPE_BUILT_IN_FUNCTION)) {
		for (int i = 1; i < p_call->arguments.size() && !error_set; i++) {
			_reduce_node_type(p_call->arguments[i]);
		}
		result.has_type = true;
		result.kind = DT::BUILTIN;
		// Built-in functions carry no result description: their calls are typed void.
		result.builtin_type = callee->type == Node::TYPE_TYPE ? static_cast<const TypeNode *>(callee)->vtype : Variant::NIL;
		return error_set ? DT() : result;
	}

	const bool parent = p_call->op == ON::OP_PARENT_CALL;
	if (!parent && p_call->arguments.size() < 2) {
		_set_error_at("Parser bug: self method call without enough arguments.", p_call);
		return result;
	}
	// For obj.f(1) the name stands at index 1 and the value at 2. For a parent call the name is at
	// 0 and the values start at 1.
	const int name_index = parent ? 0 : 1;
	if (p_call->arguments[name_index]->type != Node::TYPE_IDENTIFIER) {
		_set_error_at("Parser bug: invalid function call argument.", p_call);
		return result;
	}
	const StringName name = static_cast<const IdentifierNode *>(p_call->arguments[name_index])->name;
	// The values are typed before the base is looked at, so their names are checked even when the
	// called method turns out to be unknown.
	for (int i = name_index + 1; i < p_call->arguments.size() && !error_set; i++) {
		_reduce_node_type(p_call->arguments[i]);
	}
	if (error_set) {
		return result;
	}
	// A parent call has no object in its arguments. It is looked up from the base of the class
	// being checked, which skips an override in that class.
	const DT base = parent ? current_class->base_type : _reduce_node_type(p_call->arguments[0]);
	if (error_set || !base.has_type) {
		return result;
	}
	if (base.kind == DT::BUILTIN) {
		bool has_return = false;
		const Variant::Type t = Variant::get_method_return_type(base.builtin_type, name, &has_return);
		// NIL has two meanings here. With has_return set the method gives back a value of any
		// type, and without it the method gives back nothing, so the call is typed void below.
		if (t == Variant::NIL && has_return) {
			return result; // returns a Variant: any type
		}
		return _type_from_property(PropertyInfo(t, ""), false);
	}
	// Calling `new` on a class gives an instance of it, so the type stays the same and only the
	// flags for the class itself and for a constant are taken off.
	if (name == "new" && base.is_meta_type) {
		result = base;
		result.is_meta_type = false;
		result.is_constant = false;
		return result;
	}
	Vector<DT> arg_types;
	int default_count = 0;
	bool is_static = false;
	bool is_vararg = false;
	// A method that is not found gives an unknown type and no error, since the object at run time
	// may be of a derived class that has it.
	if (_get_function_signature(base, name, result, arg_types, default_count, is_static, is_vararg)) {
		return result;
	}
	return DT();
}

DT ZVScriptParser::_reduce_identifier_type(const DT *p_base_type, const StringName &p_identifier, int p_line, int p_column, bool p_is_indexing) {
	DT result;
	// With a base this is a member access, and an unknown member only leaves the type open.
	// Without a base the scopes below are tried in order, the first match wins, and finding none
	// is an error.
	if (p_base_type) {
		if (_get_member_type(*p_base_type, p_identifier, result)) {
			return result;
		}
		return DT();
	}
	const String name = p_identifier;

	// 1. A member or constant of this class or its bases.
	DT self_type;
	// Describes the current class as if it were a value, so own and inherited members go through
	// the same lookup as obj.member.
	self_type.has_type = true;
	self_type.is_constant = true;
	self_type.kind = DT::CLASS;
	self_type.class_type = current_class;
	if (_get_member_type(self_type, p_identifier, result)) {
		return result;
	}

	// 2. An engine class, or the singleton of that name.
	if (host && (host->class_exists(p_identifier) || host->class_exists("_" + name))) {
		// A class known only under the name with a leading underscore matches too, but native_type
		// keeps the name as written in the script.
		result.has_type = true;
		result.is_constant = true;
		result.kind = DT::NATIVE;
		result.native_type = p_identifier;
		// When a singleton has this name the identifier is that object. Otherwise it is the class
		// itself, on which `new` can be called.
		result.is_meta_type = !(host->has_singleton(p_identifier) || host->has_singleton("_" + name));
		return result;
	}

	// 3. A class of this file, or a constant of an enclosing class.
	for (ClassNode *o = current_class; o; o = o->owner) {
		// At each level the class's own name is tried first, then its subclasses, then its
		// constants, before the search moves to the owner. An inner class can therefore name
		// itself, its siblings and the classes around it.
		ClassNode *named = o->name == p_identifier ? o : nullptr;
		for (int i = 0; !named && i < o->subclasses.size(); i++) {
			if (o->subclasses[i]->name == p_identifier) {
				named = o->subclasses[i];
			}
		}
		if (named) {
			result.has_type = true;
			result.is_constant = true;
			result.is_meta_type = true;
			result.kind = DT::CLASS;
			result.class_type = named;
			return result;
		}
		const ClassNode::Constant *k = o->constant_expressions.getptr(p_identifier);
		if (k) {
			// The constants of an outer class were typed before its subclasses were visited, so
			// the type is ready even during the declaration pass.
			return k->type;
		}
	}

	// 4. A global script class.
	String global_path;
	if (host && host->get_global_class_path(p_identifier, global_path)) {
		Ref<Script> script;
		bool invalid = false;
		// A script that cannot be loaded is an error at once: the name is known to be a class, so
		// trying the later scopes would only give a misleading message.
		if (!_load_script(global_path, script, invalid)) {
			_set_error("Class '" + name + "' was found in global scope but its script could not be loaded.", p_line, p_column);
			return DT();
		}
		// The invalid flag counts only for scripts of this language. One written in another
		// language is accepted as it is.
		if (Object::cast_to<ZVScript>(script.ptr()) && invalid) {
			_set_error("Class '" + name + "' could not be fully loaded (script error or cyclic dependency).", p_line, p_column);
			return DT();
		}
		result = _type_from_script(script, true);
		result.is_constant = true;
		return result;
	}

	// 5, 6. The language's globals and named globals.
	const ZVScriptLanguage *language = ZVScriptLanguage::get_singleton();
	if (language) {
		Variant value;
		// Globals of the language are typed from their current value. They are tried before the
		// named globals, so they win if both have the name.
		if (language->get_global(p_identifier, value)) {
			return _type_from_variant(value);
		}
		const Variant *named = language->get_named_globals().getptr(p_identifier);
		if (named) {
			return _type_from_variant(*named);
		}
	}

	// 7. An autoload: its script's instance is reachable by that name.
	String autoload;
	if (host && host->get_autoload(p_identifier, autoload)) {
		String path = autoload;
		if (path.begins_with("*")) {
			path = path.substr(1, path.length() - 1);
		}
		if (!path.begins_with("res://")) {
			path = "res://" + path;
		}
		Variant resource;
		bool invalid_script = false;
		// A resource that fails to load, or loads as nothing, is not reported here. The search
		// then runs out and ends in the undeclared identifier error below.
		if (host->load_resource(path, resource, invalid_script) == OK && resource.get_type() != Variant::NIL) {
			Ref<Script> script = resource;
			if (Object::cast_to<ZVScript>(script.ptr())) {
				// Two scripts that refer to each other can meet here while one is still being
				// parsed, which is why the message names a cyclic reference as a possible cause.
				if (invalid_script || !script->is_valid()) {
					_set_error("Couldn't fully load singleton script '" + name + "' (possible cyclic reference or parse error).", p_line, p_column);
					return DT();
				}
				return _type_from_script(script, false);
			}
			// A scene or a script of another language: the node's type is not known here.
			return script.is_valid() ? _type_from_script(script, false) : DT();
		}
	}

	_set_error("Identifier '" + name + "' is not declared in the current scope.", p_line, p_column);
	return DT();
}
