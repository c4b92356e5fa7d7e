// encode_variant and decode_variant. The encoder runs the same code to measure
// and to write (a null buffer only counts); the decoder checks every length
// against what remains before reading or allocating anything.
#include "core/io/marshalls.h"

#include "core/class_db.h"

// Takes the text up to the first zero byte. r_used counts the zero as well, so that the next field
// starts there: the bytes 'a', 'b', 0 give "ab" and 3. If p_len bytes hold no zero, or p_len is 0,
// it fails and leaves both results alone.
Error decode_cstring(const uint8_t *p_data, int p_len, String &r_string, int *r_used) {
	ERR_FAIL_COND_V(!p_data && p_len > 0, ERR_INVALID_PARAMETER);
	for (int i = 0; i < p_len; i++) {
		if (p_data[i] == 0) {
			r_string = String(reinterpret_cast<const char *>(p_data), i);
			if (r_used) {
				*r_used = i + 1;
			}
			return OK;
		}
	}
	ERR_FAIL_V(ERR_INVALID_DATA);
}

// The accessors are bound first because the property refers to them by name.
void EncodedObjectAsID::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_object_id", "id"), &EncodedObjectAsID::set_object_id);
	ClassDB::bind_method(D_METHOD("get_object_id"), &EncodedObjectAsID::get_object_id);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "object_id"), "set_object_id", "get_object_id");
}

// --- encoding ------------------------------------------------------------------

namespace {

// UTF-8 without an intermediate buffer; the same bytes as String::utf8().
int64_t utf8_length(const String &p_str) {
	const CharType *s = p_str.ptr();
	int len = p_str.length();
	int64_t bytes = 0;
	for (int i = 0; i < len; i++) {
		uint32_t c = uint32_t(s[i]);
		// The limits must match the branches of utf8_write, since put_string advances by this
		// count: U+00E9 takes 2 bytes, U+20AC takes 3. The 5 and 6 byte forms give values beyond
		// Unicode a length too.
		bytes += c <= 0x7f ? 1 : c <= 0x7ff ? 2 : c <= 0xffff ? 3 : c <= 0x001fffff ? 4 : c <= 0x03ffffff ? 5 : 6;
	}
	return bytes;
}

// Writes exactly utf8_length() bytes and no terminating zero; p_dst must have room for them.
void utf8_write(const String &p_str, uint8_t *p_dst) {
	const CharType *s = p_str.ptr();
	int len = p_str.length();
	for (int i = 0; i < len; i++) {
		uint32_t c = uint32_t(s[i]);
		if (c <= 0x7f) {
			*p_dst++ = uint8_t(c);
			continue;
		}
		// The lead byte holds the top bits and each following byte six more. U+20AC has extra 2:
		// 0xe0 | 0x02 = 0xe2, then 0x80 | 0x02 = 0x82 and 0x80 | 0x2c = 0xac.
		int extra;
		uint8_t lead;
		if (c <= 0x7ff) {
			extra = 1;
			lead = 0xc0;
		} else if (c <= 0xffff) {
			extra = 2;
			lead = 0xe0;
		} else if (c <= 0x001fffff) {
			extra = 3;
			lead = 0xf0;
		} else if (c <= 0x03ffffff) {
			extra = 4;
			lead = 0xf8;
		} else {
			extra = 5;
			lead = 0xfc;
		}
		*p_dst++ = uint8_t(lead | (c >> (6 * extra)));
		for (int j = extra - 1; j >= 0; j--) {
			*p_dst++ = uint8_t(0x80 | ((c >> (6 * j)) & 0x3f));
		}
	}
}

// Bytes missing to the next multiple of four: 5 gives 3, 8 gives 0. The outer mask turns the 4 of
// an aligned length into 0.
inline int64_t pad4(int64_t p_len) {
	return (4 - (p_len & 3)) & 3;
}

// Appends at buf + len, or only advances len. Each put method must move len by the same amount in
// both modes, or the measured size would not match what is written. The Encoder does not know
// where the buffer ends, so the caller must supply the measured size.
struct Encoder {
	uint8_t *buf = nullptr; // null: measure only
	int64_t len = 0;
	bool object_as_id = false;

