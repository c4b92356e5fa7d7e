/*
 * Checks that a Variant packed into one flat byte buffer can be read back in place, without
 * unpacking the whole. packed builds the buffer, word reads single 32-bit fields from it, and walk
 * visits what the reading calls can reach. Nested arrays and dictionaries come back as view
 * objects that read from the same container. The tests go from the raw layout through lookup and
 * iteration to damaged buffers, and end with access by name through ClassDB.
 */
#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/packed_data_container.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

Array array(std::initializer_list<Variant> p_items) {
	Array a;
	for (const Variant &item : p_items) {
		a.push_back(item);
	}
	return a;
}

Ref<PackedDataContainer> packed(const Variant &p_value) {
	Ref<PackedDataContainer> pdc;
	pdc.instance();
	// EXPECT, because ASSERT needs a function returning void; after a failed pack the test goes on
	// with this container.
	EXPECT_EQ(pdc->pack(p_value), OK);
	return pdc;
}

uint32_t word(const PoolByteArray &p_data, uint32_t p_ofs) {
	// p_ofs counts bytes, and the caller must leave four bytes from there on.
	PoolByteArray::Read r = p_data.read();
	return decode_uint32(r.ptr() + p_ofs);
}

// Walks everything reachable through the public reading API.
template <class C>
int walk(C *p_container, int p_budget) {
	int visited = 0;
	int size = p_container->size();
	// Runs from -1 to size inclusive, so the positions just outside both ends are asked for too.
	// The budget ends the loop when a damaged buffer claims a huge count.
	for (int i = -1; i <= size && p_budget > 0; i++, p_budget--) {
		bool valid = false;
		Variant v = p_container->getvar(i, &valid);
		visited++;
		Ref<PackedDataContainerRef> view = v;
		// A container can hold itself, so the depth needs a bound: halving from 64 down to 1
		// allows at most seven levels.
		if (view.is_valid() && p_budget > 1) {
			visited += walk(view.ptr(), p_budget / 2);
		}
		(void)p_container->_iter_get(i);
	}
	// The iteration calls keep their position in the single slot of this array, so it must exist
	// before _iter_init.
	Array iter;
	iter.push_back(Variant());
	if (bool(p_container->_iter_init(iter))) {
		for (int n = 0; n < 64 && bool(p_container->_iter_next(iter)); n++) {
			(void)p_container->_iter_get(iter[0]);
		}
	}
	return visited;
}

} // namespace

TEST(PackedDataContainer, EqualStringsAreStoredOnce) {
	Ref<PackedDataContainer> pdc = packed(array({ "a", "a", "b" }));
	PoolByteArray data = pdc->_get_data();
	// The first word marks an array and the second is its count; the element offsets follow from
	// byte 8. Equal offsets mean shared storage.
	ASSERT_EQ(word(data, 0), 0xFFFFFFFEu);
	ASSERT_EQ(word(data, 4), 3u);
	EXPECT_EQ(word(data, 8), word(data, 12));
	EXPECT_NE(word(data, 8), word(data, 16));
	EXPECT_TRUE(variant_same(pdc->getvar(1), "a"));
	EXPECT_TRUE(variant_same(pdc->getvar(2), "b"));
}

// The buffer is what resource files store: its layout must not drift.
TEST(PackedDataContainer, ByteExactLayout) {
	Dictionary one;
	one["k"] = 1;
	char hash[16];
	// The buffer holds the hash with its low byte first, so the bytes are swapped before printing:
	// 0x11223344 becomes "44332211".
	snprintf(hash, sizeof(hash), "%08x", __builtin_bswap32(Variant("k").hash()));
	// Each group of eight digits is one word in buffer order. In the first case the header and
	// three offsets take 20 bytes, so "a" sits at 0x14; its type, length and padded text take 12
	// more, which puts 5 at 0x20.
	struct Case {
		Variant value;
		std::string bytes;
	} cases[] = {
		// Header, three element offsets, "a" stored once, then 5.
		{ array({ "a", 5, "a" }), "feffffff 03000000 14000000 20000000 14000000 04000000 01000000 61000000 02000000 05000000" },
		// Header, one entry (hash, key offset, value offset), the key, then its value.
		{ one, std::string("ffffffff 01000000 ") + hash + " 14000000 20000000 04000000 01000000 6b000000 02000000 01000000" },
		{ Array(), "feffffff 00000000" },
		{ int64_t(7), "02000000 07000000" },
		{ Ref<Reference>(memnew(Reference)), "00000000" },
	};
	for (const Case &c : cases) {
		PoolByteArray data = packed(c.value)->_get_data();
		std::string got;
		for (int i = 0; i < data.size(); i++) {
			char byte[4];
			snprintf(byte, sizeof(byte), i % 4 == 0 && i ? " %02x" : "%02x", data[i]);
			got += byte;
		}
		EXPECT_EQ(got, c.bytes) << variant_text(c.value);
	}
}

