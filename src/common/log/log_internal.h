// The log library's file object, shared by src/common/log/*.cpp only.
#ifndef LUMORA_COMMON_LOG_LOG_INTERNAL_H
#define LUMORA_COMMON_LOG_LOG_INTERNAL_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "common/log/log_one.h"
#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

namespace lumora {
namespace common {

// Turns backslashes into slashes.
std::string NormaliseLogPath(const char *pcPath);

// Formats one finished log line (prefix, message, CR LF) into pcOut of LOG_LINE_MAX bytes and
// returns its length. pcMessage is the formatted message.
size_t FormatLogLine(char *pcOut, uint32_t uiLevel, const char *pcTag, const char *pcFile,
                     int iLine, const char *pcFunction, const char *pcMessage);

// Compresses pcSource to gzip at pcTarget (written under a temporary name and renamed when
// complete) and removes pcSource once the archive is complete. 0, or -1 when anything failed
// (pcSource is then kept).
int CompressLogFile(const char *pcSource, const char *pcTarget);

// LogFile: the file behind one LogOne. Writers on any thread; each line is one write() under
// m_mutex, so lines never interleave. The archive worker touches only the file names it was
// given and the archives of this log's name; a rotation joins the previous worker before it
// starts the next, so archives of one log are never pruned by two threads at once.
class LogFile final : public LogOne {
 public:
  // pcPath is already normalised. Call Open() before use.
  explicit LogFile(std::string path);
  ~LogFile() override;
  LogFile(const LogFile &) = delete;
  LogFile &operator=(const LogFile &) = delete;

  // Creates missing directories and opens the file for appending. LOG_OK or LOG_ERR_IO.
  int Open();
  // Waits for a running archive worker and closes the file; later lines are dropped.
  void Close();
  const std::string &Path() const { return m_path; }

  void TraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                uint32_t uiLevel, const char *pcFormat, ...) override LOGONE_PRINTF_LIKE(7, 8);
  void TraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                uint32_t uiLevel, const wchar_t *pwcFormat, ...) override;
  void TraceOutV(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                 uint32_t uiLevel, const char *pcFormat, va_list args) override
      LOGONE_PRINTF_LIKE(7, 0);
  void TraceOutV(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                 uint32_t uiLevel, const wchar_t *pwcFormat, va_list args) override;
  void FTraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                 bool bEnter) override;
  void Pause() override { m_bPaused.store(true); }
  void Resume() override { m_bPaused.store(false); }
  int SetMaxSizeKB(uint32_t uiMaxSizeKB) override;
  int SetFileCount(uint32_t uiFileCount) override;
  int FlushLogToFile() override;
  int SetPrintLevel(uint32_t uiLevel) override;
  int SetPrintTag(const char *pcTag) override;
  int SetPrintStrategy(uint32_t uiStrategy) override;

 private:
  bool Admits(uint32_t uiLevel) const;
  void WriteMessage(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                    uint32_t uiLevel, const char *pcMessage);
  void WriteLocked(const char *pcLine, size_t uiLen);
  void RotateLocked();
  void JoinWorkerLocked();
  static void *ArchiveWorker(void *pArg);
  void RunArchive(const std::string &rotated, const std::string &archive);
  void PruneArchives(uint32_t uiKeep);

  const std::string m_path;
  std::string m_dir;   // with trailing '/', or empty for the working directory
  std::string m_stem;  // file name without its extension
  std::string m_ext;   // ".log", or empty

  std::atomic<bool> m_bPaused{false};  // read by every writer without the lock
  std::atomic<uint32_t> m_uiLevel{E_LOG_INFO};
  std::atomic<uint64_t> m_ulMaxBytes{LOG_DEFAULT_MAX_SIZE_KB * 1024ull};
  std::atomic<uint32_t> m_uiFileCount{LOG_DEFAULT_FILE_COUNT};

  PlaxMutex m_mutex;  // guards the fields below
  int m_iFd = -1;
  bool m_bClosed = false;
  uint64_t m_ulSize = 0;
  std::string m_tag;
  PLAX_THREAD_T m_worker{};
  // The archive worker runs detached (a process that never closes its log must not keep a
  // finished thread waiting to be joined); m_bWorker says one was started, m_bWorkerBusy that it
  // has not finished yet. At most one worker runs at a time.
  bool m_bWorker = false;
  std::atomic<bool> m_bWorkerBusy{false};
};

}  // namespace common
}  // namespace lumora

#endif  // LUMORA_COMMON_LOG_LOG_INTERNAL_H
