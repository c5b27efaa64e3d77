// The RTP sender and H.264 packetiser against byte layouts written from RFC 3550 and RFC 6184:
// NAL splitting, header fields, packet modes and sizes, the orientation extension, the SSRC
// registry, the header parser and the rate windows.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/transport/engine_rtp_test_util.h"
#include "engine/transport/engine_test_clock.h"
#include "engine/transport/rtp_rtcp/bitrate.h"
#include "engine/transport/rtp_rtcp/h264_information.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"
#include "engine/transport/rtp_rtcp/rtp_sender_video.h"
#include "engine/transport/rtp_rtcp/ssrc_database.h"
#include "engine/transport/utility/rtp_utility.h"

using namespace vxe_engine;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int8_t kH264Pt = 96;

// One NAL unit behind a start code: header byte, then size - 1 payload bytes that hold no
// start-code pattern.
Bytes Nal(uint8_t ucHeader, size_t uiSize, bool bLongStart = true) {
  Bytes out = bLongStart ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  out.push_back(ucHeader);
  for (size_t i = 1; i < uiSize; ++i)
    out.push_back(static_cast<uint8_t>(0x10 + i % 200));
  return out;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- NAL splitting -------------------------------------------------------------------------

struct NalCase {
  const char *pszName;
  Bytes frame;
  int iResult;
  std::vector<int> startCodes, sizes, types, nris;
};

const NalCase kNalCases[] = {
    {"SpsPpsIdrAlwaysHighestNri",
     Concat({Nal(0x07, 10), Nal(0x08, 4), Nal(0x05, 30, false)}),
     0,
     {4, 4, 3},
     {10, 4, 30},
     {7, 8, 5},
     {0x60, 0x60, 0x60}},
    {"SliceKeepsItsNri",
     Concat({Nal(0x41, 20), Nal(0x01, 8)}),
     0,
     {4, 4},
     {20, 8},
     {1, 1},
     {0x40, 0x00}},
    {"BytesBeforeFirstStartCodeCounted",
     Concat({Bytes{0xAA, 0xBB}, Nal(0x65, 9)}),
     0,
     {6},
     {9},
     {5},
     {0x60}},
    {"TrailingZerosJoinNextStartCode",
     Concat({Nal(0x41, 6), Bytes{0}, Nal(0x41, 6, false)}),
     0,
     {4, 4},
     {6, 6},
     {1, 1},
     {0x40, 0x40}},
    {"ThreeBytesRefused", Bytes{0, 0, 1}, -1, {}, {}, {}, {}},
    {"NoStartCodeRefused", Bytes{1, 2, 3, 4, 5, 6}, -1, {}, {}, {}, {}},
    {"TypeZeroRefused", Concat({Nal(0x00, 5)}), -1, {}, {}, {}, {}},
};

class EngineH264Information : public ::testing::TestWithParam<NalCase> {};

TEST_P(EngineH264Information, SplitsTheFrame) {
  const NalCase &c = GetParam();
  H264Information info(0);
  const H264Info *pInfo = nullptr;
  ASSERT_EQ(info.GetInfo(c.frame.data(), static_cast<uint32_t>(c.frame.size()), pInfo), c.iResult);
  if (c.iResult != 0) return;
  ASSERT_EQ(pInfo->numNALUs, c.sizes.size());
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pInfo->startCodeSize[i], c.startCodes[i]);
    EXPECT_EQ(pInfo->payloadSize[i], static_cast<uint32_t>(c.sizes[i]));
    EXPECT_EQ(pInfo->type[i], c.types[i]);
    EXPECT_EQ(pInfo->NRI[i], c.nris[i]);
  }
  EXPECT_EQ(pInfo->numLayers, 1);
  EXPECT_EQ(pInfo->accLayerSize[0], c.frame.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineH264Information, ::testing::ValuesIn(kNalCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

TEST(EngineH264InformationLimits, UnitCountLimitAndLengthCache) {
  Bytes many;
  for (int i = 0; i < KMaxNumberOfNALUs; ++i) {
    const Bytes n = Nal(0x41, 2);
    many.insert(many.end(), n.begin(), n.end());
  }
  H264Information info(0);
  const H264Info *pInfo = nullptr;
  ASSERT_EQ(info.GetInfo(many.data(), static_cast<uint32_t>(many.size()), pInfo), 0);
  EXPECT_EQ(pInfo->numNALUs, KMaxNumberOfNALUs);
  Bytes tooMany = Concat({many, Nal(0x41, 2)});
  info.Reset();
  EXPECT_EQ(info.GetInfo(tooMany.data(), static_cast<uint32_t>(tooMany.size()), pInfo), -1);

  // Same length, other data, no Reset: the held result comes back.
  const Bytes a = Concat({Nal(0x41, 10)});
  const Bytes b = Concat({Nal(0x67, 4), Nal(0x68, 2)});
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(info.GetInfo(a.data(), static_cast<uint32_t>(a.size()), pInfo), 0);
  ASSERT_EQ(info.GetInfo(b.data(), static_cast<uint32_t>(b.size()), pInfo), 0);
  EXPECT_EQ(pInfo->numNALUs, 1);
  EXPECT_EQ(info.Type(), kRtpH264Video);
  EXPECT_EQ(H264Information(1).Type(), kRtpH264SvcVideo);
}

// ---- The sender and packetiser -------------------------------------------------------------

namespace {

class EngineRtpSender : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sender = std::make_unique<RTPSender>(7, 0, 0);
    ASSERT_EQ(m_sender->Init(0), 0);
    ASSERT_EQ(m_sender->RegisterPayload("H264", kH264Pt, 90000, 1, 2000000), 0);
    ASSERT_EQ(m_sender->RegisterSendTransport(&m_transport), 0);
    ASSERT_EQ(m_sender->SetMaxPayloadLength(1200, 28), 0);
  }
  std::vector<Bytes> Send(const Bytes &frame, FrameType eType, uint32_t uiTs = 3000,
                          uint32_t uiSizeMode = 0) {
    m_transport.Clear();
    EXPECT_EQ(m_sender->SendOutgoingData(eType, kH264Pt, uiTs, frame.data(),
                                         static_cast<uint32_t>(frame.size()), uiSizeMode),
              0);
    return m_transport.Packets();
  }
  RecordingTransport m_transport;
  std::unique_ptr<RTPSender> m_sender;
};

// Every packet of a frame: same time stamp and SSRC, consecutive sequence numbers, the marker
// on the last one only, and at most uiMaxBytes long.
void ExpectFrameShape(const std::vector<Bytes> &packets, uint32_t uiTs, uint32_t uiSsrc,
                      size_t uiMaxBytes) {
  ASSERT_FALSE(packets.empty());
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes &p = packets[i];
    ASSERT_GE(p.size(), 13u);
    EXPECT_EQ(p[0] >> 6, 2) << "version";
    EXPECT_EQ(p[1] & 0x7F, kH264Pt);
    EXPECT_EQ(RtpTs(p), uiTs);
    EXPECT_EQ(RtpSsrc(p), uiSsrc);
    EXPECT_EQ(RtpMarker(p), i + 1 == packets.size());
    EXPECT_LE(p.size(), uiMaxBytes);
    if (i > 0) {
      EXPECT_EQ(RtpSeq(p), static_cast<uint16_t>(RtpSeq(packets[i - 1]) + 1));
    }
  }
}

