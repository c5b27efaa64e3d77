// The callback adapters of the VXE_V_ C interface, the frame dumper, and the registration and
// removal of the hook adapters and notifiers of capture and encoder-channel handles.
#include "engine/channel/api/vxe_v_callback_adapters.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/channel/api/vxe_v_capture_internal.h"
#include "engine/channel/api/vxe_v_entry.h"
#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_network.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/transport/rtp_rtcp/rtp_dump.h"
#include "engine/transport/wrappers/file_wrapper.h"
#include "engine/transport/wrappers/trace.h"

using namespace vxe_engine;  // the adapters are the engine namespace's
using vxe_engine::kTraceDebug;
using vxe_engine::kTraceError;
using vxe_engine::kTraceKindApi;
using vxe_engine::kTraceKindGeneral;
using vxe_engine::kTraceKindModule;
using vxe_engine::kTraceKindStats;
using vxe_engine::kTraceWarning;

namespace {

constexpr int kNoId = -1;
constexpr uint64_t kSendBlockMs = 300;     // a packet callback slower than this is traced
constexpr uint64_t kStreamDumpMs = 30000;  // stream and pcap dumps end after 30 s
constexpr size_t kDumpNameBytes = 256;     // file-name buffer of a dump
constexpr size_t kDumpNameMax = 235;       // characters written at most
constexpr size_t kLayoutNameBytes = 16;

// The _VXE_V_FRAME of a hooked frame or packet; it points at the engine's buffer.
_VXE_V_FRAME FrameOf(const HookParams &stParams) {
  _VXE_V_FRAME stFrame = {};
  uint32_t uiCode = VXE_V_IMAGE_NONE;
  (void)VXE_Video_RawVideoTypeConversionFrom(static_cast<int32_t>(stParams.rawType), &uiCode);
  stFrame.eFormat = uiCode;
  stFrame.uiWidth = stParams.width;
  stFrame.uiHeight = stParams.height;
  stFrame.pcData = stParams.buffer;
  stFrame.uiDataLen = stParams.length;
  return stFrame;
}

const char *LayoutName(uint32_t uiRawType) {
  static const char *const kNames[] = {"I420",  "YV12",  "YUY2",   "UYVY",     "IYUV",
                                       "ARGB",  "RGB24", "RGB565", "ARGB4444", "ARGB1555",
                                       "MJPEG", "NV12",  "NV21"};
  return uiRawType < sizeof(kNames) / sizeof(kNames[0]) ? kNames[uiRawType] : "unknown";
}

vxe_engine::ViECapture *Capture() {
  return g_stVideoEngineCtx.pstViECapture;
}
vxe_engine::ViECodec *Codec() {
  return g_stVideoEngineCtx.pstViECodec;
}
vxe_engine::ViENetwork *Network() {
  return g_stVideoEngineCtx.pstViENetwork;
}

}  // namespace

namespace vxe_engine {

// ---- CallbackGate ------------------------------------------------------------------------------

bool CallbackGate::Enter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bOpen) return false;
  m_inside.push_back(std::this_thread::get_id());
  return true;
}

void CallbackGate::Leave() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_inside.begin(); it != m_inside.end(); ++it) {
    if (*it != std::this_thread::get_id()) continue;
    m_inside.erase(it);
    break;
  }
  m_left.notify_all();
}

void CallbackGate::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bOpen = true;
}

void CallbackGate::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bOpen = false;
}

bool CallbackGate::InsideOnThisThread() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::thread::id &id : m_inside)
    if (id == std::this_thread::get_id()) return true;
  return false;
}

bool CallbackGate::WaitOthersLeft(uint32_t uiMaxMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const std::thread::id self = std::this_thread::get_id();
  return m_left.wait_for(lock, std::chrono::milliseconds(uiMaxMs), [&] {
    for (const std::thread::id &id : m_inside)
      if (id != self) return false;
    return true;
  });
}

// ---- TransportImpl -----------------------------------------------------------------------------

TransportImpl::~TransportImpl() {
  m_pvOwner = nullptr;
  m_fxnPkt = nullptr;
  m_fxnUnsent = nullptr;
}

int TransportImpl::SendPacket(int, const void *pData, int iLength, int, int iKeyFrame, int) {
  const VXE_V_PKT_CALLBACK fxnPkt = m_fxnPkt.load();
  // Nothing goes anywhere without a callback or a packet: report that nothing was sent.
  if (fxnPkt == nullptr || pData == nullptr || iLength <= 0) return 0;
  const GatePass pass(m_pGate.get());
  if (!pass.In()) return 0;  // the channel is stopping or stopped
  const uint64_t ulStart = VxeWallClockMs();
  fxnPkt(m_uiPktUserID.load(), 0, static_cast<const uint8_t *>(pData),
         static_cast<uint32_t>(iLength), iKeyFrame);
  const uint64_t ulEnd = VxeWallClockMs();
  if (ulEnd > ulStart && ulEnd - ulStart > kSendBlockMs)
    VXE_TRACE(kTraceKindStats, kTraceError, kNoId, "SendPacket Block > %u ms",
              static_cast<unsigned>(ulEnd - ulStart));
  return iLength;
}

