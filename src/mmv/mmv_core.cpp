// Module core: start and stop together with the engine, the engine's log settings, the codec table
// found at start, the channel instances behind the handles, callback registration and the entries
// that do nothing in this system.
#include <new>

#include "mmv/mmv_internal.h"
#include "platform/plax_scoped_lock.h"
#include "platform/plax_securec.h"

namespace {

// The instance list: a head node whose only used field is the first-node pointer.
PLAX_MUTEX_S g_stListLock = PLAX_MUTEX_INITIALIZER;
MmvListNode g_stListHead = {nullptr, nullptr};

constexpr uint32_t kCpuLoadThreshold = 95;
constexpr uint32_t kVersionBufLen = 101;
constexpr uint32_t kCodecPayloadH264 = 106;
constexpr uint32_t kCodecPayloadH264Hw = 108;
constexpr uint32_t kCodecCount = 2;
constexpr uint32_t kCabacNotSet = 255;
constexpr uint32_t kDefaultMtu = 1500;

// Creates one module lock unless it exists; false when it cannot be allocated or initialised.
bool CreateModuleLock(PLAX_MUTEX_S **ppstLock, const char *pcName) {
  if (*ppstLock != nullptr) return true;
  auto *pstLock = static_cast<PLAX_MUTEX_S *>(
      PLAX_MemTypeMallocS(sizeof(PLAX_MUTEX_S), 0, 0, __LINE__, __FILE__));
  if (pstLock == nullptr) {
    MMV_LOGE("%s is null!", pcName);
    return false;
  }
  if (PLAX_MutexInitRecursive(pstLock, 0) != 0) {
    (void)PLAX_MemTypeFreeD(pstLock, 0, __LINE__, __FILE__);
    MMV_LOGE("%s is null!", pcName);
    return false;
  }
  *ppstLock = pstLock;
  return true;
}

void DestroyModuleLock(PLAX_MUTEX_S **ppstLock) {
  if (*ppstLock == nullptr) return;
  (void)PLAX_MutexDestroy(*ppstLock);
  (void)PLAX_MemTypeFreeD(*ppstLock, 0, __LINE__, __FILE__);
  *ppstLock = nullptr;
}

// Fills the engine's start record: mapped level, size in MB as bytes plus one, the directory.
void FillEngineLogParams(uint32_t uiLevel, uint32_t uiSizeMB, const char *pcDir,
                         _VXE_V_INIT_PARAMS *pstVxeParams) {
  (void)memset_s(pstVxeParams, sizeof(*pstVxeParams), 0, sizeof(*pstVxeParams));
  pstVxeParams->eLogLevel = VideoLogLevelToEngine(uiLevel);
  pstVxeParams->uiLogSize = (uiSizeMB << 20) + 1;
  if (strcpy_s(pstVxeParams->acLogDir, sizeof(pstVxeParams->acLogDir), pcDir) != 0) {
    pstVxeParams->acLogDir[0] = '\0';
  }
  pstVxeParams->uiCpuLoadThreshold = kCpuLoadThreshold;
}

// Re-applies the engine's log settings with the stored directory.
void VideoEngineUpdateLog(uint32_t uiLevel, uint32_t uiSizeMB) {
  char acDir[VXE_V_LOG_DIR_LEN];
  if (strcpy_s(acDir, sizeof(acDir), Mmv().szVxeLogPath) != 0) acDir[0] = '\0';
  _VXE_V_INIT_PARAMS stVxeParams;
  FillEngineLogParams(uiLevel, uiSizeMB, acDir, &stVxeParams);
  const uint32_t uiRet = VXE_V_Engine_SetParams(&stVxeParams);
  if (uiRet != 0) MMV_LOGE("err>VXE_V_Engine_SetParams:%d", static_cast<int>(uiRet));
}

uint32_t VideoEngineInit(const tagMMVINITPARAMS *pstInitParams) {
  _VXE_V_INIT_PARAMS stVxeParams;
  (void)memset_s(&stVxeParams, sizeof(stVxeParams), 0, sizeof(stVxeParams));
  SetLogInitParams(pstInitParams, &stVxeParams);
  stVxeParams.bEnableOnlineDebug = 0;
  stVxeParams.uiCpuLoadOptimization = 0;
  stVxeParams.uiCpuLoadThreshold = kCpuLoadThreshold;
  MMV_LOGI("VXE log level:%d,size:%d", static_cast<int>(stVxeParams.eLogLevel),
           static_cast<int>(stVxeParams.uiLogSize));
  const uint32_t uiRet = VXE_V_Engine_Init(&stVxeParams);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Engine_Init:%d", static_cast<int>(uiRet));
    return uiRet;
  }
  MMV_LOGI("VXE_V_Engine_Init ok");
  return 0;
}

