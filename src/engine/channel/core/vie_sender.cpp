#include "engine/channel/core/vie_sender.h"

#include <srtp2/srtp.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_packet_util.h"
#include "engine/transport/wrappers/engine_clock.h"

namespace vxe_engine {

static_assert(kViESrtpWorkBytes >= kViESendMaxPacket + SRTP_MAX_TRAILER_LEN + 4 + kSrtpMaxMkiLength,
              "the protect buffer holds the packet, the SRTCP index, the trailer and an MKI");

namespace {

constexpr uint32_t kHookRawPacket = 99;
constexpr uint32_t kHookCodeWord = 23;
constexpr int kRtcpTraceSpacingMs = 1000;

// Shows the packet in pBuffer to a hook with the buffer's real room; the hook's length is taken
// back when bTakeBack and it fits the room. false when the hook gave a length beyond the room.
bool ShowHook(DataHook *pHook, uint8_t *pBuffer, uint32_t uiRoom, int *piLength, bool bTakeBack) {
  HookParams stParams;
  stParams.rawType = kHookRawPacket;
  stParams.codecType = kHookCodeWord;
  stParams.buffer = pBuffer;
  stParams.size = uiRoom;
  stParams.length = static_cast<uint32_t>(*piLength);
  pHook->OutputHookData(&stParams);
  if (!bTakeBack) return true;
  if (stParams.length > uiRoom) return false;
  *piLength = static_cast<int>(stParams.length);
  return true;
}

// States of send threads whose stop gave up waiting; kept for the life of the process.
void KeepForLateThread(const std::shared_ptr<ViESender::ThreadState> &pState) {
  static CriticalSectionLinux s_lock;
  static auto *s_pKept = new std::vector<std::shared_ptr<ViESender::ThreadState>>();
  CriticalSectionScoped lock(&s_lock);
  s_pKept->push_back(pState);
}

}  // namespace

ViESender::ViESender(int iEngineId, int iChannelId)
    : _engineId(iEngineId),
      _channelId(iChannelId),
      _sendCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _threadCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _debugPoint("ViESender", "SendPacket", 0),
      _threadState(std::make_shared<ThreadState>(EngineNowMs())) {}

ViESender::~ViESender() {
  DeregisterSrtpSession();
  DeregisterSrtcpSession();
  if (_sendThread != nullptr) StopSendThread();
  FreeRing(_sendRing, _sendRingCount);
  FreeRing(_resendRing, _resendRingCount);
  if (_rtpDump != nullptr) {
    _rtpDump->Stop();
    RtpDump::DestroyRtpDump(_rtpDump);
    _rtpDump = nullptr;
  }
  delete _threadCritsect;
  delete _sendCritsect;
}

int ViESender::Id() const {
  return ViEId(_engineId, _channelId);
}

int ViESender::SendPacket(int, const void *pData, int iLength, int, int, int) {
  const uint8_t *pPacket = static_cast<const uint8_t *>(pData);
  if (pPacket == nullptr || iLength < 12) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "short RTP packet: %d", iLength);
    return -1;
  }
  const int64_t llNowMs = ViEWallClockMs();
  const uint32_t uiTimestamp = (static_cast<uint32_t>(pPacket[4]) << 24) |
                               (static_cast<uint32_t>(pPacket[5]) << 16) |
                               (static_cast<uint32_t>(pPacket[6]) << 8) | pPacket[7];
  const uint16_t usSeq = static_cast<uint16_t>((pPacket[2] << 8) | pPacket[3]);
  _debugPoint.RecordFrameInfo(uiTimestamp, llNowMs, static_cast<uint32_t>(iLength), usSeq,
                              pPacket[1] & 0x7F);

  Transport *pTransport = nullptr;
  DataHook *pHook = nullptr;
  DataHook *pPreRecord = nullptr;
  bool bSrtp = false;
  {
    CriticalSectionScoped lock(_sendCritsect);
    if (_ptrTransport == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_ptrTransport == NULL");
      return -1;
    }
    if (iLength > kViESendMaxPacket) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "RTP packet of %d bytes beyond %d", iLength,
                kViESendMaxPacket);
      return -1;
    }
    if (_rtpDump != nullptr) _rtpDump->DumpPacket(pPacket, static_cast<uint16_t>(iLength));

    if (uiTimestamp - _lastTimestamp > 29999999u) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "S %d %d %u ", usSeq, iLength, uiTimestamp);
      _lastTimestamp = uiTimestamp;
    }
    // Sequence numbers are 16 bits: the step from 65535 to 0 is the next packet, not a gap.
    if (static_cast<uint16_t>(usSeq - static_cast<uint16_t>(_lastSeqNum)) >= 2) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "sequence gap: last %u, now %u", _lastSeqNum,
                usSeq);
    }
    _lastSeqNum = usSeq;
    _lastSendTimeMs = static_cast<uint32_t>(llNowMs);
    pTransport = _ptrTransport;
    pHook = _sendDataHook;
    pPreRecord = _sendPreRecord;
    bSrtp = _srtpSession != nullptr;
    _calls.Begin(this);
  }
  // The hooks and the transport are called with no lock held: they lead to the application's
  // callbacks, which may call back into the engine. Whoever withdraws one of them waits for
  // this call to end (WithdrawnIdle).
  InFlightCall call(_calls, this);
  // Without hooks or protection the packet goes out as it is: no copy, no second lock.
  if (pHook == nullptr && pPreRecord == nullptr && !bSrtp)
    return pTransport->SendPacket(_channelId, pPacket, iLength, 0, 0, 0);

  // Hooks and protection work on a copy: the module's packet is not ours to change, and the copy
  // has room for what a hook may add and for the SRTP trailer and identifier.
  uint8_t aucBuffer[kViESrtpWorkBytes];
  memcpy(aucBuffer, pPacket, static_cast<size_t>(iLength));
  int iLen = iLength;
  if (pHook != nullptr && !ShowHook(pHook, aucBuffer, kViESendMaxPacket, &iLen, true)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "send hook returned a length beyond %d bytes",
              kViESendMaxPacket);
    return -1;
  }
  if (pPreRecord != nullptr) {
    uint8_t aucCopy[kViESendMaxPacket];
    memcpy(aucCopy, aucBuffer, static_cast<size_t>(iLen));
    int iCopyLen = iLen;
    ShowHook(pPreRecord, aucCopy, kViESendMaxPacket, &iCopyLen, false);
  }
  {
    CriticalSectionScoped lock(_sendCritsect);
    if (_srtpSession != nullptr) {
      if (iLen < 12 || !ProtectLocked(false, aucBuffer, &iLen)) return -1;
    }
  }
  return pTransport->SendPacket(_channelId, aucBuffer, iLen, 0, 0, 0);
}

