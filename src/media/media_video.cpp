// The video adapter: module start-up and shutdown, engine log settings, capability queries,
// sub-tunnel hooks, socket pre-open and the pass-through queries.
#include "media/media_video.h"

#include <cstring>
#include <memory>

#include "media/media_service.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kLogPathBufLen = 256;
constexpr uint32_t kMaskedAddrLen = 46;
constexpr uint32_t kPreOpenDefaultRange = 20;
constexpr uint64_t kPreOpenWord = 127;

struct PlaxFree {
  void operator()(void *p) const { (void)PLAX_MemTypeFreeD(p, 0, __LINE__, __FILE__); }
};

// The address for a log line: the first and the last part of the text are kept, the parts in
// between masked ("10.*.*.7"); the channel module masks its own lines the same way.
void MaskAddr(const std::string &rstrAddr, char *pcOut, size_t uOutLen) {
  const size_t uFirst = rstrAddr.find_first_of(".:");
  const size_t uLast = rstrAddr.find_last_of(".:");
  size_t uOut = 0;
  for (size_t i = 0; i < rstrAddr.size() && uOut + 1 < uOutLen; ++i) {
    const char ch = rstrAddr[i];
    const bool bMiddle = uFirst != std::string::npos && i > uFirst && i < uLast;
    pcOut[uOut++] = bMiddle && ch != '.' && ch != ':' ? '*' : ch;
  }
  pcOut[uOut] = '\0';
}

}  // namespace

uint32_t MediaLoadVideo() {
  MEDIA_LOG_DEBUG("---now load %s lib--- succ!", "lumora_call_video.a");
  return 0;
}

uint32_t MediaunLoadVideo() {
  return 0;
}

CVideo::CVideo() = default;

CVideo::~CVideo() {
  // A keep-alive thread still running would read this object after it is gone.
  vidStopRTPKeepAliveThread();
  m_pPreOpenHandle.store(nullptr);
}

uint32_t CVideo::OpenLog(uint32_t uiLevel, uint32_t uiSize) {
  m_uiLogLevel = uiLevel;
  m_uiLogSize = uiSize;
  return MMVSetLog(uiLevel, uiSize);
}

uint32_t CVideo::Init() {
  MEDIA_LOG_INFO("log length:%u log level:%u, log size:%u",
                 static_cast<uint32_t>(m_strLogPath.size()), m_uiLogLevel, m_uiLogSize);
  tagMMVINITPARAMS stInit;
  std::unique_ptr<char, PlaxFree> buffer(
      static_cast<char *>(PLAX_MemTypeMallocS(kLogPathBufLen, 0, 0, __LINE__, __FILE__)));
  if (buffer) {
    (void)memset_s(buffer.get(), kLogPathBufLen, 0, kLogPathBufLen);
    stInit.pcLogPath = buffer.get();
    if (!m_strLogPath.empty() &&
        strncpy_s(buffer.get(), kLogPathBufLen, m_strLogPath.c_str(), m_strLogPath.size()) != 0) {
      MEDIA_LOG_ERR("strncpy_s failed!");
    }
  }
  // The module writes its lines through the service's video log channels; the hooks are set
  // before the module starts.
  MMVSetMediaLogHooks(MediaGetMmvLogHooks());
  uint32_t uiRet = MMVInit(&stInit);
  if (uiRet != 0) {
    MEDIA_LOG_ERR("MMVInit failed:%u", uiRet);
  } else {
    MEDIA_LOG_INFO("MMVInit succeeded");
  }
#define MEDIA_VIDEO_SET(call, name)                                       \
  do {                                                                    \
    uiRet = (call);                                                       \
    if (uiRet != 0) MEDIA_LOG_ERR("%s return failed.[%u].", name, uiRet); \
  } while (0)
  if (m_bDataChannel == 0) {
    MEDIA_VIDEO_SET(MMVSetCallback(reinterpret_cast<void *>(&CMediaService::OnVideoCallBack), this),
                    "MMVSetCallback");
  }
  MEDIA_VIDEO_SET(MMVSetCodecActionResCallback(&CMediaService::OnCoderHandleActionCallback),
                  "MMVSetCodecActionResCallback");
  MEDIA_VIDEO_SET(MMVSetVelIFrameCallBack(&CMediaService::OnVelIFrameCallBack),
                  "MMVSetVelIFrameCallBack");
  MEDIA_VIDEO_SET(MMVSetDataAuxEncCodecCallBack(&CMediaService::OnDataIAuxEncCodecCallBack),
                  "MMVSetDataAuxEncCodecCallBack");
  MEDIA_VIDEO_SET(MMVSetVelSecCapsCallBack(&CMediaService::OnVelSecCapsCallBack),
                  "MMVSetVelSecCapsCallBack");
  MEDIA_VIDEO_SET(MMVSetMTUCallBack(&CMediaService::OnVelMtuCallBack), "MMVSetMTUCallBack");
#undef MEDIA_VIDEO_SET
  MMVSetExRenderCallBack(&CMediaService::OnLocalFrameCallBack,
                         &CMediaService::OnRemoteFrameCallBack,
                         &CMediaService::OnDataFrameCallBack);
  MMVSetTakePictureCallBack(&CMediaService::OnTakePictureCallBack);
  return uiRet;
}

uint32_t CVideo::Finish() {
  return MMVExit();
}

uint32_t CVideo::GetDeviceNum(uint32_t &ruiCount) {
  return MMVGetCaptureCount(&ruiCount);
}

