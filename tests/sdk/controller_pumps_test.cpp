// The pumps of the controller, fed from the ring files by the producer process that stands in
// for the broadcast extension (tests/sdk/ring_producer.py, written from the ring layout alone):
// the video pump's newest-record rule, rotation and records that cross the ring's end; the
// audio pump's packets, their counter field and the phone volume while sound is shared.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lumora/lumora_service_controller.h"
#include "sdk/bridge/ring_buffer.h"
#include "sdk/controller_test_util.h"
#include "sdk/pumps/xq_timer.h"
#include "sdk/sdk_test_util.h"
#include "shims/volume_control.h"

using ctltest::FakeCalls;
using ctltest::Feed;
using ctltest::SentFrame;
using lumora::sdk::ringbufferinterface;

namespace {

struct Counters {
  uint64_t ulWrite = 0;
  uint64_t ulRead = 0;
};

// The ring file's counters, read from the file itself.
Counters ReadCounters(const char *pszPath) {
  Counters counters;
  uint64_t aulHeader[6] = {};
  const int fd = open(pszPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return counters;
  if (pread(fd, aulHeader, sizeof(aulHeader), 0) == static_cast<ssize_t>(sizeof(aulHeader))) {
    counters.ulWrite = aulHeader[2];
    counters.ulRead = aulHeader[3];
  }
  close(fd);
  return counters;
}

bool RunProducer(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {sdktest::kPython,
                                   sdktest::SourceDir() + "/tests/sdk/ring_producer.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int iStatus = sdktest::RunProcess(argv, 60000);
  return iStatus != -1 && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}

template <class P>
bool WaitUntil(P pred, int iMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

uint16_t SeqField(const std::vector<uint8_t> &packet) {
  uint16_t usSeq = 0;
  std::memcpy(&usSeq, packet.data() + 2, sizeof(usSeq));
  return usSeq;
}

// The producer's luma sample of frame `seed` at row r, column x.
uint8_t SourceLuma(int iSeed, int iX, int iR) {
  return static_cast<uint8_t>((iSeed + iX + 3 * iR) & 0xFF);
}

class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = LumoraServiceController::shareInstance();
    ASSERT_TRUE(c);
    FakeCalls::Instance().Reset();
    FakeCalls::Instance().Install();
    c->initDataBuffer("group.lumora.pumps");
    ASSERT_NE(VEDIO_MMPS_PATH[0], '\0');
  }
  void TearDown() override {
    c->changeStateToStop();
    // The audio loop ends at its next check (at most one 20 ms wait).
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    SharePolicy off;
    (void)c->setPolicy(&off);
    c->releaseShareMemery();
    FakeCalls::Instance().bKeepPixels = true;
    lumora::sdk::ControllerSetCallsForTest(nullptr);
  }
  void ShareWithSound(bool bSound) {
    Feed(LUMORA_NOTIFY_SHARE_STARTED, 0, 0, nullptr);
    SharePolicy policy;
    policy.isShareAudio = bSound;
    ASSERT_EQ(c->setPolicy(&policy), 0);
  }
  std::shared_ptr<LumoraServiceController> c;
};

TEST_F(PumpTest, VideoTickSendsTheNewestRecordRotatedAndAgainUntilANewerOne) {
  c->processSendVideoBuffer();  // empty ring: nothing
  EXPECT_TRUE(FakeCalls::Instance().Frames().empty());

  // Two records: the newest is 33 x 17 at 90 degrees.
  ASSERT_TRUE(RunProducer({"video", VEDIO_MMPS_PATH, "2"}));
  c->processSendVideoBuffer();
  auto frames = FakeCalls::Instance().Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].uiWidth, 17u);
  EXPECT_EQ(frames[0].uiHeight, 33u);
  EXPECT_EQ(frames[0].uiPixelWidth, 17u);
  // Turned clockwise: row r, column x of the result is row 16 - x, column r of the source.
  for (int iR : {0, 5, 32})
    for (int iX : {0, 9, 16})
      EXPECT_EQ(frames[0].y[static_cast<size_t>(iR * 17 + iX)], SourceLuma(1, iR, 16 - iX))
          << iR << "," << iX;

