// The app side of the bridge against a producer in another process (tests/sdk/ring_producer.py,
// written from the ring layout alone): newest video records while the producer runs and wraps,
// the PCM stream, self-sized records, a producer that writes garbage and one that dies
// mid-record.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lumora/mmps.h"
#include "sdk/bridge/mmps_ring.h"
#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk/sdk_internal.h"
#include "sdk_test_util.h"

namespace {

using lumora::sdk::kSdkErrCorrupt;
using lumora::sdk::kSdkErrEmpty;
using lumora::sdk::kSdkOk;
using lumora::sdk::MmpsVideoRecord;
using lumora::sdk::ZOLTI420Frame;
using lumora::sdk::ZOLTYUVConverter;

constexpr int kProducerTimeoutMs = 60000;
// The producer's picture sizes and angles, by record index (see ring_producer.py).
const int kSizes[][2] = {{32, 18}, {33, 17}, {64, 36}, {16, 16}, {7, 5}};
const uint16_t kAngles[] = {0, 90, 180, 270};

class ProducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sdktest::HaveProgram(sdktest::kPython)) GTEST_FAIL() << "no /usr/bin/python3";
    m_script = sdktest::SourceDir() + "/tests/sdk/ring_producer.py";
  }
  void TearDown() override {
    if (m_pRing != nullptr) mmps_release(m_pRing);
  }
  mmps_t *Open(uint64_t ulCapacity, uint64_t ulExtra) {
    m_path = m_dir.File("vedio_tmp.txt");
    m_pRing = mmps_init(m_path.c_str(), ulCapacity, ulExtra);
    if (m_pRing != nullptr) lumora::sdk::MmpsResetCounters(m_pRing);  // as the app's set-up does
    return m_pRing;
  }
  std::vector<std::string> Args(const std::string &mode, std::vector<std::string> extra) const {
    std::vector<std::string> args = {sdktest::kPython, m_script, mode, m_path};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  sdktest::TempDir m_dir;
  std::string m_script;
  std::string m_path;
  mmps_t *m_pRing = nullptr;
};

// Checks a taken record against the producer's pattern; returns the record index (or -1).
int CheckVideoRecord(const MmpsVideoRecord &rec) {
  const auto frame = ZOLTI420Frame::initWithBuffer(rec.pFrame, rec.ulFrameLength);
  if (!frame) return -1;
  const int iIndex = frame->dataOfPlane(0)[0];  // Y(0, 0) is the index (mod 256)
  const int *pSize = kSizes[iIndex % 5];
  if (frame->width() != pSize[0] || frame->height() != pSize[1]) return -1;
  if (rec.usAngle != kAngles[iIndex % 4]) return -1;
  for (int y = 0; y < frame->height(); ++y) {
    for (int x = 0; x < frame->width(); ++x) {
      if (frame->dataOfPlane(0)[y * frame->strideOfPlane(0) + x] != ((iIndex + x + 3 * y) & 0xFF))
        return -1;
    }
  }
  for (int y = 0; y < frame->rowsOfPlane(1); ++y) {
    for (int x = 0; x < static_cast<int>(frame->strideOfPlane(1)); ++x) {
      const size_t at = y * frame->strideOfPlane(1) + x;
      if (frame->dataOfPlane(1)[at] != ((iIndex * 7 + x + y) & 0xFF)) return -1;
      if (frame->dataOfPlane(2)[at] != ((iIndex * 13 + 2 * x + y) & 0xFF)) return -1;
    }
  }
  // The pump rotates every frame by its angle before sending it.
  const auto rotated = ZOLTYUVConverter::i420RotationWithFrameRotate(rec.usAngle, frame);
  if (!rotated) return -1;
  const bool bSwap = rec.usAngle == 90 || rec.usAngle == 270;
  if (rotated->width() != (bSwap ? pSize[1] : pSize[0])) return -1;
  return iIndex;
}

