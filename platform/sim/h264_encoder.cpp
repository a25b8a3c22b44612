// openh264 behind the simulated encoder channel. Kept in its own file: its header clashes with
// other codec headers.
#include "h264_encoder.h"

#include <cstring>
#include <wels/codec_api.h>

namespace sim {

void Picture::resize(uint32_t width, uint32_t height)
{
    w = width;
    h = height;
    y.assign(static_cast<size_t>(w) * h, 16);
    u.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
    v.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
}

H264Encoder::H264Encoder(const H264Config &cfg) : cfg_(cfg)
{
    ISVCEncoder *e = nullptr;
    if (WelsCreateSVCEncoder(&e) != 0 || !e) return;
    int quiet = WELS_LOG_QUIET;
    e->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt p;
    std::memset(&p, 0, sizeof p);
    e->GetDefaultParams(&p);
    const float fps = static_cast<float>(cfg.fps ? cfg.fps : 25);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = static_cast<int>(cfg.width);
    p.iPicHeight = static_cast<int>(cfg.height);
    p.iRCMode = RC_BITRATE_MODE;
    p.iTargetBitrate = static_cast<int>(cfg.bitrate_kbps * 1000);
    p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    p.fMaxFrameRate = fps;
    p.uiIntraPeriod = cfg.gop ? cfg.gop : 1;
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bEnableFrameSkip = false;
    p.iMultipleThreadIdc = 1;
    p.iSpatialLayerNum = 1;
    p.iTemporalLayerNum = 1;
    p.iEntropyCodingModeFlag = 0;
    p.iComplexityMode = LOW_COMPLEXITY;
    p.bEnableDenoise = false;
    p.bEnableSceneChangeDetect = false;
    p.bEnableBackgroundDetection = true;
    p.bEnableAdaptiveQuant = false;
    p.bEnableLongTermReference = false;
    p.iNumRefFrame = 1;
    SSpatialLayerConfig &l = p.sSpatialLayers[0];
    l.iVideoWidth = p.iPicWidth;
    l.iVideoHeight = p.iPicHeight;
    l.fFrameRate = fps;
    l.iSpatialBitrate = p.iTargetBitrate;
    l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    l.uiProfileIdc = PRO_BASELINE;
    l.uiLevelIdc = LEVEL_UNKNOWN;
    l.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    l.sSliceArgument.uiSliceNum = 1;
    // The colours the pictures carry, so that every player renders them alike: the chain's
    // converter writes limited-range YUV with the BT.601 matrix from BT.709 primaries and transfer.
    l.bVideoSignalTypePresent = true;
    l.uiVideoFormat = VF_UNDEF;
    l.bFullRange = false;
    l.bColorDescriptionPresent = true;
    l.uiColorPrimaries = CP_BT709;
    l.uiTransferCharacteristics = TRC_BT709;
    l.uiColorMatrix = CM_SMPTE170M;
    if (e->InitializeExt(&p) != 0) {
        WelsDestroySVCEncoder(e);
        return;
    }
    int fmt = videoFormatI420;
    e->SetOption(ENCODER_OPTION_DATAFORMAT, &fmt);
    enc_ = e;
}

H264Encoder::~H264Encoder()
{
    if (!enc_) return;
    auto *e = static_cast<ISVCEncoder *>(enc_);
    e->Uninitialize();
    WelsDestroySVCEncoder(e);
}

void H264Encoder::force_idr()
{
    if (enc_) static_cast<ISVCEncoder *>(enc_)->ForceIntraFrame(true);
}

std::vector<std::vector<uint8_t>> H264Encoder::encode(const Picture &pic, uint64_t ts_ms)
{
    std::vector<std::vector<uint8_t>> nals;
    if (!enc_ || pic.w != cfg_.width || pic.h != cfg_.height) return nals;
    auto *e = static_cast<ISVCEncoder *>(enc_);
    SSourcePicture src;
    std::memset(&src, 0, sizeof src);
    src.iColorFormat = videoFormatI420;
    src.iPicWidth = static_cast<int>(pic.w);
    src.iPicHeight = static_cast<int>(pic.h);
    src.iStride[0] = static_cast<int>(pic.w);
    src.iStride[1] = src.iStride[2] = static_cast<int>(pic.w / 2);
    src.pData[0] = const_cast<unsigned char *>(pic.y.data());
    src.pData[1] = const_cast<unsigned char *>(pic.u.data());
    src.pData[2] = const_cast<unsigned char *>(pic.v.data());
    src.uiTimeStamp = static_cast<long long>(ts_ms);
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (e->EncodeFrame(&src, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip) return nals;
    for (int li = 0; li < info.iLayerNum; ++li) {
        const SLayerBSInfo &layer = info.sLayerInfo[li];
        const unsigned char *p = layer.pBsBuf;
        for (int ni = 0; ni < layer.iNalCount; ++ni) {
            const int len = layer.pNalLengthInByte[ni];
            nals.emplace_back(p, p + len);
            p += len;
        }
    }
    return nals;
}

}  // namespace sim
