// The hardware H.264 encoder: drives one compression session, waits for each picture's output,
// turns its length-prefixed NAL units into an Annex B stream (parameter sets in front of key
// frames) and hands it to the encoded-frame callback on its sending thread.
#ifndef LUMORA_ENGINE_CODING_H264_IOSHARD_DRIVER_H
#define LUMORA_ENGINE_CODING_H264_IOSHARD_DRIVER_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/coding/video_codec_types.h"
#include "shims/vt_compression_session.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;

// 1 when the values at odd positions (first, third, ...) or those at even positions vary by less
// than 2 (variance: mean of squares minus the square of the mean); 0 for fewer than 4 values.
int CalcQpSd(const int *piValues, int iCount);

// Converts width x height packed pixels (bytes blue, green, red, alpha; rows of width x 4 bytes)
// into I420 in pucDst: the Y plane (width x height), then the Cb and Cr planes (width/2 x
// height/2), BT.601 video range. 1 on success; 0 for null buffers or a size that is zero, odd
// or too large.
int ConvertRGBAtoYUV420_HW(const uint8_t *pucSrc, uint8_t *pucDst, int iWidth, int iHeight);

// Threads: the caller of Encode and the setters (the capture path, under the coding module's
// locks); the session's output thread (VtCallback); the sending thread
// "Encoder_encodingProcessThreadStatus" (SendingProcess), which calls the encoded-frame callback
// while Encode waits for it without holding the session lock.
//
// Locks, always in this order: m_pSessionLock (session, its parameters, the pixel buffer), then
// m_pBufferLock (the two frame blocks and the encoded image). The callback is called with
// neither held: the sending thread copies the frame into a block of its own first.
class H264_Ioshard_Encoder_Driver : public VideoEncoder {
 public:
  static constexpr unsigned long kEncodeWaitMs = 150;
  static constexpr unsigned long kSendWaitMs = 1000;
  static constexpr int kMaxTimeouts = 3;
  static constexpr int kMaxCreateFailures = 4;
  static constexpr uint32_t kSliceLimitInConf = 1000000;
  static constexpr uint32_t kSliceLimit = 1500000;

  H264_Ioshard_Encoder_Driver();
  ~H264_Ioshard_Encoder_Driver() override;
  H264_Ioshard_Encoder_Driver(const H264_Ioshard_Encoder_Driver &) = delete;
  H264_Ioshard_Encoder_Driver &operator=(const H264_Ioshard_Encoder_Driver &) = delete;

