// The RTP adapter over a loopback UDP socket that plays the receiver: every datagram is read
// back, its multiplex key, header and send-time extension checked from the documented layout,
// and its payload decrypted here with OpenSSL on its own; the receiver's NACK is answered with
// the original packet; the media stand-in's pull drives the video road end to end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media_recorder.h"
#include "projection/media/projection_client_media_internal.h"
#include "rtp/rtp_api.h"
#include "shims/cv_pixel_buffer.h"

namespace {

constexpr char kClientAddr[] = "127.0.0.62";  // this suite's own loopback address
constexpr uint32_t kSerial = 37;              // only 5 bits count: the keys of serial 5
constexpr int kWaitMs = 3000;

struct Datagram {
  uint16_t usKey = 0;
  std::vector<uint8_t> vecHeader;   // fixed header and extension
  std::vector<uint8_t> vecPayload;  // as received (encrypted)
  uint16_t Seq() const { return static_cast<uint16_t>((vecHeader[2] << 8) | vecHeader[3]); }
  uint32_t Ssrc() const {
    return (static_cast<uint32_t>(vecHeader[8]) << 24) | (vecHeader[9] << 16) |
           (vecHeader[10] << 8) | vecHeader[11];
  }
  bool Marker() const { return (vecHeader[1] & 0x80u) != 0; }
  uint32_t Pt() const { return vecHeader[1] & 0x7Fu; }
  bool Ext() const { return (vecHeader[0] & 0x10u) != 0; }
};

// Parses one datagram from the wire layout: 2-byte key, 12-byte header, optional extension.
bool ParseDatagram(const uint8_t *p, size_t n, Datagram *pOut) {
  if (n < 14) return false;
  pOut->usKey = static_cast<uint16_t>((p[0] << 8) | p[1]);
  p += 2;
  n -= 2;
  if ((p[0] >> 6) != 2) return false;
  size_t uiHeader = 12;
  if ((p[0] & 0x10u) != 0) {
    if (n < 16) return false;
    uiHeader += 4 + 4u * static_cast<size_t>((p[14] << 8) | p[15]);
    if (n < uiHeader) return false;
  }
  pOut->vecHeader.assign(p, p + uiHeader);
  pOut->vecPayload.assign(p + uiHeader, p + n);
  return true;
}

std::vector<uint8_t> Decrypt(uint32_t uiMode, const uint8_t *pucKey, const uint8_t *pucIv,
                             const std::vector<uint8_t> &vecIn) {
  EVP_CIPHER_CTX *pCtx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> vecOut(vecIn.size() + 32);
  int iLen = 0;
  int iFinal = 0;
  const bool bOk = EVP_DecryptInit_ex(pCtx, uiMode == 1 ? EVP_aes_256_cbc() : EVP_aes_256_ofb(),
                                      nullptr, pucKey, pucIv) == 1 &&
                   EVP_DecryptUpdate(pCtx, vecOut.data(), &iLen, vecIn.data(),
                                     static_cast<int>(vecIn.size())) == 1 &&
                   EVP_DecryptFinal_ex(pCtx, vecOut.data() + iLen, &iFinal) == 1;
  EVP_CIPHER_CTX_free(pCtx);
  if (!bOk) return {0xDE, 0xAD};
  vecOut.resize(static_cast<size_t>(iLen + iFinal));
  return vecOut;
}

std::vector<uint8_t> RtpPacket(uint16_t usSeq, bool bMarker, uint32_t uiPayload, uint8_t ucSeed) {
  std::vector<uint8_t> vec(12 + uiPayload);
  vec[0] = 0x80;
  vec[1] = static_cast<uint8_t>(105 | (bMarker ? 0x80 : 0));
  vec[2] = static_cast<uint8_t>(usSeq >> 8);
  vec[3] = static_cast<uint8_t>(usSeq);
  vec[7] = 90;
  vec[11] = 7;
  for (uint32_t i = 0; i < uiPayload; ++i)
    vec[12 + i] = static_cast<uint8_t>(ucSeed + i * 3);
  return vec;
}

struct ModeCase {
  uint32_t uiMode;     // 0 OFB, 1 CBC
  uint32_t uiFeature;  // bit 0: send-time extension
  const char *pcName;
};

class RtpAdapterTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    LumoraMediaRecorderReset();
    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientTcpInit());
    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientInitMediaService());
    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientMediaDataInit());
    for (int i = 0; i < 32; ++i) {
      m_aucKey0[i] = static_cast<uint8_t>(i * 7 + 1);
      m_aucKey1[i] = static_cast<uint8_t>(255 - i);
    }
    for (int i = 0; i < 16; ++i)
      m_aucIv[i] = static_cast<uint8_t>(0xA0 + i);

    m_iSock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(m_iSock, 0);
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(m_iSock, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)));
    socklen_t uiLen = sizeof(stAddr);
    ASSERT_EQ(0, getsockname(m_iSock, reinterpret_cast<sockaddr *>(&stAddr), &uiLen));

    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientRtpAdapterInit(kClientAddr, 0));
    RtpNwAddress stRemote{};
    RtpUtilFillNwAddress(&stRemote, "127.0.0.1", ntohs(stAddr.sin_port));
    ASSERT_EQ(0u, ProjectionClientRtpSetRemoteAddr(&stRemote));
    ASSERT_EQ(0u, ProjectionClientRtpSetEncyptMode(GetParam().uiMode, 1));
    ASSERT_EQ(0u, ProjectionClientRtpSetSessionKeys(kSerial, 0, m_aucKey0, m_aucKey1, m_aucIv));
    ProjectionClientGetTcpClientGlbMngr()->udwServerFeature.store(GetParam().uiFeature);
    ASSERT_EQ(0u, ProjectionClientUpdateRtpConfig());
    ASSERT_EQ(0u, ProjectionClientRtpSetAudioSwitch(1));
  }
  void TearDown() override {
    // The screen-size timer stops first, as in the client's shut-down: its tick reads the media
    // data and the media service's record freed below.
    (void)ProjectionClientTcpStop();
    (void)ProjectionClientRtpAdapterUninit();
    (void)ProjectionClientMediaDataUninit();
    (void)ProjectionClientUninitMediaService();
    (void)ProjectionClientTcpUninit();
    LumoraMediaRecorderReset();
    if (m_iSock >= 0) close(m_iSock);
  }

  // Reads datagrams until uiCount arrived or the bounded wait ends.
  std::vector<Datagram> Receive(size_t uiCount, int iWaitMs = kWaitMs) {
    std::vector<Datagram> vec;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iWaitMs);
    while (vec.size() < uiCount && std::chrono::steady_clock::now() < tEnd) {
      pollfd stPoll{m_iSock, POLLIN, 0};
      if (poll(&stPoll, 1, 50) <= 0) continue;
      uint8_t aucBuf[4096];
      sockaddr_in stFrom{};
      socklen_t uiFromLen = sizeof(stFrom);
      const ssize_t n = recvfrom(m_iSock, aucBuf, sizeof(aucBuf), 0,
                                 reinterpret_cast<sockaddr *>(&stFrom), &uiFromLen);
      if (n <= 0) continue;
      m_stClient = stFrom;
      Datagram d;
      // RTCP from the client (key with the RTCP bit) is not media.
      if (n >= 2 && (aucBuf[1] & 1u) != 0) continue;
      if (ParseDatagram(aucBuf, static_cast<size_t>(n), &d)) vec.push_back(std::move(d));
    }
    return vec;
  }

  std::vector<uint8_t> Plain(const Datagram &d, uint32_t uiSlot = 0) {
    return Decrypt(GetParam().uiMode, uiSlot == 0 ? m_aucKey0 : m_aucKey1, m_aucIv, d.vecPayload);
  }

  void CheckExtension(const Datagram &d) {
    ASSERT_EQ(GetParam().uiFeature & 1u, d.Ext() ? 1u : 0u);
    if (!d.Ext()) {
      EXPECT_EQ(12u, d.vecHeader.size());
      return;
    }
    ASSERT_EQ(28u, d.vecHeader.size());
    EXPECT_EQ(0xBE, d.vecHeader[12]);
    EXPECT_EQ(0xDE, d.vecHeader[13]);
    EXPECT_EQ(0, d.vecHeader[14]);
    EXPECT_EQ(3, d.vecHeader[15]);
    EXPECT_EQ(0x1A, d.vecHeader[16]);
    EXPECT_EQ(d.vecHeader[1], d.vecHeader[17]);
    const uint32_t uiSent = (static_cast<uint32_t>(d.vecHeader[20]) << 24) |
                            (d.vecHeader[21] << 16) | (d.vecHeader[22] << 8) | d.vecHeader[23];
    const int32_t iAge = static_cast<int32_t>(RtpUtilMsTime() - uiSent);
    EXPECT_GE(iAge, 0);
    EXPECT_LT(iAge, kWaitMs);
    for (int i = 24; i < 28; ++i)
      EXPECT_EQ(0, d.vecHeader[i]);
  }

  int m_iSock = -1;
  sockaddr_in m_stClient{};
  uint8_t m_aucKey0[32] = {};
  uint8_t m_aucKey1[32] = {};
  uint8_t m_aucIv[16] = {};
};

