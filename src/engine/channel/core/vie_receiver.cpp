#include "engine/channel/core/vie_receiver.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <new>

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_packet_util.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr int64_t kLateWindowUs = 80000;
constexpr int64_t kScanSpacingUs = 100000;
constexpr int64_t kLostAfterUs = 201000;
constexpr int64_t kForgetAfterUs = 2001000;
constexpr int64_t kGapWarningMs = 500;
constexpr uint16_t kNackListRoom = 450;

uint16_t SeqOf(const uint8_t *pPacket) {
  return static_cast<uint16_t>((pPacket[2] << 8) | pPacket[3]);
}

}  // namespace

ViEReceiver::ViEReceiver(int iEngineId, int iChannelId, ModuleRtpRtcpImpl *pModule,
                         VideoCodingModule &rVcm)
    : _receiveCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _engineId(iEngineId),
      _channelId(iChannelId),
      _rtpRtcp(pModule),
      _vcm(rVcm),
      _secondCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _createdUs(ViEWallClockUs()) {
  _lastPacketUs = _createdUs;
  _lastScanUs = _createdUs;
  _lastGapMs = _createdUs / 1000;
  if (_rtpRtcp != nullptr) _rtpRtcp->RegisterIncomingVideoCallback(this);
}

ViEReceiver::~ViEReceiver() {
  // The module must not call the feedback facet of a freed receiver; this waits for a call
  // through it that is running on another thread.
  if (_rtpRtcp != nullptr) (void)_rtpRtcp->RegisterIncomingVideoCallback(nullptr);
  delete _receiveCritsect;
  delete[] _decryptionBuffer;
  if (_rtpDump != nullptr) {
    _rtpDump->Stop();
    RtpDump::DestroyRtpDump(_rtpDump);
  }
  _lostMap.clear();
  delete _pcapWriter;
  delete _secondCritsect;
}

int ViEReceiver::Id() const {
  return ViEId(_engineId, _channelId);
}

int ViEReceiver::ReceivedRTPPacket(const void *pPacket, int iLength) {
  if (_receiving.load() == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_receiving is null");
    return -1;
  }
  return InsertRTPPacket(static_cast<const char *>(pPacket), iLength);
}

int ViEReceiver::ReceivedRTCPPacket(const void *pPacket, int iLength) {
  if (_receiving.load() == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_receiving is null");
    return -1;
  }
  return InsertRTCPPacket(static_cast<const char *>(pPacket), iLength);
}

bool ViEReceiver::RemoveMki(uint8_t *pBuffer, int *piLength, bool bRtcp) {
  const uint32_t uiMkiLen = bRtcp ? _srtcpMKILength : _srtpMKILength;
  const int iAuthType = bRtcp ? _srtcpRecvAuthType : _srtpRecvAuthType;
  const uint32_t uiTagLen = bRtcp ? _srtcpRecvauthTagLength : _srtpRecvauthTagLength;
  const int iLen = *piLength;
  if (uiMkiLen == 0) return true;
  if (iAuthType >= 1) {
    if (static_cast<uint64_t>(iLen) <= static_cast<uint64_t>(uiMkiLen) + uiTagLen) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
                bRtcp ? "rtcpPacketLength:%d <= _srtcpMKILength:%d + _srtcpRecvauthTagLength:%d"
                      : "rtpPacketLength:%d <= _srtpMKILength:%d + _srtpRecvauthTagLength:%d",
                iLen, static_cast<int>(uiMkiLen), static_cast<int>(uiTagLen));
      return false;
    }
    uint8_t *pMki = pBuffer + iLen - uiTagLen - uiMkiLen;
    memmove(pMki, pMki + uiMkiLen, uiTagLen);
    memset(pBuffer + iLen - uiMkiLen, 0, uiMkiLen);
  } else {
    if (static_cast<uint32_t>(iLen) <= uiMkiLen) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
                bRtcp ? "rtcpPacketLength:%d <= _srtcpMKILength:%d"
                      : "rtpPacketLength:%d <= _srtpMKILength:%d",
                iLen, static_cast<int>(uiMkiLen));
      return false;
    }
    memset(pBuffer + iLen - uiMkiLen, 0, uiMkiLen);
  }
  *piLength = iLen - static_cast<int>(uiMkiLen);
  return true;
}

