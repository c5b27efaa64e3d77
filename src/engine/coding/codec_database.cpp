#include "engine/coding/codec_database.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/coding/h264_encoder.h"
#include "engine/coding/h264_ioshard_channel.h"
#include "codec/h264/iqv264e_api.h"
#include "engine/transport/wrappers/sys_info.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"
#include "shims/vt_compression_session.h"

namespace vxe_engine {

namespace {

std::atomic<int> g_iIsChecked{0};
std::atomic<uint32_t> g_uiIsSupportHardCodec{0};

constexpr uint8_t kCodecListEnd = 31;
constexpr uint32_t kMaxCores = 32;
constexpr uint32_t kDefaultPayload = 1440;
constexpr uint32_t kMaxStartBitrate = 1000000;

void ProbeOutput(void *, void *, OSStatus, uint32_t, VTEncodedFrameRef) {}

void *Local_QV264E_Malloc(uint64_t, uint32_t uiSize) {
  return uiSize == 0 ? nullptr : Malloc(uiSize);
}

void Local_QV264E_Free(uint64_t, void *pBlock) {
  Free(pBlock);
}

void Local_QV264E_Log(uint64_t, int32_t iLevel, const char *pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  TraceCodecLibraryLine(iLevel, pszFormat, ap);
  va_end(ap);
}

bool CopyName(VideoCodec *pOut, const char *pszName) {
  const size_t uiLen = strlen(pszName);
  if (uiLen >= sizeof(pOut->plName)) return false;
  memcpy(pOut->plName, pszName, uiLen + 1);
  return true;
}

void FillHard(VideoCodec *pOut, const char *pszName) {
  CopyName(pOut, pszName);
  pOut->codecType = kVideoCodecH264Hard;
  pOut->plType = 122;
  pOut->width = 352;
  pOut->height = 288;
  pOut->startBitrate = 36495;
  pOut->maxBitrate = 36495;
  pOut->minBitrate = 30;
  pOut->maxFramerate = 30;
  pOut->specific.h264.maxWidth = 4096;
  pOut->specific.h264.maxHeight = 2160;
}

}  // namespace

VCMCodecDataBase::VCMCodecDataBase(int iId) : m_iId(iId) {
  m_stSendCodec.codecType = kVideoCodecUnknown;
}

VCMCodecDataBase::~VCMCodecDataBase() {
  Reset();
}

int VCMCodecDataBase::Reset() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Reset");
  return ResetSender();
}

int VCMCodecDataBase::ResetSender() {
  DeleteEncoder();
  m_iPeriodicKeyFrames = 0;
  return 0;
}

