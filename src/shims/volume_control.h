// The phone's output volume: a stand-in for the audio session, the system volume view's slider
// and the two system notifications about the volume (a volume change with its category, new
// volume and reason; an audio route change with its reason).
//
// VolumeControl is the interface the app-facing layer uses. There is no system volume on Linux,
// so the process-wide control is a FakeVolumeControl: its volume is a number, and a test (or a
// demo) presses the volume keys or posts the notifications itself. Observers run on the thread
// that posts, outside the control's lock. Every method may be called from any thread.
#ifndef LUMORA_SHIMS_VOLUME_CONTROL_H
#define LUMORA_SHIMS_VOLUME_CONTROL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/plax_scoped_lock.h"
#include "shims/shim_signal.h"

namespace lumora {
namespace shims {

// The user information of the volume-change notification.
struct VolumeChangeInfo {
  std::string category;  // e.g. "Audio/Video"
  float fVolume = 0.0f;  // the new output volume, 0..1
  std::string reason;    // e.g. "ExplicitVolumeChange"
};

// Route-change reasons the layer tells apart.
constexpr int kRouteChangeNewDeviceAvailable = 1;
constexpr int kRouteChangeOldDeviceUnavailable = 2;

using VolumeChangeObserver = std::function<void(const VolumeChangeInfo &)>;
using RouteChangeObserver = std::function<void(int iReason)>;

class VolumeControl {
 public:
  virtual ~VolumeControl() = default;
  // The audio session's current output volume, 0..1.
  virtual float OutputVolume() = 0;
  // The slider's setValue:animated: without animation: sets the output volume (clamped to 0..1).
  virtual void SetOutputVolume(float fVolume) = 0;
  // Subscribes to both notifications (either observer may be empty); returns a token above 0
  // (0, and no subscription, when out of memory).
  virtual uint64_t AddObservers(VolumeChangeObserver onVolume, RouteChangeObserver onRoute) = 0;
  // Ends a subscription. Returns once no call of its observers runs any more (waiting at most
  // kRemoveWaitMs; from inside one of its own observers it does not wait for that call): false
  // when one still ran when the wait ran out.
  virtual bool RemoveObservers(uint64_t ulToken) = 0;
  static constexpr int kRemoveWaitMs = 5000;
};

class FakeVolumeControl : public VolumeControl {
 public:
  static constexpr float kKeyStep = 1.0f / 16.0f;  // one press of a volume key

  float OutputVolume() override;
  void SetOutputVolume(float fVolume) override;
  uint64_t AddObservers(VolumeChangeObserver onVolume, RouteChangeObserver onRoute) override;
  bool RemoveObservers(uint64_t ulToken) override;

  // A press of a volume key: the volume moves one step (within 0..1) and the volume-change
  // notification is posted with category "Audio/Video" and reason "ExplicitVolumeChange".
  void PressVolumeUp();
  void PressVolumeDown();
  // Posts the notifications as given (the volume itself is not changed).
  void PostVolumeChange(const VolumeChangeInfo &info);
  void PostRouteChange(int iReason);
  // How often SetOutputVolume ran, for tests.
  uint64_t SetCount();
  // For tests: a call that SetOutputVolume makes with the asked volume before it sets it, on
  // the caller's thread and outside the control's lock (an empty one removes it). A test uses it
  // to hold a caller between its decision and the change.
  void SetBeforeSetForTest(std::function<void(float)> onSet);

 private:
  struct Observers {
    uint64_t ulToken = 0;
    VolumeChangeObserver onVolume;
    RouteChangeObserver onRoute;
    std::vector<std::thread::id> running;  // threads about to call or inside these observers
    bool bRemoved = false;
    ShimSignal callEnded;  // posted when a call ends after the removal (not under m_mutex)
  };
  template <class Call>
  void Post(const Call &call);
  void PressKey(float fStep);

  PlaxMutex m_mutex;  // guards the fields below, and running and bRemoved of every Observers
  float m_fVolume = 0.5f;
  uint64_t m_ulSetCount = 0;
  uint64_t m_ulNextToken = 1;
  std::vector<std::shared_ptr<Observers>> m_observers;
  std::shared_ptr<const std::function<void(float)>> m_beforeSet;
};

// The process-wide control (a FakeVolumeControl on this platform; never null).
FakeVolumeControl *SharedVolumeControl();

}  // namespace shims
}  // namespace lumora

#endif  // LUMORA_SHIMS_VOLUME_CONTROL_H
