// RTP send instances: numbering, stamping and header rewriting by the send flags, the queue
// bound, refusals, the stream notify, cache selection and test loss. The transport's datagrams
// are captured through its external I/O function.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rtp_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rtptest::InstanceHolder;
using rtptest::TraceLog;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

std::vector<Bytes> g_sent;  // written by the driving thread only

int32_t Capture(void *, RtpHandle, uint32_t uiDir, RtpBuffer **ppstBuf, RtpNwAddress *,
                RtpNwAddress *) {
  if (uiDir != TRANSPORT_IO_SEND) return 1;
  g_sent.emplace_back((*ppstBuf)->pucData, (*ppstBuf)->pucData + (*ppstBuf)->uiLength);
  return 0;
}

RtpHeader HeaderOf(const Bytes &b, size_t ulAt = 0) {
  RtpHeader st{};
  EXPECT_EQ(RtpHdrReadRtphdr(b.data() + ulAt, static_cast<uint32_t>(b.size() - ulAt), &st), 0u);
  return st;
}

RtpBuffer *Packet(const RtpHeader &stHdr, uint32_t uiLen = 40) {
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf == nullptr) return nullptr;
  RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
  for (uint32_t i = 12; i < uiLen; ++i)
    pstBuf->pucData[i] = static_cast<uint8_t>(i);
  pstBuf->uiLength = uiLen;
  return pstBuf;
}

RtpBuffer *Packet(uint16_t usSeq, uint32_t uiTs, uint32_t uiLen = 40) {
  return Packet(RtpHeader{2, 0, 0, 0, 0, 96, usSeq, uiTs, 0x5151}, uiLen);
}

long FreePool0() {
  char acText[4096] = {0};
  RtpApiPrintBufferPool(acText, sizeof(acText));
  const char *pcFree = std::strstr(acText, "Free = ");
  return pcFree == nullptr ? -1 : std::strtol(pcFree + 7, nullptr, 10);
}

class RtpInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    ASSERT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV,
                                &m_trans.handle),
              0u);
    ASSERT_EQ(TransportRegSendRecv(m_trans.handle, Capture), 0u);
    ASSERT_EQ(
        RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &m_rtp.handle),
        0u);
    ASSERT_EQ(RtpConfigTransport(m_rtp.handle, m_trans.handle), 0u);
  }
  void TearDown() override {
    RtpConfigTestLostRate(0);
    RtpConfigTestContinuousLostRate(0);
  }

  void Send(RtpBuffer *pstBuf, uint32_t uiFlags) {
    ASSERT_NE(pstBuf, nullptr);
    ASSERT_EQ(RtpSendBuffer(m_rtp.handle, pstBuf, uiFlags), 0u);
  }
  void Flush() { TransportSendData2Network(m_trans.handle, 0); }

  PlaxMutex m_lock{true};
  InstanceHolder m_trans;
  InstanceHolder m_rtp;
};

TEST_F(RtpInstanceTest, StackNumberingIgnoresTheCallersSequence) {
  Send(Packet(500, 0), RTP_SEND_SEQUENCE | RTP_SEND_TIMESTAMP | RTP_SEND_SSRC);
  Send(Packet(9, 0), RTP_SEND_SEQUENCE | RTP_SEND_TIMESTAMP | RTP_SEND_SSRC);
  Flush();
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(HeaderOf(g_sent[0]).usSequence, 1);
  EXPECT_EQ(HeaderOf(g_sent[1]).usSequence, 2);
  EXPECT_EQ(HeaderOf(g_sent[0]).uiSsrc, RtpGetSSRC(m_rtp.handle));
  EXPECT_EQ(RtpGetMaxSeq(m_rtp.handle), 2u);

  ASSERT_EQ(RtpSetOriginalSeqNum(m_rtp.handle, 0xFFFF), 0u);
  Send(Packet(1, 0), RTP_SEND_SEQUENCE);
  Flush();
  EXPECT_EQ(HeaderOf(g_sent[2]).usSequence, 0);
  EXPECT_EQ(RtpGetMaxSeq(m_rtp.handle), 0x10000u);
}

TEST_F(RtpInstanceTest, CallerNumberingContinuesTheIndexAcrossTheWrap) {
  for (uint32_t s : {65534u, 65535u, 0u, 1u})
    Send(Packet(static_cast<uint16_t>(s), 0), 12);
  Flush();
  ASSERT_EQ(g_sent.size(), 4u);
  EXPECT_EQ(HeaderOf(g_sent[2]).usSequence, 0);
  EXPECT_EQ(HeaderOf(g_sent[3]).usSequence, 1);
  EXPECT_EQ(RtpGetMaxSeq(m_rtp.handle), 65537u);
}

