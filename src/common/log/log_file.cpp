// One log file: line layout, writing, rotation and the gzip archive worker.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "common/common_internal.h"
#include "common/log/log_internal.h"

namespace lumora {
namespace common {

namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kDirMode = 0755;
constexpr size_t kStampDigits = 17;  // YYYYMMDDhhmmssmmm
constexpr size_t kCopyChunk = 64 * 1024;

const char *LevelName(uint32_t uiLevel) {
  switch (uiLevel) {
    case E_LOG_ERROR:
      return "ERROR";
    case E_LOG_WARN:
      return "WARN";
    case E_LOG_INFO:
      return "INFO";
    default:
      return "DEBUG";
  }
}

const char *BaseName(const char *pcPath) {
  if (pcPath == nullptr) return "";
  const char *pcSlash = std::strrchr(pcPath, '/');
  return pcSlash != nullptr ? pcSlash + 1 : pcPath;
}

bool Exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Creates every missing directory of pcDir ("a/b/c/"); existing ones are fine.
void MakeDirs(const std::string &dir) {
  for (size_t uiPos = 1; uiPos < dir.size(); ++uiPos) {
    if (dir[uiPos] != '/') continue;
    const std::string part = dir.substr(0, uiPos);
    if (mkdir(part.c_str(), kDirMode) != 0 && errno != EEXIST) return;
  }
}

bool WriteAll(int iFd, const void *pData, size_t uiLen) {
  const char *p = static_cast<const char *>(pData);
  while (uiLen > 0) {
    const ssize_t iDone = write(iFd, p, uiLen);
    if (iDone < 0 && errno == EINTR) continue;
    if (iDone <= 0) return false;
    p += iDone;
    uiLen -= static_cast<size_t>(iDone);
  }
  return true;
}

// Appends the UTF-8 form of one code point; false when it does not fit.
bool PutUtf8(uint32_t uiCp, char *pcOut, size_t uiSize, size_t *puiPos) {
  char acBuf[4];
  size_t uiN = 0;
  if (uiCp > 0x10FFFF || (uiCp >= 0xD800 && uiCp <= 0xDFFF)) uiCp = 0xFFFD;
  if (uiCp < 0x80) {
    acBuf[uiN++] = static_cast<char>(uiCp);
  } else if (uiCp < 0x800) {
    acBuf[uiN++] = static_cast<char>(0xC0 | (uiCp >> 6));
    acBuf[uiN++] = static_cast<char>(0x80 | (uiCp & 0x3F));
  } else if (uiCp < 0x10000) {
    acBuf[uiN++] = static_cast<char>(0xE0 | (uiCp >> 12));
    acBuf[uiN++] = static_cast<char>(0x80 | ((uiCp >> 6) & 0x3F));
    acBuf[uiN++] = static_cast<char>(0x80 | (uiCp & 0x3F));
  } else {
    acBuf[uiN++] = static_cast<char>(0xF0 | (uiCp >> 18));
    acBuf[uiN++] = static_cast<char>(0x80 | ((uiCp >> 12) & 0x3F));
    acBuf[uiN++] = static_cast<char>(0x80 | ((uiCp >> 6) & 0x3F));
    acBuf[uiN++] = static_cast<char>(0x80 | (uiCp & 0x3F));
  }
  if (uiSize - *puiPos <= uiN) return false;  // keep room for the terminator
  std::memcpy(pcOut + *puiPos, acBuf, uiN);
  *puiPos += uiN;
  return true;
}

void WideToUtf8(const wchar_t *pwcText, char *pcOut, size_t uiSize) {
  size_t uiPos = 0;
  for (size_t i = 0; pwcText[i] != L'\0'; ++i) {
    if (!PutUtf8(static_cast<uint32_t>(pwcText[i]), pcOut, uiSize, &uiPos)) break;
  }
  pcOut[uiPos] = '\0';
}

// An archive of this log: <stem>_<17 digits>[_<digits>]<ext>.gz
bool IsArchiveName(const std::string &name, const std::string &stem, const std::string &ext) {
  const std::string tail = ext + ".gz";
  if (name.size() < stem.size() + 1 + kStampDigits + tail.size()) return false;
  if (name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '_') return false;
  if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string mid = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - tail.size());
  for (size_t i = 0; i < kStampDigits; ++i) {
    if (mid[i] < '0' || mid[i] > '9') return false;
  }
  if (mid.size() == kStampDigits) return true;
  if (mid[kStampDigits] != '_' || mid.size() == kStampDigits + 1) return false;
  for (size_t i = kStampDigits + 1; i < mid.size(); ++i) {
    if (mid[i] < '0' || mid[i] > '9') return false;
  }
  return true;
}

struct ArchiveJob {
  LogFile *pLog;
  std::string rotated;
  std::string archive;
};

}  // namespace

