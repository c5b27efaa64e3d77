#include "engine/channel/core/vie_codec_impl.h"

#include <cstdint>
#include <cstring>

#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_capturer.h"
#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_impl_checks.h"
#include "engine/channel/core/vie_encoder.h"
#include "engine/channel/core/vie_input_manager.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr ViEInterfaceSlot kSlot = ViEInterfaceSlot::kCodec;

// Size limits of the send codec: H.265 software by its area, every other type by its sides.
constexpr uint64_t kMaxH265SoftPixels = 79872000;
constexpr uint32_t kMaxCodecWidth = 5200;
constexpr uint32_t kMaxCodecHeight = 3840;
constexpr uint8_t kMaxPayloadType = 127;

// The encoder's source kind in which its capture device configures it itself.
constexpr int kEncSrcCapturer = 1;

// What payload name a codec type takes: the first four characters of plName must match.
enum class NameRule { kNever, kAny, kH264, kH265, kH263, kI420 };

NameRule NameRuleOf(uint32_t uiType) {
  switch (uiType) {
    case 1:
    case 2:
    case 3:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
      return NameRule::kH264;
    case 6:
    case 7:
    case 12:
    case 16:
    case 17:
      return NameRule::kH265;
    case 4:
    case 14:
      return NameRule::kH263;
    case 20:
      return NameRule::kI420;
    case 21:
    case 22:
      return NameRule::kAny;
    default:
      return NameRule::kNever;
  }
}

const char *NameOf(NameRule eRule) {
  switch (eRule) {
    case NameRule::kH264:
      return "H264";
    case NameRule::kH265:
      return "H265";
    case NameRule::kH263:
      return "H263";
    case NameRule::kI420:
      return "I420";
    default:
      return nullptr;
  }
}

// H.263 takes only its standard picture sizes.
bool IsH263Size(uint32_t uiWidth, uint32_t uiHeight) {
  return (uiWidth == 128 && uiHeight == 96) || (uiWidth == 176 && uiHeight == 144) ||
         (uiWidth == 352 && uiHeight == 288) || (uiWidth == 704 && uiHeight == 576);
}

// Two send-codec settings describe the same stream when type, size and the effect-priority word
// agree (rates and frame rate may change within one stream).
bool SameStream(const VideoCodec &stA, const VideoCodec &stB) {
  return stA.codecType == stB.codecType && stA.width == stB.width && stA.height == stB.height &&
         stA.effectPriority == stB.effectPriority;
}

}  // namespace

ViECodec *ViECodec::GetInterface(VideoEngine *pVie) {
  return ViEGetInterface<ViECodecImpl>(pVie);
}

ViECodecImpl::ViECodecImpl() {
  RegisterInterfaceCount(kSlot, this);
}

ViECodecImpl::~ViECodecImpl() = default;

int ViECodecImpl::Release() {
  return ViEReleaseInterface(*this, *this, ViETextsOf(kSlot));
}

// The common frame: look the encoder (or channel) up under the channel-manager scope `stScope`;
// a missing one is traced with the given message and stored as 12104.
#define CODEC_TRACE(level, ...) \
  VXE_TRACE(kTraceKindGeneral, (level), ViEId(InstanceId(), iChannel), __VA_ARGS__)

#define CODEC_LOOKUP(kind, pObj, level, ...)         \
  ViEChannelManagerScoped stScope(ChannelManager()); \
  auto *pObj = stScope.kind(iChannel);               \
  do {                                               \
    if (pObj == nullptr) {                           \
      CODEC_TRACE((level), __VA_ARGS__);             \
      SetLastError(kViECodecInvalidChannelId);       \
      return -1;                                     \
    }                                                \
  } while (0)

#define CODEC_ENCODER(pEnc) \
  CODEC_LOOKUP(Encoder, pEnc, kTraceError, "No encoder for channel %d", iChannel)
