/*
 * Checks what the loggers write, byte for byte. The terminal logger is captured through an
 * overridden logv, while the file logger writes into a temporary directory that is read back after
 * the logger has gone out of scope. The rotation tests plant earlier logs and similarly named
 * neighbours first, then look at which files remain. Some tests switch the global print flags off
 * and must switch them on again, since other tests share them.
 */
#include "core/io/logger.h"
#include "core/os/dir_access.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

String P(const std::string &p_str) {
	return String::utf8(p_str.c_str());
}

// The terminal logger with its output kept instead of printed.
class CapturedTerminal : public UnixTerminalLogger {
public:
	std::string err;
	// Text beyond 1023 characters would be cut off here, which is ample for the short reports
	// below. p_err selects the stream, so a report sent to the wrong one is noticed.
	void logv(const char *p_format, va_list p_list, bool p_err) override {
		char buf[1024];
		vsnprintf(buf, sizeof(buf), p_format, p_list);
		(p_err ? err : out) += buf;
	}
	std::string out;
};

std::vector<std::string> files_in(const std::string &p_dir) {
	std::vector<std::string> names;
	for (const auto &e : std::filesystem::directory_iterator(p_dir)) {
		names.push_back(e.path().filename().string());
	}
	// A directory iterator promises no order. Callers index into the result and take its last
	// stamped name as the newest, so it has to be sorted.
	std::sort(names.begin(), names.end());
	return names;
}

} // namespace

TEST(UnixTerminalLogger, ErrorReportsUseFixedColourSequences) {
	struct Case {
		Logger::ErrorType type;
		const char *rationale;
		const char *expected;
	} cases[] = {
		{ Logger::ERR_ERROR, "", "\33[1;31mERROR: fn: \33[0m\33[1mcode text\n\33[0;31m   At: src/a.cpp:12.\33[0m\n" },
		{ Logger::ERR_WARNING, "", "\33[1;33mWARNING: fn: \33[0m\33[1mcode text\n\33[0;33m   At: src/a.cpp:12.\33[0m\n" },
		{ Logger::ERR_SCRIPT, "", "\33[1;35mSCRIPT ERROR: fn: \33[0m\33[1mcode text\n\33[0;35m   At: src/a.cpp:12.\33[0m\n" },
		{ Logger::ERR_SHADER, "", "\33[1;36mSHADER ERROR: fn: \33[0m\33[1mcode text\n\33[0;36m   At: src/a.cpp:12.\33[0m\n" },
		{ Logger::ErrorType(9), "", "\33[1;31mERROR: fn: \33[0m\33[1mcode text\n\33[0;31m   At: src/a.cpp:12.\33[0m\n" },
		// An explanation replaces the code text.
		{ Logger::ERR_WARNING, "why", "\33[1;33mWARNING: fn: \33[0m\33[1mwhy\n\33[0;33m   At: src/a.cpp:12.\33[0m\n" },
	};
	// ErrorType(9) matches no named type in the table and must come out exactly like ERR_ERROR.
	for (const Case &c : cases) {
		CapturedTerminal t;
		t.log_error("fn", "src/a.cpp", 12, "code text", c.rationale, c.type);
		EXPECT_EQ(t.err, c.expected) << int(c.type);
		EXPECT_EQ(t.out, "");
	}

	// Switched-off error printing silences reports.
	_print_error_enabled = false;
	CapturedTerminal t;
	t.log_error("fn", "f", 1, "c", "", Logger::ERR_ERROR);
	// The flag is restored before the check, so that a failure here cannot leave error printing
	// off for later tests.
	_print_error_enabled = true;
	EXPECT_EQ(t.err, "");
}

