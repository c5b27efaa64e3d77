// End to end through the VXE_V_ interface alone: pixel-buffer frames pushed into an external
// capture channel connected to an encoder channel come out of the packet callback as RTP packets;
// the test depacketises them (RFC 6184) and ffmpeg decodes the stream; the statistics entries
// then describe the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/vxe_v_api.h"
#include "shims/cv_pixel_buffer.h"
#include "vxe_v_test_util.h"

namespace {

using namespace vxe_v_test;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kFps = 30;
constexpr int kFrames = 45;

// An encoder channel at 640 x 360, 30 fps, 1500 kbit/s fed by a started external capture
// channel, its packets going to the sink.
void StartShare(PacketSink *pSink, void **phEnc, void **phCap) {
  ASSERT_EQ(OpenEncoder(EncParams(kWidth, kHeight, kFps, 1500), PacketSink::Callback,
                        pSink->UserId(), phEnc),
            0u);
  ASSERT_EQ(VXE_V_Capture_Create(phCap, nullptr, 0), 0u);
  ASSERT_EQ(VXE_V_Capture_Connect(*phCap, *phEnc), 0u);
  ASSERT_EQ(VXE_V_Encoder_Start(*phEnc), 0u);
  ASSERT_EQ(VXE_V_Capture_Start(*phCap), 0u);
}

TEST(VxeVEndToEnd, PixelBuffersBecomeRtpThatFfmpegDecodes) {
  EngineGuard engine;
  ASSERT_EQ(engine.InitResult(), 0u);
  PacketSink sink;
  void *hEnc = nullptr;
  void *hCap = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartShare(&sink, &hEnc, &hCap));
  ASSERT_EQ(VXE_V_Encoder_ForceKeyFrame(hEnc), 0u);

  std::vector<CVPixelBufferRef> frames;
  for (int i = 0; i < kFrames; ++i) {
    CVPixelBufferRef pBuf = NewFrame(kWidth, kHeight, i);
    ASSERT_NE(pBuf, nullptr);
    CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);  // the engine's reference
    _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, kWidth, kHeight);
    ASSERT_EQ(VXE_V_Capture_InputData(hCap, &stFrame), 0u) << "frame " << i;
    frames.push_back(pBuf);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps));
    // The next frame goes in once this one is out (bounded): a slow build, such as one under a
    // sanitizer, would otherwise see most frames replaced by newer ones before they are encoded.
    (void)sink.WaitMarkers(static_cast<size_t>(i) + 1, 1000);
  }
  // Most frames reach the wire; the encoder may drop a few to keep its rate.
  EXPECT_TRUE(sink.WaitMarkers(kFrames / 2, 5000));

  // The current period's send statistics; printed for the record.
  _VXE_V_ENC_STATISTICS stStats = {};
  ASSERT_EQ(VXE_V_Encoder_GetStatistics(hEnc, 0, &stStats), 0u);
  printf("send statistics: %ux%u, %u fps, encoder %u, packets %u/s, send %u kbit/s\n",
         stStats.uiImageWidth, stStats.uiImageHeight, stStats.uiEncFrameRate, stStats.uiEncBitRate,
         stStats.uiPktRate, stStats.uiSendBitRate);
  // The period figures are rates over the last second, which a slow build may leave without a
  // frame; the counts since the start below are what the run must show.
  EXPECT_EQ(stStats.fKeyRedundanceRate, 0.0f);  // no FEC in this channel
  // The sender's counts lie between what the packet callback had seen before and after the
  // read (a frame still on its way may add packets meanwhile).
  std::vector<Packet> packets = sink.Take();
  auto RtpBytes = [](const std::vector<Packet> &list, uint64_t *pullPackets) {
    uint64_t ullBytes = 0;
    *pullPackets = 0;
    for (const Packet &pkt : list) {
      if (pkt.iType != 0) continue;
      ullBytes += pkt.bytes.size();
      ++*pullPackets;
    }
    return ullBytes;
  };
  uint64_t ullPacketsBefore = 0, ullPacketsAfter = 0;
  const uint64_t ullBytesBefore = RtpBytes(packets, &ullPacketsBefore);
  VXE_V_ENC_CHR_ENCODE_STATISTICS stChr = {};
  ASSERT_EQ(VXE_V_Encoder_GetChrStatistics(hEnc, &stChr), 0u);
  for (Packet &pkt : sink.Take())
    packets.push_back(std::move(pkt));
  const uint64_t ullBytesAfter = RtpBytes(packets, &ullPacketsAfter);
  printf("CHR: %ux%u, encoded %llu, sent frames %llu, packets %llu, bytes %llu, estimate %llu\n",
         stChr.uiImageWidth, stChr.uiImageHeight,
         static_cast<unsigned long long>(stChr.uiEncFrameCounts),
         static_cast<unsigned long long>(stChr.uiSendFrameCounts),
         static_cast<unsigned long long>(stChr.uiPacketsSent),
         static_cast<unsigned long long>(stChr.uiBytesSent),
         static_cast<unsigned long long>(stChr.uiEstimateBitrate));
  EXPECT_EQ(stChr.uiSendFrameCounts, stChr.uiEncFrameCounts);
  EXPECT_GT(stChr.uiEncFrameCounts, 0u);
  EXPECT_GT(stChr.uiPacketsSent, 0u);
  EXPECT_GE(stChr.uiPacketsSent, ullPacketsBefore);
  EXPECT_LE(stChr.uiPacketsSent, ullPacketsAfter);
  // Every byte handed to the packet callback is counted; none of them is protection or a resend.
  EXPECT_GE(stChr.uiBytesSent, ullBytesBefore);
  EXPECT_LE(stChr.uiBytesSent, ullBytesAfter);
  EXPECT_GT(stChr.uiBytesSent, stChr.uiPacketsSent * 12);
  EXPECT_EQ(stChr.uiRedBytesOut, 0u);
  EXPECT_EQ(stChr.uiNackBytesOut, 0u);
  EXPECT_EQ(stChr.uiEstimateBitrate, 1500u);  // the channel's start rate, kbit/s

  EXPECT_EQ(VXE_V_Capture_Stop(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Stop(hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
  // Every reference the engine took has been given back.
  for (CVPixelBufferRef pBuf : frames) {
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuf), 1u);
    CVBufferRelease(pBuf);
  }

  Depacketiser depack;
  size_t uiRtp = 0;
  uint16_t usLastSeq = 0;
  bool bHaveSeq = false;
  for (const Packet &pkt : packets) {
    if (pkt.iType != 0) continue;
    ++uiRtp;
    ASSERT_TRUE(depack.Add(pkt.bytes)) << "RTP packet " << uiRtp;
    EXPECT_LE(pkt.bytes.size(), 1200u + 12u + 16u);
    const uint16_t usSeq = static_cast<uint16_t>((pkt.bytes[2] << 8) | pkt.bytes[3]);
    if (bHaveSeq) {
      EXPECT_EQ(usSeq, static_cast<uint16_t>(usLastSeq + 1));
    }
    usLastSeq = usSeq;
    bHaveSeq = true;
  }
  ASSERT_GT(uiRtp, 0u);
  EXPECT_GT(depack.uiFuA + depack.uiSingle + depack.uiStapA, 0u);
  std::string errors;
  const int iDecoded = FfmpegDecodedFrames(depack.annexB, engine.Dir(), &errors);
  EXPECT_GE(iDecoded, kFrames / 2) << errors;
}

