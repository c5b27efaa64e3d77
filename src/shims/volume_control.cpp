#include "shims/volume_control.h"

#include <algorithm>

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
  m_observers.push_back(
      std::make_shared<Observers>(Observers{ulToken, std::move(onVolume), std::move(onRoute)}));
  return ulToken;
}

void FakeVolumeControl::RemoveObservers(uint64_t ulToken) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                   [&](const auto &p) { return p->ulToken == ulToken; }),
                    m_observers.end());
}

std::vector<std::shared_ptr<FakeVolumeControl::Observers>> FakeVolumeControl::Snapshot() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_observers;
}

void FakeVolumeControl::PostVolumeChange(const VolumeChangeInfo &info) {
  for (const auto &p : Snapshot())  // called outside the lock
    if (p->onVolume) p->onVolume(info);
}

void FakeVolumeControl::PostRouteChange(int iReason) {
  for (const auto &p : Snapshot())
    if (p->onRoute) p->onRoute(iReason);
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
