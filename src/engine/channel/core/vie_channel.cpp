// The channel's construction, modules and lifecycle: send state, transport registration, module
// links, the render-delivery thread, the pull-mode receive step and the encoder link. The send
// settings are in vie_channel_settings.cpp, statistics and feedback in vie_channel_feedback.cpp,
// SRTP, dumps and hooks in vie_channel_security.cpp.
#include "engine/channel/core/vie_channel.h"

#include <unistd.h>

#include <new>
#include <vector>

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_packet_util.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/trace.h"

#include "engine/channel/core/vie_encoder.h"

namespace vxe_engine {

namespace {

constexpr unsigned long kRenderWaitMs = 1000;
constexpr int kFinishReceivePolls = 11;
constexpr int kFinishReceivePollUs = 10000;

int ModuleIdFor(int iEngineId, int iChannelId) {
  return static_cast<int>((static_cast<unsigned>(iEngineId) << 16) +
                          (iChannelId == -1 ? 0xFFFFu : static_cast<unsigned>(iChannelId)));
}

}  // namespace

// What the "DeliverToRender" thread touches. The channel pointer is cleared under the lock at
// destruction, so a thread still running after that never reaches the channel; a thread whose
// stop gave up waiting keeps the block (and its event and lock) for the rest of the process.
struct ViEChannel::RenderState {
  RenderState()
      : lock(CriticalSectionWrapper::CreateCriticalSection()), event(EventWrapper::Create()) {
    frame._surfaceType = 0;
    frame._rawType = 99;
    frame._fastMotionState = 1;
  }
  ~RenderState() {
    delete thread;
    delete event;
    delete lock;
  }
  RenderState(const RenderState &) = delete;
  RenderState &operator=(const RenderState &) = delete;

  static int Run(void *pObject) {
    auto *pState = static_cast<RenderState *>(pObject);
    if (pState->event == nullptr || pState->event->Wait(kRenderWaitMs) != 1) return 1;
    CriticalSectionScoped scoped(pState->lock);
    if (pState->channel != nullptr) {
      pState->channel->ViEFrameProviderBase::DeliverFrame(pState->frame, 0, nullptr);
    }
    return 1;
  }

  CriticalSectionWrapper *lock;
  EventWrapper *event;
  ThreadWrapper *thread = nullptr;
  bool started = false;
  ViEChannel *channel = nullptr;  // under lock
  channel::VideoFrame frame;      // under lock
};

namespace {

// Render states of threads whose stop gave up waiting; kept for the life of the process.
template <class T>
void KeepForLateRenderThread(const std::shared_ptr<T> &pState) {
  static CriticalSectionLinux s_lock;
  static auto *s_pKept = new std::vector<std::shared_ptr<T>>();
  CriticalSectionScoped lock(&s_lock);
  s_pKept->push_back(pState);
}

}  // namespace

ViEChannel::ViEChannel(int iChannelId, int iEngineId, unsigned int uiNumberOfCores,
                       ProcessThread &rModuleProcessThread, int iChannelType, int iChannelDataType)
    : ViEFrameProviderBase(iChannelId, iEngineId),
      _channelDataType(iChannelDataType),
      _channelId(iChannelId),
      _engineId(iEngineId),
      _numberOfCores(uiNumberOfCores),
      _channelType(iChannelType),
      _moduleId(ModuleIdFor(iEngineId, iChannelId)),
      _traceId(ViEId(iEngineId, iChannelId)),
      _moduleProcessThread(rModuleProcessThread),
      _callbackCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _dataCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _createdUs(ViEWallClockUs()),
      _encoderCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _render(std::make_shared<RenderState>()) {
  _render->channel = this;
  _render->thread = ThreadWrapper::CreateThread(RenderState::Run, _render.get(), kNormalPriority,
                                                "DeliverToRender");
  _vcm = VideoCodingModule::Create(_moduleId, _channelType);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(),
            "ViEChannel::ViEChannel(channelId: %d, engineId: %d) - Constructor", _channelId,
            _engineId);
}

