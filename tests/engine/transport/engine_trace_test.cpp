// The engine trace: which lines the level filter passes and how they are delivered, the line
// prefixes, lines from several threads, the burst rule and the trace's life cycle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/engine_test_clock.h"
#include "engine/transport/wrappers/trace.h"
#include "engine/transport/wrappers/trace_impl.h"

using namespace vxe_engine;

namespace {

struct Delivered {
  int iKind;
  TraceLevel eLevel;
  std::string text;
  int iLength;
  int iFlag;
};

// Records every delivery; can hold the writer inside its first queued delivery of a gate line.
class RecordingCallback : public TraceCallback {
 public:
  void Print(int iKind, TraceLevel eLevel, char *pszText, int iLength, int iFlag) override {
    // What a file receiver does: a line feed and a terminator in the spare bytes.
    pszText[iLength] = '\n';
    pszText[iLength + 1] = '\0';
    std::string text(pszText, static_cast<size_t>(iLength));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lines.push_back({iKind, eLevel, text, iLength, iFlag});
    if (iFlag == 1 && text.find("GATE") != std::string::npos) {
      m_bInGate = true;
      m_cond.notify_all();
      m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_bOpen; });
    }
  }
  std::vector<Delivered> With(const std::string &marker) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Delivered> out;
    for (const Delivered &d : m_lines) {
      if (d.text.find(marker) != std::string::npos) out.push_back(d);
    }
    return out;
  }
  bool WaitInGate() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_bInGate; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = true;
    m_cond.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Delivered> m_lines;
  bool m_bInGate = false;
  bool m_bOpen = false;
};

class EngineTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    Trace::CreateTrace();
    ASSERT_EQ(Trace::SetTraceCallback(&m_callback), 0);
  }
  void TearDown() override {
    m_callback.OpenGate();
    Trace::Flush();
    EXPECT_EQ(Trace::SetTraceCallback(nullptr), 0);
    Trace::ReturnTrace();
  }
  RecordingCallback m_callback;
};

int Count(const std::vector<Delivered> &lines, int iFlag) {
  int n = 0;
  for (const Delivered &d : lines)
    n += d.iFlag == iFlag ? 1 : 0;
  return n;
}

struct FilterCase {
  const char *pszName;
  uint32_t uiFilter;
  int iKind;
  TraceLevel eLevel;
  int iImmediate;  // deliveries with flag 0
  int iQueued;     // deliveries with flag 1
};

const FilterCase kFilterCases[] = {
    {"Filter0KeyEventPasses", 0, kTraceKindKeyEvent, kTraceInfo, 0, 1},
    {"Filter0KeyEventErrorAlsoAtOnce", 0, kTraceKindKeyEvent, kTraceError, 1, 1},
    {"Filter0ErrorRefused", 0, kTraceKindGeneral, kTraceError, 0, 0},
    {"Filter0ApiRefused", 0, kTraceKindApi, kTraceInfo, 0, 0},
    {"Filter1ApiAtOnceAndQueued", 1, kTraceKindApi, kTraceInfo, 1, 1},
    {"Filter1ModuleRefused", 1, kTraceKindModule, kTraceInfo, 0, 0},
    {"Filter1GeneralErrorRefused", 1, kTraceKindGeneral, kTraceError, 0, 0},
    {"Filter2ErrorOfAnyKind", 2, kTraceKindGeneral, kTraceError, 1, 1},
    {"Filter2Module", 2, kTraceKindModule, kTraceWarning, 0, 1},
    {"Filter2StatsRefused", 2, kTraceKindStats, kTraceInfo, 0, 0},
    {"Filter3Stats", 3, kTraceKindStats, kTraceDebug, 0, 1},
    {"Filter3GeneralRefused", 3, kTraceKindGeneral, kTraceInfo, 0, 0},
    {"Filter4Everything", 4, kTraceKindGeneral, kTraceDebug, 0, 1},
};

