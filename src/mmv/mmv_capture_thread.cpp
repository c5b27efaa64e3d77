// The frame-pull thread of a channel's capture: pulls each frame from the application (data and
// projection types), or feeds a black frame (default and picture types) or an empty RTP header
// (empty type), paced to the encoder frame rate, and pushes frames into the engine's capture.
#include <time.h>

#include <cstring>

#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"
#include "shims/cv_pixel_buffer.h"

namespace {

constexpr uint32_t kFormatI420 = 100;
constexpr uint32_t kFormatEmpty = 201;
constexpr uint32_t kFormatPixelBuffer = 301;  // the frame is an 8-byte pixel-buffer reference
constexpr uint32_t kBlackMinW = 96, kBlackMaxW = 1920;
constexpr uint32_t kBlackMinH = 96, kBlackMaxH = 1200;
constexpr uint8_t kChromaBlack = 128;
constexpr uint64_t kNsPerSec = 1000000000ull;
constexpr uint64_t kDefaultIntervalNs = 33000000ull;  // frame rate 0

uint64_t MonotonicNs() {
  timespec stNow = {};
  (void)clock_gettime(CLOCK_MONOTONIC, &stNow);
  return static_cast<uint64_t>(stNow.tv_sec) * kNsPerSec + static_cast<uint64_t>(stNow.tv_nsec);
}

uint32_t Round16Clamp(uint32_t v, uint32_t uiMin, uint32_t uiMax) {
  if (v % 16 != 0) v = v > 0xFFFFFFF0u ? uiMax : (v + 15) / 16 * 16;
  if (v < uiMin) v = uiMin;
  if (v > uiMax) v = uiMax;
  return v;
}

// The frame length of a pulled frame, saturated so that it cannot wrap.
uint32_t PullLen(uint32_t w, uint32_t h, uint32_t uiBytes) {
  const uint64_t ulLen = static_cast<uint64_t>(w) * h * uiBytes;
  return ulLen > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(ulLen);
}

// Whether the pulled bytes are a pixel-buffer reference rather than pixels.
bool HoldsReference(uint32_t uiType, uint32_t uiFormat) {
  return uiType == MMV_CAPTURE_VELAUX || uiFormat == kFormatPixelBuffer;
}

// The bytes to allocate for one pulled frame of w x h: a reference frame holds only its
// reference, whatever size it claims (0 still means no frame size yet, so no buffer).
uint32_t PullBufLen(uint32_t w, uint32_t h, bool bReference) {
  const uint32_t uiLen = PullLen(w, h, 4);
  if (uiLen == 0 || !bReference) return uiLen;
  return static_cast<uint32_t>(sizeof(CVPixelBufferRef));
}

// Clears the reference slot before a pull, so that afterwards a non-null slot means a reference
// was handed over, whatever length the capture function returned.
void ClearReference(uint8_t *pucBuf, uint32_t uiBufLen) {
  if (pucBuf == nullptr || uiBufLen < sizeof(CVPixelBufferRef)) return;
  (void)memset_s(pucBuf, uiBufLen, 0, sizeof(CVPixelBufferRef));
}

// A projection frame that is not handed to the engine: its pixel-buffer reference goes back.
void DropPulledFrame(uint8_t *pucBuf, uint32_t uiBufLen) {
  if (pucBuf == nullptr || uiBufLen < sizeof(CVPixelBufferRef)) return;
  CVPixelBufferRef pBuf = nullptr;
  memcpy(&pBuf, pucBuf, sizeof(pBuf));
  ClearReference(pucBuf, uiBufLen);
  CVBufferRelease(pBuf);
}

void SleepNs(uint64_t ulNs) {
  timespec stWait = {};
  stWait.tv_sec = static_cast<time_t>(ulNs / kNsPerSec);
  stWait.tv_nsec = static_cast<long>(ulNs % kNsPerSec);
  while (nanosleep(&stWait, &stWait) != 0) {
  }
}

}  // namespace

