// The controller's life from the first shareInstance to destroy, in its own process (destroy
// ends the singleton for the rest of the process): the checks of create, a start of sharing that
// the C interface refuses, and a destroy while the pumps still run.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lumora/lumora_service_controller.h"
#include "sdk/controller_test_util.h"
#include "sdk/sdk_test_util.h"
#include "shims/app_group.h"

using ctltest::FakeCalls;
using ctltest::Recorded;

namespace {

// App-info texts around their 128-byte fields (127 characters and the terminator fit).
struct TextLengthCase {
  const char *pszName;
  bool bExePath;
  size_t uiLength;
  const char *pszRefusal;  // null: create passes
};
const TextLengthCase kTextLengthCases[] = {
    {"AppInfo127", false, 127, nullptr},
    {"AppInfo128", false, 128, "AppInfo Length Exceeds LUMORA_MAX_APPID"},
    {"AppInfo129", false, 129, "AppInfo Length Exceeds LUMORA_MAX_APPID"},
    {"ExePath127", true, 127, nullptr},
    {"ExePath128", true, 128, "ExePath Length Exceeds LUMORA_MAX_EXEPATH"},
    {"ExePath129", true, 129, "ExePath Length Exceeds LUMORA_MAX_EXEPATH"},
};

TEST(ControllerLifeCycle, FromFirstInstanceToDestroy) {
  sdktest::TempDir dir;
  ASSERT_EQ(AppGroupSetContainerRoot(dir.File("groups").c_str()), 0);
  auto c = LumoraServiceController::shareInstance();
  ASSERT_TRUE(c);
  EXPECT_EQ(LumoraServiceController::shareInstance(), c);  // one per process
  EXPECT_EQ(c->addNum(), 0);

  LumoraServiceAppInfo info;
  info.appInfo = "com.lumora.lifecycle";
  {
    SCOPED_TRACE("create before a delegate is set");
    EXPECT_EQ(c->create(&info), -1);
    // The C core was not initialised: a request is refused for want of a client.
    EXPECT_EQ(LumoraSetPolicy(nullptr), LUMORA_E_PARAM);
    LumoraSharePolicy policy{};
    EXPECT_NE(LumoraSetPolicy(&policy), LUMORA_OK);
  }
  {
    SCOPED_TRACE("startSharing refused by the C interface starts no pump");
    EXPECT_NE(c->startSharing([](int) {}), 0);
    EXPECT_TRUE(c->timerMainApp().empty());
    EXPECT_FALSE(sendAudioDataSign.load());
  }
  auto delegate = std::make_shared<ctltest::RecordingDelegate>();
  c->setNotifyDelegate(delegate);
  {
    SCOPED_TRACE("text lengths");
    EXPECT_EQ(c->create(nullptr), -1);
    // Regression: a text of 128 passed the check but did not fit its 128-byte field with the
    // terminator, so it reached the client empty and create reported success.
    for (const TextLengthCase &tc : kTextLengthCases) {
      SCOPED_TRACE(tc.pszName);
      LumoraServiceAppInfo texts;
      texts.appInfo = tc.bExePath ? "com.lumora.lifecycle" : std::string(tc.uiLength, 'a');
      texts.exePath = tc.bExePath ? std::string(tc.uiLength, 'p') : "/tmp";
      testing::internal::CaptureStderr();
      const int iRet = c->create(&texts);
      const std::string printed = testing::internal::GetCapturedStderr();
      if (tc.pszRefusal == nullptr) {
        EXPECT_EQ(iRet, 0);
        EXPECT_EQ(LumoraUninitialize(), LUMORA_OK);
      } else {
        EXPECT_EQ(iRet, -1);
        EXPECT_NE(printed.find(tc.pszRefusal), std::string::npos) << printed;
      }
    }
  }
  ASSERT_EQ(c->create(&info), 0);
  {
    SCOPED_TRACE("the delegate is held weakly");
    std::weak_ptr<ctltest::RecordingDelegate> weak = delegate;
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(c->notifyDelegate(), nullptr);
    delegate = std::make_shared<ctltest::RecordingDelegate>();
    c->setNotifyDelegate(delegate);
  }
  {
    SCOPED_TRACE("destroy while the pumps run, before the receiver confirmed sharing");
    FakeCalls::Instance().Reset();
    FakeCalls::Instance().Install();
    c->initDataBuffer("group.lumora.life");
    ASSERT_EQ(c->startSharing([](int) {}), 0);
    EXPECT_FALSE(c->isShareScreen());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // ticks run on the mapping
    // Two threads destroy at once: one shuts down, the other finds the destroy begun.
    int aiResult[2] = {7, 7};
    std::thread thOther([&] { aiResult[1] = c->destroy(); });
    aiResult[0] = c->destroy();
    thOther.join();
    EXPECT_EQ(std::min(aiResult[0], aiResult[1]), -1);
    EXPECT_EQ(std::max(aiResult[0], aiResult[1]), 0);
    EXPECT_TRUE(c->timerMainApp().empty());
    EXPECT_FALSE(sendAudioDataSign.load());
  }
  {
    SCOPED_TRACE("after destroy");
    EXPECT_EQ(LumoraServiceController::shareInstance(), nullptr);
    Recorded().Clear();
    LumoraServiceController::processNotifyCallback(LUMORA_NOTIFY_ERROR, 1, 0, nullptr);
    EXPECT_TRUE(Recorded().Of("error").empty());
    EXPECT_EQ(c->destroy(), -1);
  }
  lumora::sdk::ControllerSetCallsForTest(nullptr);
}

}  // namespace
