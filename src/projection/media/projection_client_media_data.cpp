// The media-data side: the one-slot latest-frame buffer that the app fills and the media
// service's capture pull empties, the bounded audio queue that the media-data thread hands to the
// RTP adapter, and the display size derived from the shared frames.
//
// A frame is a retained pixel-buffer reference: the slot owns at most one; every path that
// drops a frame (refused, replaced, play change, shut-down) releases it, and a pulled frame's
// ownership passes to the caller of the pull.
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <utility>

#include "projection/media/projection_client_media_internal.h"
#include "shims/cv_pixel_buffer.h"

namespace {

struct LumoraAudioData {
  uint32_t uiLength;
  std::unique_ptr<uint8_t[]> pucData;
};

struct LumoraMediaData {
  PLAX_THREAD_T stThread{};
  std::atomic<uint32_t> bRun{1};
  std::atomic<uint32_t> bPlay{0};
  uint32_t uiConfState = 0;
  uint32_t bNewFrame = 0;
  uint32_t uiLength = 0;
  uint32_t uiWidth = 0;
  uint32_t uiHeight = 0;
  void *pFrame = nullptr;
  std::deque<LumoraAudioData> queAudio;
  uint32_t uiLastWidth = 0;
  uint32_t uiLastHeight = 0;
  std::atomic<uint32_t> uiDisplayWidth{0};
  std::atomic<uint32_t> uiDisplayHeight{0};
  // The share codes with the software H.264 encoder (no hardware codec): asked once per share.
  std::atomic<uint32_t> bSoftEncoder{1};
};

std::atomic<LumoraMediaData *> g_pstMediaData{nullptr};
PLAX_MUTEX_S g_stVideoLock = PLAX_MUTEX_INITIALIZER;  // slot, frame fields, display size
PLAX_MUTEX_S g_stAudioLock = PLAX_MUTEX_INITIALIZER;  // audio queue
std::atomic<uint64_t> g_ulPopCount{0};
// Records a shut-down left to an app call still inside (emptied, the play flag clear).
ProjectionClientKeptRecords<LumoraMediaData> g_stKeptData;

constexpr uint32_t kPopLogPeriod = 1024;
constexpr uint32_t kFullHdPixels = 1920u * 1080u;
constexpr float kShortSide = 1080.0f;
constexpr uint32_t kEncoderMinSide = 90;
constexpr uint32_t kEncoderMaxWidth = 3840;
constexpr uint32_t kEncoderMaxHeight = 2160;
// The software encoder's largest picture, in 16 x 16 macroblocks.
constexpr uint64_t kSoftEncoderMaxMbs = 22000;

// Empties the slot (video lock held); returns the reference it held.
void *TakeSlot(LumoraMediaData *pstData) {
  void *pFrame = pstData->pFrame;
  pstData->pFrame = nullptr;
  pstData->uiLength = 0;
  pstData->bNewFrame = 0;
  return pFrame;
}

void ReleaseSlot(LumoraMediaData *pstData) {
  void *pFrame = nullptr;
  {
    PlaxScopedLock lock(&g_stVideoLock);
    pFrame = TakeSlot(pstData);
  }
  ProjectionClientFreeIosVideoData(pFrame);
}

void DropAudio(LumoraMediaData *pstData) {
  std::deque<LumoraAudioData> queDrop;
  {
    PlaxScopedLock lock(&g_stAudioLock);
    queDrop.swap(pstData->queAudio);
  }
}

// The display size of a frame of uiWidth x uiHeight; false when the encoder cannot take it. The
// encoder is given the display size turned to landscape in a conference, and that is the size its
// range (90..3840 x 90..2160) is tested on; the software encoder also takes at most 22000
// macroblocks, whichever way round.
bool DisplayOf(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiConf, bool bSoftEncoder,
               uint32_t *puiDispW, uint32_t *puiDispH) {
  const float fScale = GetDisplayScale(uiWidth, uiHeight, uiConf);
  // A strip of a screen (one side far below 1080) scales its long side up past what fits.
  *puiDispW = ProjectionClientScaleU32(uiWidth, fScale) & ~1u;
  *puiDispH = ProjectionClientScaleU32(uiHeight, fScale) & ~1u;
  uint32_t uiEncW = *puiDispW;
  uint32_t uiEncH = *puiDispH;
  if (uiConf != 0 && uiEncW < uiEncH) std::swap(uiEncW, uiEncH);
  if (uiEncW < kEncoderMinSide || uiEncW > kEncoderMaxWidth || uiEncH < kEncoderMinSide ||
      uiEncH > kEncoderMaxHeight) {
    return false;
  }
  const uint64_t ullMbs = static_cast<uint64_t>((uiEncW + 15) / 16) * ((uiEncH + 15) / 16);
  return !bSoftEncoder || ullMbs <= kSoftEncoderMaxMbs;
}

// The software encoder converts two-plane 4:2:0 pixel buffers ('420v' video range, '420f' full
// range) and nothing else.
bool IsNv12(OSType uiFormat) {
  return uiFormat == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         uiFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}

uint32_t ConfStateNow() {
  const ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  return pstTcp != nullptr ? pstTcp->udwConfState.load() : 0u;
}

// Takes a frame's size as the display size (video lock held). A size the encoder cannot take
// changes nothing and gives false: the stream goes on at the last good size.
bool DisplaySize(LumoraMediaData *pstData, uint32_t uiWidth, uint32_t uiHeight) {
  const ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return true;
  const uint32_t uiConf = pstTcp->udwConfState.load();
  if (uiWidth == pstData->uiLastWidth && uiHeight == pstData->uiLastHeight &&
      uiConf == pstData->uiConfState) {
    return true;
  }
  uint32_t uiDispW = 0;
  uint32_t uiDispH = 0;
  if (!DisplayOf(uiWidth, uiHeight, uiConf, pstData->bSoftEncoder.load() != 0, &uiDispW,
                 &uiDispH)) {
    PC_LOG_ERR("screen size %u*%u refused: display %u*%u, the encoder cannot take it", uiWidth,
               uiHeight, uiDispW, uiDispH);
    return false;
  }
  PC_LOG_INFO("screen change(%u*%u to %u*%u)", pstData->uiLastWidth, pstData->uiLastHeight, uiWidth,
              uiHeight);
  pstData->uiLastWidth = uiWidth;
  pstData->uiLastHeight = uiHeight;
  pstData->uiConfState = uiConf;
  pstData->uiDisplayWidth.store(uiDispW);
  pstData->uiDisplayHeight.store(uiDispH);
  PC_LOG_INFO("screen display(%u*%u)", uiDispW, uiDispH);
  return true;
}

void AudioStep(LumoraMediaData *pstData) {
  for (uint32_t i = 0; i < PROJECTION_AUDIO_STEP_MAX; ++i) {
    LumoraAudioData stChunk;
    {
      PlaxScopedLock lock(&g_stAudioLock);
      if (pstData->queAudio.empty()) return;
      stChunk = std::move(pstData->queAudio.front());
      pstData->queAudio.pop_front();
    }
    ProjectionClientAudioCallback(stChunk.pucData.get(), stChunk.uiLength);
  }
}

void *MediaDataProc(void *pArg) {
  auto *pstData = static_cast<LumoraMediaData *>(pArg);
  while (pstData->bRun.load() != 0) {
    (void)PLAX_SleepMs(PROJECTION_MEDIA_DATA_PERIOD_MS);
    AudioStep(pstData);
  }
  PC_LOG_INFO("PLAX_PthreadJoin media data thread exit");
  return nullptr;
}

}  // namespace

