// The engine's ordered map from a signed 64-bit id to an untyped payload. Entries are MapItem
// objects owned by the map; the payloads are not. No lock: the owner guards it.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_MAP_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_MAP_WRAPPER_H

#include <cstdint>
#include <map>

namespace vxe_engine {

class MapItem {
 public:
  MapItem(int64_t llId, void *pItem) : m_pItem(pItem), m_llId(llId) {}
  virtual ~MapItem() = default;
  void *GetItem() const { return m_pItem; }
  int64_t GetId() const { return m_llId; }
  unsigned int GetUnsignedId() const { return static_cast<unsigned int>(m_llId); }
  void SetItem(void *pItem) { m_pItem = pItem; }

 private:
  void *m_pItem;
  int64_t m_llId;
};

class MapWrapper {
 public:
  MapWrapper() = default;
  ~MapWrapper();
  MapWrapper(const MapWrapper &) = delete;
  MapWrapper &operator=(const MapWrapper &) = delete;

  // Stores a new entry under the id, replacing (and releasing) an existing entry object. 0, or
  // -1 when memory is short.
  int Insert(int64_t llId, void *pItem);
  MapItem *Find(int64_t llId) const;
  // Delete the entry object (not its payload); -1 when absent or null.
  int Erase(int64_t llId);
  int Erase(MapItem *pItem);
  MapItem *First() const;
  MapItem *Last() const;
  // The entry with the next larger / smaller id than the given entry's; null at the end, for an
  // id not in the map, or for null.
  MapItem *Next(MapItem *pItem) const;
  MapItem *Previous(MapItem *pItem) const;
  unsigned int Size() const { return static_cast<unsigned int>(m_map.size()); }

 private:
  std::map<int64_t, MapItem *> m_map;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_MAP_WRAPPER_H
