// The sample-buffer and socket tool: framed records (with the documented worked examples), the
// broadcast orientation, the lookup-service file, addresses and the diagnostics.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/util/byte_reader.h"
#include "sdk/bridge/socket_tool.h"
#include "sdk/frame/zolt_i420_frame.h"
#include "sdk_test_util.h"
#include "shims/app_group.h"
#include "shims/device_info.h"

namespace {

using lumora::sdk::SocketTool;
using lumora::sdk::ZOLTI420Frame;

// A video sample buffer over a new pixel buffer of the format, with an optional orientation.
CMSampleBufferRef VideoSample(int iW, int iH, OSType format, int64_t llOrientation) {
  CVPixelBufferRef pixelBuffer = nullptr;
  if (CVPixelBufferCreate(iW, iH, format, &pixelBuffer) != kCVReturnSuccess) return nullptr;
  CMVideoFormatDescriptionRef desc = nullptr;
  CMSampleBufferRef sample = nullptr;
  CMSampleTimingInfo timing{CMTimeInvalid(), CMTimeMakeWithSeconds(1.0, 600), CMTimeInvalid()};
  if (CMVideoFormatDescriptionCreateForImageBuffer(nullptr, pixelBuffer, &desc) == 0)
    (void)CMSampleBufferCreateReadyWithImageBuffer(nullptr, pixelBuffer, desc, &timing, &sample);
  CMFormatDescriptionRelease(desc);
  CVBufferRelease(pixelBuffer);
  if (sample != nullptr && llOrientation >= 0)
    CMSetAttachmentNumber(sample, RPVideoSampleOrientationKey, llOrientation);
  return sample;
}

CMSampleBufferRef AudioSample(const std::vector<uint8_t> &pcm, uint32_t uiFlags,
                              bool bWithFormat = true) {
  CMBlockBufferRef block = nullptr;
  if (CMBlockBufferCreateWithMemoryCopy(pcm.data(), pcm.size(), &block) != 0) return nullptr;
  AudioStreamBasicDescription asbd{44100, kAudioFormatLinearPCM, uiFlags, 2, 1, 2, 1, 16, 0};
  CMAudioFormatDescriptionRef desc = nullptr;
  if (bWithFormat) CMAudioFormatDescriptionCreate(&asbd, &desc);
  CMSampleBufferRef sample = nullptr;
  CMAudioSampleBufferCreateReady(block, desc, pcm.size() / 2, CMTimeMakeWithSeconds(0, 44100),
                                 &sample);
  CMFormatDescriptionRelease(desc);
  CMBlockBufferRelease(block);
  return sample;
}

class SocketToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SandboxSetDocumentsDirectory(m_docs.Path().c_str()), 0);
    ASSERT_EQ(AppGroupSetContainerRoot(m_group.Path().c_str()), 0);
    UIDeviceSetSystemVersion(17, 0);
  }
  void TearDown() override {
    SandboxSetDocumentsDirectory(nullptr);
    AppGroupSetContainerRoot(nullptr);
    UIDeviceSetSystemVersion(17, 0);
    UIScreenSetMainBounds(375, 667);
  }
  std::string LookupFile() const { return m_docs.File("rkz_info.txt"); }
  sdktest::TempDir m_docs;
  sdktest::TempDir m_group;
};

TEST_F(SocketToolTest, VideoRecordOfSixteenByEightWithOrientationSix) {
  CMSampleBufferRef sample = VideoSample(16, 8, kCVPixelFormatType_32BGRA, 6);
  ASSERT_NE(sample, nullptr);
  const std::vector<uint8_t> rec = SocketTool::dataFromSampleBuffer(sample);
  ASSERT_EQ(rec.size(), 238u) << "5 + 8 + 8 + 2 + 212 + 3";
  EXPECT_EQ(std::string(rec.begin(), rec.begin() + 5), "BEGIN");
  ByteReader in(rec.data() + 5, rec.size() - 5);
  uint64_t ulW = 0, ulH = 0;
  uint16_t usRot = 0;
  ASSERT_TRUE(in.ReadU64Le(&ulW) && in.ReadU64Le(&ulH) && in.ReadU16Le(&usRot));
  EXPECT_EQ(ulW, 16u);
  EXPECT_EQ(ulH, 8u);
  EXPECT_EQ(usRot, 270);
  const auto frame = ZOLTI420Frame::initWithBuffer(rec.data() + 23, 212);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 16);
  EXPECT_EQ(std::string(rec.end() - 3, rec.end()), "END");

  std::vector<uint8_t> handed;
  uint16_t usHandedRot = 0;
  EXPECT_TRUE(SocketTool::sampleBufferToData(sample, CGSize{0, 0},
                                             [&](const std::vector<uint8_t> &bytes, uint16_t us) {
                                               handed = bytes;
                                               usHandedRot = us;
                                             }));
  EXPECT_EQ(handed, std::vector<uint8_t>(rec.begin() + 23, rec.end() - 3));
  EXPECT_EQ(usHandedRot, 270);
  CMSampleBufferRelease(sample);
}

