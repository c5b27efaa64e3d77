#include "engine/channel/core/vie_frame_provider_base.h"

#include <cstdint>
#include <new>
#include <vector>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

int64_t KeyOf(const ViEFrameCallback *pCallback) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(pCallback));
}

ViEFrameCallback *CallbackOf(const MapItem *pItem) {
  return reinterpret_cast<ViEFrameCallback *>(static_cast<intptr_t>(pItem->GetId()));
}

// What a consumer left in its copy is not its to keep: the reference (and an owned surface) goes.
void DropWhatTheConsumerLeft(channel::VideoFrame &stCopy) {
  stCopy.ReleaseSurface(stCopy._surfaceType != channel::VideoFrame::kSurfaceBorrowed);
}

}  // namespace

ViEFrameProviderBase::ViEFrameProviderBase(int iId, int iEngineId)
    : _id(iId),
      _engineId(iEngineId),
      _providerCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _deliveryCritSect(CriticalSectionWrapper::CreateCriticalSection()) {}

ViEFrameProviderBase::~ViEFrameProviderBase() {
  std::vector<ViEFrameCallback *> remaining;
  {
    CriticalSectionScoped provider(_providerCritSect);
    CriticalSectionScoped delivery(_deliveryCritSect);
    if (_frameCallbacks.Size() > 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "FramCallbacks still exist when Provider deleted %d", _frameCallbacks.Size());
    }
    for (MapItem *pItem = _frameCallbacks.First(); pItem != nullptr;
         pItem = _frameCallbacks.Next(pItem)) {
      remaining.push_back(CallbackOf(pItem));
    }
    while (_frameCallbacks.First() != nullptr)
      _frameCallbacks.Erase(_frameCallbacks.First());
  }
  for (ViEFrameCallback *pCallback : remaining)
    pCallback->ProviderDestroyed(_id);
  delete _extraFrame;
  _extraFrame = nullptr;
  delete _deliveryCritSect;
  delete _providerCritSect;
}

int ViEFrameProviderBase::TraceId() const {
  return (_engineId << 16) + (_id == -1 ? 0xFFFF : _id);
}

int ViEFrameProviderBase::RegisterFrameCallback(int iObserverId, ViEFrameCallback *pCallback) {
  if (pCallback == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), " No argument");
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "(0x%p)", static_cast<void *>(pCallback));
  {
    CriticalSectionScoped provider(_providerCritSect);
    CriticalSectionScoped delivery(_deliveryCritSect);
    if (_frameCallbacks.Find(KeyOf(pCallback)) != nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "0x%p already registered",
                static_cast<void *>(pCallback));
      return -1;
    }
    if (_frameCallbacks.Insert(KeyOf(pCallback),
                               reinterpret_cast<void *>(static_cast<intptr_t>(iObserverId))) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "0x%p: no memory",
                static_cast<void *>(pCallback));
      return -1;
    }
  }
  pCallback->DelayChanged(_id, 0);
  FrameCallbackChanged();
  return 0;
}

int ViEFrameProviderBase::DeregisterFrameCallback(const ViEFrameCallback *pCallback) {
  if (pCallback == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), " No argument");
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "(0x%p)",
            static_cast<const void *>(pCallback));
  {
    CriticalSectionScoped provider(_providerCritSect);
    CriticalSectionScoped delivery(_deliveryCritSect);
    if (_frameCallbacks.Erase(KeyOf(pCallback)) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "0x%p not found",
                static_cast<const void *>(pCallback));
      return -1;
    }
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "0x%p deregistered",
            static_cast<const void *>(pCallback));
  FrameCallbackChanged();
  return 0;
}

