// The shared ring files within one process: mapping, appends and takes, the checks on what the
// other process may have written, the last-frame slot, and the PCM sample rings.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumora/mmps.h"
#include "sdk/bridge/mmps_ring.h"
#include "sdk/bridge/ring_buffer.h"
#include "sdk/sdk_internal.h"
#include "sdk_test_util.h"

namespace {

using lumora::sdk::kSdkErrCorrupt;
using lumora::sdk::kSdkErrEmpty;
using lumora::sdk::kSdkOk;

// A ring in a fresh temporary folder, released at the end.
class Ring {
 public:
  Ring(uint64_t ulLength, uint64_t ulExtra) : m_path(m_dir.File("ring.bin")) {
    m_pRing = mmps_init(m_path.c_str(), ulLength, ulExtra);
  }
  ~Ring() {
    if (m_pRing != nullptr) mmps_release(m_pRing);
  }
  mmps_t *Get() const { return m_pRing; }
  uint8_t *Area() const { return reinterpret_cast<uint8_t *>(m_pRing) + MMPS_HEADER_SIZE; }
  uint8_t *Extra() const { return Area() + m_pRing->capacity; }
  const std::string &Path() const { return m_path; }

 private:
  sdktest::TempDir m_dir;
  std::string m_path;
  mmps_t *m_pRing = nullptr;
};

std::vector<uint8_t> Record(uint64_t ulLen, uint8_t ucSeed) {
  std::vector<uint8_t> rec(ulLen);
  std::memcpy(rec.data(), &ulLen, sizeof(ulLen));
  for (size_t i = 8; i < rec.size(); ++i)
    rec[i] = static_cast<uint8_t>(ucSeed + i);
  return rec;
}

uint64_t Put(mmps_t *pRing, const std::vector<uint8_t> &rec) {
  return mmps_data_put(pRing, reinterpret_cast<const mmps_data_t *>(rec.data()));
}

// Takes one record; the bytes (empty when nothing was taken).
std::vector<uint8_t> Get(mmps_t *pRing, uint64_t *pulRet) {
  mmps_data_t *pOut = reinterpret_cast<mmps_data_t *>(0x1);  // must be overwritten
  *pulRet = mmps_data_get(pRing, &pOut);
  std::vector<uint8_t> bytes;
  if (pOut != nullptr) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pOut);
    bytes.assign(p, p + *pulRet);
    std::free(pOut);
  }
  return bytes;
}

struct InitCase {
  const char *pszName;
  uint64_t ulLength;
  uint64_t ulExtra;
  uint64_t ulCapacity;
};
const InitCase kInitCases[] = {
    {"ZeroBecomesOne", 0, 0, 1},
    {"ThreeBecomesFour", 3, 5, 4},
    {"PowerOfTwoStays", 0x1000000, 0, 0x1000000},
    {"AboveAPowerOfTwo", 0x1001, 16, 0x2000},
};

class MmpsInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(MmpsInit, RoundsCapacityAndSizesFile) {
  const InitCase &c = GetParam();
  Ring ring(c.ulLength, c.ulExtra);
  ASSERT_NE(ring.Get(), nullptr);
  EXPECT_EQ(ring.Get()->capacity, c.ulCapacity);
  EXPECT_EQ(ring.Get()->extra_size, c.ulExtra);
  EXPECT_EQ(ring.Get()->write_count, 0u);
  EXPECT_EQ(ring.Get()->read_count, 0u);
  struct stat st {};
  ASSERT_EQ(stat(ring.Path().c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), MMPS_HEADER_SIZE + c.ulCapacity + c.ulExtra);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "ring files are for the owner only";
}

