// Counting this process's threads by their system name, for tests that check which engine threads
// run.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace vxe_engine {

// Calls fnTask with the directory name of every thread of this process, as /proc/self/task lists
// them; false when the list cannot be read.
template <typename Fn>
bool ForEachProcessThread(const Fn &fnTask) {
  DIR *pDir = opendir("/proc/self/task");
  if (pDir == nullptr) return false;
  while (dirent *pEntry = readdir(pDir)) {
    if (pEntry->d_name[0] != '.') fnTask(pEntry->d_name);
  }
  closedir(pDir);
  return true;
}

// Threads of this process whose system name is `name` cut to the system's 15 characters; -1 when
// the thread list cannot be read. Threads that end while they are listed are not counted.
inline int CountThreadsNamed(const std::string &name) {
  const std::string strWanted = name.substr(0, 15) + "\n";
  int iCount = 0;
  const bool bListed = ForEachProcessThread([&](const char *pszTask) {
    const std::string strComm = std::string("/proc/self/task/") + pszTask + "/comm";
    FILE *pFile = fopen(strComm.c_str(), "r");
    if (pFile == nullptr) return;
    char acName[32] = {};
    if (fgets(acName, sizeof(acName), pFile) != nullptr && strWanted == acName) ++iCount;
    fclose(pFile);
  });
  return bListed ? iCount : -1;
}

// Every thread of this process; -1 when the thread list cannot be read.
inline int CountProcessThreads() {
  int iCount = 0;
  return ForEachProcessThread([&iCount](const char *) { ++iCount; }) ? iCount : -1;
}

// fnCount's value once it is iWant, or its last one after at most iMaxMs: a thread that has just
// ended may still be listed for a moment, and the listing can pass over a thread while another
// one leaves the process, so one listing is not enough to compare with a count.
template <typename Count>
int CountSettledAt(const Count &fnCount, int iWant, int iMaxMs = 2000) {
  int iCount = fnCount();
  for (int i = 0; i < iMaxMs / 10 && iCount != iWant; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    iCount = fnCount();
  }
  return iCount;
}

// The threads named `name` once there are iWant of them, or after the bounded wait.
inline int ThreadsNamedSettledAt(const std::string &name, int iWant) {
  return CountSettledAt([&name] { return CountThreadsNamed(name); }, iWant);
}

}  // namespace vxe_engine