#define CODEC_CHANNEL(pChan) CODEC_LOOKUP(Channel, pChan, kTraceError, "No channel %d", iChannel)
#define CODEC_CHANNEL_ENC(pEnc) CODEC_LOOKUP(Encoder, pEnc, kTraceError, "No channel %d", iChannel)

// 0 / code: a non-zero callee result is traced and stored.
#define CODEC_CHECKED(call, code, ...)       \
  do {                                       \
    if ((call) != 0) {                       \
      CODEC_TRACE(kTraceError, __VA_ARGS__); \
      SetLastError(code);                    \
      return -1;                             \
    }                                        \
    return 0;                                \
  } while (0)

int ViECodecImpl::NumberOfCodecs() const {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  return VideoCodingModule::NumberOfCodecs() + 2;
}

int ViECodecImpl::IsSupportHardCodec() const {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  return static_cast<int>(VideoCodingModule::IsSupportHardCodec());
}

int ViECodecImpl::GetCodec(unsigned char ucListNumber, VideoCodec &stCodec) const {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(listNumber: %d, codecType: %d)",
            ucListNumber, static_cast<int>(stCodec.codecType));
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  if (VideoCodingModule::Codec(ucListNumber, &stCodec) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()),
              "Could not get codec for listNumber: %u", ucListNumber);
    SetLastError(kViECodecInvalidArgument);
    return -1;
  }
  return 0;
}

bool ViECodecImpl::CodecValid(const VideoCodec &stCodec) {
  const uint32_t uiType = static_cast<uint32_t>(stCodec.codecType);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "codecType:%d", static_cast<int>(uiType));
  const NameRule eRule = NameRuleOf(uiType);
  if (eRule == NameRule::kAny) return true;
  const char *pszName = NameOf(eRule);
  if (pszName == nullptr || strncmp(stCodec.plName, pszName, 4) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Codec type doesn't match plName %.*s",
              static_cast<int>(sizeof stCodec.plName), stCodec.plName);
    return false;
  }
  if (stCodec.plType > kMaxPayloadType) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Invalid codec payload type: %d", stCodec.plType);
    return false;
  }
  const uint32_t uiWidth = stCodec.width;
  const uint32_t uiHeight = stCodec.height;
  if (uiType == kVideoCodecH265Soft) {
    if (static_cast<uint64_t>(uiWidth) * uiHeight <= kMaxH265SoftPixels) return true;
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Invalid enc size: %u x %u", uiWidth, uiHeight);
    return false;
  }
  if (uiWidth > kMaxCodecWidth || uiHeight > kMaxCodecHeight) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Invalid codec size: %u x %u", uiWidth, uiHeight);
    return false;
  }
  if (uiType == kVideoCodecH263 && !IsH263Size(uiWidth, uiHeight)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Invalid size for H.263");
    return false;
  }
  return true;
}