int TransportImpl::SendRTCPPacket(int, const void *pData, int iLength) {
  const VXE_V_PKT_CALLBACK fxnPkt = m_fxnPkt.load();
  if (fxnPkt == nullptr || pData == nullptr || iLength <= 0) return 0;
  const GatePass pass(m_pGate.get());
  if (!pass.In()) return 0;
  fxnPkt(m_uiPktUserID.load(), 1, static_cast<const uint8_t *>(pData),
         static_cast<uint32_t>(iLength), 0);
  return iLength;
}

int TransportImpl::GetUnsentPktCount() {
  const VXE_V_UNSENT_PKT_CALLBACK fxnUnsent = m_fxnUnsent.load();
  if (fxnUnsent == nullptr) return 0;
  const GatePass pass(m_pGate.get());
  return pass.In() ? fxnUnsent(m_uiUnsentUserID.load()) : 0;
}

void TransportImpl::SetSendPacketCB(uint64_t uiUserID, void *pvOwner,
                                    VXE_V_PKT_CALLBACK fxnCallback) {
  // The user id goes first: a packet sent meanwhile sees the old callback with the new id at
  // worst, never a new callback with a stale id.
  m_fxnPkt = nullptr;
  m_uiPktUserID = uiUserID;
  m_pvOwner = pvOwner;
  m_fxnPkt = fxnCallback;
}

void TransportImpl::SetUnsentPktCallBack(uint64_t uiUserID, void *pvOwner,
                                         VXE_V_UNSENT_PKT_CALLBACK fxnCallback) {
  m_fxnUnsent = nullptr;
  m_uiUnsentUserID = uiUserID;
  m_pvOwner = pvOwner;
  m_fxnUnsent = fxnCallback;
}

// ---- DataHookImpl ------------------------------------------------------------------------------

DataHookImpl::DataHookImpl(void *pvOwner, VXE_V_HOOK_CALLBACK fxnHook, uint32_t uiPointId,
                           uint64_t uiUserID)
    : m_pvOwner(pvOwner), m_fxnHook(fxnHook), m_uiPointId(uiPointId), m_uiUserID(uiUserID) {}

DataHookImpl::~DataHookImpl() {
  m_pvOwner = nullptr;
  m_fxnHook = nullptr;
}

void DataHookImpl::OutputHookData(HookParams *pParams) {
  const VXE_V_HOOK_CALLBACK fxnHook = m_fxnHook.load();
  if (pParams == nullptr || m_pvOwner.load() == nullptr || fxnHook == nullptr) return;
  _VXE_V_FRAME stFrame = FrameOf(*pParams);
  const uint64_t ulOld = m_ulTraceCounter.fetch_add(1);
  const int iHooked = m_ucHooked.load();
  if ((ulOld & m_ulTraceMask) == 0)
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kNoId,
              "_isHooked %d, rawType:%d, pBuf:%p, uiDataLen:%d", iHooked,
              static_cast<int>(pParams->rawType), static_cast<void *>(pParams->buffer),
              static_cast<int>(pParams->length));
  if (pParams->length <= 4)
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId,
              "_isHooked %d, rawType:%d, pBuf:%p, uiDataLen:%d", iHooked,
              static_cast<int>(pParams->rawType), static_cast<void *>(pParams->buffer),
              static_cast<int>(pParams->length));
  const GatePass pass(m_pGate.get());
  if (!pass.In()) return;  // the channel is stopping or stopped, or going
  const GatePass own(m_pOwnGate.get());
  if (!own.In()) return;  // this hook is being removed
  fxnHook(m_uiUserID.load(), m_uiPointId, &stFrame);
  m_ucHooked = 1;
}

void DataHookImpl::SetHookCallback(uint64_t uiUserID, VXE_V_HOOK_CALLBACK fxnHook) {
  m_fxnHook = nullptr;
  m_uiUserID = uiUserID;
  m_fxnHook = fxnHook;
}

// ---- Notifiers ---------------------------------------------------------------------------------

CapFirFrameImpl::CapFirFrameImpl(void *pvOwner, VXE_V_MSG_CALLBACK fxnMsg, uint64_t uiUserID)
    : m_pvOwner(pvOwner), m_fxnMsg(fxnMsg), m_uiUserID(uiUserID) {}

CapFirFrameImpl::~CapFirFrameImpl() {
  m_pvOwner = nullptr;
  m_fxnMsg = nullptr;
}

