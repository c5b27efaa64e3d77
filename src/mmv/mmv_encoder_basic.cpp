// The encoder channel's basic parameters: codec type, picture size, rates, resolution levels and
// quality-mode table, packet length, HARQ header extension, anti-loss mode and conference state,
// built from the channel's settings into the engine's parameter record; the entries that change one
// of these inputs.
#include "mmv/mmv_internal.h"
#include "platform/plax_scoped_lock.h"

namespace {

constexpr uint32_t kChannelPriority = 2;
constexpr uint32_t kEncQualityDefault = 2;
constexpr uint32_t kEffectPriority = 1;
constexpr uint32_t kMtuDefault = 1200;  // the packet length of a channel without an MTU
// The packet lengths the engine takes; an MTU outside them would be refused with every later
// parameter record that carries it.
constexpr uint32_t kMtuMin = 400;
constexpr uint32_t kMtuMax = 2000;
constexpr uint32_t kMaxBitRateCap = 30000;
constexpr uint32_t kMinBitRate = 12;
constexpr uint32_t kEngineBitRateMax = 10000;
constexpr uint32_t kHwMinWidth = 320;  // the hardware encoder only above 320 x 240
constexpr uint32_t kHwMinHeight = 240;
constexpr uint32_t kHdrExtIdMin = 1;
constexpr uint32_t kHdrExtIdMax = 14;
const _VXE_V_ENC_VCM_CHR_PARAMS kChrThresholds = {33, 5, 18};

bool IsH264(int32_t iEncCodNo) {
  return iEncCodNo == 0 || iEncCodNo == 4;
}

uint32_t MinFps(uint32_t uiMinFramerate) {
  return uiMinFramerate != 0 ? uiMinFramerate : 1;
}

// Writes the channel's levels into the engine's arrays, level i at entry n - 1 - i; the
// quality-mode pairs go with them. Returns the smallest level minimum bit rate (or uiStartMin).
uint32_t FillLevels(const MMVChannelInstance *pstMmv, uint32_t uiNum, _VXE_V_ENC_PARAMS *pstParams,
                    _VXE_V_QUALITY_MODE_PARAMS *pstQm, bool bLog, uint32_t uiStartMin) {
  uint32_t uiArsMin = uiStartMin;
  for (uint32_t i = 0; i < uiNum; ++i) {
    const MMVResolutionLevel &stLevel = pstMmv->astResolution[i];
    const uint32_t uiEntry = uiNum - 1 - i;
    if (pstParams != nullptr) {
      pstParams->stResolutionArch[uiEntry] = {stLevel.uiWidth, stLevel.uiHeight,
                                              stLevel.uiMinFrameRate, stLevel.uiMaxFrameRate};
    }
    if (stLevel.uiMinBitRate < uiArsMin) uiArsMin = stLevel.uiMinBitRate;
    pstQm->qmRateArch[uiEntry] = {static_cast<uint16_t>(stLevel.uiMinBitRate),
                                  static_cast<uint16_t>(stLevel.uiMaxBitRate)};
    if (bLog) {
      MMV_LOGI("i:%u, maxbr:%u, minbr:%u, %ux%u, maxfr:%u, minfr:%u", i, stLevel.uiMaxBitRate,
               stLevel.uiMinBitRate, stLevel.uiWidth, stLevel.uiHeight, stLevel.uiMaxFrameRate,
               stLevel.uiMinFrameRate);
    }
  }
  return uiArsMin;
}

}  // namespace

uint32_t VideoIsCaptureSource(uint32_t enCaptureType) {
  return (enCaptureType == MMV_CAPTURE_CAMERA || enCaptureType == MMV_CAPTURE_PICTURE ||
          enCaptureType == MMV_CAPTURE_DATA)
             ? 1
             : 0;
}

uint32_t EncoderChooseCodecType(const MMVChannelInstance *pstMmv) {
  if (pstMmv->iEncCodNo == 4) return VXE_V_ENCODER_H264_HW;
  if (pstMmv->iEncCodNo != 0) return 0;
  uint32_t uiType = VXE_V_ENCODER_H264_SW;
  if (pstMmv->bHDEncoder != 0 && VideoIsHdEncoder(0, 1) != 0) {
    if (pstMmv->uiProfile == VXE_V_H264_HP) uiType = VXE_V_ENCODER_H264_HW;
    if (pstMmv->uiEncWidth <= kHwMinWidth || pstMmv->uiEncHeight <= kHwMinHeight) {
      uiType = VXE_V_ENCODER_H264_SW;
    }
  }
  return uiType;
}