int ViECodecImpl::SetSendCodec(int iChannel, const VideoCodec &stCodec, int iChannelDataType, int) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d, codecType: %d)", iChannel,
              static_cast<int>(stCodec.codecType));
  CODEC_TRACE(kTraceInfo,
              "codec: %d, plType: %d, width: %d, height: %d, bitrate: %d, maxBr: %d, minBr: %d, "
              "frameRate: %d, bUsing360p: %d)",
              static_cast<int>(stCodec.codecType), stCodec.plType, stCodec.width, stCodec.height,
              static_cast<int>(stCodec.startBitrate), static_cast<int>(stCodec.maxBitrate),
              static_cast<int>(stCodec.minBitrate), stCodec.maxFramerate,
              static_cast<int>(stCodec.bUsing360p));
  if (!CodecValid(stCodec)) {
    CODEC_TRACE(kTraceError, "Codec InValid.");
    SetLastError(kViECodecInvalidCodec);
    return -1;
  }
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    CODEC_TRACE(kTraceError, "No channel %d", iChannel);
    SetLastError(kViECodecInvalidChannelId);
    return -1;
  }
  VideoCodec stCopy;
  memcpy_s(&stCopy, sizeof stCopy, &stCodec, sizeof stCodec);
  if (stCopy.maxBitrate == 0) {
    // Without a maximum: one bit a pixel at the frame rate (in kbit/s), or the start rate. The
    // product is formed in 64 bits: large pictures at high rates pass 32 bits.
    const uint64_t ullPixelRate =
        static_cast<uint64_t>(stCopy.width) * stCopy.height * stCopy.maxFramerate / 1000;
    uint32_t uiMax = ullPixelRate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ullPixelRate);
    if (stCopy.startBitrate > uiMax) uiMax = stCopy.startBitrate;
    stCopy.maxBitrate = uiMax;
    CODEC_TRACE(kTraceInfo, "New max bitrate set to %d kbps", static_cast<int>(uiMax));
  }
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    CODEC_TRACE(kTraceInfo, "No encoder found for channel %d", iChannel);
    SetLastError(kViECodecInvalidChannelId);
    return -1;
  }
  VideoCodec stCurrent;
  memset(&stCurrent, 0, sizeof stCurrent);
  pEncoder->GetEncoder(stCurrent);  // a failed read compares as a cleared record
  const bool bNewStream = !SameStream(stCurrent, stCopy);
  if (bNewStream && stScope.ChannelUsingViEEncoder(iChannel)) {
    CODEC_TRACE(kTraceInfo, "Settings differs from other channels using encoder");
    SetLastError(kViECodecInUse);
    return -1;
  }
  ViEInputManagerScoped stInputScope(InputManager());
  pEncoder->Pause();
  int iEncSrc = -1;
  pEncoder->GetEncSrc(&iEncSrc);
  ViEFrameProviderBase *pProvider = stInputScope.FrameProvider(pEncoder);
  bool bConfiguredByCapturer = false;
  if (pProvider != nullptr && iEncSrc == kEncSrcCapturer) {
    // An encoder source of 1 is recorded only for a capture device.
    ViECapturer *pCapturer = dynamic_cast<ViECapturer *>(pProvider);
    bConfiguredByCapturer =
        pCapturer != nullptr && pCapturer->PreEncodeToViEEncoder(stCopy, *pEncoder, iChannel) == 0;
  }
  // On a failure the encoder keeps the codec it had (SetEncoder puts it back) and runs on with it:
  // left paused, it would drop every later frame without a word.
  if (!bConfiguredByCapturer && pEncoder->SetEncoder(stCopy, 0) != 0) {
    CODEC_TRACE(kTraceError, "Could not change encoder for channel %d", iChannel);
    SetLastError(kViECodecUnknownError);
    pEncoder->Restart();
    return -1;
  }
  if (iChannelDataType != 0) pEncoder->SetChannelDataType(iChannelDataType);
  if (pChannel->SetSendCodec(stCopy, bNewStream ? 1 : 0, iChannelDataType, 0) != 0) {
    CODEC_TRACE(kTraceError, "Could not set send codec for channel %d", iChannel);
    SetLastError(kViECodecUnknownError);
    pEncoder->Restart();
    return -1;
  }
  pEncoder->UpdateProtectionMethod();
  if (pProvider != nullptr) pProvider->FrameCallbackChanged();
  if (bNewStream) pEncoder->SendKeyFrame();
  pEncoder->Restart();
  return 0;
}

int ViECodecImpl::EnableH264ComplexityControlQP(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_ENCODER(pEncoder);
  return pEncoder->EnableH264ComplexityControlQP(iEnable);
}

int ViECodecImpl::EnableH264FastMode(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_ENCODER(pEncoder);
  return pEncoder->EnableH264FastMode(iEnable);
}

int ViECodecImpl::SetH264ThreadNum(int iChannel, int iThreads) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_ENCODER(pEncoder);
  return pEncoder->SetH264ThreadNumber(iThreads);
}

