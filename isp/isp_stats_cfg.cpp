#include "isp_stats_cfg.h"

std::mutex stats_cfg_lock;