uint32_t EncoderAntiPktLossMode(const MMVChannelInstance *pstMmv) {
  uint32_t uiMode = VXE_V_ANTI_PACKET_LOSS_NONE;
  switch (pstMmv->uiSendFecType) {
    case 1:
    case 3:
      // Types 1 and 3 name the XOR and the STND FEC, which this engine does not implement and
      // refuses with the whole parameter record; the channel is sent without FEC instead, so that
      // the rest of its parameters still reach the engine.
      if (pstMmv->uiSendFecType == 1 || pstMmv->iEncCodNo == 0) {
        MMV_LOGE(
            "err>fec type %u needs anti-loss mode %u, which the engine does not support; "
            "sending without fec",
            pstMmv->uiSendFecType,
            pstMmv->uiSendFecType == 1 ? VXE_V_ANTI_PACKET_LOSS_FEC : VXE_V_ANTI_PACKET_LOSS_STND);
      }
      break;
    case 4:
      if (IsH264(pstMmv->iEncCodNo)) uiMode = VXE_V_ANTI_PACKET_LOSS_RS;
      break;
    default:
      break;
  }
  if (pstMmv->bIsEnableARQ != 0 && uiMode == VXE_V_ANTI_PACKET_LOSS_NONE) {
    uiMode = VXE_V_ANTI_PACKET_LOSS_ARQ;
  }
  if (pstMmv->bIsEnableARQ != 0 && uiMode == VXE_V_ANTI_PACKET_LOSS_RS) {
    uiMode = VXE_V_ANTI_PACKET_LOSS_RS_ARQ;
  }
  if (pstMmv->bSupportNack != 0 && pstMmv->iEncCodNo == 0) uiMode = VXE_V_ANTI_PACKET_LOSS_NACK;
  return uiMode;
}

