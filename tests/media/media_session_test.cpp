// The session manager (ids, look-ups, deletion) and the session object's bookkeeping and
// teardown, against a recording video adapter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/media_session.h"
#include "media_fake_video.h"

namespace {

void *Handle(uintptr_t uiValue) {
  return reinterpret_cast<void *>(uiValue);
}

class SessionManagerTest : public ::testing::Test {
 protected:
  FakeVideo m_video;
  FakeVideo m_data;
  ServiceLogCapture m_log;
  CMediaSessionManager m_manager{&m_video, &m_data};

  uint32_t Create() {
    CMediaSession *pSession = nullptr;
    return m_manager.CreatSession(&pSession);
  }
};

// ---- Session ids ------------------------------------------------------------------------------

struct IdCase {
  const char *pszName;
  uint32_t uiCounter;  // the id counter before the creation
  uint32_t uiExpected;
};
const IdCase kIdCases[] = {
    {"FirstSessionGetsOne", 0, 1},
    {"Consecutive", 41, 42},
    {"LastBeforeWrap", 0xFFFFFFFDu, 0xFFFFFFFEu},
    {"WrapsToOneAfterLast", 0xFFFFFFFEu, 1},
};
class SessionIdTest : public SessionManagerTest, public ::testing::WithParamInterface<IdCase> {};
TEST_P(SessionIdTest, NextIdFollowsCounter) {
  m_manager.SetIdCounterForTest(GetParam().uiCounter);
  CMediaSession *pSession = nullptr;
  const uint32_t uiId = m_manager.CreatSession(&pSession);
  EXPECT_EQ(uiId, GetParam().uiExpected);
  ASSERT_NE(pSession, nullptr);
  EXPECT_EQ(pSession->GetSessionId(), uiId);
  EXPECT_EQ(m_manager.GetSessionById(uiId).get(), pSession);
}
INSTANTIATE_TEST_SUITE_P(Cases, SessionIdTest, ::testing::ValuesIn(kIdCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(SessionManagerTest, IdStillInUseAfterWrapIsSkippedNotRegisteredTwice) {
  CMediaSession *pFirst = nullptr;
  ASSERT_EQ(m_manager.CreatSession(&pFirst), 1u);
  m_manager.SetIdCounterForTest(0xFFFFFFFEu);  // the next id would be 1 again
  CMediaSession *pSecond = nullptr;
  EXPECT_EQ(m_manager.CreatSession(&pSecond), 2u);
  EXPECT_EQ(m_manager.GetSessionById(1).get(), pFirst);
  EXPECT_EQ(m_manager.GetSessionById(2).get(), pSecond);
}

TEST_F(SessionManagerTest, CreatSessionRegistersTheSessionPassedIn) {
  CMediaSession *pOwn = new CMediaSession(&m_video, &m_data);
  CMediaSession *pArg = pOwn;
  const uint32_t uiId = m_manager.CreatSession(&pArg);
  EXPECT_EQ(pArg, pOwn);
  EXPECT_EQ(m_manager.GetSessionById(uiId).get(), pOwn);  // the manager owns it now
  EXPECT_EQ(m_manager.CreatSession(nullptr), 0u);
}

// ---- Look-ups and deletion --------------------------------------------------------------------

TEST_F(SessionManagerTest, BadIdsAreLoggedAndFindNothing) {
  EXPECT_EQ(m_manager.GetSessionById(0), nullptr);
  EXPECT_TRUE(m_log.Has("ssd is invalid!"));
  EXPECT_EQ(m_manager.GetSessionById(7), nullptr);
  EXPECT_TRUE(m_log.Has("session is null!"));
  m_manager.DeleteSession(0);
  m_manager.DeleteSession(7);
  EXPECT_TRUE(m_log.Has("ssd[7] is not in map do not need delete!"));
  EXPECT_TRUE(m_manager.IsMediaSessionManagerEmpty());
}

TEST_F(SessionManagerTest, DeletingTwiceLogsTheSecondTimeAndKeepsOthers) {
  const uint32_t uiA = Create();
  const uint32_t uiB = Create();
  m_manager.DeleteSession(uiA);
  EXPECT_FALSE(m_log.Has("ssd[1] is not in map do not need delete!"));
  m_manager.DeleteSession(uiA);
  EXPECT_TRUE(m_log.Has("ssd[1] is not in map do not need delete!"));
  EXPECT_EQ(m_manager.GetSessionById(uiA), nullptr);
  EXPECT_NE(m_manager.GetSessionById(uiB), nullptr);
  EXPECT_FALSE(m_manager.IsMediaSessionManagerEmpty());
}

struct HandleCase {
  const char *pszName;
  const void *pHandle;
  int iType;
  uint32_t uiExpected;
};
// Sessions 1 and 2 both hold data handle 0x100; session 2 holds video handle 0x200; session 3
// holds nothing.
const HandleCase kHandleCases[] = {
    {"SharedDataHandleGivesLowerId", Handle(0x100), MEDIA_TYPE_DATA_HANDLE, 1},
    {"VideoHandle", Handle(0x200), MEDIA_TYPE_VIDEO_HANDLE, 2},
    {"VideoHandleAskedAsData", Handle(0x200), MEDIA_TYPE_DATA_HANDLE, 0},
    {"TypeThreeNeverMatches", Handle(0x100), 3, 0},
    {"UnknownHandle", Handle(0x300), MEDIA_TYPE_DATA_HANDLE, 0},
    {"NullHandleIsNoSessionsChannel", nullptr, MEDIA_TYPE_DATA_HANDLE, 0},
};
class SessionHandleTest : public SessionManagerTest,
                          public ::testing::WithParamInterface<HandleCase> {};
TEST_P(SessionHandleTest, FindsOwner) {
  for (int i = 0; i < 3; ++i)
    Create();
  m_manager.GetSessionById(1)->SetDataHandle(Handle(0x100));
  m_manager.GetSessionById(2)->SetDataHandle(Handle(0x100));
  m_manager.GetSessionById(2)->SetVideoHandle(Handle(0x200));
  EXPECT_EQ(m_manager.GetSessionIdByHandle(GetParam().pHandle,
                                           static_cast<ENUM_MEDIA_TYPE>(GetParam().iType)),
            GetParam().uiExpected);
  // The handles are the fake's; clear them so the teardown does not close them.
  for (uint32_t uiId = 1; uiId <= 3; ++uiId) {
    m_manager.GetSessionById(uiId)->SetDataHandle(nullptr);
    m_manager.GetSessionById(uiId)->SetVideoHandle(nullptr);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, SessionHandleTest, ::testing::ValuesIn(kHandleCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Session object ---------------------------------------------------------------------------

struct SwitchCase {
  const char *pszName;
  uint32_t uiTransOption;
  uint32_t uiComOption;
  uint32_t uiExpected;
};
const SwitchCase kSwitchCases[] = {
    {"SendOnly", 1, 0xFFFFFFFFu, 0xD},  {"RecvOnly", 2, 0xFFFFFFFFu, 0x18},
    {"Both", 3, 0xFFFFFFFFu, 0x1D},     {"NoneStillDecoder", 0, 0xFFFFFFFFu, 0x8},
    {"MaskedByComOption", 3, 0x5, 0x5},
};
class StartSwitchTest : public ::testing::TestWithParam<SwitchCase> {};
TEST_P(StartSwitchTest, Computes) {
  CMediaSession session(nullptr, nullptr);
  session.SetDataComOption(GetParam().uiComOption);
  EXPECT_EQ(session.GetDataStartSwitch(GetParam().uiTransOption), GetParam().uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, StartSwitchTest, ::testing::ValuesIn(kSwitchCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(SessionObjectTest, DefaultsAndTransOptions) {
  CMediaSession session(nullptr, nullptr);
  ASSERT_NE(session.GetVideoParamsPtr(), nullptr);
  ASSERT_NE(session.GetDataParamsPtr(), nullptr);
  EXPECT_EQ(session.GetDataComOption(), 0xFFFFFFFFu);
  EXPECT_EQ(session.GetVideoComOption(), 0xFFFFFFFFu);
  EXPECT_EQ(session.IsOpenData(), 0u);
  EXPECT_EQ(session.GetVideoRunState(), 0u);
  session.SetDataTransOption(MEDIA_DIRECTION_SEND);
  EXPECT_EQ(session.GetDataTransOption(), 1u);
  session.SetDataTransOption(MEDIA_DIRECTION_RECV);
  EXPECT_EQ(session.GetDataTransOption(), 0u);
}

TEST(SessionObjectTest, SetDataParamsReplacesByACopy) {
  CMediaSession session(nullptr, nullptr);
  CMediaVideoParams params;
  params.m_stEncoder.m_uiWidth = 1920;
  ASSERT_EQ(session.SetDataParams(&params), 0);
  EXPECT_NE(session.GetDataParamsPtr(), &params);
  EXPECT_EQ(session.GetDataParamsPtr()->m_stEncoder.m_uiWidth, 1920u);
  EXPECT_EQ(session.SetDataParams(nullptr), -1);
  EXPECT_EQ(session.GetDataParamsPtr()->m_stEncoder.m_uiWidth, 1920u);
}

struct TeardownCase {
  const char *pszName;
  int iProtocol;
  bool bUninitTunnels;
};
const TeardownCase kTeardownCases[] = {
    {"ProjectionKeepsSubTunnels", MEDIA_CALL_PROTOCOL_PROJECTION, false},
    {"OtherProtocolTearsThemDown", 1, true},
};
class SessionTeardownTest : public ::testing::TestWithParam<TeardownCase> {};
TEST_P(SessionTeardownTest, ReleasesPreOpenHandles) {
  FakeVideo video;
  FakeVideo data;
  {
    CMediaSession session(&video, &data);
    EXPECT_EQ(video.CountOf("StgInitSubTunnel"), 1u);
    session.SetCallProtocol(static_cast<tagMEDIA_E_CALL_PROTOCOL>(GetParam().iProtocol));
    session.GetVideoParamsPtr()->m_pSocket = Handle(0x11);
    session.GetDataParamsPtr()->m_pSocket = Handle(0x22);
  }
  EXPECT_EQ(video.CountOf("PostClose " + FakeVideo::Ptr(Handle(0x11))), 1u);
  EXPECT_EQ(data.CountOf("PostClose " + FakeVideo::Ptr(Handle(0x22))), 1u);
  EXPECT_EQ(video.CountOf("StgUninitSubTunnel"), GetParam().bUninitTunnels ? 1u : 0u);
  EXPECT_EQ(video.CountOf("Close"), 0u);  // no channel was held
  EXPECT_EQ(data.CountOf("Close"), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, SessionTeardownTest, ::testing::ValuesIn(kTeardownCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Regression: a session deleted while its second-video channel was open only forgot the handle,
// so the channel went on streaming into a session that no longer existed.
TEST_F(SessionManagerTest, DeletingASessionClosesItsChannelHandles) {
  const uint32_t uiId = Create();
  m_manager.GetSessionById(uiId)->SetDataHandle(Handle(0x500));
  m_manager.GetSessionById(uiId)->SetVideoHandle(Handle(0x600));
  m_manager.DeleteSession(uiId);
  const std::vector<std::string> dataCalls = m_data.Calls();
  const std::vector<std::string> expected = {"Close " + FakeVideo::Ptr(Handle(0x500)) + " ffffffff",
                                             "CloseVideoHandle " + FakeVideo::Ptr(Handle(0x500))};
  EXPECT_EQ(dataCalls, expected);
  EXPECT_EQ(m_video.CountOf("Close " + FakeVideo::Ptr(Handle(0x600))), 1u);
  EXPECT_EQ(m_video.CountOf("CloseVideoHandle " + FakeVideo::Ptr(Handle(0x600))), 1u);
  EXPECT_EQ(m_manager.GetSessionIdByDataHandle(Handle(0x500)), 0u);
}

TEST_F(SessionManagerTest, FailedCloseStillFreesTheInstance) {
  m_data.m_uiCloseResult = kVideoErr;
  const uint32_t uiId = Create();
  m_manager.GetSessionById(uiId)->SetDataHandle(Handle(0x700));
  m_manager.DeleteSession(uiId);
  EXPECT_EQ(m_data.CountOf("CloseVideoHandle " + FakeVideo::Ptr(Handle(0x700))), 1u);
}

TEST(SessionManagerDestructorTest, DeletesAndClosesEverySessionLeft) {
  FakeVideo video;
  FakeVideo data;
  {
    CMediaSessionManager manager(&video, &data);
    for (uintptr_t i = 1; i <= 3; ++i) {
      CMediaSession *pSession = nullptr;
      manager.CreatSession(&pSession);
      pSession->SetDataHandle(Handle(0x1000 + i));
    }
  }
  EXPECT_EQ(data.CountOf("CloseVideoHandle"), 3u);
}

// ---- Storms -----------------------------------------------------------------------------------

// Several threads create sessions, give them channels, look them up by id and handle and delete
// them, while others look up and delete ids they do not own. Bounded in rounds.
TEST_F(SessionManagerTest, CreateLookUpDeleteStormFromSeveralThreads) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::atomic<uint32_t> uiFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        CMediaSession *pSession = nullptr;
        const uint32_t uiId = m_manager.CreatSession(&pSession);
        if (uiId == 0 || pSession == nullptr) {
          ++uiFailures;
          continue;
        }
        // Each thread's handles are its own, so only it can find them.
        void *pHandle = Handle(0x10000u * static_cast<uintptr_t>(t + 1) + r + 1);
        pSession->SetDataHandle(pHandle);
        if (m_manager.GetSessionIdByDataHandle(pHandle) != uiId) ++uiFailures;
        if (m_manager.GetSessionById(uiId).get() != pSession) ++uiFailures;
        (void)m_manager.GetSessionById(uiId + 1);  // may be another thread's, or none
        (void)m_manager.IsMediaSessionManagerEmpty();
        m_manager.DeleteSession(uiId);
        m_manager.DeleteSession(uiId);  // the second one only logs
      }
    });
  }
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(uiFailures.load(), 0u);
  EXPECT_TRUE(m_manager.IsMediaSessionManagerEmpty());
  EXPECT_EQ(m_data.CountOf("CloseVideoHandle"), static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
