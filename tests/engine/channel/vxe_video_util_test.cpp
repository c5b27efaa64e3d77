// The C interface's plain helpers: the trace sink's routing, wrapping and encryption step over
// real files, the reset, the type conversions, the handle-table lookups, the real-path function,
// and the engine's checked trace directories.
#include "engine/channel/core/vxe_video_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/core/video_engine_impl.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {
namespace {

const char *const kLogNames[VXE_LOG_FILE_COUNT] = {"vxe_v_log_api.txt", "vxe_v_log_error.txt",
                                                   "vxe_v_log_io.txt", "vxe_v_log_all.txt",
                                                   "vxe_v_log_trace.txt"};

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A temporary directory with the five log files open, the engine marked initialised.
class TraceSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char acTemplate[] = "/tmp/lumora_vxe_util_XXXXXX";
    ASSERT_NE(mkdtemp(acTemplate), nullptr);
    m_dir = acTemplate;
    for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i) {
      VXE_VIDEO_LOG_FILE_S &stFile = gstGlobalInfo.astLogFile[i];
      stFile.pFile = fopen(Path(i).c_str(), "w+");
      ASSERT_NE(stFile.pFile, nullptr);
      stFile.bOpen = 1;
      stFile.uiWritten = 0;
      stFile.uiLimit = 1 << 20;
    }
    gstGlobalInfo.eLogLevel.store(4);
    gstGlobalInfo.bEngineInited.store(1);
    gstGlobalInfo.pfnLogEncrypt = nullptr;
    gstGlobalInfo.pLogEncryptContext = nullptr;
  }
  void TearDown() override {
    Reset_Global_Info();
    gstGlobalInfo.bEngineInited.store(0);
    gstGlobalInfo.pfnLogEncrypt = nullptr;
    for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i)
      unlink(Path(i).c_str());
    rmdir(m_dir.c_str());
  }
  std::string Path(int iFile) const { return m_dir + "/" + kLogNames[iFile]; }
  std::string Contents(int iFile) {
    fflush(gstGlobalInfo.astLogFile[iFile].pFile);
    return ReadFile(Path(iFile));
  }
  uint32_t Line(int iKind, int iLevel, int iFromWriter, const std::string &text) {
    std::string copy = text;
    return VXE_Video_Trace(nullptr, nullptr, nullptr, iKind, iLevel, iFromWriter, &copy[0]);
  }
  std::string m_dir;
};

// Which files a line reaches, by delivery, kind, line level and log level.
TEST_F(TraceSinkTest, RoutingTable) {
  struct Case {
    int iFromWriter;
    int iKind;
    int iLevel;
    uint32_t uiLogLevel;
    const char *pcFiles;  // one letter per file: a(pi) e(rror) i(o) f(ull) t(race)
  } kCases[] = {
      {1, 4, 2, 4, "f"},  {1, 4, 2, 3, ""},   {1, 3, 2, 3, "i"},  {1, 3, 2, 2, ""},
      {1, 3, 2, 4, "fi"}, {1, 5, 2, 1, "t"},  {1, 5, 2, 4, "ft"}, {1, 1, 0, 2, ""},
      {0, 1, 2, 0, "a"},  {0, 1, 0, 2, "a"},  {0, 5, 2, 0, "t"},  {0, 4, 0, 1, ""},
      {0, 4, 0, 2, "e"},  {0, 5, 0, 2, "te"}, {0, 3, 2, 4, ""},
  };
  const char kLetters[] = "aeift";
  for (const Case &stCase : kCases) {
    SCOPED_TRACE(testing::Message() << "writer " << stCase.iFromWriter << " kind " << stCase.iKind
                                    << " level " << stCase.iLevel << " log " << stCase.uiLogLevel);
    for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i) {
      ASSERT_EQ(ftruncate(fileno(gstGlobalInfo.astLogFile[i].pFile), 0), 0);
      rewind(gstGlobalInfo.astLogFile[i].pFile);
      gstGlobalInfo.astLogFile[i].uiWritten = 0;
    }
    gstGlobalInfo.eLogLevel.store(stCase.uiLogLevel);
    EXPECT_EQ(Line(stCase.iKind, stCase.iLevel, stCase.iFromWriter, "line\n"), 0u);
    for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i) {
      const bool bExpected = std::strchr(stCase.pcFiles, kLetters[i]) != nullptr;
      EXPECT_EQ(Contents(i), bExpected ? "line\n" : "") << kLogNames[i];
      EXPECT_EQ(gstGlobalInfo.astLogFile[i].uiWritten, bExpected ? 5u : 0u) << kLogNames[i];
    }
  }
}

