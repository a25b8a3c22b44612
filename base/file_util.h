// Whole files: writes go to a temporary file in the same folder, flushed and renamed over the old
// one, so a crash or a full disk never leaves a half-written file; reads back check the size.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Writes `len` bytes to `path` (already mapped under the root). Returns 0, or -1 with the old
// file left whole.
int qf_file_write_atomic(const std::string &path, const void *data, size_t len, mode_t mode = 0644);

// What a read found when it found no content: nothing there (or something that is no regular
// file, refused with its message), or a file that is there but could not be read. A saved file
// that could not be read is not used, and nothing writes it over on its own: it may hold what
// a later read gets back.
constexpr int QF_FILE_MISSING = -1, QF_FILE_UNREADABLE = -2;

// Opens a file for reading only when it is a regular file, without ever waiting in open() (a FIFO
// in a file's place would hold it until a writer came). A FIFO, folder or device is refused with
// "**** PATH is not a regular file: not used" and counts as missing. Returns the descriptor
// (blocking, close-on-exec), QF_FILE_MISSING, or QF_FILE_UNREADABLE when something stands there
// that cannot be opened ("**** PATH cannot be read (reason): not used").
int qf_file_open_regular(const std::string &path);

// What stands at `path`: 1 a regular file, QF_FILE_MISSING nothing (or no regular file, refused
// with its message), QF_FILE_UNREADABLE something that cannot be looked at (said why).
int qf_file_check(const std::string &path);

// Reads the whole file, at most `max` bytes; returns its size, QF_FILE_MISSING (a FIFO, folder or
// device in its place is refused with a message, never waited on) or QF_FILE_UNREADABLE (it is
// there but opening or reading it failed: said why, nothing of it is used).
long qf_file_read(const std::string &path, void *buf, size_t max);

// A file read back is used only at its layout's exact size: fills `buf` only when the file holds
// exactly `size` bytes, so a short, long or torn file never overlays good values. Returns the
// bytes the file holds, QF_FILE_MISSING or QF_FILE_UNREADABLE as qf_file_read.
long qf_file_read_exact(const std::string &path, void *buf, size_t size);
