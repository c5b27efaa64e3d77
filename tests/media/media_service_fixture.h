// Fixture of the media service tests: the service singleton started over the real video channel
// module, which runs over the recording stand-in of the engine interface; the projection
// client's capture and packet-send functions; a log capture that notes each line's thread; and
// markers posted to the media task to cut the engine's recording into the segments of the
// commands before them.
#ifndef LUMORA_TESTS_MEDIA_MEDIA_SERVICE_FIXTURE_H
#define LUMORA_TESTS_MEDIA_MEDIA_SERVICE_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/media_service.h"
#include "mmv/vxe_v_fake.h"

struct LoggedLine {
  std::thread::id thread;
  std::string text;
};

// Lines of the service log and of the video module's log channel.
std::vector<LoggedLine> LoggedLines();
bool LogHas(const std::string &part);
void ClearLog();
// Captures the video module's lines too (again after a start-up, which switches them off).
bool CaptureModuleLog();

// What the projection client's functions saw.
uint32_t CapturePulls();
std::vector<std::vector<uint8_t>> SentPackets();
int TestCapture(uint8_t *pucBuffer, int *piWidth, int *piHeight);
int TestPacketSend(uint8_t *pucPacket, uint32_t uiLength, void *pInfo, void *pContext);

// Bounded wait (10 s) for a condition.
bool WaitFor(const std::function<bool()> &done, int iMaxMs = 10000);

// The projection client's channel record with its defaults (screen stream, send direction).
tagMEDIA_CHAN_PARAMS ProjectionChannel();

CMediaService *Service();

// Deferred commands captured at the post instead of sent to the media task (until the fixture's
// TearDown installs the service's post function again).
struct Posted {
  VideoAsynFunc pfnHandler;
  uint32_t uiValue1;
  uint32_t uiValue2;
  std::vector<uint8_t> args;
};
void CapturePosts();
std::vector<Posted> CapturedPosts();
// The channel handle in the first 8 bytes of a posted argument block (null without one).
void *PostedHandle(const Posted &rPost);

class MediaServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the capture and packet-send functions for new sessions (session id 0). With
  // bNoPull the module starts no pull thread for the source: the video channel module writes
  // the encoder frame rate on a codec update while its pull thread reads it without
  // synchronisation, so the tests that update a running channel run without that thread.
  void RegisterCaps(bool bNoPull = false);
  // A session made the way the projection client makes it, with the caps registered.
  uint32_t NewSession(bool bNoPull = false);
  // Posts a marker to the media task and waits for it: everything posted before has run. Returns
  // the engine calls recorded since the previous marker.
  std::vector<std::string> Segment();
  // Whether one of the calls starts with the entry's name.
  static bool HasCall(const std::vector<std::string> &calls, const std::string &name);
  // One packet through the hook the module registered, as the engine's sending thread would
  // (under the stand-in's lock, as an engine that finishes a callback before its hook is
  // removed). False when no hook is registered.
  bool EnginePacket(void *pHandle, uint8_t ucTag);
  // The media task's thread, seen by a marker.
  std::thread::id TaskThread();

  VxeFake &fake = VxeFake::Get();
  std::vector<uint32_t> m_sessions;
  size_t m_uiSegmentStart = 0;
};

#endif  // LUMORA_TESTS_MEDIA_MEDIA_SERVICE_FIXTURE_H
