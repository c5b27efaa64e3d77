// The log object and the scoped function tracer, for C++ callers. Include
// "common/common_api.h" rather than this file.
#ifndef LUMORA_COMMON_LOG_LOG_ONE_H
#define LUMORA_COMMON_LOG_LOG_ONE_H

#include <cstdarg>
#include <cstdint>
#include <cwchar>

#include "common/log/log_api.h"

#if defined(__GNUC__) || defined(__clang__)
#define LOGONE_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LOGONE_PRINTF_LIKE(fmt, args)
#endif

// LogOne: one log file (see log_api.h for the line layout and rotation). Objects belong to the
// log registry and live until the process ends; callers hold plain pointers and never delete
// them. Every operation may be called from any thread.
//
// The virtual operations keep this slot order; hosts built against it depend on it.
class LogOne {
 public:
  // Writes one line when the print level admits uiLevel (tagE_LOG_LEVEL). pcModule is the
  // line's tag ("" or null: the log's print tag); pcFunction and pcFile may be null.
  virtual void TraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                        uint32_t uiLevel, const char *pcFormat, ...) LOGONE_PRINTF_LIKE(7, 8) = 0;
  // The same for a wide format; the text is written as UTF-8.
  virtual void TraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                        uint32_t uiLevel, const wchar_t *pwcFormat, ...) = 0;
  virtual void TraceOutV(const char *pcModule, const char *pcFunction, const char *pcFile,
                         int iLine, uint32_t uiLevel, const char *pcFormat, va_list args)
      LOGONE_PRINTF_LIKE(7, 0) = 0;
  virtual void TraceOutV(const char *pcModule, const char *pcFunction, const char *pcFile,
                         int iLine, uint32_t uiLevel, const wchar_t *pwcFormat, va_list args) = 0;
  // Writes the "Enter" (bEnter) or "Leave" line of a traced function at level E_LOG_DEBUG.
  virtual void FTraceOut(const char *pcModule, const char *pcFunction, const char *pcFile,
                         int iLine, bool bEnter) = 0;

 protected:
  virtual ~LogOne() = default;  // the registry owns every log

 public:
  // A paused log drops lines until it is resumed.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Rotation size (0 gives LOG_DEFAULT_MAX_SIZE_KB) and files kept (1 to LOG_MAX_FILE_COUNT,
  // the live file included). LOG_OK, or LOG_ERR_PARAM for a count out of range (unchanged).
  virtual int SetMaxSizeKB(uint32_t uiMaxSizeKB) = 0;
  virtual int SetFileCount(uint32_t uiFileCount) = 0;
  // Lines are written at once; this also syncs the file to storage. LOG_OK or LOG_ERR_IO.
  virtual int FlushLogToFile() = 0;
  // LOG_OK, or LOG_ERR_PARAM for a level above E_LOG_DEBUG (unchanged).
  virtual int SetPrintLevel(uint32_t uiLevel) = 0;
  // The tag of lines written without one; null or "" clears it. Cut at 63 characters.
  virtual int SetPrintTag(const char *pcTag) = 0;
  // How lines reach the file. Only LOGONE_STRATEGY_IMMEDIATE exists: each line is written and
  // flushed at once. LOG_OK, or LOG_ERR_PARAM for another value.
  virtual int SetPrintStrategy(uint32_t uiStrategy) = 0;

  static constexpr uint32_t LOGONE_STRATEGY_IMMEDIATE = 0;
};

// LogOne_Open: the log object of pcFilePath (backslashes are taken as '/'), created and
// registered on first use with LOG_DEFAULT_MAX_SIZE_KB, LOG_DEFAULT_FILE_COUNT and level
// E_LOG_INFO, and resumed. Returns null for a null or empty path, a path longer than
// LOG_PATH_MAX, or when the file cannot be opened. The same path always gives the same object.
LogOne *LogOne_Open(const char *pcFilePath);

// LogOne_Close: pauses the log. The object stays registered, so a later LogOne_Open of the same
// path finds and resumes it; rpLog is left as it was. Null is ignored.
void LogOne_Close(LogOne *&rpLog);

// FunctionTrace: a scoped tracer. Construction writes the function's Enter line and destruction
// the matching Leave line, each through WriteLog with pfnPrint at syslog level 7 when iMode is 1
// and pfnPrint is set, else through (*ppLog)->FTraceOut when there is a log object, else not at
// all. ppLog is read again for the Leave line; it and the texts must outlive the tracer.
class FunctionTrace {
 public:
  FunctionTrace(LogOne **ppLog, const char *pcModule, const char *pcFunction, const char *pcFile,
                int iLine, LogPrintCallback pfnPrint, int iMode, const char *pcTag);
  ~FunctionTrace();
  FunctionTrace(const FunctionTrace &) = delete;
  FunctionTrace &operator=(const FunctionTrace &) = delete;

 private:
  void Write(bool bEnter) const;

  LogOne **m_ppLog;
  const char *m_pcModule;
  const char *m_pcFunction;
  const char *m_pcFile;
  int m_iLine;
  LogPrintCallback m_pfnPrint;
  int m_iMode;
  const char *m_pcTag;
};

#endif  // LUMORA_COMMON_LOG_LOG_ONE_H