bool ViESender::ProtectLocked(bool bRtcp, uint8_t *pBuffer, int *piLength) {
  const srtp_err_status_t eStatus = bRtcp ? srtp_protect_rtcp(_srtcpSession, pBuffer, piLength)
                                          : srtp_protect(_srtpSession, pBuffer, piLength);
  if (eStatus != srtp_err_status_ok) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
              bRtcp ? "%s %s srtcp_protect failed with error code:%d!"
                    : "%s %s srtp_protect failed with error code:%d!",
              "Dfx_1_Bs_Srtp", "Dfx_1_Jam_Rend", static_cast<int>(eStatus));
    return false;
  }
  if (bRtcp) {
    return _rtcpMkiLen == 0 ||
           InsertMki(pBuffer, piLength, _rtcpAuthType, _rtcpAuthTagLen, _rtcpMkiLen, _rtcpMki);
  }
  return _rtpMkiLen == 0 ||
         InsertMki(pBuffer, piLength, _rtpAuthType, _rtpAuthTagLen, _rtpMkiLen, _rtpMki);
}

bool ViESender::WithdrawnIdle() {
  if (_calls.WaitIdle(this)) return true;
  VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "a send is still running in a withdrawn callee");
  return false;
}

bool ViESender::InsertMki(uint8_t *pBuffer, int *piLength, int iAuthType, uint32_t uiTagLen,
                          uint32_t uiMkiLen, const uint8_t *pMki) {
  const int iLen = *piLength;
  if (uiMkiLen > static_cast<uint32_t>(kSrtpMaxMkiLength) ||
      iLen + static_cast<int>(uiMkiLen) > kViESrtpWorkBytes) {
    return false;
  }
  if (iAuthType >= 1) {
    if (uiTagLen > static_cast<uint32_t>(iLen)) return false;
    uint8_t *pTag = pBuffer + iLen - uiTagLen;
    memmove(pTag + uiMkiLen, pTag, uiTagLen);
    memcpy(pTag, pMki, uiMkiLen);
  } else {
    memcpy(pBuffer + iLen, pMki, uiMkiLen);
  }
  *piLength = iLen + static_cast<int>(uiMkiLen);
  return true;
}

