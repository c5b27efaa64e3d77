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

class MmvTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new channel instance (MMVOpenChannel), released again by TearDown.
  MMVChannelInstance *NewChannel();
  // A channel opened with the projection record (capture type 6), nothing opened in the engine.
  MMVChannelInstance *NewProjectionChannel();

  VxeFake &fake = VxeFake::Get();
  std::vector<MMVChannelInstance *> m_channels;
};

#endif  // LUMORA_TESTS_MMV_MMV_TEST_UTIL_H
