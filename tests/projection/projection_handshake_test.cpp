// The client's receiver handshake and code lookup driven through the exported functions against
// the test receiver (tools/test_receiver, started as a child process on this suite's loopback
// address), so that the HTTP select thread, the timer thread, the main and notify threads and
// the app's calls meet in one process that the sanitizers see whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lumora/lumora.h"
#include "media_recorder.h"
#include "projection/notify_capture.h"
#include "shims/cv_pixel_buffer.h"

namespace {

constexpr char kPassword[] = "pw\"1\\";
constexpr char kCode[] = "ROOM-7";

const char *ReceiverAddress() {
  const char *pcAddr = std::getenv("LUMORA_HANDSHAKE_TEST_ADDR");
  return pcAddr != nullptr ? pcAddr : "127.0.0.5";
}

// The receiver child process: started with a pipe on its output, read until it says where its
// lookup service listens, killed and reaped at the end.
class ReceiverProcess {
 public:
  bool Start() {
    const char *pcRoot = std::getenv("LUMORA_SOURCE_DIR");
    if (pcRoot == nullptr) return false;
    int aiPipe[2];
    if (pipe(aiPipe) != 0) return false;
    m_iPid = fork();
    if (m_iPid == 0) {
      dup2(aiPipe[1], STDOUT_FILENO);
      close(aiPipe[0]);
      close(aiPipe[1]);
      const std::string strDir = std::string(pcRoot) + "/tools/test_receiver";
      if (chdir(strDir.c_str()) != 0) _exit(127);
      execl("/usr/bin/python3", "python3", "-m", "test_receiver", "--address", ReceiverAddress(),
            "--password", kPassword, "--lookup-port", "0", "--code", kCode, "--seconds", "120",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(aiPipe[1]);
    if (m_iPid < 0) {
      close(aiPipe[0]);
      return false;
    }
    m_pstOut = fdopen(aiPipe[0], "r");
    char acLine[512];
    for (int i = 0; i < 10 && m_pstOut != nullptr && fgets(acLine, sizeof(acLine), m_pstOut); ++i) {
      unsigned uiPort = 0;
      if (std::sscanf(acLine, "[lookup] listening on %*[^:]:%u", &uiPort) == 1)
        m_uiLookupPort = uiPort;
      if (std::strstr(acLine, "[receiver] listening") != nullptr) return m_uiLookupPort != 0;
    }
    return false;
  }

  ~ReceiverProcess() {
    if (m_iPid > 0) {
      // An interrupt lets the receiver remove its certificates; a bounded wait, then a kill.
      kill(m_iPid, SIGINT);
      int iStatus = 0;
      bool bReaped = false;
      for (int i = 0; i < 100 && !bReaped; ++i) {
        bReaped = waitpid(m_iPid, &iStatus, WNOHANG) == m_iPid;
        if (!bReaped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!bReaped) {
        kill(m_iPid, SIGKILL);
        waitpid(m_iPid, &iStatus, 0);
      }
    }
    if (m_pstOut != nullptr) fclose(m_pstOut);
  }

  uint32_t LookupPort() const { return m_uiLookupPort; }

 private:
  pid_t m_iPid = -1;
  FILE *m_pstOut = nullptr;
  uint32_t m_uiLookupPort = 0;
};

class HandshakeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pReceiver = new ReceiverProcess();
    s_bStarted = s_pReceiver->Start();
  }
  static void TearDownTestSuite() {
    delete s_pReceiver;
    s_pReceiver = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_bStarted) << "the test receiver did not start";
    LumoraMediaRecorderReset();
    NotifyCapture::Instance().Reset();  // each test keeps the body bytes of the bodies it awaits
    LumoraAppInfo stInfo{};
    std::strcpy(stInfo.appInfo, "handshake");
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  }
  void TearDown() override { EXPECT_EQ(LUMORA_OK, LumoraUninitialize()); }

  static uint32_t Connect() {
    char aacAddr[1][LUMORA_ADDR_LEN] = {};
    std::strcpy(aacAddr[0], ReceiverAddress());
    return LumoraConnect(4999, 1, aacAddr, kPassword);
  }