TEST_F(TraceSinkTest, NothingBeforeTheEngineIsInitialised) {
  gstGlobalInfo.bEngineInited.store(0);
  EXPECT_EQ(Line(1, 0, 0, "api error\n"), 0u);
  EXPECT_EQ(Contents(VXE_LOG_FILE_API), "");
  EXPECT_STREQ(g_stVideoEngineCtx.acLastErrorMsg, "");
}

TEST_F(TraceSinkTest, ALineOfTheLimitWrapsTheFileAtOnce) {
  VXE_VIDEO_LOG_FILE_S &stApi = gstGlobalInfo.astLogFile[VXE_LOG_FILE_API];
  stApi.uiLimit = 400;
  EXPECT_EQ(Line(1, 2, 0, std::string(400, 'x')), 0u);
  EXPECT_EQ(stApi.uiWritten, 0u);
  EXPECT_EQ(Contents(VXE_LOG_FILE_API), std::string(100, 'x'));  // cut to a quarter
  EXPECT_EQ(Line(1, 2, 0, "next\n"), 0u);
  EXPECT_EQ(Contents(VXE_LOG_FILE_API), "next\n" + std::string(95, 'x'));  // from offset 0
  EXPECT_EQ(stApi.uiWritten, 5u);

  // The error log is cut first and then rewound: the same result.
  VXE_VIDEO_LOG_FILE_S &stError = gstGlobalInfo.astLogFile[VXE_LOG_FILE_ERROR];
  stError.uiLimit = 40;
  gstGlobalInfo.eLogLevel.store(2);
  EXPECT_EQ(Line(4, 0, 0, std::string(25, 'e')), 0u);
  EXPECT_EQ(stError.uiWritten, 25u);
  EXPECT_EQ(Line(4, 0, 0, std::string(15, 'f')), 0u);
  EXPECT_EQ(stError.uiWritten, 0u);
  EXPECT_EQ(Contents(VXE_LOG_FILE_ERROR), std::string(10, 'e'));
  EXPECT_EQ(Line(4, 0, 0, "g"), 0u);
  EXPECT_EQ(Contents(VXE_LOG_FILE_ERROR), "g" + std::string(9, 'e'));
}

TEST_F(TraceSinkTest, ApiErrorLinesFillTheLastErrorTextEvenWithoutFiles) {
  for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i)
    gstGlobalInfo.astLogFile[i].bOpen = 0;
  EXPECT_EQ(Line(1, 0, 0, "VXE_V_Encoder_Start failed\n"), 0u);
  EXPECT_STREQ(g_stVideoEngineCtx.acLastErrorMsg, "VXE_V_Encoder_Start failed\n");
  EXPECT_EQ(Line(1, 2, 0, "not an error\n"), 0u);  // only error lines
  EXPECT_STREQ(g_stVideoEngineCtx.acLastErrorMsg, "VXE_V_Encoder_Start failed\n");
  // A line longer than the text is cut and still terminated.
  EXPECT_EQ(Line(1, 0, 0, std::string(600, 'z')), 0u);
  EXPECT_EQ(std::strlen(g_stVideoEngineCtx.acLastErrorMsg), VXE_VIDEO_LAST_ERROR_BYTES - 1u);
  for (int i = 0; i < VXE_LOG_FILE_COUNT; ++i)
    gstGlobalInfo.astLogFile[i].bOpen = 1;
  Reset_Global_Info();
  EXPECT_STREQ(g_stVideoEngineCtx.acLastErrorMsg, "");
  for (const VXE_VIDEO_LOG_FILE_S &stFile : gstGlobalInfo.astLogFile) {
    EXPECT_EQ(stFile.pFile, nullptr);
    EXPECT_EQ(stFile.bOpen, 0u);
  }
}

