// The recording stand-in of the VXE_V_ interface (see vxe_v_fake.h).
#include "mmv/vxe_v_fake.h"

#include "shims/cv_pixel_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

unsigned char VxeFake::s_ucCapture = 0;
unsigned char VxeFake::s_ucEncoder = 0;

namespace {

std::string Fmt(const char *pcFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char *pcFormat, ...) {
  char acBuf[512];
  va_list args;
  va_start(args, pcFormat);
  (void)vsnprintf(acBuf, sizeof(acBuf), pcFormat, args);
  va_end(args);
  return acBuf;
}

const char *Fn(const void *pvFn) {
  return pvFn != nullptr ? "fn" : "null";
}

}  // namespace

VxeFake &VxeFake::Get() {
  static VxeFake s_fake;
  return s_fake;
}

void VxeFake::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
  m_results.clear();
  m_codecs = {VXE_V_ENCODER_H264_SW};
  m_bArsEnabled = 0;
  m_fFecLossRate = 0.0f;
  m_stEnc = {};
  m_stH264 = {};
  m_stQm = {};
  m_stArs = {};
  m_bArsEnable = 0;
  m_stInit = {};
  m_stEncStats = {};
  m_stEncChr = {};
  m_stCapChr = {};
  m_uiInputFrames = 0;
  m_stLastInput = {};
  m_uiEncSetParams = 0;
  m_pfnPkt = nullptr;
  m_pfnUnsent = nullptr;
  m_pfnHook = nullptr;
  m_ulHookUserId = 0;
  m_pfnMsg = nullptr;
}

std::vector<std::string> VxeFake::Calls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<std::string> VxeFake::CallsNamed(const std::string &name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  for (const std::string &call : m_calls) {
    if (call.compare(0, name.size() + 1, name + "(") == 0) out.push_back(call);
  }
  return out;
}

void VxeFake::ClearCalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

void VxeFake::SetResult(const std::string &name, uint32_t uiResult) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_results[name] = uiResult;
}

void VxeFake::SetCodecs(const std::vector<uint32_t> &codecs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_codecs = codecs;
}

_VXE_V_ENC_PARAMS VxeFake::LastEncParams() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stEnc;
}
_VXE_V_H264_PARAMS VxeFake::LastH264Params() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stH264;
}
_VXE_V_QUALITY_MODE_PARAMS VxeFake::LastQualityMode() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stQm;
}
VXE_V_ARS_PARAMS VxeFake::LastArsParams() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stArs;
}
uint32_t VxeFake::LastArsEnable() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bArsEnable;
}
_VXE_V_INIT_PARAMS VxeFake::LastInitParams() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stInit;
}
uint32_t VxeFake::EncSetParamsCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_uiEncSetParams;
}

// Called with m_mutex held.
uint32_t VxeFake::Record(const std::string &name, const std::string &args) {
  m_calls.push_back(name + "(" + args + ")");
  auto it = m_results.find(name);
  return it != m_results.end() ? it->second : 0;
}

std::string VxeFake::Handle(const void *pvHandle) {
  if (pvHandle == nullptr) return "null";
  if (pvHandle == &s_ucCapture) return "cap";
  if (pvHandle == &s_ucEncoder) return "enc";
  return "other";
}

#define FAKE_LOCK                 \
  VxeFake &fake = VxeFake::Get(); \
  std::lock_guard<std::mutex> lock(fake.m_mutex)
#define H(h) VxeFake::Handle(h).c_str()

extern "C" {

uint32_t VXE_V_Engine_GetVersion(char *pszVersion, uint32_t uiLength) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Engine_GetVersion", Fmt("%u", uiLength));
  if (uiRet == 0 && pszVersion != nullptr && uiLength >= VXE_V_VERSION_LEN) {
    (void)snprintf(pszVersion, uiLength, "%s", "fake engine 1.0");
  }
  return uiRet;
}

