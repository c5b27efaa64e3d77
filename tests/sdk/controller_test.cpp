// The public controller over the real projection client (with the recording media service):
// argument checks, notification dispatch to completion callbacks and the delegate, the fixed
// faults around stored callbacks and connection state, and the volume-key steering.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lumora/lumora_service_controller.h"
#include "sdk/controller/controller_log.h"
#include "sdk/controller_test_util.h"
#include "sdk/sdk_test_util.h"
#include "shims/app_group.h"
#include "shims/user_defaults.h"
#include "shims/volume_control.h"

using ctltest::Event;
using ctltest::FakeCalls;
using ctltest::Feed;
using ctltest::FeedWord;
using ctltest::IntRecorder;
using ctltest::Recorded;

namespace {

std::shared_ptr<ctltest::RecordingDelegate> g_delegate;

class ControllerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(m_dir.Path().empty());
    ASSERT_EQ(AppGroupSetContainerRoot(m_dir.File("groups").c_str()), 0);
    ASSERT_EQ(SandboxSetDocumentsDirectory(m_dir.File("home/Documents").c_str()), 0);
    auto controller = LumoraServiceController::shareInstance();
    ASSERT_TRUE(controller);
    g_delegate = std::make_shared<ctltest::RecordingDelegate>();
    controller->setNotifyDelegate(g_delegate);
    LumoraServiceAppInfo info;
    info.appInfo = "com.lumora.test";
    info.exePath = "/tmp";
    ASSERT_EQ(controller->create(&info), 0);
  }
  void TearDown() override {
    lumora::sdk::ControllerSetCallsForTest(nullptr);
    // Ends the client and its notify thread before the test's statics go.
    auto controller = LumoraServiceController::shareInstance();
    if (controller) {
      EXPECT_EQ(controller->destroy(), 0);
    }
  }

 private:
  sdktest::TempDir m_dir;
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new ControllerEnvironment());

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = LumoraServiceController::shareInstance();
    ASSERT_TRUE(c);
    FakeCalls::Instance().Reset();
    FakeCalls::Instance().Install();
    Recorded().Clear();
  }
  void TearDown() override {
    // Leave sharing and sound off for the next test.
    c->changeStateToStop();
    lumora::sdk::ControllerSetCallsForTest(nullptr);
    SharePolicy off;
    (void)c->setPolicy(&off);
  }
  // Sharing with sound, as after notify 4 and a policy with sound.
  void ShareWithSound() {
    Feed(LUMORA_NOTIFY_SHARE_STARTED, 0, 0, nullptr);
    SharePolicy policy;
    policy.isShareAudio = true;
    ASSERT_EQ(c->setPolicy(&policy), 0);
  }
  std::shared_ptr<LumoraServiceController> c;
};

// ---- Argument checks ------------------------------------------------------------------------

struct RejectCase {
  const char *pszName;
  std::function<int(LumoraServiceController &)> call;
};

const std::vector<std::string> kNineAddresses(9, "127.0.0.1");

const RejectCase kRejects[] = {
    {"DiscoverPort65536",
     [](LumoraServiceController &c) { return c.discover("AAAAAAAA", nullptr, 65536, {}); }},
    {"DiscoverPortNegative",
     [](LumoraServiceController &c) { return c.discover("AAAAAAAA", nullptr, -1, {}); }},
    {"DiscoverNullCode", [](LumoraServiceController &c) { return c.discover(nullptr, "", 0, {}); }},
    {"DiscoverEmptyCode", [](LumoraServiceController &c) { return c.discover("", "", 0, {}); }},
    // A code or lookup address that does not fit its field with the terminator would be sent
    // empty (an empty lookup address decodes the code locally instead of asking the service).
    {"DiscoverCode64",
     [](LumoraServiceController &c) {
       return c.discover(std::string(64, 'A').c_str(), nullptr, 0, {});
     }},
    {"DiscoverCode65",
     [](LumoraServiceController &c) {
       return c.discover(std::string(65, 'A').c_str(), nullptr, 0, {});
     }},
    {"DiscoverAddress128",
     [](LumoraServiceController &c) {
       return c.discover("AAAAAAAA", std::string(128, '1').c_str(), 443, {});
     }},
    {"DiscoverAddress129",
     [](LumoraServiceController &c) {
       return c.discover("AAAAAAAA", std::string(129, '1').c_str(), 443, {});
     }},
    {"ConnectPort65536",
     [](LumoraServiceController &c) {
       const std::vector<std::string> one{"127.0.0.1"};
       return c.connect(&one, 65536, "", {});
     }},
    {"ConnectNullList", [](LumoraServiceController &c) { return c.connect(nullptr, 1, "", {}); }},
    {"ConnectNineAddresses",
     [](LumoraServiceController &c) { return c.connect(&kNineAddresses, 1, "", {}); }},
    {"PolicyNull", [](LumoraServiceController &c) { return c.setPolicy(nullptr); }},
    {"PolicyQualityThree",
     [](LumoraServiceController &c) {
       SharePolicy p;
       p.shareQuality = 3;
       return c.setPolicy(&p);
     }},
    {"PolicyQualityNegative",
     [](LumoraServiceController &c) {
       SharePolicy p;
       p.shareQuality = -1;
       return c.setPolicy(&p);
     }},
    {"LogPath227",
     [](LumoraServiceController &c) {
       LumoraServiceLogInfo log;
       log.path = "/" + std::string(226, 'a');
       return c.setLog(&log);
     }},
    {"LogLevelFour",
     [](LumoraServiceController &c) {
       LumoraServiceLogInfo log;
       log.path = "/tmp";
       log.logLevel = 4;
       return c.setLog(&log);
     }},
    {"TlsNoCaPath",
     [](LumoraServiceController &c) {
       LumoraServiceTlsInfo tls;
       tls.clientCertpath = "/tmp";
       return c.setTls(&tls, {});
     }},
    {"TlsNoClientPath",
     [](LumoraServiceController &c) {
       LumoraServiceTlsInfo tls;
       tls.caCertpath = "/tmp";
       return c.setTls(&tls, {});
     }},
};