  // Three more records between two ticks: only the third (64 x 36 at 180 degrees) is sent, and
  // the read counter stands at its start.
  ASSERT_TRUE(RunProducer({"video", VEDIO_MMPS_PATH, "3"}));
  c->processSendVideoBuffer();
  c->processSendVideoBuffer();  // nothing newer: the same frame again
  frames = FakeCalls::Instance().Frames();
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(frames[i].uiWidth, 64u);
    ASSERT_EQ(frames[i].uiHeight, 36u);
    EXPECT_EQ(frames[i].uiSize, frames[1].uiSize);  // the same record sent twice
    for (int iR = 0; iR < 36; ++iR)
      for (int iX = 0; iX < 64; ++iX)
        ASSERT_EQ(frames[i].y[static_cast<size_t>(iR * 64 + iX)], SourceLuma(2, 63 - iX, 35 - iR));
  }
  EXPECT_EQ(frames[1].y, frames[2].y);
  EXPECT_EQ(frames[1].uv, frames[2].uv);
  const Counters counters = ReadCounters(VEDIO_MMPS_PATH);
  const uint64_t ulNewestLength = 24 + 20 + 64 * 36 + 2 * 32 * 18;
  EXPECT_EQ(counters.ulRead, counters.ulWrite - ulNewestLength);
}

// 1080p records of 3 MiB each: the sixth runs past the end of the 16 MiB ring into the extra
// area, and the pump must find it where it really ends.
TEST_F(PumpTest, VideoPumpFollowsFullHdRecordsAcrossTheRingsEnd) {
  FakeCalls::Instance().bKeepPixels = false;
  sdktest::Child producer({sdktest::kPython, sdktest::SourceDir() + "/tests/sdk/ring_producer.py",
                           "video1080", VEDIO_MMPS_PATH, "6"});
  ASSERT_TRUE(producer.Started());
  int iStatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!producer.Poll(&iStatus) && std::chrono::steady_clock::now() < deadline) {
    c->processSendVideoBuffer();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
  c->processSendVideoBuffer();
  const auto frames = FakeCalls::Instance().Frames();
  ASSERT_FALSE(frames.empty());
  int iLast = -1;
  for (const SentFrame &f : frames) {
    const int k = f.y[0];
    SCOPED_TRACE(k);
    ASSERT_GE(k, iLast);
    ASSERT_LE(k, 5);
    iLast = k;
    const bool bTurned = k % 2 == 1;  // angles 0, 90, 180, 270 in turn
    EXPECT_EQ(f.uiWidth, bTurned ? 1080u : 1920u);
    EXPECT_EQ(f.uiHeight, bTurned ? 1920u : 1080u);
    for (uint8_t b : f.y)
      ASSERT_EQ(b, k);
    for (size_t i = 0; i + 1 < f.uv.size(); i += 2) {
      ASSERT_EQ(f.uv[i], static_cast<uint8_t>(k * 7));
      ASSERT_EQ(f.uv[i + 1], static_cast<uint8_t>(k * 13));
    }
  }
  EXPECT_EQ(iLast, 5);
}

