// The engine object. VideoEngine is the handle the C interface holds; it designates one engine
// object (a VideoEngineImpl, or any object built the same way), whose sub-interfaces are reached
// with their GetInterface and given back with Release. Every sub-interface implementation class
// derives from ViESharedData (virtually), its abstract interface and ViERefCount, in this order,
// enters its count in the shared data's table at construction (ViEInterfaceSlot), and implements
// Release with ViEReleaseInterface and its texts from kViEInterfaceTexts. VideoEngine::Delete
// refuses while any count is held.
//
// Threads: the C interface serialises every call with its API mutex; only the counts' own locks
// are taken here.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIDEO_ENGINE_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIDEO_ENGINE_IMPL_H

#include <atomic>
#include <cstdint>
#include <new>

#include "engine/channel/core/vie_ref_count.h"
#include "engine/channel/core/vie_shared_data.h"
#include "engine/channel/core/vie_base_impl.h"
#include "engine/channel/core/vie_capture_impl.h"
#include "engine/channel/core/vie_codec_impl.h"
#include "engine/channel/core/vie_encryption_impl.h"
#include "engine/channel/core/vie_network_impl.h"
#include "engine/channel/core/vie_rtp_rtcp_impl.h"

namespace vxe_engine {

class TraceCallback;

class VideoEngine {
 public:
  // Same as GetVideoEngine.
  static VideoEngine *Create();
  // Destroys the engine object and sets pVie to null: true. False, with nothing destroyed, for
  // null or while a sub-interface is held (the error trace names the first held one and its
  // count, checked in the order base, capture, codec, encryption, network, RTP/RTCP).
  static bool Delete(VideoEngine *&pVie);
  static int SetTraceFilter(uint32_t uiFilter);
  static int SetTraceCallback(TraceCallback *pCallback);
  // Not available on this platform: -1.
  static int SetAndroidObjects(void *pJavaVm, void *pContext);
  // The data-hook switches and directory, and the log directory. A directory from the caller is
  // resolved (VXE_RealPath) and must name an existing directory; otherwise -1 and nothing is
  // stored. A null hook directory keeps the stored one.
  static int SetHookParams(int iSwitches, const char *pszDirectory);
  static int SetLogFilePath(const char *pszPath);

  VideoEngine() = delete;
};

// The engine object a handle designates, and back.
inline ViESharedData *ViEEngineObject(VideoEngine *pVie) {
  return reinterpret_cast<ViESharedData *>(pVie);
}
inline VideoEngine *ViEEngineHandle(ViESharedData *pShared) {
  return reinterpret_cast<VideoEngine *>(pShared);
}

// Live engine objects in the process.
int ViELiveEngineCount();
void ViEAddLiveEngine(int iDelta);

// Builds one engine object of class Engine: null when memory is short or a part of it could not
// be made (nothing is left behind). Counts it as a live engine.
template <class Engine>
VideoEngine *ViECreateEngineObject() {
  Engine *pEngine = new (std::nothrow) Engine();
  if (pEngine == nullptr) return nullptr;
  ViESharedData *pShared = pEngine;
  if (!pShared->IsConstructed()) {
    delete pEngine;
    return nullptr;
  }
  ViEAddLiveEngine(1);
  return ViEEngineHandle(pShared);
}

// The sub-interface implementation Impl of an engine object, its count raised by one; null for a
// null handle or an object without that sub-interface (no count changes).
template <class Impl>
Impl *ViEGetInterface(VideoEngine *pVie) {
  if (pVie == nullptr) return nullptr;
  Impl *pImpl = dynamic_cast<Impl *>(ViEEngineObject(pVie));
  if (pImpl == nullptr) return nullptr;
  ++static_cast<ViERefCount &>(*pImpl);
  return pImpl;
}

// The texts of one sub-interface's Release and of the engine's deletion check.
struct ViEInterfaceTexts {
  const char *pcRelease;  // debug trace on entry
  const char *pcTooMany;  // warning trace of an over-release
  const char *pcCount;    // info trace of the count left, "%d"
  const char *pcHeld;     // error trace of Delete while held, "%d"
  const char *pcCtor;     // debug trace of the constructor (null: none)
  const char *pcDtor;     // debug trace of the destructor (null: none)
};
extern const ViEInterfaceTexts kViEInterfaceTexts[static_cast<int>(ViEInterfaceSlot::kCount)];

inline const ViEInterfaceTexts &ViETextsOf(ViEInterfaceSlot eSlot) {
  return kViEInterfaceTexts[static_cast<int>(eSlot)];
}

// The common Release: lowers the count; below 0 it traces the over-release, stores 12003 and
// returns -1 (the count stays negative); otherwise it returns the count left.
int ViEReleaseInterface(ViERefCount &stCount, const ViESharedData &stShared,
                        const ViEInterfaceTexts &stTexts);

// Constructor and destructor traces of a sub-interface implementation (plain instance id).
void ViETraceInterfaceCtor(const ViESharedData &stShared, const ViEInterfaceTexts &stTexts);
void ViETraceInterfaceDtor(const ViESharedData &stShared, const ViEInterfaceTexts &stTexts);

// The engine object: the six sub-interface implementations over one shared data, built in this
// order and destroyed in the reverse one.
class VideoEngineImpl : public ViEBaseImpl,
                        public ViECodecImpl,
                        public ViECaptureImpl,
                        public ViEEncryptionImpl,
                        public ViENetworkImpl,
                        public ViERTP_RTCPImpl {
 public:
  VideoEngineImpl() = default;
  ~VideoEngineImpl() override = default;
};

}  // namespace vxe_engine

// Allocates a VideoEngineImpl and counts it as a live engine; null when memory is short. No trace.
extern "C" vxe_engine::VideoEngine *GetVideoEngine();

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIDEO_ENGINE_IMPL_H
