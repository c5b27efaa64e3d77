// The screen stream's control over the media control service: start-up and logs, the local
// capability record of 20004, the registration of the capture and packet functions, the one
// media session of a connection and its second-video channel (open, start, update, stop, close),
// and the receiver's requests (bandwidth, frame rate, MTU, key frames, mouse visibility).
#include <cstring>
#include <ctime>
#include <new>

#include "common/util/byte_reader.h"
#include "projection/media/projection_client_media_internal.h"
#include "rtp/rtp_api.h"

namespace {

using lumora::ByteWriter;

std::atomic<ProjectionClientVelBasic *> g_pstVelBasic{nullptr};
// Records a shut-down left to a screen-size tick still inside.
ProjectionClientKeptRecords<ProjectionClientVelBasic> g_stKeptBasics;
PLAX_MUTEX_S g_stChannelLock = PLAX_MUTEX_INITIALIZER;
// Serialises the channel updates (the screen-size timer's, the receiver's bit-rate and frame-rate
// changes): each copies the record, asks the media service without the channel lock (whose
// threads take that lock in their callbacks) and writes back, and none may slip in between and
// be overwritten with an older copy. Taken before the channel lock, never after it.
PlaxMutex g_stUpdateLock;

constexpr uint32_t kMediaLogSizeDivisor = 1000;
constexpr uint32_t kChannelWord301 = 301;
constexpr uint32_t kMtuMax = 1200;
constexpr double kOpenBandwidthFactor = 0.95;
constexpr double kMaxRateFactor = 1.33;

// Offsets inside the 640-byte local capability record.
constexpr size_t kCapsBandwidth = 0;
constexpr size_t kCapsFrameRate = 4;
constexpr size_t kCapsPictureBits = 8;
constexpr size_t kCapsH264Num = 397;
constexpr size_t kCapsH264 = 400;
constexpr size_t kCapsEntryLen = 20;
constexpr size_t kCapsReverseCtrl = 480;
constexpr size_t kCapsDataCap = 484;
constexpr size_t kCapsH265 = 528;
constexpr size_t kCapsMouse = 552;
constexpr size_t kCapsHwSvc = 556;
constexpr size_t kCapsHwNum = 557;
constexpr size_t kCapsHwH264 = 560;
constexpr uint16_t kPictureBitCif4 = 1u << 5;

void PutEntry(ByteWriter &w, size_t uiAt, uint8_t isExist, uint8_t ucProfile, uint8_t ucPayload,
              uint16_t usLevel, uint32_t uiFrameRate) {
  (void)w.PutU8(uiAt + 0, isExist);
  (void)w.PutU8(uiAt + 1, ucProfile);
  (void)w.PutU8(uiAt + 2, ucPayload);
  (void)w.PutU16Le(uiAt + 4, usLevel);
  (void)w.PutU32Le(uiAt + 8, uiFrameRate);
}

void InitLocalVideoCaps(uint8_t *pucCaps) {
  ByteWriter w(pucCaps, PROJECTION_LOCAL_CAPS_LEN);
  (void)w.WriteZeros(PROJECTION_LOCAL_CAPS_LEN);
  (void)w.PutU32Le(kCapsBandwidth, 30000);
  (void)w.PutU32Le(kCapsFrameRate, 15);
  (void)w.PutU16Le(kCapsPictureBits, kPictureBitCif4);
  (void)w.PutU8(kCapsH264Num, 2);
  PutEntry(w, kCapsH264, 1, 8, 127, 85, 15);
  PutEntry(w, kCapsH264 + 3 * kCapsEntryLen, 1, 64, 127, 85, 15);
  (void)w.PutU8(kCapsH265 + 0, 1);
  (void)w.PutU8(kCapsH265 + 1, 125);
  (void)w.PutU8(kCapsH265 + 3, 1);
  (void)w.PutU16Le(kCapsH265 + 10, 30);
  (void)w.PutU8(kCapsMouse + 0, 1);
  (void)w.PutU8(kCapsMouse + 1, 127);
  (void)w.PutU16Le(kCapsMouse + 2, 60);
}

// Takes one entry of the user caps into the record: presence, payload and frame rate always,
// profile and level only when they translate into an H.241 code.
void TakeEntry(ByteWriter &w, size_t uiAt, const ProjectionClientH264Entry &e, bool bHardware) {
  (void)w.PutU8(uiAt + 0, e.isExist);
  (void)w.PutU8(uiAt + 2, e.ucPayload);
  (void)w.PutU32Le(uiAt + 8, e.ucFrameRate);
  if (e.ucProfile == 100) (void)w.PutU8(uiAt + 1, 8);
  if (e.ucProfile == 66) (void)w.PutU8(uiAt + 1, 64);
  if (e.usLevel == 40) (void)w.PutU16Le(uiAt + 4, 85);
  if (e.usLevel == 31) (void)w.PutU16Le(uiAt + 4, 71);
  if (bHardware && e.usLevel == 51) (void)w.PutU16Le(uiAt + 4, 113);
}

void TakeUserCaps(uint8_t *pucCaps, const ProjectionClientAuxEncCaps &c) {
  uint8_t aucOld[PROJECTION_LOCAL_CAPS_LEN];
  std::memcpy(aucOld, pucCaps, sizeof(aucOld));
  ByteWriter w(pucCaps, PROJECTION_LOCAL_CAPS_LEN);
  (void)w.WriteBytes(aucOld, sizeof(aucOld));  // the fields not taken over keep their values
  (void)w.PutU8(kCapsH264Num, c.ucH264Num);
  (void)w.PutU32Le(kCapsReverseCtrl, c.uiReverseCtrl);
  (void)w.PutBytes(kCapsDataCap, c.stDataCap.acText, sizeof(c.stDataCap.acText));
  (void)w.PutU32Le(kCapsDataCap + 16, c.stDataCap.uiWidth);
  (void)w.PutU32Le(kCapsDataCap + 20, c.stDataCap.uiHeight);
  (void)w.PutU32Le(kCapsDataCap + 24, c.stDataCap.uiFrameRate);
  (void)w.PutBytes(kCapsDataCap + 28, c.stDataCap.aucTail, sizeof(c.stDataCap.aucTail));
  (void)w.PutBytes(kCapsH265, c.aucH265Cap, sizeof(c.aucH265Cap));
  (void)w.PutBytes(kCapsMouse, c.aucMouseCap, sizeof(c.aucMouseCap));
  (void)w.PutU8(kCapsHwSvc, c.bH264HwSvc);
  (void)w.PutU8(kCapsHwNum, c.ucH264HwNum);
  for (size_t i = 0; i < 4; ++i) {
    TakeEntry(w, kCapsH264 + i * kCapsEntryLen, c.astH264[i], false);
    TakeEntry(w, kCapsHwH264 + i * kCapsEntryLen, c.astH264Hw[i], true);
  }
}

uint32_t RegisterCaps(uint32_t uiSession, uint32_t uiDeviceMask,
                      const tagMEDIA_SECOND_VIDEO_DEVICE &stDevice) {
  tagMEDIA_SECOND_VIDEO_CAPS stCaps{};
  stCaps.uiSsd = uiSession;
  stCaps.uiParamMask = MEDIA_CAPS_DEVICE;
  stCaps.stSecondVideoDevice = stDevice;
  stCaps.stSecondVideoDevice.uiParamMask = uiDeviceMask;
  const uint32_t uiRet = MEDIA_SetSecondVideoCaps(&stCaps);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_SetSecondVideoCaps failed[%u]!", uiRet);
  return uiRet;
}

void SetSecondVideoFlag(uint32_t uiFlag, uint32_t uiValue, const char *pcError) {
  _MediaConfig stConfig{};
  stConfig.uiMask = MEDIA_CFG_SECOND_VIDEO;
  stConfig.stSecondVideoConfig.uiFlags = uiFlag;
  stConfig.stSecondVideoConfig.bInsertSkipFrame = uiValue;
  stConfig.stSecondVideoConfig.bAuxEmptyFrame = uiValue;
  const uint32_t uiRet = MEDIA_Config(&stConfig);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("%s %u%s", "MEDIA_Config Error", uiRet, pcError);
}

}  // namespace

