// Records and small interfaces of the engine's capture path, shared by the capture module, the
// capturer, the input manager and the capture sub-interface: capability records, capture ids,
// rotation codes, capture statistics, and the interfaces an application or a capture source
// implements (observers, effect filter, size-change notice, pull source, device change, device
// information).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_DEFINES_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_DEFINES_H

#include <cstdint>

#include "engine/channel/core/video_frame.h"
#include "engine/channel/vxe_v_api.h"

#include "engine/channel/core/vie_effect_filter.h"
#include "engine/coding/video_codec_types.h"

namespace vxe_engine {

// Capture ids: the input manager hands out 4097 + slot for its 16 slots; ids up to 4351 count
// as capture ids when a provider is classified; file ids are 8192 to 8194.
constexpr int kViECaptureIdBase = 4097;
constexpr int kViECaptureIdMax = 4351;
constexpr int kViEMaxCaptureDevices = 16;
constexpr int kViEFileIdBase = 8192;
constexpr int kViEMaxFilePlayers = 3;

// Codec type of raw (not encoded) pictures.
constexpr uint32_t kCaptureCodecRaw = kVideoCodecUnknown;  // 23

// Rotation codes of the capture path: 0, 5, 10 and 15 for 0, 90, 180 and 270 degrees.
constexpr uint32_t kRotationCode0 = 0;
constexpr uint32_t kRotationCode90 = 5;
constexpr uint32_t kRotationCode180 = 10;
constexpr uint32_t kRotationCode270 = 15;

// Rotation in degrees as the capture sub-interface takes it.
enum RotateCapturedFrame : int {
  RotateCapturedFrame_0 = 0,
  RotateCapturedFrame_90 = 90,
  RotateCapturedFrame_180 = 180,
  RotateCapturedFrame_270 = 270,
};

// A capture request or a pushed picture's description, as the capturer reads it: eight words,
// copied whole by assignment.
struct CaptureCapability {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxFPS = 0;
  uint32_t dataLength = 0;        // byte length of a pushed picture
  uint32_t rawType = kVideoI420;  // RawVideoType
  uint32_t codecType = kCaptureCodecRaw;
  uint32_t uiWord0 = 0;  // passed through to the capture module
  uint32_t uiWord1 = 0;
};
static_assert(sizeof(CaptureCapability) == 32, "eight 32-bit words");

// A capture module's picture description. The defaults are the engine's: raw type 99, codec type
// 23 (raw), surface type 5, no rotation, fast-motion state 1. surface is the platform picture
// object a picture of a surface type other than 0 carries (the module takes one reference when
// it keeps it and releases the caller's on refusal, see VideoCaptureImpl::IncomingFrame).
struct VideoCaptureCapability {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxFPS = 0;
  uint32_t rawType = kVideoUnknown;
  uint32_t codecType = kCaptureCodecRaw;
  uint32_t surfType = 5;
  int64_t captureTimeUs = 0;
  uint32_t eRotation = 0;
  uint32_t fastMotionState = 1;
  VideoSurface *surface = nullptr;
};

// The capture module's state as a capturer copies it out (the engine's own module fills
// nothing).
struct CaptureState {
  uint32_t uiWidth = 0;
  uint32_t uiHeight = 0;
  uint32_t uiCapFrameRate = 0;
  uint32_t uiRawType = 0;  // RawVideoType
  uint32_t uiValue = 0;    // a further value of the module's
  uint32_t uiOutFrameRate = 0;
  uint8_t ucFlag = 0;
};

// Capture processing switches. The capturer keeps the first (denoise) as its processing flag:
// 0 asks for an image-processing module.
struct CaptureProcessParams {
  uint32_t uiDenoise = 0;
  uint32_t uiMultiFrameDenoise = 0;
  uint32_t uiContrastEnhancement = 0;
};

// Cursor settings of screen capture modules, passed through unchanged: the cursor travels on
// its own (isIndependent) at mouseCapRate, reported through the callback.
struct CaptureCursorParams {
  uint32_t uiIsIndependent = 0;
  uint32_t uiMouseCapRate = 0;
  VXE_V_MOUSE_CALLBACK pfnCallback = nullptr;
};

// Capture statistics of one capture module: pictures received and gaps above the threshold.
struct VXE_V_CAP_VIE_CHR_STATISTICS {
  uint64_t ullFrameCount = 0;
  uint64_t ullLongIntervalCount = 0;
};

// No-picture alarm values.
enum CaptureAlarm : int { AlarmRaised = 0, AlarmCleared = 1 };

// The application's capture observer.
class ViECaptureObserver {
 public:
  // Not raised by this engine.
  virtual void BrightnessAlarm(int iCaptureId, int iAlarm) = 0;
  virtual void CapturedFrameRate(int iCaptureId, uint8_t ucFrameRate) = 0;
  virtual void NoPictureAlarm(int iCaptureId, bool bAlarm) = 0;
  virtual ~ViECaptureObserver() = default;
};

// Told that the size of the delivered pictures changed.
class CapFirFrame {
 public:
  virtual void NotifyCapFirFrame() = 0;
  virtual ~CapFirFrame() = default;
};

// A pull source the application implements: fills up to uiSize bytes of pucBuffer with one
// picture and describes it in stCapability; 0 when a picture was delivered.
class VieVideoCaptureExternal {
 public:
  virtual int GetFrame(uint8_t *pucBuffer, uint32_t uiSize,
                       VideoCaptureCapability &stCapability) = 0;
  virtual ~VieVideoCaptureExternal() = default;
};

// One added or removed capture device.
struct VideoCaptureDeviceChangeRecord {
  char szName[256] = {};
  char szUniqueId[1024] = {};
};

class VideoCaptureDeviceChange {
 public:
  virtual ~VideoCaptureDeviceChange() = default;
  virtual void OnDeviceChange(const VideoCaptureDeviceChangeRecord &stChange) = 0;
};

// The platform's capture-device information (never supplied in this system).
class VideoCaptureDeviceInfo {
 public:
  virtual ~VideoCaptureDeviceInfo() = default;
  virtual int32_t Refresh() = 0;
  virtual uint32_t NumberOfDevices() = 0;
  // Name and unique id of device number uiNumber, each terminated within its length; 0 or -1.
  virtual int32_t GetDeviceName(uint32_t uiNumber, char *pszName, uint32_t uiNameLength,
                                char *pszUniqueId, uint32_t uiUniqueIdLength) = 0;
  virtual int32_t NumberOfCapabilities(const char *pszUniqueId) = 0;
  virtual int32_t GetCapability(const char *pszUniqueId, uint32_t uiNumber,
                                VideoCaptureCapability &stCapability) = 0;
  // The capability that best matches the request; its index, or -1.
  virtual int32_t GetBestMatchedCapability(const char *pszUniqueId,
                                           const VideoCaptureCapability &stRequested,
                                           VideoCaptureCapability &stResulting) = 0;
  // The device's rotation code (0, 5, 10, 15); 0 or -1.
  virtual int32_t GetOrientation(const char *pszUniqueId, uint32_t &uiCode) = 0;
  virtual int32_t DisplayCaptureSettingsDialogBox(const char *pszUniqueId, const char *pszTitle,
                                                  void *pParent, uint32_t uiX, uint32_t uiY) = 0;
};

// The external-frame side of a capturer: pictures handed in by an external capture module.
class ViEExternalCapture {
 public:
  virtual ~ViEExternalCapture() = default;
  virtual int IncomingFrame(uint8_t *pucFrame, uint32_t uiLength, uint16_t usWidth,
                            uint16_t usHeight, uint32_t uiRawType, uint64_t ullCaptureTime) = 0;
  virtual void capGetEncodeFrameRate(int &iRate) = 0;
  virtual int capDropFrame(int iFlag) = 0;
};

// Gives up what a capture-path frame carries besides pixels: an owned surface and a pixel-buffer
// reference are released, a borrowed surface (type 4) is only forgotten. The frame's own buffer
// stays (the capture module keeps its buffer while it carries a borrowed surface), and the frame
// is a pixel frame afterwards, even when it named a surface type without a surface.
inline void DropFrameSurface(channel::VideoFrame &stFrame) {
  if (stFrame._surfaceType == channel::VideoFrame::kSurfaceBorrowed) stFrame._surface = nullptr;
  stFrame.ReleaseSurface(true);
  stFrame._surfaceType = channel::VideoFrame::kSurfaceNone;
}

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_DEFINES_H
