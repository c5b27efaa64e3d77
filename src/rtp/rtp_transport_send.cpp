// The send half of a transport: per-port pacing by bit rate and burst rate, multiplex keys in
// front of every datagram, and the asynchronous crypto work queue.
//
// Pacing is integer arithmetic in millibits: rates are kbit/s and elapsed times microseconds, so
// rate x time is millibits. A packet costs (length + 42) x 8 x 1000 millibits, the 42 bytes
// standing for the IP, UDP and link headers; its multiplex key is not counted.

#include <cerrno>
#include <cstring>

#include "rtp/rtp_internal.h"

namespace {

constexpr int64_t kHeaderOverheadBytes = 42;
constexpr int64_t kMillibitsPerByte = 8 * 1000;
constexpr int64_t kUnlimited = INT64_MAX;

int64_t PacketCost(uint32_t uiLen) {
  return TransportPacketCost(uiLen);
}

uint32_t LoadState(const TransportCryptoWork *pstWork) {
  return __atomic_load_n(&pstWork->uiState, __ATOMIC_ACQUIRE);
}

RtpListLink *WaitList(TransportInstance *pstTrans, uint32_t uiKind) {
  return uiKind == TRANSPORT_CRYPTO_ENCRYPT ? &pstTrans->stEncryptWait : &pstTrans->stDecryptWait;
}

void CountCryptoFailure(TransportInstance *pstTrans, uint32_t uiKind) {
  if (uiKind == TRANSPORT_CRYPTO_ENCRYPT)
    ++pstTrans->uiEncryptErr;
  else
    ++pstTrans->uiDecryptErr;
}

// The next packet of a port, through encryption when it is installed; null when none is ready.
RtpBuffer *PullPacket(TransportInstance *pstTrans, TrafficPort *pstPort, bool *pbEmpty) {
  RtpBuffer *pstBuf = nullptr;
  *pbEmpty = false;
  if (pstPort->pfnSend(pstPort->ulHandle, &pstBuf) != 0 || pstBuf == nullptr) {
    *pbEmpty = true;
    return nullptr;
  }
  if (!RtpBufferIsValid(pstBuf)) {
    *pbEmpty = true;
    return nullptr;
  }
  if (pstTrans->pfnEncrypt == nullptr || pstTrans->pEncryptUser == nullptr) return pstBuf;
  if (!TransportCryptoPush(pstTrans, TRANSPORT_CRYPTO_ENCRYPT, pstBuf)) {
    RtpFreeBuffer(pstBuf);  // refused: the packet is dropped, the next one is tried
    return nullptr;
  }
  RtpBuffer *pstOut = TransportCryptoPop(pstTrans, TRANSPORT_CRYPTO_ENCRYPT);
  if (pstOut == nullptr) *pbEmpty = true;  // nothing finished yet
  return pstOut;
}

// Sends from one port while the budget lasts; returns the millibits sent.
int64_t DrainPort(TransportInstance *pstTrans, TrafficPort *pstPort, int64_t lBudget) {
  int64_t lSent = 0;
  while (lBudget > 0) {
    bool bEmpty = false;
    RtpBuffer *pstBuf = PullPacket(pstTrans, pstPort, &bEmpty);
    if (pstBuf == nullptr) {
      if (bEmpty) break;
      continue;
    }
    const int64_t lCost = PacketCost(TransportSendOnePacket(pstTrans, pstPort, pstBuf));
    RtpFreeBuffer(pstBuf);
    lBudget -= lCost;  // the last packet may overdraw the budget
    lSent += lCost;
  }
  return lSent;
}

}  // namespace

int64_t TransportPacketCost(uint32_t uiLen) {
  return uiLen == 0 ? 0 : (static_cast<int64_t>(uiLen) + kHeaderOverheadBytes) * kMillibitsPerByte;
}

