/*
 * Runs a child on two pipes and turns what it prints into lines a test can search. start() forks,
 * then waits for a "ready" line before the caller may send(). expect() and drain() both read
 * through _read_line(), which gathers bytes in pending and appends each whole line to lines with a
 * false entry in taken, so the two vectors keep the same length and index. stop() ends and reaps
 * the child, and a second stop() does nothing because pid is then -1.
 */
#include "tests/core/io/peer_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

bool PeerProcess::start(const std::string &p_interpreter, const std::string &p_script, const std::vector<std::string> &p_args) {
	int in_pipe[2];
	int out_pipe[2];
	if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
		return false;
	}
	pid = fork();
	if (pid < 0) {
		return false;
	}
	if (pid == 0) {
		dup2(in_pipe[0], 0);
		dup2(out_pipe[1], 1);
		// The child drops the parent's ends; if it kept the write end of its own stdin, it would
		// not see end of file when stop() closes to_child.
		close(in_pipe[1]);
		close(out_pipe[0]);
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(p_interpreter.c_str()));
		argv.push_back(const_cast<char *>(p_script.c_str()));
		for (const std::string &a : p_args) {
			argv.push_back(const_cast<char *>(a.c_str()));
		}
		argv.push_back(nullptr);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	close(in_pipe[0]);
	close(out_pipe[1]);
	to_child = in_pipe[1];
	from_child = out_pipe[0];
	fcntl(from_child, F_SETFL, fcntl(from_child, F_GETFL) | O_NONBLOCK);
	// A failed exec exits with 127 in the child and is noticed here, as no "ready" arrives.
	return !expect("ready").empty();
}

void PeerProcess::send(const std::string &p_line) {
	std::string line = p_line + "\n";
	size_t done = 0;
	while (done < line.size()) {
		ssize_t n = write(to_child, line.data() + done, line.size() - done);
		if (n <= 0) {
			return;
		}
		done += size_t(n);
	}
}

bool PeerProcess::_read_line(std::string &r_line, int p_timeout_ms) {
	while (true) {
		// Bytes after the newline stay for the next call: "ab\ncd" gives "ab" and leaves "cd"
		// pending.
		size_t nl = pending.find('\n');
		if (nl != std::string::npos) {
			r_line = pending.substr(0, nl);
			pending.erase(0, nl + 1);
			lines.push_back(r_line);
			taken.push_back(false);
			return true;
		}
		struct pollfd pfd = { from_child, POLLIN, 0 };
		if (poll(&pfd, 1, p_timeout_ms) <= 0) {
			return false;
		}
		char buf[4096];
		ssize_t n = read(from_child, buf, sizeof(buf));
		if (n <= 0) {
			return false;
		}
		pending.append(buf, size_t(n));
	}
}

std::string PeerProcess::expect(const std::string &p_prefix, const std::function<void()> &p_pump, int p_timeout_ms) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_timeout_ms);
	size_t scanned = 0;
	while (true) {
		for (; scanned < lines.size(); scanned++) {
			if (!taken[scanned] && lines[scanned].compare(0, p_prefix.size(), p_prefix) == 0) {
				taken[scanned] = true;
				return lines[scanned];
			}
		}
		if (std::chrono::steady_clock::now() >= deadline) {
			return "";
		}
		if (p_pump) {
			p_pump();
		}
		std::string line;
		// Stops after one new line, so that line is matched before more is read.
		while (scanned == lines.size() && _read_line(line, p_pump ? 1 : 20)) {
		}
	}
}

std::vector<std::string> PeerProcess::drain(const std::function<void()> &p_pump, int p_ms) {
	std::vector<std::string> got;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_ms);
	while (std::chrono::steady_clock::now() < deadline) {
		if (p_pump) {
			p_pump();
		}
		std::string line;
		// These lines stay untaken, so a later expect() can still return them.
		while (_read_line(line, 1)) {
			got.push_back(line);
		}
	}
	return got;
}

void PeerProcess::stop() {
	if (pid > 0) {
		close(to_child);
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
		close(from_child);
		pid = -1;
	}
}

std::string PeerProcess::test_file(const std::string &p_relative) {
	return std::string(ZAVEL_TEST_DATA_DIR) + "/" + p_relative;
}

std::string PeerProcess::system_python() {
	return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::vector<std::string> split_words(const std::string &p_line) {
	std::vector<std::string> words;
	std::istringstream in(p_line);
	std::string w;
	while (in >> w) {
		words.push_back(w);
	}
	return words;
}