// The statistics of a stream that is still running: frames pushed at 30 fps for three seconds
// without waiting for each to come out. The period figures must describe it: an input and an
// encoded rate, the encoder's and the sender's bit rates and the frames sent in the last second.
TEST(VxeVEndToEnd, StatisticsOfARunningStreamAreNotZero) {
  EngineGuard engine;
  ASSERT_EQ(engine.InitResult(), 0u);
  PacketSink sink;
  void *hEnc = nullptr;
  void *hCap = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartShare(&sink, &hEnc, &hCap));
  _VXE_V_ENC_STATISTICS stStats = {};
  VXE_V_ENC_CHR_ENCODE_STATISTICS stChr = {};
  for (int i = 0; i < 3 * static_cast<int>(kFps); ++i) {
    CVPixelBufferRef pBuf = NewFrame(kWidth, kHeight, i);
    ASSERT_NE(pBuf, nullptr);
    _VXE_V_FRAME stFrame = PixelBufferFrame(&pBuf, kWidth, kHeight);
    ASSERT_EQ(VXE_V_Capture_InputData(hCap, &stFrame), 0u) << "frame " << i;  // the engine's now
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps));
  }
  ASSERT_EQ(VXE_V_Encoder_GetStatistics(hEnc, 0, &stStats), 0u);
  ASSERT_EQ(VXE_V_Encoder_GetChrStatistics(hEnc, &stChr), 0u);
  printf("running: %u fps, encoder %u kbit/s, send %u kbit/s, %u packets/s, sent %u fps\n",
         stStats.uiEncFrameRate, stStats.uiEncBitRate, stStats.uiSendBitRate, stStats.uiPktRate,
         stChr.uiActualImageFrameRate);
  EXPECT_GT(stStats.uiEncFrameRate, 0u);
  EXPECT_GT(stStats.uiEncBitRate, 0u);
  EXPECT_GT(stStats.uiSendBitRate, 0u);
  EXPECT_GT(stChr.uiActualImageFrameRate, 0u);
  EXPECT_GT(stChr.uiBytesSent, 0u);
  EXPECT_EQ(VXE_V_Capture_Stop(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Stop(hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
}

}  // namespace