void CapFirFrameImpl::NotifyCapFirFrame() {
  const VXE_V_MSG_CALLBACK fxnMsg = m_fxnMsg.load();
  if (fxnMsg == nullptr) return;
  const GatePass pass(m_pGate.get());
  if (pass.In()) fxnMsg(m_uiUserID.load(), VXE_V_MSG_CAMERA_FIRSTFRAME, nullptr);
}

void CapFirFrameImpl::SetCallback(uint64_t uiUserID, VXE_V_MSG_CALLBACK fxnMsg) {
  m_fxnMsg = nullptr;
  m_uiUserID = uiUserID;
  m_fxnMsg = fxnMsg;
}

void VideoCaptureDeviceChangeImpl::OnDeviceChange(
    const vxe_engine::VideoCaptureDeviceChangeRecord &stChange) {
  OnCapDeviceChangeHandle(const_cast<vxe_engine::VideoCaptureDeviceChangeRecord *>(&stChange));
}

void VideoCaptureDeviceChangeImpl::OnCapDeviceChange() {
  OnCapDeviceChangeHandle(nullptr);
}

void VideoCaptureDeviceChangeImpl::OnCapDeviceChangeHandle(void *pvChange) {
  if (m_fxnMsg == nullptr) return;
  const GatePass pass(m_pGate.get());
  if (pass.In()) m_fxnMsg(m_uiUserID, VXE_V_MSG_DEVICE_CHANGE, pvChange);
}

ViEUpResampleImpl::~ViEUpResampleImpl() {
  m_pvOwner = nullptr;
  m_fxnMsg = nullptr;
}

int ViEUpResampleImpl::UpResample() {
  if (m_pvOwner == nullptr || m_fxnMsg == nullptr) return 0;
  const GatePass pass(m_pGate.get());
  if (pass.In()) m_fxnMsg(m_uiUserID, VXE_V_MSG_UP_RESAMPLE, nullptr);
  return 0;
}

ViENetQualityChangeImpl::~ViENetQualityChangeImpl() {
  m_pvOwner = nullptr;
  m_fxnMsg = nullptr;
}

void ViENetQualityChangeImpl::OnNetQualityChange(int, int iQuality) {
  constexpr _VXE_V_MSG_TYPE kNetQuality = 403;
  if (m_fxnMsg != nullptr)
    m_fxnMsg(m_uiUserID, kNetQuality, reinterpret_cast<void *>(static_cast<intptr_t>(iQuality)));
}

ViEIDRRequestReceiveImpl::~ViEIDRRequestReceiveImpl() {
  m_pvOwner = nullptr;
  m_fxnMsg = nullptr;
}

void ViEIDRRequestReceiveImpl::IDRRequestReceive() {
  constexpr _VXE_V_MSG_TYPE kIdrReceive = 404;
  if (m_fxnMsg != nullptr) m_fxnMsg(m_uiUserID, kIdrReceive, nullptr);
}

RenderRdrInfoChangeImpl::~RenderRdrInfoChangeImpl() {
  m_pvOwner = nullptr;
  m_fxnMsg = nullptr;
}

void RenderRdrInfoChangeImpl::RdrInfoChange(int, unsigned uiWidth, unsigned uiHeight) {
  constexpr _VXE_V_MSG_TYPE kRenderInfo = 500;
  uint32_t uiSize = (uiWidth & 0xFFFFu) | (static_cast<uint32_t>(uiHeight) << 16);
  if (m_fxnMsg != nullptr) m_fxnMsg(m_uiUserID, kRenderInfo, &uiSize);
}

RenderCallbackImpl::~RenderCallbackImpl() {
  m_pvOwner = nullptr;
  m_fxnFrame = nullptr;
}

void RenderCallbackImpl::OutputRenderCallback(HookParams *pParams) {
  if (pParams == nullptr || m_pvOwner == nullptr || m_fxnFrame == nullptr) return;
  _VXE_V_FRAME stFrame = FrameOf(*pParams);
  m_fxnFrame(m_uiUserID, &stFrame);
}

void RenderCallbackImpl::SetHookCallback(uint64_t uiUserID, VXE_V_FRAME_CALLBACK fxnFrame) {
  m_uiUserID = uiUserID;
  m_fxnFrame = fxnFrame;
}

void TraceCallbackImpl::Print(int iKind, vxe_engine::TraceLevel eLevel, char *pszText, int iLength,
                              int iFlag) {
  // The trace guarantees two writable bytes after the line.
  if (pszText == nullptr || iLength < 0 || iLength > vxe_engine::kTraceMaxLineLength) return;
  pszText[iLength] = '\n';
  pszText[iLength + 1] = '\0';
  if (m_fxnTrace != nullptr)
    (void)m_fxnTrace(nullptr, nullptr, nullptr, iKind, static_cast<int>(eLevel), iFlag, pszText);
}

// ---- DataPreRecode -----------------------------------------------------------------------------