int ViEReceiver::Decrypt(bool bRtcp, uint8_t *&rpPacket, int &riLength) {
  if (_externalDecryption == nullptr) return 0;
  int iOut = kDecryptionBufferBytes;  // the room; the cipher writes at most this much
  if (bRtcp) {
    _externalDecryption->decrypt_rtcp(_channelId, rpPacket, _decryptionBuffer, riLength, &iOut);
  } else {
    _externalDecryption->decrypt(_channelId, rpPacket, _decryptionBuffer, riLength, &iOut);
  }
  if (iOut < 1) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
              bRtcp ? "RTCP decryption failed" : "RTP decryption failed");
    return -1;
  }
  if (iOut > kDecryptionBufferBytes) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
              "  %d bytes is allocated as RTP decrytption output => memory is now corrupted",
              kDecryptionBufferBytes);
    return -1;
  }
  rpPacket = _decryptionBuffer;
  riLength = iOut;
  return 0;
}

int ViEReceiver::InsertRTPPacket(const char *pData, int iLength) {
  const uint8_t *pPacket = reinterpret_cast<const uint8_t *>(pData);
  if (pPacket == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "abnormal pkt:%d", iLength);
    return -1;
  }
  CriticalSectionScoped lock(_receiveCritsect);
  const int64_t llNowMs = ViEWallClockUs() / 1000;
  const uint16_t usSeq = iLength >= 4 ? SeqOf(pPacket) : 0;
  if (llNowMs - _lastGapMs > kGapWarningMs) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "not Recv data :%ums, last seq:%u, cur seq:%u",
              static_cast<unsigned>(llNowMs - _lastGapMs), _lastGapSeq, usSeq);
  }
  _lastGapMs = llNowMs;
  _lastGapSeq = usSeq;
  if (iLength < kMinRtpLength || iLength > kMaxRtpLength) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "abnormal pkt:%d", iLength);
    ++_abnormalPackets;
    return -1;
  }
  UpdateLossStatistics(pPacket, iLength);
  if ((pPacket[0] >> 6) != 2) {
    ++_abnormalPackets;
    return -1;
  }
  _finishFlag.store(0);
  memcpy(_work, pPacket, static_cast<size_t>(iLength));
  uint8_t *pBuffer = _work;
  int iLen = iLength;
  if (_srtpSession != nullptr) {
    if (!RemoveMki(pBuffer, &iLen, false)) return -1;
    const srtp_err_status_t eStatus = srtp_unprotect(_srtpSession, pBuffer, &iLen);
    if (eStatus != srtp_err_status_ok) {
      ++_srtpFailures;
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
                "%s %s srtp_unprotect failed with error code:%d,seq %d", "Dfx_1_Bs_Srtp",
                "Dfx_1_Jam_Rend", static_cast<int>(eStatus), usSeq);
      return -1;
    }
  }
  if (_recvDataHook != nullptr || _recvPreRecord != nullptr) {
    HookParams stParams;
    stParams.rawType = 99;
    stParams.codecType = 23;
    stParams.buffer = pBuffer;
    stParams.size = kWorkBytes;
    stParams.length = static_cast<uint32_t>(iLen);
    if (_recvDataHook != nullptr) {
      _recvDataHook->OutputHookData(&stParams);
      if (stParams.length > static_cast<uint32_t>(kWorkBytes)) {
        VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
                  "receive hook returned %u bytes, beyond its %d", stParams.length, kWorkBytes);
        return -1;
      }
      iLen = static_cast<int>(stParams.length);
    }
    if (_recvPreRecord != nullptr) {
      HookParams stCopy = stParams;
      _recvPreRecord->OutputHookData(&stCopy);
    }
  }
  if (Decrypt(false, pBuffer, iLen) != 0) return -1;
  if (_pcapWriter != nullptr) _pcapWriter->SavePacketToPcap(pBuffer, iLen, false);
  if (_rtpDump != nullptr) _rtpDump->DumpPacket(pBuffer, static_cast<uint16_t>(iLen));
  int iResult = 0;
  if (_rtpRtcp != nullptr)
    iResult = _rtpRtcp->IncomingPacket(pBuffer, static_cast<uint16_t>(iLen), 0);
  _finishFlag.store(1);
  return iResult;
}