TEST_P(RtpAdapterTest, VideoPacketsArriveKeyedInOrderAndDecrypt) {
  std::vector<std::vector<uint8_t>> vecSent;
  for (uint16_t i = 0; i < 6; ++i) {
    // 65533 .. 2: the wrap raises no loss and keeps the encoder's numbering.
    vecSent.push_back(RtpPacket(static_cast<uint16_t>(65533 + i), i % 3 == 2, 100 + 300u * i,
                                static_cast<uint8_t>(i)));
    ASSERT_EQ(0u, ProjectionClientSendVelAuxData(vecSent.back().data(),
                                                 static_cast<uint32_t>(vecSent.back().size()),
                                                 nullptr, nullptr));
  }
  const std::vector<Datagram> vecGot = Receive(vecSent.size());
  ASSERT_EQ(vecSent.size(), vecGot.size());
  for (size_t i = 0; i < vecGot.size(); ++i) {
    const Datagram &d = vecGot[i];
    EXPECT_EQ(0x002A, d.usKey);  // serial 37 & 31 = 5, video
    EXPECT_EQ(static_cast<uint16_t>(65533 + i), d.Seq());
    EXPECT_EQ(i % 3 == 2, d.Marker());
    EXPECT_EQ(0u, d.Pt());  // the key slot
    CheckExtension(d);
    const std::vector<uint8_t> vecPlain(vecSent[i].begin() + 12, vecSent[i].end());
    EXPECT_EQ(vecPlain, Plain(d)) << i;
    EXPECT_EQ(
        GetParam().uiMode == 1 ? ProjectionClientGetEncryptLen(vecPlain.size()) : vecPlain.size(),
        d.vecPayload.size());
  }
}