// The transport's counts come from the application's callbacks: they are asked with no lock
// held, as a send is, and a withdrawal of the transport waits for the question to end.
template <typename Ask>
int ViESender::AskTransport(Ask ask) {
  Transport *pTransport = nullptr;
  {
    CriticalSectionScoped lock(_sendCritsect);
    if (_ptrTransport == nullptr) return 0;
    pTransport = _ptrTransport;
    _calls.Begin(this);
  }
  InFlightCall call(_calls, this);
  return ask(pTransport);
}

int ViESender::GetSocketUnsentDataLen() {
  return AskTransport([](Transport *pTransport) { return pTransport->GetSocketUnsentDataLen(); });
}

int ViESender::GetUnsentPktCount() {
  return AskTransport([](Transport *pTransport) { return pTransport->GetUnsentPktCount(); });
}

int ViESender::SendRTCPPacket(int, const void *pData, int iLength) {
  const uint8_t *pPacket = static_cast<const uint8_t *>(pData);
  const int64_t llNowMs = EngineNowMs();
  if (llNowMs - _lastRtcpTraceMs.load() > kRtcpTraceSpacingMs) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "len: %d", iLength);
    _lastRtcpTraceMs.store(llNowMs);
  }
  if (pPacket == nullptr || iLength <= 0) return -1;
  if (iLength > kViESendMaxPacket) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "RTCP packet too long: %d", iLength);
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "len: %d", iLength);
  const bool bArq = ViEIsArqPacket(pPacket, iLength);
  uint8_t aucBuffer[kViESrtpWorkBytes];
  memcpy(aucBuffer, pPacket, static_cast<size_t>(iLength));
  int iLen = iLength;
  Transport *pTransport = nullptr;
  {
    CriticalSectionScoped lock(_sendCritsect);
    if (_rtpDump != nullptr) _rtpDump->DumpPacket(pPacket, static_cast<uint16_t>(iLength));
    if (_ptrTransport == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_ptrTransport == NULL");
      return -1;
    }
    if (!bArq && _srtcpSession != nullptr) {
      if (iLength < 8 || !ProtectLocked(true, aucBuffer, &iLen)) return -1;
    }
    pTransport = _ptrTransport;
    _calls.Begin(this);
  }
  InFlightCall call(_calls, this);  // the transport is called with no lock held
  return pTransport->SendRTCPPacket(_channelId, aucBuffer, iLen);
}

void ViESender::OnReceivedIntraFrameRequest() {
  RtpVideoFeedback *pCallback;
  {
    CriticalSectionScoped lock(_sendCritsect);
    pCallback = _idrRequestCallback;
  }
  if (pCallback == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_idrRequestCallback == NULL!");
    return;
  }
  pCallback->OnReceivedIntraFrameRequest(_channelId, 0);
}

int ViESender::SetRefIndex(int, int16_t *, int16_t, unsigned) {
  CriticalSectionScoped lock(_sendCritsect);
  return 0;
}

int ViESender::RegisterSendDataHook(DataHook &rHook) {
  DataHook *pOld = nullptr;
  {
    CriticalSectionScoped lock(_sendCritsect);
    pOld = _sendDataHook;
    _sendDataHook = &rHook;
  }
  return pOld == nullptr || pOld == &rHook || WithdrawnIdle() ? 0 : -1;
}

int ViESender::DeregisterSendDataHook() {
  DataHook *pOld = nullptr;
  {
    CriticalSectionScoped lock(_sendCritsect);
    pOld = _sendDataHook;
    _sendDataHook = nullptr;
  }
  return pOld == nullptr || WithdrawnIdle() ? 0 : -1;
}

