// The channel manager: the pool of 58 ids (lowest free first), RTCP-only channels without an
// encoder, channels with their own or a shared encoder, deletion, the counts, the scoped lookups
// and the destructor that deletes what is left.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/transport/wrappers/process_thread.h"
#include "channel_test_util.h"

#include "engine/channel/core/vie_encoder.h"

namespace vxe_engine {
namespace {

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    process = ProcessThread::CreateProcessThread();
    ASSERT_NE(nullptr, process);
    ASSERT_EQ(0, process->Start());
    manager = new ViEChannelManager(1, 2);
    ASSERT_TRUE(manager->IsValid());
    manager->SetModuleProcessThread(process);
  }
  void TearDown() override {
    delete manager;
    process->Stop();
    ProcessThread::DestroyProcessThread(process);
  }
  int CreateRtcpOnly() {
    int iId = -1;
    return manager->CreateChannel(iId, kViEChannelDataTypeOnlyRtcp) == 0 ? iId : -1;
  }
  void Counts(int *piEncoders, int *piOthers) { manager->GetChannelNum(piEncoders, piOthers); }

  channel_test::TraceLines trace;
  ProcessThread *process = nullptr;
  ViEChannelManager *manager = nullptr;
};

TEST_F(ManagerFixture, IdsComeLowestFirstFromAPoolOf58) {
  for (int i = 0; i < ViEChannelManager::kMaxChannels; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(i, CreateRtcpOnly());
  }
  int iId = 99;
  EXPECT_EQ(-1, manager->CreateChannel(iId, kViEChannelDataTypeOnlyRtcp));
  EXPECT_EQ(1u, trace.Count("Max number of channels reached: 58"));
  EXPECT_EQ(99, iId);  // no id was taken
  EXPECT_EQ(0, manager->DeleteChannel(3));
  EXPECT_EQ(3, CreateRtcpOnly());
  int iEncoders = -1, iOthers = -1;
  Counts(&iEncoders, &iOthers);
  EXPECT_EQ(0, iEncoders);
  EXPECT_EQ(58, iOthers);
  // The destructor deletes the 58 channels, lowest id first.
}

TEST_F(ManagerFixture, ReturningAnIdOutsideThePoolChangesNothing) {
  for (int i = 0; i < ViEChannelManager::kMaxChannels; ++i)
    ASSERT_EQ(i, CreateRtcpOnly());
  manager->ReturnChannelId(-1);
  manager->ReturnChannelId(58);
  int iId = -1;
  EXPECT_EQ(-1, manager->CreateChannel(iId, kViEChannelDataTypeOnlyRtcp));
  long long llId = 0;
  EXPECT_FALSE(manager->GetFreeChannelId(llId));
  EXPECT_EQ(-1, llId);
}

TEST_F(ManagerFixture, DeletingUnknownChannelsIsRefusedAndLeavesThePool) {
  EXPECT_EQ(-1, manager->DeleteChannel(0));
  EXPECT_EQ(-1, manager->DeleteChannel(-1));
  EXPECT_EQ(-1, manager->DeleteChannel(58));
  EXPECT_EQ(0, CreateRtcpOnly());
  EXPECT_EQ(0, manager->DeleteChannel(0));
  EXPECT_EQ(-1, manager->DeleteChannel(0));
  EXPECT_EQ(0, CreateRtcpOnly());
}

TEST_F(ManagerFixture, RtcpOnlyChannelsHaveNoEncoderAndScopesFindThem) {
  const int iId = CreateRtcpOnly();
  ASSERT_EQ(0, iId);
  {
    ViEChannelManagerScoped scope(*manager);
    ViEChannel *pChannel = scope.Channel(iId);
    ASSERT_NE(nullptr, pChannel);
    EXPECT_EQ(iId, pChannel->ChannelId());
    EXPECT_EQ(kViEChannelDataTypeOnlyRtcp, pChannel->ChannelDataType());
    EXPECT_EQ(nullptr, scope.Encoder(iId));
    EXPECT_FALSE(scope.ChannelUsingViEEncoder(iId));
    EXPECT_EQ(nullptr, scope.Channel(iId + 1));
  }
  EXPECT_EQ(1u, trace.Count("Channel doesn't exist: 1"));
  MapWrapper channels;
  manager->GetViEChannels(channels);
  EXPECT_EQ(1u, channels.Size());
  EXPECT_EQ(0, manager->DeleteChannel(iId));
  MapWrapper none;
  manager->GetViEChannels(none);
  EXPECT_EQ(0u, none.Size());
  EXPECT_EQ(1u, trace.Count("No channels"));
}