TEST(PackedDataContainer, NestedContainersAreViews) {
	Dictionary d;
	d[1] = "x";
	d["k"] = array({ 2, 3 });
	Ref<PackedDataContainer> pdc = packed(d);
	EXPECT_EQ(pdc->size(), 2);

	// The root table is sorted by key hash.
	PoolByteArray data = pdc->_get_data();
	ASSERT_EQ(word(data, 0), 0xFFFFFFFFu);
	// Entries start at byte 8 and take 12 bytes each, hash first, so the two hashes are at 8 and
	// 20.
	EXPECT_LE(word(data, 8), word(data, 20));

	bool valid = false;
	Ref<PackedDataContainerRef> k = pdc->getvar("k", &valid);
	ASSERT_TRUE(valid);
	ASSERT_TRUE(k.is_valid());
	EXPECT_FALSE(k->_is_dictionary());
	EXPECT_EQ(k->size(), 2);
	EXPECT_TRUE(variant_same(k->getvar(1), int64_t(3)));
	// On a dictionary the argument is a key, not a position, so 1 finds the entry stored under the
	// INT 1.
	EXPECT_TRUE(variant_same(pdc->getvar(1), "x"));

	// Keys compare with their type: the REAL 1.0 is not the INT 1.
	pdc->getvar(1.0, &valid);
	EXPECT_FALSE(valid);
	pdc->getvar("missing", &valid);
	EXPECT_FALSE(valid);

	// The view keeps its container alive.
	pdc = Ref<PackedDataContainer>();
	EXPECT_TRUE(variant_same(k->getvar(0), int64_t(2)));
}

TEST(PackedDataContainer, ArrayIndexing) {
	Ref<PackedDataContainer> pdc = packed(array({ 10, 20 }));
	// A REAL index loses its fraction, so 1.5 reads element 1. 1e300 and NaN match no element, and
	// the string "0" is not converted to a number.
	struct Case {
		Variant key;
		bool valid;
		Variant value;
	} cases[] = {
		{ 0, true, int64_t(10) },
		{ 1, true, int64_t(20) },
		{ 1.5, true, int64_t(20) },
		{ 2, false, Variant() },
		{ -1, false, Variant() },
		{ 1e300, false, Variant() },
		{ double(NAN), false, Variant() },
		{ "0", false, Variant() },
	};
	for (const Case &c : cases) {
		// Starts as the opposite of the expected result, so a call that leaves the flag untouched
		// fails.
		bool valid = !c.valid;
		Variant v = pdc->getvar(c.key, &valid);
		EXPECT_EQ(valid, c.valid) << variant_text(c.key);
		EXPECT_TRUE(variant_same(v, c.value)) << variant_text(c.key);
	}
}

TEST(PackedDataContainer, PlainValuesAndObjects) {
	Ref<Reference> obj;
	obj.instance();
	Ref<PackedDataContainer> pdc = packed(array({ Color(1, 0.5f, 0, 1), Variant(obj), RID(), NodePath("a:b") }));
	EXPECT_TRUE(variant_same(pdc->getvar(0), Color(1, 0.5f, 0, 1)));
	bool valid = false;
	// The object was stored as nil. Only the valid flag tells such an element from a missing one.
	EXPECT_EQ(pdc->getvar(1, &valid).get_type(), Variant::NIL);
	EXPECT_TRUE(valid);
	EXPECT_EQ(pdc->getvar(2).get_type(), Variant::NIL);
	EXPECT_TRUE(variant_same(pdc->getvar(3), NodePath("a:b")));

	Ref<PackedDataContainer> plain = packed(int64_t(7));
	// -1 means the root is neither array nor dictionary, whereas an empty array gives 0.
	EXPECT_EQ(plain->size(), -1);
	plain->getvar(0, &valid);
	EXPECT_FALSE(valid);
}

TEST(PackedDataContainer, IteratesDictionaryKeysInHashOrder) {
	Dictionary d;
	for (int i = 0; i < 20; i++) {
		d["key" + itos(i)] = i;
	}
	Ref<PackedDataContainer> pdc = packed(d);
	Array iter;
	iter.push_back(Variant());
	ASSERT_TRUE(bool(pdc->_iter_init(iter)));
	std::vector<uint32_t> hashes;
	int seen = 0;
	// _iter_init already stands on the first key, so that key is read before the first step.
	do {
		Variant key = pdc->_iter_get(iter[0]);
		ASSERT_EQ(key.get_type(), Variant::STRING);
		hashes.push_back(key.hash());
		EXPECT_TRUE(variant_same(pdc->getvar(key), d[key]));
		seen++;
	} while (bool(pdc->_iter_next(iter)));
	EXPECT_EQ(seen, 20);
	for (size_t i = 1; i < hashes.size(); i++) {
		EXPECT_LE(hashes[i - 1], hashes[i]);
	}
	EXPECT_FALSE(bool(pdc->_iter_next(iter))); // past the end stays past the end
	EXPECT_EQ(pdc->_iter_get(99).get_type(), Variant::NIL);
}