uint32_t VXE_V_Engine_Init(const _VXE_V_INIT_PARAMS *pstInitParams) {
  FAKE_LOCK;
  if (pstInitParams != nullptr) fake.m_stInit = *pstInitParams;
  return fake.Record(
      "VXE_V_Engine_Init",
      pstInitParams == nullptr
          ? "null"
          : Fmt("%u,%u,\"%s\",%u", pstInitParams->eLogLevel, pstInitParams->uiLogSize,
                pstInitParams->acLogDir, pstInitParams->uiCpuLoadThreshold));
}

uint32_t VXE_V_Engine_SetParams(const _VXE_V_INIT_PARAMS *pstInitParams) {
  FAKE_LOCK;
  if (pstInitParams != nullptr) fake.m_stInit = *pstInitParams;
  return fake.Record("VXE_V_Engine_SetParams",
                     pstInitParams == nullptr
                         ? "null"
                         : Fmt("%u,%u,\"%s\"", pstInitParams->eLogLevel, pstInitParams->uiLogSize,
                               pstInitParams->acLogDir));
}

uint32_t VXE_V_Engine_Exit(void) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Engine_Exit", "");
}

uint32_t VXE_V_Engine_GetCodecCount(uint32_t *puiCount) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Engine_GetCodecCount", "");
  if (uiRet == 0 && puiCount != nullptr) *puiCount = static_cast<uint32_t>(fake.m_codecs.size());
  return uiRet;
}

uint32_t VXE_V_Engine_EnumCodec(uint32_t uiIndex, _VXE_V_CODEC_CAPABILITY *pstCapability) {
  FAKE_LOCK;
  uint32_t uiRet = fake.Record("VXE_V_Engine_EnumCodec", Fmt("%u", uiIndex));
  if (uiRet == 0 && uiIndex >= fake.m_codecs.size()) uiRet = VXE_V_ERR_INVALID_PARAM;
  if (uiRet == 0 && pstCapability != nullptr) {
    *pstCapability = {fake.m_codecs[uiIndex], 1920, 1080, 30, 0, 0};
  }
  return uiRet;
}

uint32_t VXE_V_Engine_GetEncoderCapability(int *) {
  FAKE_LOCK;
  (void)fake.Record("VXE_V_Engine_GetEncoderCapability", "");
  return VXE_V_ERR_ENGINE;
}

uint32_t VXE_V_Engine_SetAppState(uint32_t eAppState) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Engine_SetAppState", Fmt("%u", eAppState));
}

uint32_t VXE_V_Engine_SetZudORUMode(uint32_t uiMode) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Engine_SetZudORUMode", Fmt("%u", uiMode));
}

uint32_t VXE_V_Engine_SetBWEParam(const _VXE_V_BWE_PARAMS *p) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Engine_SetBWEParam",
                     p == nullptr ? "null"
                                  : Fmt("%u,%u,%u,%u", p->uiStgMode, p->uiBitRate, p->uiMinBitRate,
                                        p->uiMaxBitRate));
}

uint32_t VXE_V_Engine_SetMsgCallback(uint64_t uiUserID, _VXE_V_MSG_TYPE eType, void *hHandle,
                                     VXE_V_MSG_CALLBACK fxnMsg) {
  FAKE_LOCK;
  fake.m_pfnMsg = fxnMsg;
  return fake.Record("VXE_V_Engine_SetMsgCallback",
                     Fmt("%s,%u,%s,%s", uiUserID != 0 ? "uid" : "0", eType, H(hHandle),
                         Fn(reinterpret_cast<void *>(fxnMsg))));
}

uint32_t VXE_V_Engine_EnumCamera(uint32_t uiIndex, _VXE_V_CAMERA_INFO *pstCamera) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Engine_EnumCamera", Fmt("%u", uiIndex));
  if (uiRet == 0 && pstCamera != nullptr) {
    (void)snprintf(pstCamera->szCameraName, sizeof(pstCamera->szCameraName), "camera%u", uiIndex);
    (void)snprintf(pstCamera->szCameraID, sizeof(pstCamera->szCameraID), "abc");
  }
  return uiRet;
}

uint32_t VXE_V_Engine_GetCapabilityCount(const _VXE_V_CAMERA_INFO *, int *piCapabilityCount) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Engine_GetCapabilityCount", "");
  if (uiRet == 0 && piCapabilityCount != nullptr) *piCapabilityCount = 75;
  return uiRet;
}

