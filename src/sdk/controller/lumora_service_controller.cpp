#include "lumora/lumora_service_controller.h"

#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/plax.h"
#include "sdk/controller/controller_internal.h"
#include "sdk/controller/controller_log.h"
#include "sdk/sdk_internal.h"
#include "shims/app_group.h"
#include "shims/user_defaults.h"
#include "shims/volume_control.h"

using lumora::sdk::ControllerActiveCalls;
using lumora::sdk::CtlLogAddFileLogger;
using lumora::sdk::CtlLogMask;
using lumora::sdk::CtlLogSetMask;

namespace {

constexpr int kRejected = -1;
// The app-info record's texts are NUL-terminated inside their fields: a longer text would be
// dropped by the bounded copy and reach the client empty.
constexpr size_t kMaxAppInfoChars = sizeof(LumoraAppInfo::appInfo) - 1;
constexpr size_t kMaxExePathChars = sizeof(LumoraAppInfo::exePath) - 1;
constexpr size_t kMaxLogPathChars = 226;
constexpr size_t kLogPathField = 226;  // the bounded copy's room in the log record
constexpr uint64_t kPortLimit = 65536;
constexpr size_t kCodeField = 64;
constexpr size_t kLookupAddressField = 128;
constexpr size_t kVersionBuffer = 128;
constexpr int kPolicyShareVolume = 10;
constexpr int kMaxQuality = 2;

// Status-change masks of the delegate's onRemoteServiceStatusChangedNotify.
constexpr int kMaskChairman = 1;
constexpr int kMaskSpeakerMute = 2;
constexpr int kMaskSpeakerVolume = 4;
constexpr int kMaskCameraMute = 8;
constexpr int kMaskMicMute = 16;

PLAX_MUTEX_S g_instanceMutex = PLAX_MUTEX_INITIALIZER;  // guards the three below
// The holder is never destroyed: the C core's notify thread may still deliver while the process
// exits without destroy, and must not meet a destroyed singleton.
std::shared_ptr<LumoraServiceController> &g_instance =
    *new std::shared_ptr<LumoraServiceController>();
bool g_bDestroyed = false;
bool g_bDestroying = false;  // under g_instanceMutex: a destroy has begun

// The 256-byte initialisation record handed to LumoraInitialize.
LumoraAppInfo southAppInfo;

std::shared_ptr<LumoraServiceController> CurrentInstance() {
  PlaxScopedLock lock(&g_instanceMutex);
  return g_instance;
}

// A text of a fixed field of a notification body, read no further than the field.
std::string FieldText(const char *pcField, size_t uiField) {
  return std::string(pcField, strnlen(pcField, uiField));
}

uint32_t ReadU32(const void *pBody, size_t uiOffset) {
  uint32_t uiValue = 0;
  std::memcpy(&uiValue, static_cast<const uint8_t *>(pBody) + uiOffset, sizeof(uiValue));
  return uiValue;
}

// The app's caches folder: the sandbox's Library/Caches beside its documents folder.
std::string CachesLogsDirectory() {
  char acDocuments[LUMORA_SHIM_PATH_MAX];
  if (SandboxDocumentsDirectory(acDocuments, sizeof(acDocuments)) != 0) return "";
  std::string home(acDocuments);
  const size_t uiSlash = home.find_last_of('/');
  home = uiSlash == 0 || uiSlash == std::string::npos ? std::string() : home.substr(0, uiSlash);
  return home + "/Library/Caches/Logs";
}

}  // namespace

namespace lumora {
namespace sdk {
namespace {
std::atomic<uint32_t (*)(void *, uint32_t, uint32_t, uint32_t)> g_pfnSendVideo{nullptr};
std::atomic<uint32_t (*)(const char *, uint32_t)> g_pfnSendAudio{nullptr};
std::atomic<uint32_t (*)(uint32_t)> g_pfnSpeakerVolume{nullptr};
std::atomic<uint32_t (*)()> g_pfnRemoteStatus{nullptr};
}  // namespace

void ControllerSetCallsForTest(const ControllerCalls *pCalls) {
  const ControllerCalls none;
  const ControllerCalls &calls = pCalls != nullptr ? *pCalls : none;
  g_pfnSendVideo.store(calls.pfnSendVideoData);
  g_pfnSendAudio.store(calls.pfnSendAudioData);
  g_pfnSpeakerVolume.store(calls.pfnSetRemoteSpeakerVolume);
  g_pfnRemoteStatus.store(calls.pfnGetRemoteServiceStatus);
}

const ControllerCalls &ControllerActiveCalls() {
  thread_local ControllerCalls calls;
  auto pick = [](auto pfnSet, auto pfnReal) { return pfnSet != nullptr ? pfnSet : pfnReal; };
  calls.pfnSendVideoData = pick(g_pfnSendVideo.load(), &LumoraSendVideoData);
  calls.pfnSendAudioData = pick(g_pfnSendAudio.load(), &LumoraSendAudioData);
  calls.pfnSetRemoteSpeakerVolume = pick(g_pfnSpeakerVolume.load(), &LumoraSetRemoteSpeakerVolume);
  calls.pfnGetRemoteServiceStatus = pick(g_pfnRemoteStatus.load(), &LumoraGetRemoteServiceStatus);
  return calls;
}

}  // namespace sdk
}  // namespace lumora

using Impl = LumoraServiceController::Impl;

