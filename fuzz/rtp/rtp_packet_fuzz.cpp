// Fuzz target for the RTP stack's packet readers: the RTP header with CSRCs and extension, an
// RTCP compound datagram walked packet by packet, and the redirect datagram. Every SR and RR
// that is read must also read back the same after being written again. The same bytes are then
// handed to a transport's receive path, demultiplexed by a 2-byte key and by learnt SSRC, and
// finally, cut into datagrams, to a full stack: an RTP receive instance with a NACK cache and an
// RTCP instance (reports, feedback, ARQ) bound to a send instance whose cache answers requests
// (paced or not), driven by ticks, in-order reads and the dump.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/plax_scoped_lock.h"
#include "rtp/rtp_api.h"

namespace {

constexpr size_t kMaxInput = 65536;  // a UDP datagram
constexpr int kMaxPacketsPerDatagram = 256;

void Check(bool bOk) {
  if (!bOk) __builtin_trap();
}

// Writes a report that was read (an SR's or RR's body of uiFixed bytes before the blocks) and
// reads it back: the same blocks and fields. Both bodies start the record's union.
template <class Body>
void RoundTripReport(const RtcpPacketRecord &stRec, const Body &stBody, uint32_t uiFixed,
                     uint32_t (*pfnWrite)(void *, uint32_t, uint32_t, const Body *),
                     uint32_t (*pfnRead)(const void *, uint32_t, RtcpPacketRecord *)) {
  std::vector<uint8_t> out(uiFixed + 24 * 31);
  const uint32_t uiLen =
      pfnWrite(out.data(), static_cast<uint32_t>(out.size()), stRec.stHeader.ucCount, &stBody);
  RtcpPacketRecord stBack{};
  Check(uiLen == uiFixed + 24u * stRec.stHeader.ucCount);
  Check(pfnRead(out.data(), uiLen, &stBack) == 0);
  Check(stBack.stHeader.ucCount == stRec.stHeader.ucCount);
  Check(std::memcmp(&stBack.u, &stBody, sizeof(stBody)) == 0);
}

void ReadOneRtcp(const uint8_t *pucPkt, uint32_t uiLen) {
  if (uiLen < 2) return;  // the type and format bytes choose the reader
  RtcpPacketRecord stRec;
  const uint8_t ucFmt = pucPkt[0] & 0x1F;
  switch (pucPkt[1]) {
    case RTCP_PT_SR:
      if (RtpHdrReadSR(pucPkt, uiLen, &stRec) == 0)
        RoundTripReport(stRec, stRec.u.stSr, 28, RtpHdrWriteRtcpSR, RtpHdrReadSR);
      break;
    case RTCP_PT_RR:
      if (RtpHdrReadRR(pucPkt, uiLen, &stRec) == 0)
        RoundTripReport(stRec, stRec.u.stRr, 8, RtpHdrWriteRtcpRR, RtpHdrReadRR);
      break;
    case RTCP_PT_RTPFB:
      if (ucFmt == RTCP_FMT_NACK) Check(RtpHdrReadNack(pucPkt, uiLen, &stRec) <= RTCP_MAX_ENTRIES);
      if (ucFmt == RTCP_FMT_TMMBR || ucFmt == RTCP_FMT_TMMBN)
        Check(RtpHdrReadTmmb(pucPkt, uiLen, &stRec) <= RTCP_MAX_ENTRIES);
      break;
    case RTCP_PT_PSFB:
      (void)RtpHdrReadPli(pucPkt, uiLen, &stRec);
      (void)RtpHdrReadFir(pucPkt, uiLen, &stRec);
      break;
    default:
      (void)RtpHdrReadRtcphdr(pucPkt, uiLen, &stRec);
      (void)RtpHdrReadFbhdr(pucPkt, uiLen, &stRec);
      break;
  }
}

// The datagram the external I/O function hands to the transport once.
const uint8_t *g_pucDatagram = nullptr;
uint32_t g_uiDatagram = 0;
bool g_bHandedIn = false;

int32_t FeedDatagram(void *, RtpHandle, uint32_t uiDirection, RtpBuffer **ppstBuf,
                     RtpNwAddress *pstPeer, RtpNwAddress *) {
  if (uiDirection != TRANSPORT_IO_RECV || g_bHandedIn) return 1;
  g_bHandedIn = true;
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf == nullptr) return 1;
  if (g_uiDatagram > pstBuf->uiLength) {
    RtpFreeBuffer(pstBuf);
    return 1;
  }
  if (g_uiDatagram != 0) std::memcpy(pstBuf->pucData, g_pucDatagram, g_uiDatagram);
  pstBuf->uiLength = g_uiDatagram;
  RtpUtilFillNwAddress(pstPeer, "127.0.0.1", 5004);
  *ppstBuf = pstBuf;
  return 0;
}

