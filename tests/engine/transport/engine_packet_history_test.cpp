// Packet history and retransmission: slot counting, the ring, packets larger than a slot, NACK
// answers once per round trip and within the byte-rate cap, RTX packets, and the key-frame
// fall-back for packets that are gone or too old.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/transport/rtp_rtcp/packet_history.h"

using namespace vxe_engine;

namespace {

class FakeTransport : public ResendTransport {
 public:
  int SendPacket(const uint8_t *p, int iLength) override {
    sent.emplace_back(p, p + iLength);
    return iFail ? -1 : iLength;
  }
  void OnReceivedIntraFrameRequest() override { ++iKeyFrameRequests; }
  std::vector<std::vector<uint8_t>> sent;
  int iKeyFrameRequests = 0;
  bool iFail = false;
};

std::vector<uint8_t> Packet(uint16_t usSeq, int iPayload, bool bMarker = false) {
  std::vector<uint8_t> p(static_cast<size_t>(12 + iPayload));
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>(96 | (bMarker ? 0x80 : 0));
  p[2] = static_cast<uint8_t>(usSeq >> 8);
  p[3] = static_cast<uint8_t>(usSeq);
  p[8] = 0x11;
  p[11] = 0x22;
  for (int i = 0; i < iPayload; ++i)
    p[static_cast<size_t>(12 + i)] = static_cast<uint8_t>(usSeq + i);
  return p;
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    history.SetTransport(&transport);
    ASSERT_EQ(history.SetStorePacketsStatus(true, 50), 0);
  }
  // Stores packets usFirst.. (iCount of them) at 1 ms apart from uiStart.
  void StoreRun(uint16_t usFirst, int iCount, uint32_t uiStart, int iPayload = 100,
                bool bKey = false) {
    for (int i = 0; i < iCount; ++i) {
      const std::vector<uint8_t> p = Packet(static_cast<uint16_t>(usFirst + i), iPayload);
      ASSERT_EQ(
          history.Store(p.data(), static_cast<uint16_t>(p.size()), static_cast<uint16_t>(iPayload),
                        uiStart + static_cast<uint32_t>(i), bKey),
          0);
    }
  }
  PacketHistory history{1, 0xCAFE0001};
  FakeTransport transport;
};

TEST_F(History, SlotCountIsAPacketCount) {
  EXPECT_EQ(history.SlotCount(), 50);  // not the 200 ms age limit
  history.SetArqMaxStorePktTime(0);
  EXPECT_EQ(history.SetStorePacketsStatus(true, 80), 0);
  EXPECT_EQ(history.SlotCount(), 80);
  EXPECT_EQ(history.SetStorePacketsStatus(true, 0), -1);
  EXPECT_TRUE(history.StorePackets());
  EXPECT_EQ(history.SlotCount(), 0);
  const std::vector<uint8_t> p = Packet(1, 10);
  EXPECT_EQ(history.Store(p.data(), 22, 10, 5, false), -1);
  EXPECT_EQ(history.SetStorePacketsStatus(false, 0), 0);
  EXPECT_EQ(history.Store(p.data(), 22, 10, 5, false), 1);
}

TEST_F(History, RingKeepsTheNewestAcrossTheWrap) {
  StoreRun(65520, 70, 1000);  // 65520 .. 65535, 0 .. 53
  EXPECT_EQ(history.OccupiedCount(), 50);
  EXPECT_EQ(history.BeginIndex(), history.WriteIndex() + 1);
  for (uint16_t usSeq : {uint16_t(65540 - 65536), uint16_t(53), uint16_t(10)}) {
    SCOPED_TRACE(usSeq);
    const size_t uiBefore = transport.sent.size();
    EXPECT_EQ(history.ReSendToNetwork(usSeq, 0, 2000), 112);
    ASSERT_EQ(transport.sent.size(), uiBefore + 1);
    EXPECT_EQ(transport.sent.back(), Packet(usSeq, 100));
  }
  EXPECT_EQ(transport.iKeyFrameRequests, 0);
  EXPECT_EQ(history.ReSendToNetwork(65525, 0, 2000), -1);  // overwritten
  EXPECT_EQ(transport.iKeyFrameRequests, 1);
}

