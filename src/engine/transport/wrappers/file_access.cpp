#include "engine/transport/wrappers/file_access.h"

#include <cstring>

#include "platform/plax_securec.h"
#include "shims/app_group.h"

namespace vxe_engine {

namespace {

constexpr size_t kPathBytes = 256;

}  // namespace

FileAccessiOS::~FileAccessiOS() {
  if (m_pFile != nullptr) (void)std::fclose(m_pFile);
}

int FileAccessiOS::SetPath(const char *pszName, char *pszOut) {
  if (pszOut == nullptr) return -1;
  if (pszName != nullptr && AppGroupIsPlainName(pszName) != 1) return -1;
  char szDocuments[LUMORA_SHIM_PATH_MAX] = {};
  if (SandboxDocumentsDirectory(szDocuments, sizeof szDocuments) != 0) return -1;
  const int iLen = snprintf_s(pszOut, kPathBytes, kPathBytes - 1, "%s/%s", szDocuments,
                              pszName != nullptr ? pszName : "");
  return iLen < 0 ? -1 : 0;
}

FILE *FileAccessiOS::OpenFile(const char *pszName, int iFrameLimit, int bWrite) {
  if (m_iFrames < m_iFrameLimit && m_pFile != nullptr) return m_pFile;
  if (m_pFile != nullptr) {
    (void)std::fclose(m_pFile);
    m_pFile = nullptr;
    m_uiOpened = 0;
    m_iFrames = 0;
  }
  char szPath[kPathBytes] = {};
  if (pszName == nullptr || SetPath(pszName, szPath) != 0) return nullptr;
  m_iFrameLimit = iFrameLimit;
  m_pFile = std::fopen(szPath, bWrite != 0 ? "wb" : "rb");
  if (m_pFile != nullptr) m_uiOpened = 1;
  return m_pFile;
}

int FileAccessiOS::CloseFile() {
  if (m_iFrames < m_iFrameLimit) return 0;
  if (m_pFile != nullptr) (void)std::fclose(m_pFile);
  m_pFile = nullptr;
  if (m_uiOpened == 1) {
    m_uiOpened = 0;
    m_iFrames = 0;
  }
  return 0;
}

int FileAccessiOS::WriteFrameToFile(const uint8_t *pData, int iLength) {
  if (m_pFile == nullptr || pData == nullptr || iLength < 0) return 0;
  (void)std::fwrite(pData, 1, static_cast<size_t>(iLength), m_pFile);
  ++m_iFrames;
  return 0;
}

int FileAccessiOS::ReadFrameFromFile(uint8_t *pBuffer, int iLength) {
  if (m_pFile == nullptr || pBuffer == nullptr || iLength < 0) return -1;
  if (std::fread(pBuffer, 1, static_cast<size_t>(iLength), m_pFile) !=
      static_cast<size_t>(iLength)) {
    return -1;
  }
  ++m_iFrames;
  return 0;
}

}  // namespace vxe_engine