class ControllerReject : public ControllerTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(ControllerReject, ReturnsMinusOne) {
  EXPECT_EQ(GetParam().call(*c), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerReject, ::testing::ValuesIn(kRejects),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ControllerTest, BoundaryArgumentsReachTheCInterface) {
  const auto settled = [](const DiscoverResult &) { ctltest::AddNamed("settled"); };
  // Port 65535 passes the controller; the code is upper-cased and decoded by the client.
  EXPECT_EQ(c->discover("aaaaaaaa", nullptr, 65535, settled), 0);
  // The longest code that fits its 64-byte field reaches the client (which refuses it later,
  // asynchronously, as malformed).
  EXPECT_EQ(c->discover(std::string(63, 'a').c_str(), nullptr, 0, settled), 0);
  // An empty list passes the controller and is refused by the C interface.
  const std::vector<std::string> none;
  EXPECT_EQ(c->connect(&none, 4999, nullptr, {}), static_cast<int>(LUMORA_E_PARAM));
  // A path of exactly 226 characters passes the controller and arrives empty.
  LumoraServiceLogInfo log;
  log.enable = true;
  log.path = "/" + std::string(225, 'a');
  EXPECT_EQ(c->setLog(&log), static_cast<int>(LUMORA_E_FAILED));
  // The client answers searches in order, and only the two good codes are answered with a result:
  // once both have been, nothing of this test can reach the next test's callbacks.
  ASSERT_EQ(c->discover("aaaaaaaa", nullptr, 0, settled), 0);
  EXPECT_TRUE(Recorded().WaitForCount("settled", 2));
}

TEST_F(ControllerTest, RejectedConnectStoresNoCallback) {
  const std::vector<std::string> none;
  ASSERT_EQ(c->connect(&none, 4999, nullptr,
                       [](const DeviceInfo &d) { ctltest::AddNamed("first", d.deviceName); }),
            static_cast<int>(LUMORA_E_PARAM));
  ASSERT_EQ(c->connect(&kNineAddresses, 4999, nullptr,
                       [](const DeviceInfo &) { ctltest::AddNamed("second"); }),
            -1);
  LumoraDeviceInfo body{};
  std::strcpy(body.deviceName, "room");
  Feed(LUMORA_NOTIFY_CONNECTED, 0, 0, &body);
  EXPECT_EQ(Recorded().Of("first").size(), 1u);
  EXPECT_TRUE(Recorded().Of("second").empty());
}

TEST_F(ControllerTest, RejectedDiscoverStoresNoCallback) {
  ASSERT_EQ(c->discover("aaaaaaaa", nullptr, 0,
                        [](const DiscoverResult &) { ctltest::AddNamed("first"); }),
            0);
  ASSERT_EQ(c->discover(std::string(64, 'a').c_str(), nullptr, 0,
                        [](const DiscoverResult &) { ctltest::AddNamed("second"); }),
            -1);
  // The local decode of the first code answers through the stored callback.
  EXPECT_TRUE(Recorded().WaitFor("first", [](const Event &) { return true; }));
  EXPECT_TRUE(Recorded().Of("second").empty());
}

// Regression: setTls stored its callback before checking, so a refused call replaced the app's.
TEST_F(ControllerTest, RejectedSetTlsKeepsTheEarlierCallback) {
  LumoraServiceTlsInfo tls;
  tls.caCertpath = "/tmp";
  tls.clientCertpath = "/tmp";
  (void)c->setTls(&tls, IntRecorder("first"));
  tls.clientCertpath.reset();
  EXPECT_EQ(c->setTls(&tls, IntRecorder("second")), -1);
  LumoraCertfileInfo cert{};
  Feed(LUMORA_NOTIFY_CERT_VERIFY_FAILED, 0, 0, &cert);
  ASSERT_EQ(Recorded().Of("first").size(), 1u);
  EXPECT_EQ(Recorded().Of("first")[0].a, -1);
  EXPECT_TRUE(Recorded().Of("second").empty());
}

TEST_F(ControllerTest, EmptyLogPathGetsTheCachesFolderWrittenBack) {
  LumoraServiceLogInfo log;
  log.enable = true;
  log.path = "";
  log.logLevel = 3;
  EXPECT_EQ(c->setLog(&log), 0);
  ASSERT_TRUE(log.path.has_value());
  const std::string suffix = "/home/Library/Caches/Logs";
  ASSERT_GE(log.path->size(), suffix.size());
  EXPECT_EQ(log.path->substr(log.path->size() - suffix.size()), suffix);
  struct stat st {};
  EXPECT_EQ(stat((*log.path + "/projection_client.log").c_str(), &st), 0);
  log.logLevel = 2;
  (void)c->setLog(&log);
}

// ---- Dispatch from the real client's notify thread ------------------------------------------

TEST_F(ControllerTest, RealNotificationsReachCallbackAndDelegateOnTheNotifyThread) {
  // A letters code decoded locally: notify 2 with one address and its password.
  ASSERT_EQ(c->discover("aaaaaaaa", "", 0,
                        [](const DiscoverResult &r) {
                          Event e;
                          e.kind = "discover";
                          e.text = r.password;
                          e.list = *r.address_list;
                          Recorded().Add(e);
                        }),
            0);
  Event found;
  ASSERT_TRUE(Recorded().WaitFor(
      "discover", [](const Event &) { return true; }, 8000, &found));
  EXPECT_EQ(found.list, std::vector<std::string>{"0.0.0.0"});
  EXPECT_EQ(found.text, "000000");
  EXPECT_NE(found.thread, std::this_thread::get_id());
  // Sharing without a connection fails: notify 0 reaches the delegate on the same thread.
  ASSERT_EQ(c->createDataTunnel(IntRecorder("started")), 0);
  Event error;
  ASSERT_TRUE(Recorded().WaitFor(
      "error", [](const Event &e) { return e.a == LUMORA_ERR_START_SHARE || e.a == 25; }, 8000,
      &error));
  EXPECT_EQ(error.thread, found.thread);
  EXPECT_TRUE(Recorded().Of("started").empty());
}

// ---- Dispatch through the notify callback ---------------------------------------------------

struct ResultCase {
  const char *pszName;
  uint32_t uiId;
  std::function<int(LumoraServiceController &, LumoraServiceController::IntCallback)> store;
};

const ResultCase kResultCases[] = {
    {"MicMute", LUMORA_NOTIFY_MIC_MUTE_RESULT,
     [](LumoraServiceController &c, auto cb) { return c.setRemoteMicMute(true, cb); }},
    {"SpeakerVolume", LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT,
     [](LumoraServiceController &c, auto cb) { return c.setSpeakerVolume(3, cb); }},
    {"SpeakerMute", LUMORA_NOTIFY_SPEAKER_MUTE_RESULT,
     [](LumoraServiceController &c, auto cb) { return c.setRemoteSpeakerMute(true, cb); }},
    {"CameraMute", LUMORA_NOTIFY_CAMERA_MUTE_RESULT,
     [](LumoraServiceController &c, auto cb) { return c.setRemoteCameraMute(false, cb); }},
    {"LeaveConference", LUMORA_NOTIFY_LEAVE_CONF_RESULT,
     [](LumoraServiceController &c, auto cb) { return c.leaveConference(cb); }},
    {"FinishConference", LUMORA_NOTIFY_END_CONF_RESULT,
     [](LumoraServiceController &c, auto cb) { return c.finishConference(cb); }},
};

class ControllerResult : public ControllerTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ControllerResult, StoredCallbackGetsTheResultWordOnTheNotifyThread) {
  const ResultCase &rc = GetParam();
  FakeCalls::Instance().SetRequestResult(0);
  (void)rc.store(*c, IntRecorder("result"));
  Feed(rc.uiId, 0, 0, nullptr);  // no body: nothing is called
  EXPECT_TRUE(Recorded().Of("result").empty());
  FeedWord(rc.uiId, 42);
  const auto got = Recorded().Of("result");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a, 42);
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerResult, ::testing::ValuesIn(kResultCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct ChangeCase {
  const char *pszName;
  uint32_t uiId;
  uint32_t uiValue;
  int iMask;
  RemoteServiceStatus expected;
};

RemoteServiceStatus With(bool RemoteServiceStatus::*pFlag) {
  RemoteServiceStatus s;
  s.*pFlag = true;
  return s;
}

RemoteServiceStatus WithVolume(int iVolume) {
  RemoteServiceStatus s;
  s.volume = iVolume;
  return s;
}

const ChangeCase kChangeCases[] = {
    {"MicMute", LUMORA_NOTIFY_MIC_MUTE_CHANGED, 1, 16, With(&RemoteServiceStatus::isMute)},
    {"CameraMute", LUMORA_NOTIFY_CAMERA_MUTE_CHANGED, 7, 8,
     With(&RemoteServiceStatus::isCameraMute)},
    {"SpeakerVolume", LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 13, 4, WithVolume(13)},
    {"SpeakerMute", LUMORA_NOTIFY_SPEAKER_MUTE_CHANGED, 1, 2,
     With(&RemoteServiceStatus::isSpeakerMute)},
    {"Chairman", LUMORA_NOTIFY_CHAIRMAN_CHANGED, 1, 1, With(&RemoteServiceStatus::isChairman)},
    {"MicUnmuted", LUMORA_NOTIFY_MIC_MUTE_CHANGED, 0, 16, RemoteServiceStatus()},
};

class ControllerChange : public ControllerTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ControllerChange, DelegateHearsOnlyTheChangedValueWithItsMask) {
  const ChangeCase &cc = GetParam();
  FeedWord(cc.uiId, cc.uiValue);
  const auto got = Recorded().Of("change");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a, cc.iMask);
  const RemoteServiceStatus &s = got[0].status;
  EXPECT_EQ(s.isMute, cc.expected.isMute);
  EXPECT_EQ(s.isCameraMute, cc.expected.isCameraMute);
  EXPECT_EQ(s.isSpeakerMute, cc.expected.isSpeakerMute);
  EXPECT_EQ(s.isChairman, cc.expected.isChairman);
  EXPECT_EQ(s.isBase, false);
  EXPECT_EQ(s.volume, cc.expected.volume);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerChange, ::testing::ValuesIn(kChangeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ControllerTest, DiscoverResultTakesTheCountedAddressesInOrder) {
  auto record = [](const DiscoverResult &r) {
    Event e;
    e.kind = "discover";
    e.list = *r.address_list;
    e.text = r.password;
    e.a = r.result;
    Recorded().Add(e);
  };
  ASSERT_EQ(c->discover("AAAAAAAA", "", 0, record), 0);
  ASSERT_TRUE(Recorded().WaitFor("discover", [](const Event &) { return true; }));
  Recorded().Clear();
  auto body = std::make_unique<LumoraDiscoverResult>();
  std::memset(body.get(), 'x', sizeof(*body));  // no terminator anywhere
  for (int i = 0; i < 8; ++i)
    std::snprintf(body->address[i], LUMORA_ADDR_LEN, "127.0.0.%d", i + 1);
  body->addressNum = 0;
  Feed(LUMORA_NOTIFY_CODE_RESOLVED, 0, 0, body.get());
  EXPECT_TRUE(Recorded().Of("discover").empty());
  body->addressNum = 3;
  Feed(LUMORA_NOTIFY_CODE_RESOLVED, 0, 0, body.get());
  body->addressNum = 1000;  // more than the body holds: at most 8
  Feed(LUMORA_NOTIFY_CODE_RESOLVED, 0, 0, body.get());
  const auto got = Recorded().Of("discover");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].list, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
  EXPECT_EQ(got[0].text, std::string(LUMORA_DISCOVER_PASSWORD_LEN, 'x'));
  EXPECT_EQ(got[0].a, 0);
  EXPECT_EQ(got[1].list.size(), 8u);
  EXPECT_EQ(got[1].list[7], "127.0.0.8");
}