  static ReceiverProcess *s_pReceiver;
  static bool s_bStarted;
};

ReceiverProcess *HandshakeTest::s_pReceiver = nullptr;
bool HandshakeTest::s_bStarted = false;

TEST_F(HandshakeTest, ConnectsKeepsTheHeartbeatAndDisconnects) {
  for (int iRound = 0; iRound < 2; ++iRound) {
    SCOPED_TRACE(iRound);
    NotifyCapture::Instance().Reset(sizeof(LumoraDeviceInfo));
    ASSERT_EQ(LUMORA_OK, Connect());
    auto items = NotifyCapture::Instance().WaitFor(1, 15000);
    ASSERT_EQ(1u, items.size());
    ASSERT_EQ(LUMORA_NOTIFY_CONNECTED, items[0].uiId);
    LumoraDeviceInfo stInfo{};
    std::memcpy(&stInfo, items[0].body.data(), sizeof(stInfo));
    EXPECT_STREQ(ReceiverAddress(), stInfo.deviceAddress);
    // Two heartbeat ticks on the timer thread while the receive thread answers them.
    EXPECT_EQ(1u, NotifyCapture::Instance().Settle(4500).size());
    ASSERT_EQ(LUMORA_OK, LumoraDisconnect());
    items = NotifyCapture::Instance().WaitFor(2, 10000);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(LUMORA_NOTIFY_DISCONNECTED, items[1].uiId);
  }
}

TEST_F(HandshakeTest, LookupResolvesTheCode) {
  const std::string strAddr = ReceiverAddress();
  NotifyCapture::Instance().Reset(sizeof(LumoraDiscoverResult));
  ASSERT_EQ(LUMORA_OK, LumoraDiscover(kCode, strAddr.c_str(), s_pReceiver->LookupPort()));
  const auto items = NotifyCapture::Instance().WaitFor(1, 15000);
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(LUMORA_NOTIFY_CODE_RESOLVED, items[0].uiId);
  LumoraDiscoverResult stResult{};
  std::memcpy(&stResult, items[0].body.data(), sizeof(stResult));
  EXPECT_STREQ(strAddr.c_str(), stResult.address[0]);
  EXPECT_STREQ(kPassword, stResult.password);
}

// The entries of the media stand-in's journal from line uiFrom on, one name per line.
std::vector<std::string> JournalEntries(size_t uiFrom) {
  std::string strText(LumoraMediaRecorderJournal(nullptr, 0) + 1, '\0');
  strText.resize(LumoraMediaRecorderJournal(strText.data(), static_cast<uint32_t>(strText.size())));
  std::vector<std::string> entries;
  size_t uiPos = 0;
  while (uiPos < strText.size()) {
    size_t uiEnd = strText.find('\n', uiPos);
    if (uiEnd == std::string::npos) uiEnd = strText.size();
    const std::string strLine = strText.substr(uiPos, uiEnd - uiPos);
    if (!strLine.empty()) entries.push_back(strLine.substr(0, strLine.find(' ')));
    uiPos = uiEnd + 1;
  }
  entries.erase(entries.begin(),
                entries.begin() + static_cast<std::ptrdiff_t>(std::min(uiFrom, entries.size())));
  return entries;
}

size_t IndexOf(const std::vector<std::string> &calls, const std::string &strName) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == strName) return i;
  }
  return calls.size();
}

// The share road: the token, the capability exchange, the start of sharing and its stop, twice
// on one connection, while the heartbeat and the real-time reports run on the timer thread.
TEST_F(HandshakeTest, SharesStopsAndSharesAgain) {
  ASSERT_EQ(LUMORA_OK, Connect());
  auto items = NotifyCapture::Instance().WaitFor(1, 15000);
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(LUMORA_NOTIFY_CONNECTED, items[0].uiId);
  size_t uiSeen = 1;
  size_t uiJournalFrom = 0;
  for (int iRound = 0; iRound < 2; ++iRound) {
    SCOPED_TRACE(iRound);
    const uint32_t uiSessionsBefore = LumoraMediaRecorderCount("MEDIA_CreateSession");
    ASSERT_EQ(LUMORA_OK, LumoraPlay());
    items = NotifyCapture::Instance().WaitFor(uiSeen + 1, 10000);
    ASSERT_EQ(uiSeen + 1, items.size());
    EXPECT_EQ(LUMORA_NOTIFY_SHARE_STARTED, items[uiSeen].uiId);
    ++uiSeen;
    const auto calls = JournalEntries(uiJournalFrom);
    // The local capabilities are registered before the record is sent; the encoder's channel
    // opens on the reply and then starts.
    const size_t uiCaps = IndexOf(calls, "MEDIA_SetSecondVideoCaps");
    const size_t uiOpen = IndexOf(calls, "MEDIA_OpenChannel");
    const size_t uiStart = IndexOf(calls, "MEDIA_StartChannel");
    EXPECT_LT(uiCaps, uiOpen);
    EXPECT_LT(uiOpen, uiStart);
    EXPECT_LT(uiStart, calls.size());
    // One session per connection: the second share keeps it.
    EXPECT_EQ(iRound == 0 ? 1u : 0u,
              LumoraMediaRecorderCount("MEDIA_CreateSession") - uiSessionsBefore);
    EXPECT_EQ(1u, LumoraMediaRecorderLiveSessions());
    // Play while sharing sends nothing and reports the token refusal 2002.
    ASSERT_EQ(LUMORA_OK, LumoraPlay());
    items = NotifyCapture::Instance().WaitFor(uiSeen + 1, 5000);
    ASSERT_EQ(uiSeen + 1, items.size());
    EXPECT_EQ(LUMORA_NOTIFY_ERROR, items[uiSeen].uiId);
    ++uiSeen;
    const uint32_t uiStops = LumoraMediaRecorderCount("MEDIA_StopChannel");
    ASSERT_EQ(LUMORA_OK, LumoraStop());
    items = NotifyCapture::Instance().WaitFor(uiSeen + 1, 5000);
    ASSERT_EQ(uiSeen + 1, items.size());
    EXPECT_EQ(LUMORA_NOTIFY_SHARE_STOPPED, items[uiSeen].uiId);
    ++uiSeen;
    // The stop stops the channel.
    EXPECT_EQ(uiStops + 1, LumoraMediaRecorderCount("MEDIA_StopChannel"));
    uiJournalFrom = JournalEntries(0).size();
  }
  // Stop while not sharing is refused (the request's error notification).
  ASSERT_EQ(LUMORA_OK, LumoraStop());
  items = NotifyCapture::Instance().WaitFor(uiSeen + 1, 5000);
  ASSERT_EQ(uiSeen + 1, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_ERROR, items[uiSeen].uiId);
  ++uiSeen;
  ASSERT_EQ(LUMORA_OK, LumoraDisconnect());
  items = NotifyCapture::Instance().WaitFor(uiSeen + 1, 10000);
  ASSERT_EQ(uiSeen + 1, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_DISCONNECTED, items[uiSeen].uiId);
}