TEST(RotatedFileLogger, WritesLinesAndLabelledErrorReports) {
	TempDir dir;
	{
		// The path goes through "logs/.." before logs exists, yet the file must end up at
		// logs/run.log. The inner scope destroys the logger before the file is read.
		RotatedFileLogger log(P(dir / "logs/../logs/run.log"), 5);
		log.logf("plain %d\n", 7);
		log.log_error("func", "core/x.cpp", 33, "Condition ' a ' is true.", "", Logger::ERR_WARNING);
		log.log_error("func", "core/x.cpp", 34, "code", "explained", Logger::ERR_SCRIPT);
		{
			ErrorCapture cap;
			// Type 42 has no label. The logger raises one error report of its own, caught by cap,
			// and still writes the entry under the ERROR label.
			log.log_error("func", "core/x.cpp", 35, "code", "", Logger::ErrorType(42));
			ASSERT_EQ(cap.count(), 1u);
			EXPECT_EQ(cap.reports[0].code, "Unknown error type");
			EXPECT_EQ(cap.reports[0].function, "log_error");
		}
		_print_line_enabled = false;
		log.logf("silenced\n");
		_print_line_enabled = true;
	}
	EXPECT_EQ(dir.read("logs/run.log"),
			"plain 7\n"
			"**WARNING**: Condition ' a ' is true.\n"
			"   At: core/x.cpp:33:func() - Condition ' a ' is true.\n"
			"**SCRIPT ERROR**: explained\n"
			"   At: core/x.cpp:34:func() - code\n"
			"**ERROR**: code\n"
			"   At: core/x.cpp:35:func() - code\n");
}

TEST(RotatedFileLogger, LongLinesTakeTheAllocatedPathAndAreWrittenWhole) {
	TempDir dir;
	std::string expected;
	{
		RotatedFileLogger log(P(dir / "a.log"), 1);
		// len counts the newline, so text has len - 1 letters. A line of 511 characters and its
		// terminating zero take exactly 512 bytes and must not allocate; one character more must.
		for (int len : { 511, 512, 5000 }) {
			// Each length gets its own letter, 'r', 's' and 'i', so a mixed-up line shows in the
			// comparison.
			std::string text(size_t(len - 1), char('a' + len % 26));
			// The counter is read right before and right after logf, which keeps the building of
			// the strings out of the result.
			uint64_t before = Memory::get_alloc_count();
			log.logf("%s\n", text.c_str());
			bool allocated = Memory::get_alloc_count() != before;
			EXPECT_EQ(allocated, len >= 512) << len;
			expected += text + "\n";
		}
	}
	EXPECT_EQ(dir.read("a.log"), expected);
}

TEST(RotatedFileLogger, EveryLoggerFormatsFromItsOwnArgumentCopy) {
	TempDir dir;
	std::string arg(3000, 'x');
	{
		// Formatting uses up a va_list, so passing the same one to both loggers would leave the
		// second with spent arguments. The text, number and text in the format make such a slip
		// visible, and 3000 characters force the allocated path.
		CompositeLogger both({ new RotatedFileLogger(P(dir / "one.log"), 1), new RotatedFileLogger(P(dir / "two.log"), 1) });
		both.logf("%s|%d|%s\n", arg.c_str(), 42, "tail");
	}
	std::string line = arg + "|42|tail\n";
	EXPECT_EQ(dir.read("one.log"), line);
	EXPECT_EQ(dir.read("two.log"), line);
}

