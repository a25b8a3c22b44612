// The platform's statistics configuration is one record that white balance and autofocus both
// rewrite in part: each holds this lock from its read to its write-back.
#pragma once

#include <mutex>

extern std::mutex stats_cfg_lock;
