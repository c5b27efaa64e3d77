// Notification dispatch and second-video event translation: every module event reaches the
// registered callback with the translated fields; the registration slots behave as documented;
// a slow callback, a callback that deregisters itself and a deregistration from another thread
// during dispatch neither crash nor reorder what is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/media_api.h"
#include "media/media_notify.h"
#include "media/media_service.h"
#include "media_fake_video.h"

namespace {

// What the application callback received, copied during the call.
struct Received {
  void *pvUser;
  _CallBackParams stParams;
};

std::mutex g_recvMutex;
std::vector<Received> g_received;

void Record(void *pvUser, _CallBackParams *pstParams) {
  std::lock_guard<std::mutex> lock(g_recvMutex);
  g_received.push_back({pvUser, *pstParams});
  if (pstParams->uiEventId == MEDIA_EVT_CHR_REPORT) {
    PLAX_MemFree(pstParams->unBody.stChr.pvStatistic);  // the receiver owns the copy
  }
}

std::vector<Received> TakeReceived() {
  std::lock_guard<std::mutex> lock(g_recvMutex);
  std::vector<Received> out;
  out.swap(g_received);
  return out;
}

int g_iUserTag = 0;
int g_iHandle = 0;  // the address stands for a channel handle

// A started service with one session whose second-video channel has a (stand-in) handle, and
// the recording callback registered.
class Translation : public ::testing::Test {
 protected:
  void SetUp() override {
    _MediaInit stInit{};
    stInit.bVideo = 0;  // the service's own parts: the events are fed in directly
    stInit.bData = 1;
    ASSERT_EQ(MEDIA_Init(&stInit), 0u);
    ASSERT_EQ(MEDIA_CreateSession(1, MEDIA_CALL_PROTOCOL_PROJECTION, 0, &m_uiSsd), 0u);
    m_pSession = GetMediaServiceGlobal()->m_pMediaService->GetSessionById(m_uiSsd);
    ASSERT_NE(m_pSession, nullptr);
    m_pSession->SetDataHandle(&g_iHandle);
    ASSERT_EQ(MEDIA_SetNotifyCallback(&Record, &g_iUserTag), 0u);
    (void)TakeReceived();
  }
  void TearDown() override {
    EXPECT_EQ(MEDIA_SetNotifyCallback(nullptr, nullptr), 0u);
    m_pSession->SetDataHandle(nullptr);
    m_pSession.reset();  // the delete destroys it
    EXPECT_EQ(MEDIA_DeleteSession(m_uiSsd), 0u);
    EXPECT_EQ(MEDIA_Uninit(), 0u);
    (void)TakeReceived();
  }
  // Feeds one event and returns what was reported (at most one record).
  std::vector<Received> Feed(uint32_t uiEvent, const void *pvPayload, void *pvHandle = &g_iHandle) {
    EXPECT_EQ(MEDIA_DoSecondVideoCallBack(pvHandle, uiEvent, pvPayload), 0u);
    return TakeReceived();
  }

