// Shared pieces of the VXE_V_ interface tests: the engine started for a test, an encoder channel
// opened the way the video channel module opens one, pixel-buffer frames, a collecting packet
// callback, and an H.264 RTP depacketiser written from RFC 6184 alone (single NAL unit, STAP-A,
// FU-A) so that the stream can be judged by ffmpeg.
#ifndef LUMORA_TESTS_ENGINE_CHANNEL_VXE_V_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_CHANNEL_VXE_V_TEST_UTIL_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/vxe_v_api.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_v_test {

// Starts the engine for the lifetime of the object, with its logs in a fresh directory.
class EngineGuard {
 public:
  EngineGuard() {
    char acDir[] = "/tmp/vxe_v_test_XXXXXX";
    const char *pcDir = mkdtemp(acDir);
    m_dir = pcDir != nullptr ? pcDir : "/tmp";
    _VXE_V_INIT_PARAMS stInit = {};
    stInit.eLogLevel = 1;
    stInit.uiLogSize = 1u << 20;
    (void)snprintf(stInit.acLogDir, sizeof(stInit.acLogDir), "%s", m_dir.c_str());
    stInit.uiCpuLoadThreshold = 95;
    m_uiInit = VXE_V_Engine_Init(&stInit);
  }
  ~EngineGuard() {
    if (m_uiInit == 0) (void)VXE_V_Engine_Exit();
    const std::string cmd = "rm -rf '" + m_dir + "'";
    (void)system(cmd.c_str());
  }
  EngineGuard(const EngineGuard &) = delete;
  EngineGuard &operator=(const EngineGuard &) = delete;
  uint32_t InitResult() const { return m_uiInit; }
  const std::string &Dir() const { return m_dir; }

 private:
  std::string m_dir;
  uint32_t m_uiInit = VXE_V_ERR_ENGINE;
};

// Encoding parameters of a software H.264 channel without ARS or FEC.
inline _VXE_V_ENC_PARAMS EncParams(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFps,
                                   uint32_t uiKbps) {
  _VXE_V_ENC_PARAMS st = {};
  st.eChannelPriority = 2;
  st.bDataChannel = 1;
  st.eCodecType = VXE_V_ENCODER_H264_SW;
  st.uiPayloadType = 106;
  st.uiEncQuality = 1;
  st.eEffectPriority = 1;
  st.uiResolutionLevel = 1;
  st.stResolutionArch[0] = {uiWidth, uiHeight, uiFps, uiFps};
  st.uiKeyInterval = 300;
  st.uiWidth = uiWidth;
  st.uiHeight = uiHeight;
  st.fFrameRate = static_cast<float>(uiFps);
  st.eRCType = 1;
  st.uiBitRate = uiKbps;
  st.uiMaxBitRate = uiKbps;
  st.uiSendBitRate = uiKbps;
  st.uiMaxPktLen = 1200;
  st.eAntiPktLoss = VXE_V_ANTI_PACKET_LOSS_NONE;
  return st;
}

// Creates an external-send encoder channel and gives it parameters, RTCP settings and the packet
// callback; 0 and the handle, or the first failing entry's code.
inline uint32_t OpenEncoder(const _VXE_V_ENC_PARAMS &stParams, VXE_V_PKT_CALLBACK fxnPkt,
                            uint64_t uiUserID, void **phEnc) {
  void *hEnc = nullptr;
  uint32_t uiRet = VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP);
  if (uiRet != 0) return uiRet;
  _VXE_V_ENC_PARAMS stCopy = stParams;
  uiRet = VXE_V_Encoder_SetParams(hEnc, &stCopy);
  _VXE_V_RTCP_PARAMS stRtcp = {};
  stRtcp.eRtcpType = 0;
  if (uiRet == 0) uiRet = VXE_V_Encoder_SetRtcpParams(hEnc, &stRtcp);
  if (uiRet == 0) uiRet = VXE_V_Encoder_SetPktCallBack(hEnc, uiUserID, fxnPkt);
  if (uiRet != 0) {
    (void)VXE_V_Encoder_Delete(hEnc);
    return uiRet;
  }
  *phEnc = hEnc;
  return 0;
}