DataPreRecode::~DataPreRecode() {
  (void)ResetLocked();  // nobody else holds the dumper any more
}

void DataPreRecode::SetHookCallback(uint64_t uiUserID, int iPoint) {
  m_uiUserID = uiUserID;
  m_uiPoint = iPoint < 0 ? 0u : static_cast<uint32_t>(iPoint);
}

int DataPreRecode::Reset() {
  PlaxScopedLock lock(m_mutex.Get());
  return ResetLocked();
}

int DataPreRecode::ResetLocked() {
  m_uiDone = 0;
  m_uiFirst = 1;
  delete m_pRecvPcap;
  m_pRecvPcap = nullptr;
  delete m_pSendPcap;
  m_pSendPcap = nullptr;
  int iRet = 0;
  if (m_pStreamFile != nullptr) {
    iRet = fclose(m_pStreamFile);
    m_pStreamFile = nullptr;
  }
  return iRet;
}

void DataPreRecode::OutputHookData(HookParams *pParams) {
  const uint32_t uiPoint = m_uiPoint.load();
  if (pParams == nullptr || uiPoint == 0 || uiPoint > 10) return;
  PlaxScopedLock lock(m_mutex.Get());
  if (m_uiDone == 1) return;
  char acLayout[kLayoutNameBytes] = {};
  const char *pcLayout = LayoutName(pParams->rawType);
  const size_t uiLayoutLen = strlen(pcLayout);
  if (uiLayoutLen >= sizeof(acLayout)) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "memcpy_s error");
    return;
  }
  memcpy(acLayout, pcLayout, uiLayoutLen + 1);
  const char *pcDir = vxe_engine::Trace::GetLogFilePath();
  if (pcDir == nullptr || pcDir[0] == '\0') {
    // Without a log directory nothing is dumped, as no log file is kept: the names would
    // otherwise land in the root of the file system. Said once per arming.
    m_uiDone = 1;
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "no log directory: dump point %u off",
              uiPoint);
    return;
  }
  const unsigned long long ullUid = static_cast<unsigned long long>(m_uiUserID.load());
  const unsigned uiW = pParams->width;
  const unsigned uiH = pParams->height;
  char acName[kDumpNameBytes] = {};
  int iLen = -1;
  switch (uiPoint) {
    case 1:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/CapIn%ux%u_%llu.%s", pcDir, uiW, uiH, ullUid,
                      acLayout);
      break;
    case 2:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/CapOut%ux%u_%llu.%s", pcDir, uiW, uiH, ullUid,
                      "I420");
      break;
    case 3:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/EncIn%ux%u_%llu.%s", pcDir, uiW, uiH, ullUid,
                      acLayout);
      break;
    case 4:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/EncOut_%llu.%s", pcDir, ullUid,
                      pParams->codecType == 4 ? "h263" : "h264");
      break;
    case 5:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/EncSend_%llu.%s", pcDir, ullUid, "pcap");
      break;
    case 6:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/DecRecv_%llu.%s", pcDir, ullUid, "pcap");
      break;
    case 7:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/DecIn_%llu.%s", pcDir, ullUid,
                      pParams->codecType == 14 ? "h263" : "h264");
      break;
    case 8:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/DecOut%ux%u_%llu.%s", pcDir, uiW, uiH, ullUid,
                      "I420");
      break;
    case 9:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/RenderIn%ux%u_%llu.%s", pcDir, uiW, uiH, ullUid,
                      "I420");
      break;
    default:
      iLen = snprintf(acName, kDumpNameMax + 1, "%s/RenderOut%ux%u_%llu.%s", pcDir, uiW, uiH,
                      ullUid, acLayout);
      break;
  }
  if (iLen < 0 || static_cast<size_t>(iLen) > kDumpNameMax) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "snprintf_s fails.");
    return;
  }
  if (uiPoint == 4 || uiPoint == 7) {
    DumpStream(*pParams, acName);
  } else if (uiPoint == 5) {
    DumpPcap(*pParams, acName, &m_pSendPcap);
  } else if (uiPoint == 6) {
    DumpPcap(*pParams, acName, &m_pRecvPcap);
  } else {
    DumpOneFrame(*pParams, acName, uiPoint);
  }
}

void DataPreRecode::DumpOneFrame(const HookParams &stParams, const char *pcFileName,
                                 uint32_t uiPoint) {
  m_uiDone = 1;
  FILE *pFile = VXE_fopen(pcFileName, "wb");
  if (pFile == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId,
              uiPoint <= 3 ? "file:%s open failed" : "file :%s open failed", pcFileName);
    return;
  }
  if (stParams.buffer != nullptr && stParams.length != 0 &&
      fwrite(stParams.buffer, 1, stParams.length, pFile) != stParams.length)
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "fwrite failed");
  (void)fclose(pFile);
}