// Regression: the version text was read up to a terminator that a 64-byte body need not hold.
TEST_F(ControllerTest, LatestVersionTextIsReadWithinItsField) {
  (void)c->getSDKLatestVersion([](const std::string &text) {
    Event e;
    e.kind = "version";
    e.text = text;
    Recorded().Add(e);
  });
  auto body = std::make_unique<char[]>(LUMORA_VERSION_TEXT_LEN);  // exactly the field, no NUL
  std::memset(body.get(), '9', LUMORA_VERSION_TEXT_LEN);
  Feed(LUMORA_NOTIFY_LATEST_VERSION, 0, 0, body.get());
  const auto got = Recorded().Of("version");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::string(LUMORA_VERSION_TEXT_LEN, '9'));
}

// Regression: isConnected changed only when a callback was stored.
TEST_F(ControllerTest, ConnectionStateFollowsTheNotificationsWithoutCallbacks) {
  const std::vector<std::string> none;
  (void)c->connect(&none, 4999, nullptr, {});  // stores an empty callback
  LumoraDeviceInfo body{};
  Feed(LUMORA_NOTIFY_CONNECTED, 0, 0, &body);
  EXPECT_TRUE(c->isConnected());
  Feed(LUMORA_NOTIFY_SHARE_STATUS, LUMORA_SERV_NO_CONNECTION, 0, nullptr);
  EXPECT_FALSE(c->isConnected());
  Feed(LUMORA_NOTIFY_CONNECTED, 0, 0, &body);
  EXPECT_TRUE(c->isConnected());
  Feed(LUMORA_NOTIFY_CONNECTED, 0, 0, nullptr);  // absent body changes nothing
  EXPECT_TRUE(c->isConnected());
  Feed(LUMORA_NOTIFY_DISCONNECTED, 0, 0, nullptr);
  EXPECT_FALSE(c->isConnected());
}

