// The encoder channel's smaller settings: H.264 options (packetisation, profile, CABAC, slice
// size, empty frames), RTCP with TMMBR, retransmission store time, network type, FEC loss rate and
// the packet callbacks; the CABAC and TMMBR entries.
#include <cmath>

#include "mmv/mmv_internal.h"

namespace {

constexpr uint32_t kCabacNotSet = 255;
constexpr uint32_t kPeakRatioVelAux = 4;
constexpr uint32_t kPeakRatioDefault = 3;
constexpr uint32_t kSliceBytesBaseline = 1200;
constexpr uint32_t kCabacHigh = 2;
constexpr uint32_t kNetTypeDefault = 2;
constexpr uint64_t kOptionNetType = MMV_TRANS_OPT_NET_TYPE;
constexpr double kLossRateEpsilon = 0.00001;
constexpr uint32_t kMultiFrameFps = 5;

bool FecOff(uint32_t uiSendFecType) {
  return uiSendFecType == 0 || uiSendFecType == 6;
}

// The FEC types whose anti-loss mode the engine does not implement (see EncoderAntiPktLossMode).
bool FecTypeRefused(const MMVChannelInstance *pstMmv) {
  return pstMmv->uiSendFecType == 1 || (pstMmv->uiSendFecType == 3 && pstMmv->iEncCodNo == 0);
}

}  // namespace

uint32_t EncoderSetH264Params(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  _VXE_V_H264_PARAMS stH264 = {};
  if (pstMmv->ucPacketMode <= VXE_V_H264_PACKET_INTERLEAVED) {
    stH264.eRtpType = pstMmv->ucPacketMode;
  } else {
    MMV_LOGE("err>ucPacketMode is unknown");
  }
  if (pstMmv->uiProfile == VXE_V_H264_HP) {
    stH264.eRtpType = VXE_V_H264_PACKET_NONINTERLEAVED;
    stH264.bCabac = kCabacHigh;
  }
  stH264.eProfile = pstMmv->uiProfile;
  const bool bVelAux = pstMmv->enCaptureType == MMV_CAPTURE_VELAUX;
  stH264.uiPeakRatio = bVelAux ? kPeakRatioVelAux : kPeakRatioDefault;
  stH264.iShortTermRefFrmCnt = 1;
  if (bVelAux) {
    if (pstMmv->uiProfile == VXE_V_H264_BP) {
      stH264.eRtpType = VXE_V_H264_PACKET_SINGLE;
      stH264.uiSliceBytes = kSliceBytesBaseline;
    } else {
      stH264.eRtpType = VXE_V_H264_PACKET_NONINTERLEAVED;
      stH264.uiSliceBytes = 0;
      stH264.bCabac = 1;
    }
    stH264.bEnableEmptyFrame = pstMmv->bEnableEmptyFrame;
  }
  // The hardware encoder cannot send single NAL units and the engine refuses that packetisation
  // for it; fragmentation units carry the same stream.
  if (stH264.eRtpType == VXE_V_H264_PACKET_SINGLE &&
      EncoderChooseCodecType(pstMmv) == VXE_V_ENCODER_H264_HW) {
    MMV_LOGI("hardware encoder: packetisation mode %u instead of single NAL units",
             VXE_V_H264_PACKET_NONINTERLEAVED);
    stH264.eRtpType = VXE_V_H264_PACKET_NONINTERLEAVED;
  }
  if (pstMmv->uiCabacSetting == kCabacNotSet) {
    if (Mmv().bShutDownCabac == 1) {
      stH264.bCabac = 0;
      MMV_LOGI("bCabac is set to 0");
    }
  } else {
    stH264.bCabac = pstMmv->uiCabacSetting;
  }
  MMV_LOGI(
      "VXE_V_Encoder_SetH264Params hEncChannel:%x pkt-mode:%d profile:%d uiSliceBytes:%d "
      "bEnableEmptyFrame:%d",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)),
      static_cast<int>(stH264.eRtpType), static_cast<int>(stH264.eProfile),
      static_cast<int>(stH264.uiSliceBytes), static_cast<int>(stH264.bEnableEmptyFrame));
  const uint32_t uiRet = VXE_V_Encoder_SetH264Params(pstMmv->hEncChannel, &stH264);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetH264Params:ret(%d)", static_cast<int>(uiRet));
    return 1;
  }
  MMV_LOGI("VXE_V_Encoder_SetH264Params ok");
  return 0;
}