std::string NormaliseLogPath(const char *pcPath) {
  std::string path(pcPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

size_t FormatLogLine(char *pcOut, uint32_t uiLevel, const char *pcTag, const char *pcFile,
                     int iLine, const char *pcFunction, const char *pcMessage) {
  char acTime[48];
  (void)FormatLocalTime(acTime, sizeof(acTime), true);
  const bool bTag = pcTag != nullptr && pcTag[0] != '\0';
  int iLen =
      snprintf_s(pcOut, LOG_LINE_MAX, LOG_LINE_MAX - 3, "[%s][%s]%s%s%s[%s:%d][%s][%d:%u] ", acTime,
                 LevelName(uiLevel), bTag ? "[" : "", bTag ? pcTag : "", bTag ? "]" : "",
                 BaseName(pcFile), iLine, pcFunction != nullptr ? pcFunction : "",
                 static_cast<int>(getpid()), PLAX_GetThreadId());
  if (iLen < 0) iLen = static_cast<int>(std::strlen(pcOut));  // cut: keep what fits
  size_t uiPos = static_cast<size_t>(iLen);
  const size_t uiRoom = LOG_LINE_MAX - 2 - uiPos;  // at least 1: the prefix left room for CR LF
  size_t uiMsg = pcMessage != nullptr ? strnlen(pcMessage, uiRoom) : 0;
  while (uiMsg > 0 && (pcMessage[uiMsg - 1] == '\n' || pcMessage[uiMsg - 1] == '\r'))
    --uiMsg;
  if (uiMsg > 0) {
    (void)memcpy_s(pcOut + uiPos, LOG_LINE_MAX - uiPos, pcMessage, uiMsg);
    uiPos += uiMsg;
  }
  pcOut[uiPos++] = '\r';
  pcOut[uiPos++] = '\n';
  return uiPos;
}

int CompressLogFile(const char *pcSource, const char *pcTarget) {
  const std::string part = std::string(pcTarget) + ".part";
  const int iIn = open(pcSource, O_RDONLY | O_CLOEXEC);
  if (iIn < 0) return -1;
  const int iOut = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (iOut < 0) {
    close(iIn);
    return -1;
  }
  z_stream stream{};
  bool bOk = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;  // 15 + 16: gzip wrapper
  const bool bInit = bOk;
  std::string name = BaseName(pcSource);  // the gzip header keeps the plain file's name
  gz_header header{};
  header.name = reinterpret_cast<Bytef *>(&name[0]);
  header.time = static_cast<uLong>(time(nullptr));
  header.os = 3;  // Unix
  if (bOk) bOk = deflateSetHeader(&stream, &header) == Z_OK;

  std::vector<unsigned char> in(kCopyChunk), out(kCopyChunk);
  int iFlush = Z_NO_FLUSH;
  while (bOk && iFlush != Z_FINISH) {
    ssize_t iRead = read(iIn, in.data(), in.size());
    if (iRead < 0 && errno == EINTR) continue;
    if (iRead < 0) {
      bOk = false;
      break;
    }
    iFlush = iRead == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(iRead);
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      const int iRet = deflate(&stream, iFlush);
      if (iRet == Z_STREAM_ERROR) {
        bOk = false;
        break;
      }
      const size_t uiHave = out.size() - stream.avail_out;
      if (uiHave > 0 && !WriteAll(iOut, out.data(), uiHave)) {
        bOk = false;
        break;
      }
    } while (stream.avail_out == 0);
  }
  if (bInit) (void)deflateEnd(&stream);
  close(iIn);
  if (bOk) bOk = fsync(iOut) == 0;
  if (close(iOut) != 0) bOk = false;
  if (bOk) bOk = rename(part.c_str(), pcTarget) == 0;
  if (!bOk) {
    (void)unlink(part.c_str());
    return -1;
  }
  (void)unlink(pcSource);
  return 0;
}

LogFile::LogFile(std::string path) : m_path(std::move(path)) {
  const size_t uiSlash = m_path.rfind('/');
  const std::string name = uiSlash == std::string::npos ? m_path : m_path.substr(uiSlash + 1);
  m_dir = uiSlash == std::string::npos ? std::string() : m_path.substr(0, uiSlash + 1);
  const size_t uiDot = name.rfind('.');
  if (uiDot == std::string::npos || uiDot == 0) {
    m_stem = name;
  } else {
    m_stem = name.substr(0, uiDot);
    m_ext = name.substr(uiDot);
  }
}

LogFile::~LogFile() {
  Close();
}

int LogFile::Open() {
  PlaxScopedLock lock(m_mutex.Get());
  if (m_iFd >= 0) return LOG_OK;
  MakeDirs(m_dir);
  const int iFd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
  if (iFd < 0) return LOG_ERR_IO;
  struct stat st {};
  m_ulSize = fstat(iFd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  m_iFd = iFd;
  m_bClosed = false;
  return LOG_OK;
}

void LogFile::Close() {
  PlaxScopedLock lock(m_mutex.Get());
  JoinWorkerLocked();
  if (m_iFd >= 0) close(m_iFd);
  m_iFd = -1;
  m_bClosed = true;
}

bool LogFile::Admits(uint32_t uiLevel) const {
  if (m_bPaused.load()) return false;
  return std::min<uint32_t>(uiLevel, E_LOG_DEBUG) <= m_uiLevel.load();
}

void LogFile::TraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                       uint32_t uiLevel, const char *pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  TraceOutV(pcModule, pcFunction, pcFile, iLine, uiLevel, pcFormat, args);
  va_end(args);
}

void LogFile::TraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                       uint32_t uiLevel, const wchar_t *pwcFormat, ...) {
  va_list args;
  va_start(args, pwcFormat);
  TraceOutV(pcModule, pcFunction, pcFile, iLine, uiLevel, pwcFormat, args);
  va_end(args);
}

