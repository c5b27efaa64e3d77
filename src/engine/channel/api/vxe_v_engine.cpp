// The engine entries of the VXE_V_ interface: start and stop (reference counted), the start
// parameters and the five engine log files, the codec list, message callbacks, data hooks and
// pre-record dumps, the send-session table, and the entries that do nothing on this platform.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/channel/api/vxe_v_callback_adapters.h"
#include "engine/channel/api/vxe_v_capture_internal.h"
#include "engine/channel/api/vxe_v_entry.h"
#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_base.h"
#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_encryption.h"
#include "engine/channel/core/vie_network.h"
#include "engine/channel/core/vie_rtp_rtcp.h"
#include "engine/coding/qm_select.h"
#include "engine/transport/wrappers/file_access.h"
#include "engine/transport/wrappers/file_wrapper.h"
#include "platform/plax_securec.h"

using vxe_engine::VideoEngine;
using vxe_engine::ViEBase;
using vxe_engine::ViECapture;
using vxe_engine::ViECodec;
using vxe_engine::ViEEncryption;
using vxe_engine::ViENetwork;
using vxe_engine::ViERTP_RTCP;

STRU_SESSION_INFO g_sessionInfo = {};
std::atomic<uint32_t> g_sceneMode{0};
std::atomic<uint32_t> g_bIsVTConversation{0};
std::atomic<uint32_t> bHorizontal{0};
std::atomic<uint32_t> eInitLogLevel{0};

namespace {

constexpr uint32_t kLogSizeMin = 0x800000u;   // 8 MiB
constexpr uint32_t kLogSizeMax = 0x1900000u;  // 25 MiB
constexpr uint32_t kLogSize16M = 0x1000000u;
constexpr uint32_t kOneMiB = 0x100000u;
constexpr uint32_t kCpuThresholdMin = 30;
constexpr uint32_t kCpuThresholdMax = 95;
constexpr uint32_t kHardCodecBit = 0x100;  // IsSupportHardCodec: the hardware H.264 encoder exists
constexpr const char *kLogNames[VXE_LOG_FILE_COUNT] = {"/vxe_v_log_api.txt", "/vxe_v_log_error.txt",
                                                       "/vxe_v_log_io.txt", "/vxe_v_log_all.txt",
                                                       "/vxe_v_log_trace.txt"};
constexpr const char *kPlatformBanner = "Lumora-Linux";
constexpr const char *kEngineVersion = "VXE_V 1.0.0";

// Copies a text into a fixed buffer, cut to fit and always terminated.
void CopyText(char *pcOut, size_t ulSize, const char *pcIn) {
  if (ulSize == 0) return;
  size_t ulLength = strnlen(pcIn, ulSize - 1);
  if (memcpy_s(pcOut, ulSize, pcIn, ulLength) != 0) ulLength = 0;
  pcOut[ulLength] = '\0';
}

// The budgets of the five files at an effective level for the clamped size S.
void SetBudgets(uint32_t uiLevel, uint32_t uiSize) {
  uint32_t auiBudget[VXE_LOG_FILE_COUNT] = {};
  if (uiLevel == 1) {
    auiBudget[VXE_LOG_FILE_API] = uiSize;
  } else if (uiLevel == 3) {
    auiBudget[VXE_LOG_FILE_API] = uiSize / 8;
    auiBudget[VXE_LOG_FILE_ERROR] = uiSize / 8;
    auiBudget[VXE_LOG_FILE_IO] = 3 * (uiSize / 8);
    auiBudget[VXE_LOG_FILE_TRACE] = 3 * (uiSize / 8);
  } else if (uiLevel == 4) {
    const uint32_t uiA = uiSize < kLogSize16M ? kOneMiB : uiSize / 16;
    const uint32_t uiR = uiSize - 2 * uiA;
    auiBudget[VXE_LOG_FILE_API] = uiA;
    auiBudget[VXE_LOG_FILE_ERROR] = uiA;
    auiBudget[VXE_LOG_FILE_IO] = uiR / 4;
    auiBudget[VXE_LOG_FILE_ALL] = uiR / 2;
    auiBudget[VXE_LOG_FILE_TRACE] = uiR / 4;
  }
  for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i)
    gstGlobalInfo.astLogFile[i].uiLimit = auiBudget[i];
}

// Closes and reopens the five files in the directory; under the trace writer's lock, so no line
// is written into a file that is being replaced. Returns the sum of the close results.
int ReopenLogFiles(const char *pcDir, uint32_t uiLevel) {
  // Without a directory the engine keeps no files: the names would otherwise land in the root of
  // the file system.
  const bool bNoDir = pcDir == nullptr || pcDir[0] == '\0';
  char aacPath[VXE_LOG_FILE_COUNT][VXE_V_LOG_PATH_LEN] = {};
  for (int i = 0; i < VXE_LOG_FILE_COUNT && !bNoDir; ++i) {
    // A path that does not fit is cut: the file then lands beside, never outside, the directory.
    (void)snprintf(aacPath[i], VXE_V_LOG_PATH_LEN, "%s%s", pcDir, kLogNames[i]);
  }
  int iCloseSum = 0;
  PlaxScopedLock lock(&gstGlobalInfo.stLogMutex);
  for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i) {
    VXE_VIDEO_LOG_FILE_S &stFile = gstGlobalInfo.astLogFile[i];
    if (stFile.pFile != nullptr) iCloseSum += fclose(stFile.pFile);
    stFile.pFile = nullptr;
    stFile.bOpen = 0;
    stFile.uiWritten = 0;
    CopyText(gstGlobalInfo.aacLogPath[i], VXE_V_LOG_PATH_LEN, aacPath[i]);
    if (bNoDir) continue;
    FILE *pFile = VXE_fopen(aacPath[i], "rb+");
    if (pFile == nullptr) pFile = VXE_fopen(aacPath[i], "wb");
    stFile.pFile = pFile;
    if (pFile == nullptr || uiLevel == 0) continue;
    stFile.bOpen = 1;
    (void)setvbuf(pFile, nullptr, _IOLBF, 128);
    if (fseek(pFile, 0, SEEK_END) == 0) {
      const long lSize = ftell(pFile);
      stFile.uiWritten = lSize > 0 ? static_cast<uint32_t>(lSize) : 0;
    }
  }
  return iCloseSum;
}