TEST_F(PumpTest, AudioLoopSendsNumberedPacketsWhileSoundIsShared) {
  ringbufferinterface::NsAudioDataClear();
  std::memset(audio_RTP_Header, 0, sizeof(audio_RTP_Header));
  audio_RTP_Header[0] = 0x80;  // the app's bytes pass unchanged
  auto *pVolume = lumora::shims::SharedVolumeControl();
  pVolume->SetOutputVolume(0.5f);
  ShareWithSound(true);
  c->processSendAudioBuffer();
  // 44,100 samples: 275 blocks of 160 pass the suppressor, 44,000 samples make 49 packets.
  ASSERT_TRUE(RunProducer({"pcm", AUDIO_MMPS_PATH, "44100", "7"}));
  ASSERT_TRUE(WaitUntil([] { return FakeCalls::Instance().Packets().size() >= 49; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto packets = FakeCalls::Instance().Packets();
  ASSERT_EQ(packets.size(), 49u);
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(packets[i].size(), 1776u);
    EXPECT_EQ(SeqField(packets[i]), i + 1);
    EXPECT_EQ(packets[i][0], 0x80);
  }
  EXPECT_FLOAT_EQ(pVolume->OutputVolume(), 0.0f);  // the phone stays silent while sharing sound
  const Counters counters = ReadCounters(AUDIO_MMPS_PATH);
  EXPECT_EQ(counters.ulWrite - counters.ulRead, 88200u - 275u * 320u);  // an incomplete block
  c->stopSharing([](int) {});
  EXPECT_FALSE(sendAudioDataSign.load());
  EXPECT_FLOAT_EQ(pVolume->OutputVolume(), 0.5f);  // restored
}

TEST_F(PumpTest, AudioWithoutSharedSoundIsDrainedButNothingLeaves) {
  ringbufferinterface::NsAudioDataClear();
  std::memset(audio_RTP_Header, 0, sizeof(audio_RTP_Header));
  ShareWithSound(false);
  c->processSendAudioBuffer();
  ASSERT_TRUE(RunProducer({"pcm", AUDIO_MMPS_PATH, "8820", "3"}));
  ASSERT_TRUE(WaitUntil([] {
    const Counters counters = ReadCounters(AUDIO_MMPS_PATH);
    return counters.ulWrite == 17640 && counters.ulWrite - counters.ulRead < 320;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(FakeCalls::Instance().Packets().empty());
  // Set back after every dropped packet (the field is read whole while the loop runs).
  EXPECT_EQ(__atomic_load_n(reinterpret_cast<uint16_t *>(audio_RTP_Header + 2), __ATOMIC_RELAXED),
            0);
}

TEST_F(PumpTest, LessThanABlockWaitsWithoutTouchingTheRing) {
  ringbufferinterface::NsAudioDataClear();
  auto *pVolume = lumora::shims::SharedVolumeControl();
  ShareWithSound(true);
  pVolume->SetOutputVolume(0.3f);
  ASSERT_TRUE(RunProducer({"pcm", AUDIO_MMPS_PATH, "159", "1"}));  // 318 bytes
  c->processSendAudioBuffer();
  ASSERT_TRUE(WaitUntil([&] { return pVolume->OutputVolume() == 0.0f; }));  // the first wait
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const Counters counters = ReadCounters(AUDIO_MMPS_PATH);
  EXPECT_EQ(counters.ulWrite, 318u);
  EXPECT_EQ(counters.ulRead, 0u);
  EXPECT_TRUE(FakeCalls::Instance().Packets().empty());
}

// A stop that comes while a pass of the audio loop has decided to hold the phone at 0 but has
// not yet done so: the volume the stop puts back is the one that stays.
TEST_F(PumpTest, StopDuringTheLoopsZeroingLeavesTheVolumePutBack) {
  ringbufferinterface::NsAudioDataClear();
  auto *pVolume = lumora::shims::SharedVolumeControl();
  pVolume->SetOutputVolume(0.5f);
  ShareWithSound(true);
  // Shared with the hook, which the audio thread may still be leaving when the test ends.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool bHeld = false;
    bool bRelease = false;
  };
  const auto gate = std::make_shared<Gate>();
  const std::thread::id testThread = std::this_thread::get_id();
  pVolume->SetBeforeSetForTest([gate, testThread](float fVolume) {
    if (fVolume != 0.0f || std::this_thread::get_id() == testThread) return;
    std::unique_lock<std::mutex> lock(gate->mutex);
    if (gate->bHeld) return;  // only the first zeroing is held
    gate->bHeld = true;
    gate->cond.notify_all();
    (void)gate->cond.wait_for(lock, std::chrono::seconds(10), [&] { return gate->bRelease; });
  });
  struct HookRemover {
    ~HookRemover() { lumora::shims::SharedVolumeControl()->SetBeforeSetForTest(nullptr); }
  } remover;
  c->processSendAudioBuffer();  // the ring is empty: the loop's first wait sets the volume to 0
  {
    std::unique_lock<std::mutex> lock(gate->mutex);
    ASSERT_TRUE(gate->cond.wait_for(lock, std::chrono::seconds(10), [&] { return gate->bHeld; }));
  }
  std::thread stopper([this] { c->changeStateToStop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the stop is under way
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->bRelease = true;
  }
  gate->cond.notify_all();
  stopper.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the loop's last pass ends
  EXPECT_FALSE(sendAudioDataSign.load());
  EXPECT_FLOAT_EQ(pVolume->OutputVolume(), 0.5f);
}

TEST_F(PumpTest, StartSharingRunsBothPumpsAndStopEndsThem) {
  ASSERT_TRUE(RunProducer({"video", VEDIO_MMPS_PATH, "1"}));
  ASSERT_EQ(c->startSharing([](int) {}), 0);
  EXPECT_FALSE(c->timerMainApp().empty());
  EXPECT_TRUE(sendAudioDataSign.load());
  ASSERT_TRUE(WaitUntil([] { return FakeCalls::Instance().Frames().size() >= 3; }));
  c->stopSharing([](int) {});
  EXPECT_TRUE(c->timerMainApp().empty());
  EXPECT_FALSE(sendAudioDataSign.load());
  const size_t uiAfterStop = FakeCalls::Instance().Frames().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(FakeCalls::Instance().Frames().size(), uiAfterStop);
}

// Whether the process maps the file at pszPath (its line in /proc/self/maps).
bool Mapped(const char *pszPath) {
  FILE *pFile = std::fopen("/proc/self/maps", "r");
  if (pFile == nullptr) return true;
  char acLine[4096];
  bool bFound = false;
  while (!bFound && std::fgets(acLine, sizeof(acLine), pFile) != nullptr)
    bFound = std::strstr(acLine, pszPath) != nullptr;
  std::fclose(pFile);
  return bFound;
}

// A video tick that hangs past the stop's bounded wait keeps its ring mapped while it runs (it is
// never unmapped under the tick), and the ring is unmapped once that tick has ended, instead of
// staying mapped for the controller's lifetime.
TEST_F(PumpTest, RingOfAStuckVideoTickIsReleasedWhenTheTickEnds) {
  ASSERT_TRUE(RunProducer({"video", VEDIO_MMPS_PATH, "1"}));
  FakeCalls::Instance().uiVideoHeld = 0;
  FakeCalls::Instance().bHoldVideo = true;
  ASSERT_EQ(c->startSharing([](int) {}), 0);
  const bool bHeld = WaitUntil([] { return FakeCalls::Instance().uiVideoHeld.load() >= 1; });
  c->stopSharing([](int) {});  // the cancel's bounded wait runs out
  c->releaseShareMemery();
  EXPECT_TRUE(bHeld);
  EXPECT_TRUE(Mapped(VEDIO_MMPS_PATH)) << "unmapped under a running tick";
  FakeCalls::Instance().bHoldVideo = false;
  EXPECT_TRUE(WaitUntil([] { return !Mapped(VEDIO_MMPS_PATH); }));
  c->initDataBuffer("group.lumora.pumps");  // mapped afresh for the next test
}

// A second start without a stop used to leave the first video timer running with no name left
// to cancel it by.
TEST_F(PumpTest, SecondStartReplacesTheVideoTimerInsteadOfLeakingIt) {
  const size_t uiBefore = lumora::sdk::XQTimer::Runner().LiveTasks();
  ASSERT_EQ(c->startSharing([](int) {}), 0);
  const std::string first = c->timerMainApp();
  ASSERT_EQ(c->startSharing([](int) {}), 0);
  EXPECT_NE(c->timerMainApp(), first);
  EXPECT_EQ(lumora::sdk::XQTimer::Runner().LiveTasks(), uiBefore + 1);
  c->stopSharing([](int) {});
  EXPECT_EQ(lumora::sdk::XQTimer::Runner().LiveTasks(), uiBefore);
}

// Junk from the other process (random counters and bytes, over and over) while both pumps run:
// nothing crashes, nothing junk is handed on as a frame, and the pumps still work afterwards.
TEST_F(PumpTest, JunkInBothRingsIsSkippedAndThePumpsRecover) {
  ringbufferinterface::NsAudioDataClear();
  ShareWithSound(true);
  ASSERT_EQ(c->startSharing([](int) {}), 0);
  sdktest::Child video({sdktest::kPython, sdktest::SourceDir() + "/tests/sdk/ring_producer.py",
                        "garbage", VEDIO_MMPS_PATH, "2", "11"});
  sdktest::Child audio({sdktest::kPython, sdktest::SourceDir() + "/tests/sdk/ring_producer.py",
                        "garbage", AUDIO_MMPS_PATH, "2", "12"});
  ASSERT_TRUE(video.Started() && audio.Started());
  EXPECT_NE(video.Wait(30000), -1);
  EXPECT_NE(audio.Wait(30000), -1);
  c->stopSharing([](int) {});
  // Whatever left the pump was a whole picture of a size a record can carry.
  for (const SentFrame &f : FakeCalls::Instance().Frames()) {
    EXPECT_GT(f.uiWidth, 0u);
    EXPECT_LE(f.uiWidth, 5000u);
    EXPECT_LE(f.uiHeight, 5000u);
  }
  for (const auto &packet : FakeCalls::Instance().Packets())
    EXPECT_EQ(packet.size(), 1776u);
  // Set up afresh, a good record goes through again.
  FakeCalls::Instance().Reset();
  FakeCalls::Instance().Install();
  c->initDataBuffer("group.lumora.pumps");
  ASSERT_TRUE(RunProducer({"video", VEDIO_MMPS_PATH, "1"}));
  c->processSendVideoBuffer();
  const auto frames = FakeCalls::Instance().Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].uiWidth, 32u);
  EXPECT_EQ(frames[0].uiHeight, 18u);
}

}  // namespace