// The writer thread hands queued lines over after their delivery at once, possibly after a newer
// error line was delivered: its copy of an older line must not replace the newer text.
TEST_F(TraceSinkTest, QueuedErrorLinesLeaveTheLastErrorTextAlone) {
  EXPECT_EQ(Line(1, 0, 0, "older failure\n"), 0u);
  EXPECT_EQ(Line(1, 0, 0, "newer failure\n"), 0u);
  EXPECT_EQ(Line(1, 0, 1, "older failure\n"), 0u);  // the writer's copy of the first line
  EXPECT_STREQ(g_stVideoEngineCtx.acLastErrorMsg, "newer failure\n");
  EXPECT_EQ(Line(1, 0, 1, "newer failure\n"), 0u);
  EXPECT_EQ(Line(1, 0, 1, "only ever queued\n"), 0u);
  EXPECT_STREQ(g_stVideoEngineCtx.acLastErrorMsg, "newer failure\n");
}

int UpperCaseEncrypt(void *pContext, const char *pcText, uint32_t uiLength, char *pcOut,
                     int32_t *puiOutLength) {
  const uint32_t uiMode = *static_cast<uint32_t *>(pContext);
  if (uiMode == 1) return 0x77;  // refuses the line
  if (uiMode == 2) {
    *puiOutLength = VXE_VIDEO_ENCRYPT_OUT_BYTES;  // claims more than the buffer holds
    return 0;
  }
  for (uint32_t i = 0; i < uiLength; ++i) {
    pcOut[i] = static_cast<char>(toupper(static_cast<unsigned char>(pcText[i])));
  }
  *puiOutLength = uiMode == 3 ? 0 : static_cast<int32_t>(uiLength);
  return 0;
}

TEST_F(TraceSinkTest, EncryptionStep) {
  uint32_t uiMode = 0;
  gstGlobalInfo.pfnLogEncrypt = UpperCaseEncrypt;
  gstGlobalInfo.pLogEncryptContext = &uiMode;
  EXPECT_EQ(Line(1, 2, 0, "abc\n"), 0u);
  EXPECT_EQ(Contents(VXE_LOG_FILE_API), "ABC\n");
  uiMode = 1;
  EXPECT_EQ(Line(1, 2, 0, "dropped\n"), 0x77u);
  uiMode = 2;
  EXPECT_EQ(Line(1, 2, 0, "too long\n"), 0u);
  uiMode = 3;
  EXPECT_EQ(Line(1, 2, 0, "empty\n"), 0u);
  EXPECT_EQ(Contents(VXE_LOG_FILE_API), "ABC\n");
}

// What the C interface installs: each line gets its line feed and terminator, then the sink.
class SinkAdapter : public TraceCallback {
 public:
  void Print(int iKind, TraceLevel eLevel, char *pszText, int iLength, int iFlag) override {
    pszText[iLength] = '\n';
    pszText[iLength + 1] = '\0';
    (void)VXE_Video_Trace(nullptr, nullptr, nullptr, iKind, static_cast<int>(eLevel), iFlag,
                          pszText);
  }
};

size_t CountLines(const std::string &text, const std::string &marker) {
  size_t n = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(marker) != std::string::npos) ++n;
  }
  return n;
}

