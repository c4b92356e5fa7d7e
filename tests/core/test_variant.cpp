#include "core/class_db.h"
#include "core/object.h"
#include "core/os/memory.h"
#include "core/os/thread.h"
#include "core/reference.h"
#include "core/variant.h"
#include "tests/test_utils.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::string str(const Variant &v) {
	return String(v).utf8().get_data();
}

} // namespace

TEST(Variant, TypeNamesMatchTheirNumbers) {
	const char *names[] = { "Nil", "bool", "int", "float", "String", "Vector2", "Rect2", "Vector3", "Transform2D",
		"Plane", "Quat", "AABB", "Basis", "Transform", "Color", "NodePath", "RID", "Object", "Dictionary", "Array",
		"PoolByteArray", "PoolIntArray", "PoolRealArray", "PoolStringArray", "PoolVector2Array", "PoolVector3Array",
		"PoolColorArray" };
	static_assert(Variant::VARIANT_MAX == 27);
	for (int i = 0; i < Variant::VARIANT_MAX; i++) {
		EXPECT_EQ(Variant::get_type_name(Variant::Type(i)), names[i]) << i;
	}
	EXPECT_EQ(Variant::get_type_name(Variant::Type(27)), "");
	EXPECT_EQ(int(Variant::POOL_BYTE_ARRAY), 20);
	EXPECT_EQ(int(Variant::OBJECT), 17);
}

TEST(Variant, PrintedForms) {
	Dictionary d;
	d["b"] = 1;
	d["a"] = 2;
	Array nested;
	nested.push_back("x");
	nested.push_back(Array());
	PoolIntArray ints;
	ints.push_back(1);
	ints.push_back(-2);
	PoolVector2Array v2s;
	v2s.push_back(Vector2(1, 2));
	PoolRealArray reals;
	reals.push_back(0.1f);
	reals.push_back(-2);
	PoolStringArray strings;
	strings.push_back("a b");
	strings.push_back("");
	PoolVector3Array v3s;
	v3s.push_back(Vector3(1, 2, 3));
	// Keys sort by their printed text, whatever their type.
	Dictionary mixed;
	mixed[10] = "ten";
	mixed[9] = 2.5;
	mixed[Vector2(1, 2)] = Dictionary();
	mixed["x"] = nested;
	Array outer;
	outer.push_back(mixed);
	outer.push_back(Variant());
	Ref<Reference> ref;
	ref.instance();
	const std::string ref_text = "[Reference:" + std::to_string(ref->get_instance_id()) + "]";
	struct Case {
		Variant value;
		const char *printed;
	} cases[] = {
		{ Variant(), "Null" },
		{ true, "True" },
		{ int64_t(-42), "-42" },
		{ 1.0, "1" },
		{ 0.1, "0.1" },
		{ 1e-7, "0" },
		{ Vector2(1, 2), "(1, 2)" },
		{ Vector2(0.1f, 0), "(0.1, 0)" },
		{ Color(1, 0.5, 0, 1), "1,0.5,0,1" },
		{ Transform(), "1, 0, 0, 0, 1, 0, 0, 0, 1 - 0, 0, 0" },
		{ Transform2D(), "((1, 0), (0, 1), (0, 0))" },
		{ Plane(Vector3(0, 1, 0), 2), "0, 1, 0, 2" },
		{ PoolByteArray(), "[PoolByteArray]" },
		{ PoolColorArray(), "[PoolColorArray]" },
		{ ints, "[1, -2]" },
		{ v2s, "[(1, 2)]" },
		{ d, "{a:2, b:1}" },
		{ nested, "[x, []]" },
		{ RID(), "[RID]" },
		{ NodePath("/root/a:b"), "/root/a:b" },
		{ (Object *)nullptr, "[Object:null]" },
		{ Variant(ref), ref_text.c_str() },
		{ -0.0, "-0" },
		{ 3.14159265, "3.141593" },
		{ 123456789.125, "123456789.125" },
		{ Rect2(1, 2.5, 3, 4), "(1, 2.5, 3, 4)" },
		{ Vector3(1, -2.5, 3), "(1, -2.5, 3)" },
		{ Quat(), "(0, 0, 0, 1)" },
		{ ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "1, 2, 3 - 4, 5, 6" },
		{ Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), "((1, 2, 3), (4, 5, 6), (7, 8, 9))" },
		{ Transform(Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), Vector3(10, 11, 12)), "1, 2, 3, 4, 5, 6, 7, 8, 9 - 10, 11, 12" },
		{ Transform2D(1, 2, 3, 4, 5, 6), "((1, 2), (3, 4), (5, 6))" },
		{ Color(0.1f, 0.2f, 0.3f, 0.4f), "0.1,0.2,0.3,0.4" },
		{ reals, "[0.1, -2]" },
		{ strings, "[a b, ]" },
		{ v3s, "[(1, 2, 3)]" },
		{ outer, "[{(1, 2):{}, 10:ten, 9:2.5, x:[x, []]}, Null]" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(str(c.value), c.printed) << c.printed;
	}
}