void GetCodecCount() {
  uint32_t uiNum = 0;
  const uint32_t uiRet = VXE_V_Engine_GetCodecCount(&uiNum);
  if (uiRet != 0 || uiNum == 0) {
    MMV_LOGE("err>VXE_V_Engine_GetCodecCount ret:%d, num:%u", static_cast<int>(uiRet), uiNum);
    return;
  }
  MMV_LOGI("VXE_V_Engine_GetCodecCount:%d", static_cast<int>(uiNum));
  _VXE_V_CODEC_CAPABILITY stCap;
  (void)memset_s(&stCap, sizeof(stCap), 0, sizeof(stCap));
  for (uint32_t uiIndex = 0; uiIndex < uiNum; ++uiIndex) {
    const uint32_t uiEnum = VXE_V_Engine_EnumCodec(uiIndex, &stCap);
    if (uiEnum != 0) {
      MMV_LOGE("err>VXE_V_Engine_EnumCodec uiIndex(%u) ret(%d)", uiIndex, static_cast<int>(uiEnum));
      continue;
    }
    MMV_TRACEI(
        "VXE_V_Engine_EnumCodec(%u) ok, type:%d, max:%u x %u @ %u fps HdEncoder(%d) "
        "HierarchicalLayer(%d)",
        uiIndex, static_cast<int>(stCap.eCodecType), stCap.uiMaxWidth, stCap.uiMaxHeight,
        stCap.uiMaxFps, static_cast<int>(stCap.uiHdEncoder),
        static_cast<int>(stCap.uiHierarchicalLayer));
    if (stCap.eCodecType == VXE_V_ENCODER_H264_HW) {
      MMV_LOGI("This is H264 Hard-Encoder");
      Mmv().bIsSupportH264HW = 1;
    } else if (stCap.eCodecType == VXE_V_DECODER_H264_HW ||
               stCap.eCodecType == VXE_V_DECODER_H264_HW2) {
      MMV_LOGI("This is H264 Hard-Decoder");
    }
  }
}

MMVChannelInstance *NewInstance() {
  void *pvMem = PLAX_MemTypeMallocS(sizeof(MMVChannelInstance), 0, 0, __LINE__, __FILE__);
  if (pvMem == nullptr) return nullptr;
  auto *pstMmv = new (pvMem) MMVChannelInstance();  // value-initialised: every field 0
  pstMmv->enCaptureType = MMV_CAPTURE_NONE;
  pstMmv->uiMtu = kDefaultMtu;
  pstMmv->hDecChannel = nullptr;
  pstMmv->hEncChannel = nullptr;
  pstMmv->uiCabacSetting = kCabacNotSet;
  return pstMmv;
}

void FreeInstance(MMVChannelInstance *pstMmv) {
  pstMmv->~MMVChannelInstance();
  (void)PLAX_MemTypeFreeD(pstMmv, 0, __LINE__, __FILE__);
}

// Lets a channel whose parts are all closed give back engine objects it still holds (a release
// the engine refused earlier); false when one is still held.
bool ReleaseEngineObjects(MMVChannelInstance *pstMmv) {
  if (pstMmv->hEncChannel == nullptr && pstMmv->hCapture == nullptr) return true;
  pstMmv->ulOpenSwitch &= ~(MMV_PART_CAPTURE | MMV_PART_LOCAL_VIDEO);
  pstMmv->ulOpenStatus |= (pstMmv->hEncChannel != nullptr ? MMV_PART_LOCAL_VIDEO : 0) |
                          (pstMmv->hCapture != nullptr ? MMV_PART_CAPTURE : 0);
  (void)CloseEncoder(pstMmv);
  (void)CloseCapture(pstMmv);
  return pstMmv->hEncChannel == nullptr && pstMmv->hCapture == nullptr;
}

}  // namespace

MmvModule &Mmv() {
  static MmvModule s_module;
  return s_module;
}

PLAX_MUTEX_S *MmvListLock() {
  return &g_stListLock;
}
MmvListNode *MmvListHead() {
  return &g_stListHead;
}

