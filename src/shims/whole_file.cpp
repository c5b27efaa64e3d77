#include "shims/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace lumora {
namespace shims {
namespace {

std::atomic<uint64_t> g_ulTmpCounter{0};  // makes temporary file names unique within the process

int WriteAll(int iFd, const uint8_t *pData, size_t uiLength) {
  size_t uiDone = 0;
  while (uiDone < uiLength) {
    const ssize_t n = write(iFd, pData + uiDone, uiLength - uiDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress: never loop on it
    uiDone += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (m_iFd >= 0) close(m_iFd);
}

int ReadWholeFile(const std::string &path, size_t uiMaxBytes, std::string *pOut) {
  if (pOut == nullptr) return EINVAL;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) return errno;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return EINVAL;
  if (static_cast<uint64_t>(st.st_size) > uiMaxBytes) return EFBIG;
  std::string content;
  try {
    content.resize(static_cast<size_t>(st.st_size));
  } catch (...) {
    return ENOMEM;
  }
  size_t uiDone = 0;
  while (uiDone < content.size()) {
    const ssize_t n = read(fd.Get(), &content[uiDone], content.size() - uiDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // the file shrank while being read: keep what is there
    uiDone += static_cast<size_t>(n);
  }
  content.resize(uiDone);
  *pOut = std::move(content);
  return 0;
}

int ReplaceFileAtomically(const std::string &path, const void *pData, size_t uiLength) {
  if (pData == nullptr && uiLength != 0) return EINVAL;
  std::string tmp;
  try {
    tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(g_ulTmpCounter++);
  } catch (...) {
    return ENOMEM;
  }
  {
    UniqueFd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) return errno;
    int iErr = WriteAll(fd.Get(), static_cast<const uint8_t *>(pData), uiLength);
    if (iErr == 0 && fsync(fd.Get()) != 0) iErr = errno;
    if (iErr != 0) {
      unlink(tmp.c_str());
      return iErr;
    }
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    const int iErr = errno;
    unlink(tmp.c_str());
    return iErr;
  }
  return 0;
}

}  // namespace shims
}  // namespace lumora