TEST(Variant, ConversionsNeverFail) {
	EXPECT_EQ(int(Variant("  12abc")), 12);
	EXPECT_EQ(int64_t(Variant("x")), 0);
	EXPECT_DOUBLE_EQ(double(Variant("1e3")), 1000.0);
	EXPECT_EQ(int(Variant(-7.9)), -7);
	EXPECT_EQ(int64_t(Variant(1e300)), INT64_MIN); // out of range: defined, not undefined behaviour
	EXPECT_EQ(int64_t(Variant(NAN)), INT64_MIN);
	EXPECT_EQ(Vector2(Variant(Vector3(1, 2, 3))), Vector2(1, 2));
	EXPECT_FALSE(Variant::can_convert(Variant::VECTOR3, Variant::VECTOR2));
	EXPECT_EQ(Vector3(Variant(Vector2(1, 2))), Vector3(1, 2, 0));
	EXPECT_EQ(Rect2(Variant(Vector2(1, 2))), Rect2());
	EXPECT_EQ(Color(Variant(int64_t(0xff000080))), Color(1, 0, 0, 128 / 255.0f));
	EXPECT_EQ(String(Variant(NodePath("a/b"))), "a/b");
	EXPECT_EQ(StringName(Variant(NodePath("single"))), StringName("single"));

	Array arr;
	arr.push_back(1);
	arr.push_back(2.5);
	PoolRealArray reals = Variant(arr);
	ASSERT_EQ(reals.size(), 2);
	EXPECT_FLOAT_EQ(reals[1], 2.5f);
	Array back = Variant(reals);
	EXPECT_EQ(back[1].get_type(), Variant::REAL);
	EXPECT_EQ(Array(Variant(7)).size(), 0);
}

TEST(Variant, ConvertibilityTables) {
	struct Case {
		Variant::Type from, to;
		bool loose, strict;
	} cases[] = {
		{ Variant::INT, Variant::INT, true, true },
		{ Variant::INT, Variant::NIL, true, true },
		{ Variant::NIL, Variant::OBJECT, true, true },
		{ Variant::NIL, Variant::INT, false, false },
		{ Variant::STRING, Variant::INT, true, false },
		{ Variant::REAL, Variant::BOOL, true, true },
		{ Variant::OBJECT, Variant::STRING, false, false },
		{ Variant::VECTOR2, Variant::STRING, true, false },
		{ Variant::NODE_PATH, Variant::STRING, true, true },
		{ Variant::INT, Variant::COLOR, true, true },
		{ Variant::POOL_INT_ARRAY, Variant::ARRAY, true, true },
		{ Variant::ARRAY, Variant::POOL_COLOR_ARRAY, true, true },
		{ Variant::POOL_INT_ARRAY, Variant::POOL_REAL_ARRAY, false, false },
		{ Variant::OBJECT, Variant::_RID, true, true },
		{ Variant::VECTOR3, Variant::BASIS, true, true },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Variant::can_convert(c.from, c.to), c.loose) << c.from << "->" << c.to;
		EXPECT_EQ(Variant::can_convert_strict(c.from, c.to), c.strict) << c.from << "->" << c.to;
	}
}

TEST(Variant, HashesAndKeyEquality) {
	EXPECT_EQ(Variant(0.0).hash(), 720197712u);
	EXPECT_EQ(Variant(-0.0).hash(), 720197712u);
	EXPECT_EQ(Variant(NAN).hash(), 891729828u);
	EXPECT_EQ(Variant(RID()).hash(), 177573u);
	EXPECT_EQ(Variant(PoolByteArray()).hash(), 177573u);
	EXPECT_EQ(Variant(PoolRealArray()).hash(), 720197712u);
	EXPECT_EQ(Variant(PoolStringArray()).hash(), 5831u);
	EXPECT_EQ(Variant(Array()).hash(), 177573u);
	EXPECT_EQ(Variant(Dictionary()).hash(), 177591u);
	EXPECT_EQ(Variant(String("a")).hash(), 5381u * 33 + 'a');

	Dictionary d;
	d[Variant(NAN)] = 1;
	d[Variant(NAN)] = 2;
	EXPECT_EQ(d.size(), 1);
	EXPECT_EQ(int(d[Variant(NAN)]), 2);
	d[1] = "int";
	d[1.0] = "real"; // different types: different keys
	EXPECT_EQ(d.size(), 3);
}

