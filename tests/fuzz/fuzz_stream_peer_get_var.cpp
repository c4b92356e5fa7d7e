// Feeds arbitrary bytes to the typed reads of StreamPeer through a
// StreamPeerBuffer: whole values, length-prefixed texts and fixed-size numbers
// in an order the input picks, with objects refused or allowed by its first
// byte. Whatever the prefixes claim, reads stay inside the bytes and nothing
// large is allocated on their word.
#include "core/io/stream_peer_buffer.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

// Objects that are not References belong to whoever decoded them.
static void free_plain_objects(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::OBJECT: {
			Object *obj = p_value.get_validated_object();
			if (obj && !p_value.is_ref()) {
				memdelete(obj);
			}
		} break;
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				free_plain_objects(a[i]);
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
				free_plain_objects(*k);
				free_plain_objects(d[*k]);
			}
		} break;
		default:
			break;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types();
	if (size < 2) {
		return 0;
	}
	bool allow_objects = data[0] & 1;
	bool big_endian = data[0] & 2;
	PoolVector<uint8_t> bytes;
	bytes.resize(int(size - 1));
	{
		PoolVector<uint8_t>::Write w = bytes.write();
		memcpy(w.ptr(), data + 1, size - 1);
	}
	Ref<StreamPeerBuffer> spb;
	spb.instance();
	spb->set_data_array(bytes);
	spb->set_big_endian(big_endian);

	// The low bits of each step's first byte pick the read.
	for (int steps = 0; spb->get_available_bytes() > 0 && steps < 64; steps++) {
		int before = spb->get_position();
		uint8_t pick = spb->get_u8();
		switch (pick % 6) {
			case 0:
			case 1: {
				Variant v = spb->get_var(allow_objects);
				if (allow_objects) {
					free_plain_objects(v);
				}
			} break;
			case 2:
				(void)spb->get_string();
				break;
			case 3:
				(void)spb->get_utf8_string();
				break;
			case 4:
				(void)spb->get_utf8_string(pick >> 3);
				break;
			case 5:
				(void)spb->get_64();
				(void)spb->get_double();
				break;
		}
		if (spb->get_position() < before || spb->get_position() > spb->get_size()) {
			__builtin_trap();
		}
	}
	return 0;
}