int CheckInstance(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return 0;
  }
  PlaxScopedLock lock(&g_stListLock);
  for (MmvListNode *pNode = g_stListHead.pNext; pNode != nullptr; pNode = pNode->pNext) {
    if (pNode->pstMmv == pstMmv) return 1;
  }
  return 0;
}

void MmvRaiseEvent(MMVChannelInstance *pstMmv, uint32_t uiEventId, void *pvData,
                   uint32_t uiDataLen) {
  if (pstMmv == nullptr) return;
  const MMVEventCallback pfnCallback = pstMmv->pfnCallback.load();
  if (pfnCallback != nullptr)
    (void)pfnCallback(pstMmv, uiEventId, pstMmv->pvUserData, pvData, uiDataLen);
}

const char *MmvCaptureTypeText(uint32_t enCaptureType) {
  switch (enCaptureType) {
    case MMV_CAPTURE_DEFAULT:
      return "capture type:default";
    case MMV_CAPTURE_EMPTY:
      return "capture type:empty";
    case MMV_CAPTURE_CAMERA:
      return "capture type:camera";
    case MMV_CAPTURE_PICTURE:
      return "capture type:picture";
    case MMV_CAPTURE_DATA:
      return "capture type:data";
    case MMV_CAPTURE_VELAUX:
      return "capture type:velaux";
    default:
      return "capture type:unknown";
  }
}

MmvCase MmvLogCase(const MMVChannelInstance *pstMmv, MmvStep eStep, uint64_t ulPart) {
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  const bool bOpenWords = eStep == MmvStep::kOpen || eStep == MmvStep::kClose;
  const MmvCase stCase = {
      ((bOpenWords ? pstMmv->ulOpenStatus : pstMmv->ulStartStatus.load()) & ulPart) != 0,
      ((bOpenWords ? pstMmv->ulOpenSwitch : pstMmv->ulStartSwitch) & ulPart) != 0};
  // Close and stop speak of the opposite sense: "Closed" is a clear status bit, "Closing" a clear
  // switch bit.
  static const char *const s_apcWords[][2] = {
      {"Opened", "Opening"}, {"Closed", "Closing"}, {"Started", "Starting"}, {"Stoped", "Stoping"}};
  const int iStep = static_cast<int>(eStep);
  const bool bInvert = eStep == MmvStep::kClose || eStep == MmvStep::kStop;
  const bool bFirst = stCase.bStatus != bInvert;
  const bool bSecond = stCase.bSwitch != bInvert;
  MMV_LOGI("%s%s, %s%s", bFirst ? "" : "not ", s_apcWords[iStep][0], bSecond ? "" : "not ",
           s_apcWords[iStep][1]);
  return stCase;
}

uint32_t MmvCheckEntry(const void *hMmv) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr) {
    MMV_LOGE("hMmv is null!");
    return MMV_ERR_NULL_HANDLE;
  }
  return MMV_OK;
}

uint32_t MmvCheckListed(MMVChannelInstance *pstMmv) {
  if (CheckInstance(pstMmv) == 0) {
    MMV_LOGE("can not find the instance!");
    return MMV_ERR_FAILED;
  }
  return MMV_OK;
}

uint32_t VideoIsHdEncoder(uint32_t uiCodecID, uint32_t /*uiIgnored*/) {
  if (uiCodecID == 0 || uiCodecID == 1) return Mmv().bIsSupportH264HW.load();
  MMV_LOGE("uiCodecID is invalid!");
  return 0;
}

uint32_t VideoLogLevelToEngine(uint32_t uiLevel) {
  switch (uiLevel) {
    case 0:
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
    default:
      return 1;
  }
}

