// The callback path of the log library (WriteLog) and the scoped function tracer.
#include <cstdio>
#include <cstring>

#include "common/common_internal.h"
#include "common/log/log_one.h"
#include "platform/plax.h"

namespace {
constexpr unsigned int kSyslogDebug = 7;  // the level of Enter and Leave lines on the callback
}  // namespace

extern "C" void WriteLogV(LogPrintCallback pfnPrint, const _LogBasicInfo *pstInfo, va_list args) {
  if (pfnPrint == nullptr || pstInfo == nullptr || pstInfo->pcFormat == nullptr) return;
  char acText[WRITELOG_BUFFER_SIZE];
  char acTime[48];
  (void)lumora::common::FormatLocalTime(acTime, sizeof(acTime), false);
  int iLen = snprintf_s(acText, sizeof(acText), sizeof(acText) - 1, "[%s][T:%lu][%s:%d]", acTime,
                        static_cast<unsigned long>(PLAX_GetThreadId()),
                        pstInfo->pcFunction != nullptr ? pstInfo->pcFunction : "", pstInfo->iLine);
  if (iLen < 0) iLen = static_cast<int>(strnlen(acText, sizeof(acText)));
  const size_t uiUsed = static_cast<size_t>(iLen);
  if (uiUsed + 1 < sizeof(acText)) {
    // A message longer than the buffer is cut; the cut text is still handed on.
    (void)vsnprintf_s(acText + uiUsed, sizeof(acText) - uiUsed, sizeof(acText) - uiUsed - 1,
                      pstInfo->pcFormat, args);
  }
  pfnPrint(pstInfo->uiLevel, pstInfo->pcTag != nullptr ? pstInfo->pcTag : "", "%s", acText);
}

extern "C" void WriteLog(LogPrintCallback pfnPrint, const _LogBasicInfo *pstInfo, ...) {
  va_list args;
  va_start(args, pstInfo);
  WriteLogV(pfnPrint, pstInfo, args);
  va_end(args);
}

FunctionTrace::FunctionTrace(LogOne **ppLog, const char *pcModule, const char *pcFunction,
                             const char *pcFile, int iLine, LogPrintCallback pfnPrint, int iMode,
                             const char *pcTag)
    : m_ppLog(ppLog),
      m_pcModule(pcModule),
      m_pcFunction(pcFunction),
      m_pcFile(pcFile),
      m_iLine(iLine),
      m_pfnPrint(pfnPrint),
      m_iMode(iMode),
      m_pcTag(pcTag) {
  Write(true);
}

FunctionTrace::~FunctionTrace() {
  Write(false);
}

void FunctionTrace::Write(bool bEnter) const {
  if (m_iMode == 1 && m_pfnPrint != nullptr) {
    const _LogBasicInfo stInfo = {bEnter ? "Enter" : "Leave", m_pcTag, m_pcFunction, m_iLine,
                                  kSyslogDebug};
    WriteLog(m_pfnPrint, &stInfo);
    return;
  }
  if (m_ppLog != nullptr && *m_ppLog != nullptr) {
    (*m_ppLog)->FTraceOut(m_pcModule, m_pcFunction, m_pcFile, m_iLine, bEnter);
  }
}