// An NV12 (video range) pixel buffer with a pattern that moves with iFrame; null on failure.
inline CVPixelBufferRef NewFrame(uint32_t uiWidth, uint32_t uiHeight, int iFrame) {
  CVPixelBufferRef pBuf = nullptr;
  if (CVPixelBufferCreate(uiWidth, uiHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                          &pBuf) != kCVReturnSuccess)
    return nullptr;
  (void)CVPixelBufferLockBaseAddress(pBuf, 0);
  uint8_t *pY = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 0));
  const size_t uiYStride = CVPixelBufferGetBytesPerRowOfPlane(pBuf, 0);
  for (uint32_t y = 0; y < uiHeight; ++y)
    for (uint32_t x = 0; x < uiWidth; ++x)
      pY[y * uiYStride + x] = static_cast<uint8_t>(16 + ((x + y + 4u * iFrame) & 0x7F));
  uint8_t *pUV = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 1));
  const size_t uiUVStride = CVPixelBufferGetBytesPerRowOfPlane(pBuf, 1);
  for (uint32_t y = 0; y < (uiHeight + 1) / 2; ++y)
    for (uint32_t x = 0; x < uiWidth; ++x)
      pUV[y * uiUVStride + x] = static_cast<uint8_t>(x & 1 ? 128 + (y & 31) : 128 - (y & 31));
  (void)CVPixelBufferUnlockBaseAddress(pBuf, 0);
  return pBuf;
}

// A format-301 frame record whose data is the 8-byte reference held in *pRef.
inline _VXE_V_FRAME PixelBufferFrame(CVPixelBufferRef *pRef, uint32_t uiWidth, uint32_t uiHeight) {
  _VXE_V_FRAME st = {};
  st.eFormat = VXE_V_IMAGE_PIXEL_BUFFER;
  st.uiWidth = uiWidth;
  st.uiHeight = uiHeight;
  st.pcData = reinterpret_cast<uint8_t *>(pRef);
  st.uiDataLen = sizeof(CVPixelBufferRef);
  return st;
}

// One packet as the packet callback saw it.
struct Packet {
  int iType = 0;  // 0 RTP, 1 RTCP
  std::vector<uint8_t> bytes;
  std::chrono::steady_clock::time_point tWhen;
};

// Collects the packets of one user id; the callback is a plain function over a registry.
class PacketSink {
 public:
  static void Callback(uint64_t uiUserID, int iType, const uint8_t *pucData, uint32_t uiLength,
                       int) {
    PacketSink *pSink = reinterpret_cast<PacketSink *>(static_cast<uintptr_t>(uiUserID));
    if (pSink == nullptr || pucData == nullptr) return;
    Packet stPkt;
    stPkt.iType = iType;
    stPkt.bytes.assign(pucData, pucData + uiLength);
    stPkt.tWhen = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(pSink->m_mutex);
    pSink->m_packets.push_back(std::move(stPkt));
  }
  uint64_t UserId() { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }
  std::vector<Packet> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Packet> out;
    out.swap(m_packets);
    return out;
  }
  size_t RtpCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Packet &p : m_packets)
      n += p.iType == 0 ? 1 : 0;
    return n;
  }
  // Waits (bounded) until at least uiCount RTP packets with the marker bit have arrived.
  bool WaitMarkers(size_t uiCount, int iTimeoutMs) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (std::chrono::steady_clock::now() < tEnd) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const Packet &p : m_packets)
          n += (p.iType == 0 && p.bytes.size() >= 12 && (p.bytes[1] & 0x80) != 0) ? 1 : 0;
        if (n >= uiCount) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::mutex m_mutex;
  std::vector<Packet> m_packets;
};