TEST_P(RtpAdapterTest, AudioChunksGoOutInPiecesOfAtMost1400) {
  const uint32_t auiChunks[] = {1776, 3840, 2800};
  const std::vector<std::vector<uint32_t>> vecPieces = {
      {1400, 376}, {1400, 1400, 1040}, {1400, 1400}};
  for (size_t c = 0; c < 3; ++c) {
    std::vector<uint8_t> vecChunk(auiChunks[c]);
    for (size_t i = 0; i < vecChunk.size(); ++i)
      vecChunk[i] = static_cast<uint8_t>(i * 13 + c);
    ProjectionClientAudioCallback(vecChunk.data(), auiChunks[c]);
    const std::vector<Datagram> vecGot = Receive(vecPieces[c].size());
    ASSERT_EQ(vecPieces[c].size(), vecGot.size()) << auiChunks[c];
    std::vector<uint8_t> vecJoined;
    for (size_t k = 0; k < vecGot.size(); ++k) {
      const Datagram &d = vecGot[k];
      EXPECT_EQ(0x0028, d.usKey);
      EXPECT_EQ(k + 1 == vecGot.size(), d.Marker());
      if (k > 0) {
        EXPECT_EQ(static_cast<uint16_t>(vecGot[k - 1].Seq() + 1), d.Seq());
      }
      CheckExtension(d);
      const std::vector<uint8_t> vecPiece = Plain(d);
      EXPECT_EQ(vecPieces[c][k], vecPiece.size());
      vecJoined.insert(vecJoined.end(), vecPiece.begin(), vecPiece.end());
    }
    EXPECT_EQ(vecChunk, vecJoined);
  }
  // With the audio switch off nothing goes out.
  ASSERT_EQ(0u, ProjectionClientRtpSetAudioSwitch(0));
  std::vector<uint8_t> vecChunk(100, 1);
  ProjectionClientAudioCallback(vecChunk.data(), 100);
  EXPECT_TRUE(Receive(1, 200).empty());
}