uint32_t EncoderSetRtcpParams(MMVChannelInstance *pstMmv, uint32_t uiLayerIndex) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  _VXE_V_RTCP_PARAMS stRtcp = {};
  stRtcp.eRtcpType = 1;
  stRtcp.bEnableTmmbr =
      VideoIsCaptureSource(pstMmv->enCaptureType) != 0 ? pstMmv->bTmmbrEnabled : 0;
  stRtcp.acCName[0] = '\0';
  MMV_LOGI(
      "VXE_V_Encoder_SetRtcpParams hEncChannel:%x, svcIndex:%u, bEnableTmmbr:%d, "
      "enCaptureType:%d, bSvc:%d",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)), uiLayerIndex,
      static_cast<int>(stRtcp.bEnableTmmbr), static_cast<int>(pstMmv->enCaptureType),
      static_cast<int>(pstMmv->bSvc));
  uint32_t uiRet = VXE_V_Encoder_SetRtcpParams(pstMmv->hEncChannel, &stRtcp);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetRtcpParams:ret(%d)", static_cast<int>(uiRet));
    return 1;
  }
  MMV_LOGI("VXE_V_Encoder_SetRtcpParams ok");
  if (pstMmv->bIsEnableARQ != 0 && FecOff(pstMmv->uiSendFecType)) {
    MMV_LOGI("VXE_V_Encoder_SetArqParams hEncChannel:%x uiArqPktStoreTime:%d",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)),
             static_cast<int>(pstMmv->uiArqPktStoreTime));
    uiRet = VXE_V_Encoder_SetArqParams(pstMmv->hEncChannel, pstMmv->uiArqPktStoreTime);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Encoder_SetArqParams:ret(%d)", static_cast<int>(uiRet));
    } else {
      MMV_LOGI("VXE_V_Encoder_SetArqParams ok");
    }
  }
  if ((pstMmv->ulTransOption & kOptionNetType) != 0) {
    MMV_LOGI("VXE_V_Encoder_SetNetTypeParams hEncChannel:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)));
    const _VXE_V_NET_TYPE_PARAMS stNet = {kNetTypeDefault, kNetTypeDefault};
    uiRet = VXE_V_Encoder_SetNetTypeParams(pstMmv->hEncChannel, &stNet);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Encoder_SetNetTypeParams:ret(%d)", static_cast<int>(uiRet));
    } else {
      MMV_LOGI("VXE_V_Encoder_SetNetTypeParams ok");
    }
  }
  return 0;
}

uint32_t EncoderSetFecParams(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  if (FecOff(pstMmv->uiSendFecType)) return 0;
  if (FecTypeRefused(pstMmv)) {
    // The channel runs without FEC (EncoderAntiPktLossMode); the engine has no FEC to tune.
    MMV_LOGI("fec type %u not applied, no fec parameters", pstMmv->uiSendFecType);
    return 0;
  }
  _VXE_V_FEC_PARAMS stCur = {};
  if (VXE_V_Encoder_GetFecParams(pstMmv->hEncChannel, &stCur) != 0) stCur.fLossRate = 0.0f;
  _VXE_V_FEC_PARAMS stNew = {};
  stNew.fLossRate = pstMmv->fFecLossRate;
  stNew.bMultiFrm = pstMmv->uiEncFrameRate.load() > kMultiFrameFps ? 1 : 0;
  const double dDiff =
      std::fabs(static_cast<double>(stNew.fLossRate) - static_cast<double>(stCur.fLossRate));
  if (dDiff >= kLossRateEpsilon) {
    MMV_LOGI("VXE_V_Encoder_SetFecParams hEncChannel:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)));
    const uint32_t uiRet = VXE_V_Encoder_SetFecParams(pstMmv->hEncChannel, &stNew);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Encoder_SetFecParams:ret(%d)", static_cast<int>(uiRet));
    } else {
      MMV_LOGI("VXE_V_Encoder_SetFecParams ok");
    }
  }
  return 0;
}