	void put_u32(uint32_t p_value) {
		if (buf) {
			encode_uint32(p_value, buf + len);
		}
		len += 4;
	}
	void put_u64(uint64_t p_value) {
		if (buf) {
			encode_uint64(p_value, buf + len);
		}
		len += 8;
	}
	void put_float(float p_value) {
		if (buf) {
			encode_float(p_value, buf + len);
		}
		len += 4;
	}
	// Components are stored as 4-byte floats whatever the width of real_t, so the format does not
	// depend on it.
	void put_floats(const real_t *p_values, int p_count) {
		if (buf) {
			for (int i = 0; i < p_count; i++) {
				encode_float(p_values[i], buf + len + 4 * i);
			}
		}
		len += 4 * int64_t(p_count);
	}
	void put_zeros(int64_t p_count) {
		if (buf && p_count) {
			memset(buf + len, 0, size_t(p_count));
		}
		len += p_count;
	}
	// Length, UTF-8 bytes, padding; p_terminated counts and writes a zero byte.
	void put_string(const String &p_str, bool p_terminated = false) {
		// Padding follows from the stored length, zero included. "abc" has length 3 and one
		// padding byte, or in the terminated form length 4 and none. "abcd" terminated has length
		// 5, its zero and three padding bytes.
		int64_t bytes = utf8_length(p_str);
		int64_t stored = bytes + (p_terminated ? 1 : 0);
		put_u32(uint32_t(stored));
		if (buf) {
			utf8_write(p_str, buf + len);
		}
		len += bytes;
		put_zeros((p_terminated ? 1 : 0) + pad4(stored));
	}

	// N is the number of components read through r[i][j]. It must equal the N that decode_pool
	// passes to decode_vector_pool for the same type.
	template <class T, int N>
	void put_vector_pool(const PoolVector<T> &p_pool) {
		int count = p_pool.size();
		put_u32(uint32_t(count));
		typename PoolVector<T>::Read r = p_pool.read();
		for (int i = 0; i < count; i++) {
			real_t comps[N];
			for (int j = 0; j < N; j++) {
				comps[j] = r[i][j];
			}
			put_floats(comps, N);
		}
	}