int ViECodecImpl::GetSendCodec(int iChannel, VideoCodec &stCodec) const {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_ENCODER(pEncoder);
  return pEncoder->GetEncoder(stCodec);
}

int ViECodecImpl::SetResizeMode(int iChannel, int iMode) {
  CODEC_LOOKUP(Encoder, pEncoder, kTraceInfo, "No encoder found for channel");
  return pEncoder->SetResizeMode(iMode);
}

int ViECodecImpl::SetReceiveFECMethod(int iChannel, FECMethod eMethod) {
  CODEC_TRACE(kTraceDebug, "fecMethod: %d", static_cast<int>(eMethod));
  CODEC_CHANNEL(pChannel);
  return pChannel->SetReceiveFECMethod(eMethod);
}

int ViECodecImpl::SetARQWaitPktTime(int iChannel, unsigned short usTime) {
  CODEC_TRACE(kTraceDebug, "arqMaxWaitResendPktTime: %d", usTime);
  CODEC_LOOKUP(Channel, pChannel, kTraceError, "No channel %d is NULL", iChannel);
  return pChannel->SetARQWaitPktTime(usTime);
}

int ViECodecImpl::GetCodecConfigParameters(int iChannel, unsigned char *pucConfig,
                                           unsigned char &ucSize) const {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_ENCODER(pEncoder);
  if (pEncoder->GetCodecConfigParameters(pucConfig, ucSize) != 0) {
    // The configuration is shown as text of at most its length.
    CODEC_TRACE(kTraceError,
                "GetCodecConfigParameters failed. configParameters:%.*s configParametersSize:%d",
                pucConfig != nullptr ? static_cast<int>(ucSize) : 0,
                pucConfig != nullptr ? reinterpret_cast<const char *>(pucConfig) : "", ucSize);
    SetLastError(kViECodecUnknownError);
    return -1;
  }
  return 0;
}

int ViECodecImpl::SetImageScaleStatus(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d, enable: %d)", iChannel, iEnable);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->ScaleInputImage(iEnable);
}

int ViECodecImpl::GetSendCodecStastistics(int iChannel, unsigned int &uiKeyFrames,
                                          unsigned int &uiDeltaFrames) const {
  CODEC_TRACE(kTraceDebug, "(videoChannel %d)", iChannel);
  CODEC_LOOKUP(Encoder, pEncoder, kTraceError, "No send codec for channel %d", iChannel);
  uint32_t uiKey = 0;
  uint32_t uiDelta = 0;
  const int iResult = pEncoder->SendCodecStatistics(uiKey, uiDelta);
  uiKeyFrames = uiKey;
  uiDeltaFrames = uiDelta;
  return iResult;
}

int ViECodecImpl::GetReceiveCodecStastistics(int iChannel, unsigned int &uiA,
                                             unsigned int &uiB) const {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL(pChannel);
  return pChannel->ReceiveCodecStatistics(uiA, uiB);
}

int ViECodecImpl::SetChrEncoderParams(int iChannel, _VXE_V_ENC_VCM_CHR_PARAMS *pParams) {
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, ViEId(InstanceId(), iChannel), "No channel %d",
              iChannel);
    SetLastError(kViECodecInvalidChannelId);
    return -1;
  }
  pEncoder->SetChrEncoderParams(iChannel, pParams);
  return 0;
}

int ViECodecImpl::SetKeyFrameRequestCallbackStatus(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL(pChannel);
  CODEC_CHECKED(pChannel->EnableKeyFrameRequestCallback(iEnable), kViECodecUnknownError,
                "EnableKeyFrameRequestCallback failed. enable:%d", iEnable);
}

int ViECodecImpl::SetSignalKeyPacketLossStatus(int iChannel, int iEnable, int iOnlyKeyFrames) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d, enable: %d, onlyKeyFrames: %d)", iChannel, iEnable,
              iOnlyKeyFrames);
  CODEC_CHANNEL(pChannel);
  CODEC_CHECKED(pChannel->SetSignalPacketLossStatus(iEnable, iOnlyKeyFrames), kViECodecUnknownError,
                "SetSignalPacketLossStatus failed. enable:%d, onlyKeyFrames:%d", iEnable,
                iOnlyKeyFrames);
}