// For the life of the caller's SSRC the running timestamp keeps one offset to the caller's: a
// stall of 10 s is 10 s on the wire, not folded to one second.
TEST_F(RtpInstanceTest, RegressionRunningTimestampKeepsTheCallersSteps) {
  struct Step {
    uint32_t uiCallerTs;
    uint32_t uiExpect;
  };
  const Step kSteps[] = {
      {3000, 3000},      // the first packet's step is its own timestamp
      {6000, 6000},      // +3000
      {906000, 906000},  // a 10 s stall at 90 kHz: +900000
      {905999, 905999},  // backwards by 1 stays backwards by 1
      {905999, 905999},  // no step
  };
  for (const Step &st : kSteps)
    Send(Packet(1, st.uiCallerTs), RTP_SEND_TIMESTAMP);
  Flush();
  ASSERT_EQ(g_sent.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(HeaderOf(g_sent[i]).uiTimestamp, kSteps[i].uiExpect);
  }
  EXPECT_EQ(RtpGetMaxTs(m_rtp.handle), 905999u);
  Send(Packet(1, 0xFFFFFF00u), RTP_SEND_TIMESTAMP);
  Send(Packet(1, 0x100u), RTP_SEND_TIMESTAMP);  // the caller's clock wraps: +0x200
  Flush();
  ASSERT_EQ(g_sent.size(), 7u);
  EXPECT_EQ(HeaderOf(g_sent[6]).uiTimestamp - HeaderOf(g_sent[5]).uiTimestamp, 0x200u);
  ASSERT_EQ(RtpSetOriginalTimeStamp(m_rtp.handle, 7), 0u);
  ASSERT_EQ(RtpSetClockRate(m_rtp.handle, 8000), 0u);
  Send(Packet(1, 0x100u + 160), RTP_SEND_TIMESTAMP);
  Flush();
  EXPECT_EQ(HeaderOf(g_sent[7]).uiTimestamp, 167u);
}

// A caller that starts its stream again (a new SSRC with a new random first number and clock,
// as the encoder does on every share) goes on on the wire right behind its last packet: the
// numbering without a jump, the clock by the time that passed, never backwards or by hours.
TEST_F(RtpInstanceTest, RegressionCallerRestartContinuesNumberingAndClock) {
  const uint32_t uiFlags = RTP_SEND_TIMESTAMP | RTP_SEND_SSRC;
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 96, 100, 5000, 0xA1}), uiFlags);
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 96, 101, 8000, 0xA1}), uiFlags);
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 96, 103, 11000, 0xA1}), uiFlags);  // the caller's gap stays
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 96, 40000, 0x80000000u, 0xB2}), uiFlags);
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 96, 40001, 0x80000000u + 3000, 0xB2}), uiFlags);
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 96, 7, 20, 0xC3}), uiFlags);  // and again, at once
  Flush();
  ASSERT_EQ(g_sent.size(), 6u);
  const uint16_t kSeq[] = {100, 101, 103, 104, 105, 106};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(HeaderOf(g_sent[i]).usSequence, kSeq[i]);
    EXPECT_EQ(HeaderOf(g_sent[i]).uiSsrc, RtpGetSSRC(m_rtp.handle));
  }
  const uint32_t uiJump = HeaderOf(g_sent[3]).uiTimestamp - HeaderOf(g_sent[2]).uiTimestamp;
  EXPECT_GE(uiJump, 30u * 90u);   // at least the 30 ms that passed
  EXPECT_LT(uiJump, 90000u * 5);  // and nothing like the caller's own leap
  EXPECT_EQ(HeaderOf(g_sent[4]).uiTimestamp - HeaderOf(g_sent[3]).uiTimestamp, 3000u);
  EXPECT_GE(HeaderOf(g_sent[5]).uiTimestamp - HeaderOf(g_sent[4]).uiTimestamp, 1u);
  EXPECT_LT(HeaderOf(g_sent[5]).uiTimestamp - HeaderOf(g_sent[4]).uiTimestamp, 90000u * 5);
  EXPECT_EQ(RtpGetMaxSeq(m_rtp.handle), 106u);
}

