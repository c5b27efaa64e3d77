// Fixture of the video channel module's tests: a started module over the recording engine fake,
// recorded log lines and events, and the projection channel's open record.
#ifndef LUMORA_TESTS_MMV_MMV_TEST_UTIL_H
#define LUMORA_TESTS_MMV_MMV_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmv/mmv_api.h"
#include "mmv/mmv_internal.h"
#include "mmv/vxe_v_fake.h"

struct MmvEvent {
  uint32_t uiId;
  std::vector<uint8_t> data;
};

// Lines and events recorded by the hooks below (the task thread and the pull thread).
std::vector<std::string> MmvLogLines();
bool MmvLogHas(const std::string &part);
std::vector<MmvEvent> MmvEvents();
void MmvClearRecords();

// The projection stream's open record: software H.264 at 1280 x 720, 30 fps, Baseline, taken as
// RTP packets, a vel-aux send function and a source of 1920 x 1080.
tagMMVOPENPARAMS ProjectionOpenRecord();

// Takes an open record into a channel the way the open by switch does for the local video: the
// capture source, the encoder, protection and other settings, and the capture and encoder part
// bits of the open-switch word.
void ApplyOpenRecord(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS &stParams);

// Pixel buffers handed out by a test's capture function, each with a reference the test keeps,
// so that it can tell afterwards whether the module or the engine still holds one.
// MmvHandOutBuffer makes a 16 x 16 buffer and writes its reference into the 8 bytes at pucBuf
// (false when none could be made); MmvBuffersHeldElsewhere counts the buffers someone besides
// the test holds; MmvReleaseBuffers lets go of the test's references.
bool MmvHandOutBuffer(uint8_t *pucBuf);
size_t MmvBuffersHeldElsewhere();
void MmvReleaseBuffers();

// A UDP socket on 127.0.0.1 with a port of its own, standing for the channel's peer; closed when
// it goes.
class MmvLoopbackPeer {
 public:
  MmvLoopbackPeer();
  ~MmvLoopbackPeer();
  MmvLoopbackPeer(const MmvLoopbackPeer &) = delete;
  MmvLoopbackPeer &operator=(const MmvLoopbackPeer &) = delete;
  bool IsOpen() const { return m_uiPort != 0; }
  uint16_t Port() const { return m_uiPort; }  // host order
  // The length of the next datagram that arrives within iWaitMs, its first bytes in pucBuf; -1
  // when none arrives.
  int Receive(int iWaitMs, uint8_t *pucBuf, size_t uiBufLen);

 private:
  int m_iSock = -1;
  uint16_t m_uiPort = 0;
};

class MmvTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new channel instance (MMVOpenChannel), released again by TearDown.
  MMVChannelInstance *NewChannel();
  // A channel opened with the projection record (capture type 6), nothing opened in the engine.
  MMVChannelInstance *NewProjectionChannel();
  // Ends the worker threads of every channel NewChannel made (before TearDown frees them).
  void DeleteChannelThreads();

  VxeFake &fake = VxeFake::Get();
  std::vector<MMVChannelInstance *> m_channels;
};

#endif  // LUMORA_TESTS_MMV_MMV_TEST_UTIL_H