int ViECodecImpl::RegisterEncoderObserver(int iChannel, ViEEncoderObserver &stObserver) {
  CODEC_TRACE(kTraceDebug, "%s", "");
  CODEC_ENCODER(pEncoder);
  CODEC_CHECKED(pEncoder->RegisterCodecObserver(&stObserver), kViECodecObserverAlreadyRegistered,
                "Could not register codec observer at channel");
}

int ViECodecImpl::DeregisterEncoderObserver(int iChannel) {
  CODEC_TRACE(kTraceDebug, "%s", "");
  CODEC_ENCODER(pEncoder);
  CODEC_CHECKED(pEncoder->RegisterCodecObserver(nullptr), kViECodecObserverNotRegistered,
                "DeregisterEncoderObserver failed.");
}

int ViECodecImpl::SendKeyFrame(int iChannel) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->SendKeyFrame();
}

int ViECodecImpl::WaitForFirstKeyFrame(int iChannel, int iWait) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d, wait: %d)", iChannel, iWait);
  CODEC_CHANNEL(pChannel);
  return pChannel->WaitForKeyFrame(iWait);
}

int ViECodecImpl::EnableARS(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->EnableARS(iEnable);
}

int ViECodecImpl::EnableMotionDetect(int iChannel, int iEnable) {
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->EnableMotionDetect(iEnable);
  return 0;
}

int ViECodecImpl::EnableEmptyFrame(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->EnableEmptyFrame(iEnable);
}

int ViECodecImpl::EnableProtectionType(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d,enable: %d)", iChannel, iEnable);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->EnableProtectionType(iEnable);
}

int ViECodecImpl::EnableCA(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->EnableCA(iEnable);
  return 0;
}

int ViECodecImpl::EnableARSCtrlSize(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_LOOKUP(Encoder, pEncoder, kTraceError, " No channel %d", iChannel);
  pEncoder->EnableARSCtrlSize(iEnable);
  return 0;
}

int ViECodecImpl::EnableARSCtrlFps(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->EnableARSCtrlFps(iEnable);
  return 0;
}

int ViECodecImpl::EnableARSCtrlBR(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->EnableARSCtrlBR(iEnable);
  return 0;
}

int ViECodecImpl::EnableARSCtrlFec(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d,enable: %d)", iChannel, iEnable);
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->EnableARSCtrlFec(iEnable);
  return 0;
}

int ViECodecImpl::EnableComplementVideoARS(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->EnableComplementVideoARS(iEnable);
  return 0;
}

int ViECodecImpl::SetARSBitrateRange(int iChannel, unsigned int uiStartBitrate,
                                     unsigned int uiMaxBitrate, unsigned int uiMinBitrate) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d startBitrate: %d maxBitrate:%d minBitrate: %d",
              iChannel, static_cast<int>(uiStartBitrate), static_cast<int>(uiMaxBitrate),
              static_cast<int>(uiMinBitrate));
  CODEC_LOOKUP(Encoder, pEncoder, kTraceError, " No channel %d", iChannel);
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    CODEC_TRACE(kTraceError, "No channel %d", iChannel);
    SetLastError(kViECodecInvalidChannelId);
    return -1;
  }
  pChannel->SetMaxBitrate(static_cast<int>(uiMaxBitrate));
  pChannel->SetARSBitrateRange(uiStartBitrate, uiMaxBitrate, uiMinBitrate);
  return 0;
}

int ViECodecImpl::EnableARSCtrlBandWidth(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL(pChannel);
  pChannel->EnableARSCtrlBandWidth(iEnable);
  return 0;
}

