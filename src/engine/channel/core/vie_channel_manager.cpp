#include "engine/channel/core/vie_channel_manager.h"

#include <new>

#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

#include "engine/channel/core/vie_encoder.h"

namespace vxe_engine {

namespace {

// The encoder's sending module, as the channel attaches it.
RtpRtcp *SendModuleOf(ViEEncoder *pEncoder) {
  return pEncoder != nullptr ? pEncoder->SendRtpRtcpModule() : nullptr;
}

}  // namespace

ViEChannelManager::ViEChannelManager(int iEngineId, int iNumberOfCores)
    : _ptrChannelIdCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _engineId(iEngineId),
      _numberOfCores(iNumberOfCores),
      _freeChannelIds(new (std::nothrow) int[kMaxChannels]) {
  if (_freeChannelIds != nullptr) {
    for (int i = 0; i < _freeChannelIdsSize; ++i)
      _freeChannelIds[i] = 1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
            "ViEChannelManager::ViEChannelManager(engineId: %d) - Constructor", _engineId);
}

ViEChannelManager::~ViEChannelManager() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "ViEChannelManager Destructor, engineId: %d",
            _engineId);
  for (;;) {
    int iChannelId = -1;
    {
      CriticalSectionScoped lock(_ptrChannelIdCritsect);
      if (_channelMap.Size() == 0) break;
      MapItem *pItem = _channelMap.First();
      if (pItem == nullptr) {
        VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "item == NULL");
        break;
      }
      iChannelId = static_cast<int>(pItem->GetId());
    }
    // A deletion that reports a fault (an encoder missing) has still taken the channel out of
    // the table and freed it: the loop goes on with the rest.
    (void)DeleteChannel(iChannelId);
  }
  delete _ptrChannelIdCritsect;
  _ptrChannelIdCritsect = nullptr;
  delete[] _freeChannelIds;
  _freeChannelIds = nullptr;
}

int ViEChannelManager::TraceId(int iChannelId) const {
  return ViEId(_engineId, iChannelId);
}

void ViEChannelManager::SetModuleProcessThread(ProcessThread *pThread) {
  _moduleProcessThread = pThread;
}

int ViEChannelManager::ChannelCountLocked() const {
  return static_cast<int>(_channelMap.Size());
}

bool ViEChannelManager::GetFreeChannelId(long long &rllId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "%s", "");
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  if (_freeChannelIds != nullptr) {
    for (int i = 0; i < _freeChannelIdsSize; ++i) {
      if (_freeChannelIds[i] == 1) {
        _freeChannelIds[i] = 0;
        rllId = i;
        return true;
      }
    }
  }
  rllId = -1;
  VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "No free channel");
  return false;
}

void ViEChannelManager::ReturnChannelId(int iChannelId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "channel");
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  if (_freeChannelIds == nullptr || iChannelId < 0 || iChannelId >= _freeChannelIdsSize) return;
  _freeChannelIds[iChannelId] = 1;
}

int ViEChannelManager::CreateChannel(int &riChannelId, _VXE_V_CHANNEL_DATATYPE_INSIDE eDataType) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "%s", "");
  if (_moduleProcessThread == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "no module process thread");
    return -1;
  }
  ViEChannel *pChannel = nullptr;
  int iChannelId = -1;
  {
    CriticalSectionScoped lock(_ptrChannelIdCritsect);
    long long llId = -1;
    if (!GetFreeChannelId(llId)) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Max number of channels reached: %d",
                ChannelCountLocked());
      return -1;
    }
    iChannelId = static_cast<int>(llId);
    riChannelId = iChannelId;
    pChannel = new (std::nothrow)
        ViEChannel(iChannelId, _engineId, _numberOfCores, *_moduleProcessThread, 0, eDataType);
  }
  if (pChannel == nullptr || pChannel->Init() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId), "could not init channel %d",
              iChannelId);
    ReturnChannelId(iChannelId);
    delete pChannel;
    return -1;
  }
  ViEEncoder *pEncoder = nullptr;
  (void)pEncoder;
  if (eDataType != kViEChannelDataTypeOnlyRtcp) {
    pEncoder =
        new (std::nothrow) ViEEncoder(_engineId, iChannelId, _numberOfCores, *_moduleProcessThread);
    if (pEncoder == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId), "could not init channel %d",
                iChannelId);
      ReturnChannelId(iChannelId);
      delete pChannel;
      return -1;
    }
  }
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  if (_channelMap.Insert(iChannelId, pChannel) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId), "could not init channel %d",
              iChannelId);
    ReturnChannelId(iChannelId);
    delete pChannel;
    delete pEncoder;
    return -1;
  }
  if (pEncoder != nullptr) {
    RtpRtcp *pSendModule = SendModuleOf(pEncoder);
    if (_vieEncoderMap.Insert(iChannelId, pEncoder) != 0 || pSendModule == nullptr ||
        pChannel->RegisterSendRtpRtcpModule(*pSendModule) != 0) {
      _channelMap.Erase(iChannelId);
      _vieEncoderMap.Erase(iChannelId);
      ReturnChannelId(iChannelId);
      delete pChannel;
      delete pEncoder;
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId),
                "Could not register rtp module %d", iChannelId);
      return -1;
    }
    pEncoder->SetTargetBitrateCb(static_cast<SendTargetBitrate *>(pChannel));
    pChannel->SetKeyFrameReqCallback(static_cast<RtpVideoFeedback *>(pEncoder));
  }
  VXE_TRACE(kTraceKindApi, kTraceDebug, TraceId(iChannelId), "go out channel id:%d", iChannelId);
  return 0;
}

