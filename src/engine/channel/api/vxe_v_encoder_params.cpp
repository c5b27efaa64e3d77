// The parameter entries of an encoder channel: encoding parameters and their checks, H.264
// options, key frames, adaptive rate and size (ARS), send, quality-mode, SRTP, retransmission and
// network-type parameters, and the codec-specific entries that are absent on this platform.
#include <cstring>

#include "engine/channel/api/vxe_v_capture_internal.h"
#include "engine/channel/api/vxe_v_entry.h"
#include "engine/channel/core/vie_base.h"
#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_network.h"
#include "engine/channel/core/vie_rtp_rtcp.h"

namespace {

using vxe_engine::VideoCodec;

constexpr uint32_t kBitRateMin = 12;     // kbit/s
constexpr uint32_t kBitRateMax = 30000;  // kbit/s
constexpr uint32_t kPktLenMin = 400;
constexpr uint32_t kPktLenMax = 2000;
constexpr uint32_t kPktHeadroom = 156;  // bytes of a packet kept for headers, extensions and FEC
constexpr uint32_t kFrameRateMax = 60;
constexpr uint32_t kArsLevelMax = 8;  // entries of the resolution list outside VT mode: below 8
constexpr uint32_t kArsSortMax = 7;   // entries a per-orientation list may hold
constexpr uint32_t kRefFrameMax = 16;
constexpr uint32_t kSliceBytesMin = 100;
constexpr uint32_t kScalePNumMax = 3;
constexpr uint32_t kNetTypeMax = 3;

// The H.264 codes: software, hardware and SVC.
bool IsH264Codec(uint32_t uiCodec) {
  return uiCodec == VXE_V_ENCODER_H264_SW || uiCodec == VXE_V_ENCODER_H264_HW ||
         uiCodec == VXE_V_ENCODER_SVC_SW;
}

bool IsHardCodec(uint32_t uiCodec) {
  return uiCodec == VXE_V_ENCODER_H264_HW || uiCodec == VXE_V_ENCODER_H265_HW;
}

bool IsAntiPktLossKnown(uint32_t uiMode) {
  switch (uiMode) {
    case 0:
    case 10:
    case 11:
    case 12:
    case 20:
    case 21:
    case 22:
    case 23:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
      return true;
    default:
      return false;
  }
}

uint32_t AlignUp16(uint32_t uiValue) {
  return (uiValue + 15u) & ~15u;
}

// Picture-size ranges of CheckEncParams by codec.
void SizeRange(uint32_t uiCodec, uint32_t *puiMinW, uint32_t *puiMaxW, uint32_t *puiMinH,
               uint32_t *puiMaxH) {
  *puiMinW = 90;
  *puiMaxW = 3840;
  *puiMinH = 90;
  *puiMaxH = uiCodec == VXE_V_ENCODER_H264_SW ? 2160 : 4320;
  if (uiCodec == VXE_V_ENCODER_H264_HW) {
    *puiMinW = 192;
    *puiMinH = 192;
    *puiMaxH = 2160;
  }
}

uint32_t CheckEncParams(const STRU_ENCODER_CHANNEL_HANDLE *pstEnc, _VXE_V_ENC_PARAMS *pstParams) {
  const int iChannel = pstEnc->iVEngineChnId;
  if (IsRtcpOnly(pstEnc)) {
    VXE_V_ERR("%s Enc Channel(%d) is Rtcp Status Channel", VXE_ENC_TAG, iChannel);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eChannelMode > 3) {
    VXE_V_WARN("%s Enc Channel(%d) input params is invaild:%u", VXE_ENC_TAG, iChannel,
               pstParams->eChannelMode);
  }
  const uint32_t uiCodec = pstParams->eCodecType;
  if (uiCodec != VXE_V_ENCODER_H264_SW && uiCodec != VXE_V_ENCODER_H264_HW &&
      uiCodec != VXE_V_ENCODER_SVC_SW && uiCodec != VXE_V_ENCODER_H265_SW &&
      uiCodec != VXE_V_ENCODER_H265_HW) {
    VXE_V_ERR("%s CodecType(%u) is invalid !", VXE_ENC_TAG, uiCodec);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (gstGlobalInfo.bH264SoftEnable == 0 &&
      (uiCodec == VXE_V_ENCODER_H264_SW || uiCodec == VXE_V_ENCODER_SVC_SW)) {
    VXE_V_ERR("VXE_V_ENCODER_H264_SW and VXE_V_ENCODER_SVC_SW is not support !");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (gstGlobalInfo.bH265Enable == 0 && uiCodec == VXE_V_ENCODER_H265_SW) {
    VXE_V_ERR("VXE_V_ENCODER_H265_SW is not support !");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiPayloadType < 1 || pstParams->uiPayloadType > 127) {
    VXE_V_ERR("%s PayloadType(%u) is invalid !Range[%d, %d]", VXE_ENC_TAG, pstParams->uiPayloadType,
              1, 127);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiPayloadType == pstEnc->uiFecPktPT ||
      pstParams->uiPayloadType == pstEnc->uiRedPktPT) {
    VXE_V_ERR("stEncParams.uiPayloadType(%u) is equal to uiFecPktPT(%u) or uiRedPktPT(%u)",
              pstParams->uiPayloadType, pstEnc->uiFecPktPT, pstEnc->uiRedPktPT);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (IsHardCodec(uiCodec)) {
    for (const STRU_ENCODER_CHANNEL_HANDLE *pstOther : g_stVideoEngineCtx.apstEncChannel) {
      if (pstOther == nullptr || pstOther == pstEnc) continue;
      if (IsHardCodec(pstOther->stEncParams.eCodecType)) {
        VXE_V_ERR("%s Ios hard encode channel can't create more than (%d)", VXE_ENC_TAG,
                  VXE_MAX_HARD_ENC_CHN_NUM);
        return VXE_V_ERR_NO_RESOURCE;
      }
    }
  }
  if (pstParams->eChannelPriority > 2) {
    VXE_V_ERR("%s eChannelPriority[%u]  is invalid", VXE_ENC_TAG, pstParams->eChannelPriority);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiMaxPktLen < kPktLenMin || pstParams->uiMaxPktLen > kPktLenMax) {
    VXE_V_ERR("%s uiMaxPktLen[%u] size is invalid!Range[%u, %u]", VXE_ENC_TAG,
              pstParams->uiMaxPktLen, kPktLenMin, kPktLenMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  // Written so that a NaN is refused too.
  if (!(pstParams->fFrameRate >= 1.0f && pstParams->fFrameRate <= 60.0f)) {
    VXE_V_ERR("%s fFrameRate(%f) is invalid !Range[%u, %u]", VXE_ENC_TAG,
              static_cast<double>(pstParams->fFrameRate), 1u, kFrameRateMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiBitRate > pstParams->uiMaxBitRate) {
    VXE_V_ERR("%s uiBitRate(%u) is larger than uiMaxBitRate(%u)", VXE_ENC_TAG, pstParams->uiBitRate,
              pstParams->uiMaxBitRate);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiCodec == VXE_V_ENCODER_H265_SW) {
    const uint64_t ullArea = static_cast<uint64_t>(pstParams->uiWidth) * pstParams->uiHeight;
    if (ullArea < 90ull * 90ull || ullArea > 7680ull * 4320ull) {
      VXE_V_ERR("input width(%u) or height(%u) is invalid! Range[%d*%d, %d*%d]", pstParams->uiWidth,
                pstParams->uiHeight, 90, 90, 7680, 4320);
      return VXE_V_ERR_INVALID_PARAM;
    }
  } else {
    uint32_t uiMinW = 0, uiMaxW = 0, uiMinH = 0, uiMaxH = 0;
    SizeRange(uiCodec, &uiMinW, &uiMaxW, &uiMinH, &uiMaxH);
    if (pstParams->uiWidth < uiMinW || pstParams->uiWidth > uiMaxW) {
      VXE_V_ERR("%s Width([%u) is invalid !Range[%u, %u]", VXE_ENC_TAG, pstParams->uiWidth, uiMinW,
                uiMaxW);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (pstParams->uiHeight < uiMinH || pstParams->uiHeight > uiMaxH) {
      VXE_V_ERR("%s Height(%u) is invalid !Range[%u, %u]", VXE_ENC_TAG, pstParams->uiHeight, uiMinH,
                uiMaxH);
      return VXE_V_ERR_INVALID_PARAM;
    }
  }
  if (pstParams->uiSendBitRate < kBitRateMin || pstParams->uiSendBitRate > kBitRateMax) {
    VXE_V_ERR("%s uiSendBitRate(%u) is invalid !Range[%u, %u]", VXE_ENC_TAG,
              pstParams->uiSendBitRate, kBitRateMin, kBitRateMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiBitRate < kBitRateMin || pstParams->uiBitRate > kBitRateMax) {
    VXE_V_ERR("%s uiBitRate(%u) is invalid !Range[%u, %u]", VXE_ENC_TAG, pstParams->uiBitRate,
              kBitRateMin, kBitRateMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiMaxBitRate < kBitRateMin || pstParams->uiMaxBitRate > kBitRateMax) {
    VXE_V_ERR("%s uiMaxBitRate(%u) is invalid !Range[%u, %u]", VXE_ENC_TAG, pstParams->uiMaxBitRate,
              kBitRateMin, kBitRateMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiEncQuality > 2) {
    VXE_V_ERR("%s H264 enc params uiEncQuality(%u) is invalid !Range[%d, %d]", VXE_ENC_TAG,
              pstParams->uiEncQuality, 0, 2);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eRCType > 2) {
    VXE_V_ERR("%s eRCType(%u) is invalid !Range[%u, %u]", VXE_ENC_TAG, pstParams->eRCType, 0u, 1u);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiCodec != VXE_V_ENCODER_H264_HW && pstParams->eRCType != 1 && pstParams->bDataChannel != 0) {
    VXE_V_ERR("%s DataChannel is only support VBR,current eRCType is [%u]", VXE_ENC_TAG,
              pstParams->eRCType);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!IsAntiPktLossKnown(pstParams->eAntiPktLoss)) {
    VXE_V_ERR("%s eAntiPktLossn[%u]  is invalid", VXE_ENC_TAG, pstParams->eAntiPktLoss);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eAntiPktLoss >= 30 && g_bEnableZudORU.load() == 0) {
    VXE_V_ERR("%s eAntiPktLossn[%u] g_bEnableZudORU:%u is invalid", VXE_ENC_TAG,
              pstParams->eAntiPktLoss, g_bEnableZudORU.load());
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eEffectPriority > 2) {
    VXE_V_ERR("%s Enc channle(%p) eEffectPriority(%u)  is not in the Range[%d,%d]!", VXE_ENC_TAG,
              static_cast<const void *>(pstEnc), pstParams->eEffectPriority, 0, 2);
    return VXE_V_ERR_INVALID_PARAM;
  }
  // 5:1 rule: kbit/s at 12 bits a pixel compressed 5:1. The pixel count is at most 3840 x 4320
  // here, so the 32-bit product cannot overflow.
  const uint32_t uiPerFrame = pstParams->uiWidth * pstParams->uiHeight * 24u / 2000u;
  const uint32_t uiCap =
      static_cast<uint32_t>(pstParams->fFrameRate * static_cast<float>(uiPerFrame) / 5.0f);
  if (pstParams->uiBitRate > uiCap) {
    VXE_V_WARN("Compression ratio is smaller than 5:1, set uiBitrate (%u) to (%u)!",
               pstParams->uiBitRate, uiCap);
    pstParams->uiBitRate = uiCap;
  }
  const bool bVt = g_bIsVTConversation.load() != 0;
  const uint32_t uiLevels = pstParams->uiResolutionLevel;
  if (!bVt && uiLevels >= kArsLevelMax) {
    VXE_V_ERR("%s Enc channel(%p) ARS uiResolutionLevel(%u) is not in the Range[0,4]!", VXE_ENC_TAG,
              static_cast<const void *>(pstEnc), uiLevels);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (bVt || uiLevels == 0) return 0;
  const bool bAlign = uiCodec == VXE_V_ENCODER_H264_HW || uiCodec == VXE_V_ENCODER_SVC_SW ||
                      uiCodec == VXE_V_ENCODER_H265_HW;
  const uint32_t uiMaxH = uiCodec == VXE_V_ENCODER_H264_SW ? 2160 : 4320;
  for (uint32_t i = 0; i < uiLevels; ++i) {
    _VXE_V_RESOLUTION &stRes = pstParams->stResolutionArch[i];
    if (stRes.uiWidth < 90 || stRes.uiWidth > 3840) {
      VXE_V_ERR("%s Width([%u) is invalid !Range[%u, %u]", VXE_ENC_TAG, stRes.uiWidth, 90u, 3840u);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (stRes.uiHeight < 90 || stRes.uiHeight > uiMaxH) {
      VXE_V_ERR("%s Height(%u) is invalid !Range[%u, %u]", VXE_ENC_TAG, stRes.uiHeight, 90u,
                uiMaxH);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (bAlign && stRes.uiWidth % 16 != 0) {
      VXE_V_WARN("stResolutionArch[%u].uiWidth(%u) is not align(%d), change it to align (%u)!", i,
                 stRes.uiWidth, 16, AlignUp16(stRes.uiWidth));
      stRes.uiWidth = AlignUp16(stRes.uiWidth);
      VXE_V_WARN("stResolutionArch[%u].uiWidth change to (%u)!", i, stRes.uiWidth);
    }
    if (bAlign && stRes.uiHeight % 16 != 0) {
      VXE_V_WARN("stResolutionArch[%u].uiHeight(%u) is not align(%d), change it to align (%u)!", i,
                 stRes.uiHeight, 16, AlignUp16(stRes.uiHeight));
      stRes.uiHeight = AlignUp16(stRes.uiHeight);
      VXE_V_WARN("stResolutionArch[%u].uiHeight change to (%u)!", i, stRes.uiHeight);
    }
    if (i > 0) {
      const _VXE_V_RESOLUTION &stPrev = pstParams->stResolutionArch[i - 1];
      if (stPrev.uiWidth > stRes.uiWidth || stPrev.uiHeight > stRes.uiHeight) {
        VXE_V_ERR(
            "%s Enc channel(%p) ARS uiFrameSize[%u](%u*%u) is bigger than "
            "uiFrameSize[%u](%u*%u)!",
            VXE_ENC_TAG, static_cast<const void *>(pstEnc), i - 1, stPrev.uiWidth, stPrev.uiHeight,
            i, stRes.uiWidth, stRes.uiHeight);
        return VXE_V_ERR_INVALID_PARAM;
      }
    }
    if (stRes.uiMinFrameRate < 1 || stRes.uiMinFrameRate > kFrameRateMax) {
      VXE_V_ERR("%s Enc channel(%p) ARS FrameSizeMinFramerate(%u)  is not in the Range[%d,%d]!",
                VXE_ENC_TAG, static_cast<const void *>(pstEnc), stRes.uiMinFrameRate, 1, 60);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (stRes.uiMaxFrameRate > kFrameRateMax || stRes.uiMaxFrameRate < stRes.uiMinFrameRate) {
      VXE_V_ERR("%s Enc channel(%p) ARS FrameSizeMaxFramerate(%u)  is not in the Range[%u,%d]!",
                VXE_ENC_TAG, static_cast<const void *>(pstEnc), stRes.uiMaxFrameRate,
                stRes.uiMinFrameRate, 60);
      return VXE_V_ERR_INVALID_PARAM;
    }
  }
  return 0;
}

void SetH264Defaults(_VXE_V_H264_PARAMS *pstH264, uint32_t uiRtpType, uint32_t uiPeakRatio) {
  *pstH264 = _VXE_V_H264_PARAMS{};
  pstH264->eRtpType = uiRtpType;
  pstH264->eProfile = VXE_V_H264_BP;
  pstH264->uiPeakRatio = uiPeakRatio;
  pstH264->iShortTermRefFrmCnt = 1;
}

// The packetisation mode of an H.264 packetisation type (1 when the type is unknown, which the
// option check has refused already).
uint32_t PacketModeOf(uint32_t uiRtpType) {
  uint32_t uiMode = 1;
  if (VXE_Video_ERtpTypeConvert(uiRtpType, &uiMode) != 0) return 1;
  return uiMode;
}

uint32_t EncParamsConversion(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                             const _VXE_V_ENC_PARAMS *pstParams, VideoCodec *pstCodec) {
  *pstCodec = VideoCodec{};
  (void)VXE_Video_CodecTypeConversionTo(pstParams->eCodecType, pstCodec);
  pstCodec->plType = static_cast<uint8_t>(pstParams->uiPayloadType);
  pstCodec->width = static_cast<uint16_t>(pstParams->uiWidth);
  pstCodec->height = static_cast<uint16_t>(pstParams->uiHeight);
  pstCodec->startBitrate = pstParams->uiBitRate;
  pstCodec->maxBitrate = pstParams->uiMaxBitRate;
  pstCodec->sendBitrate = pstParams->uiSendBitRate;
  pstCodec->keyInterval = pstParams->uiKeyInterval;
  pstCodec->effectPriority = pstParams->eEffectPriority;
  pstCodec->minBitrate = kBitRateMin;
  pstCodec->maxFramerate = static_cast<uint8_t>(pstParams->fFrameRate);
  pstCodec->isInConf = pstParams->isInConf;
  VXE_V_INFO("Deliver conf state to encoder, isInConf: %u.", pstParams->isInConf);
  const uint32_t uiCodec = pstParams->eCodecType;
  if (uiCodec == VXE_V_ENCODER_H265_SW || uiCodec == VXE_V_ENCODER_H265_HW) return 0;
  if (!IsH264Codec(uiCodec)) return VXE_V_ERR_ENGINE;
  const bool bHard = uiCodec == VXE_V_ENCODER_H264_HW;
  vxe_engine::VideoCodecH264 &stH264 = pstCodec->specific.h264;
  const _VXE_V_H264_PARAMS &stOpt = pstEnc->stH264Params;
  const uint32_t uiDefaultSlice = pstParams->uiMaxPktLen - kPktHeadroom;
  if (pstEnc->bH264ParamsSet != 0) {
    stH264.peakRatio = static_cast<float>(stOpt.uiPeakRatio);
    stH264.profile = stOpt.eProfile;
    stH264.dct8x8 = stOpt.eProfile == VXE_V_H264_HP ? 1 : 0;
    if (bHard && stOpt.bCabac <= 1) {
      stH264.cabac = stOpt.bCabac;
    } else {
      stH264.cabac = stOpt.eProfile == VXE_V_H264_HP ? 1 : 0;
    }
    stH264.packetMode = PacketModeOf(stOpt.eRtpType);
    stH264.multilayerMode = stOpt.uiScalePNum;
    stH264.sliceBytes = stH264.packetMode == 1 ? uiDefaultSlice : stOpt.uiSliceBytes;
  } else {
    stH264.packetMode = bHard ? 2 : 1;
    stH264.peakRatio = bHard ? 5.0f : 2.0f;
    stH264.profile = VXE_V_H264_BP;
    stH264.multilayerMode = 0;
    stH264.sliceBytes = uiDefaultSlice;
    SetH264Defaults(&pstEnc->stH264Params, bHard ? 2 : 0, bHard ? 5 : 2);
  }
  uint32_t uiMaxW = pstParams->uiWidth;
  uint32_t uiMaxH = pstParams->uiHeight;
  const uint32_t uiLevels = pstParams->uiResolutionLevel;
  if (uiLevels > 0 && uiLevels <= VXE_V_RESOLUTION_MAX) {
    const _VXE_V_RESOLUTION &stLast = pstParams->stResolutionArch[uiLevels - 1];
    if (stLast.uiWidth > uiMaxW) uiMaxW = stLast.uiWidth;
    if (stLast.uiHeight > uiMaxH) uiMaxH = stLast.uiHeight;
  }
  stH264.maxWidth = static_cast<uint16_t>(uiMaxW);
  stH264.maxHeight = static_cast<uint16_t>(uiMaxH);
  stH264.keyFrameMaxInterval = 0x7FFFFFFF;
  (void)memcpy(pstCodec->plName, "H264", 5);
  if (bHard) {
    stH264.shortTermRefCount = 1;
    stH264.longTermRefCount = 0;
    stH264.longTermRefInterval = 0;
    return 0;
  }
  stH264.quality = static_cast<uint8_t>(pstParams->uiEncQuality);
  stH264.rcType = pstParams->eRCType;
  stH264.intraRefresh = 0;
  stH264.swCtrlWord = 0;
  stH264.referenceLayerNum = 2;
  stH264.refNum = 1;
  stH264.swCtrlFloat = 0.0f;
  stH264.skip = 0;
  stH264.shortTermRefCount = pstEnc->stH264Params.iShortTermRefFrmCnt;
  stH264.longTermRefCount = pstEnc->stH264Params.iLongTermRefFrmCnt;
  stH264.longTermRefInterval = pstEnc->stH264Params.iLongTermRefFrmInterval;
  stH264.desktopShare = pstParams->bDataChannel == 1 ? 1 : 0;
  stH264.svc = uiCodec == VXE_V_ENCODER_SVC_SW ? 1 : 0;
  return 0;
}

// The complexity rule: a software VBR data channel with H.264 options gets its QP control.
uint32_t ApplyComplexityRule(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  const _VXE_V_ENC_PARAMS &stParams = pstEnc->stEncParams;
  if (stParams.eCodecType != VXE_V_ENCODER_H264_SW || stParams.bDataChannel != 1 ||
      stParams.eRCType != 1 || pstEnc->bH264ParamsSet != 1) {
    return 0;
  }
  const int iRet = g_stVideoEngineCtx.pstViECodec->EnableH264ComplexityControlQP(
      pstEnc->iVEngineChnId, static_cast<int>(pstEnc->uiComplexityQP));
  if (iRet != 0) {
    VXE_V_ERR("EnableH264ComplexityControlQP ERR");
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

// ---- ARS list helpers (VT-conversation mode only) ----

struct ArsSize {
  uint32_t uiW;
  uint32_t uiH;
};
constexpr ArsSize kSizes43[] = {{640, 480}, {480, 360}, {320, 240},
                                {480, 640}, {360, 480}, {240, 320}};
constexpr ArsSize kSizes169[] = {{1280, 720}, {960, 540}, {640, 360}, {320, 180},
                                 {720, 1280}, {540, 960}, {360, 640}, {180, 320}};

template <size_t N>
bool InSizes(const ArsSize (&astSizes)[N], uint32_t uiW, uint32_t uiH) {
  for (const ArsSize &stSize : astSizes) {
    if (stSize.uiW == uiW && stSize.uiH == uiH) return true;
  }
  return false;
}

}  // namespace

uint32_t CheckResolution(const _VXE_V_RESOLUTION *pstList, uint32_t uiCount) {
  for (uint32_t i = 0; i < uiCount; ++i) {
    VXE_V_INFO("###ARS resolution_list[%u] width:%u height:%u", i, pstList[i].uiWidth,
               pstList[i].uiHeight);
  }
  bool b43 = false;
  bool b169 = false;
  for (uint32_t i = 0; i < uiCount; ++i) {
    const uint64_t ullW = pstList[i].uiWidth;
    const uint64_t ullH = pstList[i].uiHeight;
    if (3 * ullW == 4 * ullH || 4 * ullW == 3 * ullH) {
      if (!InSizes(kSizes43, pstList[i].uiWidth, pstList[i].uiHeight)) {
        VXE_V_ERR("###ARS The resolution in resolution_list is not supported!");
        return VXE_V_ERR_INVALID_PARAM;
      }
      b43 = true;
    } else if (9 * ullW == 16 * ullH || 16 * ullW == 9 * ullH) {
      if (!InSizes(kSizes169, pstList[i].uiWidth, pstList[i].uiHeight)) {
        VXE_V_ERR("###ARS The resolution in resolution_list is not supported!");
        return VXE_V_ERR_INVALID_PARAM;
      }
      b169 = true;
    } else {
      VXE_V_ERR("###ARS The resolution_list contain wrong value!");
      return VXE_V_ERR_INVALID_PARAM;
    }
  }
  if (b43 && b169) {
    VXE_V_ERR("###ARS The resolution_list contain two kinds of resolution!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

void ResolutionSwap(_VXE_V_RESOLUTION *pstA, _VXE_V_RESOLUTION *pstB) {
  if (pstA == pstB) return;
  const _VXE_V_RESOLUTION stTmp = *pstA;
  *pstA = *pstB;
  *pstB = stTmp;
}

void ResolutionArchSort(_VXE_V_RESOLUTION *pstList, uint32_t uiCount) {
  for (uint32_t i = 0; i < uiCount; ++i) {
    _VXE_V_RESOLUTION stMin = pstList[i];
    for (uint32_t j = i + 1; j < uiCount; ++j) {
      if (pstList[j].uiWidth < stMin.uiWidth) {
        const _VXE_V_RESOLUTION stTmp = pstList[j];
        pstList[j] = stMin;
        stMin = stTmp;
      }
    }
    pstList[i] = stMin;
  }
}

uint32_t CheckArsResolutionParams(const _VXE_V_RESOLUTION *pstList, uint32_t uiCount) {
  if (uiCount > kArsSortMax) {
    VXE_V_ERR("###ARS size(%u) is not in the Range[0,4]!", uiCount);
    return VXE_V_ERR_INVALID_PARAM;
  }
  const bool bLandscape = bHorizontal.load() != 0;
  const uint32_t uiMaxW = bLandscape ? 3840 : 2160;
  const uint32_t uiMaxH = bLandscape ? 2160 : 3840;
  for (uint32_t i = 0; i < uiCount; ++i) {
    const _VXE_V_RESOLUTION &stRes = pstList[i];
    if (stRes.uiWidth < 90 || stRes.uiWidth > uiMaxW) {
      VXE_V_ERR("###ARS Width([%u) is invalid !Range[%u, %u]", stRes.uiWidth, 90u, uiMaxW);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (stRes.uiHeight < 90 || stRes.uiHeight > uiMaxH) {
      VXE_V_ERR("###ARS Height(%u) is invalid !Range[%u, %u]", stRes.uiHeight, 90u, uiMaxH);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (i > 0 &&
        (stRes.uiWidth < pstList[i - 1].uiWidth || stRes.uiHeight < pstList[i - 1].uiHeight)) {
      VXE_V_ERR("###ARS ARS uiFrameSize[%u](%u*%u) is bigger than uiFrameSize[%u](%u*%u)!", i - 1,
                pstList[i - 1].uiWidth, pstList[i - 1].uiHeight, i, stRes.uiWidth, stRes.uiHeight);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (stRes.uiMinFrameRate < 1 || stRes.uiMinFrameRate > kFrameRateMax) {
      VXE_V_ERR("###ARS FrameSizeMinFramerate(%u)  is not in the Range[%d,%d]!",
                stRes.uiMinFrameRate, 1, 60);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (stRes.uiMaxFrameRate > kFrameRateMax || stRes.uiMaxFrameRate < stRes.uiMinFrameRate) {
      VXE_V_ERR("###ARS FrameSizeMaxFramerate(%u)  is not in the Range[%u,%d]!",
                stRes.uiMaxFrameRate, stRes.uiMinFrameRate, 60);
      return VXE_V_ERR_INVALID_PARAM;
    }
  }
  return 0;
}

namespace {

// The VT-conversation checks of the resolution list (the lists are only checked, not kept).
uint32_t CheckVtResolutionList(const _VXE_V_ENC_PARAMS *pstParams) {
  bHorizontal.store(0);
  if (g_bEnableZudORU.load() == 0) {
    VXE_V_ERR("###ARS ZudORU is not enable while scene is VT");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  const uint32_t uiCount = pstParams->uiResolutionLevel;
  if (uiCount < 1 || uiCount > VXE_V_RESOLUTION_MAX) {
    VXE_V_ERR("###ARS number (%u) is invalid!", uiCount);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiCount == 1) {
    VXE_V_INFO("###ARS number is one!");
    VXE_V_INFO("###ARS width:%u height:%u", pstParams->stResolutionArch[0].uiWidth,
               pstParams->stResolutionArch[0].uiHeight);
  } else if (CheckResolution(pstParams->stResolutionArch, uiCount) != 0) {
    VXE_V_ERR("###ARS resolution_list's value is wrong!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  _VXE_V_RESOLUTION astLand[VXE_V_RESOLUTION_MAX] = {};
  _VXE_V_RESOLUTION astPort[VXE_V_RESOLUTION_MAX] = {};
  uint32_t uiLand = 0;
  uint32_t uiPort = 0;
  for (uint32_t i = 0; i < uiCount; ++i) {
    const _VXE_V_RESOLUTION &stRes = pstParams->stResolutionArch[i];
    if (stRes.uiWidth > stRes.uiHeight) {
      if (uiLand < kArsSortMax) astLand[uiLand++] = stRes;
      bHorizontal.store(1);
    } else if (uiPort < kArsSortMax) {
      astPort[uiPort++] = stRes;
    }
  }
  _VXE_V_RESOLUTION *pstList = bHorizontal.load() != 0 ? astLand : astPort;
  const uint32_t uiListCount = bHorizontal.load() != 0 ? uiLand : uiPort;
  ResolutionArchSort(pstList, uiListCount);
  const uint32_t uiRet = CheckArsResolutionParams(pstList, uiListCount);
  if (uiRet != 0) {
    VXE_V_ERR("###ARS CheckArsResolutionParams failed ! err %u", uiRet);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

}  // namespace

uint32_t SetVideoEncParams(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                           const _VXE_V_ENC_PARAMS *pstParams) {
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  const int iChannel = pstEnc->iVEngineChnId;
  if (pstParams->eAntiPktLoss == VXE_V_ANTI_PACKET_LOSS_RS) {
    const uint32_t uiMulti = pstEnc->bFecParamsSet != 0 ? pstEnc->stFecParams.bMultiFrm : 0;
    int iRet = stEngine.pstViERtpRtcp->SetSECStatus(iChannel, 1, vxe_engine::kViEFecRs, uiMulti);
    if (iRet != 0) {
      VXE_V_ERR("SetSECStatus true (ChannelId[%d])failed!eAntiPktLoss[%u]", iChannel,
                pstEnc->stEncParams.eAntiPktLoss);
      return static_cast<uint32_t>(iRet);
    }
    iRet = stEngine.pstViECodec->EnableProtectionType(iChannel, 1);
    if (iRet != 0) {
      VXE_V_ERR("EnableProtectionType(ChannelId:%d) failed!", iChannel);
      return static_cast<uint32_t>(iRet);
    }
  }
  pstEnc->stEncParams.eAntiPktLoss = pstParams->eAntiPktLoss;
  VideoCodec stCodec = {};
  uint32_t uiRet = EncParamsConversion(pstEnc, pstParams, &stCodec);
  if (uiRet != 0) {
    VXE_V_ERR("EncParamsConversion(%p) failed!", static_cast<void *>(pstEnc));
    return uiRet;
  }
  pstEnc->stEncParams.bDataChannel = pstParams->bDataChannel;
  stCodec.specialMode =
      (pstParams->eChannelMode == 1 || pstParams->eChannelMode == 2) ? pstParams->eChannelMode : 0;
  int iRet = stEngine.pstViECodec->SetSendCodec(iChannel, stCodec,
                                                pstParams->bDataChannel != 0 ? 1 : 0, 0);
  if (iRet != 0) {
    VXE_V_ERR("SetSendCodec(iChannelId[%d], %u) failed!", iChannel, pstParams->eCodecType);
    return static_cast<uint32_t>(iRet);
  }
  if (&pstEnc->stEncParams != pstParams) pstEnc->stEncParams = *pstParams;
  iRet = stEngine.pstViENetwork->SetMTU(iChannel, pstParams->uiMaxPktLen);
  if (iRet != 0) {
    VXE_V_ERR("SetMTU(ChannelId:%d,uiMTU:%u!", iChannel, pstParams->uiMaxPktLen);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

// ---- Encoding parameters -----------------------------------------------------------------------

uint32_t VXE_V_Encoder_SetParams(void *hEncHandle, _VXE_V_ENC_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    VXE_V_ERR("%s pstParams is NULL, failed!", VXE_ENC_TAG);
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM(
      "hEncHandle:%p eChannelPriority:%u eChannelMode:%u bDataChannel:%u eCodecType:%u "
      "uiPayloadType:%u uiEncQuality:%u eEffectPriority:%u uiResolutionLevel:%u "
      "uiKeyInterval:%u uiWidth:%u uiHeight:%u fFrameRate:%f eRCType:%u uiBitRate:%u "
      "uiMaxBitRate:%u uiSendBitRate:%u uiMaxPktLen:%u bRtpExtHeader:%u eAntiPktLoss:%u",
      hEncHandle, pstParams->eChannelPriority, pstParams->eChannelMode, pstParams->bDataChannel,
      pstParams->eCodecType, pstParams->uiPayloadType, pstParams->uiEncQuality,
      pstParams->eEffectPriority, pstParams->uiResolutionLevel, pstParams->uiKeyInterval,
      pstParams->uiWidth, pstParams->uiHeight, static_cast<double>(pstParams->fFrameRate),
      pstParams->eRCType, pstParams->uiBitRate, pstParams->uiMaxBitRate, pstParams->uiSendBitRate,
      pstParams->uiMaxPktLen, pstParams->bRtpExtHeader, pstParams->eAntiPktLoss);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstParams->eAntiPktLoss == VXE_V_ANTI_PACKET_LOSS_FEC ||
      pstParams->eAntiPktLoss == VXE_V_ANTI_PACKET_LOSS_STND ||
      pstParams->eCodecType == VXE_V_ENCODER_SVC_SW) {
    VXE_V_ERR(
        "Not Support VXE_V_ANTI_PACKET_LOSS_STND VXE_V_ANTI_PACKET_LOSS_FEC "
        "VXE_V_ENCODER_SVC_SW");
    return VXE_V_ERR_INVALID_PARAM;
  }
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  if (pstParams->eAntiPktLoss == 0)
    (void)stEngine.pstViEBase->SetZudoruMode(pstEnc->iVEngineChnId, 0, 0);
  uint32_t uiRet = CheckEncParams(pstEnc, pstParams);
  if (uiRet != 0) return uiRet;
  const uint32_t uiLevels = pstParams->uiResolutionLevel < VXE_V_RESOLUTION_MAX
                                ? pstParams->uiResolutionLevel
                                : VXE_V_RESOLUTION_MAX;
  for (uint32_t i = 0; i < uiLevels; ++i) {
    const _VXE_V_RESOLUTION &stRes = pstParams->stResolutionArch[i];
    VXE_V_INFO("g_bEnableZudORU:%u  stResolutionArch[%u]:  framesize[%u*%u] framerate[%u~%u]",
               g_bEnableZudORU.load(), i, stRes.uiWidth, stRes.uiHeight, stRes.uiMinFrameRate,
               stRes.uiMaxFrameRate);
  }
  uiRet = SetVideoEncParams(pstEnc, pstParams);
  if (uiRet != 0) return uiRet;
  if (pstEnc->hCapHandle != nullptr && stEngine.pstViECapture != nullptr) {
    const float fScale = pstParams->eCodecType == VXE_V_ENCODER_H264_SW ? 0.5f : 1.0f;
    const int iRet = stEngine.pstViECapture->SetCaptureScale(
        static_cast<int>(pstEnc->hCapHandle->uiCaptureId), fScale);
    if (iRet != 0) VXE_V_ERR("Set ScaleFactor Failed, ret: %d!", iRet);
  }
  uiRet = ApplyComplexityRule(pstEnc);
  if (uiRet != 0) return uiRet;
  if (g_bIsVTConversation.load() == 1) {
    uiRet = CheckVtResolutionList(pstParams);
    if (uiRet != 0) return uiRet;
  }
  pstEnc->bEncParamsSet = 1;
  return 0;
}

uint32_t VXE_V_Encoder_GetParams(void *hEncHandle, _VXE_V_ENC_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  VXE_V_REFUSE_RTCP_ONLY(pstEnc);
  if (pstEnc->bEncParamsSet == 0) {
    VXE_V_ERR("VXE_V_Encoder_SetParams first!");
    return VXE_V_ERR_NOT_READY;
  }
  *pstParams = pstEnc->stEncParams;
  ::vxe_engine::Trace::ParamOutput(1, "pstParams->eCodecType:%u pstParams->eAntiPktLoss:%u",
                                   pstParams->eCodecType, pstParams->eAntiPktLoss);
  return 0;
}

// ---- H.264 options -----------------------------------------------------------------------------

namespace {

uint32_t EncoderChannel_CheckH264Params(const STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                                        _VXE_V_H264_PARAMS *pstParams) {
  const void *pvEnc = pstEnc;
  if (IsRtcpOnly(pstEnc)) {
    VXE_V_ERR("Enc Channel(%p) is VXE_V_DATATYPE_ONLY_RTCP", pvEnc);
    return VXE_V_ERR_INVALID_PARAM;
  }
  const uint32_t uiCodec = pstEnc->stEncParams.eCodecType;
  if (!IsH264Codec(uiCodec)) {
    VXE_V_ERR(
        "eCodecType is not VXE_V_ENCODER_H264_SW or VXE_V_ENCODER_SVC_SW or "
        "VXE_V_ENCODER_H264_HW");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiScalePNum > kScalePNumMax) {
    VXE_V_ERR("Enc channel(%p) ARS uiScalePNum(%u) is not in the Range[0,%u]!", pvEnc,
              pstParams->uiScalePNum, kScalePNumMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiPeakRatio == 0) {
    VXE_V_ERR("H264 enc params uiPeakRatio(%u) is invalid !Min value(%d)", pstParams->uiPeakRatio,
              1);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiSliceBytes >= 1 && pstParams->uiSliceBytes < kSliceBytesMin) {
    VXE_V_ERR("SliceBytes[%u] is invalid !Range{0,>=%u}", pstParams->uiSliceBytes, kSliceBytesMin);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eProfile != VXE_V_H264_BP && pstParams->eProfile != VXE_V_H264_MP &&
      pstParams->eProfile != VXE_V_H264_HP) {
    VXE_V_ERR(
        "Enc channel(%p) ARS eProfile(%u) is not VXE_V_H264_BP or VXE_V_H264_MP or "
        "VXE_V_H264_HP!",
        pvEnc, pstParams->eProfile);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiScalePNum != 0 && pstParams->bEnableEmptyFrame == 1) {
    VXE_V_ERR("Enc channel(%p) uiScalePNum and bEnableEmptyFrame can not be used together!!",
              pvEnc);
    return VXE_V_ERR_INVALID_PARAM;
  }
  const int32_t iShort = pstParams->iShortTermRefFrmCnt;
  const int32_t iLong = pstParams->iLongTermRefFrmCnt;
  if (iShort < 0 || iLong < 0 || iShort > static_cast<int32_t>(kRefFrameMax) ||
      iLong > static_cast<int32_t>(kRefFrameMax) ||
      iShort + iLong > static_cast<int32_t>(kRefFrameMax)) {
    VXE_V_ERR(
        "Enc channel(%p) uiLongTermRefFrmCnt plus uiShortTermRefFrmCnt is invalid !Range[1,16]",
        pvEnc);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (iShort + iLong == 0) {
    VXE_V_WARN(
        "Enc channel(%p) uiLongTermRefFrmCnt plus uiShortTermRefFrmCnt is invalid "
        "!Range[1,16]",
        pvEnc);
    pstParams->iShortTermRefFrmCnt = 1;
  }
  if ((iLong == 0) != (pstParams->iLongTermRefFrmInterval == 0)) {
    VXE_V_ERR(
        "Enc channel(%p) uiLongTermRefFrmCnt and uiLongTermRefFrmInterval should enable or "
        "disable at the same time",
        pvEnc);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eRtpType > 2) {
    VXE_V_ERR("H264 enc params eRtpType(%u) is invalid !range[%d, %d]", pstParams->eRtpType, 0, 2);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eRtpType == VXE_V_H264_PACKET_SINGLE && uiCodec == VXE_V_ENCODER_H264_HW) {
    VXE_V_ERR("hardware encode not support VXE_V_H264_PACKET_SINGLE");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

}  // namespace

uint32_t VXE_V_Encoder_SetH264Params(void *hEncHandle, _VXE_V_H264_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL!");
  VXE_V_LOCK_STARTED();
  pstParams->iShortTermRefFrmCnt = 1;
  pstParams->iLongTermRefFrmCnt = 0;
  pstParams->iLongTermRefFrmInterval = 0;
  VXE_V_PARAM(
      "hEncHandle:%p eRtpType:%u bSvcPasciNal:%u eProfile:%u bCabac:%u uiSliceBytes:%u "
      "uiPeakRatio:%u uiScalePNum:%u bEnableEmptyFrame:%u",
      hEncHandle, pstParams->eRtpType, pstParams->bSvcPasciNal, pstParams->eProfile,
      pstParams->bCabac, pstParams->uiSliceBytes, pstParams->uiPeakRatio, pstParams->uiScalePNum,
      pstParams->bEnableEmptyFrame);
  pstParams->bEnableEmptyFrame = pstParams->bEnableEmptyFrame != 0 ? 1 : 0;
  if (pstParams->bEnableEmptyFrame != 0 && pstParams->uiScalePNum != 0) {
    VXE_V_ERR("pstParams->bEnableEmptyFrame %u pstParams->uiScalePNum %u",
              pstParams->bEnableEmptyFrame, pstParams->uiScalePNum);
    return VXE_V_ERR_ENGINE;
  }
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  uint32_t uiRet = EncoderChannel_CheckH264Params(pstEnc, pstParams);
  if (uiRet != 0) return uiRet;
  pstEnc->bH264ParamsSet = 1;
  pstEnc->stH264Params = *pstParams;
  if (pstParams->bEnableEmptyFrame != 0) {
    const int iRet = g_stVideoEngineCtx.pstViECodec->EnableEmptyFrame(pstEnc->iVEngineChnId, 1);
    if (iRet != 0) {
      VXE_V_ERR("EnableEmptyFrame(ChannelId[%d], failed!", pstEnc->iVEngineChnId);
      return static_cast<uint32_t>(iRet);
    }
  }
  uiRet = SetVideoEncParams(pstEnc, &pstEnc->stEncParams);
  if (uiRet != 0) return uiRet;
  return ApplyComplexityRule(pstEnc);
}

uint32_t VXE_V_Encoder_GetH264Params(void *hEncHandle, _VXE_V_H264_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  VXE_V_REFUSE_RTCP_ONLY(pstEnc);
  if (gstGlobalInfo.bH264SoftEnable == 0) {
    VXE_V_ERR("VXE_V_ENCODER_H264_SW and VXE_V_ENCODER_SVC_SW is not support !");
    return VXE_V_ERR_INVALID_PARAM;
  }
  const uint32_t uiCodec = pstEnc->stEncParams.eCodecType;
  if (!IsH264Codec(uiCodec)) {
    VXE_V_ERR(
        "eCodecType is not VXE_V_ENCODER_H264_SW or VXE_V_ENCODER_H264_HW or "
        "VXE_V_ENCODER_SVC_SW!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  *pstParams = pstEnc->stH264Params;
  ::vxe_engine::Trace::ParamOutput(1, "uiShortTermRefFrmCnt:%d uiLongTermRefFrmCnt:%d",
                                   pstParams->iShortTermRefFrmCnt, pstParams->iLongTermRefFrmCnt);
  return 0;
}

uint32_t VXE_V_Encoder_ForceKeyFrame(void *hEncHandle) {
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->bEncParamsSet == 0) {
    VXE_V_ERR("Enc channel(%p) has not configed some prerequisite params!", hEncHandle);
    return VXE_V_ERR_NOT_READY;
  }
  VXE_V_REFUSE_RTCP_ONLY(pstEnc);
  const int iRet = g_stVideoEngineCtx.pstViECodec->SendKeyFrame(pstEnc->iVEngineChnId);
  if (iRet != 0) {
    VXE_V_ERR("Enc channel(%p) SendKeyFrame(channelId:%d) failed!", hEncHandle,
              pstEnc->iVEngineChnId);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

uint32_t VXE_V_Encoder_ForceHQKeyFrame(void *hEncHandle) {
  return VXE_V_Encoder_ForceKeyFrame(hEncHandle);
}

// ---- Codec-specific entries absent on this platform --------------------------------------------

uint32_t VXE_V_Encoder_EnableH264EncFastMode(void *, uint32_t) {
  VXE_V_ERR("this function is not support now!");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetH264EncThreadNumber(void *, uint32_t) {
  VXE_V_ERR("this function is not support now!");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_GetH264SpsPps(void *, uint8_t *, uint32_t *) {
  VXE_V_ERR("this function is not support now!");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_Enable_ComplexityControlQP(void *, uint32_t) {
  VXE_V_ERR("OS Not support this fun");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetH263Params(void *, void *) {
  VXE_V_ERR("function not support!");
  return VXE_V_ERR_INVALID_PARAM;
}

uint32_t VXE_V_Encoder_GetH263Params(void *, void *) {
  VXE_V_ERR("function not support!");
  return VXE_V_ERR_INVALID_PARAM;
}

uint32_t VXE_V_Encoder_SetH265Params(void *, void *) {
  VXE_V_INFO("H.265 options are not used: no H.265 encoder exists in this engine");
  return 0;
}

uint32_t VXE_V_Encoder_GetH265Params(void *, void *) {
  return 0;
}

uint32_t VXE_V_Encoder_GetAssignedTMMBR(void *, uint32_t *) {
  return 0;
}

uint32_t VXE_V_Encoder_SetAssignedTMMBR(void *, uint32_t) {
  VXE_V_INFO("assigned TMMBR is not used by this engine");
  return 0;
}

// ---- Adaptive rate and size --------------------------------------------------------------------

namespace {

uint32_t CheckArsParams(const STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                        const VXE_V_ARS_PARAMS *pstParams) {
  const void *pvEnc = pstEnc;
  if (IsRtcpOnly(pstEnc)) {
    VXE_V_ERR("Enc Channel(%p) is VXE_V_DATATYPE_ONLY_RTCP", pvEnc);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiMaxBitRate < MIN_ARS_BIT_RATE || pstParams->uiMaxBitRate > MAX_ARS_BIT_RATE) {
    VXE_V_ERR("Enc channel(%p) ARS uiMaxBitRate(%u) is not in the Range[%u,%u]!", pvEnc,
              pstParams->uiMaxBitRate, MIN_ARS_BIT_RATE, MAX_ARS_BIT_RATE);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiMinBitRate < MIN_ARS_BIT_RATE ||
      pstParams->uiMinBitRate > pstParams->uiMaxBitRate) {
    VXE_V_ERR("Enc channel(%p) ARS uiMinBitRate(%u) is not in the Range[%u,%u]!", pvEnc,
              pstParams->uiMinBitRate, MIN_ARS_BIT_RATE, pstParams->uiMaxBitRate);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiMinFrameRate == 0 || pstParams->uiMinFrameRate > kFrameRateMax) {
    VXE_V_ERR("Enc channel(%p) ARS uiMinFrameRate(%u)  is not in the Range[%d,%d]!", pvEnc,
              pstParams->uiMinFrameRate, 1, 60);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiMaxFrameRate > kFrameRateMax ||
      pstParams->uiMaxFrameRate < pstParams->uiMinFrameRate) {
    VXE_V_ERR("Enc channel(%p) ARS uiMaxFrameRate(%u)  is not in the Range[%u,%d]!", pvEnc,
              pstParams->uiMaxFrameRate, pstParams->uiMinFrameRate, 60);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

uint32_t SetArsParams_internal(STRU_ENCODER_CHANNEL_HANDLE *pstEnc, uint32_t bEnable,
                               const VXE_V_ARS_PARAMS *pstParams) {
  vxe_engine::ViECodec *pCodec = g_stVideoEngineCtx.pstViECodec;
  const int iChannel = pstEnc->iVEngineChnId;
  (void)pCodec->EnableMotionDetect(iChannel, static_cast<int>(pstParams->bMotiondetect));
  int iRet = pCodec->EnableARS(iChannel, bEnable != 0 ? 1 : 0);
  if (iRet != 0) {
    VXE_V_ERR("EnableARS(ChannelId[%d]) failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  if (bEnable == 0) {
    pstEnc->bArsEnable = 0;
    return 0;
  }
  if (pstEnc->stEncParams.bDataChannel != 0) {
    iRet = pCodec->EnableComplementVideoARS(iChannel, 1);
    if (iRet != 0) {
      VXE_V_ERR("EnableComplementVideoARS(ChannelId[%d]) failed!", iChannel);
      return static_cast<uint32_t>(iRet);
    }
  }
  iRet = pCodec->EnableARSCtrlFec(iChannel, static_cast<int>(pstParams->bCtrlFec));
  if (iRet != 0) {
    VXE_V_ERR("EnableARSCtrlFec(ChannelId[%d], bCtrlFec[%u]) failed!", iChannel,
              pstParams->bCtrlFec);
    return static_cast<uint32_t>(iRet);
  }
  iRet = pCodec->EnableARSCtrlSize(iChannel, static_cast<int>(pstParams->bCtrlResolution));
  if (iRet != 0) {
    VXE_V_ERR("EnableARSCtrlSize(ChannelId[%d], bCtrlResolution[%u]) failed!", iChannel,
              pstParams->bCtrlResolution);
    return static_cast<uint32_t>(iRet);
  }
  iRet = pCodec->EnableARSCtrlFps(iChannel, static_cast<int>(pstParams->bCtrlFrameRate));
  if (iRet != 0) {
    VXE_V_ERR("bArsCtrlFrameRate(ChannelId[%d], bArsCtrlFrameRate) failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  iRet =
      pCodec->SetARSBitrateRange(iChannel, pstEnc->stEncParams.uiBitRate * 1000u,
                                 pstParams->uiMaxBitRate * 1000u, pstParams->uiMinBitRate * 1000u);
  if (iRet != 0) {
    VXE_V_ERR("EnableARSCtrlFec(ChannelId[%d], MaxBitrate[%u], MinBitrate[%u]) failed!", iChannel,
              pstParams->uiMaxBitRate, pstParams->uiMinBitRate);
    return static_cast<uint32_t>(iRet);
  }
  iRet =
      pCodec->SetARSFramerateRange(iChannel, pstParams->uiMaxFrameRate, pstParams->uiMinFrameRate);
  if (iRet != 0) {
    VXE_V_ERR("SetARSFramerateRange(ChannelId[%d], MaxFramerate[%u], uiMinFramerate[%u]) failed!",
              iChannel, pstParams->uiMaxFrameRate, pstParams->uiMinFrameRate);
    return static_cast<uint32_t>(iRet);
  }
  const uint32_t uiCount = pstEnc->stEncParams.uiResolutionLevel;
  if (uiCount <= kArsSortMax) {
    unsigned int auiW[kArsSortMax] = {}, auiH[kArsSortMax] = {};
    unsigned int auiMin[kArsSortMax] = {}, auiMax[kArsSortMax] = {};
    for (uint32_t i = 0; i < uiCount; ++i) {
      const _VXE_V_RESOLUTION &stRes = pstEnc->stEncParams.stResolutionArch[i];
      auiW[i] = stRes.uiWidth;
      auiH[i] = stRes.uiHeight;
      auiMin[i] = stRes.uiMinFrameRate;
      auiMax[i] = stRes.uiMaxFrameRate;
    }
    iRet = pCodec->SetARSFramesizeRange(iChannel, uiCount, auiW, auiH, auiMin, auiMax);
    if (iRet != 0) {
      VXE_V_ERR("SetARSFramesizeRange(ChannelId[%d]]) failed!", iChannel);
      return static_cast<uint32_t>(iRet);
    }
  }
  pstEnc->stArsParams = *pstParams;
  pstEnc->bArsEnable = 1;
  return 0;
}

}  // namespace

uint32_t VXE_V_Encoder_SetArsParams(void *hEncHandle, uint32_t bEnable,
                                    VXE_V_ARS_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM(
      "hEncHandle:%p bEnable:%u bCtrlResolution:%u bMotiondetect:%u bCtrlFrameRate:%u "
      "bCtrlFec:%u bDateTrafficShaping:%u uiMaxBitRate:%u uiMinBitRate:%u "
      "uiMaxFrameRate:%u uiMinFrameRate:%u",
      hEncHandle, bEnable, pstParams->bCtrlResolution, pstParams->bMotiondetect,
      pstParams->bCtrlFrameRate, pstParams->bCtrlFec, pstParams->bDateTrafficShaping,
      pstParams->uiMaxBitRate, pstParams->uiMinBitRate, pstParams->uiMaxFrameRate,
      pstParams->uiMinFrameRate);
  pstParams->bDateTrafficShaping = pstParams->bDateTrafficShaping != 0 ? 1 : 0;
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  uint32_t uiRet = 0;
  if (bEnable != 0) {
    uiRet = CheckArsParams(pstEnc, pstParams);
    if (uiRet != 0) return uiRet;
  }
  uiRet = SetArsParams_internal(pstEnc, bEnable, pstParams);
  if (uiRet != 0) return uiRet;
  if (bEnable != 0 && pstEnc->bEncParamsSet != 0) {
    uiRet = SetVideoEncParams(pstEnc, &pstEnc->stEncParams);
    if (uiRet != 0) return uiRet;
  }
  return ApplyComplexityRule(pstEnc);
}

uint32_t VXE_V_Encoder_GetArsParams(void *hEncHandle, uint32_t *pbEnable,
                                    VXE_V_ARS_PARAMS *pstParams) {
  if (pbEnable == nullptr || pstParams == nullptr) {
    VXE_V_ERR("pstParams is NULL, failed!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  VXE_V_REFUSE_RTCP_ONLY(pstEnc);
  *pstParams = pstEnc->stArsParams;
  *pbEnable = pstEnc->bArsEnable;
  ::vxe_engine::Trace::ParamOutput(1, "*pbEnable:%u", *pbEnable);
  return 0;
}

uint32_t VXE_V_Encoder_SetSendBitrateRange(void *hEncHandle, uint32_t uiMaxBitrate,
                                           uint32_t uiMinBitrate) {
  if (uiMaxBitrate < MIN_ARS_BIT_RATE || uiMaxBitrate > MAX_ARS_BIT_RATE) {
    VXE_V_ERR("Enc channel(%p) ARS uiMaxBitrate(%u) is not in the Range[%u,%u]!", hEncHandle,
              uiMaxBitrate, MIN_ARS_BIT_RATE, MAX_ARS_BIT_RATE);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiMinBitrate < MIN_ARS_BIT_RATE || uiMinBitrate > uiMaxBitrate) {
    VXE_V_ERR("Enc channel(%p) ARS uiMinBitrate(%u) is not in the Range[%u,%u]!", hEncHandle,
              uiMinBitrate, MIN_ARS_BIT_RATE, uiMaxBitrate);
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p uiMaxBitrate:%u uiMinBitrate:%u", hEncHandle, uiMaxBitrate,
              uiMinBitrate);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->bArsEnable == 0) {
    VXE_V_ERR("ARS is not enable");
    return VXE_V_ERR_INVALID_PARAM;
  }
  // The range only confirms that ARS is on: the engine keeps the range of the ARS parameters.
  VXE_V_INFO("send bit-rate range %u..%u kbit/s is not applied: the engine uses the ARS range",
             uiMinBitrate, uiMaxBitrate);
  return 0;
}

// ---- Send, quality-mode, SRTP, retransmission and network types --------------------------------

uint32_t VXE_V_Encoder_SetSendParams(void *, const _VXE_V_SEND_PARAMS *) {
  VXE_V_INFO("send addresses are not used: packets leave through the packet callback");
  return 0;
}

uint32_t VXE_V_Encoder_GetSendParams(void *hEncHandle, _VXE_V_SEND_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->bSendReady == 0) {
    VXE_V_ERR("need SetSendParam first!");
    return VXE_V_ERR_NOT_READY;
  }
  *pstParams = pstEnc->stSendParams;
  ::vxe_engine::Trace::ParamOutput(1, "bEnableIPV6:%u iTos:%d", pstParams->bEnableIPV6,
                                   pstParams->iTos);
  return 0;
}

uint32_t VXE_V_Encoder_SetQulityModeParams(void *hEncHandle, uint32_t bEnable,
                                           const _VXE_V_QUALITY_MODE_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p bEnable:%u uiResolutionLevel:%u", hEncHandle, bEnable,
              pstParams->uiResolutionLevel);
  if (bEnable == 0) return 0;
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  (void)pstEnc;
  const uint32_t uiLevels = pstParams->uiResolutionLevel;
  if (uiLevels < 1 || uiLevels > VXE_V_QM_LEVEL_MAX) {
    VXE_V_ERR("uiResolutionLevel:%u is error!", uiLevels);
    return VXE_V_ERR_INVALID_PARAM;
  }
  for (uint32_t i = 0; i < uiLevels; ++i) {
    const uint32_t uiMin = pstParams->qmRateArch[i].uiMinQmRate;
    const uint32_t uiMax = pstParams->qmRateArch[i].uiMaxQmRate;
    VXE_V_INFO("qmRateArch[%u]:  uiMinQmRate-%u, uiMaxQmRate-%u", i, uiMin, uiMax);
    if (uiMin > uiMax) {
      VXE_V_ERR("uiMinQmRate:%u is greater than uiMaxQmRate:%u!", uiMin, uiMax);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (uiMin < MIN_ARS_BIT_RATE) {
      VXE_V_ERR("uiMinQmRate:%u is less than MIN_ARS_BIT_RATE:%u", uiMin, MIN_ARS_BIT_RATE);
      return VXE_V_ERR_INVALID_PARAM;
    }
    if (uiMax > MAX_ARS_BIT_RATE) {
      VXE_V_ERR("uiMinQmRate:%u is greater than MAX_ARS_BIT_RATE:%u", uiMax, MAX_ARS_BIT_RATE);
      return VXE_V_ERR_INVALID_PARAM;
    }
  }
  VXE_V_INFO("quality-mode table accepted and not applied: the engine has no quality-mode table");
  return 0;
}

uint32_t VXE_V_Encoder_SetSrtpParams(void *, uint32_t, const _VXE_V_SRTP_PARAMS *) {
  VXE_V_INFO("SRTP parameters are not stored: packets are protected above the engine");
  return 0;
}

uint32_t VXE_V_Encoder_SetSrtcpParams(void *, uint32_t, const _VXE_V_SRTP_PARAMS *) {
  VXE_V_INFO("SRTCP parameters are not stored: packets are protected above the engine");
  return 0;
}

namespace {

uint32_t GetSrtp(void *hEncHandle, uint32_t *pbEnable, _VXE_V_SRTP_PARAMS *pstParams, bool bRtcp) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_REQUIRE_RECORD(pbEnable, "pbEnable is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (!bRtcp && IsRtcpOnly(pstEnc)) {
    VXE_V_ERR("eChannelType is VXE_V_DATATYPE_ONLY_RTCP!");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (bRtcp && pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTP) {
    VXE_V_ERR("eChannelType is VXE_V_DATATYPE_ONLY_RTP!");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  const uint32_t bOn = bRtcp ? pstEnc->bSrtcpEnable : pstEnc->bSrtpEnable;
  if (bOn != 0) *pstParams = bRtcp ? pstEnc->stSrtcpParams : pstEnc->stSrtpParams;
  *pbEnable = bOn != 0 ? 1 : 0;
  ::vxe_engine::Trace::ParamOutput(1, "*pbEnable:%u", *pbEnable);
  return 0;
}

}  // namespace

uint32_t VXE_V_Encoder_GetSrtpParams(void *hEncHandle, uint32_t *pbEnable,
                                     _VXE_V_SRTP_PARAMS *pstParams) {
  return GetSrtp(hEncHandle, pbEnable, pstParams, false);
}

uint32_t VXE_V_Encoder_GetSrtcpParams(void *hEncHandle, uint32_t *pbEnable,
                                      _VXE_V_SRTP_PARAMS *pstParams) {
  return GetSrtp(hEncHandle, pbEnable, pstParams, true);
}

uint32_t VXE_V_Encoder_AssociateRtxSSRC(void *hEncHandle, int32_t iPt) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p pt:%d", hEncHandle, iPt);
  VXE_V_ERR("only VT");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetArqParams(void *hEncHandle, uint32_t uiPktStoreTime) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p uiPktStoreTime:%u", hEncHandle, uiPktStoreTime);
  if (uiPktStoreTime > VXE_V_PKT_STORE_TIME_MAX) {
    ::vxe_engine::Trace::ParamConfig(1, "uiPktStoreTime:%u", VXE_V_PKT_STORE_TIME_MAX);
    uiPktStoreTime = VXE_V_PKT_STORE_TIME_MAX;
  }
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  const int iChannel = pstEnc->iVEngineChnId;
  if (pstEnc->bRtcpParamsSet == 0) {
    VXE_V_ERR("StartNack function (ChannelId[%d]) failed!must enable RTCP firstly.", iChannel);
    return VXE_V_ERR_NOT_READY;
  }
  if (pstEnc->stEncParams.eAntiPktLoss < 20) {
    VXE_V_ERR("StartNack function (ChannelId[%d]) failed!eAntiPktLoss (%u) is not available",
              iChannel, pstEnc->stEncParams.eAntiPktLoss);
    return VXE_V_ERR_INVALID_PARAM;
  }
  vxe_engine::ViERTP_RTCP *pRtp = g_stVideoEngineCtx.pstViERtpRtcp;
  int iRet = pRtp->SetFECStatus(iChannel, 0, static_cast<uint8_t>(pstEnc->uiRedPktPT),
                                static_cast<uint8_t>(pstEnc->uiFecPktPT));
  if (iRet != 0) {
    VXE_V_ERR("SetFECStatus false (ChannelId[%d], ucRedPktPT[%u], ucFecPktPT[%u]) failed!",
              iChannel, pstEnc->uiRedPktPT, pstEnc->uiFecPktPT);
    return static_cast<uint32_t>(iRet);
  }
  iRet = pRtp->SetNACKStatus(iChannel, 1, static_cast<uint16_t>(uiPktStoreTime));
  if (iRet != 0) {
    VXE_V_ERR("SetNACKStatus true (ChannelId[%d])failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  pstEnc->uiPktStoreTime = uiPktStoreTime;
  return 0;
}

uint32_t VXE_V_Encoder_GetArqParams(void *hEncHandle, uint32_t *puiPktStoreTime) {
  VXE_V_REQUIRE_RECORD(puiPktStoreTime, "puiPktStoreTime is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  const uint32_t uiMode = pstEnc->stEncParams.eAntiPktLoss;
  if (uiMode < 20 || uiMode > 22) {
    VXE_V_ERR("StartNack function (ChannelId[%d]) failed!eAntiPktLoss (%u) is not available",
              pstEnc->iVEngineChnId, uiMode);
    return VXE_V_ERR_INVALID_PARAM;
  }
  *puiPktStoreTime = pstEnc->uiPktStoreTime;
  ::vxe_engine::Trace::ParamOutput(1, "*puiPktStoreTime:%u", *puiPktStoreTime);
  return 0;
}

uint32_t VXE_V_Encoder_SetNetTypeParams(void *hEncHandle, const _VXE_V_NET_TYPE_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL");
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p eLocalNetType:%u eRemoteNetType:%u", hEncHandle,
              pstParams->eLocalNetType, pstParams->eRemoteNetType);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstParams->eLocalNetType > kNetTypeMax) {
    VXE_V_ERR(
        "pstParams->eLocalNetType[%u]) is not VXE_V_NET_ADSL. VXE_V_NET_WIFI. VXE_V_NET_2G "
        ".VXE_V_NET_3G or VXE_V_NET_4G",
        pstParams->eLocalNetType);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eRemoteNetType > kNetTypeMax) {
    VXE_V_ERR(
        "pstParams->eRemoteNetType[%u]) is not VXE_V_NET_ADSL. VXE_V_NET_WIFI. VXE_V_NET_2G "
        ".VXE_V_NET_3G or VXE_V_NET_4G",
        pstParams->eRemoteNetType);
    return VXE_V_ERR_INVALID_PARAM;
  }
  vxe_engine::ViERTP_RTCP *pRtp = g_stVideoEngineCtx.pstViERtpRtcp;
  const int iChannel = pstEnc->iVEngineChnId;
  int iRet = pRtp->SetNetworkType(iChannel, pstParams->eRemoteNetType);
  if (iRet != 0) {
    VXE_V_ERR("SetNetworkType failed (ChannelId[%d], eRemoteNetType[%u],failed!", iChannel,
              pstParams->eRemoteNetType);
    return static_cast<uint32_t>(iRet);
  }
  iRet = pRtp->SetNetworkTypeLocal(iChannel, pstParams->eLocalNetType);
  if (iRet != 0) {
    VXE_V_ERR("SetNetworkType failed (ChannelId[%d], eLocalNetType[%u],failed!", iChannel,
              pstParams->eLocalNetType);
    return static_cast<uint32_t>(iRet);
  }
  pstEnc->stNetType = *pstParams;
  return 0;
}

uint32_t VXE_V_Encoder_GetNetTypeParams(void *hEncHandle, _VXE_V_NET_TYPE_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  *pstParams = pstEnc->stNetType;
  ::vxe_engine::Trace::ParamOutput(1, "eLocalNetType:%u eRemoteNetType:%u",
                                   pstParams->eLocalNetType, pstParams->eRemoteNetType);
  return 0;
}
