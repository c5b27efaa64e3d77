// Files and directories.
#include "platform/plax.h"

#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>

extern "C" {

int PLAX_GetFileSize(const char *pcPath, uint32_t *puiSize) {
  if (pcPath == nullptr || puiSize == nullptr) return -1;
  struct stat stInfo = {};
  if (stat(pcPath, &stInfo) != 0) return -1;
  if (stInfo.st_size < 0 || static_cast<uint64_t>(stInfo.st_size) > UINT32_MAX) return -1;
  *puiSize = static_cast<uint32_t>(stInfo.st_size);
  return 0;
}

FILE *PLAX_Fopen(const char *pcPath, const char *pcMode) {
  if (pcPath == nullptr || pcMode == nullptr) return nullptr;
  return fopen(pcPath, pcMode);
}

size_t PLAX_Fread(void *pBuf, size_t ulSize, size_t ulCount, FILE *pstFile) {
  if (pBuf == nullptr || pstFile == nullptr) return 0;
  return fread(pBuf, ulSize, ulCount, pstFile);
}

char *PLAX_Fgets(char *pcBuf, int iSize, FILE *pstFile) {
  if (pcBuf == nullptr || pstFile == nullptr || iSize <= 0) return nullptr;
  return fgets(pcBuf, iSize, pstFile);
}

int PLAX_Fclose(FILE *pstFile) {
  if (pstFile == nullptr) return EOF;
  return fclose(pstFile);
}

PLAX_DIR_H PLAX_OpenDir(const char *pcPath) {
  if (pcPath == nullptr) return nullptr;
  return opendir(pcPath);
}

int PLAX_ReadDir_S(PLAX_DIR_H hDir, PLAX_DIRENT_S *pstEntry, PLAX_DIRENT_S **ppstResult) {
  if (hDir == nullptr || pstEntry == nullptr || ppstResult == nullptr) return -1;
  // readdir on a stream that only one thread reads is safe; the entry is copied out at once.
  const int iSavedErrno = errno;
  errno = 0;
  const struct dirent *pstNext = readdir(hDir);
  const int iErr = errno;
  errno = iSavedErrno;
  if (pstNext == nullptr) {
    *ppstResult = nullptr;
    return iErr;
  }
  // Copy only the used part: the system's record may be shorter than a full struct dirent.
  const size_t ulNameOffset = offsetof(struct dirent, d_name);
  const size_t ulNameLen = strnlen(pstNext->d_name, sizeof(pstEntry->d_name) - 1);
  memcpy(pstEntry, pstNext, ulNameOffset);
  memcpy(pstEntry->d_name, pstNext->d_name, ulNameLen);
  pstEntry->d_name[ulNameLen] = '\0';
  *ppstResult = pstEntry;
  return 0;
}

int PLAX_CloseDir(PLAX_DIR_H hDir) {
  if (hDir == nullptr) return -1;
  return closedir(hDir) == 0 ? 0 : -1;
}

}  // extern "C"
