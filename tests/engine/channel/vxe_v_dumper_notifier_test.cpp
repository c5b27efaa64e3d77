// The frame dumper of the hook points (file names, one-frame dumps, re-arming, stream and pcap
// dumps) and the message adapters that turn engine notices into message-callback calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/channel/api/vxe_v_callback_adapters.h"
#include "engine/transport/rtp_rtcp/rtp_dump.h"

namespace vxe_engine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A scratch log directory for the dumps; the engine's log directory is put back afterwards.
class DumpDir {
 public:
  DumpDir() : m_previous(Trace::GetLogFilePath()) {
    ArmPacketDumpsForTest(true);  // pcap writers write only while armed
    char szTemplate[] = "/tmp/lumora_dumper_XXXXXX";
    const char *psz = mkdtemp(szTemplate);
    if (psz != nullptr) m_path = psz;
    (void)Trace::SetLogFilePath(m_path.c_str());
  }
  ~DumpDir() {
    ArmPacketDumpsForTest(false);
    (void)Trace::SetLogFilePath(m_previous.c_str());
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  const std::string &Path() const { return m_path; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(m_path))
      names.push_back(entry.path().filename().string());
    return names;
  }
  Bytes Read(const std::string &name) const {
    std::ifstream in(m_path + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_previous;
  std::string m_path;
};

HookParams Params(Bytes &data, uint32_t uiRawType, uint32_t uiCodec, uint32_t w, uint32_t h) {
  HookParams p;
  p.rawType = uiRawType;
  p.codecType = uiCodec;
  p.width = w;
  p.height = h;
  p.buffer = data.data();
  p.size = p.length = static_cast<uint32_t>(data.size());
  return p;
}

struct NameCase {
  const char *name;
  int iPoint;
  uint32_t uiRawType, uiCodec;
  const char *pszFile;
};

const NameCase kNameCases[] = {
    {"CaptureInputNamesTheLayout", 1, 11, 23, "CapIn1280x720_7.NV12"},
    {"CaptureOutputIsI420", 2, 11, 23, "CapOut1280x720_7.I420"},
    {"EncoderInputUnknownLayout", 3, 42, 23, "EncIn1280x720_7.unknown"},
    {"EncoderOutputH264", 4, 99, 1, "EncOut_7.h264"},
    {"EncoderOutputH263", 4, 99, 4, "EncOut_7.h263"},
    {"SendPcap", 5, 99, 23, "EncSend_7.pcap"},
    {"ReceivePcap", 6, 99, 23, "DecRecv_7.pcap"},
    {"DecoderInputH263", 7, 99, 14, "DecIn_7.h263"},
    {"DecoderOutput", 8, 0, 23, "DecOut1280x720_7.I420"},
    {"RenderInput", 9, 0, 23, "RenderIn1280x720_7.I420"},
    {"RenderOutputNamesTheLayout", 10, 12, 23, "RenderOut1280x720_7.NV21"},
};

class DumperNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DumperNames, EachPointWritesItsOwnFile) {
  const NameCase &c = GetParam();
  DumpDir dir;
  ASSERT_FALSE(dir.Path().empty());
  {
    DataPreRecode dumper;
    dumper.SetHookCallback(7, c.iPoint);
    Bytes data(64, 0x5A);
    HookParams p = Params(data, c.uiRawType, c.uiCodec, 1280, 720);
    dumper.OutputHookData(&p);
  }  // the dumper closes what it keeps open
  EXPECT_EQ(std::vector<std::string>{c.pszFile}, dir.Files());
}

INSTANTIATE_TEST_SUITE_P(Cases, DumperNames, ::testing::ValuesIn(kNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DataPreRecode, OneFrameDumpTakesTheFirstFrameUntilReset) {
  DumpDir dir;
  DataPreRecode dumper;
  Bytes first(1280 * 720 * 3 / 2, 0x11), second(first.size(), 0x22), third(first.size(), 0x33);
  HookParams p = Params(first, 0, 23, 1280, 720);
  dumper.OutputHookData(&p);
  EXPECT_TRUE(dir.Files().empty()) << "point 0 dumps nothing";
  dumper.SetHookCallback(7, 1);
  dumper.OutputHookData(&p);
  p = Params(second, 0, 23, 1280, 720);
  dumper.OutputHookData(&p);
  EXPECT_EQ(first, dir.Read("CapIn1280x720_7.I420")) << "only the first frame";
  EXPECT_EQ(0, dumper.Reset());
  p = Params(third, 0, 23, 1280, 720);
  dumper.OutputHookData(&p);
  EXPECT_EQ(third, dir.Read("CapIn1280x720_7.I420")) << "re-armed by the reset";
  dumper.OutputHookData(nullptr);
}

TEST(DataPreRecode, StreamDumpAppendsEveryFrameAndPcapDumpHasItsHeader) {
  DumpDir dir;
  Bytes rtp(40, 7);
  rtp[0] = 0x80;
  rtp[1] = 96;
  {
    DataPreRecode stream;
    stream.SetHookCallback(3, 4);
    Bytes a = {0, 0, 0, 1, 0x67, 1}, b = {0, 0, 0, 1, 0x41, 2, 3};
    HookParams p = Params(a, 99, 1, 64, 64);
    stream.OutputHookData(&p);
    p = Params(b, 99, 1, 64, 64);
    stream.OutputHookData(&p);
    EXPECT_EQ(0, stream.Reset()) << "closing the stream file";
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(both, dir.Read("EncOut_3.h264"));
  }
  {
    DataPreRecode pcap;
    pcap.SetHookCallback(3, 5);
    HookParams p = Params(rtp, 99, 23, 0, 0);
    pcap.OutputHookData(&p);
  }
  const Bytes file = dir.Read("EncSend_3.pcap");
  ASSERT_GE(file.size(), 24u + 16u + rtp.size()) << "global header, record header, packet";
  const uint32_t uiMagic = static_cast<uint32_t>(file[0]) | (uint32_t{file[1]} << 8) |
                           (uint32_t{file[2]} << 16) | (uint32_t{file[3]} << 24);
  EXPECT_TRUE(uiMagic == 0xA1B2C3D4u || uiMagic == 0xD4C3B2A1u) << std::hex << uiMagic;
  EXPECT_EQ(rtp, Bytes(file.end() - static_cast<long>(rtp.size()), file.end()))
      << "the packet ends the file";
}

// ---- message adapters --------------------------------------------------------------------------

struct Message {
  uint64_t uiUser;
  _VXE_V_MSG_TYPE eType;
  void *pvData;
  uint32_t uiPointed;  // the u32 behind the data pointer of message 500, read during the call
};
std::vector<Message> g_messages;

void OnMessage(uint64_t uiUser, _VXE_V_MSG_TYPE eType, void *pvData) {
  const uint32_t uiPointed =
      eType == 500 && pvData != nullptr ? *static_cast<uint32_t *>(pvData) : 0;
  g_messages.push_back({uiUser, eType, pvData, uiPointed});
}

TEST(VxeVNotifiers, EachNoticeIsOneMessageWithItsTypeAndData) {
  g_messages.clear();
  int iOwner = 0;
  int iChange = 0;
  VideoCaptureDeviceChangeImpl device(OnMessage, 11);
  device.OnCapDeviceChange();
  device.OnCapDeviceChangeHandle(&iChange);
  ViEUpResampleImpl resample(&iOwner, OnMessage, 12);
  EXPECT_EQ(0, resample.UpResample());
  ViENetQualityChangeImpl quality(&iOwner, OnMessage, 13);
  quality.OnNetQualityChange(1, 3);
  ViEIDRRequestReceiveImpl idr(&iOwner, OnMessage, 14);
  idr.IDRRequestReceive();
  RenderRdrInfoChangeImpl render(&iOwner, OnMessage, 15);
  render.RdrInfoChange(0, 640, 360);
  CapFirFrameImpl first(&iOwner, OnMessage, 16);
  first.NotifyCapFirFrame();

  const struct {
    uint64_t uiUser;
    _VXE_V_MSG_TYPE eType;
    void *pvData;
  } kWant[] = {
      {11, VXE_V_MSG_DEVICE_CHANGE, nullptr},
      {11, VXE_V_MSG_DEVICE_CHANGE, &iChange},
      {12, VXE_V_MSG_UP_RESAMPLE, nullptr},
      {13, 403, reinterpret_cast<void *>(static_cast<intptr_t>(3))},
      {14, 404, nullptr},
      {15, 500, nullptr},  // a pointer to the packed size, checked below
      {16, VXE_V_MSG_CAMERA_FIRSTFRAME, nullptr},
  };
  ASSERT_EQ(std::size(kWant), g_messages.size());
  for (size_t i = 0; i < std::size(kWant); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kWant[i].uiUser, g_messages[i].uiUser);
    EXPECT_EQ(kWant[i].eType, g_messages[i].eType);
    if (kWant[i].eType != 500) {
      EXPECT_EQ(kWant[i].pvData, g_messages[i].pvData);
    }
  }
  EXPECT_NE(nullptr, g_messages[5].pvData);
  EXPECT_EQ(640u | (360u << 16), g_messages[5].uiPointed);
}

TEST(VxeVNotifiers, NothingIsCalledWithoutACallbackOrWithoutAnOwner) {
  g_messages.clear();
  int iOwner = 0;
  VideoCaptureDeviceChangeImpl device(nullptr, 1);
  device.OnCapDeviceChange();
  ViEUpResampleImpl ownerless(nullptr, OnMessage, 2);
  EXPECT_EQ(0, ownerless.UpResample()) << "the up-resample notice needs its owner";
  ViEIDRRequestReceiveImpl idr(&iOwner, nullptr, 3);
  idr.IDRRequestReceive();
  RenderRdrInfoChangeImpl render(&iOwner, nullptr, 4);
  render.RdrInfoChange(0, 1, 1);
  CapFirFrameImpl first(&iOwner, OnMessage, 5);
  first.SetCallback(6, nullptr);
  first.NotifyCapFirFrame();
  EXPECT_TRUE(g_messages.empty());
  first.SetCallback(7, OnMessage);
  first.NotifyCapFirFrame();
  ASSERT_EQ(1u, g_messages.size());
  EXPECT_EQ(7u, g_messages[0].uiUser) << "the replaced user id goes with the callback";
}

}  // namespace
}  // namespace vxe_engine
