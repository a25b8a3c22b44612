// Image signal processor of the media platform: memory and init, run loop, vertical-sync wait,
// public and WDR attributes, and the sensor and white-balance library callbacks.
#pragma once

#include <cstddef>

#include "hi_types.h"

typedef HI_S32 ISP_DEV;

struct mpi_isp_window_s {
    HI_S32 s32X;
    HI_S32 s32Y;
    HI_U32 u32Width;
    HI_U32 u32Height;
};

struct mpi_isp_size_s {
    HI_U32 u32Width;
    HI_U32 u32Height;
};

enum mpi_isp_bayer_e : HI_U32 { BAYER_RGGB = 0, BAYER_GRBG = 1, BAYER_GBRG = 2, BAYER_BGGR = 3 };

struct mpi_isp_pub_attr_s {
    mpi_isp_window_s stWndRect;  // the ISP's working window in the sensor picture
    mpi_isp_size_s stSnsSize;    // the sensor picture size
    HI_FLOAT f32FrameRate;
    HI_U32 enBayer;              // mpi_isp_bayer_e
};
static_assert(sizeof(mpi_isp_pub_attr_s) == 32);

// Wide-dynamic-range modes: line-interleaved two-frame and three-frame fusion.
enum mpi_isp_wdr_mode_e : HI_U32 { ISP_WDR_MODE_NONE = 0, ISP_WDR_MODE_2TO1_LINE = 2, ISP_WDR_MODE_3TO1_LINE = 5 };
struct mpi_isp_wdr_mode_s {
    HI_U32 enWDRMode;  // mpi_isp_wdr_mode_e
};

// Kinds of vertical sync that GetVDTimeOut waits for.
enum mpi_isp_vd_type_e : HI_U32 { ISP_VD_FE_START = 0, ISP_VD_FE_END = 1 };

// An algorithm library: an id and a NUL-padded name.
constexpr int ALG_LIB_NAME_SIZE_MAX = 20;
struct mpi_alg_lib_s {
    HI_S32 s32Id;
    HI_CHAR acLibName[ALG_LIB_NAME_SIZE_MAX];
};
static_assert(sizeof(mpi_alg_lib_s) == 24);

// ---- sensor defaults the ISP asks the sensor driver for ------------------------------------------
constexpr int ISP_AUTO_ISO_STRENGTH_NUM = 16;
constexpr int ISP_DRC_DEFAULT_WORDS = 14;
constexpr int ISP_GAMMA_NODE_NUM = 257;

