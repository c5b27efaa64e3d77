// Pieces of the channel encoder's tests: a packet sink on the encoder's RTP module, an RFC 6184
// depacketiser written from the RFC, a scripted external encoder, a hand-driven engine clock,
// frames that carry pixel buffers or I420 pictures, and a rig that builds one encoder.
#ifndef LUMORA_TESTS_ENGINE_CHANNEL_ENCODER_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_CHANNEL_ENCODER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/channel/core/vie_encoder.h"
#include "engine/coding/coding_test_util.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/process_thread.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {
namespace encoder_test {

using Bytes = std::vector<uint8_t>;
using enc_test::Picture;

// Keeps every RTP packet the module sends; any thread.
class PacketSink : public Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    if (pData == nullptr || iLength <= 0) return -1;
    const auto *p = static_cast<const uint8_t *>(pData);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.emplace_back(p, p + iLength);
    if (iLength >= 2 && (p[1] & 0x80) != 0) ++m_uiFrames;  // the marker ends a frame
    m_cond.notify_all();
    return iLength;
  }
  // Waits (at most iMs) until n frames have ended; true when they did.
  bool WaitFrames(size_t n, int iMs = 20000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(iMs), [&] { return m_uiFrames >= n; });
  }
  std::vector<Bytes> Packets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
  }
  size_t Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uiFrames;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Bytes> m_packets;
  size_t m_uiFrames = 0;
};