  uint32_t m_uiSsd = 0;
  MediaSessionRef m_pSession;
};

TEST_F(Translation, EachEventArrivesWithItsFields) {
  const uint32_t auiFrame[2] = {0x12345780u, 0x000102D0u};  // widths cut to 16 bits
  std::vector<Received> r = Feed(8, auiFrame);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].pvUser, &g_iUserTag);
  EXPECT_EQ(r[0].stParams.uiEventId, 30u);
  EXPECT_EQ(r[0].stParams.unBody.stFrameSize.ulSsd, m_uiSsd);
  EXPECT_EQ(r[0].stParams.unBody.stFrameSize.uiWidth, 0x5780u);
  EXPECT_EQ(r[0].stParams.unBody.stFrameSize.uiHeight, 0x02D0u);

  const struct {
    uint32_t uiEvent;
    uint8_t ucRequestKind;
  } kIdr[] = {{10, 2}, {16, 1}, {17, 0}};
  for (const auto &c : kIdr) {
    SCOPED_TRACE(c.uiEvent);
    r = Feed(c.uiEvent, nullptr);
    ASSERT_EQ(r.size(), 1u);
    const tagMEDIA_CB_IDR_REQUEST &b = r[0].stParams.unBody.stIdrRequest;
    EXPECT_EQ(r[0].stParams.uiEventId, 35u);
    EXPECT_EQ(b.ulSsd, m_uiSsd);
    EXPECT_EQ(b.ucStreamKind, 2);
    EXPECT_EQ(b.ucRequestKind, c.ucRequestKind);
    EXPECT_STREQ(b.szStream, "12");
    EXPECT_EQ(b.szStream[31], 0);
  }

  r = Feed(11, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 18u);
  EXPECT_EQ(r[0].stParams.unBody.stStartError.ucMediaKind, 3);
  EXPECT_EQ(r[0].stParams.unBody.stStartError.ucErrorKind, 1);
  r = Feed(12, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.unBody.stStartError.ucErrorKind, 2);

  const uint32_t uiQuality = 0x1234u;
  r = Feed(13, &uiQuality);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 27u);
  EXPECT_EQ(r[0].stParams.unBody.stNetQuality.ucQuality, 0x34);
  EXPECT_EQ(r[0].stParams.unBody.stNetQuality.ucReserved, 0);

  const uint32_t auiNet[6] = {11, 22, 33, 44, 55, 66};
  r = Feed(14, auiNet);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 28u);
  EXPECT_EQ(r[0].stParams.unBody.stNetInfo.uiFirst, 11u);
  EXPECT_EQ(r[0].stParams.unBody.stNetInfo.uiSecond, 0u);
  EXPECT_EQ(r[0].stParams.unBody.stNetInfo.uiThird, 22u);
  EXPECT_EQ(r[0].stParams.unBody.stNetInfo.uiFourth, 33u);

  tagMMVCODECINFOEVENT stCodec{};
  stCodec.uiCodecType = 1;
  strcpy(stCodec.acCodecName, "H264_HW");
  r = Feed(15, &stCodec);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 19u);
  EXPECT_EQ(r[0].stParams.unBody.stCodecInfo.ucMediaKind, 3);
  EXPECT_EQ(r[0].stParams.unBody.stCodecInfo.ucCodecType, 1);
  EXPECT_STREQ(r[0].stParams.unBody.stCodecInfo.szCodecName, "H264_HW");
  stCodec.uiCodecType = 7;  // neither 1 nor 2
  r = Feed(15, &stCodec);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.unBody.stCodecInfo.ucCodecType, 0);

  const uint32_t uiAdd = 1, uiRemove = 0;
  r = Feed(18, &uiAdd);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 32u);
  EXPECT_EQ(r[0].stParams.unBody.stRefreshView.ucViewAction, 1);
  r = Feed(18, &uiRemove);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.unBody.stRefreshView.ucViewAction, 2);

  r = Feed(19, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 34u);
  EXPECT_EQ(r[0].stParams.unBody.stDecodeSuccess.ulSsd, m_uiSsd);

  const struct {
    uint32_t uiEvent;
    uint32_t uiAppEvent;
    uint32_t uiValue;
  } kChannel[] = {{23, 40, 900}, {24, 41, 901}, {25, 43, 0}, {26, 44, 902}, {27, 45, 903}};
  for (const auto &c : kChannel) {
    SCOPED_TRACE(c.uiEvent);
    const uint32_t uiWord = c.uiValue;
    r = Feed(c.uiEvent, &uiWord);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stParams.uiEventId, c.uiAppEvent);
    EXPECT_EQ(r[0].stParams.unBody.stChannelValue.ulSsd, m_uiSsd);
    EXPECT_EQ(r[0].stParams.unBody.stChannelValue.uiChannelType, 2u);
    EXPECT_EQ(r[0].stParams.unBody.stChannelValue.uiValue, c.uiValue);
  }

  const uint32_t auiTmmbr[3] = {5000, 6000, 7000};
  r = Feed(28, auiTmmbr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 46u);
  EXPECT_EQ(r[0].stParams.unBody.stTmmbr.uiValue1, 6000u);
  EXPECT_EQ(r[0].stParams.unBody.stTmmbr.uiValue2, 7000u);
  EXPECT_EQ(r[0].stParams.unBody.stTmmbr.uiValue0, 5000u);
}