TEST_F(SocketToolTest, SamplesWithoutAUsablePictureGiveNoRecord) {
  CMSampleBufferRef planar = VideoSample(16, 8, kCVPixelFormatType_420YpCbCr8Planar, -1);
  ASSERT_NE(planar, nullptr);
  EXPECT_TRUE(SocketTool::dataFromSampleBuffer(planar).empty());
  EXPECT_FALSE(SocketTool::sampleBufferToData(planar, CGSize{}, nullptr));
  CMSampleBufferRelease(planar);
  CMSampleBufferRef audio = AudioSample(std::vector<uint8_t>(8, 1), 0);
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(SocketTool::dataFromSampleBuffer(audio).empty()) << "no image buffer";
  EXPECT_FALSE(SocketTool::sampleBufferToData(audio, CGSize{}, nullptr));
  CMSampleBufferRelease(audio);
  EXPECT_FALSE(SocketTool::sampleBufferToData(nullptr, CGSize{}, nullptr));
}

TEST_F(SocketToolTest, OrientationAttachmentToRotation) {
  const struct {
    int64_t llAttachment;
    uint16_t usRotation;
  } kCases[] = {{3, 180}, {6, 270}, {8, 90}, {1, 0}, {-1, 0}, {7, 0}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.llAttachment);
    CMSampleBufferRef sample = VideoSample(4, 4, kCVPixelFormatType_32BGRA, c.llAttachment);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(SocketTool::getRotateByBuffer(sample), c.usRotation);
    CMSampleBufferRelease(sample);
  }
  UIDeviceSetSystemVersion(11, 0);
  CMSampleBufferRef sample = VideoSample(4, 4, kCVPixelFormatType_32BGRA, 6);
  EXPECT_EQ(SocketTool::getRotateByBuffer(sample), 0) << "older systems have no attachment";
  UIDeviceSetSystemVersion(11, 1);
  EXPECT_EQ(SocketTool::getRotateByBuffer(sample), 270);
  CMSampleBufferRelease(sample);
}

TEST_F(SocketToolTest, AudioRecords) {
  std::vector<uint8_t> pcm(1920);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<uint8_t>(i);
  CMSampleBufferRef sample = AudioSample(pcm, kAudioFormatFlagIsBigEndian);
  ASSERT_NE(sample, nullptr);
  const std::vector<uint8_t> rec = SocketTool::audioSamepleBufferToPcmData(sample);
  ASSERT_EQ(rec.size(), 1936u);
  EXPECT_EQ(std::string(rec.begin(), rec.begin() + 5), "BEGIN");
  const std::vector<uint8_t> one = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 5, rec.begin() + 13), one);
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 13, rec.end() - 3), pcm);
  EXPECT_EQ(std::string(rec.end() - 3, rec.end()), "END");

  const std::vector<uint8_t> swapped = SocketTool::convertAudioSmapleBufferToPcmData(sample);
  ASSERT_EQ(swapped.size(), 1936u);
  EXPECT_EQ(swapped[13], pcm[1]);
  EXPECT_EQ(swapped[14], pcm[0]);
  CMSampleBufferRelease(sample);

  CMSampleBufferRef little = AudioSample(pcm, 0);
  EXPECT_EQ(SocketTool::convertAudioSmapleBufferToPcmData(little), rec) << "no swap needed";
  CMSampleBufferRelease(little);
  CMSampleBufferRef noFormat = AudioSample(pcm, 0, false);
  EXPECT_TRUE(SocketTool::convertAudioSmapleBufferToPcmData(noFormat).empty());
  CMSampleBufferRelease(noFormat);
  CMSampleBufferRef empty = AudioSample({}, 0);
  EXPECT_TRUE(SocketTool::audioSamepleBufferToPcmData(empty).empty());
  CMSampleBufferRelease(empty);
}

TEST_F(SocketToolTest, GetAudioDataSwapsACopyAndLeavesTheSampleBufferAlone) {
  const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5};
  CMSampleBufferRef sample = AudioSample(pcm, 0);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(SocketTool::getAudioData(sample), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
  std::vector<uint8_t> still(pcm.size());
  ASSERT_EQ(CMBlockBufferCopyDataBytes(CMSampleBufferGetDataBuffer(sample), 0, still.size(),
                                       still.data()),
            0);
  EXPECT_EQ(still, pcm) << "the sample buffer's own bytes are unchanged";
  EXPECT_EQ(SocketTool::getAudioData(sample), (std::vector<uint8_t>{2, 1, 4, 3, 5}))
      << "and a second call gives the same";
  CMSampleBufferRelease(sample);
  EXPECT_TRUE(SocketTool::getAudioData(nullptr).empty());
}