// Keys that hash_compare finds equal must meet in the index: the keyed hash looks
// at exactly what the comparison looks at.
TEST(Variant, KeyedHashAgreesWithKeyEquality) {
	auto pool_real = [](std::initializer_list<real_t> p_values) {
		PoolRealArray p;
		for (real_t v : p_values) {
			p.push_back(v);
		}
		return p;
	};
	Array nan_array;
	nan_array.push_back(NAN);
	nan_array.push_back(-0.0);
	Array nan_array_too;
	nan_array_too.push_back(-double(NAN));
	nan_array_too.push_back(0.0);
	Dictionary shared;
	Object *obj = memnew(Object);
	struct Case {
		Variant a, b;
	} equal[] = {
		{ 0.0, -0.0 },
		{ NAN, -double(NAN) },
		{ String("key"), String("k") + String("ey") },
		{ Vector2(0, NAN), Vector2(-0.0f, -NAN) },
		{ Transform2D(0, Vector2(-0.0f, 1)), Transform2D(0, Vector2(0, 1)) },
		{ nan_array, nan_array_too },
		{ pool_real({ 0.0f, NAN }), pool_real({ -0.0f, NAN }) },
		{ NodePath("/a/b:c"), NodePath("/a//b:c") },
		{ shared, Variant(shared) },
		{ obj, obj },
		{ Variant(), Variant() },
	};
	for (const Case &c : equal) {
		ASSERT_TRUE(c.a.hash_compare(c.b)) << str(c.a);
		EXPECT_EQ(c.a.keyed_hash(), c.b.keyed_hash()) << str(c.a);
		Dictionary d;
		d[c.a] = 1;
		EXPECT_TRUE(d.has(c.b)) << str(c.a);
	}
	memdelete(obj);

	// Keys built to share their fixed hash spread over the index like any others.
	std::vector<bool> seen(4096, false);
	int reached = 0;
	Dictionary d;
	for (int64_t i = 1; i <= 4096; i++) {
		Variant k = int64_t(uint64_t(i) << 32);
		ASSERT_EQ(k.hash(), 0u); // the fixed hash is the low 32 bits
		uint32_t slot = k.keyed_hash() & 4095;
		reached += seen[slot] ? 0 : 1;
		seen[slot] = true;
		d[k] = i;
	}
	EXPECT_GT(reached, 2000);
	ASSERT_EQ(d.size(), 4096);
	for (int64_t i = 1; i <= 4096; i++) {
		ASSERT_EQ(int64_t(d[int64_t(uint64_t(i) << 32)]), i);
	}
}

TEST(Variant, Truthiness) {
	struct Case {
		Variant value;
		bool truthy;
	} cases[] = {
		{ Variant(), false },
		{ 0, false },
		{ 0.0, false },
		{ "", false },
		{ "0", true },
		{ Transform2D(), false },
		{ Basis(), false },
		{ Transform(), false },
		{ Color(0, 0, 0, 1), false },
		{ Color(0, 0, 0, 0), true },
		{ Quat(), false },
		{ Vector2(), false },
		{ Vector2(0, 1), true },
		{ Array(), false },
		{ NodePath(), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.value.booleanize(), c.truthy) << str(c.value);
	}
	EXPECT_TRUE(Variant().is_one());
	EXPECT_TRUE(Variant(Color(1, 1, 1, 1)).is_one());
	EXPECT_FALSE(Variant(Color(1, 1, 1, 0)).is_one());
}