ProjectionClientVelBasic *ProjectionClientGetVelBasic(void) {
  return g_pstVelBasic.load();
}

PLAX_MUTEX_S *ProjectionClientChannelLock(void) {
  return &g_stChannelLock;
}

void ProjectionClientSetDefaultChanParams(tagMEDIA_CHAN_PARAMS *pstParams) {
  if (pstParams == nullptr) return;
  tagMEDIA_VIDEO_CHAN_PARAMS &v = pstParams->stVideoParam;
  pstParams->enMediaType = MEDIA_CHANNEL_SECOND_VIDEO;
  pstParams->enMediaDir = MEDIA_DIRECTION_SEND;
  pstParams->uiBandwidth = 1920;
  v.enStreamSrcType = VIDEO_STREAM_SRC_SCREEN;
  v.enProtocolType = VIDEO_PROTOCOL_H264;
  v.uiPayloadType = 105;
  v.ucProfile = 100;
  v.usLevel = 40;
  v.uiWidth = 1280;
  v.uiHeight = 720;
  v.uiMinDataRate = 10;
  v.uiMaxDataRate = 2560;
  v.uiFrameRate = 10;
  v.uiMinFrameRate = 5;
  v.enPacketMode = 0;
  v.uiComplexityCtrl = 1;
}