uint32_t TransportSendOnePacket(TransportInstance *pstTrans, TrafficPort *pstPort,
                                RtpBuffer *pstBuf) {
  const uint32_t uiWidth = pstTrans->uiSendKeyWidth;
  if (uiWidth != 0) {
    const int32_t iMoved = RtpBufferSeek(pstBuf, -static_cast<int32_t>(uiWidth));
    if (iMoved != -static_cast<int32_t>(uiWidth)) {
      // No headroom for the key: the packet cannot be framed and is dropped.
      (void)RtpBufferSeek(pstBuf, -iMoved);
      ++pstTrans->uiSendDrops;
      RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "no headroom for the key DataLength=%u",
                pstBuf->uiLength);
      return pstBuf->uiLength;
    }
    for (uint32_t i = 0; i < uiWidth; ++i)
      pstBuf->pucData[i] = static_cast<uint8_t>(pstPort->uiSendKey >> (8 * (uiWidth - 1 - i)));
  }
  const RtpHandle handle = pstTrans->pstCtx->ulHandle.load(std::memory_order_relaxed);
  if (!RtpBufferDropMark(pstBuf)) {
    if (pstTrans->pfnIo != nullptr) {
      RtpBuffer *pstOut = pstBuf;
      if (pstTrans->pfnIo(pstTrans->pstCtx->pUser, handle, TRANSPORT_IO_SEND, &pstOut,
                          pstPort->pstSendAddr, &pstTrans->stLocal) != 0)
        ++pstTrans->uiSendDrops;
    } else {
      struct sockaddr_storage stAddr {};
      socklen_t uiAddrLen = 0;
      int iSent = -1;
      int iErr = EDESTADDRREQ;
      if (pstTrans->iSocket >= 0 &&
          TransportToSockaddr(pstPort->pstSendAddr, &stAddr, &uiAddrLen)) {
        iSent = PLAX_Sendto(pstTrans->iSocket, pstBuf->pucData, pstBuf->uiLength, 0,
                            reinterpret_cast<struct sockaddr *>(&stAddr), uiAddrLen);
        iErr = PLAX_GetLastSocketErr();
      }
      if (iSent < 0) {
        ++pstTrans->uiSendDrops;
        pstTrans->iLastSockErr = iErr;
        RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR,
                  "tsocket_sendto error %lx %s DataLength=%u ts_socket=%d os_socket=%d",
                  static_cast<unsigned long>(handle), PLAX_StrError(iErr), pstBuf->uiLength,
                  pstTrans->iSocket, pstTrans->iRealSocket);
      }
    }
  }
  ++pstTrans->uiTxPackets;
  ++pstTrans->uiPeriodTxPackets;
  pstTrans->uiTxBytes += pstBuf->uiLength;
  pstTrans->uiPeriodTxBytes += pstBuf->uiLength;
  if (uiWidth != 0) (void)RtpBufferSeek(pstBuf, static_cast<int32_t>(uiWidth));
  return pstBuf->uiLength;
}

// ---------------------------------------------------------------------------------------------
// Crypto work queue
// ---------------------------------------------------------------------------------------------