TEST_P(RtpAdapterTest, PacketAndCapacityEdges) {
  std::vector<uint8_t> vecShort = RtpPacket(1, false, 0, 0);
  EXPECT_EQ(1u, ProjectionClientSendVelAuxData(vecShort.data(), 11, nullptr, nullptr));
  EXPECT_EQ(0u, ProjectionClientSendVelAuxData(nullptr, 20, nullptr, nullptr));
  EXPECT_EQ(0u, ProjectionClientSendVelAuxData(vecShort.data(), 12, nullptr, nullptr));
  std::vector<Datagram> vecGot = Receive(1);
  ASSERT_EQ(1u, vecGot.size());
  EXPECT_EQ(GetParam().uiMode == 1 ? 16u : 0u, vecGot[0].vecPayload.size());
  EXPECT_TRUE(Plain(vecGot[0]).empty());

  std::vector<uint8_t> vecMouse(2032, 9);
  EXPECT_EQ(1u, ProjectClientMouseDataSendToServer(vecMouse.data(), 2032));
  EXPECT_EQ(0u, ProjectClientMouseDataSendToServer(vecMouse.data(), 2031));
  vecGot = Receive(1);
  ASSERT_EQ(1u, vecGot.size());
  EXPECT_EQ(0x002C, vecGot[0].usKey);
  vecMouse.resize(2031);
  EXPECT_EQ(vecMouse, Plain(vecGot[0]));

  uint32_t uiCap = 16;
  uint8_t aucOut[16];
  EXPECT_EQ(17u, VelPackEncryptData(aucOut, 16, aucOut, &uiCap, nullptr));
  EXPECT_EQ(18u, VelPackEncryptData(aucOut, 1, nullptr, &uiCap, nullptr));
}

TEST_P(RtpAdapterTest, SecondKeySlotAndNoKey) {
  ASSERT_EQ(0u, ProjectionClientRtpSetSessionKeys(kSerial, 1, m_aucKey0, m_aucKey1, m_aucIv));
  std::vector<uint8_t> vecPacket = RtpPacket(1, true, 500, 3);
  ASSERT_EQ(0u, ProjectionClientSendVelAuxData(
                    vecPacket.data(), static_cast<uint32_t>(vecPacket.size()), nullptr, nullptr));
  std::vector<Datagram> vecGot = Receive(1);
  ASSERT_EQ(1u, vecGot.size());
  EXPECT_EQ(1u, vecGot[0].Pt());
  EXPECT_TRUE(vecGot[0].Marker());
  EXPECT_EQ(std::vector<uint8_t>(vecPacket.begin() + 12, vecPacket.end()), Plain(vecGot[0], 1));

  ASSERT_EQ(0u, ProjectionClientRtpSetSessionKeys(kSerial, -1, m_aucKey0, m_aucKey1, m_aucIv));
  EXPECT_EQ(1u, ProjectionClientSendVelAuxData(
                    vecPacket.data(), static_cast<uint32_t>(vecPacket.size()), nullptr, nullptr));
  EXPECT_EQ(1u, ProjectClientMouseDataSendToServer(vecPacket.data(), 10));
  ProjectionClientAudioCallback(vecPacket.data(), 100);
  EXPECT_TRUE(Receive(1, 200).empty());
}