extern "C" {

uint32_t MMVInit(tagMMVINITPARAMS *pstInitParams) {
  MmvModule &mod = Mmv();
  if (!CreateModuleLock(&mod.pstHanderLock, "g_hSvcHanderLock") ||
      !CreateModuleLock(&mod.pstSendLock, "g_hSvcSendLock") ||
      !CreateModuleLock(&mod.pstModifyLock, "g_hSvcModifyMmv")) {
    return MMV_ERR_FAILED;
  }
  if (mod.bInited.load() != 0) return MMV_OK;
  if (pstInitParams == nullptr) {
    MMV_LOGE("pstInitParams is null!");
    return MMV_ERR_PARAM;
  }
  if (MediaIsInited(kMediaIndexVideo) == 0 &&
      MediaSockInit(kMediaIndexVideo, kMediaSockNormal, "MMVInit") != 0) {
    MMV_LOGE("MediaSock Init fail!");
    return MMV_ERR_FAILED;
  }
  char acVersion[kVersionBufLen] = {};
  const uint32_t uiVer = VXE_V_Engine_GetVersion(acVersion, kVersionBufLen - 1);
  if (uiVer != 0) {
    MMV_LOGE("err>VXE_V_Engine_GetVersion err! ret(%d)", static_cast<int>(uiVer));
  } else {
    acVersion[kVersionBufLen - 1] = '\0';
    MMV_LOGI("VXE_V_Engine_GetVersion:%s", acVersion);
  }
  const uint32_t uiRet = VideoEngineInit(pstInitParams);
  if (uiRet != 0) {
    MMV_LOGE("err>VideoEngineInit:ret(%d)", static_cast<int>(uiRet));
    return MMV_ERR_FAILED;
  }
  GetCodecCount();
  mod.bInited = 1;
  MMV_LOGD("RETURN");
  return MMV_OK;
}

uint32_t MMVExit(void) {
  MmvModule &mod = Mmv();
  MMV_LOGI("MMVExit()");
  if (mod.bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_OK;
  }
  const uint32_t uiRet = VXE_V_Engine_Exit();
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Engine_Exit:ret(%d)", static_cast<int>(uiRet));
    return MMV_ERR_FAILED;
  }
  VideoClearQos();
  (void)MediaSockUninit(kMediaIndexVideo);
  mod.bInited = 0;
  MMV_LOGI("MMVExit() exit");
  DestroyModuleLock(&mod.pstHanderLock);
  DestroyModuleLock(&mod.pstSendLock);
  DestroyModuleLock(&mod.pstModifyLock);
  return MMV_OK;
}

void MMVEnableZudOru(uint32_t uiMode) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return;
  }
  const uint32_t uiRet = VXE_V_Engine_SetZudORUMode(uiMode);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Engine_SetZudORUMode:%d", static_cast<int>(uiRet));
    return;
  }
  MMV_LOGI("VXE_V_Engine_SetZudORUMode(zudORU:%d) ok", static_cast<int>(uiMode));
}

uint32_t MMVSetLog(uint32_t uiLevel, uint32_t uiSize) {
  Mmv().uiVxeLogLevel = uiLevel;
  Mmv().uiVxeLogSize = uiSize;
  return MMV_OK;
}

void MMVUpdateLogParams(uint32_t uiLevel, uint32_t uiSize) {
  if (MmvLogGetMode(MMV_LOG_VIDEO) == 1) {
    MMV_LOGI("video log mode is callback, so return!");
    return;
  }
  if (MmvLogUpdateParams(MMV_LOG_VIDEO, uiLevel, uiSize) != 0) {
    MMV_LOGW("update video log level fail");
  }
  if (MmvLogUpdateParams(MMV_LOG_VIDEOTRACE, uiLevel, uiSize) != 0) {
    MMV_LOGW("update video trace log level fail");
  }
  if (MmvLogGetMode(MMV_LOG_VIDEO) == 0) VideoEngineUpdateLog(uiLevel, Mmv().uiVxeLogSize);
}

void MMVUpdateVxeLogParams(uint32_t uiLevel, uint32_t uiSize) {
  if (MmvLogGetMode(MMV_LOG_VIDEO) == 1) {
    MMV_LOGI("video log mode is callback, so return!");
    return;
  }
  VideoEngineUpdateLog(uiLevel, uiSize);
}

void MMVFlushLog(void) {
  MmvLogFlush(MMV_LOG_VIDEO);
  MmvLogFlush(MMV_LOG_VIDEOTRACE);
}

uint32_t MMVTraceSample(uint32_t, uint32_t) {
  return MMV_OK;
}