bool TransportCryptoPush(TransportInstance *pstTrans, uint32_t uiKind, RtpBuffer *pstIn) {
  const bool bEncrypt = uiKind == TRANSPORT_CRYPTO_ENCRYPT;
  TransportCryptoFn pfnFn = bEncrypt ? pstTrans->pfnEncrypt : pstTrans->pfnDecrypt;
  void *pUser = bEncrypt ? pstTrans->pEncryptUser : pstTrans->pDecryptUser;
  if (pfnFn == nullptr || pUser == nullptr) return false;
  RtpBuffer *pstOut = nullptr;
  if (bEncrypt) {
    pstOut = RtpAllocBufferType(0);
    if (pstOut != nullptr) RtpBufferSetDropMark(pstOut, RtpBufferDropMark(pstIn));
  } else {
    pstOut = RtpCopyBuffer(pstIn);  // decryption works in place
  }
  if (pstOut == nullptr) {
    CountCryptoFailure(pstTrans, uiKind);
    return false;
  }
  RtpListLink *pstLink = RtpListFirst(&pstTrans->stWorkFree);
  if (pstLink == nullptr) {
    RtpFreeBuffer(pstOut);
    CountCryptoFailure(pstTrans, uiKind);
    return false;
  }
  TransportCryptoWork *pstWork = RTP_CONTAINER_OF(pstLink, TransportCryptoWork, stLink);
  RtpListInsertTail(WaitList(pstTrans, uiKind), &pstWork->stLink);
  pstWork->pstIn = pstIn;
  pstWork->pstOut = pstOut;
  __atomic_store_n(&pstWork->uiState, TRANSPORT_CRYPTO_PENDING, __ATOMIC_RELEASE);
  const RtpHandle handle = pstTrans->pstCtx->ulHandle.load(std::memory_order_relaxed);
  pfnFn(handle, pUser, uiKind, pstIn, pstOut, &pstWork->uiState);
  if (LoadState(pstWork) == TRANSPORT_CRYPTO_PENDING) {
    RtpListInsertTail(&pstTrans->stWorkFree, &pstWork->stLink);  // refused
    pstWork->pstIn = nullptr;
    pstWork->pstOut = nullptr;
    RtpFreeBuffer(pstOut);
    CountCryptoFailure(pstTrans, uiKind);
    return false;
  }
  return true;  // the entry now holds the input's reference
}

RtpBuffer *TransportCryptoPop(TransportInstance *pstTrans, uint32_t uiKind) {
  RtpListLink *pstLink = RtpListFirst(WaitList(pstTrans, uiKind));
  if (pstLink == nullptr) return nullptr;
  TransportCryptoWork *pstWork = RTP_CONTAINER_OF(pstLink, TransportCryptoWork, stLink);
  const uint32_t uiState = LoadState(pstWork);
  if (uiState == TRANSPORT_CRYPTO_WORKING || uiState == TRANSPORT_CRYPTO_PENDING) return nullptr;
  RtpBuffer *pstResult = pstWork->pstOut;
  if (uiState != TRANSPORT_CRYPTO_DONE) {
    RtpFreeBuffer(pstResult);
    pstResult = nullptr;
    CountCryptoFailure(pstTrans, uiKind);
  }
  RtpFreeBuffer(pstWork->pstIn);
  pstWork->pstIn = nullptr;
  pstWork->pstOut = nullptr;
  RtpListInsertTail(&pstTrans->stWorkFree, &pstWork->stLink);
  return pstResult;
}

void TransportCryptoDrop(TransportInstance *pstTrans, uint32_t uiKind) {
  RtpListLink *pstWait = WaitList(pstTrans, uiKind);
  for (RtpListLink *pstLink = RtpListFirst(pstWait); pstLink != nullptr;
       pstLink = RtpListFirst(pstWait)) {
    TransportCryptoWork *pstWork = RTP_CONTAINER_OF(pstLink, TransportCryptoWork, stLink);
    RtpFreeBuffer(pstWork->pstIn);
    RtpFreeBuffer(pstWork->pstOut);
    pstWork->pstIn = nullptr;
    pstWork->pstOut = nullptr;
    RtpListInsertTail(&pstTrans->stWorkFree, &pstWork->stLink);
  }
}

// ---------------------------------------------------------------------------------------------
// Pacing setters
// ---------------------------------------------------------------------------------------------

uint32_t TransportSetBitrate(RtpHandle transport, RtpHandle port, uint32_t uiKbps) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  TrafficPort *pstPort = TransportFindPort(pstTrans, port);
  if (pstPort == nullptr) return 1;
  if (!RtpListLinked(&pstPort->stSendLink)) return 0;  // no send function: nothing to pace
  pstPort->uiBitrate = uiKbps;
  if (pstPort->uiBurst < uiKbps) pstPort->uiBurst = uiKbps;
  RtpListUnlink(&pstPort->stSendLink);
  for (RtpListLink *pstLink = RtpListFirst(&pstTrans->stSendList); pstLink != nullptr;
       pstLink = RtpListNext(&pstTrans->stSendList, pstLink)) {
    const TrafficPort *pstOther = RTP_CONTAINER_OF(pstLink, TrafficPort, stSendLink);
    if (pstOther->uiBitrate >= uiKbps) {
      RtpListInsertBefore(pstLink, &pstPort->stSendLink);
      return 0;
    }
  }
  RtpListInsertTail(&pstTrans->stSendList, &pstPort->stSendLink);
  return 0;
}