// An odd key index selects the second slot: without a second key it is refused and the keys in
// use stay as they were (here slot 0, payload type 0), never a slot no key was written to.
TEST_P(RtpAdapterTest, OddKeyIndexWithoutASecondKeyIsRefused) {
  EXPECT_EQ(1u, ProjectionClientRtpSetSessionKeys(kSerial, 1, m_aucKey0, nullptr, m_aucIv));
  EXPECT_EQ(1u, ProjectionClientRtpSetSessionKeys(kSerial, 3, m_aucKey0, nullptr, m_aucIv));
  std::vector<uint8_t> vecPacket = RtpPacket(1, true, 500, 3);
  ASSERT_EQ(0u, ProjectionClientSendVelAuxData(
                    vecPacket.data(), static_cast<uint32_t>(vecPacket.size()), nullptr, nullptr));
  std::vector<Datagram> vecGot = Receive(1);
  ASSERT_EQ(1u, vecGot.size());
  EXPECT_EQ(0u, vecGot[0].Pt());
  EXPECT_EQ(std::vector<uint8_t>(vecPacket.begin() + 12, vecPacket.end()), Plain(vecGot[0]));
}

// An empty buffer pool fails every video packet: the log holds the line as it stands once, then
// one line per 1024 failures with the count, and the first success after it one closing line,
// not one line per packet.
TEST_P(RtpAdapterTest, EmptyPoolIsLoggedOncePerRunNotPerPacket) {
  char acDir[] = "/tmp/lumora_rtplog_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(acDir));
  LumoraLogInfo stLog{};
  std::strcpy(stLog.path, acDir);
  stLog.level = 3;
  stLog.enable = 1;
  ASSERT_EQ(LUMORA_OK, LumoraSetLog(&stLog));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // what was queued has gone out
  // The library's own threads take pool buffers too (an RTCP report on its way out, a read):
  // what they hold when the pool runs dry comes back moments later and is taken here as well,
  // until a pause brings nothing back.
  std::vector<RtpBuffer *> vecHeld;
  const auto drain = [&vecHeld]() {
    uint32_t uiTaken = 0;
    for (int i = 0; i < 20000; ++i) {
      RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
      if (pstBuf == nullptr) break;
      vecHeld.push_back(pstBuf);
      ++uiTaken;
    }
    return uiTaken;
  };
  ASSERT_GT(drain(), 0u);
  for (int iRound = 0; iRound < 40; ++iRound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (drain() == 0) break;
  }
  const std::vector<uint8_t> vecPacket = RtpPacket(1, true, 500, 3);
  constexpr uint32_t kFailures = 2100;
  for (uint32_t i = 0; i < kFailures; ++i) {
    (void)drain();
    EXPECT_EQ(1u, ProjectionClientSendVelAuxData(const_cast<uint8_t *>(vecPacket.data()),
                                                 static_cast<uint32_t>(vecPacket.size()), nullptr,
                                                 nullptr));
  }
  for (RtpBuffer *pstBuf : vecHeld)
    RtpApiFreeBuffer(pstBuf);
  EXPECT_EQ(0u, ProjectionClientSendVelAuxData(const_cast<uint8_t *>(vecPacket.data()),
                                               static_cast<uint32_t>(vecPacket.size()), nullptr,
                                               nullptr));

  std::ifstream stFile(std::string(acDir) + "/" PROJECTION_LOG_FILE_NAME);
  ASSERT_TRUE(stFile.is_open());
  uint32_t uiLines = 0;
  bool bCounted = false;
  bool bEnded = false;
  for (std::string sLine; std::getline(stFile, sLine);) {
    if (sLine.find("RtpApiAllocBuffer err!") == std::string::npos) continue;
    ++uiLines;
    bCounted =
        bCounted || sLine.find("RtpApiAllocBuffer err! (1024 in a row)") != std::string::npos;
    bEnded = bEnded || sLine.find("ended after 2100 in a row") != std::string::npos;
  }
  EXPECT_EQ(4u, uiLines);  // the first, at 1024 and 2048, the end
  EXPECT_TRUE(bCounted);
  EXPECT_TRUE(bEnded);
}