namespace {

template <class F>
F LoadSlot(Impl &impl, F Impl::*pSlot) {
  PlaxScopedLock lock(impl.mutex.Get());
  return impl.*pSlot;
}

template <class F>
void StoreSlot(Impl &impl, F Impl::*pSlot, F value) {
  F old;
  {
    PlaxScopedLock lock(impl.mutex.Get());
    old = std::move(impl.*pSlot);
    impl.*pSlot = std::move(value);
  }
  // The replaced callable (and whatever it captured) is released outside the lock.
}

// Calls the stored callback of the slot when there is one; false when none is stored.
template <class F, class... Args>
bool CallSlot(Impl &impl, F Impl::*pSlot, Args &&...args) {
  const F callback = LoadSlot(impl, pSlot);
  if (!callback) return false;
  callback(std::forward<Args>(args)...);  // outside the lock: the app may call back in
  return true;
}

}  // namespace

// ---- Life cycle -----------------------------------------------------------------------------

LumoraServiceController::LumoraServiceController() : m_pImpl(new Impl()) {}

// Ends the volume subscription; an observer call outliving the bounded wait is logged.
static void RemoveVolumeObservers(uint64_t ulToken) {
  if (!lumora::shims::SharedVolumeControl()->RemoveObservers(ulToken))
    CTL_LOG_ERR("a volume observer call still runs after %d ms",
                lumora::shims::VolumeControl::kRemoveWaitMs);
}

LumoraServiceController::~LumoraServiceController() {
  RemoveVolumeObservers(m_pImpl->ulVolumeToken);
  StopPumpsAndWait();
  releaseShareMemery();
}

std::shared_ptr<LumoraServiceController> LumoraServiceController::shareInstance() {
  std::shared_ptr<LumoraServiceController> created;
  {
    PlaxScopedLock lock(&g_instanceMutex);
    if (g_instance || g_bDestroyed) return g_instance;
    created.reset(new (std::nothrow) LumoraServiceController());
    if (!created) return nullptr;
    g_instance = created;
  }
  // init: the rest runs outside the lock (it calls into other layers).
  (void)signal(SIGPIPE, SIG_IGN);
  created->m_iAddNum.store(0);
  const std::weak_ptr<LumoraServiceController> weak = created;
  created->m_pImpl->ulVolumeToken = lumora::shims::SharedVolumeControl()->AddObservers(
      [weak](const lumora::shims::VolumeChangeInfo &info) {
        if (auto self = weak.lock()) self->volumeChanged(info.fVolume, info.category, info.reason);
      },
      [weak](int iReason) {
        if (auto self = weak.lock()) self->audioRouteChangeListenerCallback(iReason);
      });
  return created;
}

int LumoraServiceController::create(const LumoraServiceAppInfo *pAppInfo) {
  CTL_LOG_INFO("Initilization");
  if (!CurrentInstance()) {
    CTL_LOG_ERR("mControllerInstance is nil");
    return kRejected;
  }
  if (!notifyDelegate()) {
    CTL_LOG_ERR("Notify Delegate is nil");
    return kRejected;
  }
  if (pAppInfo == nullptr) {
    CTL_LOG_ERR("AppInfo is nil");
    return kRejected;
  }
  if (pAppInfo->appInfo.size() > kMaxAppInfoChars) {
    CTL_LOG_ERR("AppInfo Length Exceeds LUMORA_MAX_APPID");
    return kRejected;
  }
  if (pAppInfo->exePath.size() > kMaxExePathChars) {
    CTL_LOG_ERR("ExePath Length Exceeds LUMORA_MAX_EXEPATH");
    return kRejected;
  }
  std::memset(&southAppInfo, 0, sizeof(southAppInfo));
  // Both texts fit with their terminators (checked above).
  (void)strcpy_s(southAppInfo.appInfo, sizeof(southAppInfo.appInfo), pAppInfo->appInfo.c_str());
  (void)strcpy_s(southAppInfo.exePath, sizeof(southAppInfo.exePath), pAppInfo->exePath.c_str());
  return static_cast<int>(LumoraInitialize(&southAppInfo, &processNotifyCallback));
}

int LumoraServiceController::destroy() {
  CTL_LOG_INFO("Destroy");
  {
    // A second destroy (through a pointer kept from before, or on another thread at the same
    // time) has nothing left to shut down: only the first one goes on.
    PlaxScopedLock lock(&g_instanceMutex);
    if (!g_instance || g_bDestroying) return kRejected;
    g_bDestroying = true;
  }
  // No more volume events: their handling would call the C interface while it shuts down.
  RemoveVolumeObservers(m_pImpl->ulVolumeToken);
  m_pImpl->ulVolumeToken = 0;
  if (isShareScreen()) {
    // stopSharing without storing a callback: the app's stored one stays as it was.
    changeStateToStop();
    if (LumoraStop() != 0) CTL_LOG_ERR("call lumora-stop failed");
  }
  // The pumps read the mappings: they stop (the audio loop is waited for) before the unmap,
  // also while sharing is still starting and isShareScreen is not yet set.
  StopPumpsAndWait();
  releaseShareMemery();
  const int iRet = static_cast<int>(LumoraUninitialize());
  std::shared_ptr<LumoraServiceController> dropped;
  {
    PlaxScopedLock lock(&g_instanceMutex);
    g_bDestroyed = true;
    if (!g_instance) return kRejected;
    dropped.swap(g_instance);
  }
  return iRet;  // `dropped` (maybe this object's last owner) goes after the lock
}

// ---- Configuration --------------------------------------------------------------------------

