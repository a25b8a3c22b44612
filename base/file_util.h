// Whole files: writes go to a temporary file in the same folder, flushed and renamed over the old
// one, so a crash or a full disk never leaves a half-written file; reads back check the size.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Writes `len` bytes to `path` (already mapped under the root). Returns 0, or -1 with the old
// file left whole.
int qf_file_write_atomic(const std::string &path, const void *data, size_t len, mode_t mode = 0644);

// Opens a file for reading only when it is a regular file, without ever waiting in open() (a FIFO
// in a file's place would hold it until a writer came). A FIFO, folder or device is refused with
// "**** PATH is not a regular file: not used" and counts as missing. Returns the descriptor
// (blocking, close-on-exec), or -1.
int qf_file_open_regular(const std::string &path);

// True when a regular file stands at `path`; false when nothing does, or something else does
// (refused with the same message).
bool qf_file_is_regular(const std::string &path);

// Reads the whole file; returns its size, or -1 when it cannot be opened or is no regular file
// (a FIFO, folder or device in its place is refused with a message, never waited on). At most
// `max` bytes.
long qf_file_read(const std::string &path, void *buf, size_t max);

// A file read back is used only at its layout's exact size: fills `buf` only when the file holds
// exactly `size` bytes, so a short, long or torn file never overlays good values. Returns the
// bytes the file holds, or -1 when it cannot be opened or is no regular file.
long qf_file_read_exact(const std::string &path, void *buf, size_t size);
