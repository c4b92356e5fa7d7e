// Sequential read throughput of a 64 MiB file through FileAccess: the plain file,
// the same bytes from a mounted pack, and a block-compressed (Zstandard, 4 KiB
// blocks) copy; then random seeks with short reads in the compressed copy. Each is
// paired with read(2)/pread(2) on the plain file in the same run. Every pass checks
// a checksum of what it read, so a fast wrong answer fails instead of scoring.
#include "bench/bench_ratio.h"
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_pack.h"
#include "core/io/pck_packer.h"
#include "platform/headless/os_server.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// CHUNK should divide FILE_SIZE, so that make_data fills the file with whole chunks, and be a
// multiple of 64, because checksum leaves out a word that is cut by the end of a buffer.
constexpr size_t FILE_SIZE = 64 << 20;
constexpr size_t CHUNK = 64 << 10;
constexpr int SEEKS = 4096;
constexpr int SEEK_READ = 256;

// The caller owns the state, so a fixed starting seed gives the same data and the same seek
// positions in every run.
uint64_t next_random(uint64_t &r_state) {
	uint64_t z = (r_state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

// Filled once by fixture() and then only read. checksum covers the whole payload, while
// seek_checksum adds up the short reads at seek_positions, so one comparison judges a full pass.
struct Fixture {
	std::string dir;
	std::string plain;
	std::string pack;
	std::string compressed;
	uint64_t pack_data_offset = 0; // of the packed copy, inside the pack file
	uint64_t checksum = 0;
	std::vector<uint64_t> seek_positions;
	uint64_t seek_checksum = 0;
};

// One 8-byte word per 64 bytes, weighted by its place in the file: cheap next to
// the read itself, yet any byte from the wrong place or a wrong block shows.
uint64_t checksum(const uint8_t *p_buf, size_t p_len, uint64_t p_file_offset, uint64_t p_sum) {
	// Moves to the next file offset divisible by 64, so a read from the middle samples the same
	// words as a read from the start. For a read at offset 100, 100 % 64 is 36 and i starts at 28,
	// which is file offset 128.
	size_t i = size_t((64 - p_file_offset % 64) % 64);
	for (; i + 8 <= p_len; i += 64) {
		uint64_t w;
		memcpy(&w, p_buf + i, 8);
		// The + 1 lets the word at offset 0 count as well. The sum may wrap around, and does so
		// alike on both sides of a comparison.
		p_sum += w * (p_file_offset + i + 1);
	}
	return p_sum;
}

// Game-like data: text with stretches of noise and counters, so the compressed
// copy is neither trivial nor incompressible.
std::vector<uint8_t> make_data() {
	static const char *const words[] = { "the", "player", "enters", "a", "dark", "room", "and", "finds", "an", "old",
		"sword", "while", "enemies", "wait", "network", "server", "sends", "state", "to", "every", "peer", "node" };
	std::vector<uint8_t> data;
	data.reserve(FILE_SIZE);
	uint64_t seed = 7;
	for (size_t chunk = 0; data.size() < FILE_SIZE; chunk++) {
		size_t end = data.size() + CHUNK;
		// Chunks 3, 7, 11 and so on are noise: 256 of the 1024 chunks, or 16 MiB of the 64.
		if (chunk % 4 == 3) {
			while (data.size() < end) {
				data.push_back(uint8_t(next_random(seed)));
			}
		} else {
			while (data.size() < end) {
				const char *w = words[next_random(seed) % (sizeof(words) / sizeof(words[0]))];
				data.insert(data.end(), w, w + strlen(w));
				data.push_back(next_random(seed) % 12 ? ' ' : '\n');
			}
		}
		// The text loop can overshoot by part of a word; cutting it back keeps each chunk at
		// exactly 64 KiB.
		data.resize(end);
	}
	data.resize(FILE_SIZE);
	return data;
}

const Fixture &fixture() {
	static Fixture fx;
	// dir doubles as the flag that the files are built. The benchmarks get here before their timed
	// loop, so the building is not measured.
	if (!fx.dir.empty()) {
		return fx;
	}
	char tmpl[] = "/tmp/zavel-bench-XXXXXX";
	fx.dir = mkdtemp(tmpl);
	fx.plain = fx.dir + "/plain.bin";
	fx.pack = fx.dir + "/data.pck";
	fx.compressed = fx.dir + "/plain.zcpf";

	std::vector<uint8_t> data = make_data();
	fx.checksum = checksum(data.data(), data.size(), 0, 0);
	{
		// The block ends the writer's life before the packer is given the same path to read.
		FileAccessRef f = FileAccess::open(fx.plain.c_str(), FileAccess::WRITE);
		f->store_buffer(data.data(), int64_t(data.size()));
	}
	{
		Ref<PCKPacker> packer;
		packer.instance();
		packer->pck_start(fx.pack.c_str(), 4096);
		packer->add_file("res://plain.bin", fx.plain.c_str());
		packer->flush();
		PackedData pd;
		pd.add_pack(fx.pack.c_str());
		// Needed by the read(2) baseline, which has no notion of packs and must be told where the
		// payload starts.
		fx.pack_data_offset = pd.get_packed_file("res://plain.bin")->offset;
	}
	{
		FileAccessCompressed fac;
		fac.configure("ZCPF", Compression::COMPRESSION_ZSTD, 4096);
		fac.reopen(fx.compressed.c_str(), FileAccess::WRITE);
		fac.store_buffer(data.data(), int64_t(data.size()));
	}
	uint64_t seed = 99;
	for (int i = 0; i < SEEKS; i++) {
		// The modulus keeps at + SEEK_READ inside the file, so a short read in the seek benchmarks
		// is an error and not the end of the file.
		uint64_t at = next_random(seed) % (FILE_SIZE - SEEK_READ);
		fx.seek_positions.push_back(at);
		fx.seek_checksum = checksum(data.data() + at, SEEK_READ, at, fx.seek_checksum);
	}
	return fx;
}

void report(benchmark::State &state) {
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_SIZE));
}

