// The engine's process-wide trace front end. A trace call formats one line (time, thread, source
// position, level letter, printf text) and hands it to the one installed TraceCallback: interface
// lines (kind 1) and error lines (level 0) at once on the calling thread, and every line through
// a double-buffered queue that the writer thread "Trace" drains to the same callback. The trace
// writes no file itself; the callback's owner decides where lines go.
//
// Any thread may trace. Nothing happens before the first CreateTrace or after the last
// ReturnTrace.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_H

#include <cstdint>

namespace vxe_engine {

enum TraceLevel : uint32_t {
  kTraceError = 0,
  kTraceWarning = 1,
  kTraceInfo = 2,
  kTraceDebug = 3,
};

// Trace kinds: which lines a level filter lets through.
enum TraceKind : int {
  kTraceKindMissing = 0,   // the missing-messages warning only
  kTraceKindApi = 1,       // entry, exit and parameters of the C interface
  kTraceKindModule = 2,    // codec and module failures
  kTraceKindStats = 3,     // statistics lines
  kTraceKindGeneral = 4,   // general engine lines
  kTraceKindKeyEvent = 5,  // key events; pass every filter
};

// The longest line handed to the callback, and the room the callback may write after it.
constexpr int kTraceMaxLineLength = 398;
constexpr int kTraceLineBufferBytes = 400;

class TraceCallback {
 public:
  // text: the line without a newline, length: its length; the buffer is writable with room for
  // two more bytes after length. flag 0: delivered at once on the tracing thread; 1: from the
  // queue. Calls never overlap (one thread at a time).
  virtual void Print(int iKind, TraceLevel eLevel, char *pszText, int iLength, int iFlag) = 0;
  virtual ~TraceCallback() = default;
};

class Trace {
 public:
  // Take / drop a reference; the first creates the trace object (and its writer thread), the
  // last destroys it (queued lines are discarded).
  static void CreateTrace();
  static void ReturnTrace();

  // One line. file and function are cut after their last '/' and ':'; id is accepted and not
  // printed. Lines the level filter refuses, a null format and an absent callback give nothing.
  static void Add(const char *pszFile, int iLine, const char *pszFunction, int iKind,
                  TraceLevel eLevel, int iId, const char *pszFormat, ...)
      __attribute__((format(printf, 7, 8)));
  static void AddEx(const char *pszFile, int iLine, const char *pszFunction, int iKind, int iLevel,
                    int iId, const char *pszFormat, ...) __attribute__((format(printf, 7, 8)));

  // Interface entry and exit lines and labelled parameter lines; never filtered.
  static void FuncIn(const char *pszName);
  static void FuncOut(const char *pszName);
  static void ChrFuncIn(const char *pszName);
  static void ChrFuncOut(const char *pszName);
  static void ParamInput(int iLabelled, const char *pszFormat, ...)
      __attribute__((format(printf, 2, 3)));
  static void ParamOutput(int iLabelled, const char *pszFormat, ...)
      __attribute__((format(printf, 2, 3)));
  static void ParamConfig(int iLabelled, const char *pszFormat, ...)
      __attribute__((format(printf, 2, 3)));
  static void ChrParamInput(int iLabelled, const char *pszFormat, ...)
      __attribute__((format(printf, 2, 3)));
  static void ChrParamOutput(int iLabelled, const char *pszFormat, ...)
      __attribute__((format(printf, 2, 3)));

  // Drains the queue on the calling thread.
  static void Flush();

  // Installs (null removes) the receiver, which must stay valid until it is replaced or the
  // trace is destroyed. 0, or -1 when no trace object exists.
  static int SetTraceCallback(TraceCallback *pCallback);

  // The level filter, 0 to 4 (reset to 0 when the trace object is destroyed). Both return 0.
  static int SetLevelFilter(uint32_t uiFilter);
  static int LevelFilter(uint32_t &uiFilter);

  // Stored settings: the log directory and the data-hook switches and directory (at most 255
  // characters kept; null leaves the stored directory). The getters return pointers into
  // process-wide storage that stay valid; they are written only during set-up.
  static int SetLogFilePath(const char *pszDir);
  static const char *GetLogFilePath();
  static int SetHookParams(int iSwitches, const char *pszDir);
  static int GetHookParams();
  static const char *GetHookFilePath();
};

// Engine components trace through this macro: the source position is added here.
#define VXE_TRACE(kind, level, id, ...) \
  ::vxe_engine::Trace::Add(__FILE__, __LINE__, __func__, (kind), (level), (id), __VA_ARGS__)

// Per-frame debug points of the sender and the receiver (records nothing in this build).
class trace_debug_point {
 public:
  trace_debug_point(const char *pszClassName, const char *pszFunctionName, int iPrintMode);
  ~trace_debug_point() = default;
  int RecordFrameInfo(uint32_t uiTimestamp, int64_t llTime, uint32_t uiLength,
                      uint16_t usSequenceNumber, uint8_t ucPayloadType);
  int ConnectInnerTSAndRtpTS(uint32_t uiInnerTimestamp, uint32_t uiRtpTimestamp);
  int ShowFrameInfo(int, int) { return 0; }
  int ShowFrameInfoTime(int) { return 0; }
  int ShowFrameInfoFrameNum(int) { return 0; }

 private:
  char m_szClassName[100] = {};
  char m_szFunctionName[100] = {};
  int m_iPrintMode = 0;
};

void TraceProcessMemoryInfo(const char *pszFile, int iLine, const char *pszFunction);

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_H