// Several threads trace through the engine trace into the sink (immediate lines on their own
// threads, queued ones on the trace's writer) and, in a second round, the files are closed while
// they still trace: every immediate line arrives whole, and nothing races.
TEST_F(TraceSinkTest, SeveralTracingThreads) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  gstGlobalInfo.eLogLevel.store(2);
  Trace::CreateTrace();
  Trace::SetLevelFilter(4);
  SinkAdapter stAdapter;
  Trace::SetTraceCallback(&stAdapter);
  auto trace = [](int iRounds) {
    for (int i = 0; i < iRounds; ++i) {
      VXE_TRACE(kTraceKindApi, kTraceInfo, 0, "STRESS api %d", i);
      VXE_TRACE(kTraceKindGeneral, kTraceError, 0, "STRESS error %d", i);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(trace, kLines);
  for (std::thread &th : threads)
    th.join();
  Trace::Flush();
  EXPECT_EQ(CountLines(Contents(VXE_LOG_FILE_API), "STRESS api"),
            static_cast<size_t>(kThreads * kLines));
  EXPECT_EQ(CountLines(Contents(VXE_LOG_FILE_ERROR), "STRESS error"),
            static_cast<size_t>(kThreads * kLines));
  EXPECT_EQ(CountLines(Contents(VXE_LOG_FILE_ALL), "STRESS"), 0u);  // log level 2

  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(trace, kLines);
  Reset_Global_Info();
  for (std::thread &th : threads)
    th.join();
  Trace::SetTraceCallback(nullptr);
  Trace::ReturnTrace();
}

TEST(VxeVideoUtil, RawTypeConversions) {
  struct From {
    int32_t iType;
    uint32_t uiCode;
  } kFrom[] = {{0, 100},  {1, 101},  {2, 102},  {3, 103},  {4, 100},  {5, 200},
               {6, 201},  {7, 202},  {8, 204},  {9, 205},  {10, 300}, {11, 104},
               {12, 105}, {99, 999}, {14, 999}, {16, 999}, {-1, 999}};
  for (const From &stCase : kFrom) {
    uint32_t uiCode = 0;
    EXPECT_EQ(VXE_Video_RawVideoTypeConversionFrom(stCase.iType, &uiCode), 0u);
    EXPECT_EQ(uiCode, stCase.uiCode) << stCase.iType;
  }
  struct To {
    uint32_t uiCode;
    int32_t iType;
    uint32_t uiResult;
  } kTo[] = {{100, 0, 0},
             {101, 1, 0},
             {102, 2, 0},
             {103, 3, 0},
             {104, 11, 0},
             {105, 12, 0},
             {200, 5, 0},
             {201, 6, 0},
             {202, 7, 0},
             {203, 14, 0},
             {204, 8, 0},
             {205, 9, 0},
             {300, 10, 0},
             {301, 16, 0},
             {999, 99, 0},
             {106, 99, VXE_VIDEO_UTIL_ERR_INVALID_PARAM},
             {0, 99, VXE_VIDEO_UTIL_ERR_INVALID_PARAM}};
  for (const To &stCase : kTo) {
    int32_t iType = -5;
    EXPECT_EQ(RawVideoTypeConversionTo(stCase.uiCode, &iType), stCase.uiResult);
    EXPECT_EQ(iType, stCase.iType) << stCase.uiCode;
  }
  EXPECT_EQ(RawVideoTypeConversionTo(100, nullptr), VXE_VIDEO_UTIL_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_Video_RawVideoTypeConversionFrom(0, nullptr), VXE_VIDEO_UTIL_ERR_INVALID_PARAM);
}

TEST(VxeVideoUtil, CodecAndPacketisationConversions) {
  struct Codec {
    uint32_t uiCode;
    VideoCodecType eType;
    uint32_t uiResult;
  } kCodecs[] = {{1000, kVideoCodecH264Soft, 0},
                 {1001, kVideoCodecH264Hard, 0},
                 {1010, kVideoCodecH263, 0},
                 {1020, kVideoCodecSvcSoft, 0},
                 {1030, kVideoCodecH265Soft, 0},
                 {1031, kVideoCodecH265Hard, 0},
                 {1002, kVideoCodecUnknown, VXE_VIDEO_UTIL_ERR_INVALID_PARAM}};
  for (const Codec &stCase : kCodecs) {
    VideoCodec stCodec = {};
    EXPECT_EQ(VXE_Video_CodecTypeConversionTo(stCase.uiCode, &stCodec), stCase.uiResult);
    EXPECT_EQ(stCodec.codecType, stCase.eType) << stCase.uiCode;
  }
  EXPECT_EQ(VXE_Video_CodecTypeConversionTo(1000, nullptr), VXE_VIDEO_UTIL_ERR_INVALID_PARAM);

  const uint32_t kModes[] = {1, 3, 2};
  for (uint32_t uiType = 0; uiType < 3; ++uiType) {
    uint32_t uiOut = 0;
    EXPECT_EQ(VXE_Video_ERtpTypeConvert(uiType, &uiOut), 0u);
    EXPECT_EQ(uiOut, kModes[uiType]);
    uiOut = 0;
    EXPECT_EQ(VXE_Video_H265ERtpTypeConvert(uiType, &uiOut), 0u);
    EXPECT_EQ(uiOut, kModes[uiType]);
  }
  uint32_t uiOut = 42;
  EXPECT_EQ(VXE_Video_ERtpTypeConvert(3, &uiOut), VXE_VIDEO_UTIL_ERR_INVALID_PARAM);
  EXPECT_EQ(uiOut, 42u);  // nothing written
  EXPECT_EQ(VXE_Video_H265ERtpTypeConvert(7, &uiOut), VXE_VIDEO_UTIL_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_Video_H265ERtpTypeConvert(0, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(VXE_Video_ERtpTypeConvert(0, nullptr), VXE_VIDEO_UTIL_ERR_INVALID_PARAM);
}

TEST(VxeVideoUtil, HandleTables) {
  int aiObjects[VXE_VIDEO_MAX_ENC_CHANNELS] = {};
  void *apTable[VXE_VIDEO_MAX_ENC_CHANNELS] = {};
  EXPECT_EQ(VXE_Video_Channel_FindFreeIndex(apTable, VXE_VIDEO_MAX_ENC_CHANNELS), 0u);
  for (int i = 0; i < VXE_VIDEO_MAX_ENC_CHANNELS; ++i)
    apTable[i] = &aiObjects[i];
  EXPECT_EQ(VXE_Video_Channel_FindFreeIndex(apTable, VXE_VIDEO_MAX_ENC_CHANNELS), 30u);
  apTable[17] = nullptr;
  EXPECT_EQ(VXE_Video_Channel_FindFreeIndex(apTable, VXE_VIDEO_MAX_ENC_CHANNELS), 17u);
  EXPECT_EQ(VXE_Video_Channel_FindFreeIndex(apTable, 10), 10u);
  EXPECT_EQ(VXE_Video_Channel_FindFreeIndex(nullptr, 10), 10u);

  void *pHandle = &aiObjects[5];
  EXPECT_EQ(VXE_Video_Channel_FindHandle(apTable, 30, &pHandle), 5);
  EXPECT_EQ(VXE_Video_Channel_FindHandle(apTable, 5, &pHandle), 5);  // not among the first 5
  EXPECT_EQ(VXE_Video_Channel_FindHandle(apTable, 0, &pHandle), 0);
  EXPECT_EQ(VXE_Video_Channel_FindHandle(apTable, -3, &pHandle), -3);
  void *pNull = nullptr;
  EXPECT_EQ(VXE_Video_Channel_FindHandle(apTable, 30, &pNull), 17);
  EXPECT_EQ(VXE_Video_Channel_FindHandle(apTable, 30, nullptr), 30);

  STRU_ENCODER_CHANNEL_HANDLE astHandles[5] = {};
  const uint32_t auiTypes[5] = {0, 2, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    astHandles[i].eChannelType = auiTypes[i];
    g_stVideoEngineCtx.apstEncChannel[i * 6] = &astHandles[i];
  }
  EXPECT_EQ(VXE_Video_Encode_GetChannelCount(2), 3u);
  EXPECT_EQ(VXE_Video_Encode_GetChannelCount(0), 2u);
  EXPECT_EQ(VXE_Video_Encode_GetChannelCount(1), 2u);
  for (STRU_ENCODER_CHANNEL_HANDLE *&pstSlot : g_stVideoEngineCtx.apstEncChannel)
    pstSlot = nullptr;
  EXPECT_EQ(VXE_Video_Encode_GetChannelCount(2), 0u);
}

class RealPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char acTemplate[] = "/tmp/lumora_realpath_XXXXXX";
    ASSERT_NE(mkdtemp(acTemplate), nullptr);
    char *pcResolved = realpath(acTemplate, nullptr);
    ASSERT_NE(pcResolved, nullptr);
    m_dir = pcResolved;
    free(pcResolved);
  }
  void TearDown() override {
    for (auto it = m_cleanup.rbegin(); it != m_cleanup.rend(); ++it)
      remove(it->c_str());
    rmdir(m_dir.c_str());
  }
  std::string Make(const std::string &relative, bool bDirectory) {
    const std::string path = m_dir + "/" + relative;
    if (bDirectory) {
      EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    } else {
      std::ofstream(path) << "x";
    }
    m_cleanup.push_back(path);
    return path;
  }
  std::string m_dir;
  std::vector<std::string> m_cleanup;
};

TEST_F(RealPathTest, ResolvesAndFits) {
  const std::string sub = Make("sub", true);
  const std::string link = m_dir + "/link";
  ASSERT_EQ(symlink(sub.c_str(), link.c_str()), 0);
  m_cleanup.push_back(link);

  char acOut[2048];
  EXPECT_EQ(VXE_RealPath(acOut, sizeof acOut, (sub + "/../sub/./").c_str()), 0);
  EXPECT_EQ(std::string(acOut), sub);
  EXPECT_EQ(VXE_RealPath(acOut, sizeof acOut, link.c_str()), 0);
  EXPECT_EQ(std::string(acOut), sub);

  // Exactly the resolved path and its terminator fits; one byte less does not (and the output
  // stays untouched).
  const uint32_t uiNeed = static_cast<uint32_t>(sub.size() + 1);
  EXPECT_EQ(VXE_RealPath(acOut, uiNeed, sub.c_str()), 0);
  std::memset(acOut, '#', sizeof acOut);
  EXPECT_EQ(VXE_RealPath(acOut, uiNeed - 1, sub.c_str()), -1);
  EXPECT_EQ(acOut[0], '#');

  EXPECT_EQ(VXE_RealPath(acOut, sizeof acOut, (m_dir + "/missing").c_str()), -1);
  EXPECT_EQ(VXE_RealPath(acOut, sizeof acOut, ""), -1);
  EXPECT_EQ(VXE_RealPath(nullptr, sizeof acOut, sub.c_str()), -1);
  EXPECT_EQ(VXE_RealPath(acOut, sizeof acOut, nullptr), -1);
}

// A resolution longer than 1024 characters is refused whatever the output's size: no fixed
// buffer is overrun on the way.
TEST_F(RealPathTest, LongResolutionIsRefused) {
  std::string relative;
  std::string path;
  for (int i = 0; i < 6; ++i) {
    relative += (i == 0 ? "" : "/") + std::string(200, static_cast<char>('a' + i));
    path = Make(relative, true);
  }
  ASSERT_GT(path.size(), 1024u);
  char acOut[4096];
  EXPECT_EQ(VXE_RealPath(acOut, sizeof acOut, path.c_str()), -1);
}

// The engine's trace directories from the caller are resolved and must be directories.
TEST_F(RealPathTest, EngineTraceDirectoriesAreResolvedAndChecked) {
  Trace::CreateTrace();
  const std::string logs = Make("logs", true);
  const std::string file = Make("plain.txt", false);
  EXPECT_EQ(VideoEngine::SetLogFilePath((logs + "/../logs").c_str()), 0);
  EXPECT_EQ(std::string(Trace::GetLogFilePath()), logs);
  EXPECT_EQ(VideoEngine::SetLogFilePath((m_dir + "/missing").c_str()), -1);
  EXPECT_EQ(VideoEngine::SetLogFilePath(file.c_str()), -1);
  EXPECT_EQ(VideoEngine::SetLogFilePath("../../../../../../../../nowhere/x"), -1);
  EXPECT_EQ(std::string(Trace::GetLogFilePath()), logs);  // refusals changed nothing

  const std::string hooks = Make("hooks", true);
  EXPECT_EQ(VideoEngine::SetHookParams(3, (hooks + "/.").c_str()), 0);
  EXPECT_EQ(std::string(Trace::GetHookFilePath()), hooks);
  EXPECT_EQ(Trace::GetHookParams(), 3);
  EXPECT_EQ(VideoEngine::SetHookParams(5, file.c_str()), -1);
  EXPECT_EQ(Trace::GetHookParams(), 3);
  EXPECT_EQ(VideoEngine::SetHookParams(1, nullptr), 0);  // null keeps the directory
  EXPECT_EQ(std::string(Trace::GetHookFilePath()), hooks);
  EXPECT_EQ(Trace::GetHookParams(), 1);
  EXPECT_EQ(VideoEngine::SetHookParams(0, ""), 0);
  EXPECT_EQ(VideoEngine::SetLogFilePath(""), -1);
  Trace::SetLogFilePath("");
  Trace::ReturnTrace();
}

}  // namespace
}  // namespace vxe_engine