int ViEReceiver::InsertRTCPPacket(const char *pData, int iLength) {
  const uint8_t *pPacket = reinterpret_cast<const uint8_t *>(pData);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "rtcpPacketLength: %d", iLength);
  if (pPacket == nullptr || iLength < kMinRtcpLength || iLength > kMaxRtcpLength) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "abnormal RTCP pkt:%d", iLength);
    return -1;
  }
  CriticalSectionScoped lock(_receiveCritsect);
  _finishFlag.store(0);
  memcpy(_work, pPacket, static_cast<size_t>(iLength));
  uint8_t *pBuffer = _work;
  int iLen = iLength;
  if (!ViEIsArqPacket(pBuffer, iLen) && _srtcpSession != nullptr) {
    if (!RemoveMki(pBuffer, &iLen, true)) return -1;
    const srtp_err_status_t eStatus = srtp_unprotect_rtcp(_srtcpSession, pBuffer, &iLen);
    if (eStatus != srtp_err_status_ok) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
                "%s %s srtcp_unprotect failed with error code:%d!", "Dfx_1_Bs_Srtp",
                "Dfx_1_Jam_Rend", static_cast<int>(eStatus));
      return -1;
    }
  }
  if (Decrypt(true, pBuffer, iLen) != 0) return -1;
  if (_pcapWriter != nullptr) _pcapWriter->SavePacketToPcap(pBuffer, iLen, true);
  if (_rtpDump != nullptr) _rtpDump->DumpPacket(pBuffer, static_cast<uint16_t>(iLen));
  int iResult = 0;
  if (_rtpRtcp != nullptr)
    iResult = _rtpRtcp->IncomingPacket(pBuffer, static_cast<uint16_t>(iLen), 1);
  _finishFlag.store(1);
  return iResult;
}

void ViEReceiver::UpdateLossStatistics(const uint8_t *pPacket, int iLength) {
  if (iLength < 1 || iLength > 1499) return;
  _rcvBytes += static_cast<uint64_t>(iLength);
  ++_uiRcvPkts;
  const int64_t llNowUs = ViEWallClockUs();
  const uint16_t usSeq = SeqOf(pPacket);
  if (!_firstPacketSeen) {
    _firstPacketSeen = true;
    _firstSeq = usSeq;
    _lastExtSeq = usSeq;
    _lastSsrc = (static_cast<uint32_t>(pPacket[8]) << 24) |
                (static_cast<uint32_t>(pPacket[9]) << 16) |
                (static_cast<uint32_t>(pPacket[10]) << 8) | pPacket[11];
    _lastPacketUs = llNowUs;
    return;
  }
  const uint16_t usLast = static_cast<uint16_t>(_lastExtSeq & 0xFFFF);
  const int iD16 = static_cast<uint16_t>(usSeq - usLast);
  const int iD = iD16 < 32767 ? iD16 : iD16 - 65536;
  const int64_t llExt = _lastExtSeq + iD;
  if (iD < 0) {
    auto it = _lostMap.find(llExt);
    if (it != _lostMap.end()) {
      if (llNowUs - it->second.enteredUs < kLateWindowUs) {
        _lostMap.erase(it);
      } else {
        it->second.late = 1;
      }
    }
    ++_outOfOrder;
  } else if (iD >= 2) {
    int64_t llFrom = _lastExtSeq + 1;
    if (llExt - llFrom > static_cast<int64_t>(kMaxLostEntries)) llFrom = llExt - kMaxLostEntries;
    for (int64_t llMissing = llFrom; llMissing < llExt; ++llMissing) {
      _lostMap[llMissing] = LostEntry{usLast, llNowUs, 0, 0};
    }
    while (_lostMap.size() > kMaxLostEntries)
      _lostMap.erase(_lostMap.begin());
    _lastExtSeq = llExt;
  } else if (iD == 1) {
    _lastExtSeq = llExt;
  }
  _lastPacketUs = llNowUs;
  if (llNowUs - _lastScanUs < kScanSpacingUs) return;
  _lastScanUs = llNowUs;
  const size_t uiBefore = _lostMap.size();
  for (auto it = _lostMap.begin(); it != _lostMap.end();) {
    LostEntry &rEntry = it->second;
    if (rEntry.reported == 0 && llNowUs - rEntry.enteredUs >= kLostAfterUs) {
      rEntry.reported = 1;
      ++_uiNetLostPktCounts;
      if (rEntry.late != 0) ++_lateArrivals;
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(),
                "lost packet list  SN:%u _uiNetLostPktCounts %llu _uiRcvPkts %llu",
                static_cast<unsigned>(it->first & 0xFFFF),
                static_cast<unsigned long long>(_uiNetLostPktCounts),
                static_cast<unsigned long long>(_uiRcvPkts));
    }
    // Entries past the late window are of no further use: counted, then forgotten.
    if (_lastPacketUs - rEntry.enteredUs >= kForgetAfterUs) {
      it = _lostMap.erase(it);
    } else {
      ++it;
    }
  }
  if (_lostMap.size() != uiBefore) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "reduce lostMap size %d --> %d ",
              static_cast<int>(uiBefore), static_cast<int>(_lostMap.size()));
  }
}

