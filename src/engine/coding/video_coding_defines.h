// The engine frame that the channel layer hands to the coding module, the module's callback
// interfaces towards the channel layer, and the narrow view of media optimisation that the send
// side uses.
#ifndef LUMORA_ENGINE_CODING_VIDEO_CODING_DEFINES_H
#define LUMORA_ENGINE_CODING_VIDEO_CODING_DEFINES_H

#include <cstdint>

#include "engine/coding/video_codec_types.h"

namespace vxe_engine {

// The engine's raw frame as the coding module reads it. For the pixel-buffer raw types the first
// 8 bytes of the data hold one reference to a platform pixel buffer, which the frame owns until
// an encoder takes it (TakePixelBuffer) or ReleaseSurface drops it.
struct VideoFrame {
  uint8_t *pBuffer = nullptr;
  void *pSurface = nullptr;
  uint32_t uiAllocated = 0;
  uint32_t uiLength = 0;
  uint32_t uiTimeStamp = 0;
  int64_t llRenderTimeMs = 0;
  uint32_t uiCaptureWord = 0;
  uint32_t uiWidth = 0;
  uint32_t uiHeight = 0;
  uint32_t uiWidth2 = 0;
  uint32_t uiHeight2 = 0;
  uint16_t usRotation = 0;
  uint8_t ucCamera = 0;
  uint8_t ucFlip = 0;
  uint32_t uiFrameWord = 0;
  uint32_t uiRawType = 0;
  uint32_t uiRawTypeNext = 0;
  uint32_t uiSurfaceType = 0;

  // Releases the pixel-buffer reference held in the data (pixel-buffer raw types) and clears the
  // surface fields.
  void ReleaseSurface();
  // The frame gives up its references without releasing them (an encoder now owns them).
  void DropReferences();
};

// Reads / writes the pixel-buffer reference in the first word of a pixel-buffer picture; null
// when the data is shorter than a reference.
void *PixelBufferOf(const uint8_t *pucData, uint32_t uiLength);
void SetPixelBufferOf(uint8_t *pucData, uint32_t uiLength, void *pPixelBuffer);

class VCMPacketizationCallback {
 public:
  virtual int SendData(FrameType eFrameType, uint8_t ucPayloadType, uint32_t uiTimeStamp,
                       uint32_t uiIsRequestedKey, const uint8_t *pucPayload, uint16_t usRotation,
                       uint8_t ucCamera, uint8_t ucFlip, uint32_t uiPayloadLength,
                       const RTPFragmentationHeader *pFragmentation, int iPacketSizeMode,
                       const void *pVideoHeader, int *piNeedDropFrame, uint32_t uiImageSize,
                       uint32_t uiWidth, uint32_t uiHeight) = 0;
  virtual int TranmistRawImage(const RawImage &stImage) = 0;
  virtual int RecordNeedIDR() = 0;
  virtual ~VCMPacketizationCallback() = default;
};

class VCMSendStatisticsCallback {
 public:
  virtual int SendStatistics(uint32_t uiBitRate, uint32_t uiFrameRate) = 0;
  virtual ~VCMSendStatisticsCallback() = default;
};

class VCMFrameTypeCallback {
 public:
  virtual int FrameTypeRequest(FrameType eFrameType) = 0;
  virtual int SliceLossIndicationRequest(uint64_t ullPictureId) = 0;
  virtual ~VCMFrameTypeCallback() = default;
};

class VCMQMSettingsCallback {
 public:
  virtual int SetVideoQMSettings(uint32_t uiFrameRate, uint32_t uiWidth, uint32_t uiHeight) = 0;
  virtual ~VCMQMSettingsCallback() = default;
};

// The module's encoder settings as media optimisation reaches them.
class VCMEncoderSettingCallback {
 public:
  virtual int SetKeyFramePeriodAtLowBitrate(int iOn) = 0;
  virtual int SetCodecHighQuality(int iOn) = 0;
  virtual int GetEncResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiTimes,
                                     uint32_t &uiOutWidth, uint32_t &uiOutHeight) = 0;
  virtual ~VCMEncoderSettingCallback() = default;
};

class VCMProtectionCallback;