TEST_F(ControllerTest, ConnectResultBuildsTheDeviceInfo) {
  const std::vector<std::string> none;
  (void)c->connect(&none, 4999, nullptr, [](const DeviceInfo &d) {
    Event e;
    e.kind = "connected";
    e.text = d.deviceAddress + "|" + d.deviceName;
    e.a = d.isSupportRemote ? 1 : 0;
    Recorded().Add(e);
  });
  auto body = std::make_unique<LumoraDeviceInfo>();
  std::memset(body.get(), 'n', sizeof(*body));
  std::strcpy(body->deviceAddress, "127.0.0.9");
  body->isSupportRemote = 2;
  Feed(LUMORA_NOTIFY_CONNECTED, 0, 0, body.get());
  const auto got = Recorded().Of("connected");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "127.0.0.9|" + std::string(LUMORA_DEVICE_NAME_LEN, 'n'));
  EXPECT_EQ(got[0].a, 1);
}

TEST_F(ControllerTest, StatusReplyRefreshesHubVolumeAndReachesTheAppCallback) {
  FakeCalls::Instance().SetRequestResult(0);
  ASSERT_EQ(c->getRemoteServiceStatus(ctltest::StatusRecorder()), 0);
  const LumoraRemoteServiceStatus body{1, 0, 17, 1, 0, 1};
  Feed(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &body);
  EXPECT_EQ(c->hubVolume(), 17);
  const auto got = Recorded().Of("status");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].status.isMute);
  EXPECT_FALSE(got[0].status.isCameraMute);
  EXPECT_TRUE(got[0].status.isSpeakerMute);
  EXPECT_TRUE(got[0].status.isBase);
  EXPECT_EQ(got[0].status.volume, 17);
}