TEST_F(Translation, EventsWithoutAReport) {
  ServiceLogCapture log;
  for (uint32_t uiEvent : {0u, 7u, 9u, 20u, 21u, 29u, 31u, 37u, 40u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(uiEvent);
    EXPECT_TRUE(Feed(uiEvent, nullptr).empty());
  }
  EXPECT_TRUE(log.Has("EventId(20) not support !"));
  // Media information is stored in the session, not reported.
  uint8_t aucInfo[208] = {};
  EXPECT_TRUE(Feed(22, aucInfo).empty());
  // A handle of no session, or none: session id 0 is refused.
  const uint32_t auiTmmbr[3] = {1, 2, 3};
  int iOther = 0;
  EXPECT_TRUE(Feed(28, auiTmmbr, &iOther).empty());
  EXPECT_TRUE(log.Has("ulSsd is invalid"));
  EXPECT_TRUE(Feed(10, nullptr, nullptr).empty());
  EXPECT_TRUE(log.Has("The hMMV is NULL"));
  // Null payloads of events that need one: refused without a crash.
  for (uint32_t uiEvent : {13u, 14u, 15u, 18u, 23u, 24u, 26u, 27u, 28u, 30u, 38u}) {
    SCOPED_TRACE(uiEvent);
    EXPECT_TRUE(Feed(uiEvent, nullptr).empty());
  }
  // The frame size change without a payload is still reported, with size 0.
  std::vector<Received> r = Feed(8, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.unBody.stFrameSize.uiWidth, 0u);
}

TEST_F(Translation, MultiStreamFlowControlListIsBounded) {
  std::vector<uint32_t> payload(1 + 2 * 24, 0);
  for (uint32_t i = 0; i < 24; ++i) {
    payload[1 + 2 * i] = 100 + i;
    payload[2 + 2 * i] = 200 + i;
  }
  payload[0] = 23;
  std::vector<Received> r = Feed(38, payload.data());
  ASSERT_EQ(r.size(), 1u);
  const tagMEDIA_CB_MULTI_FLOWCTRL &b = r[0].stParams.unBody.stMultiFlowCtrl;
  EXPECT_EQ(r[0].stParams.uiEventId, 115u);
  EXPECT_EQ(b.uiCount, 23u);
  EXPECT_EQ(b.uiChannelType, 2u);
  for (uint32_t i = 0; i < 23; ++i) {
    EXPECT_EQ(b.auiEntry[i][0], 0u);
    EXPECT_EQ(b.auiEntry[i][1], 100 + i);
    EXPECT_EQ(b.auiEntry[i][2], 200 + i);
  }
  EXPECT_EQ(b.auiEntry[23][1], 0u);
  r = Feed(39, payload.data());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 116u);
  ServiceLogCapture log;
  payload[0] = 24;
  EXPECT_TRUE(Feed(38, payload.data()).empty());
  EXPECT_TRUE(log.Has("tmmbrNum too max [24] !"));
  payload[0] = 0xFFFFFFFFu;
  EXPECT_TRUE(Feed(39, payload.data()).empty());
}