class EngineTraceFilter : public EngineTrace, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(EngineTraceFilter, DeliversAsTheFilterAllows) {
  const FilterCase &c = GetParam();
  ASSERT_EQ(Trace::SetLevelFilter(c.uiFilter), 0);
  Trace::Add(__FILE__, __LINE__, __func__, c.iKind, c.eLevel, 7, "marker-%s", c.pszName);
  Trace::Flush();
  const auto lines = m_callback.With(std::string("marker-") + c.pszName);
  EXPECT_EQ(Count(lines, 0), c.iImmediate);
  EXPECT_EQ(Count(lines, 1), c.iQueued);
  Trace::SetLevelFilter(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineTraceFilter, ::testing::ValuesIn(kFilterCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

TEST_F(EngineTrace, PrefixesFollowKindAndLevel) {
  Trace::SetLevelFilter(4);
  const std::string kTime = R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";
  const std::string kThread = R"( t:0x[0-9a-f]{4,})";
  struct PrefixCase {
    int iKind;
    TraceLevel eLevel;
    std::string pattern;
  };
  const PrefixCase cases[] = {
      {kTraceKindGeneral, kTraceWarning,
       "W:" + kTime + kThread + R"( <engine_trace_test\.cpp:\d+::TestBody>p-general)"},
      {kTraceKindApi, kTraceDebug,
       kTime + kThread + R"( <engine_trace_test\.cpp:\d+>Call Function:TestBody p-apidebug)"},
      {kTraceKindApi, kTraceInfo, "I:" + kTime + kThread + R"( TestBody:p-api)"},
      {kTraceKindStats, kTraceInfo, "I:" + kTime + "  p-stats"},
      {kTraceKindStats, kTraceError, "E:" + kTime + kThread + " p-statserr"},
  };
  const char *apszTexts[] = {"p-general", "p-apidebug", "p-api", "p-stats", "p-statserr"};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Trace::Add("/some/dir/engine_trace_test.cpp", 42, "vxe_engine::Foo::TestBody", cases[i].iKind,
               cases[i].eLevel, 0, "%s", apszTexts[i]);
  }
  Trace::Add(nullptr, 1, "f", kTraceKindKeyEvent, kTraceInfo, 0, "p-nofile");
  Trace::Add("a.cpp", 1, "f", kTraceKindKeyEvent, kTraceInfo, 0, nullptr);
  Trace::Flush();
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(apszTexts[i]);
    const auto lines = m_callback.With(apszTexts[i]);
    ASSERT_FALSE(lines.empty());
    for (const Delivered &d : lines) {
      if (d.text.find(std::string(apszTexts[i])) + std::strlen(apszTexts[i]) != d.text.size()) {
        continue;  // a longer marker that shares the prefix
      }
      EXPECT_TRUE(std::regex_match(d.text, std::regex(cases[i].pattern))) << d.text;
    }
  }
  const auto nofile = m_callback.With("p-nofile");
  ASSERT_EQ(nofile.size(), 1u);
  EXPECT_EQ(nofile[0].text, "p-nofile");
  Trace::SetLevelFilter(0);
}

TEST_F(EngineTrace, ImmediateAndQueuedCopiesAreIdenticalAndLongLinesAreCut) {
  Trace::Add("x.cpp", 1, "f", kTraceKindKeyEvent, kTraceError, 0, "same-%s", "text");
  const std::string longText(600, 'L');
  Trace::Add(nullptr, 1, "f", kTraceKindKeyEvent, kTraceInfo, 0, "long%s", longText.c_str());
  Trace::Flush();
  const auto same = m_callback.With("same-text");
  ASSERT_EQ(same.size(), 2u);
  EXPECT_EQ(same[0].text, same[1].text);
  EXPECT_EQ(same[0].iLength, same[1].iLength);
  EXPECT_NE(same[0].iFlag, same[1].iFlag);
  const auto cut = m_callback.With("longLLL");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].iLength, kTraceMaxLineLength);
}