int VCMCodecDataBase::Codec(uint8_t ucListId, VideoCodec *pOut) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "listId: %d settings: 0x%x", ucListId,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pOut)));
  if (pOut == nullptr || ucListId > kCodecListEnd) return kVcmParameterError;
  memset(pOut, 0, sizeof(*pOut));
  switch (ucListId) {
    case 0: {
      if (!CopyName(pOut, "H264")) return -1;
      pOut->codecType = kVideoCodecH264Soft;
      pOut->plType = 122;
      pOut->width = 352;
      pOut->height = 288;
      pOut->startBitrate = 512;
      pOut->maxBitrate = 36495;
      pOut->minBitrate = 30;
      pOut->maxFramerate = 30;
      VideoCodecH264 &h = pOut->specific.h264;
      h.maxWidth = 4096;
      h.maxHeight = 2160;
      h.profile = 66;
      h.keyFrameMaxInterval = 300;
      h.sliceBytes = 0;
      h.quality = 2;
      h.swCtrlWord = 0;
      h.peakRatio = 3.0f;
      h.swCtrlFloat = 3.0f;
      return 0;
    }
    case 1:
      FillHard(pOut, "H264_INTEL");
      return 0;
    case 2:
    case 3:
    case 6:
    case 7:
    case 15:
    case 22:
    case 26:
    case 27:
    case 29:
      FillHard(pOut, "H264");
      return 0;
    case 4:
      CopyName(pOut, "H263");
      pOut->codecType = kVideoCodecH263;
      pOut->plType = 34;
      pOut->width = 352;
      pOut->height = 288;
      pOut->startBitrate = 512;
      pOut->maxBitrate = 2000;
      pOut->minBitrate = 64;
      pOut->maxFramerate = 30;
      pOut->specific.h263.h263MaxWidth = 704;
      pOut->specific.h263.h263MaxHeight = 576;
      return 0;
    case 5:
      FillHard(pOut, "H264");
      pOut->codecType = kVideoCodecSvcSoft;
      return 0;
    case 19:
      CopyName(pOut, "H265");
      pOut->codecType = kVideoCodecH265Hard;
      pOut->plType = 123;
      pOut->width = 352;
      pOut->height = 288;
      pOut->startBitrate = 36495;
      pOut->maxBitrate = 36495;
      pOut->minBitrate = 30;
      pOut->maxFramerate = 30;
      pOut->specific.h265.maxWidth = 4096;
      pOut->specific.h265.maxHeight = 2160;
      return 0;
    case 23:
      CopyName(pOut, "H265");
      pOut->codecType = kVideoCodecH265Soft;
      pOut->plType = 123;
      pOut->width = 1920;
      pOut->height = 1080;
      pOut->startBitrate = 36495;
      pOut->maxBitrate = 36495;
      pOut->minBitrate = 192;
      pOut->maxFramerate = 30;
      pOut->specific.h265.maxWidth = 4096;
      pOut->specific.h265.maxHeight = 2176;
      return 0;
    case 28:
    case kCodecListEnd:
      return kVcmParameterError;
    default:
      return 0;
  }
}

int VCMCodecDataBase::Codec(VideoCodecType eType, VideoCodec *pOut) {
  if (pOut == nullptr) return kVcmParameterError;
  for (uint8_t i = 0; i < NumberOfCodecs(); ++i) {
    const int iRet = Codec(i, pOut);
    if (iRet != 0) return iRet;
    if (pOut->codecType == eType) return 0;
  }
  return kVcmParameterError;
}

int VCMCodecDataBase::RegisterSendCodec(const VideoCodec *pSendCodec, uint32_t uiNumberOfCores,
                                        uint32_t uiMaxPayloadSize) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "sendCodec: 0x%x numberOfCores: %d maxPayloadSize: %d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pSendCodec)), uiNumberOfCores,
            uiMaxPayloadSize);
  if (pSendCodec == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "sendCodec == NULL");
    return kVcmUninitialized;
  }
  if (uiNumberOfCores > kMaxCores) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "numberOfCores(%d) > 32", uiNumberOfCores);
    return kVcmParameterError;
  }
  if (strncmp(pSendCodec->plName, "H263", sizeof(pSendCodec->plName)) == 0 &&
      pSendCodec->plType != 34) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "VCM_PARAMETER_ERROR. plName: %.32s plType: %d",
              pSendCodec->plName, pSendCodec->plType);
    return kVcmParameterError;
  }
  if (pSendCodec->plType == 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "plType(%d) <= 0", pSendCodec->plType);
    return kVcmParameterError;
  }
  if (pSendCodec->startBitrate > kMaxStartBitrate) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "startBitrate(%d) > 1000000",
              pSendCodec->startBitrate);
    return kVcmParameterError;
  }
  if (pSendCodec->codecType == kVideoCodecUnknown) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "codecType(%d) == kVideoCodecUnknown",
              pSendCodec->codecType);
    return kVcmParameterError;
  }
  m_uiNumberOfCores = uiNumberOfCores;
  m_uiMaxPayloadSize = uiMaxPayloadSize == 0 ? kDefaultPayload : uiMaxPayloadSize;
  m_stSendCodec = *pSendCodec;
  m_stSendCodec.plName[sizeof(m_stSendCodec.plName) - 1] = '\0';
  if (m_stSendCodec.maxBitrate == 0) {
    const uint64_t ullAuto = static_cast<uint64_t>(m_stSendCodec.width) * m_stSendCodec.height *
                             m_stSendCodec.maxFramerate / 1000;
    m_stSendCodec.maxBitrate = static_cast<uint32_t>(
        ullAuto > m_stSendCodec.startBitrate ? ullAuto : m_stSendCodec.startBitrate);
  }
  return 0;
}