int LumoraServiceController::setLog(LumoraServiceLogInfo *pLogInfo) {
  if (pLogInfo == nullptr) {
    CTL_LOG_ERR("LogInfo is nil");
    return kRejected;
  }
  if (pLogInfo->path && pLogInfo->path->size() > kMaxLogPathChars) {
    CTL_LOG_ERR("Log Path Exceeds the Max Length 226");
    return kRejected;
  }
  static const struct {
    uint32_t uiMask;
    const char *pszName;
  } kLevels[] = {{1, "Error"}, {3, "Warning"}, {7, "Info"}, {15, "Debug"}};
  if (pLogInfo->logLevel < 0 || pLogInfo->logLevel > 3) {
    lumora::sdk::SdkConsole("LogLevel Out of Range");
    return kRejected;
  }
  CtlLogSetMask(kLevels[pLogInfo->logLevel].uiMask);
  lumora::sdk::SdkConsole("%s", kLevels[pLogInfo->logLevel].pszName);
  const bool bNoPath = !pLogInfo->path || pLogInfo->path->empty();
  const std::string fileLogDir = bNoPath ? CachesLogsDirectory() : *pLogInfo->path;
  if (!CtlLogAddFileLogger(fileLogDir.c_str())) CTL_LOG_WARN("file logger not opened");
  CTL_LOG_INFO("Lumora SDK log started, level mask %u", CtlLogMask());
  if (bNoPath) pLogInfo->path = CachesLogsDirectory();
  LumoraLogInfo record;
  std::memset(&record, 0, sizeof(record));
  record.enable = pLogInfo->enable ? 1u : 0u;
  record.level = static_cast<int32_t>(pLogInfo->logLevel);
  (void)strcpy_s(record.path, kLogPathField, pLogInfo->path->c_str());
  const int iRet = static_cast<int>(LumoraSetLog(&record));
  if (iRet != 0) CTL_LOG_ERR("call lumora_set_log failed");
  return iRet;
}

int LumoraServiceController::setPolicy(const SharePolicy *pPolicy) {
  if (pPolicy == nullptr) {
    CTL_LOG_ERR("SharePolicy is nil");
    return kRejected;
  }
  if (pPolicy->shareQuality > kMaxQuality || pPolicy->shareQuality < 0) {
    CTL_LOG_ERR("ShareQuality OUt of Range");
    return kRejected;
  }
  m_bIsShareAudio.store(pPolicy->isShareAudio);
  if (isShareScreen() && pPolicy->isShareAudio) {
    m_iHubVolume.store(kPolicyShareVolume);
    (void)SetSpeakerVolumeInternal(kPolicyShareVolume);
  }
  LumoraSharePolicy record;
  std::memset(&record, 0, sizeof(record));
  record.eShareQuaity = static_cast<uint32_t>(pPolicy->shareQuality);
  record.bIsShareAudio = pPolicy->isShareAudio ? 1u : 0u;
  record.isCompatibility = pPolicy->isCompatibility ? 1u : 0u;
  auto *pVolume = lumora::shims::SharedVolumeControl();
  if (pPolicy->isShareAudio) {
    const float fVolume = pVolume->OutputVolume();
    CTL_LOG_DBG("Before CurrentVolume [%f] and [%f]", static_cast<double>(currentVolume()),
                static_cast<double>(fVolume));
    m_fCurrentVolume.store(fVolume);
  } else {
    PlaxScopedLock lock(m_pImpl->volumeMutex.Get());  // after the audio loop's last zeroing
    pVolume->SetOutputVolume(currentVolume());
    CTL_LOG_DBG("After CurrentVolume [%f]", static_cast<double>(currentVolume()));
  }
  const int iRet = static_cast<int>(LumoraSetPolicy(&record));
  if (iRet != 0) CTL_LOG_ERR("call lumora_set_policy failed");
  CTL_LOG_DBG("Audio Set Result : %d", iRet);
  return iRet;
}

int LumoraServiceController::setTls(const LumoraServiceTlsInfo *pTlsInfo, IntCallback callback) {
  CTL_LOG_INFO("setTls");
  LumoraTlsInfo record;
  std::memset(&record, 0, sizeof(record));
  if (pTlsInfo == nullptr || !pTlsInfo->caCertpath) {
    CTL_LOG_ERR("caCertpath is nil");
    return kRejected;
  }
  if (!pTlsInfo->clientCertpath) {
    CTL_LOG_ERR("client Cert Path is nil");
    return kRejected;
  }
  // Stored only once the arguments passed: a rejected call leaves the earlier callback.
  StoreSlot(*m_pImpl, &Impl::tlsCallback, std::move(callback));
  (void)strcpy_s(record.caCertpath, sizeof(record.caCertpath), pTlsInfo->caCertpath->c_str());
  (void)strcpy_s(record.clientCertpath, sizeof(record.clientCertpath),
                 pTlsInfo->clientCertpath->c_str());
  record.verifyMode = static_cast<uint32_t>(pTlsInfo->verifyMode);
  const int iRet = static_cast<int>(LumoraSetTls(&record));
  if (iRet != 0) CTL_LOG_ERR("call lumora_set_tls_info failed");
  return iRet;
}

std::string LumoraServiceController::getSDKVersion() {
  CTL_LOG_INFO("getSDKVersion --- ");
  char acVersion[kVersionBuffer] = {};
  const int iRet = static_cast<int>(LumoraGetSdkVersion(acVersion, sizeof(acVersion)));
  if (iRet != 0) CTL_LOG_ERR("call get SDK version failed");
  CTL_LOG_DBG("Get SDK Version result = %d, and version number = %s", iRet, acVersion);
  return FieldText(acVersion, sizeof(acVersion));
}

// ---- Connection -----------------------------------------------------------------------------