int ViECodecImpl::SetARSFramerateRange(int iChannel, unsigned int uiMaxFramerate,
                                       unsigned int uiMinFramerate) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d maxFramerate: %d minFramerate: %d", iChannel,
              static_cast<int>(uiMaxFramerate), static_cast<int>(uiMinFramerate));
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->SetARSFramerateRange(uiMaxFramerate, uiMinFramerate);
  return 0;
}

int ViECodecImpl::SetARSFramesizeRange(int iChannel, unsigned int uiCount, unsigned int *puiWidths,
                                       unsigned int *puiHeights, unsigned int *puiMinFramerates,
                                       unsigned int *puiMaxFramerates) {
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->SetARSFramesizeRange(uiCount, puiWidths, puiHeights, puiMinFramerates,
                                 puiMaxFramerates);
  return 0;
}

int ViECodecImpl::GetCurEncStatus(int iChannel, VieStatusType eType, unsigned int &uiR1,
                                  unsigned int &uiR2, unsigned int &uiR3, unsigned int &uiR4,
                                  unsigned int &uiR5, unsigned int &uiBytesLeft) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  const int iResult = pEncoder->GetCurEncStatus(eType, uiR1, uiR2, uiR3, uiR4, uiR5);
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    CODEC_TRACE(kTraceError, "No channel %d", iChannel);
    return -1;
  }
  if (static_cast<int>(pChannel->GetBytesLeft(eType, uiBytesLeft)) == -1) {
    CODEC_TRACE(kTraceError, "Failed to GetBytesLeft");
    return -1;
  }
  return iResult;
}

int ViECodecImpl::GetChrEncoderStatistics(int iChannel, ::VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) {
  CODEC_TRACE(kTraceDebug, "(videoChannel: %d)", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  pEncoder->GetChrEncoderStatistics(pStats);
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    CODEC_TRACE(kTraceError, "No channel %d", iChannel);
    return -1;
  }
  unsigned int uiBytesLeft = 0;
  pChannel->GetBytesLeft(kVieStatusCurrent, uiBytesLeft);
  if (pStats != nullptr) pStats->uiBufferData = uiBytesLeft;
  return 0;
}

int ViECodecImpl::GetEncodingFpsAndRate(int iChannel, unsigned int uiA, unsigned char &ucFps,
                                        unsigned short &usRate, unsigned short &usAckIFrameCnt) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->GetEncodingFpsAndRate(uiA, ucFps, usRate, usAckIFrameCnt);
}

int ViECodecImpl::SetSessionStarting(int iChannel, int iStarting) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->SetSessionStarting(iStarting);
}

int ViECodecImpl::SetConferenceStatus(int iChannel, int iStatus) {
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->SetConferenceStatus(iStatus);
}

int ViECodecImpl::RegisterEncInputDataHook(int iChannel, DataHook &stHook) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->RegisterEncInputDataHook(stHook);
}

int ViECodecImpl::DeregisterEncInputDataHook(int iChannel) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->DeregisterEncInputDataHook();
}

int ViECodecImpl::RegisterEncOutputDataHook(int iChannel, DataHook &stHook) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->RegisterEncOutputDataHook(stHook);
}

int ViECodecImpl::DeregisterEncOutputDataHook(int iChannel) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->DeregisterEncOutputDataHook();
}

int ViECodecImpl::SetEncInPreRecord(int iChannel, DataHook *pHook) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->SetEncInPreRecord(pHook);
}

int ViECodecImpl::SetEncOutPreRecord(int iChannel, DataHook *pHook) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->SetEncOutPreRecord(pHook);
}

int ViECodecImpl::SetImageScaleType(int iChannel, VieVideoResampling eType) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d, enable: %d", iChannel, static_cast<int>(eType));
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->SetImageScaleType(eType);
}

int ViECodecImpl::SetUpResampleCallback(int iChannel, ViEUpResample *pCallback) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d, enable: %p", iChannel,
              static_cast<void *>(pCallback));
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->SetUpResampleCallback(pCallback);
}

