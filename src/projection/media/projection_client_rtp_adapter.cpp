// The RTP adapter of one connection: the stack's transport, RTCP instance and three send
// instances (video, audio, mouse), the 2 ms send thread that drives them, the multiplex keys,
// the send-time header extension and the payload encryption of every packet.
//
// Producers (the media service's encoder for video, the media-data thread for audio, the media
// service's mouse sender) call the send functions concurrently with the send thread; every
// stack call serialises on the one recursive stack mutex. The cipher context is shared by the
// producers and guarded by its own mutex; the key material is the adapter's own copy.
#include <cstring>
#include <new>

#include "projection/media/projection_client_media_internal.h"
#include "rtp/rtp_api.h"

namespace {

struct ProjectionClientRtpGlbMngr {
  PLAX_MUTEX_S stStackLock = PLAX_MUTEX_INITIALIZER;
  bool bStackLockInit = false;
  RtpHandle aulRtp[3] = {0, 0, 0};  // video, audio, mouse
  RtpHandle ulRtcp = 0;
  RtpHandle ulTransport = 0;
  PLAX_THREAD_T stThread{};
  bool bThread = false;
  std::atomic<uint32_t> bRun{0};
  std::atomic<uint32_t> uiVideoSendCnt{0};
  uint32_t uiLocalPort = PROJECTION_RTP_LOCAL_PORT;
  std::atomic<uint32_t> uiEncryptMode{0};
  std::atomic<uint32_t> uiStoredMode{0};
  std::atomic<uint32_t> bAudioSwitch{0};
  std::atomic<uint16_t> usLastVideoSeq{0};
  PLAX_TIMER_H hPrintTimer = nullptr;
  PLAX_MUTEX_S stCipherLock = PLAX_MUTEX_INITIALIZER;  // the cipher context and the keys
  ProjectionClientPayloadCipher *pCipher = nullptr;
  uint32_t uiSerial = 0;
  int32_t iKeyIndex = -1;
  uint8_t aaucKey[2][32] = {};
  uint8_t aucIv[16] = {};
};

enum : uint32_t { kVideo = 0, kAudio = 1, kMouse = 2 };
constexpr uint32_t kStreamAudio = 0;
constexpr uint32_t kStreamVideo = 1;
constexpr uint32_t kStreamMouse = 2;
constexpr uint32_t kKeyWidth = 2;
constexpr uint32_t kVideoLogPeriod = 4096;
constexpr uint32_t kSendPeriodMs = 2;

std::atomic<ProjectionClientRtpGlbMngr *> g_pstRtpGlbMngr{nullptr};
std::atomic<uint32_t> g_bRtpReady{0};
// Producers inside a send function: the adapter's stop waits for them before it frees the
// manager, so a packet that raced the stop never touches a freed manager.
std::atomic<uint32_t> g_uiProducersInside{0};
constexpr uint32_t kStopWaitMs = 2000;
constexpr uint32_t kPrintPeriodMs = 30000;
constexpr uint32_t kPrintTextLen = 1024;

// The send thread's loop counter, and the statistics print's permission: the print runs on the
// timer thread and takes only these globals, so a print that races the adapter's stop finds the
// permission withdrawn before the stack goes away.
std::atomic<uint64_t> g_ulSendLoops{0};
PLAX_MUTEX_S g_stPrintLock = PLAX_MUTEX_INITIALIZER;
bool g_bPrintAllowed = false;  // under g_stPrintLock

// A failure that can come with every packet (no pool buffer, a send refused by a full queue):
// the first of a run is logged as it stands, then every kRunLogPeriod-th with the run's length;
// the next success ends the run and logs its length once. One run per log line and stream.
constexpr uint64_t kRunLogPeriod = 1024;
enum : uint32_t { kRunVideoAlloc, kRunVideoSend, kRunAudioAlloc, kRunMouseAlloc, kRunCount };
std::atomic<uint64_t> g_aulFailRuns[kRunCount];

void LogFailRun(uint32_t uiRun, const char *pcText) {
  const uint64_t ulRun = g_aulFailRuns[uiRun].fetch_add(1) + 1;
  if (ulRun == 1) {
    PC_LOG_ERR("%s", pcText);
  } else if (ulRun % kRunLogPeriod == 0) {
    PC_LOG_ERR("%s (%llu in a row)", pcText, static_cast<unsigned long long>(ulRun));
  }
}

void EndFailRun(uint32_t uiRun, const char *pcText) {
  if (g_aulFailRuns[uiRun].load() == 0) return;
  const uint64_t ulRun = g_aulFailRuns[uiRun].exchange(0);
  if (ulRun > 1) {
    PC_LOG_INFO("%s ended after %llu in a row", pcText, static_cast<unsigned long long>(ulRun));
  }
}

class ProducerGuard {
 public:
  ProducerGuard() { g_uiProducersInside.fetch_add(1); }
  ~ProducerGuard() { g_uiProducersInside.fetch_sub(1); }
  ProducerGuard(const ProducerGuard &) = delete;
  ProducerGuard &operator=(const ProducerGuard &) = delete;
};

// The 2-byte multiplex key: 5 bits of the serial, 2 bits of stream type, the RTCP bit.
uint32_t MultiplexKey(uint32_t uiSerial, uint32_t uiType, uint32_t uiRtcp) {
  return ((uiSerial & 31u) << 3) | ((uiType & 3u) << 1) | (uiRtcp & 1u);
}

void Wipe(ProjectionClientRtpGlbMngr *pstMngr) {
  ProjectionClientWipe(pstMngr->aaucKey, sizeof(pstMngr->aaucKey));
  ProjectionClientWipe(pstMngr->aucIv, sizeof(pstMngr->aucIv));
  pstMngr->iKeyIndex = -1;
}

int32_t FillRtpExtendHdr(void *, RtpHandle, uint32_t uiEvent, RtpBuffer *pstBuf) {
  if (uiEvent != RTP_STREAM_EVENT_SEND || pstBuf == nullptr || pstBuf->uiLength < RTP_HEADER_SIZE) {
    return 0;
  }
  if ((pstBuf->pucData[0] & 0x10u) == 0) {
    if (RtpApiSeekBuffer(pstBuf, -static_cast<int32_t>(PROJECTION_RTP_EXT_LEN)) !=
        -static_cast<int32_t>(PROJECTION_RTP_EXT_LEN)) {
      return 0;  // no headroom: the packet leaves without the extension
    }
    std::memmove(pstBuf->pucData, pstBuf->pucData + PROJECTION_RTP_EXT_LEN, RTP_HEADER_SIZE);
    uint8_t *p = pstBuf->pucData;
    p[0] |= 0x10u;
    p[12] = 0xBE;
    p[13] = 0xDE;
    p[14] = 0;
    p[15] = 3;
    p[16] = 0x1A;
    p[17] = p[1];
    p[18] = 0;
    p[19] = 0;
  }
  if (pstBuf->uiLength < RTP_HEADER_SIZE + PROJECTION_RTP_EXT_LEN) return 0;
  uint8_t *p = pstBuf->pucData;
  const uint32_t uiMs = RtpUtilMsTime();
  p[20] = static_cast<uint8_t>(uiMs >> 24);
  p[21] = static_cast<uint8_t>(uiMs >> 16);
  p[22] = static_cast<uint8_t>(uiMs >> 8);
  p[23] = static_cast<uint8_t>(uiMs);
  p[24] = p[25] = p[26] = p[27] = 0;
  return 0;
}

void *CodecDataSendThread(void *pArg) {
  auto *pstMngr = static_cast<ProjectionClientRtpGlbMngr *>(pArg);
  PC_LOG_INFO("ProjectionClientCodecDataSendThread start!");
  uint32_t uiLast = RtpUtilUsec();
  while (pstMngr->bRun.load() != 0) {
    (void)PLAX_SleepMs(kSendPeriodMs);
    g_ulSendLoops.fetch_add(1);
    const uint32_t uiNow = RtpUtilUsec();
    const auto iElapsed = static_cast<int32_t>(uiNow - uiLast);
    uiLast = uiNow;
    (void)TransportSendData2Network(pstMngr->ulTransport, iElapsed);
    TransportReadDataFromNetwork(pstMngr->ulTransport);
    TransportTicks(pstMngr->ulTransport, static_cast<uint32_t>(iElapsed));
  }
  PC_LOG_INFO("ProjectionClientCodecDataSendThread leave!");
  return nullptr;
}

int RtpPrintTimeProc(void *) {
  PlaxScopedLock lock(&g_stPrintLock);
  if (!g_bPrintAllowed) return 0;
  char acText[kPrintTextLen] = {};
  (void)TransportPrintNwInstance(acText, sizeof(acText));
  PC_LOG_DEBUG("rtp transport statistic(running:%llu):%s",
               static_cast<unsigned long long>(g_ulSendLoops.load()), acText);
  return 0;
}

void StartPrintTimer(ProjectionClientRtpGlbMngr *pstMngr) {
  if (pstMngr->hPrintTimer == nullptr) {
    pstMngr->hPrintTimer = PLAX_CreateRelTimer(RtpPrintTimeProc, PLAX_TIMER_MODE_PERIODIC);
    if (pstMngr->hPrintTimer == nullptr) {
      PC_LOG_ERR("PLAX_CreateRelTimer rtp pPrintTimer failed");
      return;
    }
    PC_LOG_INFO("createreltimer rtp pPrintTimer success, timer: %p",
                static_cast<void *>(pstMngr->hPrintTimer));
  }
  {
    PlaxScopedLock lock(&g_stPrintLock);
    g_bPrintAllowed = true;
  }
  const int iRet = PLAX_StartRelTimer(pstMngr->hPrintTimer, kPrintPeriodMs, nullptr);
  if (iRet != 0) {
    PC_LOG_ERR("StartRelTimer rtp pPrintTimer fail: 0x%x", static_cast<unsigned>(iRet));
    (void)PLAX_FreeRelTimer(pstMngr->hPrintTimer);
    pstMngr->hPrintTimer = nullptr;
    return;
  }
  PC_LOG_INFO("StartRelTimer rtp pPrintTimer success");
}

void StopPrintTimer(ProjectionClientRtpGlbMngr *pstMngr) {
  {
    PlaxScopedLock lock(&g_stPrintLock);
    g_bPrintAllowed = false;
  }
  if (pstMngr->hPrintTimer == nullptr) return;
  PC_LOG_INFO("stop rtp pPrintTimer success, timer: %p", static_cast<void *>(pstMngr->hPrintTimer));
  const int iRet = PLAX_FreeRelTimer(pstMngr->hPrintTimer);
  if (iRet != 0) {
    PC_LOG_ERR("PLAX_FreeRelTimer rtp pPrintTimer fail: 0x%x", static_cast<unsigned>(iRet));
    return;
  }
  pstMngr->hPrintTimer = nullptr;
  PC_LOG_INFO("PLAX_FreeRelTimer rtp pPrintTimer success");
}

void UninitRtp(ProjectionClientRtpGlbMngr *pstMngr) {
  PC_LOG_INFO("ProctionClientUninitRtp start!");
  for (RtpHandle &ulRtp : pstMngr->aulRtp) {
    if (ulRtp != 0) RtpDestoryInstance(&ulRtp);
  }
  if (pstMngr->ulRtcp != 0) RtpDestoryInstance(&pstMngr->ulRtcp);
  if (pstMngr->ulTransport != 0) RtpDestoryInstance(&pstMngr->ulTransport);
  if (pstMngr->bStackLockInit) (void)PLAX_MutexDestroy(&pstMngr->stStackLock);
  pstMngr->bStackLockInit = false;
  RtpDeInit();
  PC_LOG_INFO("ProctionClientUninitRtp leave!");
}

uint32_t InitRtp(ProjectionClientRtpGlbMngr *pstMngr, const char *pcLocalAddr) {
  PC_LOG_INFO("ProctionClientInitRtp start!");
  if (RtpInit() != 0) {
    PC_LOG_ERR("init rtp fail");
    return PROJECTION_E_FAILED;
  }
  if (PLAX_MutexInitRecursive(&pstMngr->stStackLock, 0) != 0) {
    PC_LOG_ERR("init rtp recursive lock fail");
    return PROJECTION_E_FAILED;
  }
  pstMngr->bStackLockInit = true;
  PLAX_MUTEX_S *pstLock = &pstMngr->stStackLock;
  if (RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV,
                        &pstMngr->ulTransport) != 0) {
    PC_LOG_ERR("init rtp instence  fail ");
    return PROJECTION_E_FAILED;
  }
  bool bBound = false;
  for (uint32_t i = 0; i < PROJECTION_RTP_BIND_TRIES; ++i) {
    RtpNwAddress stLocal{};
    RtpUtilFillNwAddress(&stLocal, pcLocalAddr, static_cast<uint16_t>(pstMngr->uiLocalPort));
    if (TransportSetLocalAddr(pstMngr->ulTransport, &stLocal, 0, 0) == 0) {
      bBound = true;
      break;
    }
    PC_LOG_WARN("bind rtp local addr port [%u] fail bindPortTimes %u", pstMngr->uiLocalPort, i);
    ++pstMngr->uiLocalPort;
  }
  if (!bBound) {
    PC_LOG_ERR("bind port fail times over the limit, init fail");
    return PROJECTION_E_FAILED;
  }
  if (RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV, &pstMngr->ulRtcp) !=
      0) {
    PC_LOG_ERR("create rtcp instance  fail");
    return PROJECTION_E_FAILED;
  }
  if (RtcpConfigTransport(pstMngr->ulRtcp, pstMngr->ulTransport) != 0) {
    PC_LOG_ERR("config rtcp transport  fail");
    return PROJECTION_E_FAILED;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    RtpHandle ulRtp = 0;
    if (RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_SEND, &ulRtp) != 0) {
      PC_LOG_ERR("create instance [%u] fail", i);
      return PROJECTION_E_FAILED;
    }
    pstMngr->aulRtp[i] = ulRtp;
    if (RtpConfigTransport(ulRtp, pstMngr->ulTransport) != 0) {
      PC_LOG_ERR("config instance [%u] transport fail", i);
      return PROJECTION_E_FAILED;
    }
    (void)RtpSetMaxRetransNum(ulRtp, 4);
    if (RtcpAttachRtpChannel(pstMngr->ulRtcp, ulRtp) != 0) {
      PC_LOG_ERR("atach instance [%u] rtcp fail", i);
      return PROJECTION_E_FAILED;
    }
    if (RtpConfigCache(ulRtp, RTP_CACHE_NACK) != 0) {
      PC_LOG_ERR("config instance [%u] nack fail", i);
      return PROJECTION_E_FAILED;
    }
  }
  PC_LOG_INFO("ProctionClientInitRtp leave! ret=%d.", 0);
  return PROJECTION_E_OK;
}