ViEChannel::~ViEChannel() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(),
            "ViEChannel Destructor, channelId: %d, engineId: %d", _channelId, _engineId);
  StopRenderThread();
  if (_rtpRtcp != nullptr) {
    // Off the encoder's module first: that waits for a frame being sent through this channel on
    // the encoder's thread, and no later frame reaches the sender or the receiver freed below.
    _rtpRtcp->DeRegisterDefaultModule();
    _rtpRtcp->RegisterIncomingRTPCallback(nullptr);
    _rtpRtcp->RegisterIncomingDataCallback(nullptr);
    _rtpRtcp->RegisterSendTransport(nullptr);
    if (_processRegistered.exchange(false)) _moduleProcessThread.DeRegisterModule(_rtpRtcp);
    // The module holds the adapters while they are registered: they leave it before they go.
    _rtpRtcp->DeregisterRTPPktLossRate();
    _rtpRtcp->DeregisterIDRRequestRec();
  }
  if (_vcm != nullptr && _vcmRegistered.exchange(false))
    _moduleProcessThread.DeRegisterModule(_vcm);
  if (_channelType == 1 && _vieReceiver != nullptr) {
    for (int i = 0; i < kFinishReceivePolls && _vieReceiver->Finishreceive() == 0; ++i) {
      usleep(kFinishReceivePollUs);
    }
  }
  // The sessions leave the sender and receiver before either goes.
  delete _srtp;
  _srtp = nullptr;
  delete _vieReceiver;
  _vieReceiver = nullptr;
  delete _vieSender;
  _vieSender = nullptr;
  delete _pktLossRate;
  _pktLossRate = nullptr;
  delete _idrRequest;
  _idrRequest = nullptr;
  RtpRtcp::DestroyRtpRtcp(_rtpRtcp);
  _rtpRtcp = nullptr;
  VideoCodingModule::Destroy(_vcm);
  _vcm = nullptr;
  delete[] _recvBuffer;
  _recvBuffer = nullptr;
  delete _encoderCritsect;
  delete _dataCritsect;
  delete _callbackCritsect;
}

void ViEChannel::StopRenderThread() {
  std::shared_ptr<RenderState> pState = std::move(_render);
  if (pState == nullptr) return;
  {
    CriticalSectionScoped lock(pState->lock);
    pState->channel = nullptr;
  }
  if (pState->thread == nullptr || !pState->started) return;
  pState->thread->SetNotAlive();
  if (pState->event != nullptr) pState->event->Set();
  if (!pState->thread->Stop()) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
              "render thread did not stop; its state is kept");
    KeepForLateRenderThread(pState);
  }
}

int ViEChannel::CreateRtpRtcpModule(ModuleRtpRtcpImpl *&rpModule) {
  rpModule = RtpRtcp::CreateRtpRtcp(_moduleId, 0, _channelType);
  if (rpModule == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "could not create the RTP/RTCP module");
    return -1;
  }
  return 0;
}

int ViEChannel::WireRtpRtcp() {
  _rtpRtcp->InitSender();
  _rtpRtcp->SetSendingMediaStatus(0);
  _rtpRtcp->InitReceiver();
  _rtpRtcp->RegisterIncomingDataCallback(_vieReceiver);
  _rtpRtcp->RegisterSendTransport(_vieSender);
  if (_moduleProcessThread.RegisterModule(_rtpRtcp) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "RTP::RegisterModule failure");
    return -1;
  }
  _processRegistered.store(true);
  _rtpRtcp->SetKeyFrameRequestMethod(kKeyFrameReqNone);
  _rtpRtcp->SetRTCPStatus(kRtcpOff);
  _rtpRtcp->RegisterIncomingRTPCallback(static_cast<RtpFeedback *>(this));
  _rtpRtcp->RegisterSetNackStatusCallback(static_cast<RtcpVideoCallback *>(this));
  _rtpRtcp->RegisterIncomingRTCPCallback(static_cast<RtcpFeedback *>(this));
  return 0;
}

