// UDP transport: one socket carrying the datagrams of any number of attached RTP and RTCP
// instances (traffic ports), with optional 2- or 4-byte multiplex keys, the stack's redirect
// datagram, and demultiplexing by key or by learnt SSRC.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/util/byte_reader.h"
#include "rtp/rtp_internal.h"

namespace {

// Handles of the live transports by slot, read without the init mutex by the print and lookup
// functions (each entry is re-validated by the context lookup).
std::atomic<RtpHandle> g_aulTransportRegistry[RTP_MAX_CONTEXTS];

constexpr int kSocketBufferBytes = 1048576;  // send and receive buffer of the transport's socket
constexpr uint32_t kRecvDatagramMax = 2560;  // a pool-0 buffer's whole data area
constexpr uint32_t kBlockWaitMs = 100;       // blocking receive mode waits this long at most
constexpr uint32_t kSsrcOffsetRtp = 8;       // SSRC position in an RTP header
constexpr uint32_t kSsrcOffsetRtcp = 4;      // sender SSRC position in an RTCP packet
constexpr uint32_t kArqMarkerLen = 4;        // kind byte and "ARQ"
// Datagrams one receive call takes from the socket: a flood waits in the socket (and is dropped by
// the system when its buffer fills) instead of holding the driving thread.
constexpr uint32_t kMaxDatagramsPerRead = 256;
constexpr uint32_t kMaxPeerFilter = 16;  // peer addresses a read checks sources against

enum DatagramKind : uint32_t { kKindData = 0, kKindArq = 1, kKindDiscard = 2, kKindRedirect = 3 };
enum BucketKind : uint32_t { kBucketNone = 0, kBucketKey = 1, kBucketSsrc = 2 };

bool SameIp(const RtpNwAddress &a, const RtpNwAddress &b) {
  if (a.usFamily != b.usFamily) return false;
  if (a.usFamily == AF_INET) return std::memcmp(a.aucIpv4, b.aucIpv4, sizeof(a.aucIpv4)) == 0;
  if (a.usFamily == ORV_Socket_Get_AF_INET6())
    return std::memcmp(a.aucIpv6, b.aucIpv6, sizeof(a.aucIpv6)) == 0;
  return false;
}

void ReleasePeer(TrafficPort *pstPort) {
  TransportPeerAddress *pstPeer = pstPort->pstPeer;
  pstPort->pstPeer = nullptr;
  pstPort->pstSendAddr = &pstPort->pstTransport->stRemote;
  if (pstPeer == nullptr) return;
  if (pstPeer->uiRef != 0) --pstPeer->uiRef;
  if (pstPeer->uiRef == 0) RtpUtilMemFree(pstPeer);
}

void FreePort(TransportInstance *pstTrans, TrafficPort *pstPort) {
  if (RtpListLinked(&pstPort->stRecvLink) && pstTrans->uiRecvEntries != 0)
    --pstTrans->uiRecvEntries;
  if (RtpListLinked(&pstPort->stSendLink) && pstTrans->uiSendEntries != 0)
    --pstTrans->uiSendEntries;
  RtpListUnlink(&pstPort->stRecvLink);
  RtpListUnlink(&pstPort->stSendLink);
  RtpListUnlink(&pstPort->stTickLink);
  RtpListUnlink(&pstPort->stBucketLink);
  const uint32_t uiSlot = RtpHandleSlot(pstPort->ulHandle);
  if (uiSlot < kTransportPorts && pstTrans->apstPorts[uiSlot] == pstPort)
    pstTrans->apstPorts[uiSlot] = nullptr;
  ReleasePeer(pstPort);
  RtpUtilMemFree(pstPort);
}

void CloseSocket(TransportInstance *pstTrans) {
  if (pstTrans->iSocket >= 0) (void)PLAX_CloseSocket(pstTrans->iSocket);
  pstTrans->iSocket = -1;
}

// The big-endian word of uiWidth bytes (2 or 4) at byte uiAt of a received packet; false when the
// packet does not hold it.
bool ReadWordAt(const RtpBuffer *pstBuf, uint32_t uiAt, uint32_t uiWidth, uint32_t *puiOut) {
  ByteReader in(pstBuf->pucData, pstBuf->uiLength);
  if (!in.Skip(uiAt)) return false;
  if (uiWidth == 2) {
    uint16_t usWord = 0;
    if (!in.ReadU16(&usWord)) return false;
    *puiOut = usWord;
    return true;
  }
  return uiWidth == 4 && in.ReadU32(puiOut);
}

uint32_t ClassifyDatagram(const RtpBuffer *pstBuf) {
  RtpRedirectInfo stRedirect{};
  if (RtpHdrReadRedirect(pstBuf->pucData, pstBuf->uiLength, &stRedirect) == 0)
    return stRedirect.usKind == RTP_REDIRECT_KIND && stRedirect.usValue16 == 0 ? kKindRedirect
                                                                               : kKindDiscard;
  ByteReader in(pstBuf->pucData, pstBuf->uiLength);
  uint8_t aucMarker[kArqMarkerLen] = {0};
  if (in.PeekBytes(aucMarker, sizeof(aucMarker)) && (aucMarker[0] == 0 || aucMarker[0] == 1) &&
      PLAX_MemCmp(aucMarker + 1, "ARQ", 3) == 0)
    return kKindArq;
  return kKindData;
}

// Offers the packet to the ports of one list; returns the port that took it.
TrafficPort *OfferBucket(RtpListLink *pstBucket, RtpBuffer *pstBuf, uint32_t uiKind,
                         uint32_t uiValue) {
  for (RtpListLink *pstLink = RtpListFirst(pstBucket); pstLink != nullptr;) {
    TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stBucketLink);
    pstLink = RtpListNext(pstBucket, pstLink);
    // A bucket holds every key (or SSRC) with the same low byte: only the port's own value matches.
    const uint32_t uiOwn = uiKind == kBucketKey ? pstPort->uiRecvKey : pstPort->uiLearntSsrc;
    if (pstPort->uiBucketKind != uiKind || uiOwn != uiValue || pstPort->pfnRecv == nullptr)
      continue;
    if (pstPort->pfnRecv(pstPort->ulHandle, pstBuf) == 0) return pstPort;
  }
  return nullptr;
}

