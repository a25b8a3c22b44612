// Loading the attribute library and fetching block records from it.
#pragma once

#include <cstddef>

// Opens "/qf/lib/libattr_<product>_<user>.so" and keeps its text functions. 0 or -1.
int qf_attr_lib_open(void);
// Calls the library's record function `symbol` to fill `record` (size bytes). The function's
// result, or -1 when it is missing or wrote past the record.
int qf_attr_fetch(const char *symbol, void *record, size_t size);
