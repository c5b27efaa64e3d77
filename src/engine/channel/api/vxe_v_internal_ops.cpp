// Internal operations of the VXE_V_ interface that no entry of this system calls, and the record
// conversions of the capture entries (see vxe_v_internal_ops.h).
#include "engine/channel/api/vxe_v_internal_ops.h"

#include <cstring>

#include "engine/channel/api/vxe_v_entry.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_rtp_rtcp.h"

namespace {

constexpr uint32_t kPortMin = 1000;
constexpr uint32_t kPortMax = 65534;
constexpr int32_t kTosMin = -1;  // not set
constexpr int32_t kTosMax = 63;  // six DSCP bits
constexpr uint32_t kPayloadTypeMin = 1;
constexpr uint32_t kPayloadTypeMax = 127;
// SRTP key sets: cipher and authentication codes and their key and tag lengths.
constexpr uint32_t kCipherNull = 0;
constexpr uint32_t kCipherAes128 = 1;
constexpr uint32_t kAuthNull = 0;
constexpr uint32_t kAuthHmacSha1 = 3;
constexpr uint32_t kSrtpKeyTextMax = 30;  // characters of the key text
constexpr uint32_t kAes128KeyLen = 30;    // master key and salt, as the cipher length counts it
constexpr uint32_t kHmacSha1KeyMax = 20;  // bytes of an HMAC-SHA1 key
constexpr uint32_t kHmacSha1TagMax = 12;  // bytes of its tag at most
// Raw images of the capture input.
constexpr uint32_t kImageWidthMin = 90;
constexpr uint32_t kImageWidthMax = 3840;
constexpr uint32_t kImageHeightMin = 90;
constexpr uint32_t kImageHeightMax = 2160;

// The engine's result of a codec option for a live handle (lock held).
template <class Call>
uint32_t ForwardCodecOption(void *hEncHandle, const char *pcFunc, Call call) {
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hEncHandle, pcFunc);
  if (uiValid != 0) return uiValid;
  const STRU_ENCODER_CHANNEL_HANDLE *pstEnc =
      static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEncHandle);
  const int iRet = call(*g_stVideoEngineCtx.pstViECodec, pstEnc->iVEngineChnId);
  if (iRet != 0) {
    VXE_V_ERR("%s(ChannelId[%d]) failed!", pcFunc, pstEnc->iVEngineChnId);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

// Stops a started channel for a change (lock held); *pbWasStarted tells whether it ran.
uint32_t StopForChange(STRU_ENCODER_CHANNEL_HANDLE *pstEnc, bool *pbWasStarted) {
  *pbWasStarted = pstEnc->bStarted != 0 || pstEnc->bSending != 0;
  if (!*pbWasStarted) return 0;
  const uint32_t uiRet = EncoderChannel_Stop_Internal(pstEnc);
  if (uiRet != 0) VXE_V_ERR("VXE_EncoderChannel_Stop(%p) failed!", static_cast<void *>(pstEnc));
  return uiRet;
}

// Starts a channel again after a change when it ran before and has its parameters.
uint32_t RestartAfterChange(STRU_ENCODER_CHANNEL_HANDLE *pstEnc, bool bWasStarted) {
  if (!bWasStarted || pstEnc->bEncParamsSet == 0) return 0;
  const uint32_t uiRet = EncoderChannel_Start_Internal(pstEnc);
  if (uiRet != 0) VXE_V_ERR("VXE_EncoderChannel_Start(%p) failed !", static_cast<void *>(pstEnc));
  return uiRet;
}

bool PayloadTypeValid(uint32_t uiType) {
  return uiType >= kPayloadTypeMin && uiType <= kPayloadTypeMax;
}

}  // namespace

// ---- Engine helpers with fixed answers -------------------------------------------------------

uint32_t IsMatchDriverVersion(void) {
  return 1;
}

uint32_t Support4K30fps(void) {
  return 0;
}

void GetCpuInfo(void) {}

// ---- Codec options -----------------------------------------------------------------------------

uint32_t EnableH264ComplexityControlQP(void *hEncHandle, uint32_t uiValue) {
  return ForwardCodecOption(hEncHandle, __func__, [uiValue](vxe_engine::ViECodec &codec, int iCh) {
    return codec.EnableH264ComplexityControlQP(iCh, static_cast<int>(uiValue));
  });
}

