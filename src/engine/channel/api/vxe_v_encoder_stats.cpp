// Encoder-channel entries of the VXE_V_ C interface: pre-processing, send and CHR statistics,
// CVO, RTCP bandwidth and interval, SSRC, link and extension attributes.
//
// Threads: every entry runs under the interface lock; the two statistics trace times are read and
// written under it.
#include <cstring>

#include "engine/channel/api/vxe_v_capture_internal.h"
#include "engine/channel/api/vxe_v_entry.h"
#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/core/vie_base.h"
#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_rtp_rtcp.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/transport/rtp_rtcp/chr_statistics.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_scoped_lock.h"

using vxe_engine::kTraceError;
using vxe_engine::kTraceKindApi;
using vxe_engine::kTraceWarning;
using vxe_engine::Trace;
using vxe_engine::VieStatusType;

std::atomic<uint32_t> g_bEnableCVO{0};

namespace {

constexpr int kNoId = -1;
constexpr uint32_t kMaxResizeMode = 5;
constexpr uint32_t kMaxStatusType = 3;
constexpr uint32_t kMaxCvoId = 14;
constexpr uint32_t kMaxFirInterval = 5000;  // ms
constexpr uint32_t kMaxPriorityId = 63;
constexpr uint32_t kMinExtAttribute = 100;
constexpr uint32_t kMaxExtAttribute = 106;
constexpr uint32_t kResult_1 = 0xFFFFFFFFu;  // the -1 of the entries that answer so

// Process-wide time of the last statistics trace of each statistics entry (ms; lock held).
uint64_t g_ulLastStatTraceMs = 0;
uint64_t g_ulLastChrTraceMs = 0;

#define ENC_FAIL(...) VXE_TRACE(kTraceKindApi, kTraceError, kNoId, __VA_ARGS__)

// A setter whose value the engine does not use: said once per call in the log.
void TraceIgnored(const char *pcFunc, const char *pcWhat) {
  VXE_TRACE(kTraceKindApi, kTraceWarning, kNoId, "%s: %s accepted without effect", pcFunc, pcWhat);
}

// Lock, start check, handle validation: the body runs with a valid handle.
template <class Body>
uint32_t WithEncoder(void *hEncHandle, const char *pcFunc, Body body) {
  if (!VxeEngineStarted()) return VxeNotInited();
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  Trace::FuncIn(pcFunc);
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hEncHandle, pcFunc);
  if (uiValid != 0) return uiValid;
  const uint32_t uiRet = body(static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEncHandle));
  if (uiRet == 0) Trace::FuncOut(pcFunc);
  return uiRet;
}

float RedundancePercent(uint8_t ucRate) {
  return static_cast<float>(ucRate) / 255.0f * 100.0f;
}

}  // namespace

uint32_t VXE_V_Encoder_SetPreProcessParams(void *hEncHandle,
                                           const _VXE_V_PREPROCESS_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    ENC_FAIL("pstParams is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eResizeMode > kMaxResizeMode) {
    ENC_FAIL("eResizeMode(%d) is not in range[%d , %d]", static_cast<int>(pstParams->eResizeMode),
             0, static_cast<int>(kMaxResizeMode));
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    Trace::ParamInput(1, "bColorEnhance:%u, bDenoise:%u, eResizeMode:%u", pstParams->bColorEnhance,
                      pstParams->bDenoise, pstParams->eResizeMode);
    if (pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTCP) {
      ENC_FAIL("eChannelType is VXE_V_DATATYPE_ONLY_RTCP!");
      return VXE_V_ERR_INVALID_HANDLE;
    }
    const int iRet = g_stVideoEngineCtx.pstViECodec->SetResizeMode(
        pstEnc->iVEngineChnId, static_cast<int>(pstParams->eResizeMode));
    if (iRet != 0) {
      ENC_FAIL("set failed!");
      return static_cast<uint32_t>(iRet);
    }
    if (pstParams->bDenoise != 0 || pstParams->bColorEnhance != 0)
      TraceIgnored(__func__, "bDenoise/bColorEnhance");
    pstEnc->bDenoise = pstParams->bDenoise;
    pstEnc->bColorEnhance = pstParams->bColorEnhance;
    pstEnc->eResizeMode = pstParams->eResizeMode;
    return 0;
  });
}