int VCMCodecDataBase::SendCodec(VideoCodec *pOut) const {
  if (pOut == nullptr) return kVcmParameterError;
  *pOut = m_stSendCodec;
  return 0;
}

VideoCodecType VCMCodecDataBase::SendCodec() const {
  if (m_pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_ptrEncoder == NULL");
    return kVideoCodecUnknown;
  }
  return m_stSendCodec.codecType;
}

int VCMCodecDataBase::RegisterExternalEncoder(VideoEncoder *pEncoder, uint8_t ucPayloadType,
                                              int iInternalSource) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "payloadType: %d", ucPayloadType);
  m_pExternalEncoder = pEncoder;
  m_ucExternalPayloadType = ucPayloadType;
  m_iExternalInternalSource = iInternalSource;
  return 0;
}

int VCMCodecDataBase::DeRegisterExternalEncoder(uint8_t ucPayloadType, int &iWasSendCodec) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "payloadType: %d", ucPayloadType);
  iWasSendCodec = 0;
  if (ucPayloadType != m_ucExternalPayloadType) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_externalPayloadType(%d) != payloadType(%d)",
              m_ucExternalPayloadType, ucPayloadType);
    return kVcmParameterError;
  }
  if (m_stSendCodec.plType == ucPayloadType) {
    DeleteEncoder();
    memset(&m_stSendCodec, 0, sizeof(m_stSendCodec));
    m_iIsExternal = 0;
    iWasSendCodec = 1;
  }
  m_ucExternalPayloadType = 0;
  m_pExternalEncoder = nullptr;
  m_iExternalInternalSource = 0;
  return 0;
}

VCMGenericEncoder *VCMCodecDataBase::CreateEncoder(const VideoCodec *pCodec) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "settings->codecType:%d g_sceneMode %d",
            pCodec->codecType, 0);
  VideoEncoder *pEncoder = nullptr;
  switch (pCodec->codecType) {
    case kVideoCodecH264Soft:
    case kVideoCodecSvcSoft:
      pEncoder = new (std::nothrow) H264Encoder();
      break;
    case kVideoCodecH264Hard:
      pEncoder = new (std::nothrow) H264_Ioshard_Encoder_Channel();
      break;
    default:
      return nullptr;
  }
  if (pEncoder == nullptr) return nullptr;
  VCMGenericEncoder *pWrapper = new (std::nothrow) VCMGenericEncoder(*pEncoder, m_iId, 0);
  if (pWrapper == nullptr) delete pEncoder;
  return pWrapper;
}

