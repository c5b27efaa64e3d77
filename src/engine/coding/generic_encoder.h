// The wrapper around one encoder (periodic key frames, encode-time statistics, control calls)
// and the encoded-frame callback that walks every encoded frame through the reference-stream
// tracker and hands it to packetization.
#ifndef LUMORA_ENGINE_CODING_GENERIC_ENCODER_H
#define LUMORA_ENGINE_CODING_GENERIC_ENCODER_H

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "engine/coding/video_coding_defines.h"

namespace vxe_engine {

class CriticalSectionWrapper;

// One line of the encoder, parser or tracker libraries' logs into the engine trace: levels 0 to 3
// become the trace levels of the same number, anything else is dropped. Used by the three
// libraries' log callbacks.
void TraceCodecLibraryLine(int32_t iLevel, const char *pszFormat, va_list ap)
    __attribute__((format(printf, 2, 0)));

// The reference-stream tracker's allocation and log callbacks.
void *VXE_Malloc(uint64_t ullUser, uint32_t uiSize);
void VXE_Free(uint64_t ullUser, void *pBlock);
void VXE_Log(uint64_t ullUser, int32_t iLevel, const char *pszFormat, ...)
    __attribute__((format(printf, 3, 4)));

// Threads: Encoded runs on the encoder's output thread; the setters and CreateFrameRef /
// DeleteFrameRef on the module's caller under its locks. m_pRefLock guards the tracker, which
// an output thread may still be using while the caller releases the encoder; it is not held
// while packetization is called.
class VCMEncodedFrameCallback : public EncodedImageCallback {
 public:
  explicit VCMEncodedFrameCallback(int iId);
  ~VCMEncodedFrameCallback() override;
  VCMEncodedFrameCallback(const VCMEncodedFrameCallback &) = delete;
  VCMEncodedFrameCallback &operator=(const VCMEncodedFrameCallback &) = delete;

  void SetTransportCallback(VCMPacketizationCallback *pCallback) { m_pTransport = pCallback; }
  void SetMediaOpt(VCMMediaOptimizationInterface *pMediaOpt) { m_pMediaOpt = pMediaOpt; }
  void SetPayloadType(uint8_t ucPayloadType) { m_ucPayloadType = ucPayloadType; }
  void SetCodecType(VideoCodecType eType) { m_eCodecType = eType; }
  void SetInternalSource(int iInternal) { m_iInternalSource = iInternal; }
  uint32_t EncodedBytes() const { return m_uiEncodedBytes.load(); }
  uint32_t FrameCount() const { return m_uiFrameCount.load(); }

  int Encoded(EncodedImage &stImage, const CodecSpecificInfo *pInfo,
              const RTPFragmentationHeader *pFragmentation) override;
  int TranmistRawImage(const RawImage &stImage) override;
  int IsRecordNeedIDR() override;

  int CreateFrameRef();
  int DeleteFrameRef();
  bool HasFrameRef();

  // Offset of the second NAL unit of the buffer, or 0 when it holds at most one.
  static int ReadOneNal(const uint8_t *pucData, int iLength);
  static int CalcFrameNRI(const uint8_t *pucData, uint32_t uiLength);
  static int CalcFrameTID(const uint8_t *pucData, uint32_t uiLength);

 private:
  // Walks the frame's NAL units through the tracker; false when a lost slice drops the frame.
  bool CheckReference(EncodedImage &stImage);

  int m_iId;
  std::atomic<uint32_t> m_uiFrameCount{0};
  std::atomic<VCMPacketizationCallback *> m_pTransport{nullptr};
  std::atomic<VCMMediaOptimizationInterface *> m_pMediaOpt{nullptr};
  std::atomic<uint32_t> m_uiEncodedBytes{0};
  std::atomic<uint8_t> m_ucPayloadType{0};
  std::atomic<VideoCodecType> m_eCodecType{kVideoCodecH264Soft};
  std::atomic<int> m_iInternalSource{0};
  std::atomic<int64_t> m_llLastEncodedMs{0};
  CriticalSectionWrapper *m_pRefLock;
  void *m_pFrameRef = nullptr;  // tracker handle, guarded by m_pRefLock
};

class VCMGenericEncoder {
 public:
  VCMGenericEncoder(VideoEncoder &rEncoder, int iId, int iInternalSource);
  ~VCMGenericEncoder() = default;
  VCMGenericEncoder(const VCMGenericEncoder &) = delete;
  VCMGenericEncoder &operator=(const VCMGenericEncoder &) = delete;