TEST_F(History, NothingStoredBeyondASlotOrWithoutPayload) {
  ASSERT_EQ(history.SetMaxPacketLength(100), 0);
  const std::vector<uint8_t> big = Packet(7, 89);  // 101 bytes
  EXPECT_EQ(history.Store(big.data(), static_cast<uint16_t>(big.size()), 89, 1, false), -1);
  const std::vector<uint8_t> fits = Packet(8, 88);
  EXPECT_EQ(history.Store(fits.data(), static_cast<uint16_t>(fits.size()), 88, 1, false), 0);
  const std::vector<uint8_t> empty = Packet(9, 0);
  EXPECT_EQ(history.Store(empty.data(), 12, 0, 1, false), 1);
  EXPECT_EQ(history.OccupiedCount(), 1);
  EXPECT_EQ(history.ReSendToNetwork(8, 0, 2), 100);
  EXPECT_EQ(history.ReSendToNetwork(7, 0, 2), -1);
  EXPECT_EQ(history.SetMaxPacketLength(2001), -1);
  // Larger slots: the ring starts again with the next store.
  ASSERT_EQ(history.SetMaxPacketLength(1500), 0);
  EXPECT_EQ(history.Store(big.data(), static_cast<uint16_t>(big.size()), 89, 3, false), 0);
  EXPECT_EQ(history.OccupiedCount(), 1);
}

TEST_F(History, NackResendsOncePerRoundTrip) {
  StoreRun(100, 10, 1000);
  const uint16_t list[] = {102, 105};
  history.OnReceivedNACK(2, list, 100, 1100);
  EXPECT_EQ(transport.sent.size(), 2u);
  history.OnReceivedNACK(2, list, 100, 1150);  // within avgRTT + 5: skipped, loop goes on
  EXPECT_EQ(transport.sent.size(), 2u);
  const uint16_t other[] = {102, 106};
  history.OnReceivedNACK(2, other, 100, 1160);
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(transport.sent.back(), Packet(106, 100));
  history.OnReceivedNACK(2, list, 100, 1206);
  EXPECT_EQ(transport.sent.size(), 5u);
  EXPECT_EQ(transport.iKeyFrameRequests, 0);
  EXPECT_EQ(history.ArqAckCount(), 3);
}

TEST_F(History, NackAnswersStopAtTheByteRateCap) {
  history.SetTargetSendKbps(100);  // 12,500 bytes per second
  StoreRun(0, 40, 1000, 1238);     // 1250-byte packets
  for (uint16_t i = 0; i < 15; ++i)
    history.OnReceivedNACK(1, &i, 10, 2000);
  EXPECT_EQ(transport.sent.size(), 10u);
  const uint16_t usLater = 20;
  history.OnReceivedNACK(1, &usLater, 10, 3001);  // the second has passed
  EXPECT_EQ(transport.sent.size(), 11u);
  history.SetTargetSendKbps(0);
  for (uint16_t i = 21; i < 36; ++i)
    history.OnReceivedNACK(1, &i, 10, 3001);
  EXPECT_EQ(transport.sent.size(), 26u);
}

TEST_F(History, RtxPacketsCarryTheOriginalNumber) {
  FakeTransport rtx;
  StoreRun(500, 3, 1000);
  history.SetRtxMode(kRtxOwnSsrc);
  history.SetRtxPayloadType(110);
  ASSERT_EQ(history.ReSendToNetwork(501, 0, 1100), 114);
  const std::vector<uint8_t> &p = transport.sent.back();
  const std::vector<uint8_t> orig = Packet(501, 100);
  ASSERT_EQ(p.size(), orig.size() + 2);
  EXPECT_EQ(p[1], 110);
  EXPECT_EQ(p[2] << 8 | p[3], 0);  // the RTX counter
  EXPECT_EQ(std::vector<uint8_t>(p.begin() + 8, p.begin() + 12),
            (std::vector<uint8_t>{0xCA, 0xFE, 0x00, 0x01}));
  EXPECT_EQ(p[12] << 8 | p[13], 501);  // OSN
  EXPECT_TRUE(std::equal(orig.begin() + 12, orig.end(), p.begin() + 14));

  history.SetRtxMode(kRtxSecondTransport);
  EXPECT_EQ(history.ReSendToNetwork(502, 0, 1100), -1);  // no second transport
  history.SetRtxTransport(&rtx);
  ASSERT_EQ(history.ReSendToNetwork(502, 0, 1100), 114);
  ASSERT_EQ(rtx.sent.size(), 1u);
  EXPECT_EQ(rtx.sent[0][2] << 8 | rtx.sent[0][3], 1);
  EXPECT_EQ(rtx.sent[0][8], 0x11);  // the media SSRC stays
  rtx.iFail = true;
  EXPECT_EQ(history.ReSendToNetwork(500, 0, 1100), -1);
}