uint32_t VXE_V_Engine_EnumCapability(const _VXE_V_CAMERA_INFO *, int iIndex,
                                     _VXE_V_CAPTURE_CAPABILITY *pstCap) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Engine_EnumCapability", Fmt("%d", iIndex));
  if (uiRet == 0 && pstCap != nullptr) *pstCap = {640, 480, 30, 100};
  return uiRet;
}

uint32_t VXE_V_DFX_SetHookCallback(void *hHandle, uint64_t uiUserID, _VXE_V_DATA_HOOK_PID ePID,
                                   VXE_V_HOOK_CALLBACK fxnHook) {
  FAKE_LOCK;
  fake.m_pfnHook = fxnHook;
  fake.m_ulHookUserId = uiUserID;
  return fake.Record("VXE_V_DFX_SetHookCallback",
                     Fmt("%s,%s,%u,%s", H(hHandle), uiUserID != 0 ? "uid" : "0", ePID,
                         Fn(reinterpret_cast<void *>(fxnHook))));
}

uint32_t VXE_V_Capture_Create(void **phCapHandle, const _VXE_V_CAMERA_INFO *pstCameraInfo,
                              int szCameraType) {
  FAKE_LOCK;
  const uint32_t uiRet =
      fake.Record("VXE_V_Capture_Create",
                  Fmt("%s,%d", pstCameraInfo != nullptr ? "camera" : "null", szCameraType));
  if (uiRet == 0 && phCapHandle != nullptr) *phCapHandle = VxeFake::Capture();
  return uiRet;
}

uint32_t VXE_V_Capture_Delete(void *h) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_Delete", H(h));
}

uint32_t VXE_V_Capture_SetParams(void *h, _VXE_V_CAPTURE_PARAMS *p) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_SetParams", p == nullptr ? std::string(H(h)) + ",null"
                                                             : Fmt("%s,%ux%u@%u", H(h), p->uiWidth,
                                                                   p->uiHeight, p->uiFrameRate));
}

uint32_t VXE_V_Capture_GetParams(void *h, _VXE_V_CAPTURE_PARAMS *) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_GetParams", H(h));
}

uint32_t VXE_V_Capture_SetChrParams(void *h, const _VXE_V_CAP_CHR_PARAMS *p) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_SetChrParams",
                     Fmt("%s,%u", H(h), p != nullptr ? p->uiCapOverTimeInterval : 0u));
}

uint32_t VXE_V_Capture_Start(void *h) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_Start", H(h));
}

uint32_t VXE_V_Capture_Stop(void *h) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_Stop", H(h));
}

uint32_t VXE_V_Capture_Connect(void *hCap, void *hEnc) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_Connect", Fmt("%s,%s", H(hCap), H(hEnc)));
}

uint32_t VXE_V_Capture_Disconnect(void *hCap, void *hEnc) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Capture_Disconnect", Fmt("%s,%s", H(hCap), H(hEnc)));
}

uint32_t VXE_V_Capture_SetWindowsDesktopCapturePort(uint32_t uiPort) {
  FAKE_LOCK;
  (void)fake.Record("VXE_V_Capture_SetWindowsDesktopCapturePort", Fmt("%u", uiPort));
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_SetWindowsDesktopCaptureMouseShape(uint32_t uiShape) {
  FAKE_LOCK;
  (void)fake.Record("VXE_V_Capture_SetWindowsDesktopCaptureMouseShape", Fmt("%u", uiShape));
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Render_SetHighExtAttribute(void *h, uint32_t uiAttribute, const void *pvValue) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Render_SetHighExtAttribute",
                     Fmt("%s,%u,%u", H(h), uiAttribute,
                         pvValue != nullptr ? *static_cast<const uint32_t *>(pvValue) : 0u));
}

uint32_t VXE_V_Encoder_Create(void **phEncHandle, uint32_t bExternalSend,
                              uint32_t enChannelDataType) {
  FAKE_LOCK;
  const uint32_t uiRet =
      fake.Record("VXE_V_Encoder_Create", Fmt("%u,%u", bExternalSend, enChannelDataType));
  if (uiRet == 0 && phEncHandle != nullptr) *phEncHandle = VxeFake::Encoder();
  return uiRet;
}