uint32_t VXE_V_Encoder_GetPreProcessParams(void *hEncHandle, _VXE_V_PREPROCESS_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    ENC_FAIL("pstParams is NULL, failed!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    if (pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTCP) {
      ENC_FAIL("eChannelType is VXE_V_DATATYPE_ONLY_RTCP!");
      return VXE_V_ERR_INVALID_HANDLE;
    }
    pstParams->bDenoise = pstEnc->bDenoise;
    pstParams->bColorEnhance = pstEnc->bColorEnhance;
    pstParams->eResizeMode = pstEnc->eResizeMode;
    Trace::ParamOutput(1, "bDenoise:%u, bColorEnhance:%u, eResizeMode:%u", pstParams->bDenoise,
                       pstParams->bColorEnhance, pstParams->eResizeMode);
    return 0;
  });
}

uint32_t VXE_V_Encoder_GetStatistics(void *hEncHandle, uint32_t eType,
                                     _VXE_V_ENC_STATISTICS *pstStatistics) {
  if (pstStatistics == nullptr) {
    ENC_FAIL("pstStatistics is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (eType > kMaxStatusType) {
    ENC_FAIL("eType(%d) is not in range [%d, %d]!", static_cast<int>(eType), 0,
             static_cast<int>(kMaxStatusType));
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!VxeEngineStarted()) return VxeNotInited();
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  Trace::ChrFuncIn(__func__);
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hEncHandle, __func__);
  if (uiValid != 0) return uiValid;
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEncHandle);
  if (pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTCP) {
    ENC_FAIL("eChannelType is VXE_V_DATATYPE_ONLY_RTCP!");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstEnc->bStarted == 0) {
    ENC_FAIL("Enc channel(%p) has not started!", hEncHandle);
    return VXE_V_ERR_NOT_STARTED;
  }
  const int iChannel = pstEnc->iVEngineChnId;
  const VieStatusType eStatus = static_cast<VieStatusType>(eType);
  unsigned int uiInterval = 0;
  int iRet = g_stVideoEngineCtx.pstViECodec->GetCurEncStatus(
      iChannel, eStatus, pstStatistics->uiImageWidth, pstStatistics->uiImageHeight,
      pstStatistics->uiEncFrameRate, pstStatistics->uiEncBitRate, uiInterval,
      pstStatistics->uiBufferData);
  if (iRet != 0) {
    ENC_FAIL("ChannelId[%d], failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  pstStatistics->uiStatInterval = uiInterval / 1000;
  vxe_engine::ViERTP_RTCP *pstRtp = g_stVideoEngineCtx.pstViERtpRtcp;
  uint32_t uiSendBitRate = 0;
  iRet = pstRtp->GetSendBitrate(iChannel, uiSendBitRate, eStatus);
  if (iRet != 0) {
    pstStatistics->uiSendBitRate = 0;
    ENC_FAIL("(ChannelId[%d], SendBitrate[%d]) failed!", iChannel, 0);
    return static_cast<uint32_t>(iRet);
  }
  pstStatistics->uiSendBitRate = uiSendBitRate / 1000;
  const uint32_t eLoss = pstEnc->stEncParams.eAntiPktLoss;
  pstStatistics->fKeyRedundanceRate = 0.0f;
  pstStatistics->fRefRedundanceRate = 0.0f;
  pstStatistics->fNoRefRedundanceRate = 0.0f;
  if (eLoss == VXE_V_ANTI_PACKET_LOSS_FEC || eLoss == VXE_V_ANTI_PACKET_LOSS_STND ||
      eLoss == VXE_V_ANTI_PACKET_LOSS_RS) {
    uint8_t ucKey = 0, ucRef = 0, ucNoRef = 0;
    iRet = pstRtp->GetFECRate(iChannel, eStatus, ucKey, ucRef, ucNoRef);
    if (iRet != 0) {
      ENC_FAIL("ChannelId[%d], uiKeyRedundanceRate[%f], uiRefRedundanceRate[%f]) failed!", iChannel,
               0.0, 0.0);
      return static_cast<uint32_t>(iRet);
    }
    pstStatistics->fKeyRedundanceRate = RedundancePercent(ucKey);
    pstStatistics->fRefRedundanceRate = RedundancePercent(ucRef);
    pstStatistics->fNoRefRedundanceRate = RedundancePercent(ucNoRef);
  }
  uint32_t uiB = 0, uiC = 0;
  iRet = pstRtp->GetRTPStatistics(iChannel, eStatus, pstStatistics->uiPktRate, uiB, uiC);
  if (iRet != 0) {
    ENC_FAIL("GetRtpStatistics(ChannelId[%d]failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  (void)pstRtp->GetSendNetStatus(iChannel, eStatus, pstStatistics);
  if (VxeStatTraceDue(&g_ulLastStatTraceMs))
    Trace::ChrParamOutput(
        1,
        "uiStatInterval:%u, uiImageWidth:%u, uiImageHeight:%u, uiEncFrameRate:%u, "
        "uiEncBitRate:%u, uiPktRate:%u, uiSendBitRate:%u, fKey:%f, fRef:%f, fNoRef:%f, "
        "uiBufferData:%u",
        pstStatistics->uiStatInterval, pstStatistics->uiImageWidth, pstStatistics->uiImageHeight,
        pstStatistics->uiEncFrameRate, pstStatistics->uiEncBitRate, pstStatistics->uiPktRate,
        pstStatistics->uiSendBitRate, static_cast<double>(pstStatistics->fKeyRedundanceRate),
        static_cast<double>(pstStatistics->fRefRedundanceRate),
        static_cast<double>(pstStatistics->fNoRefRedundanceRate), pstStatistics->uiBufferData);
  Trace::ChrFuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Encoder_SetChrParams(void *hEncHandle, const _VXE_V_ENC_VCM_CHR_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    ENC_FAIL(" pstEncParams is NULL, failed!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  int iRet = 0;
  const uint32_t uiRet =
      WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
        Trace::ParamInput(1,
                          "uiEncOverTimeInterval:%u, uiEncDelayOverTimeInterval:%u, "
                          "uiSecPackOverTimeInterval:%u",
                          pstParams->uiEncOverTimeInterval, pstParams->uiEncDelayOverTimeInterval,
                          pstParams->uiSecPackOverTimeInterval);
        // The coding module's record: the encode over-time threshold, and the software
        // encoder's delay threshold behind a pointer. It has no place for the third one.
        vxe_engine::VXE_V_ENC_CHR_SOFT_ENCODE_PARAMS stSoft = {};
        stSoft.uiEncOverTimeInterval = pstParams->uiEncDelayOverTimeInterval;
        vxe_engine::_VXE_V_ENC_VCM_CHR_PARAMS stEngine = {};
        stEngine.uiEncOverTimeIntervalMs = pstParams->uiEncOverTimeInterval;
        stEngine.pstSoftParams = &stSoft;
        iRet =
            g_stVideoEngineCtx.pstViECodec->SetChrEncoderParams(pstEnc->iVEngineChnId, &stEngine);
        return 0;
      });
  if (uiRet != 0) return uiRet;
  // The lock is released before the engine's answer is looked at.
  if (iRet != 0) {
    ENC_FAIL("SetChrEncoderParams failed!");
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

uint32_t VXE_V_Encoder_GetChrStatistics(void *hEncHandle,
                                        VXE_V_ENC_CHR_ENCODE_STATISTICS *pstStat) {
  if (pstStat == nullptr) {
    ENC_FAIL("pstStat is NULL");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (hEncHandle == nullptr) {
    ENC_FAIL("hEncHandle is NULL");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!VxeEngineStarted()) return VxeNotInited();
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  Trace::ChrFuncIn(__func__);
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hEncHandle, __func__);
  if (uiValid != 0) return uiValid;
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEncHandle);
  if (pstEnc->bStarted == 0) {
    ENC_FAIL("Encode is not start");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTCP) {
    ENC_FAIL("Channel type is only_rtcp");
    return VXE_V_ERR_INVALID_PARAM;
  }
  memset(pstStat, 0, sizeof(*pstStat));
  VXE_V_ENC_CHR_ENCODE_STATISTICS stE = {};
  VXE_V_ENC_CHR_RTPRTCP_STATISTICS stS = {};
  const int iChannel = pstEnc->iVEngineChnId;
  int iRet = g_stVideoEngineCtx.pstViECodec->GetChrEncoderStatistics(iChannel, &stE);
  if (iRet == 0)
    iRet = g_stVideoEngineCtx.pstViERtpRtcp->GetChrSndRTPRTCPStatistics(iChannel, &stS);
  if (iRet != 0) {
    ENC_FAIL("ChannelId[%d], failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  // Encoder side.
  pstStat->uiImageWidth = stE.uiImageWidth;
  pstStat->uiImageHeight = stE.uiImageHeight;
  pstStat->uiEncMaxBitRateSet = stE.uiEncMaxBitRateSet;
  pstStat->uiEncMinBitRateSet = stE.uiEncMinBitRateSet;
  pstStat->uiEncCurrentBitRateSet = stE.uiEncCurrentBitRateSet;
  pstStat->uiMaxEncodeDelay = stE.uiMaxEncodeDelay;
  pstStat->uiMinEncodeDelay = stE.uiMinEncodeDelay;
  pstStat->uiMeanEncodeDelay = stE.uiMeanEncodeDelay;
  pstStat->uiCurrentEncodeDelay = stE.uiCurrentEncodeDelay;
  pstStat->uiBufferData = stE.uiBufferData;
  pstStat->uiSndFirFrameCount = stE.uiSndFirFrameCount;
  pstStat->uiEncFrameCounts = stE.uiEncFrameCounts;
  pstStat->uiEncOverTimeCnt = stE.uiEncOverTimeCnt;
  pstStat->uiEncDelayOverTimeCnt = stE.uiEncDelayOverTimeCnt;
  pstStat->uiBeforePreProcessFrmCnt = stE.uiBeforePreProcessFrmCnt;
  pstStat->uiAfterPreProcessFrmCnt = stE.uiAfterPreProcessFrmCnt;
  // Sender side.
  pstStat->uiActualImageWidth = stS.uiActualImageWidth;
  pstStat->uiActualImageHeight = stS.uiActualImageHeight;
  pstStat->uiActualImageFrameRate = stS.uiActualImageFrameRate;
  pstStat->uiFirstSendSeq = stS.uiFirstSendSeq;
  pstStat->fKeyRedundanceRate = static_cast<float>(stS.fKeyRedundanceRate);
  pstStat->fRefRedundanceRate = static_cast<float>(stS.fRefRedundanceRate);
  pstStat->fNoRefRedundanceRate = static_cast<float>(stS.fNoRefRedundanceRate);
  pstStat->uiSendFirRequestCount = stS.uiSendFirRequestCount;
  pstStat->uiMaxChannelEncodeDelay = stS.uiMaxChannelEncodeDelay;
  pstStat->uiMinChannelEncodeDelay = stS.uiMinChannelEncodeDelay;
  pstStat->uiMeanChannelEncodeDelay = stS.uiMeanChannelEncodeDelay;
  pstStat->uiCurrentChannelEncodeDelay = stS.uiCurrentChannelEncodeDelay;
  pstStat->uiSendFrameCounts = stS.uiSendFrameCounts;
  pstStat->uiEncBytesOut = stS.uiEncBytesOut;
  pstStat->uiPacketsSent = stS.uiPacketsSent;
  pstStat->uiBytesSent = stS.uiBytesSent;
  pstStat->uiEstimateBitrate = stS.uiEstimateBitrate;
  pstStat->uiRedBytesOut = stS.uiRedBytesOut;
  pstStat->uiNackBytesOut = stS.uiNackBytesOut;
  pstStat->uiChannelEncodeOverTimeCnt = stS.uiChannelEncodeOverTimeCnt;
  if (VxeStatTraceDue(&g_ulLastChrTraceMs)) {
    Trace::ChrParamOutput(1, "uiImageWidth:%u, uiImageHeight:%u", pstStat->uiImageWidth,
                          pstStat->uiImageHeight);
    Trace::ChrParamOutput(1, "uiFirstSendSeq:%u, fKey:%f, fRef:%f, fNoRef:%f",
                          pstStat->uiFirstSendSeq, static_cast<double>(pstStat->fKeyRedundanceRate),
                          static_cast<double>(pstStat->fRefRedundanceRate),
                          static_cast<double>(pstStat->fNoRefRedundanceRate));
    Trace::ChrParamOutput(1, "uiEncMaxBitRateSet:%u, uiEncMinBitRateSet:%u, uiEncCurrent:%u",
                          pstStat->uiEncMaxBitRateSet, pstStat->uiEncMinBitRateSet,
                          pstStat->uiEncCurrentBitRateSet);
    Trace::ChrParamOutput(1, "EncodeDelay max:%u min:%u mean:%u current:%u",
                          pstStat->uiMaxEncodeDelay, pstStat->uiMinEncodeDelay,
                          pstStat->uiMeanEncodeDelay, pstStat->uiCurrentEncodeDelay);
    Trace::ChrParamOutput(1, "uiBufferData:%u, uiSendFirRequestCount:%u, uiSndFirFrameCount:%u",
                          pstStat->uiBufferData, pstStat->uiSendFirRequestCount,
                          pstStat->uiSndFirFrameCount);
    Trace::ChrParamOutput(1, "ChannelEncodeDelay max:%u min:%u mean:%u current:%u",
                          pstStat->uiMaxChannelEncodeDelay, pstStat->uiMinChannelEncodeDelay,
                          pstStat->uiMeanChannelEncodeDelay, pstStat->uiCurrentChannelEncodeDelay);
    Trace::ChrParamOutput(1,
                          "uiEncFrameCounts:%llu, uiSendFrameCounts:%llu, uiPacketsSent:%llu, "
                          "uiBytesSent:%llu, uiRedBytesOut:%llu, uiNackBytesOut:%llu, "
                          "uiEstimateBitrate:%llu, uiActualImageFrameRate:%u",
                          static_cast<unsigned long long>(pstStat->uiEncFrameCounts),
                          static_cast<unsigned long long>(pstStat->uiSendFrameCounts),
                          static_cast<unsigned long long>(pstStat->uiPacketsSent),
                          static_cast<unsigned long long>(pstStat->uiBytesSent),
                          static_cast<unsigned long long>(pstStat->uiRedBytesOut),
                          static_cast<unsigned long long>(pstStat->uiNackBytesOut),
                          static_cast<unsigned long long>(pstStat->uiEstimateBitrate),
                          pstStat->uiActualImageFrameRate);
  }
  Trace::ChrFuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Encoder_EnableCVO(void *hEncHandle, uint32_t bEnable, uint32_t CVOID) {
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    Trace::ParamInput(1, "bEnable:%u, CVOID:%u", bEnable, CVOID);
    if (pstEnc->bEncParamsSet == 0) {
      ENC_FAIL("shold set encoder params first!");
      return kResult_1;
    }
    if (pstEnc->stEncParams.eCodecType == VXE_V_ENCODER_H264_HW) {
      ENC_FAIL("H.264 iOS hardware encoder not support CVO");
      return kResult_1;
    }
    if (pstEnc->stEncParams.eCodecType == VXE_V_ENCODER_H263_SW) {
      ENC_FAIL("H.263 not support CVO");
      return kResult_1;
    }
    if (CVOID < 1 || CVOID > kMaxCvoId) {
      ENC_FAIL("CVOID:%d", static_cast<int>(CVOID));
      return kResult_1;
    }
    const int iEnable = bEnable != 0 ? 1 : 0;
    (void)g_stVideoEngineCtx.pstViERtpRtcp->EnableCVO(pstEnc->iVEngineChnId, iEnable,
                                                      static_cast<uint8_t>(CVOID));
    const int32_t iCapId = VideoCapture_GetCaptureId(pstEnc->hCapHandle);
    if (iCapId >= 0) (void)g_stVideoEngineCtx.pstViECapture->EnableCVO(iCapId, iEnable);
    g_bEnableCVO.store(static_cast<uint32_t>(iEnable));
    return 0;
  });
}

uint32_t VXE_V_Encoder_SetRtcpBwParams(void *hEncHandle, uint32_t rs, uint32_t rr) {
  if (rs == 0 && rr == 0) {
    ENC_FAIL("rr and rs cannot be 0 at the same time");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    Trace::ParamInput(1, "rs:%u, rr:%u", rs, rr);
    return static_cast<uint32_t>(
        g_stVideoEngineCtx.pstViERtpRtcp->SetRtcpBwParams(pstEnc->iVEngineChnId, rs, rr));
  });
}

uint32_t VXE_V_Encoder_SetRtcpMinInterval(void *hEncHandle, uint32_t interval) {
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    Trace::ParamInput(1, "interval:%u", interval);
    return static_cast<uint32_t>(
        g_stVideoEngineCtx.pstViERtpRtcp->SetRtcpMinInterval(pstEnc->iVEngineChnId, interval));
  });
}

uint32_t VXE_V_Encoder_SetFirResponseInterval(void *hEncHandle, uint32_t interval) {
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *) -> uint32_t {
    if (interval > kMaxFirInterval) return kResult_1;
    TraceIgnored(__func__, "interval");
    return 0;
  });
}