// Encrypts a payload into a pool buffer behind room for a 12-byte header. 0 with the buffer's
// length set, or the encryption's code (the buffer then goes back to the pool by the caller).
uint32_t EncryptInto(RtpBuffer *pstBuf, const uint8_t *pucIn, uint32_t uiLen, uint32_t *puiSlot) {
  uint32_t uiCapacity = PROJECTION_RTP_ENC_CAPACITY;
  const uint32_t uiRet =
      VelPackEncryptData(pucIn, uiLen, pstBuf->pucData + RTP_HEADER_SIZE, &uiCapacity, puiSlot);
  if (uiRet == PROJECTION_E_OK) pstBuf->uiLength = uiCapacity + RTP_HEADER_SIZE;
  return uiRet;
}

// A pool-0 buffer with room for the header and the largest encrypted payload.
RtpBuffer *AllocPacketBuffer(void) {
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf != nullptr && pstBuf->uiLength < RTP_HEADER_SIZE + PROJECTION_RTP_ENC_CAPACITY) {
    RtpApiFreeBuffer(pstBuf);
    return nullptr;
  }
  return pstBuf;
}

void SetPayloadType(uint8_t *pucHeader, uint32_t uiSlot) {
  pucHeader[1] = static_cast<uint8_t>((pucHeader[1] & 0x80u) | (uiSlot & 0x7Fu));
}

}  // namespace

