// The spatial resampler: brings each captured I420 frame to the size the channel encodes. A frame
// that already fits is copied; the target follows the input's orientation; with resampling mode
// 0 (no scaler) the frame is cropped and halved, or enlarged by an exact factor; otherwise the
// image resizer (RESIZE_) scales it, with an instance kept in the resampler's work memory while
// the sizes and modes stay the same. The H.263 codec forces a CIF-family size.
//
// Resize mode (third argument of ResampleFrame, 0..5): modes 4 and 5 keep the target as
// configured, 0 to 3 turn it to the input's orientation; the resizer's fit is mode - 3 for 4 and
// 5, the mode itself otherwise (1 borders, 2 crop, 0 and 3 stretch); mode 2 takes the crop path
// when the input already has the target width or height.
//
// Output frames: every picture written gets raw type I420 (a pixel-buffer reference the output
// still held is released first). The input is never written: chroma planes the resizer cannot
// read in place (not on 8-byte boundaries) are copied to the resampler's own aligned memory.
//
// Threads: no lock; the preprocessor calls every operation under its module lock.
#ifndef LUMORA_ENGINE_CHANNEL_PROCESSING_SPATIAL_RESAMPLER_H
#define LUMORA_ENGINE_CHANNEL_PROCESSING_SPATIAL_RESAMPLER_H

#include <cstdint>

#include "codec/resize/resize_api.h"
#include "engine/channel/core/video_frame.h"
#include "engine/coding/video_codec_types.h"

namespace vxe_engine {

// Told once when the first frame smaller than the target arrives (the engine's notifier).
class ViEUpResample {
 public:
  virtual int UpResample() = 0;
  virtual ~ViEUpResample() = default;
};

namespace channel {

// Resampling modes.
enum VideoFrameResampling : int32_t {
  kNoRescaling = 0,  // no scaler: crop and halve, or exact enlargement
  kFastRescaling = 1,
  kBiLinear = 2,
  kBox = 3,
  kPassThrough = 6,  // frames copied unchanged, target sizes ignored
};

// Statistics selectors of TargetWidth/TargetHeight (the engine's VieStatusType values).
constexpr int kResamplerStatusCurrent = 0;
constexpr int kResamplerStatusAverage = 1;
constexpr int kResamplerStatusMin = 2;
constexpr int kResamplerStatusMax = 3;

class interpolator;

class VPMSpatialResampler {
 public:
  virtual ~VPMSpatialResampler() = default;
  virtual int SetTargetFrameSize(uint32_t uiWidth, uint32_t uiHeight) = 0;
  virtual void SetInputFrameResampleMode(VideoFrameResampling eMode) = 0;
  virtual void SetUpResampleCallback(ViEUpResample *pCallback) = 0;
  virtual int SetTargetCodecType(VideoCodecType eType) = 0;
  virtual void Reset() = 0;
  virtual int ResampleFrame(const VideoFrame &stIn, VideoFrame &stOut, int iResizeMode) = 0;
  virtual int ResampleFrameGray(const VideoFrame &stIn, VideoFrame &stOut, int iResizeMode) = 0;
  virtual uint32_t TargetWidth(int iStatus) = 0;
  virtual uint32_t TargetHeight(int iStatus) = 0;
  virtual uint32_t OutputHeight() = 0;
  virtual uint32_t OutputWidth() = 0;
  virtual void SetOutputHeight(uint32_t uiHeight) = 0;
  virtual void SetOutputWidth(uint32_t uiWidth) = 0;
  virtual int Release() = 0;
};

class VPMSimpleSpatialResampler : public VPMSpatialResampler {
 public:
  VPMSimpleSpatialResampler();
  ~VPMSimpleSpatialResampler() override;
  VPMSimpleSpatialResampler(const VPMSimpleSpatialResampler &) = delete;
  VPMSimpleSpatialResampler &operator=(const VPMSimpleSpatialResampler &) = delete;

