// The text files that another process (or an older run) may leave in the shared container and the
// documents folder: a shared user-defaults store and the lookup-service address file. Each input
// becomes both files; then they are read, and the store is changed once (read, change, rewrite).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "sdk/bridge/socket_tool.h"
#include "sdk/sdk_internal.h"
#include "shims/app_group.h"
#include "shims/user_defaults.h"

using namespace lumora::sdk;

namespace {

constexpr const char *kSuite = "group.fuzz";
std::string g_root;       // the container root and documents folder, removed at exit
std::string g_storeFile;  // the suite's store
std::string g_lookupFile;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

bool WriteWhole(const std::string &path, const uint8_t *pData, size_t uiSize) {
  std::FILE *pFile = std::fopen(path.c_str(), "wb");
  if (pFile == nullptr) return false;
  const bool bOk = std::fwrite(pData, 1, uiSize, pFile) == uiSize;
  return std::fclose(pFile) == 0 && bOk;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SdkConsoleSetQuiet(true);
  char acTemplate[] = "/tmp/lumora-fuzz-shared-XXXXXX";
  if (mkdtemp(acTemplate) == nullptr) std::abort();
  g_root = acTemplate;
  std::atexit(RemoveRoot);
  if (AppGroupSetContainerRoot(g_root.c_str()) != 0) std::abort();
  if (SandboxSetDocumentsDirectory(g_root.c_str()) != 0) std::abort();
  // A first write creates the suite's folders.
  if (UserDefaultsSetInteger(kSuite, "isConf", 0) != 0) std::abort();
  g_storeFile = g_root + "/" + kSuite + "/Library/Preferences/" + kSuite + ".defaults";
  g_lookupFile = g_root + "/rkz_info.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (!WriteWhole(g_storeFile, pData, uiSize) || !WriteWhole(g_lookupFile, pData, uiSize))
    std::abort();

  char acText[256];
  int64_t llValue = 0;
  for (const char *pszKey : {"isConf", "USE_MEMORY", "k", "a b"}) {
    (void)UserDefaultsGetInteger(kSuite, pszKey, &llValue);
    (void)UserDefaultsGetString(kSuite, pszKey, acText, sizeof(acText));
  }
  // What a rewrite keeps must read back the same.
  if (UserDefaultsSetInteger(kSuite, "isConf", 22) == 0 &&
      (UserDefaultsGetInteger(kSuite, "isConf", &llValue) != 0 || llValue != 22))
    std::abort();

  const SocketTool::Dictionary found = SocketTool::shareInstance().getRKZInfoFileContentIpAndPort();
  if (!found.empty() && (found.size() != 2 || found.count("ip") != 1 || found.count("port") != 1))
    std::abort();
  return 0;
}