// Sent-frame counts of media optimisation.
struct VCMFrameCount {
  uint32_t numKeyFrames;
  uint32_t numDeltaFrames;
};

// What the send side of the coding module asks of media optimisation. The module owns one:
// VCMMediaOptimization (media_optimization.h) by default; VCMSendMediaOptimization below is a
// plain implementation (no drops, sent rates over the last second) a caller may plug in instead.
class VCMMediaOptimizationInterface {
 public:
  virtual ~VCMMediaOptimizationInterface() = default;
  virtual void Reset() = 0;
  virtual void SetEncodingData(VideoCodecType eType, uint32_t uiMaxBitrate, uint32_t uiMaxFramerate,
                               uint32_t uiStartBitrate, uint32_t uiWidth, uint32_t uiHeight,
                               uint32_t uiEffectPriority, uint32_t uiUsing360p) = 0;
  virtual void SetMtu(uint32_t uiMtu) = 0;
  virtual void UpdateIncomingFrameRate() = 0;
  virtual uint32_t InputFrameRate() = 0;
  // 1: drop the frame.
  virtual int DropFrame() = 0;
  virtual void SetDropFrameNew(int iDrop) = 0;
  virtual void SetEncDropFrame(int iDrop) = 0;
  virtual void UpdateWithEncodedData(uint32_t uiLength, FrameType eType) = 0;
  // Sent figures over the last second; width and height of the last coded frame.
  virtual void SentRates(float *pfBitRateKbit, float *pfFrameRate) = 0;
  virtual void CodedSize(uint32_t *puiWidth, uint32_t *puiHeight) = 0;
  virtual void SentFrameCount(VCMFrameCount &stCount) = 0;
  // The sent bit rate (kbit/s) and frame rate of one statistic (0 current, 1 average,
  // 2 minimum, 3 maximum) and the time it covers (ms); -1 for another status. The default has
  // only the last second's figures.
  virtual int SentRatesOfStatus(int iStatus, float *pfBitRateKbit, float *pfFrameRate,
                                uint32_t *puiIntervalMs) {
    if (iStatus < 0 || iStatus > 3) return -1;
    SentRates(pfBitRateKbit, pfFrameRate);
    if (puiIntervalMs != nullptr) *puiIntervalMs = 1000;
    return 0;
  }
  // Frames and kbit/s put into the encoder since the start, over the given session time; -1
  // for a time of 0 (or where nothing is counted).
  virtual int GetEncodingFpsAndRate(uint32_t, uint8_t &, uint16_t &) { return -1; }
  // A configured loss (percent) for the initial protection factors.
  virtual int SetCodecFECLossRate(uint32_t, float, uint16_t) { return 0; }
  // The CPU load threshold the quality decisions work against.
  virtual uint32_t GetCpuPayload() { return 0; }
  // The network figures: available rate, loss (/255, in: reported, out: used), the longest
  // loss runs within one, two and three frames, round-trip time. Returns the encoder rate.
  virtual uint32_t SetTargetRates(uint32_t uiBandwidth, uint8_t *pucLossRate, uint16_t usContLoss,
                                  uint16_t usIn2, uint16_t usIn3, uint32_t uiRtt) = 0;
  // The variant used while a frame-size list drives the resolution.
  virtual uint32_t SetTargetRatesNew(uint32_t uiBandwidth, uint8_t *pucLossRate,
                                     uint16_t usContLoss, uint16_t usIn2, uint16_t usIn3,
                                     uint32_t uiRtt) {
    return SetTargetRates(uiBandwidth, pucLossRate, usContLoss, usIn2, usIn3, uiRtt);
  }
  // Protection and adaptation knobs; the defaults have no effect.
  virtual void EnableFrameDropper(int) {}
  // Skip-frame mode: frame rates are reported without the dropper's correction.
  virtual void SetSkipFrameFlag(char) {}
  virtual void EnableNack(int) {}
  virtual void EnableFEC(int) {}
  virtual void EnableNackFEC(int) {}
  virtual void SetFecCode(uint32_t) {}
  virtual void EnableMultiframeSEC(uint32_t) {}
  virtual int SetInitFecFactor(uint8_t, uint8_t, uint8_t) { return 0; }
  virtual void EnableARSCtrlFec(int) {}
  virtual void EnableProtectionType(int) {}
  virtual void EnableARSCtrlBitRate(int) {}
  virtual void EnableARSCtrlFrameSize(int) {}
  virtual void EnableARSCtrlFrameRate(int) {}
  virtual void EnableComplementVideoARS(int) {}
  virtual void SetARSFramerateRange(uint32_t, uint32_t) {}
  virtual void RegisterVideoQMCallback(VCMQMSettingsCallback *) {}
  // The 1.5-second status step: sent-rate and input-rate statistics.
  virtual void UpdateEncodeStatus() {}
  // CPU-driven re-evaluation: 0 with new figures, -1 when nothing changed.
  virtual int CheckEncoderParasOnlyByCpuLoading(uint8_t *, uint32_t *) { return -1; }
  virtual bool IsCPUChangedFps() { return false; }
  virtual bool IsQMDecitionMaxInternalTimeup() { return false; }
  virtual float GetPerFrameBitrate() { return 0.0f; }
  // The configured frame rate (the target until a decision changes it).
  virtual uint32_t ConfiguredFrameRate() { return TargetFrameRate(); }
  virtual uint32_t TargetFrameRate() = 0;
  virtual int SetSessionStarting(int iStarting) = 0;
  // The protection callback and the module's setting callback (null: none).
  virtual void RegisterProtectionCallback(VCMProtectionCallback *pProtection,
                                          VCMEncoderSettingCallback *pSettings) = 0;
};

