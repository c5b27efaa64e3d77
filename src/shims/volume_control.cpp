#include "shims/volume_control.h"

#include <algorithm>
#include <chrono>

namespace lumora {
namespace shims {

float FakeVolumeControl::OutputVolume() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fVolume;
}

void FakeVolumeControl::SetOutputVolume(float fVolume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fVolume = std::clamp(fVolume, 0.0f, 1.0f);
  ++m_ulSetCount;
}

uint64_t FakeVolumeControl::AddObservers(VolumeChangeObserver onVolume,
                                         RouteChangeObserver onRoute) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint64_t ulToken = m_ulNextToken++;
  m_observers.push_back(std::make_shared<Observers>(
      Observers{ulToken, std::move(onVolume), std::move(onRoute), {}, false}));
  return ulToken;
}

void FakeVolumeControl::RemoveObservers(uint64_t ulToken) {
  std::unique_lock<std::mutex> lock(m_mutex);
  std::shared_ptr<Observers> removed;
  for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
    if ((*it)->ulToken == ulToken) {
      removed = *it;
      removed->bRemoved = true;
      m_observers.erase(it);
      break;
    }
  }
  if (!removed) return;
  const std::thread::id self = std::this_thread::get_id();
  m_cond.wait_for(lock, std::chrono::milliseconds(kRemoveWaitMs), [&] {
    for (const std::thread::id &id : removed->running)
      if (id != self) return false;
    return true;
  });
}

template <class Call>
void FakeVolumeControl::Post(const Call &call) {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::shared_ptr<Observers>> snapshot;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    snapshot = m_observers;
    for (const auto &p : snapshot)
      p->running.push_back(self);
  }
  for (const auto &p : snapshot) {
    bool bRemoved = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      bRemoved = p->bRemoved;
    }
    if (!bRemoved) call(*p);  // outside the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &running = p->running;
    running.erase(std::find(running.begin(), running.end(), self));
    m_cond.notify_all();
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
    std::lock_guard<std::mutex> lock(m_mutex);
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
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ulSetCount;
}

FakeVolumeControl *SharedVolumeControl() {
  static FakeVolumeControl *s_pControl = new FakeVolumeControl();  // lives to process exit
  return s_pControl;
}

}  // namespace shims
}  // namespace lumora