INSTANTIATE_TEST_SUITE_P(Cases, MmpsInit, ::testing::ValuesIn(kInitCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(MmpsInitFile, ReopenKeepsCountersAndRefusesBadPaths) {
  sdktest::TempDir dir;
  const std::string path = dir.File("ring.bin");
  mmps_t *pRing = mmps_init(path.c_str(), 64, 0);
  ASSERT_NE(pRing, nullptr);
  ASSERT_EQ(Put(pRing, Record(24, 1)), 24u);
  uint64_t ulRet = 0;
  ASSERT_EQ(Get(pRing, &ulRet).size(), 24u);
  ASSERT_EQ(Put(pRing, Record(16, 2)), 16u);
  ASSERT_EQ(mmps_release(pRing), 0);

  pRing = mmps_init(path.c_str(), 64, 0);
  ASSERT_NE(pRing, nullptr);
  EXPECT_EQ(pRing->write_count, 40u);
  EXPECT_EQ(pRing->read_count, 24u);
  EXPECT_EQ(Get(pRing, &ulRet), Record(16, 2)) << "the record survives the reopen";
  EXPECT_EQ(mmps_release(pRing), 0);
  EXPECT_EQ(mmps_release(pRing), -1) << "a released ring is unknown";

  const std::string link = dir.File("link.bin");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(mmps_init(link.c_str(), 64, 0), nullptr) << "a symbolic link is not followed";
  EXPECT_EQ(mmps_init(nullptr, 64, 0), nullptr);
  EXPECT_EQ(mmps_init(dir.File("missing/ring.bin").c_str(), 64, 0), nullptr);
  EXPECT_EQ(mmps_init(path.c_str(), MMPS_MAX_AREA_SIZE + 1, 0), nullptr);
}

// Runs pfnChild in a child process and returns its wait status: a read of the mapping past the
// file's end kills the child with SIGBUS, which the parent sees instead of dying itself.
int InChild(const std::function<int()> &pfnChild) {
  const pid_t pid = fork();
  if (pid == 0) _exit(pfnChild());
  int iStatus = -1;
  if (pid < 0 || waitpid(pid, &iStatus, 0) != pid) return -1;
  return iStatus;
}

// Moves the ring's counters past its first page, so that the next record lies where a shrunk
// file no longer reaches, and leaves one record of 1000 bytes there.
bool PastFirstPage(mmps_t *pRing) {
  uint64_t ulRet = 0;
  for (int i = 0; i < 6; ++i) {
    if (Put(pRing, Record(1000, static_cast<uint8_t>(i))) != 1000u) return false;
    if (Get(pRing, &ulRet).size() != 1000u) return false;
  }
  return Put(pRing, Record(1000, 7)) == 1000u;
}

TEST(MmpsShrunkFile, SecondInitWithSmallerSizesKeepsTheFileWhole) {
  sdktest::TempDir dir;
  const std::string path = dir.File("ring.bin");
  const int iStatus = InChild([&path] {
    mmps_t *pRing = mmps_init(path.c_str(), 65536, 0);
    if (pRing == nullptr || !PastFirstPage(pRing)) return 2;
    mmps_t *pSmall = mmps_init(path.c_str(), 64, 0);  // another view of the same file
    if (pSmall == nullptr) return 3;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size != MMPS_HEADER_SIZE + 65536) return 4;
    uint64_t ulRet = 0;
    if (Get(pRing, &ulRet) != Record(1000, 7)) return 5;  // read where the file would have ended
    (void)mmps_release(pSmall);
    return mmps_release(pRing) == 0 ? 0 : 6;
  });
  EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
}

// The other process truncates the file under the mapping: every call refuses the ring (logged)
// and none reads past the file's end; once the file is long enough again the ring works.
TEST(MmpsShrunkFile, FileTruncatedByTheOtherSideIsRefusedNotRead) {
  sdktest::TempDir dir;
  const std::string path = dir.File("ring.bin");
  const int iStatus = InChild([&path] {
    mmps_t *pRing = mmps_init(path.c_str(), 65536, 4096);
    if (pRing == nullptr || !PastFirstPage(pRing)) return 2;
    for (const off_t lSize : {static_cast<off_t>(0), static_cast<off_t>(4096)}) {
      if (truncate(path.c_str(), lSize) != 0) return 3;
      uint64_t ulRet = 1;
      if (!Get(pRing, &ulRet).empty() || ulRet != 0) return 4;
      if (Put(pRing, Record(16, 1)) != 0) return 5;
      const y_uv_data_t stDesc{};
      if (mmps_yuv_put(pRing, &stDesc, nullptr, MMPS_YUV_RECORD_HEADER) != 0) return 6;
      if (mmps_yuv_save_last_frame(pRing, &stDesc, nullptr, MMPS_YUV_RECORD_HEADER) != -1) {
        return 7;
      }
    }
    if (truncate(path.c_str(), MMPS_HEADER_SIZE + 65536 + 4096) != 0) return 8;
    if (Put(pRing, Record(16, 1)) != 16u) return 9;  // the zeroed file is a ring again
    return mmps_release(pRing) == 0 ? 0 : 10;
  });
  EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
}

TEST(MmpsData, ExactFitFillsTheRingAndOneMoreByteFails) {
  Ring ring(64, 0);
  ASSERT_NE(ring.Get(), nullptr);
  ASSERT_EQ(Put(ring.Get(), Record(40, 1)), 40u);
  EXPECT_EQ(Put(ring.Get(), Record(25, 2)), 0u) << "25 bytes do not fit 24 free";
  EXPECT_EQ(ring.Get()->write_count, 40u) << "a refused put changes nothing";
  EXPECT_EQ(Put(ring.Get(), Record(24, 3)), 24u);
  EXPECT_EQ(ring.Get()->write_count - ring.Get()->read_count, 64u);
  EXPECT_EQ(Put(ring.Get(), Record(8, 4)), 0u);
  uint64_t ulRet = 0;
  EXPECT_EQ(Get(ring.Get(), &ulRet), Record(40, 1));
  EXPECT_EQ(Get(ring.Get(), &ulRet), Record(24, 3));
  EXPECT_EQ(Get(ring.Get(), &ulRet), std::vector<uint8_t>());
  EXPECT_EQ(ulRet, 0u) << "an empty ring gives 0 and no buffer";
}

TEST(MmpsData, RecordCrossingTheEndIsSplitAndReturnedWhole) {
  Ring ring(64, 0);
  ASSERT_NE(ring.Get(), nullptr);
  ring.Get()->write_count = 50;  // as after 50 bytes put and taken
  ring.Get()->read_count = 50;
  const std::vector<uint8_t> rec = Record(30, 9);
  ASSERT_EQ(Put(ring.Get(), rec), 30u);
  EXPECT_EQ(std::memcmp(ring.Area() + 50, rec.data(), 14), 0) << "first piece up to the end";
  EXPECT_EQ(std::memcmp(ring.Area(), rec.data() + 14, 16), 0) << "second piece from offset 0";
  uint64_t ulRet = 0;
  EXPECT_EQ(Get(ring.Get(), &ulRet), rec);
  EXPECT_EQ(ulRet, 30u);
}

TEST(MmpsData, RecordEndingAtTheRingEndPrintsNothing) {
  Ring ring(64, 0);
  ASSERT_NE(ring.Get(), nullptr);
  ring.Get()->write_count = 32;
  ring.Get()->read_count = 32;
  testing::internal::CaptureStdout();
  const uint64_t ulPut = Put(ring.Get(), Record(32, 5));
  uint64_t ulRet = 0;
  const std::vector<uint8_t> got = Get(ring.Get(), &ulRet);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ulPut, 32u);
  EXPECT_EQ(got, Record(32, 5));
}