float GetDisplayScale(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiConfState) {
  if (IsIpadDevice() == 0 || uiConfState == 0 ||
      static_cast<uint64_t>(uiWidth) * uiHeight <= kFullHdPixels || uiWidth == 0 || uiHeight == 0) {
    return 1.0f;
  }
  return uiWidth > uiHeight ? kShortSide / static_cast<float>(uiHeight)
                            : kShortSide / static_cast<float>(uiWidth);
}

void ProjectionClientSetScreenData(uint32_t uiWidth, uint32_t uiHeight) {
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (pstData == nullptr) return;
  PlaxScopedLock lock(&g_stVideoLock);
  (void)DisplaySize(pstData, uiWidth, uiHeight);
}

void ProjectionClientGetScreenData(uint32_t *puiWidth, uint32_t *puiHeight) {
  const LumoraMediaData *pstData = g_pstMediaData.load();
  uint32_t uiW = pstData != nullptr ? pstData->uiDisplayWidth.load() : 0u;
  uint32_t uiH = pstData != nullptr ? pstData->uiDisplayHeight.load() : 0u;
  const ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp != nullptr && pstTcp->udwConfState.load() != 0 && uiW < uiH) {
    const uint32_t uiT = uiW;
    uiW = uiH;
    uiH = uiT;
  }
  if (puiWidth != nullptr) *puiWidth = uiW;
  if (puiHeight != nullptr) *puiHeight = uiH;
}