  // 0; -3 for a zero side (mode 6: 0 and nothing changes).
  int SetTargetFrameSize(uint32_t uiWidth, uint32_t uiHeight) override;
  // Folds a size into the largest and smallest seen.
  void SetMaxMinResolution(uint32_t uiWidth, uint32_t uiHeight);
  void SetInputFrameResampleMode(VideoFrameResampling eMode) override { m_eResamplingMode = eMode; }
  // Not owned; must outlive the resampler or be replaced.
  void SetUpResampleCallback(ViEUpResample *pCallback) override { m_pUpResample = pCallback; }
  int SetTargetCodecType(VideoCodecType eType) override;
  // Resampling mode 2, target 0 x 0; the scaler instance and its key stay.
  void Reset() override;
  // 0 done; -1 copy or plane-move failure, impossible enlargement; -3 bad size (zero target,
  // an input that is no I420 picture of its size, H.263 input below 128 x 96) or scaler failure.
  int ResampleFrame(const VideoFrame &stIn, VideoFrame &stOut, int iResizeMode) override;
  // The same with the scaler on the luma plane only (the chroma planes of the output are not
  // written).
  int ResampleFrameGray(const VideoFrame &stIn, VideoFrame &stOut, int iResizeMode) override;
  // 0 or 1 the target, 2 the smallest, 3 the largest, any other 0.
  uint32_t TargetWidth(int iStatus) override;
  uint32_t TargetHeight(int iStatus) override;
  uint32_t OutputHeight() override { return m_uiOutputHeight; }
  uint32_t OutputWidth() override { return m_uiOutputWidth; }
  void SetOutputHeight(uint32_t uiHeight) override { m_uiOutputHeight = uiHeight; }
  void SetOutputWidth(uint32_t uiWidth) override { m_uiOutputWidth = uiWidth; }
  // Deletes the interpolator when one is held; 0.
  int Release() override;

  // The resizer's log function: levels 0..3 become trace lines (the text verbatim).
  static void ResizeTrace(int iLevel, const char *pszText);

  // Scaler instances built so far (diagnostics and tests).
  uint32_t ScalerCreations() const { return m_uiScalerCreations; }

 private:
  int Resample(const VideoFrame &stIn, VideoFrame &stOut, int iResizeMode, bool bGray);
  int ScalerPath(const VideoFrame &stIn, VideoFrame &stOut, int iResizeMode, bool bGray);
  int CropPath(const VideoFrame &stIn, VideoFrame &stOut);
  int PrepareScaler(uint32_t uiInW, uint32_t uiInH, int iResizeMode);
  bool ExactMultiplier(uint32_t uiWidth, uint32_t uiHeight) const;
  void CropSize(uint32_t uiWidth, uint32_t uiHeight, uint32_t *puiW, uint32_t *puiH) const;
  void SubsampleMultipleOf2(VideoFrame &stFrame);
  int UpsampleFrame(const VideoFrame &stIn, VideoFrame &stOut);
  void FoldMaxMin(uint32_t uiWidth, uint32_t uiHeight);

  int32_t m_eResamplingMode = kBiLinear;
  uint32_t m_uiTargetWidth = 0;
  uint32_t m_uiTargetHeight = 0;
  uint32_t m_uiConfiguredWidth = 0;
  uint32_t m_uiConfiguredHeight = 0;
  // The size the frame being resampled is brought to: the target, lowered for this frame only
  // to the H.263 size that fits its input.
  uint32_t m_uiFrameWidth = 0;
  uint32_t m_uiFrameHeight = 0;
  uint32_t m_uiMaxWidth = 0;
  uint32_t m_uiMaxHeight = 0;
  uint32_t m_uiMinWidth = 0;  // 0: none yet
  uint32_t m_uiMinHeight = 0;
  interpolator *m_pInterpolator = nullptr;  // owned; nothing here creates one
  RESIZE_HANDLE m_hResize = nullptr;        // lives inside m_stWork
  VideoFrame m_stWork;                      // the resizer's memory (16-byte aligned)
  VideoFrame m_stChroma;                    // aligned copies of input chroma planes
  uint32_t m_uiLastInWidth = 0;
  uint32_t m_uiLastInHeight = 0;
  uint32_t m_uiKeyWidth = 0;  // the size the scaler instance produces
  uint32_t m_uiKeyHeight = 0;
  uint32_t m_uiOutputWidth = 0;
  uint32_t m_uiOutputHeight = 0;
  int32_t m_iLastResizeMode = 1;
  int32_t m_iLastResamplingMode = -1;
  ViEUpResample *m_pUpResample = nullptr;
  bool m_bUpResampleCalled = false;
  int32_t m_eCodecType = kVideoCodecH264Soft;
  bool m_bH263 = false;
  int32_t m_iId = 0;
  int8_t m_cCpuNum = 1;
  uint32_t m_uiScalerCreations = 0;
};

}  // namespace channel
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_PROCESSING_SPATIAL_RESAMPLER_H