// The plain implementation. Threads: the module calls it under its send lock, the encoded-frame
// callback from the encoder's output thread; every call takes the object's own lock.
class CriticalSectionWrapper;
class VCMSendMediaOptimization : public VCMMediaOptimizationInterface {
 public:
  VCMSendMediaOptimization();
  ~VCMSendMediaOptimization() override;
  VCMSendMediaOptimization(const VCMSendMediaOptimization &) = delete;
  VCMSendMediaOptimization &operator=(const VCMSendMediaOptimization &) = delete;
  void Reset() override;
  void SetEncodingData(VideoCodecType eType, uint32_t uiMaxBitrate, uint32_t uiMaxFramerate,
                       uint32_t uiStartBitrate, uint32_t uiWidth, uint32_t uiHeight,
                       uint32_t uiEffectPriority, uint32_t uiUsing360p) override;
  void SetMtu(uint32_t) override {}
  void UpdateIncomingFrameRate() override;
  uint32_t InputFrameRate() override;
  int DropFrame() override { return 0; }
  void SetDropFrameNew(int) override {}
  void SetEncDropFrame(int) override {}
  void UpdateWithEncodedData(uint32_t uiLength, FrameType eType) override;
  void SentRates(float *pfBitRateKbit, float *pfFrameRate) override;
  void CodedSize(uint32_t *puiWidth, uint32_t *puiHeight) override;
  void SentFrameCount(VCMFrameCount &stCount) override;
  uint32_t SetTargetRates(uint32_t uiBandwidth, uint8_t *pucLossRate, uint16_t, uint16_t, uint16_t,
                          uint32_t uiRtt) override;
  uint32_t TargetFrameRate() override;
  int SetSessionStarting(int) override { return 0; }
  void RegisterProtectionCallback(VCMProtectionCallback *, VCMEncoderSettingCallback *) override {}

 private:
  static constexpr int kWindow = 128;
  void Prune(int64_t llNowMs);
  CriticalSectionWrapper *m_pLock;
  // Guarded by m_pLock.
  int64_t m_allSentMs[kWindow] = {};
  uint32_t m_auiSentBytes[kWindow] = {};
  int m_iSentCount = 0;
  int64_t m_allInMs[kWindow] = {};
  int m_iInCount = 0;
  VCMFrameCount m_stCount = {0, 0};
  uint32_t m_uiWidth = 0;
  uint32_t m_uiHeight = 0;
  uint32_t m_uiFrameRate = 0;
  uint32_t m_uiMaxBitrate = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_VIDEO_CODING_DEFINES_H