TEST_F(ProducerTest, ConsumerFollowsTheNewestVideoRecordWhileTheProducerWraps) {
  // 200 records of 0.1 to 3.5 KB through a 16 KiB ring: many wraps, many records that run on
  // into the extra area.
  ASSERT_NE(Open(16 * 1024, 4 * 1024), nullptr);
  constexpr int kCount = 200;
  sdktest::Child producer(Args("video", {std::to_string(kCount)}));
  ASSERT_TRUE(producer.Started());
  int iLast = -1;
  int iTaken = 0;
  int iIntoExtra = 0;  // taken records that ran on into the extra area
  int iStatus = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProducerTimeoutMs);
  bool bDone = false;
  while (!bDone && std::chrono::steady_clock::now() < deadline) {
    bDone = producer.Poll(&iStatus);  // one more take after the producer has ended
    MmpsVideoRecord rec;
    const int iResult = lumora::sdk::MmpsTakeNewestVideoRecord(m_pRing, &rec);
    if (iResult == kSdkErrEmpty) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    ASSERT_EQ(iResult, kSdkOk);
    const int iIndex = CheckVideoRecord(rec);
    ASSERT_GE(iIndex, 0) << "a taken record is whole and untorn";
    ASSERT_GE(iIndex, iLast) << "records are taken newest first, never older";
    iLast = iIndex;
    ++iTaken;
    const uint8_t *pArea = reinterpret_cast<const uint8_t *>(m_pRing) + MMPS_HEADER_SIZE;
    if (rec.pFrame + rec.ulFrameLength > pArea + m_pRing->capacity) ++iIntoExtra;
  }
  ASSERT_TRUE(bDone) << "the producer ended in time";
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), 0);
  EXPECT_EQ(iLast, kCount - 1) << "the last record is the newest one";
  std::printf("video: %d records taken, %d of them running into the extra area\n", iTaken,
              iIntoExtra);
  EXPECT_EQ(mmps_bad_records(m_pRing), 0u);
}

TEST_F(ProducerTest, PcmStreamArrivesInOrderInFixedBlocks) {
  ASSERT_NE(Open(4096, 0), nullptr);
  constexpr int kSamples = 160 * 400;  // a whole number of 320-byte blocks
  sdktest::Child producer(Args("pcm", {std::to_string(kSamples), "7"}));
  ASSERT_TRUE(producer.Started());
  uint16_t usNext = 0;
  int iSamplesRead = 0;
  int iStatus = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProducerTimeoutMs);
  while (iSamplesRead < kSamples && std::chrono::steady_clock::now() < deadline) {
    uint16_t ausBlock[160];
    const int iResult = lumora::sdk::MmpsReadStream(m_pRing, ausBlock, sizeof(ausBlock));
    if (iResult == kSdkErrEmpty) {
      if (producer.Poll(&iStatus)) {
        uint64_t ulHeld = 0;
        ASSERT_EQ(lumora::sdk::MmpsHeldBytes(m_pRing, &ulHeld), kSdkOk);
        if (ulHeld < sizeof(ausBlock)) break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    ASSERT_EQ(iResult, kSdkOk);
    for (uint16_t usSample : ausBlock) {
      ASSERT_EQ(usSample, usNext) << "at sample " << iSamplesRead;
      ++usNext;
      ++iSamplesRead;
    }
  }
  EXPECT_EQ(iSamplesRead, kSamples);
  EXPECT_EQ(producer.Wait(kProducerTimeoutMs) & 0xFFFF, 0);
}

TEST_F(ProducerTest, SelfSizedRecordsArriveWholeAcrossTheEnd) {
  ASSERT_NE(Open(2048, 0), nullptr);
  constexpr int kCount = 300;
  sdktest::Child producer(Args("data", {std::to_string(kCount), "3"}));
  ASSERT_TRUE(producer.Started());
  int iGot = 0;
  int iStatus = 0;
  bool bEnded = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProducerTimeoutMs);
  while (iGot < kCount && std::chrono::steady_clock::now() < deadline) {
    mmps_data_t *pRec = nullptr;
    const uint64_t ulLen = mmps_data_get(m_pRing, &pRec);
    if (ulLen == 0) {
      ASSERT_EQ(pRec, nullptr);
      if (bEnded) break;
      bEnded = producer.Poll(&iStatus);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->length, ulLen);
    const uint8_t *pBody = reinterpret_cast<const uint8_t *>(pRec) + 8;
    bool bPattern = true;
    for (uint64_t k = 0; k + 8 < ulLen; ++k)
      bPattern = bPattern && pBody[k] == static_cast<uint8_t>(iGot + k);
    std::free(pRec);
    ASSERT_TRUE(bPattern) << "record " << iGot;
    ++iGot;
  }
  EXPECT_EQ(iGot, kCount);
  EXPECT_EQ(mmps_bad_records(m_pRing), 0u);
}

