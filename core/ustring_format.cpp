// The String formatting that needs values: printf-style sprintf (behind the % operator
// of strings) and placeholder format. Kept apart from the string library, which knows
// nothing of Variant.
#include "core/array.h"
#include "core/dictionary.h"
#include "core/error_macros.h"
#include "core/ustring.h"
#include "core/variant.h"

namespace {

// Each unit of width or precision is a code point of output; a format may not ask for
// more than this, so a few characters of format cannot demand gigabytes.
constexpr int64_t MAX_FORMAT_FIELD = 1 << 20;

// The narrowing to int loses nothing: sprintf rejects a width above MAX_FORMAT_FIELD and turns a
// negative one given through * into -1. A signed integer passes one less than its width, so -1 or
// -2 can arrive here as well.
String justify(const String &p_text, int64_t p_width, bool p_left, const String &p_pad = " ") {
	return p_left ? p_text.rpad(int(p_width), p_pad) : p_text.lpad(int(p_width), p_pad);
}

} // namespace

String String::sprintf(const Array &p_values, bool *r_error) const {
	String formatted;
	const CharType *self = c_str();
	const int len = length();
	int value_index = 0;

	bool in_format = false;
	bool show_sign = false;
	bool left_justified = false;
	bool pad_with_zeros = false;
	bool in_decimals = false;
	int64_t min_chars = 0;
	int64_t min_decimals = 6;

	// Failure is assumed from the start: the early returns below hand back their message with the
	// flag already true, and only the normal end sets it to false.
	if (r_error) {
		*r_error = true;
	}
	// Hands out the arguments in order and fails once they run out. A * draws from the same
	// sequence as the values: "%*d" with [5, 42] takes 5 as the width and then 42 as the number.
	auto next_value = [&](const Variant *&r_value) {
		if (value_index >= p_values.size()) {
			return false;
		}
		r_value = &p_values[value_index++];
		return true;
	};

	for (int i = 0; i < len; i++) {
		const CharType c = self[i];
		if (!in_format) {
			if (c == '%') {
				// The state of one placeholder starts afresh here, so the flags and width of an
				// earlier one do not leak into it.
				in_format = true;
				show_sign = false;
				left_justified = false;
				pad_with_zeros = false;
				in_decimals = false;
				min_chars = 0;
				min_decimals = 6;
			} else {
				formatted += c;
			}
			continue;
		}

		const Variant *value = nullptr;
		switch (c) {
			case '%':
				formatted += '%';
				in_format = false;
				break;

			case 'd':
			case 'o':
			case 'x':
			case 'X': {
				if (!next_value(value)) {
					return "not enough arguments for format string";
				}
				if (!value->is_num()) {
					return "a number is required";
				}
				const int64_t number = int64_t(*value);
				const int base = c == 'd' ? 10 : (c == 'o' ? 8 : 16);
				// Negating in unsigned arithmetic also covers INT64_MIN, whose positive
				// counterpart does not fit in int64_t: 0 - 2^63 wraps to 2^63.
				const uint64_t magnitude = number < 0 ? 0 - uint64_t(number) : uint64_t(number);
				String str = String::num_uint64(magnitude, base, c == 'X');
				const int digits = str.length();
				const bool sign = number < 0 || show_sign;
				// The sign counts in the width; zeros are never appended after the
				// digits, so "-" wins over "0" as in C.
				const bool zeros = pad_with_zeros && !left_justified;
				// With 42 and a width of 5, the digits are padded to 4 to leave room for the sign.
				// "%+5d" gives two spaces and 42, and the sign goes in at 4 - 2 = 2, right before
				// the digits; "%+05d" gives "0042" and the sign goes in at 0, making "+0042".
				str = justify(str, sign ? min_chars - 1 : min_chars, left_justified, zeros ? "0" : " ");
				if (sign) {
					const String sign_text = number < 0 ? "-" : "+";
					str = str.insert(zeros || left_justified ? 0 : str.length() - digits, sign_text);
				}
				formatted += str;
				in_format = false;
			} break;

			case 'f': {
				if (!next_value(value)) {
					return "not enough arguments for format string";
				}
				if (!value->is_num()) {
					return "a number is required";
				}
				String str = String::num(double(*value), int(min_decimals)).pad_decimals(int(min_decimals));
				// The plus is added before the padding, so it counts in the width: 1.5 with
				// "%+6.1f" is two spaces and "+1.5".
				if (show_sign && !str.begins_with("-")) {
					str = "+" + str;
				}
				formatted += justify(str, min_chars, left_justified);
				in_format = false;
			} break;

			case 's': {
				if (!next_value(value)) {
					return "not enough arguments for format string";
				}
				formatted += justify(String(*value), min_chars, left_justified);
				in_format = false;
			} break;

			case 'c': {
				if (!next_value(value)) {
					return "not enough arguments for format string";
				}
				String str;
				if (value->is_num()) {
					// A number has to lie in 0 to 255; a character beyond that has to come as a
					// string of length 1.
					const int64_t code = int64_t(*value);
					if (code < 0) {
						return "unsigned byte integer is lower than maximum";
					}
					if (code > 255) {
						return "unsigned byte integer is greater than maximum";
					}
					str = String::chr(CharType(code));
				} else if (value->get_type() == Variant::STRING && String(*value).length() == 1) {
					str = *value;
				} else {
					return "%c requires number or single-character string";
				}
				formatted += justify(str, min_chars, left_justified);
				in_format = false;
			} break;

			case '-':
				left_justified = true;
				break;
			case '+':
				show_sign = true;
				break;

			case '0':
			case '1':
			case '2':
			case '3':
			case '4':
			case '5':
			case '6':
			case '7':
			case '8':
			case '9': {
				// A 0 is a flag only while no width has begun: in "%08d" it asks for zeros and 8
				// is the width, but in "%10d" it follows the 1 and makes the width 10.
				const int digit = int(c - '0');
				if (in_decimals) {
					min_decimals = min_decimals * 10 + digit;
				} else if (c == '0' && min_chars == 0) {
					pad_with_zeros = true;
				} else {
					min_chars = min_chars * 10 + digit;
				}
				// Checked after each digit, so a long run of digits cannot overflow: the largest
				// value reached is 1048576 * 10 + 9.
				if (min_chars > MAX_FORMAT_FIELD || min_decimals > MAX_FORMAT_FIELD) {
					return "format width or precision too large";
				}
			} break;

			case '.':
				if (in_decimals) {
					return "too many decimal points in format";
				}
				in_decimals = true;
				// The default of 6 has to go before digits are gathered, or ".2" would read as 62.
				// With no digits after the point, "%.f" asks for zero decimals.
				min_decimals = 0;
				break;

			case '*': {
				if (!next_value(value)) {
					return "not enough arguments for format string";
				}
				if (!value->is_num()) {
					return "* wants number";
				}
				int64_t size = int64_t(*value);
				if (size > MAX_FORMAT_FIELD) {
					return "format width or precision too large";
				}
				// Every negative size means the same (no padding, no decimals); one value
				// keeps a huge one from wrapping to a huge positive int further on.
				if (size < 0) {
					size = -1;
				}
				if (in_decimals) {
					min_decimals = size;
				} else {
					min_chars = size;
				}
			} break;

			default:
				return "unsupported format character";
		}
	}

	// The text ended inside a placeholder, as in "100%"; a literal percent sign is written "%%".
	if (in_format) {
		return "incomplete format";
	}
	if (value_index != p_values.size()) {
		return "not all arguments converted during string formatting";
	}
	if (r_error) {
		*r_error = false;
	}
	return formatted;
}