// Reassembles the NAL units of a frame's packets (single, STAP-A and FU-A) per RFC 6184.
std::vector<Bytes> Depacketise(const std::vector<Bytes> &packets, int *piStap, int *piFu,
                               int *piSingle) {
  std::vector<Bytes> units;
  Bytes fu;
  for (const Bytes &p : packets) {
    const size_t h = RtpHeaderLen(p);
    const uint8_t *q = p.data() + h;
    const size_t n = p.size() - h;
    const uint8_t ucType = q[0] & 0x1F;
    if (ucType == 24) {
      ++*piStap;
      size_t off = 1;
      while (off + 2 <= n) {
        const size_t len = (q[off] << 8) | q[off + 1];
        units.emplace_back(q + off + 2, q + off + 2 + len);
        off += 2 + len;
      }
    } else if (ucType == 28) {
      ++*piFu;
      const bool bStart = (q[1] & 0x80) != 0, bEnd = (q[1] & 0x40) != 0;
      EXPECT_FALSE(bStart && bEnd) << "a fragment with both the start and the end bit";
      if (bStart) fu.assign(1, static_cast<uint8_t>((q[0] & 0xE0) | (q[1] & 0x1F)));
      fu.insert(fu.end(), q + 2, q + n);
      if (bEnd) units.push_back(fu);
    } else {
      ++*piSingle;
      units.emplace_back(q, q + n);
    }
  }
  return units;
}