// A port that takes packets of even length only, so that both taken and refused offers occur.
int32_t TakeEven(RtpHandle, RtpBuffer *pstBuf) {
  return static_cast<int32_t>(pstBuf->uiLength % 2);
}

// One transport per input (no state carries over): two receive ports, keyed or learnt by SSRC.
void ReceiveOnTransport(PLAX_MUTEX_S *pstLock, const uint8_t *pucData, uint32_t uiSize,
                        bool bKeyed) {
  RtpHandle trans = 0;
  RtpHandle aPorts[2] = {0, 0};
  Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, &trans) == 0);
  Check(TransportRegSendRecv(trans, FeedDatagram) == 0);
  for (uint32_t i = 0; i < 2; ++i) {
    Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_RECV, &aPorts[i]) == 0);
    Check(TransportAttach(trans, aPorts[i], TakeEven, nullptr, nullptr) == 0);
    if (bKeyed) Check(TransportConfigMulitplex(trans, aPorts[i], 2, 0x0100u + i, 2) == 0);
  }
  for (int iRound = 0; iRound < 2; ++iRound) {  // the second round finds a learnt SSRC
    g_pucDatagram = pucData;
    g_uiDatagram = uiSize;
    g_bHandedIn = false;
    TransportReadDataFromNetwork(trans);
  }
  for (RtpHandle &port : aPorts)
    RtpDestoryInstance(&port);
  RtpDestoryInstance(&trans);
}

// Datagrams of the full-stack round: the input cut by length bytes (each chunk is one length byte
// and that many bytes, at most 16 chunks).
struct Chunks {
  const uint8_t *pucData = nullptr;
  uint32_t uiLeft = 0;
  uint32_t uiHanded = 0;
};
Chunks g_chunks;
constexpr uint32_t kMaxChunks = 16;

int32_t FeedChunks(void *, RtpHandle, uint32_t uiDirection, RtpBuffer **ppstBuf,
                   RtpNwAddress *pstPeer, RtpNwAddress *) {
  if (uiDirection == TRANSPORT_IO_SEND) return 0;  // sent packets are dropped
  if (g_chunks.uiLeft == 0 || g_chunks.uiHanded >= kMaxChunks) return 1;
  const uint32_t uiLen =
      g_chunks.pucData[0] < g_chunks.uiLeft - 1 ? g_chunks.pucData[0] : g_chunks.uiLeft - 1;
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf == nullptr) return 1;
  if (uiLen != 0) std::memcpy(pstBuf->pucData, g_chunks.pucData + 1, uiLen);
  pstBuf->uiLength = uiLen;
  g_chunks.pucData += 1 + uiLen;
  g_chunks.uiLeft -= 1 + uiLen;
  ++g_chunks.uiHanded;
  RtpUtilFillNwAddress(pstPeer, "127.0.0.1", 5004);
  *ppstBuf = pstBuf;
  return 0;
}

uint32_t SendTimeOf(RtpBuffer *pstBuf) {
  return pstBuf->uiLength > 16 ? pstBuf->pucData[16] : 0u;
}