uint32_t ProjectionClientInitMediaService(void) {
  PC_LOG_INFO("begin ProjectionClientInitMediaService");
  if (g_pstVelBasic.load() == nullptr) {
    auto *pstBasic = new (std::nothrow) ProjectionClientVelBasic();
    if (pstBasic == nullptr) {
      PC_LOG_ERR("malloc failed");
      return PROJECTION_E_FAILED;
    }
    pstBasic->pCaptureFunc = CaptureScreenForDataStreamCallback;
    pstBasic->pScreenInfoFunc = CaptureScreenInfoCallback;
    pstBasic->pUserSetCapsCallBack = SetMediaCapCallBack;
    pstBasic->pAuxEncPolicyCallBack = SetPolicyCapsCallBack;
    pstBasic->stChanParams.stVideoParam.uiOpenWord5 = kChannelWord301;
    InitLocalVideoCaps(pstBasic->aucLocalCaps);
    g_pstVelBasic.store(pstBasic);
  }
  uint32_t uiSize = 0;
  const ProjectionClientFrameAdjustRow *pstRows = ProjectionClientGetFrameSet(&uiSize);
  (void)ProjectionClientInitAuxFrameAdjustTable(ProjectionClientGetFrameAdjustTable(), pstRows,
                                                uiSize);
  pstRows = ProjectionClientGetSkipFrameSet(&uiSize);
  (void)ProjectionClientInitAuxFrameAdjustTable(ProjectionClientGetSkipFrameAdjustTable(), pstRows,
                                                uiSize);
  _MediaInit stInit{};
  stInit.bVideo = 1;
  stInit.bData = 1;
  const uint32_t uiRet = MEDIA_Init(&stInit);
  if (uiRet != MEDIA_OK) {
    PC_LOG_ERR("MEDIA_Init failed[%u]!", uiRet);
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientUninitMediaService(bool bKeepRecord) {
  // The service's media task, module and engine threads end with it; no channel is left to
  // pull frames or hand packets to the client after this.
  const uint32_t uiMedia = MEDIA_Uninit();
  if (uiMedia != MEDIA_OK) PC_LOG_ERR("MEDIA_Uninit failed[%u]!", uiMedia);
  if (bKeepRecord) {
    // A screen-size tick may still read the record and the tables: the record is taken out of
    // use (a later start-up makes a fresh one) but kept, and the tables stay as they are.
    PC_LOG_ERR("media service record kept: a screen-size tick is still inside");
    ProjectionClientVelBasic *pstBasic = g_pstVelBasic.exchange(nullptr);
    if (pstBasic != nullptr) g_stKeptBasics.Keep(pstBasic);
    return PROJECTION_E_OK;
  }
  g_stKeptBasics.FreeAll();  // no tick is inside any more
  ProjectionClientFreeFrameAdjustTable(ProjectionClientGetFrameAdjustTable());
  ProjectionClientFreeFrameAdjustTable(ProjectionClientGetSkipFrameAdjustTable());
  delete g_pstVelBasic.exchange(nullptr);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetMediaLogParams(const ProjectionClientLogParams *pstParams) {
  if (pstParams == nullptr) return PROJECTION_E_FAILED;
  tagMEDIA_LOG_PARAM stLog{};
  stLog.uiSwitch = 1;
  stLog.cMode = 0;
  stLog.pfnLog = nullptr;
  (void)strncpy_s(stLog.szLogDir, sizeof(stLog.szLogDir), pstParams->acDirectory,
                  sizeof(stLog.szLogDir) - 1);
  stLog.cLevel = static_cast<int8_t>(pstParams->uiLevel);
  stLog.uiMaxSize = pstParams->uiMaxSizeKB / kMediaLogSizeDivisor;
  stLog.uiFileNum = pstParams->uiFileNum;
  PC_LOG_INFO("[MEDIA_SetLog]switch:%u, mode:%d, func:%p, size:%u, file num:%u, level:%d",
              stLog.uiSwitch, stLog.cMode, reinterpret_cast<void *>(stLog.pfnLog), stLog.uiMaxSize,
              stLog.uiFileNum, stLog.cLevel);
  const uint32_t uiLogRet = MEDIA_SetLog(&stLog);
  if (uiLogRet != MEDIA_OK) PC_LOG_ERR("MEDIA_SetLog failed[%u]!", uiLogRet);

  tagMEDIA_SUPPORT_LOG_PARAM stSupport{};
  (void)strncpy_s(stSupport.szLogDir, sizeof(stSupport.szLogDir), pstParams->acDirectory,
                  sizeof(stSupport.szLogDir) - 1);
  stSupport.iLevel = static_cast<int32_t>(pstParams->uiLevel);
  stSupport.iMaxSize = static_cast<int32_t>(pstParams->uiMaxSizeKB / kMediaLogSizeDivisor);
  const uint32_t uiRet = MEDIA_SetSupportLog(&stSupport);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_SetSupportLog failed[%u]!", uiRet);
  return uiRet;
}

uint32_t ProjectionClientSetLocalVideoCaps(void) {
  if (!ProjectionClientCfgExists()) {
    PC_LOG_ERR("ProjectionClientGetGlbCfg faile!");
    return PROJECTION_E_FAILED;
  }
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("invalid params![%p]", static_cast<void *>(pstBasic));
    return PROJECTION_E_FAILED;
  }
  if (pstBasic->pUserSetCapsCallBack == nullptr) {
    PC_LOG_ERR("pUserSetCapsCallBack is null![%p]",
               reinterpret_cast<void *>(pstBasic->pUserSetCapsCallBack));
    return PROJECTION_E_FAILED;
  }
  ProjectionClientAuxEncCaps stCaps{};
  pstBasic->pUserSetCapsCallBack(&stCaps, 1);
  const ProjectionClientH264Entry &e = stCaps.astH264[0];
  PC_LOG_INFO(
      "print bw H264_custom_max_FS is %u isExist[%u] h264Profile[%u] h264Level[%u] "
      "h264PayLoad[%u] H264_frame_rate[%u] width[%u] height[%u], data:w[%u] h[%u] fr[%u]",
      e.usCustomMaxFs, e.isExist, e.ucProfile, e.usLevel, e.ucPayload, e.ucFrameRate, e.uiWidth,
      e.uiHeight, stCaps.stDataCap.uiWidth, stCaps.stDataCap.uiHeight,
      stCaps.stDataCap.uiFrameRate);
  TakeUserCaps(pstBasic->aucLocalCaps, stCaps);
  ProjectionClientGlbCfg stCfg{};
  (void)ProjectionClientCfgRead(&stCfg);
  tagMEDIA_SECOND_VIDEO_DEVICE stDevice{};
  stDevice.pCaptureFunc = pstBasic->pCaptureFunc;
  stDevice.uiNoCap = stCfg.uiNoCap;
  PC_LOG_INFO("stAuxCaps.stSecondVideoDevice.uiNoCap = %d ", static_cast<int>(stCfg.uiNoCap));
  return RegisterCaps(0, MEDIA_DEV_CAPTURE, stDevice);
}

uint32_t ProjectionClientRegAuxDataCallback(MEDIA_VEL_AUX_SEND_FUNC pfnSend) {
  tagMEDIA_SECOND_VIDEO_DEVICE stDevice{};
  stDevice.pVelAuxSendFunc = pfnSend;
  return RegisterCaps(0, MEDIA_DEV_AUX_SEND, stDevice);
}

uint32_t ProjectionClientRegMouseCallback(MEDIA_VEL_MOUSE_SEND_FUNC pfnMouse,
                                          MEDIA_VEL_FRAME_MOVE_STATE_FUNC pfnMove) {
  const ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  const uint32_t uiSession = pstBasic != nullptr ? pstBasic->uiMediaSessionId.load() : 0u;
  tagMEDIA_SECOND_VIDEO_DEVICE stDevice{};
  stDevice.pVelMouseSendFunc = pfnMouse;
  stDevice.pVelFrMvStateFn = pfnMove;
  const uint32_t uiMask = MEDIA_DEV_MOUSE_SEND | (pfnMove != nullptr ? MEDIA_DEV_FRAME_MOVE : 0u);
  return RegisterCaps(uiSession, uiMask, stDevice);
}

uint32_t ProjectionClientCreateSession(const void *pCheck, uint32_t *puiSessionId) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pCheck == nullptr || puiSessionId == nullptr || pstBasic == nullptr) {
    PC_LOG_ERR("invalid param!");
    return PROJECTION_E_FAILED;
  }
  if (pstBasic->uiMediaSessionId != 0) {
    PC_LOG_INFO("MediaSess had created:%u", pstBasic->uiMediaSessionId.load());
    return PROJECTION_E_OK;
  }
  uint32_t uiId = 0;
  const uint32_t uiRet = MEDIA_CreateSession(0, MEDIA_CALL_PROTOCOL_PROJECTION, 0, &uiId);
  if (uiRet != MEDIA_OK) {
    PC_LOG_ERR("MEDIA_CreateSession failed[%u]!", uiRet);
    return PROJECTION_E_FAILED;
  }
  {
    PlaxScopedLock lock(&g_stChannelLock);
    ProjectionClientSetDefaultChanParams(&pstBasic->stChanParams);
    pstBasic->uiDataWidth = 0;
    pstBasic->uiDataHeight = 0;
    pstBasic->uiDataFrameRate = 0;
  }
  pstBasic->uiMediaSessionId.store(uiId);
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp != nullptr) pstTcp->udwMediaSessionId.store(uiId);
  *puiSessionId = uiId;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientGetLocalCaps(void *pOut) {
  const ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pOut == nullptr || pstBasic == nullptr) {
    PC_LOG_ERR("invalid params null");
    return PROJECTION_E_FAILED;
  }
  std::memcpy(pOut, pstBasic->aucLocalCaps, PROJECTION_LOCAL_CAPS_LEN);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientMediaSetCommonCaps(uint32_t uiSession, const void *pCaps,
                                            uint32_t uiCapsLen, int32_t *piFullUpdate,
                                            uint32_t uiConfState) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  ProjectionClientCommonCaps stCaps{};
  const uint32_t uiRead = ProjectionClientReadCommonCaps(pCaps, uiCapsLen, &stCaps);
  if (uiRead != PROJECTION_E_OK) {
    PC_LOG_ERR("capability record of %u bytes refused", uiCapsLen);
    return uiRead;
  }
  PC_LOG_INFO(
      "proto:%u, level:%u, profile:%u, format:%u, fps:%u, bw:%u, insert skip frame:%u, "
      "enable_empty_frame:%u, reverse ctrl:%u, w:%u, h:%u, fr:%u, mouse_cap.isExist:%u, "
      "mouse_cap.pay_load:%u, mouse_cap.max_fps:%u",
      stCaps.uiProtocol, stCaps.uiLevel, stCaps.uiProfile, stCaps.uiFormat, stCaps.uiFps,
      stCaps.uiBandwidth, stCaps.uiInsertSkipFrame, stCaps.uiEnableEmptyFrame, stCaps.uiReverseCtrl,
      stCaps.uiDataWidth, stCaps.uiDataHeight, stCaps.uiDataFrameRate, stCaps.ucMouseIsExist,
      stCaps.ucMousePayload, stCaps.usMouseMaxFps);
  int32_t iFull = 0;
  (void)ProjectionClientMediaAdjCommonCaps(pstBasic, &stCaps, &iFull);
  if (piFullUpdate != nullptr && iFull != 0) *piFullUpdate = 1;
  (void)uiSession;
  (void)uiConfState;
  uint8_t ucMouse = 0;
  {
    PlaxScopedLock lock(&g_stChannelLock);
    ucMouse = pstBasic->stCommonCaps.ucMouseIsExist;
  }
  (void)ProjectionClientRegMouseCallback(ucMouse != 0 ? ProjectClientMouseDataSendFn : nullptr,
                                         ProjectionClientSetMoveStateFn);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientOpenMediaChannel(uint32_t uiSession, uint32_t uiConfState) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock lock(&g_stChannelLock);
  if (pstBasic->bChannelOpen != 0) {
    PC_LOG_DEBUG("vel enc had opened");
    return PROJECTION_E_OK;
  }
  tagMEDIA_CHAN_PARAMS &p = pstBasic->stChanParams;
  tagMEDIA_VIDEO_CHAN_PARAMS &v = p.stVideoParam;
  if (v.ucProfile == 100 && (v.enProtocolType == VIDEO_PROTOCOL_H264 ||
                             v.enProtocolType == VIDEO_PROTOCOL_H264_HW_CODEC)) {
    v.enPacketMode = 1;
  }
  PC_LOG_INFO("enPacketMode:%d uiBandwidth:%u", static_cast<int>(v.enPacketMode), p.uiBandwidth);
  ProjectionClientAdjOpenFrameRate(pstBasic, uiConfState);
  if (p.enMediaType == MEDIA_CHANNEL_SECOND_VIDEO) {
    // The channel gets 95 % of the receiver's rates once per capability hand-off; a re-open
    // after a failed start or a stop keeps the rates it already has.
    if (pstBasic->bRatesScaled == 0) {
      p.uiBandwidth = ProjectionClientScaleU32(p.uiBandwidth, kOpenBandwidthFactor);
      v.uiMaxDataRate = ProjectionClientScaleU32(v.uiMaxDataRate, kOpenBandwidthFactor);
      pstBasic->bRatesScaled = 1;
    }
    v.uiComplexityCtrl = 1;
  }
  PC_LOG_INFO("InSetInsertSkipFrame:%u", pstBasic->bInsertSkipFrame);
  SetSecondVideoFlag(MEDIA_VCFG_INSERT_SKIP_FRAME, pstBasic->bInsertSkipFrame,
                     ", when set insert skip frame");
  PC_LOG_INFO("InSetAuxEmptyFrame:%u", pstBasic->bEnableEmptyFrame);
  SetSecondVideoFlag(MEDIA_VCFG_AUX_EMPTY_FRAME, pstBasic->bEnableEmptyFrame,
                     ", when set empty frame");
  uint32_t uiRet = MEDIA_OpenChannel(uiSession, &p);
  if (uiRet != MEDIA_OK) {
    PC_LOG_ERR("MEDIA_OpenChannel failed[%u]!", uiRet);
    return PROJECTION_E_FAILED;
  }
  const auto enType = static_cast<_MEDIA_CHANNEL_TYPE_E>(p.enMediaType);
  const auto enDir = static_cast<_MEDIA_DIRECTION_E>(p.enMediaDir);
  uiRet = MEDIA_StartChannel(uiSession, enType, enDir);
  if (uiRet != MEDIA_OK) {
    (void)MEDIA_CloseChannel(uiSession, enType, enDir);
    PC_LOG_ERR("MEDIA_StartChannel failed[%u]!", uiRet);
    return PROJECTION_E_FAILED;
  }
  pstBasic->bChannelOpen.store(1);
  // A new channel starts at the default packet size: the MTU the receiver set on this connection
  // holds for it too.
  const uint32_t uiMtu = pstBasic->uiMtu.load();
  if (uiMtu != 0) {
    uiRet = MEDIA_SetVelAuxMTU(uiSession, uiMtu);
    if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_SetVelAuxMTU failed[%u], mtu %u!", uiRet, uiMtu);
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientCloseMediaChannel(void) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  const uint32_t uiSession = pstBasic->uiMediaSessionId;
  PC_LOG_INFO("MediaSsd: %u", uiSession);
  if (uiSession == 0) {
    PC_LOG_INFO("uiMediaSessionId is 0");
    return PROJECTION_E_OK;
  }
  PlaxScopedLock lock(&g_stChannelLock);
  if (pstBasic->bChannelOpen == 0) {
    PC_LOG_INFO("vel enc had closed");
    return PROJECTION_E_OK;
  }
  const auto enType = static_cast<_MEDIA_CHANNEL_TYPE_E>(pstBasic->stChanParams.enMediaType);
  const auto enDir = static_cast<_MEDIA_DIRECTION_E>(pstBasic->stChanParams.enMediaDir);
  uint32_t uiRet = MEDIA_StopChannel(uiSession, enType, enDir);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_StopChannel failed[%u]!", uiRet);
  uiRet = MEDIA_CloseChannel(uiSession, enType, enDir);
  if (uiRet != MEDIA_OK) {
    PC_LOG_ERR("MEDIA_CloseChannel failed[%u]!", uiRet);
  } else {
    pstBasic->bChannelOpen.store(0);
  }
  PC_LOG_INFO("close media channel success");
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientUpdateMediaChannel(uint32_t uiSession, uint32_t uiConfState) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr || uiSession == 0) return PROJECTION_E_FAILED;
  // No other update changes the record between the copy and the write-back below.
  PlaxScopedLock update(g_stUpdateLock.Get());
  tagMEDIA_CHAN_PARAMS stCopy{};
  ProjectionClientCommonCaps stCaps{};
  {
    PlaxScopedLock lock(&g_stChannelLock);
    stCopy = pstBasic->stChanParams;
    stCaps = pstBasic->stCommonCaps;
  }
  ProjectionClientAuxEncPolicyOut stData{};
  ProjectionClientCalculateFrameRate(&stCopy, &stData, &stCaps);
  {
    PlaxScopedLock lock(&g_stChannelLock);
    pstBasic->uiBaseFrameRate = stCopy.stVideoParam.uiFrameRate;
    ProjectionClientAdjUpdateFrameRate(&stCopy, uiConfState);
    stCopy.stVideoParam.uiComplexityCtrl = 1;
  }
  const uint32_t uiRet = MEDIA_UpdateChannel(uiSession, &stCopy);  // without the channel lock
  if (uiRet != MEDIA_OK) {
    PC_LOG_ERR("MEDIA_UpdateChannel failed! lRet:%u", uiRet);
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock lock(&g_stChannelLock);
  tagMEDIA_VIDEO_CHAN_PARAMS &v = pstBasic->stChanParams.stVideoParam;
  v.uiWidth = stCopy.stVideoParam.uiWidth;
  v.uiHeight = stCopy.stVideoParam.uiHeight;
  v.uiFrameRate = stCopy.stVideoParam.uiFrameRate;
  pstBasic->uiDataWidth = stData.uiDataWidth;
  pstBasic->uiDataHeight = stData.uiDataHeight;
  pstBasic->uiDataFrameRate = stData.uiDataFrameRate;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientDetectScreenChange(void) {
  const ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr || pstBasic->pScreenInfoFunc == nullptr) return 0;
  uint32_t auiInfo[3] = {0, 0, 0};
  pstBasic->pScreenInfoFunc(auiInfo);
  PlaxScopedLock lock(&g_stChannelLock);
  return auiInfo[0] != pstBasic->uiScreenWidth || auiInfo[1] != pstBasic->uiScreenHeight ||
                 auiInfo[2] != pstBasic->uiScreenFps
             ? 1u
             : 0u;
}