TEST(RotatedFileLogger, RotationKeepsAtMostTheNewestBackups) {
	struct Case {
		int max_files;
		int old_backups;
		size_t backups_after; // of the rotated-name form
	} cases[] = {
		{ 1, 0, 0 },
		{ 0, 0, 0 }, // behaves as 1
		{ -4, 2, 2 }, // no backup is made, and none is pruned
		{ 3, 5, 2 },
		{ 3, 0, 1 },
		{ 10, 3, 4 },
	};
	for (const Case &c : cases) {
		TempDir dir;
		// A log left from an earlier run is what makes the logger rotate when it opens the same
		// path.
		dir.write("log.txt", "previous run\n");
		std::vector<std::string> old;
		for (int i = 0; i < c.old_backups; i++) {
			std::string name = "log-2020-01-01-00-00-0" + std::to_string(i) + ".txt";
			dir.write(name, "old");
			old.push_back(name);
		}
		// Neighbours that are not rotated logs, whatever their names start with.
		dir.write("logbook.txt", "keep");
		dir.write("log-notes.txt", "keep");
		dir.write("log-2020-01-01-00-00-0x.txt", "keep");
		dir.write("log-2020-01-01-00-00-01.txt.bak", "keep");
		// This directory has a perfectly stamped name, and the oldest one, so pruning by name
		// alone would pick it first.
		dir.mkdir("log-2019-01-01-00-00-00.txt");

		{
			RotatedFileLogger log(P(dir / "log.txt"), c.max_files);
			log.logf("fresh\n");
		}
		std::string label = "max " + std::to_string(c.max_files) + " old " + std::to_string(c.old_backups);
		EXPECT_EQ(dir.read("log.txt"), "fresh\n") << label;
		for (const char *keep : { "logbook.txt", "log-notes.txt", "log-2020-01-01-00-00-0x.txt", "log-2020-01-01-00-00-01.txt.bak", "log-2019-01-01-00-00-00.txt" }) {
			EXPECT_TRUE(dir.exists(keep)) << label << " " << keep;
		}

		std::vector<std::string> backups;
		// A stamped name has 4 + 19 + 4 = 27 characters, with the stamp at positions 4 to 22.
		// "log-2020-01-01-00-00-0x.txt" has the right length but fails on the 'x'.
		for (const std::string &name : files_in(dir.get())) {
			// "log" + "-YYYY-MM-DD-HH-MM-SS" + ".txt"
			bool stamped = name.size() == 27 && name.compare(0, 4, "log-") == 0 && name.compare(23, 4, ".txt") == 0 &&
					std::all_of(name.begin() + 4, name.begin() + 23, [](char ch) { return ch == '-' || (ch >= '0' && ch <= '9'); }) &&
					!std::filesystem::is_directory(dir / name);
			if (stamped) {
				backups.push_back(name);
			}
		}
		EXPECT_EQ(backups.size(), c.backups_after) << label;

		// With a limit of 1 or less no new backup is made, so the last name would be one of the
		// planted files or none at all.
		if (c.max_files > 1) {
			// The newest backup holds the previous run, and the oldest ones went first.
			ASSERT_FALSE(backups.empty()) << label;
			// The stamps run from year down to second, so sorting by name also sorts by age.
			EXPECT_EQ(dir.read(backups.back()), "previous run\n") << label;
			// The old backups plus the new one, less those kept. For a limit of 3 and 5 old files
			// this is 5 + 1 - 2 = 4, so files 0 to 3 are gone and file 4 stays beside the new
			// backup.
			size_t pruned = c.old_backups + 1 - c.backups_after;
			for (size_t i = 0; i < old.size(); i++) {
				EXPECT_EQ(dir.exists(old[i]), i >= pruned) << label << " " << old[i];
			}
		}
	}
}

TEST(RotatedFileLogger, BackupNamesWithoutAnExtension) {
	TempDir dir;
	dir.write("server", "previous");
	dir.write("server-2020-01-01-00-00-00", "old");
	dir.write("server-2020-01-01-00-00-01", "old");
	dir.write("server.txt", "other");
	{
		// A limit of 2 means the live log and one backup, so both planted backups go. server.txt
		// must not be taken for a backup of server.
		RotatedFileLogger log(P(dir / "server"), 2);
	}
	std::vector<std::string> names = files_in(dir.get());
	ASSERT_EQ(names.size(), 3u);
	// The order is certain because '-' sorts before '.'.
	EXPECT_EQ(names[0], "server");
	// The stamp depends on the clock, so only its length can be compared.
	EXPECT_EQ(names[1].size(), std::string("server-2020-01-01-00-00-00").size());
	EXPECT_EQ(dir.read(names[1]), "previous");
	EXPECT_EQ(names[2], "server.txt");
}

TEST(RotatedFileLogger, CreatesMissingDirectoriesAndSurvivesAnUnwritablePath) {
	TempDir dir;
	{
		RotatedFileLogger log(P(dir / "deep/er/log.txt"), 3);
		log.logf("x\n");
	}
	EXPECT_EQ(dir.read("deep/er/log.txt"), "x\n");

	dir.write("blocker", "a file where a directory should be");
	ErrorCapture cap;
	// A plain file stands where the directory should be, so the log cannot be opened. The calls
	// that follow pass simply by returning.
	RotatedFileLogger log(P(dir / "blocker/log.txt"), 3);
	log.logf("nowhere\n"); // no file: nothing happens
	log.log_error("f", "x.cpp", 1, "c", "");
}
