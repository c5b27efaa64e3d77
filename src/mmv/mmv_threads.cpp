// A channel's statistics thread (media information every second, engine statistics reports at the
// configured period) and key-frame request thread (at most one request event per five seconds
// after the first), with their creation and bounded deletion on the media task.
#include <cstring>

#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kNetPollMs = 10;
constexpr uint32_t kNetPollsPerStep = 100;  // one statistics step a second
constexpr uint32_t kIdrPollMs = 20;
constexpr uint32_t kIdrPollsBetween = 250;  // five seconds between two request events
constexpr uint32_t kChrSampleEvery = 5;     // steps between two engine statistics samples
constexpr uint32_t kThreadStopBoundMs = 2000;

constexpr uint32_t kEventNeedIFrame = 10;
constexpr uint32_t kEventNetQuality = 13;
constexpr uint32_t kEventNetInfo = 14;
constexpr uint32_t kEventMediaInfo = 22;
constexpr uint32_t kEventChrReport = 30;
constexpr size_t kMediaInfoLen = 208;
constexpr size_t kChrReportLen = 440;

// Writes v at a byte offset of an event buffer (host byte order).
template <class T, size_t N>
void Put(uint8_t (&aucBuf)[N], size_t uiOff, T v) {
  static_assert(N >= sizeof(T), "field wider than the buffer");
  if (uiOff <= N - sizeof(T)) memcpy(aucBuf + uiOff, &v, sizeof(T));
}

struct ResolutionName {
  uint32_t uiWidth, uiHeight;
  const char *pcName;
};
constexpr ResolutionName kResolutionNames[] = {
    {128, 96, "SQIF"},     {176, 144, "QCIF"},    {352, 288, "CIF"},     {704, 576, "4CIF"},
    {1408, 1152, "16CIF"}, {160, 120, "QQVGA"},   {320, 240, "QVGA"},    {640, 480, "VGA"},
    {1280, 720, "720P"},   {1280, 960, "4VGA"},   {1920, 1088, "1080P"}, {2560, 1920, "16VGA"},
    {480, 360, "360P"},    {1920, 1080, "1080P"}, {160, 96, "160*96"},   {320, 180, "320*180"},
    {640, 368, "640*368"}, {480, 270, "480*270"}, {800, 450, "800*450"}, {512, 288, "512*288"},
    {768, 432, "768*432"}, {960, 544, "960*544"},
};

// The encoder part of a channel's media information, and the two network values the data
// over-adjust step reads (the receive-side part, network values included, stays 0 here).
struct MediaInfo {
  char acEncResolution[32];
  char acEncProfile[4];
  uint32_t uiEncFrameRate, uiEncBitRate, uiEncWidth, uiEncHeight;
  uint32_t uiNetValue4, uiNetValue5;
};

// The statistics sampler's state of one thread run.
struct LastChrStat {
  uint64_t ulSampleMs, ulReportMs;
  uint64_t ulPackets, ulBytes;
  uint32_t uiMaxPktRate, uiMinPktRate, uiMaxBitRate, uiMinBitRate;
};

void ClearLastChrStatistic(LastChrStat *pstLast) {
  if (pstLast == nullptr) {
    MMV_LOGE("pstLastStat is NULL");
    return;
  }
  *pstLast = {};
  pstLast->uiMinPktRate = 0xFFFF;
  pstLast->uiMinBitRate = 0xFFFF;
}