uint32_t TransportSetBursty(RtpHandle transport, RtpHandle port, uint32_t uiKbps) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  TrafficPort *pstPort = TransportFindPort(pstTrans, port);
  if (pstPort == nullptr) return 1;
  pstPort->uiBurst = uiKbps > pstPort->uiBitrate ? uiKbps : pstPort->uiBitrate;
  return 0;
}

uint32_t TransportSetDuplicate(RtpHandle transport, uint32_t uiCount) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  pstTrans->uiDuplicate = uiCount;
  return 0;
}

uint32_t TransportSetEncryption(RtpHandle transport, uint32_t uiKind, void *pUser,
                                TransportCryptoFn pfnCrypto) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  if (uiKind != TRANSPORT_CRYPTO_ENCRYPT && uiKind != TRANSPORT_CRYPTO_DECRYPT) return 1;
  if (uiKind == TRANSPORT_CRYPTO_ENCRYPT) {
    pstTrans->pfnEncrypt = pfnCrypto;
    pstTrans->pEncryptUser = pUser;
  } else {
    pstTrans->pfnDecrypt = pfnCrypto;
    pstTrans->pDecryptUser = pUser;
  }
  if (pUser == nullptr || pfnCrypto == nullptr) TransportCryptoDrop(pstTrans, uiKind);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The peer's rate, shared by every send port
// ---------------------------------------------------------------------------------------------

namespace {

// With the peer's rate set, the credit it gives may gather (or be overdrawn) for this long: a
// request for a lost burst is answered at once, but resends and fresh packets together average out
// at the peer's rate.
constexpr int64_t kPeerWindowUs = 100000;

int64_t Clamp(int64_t lValue, int64_t lLimit) {
  if (lValue > lLimit) return lLimit;
  return lValue < -lLimit ? -lLimit : lValue;
}

int64_t PeerCreditCap(const TransportPeerBudget &stPeer) {
  return static_cast<int64_t>(stPeer.uiKbps) * kPeerWindowUs;
}

// The resends' quarter gathers (or is overdrawn) for one burst window at most.
int64_t PeerResendCap(const TransportPeerBudget &stPeer) {
  return TransportResendShare(stPeer.uiKbps, kTransportBurstWindowUs);
}

}  // namespace

int64_t TransportResendShare(uint32_t uiKbps, int64_t lWindowUs) {
  return static_cast<int64_t>(uiKbps) * lWindowUs * kResendSharePercent / 100;
}

bool TransportPeerRated(const TransportInstance *pstTrans) {
  return pstTrans != nullptr && pstTrans->stPeer.uiKbps != 0;
}

bool TransportPeerTakesResend(TransportInstance *pstTrans, uint32_t uiLen) {
  TransportPeerBudget &stPeer = pstTrans->stPeer;
  if (stPeer.lCredit > 0) return true;
  if (stPeer.lResendCredit <= 0) return false;
  stPeer.lResendCredit =
      Clamp(stPeer.lResendCredit - TransportPacketCost(uiLen), PeerResendCap(stPeer));
  return true;
}

void TransportPeerCharge(TransportInstance *pstTrans, uint32_t uiLen) {
  TransportPeerBudget &stPeer = pstTrans->stPeer;
  if (stPeer.uiKbps == 0) return;
  stPeer.lCredit = Clamp(stPeer.lCredit - TransportPacketCost(uiLen), PeerCreditCap(stPeer));
}

