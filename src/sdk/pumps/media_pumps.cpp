#include "sdk/pumps/media_pumps.h"

#include <cstring>

#include "platform/plax.h"
#include "sdk/bridge/mmps_ring.h"
#include "sdk/bridge/ring_buffer.h"
#include "sdk/controller/controller_log.h"
#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk/sdk_internal.h"
#include "shims/cv_pixel_buffer.h"

namespace lumora {
namespace sdk {

int VideoPumpTick(mmps_t *pRing, const VideoSink &sink) {
  if (pRing == nullptr) return kSdkErrInvalidParam;
  MmpsVideoRecord record;
  const int iRet = MmpsTakeNewestVideoRecord(pRing, &record);
  if (iRet == kSdkErrEmpty) {
    CTL_LOG_INFO("NULL .........");
    return iRet;
  }
  if (iRet != kSdkOk) return iRet;
  const auto frame = ZOLTI420Frame::initWithBuffer(record.pFrame, record.ulFrameLength);
  if (!frame) return kSdkErrConvert;
  const auto rotated = ZOLTYUVConverter::i420RotationWithFrameRotate(record.usAngle, frame);
  if (!rotated) return kSdkErrConvert;
  CVPixelBufferRef pixelBuffer = rotated->convertToPixelBuffer();
  if (pixelBuffer == nullptr) return kSdkErrConvert;
  (void)CVPixelBufferLockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly);
  const size_t uiSize = CVPixelBufferGetDataSize(pixelBuffer);
  const size_t uiWidth = CVPixelBufferGetWidth(pixelBuffer);
  const size_t uiHeight = CVPixelBufferGetHeight(pixelBuffer);
  (void)CVPixelBufferUnlockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly);
  return sink(pixelBuffer, static_cast<uint32_t>(uiSize), static_cast<uint32_t>(uiWidth),
              static_cast<uint32_t>(uiHeight));
}

AudioPumpCore::~AudioPumpCore() {
  AudioNs_Free(m_pNs);
}

int AudioPumpCore::Init() {
  AudioNs_Free(m_pNs);
  m_pNs = nullptr;
  std::memset(m_aucPacket, 0, sizeof(m_aucPacket));
  NoiseSuppressionC_ *pNs = AudioNs_Create();
  if (pNs == nullptr) {
    CTL_LOG_ERR("noise suppressor state cannot be created");
    return kSdkErrNoMemory;
  }
  if (AudioNs_Init(pNs, kSampleRate) != 0 || AudioNs_set_policy(pNs, 0) != 0) {
    CTL_LOG_ERR("noise suppressor init failed");
    AudioNs_Free(pNs);  // freed here and never used again
    return kSdkErrInvalidParam;
  }
  m_pNs = pNs;
  return kSdkOk;
}

bool AudioPumpCore::TakeBlock(mmps_t *pRing) {
  if (m_pNs == nullptr || pRing == nullptr) return false;
  if (MmpsReadStream(pRing, m_asIn, kBlockBytes) != kSdkOk) return false;
  AudioNs_Analyze(m_pNs, m_asIn);
  const int16_t *apIn[1] = {m_asIn};
  int16_t *apOut[1] = {m_asOut};
  AudioNs_Process(m_pNs, apIn, 1, apOut);
  (void)ringbufferinterface::PutDataToNsRingBuffer(m_asOut, kBlockSamples);
  return true;
}

bool AudioPumpCore::FillPacket() {
  if (ringbufferinterface::NsAudioDataSize() < kPacketSamples) return false;
  int16_t asSamples[kPacketSamples];
  if (ringbufferinterface::GetDataFromNsRingBuffer(asSamples, kPacketSamples) != kPacketSamples)
    return false;
  (void)memcpy_s(m_aucPacket + kHeaderBytes, sizeof(m_aucPacket) - kHeaderBytes, asSamples,
                 sizeof(asSamples));
  return true;
}

}  // namespace sdk
}  // namespace lumora
