// The engine's messages about an encoder channel, delivered as the engine would: the pending
// key-frame request and the events with their 32-bit words.
#include <cstring>

#include "mmv/mmv_test_util.h"

namespace {

std::vector<uint32_t> Words(const MmvEvent &e) {
  std::vector<uint32_t> words(e.data.size() / 4);
  if (!words.empty()) memcpy(words.data(), e.data.data(), words.size() * 4);
  return words;
}

class MmvEngineEventsTest : public MmvTest {
 protected:
  MMVChannelInstance *Channel() {
    MMVChannelInstance *pstMmv = NewProjectionChannel();
    pstMmv->uiCallId = 7;
    return pstMmv;
  }
  static void Msg(MMVChannelInstance *pstMmv, _VXE_V_MSG_TYPE eType, uint32_t uiRate) {
    NotifyFromVxe(reinterpret_cast<uintptr_t>(pstMmv), eType, &uiRate);
  }
};

TEST_F(MmvEngineEventsTest, TmmbrAndBitRateMessagesBecomeEvents) {
  MMVChannelInstance *pstMmv = Channel();
  Msg(pstMmv, 408, 1200);
  Msg(pstMmv, 620, 500);
  pstMmv->bLocalStgMode = 0;
  pstMmv->bRemoteStgMode = 0;
  Msg(pstMmv, 409, 900);  // no secure tunnel: not passed on
  pstMmv->bLocalStgMode = 1;
  Msg(pstMmv, 409, 800);
  Msg(pstMmv, 409, 800);  // repeated: once only
  Msg(pstMmv, 409, 600);
  const std::vector<MmvEvent> events = MmvEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].uiId, 28u);
  EXPECT_EQ(Words(events[0]), (std::vector<uint32_t>{MMV_CAPTURE_VELAUX, 7, 1200}));
  EXPECT_EQ(events[1].uiId, 32u);
  EXPECT_EQ(Words(events[1]), (std::vector<uint32_t>{0, 7, 500}));
  EXPECT_EQ(events[2].uiId, 26u);
  EXPECT_EQ(Words(events[2]), std::vector<uint32_t>{800});
  EXPECT_EQ(events[3].uiId, 26u);
  EXPECT_EQ(Words(events[3]), std::vector<uint32_t>{600});
}

TEST_F(MmvEngineEventsTest, KeyFrameMessages) {
  MMVChannelInstance *pstMmv = Channel();
  for (int i = 0; i < 101; ++i) {
    Msg(pstMmv, 401, 0);
    if (i == 98) {
      EXPECT_FALSE(MmvLogHas("NotifyFromVxe VXE_V_MSG_IDR_REQUEST:"));
    }
  }
  EXPECT_TRUE(MmvLogHas("NotifyFromVxe VXE_V_MSG_IDR_REQUEST:100"));
  EXPECT_FALSE(MmvLogHas("NotifyFromVxe VXE_V_MSG_IDR_REQUEST:101"));
  EXPECT_EQ(pstMmv->bIdrRequest.load(), 1u);
  EXPECT_TRUE(MmvEvents().empty());  // the key-frame request thread raises event 10

  pstMmv->uiForceIdrInfo = MMV_IDR_INFO_FORCE_OPEN;
  ASSERT_EQ(pstMmv->bInfoIdrPermit.load(), 1u);  // as every open leaves it
  Msg(pstMmv, 404, 0);
  EXPECT_TRUE(MmvEvents().empty());
  EXPECT_EQ(pstMmv->bInfoIdrPermit.load(), 1u);
  pstMmv->uiForceIdrInfo = MMV_IDR_INFO_AUTO;
  Msg(pstMmv, 404, 0);
  ASSERT_EQ(MmvEvents().size(), 1u);
  EXPECT_EQ(MmvEvents()[0].uiId, 16u);
  EXPECT_EQ(pstMmv->bInfoIdrPermit.load(), 0u);

  Msg(pstMmv, VXE_V_MSG_CAMERA_FIRSTFRAME, 0);
  EXPECT_EQ(pstMmv->bCapFirstFrame.load(), 1u);
  EXPECT_EQ(MmvEvents().back().uiId, 35u);
}

// After the far end asked for a key frame through the media path, requests that come by
// signalling are ignored until the channel is opened again.
TEST_F(MmvEngineEventsTest, MediaPathIdrRequestSilencesSignalledRequestsUntilTheNextOpen) {
  MMVChannelInstance *pstMmv = Channel();
  pstMmv->hEncChannel = VxeFake::Encoder();
  EXPECT_EQ(MMVSendKeyFrame(pstMmv), MMV_OK);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_ForceKeyFrame").size(), 1u);
  Msg(pstMmv, 404, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(MMVSendKeyFrame(pstMmv), MMV_OK);
    EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_ForceKeyFrame").size(), 1u);
  }
  EXPECT_TRUE(MmvLogHas("do not send IDR requested by sip info"));
  const tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
  SetOtherParam(pstMmv, &stParams, MMV_PART_LOCAL_VIDEO);  // the next open
  EXPECT_EQ(MMVSendKeyFrame(pstMmv), MMV_OK);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_ForceKeyFrame").size(), 2u);
  pstMmv->hEncChannel = nullptr;
}

TEST_F(MmvEngineEventsTest, OtherMessagesAreOnlyLogged) {
  MMVChannelInstance *pstMmv = Channel();
  Msg(pstMmv, 600, 0);
  Msg(pstMmv, 609, 0);
  Msg(pstMmv, 700, 0);
  Msg(pstMmv, 403, 0);
  EXPECT_TRUE(MmvLogHas("Record error:600"));
  EXPECT_TRUE(MmvLogHas("Record error:609"));
  EXPECT_TRUE(MmvLogHas("unknown:700"));
  EXPECT_FALSE(MmvLogHas("unknown:403"));
  EXPECT_TRUE(MmvEvents().empty());
  NotifyFromVxe(0, 408, nullptr);                                    // no channel: logged
  NotifyFromVxe(reinterpret_cast<uintptr_t>(pstMmv), 620, nullptr);  // no data: rate 0
  ASSERT_EQ(MmvEvents().size(), 1u);
  EXPECT_EQ(Words(MmvEvents()[0]), (std::vector<uint32_t>{0, 7, 0}));
}

}  // namespace