TEST_F(RtpInstanceTest, HeaderRewriteKeepsMarkerAndExtensionOnly) {
  // Padding and a CSRC count from the caller are cleared; marker, extension, payload type,
  // timestamp and SSRC stay the caller's without their flags; nothing after 12 bytes changes.
  Send(Packet(RtpHeader{1, 1, 1, 3, 1, 100, 77, 1234, 0xABCDEF01u}, 60), 0);
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 100, 78, 1234, 0xABCDEF01u}), RTP_SEND_PAYLOAD);
  ASSERT_EQ(RtpSetPayload(m_rtp.handle, 0x160), 0u);  // only the low 8 bits: 0x60
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 100, 79, 1234, 0xABCDEF01u}), RTP_SEND_PAYLOAD);
  ASSERT_EQ(RtpSetSsrcValue(m_rtp.handle, 0, 1), 0u);  // 0 changes nothing
  const uint32_t uiSsrc = RtpGetSSRC(m_rtp.handle);
  ASSERT_EQ(RtpSetSsrcValue(m_rtp.handle, 0x0F0F0F0F, 0), 0u);
  Send(Packet(RtpHeader{2, 0, 0, 0, 0, 100, 80, 1234, 0xABCDEF01u}), RTP_SEND_SSRC);
  Flush();
  ASSERT_EQ(g_sent.size(), 4u);
  const RtpHeader stFirst = HeaderOf(g_sent[0]);
  EXPECT_EQ(stFirst.ucVersion, 2);
  EXPECT_EQ(stFirst.ucPadding, 0);
  EXPECT_EQ(stFirst.ucCsrcCount, 0);
  EXPECT_EQ(stFirst.ucExtension, 1);
  EXPECT_EQ(stFirst.ucMarker, 1);
  EXPECT_EQ(stFirst.ucPayloadType, 100);
  EXPECT_EQ(stFirst.uiTimestamp, 1234u);
  EXPECT_EQ(stFirst.uiSsrc, 0xABCDEF01u);
  ASSERT_EQ(g_sent[0].size(), 60u);
  EXPECT_EQ(g_sent[0][12], 12);
  EXPECT_EQ(g_sent[0][59], 59);
  EXPECT_EQ(HeaderOf(g_sent[1]).ucPayloadType, 127) << "the unset payload type 255 gives 127";
  EXPECT_EQ(HeaderOf(g_sent[2]).ucPayloadType, 0x60);
  EXPECT_NE(uiSsrc, 0x0F0F0F0Fu);
  EXPECT_EQ(HeaderOf(g_sent[3]).uiSsrc, 0x0F0F0F0Fu);
}

TEST_F(RtpInstanceTest, MainQueueTakesAtMost4001Packets) {
  const long lFree = FreePool0();
  for (int i = 0; i < 4001; ++i)
    Send(Packet(static_cast<uint16_t>(i), 0), RTP_SEND_SEQUENCE);
  RtpBuffer *pstExtra = Packet(1, 0);
  EXPECT_EQ(RtpSendBuffer(m_rtp.handle, pstExtra, RTP_SEND_SEQUENCE), 1u);
  RtpFreeBuffer(pstExtra);  // refused: still the caller's
  EXPECT_EQ(FreePool0(), lFree - 4001);
  // Destroying the instance releases everything still queued.
  RtpDestoryInstance(&m_rtp.handle);
  EXPECT_EQ(FreePool0(), lFree);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(RtpInstanceTest, RefusedBuffersStayTheCallers) {
  rtptest::EnableTrace(true);
  InstanceHolder recv;
  ASSERT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_RECV, &recv.handle),
            0u);
  RtpBuffer *pstBuf = Packet(1, 0);
  EXPECT_EQ(RtpSendBuffer(recv.handle, pstBuf, 0), 1u) << "a receive instance is never drained";
  EXPECT_EQ(RtpSendBuffer(m_trans.handle, pstBuf, 0), 1u) << "another kind";
  EXPECT_EQ(RtpSendBuffer(0, pstBuf, 0), 1u);
  EXPECT_EQ(RtpSendBuffer(m_rtp.handle, nullptr, 0), 1u);
  pstBuf->uiLength = 11;
  EXPECT_EQ(RtpSendBuffer(m_rtp.handle, pstBuf, 0), 1u) << "shorter than the RTP header";
  pstBuf->uiLength = 5000;
  EXPECT_EQ(RtpSendBuffer(m_rtp.handle, pstBuf, 0), 1u) << "longer than the buffer";
  RtpBuffer stFake{};
  stFake.uiLength = 40;
  EXPECT_EQ(RtpSendBuffer(m_rtp.handle, &stFake, 0), 1u) << "not a pool buffer";
  pstBuf->uiLength = 40;
  ASSERT_EQ(RtpSendBuffer(m_rtp.handle, pstBuf, 0), 0u);
  EXPECT_EQ(RtpSendBuffer(m_rtp.handle, pstBuf, 0), 1u) << "already queued";
  EXPECT_TRUE(TraceLog::Get().Contains("Invaild buffer"));
  Flush();
  EXPECT_EQ(g_sent.size(), 1u);
  rtptest::EnableTrace(false);
}