// Applies start parameters held in the caller's local copy (which it adjusts).
void SetInitParam(_VXE_V_INIT_PARAMS *pstParams) {
  if (pstParams->eLogLevel == 2) pstParams->eLogLevel = 3;
  {
    PlaxScopedLock lock(&gstGlobalInfo.stLogMutex);
    (void)memset_s(g_stVideoEngineCtx.acLastErrorMsg, VXE_V_LAST_ERROR_LEN, 0,
                   VXE_V_LAST_ERROR_LEN);
  }
  if (pstParams->uiCpuLoadThreshold < kCpuThresholdMin ||
      pstParams->uiCpuLoadThreshold > kCpuThresholdMax) {
    pstParams->uiCpuLoadThreshold = kCpuThresholdMax;
  }
  vxe_engine::VCMQmResolution::SetCpuThreshold(pstParams->uiCpuLoadThreshold);
  g_stVideoEngineCtx.uiCpuLoadThreshold = pstParams->uiCpuLoadThreshold;
  switch (pstParams->uiCpuLoadOptimization) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
      break;
    default:
      pstParams->uiCpuLoadOptimization = 0;
  }
  g_stVideoEngineCtx.uiCpuLoadOptimization = pstParams->uiCpuLoadOptimization;
  pstParams->bEnableOnlineDebug = 0;
  g_stVideoEngineCtx.bEnableOnlineDebug = 0;

  gstGlobalInfo.uiLogSize = pstParams->uiLogSize;
  pstParams->acLogDir[VXE_V_LOG_DIR_LEN - 1] = '\0';
  CopyText(gstGlobalInfo.acLogDir, VXE_V_LOG_DIR_LEN, pstParams->acLogDir);
  uint32_t uiSize = pstParams->uiLogSize;
  if (uiSize < kLogSizeMin) uiSize = kLogSizeMin;
  if (uiSize > kLogSizeMax) uiSize = kLogSizeMax;
  if (pstParams->eLogLevel >= 5) pstParams->eLogLevel = 3;
  const uint32_t uiLevel = pstParams->eLogLevel;
  if (uiLevel == 0) pstParams->uiLogSize = 0;
  gstGlobalInfo.eLogLevel.store(uiLevel);
  SetBudgets(uiLevel, uiSize);

  if (ReopenLogFiles(pstParams->acLogDir, uiLevel) < 0) VXE_V_ERR("SetInitParam fclose err!");
  gstGlobalInfo.bH263Enable = 1;
  gstGlobalInfo.bH264SoftEnable = 1;
  gstGlobalInfo.bH265Enable = 1;
}

// The directory of the start parameters in canonical form (false when it does not resolve).
bool CanonicalDir(const char *pcDir, char *pcOut) {
  if (VXE_RealPath(pcOut, VXE_V_LOG_DIR_LEN, pcDir) != 0) return false;
  return true;
}

// Creates the trace adapter when missing, registers it and applies the level filter.
bool RegisterTrace() {
  if (g_stVideoEngineCtx.pstTraceCallback == nullptr) {
    g_stVideoEngineCtx.pstTraceCallback =
        new (std::nothrow) vxe_engine::TraceCallbackImpl(VXE_Video_Trace);
    if (g_stVideoEngineCtx.pstTraceCallback == nullptr) return false;
  }
  if (VideoEngine::SetTraceCallback(g_stVideoEngineCtx.pstTraceCallback) != 0) return false;
  (void)VideoEngine::SetTraceFilter(gstGlobalInfo.eLogLevel.load());
  return true;
}

template <class T>
void ReleaseInterface(T *&pInterface) {
  if (pInterface == nullptr) return;
  (void)pInterface->Release();
  pInterface = nullptr;
}

// Builds the list of codec-database indices the codec enumeration offers.
void GetCodecCountInternal() {
  uint32_t uiNum = 0;
  uint32_t *puiList = gstGlobalInfo.auiCodecList;
  if (gstGlobalInfo.bH264SoftEnable != 0) {
    puiList[uiNum++] = 0;
    puiList[uiNum++] = 5;
  }
  if (gstGlobalInfo.bH263Enable != 0) puiList[uiNum++] = 4;
  if (gstGlobalInfo.bH265Enable != 0) puiList[uiNum++] = g_sceneMode.load() != 0 ? 19 : 23;
  ViECodec *pCodec = g_stVideoEngineCtx.pstViECodec;
  if (pCodec != nullptr) {
    const int iHard = pCodec->IsSupportHardCodec();
    if (iHard > 0 && (static_cast<uint32_t>(iHard) & kHardCodecBit) != 0) puiList[uiNum++] = 6;
  }
  g_stVideoEngineCtx.uiCodecNum = uiNum;
}

uint32_t CodecTypeConversionFrom(uint32_t uiEngineType, uint32_t *puiCode) {
  switch (uiEngineType) {
    case vxe_engine::kVideoCodecH264Soft:
      *puiCode = VXE_V_ENCODER_H264_SW;
      return 0;
    case vxe_engine::kVideoCodecH264Hard:
      *puiCode = VXE_V_ENCODER_H264_HW;
      return 0;
    case vxe_engine::kVideoCodecSvcSoft:
      *puiCode = VXE_V_ENCODER_SVC_SW;
      return 0;
    case vxe_engine::kVideoCodecH263:
      *puiCode = VXE_V_ENCODER_H263_SW;
      return 0;
    case vxe_engine::kVideoCodecH265Soft:
      *puiCode = VXE_V_ENCODER_H265_SW;
      return 0;
    case vxe_engine::kVideoCodecH265Hard:
      *puiCode = VXE_V_ENCODER_H265_HW;
      return 0;
    default:
      *puiCode = VXE_V_ENCODER_H264_SW;
      return VXE_V_ERR_ENGINE;
  }
}

uint32_t CodecParamsConvertFrom(const vxe_engine::VideoCodec &stCodec,
                                _VXE_V_CODEC_CAPABILITY *pstOut) {
  uint32_t uiCode = 0;
  const uint32_t uiRet = CodecTypeConversionFrom(stCodec.codecType, &uiCode);
  pstOut->eCodecType = uiCode;
  pstOut->uiMaxWidth = stCodec.width;
  pstOut->uiMaxHeight = stCodec.height;
  pstOut->uiMaxFps = stCodec.maxFramerate;
  pstOut->uiHdEncoder = stCodec.codecType == vxe_engine::kVideoCodecH264Hard ? 1 : 0;
  pstOut->uiHierarchicalLayer = 0;
  switch (uiCode) {
    case VXE_V_ENCODER_H264_SW:
    case VXE_V_ENCODER_H264_HW:
    case VXE_V_ENCODER_SVC_SW:
      if (stCodec.specific.h264.maxWidth != 0) pstOut->uiMaxWidth = stCodec.specific.h264.maxWidth;
      if (stCodec.specific.h264.maxHeight != 0) {
        pstOut->uiMaxHeight = stCodec.specific.h264.maxHeight;
      }
      return uiRet;
    case VXE_V_ENCODER_H263_SW:
      pstOut->uiMaxWidth = stCodec.specific.h263.h263MaxWidth;
      pstOut->uiMaxHeight = stCodec.specific.h263.h263MaxHeight;
      return uiRet;
    default:
      return VXE_V_ERR_ENGINE;
  }
}