void LogFile::TraceOutV(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                        uint32_t uiLevel, const char *pcFormat, va_list args) {
  if (pcFormat == nullptr || !Admits(uiLevel)) return;
  char acMessage[LOG_LINE_MAX];
  acMessage[0] = '\0';
  (void)vsnprintf_s(acMessage, sizeof(acMessage), sizeof(acMessage) - 1, pcFormat, args);
  WriteMessage(pcModule, pcFunction, pcFile, iLine, uiLevel, acMessage);
}

void LogFile::TraceOutV(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                        uint32_t uiLevel, const wchar_t *pwcFormat, va_list args) {
  if (pwcFormat == nullptr || !Admits(uiLevel)) return;
  wchar_t awcMessage[LOG_LINE_MAX];
  awcMessage[0] = L'\0';
  if (vswprintf(awcMessage, LOG_LINE_MAX, pwcFormat, args) < 0) {
    awcMessage[LOG_LINE_MAX - 1] = L'\0';  // cut or failed: keep what was formatted
  }
  char acMessage[LOG_LINE_MAX];
  WideToUtf8(awcMessage, acMessage, sizeof(acMessage));
  WriteMessage(pcModule, pcFunction, pcFile, iLine, uiLevel, acMessage);
}

void LogFile::FTraceOut(const char *pcModule, const char *pcFunction, const char *pcFile, int iLine,
                        bool bEnter) {
  if (!Admits(E_LOG_DEBUG)) return;
  WriteMessage(pcModule, pcFunction, pcFile, iLine, E_LOG_DEBUG, bEnter ? "Enter" : "Leave");
}

void LogFile::WriteMessage(const char *pcModule, const char *pcFunction, const char *pcFile,
                           int iLine, uint32_t uiLevel, const char *pcMessage) {
  char acLine[LOG_LINE_MAX];
  PlaxScopedLock lock(m_mutex.Get());
  const char *pcTag = (pcModule != nullptr && pcModule[0] != '\0') ? pcModule : m_tag.c_str();
  const size_t uiLen = FormatLogLine(acLine, uiLevel, pcTag, pcFile, iLine, pcFunction, pcMessage);
  WriteLocked(acLine, uiLen);
}

void LogFile::WriteLocked(const char *pcLine, size_t uiLen) {
  if (m_bClosed) return;
  if (m_iFd < 0) {  // a failed rotation left no file: try again for this line
    m_iFd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
    if (m_iFd < 0) return;
    m_ulSize = 0;
  }
  if (!WriteAll(m_iFd, pcLine, uiLen)) return;
  m_ulSize += uiLen;
  if (m_ulSize < m_ulMaxBytes.load()) return;
  try {
    RotateLocked();
  } catch (const std::bad_alloc &) {
    // Names could not be built: the file keeps growing until the next line tries again.
  }
}

void LogFile::RotateLocked() {
  close(m_iFd);
  m_iFd = -1;
  char acStamp[kStampDigits + 1];
  FormatFileStamp(acStamp, sizeof(acStamp));
  std::string rotated = m_dir + m_stem + "_" + acStamp + m_ext;
  for (uint32_t uiN = 1; Exists(rotated) || Exists(rotated + ".gz"); ++uiN) {
    rotated = m_dir + m_stem + "_" + acStamp + "_" + std::to_string(uiN) + m_ext;
  }
  const bool bRenamed = rename(m_path.c_str(), rotated.c_str()) == 0;
  m_iFd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
  m_ulSize = 0;  // after a failed rename the old file grows by one more size before a new try
  if (!bRenamed) return;

  JoinWorkerLocked();
  ArchiveJob *pJob = new (std::nothrow) ArchiveJob{this, rotated, rotated + ".gz"};
  if (pJob == nullptr) return;  // the rotated file stays as it is, uncompressed
  m_bWorkerBusy.store(true);
  if (PLAX_PthreadCreate(&m_worker, nullptr, ArchiveWorker, pJob) == 0) {
    m_bWorker = true;
    (void)PLAX_PthreadDetach(m_worker);
    return;
  }
  m_bWorkerBusy.store(false);
  ArchiveWorker(pJob);  // no thread: compress on this one
}