// A whole record above the limit stays where it is; the ring must hold it, so the ring is larger
// than the limit here.
TEST(MmpsData, LengthWordAboveTheLimitIsLeftForTheNextCall) {
  const uint64_t ulTooLong = MMPS_DATA_MAX_LENGTH + 1;  // 10,485,761
  Ring ring(ulTooLong + 15, 0);
  ASSERT_NE(ring.Get(), nullptr);
  std::memcpy(ring.Area(), &ulTooLong, sizeof(ulTooLong));
  ring.Get()->write_count = ulTooLong;
  for (int i = 0; i < 2; ++i) {
    uint64_t ulRet = 1;
    EXPECT_TRUE(Get(ring.Get(), &ulRet).empty());
    EXPECT_EQ(ulRet, 0u);
    EXPECT_EQ(ring.Get()->read_count, 0u) << "the same record is met again";
  }
}

// What the other process may leave in the file: each case is skipped, counted, and never read.
struct BadCase {
  const char *pszName;
  uint64_t ulWrite;
  uint64_t ulRead;
  uint64_t ulLengthWord;  // at the read position
};
const BadCase kBadCases[] = {
    {"LengthWordZero", 16, 0, 0},
    {"LengthWordSeven", 16, 0, 7},
    {"LengthPastTheBytesHeld", 16, 0, 17},
    {"FewerThanEightBytesHeld", 5, 0, 24},
    {"WriteBehindRead", 8, 16, 8},
    {"MoreHeldThanCapacity", 200, 0, 8},
    // Garbage above the limit that the ring does not even hold would otherwise stall it for good.
    {"LengthAboveTheLimitPastTheBytesHeld", 16, 0, MMPS_DATA_MAX_LENGTH + 1},
};

class MmpsBadData : public ::testing::TestWithParam<BadCase> {};

