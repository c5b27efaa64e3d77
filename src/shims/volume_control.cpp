#include "shims/volume_control.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace lumora {
namespace shims {

float FakeVolumeControl::OutputVolume() {
  PlaxScopedLock lock(m_mutex.Get());
  return m_fVolume;
}

void FakeVolumeControl::SetOutputVolume(float fVolume) {
  std::shared_ptr<const std::function<void(float)>> beforeSet;
  {
    PlaxScopedLock lock(m_mutex.Get());
    beforeSet = m_beforeSet;
  }
  if (beforeSet) (*beforeSet)(fVolume);
  PlaxScopedLock lock(m_mutex.Get());
  m_fVolume = std::clamp(fVolume, 0.0f, 1.0f);
  ++m_ulSetCount;
}

void FakeVolumeControl::SetBeforeSetForTest(std::function<void(float)> onSet) {
  std::shared_ptr<const std::function<void(float)>> added;
  if (onSet) added = std::make_shared<const std::function<void(float)>>(std::move(onSet));
  PlaxScopedLock lock(m_mutex.Get());
  m_beforeSet.swap(added);
}

uint64_t FakeVolumeControl::AddObservers(VolumeChangeObserver onVolume,
                                         RouteChangeObserver onRoute) {
  std::shared_ptr<Observers> added(new (std::nothrow) Observers());
  if (!added) return 0;
  added->onVolume = std::move(onVolume);
  added->onRoute = std::move(onRoute);
  PlaxScopedLock lock(m_mutex.Get());
  added->ulToken = m_ulNextToken++;
  m_observers.push_back(added);
  return added->ulToken;
}

bool FakeVolumeControl::RemoveObservers(uint64_t ulToken) {
  std::shared_ptr<Observers> removed;
  {
    PlaxScopedLock lock(m_mutex.Get());
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
      if ((*it)->ulToken == ulToken) {
        removed = *it;
        removed->bRemoved = true;
        m_observers.erase(it);
        break;
      }
    }
  }
  if (!removed) return true;
  const std::thread::id self = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRemoveWaitMs);
  for (;;) {
    {
      PlaxScopedLock lock(m_mutex.Get());
      const auto &running = removed->running;
      if (std::all_of(running.begin(), running.end(),
                      [&](const std::thread::id &id) { return id == self; }))
        return true;
    }
    const uint32_t uiMs = ShimSignal::MsUntil(deadline);
    if (uiMs == 0) return false;
    removed->callEnded.WaitMs(uiMs);
  }
}

template <class Call>
void FakeVolumeControl::Post(const Call &call) {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::shared_ptr<Observers>> snapshot;
  {
    PlaxScopedLock lock(m_mutex.Get());
    snapshot = m_observers;
    for (const auto &p : snapshot)
      p->running.push_back(self);
  }
  for (const auto &p : snapshot) {
    bool bRemoved = false;
    {
      PlaxScopedLock lock(m_mutex.Get());
      bRemoved = p->bRemoved;
    }
    if (!bRemoved) call(*p);  // outside the lock
    {
      PlaxScopedLock lock(m_mutex.Get());
      auto &running = p->running;
      running.erase(std::find(running.begin(), running.end(), self));
      bRemoved = p->bRemoved;
    }
    if (bRemoved) p->callEnded.Post();  // a removal may wait for this call
  }
}

void FakeVolumeControl::PostVolumeChange(const VolumeChangeInfo &info) {
  Post([&](const Observers &o) {
    if (o.onVolume) o.onVolume(info);
  });
}

void FakeVolumeControl::PostRouteChange(int iReason) {
  Post([&](const Observers &o) {
    if (o.onRoute) o.onRoute(iReason);
  });
}

void FakeVolumeControl::PressKey(float fStep) {
  VolumeChangeInfo info{"Audio/Video", 0.0f, "ExplicitVolumeChange"};
  {
    PlaxScopedLock lock(m_mutex.Get());
    m_fVolume = std::clamp(m_fVolume + fStep, 0.0f, 1.0f);
    info.fVolume = m_fVolume;
  }
  PostVolumeChange(info);
}

void FakeVolumeControl::PressVolumeUp() {
  PressKey(kKeyStep);
}

void FakeVolumeControl::PressVolumeDown() {
  PressKey(-kKeyStep);
}

uint64_t FakeVolumeControl::SetCount() {
  PlaxScopedLock lock(m_mutex.Get());
  return m_ulSetCount;
}

FakeVolumeControl *SharedVolumeControl() {
  static FakeVolumeControl *s_pControl = new FakeVolumeControl();  // lives to process exit
  return s_pControl;
}

}  // namespace shims
}  // namespace lumora