TrafficPort *Demultiplex(TransportInstance *pstTrans, RtpBuffer *pstBuf) {
  const uint32_t uiWidth = pstTrans->uiRecvKeyWidth;
  uint32_t uiLen = pstBuf->uiLength;
  uint32_t uiKey = 0;
  if (uiWidth != 0 && uiLen > uiWidth && ReadWordAt(pstBuf, 0, uiWidth, &uiKey)) {
    (void)RtpBufferSeek(pstBuf, static_cast<int32_t>(uiWidth));
    return OfferBucket(&pstTrans->astKeyTable[uiKey & 0xFFu], pstBuf, kBucketKey, uiKey);
  }
  if (uiLen == 0) return nullptr;
  const uint32_t uiOffset = pstTrans->uiSsrcOffset;
  uint32_t uiSsrc = 0;
  if (uiOffset != 0 && uiLen > uiOffset + 4 && ReadWordAt(pstBuf, uiOffset, 4, &uiSsrc)) {
    TrafficPort *pstPort =
        OfferBucket(&pstTrans->astSsrcTable[uiSsrc & 0xFFu], pstBuf, kBucketSsrc, uiSsrc);
    if (pstPort != nullptr) return pstPort;
  }
  for (RtpListLink *pstLink = RtpListFirst(&pstTrans->stRecvList); pstLink != nullptr;) {
    TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stRecvLink);
    pstLink = RtpListNext(&pstTrans->stRecvList, pstLink);
    if (pstPort->pfnRecv == nullptr || pstPort->pfnRecv(pstPort->ulHandle, pstBuf) != 0) continue;
    const uint32_t uiType = RtpHandleType(pstPort->ulHandle);
    if (uiType == RTP_INSTANCE_RTP) pstTrans->uiSsrcOffset = kSsrcOffsetRtp;
    if (uiType == RTP_INSTANCE_RTCP) pstTrans->uiSsrcOffset = kSsrcOffsetRtcp;
    const uint32_t uiAt = pstTrans->uiSsrcOffset;
    if (uiAt != 0 && uiLen > uiAt + 4 && ReadWordAt(pstBuf, uiAt, 4, &uiSsrc)) {
      RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_INFO,
                "Insert packet into ssrc hash table SSRC=0x%x Chn=0x%lx", uiSsrc,
                static_cast<unsigned long>(pstPort->ulHandle));
      RtpListInsertTail(&pstTrans->astSsrcTable[uiSsrc & 0xFFu], &pstPort->stBucketLink);
      pstPort->uiBucketKind = kBucketSsrc;
      pstPort->uiLearntSsrc = uiSsrc;
    }
    return pstPort;
  }
  return nullptr;
}

// An ARQ packet carries no multiplex key and no SSRC: it belongs to the RTCP ports only, in
// receive-list order.
TrafficPort *OfferArq(TransportInstance *pstTrans, RtpBuffer *pstBuf) {
  for (RtpListLink *pstLink = RtpListFirst(&pstTrans->stRecvList); pstLink != nullptr;) {
    TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stRecvLink);
    pstLink = RtpListNext(&pstTrans->stRecvList, pstLink);
    if (RtpHandleType(pstPort->ulHandle) != RTP_INSTANCE_RTCP || pstPort->pfnRecv == nullptr)
      continue;
    if (pstPort->pfnRecv(pstPort->ulHandle, pstBuf) == 0) return pstPort;
  }
  return nullptr;
}

// Handles one received datagram (the transport holds one reference, dropped here).
void HandleDatagram(TransportInstance *pstTrans, RtpBuffer *pstBuf, const RtpNwAddress &stFrom,
                    uint32_t uiKind) {
  ++pstTrans->uiRxPackets;
  ++pstTrans->uiPeriodRxPackets;
  pstTrans->uiRxBytes += pstBuf->uiLength;
  pstTrans->uiPeriodRxBytes += pstBuf->uiLength;

  if (uiKind == kKindRedirect) {
    // Only the current peer's host may move the stream, and only to a usable port of the same
    // address family.
    if (SameIp(stFrom, pstTrans->stRemote) && stFrom.usPort != 0) {
      pstTrans->stRemote = stFrom;
      RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_INFO, "Redirect to port %u", ntohs(stFrom.usPort));
    }
    RtpFreeBuffer(pstBuf);
    return;
  }
  if (uiKind == kKindDiscard) {
    RtpFreeBuffer(pstBuf);
    return;
  }
  const uint32_t uiWidth = pstTrans->uiRecvKeyWidth;
  if (uiKind == kKindData && pstTrans->pfnDecrypt != nullptr && pstTrans->pDecryptUser != nullptr) {
    const bool bKeyed = uiWidth != 0 && pstBuf->uiLength > uiWidth;
    if (bKeyed) (void)RtpBufferSeek(pstBuf, static_cast<int32_t>(uiWidth));
    if (!TransportCryptoPush(pstTrans, TRANSPORT_CRYPTO_DECRYPT, pstBuf)) {
      RtpFreeBuffer(pstBuf);
      return;
    }
    pstBuf = TransportCryptoPop(pstTrans, TRANSPORT_CRYPTO_DECRYPT);
    if (pstBuf == nullptr) return;
    if (bKeyed) (void)RtpBufferSeek(pstBuf, -static_cast<int32_t>(uiWidth));
  }
  TrafficPort *pstPort =
      uiKind == kKindArq ? OfferArq(pstTrans, pstBuf) : Demultiplex(pstTrans, pstBuf);
  if (pstPort == nullptr) {
    ++pstTrans->uiRecvDrops;
  } else if (uiWidth != 0 && pstPort->pstPeer != nullptr &&
             SameIp(pstPort->pstPeer->stAddr, stFrom) && stFrom.usPort != 0) {
    pstPort->pstPeer->stAddr = stFrom;
  }
  RtpFreeBuffer(pstBuf);
}

