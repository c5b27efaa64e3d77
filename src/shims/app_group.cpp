#include "shims/app_group.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr size_t kMaxNameLen = 255;  // one path component on the platform's file systems

std::mutex g_settingsMutex;  // guards the two settings below
std::string g_containerRoot;
std::string g_documentsDir;

int SetDir(std::string *pSetting, const char *pszDir) {
  std::string dir = pszDir != nullptr ? pszDir : "";
  if (!dir.empty() && (dir[0] != '/' || dir.size() >= LUMORA_SHIM_PATH_MAX)) return EINVAL;
  try {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    *pSetting = dir;
  } catch (...) {
    return ENOMEM;
  }
  return 0;
}

// The setting, or the environment variable when the setting is empty.
int GetDir(const std::string &setting, const char *pszEnv, std::string *pOut) {
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    dir = setting;
  }
  if (dir.empty()) {
    const char *pszFromEnv = std::getenv(pszEnv);
    if (pszFromEnv != nullptr) dir = pszFromEnv;
  }
  if (dir.empty()) return ENOENT;
  if (dir[0] != '/') return EINVAL;
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  *pOut = dir;
  return 0;
}

// Creates the folder and its missing parents with mode 0700.
int MakeDirs(const std::string &path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int HandOut(const std::string &path, char *pszOut, size_t uiSize) {
  if (path.size() >= uiSize) return ERANGE;
  const int iErr = MakeDirs(path);
  if (iErr != 0) return iErr;
  std::memcpy(pszOut, path.c_str(), path.size() + 1);
  return 0;
}

}  // namespace

extern "C" {

int AppGroupIsPlainName(const char *pszName) {
  if (pszName == nullptr) return 0;
  const size_t uiLen = std::strlen(pszName);
  if (uiLen == 0 || uiLen > kMaxNameLen) return 0;
  if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0) return 0;
  for (size_t i = 0; i < uiLen; ++i) {
    const unsigned char c = static_cast<unsigned char>(pszName[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return 0;
  }
  return 1;
}

int AppGroupSetContainerRoot(const char *pszDir) {
  return SetDir(&g_containerRoot, pszDir);
}

int AppGroupContainerPath(const char *pszGroupId, char *pszOut, size_t uiSize) {
  if (pszOut == nullptr || !AppGroupIsPlainName(pszGroupId)) return EINVAL;
  try {
    std::string root;
    const int iErr = GetDir(g_containerRoot, "LUMORA_APP_GROUP_ROOT", &root);
    if (iErr != 0) return iErr;
    return HandOut(root + "/" + pszGroupId, pszOut, uiSize);
  } catch (...) {
    return ENOMEM;
  }
}

int SandboxSetDocumentsDirectory(const char *pszDir) {
  return SetDir(&g_documentsDir, pszDir);
}

int SandboxDocumentsDirectory(char *pszOut, size_t uiSize) {
  if (pszOut == nullptr) return EINVAL;
  try {
    std::string dir;
    const int iErr = GetDir(g_documentsDir, "LUMORA_DOCUMENTS_DIR", &dir);
    if (iErr != 0) return iErr;
    return HandOut(dir, pszOut, uiSize);
  } catch (...) {
    return ENOMEM;
  }
}

}  // extern "C"