namespace {

// The text of a key or value, without one pair of surrounding double quotes.
String unquoted(const Variant &p_value) {
	String s = p_value;
	const int n = s.length();
	// Two characters are the minimum, so that a lone quote is not taken for both the opening and
	// the closing one.
	if (n >= 2 && s[0] == '"' && s[n - 1] == '"') {
		return s.substr(1, n - 2);
	}
	return s;
}

} // namespace

String String::format(const Variant &p_values, const String &p_placeholder) const {
	String result = *this;
	if (p_values.get_type() == Variant::ARRAY) {
		const Array values = p_values;
		// With "{_}" the element at index 0 replaces "{0}" wherever it occurs. A placeholder
		// without "_" cannot name an index, so each plain element uses up the first one still
		// left.
		const bool keyed = p_placeholder.find("_") != -1;
		for (int i = 0; i < values.size(); i++) {
			const Variant &v = values[i];
			if (v.get_type() == Variant::ARRAY) {
				const Array pair = v;
				if (pair.size() != 2) {
					ERR_PRINT("STRING.format Inner Array size != 2 ");
					continue;
				}
				result = result.replace(p_placeholder.replace("_", unquoted(pair[0])), unquoted(pair[1]));
			} else if (keyed) {
				result = result.replace(p_placeholder.replace("_", itos(i)), unquoted(v));
			} else {
				result = result.replace_first(p_placeholder, unquoted(v));
			}
		}
	} else if (p_values.get_type() == Variant::DICTIONARY) {
		const Dictionary d = p_values;
		for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
			result = result.replace(p_placeholder.replace("_", unquoted(*k)), unquoted(d[*k]));
		}
	} else {
		ERR_PRINT("Invalid type: use Array or Dictionary.");
	}
	return result;
}