int LumoraServiceController::discover(const char *pcCode, const char *pcAddress, int64_t llPort,
                                      DiscoverCallback callback) {
  CTL_LOG_INFO("Discover the castCode...");
  if (static_cast<uint64_t>(llPort) >= kPortLimit) {
    CTL_LOG_ERR("Port Length is Out of Boundary");
    return kRejected;
  }
  if (pcCode == nullptr || pcCode[0] == '\0') {
    CTL_LOG_ERR("castCode is nil");
    return kRejected;
  }
  // A text that does not fit its field with the terminator would be sent empty: an empty code
  // is refused below us anyway, and an empty lookup address would decode the code locally
  // instead of asking the service the app named.
  const size_t uiCodeLen = std::strlen(pcCode);
  if (uiCodeLen >= kCodeField) {
    CTL_LOG_ERR("castCode Length %zu Exceeds %zu", uiCodeLen, kCodeField - 1);
    return kRejected;
  }
  const size_t uiAddressLen = pcAddress != nullptr ? std::strlen(pcAddress) : 0;
  if (uiAddressLen >= kLookupAddressField) {
    CTL_LOG_ERR("Address Length %zu Exceeds %zu", uiAddressLen, kLookupAddressField - 1);
    return kRejected;
  }
  StoreSlot(*m_pImpl, &Impl::discoverCallback, std::move(callback));
  std::string upper(pcCode);
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char acCode[kCodeField] = {};
  (void)strcpy_s(acCode, sizeof(acCode), upper.c_str());
  char acAddress[kLookupAddressField] = {};
  if (pcAddress != nullptr) (void)strcpy_s(acAddress, sizeof(acAddress), pcAddress);
  const int iRet =
      static_cast<int>(LumoraDiscover(acCode, acAddress, static_cast<uint32_t>(llPort)));
  if (iRet != 0) CTL_LOG_ERR("Call lumora_discover failed");
  return iRet;
}

int LumoraServiceController::connect(const std::vector<std::string> *pAddresses, int64_t llPort,
                                     const char *pcPassword, ConnectCallback callback) {
  if (static_cast<uint64_t>(llPort) >= kPortLimit) {
    CTL_LOG_ERR("Port Length is Out of Boundary");
    return kRejected;
  }
  if (pAddresses == nullptr) {
    CTL_LOG_ERR("Address List is nil");
    return kRejected;
  }
  if (pAddresses->size() > LUMORA_MAX_ADDR_NUM) {
    CTL_LOG_ERR("Address List Number is More Than 8");
    return kRejected;
  }
  StoreSlot(*m_pImpl, &Impl::connectCallback, std::move(callback));
  char aacSlots[LUMORA_MAX_ADDR_NUM][LUMORA_ADDR_LEN];
  std::memset(aacSlots, 0, sizeof(aacSlots));
  for (size_t i = 0; i < pAddresses->size(); ++i)
    (void)strcpy_s(aacSlots[i], LUMORA_ADDR_LEN, (*pAddresses)[i].c_str());
  char acPassword[LUMORA_PASSWORD_LEN] = {};
  if (pcPassword != nullptr) (void)strcpy_s(acPassword, sizeof(acPassword), pcPassword);
  const int iRet = static_cast<int>(LumoraConnect(static_cast<uint32_t>(llPort),
                                                  static_cast<uint32_t>(pAddresses->size()),
                                                  aacSlots, acPassword));
  (void)memset_s(acPassword, sizeof(acPassword), 0, sizeof(acPassword));
  if (iRet != 0) CTL_LOG_ERR("call connect failed");
  return iRet;
}

int LumoraServiceController::disconnect(IntCallback callback) {
  CTL_LOG_INFO("disconnect --- ");
  CTL_LOG_INFO("disconnect Here");
  StoreSlot(*m_pImpl, &Impl::disconnectCallback, std::move(callback));
  const int iRet = static_cast<int>(LumoraDisconnect());
  if (iRet != 0) CTL_LOG_ERR("call lumora_disconnect failed");
  CTL_LOG_DBG("Disconnect Result = %d", iRet);
  return iRet;
}

// ---- Sharing --------------------------------------------------------------------------------

int LumoraServiceController::createDataTunnel(IntCallback callback) {
  CTL_LOG_INFO("createDataTunnel--- ");
  StoreSlot(*m_pImpl, &Impl::starSharingCallback, std::move(callback));
  const int iRet = static_cast<int>(LumoraPlay());
  if (iRet != 0) CTL_LOG_ERR("call lumora_play failed");
  CTL_LOG_DBG("Start Sharing result = %d", iRet);
  if (isShareAudio()) (void)SetSpeakerVolumeInternal(kPolicyShareVolume);
  return iRet;
}

int LumoraServiceController::closeDataTunnel(IntCallback callback) {
  StoreSlot(*m_pImpl, &Impl::stopSharingCallback, std::move(callback));
  const int iRet = static_cast<int>(LumoraStop());
  if (iRet != 0) CTL_LOG_ERR("call lumora-stop failed");
  return iRet;
}

// ---- Conference control ---------------------------------------------------------------------

namespace {
void LogOwnerDropped(const char *pszKind) {
  CTL_LOG_WARN(
      "more than %zu %s requests outstanding: the oldest is forgotten, its outcome "
      "(should it still come) goes to the wrong owner",
      lumora::sdk::RequestOwners::kMaxPending, pszKind);
}
}  // namespace

int LumoraServiceController::getRemoteServiceStatus(StatusCallback callback) {
  StoreSlot(*m_pImpl, &Impl::remoteServiceStatusCallback, std::move(callback));
  return RemoteStatusRequest(false);
}