void ViEReceiver::IncomingRTPPacket(const char *pPacket, int iLength, const char *, int,
                                    unsigned short) {
  InsertRTPPacket(pPacket, iLength);
  if (pPacket == nullptr || iLength < kMinRtpLength || iLength > 1499) return;
  const uint8_t *pBytes = reinterpret_cast<const uint8_t *>(pPacket);
  const uint32_t uiSsrc = (static_cast<uint32_t>(pBytes[8]) << 24) |
                          (static_cast<uint32_t>(pBytes[9]) << 16) |
                          (static_cast<uint32_t>(pBytes[10]) << 8) | pBytes[11];
  const int iSeq = SeqOf(pBytes);
  CriticalSectionScoped lock(_receiveCritsect);
  if (uiSsrc == _lastSsrc) {
    if (iLength >= 50) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0, "R#%d %d", _channelId, iSeq);
    } else {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0, "R#%d %d %d", _channelId, iSeq, iLength);
    }
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0, "R#%d %d %d %u ", _channelId, iSeq, iLength,
              uiSsrc);
    _lastSsrc = uiSsrc;
  }
}

void ViEReceiver::IncomingRTCPPacket(const char *pPacket, int iLength, const char *, int,
                                     unsigned short) {
  InsertRTCPPacket(pPacket, iLength);
}

int32_t ViEReceiver::OnReceivedPayloadData(const uint8_t *pPayload, uint16_t usSize,
                                           const VxeRTPHeader *pHeader) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "payloadSize: %d", usSize);
  if (pHeader == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "rtpHeader == NUL");
    return 0;
  }
  CriticalSectionScoped lock(_receiveCritsect);
  VxeRTPReceivedHeader stHeader;
  stHeader.header = *pHeader;
  if (_pOriChannelVcm == nullptr) {
    if (_vcm.IncomingPacket(pPayload, usSize, stHeader) < 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_vcm.IncomingPacket failed!");
      return -1;
    }
    return 0;
  }
  if (IsRtxInRtxChannel(pHeader) == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "in rtx channel recev pkt is not rtxpkt");
    return 0;
  }
  stHeader.header.sequenceNumber = pHeader->originalSequenceNumber;
  unsigned char ucPayloadType = 0;
  if (GetOriPayLoad(&ucPayloadType) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "can not get pt in ori channel");
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "ww get ori pT:%d", ucPayloadType);
  stHeader.header.payloadType = ucPayloadType;
  if (_pOriChannelVcm->IncomingPacket(pPayload, usSize, stHeader) < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_pOriChannelVcm->IncomingPacket failed!");
    return -1;
  }
  return 0;
}

int32_t ViEReceiver::GetNackList(uint16_t *pList, uint16_t usRoom) {
  uint16_t usSize = usRoom;
  if (_vcm.NackList(pList, usSize) != 0) return 0;
  return usSize;
}

int ViEReceiver::GetNackList(unsigned short *pList, unsigned short &rusSize) {
  return _vcm.NackList(pList, rusSize);
}

int ViEReceiver::RegisterSrtpSession(srtp_ctx_t_ *pSession) {
  CriticalSectionScoped lock(_receiveCritsect);
  _srtpSession = pSession;
  return 0;
}