VCMGenericEncoder *VCMCodecDataBase::SetEncoder(VideoCodec *pCodec,
                                                VCMEncodedFrameCallback *pCallback) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "SetEncoder");
  if (pCodec == nullptr || pCallback == nullptr) return nullptr;
  const VideoCodecType eType = pCodec->codecType;
  bool bKeep = m_pEncoder != nullptr && m_eCurrentCodecType == eType &&
               (eType == kVideoCodecH264Soft || eType == kVideoCodecH265Soft ||
                (eType == kVideoCodecH264Hard && pCodec->width == m_usCurrentWidth &&
                 pCodec->height == m_usCurrentHeight));
  if (!bKeep) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "DeleteEncoder needRecreate 1");
    DeleteEncoder();
  }
  if (m_pExternalEncoder != nullptr && pCodec->plType == m_ucExternalPayloadType) {
    DeleteEncoder();
    m_pEncoder =
        new (std::nothrow) VCMGenericEncoder(*m_pExternalEncoder, m_iId, m_iExternalInternalSource);
    if (m_pEncoder == nullptr) return nullptr;
    m_iIsExternal = 1;
    pCallback->SetPayloadType(pCodec->plType);
  } else {
    if (!bKeep) m_pEncoder = CreateEncoder(pCodec);
    m_iIsExternal = 0;
    pCallback->SetPayloadType(pCodec->plType);
    if (m_pEncoder == nullptr) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_ptrEncoder == NULL");
      return nullptr;
    }
  }
  m_eCurrentCodecType = eType;
  m_usCurrentWidth = pCodec->width;
  m_usCurrentHeight = pCodec->height;

  switch (eType) {
    case kVideoCodecH264Soft:
    case kVideoCodecH264Hard:
    case kVideoCodecSvcSoft:
      if (pCodec->specific.h264.maxWidth > 4096) pCodec->specific.h264.maxWidth = 4096;
      if (pCodec->specific.h264.maxHeight > 2160) pCodec->specific.h264.maxHeight = 2160;
      break;
    case kVideoCodecH263: {
      VideoCodecH263 &h = pCodec->specific.h263;
      const uint32_t uiMaxW = h.h263MaxWidth < 704 ? h.h263MaxWidth : 704;
      const uint32_t uiMaxH = h.h263MaxHeight < 576 ? h.h263MaxHeight : 576;
      if (pCodec->width > uiMaxW) {
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, m_iId, "change inst->width:%d to usMaxWidth:%d",
                  pCodec->width, uiMaxW);
        pCodec->width = static_cast<uint16_t>(uiMaxW);
      }
      if (pCodec->height > uiMaxH) {
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, m_iId,
                  "change inst->height:%d to usMaxHeight:%d", pCodec->height, uiMaxH);
        pCodec->height = static_cast<uint16_t>(uiMaxH);
      }
      h.h263MaxWidth = uiMaxW;
      h.h263MaxHeight = uiMaxH;
      break;
    }
    case kVideoCodecH265Soft:
    case kVideoCodecH265Hard:
      break;
    default:
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "err codecType:%d", eType);
      DeleteEncoder();
      return nullptr;
  }
  if (m_pSpecialSource != nullptr) m_pEncoder->RegSpecialSource(m_pSpecialSource);
  m_pEncoder->RegisterEncodeCallback(pCallback);
  const int iRet =
      m_pEncoder->InitEncode(pCodec, static_cast<int>(m_uiNumberOfCores), m_uiMaxPayloadSize, 0);
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "_ptrEncoder->InitEncode fail. _numberOfCores: %d _maxPayloadSize: %d",
              m_uiNumberOfCores, m_uiMaxPayloadSize);
    DeleteEncoder();
    return nullptr;
  }
  m_pEncoder->SetPeriodicKeyFrames(m_iPeriodicKeyFrames);
  return m_pEncoder;
}

void VCMCodecDataBase::DeleteEncoder() {
  if (m_pEncoder == nullptr) return;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "DeleteEncoder");
  m_pEncoder->Release();
  if (m_iIsExternal == 0) delete &m_pEncoder->Encoder();
  delete m_pEncoder;
  m_pEncoder = nullptr;
  m_eCurrentCodecType = kVideoCodecUnknown;
}

int VCMCodecDataBase::SetEncInitBitrate(int iBitrate) {
  if (m_pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_ptrEncoder == NULL");
    return -1;
  }
  const int iRet = m_pEncoder->SetEncInitBitrate(iBitrate);
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "_ptrEncoder->SetEncInitBitrate fail in VCMCodecDataBase::SetEncInitBitrate!");
    return -1;
  }
  return iRet;
}

int VCMCodecDataBase::SetPeriodicKeyFrames(int iEnable) {
  m_iPeriodicKeyFrames = iEnable;
  if (m_pEncoder != nullptr) return m_pEncoder->SetPeriodicKeyFrames(iEnable);
  return 0;
}

int VCMCodecDataBase::StopEncoding() {
  if (m_pEncoder != nullptr) return m_pEncoder->Release();
  return 0;
}

int VCMCodecDataBase::RegSpecialSource(SpecialSourceModule *pSource) {
  m_pSpecialSource = pSource;
  if (m_pEncoder != nullptr) return m_pEncoder->RegSpecialSource(pSource);
  return 0;
}