// Regression: the controller's own volume steps replaced the app's stored callback (with one
// that does nothing), so the app never heard the outcome of its own request.
TEST_F(ControllerTest, OwnRequestsNeitherReplaceNorStealTheAppsCallback) {
  FakeCalls::Instance().SetRequestResult(0);
  ShareWithSound();  // the policy's own step to volume 10
  ASSERT_EQ(c->setSpeakerVolume(5, IntRecorder("app")), 0);
  c->volumeChanged(0.6f, "Audio/Video", "ExplicitVolumeChange");  // a status query, a step to 11
  // Outcomes arrive in request order: the policy's step, the app's request, the key's step.
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, 20);
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, 21);
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, 22);
  auto got = Recorded().Of("app");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a, 21);
  EXPECT_EQ(FakeCalls::Instance().Volumes(), (std::vector<uint32_t>{10, 5, 11}));

  // The key's status query answers first and does not reach the app's status callback.
  ASSERT_EQ(c->getRemoteServiceStatus(ctltest::StatusRecorder()), 0);
  const LumoraRemoteServiceStatus first{0, 0, 3, 0, 0, 0};
  const LumoraRemoteServiceStatus second{0, 0, 4, 0, 0, 0};
  Feed(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &first);
  Feed(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &second);
  ASSERT_EQ(Recorded().Of("status").size(), 1u);
  EXPECT_EQ(Recorded().Of("status")[0].a, 4);
  EXPECT_EQ(c->hubVolume(), 4);  // both refresh the receiver's volume

  // A failed request settles its place through notify 0.
  ASSERT_EQ(c->setSpeakerVolume(6, IntRecorder("app2")), 0);
  c->volumeChanged(0.8f, "Audio/Video", "ExplicitVolumeChange");     // a query and a step to 5
  Feed(LUMORA_NOTIFY_ERROR, LUMORA_ERR_SPEAKER_VOLUME, 0, nullptr);  // the app's request failed
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, 5);                  // the key's step
  Feed(LUMORA_NOTIFY_ERROR, LUMORA_ERR_CONF_QUERY, 0, nullptr);      // the key's query failed
  EXPECT_TRUE(Recorded().Of("app2").empty());
  ASSERT_EQ(c->setSpeakerVolume(7, IntRecorder("app3")), 0);
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, 9);
  got = Recorded().Of("app3");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a, 9);
}