int ViESender::SetSendPreRecord(DataHook *pHook) {
  DataHook *pOld = nullptr;
  {
    CriticalSectionScoped lock(_sendCritsect);
    pOld = _sendPreRecord;
    _sendPreRecord = pHook;
  }
  return pOld == nullptr || pOld == pHook || WithdrawnIdle() ? 0 : -1;
}

int ViESender::RegisterSendTransport(Transport *pTransport) {
  CriticalSectionScoped lock(_sendCritsect);
  if (_ptrTransport != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_ptrTransport != NULL");
    return -1;
  }
  _ptrTransport = pTransport;
  return 0;
}

int ViESender::DeregisterSendTransport() {
  {
    CriticalSectionScoped lock(_sendCritsect);
    if (_ptrTransport == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_ptrTransport == NULL");
      return -1;
    }
    _ptrTransport = nullptr;
  }
  // The transport may be freed once this returns 0: no send is inside it then.
  return WithdrawnIdle() ? 0 : -1;
}

int ViESender::RegisterSrtpSession(srtp_ctx_t_ *pSession) {
  CriticalSectionScoped lock(_sendCritsect);
  _srtpSession = pSession;
  return 0;
}

int ViESender::DeregisterSrtpSession() {
  CriticalSectionScoped lock(_sendCritsect);
  _srtpSession = nullptr;
  return 0;
}

int ViESender::RegisterSrtcpSession(srtp_ctx_t_ *pSession) {
  CriticalSectionScoped lock(_sendCritsect);
  _srtcpSession = pSession;
  return 0;
}

int ViESender::DeregisterSrtcpSession() {
  CriticalSectionScoped lock(_sendCritsect);
  _srtcpSession = nullptr;
  return 0;
}

void ViESender::SetSendRTPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen) {
  CriticalSectionScoped lock(_sendCritsect);
  _rtpAuthType = eType;
  _rtpAuthTagLen = uiTagLen;
}

void ViESender::SetSendRTCPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen) {
  CriticalSectionScoped lock(_sendCritsect);
  _rtcpAuthType = eType;
  _rtcpAuthTagLen = uiTagLen;
}

int ViESender::SetSRTPMKI(unsigned uiLength, const uint8_t *pMki) {
  if (pMki == nullptr || uiLength > static_cast<unsigned>(kSrtpMaxMkiLength)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "SRTP MKI of %u bytes refused", uiLength);
    return -1;
  }
  CriticalSectionScoped lock(_sendCritsect);
  memcpy(_rtpMki, pMki, uiLength);
  _rtpMkiLen = uiLength;
  return 0;
}

int ViESender::SetSRTCPMKI(unsigned uiLength, const uint8_t *pMki) {
  if (pMki == nullptr || uiLength > static_cast<unsigned>(kSrtpMaxMkiLength)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "SRTCP MKI of %u bytes refused", uiLength);
    return -1;
  }
  CriticalSectionScoped lock(_sendCritsect);
  memcpy(_rtcpMki, pMki, uiLength);
  _rtcpMkiLen = uiLength;
  return 0;
}

void ViESender::CleanSRTPMKI() {
  CriticalSectionScoped lock(_sendCritsect);
  _rtpMkiLen = 0;
  memset(_rtpMki, 0, sizeof(_rtpMki));
}

void ViESender::CleanSRTCPMKI() {
  CriticalSectionScoped lock(_sendCritsect);
  _rtcpMkiLen = 0;
  memset(_rtcpMki, 0, sizeof(_rtcpMki));
}

int ViESender::StartRTPDump(const char *pszFileNameUTF8) {
  CriticalSectionScoped lock(_sendCritsect);
  return ViEStartPacketDump(_rtpDump, pszFileNameUTF8, Id(), "Failed to start RTP dump");
}

int ViESender::StopRTPDump() {
  CriticalSectionScoped lock(_sendCritsect);
  return ViEStopPacketDump(_rtpDump, Id());
}