TEST_F(Translation, EveryChrReportCarriesItsOwnCopy) {
  uint8_t aucChr[440];
  for (size_t i = 0; i < sizeof(aucChr); ++i)
    aucChr[i] = static_cast<uint8_t>(i);
  std::vector<void *> copies;
  for (int i = 0; i < 3; ++i) {
    // Keep each copy: the recording callback frees them, so look at them in a callback of ours.
    struct Check {
      static void Run(void *pvUser, _CallBackParams *pstParams) {
        auto *pCopies = static_cast<std::vector<void *> *>(pvUser);
        ASSERT_EQ(pstParams->uiEventId, 112u);
        EXPECT_EQ(pstParams->unBody.stChr.uiLength, 440u);
        pCopies->push_back(pstParams->unBody.stChr.pvStatistic);
        EXPECT_EQ(pstParams->unBody.stChr.uiKind, pCopies->size() == 2 ? 66u : 65u);
      }
    };
    ASSERT_EQ(MEDIA_SetNotifyCallback(&Check::Run, &copies), 0u);
    aucChr[0] = i == 1 ? 0 : 1;  // word 0 zero: kind 66
    aucChr[1] = aucChr[2] = aucChr[3] = 0;
    EXPECT_EQ(MEDIA_DoSecondVideoCallBack(&g_iHandle, 30, aucChr), 0u);
  }
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_NE(copies[0], copies[1]);
  EXPECT_NE(copies[1], copies[2]);
  EXPECT_NE(copies[0], static_cast<void *>(aucChr));
  EXPECT_EQ(memcmp(static_cast<uint8_t *>(copies[2]) + 4, aucChr + 4, 436), 0);
  for (void *p : copies)
    PLAX_MemFree(p);
}

TEST_F(Translation, NoCallbackNoReport) {
  ASSERT_EQ(MEDIA_SetNotifyCallback(nullptr, nullptr), 0u);
  ServiceLogCapture log;
  uint8_t aucChr[440] = {1};
  EXPECT_EQ(MEDIA_DoSecondVideoCallBack(&g_iHandle, 30, aucChr), 0u);
  EXPECT_TRUE(log.Has("The g_MediaService or g_pfnMEDIACallback is NULL\n"));
  EXPECT_TRUE(TakeReceived().empty());
  // Only the extended slot: still nothing reported.
  ASSERT_EQ(MEDIA_SetNotifyCallbackEx(&Record, &g_iUserTag), 0u);
  EXPECT_EQ(MEDIA_DoSecondVideoCallBack(&g_iHandle, 10, nullptr), 0u);
  EXPECT_TRUE(TakeReceived().empty());
  ASSERT_EQ(MEDIA_SetNotifyCallbackEx(nullptr, nullptr), 0u);
}

// ---- Raw events (application events 101 and 102) --------------------------------------------

class RawEvents : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(MEDIA_SetNotifyCallback(nullptr, nullptr), 0u);
    (void)TakeReceived();
  }
};

TEST_F(RawEvents, DataEventsArriveAsEvent102BeforeStartUp) {
  ASSERT_EQ(MEDIA_SetNotifyCallback(&Record, &g_iUserTag), 0u);
  int iSession = 0;
  const uint32_t uiPayload = 42;
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 20, &iSession,
                                          const_cast<uint32_t *>(&uiPayload), 4),
            0);
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 13, &iSession, nullptr, 9), 0);
  std::vector<Received> r = TakeReceived();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].stParams.uiEventId, 102u);
  EXPECT_EQ(r[0].stParams.unBody.stRaw.hMMV, &g_iHandle);
  EXPECT_EQ(r[0].stParams.unBody.stRaw.uiEvent, 20u);  // not posted for the data channel
  EXPECT_EQ(r[0].stParams.unBody.stRaw.pvUserData, &iSession);
  EXPECT_EQ(r[0].stParams.unBody.stRaw.pvData, &uiPayload);
  EXPECT_EQ(r[0].stParams.unBody.stRaw.uiDataLen, 4u);
  EXPECT_EQ(r[1].stParams.unBody.stRaw.pvData, nullptr);
  EXPECT_EQ(r[1].stParams.unBody.stRaw.uiDataLen, 9u);
  // Null user data: 1, nothing reported.
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 13, nullptr, nullptr, 0), 1);
  EXPECT_EQ(CMediaService::OnVideoCallBack(&g_iHandle, 20, nullptr, nullptr, 0), 1);
  EXPECT_TRUE(TakeReceived().empty());
}

TEST_F(RawEvents, MainVideoEventsAreEvent101AndEvent20IsNotReported) {
  ASSERT_EQ(MEDIA_SetNotifyCallback(&Record, &g_iUserTag), 0u);
  int iVideo = 0;
  EXPECT_EQ(CMediaService::OnVideoCallBack(&g_iHandle, 10, &iVideo, nullptr, 0), 0);
  EXPECT_EQ(CMediaService::OnVideoCallBack(&g_iHandle, 20, &iVideo, nullptr, 0), 0);
  std::vector<Received> r = TakeReceived();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stParams.uiEventId, 101u);
  EXPECT_EQ(r[0].stParams.unBody.stRaw.uiEvent, 10u);
}