int ViEChannel::Init() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "Init");
  if (_callbackCritsect == nullptr || _dataCritsect == nullptr || _encoderCritsect == nullptr ||
      _vcm == nullptr || _render == nullptr || _render->lock == nullptr ||
      _render->event == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "channel parts could not be created");
    return -1;
  }
  if (_rtpRtcp != nullptr || _vieReceiver != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "channel already initialised");
    return -1;
  }
  ModuleRtpRtcpImpl *pModule = nullptr;
  if (CreateRtpRtcpModule(pModule) != 0) return -1;
  _rtpRtcp = pModule;
  _vieReceiver = new (std::nothrow) ViEReceiver(_engineId, _channelId, _rtpRtcp, *_vcm);
  _vieSender = new (std::nothrow) ViESender(_engineId, _channelId);
  if (_vieReceiver == nullptr || _vieSender == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "could not create the sender or receiver");
    return -1;
  }
  _srtp = new (std::nothrow) ViEChannelSrtp(_engineId, _channelId, *_vieSender, *_vieReceiver);
  if (_srtp == nullptr) return -1;

  if (WireRtpRtcp() != 0) return -1;

  _vcm->InitializeReceiver();
  _vcm->RegisterFrameTypeCallback(static_cast<VCMFrameTypeCallback *>(this));
  _vcm->RegisterReceiveStatisticsCallback(static_cast<VCMReceiveStatisticsCallback *>(this));
  _vcm->SetRenderDelay(10);
  if (_moduleProcessThread.RegisterModule(_vcm) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "VCM::RegisterModule(vcm) failure");
    return -1;
  }
  _vcmRegistered.store(true);
  return 0;
}

// ---- Send state ---------------------------------------------------------------------------

int32_t ViEChannel::StartSend(unsigned char) {
  CriticalSectionScoped lock(_callbackCritsect);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "StartSend");
  if (_vieSender == nullptr) return -1;
  if (_rtpRtcp != nullptr) {
    _rtpRtcp->SetSendingMediaStatus(1);
    if (_rtpRtcp->Sending() != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Already sending");
      return kViEBaseAlreadySending;
    }
  }
  if (_vieSender->StartSendThread(1) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not start sending thread");
    return -1;
  }
  return StartSending();
}

int32_t ViEChannel::StopSend() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "StopSend");
  CriticalSectionScoped lock(_callbackCritsect);
  if (_vieSender == nullptr) return -1;
  if (_rtpRtcp != nullptr) {
    _rtpRtcp->SetSendingMediaStatus(0);
    if (_rtpRtcp->Sending() == 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "Not sending");
      return kViEBaseNotSending;
    }
  }
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "begine StopSend thread...");
  if (_vieSender->StopSendThread() != 0) {
    // The thread only keeps statistics, and what it reads outlives the sender: the channel still
    // stops sending, and the caller hears of the failure.
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not stop sending thread");
    (void)StopSending();
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "end StopSend thread...");
  return StopSending();
}

int32_t ViEChannel::StartSending() {
  if (_rtpRtcp == nullptr) return 0;
  if (_rtpRtcp->SetSendingStatus(1) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not start sending RTP");
    return -1;
  }
  return 0;
}

int32_t ViEChannel::StopSending() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "StopSending");
  if (_rtpRtcp == nullptr) return 0;
  _rtpRtcp->ResetSendDataCountersRTP();
  if (_rtpRtcp->SetSendingStatus(0) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "could not stop RTP sending");
    return -1;
  }
  return 0;
}

int ViEChannel::Sending() {
  return _rtpRtcp != nullptr ? _rtpRtcp->Sending() : 0;
}

int32_t ViEChannel::SetStopDataSendFlag(int iFlag) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "iStopDataSendFlag: %d", iFlag);
  if (_vieSender == nullptr) return -1;
  _vieSender->SetStopDataSendFlag(iFlag);
  return 0;
}

// ---- Transport and packets in -------------------------------------------------------------

int32_t ViEChannel::RegisterSendTransport(Transport *pTransport) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterSendTransport");
  if (_rtpRtcp != nullptr && _rtpRtcp->Sending() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Sending");
    return -1;
  }
  if (pTransport == nullptr || _vieSender == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "no transport or sender");
    return -1;
  }
  CriticalSectionScoped lock(_callbackCritsect);
  if (_ptrExternalTransport != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "transport already registered");
    return -1;
  }
  if (_vieSender->RegisterSendTransport(pTransport) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "the sender still holds a transport");
    return -1;
  }
  _ptrExternalTransport = pTransport;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "Transport registered: 0x%p",
            static_cast<void *>(pTransport));
  return 0;
}

