// The callback adapters of the VXE_V_ interface: what the packet transport reports as sent, the
// RTCP and unsent-count paths, the hook adapter's frame record, and the packet-ring growth.
#include "engine/channel/api/vxe_v_callback_adapters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/transport/wrappers/trace.h"

namespace {

using vxe_engine::DataHookImpl;
using vxe_engine::HookParams;
using vxe_engine::STRU_PKT_ITEM;
using vxe_engine::TransportImpl;

struct Seen {
  uint64_t uiUser = 0;
  int iType = -1;
  std::vector<uint8_t> bytes;
  int iFlag = -1;
  int iCalls = 0;
};
Seen g_seen;

void OnPacket(uint64_t uiUser, int iType, const uint8_t *pucData, uint32_t uiLength, int iFlag) {
  g_seen.uiUser = uiUser;
  g_seen.iType = iType;
  g_seen.bytes.assign(pucData, pucData + uiLength);
  g_seen.iFlag = iFlag;
  ++g_seen.iCalls;
}

int OnUnsent(uint64_t uiUser) {
  return static_cast<int>(uiUser) + 3;
}

TEST(VxeVTransportAdapter, ReportsOnlyWhatReachedTheCallback) {
  g_seen = {};
  TransportImpl transport;
  const uint8_t aucPkt[20] = {0x80, 0x60, 0, 1};
  // Nothing is sent without a callback, and the sender is told so.
  EXPECT_EQ(transport.SendPacket(1, aucPkt, sizeof(aucPkt), 1, 0, 0), 0);
  EXPECT_EQ(transport.SendRTCPPacket(1, aucPkt, sizeof(aucPkt)), 0);
  EXPECT_EQ(transport.GetUnsentPktCount(), 0);
  transport.SetSendPacketCB(42, &transport, OnPacket);
  EXPECT_EQ(transport.SendPacket(1, nullptr, 20, 1, 0, 0), 0);
  EXPECT_EQ(transport.SendPacket(1, aucPkt, 0, 1, 0, 0), 0);
  EXPECT_EQ(g_seen.iCalls, 0);
  EXPECT_EQ(transport.SendPacket(1, aucPkt, sizeof(aucPkt), 1, 1, 0), 20);
  EXPECT_EQ(g_seen.uiUser, 42u);
  EXPECT_EQ(g_seen.iType, 0);
  EXPECT_EQ(g_seen.iFlag, 1);  // the key-frame argument
  EXPECT_EQ(g_seen.bytes, std::vector<uint8_t>(aucPkt, aucPkt + sizeof(aucPkt)));
  EXPECT_EQ(transport.SendRTCPPacket(1, aucPkt, 8), 8);
  EXPECT_EQ(g_seen.iType, 1);
  EXPECT_EQ(g_seen.iFlag, 0);
  EXPECT_EQ(g_seen.bytes.size(), 8u);
  transport.SetUnsentPktCallBack(4, &transport, OnUnsent);
  EXPECT_EQ(transport.GetUnsentPktCount(), 7);
  transport.SetSendPacketCB(42, &transport, nullptr);  // cleared: nothing goes out again
  EXPECT_EQ(transport.SendPacket(1, aucPkt, sizeof(aucPkt), 1, 0, 0), 0);
  EXPECT_EQ(g_seen.iCalls, 2);
}

_VXE_V_FRAME g_frame = {};
uint32_t g_uiPid = 99;
int g_iHookCalls = 0;

void OnHook(uint64_t, _VXE_V_DATA_HOOK_PID ePid, _VXE_V_FRAME *pstFrame) {
  g_uiPid = ePid;
  g_frame = *pstFrame;
  ++g_iHookCalls;
}

TEST(VxeVHookAdapter, HandsTheEngineBufferAsAFrameRecord) {
  int iOwner = 0;
  DataHookImpl hook(&iOwner, OnHook, VXE_V_HOOK_SEND, 9);
  uint8_t aucData[4] = {1, 2, 3, 4};
  HookParams stParams;
  stParams.rawType = 11;  // NV12
  stParams.width = 640;
  stParams.height = 360;
  stParams.buffer = aucData;
  stParams.size = sizeof(aucData);
  stParams.length = sizeof(aucData);  // short data is still delivered
  hook.OutputHookData(&stParams);
  EXPECT_EQ(g_iHookCalls, 1);
  EXPECT_EQ(g_uiPid, VXE_V_HOOK_SEND);
  EXPECT_EQ(g_frame.eFormat, VXE_V_IMAGE_NV12);
  EXPECT_EQ(g_frame.uiWidth, 640u);
  EXPECT_EQ(g_frame.pcData, aucData);
  EXPECT_EQ(g_frame.uiDataLen, 4u);
  stParams.rawType = 99;
  hook.OutputHookData(&stParams);
  EXPECT_EQ(g_frame.eFormat, VXE_V_IMAGE_NONE);
  hook.OutputHookData(nullptr);
  hook.SetHookCallback(9, nullptr);
  hook.OutputHookData(&stParams);
  EXPECT_EQ(g_iHookCalls, 2);
}

// Regression: with no log directory (the video channel module starts the engine so) an armed
// dumper wrote its files into the root of the file system. It now opens none, for the one-frame,
// stream and pcap points alike, and a re-arm still finds no directory.
TEST(VxeVPreRecord, NoLogDirectoryWritesNoDump) {
  ASSERT_EQ(vxe_engine::Trace::SetLogFilePath(""), 0);
  const unsigned long long ullUid = 900000ull + static_cast<unsigned long long>(getpid());
  struct PointCase {
    int iPoint;
    std::string strName;
  };
  const PointCase kPoints[] = {
      {1, "/CapIn16x8_" + std::to_string(ullUid) + ".I420"},
      {4, "/EncOut_" + std::to_string(ullUid) + ".h264"},
      {5, "/EncSend_" + std::to_string(ullUid) + ".pcap"},
  };
  std::vector<uint8_t> frame(16 * 8 * 3 / 2, 0x40);
  for (const PointCase &c : kPoints) {
    SCOPED_TRACE(c.strName);
    vxe_engine::DataPreRecode stDumper;
    stDumper.SetHookCallback(ullUid, c.iPoint);
    for (int iRound = 0; iRound < 2; ++iRound) {
      HookParams stParams;
      stParams.rawType = 0;
      stParams.width = 16;
      stParams.height = 8;
      stParams.buffer = frame.data();
      stParams.length = static_cast<uint32_t>(frame.size());
      stDumper.OutputHookData(&stParams);
      EXPECT_EQ(stDumper.Reset(), 0);
    }
    const bool bWritten = access(c.strName.c_str(), F_OK) == 0;
    if (bWritten) (void)remove(c.strName.c_str());
    EXPECT_FALSE(bWritten);
  }
}

TEST(VxeVPacketRing, AddMemoryQueueLinksAWholeGroupOrNothing) {
  unsigned uiCount = 7;
  STRU_PKT_ITEM *pstNull = nullptr;
  EXPECT_EQ(AddMemoryQueue(nullptr, nullptr, &uiCount), -1);
  EXPECT_EQ(AddMemoryQueue(&pstNull, nullptr, &uiCount), -1);
  EXPECT_EQ(uiCount, 7u);
  STRU_PKT_ITEM *pstHead = new STRU_PKT_ITEM();
  pstHead->pstNext = pstHead;
  STRU_PKT_ITEM *pstTail = pstHead;
  ASSERT_EQ(AddMemoryQueue(&pstTail, pstHead, &uiCount), 0);
  EXPECT_EQ(uiCount, 128u);
  EXPECT_EQ(pstTail, pstHead);  // the tail pointer itself is not moved
  unsigned uiRing = 0;
  for (STRU_PKT_ITEM *p = pstHead->pstNext; p != pstHead && uiRing < 200; p = p->pstNext)
    ++uiRing;
  EXPECT_EQ(uiRing, 128u);
  STRU_PKT_ITEM *p = pstHead->pstNext;
  while (p != pstHead) {
    STRU_PKT_ITEM *pNext = p->pstNext;
    delete p;
    p = pNext;
  }
  delete pstHead;
}

}  // namespace