std::vector<Bytes> UnitsOf(const Bytes &frame) {
  H264Information info(0);
  const H264Info *pInfo = nullptr;
  EXPECT_EQ(info.GetInfo(frame.data(), static_cast<uint32_t>(frame.size()), pInfo), 0);
  std::vector<Bytes> out;
  size_t off = 0;
  for (int i = 0; i < pInfo->numNALUs; ++i) {
    off += pInfo->startCodeSize[i];
    Bytes u(frame.begin() + off, frame.begin() + off + pInfo->payloadSize[i]);
    u[0] = static_cast<uint8_t>((u[0] & 0x1F) | pInfo->NRI[i]);
    out.push_back(u);
    off += pInfo->payloadSize[i];
  }
  return out;
}

struct ModeCase {
  const char *pszName;
  H264Packetization eMode;
  FrameType eFrame;
  Bytes frame;
  uint32_t uiSizeMode;
  uint8_t ucTargetNormal;
  int iStap, iFu, iSingle;  // packets of each form; -1: any
  size_t uiMaxPacket;
};

const Bytes kKeyFrame = Concat({Nal(0x67, 12), Nal(0x68, 4), Nal(0x65, 3000)});

const ModeCase kModeCases[] = {
    // The 3000-byte IDR unit does not fit 1200 bytes: fragmented; the parameter sets go alone.
    {"Mode1LargeIdrFragmented", kH264SingleMode, kVideoFrameKey, kKeyFrame, 0, 0, 0, 3, 2, 1200},
    // The frame budget: ceil(3043 / 8) + 12 + 13 = 406 bytes per packet at most.
    {"Mode2ParameterSetsAggregated", kH264StapAMode, kVideoFrameKey, kKeyFrame, 0, 0, 1, 8, 0, 406},
    {"Mode3NeverAggregates", kH264NonAggregateMode, kVideoFrameKey, kKeyFrame, 0, 0, 0, 8, 2, 406},
    // 10,000 bytes in one unit, target 5: the budget divides by 8: 1253 + 25 = 1278, above the
    // configured 1200, so packets stay within 1200.
    {"Mode2DeltaFrameBudget", kH264StapAMode, kVideoFrameRef, Concat({Nal(0x41, 10000)}), 0, 5, 0,
     9, 0, 1200},
    {"SizeMode2Caps400", kH264StapAMode, kVideoFrameRef, Concat({Nal(0x41, 3000)}), 2, 0, 0, -1, 0,
     400},
    {"SizeMode1Caps500", kH264StapAMode, kVideoFrameRef, Concat({Nal(0x41, 3000)}), 1, 0, 0, -1, 0,
     500},
    // Eleven full fragments of 1172 bytes and a last one of a few bytes, fewer than the count of
    // fragments before it: the short last fragment still goes.
    {"Mode1ShortLastFragment", kH264SingleMode, kVideoFrameRef, Concat({Nal(0x41, 12898)}), 0, 0, 0,
     -1, 0, 1200},
    {"SeiNeverSent", kH264SingleMode, kVideoFrameRef, Concat({Nal(0x06, 5), Nal(0x41, 50)}), 0, 0,
     0, 0, 1, 1200},
};

