// Counting this process's threads by their system name, for tests that check which engine threads
// run.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <string>

namespace vxe_engine {

// Threads of this process whose system name is `name` cut to the system's 15 characters; -1 when
// the thread list cannot be read. Threads that end while they are listed are not counted.
inline int CountThreadsNamed(const std::string &name) {
  const std::string strWanted = name.substr(0, 15) + "\n";
  DIR *pDir = opendir("/proc/self/task");
  if (pDir == nullptr) return -1;
  int iCount = 0;
  while (dirent *pEntry = readdir(pDir)) {
    if (pEntry->d_name[0] == '.') continue;
    const std::string strComm = std::string("/proc/self/task/") + pEntry->d_name + "/comm";
    FILE *pFile = fopen(strComm.c_str(), "r");
    if (pFile == nullptr) continue;
    char acName[32] = {};
    if (fgets(acName, sizeof(acName), pFile) != nullptr && strWanted == acName) ++iCount;
    fclose(pFile);
  }
  closedir(pDir);
  return iCount;
}

}  // namespace vxe_engine
