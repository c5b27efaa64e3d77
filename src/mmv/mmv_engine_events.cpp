// The engine's messages about an encoder channel (engine thread): key-frame requests become the
// pending request of the key-frame request thread, the other messages become channel events.
#include <cstring>

#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr _VXE_V_MSG_TYPE kMsgIdrRequest = 401;
constexpr _VXE_V_MSG_TYPE kMsgIgnored = 403;
constexpr _VXE_V_MSG_TYPE kMsgIdrReceive = 404;
constexpr _VXE_V_MSG_TYPE kMsgDealTmmbr = 408;
constexpr _VXE_V_MSG_TYPE kMsgRecordError1 = 600;
constexpr _VXE_V_MSG_TYPE kMsgRecordError2 = 609;
constexpr uint32_t kEventIdrReceived = 16;
constexpr uint32_t kEventFlowCtrlReq = 26;
constexpr uint32_t kEventDealTmmbr = 28;
constexpr uint32_t kEventLocalTmmbr = 32;
constexpr uint32_t kEventFirstFrame = 35;
constexpr uint64_t kIdrLogEvery = 100;

uint32_t ReadRate(const void *pvData) {
  uint32_t uiRate = 0;
  if (pvData != nullptr && memcpy_s(&uiRate, sizeof(uiRate), pvData, sizeof(uiRate)) != 0)
    uiRate = 0;
  return uiRate;
}

void RaiseWords(MMVChannelInstance *pstMmv, uint32_t uiEvent, uint32_t a, uint32_t b, uint32_t c) {
  uint32_t auiData[3] = {a, b, c};
  MmvRaiseEvent(pstMmv, uiEvent, auiData, sizeof(auiData));
}

void mmvProcessSendFlowCtrlReq(MMVChannelInstance *pstMmv, uint32_t uiRate) {
  MMV_LOGI("mmvProcessSendFlowCtrlReq, uiRate: %d enMediaType: %d", static_cast<int>(uiRate),
           static_cast<int>(pstMmv->enMediaType));
  MmvRaiseEvent(pstMmv, kEventFlowCtrlReq, &uiRate, sizeof(uiRate));
  MMV_LOGI("mmvProcessSendFlowCtrlReq leave");
}

}  // namespace

void NotifyFromVxe(uint64_t uiUserID, _VXE_V_MSG_TYPE eType, void *pvData) {
  auto *pstMmv = reinterpret_cast<MMVChannelInstance *>(static_cast<uintptr_t>(uiUserID));
  switch (eType) {
    case VXE_V_MSG_CAMERA_FIRSTFRAME:
      MMV_LOGI("VXE_V_MSG_CAMERA_FIRSTFRAME");
      if (pstMmv == nullptr) {
        MMV_LOGE("pstMmv NULL !");
        return;
      }
      pstMmv->bCapFirstFrame = 1;
      MMV_LOGI("bCapFirstFrame:%d", 1);
      MmvRaiseEvent(pstMmv, kEventFirstFrame, nullptr, 0);
      return;
    case kMsgIdrRequest: {
      if (pstMmv == nullptr) {
        MMV_LOGE("pstMmv NULL !");
        return;
      }
      const uint64_t ulCount = pstMmv->ulIdrRequestCount.fetch_add(1) + 1;
      if (ulCount % kIdrLogEvery == 0)
        MMV_LOGI("NotifyFromVxe VXE_V_MSG_IDR_REQUEST:%d", static_cast<int>(ulCount));
      pstMmv->bIdrRequest = 1;
      return;
    }
    case kMsgIgnored:
      return;
    case kMsgIdrReceive:
      MMV_LOGI("VXE_V_MSG_IDR_RECIEVE");
      if (pstMmv == nullptr) {
        MMV_LOGE("err>mmv is null");
        return;
      }
      if (pstMmv->uiForceIdrInfo == MMV_IDR_INFO_FORCE_OPEN) {
        MMV_LOGI(
            "do not send MMV_IDR_REQUEST_RECEIVED(MMV_IDR_INFO_FORCE_OPEN == "
            "pstMmv->uiForceIdrInfo)");
        return;
      }
      if (pstMmv->pfnCallback == nullptr) return;
      MmvRaiseEvent(pstMmv, kEventIdrReceived, nullptr, 0);
      pstMmv->bInfoIdrPermit = 0;  // requests arriving by signalling wait for the next open
      return;
    case kMsgDealTmmbr:
      if (pstMmv == nullptr) {
        MMV_LOGE("pstMmv is null!");
        return;
      }
      RaiseWords(pstMmv, kEventDealTmmbr, pstMmv->enCaptureType, pstMmv->uiCallId,
                 ReadRate(pvData));
      return;
    case VXE_V_MSG_SENDER_TMMBR: {
      if (pstMmv == nullptr) {
        MMV_LOGE("err>mmv is null");
        return;
      }
      const uint32_t uiRate = ReadRate(pvData);
      if ((pstMmv->bLocalStgMode == 1 || pstMmv->bRemoteStgMode == 1) &&
          uiRate != pstMmv->uiLastTmmbrRate.load()) {
        mmvProcessSendFlowCtrlReq(pstMmv, uiRate);
        pstMmv->uiLastTmmbrRate = uiRate;
      }
      return;
    }
    case kMsgRecordError1:
    case kMsgRecordError2:
      MMV_LOGI("Record error:%d", static_cast<int>(eType));
      return;
    case VXE_V_MSG_BITRATE_REPORT:
      if (pstMmv == nullptr) {
        MMV_LOGE("pstMmv is null!");
        return;
      }
      RaiseWords(pstMmv, kEventLocalTmmbr, 0, pstMmv->uiCallId, ReadRate(pvData));
      return;
    default:
      MMV_LOGI("unknown:%d", static_cast<int>(eType));
      return;
  }
}