void GetEncoderChnStatisInfo(MMVChannelInstance *pstMmv, MediaInfo *pstInfo) {
  if ((pstMmv->ulStartStatus.load() & MMV_PART_LOCAL_VIDEO) == 0) {
    MMV_LOGD("encode channel has not started, svcindex:%u enCaptureType:%d", 0u,
             static_cast<int>(pstMmv->enCaptureType));
    return;
  }
  _VXE_V_ENC_STATISTICS stStats = {};
  const uint32_t uiRet = VXE_V_Encoder_GetStatistics(pstMmv->hEncChannel, 0, &stStats);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_GetStatistics:ret(%d)", static_cast<int>(uiRet));
  } else {
    const char *pcName = nullptr;
    for (const ResolutionName &r : kResolutionNames)
      if (r.uiWidth == stStats.uiImageWidth && r.uiHeight == stStats.uiImageHeight) {
        pcName = r.pcName;
        break;
      }
    if (pcName != nullptr) {
      if (strcpy_s(pstInfo->acEncResolution, sizeof(pstInfo->acEncResolution), pcName) != 0)
        MMV_LOGE("strcpy_s fail!");
    } else if (VideoGetFrameSize(static_cast<int>(stStats.uiImageWidth),
                                 static_cast<int>(stStats.uiImageHeight), pstInfo->acEncResolution,
                                 sizeof(pstInfo->acEncResolution)) == 0) {
      memset(pstInfo->acEncResolution, 0, sizeof(pstInfo->acEncResolution));
    }
    pstInfo->uiEncFrameRate = stStats.uiEncFrameRate;
    pstInfo->uiEncWidth = stStats.uiImageWidth;
    pstInfo->uiEncHeight = stStats.uiImageHeight;
    pstInfo->uiEncBitRate = stStats.uiSendBitRate;
  }
  (void)MMVGetProfileStr(pstMmv->uiProfile, pstInfo->acEncProfile);
}

void VideoSaveRtpInfo(const MediaInfo &stInfo, uint8_t (&aucReport)[kMediaInfoLen]) {
  memcpy(aucReport, stInfo.acEncResolution, sizeof(stInfo.acEncResolution));
  memcpy(aucReport + 32, stInfo.acEncProfile, sizeof(stInfo.acEncProfile));
  aucReport[31] = 0;
  aucReport[35] = 0;
  Put<uint32_t>(aucReport, 36, stInfo.uiEncWidth);
  Put<uint32_t>(aucReport, 40, stInfo.uiEncHeight);
  Put<uint32_t>(aucReport, 44, stInfo.uiEncFrameRate);
  Put<uint32_t>(aucReport, 48, stInfo.uiEncBitRate * 1000u);
}

// Raises an event from a worker thread, with the callback called outside the worker's gate (it
// may take long); false when the channel may be gone afterwards.
bool RaiseFromWorker(MmvWorkerGate *pGate, MMVChannelInstance *pstMmv, uint32_t uiEventId,
                     void *pvData, uint32_t uiDataLen) {
  const MMVEventCallback pfnCallback = pstMmv->pfnCallback;
  void *pvUserData = pstMmv->pvUserData;
  if (pfnCallback == nullptr) return true;
  if (!pGate->LeaveForCall()) return false;
  (void)pfnCallback(pstMmv, uiEventId, pvUserData, pvData, uiDataLen);
  return pGate->Enter();
}

// Sleeps one poll step outside the worker's gate; false when the channel may be gone afterwards.
bool SleepOutsideGate(MmvWorkerGate *pGate, uint32_t uiMs) {
  (void)pGate->Leave();
  (void)PLAX_SleepMs(uiMs);
  return pGate->Enter();
}

bool VideoReportNetQuality(MmvWorkerGate *pGate, MMVChannelInstance *pstMmv) {
  uint8_t aucNet[24] = {};  // network values 1..6: none measured by this send-only module
  if (!RaiseFromWorker(pGate, pstMmv, kEventNetInfo, aucNet, sizeof(aucNet))) return false;
  uint32_t uiLevel = 5;  // network value 1 is 0: the best level
  return RaiseFromWorker(pGate, pstMmv, kEventNetQuality, &uiLevel, sizeof(uiLevel));
}

// A started encoder of a data channel that shapes its traffic (not a virtual one) has its
// over-adjust rate set again at every step.
bool UsesDataOverAdjRate(const MMVChannelInstance *pstMmv) {
  return pstMmv->enCaptureType == MMV_CAPTURE_DATA && pstMmv->bArsDataShaping != 0 &&
         pstMmv->bIsVirtual == 0 && (pstMmv->ulStartStatus.load() & MMV_PART_LOCAL_VIDEO) != 0;
}

uint32_t Delta32(uint64_t ulNew, uint64_t ulLast) {
  const uint32_t uiNew = static_cast<uint32_t>(ulNew);
  const uint32_t uiLast = static_cast<uint32_t>(ulLast);
  return uiNew >= uiLast ? uiNew - uiLast : uiNew - uiLast - 1;
}

