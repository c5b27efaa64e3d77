// Declarations shared by the files of the projection client (src/projection/); no other
// subsystem includes this header. The exported interface is include/lumora/lumora.h.
//
// Threads of the client: the app's calling threads (exported functions, start-up, shut-down),
// the message-bus loop, the main thread (every interface message, one at a time, from the queue
// "process") and the notify thread (every notification, one at a time, from the queue
// "notify"). Status words shared between threads are std::atomic; records with more than one
// field shared between threads sit behind a platform mutex named at their declaration.
#ifndef LUMORA_PROJECTION_PROJECTION_INTERNAL_H
#define LUMORA_PROJECTION_PROJECTION_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/socket.h>

#include "lumora/lumora.h"
#include "media/media_api.h"
#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

struct ifaddrs;
struct tagMSG_S_Block;
struct tagJEV_XML_NODE_S;

// ---- Result codes ------------------------------------------------------------------------
#define PROJECTION_E_OK 0u
#define PROJECTION_E_FAILED 1u
#define PROJECTION_E_NO_SOCKET 8u
#define PROJECTION_E_ERROR_PARAM_ERROR 18u
#define PROJECTION_E_NO_MEMORY 19u
#define PROJECTION_E_CTRL_TYPE 21u
#define PROJECTION_E_NO_CONFIG 22u
#define PROJECTION_E_NO_TLS 25u
#define PROJECTION_E_XML_NO_VALUE 27u
#define PROJECTION_E_CODE_MALFORMED 28u
#define PROJECTION_E_MSG_TOO_LARGE 0xFFFFFFFFu

// ---- Logging -----------------------------------------------------------------------------
#define PROJECTION_LOG_TAG "PROJECTION_CLIENT"
#define PROJECTION_API_TAG "API"
#define PROJECTION_LOG_ERROR 0u
#define PROJECTION_LOG_WARN 1u
#define PROJECTION_LOG_INFO 2u
#define PROJECTION_LOG_DEBUG 3u

// ProjectionClientLog: writes one line to the client log when it is open and tag, function, file
// and format are all given; otherwise nothing. Any thread.
void ProjectionClientLog(const char *pcTag, uint32_t uiLevel, const char *pcFunction,
                         const char *pcFile, uint32_t uiLine, const char *pcFormat, ...)
    PLAX_PRINTF_LIKE(6, 7);

#define PC_LOG(level, ...) \
  ProjectionClientLog(PROJECTION_LOG_TAG, (level), __func__, __FILE__, __LINE__, __VA_ARGS__)
#define PC_LOG_ERR(...) PC_LOG(PROJECTION_LOG_ERROR, __VA_ARGS__)
#define PC_LOG_WARN(...) PC_LOG(PROJECTION_LOG_WARN, __VA_ARGS__)
#define PC_LOG_INFO(...) PC_LOG(PROJECTION_LOG_INFO, __VA_ARGS__)
#define PC_LOG_DEBUG(...) PC_LOG(PROJECTION_LOG_DEBUG, __VA_ARGS__)
// The entry line of an exported function.
#define PC_API_ENTRY(text) \
  ProjectionClientLog(PROJECTION_API_TAG, PROJECTION_LOG_INFO, __func__, __FILE__, __LINE__, text)

// Log settings: level 0..3, maximum file size in KB, file count and directory.
struct ProjectionClientLogParams {
  uint32_t uiLevel;
  uint32_t uiMaxSizeKB;
  uint32_t uiFileNum;
  char acDirectory[228];
};

#define PROJECTION_LOG_DIR_LIMIT 226u  // the directory holds 1 to 225 characters
#define PROJECTION_LOG_FILE_NAME "projection_client.log"
#define PROJECTION_LOG_SIZE_KB 1024u
#define PROJECTION_LOG_FILE_NUM 10u

uint32_t ProjectionClientStartLog(const ProjectionClientLogParams *pstParams);
uint32_t ProjectionClientSetLogParam(const LumoraLogInfo *pstLogInfo);

// ProjectionClientWipe: overwrites a secret in memory so that no copy outlives its use.
void ProjectionClientWipe(void *pData, size_t uiLen);

// ProjectionClientWaitUntilZero: sleeps in steps of uiStepMs, at most uiMaxMs in all, until
// uiCount is seen at 0. True when it was seen at 0: the verdict is that same reading, never a
// second one (a later increment comes from a user that found the shared record gone).
bool ProjectionClientWaitUntilZero(const std::atomic<uint32_t> &uiCount, uint32_t uiMaxMs,
                                   uint32_t uiStepMs);

// Records a shut-down could not free because a user was still inside after its bounded wait:
// held here (reachable, never freed under that user) until a later shut-down that finds no user
// inside frees them. Used by shut-down only. Trivially destructible, so the records stay
// reachable to the end of the process.
template <typename T, size_t N = 4>
class ProjectionClientKeptRecords {
 public:
  void Keep(T *pstRecord) {
    for (T *&pstSlot : m_apstRecords) {
      if (pstSlot == nullptr) {
        pstSlot = pstRecord;
        return;
      }
    }
    PC_LOG_ERR("no room to keep another record: it is left allocated");
  }
  void FreeAll() {
    for (T *&pstSlot : m_apstRecords) {
      delete pstSlot;
      pstSlot = nullptr;
    }
  }

 private:
  T *m_apstRecords[N] = {};
};

// ---- Interface-message envelope ----------------------------------------------------------