uint32_t EncoderSetBasicParams(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  _VXE_V_ENC_PARAMS stParams = {};
  stParams.eChannelPriority = kChannelPriority;
  stParams.bDataChannel = pstMmv->enCaptureType == MMV_CAPTURE_PICTURE ? 0 : 1;
  stParams.uiWidth = pstMmv->uiEncWidth;
  stParams.uiHeight = pstMmv->uiEncHeight;
  MMV_LOGI("sndpt=%u,codno=%u,profile=%u", pstMmv->uiSendPayloadType,
           static_cast<unsigned>(pstMmv->iEncCodNo), pstMmv->uiProfile.load());
  stParams.eCodecType = EncoderChooseCodecType(pstMmv);
  stParams.uiPayloadType = pstMmv->uiSendPayloadType;
  stParams.uiEncQuality =
      pstMmv->enCaptureType == MMV_CAPTURE_VELAUX ? pstMmv->uiAuxEncQuality : kEncQualityDefault;
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  MMV_LOGI("bEnableArs:%u, uiResolutionAdjNum:%u, bArsCtrlFrameSize:%u", pstMmv->bEnableArs,
           pstMmv->uiResolutionAdjNum, pstMmv->bArsCtrlFrameSize);

  if (pstMmv->enCaptureType == MMV_CAPTURE_DATA) {
    const uint32_t uiCapW = pstMmv->uiCaptureWidth;
    const uint32_t uiCapH = pstMmv->uiCaptureHeight;
    if (uiCapW != 0 && uiCapH != 0 && stParams.uiWidth * stParams.uiHeight > uiCapW * uiCapH) {
      MMV_LOGI("data capture size:%u x %u", uiCapW, uiCapH);
      stParams.uiWidth = uiCapW > uiCapH ? uiCapW : uiCapH;
      stParams.uiHeight = uiCapW > uiCapH ? uiCapH : uiCapW;
    }
  }
  MMV_LOGI("encode=%u, type=%u", static_cast<unsigned>(pstMmv->iEncCodNo), stParams.eCodecType);

  uint32_t uiArsMin = 0;
  uint32_t uiArsMax = 0;
  if (IsH264(pstMmv->iEncCodNo)) {
    _VXE_V_QUALITY_MODE_PARAMS stQm = {};
    const uint32_t uiAdjNum = pstMmv->uiResolutionAdjNum < MMV_RESOLUTION_MAX
                                  ? pstMmv->uiResolutionAdjNum
                                  : MMV_RESOLUTION_MAX;
    const bool bAllLevels = VideoIsCaptureSource(pstMmv->enCaptureType) == 0 || pstMmv->bSvc != 0 ||
                            pstMmv->bTmmbrEnabled != 0;
    const uint32_t uiNum = bAllLevels ? uiAdjNum : 1;
    if (pstMmv->bEnableArs != 0 && pstMmv->enCaptureType == MMV_CAPTURE_DATA &&
        pstMmv->bIsVirtual == 0 && uiAdjNum != 0) {
      stQm.uiResolutionLevel = static_cast<uint16_t>(uiNum);
      (void)FillLevels(pstMmv, uiNum, nullptr, &stQm, false, 0);
      if (uiNum != 0) {
        const uint32_t uiRet = VXE_V_Encoder_SetQulityModeParams(pstMmv->hEncChannel, 1, &stQm);
        if (uiRet != 0) {
          MMV_LOGE("err>data VXE_V_Encoder_SetQulityModeParams:ret(%d)", static_cast<int>(uiRet));
          return 1;
        }
        MMV_LOGI("data VXE_V_Encoder_SetQulityModeParams ok");
      }
    }
    if (pstMmv->bEnableArs == 0 || pstMmv->bArsCtrlFrameSize == 0) {
      MMV_LOGI("no ars");
      stParams.uiResolutionLevel = 1;
      const uint32_t uiMinFr = pstMmv->enCaptureType == MMV_CAPTURE_VELAUX
                                   ? pstMmv->uiEncFrameRate.load()
                                   : MinFps(pstMmv->uiMinFramerate);
      stParams.stResolutionArch[0] = {stParams.uiWidth, stParams.uiHeight, uiMinFr,
                                      pstMmv->uiEncFrameRate.load()};
    } else if (uiAdjNum == 0) {
      MMV_LOGI("user not set, use 1 range");
      stParams.uiResolutionLevel = 1;
      stParams.stResolutionArch[0] = {stParams.uiWidth, stParams.uiHeight,
                                      MinFps(pstMmv->uiMinFramerate),
                                      pstMmv->uiEncFrameRate.load()};
    } else {
      stQm = {};
      uiArsMax = pstMmv->uiEncMaxBitrate;
      stParams.uiResolutionLevel = uiNum;
      stQm.uiResolutionLevel = static_cast<uint16_t>(uiNum);
      uiArsMin =
          FillLevels(pstMmv, uiNum, &stParams, &stQm, true, pstMmv->astResolution[0].uiMinBitRate);
      MMV_LOGI("ars uiMinBitRate:%u, uiMaxBitRate:%u", uiArsMin, uiArsMax);
      MMV_LOGI("VXE_V_Encoder_SetQulityModeParams:");
      const uint32_t uiRet = VXE_V_Encoder_SetQulityModeParams(pstMmv->hEncChannel, 1, &stQm);
      if (uiRet != 0) {
        MMV_LOGE("err>VXE_V_Encoder_SetQulityModeParams:ret(%d)", static_cast<int>(uiRet));
        return 1;
      }
      MMV_LOGI("VXE_V_Encoder_SetQulityModeParams ok");
    }
  }

  stParams.uiKeyInterval =
      pstMmv->enCaptureType == MMV_CAPTURE_VELAUX ? 0xFFFFFFFFu : pstMmv->uiKeyFrameInterval;
  stParams.fFrameRate = static_cast<float>(pstMmv->uiEncFrameRate.load());
  stParams.eRCType =
      (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA || pstMmv->enCaptureType == MMV_CAPTURE_PICTURE)
          ? 0
          : 1;
  stParams.eEffectPriority = kEffectPriority;
  if (pstMmv->uiMtu == 0) pstMmv->uiMtu = kMtuDefault;
  stParams.uiMaxPktLen = pstMmv->uiMtu;

  const bool bH264 = IsH264(pstMmv->iEncCodNo);
  stParams.uiMaxBitRate = pstMmv->uiEncMaxBitrate;
  if (bH264 && stParams.uiMaxBitRate > kMaxBitRateCap) stParams.uiMaxBitRate = kMaxBitRateCap;
  // A maximum below the floor is raised with the rate, or the engine refuses the whole record.
  if (bH264 && stParams.uiMaxBitRate < kMinBitRate) stParams.uiMaxBitRate = kMinBitRate;
  stParams.uiBitRate =
      pstMmv->uiEncBitrate < stParams.uiMaxBitRate ? pstMmv->uiEncBitrate : stParams.uiMaxBitRate;
  if (bH264 && stParams.uiBitRate < kMinBitRate) stParams.uiBitRate = kMinBitRate;
  if (bH264 && stParams.uiBitRate > kMaxBitRateCap) stParams.uiBitRate = kMaxBitRateCap;
  stParams.uiSendBitRate = stParams.uiBitRate;
  if (pstMmv->enCaptureType == MMV_CAPTURE_DATA) stParams.uiBitRate = stParams.uiMaxBitRate;
  MMV_LOGI("uiSendFecType is %u uiMaxPktLen(MTU) is %u enctype=%d", pstMmv->uiSendFecType,
           stParams.uiMaxPktLen, pstMmv->iEncCodNo);

  if (pstMmv->iEncCodNo == 0 && uiArsMin != 0 && uiArsMax != 0) {
    MMV_LOGI("ars uiMinBitRate:%u, uiMaxBitRate:%u", uiArsMin, uiArsMax);
    stParams.uiMaxBitRate = uiArsMax > pstMmv->uiEncMaxBitrate ? uiArsMax : pstMmv->uiEncMaxBitrate;
    pstMmv->uiEncMinBitrate = uiArsMin;
    pstMmv->uiEncMaxBitrate = stParams.uiMaxBitRate;
  }

  stParams.eAntiPktLoss = EncoderAntiPktLossMode(pstMmv);

  if (pstMmv->uiRtpHdrExtId >= kHdrExtIdMin && pstMmv->uiRtpHdrExtId <= kHdrExtIdMax &&
      pstMmv->iEncCodNo == 0) {
    stParams.bRtpExtHeader = 1;
    const uint8_t ucHarqId = static_cast<uint8_t>(pstMmv->uiRtpHdrExtId);
    const uint32_t uiRet = VXE_V_Encoder_SetHighExtAttribute(
        pstMmv->hEncChannel, VXE_V_ENCODER_RTPHEADEXT_HARQ_ID, &ucHarqId);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_RTPHEADEXT_HARQ_ID) ret(%d)",
               static_cast<int>(uiRet));
    } else {
      MMV_LOGI(
          "VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_RTPHEADEXT_HARQ_ID) ok uiHarqId(%d)",
          static_cast<int>(ucHarqId));
    }
  }

  if (pstMmv->enCaptureType == MMV_CAPTURE_DATA && pstMmv->bArsDataShaping != 0 &&
      pstMmv->bIsVirtual == 0) {
    InitDataOverAdjRate(pstMmv, &stParams);
  }

  MMV_LOGI(
      "VXE_V_Encoder_SetParams hEncChannel:%x uiPayloadType(%u)eAntiPktLoss(%d)fFrameRate(%f)"
      "uiBitRate(%u)EffectPriority(%d)",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)),
      stParams.uiPayloadType, static_cast<int>(stParams.eAntiPktLoss),
      static_cast<double>(stParams.fFrameRate), stParams.uiBitRate,
      static_cast<int>(stParams.eEffectPriority));
  if (stParams.uiBitRate > kEngineBitRateMax) {
    MMV_LOGI("uiBitRate reaches max limit");
    stParams.uiBitRate = kEngineBitRateMax;
  }
  stParams.isInConf = Mmv().uiConfState;
  const uint32_t uiRet = VXE_V_Encoder_SetParams(pstMmv->hEncChannel, &stParams);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetParams:ret(%d)", static_cast<int>(uiRet));
    return 1;
  }
  MMV_LOGI("VXE_V_Encoder_SetParams ok");
  pstMmv->bEncParamsTaken = 1;
  const uint32_t uiChr = VXE_V_Encoder_SetChrParams(pstMmv->hEncChannel, &kChrThresholds);
  if (uiChr != 0) MMV_LOGW("err>VXE_V_Encoder_SetChrParams:ret(%d)", static_cast<int>(uiChr));
  return 0;
}

