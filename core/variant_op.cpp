// Operator evaluation. For now this covers equality and order (what containers
// and sorting need); the full operator table replaces this file.
#include "core/variant.h"

void Variant::evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
	r_valid = true;
	r_ret = Variant();
	const bool numbers = p_a.is_num() && p_b.is_num();
	switch (p_op) {
		case OP_EQUAL:
		case OP_NOT_EQUAL: {
			bool eq;
			if (numbers) {
				eq = double(p_a) == double(p_b);
			} else if (p_a.get_type() == p_b.get_type()) {
				eq = equal_same_type(p_a, p_b);
			} else {
				r_valid = false;
				return;
			}
			r_ret = p_op == OP_EQUAL ? eq : !eq;
		} break;
		case OP_LESS:
		case OP_GREATER: {
			const Variant &l = p_op == OP_LESS ? p_a : p_b;
			const Variant &r = p_op == OP_LESS ? p_b : p_a;
			if (numbers) {
				r_ret = double(l) < double(r);
			} else if (l.get_type() == r.get_type()) {
				r_ret = less_same_type(l, r, r_valid);
			} else {
				r_valid = false;
			}
		} break;
		default:
			r_valid = false;
			break;
	}
}