TEST_P(MmpsBadData, IsSkippedAndCounted) {
  const BadCase &c = GetParam();
  Ring ring(64, 0);
  ASSERT_NE(ring.Get(), nullptr);
  std::memcpy(ring.Area() + (c.ulRead & 63), &c.ulLengthWord, sizeof(c.ulLengthWord));
  ring.Get()->write_count = c.ulWrite;
  ring.Get()->read_count = c.ulRead;
  uint64_t ulRet = 1;
  EXPECT_TRUE(Get(ring.Get(), &ulRet).empty());
  EXPECT_EQ(ulRet, 0u);
  EXPECT_EQ(mmps_bad_records(ring.Get()), 1u);
  EXPECT_EQ(ring.Get()->read_count, ring.Get()->write_count) << "everything held is skipped";
  // The ring works again afterwards.
  ring.Get()->write_count = 64;
  ring.Get()->read_count = 64;
  ASSERT_EQ(Put(ring.Get(), Record(12, 3)), 12u);
  EXPECT_EQ(Get(ring.Get(), &ulRet), Record(12, 3));
}

INSTANTIATE_TEST_SUITE_P(Cases, MmpsBadData, ::testing::ValuesIn(kBadCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(MmpsPut, RefusesShortRecordsBadCountersAndUnknownRings) {
  Ring ring(64, 0);
  ASSERT_NE(ring.Get(), nullptr);
  y_uv_data_t desc{};
  uint8_t payload[16] = {0};
  EXPECT_EQ(mmps_yuv_put(ring.Get(), &desc, payload, 47), 0u) << "below its own header";
  EXPECT_EQ(Put(ring.Get(), Record(8, 0)), 8u);
  const std::vector<uint8_t> shortRec = {7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Put(ring.Get(), shortRec), 0u);
  mmps_t bogus{};
  EXPECT_EQ(mmps_yuv_put(&bogus, &desc, payload, 64), 0u);
  EXPECT_EQ(mmps_data_put(nullptr, nullptr), 0u);
  ring.Get()->read_count = 100;  // ahead of the write counter: the consumer side is broken
  EXPECT_EQ(Put(ring.Get(), Record(8, 0)), 0u);
  EXPECT_EQ(ring.Get()->write_count, 8u);
}

TEST(MmpsYuv, RecordLayoutAndWrap) {
  Ring ring(128, 0);
  ASSERT_NE(ring.Get(), nullptr);
  ring.Get()->write_count = 100;
  ring.Get()->read_count = 100;
  y_uv_data_t desc;
  for (size_t i = 0; i < sizeof(desc.opaque); ++i)
    desc.opaque[i] = static_cast<uint8_t>(0xA0 + i);
  const uint8_t payload[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(mmps_yuv_put(ring.Get(), &desc, payload, 60), 60u);
  uint64_t ulRet = 0;
  const std::vector<uint8_t> got = Get(ring.Get(), &ulRet);  // a YUV record is self-sized too
  ASSERT_EQ(got.size(), 60u);
  uint64_t ulLen = 0;
  std::memcpy(&ulLen, got.data(), 8);
  EXPECT_EQ(ulLen, 60u);
  EXPECT_EQ(std::memcmp(got.data() + 8, desc.opaque, 40), 0);
  EXPECT_EQ(std::memcmp(got.data() + 48, payload, 12), 0);
}

TEST(MmpsLastFrame, ValidOnlyAfterACompleteSave) {
  Ring ring(64, 256);
  ASSERT_NE(ring.Get(), nullptr);
  EXPECT_EQ(mmps_yuv_point_last_frame(ring.Get()), nullptr) << "none before the first save";
  y_uv_data_t desc{};
  desc.opaque[0] = 0x5A;
  std::vector<uint8_t> payload(100, 0x33);
  ASSERT_EQ(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 148), 0);
  const uint8_t *pSlot = static_cast<const uint8_t *>(mmps_yuv_point_last_frame(ring.Get()));
  ASSERT_EQ(pSlot, ring.Extra() + 8);
  uint64_t ulLen = 0;
  std::memcpy(&ulLen, pSlot, 8);
  EXPECT_EQ(ulLen, 148u);
  EXPECT_EQ(pSlot[8], 0x5A);
  EXPECT_EQ(std::memcmp(pSlot + 48, payload.data(), payload.size()), 0);

  // While a save is in progress the flag is 0.
  const uint64_t ulZero = 0;
  std::memcpy(ring.Extra(), &ulZero, 8);
  EXPECT_EQ(mmps_yuv_point_last_frame(ring.Get()), nullptr);
}

TEST(MmpsLastFrame, FrameLargerThanTheSlotIsRefusedAndTheOldOneKept) {
  Ring ring(64, 256);
  ASSERT_NE(ring.Get(), nullptr);
  y_uv_data_t desc{};
  std::vector<uint8_t> payload(300, 0x11);
  ASSERT_EQ(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 248), 0) << "fits exactly";
  EXPECT_NE(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 249), 0);
  EXPECT_NE(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 40), 0);
  const void *pSlot = mmps_yuv_point_last_frame(ring.Get());
  ASSERT_NE(pSlot, nullptr) << "the previous frame stays valid";
  uint64_t ulLen = 0;
  std::memcpy(&ulLen, pSlot, 8);
  EXPECT_EQ(ulLen, 248u);

  Ring noExtra(64, 0);
  ASSERT_NE(noExtra.Get(), nullptr);
  EXPECT_NE(mmps_yuv_save_last_frame(noExtra.Get(), &desc, payload.data(), 48), 0);
  EXPECT_EQ(mmps_yuv_point_last_frame(noExtra.Get()), nullptr);
}

