// Records and interfaces that every step of the engine's coding path exchanges: codec settings,
// the raw picture handed to an encoder, the encoded frame that comes out, the two frame-kind
// enumerations and their conversion, the encoder interface and its output interface, and two
// small helpers (a processing timer and an exponential filter).
#ifndef LUMORA_ENGINE_CODING_VIDEO_CODEC_TYPES_H
#define LUMORA_ENGINE_CODING_VIDEO_CODEC_TYPES_H

#include <cstdint>

#include "engine/transport/rtp_rtcp/frame_type.h"

namespace vxe_engine {

// Engine result codes of the coding layer.
constexpr int kVcmOk = 0;
constexpr int kVcmError = -1;
constexpr int kVcmNoMemory = -3;
constexpr int kVcmParameterError = -4;
constexpr int kVcmEncoderNotCreated = -6;
constexpr int kVcmUninitialized = -7;

enum VideoCodecType : uint32_t {
  kVideoCodecH264Soft = 1,
  kVideoCodecH264Hard = 2,
  kVideoCodecSvcSoft = 3,
  kVideoCodecH263 = 4,
  kVideoCodecH265Soft = 6,
  kVideoCodecH265Hard = 7,
  kVideoCodecUnknown = 23,
};

struct VideoCodecH264 {
  uint32_t packetMode;
  uint32_t profile;
  uint32_t keyFrameMaxInterval;
  uint32_t sliceBytes;
  uint8_t quality;
  uint32_t swCtrlWord;
  float peakRatio;
  float swCtrlFloat;
  uint32_t refNum;
  uint32_t cabac;
  uint32_t dct8x8;
  uint32_t multilayerMode;
  uint32_t svc;
  uint32_t referenceLayerNum;
  uint32_t desktopShare;
  uint32_t skip;
  uint32_t rcType;
  uint32_t intraRefresh;
  uint16_t maxWidth;
  uint16_t maxHeight;
  int32_t shortTermRefCount;
  int32_t longTermRefCount;
  int32_t longTermRefInterval;
};

struct VideoCodecH263 {
  uint32_t h263MaxWidth;
  uint32_t h263MaxHeight;
};

struct VideoCodecH265 {
  uint16_t maxWidth;
  uint16_t maxHeight;
};

union VideoCodecUnion {
  VideoCodecH264 h264;
  VideoCodecH263 h263;
  VideoCodecH265 h265;
};

// Codec settings; read the union only through the variant that codecType names.
struct VideoCodec {
  VideoCodecType codecType;
  char plName[32];
  uint8_t plType;
  uint32_t keyInterval;  // seconds between periodic key frames; 0: none after the first
  uint16_t width;
  uint16_t height;
  uint32_t startBitrate;  // kbit/s
  uint32_t maxBitrate;
  uint32_t minBitrate;
  uint8_t maxFramerate;
  uint32_t sendBitrate;
  VideoCodecUnion specific;
  uint32_t effectPriority;
  uint32_t bUsing360p;
  uint32_t specialMode;
  uint32_t isInConf;
};

// Raw picture format codes that mean "the data's first word is a platform pixel buffer".
constexpr uint32_t kRawTypePixelBuffer = 99;
constexpr uint32_t kRawTypePixelBufferAlt = 16;

inline bool IsPixelBufferRawType(uint32_t uiRawType) {
  return uiRawType == kRawTypePixelBuffer || uiRawType == kRawTypePixelBufferAlt;
}

// A picture handed to VideoEncoder::Encode. For the pixel-buffer raw types _buffer holds the
// platform pixel-buffer reference in its first 8 bytes (_size counts them).
struct RawImage {
  uint32_t _width = 0;
  uint32_t _height = 0;
  uint32_t _frameWord0 = 0;
  uint32_t _frameWord1 = 0;
  uint32_t _timeStamp = 0;
  int64_t _renderTimeMs = 0;
  uint32_t _captureWord = 0;
  uint8_t *_buffer = nullptr;
  uint32_t _size = 0;
  uint32_t _allocated = 0;
  uint32_t _zero = 0;
  uint16_t _rotation = 0;
  uint8_t _camera = 0;
  uint8_t _flip = 0;
  uint32_t _frameWord2 = 0;
  uint32_t _rawType = 0;
  uint32_t _frameWord3 = 0;
  uint32_t _surfaceType = 0;
  void *_surface = nullptr;
};

enum VideoFrameType : uint32_t {
  kKeyFrame = 0,
  kDeltaFrame = 1,
  kGoldenFrame = 2,
  kRefDeltaFrame = 3,
  kAltRefFrame = 4,
  kSpecialFrame = 5,
};

// An encoded frame: an Annex B byte stream owned by the encoder.
struct EncodedImage {
  uint32_t _width = 0;
  uint32_t _height = 0;
  uint32_t _timeStamp = 0;
  VideoFrameType _frameType = kDeltaFrame;
  uint8_t *_buffer = nullptr;
  uint32_t _length = 0;
  uint32_t _size = 0;
  uint32_t _spare = 0;
  uint32_t _isRequestedKey = 0;
  uint16_t _rotation = 0;
  uint8_t _camera = 0;
  uint8_t _flip = 0;
  int _sliceLost = 0;
  uint8_t _refNri = 0;
};

struct CodecSpecificInfo {
  uint32_t uiUnused;
};

// Fragment table of an encoded frame; owns its four arrays.
struct RTPFragmentationHeader {
  RTPFragmentationHeader() = default;
  ~RTPFragmentationHeader();
  RTPFragmentationHeader(const RTPFragmentationHeader &) = delete;
  RTPFragmentationHeader &operator=(const RTPFragmentationHeader &) = delete;
  uint16_t fragmentationVectorSize = 0;
  uint32_t *fragmentationOffset = nullptr;
  uint32_t *fragmentationLength = nullptr;
  uint16_t *fragmentationTimeDiff = nullptr;
  uint8_t *fragmentationPlType = nullptr;
};

// Per-channel statistics records the encoders fill (the channel layer names the rest).
struct VXE_V_ENC_CHR_ENCODE_STATISTICS {
  uint32_t uiEncFrameCounts;
  uint64_t uiEncBytesOut;
  uint32_t uiEncMaxBitRateSet;
  uint32_t uiEncCurrentBitRateSet;
  uint32_t uiMaxEncodeDelay;
  uint32_t uiMinEncodeDelay;
  uint32_t uiMeanEncodeDelay;
  uint32_t uiCurrentEncodeDelay;
  uint32_t uiSndFirFrameCount;
  uint64_t uiEncOverTimeCnt;
  uint32_t uiFramesSinceReset;
  uint32_t uiKeyFramesSinceReset;
  uint32_t uiFramesAdded;
  uint32_t uiOverIntervalCount;
};

// The receive side's jitter-buffer figures: depth in ms, payload bytes discarded without
// decoding, frames taken for received packets.
struct VXE_V_DEC_CHR_JB_STATISTICS {
  uint32_t uiJBDepthMs;
  uint64_t ullJBDiscardBytes;
  uint64_t ullJBRcvFrameCounts;
};

struct VXE_V_ENC_CHR_SOFT_ENCODE_PARAMS {
  uint32_t uiEncOverTimeInterval;  // ms
};

struct _VXE_V_ENC_VCM_CHR_PARAMS {
  uint32_t uiEncOverTimeIntervalMs;
  VXE_V_ENC_CHR_SOFT_ENCODE_PARAMS *pstSoftParams;
};

// A received frame handed to a frame-storage callback. payloadData is a 16-byte-aligned block
// owned by the record.
struct EncodedVideoData {
  EncodedVideoData() = default;
  ~EncodedVideoData();
  EncodedVideoData(const EncodedVideoData &) = delete;
  EncodedVideoData &operator=(const EncodedVideoData &) = delete;
  // Grows the block to at least uiSize bytes, keeping payloadSize bytes; 0, or -1 when the size
  // is refused (above 0x7FFFFFEF) or memory is short, leaving the record without a block.
  int VerifyAndAllocate(uint32_t uiSize);