void DataPreRecode::DumpStream(const HookParams &stParams, const char *pcFileName) {
  if (m_pStreamFile == nullptr) {
    m_pStreamFile = VXE_fopen(pcFileName, "wb");
    if (m_pStreamFile == nullptr) {
      m_uiDone = 1;
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "file:%s open failed", pcFileName);
      return;
    }
  }
  const uint64_t ulNow = VxeWallClockMs();
  bool bLast = false;
  if (m_uiFirst == 1) {
    m_ulStartMs = ulNow;
    m_uiFirst = 0;
  } else if (ulNow > m_ulStartMs && ulNow - m_ulStartMs > kStreamDumpMs) {
    bLast = true;
  }
  if (stParams.buffer != nullptr && stParams.length != 0 &&
      fwrite(stParams.buffer, 1, stParams.length, m_pStreamFile) != stParams.length)
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "fwrite failed");
  if (bLast) {
    m_uiDone = 1;
    (void)fclose(m_pStreamFile);
    m_pStreamFile = nullptr;
  }
}

void DataPreRecode::DumpPcap(const HookParams &stParams, const char *pcFileName,
                             vxe_engine::RtpRtcpSaveToPcap **ppWriter) {
  if (*ppWriter == nullptr) {
    *ppWriter = new (std::nothrow) vxe_engine::RtpRtcpSaveToPcap();
    if (*ppWriter == nullptr) return;
    (void)(*ppWriter)->SetFileName(pcFileName);
  }
  const uint64_t ulNow = VxeWallClockMs();
  bool bLast = false;
  if (m_uiFirst == 1) {
    m_ulStartMs = ulNow;
    m_uiFirst = 0;
  } else if (ulNow > m_ulStartMs && ulNow - m_ulStartMs > kStreamDumpMs) {
    bLast = true;
  }
  if (stParams.buffer != nullptr)
    (void)(*ppWriter)->SavePacketToPcap(stParams.buffer, static_cast<int>(stParams.length), false);
  if (bLast) {
    m_uiDone = 1;
    delete *ppWriter;
    *ppWriter = nullptr;
  }
}

// ---- ViENetworkInputImpl -----------------------------------------------------------------------

ViENetworkInputImpl::ViENetworkInputImpl(int iChannel, void *pvNetwork)
    : m_iChannel(iChannel), m_pvNetwork(pvNetwork) {}

ViENetworkInputImpl::~ViENetworkInputImpl() {
  m_bStop = true;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, kNoId, "&&&dec channel id:%d", m_iChannel);
  STRU_PKT_ITEM *pstNode = m_pstRtpHead;
  for (uint32_t i = 0; i < m_uiRtpCount && pstNode != nullptr; ++i) {
    STRU_PKT_ITEM *pstNext = pstNode->pstNext;
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kNoId,
              "dec channel id:%d index:%d release rtp buf %p %p!", m_iChannel, static_cast<int>(i),
              static_cast<void *>(pstNode), static_cast<void *>(pstNext));
    delete pstNode;
    pstNode = pstNext == m_pstRtpHead ? nullptr : pstNext;
  }
  pstNode = m_pstRtcpHead;
  for (int i = 0; i < 30 && pstNode != nullptr; ++i) {
    STRU_PKT_ITEM *pstNext = pstNode->pstNext;
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kNoId,
              "&&&dec channel id:%d index:%d release rtcp buf %p %p!", m_iChannel, i,
              static_cast<void *>(pstNode), static_cast<void *>(pstNext));
    delete pstNode;
    pstNode = pstNext == m_pstRtcpHead ? nullptr : pstNext;
  }
  m_pstRtpHead = nullptr;
  m_pstRtcpHead = nullptr;
  (void)m_pvNetwork;
  (void)m_uiWord;
}

bool ViENetworkInputImpl::ThreadFunction() {
  usleep(1000);
  usleep(5000);
  return true;
}

bool ViENetworkInputImpl::ReceiveStep() {
  usleep(1000);
  usleep(5000);
  return true;
}

}  // namespace vxe_engine

// ---- AddMemoryQueue
// ------------------------------------------------------------------------------

int AddMemoryQueue(STRU_PKT_ITEM **ppTail, STRU_PKT_ITEM *pHead, unsigned *puiGetMallocNum) {
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "enter AddMemoryQueue!");
  if (ppTail == nullptr || *ppTail == nullptr || pHead == nullptr || puiGetMallocNum == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, kNoId, "input para null in AddMemoryQueue!");
    return -1;
  }
  *puiGetMallocNum = 0;
  STRU_PKT_ITEM *apstNew[VXE_PKT_QUEUE_GROW] = {};
  for (unsigned i = 0; i < VXE_PKT_QUEUE_GROW; ++i) {
    apstNew[i] = new (std::nothrow) STRU_PKT_ITEM();
    if (apstNew[i] == nullptr) {
      // Nothing is linked unless the whole group exists.
      for (unsigned j = 0; j < i; ++j)
        delete apstNew[j];
      VXE_TRACE(kTraceKindModule, kTraceError, kNoId, "input para null in AddMemoryQueue!");
      return -1;
    }
  }
  for (unsigned i = 0; i + 1 < VXE_PKT_QUEUE_GROW; ++i)
    apstNew[i]->pstNext = apstNew[i + 1];
  apstNew[VXE_PKT_QUEUE_GROW - 1]->pstNext = pHead;
  (*ppTail)->pstNext = apstNew[0];
  *puiGetMallocNum = VXE_PKT_QUEUE_GROW;
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, kNoId, "leave AddMemoryQueue! *puiGetMallocNum:%d ",
            static_cast<int>(*puiGetMallocNum));
  return 0;
}