TEST(Variant, ContainersAliasAndDuplicate) {
	Array a;
	a.push_back(1);
	Array inner;
	inner.push_back(2);
	a.push_back(inner);
	Variant va = a;
	Array alias = va;
	alias.push_back(3);
	EXPECT_EQ(a.size(), 3);

	Array shallow = a.duplicate(false);
	shallow.push_back(4);
	EXPECT_EQ(a.size(), 3);
	Array(shallow[1]).push_back(5); // nested array still shared
	EXPECT_EQ(inner.size(), 2);
	Array deep = a.duplicate(true);
	Array(deep[1]).push_back(6);
	EXPECT_EQ(inner.size(), 2);

	Dictionary d;
	d["k"] = 1;
	Dictionary dalias = Variant(d);
	dalias["j"] = 2;
	EXPECT_EQ(d.size(), 2);
	EXPECT_FALSE(Variant(Dictionary()) == Variant(Dictionary()));
	EXPECT_TRUE(Variant(d) == Variant(dalias));
}

// A value made from a container about to go takes its block: the same block,
// counted once (the sanitizer build sees a count left over or one too few).
TEST(Variant, TakesTheBlockOfAContainerAboutToGo) {
	Array a;
	a.push_back(1);
	const void *block = a.id();
	Variant va(std::move(a));
	Array alias = va;
	EXPECT_EQ(alias.id(), block);
	alias.push_back(2);
	EXPECT_EQ(Array(va).size(), 2);

	Dictionary d;
	d["k"] = 1;
	const void *dblock = d.id();
	Variant vd(std::move(d));
	Dictionary dalias = vd;
	EXPECT_EQ(dalias.id(), dblock);
	dalias["j"] = 2;
	EXPECT_EQ(Dictionary(vd).size(), 2);

	// A returned local goes the same way.
	auto make = []() -> Variant {
		Array local;
		local.push_back(3);
		return local;
	};
	Variant made = make();
	ASSERT_EQ(made.get_type(), Variant::ARRAY);
	EXPECT_EQ(str(made), "[3]");
	Variant held[2] = { Variant(Array()), Variant(Dictionary()) };
	EXPECT_EQ(Array(held[0]).size(), 0);
	EXPECT_EQ(Dictionary(held[1]).size(), 0);
}

TEST(Variant, DictionaryKeepsInsertionOrder) {
	Dictionary d;
	d["z"] = 1;
	d["a"] = 2;
	d["m"] = 3;
	d["a"] = 4; // reassigning keeps the position
	d.erase("z");
	Array keys = d.keys();
	ASSERT_EQ(keys.size(), 2);
	EXPECT_EQ(String(keys[0]), "a");
	EXPECT_EQ(String(keys[1]), "m");
	EXPECT_EQ(String(*d.next(nullptr)), "a");
	EXPECT_EQ(String(*d.next(d.next(nullptr))), "m");
	EXPECT_EQ(d.next(&keys[1]), nullptr);
}

TEST(Variant, SelfContainingContainersStopAtTheDepthLimit) {
	Array a;
	a.push_back(1);
	a.push_back(a); // a holds itself
	Dictionary d;
	d["self"] = d;
	ErrorCapture cap;
	String printed = Variant(a);
	EXPECT_TRUE(printed.begins_with("[1, [1, [1"));
	EXPECT_TRUE(cap.has("Max recursion reached"));
	cap.clear();
	(void)Variant(a).hash();
	EXPECT_TRUE(cap.has("Max recursion reached"));
	cap.clear();
	Array b = a.duplicate(true);
	EXPECT_TRUE(cap.has("Max recursion reached"));
	cap.clear();
	String dp = Variant(d);
	EXPECT_TRUE(dp.begins_with("{self:{self:"));
	EXPECT_TRUE(cap.has("Max recursion reached"));
	// Break the cycles so the blocks can be freed.
	a.clear();
	b.clear();
	d.clear();
}

TEST(Variant, OrderIsLexicographic) {
	auto less = [](const Variant &a, const Variant &b) {
		bool valid;
		bool r = Variant::less_same_type(a, b, valid);
		EXPECT_TRUE(valid);
		return r;
	};
	Array one, two, one_two, two_one;
	one.push_back(1);
	two.push_back(2);
	one_two.push_back(1);
	one_two.push_back(2);
	two_one.push_back(2);
	two_one.push_back(1);
	EXPECT_TRUE(less(one, two));
	EXPECT_FALSE(less(two, one));
	EXPECT_TRUE(less(one, one_two)); // proper prefix
	EXPECT_TRUE(less(one_two, two_one));
	EXPECT_FALSE(less(two_one, one_two));

	PoolIntArray p12, p21;
	p12.push_back(1);
	p12.push_back(2);
	p21.push_back(2);
	p21.push_back(1);
	EXPECT_TRUE(less(p12, p21));
	EXPECT_FALSE(less(p21, p12));
	bool valid = true;
	Variant::less_same_type(Rect2(), Rect2(), valid);
	EXPECT_FALSE(valid);
}