ViERingNode *ViESender::CreateRing(int iNodes) {
  ViERingNode *pFirst = nullptr;
  ViERingNode *pLast = nullptr;
  for (int i = 0; i < iNodes; ++i) {
    ViERingNode *pNode = new (std::nothrow) ViERingNode;
    uint8_t *pBuffer = pNode != nullptr ? new (std::nothrow) uint8_t[kViESendMaxPacket] : nullptr;
    if (pBuffer == nullptr) {
      delete pNode;
      if (pLast != nullptr) pLast->next = pFirst;
      int iCount = i;
      FreeRing(pFirst, iCount);
      return nullptr;
    }
    pNode->buffer = pBuffer;
    if (pFirst == nullptr) pFirst = pNode;
    if (pLast != nullptr) pLast->next = pNode;
    pLast = pNode;
  }
  if (pLast != nullptr) pLast->next = pFirst;
  return pFirst;
}

void ViESender::FreeRing(ViERingNode *&pRing, int &iCount) {
  ViERingNode *pNode = pRing;
  for (int i = 0; i < iCount && pNode != nullptr; ++i) {
    ViERingNode *pNext = pNode->next;
    delete[] pNode->buffer;
    delete pNode;
    pNode = pNext;
  }
  pRing = nullptr;
  iCount = 0;
}

void ViESender::ClearRing(ViERingNode *pRing) {
  ViERingNode *pNode = pRing;
  if (pNode == nullptr) return;
  do {
    pNode->inUse = 0;
    pNode->word1 = 0;
    pNode->word2 = 0;
    pNode = pNode->next;
  } while (pNode != nullptr && pNode != pRing);
}

int ViESender::StartSendThread(int iClearPkt) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "clearPkt: %d", iClearPkt);
  CriticalSectionScoped lock(_threadCritsect);
  if (_sendThread != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "sending thread has started already!");
    return 0;
  }
  if (_stopDataSend.load() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "StopDataSend! exit StartSendThread!");
    return -1;
  }
  if (_sendRing == nullptr) {
    _sendRing = CreateRing(kSendRingNodes);
    if (_sendRing == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "send ring allocation failed");
      return -1;
    }
    _sendRingCount = kSendRingNodes;
  }
  if (iClearPkt != 0) {
    ClearRing(_sendRing);
    if (_nackStatus != 0 && _resendRing != nullptr) ClearRing(_resendRing);
  }
  _threadState->targetBytes.store(0);
  _threadState->sentBytes.store(0);
  ThreadWrapper *pThread = ThreadWrapper::CreateThread(SendThreadFunction, _threadState.get(),
                                                       kRealtimePriority, "SendingThread");
  if (pThread == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "create send thread failed!");
    return -1;
  }
  unsigned int uiId = 0;
  if (!pThread->Start(uiId)) {
    // A thread whose start was given up never calls its function.
    delete pThread;
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "start send thread failed!");
    return -1;
  }
  _sendThread = pThread;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "start send thread successful!");
  return 0;
}

int ViESender::StopSendThread() {
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "StopSendThread enter");
  CriticalSectionScoped lock(_threadCritsect);
  if (_sendThread == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "sending thread not running!");
    return -1;
  }
  _sendThread->SetNotAlive();
  const bool bStopped = _sendThread->Stop();
  if (bStopped) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "stop send thread successful!");
  } else {
    // The late thread may still run its last pass: the state it reads goes to a list that is
    // never freed, so it outlives this sender; the sender goes on with a copy. The wrapper itself
    // may go (its thread keeps what it touches).
    std::shared_ptr<ThreadState> pOld = _threadState;
    KeepForLateThread(pOld);
    _threadState = std::make_shared<ThreadState>(pOld->statStartMs);
    _threadState->bytesLeftCur.store(pOld->bytesLeftCur.load());
    _threadState->bytesLeftMax.store(pOld->bytesLeftMax.load());
    _threadState->bytesLeftMin.store(pOld->bytesLeftMin.load());
    _threadState->bytesLeftAvg.store(pOld->bytesLeftAvg.load());
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "could not stop sending thread!");
  }
  delete _sendThread;
  _sendThread = nullptr;
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "StopSendThread leave");
  // A thread that did not stop is reported: the pointer is cleared all the same, so a later
  // start makes a new one.
  return bStopped ? 0 : -1;
}

bool ViESender::SendThreadRunning() const {
  CriticalSectionScoped lock(_threadCritsect);
  return _sendThread != nullptr;
}