void LogFile::JoinWorkerLocked() {
  if (!m_bWorker) return;
  // Compressing one rotated file takes well under a second; the bound only keeps a wedged
  // file system from hanging the caller for ever.
  constexpr int kWaitSteps = 60 * 1000;  // 1 ms each
  for (int i = 0; i < kWaitSteps && m_bWorkerBusy.load(std::memory_order_acquire); ++i) {
    (void)PLAX_SleepMs(1);
  }
  m_bWorker = false;
}

void *LogFile::ArchiveWorker(void *pArg) {
  ArchiveJob *pJob = static_cast<ArchiveJob *>(pArg);
  LogFile *pLog = pJob->pLog;
  pLog->RunArchive(pJob->rotated, pJob->archive);
  delete pJob;
  pLog->m_bWorkerBusy.store(false, std::memory_order_release);  // the last touch of the log
  return nullptr;
}

void LogFile::RunArchive(const std::string &rotated, const std::string &archive) {
  const uint32_t uiKeep = m_uiFileCount.load() - 1;  // the live file counts as one
  if (uiKeep == 0) {
    (void)unlink(rotated.c_str());
  } else {
    (void)CompressLogFile(rotated.c_str(), archive.c_str());
  }
  PruneArchives(uiKeep);
}

void LogFile::PruneArchives(uint32_t uiKeep) {
  const std::string dir = m_dir.empty() ? std::string(".") : m_dir;
  PLAX_DIR_H hDir = PLAX_OpenDir(dir.c_str());
  if (hDir == nullptr) return;
  std::vector<std::string> archives;
  PLAX_DIRENT_S stEntry;
  PLAX_DIRENT_S *pstResult = nullptr;
  while (PLAX_ReadDir_S(hDir, &stEntry, &pstResult) == 0 && pstResult != nullptr) {
    std::string name = pstResult->d_name;
    if (IsArchiveName(name, m_stem, m_ext)) archives.push_back(std::move(name));
  }
  (void)PLAX_CloseDir(hDir);
  if (archives.size() <= uiKeep) return;
  std::sort(archives.begin(), archives.end());  // time stamps sort oldest first
  const size_t uiRemove = archives.size() - uiKeep;
  for (size_t i = 0; i < uiRemove; ++i)
    (void)unlink((m_dir + archives[i]).c_str());
}

int LogFile::SetMaxSizeKB(uint32_t uiMaxSizeKB) {
  const uint64_t ulKB = uiMaxSizeKB == 0 ? LOG_DEFAULT_MAX_SIZE_KB : uiMaxSizeKB;
  m_ulMaxBytes.store(ulKB * 1024u);
  return LOG_OK;
}

int LogFile::SetFileCount(uint32_t uiFileCount) {
  if (uiFileCount == 0 || uiFileCount > LOG_MAX_FILE_COUNT) return LOG_ERR_PARAM;
  m_uiFileCount.store(uiFileCount);
  return LOG_OK;
}

int LogFile::FlushLogToFile() {
  PlaxScopedLock lock(m_mutex.Get());
  if (m_iFd < 0) return LOG_ERR_IO;
  return fsync(m_iFd) == 0 ? LOG_OK : LOG_ERR_IO;
}

int LogFile::SetPrintLevel(uint32_t uiLevel) {
  if (uiLevel > E_LOG_DEBUG) return LOG_ERR_PARAM;
  m_uiLevel.store(uiLevel);
  return LOG_OK;
}

int LogFile::SetPrintTag(const char *pcTag) {
  constexpr size_t kMaxTag = 63;
  PlaxScopedLock lock(m_mutex.Get());
  try {
    m_tag = pcTag != nullptr ? std::string(pcTag, strnlen(pcTag, kMaxTag)) : std::string();
  } catch (const std::bad_alloc &) {
    return LOG_ERR_NO_MEMORY;
  }
  return LOG_OK;
}

int LogFile::SetPrintStrategy(uint32_t uiStrategy) {
  return uiStrategy == LOGONE_STRATEGY_IMMEDIATE ? LOG_OK : LOG_ERR_PARAM;
}

}  // namespace common
}  // namespace lumora