TEST_P(RtpAdapterTest, SessionStoredByTheAuthorisationIsTaken) {
  uint8_t aucKey[32];
  uint8_t aucIv[16];
  for (int i = 0; i < 32; ++i)
    aucKey[i] = static_cast<uint8_t>(0x40 + i);
  for (int i = 0; i < 16; ++i)
    aucIv[i] = static_cast<uint8_t>(0x10 + i);
  ASSERT_EQ(0u, ProjectionClientTcpStoreSession("transmit", 9, aucKey, aucIv));
  ASSERT_EQ(0u, ProjectionClientUpdateRtpConfig());
  std::vector<uint8_t> vecPacket = RtpPacket(1, true, 300, 9);
  ASSERT_EQ(0u, ProjectionClientSendVelAuxData(
                    vecPacket.data(), static_cast<uint32_t>(vecPacket.size()), nullptr, nullptr));
  const std::vector<Datagram> vecGot = Receive(1);
  ASSERT_EQ(1u, vecGot.size());
  EXPECT_EQ(0x004A, vecGot[0].usKey);  // serial 9, video
  EXPECT_EQ(std::vector<uint8_t>(vecPacket.begin() + 12, vecPacket.end()),
            Decrypt(GetParam().uiMode, aucKey, aucIv, vecGot[0].vecPayload));
}

TEST_P(RtpAdapterTest, ReceiverNackIsAnsweredWithTheOriginalPacket) {
  for (uint16_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> vecPacket =
        RtpPacket(static_cast<uint16_t>(100 + i), i == 3, 800, static_cast<uint8_t>(i));
    ASSERT_EQ(0u, ProjectionClientSendVelAuxData(
                      vecPacket.data(), static_cast<uint32_t>(vecPacket.size()), nullptr, nullptr));
  }
  const std::vector<Datagram> vecGot = Receive(4);
  ASSERT_EQ(4u, vecGot.size());
  // A generic NACK (RTPFB, format 1) for 101 and 103 behind the RTCP key (serial 5, video, RTCP
  // bit).
  const uint32_t uiSsrc = vecGot[0].Ssrc();
  uint8_t aucNack[18] = {0x00, 0x2B, 0x81, 205, 0, 3, 0, 0, 0, 1};
  aucNack[10] = static_cast<uint8_t>(uiSsrc >> 24);
  aucNack[11] = static_cast<uint8_t>(uiSsrc >> 16);
  aucNack[12] = static_cast<uint8_t>(uiSsrc >> 8);
  aucNack[13] = static_cast<uint8_t>(uiSsrc);
  aucNack[14] = 0;
  aucNack[15] = 101;
  aucNack[16] = 0;
  aucNack[17] = 0x02;  // bit 1: 101 + 2 = 103
  ASSERT_EQ(static_cast<ssize_t>(sizeof(aucNack)),
            sendto(m_iSock, aucNack, sizeof(aucNack), 0,
                   reinterpret_cast<const sockaddr *>(&m_stClient), sizeof(m_stClient)));
  const std::vector<Datagram> vecAgain = Receive(2);
  ASSERT_EQ(2u, vecAgain.size());
  for (const Datagram &d : vecAgain) {
    ASSERT_TRUE(d.Seq() == 101 || d.Seq() == 103) << d.Seq();
    const Datagram &orig = vecGot[d.Seq() - 100];
    EXPECT_EQ(orig.vecPayload, d.vecPayload);  // encrypted as before, not again
    EXPECT_EQ(orig.Marker(), d.Marker());
    EXPECT_EQ(0x002A, d.usKey);
    CheckExtension(d);
  }
}