// read(2) of the same bytes: of the plain file, or of the pack file where the
// packed copy lies (files written differently can sit differently in the page
// cache, so each reader is compared on its own file).
void seq_read_syscall(benchmark::State &state, const std::string &p_file, uint64_t p_offset) {
	const Fixture &fx = fixture();
	std::vector<uint8_t> buf(CHUNK);
	for (auto _ : state) {
		int fd = open(p_file.c_str(), O_RDONLY);
		lseek(fd, off_t(p_offset), SEEK_SET);
		uint64_t sum = 0;
		size_t total = 0;
		ssize_t n;
		// MIN stops the reading at the end of the payload, even where the pack file goes on after
		// it. An error or an early end of file leaves total short, which the check after the loop
		// catches.
		while (total < FILE_SIZE && (n = read(fd, buf.data(), MIN(CHUNK, FILE_SIZE - total))) > 0) {
			// Uses the offset within the payload, not within the pack, so both files must give the
			// same sum.
			sum = checksum(buf.data(), size_t(n), total, sum);
			total += size_t(n);
		}
		close(fd);
		if (total != FILE_SIZE || sum != fx.checksum) {
			state.SkipWithError("read(2) read the wrong bytes");
			return;
		}
	}
	report(state);
}

void seq_read_file_access(benchmark::State &state, const String &p_path) {
	const Fixture &fx = fixture();
	std::vector<uint8_t> buf(CHUNK);
	for (auto _ : state) {
		FileAccess *f = FileAccess::open(p_path, FileAccess::READ);
		if (!f) {
			state.SkipWithError("cannot open");
			return;
		}
		uint64_t sum = 0;
		size_t total = 0;
		int64_t n;
		while ((n = f->get_buffer(buf.data(), CHUNK)) > 0) {
			sum = checksum(buf.data(), size_t(n), total, sum);
			total += size_t(n);
		}
		// Freed before the check, so the early return leaves no open file behind.
		memdelete(f);
		if (total != FILE_SIZE || sum != fx.checksum) {
			state.SkipWithError("FileAccess read the wrong bytes");
			return;
		}
	}
	report(state);
}

void read_plain_syscall(benchmark::State &state) {
	seq_read_syscall(state, fixture().plain, 0);
}

void read_pack_syscall(benchmark::State &state) {
	seq_read_syscall(state, fixture().pack, fixture().pack_data_offset);
}

void read_plain(benchmark::State &state) {
	seq_read_file_access(state, fixture().plain.c_str());
}

void read_pack(benchmark::State &state) {
	PackedData *pd = memnew(PackedData);
	if (pd->add_pack(fixture().pack.c_str()) != OK) {
		state.SkipWithError("cannot mount the pack");
	} else {
		// The path does not say which pack it comes from, so pd has to stay alive until all passes
		// are done.
		seq_read_file_access(state, "res://plain.bin");
	}
	memdelete(pd);
}