int ViEReceiver::DeregisterSrtpSession() {
  CriticalSectionScoped lock(_receiveCritsect);
  _srtpSession = nullptr;
  return 0;
}

int ViEReceiver::RegisterSrtcpSession(srtp_ctx_t_ *pSession) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "session:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pSession)));
  CriticalSectionScoped lock(_receiveCritsect);
  _srtcpSession = pSession;
  return 0;
}

int ViEReceiver::DeregisterSrtcpSession() {
  CriticalSectionScoped lock(_receiveCritsect);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "session:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(_srtcpSession)));
  _srtcpSession = nullptr;
  return 0;
}

int ViEReceiver::SetRecvRTPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen) {
  CriticalSectionScoped lock(_receiveCritsect);
  _srtpRecvAuthType = eType;
  _srtpRecvauthTagLength = uiTagLen;
  return 0;
}

int ViEReceiver::SetRecvRTCPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen) {
  CriticalSectionScoped lock(_receiveCritsect);
  _srtcpRecvAuthType = eType;
  _srtcpRecvauthTagLength = uiTagLen;
  return 0;
}

int ViEReceiver::SetSRTPMKI(unsigned uiLength, const uint8_t *pMki) {
  if (pMki == nullptr || uiLength > static_cast<unsigned>(kSrtpMaxMkiLength)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "memcpy_s failed, err = %d\n", -1);
    return -1;
  }
  CriticalSectionScoped lock(_receiveCritsect);
  memcpy(_srtpMKI, pMki, uiLength);
  _srtpMKILength = uiLength;
  return 0;
}

int ViEReceiver::SetSRTCPMKI(unsigned uiLength, const uint8_t *pMki) {
  if (pMki == nullptr || uiLength > static_cast<unsigned>(kSrtpMaxMkiLength)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "memmove_s failed, err = %d\n", -1);
    return -1;
  }
  CriticalSectionScoped lock(_receiveCritsect);
  memcpy(_srtcpMKI, pMki, uiLength);
  _srtcpMKILength = uiLength;
  return 0;
}

void ViEReceiver::CleanSRTPMKI() {
  CriticalSectionScoped lock(_receiveCritsect);
  _srtpMKILength = 0;
  memset(_srtpMKI, 0, sizeof(_srtpMKI));
}

void ViEReceiver::CleanSRTCPMKI() {
  CriticalSectionScoped lock(_receiveCritsect);
  _srtcpMKILength = 0;
  memset(_srtcpMKI, 0, sizeof(_srtcpMKI));
}

int ViEReceiver::RegisterExternalDecryption(Encryption *pDecryption) {
  CriticalSectionScoped lock(_receiveCritsect);
  if (_externalDecryption != nullptr || pDecryption == nullptr) return -1;
  if (_decryptionBuffer == nullptr) {
    _decryptionBuffer = new (std::nothrow) uint8_t[kDecryptionBufferBytes];
    if (_decryptionBuffer == nullptr) return -1;
  }
  _externalDecryption = pDecryption;
  return 0;
}

int ViEReceiver::DeregisterExternalDecryption() {
  CriticalSectionScoped lock(_receiveCritsect);
  if (_externalDecryption == nullptr) return -1;
  _externalDecryption = nullptr;
  return 0;
}

int ViEReceiver::StartRTPDump(const char *pszFileNameUTF8) {
  CriticalSectionScoped lock(_receiveCritsect);
  return ViEStartPacketDump(_rtpDump, pszFileNameUTF8, Id(), " Failed to start RTP dump");
}

int ViEReceiver::StopRTPDump() {
  CriticalSectionScoped lock(_receiveCritsect);
  return ViEStopPacketDump(_rtpDump, Id());
}

int ViEReceiver::RegisterRecvDataHook(DataHook &rHook) {
  CriticalSectionScoped lock(_receiveCritsect);
  _recvDataHook = &rHook;
  return 0;
}

int ViEReceiver::DeregisterRecvDataHook() {
  CriticalSectionScoped lock(_receiveCritsect);
  _recvDataHook = nullptr;
  return 0;
}

int ViEReceiver::SetRecvPreRecord(DataHook *pHook) {
  CriticalSectionScoped lock(_receiveCritsect);
  _recvPreRecord = pHook;
  return 0;
}