TEST_F(ManagerFixture, AChannelFromAMissingOriginalTakesNoId) {
  int iId = 77;
  EXPECT_EQ(-1, manager->CreateChannel(iId, 5));
  EXPECT_EQ(77, iId);
  EXPECT_EQ(1u, trace.Count("Original channel( 5 ) doesn't exist"));
  EXPECT_EQ(0, CreateRtcpOnly());
}

TEST_F(ManagerFixture, ZudoruModeLeavesAChannelWithItsOwnModuleAlone) {
  const int iId = CreateRtcpOnly();
  ASSERT_EQ(0, iId);
  ModuleRtpRtcpImpl *pBefore = manager->ViEChannelPtr(iId)->GetDecRtprtcpModule();
  EXPECT_EQ(0, manager->SetZudoruMode(iId, 0, 0));
  EXPECT_EQ(pBefore, manager->ViEChannelPtr(iId)->GetDecRtprtcpModule());
  EXPECT_EQ(-1, manager->SetZudoruMode(iId + 1, 0, 0));
}

TEST(ManagerWithoutThread, CreationNeedsTheProcessThread) {
  channel_test::TraceLines trace;
  ViEChannelManager manager(1, 1);
  int iId = -1;
  EXPECT_EQ(-1, manager.CreateChannel(iId, kViEChannelDataTypeOnlyRtcp));
  long long llId = -1;
  EXPECT_TRUE(manager.GetFreeChannelId(llId));  // the refusal took no id
  EXPECT_EQ(0, llId);
}

// Lookups under scopes on other threads while channels come and go: a channel found under a
// scope stays valid until the scope ends.
TEST_F(ManagerFixture, ScopedLookupsRaceCreationAndDeletion) {
  std::atomic<bool> bStop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 3000 && !bStop.load(); ++i) {
        ViEChannelManagerScoped scope(*manager);
        ViEChannel *pChannel = scope.Channel(i % 4);
        if (pChannel != nullptr) (void)pChannel->Sending();
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    const int iId = CreateRtcpOnly();
    ASSERT_GE(iId, 0);
    if (i % 3 != 0) {
      EXPECT_EQ(0, manager->DeleteChannel(iId));
    }
  }
  bStop.store(true);
  for (std::thread &t : readers)
    t.join();
  int iEncoders = 0, iOthers = 0;
  Counts(&iEncoders, &iOthers);
  EXPECT_EQ(10, iOthers);
}

TEST_F(ManagerFixture, ChannelsWithEncodersAndASharedEncoder) {
  int iFirst = -1;
  ASSERT_EQ(0, manager->CreateChannel(iFirst, kViEChannelDataTypeRtpRtcp));
  int iSecond = -1;
  ASSERT_EQ(0, manager->CreateChannel(iSecond, iFirst));
  ViEEncoder *pShared = manager->ViEEncoderPtr(iFirst);
  ASSERT_NE(nullptr, pShared);
  EXPECT_EQ(pShared, manager->ViEEncoderPtr(iSecond));
  EXPECT_TRUE(manager->ChannelUsingViEEncoder(iFirst));
  int iEncoders = 0, iOthers = 0;
  Counts(&iEncoders, &iOthers);
  EXPECT_EQ(2, iEncoders);
  EXPECT_EQ(0, iOthers);
  EXPECT_EQ(0, manager->DeleteChannel(iFirst));
  EXPECT_EQ(1u, trace.Count("not deleted"));
  EXPECT_EQ(pShared, manager->ViEEncoderPtr(iSecond));
  EXPECT_EQ(0, manager->DeleteChannel(iSecond));
  EXPECT_EQ(1u, trace.Count("ViEEncoder deleted for channel"));
}

}  // namespace
}  // namespace vxe_engine
