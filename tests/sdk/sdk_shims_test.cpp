// The SDK layer's platform stand-ins: the App Group container, whole files, shared user
// defaults and the sample buffer's audio buffer list.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk_test_util.h"
#include "shims/app_group.h"
#include "shims/cm_sample_buffer.h"
#include "shims/device_info.h"
#include "shims/user_defaults.h"
#include "shims/whole_file.h"

namespace {

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(AppGroupSetContainerRoot(m_root.Path().c_str()), 0); }
  void TearDown() override { AppGroupSetContainerRoot(nullptr); }
  sdktest::TempDir m_root;
};

TEST_F(ContainerTest, GroupFolderIsCreatedForTheOwnerOnly) {
  char acPath[LUMORA_SHIM_PATH_MAX];
  ASSERT_EQ(AppGroupContainerPath("group.example", acPath, sizeof(acPath)), 0);
  EXPECT_EQ(std::string(acPath), m_root.Path() + "/group.example");
  struct stat st {};
  ASSERT_EQ(stat(acPath, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  char acSmall[8];
  EXPECT_EQ(AppGroupContainerPath("group.example", acSmall, sizeof(acSmall)), ERANGE);
  for (const char *pszBad : {"", ".", "..", "a/b", "../x", "tab\tname"}) {
    SCOPED_TRACE(pszBad);
    EXPECT_EQ(AppGroupContainerPath(pszBad, acPath, sizeof(acPath)), EINVAL);
  }
  EXPECT_EQ(AppGroupSetContainerRoot("relative/dir"), EINVAL);
}

TEST(WholeFileShim, AtomicReplaceThenBoundedReadOfRegularFilesOnly) {
  using lumora::shims::ReadWholeFile;
  using lumora::shims::ReplaceFileAtomically;
  sdktest::TempDir dir;
  const std::string path = dir.File("data");
  std::string text = "unchanged";
  EXPECT_EQ(ReadWholeFile(path, 64, &text), ENOENT);
  EXPECT_EQ(text, "unchanged") << "the output is written only on success";

  ASSERT_EQ(ReplaceFileAtomically(path, "first", 5), 0);
  ASSERT_EQ(ReplaceFileAtomically(path, "second", 6), 0);
  ASSERT_EQ(ReadWholeFile(path, 6, &text), 0);
  EXPECT_EQ(text, "second");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto entries = std::filesystem::directory_iterator(dir.Path());
  EXPECT_EQ(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)), 1)
      << "no temporary file is left behind";

  text = "unchanged";
  EXPECT_EQ(ReadWholeFile(path, 5, &text), EFBIG);
  ASSERT_EQ(symlink(path.c_str(), dir.File("link").c_str()), 0);
  EXPECT_NE(ReadWholeFile(dir.File("link"), 64, &text), 0) << "a symbolic link is refused";
  EXPECT_EQ(ReadWholeFile(dir.Path(), 64, &text), EINVAL) << "a folder is not a file";
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(ReplaceFileAtomically(path, nullptr, 1), EINVAL);
  EXPECT_EQ(ReplaceFileAtomically(dir.File("missing/data"), "x", 1), ENOENT);
  ASSERT_EQ(ReadWholeFile(path, 64, &text), 0);
  EXPECT_EQ(text, "second") << "failed replacements leave the file as it was";
}

TEST_F(ContainerTest, UserDefaultsRoundTripAndSurviveOddText) {
  const char *pszSuite = "group.example";
  int64_t llValue = 0;
  EXPECT_EQ(UserDefaultsGetInteger(pszSuite, "isConf", &llValue), ENOENT);
  ASSERT_EQ(UserDefaultsSetInteger(pszSuite, "isConf", 1), 0);
  ASSERT_EQ(UserDefaultsSetString(pszSuite, "odd key\n", "a b\\c\nd\r"), 0);
  ASSERT_EQ(UserDefaultsSetInteger(pszSuite, "isConf", -7), 0);  // replaces
  EXPECT_EQ(UserDefaultsGetInteger(pszSuite, "isConf", &llValue), 0);
  EXPECT_EQ(llValue, -7);
  char acText[64];
  ASSERT_EQ(UserDefaultsGetString(pszSuite, "odd key\n", acText, sizeof(acText)), 0);
  EXPECT_STREQ(acText, "a b\\c\nd\r");
  ASSERT_EQ(UserDefaultsGetString(pszSuite, "isConf", acText, sizeof(acText)), 0);
  EXPECT_STREQ(acText, "-7");
  EXPECT_EQ(UserDefaultsGetString(pszSuite, "odd key\n", acText, 3), ERANGE);
  EXPECT_EQ(UserDefaultsGetInteger(pszSuite, "odd key\n", &llValue), EINVAL) << "not a number";
  ASSERT_EQ(UserDefaultsRemove(pszSuite, "isConf"), 0);
  EXPECT_EQ(UserDefaultsGetInteger(pszSuite, "isConf", &llValue), ENOENT);
  EXPECT_EQ(UserDefaultsSetInteger("../outside", "k", 1), EINVAL);
  EXPECT_EQ(UserDefaultsSetInteger(pszSuite, "", 1), EINVAL);

  // A damaged line in the file is skipped; the rest is still read.
  const std::string file =
      m_root.Path() + "/group.example/Library/Preferences/group.example.defaults";
  std::vector<uint8_t> bytes = sdktest::ReadFile(file);
  ASSERT_FALSE(bytes.empty());
  const std::string junk = "garbage line\ni \\x 5\ni ok 12\n";
  bytes.insert(bytes.begin(), junk.begin(), junk.end());
  ASSERT_TRUE(sdktest::WriteFile(file, bytes));
  EXPECT_EQ(UserDefaultsGetInteger(pszSuite, "ok", &llValue), 0);
  EXPECT_EQ(llValue, 12);
  ASSERT_EQ(UserDefaultsGetString(pszSuite, "odd key\n", acText, sizeof(acText)), 0);
}