uint32_t VXE_V_Encoder_SetLocalSSRC(void *hEncHandle, const _VXE_V_LOCAL_SSRC_PARAMS *pstParams) {
  if (hEncHandle == nullptr) {
    ENC_FAIL("hEncHandle is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams == nullptr) {
    ENC_FAIL("pstParams is NULL, failed!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->uiRtpPriorityId > kMaxPriorityId) {
    ENC_FAIL("pstParams uiRtpPriorityId is %d not in [0,63]!",
             static_cast<int>(pstParams->uiRtpPriorityId));
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    Trace::ParamInput(1, "uiRtpPriorityId:%u, uiRtpLocalSSRC:%u, uiRtcpLocalSSRC:%u",
                      static_cast<unsigned>(pstParams->uiRtpPriorityId), pstParams->uiRtpLocalSSRC,
                      pstParams->uiRtcpLocalSSRC);
    TraceIgnored(__func__, "uiRtpPriorityId/uiRtpLocalSSRC");
    return static_cast<uint32_t>(g_stVideoEngineCtx.pstViERtpRtcp->SetLocalSSRC(
        pstEnc->iVEngineChnId, pstParams->uiRtcpLocalSSRC));
  });
}

uint32_t VXE_V_Encoder_SetLinkedParam(void *hEncHandle, uint32_t eLinkType, const void *pstParams) {
  if (pstParams == nullptr) {
    ENC_FAIL("pstParams is NULL, failed!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (eLinkType < 1 || eLinkType > 3) {
    ENC_FAIL("eLinkType(%d) is not in range [%d, %d]!", static_cast<int>(eLinkType), 1, 3);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    if (pstEnc->stRtcpParams.bEnableTmmbr == 0) {
      ENC_FAIL("Should Enable tmmbr first");
      return VXE_V_ERR_INVALID_PARAM;
    }
    TraceIgnored(__func__, "link parameters");
    return 0;
  });
}

uint32_t VXE_V_Encoder_SetHighExtAttribute(void *hEncHandle, uint32_t enType,
                                           const void *pInParam) {
  if (enType < kMinExtAttribute || enType > kMaxExtAttribute) {
    ENC_FAIL("%s enType is invalid, failed!", VXE_ENC_TAG);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pInParam == nullptr) {
    ENC_FAIL("%s pInParam is NULL, failed!", VXE_ENC_TAG);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEncoder(hEncHandle, __func__, [&](STRU_ENCODER_CHANNEL_HANDLE *pstEnc) -> uint32_t {
    Trace::ParamInput(1, "enType:%u", enType);
    if (enType != VXE_V_ENCODER_16BIT_CROP) {
      TraceIgnored(__func__, "attribute");
      return 0;
    }
    const uint8_t ucCrop = *static_cast<const uint8_t *>(pInParam);
    Trace::ParamInput(1, "pInParam:%u", static_cast<unsigned>(ucCrop));
    (void)g_stVideoEngineCtx.pstViEBase->SetEnable16BitCrop(pstEnc->iVEngineChnId,
                                                            ucCrop != 0 ? 1 : 0);
    return 0;
  });
}