int LumoraServiceController::RemoteStatusRequest(bool bInternal) {
  bool bDropped = false;
  {
    PlaxScopedLock lock(m_pImpl->mutex.Get());
    bDropped = m_pImpl->remoteStatusOwners.Push(bInternal);
  }
  if (bDropped) LogOwnerDropped("remote service status");
  const int iRet = static_cast<int>(ControllerActiveCalls().pfnGetRemoteServiceStatus());
  if (iRet != 0) {
    CTL_LOG_ERR("call lumora_get_remote_service_status failed");
    PlaxScopedLock lock(m_pImpl->mutex.Get());
    m_pImpl->remoteStatusOwners.Withdraw(bInternal);
  }
  CTL_LOG_DBG("Get remote service status result = %d", iRet);
  return iRet;
}

int LumoraServiceController::setSpeakerVolume(int iVolume, IntCallback callback) {
  StoreSlot(*m_pImpl, &Impl::speakerVolumeCallback, std::move(callback));
  return SpeakerVolumeRequest(iVolume, false);
}

int LumoraServiceController::SetSpeakerVolumeInternal(int iVolume) {
  return SpeakerVolumeRequest(iVolume, true);
}

int LumoraServiceController::SpeakerVolumeRequest(int iVolume, bool bInternal) {
  CTL_LOG_DBG("setSpeakerVolume --- volume: [%d]", iVolume);
  bool bDropped = false;
  {
    PlaxScopedLock lock(m_pImpl->mutex.Get());
    bDropped = m_pImpl->speakerVolumeOwners.Push(bInternal);
  }
  if (bDropped) LogOwnerDropped("speaker volume");
  const int iRet = static_cast<int>(
      ControllerActiveCalls().pfnSetRemoteSpeakerVolume(static_cast<uint32_t>(iVolume)));
  if (iRet != 0) {
    CTL_LOG_ERR("call set remote speaker mute failed");
    PlaxScopedLock lock(m_pImpl->mutex.Get());
    m_pImpl->speakerVolumeOwners.Withdraw(bInternal);
  }
  CTL_LOG_DBG("SetRemoteSpeakerMute result = %d", iRet);
  return iRet;
}

namespace {
// The conference controls that take one flag or nothing: log, call, log.
int CallAndLog(uint32_t uiResult, const char *pszFailure, const char *pszResult) {
  const int iRet = static_cast<int>(uiResult);
  if (iRet != 0) CTL_LOG_ERR("%s", pszFailure);
  if (pszResult != nullptr) CTL_LOG_DBG(pszResult, iRet);
  return iRet;
}
}  // namespace

int LumoraServiceController::setRemoteMicMute(bool bMute, IntCallback callback) {
  CTL_LOG_DBG("setRemoteMicMute --- isMute: [%d]", bMute ? 1 : 0);
  StoreSlot(*m_pImpl, &Impl::micMuteCallback, std::move(callback));
  return CallAndLog(LumoraSetRemoteMicMute(bMute ? 1u : 0u), "call setRemoteMicMute failed",
                    "SetRemoteMicMute result = %d");
}

int LumoraServiceController::setRemoteCameraMute(bool bMute, IntCallback callback) {
  CTL_LOG_DBG("setRemoteCameraMute --- isCameraMute:[%d]", bMute ? 1 : 0);
  StoreSlot(*m_pImpl, &Impl::cameraMuteCallback, std::move(callback));
  return CallAndLog(LumoraSetRemoteCameraMute(bMute ? 1u : 0u), "call setRemoteCameraMute failed",
                    "SetRemoteCameraMute result = %d");
}

int LumoraServiceController::setRemoteSpeakerMute(bool bMute, IntCallback callback) {
  CTL_LOG_DBG("setRemoteSpeakerMute --- isSpeakerMute:[%d]", bMute ? 1 : 0);
  StoreSlot(*m_pImpl, &Impl::speakerMuteCallback, std::move(callback));
  return CallAndLog(LumoraSetRemoteSpeakerMute(bMute ? 1u : 0u), "call setRemoteSpeakerMute failed",
                    "SetRemoteSpeakerMute result = %d");
}

int LumoraServiceController::leaveConference(IntCallback callback) {
  CTL_LOG_INFO("leaveConference --- ");
  StoreSlot(*m_pImpl, &Impl::leaveConfCallback, std::move(callback));
  return CallAndLog(LumoraLeaveConference(), "call leave conference failed",
                    "leaveConference result = %d");
}

int LumoraServiceController::finishConference(IntCallback callback) {
  CTL_LOG_INFO("finishConference --- ");
  StoreSlot(*m_pImpl, &Impl::finishConfCallback, std::move(callback));
  return CallAndLog(LumoraEndConference(), "call finish conference failed",
                    "finishConference result = %d");
}

int LumoraServiceController::getSDKLatestVersion(TextCallback callback) {
  CTL_LOG_INFO("getSDKLatestVersion --- ");
  StoreSlot(*m_pImpl, &Impl::sdkLatestVersionCallback, std::move(callback));
  return CallAndLog(LumoraGetSdkLastestVersion(), "call get SDK Latest Version failed", nullptr);
}

std::shared_ptr<std::vector<std::string>> LumoraServiceController::hostnamesForIPv4Address(
    const char *pcAddress) {
  if (pcAddress == nullptr) return nullptr;
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  struct addrinfo *pResult = nullptr;
  if (getaddrinfo(pcAddress, nullptr, &hints, &pResult) != 0 || pResult == nullptr) return nullptr;
  char acHost[NI_MAXHOST] = {};
  const int iErr = getnameinfo(pResult->ai_addr, pResult->ai_addrlen, acHost, sizeof(acHost),
                               nullptr, 0, NI_NAMEREQD);
  freeaddrinfo(pResult);
  if (iErr != 0) return nullptr;
  auto names = std::make_shared<std::vector<std::string>>();
  names->push_back(acHost);
  return names;
}