TEST(PackedDataContainer, EmptyAndCyclicContainers) {
	Ref<PackedDataContainer> empty;
	empty.instance();
	EXPECT_EQ(empty->size(), -1);
	bool valid = true;
	empty->getvar(0, &valid);
	EXPECT_FALSE(valid);
	Array iter;
	iter.push_back(Variant());
	EXPECT_FALSE(bool(empty->_iter_init(iter)));

	Ref<PackedDataContainer> none = packed(Array());
	EXPECT_EQ(none->size(), 0);
	EXPECT_FALSE(bool(none->_iter_init(iter)));

	Array cycle;
	cycle.push_back(cycle);
	Ref<PackedDataContainer> pdc = packed(array({ 1 }));
	ErrorCapture cap;
	EXPECT_EQ(pdc->pack(cycle), ERR_INVALID_DATA);
	EXPECT_EQ(pdc->size(), 1); // the old buffer is kept
	// The array holds a reference to itself and would never be freed without this.
	cycle.clear();
}

TEST(PackedDataContainer, HostileBuffersNeverReadOutside) {
	Dictionary d;
	d["list"] = array({ 1, "two", array({ 3.0 }) });
	d[Vector2(1, 2)] = Dictionary();
	PoolByteArray good = packed(d)->_get_data();

	std::vector<PoolByteArray> buffers;
	// Every truncation and a run of single-byte corruptions of a valid buffer.
	for (int cut = 0; cut < good.size(); cut++) {
		PoolByteArray prefix;
		prefix.resize(cut);
		for (int i = 0; i < cut; i++) {
			prefix.set(i, good[i]);
		}
		buffers.push_back(prefix);
	}
	for (int i = 0; i < good.size(); i++) {
		for (uint8_t b : { uint8_t(0x00), uint8_t(0xFF), uint8_t(0x7F), uint8_t(0x10) }) {
			// Writing to this copy leaves good unchanged, so each buffer differs from it in at
			// most one byte.
			PoolByteArray bad = good;
			bad.set(i, b);
			buffers.push_back(bad);
		}
	}
	// Hand-made: huge counts, offsets past the end, a container that contains itself.
	const uint32_t words[][5] = {
		{ 0xFFFFFFFE, 0x7FFFFFFF, 8, 0, 0 },
		{ 0xFFFFFFFF, 0x7FFFFFFF, 0, 0, 0 },
		{ 0xFFFFFFFE, 1, 0xFFFFFFF0, 0, 0 },
		{ 0xFFFFFFFE, 1, 0, 0, 0 },
		{ 0xFFFFFFFE, 2, 8, 12, 0 },
	};
	// In the fourth row the only element has offset 0, which is the array's own header; in the
	// fifth, the offsets 8 and 12 point into the offset table itself.
	for (const auto &w : words) {
		PoolByteArray bad;
		bad.resize(20);
		PoolByteArray::Write wr = bad.write();
		for (int i = 0; i < 5; i++) {
			encode_uint32(w[i], wr.ptr() + 4 * i);
		}
		// Ends the write access before the array is copied into the list.
		wr.release();
		buffers.push_back(bad);
	}
	// Under the address sanitizer a read outside a buffer aborts the run.
	ErrorCapture cap;
	for (const PoolByteArray &data : buffers) {
		Ref<PackedDataContainer> pdc;
		pdc.instance();
		// Puts the bytes in directly, without pack. The count from walk is not compared, since
		// damaged data has no expected contents; what matters is that the walk returns.
		pdc->_set_data(data);
		walk(pdc.ptr(), 64);
	}
}

TEST(PackedDataContainer, ScriptVisibleThroughTheRegistry) {
	Dictionary d;
	d["k"] = array({ 5, 6 });
	Ref<PackedDataContainer> source = packed(d);

	// A resource loader sets the buffer through the "__data__" property.
	Object *obj = ClassDB::instance("PackedDataContainer");
	ASSERT_TRUE(obj);
	// The instance comes back as a raw pointer; the reference takes ownership and frees it with
	// the last holder.
	Ref<PackedDataContainer> loaded = REF(Object::cast_to<Reference>(obj));
	bool valid = false;
	loaded->set("__data__", source->_get_data(), &valid);
	ASSERT_TRUE(valid);
	Variant handle = loaded;
	EXPECT_EQ(int(handle.call("size")), 1);

	// Keyed access from a script reaches getvar, on the container and on its views.
	Variant view = handle.get("k", &valid);
	ASSERT_TRUE(valid);
	EXPECT_EQ(int(view.call("size")), 2);
	EXPECT_FALSE(bool(view.call("_is_dictionary")));
	EXPECT_TRUE(variant_same(view.get(1, &valid), int64_t(6)));
	EXPECT_TRUE(valid);
	// With two elements, index 2 is the first one past the end.
	view.get(2, &valid);
	EXPECT_FALSE(valid);
}