  uint8_t payloadType = 0;
  uint32_t timeStamp = 0;
  int64_t renderTimeMs = 0;
  uint32_t encodedWidth = 0;
  uint32_t encodedHeight = 0;
  uint32_t uiWord0 = 0;
  uint32_t uiWord1 = 0;
  uint32_t payloadSize = 0;
  uint32_t bufferSize = 0;
  RTPFragmentationHeader fragmentationHeader;
  FrameType frameType = kFrameEmpty;
  VideoCodecType codec = static_cast<VideoCodecType>(0);
  uint8_t *payloadData = nullptr;
};

class VCMFrameStorageCallback {
 public:
  virtual int StoreReceivedFrame(const EncodedVideoData &stFrame) = 0;
  virtual ~VCMFrameStorageCallback() = default;
};

// An encoded frame with receive-side attributes; it owns its buffer (engine allocator).
class VCMEncodedFrame : public EncodedImage {
 public:
  VCMEncodedFrame();
  explicit VCMEncodedFrame(const EncodedImage &stImage);
  VCMEncodedFrame(const VCMEncodedFrame &stOther);
  VCMEncodedFrame &operator=(const EncodedImage &stImage);
  VCMEncodedFrame &operator=(const VCMEncodedFrame &stOther);
  virtual ~VCMEncodedFrame();
  // 1 when any image field (the buffer pointer included) differs.
  bool operator!=(const EncodedImage &stImage) const;

