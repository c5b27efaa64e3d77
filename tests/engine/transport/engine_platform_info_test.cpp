// Platform information, CPU load, files and the small platform pieces.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "engine/transport/engine_test_clock.h"
#include "engine/transport/wrappers/cpu_wrapper.h"
#include "engine/transport/wrappers/file_access.h"
#include "engine/transport/wrappers/file_wrapper.h"
#include "engine/transport/wrappers/sys_info.h"
#include "engine/transport/wrappers/tick_time.h"
#include "shims/app_group.h"
#include "shims/app_state.h"
#include "shims/device_info.h"

using namespace vxe_engine;

namespace {

class TempDir {
 public:
  TempDir() {
    char szTemplate[] = "/tmp/lumora_engine_XXXXXX";
    const char *pszDir = mkdtemp(szTemplate);
    m_path = pszDir != nullptr ? pszDir : "";
  }
  ~TempDir() {
    if (!m_path.empty()) (void)std::system(("rm -rf '" + m_path + "'").c_str());
  }
  const std::string &Path() const { return m_path; }

 private:
  std::string m_path;
};

void WriteText(const std::string &path, const std::string &text) {
  FILE *pFile = std::fopen(path.c_str(), "wb");
  ASSERT_NE(pFile, nullptr);
  std::fwrite(text.data(), 1, text.size(), pFile);
  std::fclose(pFile);
}

}  // namespace

TEST(EngineSysInfo, AppStateFollowsThePlatformUntilSet) {
  SysInfoGetIos::ClearAppStateForTest();
  SysInfoGetIos info;
  unsigned char ucState = 9;
  ASSERT_EQ(UIApplicationSetState(UI_APPLICATION_STATE_INACTIVE), 0);
  ASSERT_EQ(info.GetAppState(&ucState), 0);
  EXPECT_EQ(ucState, 1);
  EXPECT_EQ(info.SetAppState(2), 0);
  ASSERT_EQ(UIApplicationSetState(UI_APPLICATION_STATE_ACTIVE), 0);
  SysInfoGetIos other;
  ASSERT_EQ(other.GetAppState(&ucState), 0);
  EXPECT_EQ(ucState, 2) << "the set state is class-wide and wins over the platform";
  EXPECT_EQ(info.GetAppState(nullptr), -1);
  SysInfoGetIos::ClearAppStateForTest();
}