// RTP header fields (RFC 3550).
inline uint8_t PayloadType(const Bytes &p) {
  return p[1] & 0x7F;
}
inline uint32_t Timestamp(const Bytes &p) {
  return (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
}
inline size_t HeaderLength(const Bytes &p) {
  size_t n = 12 + 4 * static_cast<size_t>(p[0] & 0x0F);
  if ((p[0] & 0x10) != 0 && p.size() >= n + 4)
    n += 4 + 4 * static_cast<size_t>((p[n + 2] << 8) | p[n + 3]);
  return n;
}
inline uint32_t CsrcCount(const Bytes &p) {
  return p[0] & 0x0F;
}
inline uint32_t Csrc(const Bytes &p, size_t i) {
  const size_t o = 12 + 4 * i;
  return (uint32_t{p[o]} << 24) | (uint32_t{p[o + 1]} << 16) | (uint32_t{p[o + 2]} << 8) | p[o + 3];
}

// The H.264 payloads of the packets (RFC 6184: single NAL units 1-23, STAP-A 24, FU-A 28) as an
// Annex B stream; false for a payload the RFC does not allow here.
inline bool Depacketise(const std::vector<Bytes> &packets, std::string *pOut, std::string *pWhy) {
  static const char kStart[] = {0, 0, 0, 1};
  std::string out;
  bool bInFu = false;
  for (const Bytes &p : packets) {
    if (p.size() < 12) {
      *pWhy = "short packet";
      return false;
    }
    size_t o = HeaderLength(p);
    size_t end = p.size();
    if ((p[0] & 0x20) != 0) {  // padding: the last byte counts it
      if (p.back() == 0 || p.back() > end - o) {
        *pWhy = "bad padding";
        return false;
      }
      end -= p.back();
    }
    if (o >= end) {
      *pWhy = "empty payload";
      return false;
    }
    const uint8_t ucType = p[o] & 0x1F;
    if (ucType >= 1 && ucType <= 23) {
      out.append(kStart, 4);
      out.append(reinterpret_cast<const char *>(p.data() + o), end - o);
    } else if (ucType == 24) {
      ++o;
      while (o + 2 <= end) {
        const size_t n = (static_cast<size_t>(p[o]) << 8) | p[o + 1];
        o += 2;
        if (n == 0 || n > end - o) {
          *pWhy = "STAP-A unit past the end";
          return false;
        }
        out.append(kStart, 4);
        out.append(reinterpret_cast<const char *>(p.data() + o), n);
        o += n;
      }
    } else if (ucType == 28) {
      if (end - o < 2) {
        *pWhy = "short FU-A";
        return false;
      }
      const uint8_t ucIndicator = p[o];
      const uint8_t ucHeader = p[o + 1];
      if ((ucHeader & 0x80) != 0) {
        out.append(kStart, 4);
        out.push_back(static_cast<char>((ucIndicator & 0xE0) | (ucHeader & 0x1F)));
        bInFu = true;
      } else if (!bInFu) {
        *pWhy = "FU-A continuation without a start";
        return false;
      }
      out.append(reinterpret_cast<const char *>(p.data() + o + 2), end - o - 2);
      if ((ucHeader & 0x40) != 0) bInFu = false;
    } else {
      *pWhy = "NAL unit type " + std::to_string(ucType);
      return false;
    }
  }
  *pOut = std::move(out);
  return true;
}

// A clock for the engine's intervals that moves only when told; installed for its lifetime.
class ManualClock : public EngineClock {
 public:
  explicit ManualClock(int64_t llStartMs = 1000000) : m_llNs(llStartMs * 1000000) {
    SetEngineClock(this);
  }
  ~ManualClock() override { SetEngineClock(nullptr); }
  int64_t NowNs() const override { return m_llNs.load(); }
  void AdvanceMs(int64_t llMs) { m_llNs.fetch_add(llMs * 1000000); }

 private:
  std::atomic<int64_t> m_llNs;
};

// What the scripted encoder was handed.
struct EncodeCall {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiRawType;
  uint32_t uiTimeStamp;
  uint32_t uiBytes;
  VideoFrameType eKind;
};

// An external encoder that records each picture and answers at once, on the caller's thread,
// with a small Annex B payload of the kind asked for (a key frame when asked, else a delta
// frame), or with a key frame every time when bAlwaysKey. It owns a taken pixel buffer and
// releases it. The motion measures are what the test sets.
class ScriptedEncoder : public VideoEncoder {
 public:
  int InitEncode(const VideoCodec *pSettings, int, uint32_t, int) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pSettings != nullptr) m_settings = *pSettings;
    ++m_iInits;
    return 0;
  }
  int Encode(const RawImage &img, const CodecSpecificInfo *, VideoFrameType &eKind, int) override {
    EncodedImageCallback *pCallback = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back({img._width, img._height, img._rawType, img._timeStamp, img._size, eKind});
      pCallback = m_pCallback;
    }
    if (IsPixelBufferRawType(img._rawType))
      CVBufferRelease(static_cast<CVPixelBufferRef>(PixelBufferOf(img._buffer, img._size)));
    const bool bKey = eKind == kKeyFrame || m_bAlwaysKey.load();
    // An IDR or a non-IDR slice NAL unit, with a few payload bytes.
    uint8_t aucPayload[] = {0,    0,    0,    1,    static_cast<uint8_t>(bKey ? 0x65 : 0x41),
                            0x88, 0x84, 0x21, 0xA0, 0x11,
                            0x22, 0x33, 0x44, 0x55, 0x66,
                            0x77};
    EncodedImage out;
    out._width = img._width;
    out._height = img._height;
    out._timeStamp = img._timeStamp;
    out._frameType = bKey ? kKeyFrame : kDeltaFrame;
    out._buffer = aucPayload;
    out._length = sizeof(aucPayload);
    out._size = sizeof(aucPayload);
    if (pCallback != nullptr) (void)pCallback->Encoded(out, nullptr, nullptr);
    eKind = out._frameType;
    return 0;
  }
  void GetiMotionState(double *pd0, double *pd1) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    *pd0 = m_dMotion0;
    *pd1 = m_dMotion1;
  }
  int RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pCallback = pCallback;
    return 0;
  }
  int Release() override { return 0; }
  int Reset() override { return 0; }
  int SetPacketLoss(uint32_t) override { return 0; }
  int SetRates(uint32_t, uint32_t) override { return 0; }

  std::vector<EncodeCall> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  void SetMotion(double d0, double d1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dMotion0 = d0;
    m_dMotion1 = d1;
  }
  void SetAlwaysKey(bool bKey) { m_bAlwaysKey.store(bKey); }

 private:
  std::mutex m_mutex;
  std::vector<EncodeCall> m_calls;
  EncodedImageCallback *m_pCallback = nullptr;
  VideoCodec m_settings{};
  int m_iInits = 0;
  double m_dMotion0 = 0.0;
  double m_dMotion1 = 0.0;
  std::atomic<bool> m_bAlwaysKey{false};
};