// Per-ISO tables: a valid flag, then one entry per ISO step.
struct mpi_isp_cmos_agc_table_s {
    HI_U8 bValid;
    HI_U8 au8Reserved[3];
    HI_U8 au8SharpenAltD[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8SharpenAltUd[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8SnrThresh[ISP_AUTO_ISO_STRENGTH_NUM];
};
static_assert(sizeof(mpi_isp_cmos_agc_table_s) == 52);

struct mpi_isp_cmos_noise_table_s {
    HI_U8 bValid;
    HI_U8 au8Reserved[3];
    HI_U8 au8NoiseProfileWeightLut[128];
    HI_U8 au8DemosaicWeightLut[128];
};
static_assert(sizeof(mpi_isp_cmos_noise_table_s) == 260);

struct mpi_isp_cmos_demosaic_s {
    HI_U8 bValid;
    HI_U8 au8Reserved[3];
    HI_U16 u16VhSlope, u16AaSlope, u16VaSlope, u16UuSlope, u16SatSlope;
    HI_U16 u16VhThresh, u16AaThresh, u16VaThresh, u16UuThresh, u16SatThresh;
};
static_assert(sizeof(mpi_isp_cmos_demosaic_s) == 24);

struct mpi_isp_cmos_bayer_sharpen_s {
    HI_U8 bValid;
    HI_U8 au8Reserved[3];
    HI_U8 au8SharpenD[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8SharpenUd[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8OverShoot[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8UnderShoot[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8TextureThd[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8EdgeThd[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8LumaWgt[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8Reserved2[4];
};
static_assert(sizeof(mpi_isp_cmos_bayer_sharpen_s) == 120);

struct mpi_isp_cmos_yuv_sharpen_s {
    HI_U8 bValid;
    HI_U8 au8Reserved[3];
    HI_U8 au8Strength[22][ISP_AUTO_ISO_STRENGTH_NUM];  // 22 strength curves over ISO
};
static_assert(sizeof(mpi_isp_cmos_yuv_sharpen_s) == 356);

struct mpi_isp_cmos_gamma_s {
    HI_U32 bValid;
    HI_U16 au16Gamma[ISP_GAMMA_NODE_NUM];
};
static_assert(sizeof(mpi_isp_cmos_gamma_s) == 520);

struct mpi_isp_cmos_sensor_max_resolution_s {
    HI_U32 u32MaxWidth;
    HI_U32 u32MaxHeight;
};

struct mpi_isp_cmos_default_s {
    HI_U32 au32DrcDefault[ISP_DRC_DEFAULT_WORDS];  // dynamic-range-compression defaults
    mpi_isp_cmos_agc_table_s stAgcTbl;
    mpi_isp_cmos_noise_table_s stNoiseTbl;
    mpi_isp_cmos_demosaic_s stDemosaic;
    mpi_isp_cmos_gamma_s stGamma;
    mpi_isp_cmos_bayer_sharpen_s stBayerSharpen;
    mpi_isp_cmos_yuv_sharpen_s stYuvSharpen;
    mpi_isp_cmos_sensor_max_resolution_s stSensorMaxResolution;
    HI_U32 u32SensorId;
    HI_U8 u8SensorMode;
};

struct mpi_isp_cmos_black_level_s {
    HI_U32 bUpdate;
    HI_U16 au16BlackLevel[4];
};

// The platform never writes sensor registers itself: the driver leaves this empty.
struct mpi_isp_sns_regs_info_s {
    HI_U32 enSnsType;
    HI_U32 u32RegNum;
    HI_U32 au32Reserved[8];
};

struct mpi_isp_cmos_sensor_image_mode_s {
    HI_U16 u16Width;
    HI_U16 u16Height;
    HI_FLOAT f32Fps;
};

// The sensor driver's nine callbacks, in the platform's order.
struct mpi_isp_sensor_exp_func_s {
    HI_VOID (*pfn_cmos_sensor_init)(HI_VOID);
    HI_VOID (*pfn_cmos_sensor_exit)(HI_VOID);
    HI_VOID (*pfn_cmos_sensor_global_init)(HI_VOID);
    HI_S32 (*pfn_cmos_set_image_mode)(const mpi_isp_cmos_sensor_image_mode_s *pstSensorImageMode);
    HI_VOID (*pfn_cmos_set_wdr_mode)(HI_U8 u8Mode);
    HI_S32 (*pfn_cmos_get_isp_default)(ISP_DEV IspDev, mpi_isp_cmos_default_s *pstDef);
    HI_S32 (*pfn_cmos_get_isp_black_level)(ISP_DEV IspDev, mpi_isp_cmos_black_level_s *pstBlackLevel);
    HI_S32 (*pfn_cmos_get_sns_reg_info)(mpi_isp_sns_regs_info_s *pstSnsRegsInfo);
    HI_VOID (*pfn_cmos_set_pixel_detect)(HI_BOOL bEnable);
};

struct mpi_isp_sensor_register_s {
    mpi_isp_sensor_exp_func_s stSnsExp;
};

// ---- white-balance library sensor defaults ---------------------------------------------------
struct mpi_awb_agc_table_s {
    HI_U8 bValid;
    HI_U8 au8Saturation[ISP_AUTO_ISO_STRENGTH_NUM];
    HI_U8 au8Reserved[3];
};
static_assert(sizeof(mpi_awb_agc_table_s) == 20);

struct mpi_awb_ccm_s {
    HI_U16 u16HighColorTemp;
    HI_U16 au16HighCCM[9];
    HI_U16 u16MidColorTemp;
    HI_U16 au16MidCCM[9];
    HI_U16 u16LowColorTemp;
    HI_U16 au16LowCCM[9];
};
static_assert(sizeof(mpi_awb_ccm_s) == 60);

struct mpi_awb_sensor_default_s {
    HI_U16 u16WbRefTemp;          // reference colour temperature
    HI_U16 au16GainOffset[4];     // static gains R, Gr, Gb, B at the reference
    HI_S32 as32WbPara[6];         // the colour-temperature curve's parameters
    HI_U16 au16Reserved1[4];
    mpi_awb_agc_table_s stAgcTbl;
    mpi_awb_ccm_s stCcm;
    HI_U16 au16Reserved2[3];
    HI_U8 u8Tail;
};
static_assert(sizeof(mpi_awb_sensor_default_s) == 132);
static_assert(offsetof(mpi_awb_sensor_default_s, stAgcTbl) == 44 && offsetof(mpi_awb_sensor_default_s, u8Tail) == 130);

struct mpi_awb_sensor_exp_func_s {
    HI_S32 (*pfn_cmos_get_awb_default)(ISP_DEV IspDev, mpi_awb_sensor_default_s *pstAwbSnsDft);
};

struct mpi_awb_sensor_register_s {
    mpi_awb_sensor_exp_func_s stSnsExp;
};

// ---- calls ---------------------------------------------------------------------------------
HI_S32 HI_MPI_ISP_SensorRegCallBack(ISP_DEV IspDev, HI_U32 u32SensorId, const mpi_isp_sensor_register_s *pstRegister);
HI_S32 HI_MPI_ISP_SensorUnRegCallBack(ISP_DEV IspDev, HI_U32 u32SensorId);
HI_S32 HI_MPI_AWB_SensorRegCallBack(ISP_DEV IspDev, const mpi_alg_lib_s *pstAwbLib, HI_U32 u32SensorId,
                                    const mpi_awb_sensor_register_s *pstRegister);
HI_S32 HI_MPI_AWB_SensorUnRegCallBack(ISP_DEV IspDev, const mpi_alg_lib_s *pstAwbLib, HI_U32 u32SensorId);
// The platform's own white-balance library.
HI_S32 HI_MPI_AWB_Register(ISP_DEV IspDev, const mpi_alg_lib_s *pstAwbLib);
HI_S32 HI_MPI_AWB_UnRegister(ISP_DEV IspDev, const mpi_alg_lib_s *pstAwbLib);

// The exposure and autofocus libraries are the program's own, registered under the platform's
// names by their blocks.
HI_S32 HI_MPI_AE_Register(ISP_DEV IspDev, const mpi_alg_lib_s *pstAeLib);
HI_S32 HI_MPI_AF_Register(ISP_DEV IspDev, const mpi_alg_lib_s *pstAfLib);

HI_S32 HI_MPI_ISP_MemInit(ISP_DEV IspDev);
HI_S32 HI_MPI_ISP_SetWDRMode(ISP_DEV IspDev, const mpi_isp_wdr_mode_s *pstWDRMode);
HI_S32 HI_MPI_ISP_GetWDRMode(ISP_DEV IspDev, mpi_isp_wdr_mode_s *pstWDRMode);
HI_S32 HI_MPI_ISP_SetPubAttr(ISP_DEV IspDev, const mpi_isp_pub_attr_s *pstPubAttr);
HI_S32 HI_MPI_ISP_GetPubAttr(ISP_DEV IspDev, mpi_isp_pub_attr_s *pstPubAttr);
HI_S32 HI_MPI_ISP_Init(ISP_DEV IspDev);
// Runs the ISP loop on the calling thread for as long as the ISP runs.
HI_S32 HI_MPI_ISP_Run(ISP_DEV IspDev);
HI_S32 HI_MPI_ISP_Exit(ISP_DEV IspDev);
// Waits for the next vertical sync of the given kind, at most u32MilliSec.
HI_S32 HI_MPI_ISP_GetVDTimeOut(ISP_DEV IspDev, HI_U32 enIspVDType, HI_U32 u32MilliSec);