TEST_F(ProducerTest, GarbageFromTheProducerNeverLeadsOutOfTheMapping) {
  ASSERT_NE(Open(4096, 1024), nullptr);
  lumora::sdk::SdkConsoleSetQuiet(true);  // every skipped record is reported; keep the log short
  sdktest::Child producer(Args("garbage", {"2", "11"}));
  ASSERT_TRUE(producer.Started());
  int iStatus = 0;
  int iRounds = 0;
  int iFrames = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProducerTimeoutMs);
  while (!producer.Poll(&iStatus) && std::chrono::steady_clock::now() < deadline) {
    ++iRounds;
    MmpsVideoRecord rec;
    const int iResult = lumora::sdk::MmpsTakeNewestVideoRecord(m_pRing, &rec);
    if (iResult == kSdkOk) {
      const uint8_t *pArea = reinterpret_cast<const uint8_t *>(m_pRing) + MMPS_HEADER_SIZE;
      ASSERT_GE(rec.pFrame, pArea);
      ASSERT_LE(rec.pFrame + rec.ulFrameLength, pArea + 4096 + 1024);
      if (ZOLTI420Frame::initWithBuffer(rec.pFrame, rec.ulFrameLength)) ++iFrames;
    } else {
      ASSERT_TRUE(iResult == kSdkErrEmpty || iResult == kSdkErrCorrupt) << iResult;
    }
    mmps_data_t *pRec = nullptr;
    const uint64_t ulLen = mmps_data_get(m_pRing, &pRec);
    if (ulLen != 0) {
      ASSERT_NE(pRec, nullptr);
      ASSERT_LE(ulLen, 4096u);
      std::free(pRec);
    }
    uint8_t acBlock[320];
    (void)lumora::sdk::MmpsReadStream(m_pRing, acBlock, sizeof(acBlock));
  }
  lumora::sdk::SdkConsoleSetQuiet(false);
  EXPECT_TRUE(WIFEXITED(iStatus));
  EXPECT_GT(iRounds, 0);
  EXPECT_GT(mmps_bad_records(m_pRing), 0u) << "the garbage was noticed";
  std::printf("garbage: %d rounds, %d frames parsed, %llu bad records\n", iRounds, iFrames,
              static_cast<unsigned long long>(mmps_bad_records(m_pRing)));
}

TEST_F(ProducerTest, ProducerDyingMidRecordLeavesTheLastCompleteRecord) {
  ASSERT_NE(Open(16 * 1024, 4 * 1024), nullptr);
  const int iStatus = sdktest::RunProcess(Args("die", {}), kProducerTimeoutMs);
  ASSERT_NE(iStatus, -1);
  EXPECT_TRUE(WIFSIGNALED(iStatus)) << "the producer was killed mid-record";
  MmpsVideoRecord rec;
  ASSERT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(m_pRing, &rec), kSdkOk);
  EXPECT_EQ(CheckVideoRecord(rec), 1) << "the half-written record 2 is not seen";
  EXPECT_EQ(mmps_bad_records(m_pRing), 0u);
}

// The slot's frame as the producer wrote it: length, descriptor and serialised frame. The index
// (or -1 when anything differs from the producer's pattern for that index).
int CheckSlot(const void *pSlot, uint64_t ulExtra) {
  const uint8_t *p = static_cast<const uint8_t *>(pSlot);
  uint64_t ulLen = 0;
  std::memcpy(&ulLen, p, sizeof(ulLen));
  if (ulLen < MMPS_YUV_RECORD_HEADER || ulLen + MMPS_LAST_FRAME_SLOT_OVERHEAD > ulExtra) return -1;
  const int iIndex = p[8];
  for (int k = 0; k < 40; ++k) {
    if (p[8 + k] != static_cast<uint8_t>(iIndex + k)) return -1;
  }
  const auto frame = ZOLTI420Frame::initWithBuffer(p + 48, ulLen - MMPS_YUV_RECORD_HEADER);
  if (!frame || frame->dataOfPlane(0)[0] != iIndex) return -1;
  const int *pSize = kSizes[iIndex % 5];
  if (frame->width() != pSize[0] || frame->height() != pSize[1]) return -1;
  return iIndex;
}