// The map is read under the delivery section (not lock-free): registration may change it from
// another thread at the same time.
bool ViEFrameProviderBase::IsFrameCallbackRegistered(const ViEFrameCallback *pCallback) {
  if (pCallback == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "No argument");
    return false;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "(0x%p)",
            static_cast<const void *>(pCallback));
  bool bFound = false;
  {
    CriticalSectionScoped delivery(_deliveryCritSect);
    bFound = _frameCallbacks.Find(KeyOf(pCallback)) != nullptr;
  }
  if (bFound) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "0x%p is registered",
              static_cast<const void *>(pCallback));
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), " 0x%p not registered",
              static_cast<const void *>(pCallback));
  }
  return bFound;
}

int ViEFrameProviderBase::NumberOfRegistersFrameCallbacks() {
  CriticalSectionScoped provider(_providerCritSect);
  return static_cast<int>(_frameCallbacks.Size());
}

void ViEFrameProviderBase::DeliverFrame(channel::VideoFrame &stFrame, int iNumCSRCs,
                                        const unsigned *puiCSRCs) {
  CriticalSectionScoped provider(_providerCritSect);
  int iMotion = -1;
  const unsigned int uiCount = _frameCallbacks.Size();
  if (uiCount == 0) return;
  if (uiCount == 1) {
    CallbackOf(_frameCallbacks.First())->DeliverFrame(_id, stFrame, iNumCSRCs, puiCSRCs, &iMotion);
    return;
  }
  // A consumer may deregister itself or another one during its call (the section is recursive),
  // so the walk goes by key: after each call, on to the smallest key above the last one.
  int64_t llLast = INT64_MIN;
  bool bFirst = true;
  for (;;) {
    MapItem *pItem = _frameCallbacks.First();
    while (pItem != nullptr && !bFirst && pItem->GetId() <= llLast) {
      pItem = _frameCallbacks.Next(pItem);
    }
    if (pItem == nullptr) break;
    bFirst = false;
    llLast = pItem->GetId();
    ViEFrameCallback *pCallback = CallbackOf(pItem);
    if (_extraFrame == nullptr) {
      _extraFrame = new (std::nothrow) channel::VideoFrame();
      if (_extraFrame == nullptr) {
        VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "no memory for the extra frame");
        return;
      }
    }
    if (_extraFrame->CopyFrame(stFrame) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "CopyFrame err");
    }
    pCallback->DeliverFrame(_id, *_extraFrame, iNumCSRCs, puiCSRCs, &iMotion);
    DropWhatTheConsumerLeft(*_extraFrame);
  }
}

int ViEFrameProviderBase::GetEncodeFrameRate(int &iFrameRate) {
  iFrameRate = 0;
  CriticalSectionScoped delivery(_deliveryCritSect);
  for (MapItem *pItem = _frameCallbacks.First(); pItem != nullptr;
       pItem = _frameCallbacks.Next(pItem)) {
    int iRate = 0;
    CallbackOf(pItem)->GetEncRealSetFrameRate(iRate);
    if (iRate > iFrameRate) iFrameRate = iRate;
  }
  return 0;
}

int ViEFrameProviderBase::GetBestFormat(int &iWidth, int &iHeight, int &iFrameRate) {
  int iBestWidth = 0;
  int iBestHeight = 0;
  int iBestRate = 0;
  {
    CriticalSectionScoped delivery(_deliveryCritSect);
    for (MapItem *pItem = _frameCallbacks.First(); pItem != nullptr;
         pItem = _frameCallbacks.Next(pItem)) {
      int iW = 0;
      int iH = 0;
      int iR = 0;
      if (CallbackOf(pItem)->GetPreferedFrameSettings(iW, iH, iR) != 0) continue;
      if (iW > iBestWidth) iBestWidth = iW;
      if (iH > iBestHeight) iBestHeight = iH;
      if (iR > iBestRate) iBestRate = iR;
    }
  }
  iWidth = iBestWidth;
  iHeight = iBestHeight;
  iFrameRate = iBestRate;
  return 0;
}

int ViEFrameProviderBase::IncomingFrameRemind(int &, VFrameInfo &) {
  return 0;
}

}  // namespace vxe_engine
