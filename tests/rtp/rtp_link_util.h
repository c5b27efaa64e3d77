// A sender and a receiver stack on loopback for the RTP stack's tests: each side has its own
// transport on an ephemeral 127.0.0.1 port and an RTCP instance; the sender has one RTP send
// instance with a retransmission cache, the receiver one RTP receive instance. Datagrams carry
// 2-byte multiplex keys, as the projection client's do.
#ifndef LUMORA_TESTS_RTP_RTP_LINK_UTIL_H
#define LUMORA_TESTS_RTP_RTP_LINK_UTIL_H

#include <arpa/inet.h>

#include <vector>

#include "rtp_test_util.h"

namespace rtptest {

constexpr uint32_t kVideoKey = 0x11;
constexpr uint32_t kRtcpKey = 0x81;
constexpr uint32_t kPayloadBytes = 200;

inline RtpBuffer *MakePacket(uint32_t uiLen = kPayloadBytes) {
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf == nullptr) return nullptr;
  const RtpHeader stHdr{2, 0, 0, 0, 0, 96, 0, 0, 0x1234};
  RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
  for (uint32_t i = RTP_HEADER_SIZE; i < uiLen; ++i)
    pstBuf->pucData[i] = static_cast<uint8_t>(i);
  pstBuf->uiLength = uiLen;
  return pstBuf;
}

class LoopbackLink {
 public:
  // uiRecvKind: the receive instance's cache kind; uiSendKind the send instance's (0: none).
  bool Open(uint32_t uiRecvKind, uint32_t uiSendKind = RTP_CACHE_NACK) {
    PLAX_MUTEX_S *pstLock = m_lock.Get();
    if (!OpenSide(&m_sendTrans.handle, &m_sendRtcp.handle, pstLock)) return false;
    if (!OpenSide(&m_recvTrans.handle, &m_recvRtcp.handle, pstLock)) return false;
    if (RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_SEND, &m_send.handle) != 0 ||
        RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_RECV, &m_recv.handle) != 0)
      return false;
    if (RtpConfigTransport(m_send.handle, m_sendTrans.handle) != 0 ||
        RtpSetMaxRetransNum(m_send.handle, 4) != 0 ||
        RtcpAttachRtpChannel(m_sendRtcp.handle, m_send.handle) != 0 ||
        RtpConfigCache(m_send.handle, uiSendKind) != 0 ||
        RtpConfigTransportMultiplex(m_send.handle, kVideoKey, 2) != 0)
      return false;
    if (RtpConfigTransport(m_recv.handle, m_recvTrans.handle) != 0 ||
        RtcpAttachRtpChannel(m_recvRtcp.handle, m_recv.handle) != 0 ||
        RtpConfigCache(m_recv.handle, uiRecvKind) != 0 ||
        RtpConfigTransportMultiplex(m_recv.handle, kVideoKey, 2) != 0)
      return false;
    return TransportSetRemoteAddr(m_sendTrans.handle, &m_recvAddr, 16) == 0 &&
           TransportSetRemoteAddr(m_recvTrans.handle, &m_sendAddr, 16) == 0;
  }

  // One round of both sides' drive calls, as the projection client's send thread makes them.
  void Pump(uint32_t uiElapsedUs) {
    const auto iElapsed = static_cast<int32_t>(uiElapsedUs);
    TransportSendData2Network(m_sendTrans.handle, iElapsed);
    TransportReadDataFromNetwork(m_recvTrans.handle);
    TransportTicks(m_recvTrans.handle, uiElapsedUs);
    TransportSendData2Network(m_recvTrans.handle, iElapsed);
    TransportReadDataFromNetwork(m_sendTrans.handle);
    TransportTicks(m_sendTrans.handle, uiElapsedUs);
  }

  // Takes every packet the receiver delivers in the mode and records its index; the buffers are
  // freed under the stack's lock (their reference counts are shared with it).
  void Drain(uint32_t uiMode, std::vector<uint32_t> *pIndices) {
    for (int i = 0; i < 4096; ++i) {
      RtpBuffer *pstBuf = nullptr;
      if (RtpRecvBuffer(m_recv.handle, &pstBuf, uiMode) != 0) return;
      pIndices->push_back(RtpBufferSeqNum(pstBuf));
      PlaxScopedLock lock(m_lock.Get());
      RtpFreeBuffer(pstBuf);
    }
  }

  PlaxMutex m_lock{true};
  InstanceHolder m_sendTrans, m_recvTrans, m_sendRtcp, m_recvRtcp, m_send, m_recv;
  RtpNwAddress m_sendAddr{}, m_recvAddr{};

 private:
  bool OpenSide(RtpHandle *pTrans, RtpHandle *pRtcp, PLAX_MUTEX_S *pstLock) {
    if (RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, pTrans) !=
            0 ||
        RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV, pRtcp) != 0)
      return false;
    RtpNwAddress stLocal = LoopbackAddr(0);
    if (TransportSetLocalAddr(*pTrans, &stLocal, 0, 0) != 0) return false;
    (pTrans == &m_sendTrans.handle ? m_sendAddr : m_recvAddr) = stLocal;
    return RtcpConfigTransport(*pRtcp, *pTrans) == 0 &&
           RtcpConfigTransportMultiplex(*pRtcp, 3, kRtcpKey, 2) == 0;
  }
};

}  // namespace rtptest

#endif  // LUMORA_TESTS_RTP_RTP_LINK_UTIL_H