void InitDataOverAdjRate(MMVChannelInstance *pstMmv, const _VXE_V_ENC_PARAMS *pstParams) {
  const uint32_t uiMax = pstParams->uiMaxBitRate;
  float fRate = 3.0f;
  if (uiMax > 384) {
    fRate = 1.2f;
  } else if (uiMax >= 256) {
    fRate = 1.5f;
  } else if (uiMax >= 192) {
    fRate = 2.0f;
  }
  pstMmv->fDataOverAdjRate = fRate;
  MMV_LOGI("MaxBitRate(%d) fOverAdjRate(%f)", static_cast<int>(uiMax), static_cast<double>(fRate));
  const uint32_t uiRet =
      VXE_V_Encoder_SetHighExtAttribute(pstMmv->hEncChannel, VXE_V_ENCODER_OVERADJ_RATE, &fRate);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_OVERADJ_RATE):ret(%d)",
             static_cast<int>(uiRet));
  } else {
    MMV_LOGI("VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_OVERADJ_RATE) ok fOverAdjRate(%f)",
             static_cast<double>(fRate));
  }
}

void SetDataOverAdjRate(MMVChannelInstance *pstMmv, uint32_t uiNetValue4, uint32_t uiNetValue5) {
  float fRate = pstMmv->fDataOverAdjRate;
  if (uiNetValue4 > 5) {
    fRate = 1.0f;
  } else if (uiNetValue4 >= 3) {
    fRate = uiNetValue5 > 400 ? 1.0f : (uiNetValue5 > 200 ? 1.1f : 1.2f);
  } else if (uiNetValue5 > 400) {
    fRate = 1.1f;
  } else if (uiNetValue5 > 200) {
    fRate = 1.2f;
  }
  const uint32_t uiRet =
      VXE_V_Encoder_SetHighExtAttribute(pstMmv->hEncChannel, VXE_V_ENCODER_OVERADJ_RATE, &fRate);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_OVERADJ_RATE):ret(%d)",
             static_cast<int>(uiRet));
  }
}

