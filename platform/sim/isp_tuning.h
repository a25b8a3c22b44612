// The ISP's tuning attributes as the picture stages of the simulated module read them.
#pragma once

#include <cstdint>
#include <functional>

#include "attr_store.h"
#include "mpi/mpi_isp_detail.h"
#include "mpi/mpi_isp_shading.h"
#include "mpi/mpi_isp_statistics.h"
#include "mpi/mpi_isp_tone.h"
#include "mpi/mpi_vi_csc.h"

namespace sim {

Store<mpi_isp_gamma_attr_s> &isp_gamma_store();
Store<mpi_isp_drc_attr_s> &isp_drc_store();
Store<mpi_isp_defog_attr_s> &isp_defog_store();
Store<mpi_isp_demosaic_attr_s> &isp_demosaic_store();
Store<mpi_isp_nr_attr_s> &isp_nr_store();
Store<mpi_isp_np_table_s> &isp_np_table_store();
Store<mpi_isp_bayer_sharpen_attr_s> &isp_bayer_sharpen_store();
Store<mpi_isp_yuv_sharpen_attr_s> &isp_yuv_sharpen_store();
Store<mpi_isp_mesh_shading_attr_s> &isp_mesh_shading_store();
Store<mpi_vi_csc_attr_s> &vi_csc_store();

// The exposure histogram that the statistics report. A test (or the control socket) can set it
// outright; otherwise a model of the picture provides it.
void ae_histogram_inject(const uint32_t bins[ISP_AE_HIST_BINS]);
void ae_histogram_clear_injection();
void ae_histogram_source(std::function<bool(uint32_t bins[ISP_AE_HIST_BINS])> fn);

}  // namespace sim