void VideoFillChrReport(MMVChannelInstance *pstMmv, LastChrStat *pstLast,
                        const VXE_V_CAP_CHR_STATISTICS &stCap,
                        const VXE_V_ENC_CHR_ENCODE_STATISTICS &stEnc,
                        uint8_t (&aucRep)[kChrReportLen]) {
  const uint64_t ulNow = PLAX_GetSystemTime();
  const uint64_t ulElapsed = pstLast->ulSampleMs == 0 ? 0 : ulNow - pstLast->ulSampleMs;
  Put<uint32_t>(aucRep, 0, pstMmv->enMediaType == MMV_VIDEO ? 1 : 0);
  Put<uint16_t>(aucRep, 12, static_cast<uint16_t>(stCap.uiCapWidth));
  Put<uint16_t>(aucRep, 14, static_cast<uint16_t>(stCap.uiCapHeight));
  Put<uint8_t>(aucRep, 16, static_cast<uint8_t>(stCap.uiCapFrameRate));
  Put<uint16_t>(aucRep, 18, static_cast<uint16_t>(stCap.uiOutWidth));
  Put<uint16_t>(aucRep, 20, static_cast<uint16_t>(stCap.uiOutHeight));
  Put<uint32_t>(aucRep, 24, static_cast<uint32_t>(stCap.uiOutCapFrames));
  Put<uint32_t>(aucRep, 28, static_cast<uint32_t>(stCap.uiCapOvertimeCnt));
  Put<uint16_t>(aucRep, 32, static_cast<uint16_t>(stEnc.uiImageWidth));
  Put<uint16_t>(aucRep, 34, static_cast<uint16_t>(stEnc.uiImageHeight));
  Put<uint16_t>(aucRep, 36, static_cast<uint16_t>(stEnc.uiActualImageWidth));
  Put<uint16_t>(aucRep, 38, static_cast<uint16_t>(stEnc.uiActualImageHeight));
  Put<uint8_t>(aucRep, 40, static_cast<uint8_t>(stEnc.uiActualImageFrameRate));
  Put<uint16_t>(aucRep, 42, static_cast<uint16_t>(stEnc.uiEncMaxBitRateSet));
  Put<uint16_t>(aucRep, 44, static_cast<uint16_t>(stEnc.uiEncMinBitRateSet));
  Put<uint16_t>(aucRep, 46, static_cast<uint16_t>(stEnc.uiEncCurrentBitRateSet));
  Put<uint16_t>(aucRep, 48, static_cast<uint16_t>(stEnc.uiMeanEncodeDelay));
  Put<uint32_t>(aucRep, 52, static_cast<uint32_t>(stEnc.uiEncOverTimeCnt));
  Put<uint32_t>(aucRep, 56, static_cast<uint32_t>(stEnc.uiEncDelayOverTimeCnt));
  Put<uint16_t>(aucRep, 60, static_cast<uint16_t>(stEnc.uiMeanChannelEncodeDelay));
  Put<uint64_t>(aucRep, 64, stEnc.uiEncBytesOut);
  Put<uint32_t>(aucRep, 72, stEnc.uiSendFirRequestCount);
  Put<uint32_t>(aucRep, 76, stEnc.uiSndFirFrameCount);
  Put<uint32_t>(aucRep, 80, static_cast<uint32_t>(stEnc.uiEncFrameCounts));
  Put<uint32_t>(aucRep, 84, static_cast<uint32_t>(stEnc.uiSendFrameCounts));
  const MmvRenderSettings &stRmt = pstMmv->stRemoteRender;
  Put<uint8_t>(aucRep, 168, static_cast<uint8_t>(stRmt.uiDisplay.load()));
  Put<uint16_t>(aucRep, 170, static_cast<uint8_t>(stRmt.uiRotate.load()));  // its low byte
  Put<uint8_t>(aucRep, 172, static_cast<uint8_t>(stRmt.uiMirror.load() & 2));
  Put<uint8_t>(aucRep, 173, static_cast<uint8_t>(stRmt.uiMirror.load() & 1));
  Put<uint64_t>(aucRep, 176, stEnc.uiBufferData);
  Put<uint64_t>(aucRep, 184, stEnc.uiBytesSent);
  Put<uint64_t>(aucRep, 192, stEnc.uiPacketsSent);
  Put<uint16_t>(aucRep, 200, static_cast<uint16_t>(stEnc.uiEstimateBitrate));
  Put<uint64_t>(aucRep, 208, stEnc.uiRedBytesOut);
  Put<uint64_t>(aucRep, 216, stEnc.uiNackBytesOut);
  Put<uint16_t>(aucRep, 306, static_cast<uint16_t>(stEnc.uiChannelEncodeOverTimeCnt));
  Put<uint32_t>(aucRep, 328, stEnc.uiBeforePreProcessFrmCnt);
  Put<uint32_t>(aucRep, 332, stEnc.uiAfterPreProcessFrmCnt);
  Put<uint32_t>(aucRep, 336, stEnc.uiCurrentChannelEncodeDelay);
  Put<uint16_t>(aucRep, 360, 0xFFFF);
  Put<uint16_t>(aucRep, 372, static_cast<uint16_t>(stEnc.fKeyRedundanceRate));
  Put<uint16_t>(aucRep, 374, static_cast<uint16_t>(stEnc.fRefRedundanceRate));
  Put<uint16_t>(aucRep, 376, static_cast<uint16_t>(stEnc.fNoRefRedundanceRate));
  if (ulElapsed != 0) {
    const uint32_t uiMs = static_cast<uint32_t>(ulElapsed);
    const uint32_t uiPktRate =
        uiMs == 0 ? 0 : Delta32(stEnc.uiPacketsSent, pstLast->ulPackets) * 1000u / uiMs;
    const uint32_t uiBitRate =
        uiMs == 0 ? 0 : Delta32(stEnc.uiBytesSent, pstLast->ulBytes) * 8u / uiMs;
    if (uiPktRate > pstLast->uiMaxPktRate) pstLast->uiMaxPktRate = uiPktRate;
    if (uiPktRate < pstLast->uiMinPktRate) pstLast->uiMinPktRate = uiPktRate;
    if (uiBitRate > pstLast->uiMaxBitRate) pstLast->uiMaxBitRate = uiBitRate;
    if (uiBitRate < pstLast->uiMinBitRate) pstLast->uiMinBitRate = uiBitRate;
    Put<uint16_t>(aucRep, 224, static_cast<uint16_t>(pstLast->uiMaxPktRate));
    Put<uint16_t>(aucRep, 226, static_cast<uint16_t>(pstLast->uiMaxBitRate));
    Put<uint16_t>(aucRep, 228, static_cast<uint16_t>(pstLast->uiMinPktRate));
    Put<uint16_t>(aucRep, 230, static_cast<uint16_t>(pstLast->uiMinBitRate));
  }
  if (stEnc.uiBytesSent != 0) {
    const uint64_t ulSent = stEnc.uiBytesSent;
    const uint64_t ulOverhead = stEnc.uiNackBytesOut + stEnc.uiRedBytesOut;
    Put<uint8_t>(aucRep, 304, static_cast<uint8_t>(stEnc.uiNackBytesOut * 100 / ulSent));
    Put<uint8_t>(
        aucRep, 305,
        static_cast<uint8_t>(ulOverhead <= ulSent ? (ulSent - ulOverhead) * 100 / ulSent : 0));
  }
  pstLast->ulSampleMs = ulNow;
  pstLast->ulPackets = stEnc.uiPacketsSent;
  pstLast->ulBytes = stEnc.uiBytesSent;
}