uint32_t ProjectionClientFlowControl(uint32_t uiSession, uint32_t uiKbps, uint32_t uiAdjust) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock update(g_stUpdateLock.Get());
  tagMEDIA_CHAN_PARAMS stCopy{};
  {
    PlaxScopedLock lock(&g_stChannelLock);
    tagMEDIA_CHAN_PARAMS &p = pstBasic->stChanParams;
    if (p.uiBandwidth == uiKbps) {
      PC_LOG_INFO("datarate no change %u %u", p.uiBandwidth, uiKbps);
      return PROJECTION_E_OK;
    }
    p.stVideoParam.uiMaxDataRate = ProjectionClientScaleU32(uiKbps, kMaxRateFactor);
    PC_LOG_INFO("uiMaxDataRate[%u]!", p.stVideoParam.uiMaxDataRate);
    p.uiBandwidth = uiKbps;
    p.stVideoParam.uiComplexityCtrl = 1;
    if (uiAdjust != 0) AdjustFrameRateByMacroBlockTable(&p);
    stCopy = p;
  }
  const uint32_t uiRet = MEDIA_UpdateChannel(uiSession, &stCopy);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_UpdateChannel failed[%u]!", uiRet);
  return uiRet;
}

uint32_t ProjectionClientFrameControl(uint32_t uiSession, uint32_t uiFps, uint32_t uiAdjust) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock update(g_stUpdateLock.Get());
  tagMEDIA_CHAN_PARAMS stCopy{};
  {
    PlaxScopedLock lock(&g_stChannelLock);
    tagMEDIA_CHAN_PARAMS &p = pstBasic->stChanParams;
    if (p.stVideoParam.uiFrameRate == uiFps) {
      PC_LOG_INFO("framerate no change %u %u", p.stVideoParam.uiFrameRate, uiFps);
      return PROJECTION_E_OK;
    }
    PC_LOG_INFO("change framerate from %u to %u", p.stVideoParam.uiFrameRate, uiFps);
    p.stVideoParam.uiFrameRate = uiFps;
    p.stVideoParam.uiComplexityCtrl = 1;
    if (uiAdjust != 0) AdjustFrameRateByMacroBlockTable(&p);
    stCopy = p;
  }
  const uint32_t uiRet = MEDIA_UpdateChannel(uiSession, &stCopy);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_UpdateChannel failed[%u]!", uiRet);
  return uiRet;
}