struct LookupCase {
  const char *pszName;
  std::string content;
  SocketTool::Dictionary expected;
};

std::vector<LookupCase> LookupCases() {
  return {
      {"WithTrailingLineFeed",
       "rkz_ip=10.1.2.3&rkz_port=443\n",
       {{"ip", "10.1.2.3"}, {"port", "443"}}},
      {"OnlyOnePart", "a=b", {}},
      {"NullAddress", "rkz_ip=(null)&rkz_port=443", {{"ip", ""}, {"port", "443"}}},
      {"NullPort", "rkz_ip=1.1.1.1&rkz_port=(null)", {{"ip", "1.1.1.1"}, {"port", ""}}},
      {"BothNull", "rkz_ip=(null)&rkz_port=(null)", {}},
      {"PartWithoutEquals", "rkz_ip=1.1.1.1&port", {}},
      {"ValueUpToTheNextEquals", "k=v1=x&k=v2", {{"ip", "v1"}, {"port", "v2"}}},
      {"Empty", "", {}},
      {"NotUtf8", std::string("rkz_ip=\xff\xfe&rkz_port=1"), {}},
  };
}

class LookupFileRead : public SocketToolTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupFileRead, ReadsAddressAndPort) {
  const LookupCase &c = GetParam();
  ASSERT_TRUE(
      sdktest::WriteFile(LookupFile(), std::vector<uint8_t>(c.content.begin(), c.content.end())));
  EXPECT_EQ(SocketTool::shareInstance().getRKZInfoFileContentIpAndPort(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupFileRead, ::testing::ValuesIn(LookupCases()),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(SocketToolTest, LookupFileWriteKeepsTheOtherValue) {
  SocketTool &tool = SocketTool::shareInstance();
  EXPECT_TRUE(tool.getRKZInfoFileContentIpAndPort().empty()) << "no file yet";
  EXPECT_FALSE(tool.setRKZInfoContentIpAndPortToFileWithIp(std::nullopt, std::nullopt));
  EXPECT_TRUE(sdktest::ReadFile(LookupFile()).empty()) << "nothing written";

  ASSERT_TRUE(tool.setRKZInfoContentIpAndPortToFileWithIp(std::nullopt, std::string("443")));
  const std::vector<uint8_t> first = sdktest::ReadFile(LookupFile());
  EXPECT_EQ(std::string(first.begin(), first.end()), "rkz_ip=(null)&rkz_port=443");
  struct stat st {};
  ASSERT_EQ(stat(LookupFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(tool.setRKZInfoContentIpAndPortToFileWithIp(std::string("10.0.0.9"), std::nullopt));
  const std::vector<uint8_t> second = sdktest::ReadFile(LookupFile());
  EXPECT_EQ(std::string(second.begin(), second.end()), "rkz_ip=10.0.0.9&rkz_port=443");
  EXPECT_EQ(tool.rkzIp(), std::optional<std::string>("10.0.0.9"));
  EXPECT_EQ(tool.rkzPort(), std::optional<std::string>("443"));
  EXPECT_FALSE(tool.iscorrectStr("(null)"));
  EXPECT_TRUE(tool.iscorrectStr(""));
}

TEST(SocketToolAddress, DottedQuadCheck) {
  const struct {
    const char *pszText;
    bool bValid;
  } kCases[] = {{"192.168.1.10", true}, {"010.0.0.1", true}, {"255.255.255.255", true},
                {"256.1.1.1", false},   {"1.2.3", false},    {"fe80::1", false},
                {"1.2.3.4 ", false},    {"", false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pszText);
    EXPECT_EQ(SocketTool::isValidatIP(std::string(c.pszText)), c.bValid);
  }
  EXPECT_FALSE(SocketTool::isValidatIP(std::nullopt));
}

TEST(SocketToolAddress, InterfacesAndThePreferredAddress) {
  const auto addresses = SocketTool::getIPAddresses();
  ASSERT_TRUE(addresses.has_value()) << "the loopback interface is up";
  ASSERT_EQ(addresses->count("lo/ipv4"), 1u);
  EXPECT_EQ(addresses->at("lo/ipv4"), "127.0.0.1");
  // This machine has none of the phone's interfaces (utun0, en0, pdp_ip0).
  if (addresses->count("en0/ipv4") == 0 && addresses->count("utun0/ipv4") == 0 &&
      addresses->count("pdp_ip0/ipv4") == 0 && addresses->count("pdp_ip0/ipv6") == 0) {
    EXPECT_EQ(SocketTool::getIPAddress(true), "0.0.0.0");
  }
}

TEST_F(SocketToolTest, RecordingSizeByScreenRatio) {
  const struct {
    double dW;
    double dH;
    double dOutW;
  } kCases[] = {{375, 667, 612}, {375, 812, 544}, {768, 1024, 816}, {100, 100, 612}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::to_string(c.dW) + "x" + std::to_string(c.dH));
    ASSERT_EQ(UIScreenSetMainBounds(c.dW, c.dH), 0);
    const CGSize size = SocketTool::getRecordScreenSize();
    EXPECT_EQ(size.width, c.dOutW);
    EXPECT_EQ(size.height, 1088);
  }
}

TEST_F(SocketToolTest, DiagnosticsStoreMemoryAndDumpImages) {
  const std::string suite = "group.example.lumora";
  EXPECT_EQ(SocketTool::printUserMemory(suite), "0") << "nothing stored yet";
  SocketTool::usedMemory(suite);
  const std::string stored = SocketTool::printUserMemory(suite);
  EXPECT_GT(std::stoll(stored), 0);
  EXPECT_EQ(SocketTool::printUserMemory("../escape"), "0") << "a suite is one plain name";

  const std::string stamp = SocketTool::getNowTimeTimestamp3();
  ASSERT_GE(stamp.size(), 4u);
  EXPECT_EQ(stamp.substr(stamp.size() - 3), "000");

  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  UIImageRef image = nullptr;
  ASSERT_EQ(UIImageCreateWithPNGData(png.data(), png.size(), &image), 0);
  SocketTool::saveImageToSandBox(image);
  UIImageRelease(image);
  const std::string stampAfter = SocketTool::getNowTimeTimestamp3();
  std::vector<uint8_t> written = sdktest::ReadFile(m_docs.File("images/" + stamp + ".png"));
  if (written.empty()) written = sdktest::ReadFile(m_docs.File("images/" + stampAfter + ".png"));
  EXPECT_EQ(written, png);
  SocketTool::saveImageToSandBox(nullptr);  // no image: reported, nothing written, no crash

  // A documents folder that does not exist yet, several levels deep: the images folder is made
  // with every folder above it.
  const std::string nested = m_docs.File("a/b/documents");
  ASSERT_EQ(SandboxSetDocumentsDirectory(nested.c_str()), 0);
  UIImageRef second = nullptr;
  ASSERT_EQ(UIImageCreateWithPNGData(png.data(), png.size(), &second), 0);
  const std::string stampNested = SocketTool::getNowTimeTimestamp3();
  SocketTool::saveImageToSandBox(second);
  UIImageRelease(second);
  std::vector<uint8_t> nestedWritten =
      sdktest::ReadFile(nested + "/images/" + stampNested + ".png");
  if (nestedWritten.empty()) {
    nestedWritten =
        sdktest::ReadFile(nested + "/images/" + SocketTool::getNowTimeTimestamp3() + ".png");
  }
  EXPECT_EQ(nestedWritten, png);
}

TEST(SocketToolFrames, SerialisedFrameHelpersParseAndRotate) {
  auto frame = ZOLTI420Frame::initWithWidth(8, 6);
  ASSERT_TRUE(frame);
  std::memset(frame->data(), 0x40, static_cast<size_t>(frame->i420DataLength()));
  const std::vector<uint8_t> bytes = frame->bytes();
  const std::vector<uint8_t> rotated = SocketTool::createI420FrameFromNV12buffer(bytes, 0, 0, 90);
  const auto back = ZOLTI420Frame::initWithData(rotated);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 6);
  EXPECT_EQ(back->height(), 8);
  EXPECT_EQ(SocketTool::createI420FrameFromNV12buffer(bytes, 0, 0, 0), bytes);
  EXPECT_TRUE(SocketTool::createI420FrameFromNV12buffer({1, 2, 3}, 0, 0, 90).empty());
  CVPixelBufferRef pixelBuffer = SocketTool::createCVPixelBufferRefFromNV12buffer(bytes, 0, 0);
  ASSERT_NE(pixelBuffer, nullptr);
  EXPECT_EQ(CVPixelBufferGetWidth(pixelBuffer), 8u);
  CVBufferRelease(pixelBuffer);
  EXPECT_EQ(SocketTool::createCVPixelBufferRefFromNV12buffer({}, 0, 0), nullptr);
}

}  // namespace
