// Run-time protection and rate settings of an open channel: send-side FEC, retransmission and the
// reduction of the send bit-rate range, plus the entries accepted without effect and the profile
// names. Media task thread only.
#include <cstring>

#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kSendRangeMin = 32;     // kbit/s; the engine's lowest send rate
constexpr uint32_t kSendRangeMax = 10000;  // kbit/s; the engine's highest send rate

// The checks these setters share: 2 not initialised, 1 null handle or not listed.
uint32_t CheckSetter(void *hMmv) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null ");
    return MMV_ERR_FAILED;
  }
  return MmvCheckListed(static_cast<MMVChannelInstance *>(hMmv));
}

}  // namespace

uint32_t EncoderSetArsBitrate(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  uint32_t uiMax = 0;
  uint32_t uiMin = 0;
  GetBitrateScope(&uiMax, &uiMin, pstMmv, 1);
  uiMax = uiMax > pstMmv->uiArsMaxReduce ? uiMax - pstMmv->uiArsMaxReduce : kSendRangeMin;
  if (uiMax < kSendRangeMin) uiMax = kSendRangeMin;
  if (uiMax > kSendRangeMax) uiMax = kSendRangeMax;
  if (uiMin < kSendRangeMin) uiMin = kSendRangeMin;
  if (uiMin > uiMax) uiMin = uiMax;
  const uint32_t uiRet = VXE_V_Encoder_SetSendBitrateRange(pstMmv->hEncChannel, uiMax, uiMin);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetSendBitrateRange:ret(%d)", static_cast<int>(uiRet));
    return 1;
  }
  return 0;
}

extern "C" {

uint32_t MMVSetFecSend(void *hMmv, tagMMVFECPARAMS *pstFecParams) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (pstFecParams == nullptr) {
    MMV_LOGE("err>pstFecParams is null ");
    return MMV_ERR_FAILED;
  }
  const uint32_t uiCheck = CheckSetter(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  MMV_LOGI("Enter mediatype:%d fecparams(%08x)", static_cast<int>(pstMmv->enMediaType),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstFecParams)));
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  if (pstMmv->hEncChannel != nullptr && pstFecParams->uiFecType != pstMmv->uiSendFecType) {
    pstMmv->uiSendFecType = pstFecParams->uiFecType;
    pstMmv->uiFecPayloadType1 = pstFecParams->uiFecValue1;
    pstMmv->uiFecPayloadType2 = pstFecParams->uiFecValue2;
    uint32_t uiRet = EncoderSetParams(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetParams:ret(%d)", static_cast<int>(uiRet));
    uiRet = EncoderSetArsParams(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetArsParams fec:ret(%d)", static_cast<int>(uiRet));
  }
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVSetFecRecv(void *hMmv, tagMMVFECPARAMS *pstFecParams) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (pstFecParams == nullptr) {
    MMV_LOGE("pstFecParams is null!");
    return MMV_ERR_NULL_HANDLE;
  }
  MMV_LOGI("Enter(%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)));
  const uint32_t uiCheck = CheckSetter(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  MMV_LOGI("%s", MmvCaptureTypeText(static_cast<MMVChannelInstance *>(hMmv)->enCaptureType));
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVSetModifyARSMaxBR(void *hMmv, uint32_t uiReduce) {
  const uint32_t uiCheck = CheckSetter(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  if (pstMmv->hEncChannel == nullptr || pstMmv->uiArsMaxReduce == uiReduce) return MMV_OK;
  pstMmv->uiArsMaxReduce = uiReduce;
  return EncoderSetArsBitrate(pstMmv) != 0 ? MMV_ERR_FAILED : MMV_OK;
}

uint32_t MMVSetARQCaps(void *hMmv, uint32_t bEnable) {
  MMV_LOGI("Enter() bIsEnableARQ: %d", static_cast<int>(bEnable));
  const uint32_t uiCheck = CheckSetter(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  if (pstMmv->hEncChannel != nullptr && pstMmv->bIsEnableARQ != bEnable) {
    pstMmv->bIsEnableARQ = bEnable;
    uint32_t uiRet = EncoderSetParams(pstMmv);
    if (uiRet != 0) {
      MMV_LOGI("RETURN");
      return uiRet;
    }
    uiRet = EncoderSetArsParams(pstMmv);
    if (uiRet != 0) {
      MMV_LOGI("RETURN");
      return uiRet;
    }
  }
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVSetHarqCap(void *, uint32_t) {
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVSetExtendRtpHeadId(void *, uint32_t, uint32_t) {
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVSetBT2020(void *, uint32_t, uint32_t) {
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVGetProfileStr(uint32_t uiProfile, char *pcProfile) {
  constexpr size_t kProfileTextSize = 4;  // the callers' buffers hold "BP", "MP" or "HP"
  if (pcProfile == nullptr) {
    MMV_LOGE("err>input error!");
    return MMV_ERR_FAILED;
  }
  const char *pcText = nullptr;
  if (uiProfile == 66) pcText = "BP";
  if (uiProfile == 77) pcText = "MP";
  if (uiProfile == 100) pcText = "HP";
  if (pcText != nullptr && strcpy_s(pcProfile, kProfileTextSize, pcText) != 0)
    MMV_LOGE("strcpy_s fail!");
  return MMV_OK;
}

}  // extern "C"