TEST(EngineSysInfo, DeviceAndSystemQueries) {
  UIDeviceSetSystemVersion(14, 4);
  float fVersion = 0;
  ASSERT_EQ(SysInfoGetIos::GetSystemVersion(&fVersion), 0);
  EXPECT_FLOAT_EQ(fVersion, 14.4f);
  UIDeviceSetSystemVersion(17, 0);
  int iCpus = 0, iMem = 0, iFree = 0;
  ASSERT_EQ(SysInfoGetIos::GetCPUNum(&iCpus), 0);
  EXPECT_EQ(iCpus, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  ASSERT_EQ(SysInfoGetIos::GetPhysicalMemoryNum(&iMem), 0);
  EXPECT_GT(iMem, 0) << "saturated, never wrapped negative";
  ASSERT_EQ(SysInfoGetIos::GetFreeMemoryNum(&iFree), 0);
  EXPECT_GE(iFree, 0);
  char szModel[64] = {};
  ASSERT_EQ(SysInfoGetIos::GetDevicedModel(szModel, sizeof szModel), 0);
  EXPECT_STRNE(szModel, "");
  char szTiny[2] = {'x', 'y'};
  EXPECT_EQ(SysInfoGetIos::GetSystemName(szTiny, sizeof szTiny), -1);
  EXPECT_EQ(szTiny[0], 'x') << "untouched when the text does not fit";
  EXPECT_EQ(CpuWrapper::DetectNumberOfCores(), 1);
}

// Counters written from the kernel's layout by hand: the summary line, then two processors.
TEST(EngineCpu, LoadPerCoreFromTickCountersOverTheClock) {
  TempDir dir;
  const std::string stat = dir.Path() + "/stat";
  WriteText(stat,
            "cpu  300 0 300 9000 0 0 0 0 0 0\ncpu0 100 5 100 4000 0 0 0\n"
            "cpu1 200 5 200 5000 0 0 0\nintr 12345\n");
  ManualEngineClock clock;
  CpuWrapperMac cpu(stat.c_str());
  WriteText(stat, "cpu  0 0 0 0\ncpu0 125 9 125 4050 0\ncpu1 300 9 300 5000 0\nctxt 1\n");
  clock.AdvanceMs(1000);
  unsigned int uiCount = 0;
  unsigned int *puiLoads = nullptr;
  const long lHz = sysconf(_SC_CLK_TCK);
  ASSERT_EQ(lHz, 100) << "the expected figures assume 100 ticks per second";
  EXPECT_EQ(cpu.CpuUsageMultiCore(uiCount, puiLoads), 125);  // (50 + 200) / 2
  ASSERT_EQ(uiCount, 2u);
  EXPECT_EQ(puiLoads[0], 50u);   // 50 busy ticks in 1 s
  EXPECT_EQ(puiLoads[1], 200u);  // 200 ticks: busier than one core can be, reported as read
  EXPECT_EQ(g_iCpuLoad.load(), 250u);

  CpuWrapperMac broken((dir.Path() + "/missing").c_str());
  EXPECT_EQ(broken.CpuUsage(), -1);
  EXPECT_EQ(broken.CpuUsage(static_cast<unsigned>(1)), -1);
}

TEST(EngineFile, OpenFileResolvesTheDirectoryAndKeepsTheGivenName) {
  TempDir dir;
  std::unique_ptr<FileWrapper> file(FileWrapper::Create());
  EXPECT_EQ(file->OpenFile("bare_name.bin", false), -1) << "no directory part";
  EXPECT_EQ(file->OpenFile((dir.Path() + "/nodir/x.bin").c_str(), false), -1);
  EXPECT_EQ(file->OpenFile((dir.Path() + "/..").c_str(), false), -1) << "not a plain name";
  EXPECT_EQ(file->OpenFile((std::string(1100, 'a') + "/x").c_str(), false), -1);
  ASSERT_EQ(mkdir((dir.Path() + "/sub").c_str(), 0700), 0);
  const std::string given = dir.Path() + "/sub/../sub/./out.bin";
  ASSERT_EQ(file->OpenFile(given.c_str(), false), 0);
  EXPECT_TRUE(file->Open());
  char szName[2048] = {};
  ASSERT_EQ(file->FileName(szName, sizeof szName), 0);
  EXPECT_EQ(std::string(szName), given);
  char szShort[5] = {};
  ASSERT_EQ(file->FileName(szShort, sizeof szShort), 0);
  EXPECT_EQ(std::string(szShort), given.substr(0, 4));

  ASSERT_EQ(file->SetMaxFileSize(100), 0);
  const char acData[60] = {};
  EXPECT_TRUE(file->Write(acData, 60));
  EXPECT_FALSE(file->Write(acData, 50)) << "over the maximum size";
  EXPECT_TRUE(file->Write(acData, 40));
  EXPECT_EQ(file->WriteText("%s", "x"), 0);
  EXPECT_EQ(file->CloseFile(), 0);
  EXPECT_FALSE(file->Open());
  EXPECT_EQ(file->FileName(szName, sizeof szName), -1);
  struct stat stInfo = {};
  ASSERT_EQ(stat((dir.Path() + "/sub/out.bin").c_str(), &stInfo), 0);
  EXPECT_EQ(stInfo.st_size, 101);

  ASSERT_EQ(file->OpenFile((dir.Path() + "/sub/out.bin").c_str(), true), 0);
  char acBuf[16] = {};
  EXPECT_EQ(file->Read(acBuf, 16, 16), 0) << "length equal to the buffer";
  EXPECT_EQ(file->Read(acBuf, 16, -1), 0);
  EXPECT_EQ(file->Read(acBuf, 16, 10), 10);
  EXPECT_FALSE(file->Write(acData, 1)) << "read-only";
  EXPECT_EQ(file->WriteText("x"), -1);
  EXPECT_EQ(file->Rewind(), -1) << "read-only without looping";
}

TEST(EngineFile, VxeFopenResolvesOrRefuses) {
  TempDir dir;
  FILE *pFile = VXE_fopen((dir.Path() + "/./f.txt").c_str(), "wb");
  ASSERT_NE(pFile, nullptr);
  std::fclose(pFile);
  EXPECT_EQ(VXE_fopen("f.txt", "wb"), nullptr);
  EXPECT_EQ(VXE_fopen((dir.Path() + "/missing/f.txt").c_str(), "wb"), nullptr);
  EXPECT_EQ(VXE_fopen((dir.Path() + "/").c_str(), "wb"), nullptr) << "no file name";
  EXPECT_EQ(VXE_fopen((dir.Path() + "/f.txt").c_str(), nullptr), nullptr);
}

struct AlignCase {
  uint32_t uiSize;
  bool bNull;
};
class EngineAlignMalloc : public ::testing::TestWithParam<AlignCase> {};
TEST_P(EngineAlignMalloc, AlignsOrRefuses) {
  void *pBlock = AlignMalloc(GetParam().uiSize);
  if (GetParam().bNull) {
    EXPECT_EQ(pBlock, nullptr);
    return;
  }
  ASSERT_NE(pBlock, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pBlock) % 16, 0u);
  if (GetParam().uiSize > 0) std::memset(pBlock, 0xAB, GetParam().uiSize);  // ASan checks bounds
  AlignFree(static_cast<const char *>(pBlock));
}
INSTANTIATE_TEST_SUITE_P(Sizes, EngineAlignMalloc,
                         ::testing::Values(AlignCase{0, false}, AlignCase{1, false},
                                           AlignCase{15, false}, AlignCase{16, false},
                                           AlignCase{4097, false}, AlignCase{128 * 1024, false},
                                           AlignCase{1280 * 720 * 3 / 2, false},
                                           AlignCase{0x7FFFFFF0u, true},
                                           AlignCase{0xFFFFFFFFu, true}));