  // Grows the buffer to at least uiSize bytes, keeping its content; 0, or -3 when memory is
  // short (the frame keeps its buffer).
  int VerifyAndAllocate(uint32_t uiSize);
  // Back to the default values; the buffer and its size stay (Reset) or are freed (Free).
  void Reset();
  void Free();
  int Store(VCMFrameStorageCallback &rStorage) const;

  static FrameType ConvertFrameType(VideoFrameType eType);
  static VideoFrameType ConvertFrameType(FrameType eType);

  int64_t renderTimeMs = -1;
  uint8_t payloadType = 0;
  uint32_t uiAttr0 = 0;
  uint64_t ullAttr1 = 0;
  uint32_t uiAttr2 = 0;
  VideoCodecType codec = kVideoCodecUnknown;
  uint32_t uiFlag = 0;

 private:
  void CopyImage(const EncodedImage &stImage);
};

class EncodedImageCallback {
 public:
  virtual ~EncodedImageCallback() = default;
  virtual int Encoded(EncodedImage &stImage, const CodecSpecificInfo *pInfo,
                      const RTPFragmentationHeader *pFragmentation) = 0;
  virtual int TranmistRawImage(const RawImage &stImage) = 0;
  virtual int IsRecordNeedIDR() = 0;
};

class SpecialSourceModule;
enum VideoRenderDisplayMode : int { kRenderDisplayDefault = 0 };

// Every encoder. In Encode, eFrameType carries the requested kind in (kKeyFrame: a key frame is
// wanted) and is read back by the caller afterwards.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual int InitEncode(const VideoCodec *pSettings, int iNumberOfCores, uint32_t uiMaxPayloadSize,
                         int iUseRefSettings) = 0;
  virtual int Encode(const RawImage &stImage, const CodecSpecificInfo *pInfo,
                     VideoFrameType &eFrameType, int iDropFlag) = 0;
  virtual void GetiMotionState(double *, double *) {}
  virtual int RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) = 0;
  virtual int GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *) { return 0; }
  virtual int Release() = 0;
  virtual int Reset() = 0;
  virtual int SetPacketLoss(uint32_t uiLoss) = 0;
  virtual void SetNextFrameRef(short) {}
  virtual int SetRates(uint32_t uiBitRateKbit, uint32_t uiFrameRate) = 0;
  virtual int SetCabac(int) { return 0; }
  virtual int SetKeyFramePeriod(uint32_t) { return -1; }
  virtual int SetCodecQuality(uint32_t) { return -1; }
  virtual int GetResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint8_t ucTimes,
                                  uint32_t &uiOutWidth, uint32_t &uiOutHeight);
  virtual int SetPeriodicKeyFrames(int) { return -1; }
  virtual int SetChrSoftEncParams(VXE_V_ENC_CHR_SOFT_ENCODE_PARAMS *) { return 0; }
  virtual int CodecConfigParameters(uint8_t *, int) { return -1; }
  virtual int EnableH264ComplexityControlQP(int) { return -1; }
  virtual int EnableH264FaseMode(int) { return -1; }
  virtual int SetH264ThreadNumber(int) { return -1; }
  virtual int SetResizeMode(VideoRenderDisplayMode) { return -1; }
  virtual int RegSpecialSource(SpecialSourceModule *) { return 0; }
};

// Wall-clock milliseconds (seconds and microseconds of the time of day).
int64_t VcmWallClockMs();

class VCMProcessTimer {
 public:
  explicit VCMProcessTimer(uint32_t uiPeriodMs);
  uint32_t Period() const { return m_uiPeriod; }
  // 0 when the period has elapsed since the last Processed, else the milliseconds left.
  uint32_t TimeUntilProcess() const;
  void Processed();

 private:
  uint32_t m_uiPeriod;
  int64_t m_llLatestMs;
};

class VCMExpFilter {
 public:
  explicit VCMExpFilter(float fAlpha, float fMax = -1.0f);
  virtual ~VCMExpFilter() = default;
  void Reset(float fAlpha);
  float Apply(float fExponent, float fSample);
  void UpdateBase(float fAlpha) { m_fAlpha = fAlpha; }
  float Value() const { return m_fFiltered; }

 private:
  float m_fAlpha;
  float m_fFiltered = -1.0f;
  float m_fMax;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_VIDEO_CODEC_TYPES_H