// Regression: requests still unanswered when the connection ended kept their places in the
// order, so every later outcome went to the owner before its own: the app's first status and
// volume outcomes after a reconnect were taken for the controller's own and never reached the
// app's callbacks.
struct EndCase {
  const char *pszName;
  uint32_t uiId;
  uint32_t uiParam1;
};

const EndCase kEndCases[] = {
    {"Disconnected", LUMORA_NOTIFY_DISCONNECTED, 0},
    {"ConnectionLost", LUMORA_NOTIFY_SHARE_STATUS, LUMORA_SERV_NO_CONNECTION},
};

class ControllerConnectionEnd : public ControllerTest,
                                public ::testing::WithParamInterface<EndCase> {};

TEST_P(ControllerConnectionEnd, UnansweredRequestsDoNotOutliveTheConnection) {
  FakeCalls::Instance().SetRequestResult(0);
  ShareWithSound();                                               // a step to 10, never answered
  c->volumeChanged(0.6f, "Audio/Video", "ExplicitVolumeChange");  // a query and a step, the same
  Feed(GetParam().uiId, GetParam().uiParam1, 2, nullptr);
  EXPECT_FALSE(c->isConnected());
  // The next connection: the app's own requests and their outcomes.
  ASSERT_EQ(c->setSpeakerVolume(5, IntRecorder("volume")), 0);
  ASSERT_EQ(c->getRemoteServiceStatus(ctltest::StatusRecorder()), 0);
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, 1);
  const LumoraRemoteServiceStatus body{0, 0, 6, 0, 0, 0};
  Feed(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &body);
  ASSERT_EQ(Recorded().Of("volume").size(), 1u);
  EXPECT_EQ(Recorded().Of("volume")[0].a, 1);
  ASSERT_EQ(Recorded().Of("status").size(), 1u);
  EXPECT_EQ(Recorded().Of("status")[0].a, 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerConnectionEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ControllerTest, ShareStoppedByTheReceiverStopsThePumpsBeforeTheDelegateHears) {
  ASSERT_EQ(c->startSharing(IntRecorder("started")), 0);
  Feed(LUMORA_NOTIFY_SHARE_STARTED, 0, 0, nullptr);
  EXPECT_TRUE(c->isShareScreen());
  EXPECT_FALSE(c->timerMainApp().empty());
  EXPECT_EQ(Recorded().Of("started").size(), 1u);
  Feed(LUMORA_NOTIFY_SHARE_STATUS, LUMORA_SERV_SHARING, 7, nullptr);  // status 1: nothing stops
  EXPECT_TRUE(c->isShareScreen());
  Feed(LUMORA_NOTIFY_SHARE_STATUS, LUMORA_SERV_SHARE_STOPPED, 3, nullptr);
  const auto got = Recorded().Of("share");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].a, LUMORA_SERV_SHARING);
  EXPECT_TRUE(got[0].bShareScreenAtCall);
  EXPECT_EQ(got[1].a, LUMORA_SERV_SHARE_STOPPED);
  EXPECT_EQ(got[1].b, 3);
  EXPECT_FALSE(got[1].bShareScreenAtCall);
  EXPECT_TRUE(got[1].timerAtCall.empty());
  EXPECT_FALSE(sendAudioDataSign.load());
}

TEST_F(ControllerTest, ConferenceStateIsStoredInTheSharedDefaultsAndReachesTheDelegate) {
  c->initDataBuffer("group.lumora.conf");
  const LumoraConfStateInfo body{1, 0};
  Feed(LUMORA_NOTIFY_CONF_STATE, 0, 0, &body);
  int64_t llConf = -1;
  EXPECT_EQ(UserDefaultsGetInteger("group.lumora.conf", "isConf", &llConf), 0);
  EXPECT_EQ(llConf, 1);
  const auto got = Recorded().Of("conf");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a, 1);
  EXPECT_EQ(got[0].b, 0);
  c->releaseShareMemery();
}

