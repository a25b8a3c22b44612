// The ISP statistics of the latest frame. The ISP block fetches them once per frame at the start
// of its frame pass and hands them to the algorithms of that pass; readers on other threads take
// a copy of the latest here instead of asking the platform themselves.
#pragma once

#include "mpi/mpi_isp_statistics.h"

// 0 with the latest frame's statistics copied to `dest`; -1, `dest` untouched, while there are
// none (no frame fetched yet, or the platform had none for the latest).
int qf_isp_statistics_get(mpi_isp_statistics_s *dest);