uint32_t CVideo::GetDeviceCaps(CMediaVideoDeviceCapsList &rList) {
  rList.Clear();
  rList.m_uiCount = 0;
  uint32_t uiCount = 0;
  const uint32_t uiRet = GetDeviceNum(uiCount);
  if (uiRet != 0) {
    MEDIA_LOG_ERR("GetNumDevices failed:%d", static_cast<int>(uiRet));
    return uiRet;
  }
  tagMMVCAPTURECAPS stCaps{};
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (MMVGetCaptureCaps(i, &stCaps) != 0) {
      MEDIA_LOG_ERR("Get video device caps failed");
      continue;
    }
    if (rList.AddDeviceCaps(stCaps) != nullptr) ++rList.m_uiCount;
  }
  return 0;
}

uint32_t CVideo::SetDeviceCaps(uint16_t, const CMediaVideoCaptureCaps &) {
  return 0;
}

uint32_t CVideo::GetCodecsCaps(CMediaVideoCodecCapsList &rList) {
  rList.Clear();
  uint32_t uiCount = 0;
  uint32_t uiRet = MMVGetCodecsCount(&uiCount);
  if (uiRet != 0) return uiRet;
  for (uint16_t i = 0; i < uiCount; ++i) {
    tagMMVCODECCAPS stCaps{};
    uiRet = MMVGetCodecCaps(i, &stCaps);
    (void)rList.AddCodecCaps(stCaps);
  }
  return uiRet;
}

uint32_t CVideo::SetCodecsCaps(uint16_t, const CMediaVideoCodecCaps &) {
  return 0;
}

uint32_t CVideo::StgInitSubTunnel() {
  return MMVStgInitSubTunnel();
}

uint32_t CVideo::StgUninitSubTunnel() {
  return MMVStgUninitSubTunnel();
}

uint32_t CVideo::StgBindSubTunnel(uint32_t, int) {
  return 0;
}

uint32_t CVideo::PreOpen(CMediaVideoParams *pParams) {
  if (pParams == nullptr) {
    MEDIA_LOG_ERR("Input param is null");
    return kVideoErr;
  }
  CMediaTransAddr &rLocal = pParams->m_stTrans.m_stLocal;
  if (rLocal.m_strAddr.empty()) {
    MEDIA_LOG_ERR("ip addr empty!");
    return kVideoErr;
  }
  if (rLocal.m_usPortMin == 0) {
    MEDIA_LOG_ERR("Input param invalid, video port : %d", static_cast<int>(rLocal.m_usPortMin));
    return 0;
  }
  tagMMVPREOPENPARAMS stPre{};
  char acMasked[kMaskedAddrLen] = {};
  MaskAddr(rLocal.m_strAddr, acMasked, sizeof(acMasked));
  MEDIA_LOG_INFO("ip address: %s, with size: %d", acMasked, static_cast<int>(kMaskedAddrLen));
  if (strcpy_s(stPre.acAddr, sizeof(stPre.acAddr), rLocal.m_strAddr.c_str()) != 0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
  stPre.usPort = rLocal.m_usPortMin;
  const int iRange =
      static_cast<int>(rLocal.m_usPortMax) - static_cast<int>(rLocal.m_usPortMin) + 1;
  stPre.uiRange = iRange < 1 ? kPreOpenDefaultRange : static_cast<uint32_t>(iRange);
  stPre.bMainVdieo = pParams->m_bIsData == 0 ? 1 : 0;
  stPre.ulAddrWord = rLocal.m_uiAddrWord;
  stPre.ulPreOpenWord = kPreOpenWord;
  stPre.uiCallId = pParams->m_uiCallId;
  void *pHandle = nullptr;
  const uint32_t uiRet = MMVPreOpen(&pHandle, &stPre);
  if (uiRet != 0) {
    MEDIA_LOG_ERR("---MMVPreOpen fail, mmvResult:%u.\n", uiRet);
    return kVideoErr;
  }
  pParams->m_pSocket = pHandle;
  rLocal.m_usRtpPort = stPre.usPort;
  rLocal.m_usRtcpPort = static_cast<uint16_t>(stPre.usPort + 1);
  rLocal.m_strAddr.assign(stPre.acAddr, strnlen(stPre.acAddr, sizeof(stPre.acAddr)));
  MEDIA_LOG_INFO("video rtp port: %d, rtcp port: %d, m_pHandle:%p, addr:%s with size :%d",
                 static_cast<int>(rLocal.m_usRtpPort), static_cast<int>(rLocal.m_usRtcpPort),
                 pHandle, acMasked, static_cast<int>(kMaskedAddrLen));
  m_pPreOpenHandle.store(pHandle);
  return 0;
}

uint32_t CVideo::GetIsSupportH264HW(int *piSupported) {
  return MMVGetIsSupportH264HW(piSupported);
}

uint32_t CVideo::VideoGetVxevPolicy() {
  return MMVVideoGetVxevPolicy();
}

uint32_t CVideo::VideoSetWindowsDesktopCapturePort(uint32_t uiPort) {
  return MMVVideoSetWindowsDesktopCapturePort(uiPort);
}

uint32_t CVideo::VideoGetEncoderCap(int &riCapability) {
  return MMVGetEncoderCap(&riCapability);
}

uint32_t CVideo::SetDesktopCaptureMouseShape(uint32_t uiShape) {
  return MMVSetDesktopCaptureMouseShape(uiShape);
}