void *MMVActiveCapture(void *pvArg) {
  MMV_LOGI("MMVActiveCapture enter");
  auto *pstRun = static_cast<MmvWorker *>(pvArg);
  MMVChannelInstance *pstMmv = pstRun != nullptr ? pstRun->pstMmv : nullptr;
  if (pstMmv == nullptr) {
    MMV_LOGE("err>input is null");
    return nullptr;
  }
  // The channel is read only inside the gate; it is left around the pull and the sleep only, and
  // the lines written inside it go out when it is left.
  MmvWorkerGate gate(pstRun);
  if (!gate.Held()) return nullptr;
  bool bGone = false;  // the stop gave up waiting: the channel may be freed
  const uint32_t uiType = pstMmv->enCaptureType;
  MMV_LOGI("%s", MmvCaptureTypeText(uiType));
  if (uiType == MMV_CAPTURE_CAMERA) {
    MMV_LOGE("err>wrong capture type:%d", static_cast<int>(uiType));
    return nullptr;
  }
  MMV_LOGI("preparing capture data");
  uint32_t w = pstMmv->uiCaptureWidth.load();
  uint32_t h = pstMmv->uiCaptureHeight.load();
  uint32_t uiFormat = 0;
  uint32_t uiLen = 0;
  uint32_t uiBufLen = 0;  // bytes allocated
  uint8_t *pucBuf = nullptr;
  bool bEmpty = false;
  if (uiType == MMV_CAPTURE_DEFAULT || uiType == MMV_CAPTURE_PICTURE) {
    w = Round16Clamp(w, kBlackMinW, kBlackMaxW);
    h = Round16Clamp(h, kBlackMinH, kBlackMaxH);
    uiFormat = kFormatI420;
    uiLen = w * h * 3 / 2;
    pucBuf = static_cast<uint8_t *>(PLAX_MemMallocSetNull(uiLen));
    if (pucBuf == nullptr) {
      MMV_LOGE("err>malloc buffer err");
      return nullptr;
    }
    uiBufLen = uiLen;
    MMV_LOGI("MMVActiveCapture param:%dx%d", static_cast<int>(w), static_cast<int>(h));
    if (memset_s(pucBuf + w * h, uiLen - w * h, kChromaBlack, w * h / 2) != 0)
      MMV_LOGE("err>memset_s err");
  } else if (uiType == MMV_CAPTURE_EMPTY) {
    bEmpty = true;
    uiFormat = kFormatEmpty;
    uiLen = PullLen(w, h, 3);
  } else {
    uiFormat = pstMmv->uiDataRawType;
    uiLen = PullLen(w, h, 4);
    MMV_LOGI("initial size:%d x %d, datalen=%u format:%u", static_cast<int>(w), static_cast<int>(h),
             uiLen, uiFormat);
    if (uiLen == 0) {
      MMV_LOGI("[MEMORY]memory not alloc-ed:data len==0");
    } else {
      const uint32_t uiAlloc = PullBufLen(w, h, HoldsReference(uiType, uiFormat));
      pucBuf = static_cast<uint8_t *>(PLAX_MemMallocSetNull(uiAlloc));
      if (pucBuf == nullptr) return nullptr;
      uiBufLen = uiAlloc;
      MMV_LOGI("[MEMORY]memory alloc-ed:%d x %d", static_cast<int>(w), static_cast<int>(h));
    }
  }
  MMV_LOGI("enter capture loop");
  MMV_LOGI("%s", MmvCaptureTypeText(uiType));
  move_pthread_to_realtime_scheduling_class();
  while (!pstRun->IsStopping()) {
    const uint64_t ulStart = MonotonicNs();
    const uint32_t uiNowType = pstMmv->enCaptureType;
    bool bDeliver = true;
    if (uiNowType == MMV_CAPTURE_DATA || uiNowType == MMV_CAPTURE_VELAUX) {
      bEmpty = false;
      const bool bReference = HoldsReference(uiNowType, uiFormat);
      if (pucBuf == nullptr) {
        uiLen = PullLen(w, h, 4);  // the callback writes up to 4 bytes a pixel, as sized above
        if (uiLen != 0) {
          const uint32_t uiAlloc = PullBufLen(w, h, bReference);
          pucBuf = static_cast<uint8_t *>(PLAX_MemMallocSetNull(uiAlloc));
          if (pucBuf == nullptr) {
            MMV_LOGE("err>malloc error");
            bDeliver = false;
          } else {
            uiBufLen = uiAlloc;
            MMV_LOGI("[MEMORY]memory alloc-ed:%d x %d", static_cast<int>(w), static_cast<int>(h));
          }
        }
      }
      if (bDeliver) {
        int iW = static_cast<int>(w);
        int iH = static_cast<int>(h);
        if (bReference) ClearReference(pucBuf, uiBufLen);
        const MMVDataCaptureFunc pfnPull = pstMmv->pfnDataCapture;
        if (!gate.LeaveForCall()) {
          bGone = true;
          break;
        }
        int n = pfnPull != nullptr ? pfnPull(pucBuf, &iW, &iH) : 0;
        if (!gate.Enter()) {
          // The channel is going: a reference handed over goes back whatever the length says.
          if (bReference) DropPulledFrame(pucBuf, uiBufLen);
          bGone = true;
          break;
        }
        if (iW <= 0 || iH <= 0) {
          MMV_LOGE("err>callback err,len %d, %d x %d", n, iW, iH);
          n = 0;
        } else if (static_cast<uint32_t>(iW) > w || static_cast<uint32_t>(iH) > h) {
          MMV_LOGI("change from %d x %d to %d x %d", static_cast<int>(w), static_cast<int>(h), iW,
                   iH);
          w = static_cast<uint32_t>(iW);
          h = static_cast<uint32_t>(iH);
          uiLen = PullLen(w, h, 4);
          if (uiLen > uiBufLen && !bReference) {
            // The callback is not told the buffer size: grow it before the next pull writes the
            // larger frame, and drop this one, which the old buffer could not hold. (A pixel-buffer
            // reference frame writes only its reference.)
            (void)PLAX_MemFree(pucBuf);
            pucBuf = static_cast<uint8_t *>(PLAX_MemMallocSetNull(uiLen));
            uiBufLen = pucBuf != nullptr ? uiLen : 0;
            if (pucBuf == nullptr) MMV_LOGE("err>malloc error %u", uiLen);
            n = 0;
          }
        } else if (static_cast<uint32_t>(iW) < w || static_cast<uint32_t>(iH) < h) {
          MMV_LOGI("change from %d x %d to %d x %d, [MEMORY]keep memory!", static_cast<int>(w),
                   static_cast<int>(h), iW, iH);
          w = static_cast<uint32_t>(iW);
          h = static_cast<uint32_t>(iH);
          uiLen = PullLen(w, h, 4);
          if (static_cast<uint32_t>(n) < uiLen) {
            MMV_LOGE("err>callback not match,len %d, %d x %d", n, iW, iH);
            n = 0;
          }
        }
        if (n <= 0) bEmpty = true;
        // The engine reads the length it is given: never more than the buffer holds.
        if (!bEmpty && uiLen > uiBufLen) uiLen = uiBufLen;
        // A reference handed over is released whatever the returned length says.
        if (n <= 0 && bReference) DropPulledFrame(pucBuf, uiBufLen);
      }
    }
    if (bDeliver && !bEmpty) {
      if (pstMmv->hCapture != nullptr) {
        _VXE_V_FRAME stFrame = {};
        stFrame.eFormat = uiFormat;
        stFrame.uiWidth = w;
        stFrame.uiHeight = h;
        stFrame.pcData = pucBuf;
        stFrame.uiDataLen = uiLen;
        (void)VXE_V_Capture_InputData(pstMmv->hCapture, &stFrame);
      } else if (HoldsReference(uiNowType, uiFormat)) {
        DropPulledFrame(pucBuf, uiBufLen);
      }
    } else if (bDeliver && bEmpty && g_bExternalSend != 0 && uiNowType != MMV_CAPTURE_VELAUX) {
      VideoSendEmptyOnChannel(pstMmv);
    }
    const uint32_t uiFps = pstMmv->uiEncFrameRate.load();
    const uint64_t ulInterval = uiFps == 0 ? kDefaultIntervalNs : kNsPerSec / uiFps;
    const uint64_t ulElapsed = MonotonicNs() - ulStart;
    (void)gate.Leave();
    SleepNs(ulElapsed < ulInterval ? ulInterval - ulElapsed : ulInterval);
    if (!gate.Enter()) {
      bGone = true;
      break;
    }
  }
  MMV_LOGI("leave capture loop");
  if (pucBuf != nullptr) {
    (void)PLAX_MemFree(pucBuf);
    MMV_LOGI("[MEMORY]memory PLAX_MemFree-ed");
  }
  if (!bGone) {
    pstMmv->uiCaptureWidth = w;
    pstMmv->uiCaptureHeight = h;
  }
  MMV_LOGI("MMVActiveCapture leave");
  return nullptr;
}

