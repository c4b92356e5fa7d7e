// Feeds arbitrary bytes to what a script reads from a file it did not write:
// the File object's typed reads (stored values, Pascal strings, CSV and text
// lines, buffers) over a plain or block-compressed file, in an order the input
// picks, and the base64 decoders of Marshalls over the same bytes as text.
// Whatever the lengths inside claim, nothing large is allocated on their word.
#include "core/bind/core_bind_file.h"
#include "core/bind/core_bind_marshalls.h"
#include "core/os/memory.h"
#include "tests/fuzz/fuzz_memory_files.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <string>

namespace {

// Objects that are not References belong to whoever decoded them.
void free_plain_objects(const Variant &p_value) {
	if (p_value.get_type() == Variant::OBJECT) {
		Object *obj = p_value.get_validated_object();
		if (obj && !p_value.is_ref()) {
			memdelete(obj);
		}
	} else if (p_value.get_type() == Variant::ARRAY) {
		const Array a = p_value;
		for (int i = 0; i < a.size(); i++) {
			free_plain_objects(a[i]);
		}
	} else if (p_value.get_type() == Variant::DICTIONARY) {
		const Dictionary d = p_value;
		for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
			free_plain_objects(*k);
			free_plain_objects(d[*k]);
		}
	}
}

// No read may allocate much more than the input itself holds.
void check_peak(uint64_t p_before, size_t p_size) {
	if (Memory::get_mem_max_usage() > p_before + 64 * p_size + (8u << 20)) {
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types();
	fuzz_support::use_memory_files();
	if (size < 2) {
		return 0;
	}
	const uint8_t flags = data[0];
	const std::string content(reinterpret_cast<const char *>(data + 1), size - 1);
	auto &files = fuzz_support::FileAccessMemory::files();
	files["/fuzz/in"] = content;
	const uint64_t peak_before = Memory::get_mem_max_usage();

	Ref<_File> f;
	f.instance();
	f->set_endian_swap(flags & 1);
	const bool allow_objects = flags & 2;
	Error err = (flags & 4) ? f->open_compressed("/fuzz/in", _File::READ, _File::CompressionMode((flags >> 3) & 3)) : f->open("/fuzz/in", _File::READ);
	if (err == OK) {
		for (int steps = 0; steps < 64 && !f->eof_reached(); steps++) {
			switch (f->get_8() % 7) {
				case 0:
				case 1: {
					Variant v = f->get_var(allow_objects);
					free_plain_objects(v);
				} break;
				case 2:
					(void)f->get_pascal_string();
					break;
				case 3:
					(void)f->get_csv_line();
					break;
				case 4:
					(void)f->get_line();
					break;
				case 5:
					(void)f->get_buffer(int(f->get_32() & 0x7FFFFFFF));
					break;
				case 6:
					(void)f->get_64();
					(void)f->get_double();
					break;
			}
			if (f->get_position() > f->get_len()) {
				abort();
			}
		}
		check_peak(peak_before, size);
		(void)f->get_as_text();
		f->close();
	}

	// The same bytes as base64 text.
	Ref<_Marshalls> m;
	m.instance();
	String text;
	text.parse_utf8(content.c_str(), int(content.size()));
	PoolByteArray raw = m->base64_to_raw(text);
	if (raw.size() > text.length()) {
		abort(); // decoding never grows the data
	}
	(void)m->base64_to_utf8(text);
	free_plain_objects(m->base64_to_variant(text, allow_objects));
	check_peak(peak_before, size);
	files.erase("/fuzz/in");
	return 0;
}