TEST_F(EngineTrace, EntryAndParameterHelpersAreNeverFiltered) {
  Trace::SetLevelFilter(0);
  Trace::FuncIn("VXE_V_Example::Open");
  Trace::ParamInput(1, "width=%d", 640);
  Trace::ChrParamOutput(0, "chr=%d", 5);
  Trace::ParamConfig(1, nullptr);
  Trace::Flush();
  const auto in = m_callback.With("Fxn IN: Open");
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].text.substr(0, 88), std::string(86, '-') + "\r\n");
  const auto param = m_callback.With("width=640");
  ASSERT_EQ(param.size(), 2u) << "kind 1: at once and queued";
  EXPECT_EQ(param[0].text, "In:             width=640");
  const auto chr = m_callback.With("chr=5");
  ASSERT_EQ(chr.size(), 1u) << "kind 3: queued only";
  EXPECT_EQ(chr[0].text, std::string("                ") + "chr=5");
  EXPECT_EQ(m_callback.With("Conf:").size(), 2u);
}

TEST_F(EngineTrace, LinesFromSeveralThreadsArriveCompleteAndInOrder) {
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceInfo, 0, "mt t%d n%03d", t, i);
      }
    });
  }
  for (auto &th : threads)
    th.join();
  Trace::Flush();
  const auto lines = m_callback.With("mt t");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  int aiNext[kThreads] = {};
  for (const Delivered &d : lines) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(d.text.c_str(), "mt t%d n%d", &t, &n), 2);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(n, aiNext[t]) << "thread " << t;
    aiNext[t] = n + 1;
  }
}

// While the writer is held inside a delivery, a burst of 1200 lines fills the other queue: the
// receiver gets 999 of them and the warning, and the rest of the burst is lost.
TEST_F(EngineTrace, BurstBeyondTheQueueEndsWithTheMissingWarning) {
  Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceInfo, 0, "GATE");
  ASSERT_TRUE(m_callback.WaitInGate());
  for (int i = 0; i < 1200; ++i) {
    Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceInfo, 0, "burst %04d", i);
  }
  m_callback.OpenGate();
  Trace::Flush();
  const auto burst = m_callback.With("burst ");
  ASSERT_EQ(burst.size(), 999u);
  EXPECT_EQ(burst.back().text, "burst 0998");
  const auto missing = m_callback.With("WARNING MISSING TRACE MESSAGES");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].iKind, 0);
  EXPECT_EQ(missing[0].eLevel, kTraceError);
  EXPECT_EQ(missing[0].iLength, 31);
  // The next burst starts afresh in the drained queue.
  Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceInfo, 0, "after-burst");
  Trace::Flush();
  EXPECT_EQ(m_callback.With("after-burst").size(), 1u);
}

// A receiver that traces an error while it handles an error line gets its own line from the
// queue instead of recursing into itself.
class TracingCallback : public RecordingCallback {
 public:
  void Print(int iKind, TraceLevel eLevel, char *pszText, int iLength, int iFlag) override {
    RecordingCallback::Print(iKind, eLevel, pszText, iLength, iFlag);
    if (iFlag == 0) Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceError, 0, "inner");
  }
};

TEST(EngineTraceReentry, ReceiverThatTracesDoesNotRecurse) {
  TracingCallback callback;
  Trace::CreateTrace();
  ASSERT_EQ(Trace::SetTraceCallback(&callback), 0);
  Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceError, 0, "outer");
  Trace::Flush();
  EXPECT_EQ(callback.With("outer").size(), 2u);
  const auto inner = callback.With("inner");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].iFlag, 1);
  ASSERT_EQ(Trace::SetTraceCallback(nullptr), 0);
  Trace::ReturnTrace();
}

TEST(EngineTraceLifecycle, NothingWithoutTraceObjectOrCallback) {
  RecordingCallback callback;
  EXPECT_EQ(Trace::SetTraceCallback(&callback), -1) << "no trace object";
  Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceError, 0, "before-create");
  Trace::CreateTrace();
  Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceError, 0, "no-callback");
  ASSERT_EQ(Trace::SetTraceCallback(&callback), 0);
  Trace::CreateTrace();  // a second reference
  Trace::ReturnTrace();
  Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceInfo, 0, "still-alive");
  Trace::Flush();
  Trace::SetLevelFilter(3);
  Trace::ReturnTrace();  // the last reference: destroyed, filter reset
  uint32_t uiFilter = 9;
  Trace::LevelFilter(uiFilter);
  EXPECT_EQ(uiFilter, 0u);
  Trace::Add(nullptr, 0, "f", kTraceKindKeyEvent, kTraceError, 0, "after-return");
  EXPECT_TRUE(callback.With("before-create").empty());
  EXPECT_TRUE(callback.With("no-callback").empty());
  EXPECT_EQ(callback.With("still-alive").size(), 1u);
  EXPECT_TRUE(callback.With("after-return").empty());
}

