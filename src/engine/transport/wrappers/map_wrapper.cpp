#include "engine/transport/wrappers/map_wrapper.h"

#include <new>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

MapWrapper::~MapWrapper() {
  if (m_map.empty()) return;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "Potential memory leak in MapWrapper");
  for (auto &entry : m_map)
    delete entry.second;
  m_map.clear();
}

int MapWrapper::Insert(int64_t llId, void *pItem) {
  MapItem *pNew = new (std::nothrow) MapItem(llId, pItem);
  if (pNew == nullptr) return -1;
  auto it = m_map.find(llId);
  if (it != m_map.end()) {
    delete it->second;
    it->second = pNew;
    return 0;
  }
  m_map.emplace(llId, pNew);
  return 0;
}

MapItem *MapWrapper::Find(int64_t llId) const {
  auto it = m_map.find(llId);
  return it != m_map.end() ? it->second : nullptr;
}

int MapWrapper::Erase(int64_t llId) {
  auto it = m_map.find(llId);
  if (it == m_map.end()) return -1;
  delete it->second;
  m_map.erase(it);
  return 0;
}

int MapWrapper::Erase(MapItem *pItem) {
  return pItem != nullptr ? Erase(pItem->GetId()) : -1;
}

MapItem *MapWrapper::First() const {
  return m_map.empty() ? nullptr : m_map.begin()->second;
}

MapItem *MapWrapper::Last() const {
  return m_map.empty() ? nullptr : m_map.rbegin()->second;
}

MapItem *MapWrapper::Next(MapItem *pItem) const {
  if (pItem == nullptr) return nullptr;
  auto it = m_map.find(pItem->GetId());
  if (it == m_map.end() || ++it == m_map.end()) return nullptr;
  return it->second;
}

MapItem *MapWrapper::Previous(MapItem *pItem) const {
  if (pItem == nullptr) return nullptr;
  auto it = m_map.find(pItem->GetId());
  if (it == m_map.end() || it == m_map.begin()) return nullptr;
  return (--it)->second;
}

}  // namespace vxe_engine