uint32_t ProjectionClientMediaDataInit(void) {
  if (g_pstMediaData.load() != nullptr) return PROJECTION_E_OK;
  auto *pstData = new (std::nothrow) LumoraMediaData();
  if (pstData == nullptr) return PROJECTION_E_FAILED;
  const int iRet = PLAX_PthreadCreate(&pstData->stThread, nullptr, MediaDataProc, pstData);
  if (iRet != 0) {
    PC_LOG_ERR("PLAX_PthreadCreate media data thread failed[0x%x]", static_cast<unsigned>(iRet));
    delete pstData;
    return static_cast<uint32_t>(iRet);
  }
  g_pstMediaData.store(pstData);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientMediaDataUninit(bool bKeepRecord) {
  if (!bKeepRecord) g_stKeptData.FreeAll();  // no app call is inside any record any more
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (pstData == nullptr) return PROJECTION_E_OK;
  pstData->bRun.store(0);
  pstData->bPlay.store(0);
  const int iRet = PLAX_PthreadJoin(pstData->stThread, nullptr);
  if (iRet != 0) {
    PC_LOG_ERR("PLAX_PthreadJoin media data thread fail : 0x%x", static_cast<unsigned>(iRet));
  }
  g_pstMediaData.store(nullptr);
  // A push still inside checks the play flag again under the lock it fills under: it adds
  // nothing once the slot and the queue are emptied here.
  ReleaseSlot(pstData);
  DropAudio(pstData);
  if (bKeepRecord) {
    PC_LOG_ERR("media data kept: an app call may still be inside");
    g_stKeptData.Keep(pstData);
    return PROJECTION_E_OK;
  }
  delete pstData;
  return PROJECTION_E_OK;
}

void ProjectionClientFreeIosVideoData(void *pFrame) {
  if (pFrame != nullptr) CVBufferRelease(static_cast<CVPixelBufferRef>(pFrame));
}

uint32_t ProjectionClientVideoDataPush(void *pFrame, uint32_t uiLength, uint32_t uiWidth,
                                       uint32_t uiHeight) {
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (pstData == nullptr || pFrame == nullptr || uiLength == 0 || pstData->bPlay.load() == 0) {
    ProjectionClientFreeIosVideoData(pFrame);
    PC_LOG_DEBUG("video data refused");
    return PROJECTION_E_FAILED;
  }
  uint32_t uiDispW = 0;
  uint32_t uiDispH = 0;
  const bool bSoft = pstData->bSoftEncoder.load() != 0;
  const OSType uiFormat = CVPixelBufferGetPixelFormatType(static_cast<CVPixelBufferRef>(pFrame));
  if (bSoft && !IsNv12(uiFormat)) {
    PC_LOG_ERR("video frame of pixel format 0x%08x refused: the encoder takes NV12 only",
               static_cast<unsigned>(uiFormat));
    ProjectionClientFreeIosVideoData(pFrame);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  if (!DisplayOf(uiWidth, uiHeight, ConfStateNow(), bSoft, &uiDispW, &uiDispH)) {
    ProjectionClientFreeIosVideoData(pFrame);
    PC_LOG_ERR("video frame %u*%u refused: the encoder takes %u..%u*%u..%u%s", uiWidth, uiHeight,
               kEncoderMinSide, kEncoderMaxWidth, kEncoderMinSide, kEncoderMaxHeight,
               bSoft ? ", at most 22000 macroblocks" : "");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  void *pOld = nullptr;
  bool bTaken = false;
  {
    PlaxScopedLock lock(&g_stVideoLock);
    // Checked again under the lock: a play stop that released the slot is never followed by a
    // frame left in it.
    if (pstData->bPlay.load() != 0) {
      bTaken = true;
      pOld = TakeSlot(pstData);
      pstData->pFrame = pFrame;
      pstData->uiLength = uiLength;
      pstData->uiWidth = uiWidth;
      pstData->uiHeight = uiHeight;
      pstData->bNewFrame = 1;
    }
  }
  if (!bTaken) {
    ProjectionClientFreeIosVideoData(pFrame);
    return PROJECTION_E_FAILED;
  }
  ProjectionClientFreeIosVideoData(pOld);  // the previous frame was never pulled
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientVideoDataPop(uint8_t *pucBuffer, int *piWidth, int *piHeight) {
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (piWidth == nullptr || piHeight == nullptr || pucBuffer == nullptr) return 0;
  *piWidth = 0;
  *piHeight = 0;
  if (pstData == nullptr || pstData->bPlay.load() == 0) return 0;
  uint32_t uiLength = 0;
  void *pRefused = nullptr;
  {
    PlaxScopedLock lock(&g_stVideoLock);
    if (pstData->bNewFrame == 0) return 0;
    if (!DisplaySize(pstData, pstData->uiWidth, pstData->uiHeight)) {
      // Its size no longer fits (the conference state changed since the push): dropped.
      pRefused = TakeSlot(pstData);
    } else {
      uiLength = pstData->uiLength;
      void *pFrame = TakeSlot(pstData);
      std::memcpy(pucBuffer, &pFrame, sizeof(pFrame));
      *piWidth = static_cast<int>(pstData->uiDisplayWidth.load());
      *piHeight = static_cast<int>(pstData->uiDisplayHeight.load());
    }
  }
  if (pRefused != nullptr) {
    ProjectionClientFreeIosVideoData(pRefused);
    return 0;
  }
  const uint64_t ulCount = g_ulPopCount.fetch_add(1);
  if (ulCount % kPopLogPeriod == 0) {
    PC_LOG_INFO("pop video data, videoDataCnt:%lld", static_cast<long long>(ulCount + 1));
  }
  return uiLength;
}

uint32_t ProjectionClientAudioDataPush(const char *pcData, uint32_t uiLength) {
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (pstData == nullptr || pcData == nullptr || uiLength == 0 || pstData->bPlay.load() == 0) {
    return PROJECTION_E_FAILED;
  }
  std::unique_ptr<uint8_t[]> pucCopy(new (std::nothrow) uint8_t[uiLength]);
  if (pucCopy == nullptr) return PROJECTION_E_FAILED;
  std::memcpy(pucCopy.get(), pcData, uiLength);
  LumoraAudioData stDropped;
  {
    PlaxScopedLock lock(&g_stAudioLock);
    // Checked again under the lock: a play stop (or shut-down) that emptied the queue is never
    // followed by a chunk left in it.
    if (pstData->bPlay.load() == 0) return PROJECTION_E_FAILED;
    if (pstData->queAudio.size() >= PROJECTION_AUDIO_QUEUE_MAX) {
      stDropped = std::move(pstData->queAudio.front());
      pstData->queAudio.pop_front();
    }
    pstData->queAudio.push_back(LumoraAudioData{uiLength, std::move(pucCopy)});
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientAudioQueueLength(void) {
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (pstData == nullptr) return 0;
  PlaxScopedLock lock(&g_stAudioLock);
  return static_cast<uint32_t>(pstData->queAudio.size());
}

uint32_t ProjectionClientMediaDataPlayStart(void) {
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (pstData == nullptr) return PROJECTION_E_FAILED;
  pstData->bSoftEncoder.store(GetVxevPolicy() == 0 ? 1u : 0u);
  pstData->bPlay.store(1);
  ReleaseSlot(pstData);
  DropAudio(pstData);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientMediaDataPlayStop(void) {
  LumoraMediaData *pstData = g_pstMediaData.load();
  if (pstData == nullptr) return PROJECTION_E_FAILED;
  pstData->bPlay.store(0);
  ReleaseSlot(pstData);
  DropAudio(pstData);
  return PROJECTION_E_OK;
}