void TransportPeerEarn(TransportInstance *pstTrans, uint32_t uiElapsedUs) {
  TransportPeerBudget &stPeer = pstTrans->stPeer;
  if (stPeer.uiKbps == 0) return;
  const int64_t lUs = uiElapsedUs < kPeerWindowUs ? uiElapsedUs : kPeerWindowUs;
  stPeer.lCredit =
      Clamp(stPeer.lCredit + static_cast<int64_t>(stPeer.uiKbps) * lUs, PeerCreditCap(stPeer));
  const int64_t lBurstUs =
      uiElapsedUs < kTransportBurstWindowUs ? uiElapsedUs : kTransportBurstWindowUs;
  stPeer.lResendCredit = Clamp(stPeer.lResendCredit + TransportResendShare(stPeer.uiKbps, lBurstUs),
                               PeerResendCap(stPeer));
}

uint32_t TransportSetPeerBandwidth(RtpHandle transport, uint32_t uiKbps) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_FUNC, "%u", uiKbps);
  TransportPeerBudget &stPeer = pstTrans->stPeer;
  if (stPeer.uiKbps == uiKbps) return 0;
  // The first rate starts with the credit of one window, so the first requests are answered; a
  // later rate keeps the credit (or debt) as it stands, within its own window: a peer that
  // changes its rate often must not gain a window each time.
  stPeer.uiKbps = uiKbps;
  stPeer.lCredit =
      stPeer.bSeen == 0 ? PeerCreditCap(stPeer) : Clamp(stPeer.lCredit, PeerCreditCap(stPeer));
  if (uiKbps != 0) stPeer.bSeen = 1;
  stPeer.lResendCredit = Clamp(stPeer.lResendCredit, PeerResendCap(stPeer));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Paced send
// ---------------------------------------------------------------------------------------------

int64_t TransportSendData2Network(RtpHandle transport, int32_t iElapsedUs) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr) return 0;
  int64_t lTotal = 0;
  for (RtpListLink *pstLink = RtpListFirst(&pstTrans->stSendList); pstLink != nullptr;) {
    TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stSendLink);
    pstLink = RtpListNext(&pstTrans->stSendList, pstLink);
    const bool bUnlimited = iElapsedUs <= 0 || pstPort->uiBitrate == 0;
    const int64_t lUs =
        bUnlimited ? 0
                   : (iElapsedUs < kTransportBurstWindowUs ? iElapsedUs : kTransportBurstWindowUs);
    const int64_t lRt = static_cast<int64_t>(pstPort->uiBitrate) * lUs;
    const int64_t lBt = static_cast<int64_t>(pstPort->uiBurst) * lUs;
    int64_t lBudget = kUnlimited;
    if (!bUnlimited) {
      if (lRt <= pstPort->lRateDebt)
        lBudget = 0;
      else if (lBt > pstPort->lBurstDebt)
        lBudget = lBt - pstPort->lBurstDebt;
      else
        lBudget = lRt - pstPort->lRateDebt;
    }
    const int64_t lSent = DrainPort(pstTrans, pstPort, lBudget);
    lTotal += lSent;
    if (bUnlimited) continue;
    pstPort->lBurstDebt += lSent;
    pstPort->lRateDebt += lSent;
    pstPort->lBurstDebt = pstPort->lBurstDebt - lBt > 0 ? pstPort->lBurstDebt - lBt : 0;
    pstPort->lRateDebt = pstPort->lRateDebt - lRt > 0 ? pstPort->lRateDebt - lRt : 0;
  }
  return lTotal;
}

int64_t TransportWriteExtraBits(RtpHandle transport, int64_t *plBudget) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr || plBudget == nullptr) return 0;
  int64_t lTotal = 0;
  for (RtpListLink *pstLink = RtpListFirst(&pstTrans->stSendList);
       pstLink != nullptr && *plBudget > 0;) {
    TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stSendLink);
    pstLink = RtpListNext(&pstTrans->stSendList, pstLink);
    const int64_t lSent = DrainPort(pstTrans, pstPort, *plBudget);
    *plBudget -= lSent;
    lTotal += lSent;
  }
  return lTotal;
}