TEST_F(ProducerTest, LastFrameSlotHoldsTheProducersLatestFrame) {
  constexpr uint64_t kExtra = 4 * 1024;
  ASSERT_NE(Open(1024, kExtra), nullptr);
  constexpr int kCount = 120;
  sdktest::Child producer(Args("slot", {std::to_string(kCount)}));
  ASSERT_TRUE(producer.Started());
  int iStatus = 0;
  int iSeen = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProducerTimeoutMs);
  while (!producer.Poll(&iStatus) && std::chrono::steady_clock::now() < deadline) {
    // While the producer runs, the slot may be rewritten under us: only its bounds are promised.
    const void *pSlot = mmps_yuv_point_last_frame(m_pRing);
    if (pSlot == nullptr) continue;
    ++iSeen;
    uint64_t ulLen = 0;
    std::memcpy(&ulLen, pSlot, sizeof(ulLen));
    ASSERT_GE(ulLen, MMPS_YUV_RECORD_HEADER);
    ASSERT_LE(ulLen + MMPS_LAST_FRAME_SLOT_OVERHEAD, kExtra);
  }
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), 0);
  const void *pSlot = mmps_yuv_point_last_frame(m_pRing);
  ASSERT_NE(pSlot, nullptr);
  EXPECT_EQ(CheckSlot(pSlot, kExtra), kCount - 1) << "the last save is what the slot holds";
  std::printf("slot: valid on %d reads\n", iSeen);
  EXPECT_EQ(mmps_bad_records(m_pRing), 0u);
}

TEST_F(ProducerTest, ProducerDyingMidSaveLeavesNoValidSlot) {
  ASSERT_NE(Open(1024, 4 * 1024), nullptr);
  const int iStatus = sdktest::RunProcess(Args("slotdie", {}), kProducerTimeoutMs);
  ASSERT_NE(iStatus, -1);
  EXPECT_TRUE(WIFSIGNALED(iStatus)) << "the producer was killed mid-save";
  EXPECT_EQ(mmps_yuv_point_last_frame(m_pRing), nullptr)
      << "a half-written frame is not handed out";
  EXPECT_EQ(mmps_bad_records(m_pRing), 0u);
}

// ---- 1080p frames through the real ring sizes, written from the layout in "lumora/mmps.h" ----

constexpr int kWidth1080 = 1920;
constexpr int kHeight1080 = 1080;
constexpr uint64_t kPlanes1080 = kWidth1080 * kHeight1080 * 3 / 2;
constexpr uint64_t kFrameHeader = 20;  // i32 width, i32 height, i32 data length, u64 time tag

bool AllBytes(const uint8_t *p, uint64_t ulLen, uint8_t ucValue) {
  for (uint64_t i = 0; i < ulLen; ++i) {
    if (p[i] != ucValue) return false;
  }
  return true;
}

// A serialised 1920x1080 frame of the producer's video1080/slot1080 modes: every plane filled
// with one byte of the index. Returns the index, or -1 for anything else (a torn frame).
int64_t CheckFilledFrame1080(const uint8_t *p, uint64_t ulLen) {
  if (ulLen != kFrameHeader + kPlanes1080) return -1;
  int32_t aiHead[3] = {};
  uint64_t ulIndex = 0;
  std::memcpy(aiHead, p, sizeof(aiHead));
  std::memcpy(&ulIndex, p + 12, sizeof(ulIndex));
  if (aiHead[0] != kWidth1080 || aiHead[1] != kHeight1080 ||
      static_cast<uint64_t>(aiHead[2]) != kPlanes1080) {
    return -1;
  }
  const uint64_t ulLuma = static_cast<uint64_t>(kWidth1080) * kHeight1080;
  const uint64_t ulChroma = ulLuma / 4;
  const uint8_t *pY = p + kFrameHeader;
  if (!AllBytes(pY, ulLuma, static_cast<uint8_t>(ulIndex)) ||
      !AllBytes(pY + ulLuma, ulChroma, static_cast<uint8_t>(ulIndex * 7)) ||
      !AllBytes(pY + ulLuma + ulChroma, ulChroma, static_cast<uint8_t>(ulIndex * 13))) {
    return -1;
  }
  return static_cast<int64_t>(ulIndex);
}