class EngineRtpModes : public EngineRtpSender, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EngineRtpModes, PacketsCarryTheFrameWithinTheBudget) {
  const ModeCase &c = GetParam();
  ASSERT_EQ(m_sender->SetH264PacketizationMode(c.eMode), 0);
  ASSERT_EQ(m_sender->SetTargetMediaNum(c.ucTargetNormal, 0, 0), 0);
  const uint32_t uiStart = m_sender->StartTimestamp();
  const auto packets = Send(c.frame, c.eFrame, 3000, c.uiSizeMode);
  ExpectFrameShape(packets, uiStart + 3000, m_sender->SSRC(), c.uiMaxPacket);
  int iStap = 0, iFu = 0, iSingle = 0;
  const auto units = Depacketise(packets, &iStap, &iFu, &iSingle);
  if (c.iStap >= 0) {
    EXPECT_EQ(iStap, c.iStap);
  }
  if (c.iFu >= 0) {
    EXPECT_EQ(iFu, c.iFu);
  }
  if (c.iSingle >= 0) {
    EXPECT_EQ(iSingle, c.iSingle);
  }
  std::vector<Bytes> expected;
  for (const Bytes &u : UnitsOf(c.frame)) {
    if ((u[0] & 0x1F) != 6) expected.push_back(u);
  }
  EXPECT_EQ(units, expected) << "the units come back whole and in order";
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineRtpModes, ::testing::ValuesIn(kModeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

// A unit one byte longer than a fragment fits one packet: it goes as a single NAL unit rather
// than as one fragment carrying both the start and the end bit.
TEST_F(EngineRtpSender, UnitThatFitsOneFragmentIsSentWhole) {
  ASSERT_EQ(m_sender->SetH264PacketizationMode(kH264SingleMode), 0);
  // Fragment size at 1200 bytes: 1200 - 12 - 13 - 3 = 1172.
  for (size_t uiSize : {size_t{1172}, size_t{1173}, size_t{1175}, size_t{1176}}) {
    SCOPED_TRACE(uiSize);
    const auto packets = Send(Concat({Nal(0x41, uiSize)}), kVideoFrameRef);
    int iStap = 0, iFu = 0, iSingle = 0;
    const auto units = Depacketise(packets, &iStap, &iFu, &iSingle);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].size(), uiSize);
    EXPECT_TRUE(iFu == 0 || iFu >= 2);
    for (const Bytes &p : packets)
      EXPECT_LE(p.size(), 1200u - 13u);
  }
}

// A restart of sending (stop and start again, as a codec change does) keeps the stream's clock:
// the time stamps go on following the capture time instead of being re-based to the clock.
TEST_F(EngineRtpSender, RegressionRestartOfSendingKeepsTheStartTimestamp) {
  ASSERT_EQ(m_sender->SetSendingStatus(1), 0);
  const uint32_t uiStart = m_sender->StartTimestamp();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the 90 kHz clock moves on
  ASSERT_EQ(m_sender->SetSendingStatus(0), 0);
  ASSERT_EQ(m_sender->SetSendingStatus(1), 0);
  EXPECT_EQ(m_sender->StartTimestamp(), uiStart);
  ASSERT_EQ(m_sender->Init(0), 0);  // a new stream draws again
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(m_sender->SetSendingStatus(1), 0);
  EXPECT_NE(m_sender->StartTimestamp(), uiStart);
}

TEST_F(EngineRtpSender, SequenceNumbersWrapAndTimeStampsFollowTheCapture) {
  ASSERT_EQ(m_sender->SetSequenceNumber(65534), 0);
  ASSERT_EQ(m_sender->SetStartTimestamp(0xFFFFFF00u, 1), 0);
  ASSERT_EQ(m_sender->SetH264PacketizationMode(kH264SingleMode), 0);
  const Bytes frame = Concat({Nal(0x41, 20), Nal(0x41, 20), Nal(0x41, 20)});
  const auto packets = Send(frame, kVideoFrameRef, 0x200);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(RtpSeq(packets[0]), 65534);
  EXPECT_EQ(RtpSeq(packets[1]), 65535);
  EXPECT_EQ(RtpSeq(packets[2]), 0);
  for (const Bytes &p : packets)
    EXPECT_EQ(RtpTs(p), 0x100u) << "start + capture modulo 2^32";
  EXPECT_EQ(m_sender->SequenceNumber(), 1);
  EXPECT_EQ(m_sender->SendPacketsNum(), 3u);
  EXPECT_EQ(m_sender->Bytes(), 60u) << "payload bytes without headers";
  EXPECT_EQ(m_sender->FramesOffered(), 1u);
  EXPECT_EQ(m_sender->BytesOffered(), 12u + frame.size());
  EXPECT_EQ(m_sender->FirstSequenceNumber(), 65534u);
}