TEST_F(RawEvents, RegistrationSlots) {
  int iSession = 0;
  ASSERT_EQ(MEDIA_SetNotifyCallbackEx(&Record, &g_iUserTag), 0u);  // installs, never called
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 10, &iSession, nullptr, 0), 0);
  EXPECT_TRUE(TakeReceived().empty());
  ASSERT_EQ(MEDIA_SetNotifyCallback(&Record, &iSession), 0u);
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 10, &iSession, nullptr, 0), 0);
  std::vector<Received> r = TakeReceived();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].pvUser, &iSession);
  ASSERT_EQ(MEDIA_SetNotifyCallback(nullptr, nullptr), 0u);
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 10, &iSession, nullptr, 0), 0);
  EXPECT_TRUE(TakeReceived().empty());
  ASSERT_EQ(MEDIA_SetNotifyCallbackEx(nullptr, nullptr), 0u);
  EXPECT_EQ(MEDIA_DoAudioCallBack(&iSession, 5, nullptr), 0u);

  ServiceLogCapture log;
  tagMediaserviceNtfStruct stNtf{};
  stNtf.uiType = 4;
  Media_NotifyCallback(&stNtf);
  Media_NotifyCallback(nullptr);
  EXPECT_TRUE(log.Has("unknown media type(4)"));
}

TEST(MediaTrampolines, ConvertMediaType) {
  const struct {
    uint32_t uiType;
    uint32_t uiChannel;
    uint32_t uiCode;
  } kCases[] = {{1, 1, 0}, {2, 2, 1}, {3, 3, 5}, {4, 2, 3}, {5, 5, 4}, {0, 6, 5}, {6, 6, 5}};
  ServiceLogCapture log;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.uiType);
    _tagMediaCoderInfo stInfo{};
    MediaConvertMediaType2ChannelType(&stInfo, c.uiType);
    EXPECT_EQ(stInfo.uiChannelType, c.uiChannel);
    EXPECT_EQ(stInfo.uiSecondCode, c.uiCode);
  }
  EXPECT_TRUE(log.Has("unsupport media type:6"));
}

_tagMediaCoderInfo g_stCoderSeen{};
int CoderHook(uint32_t uiResult, _tagMediaCoderInfo *pstInfo) {
  g_stCoderSeen = *pstInfo;
  return static_cast<int>(uiResult);
}

TEST(MediaTrampolines, ForwardOnlyWhenAHookIsSet) {
  // Unset hooks: nothing happens.
  CMediaService::OnVelIFrameCallBack();
  CMediaService::OnCoderHandleActionCallback(1, nullptr);
  CMediaService::OnLocalFrameCallBack(1, 2, nullptr, 0);
  CMediaService::OnTakePictureCallBack(nullptr, 0);
  ServiceLogCapture log;
  g_stMediaServiceHooks.pfnCoderHandleAction = &CoderHook;
  tagMMVCODECINFO stCodec = {4, 11, 12, 13, 14};
  CMediaService::OnCoderHandleActionCallback(7, &stCodec);
  g_stMediaServiceHooks.pfnCoderHandleAction = nullptr;
  EXPECT_EQ(g_stCoderSeen.uiChannelType, 2u);
  EXPECT_EQ(g_stCoderSeen.uiSecondCode, 3u);
  EXPECT_EQ(g_stCoderSeen.uiWord1, 11u);
  EXPECT_EQ(g_stCoderSeen.ulWord3, 13u);
  EXPECT_EQ(g_stCoderSeen.uiWord4, 14u);
  EXPECT_TRUE(log.Has("g_pfnCoderHandleActionCallback fail, iRet : 7"));
}

// ---- Slow callbacks and deregistration during dispatch ----------------------------------------

std::atomic<int> g_iSelfRemovals{0};