int ViEChannelManager::CreateChannel(int &riChannelId, int iOriginalChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "originalChannel: %d", iOriginalChannel);
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  ViEEncoder *pEncoder = ViEEncoderPtr(iOriginalChannel);
  if (pEncoder == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Original channel( %d ) doesn't exist",
              iOriginalChannel);
    return -1;
  }
  if (_moduleProcessThread == nullptr) return -1;
  long long llId = -1;
  if (!GetFreeChannelId(llId)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Max number of channels reached: %d",
              ChannelCountLocked());
    return -1;
  }
  const int iChannelId = static_cast<int>(llId);
  riChannelId = iChannelId;
  ViEChannel *pChannel = new (std::nothrow)
      ViEChannel(iChannelId, _engineId, _numberOfCores, *_moduleProcessThread, 0, 0);
  if (pChannel == nullptr || pChannel->Init() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId), "could not init channel: %d",
              iChannelId);
    ReturnChannelId(iChannelId);
    delete pChannel;
    return -1;
  }
  if (_vieEncoderMap.Insert(iChannelId, pEncoder) != 0) {
    ReturnChannelId(iChannelId);
    delete pChannel;
    return -1;
  }
  VideoCodec stCodec{};
  if (pEncoder->GetEncoder(stCodec) == 0) pChannel->SetSendCodec(stCodec, 1, 0, 0);
  RtpRtcp *pSendModule = SendModuleOf(pEncoder);
  if (_channelMap.Insert(iChannelId, pChannel) != 0 || pSendModule == nullptr ||
      pChannel->RegisterSendRtpRtcpModule(*pSendModule) != 0) {
    _channelMap.Erase(iChannelId);
    _vieEncoderMap.Erase(iChannelId);
    ReturnChannelId(iChannelId);
    delete pChannel;
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId),
              "Could not register rtp module %d", iChannelId);
    return -1;
  }
  return 0;
}

int ViEChannelManager::DeleteChannel(int iChannelId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(iChannelId), "%s", "");
  ViEChannel *pChannel = nullptr;
  ViEEncoder *pEncoderToDelete = nullptr;
  int iResult = 0;
  {
    ViEManagerWriteScoped writeLock(*this);
    CriticalSectionScoped lock(_ptrChannelIdCritsect);
    MapItem *pItem = _channelMap.Find(iChannelId);
    if (pItem == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId), "Channel doesn't exist");
      return -1;
    }
    pChannel = static_cast<ViEChannel *>(pItem->GetItem());
    const bool bOnlyRtcp = pChannel->ChannelDataType() == kViEChannelDataTypeOnlyRtcp;
    _channelMap.Erase(pItem);
    pChannel->DeregisterSendRtpRtcpModule();
    ReturnChannelId(iChannelId);
    MapItem *pEncoderItem = _vieEncoderMap.Find(iChannelId);
    if (pEncoderItem == nullptr && !bOnlyRtcp) {
      // The channel is out of the table and its id free again: it is deleted all the same
      // rather than left behind, and the caller still hears of the missing encoder.
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(iChannelId),
                "ViEEncoder not found for channel %d", iChannelId);
      iResult = -1;
    }
    if (pEncoderItem != nullptr) {
      auto *pEncoder = static_cast<ViEEncoder *>(pEncoderItem->GetItem());
      pEncoder->SetTargetBitrateCb(nullptr);
      if (ChannelUsingViEEncoder(iChannelId)) {
        VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(iChannelId),
                  "ViEEncoder removed from map for channel %d, not deleted", iChannelId);
      } else {
        VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(iChannelId),
                  "ViEEncoder deleted for channel %d", iChannelId);
        pEncoderToDelete = pEncoder;
      }
      _vieEncoderMap.Erase(pEncoderItem);
    }
    pChannel->SetKeyFrameReqCallback(nullptr);
  }
  if (pEncoderToDelete != nullptr) {
    pEncoderToDelete->StopEncoding();
    delete pEncoderToDelete;
  }
  delete pChannel;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(iChannelId), "Channel %d deleted", iChannelId);
  return iResult;
}