TEST_F(EngineRtpSender, CsrcsExtendTheHeader) {
  const uint32_t auiCsrcs[2] = {0x11223344u, 0x55667788u};
  ASSERT_EQ(m_sender->SetCSRCs(auiCsrcs, 2), 0);
  EXPECT_EQ(m_sender->RTPHeaderLength(), 20);
  const uint32_t auiMany[16] = {};
  EXPECT_EQ(m_sender->SetCSRCs(auiMany, 16), -1);
  uint32_t auiOut[15] = {};
  EXPECT_EQ(m_sender->CSRCs(auiOut), 2);
  EXPECT_EQ(m_sender->CSRCs(nullptr), -1);
  ASSERT_EQ(m_sender->SetH264PacketizationMode(kH264SingleMode), 0);
  const auto packets = Send(Concat({Nal(0x41, 30)}), kVideoFrameRef);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][0], 0x82) << "version 2 and a CSRC count of 2";
  EXPECT_EQ(packets[0][12], 0x11);
  EXPECT_EQ(packets[0][19], 0x88);
  EXPECT_EQ(packets[0][20] & 0x1F, 1) << "the NAL header follows the CSRCs";
}

// The orientation element: RFC 5285 one-byte header, id 3, C F R1 R0 as 3GPP TS 26.114 lays out.
TEST_F(EngineRtpSender, OrientationRidesOnTheMarkerPacketWhenChangedOrForced) {
  ASSERT_EQ(m_sender->EnableCVO(1, 3), 0);
  ASSERT_EQ(m_sender->SetH264PacketizationMode(kH264SingleMode), 0);
  const Bytes frame = Concat({Nal(0x41, 20), Nal(0x41, 20)});
  m_transport.Clear();
  ASSERT_EQ(m_sender->SendOutgoingData(kVideoFrameRef, kH264Pt, 10, frame.data(),
                                       static_cast<uint32_t>(frame.size()), 0, 450, 1, 0),
            0);
  auto packets = m_transport.Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0][0] & 0x10, 0) << "no extension before the marker packet";
  const Bytes &last = packets[1];
  ASSERT_EQ(last[0] & 0x10, 0x10);
  const Bytes expectedExt = {0xBE, 0xDE, 0x00, 0x01, 0x30, (1 << 3) | 1, 0x00, 0x00};
  EXPECT_EQ(Bytes(last.begin() + 12, last.begin() + 20), expectedExt);

  ModuleRTPUtility::RTPHeaderParser parser(last.data(), static_cast<uint32_t>(last.size()));
  VxeRTPHeader header = {};
  ASSERT_EQ(parser.Parse(header, 3), 1);
  EXPECT_EQ(header.headerLength, 20);
  EXPECT_EQ(header.camera, 1);
  EXPECT_EQ(header.flip, 0);
  EXPECT_EQ(header.orientation, 1);
  EXPECT_EQ(header.markerBit, 1u);

  // Unchanged orientation on a delta frame: no extension; a key frame forces it.
  m_transport.Clear();
  ASSERT_EQ(m_sender->SendOutgoingData(kVideoFrameRef, kH264Pt, 20, frame.data(),
                                       static_cast<uint32_t>(frame.size()), 0, 450, 1, 0),
            0);
  packets = m_transport.Packets();
  EXPECT_EQ(packets.back()[0] & 0x10, 0);
  const Bytes key = Concat({Nal(0x65, 20)});
  m_transport.Clear();
  ASSERT_EQ(m_sender->SendOutgoingData(kVideoFrameKey, kH264Pt, 30, key.data(),
                                       static_cast<uint32_t>(key.size()), 0, 450, 1, 0),
            0);
  EXPECT_EQ(m_transport.Packets().back()[0] & 0x10, 0x10);
}