TEST_F(History, OldPacketTurnsIntoKeyFrameRequest) {
  StoreRun(10, 5, 1000);                                // stored at 1000..1004
  StoreRun(15, 3, 1250, 100, true);                     // a key frame at 1250..1252
  StoreRun(18, 2, 1300);                                // newest at 1301
  EXPECT_EQ(history.ReSendToNetwork(11, 0, 1400), -1);  // 300 ms older than the newest
  EXPECT_EQ(transport.iKeyFrameRequests, 1);
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_EQ(history.OccupiedCount(), 5);  // trimmed to the key frame
  EXPECT_EQ(history.ReSendToNetwork(19, 0, 1400), 112);
  // Without a stored key-frame packet the history is emptied.
  EXPECT_EQ(history.SetStorePacketsStatus(true, 50), 0);
  StoreRun(30, 3, 1000);
  StoreRun(33, 1, 1300);
  EXPECT_EQ(history.ReSendToNetwork(30, 0, 1400), -1);
  EXPECT_EQ(history.OccupiedCount(), 0);
  EXPECT_EQ(transport.iKeyFrameRequests, 2);
}

// A larger slot size (an MTU or overhead raise) freed the slot buffers but left the ring's
// lengths and places, so a remote's NACK for a stored packet copied from a freed buffer. The
// packets sent before the change are gone: a NACK for one asks for a key frame and sends nothing,
// in every resend mode; the next stored packet is resent as usual.
TEST_F(History, NackAfterSlotSizeRaiseAsksForKeyFrame) {
  for (ReTransMissionMode eMode : {kRtxOff, kRtxOwnSsrc, kRtxSecondTransport}) {
    SCOPED_TRACE(eMode);
    FakeTransport rtx;
    FakeTransport main;
    history.SetTransport(&main);
    history.SetRtxTransport(&rtx);
    history.SetRtxMode(eMode);
    ASSERT_EQ(history.SetStorePacketsStatus(true, 50), 0);
    ASSERT_EQ(history.SetMaxPacketLength(1200), 0);
    StoreRun(700, 10, 1000);
    ASSERT_EQ(history.SetMaxPacketLength(1900), 0);
    EXPECT_EQ(history.OccupiedCount(), 0);
    const uint16_t list[] = {703, 705};
    history.OnReceivedNACK(2, list, 10, 1020);
    EXPECT_TRUE(main.sent.empty());
    EXPECT_TRUE(rtx.sent.empty());
    EXPECT_EQ(main.iKeyFrameRequests, 1);
    history.OnReceivedNACK(2, list, 10, 1030);  // the key frame is on its way
    EXPECT_EQ(main.iKeyFrameRequests, 1);
    StoreRun(710, 1, 1040, 1800);
    EXPECT_GT(history.ReSendToNetwork(710, 0, 1050), 1800);
    EXPECT_EQ(main.sent.size() + rtx.sent.size(), 1u);
    history.SetTransport(&transport);
    history.SetRtxTransport(nullptr);
  }
}

// Stores on one thread while NACKs are answered on another (bounded; checked under TSan).
TEST_F(History, StoreAndNackFromTwoThreads) {
  std::atomic<bool> bDone{false};
  std::thread storer([&] {
    for (int i = 0; i < 2000; ++i) {
      const std::vector<uint8_t> p = Packet(static_cast<uint16_t>(i), 50);
      history.Store(p.data(), static_cast<uint16_t>(p.size()), 50, static_cast<uint32_t>(i), false);
    }
    bDone = true;
  });
  for (int i = 0; i < 2000 && !bDone; ++i) {
    const uint16_t usSeq = static_cast<uint16_t>(i / 2);
    history.OnReceivedNACK(1, &usSeq, 0, static_cast<uint32_t>(i));
  }
  storer.join();
  // A NACK for a packet already overwritten empties the ring (no key-frame packet is stored),
  // so only the bound holds; the ring still works afterwards.
  EXPECT_LE(history.OccupiedCount(), 50);
  const std::vector<uint8_t> p = Packet(4000, 50);
  ASSERT_EQ(history.Store(p.data(), static_cast<uint16_t>(p.size()), 50, 5000, false), 0);
  EXPECT_EQ(history.ReSendToNetwork(4000, 0, 5000), 62);
}

}  // namespace