// A share the media side cannot open reaches the app as a stopped share instead of leaving it
// waiting for "sharing started"; the connection stays usable.
// Frames the app hands in while sharing, with a reference of the test's own: every other owner
// (the latest-frame slot, the stand-in's pull) has let go once the share stops or the connection
// closes, and a frame handed in after the stop is released at once (run under the address
// sanitizer, a lost release shows as a leak and a double one as a use after free).
TEST_F(HandshakeTest, StopAndDisconnectReleaseEveryFrameHandedIn) {
  std::vector<CVPixelBufferRef> kept;
  const auto HandIn = [&kept](uint32_t uiCount) {
    for (uint32_t i = 0; i < uiCount; ++i) {
      CVPixelBufferRef pFrame = nullptr;
      ASSERT_EQ(
          kCVReturnSuccess,
          CVPixelBufferCreate(128, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pFrame));
      kept.push_back(CVPixelBufferRetain(pFrame));
      EXPECT_EQ(LUMORA_OK, LumoraSendVideoData(pFrame, 128 * 96 * 3 / 2, 128, 96));
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 40 : 2));
    }
  };
  const auto HeldByOthers = [&kept]() {
    return std::count_if(kept.begin(), kept.end(),
                         [](CVPixelBufferRef p) { return CVPixelBufferGetRetainCount(p) > 1; });
  };
  LumoraMediaRecorderSetPullRate(30);
  ASSERT_EQ(LUMORA_OK, Connect());
  auto items = NotifyCapture::Instance().WaitFor(1, 15000);
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(LUMORA_NOTIFY_CONNECTED, items[0].uiId);
  for (int iRound = 0; iRound < 2; ++iRound) {
    SCOPED_TRACE(iRound);
    const size_t uiSeen = items.size();
    ASSERT_EQ(LUMORA_OK, LumoraPlay());
    items = NotifyCapture::Instance().WaitFor(uiSeen + 1, 10000);
    ASSERT_EQ(uiSeen + 1, items.size());
    ASSERT_EQ(LUMORA_NOTIFY_SHARE_STARTED, items[uiSeen].uiId);
    const uint32_t uiPulled = LumoraMediaRecorderFramesPulled();
    HandIn(30);  // pulled ones, replaced ones and the last one still in the slot
    EXPECT_LT(uiPulled, LumoraMediaRecorderFramesPulled());
    if (iRound == 1) break;  // the second share ends with the connection
    ASSERT_EQ(LUMORA_OK, LumoraStop());
    items = NotifyCapture::Instance().WaitFor(uiSeen + 2, 5000);
    ASSERT_EQ(uiSeen + 2, items.size());
    EXPECT_EQ(LUMORA_NOTIFY_SHARE_STOPPED, items[uiSeen + 1].uiId);
    EXPECT_EQ(0, HeldByOthers());
    HandIn(3);  // not sharing: released by the interface
    EXPECT_EQ(0, HeldByOthers());
  }
  const size_t uiSeen = items.size();
  ASSERT_EQ(LUMORA_OK, LumoraDisconnect());
  items = NotifyCapture::Instance().WaitFor(uiSeen + 1, 10000);
  ASSERT_EQ(uiSeen + 1, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_DISCONNECTED, items[uiSeen].uiId);
  EXPECT_EQ(0, HeldByOthers());
  for (CVPixelBufferRef p : kept)
    CVBufferRelease(p);
}