TEST(Variant, FreedObjectIsSeenAsNull) {
	Object *obj = memnew(Object);
	Variant v = obj;
	ObjectID id = obj->get_instance_id();
	EXPECT_NE(id, 0);
	EXPECT_EQ(v.get_validated_object(), obj);
	EXPECT_TRUE(str(v).find("[Object:") == 0);
	memdelete(obj);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_EQ(v.get_validated_object(), nullptr);
	EXPECT_TRUE(v.is_invalid_object());
	EXPECT_EQ(str(v), "[Object:null]");
	EXPECT_FALSE(v.booleanize());
	EXPECT_EQ((Object *)v, nullptr);
	EXPECT_TRUE(v == Variant((Object *)nullptr));
}

namespace {
struct Counted : public Reference {
	static int destroyed;
	~Counted() override { destroyed++; }
};
int Counted::destroyed = 0;
} // namespace

TEST(Variant, ReferencesAreFreedExactlyOnce) {
	Counted::destroyed = 0;
	{
		Ref<Counted> r = memnew(Counted);
		EXPECT_EQ(r->reference_get_count(), 1);
		Variant v = r;
		EXPECT_TRUE(v.is_ref());
		EXPECT_EQ(r->reference_get_count(), 2);
		Variant copy = v;
		Array holder;
		holder.push_back(copy);
		EXPECT_EQ(r->reference_get_count(), 4);
		r.unref();
		v = Variant();
		copy = Variant();
		EXPECT_EQ(Counted::destroyed, 0);
		holder.clear();
		EXPECT_EQ(Counted::destroyed, 1);
	}
	EXPECT_EQ(Counted::destroyed, 1);
}

namespace {
struct VarItem : public Reference {
	ZCLASS(VarItem, Reference);

public:
	static int destroyed;
	static bool counted_while_dying;
	~VarItem() override {
		destroyed++;
		// A dying object cannot be counted: the value holds it as a plain pointer.
		Variant self = static_cast<Object *>(this);
		counted_while_dying = self.is_ref();
	}
};
int VarItem::destroyed = 0;
bool VarItem::counted_while_dying = false;

// A native class whose bound methods hand out Reference pointers.
class VarItemSource : public Object {
	ZCLASS(VarItemSource, Object);

public:
	Ref<VarItem> kept;
	VarItem *make_item() { return memnew(VarItem); }
	VarItem *get_kept() { return kept.ptr(); }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("make_item"), &VarItemSource::make_item);
		ClassDB::bind_method(D_METHOD("get_kept"), &VarItemSource::get_kept);
	}
};
} // namespace

// A Reference that arrives as a plain pointer is counted like one that comes in a Ref.
TEST(Variant, PlainPointerToAReferenceIsCounted) {
	ClassDB::register_class<VarItem>();
	ClassDB::register_class<VarItemSource>();
	VarItem::destroyed = 0;

	// A fresh object: the value adopts the count it was born with and frees it.
	{
		VarItem *fresh = memnew(VarItem);
		Variant v = static_cast<Object *>(fresh);
		EXPECT_TRUE(v.is_ref());
		EXPECT_EQ(fresh->reference_get_count(), 1);
		Variant copy = v;
		EXPECT_EQ(fresh->reference_get_count(), 2);
		v = Variant();
		EXPECT_EQ(VarItem::destroyed, 0);
	}
	EXPECT_EQ(VarItem::destroyed, 1);
	EXPECT_FALSE(VarItem::counted_while_dying);

	// Held elsewhere: the value keeps it alive after the other holder lets go.
	{
		Ref<VarItem> r = memnew(VarItem);
		VarItem *raw = r.ptr();
		Variant v = static_cast<const Object *>(raw);
		EXPECT_EQ(raw->reference_get_count(), 2);
		r.unref();
		EXPECT_EQ(VarItem::destroyed, 1);
		EXPECT_EQ(v.get_validated_object(), raw);
	}
	EXPECT_EQ(VarItem::destroyed, 2);

	// Through a bound native method returning a pointer.
	VarItemSource *source = memnew(VarItemSource);
	{
		Variant::CallError ce;
		Variant made = source->call("make_item", nullptr, 0, ce);
		ASSERT_EQ(ce.error, Variant::CallError::CALL_OK);
		EXPECT_TRUE(made.is_ref());
		Ref<VarItem> taken = made;
		EXPECT_EQ(taken->reference_get_count(), 2);
	}
	EXPECT_EQ(VarItem::destroyed, 3);
	source->kept = Ref<VarItem>(memnew(VarItem));
	{
		Variant::CallError ce;
		Variant got = source->call("get_kept", nullptr, 0, ce);
		EXPECT_EQ(source->kept->reference_get_count(), 2);
		source->kept.unref();
		EXPECT_EQ(VarItem::destroyed, 3); // the value still holds it
		EXPECT_TRUE(got.is_ref());
	}
	EXPECT_EQ(VarItem::destroyed, 4);
	memdelete(source);

	// A plain Object is still held without a count.
	Object *plain = memnew(Object);
	Variant pv = plain;
	EXPECT_FALSE(pv.is_ref());
	memdelete(plain);
	EXPECT_EQ(pv.get_validated_object(), nullptr);
}