uint32_t EnableH264EncFastMode(void *hEncHandle, uint32_t uiValue) {
  return ForwardCodecOption(hEncHandle, __func__, [uiValue](vxe_engine::ViECodec &codec, int iCh) {
    return codec.EnableH264FastMode(iCh, static_cast<int>(uiValue));
  });
}

uint32_t SetH264EncThreadNumber(void *hEncHandle, uint32_t uiValue) {
  return ForwardCodecOption(hEncHandle, __func__, [uiValue](vxe_engine::ViECodec &codec, int iCh) {
    return codec.SetH264ThreadNum(iCh, static_cast<int>(uiValue));
  });
}

bool CheckNeedResample(uint32_t uiCodecType) {
  return uiCodecType != VXE_V_ENCODER_H264_SW && uiCodecType != VXE_V_ENCODER_H265_SW;
}

_VXE_V_ENC_PARAMS *AdaptForH264SoftEncoder(_VXE_V_ENC_PARAMS *pstParams) {
  return pstParams;
}

// ---- ARS list helpers ---------------------------------------------------------------------------

void IntergrationSwap(uint32_t *puiA, uint32_t *puiB) {
  if (puiA == nullptr || puiB == nullptr) return;
  const uint32_t uiA = *puiA;
  *puiA = *puiB;
  *puiB = uiA;
}

void ResolutionCopy(_VXE_V_RESOLUTION *pstDst, const _VXE_V_RESOLUTION *pstSrc) {
  if (pstDst == nullptr || pstSrc == nullptr) return;
  *pstDst = *pstSrc;
}

bool ResolutionLower(const _VXE_V_RESOLUTION *pstA, const _VXE_V_RESOLUTION *pstB) {
  return pstA != nullptr && pstB != nullptr && pstA->uiWidth < pstB->uiWidth;
}

// ---- Send addresses, SRTP and private FEC
// --------------------------------------------------------