  int InitEncode(const VideoCodec *pSettings, int iNumberOfCores, uint32_t uiMaxPayloadSize,
                 int iUseRefSettings);
  int Encode(const VideoFrame &stFrame, const CodecSpecificInfo *pInfo, FrameType &eFrameType,
             int iDropFlag);
  int Release();
  int ReleaseClearinnerparas();
  int Reset();
  int RegisterEncodeCallback(VCMEncodedFrameCallback *pCallback);
  int SetRates(uint32_t uiNewBitRate, uint32_t uiFrameRate);
  int SetEncInitBitrate(int iBitrate);
  int SetChrEncoderParams(_VXE_V_ENC_VCM_CHR_PARAMS *pParams);
  int GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats);
  int SetCabac(int iCabac);
  int CodecConfigParameters(uint8_t *pucBuffer, int iSize);
  int GetResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint8_t ucTimes,
                          uint32_t &uiOutWidth, uint32_t &uiOutHeight);
  int RequestFrame(FrameType eFrameType);

  void GetiMotionState(double *pd0, double *pd1) { m_rEncoder.GetiMotionState(pd0, pd1); }
  void SetNextFrameRef(short sIndex) { m_rEncoder.SetNextFrameRef(sIndex); }
  int SetPacketLoss(uint32_t uiLoss) { return m_rEncoder.SetPacketLoss(uiLoss); }
  int SetPeriodicKeyFrames(int iEnable) { return m_rEncoder.SetPeriodicKeyFrames(iEnable); }
  int SetKeyFramePeriod(uint32_t uiPeriod) { return m_rEncoder.SetKeyFramePeriod(uiPeriod); }
  int SetCodecQuality(uint32_t uiQuality) { return m_rEncoder.SetCodecQuality(uiQuality); }
  int EnableComplexityControlQP(int iOn) { return m_rEncoder.EnableH264ComplexityControlQP(iOn); }
  int EnableFastMode(int iOn) { return m_rEncoder.EnableH264FaseMode(iOn); }
  int SetTheadNumber(int iCount) { return m_rEncoder.SetH264ThreadNumber(iCount); }
  int RegSpecialSource(SpecialSourceModule *p) { return m_rEncoder.RegSpecialSource(p); }
  int SetResizeMode(VideoRenderDisplayMode eMode) { return m_rEncoder.SetResizeMode(eMode); }
  int GetVideoCodecSps(uint8_t *, uint32_t, uint32_t *) { return 0; }
  int EnableMetaData(int) { return 0; }

  uint32_t BitRate() const { return m_uiBitRate; }
  uint32_t FrameRate() const { return m_uiFrameRate; }
  int InternalSource() const { return m_iInternalSource; }
  VideoCodecType GetVideoCodecType() const { return m_eCodecType; }
  uint32_t FramesSinceReset() const { return m_uiFramesSinceReset; }
  uint32_t KeyFramesSinceReset() const { return m_uiKeyFramesSinceReset; }
  void EncodeTimes(int &iMax, int &iMin, int &iAverage, int &iLast) const;
  VideoEncoder &Encoder() { return m_rEncoder; }

  // The process-wide encode-interval threshold (ms).
  static std::atomic<uint32_t> s_uiEncOverTimeIntervalMs;

 private:
  void ClearResetCounters();

  uint32_t m_uiMaxEncodeMs = 0;
  uint32_t m_uiMinEncodeMs = 100000;
  uint32_t m_uiAvgEncodeMs = 0;
  uint32_t m_uiLastEncodeMs = 0;
  uint32_t m_uiTotalEncodeMs = 0;
  uint32_t m_uiEncodeCount = 0;
  uint32_t m_uiKeyFrameCount = 0;
  uint32_t m_uiFramesSinceReset = 0;
  uint32_t m_uiKeyFramesSinceReset = 0;
  uint32_t m_uiMaxBitrate = 0;
  uint32_t m_uiMinBitrate = 0;
  uint32_t m_uiLastSetBitrate = 0;
  int m_iId;
  VideoEncoder &m_rEncoder;
  VideoCodecType m_eCodecType = kVideoCodecUnknown;
  VCMEncodedFrameCallback *m_pCallback = nullptr;
  uint32_t m_uiBitRate = 0;
  uint32_t m_uiFrameRate = 0;
  int m_iInternalSource;
  uint32_t m_uiKeyIntervalMs = 0;
  int64_t m_llLastKeyTimeMs = 0;
  int64_t m_llLastEncodeCallMs = 0;
  uint32_t m_uiOverIntervalCount = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_GENERIC_ENCODER_H