int VCMCodecDataBase::Enc_CombineSpsInfo(int32_t iMaxWidth, int32_t iMaxHeight, int32_t iProfile,
                                         int32_t iLevel, uint8_t *pucOut, int32_t *piOutLen) {
  tagIQV264E_SPSPPS_PARAM stParam{};
  stParam.eProfile = iProfile;
  stParam.iLevelId = iLevel;
  stParam.iMaxWidth = iMaxWidth;
  stParam.iMaxHeight = iMaxHeight;
  stParam.iRefNum = 1;
  stParam.MallocFxn = Local_QV264E_Malloc;
  stParam.FreeFxn = Local_QV264E_Free;
  stParam.LogFxn = Local_QV264E_Log;
  if (IQV264E_GetSpsPps(&stParam, pucOut, piOutLen) != IQV264E_OK) {
    VXE_TRACE(kTraceKindModule, kTraceError, -1, "IQV264E_GetSpsPps failed ");
    return -1;
  }
  return 0;
}

const uint8_t *VCMCodecDataBase::FindNalStartCode(const uint8_t *pucData, uint32_t uiLength,
                                                  uint32_t *puiOffset, uint32_t *puiCodeLength) {
  uint32_t uiOffset = 0;
  uint32_t uiCode = 0;
  const uint8_t *pucFound = nullptr;
  if (pucData != nullptr && uiLength == 4) {
    if (pucData[0] == 0 && pucData[1] == 0 && pucData[2] == 1) {
      uiCode = 3;
      pucFound = pucData;
    }
  } else if (pucData != nullptr && uiLength > 4) {
    uint32_t i = 0;
    for (; i <= uiLength - 4; ++i) {
      if (pucData[i] != 0 || pucData[i + 1] != 0) continue;
      if (pucData[i + 2] == 0 && pucData[i + 3] == 1) {
        uiCode = 4;
        break;
      }
      if (pucData[i + 2] == 1) {
        uiCode = 3;
        break;
      }
    }
    // A three-byte code just past the scan limit still counts.
    if (uiCode == 0 && i + 2 < uiLength && pucData[i] == 0 && pucData[i + 1] == 0 &&
        pucData[i + 2] == 1)
      uiCode = 3;
    uiOffset = i;
    if (uiCode != 0) pucFound = pucData + i;
  }
  if (puiOffset != nullptr) *puiOffset = uiOffset;
  if (puiCodeLength != nullptr) *puiCodeLength = uiCode;
  return pucFound;
}

uint32_t VCMCodecDataBase::IsSupportHardCodec() {
  if (g_iIsChecked == 1) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
              "[ZeroCopy] Already Checked, Return Directly, Cap: %d.",
              g_uiIsSupportHardCodec.load());
    return g_uiIsSupportHardCodec.load();
  }
  if (g_iIsChecked.exchange(1) == 1) {
    return g_uiIsSupportHardCodec.load();
  }
  uint32_t uiResult = 0;
  float fVersion = 0.0f;
  if (SysInfoGetIos::GetSystemVersion(&fVersion) == 0 && fVersion >= 8.0f) {
    VTCompressionSessionRef pSession = nullptr;
    const OSStatus iStatus =
        VTCompressionSessionCreate(nullptr, 640, 480, kCMVideoCodecType_H264, 1, nullptr, nullptr,
                                   ProbeOutput, nullptr, &pSession);
    if (iStatus != 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, -1, "VVTCompressionSessionCreate error %d", iStatus);
    } else {
      VTCompressionSessionInvalidate(pSession);
      VTCompressionSessionRelease(pSession);
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "VVTCompressionSessionCreate success %d",
                iStatus);
      uiResult = 0x100;
    }
  }
  g_uiIsSupportHardCodec = uiResult;
  return uiResult;
}

void VCMCodecDataBase::ResetHardCodecProbeForTest() {
  g_iIsChecked = 0;
  g_uiIsSupportHardCodec = 0;
}

}  // namespace vxe_engine