// Reads one datagram from the external I/O function; false when nothing was there.
bool ReadOneExternal(TransportInstance *pstTrans) {
  RtpNwAddress stFrom{};
  RtpBuffer *pstBuf = nullptr;
  const RtpHandle handle = pstTrans->pstCtx->ulHandle.load(std::memory_order_relaxed);
  if (pstTrans->pfnIo(pstTrans->pstCtx->pUser, handle, TRANSPORT_IO_RECV, &pstBuf, &stFrom,
                      nullptr) != 0 ||
      !RtpBufferIsValid(pstBuf))
    return false;
  // The buffer comes from another layer: a length past its own data area is never read.
  const uint32_t uiCapacity = RtpBufferCapacity(pstBuf);
  if (pstBuf->uiLength > uiCapacity) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "received length %u over the buffer's %u",
              pstBuf->uiLength, uiCapacity);
    ++pstTrans->uiRecvDrops;
    RtpFreeBuffer(pstBuf);
    return true;  // consumed: keep reading
  }
  HandleDatagram(pstTrans, pstBuf, stFrom, kKindData);
  return true;
}

// The hosts a socket read accepts datagrams from: the remote address and every port's own peer.
// An empty filter (no peer known yet, or too many to check) accepts every source.
struct PeerFilter {
  uint32_t uiCount = 0;
  bool bOpen = true;
  RtpNwAddress astAddr[kMaxPeerFilter];

  void Add(const RtpNwAddress &stAddr) {
    if (TransportAddrLen(&stAddr) == 0) return;
    for (uint32_t i = 0; i < uiCount; ++i)
      if (SameIp(astAddr[i], stAddr)) return;
    if (uiCount == kMaxPeerFilter) {
      bOpen = true;
      return;
    }
    astAddr[uiCount++] = stAddr;
  }
  bool Accepts(const RtpNwAddress &stFrom) const {
    if (bOpen) return true;
    for (uint32_t i = 0; i < uiCount; ++i)
      if (SameIp(astAddr[i], stFrom)) return true;
    return false;
  }
};

PeerFilter FilterOf(const TransportInstance *pstTrans) {
  PeerFilter stFilter;
  stFilter.bOpen = false;
  stFilter.Add(pstTrans->stRemote);
  for (const TrafficPort *pstPort : pstTrans->apstPorts)
    if (pstPort != nullptr && pstPort->pstPeer != nullptr) stFilter.Add(pstPort->pstPeer->stAddr);
  if (stFilter.uiCount == 0) stFilter.bOpen = true;
  return stFilter;
}

// Receives one datagram into the buffer's data area, without the transport's lock. A datagram
// longer than the area arrives cut short; *pbTruncated tells so (the length is then not the
// datagram's).
int ReceiveInto(int iFd, RtpBuffer *pstBuf, struct sockaddr_storage *pstSrc, socklen_t *puiSrcLen,
                bool *pbTruncated) {
  struct iovec stIov {
    pstBuf->pucData, kRecvDatagramMax
  };
  struct msghdr stMsg {};
  stMsg.msg_name = pstSrc;
  stMsg.msg_namelen = *puiSrcLen;
  stMsg.msg_iov = &stIov;
  stMsg.msg_iovlen = 1;
  const ssize_t lGot = recvmsg(iFd, &stMsg, 0);
  *puiSrcLen = stMsg.msg_namelen;
  *pbTruncated = lGot >= 0 && (stMsg.msg_flags & MSG_TRUNC) != 0;
  return static_cast<int>(lGot);
}

struct ReceivedDatagram {
  RtpBuffer *pstBuf;
  RtpNwAddress stFrom;
};

// Receives up to kMaxDatagramsPerRead datagrams from the descriptor without any lock held; those
// from hosts the filter refuses are freed at once and counted in *puiForeign.
uint32_t ReceiveBatch(int iFd, const PeerFilter &stFilter, ReceivedDatagram *pstOut,
                      uint32_t *puiForeign, uint32_t *puiTruncated) {
  uint32_t uiGot = 0;
  for (uint32_t uiTries = 0; uiTries < kMaxDatagramsPerRead; ++uiTries) {
    RtpBuffer *pstBuf = RtpAllocBufferType(0);
    if (pstBuf == nullptr) break;  // the datagrams wait in the socket for the next call
    (void)RtpBufferRewind(pstBuf);
    struct sockaddr_storage stSrc {};
    socklen_t uiSrcLen = sizeof(stSrc);
    bool bTruncated = false;
    const int iGot = ReceiveInto(iFd, pstBuf, &stSrc, &uiSrcLen, &bTruncated);
    if (iGot < 0) {
      RtpFreeBuffer(pstBuf);
      break;
    }
    if (bTruncated) {
      ++*puiTruncated;
      RtpFreeBuffer(pstBuf);
      continue;
    }
    RtpNwAddress stFrom{};
    (void)TransportFromSockaddr(&stSrc, uiSrcLen, &stFrom);
    if (iGot == 0 || !stFilter.Accepts(stFrom)) {
      if (iGot != 0) ++*puiForeign;
      RtpFreeBuffer(pstBuf);
      continue;
    }
    pstBuf->uiLength = static_cast<uint32_t>(iGot);
    pstOut[uiGot++] = {pstBuf, stFrom};
  }
  return uiGot;
}

}  // namespace

namespace {

constexpr uint32_t kTruncTraceEvery = 1000;  // a flood of long datagrams is traced this sparsely

// Counts datagrams dropped as cut short; the first one and every thousandth after it are traced.
void CountTruncated(TransportInstance *pstTrans, uint32_t uiCount) {
  if (uiCount == 0) return;
  const uint32_t uiBefore = pstTrans->uiTruncDrops;
  pstTrans->uiTruncDrops += uiCount;
  if (uiBefore == 0 || uiBefore / kTruncTraceEvery != pstTrans->uiTruncDrops / kTruncTraceEvery)
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "datagram over %u bytes dropped total=%u",
              kRecvDatagramMax, pstTrans->uiTruncDrops);
}

}  // namespace