void RemovesItself(void *, _CallBackParams *) {
  g_iSelfRemovals.fetch_add(1);
  (void)MEDIA_SetNotifyCallback(nullptr, nullptr);  // from inside the dispatch
}

TEST_F(Translation, CallbackThatDeregistersItself) {
  g_iSelfRemovals = 0;
  ASSERT_EQ(MEDIA_SetNotifyCallback(&RemovesItself, nullptr), 0u);
  EXPECT_EQ(MEDIA_DoSecondVideoCallBack(&g_iHandle, 10, nullptr), 0u);
  EXPECT_EQ(MEDIA_DoSecondVideoCallBack(&g_iHandle, 10, nullptr), 0u);
  EXPECT_EQ(g_iSelfRemovals.load(), 1);
  int iSession = 0;
  ASSERT_EQ(MEDIA_SetNotifyCallback(&RemovesItself, nullptr), 0u);
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 10, &iSession, nullptr, 0), 0);
  EXPECT_EQ(CMediaService::OnDataCallBack(&g_iHandle, 10, &iSession, nullptr, 0), 0);
  EXPECT_EQ(g_iSelfRemovals.load(), 2);
}

// Records the sequence numbers that arrive (the payload length carries them), slowly.
std::mutex g_seqMutex;
std::vector<uint32_t> g_seq[2];

void SlowRecorder(void *, _CallBackParams *pstParams) {
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  const uint32_t uiWord = pstParams->unBody.stRaw.uiDataLen;
  std::lock_guard<std::mutex> lock(g_seqMutex);
  g_seq[uiWord >> 16].push_back(uiWord & 0xFFFFu);
}

TEST_F(RawEvents, SlowCallbackDeregisteredFromAnotherThreadKeepsTheOrder) {
  for (auto &v : g_seq)
    v.clear();
  ASSERT_EQ(MEDIA_SetNotifyCallback(&SlowRecorder, nullptr), 0u);
  constexpr uint32_t kEvents = 400;
  std::atomic<bool> bGo{false};
  auto raise = [&bGo](uint32_t uiThread) {
    int iSession = 0;
    while (!bGo.load())
      std::this_thread::yield();
    for (uint32_t i = 0; i < kEvents; ++i) {
      (void)CMediaService::OnDataCallBack(&g_iHandle, 10, &iSession, nullptr, (uiThread << 16) | i);
    }
  };
  std::thread a(raise, 0), b(raise, 1);
  bGo = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(MEDIA_SetNotifyCallback(nullptr, nullptr), 0u);  // while both threads dispatch
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(MEDIA_SetNotifyCallback(&SlowRecorder, nullptr), 0u);
  a.join();
  b.join();
  std::lock_guard<std::mutex> lock(g_seqMutex);
  for (const auto &v : g_seq) {
    EXPECT_LE(v.size(), kEvents);
    for (size_t i = 1; i < v.size(); ++i)
      ASSERT_LT(v[i - 1], v[i]) << i;  // per thread, in order
  }
  EXPECT_FALSE(g_seq[0].empty());
  EXPECT_FALSE(g_seq[1].empty());
}

// A slow callback of the translation holds the service lock: other locked entries wait for it
// and then run; nothing is lost.
TEST_F(Translation, SlowTranslatedCallbackBlocksOnlyUntilItReturns) {
  struct Slow {
    static void Run(void *, _CallBackParams *pstParams) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      Record(nullptr, pstParams);
    }
  };
  ASSERT_EQ(MEDIA_SetNotifyCallback(&Slow::Run, nullptr), 0u);
  std::thread t([] {
    for (int i = 0; i < 3; ++i)
      (void)MEDIA_DoSecondVideoCallBack(&g_iHandle, 19, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  uint32_t uiOther = 0;
  EXPECT_EQ(MEDIA_CreateSession(2, MEDIA_CALL_PROTOCOL_PROJECTION, 0, &uiOther), 0u);
  t.join();
  EXPECT_EQ(TakeReceived().size(), 3u);
  EXPECT_EQ(MEDIA_DeleteSession(uiOther), 0u);
}

}  // namespace
