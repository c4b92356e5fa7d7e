// FileAccessUnix over stdio, with stat/rename/chmod for the rest.
#include "drivers/unix/file_access_unix.h"

#include "core/error_macros.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Reads and writes regular files through a stdio handle, keeping the outcome in last_error, which
// get_error() and eof_reached() report. _open() picks the fopen mode and, for a plain write with
// backup saving on, directs the data to a ".tmp" file that close() renames over the target once
// everything is written. Failed writes also set write_failed, which lasts until the next
// successful open, so close() knows the data is incomplete. The destructor closes too, so letting
// go of an open file completes its save.
void FileAccessUnix::check_errors() const {
	ERR_FAIL_COND(!f);
	if (feof(f)) {
		last_error = ERR_FILE_EOF;
	}
}

// Two records are needed because seek() resets last_error to OK; write_failed survives that and
// still stops close() from replacing the target.
void FileAccessUnix::_mark_write_failed() {
	write_failed = true;
	last_error = ERR_FILE_CANT_WRITE;
}

Error FileAccessUnix::_open(const String &p_path, int p_mode_flags) {
	if (f) {
		close();
	}

	// path_src keeps the caller's spelling for get_path(); path is the resolved form that the
	// system calls use.
	path_src = p_path;
	path = fix_path(p_path);

	const char *mode_string;
	switch (p_mode_flags) {
		case READ:
			mode_string = "rb";
			break;
		case WRITE:
			mode_string = "wb";
			break;
		case READ_WRITE:
			mode_string = "rb+";
			break;
		case WRITE_READ:
			mode_string = "wb+";
			break;
		default:
			return ERR_INVALID_PARAMETER;
	}

	// Directories, devices and pipes are not files.
	struct stat st;
	// A failed stat passes this test, so a file that does not exist yet can still be created by
	// the write modes.
	if (stat(path.utf8().get_data(), &st) == 0 && !S_ISREG(st.st_mode)) {
		return ERR_FILE_CANT_OPEN;
	}

	String open_path = path;
	// Only plain WRITE is diverted: saving "a.cfg" fills "a.cfg.tmp" and leaves the old "a.cfg"
	// readable until close(). The other writing modes work on the file in place.
	if (is_backup_save_enabled() && p_mode_flags == WRITE) {
		save_path = path;
		open_path = path + ".tmp";
	}

	f = fopen(open_path.utf8().get_data(), mode_string);
	if (f == nullptr) {
		// Without this, a later close() could take the path for a pending save.
		save_path = "";
		last_error = ERR_FILE_CANT_OPEN;
		return ERR_FILE_CANT_OPEN;
	}
	last_error = OK;
	write_failed = false;
	flags = p_mode_flags;
	return OK;
}

void FileAccessUnix::close() {
	if (!f) {
		return;
	}
	bool failed = write_failed || ferror(f);
	// fclose flushes what stdio still buffers, so a full disk may show up only here. Its result
	// has to be known before the rename below.
	if (fclose(f) != 0) {
		failed = true;
	}
	f = nullptr;
	if (failed && (flags & WRITE)) {
		last_error = ERR_FILE_CANT_WRITE;
	}

	if (save_path != "") {
		String final_path = save_path;
		// Cleared before the exits below so that this save is settled once, whether it succeeds or
		// fails.
		save_path = "";
		if (failed) {
			// Keep the original and the partial ".tmp" for inspection.
			ERR_EXPLAIN("Saving '" + final_path + "' failed; the previous file is kept and the partial data stays in '" + final_path + ".tmp'.");
			ERR_FAIL();
		}
		int rename_error = rename((final_path + ".tmp").utf8().get_data(), final_path.utf8().get_data());
		if (rename_error != 0) {
			last_error = ERR_FILE_CANT_WRITE;
		}
		ERR_FAIL_COND(rename_error != 0);
	} else if (failed && (flags & WRITE)) {
		ERR_EXPLAIN("Writing '" + path + "' failed.");
		ERR_FAIL();
	}
}

bool FileAccessUnix::is_open() const {
	return f != nullptr;
}

String FileAccessUnix::get_path() const {
	return path_src;
}

String FileAccessUnix::get_path_absolute() const {
	return path;
}