// The projection client's filler: a one-byte-header extension with the send time.
int32_t AddSendTimeExtension(void *, RtpHandle, uint32_t uiEvent, RtpBuffer *pstBuf) {
  if (uiEvent != RTP_STREAM_EVENT_SEND) return 0;
  if ((pstBuf->pucData[0] & 0x10) == 0) {
    if (RtpApiSeekBuffer(pstBuf, -16) != -16) return 1;
    std::memmove(pstBuf->pucData, pstBuf->pucData + 16, 12);
    pstBuf->pucData[0] |= 0x10;
    const uint8_t aucExt[8] = {0xBE, 0xDE, 0, 3, 0x1A, pstBuf->pucData[1], 0, 0};
    std::memcpy(pstBuf->pucData + 12, aucExt, sizeof(aucExt));
  }
  const uint8_t aucTime[8] = {0, 0, 0x12, 0x34, 0, 0, 0, 0};
  std::memcpy(pstBuf->pucData + 20, aucTime, sizeof(aucTime));
  return 0;
}

TEST_F(RtpInstanceTest, StreamNotifyMayPrependIntoTheHeadroom) {
  ASSERT_EQ(RtpConfigTransportMultiplex(m_rtp.handle, 0x002A, 2), 0u);
  ASSERT_EQ(RtpSetStreamNotify(m_rtp.handle, AddSendTimeExtension), 0u);
  EXPECT_EQ(RtpSetStreamNotify(m_trans.handle, AddSendTimeExtension), 1u);
  Send(Packet(RtpHeader{2, 0, 0, 0, 1, 1, 42, 0, 1}, 40), 0);
  Flush();
  ASSERT_EQ(g_sent.size(), 1u);
  const Bytes &d = g_sent[0];
  ASSERT_EQ(d.size(), 2u + 40u + 16u);
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0x2A);
  const RtpHeader st = HeaderOf(d, 2);
  EXPECT_EQ(st.ucExtension, 1);
  EXPECT_EQ(st.usSequence, 42);
  EXPECT_EQ(RtpHdrGetExtLen(d.data() + 2, static_cast<uint32_t>(d.size() - 2)), 16u);
  EXPECT_EQ(d[2 + 16], 0x1A);
  EXPECT_EQ(d[2 + 17], 0x81) << "a copy of the marker and payload-type byte";
  EXPECT_EQ(d[2 + 22], 0x12);
  EXPECT_EQ(d[2 + 28], 12) << "the payload follows the extension";
}

TEST_F(RtpInstanceTest, CacheSelection) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  EXPECT_EQ(RtpConfigCache(m_rtp.handle, RTP_CACHE_NONE), 0u) << "the current kind: nothing to do";
  EXPECT_EQ(RtpConfigCache(m_rtp.handle, 9), 1u);
  EXPECT_EQ(RtpConfigCache(m_rtp.handle, RTP_CACHE_NACK), 0u);
  EXPECT_EQ(RtpConfigCache(m_rtp.handle, RTP_CACHE_NACK), 0u) << "the same kind again";
  EXPECT_EQ(RtpConfigCache(m_rtp.handle, RTP_CACHE_NONE), 0u) << "removing the cache succeeds";
  InstanceHolder both;
  ASSERT_EQ(
      RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SENDRECV, &both.handle),
      0u);
  EXPECT_EQ(RtpConfigCache(both.handle, RTP_CACHE_NACK), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("Dir error"));
  EXPECT_EQ(RtpConfigCache(m_trans.handle, RTP_CACHE_NACK), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("Invaild instance"));
  // Sending works without a cache: the sent packet is not kept.
  const long lFree = FreePool0();
  Send(Packet(1, 0), 0);
  Flush();
  EXPECT_EQ(FreePool0(), lFree);
  rtptest::EnableTrace(false);
}

