// The log library: line layout, levels, rotation with gzip archives, the object interface,
// concurrent writers, and the callback path (WriteLog, FunctionTrace).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/common_api.h"

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Inflates a gzip file with zlib; false when it is not a complete, valid gzip stream.
bool Gunzip(const std::string &path, std::string *pOut) {
  const std::string raw = ReadFile(path);
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
  stream.avail_in = static_cast<uInt>(raw.size());
  std::string out;
  char buf[16384];
  int iRet = Z_OK;
  while (iRet == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef *>(buf);
    stream.avail_out = sizeof(buf);
    iRet = inflate(&stream, Z_NO_FLUSH);
    out.append(buf, sizeof(buf) - stream.avail_out);
  }
  inflateEnd(&stream);
  *pOut = out;
  return iRet == Z_STREAM_END && stream.avail_in == 0;
}

std::vector<std::string> ListDir(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t uiPos = 0;
  while (uiPos < text.size()) {
    const size_t uiEnd = text.find("\r\n", uiPos);
    if (uiEnd == std::string::npos) {
      lines.push_back(text.substr(uiPos));  // an unterminated rest: the tests treat it as bad
      break;
    }
    lines.push_back(text.substr(uiPos, uiEnd - uiPos));
    uiPos = uiEnd + 2;
  }
  return lines;
}

