// The video processing module: prepares each captured picture for the encoder. It thins the
// frame rate to the encoder's target (the decimator), scales the picture to the encoding size
// (the resampler), snaps the size to a table of display resolutions whose heights the encoder
// aligns to 16, can mirror the picture left-right, and passes a platform surface through
// untouched while telling it the size to produce.
//
// Frames whose buffer holds a platform pixel-buffer reference (raw type 16) carry no pixels:
// PreprocessFrame hands such a frame on as it is (*out is the frame itself, result 0), without
// decimation, scaling or mirroring.
//
// Threads: every operation of the facade holds the module's critical section, so
// PreprocessFrame on the capture thread is serialised against settings from the engine's
// interface threads. The frame-rate callback is called under that section.
#ifndef LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_PROCESSING_H
#define LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_PROCESSING_H

#include <cstdint>

#include "engine/channel/core/video_frame.h"
#include "engine/channel/processing/spatial_resampler.h"
#include "engine/channel/processing/video_decimator.h"
#include "engine/coding/video_codec_types.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {
namespace channel {

// Told of each new target frame rate (the capture module implements it).
class SetTargetFramerateCB {
 public:
  virtual int SetTargetFramerate(int iId, int iFrameRate) = 0;
  virtual ~SetTargetFramerateCB() = default;
};

// What a surface object offers the module: the size it is to produce and the mirror switch.
// A surface that does not implement it is passed on without them.
class ViESurfaceOutput {
 public:
  virtual void SetOutputSize(uint32_t uiWidth, uint32_t uiHeight) = 0;
  virtual void SetMirror(int iMirror) = 0;

 protected:
  virtual ~ViESurfaceOutput() = default;
};

// Content metrics (nothing fills them here: all zero).
struct VideoContentMetrics {
  float motion_magnitude_nz;
  float size_zero_motion;
  float motion_predicton_error;
  float motion_horizontalness;
  float motion_clustering_distortion;
  float spatial_pred_err;
  float spatial_pred_err_h;
  float spatial_pred_err_v;
  float spatial_pred_err_d;
  float native_width;
  float native_height;
  float native_frame_rate;
};
static_assert(sizeof(VideoContentMetrics) == 48, "content metrics are 48 bytes");

class VideoProcessingModule : public Module {
 public:
  struct FrameStats {
    uint32_t histogram[256];  // luma values of the sampled pixels
    uint32_t meanLuma;
    uint32_t lumaSum;
    uint32_t sampledPixels;
    uint8_t subsampleWidthShift;
    uint8_t subsampleHeightShift;
  };

  // A new module (null when memory is short), owned by the caller until Destroy.
  static VideoProcessingModule *Create(int iId);
  // Deletes the module; null is ignored.
  static void Destroy(VideoProcessingModule *pModule);
  // Luma statistics sampled on a grid: 0, or -3 for a null frame or a zero size. The buffer
  // form reads width*height bytes; the frame form also -3 when the frame holds fewer.
  static int GetFrameStats(FrameStats &stStats, const VideoFrame &stFrame);
  static int GetFrameStats(FrameStats &stStats, const uint8_t *pucFrame, unsigned uiWidth,
                           unsigned uiHeight);
  static void ClearFrameStats(FrameStats &stStats);
  static bool ValidFrameStats(const FrameStats &stStats);

  // Never processed periodically: both -1.
  int32_t TimeUntilNextProcess() override { return -1; }
  int32_t Process() override { return -1; }
  ~VideoProcessingModule() override = default;

  virtual void Reset() = 0;
  virtual int EnableTemporalDecimation(int iEnable) = 0;
  // 0; -3 for a zero argument; the scaler's or decimator's negative result.
  virtual int SetTargetResolution(unsigned uiWidth, unsigned uiHeight, unsigned uiFrameRate) = 0;
  virtual int SetEnable16BitCrop(int8_t cEnable) = 0;
  virtual int SetTargetCodecType(VideoCodecType eType) = 0;
  // 0, or -3 for 0.
  virtual int SetMaxFrameRate(unsigned uiFrameRate) = 0;
  virtual uint32_t DecimatedFrameRate() = 0;
  virtual uint32_t TargetFrameRate() = 0;
  virtual uint32_t DecimatedWidth(int iStatus) = 0;
  virtual uint32_t DecimatedHeight(int iStatus) = 0;
  virtual void SetInputFrameResampleMode(VideoFrameResampling eMode) = 0;
  // 0: the picture is in *ppOut (a frame of the module, valid until the next call, or the input
  // frame itself for a pixel-buffer frame); 1: dropped to meet the target frame rate; -3: no
  // frame, a zero size or a frame that is no picture of its size; -1: the output buffer could
  // not be prepared; or the scaler's non-zero result. *ppOut is written only for 0.
  virtual int PreprocessFrame(const VideoFrame *pFrame, VideoFrame **ppOut, int iResizeMode) = 0;
  virtual VideoContentMetrics *ContentMetrics() = 0;
  virtual int EnableContentAnalysis(int iEnable) = 0;
  // Not owned; must stay valid until replaced.
  virtual void SetUpResampleCallback(ViEUpResample *pCallback) = 0;
  virtual int RegisterFramerateCB(SetTargetFramerateCB *pCallback) = 0;
  virtual int EnableMirrorLeftRight(int iEnable) = 0;
};

// The preprocessor behind the facade (no lock of its own).
class VPMFramePreprocessor {
 public:
  // Rows of the display-resolution table.
  static constexpr int kResolutionRows = 14;

