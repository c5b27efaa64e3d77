// Log throughput: lines per second into one file log, with rotation and archiving at 1 MB.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/common_api.h"

int main() {
  char acDir[] = "/tmp/lumora_log_bench_XXXXXX";
  if (mkdtemp(acDir) == nullptr) return 1;
  const std::string path = std::string(acDir) + "/bench.log";
  const tagLOG_START_PARAM stParam = {path.c_str(), 1024, 10, E_LOG_INFO};
  const uint32_t uiLog = LogOne_StartLog(&stParam);
  if (uiLog == 0) return 1;
  constexpr int kLines = 200000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) {
    LogOne_Outputf(uiLog, "BENCH", E_LOG_INFO, "main", __FILE__, __LINE__,
                   "line %d of the log benchmark, value %u", i, static_cast<unsigned>(i * 7));
  }
  const double dWrite =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)LogOne_CloseLog(uiLog);
  // Filtered lines cost only the level check.
  const uint32_t uiQuiet = LogOne_StartLog(&stParam);
  const auto startFiltered = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) {
    LogOne_Outputf(uiQuiet, "BENCH", E_LOG_DEBUG, "main", __FILE__, __LINE__, "dropped %d", i);
  }
  const double dFiltered =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - startFiltered).count();
  (void)LogOne_CloseLog(uiQuiet);
  std::printf("log: %9.0f lines/s written (%d lines, %.3f s, rotating at 1 MB)\n", kLines / dWrite,
              kLines, dWrite);
  std::printf("log: %9.0f lines/s filtered out by level\n", kLines / dFiltered);
  const std::string cmd = std::string("rm -rf '") + acDir + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