uint32_t VelPackEncryptData(const uint8_t *pucIn, uint32_t uiLen, uint8_t *pucOut,
                            uint32_t *puiCapacity, uint32_t *puiSlot) {
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  if (pucOut == nullptr || puiCapacity == nullptr) {
    PC_LOG_ERR("invalid param.");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  const uint32_t uiNeed = ProjectionClientGetEncryptLen(uiLen);
  PlaxScopedLock lock(&pstMngr->stCipherLock);
  if (pstMngr->iKeyIndex < 0) return PROJECTION_E_FAILED;
  if (*puiCapacity < uiNeed) {
    PC_LOG_ERR("enc buff too small, need [%u].", uiNeed);
    return 17u;
  }
  const uint32_t uiSlot = static_cast<uint32_t>(pstMngr->iKeyIndex) % 2u;
  const uint32_t uiRet = ProjectionClientEncrypt(pstMngr->pCipher, pstMngr->uiEncryptMode.load(),
                                                 pstMngr->aaucKey[uiSlot], 32, pstMngr->aucIv, 16,
                                                 pucIn, uiLen, pucOut, puiCapacity);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Vel_Encrypt failed: %u", uiRet);
    return uiRet;
  }
  if (puiSlot != nullptr) *puiSlot = uiSlot;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientRtpAdapterInit(const char *pcLocalAddr, uint32_t) {
  if (g_pstRtpGlbMngr.load() != nullptr) {
    PC_LOG_INFO("all ready in");
    return PROJECTION_E_OK;
  }
  auto *pstMngr = new (std::nothrow) ProjectionClientRtpGlbMngr();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("malloc failed");
    return PROJECTION_E_FAILED;
  }
  pstMngr->pCipher = ProjectionClientCipherCreate();
  g_pstRtpGlbMngr.store(pstMngr);
  if (pstMngr->pCipher == nullptr || InitRtp(pstMngr, pcLocalAddr) != PROJECTION_E_OK) {
    PC_LOG_ERR("init rtp failed");
    return PROJECTION_E_FAILED;
  }
  pstMngr->bRun.store(1);
  if (PLAX_PthreadCreate(&pstMngr->stThread, nullptr, CodecDataSendThread, pstMngr) != 0) {
    pstMngr->bRun.store(0);
    PC_LOG_ERR("PLAX_PthreadCreate stCodecSendThread failed");
    return PROJECTION_E_FAILED;
  }
  pstMngr->bThread = true;
  StartPrintTimer(pstMngr);
  g_bRtpReady.store(1);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientRtpAdapterUninit(void) {
  g_bRtpReady.store(0);
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  pstMngr->bRun.store(0);
  if (pstMngr->bThread) {
    const int iRet = PLAX_PthreadJoin(pstMngr->stThread, nullptr);
    if (iRet != 0) {
      PC_LOG_ERR("PLAX_PthreadJoin stCodecSendThread failed:0x%x!", static_cast<unsigned>(iRet));
    }
  }
  StopPrintTimer(pstMngr);
  g_pstRtpGlbMngr.store(nullptr);
  // Producers that found the adapter ready before the stop finish their packet first: once the
  // count is seen at 0 they are all out (later ones find the ready flag clear and touch
  // nothing).
  if (!ProjectionClientWaitUntilZero(g_uiProducersInside, kStopWaitMs, 1)) {
    // A producer stuck inside the stack: the manager is left allocated rather than freed
    // under it.
    PC_LOG_ERR("rtp adapter stop: a sender is still inside after %u ms", kStopWaitMs);
    return PROJECTION_E_FAILED;
  }
  UninitRtp(pstMngr);
  {
    PlaxScopedLock lock(&pstMngr->stCipherLock);
    Wipe(pstMngr);
    ProjectionClientCipherFree(pstMngr->pCipher);
    pstMngr->pCipher = nullptr;
  }
  delete pstMngr;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientRtpSetRemoteAddr(const RtpNwAddress *pstAddr) {
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr || pstAddr == nullptr) return PROJECTION_E_FAILED;
  return TransportSetRemoteAddr(pstMngr->ulTransport, pstAddr, 0);
}

uint32_t ProjectionClientRtpSetEncyptMode(uint32_t uiStoredMode, uint32_t uiCompatibility) {
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  pstMngr->uiStoredMode.store(uiStoredMode);
  pstMngr->uiEncryptMode.store(uiCompatibility != 0 ? uiStoredMode : 0u);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientRtpGetOrgEncyptMode(void) {
  const ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  return pstMngr != nullptr ? pstMngr->uiStoredMode.load() : 0u;
}

uint32_t ProjectionClientRtpGetEncyptMode(void) {
  const ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  return pstMngr != nullptr ? pstMngr->uiEncryptMode.load() : 0u;
}

uint32_t ProjectionClientRtpSetSessionKeys(uint32_t uiSerial, int32_t iKeyIndex,
                                           const uint8_t *pucKey0, const uint8_t *pucKey1,
                                           const uint8_t *pucIv) {
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr || pucKey0 == nullptr || pucIv == nullptr) return PROJECTION_E_FAILED;
  // An odd index selects the second slot: without a second key it would encrypt with whatever
  // that slot holds (zeros, or an earlier session's key), so it is refused like a missing key.
  if (iKeyIndex >= 0 && iKeyIndex % 2 == 1 && pucKey1 == nullptr) {
    PC_LOG_ERR("key index %d without a second key", iKeyIndex);
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock lock(&pstMngr->stCipherLock);
  pstMngr->uiSerial = uiSerial;
  std::memcpy(pstMngr->aaucKey[0], pucKey0, sizeof(pstMngr->aaucKey[0]));
  if (pucKey1 != nullptr) std::memcpy(pstMngr->aaucKey[1], pucKey1, sizeof(pstMngr->aaucKey[1]));
  std::memcpy(pstMngr->aucIv, pucIv, sizeof(pstMngr->aucIv));
  pstMngr->iKeyIndex = iKeyIndex;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientUpdateRtpConfig(void) {
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstMngr == nullptr || pstTcp == nullptr) return PROJECTION_E_FAILED;
  // The session the authorisation stored in the connection manager becomes the adapter's own
  // copy (a connection without a stored key keeps what was set directly).
  {
    PlaxScopedLock connLock(pstTcp->stKeyLock.Get());
    if (pstTcp->udwKeyIndex >= 0) {
      PlaxScopedLock lock(&pstMngr->stCipherLock);
      pstMngr->uiSerial = pstTcp->udwSerial;
      pstMngr->iKeyIndex = pstTcp->udwKeyIndex;
      std::memcpy(pstMngr->aaucKey, pstTcp->aacKey[0], sizeof(pstMngr->aaucKey[0]));
      std::memcpy(pstMngr->aaucKey[1], pstTcp->aacKey[1], sizeof(pstMngr->aaucKey[1]));
      std::memcpy(pstMngr->aucIv, pstTcp->acIV, sizeof(pstMngr->aucIv));
    }
  }
  uint32_t uiSerial = 0;
  {
    PlaxScopedLock lock(&pstMngr->stCipherLock);
    uiSerial = pstMngr->uiSerial;
  }
  const struct {
    RtpHandle ulHandle;
    uint32_t uiType;
    uint32_t uiRtcp;
  } kStreams[] = {{pstMngr->aulRtp[kVideo], kStreamVideo, 0},
                  {pstMngr->aulRtp[kAudio], kStreamAudio, 0},
                  {pstMngr->aulRtp[kMouse], kStreamMouse, 0},
                  {pstMngr->ulRtcp, kStreamVideo, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t uiKey = MultiplexKey(uiSerial, kStreams[i].uiType, kStreams[i].uiRtcp);
    PC_LOG_INFO("set mul index=%d ucStrmType=%d, flag=%x", static_cast<int>(uiSerial & 31u),
                static_cast<int>(kStreams[i].uiType), uiKey);
    const uint32_t uiRet =
        kStreams[i].uiRtcp != 0
            ? RtcpConfigTransportMultiplex(kStreams[i].ulHandle, 3, uiKey, kKeyWidth)
            : RtpConfigTransportMultiplex(kStreams[i].ulHandle, uiKey, kKeyWidth);
    if (uiRet != 0) PC_LOG_ERR("RtpConfigTransportMultiplex fail!");
  }
  const RtpStreamNotifyFn pfnFill =
      (pstTcp->udwServerFeature.load() & 1u) != 0 ? FillRtpExtendHdr : nullptr;
  for (RtpHandle ulRtp : pstMngr->aulRtp)
    (void)RtpSetStreamNotify(ulRtp, pfnFill);
  (void)RtpSetBandwidth(pstMngr->aulRtp[kAudio], 9216);
  (void)RtpSetBandwidth(pstMngr->aulRtp[kMouse], 9216);
  (void)RtpSetBandwidth(pstMngr->aulRtp[kVideo], 32768);
  (void)RtpSetBurstyBandwidth(pstMngr->aulRtp[kVideo], 65536);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientRtpSetAudioSwitch(uint32_t uiOn) {
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  pstMngr->bAudioSwitch.store(uiOn);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientRtpSetPeerRate(uint32_t uiKbps) {
  const ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr || uiKbps == 0) return PROJECTION_E_FAILED;
  // One rate for the share: the receiver takes the screen, the sound and the mouse data on one
  // port, so their packets and resends are counted against it together.
  if (TransportSetPeerBandwidth(pstMngr->ulTransport, uiKbps) != 0) {
    PC_LOG_ERR("TransportSetPeerBandwidth fail: %u", uiKbps);
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

void ProjectionClientRtpEndResends(void) {
  const ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return;
  for (RtpHandle ulRtp : pstMngr->aulRtp)
    RtpComClearAllList(&ulRtp);
}

uint32_t ProjectionClientRtpLocalPort(void) {
  const ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  return pstMngr != nullptr ? pstMngr->uiLocalPort : 0u;
}

uint64_t ProjectionClientRtpHandle(uint32_t uiWhich) {
  const ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return 0;
  if (uiWhich < 3) return pstMngr->aulRtp[uiWhich];
  return uiWhich == 3 ? pstMngr->ulRtcp : (uiWhich == 4 ? pstMngr->ulTransport : 0);
}

uint32_t ProjectionClientSendVelAuxData(uint8_t *pucPacket, uint32_t uiLength, void *, void *) {
  ProducerGuard guard;
  if (g_bRtpReady.load() == 0 || pucPacket == nullptr || uiLength == 0) return PROJECTION_E_OK;
  if (uiLength < RTP_HEADER_SIZE) return PROJECTION_E_FAILED;
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  RtpBuffer *pstBuf = AllocPacketBuffer();
  if (pstBuf == nullptr) {
    LogFailRun(kRunVideoAlloc, "RtpApiAllocBuffer err!");
    return PROJECTION_E_FAILED;
  }
  EndFailRun(kRunVideoAlloc, "RtpApiAllocBuffer err!");
  uint32_t uiSlot = 0;
  if (EncryptInto(pstBuf, pucPacket + RTP_HEADER_SIZE, uiLength - RTP_HEADER_SIZE, &uiSlot) !=
      PROJECTION_E_OK) {
    PC_LOG_ERR("VelPackEncryptData err!");
    RtpApiFreeBuffer(pstBuf);
    return PROJECTION_E_FAILED;
  }
  uint8_t *pucHeader = pstBuf->pucData;
  std::memcpy(pucHeader, pucPacket, RTP_HEADER_SIZE);
  const uint32_t uiCount = pstMngr->uiVideoSendCnt.fetch_add(1);
  if (uiCount % kVideoLogPeriod == 0) {
    PC_LOG_INFO("video RtpSendBuffer videoSendCnt %u datalen %u ", uiCount + 1,
                pstBuf->uiLength - RTP_HEADER_SIZE);
  }
  pucHeader[0] = static_cast<uint8_t>(pucHeader[0] & ~0x10u);
  SetPayloadType(pucHeader, uiSlot);
  const auto usSeq = static_cast<uint16_t>((pucHeader[2] << 8) | pucHeader[3]);
  const uint16_t usLast = pstMngr->usLastVideoSeq.exchange(usSeq);
  if (usSeq != static_cast<uint16_t>(usLast + 1)) {
    PC_LOG_WARN("Lost No.%d Package, last package is No.%d.", usSeq, usLast);
  }
  if (RtpSendBuffer(pstMngr->aulRtp[kVideo], pstBuf, RTP_SEND_TIMESTAMP | RTP_SEND_SSRC) != 0) {
    LogFailRun(kRunVideoSend, "RtpSendBuffer err!");
    RtpApiFreeBuffer(pstBuf);
    return PROJECTION_E_FAILED;
  }
  EndFailRun(kRunVideoSend, "RtpSendBuffer err!");
  return PROJECTION_E_OK;
}

int ProjectionClientSendVelAuxDataFn(uint8_t *pucPacket, uint32_t uiLength, void *pInfo,
                                     void *pContext) {
  return static_cast<int>(ProjectionClientSendVelAuxData(pucPacket, uiLength, pInfo, pContext));
}

void ProjectionClientAudioCallback(const uint8_t *pucChunk, uint32_t uiLength) {
  ProducerGuard guard;
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (g_bRtpReady.load() == 0 || pstMngr == nullptr || pucChunk == nullptr || uiLength == 0 ||
      pstMngr->bAudioSwitch.load() == 0) {
    return;
  }
  for (uint32_t uiAt = 0; uiAt < uiLength;) {
    const uint32_t uiPiece =
        uiLength - uiAt > PROJECTION_AUDIO_PIECE ? PROJECTION_AUDIO_PIECE : uiLength - uiAt;
    const bool bLast = uiAt + uiPiece == uiLength;
    RtpBuffer *pstBuf = AllocPacketBuffer();
    if (pstBuf == nullptr) {
      LogFailRun(kRunAudioAlloc, "AUDIO_ Queue is full!");
      return;
    }
    EndFailRun(kRunAudioAlloc, "AUDIO_ Queue is full!");
    std::memset(pstBuf->pucData, 0, RTP_HEADER_SIZE);
    uint32_t uiSlot = 0;
    if (EncryptInto(pstBuf, pucChunk + uiAt, uiPiece, &uiSlot) != PROJECTION_E_OK) {
      PC_LOG_ERR("AUDIO_  VelPackEncryptData err!");
      RtpApiFreeBuffer(pstBuf);
      return;
    }
    pstBuf->pucData[0] = 0x80;  // version 2
    if (bLast) pstBuf->pucData[1] = 0x80;
    SetPayloadType(pstBuf->pucData, uiSlot);
    if (RtpSendBuffer(pstMngr->aulRtp[kAudio], pstBuf,
                      RTP_SEND_SEQUENCE | RTP_SEND_TIMESTAMP | RTP_SEND_SSRC) != 0) {
      RtpApiFreeBuffer(pstBuf);
    }
    uiAt += uiPiece;
  }
}

uint32_t ProjectClientMouseDataSendToServer(uint8_t *pucData, uint32_t uiLength) {
  ProducerGuard guard;
  if (g_bRtpReady.load() == 0) return PROJECTION_E_OK;
  if (pucData == nullptr || uiLength == 0) {
    PC_LOG_ERR("No data to submit!");
    return PROJECTION_E_OK;
  }
  ProjectionClientRtpGlbMngr *pstMngr = g_pstRtpGlbMngr.load();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  RtpBuffer *pstBuf = AllocPacketBuffer();
  if (pstBuf == nullptr) {
    LogFailRun(kRunMouseAlloc, "Queue is full!");
    return PROJECTION_E_FAILED;
  }
  EndFailRun(kRunMouseAlloc, "Queue is full!");
  uint32_t uiSlot = 0;
  if (EncryptInto(pstBuf, pucData, uiLength, &uiSlot) != PROJECTION_E_OK) {
    PC_LOG_ERR("VelPackEncryptData err!");
    RtpApiFreeBuffer(pstBuf);
    return PROJECTION_E_FAILED;
  }
  std::memset(pstBuf->pucData, 0, RTP_HEADER_SIZE);
  pstBuf->pucData[0] = 0x80;
  SetPayloadType(pstBuf->pucData, uiSlot);
  if (RtpSendBuffer(pstMngr->aulRtp[kMouse], pstBuf,
                    RTP_SEND_SEQUENCE | RTP_SEND_TIMESTAMP | RTP_SEND_SSRC) != 0) {
    RtpApiFreeBuffer(pstBuf);
  }
  return PROJECTION_E_OK;
}

int ProjectClientMouseDataSendFn(uint8_t *pucData, uint32_t uiLength) {
  return static_cast<int>(ProjectClientMouseDataSendToServer(pucData, uiLength));
}

uint32_t ProjectionClientSetMoveState(uint32_t uiState) {
  const ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  const uint32_t uiStatus = pstTcp->nVelStatus.load();
  if (uiStatus < PROJECTION_C_STATUS_VERIFY || uiStatus > PROJECTION_C_STATUS_SEND) {
    PC_LOG_ERR("forbiden set move state, status: %d", static_cast<int>(uiStatus));
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("send moveState switch %u", uiState);
  const uint32_t uiRet = ProjectionClientSentTlsCtrlMessage(
      30004, static_cast<uint16_t>(uiState & 0xFFFFu), 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%d] notify moveState  fail", 30004);
  }
  return uiRet;
}

int ProjectionClientSetMoveStateFn(uint32_t uiState) {
  return static_cast<int>(ProjectionClientSetMoveState(uiState));
}