// A bounded copy refuses a source that overlaps its destination: here the caller hands in bytes
// from the very place they would be written. Nothing may be published for such a copy.
TEST(MmpsCopyFailure, FailedSaveLeavesTheSlotInvalid) {
  Ring ring(64, 256);
  ASSERT_NE(ring.Get(), nullptr);
  y_uv_data_t desc{};
  std::vector<uint8_t> payload(100, 0x33);
  ASSERT_EQ(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 148), 0);
  ASSERT_NE(mmps_yuv_point_last_frame(ring.Get()), nullptr);
  testing::internal::CaptureStdout();
  const int iResult = mmps_yuv_save_last_frame(ring.Get(), &desc, ring.Extra() + 56, 148);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(iResult, 0);
  EXPECT_NE(printed.find("memcpy_s res1 is 0 res2 is 0 res3 is "), std::string::npos) << printed;
  EXPECT_EQ(mmps_yuv_point_last_frame(ring.Get()), nullptr) << "a half-copied frame is not valid";
  ASSERT_EQ(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 148), 0);
  EXPECT_NE(mmps_yuv_point_last_frame(ring.Get()), nullptr) << "the next good save counts again";
}

TEST(MmpsCopyFailure, FailedPutsLeaveTheWriteCounter) {
  Ring ring(128, 0);
  ASSERT_NE(ring.Get(), nullptr);
  ring.Get()->write_count = 8;
  ring.Get()->read_count = 8;
  y_uv_data_t desc{};
  testing::internal::CaptureStdout();
  const uint64_t ulYuv = mmps_yuv_put(ring.Get(), &desc, ring.Area() + 8 + 48, 60);
  // A self-sized record whose bytes already sit where it would be appended.
  const uint64_t ulLen = 16;
  std::memcpy(ring.Area() + 8, &ulLen, sizeof(ulLen));
  const uint64_t ulData =
      mmps_data_put(ring.Get(), reinterpret_cast<const mmps_data_t *>(ring.Area() + 8));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ulYuv, 0u);
  EXPECT_EQ(ulData, 0u);
  EXPECT_NE(printed.find("memcpy_s res1 is"), std::string::npos);
  EXPECT_EQ(ring.Get()->write_count, 8u) << "nothing unwritten is published";
  uint64_t ulRet = 1;
  EXPECT_TRUE(Get(ring.Get(), &ulRet).empty());
  EXPECT_EQ(ulRet, 0u);
  EXPECT_EQ(mmps_bad_records(ring.Get()), 0u);
}

TEST(MmpsLastFrame, SlotWithALengthPastTheMappingIsNotHandedOut) {
  Ring ring(64, 128);
  ASSERT_NE(ring.Get(), nullptr);
  const uint64_t ulFlag = 1;
  const uint64_t ulHuge = 1u << 20;
  std::memcpy(ring.Extra(), &ulFlag, 8);  // as another process might leave it
  std::memcpy(ring.Extra() + 8, &ulHuge, 8);
  EXPECT_EQ(mmps_yuv_point_last_frame(ring.Get()), nullptr);
  EXPECT_EQ(mmps_bad_records(ring.Get()), 1u);
}