// RTP payload of a packet (RFC 3550: 12 bytes, CSRCs, an extension, padding); false when the
// packet is malformed.
inline bool RtpPayload(const std::vector<uint8_t> &pkt, const uint8_t **ppPayload, size_t *pLen) {
  if (pkt.size() < 12 || (pkt[0] >> 6) != 2) return false;
  size_t uiOff = 12 + 4u * (pkt[0] & 0x0F);
  if (uiOff > pkt.size()) return false;
  if (pkt[0] & 0x10) {
    if (pkt.size() - uiOff < 4) return false;
    const size_t uiExt = 4u * ((static_cast<size_t>(pkt[uiOff + 2]) << 8) | pkt[uiOff + 3]);
    if (pkt.size() - uiOff - 4 < uiExt) return false;
    uiOff += 4 + uiExt;
  }
  size_t uiEnd = pkt.size();
  if (pkt[0] & 0x20) {
    const size_t uiPad = pkt.back();
    if (uiPad == 0 || uiPad > uiEnd - uiOff) return false;
    uiEnd -= uiPad;
  }
  *ppPayload = pkt.data() + uiOff;
  *pLen = uiEnd - uiOff;
  return true;
}

// RFC 6184 depacketisation into an Annex B stream. Counts what it met; a malformed unit fails.
struct Depacketiser {
  std::vector<uint8_t> annexB;
  size_t uiSingle = 0, uiStapA = 0, uiFuA = 0;
  bool bInFu = false;

  void StartCode() { annexB.insert(annexB.end(), {0, 0, 0, 1}); }

  bool Add(const std::vector<uint8_t> &pkt) {
    const uint8_t *p = nullptr;
    size_t n = 0;
    if (!RtpPayload(pkt, &p, &n) || n < 1) return false;
    const uint8_t ucType = p[0] & 0x1F;
    if (ucType >= 1 && ucType <= 23) {
      ++uiSingle;
      StartCode();
      annexB.insert(annexB.end(), p, p + n);
      return true;
    }
    if (ucType == 24) {  // STAP-A: 16-bit sizes, each followed by one NAL unit
      ++uiStapA;
      size_t i = 1;
      while (i < n) {
        if (n - i < 2) return false;
        const size_t uiSize = (static_cast<size_t>(p[i]) << 8) | p[i + 1];
        i += 2;
        if (uiSize == 0 || uiSize > n - i) return false;
        StartCode();
        annexB.insert(annexB.end(), p + i, p + i + uiSize);
        i += uiSize;
      }
      return true;
    }
    if (ucType == 28) {  // FU-A: indicator, header (S, E, type), fragment
      if (n < 2) return false;
      const bool bStart = (p[1] & 0x80) != 0;
      const bool bEnd = (p[1] & 0x40) != 0;
      if (bStart) {
        ++uiFuA;
        StartCode();
        annexB.push_back(static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
        bInFu = true;
      } else if (!bInFu) {
        return false;
      }
      annexB.insert(annexB.end(), p + 2, p + n);
      if (bEnd) bInFu = false;
      return true;
    }
    return false;
  }
};

// Decodes an Annex B stream with ffmpeg; the number of decoded frames, or -1 when ffmpeg is
// missing or reports an error (its messages go to *pErrors).
inline int FfmpegDecodedFrames(const std::vector<uint8_t> &annexB, const std::string &dir,
                               std::string *pErrors) {
  const std::string file = dir + "/stream.h264";
  FILE *pFile = fopen(file.c_str(), "wb");
  if (pFile == nullptr) return -1;
  const bool bWritten = fwrite(annexB.data(), 1, annexB.size(), pFile) == annexB.size();
  fclose(pFile);
  if (!bWritten) return -1;
  const std::string cmd =
      "ffmpeg -nostdin -v error -f h264 -i '" + file + "' -f framemd5 - 2>'" + dir + "/ffmpeg.err'";
  FILE *pPipe = popen(cmd.c_str(), "r");
  if (pPipe == nullptr) return -1;
  int iFrames = 0;
  char acLine[512];
  while (fgets(acLine, sizeof(acLine), pPipe) != nullptr)
    if (acLine[0] != '#') ++iFrames;
  const int iStatus = pclose(pPipe);
  std::string errors;
  FILE *pErr = fopen((dir + "/ffmpeg.err").c_str(), "r");
  if (pErr != nullptr) {
    while (fgets(acLine, sizeof(acLine), pErr) != nullptr)
      errors += acLine;
    fclose(pErr);
  }
  if (pErrors != nullptr) *pErrors = errors;
  return iStatus == 0 && errors.empty() ? iFrames : -1;
}

}  // namespace vxe_v_test

#endif  // LUMORA_TESTS_ENGINE_CHANNEL_VXE_V_TEST_UTIL_H