TEST_F(ContainerTest, ConcurrentWritersLoseNoKey) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 10; ++i)
        UserDefaultsSetInteger("group.example", ("k" + std::to_string(t * 10 + i)).c_str(), i);
    });
  }
  for (std::thread &w : writers)
    w.join();
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    int64_t llValue = -1;
    EXPECT_EQ(UserDefaultsGetInteger("group.example", ("k" + std::to_string(k)).c_str(), &llValue),
              0);
    EXPECT_EQ(llValue, k % 10);
  }
}

TEST(SampleBufferShim, AudioBufferListPointsAtTheSampleBuffersOwnBytes) {
  const uint8_t acPcm[6] = {1, 2, 3, 4, 5, 6};
  CMBlockBufferRef block = nullptr;
  ASSERT_EQ(CMBlockBufferCreateWithMemoryCopy(acPcm, sizeof(acPcm), &block), 0);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMAudioSampleBufferCreateReady(block, nullptr, 3, CMTimeMakeWithSeconds(0, 1), &sample),
            0);
  CMBlockBufferRelease(block);
  size_t uiNeeded = 0;
  ASSERT_EQ(CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(sample, &uiNeeded, nullptr, 0,
                                                                    0, nullptr),
            0);
  ASSERT_EQ(uiNeeded, sizeof(AudioBufferList));
  AudioBufferList list{};
  CMBlockBufferRef retained = nullptr;
  EXPECT_EQ(CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(sample, nullptr, &list, 4, 0,
                                                                    &retained),
            kCMSampleBufferError_ArrayTooSmall);
  ASSERT_EQ(CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(sample, nullptr, &list,
                                                                    sizeof(list), 0, &retained),
            0);
  ASSERT_NE(retained, nullptr);
  uint8_t *pOwn = nullptr;
  size_t uiLen = 0;
  ASSERT_EQ(CMBlockBufferGetDataPointer(CMSampleBufferGetDataBuffer(sample), &pOwn, &uiLen), 0);
  EXPECT_EQ(list.mBuffers[0].mData, pOwn);
  EXPECT_EQ(list.mBuffers[0].mDataByteSize, 6u);
  CMSampleBufferRelease(sample);
  EXPECT_EQ(static_cast<const uint8_t *>(list.mBuffers[0].mData)[5], 6)
      << "kept alive by the block";
  CMBlockBufferRelease(retained);
  uint8_t acOut[4];
  EXPECT_EQ(CMBlockBufferCopyDataBytes(nullptr, 0, 1, acOut),
            kCMSampleBufferError_RequiredParameterMissing);
}

TEST(DeviceInfoShim, SettingsAndTheMeasuredFootprint) {
  char acModel[16];
  ASSERT_EQ(UIDeviceSetModel("iPad"), 0);
  ASSERT_EQ(UIDeviceGetModel(acModel, sizeof(acModel)), 0);
  EXPECT_STREQ(acModel, "iPad");
  EXPECT_EQ(UIDeviceGetModel(acModel, 2), ERANGE);
  EXPECT_EQ(UIDeviceSetModel(std::string(64, 'x').c_str()), EINVAL);
  ASSERT_EQ(UIDeviceSetModel("iPhone"), 0);
  EXPECT_EQ(UIScreenSetMainBounds(0, 10), EINVAL);
  uint64_t ullBytes = 0;
  ASSERT_EQ(TaskPhysicalFootprint(&ullBytes), 0);
  EXPECT_GT(ullBytes, 0u);
}

}  // namespace
