// The ISP block's own records with pointer members (info record, AF run input) and the ISP,
// video-input and receiver platform records: their sizes and offsets are asserted in the
// headers; this is compiled natively and once with -m32, with nothing to run.
#include "hi_mipi.h"
#include "isp/isp_block.h"
#include "isp/isp_vi.h"
#include "mpi/mpi_isp.h"
#include "mpi/mpi_vi.h"