// The large math values live in blocks from a per-thread cache; once it holds
// blocks, copying and dropping such values never reaches the allocator. Plain
// values never do.
TEST(Variant, CopiesOfPlainAndBoxedValuesAllocateNothing) {
	const Variant values[] = {
		Variant(),
		true,
		int64_t(1) << 40,
		2.5,
		Vector2(1, 2),
		Rect2(1, 2, 3, 4),
		Vector3(1, 2, 3),
		Plane(1, 0, 0, 2),
		Quat(0, 0, 0, 1),
		Color(1, 0, 0, 1),
		RID(),
		Transform2D(0.5, Vector2(3, 4)),
		::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)),
		Basis(Vector3(0, 1, 0), 0.5),
		Transform(Basis(Vector3(0, 1, 0), 0.5), Vector3(7, 8, 9)),
	};
	for (const Variant &v : values) {
		{
			Variant warm[2] = { v, v }; // the first copies may fill the cache
		}
		const uint64_t before = Memory::get_alloc_count();
		{
			Variant copy = v;
			Variant assigned;
			assigned = v;
			assigned = copy; // same type: the block is reused
			Variant moved = std::move(copy);
			EXPECT_TRUE(moved == v) << str(v);
			EXPECT_TRUE(assigned == v) << str(v);
		}
		EXPECT_EQ(Memory::get_alloc_count(), before) << Variant::get_type_name(v.get_type()).utf8().get_data();
	}
}

// Blocks made on one thread may be released on another, and each thread's cache
// is emptied when it ends (the leak checker sees any block left behind).
TEST(Variant, BoxedValuesCrossThreads) {
	struct Shared {
		std::vector<Variant> made;
		std::vector<Variant> to_drop;
	} shared;
	for (int i = 0; i < 300; i++) {
		shared.to_drop.push_back(Transform(Basis(), Vector3(float(i), 0, 0)));
	}
	Thread *t = Thread::create(
			[](void *p_ud) {
				Shared *sh = static_cast<Shared *>(p_ud);
				sh->to_drop.clear(); // main-thread blocks join this thread's cache, the rest are freed
				for (int i = 0; i < 300; i++) {
					sh->made.push_back(Transform2D(float(i), Vector2(1, 2)));
				}
			},
			&shared);
	ASSERT_NE(t, nullptr);
	Thread::wait_to_finish(t);
	memdelete(t);
	ASSERT_EQ(shared.made.size(), 300u);
	EXPECT_EQ(Transform2D(shared.made[7]), Transform2D(7, Vector2(1, 2)));
	shared.made.clear(); // made there, released here
}

TEST(PoolVector, CopyOnWriteAndLocking) {
	PoolIntArray a;
	a.push_back(1);
	a.push_back(2);
	PoolIntArray b = a;
	EXPECT_EQ(a.id(), b.id());
	{
		PoolIntArray::Write w = b.write();
		w[0] = 10;
	}
	EXPECT_NE(a.id(), b.id());
	EXPECT_EQ(a[0], 1);
	EXPECT_EQ(b[0], 10);
	{
		PoolIntArray::Read r = a.read();
		ErrorCapture cap;
		EXPECT_EQ(a.resize(5), ERR_LOCKED);
		EXPECT_EQ(a.size(), 2);
	}
	EXPECT_EQ(a.resize(5), OK);
	EXPECT_EQ(a.subarray(0, 1).size(), 2);
	EXPECT_EQ(a.subarray(-2, -1).size(), 2);
}