// The checked copy of the last-frame slot: the frame after a save, nothing while the sequence
// word says a rewrite is under way (a producer that died mid-save), and the caller's bounds.
TEST(MmpsLastFrame, CheckedCopyFollowsTheSequenceWord) {
  Ring ring(64, 256);
  ASSERT_NE(ring.Get(), nullptr);
  std::vector<uint8_t> out(256);
  uint64_t ulLen = 0;
  EXPECT_EQ(lumora::sdk::MmpsCopyLastFrame(ring.Get(), out.data(), out.size(), &ulLen),
            kSdkErrEmpty)
      << "nothing before the first save";
  y_uv_data_t desc{};
  for (int i = 0; i < 40; ++i)
    desc.opaque[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> payload(100, 0x77);
  const uint64_t ulSeq = ring.Get()->last_frame_seq;
  ASSERT_EQ(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 148), 0);
  EXPECT_EQ(ring.Get()->last_frame_seq, ulSeq + 2) << "odd while writing, even again after";
  ASSERT_EQ(lumora::sdk::MmpsCopyLastFrame(ring.Get(), out.data(), out.size(), &ulLen), kSdkOk);
  ASSERT_EQ(ulLen, 148u);
  uint64_t ulStated = 0;
  std::memcpy(&ulStated, out.data(), 8);
  EXPECT_EQ(ulStated, 148u);
  EXPECT_EQ(0, std::memcmp(out.data() + 8, desc.opaque, 40));
  EXPECT_EQ(out[147], 0x77);
  EXPECT_EQ(lumora::sdk::MmpsCopyLastFrame(ring.Get(), out.data(), 147, &ulLen),
            lumora::sdk::kSdkErrFull);

  ring.Get()->last_frame_seq += 1;  // a save that never finished
  EXPECT_EQ(lumora::sdk::MmpsCopyLastFrame(ring.Get(), out.data(), out.size(), &ulLen),
            kSdkErrEmpty);
  ASSERT_EQ(mmps_yuv_save_last_frame(ring.Get(), &desc, payload.data(), 148), 0);
  EXPECT_EQ(ring.Get()->last_frame_seq % 2, 0u) << "the next save makes it even again";
  EXPECT_EQ(lumora::sdk::MmpsCopyLastFrame(ring.Get(), out.data(), out.size(), &ulLen), kSdkOk);

  const uint64_t ulHuge = 1000;  // a stable length past the extra area
  std::memcpy(ring.Extra() + 8, &ulHuge, 8);
  EXPECT_EQ(lumora::sdk::MmpsCopyLastFrame(ring.Get(), out.data(), out.size(), &ulLen),
            kSdkErrCorrupt);
  EXPECT_EQ(mmps_bad_records(ring.Get()), 1u);
}

// ---- the newest video record and the byte stream, as the pumps read them ----

// Writes a video record [L][angle][frame][start] unbroken at the write counter, as "lumora/mmps.h"
// lays it out; bStartWordCopy also leaves a copy of the start word at ring offset
// (write - 8) & mask, as some producers do for a record that runs on into the extra area.
void PutVideo(const Ring &ring, const std::vector<uint8_t> &frame, uint64_t ulAngle,
              bool bStartWordCopy = false) {
  mmps_t *p = ring.Get();
  const uint64_t ulStart = p->write_count;
  const uint64_t ulLen = 24 + frame.size();
  uint8_t *pAt = ring.Area() + (ulStart & (p->capacity - 1));
  std::memcpy(pAt, &ulLen, 8);
  std::memcpy(pAt + 8, &ulAngle, 8);
  std::memcpy(pAt + 16, frame.data(), frame.size());
  std::memcpy(pAt + 16 + frame.size(), &ulStart, 8);
  if (bStartWordCopy) {
    const uint64_t ulTail = (ulStart + ulLen - 8) & (p->capacity - 1);
    std::memcpy(ring.Area() + ulTail, &ulStart, 8);
  }
  p->write_count = ulStart + ulLen;
}

TEST(MmpsVideo, NewestRecordIsTakenInPlaceAndStaysHeld) {
  Ring ring(256, 128);
  ASSERT_NE(ring.Get(), nullptr);
  lumora::sdk::MmpsVideoRecord rec;
  EXPECT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(ring.Get(), &rec), kSdkErrEmpty);
  PutVideo(ring, std::vector<uint8_t>(40, 0x01), 90);
  PutVideo(ring, std::vector<uint8_t>(30, 0x02), 0x10000 + 180);  // only the low 16 bits count
  ASSERT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(ring.Get(), &rec), kSdkOk);
  EXPECT_EQ(rec.ulStart, 64u);
  EXPECT_EQ(rec.usAngle, 180);
  EXPECT_EQ(rec.ulFrameLength, 30u);
  EXPECT_EQ(rec.pFrame, ring.Area() + 64 + 16);
  EXPECT_EQ(ring.Get()->read_count, 64u) << "the read counter points at the newest record";
  // With nothing newer the next tick finds the same record again.
  ASSERT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(ring.Get(), &rec), kSdkOk);
  EXPECT_EQ(rec.ulStart, 64u);

  // A record that passes the ring's end runs on into the extra area.
  PutVideo(ring, std::vector<uint8_t>(150, 0x03), 270);  // starts at 118, ends at 310
  ASSERT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(ring.Get(), &rec), kSdkOk);
  EXPECT_EQ(rec.ulStart, 118u);
  EXPECT_EQ(rec.ulFrameLength, 150u);
  EXPECT_EQ(rec.pFrame[149], 0x03);
  EXPECT_EQ(mmps_bad_records(ring.Get()), 0u);
}