TEST_F(ControllerTest, UnknownIdsAndAbsentBodiesChangeNothing) {
  const int iHub = c->hubVolume();
  for (uint32_t uiId : {18u, 23u, 1000u, 6u, 15u, 22u, 19u, 21u})
    Feed(uiId, 0, 0, nullptr);
  EXPECT_EQ(c->hubVolume(), iHub);
  EXPECT_TRUE(Recorded().Of("change").empty());
  EXPECT_TRUE(Recorded().Of("conf").empty());
}

// Regression: the receiver's speaker volume was kept whatever its word said, so a report out
// of 0..21 made the volume keys send steps the C interface refuses (and a negative one wrapped).
struct HubCase {
  const char *pszName;
  uint32_t uiId;
  uint32_t uiVolume;
  int iKept;  // hubVolume afterwards, from 5 before
};

const HubCase kHubCases[] = {
    {"ChangeTo0", LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 0, 0},
    {"ChangeTo21", LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 21, 21},
    {"ChangeTo22IsRefused", LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 22, 5},
    {"ChangeToAllOnesIsRefused", LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 0xFFFFFFFFu, 5},
    {"StatusWith21", LUMORA_NOTIFY_CONF_STATUS, 21, 21},
    {"StatusWith22IsRefused", LUMORA_NOTIFY_CONF_STATUS, 22, 5},
    {"StatusWithMinusOneIsRefused", LUMORA_NOTIFY_CONF_STATUS, 0xFFFFFFFFu, 5},
};

class ControllerHubVolume : public ControllerTest, public ::testing::WithParamInterface<HubCase> {};