  VPMFramePreprocessor();
  virtual ~VPMFramePreprocessor();
  VPMFramePreprocessor(const VPMFramePreprocessor &) = delete;
  VPMFramePreprocessor &operator=(const VPMFramePreprocessor &) = delete;

  virtual void SetUpResampleCallback(ViEUpResample *pCallback);
  virtual int RegisterFramerateCB(SetTargetFramerateCB *pCallback);
  virtual int EnableMirrorLeftRight(int iEnable);

  void SetModuleId(uint32_t uiId) { _moduleId = uiId; }
  // False when construction ran short of memory for the helpers.
  bool Ready() const {
    return _contentMetrics != nullptr && _spatialResampler != nullptr && _decimator != nullptr;
  }
  void Reset();
  int EnableTemporalDecimation(int iEnable);
  int SetTargetResolution(unsigned uiWidth, unsigned uiHeight, unsigned uiFrameRate);
  int SetEnable16BitCrop(int8_t cEnable);
  int SetTargetCodecType(VideoCodecType eType);
  int SetMaxFrameRate(unsigned uiFrameRate);
  uint32_t DecimatedFrameRate();
  uint32_t TargetFrameRate();
  uint32_t DecimatedWidth(int iStatus);
  uint32_t DecimatedHeight(int iStatus);
  void SetInputFrameResampleMode(VideoFrameResampling eMode);
  int PreprocessFrame(const VideoFrame *pFrame, VideoFrame **ppOut, int iResizeMode);
  VideoContentMetrics *ContentMetrics() { return _contentMetrics; }
  int EnableContentAnalysis(int iEnable);

  // The first table row whose width is uiWidth and aligned height uiAlignedHeight, or -1.
  static int SearchFromAlignResolution(unsigned uiWidth, unsigned uiAlignedHeight);
  // A row's display size and aligned height ((height + 16) rounded down to 16).
  static void ResolutionRow(int iRow, unsigned *puiWidth, unsigned *puiHeight);
  static unsigned AlignedHeight(unsigned uiHeight) { return (uiHeight + 16) / 16 * 16; }

  // Frames DropFrameNew dropped (the decimator's count).
  uint32_t DroppedFrames() const { return _decimator != nullptr ? _decimator->DroppedFrames() : 0; }

 private:
  int PassSurface(const VideoFrame &stFrame, VideoFrame **ppOut);
  int CopyAligned(const VideoFrame &stFrame);
  int Mirror(VideoFrame **ppOut);

  VideoContentMetrics *_contentMetrics = nullptr;  // owned
  uint32_t _moduleId = 0;
  uint32_t _frameCount = 0;
  uint32_t _frameCount2 = 0;
  uint32_t _maxFrameRate = 0;
  VideoFrame _resampledFrame;
  VPMSimpleSpatialResampler *_spatialResampler = nullptr;  // owned
  VPMVideoDecimator *_decimator = nullptr;                 // owned
  int32_t _enableCA = 0;
  int32_t _targetCodecType = 0;
  SetTargetFramerateCB *_framerateCb = nullptr;  // not owned
  uint32_t _pendingFrameRate = 0;
  int32_t _mirrorLeftRight = 0;
  VideoFrame _mirroredFrame;
  int64_t _rateWindowStartMs = 0;
  uint32_t _inComeRate = 0;
  uint32_t _oldRate = 0;
  uint32_t _newRate = 0;
  uint32_t _targetFrameHeight = 0;
  uint32_t _targetFrameWidth = 0;
  uint32_t _searchedHeight = 0;
  uint32_t _searchedWidth = 0;
  int32_t _searchIndex = -1;
  VideoFrame _alignedFrame;
  uint8_t _enable16BitCrop = 1;
  uint32_t _dropTraceCount = 0;
};

class VideoProcessingModuleImpl : public VideoProcessingModule {
 public:
  explicit VideoProcessingModuleImpl(int32_t iId);
  ~VideoProcessingModuleImpl() override;
  VideoProcessingModuleImpl(const VideoProcessingModuleImpl &) = delete;
  VideoProcessingModuleImpl &operator=(const VideoProcessingModuleImpl &) = delete;

  int32_t Id() const;
  // False when the critical section or the helpers could not be created (Create then fails).
  bool Valid() const { return _mutex != nullptr && _framePreProcessor.Ready(); }

  void Reset() override;
  int EnableTemporalDecimation(int iEnable) override;
  int SetTargetResolution(unsigned uiWidth, unsigned uiHeight, unsigned uiFrameRate) override;
  int SetEnable16BitCrop(int8_t cEnable) override;
  int SetTargetCodecType(VideoCodecType eType) override;
  int SetMaxFrameRate(unsigned uiFrameRate) override;
  uint32_t DecimatedFrameRate() override;
  uint32_t TargetFrameRate() override;
  uint32_t DecimatedWidth(int iStatus) override;
  uint32_t DecimatedHeight(int iStatus) override;
  void SetInputFrameResampleMode(VideoFrameResampling eMode) override;
  int PreprocessFrame(const VideoFrame *pFrame, VideoFrame **ppOut, int iResizeMode) override;
  VideoContentMetrics *ContentMetrics() override;
  int EnableContentAnalysis(int iEnable) override;
  void SetUpResampleCallback(ViEUpResample *pCallback) override;
  int RegisterFramerateCB(SetTargetFramerateCB *pCallback) override;
  int EnableMirrorLeftRight(int iEnable) override;

  // Frames dropped to meet the target frame rate.
  uint32_t DroppedFrames();

 private:
  int32_t _id;
  CriticalSectionWrapper *_mutex;  // owned; guards the preprocessor
  VPMFramePreprocessor _framePreProcessor;
};

}  // namespace channel
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_PROCESSING_H