void VideoFinishChrReport(LastChrStat *pstLast, uint8_t (&aucRep)[kChrReportLen]) {
  const uint64_t ulNow = PLAX_GetSystemTime();
  const uint64_t ulMark = pstLast->ulReportMs == 0 ? ~0ull : 0;  // first report of the run
  Put<uint64_t>(aucRep, 416, ulMark);
  Put<uint64_t>(aucRep, 424, ulMark);
  pstLast->ulReportMs = ulNow;
  pstLast->uiMaxPktRate = 0;
  pstLast->uiMaxBitRate = 0;
  pstLast->uiMinPktRate = 0xFFFF;
  pstLast->uiMinBitRate = 0xFFFF;
}

void VideoMarkChrReport(uint8_t (&aucRep)[kChrReportLen]) {
  Put<uint8_t>(aucRep, 436, 0xFF);
  Put<uint8_t>(aucRep, 432, 0xFF);
  Put<uint16_t>(aucRep, 434, 0xFFFF);
}

// The statistics thread; it reads the channel only inside its gate, which it leaves for the
// event callback and its sleeps.
void VideoInspectThread(MmvWorker *pstWorker) {
  MMVChannelInstance *pstMmv = pstWorker->pstMmv;
  MmvWorkerGate gate(pstWorker);
  if (!gate.Held()) return;
  if (pstMmv->pfnCallback == nullptr) {
    MMV_LOGE("err>input error:pfnCallback");
    return;
  }
  MMV_LOGI("enter VideoInspectThread(MMV:%x,pfncb:%08x)hNetThread(%x)isNetExit(%d)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->pfnCallback.load())),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstWorker)), 0);
  LastChrStat stLast;
  ClearLastChrStatistic(&stLast);
  uint8_t aucChr[kChrReportLen] = {};
  uint8_t aucInfo[kMediaInfoLen] = {};
  VXE_V_CAP_CHR_STATISTICS stCap = {};
  VXE_V_ENC_CHR_ENCODE_STATISTICS stEnc = {};
  uint32_t uiSamples = 0;
  uint32_t uiReports = 0;
  uint32_t uiTicks = 0xFFFF;  // the first step runs at once
  bool bRemoteStarted = false;
  while (!pstWorker->IsStopping()) {
    if (uiTicks < kNetPollsPerStep) {
      ++uiTicks;
      if (!SleepOutsideGate(&gate, kNetPollMs)) break;
      continue;
    }
    uiTicks = 0;
    const uint32_t uiDuration = Mmv().uiCHRCollectDuration.load();
    if (uiDuration != 0) {
      if (uiSamples % kChrSampleEvery == 0) {
        stCap = {};
        stEnc = {};
        if (VXE_V_Capture_GetChrStatistics(pstMmv->hCapture, &stCap) != 0)
          MMV_LOGW("fail to get statistic for capture(%u)", 0u);
        if ((pstMmv->ulStartStatus.load() & MMV_PART_LOCAL_VIDEO) == 0) {
          MMV_LOGD("encode channel has not started, svcindex:%u enCaptureType:%d", 0u,
                   static_cast<int>(pstMmv->enCaptureType));
        } else {
          const uint32_t uiRet = VXE_V_Encoder_GetChrStatistics(pstMmv->hEncChannel, &stEnc);
          if (uiRet != 0) {
            MMV_LOGW("err>VXE_V_Encoder_GetChrStatistics:ret(%d)", static_cast<int>(uiRet));
            stEnc = {};
          }
        }
        VideoFillChrReport(pstMmv, &stLast, stCap, stEnc, aucChr);
      }
      ++uiSamples;
      if (uiReports < uiDuration) {
        ++uiReports;
      } else {
        uiReports = 1;
        VideoFinishChrReport(&stLast, aucChr);
        VideoMarkChrReport(aucChr);
        if (!RaiseFromWorker(&gate, pstMmv, kEventChrReport, aucChr, kChrReportLen)) break;
      }
    }
    const uint64_t ulStarted = pstMmv->ulStartStatus.load();
    const bool bVelAux = pstMmv->enCaptureType == MMV_CAPTURE_VELAUX;
    if (!bVelAux) bRemoteStarted = (ulStarted & MMV_PART_REMOTE_VIDEO) != 0;
    if (bVelAux || (ulStarted & MMV_PART_LOCAL_VIDEO) != 0 || bRemoteStarted) {
      MediaInfo stInfo = {};
      GetEncoderChnStatisInfo(pstMmv, &stInfo);
      VideoSaveRtpInfo(stInfo, aucInfo);
      if (!RaiseFromWorker(&gate, pstMmv, kEventMediaInfo, aucInfo, kMediaInfoLen)) break;
      if (bRemoteStarted && !bVelAux) {
        if (!VideoReportNetQuality(&gate, pstMmv)) break;
        if (UsesDataOverAdjRate(pstMmv))
          SetDataOverAdjRate(pstMmv, stInfo.uiNetValue4, stInfo.uiNetValue5);
      }
    }
  }
  MMV_LOGI("VideoInspectThread exit");
}

// The key-frame request thread; it reads the channel only inside its gate, which it leaves for
// the event callback and its sleeps.
void VideoIdrRequest(MmvWorker *pstWorker) {
  MMVChannelInstance *pstMmv = pstWorker->pstMmv;
  MmvWorkerGate gate(pstWorker);
  if (!gate.Held()) return;
  MMV_LOGI("VideoIdrRequest enter!pstMmv(%x) hIFrameThread(%x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstWorker)));
  uint32_t uiPolls = 0;
  bool bSentOnce = false;
  while (!pstWorker->IsStopping()) {
    if (!bSentOnce || uiPolls >= kIdrPollsBetween) {
      if (pstMmv->pfnCallback != nullptr && pstMmv->bIdrRequest.load() == 1) {
        MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
        MMV_LOGI("MMV_NEED_I_FRAME! enMediaType:%d", static_cast<int>(pstMmv->enMediaType));
        if (!RaiseFromWorker(&gate, pstMmv, kEventNeedIFrame, nullptr, 0)) break;
        bSentOnce = true;
        pstMmv->bIdrRequest.store(0);
      }
      uiPolls = 0;
    }
    ++uiPolls;
    if (!SleepOutsideGate(&gate, kIdrPollMs)) break;
  }
  MMV_LOGI("VideoIdrRequest leave");
}

}  // namespace

uint32_t VideoGetFrameSize(int iWidth, int iHeight, char *pcOut, uint32_t uiSize) {
  constexpr uint32_t kMaxSize = 32;
  if (pcOut == nullptr || uiSize == 0 || uiSize > kMaxSize || iWidth < 0 || iWidth > 0xFFFF ||
      iHeight < 0 || iHeight > 0xFFFF) {
    MMV_LOGE("err>input error");
    return 0;
  }
  return sprintf_s(pcOut, uiSize, "%d*%d", iWidth, iHeight) < 0 ? 0 : 1;
}

void CreateNetThread(MMVChannelInstance *pstMmv) {
  if (pstMmv->enMediaType == MMV_VEL_AUX && (pstMmv->ulOpenSwitch & MMV_PART_REMOTE_VIDEO) != 0 &&
      pstMmv->uiCallId == 0) {
    MMV_LOGI("velaux local decoder not need hNetThread! return!");
    return;
  }
  if (pstMmv->pstNetWorker != nullptr) {
    MMV_LOGI("hNetThread has been created! return!");
    return;
  }
  pstMmv->pstNetWorker = MmvWorkerStart(pstMmv, VideoInspectThread);
  if (pstMmv->pstNetWorker == nullptr) {
    MMV_LOGE("err>CreateThread(Net) fail");
    return;
  }
  MMV_LOGI("CreateThread ok(Mmv:%x Net:%x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->pstNetWorker)));
}

void CreateIFrameThread(MMVChannelInstance *pstMmv) {
  if (pstMmv->uiForceIdrInfo == MMV_IDR_INFO_FORCE_CLOSE) return;
  if (pstMmv->enMediaType == MMV_VEL_AUX || pstMmv->enCaptureType == MMV_CAPTURE_VELAUX) {
    MMV_LOGI("velaux not need hIFrameThread! return!");
    return;
  }
  if (pstMmv->pstIFrameWorker != nullptr) {
    MMV_LOGI("hIFrameThread has been created! return!");
    return;
  }
  pstMmv->bIdrRequest.store(0);
  pstMmv->pstIFrameWorker = MmvWorkerStart(pstMmv, VideoIdrRequest);
  if (pstMmv->pstIFrameWorker == nullptr) {
    MMV_LOGE("err>CreateThread(IFrame)fail");
    return;
  }
  MMV_LOGI("CreateThread ok(pstMmv->hIFrameThread:%x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->pstIFrameWorker)));
}

void DeleteThread(MMVChannelInstance *pstMmv) {
  if (pstMmv->pstIFrameWorker != nullptr) {
    const int iRet = MmvWorkerStop(pstMmv->pstIFrameWorker, kThreadStopBoundMs);
    MMV_LOGI("hIFrameThread closed! Ret:%d", iRet);
    pstMmv->pstIFrameWorker = nullptr;
  }
  if (pstMmv->pstNetWorker != nullptr) {
    const int iRet = MmvWorkerStop(pstMmv->pstNetWorker, kThreadStopBoundMs);
    MMV_LOGI("hNetThread closed! Ret:%d", iRet);
    pstMmv->pstNetWorker = nullptr;
  }
}