int32_t ViEChannel::DeregisterSendTransport() {
  {
    CriticalSectionScoped lock(_callbackCritsect);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterSendTransport");
    if (_ptrExternalTransport == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "no transport registered");
      return -1;
    }
    if (_rtpRtcp != nullptr && _rtpRtcp->Sending() != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Sending");
      return -1;
    }
    _ptrExternalTransport = nullptr;
  }
  // The wait for a packet still inside the transport is made with the channel's lock released:
  // the application's packet callback may call back into the channel meanwhile. -1 when a send
  // was still inside it: its owner must not free it then. A registration in between is refused,
  // as the sender still holds the old transport until it is let go here.
  if (_vieSender != nullptr && _vieSender->DeregisterSendTransport() != 0) return -1;
  return 0;
}

int32_t ViEChannel::ReceivedRTPPacket(const void *pPacket, int iLength) {
  if (_vieReceiver == nullptr) return -1;
  return _vieReceiver->ReceivedRTPPacket(pPacket, iLength);
}

int32_t ViEChannel::ReceivedRTCPPacket(const void *pPacket, int iLength) {
  if (_vieReceiver == nullptr) return -1;
  return _vieReceiver->ReceivedRTCPPacket(pPacket, iLength);
}

int32_t ViEChannel::SetSourceFilter(unsigned short, unsigned short, const char *, int) {
  CriticalSectionScoped lock(_callbackCritsect);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "SetSourceFilter");
  if (_ptrExternalTransport != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "External transport registered");
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetSourceFilter(unsigned short &, unsigned short &, char *) {
  CriticalSectionScoped lock(_callbackCritsect);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetSourceFilter");
  if (_ptrExternalTransport != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "External transport registered");
    return -1;
  }
  return 0;
}

int32_t ViEChannel::SetMTU(unsigned short usMtu) {
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetMaxTransferUnit(usMtu) != 0 ? -1 : 0;
}

uint16_t ViEChannel::MaxDataPayloadLength() {
  return _rtpRtcp != nullptr ? _rtpRtcp->MaxDataPayloadLength() : 0;
}

int32_t ViEChannel::SetReceiveType(VideoReceiveType eType, ViENetworkCallback *) {
  _receiveType.store(static_cast<int>(eType));
  return 0;
}

// ---- Module links -------------------------------------------------------------------------

int32_t ViEChannel::RegisterSendRtpRtcpModule(RtpRtcp &rSendModule) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterSendRtpRtcpModule");
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->RegisterDefaultModule(static_cast<ModuleRtpRtcpImpl *>(&rSendModule));
}

int32_t ViEChannel::DeregisterSendRtpRtcpModule() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterSendRtpRtcpModule");
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->DeRegisterDefaultModule();
}

int32_t ViEChannel::RegisterSendRtpRtcpModuleOnly(RtpRtcp &rSendModule) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterSendRtpRtcpModuleOnly");
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->RegisterDefaultModuleOnly(static_cast<ModuleRtpRtcpImpl *>(&rSendModule));
}

int32_t ViEChannel::DeregisterSendRtpRtcpModuleOnly() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterSendRtpRtcpModuleOnly");
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->DeRegisterDefaultModuleOnly();
}

int32_t ViEChannel::RegisterVCM(VideoCodingModule *pVcm) {
  return _vieReceiver != nullptr ? _vieReceiver->RegisterVCM(pVcm) : -1;
}

int32_t ViEChannel::RegisterOriChannel(ViEChannel *pOriChannel) {
  if (_vieReceiver == nullptr) return -1;
  return _vieReceiver->RegisterOriChannel(pOriChannel != nullptr ? &pOriChannel->_rtxSource
                                                                 : nullptr);
}

int32_t ViEChannel::RegisterReceiverRtx(ViEReceiver *) {
  return 0;
}

ModuleRtpRtcpImpl *ViEChannel::GetDecRtprtcpModule() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetDecRtprtcpModule");
  return _rtpRtcp;
}