// Digits and separators as a pattern: 'D' is a digit, anything else itself.
bool Shaped(const std::string &text, const std::string &shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (shape[i] == 'D' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                        : text[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

bool AllDigits(const std::string &text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// One log line taken apart:
// [YYYY-MM-DD hh:mm:ss.mmm +hh:mm][LEVEL]([tag])[file:line][function][pid:tid] message
struct Line {
  std::string time, zone, level, tag, file, line, function, pid, tid, message;
  bool bTag = false;
};

bool ParseLine(const std::string &text, Line *pOut) {
  std::vector<std::string> groups;
  size_t uiPos = 0;
  while (uiPos < text.size() && text[uiPos] == '[') {
    const size_t uiEnd = text.find(']', uiPos);
    if (uiEnd == std::string::npos) return false;
    groups.push_back(text.substr(uiPos + 1, uiEnd - uiPos - 1));
    uiPos = uiEnd + 1;
    if (uiPos < text.size() && text[uiPos] == ' ') break;  // the prefix ends with "] "
  }
  if (uiPos >= text.size() || text[uiPos] != ' ') return false;
  if (groups.size() != 5 && groups.size() != 6) return false;
  Line l;
  l.bTag = groups.size() == 6;
  const size_t k = l.bTag ? 1 : 0;
  const std::string &stamp = groups[0];
  if (!Shaped(stamp.substr(0, 23), "DDDD-DD-DD DD:DD:DD.DDD") || stamp.size() != 30) return false;
  if (stamp[23] != ' ' || (stamp[24] != '+' && stamp[24] != '-') ||
      !Shaped(stamp.substr(25), "DD:DD")) {
    return false;
  }
  l.time = stamp.substr(0, 23);
  l.zone = stamp.substr(24);
  l.level = groups[1];
  if (l.level != "ERROR" && l.level != "WARN" && l.level != "INFO" && l.level != "DEBUG") {
    return false;
  }
  if (l.bTag) l.tag = groups[2];
  const std::string &where = groups[2 + k];
  const size_t uiColon = where.rfind(':');
  if (uiColon == std::string::npos) return false;
  l.file = where.substr(0, uiColon);
  l.line = where.substr(uiColon + 1);
  l.function = groups[3 + k];
  const std::string &ids = groups[4 + k];
  const size_t uiIdColon = ids.find(':');
  if (uiIdColon == std::string::npos) return false;
  l.pid = ids.substr(0, uiIdColon);
  l.tid = ids.substr(uiIdColon + 1);
  if (!AllDigits(l.pid) || !AllDigits(l.tid) || !AllDigits(l.line)) return false;
  l.message = text.substr(uiPos + 1);
  *pOut = l;
  return true;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char acTemplate[] = "/tmp/lumora_log_test_XXXXXX";
    ASSERT_NE(mkdtemp(acTemplate), nullptr);
    m_dir = acTemplate;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  uint32_t Start(const std::string &name, uint32_t uiKB, uint32_t uiFiles, uint32_t uiLevel) {
    m_path = m_dir + "/" + name;
    const tagLOG_START_PARAM stParam = {m_path.c_str(), uiKB, uiFiles, uiLevel};
    return LogOne_StartLog(&stParam);
  }
  std::string m_dir;
  std::string m_path;
};

TEST_F(LogTest, LineLayoutParsesBack) {
  const uint32_t uiLog = Start("layout.log", 1024, 2, E_LOG_DEBUG);
  ASSERT_NE(uiLog, 0u);
  LogOne_Outputf(uiLog, "API", E_LOG_INFO, "LumoraConnect", "/src/projection/api.cpp", 42,
                 "interface called %d %s", 7, "x");
  LogOne_Outputf(uiLog, nullptr, E_LOG_ERROR, "Fn", "plain.cpp", 3, "no tag\n");
  ASSERT_EQ(LogOne_CloseLog(uiLog), LOG_OK);

  const std::string text = ReadFile(m_path);
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  Line m;
  ASSERT_TRUE(ParseLine(lines[0], &m)) << lines[0];
  EXPECT_EQ(m.level, "INFO");
  EXPECT_EQ(m.tag, "API");
  EXPECT_EQ(m.file, "api.cpp");
  EXPECT_EQ(m.line, "42");
  EXPECT_EQ(m.function, "LumoraConnect");
  EXPECT_EQ(std::stol(m.pid), static_cast<long>(getpid()));
  EXPECT_EQ(std::stol(m.tid), static_cast<long>(syscall(SYS_gettid)));
  EXPECT_EQ(m.message, "interface called 7 x");
  // The zone offset is the local one.
  const time_t tNow = time(nullptr);
  struct tm stTm {};
  localtime_r(&tNow, &stTm);
  char acZone[40];
  const long lMin = stTm.tm_gmtoff / 60;
  snprintf(acZone, sizeof(acZone), "%c%02ld:%02ld", lMin < 0 ? '-' : '+', labs(lMin) / 60,
           labs(lMin) % 60);
  EXPECT_EQ(m.zone, acZone);

  ASSERT_TRUE(ParseLine(lines[1], &m)) << lines[1];
  EXPECT_EQ(m.level, "ERROR");
  EXPECT_FALSE(m.bTag);            // no tag bracket at all
  EXPECT_EQ(m.message, "no tag");  // the caller's own line end is not doubled
}

struct LevelCase {
  const char *pszName;
  uint32_t uiLogLevel;
  uint32_t uiLineLevel;
  bool bWritten;
};
const LevelCase kLevelCases[] = {
    {"ErrorLogTakesError", E_LOG_ERROR, E_LOG_ERROR, true},
    {"ErrorLogDropsWarn", E_LOG_ERROR, E_LOG_WARN, false},
    {"InfoLogTakesWarn", E_LOG_INFO, E_LOG_WARN, true},
    {"InfoLogTakesInfo", E_LOG_INFO, E_LOG_INFO, true},
    {"InfoLogDropsDebug", E_LOG_INFO, E_LOG_DEBUG, false},
    {"DebugLogTakesDebug", E_LOG_DEBUG, E_LOG_DEBUG, true},
    {"LevelAboveDebugCountsAsDebug", E_LOG_INFO, 9, false},
    {"LogLevelAboveDebugCountsAsDebug", 7, E_LOG_DEBUG, true},
};
class LogLevels : public LogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevels, FiltersByLevel) {
  const LevelCase &c = GetParam();
  const uint32_t uiLog = Start("levels.log", 1024, 2, c.uiLogLevel);
  ASSERT_NE(uiLog, 0u);
  LogOne_Outputf(uiLog, "T", c.uiLineLevel, "f", "f.cpp", 1, "line");
  ASSERT_EQ(LogOne_CloseLog(uiLog), LOG_OK);
  EXPECT_EQ(SplitLines(ReadFile(m_path)).size(), c.bWritten ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, LogLevels, ::testing::ValuesIn(kLevelCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(LogTest, HandlesAndPaths) {
  // Backslashes are separators; missing directories are created.
  const std::string windowsy = m_dir + "\\sub\\dir\\back.log";
  const tagLOG_START_PARAM stParam = {windowsy.c_str(), 64, 2, E_LOG_INFO};
  const uint32_t uiLog = LogOne_StartLog(&stParam);
  ASSERT_NE(uiLog, 0u);
  // The same path (in either spelling) gives the same log.
  const std::string slashed = m_dir + "/sub/dir/back.log";
  const tagLOG_START_PARAM stAgain = {slashed.c_str(), 64, 2, E_LOG_INFO};
  EXPECT_EQ(LogOne_StartLog(&stAgain), uiLog);
  LogOne_Outputf(uiLog, "T", E_LOG_INFO, "f", "f.cpp", 1, "kept");
  ASSERT_EQ(LogOne_CloseLog(uiLog), LOG_OK);
  EXPECT_EQ(SplitLines(ReadFile(slashed)).size(), 1u);

  // A closed handle writes nothing and cannot be closed again.
  LogOne_Outputf(uiLog, "T", E_LOG_INFO, "f", "f.cpp", 1, "dropped");
  EXPECT_EQ(SplitLines(ReadFile(slashed)).size(), 1u);
  EXPECT_EQ(LogOne_CloseLog(uiLog), LOG_ERR_HANDLE);

  // Refusals.
  EXPECT_EQ(LogOne_StartLog(nullptr), 0u);
  const tagLOG_START_PARAM stNoPath = {nullptr, 64, 2, E_LOG_INFO};
  EXPECT_EQ(LogOne_StartLog(&stNoPath), 0u);
  const std::string tooLong = m_dir + "/" + std::string(LOG_PATH_MAX, 'a');
  const tagLOG_START_PARAM stLong = {tooLong.c_str(), 64, 2, E_LOG_INFO};
  EXPECT_EQ(LogOne_StartLog(&stLong), 0u);
  const std::string inFile = slashed + "/cannot.log";  // a directory that is a file
  const tagLOG_START_PARAM stBad = {inFile.c_str(), 64, 2, E_LOG_INFO};
  EXPECT_EQ(LogOne_StartLog(&stBad), 0u);
  EXPECT_EQ(LogOne_Open(nullptr), nullptr);
  EXPECT_EQ(LogOne_Open(""), nullptr);
}

// Writes numbered lines of about 100 bytes until the log has rotated often enough.
std::vector<std::string> WriteNumbered(uint32_t uiLog, int iCount) {
  std::vector<std::string> messages;
  for (int i = 0; i < iCount; ++i) {
    messages.push_back("line " + std::to_string(i) + " " + std::string(40, 'a' + i % 26));
    LogOne_Outputf(uiLog, "ROT", E_LOG_INFO, "Writer", "rot.cpp", 10, "%s",
                   messages.back().c_str());
  }
  return messages;
}

std::string MessageOf(const std::string &line) {
  Line m;
  return ParseLine(line, &m) ? m.message : "<malformed> " + line;
}

TEST_F(LogTest, RotationArchivesAsGzipAndKeepsTheFileCount) {
  // 1 KB per file, 3 files: the live one and two archives.
  const uint32_t uiLog = Start("projection_client.log", 1, 3, E_LOG_INFO);
  ASSERT_NE(uiLog, 0u);
  const std::vector<std::string> messages = WriteNumbered(uiLog, 120);  // about 12 rotations
  ASSERT_EQ(LogOne_CloseLog(uiLog), LOG_OK);  // waits for the last archive worker

  std::vector<std::string> archives;
  for (const std::string &name : ListDir(m_dir)) {
    if (name == "projection_client.log") continue;
    const std::string kHead = "projection_client_", kTail = ".log.gz";
    const bool bShape = name.size() >= kHead.size() + 17 + kTail.size() &&
                        name.compare(0, kHead.size(), kHead) == 0 &&
                        name.compare(name.size() - kTail.size(), kTail.size(), kTail) == 0 &&
                        AllDigits(name.substr(kHead.size(), 17));
    EXPECT_TRUE(bShape) << "unexpected file " << name;
    archives.push_back(name);
  }
  ASSERT_EQ(archives.size(), 2u);

  // Oldest archive, newer archive, live file: together the newest lines, in order, each whole.
  std::vector<std::string> got;
  for (const std::string &name : archives) {
    std::string text;
    ASSERT_TRUE(Gunzip(m_dir + "/" + name, &text)) << name;
    EXPECT_GE(text.size(), 1024u) << name;         // rotated once it reached 1 KB
    EXPECT_LT(text.size(), 1024u + 200u) << name;  // by the line that reached it
    for (const std::string &line : SplitLines(text))
      got.push_back(MessageOf(line));
  }
  const std::string live = ReadFile(m_path);
  EXPECT_LT(live.size(), 1024u);
  for (const std::string &line : SplitLines(live))
    got.push_back(MessageOf(line));
  ASSERT_FALSE(got.empty());
  ASSERT_LE(got.size(), messages.size());
  const std::vector<std::string> newest(messages.end() - static_cast<long>(got.size()),
                                        messages.end());
  EXPECT_EQ(got, newest);

  if (std::system("command -v gzip >/dev/null 2>&1") == 0) {  // the independent check
    const std::string cmd = "gzip -t '" + m_dir + "/" + archives[0] + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(LogTest, FileCountOfOneKeepsNoArchive) {
  const uint32_t uiLog = Start("single.log", 1, 1, E_LOG_INFO);
  ASSERT_NE(uiLog, 0u);
  (void)WriteNumbered(uiLog, 40);
  ASSERT_EQ(LogOne_CloseLog(uiLog), LOG_OK);
  EXPECT_EQ(ListDir(m_dir), std::vector<std::string>{"single.log"});
}

TEST_F(LogTest, CloseOnlyPausesAndReopenResumes) {
  const std::string path = m_dir + "/orv_video.log";
  LogOne *pLog = LogOne_Open(path.c_str());
  ASSERT_NE(pLog, nullptr);
  EXPECT_EQ(pLog->SetPrintLevel(E_LOG_INFO), LOG_OK);
  EXPECT_EQ(pLog->SetPrintTag("OrvVideo"), LOG_OK);
  pLog->TraceOut("", "Fn", "v.cpp", 1, E_LOG_INFO, "before %d", 1);
  LogOne *pHeld = pLog;
  LogOne_Close(pLog);
  EXPECT_EQ(pLog, pHeld);  // the caller's pointer is left as it was
  pHeld->TraceOut("", "Fn", "v.cpp", 2, E_LOG_INFO, "while paused");
  LogOne *pAgain = LogOne_Open((m_dir + "\\orv_video.log").c_str());
  EXPECT_EQ(pAgain, pHeld);  // found in the registry, not created anew
  pAgain->TraceOut("", "Fn", "v.cpp", 3, E_LOG_INFO, "after");
  pAgain->TraceOut("Mod", "Fn", "v.cpp", 4, E_LOG_INFO, "own tag");
  pAgain->TraceOut("", "Fn", "v.cpp", 5, E_LOG_INFO, L"wide %ls %d", L"\u00fc\u20ac", 5);
  EXPECT_EQ(pAgain->FlushLogToFile(), LOG_OK);

  std::vector<std::string> messages, tags;
  for (const std::string &line : SplitLines(ReadFile(path))) {
    Line m;
    ASSERT_TRUE(ParseLine(line, &m)) << line;
    messages.push_back(m.message);
    tags.push_back(m.tag);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"before 1", "after", "own tag",
                                                "wide \xC3\xBC\xE2\x82\xAC 5"}));
  EXPECT_EQ(tags, (std::vector<std::string>{"OrvVideo", "OrvVideo", "Mod", "OrvVideo"}));
  LogOne_Close(pAgain);
}

TEST_F(LogTest, ObjectSettersRefuseOutOfRangeValues) {
  LogOne *pLog = LogOne_Open((m_dir + "/setters.log").c_str());
  ASSERT_NE(pLog, nullptr);
  EXPECT_EQ(pLog->SetPrintLevel(4), LOG_ERR_PARAM);
  EXPECT_EQ(pLog->SetFileCount(0), LOG_ERR_PARAM);
  EXPECT_EQ(pLog->SetFileCount(LOG_MAX_FILE_COUNT + 1), LOG_ERR_PARAM);
  EXPECT_EQ(pLog->SetFileCount(5), LOG_OK);
  EXPECT_EQ(pLog->SetMaxSizeKB(0), LOG_OK);
  EXPECT_EQ(pLog->SetPrintStrategy(LogOne::LOGONE_STRATEGY_IMMEDIATE), LOG_OK);
  EXPECT_EQ(pLog->SetPrintStrategy(1), LOG_ERR_PARAM);
  LogOne_Close(pLog);
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveWithinALine) {
  const uint32_t uiLog = Start("threads.log", 100 * 1024, 2, E_LOG_INFO);
  ASSERT_NE(uiLog, 0u);
  constexpr int kThreads = 6;
  constexpr int kLines = 400;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t, uiLog] {
      const std::string body(150, static_cast<char>('A' + t));
      for (int i = 0; i < kLines; ++i) {
        LogOne_Outputf(uiLog, "MT", E_LOG_INFO, "Writer", "mt.cpp", t, "t%d n%d %s", t, i,
                       body.c_str());
      }
    });
  }
  for (auto &w : writers)
    w.join();
  ASSERT_EQ(LogOne_CloseLog(uiLog), LOG_OK);

  const std::vector<std::string> lines = SplitLines(ReadFile(m_path));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const std::string &line : lines) {
    int t = -1, n = -1;
    char acBody[200] = {};
    const std::string msg = MessageOf(line);
    ASSERT_EQ(sscanf(msg.c_str(), "t%d n%d %199s", &t, &n, acBody), 3) << line;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(n, next[t]++);
    EXPECT_EQ(std::string(acBody), std::string(150, static_cast<char>('A' + t)));
  }
}

TEST_F(LogTest, OverlongMessageIsCutToOneLine) {
  const uint32_t uiLog = Start("long.log", 1024, 2, E_LOG_INFO);
  ASSERT_NE(uiLog, 0u);
  const std::string huge(3 * LOG_LINE_MAX, 'z');
  LogOne_Outputf(uiLog, "T", E_LOG_INFO, "f", "f.cpp", 1, "%s", huge.c_str());
  ASSERT_EQ(LogOne_CloseLog(uiLog), LOG_OK);
  // A huge function name or tag cuts the prefix; the line still ends properly.
  const tagLOG_START_PARAM stParam = {m_path.c_str(), 1024, 2, E_LOG_INFO};
  const uint32_t uiAgain = LogOne_StartLog(&stParam);
  ASSERT_NE(uiAgain, 0u);
  LogOne_Outputf(uiAgain, huge.c_str(), E_LOG_INFO, huge.c_str(), "f.cpp", 1, "%s", "tail");
  ASSERT_EQ(LogOne_CloseLog(uiAgain), LOG_OK);
  const std::string text = ReadFile(m_path);
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), LOG_LINE_MAX - 2u);
  EXPECT_LE(lines[1].size(), LOG_LINE_MAX - 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// ---- Callback path --------------------------------------------------------------------------

struct Printed {
  unsigned int uiLevel;
  std::string module;
  std::string format;
  std::string text;
};
std::mutex g_printedMutex;
std::vector<Printed> g_printed;

void CapturePrint(unsigned int uiLevel, const char *pcModule, const char *pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  char acText[8192];
  vsnprintf(acText, sizeof(acText), pcFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_printedMutex);
  g_printed.push_back({uiLevel, pcModule, pcFormat, acText});
}

class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override { g_printed.clear(); }
};

TEST_F(WriteLogTest, FormatsPrefixAndHandsTheTextOn) {
  static const _LogBasicInfo kInfo = {"open %s: %d", "OrvVideo", "MMVOpen", 321, 6};
  WriteLog(CapturePrint, &kInfo, "chan", 4);
  ASSERT_EQ(g_printed.size(), 1u);
  EXPECT_EQ(g_printed[0].uiLevel, 6u);
  EXPECT_EQ(g_printed[0].module, "OrvVideo");
  EXPECT_EQ(g_printed[0].format, "%s");
  // [YYYY-MM-DD hh:mm:ss.mmm][T:<thread>][MMVOpen:321]open chan: 4
  const std::string &text = g_printed[0].text;
  ASSERT_GT(text.size(), 26u);
  EXPECT_TRUE(Shaped(text.substr(0, 25), "[DDDD-DD-DD DD:DD:DD.DDD]")) << text;
  const std::string rest = text.substr(25);
  const std::string tail = "][MMVOpen:321]open chan: 4";
  ASSERT_EQ(rest.compare(0, 3, "[T:"), 0) << text;
  const size_t uiEnd = rest.find(']');
  ASSERT_NE(uiEnd, std::string::npos);
  EXPECT_EQ(rest.substr(3, uiEnd - 3), std::to_string(syscall(SYS_gettid)));
  EXPECT_EQ(rest.substr(uiEnd), tail);

  // A text beyond the 4096-byte buffer is cut, terminated, and still handed on.
  static const _LogBasicInfo kLong = {"%s", "", "F", 1, 3};
  const std::string huge(10000, 'q');
  WriteLog(CapturePrint, &kLong, huge.c_str());
  ASSERT_EQ(g_printed.size(), 2u);
  EXPECT_EQ(g_printed[1].text.size(), WRITELOG_BUFFER_SIZE - 1);

  // Nothing to call, or no record: nothing happens.
  WriteLog(nullptr, &kInfo, "x", 1);
  WriteLog(CapturePrint, nullptr);
  EXPECT_EQ(g_printed.size(), 2u);
}

TEST_F(WriteLogTest, FunctionTraceWritesEnterAndLeaveOnTheChosenSink) {
  {
    FunctionTrace trace(nullptr, "", "TracedCallback", "t.cpp", 10, CapturePrint, 1, "");
    EXPECT_EQ(g_printed.size(), 1u);
  }
  ASSERT_EQ(g_printed.size(), 2u);
  EXPECT_EQ(g_printed[0].uiLevel, 7u);
  EXPECT_NE(g_printed[0].text.find("[TracedCallback:10]Enter"), std::string::npos);
  EXPECT_NE(g_printed[1].text.find("[TracedCallback:10]Leave"), std::string::npos);

  // Mode 0: the log object's Enter/Leave lines; the pointer is read again for the Leave line.
  char acTemplate[] = "/tmp/lumora_trace_test_XXXXXX";
  ASSERT_NE(mkdtemp(acTemplate), nullptr);
  const std::string path = std::string(acTemplate) + "/trace.log";
  LogOne *pLog = LogOne_Open(path.c_str());
  ASSERT_NE(pLog, nullptr);
  ASSERT_EQ(pLog->SetPrintLevel(E_LOG_DEBUG), LOG_OK);
  LogOne *pSink = nullptr;
  {
    FunctionTrace trace(&pSink, "", "TracedFile", "t.cpp", 20, CapturePrint, 0, "");
    pSink = pLog;  // a log opened during the call gets the Leave line only
  }
  { FunctionTrace trace(&pSink, "", "TracedBoth", "t.cpp", 30, nullptr, 1, ""); }
  std::vector<std::string> messages;
  for (const std::string &line : SplitLines(ReadFile(path)))
    messages.push_back(MessageOf(line));
  EXPECT_EQ(messages, (std::vector<std::string>{"Leave", "Enter", "Leave"}));
  EXPECT_EQ(g_printed.size(), 2u);  // mode 0 never uses the print function
  LogOne_Close(pLog);
  ASSERT_EQ(std::system(("rm -rf '" + std::string(acTemplate) + "'").c_str()), 0);
}

}  // namespace
