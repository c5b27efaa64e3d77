// The media control service's recursive mutex over the platform mutex.
#include "media/media_internal.h"

MediaMutex::MediaMutex() {
  auto *pstMutex =
      static_cast<PLAX_MUTEX_S *>(PLAX_MemTypeMallocD(sizeof(PLAX_MUTEX_S), 0, __LINE__, __FILE__));
  if (pstMutex == nullptr) return;
  if (PLAX_MutexInitRecursive(pstMutex, 0) != 0) {
    (void)PLAX_MemTypeFreeD(pstMutex, 0, __LINE__, __FILE__);
    return;
  }
  m_pstMutex = pstMutex;
}

MediaMutex::~MediaMutex() {
  if (m_pstMutex == nullptr) return;
  // Waits for a current holder to leave before the mutex goes away.
  Lock();
  Unlock();
  (void)PLAX_MutexDestroy(m_pstMutex);
  (void)PLAX_MemTypeFreeD(m_pstMutex, 0, __LINE__, __FILE__);
  m_pstMutex = nullptr;
}

void MediaMutex::Lock() {
  if (m_pstMutex != nullptr) (void)PLAX_MutexLock(m_pstMutex);
}

void MediaMutex::Unlock() const {
  if (m_pstMutex != nullptr) (void)PLAX_MutexUnLock(m_pstMutex);
}