void ViEChannel::SetZudoruMode(int iMode) {
  if (iMode != 0 || _rtpRtcp != nullptr || _vieReceiver == nullptr) return;
  ModuleRtpRtcpImpl *pModule = nullptr;
  if (CreateRtpRtcpModule(pModule) != 0) return;
  _rtpRtcp = pModule;
  if (WireRtpRtcp() != 0) return;
  _vieReceiver->RegisterRTPRTCP(_rtpRtcp);
}

// ---- Encoder link -------------------------------------------------------------------------

void ViEChannel::RegisterSendEncoder(ViEEncoder *pEncoder) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterSendEncoder");
  CriticalSectionScoped lock(_encoderCritsect);
  _vieEncoder = pEncoder;
}

int32_t ViEChannel::RequestKeyFrame() {
  CriticalSectionScoped lock(_encoderCritsect);
  if (_vieEncoder == nullptr) return -1;
  return _vieEncoder->SendKeyFrame();
}

int32_t ViEChannel::RequestRefFrame(short sValue) {
  CriticalSectionScoped lock(_encoderCritsect);
  if (_vieEncoder == nullptr) return -1;
  _vieEncoder->OnReceivedRefFrameRequest(sValue);
  return 0;
}

uint32_t ViEChannel::CbGetNowTime() {
  return static_cast<uint32_t>(ViEWallClockMs());
}

int32_t ViEChannel::CbRequestKeyFrame(void *pChannel) {
  if (pChannel == nullptr) return -1;
  return static_cast<ViEChannel *>(pChannel)->RequestKeyFrame();
}

int32_t ViEChannel::CbRequestRefFrame(void *pChannel, short sValue) {
  if (pChannel == nullptr) return -1;
  return static_cast<ViEChannel *>(pChannel)->RequestRefFrame(sValue);
}

// ---- Threads ------------------------------------------------------------------------------

int ViEChannel::DeliverFrameToRenderThread(void *pObject) {
  if (pObject == nullptr) return 0;
  return static_cast<ViEChannel *>(pObject)->DeliverFrameToRender() ? 1 : 0;
}

int ViEChannel::ChannelRecvThreadFunction(void *pObject) {
  if (pObject == nullptr) return 0;
  return static_cast<ViEChannel *>(pObject)->ChannelRecvProcess() ? 1 : 0;
}

bool ViEChannel::DeliverFrameToRender() {
  std::shared_ptr<RenderState> pState = _render;
  if (pState != nullptr) RenderState::Run(pState.get());
  return true;
}

bool ViEChannel::ChannelRecvProcess() {
  usleep(1000);
  ViENetworkCallback *pCallback = _networkCallback.load();
  if (_pullReceive.load() == 0 || pCallback == nullptr) return true;
  if (_recvBuffer == nullptr) {
    _recvBuffer = new (std::nothrow) uint8_t[kRecvBufferBytes];
    if (_recvBuffer == nullptr) return true;
    _recvBufferSize = kRecvBufferBytes;
  }
  int iLength = _recvBufferSize;
  int iIsRtcp = 0;
  if (pCallback->GetRecvPacket(_channelId, _recvBuffer, &iLength, &iIsRtcp) != 0) return true;
  if (iLength <= 0) return true;
  if (iLength > _recvBufferSize) {
    // The callback may only report the room it needs: the packet itself did not fit and is
    // asked for again with the larger buffer.
    if (iLength >= kMaxPulledPacket) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
                "GetRecvPacket: input:%u output:%u maxPktSize:%u!",
                static_cast<unsigned>(_recvBufferSize), static_cast<unsigned>(iLength),
                static_cast<unsigned>(kMaxPulledPacket));
      return true;
    }
    uint8_t *pLarger = new (std::nothrow) uint8_t[iLength];
    if (pLarger == nullptr) return true;
    delete[] _recvBuffer;
    _recvBuffer = pLarger;
    _recvBufferSize = iLength;
    return true;
  }
  if (_vieReceiver == nullptr) return true;
  if (iIsRtcp != 0) {
    _vieReceiver->ReceivedRTCPPacket(_recvBuffer, iLength);
  } else {
    _vieReceiver->ReceivedRTPPacket(_recvBuffer, iLength);
  }
  return true;
}

}  // namespace vxe_engine