bool ViEChannelManager::ChannelUsingViEEncoder(int iChannelId) const {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(iChannelId), "channelId: %d", iChannelId);
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  MapItem *pOwn = _vieEncoderMap.Find(iChannelId);
  if (pOwn == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId),
              "No ViEEncoder for this channel");
    return false;
  }
  for (MapItem *pItem = _vieEncoderMap.First(); pItem != nullptr;
       pItem = _vieEncoderMap.Next(pItem)) {
    if (pItem->GetId() != iChannelId && pItem->GetItem() == pOwn->GetItem()) return true;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(iChannelId),
            "no channel using VIEEncoder channelId:%d", iChannelId);
  return false;
}

ViEChannel *ViEChannelManager::ViEChannelPtr(int iChannelId) const {
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  MapItem *pItem = _channelMap.Find(iChannelId);
  if (pItem == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId), "Channel doesn't exist: %d",
              iChannelId);
    return nullptr;
  }
  return static_cast<ViEChannel *>(pItem->GetItem());
}

ViEEncoder *ViEChannelManager::ViEEncoderPtr(int iChannelId) const {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(iChannelId), "videoChannelId: %d", iChannelId);
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  MapItem *pItem = _vieEncoderMap.Find(iChannelId);
  if (pItem == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(iChannelId),
              "No ViEEncoder for this channel");
    return nullptr;
  }
  return static_cast<ViEEncoder *>(pItem->GetItem());
}

void ViEChannelManager::GetViEChannels(MapWrapper &rDestination) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "channel");
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  if (_channelMap.Size() == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "No channels");
    return;
  }
  for (MapItem *pItem = _channelMap.First(); pItem != nullptr; pItem = _channelMap.Next(pItem)) {
    rDestination.Insert(pItem->GetId(), pItem->GetItem());
  }
}

void ViEChannelManager::GetChannelNum(int *piEncoders, int *piOthers) {
  if (piEncoders == nullptr || piOthers == nullptr) return;
  ViEManagerWriteScoped writeLock(*this);
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  const int iEncoders = static_cast<int>(_vieEncoderMap.Size());
  const int iOthers = static_cast<int>(_channelMap.Size()) - iEncoders;
  *piEncoders = iEncoders;
  *piOthers = iOthers > 0 ? iOthers : 0;
}

int ViEChannelManager::SetZudoruMode(int iChannelId, int iFlag, int iMode) {
  CriticalSectionScoped lock(_ptrChannelIdCritsect);
  ViEChannel *pChannel = ViEChannelPtr(iChannelId);
  if (pChannel == nullptr) return -1;
  if (pChannel->isRTPRTCPNULL() == 0) return 0;
  pChannel->SetZudoruMode(iMode);
  if (iFlag == 0) {
    ViEEncoder *pEncoder = ViEEncoderPtr(iChannelId);
    RtpRtcp *pSendModule = SendModuleOf(pEncoder);
    if (pSendModule != nullptr) return pChannel->RegisterSendRtpRtcpModule(*pSendModule);
  }
  return 0;
}

ViEChannel *ViEChannelManagerScoped::Channel(int iChannelId) const {
  return Manager().ViEChannelPtr(iChannelId);
}

ViEEncoder *ViEChannelManagerScoped::Encoder(int iChannelId) const {
  return Manager().ViEEncoderPtr(iChannelId);
}

bool ViEChannelManagerScoped::ChannelUsingViEEncoder(int iChannelId) const {
  return Manager().ChannelUsingViEEncoder(iChannelId);
}

}  // namespace vxe_engine