// ---- Delegate and plain properties ----------------------------------------------------------

void LumoraServiceController::setNotifyDelegate(const std::weak_ptr<LumoraEventHandler> &delegate) {
  StoreSlot(*m_pImpl, &Impl::notifyDelegate, delegate);
}

std::shared_ptr<LumoraEventHandler> LumoraServiceController::notifyDelegate() {
  return LoadSlot(*m_pImpl, &Impl::notifyDelegate).lock();
}

std::string LumoraServiceController::timerMainApp() {
  return LoadSlot(*m_pImpl, &Impl::timerMainApp);
}

void LumoraServiceController::setVideoQueue(std::shared_ptr<void> queue) {
  StoreSlot(*m_pImpl, &Impl::videoQueue, std::move(queue));
}

std::shared_ptr<void> LumoraServiceController::videoQueue() {
  return LoadSlot(*m_pImpl, &Impl::videoQueue);
}

void LumoraServiceController::setSampleVideoQueue(std::shared_ptr<void> queue) {
  StoreSlot(*m_pImpl, &Impl::sampleVideoQueue, std::move(queue));
}

std::shared_ptr<void> LumoraServiceController::sampleVideoQueue() {
  return LoadSlot(*m_pImpl, &Impl::sampleVideoQueue);
}

// ---- Notification dispatch ------------------------------------------------------------------

void LumoraServiceController::processNotifyCallback(uint32_t uiId, uint32_t uiParam1,
                                                    uint32_t uiParam2, const void *pBody) {
  const std::shared_ptr<LumoraServiceController> self = CurrentInstance();
  if (!self) return;
  CTL_LOG_DBG("mController is not nil, Start to Assign Handler");
  self->notifyCallback(uiId, uiParam1, uiParam2, pBody);
}

namespace {
// Body sizes read of the notifications that carry one word or two.
constexpr size_t kWord = sizeof(uint32_t);

// Keeps a receiver's speaker volume as the last known one when it lies in the receiver's range;
// a word outside it is logged and the last known volume stays (the volume keys step from it).
void StoreHubVolume(std::atomic<int> &hubVolume, uint32_t uiVolume) {
  if (uiVolume > static_cast<uint32_t>(lumora::sdk::kMaxHubVolume)) {
    CTL_LOG_WARN("receiver speaker volume %u out of range 0..%d; %d kept", uiVolume,
                 lumora::sdk::kMaxHubVolume, hubVolume.load());
    return;
  }
  hubVolume.store(static_cast<int>(uiVolume));
}

// The connection ended: requests still unanswered get no outcome any more, so their places in
// the order go, else every later outcome would go to the owner before its own.
void ForgetOutstandingRequests(Impl &impl) {
  PlaxScopedLock lock(impl.mutex.Get());
  impl.speakerVolumeOwners.Clear();
  impl.remoteStatusOwners.Clear();
}
}  // namespace