int ViESender::SendThreadFunction(void *pObject) {
  ThreadState *pState = static_cast<ThreadState *>(pObject);
  pState->UpdateBytesLeft(pState->targetBytes.load() - pState->sentBytes.load());
  usleep(5000);
  return 1;
}

void ViESender::ThreadState::UpdateBytesLeft(int iBytesLeft) {
  const int64_t llElapsed = EngineNowMs() - statStartMs;
  if (llElapsed <= 1000) return;
  const uint32_t uiValue =
      static_cast<uint32_t>(iBytesLeft) * 1000u / static_cast<uint32_t>(llElapsed);
  bytesLeftCur.store(uiValue);
  bytesLeftMax.store(uiValue);
  bytesLeftMin.store(uiValue);
  bytesLeftAvg.store(uiValue);
}

unsigned ViESender::GetBytesLeft(VieStatusType eType) const {
  CriticalSectionScoped lock(_threadCritsect);  // a failed stop replaces _threadState
  switch (eType) {
    case kVieStatusCurrent:
      return _threadState->bytesLeftCur.load();
    case kVieStatusAverage:
      return _threadState->bytesLeftAvg.load();
    case kVieStatusMin:
      return _threadState->bytesLeftMin.load();
    case kVieStatusMax:
      return _threadState->bytesLeftMax.load();
  }
  return 0;
}

int ViESender::SetNackStatus(int iNackMethod) {
  CriticalSectionScoped lock(_sendCritsect);
  if (iNackMethod == 0) {
    _nackStatus = 0;
    return 0;
  }
  CriticalSectionScoped threadLock(_threadCritsect);
  if (_resendRing == nullptr) {
    _resendRing = CreateRing(kResendRingNodes);
    if (_resendRing == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "resend ring allocation failed");
      return -1;
    }
    _resendRingCount = kResendRingNodes;
  }
  _nackStatus = iNackMethod;
  return 0;
}

void ViESender::SetBandWidthParams(unsigned uiByteRate, int iEnableSetBW) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "byteRate: %d,enableSetBW %d",
            static_cast<int>(uiByteRate), iEnableSetBW);
  _enableSetBW.store(iEnableSetBW);
  _minByterate.store(uiByteRate < 15000000u ? uiByteRate : 15000000u);
}

void ViESender::SetTargetByterate(unsigned uiByteRate, int iArs, int iComplementArs) {
  if (_enableSetBW.load() != 0) {
    if (iArs == 0 && iComplementArs == 0) {
      if (uiByteRate < _minByterate.load()) uiByteRate = _minByterate.load();
    } else if (iArs != 0 && iComplementArs != 0) {
      uiByteRate *= 4;
    }
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "byteRate: %d", static_cast<int>(uiByteRate));
  const int iRate = static_cast<int>(uiByteRate);
  if (iRate != 0 && iRate != _tagetByterate.load()) {
    _tagetByterate.store(iRate * 2);
    _clearByterate.store(iRate * 2);
    _deltaByterate.store(iRate * 2 / 5);
  }
  if (uiByteRate > _maxByterate.load()) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "enter SetMaxByterate! maxBitRate:%d bps",
              _clearByterate.load() * 8);
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(),
            "byteRate:%d _tagetByterate:%d _clearByterate:%d _deltaByterate:%d!", iRate,
            _tagetByterate.load(), _clearByterate.load(), _deltaByterate.load());
}

void ViESender::SetMaxByterate(int iByteRate) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "enter SetMaxByterate! maxBitRate:%d bps",
            iByteRate * 8);
}

void ViESender::SetKeyFrameReqCallback(RtpVideoFeedback *pCallback) {
  CriticalSectionScoped lock(_sendCritsect);
  _idrRequestCallback = pCallback;
}

void ViESender::SetStopDataSendFlag(int iFlag) {
  CriticalSectionScoped lock(_sendCritsect);
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "enter SetStopDataSendFlag!");
  _stopDataSend.store(iFlag);
}

int ViESender::getSNInterval(uint16_t usA, uint16_t usB) {
  const int iD = static_cast<uint16_t>(usA - usB);
  return iD < 32767 ? iD : iD - 65536;
}

}  // namespace vxe_engine