uint32_t Encoder_CheckSendParam(const _VXE_V_SEND_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  if (pstParams->uiLocalPort < kPortMin || pstParams->uiLocalPort > kPortMax ||
      pstParams->uiRemotePort < kPortMin || pstParams->uiRemotePort > kPortMax) {
    VXE_V_ERR("uiLocalPort %u or uiRemotePort %u is invalid!", pstParams->uiLocalPort,
              pstParams->uiRemotePort);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->iTos < kTosMin || pstParams->iTos > kTosMax) {
    VXE_V_ERR("ucServiceTos(%d) is invalid!", pstParams->iTos);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

uint32_t EncoderChannel_SetSendParams_internal(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                                               const _VXE_V_SEND_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  if (pstEnc == nullptr) return VXE_V_ERR_INVALID_HANDLE;
  bool bWasStarted = false;
  const uint32_t uiRet = StopForChange(pstEnc, &bWasStarted);
  if (uiRet != 0) return uiRet;
  if (pstParams->bEnableIPV6 != 0 && pstParams->iTos != -1)
    VXE_V_WARN("IPV6 is enabled,set ucServiceTos(%d) failed!", pstParams->iTos);
  pstEnc->bSendReady = 1;
  return RestartAfterChange(pstEnc, bWasStarted);
}

uint32_t CodecCheckSrtpParams(const _VXE_V_SRTP_PARAMS *pstParams, uint32_t bSrtp) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  if (pstParams->uiMkiLength > VXE_SRTP_MAX_MKI_LEN) {
    VXE_V_ERR("uiMkiLength(%u) > VXE_SRTP_MAX_MKI_LEN!", pstParams->uiMkiLength);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (bSrtp == 0 && pstParams->eAuthType == kAuthNull) {
    VXE_V_ERR("When enable SRTCP, AuthType[%u] is invalid!", pstParams->eAuthType);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eCipherType > kCipherAes128) {
    VXE_V_ERR("CipherType[%u] is invalid!", pstParams->eCipherType);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eAuthType != kAuthNull && pstParams->eAuthType != kAuthHmacSha1) {
    VXE_V_ERR("AuthType[%u] is invalid!", pstParams->eAuthType);
    return VXE_V_ERR_INVALID_PARAM;
  }
  // The key text is read only within its field: one without a terminator there is too long.
  const size_t uiKeyLen =
      strnlen(reinterpret_cast<const char *>(pstParams->aucSrtpKey), sizeof(pstParams->aucSrtpKey));
  if (uiKeyLen > kSrtpKeyTextMax) {
    VXE_V_ERR(
        "aucSrtpKey is wrong: the length of aucSrtpKey is larger than 30:the length of "
        "aucSrtpKey = %u!",
        static_cast<unsigned>(uiKeyLen));
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eCipherType == kCipherNull && pstParams->uiCipherKeyLen != 0) {
    VXE_V_ERR("uiCipherKeyLen is not 0 when eCipherType = CIPHER_NULL: uiCipherKeyLen = %u",
              pstParams->uiCipherKeyLen);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eCipherType == kCipherAes128 && pstParams->uiCipherKeyLen != kAes128KeyLen) {
    VXE_V_ERR("CipherKeyLen is not 30 when  eCipherType = CIPHER_AES128: CipherKeyLen = %u!",
              pstParams->uiCipherKeyLen);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eAuthType == kAuthHmacSha1 &&
      (pstParams->uiAuthKeyLen > kHmacSha1KeyMax || pstParams->uiAuthTagLen < 1 ||
       pstParams->uiAuthTagLen > kHmacSha1TagMax)) {
    VXE_V_ERR(
        "uiAuthKeyLen or uiAuthTagLen is wrong when AuthType = AUTH_HMACSHAL!uiAuthKeyLen = %u, "
        "uiAuthTagLen = %u!",
        pstParams->uiAuthKeyLen, pstParams->uiAuthTagLen);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstParams->eAuthType == kAuthNull &&
      (pstParams->uiAuthKeyLen != 0 || pstParams->uiAuthTagLen != 0)) {
    VXE_V_ERR(
        "uiAuthKeyLen or uiAuthTagLen is not 0 when AuthType = AUTH_NULL!,uiAuthKeyLen = "
        "%u,uiAuthTagLen =  %u",
        pstParams->uiAuthKeyLen, pstParams->uiAuthTagLen);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

uint32_t Encoder_CheckFecVxeParams(const STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                                   const _VXE_V_PRIVATE_FEC_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  if (pstEnc == nullptr) return VXE_V_ERR_INVALID_HANDLE;
  const uint32_t uiFec = pstParams->uiFecPayloadType;
  const uint32_t uiRed = pstParams->uiRedPayloadType;
  if (IsRtcpOnly(pstEnc)) {
    VXE_V_ERR("eChannelType is VXE_V_DATATYPE_ONLY_RTCP!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!PayloadTypeValid(uiFec) || !PayloadTypeValid(uiRed)) {
    VXE_V_ERR("ucFec payload type(%u) or ucRed paylaod type(%u) is invalid!Range[%u, %u]", uiFec,
              uiRed, kPayloadTypeMin, kPayloadTypeMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiFec == uiRed) {
    VXE_V_ERR("uiFecPktPT = uiRedPktPT(%u)", uiFec);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstEnc->bEncParamsSet == 0) {
    VXE_V_ERR("need VXE_V_Encoder_SetParams first");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstEnc->stEncParams.eAntiPktLoss != VXE_V_ANTI_PACKET_LOSS_FEC) {
    VXE_V_ERR("eAntiPktLoss(%u) is not VXE_V_ANTI_PACKET_LOSS_FEC",
              pstEnc->stEncParams.eAntiPktLoss);
    return VXE_V_ERR_INVALID_PARAM;
  }
  const uint32_t uiMedia = pstEnc->stEncParams.uiPayloadType;
  if (uiMedia == uiFec || uiMedia == uiRed) {
    VXE_V_ERR("stEncParams.uiPayloadType(%u) is equal to uiFecPktPT(%u) or uiRedPktPT(%u)", uiMedia,
              uiFec, uiRed);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

uint32_t SetFecVxeParams(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                         const _VXE_V_PRIVATE_FEC_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  if (pstEnc == nullptr) return VXE_V_ERR_INVALID_HANDLE;
  bool bWasStarted = false;
  const uint32_t uiRet = StopForChange(pstEnc, &bWasStarted);
  if (uiRet != 0) return uiRet;
  const uint32_t uiFec = pstParams->uiFecPayloadType;
  const uint32_t uiRed = pstParams->uiRedPayloadType;
  const int iRet = g_stVideoEngineCtx.pstViERtpRtcp->SetFECStatus(
      pstEnc->iVEngineChnId, 1, static_cast<uint8_t>(uiRed), static_cast<uint8_t>(uiFec));
  if (iRet != 0) {
    VXE_V_ERR("Enc channel(%p) set fec uiFecPktPT(%u) and uiRedPktPT(%u) failed!",
              static_cast<void *>(pstEnc), uiFec, uiRed);
    return static_cast<uint32_t>(iRet);
  }
  pstEnc->uiFecPktPT = uiFec;
  pstEnc->uiRedPktPT = uiRed;
  pstEnc->bFecPtSet = 1;
  return RestartAfterChange(pstEnc, bWasStarted);
}

// ---- Raw images and the capture records ---------------------------------------------------------

uint32_t VideoCapture_CheckImageParams(const _VXE_V_FRAME *pstFrame) {
  VXE_V_REQUIRE_RECORD(pstFrame, "pstFrame is NULL!");
  const uint32_t uiWidth = pstFrame->uiWidth;
  const uint32_t uiHeight = pstFrame->uiHeight;
  VXE_V_PARAM("eFormat:%u uiWidth:%u uiHeight:%u pcData:%p uiDataLen:%u", pstFrame->eFormat,
              uiWidth, uiHeight, static_cast<const void *>(pstFrame->pcData), pstFrame->uiDataLen);
  const bool bI420 = pstFrame->eFormat == VXE_V_IMAGE_I420;
  if (!bI420 && pstFrame->eFormat != VXE_V_IMAGE_JPEG) {
    VXE_V_ERR("just support VXE_V_IMAGE_I420 or VXE_V_IMAGE_JPEG!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  // Wide arithmetic: a width and height from the caller must not wrap the size.
  const uint64_t ullImageSize = static_cast<uint64_t>(uiWidth) * uiHeight * 3u / 2u;
  if (bI420 && pstFrame->uiDataLen != ullImageSize) {
    VXE_V_ERR(" input data length(%u) is not equal imageSize(%llu)!", pstFrame->uiDataLen,
              static_cast<unsigned long long>(ullImageSize));
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstFrame->pcData == nullptr) {
    VXE_V_ERR("pstFrame->pcData is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (bI420 && (uiWidth < kImageWidthMin || uiWidth > kImageWidthMax)) {
    VXE_V_ERR("imageWidth(%u) is invalid!Range[%u, %u]!", uiWidth, kImageWidthMin, kImageWidthMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (bI420 && (uiHeight < kImageHeightMin || uiHeight > kImageHeightMax)) {
    VXE_V_ERR(" imageHeight(%u) is invalid!Range[%u, %u]!", uiHeight, kImageHeightMin,
              kImageHeightMax);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiWidth % 4 != 0 || uiHeight % 2 != 0) {
    VXE_V_ERR("imageWidth(%u) or imageHeight(%u) is invalid! Not with align 4 or 2!", uiWidth,
              uiHeight);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

vxe_engine::CaptureCursorParams VideoCapture_CursorParams(uint32_t isIndependent,
                                                          uint32_t mouseCapRate,
                                                          VXE_V_MOUSE_CALLBACK callback) {
  vxe_engine::CaptureCursorParams stParams;
  stParams.uiIsIndependent = isIndependent;
  stParams.uiMouseCapRate = mouseCapRate;
  stParams.pfnCallback = callback;
  return stParams;
}

vxe_engine::CaptureProcessParams VideoCapture_ProcessParams(
    const _VXE_V_CAPTURE_PROCESS_PARAMS &stParams) {
  // The engine's order differs from the C record's: denoise, multi-frame denoise, contrast.
  vxe_engine::CaptureProcessParams stEngine;
  stEngine.uiDenoise = stParams.bDenoise;
  stEngine.uiMultiFrameDenoise = stParams.bMultFrameDenoise;
  stEngine.uiContrastEnhancement = stParams.bContrastEnhancement;
  return stEngine;
}

void VideoCapture_StateExOf(const vxe_engine::CaptureState &stState,
                            _VXE_V_CAPTURE_STATE_EX *pstOut) {
  if (pstOut == nullptr) return;
  uint32_t uiFormat = VXE_V_IMAGE_NONE;
  (void)VXE_Video_RawVideoTypeConversionFrom(static_cast<int32_t>(stState.uiRawType), &uiFormat);
  pstOut->uiCapWidth = stState.uiWidth;
  pstOut->uiCapHeight = stState.uiHeight;
  pstOut->uiCapFrameRate = stState.uiCapFrameRate;
  pstOut->eCapFormat = uiFormat;
  pstOut->uiOutWidth = stState.uiWidth;
  pstOut->uiOutHeight = stState.uiHeight;
  pstOut->uiStateValue = stState.uiValue;
  pstOut->uiOutFrameRate = stState.uiOutFrameRate;
  pstOut->uiStateFlag = stState.ucFlag;
}