void LumoraServiceController::notifyCallback(uint32_t uiId, uint32_t uiParam1, uint32_t uiParam2,
                                             const void *pBody) {
  CTL_LOG_DBG("Start to Assign Handler, MSGID is : %d", static_cast<int>(uiId));
  Impl &impl = *m_pImpl;
  const std::shared_ptr<LumoraEventHandler> delegate = notifyDelegate();
  // The result words of ids 7 to 12: slot, entry text, result text, absent-body text.
  struct ResultCase {
    IntCallback Impl::*pSlot;
    const char *pszEntry;
    const char *pszResult;
    const char *pszAbsent;
  };
  // The change words of ids 13 to 17.
  struct ChangeCase {
    bool RemoteServiceStatus::*pFlag;  // null for the volume
    int iMask;
    const char *pszEntry;
    const char *pszValue;
    const char *pszAbsent;
  };
  static const ResultCase kResults[] = {
      {&Impl::micMuteCallback, "onSetRemoteMicMuteResult...", "mic mute result = %d",
       "SetRemoteMicMute is null"},
      {&Impl::speakerVolumeCallback, "onSetRemoteSpeakerVolumeResult...",
       "speaker volume result = %d", "SetRemoteSpeakerVolumeREsult is nil"},
      {&Impl::speakerMuteCallback, "onSetRemoteSpeakerMuteResult...", "speaker mute result = %d",
       "SetRemoteSpeakerMuteResult is nil"},
      {&Impl::cameraMuteCallback, "onSetRemoteCameraMuteResult...",
       "Set Remote Camera Mute result = %d", "SetRemoteCameraResult is null"},
      {&Impl::leaveConfCallback, "OnLeaveConferenceResult...", "leave conference result = %d",
       "setLeaveConferenceResult is nil"},
      {&Impl::finishConfCallback, "OnFinishConferenceResult...", "finish conference result = %d",
       "SetFinishConferenceResult is nil"},
  };
  static const ChangeCase kChanges[] = {
      {&RemoteServiceStatus::isMute, kMaskMicMute, "onUpdateRemoteMicMute...",
       "update micMute isMute = %d", "UpdateRemoteMicMute is nil"},
      {&RemoteServiceStatus::isCameraMute, kMaskCameraMute, "onUpdateREmoteCameraMute...",
       "update cameraMute isMute = %d", "UpdateRemoteCameraMute is nil"},
      {nullptr, kMaskSpeakerVolume, "onUpdateRemoteSpeakerVolume Notify",
       "update remote speaker volume = %d", "UpdateRemoteSpeakerVolume is nil"},
      {&RemoteServiceStatus::isSpeakerMute, kMaskSpeakerMute, "onUpdateRemoteSpeakerMute is nil...",
       "update speaker isMute = %d", "UpdateRemoteSpeakerMute is nil"},
      {&RemoteServiceStatus::isChairman, kMaskChairman, "onUpdateRemoteChariman Notify",
       "update remote chairman isChairman = %d", "UpdateRemoteChariman is nil"},
  };

  switch (uiId) {
    case LUMORA_NOTIFY_ERROR: {
      CTL_LOG_INFO("OnError Notify...");
      CTL_LOG_DBG("OnError code = %ld", static_cast<long>(uiParam1));
      // A failed request of the controller's own still settles its place in the order.
      {
        PlaxScopedLock lock(impl.mutex.Get());
        if (uiParam1 == LUMORA_ERR_SPEAKER_VOLUME) (void)impl.speakerVolumeOwners.PopIsInternal();
        if (uiParam1 == LUMORA_ERR_CONF_QUERY) (void)impl.remoteStatusOwners.PopIsInternal();
      }
      if (delegate) delegate->onErrorNotify(static_cast<int64_t>(uiParam1));
      return;
    }
    case LUMORA_NOTIFY_CONNECTED: {
      CTL_LOG_INFO("OnConnect...");
      if (pBody == nullptr) {
        CTL_LOG_ERR("southDeviceInfo is nil");
        return;
      }
      const auto *pInfo = static_cast<const LumoraDeviceInfo *>(pBody);
      DeviceInfo info;
      info.deviceAddress = FieldText(pInfo->deviceAddress, sizeof(pInfo->deviceAddress));
      info.deviceName = FieldText(pInfo->deviceName, sizeof(pInfo->deviceName));
      info.isSupportRemote = ReadU32(pBody, offsetof(LumoraDeviceInfo, isSupportRemote)) != 0;
      // The connection exists whether or not the app stored a callback.
      m_bIsConnected.store(true);
      if (!CallSlot(impl, &Impl::connectCallback, info)) CTL_LOG_ERR("connectCallback is nil");
      return;
    }
    case LUMORA_NOTIFY_CODE_RESOLVED: {
      CTL_LOG_INFO("onSearchProjectionCode...");
      if (pBody == nullptr) {
        CTL_LOG_ERR("southDiscoverResult is nil");
        return;
      }
      const auto *pFound = static_cast<const LumoraDiscoverResult *>(pBody);
      const uint32_t uiCount = ReadU32(pBody, offsetof(LumoraDiscoverResult, addressNum));
      if (uiCount == 0) {
        CTL_LOG_ERR("southDiscoverResult->addressNum is 0");
        return;
      }
      DiscoverResult result;
      result.result = 0;
      result.password = FieldText(pFound->password, sizeof(pFound->password));
      for (uint32_t i = 0; i < uiCount && i < LUMORA_MAX_ADDR_NUM; ++i)
        result.address_list->push_back(FieldText(pFound->address[i], LUMORA_ADDR_LEN));
      if (!CallSlot(impl, &Impl::discoverCallback, result)) CTL_LOG_ERR("mCallback is nil");
      return;
    }
    case LUMORA_NOTIFY_DISCONNECTED:
      CTL_LOG_INFO("onDisconnectResult...");
      m_bIsConnected.store(false);
      ForgetOutstandingRequests(impl);
      if (!CallSlot(impl, &Impl::disconnectCallback, 0)) CTL_LOG_ERR("mCallback is nil");
      return;
    case LUMORA_NOTIFY_SHARE_STARTED:
      CTL_LOG_DBG("onSharePlayResult");
      m_bIsShareScreen.store(true);
      (void)CallSlot(impl, &Impl::starSharingCallback, 0);
      return;
    case LUMORA_NOTIFY_SHARE_STOPPED:
      CTL_LOG_INFO("onShareStopResult");
      if (!CallSlot(impl, &Impl::stopSharingCallback, 0)) CTL_LOG_ERR("mCallback is nil");
      return;
    case LUMORA_NOTIFY_CONF_STATUS: {
      CTL_LOG_INFO("onGetRemoteServiceStatus...");
      bool bInternal = false;
      {
        // The outcome settles its request's place also when its body is missing.
        PlaxScopedLock lock(impl.mutex.Get());
        bInternal = impl.remoteStatusOwners.PopIsInternal();
      }
      if (pBody == nullptr) {
        CTL_LOG_ERR("RemoteServiceStatus is nil");
        return;
      }
      LumoraRemoteServiceStatus raw;
      std::memcpy(&raw, pBody, sizeof(raw));
      CTL_LOG_DBG(
          "remote service status isMute=[%d],isCameraMute=[%d],isSpeakerMute=[%d],volume=[%d],"
          "isChairman=[%d],isBase=[%d]",
          static_cast<int>(raw.isMute), static_cast<int>(raw.isCameraMute),
          static_cast<int>(raw.isSpeakerMute), static_cast<int>(raw.volume),
          static_cast<int>(raw.isChairman), static_cast<int>(raw.isBase));
      StoreHubVolume(m_iHubVolume, raw.volume);
      RemoteServiceStatus status;
      status.isMute = raw.isMute != 0;
      status.isCameraMute = raw.isCameraMute != 0;
      status.isSpeakerMute = raw.isSpeakerMute != 0;
      status.isChairman = raw.isChairman != 0;
      status.isBase = raw.isBase != 0;
      status.volume = static_cast<int>(raw.volume);
      if (bInternal) return;  // the controller's own query: hubVolume is all it wanted
      if (!CallSlot(impl, &Impl::remoteServiceStatusCallback, status))
        CTL_LOG_ERR("mCallback is nil");
      return;
    }
    case LUMORA_NOTIFY_MIC_MUTE_RESULT:
    case LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT:
    case LUMORA_NOTIFY_SPEAKER_MUTE_RESULT:
    case LUMORA_NOTIFY_CAMERA_MUTE_RESULT:
    case LUMORA_NOTIFY_LEAVE_CONF_RESULT:
    case LUMORA_NOTIFY_END_CONF_RESULT: {
      const ResultCase &c = kResults[uiId - LUMORA_NOTIFY_MIC_MUTE_RESULT];
      CTL_LOG_INFO("%s", c.pszEntry);
      bool bInternal = false;
      if (uiId == LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT) {
        PlaxScopedLock lock(impl.mutex.Get());
        bInternal = impl.speakerVolumeOwners.PopIsInternal();
      }
      if (pBody == nullptr) {
        CTL_LOG_ERR("%s", c.pszAbsent);
        return;
      }
      const int iResult = static_cast<int>(ReadU32(pBody, 0));
      CTL_LOG_DBG(c.pszResult, iResult);
      if (!bInternal) (void)CallSlot(impl, c.pSlot, iResult);
      return;
    }
    case LUMORA_NOTIFY_MIC_MUTE_CHANGED:
    case LUMORA_NOTIFY_CAMERA_MUTE_CHANGED:
    case LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED:
    case LUMORA_NOTIFY_SPEAKER_MUTE_CHANGED:
    case LUMORA_NOTIFY_CHAIRMAN_CHANGED: {
      const ChangeCase &c = kChanges[uiId - LUMORA_NOTIFY_MIC_MUTE_CHANGED];
      if (c.pFlag == nullptr) {
        CTL_LOG_ERR("%s", c.pszEntry);
      } else {
        CTL_LOG_INFO("%s", c.pszEntry);
      }
      if (pBody == nullptr) {
        if (c.pFlag == nullptr) {
          CTL_LOG_INFO("%s", c.pszAbsent);
        } else {
          CTL_LOG_ERR("%s", c.pszAbsent);
        }
        return;
      }
      const uint32_t uiValue = ReadU32(pBody, 0);
      RemoteServiceStatus status;
      if (c.pFlag == nullptr) {
        StoreHubVolume(m_iHubVolume, uiValue);
        status.volume = static_cast<int>(uiValue);
      } else {
        status.*c.pFlag = uiValue != 0;
      }
      CTL_LOG_DBG(c.pszValue, static_cast<int>(uiValue));
      if (delegate) delegate->onRemoteServiceStatusChangedNotify(status, c.iMask);
      return;
    }
    case LUMORA_NOTIFY_LATEST_VERSION: {
      CTL_LOG_INFO("OnGetSDKLatestVersionResult...");
      if (pBody == nullptr) {
        CTL_LOG_ERR("GetSDKLatestVersionResult is nil");
        return;
      }
      // The body is a 64-byte field: the text is read no further than that.
      const std::string text = FieldText(static_cast<const char *>(pBody), LUMORA_VERSION_TEXT_LEN);
      (void)CallSlot(impl, &Impl::sdkLatestVersionCallback, text);
      return;
    }
    case LUMORA_NOTIFY_SHARE_STATUS: {
      CTL_LOG_INFO("OnShareStatus Changed Notify...");
      const bool bEnded =
          uiParam1 == LUMORA_SERV_SHARE_STOPPED || uiParam1 == LUMORA_SERV_NO_CONNECTION;
      if (bEnded && isShareScreen()) changeStateToStop();
      if (uiParam1 == LUMORA_SERV_NO_CONNECTION) {
        m_bIsConnected.store(false);
        ForgetOutstandingRequests(impl);
      }
      if (!delegate) {
        CTL_LOG_ERR("self notifyDelegate is NIL");
        return;
      }
      CTL_LOG_DBG("status = %ld, reason = %ld", static_cast<long>(uiParam1),
                  static_cast<long>(uiParam2));
      delegate->onShareStatusChangeNotify(static_cast<int64_t>(uiParam1),
                                          static_cast<int64_t>(uiParam2));
      return;
    }
    case LUMORA_NOTIFY_CERT_VERIFY_FAILED:
      CTL_LOG_INFO("onCertfileVerifyResult...");
      if (pBody == nullptr) {
        CTL_LOG_INFO("CertfileVerifyResult is nil");
        return;
      }
      (void)CallSlot(impl, &Impl::tlsCallback, -1);
      return;
    case LUMORA_NOTIFY_CONF_STATE: {
      CTL_LOG_INFO("OnDevConf State Notify...");
      if (pBody == nullptr) {
        CTL_LOG_ERR("ConfState is nil");
        return;
      }
      const int iConf = static_cast<int>(ReadU32(pBody, 0));
      const int iAux = static_cast<int>(ReadU32(pBody, kWord));
      CTL_LOG_DBG("conf state is %d, aux is %d", iConf, iAux);
      const std::string suite = LoadSlot(impl, &Impl::suite);
      if (!suite.empty() && UserDefaultsSetInteger(suite.c_str(), "isConf", iConf) != 0)
        CTL_LOG_WARN("isConf not stored in the shared defaults");
      if (delegate) delegate->onDevConfStatusChangeNotify(iConf, iAux);
      return;
    }
    default:
      CTL_LOG_INFO("default");
      return;
  }
}