// Reads one datagram; false when nothing was there (or no buffer was free).
bool TransportReadOne(TransportInstance *pstTrans) {
  if (pstTrans->pfnIo != nullptr) return ReadOneExternal(pstTrans);
  if (pstTrans->iSocket < 0) return false;
  ReceivedDatagram stOne{};
  const PeerFilter stFilter = FilterOf(pstTrans);
  RtpBuffer *pstBuf = RtpAllocBufferType(0);
  if (pstBuf == nullptr) return false;
  (void)RtpBufferRewind(pstBuf);
  struct sockaddr_storage stSrc {};
  socklen_t uiSrcLen = sizeof(stSrc);
  bool bTruncated = false;
  const int iGot = ReceiveInto(pstTrans->iSocket, pstBuf, &stSrc, &uiSrcLen, &bTruncated);
  if (iGot <= 0) {
    RtpFreeBuffer(pstBuf);
    return iGot == 0;
  }
  if (bTruncated) {
    CountTruncated(pstTrans, 1);
    RtpFreeBuffer(pstBuf);
    return true;
  }
  (void)TransportFromSockaddr(&stSrc, uiSrcLen, &stOne.stFrom);
  if (!stFilter.Accepts(stOne.stFrom)) {
    ++pstTrans->uiForeignDrops;
    RtpFreeBuffer(pstBuf);
    return true;
  }
  pstBuf->uiLength = static_cast<uint32_t>(iGot);
  HandleDatagram(pstTrans, pstBuf, stOne.stFrom, ClassifyDatagram(pstBuf));
  return true;
}

namespace {}  // namespace

// ---------------------------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------------------------

uint32_t TransportAddrLen(const RtpNwAddress *pstAddr) {
  if (pstAddr->usFamily == AF_INET) return sizeof(struct sockaddr_in);
  if (pstAddr->usFamily == ORV_Socket_Get_AF_INET6()) return sizeof(struct sockaddr_in6);
  return 0;
}

bool TransportToSockaddr(const RtpNwAddress *pstAddr, struct sockaddr_storage *pstOut,
                         socklen_t *puiLen) {
  std::memset(pstOut, 0, sizeof(*pstOut));
  if (pstAddr->usFamily == AF_INET) {
    auto *pstIn = reinterpret_cast<struct sockaddr_in *>(pstOut);
    pstIn->sin_family = AF_INET;
    pstIn->sin_port = pstAddr->usPort;
    std::memcpy(&pstIn->sin_addr, pstAddr->aucIpv4, sizeof(pstAddr->aucIpv4));
    *puiLen = sizeof(*pstIn);
    return true;
  }
  if (pstAddr->usFamily == ORV_Socket_Get_AF_INET6()) {
    auto *pstIn6 = reinterpret_cast<struct sockaddr_in6 *>(pstOut);
    pstIn6->sin6_family = static_cast<sa_family_t>(ORV_Socket_Get_AF_INET6());
    pstIn6->sin6_port = pstAddr->usPort;
    std::memcpy(&pstIn6->sin6_addr, pstAddr->aucIpv6, sizeof(pstAddr->aucIpv6));
    pstIn6->sin6_scope_id = pstAddr->uiScopeId;
    *puiLen = sizeof(*pstIn6);
    return true;
  }
  return false;
}

bool TransportFromSockaddr(const struct sockaddr_storage *pstIn, socklen_t uiLen,
                           RtpNwAddress *pstOut) {
  *pstOut = RtpNwAddress{};
  if (pstIn->ss_family == AF_INET && uiLen >= sizeof(struct sockaddr_in)) {
    const auto *pstV4 = reinterpret_cast<const struct sockaddr_in *>(pstIn);
    pstOut->usFamily = AF_INET;
    pstOut->usPort = pstV4->sin_port;
    std::memcpy(pstOut->aucIpv4, &pstV4->sin_addr, sizeof(pstOut->aucIpv4));
    return true;
  }
  if (pstIn->ss_family == ORV_Socket_Get_AF_INET6() && uiLen >= sizeof(struct sockaddr_in6)) {
    const auto *pstV6 = reinterpret_cast<const struct sockaddr_in6 *>(pstIn);
    pstOut->usFamily = static_cast<uint16_t>(ORV_Socket_Get_AF_INET6());
    pstOut->usPort = pstV6->sin6_port;
    std::memcpy(pstOut->aucIpv6, &pstV6->sin6_addr, sizeof(pstOut->aucIpv6));
    pstOut->uiScopeId = pstV6->sin6_scope_id;
    return true;
  }
  return false;
}

TransportInstance *TransportOf(const RtpCtxGuard &guard) {
  return guard.RecordAs<TransportInstance>(RTP_INSTANCE_TRANSPORT);
}

TransportInstance *TransportFind(const RtpCtxGuard &guard, RtpTraceSite site) {
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr) RTP_TRACE_AT(site, RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "Invaild context");
  return pstTrans;
}

TrafficPort *TransportFindPort(TransportInstance *pstTrans, RtpHandle port) {
  const uint32_t uiSlot = RtpHandleSlot(port);
  if (port == 0 || uiSlot >= kTransportPorts) return nullptr;
  TrafficPort *pstPort = pstTrans->apstPorts[uiSlot];
  return pstPort != nullptr && pstPort->ulHandle == port ? pstPort : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------------

uint32_t TransInstanceInit(RtpContext *pstCtx, uint32_t uiDir) {
  RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_FUNC, "dir=%d", static_cast<int>(uiDir));
  auto *pstTrans = static_cast<TransportInstance *>(
      RtpUtilMemMalloc(sizeof(TransportInstance), __FILE__, __func__, __LINE__));
  if (pstTrans == nullptr) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "malloc error");
    return 1;
  }
  std::memset(pstTrans, 0, sizeof(*pstTrans));
  pstTrans->pstCtx = pstCtx;
  pstTrans->iSocket = -1;
  pstTrans->iRealSocket = -1;
  RtpListInit(&pstTrans->stSendList);
  RtpListInit(&pstTrans->stRecvList);
  RtpListInit(&pstTrans->stTickList);
  for (RtpListLink &head : pstTrans->astKeyTable)
    RtpListInit(&head);
  for (RtpListLink &head : pstTrans->astSsrcTable)
    RtpListInit(&head);
  RtpListInit(&pstTrans->stDecryptWait);
  RtpListInit(&pstTrans->stEncryptWait);
  RtpListInit(&pstTrans->stWorkFree);
  for (TransportCryptoWork &work : pstTrans->astWork) {
    RtpListInit(&work.stLink);
    RtpListInsertTail(&pstTrans->stWorkFree, &work.stLink);
  }
  pstCtx->pRecord = pstTrans;
  pstCtx->uiRecordSize = sizeof(TransportInstance);
  const RtpHandle handle = pstCtx->ulHandle.load(std::memory_order_relaxed);
  g_aulTransportRegistry[RtpHandleSlot(handle)].store(handle, std::memory_order_release);
  return 0;
}