uint32_t EncoderSetSendParams(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  if ((pstMmv->ulOpenStatus & MMV_PART_LOCAL_VIDEO) != 0) {
    MMV_LOGI("update channparam no need setpktcallback!");
    return 0;
  }
  const uint64_t ulUserId = reinterpret_cast<uintptr_t>(pstMmv);
  if (pstMmv->enMediaType == MMV_VEL_AUX) {
    const uint32_t uiRet =
        VXE_V_Encoder_SetPktCallBack(pstMmv->hEncChannel, ulUserId, VideoEncoderVirtualProc);
    if (uiRet != 0) {
      MMV_LOGE("err VideoEncoderVirtualProc:%d", static_cast<int>(uiRet));
      return 1;
    }
    MMV_LOGI("VideoEncoderVirtualProc ok");
  } else {
    const uint32_t uiRet =
        VXE_V_Encoder_SetPktCallBack(pstMmv->hEncChannel, ulUserId, VideoEncoderSendProc);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Encoder_SetPktCallBack:ret(%d)", static_cast<int>(uiRet));
      return 1;
    }
    MMV_LOGI("VXE_V_Encoder_SetPktCallBack ok");
  }
  const uint32_t uiRet =
      VXE_V_Encoder_SetUnsentPktCallBack(pstMmv->hEncChannel, ulUserId, VideoStgGetSockLen);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetUnsentPktCallBack:ret(%d)", static_cast<int>(uiRet));
    return 1;
  }
  MMV_LOGI("VXE_V_Encoder_SetUnsentPktCallBack ok");
  return 0;
}

// The projection stream's frames leave through the encoder output hook; the engine's own packets
// of that channel are dropped here.
void VideoEncoderVirtualProc(uint64_t, int, const uint8_t *, uint32_t, int) {}

extern "C" {

uint32_t MMVEnableCabacEncode(void *hMmv, uint32_t uiCabac) {
  uint32_t uiCheck = MmvCheckEntry(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiCheck = MmvCheckListed(pstMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  if (pstMmv->uiCabacSetting == uiCabac) return MMV_OK;
  const bool bOpened = (pstMmv->ulOpenStatus & MMV_PART_LOCAL_VIDEO) != 0;
  MMV_LOGD("enMediaType:%d bOpened:%u cabac from [%u] to [%u]",
           static_cast<int>(pstMmv->enMediaType), bOpened ? 1u : 0u, pstMmv->uiCabacSetting,
           uiCabac);
  pstMmv->uiCabacSetting = uiCabac;
  if (pstMmv->iEncCodNo == 0 && bOpened) {
    const uint32_t uiRet = EncoderSetH264Params(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetH264Params:ret(%d)", static_cast<int>(uiRet));
  } else {
    MMV_LOGE("now the codec[%d] is not H264!", pstMmv->iEncCodNo);
  }
  return MMV_OK;
}

uint32_t MMVSetCabacEnable(uint32_t bEnable) {
  if (Mmv().bInited.load() == 0) return MMV_ERR_NOT_INIT;
  Mmv().bShutDownCabac = bEnable == 0 ? 1 : 0;
  MMV_LOGI("bShutDownCabac: %u", Mmv().bShutDownCabac);
  return MMV_OK;
}

uint32_t MMVSetTmmbrBandwidth(void *hMmv, uint32_t uiBandwidth) {
  uint32_t uiCheck = MmvCheckEntry(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiCheck = MmvCheckListed(pstMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  MMV_LOGD("uiTmmbrBandwidth:%u,  captureType:%d", uiBandwidth,
           static_cast<int>(pstMmv->enCaptureType));
  const uint32_t uiRet = VXE_V_Encoder_SetAssignedTMMBR(pstMmv->hEncChannel, uiBandwidth);
  if (uiRet != 0) {
    MMV_LOGE("VXE_V_Encoder_SetAssignedTMMBR failed, ret:%d captureType:%d",
             static_cast<int>(uiRet), static_cast<int>(pstMmv->enCaptureType));
    return uiRet;
  }
  return MMV_OK;
}

}  // extern "C"
