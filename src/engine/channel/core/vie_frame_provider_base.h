// Frame fan-out: a provider (a capturer or a channel) hands each picture to every registered
// consumer (ViEFrameCallback), in ascending order of the consumer's address.
//
// Ownership of a delivered picture: with one consumer the caller's own frame is passed; with two
// or more each consumer receives the provider's one reused extra frame, freshly copied from the
// caller's frame just before its call. A pixel-buffer reference travels with each copy as a
// reference of its own; what a consumer leaves in its copy (it did not take the reference) is
// released when its call returns. The caller's frame keeps its own reference in every case.
//
// Threads: DeliverFrame runs on the provider's delivery thread (the capturer's thread) and holds
// _providerCritSect while the consumers run; registration, queries and destruction run on the
// threads of the engine's interfaces. Lock order: _providerCritSect, then _deliveryCritSect; both
// are recursive, so a consumer may call back into its provider on the delivering thread.
// Registration never calls a consumer while holding either section.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_FRAME_PROVIDER_BASE_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_FRAME_PROVIDER_BASE_H

#include <cstdint>

#include "engine/channel/core/video_frame.h"
#include "engine/transport/wrappers/map_wrapper.h"

namespace vxe_engine {

class CriticalSectionWrapper;

// Picture information that IncomingFrameRemind hands down the providers: a leading word, the
// picture width and height as 16-bit words (the second and third half-words) and two further
// words the derived providers fill.
struct VFrameInfo {
  uint16_t usLead = 0;
  uint16_t usWidth = 0;
  uint16_t usHeight = 0;
  uint16_t usPad = 0;
  int32_t iValue1 = 0;
  int32_t iValue2 = 0;
};

class ViEFrameCallback {
 public:
  // One picture from provider iId. The CSRC list is passed through unchanged. piMotion points to
  // a motion-level slot shared by every consumer of one delivery; it starts at -1 and a consumer
  // that computes a level stores it there for the later ones. The result is ignored.
  virtual int DeliverFrame(int iId, channel::VideoFrame &stFrame, int iNumCSRCs,
                           const unsigned *puiCSRCs, int *piMotion) = 0;
  // The provider's capture delay; called once after each successful registration, with 0.
  virtual void DelayChanged(int iId, int iFrameDelay) = 0;
  // The frame rate the consumer's encoder is set to.
  virtual void GetEncRealSetFrameRate(int &iFrameRate) = 0;
  // The size and rate the consumer would like; 0 when the three values are valid, -1 otherwise.
  virtual int GetPreferedFrameSettings(int &iWidth, int &iHeight, int &iFrameRate) = 0;
  // The provider is being destroyed while the consumer is still registered.
  virtual void ProviderDestroyed(int iId) = 0;
  virtual ~ViEFrameCallback() = default;
};

class ViEFrameProviderBase {
 public:
  ViEFrameProviderBase(int iId, int iEngineId);
  virtual ~ViEFrameProviderBase();
  ViEFrameProviderBase(const ViEFrameProviderBase &) = delete;
  ViEFrameProviderBase &operator=(const ViEFrameProviderBase &) = delete;

  int Id() const { return _id; }

  // 0, or -1 for null or an already registered consumer (the first registration and its id
  // stay). A successful registration calls DelayChanged(Id(), 0) and FrameCallbackChanged().
  virtual int RegisterFrameCallback(int iObserverId, ViEFrameCallback *pCallback);
  // 0, or -1 for null or an unknown consumer; success calls FrameCallbackChanged().
  virtual int DeregisterFrameCallback(const ViEFrameCallback *pCallback);
  virtual bool IsFrameCallbackRegistered(const ViEFrameCallback *pCallback);
  // The derived provider reacts to a change of its consumer set (outside the sections).
  virtual int FrameCallbackChanged() = 0;

  int NumberOfRegistersFrameCallbacks();
  // Fan-out of one picture (see the file comment). No consumer: nothing happens.
  void DeliverFrame(channel::VideoFrame &stFrame, int iNumCSRCs, const unsigned *puiCSRCs);
  // The largest frame rate any consumer's encoder is set to (0 without consumers); returns 0.
  int GetEncodeFrameRate(int &iFrameRate);
  // Each of the three is the largest value reported by a consumer whose query gave 0 (0 when
  // none did); returns 0.
  int GetBestFormat(int &iWidth, int &iHeight, int &iFrameRate);
  // Walks the consumers without effect; derived providers adjust stInfo first. Returns 0.
  int IncomingFrameRemind(int &iRemind, VFrameInfo &stInfo);

 protected:
  // The trace id word of this provider.
  int TraceId() const;

  int _id;
  int _engineId;
  MapWrapper _frameCallbacks;  // key: consumer address; payload: the registering caller's id
  CriticalSectionWrapper *_providerCritSect;
  CriticalSectionWrapper *_deliveryCritSect;
  channel::VideoFrame *_extraFrame = nullptr;  // used under _providerCritSect
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_FRAME_PROVIDER_BASE_H