TEST_F(EngineRtpSender, RefusalsAndDroppedFrames) {
  const Bytes frame = Concat({Nal(0x41, 20)});
  m_transport.Clear();
  EXPECT_EQ(m_sender->SendOutgoingData(kVideoFrameRef, 100, 0, frame.data(), 20), -1)
      << "payload type not registered";
  EXPECT_EQ(m_sender->SendOutgoingData(kVideoFrameRef, kH264Pt, 0, frame.data(), 0), -1);
  EXPECT_EQ(m_sender->SetSendingMediaStatus(0), 0);
  EXPECT_EQ(m_sender->SendOutgoingData(kVideoFrameRef, kH264Pt, 0, frame.data(),
                                       static_cast<uint32_t>(frame.size())),
            0);
  EXPECT_TRUE(m_transport.Packets().empty()) << "media sending off: accepted, not sent";
  EXPECT_EQ(m_sender->SetSendingMediaStatus(1), 0);
  m_transport.SetFail(1);
  EXPECT_EQ(m_sender->SendOutgoingData(kVideoFrameRef, kH264Pt, 0, frame.data(),
                                       static_cast<uint32_t>(frame.size())),
            -1);
  EXPECT_EQ(m_sender->SendPacketsNum(), 0u) << "a failed send is not counted";
  m_transport.SetFail(0);
  EXPECT_EQ(m_sender->SetMaxPayloadLength(99, 0), -1);
  EXPECT_EQ(m_sender->SetMaxPayloadLength(2001, 0), -1);
  EXPECT_EQ(m_sender->SetMaxPayloadLength(100, 0), 0);
  EXPECT_EQ(m_sender->SetMaxPayloadLength(2000, 0), 0);
  EXPECT_EQ(m_sender->SetTargetMtu(2000), 0);
  EXPECT_EQ(m_sender->SetTargetMtu(2001), -1);
  EXPECT_EQ(m_sender->RegisterPayload("h264", kH264Pt, 90000, 1, 0), 0) << "same name";
  EXPECT_EQ(m_sender->RegisterPayload("H265", kH264Pt, 90000, 1, 0), -1) << "another name";
  EXPECT_EQ(m_sender->RegisterPayload("VP9", 97, 90000, 1, 0), -1) << "unknown name";
  EXPECT_EQ(m_sender->RegisterPayload(nullptr, 97, 90000, 1, 0), -1);
  EXPECT_EQ(m_sender->DeRegisterSendPayload(97), -1);
  EXPECT_EQ(m_sender->DeRegisterSendPayload(kH264Pt), 0);
  EXPECT_EQ(m_sender->SendOutgoingData(kVideoFrameRef, kH264Pt, 0, frame.data(),
                                       static_cast<uint32_t>(frame.size())),
            -1);
}

TEST(EngineRtpSenderIdentity, SsrcsAreDistinctAndForcedOnesStay) {
  RTPSender a(1, 0, 0), b(2, 0, 0);
  EXPECT_NE(a.SSRC(), b.SSRC());
  EXPECT_NE(a.SSRC(), a.SSRCRtx());
  ASSERT_EQ(a.SetSSRC(0x12345678u), 0);
  EXPECT_EQ(a.GenerateNewSSRC(), 0u);
  EXPECT_EQ(a.SetSendingStatus(0), 0);
  EXPECT_EQ(a.SSRC(), 0x12345678u) << "forced: kept across sessions";
  const uint32_t uiOld = b.SSRC();
  EXPECT_EQ(b.SetSendingStatus(0), 0);
  EXPECT_NE(b.SSRC(), uiOld) << "a new session takes a new SSRC";
  // Init with the remote equal to the own SSRC replaces the own one first.
  RTPSender c(3, 0, 0);
  const uint32_t uiOwn = c.SSRC();
  ASSERT_EQ(c.Init(uiOwn), 0);
  EXPECT_NE(c.SSRC(), uiOwn);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(c.Init(0), 0);
    ASSERT_NE(c.SequenceNumber(), 65535) << "65535 is never a start value";
  }
}