uint32_t MMVOpenChannel(void **phMmv) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (phMmv == nullptr) {
    MMV_LOGE("phMmv is null!");
    return MMV_ERR_PARAM;
  }
  auto *pstOld = static_cast<MMVChannelInstance *>(*phMmv);
  if (pstOld != nullptr && CheckInstance(pstOld) == 1) {
    MMV_LOGI("reopening!!!!!!");
    MMV_LOGD("RETURN");
    return MMV_OK;
  }
  MMV_LOGI("first opening!!!!!!");
  MMVChannelInstance *pstMmv = NewInstance();
  if (pstMmv == nullptr) {
    MMV_LOGE("err>malloc(MMV)");
    return MMV_ERR_NO_MEMORY;
  }
  auto *pNode = static_cast<MmvListNode *>(
      PLAX_MemTypeMallocS(sizeof(MmvListNode), 0, 0, __LINE__, __FILE__));
  if (pNode == nullptr) {
    MMV_LOGE("err>malloc error");
    FreeInstance(pstMmv);
    return MMV_ERR_FAILED;
  }
  pNode->pstMmv = pstMmv;
  pNode->pNext = nullptr;
  {
    PlaxScopedLock lock(&g_stListLock);
    MmvListNode *pTail = &g_stListHead;
    while (pTail->pNext != nullptr)
      pTail = pTail->pNext;
    pTail->pNext = pNode;
  }
  *phMmv = pstMmv;
  MMV_LOGD("RETURN");
  return MMV_OK;
}

uint32_t MMVCloseChannel(void *hMmv) {
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_NULL_HANDLE;
  }
  if (CheckInstance(pstMmv) == 0) {
    MMV_LOGE("can not find the instance!");
    MMV_LOGD("RETURN");
    return MMV_OK;
  }
  if ((pstMmv->ulOpenSwitch & MMV_PART_ALL) != 0) {
    MMV_LOGD("RETURN");
    return MMV_OK;
  }
  MMV_LOGI("completely closing");
  // A channel whose parts a video control closed still has its worker threads and sockets: they
  // end before the record goes.
  DeleteThread(pstMmv);
  mmvStopRTPKeepAliveThread(pstMmv);
  // The engine calls back with the instance as its user id: the record may only go once the
  // engine holds no object of it.
  if (!ReleaseEngineObjects(pstMmv)) {
    MMV_LOGE("err>engine objects still open (capture %p, encoder %p), channel kept",
             pstMmv->hCapture, pstMmv->hEncChannel);
    return MMV_ERR_FAILED;
  }
  if (pstMmv->bExtSocket != 0)
    VideoReleaseAdoptedSocket(pstMmv);
  else if (pstMmv->pstMediaSocket != nullptr)
    (void)VideoCloseMediaSocket(pstMmv);
  pstMmv->pfnCallback = nullptr;
  MmvListNode *pFound = nullptr;
  {
    PlaxScopedLock lock(&g_stListLock);
    for (MmvListNode *pPrev = &g_stListHead; pPrev->pNext != nullptr; pPrev = pPrev->pNext) {
      if (pPrev->pNext->pstMmv == pstMmv) {
        pFound = pPrev->pNext;
        pPrev->pNext = pFound->pNext;
        break;
      }
    }
  }
  if (pFound != nullptr) {
    (void)PLAX_MemTypeFreeD(pFound, 0, __LINE__, __FILE__);
    FreeInstance(pstMmv);
  }
  MMV_LOGD("RETURN");
  return MMV_OK;
}

uint32_t MMVGetCodecsCount(uint32_t *puiCodecsCount) {
  if (puiCodecsCount == nullptr) {
    MMV_LOGE("puiCodecsCount is null!");
    return MMV_ERR_PARAM;
  }
  *puiCodecsCount = kCodecCount;
  return MMV_OK;
}

uint32_t MMVGetCodecCaps(uint32_t uiCodecID, tagMMVCODECCAPS *pstCodecCaps) {
  if (uiCodecID >= kCodecCount) {
    MMV_LOGE("uiCodecID is invalid!");
    return MMV_ERR_PARAM;
  }
  if (pstCodecCaps == nullptr) {
    MMV_LOGE("pstCodecCaps is null!");
    return MMV_ERR_PARAM;
  }
  // Entry 0 is the software codec, entry 1 the hardware codec (codec number 4 of the module).
  const char *pcName = uiCodecID == 0 ? "H264" : "H264_HW";
  if (strcpy_s(pstCodecCaps->acName, sizeof(pstCodecCaps->acName), pcName) != 0) {
    MMV_LOGE("strcpy_s fail!");
  }
  pstCodecCaps->uiPayloadType = uiCodecID == 0 ? kCodecPayloadH264 : kCodecPayloadH264Hw;
  pstCodecCaps->usHDEncoder = VideoIsHdEncoder(uiCodecID, 1) != 0 ? 1 : 0;
  MMV_LOGI("pt:%d, name:%s, hd-encoder:%u, hd-decoder:%u",
           static_cast<int>(pstCodecCaps->uiPayloadType), pstCodecCaps->acName,
           pstCodecCaps->usHDEncoder, pstCodecCaps->usHDDecoder);
  return MMV_OK;
}

