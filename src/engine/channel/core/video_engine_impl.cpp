#include "engine/channel/core/video_engine_impl.h"

#include <sys/stat.h>

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

std::atomic<int> g_iLiveEngines{0};

// The trace keeps directories of at most this many bytes with the terminating zero.
constexpr uint32_t kTracePathBytes = 256;

// A directory from the caller, resolved to its canonical form; false when it does not resolve,
// is too long for the trace's storage or is not a directory.
bool ResolveDirectory(const char *pszPath, char (&acResolved)[kTracePathBytes]) {
  if (VXE_RealPath(acResolved, sizeof acResolved, pszPath) != 0) return false;
  struct stat stInfo;
  return stat(acResolved, &stInfo) == 0 && S_ISDIR(stInfo.st_mode);
}

}  // namespace

const ViEInterfaceTexts kViEInterfaceTexts[static_cast<int>(ViEInterfaceSlot::kCount)] = {
    {"ViEBase::Release()", "ViEBase release too many times", "ViEBase reference count: %d",
     "ViEBase ref count: %d", "ViEBaseImpl::ViEBaseImpl() Ctor",
     "ViEBaseImpl::~ViEBaseImpl() Dtor"},
    {"ViECapture::Release()", "ViECapture release too many times", "ViECapture reference count: %d",
     "ViECapture ref count: %d", "ViECaptureImpl::ViECaptureImpl() Ctor",
     "ViECaptureImpl::~ViECaptureImpl() Dtor"},
    {"ViECodecImpl::Release()", "ViECodec released too many times", "ViECodec reference count: %d",
     "ViECodec ref count: %d", nullptr, nullptr},
    {"ViEEncryptionImpl::Release()", "ViEEncryptionImpl release too many times",
     "ViEEncryptionImpl reference count: %d", "ViEEncryption ref count: %d",
     "ViEEncryptionImpl::ViEEncryptionImpl() Ctor", "ViEEncryptionImpl::~ViEEncryptionImpl() Dtor"},
    {"ViENetwork::Release()", "ViENetwork release too many times", "ViENetwork reference count: %d",
     "ViENetwork ref count: %d", "ViENetworkImpl::ViENetworkImpl() Ctor",
     "ViENetworkImpl::~ViENetworkImpl() Dtor"},
    {"ViERTP_RTCP::Release()", "ViERTP_RTCP release too many times",
     "ViERTP_RTCP reference count: %d", "ViERTP_RTCP ref count: %d",
     "ViERTP_RTCPImpl::ViERTP_RTCPImpl() Ctor", "ViERTP_RTCPImpl::~ViERTP_RTCPImpl() Dtor"},
};

int ViELiveEngineCount() {
  return g_iLiveEngines.load();
}

void ViEAddLiveEngine(int iDelta) {
  g_iLiveEngines.fetch_add(iDelta);
}

int ViEReleaseInterface(ViERefCount &stCount, const ViESharedData &stShared,
                        const ViEInterfaceTexts &stTexts) {
  const int iId = stShared.InstanceId();
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "%s", stTexts.pcRelease);
  --stCount;
  const int iCount = stCount.GetCount();
  if (iCount < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId, "%s", stTexts.pcTooMany);
    stShared.SetLastError(kViEAPIDoesNotExist);
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId, stTexts.pcCount, iCount);
  return iCount;
}

void ViETraceInterfaceCtor(const ViESharedData &stShared, const ViEInterfaceTexts &stTexts) {
  if (stTexts.pcCtor == nullptr) return;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, stShared.InstanceId(), "%s", stTexts.pcCtor);
}

void ViETraceInterfaceDtor(const ViESharedData &stShared, const ViEInterfaceTexts &stTexts) {
  if (stTexts.pcDtor == nullptr) return;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, stShared.InstanceId(), "%s", stTexts.pcDtor);
}

VideoEngine *VideoEngine::Create() {
  return GetVideoEngine();
}

bool VideoEngine::Delete(VideoEngine *&pVie) {
  if (pVie == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViELiveEngineCount(),
              "VideoEngine::Delete - No argument");
    return false;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViELiveEngineCount(),
            "VideoEngine::Delete( vie = 0x%p)", static_cast<void *>(pVie));
  ViESharedData *pShared = ViEEngineObject(pVie);
  ViEInterfaceSlot eSlot = ViEInterfaceSlot::kBase;
  int iCount = 0;
  if (pShared->FirstHeldInterface(&eSlot, &iCount)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViELiveEngineCount(), ViETextsOf(eSlot).pcHeld,
              iCount);
    return false;
  }
  delete pShared;
  pVie = nullptr;
  ViEAddLiveEngine(-1);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViELiveEngineCount(),
            "instance deleted. Remaining instances: %d", ViELiveEngineCount());
  return true;
}

int VideoEngine::SetTraceFilter(uint32_t uiFilter) {
  return Trace::SetLevelFilter(uiFilter);
}

int VideoEngine::SetTraceCallback(TraceCallback *pCallback) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViELiveEngineCount(),
            "SetTraceCallback(vxe_engine::TraceCallback = 0x%p)", static_cast<void *>(pCallback));
  return Trace::SetTraceCallback(pCallback);
}

int VideoEngine::SetAndroidObjects(void *, void *) {
  return -1;
}

int VideoEngine::SetHookParams(int iSwitches, const char *pszDirectory) {
  // Null keeps the stored directory; an empty text stores none.
  if (pszDirectory == nullptr || pszDirectory[0] == '\0') {
    return Trace::SetHookParams(iSwitches, pszDirectory);
  }
  char acResolved[kTracePathBytes] = {};
  if (!ResolveDirectory(pszDirectory, acResolved)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViELiveEngineCount(),
              "hook directory does not resolve to a directory");
    return -1;
  }
  return Trace::SetHookParams(iSwitches, acResolved);
}

int VideoEngine::SetLogFilePath(const char *pszPath) {
  if (pszPath == nullptr) return Trace::SetLogFilePath(nullptr);
  char acResolved[kTracePathBytes] = {};
  if (!ResolveDirectory(pszPath, acResolved)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViELiveEngineCount(),
              "log directory does not resolve to a directory");
    return -1;
  }
  return Trace::SetLogFilePath(acResolved);
}

}  // namespace vxe_engine

extern "C" vxe_engine::VideoEngine *GetVideoEngine() {
  return vxe_engine::ViECreateEngineObject<vxe_engine::VideoEngineImpl>();
}
