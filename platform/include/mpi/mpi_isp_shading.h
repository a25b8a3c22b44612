// Lens shading of the ISP: the mesh correction, its calibration from a raw frame, and the
// black levels the calibration subtracts.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

// The mesh correction: three gain grids (R, G, B) of 32 x 32 nodes over the picture, 1024 = 1.0,
// interpolated between nodes.
constexpr HI_U32 ISP_MLSC_GRID = 32;
constexpr HI_U32 ISP_MLSC_NODES = ISP_MLSC_GRID * ISP_MLSC_GRID;
struct mpi_isp_mesh_shading_attr_s {
    HI_U32 bEnable;           // 0: 1 on
    HI_U32 enMeshLsMode;      // 4
    HI_U8 u8MeshScale;        // 8
    HI_U8 u8Reserved;
    HI_U16 u16MeshStrength;   // 10: 1024 full correction
    HI_U32 au32MeshWeight[4]; // 12
    HI_U32 au32MeshTable[3][ISP_MLSC_NODES];  // 28
};
static_assert(sizeof(mpi_isp_mesh_shading_attr_s) == 12316);
static_assert(offsetof(mpi_isp_mesh_shading_attr_s, u16MeshStrength) == 10);
static_assert(offsetof(mpi_isp_mesh_shading_attr_s, au32MeshTable) == 28);

struct mpi_isp_black_level_s {
    HI_U16 au16BlackLevel[4];  // R, Gr, Gb, B
};

// Settings of a calibration (28 bytes).
struct mpi_isp_mlsc_calibration_cfg_s {
    HI_U32 u32Version;       // 0: 1
    HI_U32 enBayer;          // 4: mpi_isp_bayer_e
    HI_U32 u32RawBit;        // 8: 8, 10, 12, 14 or 16
    HI_U8 u8Accuracy;        // 12
    HI_U8 u8Smooth;          // 13
    HI_U8 u8FitRangeH;       // 14: percent
    HI_U8 u8FitRangeV;       // 15: percent
    HI_U16 u16ImgHeight;     // 16
    HI_U16 u16ImgWidth;      // 18
    HI_U16 au16BlackLevel[4];// 20
};
static_assert(sizeof(mpi_isp_mlsc_calibration_cfg_s) == 28);
static_assert(offsetof(mpi_isp_mlsc_calibration_cfg_s, u16ImgHeight) == 16);

// The three output tables of a calibration (R, G and B gain grids).
struct mpi_isp_mesh_shading_table_s {
    HI_U32 *pu32Table[3];  // each ISP_MLSC_NODES gains
};

HI_S32 HI_MPI_ISP_SetMeshShadingAttr(ISP_DEV IspDev, const mpi_isp_mesh_shading_attr_s *pstAttr);
HI_S32 HI_MPI_ISP_GetMeshShadingAttr(ISP_DEV IspDev, mpi_isp_mesh_shading_attr_s *pstAttr);
HI_S32 HI_MPI_ISP_GetBlackLevelAttr(ISP_DEV IspDev, mpi_isp_black_level_s *pstBlackLevel);
// Works out the gain tables that flatten a raw frame of a flat field: `samples` holds
// width x height 16-bit samples in the Bayer order of the settings.
HI_S32 HI_MPI_ISP_MeshShadingCalibration(const HI_U16 *pu16SrcRaw, const mpi_isp_mlsc_calibration_cfg_s *pstCfg,
                                         mpi_isp_mesh_shading_table_s *pstTables);