// ---- Hook registration
// -----------------------------------------------------------------------------

namespace {

// Replaces the callback of a stored adapter, or stores a new one.
// A new adapter gets the gate of its handle and one of its own before the engine sees it.
bool StoreHook(DataHookImpl **ppstSlot, void *pvOwner, VXE_V_HOOK_CALLBACK fxnHook,
               uint32_t uiPoint, uint64_t uiUserID, const std::shared_ptr<CallbackGate> &pGate) {
  if (*ppstSlot != nullptr) {
    (*ppstSlot)->SetHookCallback(uiUserID, fxnHook);
    return true;
  }
  std::shared_ptr<CallbackGate> pOwnGate(new (std::nothrow) CallbackGate());
  if (pOwnGate == nullptr) return false;
  *ppstSlot = new (std::nothrow) DataHookImpl(pvOwner, fxnHook, uiPoint, uiUserID);
  if (*ppstSlot == nullptr) return false;
  (*ppstSlot)->SetGates(pGate, std::move(pOwnGate));
  return true;
}

uint32_t RegisterFailed(int iRet, const char *pcText) {
  VXE_TRACE(kTraceKindApi, kTraceError, kNoId, "%s", pcText);
  return static_cast<uint32_t>(iRet);
}

// The stored hook adapter of one point of a handle, and its removal.
template <class Handle>
struct HookPoint {
  uint32_t (*fnValidate)(const void *hHandle);
  DataHookImpl *Handle::*pSlot;
  uint32_t (*fnRemove)(Handle *pstHandle);
};

uint32_t ValidateCapture(const void *hHandle) {
  return FindCapbDeletedInVideoEngine(hHandle);
}
uint32_t ValidateEncoder(const void *hHandle) {
  return FindEncbDeletedInVideoEngine(hHandle, "hook removal");
}

// The removal of a hook through the interface (see the header): a callback's own removal is
// refused, the calls on other threads are drained with the lock released, and the adapter goes
// only once none is inside its callback.
template <class Handle>
uint32_t WithdrawHook(void *hHandle, const HookPoint<Handle> &stPoint) {
  return VxeWithdrawCallback(
      [&](std::shared_ptr<CallbackGate> *ppGate) {
        const uint32_t uiValid = stPoint.fnValidate(hHandle);
        if (uiValid != 0) return uiValid;
        const DataHookImpl *pHook = static_cast<Handle *>(hHandle)->*stPoint.pSlot;
        *ppGate = pHook != nullptr ? pHook->OwnGate() : nullptr;
        return 0u;
      },
      [&] { return stPoint.fnRemove(static_cast<Handle *>(hHandle)); });
}

uint32_t RemoveCaptureInputHook(STRU_CAPTURE_HANDLE *pstCap) {
  return VideoCapture_CaptureInput_DeregisterHook(
      pstCap, pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL ? 1 : 0);
}

const HookPoint<STRU_CAPTURE_HANDLE> kCaptureInput = {
    ValidateCapture, &STRU_CAPTURE_HANDLE::pstCapInputHook, RemoveCaptureInputHook};
const HookPoint<STRU_CAPTURE_HANDLE> kCaptureOutput = {ValidateCapture,
                                                       &STRU_CAPTURE_HANDLE::pstCapOutputHook,
                                                       VideoCapture_CaptureOutput_DeregisterHook};
const HookPoint<STRU_ENCODER_CHANNEL_HANDLE> kEncoderInput = {
    ValidateEncoder, &STRU_ENCODER_CHANNEL_HANDLE::pstEncInHook,
    EncoderChannel_DeregisterEncInputHook};
const HookPoint<STRU_ENCODER_CHANNEL_HANDLE> kEncoderOutput = {
    ValidateEncoder, &STRU_ENCODER_CHANNEL_HANDLE::pstEncOutHook,
    EncoderChannel_DeregisterEncOutputHook};
const HookPoint<STRU_ENCODER_CHANNEL_HANDLE> kSend = {
    ValidateEncoder, &STRU_ENCODER_CHANNEL_HANDLE::pstSendHook, EncoderChannel_DeregisterSendHook};

}  // namespace