TEST(EngineTraceSettings, DirectoriesAreBoundedAndNullKeepsThem) {
  EXPECT_EQ(Trace::SetLogFilePath("/tmp/logs"), 0);
  EXPECT_EQ(Trace::SetLogFilePath(nullptr), 0);
  EXPECT_STREQ(Trace::GetLogFilePath(), "/tmp/logs");
  const std::string longDir(400, 'd');
  EXPECT_EQ(Trace::SetHookParams(3, longDir.c_str()), 0);
  EXPECT_EQ(Trace::GetHookParams(), 3);
  EXPECT_EQ(std::strlen(Trace::GetHookFilePath()), 255u);
}

struct FileNameCase {
  const char *pszName;
  bool bUpdate;
  uint32_t uiNumber;
  const char *pszExpected;
};
const FileNameCase kFileNameCases[] = {
    {"a.log", false, 3, "a_3.log"},   {"dir/trace.txt", false, 12, "dir/trace_12.txt"},
    {"noext", false, 1, "noext_1"},   {".hidden", false, 2, ".hidden_2"},
    {"a_3.log", true, 4, "a_4.log"},  {"x_y_9.txt", true, 10, "x_y_10.txt"},
    {"plain.log", true, 5, "_5.log"},
};
class EngineTraceFileName : public ::testing::TestWithParam<FileNameCase> {};
TEST_P(EngineTraceFileName, NumbersTheName) {
  const FileNameCase &c = GetParam();
  char szOut[1024] = {};
  const int iResult = c.bUpdate ? TraceImpl::UpdateFileName(c.pszName, szOut, c.uiNumber)
                                : TraceImpl::CreateFileName(c.pszName, szOut, c.uiNumber);
  EXPECT_EQ(iResult, 1);
  EXPECT_STREQ(szOut, c.pszExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, EngineTraceFileName, ::testing::ValuesIn(kFileNameCases));

TEST(EngineTraceFileNameLimit, OverlongNameIsRefused) {
  const std::string longName(1025, 'n');
  char szOut[1024] = {};
  EXPECT_EQ(TraceImpl::CreateFileName(longName.c_str(), szOut, 1), 0);
}

TEST(EngineTracePlatform, TimePrefixShowsSecondsSinceThePreviousCall) {
  ManualEngineClock clock;
  TraceLinux trace;
  char szOut[kTraceLineBufferBytes] = {};
  ASSERT_EQ(trace.AddTime(szOut, kTraceInfo), 22);
  EXPECT_NE(std::strstr(szOut, "|    0) "), nullptr) << szOut;
  clock.AdvanceMs(5000);
  trace.AddTime(szOut, kTraceInfo);
  EXPECT_NE(std::strstr(szOut, "|    5) "), nullptr) << szOut;
  trace.AddTime(szOut, kTraceDebug);
  EXPECT_NE(std::strstr(szOut, "|    5) "), nullptr) << "level 3 keeps its own previous time";
  clock.AdvanceMs(int64_t{200000} * 1000);
  trace.AddTime(szOut, kTraceInfo);
  EXPECT_NE(std::strstr(szOut, "|99999) "), nullptr) << szOut;
  EXPECT_GE(trace.AddThreadId(szOut), 12);
  const int iBuildLen = trace.AddBuildInfo(szOut);
  EXPECT_EQ(iBuildLen, static_cast<int>(std::strlen(szOut)) + 1);
  EXPECT_EQ(std::strncmp(szOut, "Build info: ", 12), 0);
  trace.AddDateTimeInfo(szOut);
  EXPECT_EQ(std::strncmp(szOut, "Local Date: ", 12), 0);
  EXPECT_EQ(std::strchr(szOut, '\n'), nullptr);
}