// Gives a dumper its user id and dump kind and attaches it at its point; the engine's code when
// the attachment fails (traced "<call> failed!").
template <class Attach>
uint32_t ArmDumper(vxe_engine::DataPreRecode *pDumper, uint64_t uiUserID, int iKind,
                   const char *pcCall, Attach fnAttach) {
  if (pDumper == nullptr) return 0;
  pDumper->SetHookCallback(uiUserID, iKind);
  const int iRet = fnAttach(pDumper);
  if (iRet != 0) {
    VXE_V_ERR("%s failed!", pcCall);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

// Fills a send summary of a started channel.
uint32_t GetSessionSendInfo(STRU_ENCODER_CHANNEL_HANDLE *pstHandle,
                            STRU_SESSION_SEND_INFO *pstInfo) {
  if (!VxeEngineStarted()) return VXE_V_ERR_NOT_INITED;
  if (pstHandle == nullptr) {
    VXE_V_ERR("pstEncChannelHandle is NULL!");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstHandle->iEncChannelMask != ENCODER_CHANNEL_MASK) {
    VXE_V_ERR("ENCODER_CHANNEL_MASK:%x != pstEncChannelHandle->iEncChannelMask:%x",
              ENCODER_CHANNEL_MASK, pstHandle->iEncChannelMask);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  *pstInfo = STRU_SESSION_SEND_INFO{};
  const int iChannel = pstHandle->iVEngineChnId;
  pstInfo->ucChannelId = static_cast<uint8_t>(iChannel);
  ViERTP_RTCP *pRtp = g_stVideoEngineCtx.pstViERtpRtcp;
  ViECodec *pCodec = g_stVideoEngineCtx.pstViECodec;
  if (pRtp == nullptr || pCodec == nullptr) return VXE_V_ERR_ENGINE;
  uint32_t uiTimeMs = 0;
  int iRet = pRtp->GetSenderSessionTimeInterval(iChannel, uiTimeMs);
  if (iRet != 0) {
    VXE_V_ERR("GetSenderSessionTimeInterval fail!");
    return static_cast<uint32_t>(iRet);
  }
  if (uiTimeMs == 0) {
    VXE_V_ERR("senderTimeInterval == 0");
    return VXE_V_ERR_ENGINE;
  }
  unsigned char ucFps = 0;
  unsigned short usRate = 0;
  unsigned short usAck = 0;
  iRet = pCodec->GetEncodingFpsAndRate(iChannel, uiTimeMs, ucFps, usRate, usAck);
  if (iRet != 0) {
    VXE_V_ERR("GetEncodingFpsAndRate fail!");
    return static_cast<uint32_t>(iRet);
  }
  pstInfo->ucTxFps = ucFps;
  pstInfo->usTxBrRaw = usRate;
  pstInfo->usAckARQCnt = usAck;
  pstInfo->usTxTimeInterval = static_cast<uint16_t>((uiTimeMs + 500) / 1000);
  iRet = pRtp->GetSenderSessionInfo(iChannel, uiTimeMs, *pstInfo);
  if (iRet != 0) {
    VXE_V_ERR("GetSenderSessionInfo fail!");
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

}  // namespace

// ---- Send-session bookkeeping (lock held) ------------------------------------------------------

uint32_t InsertSendSessionInfo(STRU_ENCODER_CHANNEL_HANDLE *pstHandle) {
  VXE_V_REQUIRE_RECORD(pstHandle, "pstEncHandle is NULL!");
  if (pstHandle->iVEngineChnId < 0 || pstHandle->iVEngineChnId >= VXE_MAX_VIDEO_CHN_NUM) {
    VXE_V_ERR("iVEngineChnId:%d >= VXE_MAX_VIDEO_CHN_NUM:%d", pstHandle->iVEngineChnId,
              VXE_MAX_VIDEO_CHN_NUM);
    return VXE_V_ERR_NO_RESOURCE;
  }
  if (g_sessionInfo.ucSessionSendNum >= MAX_USED_ENC_NUM_PER_CHN) {
    VXE_V_ERR("pstGobalSessionInfo->ucSessionSendNum %u > MAX_USED_ENC_NUM_PER_CHN %d",
              g_sessionInfo.ucSessionSendNum, MAX_USED_ENC_NUM_PER_CHN);
    return VXE_V_ERR_NO_RESOURCE;
  }
  STRU_SESSION_SEND_INFO stInfo = {};
  const uint32_t uiRet = GetSessionSendInfo(pstHandle, &stInfo);
  if (uiRet != 0) {
    VXE_V_ERR("GetSessionSendInfo failed! pstEncHandle:%p", static_cast<void *>(pstHandle));
    return uiRet;
  }
  stInfo.usMarker = STRU_SESSION_SEND_INFO_MARKER;
  STRU_SESSION_SEND_INFO *pstNew = new (std::nothrow) STRU_SESSION_SEND_INFO(stInfo);
  if (pstNew == nullptr) {
    VXE_V_ERR(
        "pstGobalSessionInfo->sessionSendInfo[pstGobalSessionInfo->ucSessionSendNum %u] is "
        "NULL!",
        g_sessionInfo.ucSessionSendNum);
    return VXE_V_ERR_ENGINE;
  }
  g_sessionInfo.sessionSendInfo[g_sessionInfo.ucSessionSendNum++] = pstNew;
  return 0;
}

uint32_t DeleteSessionInfoByChannelId(STRU_VIDEO_ENGINE *, int32_t iChannelId, uint32_t uiSend) {
  if (uiSend != 1) return 0;  // nothing in this system keeps a receive summary
  uint32_t uiCount = g_sessionInfo.ucSessionSendNum;
  for (uint32_t i = 0; i < uiCount; ++i) {
    STRU_SESSION_SEND_INFO *pstInfo = g_sessionInfo.sessionSendInfo[i];
    if (pstInfo == nullptr || pstInfo->ucChannelId != static_cast<uint8_t>(iChannelId)) continue;
    delete pstInfo;
    for (uint32_t j = i + 1; j < uiCount; ++j) {
      g_sessionInfo.sessionSendInfo[j - 1] = g_sessionInfo.sessionSendInfo[j];
    }
    g_sessionInfo.sessionSendInfo[uiCount - 1] = nullptr;
    g_sessionInfo.ucSessionSendNum = uiCount - 1;
    break;
  }
  return 0;
}

void VXE_Video_ClearSessionInfo(void) {
  for (STRU_SESSION_SEND_INFO *&pstInfo : g_sessionInfo.sessionSendInfo) {
    delete pstInfo;
    pstInfo = nullptr;
  }
  for (STRU_SESSION_RECV_INFO *&pstInfo : g_sessionInfo.sessionRecvInfo) {
    delete pstInfo;
    pstInfo = nullptr;
  }
  g_sessionInfo.ucSessionSendNum = 0;
  g_sessionInfo.ucSessionRecvNum = 0;
}

// ---- Teardown (lock held) ----------------------------------------------------------------------

uint32_t VideoEngine_Exit_Internal(void) {
  if (!VxeEngineStarted()) return VxeNotInited();
  uint32_t uiResult = 0;
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  for (STRU_CAPTURE_HANDLE *&pstCap : stEngine.apstCapHandle) {
    if (pstCap == nullptr) continue;
    STRU_CAPTURE_HANDLE *pstOld = pstCap;
    const int iCapId = static_cast<int>(pstCap->uiCaptureId);
    if (VideoCapture_Delete_Internal(&pstCap) != 0) {
      VXE_V_ERR("Delete capture channel failed, ChannelID=%d, handle=%p!", iCapId,
                static_cast<void *>(pstOld));
      uiResult = VXE_V_ERR_ENGINE;
    }
  }
  for (STRU_ENCODER_CHANNEL_HANDLE *pstEnc : stEngine.apstEncChannel) {
    if (pstEnc == nullptr || pstEnc->bStarted == 0) continue;
    if (InsertSendSessionInfo(pstEnc) != 0) {
      VXE_V_ERR("InsertSendSessionInfo err ChannelID=%d, handle=%p!", pstEnc->iVEngineChnId,
                static_cast<void *>(pstEnc));
      uiResult = VXE_V_ERR_ENGINE;
    }
    if (EncoderChannel_Stop_Internal(pstEnc) != 0) {
      VXE_V_ERR("EncoderChannel_Stop_Internal failed, ChannelID=%d, handle=%p!",
                pstEnc->iVEngineChnId, static_cast<void *>(pstEnc));
      uiResult = VXE_V_ERR_ENGINE;
    }
  }
  for (STRU_ENCODER_CHANNEL_HANDLE *&pstSlot : stEngine.apstEncChannel) {
    if (pstSlot == nullptr) continue;
    STRU_ENCODER_CHANNEL_HANDLE *pstEnc = pstSlot;
    const int iChannel = pstEnc->iVEngineChnId;
    if (EncoderChannel_Delete_Internal(&pstEnc) != 0) {
      VXE_V_ERR("Delete encoder channel failed, ChannelID=%d, handle=%p!", iChannel,
                static_cast<void *>(pstSlot));
      uiResult = VXE_V_ERR_ENGINE;
    }
    pstSlot = nullptr;  // the deletion freed it on every path
  }

  (void)VideoEngine_ReplaceDeviceChangeCB(0, nullptr);
  ReleaseInterface(stEngine.pstViECapture);
  ReleaseInterface(stEngine.pstViERtpRtcp);
  ReleaseInterface(stEngine.pstViECodec);
  ReleaseInterface(stEngine.pstViENetwork);
  if (stEngine.pstViEEncryption != nullptr) {
    (void)ViEEncryption::DeinitSrtp();
    ReleaseInterface(stEngine.pstViEEncryption);
  }
  ReleaseInterface(stEngine.pstViEBase);
  VXE_V_KEY("--> VXE_VideoEngine exit OK");

  // The trace adapter is taken out of the trace before the engine (and with it possibly the trace)
  // goes, so no writer thread is left holding a pointer to a deleted adapter.
  (void)VideoEngine::SetTraceCallback(nullptr);
  if (stEngine.pstVideoEngine != nullptr && !VideoEngine::Delete(stEngine.pstVideoEngine)) {
    VXE_V_ERR("VideoEngine::Delete() failed!");
    uiResult = VXE_V_ERR_ENGINE;
  }
  delete stEngine.pstDevChangeCallback;
  stEngine.pstDevChangeCallback = nullptr;
  if (uiResult != 0) VXE_V_ERR("VXE_VideoEngine exit failed!");
  VXE_Video_ClearSessionInfo();
  delete stEngine.pstTraceCallback;
  stEngine.pstTraceCallback = nullptr;
  Reset_Global_Info();
  stEngine.uiEncHandleNum = 0;
  stEngine.uiCapHandleNum = 0;
  stEngine.uiCodecNum = 0;
  gstGlobalInfo.bEngineInited.store(0);
  return uiResult;
}

// ---- Engine entries
// ------------------------------------------------------------------------------

uint32_t VXE_V_Engine_Init(const _VXE_V_INIT_PARAMS *pstInitParams) {
  _VXE_V_INIT_PARAMS stLocal = {};
  vxe_engine::FileAccessiOS::RegBackTraceSignal();
  VXE_V_REQUIRE_RECORD(pstInitParams, "pstInitParams is NULL!");
  eInitLogLevel.store(pstInitParams->eLogLevel);
  stLocal = *pstInitParams;
  stLocal.acLogDir[VXE_V_LOG_DIR_LEN - 1] = '\0';
  char acCanonical[VXE_V_LOG_DIR_LEN] = {};
  if (!CanonicalDir(stLocal.acLogDir, acCanonical)) {
    VXE_V_ERR("checkPath(CANONICAL_FILEPATH) failed");
  } else if (access(acCanonical, R_OK) == 0) {
    CopyText(stLocal.acLogDir, VXE_V_LOG_DIR_LEN, acCanonical);
  }

  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (VxeEngineStarted()) {
    const int32_t iCount = gstGlobalInfo.iReferenceCount.fetch_add(1) + 1;
    VXE_V_INFO("Reference Count=%d!", iCount);
    return 0;
  }
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  {
    // The last-error text in the record is the trace writer's; it is cleared under its lock.
    PlaxScopedLock logLock(&gstGlobalInfo.stLogMutex);
    stEngine = STRU_VIDEO_ENGINE{};
  }
  bool bOk = false;
  do {
    stEngine.pstVideoEngine = VideoEngine::Create();
    if (stEngine.pstVideoEngine == nullptr) {
      VXE_V_ERR("VideoEngine::Create() failed!");
      break;
    }
    stEngine.pstViEBase = ViEBase::GetInterface(stEngine.pstVideoEngine);
    if (stEngine.pstViEBase == nullptr || stEngine.pstViEBase->Init() != 0) {
      VXE_V_ERR("ViEBase::GetInterface() failed!");
      break;
    }
    SetInitParam(&stLocal);
    char acPath[VXE_V_LOG_PATH_LEN] = {};
    CopyText(acPath, sizeof acPath, stLocal.acLogDir);
    // Without a directory the engine keeps none, not the one of an earlier start: the dumps it
    // arms are written nowhere, as its log files are.
    if (acPath[0] == '\0')
      (void)vxe_engine::Trace::SetLogFilePath("");
    else
      (void)VideoEngine::SetLogFilePath(acPath);
    stEngine.pstViECapture = ViECapture::GetInterface(stEngine.pstVideoEngine);
    stEngine.pstViERtpRtcp = ViERTP_RTCP::GetInterface(stEngine.pstVideoEngine);
    if (stEngine.pstViERtpRtcp == nullptr) {
      VXE_V_ERR("ViERTP_RTCP::GetInterface() failed!");
      break;
    }
    stEngine.pstViECodec = ViECodec::GetInterface(stEngine.pstVideoEngine);
    if (stEngine.pstViECodec == nullptr) {
      VXE_V_ERR("ViECodec::GetInterface() failed!");
      break;
    }
    stEngine.pstViENetwork = ViENetwork::GetInterface(stEngine.pstVideoEngine);
    if (stEngine.pstViENetwork == nullptr) {
      VXE_V_ERR("ViENetwork::GetInterface() failed!");
      break;
    }
    stEngine.pstViEEncryption = nullptr;
    if (!RegisterTrace()) {
      VXE_V_ERR("Register internal trace callback failed!");
      break;
    }
    bOk = true;
  } while (false);
  if (!bOk) {
    // The teardown runs over whatever was built; it needs the started flag, which is cleared
    // again at its end.
    gstGlobalInfo.bEngineInited.store(1);
    (void)VideoEngine_Exit_Internal();
    return VXE_V_ERR_ENGINE;
  }
  VXE_Video_ClearSessionInfo();
  {
    PlaxScopedLock logLock(&gstGlobalInfo.stLogMutex);
    gstGlobalInfo.pfnLogEncrypt = nullptr;
    gstGlobalInfo.pLogEncryptContext = nullptr;
  }
  gstGlobalInfo.bEngineInited.store(1);
  gstGlobalInfo.iReferenceCount.fetch_add(1);
  VXE_V_KEY(
      "bEnableOnlineDebug:%u->%u eLogLevel:%u->%u uiCpuLoadOptimization:%u->%u "
      "uiCpuLoadThreshold:%u->%u uiLogSize:%u->%u",
      pstInitParams->bEnableOnlineDebug, stLocal.bEnableOnlineDebug, pstInitParams->eLogLevel,
      stLocal.eLogLevel, pstInitParams->uiCpuLoadOptimization, stLocal.uiCpuLoadOptimization,
      pstInitParams->uiCpuLoadThreshold, stLocal.uiCpuLoadThreshold, pstInitParams->uiLogSize,
      stLocal.uiLogSize);
  VXE_V_KEY("OS and version: %s %s", kPlatformBanner, kEngineVersion);
  return 0;
}

namespace {

// The callback gates of every encoder and capture channel and of the device-change notifier.
std::vector<std::shared_ptr<vxe_engine::CallbackGate>> CallbackGates() {
  const STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  std::vector<std::shared_ptr<vxe_engine::CallbackGate>> gates;
  for (const STRU_ENCODER_CHANNEL_HANDLE *pstEnc : stEngine.apstEncChannel)
    if (pstEnc != nullptr && pstEnc->pstGate != nullptr) gates.push_back(pstEnc->pstGate);
  for (const STRU_CAPTURE_HANDLE *pstCap : stEngine.apstCapHandle)
    if (pstCap != nullptr && pstCap->pstGate != nullptr) gates.push_back(pstCap->pstGate);
  if (stEngine.pstDevChangeCallback != nullptr && stEngine.pstDevChangeCallback->Gate() != nullptr)
    gates.push_back(stEngine.pstDevChangeCallback->Gate());
  return gates;
}

// Closes every callback gate and waits until none of their callbacks runs on another thread; the
// waits release the interface lock (see VxeDrainCallbacks), so each pass looks at the table
// again. false when callbacks were still running at the end.
bool DrainAllChannelCallbacks() {
  constexpr int kPasses = 5;
  for (int iPass = 0; iPass < kPasses && VxeEngineStarted(); ++iPass) {
    std::vector<std::shared_ptr<vxe_engine::CallbackGate>> gates = CallbackGates();
    bool bWaited = false;
    for (const std::shared_ptr<vxe_engine::CallbackGate> &pGate : gates) {
      pGate->Close();
      if (pGate->WaitOthersLeft(0)) continue;
      bWaited = true;
      if (!VxeDrainCallbacks(pGate)) return false;
    }
    if (!bWaited) return true;
  }
  return !VxeEngineStarted();
}

// Lets the callbacks of the started channels, of the captures and of the device-change notifier
// through again after an exit that did not end.
void ReopenStartedChannels() {
  const STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  for (STRU_ENCODER_CHANNEL_HANDLE *pstEnc : stEngine.apstEncChannel)
    if (pstEnc != nullptr && pstEnc->bStarted != 0 && pstEnc->pstGate != nullptr)
      pstEnc->pstGate->Open();
  for (const STRU_CAPTURE_HANDLE *pstCap : stEngine.apstCapHandle)
    if (pstCap != nullptr && pstCap->pstGate != nullptr) pstCap->pstGate->Open();
  if (stEngine.pstDevChangeCallback != nullptr && stEngine.pstDevChangeCallback->Gate() != nullptr)
    stEngine.pstDevChangeCallback->Gate()->Open();
}

}  // namespace

uint32_t VXE_V_Engine_Exit(void) {
  if (!VxeEngineStarted()) {
    g_sceneMode.store(0);
    return VxeNotInited();
  }
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  // The teardown frees the channel whose callback would be running on this thread.
  if (VxeInsideChannelCallback()) {
    VXE_V_ERR("the engine cannot be ended from a channel's callback");
    return VXE_V_ERR_NOT_SUPPORTED;
  }
  const bool bLowered = gstGlobalInfo.iReferenceCount.load() > 0;
  if (bLowered) gstGlobalInfo.iReferenceCount.fetch_sub(1);
  const int32_t iCount = gstGlobalInfo.iReferenceCount.load();
  VXE_V_PARAM("iReferenceCount:%d", iCount);
  if (iCount >= 1) return 0;
  // No callback may run while the channels are freed.
  const bool bDrained = DrainAllChannelCallbacks();
  if (!VxeEngineStarted()) return VxeNotInited();  // another exit ended it meanwhile
  if (gstGlobalInfo.iReferenceCount.load() >= 1) {
    // Started again meanwhile: the channels go on.
    ReopenStartedChannels();
    return 0;
  }
  if (!bDrained) {
    // A callback still runs inside a channel: nothing is torn down under it. The engine stays
    // started with this start still counted (when this exit counted it down; one that met the
    // count at 0, while another exit waited, has none to give back), so that a later exit can
    // end it.
    VXE_V_ERR("channel callbacks still running at the exit: the engine stays started");
    if (bLowered) gstGlobalInfo.iReferenceCount.fetch_add(1);
    ReopenStartedChannels();
    return VXE_V_ERR_ENGINE;
  }
  const uint32_t uiResult = VideoEngine_Exit_Internal();
  g_sceneMode.store(0);
  g_bEnableZudORU.store(0);
  g_bIsVTConversation.store(0);
  bHorizontal.store(0);
  return uiResult;
}

uint32_t VXE_V_Engine_SetParams(const _VXE_V_INIT_PARAMS *pstInitParams) {
  VXE_V_REQUIRE_STARTED();
  VXE_V_REQUIRE_RECORD(pstInitParams, "pstInitParams is NULL!");
  // Serialised with the other entries: the start parameters and the log files are the
  // interface's shared state.
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  VXE_V_PARAM("eLogLevel:%u uiLogSize:%u", pstInitParams->eLogLevel, pstInitParams->uiLogSize);
  _VXE_V_INIT_PARAMS stLocal = *pstInitParams;
  stLocal.acLogDir[VXE_V_LOG_DIR_LEN - 1] = '\0';
  char acCanonical[VXE_V_LOG_DIR_LEN] = {};
  if (!CanonicalDir(stLocal.acLogDir, acCanonical)) {
    VXE_V_ERR("checkPath(CANONICAL_FILEPATH) failed");
    return VXE_V_ERR_ENGINE;
  }
  if (access(acCanonical, R_OK) != 0) return VXE_V_ERR_ENGINE;
  CopyText(stLocal.acLogDir, VXE_V_LOG_DIR_LEN, acCanonical);
  eInitLogLevel.store(stLocal.eLogLevel);
  if (strncmp(stLocal.acLogDir, gstGlobalInfo.acLogDir, VXE_V_LOG_DIR_LEN) != 0 ||
      stLocal.eLogLevel != gstGlobalInfo.eLogLevel.load() ||
      stLocal.uiLogSize != gstGlobalInfo.uiLogSize) {
    SetInitParam(&stLocal);
  } else {
    VXE_V_INFO("isSameDirectory");
  }
  if (!RegisterTrace()) {
    VXE_V_ERR("Register internal trace callback failed!");
    return VXE_V_ERR_ENGINE;
  }
  return 0;
}

uint32_t VXE_V_Engine_GetInitParams(_VXE_V_INIT_PARAMS *pstInitParams) {
  VXE_V_REQUIRE_RECORD(pstInitParams, "pstInitParams is NULL!");
  VXE_V_LOCK_STARTED();
  const uint32_t uiInit = eInitLogLevel.load();
  pstInitParams->eLogLevel = uiInit < 5 ? uiInit : 3;
  const VXE_VIDEO_LOG_FILE_S *pstF = gstGlobalInfo.astLogFile;
  uint32_t uiSize = 0;
  switch (gstGlobalInfo.eLogLevel.load()) {
    case 1:
      uiSize = pstF[VXE_LOG_FILE_API].uiLimit;
      break;
    case 3:
      uiSize = pstF[VXE_LOG_FILE_API].uiLimit + pstF[VXE_LOG_FILE_ERROR].uiLimit +
               pstF[VXE_LOG_FILE_IO].uiLimit + pstF[VXE_LOG_FILE_TRACE].uiLimit;
      break;
    case 4:
      for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i)
        uiSize += pstF[i].uiLimit;
      break;
    default:
      break;
  }
  pstInitParams->uiLogSize = uiSize;
  pstInitParams->bEnableOnlineDebug = g_stVideoEngineCtx.bEnableOnlineDebug;
  pstInitParams->uiCpuLoadOptimization = g_stVideoEngineCtx.uiCpuLoadOptimization;
  pstInitParams->uiCpuLoadThreshold = g_stVideoEngineCtx.uiCpuLoadThreshold;
  CopyText(pstInitParams->acLogDir, VXE_V_LOG_DIR_LEN, gstGlobalInfo.acLogDir);
  VXE_V_PARAM("eLogLevel:%u uiLogSize:%u", pstInitParams->eLogLevel, uiSize);
  return 0;
}

uint32_t VXE_V_Engine_GetInitCount(uint32_t *puiCount) {
  if (puiCount == nullptr) {
    VXE_V_ERR("VXE_V_Engine_GetCountOfInit---INVALID PARAM:piCount:%p",
              static_cast<void *>(puiCount));
    return VXE_V_ERR_INVALID_PARAM;
  }
  const int32_t iCount = gstGlobalInfo.iReferenceCount.load();
  *puiCount = iCount > 0 ? static_cast<uint32_t>(iCount) : 0;
  return 0;
}

uint32_t VXE_V_Engine_GetVersion(char *pszVersion, uint32_t uiLength) {
  VXE_V_REQUIRE_RECORD(pszVersion, "pszVersion is NULL!");
  if (uiLength < VXE_V_VERSION_LEN) {
    VXE_V_ERR("uiVersionLength[%u] is < %u!", uiLength, VXE_V_VERSION_LEN);
    return VXE_V_ERR_INVALID_PARAM;
  }
  char acText[VXE_V_VERSION_LEN] = {};
  (void)snprintf(acText, sizeof acText, "%s%s %s %s", kPlatformBanner, kEngineVersion, __DATE__,
                 __TIME__);
  (void)memcpy_s(pszVersion, uiLength, acText, VXE_V_VERSION_LEN - 1);
  pszVersion[VXE_V_VERSION_LEN - 1] = '\0';
  VXE_V_PARAM("pszVersion:%s", pszVersion);
  return 0;
}

uint32_t VXE_V_DFX_GetLastErrorMsg(char *pszMsg, uint32_t uiLength) {
  if (uiLength < VXE_V_LAST_ERROR_LEN) {
    VXE_V_ERR("uiVersionLength < %u", VXE_V_LAST_ERROR_LEN);
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_REQUIRE_RECORD(pszMsg, "pszMsg is NULL");
  bool bFailed = false;
  {
    PlaxScopedLock lock(&gstGlobalInfo.stLogMutex);
    bFailed =
        memcpy_s(pszMsg, uiLength, g_stVideoEngineCtx.acLastErrorMsg, VXE_V_LAST_ERROR_LEN) != 0;
  }
  if (bFailed) VXE_V_ERR("memcpy_s failed");
  pszMsg[VXE_V_LAST_ERROR_LEN - 1] = '\0';
  return 0;
}

uint32_t VXE_V_Engine_GetCodecCount(uint32_t *puiCount) {
  VXE_V_REQUIRE_STARTED();
  VXE_V_REQUIRE_RECORD(puiCount, "puiCount is NULL!");
  VXE_V_LOCK_STARTED();
  GetCodecCountInternal();
  *puiCount = g_stVideoEngineCtx.uiCodecNum;
  VXE_V_PARAM("*puiCount:%u", *puiCount);
  return 0;
}

uint32_t VXE_V_Engine_EnumCodec(uint32_t uiIndex, _VXE_V_CODEC_CAPABILITY *pstCapability) {
  VXE_V_REQUIRE_RECORD(pstCapability, "pstCapability is NULL!");
  VXE_V_LOCK_STARTED();
  if (g_stVideoEngineCtx.uiCodecNum == 0) GetCodecCountInternal();
  const uint32_t uiNum = g_stVideoEngineCtx.uiCodecNum;
  if (uiNum == 0) {
    VXE_V_ERR("uiCodecNum(%u)!", uiNum);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiIndex >= uiNum || uiIndex >= VXE_V_CODEC_LIST_MAX) {
    VXE_V_ERR("Codec index(%u) >= total codec num(%u)!", uiIndex, uiNum);
    return VXE_V_ERR_INVALID_PARAM;
  }
  vxe_engine::VideoCodec stCodec = {};
  const uint32_t uiDbIndex = gstGlobalInfo.auiCodecList[uiIndex];
  const int iRet =
      g_stVideoEngineCtx.pstViECodec->GetCodec(static_cast<unsigned char>(uiDbIndex), stCodec);
  if (iRet != 0) {
    VXE_V_ERR("GetCodec(uiCodecIndex[%u]) failed!", uiDbIndex);
    return static_cast<uint32_t>(iRet);
  }
  _VXE_V_CODEC_CAPABILITY stOut = {};
  const uint32_t uiRet = CodecParamsConvertFrom(stCodec, &stOut);
  if (uiRet != 0) {
    VXE_V_ERR("Convert internal codec capabilty to interface failed!");
    return uiRet;
  }
  *pstCapability = stOut;
  VXE_V_PARAM("eCodecType:%u uiMaxFps:%u uiMaxHeight:%u uiMaxWidth:%u", stOut.eCodecType,
              stOut.uiMaxFps, stOut.uiMaxHeight, stOut.uiMaxWidth);
  return 0;
}

uint32_t VXE_V_Engine_SetMsgCallback(uint64_t uiUserID, _VXE_V_MSG_TYPE eType, void *hHandle,
                                     VXE_V_MSG_CALLBACK fxnMsg) {
  if (hHandle == nullptr && eType != VXE_V_MSG_DEVICE_CHANGE && eType != VXE_V_MSG_BITRATE_REPORT) {
    VXE_V_ERR("hHandle is NULL");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("uiUserID:%llu eType:%u hHandle:%p", static_cast<unsigned long long>(uiUserID), eType,
              hHandle);
  uint32_t uiRet = 0;
  switch (eType) {
    case VXE_V_MSG_DEVICE_CHANGE:
      uiRet = VideoEngine_RegisterDeviceChangeCB(uiUserID, fxnMsg);
      break;
    case VXE_V_MSG_CAMERA_FIRSTFRAME:
      uiRet = FindCapbDeletedInVideoEngine(hHandle);
      if (uiRet == 0) {
        uiRet = VideoCapture_RegisterCaptureFirstFrame(
            uiUserID, static_cast<STRU_CAPTURE_HANDLE *>(hHandle), fxnMsg);
      }
      break;
    case VXE_V_MSG_UP_RESAMPLE:
      uiRet = EncoderChannel_RegisterUpResampleCB(uiUserID, hHandle, fxnMsg);
      break;
    case VXE_V_MSG_SENDER_TMMBR:
    case VXE_V_MSG_BITRATE_REPORT:
      return 0;
    default:
      VXE_V_ERR("Notify type(%u) is invalid!", eType);
      return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiRet != 0) {
    VXE_V_ERR("Channel(%p) register notify(%p, type:%u) failed!", hHandle,
              reinterpret_cast<void *>(fxnMsg), eType);
  }
  return uiRet;
}

uint32_t VXE_V_DFX_SetHookCallback(void *hHandle, uint64_t uiUserID, _VXE_V_DATA_HOOK_PID ePID,
                                   VXE_V_HOOK_CALLBACK fxnHook) {
  if (hHandle == nullptr) {
    VXE_V_ERR("hHandle is NULL");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hHandle:%p uiUserID:%llu ePID:%u", hHandle,
              static_cast<unsigned long long>(uiUserID), ePID);
  uint32_t uiRet = 0;
  if (ePID == VXE_V_HOOK_CAPTURE_INPUT) {
    VXE_V_ERR("Notify ePID(%u) is not support!", ePID);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (ePID > VXE_V_HOOK_SEND) {
    VXE_V_ERR("Notify ePID(%u) is invalid!", ePID);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (ePID == VXE_V_HOOK_CAPTURE_OUTPUT) {
    uiRet = FindCapbDeletedInVideoEngine(hHandle);
    if (uiRet == 0) {
      uiRet = VideoCapture_CaptureOutput_RegisterHook(
          uiUserID, static_cast<STRU_CAPTURE_HANDLE *>(hHandle), fxnHook);
    }
  } else {
    uiRet = FindEncbDeletedInVideoEngine(hHandle, __func__);
    if (uiRet == 0) {
      STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hHandle);
      if (ePID == VXE_V_HOOK_ENCODER_INPUT) {
        uiRet = EncoderChannel_RegisterEncInputHook(uiUserID, pstEnc, fxnHook);
      } else if (ePID == VXE_V_HOOK_ENCODER_OUTPUT) {
        uiRet = EncoderChannel_RegisterEncOutputHook(uiUserID, pstEnc, fxnHook);
      } else {
        uiRet = EncoderChannel_RegisterSendHook(uiUserID, pstEnc, fxnHook);
      }
    }
  }
  if (uiRet != 0) {
    VXE_V_ERR("Channel(%p)  register  ePID(%p, type:%u) failed!", hHandle,
              reinterpret_cast<void *>(fxnHook), ePID);
  }
  return uiRet;
}

uint32_t VXE_V_DFX_SetPreRecorde(void *hHandle, uint64_t uiUserID) {
  if (hHandle == nullptr) {
    VXE_V_ERR("hHandle is NULL");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  VXE_V_LOCK_STARTED();
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  for (STRU_CAPTURE_HANDLE *pstCap : stEngine.apstCapHandle) {
    if (pstCap == nullptr || static_cast<void *>(pstCap) != hHandle) continue;
    if (pstCap->bStarted != 0) {
      VXE_V_ERR("hHandle(%p) is already started! It must be call before start", hHandle);
      return VXE_V_ERR_ALREADY_STARTED;
    }
    const int iCapId = static_cast<int>(pstCap->uiCaptureId);
    // Whether the channel is an external one (1) or a camera (0): an external channel's input
    // dump point sits in the capture interface, a camera's in its capture module.
    const int iExternal = pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL ? 1 : 0;
    vxe_engine::ViECapture *pCapture = stEngine.pstViECapture;
    const uint32_t uiRet =
        ArmDumper(pstCap->pstInPreRecord, uiUserID, 1, "SetCapInputPreRecord",
                  [&](vxe_engine::DataHook *pHook) {
                    return pCapture->SetCapInputPreRecord(iCapId, pHook, iExternal);
                  });
    if (uiRet != 0) return uiRet;
    return ArmDumper(
        pstCap->pstOutPreRecord, uiUserID, 2, "SetCapOutPreRecord",
        [&](vxe_engine::DataHook *pHook) { return pCapture->SetCapOutPreRecord(iCapId, pHook); });
  }
  for (STRU_ENCODER_CHANNEL_HANDLE *pstEnc : stEngine.apstEncChannel) {
    if (pstEnc == nullptr || static_cast<void *>(pstEnc) != hHandle) continue;
    if (pstEnc->bStarted != 0) {
      VXE_V_ERR("hHandle(%p) is already started! It must be call before start", hHandle);
      return VXE_V_ERR_ALREADY_STARTED;
    }
    const int iChannel = pstEnc->iVEngineChnId;
    ViECodec *pCodec = stEngine.pstViECodec;
    uint32_t uiRet = ArmDumper(
        pstEnc->pstEncInPreRecord, uiUserID, 3, "SetEncInPreRecord",
        [&](vxe_engine::DataHook *pHook) { return pCodec->SetEncInPreRecord(iChannel, pHook); });
    if (uiRet != 0) return uiRet;
    uiRet = ArmDumper(
        pstEnc->pstEncOutPreRecord, uiUserID, 4, "SetEncOutPreRecord",
        [&](vxe_engine::DataHook *pHook) { return pCodec->SetEncOutPreRecord(iChannel, pHook); });
    if (uiRet != 0) return uiRet;
    ViENetwork *pNetwork = stEngine.pstViENetwork;
    return ArmDumper(
        pstEnc->pstSendPreRecord, uiUserID, 5, "SetSendPreRecord",
        [&](vxe_engine::DataHook *pHook) { return pNetwork->SetSendPreRecord(iChannel, pHook); });
  }
  return 0;  // a pointer that is no handle is accepted without effect
}

uint32_t VXE_V_DFX_SetChannelSnapshot(int32_t iValue) {
  VXE_V_REQUIRE_STARTED();
  // Under the interface lock: the table is walked while other threads may delete channels.
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  for (STRU_ENCODER_CHANNEL_HANDLE *pstEnc : g_stVideoEngineCtx.apstEncChannel) {
    if (pstEnc == nullptr) continue;
    (void)g_stVideoEngineCtx.pstViEBase->SetChannelSnapshot(pstEnc->iVEngineChnId, iValue, 1);
  }
  return 0;
}

uint32_t VXE_V_Engine_SetAppState(uint32_t eAppState) {
  if (eAppState > VXE_V_APPSTATE_BACKGROUND) {
    VXE_V_ERR("VXE_V_APPSTATE_ACTIVE > eAppState or VXE_V_APPSTATE_BACKGROUND < eAppState");
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("eAppState:%u", eAppState);
  const int iRet =
      g_stVideoEngineCtx.pstViEBase->SetAppState(static_cast<unsigned char>(eAppState));
  if (iRet != 0) {
    VXE_V_ERR("SetAppState failed!");
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

uint32_t VXE_V_Engine_SetLogEncryptCallback(void *pUser, VXE_V_LOG_ENCRYPT_CALLBACK fxnEncrypt) {
  PlaxScopedLock lock(&gstGlobalInfo.stLogMutex);
  gstGlobalInfo.pfnLogEncrypt = fxnEncrypt;
  gstGlobalInfo.pLogEncryptContext = pUser;
  return 0;
}

uint32_t VXE_V_Engine_SetSceneMode(uint32_t uiMode) {
  if (uiMode != 0) VXE_V_INFO("scene mode %u is applied as 0 (normal)", uiMode);
  g_sceneMode.store(0);
  return 0;
}

uint32_t VXE_V_Engine_SetZudORUMode(uint32_t uiMode) {
  // The one engine-wide switch that every RTP/RTCP module and coding module reads.
  vxe_engine::SetEngineZudORUMode(uiMode);
  return 0;
}

uint32_t VXE_V_Engine_SetVTConversationMode(uint32_t uiMode) {
  g_bIsVTConversation.store(uiMode != 0 ? 1 : 0);
  VXE_V_PARAM("bIsVTConversation:%u", g_bIsVTConversation.load());
  return 0;
}

// ---- Entries that do nothing on this platform --------------------------------------------------

uint32_t VXE_V_Engine_SetDllDirectory(const char *) {
  VXE_V_ERR("not support on current platform");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_OpenLogcat(uint32_t) {
  VXE_V_ERR("Plaform is not surpport !");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_SetAndroidObjects(void *, void *, void *) {
  VXE_V_ERR("VXE_VideoEngine_SetAndroidObjects is only support ANDROID !");
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_DetectPerformance(void *) {
  VXE_V_ERR("fuc not support");
  return VXE_V_ERR_INVALID_PARAM;
}

uint32_t VXE_V_Engine_GetEncoderCapability(int *) {
  return VXE_V_ERR_ENGINE;
}

uint32_t VXE_V_Engine_SetBWEParam(const _VXE_V_BWE_PARAMS *) {
  VXE_V_INFO("bandwidth-estimation settings are not used by this engine");
  return 0;
}

uint32_t VXE_V_Engine_SetNetErrCallbackSensitive(uint32_t) {
  VXE_V_LOCK_STARTED();
  ::vxe_engine::Trace::FuncIn(__func__);
  ::vxe_engine::Trace::FuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Engine_SetCHRCallback(uint64_t, void *) {
  VXE_V_LOCK_STARTED();
  ::vxe_engine::Trace::FuncIn(__func__);
  ::vxe_engine::Trace::FuncOut(__func__);
  return 0;
}
