// The encoder-channel entries of the VXE_V_ interface: handle validation, creation, start, stop
// and deletion, the decoder-link and retransmission entries, and the RTCP, FEC and
// packet-callback parameters.
#include <cstring>

#include "engine/channel/api/vxe_v_callback_adapters.h"
#include "engine/channel/api/vxe_v_capture_internal.h"
#include "engine/channel/api/vxe_v_entry.h"
#include "engine/channel/core/vie_base.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_encryption.h"
#include "engine/channel/core/vie_network.h"
#include "engine/channel/core/vie_rtp_rtcp.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kPayloadTypeMax = 127;
constexpr const char *kDefaultCName = "VXE-video";
constexpr uint32_t kNackStoreTimeRtcp = 1000;  // the NACK store time the RTCP set-up switches on
// A stop or deletion waits this long at most for the channel's running callbacks (the
// application's own code, which may take a while), looking again with the lock held this often.
constexpr uint32_t kDrainMaxMs = 10000;
constexpr uint32_t kDrainSliceMs = 50;

void DeletePreRecords(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  const int iChannel = pstEnc->iVEngineChnId;
  if (pstEnc->pstEncInPreRecord != nullptr) {
    if (stEngine.pstViECodec != nullptr)
      (void)stEngine.pstViECodec->SetEncInPreRecord(iChannel, nullptr);
    delete pstEnc->pstEncInPreRecord;
    pstEnc->pstEncInPreRecord = nullptr;
  }
  if (pstEnc->pstEncOutPreRecord != nullptr) {
    if (stEngine.pstViECodec != nullptr) {
      (void)stEngine.pstViECodec->SetEncOutPreRecord(iChannel, nullptr);
    }
    delete pstEnc->pstEncOutPreRecord;
    pstEnc->pstEncOutPreRecord = nullptr;
  }
  if (pstEnc->pstSendPreRecord != nullptr) {
    if (stEngine.pstViENetwork != nullptr) {
      (void)stEngine.pstViENetwork->SetSendPreRecord(iChannel, nullptr);
    }
    delete pstEnc->pstSendPreRecord;
    pstEnc->pstSendPreRecord = nullptr;
  }
}

// The dumpers and the transport of a handle that is going away. A transport that the engine
// would not let go (the channel still sends after a failed stop) stays with the handle, its
// callbacks cleared; it is freed once the engine channel is gone.
void EncoderChannel_Delete_Free(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  DeletePreRecords(pstEnc);
  if (pstEnc->pstTransport != nullptr) {
    pstEnc->pstTransport->SetSendPacketCB(0, nullptr, nullptr);
    pstEnc->pstTransport->SetUnsentPktCallBack(0, nullptr, nullptr);
    if (g_stVideoEngineCtx.pstViENetwork->DeregisterSendTransport(pstEnc->iVEngineChnId) != 0) {
      VXE_V_ERR("DeregisterSendTransport(ChannelId[%d]) failed!", pstEnc->iVEngineChnId);
      return;
    }
    delete pstEnc->pstTransport;
    pstEnc->pstTransport = nullptr;
  }
}

}  // namespace

// ---- Internal operations -----------------------------------------------------------------------

bool VxeDrainCallbacks(const std::shared_ptr<vxe_engine::CallbackGate> &pGate) {
  if (pGate == nullptr) return true;
  PLAX_MUTEX_S *pstApi = &gstGlobalInfo.stApiMutex;
  for (uint32_t uiWaited = 0;; uiWaited += kDrainSliceMs) {
    // Closed again each time with the lock held: a start in the window may have opened it.
    pGate->Close();
    if (pGate->WaitOthersLeft(0)) return true;
    if (uiWaited >= kDrainMaxMs) break;
    (void)PLAX_MutexUnLock(pstApi);
    (void)pGate->WaitOthersLeft(kDrainSliceMs);
    (void)PLAX_MutexLock(pstApi);
  }
  VXE_V_ERR("callbacks still running after %u ms", kDrainMaxMs);
  return false;
}

uint32_t VxeWithdrawCallback(
    const std::function<uint32_t(std::shared_ptr<vxe_engine::CallbackGate> *)> &find,
    const std::function<uint32_t()> &remove) {
  // A few passes: each drain releases the lock, and another thread may store a new callback.
  constexpr int kPasses = 3;
  std::shared_ptr<vxe_engine::CallbackGate> pDrained;
  for (int iPass = 0;; ++iPass) {
    std::shared_ptr<vxe_engine::CallbackGate> pGate;
    const uint32_t uiFind = find(&pGate);
    if (uiFind != 0) return uiFind;
    if (pGate == nullptr) break;
    // The engine is inside the callback's adapter on this thread: it cannot be freed here.
    if (pGate->InsideOnThisThread()) {
      VXE_V_ERR("a callback cannot be removed from inside its own call");
      return VXE_V_ERR_NOT_SUPPORTED;
    }
    if (pGate == pDrained || iPass == kPasses) break;
    if (!VxeDrainCallbacks(pGate)) {
      pGate->Open();  // the callback stays and is called again
      return VXE_V_ERR_ENGINE;
    }
    pDrained = pGate;
  }
  const uint32_t uiRet = remove();
  // A removal the engine refused leaves the callback registered: it is called again.
  if (uiRet != 0 && pDrained != nullptr) pDrained->Open();
  return uiRet;
}

