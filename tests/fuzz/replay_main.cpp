// Replays every file of the given directories through a fuzz target, so the
// stored corpus and every crash ever found run in the normal test suite.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int replay_file(const std::string &p_path) {
	FILE *f = fopen(p_path.c_str(), "rb");
	if (!f) {
		fprintf(stderr, "cannot open %s\n", p_path.c_str());
		return 1;
	}
	std::vector<uint8_t> data;
	uint8_t buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
		data.insert(data.end(), buf, buf + n);
	}
	fclose(f);
	LLVMFuzzerTestOneInput(data.data(), data.size());
	return 0;
}

int main(int argc, char **argv) {
	int files = 0;
	for (int i = 1; i < argc; i++) {
		DIR *dir = opendir(argv[i]);
		if (!dir) {
			continue; // A target may have no corpus or regressions yet.
		}
		while (dirent *e = readdir(dir)) {
			std::string path = std::string(argv[i]) + "/" + e->d_name;
			struct stat st;
			if (e->d_name[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
				continue;
			}
			fprintf(stderr, "replay %s\n", path.c_str());
			if (replay_file(path) != 0) {
				closedir(dir);
				return 1;
			}
			files++;
		}
		closedir(dir);
	}
	fprintf(stderr, "replayed %d inputs\n", files);
	return 0;
}