uint32_t VXE_V_Encoder_Delete(void *h) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_Delete", H(h));
}

uint32_t VXE_V_Encoder_Start(void *h) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_Start", H(h));
}

uint32_t VXE_V_Encoder_Stop(void *h) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_Stop", H(h));
}

uint32_t VXE_V_Encoder_ForceKeyFrame(void *h) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_ForceKeyFrame", H(h));
}

uint32_t VXE_V_Encoder_SetParams(void *h, _VXE_V_ENC_PARAMS *p) {
  FAKE_LOCK;
  if (p == nullptr) return fake.Record("VXE_V_Encoder_SetParams", std::string(H(h)) + ",null");
  fake.m_stEnc = *p;
  ++fake.m_uiEncSetParams;
  // Modes 10 and 11 are refused, as the engine does.
  const uint32_t uiRet = fake.Record(
      "VXE_V_Encoder_SetParams",
      Fmt("%s,codec=%u,pt=%u,%ux%u@%g,br=%u/%u/%u,pkt=%u,levels=%u,anti=%u,key=%u,rc=%u,data=%u",
          H(h), p->eCodecType, p->uiPayloadType, p->uiWidth, p->uiHeight,
          static_cast<double>(p->fFrameRate), p->uiBitRate, p->uiMaxBitRate, p->uiSendBitRate,
          p->uiMaxPktLen, p->uiResolutionLevel, p->eAntiPktLoss, p->uiKeyInterval, p->eRCType,
          p->bDataChannel));
  if (uiRet == 0 && (p->eAntiPktLoss == VXE_V_ANTI_PACKET_LOSS_FEC ||
                     p->eAntiPktLoss == VXE_V_ANTI_PACKET_LOSS_STND)) {
    return VXE_V_ERR_INVALID_PARAM;
  }
  return uiRet;
}

uint32_t VXE_V_Encoder_SetQulityModeParams(void *h, uint32_t bEnable,
                                           const _VXE_V_QUALITY_MODE_PARAMS *p) {
  FAKE_LOCK;
  if (p != nullptr) fake.m_stQm = *p;
  return fake.Record("VXE_V_Encoder_SetQulityModeParams",
                     Fmt("%s,%u,%u", H(h), bEnable, p != nullptr ? p->uiResolutionLevel : 0u));
}

uint32_t VXE_V_Encoder_SetH264Params(void *h, _VXE_V_H264_PARAMS *p) {
  FAKE_LOCK;
  if (p == nullptr) return fake.Record("VXE_V_Encoder_SetH264Params", std::string(H(h)) + ",null");
  fake.m_stH264 = *p;
  const uint32_t uiRet =
      fake.Record("VXE_V_Encoder_SetH264Params",
                  Fmt("%s,rtp=%u,profile=%u,cabac=%u,slice=%u,peak=%u,empty=%u,ref=%d", H(h),
                      p->eRtpType, p->eProfile, p->bCabac, p->uiSliceBytes, p->uiPeakRatio,
                      p->bEnableEmptyFrame, p->iShortTermRefFrmCnt));
  // Single NAL units are refused for the hardware codec, as the engine does.
  if (uiRet == 0 && p->eRtpType == VXE_V_H264_PACKET_SINGLE &&
      fake.m_stEnc.eCodecType == VXE_V_ENCODER_H264_HW) {
    return VXE_V_ERR_INVALID_PARAM;
  }
  return uiRet;
}

uint32_t VXE_V_Encoder_SetRtcpParams(void *h, _VXE_V_RTCP_PARAMS *p) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetRtcpParams",
                     p == nullptr ? std::string(H(h)) + ",null"
                                  : Fmt("%s,%u,%u", H(h), p->eRtcpType, p->bEnableTmmbr));
}

uint32_t VXE_V_Encoder_SetArqParams(void *h, uint32_t uiPktStoreTime) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetArqParams", Fmt("%s,%u", H(h), uiPktStoreTime));
}