uint32_t VideoCapture_CaptureInput_DeregisterHook(STRU_CAPTURE_HANDLE *pstCap, int bExternal) {
  if (pstCap == nullptr || pstCap->pstCapInputHook == nullptr) return 0;
  const int iRet =
      Capture()->SetCapInputDataHook(static_cast<int>(pstCap->uiCaptureId), nullptr, bExternal);
  if (iRet != 0) return RegisterFailed(iRet, "Deregister video capture data hook callback failed!");
  delete pstCap->pstCapInputHook;
  pstCap->pstCapInputHook = nullptr;
  return 0;
}

uint32_t VideoCapture_CaptureOutput_DeregisterHook(STRU_CAPTURE_HANDLE *pstCap) {
  if (pstCap == nullptr || pstCap->pstCapOutputHook == nullptr) return 0;
  const int iRet = Capture()->DeregisterCapDataHook(static_cast<int>(pstCap->uiCaptureId));
  if (iRet != 0) return RegisterFailed(iRet, "Deregister video capture data hook callback failed!");
  delete pstCap->pstCapOutputHook;
  pstCap->pstCapOutputHook = nullptr;
  return 0;
}

uint32_t EncoderChannel_DeregisterEncInputHook(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  if (pstEnc == nullptr || pstEnc->pstEncInHook == nullptr) return 0;
  const int iRet = Codec()->DeregisterEncInputDataHook(pstEnc->iVEngineChnId);
  if (iRet != 0) return RegisterFailed(iRet, "Deregister encoder input data hook callback failed!");
  delete pstEnc->pstEncInHook;
  pstEnc->pstEncInHook = nullptr;
  return 0;
}

uint32_t EncoderChannel_DeregisterEncOutputHook(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  if (pstEnc == nullptr || pstEnc->pstEncOutHook == nullptr) return 0;
  const int iRet = Codec()->DeregisterEncOutputDataHook(pstEnc->iVEngineChnId);
  if (iRet != 0)
    return RegisterFailed(iRet, "Deregister encoder output data hook callback failed!");
  delete pstEnc->pstEncOutHook;
  pstEnc->pstEncOutHook = nullptr;
  return 0;
}

uint32_t EncoderChannel_DeregisterSendHook(STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  if (pstEnc == nullptr || pstEnc->pstSendHook == nullptr) return 0;
  const int iRet = Network()->DeregisterSendDataHook(pstEnc->iVEngineChnId);
  if (iRet != 0) return RegisterFailed(iRet, "Deregister send data hook callback failed!");
  delete pstEnc->pstSendHook;
  pstEnc->pstSendHook = nullptr;
  return 0;
}

uint32_t VideoCapture_CaptureInput_RegisterHook(uint64_t uiUserID, void *hHandle,
                                                VXE_V_HOOK_CALLBACK fxnHook) {
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hHandle);
  if (uiValid != 0) return uiValid;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hHandle);
  const int bExternal = pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL ? 1 : 0;
  if (fxnHook == nullptr) return WithdrawHook(hHandle, kCaptureInput);
  if (!StoreHook(&pstCap->pstCapInputHook, pstCap, fxnHook, VXE_V_HOOK_CAPTURE_INPUT, uiUserID,
                 pstCap->pstGate))
    return VXE_V_ERR_NO_MEMORY;
  const int iRet = Capture()->SetCapInputDataHook(static_cast<int>(pstCap->uiCaptureId),
                                                  pstCap->pstCapInputHook, bExternal);
  return iRet != 0 ? RegisterFailed(iRet, "Register video capture data hook callback failed!") : 0;
}

uint32_t VideoCapture_CaptureOutput_RegisterHook(uint64_t uiUserID, void *hHandle,
                                                 VXE_V_HOOK_CALLBACK fxnHook) {
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hHandle);
  if (uiValid != 0) return uiValid;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hHandle);
  if (fxnHook == nullptr) return WithdrawHook(hHandle, kCaptureOutput);
  if (!StoreHook(&pstCap->pstCapOutputHook, pstCap, fxnHook, VXE_V_HOOK_CAPTURE_OUTPUT, uiUserID,
                 pstCap->pstGate))
    return VXE_V_ERR_NO_MEMORY;
  const int iRet = Capture()->RegisterCapDataHook(static_cast<int>(pstCap->uiCaptureId),
                                                  *pstCap->pstCapOutputHook);
  return iRet != 0 ? RegisterFailed(iRet, "Register video capture data hook callback failed!") : 0;
}