void FileAccessUnix::seek(uint64_t p_position) {
	ERR_FAIL_COND(!f);
	// Moving away from the end must clear the end-of-file state, or eof_reached() would stay true
	// after a rewind.
	last_error = OK;
	if (fseeko(f, off_t(p_position), SEEK_SET) != 0) {
		check_errors();
	}
}

void FileAccessUnix::seek_end(int64_t p_position) {
	ERR_FAIL_COND(!f);
	if (fseeko(f, off_t(p_position), SEEK_END) != 0) {
		check_errors();
	}
}

uint64_t FileAccessUnix::get_position() const {
	ERR_FAIL_COND_V(!f, 0);
	off_t pos = ftello(f);
	if (pos < 0) {
		check_errors();
		ERR_FAIL_V(0);
	}
	return uint64_t(pos);
}

// Measures by seeking to the end and back, so the read position is kept. last_error is not touched
// on success, and eof_reached() answers as it did before.
uint64_t FileAccessUnix::get_len() const {
	ERR_FAIL_COND_V(!f, 0);
	off_t pos = ftello(f);
	ERR_FAIL_COND_V(pos < 0, 0);
	ERR_FAIL_COND_V(fseeko(f, 0, SEEK_END) != 0, 0);
	off_t size = ftello(f);
	ERR_FAIL_COND_V(size < 0, 0);
	ERR_FAIL_COND_V(fseeko(f, pos, SEEK_SET) != 0, 0);
	return uint64_t(size);
}

// True only after a read has run past the end: in a 3-byte file the third get_8() leaves it false
// and the fourth sets it.
bool FileAccessUnix::eof_reached() const {
	return last_error == ERR_FILE_EOF;
}

uint8_t FileAccessUnix::get_8() {
	ERR_FAIL_COND_V(!f, 0);
	uint8_t b;
	if (fread(&b, 1, 1, f) == 0) {
		check_errors();
		b = 0;
	}
	return b;
}

int64_t FileAccessUnix::get_buffer(uint8_t *p_dst, int64_t p_length) {
	ERR_FAIL_COND_V(!f, -1);
	ERR_FAIL_COND_V(p_length < 0, -1);
	size_t read = fread(p_dst, 1, size_t(p_length), f);
	// Asking for 10 bytes with 4 left returns 4 and marks the end of file; asking for exactly 4
	// does not.
	check_errors();
	return int64_t(read);
}

Error FileAccessUnix::get_error() const {
	return last_error;
}

void FileAccessUnix::flush() {
	ERR_FAIL_COND(!f);
	// Buffered bytes may fail to reach the system only now, long after the store call that
	// accepted them.
	if (fflush(f) != 0) {
		_mark_write_failed();
	}
}

void FileAccessUnix::store_8(uint8_t p_dest) {
	ERR_FAIL_COND(!f);
	size_t written = fwrite(&p_dest, 1, 1, f);
	if (written != 1) {
		_mark_write_failed();
	}
	ERR_FAIL_COND(written != 1);
}

void FileAccessUnix::store_buffer(const uint8_t *p_src, int64_t p_length) {
	ERR_FAIL_COND(!f);
	ERR_FAIL_COND(p_length < 0);
	if (p_length == 0) {
		return; // fwrite with a null buffer is undefined even for zero bytes
	}
	ERR_FAIL_NULL(p_src);
	size_t written = fwrite(p_src, 1, size_t(p_length), f);
	if (written != size_t(p_length)) {
		_mark_write_failed();
	}
	ERR_FAIL_COND(written != size_t(p_length));
}

bool FileAccessUnix::file_exists(const String &p_path) {
	String filename = fix_path(p_path);
	struct stat st;
	if (stat(filename.utf8().get_data(), &st) != 0) {
		return false;
	}
	// stat follows links, so a link to a regular file counts, while a directory does not.
	return S_ISREG(st.st_mode);
}

uint64_t FileAccessUnix::_get_modified_time(const String &p_file) {
	String file = fix_path(p_file);
	struct stat st;
	if (stat(file.utf8().get_data(), &st) == 0) {
		return uint64_t(st.st_mtime);
	}
	ERR_EXPLAIN("Failed to get modified time for: " + p_file);
	ERR_FAIL_V(0);
}

Error FileAccessUnix::_chmod(const String &p_path, int p_mod) {
	if (chmod(p_path.utf8().get_data(), mode_t(p_mod)) == 0) {
		return OK;
	}
	return FAILED;
}

FileAccessUnix::~FileAccessUnix() {
	close();
}