// The encoder output hook of the projection stream (engine thread): hands every hooked output,
// an RTP packet at the send point or an encoded frame at the encoder output, to the vel-aux send
// function, unless the capture is stopped. The time stamp grows by 100 ms of 90 kHz per output.
void HookEncoderOutput(uint64_t uiUserID, _VXE_V_DATA_HOOK_PID ePID, _VXE_V_FRAME *pstFrame) {
  constexpr uint32_t kStampStep = 9000;
  constexpr uint32_t kLogEveryOutputs = 500;
  MMVVelAuxFrameInfo stInfo = {};
  if (pstFrame == nullptr || (ePID != VXE_V_HOOK_ENCODER_OUTPUT && ePID != VXE_V_HOOK_SEND)) {
    MMV_LOGE("pstFrame or ePID NULL!");
    return;
  }
  auto *pstMmv = reinterpret_cast<MMVChannelInstance *>(static_cast<uintptr_t>(uiUserID));
  if (pstMmv == nullptr || pstMmv->pfnVelAuxSend == nullptr) {
    MMV_LOGE("pstMmv or SendCallback NULL!");
    return;
  }
  stInfo.uiWidth = pstFrame->uiWidth;
  stInfo.uiHeight = pstFrame->uiHeight;
  const uint32_t uiStamp =
      pstMmv->uiVelAuxFrameCount.load() == 0 ? 0 : pstMmv->uiVelAuxTimeStamp.load() + kStampStep;
  pstMmv->uiVelAuxTimeStamp = uiStamp;
  stInfo.uiTimeStamp = uiStamp;
  const uint32_t uiCount = pstMmv->uiVelAuxFrameCount.fetch_add(1) + 1;
  if (pstMmv->bCaptureThreadExit.load() != 0) return;
  if (pstMmv->pfnVelAuxSend(pstFrame->pcData, pstFrame->uiDataLen, &stInfo, nullptr) != 0)
    MMV_LOGE("https send Vel AuxData err!");
  if (uiCount % kLogEveryOutputs == 0) MMV_LOGI("FmeCnt:%u, DLen:%u", uiCount, pstFrame->uiDataLen);
}
