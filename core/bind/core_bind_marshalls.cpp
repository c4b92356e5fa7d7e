// _Marshalls and its base64 codec.
#include "core/bind/core_bind_marshalls.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"

// Turns values, bytes and text into base64 and back through one shared codec. Encoding first gets
// the raw bytes, from encode_variant for values and as UTF-8 for text, and passes them to
// base64_encode. Decoding runs base64_decode and then rebuilds the value, byte array or string
// from the buffer. The codec functions keep no state between calls.
_Marshalls *_Marshalls::singleton = nullptr;

namespace {

const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

String base64_encode(const uint8_t *p_src, int p_len) {
	ERR_FAIL_COND_V(p_len > INT32_MAX / 4 * 3 - 3, String()); // the text would not fit a string
	// Three bytes become four characters, and a partial group counts as a whole one: 4 bytes give
	// 8 characters.
	const int out_len = (p_len + 2) / 3 * 4;
	CharString out;
	if (out.resize(out_len + 1) != OK) {
		return String();
	}
	char *w = out.ptrw();
	for (int i = 0; i < p_len; i += 3) {
		const uint32_t b0 = p_src[i];
		// Bytes past the end count as zero and their characters become "=": the single byte 77
		// gives "TQ==".
		const uint32_t b1 = i + 1 < p_len ? p_src[i + 1] : 0;
		const uint32_t b2 = i + 2 < p_len ? p_src[i + 2] : 0;
		const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
		*w++ = BASE64_ALPHABET[(triple >> 18) & 63];
		*w++ = BASE64_ALPHABET[(triple >> 12) & 63];
		*w++ = i + 1 < p_len ? BASE64_ALPHABET[(triple >> 6) & 63] : '=';
		*w++ = i + 2 < p_len ? BASE64_ALPHABET[triple & 63] : '=';
	}
	*w = 0;
	return String(out.get_data());
}

int base64_value(CharType p_c) {
	if (p_c >= 'A' && p_c <= 'Z') {
		return int(p_c - 'A');
	}
	if (p_c >= 'a' && p_c <= 'z') {
		return int(p_c - 'a') + 26;
	}
	if (p_c >= '0' && p_c <= '9') {
		return int(p_c - '0') + 52;
	}
	if (p_c == '+') {
		return 62;
	}
	if (p_c == '/') {
		return 63;
	}
	return -1;
}

// Groups of four characters, the last one possibly shortened or padded with
// "="; padding ends the data. False (with r_out emptied) on anything else.
bool base64_decode(const String &p_str, Vector<uint8_t> &r_out) {
	r_out.clear();
	const int len = p_str.length();
	// Everything after the first "=" must be "=" too, at most two of them, ending a group.
	int data_len = len;
	for (int i = 0; i < len; i++) {
		if (p_str[i] == '=') {
			data_len = i;
			break;
		}
	}
	const int pad = len - data_len;
	for (int i = data_len; i < len; i++) {
		if (p_str[i] != '=') {
			return false;
		}
	}
	// The last group needs at least two characters, since one holds just 6 bits of a byte. "TQ"
	// and "TQ==" pass, while "TQ=" and "T" do not.
	if (pad > 2 || (pad > 0 && len % 4 != 0) || data_len % 4 == 1) {
		return false;
	}
	// Two leftover characters hold one byte, and three hold two.
	if (r_out.resize(data_len / 4 * 3 + (data_len % 4 ? data_len % 4 - 1 : 0)) != OK) {
		return false;
	}
	uint8_t *w = r_out.ptrw();
	uint32_t acc = 0;
	int bits = 0;
	int at = 0;
	for (int i = 0; i < data_len; i++) {
		const int v = base64_value(p_str[i]);
		if (v < 0) {
			r_out.clear();
			return false;
		}
		// A character adds 6 bits, and a byte leaves once 8 are waiting: "TQ" gives 19, then 19 *
		// 64 + 16 = 1232, and 1232 >> 4 is 77. The 4 bits left over are dropped.
		acc = (acc << 6) | uint32_t(v);
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			w[at++] = uint8_t((acc >> bits) & 0xFF);
		}
	}
	return true;
}

} // namespace

String _Marshalls::variant_to_base64(const Variant &p_var) {
	int len = 0;
	// A first pass without a buffer just measures, so the second can write into one of the exact
	// size.
	Error err = encode_variant(p_var, nullptr, len);
	ERR_FAIL_COND_V(err != OK, "");
	Vector<uint8_t> buff;
	ERR_FAIL_COND_V(buff.resize(len) != OK, "");
	err = encode_variant(p_var, buff.ptrw(), len);
	ERR_FAIL_COND_V(err != OK, "");
	return base64_encode(buff.ptr(), buff.size());
}

Variant _Marshalls::base64_to_variant(const String &p_str, bool p_allow_objects) {
	Vector<uint8_t> buf;
	base64_decode(p_str, buf);
	Variant v;
	Error err = decode_variant(v, buf.ptr(), buf.size(), nullptr, p_allow_objects);
	ERR_FAIL_COND_V(err != OK, Variant());
	return v;
}

String _Marshalls::raw_to_base64(const PoolByteArray &p_arr) {
	PoolByteArray::Read r = p_arr.read();
	return base64_encode(r.ptr(), p_arr.size());
}

PoolByteArray _Marshalls::base64_to_raw(const String &p_str) {
	Vector<uint8_t> buf;
	PoolByteArray ret;
	// Refused text and a failed allocation both give an empty array, which is also what empty text
	// gives.
	if (!base64_decode(p_str, buf) || ret.resize(buf.size()) != OK) {
		return PoolByteArray();
	}
	PoolByteArray::Write w = ret.write();
	for (int i = 0; i < buf.size(); i++) {
		w[i] = buf[i];
	}
	return ret;
}

String _Marshalls::utf8_to_base64(const String &p_str) {
	// Held in a local because base64_encode reads the bytes in place; the length leaves out the
	// closing zero.
	CharString cstr = p_str.utf8();
	return base64_encode(reinterpret_cast<const uint8_t *>(cstr.get_data()), cstr.length());
}

String _Marshalls::base64_to_utf8(const String &p_str) {
	Vector<uint8_t> buf;
	if (!base64_decode(p_str, buf)) {
		return String();
	}
	int len = 0;
	while (len < buf.size() && buf[len] != 0) {
		len++;
	}
	return String::utf8(reinterpret_cast<const char *>(buf.ptr()), len);
}

void _Marshalls::_bind_methods() {
	ClassDB::bind_method(D_METHOD("variant_to_base64", "value"), &_Marshalls::variant_to_base64);
	ClassDB::bind_method(D_METHOD("base64_to_variant", "text", "allow_objects"), &_Marshalls::base64_to_variant, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("raw_to_base64", "bytes"), &_Marshalls::raw_to_base64);
	ClassDB::bind_method(D_METHOD("base64_to_raw", "text"), &_Marshalls::base64_to_raw);
	ClassDB::bind_method(D_METHOD("utf8_to_base64", "text"), &_Marshalls::utf8_to_base64);
	ClassDB::bind_method(D_METHOD("base64_to_utf8", "text"), &_Marshalls::base64_to_utf8);
}

_Marshalls::_Marshalls() {
	singleton = this;
}

_Marshalls::~_Marshalls() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