uint32_t VXE_V_Encoder_SetNetTypeParams(void *h, const _VXE_V_NET_TYPE_PARAMS *p) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetNetTypeParams",
                     p == nullptr ? std::string(H(h)) + ",null"
                                  : Fmt("%s,%u,%u", H(h), p->eLocalNetType, p->eRemoteNetType));
}

uint32_t VXE_V_Encoder_GetFecParams(void *h, _VXE_V_FEC_PARAMS *p) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Encoder_GetFecParams", H(h));
  if (uiRet == 0 && p != nullptr) *p = {fake.m_fFecLossRate, 0};
  return uiRet;
}

uint32_t VXE_V_Encoder_SetFecParams(void *h, const _VXE_V_FEC_PARAMS *p) {
  FAKE_LOCK;
  if (p != nullptr) fake.m_fFecLossRate = p->fLossRate;
  return fake.Record("VXE_V_Encoder_SetFecParams",
                     p == nullptr
                         ? std::string(H(h)) + ",null"
                         : Fmt("%s,%g,%u", H(h), static_cast<double>(p->fLossRate), p->bMultiFrm));
}

uint32_t VXE_V_Encoder_SetPrivateFecParams(void *h, const _VXE_V_PRIVATE_FEC_PARAMS *) {
  FAKE_LOCK;
  (void)fake.Record("VXE_V_Encoder_SetPrivateFecParams", H(h));
  return VXE_V_ERR_INVALID_PARAM;
}

uint32_t VXE_V_Encoder_SetHighExtAttribute(void *h, uint32_t enType, const void *pInParam) {
  FAKE_LOCK;
  std::string value = "null";
  if (pInParam != nullptr) {
    switch (enType) {
      case VXE_V_ENCODER_RTPHEADEXT_HARQ_ID:
        value = Fmt("%u", *static_cast<const uint8_t *>(pInParam));
        break;
      case VXE_V_ENCODER_OVERADJ_RATE:
        value = Fmt("%g", static_cast<double>(*static_cast<const float *>(pInParam)));
        break;
      case VXE_V_ENCODER_STG_MODE:
        value = Fmt("{%u,%u}", static_cast<const uint32_t *>(pInParam)[0],
                    static_cast<const uint32_t *>(pInParam)[1]);
        break;
      default:
        value = Fmt("%u", *static_cast<const uint32_t *>(pInParam));
        break;
    }
  }
  return fake.Record("VXE_V_Encoder_SetHighExtAttribute",
                     Fmt("%s,%u,%s", H(h), enType, value.c_str()));
}

uint32_t VXE_V_Encoder_SetPreProcessParams(void *h, const _VXE_V_PREPROCESS_PARAMS *p) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetPreProcessParams",
                     p == nullptr
                         ? std::string(H(h)) + ",null"
                         : Fmt("%s,%u,%u,%u", H(h), p->bDenoise, p->bColorEnhance, p->eResizeMode));
}

uint32_t VXE_V_Encoder_SetAssignedTMMBR(void *h, uint32_t uiBandwidth) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetAssignedTMMBR", Fmt("%s,%u", H(h), uiBandwidth));
}

uint32_t VXE_V_Encoder_SetChrParams(void *h, const _VXE_V_ENC_VCM_CHR_PARAMS *p) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetChrParams",
                     p == nullptr
                         ? std::string(H(h)) + ",null"
                         : Fmt("%s,%u,%u,%u", H(h), p->uiEncOverTimeInterval,
                               p->uiEncDelayOverTimeInterval, p->uiSecPackOverTimeInterval));
}

uint32_t VXE_V_Encoder_SetPktCallBack(void *h, uint64_t uiUserID, VXE_V_PKT_CALLBACK fxn) {
  FAKE_LOCK;
  fake.m_pfnPkt = fxn;
  return fake.Record(
      "VXE_V_Encoder_SetPktCallBack",
      Fmt("%s,%s,%s", H(h), uiUserID != 0 ? "uid" : "0", Fn(reinterpret_cast<void *>(fxn))));
}