// The payload of every message on "process" and "notify": the media task's envelope
// (tag_MEDIA_MSG, media_api.h), then the body.
using ProjectionClientMsgEnvelope = tag_MEDIA_MSG;

#define PROJECTION_MSG_BLOCK_SIZE 5120u
#define PROJECTION_MSG_TRAILER 44u  // zero bytes behind the body: 60 + body + 44 is posted
#define PROJECTION_MSG_MAX_BODY \
  (PROJECTION_MSG_BLOCK_SIZE - MEDIA_MSG_HEADER_LEN - PROJECTION_MSG_TRAILER)
#define PROJECTION_PROCESS_QUEUE "process"
#define PROJECTION_NOTIFY_QUEUE "notify"
#define PROJECTION_QUEUE_BYTES 0x10000u
#define PROJECTION_QUEUE_COUNT 1024u
#define PROJECTION_MSG_PRIORITY 3u

// Longest wait of one notification for room in a full "notify" queue: the notify thread frees a
// place each time the app's callback returns, so only a callback stuck for this long loses one.
#define PROJECTION_NOTIFY_ROOM_WAIT_MS 10000u
#define PROJECTION_NOTIFY_ROOM_STEP_MS 2u
// The same wait for a live thread (ProjectionClientMarkLiveThread): far below the 2 s heartbeat,
// so that a stuck callback never costs the control channel an answer.
#define PROJECTION_NOTIFY_ROOM_WAIT_LIVE_MS 200u

// ProjectionClientMsgAsynsend: builds one envelope and posts it. A null body counts as length 0.
// A post to a full "notify" queue waits for room (at most PROJECTION_NOTIFY_ROOM_WAIT_MS, while
// the notify thread runs; never on the notify thread itself), so that a burst of outcomes is
// delayed rather than lost. On a live thread the wait is PROJECTION_NOTIFY_ROOM_WAIT_LIVE_MS, and
// none after a wait of that thread ran out until one of its posts finds room again. A
// notification that still finds no room is counted (ProjectionClientNotifyLostCount), logged as
// lost and the queue-full code returned. A post to a full "process" queue is refused at once with
// the bus's queue-full code, which the exported function returns to the app. Returns the bus's
// result (0 posted); 1 when the block cannot be allocated or the body cannot be copied (nothing is
// posted then); 0xFFFFFFFF when body length + 104 exceeds 5120.
uint32_t ProjectionClientMsgAsynsend(uint32_t uiMsgId, uint32_t uiSubValue, uint32_t uiParam1,
                                     uint32_t uiParam2, uint32_t uiParam3, const void *pBody,
                                     uint32_t uiBodyLen, const char *pcFromQueue,
                                     uint32_t uiFromModule, const char *pcToQueue,
                                     uint32_t uiToModule, uint32_t uiPriority);