void TransInstanceDeInit(RtpContext *pstCtx) {
  auto *pstTrans = static_cast<TransportInstance *>(pstCtx->pRecord);
  const RtpHandle handle = pstCtx->ulHandle.load(std::memory_order_relaxed);
  g_aulTransportRegistry[RtpHandleSlot(handle)].store(0, std::memory_order_release);
  if (pstTrans == nullptr) return;
  CloseSocket(pstTrans);
  for (TrafficPort *pstPort : pstTrans->apstPorts)
    if (pstPort != nullptr) FreePort(pstTrans, pstPort);
  TransportCryptoDrop(pstTrans, TRANSPORT_CRYPTO_ENCRYPT);
  TransportCryptoDrop(pstTrans, TRANSPORT_CRYPTO_DECRYPT);
  RtpUtilMemFree(pstTrans);
  pstCtx->pRecord = nullptr;
  pstCtx->uiRecordSize = 0;
}

// ---------------------------------------------------------------------------------------------
// Socket set-up and addresses
// ---------------------------------------------------------------------------------------------

uint32_t TransportSetLocalAddr(RtpHandle transport, RtpNwAddress *pstLocal, uint32_t uiMode,
                               uint32_t uiOptions) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr || pstLocal == nullptr) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "Invaild context");
    return 1;
  }
  RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_FUNC, "%x %d %x", static_cast<unsigned>(transport),
            static_cast<int>(ntohs(pstLocal->usPort)), uiMode);
  struct sockaddr_storage stBound {};
  socklen_t uiBoundLen = sizeof(stBound);
  if (pstTrans->iSocket >= 0 && std::memcmp(pstLocal, &pstTrans->stLocal, sizeof(*pstLocal)) == 0 &&
      uiMode == pstTrans->uiMode) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_INFO, "Same local address and mode");
    if (PLAX_GetSockName(pstTrans->iSocket, reinterpret_cast<struct sockaddr *>(&stBound),
                         &uiBoundLen) == 0)
      (void)TransportFromSockaddr(&stBound, uiBoundLen, pstLocal);
    return 0;
  }
  pstTrans->uiTos = uiOptions >> 16;
  if (pstTrans->iSocket >= 0) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_WARN, "network reconfig close socket %d",
              pstTrans->iSocket);
    CloseSocket(pstTrans);
  }
  struct sockaddr_storage stAddr {};
  socklen_t uiAddrLen = 0;
  const bool bFamilyOk = TransportToSockaddr(pstLocal, &stAddr, &uiAddrLen);
  const int iFd = bFamilyOk ? PLAX_Socket(stAddr.ss_family, SOCK_DGRAM, IPPROTO_UDP) : -1;
  if (iFd < 0) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "socket create error %s",
              PLAX_StrError(bFamilyOk ? PLAX_GetLastSocketErr() : EAFNOSUPPORT));
    return 1;
  }
  // No SO_REUSEADDR: on a unicast UDP socket it would let another local process bind the same
  // port and receive the stream.
  const int iTos = static_cast<int>(pstTrans->uiTos);
  const bool bV4 = stAddr.ss_family == AF_INET;
  if (PLAX_SetSockOpt(iFd, bV4 ? IPPROTO_IP : IPPROTO_IPV6, bV4 ? IP_TOS : IPV6_TCLASS, &iTos,
                      sizeof(iTos)) != 0)
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_WARN, "IP_TOS error %s ",
              PLAX_StrError(PLAX_GetLastSocketErr()));
  const int iBind = PLAX_Bind(iFd, reinterpret_cast<struct sockaddr *>(&stAddr), uiAddrLen);
  if (iBind != 0) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "bind %u port error %s ret=%d",
              static_cast<unsigned>(ntohs(pstLocal->usPort)),
              PLAX_StrError(PLAX_GetLastSocketErr()), iBind);
    (void)PLAX_CloseSocket(iFd);
    return 1;
  }
  int iNonBlock = 1;
  const int iIoctl = PLAX_IoctlSocket(iFd, PLAX_FIONBIO, &iNonBlock);
  if (iIoctl != 0) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "ioctl socket %d error %s ret=%d", iFd,
              PLAX_StrError(PLAX_GetLastSocketErr()), iIoctl);
    (void)PLAX_CloseSocket(iFd);
    return 1;
  }
  const int iBufBytes = kSocketBufferBytes;
  if (PLAX_SetSockOpt(iFd, PLAX_SOL_SOCKET, PLAX_SO_SNDBUF, &iBufBytes, sizeof(iBufBytes)) != 0 ||
      PLAX_SetSockOpt(iFd, PLAX_SOL_SOCKET, PLAX_SO_RCVBUF, &iBufBytes, sizeof(iBufBytes)) != 0)
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_WARN, "socket buffer size error %s",
              PLAX_StrError(PLAX_GetLastSocketErr()));
  pstTrans->iSocket = iFd;
  pstTrans->stLocal = *pstLocal;
  pstTrans->uiMode = uiMode;
  if (PLAX_GetSockName(iFd, reinterpret_cast<struct sockaddr *>(&stBound), &uiBoundLen) == 0)
    (void)TransportFromSockaddr(&stBound, uiBoundLen, pstLocal);
  RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_INFO,
            "Create socket %d real %d success Mode=%d LocalPort=%d", iFd, pstTrans->iRealSocket,
            static_cast<int>(uiMode), static_cast<int>(ntohs(pstLocal->usPort)));
  return 0;  // the socket is bound; a refused buffer size is only traced
}