uint32_t VXE_V_Encoder_SetUnsentPktCallBack(void *h, uint64_t uiUserID,
                                            VXE_V_UNSENT_PKT_CALLBACK fxn) {
  FAKE_LOCK;
  fake.m_pfnUnsent = fxn;
  return fake.Record(
      "VXE_V_Encoder_SetUnsentPktCallBack",
      Fmt("%s,%s,%s", H(h), uiUserID != 0 ? "uid" : "0", Fn(reinterpret_cast<void *>(fxn))));
}

uint32_t VXE_V_Encoder_SetSendParams(void *h, const _VXE_V_SEND_PARAMS *) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetSendParams", H(h));
}

uint32_t VXE_V_Encoder_GetArsParams(void *h, uint32_t *pbEnable, VXE_V_ARS_PARAMS *p) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Encoder_GetArsParams", H(h));
  if (uiRet == 0) {
    if (pbEnable != nullptr) *pbEnable = fake.m_bArsEnabled;
    if (p != nullptr) *p = fake.m_stArs;
  }
  return uiRet;
}

uint32_t VXE_V_Encoder_SetArsParams(void *h, uint32_t bEnable, VXE_V_ARS_PARAMS *p) {
  FAKE_LOCK;
  if (p != nullptr) fake.m_stArs = *p;
  fake.m_bArsEnable = bEnable;
  return fake.Record(
      "VXE_V_Encoder_SetArsParams",
      p == nullptr ? Fmt("%s,%u,null", H(h), bEnable)
                   : Fmt("%s,%u,size=%u,fps=%u,fec=%u,shape=%u,br=%u..%u,fr=%u..%u", H(h), bEnable,
                         p->bCtrlResolution, p->bCtrlFrameRate, p->bCtrlFec, p->bDateTrafficShaping,
                         p->uiMinBitRate, p->uiMaxBitRate, p->uiMinFrameRate, p->uiMaxFrameRate));
}

uint32_t VXE_V_Encoder_SetSendBitrateRange(void *h, uint32_t uiMax, uint32_t uiMin) {
  FAKE_LOCK;
  return fake.Record("VXE_V_Encoder_SetSendBitrateRange", Fmt("%s,%u,%u", H(h), uiMax, uiMin));
}

uint32_t VXE_V_Encoder_GetStatistics(void *h, uint32_t uiType, _VXE_V_ENC_STATISTICS *p) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Encoder_GetStatistics", Fmt("%s,%u", H(h), uiType));
  if (uiRet == 0 && p != nullptr) *p = fake.m_stEncStats;
  return uiRet;
}

uint32_t VXE_V_Encoder_GetChrStatistics(void *h, VXE_V_ENC_CHR_ENCODE_STATISTICS *p) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Encoder_GetChrStatistics", H(h));
  if (uiRet == 0 && p != nullptr) *p = fake.m_stEncChr;
  return uiRet;
}

uint32_t VXE_V_Capture_GetChrStatistics(void *h, VXE_V_CAP_CHR_STATISTICS *p) {
  FAKE_LOCK;
  const uint32_t uiRet = fake.Record("VXE_V_Capture_GetChrStatistics", H(h));
  if (uiRet == 0 && p != nullptr) *p = fake.m_stCapChr;
  return uiRet;
}

// Counts the frames and stands in for the engine's ownership of the pixel-buffer reference each
// frame carries: it releases the reference, as the engine does once the frame is converted.
uint32_t VXE_V_Capture_InputData(void *h, _VXE_V_FRAME *p) {
  FAKE_LOCK;
  ++fake.m_uiInputFrames;
  if (p != nullptr) fake.m_stLastInput = *p;
  if (p != nullptr && p->pcData != nullptr && p->uiDataLen >= sizeof(CVPixelBufferRef)) {
    CVPixelBufferRef pBuf = nullptr;
    memcpy(&pBuf, p->pcData, sizeof(pBuf));
    CVBufferRelease(pBuf);
  }
  auto it = fake.m_results.find("VXE_V_Capture_InputData");
  (void)h;
  return it == fake.m_results.end() ? 0 : it->second;
}

}  // extern "C"