uint16_t ProjectionClientMtuControl(uint32_t uiMtu) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  PC_LOG_INFO("set mtu value:%u", uiMtu);
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  if (uiMtu > kMtuMax) {
    PC_LOG_ERR("param invalid!");
    return PROJECTION_E_FAILED;
  }
  // Under the channel lock, so that an open either applies what is kept here or sees the
  // channel open and leaves the MTU to this call.
  PlaxScopedLock lock(&g_stChannelLock);
  const uint32_t uiSession = pstBasic->uiMediaSessionId.load();
  const uint32_t uiRet = MEDIA_SetVelAuxMTU(uiSession, uiMtu);
  const bool bOpen = pstBasic->bChannelOpen.load() != 0;
  if (bOpen) {
    const uint32_t uiAgain = MEDIA_SetVelAuxMTU(uiSession, uiMtu);
    if (uiAgain != MEDIA_OK) PC_LOG_ERR("MEDIA_UpdateChannel failed[%u]!", uiAgain);
  }
  // Only an MTU the channel took is kept for the next open: an open channel answers for itself,
  // and without one the media service says whether the channel would take it. A refused one
  // leaves the channel, and every later open, at the MTU it had.
  const bool bTaken = bOpen ? uiRet == MEDIA_OK : MEDIA_CheckVelAuxMTU(uiMtu) == MEDIA_OK;
  if (bTaken) {
    pstBasic->uiMtu.store(uiMtu);
  } else {
    PC_LOG_ERR("mtu %u refused, kept %u", uiMtu, pstBasic->uiMtu.load());
  }
  return static_cast<uint16_t>(uiRet);
}