void EncoderGetArsBitrateRange(uint32_t *puiMax, uint32_t *puiMin,
                               const MMVChannelInstance *pstMmv) {
  GetBitrateScope(puiMax, puiMin, pstMmv, 1);
}

extern "C" {

void MMVSetClarityFluencyPolicy(uint32_t uiMediaType, uint32_t bClarity) {
  PlaxScopedLock lock(MmvListLock());
  for (MmvListNode *pNode = MmvListHead()->pNext; pNode != nullptr; pNode = pNode->pNext) {
    MMVChannelInstance *pstMmv = pNode->pstMmv;
    if (pstMmv->enMediaType != uiMediaType) continue;
    const uint32_t bOld = pstMmv->bClarity;
    pstMmv->bClarity = bClarity;
    MMV_LOGI("MMV: %p, bClarity: %d, bOldClarity: %d", static_cast<void *>(pstMmv),
             static_cast<int>(bClarity), static_cast<int>(bOld));
    if (bOld != bClarity && pstMmv->hEncChannel != nullptr) {
      MMV_LOGI("EncoderSetBasicParams result:%u", EncoderSetBasicParams(pstMmv));
    }
  }
}

uint32_t MMVCheckVelAuxMTUValue(uint32_t uiMtu) {
  // 0 stands for the default packet length; anything else must be one the engine takes.
  return uiMtu == 0 || (uiMtu >= kMtuMin && uiMtu <= kMtuMax) ? MMV_OK : MMV_ERR_FAILED;
}

uint32_t MMVSetVelAuxMTUValue(void *hMmv, uint32_t uiMtu) {
  uint32_t uiCheck = MmvCheckEntry(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiCheck = MmvCheckListed(pstMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  // A refused MTU is not kept, so that later rate and frame-rate changes still apply.
  if (MMVCheckVelAuxMTUValue(uiMtu) != MMV_OK) {
    MMV_LOGE("err>mtu %u out of range [%u, %u], kept %u", uiMtu, kMtuMin, kMtuMax, pstMmv->uiMtu);
    return MMV_ERR_FAILED;
  }
  pstMmv->uiMtu = uiMtu;
  const uint32_t uiRet = EncoderSetBasicParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetBasicParams:ret(%d)", static_cast<int>(uiRet));
  return uiRet;
}

void MMVSetConfState(uint32_t uiState) {
  Mmv().uiConfState = uiState;
}

uint32_t MMVSetEncoderResizeMode(void *hMmv, uint32_t uiMode) {
  uint32_t uiCheck = MmvCheckEntry(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiCheck = MmvCheckListed(pstMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  if (pstMmv->hEncChannel == nullptr) {
    MMV_LOGE("err>encoder no open");
    return MMV_ERR_NULL_HANDLE;
  }
  _VXE_V_PREPROCESS_PARAMS stPre = {0, 0, uiMode == 1 ? 4u : (uiMode == 2 ? 5u : 2u)};
  pstMmv->uiResizeMode = stPre.eResizeMode;
  MMV_LOGI("VXE_V_Encoder_SetPreProcessParams hEncChannel:%x, eResizeMode:%u",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)),
           stPre.eResizeMode);
  const uint32_t uiRet = VXE_V_Encoder_SetPreProcessParams(pstMmv->hEncChannel, &stPre);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetPreProcessParams:%d", static_cast<int>(uiRet));
  } else {
    MMV_LOGI("VXE_V_Encoder_SetPreProcessParams ok");
  }
  return MMV_OK;
}

}  // extern "C"