// Every 1080p record that crosses the end of the 16 MiB ring runs on into the 6 MiB extra area
// with its start word only at its real end: each must be found, whole.
TEST_F(ProducerTest, LiteralLayoutProducerAt1080pThroughTheRealRingSizes) {
  ASSERT_NE(Open(0x1000000, 0x600000), nullptr);
  constexpr int kCount = 240;  // four seconds of 60 fps
  sdktest::Child producer(Args("video1080", {std::to_string(kCount)}));
  ASSERT_TRUE(producer.Started());
  int64_t iLast = -1;
  int iTaken = 0;
  int iIntoExtra = 0;
  int iStatus = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProducerTimeoutMs);
  bool bDone = false;
  while (!bDone && std::chrono::steady_clock::now() < deadline) {
    bDone = producer.Poll(&iStatus);
    MmpsVideoRecord rec;
    const int iResult = lumora::sdk::MmpsTakeNewestVideoRecord(m_pRing, &rec);
    if (iResult == kSdkErrEmpty) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    ASSERT_EQ(iResult, kSdkOk) << "after " << iTaken << " records";
    const int64_t iIndex = CheckFilledFrame1080(rec.pFrame, rec.ulFrameLength);
    ASSERT_GE(iIndex, 0) << "a taken record is whole";
    ASSERT_GE(iIndex, iLast);
    EXPECT_EQ(kAngles[iIndex % 4], rec.usAngle);
    iLast = iIndex;
    ++iTaken;
    const uint8_t *pArea = reinterpret_cast<const uint8_t *>(m_pRing) + MMPS_HEADER_SIZE;
    if (rec.pFrame + rec.ulFrameLength > pArea + m_pRing->capacity) ++iIntoExtra;
  }
  ASSERT_TRUE(bDone) << "the producer ended in time";
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), 0);
  EXPECT_EQ(iLast, kCount - 1);
  EXPECT_GT(iIntoExtra, 0) << "some taken records crossed the ring's end";
  std::printf("video1080: %d records taken, %d of them running into the extra area\n", iTaken,
              iIntoExtra);
  EXPECT_EQ(mmps_bad_records(m_pRing), 0u);
}

// The producer rewrites the 1080p last frame 60 times a second; every copy the app takes is one
// whole frame, never parts of two (a copy that overlaps a rewrite is detected and repeated).
TEST_F(ProducerTest, LastFrameCopiesAreNeverTornWhileTheProducerRewrites) {
  ASSERT_NE(Open(4096, 0x600000), nullptr);
  constexpr int kCount = 200;
  const uint64_t ulCap = MMPS_YUV_RECORD_HEADER + kFrameHeader + kPlanes1080;
  std::vector<uint8_t> copy(ulCap);
  sdktest::Child producer(Args("slot1080", {std::to_string(kCount)}));
  ASSERT_TRUE(producer.Started());
  int iStatus = 0;
  int iCopies = 0;
  int64_t iLast = -1;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProducerTimeoutMs);
  bool bDone = false;
  while (!bDone && std::chrono::steady_clock::now() < deadline) {
    bDone = producer.Poll(&iStatus);
    uint64_t ulLen = 0;
    const int iResult = lumora::sdk::MmpsCopyLastFrame(m_pRing, copy.data(), ulCap, &ulLen);
    if (iResult == kSdkErrEmpty) continue;
    ASSERT_EQ(iResult, kSdkOk);
    ASSERT_EQ(ulLen, ulCap) << "copy " << iCopies << " has a torn length";
    const int64_t iIndex =
        CheckFilledFrame1080(copy.data() + MMPS_YUV_RECORD_HEADER, ulLen - MMPS_YUV_RECORD_HEADER);
    ASSERT_GE(iIndex, 0) << "copy " << iCopies << " is torn";
    for (int k = 0; k < 40; ++k) {
      ASSERT_EQ(copy[8 + k], static_cast<uint8_t>(iIndex + k)) << "descriptor of " << iIndex;
    }
    ASSERT_GE(iIndex, iLast);
    iLast = iIndex;
    ++iCopies;
  }
  ASSERT_TRUE(bDone) << "the producer ended in time";
  ASSERT_TRUE(WIFEXITED(iStatus));
  EXPECT_EQ(WEXITSTATUS(iStatus), 0);
  EXPECT_EQ(iLast, kCount - 1);
  EXPECT_GT(iCopies, 0);
  std::printf("slot1080: %d whole copies\n", iCopies);
  EXPECT_EQ(mmps_bad_records(m_pRing), 0u);
}

}  // namespace