  int InitEncode(const VideoCodec *pSettings, int iNumberOfCores, uint32_t uiMaxPayloadSize,
                 int iUseRefSettings) override;
  int Encode(const RawImage &stImage, const CodecSpecificInfo *pInfo, VideoFrameType &eKind,
             int iDropFlag) override;
  int RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) override;
  int Release() override;
  int Reset() override;
  int SetPacketLoss(uint32_t) override { return 0; }
  int SetRates(uint32_t uiBitRateKbit, uint32_t uiFrameRate) override;
  int SetCabac(int iCabac) override;

  // The session's output; also reached through the output function with the driver as its
  // reference value.
  void VtCallback(OSStatus iStatus, uint32_t uiInfoFlags, VTEncodedFrameRef frame);
  static void VtCallbackFunction(void *pOutputRefCon, void *pSourceFrameRefCon, OSStatus iStatus,
                                 uint32_t uiInfoFlags, VTEncodedFrameRef frame);

  // The settings checks InitEncode makes before anything changes: 0, or kVcmParameterError
  // after tracing the setting that is out of range.
  static int CheckSettings(const VideoCodec *pSettings, int iNumberOfCores);

  // CompleteFrame, SetEncodeParamsPolicy and SkipLevel take the session lock: any thread but
  // the session's output thread (which holds the buffer lock) may call them.

  // Waits for every picture the session holds; traces a failure and answers 0.
  int CompleteFrame();

  // The frame-skip policy, fed with each delivered frame: it watches the bits and reference
  // labels of about one second of frames and raises the skip level when they run far above the
  // bit rate, or returns it to 0 once they are back below it. Encode skips pictures by that
  // level (2: every other picture, 3: two of every three).
  void SetEncodeParamsPolicy(const EncodedImage &stFrame);
  int SkipLevel();

  // The average-bit-rate factor for a rate in bits per second.
  static double AverageBitRateFactor(uint32_t uiBitrate);
  static uint64_t SystemTimeNanos();

  // Inspection for tests.
  uint32_t BitrateBps();
  uint32_t FrameRate();
  int NeedResetReason() const { return m_iNeedResetReason.load(); }
  bool NeedReset() const { return m_bNeedReset.load(); }
  int TimeoutCount();
  int CreateFailCount();

  static std::atomic<H264_Ioshard_Encoder_Driver *> s_pIoshardThis;

 private:
  static int SendingProcessThreadFunc(void *pObject);
  bool SendingProcess();
  int CreateSession();
  int SetSessionParameters();
  void DeleteSession();
  bool AllocateBlocks();
  void MarkReset(int iReason);
  void ReleasePixelBuffer();

  CriticalSectionWrapper *m_pSessionLock;
  CriticalSectionWrapper *m_pBufferLock;
  EventWrapper *m_pEncodeDoneEvent;
  EventWrapper *m_pSendEvent;
  EventWrapper *m_pSendFinishEvent;
  ThreadWrapper *m_pThread = nullptr;

  std::atomic<bool> m_bIsNeedStop{false};
  std::atomic<bool> m_bIsSending{false};
  std::atomic<int> m_iFramesInEncode{0};
  std::atomic<int> m_iSendingCount{0};
  std::atomic<int> m_iForceKeyNext{0};
  std::atomic<EncodedImageCallback *> m_pCallback{nullptr};
  std::atomic<bool> m_bNeedReset{false};
  std::atomic<int> m_iNeedResetReason{0};
  std::atomic<uint32_t> m_uiPeriodTrace{0};

  // Guarded by m_pSessionLock.
  uint32_t m_uiWidth = 0;
  uint32_t m_uiHeight = 0;
  uint32_t m_uiFrameRate = 0;
  uint32_t m_uiKeyFrameMaxInterval = 0;
  uint32_t m_uiBitrate = 0;     // bits/s
  uint32_t m_uiMaxBitrate = 0;  // bits/s, 0 = none
  uint32_t m_uiCabac = 0;
  uint32_t m_uiProfile = 0;
  VTCompressionSessionRef m_pSession = nullptr;
  CVPixelBufferRef m_pPixelBuffer = nullptr;
  int m_iInFrameCount = 0;
  int m_iSkipLevel = 0;
  int m_iSetparamsCount = 0;
  int m_iCreateFailCount = 0;
  int m_iTimeoutCount = 0;
  uint16_t m_usSessionWidth = 0;
  uint16_t m_usSessionHeight = 0;
  VideoCodecType m_eSessionCodecType = kVideoCodecUnknown;
  std::deque<uint32_t> m_dPolicyBytes;  // the skip policy's windows, oldest first
  std::deque<uint8_t> m_dPolicyRefNri;
  uint32_t m_uiIsInConf = 0;
  uint64_t m_ullLastTimeNs = 0;
  double m_dStartTime = 0.0;
  float m_fDurationFactor = 1.0f;

  // Guarded by m_pBufferLock.
  std::atomic<uint32_t> m_uiMaxSliceSize{kSliceLimit};
  EncodedImage m_stEncoded;
  uint8_t *m_pucSendData = nullptr;
  uint32_t m_uiBufferSize = 0;
  bool m_bFrameReady = false;

  // The sending thread's own copy of the frame it delivers.
  std::vector<uint8_t> m_vDeliver;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_H264_IOSHARD_DRIVER_H