void ProjectionClientForgetMtu(void) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic != nullptr) pstBasic->uiMtu.store(0);
}

uint32_t ProjectionClientForceSendIFrame(uint32_t uiSession) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  const time_t now = time(nullptr);
  struct tm stTm {};
  (void)gmtime_r(&now, &stTm);
  const auto uiMinute = static_cast<uint32_t>(stTm.tm_min);
  const auto uiSecond = static_cast<uint32_t>(stTm.tm_sec);
  if (uiMinute == pstBasic->uiLastIdrMinute && uiSecond == pstBasic->uiLastIdrSecond + 1) {
    PC_LOG_INFO("skip i frame request in one sec");
    return PROJECTION_E_OK;
  }
  pstBasic->uiLastIdrMinute = uiMinute;
  pstBasic->uiLastIdrSecond = uiSecond;
  const uint32_t uiRet = MEDIA_SendIdr(uiSession, 2);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_SendIdr failed[%u]!", uiRet);
  return uiRet;
}

uint32_t ProjectionSetMouseHiddenState(uint32_t uiState) {
  const ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  return MEDIA_SendMouseHiddenState(pstBasic->uiMediaSessionId, static_cast<int32_t>(uiState));
}

uint32_t ProjectionClientSetMouseShape(uint32_t uiShape) {
  PC_LOG_INFO("ProjectionClientSetDesktopCaptureMouseShape is %u", uiShape);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientDeleteSession(uint32_t uiSession) {
  ProjectionClientVelBasic *pstBasic = g_pstVelBasic.load();
  if (pstBasic == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  if (pstBasic->uiMediaSessionId == 0 || pstBasic->uiMediaSessionId != uiSession) {
    PC_LOG_INFO("MediaSess had been deleted![%u][%u]", pstBasic->uiMediaSessionId.load(),
                uiSession);
    return PROJECTION_E_OK;
  }
  PC_LOG_INFO("MEDIA_DeleteSession:%u", uiSession);
  const uint32_t uiRet = MEDIA_DeleteSession(uiSession);
  if (uiRet != MEDIA_OK) {
    PC_LOG_ERR("MEDIA_DeleteSession failed[%u]!", uiRet);
    return PROJECTION_E_FAILED;
  }
  pstBasic->uiMediaSessionId.store(0);
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp != nullptr) pstTcp->udwMediaSessionId.store(0);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetHdAccelerate(uint32_t uiOn) {
  _MediaConfig stConfig{};
  stConfig.uiMask = MEDIA_CFG_SECOND_VIDEO;
  stConfig.stSecondVideoConfig.uiFlags = MEDIA_VCFG_HD_ENCODER | MEDIA_VCFG_HD_DECODER;
  stConfig.stSecondVideoConfig.bHDEncoder = uiOn;
  stConfig.stSecondVideoConfig.bHDDecoder = uiOn;
  const uint32_t uiRet = MEDIA_Config(&stConfig);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("set hd accelerate error");
  return uiRet;
}

uint32_t ProjectionClientSupportHwH264(int32_t *piOut) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) {
    PC_LOG_ERR("get tcp param fail");
    return PROJECTION_E_FAILED;
  }
  if (piOut == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  int32_t iSupport = 0;
  const uint32_t uiRet = MEDIA_GetIsSupportH264HW(&iSupport);
  if (uiRet != MEDIA_OK) {
    // An answer the service could not give is not reported as "no hardware encoder".
    PC_LOG_ERR("MEDIA_GetIsSupportH264HW failed[%u]", uiRet);
    return PROJECTION_E_FAILED;
  }
  pstTcp->udwHwH264Support.store(static_cast<uint32_t>(iSupport));
  (void)ProjectionClientSetHdAccelerate(iSupport != 0 && pstTcp->udwConfState.load() == 0 ? 1 : 0);
  PC_LOG_INFO("MEDIA_GetIsSupportH264HW:%d", iSupport);
  *piOut = iSupport;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetEncyptCompatibility(uint32_t uiFlag) {
  // Without a connection's adapter there is nothing to re-apply: the connect applies the flag.
  if (ProjectionClientRtpSetEncyptMode(ProjectionClientRtpGetOrgEncyptMode(), uiFlag) != 0) {
    PC_LOG_DEBUG("encrypt compatibility %u kept for the next connection", uiFlag);
  }
  return PROJECTION_E_OK;
}