uint32_t TransportSetRemoteAddr(RtpHandle transport, const RtpNwAddress *pstRemote,
                                uint32_t uiLength) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr || pstRemote == nullptr) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "Invaild context");
    return 1;
  }
  pstTrans->stRemote = *pstRemote;
  pstTrans->uiRemoteLen = uiLength;
  return 0;
}

uint32_t TransportSetSpecifyAddr(RtpHandle transport, const RtpHandle *pPorts, uint32_t uiCount,
                                 const RtpNwAddress *pstPeer) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr || pstPeer == nullptr || (pPorts == nullptr && uiCount != 0)) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "Invaild context");
    return 1;
  }
  auto *pstShared = static_cast<TransportPeerAddress *>(
      RtpUtilMemMalloc(sizeof(TransportPeerAddress), __FILE__, __func__, __LINE__));
  if (pstShared == nullptr) return 1;
  pstShared->uiRef = 0;
  pstShared->stAddr = *pstPeer;
  for (uint32_t i = 0; i < uiCount; ++i) {
    TrafficPort *pstPort = TransportFindPort(pstTrans, pPorts[i]);
    if (pstPort == nullptr || pstPort->pstPeer == pstShared) continue;
    ReleasePeer(pstPort);
    pstPort->pstPeer = pstShared;
    pstPort->pstSendAddr = &pstShared->stAddr;
    ++pstShared->uiRef;
  }
  if (pstShared->uiRef == 0) RtpUtilMemFree(pstShared);  // no listed port exists
  return 0;
}

uint32_t TransportGetByAddr(const RtpNwAddress *pstLocal, RtpHandle *pOut) {
  if (pstLocal == nullptr || pOut == nullptr) return 1;
  for (const auto &entry : g_aulTransportRegistry) {
    const RtpHandle handle = entry.load(std::memory_order_acquire);
    if (handle == 0) continue;
    RtpCtxGuard guard(handle);
    TransportInstance *pstTrans = TransportOf(guard);
    if (pstTrans == nullptr || pstTrans->iSocket < 0 ||
        std::memcmp(&pstTrans->stLocal, pstLocal, sizeof(*pstLocal)) != 0)
      continue;
    *pOut = handle;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------------------------

uint32_t TransportAttach(RtpHandle transport, RtpHandle port, TransportRecvFn pfnRecv,
                         TransportSendFn pfnSend, TransportTickFn pfnTick) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  if (RtpComSetSync(port, guard.Ctx()->pstMutex.load(std::memory_order_relaxed)) != 0) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "RtpComSetSync error user=%lx",
              static_cast<unsigned long>(port));
    return 1;
  }
  const uint32_t uiSlot = RtpHandleSlot(port);
  if (pstTrans->apstPorts[uiSlot] != nullptr) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "Port already in use %lx",
              static_cast<unsigned long>(port));
    return 1;
  }
  auto *pstPort = static_cast<TrafficPort *>(
      RtpUtilMemMalloc(sizeof(TrafficPort), __FILE__, __func__, __LINE__));
  if (pstPort == nullptr) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "transportAllocTrafficPort failed");
    return 1;
  }
  std::memset(pstPort, 0, sizeof(*pstPort));
  pstPort->ulHandle = port;
  pstPort->pfnRecv = pfnRecv;
  pstPort->pfnSend = pfnSend;
  pstPort->pfnTick = pfnTick;
  pstPort->pstSendAddr = &pstTrans->stRemote;
  pstPort->pstTransport = pstTrans;
  RtpListInit(&pstPort->stRecvLink);
  RtpListInit(&pstPort->stSendLink);
  RtpListInit(&pstPort->stTickLink);
  RtpListInit(&pstPort->stBucketLink);
  if (pfnSend != nullptr) {
    RtpListInsertTail(&pstTrans->stSendList, &pstPort->stSendLink);
    ++pstTrans->uiSendEntries;
  }
  if (pfnRecv != nullptr) {
    RtpListInsertTail(&pstTrans->stRecvList, &pstPort->stRecvLink);
    ++pstTrans->uiRecvEntries;
  }
  if (pfnTick != nullptr) RtpListInsertTail(&pstTrans->stTickList, &pstPort->stTickLink);
  pstTrans->apstPorts[uiSlot] = pstPort;
  return 0;
}

void TransportDettach(RtpHandle transport, RtpHandle port) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return;
  TrafficPort *pstPort = TransportFindPort(pstTrans, port);
  if (pstPort != nullptr) FreePort(pstTrans, pstPort);
}

uint32_t TransportConfigMulitplex(RtpHandle transport, RtpHandle port, uint32_t uiFlags,
                                  uint32_t uiKey, uint32_t uiWidth) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  TrafficPort *pstPort = TransportFindPort(pstTrans, port);
  if (pstPort == nullptr || (uiWidth != 0 && uiWidth != 2 && uiWidth != 4)) return 1;
  const uint32_t uiKeyed = uiWidth == 2 ? (uiKey & 0xFFFFu) : uiKey;
  if ((uiFlags & 1u) != 0) {
    pstPort->uiSendKey = uiKeyed;
    pstTrans->uiSendKeyWidth = uiWidth;
  }
  if ((uiFlags & 2u) != 0) {
    pstPort->uiRecvKey = uiKeyed;
    pstTrans->uiRecvKeyWidth = uiWidth;
    RtpListInsertTail(&pstTrans->astKeyTable[uiKeyed & 0xFFu], &pstPort->stBucketLink);
    pstPort->uiBucketKind = kBucketKey;
  }
  return 0;
}

