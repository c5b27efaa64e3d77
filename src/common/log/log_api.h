/*
 * The log library: named log files with levels, size-based rotation and gzip archives, plus the
 * callback path (WriteLog) for hosts that take log lines themselves.
 *
 * Include "common/common_api.h" rather than this file.
 *
 * One line of a log file:
 *   [2024-05-01 12:34:56.789 +02:00][INFO][TAG][file.cpp:123][Function][pid:tid] message CR LF
 * (the tag bracket only when the line or the log has a tag). Each line is written with one
 * system call and reaches the file at once. Lines longer than LOG_LINE_MAX are cut.
 *
 * Rotation: when a file reaches its maximum size it is renamed "<name>_<YYYYMMDDhhmmssmmm>.log",
 * a new file is started, and a short-lived worker thread compresses the renamed file to
 * "<name>_<stamp>.log.gz" (the plain copy is removed once the archive is complete). A log keeps
 * at most its file count of files: the live file plus file count - 1 archives; older archives
 * are removed.
 *
 * Every function may be called from any thread; lines of concurrent writers never interleave.
 * A log never writes secrets: callers must not pass keys, tokens or passwords.
 */
#ifndef LUMORA_COMMON_LOG_LOG_API_H
#define LUMORA_COMMON_LOG_LOG_API_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Levels of a line and of a log: a log of level L writes the lines of level L and below. */
typedef enum tagE_LOG_LEVEL {
  E_LOG_ERROR = 0, /* "ERROR" */
  E_LOG_WARN = 1,  /* "WARN" */
  E_LOG_INFO = 2,  /* "INFO" */
  E_LOG_DEBUG = 3  /* "DEBUG" */
} tagE_LOG_LEVEL;

#define LOG_LINE_MAX 4096u /* longest line, prefix and CR LF included */
#define LOG_PATH_MAX 1024u /* longest log file path */
#define LOG_DEFAULT_MAX_SIZE_KB 1024u
#define LOG_DEFAULT_FILE_COUNT 10u
#define LOG_MAX_FILE_COUNT 1000u

/* Result codes of the log functions that return one. */
#define LOG_OK 0
#define LOG_ERR_PARAM 1     /* null or out-of-range argument */
#define LOG_ERR_HANDLE 2    /* no open log has that handle */
#define LOG_ERR_IO 3        /* the file could not be opened, written or flushed */
#define LOG_ERR_NO_MEMORY 4 /* allocation failed */

/* The settings LogOne_StartLog opens a log with. */
typedef struct tagLOG_START_PARAM {
  const char *pcFilePath; /* the log file; backslashes are taken as '/' */
  uint32_t uiMaxSizeKB;   /* rotation size in KB; 0 gives LOG_DEFAULT_MAX_SIZE_KB */
  uint32_t uiFileCount;   /* files kept, the live one included; 0 counts as 1 */
  uint32_t uiLevel;       /* tagE_LOG_LEVEL; above E_LOG_DEBUG counts as E_LOG_DEBUG */
} tagLOG_START_PARAM;

/* LogOne_StartLog: opens the log of pstParam->pcFilePath (creating missing directories and
 * appending to an existing file), or re-uses the log when that path is open already, and applies
 * the record's size, file count and level. Returns a handle of 1 or more; 0 for a null record or
 * path, a path longer than LOG_PATH_MAX, or when the file cannot be opened. The record is not
 * kept. */
uint32_t LogOne_StartLog(const tagLOG_START_PARAM *pstParam);

/* LogOne_Outputf / LogOne_OutputV: writes one line to the log of the handle when the log's level
 * admits uiLevel. pcTag may be null or empty (the log's own tag, if any, is used then); pcFunc and
 * pcFile may be null. A handle that is not open, or a null format, writes nothing. */
void LogOne_Outputf(uint32_t uiHandle, const char *pcTag, uint32_t uiLevel, const char *pcFunc,
                    const char *pcFile, uint32_t uiLine, const char *pcFormat, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 7, 8)))
#endif
    ;
void LogOne_OutputV(uint32_t uiHandle, const char *pcTag, uint32_t uiLevel, const char *pcFunc,
                    const char *pcFile, uint32_t uiLine, const char *pcFormat, va_list args);

/* LogOne_CloseLog: closes the log of the handle (waiting for a running archive worker) and
 * removes it from the log registry; the handle is not valid afterwards. A log that was also
 * opened as an object with LogOne_Open stays registered and is only paused. Returns LOG_OK or
 * LOG_ERR_HANDLE. */
int LogOne_CloseLog(uint32_t uiHandle);

/* ---- Callback path ----------------------------------------------------------------------- */

/* The host's print function: receives the level, the module (tag) and a format with its
 * arguments; WriteLog always passes the format "%s" and one finished text. */
typedef void (*LogPrintCallback)(unsigned int uiLevel, const char *pcModule, const char *pcFormat,
                                 ...);

/* The constant record of one log call site. uiLevel is in syslog numbering: 3 error, 4 warning,
 * 6 information, 7 debug. */
typedef struct _LogBasicInfo {
  const char *pcFormat;   /* printf format of the message */
  const char *pcTag;      /* module text handed to the print function */
  const char *pcFunction; /* the calling function */
  int iLine;              /* the calling source line */
  unsigned int uiLevel;   /* syslog level */
} _LogBasicInfo;

#define WRITELOG_BUFFER_SIZE 4096u

/* WriteLog: formats "[<local time>][T:<thread>][<function>:<line>]" followed by the record's
 * format applied to the arguments into a buffer of WRITELOG_BUFFER_SIZE bytes (cutting a longer
 * text), then calls pfnPrint(record level, record tag, "%s", text) once. Does nothing when
 * pfnPrint, the record or its format is null; a null tag or function is passed as "". */
void WriteLog(LogPrintCallback pfnPrint, const _LogBasicInfo *pstInfo, ...);

/* WriteLogV: WriteLog with an argument list. */
void WriteLogV(LogPrintCallback pfnPrint, const _LogBasicInfo *pstInfo, va_list args);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_COMMON_LOG_LOG_API_H */
