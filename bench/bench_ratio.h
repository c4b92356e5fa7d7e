// Shared by the benchmark programs: runs every registered benchmark, then prints
// each "NAME [zavel]" against its "NAME [baseline]" as a time ratio (below 1 is
// faster than the plain C++ baseline measured in the same run).
#pragma once

#include "core/string_name.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
	std::map<std::string, double> times;
	std::vector<std::string> order;

	void ReportRuns(const std::vector<Run> &p_runs) override {
		for (const Run &r : p_runs) {
			if (r.run_type != Run::RT_Iteration || r.error_occurred) {
				continue;
			}
			std::string name = r.benchmark_name();
			if (!times.count(name)) {
				order.push_back(name);
			}
			times[name] = r.GetAdjustedRealTime();
		}
		ConsoleReporter::ReportRuns(p_runs);
	}

	void print_ratios() const {
		printf("\n%-52s %10s\n", "case", "zavel/baseline");
		for (const std::string &name : order) {
			size_t tag = name.find(" [zavel]");
			if (tag == std::string::npos) {
				continue;
			}
			std::string base = name.substr(0, tag) + " [baseline]" + name.substr(tag + 8);
			auto it = times.find(base);
			if (it == times.end() || it->second <= 0) {
				continue;
			}
			printf("%-52s %10.2f\n", (name.substr(0, tag) + name.substr(tag + 8)).c_str(), times.at(name) / it->second);
		}
	}
};

inline int run_benchmarks_with_ratios(int argc, char **argv) {
	if (!StringName::is_configured()) {
		StringName::setup();
	}
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.print_ratios();
	benchmark::Shutdown();
	return 0;
}
