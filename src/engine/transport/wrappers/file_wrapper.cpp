#include "engine/transport/wrappers/file_wrapper.h"

#include <sys/stat.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr size_t kOpenFileDirMax = 512;
constexpr size_t kFopenDirMax = 1024;
constexpr int kWriteTextMax = 1023;

}  // namespace

int ResolveEnginePath(const char *pszPath, size_t uiDirMax, char *pszOut, size_t uiSize) {
  if (pszPath == nullptr || pszOut == nullptr || uiSize == 0) return -1;
  const char *pszSlash = std::strrchr(pszPath, '/');
  if (pszSlash == nullptr) return -1;
  const size_t uiDirLen = static_cast<size_t>(pszSlash - pszPath) + 1;  // with the '/'
  if (uiDirLen >= uiDirMax) return -1;
  const char *pszName = pszSlash + 1;
  // One plain name: not empty, not a dot entry, no control characters.
  if (*pszName == '\0' || std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0) {
    return -1;
  }
  for (const char *p = pszName; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return -1;
  }
  char szDir[kFopenDirMax] = {};
  if (memcpy_s(szDir, sizeof szDir, pszPath, uiDirLen) != 0) return -1;
  szDir[uiDirLen] = '\0';
  char szResolved[PATH_MAX] = {};
  if (realpath(szDir, szResolved) == nullptr) return -1;
  struct stat stInfo = {};
  if (stat(szResolved, &stInfo) != 0 || !S_ISDIR(stInfo.st_mode)) return -1;
  const size_t uiResolvedLen = std::strlen(szResolved);
  const bool bNeedSlash = uiResolvedLen == 0 || szResolved[uiResolvedLen - 1] != '/';
  const size_t uiNameLen = std::strlen(pszName);
  const size_t uiTotal = uiResolvedLen + (bNeedSlash ? 1 : 0) + uiNameLen;
  if (uiTotal >= uiSize || uiTotal >= static_cast<size_t>(kMaxFileNameSize)) return -1;
  std::memcpy(pszOut, szResolved, uiResolvedLen);
  size_t uiPos = uiResolvedLen;
  if (bNeedSlash) pszOut[uiPos++] = '/';
  std::memcpy(pszOut + uiPos, pszName, uiNameLen + 1);
  return 0;
}

FileWrapper *FileWrapper::Create() {
  return new (std::nothrow) FileWrapperImpl();
}

FileWrapperImpl::~FileWrapperImpl() {
  if (m_pFile != nullptr) (void)std::fclose(m_pFile);
}

int FileWrapperImpl::OpenFile(const char *pszFileName, bool bReadOnly, bool bLoop, bool bText) {
  if (pszFileName == nullptr || std::strlen(pszFileName) >= static_cast<size_t>(kMaxFileNameSize)) {
    return -1;
  }
  m_bReadOnly = bReadOnly;
  char szPath[kMaxFileNameSize] = {};
  if (ResolveEnginePath(pszFileName, kOpenFileDirMax, szPath, sizeof szPath) != 0) return -1;
  const char *pszMode = bText ? (bReadOnly ? "rt" : "wt") : (bReadOnly ? "rb" : "wb");
  FILE *pFile = std::fopen(szPath, pszMode);
  if (pFile == nullptr) return -1;
  (void)strncpy_s(m_szFileName, sizeof m_szFileName, pszFileName, sizeof m_szFileName - 1);
  if (m_pFile != nullptr) (void)std::fclose(m_pFile);
  m_pFile = pFile;
  m_bOpen = true;
  m_bLooping = bLoop;
  m_iSizeInBytes = 0;
  return 0;
}

int FileWrapperImpl::CloseFile() {
  if (m_pFile != nullptr) (void)std::fclose(m_pFile);
  m_pFile = nullptr;
  m_szFileName[0] = '\0';
  m_bOpen = false;
  return 0;
}

int FileWrapperImpl::SetMaxFileSize(int iBytes) {
  m_iMaxSizeInBytes = iBytes;
  return 0;
}

int FileWrapperImpl::Flush() {
  return m_pFile != nullptr ? std::fflush(m_pFile) : -1;
}

int FileWrapperImpl::FileName(char *pszBuffer, unsigned int uiSize) const {
  const size_t uiLen = std::strlen(m_szFileName);
  if (pszBuffer == nullptr || uiSize == 0 || uiLen == 0 || uiLen > kMaxFileNameSize) return -1;
  const size_t uiCopy = uiLen < uiSize - 1 ? uiLen : uiSize - 1;
  std::memcpy(pszBuffer, m_szFileName, uiCopy);
  pszBuffer[uiCopy] = '\0';
  return 0;
}

int FileWrapperImpl::Read(void *pBuffer, int iBufferLength, int iLength) {
  if (iLength < 0 || iLength >= iBufferLength || pBuffer == nullptr) return 0;
  if (m_pFile == nullptr) return -1;
  const size_t uiRead = std::fread(pBuffer, 1, static_cast<size_t>(iLength), m_pFile);
  if (uiRead != static_cast<size_t>(iLength) && !m_bLooping) (void)CloseFile();
  return static_cast<int>(uiRead);
}

bool FileWrapperImpl::Write(const void *pBuffer, int iLength) {
  if (m_bReadOnly || m_pFile == nullptr || pBuffer == nullptr || iLength < 0) return false;
  if (m_iMaxSizeInBytes >= 0 &&
      static_cast<long long>(m_iSizeInBytes) + iLength > m_iMaxSizeInBytes) {
    (void)Flush();
    return false;
  }
  const size_t uiWritten = std::fwrite(pBuffer, 1, static_cast<size_t>(iLength), m_pFile);
  if (uiWritten == 0) {
    (void)CloseFile();
    return false;
  }
  m_iSizeInBytes += static_cast<int>(uiWritten);
  return true;
}

int FileWrapperImpl::WriteText(const char *pszFormat, ...) {
  if (m_bReadOnly || m_pFile == nullptr || pszFormat == nullptr) return -1;
  char szText[kWriteTextMax] = {};
  va_list args;
  va_start(args, pszFormat);
  const int iLen = vsnprintf_s(szText, sizeof szText, sizeof szText - 1, pszFormat, args);
  va_end(args);
  if (iLen < 0) return -1;
  if (std::fprintf(m_pFile, "%s", szText) < 1) {
    (void)CloseFile();
    return -1;
  }
  return 0;
}

int FileWrapperImpl::Rewind() {
  if ((m_bReadOnly && !m_bLooping) || m_pFile == nullptr) return -1;
  m_iSizeInBytes = 0;
  return std::fseek(m_pFile, 0, SEEK_SET);
}

}  // namespace vxe_engine

extern "C" FILE *VXE_fopen(const char *pszPath, const char *pszMode) {
  if (pszMode == nullptr) return nullptr;
  char szPath[vxe_engine::kMaxFileNameSize] = {};
  if (vxe_engine::ResolveEnginePath(pszPath, vxe_engine::kFopenDirMax, szPath, sizeof szPath) !=
      0) {
    return nullptr;
  }
  return std::fopen(szPath, pszMode);
}