TEST_P(RtpAdapterTest, StandInPullCarriesAppFramesToTheReceiver) {
  // The capture and packet functions are registered, the channel opened: the stand-in pulls.
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgInit());
  uint32_t uiSession = 0;
  ASSERT_EQ(0u, ProjectionClientSetLocalVideoCaps());
  ASSERT_EQ(0u, ProjectionClientRegAuxDataCallback(ProjectionClientSendVelAuxDataFn));
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiSession));
  LumoraMediaRecorderSetPacketPlan(3, 1200, 65534);
  LumoraMediaRecorderSetPullRate(200);
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiSession, 0));

  // Not sharing yet: the frame is refused and released.
  CVPixelBufferRef pEarly = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(96, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pEarly));
  CVPixelBufferRetain(pEarly);
  EXPECT_EQ(1u, ProjectionClientVideoDataPush(pEarly, 13824, 96, 96));
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pEarly));

  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  std::vector<CVPixelBufferRef> vecFrames;
  for (int i = 0; i < 4; ++i) {
    CVPixelBufferRef pFrame = nullptr;
    ASSERT_EQ(kCVReturnSuccess,
              CVPixelBufferCreate(96, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pFrame));
    CVPixelBufferRetain(pFrame);
    vecFrames.push_back(pFrame);
    ASSERT_EQ(0u, ProjectionClientVideoDataPush(pFrame, 13824, 96, 96));
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (LumoraMediaRecorderFramesPulled() < static_cast<uint32_t>(i + 1) &&
           std::chrono::steady_clock::now() < tEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_EQ(4u, LumoraMediaRecorderFramesPulled());
  const std::vector<Datagram> vecGot = Receive(12);
  ASSERT_EQ(12u, vecGot.size());
  ASSERT_EQ(12u, LumoraMediaRecorderEmittedCount());
  EXPECT_EQ(0u, LumoraMediaRecorderSendFailures());
  for (uint32_t i = 0; i < 12; ++i) {
    std::vector<uint8_t> vecEmitted(LumoraMediaRecorderEmitted(i, nullptr, 0));
    (void)LumoraMediaRecorderEmitted(i, vecEmitted.data(),
                                     static_cast<uint32_t>(vecEmitted.size()));
    const Datagram &d = vecGot[i];
    EXPECT_EQ(static_cast<uint16_t>(65534 + i), d.Seq());
    EXPECT_EQ(i % 3 == 2, d.Marker());
    EXPECT_EQ(std::vector<uint8_t>(vecEmitted.begin() + 12, vecEmitted.end()), Plain(d)) << i;
  }
  // Another frame waits in the slot when the share stops: stop and close release everything.
  LumoraMediaRecorderSetPullRate(1);
  CVPixelBufferRef pLast = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(96, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pLast));
  CVPixelBufferRetain(pLast);
  vecFrames.push_back(pLast);
  (void)ProjectionClientVideoDataPush(pLast, 13824, 96, 96);
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStop());
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiSession));
  for (CVPixelBufferRef p : vecFrames) {
    EXPECT_EQ(1u, CVPixelBufferGetRetainCount(p));
    CVBufferRelease(p);
  }
  CVBufferRelease(pEarly);
  ProjectionClientCfgUninit();
}

INSTANTIATE_TEST_SUITE_P(Modes, RtpAdapterTest,
                         ::testing::Values(ModeCase{1, 1, "cbc_ext"}, ModeCase{0, 1, "ofb_ext"},
                                           ModeCase{1, 0, "cbc_plain"},
                                           ModeCase{0, 0, "ofb_plain"}),
                         [](const ::testing::TestParamInfo<ModeCase> &info) {
                           return std::string(info.param.pcName);
                         });

TEST(PayloadCipher, ModesLengthsAndRefusals) {
  ProjectionClientPayloadCipher *pCipher = ProjectionClientCipherCreate();
  ASSERT_NE(nullptr, pCipher);
  uint8_t aucKey[32] = {1};
  uint8_t aucIv[16] = {2};
  std::vector<uint8_t> vecIn(1400, 5);
  std::vector<uint8_t> vecOut(1408);
  uint32_t uiLen = 1408;
  ASSERT_EQ(0u, ProjectionClientEncrypt(pCipher, 1, aucKey, 32, aucIv, 16, vecIn.data(), 1400,
                                        vecOut.data(), &uiLen));
  EXPECT_EQ(1408u, uiLen);
  const std::vector<uint8_t> vecFirst(vecOut.begin(), vecOut.begin() + uiLen);
  // The same context again gives the same bytes: re-initialised, not chained.
  uiLen = 1408;
  ASSERT_EQ(0u, ProjectionClientEncrypt(pCipher, 1, aucKey, 32, aucIv, 16, vecIn.data(), 1400,
                                        vecOut.data(), &uiLen));
  EXPECT_EQ(vecFirst, std::vector<uint8_t>(vecOut.begin(), vecOut.begin() + uiLen));
  uiLen = 1400;
  EXPECT_EQ(0u, ProjectionClientEncrypt(pCipher, 0, aucKey, 32, aucIv, 16, vecIn.data(), 1400,
                                        vecOut.data(), &uiLen));
  EXPECT_EQ(1400u, uiLen);
  uiLen = 1407;
  EXPECT_EQ(1u, ProjectionClientEncrypt(pCipher, 1, aucKey, 32, aucIv, 16, vecIn.data(), 1400,
                                        vecOut.data(), &uiLen));
  uiLen = 1408;
  EXPECT_EQ(1u, ProjectionClientEncrypt(pCipher, 2, aucKey, 32, aucIv, 16, vecIn.data(), 1400,
                                        vecOut.data(), &uiLen));
  EXPECT_EQ(1u, ProjectionClientEncrypt(pCipher, 1, aucKey, 16, aucIv, 16, vecIn.data(), 1400,
                                        vecOut.data(), &uiLen));
  EXPECT_EQ(1u, ProjectionClientEncrypt(pCipher, 1, aucKey, 32, aucIv, 16, nullptr, 10,
                                        vecOut.data(), &uiLen));
  EXPECT_EQ(16u, ProjectionClientGetEncryptLen(0));
  EXPECT_EQ(2048u, ProjectionClientGetEncryptLen(2032));
  EXPECT_EQ(2032u, ProjectionClientGetEncryptLen(2031));
  ProjectionClientCipherFree(pCipher);
}