// Posts to "process" (interface messages) or "notify" (notifications) the way every caller of
// the client does: from and to the same queue, module 0, sub-value 0, param3 0, priority 3.
uint32_t ProjectionClientPostInterfaceMsg(uint32_t uiMsgId, uint32_t uiParam1, uint32_t uiParam2,
                                          const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientPostNotify(uint32_t uiNotifyId, uint32_t uiParam1, uint32_t uiParam2,
                                    const void *pBody, uint32_t uiBodyLen);

// A received envelope, read with bounds checks from a bus block: the fixed fields and a view of
// the body (null when the body length is 0). Returns false for a block that is too short or whose
// body length exceeds what the block carries.
struct ProjectionClientMsgView {
  ProjectionClientMsgEnvelope stHead;
  const uint8_t *pucBody;
  uint32_t uiBodyLen;
  uint32_t uiModule;
};
bool ProjectionClientReadEnvelope(const tagMSG_S_Block *pstBlock, ProjectionClientMsgView *pstOut);

// ---- Client manager ----------------------------------------------------------------------

// Main-thread set-up progress, written by the main thread and polled by start-up.
enum ProjectionClientSetupState : uint32_t {
  PROJECTION_SETUP_PENDING = 0,
  PROJECTION_SETUP_DONE = 1,
  PROJECTION_SETUP_FAILED = 2,
};

// One per process (g_pstClientGlbMngr). Start-up and shut-down run on the app's thread and never
// overlap (the exported functions serialise them); the flags are polled by the service threads.
struct ProjectionClientGlbMngr {
  uint32_t uiModuleType = 0;  // stays 0
  PLAX_THREAD_T stMsgpThread{};
  std::atomic<uint32_t> bIsRuning{0};  // the bus loop was seen running
  PLAX_THREAD_T stMainThread{};
  std::atomic<uint32_t> bIsMainRun{0};  // main-thread loop flag: 1 runs, 2 stopped by shut-down
  PLAX_THREAD_T stMsgNotifyThread{};
  std::atomic<uint32_t> bIsNotifyInit{0};  // notify-thread loop flag
  LumoraNotifyCallback pfnNotifyCallback = nullptr;
  char acAppInfo[LUMORA_APP_INFO_LEN] = {};
  char acExePath[LUMORA_EXE_PATH_LEN] = {};
  std::atomic<uint32_t> bConnectActive{0};
  // Shut-down's own disconnect request (PROJECTION_SHUT_DOWN_*): posted by LumoraUninitialize,
  // marked handled on the main thread, which handles the requests in order, so that every
  // request queued before it has been answered by then.
  std::atomic<uint32_t> uiShutDownRequest{0};
  // Set by shut-down when its bounded wait ran out: a connect request not yet begun is then
  // refused at once (ProjectionClientShutDownRefusesConnect), so that the requests still queued
  // are answered without further delay.
  std::atomic<uint32_t> bShutDownLate{0};
  // What start-up made, so that shut-down releases exactly that, also after a failed start-up.
  std::atomic<uint32_t> uiMainSetupState{PROJECTION_SETUP_PENDING};
  bool bMainThreadCreated = false;
  bool bNotifyThreadCreated = false;
  bool bTcpInit = false;
  bool bMediaDataInit = false;
};

uint32_t ProjectionClientInit(const LumoraAppInfo *pstInitRecord, LumoraNotifyCallback pfnCallback);
uint32_t ProjectionClientUninit(void);
ProjectionClientGlbMngr *ProjectionClientGetGlbMngr(void);
uint32_t ProjectionClientGetModuleType(void);
void ProjectionClientWaitConnectClose(void);
// uiShutDownRequest: none posted, posted and waiting in "process", handled.
enum ProjectionClientShutDownRequest : uint32_t {
  PROJECTION_SHUT_DOWN_NONE = 0,
  PROJECTION_SHUT_DOWN_POSTED = 1,
  PROJECTION_SHUT_DOWN_HANDLED = 2,
};
// ProjectionClientShutDownRequestHandled: called by the disconnect handler (main thread) once it
// has handled shut-down's request. ProjectionClientShutDownRefusesConnect: true once shut-down's
// request was handled (a connect behind it would open a connection nobody ends) or its wait ran
// out (a connect not yet begun would hold up the answers to the requests behind it).
void ProjectionClientShutDownRequestHandled(void);
bool ProjectionClientShutDownRefusesConnect(void);
// True when start-up completed: the main and notify loops run and both queues exist.
bool ProjectionClientIsRunning(void);
// True when called on the client's main or notify thread.
bool ProjectionClientIsClientThread(void);
// True when the notify thread runs and the caller is another thread: a post to a full "notify"
// may then wait for the notify thread to make room.
bool ProjectionClientNotifyWillDrain(void);
// ProjectionClientMarkLiveThread: marks the calling thread as one that must keep answering its
// peer (the control channel's receive thread); ProjectionClientIsLiveThread asks for the mark.
// ProjectionClientUnmarkLiveThread clears the mark when the marked thread ends.
void ProjectionClientMarkLiveThread(void);
void ProjectionClientUnmarkLiveThread(void);
bool ProjectionClientIsLiveThread(void);
// ProjectionClientNotifyLostCount: notifications lost to a full "notify" queue so far.
uint64_t ProjectionClientNotifyLostCount(void);
// ProjectionClientNotifyResetCongestion: a new receive thread starts with its bounded wait again
// (a congested queue seen by an earlier connection's thread says nothing of this one's).
void ProjectionClientNotifyResetCongestion(void);

void ProjectionClientMainMsgProc(tagMSG_S_Block *pstBlock);
void ProjectionClientNotifyMsgProc(tagMSG_S_Block *pstBlock);

// ---- Connection status -------------------------------------------------------------------
enum ProjectionClientStatus : uint32_t {
  PROJECTION_C_STATUS_FREE = 0,
  PROJECTION_C_STATUS_CONNECTING = 1,
  PROJECTION_C_STATUS_TOKEN = 2,
  PROJECTION_C_STATUS_VERIFY = 3,
  PROJECTION_C_STATUS_CONNECT = 4,
  PROJECTION_C_STATUS_SEND = 5,
  PROJECTION_C_STATUS_DISCONNECTING = 6,
};

// ---- Interface messages ------------------------------------------------------------------
enum ProjectionClientInterfaceMsg : uint32_t {
  PROJECTION_MSG_SEARCH_CODE = 0,
  PROJECTION_MSG_CONNECT = 1,
  PROJECTION_MSG_DISCONNECT = 2,
  PROJECTION_MSG_START_PLAY = 3,
  PROJECTION_MSG_STOP_PLAY = 4,
  PROJECTION_MSG_LATEST_VERSION = 5,
  PROJECTION_MSG_MIC_MUTE = 6,
  PROJECTION_MSG_CAMERA_MUTE = 7,
  PROJECTION_MSG_SPEAKER_VOLUME = 8,
  PROJECTION_MSG_LEAVE_CONF = 9,
  PROJECTION_MSG_SPEAKER_MUTE = 10,
  PROJECTION_MSG_END_CONF = 11,
  PROJECTION_MSG_CONF_STATUS = 12,
  PROJECTION_MSG_SHARE_PPT = 13,
  PROJECTION_MSG_CLOSE_CONNECTION = 14,
  PROJECTION_MSG_4K_SUPPORT = 15,
  PROJECTION_MSG_MOUSE_SHAPE = 16,
  PROJECTION_MSG_COUNT = 17,
};

// Discover body (interface message 0, 196 bytes).
struct ProjectionClientDiscoverBody {
  char acCode[LUMORA_CODE_LEN];
  uint32_t uiPort;
  char acLookupAddress[LUMORA_ADDR_LEN];
};
static_assert(sizeof(ProjectionClientDiscoverBody) == 196, "discover body");

// Connect body (interface message 1, 1160 bytes). It carries the password: every copy is wiped
// once used.
struct ProjectionClientConnectBody {
  char acPassword[LUMORA_PASSWORD_LEN];
  uint32_t uiCount;
  uint32_t uiPort;
  char aacAddress[LUMORA_MAX_ADDR_NUM][LUMORA_ADDR_LEN];
};
static_assert(sizeof(ProjectionClientConnectBody) == 1160, "connect body");

using ProjectionClientMsgHandler = uint32_t (*)(uint32_t uiMsgId, const void *pBody,
                                                uint32_t uiBodyLen);

// The connection generation: counted up by every connect attempt that starts. A close request
// (interface message 14) carries the generation of the connection it was raised on as its 4-byte
// body, and the tear-down drops one of an earlier connection, so that a late report of a
// connection already ended never ends the next one. ProjectionClientRequestClose posts it.
uint32_t ProjectionClientConnGeneration(void);
uint32_t ProjectionClientRequestClose(uint32_t uiGeneration);

// The body of the disconnect request that shut-down posts (interface message 2): it tells the app
// of a disconnection only when it ends a connection, since an app that disconnected before has
// heard of that connection's end already.
#define PROJECTION_DISCONNECT_SHUT_DOWN 1u

// ProjectionClientDealInterfaceMsgProc: the dispatcher (main thread).
void ProjectionClientDealInterfaceMsgProc(const ProjectionClientMsgView *pstMsg);
// ProjectionClientNotifyError: posts notify id 0 with the status, unless it is 29.
uint32_t ProjectionClientNotifyError(uint32_t uiStatus);

// Handlers of the interface messages (main thread).
uint32_t ProjectionClientSearchCode(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientConnectServ(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientDisconnectSrv(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientStartPlay(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientStopPlay(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientGetSdkLastestVersion(uint32_t uiMsgId, const void *pBody,
                                              uint32_t uiBodyLen);
uint32_t ProjectionClientConferenceCtrlSet(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientConferenceQueryStatus(uint32_t uiMsgId, const void *pBody,
                                               uint32_t uiBodyLen);
uint32_t ProjectionClientSharePpt(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t MainThreadCloseConnect(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientSend4KSupport(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);
uint32_t ProjectionClientUpdateMouseShape(uint32_t uiMsgId, const void *pBody, uint32_t uiBodyLen);

// ---- Notifications -----------------------------------------------------------------------

// ProjectionClientCertfileInfo: the record of a certificate verification (984 bytes); the first
// 964 bytes are the body of notify id 21.
struct ProjectionClientCertfileInfo {
  uint32_t uiVerifyResult;
  uint8_t aucReserved[980];
};
static_assert(sizeof(ProjectionClientCertfileInfo) == 984, "certificate record");

uint32_t ProjectionClientNotifyErrorStatus(uint32_t uiStatus);
uint32_t ProjectionClientNotifyConnectResult(uint32_t uiStatus, const char *pcBody,
                                             uint32_t uiNotifyId);
uint32_t ProjectionClientNotifySearchCodeRst(uint32_t uiStatus, const char *pcBody,
                                             uint32_t uiNotifyId);
uint32_t ProjectionClientNotifyDisconnect(uint32_t uiValue);
uint32_t ProjectionClientNotifyStartPlay(void);
uint32_t ProjectionClientNotifyStopPlay(void);
uint32_t ProjectionClientNotifyShareStatus(uint32_t uiStatus, uint32_t uiReason);
uint32_t ProjectionClientNotifyConferenceQueryResult(const void *pBody, uint32_t uiLength);
uint32_t ProjectionClientNotifyConferenceSetResult(const void *pBody, uint32_t uiLength);
uint32_t ProjectionClientNotifyConferenceUpdate(const void *pBody, uint32_t uiLength);
uint32_t ProjectionClientNotifyConferenceState(uint32_t uiConfState, uint32_t uiAuxState);
uint32_t ProjectionClientNotifyAuxResult(uint32_t uiResult, uint32_t uiReason);
uint32_t ProjectionClientNotifyReqTokenResult(uint32_t uiResult);
uint32_t ProjectionClientNotifyUpgradeInfo(uint32_t uiResult, const char *pcText,
                                           uint32_t uiLength);
uint32_t ProjectionClientNotifyVerifyCertfileIssuerInfo(
    const ProjectionClientCertfileInfo *pstInfo);
// ProjectionClientNotifyConferenceFailed: notify id 0 with the error status of the conference
// control type and a LumoraErrorInfo holding it; 1 for a type above 5.
uint32_t ProjectionClientNotifyConferenceFailed(uint32_t uiControlType);
// ProjectionClientGetConferenceOper: the result notify id and error status of a conference
// control type. False for a type this client does not know (above 5).
bool ProjectionClientGetConferenceOper(uint32_t uiControlType, uint32_t &uiNotifyId,
                                       LumoraErrorInfo &stErrorInfo);

// ---- Configuration -----------------------------------------------------------------------

#define PROJECTION_POLICY_FILE_NAME "save_share_policy.xml"
#define PROJECTION_POLICY_DIR_LEN 1024u
#define PROJECTION_POLICY_FILE_MAX 65536u  // a larger policy file is refused
#define PROJECTION_SDK_VERSION "LumoraSDK 1.0.0"

// The client's configuration (one per process). It lives behind g_stCfgLock: every access goes
// through ProjectionClientCfgGuard or one of the functions below.
struct ProjectionClientGlbCfg {
  uint32_t udwConnTimeout;
  uint32_t udwSecondWord;
  char acVelCltName[256];
  char acVelCltVersion[128];
  char acDeviceType[256];
  char acProtocol[32];
  char acTransport[32];
  uint32_t uiNoCap;
  uint32_t eShareQuaity;
  uint32_t bIsShareAudio;
  uint32_t isCompatibility;
  uint32_t auiAudioCaps[4];
  int32_t aiVideoCaps[4];
  char caCertpath[LUMORA_TLS_PATH_LEN];
  char acClientCertPath[LUMORA_TLS_PATH_LEN];
  char acTlsReserved1[LUMORA_TLS_PATH_LEN];
  char acTlsReserved2[16];
  uint32_t verifyMode;
  uint32_t uiTlsReserved;
  int32_t iTransWindowValue;
  uint64_t ulTransWindow;
  uint32_t udwDisplayScreen;
  uint32_t audwScreenSize[2];
  uint32_t audwScreenPair2[2];
  // 1 once the app set a policy: the saved policy file then no longer replaces it.
  uint32_t bPolicySetByApp;
  // Absolute directory of the saved policy file: the working directory at start-up.
  char acPolicyDir[PROJECTION_POLICY_DIR_LEN];
};

// Locks the configuration for the guard's lifetime; Get() is the record or null. Never call a
// function of another component while holding it.
class ProjectionClientCfgGuard {
 public:
  ProjectionClientCfgGuard();
  ProjectionClientCfgGuard(const ProjectionClientCfgGuard &) = delete;
  ProjectionClientCfgGuard &operator=(const ProjectionClientCfgGuard &) = delete;
  ProjectionClientGlbCfg *Get() const;

 private:
  PlaxScopedLock m_stLock;  // over the configuration's mutex
};

uint32_t ProjectionClientCfgInit(void);
void ProjectionClientCfgUninit(void);
// ProjectionClientCfgRead: copies the record. 22 when there is none.
uint32_t ProjectionClientCfgRead(ProjectionClientGlbCfg *pstOut);
bool ProjectionClientCfgExists(void);
uint32_t ProjectionClientShareSetPolicyCfg(const LumoraSharePolicy *pstPolicy);
uint32_t ProjectionClientShareGetPolicyCfg(uint32_t *puiPolicy);
uint32_t ProjectionClientSetAudioCapabilityCfg(const LumoraAudioCapability *pstCaps);
uint32_t ProjectionClientSetVideoCapabilityCfg(const LumoraVideoCapability *pstCaps);
uint32_t ProjectionClientSetTransWindowCfg(int32_t iValue, uint64_t ulWindow);
uint32_t ProjectionClientShareSetTlsCfg(const LumoraTlsInfo *pstTls);
uint32_t ProjectionClientSetDisplayScreenCfg(uint32_t uiScreen);
uint32_t ProjectionClientSetScreenInfoCfg(const uint32_t *puiFirst, const uint32_t *puiSecond);
uint32_t ProjectionClientGetSdkVersionCfg(char *pcBuffer, uint32_t uiSize);

// The saved share policy as read from the file.
struct ProjectionClientSharePolicyFile {
  uint32_t bHasQuality;  // the file names a quality
  uint32_t eShareQuaity;
  uint32_t bIsShareAudio;
};

// ProjectionClientReadXmlfile: reads the policy file at the absolute path pcPath (opened
// read-only, at most PROJECTION_POLICY_FILE_MAX bytes). 0 with *pstOut filled; 18 for a null or
// relative path; 1 when the file is missing, unreadable or too large; the parser's codes.
uint32_t ProjectionClientReadXmlfile(const char *pcPath, ProjectionClientSharePolicyFile *pstOut);
// ProjectionClientParseSharePolicy: reads the policy from uiLen bytes of text (need not be
// terminated). 0 with *pstOut filled; 1 when the sound element is missing or the quality is not
// a number in 0..2; 27 for an element without value; the XML library's codes.
uint32_t ProjectionClientParseSharePolicy(const char *pcText, size_t uiLen,
                                          ProjectionClientSharePolicyFile *pstOut);
uint32_t ProjectionClientXmlGetNoteValueByUrl(const tagJEV_XML_NODE_S *pstRoot, const char *pcUrl,
                                              const char **ppcValue);

// ---- Projection codes --------------------------------------------------------------------

#define PROJECTION_IP_TEXT_LEN 128u

uint32_t ParseLocalProjectionCode(const char *pcCode);
// Pure decoders (no system calls), used by ParseLocalProjectionCode and by the tests: each fills
// *pstResult (zeroed first) and returns 0, or 28 for a code they do not accept.
uint32_t ProjectionCodeDecode(const char *pcCode,
                              const char (*paacLocalIps)[PROJECTION_IP_TEXT_LEN],
                              uint32_t uiLocalNum, LumoraDiscoverResult *pstResult);
uint32_t ProjectionCodeDecodeEightDigit(const char *pcCode,
                                        const char (*paacLocalIps)[PROJECTION_IP_TEXT_LEN],
                                        uint32_t uiLocalNum, LumoraDiscoverResult *pstResult);
uint32_t ProjectionCodeDecodeEightAlpha(const char *pcCode, LumoraDiscoverResult *pstResult);
// ProjectionCodePasswordText: uiValue in base 2, most significant digit first, padded on the
// left with '0' to uiWidth digits. 0, or 18 when the text does not fit pcOut.
uint32_t ProjectionCodePasswordText(uint64_t ulValue, uint32_t uiWidth, char *pcOut,
                                    uint32_t uiSize);
// LongIp2StringIp: "%d.%d.%d.%d" of bits 0..7, 8..15, 16..23, 24..31; returns pcText (empty on
// a text that does not fit).
char *LongIp2StringIp(uint32_t uiAddress, char *pcText, uint32_t uiSize);
// ProjectionClientCollectIpv4: the IPv4 addresses of an interface list (entries with a netmask),
// without loopback texts, at most uiMax. Returns the count.
uint32_t ProjectionClientCollectIpv4(const struct ifaddrs *pstList,
                                     char (*paacList)[PROJECTION_IP_TEXT_LEN], uint32_t uiMax);
uint32_t GetLocalIpList(char (*paacList)[PROJECTION_IP_TEXT_LEN], uint32_t uiMax);
uint32_t GetLocalIp(char *pcText, uint32_t uiSize);
void ProjectionClientSearchCodeReset(void);

// ---- Neighbouring sides of the client (start, stop and the queries the core needs) -------

// One candidate receiver address: family (AF_INET or AF_INET6), the canonical address text, the
// text a URL names the host by (an IPv6 address in square brackets) and the socket address with
// the control port.
struct ProjectionClientAddrInfo {
  uint32_t uiFamily;
  char acAddr[PROJECTION_IP_TEXT_LEN];
  char acUrlHost[PROJECTION_IP_TEXT_LEN];
  struct sockaddr_storage stSockAddr;
};

class ProjectionClientHttpsClient;

// HTTPS side: the manager of the receiver connection. The status words are atomics; the texts
// and the selected address sit behind stTextLock. The reply readers (HTTP select thread) write
// their results before they store HttpsResponseType, which the waiting thread polls.
struct ProjectionClientHttpsClientGlbMngr {
  ProjectionClientHttpsClientGlbMngr();
  ~ProjectionClientHttpsClientGlbMngr();  // frees the HTTPS client (https/)
  std::unique_ptr<ProjectionClientHttpsClient> pClient;
  std::atomic<uint32_t> HttpsResponseType{19};
  std::atomic<uint32_t> uiRetryCount{255};
  std::atomic<uint32_t> uiHandshakeCode{0};
  std::atomic<uint32_t> nHttpsResponseStatus{1};
  std::atomic<uint32_t> uiHttpConnected{0};
  std::atomic<PLAX_TIMER_H> hVerifyTimer{nullptr};
  std::atomic<PLAX_TIMER_H> hAuthTimer{nullptr};
  std::atomic<uint32_t> uiAuthPolls{0};
  std::atomic<uint32_t> uiSupportRemote{1};
  std::atomic<uint32_t> uiAesMode{0};  // RTP payload cipher of this connection: 0 CBC, 1 OFB
  std::atomic<uint32_t> udwStatus{0};  // 0 free, 1 connecting, 2 password sent
  std::atomic<uint32_t> uiCtrlPort{0};
  std::atomic<uint32_t> uiHttpsPort{0};
  std::atomic<uint32_t> uiRtpPort{0};
  // One connection attempt: set by its first failure (which alone is notified) and by its first
  // close request (which alone is posted).
  std::atomic<uint32_t> bAttemptFailed{0};
  std::atomic<uint32_t> bCloseRequested{0};
  PlaxMutex stTextLock;  // guards the fields below
  char acSessionId[65] = {};
  char acControlId[65] = {};
  char acSiteName[512] = {};
  char acLocalAddr[PROJECTION_IP_TEXT_LEN] = {};
  ProjectionClientAddrInfo stSelected{};
};

// The manager of the code lookup (one per process).
struct ProjectionClientRkzMngr {
  ProjectionClientRkzMngr();
  ~ProjectionClientRkzMngr();  // frees the HTTPS client (https/)
  std::unique_ptr<ProjectionClientHttpsClient> pClient;
  LumoraDiscoverResult stResult{};  // the current code search (main thread)
  // The reply of the running lookup, written by the HTTP select thread while bOpen is set; the
  // main thread clears bOpen when it stops waiting, so a late reply is dropped.
  PlaxMutex stReplyLock;  // guards the three fields below
  uint32_t bOpen = 0;
  uint32_t bHaveReply = 0;
  LumoraDiscoverResult stReply{};
};
uint32_t ProjectionClientInitHttps(void);
void ProjectionClientUninitHttpsClientToProjectionSrv(void);
uint32_t ProjectionClientInitHttpsToRkz(void);
void ProjectionClientUninitHttpsToRkz(void);
ProjectionClientHttpsClientGlbMngr *ProjectionClientGetHttpsClientGlbMngr(void);
ProjectionClientRkzMngr *ProjectionClientGetRkzMngr(void);
// ParseRkzProjectionCode: resolves a code through the lookup service; the outcome is notified.
uint32_t ParseRkzProjectionCode(const ProjectionClientDiscoverBody *pstBody);
// ProjectionClientCloseHttpConnect: the HTTP side of the tear-down (main thread): timers stopped,
// the HTTPS session closed, the connection's identifiers and addresses cleared. 0, or 1 without
// a manager.
uint32_t ProjectionClientCloseHttpConnect(void);

// Control-channel side: the connection manager. Every field is a status word.
struct ProjectionClientTcpClientGlbMngr {
  std::atomic<uint32_t> nVelStatus{PROJECTION_C_STATUS_FREE};
  std::atomic<uint32_t> udwConfState{0};
  std::atomic<uint32_t> udwHwH264Support{0};
  std::atomic<uint32_t> udwMediaSessionId{0};
  std::atomic<uint32_t> udwServerFeature{0};
  std::atomic<uint32_t> udwLastConfState{0};
  std::atomic<uint32_t> udwLastAuxState{0};
  std::atomic<uint32_t> bUseStandEncrypt{0};  // key and IV come base64-encoded
  // The session values a granted authorisation stored; wiped when the connection ends.
  PlaxMutex stKeyLock;  // guards the fields below
  char acTransmitId[65] = {};
  uint32_t udwSerial = 0;
  int32_t udwKeyIndex = -1;
  uint8_t aacKey[2][33] = {};
  uint8_t acIV[17] = {};
};

// ProjectionClientTcpStoreSession: stores the granted session's transmit id, serial, key (slot
// 0) and IV. 0, or 1 without a manager or for a transmit id that does not fit.
uint32_t ProjectionClientTcpStoreSession(const char *pcTransmitId, uint32_t uiSerial,
                                         const uint8_t *pucKey, const uint8_t *pucIv);
// ProjectionClientTcpWipeSession: wipes the session values (connection tear-down).
void ProjectionClientTcpWipeSession(void);
// Tests only: an observer that sees the session values as they are stored (HTTP select thread).
// Nothing in the library sets one.
using ProjectionClientSessionObserver = void (*)(const char *pcTransmitId, uint32_t uiSerial,
                                                 const uint8_t *pucKey, const uint8_t *pucIv);
void ProjectionClientSetSessionObserver(ProjectionClientSessionObserver pfnObserver);
// The candidate addresses and the race among them for the control port.
uint32_t ProjectionClientGetAddrByHostName(const char *pcAddr, uint32_t uiPort,
                                           ProjectionClientAddrInfo *pstOut);
// ProjectionClientGetAvailableConnectAddr: connects to every candidate at once (non-blocking)
// and waits at most 3 s; of the candidates whose connection stands (socket error 0) when the
// first ones do, the last in list order wins. Every race socket is closed again. 0 with
// *pstWinner and pcLocalAddr (the winner's local address text) written; 1 when none connected.
uint32_t ProjectionClientGetAvailableConnectAddr(const ProjectionClientAddrInfo *pstList,
                                                 uint32_t uiCount,
                                                 ProjectionClientAddrInfo *pstWinner,
                                                 char *pcLocalAddr, uint32_t uiLocalSize);
// The control channel: ProjectionClientCreateTcpChannel makes its socket, then
// ProjectionClientRequestCtrlConnect connects it (TLS 1.2), sends 20000 and starts the receive
// thread; ProjectionClientStartHeartbeat starts the 2 s heartbeat; ProjectionClientCloseTcpConnect
// ends it all (any thread but the receive thread; a second close finds nothing to do).
uint32_t ProjectionClientCreateTcpChannel(void);
uint32_t ProjectionClientRequestCtrlConnect(void);
uint32_t ProjectionClientStartHeartbeat(void);
uint32_t ProjectionClientCloseTcpConnect(void);
// True once the current channel was lost (a failed write or read, the receiver's refusal).
bool ProjectionClientCtrlChannelLost(void);
uint32_t ProjectionClientTcpInit(void);
// ProjectionClientTcpStop: frees the screen-size and real-time report timers; false when one of
// their ticks still runs after the bounded wait. Such a tick reads the connection manager, the
// media service's record and the media data: shut-down then keeps them
// (ProjectionClientScreenSizeTickInside and ProjectionClientRealtimeTickInside tell, without
// waiting, whether one still runs; once a timer is freed no new tick of it begins).
bool ProjectionClientTcpStop(void);
bool ProjectionClientScreenSizeTickInside(void);
bool ProjectionClientRealtimeTickInside(void);
// ProjectionClientTcpUninit: false when an app call or a screen-size tick was still inside the
// manager after the bounded wait. The manager is then kept (freed by a later shut-down that
// finds none inside), and so must be what such a call reaches: the media data.
bool ProjectionClientTcpUninit(void);
ProjectionClientTcpClientGlbMngr *ProjectionClientGetTcpClientGlbMngr(void);
// The manager for a call from an app thread that start-up and shut-down do not order (the media
// entry points, the share-status getter): held for the guard's lifetime, so that the shut-down's
// delete waits (bounded) until no such call is inside any more. Get() is null once shut-down has
// begun to free the manager, and before start-up.
class ProjectionClientTcpAppUse {
 public:
  ProjectionClientTcpAppUse();
  ~ProjectionClientTcpAppUse();
  ProjectionClientTcpAppUse(const ProjectionClientTcpAppUse &) = delete;
  ProjectionClientTcpAppUse &operator=(const ProjectionClientTcpAppUse &) = delete;
  ProjectionClientTcpClientGlbMngr *Get() const { return m_pstMngr; }

 private:
  ProjectionClientTcpClientGlbMngr *m_pstMngr;
};
// ProjectionClientSentTlsCtrlMessage: the one way a control message leaves the client.
uint32_t ProjectionClientSentTlsCtrlMessage(uint16_t usType, uint16_t usParam, uint32_t uiBodyLen,
                                            const void *pBody);

// Media side: the media control service and the media-data queues.
uint32_t ProjectionClientInitMediaService(void);
// ProjectionClientUninitMediaService: with bKeepRecord (a screen-size tick may still read them)
// the record is taken out of use but kept, and the frame tables are left; a later call without it
// frees what was kept.
uint32_t ProjectionClientUninitMediaService(bool bKeepRecord = false);
uint32_t ProjectionClientSetMediaLogParams(const ProjectionClientLogParams *pstParams);
uint32_t ProjectionClientSupportHwH264(int32_t *piOut);
uint32_t ProjectionClientSetHdAccelerate(uint32_t uiOn);
uint32_t ProjectionClientSetEncyptCompatibility(uint32_t uiFlag);
uint32_t ProjectionClientMediaDataInit(void);
// ProjectionClientMediaDataUninit: stops the media-data thread and drops the queued frame and
// sound; with bKeepRecord (an app call may still be inside) the emptied record is kept instead of
// freed, and a later call without it frees it.
uint32_t ProjectionClientMediaDataUninit(bool bKeepRecord = false);
uint32_t ProjectionClientVideoDataPush(void *pFrame, uint32_t uiLength, uint32_t uiWidth,
                                       uint32_t uiHeight);
uint32_t ProjectionClientAudioDataPush(const char *pcData, uint32_t uiLength);
void ProjectionClientFreeIosVideoData(void *pFrame);

// The connection's media road (src/projection/media/). The connection set-up calls, in order:
// ProjectionClientRtpAdapterInit (while the connection is prepared),
// ProjectionClientRtpSetRemoteAddr, ProjectionClientRtpSetEncyptMode,
// ProjectionClientRtpSetSessionKeys and ProjectionClientUpdateRtpConfig (once the authorisation
// result is in); the tear-down calls ProjectionClientMediaDataPlayStop,
// ProjectionClientCloseMediaChannel, ProjectionClientDeleteSession and
// ProjectionClientRtpAdapterUninit.
struct RtpNwAddress;
uint32_t ProjectionClientRtpAdapterInit(const char *pcLocalAddr, uint32_t uiSize);
uint32_t ProjectionClientRtpAdapterUninit(void);
uint32_t ProjectionClientRtpSetRemoteAddr(const RtpNwAddress *pstAddr);
// uiStoredMode: 1 CBC, 0 OFB (the handshake passes 1 when the receiver's AES mode is 0).
uint32_t ProjectionClientRtpSetEncyptMode(uint32_t uiStoredMode, uint32_t uiCompatibility);
// ProjectionClientRtpSetSessionKeys: the adapter's copy of the session serial, the key index
// (-1 none), the two 32-byte key slots (the second may be null) and the 16-byte IV; wiped by
// the adapter's stop. 0, or 1 without an adapter, for a null key or IV, or for an odd key index
// (the second slot) without a second key; a refused call changes nothing.
uint32_t ProjectionClientRtpSetSessionKeys(uint32_t uiSerial, int32_t iKeyIndex,
                                           const uint8_t *pucKey0, const uint8_t *pucKey1,
                                           const uint8_t *pucIv);
uint32_t ProjectionClientUpdateRtpConfig(void);
uint32_t ProjectionClientRtpSetAudioSwitch(uint32_t uiOn);
// ProjectionClientRtpSetPeerRate: the bit rate (kbit/s) the receiver set for the share, which
// the first transmissions and resends of the screen, sound and mouse streams share
// (TransportSetPeerBandwidth); 0, or 1 without an adapter or for 0.
uint32_t ProjectionClientRtpSetPeerRate(uint32_t uiKbps);
// ProjectionClientRtpEndResends: the share's streams forget what they sent (their retransmission
// caches and queued resends), so nothing of a stopped share is sent again.
void ProjectionClientRtpEndResends(void);
uint32_t ProjectionClientMediaDataPlayStart(void);
uint32_t ProjectionClientMediaDataPlayStop(void);
uint32_t ProjectionClientSetLocalVideoCaps(void);
uint32_t ProjectionClientRegAuxDataCallback(MEDIA_VEL_AUX_SEND_FUNC pfnSend);
uint32_t ProjectionClientRegMouseCallback(MEDIA_VEL_MOUSE_SEND_FUNC pfnMouse,
                                          MEDIA_VEL_FRAME_MOVE_STATE_FUNC pfnMove);
uint32_t ProjectionClientCreateSession(const void *pCheck, uint32_t *puiSessionId);
uint32_t ProjectionClientGetLocalCaps(void *pOut);
uint32_t ProjectionClientMediaSetCommonCaps(uint32_t uiSession, const void *pCaps,
                                            uint32_t uiCapsLen, int32_t *piFullUpdate,
                                            uint32_t uiConfState);
uint32_t ProjectionClientOpenMediaChannel(uint32_t uiSession, uint32_t uiConfState);
uint32_t ProjectionClientCloseMediaChannel(void);
uint32_t ProjectionClientUpdateMediaChannel(uint32_t uiSession, uint32_t uiConfState);
uint32_t ProjectionClientDetectScreenChange(void);
uint32_t ProjectionClientFlowControl(uint32_t uiSession, uint32_t uiKbps, uint32_t uiAdjust);
uint32_t ProjectionClientFrameControl(uint32_t uiSession, uint32_t uiFps, uint32_t uiAdjust);
uint16_t ProjectionClientMtuControl(uint32_t uiMtu);
// The last MTU the receiver set that the channel took (or, without a channel, would take) holds
// for every open of the channel on its connection; the connection's tear-down forgets it.
void ProjectionClientForgetMtu(void);
uint32_t ProjectionClientForceSendIFrame(uint32_t uiSession);
uint32_t ProjectionSetMouseHiddenState(uint32_t uiState);
uint32_t ProjectionClientSetMouseShape(uint32_t uiShape);
uint32_t ProjectionClientDeleteSession(uint32_t uiSession);

#endif  // LUMORA_PROJECTION_PROJECTION_INTERNAL_H
