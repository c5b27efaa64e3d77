// The software H.264 encoder adapter: takes NV12 pixel buffers, converts them to I420 into a
// small pool of images, and encodes them with IQV264E on its own thread "H264EncodingThread",
// joining the library's per-slice output into one Annex B frame for the encoded-frame callback.
#ifndef LUMORA_ENGINE_CODING_H264_ENCODER_H
#define LUMORA_ENGINE_CODING_H264_ENCODER_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "codec/h264/iqv264e_api.h"
#include "engine/coding/video_codec_types.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;

// The print and memory hooks a decoder interface takes. AppPrintf writes nothing. AppMalloc
// returns an engine Malloc block of uiSize rounded up to a multiple of uiAlignment (0 or 1: the
// size as it stands), null for size 0, a rounded size beyond 32 bits or short memory; AppFree
// releases it (null is ignored).
void AppPrintf(const char *pszFormat, ...);
void *AppMalloc(uint32_t uiSize, uint32_t uiAlignment);
void AppFree(void *pBlock);

// Threads: the caller's thread (the generic encoder's) runs InitEncode, Encode, Release, Reset
// and the setters; "H264EncodingThread" runs EncodingProcess, OutputStream (the library calls it
// from inside IQV264E_Encode) and the encoded-frame callback.
//
// Locks: m_pCodecLock guards the library handle and both library records, the request and
// statistics fields, and is held by the encoding thread from the size check to the end of the
// slice join, so the handle is never deleted or re-created while an encode runs. It is released
// before the callback is called. The pool, queue and slice locks guard their lists only and are
// taken inside m_pCodecLock when both are needed.
class H264Encoder : public VideoEncoder {
 public:
  // Pool images are preallocated for this size; larger input (up to the limits below) grows the
  // image that receives it once.
  static constexpr uint32_t kPoolWidth = 2560;
  static constexpr uint32_t kPoolHeight = 1440;
  static constexpr uint32_t kPoolImages = 2;
  // The largest input picture the adapter accepts (the capture limit; the library's stride
  // limit is 3840).
  static constexpr uint32_t kMaxInputWidth = 3840;
  static constexpr uint32_t kMaxInputHeight = 3840;
  static constexpr uint32_t kMaxInputPixels = 3840u * 2160u;
  static constexpr int32_t kMaxStreamLen = 1530000;
  static constexpr int kMaxSlices = 4;

  H264Encoder();
  ~H264Encoder() override;
  H264Encoder(const H264Encoder &) = delete;
  H264Encoder &operator=(const H264Encoder &) = delete;