uint32_t TransportRegSendRecv(RtpHandle transport, TransportIoFn pfnIo) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  pstTrans->pfnIo = pfnIo;
  return 0;
}

void TransportSetBlock(RtpHandle transport, uint32_t uiBlock) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans != nullptr) pstTrans->uiBlock = uiBlock;
}

// ---------------------------------------------------------------------------------------------
// Receive and ticks
// ---------------------------------------------------------------------------------------------

void TransportReadDataFromNetwork(RtpHandle transport) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr) return;
  if (pstTrans->uiBlock != 0 && pstTrans->pfnIo == nullptr) {
    const int iFd = pstTrans->iSocket;
    guard.Unlock();  // wait without the lock
    if (iFd < 0 || iFd >= PLAX_FD_SETSIZE) return;
    PLAX_FD_SET_S stRead;
    PLAX_FD_ZERO(&stRead);
    PLAX_FD_SET(iFd, &stRead);
    struct timeval stWait {
      0, static_cast<suseconds_t>(kBlockWaitMs * 1000)
    };
    if (PLAX_Select(iFd + 1, &stRead, nullptr, nullptr, &stWait) <= 0) return;
    RtpCtxGuard again(transport);  // the transport may be gone meanwhile
    TransportInstance *pstAgain = TransportOf(again);
    if (pstAgain != nullptr) (void)TransportReadOne(pstAgain);
    return;
  }
  if (pstTrans->pfnIo != nullptr) {
    for (uint32_t i = 0; i < kMaxDatagramsPerRead && ReadOneExternal(pstTrans); ++i) {
    }
    return;
  }
  if (pstTrans->iSocket < 0) return;
  // The socket is read without the lock that the producers share: a duplicate of the descriptor
  // stays valid even when another thread closes or replaces the transport's socket meanwhile.
  const int iFd = dup(pstTrans->iSocket);
  if (iFd < 0) return;
  const PeerFilter stFilter = FilterOf(pstTrans);
  guard.Unlock();
  ReceivedDatagram astBatch[kMaxDatagramsPerRead];
  uint32_t uiForeign = 0;
  uint32_t uiTruncated = 0;
  const uint32_t uiGot = ReceiveBatch(iFd, stFilter, astBatch, &uiForeign, &uiTruncated);
  (void)PLAX_CloseSocket(iFd);
  RtpCtxGuard again(transport);  // the transport may be gone meanwhile
  TransportInstance *pstAgain = TransportOf(again);
  for (uint32_t i = 0; i < uiGot; ++i) {
    if (pstAgain == nullptr) {
      RtpFreeBuffer(astBatch[i].pstBuf);
      continue;
    }
    HandleDatagram(pstAgain, astBatch[i].pstBuf, astBatch[i].stFrom,
                   ClassifyDatagram(astBatch[i].pstBuf));
  }
  if (pstAgain != nullptr) pstAgain->uiForeignDrops += uiForeign;
  if (pstAgain != nullptr) CountTruncated(pstAgain, uiTruncated);
}

uint32_t TransportTruncatedDrops(RtpHandle transport) {
  RtpCtxGuard guard(transport);
  const TransportInstance *pstTrans = TransportOf(guard);
  return pstTrans == nullptr ? 0 : pstTrans->uiTruncDrops;
}

uint32_t TransportForeignDrops(RtpHandle transport) {
  RtpCtxGuard guard(transport);
  const TransportInstance *pstTrans = TransportOf(guard);
  return pstTrans == nullptr ? 0 : pstTrans->uiForeignDrops;
}

void TransportTicks(RtpHandle transport, uint32_t uiElapsedUs) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr) return;
  TransportPeerEarn(pstTrans, uiElapsedUs);
  for (RtpListLink *pstLink = RtpListFirst(&pstTrans->stTickList); pstLink != nullptr;) {
    TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stTickLink);
    pstLink = RtpListNext(&pstTrans->stTickList, pstLink);
    pstPort->pfnTick(pstPort->ulHandle, uiElapsedUs);
  }
}

// ---------------------------------------------------------------------------------------------
// Raw sends and counters
// ---------------------------------------------------------------------------------------------

uint32_t TransportSendRawto(RtpHandle transport, const void *pData, uint32_t uiLen,
                            const RtpNwAddress *pstTo) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportFind(guard, RTP_HERE);
  if (pstTrans == nullptr) return 1;
  const RtpNwAddress *pstDest = pstTo != nullptr ? pstTo : &pstTrans->stRemote;
  struct sockaddr_storage stAddr {};
  socklen_t uiAddrLen = 0;
  int iSent = -1;
  if (pData != nullptr && uiLen != 0 && pstTrans->iSocket >= 0 &&
      TransportToSockaddr(pstDest, &stAddr, &uiAddrLen))
    iSent = PLAX_Sendto(pstTrans->iSocket, pData, uiLen, 0,
                        reinterpret_cast<struct sockaddr *>(&stAddr), uiAddrLen);
  if (iSent < 0 || static_cast<uint32_t>(iSent) < uiLen) {
    RTP_TRACE(RTP_MOD_TRANSPORT, RTP_LVL_ERROR, "tsocket_sendto error %s",
              PLAX_StrError(PLAX_GetLastSocketErr()));
    pstTrans->uiSendDrops += uiLen;
    return 1;
  }
  return 0;
}

uint32_t TransportSendRaw(RtpHandle transport, const void *pData, uint32_t uiLen) {
  return TransportSendRawto(transport, pData, uiLen, nullptr);
}

uint32_t TransportBytes(RtpHandle transport, uint32_t uiKind) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr) return 0;
  switch (uiKind) {
    case 1:
      return pstTrans->uiTxBytes;
    case 2:
      return pstTrans->uiRxBytes;
    case 3:
      return pstTrans->uiTxBytes + pstTrans->uiRxBytes;
    default:
      return 0;
  }
}