TEST(EnginePlatformPieces, MallocRandomAndCalendarTime) {
  EXPECT_EQ(Malloc(0), nullptr);
  void *pBlock = Malloc(8);
  ASSERT_NE(pBlock, nullptr);
  Free(pBlock);
  Free(nullptr);
  AlignFree(nullptr);

  // Blocks on both sides of the size that gets a mapping of its own keep every byte they were
  // given and free alike, however many come and go.
  for (uint32_t uiSize : {128u * 1024 - 17, 128u * 1024 - 16, 128u * 1024, 4u * 1024 * 1024 + 3}) {
    for (int iRound = 0; iRound < 3; ++iRound) {
      auto *pucBig = static_cast<uint8_t *>(Malloc(uiSize));
      ASSERT_NE(pucBig, nullptr) << uiSize;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pucBig) % 16, 0u);
      std::memset(pucBig, 0x5A, uiSize);
      EXPECT_EQ(pucBig[0], 0x5A);
      EXPECT_EQ(pucBig[uiSize - 1], 0x5A);
      Free(pucBig);
    }
  }
#if !defined(__SANITIZE_ADDRESS__)
  {
    // A picture-sized block goes back to the system on Free: its pages are no longer mapped,
    // also once the C heap, having freed a larger block of its own, keeps blocks of this size.
    std::free(std::malloc(16u * 1024 * 1024));
    const long lPage = sysconf(_SC_PAGESIZE);
    ASSERT_GT(lPage, 0);
    auto *pucBig = static_cast<uint8_t *>(Malloc(4u * 1024 * 1024));
    ASSERT_NE(pucBig, nullptr);
    std::memset(pucBig, 1, 4u * 1024 * 1024);
    auto *pPage =
        reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(pucBig + 1024 * 1024) /
                                 static_cast<uintptr_t>(lPage) * static_cast<uintptr_t>(lPage));
    unsigned char ucResident = 0;
    ASSERT_EQ(mincore(pPage, static_cast<size_t>(lPage), &ucResident), 0);
    EXPECT_EQ(ucResident & 1, 1);
    Free(pucBig);
    EXPECT_EQ(mincore(pPage, static_cast<size_t>(lPage), &ucResident), -1);
    EXPECT_EQ(errno, ENOMEM);
  }