TEST(RtpAdapterModes, StoredModeAndCompatibility) {
  EXPECT_EQ(1u, ProjectionClientRtpSetEncyptMode(1, 1));  // no adapter
  EXPECT_EQ(0u, ProjectionClientRtpGetOrgEncyptMode());
  std::vector<uint8_t> vecPacket = RtpPacket(1, true, 10, 0);
  EXPECT_EQ(0u, ProjectionClientSendVelAuxData(vecPacket.data(), 22, nullptr, nullptr));
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientRtpAdapterInit(kClientAddr, 0));
  EXPECT_EQ(0u, ProjectionClientRtpAdapterInit(kClientAddr, 0));  // "all ready in"
  EXPECT_EQ(0u, ProjectionClientRtpSetEncyptMode(1, 0));
  EXPECT_EQ(1u, ProjectionClientRtpGetOrgEncyptMode());
  EXPECT_EQ(0u, ProjectionClientRtpGetEncyptMode());  // without compatibility: OFB
  EXPECT_EQ(0u, ProjectionClientSetEncyptCompatibility(1));
  EXPECT_EQ(1u, ProjectionClientRtpGetEncyptMode());
  EXPECT_EQ(0u, ProjectionClientRtpAdapterUninit());
  EXPECT_EQ(1u, ProjectionClientRtpAdapterUninit());
}

}  // namespace

namespace {

// Producers keep sending while the adapter stops: every call returns, none touches a freed
// adapter (checked under the sanitizers), and the pool buffers all come back.
TEST(RtpAdapterStop, ProducersRacingTheStop) {
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientTcpInit());
  uint8_t aucKey[32] = {3};
  uint8_t aucIv[16] = {4};
  for (int iRound = 0; iRound < 3; ++iRound) {
    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientRtpAdapterInit(kClientAddr, 0));
    RtpNwAddress stRemote{};
    RtpUtilFillNwAddress(&stRemote, "127.0.0.1", 9);  // discard port: nobody reads
    ASSERT_EQ(0u, ProjectionClientRtpSetRemoteAddr(&stRemote));
    ASSERT_EQ(0u, ProjectionClientRtpSetSessionKeys(5, 0, aucKey, nullptr, aucIv));
    ASSERT_EQ(0u, ProjectionClientUpdateRtpConfig());
    ASSERT_EQ(0u, ProjectionClientRtpSetAudioSwitch(1));
    std::atomic<bool> bGo{true};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 3; ++t) {
      vecThreads.emplace_back([&bGo, t] {
        std::vector<uint8_t> vecPacket = RtpPacket(1, false, 1000, 1);
        for (int i = 0; i < 20000 && bGo.load(); ++i) {
          if (t == 0) {
            (void)ProjectionClientSendVelAuxData(vecPacket.data(), 1012, nullptr, nullptr);
          } else if (t == 1) {
            ProjectionClientAudioCallback(vecPacket.data(), 1012);
          } else {
            (void)ProjectClientMouseDataSendToServer(vecPacket.data(), 100);
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0u, ProjectionClientRtpAdapterUninit());
    bGo.store(false);
    for (std::thread &th : vecThreads)
      th.join();
  }
  ProjectionClientTcpUninit();
}

}  // namespace