uint32_t TransportPeriodNum(RtpHandle transport, uint32_t uiKind) {
  RtpCtxGuard guard(transport);
  TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr) return 0;
  uint32_t uiNum = 0;
  if (uiKind == 1 || uiKind == 3) {
    uiNum += pstTrans->uiPeriodTxPackets;
    pstTrans->uiPeriodTxPackets = 0;
  }
  if (uiKind == 2 || uiKind == 3) {
    uiNum += pstTrans->uiPeriodRxPackets;
    pstTrans->uiPeriodRxPackets = 0;
  }
  return uiNum;
}

// ---------------------------------------------------------------------------------------------
// Print
// ---------------------------------------------------------------------------------------------

uint32_t TransInsPrint(RtpContext *pstCtx, char *pcText, uint32_t uiSize) {
  if (pstCtx == nullptr || pstCtx->pRecord == nullptr || pcText == nullptr) return 0;
  const auto *pstTrans = static_cast<const TransportInstance *>(pstCtx->pRecord);
  char acEnc[32] = {0};
  char acDec[32] = {0};
  if (pstTrans->pfnEncrypt != nullptr)
    (void)snprintf_s(acEnc, sizeof(acEnc), sizeof(acEnc) - 1, "WaitEncrypt=%u",
                     pstTrans->stEncryptWait.uiCount);
  if (pstTrans->pfnDecrypt != nullptr)
    (void)snprintf_s(acDec, sizeof(acDec), sizeof(acDec) - 1, "WaitDecrypt=%u",
                     pstTrans->stDecryptWait.uiCount);
  uint32_t uiLen = RtpUtilStringCat(
      pcText, uiSize,
      "Socket=%d Realsock=%d TxNum=%u RxNum=%u TxDrop=%u RxDrop=%u SocketErr=%d\r\n"
      "WorkIdle=%u EncryptErr=%u DecryptErr=%u %s %s\r\nQos=%x TransMode=%s Block=%d\r\n"
      "Sendentry=%u Recventry=%u ForeignDrop=%u TruncDrop=%u\r\n",
      pstTrans->iSocket, pstTrans->iRealSocket, pstTrans->uiTxPackets, pstTrans->uiRxPackets,
      pstTrans->uiSendDrops, pstTrans->uiRecvDrops, pstTrans->iLastSockErr,
      pstTrans->stWorkFree.uiCount, pstTrans->uiEncryptErr, pstTrans->uiDecryptErr, acEnc, acDec,
      pstTrans->uiTos, pstTrans->pfnIo != nullptr ? "External" : "Socket",
      static_cast<int>(pstTrans->uiBlock), pstTrans->uiSendEntries, pstTrans->uiRecvEntries,
      pstTrans->uiForeignDrops, pstTrans->uiTruncDrops);

  char acAddr[64] = {0};
  auto printPeer = [&](const TrafficPort *pstPort) {
    if (pstPort->pstPeer == nullptr) return;
    const char *pcAddr = RtpUtilNwAddressString(&pstPort->pstPeer->stAddr, acAddr, sizeof(acAddr));
    uiLen += RtpUtilStringCat(pcText, uiSize, " Peer=%s:%d", pcAddr != nullptr ? pcAddr : "",
                              static_cast<int>(ntohs(pstPort->pstPeer->stAddr.usPort)));
  };
  auto *pstRecv = const_cast<RtpListLink *>(&pstTrans->stRecvList);
  for (RtpListLink *pstLink = RtpListFirst(pstRecv); pstLink != nullptr;
       pstLink = RtpListNext(pstRecv, pstLink)) {
    const TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stRecvLink);
    uiLen += RtpUtilStringCat(pcText, uiSize, "RecvPort 0x%8lx: Hash=%d",
                              static_cast<unsigned long>(pstPort->ulHandle),
                              pstPort->uiBucketKind != kBucketNone ? 1 : 0);
    if (pstTrans->uiRecvKeyWidth != 0)
      uiLen += RtpUtilStringCat(pcText, uiSize, " RecvMultilplex=%u Len=%u", pstPort->uiRecvKey,
                                pstTrans->uiRecvKeyWidth);
    printPeer(pstPort);
    uiLen += RtpUtilStringCat(pcText, uiSize, "\r\n");
  }
  auto *pstSend = const_cast<RtpListLink *>(&pstTrans->stSendList);
  for (RtpListLink *pstLink = RtpListFirst(pstSend); pstLink != nullptr;
       pstLink = RtpListNext(pstSend, pstLink)) {
    const TrafficPort *pstPort = RTP_CONTAINER_OF(pstLink, TrafficPort, stSendLink);
    uiLen += RtpUtilStringCat(pcText, uiSize, "SndPort  0x%8lx: Bitrate=%-4ukbps",
                              static_cast<unsigned long>(pstPort->ulHandle), pstPort->uiBitrate);
    if (pstTrans->uiSendKeyWidth != 0)
      uiLen += RtpUtilStringCat(pcText, uiSize, " SndMultilplex=%u Len=%u", pstPort->uiSendKey,
                                pstTrans->uiSendKeyWidth);
    printPeer(pstPort);
    uiLen += RtpUtilStringCat(pcText, uiSize, "\r\n");
  }
  return uiLen;
}

uint32_t TransportPrintNwInstance(char *pcText, uint32_t uiSize) {
  if (pcText == nullptr || uiSize == 0) return 0;
  uint32_t uiLen = RtpUtilStringCat(pcText, uiSize, "\r\nNetwork Instance:\r\n");
  for (const auto &entry : g_aulTransportRegistry) {
    const RtpHandle handle = entry.load(std::memory_order_acquire);
    if (handle == 0) continue;
    RtpCtxGuard guard(handle);
    if (TransportOf(guard) == nullptr) continue;
    uiLen += RtpUtilStringCat(pcText, uiSize, "\r\nInstance:0x%lx\r\n",
                              static_cast<unsigned long>(handle));
    const uint32_t uiUsed = PLAX_StrLen(pcText);
    if (uiUsed + 1 < uiSize)
      uiLen += TransInsPrint(guard.Ctx(), pcText + uiUsed, uiSize - uiUsed - 1);
  }
  return uiLen;
}