	Error put_object(const Variant &p_variant, int p_depth);
	Error put_variant(const Variant &p_variant, int p_depth);
};

// Writes either an 8-byte id, or a class name, a property count and the name and value pairs. Null
// is a zero id or an empty class name; decode_object turns both back into null.
Error Encoder::put_object(const Variant &p_variant, int p_depth) {
	Object *obj = p_variant.get_validated_object();
	if (object_as_id) {
		put_u64(obj ? uint64_t(obj->get_instance_id()) : 0);
		return OK;
	}
	if (!obj) {
		put_u32(0);
		return OK;
	}
	put_string(obj->get_class());
	List<PropertyInfo> props;
	obj->get_property_list(&props);
	// The count comes before the pairs, so the list is walked twice. Both loops must apply the
	// same usage test, or a reader would lose its place.
	uint32_t count = 0;
	for (const PropertyInfo &pi : props) {
		if (pi.usage & PROPERTY_USAGE_STORAGE) {
			count++;
		}
	}
	put_u32(count);
	for (const PropertyInfo &pi : props) {
		if (!(pi.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		put_string(pi.name);
		// Going one level deeper makes objects that refer to each other in a circle end with an
		// error at the depth limit instead of recursing without end.
		Error err = put_variant(obj->get(pi.name), p_depth + 1);
		if (err != OK) {
			return err;
		}
		// Each value must end on a four-byte boundary; a remainder means that some branch left out
		// its padding.
		ERR_FAIL_COND_V(len % 4, ERR_BUG);
	}
	return OK;
}

// Writes a header word, which is the type plus any flags, and then the payload. Measuring and
// writing both come through here, so a branch may depend on the value but must not change the size
// depending on buf. Containers call back with p_depth + 1.
Error Encoder::put_variant(const Variant &p_variant, int p_depth) {
	ERR_FAIL_COND_V(p_depth > ENCODE_MAX_DEPTH, ERR_INVALID_DATA);
	Variant::Type type = p_variant.get_type();
	// Scalars first, in one dispatch: they make up most of every payload.
	switch (type) {
		// Only the type of an RID is stored, so it decodes as an empty RID.
		case Variant::NIL:
		case Variant::_RID:
			put_u32(uint32_t(type));
			return OK;
		case Variant::BOOL:
			put_u32(uint32_t(type));
			// While measuring, the value itself does not matter, only its four bytes.
			put_u32(buf && bool(p_variant) ? 1 : 0);
			return OK;
		case Variant::INT: {
			int64_t val = p_variant;
			// 2147483647 is stored in 4 bytes; 2147483648 sets the wide flag and takes 8. The
			// decoder picks the size by that flag alone.
			if (val > int64_t(INT32_MAX) || val < int64_t(INT32_MIN)) {
				put_u32(uint32_t(type) | ENCODE_FLAG_WIDE);
				put_u64(uint64_t(val));
			} else {
				put_u32(uint32_t(type));
				put_u32(uint32_t(int32_t(val)));
			}
			return OK;
		}
		case Variant::REAL: {
			double d = p_variant;
			// A double is narrowed only if the trip through float gives it back exactly: 0.5 takes
			// 4 bytes, 0.1 takes 8.
			if (double(float(d)) != d) { // NaN lands here too
				put_u32(uint32_t(type) | ENCODE_FLAG_WIDE);
				if (buf) {
					encode_double(d, buf + len);
				}
				len += 8;
			} else {
				put_u32(uint32_t(type));
				put_float(float(d));
			}
			return OK;
		}
		default:
			break;
	}
	// The flag tells decode_object that an id follows instead of a class name.
	put_u32(uint32_t(type) | (type == Variant::OBJECT && object_as_id ? ENCODE_FLAG_OBJECT_ID : 0));

	switch (type) {
		case Variant::STRING:
			put_string(p_variant);
			break;
		case Variant::VECTOR2: {
			Vector2 v = p_variant;
			real_t c[] = { v.x, v.y };
			put_floats(c, 2);
		} break;
		case Variant::RECT2: {
			Rect2 r = p_variant;
			real_t c[] = { r.position.x, r.position.y, r.size.x, r.size.y };
			put_floats(c, 4);
		} break;
		case Variant::VECTOR3: {
			Vector3 v = p_variant;
			real_t c[] = { v.x, v.y, v.z };
			put_floats(c, 3);
		} break;
		case Variant::TRANSFORM2D: {
			Transform2D m = p_variant;
			real_t c[] = { m.elements[0].x, m.elements[0].y, m.elements[1].x, m.elements[1].y, m.elements[2].x, m.elements[2].y };
			put_floats(c, 6);
		} break;
		case Variant::PLANE: {
			Plane p = p_variant;
			real_t c[] = { p.normal.x, p.normal.y, p.normal.z, p.d };
			put_floats(c, 4);
		} break;
		case Variant::QUAT: {
			Quat q = p_variant;
			real_t c[] = { q.x, q.y, q.z, q.w };
			put_floats(c, 4);
		} break;
		case Variant::AABB: {
			::AABB b = p_variant;
			real_t c[] = { b.position.x, b.position.y, b.position.z, b.size.x, b.size.y, b.size.z };
			put_floats(c, 6);
		} break;
		case Variant::BASIS: {
			Basis b = p_variant;
			real_t c[9];
			for (int i = 0; i < 9; i++) {
				// Row by row: i = 5 is elements[1][2]. decode_any uses the same index arithmetic,
				// so the two must change together.
				c[i] = b.elements[i / 3][i % 3];
			}
			put_floats(c, 9);
		} break;
		case Variant::TRANSFORM: {
			Transform t = p_variant;
			real_t c[12];
			for (int i = 0; i < 9; i++) {
				c[i] = t.basis.elements[i / 3][i % 3];
			}
			c[9] = t.origin.x;
			c[10] = t.origin.y;
			c[11] = t.origin.z;
			put_floats(c, 12);
		} break;
		case Variant::COLOR: {
			Color col = p_variant;
			real_t c[] = { col.r, col.g, col.b, col.a };
			put_floats(c, 4);
		} break;
		case Variant::NODE_PATH: {
			NodePath np = p_variant;
			int names = np.get_name_count();
			int subnames = np.get_subname_count();
			// The top bit marks this layout, and decode_node_path refuses a path without it. In
			// the third word bit 0 stands for an absolute path.
			put_u32(uint32_t(names) | 0x80000000u);
			put_u32(uint32_t(subnames));
			put_u32(np.is_absolute() ? 1 : 0);
			for (int i = 0; i < names; i++) {
				put_string(np.get_name(i));
			}
			for (int i = 0; i < subnames; i++) {
				put_string(np.get_subname(i));
			}
		} break;
		case Variant::OBJECT: {
			Error err = put_object(p_variant, p_depth);
			if (err != OK) {
				return err;
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_variant;
			put_u32(uint32_t(d.size()));
			// Each key is followed directly by its value, in the dictionary's own iteration order.
			for (const Variant *key = d.next(nullptr); key; key = d.next(key)) {
				Error err = put_variant(*key, p_depth + 1);
				if (err != OK) {
					return err;
				}
				ERR_FAIL_COND_V(len % 4, ERR_BUG);
				err = put_variant(d[*key], p_depth + 1);
				if (err != OK) {
					return err;
				}
				ERR_FAIL_COND_V(len % 4, ERR_BUG);
			}
		} break;
		case Variant::ARRAY: {
			const Array a = p_variant;
			int count = a.size();
			put_u32(uint32_t(count));
			for (int i = 0; i < count; i++) {
				Error err = put_variant(a[i], p_depth + 1);
				if (err != OK) {
					return err;
				}
				ERR_FAIL_COND_V(len % 4, ERR_BUG);
			}
		} break;
		case Variant::POOL_BYTE_ARRAY: {
			PoolByteArray pool = p_variant;
			int count = pool.size();
			put_u32(uint32_t(count));
			// The bytes go in as one raw block and are padded afterwards: a pool of 5 takes 4 for
			// the count, 5 for the data and 3 zeros, 12 in all.
			if (buf && count) {
				PoolByteArray::Read r = pool.read();
				memcpy(buf + len, r.ptr(), size_t(count));
			}
			len += count;
			put_zeros(pad4(count));
		} break;
		case Variant::POOL_INT_ARRAY: {
			PoolIntArray pool = p_variant;
			int count = pool.size();
			put_u32(uint32_t(count));
			if (buf) {
				PoolIntArray::Read r = pool.read();
				for (int i = 0; i < count; i++) {
					encode_uint32(uint32_t(r[i]), buf + len + 4 * i);
				}
			}
			len += 4 * int64_t(count);
		} break;
		case Variant::POOL_REAL_ARRAY: {
			PoolRealArray pool = p_variant;
			int count = pool.size();
			put_u32(uint32_t(count));
			// Read access is taken even while measuring; put_floats then looks only at the count.
			PoolRealArray::Read r = pool.read();
			put_floats(r.ptr(), count);
		} break;
		case Variant::POOL_STRING_ARRAY: {
			PoolStringArray pool = p_variant;
			int count = pool.size();
			put_u32(uint32_t(count));
			PoolStringArray::Read r = pool.read();
			for (int i = 0; i < count; i++) {
				// The terminated form makes even an empty string one byte long, and decode_string
				// refuses a pool string of length 0.
				put_string(r[i], true);
			}
		} break;
		case Variant::POOL_VECTOR2_ARRAY:
			put_vector_pool<Vector2, 2>(p_variant);
			break;
		case Variant::POOL_VECTOR3_ARRAY:
			put_vector_pool<Vector3, 3>(p_variant);
			break;
		case Variant::POOL_COLOR_ARRAY:
			put_vector_pool<Color, 4>(p_variant);
			break;
		default:
			ERR_FAIL_V(ERR_BUG);
	}
	return OK;
}

} // namespace

// To be called twice with the same value and the same p_object_as_id: first with a null r_buffer
// to learn r_len, then with a buffer of that size. r_len is set only on success, and a failed
// write may have filled part of the buffer. Totals above INT32_MAX are refused because r_len is an
// int.
Error encode_variant(const Variant &p_variant, uint8_t *r_buffer, int &r_len, bool p_object_as_id) {
	Encoder e;
	e.buf = r_buffer;
	e.object_as_id = p_object_as_id;
	Error err = e.put_variant(p_variant, 0);
	if (err != OK) {
		return err;
	}
	ERR_FAIL_COND_V(e.len > INT32_MAX, ERR_OUT_OF_MEMORY);
	r_len = int(e.len);
	return OK;
}

// --- decoding ------------------------------------------------------------------
//
// Each reader takes the bytes after the header (buf, len) and adds what it
// consumed to r_used; the variable names give the checks their reported texts.

namespace {

Error decode_any(Variant &r_variant, const uint8_t *buf, int64_t len, int64_t &r_used, bool p_allow_objects, int p_depth);

// string := u32 length, bytes, padding. The pool form's length counts a zero.
Error decode_string(const uint8_t *buf, int64_t len, int64_t &r_used, String &r_string, bool p_terminated = false) {
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	int32_t strlen = int32_t(decode_uint32(buf));
	// Taken from the stored length, before the terminator is subtracted below. Being 64 bits wide,
	// it also keeps strlen + pad from overflowing for a length near INT32_MAX.
	int64_t pad = pad4(strlen);
	buf += 4;
	len -= 4;
	ERR_FAIL_COND_V(strlen < 0 || strlen + pad > len, ERR_FILE_EOF);
	if (p_terminated) {
		// A pool string is at least its terminating zero, which is not text.
		ERR_FAIL_COND_V(strlen == 0, ERR_INVALID_DATA);
		strlen--;
	}
	// The scan stops at the first byte of 0x80 or more, and the whole string then goes through the
	// UTF-8 parser, which can reject it. An empty string counts as ASCII.
	bool ascii = true;
	for (int32_t i = 0; i < strlen && ascii; i++) {
		ascii = buf[i] < 0x80;
	}
	if (ascii) {
		r_string = String((const char *)buf, strlen); // one pass: every byte is its code point
	} else {
		String str;
		ERR_FAIL_COND_V(str.parse_utf8((const char *)buf, strlen), ERR_INVALID_DATA);
		r_string = str;
	}
	// Counts the terminator again, since strlen no longer includes it: "abc" in pool form uses 4 +
	// 3 + 1 + 0 = 8 bytes.
	r_used += 4 + int64_t(strlen) + (p_terminated ? 1 : 0) + pad;
	return OK;
}

// Makes no length check: the caller must already know that 4 * p_count bytes remain.
template <class T>
Error decode_floats(const uint8_t *buf, T *r_dst, int p_count) {
	for (int i = 0; i < p_count; i++) {
		r_dst[i] = decode_float(buf + 4 * i);
	}
	return OK;
}

// Reads three words, then names and subnames in one loop, names first. A path with one name and
// one subname of a single letter each uses 12 + 8 + 8 = 28 bytes after its type header.
Error decode_node_path(Variant &r_variant, const uint8_t *buf, int64_t len, int64_t &r_used) {
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	uint32_t strlen = decode_uint32(buf);
	if (!(strlen & 0x80000000)) {
		ERR_FAIL_V(ERR_INVALID_DATA); // the old plain-string form
	}
	ERR_FAIL_COND_V(len < 12, ERR_INVALID_DATA);
	// Both counts are held in 64 bits, so their sum cannot wrap before it is compared with the
	// bytes left.
	int64_t namecount = strlen & 0x7FFFFFFF;
	int64_t subnamecount = decode_uint32(buf + 4);
	uint32_t flags = decode_uint32(buf + 8);
	if (flags & 2) {
		subnamecount++; // one extra subname follows the counted ones
	}
	buf += 12;
	len -= 12;
	r_used += 12;
	// Every name takes at least its 4-byte length.
	ERR_FAIL_COND_V(namecount + subnamecount > len / 4, ERR_INVALID_DATA);
	Vector<StringName> names;
	Vector<StringName> subnames;
	for (int64_t i = 0; i < namecount + subnamecount; i++) {
		String str;
		int64_t used = 0;
		Error err = decode_string(buf, len, used, str);
		if (err != OK) {
			return err;
		}
		if (i < namecount) {
			names.push_back(StringName(str));
		} else {
			subnames.push_back(StringName(str));
		}
		buf += used;
		len -= used;
		r_used += used;
	}
	r_variant = NodePath(names, subnames, flags & 1);
	return OK;
}

// properties := u32 count, count x ( name string, value )
Error decode_object_properties(Object *p_obj, const uint8_t *buf, int64_t len, int64_t &r_used, bool p_allow_objects, int p_depth) {
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	// Read as signed, so a count with the top bit set turns negative and is refused below;
	// decode_array and decode_dictionary drop that bit instead.
	int64_t count = int32_t(decode_uint32(buf));
	buf += 4;
	len -= 4;
	r_used += 4;
	// Every property takes at least a name length and a value header.
	ERR_FAIL_COND_V(count < 0 || count > len / 8, ERR_INVALID_DATA);
	for (int64_t i = 0; i < count; i++) {
		String name;
		int64_t used = 0;
		Error err = decode_string(buf, len, used, name);
		if (err != OK) {
			return err;
		}
		buf += used;
		len -= used;
		r_used += used;
		Variant value;
		used = 0;
		err = decode_any(value, buf, len, used, p_allow_objects, p_depth + 1);
		if (err != OK) {
			return err;
		}
		buf += used;
		len -= used;
		r_used += used;
		// Even trusted data never attaches code: the script comes with its own formats.
		if (p_obj) {
			// With p_obj null the pairs are only read past, which still moves r_used to the start
			// of the next value.
			p_obj->set_skip_script(name, value);
		}
	}
	return OK;
}

// Handles both forms put_object writes. An id is not looked up: it comes back wrapped in an
// EncodedObjectAsID, and this form does not depend on p_allow_objects. The full form creates an
// instance of the named class and is refused with ERR_UNAUTHORIZED unless p_allow_objects is set.
Error decode_object(Variant &r_variant, uint32_t type, const uint8_t *buf, int64_t len, int64_t &r_used, bool p_allow_objects,
		int p_depth) {
	if (type & ENCODE_FLAG_OBJECT_ID) {
		ERR_FAIL_COND_V(len < 8, ERR_INVALID_DATA);
		ObjectID id = ObjectID(decode_uint64(buf));
		r_used += 8;
		if (id == 0) {
			r_variant = (Object *)nullptr;
		} else {
			Ref<EncodedObjectAsID> obj_as_id;
			obj_as_id.instance();
			obj_as_id->set_object_id(id);
			r_variant = obj_as_id;
		}
		return OK;
	}
	ERR_FAIL_COND_V(!p_allow_objects, ERR_UNAUTHORIZED);
	String str;
	int64_t used = 0;
	Error err = decode_string(buf, len, used, str);
	if (err != OK) {
		return err;
	}
	r_used += used;
	if (str.empty()) {
		r_variant = (Object *)nullptr;
		return OK;
	}
	if (ClassDB::is_parent_class(str, SNAME("Script"))) {
		// Nor is a script built from them: its stored form is read past and gives no object.
		Error err_props = decode_object_properties(nullptr, buf + used, len - used, r_used, p_allow_objects, p_depth);
		if (err_props != OK) {
			return err_props;
		}
		r_variant = (Object *)nullptr;
		return OK;
	}
	Object *obj = ClassDB::instance(str);
	// If no instance can be made, the whole decode fails; the object's properties are not skipped
	// to carry on with the next value.
	ERR_FAIL_COND_V(!obj, ERR_UNAVAILABLE);
	// The reference owns a counted object from here on; a plain one is freed on failure.
	REF ref = REF(Object::cast_to<Reference>(obj));
	Error err_props = decode_object_properties(obj, buf + used, len - used, r_used, p_allow_objects, p_depth);
	if (err_props != OK) {
		// A null ref means the object is not a Reference. Nothing else holds it yet, so it has to
		// be deleted by hand.
		if (ref.is_null()) {
			memdelete(obj);
		}
		return err_props;
	}
	if (ref.is_valid()) {
		r_variant = ref;
	} else {
		r_variant = obj;
	}
	return OK;
}

// Each element reports through its own used where the next one starts. The top bit of the count is
// ignored. With 40 bytes left a count above 10 is refused before the array grows, so a false count
// cannot cause a large allocation.
Error decode_array(Variant &r_variant, const uint8_t *buf, int64_t len, int64_t &r_used, bool p_allow_objects, int p_depth) {
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	int64_t count = decode_uint32(buf) & 0x7FFFFFFF;
	buf += 4;
	len -= 4;
	r_used += 4;
	// Every element takes at least its 4-byte header.
	ERR_FAIL_COND_V(count > len / 4, ERR_INVALID_DATA);
	Array varr;
	for (int64_t i = 0; i < count; i++) {
		// Decoded in place; on failure the whole array is dropped.
		varr.push_back(Variant());
		int64_t used = 0;
		Error err = decode_any(varr[int(i)], buf, len, used, p_allow_objects, p_depth + 1);
		if (err != OK) {
			return err;
		}
		buf += used;
		len -= used;
		r_used += used;
	}
	r_variant = varr;
	return OK;
}

// Like decode_array, but with two values per entry, so 40 bytes left allow at most 5 entries. If a
// key occurs twice, the later value replaces the earlier one. r_variant is set only after the last
// entry has been read.
Error decode_dictionary(Variant &r_variant, const uint8_t *buf, int64_t len, int64_t &r_used, bool p_allow_objects, int p_depth) {
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	int64_t count = decode_uint32(buf) & 0x7FFFFFFF;
	buf += 4;
	len -= 4;
	r_used += 4;
	// Every entry takes at least two 4-byte headers.
	ERR_FAIL_COND_V(count > len / 8, ERR_INVALID_DATA);
	Dictionary d;
	for (int64_t i = 0; i < count; i++) {
		Variant key;
		Variant value;
		int64_t used = 0;
		Error err = decode_any(key, buf, len, used, p_allow_objects, p_depth + 1);
		if (err != OK) {
			return err;
		}
		buf += used;
		len -= used;
		r_used += used;
		used = 0;
		err = decode_any(value, buf, len, used, p_allow_objects, p_depth + 1);
		if (err != OK) {
			return err;
		}
		buf += used;
		len -= used;
		r_used += used;
		d[key] = value;
	}
	r_variant = d;
	return OK;
}

// The caller must have checked that 4 * N * count bytes remain. Component j of element i lies at 4
// * (N * i + j): with N = 3, component 1 of element 2 is at byte 28.
template <class T, int N>
Error decode_vector_pool(Variant &r_variant, const uint8_t *buf, int64_t count) {
	PoolVector<T> pool;
	pool.resize(int(count));
	typename PoolVector<T>::Write w = pool.write();
	for (int64_t i = 0; i < count; i++) {
		for (int j = 0; j < N; j++) {
			w[int(i)][j] = decode_float(buf + 4 * (N * i + j));
		}
	}
	// Write access ends before the pool is shared with r_variant. In decode_pool the closing brace
	// of the inner block does the same.
	w.release();
	r_variant = pool;
	return OK;
}

// Each case compares the count with the bytes left before it resizes or reads. The count is
// signed, so that a negative one can be refused, but is held in 64 bits, so that products such as
// count * 4 cannot overflow.
Error decode_pool(Variant &r_variant, Variant::Type p_type, const uint8_t *buf, int64_t len, int64_t &r_used) {
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	int64_t count = int32_t(decode_uint32(buf));
	buf += 4;
	len -= 4;
	r_used += 4;
	switch (p_type) {
		case Variant::POOL_BYTE_ARRAY: {
			ERR_FAIL_COND_V(count < 0 || count > len, ERR_INVALID_DATA);
			// The padding has to be present as well: 5 data bytes need 8 bytes left.
			ERR_FAIL_COND_V(count + pad4(count) > len, ERR_INVALID_DATA);
			PoolByteArray data;
			if (count) {
				data.resize(int(count));
				PoolByteArray::Write w = data.write();
				memcpy(w.ptr(), buf, size_t(count));
			}
			r_variant = data;
			r_used += count + pad4(count);
		} break;
		case Variant::POOL_INT_ARRAY: {
			ERR_FAIL_COND_V(count < 0 || count * 4 > len, ERR_INVALID_DATA);
			PoolIntArray data;
			if (count) {
				data.resize(int(count));
				PoolIntArray::Write w = data.write();
				for (int64_t i = 0; i < count; i++) {
					w[int(i)] = int32_t(decode_uint32(buf + 4 * i));
				}
			}
			r_variant = data;
			r_used += count * 4;
		} break;
		case Variant::POOL_REAL_ARRAY: {
			ERR_FAIL_COND_V(count < 0 || count * 4 > len, ERR_INVALID_DATA);
			PoolRealArray data;
			if (count) {
				data.resize(int(count));
				PoolRealArray::Write w = data.write();
				decode_floats(buf, w.ptr(), int(count));
			}
			r_variant = data;
			r_used += count * 4;
		} break;
		case Variant::POOL_STRING_ARRAY: {
			// Every string takes at least its length and one padded word for its zero.
			ERR_FAIL_COND_V(count < 0 || count * 8 > len, ERR_INVALID_DATA);
			PoolStringArray strings;
			for (int64_t i = 0; i < count; i++) {
				String str;
				int64_t used = 0;
				// The test above is only a lower bound for the whole pool; decode_string checks
				// each string against what is left.
				Error err = decode_string(buf, len, used, str, true);
				if (err != OK) {
					return err;
				}
				strings.push_back(str);
				buf += used;
				len -= used;
				r_used += used;
			}
			r_variant = strings;
		} break;
		case Variant::POOL_VECTOR2_ARRAY:
			ERR_FAIL_COND_V(count < 0 || count * 4 * 2 > len, ERR_INVALID_DATA);
			r_used += count * 4 * 2;
			return decode_vector_pool<Vector2, 2>(r_variant, buf, count);
		case Variant::POOL_VECTOR3_ARRAY:
			ERR_FAIL_COND_V(count < 0 || count * 4 * 3 > len, ERR_INVALID_DATA);
			r_used += count * 4 * 3;
			return decode_vector_pool<Vector3, 3>(r_variant, buf, count);
		case Variant::POOL_COLOR_ARRAY:
			ERR_FAIL_COND_V(count < 0 || count * 4 * 4 > len, ERR_INVALID_DATA);
			r_used += count * 4 * 4;
			return decode_vector_pool<Color, 4>(r_variant, buf, count);
		default:
			ERR_FAIL_V(ERR_BUG);
	}
	return OK;
}

// Reads one header and passes the payload to the reader for its type. r_used is set here, not
// added to, so a caller reading several values needs a separate counter for each, as decode_array
// has. The readers called from here add to it.
Error decode_any(Variant &r_variant, const uint8_t *buf, int64_t len, int64_t &r_used, bool p_allow_objects, int p_depth) {
	ERR_FAIL_COND_V(p_depth > ENCODE_MAX_DEPTH, ERR_INVALID_DATA);
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	uint32_t type = decode_uint32(buf);
	// Tested before the cast to Variant::Type. Only the low byte is compared, so bits above it do
	// not make a type unknown.
	ERR_FAIL_COND_V((type & 0xFF) >= Variant::VARIANT_MAX, ERR_INVALID_DATA);
	buf += 4;
	len -= 4;
	r_used = 4;

	switch (Variant::Type(type & ENCODE_MASK)) {
		case Variant::NIL:
			r_variant = Variant();
			break;
		case Variant::BOOL:
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			r_variant = decode_uint32(buf) != 0;
			r_used += 4;
			break;
		case Variant::INT:
			if (type & ENCODE_FLAG_WIDE) {
				ERR_FAIL_COND_V(len < 8, ERR_INVALID_DATA);
				r_variant = int64_t(decode_uint64(buf));
				r_used += 8;
			} else {
				ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
				// The inner cast restores the sign: 0xffffffff becomes -1, where widening it
				// directly would give 4294967295.
				r_variant = int64_t(int32_t(decode_uint32(buf)));
				r_used += 4;
			}
			break;
		case Variant::REAL:
			if (type & ENCODE_FLAG_WIDE) {
				ERR_FAIL_COND_V(len < 8, ERR_INVALID_DATA);
				r_variant = decode_double(buf);
				r_used += 8;
			} else {
				ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
				r_variant = double(decode_float(buf));
				r_used += 4;
			}
			break;
		case Variant::STRING: {
			String str;
			// r_used already holds the 4 header bytes, and decode_string adds its own share to
			// them.
			Error err = decode_string(buf, len, r_used, str);
			if (err != OK) {
				return err;
			}
			r_variant = str;
		} break;
		case Variant::VECTOR2: {
			// The fixed-size types ask for their full size before reading, because decode_floats
			// does not look at len.
			ERR_FAIL_COND_V(len < 4 * 2, ERR_INVALID_DATA);
			real_t c[2];
			decode_floats(buf, c, 2);
			r_variant = Vector2(c[0], c[1]);
			r_used += 4 * 2;
		} break;
		case Variant::RECT2: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			real_t c[4];
			decode_floats(buf, c, 4);
			r_variant = Rect2(c[0], c[1], c[2], c[3]);
			r_used += 4 * 4;
		} break;
		case Variant::VECTOR3: {
			ERR_FAIL_COND_V(len < 4 * 3, ERR_INVALID_DATA);
			real_t c[3];
			decode_floats(buf, c, 3);
			r_variant = Vector3(c[0], c[1], c[2]);
			r_used += 4 * 3;
		} break;
		case Variant::TRANSFORM2D: {
			ERR_FAIL_COND_V(len < 4 * 6, ERR_INVALID_DATA);
			real_t c[6];
			decode_floats(buf, c, 6);
			Transform2D m;
			// Three x, y pairs in the order in which put_variant wrote them: c[2] and c[3] form
			// elements[1].
			for (int i = 0; i < 3; i++) {
				m.elements[i] = Vector2(c[2 * i], c[2 * i + 1]);
			}
			r_variant = m;
			r_used += 4 * 6;
		} break;
		case Variant::PLANE: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			real_t c[4];
			decode_floats(buf, c, 4);
			r_variant = Plane(Vector3(c[0], c[1], c[2]), c[3]);
			r_used += 4 * 4;
		} break;
		case Variant::QUAT: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			real_t c[4];
			decode_floats(buf, c, 4);
			r_variant = Quat(c[0], c[1], c[2], c[3]);
			r_used += 4 * 4;
		} break;
		case Variant::AABB: {
			ERR_FAIL_COND_V(len < 4 * 6, ERR_INVALID_DATA);
			real_t c[6];
			decode_floats(buf, c, 6);
			r_variant = ::AABB(Vector3(c[0], c[1], c[2]), Vector3(c[3], c[4], c[5]));
			r_used += 4 * 6;
		} break;
		case Variant::BASIS: {
			ERR_FAIL_COND_V(len < 4 * 9, ERR_INVALID_DATA);
			Basis b;
			for (int i = 0; i < 9; i++) {
				b.elements[i / 3][i % 3] = decode_float(buf + 4 * i);
			}
			r_variant = b;
			r_used += 4 * 9;
		} break;
		case Variant::TRANSFORM: {
			ERR_FAIL_COND_V(len < 4 * 12, ERR_INVALID_DATA);
			Transform t;
			for (int i = 0; i < 9; i++) {
				t.basis.elements[i / 3][i % 3] = decode_float(buf + 4 * i);
			}
			// The origin comes after nine basis floats, so it starts at byte 9 * 4 = 36.
			t.origin = Vector3(decode_float(buf + 36), decode_float(buf + 40), decode_float(buf + 44));
			r_variant = t;
			r_used += 4 * 12;
		} break;
		case Variant::COLOR: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			real_t c[4];
			decode_floats(buf, c, 4);
			r_variant = Color(c[0], c[1], c[2], c[3]);
			r_used += 4 * 4;
		} break;
		case Variant::NODE_PATH:
			return decode_node_path(r_variant, buf, len, r_used);
		case Variant::_RID:
			r_variant = RID();
			break;
		case Variant::OBJECT:
			return decode_object(r_variant, type, buf, len, r_used, p_allow_objects, p_depth);
		case Variant::DICTIONARY:
			return decode_dictionary(r_variant, buf, len, r_used, p_allow_objects, p_depth);
		case Variant::ARRAY:
			return decode_array(r_variant, buf, len, r_used, p_allow_objects, p_depth);
		case Variant::POOL_BYTE_ARRAY:
		case Variant::POOL_INT_ARRAY:
		case Variant::POOL_REAL_ARRAY:
		case Variant::POOL_STRING_ARRAY:
		case Variant::POOL_VECTOR2_ARRAY:
		case Variant::POOL_VECTOR3_ARRAY:
		case Variant::POOL_COLOR_ARRAY:
			return decode_pool(r_variant, Variant::Type(type & ENCODE_MASK), buf, len, r_used);
		default:
			ERR_FAIL_V(ERR_BUG);
	}
	return OK;
}

} // namespace

// Decodes into a local value, so r_variant and r_len keep what they held if anything fails. Bytes
// after the value are not an error; r_len tells the caller where it ended. A null buffer of length
// 0 passes the first test and then fails for want of a header.
Error decode_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len, bool p_allow_objects) {
	ERR_FAIL_COND_V(!p_buffer && p_len > 0, ERR_INVALID_PARAMETER);
	Variant value;
	int64_t used = 0;
	Error err = decode_any(value, p_buffer, p_len, used, p_allow_objects, 0);
	if (err != OK) {
		return err;
	}
	r_variant = value;
	if (r_len) {
		*r_len = int(used);
	}
	return OK;
}