  int InitEncode(const VideoCodec *pSettings, int iNumberOfCores, uint32_t uiMaxPayloadSize,
                 int iUseRefSettings) override;
  int Encode(const RawImage &stImage, const CodecSpecificInfo *pInfo, VideoFrameType &eFrameType,
             int iSkip) override;
  void GetiMotionState(double *pd0, double *pd1) override;
  int RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) override;
  int GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) override;
  int Release() override;
  int Reset() override;
  int SetPacketLoss(uint32_t) override { return 0; }
  void SetNextFrameRef(short sIndex) override;
  int SetRates(uint32_t uiNewBitRateKbit, uint32_t uiFrameRate) override;
  int SetCabac(int) override { return 0; }
  int SetKeyFramePeriod(uint32_t uiPeriod) override;
  int SetCodecQuality(uint32_t uiQuality) override;
  int SetChrSoftEncParams(VXE_V_ENC_CHR_SOFT_ENCODE_PARAMS *pParams) override;
  int EnableH264ComplexityControlQP(int) override { return 0; }
  int EnableH264FaseMode(int iOn) override;
  int SetH264ThreadNumber(int iCount) override;
  int RegSpecialSource(SpecialSourceModule *) override { return 0; }

  // 1 when the NAL unit behind the first start code is a reference unit; 0 also for a buffer
  // too short to hold one.
  int IsReferenceFrame(const uint8_t *pucData, uint32_t uiLength);

  static int VersionStatic(char *pszBuffer, int iLength);
  static void OutputStream(uint64_t ullUser, int32_t iSliceIndex, const tagIQV264E_NAL *pstNal);

  // Inspection for tests.
  int ThreadCount();
  tagIQV264E_CTRL_PARAM ControlRecord();
  bool Initialised() const { return m_bInited.load(); }

  // Class-wide counters, never reset.
  static std::atomic<uint64_t> s_uiEncodeKeyFrames;
  static std::atomic<uint64_t> s_uiEncodeDeltaFrames;
  static std::atomic<uint64_t> s_uiEncodeBytesOut;
  static std::atomic<uint32_t> s_uiEncOverTimeMs;

 private:
  struct PoolImage {
    RawImage image;
    uint8_t *pucBlock = nullptr;  // the 16-byte-aligned block behind image._buffer
    uint32_t uiCapacity = 0;
  };
  struct SliceBuffer {
    uint8_t *pucData = nullptr;
    uint32_t uiUsed = 0;
    uint32_t uiAllocated = 0;
  };

  static int EncodingThreadFunc(void *pObject);
  bool EncodingProcess();
  // Encodes one image; true to keep the thread running. Called with m_pCodecLock held; sets
  // *pbDeliver when _encodedImage holds a frame to hand out.
  bool EncodeImageLocked(PoolImage *pImage, bool *pbDeliver, bool *pbRequestedKey);
  void Deliver(PoolImage *pImage, bool bRequestedKey);
  void ReturnToPool(PoolImage *pImage);
  bool GrowPoolImage(PoolImage *pImage, uint32_t uiBytes);
  int ChooseThreadCount(uint32_t uiWidth, uint32_t uiHeight, int32_t iSliceBytes);
  bool EnsureEncodedBuffer(uint32_t uiBytes);
  void ClearSlices();
  uint32_t CopySliceData(int iSlices);
  void UpdateEncodeTime(int64_t llStart, int64_t llEnd);
  int SendControlLocked();
  int RestorableSet(uint32_t uiValue, uint32_t uiMax, bool *pbSaved, int32_t *piSaved,
                    int32_t *piField, bool bQuality);

  CriticalSectionWrapper *m_pCodecLock;
  CriticalSectionWrapper *m_pPoolLock;
  CriticalSectionWrapper *m_pQueueLock;
  CriticalSectionWrapper *m_pSliceLock;
  EventWrapper *m_pEvent;
  ThreadWrapper *m_pThread = nullptr;  // owner's thread only

  std::atomic<bool> m_bInited{false};
  std::atomic<EncodedImageCallback *> m_pCallback{nullptr};
  std::atomic<int> m_iKeyRequest{1};
  std::atomic<int> m_iLastFrameType{kRefDeltaFrame};
  std::atomic<int> m_iPendingSkip{0};
  // A picture size the library refused to build a handle for.
  std::atomic<uint32_t> m_uiRefusedWidth{0};
  std::atomic<uint32_t> m_uiRefusedHeight{0};

  // Guarded by m_pCodecLock.
  IQV264E_HANDLE m_hEncoder = nullptr;
  tagIQV264E_INIT_PARAM m_stInit{};
  tagIQV264E_CTRL_PARAM m_stCtrl{};
  tagIQV264E_CTRL_PARAM m_stSentCtrl{};
  bool m_bCtrlSent = false;
  VideoCodec m_stSettings{};  // the settings of the last InitEncode that built the handle
  int32_t m_aiRefs[3] = {1, 0, 0};
  bool m_bLtrMode = false;
  bool m_bLtrRequest = false;
  int16_t m_sLtrIndex = -1;
  bool m_bKeySaved = false;
  int32_t m_iKeySaved = 0;
  bool m_bQualitySaved = false;
  int32_t m_iQualitySaved = 0;
  double m_dMotion0 = 1.0;
  double m_dMotion1 = 0.0;
  uint32_t m_uiSpecialMode = 0;
  int64_t m_llWindowStart = 0;
  bool m_bWindowStarted = false;
  bool m_bFirstWindowDone = false;
  uint32_t m_uiWindowSum = 0;
  uint32_t m_uiWindowCount = 0;
  uint32_t m_uiWindowMean = 0;
  uint64_t m_ullTotalSum = 0;
  uint64_t m_ullTotalCount = 0;
  uint32_t m_uiTotalMean = 0;
  uint32_t m_uiMinMean = 0;
  uint32_t m_uiMaxMean = 0;
  uint64_t m_ullOverTimeCount = 0;

  // The encoding thread's output; replaced only while that thread is stopped.
  EncodedImage m_stEncoded;

  // Guarded by m_pSliceLock.
  SliceBuffer m_astSlices[kMaxSlices];

  // Guarded by m_pPoolLock (m_vAll is fixed after construction).
  std::vector<std::unique_ptr<PoolImage>> m_vAll;
  std::vector<PoolImage *> m_vPool;
  // Guarded by m_pQueueLock.
  std::deque<PoolImage *> m_dQueue;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_H264_ENCODER_H
