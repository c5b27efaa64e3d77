#include "engine/transport/wrappers/list_wrapper.h"

#include <new>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

ListWrapper::ListWrapper() : m_pLock(CriticalSectionWrapper::CreateCriticalSection()) {}

ListWrapper::~ListWrapper() {
  if (!Empty()) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "Potential memory leak in ListWrapper");
    while (Erase(First()) == 0) {
    }
  }
  delete m_pLock;
}

void ListWrapper::LinkBack(ListItem *pItem) {
  pItem->m_pNext = nullptr;
  pItem->m_pPrev = m_pLast;
  if (m_pLast != nullptr) {
    m_pLast->m_pNext = pItem;
  } else {
    m_pFirst = pItem;
  }
  m_pLast = pItem;
  ++m_uiSize;
}

void ListWrapper::LinkFront(ListItem *pItem) {
  pItem->m_pPrev = nullptr;
  pItem->m_pNext = m_pFirst;
  if (m_pFirst != nullptr) {
    m_pFirst->m_pPrev = pItem;
  } else {
    m_pLast = pItem;
  }
  m_pFirst = pItem;
  ++m_uiSize;
}

void ListWrapper::Unlink(ListItem *pItem) {
  if (pItem->m_pPrev != nullptr) {
    pItem->m_pPrev->m_pNext = pItem->m_pNext;
  } else {
    m_pFirst = pItem->m_pNext;
  }
  if (pItem->m_pNext != nullptr) {
    pItem->m_pNext->m_pPrev = pItem->m_pPrev;
  } else {
    m_pLast = pItem->m_pPrev;
  }
  pItem->m_pNext = nullptr;
  pItem->m_pPrev = nullptr;
  --m_uiSize;
}

namespace {

template <class Payload>
ListItem *NewItem(Payload payload) {
  return new (std::nothrow) ListItem(payload);
}

}  // namespace

int ListWrapper::PushBack(const void *pPtr) {
  return LinkNew(NewItem(pPtr), true);
}
int ListWrapper::PushBack(unsigned int uiItem) {
  return LinkNew(NewItem(uiItem), true);
}
int ListWrapper::PushFront(const void *pPtr) {
  return LinkNew(NewItem(pPtr), false);
}
int ListWrapper::PushFront(unsigned int uiItem) {
  return LinkNew(NewItem(uiItem), false);
}

int ListWrapper::LinkNew(ListItem *pItem, bool bBack) {
  if (pItem == nullptr) return -1;
  CriticalSectionScoped lock(m_pLock);
  if (bBack) {
    LinkBack(pItem);
  } else {
    LinkFront(pItem);
  }
  return 0;
}

int ListWrapper::PopFront() {
  return Empty() ? -1 : Erase(m_pFirst);
}

int ListWrapper::PopBack() {
  return Empty() ? -1 : Erase(m_pLast);
}

int ListWrapper::Erase(ListItem *pItem) {
  if (pItem == nullptr) return -1;
  // An entry without neighbours must be this list's only entry; anything else is foreign (or
  // already unlinked): refused rather than corrupting the list.
  const bool bAlone = pItem->m_pPrev == nullptr && pItem->m_pNext == nullptr;
  const bool bOnly = m_uiSize == 1 && m_pFirst == pItem && m_pLast == pItem;
  if ((bAlone && !bOnly) || (pItem->m_pPrev == nullptr && m_pFirst != pItem) ||
      (pItem->m_pNext == nullptr && m_pLast != pItem)) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
              "something wrong with this item=%p,size_=%d, fisrt_=%p, last_=%p, leak instead of "
              "crash!",
              static_cast<void *>(pItem), static_cast<int>(m_uiSize), static_cast<void *>(m_pFirst),
              static_cast<void *>(m_pLast));
    return -1;
  }
  Unlink(pItem);
  delete pItem;
  return 0;
}

// A null pExisting links the new entry only into an empty list.
int ListWrapper::LinkIntoEmpty(ListItem *pNewItem) {
  if (!Empty()) {
    delete pNewItem;
    return -1;
  }
  LinkBack(pNewItem);
  return 0;
}

int ListWrapper::Insert(ListItem *pExisting, ListItem *pNewItem) {
  if (pNewItem == nullptr) return -1;
  CriticalSectionScoped lock(m_pLock);
  if (pExisting == nullptr) return LinkIntoEmpty(pNewItem);
  if (pExisting == m_pLast) {
    LinkBack(pNewItem);
    return 0;
  }
  pNewItem->m_pPrev = pExisting;
  pNewItem->m_pNext = pExisting->m_pNext;
  pExisting->m_pNext->m_pPrev = pNewItem;
  pExisting->m_pNext = pNewItem;
  ++m_uiSize;
  return 0;
}

int ListWrapper::InsertBefore(ListItem *pExisting, ListItem *pNewItem) {
  if (pNewItem == nullptr) return -1;
  CriticalSectionScoped lock(m_pLock);
  if (pExisting == nullptr) return LinkIntoEmpty(pNewItem);
  if (pExisting == m_pFirst) {
    LinkFront(pNewItem);
    return 0;
  }
  pNewItem->m_pNext = pExisting;
  pNewItem->m_pPrev = pExisting->m_pPrev;
  pExisting->m_pPrev->m_pNext = pNewItem;
  pExisting->m_pPrev = pNewItem;
  ++m_uiSize;
  return 0;
}

int ListWrapper::PopFrontMove() {
  if (Empty() || m_uiSize == 0) return -1;
  Unlink(m_pFirst);
  return 0;
}

int ListWrapper::PushbackMove(ListItem *pItem) {
  if (pItem == nullptr) return -1;
  LinkBack(pItem);
  return 0;
}

}  // namespace vxe_engine