// The software H.264 codec of the coding module's list at the given size.
inline VideoCodec SoftCodec(uint16_t usWidth, uint16_t usHeight, uint8_t ucPlType = 96) {
  VideoCodec c;
  std::memset(&c, 0, sizeof(c));
  EXPECT_EQ(0, VideoCodingModule::Codec(kVideoCodecH264Soft, &c));
  c.plType = ucPlType;
  c.width = usWidth;
  c.height = usHeight;
  c.maxFramerate = 30;
  c.startBitrate = 800;
  c.minBitrate = 100;
  c.maxBitrate = 1500;
  c.keyInterval = 0;
  return c;
}

// A frame holding its own reference to a new NV12 pixel buffer of the picture; the buffer is
// returned too (the caller holds a second reference so it can check the count).
inline CVPixelBufferRef FillPixelFrame(channel::VideoFrame &frame, const Picture &pic,
                                       int64_t llRenderMs) {
  CVPixelBufferRef pBuf = coding_test::MakeNv12(pic);
  EXPECT_NE(pBuf, nullptr);
  EXPECT_EQ(0, frame.SetPixelBuffer(pBuf));  // the frame retains its own reference
  frame._width = frame._targetWidth = static_cast<uint32_t>(pic.iW);
  frame._height = frame._targetHeight = static_cast<uint32_t>(pic.iH);
  frame._renderTimeMs = llRenderMs;
  return pBuf;
}

// A frame holding a copy of the I420 picture.
inline void FillI420Frame(channel::VideoFrame &frame, const Picture &pic, int64_t llRenderMs) {
  ASSERT_EQ(0, frame.CopyBuffer(pic.data.data(), static_cast<uint32_t>(pic.data.size())));
  frame.SetRawType(kVideoI420);
  frame._width = frame._targetWidth = static_cast<uint32_t>(pic.iW);
  frame._height = frame._targetHeight = static_cast<uint32_t>(pic.iH);
  frame._renderTimeMs = llRenderMs;
}

// One encoder on a process thread that is not started (the tests drive every call), with the
// packet sink on its RTP module. With an external encoder, SetUp registers it for the payload
// type before the codec.
struct EncoderRig {
  std::unique_ptr<ProcessThread, void (*)(ProcessThread *)> thread{
      ProcessThread::CreateProcessThread(), ProcessThread::DestroyProcessThread};
  // Engine instance 0: the coding module's frame dropper shifts its module id word left by 16
  // for its trace id, which overflows for a word that already carries an instance id.
  std::unique_ptr<ViEEncoder> encoder{new ViEEncoder(0, 3, 1, *thread)};
  PacketSink sink;

  EncoderRig() { (void)encoder->SendRtpRtcpModule()->RegisterSendTransport(&sink); }
  ~EncoderRig() {
    encoder.reset();
    if (thread) (void)thread->Stop();
  }
  // Registers the codec (and the external encoder first when one is given) and starts encoding.
  void SetUp(const VideoCodec &codec, VideoEncoder *pExternal = nullptr) {
    if (pExternal != nullptr) {
      ASSERT_EQ(0, encoder->RegisterExternalEncoder(pExternal, codec.plType, 0));
    }
    ASSERT_EQ(0, encoder->SetEncoder(codec, 0));
    ASSERT_EQ(0, encoder->SetSessionStarting(1));
  }
  // Delivers a pixel-buffer frame of a small gradient picture; the motion slot starts at -1.
  int Deliver(int64_t llRenderMs, uint32_t uiW = 64, uint32_t uiH = 64, int *piMotion = nullptr) {
    channel::VideoFrame frame;
    CVPixelBufferRef pBuf = FillPixelFrame(
        frame, coding_test::Gradient(static_cast<int>(uiW), static_cast<int>(uiH), 1), llRenderMs);
    int iMotion = -1;
    const int iRet = encoder->DeliverFrame(0, frame, 0, nullptr, piMotion ? piMotion : &iMotion);
    frame.ReleaseSurface(true);
    CVBufferRelease(pBuf);
    return iRet;
  }
};

}  // namespace encoder_test
}  // namespace vxe_engine

#endif  // LUMORA_TESTS_ENGINE_CHANNEL_ENCODER_TEST_UTIL_H