#endif

  Random random;
  random.CloseSourceForTest();
  // Within one millisecond two fallback values differ by the counter step (1, or a wrap).
  for (int iTry = 0; iTry < 20; ++iTry) {
    timespec a = {}, b = {};
    clock_gettime(CLOCK_REALTIME, &a);
    const uint16_t us1 = random.SecurityRand();
    const uint16_t us2 = random.SecurityRand();
    clock_gettime(CLOCK_REALTIME, &b);
    if (a.tv_sec != b.tv_sec || a.tv_nsec / 1000000 != b.tv_nsec / 1000000) continue;
    const uint16_t usStep = static_cast<uint16_t>(us2 - us1);
    EXPECT_TRUE(usStep == 1 || usStep == static_cast<uint16_t>(-1000)) << usStep;
    break;
  }

  TIME_INFO stTime = {};
  stTime.iUnused = 77;
  const time_t tBefore = time(nullptr);
  TickTime::AllPlatformGetCurrentTime(stTime);
  struct tm stLocal = {};
  localtime_r(&tBefore, &stLocal);
  EXPECT_EQ(stTime.iYear, stLocal.tm_year + 1900);
  EXPECT_EQ(stTime.iMonth, stLocal.tm_mon + 1);
  EXPECT_EQ(stTime.iDay, stLocal.tm_mday);
  EXPECT_EQ(stTime.iUnused, 77) << "the third field is never written";
  EXPECT_GE(stTime.iMillisecond, 0);
  EXPECT_LT(stTime.iMillisecond, 1000);
}

TEST(EngineFileAccess, FramesGoToPlainNamesInTheDocumentsFolder) {
  TempDir dir;
  ASSERT_EQ(SandboxSetDocumentsDirectory(dir.Path().c_str()), 0);
  FileAccessiOS access;
  EXPECT_EQ(access.OpenFile("../escape.bin", 2, 1), nullptr) << "not one plain name";
  FILE *pFile = access.OpenFile("frames.bin", 2, 1);
  ASSERT_NE(pFile, nullptr);
  EXPECT_EQ(access.IsFileOpenedSuccess(), 1u);
  const uint8_t aucFrame[4] = {1, 2, 3, 4};
  EXPECT_EQ(access.WriteFrameToFile(aucFrame, 4), 0);
  EXPECT_EQ(access.CloseFile(), 0);
  EXPECT_EQ(access.OpenFile("frames.bin", 2, 1), pFile) << "below the frame limit: kept open";
  EXPECT_EQ(access.WriteFrameToFile(aucFrame, 4), 0);
  EXPECT_EQ(access.CloseFile(), 0);
  EXPECT_EQ(access.IsFileOpenedSuccess(), 0u);
  struct stat stInfo = {};
  ASSERT_EQ(stat((dir.Path() + "/frames.bin").c_str(), &stInfo), 0);
  EXPECT_EQ(stInfo.st_size, 8);
  ASSERT_NE(access.OpenFile("frames.bin", 5, 0), nullptr);
  uint8_t aucRead[4] = {};
  EXPECT_EQ(access.ReadFrameFromFile(aucRead, 4), 0);
  EXPECT_EQ(aucRead[3], 4);
  EXPECT_EQ(access.ReadFrameFromFile(aucRead, 4), 0);
  EXPECT_EQ(access.ReadFrameFromFile(aucRead, 4), -1) << "end of file";
  char szPath[256] = {};
  ASSERT_EQ(FileAccessiOS::SetPath(nullptr, szPath), 0);
  EXPECT_EQ(std::string(szPath), dir.Path() + "/");
  ASSERT_EQ(SandboxSetDocumentsDirectory(nullptr), 0);
}
