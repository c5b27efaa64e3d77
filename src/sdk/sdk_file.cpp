#include "sdk/sdk_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "sdk/sdk_internal.h"

namespace lumora {
namespace sdk {
namespace {

std::atomic<uint64_t> g_ulTmpCounter{0};  // unique temporary names within the process

class FdCloser {
 public:
  explicit FdCloser(int iFd) : m_iFd(iFd) {}
  ~FdCloser() {
    if (m_iFd >= 0) close(m_iFd);
  }
  FdCloser(const FdCloser &) = delete;
  FdCloser &operator=(const FdCloser &) = delete;
  int Get() const { return m_iFd; }

 private:
  int m_iFd;
};

}  // namespace

int ReadSmallFile(const std::string &path, size_t uiMaxBytes, std::vector<uint8_t> *pOut) {
  if (pOut == nullptr) return kSdkErrInvalidParam;
  FdCloser fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) return kSdkErrIo;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return kSdkErrIo;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > uiMaxBytes) return kSdkErrFull;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (...) {
    return kSdkErrNoMemory;
  }
  size_t uiDone = 0;
  while (uiDone < bytes.size()) {
    const ssize_t n = read(fd.Get(), bytes.data() + uiDone, bytes.size() - uiDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kSdkErrIo;
    if (n == 0) break;  // the file shrank while being read: keep what is there
    uiDone += static_cast<size_t>(n);
  }
  bytes.resize(uiDone);
  *pOut = std::move(bytes);
  return kSdkOk;
}

int WriteFileAtomically(const std::string &path, const void *pData, size_t uiLength) {
  if (pData == nullptr && uiLength != 0) return kSdkErrInvalidParam;
  std::string tmp;
  try {
    tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(g_ulTmpCounter++);
  } catch (...) {
    return kSdkErrNoMemory;
  }
  {
    FdCloser fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) return kSdkErrIo;
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    size_t uiDone = 0;
    bool bOk = true;
    while (bOk && uiDone < uiLength) {
      const ssize_t n = write(fd.Get(), p + uiDone, uiLength - uiDone);
      if (n < 0 && errno == EINTR) continue;
      bOk = n > 0;
      if (bOk) uiDone += static_cast<size_t>(n);
    }
    if (!bOk || fsync(fd.Get()) != 0) {
      unlink(tmp.c_str());
      return kSdkErrIo;
    }
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return kSdkErrIo;
  }
  return kSdkOk;
}

bool IsUtf8(const std::vector<uint8_t> &bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t c = bytes[i];
    size_t uiMore = 0;
    uint32_t uiCode = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      uiMore = 1;
      uiCode = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      uiMore = 2;
      uiCode = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      uiMore = 3;
      uiCode = c & 0x07;
    } else {
      return false;
    }
    if (uiMore > bytes.size() - i - 1) return false;
    for (size_t k = 1; k <= uiMore; ++k) {
      const uint8_t cc = bytes[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      uiCode = (uiCode << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
    if ((uiMore == 2 && uiCode < 0x800) || (uiMore == 3 && uiCode < 0x10000) ||
        (uiCode >= 0xD800 && uiCode <= 0xDFFF) || uiCode > 0x10FFFF)
      return false;
    i += uiMore + 1;
  }
  return true;
}

}  // namespace sdk
}  // namespace lumora
