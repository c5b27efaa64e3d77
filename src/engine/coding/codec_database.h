// The codec database of one coding module: the registered send codec, the encoder that serves
// it (created, re-initialised and deleted here), an optionally registered external encoder, the
// default codec list and the one-time probe of the hardware encoder.
#ifndef LUMORA_ENGINE_CODING_CODEC_DATABASE_H
#define LUMORA_ENGINE_CODING_CODEC_DATABASE_H

#include <cstdint>

#include "engine/coding/generic_encoder.h"
#include "engine/coding/video_codec_types.h"

namespace vxe_engine {

// No lock of its own: the owning module calls it under its send or encoder lock.
class VCMCodecDataBase {
 public:
  explicit VCMCodecDataBase(int iId);
  ~VCMCodecDataBase();
  VCMCodecDataBase(const VCMCodecDataBase &) = delete;
  VCMCodecDataBase &operator=(const VCMCodecDataBase &) = delete;

  int Reset();
  int ResetSender();
  static uint8_t NumberOfCodecs() { return 6; }
  static int Codec(uint8_t ucListId, VideoCodec *pOut);
  static int Codec(VideoCodecType eType, VideoCodec *pOut);
  int RegisterSendCodec(const VideoCodec *pSendCodec, uint32_t uiNumberOfCores,
                        uint32_t uiMaxPayloadSize);
  int SendCodec(VideoCodec *pOut) const;
  const VideoCodec *GetSendCodec() const { return &m_stSendCodec; }
  VideoCodecType SendCodec() const;
  int RegisterExternalEncoder(VideoEncoder *pEncoder, uint8_t ucPayloadType, int iInternalSource);
  int DeRegisterExternalEncoder(uint8_t ucPayloadType, int &iWasSendCodec);
  uint8_t ExternalPayloadType() const { return m_ucExternalPayloadType; }
  // The encoder for the codec (kept, re-initialised or created); null on failure, with no
  // encoder left behind. The size limits are written back into *pCodec.
  VCMGenericEncoder *SetEncoder(VideoCodec *pCodec, VCMEncodedFrameCallback *pCallback);
  VCMGenericEncoder *CreateEncoder(const VideoCodec *pCodec);
  void DeleteEncoder();
  int SetEncInitBitrate(int iBitrate);
  int SetPeriodicKeyFrames(int iEnable);
  int SetResizeMode(VideoRenderDisplayMode) { return 1; }
  int StopEncoding();
  int RegSpecialSource(SpecialSourceModule *pSource);
  uint32_t NumberOfCores() const { return m_uiNumberOfCores; }
  uint32_t MaxPayloadSize() const { return m_uiMaxPayloadSize; }

  // The software encoder's SPS and PPS (each behind a 4-byte start code) for a maximum size
  // (iMaxWidth x iMaxHeight), profile and level, into pucOut (256 bytes); 0 or -1.
  static int Enc_CombineSpsInfo(int32_t iMaxWidth, int32_t iMaxHeight, int32_t iProfile,
                                int32_t iLevel, uint8_t *pucOut, int32_t *piOutLen);
  // The first start code of the buffer: its position (null when none) with its offset and
  // length (3 or 4; 0 when none).
  static const uint8_t *FindNalStartCode(const uint8_t *pucData, uint32_t uiLength,
                                         uint32_t *puiOffset, uint32_t *puiCodeLength);

  // 0x100 when a hardware H.264 session can be created, else 0; probed once per process.
  static uint32_t IsSupportHardCodec();
  static void ResetHardCodecProbeForTest();

 private:
  VCMGenericEncoder *m_pEncoder = nullptr;
  VideoCodec m_stSendCodec{};
  int m_iId;
  uint32_t m_uiNumberOfCores = 0;
  uint32_t m_uiMaxPayloadSize = 1440;
  int m_iPeriodicKeyFrames = 0;
  int m_iIsExternal = 0;
  VideoCodecType m_eCurrentCodecType = kVideoCodecUnknown;
  uint16_t m_usCurrentWidth = 0;
  uint16_t m_usCurrentHeight = 0;
  uint8_t m_ucExternalPayloadType = 0;
  VideoEncoder *m_pExternalEncoder = nullptr;
  int m_iExternalInternalSource = 0;
  SpecialSourceModule *m_pSpecialSource = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_CODEC_DATABASE_H
