// Feeds arbitrary bytes to the text and length-prefixed readers of FileAccess:
// lines, tokens, CSV records and pascal strings, in both byte orders.
#include "core/os/file_access.h"
#include "core/print_string.h"

#include <cstdint>
#include <cstring>

namespace {

// The input bytes as a read-only file.
class FuzzFile : public FileAccess {
	const uint8_t *data;
	uint64_t size;
	uint64_t pos = 0;
	bool eof = false;

protected:
	Error _open(const String &, int) override { return ERR_UNAVAILABLE; }
	uint64_t _get_modified_time(const String &) override { return 0; }

public:
	void close() override {}
	bool is_open() const override { return true; }
	void seek(uint64_t p_position) override {
		eof = p_position > size;
		pos = p_position > size ? size : p_position;
	}
	void seek_end(int64_t p_position) override { seek(uint64_t(int64_t(size) + p_position)); }
	uint64_t get_position() const override { return pos; }
	uint64_t get_len() const override { return size; }
	bool eof_reached() const override { return eof; }
	uint8_t get_8() override {
		if (pos >= size) {
			eof = true;
			return 0;
		}
		return data[pos++];
	}
	Error get_error() const override { return eof ? ERR_FILE_EOF : OK; }
	void flush() override {}
	void store_8(uint8_t) override {}
	bool file_exists(const String &) override { return false; }

	FuzzFile(const uint8_t *p_data, size_t p_size) :
			data(p_data), size(p_size) {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// Reports are expected here; they must not flood the output.
	_print_error_enabled = false;
	if (size < 1) {
		return 0;
	}
	const uint8_t mode = data[0];
	FuzzFile f(data + 1, size - 1);
	f.set_endian_swap(mode & 1);
	const char delim[2] = { char(mode & 0x80 ? ';' : ','), 0 };

	// Every reader must make progress or stop at the end: bound the loop anyway.
	for (int guard = 0; guard < 100000 && !f.eof_reached(); guard++) {
		uint64_t before = f.get_position();
		switch ((mode >> 1) & 3) {
			case 0:
				f.get_csv_line(delim);
				break;
			case 1:
				f.get_line();
				break;
			case 2:
				f.get_token();
				break;
			case 3:
				f.get_pascal_string();
				break;
		}
		if (f.get_position() == before && !f.eof_reached()) {
			break;
		}
	}
	f.seek(0);
	f.get_as_utf8_string();
	return 0;
}