void read_compressed(benchmark::State &state) {
	const Fixture &fx = fixture();
	std::vector<uint8_t> buf(CHUNK);
	for (auto _ : state) {
		// A new reader for each pass, so opening the file is timed here as it is in the other
		// sequential reads. The bytes reported are the decompressed ones.
		FileAccessCompressed fac;
		fac.configure("ZCPF");
		if (fac.reopen(fx.compressed.c_str(), FileAccess::READ) != OK) {
			state.SkipWithError("cannot open");
			return;
		}
		uint64_t sum = 0;
		size_t total = 0;
		int64_t n;
		while ((n = fac.get_buffer(buf.data(), CHUNK)) > 0) {
			sum = checksum(buf.data(), size_t(n), total, sum);
			total += size_t(n);
		}
		if (total != FILE_SIZE || sum != fx.checksum) {
			state.SkipWithError("FileAccessCompressed read the wrong bytes");
			return;
		}
	}
	report(state);
}

void seek_syscall(benchmark::State &state) {
	const Fixture &fx = fixture();
	int fd = open(fx.plain.c_str(), O_RDONLY);
	uint8_t buf[SEEK_READ];
	for (auto _ : state) {
		uint64_t sum = 0;
		for (uint64_t at : fx.seek_positions) {
			// pread takes its own offset, so one descriptor serves the whole run without a
			// separate seek. A short read breaks off with a partial sum, which then fails the
			// comparison.
			if (pread(fd, buf, SEEK_READ, off_t(at)) != SEEK_READ) {
				break;
			}
			sum = checksum(buf, SEEK_READ, at, sum);
		}
		if (sum != fx.seek_checksum) {
			state.SkipWithError("pread(2) read the wrong bytes");
			break;
		}
	}
	close(fd);
	state.SetItemsProcessed(int64_t(state.iterations()) * SEEKS);
}

void seek_compressed(benchmark::State &state) {
	const Fixture &fx = fixture();
	// Opened once outside the loop, so only seeks and reads are timed.
	FileAccessCompressed fac;
	fac.configure("ZCPF");
	if (fac.reopen(fx.compressed.c_str(), FileAccess::READ) != OK) {
		state.SkipWithError("cannot open");
		return;
	}
	uint8_t buf[SEEK_READ];
	for (auto _ : state) {
		uint64_t sum = 0;
		for (uint64_t at : fx.seek_positions) {
			fac.seek(at);
			// A read can straddle two 4096-byte blocks: at position 4000 it covers bytes 4000 to
			// 4255, and so needs both the first and the second block.
			if (fac.get_buffer(buf, SEEK_READ) != SEEK_READ) {
				break;
			}
			sum = checksum(buf, SEEK_READ, at, sum);
		}
		if (sum != fx.seek_checksum) {
			state.SkipWithError("FileAccessCompressed read the wrong bytes");
			break;
		}
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * SEEKS);
}

} // namespace

BENCHMARK(read_plain)->Name("read 64 MiB, plain file [zavel]")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_plain_syscall)->Name("read 64 MiB, plain file [baseline]")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_pack)->Name("read 64 MiB, from a pack [zavel]")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_pack_syscall)->Name("read 64 MiB, from a pack [baseline]")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_compressed)->Name("read 64 MiB, zstd blocks [zavel]")->Unit(benchmark::kMillisecond)->UseRealTime();
// The plain read is registered a second time, under the zstd name, so that the compressed case has
// a baseline to be paired with.
BENCHMARK(read_plain_syscall)->Name("read 64 MiB, zstd blocks [baseline]")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(seek_compressed)->Name("4096 seeks + 256 B reads, zstd blocks [zavel]")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(seek_syscall)->Name("4096 seeks + 256 B reads, zstd blocks [baseline]")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
	OS_Server os;
	os.initialize_core();
	int ret = run_benchmarks_with_ratios(argc, argv);
	// If a filter kept every benchmark from running, this call builds the files just before they
	// are deleted. The directory goes last, since rmdir needs it empty.
	const Fixture &fx = fixture();
	unlink(fx.plain.c_str());
	unlink(fx.pack.c_str());
	unlink(fx.compressed.c_str());
	rmdir(fx.dir.c_str());
	return ret;
}
