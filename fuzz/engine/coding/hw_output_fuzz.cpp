// Feeds arbitrary bytes to the hardware driver as the compression session's output for one
// picture: byte 0 chooses the frame kind (bit 0: key frame), a dropped frame (bit 1) or an error
// status (bit 2); the rest is the frame's length-prefixed data. A delivered frame goes through
// the encoded-frame callback (unit walk and reference tracker) to a transport that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/coding/generic_encoder.h"
#include "engine/coding/h264_ioshard_driver.h"
#include "engine/coding/video_coding_module.h"
#include "shims/vt_compression_session.h"

namespace {

using namespace vxe_engine;

struct FuzzSession {
  VTCompressionOutputCallback pfn;
  void *pRef;
};

const uint8_t *g_pucData = nullptr;
size_t g_uiSize = 0;

OSStatus Create(int32_t, int32_t, uint32_t, int, VTCompressionOutputCallback pfn, void *pRef,
                void **pp) {
  *pp = new FuzzSession{pfn, pRef};
  return 0;
}
OSStatus SetProperty(void *, VTPropertyKey, const int64_t *, size_t) {
  return 0;
}
OSStatus Prepare(void *) {
  return 0;
}
OSStatus EncodeFrame(void *p, CVPixelBufferRef, CMTime, CMTime, int, void *) {
  FuzzSession *s = static_cast<FuzzSession *>(p);
  const uint8_t ucMode = g_uiSize > 0 ? g_pucData[0] : 0;
  if ((ucMode & 4) != 0) {
    s->pfn(s->pRef, nullptr, -12911, 0, nullptr);
    return 0;
  }
  if ((ucMode & 2) != 0) {
    s->pfn(s->pRef, nullptr, 0, kVTEncodeInfo_FrameDropped, nullptr);
    return 0;
  }
  static const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x84};
  static const uint8_t kPps[] = {0x68, 0xCE, 0x3C, 0x80};
  VTEncodedFrameRef frame = nullptr;
  const uint8_t *pucBody = g_uiSize > 1 ? g_pucData + 1 : nullptr;
  const size_t uiBody = g_uiSize > 1 ? g_uiSize - 1 : 0;
  if (VTEncodedFrameCreate(pucBody, uiBody, (ucMode & 1) != 0 ? 0 : 1, kSps, sizeof(kSps), kPps,
                           sizeof(kPps), &frame) == 0) {
    s->pfn(s->pRef, nullptr, 0, 0, frame);
    VTEncodedFrameRelease(frame);
  }
  return 0;
}
OSStatus Complete(void *, CMTime) {
  return 0;
}
void Invalidate(void *) {}
void Release(void *p) {
  delete static_cast<FuzzSession *>(p);
}

const VTCompressionBackend kBackend = {Create,   SetProperty, Prepare, EncodeFrame,
                                       Complete, Invalidate,  Release};

class NullTransport : public VCMPacketizationCallback {
 public:
  int SendData(FrameType, uint8_t, uint32_t, uint32_t, const uint8_t *, uint16_t, uint8_t, uint8_t,
               uint32_t, const RTPFragmentationHeader *, int, const void *, int *, uint32_t,
               uint32_t, uint32_t) override {
    return 0;
  }
  int TranmistRawImage(const RawImage &) override { return 0; }
  int RecordNeedIDR() override { return 0; }
};

struct Rig {
  NullTransport transport;
  VCMEncodedFrameCallback callback{1};
  H264_Ioshard_Encoder_Driver driver;
  CVPixelBufferRef pBuffer = nullptr;
  Rig() {
    VTCompressionSetBackend(&kBackend);
    callback.SetTransportCallback(&transport);
    callback.SetCodecType(kVideoCodecH264Hard);
    callback.CreateFrameRef();
    driver.RegisterEncodeCompleteCallback(&callback);
    VideoCodec c{};
    VideoCodingModule::Codec(kVideoCodecH264Hard, &c);
    c.width = 64;
    c.height = 64;
    c.startBitrate = 500;
    c.maxBitrate = 1000;
    driver.InitEncode(&c, 1, 1440, 0);
    CVPixelBufferCreate(64, 64, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuffer);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  static Rig *pRig = new Rig();
  g_pucData = pucData;
  g_uiSize = uiSize;
  uint8_t aucWord[sizeof(void *)];
  SetPixelBufferOf(aucWord, sizeof(aucWord), CVPixelBufferRetain(pRig->pBuffer));
  RawImage img;
  img._buffer = aucWord;
  img._size = sizeof(aucWord);
  img._width = 64;
  img._height = 64;
  img._rawType = kRawTypePixelBuffer;
  VideoFrameType eKind = kDeltaFrame;
  if (pRig->driver.Encode(img, nullptr, eKind, 0) != 0) CVBufferRelease(pRig->pBuffer);
  return 0;
}
