#include "engine/coding/h264_ioshard_channel.h"

#include <new>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {
constexpr int kId = 0;
}  // namespace

H264_Ioshard_Encoder_Channel::H264_Ioshard_Encoder_Channel()
    : m_pDriver(new (std::nothrow) H264_Ioshard_Encoder_Driver()) {}

H264_Ioshard_Encoder_Channel::~H264_Ioshard_Encoder_Channel() {
  delete m_pDriver;
}

int H264_Ioshard_Encoder_Channel::InitEncode(const VideoCodec *pSettings, int iNumberOfCores,
                                             uint32_t uiMaxPayloadSize, int) {
  const int iCheck = H264_Ioshard_Encoder_Driver::CheckSettings(pSettings, iNumberOfCores);
  if (iCheck != 0) return iCheck;
  const int iRel = Release();
  if (iRel < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "h264 enc release failed!");
    return iRel;
  }
  if (m_pDriver == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "h264 ios hard encoder is NULL!");
    return -1;
  }
  const int iRet = m_pDriver->InitEncode(pSettings, iNumberOfCores, uiMaxPayloadSize, 0);
  // Calls stay refused when the session could not be built.
  m_iInited = iRet == 0 ? 1 : 0;
  return iRet;
}

int H264_Ioshard_Encoder_Channel::Encode(const RawImage &stImage, const CodecSpecificInfo *pInfo,
                                         VideoFrameType &eKind, int iDropFlag) {
  if (m_iInited.load() == 0) return kVcmUninitialized;
  if (m_pDriver == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "h264 ios hard encoder is NULL!");
    return -1;
  }
  return m_pDriver->Encode(stImage, pInfo, eKind, iDropFlag);
}

int H264_Ioshard_Encoder_Channel::RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) {
  if (pCallback == nullptr || m_pDriver == nullptr) return -1;
  return m_pDriver->RegisterEncodeCompleteCallback(pCallback);
}

int H264_Ioshard_Encoder_Channel::Release() {
  m_iInited = 0;
  return m_pDriver != nullptr ? m_pDriver->Release() : 0;
}

int H264_Ioshard_Encoder_Channel::Reset() {
  if (m_iInited.load() == 0 || m_pDriver == nullptr) return kVcmUninitialized;
  return m_pDriver->Reset();
}

int H264_Ioshard_Encoder_Channel::SetPacketLoss(uint32_t uiLoss) {
  if (m_iInited.load() == 0 || m_pDriver == nullptr) return kVcmUninitialized;
  return m_pDriver->SetPacketLoss(uiLoss);
}

int H264_Ioshard_Encoder_Channel::SetRates(uint32_t uiBitRateKbit, uint32_t uiFrameRate) {
  if (m_iInited.load() == 0 || m_pDriver == nullptr) return kVcmUninitialized;
  return m_pDriver->SetRates(uiBitRateKbit, uiFrameRate);
}

int H264_Ioshard_Encoder_Channel::SetCabac(int iCabac) {
  if (m_iInited.load() == 0 || m_pDriver == nullptr) return kVcmUninitialized;
  return m_pDriver->SetCabac(iCabac);
}

}  // namespace vxe_engine