uint32_t MMVSetCallback(void *pfnCallback, void *pvUserData) {
  MMV_LOGI("MMVSetCallback(%p,%p)", pfnCallback, pvUserData);
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  Mmv().pfnModuleCallback = pfnCallback;
  Mmv().pvModuleUserData = pvUserData;
  return MMV_OK;
}

void MMVSetExRenderCallBack(MMVFrameCallback pfnLocal, MMVFrameCallback pfnRemote,
                            MMVFrameCallback pfnData) {
  Mmv().pfnLocalFrame = pfnLocal;
  Mmv().pfnRemoteFrame = pfnRemote;
  Mmv().pfnDataFrame = pfnData;
}

void MMVSetTakePictureCallBack(MMVTakePictureCallback pfnCallback) {
  Mmv().pfnTakePicture = pfnCallback;
}

}  // extern "C"

namespace {

uint32_t LogRegistration(const char *pcName, const void *pvCallback) {
  MMV_LOGI("%s(%p)", pcName, pvCallback);
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  return MMV_OK;
}

// The flow-control entries' checks: 0 when the module runs and the handle is listed.
uint32_t CheckFlowCtrlHandle(void *hMmv) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("err>MMV not inited");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr) {
    MMV_LOGE("err>NULL == hMmv");
    return MMV_ERR_NULL_HANDLE;
  }
  if (CheckInstance(static_cast<MMVChannelInstance *>(hMmv)) == 0) {
    MMV_LOGE("err>FALSE == CheckInstance(pstMmv)");
    return MMV_ERR_FAILED;
  }
  return MMV_OK;
}

}  // namespace

extern "C" {

uint32_t MMVSetCodecActionResCallback(MMVCodecActionResCallback pfnCallback) {
  return LogRegistration("MMVSetCodecActionResCallback", reinterpret_cast<void *>(pfnCallback));
}
uint32_t MMVSetDecDuccCallback(MMVGenericCallback pfnCallback) {
  return LogRegistration("MMVSetDecDuccCallback", reinterpret_cast<void *>(pfnCallback));
}
uint32_t MMVSetVelIFrameCallBack(MMVGenericCallback pfnCallback) {
  return LogRegistration("MMVSetVelIFrameCallBack", reinterpret_cast<void *>(pfnCallback));
}
uint32_t MMVSetVelSecCapsCallBack(MMVGenericCallback pfnCallback) {
  return LogRegistration("MMVSetVelSecCapsCallBack", reinterpret_cast<void *>(pfnCallback));
}
uint32_t MMVSetMTUCallBack(MMVGenericCallback pfnCallback) {
  return LogRegistration("MMVSetMTUCallBack", reinterpret_cast<void *>(pfnCallback));
}
uint32_t MMVSetDataAuxEncCodecCallBack(MMVDataAuxEncCodecCallback) {
  return MMV_OK;
}

uint32_t MMVStartKDConf(uint32_t) {
  return MMV_OK;
}
uint32_t MMVEndKDConf(void) {
  return MMV_OK;
}
uint32_t MMVSetLocalLoopInConf(void *, uint32_t) {
  return MMV_OK;
}
uint32_t MMVSetRemoteLoop(void *, uint32_t) {
  return MMV_OK;
}

uint32_t MMVEncoderSendFlowCtrlInd(void *hMmv, uint32_t) {
  return CheckFlowCtrlHandle(hMmv);
}
uint32_t MMVEncoderSendFlowCtrlReq(void *hMmv, uint32_t) {
  return CheckFlowCtrlHandle(hMmv);
}

uint32_t MMVSetMouseHiddenState(void *hMmv, uint32_t) {
  if (hMmv == nullptr) {
    MMV_LOGE("hMmv is null!");
    return MMV_ERR_NULL_HANDLE;
  }
  if (CheckInstance(static_cast<MMVChannelInstance *>(hMmv)) == 0) {
    MMV_LOGE("can not find the instance!");
    return MMV_ERR_FAILED;
  }
  return MMV_OK;
}

}  // extern "C"