TEST_F(RtpInstanceTest, SettersOfOtherKindsAndInvalidHandles) {
  EXPECT_EQ(RtpSetMaxRetransNum(m_rtp.handle, 0), 0u);
  EXPECT_EQ(RtpSetMaxRetransNum(m_rtp.handle, 11), 0u);
  EXPECT_EQ(RtpSetMaxRetransNum(m_trans.handle, 4), 0u);
  EXPECT_EQ(RtpSetMaxRetransNum(0, 4), 1u);
  EXPECT_EQ(RtpSetClockRate(m_trans.handle, 8000), 0u);
  EXPECT_EQ(RtpSetPktSndTmCallback(m_trans.handle, nullptr), 1u);
  EXPECT_EQ(RtpSetCreateRecvRecovery(m_trans.handle, nullptr), 1u);
  EXPECT_EQ(RtpSetRtcpHandle(m_rtp.handle, 0x1234), 0u);
  EXPECT_EQ(RtpGetSSRC(m_trans.handle), 0u);
  EXPECT_EQ(RtpGetSSRC(0), 1u);
  EXPECT_EQ(RtpConfigTransport(m_trans.handle, m_trans.handle), 1u);
  EXPECT_EQ(RtpConfigTransport(m_rtp.handle, 0x99), 1u);
  EXPECT_EQ(RtpSetBandwidth(m_rtp.handle, 100), 1u) << "detached by the failed reconfiguration";
  EXPECT_EQ(RtpConfigTransportMultiplex(m_rtp.handle, 1, 2), 1u);
  ASSERT_EQ(RtpConfigTransport(m_rtp.handle, m_trans.handle), 0u);
  EXPECT_EQ(RtpSetBandwidth(m_rtp.handle, 100), 0u);
  TransportTicks(m_trans.handle, 2000);
}

TEST_F(RtpInstanceTest, TestLossCountsButDoesNotWrite) {
  struct Case {
    uint32_t uiPeriodic;
    uint32_t uiBlock;
    size_t ulWritten;  // of indices 1 to 100
  };
  for (const Case &c : {Case{0, 10, 90}, Case{25, 0, 75}, Case{150, 0, 0}, Case{0, 0, 100}}) {
    SCOPED_TRACE(c.uiPeriodic * 1000 + c.uiBlock);
    RtpConfigTestLostRate(c.uiPeriodic);
    RtpConfigTestContinuousLostRate(c.uiBlock);
    g_sent.clear();
    ASSERT_EQ(RtpSetOriginalSeqNum(m_rtp.handle, 0), 0u);
    (void)TransportPeriodNum(m_trans.handle, 1);  // restart the period count
    for (int i = 0; i < 100; ++i)
      Send(Packet(0, 0), RTP_SEND_SEQUENCE);
    Flush();
    EXPECT_EQ(g_sent.size(), c.ulWritten);
    EXPECT_EQ(TransportPeriodNum(m_trans.handle, 1), 100u) << "every packet counts as sent";
    if (c.uiBlock == 10 && !g_sent.empty()) {
      EXPECT_EQ(HeaderOf(g_sent[0]).usSequence, 10);
    }
  }
}

TEST_F(RtpInstanceTest, ProducerThreadAndDrivingThreadShareTheLock) {
  constexpr int kPackets = 3000;
  std::atomic<int> iRefused{0};
  std::thread producer([&] {
    for (int i = 0; i < kPackets; ++i) {
      RtpBuffer *pstBuf = nullptr;
      for (int k = 0; k < 1000 && pstBuf == nullptr; ++k)
        pstBuf = Packet(static_cast<uint16_t>(i), 0);
      while (pstBuf != nullptr && RtpSendBuffer(m_rtp.handle, pstBuf, RTP_SEND_SEQUENCE) != 0) {
        ++iRefused;  // queue full: retry after the driver has drained some
        std::this_thread::yield();
        if (iRefused > 1000000) {
          RtpFreeBuffer(pstBuf);
          return;
        }
      }
    }
  });
  for (int iTick = 0; iTick < 100000 && g_sent.size() < static_cast<size_t>(kPackets); ++iTick) {
    TransportSendData2Network(m_trans.handle, 0);
    TransportTicks(m_trans.handle, 2000);
  }
  producer.join();
  Flush();
  ASSERT_EQ(g_sent.size(), static_cast<size_t>(kPackets));
  for (int i = 0; i < kPackets; ++i)
    ASSERT_EQ(HeaderOf(g_sent[static_cast<size_t>(i)]).usSequence, static_cast<uint16_t>(i + 1))
        << i;
}

}  // namespace