// The app's pumps keep handing in frames and sound while the share stops, starts again and the
// connection closes: nothing crashes or races (the sanitizer runs), and every frame is released.
TEST_F(HandshakeTest, PumpsRunningThroughStopAndDisconnect) {
  const LumoraSharePolicy stPolicy{1, 1, 1};  // sound shared
  ASSERT_EQ(LUMORA_OK, LumoraSetPolicy(&stPolicy));
  LumoraMediaRecorderSetPullRate(60);
  ASSERT_EQ(LUMORA_OK, Connect());
  auto items = NotifyCapture::Instance().WaitFor(1, 15000);
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(LUMORA_NOTIFY_CONNECTED, items[0].uiId);
  ASSERT_EQ(LUMORA_OK, LumoraPlay());
  items = NotifyCapture::Instance().WaitFor(2, 10000);
  ASSERT_EQ(2u, items.size());
  ASSERT_EQ(LUMORA_NOTIFY_SHARE_STARTED, items[1].uiId);
  std::atomic<bool> bPump{true};
  std::vector<CVPixelBufferRef> kept;  // the pump's own until it is joined
  std::thread pump([&bPump, &kept] {
    const std::vector<char> vecChunk(1776, 'a');
    for (int i = 0; i < 5000 && bPump.load(); ++i) {
      CVPixelBufferRef pFrame = nullptr;
      if (CVPixelBufferCreate(128, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pFrame) !=
          kCVReturnSuccess)
        break;
      kept.push_back(CVPixelBufferRetain(pFrame));
      (void)LumoraSendVideoData(pFrame, 128 * 96 * 3 / 2, 128, 96);
      (void)LumoraSendAudioData(vecChunk.data(), static_cast<uint32_t>(vecChunk.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(LUMORA_OK, LumoraStop());
  items = NotifyCapture::Instance().WaitFor(3, 5000);
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_SHARE_STOPPED, items[2].uiId);
  EXPECT_EQ(LUMORA_OK, LumoraPlay());
  items = NotifyCapture::Instance().WaitFor(4, 10000);
  ASSERT_EQ(4u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_SHARE_STARTED, items[3].uiId);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(LUMORA_OK, LumoraDisconnect());
  items = NotifyCapture::Instance().WaitFor(5, 10000);
  ASSERT_EQ(5u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_DISCONNECTED, items[4].uiId);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bPump.store(false);
  pump.join();
  EXPECT_LT(100u, kept.size());
  EXPECT_EQ(0, std::count_if(kept.begin(), kept.end(), [](CVPixelBufferRef p) {
              return CVPixelBufferGetRetainCount(p) > 1;
            }));
  for (CVPixelBufferRef p : kept)
    CVBufferRelease(p);
}

TEST_F(HandshakeTest, ShareThatCannotOpenTheEncoderIsReported) {
  ASSERT_EQ(LUMORA_OK, Connect());
  auto items = NotifyCapture::Instance().WaitFor(1, 15000);
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(LUMORA_NOTIFY_CONNECTED, items[0].uiId);
  LumoraMediaRecorderSetEntryResult("MEDIA_OpenChannel", 5);
  ASSERT_EQ(LUMORA_OK, LumoraPlay());
  items = NotifyCapture::Instance().WaitFor(2, 10000);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_SHARE_STATUS, items[1].uiId);
  EXPECT_EQ(static_cast<uint32_t>(LUMORA_SERV_SHARE_STOPPED), items[1].uiParam1);
  LumoraMediaRecorderSetEntryResult("MEDIA_OpenChannel", 0);
  ASSERT_EQ(LUMORA_OK, LumoraPlay());
  items = NotifyCapture::Instance().WaitFor(3, 10000);
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_SHARE_STARTED, items[2].uiId);
}

// Shut-down while the handshake or the control connect runs on the client's threads: no hang,
// no crash, and the next start connects again.
TEST_F(HandshakeTest, ShutDownDuringTheHandshake) {
  for (int iDelayMs : {0, 20, 60, 150, 400}) {
    SCOPED_TRACE(iDelayMs);
    ASSERT_EQ(LUMORA_OK, Connect());
    std::this_thread::sleep_for(std::chrono::milliseconds(iDelayMs));
    ASSERT_EQ(LUMORA_OK, LumoraUninitialize());
    NotifyCapture::Instance().Reset();
    LumoraAppInfo stInfo{};
    std::strcpy(stInfo.appInfo, "handshake");
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  }
  ASSERT_EQ(LUMORA_OK, Connect());
  const auto items = NotifyCapture::Instance().WaitFor(1, 15000);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_CONNECTED, items[0].uiId);
  // And shut-down of a standing connection (the fixture's tear-down).
}

}  // namespace
