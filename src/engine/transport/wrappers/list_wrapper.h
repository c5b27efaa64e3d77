// The engine's doubly linked list of untyped entries (a pointer or an unsigned value). The list
// never owns or frees the payloads.
//
// The list's lock guards only the allocating operations (PushBack, PushFront, Insert,
// InsertBefore); callers that share a list between threads hold their own lock around every use.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_LIST_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_LIST_WRAPPER_H

#include <cstdint>

namespace vxe_engine {

class CriticalSectionWrapper;

class ListItem {
  friend class ListWrapper;

 public:
  explicit ListItem(const void *pItem) : m_pItem(pItem) {}
  explicit ListItem(unsigned int uiItem) : m_uiItem(uiItem) {}
  virtual ~ListItem() = default;
  void *GetItem() const { return const_cast<void *>(m_pItem); }
  unsigned int GetUnsignedItem() const { return m_uiItem; }

 private:
  const void *m_pItem = nullptr;
  ListItem *m_pNext = nullptr;
  ListItem *m_pPrev = nullptr;
  unsigned int m_uiItem = 0;
};

class ListWrapper {
 public:
  ListWrapper();
  // Frees every remaining entry (not the payloads), tracing the leak once.
  virtual ~ListWrapper();
  ListWrapper(const ListWrapper &) = delete;
  ListWrapper &operator=(const ListWrapper &) = delete;

  bool Empty() const { return m_pFirst == nullptr && m_pLast == nullptr; }
  unsigned int GetSize() const { return m_uiSize; }
  ListItem *First() const { return m_pFirst; }
  ListItem *Last() const { return m_pLast; }
  ListItem *Next(ListItem *pItem) const { return pItem != nullptr ? pItem->m_pNext : nullptr; }
  ListItem *Previous(ListItem *pItem) const { return pItem != nullptr ? pItem->m_pPrev : nullptr; }

  // Allocate and link an entry; 0, or -1 when memory is short.
  int PushBack(const void *pPtr);
  int PushBack(unsigned int uiItem);
  int PushFront(const void *pPtr);
  int PushFront(unsigned int uiItem);
  // Unlink and delete the first / last entry; -1 on an empty list.
  int PopFront();
  int PopBack();
  // Unlink and delete an entry of this list; -1 for null or an entry that is not linked here.
  int Erase(ListItem *pItem);
  // Link a caller-allocated entry (the list takes it) after / before pExisting. A null pExisting
  // appends to an empty list; in a non-empty list the new entry is deleted and -1 returned.
  int Insert(ListItem *pExisting, ListItem *pNewItem);
  int InsertBefore(ListItem *pExisting, ListItem *pNewItem);
  // Unlink the first entry without deleting it (the caller owns it now); -1 when empty.
  int PopFrontMove();
  // Append an unlinked entry without allocating; -1 for null.
  int PushbackMove(ListItem *pItem);

 private:
  void LinkBack(ListItem *pItem);
  void LinkFront(ListItem *pItem);
  void Unlink(ListItem *pItem);
  int LinkNew(ListItem *pItem, bool bBack);
  int LinkIntoEmpty(ListItem *pNewItem);

  ListItem *m_pFirst = nullptr;
  ListItem *m_pLast = nullptr;
  CriticalSectionWrapper *m_pLock;
  unsigned int m_uiSize = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_LIST_WRAPPER_H