// A receive instance (key 1), an RTCP instance (key 2) and a send instance with a cache of 40
// sent packets; the chunks arrive, ticks run the recovery cycle and the caches' ageing.
void ReceiveOnStack(PLAX_MUTEX_S *pstLock, const uint8_t *pucData, uint32_t uiSize) {
  RtpHandle trans = 0, rtcp = 0, recv = 0, send = 0;
  Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, &trans) == 0);
  Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV, &rtcp) == 0);
  Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_RECV, &recv) == 0);
  Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_SEND, &send) == 0);
  Check(TransportRegSendRecv(trans, FeedChunks) == 0);
  Check(RtcpConfigTransport(rtcp, trans) == 0);
  Check(RtcpConfigTransportMultiplex(rtcp, 3, 2, 2) == 0);
  Check(RtpConfigTransport(recv, trans) == 0 && RtpConfigTransport(send, trans) == 0);
  Check(RtpConfigTransportMultiplex(recv, 1, 2) == 0);
  Check(RtcpAttachRtpChannel(rtcp, recv) == 0 && RtcpAttachRtpChannel(rtcp, send) == 0);
  Check(RtpConfigCache(recv, uiSize % 2 == 0 ? RTP_CACHE_NACK : RTP_CACHE_ARQ) == 0);
  Check(RtpConfigCache(send, RTP_CACHE_NACK) == 0);
  if (uiSize % 3 == 0) Check(RtpSetPktSndTmCallback(recv, SendTimeOf) == 0);
  // Half the inputs pace the sender: requested resends then share a small budget with the fresh
  // packets still queued.
  const bool bPaced = uiSize % 4 >= 2;
  if (bPaced) Check(RtpSetBandwidth(send, 100) == 0);
  for (uint32_t i = 0; i < 40; ++i) {
    RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
    Check(pstBuf != nullptr);
    const RtpHeader stHdr{2, 0, 0, 0, 0, 96, 0, 0, 1};
    RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
    pstBuf->uiLength = 40;
    Check(RtpSendBuffer(send, pstBuf, 15) == 0);
  }
  g_chunks = Chunks{pucData, uiSize, 0};
  for (int i = 0; i < 4; ++i) {
    TransportSendData2Network(trans, bPaced ? 2000 : 0);
    TransportReadDataFromNetwork(trans);
    TransportTicks(trans, 2000);
    RtcpNetworkFeedback(rtcp);
    for (int r = 0; r < 64; ++r) {
      RtpBuffer *pstOut = nullptr;
      if (RtpRecvBuffer(recv, &pstOut, static_cast<uint32_t>(i) % 3) != 0) break;
      PlaxScopedLock lock(pstLock);
      RtpFreeBuffer(pstOut);
    }
  }
  static char s_acText[16384];
  (void)RtpPrintInstance(recv, s_acText, sizeof(s_acText));
  (void)RtpPrintInstance(send, s_acText, sizeof(s_acText));
  (void)RtpPrintInstance(rtcp, s_acText, sizeof(s_acText));
  RtpNetworkInfo stInfo;
  (void)RtpGetNetworkInfo(recv, &stInfo, 3);
  for (RtpHandle *p : {&send, &recv, &rtcp, &trans})
    RtpDestoryInstance(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t ulSize) {
  if (ulSize > kMaxInput) return 0;
  const auto uiSize = static_cast<uint32_t>(ulSize);

  RtpHeader stHdr;
  if (RtpHdrReadRtphdr(pucData, uiSize, &stHdr) == 0) {
    const uint32_t uiExt = RtpHdrGetExtLen(pucData, uiSize);
    Check(uiExt == 0 || 12u + 4u * stHdr.ucCsrcCount + uiExt <= uiSize);
  }
  RtpRedirectInfo stRedirect;
  if (RtpHdrReadRedirect(pucData, uiSize, &stRedirect) == 0) Check(uiSize == RTP_REDIRECT_SIZE);

  // Every reader on the whole datagram, as a receive path that skipped the check would call it.
  ReadOneRtcp(pucData, uiSize);

  uint32_t uiOffset = 0;
  for (int i = 0; i < kMaxPacketsPerDatagram && uiOffset < uiSize; ++i) {
    const void *pPacket = nullptr;
    const uint32_t uiLen = RtpHdrCheckRtcphdr(pucData + uiOffset, uiSize - uiOffset, &pPacket);
    if (uiLen == 0) break;
    Check(pPacket == pucData + uiOffset && uiLen <= uiSize - uiOffset && uiLen % 4 == 0);
    ReadOneRtcp(pucData + uiOffset, uiLen);
    uiOffset += uiLen;
  }

  static PlaxMutex s_lock(true);
  static const bool s_bInit = RtpInit() == 0;
  Check(s_bInit && s_lock.IsValid());
  ReceiveOnTransport(s_lock.Get(), pucData, uiSize, false);
  ReceiveOnTransport(s_lock.Get(), pucData, uiSize, true);
  ReceiveOnStack(s_lock.Get(), pucData, uiSize);
  return 0;
}