int ViECodecImpl::SetNeterrLevel(int iChannel, unsigned int uiLevel) {
  CODEC_TRACE(kTraceDebug, "videoChannel:%d", iChannel);
  CODEC_CHANNEL(pChannel);
  pChannel->SetNeterrLevel(uiLevel);
  return 0;
}

int ViECodecImpl::ForceIdrRequest(int iChannel) {
  CODEC_TRACE(kTraceDebug, "videoChannel:%d", iChannel);
  CODEC_CHANNEL(pChannel);
  CODEC_CHECKED(pChannel->ForceIdrRequest(), kViECodecUnknownError, "ForceIdrRequest() failed.");
}

int ViECodecImpl::EnableMirrorLeftRight(int iChannel, int iEnable) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d, enable: %d", iChannel, iEnable);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->EnableMirrorLeftRight(iEnable);
}

int ViECodecImpl::setDisplayMode(int iChannel, VideoRenderDisplayMode eMode) {
  CODEC_CHANNEL(pChannel);
  CODEC_CHECKED(pChannel->SetDisplayMode(eMode), kViECodecUnknownError,
                "setDisplayMode failed channelID:%d", iChannel);
}

int ViECodecImpl::SetDevOrientation(int iChannel, unsigned char) {
  CODEC_CHANNEL(pChannel);
  return 0;
}

int ViECodecImpl::setScaleRate(int iChannel, float, float, float) {
  CODEC_CHANNEL(pChannel);
  return 0;
}

int ViECodecImpl::MirrorRenderStream(int iChannel, int iA, int iB) {
  CODEC_CHANNEL(pChannel);
  CODEC_CHECKED(pChannel->SetDisplayMirror(iA, iB), kViECodecUnknownError,
                "MirrorRenderStream failed channelID:%d", iChannel);
}

int ViECodecImpl::SetDisplayOrientation(int iChannel, int iOrientation) {
  CODEC_CHANNEL(pChannel);
  CODEC_CHECKED(pChannel->SetDisplayOrientation(iOrientation), kViECodecUnknownError,
                "SetDisplayOrientation failed channelID:%d", iChannel);
}

int ViECodecImpl::ResetEncoder(int iChannel) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->ResetEncoder();
}

int ViECodecImpl::GetVideoCodecSps(int iChannel, unsigned char *pucBuffer, unsigned int uiSize,
                                   unsigned int *puiLength) {
  CODEC_TRACE(kTraceDebug, "videoChannel: %d", iChannel);
  CODEC_CHANNEL_ENC(pEncoder);
  return pEncoder->GetVideoCodecSps(pucBuffer, uiSize, puiLength);
}

int ViECodecImpl::RegisterNetERRCallBack(int iChannel, ViENetERR &stCallback) {
  CODEC_CHANNEL(pChannel);
  pChannel->RegisterNetERRCallBack(stCallback);
  return 0;
}

int ViECodecImpl::DeRegisterNetERRCallBack(int iChannel) {
  CODEC_CHANNEL(pChannel);
  return pChannel->DeRegisterNetERRCallBack();
}

int ViECodecImpl::RegisterNetOKCallBack(int iChannel, ViENetOK &stCallback) {
  CODEC_CHANNEL(pChannel);
  pChannel->RegisterNetOKCallBack(stCallback);
  return 0;
}

int ViECodecImpl::DeRegisterNetOKCallBack(int iChannel) {
  CODEC_CHANNEL(pChannel);
  return pChannel->DeRegisterNetOKCallBack();
}

int ViECodecImpl::EnableMetaData(int iChannel, int) {
  CODEC_LOOKUP(Encoder, pEncoder, kTraceInfo, "No encoder found for channel %d", iChannel);
  return 0;
}

#undef CODEC_CHECKED
#undef CODEC_CHANNEL_ENC
#undef CODEC_CHANNEL
#undef CODEC_ENCODER
#undef CODEC_LOOKUP
#undef CODEC_TRACE

}  // namespace vxe_engine