TEST(EngineSsrcDatabase, RegisteredValuesAreNeverHandedOut) {
  SSRCDatabase *pDb = SSRCDatabase::GetSSRCDatabase();
  ASSERT_NE(pDb, nullptr);
  std::set<uint32_t> seen;
  for (int i = 0; i < 500; ++i) {
    const uint32_t v = pDb->CreateSSRC();
    EXPECT_NE(v, 0u);
    EXPECT_NE(v, 0xFFFFFFFFu);
    EXPECT_TRUE(seen.insert(v).second);
  }
  EXPECT_EQ(pDb->RegisterSSRC(42), 0);
  EXPECT_EQ(pDb->RegisterSSRC(42), 0);
  EXPECT_EQ(pDb->ReturnSSRC(7), 0) << "unknown values are ignored";
  for (uint32_t v : seen)
    EXPECT_EQ(pDb->ReturnSSRC(v), 0);
  EXPECT_EQ(pDb->ReturnSSRC(42), 0);
  SSRCDatabase::ReturnSSRCDatabase();
}

// ---- Header parser, clocks and byte order --------------------------------------------------

namespace {

struct ParseCase {
  const char *pszName;
  Bytes packet;
  int iResult;
  uint16_t usHeaderLength;
  uint8_t ucOrientation;
};
const ParseCase kParseCases[] = {
    {"ElevenBytes", Bytes(11, 0x80), 0, 0, 0},
    {"VersionOne", {0x40, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, 0},
    {"CsrcPastEnd", {0x81, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, 0},
    {"Minimal", {0x80, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 12, 255},
    {"ExtensionThreeBytes", {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0}, 0, 0, 0},
    {"ExtensionLengthPastEnd",
     {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 2, 0x30, 0x05, 0, 0},
     0,
     0,
     0},
    {"OtherProfileAcceptedWithoutCvo",
     {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0x00, 0, 1, 0x30, 0x05, 0, 0},
     1,
     20,
     255},
    {"PaddingBeforeCvoElement",
     {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 1, 0x00, 0x00, 0x30, 0x06},
     1,
     20,
     2},
};
class EngineRtpHeaderParse : public ::testing::TestWithParam<ParseCase> {};
TEST_P(EngineRtpHeaderParse, AcceptsOrRefuses) {
  const ParseCase &c = GetParam();
  ModuleRTPUtility::RTPHeaderParser parser(c.packet.data(), static_cast<uint32_t>(c.packet.size()));
  VxeRTPHeader header = {};
  ASSERT_EQ(parser.Parse(header, 3), c.iResult);
  if (c.iResult == 0) return;
  EXPECT_EQ(header.headerLength, c.usHeaderLength);
  EXPECT_EQ(header.orientation, c.ucOrientation);
  EXPECT_EQ(header.sequenceNumber, 1);
  EXPECT_EQ(header.ssrc, 1u);
}
INSTANTIATE_TEST_SUITE_P(Cases, EngineRtpHeaderParse, ::testing::ValuesIn(kParseCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

TEST(EngineRtpUtility, RtcpRecognitionClocksAndByteOrder) {
  const uint8_t aucSr[2] = {0x80, 0xC8}, aucRtp[2] = {0x80, 0xC1}, aucXrPlus[2] = {0x80, 0xD0};
  EXPECT_EQ(ModuleRTPUtility::RTPHeaderParser(aucSr, 2).RTCP(), 1);
  EXPECT_EQ(ModuleRTPUtility::RTPHeaderParser(aucRtp, 2).RTCP(), 0);
  EXPECT_EQ(ModuleRTPUtility::RTPHeaderParser(aucXrPlus, 2).RTCP(), 0);
  EXPECT_EQ(ModuleRTPUtility::ConvertNTPTimeToMS(1, 0x80000000u), 1500u);
  EXPECT_EQ(ModuleRTPUtility::NtpToRtp(2, 0, 90000) - ModuleRTPUtility::NtpToRtp(1, 0, 90000),
            90000u);
  const uint8_t aucThree[3] = {1, 2, 3};
  EXPECT_EQ(ModuleRTPUtility::BufferToUWord24(aucThree), 66051u);
  uint8_t aucOut[4] = {};
  ModuleRTPUtility::AssignUWord32ToBuffer(aucOut, 0xA1B2C3D4u);
  EXPECT_EQ(aucOut[0], 0xA1);
  EXPECT_EQ(ModuleRTPUtility::BufferToUWord32(aucOut), 0xA1B2C3D4u);
  EXPECT_EQ(ModuleRTPUtility::StringCompare("h264", "H264", 4), 1);
  EXPECT_EQ(ModuleRTPUtility::StringCompare("H263", "H264", 4), 0);
}

TEST(EngineBitrate, WindowsAndSlidingRate) {
  Bitrate rate;
  rate.ProcessAt(20000);  // stale: discarded, the close time is now 20000
  rate.Update(1000);
  rate.Update(1000);
  rate.ProcessAt(20999);
  EXPECT_EQ(rate.BitrateLast(kVieStatusCurrent), 0u) << "999 ms: nothing closes";
  EXPECT_EQ(rate.BitrateNowAt(20999), (2000u * 8000) / 1999) << "the open window counts";
  rate.ProcessAt(22000);  // 2000 bytes in 2000 ms
  EXPECT_EQ(rate.BitrateLast(kVieStatusCurrent), 8000u);
  EXPECT_EQ(rate.PacketRate(), 1u);
  EXPECT_EQ(rate.BitrateLast(kVieStatusMax), 8000u);
  rate.Update(500);
  rate.ProcessAt(35000);  // 13 s later: discarded without a sample
  EXPECT_EQ(rate.BitrateLast(kVieStatusCurrent), 8000u);
  EXPECT_EQ(rate.BitrateLast(static_cast<VieStatusType>(9)), 0u);

  BitRateStats stats;
  EXPECT_EQ(stats.BitRate(1000), 0u);
  stats.Update(250, 1000);
  EXPECT_EQ(stats.BitRate(1500), 4000u) << "250 bytes over 500 ms";
  EXPECT_EQ(stats.BitRate(3100), 0u) << "older than 2 s";
}

TEST(EngineRtpPacketRate, WindowFollowsPacketsSent) {
  ManualEngineClock clock;
  RecordingTransport transport;
  RTPSender sender(9, 0, 0);
  ASSERT_EQ(sender.Init(0), 0);
  ASSERT_EQ(sender.RegisterSendTransport(&transport), 0);
  const uint8_t aucPacket[20] = {0x80, 96};
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(sender.SendToNetwork(aucPacket, 8, 12, 0, 1, 0), 0);
  clock.AdvanceMs(1000);
  EXPECT_EQ(sender.ProcessPackets(), 30u);
  EXPECT_EQ(sender.Packets(kVieStatusCurrent), 0u) << "1000 ms: the window is still open";
  clock.AdvanceMs(500);
  EXPECT_EQ(sender.ProcessPackets(), 30u);
  EXPECT_EQ(sender.Packets(kVieStatusCurrent), 20u) << "30 packets in 1.5 s";
  EXPECT_EQ(sender.Packets(kVieStatusMax), 20u);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(sender.SendToNetwork(aucPacket, 8, 12, 0, 1, 0), 0);
  clock.AdvanceMs(2000);
  (void)sender.ProcessPackets();
  EXPECT_EQ(sender.Packets(kVieStatusCurrent), 5u);
  EXPECT_EQ(sender.Packets(kVieStatusMin), 5u);
  EXPECT_EQ(sender.Packets(kVieStatusAverage), 40u * 1000 / 3500);
  EXPECT_EQ(sender.Bytes(), 40u * 8);
  EXPECT_EQ(sender.SendPacketsNum(), 40u);
  sender.ResetDataCounters();
  EXPECT_EQ(sender.SendPacketsNum(), 0u);
}