uint32_t EncoderChannel_RegisterEncInputHook(uint64_t uiUserID, void *hHandle,
                                             VXE_V_HOOK_CALLBACK fxnHook) {
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hHandle, __func__);
  if (uiValid != 0) return uiValid;
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hHandle);
  if (fxnHook == nullptr) return WithdrawHook(hHandle, kEncoderInput);
  if (!StoreHook(&pstEnc->pstEncInHook, pstEnc, fxnHook, VXE_V_HOOK_ENCODER_INPUT, uiUserID,
                 pstEnc->pstGate))
    return VXE_V_ERR_NO_MEMORY;
  const int iRet = Codec()->RegisterEncInputDataHook(pstEnc->iVEngineChnId, *pstEnc->pstEncInHook);
  return iRet != 0 ? RegisterFailed(iRet, "Register encoder input data hook callback failed!") : 0;
}

uint32_t EncoderChannel_RegisterEncOutputHook(uint64_t uiUserID, void *hHandle,
                                              VXE_V_HOOK_CALLBACK fxnHook) {
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hHandle, __func__);
  if (uiValid != 0) return uiValid;
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hHandle);
  if (fxnHook == nullptr) return WithdrawHook(hHandle, kEncoderOutput);
  if (!StoreHook(&pstEnc->pstEncOutHook, pstEnc, fxnHook, VXE_V_HOOK_ENCODER_OUTPUT, uiUserID,
                 pstEnc->pstGate))
    return VXE_V_ERR_NO_MEMORY;
  const int iRet =
      Codec()->RegisterEncOutputDataHook(pstEnc->iVEngineChnId, *pstEnc->pstEncOutHook);
  return iRet != 0 ? RegisterFailed(iRet, "Register encoder output data hook callback failed!") : 0;
}

uint32_t EncoderChannel_RegisterSendHook(uint64_t uiUserID, void *hHandle,
                                         VXE_V_HOOK_CALLBACK fxnHook) {
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hHandle, __func__);
  if (uiValid != 0) return uiValid;
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hHandle);
  if (fxnHook == nullptr) return WithdrawHook(hHandle, kSend);
  if (!StoreHook(&pstEnc->pstSendHook, pstEnc, fxnHook, VXE_V_HOOK_SEND, uiUserID, pstEnc->pstGate))
    return VXE_V_ERR_NO_MEMORY;
  const int iRet = Network()->RegisterSendDataHook(pstEnc->iVEngineChnId, *pstEnc->pstSendHook);
  return iRet != 0 ? RegisterFailed(iRet, "Register send data hook callback failed!") : 0;
}

uint32_t VideoCapture_RegisterCaptureFirstFrame(uint64_t uiUserID, void *hHandle,
                                                VXE_V_MSG_CALLBACK fxnMsg) {
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hHandle);
  if (uiValid != 0) return uiValid;
  if (fxnMsg == nullptr) return 0;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hHandle);
  if (pstCap->pstFirstFrame != nullptr) {
    pstCap->pstFirstFrame->SetCallback(uiUserID, fxnMsg);
  } else {
    pstCap->pstFirstFrame = new (std::nothrow) CapFirFrameImpl(pstCap, fxnMsg, uiUserID);
    if (pstCap->pstFirstFrame == nullptr) return VXE_V_ERR_NO_MEMORY;
    pstCap->pstFirstFrame->SetGate(pstCap->pstGate);
  }
  const int iRet =
      Capture()->RegisterCapFirFrame(static_cast<int>(pstCap->uiCaptureId), *pstCap->pstFirstFrame);
  return iRet != 0 ? RegisterFailed(iRet, "Register video capture data hook callback failed!") : 0;
}

uint32_t EncoderChannel_DeregisterUpResampleCB(void *hHandle) {
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hHandle, __func__);
  if (uiValid != 0) return uiValid;
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hHandle);
  if (pstEnc->pstUpResample == nullptr) return 0;
  (void)Codec()->SetUpResampleCallback(pstEnc->iVEngineChnId, nullptr);
  delete pstEnc->pstUpResample;
  pstEnc->pstUpResample = nullptr;
  return 0;
}

uint32_t EncoderChannel_RegisterUpResampleCB(uint64_t uiUserID, void *hHandle,
                                             VXE_V_MSG_CALLBACK fxnMsg) {
  const uint32_t uiValid = FindEncbDeletedInVideoEngine(hHandle, __func__);
  if (uiValid != 0) return uiValid;
  if (fxnMsg == nullptr) return EncoderChannel_DeregisterUpResampleCB(hHandle);
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hHandle);
  ViEUpResampleImpl *pstNew = new (std::nothrow) ViEUpResampleImpl(pstEnc, fxnMsg, uiUserID);
  if (pstNew == nullptr) return VXE_V_ERR_NO_MEMORY;
  pstNew->SetGate(pstEnc->pstGate);
  // The engine switches to the new notifier before the old one goes.
  (void)Codec()->SetUpResampleCallback(pstEnc->iVEngineChnId, pstNew);
  delete pstEnc->pstUpResample;
  pstEnc->pstUpResample = pstNew;
  return 0;
}