bool VxeInsideChannelCallback(void) {
  const STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  for (const STRU_ENCODER_CHANNEL_HANDLE *pstEnc : stEngine.apstEncChannel) {
    if (pstEnc != nullptr && pstEnc->pstGate != nullptr && pstEnc->pstGate->InsideOnThisThread())
      return true;
  }
  for (const STRU_CAPTURE_HANDLE *pstCap : stEngine.apstCapHandle) {
    if (pstCap != nullptr && pstCap->pstGate != nullptr && pstCap->pstGate->InsideOnThisThread())
      return true;
  }
  return stEngine.pstDevChangeCallback != nullptr &&
         stEngine.pstDevChangeCallback->Gate() != nullptr &&
         stEngine.pstDevChangeCallback->Gate()->InsideOnThisThread();
}

uint32_t FindEncbDeletedInVideoEngine(const void *hEncHandle, const char *pcFunc) {
  if (!VxeEngineStarted()) {
    VXE_V_ERR(" %s VXE Video Engine is not inited!", VXE_ENC_TAG);
    return VXE_V_ERR_NOT_INITED;
  }
  if (hEncHandle == nullptr) {
    VXE_V_ERR("%s hEncHandle is NULL! (%s)", VXE_ENC_TAG, pcFunc);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  for (const STRU_ENCODER_CHANNEL_HANDLE *pstEnc : g_stVideoEngineCtx.apstEncChannel) {
    if (pstEnc != nullptr && static_cast<const void *>(pstEnc) == hEncHandle &&
        pstEnc->iEncChannelMask == ENCODER_CHANNEL_MASK) {
      return 0;
    }
  }
  VXE_V_ERR(
      "%s hEncHandle(%p) has been deleted by another thread, or hEncHandle is not invalid "
      "encode handle. (%s)",
      VXE_ENC_TAG, hEncHandle, pcFunc);
  return VXE_V_ERR_INVALID_HANDLE;
}

uint32_t EncoderChannel_Start_Internal(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  if (pstEnc->bEncParamsSet == 0 && !IsRtcpOnly(pstEnc)) {
    VXE_V_ERR("Enc channel(%p) VXE_V_Encoder_SetParams first!", static_cast<void *>(pstEnc));
    return VXE_V_ERR_NOT_READY;
  }
  if (pstEnc->bStarted != 0) {
    VXE_V_INFO("Enc channel(%p) has started already!", static_cast<void *>(pstEnc));
    return 0;
  }
  if (pstEnc->bRtcpParamsSet == 0 && pstEnc->eChannelType != VXE_V_DATATYPE_ONLY_RTP) {
    VXE_V_ERR("Set rtcp first,eChannelType(%u) !", pstEnc->eChannelType);
    return VXE_V_ERR_NOT_READY;
  }
  if (pstEnc->bSendReady == 0) {
    VXE_V_ERR("SetSendParam or SetPktCallBack first!");
    return VXE_V_ERR_NOT_READY;
  }
  const int iChannel = pstEnc->iVEngineChnId;
  const int iRet = g_stVideoEngineCtx.pstViEBase->StartSend(
      iChannel, static_cast<unsigned char>(pstEnc->eChannelType));
  if (iRet != 0) {
    VXE_V_ERR("StartSend(ChannelId[%d]) failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  if (!IsRtcpOnly(pstEnc)) {
    (void)g_stVideoEngineCtx.pstViECodec->SetSessionStarting(iChannel, 1);
    (void)g_stVideoEngineCtx.pstViERtpRtcp->SetSessionStarting(iChannel, 1);
  }
  pstEnc->bStarted = 1;
  pstEnc->bSending = 1;
  if (pstEnc->pstGate != nullptr) pstEnc->pstGate->Open();
  return 0;
}

uint32_t EncoderChannel_Stop_Internal(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  const uint32_t uiFind = FindEncbDeletedInVideoEngine(pstEnc, __func__);
  if (uiFind != 0) return uiFind;
  if (pstEnc->bStarted == 0) {
    VXE_V_WARN("Enc channel(%p) has not started before!", static_cast<void *>(pstEnc));
    return 0;
  }
  const int iChannel = pstEnc->iVEngineChnId;
  const int iRet = g_stVideoEngineCtx.pstViEBase->StopSend(iChannel);
  if (iRet != 0) {
    VXE_V_ERR("StoptSend(ChannelId[%d]) failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  pstEnc->bSending = 0;
  pstEnc->bStarted = 0;
  (void)g_stVideoEngineCtx.pstViECodec->SetSessionStarting(iChannel, 0);
  (void)g_stVideoEngineCtx.pstViERtpRtcp->SetSessionStarting(iChannel, 0);
  if (pstEnc->pstEncInPreRecord != nullptr) (void)pstEnc->pstEncInPreRecord->Reset();
  if (pstEnc->pstEncOutPreRecord != nullptr) (void)pstEnc->pstEncOutPreRecord->Reset();
  if (pstEnc->pstSendPreRecord != nullptr) (void)pstEnc->pstSendPreRecord->Reset();
  return 0;
}

uint32_t EncoderChannel_Delete_Internal(STRU_ENCODER_CHANNEL_HANDLE **ppstHandle) {
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = *ppstHandle;
  const uint32_t uiFind = FindEncbDeletedInVideoEngine(pstEnc, __func__);
  if (uiFind != 0) return uiFind;
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  const int iChannel = pstEnc->iVEngineChnId;
  if (pstEnc->bStarted != 0) {
    if (InsertSendSessionInfo(pstEnc) != 0) {
      VXE_V_ERR("InsertSendSessionInfo failed, handle=%p!", static_cast<void *>(pstEnc));
    }
    if (EncoderChannel_Stop_Internal(pstEnc) != 0) {
      VXE_V_ERR("Stop encoder channel failed, ChannelID=%d", iChannel);
    }
    pstEnc->bDeleting = 1;
  }
  EncoderChannel_Delete_Free(pstEnc);
  (void)EncoderChannel_RegisterEncInputHook(0, pstEnc, nullptr);
  (void)EncoderChannel_RegisterEncOutputHook(0, pstEnc, nullptr);
  (void)EncoderChannel_RegisterSendHook(0, pstEnc, nullptr);
  (void)EncoderChannel_RegisterUpResampleCB(0, pstEnc, nullptr);
  if (pstEnc->hCapHandle != nullptr) {
    STRU_CAPTURE_HANDLE *pstCap = pstEnc->hCapHandle;
    if (VideoCapture_Disconnect_Internal(pstCap, pstEnc) != 0) {
      VXE_V_ERR("VideoCapture_Disconnect_Internal(hCapHandle=%p, hEncHandle=%p) failed!",
                static_cast<void *>(pstCap), static_cast<void *>(pstEnc));
      // The capture must not keep a pointer to the record freed below, whatever the engine said.
      const uint32_t uiSlot = FindEncIndex(pstCap, pstEnc);
      if (uiSlot < VXE_MAX_CAPTURE_CONNECT_ENC) {
        pstCap->astConnectEnc[uiSlot].pstEncHandle = nullptr;
        if (pstCap->uiConnectEncNum > 0) --pstCap->uiConnectEncNum;
      }
    }
    pstEnc->hCapHandle = nullptr;
  }
  if (pstEnc->bSrtpEnable != 0 || pstEnc->bSrtcpEnable != 0) {
    vxe_engine::ViEEncryption *pCrypt = stEngine.pstViEEncryption;
    if (pCrypt != nullptr && pstEnc->bSrtpEnable != 0) {
      if (pstEnc->stSrtpParams.uiMkiLength != 0 && pCrypt->DisableSRTPMKI(iChannel, 1, 1) != 0) {
        VXE_V_ERR("DisableSRTPMKI(ChannelId[%d]) failed!", iChannel);
      }
      if (pCrypt->DisableSRTP(iChannel, 1, 1) != 0)
        VXE_V_ERR("DisableSRTP(ChannelId[%d]) failed!", iChannel);
    }
    if (pCrypt != nullptr && pstEnc->bSrtcpEnable != 0) {
      if (pstEnc->stSrtcpParams.uiMkiLength != 0 && pCrypt->DisableSRTPMKI(iChannel, 0, 1) != 0) {
        VXE_V_ERR("DisableSRTCPMKI(ChannelId[%d]) failed!", iChannel);
      }
      if (pCrypt->DisableSRTP(iChannel, 0, 1) != 0) {
        VXE_V_ERR("DisableSRTCP(ChannelId[%d]) failed!", iChannel);
      }
    }
    pstEnc->bSrtpEnable = 0;
    pstEnc->bSrtcpEnable = 0;
  }
  uint32_t uiResult = 0;
  const int iRet = stEngine.pstViEBase->DeleteChannel(iChannel);
  if (iRet != 0) {
    VXE_V_ERR("DeleteChannel(ChannelId[%d]) failed!", iChannel);
    uiResult = static_cast<uint32_t>(iRet);
  }
  if (pstEnc->pstTransport != nullptr) {
    // Kept above because the channel still held it: freed only once the channel is gone; after
    // a refused deletion it is left (traced) rather than freed under the channel.
    if (iRet == 0) {
      delete pstEnc->pstTransport;
    } else {
      VXE_V_ERR("transport %p of ChannelId[%d] left to the engine channel",
                static_cast<void *>(pstEnc->pstTransport), iChannel);
    }
    pstEnc->pstTransport = nullptr;
  }
  for (STRU_ENCODER_CHANNEL_HANDLE *&pstSlot : stEngine.apstEncChannel) {
    if (pstSlot == pstEnc) pstSlot = nullptr;
  }
  if (stEngine.uiEncHandleNum > 0) --stEngine.uiEncHandleNum;
  pstEnc->iEncChannelMask = 0;
  delete pstEnc;
  *ppstHandle = nullptr;
  bHorizontal.store(0);
  return uiResult;
}

uint32_t RegisterConnectCap(STRU_CAPTURE_HANDLE *pstCap, STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  if (pstEnc->hCapHandle != nullptr) {
    VXE_V_ERR(
        "Enc channel(%p) has already connect with cap channel(%p), so can not connect with "
        "cap channel(%p)!",
        static_cast<void *>(pstEnc), static_cast<void *>(pstEnc->hCapHandle),
        static_cast<void *>(pstCap));
    return VXE_V_ERR_ALREADY_CONNECTED;
  }
  pstEnc->hCapHandle = pstCap;
  return 0;
}

void DeregisterConnectCap(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  pstEnc->hCapHandle = nullptr;
}

// ---- Lifecycle entries -------------------------------------------------------------------------

uint32_t VXE_V_Encoder_Create(void **phEncHandle, uint32_t bExternalSend,
                              uint32_t enChannelDataType) {
  if (phEncHandle == nullptr) {
    VXE_V_ERR("%s phEncHandle is NULL!", VXE_ENC_TAG);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (enChannelDataType > VXE_V_DATATYPE_ONLY_RTCP) {
    VXE_V_ERR("%s eChannelType(%u) out of range[%d, %d]", VXE_ENC_TAG, enChannelDataType, 0, 2);
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("phEncHandle:%p bExternalSend:%u enChannelDataType:%u",
              static_cast<void *>(phEncHandle), bExternalSend, enChannelDataType);
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  const uint32_t uiSlot = VXE_Video_Channel_FindFreeIndex(
      reinterpret_cast<void *const *>(stEngine.apstEncChannel), VXE_MAX_VIDEO_CHN_NUM);
  if (uiSlot >= VXE_MAX_VIDEO_CHN_NUM) {
    VXE_V_ERR("%s No free encoder channel id to create a new encoder channel!", VXE_ENC_TAG);
    return VXE_V_ERR_NO_RESOURCE;
  }
  if (enChannelDataType == VXE_V_DATATYPE_ONLY_RTCP) {
    if (VXE_Video_Encode_GetChannelCount(VXE_V_DATATYPE_ONLY_RTCP) >= VXE_MAX_RTCP_ENC_CHN_NUM) {
      VXE_V_ERR("%s No free encoder channel id to create a new RTCP(ENC) channel!", VXE_ENC_TAG);
      return VXE_V_ERR_NO_RESOURCE;
    }
  } else if (VXE_Video_Encode_GetChannelCount(VXE_V_DATATYPE_RTP_RTCP) >= VXE_MAX_RTP_ENC_CHN_NUM) {
    VXE_V_ERR("%s No free encoder channel id to create a new RTP_RTCP/ONLY_RTP channel!",
              VXE_ENC_TAG);
    return VXE_V_ERR_NO_RESOURCE;
  }
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = new (std::nothrow) STRU_ENCODER_CHANNEL_HANDLE();
  if (pstEnc != nullptr) {
    pstEnc->pstGate.reset(new (std::nothrow) vxe_engine::CallbackGate());
    if (pstEnc->pstGate == nullptr) {
      delete pstEnc;
      pstEnc = nullptr;
    }
  }
  if (pstEnc == nullptr) {
    VXE_V_ERR("%s pstEncChannelHandle is NULL!", VXE_ENC_TAG_FAIL);
    return VXE_V_ERR_NO_MEMORY;
  }
  pstEnc->pstEncInPreRecord = new (std::nothrow) vxe_engine::DataPreRecode();
  pstEnc->pstEncOutPreRecord = new (std::nothrow) vxe_engine::DataPreRecode();
  pstEnc->pstSendPreRecord = new (std::nothrow) vxe_engine::DataPreRecode();
  pstEnc->iEncChannelMask = ENCODER_CHANNEL_MASK;
  pstEnc->pstEngine = &stEngine;
  pstEnc->eChannelType = enChannelDataType;
  pstEnc->bSending = 0;
  pstEnc->bExternalSend = bExternalSend;
  pstEnc->uiPktStoreTime = VXE_V_PKT_STORE_TIME_DEFAULT;
  int iChannel = -1;
  const int iRet = stEngine.pstViEBase->CreateChannel(
      iChannel, static_cast<vxe_engine::_VXE_V_CHANNEL_DATATYPE_INSIDE>(enChannelDataType));
  if (iRet != 0) {
    VXE_V_ERR(" %s CreateChannel(ChannelId[%d]) failed!", VXE_ENC_TAG_FAIL, iChannel);
    DeletePreRecords(pstEnc);
    delete pstEnc;
    return static_cast<uint32_t>(iRet);
  }
  pstEnc->iVEngineChnId = iChannel;
  pstEnc->bEncParamsSet = 0;
  pstEnc->eResizeMode = 1;
  (void)DeleteSessionInfoByChannelId(&stEngine, iChannel, 1);
  stEngine.apstEncChannel[uiSlot] = pstEnc;
  ++stEngine.uiEncHandleNum;
  *phEncHandle = pstEnc;
  VXE_V_KEY("hEncHandle:%p ChannelId:%d", static_cast<void *>(pstEnc), iChannel);
  return 0;
}

uint32_t VXE_V_Encoder_Delete(void *hEncHandle) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p", hEncHandle);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  // The callback's stack runs through the channel's sender and encoder, which the deletion frees.
  if (pstEnc->pstGate != nullptr && pstEnc->pstGate->InsideOnThisThread()) {
    VXE_V_ERR("Enc channel(%p) cannot be deleted from its own callback", hEncHandle);
    return VXE_V_ERR_NOT_SUPPORTED;
  }
  // No callback of the channel may run while it is freed; a running one may be waiting for the
  // lock, so the wait releases it and the handle is looked up again afterwards.
  const std::shared_ptr<vxe_engine::CallbackGate> pGate = pstEnc->pstGate;
  if (!VxeDrainCallbacks(pGate)) {
    // Still in use: the channel stays as it was.
    if (FindEncbDeletedInVideoEngine(hEncHandle, __func__) == 0 && pstEnc->bStarted != 0)
      pGate->Open();
    return VXE_V_ERR_ENGINE;
  }
  const uint32_t uiFind = FindEncbDeletedInVideoEngine(hEncHandle, __func__);
  if (uiFind != 0) return uiFind;
  return EncoderChannel_Delete_Internal(&pstEnc);
}

uint32_t VXE_V_Encoder_Start(void *hEncHandle) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p", hEncHandle);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  const uint32_t uiRet = EncoderChannel_Start_Internal(pstEnc);
  if (uiRet == 0) ::vxe_engine::Trace::FuncOut(__func__);
  return uiRet;
}

uint32_t VXE_V_Encoder_Stop(void *hEncHandle) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p", hEncHandle);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->bStarted == 0) {
    VXE_V_INFO("Enc channel(%p) has not started before!", hEncHandle);
    return EncoderChannel_Stop_Internal(pstEnc);
  }
  // Once the stop has returned no callback of the channel runs or starts: the gate stays closed
  // until the next start. The wait releases the lock (see VxeDrainCallbacks).
  const std::shared_ptr<vxe_engine::CallbackGate> pGate = pstEnc->pstGate;
  const bool bDrained = VxeDrainCallbacks(pGate);
  const uint32_t uiFind = FindEncbDeletedInVideoEngine(hEncHandle, __func__);
  if (uiFind != 0) return uiFind;
  if (!bDrained) {
    if (pstEnc->bStarted != 0) pGate->Open();
    return VXE_V_ERR_ENGINE;
  }
  const uint32_t uiRet = EncoderChannel_Stop_Internal(pstEnc);
  // A channel that still sends keeps its callbacks.
  if (uiRet != 0 && pstEnc->bStarted != 0) pGate->Open();
  return uiRet;
}

uint32_t VXE_V_Encoder_Connect(void *hEncHandle, void *hDecHandle) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p", hEncHandle);
  VXE_V_PARAM("hDecHandle:%p", hDecHandle);
  return 0;  // this send-only engine links no decoder
}

uint32_t VXE_V_Encoder_Disconnect(void *hEncHandle) {
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  VXE_V_INFO("enc channel(%p) has not connect!", static_cast<void *>(pstEnc));
  return 0;
}

uint32_t VXE_V_Encoder_SetConnectMode(void *hEncHandle, uint32_t eConnectMode) {
  if (eConnectMode > 1) {
    VXE_V_ERR("eConnectMode is invalid, failed!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p eConnectMode:%u", hEncHandle, eConnectMode);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  (void)pstEnc;
  VXE_V_INFO("eConnectMode %u is not stored: the engine ignores it", eConnectMode);
  return 0;
}

uint32_t VxevEncoderSetConferenceStatus(void *hEncHandle, uint32_t isInConf) {
  if (isInConf > 1) {
    VXE_V_ERR("isInConf is wrong, failed!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  VXE_V_PARAM("isInConf:%d", 1);
  // The engine is told 1 whichever value is given; the log says so when the caller gave 0.
  if (isInConf == 0) VXE_V_INFO("isInConf 0 is applied as 1");
  (void)g_stVideoEngineCtx.pstViECodec->SetConferenceStatus(pstEnc->iVEngineChnId, 1);
  return 0;
}

uint32_t VXE_V_Encoder_AssociateRtxChannel(void *phRtxChannel, void *phOriEncHandle) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("phRtxChannel:%p phOriEncHandle:%p", phRtxChannel, phOriEncHandle);
  VXE_V_ERR("only VT");
  return VXE_V_ERR_NOT_SUPPORTED;
}

// ---- RTCP parameters ---------------------------------------------------------------------------

namespace {

uint32_t Encoder_SetRtcpParams_Internal(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                                        _VXE_V_RTCP_PARAMS *pstParams) {
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  const int iChannel = pstEnc->iVEngineChnId;
  const bool bWasStarted = pstEnc->bStarted != 0;
  if (bWasStarted) {
    if (g_bEnableZudORU.load() == 1 && IsRtcpOnly(pstEnc)) {
      (void)stEngine.pstViEBase->StopSend(iChannel);
      pstEnc->bStarted = 0;
    } else {
      const uint32_t uiRet = EncoderChannel_Stop_Internal(pstEnc);
      if (uiRet != 0) {
        VXE_V_ERR("VXE_EncoderChannel_Stop(%p) failed!", static_cast<void *>(pstEnc));
        return uiRet;
      }
    }
  }
  const vxe_engine::ViERTCPMode eMode = pstParams->eRtcpType == 0
                                            ? vxe_engine::kRtcpCompound_RFC4585
                                            : vxe_engine::kRtcpNonCompound_RFC5506;
  int iRet = stEngine.pstViERtpRtcp->SetRTCPStatus(iChannel, eMode);
  if (iRet != 0) {
    VXE_V_ERR("SetRTCPStatus(ChannelId[%d]) failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  // The caller's name is used only up to its record's end.
  pstParams->acCName[VXE_V_CNAME_LEN - 1] = '\0';
  if (pstParams->acCName[0] == '\0') {
    (void)memcpy_s(pstParams->acCName, VXE_V_CNAME_LEN, kDefaultCName, strlen(kDefaultCName) + 1);
  }
  iRet = stEngine.pstViERtpRtcp->SetRTCPCName(iChannel, pstParams->acCName);
  if (iRet != 0) {
    VXE_V_ERR("SetRTCPCName ChannelId[%d], pszRtcpCName xxx failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  if (g_sceneMode.load() == 1) {
    iRet =
        stEngine.pstViERtpRtcp->SetTMMBRStatus(iChannel, static_cast<int>(pstParams->bEnableTmmbr));
    if (iRet != 0) {
      VXE_V_ERR("SetTmmbr(ChannelId[%d], bEnableTmmr[%u]) failed!", iChannel,
                pstParams->bEnableTmmbr);
      return static_cast<uint32_t>(iRet);
    }
  }
  pstEnc->bRtcpParamsSet = 1;
  pstEnc->stRtcpParams = *pstParams;
  if (bWasStarted) {
    const uint32_t uiRet = EncoderChannel_Start_Internal(pstEnc);
    if (uiRet != 0) {
      VXE_V_ERR("VXE_EncoderChannel_Start(%p) failed !", static_cast<void *>(pstEnc));
      return uiRet;
    }
  }
  return 0;
}

uint32_t Encoder_CheckFecParams(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                                const _VXE_V_FEC_PARAMS *pstParams) {
  VXE_V_REFUSE_RTCP_ONLY(pstEnc);
  if (pstEnc->bEncParamsSet == 0) {
    VXE_V_ERR("need VXE_V_Encoder_SetParams first");
    return VXE_V_ERR_NOT_READY;
  }
  const uint32_t uiMode = pstEnc->stEncParams.eAntiPktLoss;
  const bool bKnown =
      uiMode == 10 || uiMode == 11 || uiMode == 12 || (uiMode >= 30 && uiMode <= 34);
  if (!bKnown) {
    VXE_V_ERR(
        "eAntiPktLoss(%u) is not VXE_V_ANTI_PACKET_LOSS_RS, or VXE_V_ANTI_PACKET_LOSS_STND, "
        "or VXE_V_ANTI_PACKET_LOSS_FEC",
        uiMode);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (uiMode == VXE_V_ANTI_PACKET_LOSS_STND && pstEnc->stFecParams.bMultiFrm != 0) {
    VXE_V_WARN("eAntiPktLoss is VXE_V_ANTI_PACKET_LOSS_STND, bMultiFrm %u will be invalid!",
               pstEnc->stFecParams.bMultiFrm);
    pstEnc->stFecParams.bMultiFrm = 0;
  }
  // Written so that a NaN is refused too.
  if (!(pstParams->fLossRate <= 100.0f)) {
    VXE_V_ERR("pstParams->uiLossRate(%f) > (%d)", static_cast<double>(pstParams->fLossRate), 100);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

// The FEC mode of an anti-loss mode (10 XOR, 11 STND, 12 and the ZudORU modes RS).
vxe_engine::ViEFECMode FecModeOf(uint32_t uiMode) {
  if (uiMode == VXE_V_ANTI_PACKET_LOSS_FEC) return vxe_engine::kViEFecXor;
  if (uiMode == VXE_V_ANTI_PACKET_LOSS_STND) return vxe_engine::kViEFecStnd;
  return vxe_engine::kViEFecRs;
}

uint32_t Encoder_SetFecParams(STRU_ENCODER_CHANNEL_HANDLE *pstEnc, _VXE_V_FEC_PARAMS *pstParams) {
  vxe_engine::ViERTP_RTCP *pRtp = g_stVideoEngineCtx.pstViERtpRtcp;
  const int iChannel = pstEnc->iVEngineChnId;
  const uint32_t uiMode = pstEnc->stEncParams.eAntiPktLoss;
  int iRet = 0;
  if (uiMode == VXE_V_ANTI_PACKET_LOSS_STND) {
    if (pstParams->bMultiFrm != 0) {
      VXE_V_WARN("eAntiPktLoss is VXE_V_ANTI_PACKET_LOSS_STND,bMultiFrm will be set false!");
      pstParams->bMultiFrm = 0;
    }
    iRet = pRtp->SetSECStatus(iChannel, 1, vxe_engine::kViEFecStnd, 0);
  } else if (uiMode == VXE_V_ANTI_PACKET_LOSS_RS) {
    iRet = pRtp->SetSECStatus(iChannel, 1, vxe_engine::kViEFecRs, pstParams->bMultiFrm);
  }
  if (iRet != 0) {
    VXE_V_ERR("SetSECStatus true (ChannelId[%d])failed!eAntiPktLoss[%u] bMultiFrm[%u]", iChannel,
              uiMode, pstParams->bMultiFrm);
    return static_cast<uint32_t>(iRet);
  }
  if (uiMode == VXE_V_ANTI_PACKET_LOSS_FEC) {
    if (pstEnc->bFecPtSet == 0) {
      uint32_t uiFec = pstEnc->stEncParams.uiPayloadType + 1;
      if (uiFec >= kPayloadTypeMax) uiFec = 1;
      uint32_t uiRed = uiFec + 1;
      if (uiRed >= kPayloadTypeMax) uiRed = 1;
      pstEnc->uiFecPktPT = uiFec;
      pstEnc->uiRedPktPT = uiRed;
      pstEnc->bFecPtSet = 1;
    }
    iRet = pRtp->SetFECStatus(iChannel, 1, static_cast<uint8_t>(pstEnc->uiRedPktPT),
                              static_cast<uint8_t>(pstEnc->uiFecPktPT));
    if (iRet != 0) {
      VXE_V_ERR("Enc channel(%p) set fec uiFecPktPT(%u) and uiRedPktPT(%u) failed!",
                static_cast<void *>(pstEnc), pstEnc->uiFecPktPT, pstEnc->uiRedPktPT);
      return static_cast<uint32_t>(iRet);
    }
  }
  const float fFrameRate = pstEnc->stEncParams.fFrameRate;
  const float fBudget =
      fFrameRate >= 1.0f ? static_cast<float>(pstEnc->stEncParams.uiBitRate) / fFrameRate : 0.0f;
  const uint16_t usBudget = fBudget >= 65535.0f ? 65535 : static_cast<uint16_t>(fBudget);
  iRet = pRtp->SetFECLossRate(iChannel, FecModeOf(uiMode), pstParams->fLossRate, usBudget);
  if (iRet != 0) {
    VXE_V_ERR("SetFECLossRate failed, (ChannelId[%d])failed!eAntiPktLoss[%u] bMultiFrm[%u]",
              iChannel, uiMode, pstParams->bMultiFrm);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

}  // namespace

uint32_t VXE_V_Encoder_SetRtcpParams(void *hEncHandle, _VXE_V_RTCP_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p eRtcpType:%u bEnableTmmbr:%u", hEncHandle, pstParams->eRtcpType,
              pstParams->bEnableTmmbr);
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTP) {
    VXE_V_ERR("Encoder Channel(%p) eChannelType is VXE_V_DATATYPE_ONLY_RTP!", hEncHandle);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstParams->eRtcpType > 1) {
    VXE_V_ERR("eRtcpType(%u) is not VXE_V_RTCP_COMPOUND or VXE_V_RTCP_NOCOMPOUND, failed!",
              pstParams->eRtcpType);
    return VXE_V_ERR_INVALID_PARAM;
  }
  const uint32_t uiRet = Encoder_SetRtcpParams_Internal(pstEnc, pstParams);
  if (uiRet != 0) return uiRet;
  const uint32_t uiMode = pstEnc->stEncParams.eAntiPktLoss;
  if (uiMode >= 20 && uiMode <= 22) {
    const int iRet = g_stVideoEngineCtx.pstViERtpRtcp->SetNACKStatus(pstEnc->iVEngineChnId, 1,
                                                                     kNackStoreTimeRtcp);
    if (iRet != 0) {
      VXE_V_ERR("SetNACKStatus true (ChannelId[%d])failed!", pstEnc->iVEngineChnId);
      return static_cast<uint32_t>(iRet);
    }
  }
  return 0;
}

uint32_t VXE_V_Encoder_GetRtcpParams(void *hEncHandle, _VXE_V_RTCP_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTP) {
    VXE_V_ERR("Encoder Channel(%p) eChannelType is VXE_V_DATATYPE_ONLY_RTP!", hEncHandle);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstEnc->bRtcpParamsSet == 0) {
    VXE_V_ERR("set rtcp first , hEncHandle(%p)!", hEncHandle);
    return VXE_V_ERR_NOT_READY;
  }
  // The first 80 bytes: type, TMMBR switch and the first 72 bytes of the name.
  (void)memcpy_s(pstParams, 80, &pstEnc->stRtcpParams, 80);
  VXE_V_PARAM("eRtcpType:%u bEnableTmmbr:%u", pstParams->eRtcpType, pstParams->bEnableTmmbr);
  return 0;
}

// ---- FEC parameters ----------------------------------------------------------------------------

uint32_t VXE_V_Encoder_SetFecParams(void *hEncHandle, const _VXE_V_FEC_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p bMultiFrm:%u fLossRate:%.4f", hEncHandle, pstParams->bMultiFrm,
              static_cast<double>(pstParams->fLossRate));
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  uint32_t uiRet = Encoder_CheckFecParams(pstEnc, pstParams);
  if (uiRet != 0) return uiRet;
  _VXE_V_FEC_PARAMS stLocal = *pstParams;
  uiRet = Encoder_SetFecParams(pstEnc, &stLocal);
  if (uiRet != 0) return uiRet;
  pstEnc->stFecParams = stLocal;
  pstEnc->bFecParamsSet = 1;
  return 0;
}

uint32_t VXE_V_Encoder_GetFecParams(void *hEncHandle, _VXE_V_FEC_PARAMS *pstParams) {
  VXE_V_REQUIRE_RECORD(pstParams, "pstParams is NULL, failed!");
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  VXE_V_REFUSE_RTCP_ONLY(pstEnc);
  *pstParams = pstEnc->stFecParams;
  return 0;
}

uint32_t VXE_V_Encoder_SetPrivateFecParams(void *, const _VXE_V_PRIVATE_FEC_PARAMS *) {
  VXE_V_ERR("Not supported");
  return VXE_V_ERR_INVALID_PARAM;
}

uint32_t VXE_V_Encoder_GetPrivateFecParams(void *, _VXE_V_PRIVATE_FEC_PARAMS *) {
  VXE_V_ERR("Not supported");
  return VXE_V_ERR_INVALID_PARAM;
}

uint32_t VXE_V_Encoder_ForceRedundance(void *hEncHandle, int bForceRedundance) {
  VXE_V_LOCK_STARTED();
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  const int iRet =
      g_stVideoEngineCtx.pstViERtpRtcp->ChangeSECFactor(pstEnc->iVEngineChnId, bForceRedundance);
  if (iRet != 0) {
    VXE_V_ERR("SetSECStatus true (ChannelId[%d])failed!eAntiPktLoss[%u]", pstEnc->iVEngineChnId,
              pstEnc->stEncParams.eAntiPktLoss);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

// ---- Packet callbacks --------------------------------------------------------------------------

uint32_t VXE_V_Encoder_SetPktCallBack(void *hEncHandle, uint64_t uiUserID,
                                      VXE_V_PKT_CALLBACK fxnPktCallback) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p uiUserID:%llu fxnPktCallback:%p", hEncHandle,
              static_cast<unsigned long long>(uiUserID), reinterpret_cast<void *>(fxnPktCallback));
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->bStarted != 0) {
    VXE_V_ERR("Enc channel(%p) has started before Encoder_SetPktCallBack!", hEncHandle);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstEnc->bExternalSend == 0) {
    VXE_V_ERR("hEncHandle is not external encode handle");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  const int iChannel = pstEnc->iVEngineChnId;
  if (fxnPktCallback != nullptr) {
    if (pstEnc->pstTransport != nullptr) {
      pstEnc->pstTransport->SetSendPacketCB(uiUserID, pstEnc, fxnPktCallback);
    } else {
      vxe_engine::TransportImpl *pTransport = new (std::nothrow) vxe_engine::TransportImpl();
      if (pTransport == nullptr) {
        VXE_V_ERR("TransportImpl allocation failed");
        return VXE_V_ERR_NO_MEMORY;
      }
      pTransport->SetGate(pstEnc->pstGate);
      pTransport->SetSendPacketCB(uiUserID, pstEnc, fxnPktCallback);
      pstEnc->pstTransport = pTransport;
    }
    const int iRet = stEngine.pstViENetwork->RegisterSendTransport(iChannel, pstEnc->pstTransport);
    if (iRet != 0) {
      VXE_V_ERR("RegisterSendTransport(ChannelId[%d], %p) failed!", iChannel,
                static_cast<void *>(pstEnc->pstTransport));
      return static_cast<uint32_t>(iRet);
    }
    if (g_bEnableZudORU.load() == 1 && IsRtcpOnly(pstEnc)) {
      (void)stEngine.pstViEBase->StartSend(iChannel, VXE_V_DATATYPE_ONLY_RTCP);
      pstEnc->bStarted = 1;
      pstEnc->pstGate->Open();
    }
    pstEnc->bSendReady = 1;
    return 0;
  }
  if (pstEnc->pstTransport == nullptr) return 0;
  pstEnc->pstTransport->SetSendPacketCB(0, nullptr, nullptr);
  const int iRet = stEngine.pstViENetwork->DeregisterSendTransport(iChannel);
  if (iRet != 0) {
    VXE_V_ERR("DeregisterSendTransport(ChannelId[%d]) failed!", iChannel);
    return static_cast<uint32_t>(iRet);
  }
  delete pstEnc->pstTransport;
  pstEnc->pstTransport = nullptr;
  return 0;
}

uint32_t VXE_V_Encoder_SetUnsentPktCallBack(void *hEncHandle, uint64_t uiUserID,
                                            VXE_V_UNSENT_PKT_CALLBACK fxnCallback) {
  VXE_V_LOCK_STARTED();
  VXE_V_PARAM("hEncHandle:%p uiUserID:%llu", hEncHandle, static_cast<unsigned long long>(uiUserID));
  VXE_V_ENC_HANDLE(hEncHandle, pstEnc);
  if (pstEnc->bExternalSend == 0 || pstEnc->pstTransport == nullptr) {
    VXE_V_ERR("hEncHandle is not external encode handle");
    return VXE_V_ERR_INVALID_HANDLE;
  }
  pstEnc->pstTransport->SetUnsentPktCallBack(uiUserID, pstEnc, fxnCallback);
  return 0;
}
