// The hardware H.264 encoder as the codec database creates it: a thin encoder that owns one
// driver and refuses calls before a successful InitEncode.
#ifndef LUMORA_ENGINE_CODING_H264_IOSHARD_CHANNEL_H
#define LUMORA_ENGINE_CODING_H264_IOSHARD_CHANNEL_H

#include <atomic>

#include "engine/coding/h264_ioshard_driver.h"

namespace vxe_engine {

// Threads: as the driver's.
class H264_Ioshard_Encoder_Channel : public VideoEncoder {
 public:
  H264_Ioshard_Encoder_Channel();
  ~H264_Ioshard_Encoder_Channel() override;
  H264_Ioshard_Encoder_Channel(const H264_Ioshard_Encoder_Channel &) = delete;
  H264_Ioshard_Encoder_Channel &operator=(const H264_Ioshard_Encoder_Channel &) = delete;

  int InitEncode(const VideoCodec *pSettings, int iNumberOfCores, uint32_t uiMaxPayloadSize,
                 int iUseRefSettings) override;
  int Encode(const RawImage &stImage, const CodecSpecificInfo *pInfo, VideoFrameType &eKind,
             int iDropFlag) override;
  int RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) override;
  int Release() override;
  int Reset() override;
  int SetPacketLoss(uint32_t uiLoss) override;
  int SetRates(uint32_t uiBitRateKbit, uint32_t uiFrameRate) override;
  int SetCabac(int iCabac) override;

  H264_Ioshard_Encoder_Driver *Driver() { return m_pDriver; }

 private:
  H264_Ioshard_Encoder_Driver *m_pDriver;
  std::atomic<int> m_iInited{0};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_H264_IOSHARD_CHANNEL_H