int ViEReceiver::RegisterVCM(VideoCodingModule *pVcm) {
  CriticalSectionScoped lock(_receiveCritsect);
  _pOriChannelVcm = pVcm;
  return 0;
}

int ViEReceiver::DeRegisterVCMRtx() {
  CriticalSectionScoped lock(_receiveCritsect);
  _pOriChannelVcm = nullptr;
  return 0;
}

int ViEReceiver::RegisterOriChannel(ViERtxSource *pChannel) {
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "ori channel(NULL), register failed");
    return -1;
  }
  CriticalSectionScoped lock(_receiveCritsect);
  _pOriChannel = pChannel;
  return 0;
}

int ViEReceiver::RegisterRecvZudORU(void *pA, void *pB) {
  CriticalSectionScoped lock(_receiveCritsect);
  _zudUser1 = pA;
  _zudUser2 = pB;
  return 0;
}

int ViEReceiver::RegisterRTPRTCP(ModuleRtpRtcpImpl *pModule) {
  ModuleRtpRtcpImpl *pOld = nullptr;
  {
    CriticalSectionScoped lock(_receiveCritsect);
    pOld = _rtpRtcp;
    _rtpRtcp = pModule;
  }
  // Off the old module first, outside the lock (the module waits for a running call).
  if (pOld != nullptr && pOld != pModule) (void)pOld->RegisterIncomingVideoCallback(nullptr);
  if (pModule != nullptr) (void)pModule->RegisterIncomingVideoCallback(this);
  return 0;
}

int ViEReceiver::GetChrVieRcvStatistics(ViERcvStatistics *pStats) {
  if (pStats == nullptr) return 0;
  CriticalSectionScoped lock(_receiveCritsect);
  pStats->lostNeverArrived = _uiNetLostPktCounts - _lateArrivals;
  pStats->netLost = _uiNetLostPktCounts;
  pStats->rcvBytes = _rcvBytes;
  pStats->rcvPackets = _uiRcvPkts;
  pStats->firstSeq = _firstSeq;
  pStats->srtpFailures = _srtpFailures;
  pStats->abnormalPackets = _abnormalPackets;
  return 0;
}

uint32_t ViEReceiver::OutOfOrderCount() {
  CriticalSectionScoped lock(_receiveCritsect);
  return _outOfOrder;
}

int ViEReceiver::IsInNackList(unsigned short usSequenceNumber) {
  CriticalSectionScoped lock(_receiveCritsect);
  if (_pOriChannelVcm == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "no _pOriChannelVcm");
    return 0;
  }
  uint16_t ausList[kNackListRoom];
  uint16_t usSize = kNackListRoom;
  if (_pOriChannelVcm->NackList(ausList, usSize) != 0) usSize = 0;
  if (usSize == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, " NackList size is 0, rtx sn:%d",
              usSequenceNumber);
    return 0;
  }
  for (uint16_t i = 0; i < usSize && i < kNackListRoom; ++i) {
    if (ausList[i] == usSequenceNumber) return 1;
  }
  return 0;
}

int ViEReceiver::GetOriRemoteSSRC(unsigned int &ruiSsrc) {
  if (_pOriChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1,
              "ww Get OriRemoteSSRC failed, ori may have not regist");
    return -1;
  }
  return _pOriChannel->GetRemoteSSRC(ruiSsrc);
}

int ViEReceiver::IsRtxInRtxChannel(const VxeRTPHeader *pHeader) {
  if (pHeader == nullptr) return 0;
  if (_rtxSsrc != 0 && pHeader->ssrc == _rtxSsrc) return 1;
  unsigned int uiSsrc = 0;
  if (GetOriRemoteSSRC(uiSsrc) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "ww Get RemoteSSRC failed");
    return 0;
  }
  if (uiSsrc == 0) return 0;
  if (uiSsrc == pHeader->ssrc) {
    _rtxSsrc = uiSsrc;
    return 1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "the ssrc of rtxPkt is different with oriPkt");
  return 0;
}

int ViEReceiver::GetOriPayLoad(unsigned char *pucPayloadType) {
  if (_pOriChannel == nullptr || pucPayloadType == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "no ori channel");
    return -1;
  }
  return _pOriChannel->RemotePayloadType(*pucPayloadType);
}

}  // namespace vxe_engine