// Records that pass the ring's end (256 bytes, extra area 128): found through the start word at
// their real end, with or without a copy of it at the ring's start.
struct IntoExtraCase {
  const char *pszName;
  uint64_t ulStart;
  uint64_t ulFrame;  // frame bytes: the record is 24 longer
  bool bStartWordCopy;
};
const IntoExtraCase kIntoExtraCases[] = {
    {"EndsWellPastTheEnd", 118, 150, false},  // [118, 292)
    {"EndsWellPastTheEndWithCopy", 118, 150, true},
    {"StartWordStraddlesTheEnd", 200, 35, false},  // [200, 259): the word at 251..258
    {"EndsExactlyAtTheEnd", 200, 32, false},       // [200, 256)
    {"StartsAtTheEndsLastWord", 248, 60, false},   // [248, 332)
    {"FillsTheExtraArea", 200, 160, true},         // [200, 384)
};

class MmpsIntoExtra : public ::testing::TestWithParam<IntoExtraCase> {};

TEST_P(MmpsIntoExtra, IsFoundWhole) {
  Ring ring(256, 128);
  ASSERT_NE(ring.Get(), nullptr);
  const IntoExtraCase &tc = GetParam();
  // Stale bytes everywhere the record does not cover.
  std::memset(ring.Area(), 0xEE, 256 + 128);
  ring.Get()->write_count = 256 + tc.ulStart;  // the second lap
  ring.Get()->read_count = 256 + tc.ulStart;
  PutVideo(ring, std::vector<uint8_t>(tc.ulFrame, 0x5A), 90, tc.bStartWordCopy);
  lumora::sdk::MmpsVideoRecord rec;
  ASSERT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(ring.Get(), &rec), kSdkOk);
  EXPECT_EQ(rec.ulStart, 256 + tc.ulStart);
  EXPECT_EQ(rec.pFrame, ring.Area() + tc.ulStart + 16);
  ASSERT_EQ(rec.ulFrameLength, tc.ulFrame);
  EXPECT_EQ(rec.pFrame[tc.ulFrame - 1], 0x5A);
  EXPECT_EQ(rec.usAngle, 90);
  EXPECT_EQ(mmps_bad_records(ring.Get()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MmpsIntoExtra, ::testing::ValuesIn(kIntoExtraCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct BadVideoCase {
  const char *pszName;
  int iBreak;  // which field of the newest record to break
};
const BadVideoCase kBadVideoCases[] = {
    {"StartWordAfterWrite", 0},   {"StartWordBeforeRead", 1}, {"LengthWordMismatch", 2},
    {"TrailingStartMismatch", 3}, {"RecordShorterThan24", 4}, {"RunsPastTheExtraArea", 5},
};

class MmpsBadVideo : public ::testing::TestWithParam<BadVideoCase> {};

TEST_P(MmpsBadVideo, IsSkippedAndCounted) {
  Ring ring(256, 64);
  ASSERT_NE(ring.Get(), nullptr);
  mmps_t *p = ring.Get();
  const auto PutWord = [&ring](uint64_t ulOffset, uint64_t ulValue) {
    std::memcpy(ring.Area() + ulOffset, &ulValue, 8);
  };
  PutVideo(ring, std::vector<uint8_t>(40, 0x01), 0);  // [0, 64)
  PutVideo(ring, std::vector<uint8_t>(40, 0x02), 0);  // [64, 128); start word at 120
  p->read_count = 64;
  switch (GetParam().iBreak) {
    case 0:
      PutWord(120, 200);
      break;  // at or after the write counter
    case 1:
      PutWord(120, 0);
      break;  // before the read counter
    case 2:
      PutWord(64, 65);
      break;  // L is not write - start
    case 3:   // a record running into the extra area, own word broken
      p->write_count = 230;
      p->read_count = 230;
      PutVideo(ring, std::vector<uint8_t>(40, 0x03), 0, true);  // [230, 294); copy at 30
      PutWord(286, 229);
      break;
    case 4:
      PutWord(120, 120);
      break;  // 8 bytes: shorter than any record
    case 5:   // 100 bytes from offset 240 pass 256 + 64
      p->read_count = 240;
      p->write_count = 340;
      PutWord(76, 240);
      PutWord(240, 100);
      break;
  }
  lumora::sdk::MmpsVideoRecord rec;
  EXPECT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(ring.Get(), &rec), kSdkErrCorrupt);
  EXPECT_EQ(mmps_bad_records(ring.Get()), 1u);
  EXPECT_EQ(p->read_count, p->write_count);
  EXPECT_EQ(lumora::sdk::MmpsTakeNewestVideoRecord(ring.Get(), &rec), kSdkErrEmpty);
}

INSTANTIATE_TEST_SUITE_P(Cases, MmpsBadVideo, ::testing::ValuesIn(kBadVideoCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(MmpsStream, TakesExactBlocksAcrossTheEnd) {
  Ring ring(1024, 0);
  ASSERT_NE(ring.Get(), nullptr);
  ring.Get()->write_count = 1000;
  ring.Get()->read_count = 1000;
  std::vector<uint8_t> in(400);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < in.size(); ++i)
    ring.Area()[(1000 + i) & 1023] = in[i];
  ring.Get()->write_count = 1400;
  std::vector<uint8_t> out(320);
  ASSERT_EQ(lumora::sdk::MmpsReadStream(ring.Get(), out.data(), 320), kSdkOk);
  EXPECT_EQ(out, std::vector<uint8_t>(in.begin(), in.begin() + 320));
  EXPECT_EQ(lumora::sdk::MmpsReadStream(ring.Get(), out.data(), 320), kSdkErrEmpty);
  EXPECT_EQ(ring.Get()->read_count, 1320u);
  ASSERT_EQ(lumora::sdk::MmpsResetCounters(ring.Get()), kSdkOk);
  EXPECT_EQ(ring.Get()->write_count, 0u);
  EXPECT_EQ(ring.Get()->read_count, 0u);
}

// ---- PCM sample rings ----

TEST(PcmRing, PutDropsWhatDoesNotFitAndGetMovesWhatIsHeld) {
  lumora::sdk::ringbuffer<short> ring(1024);
  std::vector<short> in(1500);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<short>(i);
  EXPECT_EQ(ring.put(in.data(), 1500), 1024u);
  EXPECT_EQ(ring.size(), 1024u);
  std::vector<short> out(2000, -1);
  EXPECT_EQ(ring.get(out.data(), 1000), 1000u);
  EXPECT_EQ(ring.put(in.data() + 1024, 476), 476u);  // wraps at the end
  EXPECT_EQ(ring.get(out.data() + 1000, 2000 - 1000), 500u);
  for (size_t i = 0; i < 1500; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(out[i], static_cast<short>(i));
  }
  EXPECT_EQ(out[1500], -1) << "nothing past what was held";
  EXPECT_EQ(ring.put(nullptr, 5), 0u);
  lumora::sdk::ringbuffer<short> notPowerOfTwo(1000);
  EXPECT_EQ(notPowerOfTwo.put(in.data(), 10), 0u);
}

TEST(PcmRing, ProcessRingsNeverHoldMoreThanTheirCapacity) {
  using lumora::sdk::ringbufferinterface;
  ringbufferinterface::NsAudioDataClear();
  std::vector<short> block(0x100000, 3);
  for (int i = 0; i < 3; ++i)
    ringbufferinterface::PutDataToNsRingBuffer(block.data(), block.size());
  EXPECT_EQ(ringbufferinterface::NsAudioDataSize(), 0x200000u);
  ringbufferinterface::NsAudioDataClear();
  EXPECT_EQ(ringbufferinterface::NsAudioDataSize(), 0u);

  ringbufferinterface::AudioDataClear();
  ringbufferinterface::PutDataToRingBuffer(block.data(), 1500);
  EXPECT_EQ(ringbufferinterface::AudioDataSize(), 1024u);
  short asOut[4] = {0};
  ringbufferinterface::GetDataFromRingBuffer(asOut, 4);
  EXPECT_EQ(asOut[3], 3);
  EXPECT_EQ(ringbufferinterface::AudioDataSize(), 1020u);
  ringbufferinterface::AudioDataClear();
}

}  // namespace