TEST_P(ControllerHubVolume, OnlyVolumesOfTheReceiversRangeAreKeptAndStepped) {
  const HubCase &hc = GetParam();
  ShareWithSound();
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 5);
  if (hc.uiId == LUMORA_NOTIFY_CONF_STATUS) {
    const LumoraRemoteServiceStatus body{0, 0, hc.uiVolume, 0, 0, 0};
    Feed(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &body);
  } else {
    FeedWord(hc.uiId, hc.uiVolume);
  }
  EXPECT_EQ(c->hubVolume(), hc.iKept);
  // A volume-down press steps from the kept volume, never below 0.
  FakeCalls::Instance().Reset();
  FakeCalls::Instance().Install();
  lumora::shims::SharedVolumeControl()->SetOutputVolume(0.0f);
  lumora::shims::SharedVolumeControl()->PressVolumeDown();
  const std::vector<uint32_t> expected =
      hc.iKept >= 1 ? std::vector<uint32_t>{static_cast<uint32_t>(hc.iKept - 1)}
                    : std::vector<uint32_t>{};
  EXPECT_EQ(FakeCalls::Instance().Volumes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerHubVolume, ::testing::ValuesIn(kHubCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Regression: past 64 outstanding requests of one kind the oldest owner was forgotten without a
// word. The request forgotten is the one most likely never to be answered; the newest still
// gets its outcome routed.
TEST_F(ControllerTest, SixtyFifthOutstandingRequestIsRoutedAndTheDropIsLogged) {
  const uint32_t uiMask = lumora::sdk::CtlLogMask();
  lumora::sdk::CtlLogSetMask(lumora::sdk::kCtlLogError | lumora::sdk::kCtlLogWarn);
  Feed(LUMORA_NOTIFY_DISCONNECTED, 0, 0, nullptr);  // no request of an earlier test outstanding
  ShareWithSound();
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 21);  // at the top: a volume-up press only asks
  FakeCalls::Instance().Reset();
  FakeCalls::Instance().Install();
  FakeCalls::Instance().SetRequestResult(0);
  for (int i = 0; i < 64; ++i)
    c->volumeChanged(0.6f, "Audio/Video", "ExplicitVolumeChange");  // the controller's queries
  ASSERT_EQ(FakeCalls::Instance().StatusQueries(), 64u);
  ASSERT_TRUE(FakeCalls::Instance().Volumes().empty());
  testing::internal::CaptureStderr();
  ASSERT_EQ(c->getRemoteServiceStatus(ctltest::StatusRecorder()), 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  lumora::sdk::CtlLogSetMask(uiMask);
  EXPECT_NE(printed.find("more than 64 remote service status requests outstanding"),
            std::string::npos)
      << printed;
  // The first query is never answered; the 63 after it are, and then the app's.
  const LumoraRemoteServiceStatus own{0, 0, 3, 0, 0, 0};
  for (int i = 0; i < 63; ++i)
    Feed(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &own);
  EXPECT_TRUE(Recorded().Of("status").empty());
  const LumoraRemoteServiceStatus apps{0, 0, 7, 0, 0, 0};
  Feed(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &apps);
  const auto got = Recorded().Of("status");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a, 7);
}

// ---- Volume keys steer the receiver ---------------------------------------------------------

struct VolumeCase {
  const char *pszName;
  int iHub;
  std::vector<int> presses;  // +1 up, -1 down, 0 the forced return to volume 0
  std::vector<uint32_t> expected;
};

const VolumeCase kVolumeCases[] = {
    {"UpFrom20To21", 20, {+1}, {21}},
    {"UpAt21SendsNothing", 21, {+1}, {}},
    {"DownAt0SendsNothing", 0, {-1}, {}},
    {"DownFrom5To4", 5, {-1}, {4}},
    {"ForcedZeroAfterUpOnlyClearsTheCount", 5, {+1, 0, -1}, {6, 4}},
};

class ControllerVolume : public ControllerTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(ControllerVolume, KeysStepTheReceiverVolumeWithinItsRange) {
  const VolumeCase &vc = GetParam();
  ShareWithSound();
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, static_cast<uint32_t>(vc.iHub));
  FakeCalls::Instance().Reset();
  FakeCalls::Instance().Install();
  auto *pVolume = lumora::shims::SharedVolumeControl();
  pVolume->SetOutputVolume(0.0f);
  for (int iPress : vc.presses) {
    if (iPress > 0) pVolume->PressVolumeUp();
    if (iPress < 0) pVolume->PressVolumeDown();
    if (iPress == 0) {
      pVolume->SetOutputVolume(0.0f);
      pVolume->PostVolumeChange({"Audio/Video", 0.0f, "ExplicitVolumeChange"});
    }
  }
  EXPECT_EQ(FakeCalls::Instance().Volumes(), vc.expected);
  EXPECT_EQ(FakeCalls::Instance().StatusQueries(), vc.presses.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerVolume, ::testing::ValuesIn(kVolumeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ControllerTest, VolumeEventsOutsideSharedSoundOrNotExplicitChangeNothing) {
  auto *pVolume = lumora::shims::SharedVolumeControl();
  FeedWord(LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, 5);
  const int iAddNum = c->addNum();
  pVolume->PressVolumeUp();  // not sharing
  EXPECT_TRUE(FakeCalls::Instance().Volumes().empty());
  ShareWithSound();
  FakeCalls::Instance().Reset();
  FakeCalls::Instance().Install();
  pVolume->PostVolumeChange({"Audio/Video", 0.5f, "RouteChange"});
  pVolume->PostVolumeChange({"Ringtone", 0.5f, "ExplicitVolumeChange"});
  EXPECT_TRUE(FakeCalls::Instance().Volumes().empty());
  EXPECT_EQ(c->addNum(), iAddNum);
}

TEST_F(ControllerTest, RouteChangeRestoresThePhoneVolumeWhileSoundIsShared) {
  auto *pVolume = lumora::shims::SharedVolumeControl();
  pVolume->SetOutputVolume(0.75f);
  SharePolicy policy;
  policy.isShareAudio = true;
  ASSERT_EQ(c->setPolicy(&policy), 0);  // remembers 0.75
  EXPECT_FLOAT_EQ(c->currentVolume(), 0.75f);
  pVolume->SetOutputVolume(0.0f);
  pVolume->PostRouteChange(3);  // another reason: ignored
  EXPECT_FLOAT_EQ(pVolume->OutputVolume(), 0.0f);
  pVolume->PostRouteChange(lumora::shims::kRouteChangeOldDeviceUnavailable);
  EXPECT_FLOAT_EQ(pVolume->OutputVolume(), 0.75f);
  policy.isShareAudio = false;
  pVolume->SetOutputVolume(0.1f);
  ASSERT_EQ(c->setPolicy(&policy), 0);  // sound off: the remembered volume comes back
  EXPECT_FLOAT_EQ(pVolume->OutputVolume(), 0.75f);
}

TEST_F(ControllerTest, HostNamesOfLoopbackAndRefusalOfNonAddresses) {
  EXPECT_EQ(c->hostnamesForIPv4Address("not an address"), nullptr);
  EXPECT_EQ(c->hostnamesForIPv4Address(nullptr), nullptr);
  const auto names = c->hostnamesForIPv4Address("127.0.0.1");
  if (names) {
    EXPECT_FALSE(names->empty());
  }
}

}  // namespace
